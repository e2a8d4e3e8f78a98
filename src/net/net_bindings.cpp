// The game-server session as the scripts see it:
//
//   local h = NetHandler2.New("game")
//   h:Connect("127.0.0.1", 9000, function(ok) ... end)
//   local session = h:QueueSend(7, payloadBytes)     -- payloads are Lua (byte) strings
//   h:Update()                                       -- once per frame
//
// and the script side of each handler: the four script functions of its class, found through
// "DLuaUtil.GetMetatableLua"(handler).__index(handler, name), and the globals "ddd1".."ddd3".
// Error codes reach the scripts as numbers (NetworkErrorCode2.*), states likewise
// (NetHandler2.NetState2.*).
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/BaseBindings.h"
#include "engine/core/Log.h"
#include "engine/lua/StackCheck.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "net/NetBindings.h"

namespace halvorn {
namespace {

using engine::lua::LuaError;
using engine::lua::LuaFunction;
using engine::lua::LuaState;
using engine::lua::LuaValue;
using engine::lua::StateHandle;

constexpr const char* kGetMetatable = "DLuaUtil.GetMetatableLua";

// Script functions run only on the thread that owns their state. Every entry into Lua made for a
// handler checks this first: a call from any other thread is logged and skipped, never run; a call
// once the state is disposed is skipped quietly. `owner` is the thread the glue was made on (the
// state's own: glue is made inside bound calls and by main-thread host code), and is compared
// first, so a foreign thread never looks at the state.
bool MayRun(std::thread::id owner, bool onOwnerThread, std::string_view what) {
  if (std::this_thread::get_id() != owner) {
    engine::Log::error(engine::formatIndexed("NetHandler2: {0} called off the main thread; not run", {what}));
    return false;
  }
  return onOwnerThread;
}

// (metatable, handler, name) -> the metatable's __index looked up for name: called with
// (handler, name) when it is a function, indexed when it is a table, nil otherwise. Runs inside a
// protected call, so an __index that raises (a missing member while index errors are on) comes
// back as a LuaError rather than unwinding through the host.
int LookUpMember(lua_State* L) {
  engine::lua::StackCheck check(L, 1);
  if (lua_type(L, 1) != LUA_TTABLE) {
    lua_pushnil(L);
    return 1;
  }
  lua_getfield(L, 1, "__index");
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 1);  // the function and its arguments give way to the result
  } else if (lua_type(L, -1) == LUA_TTABLE) {
    lua_pushvalue(L, 3);
    lua_gettable(L, -2);
    lua_remove(L, -2);  // the __index table
  } else {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  return 1;
}

class LuaNetScriptHooks final : public NetScriptHooks {
 public:
  explicit LuaNetScriptHooks(const LuaState& state) : state_(state) {}

  NetScriptFunctions Resolve(NetHandler2& handler) override {
    NetScriptFunctions out;
    if (!MayRun(owner_, state_.onOwnerThread(), "Resolve")) return out;
    LuaState* state = state_.state();
    if (state == nullptr) return out;

    // Logs "Lua function DLuaUtil.GetMetatableLua not exists" when the scripts lack it.
    LuaFunction getMetatable = state->getFunction(kGetMetatable, true);
    if (!getMetatable) return out;
    // A script error here leaves Update, as any script function's error does.
    std::vector<LuaValue> result = getMetatable.callValues(handler);
    if (result.empty() || result[0].type() != LUA_TTABLE) {
      engine::Log::warning(engine::formatIndexed("{0}: {1} gave no table for the handler; no script functions",
                                                 {handler.HandlerName(), kGetMetatable}));
      return out;
    }
    const LuaValue& metatable = result[0];

    const LuaFunction lookUp = LookUpFunction(state->L());

    if (LuaFunction f = Find(lookUp, metatable, handler, "ProtoHandle")) {
      out.ProtoHandle = [owner = owner_, f](NetHandler2& h, uint32_t sessionId, uint32_t protocolId,
                                            std::string_view payload) {
        if (MayRun(owner, f.onOwnerThread(), "ProtoHandle")) f.call<void>(h, sessionId, protocolId, payload);
      };
    }
    if (LuaFunction f = Find(lookUp, metatable, handler, "SendProtoResultHandle")) {
      out.SendProtoResultHandle = [owner = owner_, f](NetHandler2& h, uint32_t sessionId, uint32_t protocolId,
                                                      bool sendSuccess) {
        if (MayRun(owner, f.onOwnerThread(), "SendProtoResultHandle"))
          f.call<void>(h, sessionId, protocolId, sendSuccess);
      };
    }
    if (LuaFunction f = Find(lookUp, metatable, handler, "ErrorHandle")) {
      out.ErrorHandle = [owner = owner_, f](NetHandler2& h, NetworkErrorCode2 code, std::optional<uint32_t> sessionId) {
        if (!MayRun(owner, f.onOwnerThread(), "ErrorHandle")) return;
        // Two arguments when the error names no session: scripts tell the forms apart by count.
        if (sessionId)
          f.call<void>(h, code, *sessionId);
        else
          f.call<void>(h, code);
      };
    }
    if (LuaFunction f = Find(lookUp, metatable, handler, "DisconnectHandle")) {
      out.DisconnectHandle = [owner = owner_, f](NetHandler2& h) {
        if (MayRun(owner, f.onOwnerThread(), "DisconnectHandle")) f.call<void>(h);
      };
    }
    return out;
  }

