// The session handler as a Lua script drives it: NetHandler2 made and stepped from Lua against
// the loopback game server, with the script class's functions found through
// DLuaUtil.GetMetatableLua and the "ddd" globals set by the host.
#include <gtest/gtest.h>

#include <thread>

#include "engine/lua/LuaState.h"
#include "gameserver/GameServer.h"
#include "net/NetBindings.h"
#include "net_test_support.h"
#include "support/LoopbackGameServer.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using engine::lua::LuaError;
using engine::lua::LuaFunction;
using engine::lua::LuaState;
using engine::lua::LuaValue;
using gameserver::GameServer;
using nettest::LogCapture;

// Drives NetHandler2 through its Lua binding, mostly over a real loopback connection to the game
// server. A message queued from Lua comes back as an echo and reaches the script only when Frame()
// calls h:Update(), so a test has to keep stepping to see anything arrive. The script class
// appends its calls to the Lua table `events`, and the C++ side then judges them by evaluating Lua
// expressions against that table. SetUp stores the main thread's id here, so that a callback can
// record which thread it ran on. Other tests skip the socket, or use a handler made in C++, to
// reach cases the echo cannot show.
std::thread::id g_mainThread;
// Bound into Lua as onMainThread() and evaluated inside the script callback itself. The answer has
// to be recorded there: asked later from the test body it would be true whatever thread the
// callback had run on.
bool OnMainThread() { return std::this_thread::get_id() == g_mainThread; }

// The game's script class for handlers: every call is recorded in `events` with all of its
// arguments (events[i].n is their count), and with the "ddd" globals for ProtoHandle.
constexpr const char* kScriptClass = R"lua(
events = {}
local function record(...) events[#events + 1] = { n = select('#', ...), ... } end
function count(kind)
  local n = 0
  for _, e in ipairs(events) do if e[1] == kind then n = n + 1 end end
  return n
end
function last(kind)
  for i = #events, 1, -1 do if events[i][1] == kind then return events[i] end end
end
function indexOf(kind)
  for i, e in ipairs(events) do if e[1] == kind then return i end end
end
DLuaUtil = { GetMetatableLua = function(obj) return getmetatable(obj) end }
function NetHandler2:ProtoHandle(sessionId, protocolId, payload)
  record("proto", self, sessionId, protocolId, payload, ddd1, ddd2, ddd3, onMainThread())
end
function NetHandler2:SendProtoResultHandle(sessionId, protocolId, ok)
  record("result", self, sessionId, protocolId, ok, onMainThread())
end
function NetHandler2:ErrorHandle(...) record("error", self, onMainThread(), ...) end
function NetHandler2:DisconnectHandle() record("disconnect", self, onMainThread()) end
function Frame() h:Update() end
)lua";

// Each test gets its own server and Lua state. The script's current handler is the Lua global `h`,
// which Frame() steps and Connected() replaces, so a test that needs an earlier handler has to
// keep it under another name.
class NetBindingsTest : public testsupport::LoopbackGameServerTest {
 protected:
  // The order matters: the server must be up before its port becomes the global PORT, and
  // kScriptClass adds functions to the NetHandler2 table, which exists only after
  // RegisterNetBindings.
  void SetUp() override {
    g_mainThread = std::this_thread::get_id();
    LoopbackGameServerTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the set-up would go on with a server that did not start.
    if (HasFatalFailure()) return;
    RegisterNetBindings(state);
    engine::lua::function<&OnMainThread>(state.L(), "onMainThread");
    state.setGlobal("PORT", static_cast<int>(server.Port()));
    Run(kScriptClass);
  }

  // Runs Lua text; a script error fails the test with its message and traceback.
  std::vector<LuaValue> Run(const std::string& code) {
    // A script error becomes a non-fatal failure and an empty result, so the test body carries on.
    // Within StepUntil a broken expression therefore counts as false and adds one failure per
    // round until the timeout, rather than stopping at once.
    try {
      return state.doString(code, "test");
    } catch (const LuaError& e) {
      ADD_FAILURE() << e.fullText() << "\nin:\n" << code;
      return {};
    }
  }
  // The text is put behind "return ", so it must be an expression and not a statement. Only the
  // first value counts, and no value at all is false.
  bool True(const std::string& expression) {
    auto r = Run("return " + expression);
    return !r.empty() && r[0].truthy();
  }

