#pragma once
// A LuaJIT state with the binding layer installed.
//
// Creating one opens the standard libraries, the class system of Class.h, the script loaders
// (require, dofile and loadfile read through the state's script reader, chunk names "@" + name)
// and the helpers `typeof(Class)` and `IsNull(x)`. Disposing of it (destructor or dispose())
// closes the Lua state: every host reference into it (LuaRef, LuaFunction, callbacks) turns
// inert, and waits its coroutines left on the routine runner are dropped.
//
// Script errors come back as LuaError with the message and the traceback. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/Class.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/StateCore.h"

namespace engine::lua {

class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  // The wrapper that owns L (any thread of it), or null.
  static LuaState* from(lua_State* L);

  lua_State* L() const { return L_; }
  bool disposed() const { return L_ == nullptr; }
  void dispose();
  const std::shared_ptr<detail::Core>& core() const { return core_; }

  // True the first time it is called with a key in this state, false after: lets a module's
  // registration function register the modules it builds on without registering anything twice.
  bool registerOnce(std::string_view key);

  // Marks the state started: the bindings are complete and the per-frame looper may relay to it.
  void start();
  bool started() const { return started_; }

  // Runs a script read through the script reader (chunk name "@" + fileName) and returns its
  // results. A script the reader cannot supply raises "cannot open {0}: No such file or
  // directory" followed by the places the file finder tried.
  std::vector<LuaValue> doFile(const std::string& fileName);
  // Runs a text under the given chunk name and returns its results.
  std::vector<LuaValue> doString(std::string_view text, std::string_view chunkName = "chunk");

  // A global function by (dotted) name; empty when there is none, which is logged as
  // "Lua function {0} not exists" when asked.
  LuaFunction getFunction(std::string_view name, bool logMissing = true) const;
  // Calls a global function with host values; nothing (and the log line) when it is missing.
  template <class... Args>
  std::optional<std::vector<LuaValue>> call(std::string_view name, Args&&... args) {
    LuaFunction f = getFunction(name, true);
    if (!f) return std::nullopt;
    return f.callValues(std::forward<Args>(args)...);
  }

  int top() const;
  void setTop(int top);
  // One full collection cycle.
  void collectGarbage();

  // Registers native module openers under package.preload names, inside a begin/end block.
  void beginPreload();
  void regFunction(std::string_view name, lua_CFunction f);
  void endPreload();

  // Registers the folder (rooted, backslashes made forward slashes) + "/?.lua" with the file
  // finder. A path that is not rooted throws LuaError("{path} is not a full path").
  void addSearchPath(std::string_view fullPath);
  // The same registration without a state.
  static void registerSearchFolder(std::string_view fullPath);

  // Whether reading a missing member of a bound object raises an error (on by default) or gives
  // nil. The host switches it off once the state is started.
  void setIndexErrors(bool on);
  bool indexErrors() const;

  // Marks the socket modules (socket.core, mime.core) as registered for require.
  void setSocketsOpen(bool open) { socketsOpen_ = open; }
  bool socketsOpen() const { return socketsOpen_; }

  // Where scripts come from. The default reads the file the file finder finds.
  void setReader(ScriptReader reader);
  std::optional<std::vector<uint8_t>> readScript(const std::string& name) const;
  // The error raised for a script that cannot be read.
  static std::string cannotOpenMessage(const std::string& name);

  // Errors that no host caller receives (per-frame relays, coroutines resumed by the routine
  // runner) go here; the default logs them as exceptions with their traceback.
  void setErrorReporter(std::function<void(const LuaError&)> reporter);
  void reportError(const LuaError& error) const;

  // True while script code of this state is running (a bound call or a coroutine is on the
  // stack): the state must not be disposed of then.
  bool busy() const;

  // The engine object that owns the waits of this state's coroutines (they end with it); null
  // keeps them until they resume or the state is disposed.
  void setRoutineOwner(const engine::Object* owner);
  const engine::Object* routineOwner() const;

  template <class T, class Base = void>
  ClassBuilder<T> beginClass(std::string_view name) {
    return lua::beginClass<T, Base>(L_, name);
  }
  template <class T, class Base = void>
  ClassBuilder<T> beginValueType(std::string_view name) {
    return lua::beginValueType<T, Base>(L_, name);
  }
  template <class E>
  EnumBuilder<E> beginEnum(std::string_view name) {
    return lua::beginEnum<E>(L_, name);
  }

  // Globals by dotted name.
  template <class T>
  void setGlobal(std::string_view name, T&& value) {
    detail::pushReturn<std::conditional_t<std::is_lvalue_reference_v<T>, T, std::remove_cvref_t<T>>>(
        L_, std::forward<T>(value));
    detail::setPath(L_, name);
  }
  LuaValue getGlobal(std::string_view name) const;

 private:
  void install();

  lua_State* L_ = nullptr;
  std::shared_ptr<detail::Core> core_;
  bool started_ = false;
  bool socketsOpen_ = false;
  std::set<std::string, std::less<>> registered_;
  int preloadTop_ = -1;
};

// A weak handle on a state for host objects that outlive it or are called from other threads (a
// session's script side, say): it knows whether the state is still open and which thread owns it.
class StateHandle {
 public:
  StateHandle() = default;
  explicit StateHandle(const LuaState& state) : core_(state.core()) {}

  // The state, or null once it is disposed of.
  LuaState* state() const;
  // True when the state is open and the calling thread owns it.
  bool onOwnerThread() const;

 private:
  std::shared_ptr<detail::Core> core_;
};

// Pushes the value at a dotted global path (nil when any part is missing). Never raises.
void pushPath(lua_State* L, std::string_view name);

}  // namespace engine::lua
