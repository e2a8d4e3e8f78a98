// Particle systems without a device: the same seed and steps give the same particles, lifetimes
// end, bursts fire per cycle, colour and size change over life, gravity pulls, world particles
// stay behind a moving emitter while local ones follow it, and the play / stop / pause states.
#include <gtest/gtest.h>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/ParticleSystem.h"

namespace engine::render {
namespace {

// Runs particle systems from a fixed seed and checks counts, positions and states against values
// worked out by hand. Time advances in two ways: simulate() restarts the system unless told
// otherwise and leaves it paused, while frame() steps the runtime's loop and so depends on play
// state and time scale. The runtime is declared first because the member initialisers after it
// create the object and its system. A new system starts playing by itself, so the constructor
// stops and clears it before fixing the seed. Counts mostly follow from emission rate times
// simulated seconds, as long as the lifetimes outlast the run.
struct Particles : ::testing::Test {
  Runtime rt;
  GameObject* go = GameObject::create("fx");
  ParticleSystem* ps = go->addComponent<ParticleSystem>();
  Particles() {
    ps->stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    ps->useAutoRandomSeed = false;
    ps->randomSeed = 7;
  }
  void frame(double dt = 1.0 / 60) { rt.loop().step(dt); }
};

// Goes through worldPosition(), so the result is in world space whichever space the system
// simulates in. Particle order is kept, so equal vectors mean the same particles in the same
// order.
std::vector<Vector3> positions(const ParticleSystem& ps) {
  std::vector<Vector3> out;
  for (const Particle& p : ps.particles()) out.push_back(ps.worldPosition(p));
  return out;
}

// 40 particles a second for 1.5 seconds give the 60 expected. Positions are compared exactly,
// without a tolerance, because equal seeds and steps must repeat the same arithmetic.
TEST_F(Particles, SameSeedSameParticlesAnotherSeedOthers) {
  ps->main.startSpeed = 3;
  ps->emission.rateOverTime = 40;
  ps->shape.shapeType = ParticleSystemShapeType::Sphere;
  ps->simulate(1.5f);
  const auto first = positions(*ps);
  ASSERT_EQ(first.size(), 60u);
  // simulate() restarts by default, so this is a second run from time zero and not a continuation
  // to 3 seconds.
  ps->simulate(1.5f);
  EXPECT_EQ(positions(*ps), first);

  // A second system with the same seed and settings, in another object.
  auto* twin = GameObject::create("twin")->addComponent<ParticleSystem>();
  twin->useAutoRandomSeed = false;
  twin->randomSeed = 7;
  twin->main = ps->main;
  twin->emission = ps->emission;
  twin->shape = ps->shape;
  twin->simulate(1.5f);
  EXPECT_EQ(positions(*twin), first);

  // The changed seed is picked up by the restart inside the next simulate().
  ps->randomSeed = 8;
  ps->simulate(1.5f);
  EXPECT_NE(positions(*ps), first);
  // The spread is real: particles leave a sphere in all directions.
  float minX = 1e9f, maxX = -1e9f;
  for (Vector3 p : first) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
  EXPECT_LT(minX, -0.5f);
  EXPECT_GT(maxX, 0.5f);
}

// At 10 per second, 0.4 seconds give 4 particles. The second run starts over and emits 10 in its
// one second, of which those older than 0.5 have expired.
TEST_F(Particles, LifetimeEndsAndANonLoopingSystemStops) {
  ps->main.loop = false;
  ps->main.duration = 1;
  ps->main.startLifetime = 0.5f;
  ps->emission.rateOverTime = 10;
  ps->simulate(0.4f);
  EXPECT_EQ(ps->particleCount(), 4);
  ps->simulate(1.0f);
  // Emitted over 0.5 .. 1.0 and still alive; the ones before have died.
  EXPECT_EQ(ps->particleCount(), 5);
  for (const Particle& p : ps->particles()) EXPECT_GT(p.remainingLifetime, 0.f);
  // Playing carries on from the simulated end of the duration, so nothing new is emitted. The
  // three frames add 0.6 seconds, longer than the 0.5 lifetime, and the system then stops without
  // a stop() call.
  ps->play();
  frame(0.2);
  frame(0.2);
  frame(0.2);
  EXPECT_EQ(ps->particleCount(), 0);
  EXPECT_TRUE(ps->isStopped());
  EXPECT_FALSE(ps->isAlive());
}

// Each simulate() restarts, so the totals are counted from time zero, and the lifetime of 10 keeps
// every particle alive throughout.
TEST_F(Particles, BurstsFireAtTheirTimesOncePerCycle) {
  ps->emission.rateOverTime = 0;
  ps->main.duration = 1;
  ps->main.startLifetime = 10;
  // Five particles at 0, then three at 0.5 and three more 0.1 later: 5 by 0.45, 8 by 0.55 and 11
  // by 0.65. After 1.7 seconds the second cycle has passed its own 0.6 mark, so 2 * 11 = 22.
  ps->emission.bursts = {{0, 5, 1, 0.01f}, {0.5f, 3, 2, 0.1f}};
  ps->simulate(0.45f);
  EXPECT_EQ(ps->particleCount(), 5);
  ps->simulate(0.55f);
  EXPECT_EQ(ps->particleCount(), 8);
  ps->simulate(0.65f);
  EXPECT_EQ(ps->particleCount(), 11);
  // The next cycle fires them all again.
  ps->simulate(1.7f);
  EXPECT_EQ(ps->particleCount(), 22);
  // maxParticles caps emission.
  ps->main.maxParticles = 9;
  // The first two bursts make 5 + 3 = 8, so just one particle of the next burst fits under the
  // cap.
  ps->simulate(1.7f);
  EXPECT_EQ(ps->particleCount(), 9);
}

TEST_F(Particles, SimulateWithoutRestartGoesOnFromWhereItPaused) {
  ps->emission.rateOverTime = 10;
  ps->main.startLifetime = 10;
  ps->shape.shapeType = ParticleSystemShapeType::Sphere;
  ps->simulate(1.0f);
  const auto whole = positions(*ps);
  ASSERT_EQ(whole.size(), 10u);
  ps->simulate(0.5f);
  EXPECT_EQ(ps->particleCount(), 5);
  // The last argument turns the restart off, so this half second is added to the first.
  ps->simulate(0.5f, true, false);
  EXPECT_TRUE(ps->isPaused());
  // Fatal, because the loop below indexes the second list by the size of the first.
  ASSERT_EQ(ps->particleCount(), 10);
  EXPECT_NEAR(ps->time(), 1.0f, 1e-4f);
  // Same seed, same steps: the same particles as one simulation of the whole second.
  const auto halves = positions(*ps);
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_TRUE(approxEqual(halves[i], whole[i], 1e-4f)) << i;
}

// Of the 1.0 second simulated, 0.5 goes to the delay; the rest gives 5 particles. time() doesn't
// include the delay, hence 0.5.
TEST_F(Particles, StartDelayHoldsEmissionBack) {
  ps->main.startDelay = 0.5f;
  ps->emission.rateOverTime = 10;
  ps->simulate(0.45f);
  EXPECT_EQ(ps->particleCount(), 0);
  ps->simulate(1.0f);
  EXPECT_EQ(ps->particleCount(), 5);
  EXPECT_NEAR(ps->time(), 0.5f, 1e-4f);
}

// A single particle is looked at halfway through its 2-second life. Its start colour is opaque
// white, so the expected colour is that of the gradient alone.
TEST_F(Particles, ColourAndSizeOverLifetime) {
  ps->emission.rateOverTime = 0;
  ps->emission.bursts = {{0, 1, 1, 0.01f}};
  ps->main.startLifetime = 2;
  ps->main.startColor = Color{1, 1, 1, 1};
  ps->main.startSize = 2;
  ps->colorOverLifetime.enabled = true;
  ps->colorOverLifetime.color.setKeys({{Color::red(), 0}, {Color::blue(), 1}}, {{1, 0}, {0, 1}});
  ps->sizeOverLifetime.enabled = true;
  ps->sizeOverLifetime.size = AnimationCurve::linear(0, 1, 1, 0.5f);
  ps->simulate(1.0f);
  ASSERT_EQ(ps->particleCount(), 1);
  const Particle& p = ps->particles()[0];
  EXPECT_NEAR(p.age01(), 0.5f, 1e-3f);
  const Color c = ps->currentColor(p);
  EXPECT_NEAR(c.r, 0.5f, 1e-3f);
  EXPECT_NEAR(c.b, 0.5f, 1e-3f);
  EXPECT_NEAR(c.a, 0.5f, 1e-3f);
  // The curve is at 0.75 halfway between 1 and 0.5, and it scales the start size: 2 * 0.75 = 1.5.
  EXPECT_NEAR(ps->currentSize(p), 1.5f, 1e-3f);

  // The drawn quad carries both, facing the camera.
  auto* cam = GameObject::create("cam")->addComponent<Camera>();
  cam->orthographic = true;
  std::vector<RenderMesh> meshes;
  ps->buildMeshes(*cam, meshes);
  ASSERT_EQ(meshes.size(), 1u);
  ASSERT_EQ(meshes[0].vertices.size(), 4u);
  EXPECT_EQ(meshes[0].vertices[0].color, toColor32(c));
  // Vertices 0 and 2 are opposite corners, so a square of side 1.5 puts them 1.5 * sqrt(2) apart.
  EXPECT_NEAR(Vector3::distance(meshes[0].vertices[0].position, meshes[0].vertices[2].position), 1.5f * std::sqrt(2.f),
              1e-3f);
  EXPECT_EQ(meshes[0].material->shader(), "Unlit/VertexColor");
}

// With no shape and no start speed, gravity is the only thing that moves the particle: one second
// gives a velocity of -9.81 and no sideways drift.
TEST_F(Particles, GravityPullsDown) {
  ps->emission.rateOverTime = 0;
  ps->emission.bursts = {{0, 1, 1, 0.01f}};
  ps->shape.enabled = false;
  ps->main.startSpeed = 0;
  ps->main.gravityModifier = 1;
  ps->simulate(1.0f);
  ASSERT_EQ(ps->particleCount(), 1);
  const Particle& p = ps->particles()[0];
  EXPECT_NEAR(p.velocity.y, -9.81f, 1e-3f);
  // Stepped integration lands within a step's worth of g t^2 / 2.
  EXPECT_NEAR(p.position.y, -4.905f, 0.11f);
  EXPECT_NEAR(p.position.x, 0.f, 1e-5f);
}

TEST_F(Particles, ConeEmitsAlongZWithinItsAngle) {
  ps->emission.rateOverTime = 200;
  ps->main.startSpeed = 1;
  ps->shape.shapeType = ParticleSystemShapeType::Cone;
  ps->shape.angle = 30;
  ps->shape.radius = 0.5f;
  ps->simulate(0.5f);
  // Makes sure the loop below has particles to check; an empty system would pass it without
  // testing anything.
  ASSERT_GT(ps->particleCount(), 50);
  for (const Particle& p : ps->particles()) {
    // At speed 1, a direction within 30 degrees of the z axis has a z velocity of at least cos 30,
    // about 0.866.
    EXPECT_GT(p.velocity.z, std::cos(30 * mathf::Deg2Rad) - 1e-4f);
    // A particle starts at most 0.5 from the axis and drifts outwards for at most 0.5 seconds at
    // sin 30 = 0.5, so it stays within 0.75.
    EXPECT_LE(Vector2(p.position.x, p.position.y).magnitude(), 0.5f + 0.5f * std::sin(30 * mathf::Deg2Rad) + 1e-4f);
  }
}

TEST_F(Particles, WorldParticlesStayBehindAMovingEmitterLocalOnesFollowIt) {
  for (auto space : {ParticleSystemSimulationSpace::World, ParticleSystemSimulationSpace::Local}) {
    SCOPED_TRACE(space == ParticleSystemSimulationSpace::World ? "world" : "local");
    // The previous pass left the emitter at x = 10, so it goes back to the origin before the next
    // particle is born.
    go->transform()->setPosition({0, 0, 0});
    ps->main.simulationSpace = space;
    ps->main.startSpeed = 0;
    ps->shape.enabled = false;
    ps->emission.rateOverTime = 0;
    ps->emission.bursts = {{0, 1, 1, 0.01f}};
    ps->simulate(0.1f);
    ASSERT_EQ(ps->particleCount(), 1);
    // Moved after the simulation with no further step: a local particle follows at once because
    // worldPosition() applies the emitter's current transform, while a world one stays at 0.
    go->transform()->setPosition({10, 0, 0});
    const Vector3 at = ps->worldPosition(ps->particles()[0]);
    EXPECT_NEAR(at.x, space == ParticleSystemSimulationSpace::World ? 0.f : 10.f, 1e-4f);
    EXPECT_NEAR(ps->bounds().center.x, at.x, 1e-4f);
  }
}

TEST_F(Particles, PlayStopPauseAndTheFrameClock) {
  ps->emission.rateOverTime = 10;
  ps->main.startLifetime = 10;
  EXPECT_TRUE(ps->isStopped());
  ps->play();
  EXPECT_TRUE(ps->isPlaying());
  // Ten frames of 0.05 make half a second, which is 5 particles at 10 per second.
  for (int i = 0; i < 10; ++i) frame(0.05);
  EXPECT_EQ(ps->particleCount(), 5);
  EXPECT_NEAR(ps->time(), 0.5f, 1e-3f);
  ps->pause();
  EXPECT_TRUE(ps->isPaused());
  // Half a second would add 5 more particles if the pause did not hold.
  frame(0.5);
  EXPECT_EQ(ps->particleCount(), 5);
  ps->play();
  frame(0.1);
  EXPECT_EQ(ps->particleCount(), 6);
  // Game time stops with the time scale; unscaled time goes on.
  Time::setTimeScale(0);
  frame(0.1);
  EXPECT_EQ(ps->particleCount(), 6);
  ps->main.useUnscaledTime = true;
  frame(0.1);
  EXPECT_EQ(ps->particleCount(), 7);
  // Restores normal time, so the stop checks below aren't passing merely because the clock stands
  // still.
  Time::setTimeScale(1);
  ps->main.useUnscaledTime = false;
  // Stop ends emission; the particles live on. Stopping with clear removes them.
  ps->stop();
  EXPECT_TRUE(ps->isStopped());
  frame(0.5);
  EXPECT_EQ(ps->particleCount(), 7);
  EXPECT_TRUE(ps->isAlive());
  ps->stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
  EXPECT_EQ(ps->particleCount(), 0);
  // Simulate leaves the system paused; simulationSpeed scales time.
  ps->main.simulationSpeed = 2;
  ps->simulate(0.5f);
  EXPECT_TRUE(ps->isPaused());
  // Half a second at double speed counts as one second of emission, hence 10.
  EXPECT_EQ(ps->particleCount(), 10);
}

// play(), simulate() and clear() reach child systems by default; passing false to stop() limits it
// to the system it is called on.
TEST_F(Particles, ChildrenFollowTheParentUnlessAskedNotTo) {
  auto* childGo = GameObject::create("child");
  childGo->transform()->setParent(go->transform());
  auto* child = childGo->addComponent<ParticleSystem>();
  // The child began playing when it was added, so it is stopped first; otherwise the check after
  // the parent's play() would prove nothing.
  child->stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
  ps->play();
  EXPECT_TRUE(child->isPlaying());
  ps->stop(false);
  EXPECT_TRUE(child->isPlaying());
  ps->simulate(1.f);
  EXPECT_TRUE(child->isPaused());
  EXPECT_GT(child->particleCount(), 0);
  ps->clear();
  EXPECT_EQ(child->particleCount(), 0);
}

// Uses new systems because the fixture's own is already stopped and has its automatic seed turned
// off.
TEST_F(Particles, PlayOnAwakeStartsANewSystemAndAutoSeedsDiffer) {
  auto* a = GameObject::create("a")->addComponent<ParticleSystem>();
  auto* b = GameObject::create("b")->addComponent<ParticleSystem>();
  EXPECT_TRUE(a->isPlaying());
  // A sphere gives random start directions, so a difference in seed shows up in the positions.
  for (auto* s : {a, b}) s->shape.shapeType = ParticleSystemShapeType::Sphere;
  a->simulate(1.f);
  b->simulate(1.f);
  EXPECT_NE(a->randomSeed, b->randomSeed);
  EXPECT_NE(positions(*a), positions(*b));
}

}  // namespace
}  // namespace engine::render