  // Calls the script's Frame() (as the per-frame looper would) until `condition` holds.
  bool StepUntil(const std::string& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      Run("Frame()");
      // The condition is tested after a frame and before the deadline, so even a timeout of zero
      // gives one frame and one test. A condition that comes true in the last frame still passes.
      if (True(condition)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  // Steps for a fixed time whatever happens. Tests use it after StepUntil to give an unwanted
  // second report time to show up; a check for "exactly one" made straight after the first report
  // would miss it.
  void StepFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      Run("Frame()");
      std::this_thread::sleep_for(2ms);
    }
  }

  // A handler made by the script and connected to the server.
  ::testing::AssertionResult Connected(const std::string& name = "game") {
    // `connected` has three states: nil while the connect is pending, then true or false from the
    // callback. It is reset here because a test may connect more than once in the same Lua state.
    // The name is pasted between single quotes, so it must not contain one.
    Run("h = NetHandler2.New('" + name +
        "') connected = nil "
        "h:Connect('127.0.0.1', PORT, function(ok) connected = ok; events[#events + 1] = {'connect', ok, "
        "onMainThread()} end)");
    if (!StepUntil("connected ~= nil")) return ::testing::AssertionFailure() << "no connect report";
    if (!True("connected")) return ::testing::AssertionFailure() << "connect failed";
    // The client's TCP connect can complete before the server has accepted the connection. Without
    // this wait a following CloseConnections() could find nothing to close, and the test would
    // wait for a disconnect that never comes.
    if (!server.WaitActive(1, 5s)) return ::testing::AssertionFailure() << "server saw no connection";
    return ::testing::AssertionSuccess();
  }

  // Declared before `state` and so destroyed after it: anything logged while the Lua state and its
  // handlers are torn down still finds the capture alive.
  LogCapture log;
  LuaState state;
};

TEST_F(NetBindingsTest, EchoReachesProtoHandleWithGlobalsAndResultThenDisconnect) {
  Run("h = NetHandler2.New('game')");
  EXPECT_TRUE(True("h.HandlerName == 'game'"));
  // A handler that has never connected already reads Connected, because that is the enum's zero
  // value. The same check after Connected() therefore proves little alone; the callback's result
  // and the server's count are what show a live connection.
  EXPECT_TRUE(True("h.Netstate == NetHandler2.NetState2.Connected"));
  ASSERT_TRUE(Connected());
  EXPECT_TRUE(True("h.Netstate == NetHandler2.NetState2.Connected"));
  EXPECT_TRUE(True("events[1][1] == 'connect' and events[1][3] == true"));

  // A payload with a zero byte and a byte above 127 travels as it is, both ways.
  Run("payload = 'a\\0b\\255c' sid = h:QueueSend(7, payload)"
      " listened = 0 listenerId = h:RegisterDisconnect(function() listened = listened + 1; "
      "events[#events + 1] = {'listener', onMainThread()} end)");
  ASSERT_TRUE(StepUntil("count('proto') >= 1 and count('result') >= 1"));
  EXPECT_TRUE(True("sid >= 1"));
  EXPECT_TRUE(True("count('proto') == 1 and count('result') == 1"));
  // The counts follow from record(): kind, handler, three arguments, three globals and the thread
  // flag make 9 for "proto"; kind, handler, three arguments and the flag make 6 for "result". The
  // globals are read inside ProtoHandle, so they must have been set before the call.
  Run(R"lua(
    local e = last('proto')
    assert(e.n == 9, 'ProtoHandle gets (handler, sessionId, protocolId, payload): ' .. e.n)
    assert(e[2] == h, 'handler')
    assert(e[3] == sid, 'session id ' .. tostring(e[3]) .. ' ~= ' .. sid)
    assert(e[4] == 7, 'protocol id')
    assert(e[5] == payload, 'payload bytes')
    assert(e[6] == h, 'ddd1 is the handler')
    assert(e[7] == 7, 'ddd2 is the message number')
    assert(e[8] == payload, 'ddd3 is the payload')
    assert(e[9] == true, 'ProtoHandle on the main thread')
    local r = last('result')
    assert(r.n == 6 and r[2] == h and r[3] == sid and r[4] == 7 and r[5] == true and r[6] == true,
           'SendProtoResultHandle(handler, sessionId, protocolId, true) on the main thread')
  )lua");
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].action, 7u);
  // The length 5 is needed because the zero byte would otherwise end the string after "a". The
  // literal is split before "c" because c is a hex digit and would be read as part of the \xff
  // escape.
  EXPECT_EQ(std::string(received[0].payload.begin(), received[0].payload.end()), std::string("a\0b\xff"
                                                                                             "c",
                                                                                             5));

  server.CloseConnections();
  ASSERT_TRUE(StepUntil("count('disconnect') >= 1"));
  StepFor(50ms);
  EXPECT_TRUE(True("count('disconnect') == 1 and last('disconnect')[2] == h and last('disconnect')[3] == true"));
  // indexOf gives the first event of a kind, so this checks that the registered listener ran
  // before the script's DisconnectHandle.
  EXPECT_TRUE(True("listened == 1 and indexOf('listener') < indexOf('disconnect')"));
  EXPECT_TRUE(True("h.Netstate == NetHandler2.NetState2.Disconnected"));
}

