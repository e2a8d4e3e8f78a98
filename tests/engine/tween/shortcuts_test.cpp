// The ready-made tweens of transforms, rectangles, graphics, canvas groups, materials and texts:
// values at chosen times against the plain interpolation of their start and end.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Material.h"
#include "engine/core/Runtime.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

using namespace engine;
using namespace engine::tween;

namespace {

// Adds nothing to its base; it gives the colour and fade tweens a plain graphic to work on.
class Swatch : public ui::MaskableGraphic {
  ENGINE_OBJECT(Swatch, ui::MaskableGraphic)
};

struct Shortcuts : ::testing::Test {
  Runtime rt;
  // Steps of a quarter second: a one-second tween is halfway after 2 frames and done after 4. As
  // 0.25 is exact in binary, the steps add up without drift.
  void frames(int n) {
    for (int i = 0; i < n; ++i) rt.loop().step(0.25);
  }
};

void expectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

TEST_F(Shortcuts, TransformMovesScalesAndRotations) {
  GameObject* parent = GameObject::create("parent");
  parent->transform()->setPosition({10, 0, 0});
  GameObject* g = GameObject::create("g");
  // `false` keeps the local position at zero, so the child jumps to its parent's place and its
  // world position starts at (10, 0, 0).
  g->transform()->setParent(parent->transform(), false);
  Transform* t = g->transform();
  doMove(t, {20, 4, 0}, 1.f)->setEase(Ease::Linear);  // world: from (10, 0, 0)
  doScale(t, 3.f, 1.f)->setEase(Ease::Linear);
  frames(2);
  expectNear(t->position(), {15, 2, 0});
  expectNear(t->localPosition(), {5, 2, 0});
  expectNear(t->localScale(), {2, 2, 2});
  frames(2);
  expectNear(t->position(), {20, 4, 0});
  EXPECT_EQ(t->localScale().x, 3.f);

  GameObject* h = GameObject::create("h");
  h->transform()->setLocalPosition({1, 2, 3});
  doLocalMoveY(h->transform(), 6.f, 1.f)->setEase(Ease::Linear);
  // InQuad squares the time: at 0.5 it has covered 0.25 of the way from 1 to 0, which leaves 0.75.
  doScaleX(h->transform(), 0.f, 1.f)->setEase(Ease::InQuad);
  frames(2);
  expectNear(h->transform()->localPosition(), {1, 4, 3});
  EXPECT_NEAR(h->transform()->localScale().x, 0.75f, 1e-6);
  EXPECT_EQ(h->transform()->localScale().y, 1.f);

  // The shorter way round: from 350° to 10° passes 0°, not 180°.
  GameObject* r = GameObject::create("r");
  r->transform()->setLocalEulerAngles({0, 0, 350});
  doLocalRotate(r->transform(), {0, 0, 10}, 1.f)->setEase(Ease::Linear);
  frames(2);
  EXPECT_NEAR(r->transform()->localEulerAngles().z, 0.f, 1e-3);
  frames(2);
  EXPECT_NEAR(r->transform()->localEulerAngles().z, 10.f, 1e-3);
}

TEST_F(Shortcuts, SnappingRoundsAndPunchComesBack) {
  GameObject* g = GameObject::create("g");
  // The final `true` turns snapping on. The value is rounded as it is written, so the comparison
  // below can be exact.
  doLocalMoveX(g->transform(), 3.f, 1.f, true)->setEase(Ease::Linear);
  frames(1);  // 0.75 rounds to 1
  EXPECT_EQ(g->transform()->localPosition().x, 1.f);

  GameObject* p = GameObject::create("p");
  // The 2 is the number of half-waves in the sine, and the 0.5 scales the swings that go back past
  // the start.
  doPunchScale(p->transform(), {1, 1, 0}, 1.f, 2, 0.5f);
  frames(1);  // sin(pi * 2 * 0.25) * 0.75 = 0.75
  EXPECT_NEAR(p->transform()->localScale().x, 1.75f, 1e-5);
  frames(2);  // t = 0.75: sin(1.5 pi) = -1, times 0.25, back swing halved
  EXPECT_NEAR(p->transform()->localScale().y, 1.f - 0.125f, 1e-5);
  EXPECT_EQ(p->transform()->localScale().z, 1.f);
  frames(1);
  EXPECT_EQ(p->transform()->localScale().x, 1.f);
}

TEST_F(Shortcuts, ShakeStaysWithinItsDecayingStrengthAndEndsAtTheStart) {
  GameObject* g = GameObject::create("g");
  g->transform()->setPosition({5, 5, 5});
  // 2 seconds at 4 points a second make 8 segments, one per frame.
  doShakePosition(g->transform(), 2.f, Vector3{2, 1, 0}, 4);
  bool moved = false;
  for (int i = 1; i < 8; ++i) {
    frames(1);
    Vector3 d = g->transform()->position() - Vector3{5, 5, 5};
    // Equals 1 - (i - 1) / 8. At i = 4 that is 0.625, so x may be off by at most 1.25.
    float left = 1.f - i / 8.f + 1.f / 8.f;  // the segment's start bounds the offset
    EXPECT_LE(std::fabs(d.x), 2.f * left + 1e-5f) << i;
    EXPECT_LE(std::fabs(d.y), 1.f * left + 1e-5f) << i;
    EXPECT_EQ(d.z, 0.f);
    // Without this a shake that stands still would pass all the bounds above.
    moved = moved || d.x != 0.f;
  }
  EXPECT_TRUE(moved);
  frames(1);
  expectNear(g->transform()->position(), {5, 5, 5});
}

TEST_F(Shortcuts, ShakeWithoutRandomnessOrFadeSwingsBackAndForthAtFullStrength) {
  // Randomness 0: every point lies opposite the one before; no fade: each at the full strength.
  // 2 s at 4 points a second: 8 segments, one per quarter-second frame.
  GameObject* g = GameObject::create("g");
  g->transform()->setPosition({1, 2, 3});
  doShakePosition(g->transform(), 2.f, Vector3{2, 0, 0}, 4, 0.f, false, false);
  float previous = 0.f;
  for (int k = 1; k < 8; ++k) {
    frames(1);
    Vector3 d = g->transform()->position() - Vector3{1, 2, 3};
    EXPECT_NEAR(std::fabs(d.x), 2.f, 1e-4) << k;
    // The first offset has no predecessor to be compared with.
    if (k > 1) {
      EXPECT_NEAR(d.x, -previous, 1e-4) << k;
    }
    EXPECT_EQ(d.y, 0.f);
    EXPECT_EQ(d.z, 0.f);
    previous = d.x;
  }
  frames(1);
  expectNear(g->transform()->position(), {1, 2, 3});
}

TEST_F(Shortcuts, ShakeDirectionsTurnByAtMostTheRandomness) {
  // At each point the direction (the offset over strength and fade) is a unit vector at most
  // `randomness` degrees away from the reverse of the one before; the fade is 1 - k / 8.
  for (float randomness : {0.f, 30.f, 90.f, 180.f}) {
    GameObject* g = GameObject::create("g");
    Vector3 strength{2, 1, 0};
    doShakePosition(g->transform(), 2.f, strength, 4, randomness);
    Vector3 before{};
    for (int k = 1; k < 8; ++k) {
      frames(1);
      Vector3 d = g->transform()->position();
      // Halfway, at k = 4, this is 0.5. The loop stops at 7 because at 8 it would be 0 and the
      // division below would fail.
      float fade = 1.f - k / 8.f;
      // Dividing by each axis' own strength turns the ellipse of offsets back into a circle, so
      // the length must be 1.
      Vector3 dir{d.x / strength.x / fade, d.y / strength.y / fade, 0};
      EXPECT_NEAR(std::sqrt(dir.x * dir.x + dir.y * dir.y), 1.f, 1e-4) << randomness << " " << k;
      EXPECT_EQ(d.z, 0.f);
      if (k > 1) {
        // The cosine of the angle to the reversed previous direction. Randomness 0 demands 1, an
        // exact reversal; 90 demands at least 0, so the point stays on the opposite half; 180
        // allows any direction.
        float cosTurn = -(dir.x * before.x + dir.y * before.y);
        EXPECT_GE(cosTurn, std::cos(randomness * 3.14159265f / 180.f) - 1e-4f) << randomness << " " << k;
      }
      before = dir;
    }
    frames(1);
    expectNear(g->transform()->position(), {0, 0, 0});
  }
}

TEST_F(Shortcuts, ShakesOfOneSeedRepeat) {
  auto path = [&](uint32_t seed) {
    // The tween reaches this local by reference, so it must be finished before the function
    // returns. Its duration of 1 second is used up by the four frames below.
    Vector3 v{};
    auto t = std::make_shared<ShakeTweener>([&] { return v; }, [&](Vector3 x) { v = x; }, 1.f, Vector3{1, 1, 1}, 8,
                                            seed, 45.f, true);
    // Built directly and not by a shortcut, to choose the seed, so it has to be handed to the
    // manager before it will run.
    TweenManager::current()->add(t);
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i) {
      frames(1);
      // Folds the three axes into one number, with weights that make a difference on a single axis
      // show.
      xs.push_back(v.x + 10 * v.y + 100 * v.z);
    }
    return xs;
  };
  EXPECT_EQ(path(7), path(7));
  EXPECT_NE(path(7), path(8));
}

