/*
 * Emits, ages and moves particles in small time steps and turns them into camera-facing quads.
 * update and simulate both go through advance, which cuts the time into calls of step; step works
 * out how many particles fall due and has emit, then emitOne, create them. restart sets the clock,
 * delay, burst counters and random state that step relies on. state_ says whether time runs and
 * emitting_ whether new particles come, so a stopped system can still move its living ones.
 * Drawing only reads the particle list.
 */
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine::render {

namespace {
constexpr float kMaxStep = 0.02f;
constexpr Vector3 kGravity{0, -9.81f, 0};

uint32_t drawAutoSeed() {
  static std::mt19937 seeds{std::random_device{}()};
  return uint32_t(seeds());
}
}  // namespace

template <class F>
void ParticleSystem::forEach(bool withChildren, F&& fn) {
  if (!withChildren || !gameObject()) {
    fn(*this);
    return;
  }
  for (ParticleSystem* ps : gameObject()->getComponentsInChildren<ParticleSystem>(true)) fn(*ps);
}

float ParticleSystem::random01() {
  // splitmix64: small, fast, and the same everywhere.
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Keeps the top 24 bits, as many as a float holds exactly, so the result lies in [0, 1) and
  // never rounds up to 1.
  return float(z >> 40) / float(1ull << 24);
}

// Living particles are kept; a caller that wants an empty start clears them first, as simulate
// does. burstFired_ gets one zero per burst, and a negative start delay counts as none.
void ParticleSystem::restart() {
  if (useAutoRandomSeed) randomSeed = drawAutoSeed();
  rng_ = uint64_t(randomSeed) * 0x2545F4914F6CDD1Dull + 1;
  time_ = 0;
  delayLeft_ = std::max(main.startDelay, 0.f);
  rateCarry_ = 0;
  burstFired_.assign(emission.bursts.size(), 0);
  emitting_ = true;
  state_ = State::Playing;
}

void ParticleSystem::play(bool withChildren) {
  forEach(withChildren, [](ParticleSystem& ps) {
    // A paused system resumes where it was. One that is playing but no longer emitting, such as a
    // one-shot waiting for its last particles, starts again, while one still emitting is left
    // alone.
    if (ps.state_ == State::Paused)
      ps.state_ = State::Playing;
    else if (ps.state_ == State::Stopped || !ps.emitting_)
      ps.restart();
  });
}

void ParticleSystem::stop(bool withChildren, ParticleSystemStopBehavior behavior) {
  forEach(withChildren, [behavior](ParticleSystem& ps) {
    ps.emitting_ = false;
    ps.state_ = State::Stopped;
    ps.time_ = 0;
    if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) ps.particles_.clear();
  });
}

void ParticleSystem::pause(bool withChildren) {
  forEach(withChildren, [](ParticleSystem& ps) {
    if (ps.state_ == State::Playing) ps.state_ = State::Paused;
  });
}

void ParticleSystem::clear(bool withChildren) {
  forEach(withChildren, [](ParticleSystem& ps) { ps.particles_.clear(); });
}

void ParticleSystem::simulate(float t, bool withChildren, bool restartFirst) {
  forEach(withChildren, [t, restartFirst](ParticleSystem& ps) {
    if (restartFirst || ps.state_ == State::Stopped) {
      ps.particles_.clear();
      ps.restart();
    }
    // A paused system (a previous Simulate) runs for the time given, emitting as it plays.
    ps.state_ = State::Playing;
    // advance scales this by simulationSpeed, so t = 1 at speed 2 moves the system 2 seconds. The
    // state must already be Playing, because step emits in no other; it becomes Paused afterwards
    // even if step ended in Stopped.
    ps.advance(std::max(t, 0.f));
    ps.state_ = State::Paused;
  });
}

void ParticleSystem::awake() {
  if (main.playOnAwake) play(false);
}

