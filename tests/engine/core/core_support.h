#pragma once
// Shared fixtures of the core tests: a behaviour that writes every hook it receives into a
// journal (and can act inside any hook), and a runtime fixture on the virtual clock with
// binary-exact step lengths that captures the log (tests/support).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "support/TestSupport.h"

namespace coretest {

// Hook records as "label.hook", in call order.
inline std::vector<std::string>& journal() {
  static std::vector<std::string> j;
  return j;
}

// Entries of the journal that start with "label.".
inline std::vector<std::string> journalOf(const std::string& label) {
  std::vector<std::string> out;
  for (auto& e : journal())
    if (e.rfind(label + ".", 0) == 0) out.push_back(e.substr(label.size() + 1));
  return out;
}

inline int journalIndex(const std::string& entry) {
  auto& j = journal();
  auto it = std::find(j.begin(), j.end(), entry);
  return it == j.end() ? -1 : int(it - j.begin());
}

inline int journalCount(const std::string& entry) { return int(std::count(journal().begin(), journal().end(), entry)); }

// Records each hook; `on[hook]` runs right after the record (it may throw, destroy, add...).
class Probe;
using Actions = std::map<std::string, std::function<void(Probe&)>>;

class Probe : public engine::Behaviour {
  ENGINE_OBJECT(Probe, engine::Behaviour)

 public:
  // Actions a new probe starts with (so that awake and onEnable can act too).
  static Actions& preset() {
    static Actions p;
    return p;
  }
  Probe() : on(preset()) {}

  Actions on;

  // Public entry to the protected hooks, for code that wants to call them by name.
  void record(const std::string& hook) {
    journal().push_back(name() + "." + hook);
    auto it = on.find(hook);
    if (it != on.end() && it->second) {
      auto fn = it->second;  // the action may replace itself
      fn(*this);
    }
  }

 protected:
  void awake() override { record("awake"); }
  void onEnable() override { record("onEnable"); }
  void start() override { record("start"); }
  void fixedUpdate() override { record("fixedUpdate"); }
  void update() override { record("update"); }
  void lateUpdate() override { record("lateUpdate"); }
  void onDisable() override { record("onDisable"); }
  void onDestroy() override { record("onDestroy"); }
  void onApplicationPause(bool paused) override { record(paused ? "pause" : "resume"); }
  void onApplicationFocus(bool focused) override { record(focused ? "focus" : "blur"); }
  void onApplicationQuit() override { record("quit"); }
  void onTransformParentChanged() override { record("parentChanged"); }
};

// A runtime on the virtual clock with a fixed step of 1/8 s, so every step length is exact.
class CoreTest : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.125;

  CoreTest() { journal().clear(); }
  ~CoreTest() override { journal().clear(); }

  engine::RuntimeOptions options() {
    engine::RuntimeOptions o;
    o.fixedDeltaTime = float(kStep);
    return o;
  }

  void step(double dt = kStep) { rt.loop().step(dt); }
  void steps(int n, double dt = kStep) {
    for (int i = 0; i < n; ++i) step(dt);
  }

  // Declared first: log messages from the runtime's teardown still reach it.
  testsupport::LogCapture logs;
  engine::Runtime rt{options()};
};

// A probe journals under its scene object's name (awake and onEnable run inside addComponent).
inline Probe* addProbe(engine::GameObject* g, Actions actions = {}) {
  Probe::preset() = std::move(actions);
  auto* p = g->addComponent<Probe>();
  Probe::preset().clear();
  return p;
}

}  // namespace coretest