  // Set through the API (values pushed, never spliced into Lua text), so a payload with any bytes
  // arrives as it is.
  void SetProtoGlobals(NetHandler2& handler, uint32_t protocolId, std::string_view payload) override {
    if (!MayRun(owner_, state_.onOwnerThread(), "SetProtoGlobals")) return;
    LuaState* state = state_.state();
    if (state == nullptr) return;
    state->setGlobal("ddd1", handler);
    state->setGlobal("ddd2", protocolId);
    state->setGlobal("ddd3", payload);
  }

  // Disconnect listeners added by the scripts, so that UnRegisterDisconnect can be given the
  // function itself. Main thread only.
  std::vector<std::pair<LuaFunction, int>> disconnectListeners;

 private:
  static LuaFunction Find(const LuaFunction& lookUp, const LuaValue& metatable, NetHandler2& handler,
                          const char* name) {
    LuaValue found;
    try {
      found = lookUp.call<LuaValue>(metatable, handler, name);
    } catch (const LuaError& e) {
      // A missing member raises while the state's index errors are on; anything else the
      // script's __index raised is worth its own line.
      if (e.message().find("does not exist") == std::string::npos) engine::Log::warning(e.message());
    }
    if (found.type() != LUA_TFUNCTION) {
      engine::Log::warning(engine::formatIndexed("Lua function {0} not exists", {name}));
      return {};
    }
    return LuaFunction(found.toRef());
  }

  // The lookup as a function of the state, made through the stack and left off it again.
  static LuaFunction LookUpFunction(lua_State* L) {
    engine::lua::StackCheck check(L, 0);
    lua_pushcfunction(L, &LookUpMember);
    LuaFunction f(L, -1);
    lua_pop(L, 1);
    return f;
  }

