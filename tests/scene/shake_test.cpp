// Screen shake: waveform offsets at chosen times against their closed forms, the random chain of
// points, the intermediate object's life, and the mends (a new target ends the running shake, a
// destroyed target ends its shake, zero times end at once).
#include <gtest/gtest.h>

#include <cmath>

#include "base/BaseBindings.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/core/math/Mathf.h"
#include "engine/lua/LuaState.h"
#include "scene/CameraShaker.h"
#include "scene/SceneBindings.h"
#include "scene/ShakeManager.h"
#include "support/TestSupport.h"

using engine::GameObject;
using engine::Vector3;
using halvorn::ShakeManager;
using Type = ShakeManager::ShakeType;

namespace {

// Members are initialised in declaration order, so the Runtime has to stay first: the objects and
// the manager instance below it are created while it is alive.
struct Shake : ::testing::Test {
  engine::Runtime runtime;
  testsupport::LogCapture log;
  GameObject* root = GameObject::create("root");
  GameObject* cam = GameObject::create("cam");
  ShakeManager* m = ShakeManager::Instance();

  // The camera gets a parent and a non-zero local position so that a proper restore can be told
  // apart from a mere reset to no parent or to zero.
  Shake() {
    cam->transform()->setParent(root->transform(), false);
    cam->transform()->setLocalPosition({5, 6, 7});
    // SetShake is ignored while shakes are not accepted, so each test needs this first.
    m->SetCanShake(true);
  }
  // With no intermediate object the result is far outside any offset used here, so a missing node
  // fails a comparison instead of passing for a zero offset.
  Vector3 nodeOffset() { return m->shakeNode ? m->shakeNode->transform()->localPosition() : Vector3{-999, -999, -999}; }
};

void expectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A refused request must leave the hierarchy untouched as well: no node is created and the camera
// keeps its parent.
TEST_F(Shake, IgnoredWhileShakesAreNotAccepted) {
  m->SetCanShake(false);
  m->SetShake(cam->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  EXPECT_FALSE(m->isShaking());
  EXPECT_EQ(cam->transform()->parent(), root->transform());
  EXPECT_FALSE(m->shakeNode);
}

TEST_F(Shake, FixWaveMovesTheIntermediateObjectAndRemovesItAtTheEnd) {
  // The arguments after the target are angle, amplitude, count, time, direction, type and the
  // random flag. The direction has length 2, yet the offsets below peak at 1, because it is
  // normalised and only the amplitude sets the size.
  m->SetShake(cam->transform(), 0, 1, 2, 1, {2, 0, 0}, int(Type::fix), false);
  ASSERT_TRUE(m->isShaking());
  ASSERT_TRUE(m->shakeNode);
  EXPECT_EQ(m->shakeNode->name(), "shakeNode");
  EXPECT_EQ(m->shakeNode->transform()->parent(), root->transform());
  // The node is inserted between the target and its old parent, so the shake moves the node while
  // the target's own local position stays free of it.
  EXPECT_EQ(cam->transform()->parent(), m->shakeNode->transform());
  expectNear(cam->transform()->localPosition(), {5, 6, 7});
  expectNear(nodeOffset(), {0, 0, 0});
  // The offset is amplitude * cos(pi * count * u + pi / 2), where u is the share of time left.
  // After each quarter, u = 0.75, 0.5 and 0.25 give cos(2 pi) = 1, cos(1.5 pi) = 0 and cos(pi) =
  // -1.
  const float expected[] = {1, 0, -1};
  for (float e : expected) {
    m->Shake(0.25f);
    expectNear(nodeOffset(), {e, 0, 0});
  }
  // The fourth quarter uses up the time: the target goes back under its old parent and the node is
  // removed.
  m->Shake(0.25f);
  EXPECT_FALSE(m->isShaking());
  EXPECT_FALSE(m->shakeNode);
  EXPECT_EQ(cam->transform()->parent(), root->transform());
  expectNear(cam->transform()->localPosition(), {5, 6, 7});
}

// Here u is the share of time left, running from 1 down to 0. The fix wave keeps its frequency and
// amplitude, timeSlow squares u so that the swings grow longer towards the end, and amplitudeSlow
// multiplies by u so that they shrink.
TEST_F(Shake, WaveformsFollowTheirClosedForms) {
  const float pi = engine::mathf::PI;
  struct Case {
    Type type;
    float (*f)(float u);
  } cases[] = {
      {Type::fix, [](float u) { return 0.5f * std::cos(3.14159265f * 3 * u + 3.14159265f / 2); }},
      {Type::timeSlow, [](float u) { return 0.5f * std::cos(3.14159265f * 3 * u * u + 3.14159265f / 2); }},
      {Type::amplitudeSlow, [](float u) { return u * 0.5f * std::cos(3.14159265f * 3 * u + 3.14159265f / 2); }},
  };
  (void)pi;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    m->SetShake(cam->transform(), 0, 0.5f, 3, 2, {0, 1, 0}, int(c.type), false);
    float left = 2;
    // The uneven steps add up to 1.8 of the 2 s, so the shake is still running after the last of
    // them and the offset must depend on the time left, not on the number of calls. The call with
    // 1 s then overshoots the end.
    for (float dt : {0.1f, 0.3f, 0.45f, 0.6f, 0.35f}) {
      m->Shake(dt);
      left -= dt;
      expectNear(nodeOffset(), {0, c.f(left / 2), 0});
    }
    m->Shake(1);
    EXPECT_FALSE(m->isShaking());
  }
}

// Type 9 matches no waveform: the error is logged when the shake advances, and the offset stays
// zero.
TEST_F(Shake, UnknownTypeLogsAndStaysStill) {
  m->SetShake(cam->transform(), 0, 1, 2, 1, {1, 0, 0}, 9, false);
  m->Shake(0.25f);
  expectNear(nodeOffset(), {0, 0, 0});
  EXPECT_TRUE(log.contains(engine::LogType::Error, "没有这个类型的晃动"));
}

// The direction is turned by a random angle of at most 30 degrees to either side, hence the
// repeated runs. The turn must keep the unit length, or the amplitude would change with it. The
// extra 0.001 degree absorbs float rounding.
TEST_F(Shake, AngleTurnsTheDirectionWithinTheRange) {
  for (int i = 0; i < 20; ++i) {
    m->SetShake(cam->transform(), 30, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
    const float a = std::atan2(-m->shakeDir.y, m->shakeDir.x) * engine::mathf::Rad2Deg;
    EXPECT_LE(std::fabs(a), 30.001f);
    EXPECT_NEAR(m->shakeDir.magnitude(), 1, 1e-5f);
  }
}

// A count of 3 gives five points: the starting position, amplitudes 3, 2 and 1 along the direction
// with alternating sign, and zero. They bound four slices, so 4 s makes each slice 1 s long.
TEST_F(Shake, RandomChainVisitsShrinkingAlternatingPointsInEqualSlices) {
  cam->transform()->setLocalPosition({0.5f, 0, 0});
  m->SetShake(cam->transform(), 0, 3, 3, 4, {0, 1, 0}, int(Type::fix), true);
  ASSERT_EQ(m->randomList.size(), 5u);
  // Random shakes move the target itself and use no intermediate object.
  EXPECT_FALSE(m->shakeNode);
  const Vector3 expected[] = {{0.5f, 0, 0}, {0, 3, 0}, {0, -2, 0}, {0, 1, 0}, {0, 0, 0}};
  for (size_t i = 0; i < 5; ++i) expectNear(m->randomList[i], expected[i]);
  // Halfway through the first slice, then at the start of each later slice.
  m->Shake(0.5f);
  expectNear(cam->transform()->localPosition(), {0.25f, 1.5f, 0});
  for (int k = 1; k <= 3; ++k) {
    // The first slice is already half done, so 0.5 s completes it; after that each full second
    // lands exactly on the next point.
    m->Shake(k == 1 ? 0.5f : 1.f);
    expectNear(cam->transform()->localPosition(), expected[k]);
  }
  m->Shake(1);
  EXPECT_FALSE(m->isShaking());
  // A chain that runs to its end leaves the target at local zero, its last point, and not at the
  // 0.5 it started from.
  expectNear(cam->transform()->localPosition(), {0, 0, 0});
}

// A zero vector has no direction to normalise, and the offset must stay zero instead of becoming
// NaN. The time still counts: three steps of 0.3 s leave 0.1 s, and the next step ends the shake.
TEST_F(Shake, ZeroDirectionRunsForItsTimeWithoutMoving) {
  m->SetShake(cam->transform(), 10, 1, 2, 1, {0, 0, 0}, int(Type::fix), false);
  for (int i = 0; i < 3; ++i) {
    m->Shake(0.3f);
    EXPECT_TRUE(m->isShaking());
    expectNear(nodeOffset(), {0, 0, 0});
  }
  m->Shake(0.2f);
  EXPECT_FALSE(m->isShaking());
}

// A share of time left cannot be computed from a total of zero, so the finite check guards against
// a NaN or infinity left in the camera's position. The random case also gets a count of 0.
TEST_F(Shake, ZeroOrNegativeTimesAndCountsEndCleanly) {
  for (float time : {0.f, -1.f}) {
    for (bool random : {false, true}) {
      m->SetShake(cam->transform(), 0, 1, random ? 0 : 2, time, {1, 0, 0}, int(Type::fix), random);
      m->Shake(0.016f);
      EXPECT_FALSE(m->isShaking());
      const Vector3 p = cam->transform()->localPosition();
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      EXPECT_EQ(cam->transform()->parent(), root->transform());
    }
  }
  // NaN compares unequal to everything, so this check would fail if the zero arguments led to 0 /
  // 0.
  EXPECT_EQ(ShakeManager::WaveOffset(Type::fix, 1, 2, 0, 0), 0);
}

// The manager holds one shake at a time. Taking a new target has to put the old one back under its
// parent first, or it would stay attached to a node that now serves another object.
TEST_F(Shake, ANewTargetFirstEndsTheRunningShake) {
  GameObject* other = GameObject::create("other");
  m->SetShake(cam->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  m->Shake(0.25f);
  m->SetShake(other->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  EXPECT_EQ(cam->transform()->parent(), root->transform());
  expectNear(cam->transform()->localPosition(), {5, 6, 7});
  ASSERT_TRUE(m->shakeNode);
  EXPECT_EQ(other->transform()->parent(), m->shakeNode->transform());
  // A random shake interrupted the same way puts its object back where it started.
  m->SetShake(cam->transform(), 0, 2, 2, 1, {1, 0, 0}, int(Type::fix), true);
  // This object was created without a parent, so restoring it means going back to none.
  EXPECT_EQ(other->transform()->parent(), nullptr);
  m->Shake(0.2f);
  m->SetShake(other->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  // The random shake moved the camera itself for 0.2 s, so an interruption has to restore the
  // saved starting position; a chain that finishes ends at zero instead.
  expectNear(cam->transform()->localPosition(), {5, 6, 7});
}

TEST_F(Shake, AClearedShakeLeavesNoStaleIntermediateObject) {
  GameObject* other = GameObject::create("other");
  m->SetShake(cam->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  m->clear();
  EXPECT_FALSE(m->isShaking());
  // clear also stops shakes from being accepted, so this must be switched on again before the next
  // SetShake.
  m->SetCanShake(true);
  m->SetShake(other->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  ASSERT_TRUE(m->shakeNode);
  EXPECT_EQ(other->transform()->parent(), m->shakeNode->transform());
  EXPECT_EQ(cam->transform()->parent(), root->transform());
  m->Shake(0.25f);
  expectNear(nodeOffset(), {1, 0, 0});
}

TEST_F(Shake, ADestroyedTargetEndsItsShake) {
  m->SetShake(cam->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  // Destroying the target leaves its intermediate object behind under the root. The next frame has
  // to notice the missing target and remove the node, which is what the child count of 0 confirms.
  engine::destroyImmediate(cam);
  runtime.loop().step(0.1);
  EXPECT_FALSE(m->isShaking());
  EXPECT_FALSE(m->shakeNode);
  EXPECT_EQ(root->transform()->childCount(), 0);
}

// Nothing calls Shake here: the frame loop passes its delta to the manager. The five steps make
// 1.25 s, one quarter more than the shake lasts.
TEST_F(Shake, TheFrameLoopAdvancesTheShakeAfterUpdates) {
  m->SetShake(cam->transform(), 0, 1, 2, 1, {1, 0, 0}, int(Type::fix), false);
  runtime.loop().step(0.25);
  expectNear(nodeOffset(), {1, 0, 0});
  for (int i = 0; i < 4; ++i) runtime.loop().step(0.25);
  EXPECT_FALSE(m->isShaking());
  EXPECT_EQ(cam->transform()->parent(), root->transform());
}

TEST_F(Shake, ScriptsStartShakesThroughTheSingleton) {
  engine::lua::LuaState state;
  halvorn::RegisterSceneBindings(state);
  // Clearing turns acceptance off, so the script's first SetShake is refused and `before` is
  // false; only after it sets CanShake does the second one start.
  m->clear();
  state.setGlobal("cam", cam->transform());
  state.doString(R"(
    local s = MonoNewSingleton_ShakeManager.Instance
    s:SetShake(cam, 0, 1, 2, 1, Engine.Vector3.New(1, 0, 0), ShakeManager.ShakeType.fix, false)
    before = s.isShaking
    s.CanShake = true
    s:SetShake(cam, 0, 1, 2, 1, Engine.Vector3.New(1, 0, 0), ShakeManager.ShakeType.fix, false)
    s:Shake(0.25)
    after = s.isShaking
  )");
  EXPECT_FALSE(state.doString("return before")[0].toBoolean());
  EXPECT_TRUE(state.doString("return after")[0].toBoolean());
  expectNear(nodeOffset(), {1, 0, 0});
}

// The component adds a CameraShaker to its object. The first ten steps cover the 0.5 s hold,
// during which the instance must stay listed; the next ten cover another 0.5 s, twice the
// fade-out, after which it must be gone.
TEST(CameraShake, SustainedShakeHoldsThenFadesOutAndIsDeleted) {
  engine::Runtime runtime;
  GameObject* cam = GameObject::create("cam");
  cam->transform()->setLocalPosition({1, 2, 3});
  auto* s = cam->addComponent<halvorn::DCameraShake>();
  s->time = 0.5f;
  s->fadeOut = 0.25f;
  s->magn = 2;
  runtime.loop().step(0.05);
  auto* shaker = cam->getComponent<halvorn::CameraShaker>();
  ASSERT_NE(shaker, nullptr);
  ASSERT_EQ(shaker->ShakeInstances().size(), 1u);
  float moved = 0;
  for (int i = 0; i < 9; ++i) {
    runtime.loop().step(0.05);
    moved = std::max(moved, Vector3::distance(cam->transform()->localPosition(), {1, 2, 3}));
    // Never further than the magnitude times the position influence on each axis.
    const Vector3 d = cam->transform()->localPosition() - Vector3{1, 2, 3};
    EXPECT_LE(std::fabs(d.x), 2 * 0.15f + 1e-5f);
  }
  EXPECT_GT(moved, 0.f);
  ASSERT_EQ(shaker->ShakeInstances().size(), 1u);
  for (int i = 0; i < 10; ++i) runtime.loop().step(0.05);
  EXPECT_TRUE(shaker->ShakeInstances().empty());
  // The comparison is exact on purpose: once no instance is left the resting position is restored,
  // not just approached.
  EXPECT_EQ(cam->transform()->localPosition(), (Vector3{1, 2, 3}));
}

// Samples lie 0.01 apart and may differ by at most 0.1, which limits the slope to about 10 and
// would expose a jump between neighbouring stretches of the noise. The failing x is printed with
// the message.
TEST(CameraShake, NoiseIsSmoothAndBounded) {
  float last = halvorn::CameraShakeInstance::Noise(0, 7);
  EXPECT_EQ(last, 0.f);
  for (float x = 0.01f; x < 20; x += 0.01f) {
    const float n = halvorn::CameraShakeInstance::Noise(x, 7);
    EXPECT_LE(std::fabs(n), 1.f);
    EXPECT_LE(std::fabs(n - last), 0.1f) << x;
    last = n;
  }
}

}  // namespace