TEST_F(Shortcuts, ShakeScaleAndPunchRotation) {
  GameObject* g = GameObject::create("g");
  g->transform()->setLocalScale({2, 2, 2});
  doShakeScale(g->transform(), 1.f, 0.5f, 8);
  for (int i = 1; i < 4; ++i) {
    frames(1);
    Vector3 d = g->transform()->localScale() - Vector3{2, 2, 2};
    // 8 points in 1 second make segments of 0.125 s, so a frame passes two of them. For i = 1 the
    // bound is 0.875, an offset of at most 0.4375.
    float left = 1.f - (2 * i - 1) / 8.f;  // the last point passed bounds the offset
    EXPECT_LE(std::fabs(d.x), 0.5f * left + 1e-5f);
    EXPECT_LE(std::fabs(d.y), 0.5f * left + 1e-5f);
    EXPECT_LE(std::fabs(d.z), 0.5f * left + 1e-5f);
  }
  frames(1);
  expectNear(g->transform()->localScale(), {2, 2, 2});

  // 30 degrees about z, two half-waves: sin(2 pi t) (1 - t) of the punch.
  GameObject* p = GameObject::create("p");
  doPunchRotation(p->transform(), {0, 0, 30}, 1.f, 2, 1.f);
  auto z = [&] {
    float a = p->transform()->localEulerAngles().z;
    // Angles read back lie between 0 and 360; this brings a back swing of -7.5, read as 352.5,
    // below zero again.
    return a > 180.f ? a - 360.f : a;
  };
  frames(1);
  EXPECT_NEAR(z(), 30.f * 0.75f, 1e-3);
  frames(2);
  // At t = 0.75 the sine is -1 and the decay 0.25. The last argument of 1 leaves the back swing at
  // its full size.
  EXPECT_NEAR(z(), -30.f * 0.25f, 1e-3);
  frames(1);
  EXPECT_NEAR(z(), 0.f, 1e-3);
}