TEST_F(NetBindingsTest, ErrorsReachErrorHandleWithOrWithoutASession) {
  // A server error frame names its session: three arguments.
  ASSERT_TRUE(Connected());
  Run("sid = h:QueueSend(0x7FFF0001, '\\5' .. 'no')");
  ASSERT_TRUE(StepUntil("count('error') >= 1"));
  // ErrorHandle records the thread flag before its variable arguments, so the code is e[4] and the
  // session e[5]. The count of 5 is kind, handler, flag, code and session.
  Run(R"lua(
    local e = last('error')
    assert(e.n == 5, 'ErrorHandle(handler, code, sessionId): ' .. e.n)
    assert(e[2] == h and e[3] == true)
    assert(e[4] == NetworkErrorCode2.ServerException and e[4] == 2, 'code ' .. tostring(e[4]))
    assert(e[5] == sid, 'session of the error frame')
    assert(h.Netstate == NetHandler2.NetState2.Connected, 'a server error keeps the connection')
    assert(h.LastError == -1)
    assert(count('proto') == 0, 'the error frame is not delivered')
  )lua");

  // A failed connect names none: two arguments, then the disconnect.
  Run("h:OnDestroy() events = {} failed = nil h = NetHandler2.New('other') h:Connect('127.0.0.1', " +
      std::to_string(nettest::unusedPort()) + ", function(ok) failed = not ok end)");
  ASSERT_TRUE(StepUntil("failed ~= nil and count('error') >= 1 and count('disconnect') >= 1"));
  // The count comes from select('#', ...), which also counts a trailing nil. So 4 shows that the
  // session argument was left out altogether; passing nil for it would have given 5.
  Run(R"lua(
    assert(failed == true)
    local e = last('error')
    assert(e.n == 4, 'ErrorHandle(handler, code): ' .. e.n)
    assert(e[4] == NetworkErrorCode2.ConnectException)
    assert(indexOf('error') < indexOf('disconnect'))
    assert(h.Netstate == NetHandler2.NetState2.Disconnected)
  )lua");
}

