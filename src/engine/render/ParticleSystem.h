#pragma once
// A particle system: particles emitted from a shape, moving in a straight line under gravity, and
// drawn as camera-facing squares in their colour. Its settings are plain values grouped as the
// engine's usual API groups them (`main`, `emission`, `shape`, `colorOverLifetime`,
// `sizeOverLifetime`); changes apply from the next step.
//
// Time: while playing, the system advances from the frame loop's update by the frame's game time
// (or real time with main.useUnscaledTime) times main.simulationSpeed, in steps of at most 20 ms.
// A cycle lasts main.duration seconds after main.startDelay; looping systems start the next cycle
// at once (bursts fire again), others stop emitting and count as playing until their last
// particle dies. Stop stops emitting (the living particles go on, or are cleared);
// Pause freezes everything; Simulate(t) advances by t seconds now (from the start when restarting)
// and leaves the system paused, as a preview does.
//
// Random numbers: with useAutoRandomSeed each start from the beginning draws a new seed (readable
// as randomSeed afterwards); without it, randomSeed decides every random choice, so the same seed
// and the same steps give the same particles.
//
// Simulation space: Local particles live in the object's space and move with it; World particles
// are placed in the world when emitted and stay there. Rotation is in radians.
#include <cstdint>
#include <vector>

#include "engine/core/math/AnimationCurve.h"
#include "engine/render/Gradient.h"
#include "engine/render/Renderers.h"

namespace engine::render {

enum class ParticleSystemSimulationSpace : int32_t { Local = 0, World = 1 };
enum class ParticleSystemShapeType : int32_t { Sphere = 0, Hemisphere = 2, Cone = 4, Box = 5, Circle = 10 };
enum class ParticleSystemStopBehavior : int32_t { StopEmittingAndClear = 0, StopEmitting = 1 };

struct ParticleBurst {
  float time = 0;  // seconds into the cycle
  int32_t count = 0;
  int32_t cycleCount = 1;        // how many times it fires in a cycle
  float repeatInterval = 0.01f;  // seconds between those
};

struct Particle {
  Vector3 position{};  // in the simulation space
  Vector3 velocity{};  // units per second, in the simulation space
  float startLifetime = 0;
  float remainingLifetime = 0;
  float startSize = 1;
  float rotation = 0;  // radians
  Color startColor = Color::white();
  // Fraction of the life gone, 0..1.
  float age01() const { return startLifetime > 0 ? 1.f - remainingLifetime / startLifetime : 1.f; }
};

class ParticleSystem : public Renderer {
  ENGINE_OBJECT(ParticleSystem, Renderer)

 public:
  struct MainModule {
    float duration = 5;
    bool loop = true;
    float startDelay = 0;
    float startLifetime = 5;
    float startSpeed = 5;
    float startSize = 1;
    float startRotation = 0;
    Color startColor = Color::white();
    float gravityModifier = 0;  // times (0, -9.81, 0)
    ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
    int32_t maxParticles = 1000;
    bool playOnAwake = true;
    bool useUnscaledTime = false;
    float simulationSpeed = 1;
  };
  struct EmissionModule {
    bool enabled = true;
    float rateOverTime = 10;  // particles per second
    std::vector<ParticleBurst> bursts;
  };
  // Cone: from a disc of `radius` in the XY plane, along +Z, spreading up to `angle` degrees at
  // the rim. Sphere / Hemisphere (z >= 0): from inside the ball, outward. Circle: from the disc,
  // outward in its plane. Box: from inside a box of `scale`, along +Z. Disabled: from the origin
  // along +Z. `randomDirectionAmount` (0..1) blends the direction towards a random one.
  struct ShapeModule {
    bool enabled = true;
    ParticleSystemShapeType shapeType = ParticleSystemShapeType::Cone;
    float angle = 25;
    float radius = 1;
    Vector3 scale{1, 1, 1};
    float randomDirectionAmount = 0;
  };
  struct ColorOverLifetimeModule {
    bool enabled = false;
    Gradient color;  // multiplies the start colour, by the fraction of life gone
  };
  struct SizeOverLifetimeModule {
    bool enabled = false;
    AnimationCurve size = AnimationCurve::linear(0, 1, 1, 1);  // multiplies the start size
    float sizeMultiplier = 1;
  };

  MainModule main;
  EmissionModule emission;
  ShapeModule shape;
  ColorOverLifetimeModule colorOverLifetime;
  SizeOverLifetimeModule sizeOverLifetime;
  bool useAutoRandomSeed = true;
  uint32_t randomSeed = 0;

  ParticleSystem() = default;

  // withChildren: the particle systems under this object too.
  void play(bool withChildren = true);
  void stop(bool withChildren = true, ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
  void pause(bool withChildren = true);
  void clear(bool withChildren = true);
  void simulate(float t, bool withChildren = true, bool restart = true);
  // Emits `count` particles now (up to main.maxParticles).
  void emit(int32_t count);

  bool isPlaying() const { return state_ == State::Playing; }
  bool isPaused() const { return state_ == State::Paused; }
  bool isStopped() const { return state_ == State::Stopped; }
  bool isEmitting() const { return emitting_ && state_ == State::Playing; }
  // Particles left, or emitting still to come.
  bool isAlive() const { return !particles_.empty() || (emitting_ && state_ != State::Stopped); }
  int32_t particleCount() const { return int32_t(particles_.size()); }
  // Seconds into the current cycle.
  float time() const { return time_; }
  const std::vector<Particle>& particles() const { return particles_; }
  // A particle's place in the world.
  Vector3 worldPosition(const Particle& p) const;
  // Its size and colour now, with the over-lifetime modules.
  float currentSize(const Particle& p) const;
  Color currentColor(const Particle& p) const;

  Bounds bounds() const override;
  void buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const override;

 protected:
  void awake() override;
  void update() override;

 private:
  enum class State { Stopped, Playing, Paused };
  template <class F>
  void forEach(bool withChildren, F&& fn);
  void restart();
  void advance(float dt);
  void step(float dt);
  void emitOne();
  float random01();

  std::vector<Particle> particles_;
  State state_ = State::Stopped;
  bool emitting_ = false;
  float time_ = 0;
  float delayLeft_ = 0;
  double rateCarry_ = 0;
  std::vector<int32_t> burstFired_;
  uint64_t rng_ = 0;
};

}  // namespace engine::render