  StateHandle state_;
  std::thread::id owner_ = std::this_thread::get_id();
};

LuaNetScriptHooks* LuaHooksOf(const NetHandler2& h) { return dynamic_cast<LuaNetScriptHooks*>(h.ScriptHooks().get()); }

// ---- adaptors -------------------------------------------------------------------------------

// "New"(name): a handler whose script side is the calling state.
std::shared_ptr<NetHandler2> NewHandler(lua_State* L, std::string name) {
  auto handler = std::make_shared<NetHandler2>(std::move(name));
  if (LuaState* state = LuaState::from(L)) handler->SetScriptHooks(MakeNetScriptHooks(*state));
  return handler;
}

std::function<void()> MainThreadCall(LuaFunction f, const char* what) {
  return [f = std::move(f), what, owner = std::this_thread::get_id()] {
    if (MayRun(owner, f.onOwnerThread(), what)) f.call<void>();
  };
}

void Connect(NetHandler2& h, const std::string& ip, int port, LuaFunction callback) {
  NetHandler2::ConnectCallback done;
  if (callback) {
    done = [f = std::move(callback), owner = std::this_thread::get_id()](bool success) {
      if (MayRun(owner, f.onOwnerThread(), "the Connect callback")) f.call<void>(success);
    };
  }
  h.Connect(ip, port, std::move(done));
}

void SetMsgEnum(NetHandler2& h, std::optional<std::vector<std::string>> names) {
  h.SetMsgEnum(names ? std::move(*names) : std::vector<std::string>{});
}

// Send(id, data [, sessionId]): frames and writes one message at once.
bool Send(NetHandler2& h, uint32_t protocolId, std::vector<uint8_t> data, uint32_t sessionId) {
  return h.Send(Protocol(protocolId, std::move(data), sessionId));
}

// OnRecv(bytes) -> bytes consumed, as the connection would hand them over.
int OnRecv(NetHandler2& h, std::string_view data) {
  return h.OnRecv(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

// RegisterDisconnect(fn) -> id; UnRegisterDisconnect takes that id or the function itself.
int RegisterDisconnect(NetHandler2& h, LuaFunction listener) {
  if (!listener) throw std::invalid_argument("RegisterDisconnect: a listener function is required");
  const int id = h.RegisterDisconnect(MainThreadCall(listener, "a disconnect listener"));
  if (LuaNetScriptHooks* hooks = LuaHooksOf(h)) hooks->disconnectListeners.emplace_back(std::move(listener), id);
  return id;
}

void UnRegisterDisconnectById(NetHandler2& h, int id) {
  h.UnRegisterDisconnect(id);
  if (LuaNetScriptHooks* hooks = LuaHooksOf(h))
    std::erase_if(hooks->disconnectListeners, [id](const auto& e) { return e.second == id; });
}

void UnRegisterDisconnectByFunction(NetHandler2& h, LuaFunction listener) {
  LuaNetScriptHooks* hooks = LuaHooksOf(h);
  if (!listener || hooks == nullptr) return;
  std::erase_if(hooks->disconnectListeners, [&](const auto& e) {
    if (!(e.first == listener)) return false;
    h.UnRegisterDisconnect(e.second);
    return true;
  });
}

// RegisterProc(id, fn): fn(sessionId, protocolId, payload) gets that number's messages instead of
// "ProtoHandle".
void RegisterProc(NetHandler2& h, uint32_t protocolId, LuaFunction handler) {
  if (!handler) throw std::invalid_argument("RegisterProc: a handler function is required");
  h.RegisterProc(protocolId, [f = std::move(handler), owner = std::this_thread::get_id()](const Protocol& p) {
    if (!MayRun(owner, f.onOwnerThread(), "a RegisterProc handler")) return;
    const std::string_view payload(reinterpret_cast<const char*>(p.protoData.data()), p.protoData.size());
    f.call<void>(p.sessionId, p.protocolId, payload);
  });
}

// UnRegisterProc(id [, fn]): the number's entry goes, whatever function is passed.
void UnRegisterProc(NetHandler2& h, uint32_t protocolId, LuaValue /*handler*/) { h.UnRegisterProc(protocolId); }

}  // namespace

std::shared_ptr<NetScriptHooks> MakeNetScriptHooks(LuaState& state) {
  return std::make_shared<LuaNetScriptHooks>(state);
}

void RegisterNetBindings(LuaState& s) {
  if (!s.registerOnce("net")) return;
  engine::lua::registerEngineBindings(s);
  RegisterBaseBindings(s);  // NetHandler2 derives from HalvornObject
  using engine::lua::defaults;

  s.beginClass<NetHandler2, HalvornObject>("NetHandler2")
      .staticFunction<&NewHandler>("New")
      .property<&NetHandler2::HandlerName, &NetHandler2::SetHandlerName>("HandlerName")
      .property<&NetHandler2::MsgEnum, &SetMsgEnum>("MsgEnum")
      .property<&NetHandler2::Netstate, &NetHandler2::SetNetstate>("Netstate")
      .readonly<&NetHandler2::LastError>("LastError")
      .method<&NetHandler2::Start>("Start")
      .method<&Connect>("Connect")
      .method<&NetHandler2::Update>("Update")
      .method<&NetHandler2::QueueSend>("QueueSend")
      .method<&NetHandler2::QueueSendWithSession>("QueueSendWithSession")
      .method<&Send>("Send", defaults(uint32_t{0}))
      .method<&NetHandler2::ReConnect>("ReConnect")
      .method<&NetHandler2::Reset>("Reset")
      .method<&NetHandler2::Disconnect>("Disconnect")
      .method<&NetHandler2::SocketShutdown>("SocketShutdown")
      .method<&NetHandler2::OnDestroy>("OnDestroy")
      .method<&RegisterDisconnect>("RegisterDisconnect")
      .method<&UnRegisterDisconnectById, &UnRegisterDisconnectByFunction>("UnRegisterDisconnect")
      .method<&RegisterProc>("RegisterProc")
      .method<&UnRegisterProc>("UnRegisterProc")
      .method<&NetHandler2::OnConnect>("OnConnect")
      .method<&NetHandler2::OnDisconnect>("OnDisconnect")
      .method<&OnRecv>("OnRecv")
      .method<&NetHandler2::OnError>("OnError", defaults(std::string()))
      .method<&NetHandler2::OnClose>("OnClose")
      .endClass();

  s.beginEnum<NetState2>("NetHandler2.NetState2")
      .value("Connected", NetState2::Connected)
      .value("Connecting", NetState2::Connecting)
      .value("ReConnecting", NetState2::ReConnecting)
      .value("Disconnected", NetState2::Disconnected)
      .endEnum();

  s.beginEnum<NetworkErrorCode2>("NetworkErrorCode2")
      .value("None", NetworkErrorCode2::None)
      .value("ReceiveException", NetworkErrorCode2::ReceiveException)
      .value("ServerException", NetworkErrorCode2::ServerException)
      .value("ConnectException", NetworkErrorCode2::ConnectException)
      .value("ParseDataException", NetworkErrorCode2::ParseDataException)
      .value("RecvBufferOverflowException", NetworkErrorCode2::RecvBufferOverflowException)
      .value("NotValidDataException", NetworkErrorCode2::NotValidDataException)
      .value("SendDataException", NetworkErrorCode2::SendDataException)
      .endEnum();
}

}  // namespace halvorn