TEST_F(Shortcuts, RectanglesGraphicsGroupsAndMaterials) {
  GameObject* g = GameObject::create("panel", true);
  // Hides the fixture's Runtime of the same name inside this test; frames() still steps the
  // Runtime.
  auto* rt = static_cast<RectTransform*>(g->transform());
  rt->setAnchoredPosition({10, 10});
  doAnchorPosX(rt, 30.f, 1.f)->setEase(Ease::Linear);
  doSizeDelta(rt, {200, 300}, 1.f)->setEase(Ease::Linear);
  auto* swatch = g->addComponent<Swatch>();
  swatch->setColor({1, 0, 0, 1});
  doColor(swatch, {0, 0, 1, 0}, 1.f)->setEase(Ease::Linear);
  GameObject* other = GameObject::create("other", true);
  auto* faded = other->addComponent<Swatch>();
  // Half as long as the others, so after two frames it has ended and its alpha can be compared
  // exactly.
  doFade(faded, 0.f, 0.5f)->setEase(Ease::Linear);
  auto* group = other->addComponent<ui::CanvasGroup>();
  doFade(group, 0.2f, 1.f)->setEase(Ease::Linear);
  Material m;
  m.setFloat("_Progress", 2.f);
  doFloat(&m, 4.f, "_Progress", 1.f)->setEase(Ease::Linear);
  doFade(&m, 0.f, 1.f)->setEase(Ease::Linear);
  frames(2);
  EXPECT_FLOAT_EQ(rt->anchoredPosition().x, 20.f);
  EXPECT_EQ(rt->anchoredPosition().y, 10.f);
  // Halfway from a starting size of 100 by 100, which the test does not set itself.
  EXPECT_FLOAT_EQ(rt->sizeDelta().x, 150.f);
  EXPECT_FLOAT_EQ(rt->sizeDelta().y, 200.f);
  EXPECT_FLOAT_EQ(swatch->color().r, 0.5f);
  EXPECT_FLOAT_EQ(swatch->color().b, 0.5f);
  EXPECT_FLOAT_EQ(swatch->color().a, 0.5f);
  EXPECT_EQ(faded->color().a, 0.f);
  EXPECT_EQ(faded->color().r, 1.f);  // a fade leaves the colour alone
  EXPECT_FLOAT_EQ(group->alpha(), 0.6f);
  EXPECT_FLOAT_EQ(m.getFloat("_Progress"), 3.f);
  EXPECT_FLOAT_EQ(m.color().a, 0.5f);
  EXPECT_EQ(m.color().g, 1.f);

  // Kill by target reaches the tweens of that object only.
  EXPECT_EQ(TweenManager::current()->kill(swatch), 1);
  // Two tweens act on the rectangle, position and size. The `true` moves them to their end before
  // removing them, so the width reads 200 and not the 150 it had reached.
  EXPECT_EQ(TweenManager::current()->kill(rt, true), 2);
  EXPECT_EQ(rt->sizeDelta().x, 200.f);
  EXPECT_TRUE(TweenManager::current()->isTweening(&m));
}