void ParticleSystem::update() {
  if (state_ == State::Paused) return;
  // A stopped system keeps advancing while particles remain, so that they can finish their lives.
  if (state_ == State::Stopped && particles_.empty()) return;
  advance(main.useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
}

void ParticleSystem::advance(float dt) {
  dt *= std::max(main.simulationSpeed, 0.f);
  if (!(dt > 0)) return;
  // Rounded up and then split evenly: 0.05 s gives ceil(2.5) = 3 steps of about 0.0167 s.
  const int steps = int(std::ceil(dt / kMaxStep));
  for (int i = 0; i < steps; ++i) step(dt / float(steps));
}

void ParticleSystem::step(float dt) {
  // Emit what falls due in the step first, at the emitter.

  if (emitting_ && state_ == State::Playing) {
    float left = dt;
    if (delayLeft_ > 0) {
      const float used = std::min(delayLeft_, left);
      delayLeft_ -= used;
      left -= used;
    }
    const float duration = std::max(main.duration, 0.05f);
    // Each pass covers one piece of a cycle. With duration 5, time_ 4.99 and 0.02 s left, the
    // first pass covers 0.01 s to the end and, when looping, the second covers 0.01 s of the next
    // cycle.
    while (left > 0 && emitting_) {
      const float t0 = time_;
      // The whole rest of the step, or up to the end of the cycle. (Taking span as t1 - t0 would
      // round a remainder below t0's precision to nothing and never finish.)
      const bool cycleEnds = t0 + left >= duration;
      const float t1 = cycleEnds ? duration : t0 + left;
      const float span = cycleEnds ? std::max(duration - t0, 0.f) : left;
      if (emission.enabled) {
        // In doubles, and forgiving a rounding error, so that 10 per second over ten steps of
        // 0.05 s makes 5.
        rateCarry_ += double(std::max(emission.rateOverTime, 0.f)) * span;
        const int32_t n = int32_t(std::floor(rateCarry_ + 1e-6));
        rateCarry_ = std::max(rateCarry_ - n, 0.0);
        if (burstFired_.size() != emission.bursts.size()) burstFired_.resize(emission.bursts.size(), 0);
        int32_t burstCount = 0;
        for (size_t b = 0; b < emission.bursts.size(); ++b) {
          const ParticleBurst& burst = emission.bursts[b];
          while (burstFired_[b] < std::max(burst.cycleCount, 1)) {
            const float at = burst.time + float(burstFired_[b]) * std::max(burst.repeatInterval, 0.0001f);
            // A firing belongs to the piece with t0 <= at < t1, so one that lands on a boundary
            // goes off once, in the later piece. Those at or past the cycle's end do not fire.
            if (at >= duration || at >= t1) break;
            // A time already passed, for instance while emission was disabled, is counted as fired
            // without emitting. At the start of a cycle negative times still go off.
            if (at >= t0 || t0 == 0) burstCount += std::max(burst.count, 0);
            ++burstFired_[b];
          }
        }
        emit(n + burstCount);
      }
      left = cycleEnds ? left - span : 0.f;
      time_ = t1;
      if (cycleEnds) {
        if (main.loop) {
          time_ = 0;
          std::fill(burstFired_.begin(), burstFired_.end(), 0);
        } else {
          emitting_ = false;
        }
      }
    }
  }
  // Then move everything, what was just emitted too.
  Vector3 gravity = kGravity * main.gravityModifier;
  if (main.simulationSpace == ParticleSystemSimulationSpace::Local && transform())
    gravity = transform()->worldToLocalMatrix().multiplyVector(gravity);
  std::erase_if(particles_, [dt](Particle& p) { return (p.remainingLifetime -= dt) <= 0; });
  for (Particle& p : particles_) {
    // Velocity changes before position: from rest with gravityModifier 1 and dt 0.02, velocity.y
    // becomes -0.1962 and y falls by 0.003924.
    p.velocity += gravity * dt;
    p.position += p.velocity * dt;
  }
  if (!emitting_ && particles_.empty() && state_ == State::Playing) state_ = State::Stopped;
}

void ParticleSystem::emit(int32_t count) {
  // Covers a direct call before the first restart, which would otherwise ignore randomSeed. The
  // cap below counts living particles, so lowering maxParticles removes none of them.
  if (rng_ == 0) rng_ = uint64_t(randomSeed) * 0x2545F4914F6CDD1Dull + 1;
  for (int32_t i = 0; i < count && int32_t(particles_.size()) < std::max(main.maxParticles, 0); ++i) emitOne();
}

void ParticleSystem::emitOne() {
  Vector3 pos{}, dir{0, 0, 1};
  auto randomDirection = [this] {
    const float z = random01() * 2 - 1, a = random01() * 2 * mathf::PI;
    const float r = std::sqrt(std::max(0.f, 1 - z * z));
    return Vector3{r * std::cos(a), r * std::sin(a), z};
  };
  if (shape.enabled) {
    const float radius = std::max(shape.radius, 0.f);
    switch (shape.shapeType) {
      case ParticleSystemShapeType::Cone:
      case ParticleSystemShapeType::Circle: {
        // The square root spreads points evenly over the disc: a draw of 0.25 gives r = 0.5, and a
        // quarter of the area lies within half the radius. The cone reuses r, so an angle of 25
        // degrees at the rim is 12.5 there.
        const float a = random01() * 2 * mathf::PI, r = std::sqrt(random01());
        const Vector3 rim{std::cos(a), std::sin(a), 0};
        pos = rim * (r * radius);
        if (shape.shapeType == ParticleSystemShapeType::Circle) {
          dir = rim;
        } else {
          const float spread = mathf::clamp(shape.angle, 0.f, 90.f) * mathf::Deg2Rad * r;
          dir = Vector3{rim.x * std::sin(spread), rim.y * std::sin(spread), std::cos(spread)};
        }
        break;
      }
      case ParticleSystemShapeType::Sphere:
      case ParticleSystemShapeType::Hemisphere: {
        dir = randomDirection();
        if (shape.shapeType == ParticleSystemShapeType::Hemisphere) dir.z = std::fabs(dir.z);
        // The cube root does the same for the volume of a ball: a draw of 0.125 lands at half the
        // radius.
        pos = dir * (radius * std::cbrt(random01()));
        break;
      }
      case ParticleSystemShapeType::Box: {
        // Braces evaluate left to right, so x, y and z take their draws in a fixed order and a
        // seed repeats.
        pos = Vector3{(random01() - 0.5f) * shape.scale.x, (random01() - 0.5f) * shape.scale.y,
                      (random01() - 0.5f) * shape.scale.z};
        break;
      }
    }
    const float blend = mathf::clamp01(shape.randomDirectionAmount);
    if (blend > 0) {
      Vector3 mixed = Vector3::lerp(dir, randomDirection(), blend).normalized();
      if (mixed != Vector3::zero()) dir = mixed;
    }
  }
  Particle p;
  p.velocity = dir * main.startSpeed;
  p.position = pos;
  if (main.simulationSpace == ParticleSystemSimulationSpace::World && transform()) {
    const Matrix4x4 m = transform()->localToWorldMatrix();
    p.position = m.multiplyPoint3x4(pos);
    p.velocity = m.multiplyVector(p.velocity);
  }
  p.startLifetime = p.remainingLifetime = std::max(main.startLifetime, 0.0001f);
  p.startSize = main.startSize;
  p.rotation = main.startRotation;
  p.startColor = main.startColor;
  particles_.push_back(p);
}

Vector3 ParticleSystem::worldPosition(const Particle& p) const {
  if (main.simulationSpace == ParticleSystemSimulationSpace::World || !transform()) return p.position;
  return transform()->localToWorldMatrix().multiplyPoint3x4(p.position);
}

float ParticleSystem::currentSize(const Particle& p) const {
  float s = p.startSize;
  if (sizeOverLifetime.enabled) s *= sizeOverLifetime.size.evaluate(p.age01()) * sizeOverLifetime.sizeMultiplier;
  return s;
}

Color ParticleSystem::currentColor(const Particle& p) const {
  Color c = p.startColor;
  if (colorOverLifetime.enabled) c = c * colorOverLifetime.color.evaluate(p.age01());
  return c;
}

Bounds ParticleSystem::bounds() const {
  if (particles_.empty()) return Bounds{transform()->position(), {}};
  std::vector<Vector3> pts;
  float size = 0;
  pts.reserve(particles_.size());
  for (const Particle& p : particles_) {
    pts.push_back(worldPosition(p));
    size = std::max(size, std::fabs(currentSize(p)));
  }
  Bounds b = Bounds::around(pts.begin(), pts.end());
  b.expand(size);
  return b;
}

void ParticleSystem::buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const {
  if (particles_.empty()) return;
  RenderMesh mesh;
  mesh.material = sharedMaterial();
  const Vector3 right = camera.transform()->right(), up = camera.transform()->up();
  mesh.vertices.reserve(particles_.size() * 4);
  mesh.indices.reserve(particles_.size() * 6);
  const Matrix4x4 world = transform()->localToWorldMatrix();
  const bool local = main.simulationSpace == ParticleSystemSimulationSpace::Local;
  for (const Particle& p : particles_) {
    const Vector3 c = local ? world.multiplyPoint3x4(p.position) : p.position;
    const float half = currentSize(p) * 0.5f;
    const float cs = std::cos(p.rotation), sn = std::sin(p.rotation);
    // The camera's axes are turned by the particle's rotation: at a quarter turn r points along up
    // and u along minus right.
    const Vector3 r = (right * cs + up * sn) * half, u = (up * cs - right * sn) * half;
    const Color32 col = toColor32(currentColor(p));
    const uint32_t v = uint32_t(mesh.vertices.size());
    mesh.vertices.push_back(Vertex{c - r - u, col, {0, 0}, {}});
    mesh.vertices.push_back(Vertex{c - r + u, col, {0, 1}, {}});
    mesh.vertices.push_back(Vertex{c + r + u, col, {1, 1}, {}});
    mesh.vertices.push_back(Vertex{c + r - u, col, {1, 0}, {}});
    mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + 2, v + 2, v + 3, v});
  }
  out.push_back(std::move(mesh));
}

}  // namespace engine::render
