#pragma once
// The per-frame looper: a component that relays the engine's frame hooks to global functions of
// a Lua state:
//   Update(deltaTime, unscaledDeltaTime)   every frame, in the engine's Update phase
//   LateUpdate()                           every frame, after all updates
//   FixedUpdate(fixedDeltaTime)            every fixed step
// A missing function is skipped without a word; a script error goes to the state's error
// reporter and the frame goes on. The looper holds the state weakly: once the state is
// disposed it does nothing.
#include <memory>

#include "engine/core/Component.h"
#include "engine/lua/LuaState.h"

namespace engine::lua {

class LuaLooper : public engine::Behaviour {
  ENGINE_OBJECT(LuaLooper, engine::Behaviour)

 public:
  LuaLooper() = default;

  void setState(const std::shared_ptr<LuaState>& state) { state_ = state; }
  std::shared_ptr<LuaState> state() const { return state_.lock(); }

 protected:
  void update() override;
  void lateUpdate() override;
  void fixedUpdate() override;

 private:
  void relay(const char* function, int nargs, double a = 0, double b = 0);
  std::weak_ptr<LuaState> state_;
};

}  // namespace engine::lua