TEST_F(Shortcuts, TypingTextOnTheWidget) {
  GameObject* g = GameObject::create("label", true);
  auto* text = g->addComponent<ui::Text>();
  text->setText("before");
  // The tags take no time and are kept whole: four visible letters in one second make one letter a
  // frame.
  doText(text, "<i>four</i>", 1.f);
  EXPECT_EQ(text->text(), "before");
  frames(1);  // typed over the longer old text, whose tail stays
  EXPECT_EQ(text->text(), "<i>f</i>efore");
  frames(2);
  EXPECT_EQ(text->text(), "<i>fou</i>ore");
  frames(1);
  // At the end the leftover "re" of the old text goes too, and exactly the target string remains.
  EXPECT_EQ(text->text(), "<i>four</i>");
}

TEST_F(Shortcuts, NullTargetsGiveNull) {
  EXPECT_EQ(doMove(nullptr, {}, 1.f), nullptr);
  // The casts pick the overload, since doFade and doText cannot tell from a bare null which kind
  // of target is meant.
  EXPECT_EQ(doFade(static_cast<ui::Graphic*>(nullptr), 0.f, 1.f), nullptr);
  EXPECT_EQ(doFloat(nullptr, 0.f, "_X", 1.f), nullptr);
  EXPECT_EQ(doText(static_cast<ui::Text*>(nullptr), "x", 1.f), nullptr);
  // A null target must not leave a tween behind in the manager either.
  EXPECT_EQ(TweenManager::current()->totalActiveTweens(), 0);
}

}  // namespace
