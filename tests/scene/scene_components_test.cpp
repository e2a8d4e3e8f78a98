// Small scene components: the horizontal view kept on any aspect, turning to face the movement,
// spinning, particles on the real-time clock, parallax, self-destruction on load and the hashes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Text.h"
#include "scene/SceneComponents.h"

using engine::GameObject;
using engine::Vector3;
using namespace halvorn;

namespace {

// gtest builds a new fixture for each test, so each one starts with its own Runtime, constructed
// before the test body creates any object. Components are driven only by step, which advances one
// frame of 0.1 s unless told otherwise.
struct Components : ::testing::Test {
  engine::Runtime runtime;
  void step(double dt = 0.1) { runtime.loop().step(dt); }
};

void expectNear(Vector3 a, Vector3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The first step records the camera's current field of view and aspect as the reference. Later
// steps scale the angle linearly by reference aspect over current aspect: going from 16:9 to 9:16
// gives 40 * 1.7778 / 0.5625, about 126.4 degrees.
TEST_F(Components, AdjustCameraKeepsTheHorizontalView) {
  auto* cam = GameObject::create("cam")->addComponent<engine::Camera>();
  cam->fieldOfView = 40;
  cam->setTargetSize(1920, 1080);
  auto* adjust = cam->gameObject()->addComponent<AdjustCamera>();
  step();
  EXPECT_EQ(adjust->fieldOfView, 40);
  EXPECT_NEAR(adjust->Aspect, 1920.f / 1080.f, 1e-5f);
  EXPECT_NEAR(cam->fieldOfView, 40, 1e-3f);
  cam->setTargetSize(1080, 1920);
  step();
  EXPECT_NEAR(cam->fieldOfView, 40 * 1.7777778f / 0.5625f, 1e-3f);
  // A zero aspect would divide by zero, so the field of view comes back unchanged.
  EXPECT_EQ(KeepHorizontalFieldOfView(40, 0), 40);
}

// The component needs a few frames to get going: the first step does nothing, the second applies
// the scale, and from then on a change of position since the last frame turns the object. The
// steps before each move are therefore required.
TEST_F(Components, DirFollowTurnsTowardsTheMovement) {
  GameObject* g = GameObject::create("walker");
  g->transform()->setPosition({1, 0, 0});
  auto* f = g->addComponent<DirFollow>();
  // This vector becomes the local scale, and the sign of its x also tells which way the art faces:
  // positive means -x, negative means +x, as the mirrored case below relies on.
  f->before = {2, 2, 2};
  step();  // the frame after enabling: nothing
  EXPECT_EQ(g->transform()->localScale(), (Vector3{1, 1, 1}));
  step();  // standing still: scale only
  EXPECT_EQ(g->transform()->localScale(), (Vector3{2, 2, 2}));
  EXPECT_EQ(g->transform()->rotation(), engine::Quaternion::identity());
  g->transform()->setPosition({2, 0, 0});
  step();
  // From facing -x to facing +x: half a turn.
  expectNear(g->transform()->rotation() * Vector3{-1, 0, 0}, {1, 0, 0});
  // Angles are read back in [0, 360), so a half turn must not show up as a negative value or as a
  // full 360.
  const Vector3 e = g->transform()->eulerAngles();
  for (float a : {e.x, e.y, e.z}) {
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 360);
  }

  // Mirrored art already faces +x: it keeps its rotation.
  GameObject* m = GameObject::create("mirrored");
  m->transform()->setPosition({1, 0, 0});
  auto* mf = m->addComponent<DirFollow>();
  mf->before = {-1, 1, 1};
  step();
  step();
  m->transform()->setPosition({2, 0, 0});
  step();
  expectNear(m->transform()->rotation() * Vector3{1, 0, 0}, {1, 0, 0});

  // A last position exactly at the origin never turns it.
  GameObject* o = GameObject::create("origin");
  o->addComponent<DirFollow>();
  step();
  o->transform()->setPosition({0, 3, 0});
  step();
  EXPECT_EQ(o->transform()->rotation(), engine::Quaternion::identity());
}

// The rate is in degrees per second of scaled time: 90 * 5 * 0.1 = 45 degrees. With the time scale
// at 0 a further frame adds nothing.
TEST_F(Components, SelfRotateSpinsByGameTime) {
  GameObject* g = GameObject::create("spinner");
  auto* r = g->addComponent<SelfRotate>();
  r->zRotate = 90;
  for (int i = 0; i < 5; ++i) step(0.1);
  EXPECT_NEAR(g->transform()->localEulerAngles().z, 45, 1e-2f);
  engine::Time::setTimeScale(0);
  step(0.1);
  EXPECT_NEAR(g->transform()->localEulerAngles().z, 45, 1e-2f);
  // The scale is set through a static call and not on the fixture, so the test puts it back
  // itself.
  engine::Time::setTimeScale(1);
}

TEST_F(Components, ParticlesRunOnTheFramesRealDelta) {
  GameObject* g = GameObject::create("fx");
  auto* ps = g->addComponent<engine::render::ParticleSystem>();
  // A cycle of 100 s keeps the 0.4 s measured below far from the wrap-around, and with playOnAwake
  // off the system does not start by itself.
  ps->main.duration = 100;
  ps->main.playOnAwake = false;
  g->addComponent<RunIgnoreTimeScale>();
  // Scaled time stands still during these frames, so whatever progress the system makes must come
  // from the unscaled delta.
  engine::Time::setTimeScale(0);
  for (int i = 0; i < 4; ++i) step(0.1);
  engine::Time::setTimeScale(1);
  // Four frames of 0.1 s real time: 0.4 s into the cycle (the time since start-up summed each
  // frame would give 1.0 s).
  EXPECT_NEAR(ps->time(), 0.4f, 1e-3f);
  EXPECT_GT(ps->particleCount(), 0);
}

// The layer's x is its starting x plus the camera's travel times (1 - Speed): 3 + 10 * 0.5 = 8. At
// Speed 1 the travel cancels out and it returns to 3, although the camera did not move in that
// frame, so the position is worked out from the start and not accumulated. Camera movement on y is
// ignored.
TEST_F(Components, SceneFollowCameraFollowsHorizontallyAtItsRate) {
  GameObject* camObject = GameObject::create("main");
  camObject->setTag("MainCamera");
  camObject->addComponent<engine::Camera>();
  camObject->transform()->setPosition({0, 0, -10});
  GameObject* layer = GameObject::create("layer");
  layer->transform()->setPosition({3, 4, 5});
  auto* follow = layer->addComponent<SceneFollowCamera>();
  follow->Speed = 0.5f;
  // This step must come before the camera moves, since it fixes the positions from which the
  // travel is measured.
  step();
  camObject->transform()->setPosition({10, 0, -10});
  step();
  expectNear(layer->transform()->position(), {8, 4, 5});
  camObject->transform()->setPosition({10, 7, -10});
  step();
  expectNear(layer->transform()->position(), {8, 4, 5});
  follow->Speed = 1;
  step();
  expectNear(layer->transform()->position(), {3, 4, 5});
}

TEST_F(Components, DestroyOnLoadRemovesItsObjectAtOnce) {
  GameObject* g = GameObject::create("temp");
  // The raw pointer dangles once the object is destroyed, so only the Ref, which turns false at
  // that moment, may be tested afterwards.
  engine::Ref<GameObject> ref = g;
  g->addComponent<DestroyOnLoad>();
  EXPECT_FALSE(ref);
  // Inactive: it waits until the object comes to life.
  GameObject* later = GameObject::create("later");
  // Deactivation has to come before the component is added; on an active object the destruction
  // happens inside addComponent.
  later->setActive(false);
  engine::Ref<GameObject> laterRef = later;
  later->addComponent<DestroyOnLoad>();
  EXPECT_TRUE(laterRef);
  later->setActive(true);
  EXPECT_FALSE(laterRef);
}

TEST_F(Components, ObfuscationReplacesByTheDecimalHash) {
  GameObject* g = GameObject::create("Secret");
  g->addComponent<ObfuscateObject>()->Obfuscate();
  EXPECT_EQ(g->name(), HashText("Secret"));
  EXPECT_NE(HashText("Secret"), HashText("secret"));
  EXPECT_EQ(HashText(""), std::to_string(int32_t(2166136261u)));
  const std::string n = g->name();
  EXPECT_FALSE(n.empty());
  // The hash is printed as a signed 32-bit number, so a minus sign is allowed next to the digits.
  EXPECT_EQ(n.find_first_not_of("-0123456789"), std::string::npos);

  GameObject* plain = GameObject::create("plain", true);
  plain->addComponent<ObfuscateText>()->Obfuscate();
  EXPECT_EQ(plain->name(), "plain");

  GameObject* label = GameObject::create("label", true);
  auto* text = label->addComponent<engine::ui::Text>();
  text->setText("hello");
  label->addComponent<ObfuscateText>()->Obfuscate();
  EXPECT_EQ(text->text(), HashText("hello"));
}

}  // namespace