TEST_F(NetBindingsTest, MissingScriptFunctionsAreLoggedAndSkipped) {
  struct Case {
    const char* name;
    const char* script;       // changes the script class before connecting
    bool indexErrors;         // the state's index errors (the host turns them off once started)
    bool delivered;           // the echo reaches a ProtoHandle
    bool disconnectReported;  // DisconnectHandle is called
    std::vector<std::string> logged;
  };
  // The cases separate two kinds of loss. Without a class table no function is found, so the echo
  // is dropped and the disconnect goes unreported. With a table each function is looked up
  // separately: a class lacking ErrorHandle and DisconnectHandle still gets its ProtoHandle call,
  // and each missing name is logged. The last case shows that the lookup follows an __index table
  // as well.
  const Case cases[] = {
      {"no DLuaUtil", "DLuaUtil = nil", true, false, false, {"Lua function DLuaUtil.GetMetatableLua not exists"}},
      {"no metatable",
       "DLuaUtil.GetMetatableLua = function() return nil end",
       true,
       false,
       false,
       {"DLuaUtil.GetMetatableLua gave no table"}},
      {"class without ErrorHandle and DisconnectHandle",
       "NetHandler2.ErrorHandle = nil NetHandler2.DisconnectHandle = nil",
       true,
       true,
       false,
       {"Lua function ErrorHandle not exists", "Lua function DisconnectHandle not exists"}},
      {"the same with index errors off",
       "NetHandler2.ErrorHandle = nil NetHandler2.DisconnectHandle = nil",
       false,
       true,
       false,
       {"Lua function ErrorHandle not exists", "Lua function DisconnectHandle not exists"}},
      {"a script class whose __index is a table",
       "DLuaUtil.GetMetatableLua = function() return { __index = { ProtoHandle = NetHandler2.ProtoHandle,"
       " DisconnectHandle = NetHandler2.DisconnectHandle } } end",
       true,
       true,
       true,
       {"Lua function SendProtoResultHandle not exists", "Lua function ErrorHandle not exists"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture caseLog;
    state.setIndexErrors(c.indexErrors);
    Run("events = {}");
    Run(c.script);
    // The script class is looked up when a connect is reported, so the case's change has to be in
    // place before this call; made later, it would not affect this connection.
    ASSERT_TRUE(Connected());
    Run("h:QueueSend(9, 'x')");
    if (c.delivered) {
      ASSERT_TRUE(StepUntil("count('proto') >= 1"));
      EXPECT_TRUE(True("last('proto')[5] == 'x' and last('proto')[6] == h"));
    } else {
      // The message still goes out and is echoed; only the delivery to the script is missing. The
      // drop is logged while the handler is being stepped, so the loop below keeps calling Frame()
      // until the line appears.
      ASSERT_TRUE(server.WaitReceived(1, 5s));
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (!caseLog.contains("message 9 dropped") && std::chrono::steady_clock::now() < end) StepFor(5ms);
      EXPECT_TRUE(caseLog.contains("message 9 dropped"));
      EXPECT_TRUE(True("count('proto') == 0"));
    }
    for (const std::string& line : c.logged) EXPECT_TRUE(caseLog.contains(line)) << line;

    server.CloseConnections();
    ASSERT_TRUE(StepUntil("h.Netstate == NetHandler2.NetState2.Disconnected"));
    StepFor(30ms);
    EXPECT_EQ(True("count('disconnect') == 1"), c.disconnectReported);
    // Clearing the global and collecting lets the handler go before the next case connects, so
    // that the server's count of active connections starts from none.
    Run("h:OnDestroy() h = nil collectgarbage()");
    // Running the script class again restores DLuaUtil and the functions this case removed. The
    // server's received list is cleared below for a similar reason: WaitReceived(1) in the next
    // case would be met at once by this case's message.
    Run(kScriptClass);
    server.Reap();
    server.ClearReceived();
  }
}

TEST_F(NetBindingsTest, HostSideHandlersAndListenersFromLua) {
  ASSERT_TRUE(Connected());
  // The listeners add 1, 10 and 100, so the total tells which of them ran: 111 if neither removal
  // worked, 100 if both did. One is removed by the function itself, the other by the id that
  // RegisterDisconnect returned.
  Run(R"lua(
    procs = {}
    h:RegisterProc(11, function(sessionId, protocolId, payload) procs[#procs + 1] = {sessionId, protocolId, payload} end)
    first = h:QueueSend(11, 'to the proc')
    listened = 0
    local function listener() listened = listened + 1 end
    h:RegisterDisconnect(listener)
    h:UnRegisterDisconnect(listener)
    local id = h:RegisterDisconnect(function() listened = listened + 10 end)
    h:UnRegisterDisconnect(id)
    kept = h:RegisterDisconnect(function() listened = listened + 100 end)
  )lua");
  ASSERT_TRUE(StepUntil("#procs >= 1"));
  EXPECT_TRUE(True("procs[1][1] == first and procs[1][2] == 11 and procs[1][3] == 'to the proc'"));
  EXPECT_TRUE(True("count('proto') == 0"));

  // With its host-side function gone, number 11 falls back to ProtoHandle. The session ids keep
  // the two messages apart, and #procs staying at 1 shows that the removed function was not called
  // again.
  Run("h:UnRegisterProc(11) second = h:QueueSend(11, 'to the script')");
  ASSERT_TRUE(StepUntil("count('proto') >= 1"));
  EXPECT_TRUE(True("#procs == 1 and last('proto')[3] == second and last('proto')[5] == 'to the script'"));

  // Only the listener that was not removed runs.
  server.CloseConnections();
  ASSERT_TRUE(StepUntil("count('disconnect') >= 1"));
  EXPECT_TRUE(True("listened == 100"));

  // A handler is required where the host keeps one.
  EXPECT_TRUE(True("not pcall(h.RegisterProc, h, 12, nil) and not pcall(h.RegisterDisconnect, h, nil)"));
}

TEST_F(NetBindingsTest, ScriptErrorLeavesUpdateAndTheRestComesNextFrame) {
  // ProtoHandle is replaced before connecting because the connect report looks it up. It records
  // the payload before it raises the error, so the failing message is counted too. Frame() wraps
  // Update in pcall to show that the error leaves Update and can be caught by the caller.
  Run(R"lua(
    function NetHandler2:ProtoHandle(sessionId, protocolId, payload)
      events[#events + 1] = {'proto', payload}
      if payload == 'bad' then error('script failed on ' .. payload) end
    end
    failures = {}
    function Frame()
      local ok, err = pcall(h.Update, h)
      if not ok then failures[#failures + 1] = err end
    end
  )lua");
  ASSERT_TRUE(Connected());
  Run("h:QueueSend(3, 'bad') h:QueueSend(3, 'good')");
  ASSERT_TRUE(StepUntil("#failures >= 1 and count('result') >= 2 and count('proto') >= 2"));
  // A failing message that was delivered again would show up in these extra frames as a third
  // "proto" event and a second failure.
  StepFor(50ms);
  EXPECT_TRUE(True("failures[1]:find('script failed on bad', 1, true) ~= nil"));
  // Each message reached the script once, the failing one included; results still came.
  EXPECT_TRUE(True("count('proto') == 2 and #failures == 1"));
}

TEST_F(NetBindingsTest, FieldsEnumsAndConnectionCallbacksWithoutASocket) {
  // With no socket, the script plays the connection's part by calling OnClose and OnConnect
  // itself. MsgEnum reads as a list: nil empties it, and Start() logs a name it cannot find
  // instead of failing.
  Run(R"lua(
    h = NetHandler2.New('offline')
    h.HandlerName = 'renamed'
    assert(h.HandlerName == 'renamed')
    assert(type(h.MsgEnum) == 'table' and #h.MsgEnum == 0)
    h.MsgEnum = { 'game.MsgA', 'game.MsgB' }
    assert(h.MsgEnum[1] == 'game.MsgA' and h.MsgEnum[2] == 'game.MsgB')
    h:Start()
    h.MsgEnum = nil
    assert(#h.MsgEnum == 0)
    h.Netstate = NetHandler2.NetState2.ReConnecting
    assert(h.Netstate == 2)
    assert(NetHandler2.NetState2.IntToEnum(3) == NetHandler2.NetState2.Disconnected)
    assert(NetworkErrorCode2.SendDataException == 7 and NetworkErrorCode2.None == 0)
    assert(h.LastError == 0)
    local ok, err = pcall(function() h.LastError = 1 end)
    assert(not ok and err:find('read-only', 1, true), tostring(err))
    assert(h:Send(1, 'x') == false, 'no connection: nothing sent')
    h:OnClose()
    h:OnConnect(true)   -- as the connection would report it: the next Update resolves the class
  )lua");
  EXPECT_TRUE(log.contains("Enum game.MsgA not exist."));
  EXPECT_TRUE(log.contains("OnClose"));

  // The four values are message number, payload, result byte and session id. The first frame has
  // result 0 and is delivered as message 5 of session 42; the second has result 3 and becomes an
  // error that names session 43.
  const auto frame = gameserver::EncodeServerFrame({5, {'h', 'i'}, 0, 42});
  const auto failed = gameserver::EncodeServerFrame({6, {'n', 'o'}, 3, 43});
  state.setGlobal("frame", std::string(frame.begin(), frame.end()));
  state.setGlobal("failed", std::string(failed.begin(), failed.end()));
  // OnRecv returns how many bytes it consumed, so with 'xy' appended it returns #frame and the two
  // extra bytes stay with the caller. An error frame is consumed whole as well and only sets
  // LastError to -1. OnRecv, OnError and OnDisconnect just note what happened; the script
  // functions run in the next Update.
  Run(R"lua(
    assert(h:OnRecv(frame .. 'xy') == #frame, 'a whole frame is consumed, a partial one left')
    assert(h.LastError == 0)
    h:Update()
    local e = last('proto')
    assert(e and e[3] == 42 and e[4] == 5 and e[5] == 'hi' and e[8] == 'hi')
    assert(h:OnRecv(failed) == #failed and h.LastError == -1)
    h:Update()
    e = last('error')
    assert(e.n == 5 and e[4] == NetworkErrorCode2.ServerException and e[5] == 43)
    h:OnError(NetworkErrorCode2.ParseDataException, 'claimed too much')
    h:Update()
    e = last('error')
    assert(e.n == 4 and e[4] == NetworkErrorCode2.ParseDataException)
    h:OnDisconnect()
    h:Update()
    assert(count('disconnect') == 1 and h.Netstate == NetHandler2.NetState2.Disconnected)
    h:Reset()
    h:OnDestroy()
  )lua");
  EXPECT_TRUE(log.contains("claimed too much"));
}

TEST_F(NetBindingsTest, ScriptFunctionsRunOnlyOnTheStateThread) {
  NetHandler2 handler("host");
  std::shared_ptr<NetScriptHooks> hooks = MakeNetScriptHooks(state);
  NetScriptFunctions functions = hooks->Resolve(handler);
  ASSERT_TRUE(functions.ProtoHandle && functions.SendProtoResultHandle && functions.ErrorHandle &&
              functions.DisconnectHandle);

  // The hooks are called directly, without a connection, because Update would run them on the
  // caller's thread. From here each call has to return without touching Lua, since a Lua state
  // must not be used by two threads at once.
  std::thread other([&] {
    hooks->SetProtoGlobals(handler, 2, "p");
    functions.ProtoHandle(handler, 1, 2, "p");
    functions.SendProtoResultHandle(handler, 1, 2, true);
    functions.ErrorHandle(handler, NetworkErrorCode2::SendDataException, std::nullopt);
    functions.DisconnectHandle(handler);
  });
  // Joined before any Lua runs on this thread, so the checks cannot overlap with a call still in
  // progress.
  other.join();
  EXPECT_TRUE(True("#events == 0 and ddd1 == nil"));
  EXPECT_TRUE(log.contains("called off the main thread"));

  // The same hooks and functions now work on the state's own thread, which shows that the thread
  // was the reason they did nothing before.
  hooks->SetProtoGlobals(handler, 2, "p");
  functions.ProtoHandle(handler, 1, 2, "p");
  EXPECT_TRUE(
      True("#events == 1 and last('proto')[3] == 1 and ddd2 == 2 and ddd3 == 'p' and ddd1 == last('proto')[2]"));
}

TEST_F(NetBindingsTest, DisposedStateLeavesHandlersInert) {
  // A script-made handler, connected, dies with the state (its threads joined on collection).
  ASSERT_TRUE(Connected("scripted"));
  // A host-made handler with the state as its script side outlives the state.
  NetHandler2 handler("host");
  handler.SetScriptHooks(MakeNetScriptHooks(state));
  bool connected = false;
  handler.Connect("127.0.0.1", server.Port(), [&](bool ok) { connected = ok; });
  ASSERT_TRUE(server.WaitActive(2, 5s));

  // The host-made handler has not been updated yet, so its connect report is still waiting. The
  // state is gone by the time PumpUntil delivers it, and the script lookup then runs against a
  // disposed state. The host's own callback must still be called.
  state.dispose();
  EXPECT_TRUE(server.WaitActive(1, 5s)) << "the script-made handler's connection was closed";

  ASSERT_TRUE(nettest::PumpUntil(handler, [&] { return connected; }));
  // The echo comes back to a handler that has no script function left to call, so it must be
  // logged as dropped and not reach the disposed state.
  handler.QueueSend(4, nettest::Bytes("after"));
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!log.contains("message 4 dropped") && std::chrono::steady_clock::now() < end) {
    handler.Update();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(log.contains("message 4 dropped"));
  handler.OnDestroy();
}

TEST(NetBindingsRegistration, RegistersWhatItBuildsOnAndOnlyOnce) {
  LuaState fresh;
  RegisterNetBindings(fresh);  // nothing registered before it
  // The marker lives in the class table itself. If the second registration built a new table, the
  // marker would be gone and r[1] below would not be 1.
  fresh.doString("NetHandler2.Marker = 1", "mark");
  RegisterNetBindings(fresh);  // a second call leaves the first registration alone
  const auto r = fresh.doString(
      "local h = NetHandler2.New('reg') "
      "return HalvornObject ~= nil, NetHandler2.Marker, h.HandlerName, NetHandler2.NetState2.Disconnected",
      "check");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(r[0].truthy()) << "the base classes were not registered";
  EXPECT_EQ(r[1].toNumber(), 1);
  EXPECT_EQ(r[2].toString(), "reg");
  EXPECT_EQ(r[3].toNumber(), 3);
}

}  // namespace
}  // namespace halvorn
