// The session handler end to end: a real connection to the loopback game server, the send thread,
// and every report made to the (recorded) script side.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "gameserver/GameServer.h"
#include "net/NetHandler2.h"
#include "net/ProtoUtil.h"
#include "net_test_support.h"
#include "support/LoopbackGameServer.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using gameserver::GameServer;
using gameserver::ServerFrame;
using nettest::Bytes;
using nettest::HookEvent;
using nettest::LogCapture;
using nettest::PumpFor;
using nettest::PumpUntil;
using nettest::TestHooks;
using Kind = HookEvent::Kind;

// Runs NetHandler2 against a real server on loopback and records what it reports. Requests go
// through QueueSend to a send thread, and replies, send results, errors and disconnects wait in
// the handler until the test thread calls Update, which hands them to the recorded hooks.
// PumpUntil and PumpFor repeat Update; a test that sleeps first and updates once does so to see
// what a single Update delivers. Several tests write Connecting to hold the send thread back, then
// Connected to release it. The small helpers join raw frames, build the server's push command and
// read the clock.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The payload of the server's push command: how many frames to send, the message number they
// carry, then their data. PushCommand(20, 14, "pushed") makes the server send 20 messages of
// number 14, which is what the CMD_PUSH case expects.
std::vector<uint8_t> PushCommand(uint32_t count, uint32_t action, std::string_view data) {
  std::vector<uint8_t> p = ProtoUtil::GetBytes(count);
  const auto a = ProtoUtil::GetBytes(action);
  p.insert(p.end(), a.begin(), a.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Milliseconds of the steady clock cut to 32 bits, to compare with Protocol::incomingTime. The
// value wraps after about 49.7 days and is negative for half of that time, so only the difference
// of two readings means anything.
int32_t NowTick() {
  return static_cast<int32_t>(static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count()));
}

// The test thread plays the main thread: it makes the handlers, calls Update and reads the
// recorded events. A test that needs a second handler gets it from MakeHandler, and its events
// then land in the same list.
class SessionTest : public testsupport::LoopbackGameServerTest {
 protected:
  void SetUp() override {
    LoopbackGameServerTest::SetUp();
    if (HasFatalFailure()) return;
    handler = MakeHandler("game");
  }

  std::unique_ptr<NetHandler2> MakeHandler(const std::string& name) {
    auto h = std::make_unique<NetHandler2>(name);
    h->SetScriptHooks(hooks);
    return h;
  }

  // Starts a connect and returns at once; the outcome is added to `connects` by a later Update.
  // The number of script events so far is stored with it, so a test can tell whether the callback
  // ran before or after the error and the disconnect. A negative port means the server's own.
  void Connect(const std::string& host = "127.0.0.1", int port = -1) {
    handler->Connect(host, port < 0 ? server.Port() : port, [this](bool ok) {
      connects.push_back(ok);
      eventsAtConnect.push_back(hooks->events.size());
    });
  }

  ::testing::AssertionResult ConnectOk() {
    // Compares with the earlier count instead of testing for an empty list, so it also works for a
    // second connect in the same test. With one outcome already stored it waits for the second.
    const size_t before = connects.size();
    Connect();
    if (!PumpUntil(*handler, [&] { return connects.size() > before; }))
      return ::testing::AssertionFailure() << "no connect report";
    if (!connects.back()) return ::testing::AssertionFailure() << "connect failed";
    if (!server.WaitActive(1, 5s)) return ::testing::AssertionFailure() << "server saw no connection";
    return ::testing::AssertionSuccess();
  }

  std::vector<uint32_t> ProtoIds() const {
    std::vector<uint32_t> out;
    for (const auto& e : hooks->Of(Kind::Proto)) out.push_back(e.protocolId);
    return out;
  }

  // The hooks store the id of the thread they ran on, so this shows that no report came from the
  // send or the connection thread.
  void ExpectAllOnThisThread() const {
    for (const auto& e : hooks->events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  }

  std::shared_ptr<TestHooks> hooks = std::make_shared<TestHooks>();
  std::unique_ptr<NetHandler2> handler;
  std::vector<bool> connects;
  std::vector<size_t> eventsAtConnect;
};

TEST_F(SessionTest, EchoRoundTripReportsEachStepOnce) {
  LogCapture log;
  ASSERT_TRUE(ConnectOk());
  EXPECT_EQ(handler->Netstate(), NetState2::Connected);
  // The script functions are looked up once per connect report, not once per message.
  EXPECT_EQ(hooks->resolveCount, 1);
  const uint32_t s = handler->QueueSend(7, Bytes("hello"));
  ASSERT_TRUE(
      PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Proto) == 1 && hooks->CountOf(Kind::Result) == 1; }));
  // Keeps updating after the first reports so that a duplicate would be counted below.
  PumpFor(*handler, 50ms);
  ASSERT_EQ(hooks->CountOf(Kind::Proto), 1u);
  ASSERT_EQ(hooks->CountOf(Kind::Result), 1u);
  const auto proto = hooks->Of(Kind::Proto)[0];
  EXPECT_EQ(proto.sessionId, s);
  EXPECT_EQ(proto.protocolId, 7u);
  EXPECT_EQ(proto.payload, "hello");
  const auto result = hooks->Of(Kind::Result)[0];
  EXPECT_EQ(result.sessionId, s);
  EXPECT_EQ(result.protocolId, 7u);
  EXPECT_TRUE(result.success);
  // "ddd1".."ddd3" are set right before each ProtoHandle.
  for (size_t i = 0; i < hooks->events.size(); ++i) {
    if (hooks->events[i].kind != Kind::Proto) continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(hooks->events[i - 1].kind, Kind::Globals);
    EXPECT_EQ(hooks->events[i - 1].protocolId, 7u);
    EXPECT_EQ(hooks->events[i - 1].payload, "hello");
  }
  ExpectAllOnThisThread();
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].sessionId, s);
  EXPECT_EQ(received[0].payload, Bytes("hello"));
  EXPECT_EQ(log.count("game OnConnect True"), 1u);
  EXPECT_EQ(log.count("ip 127.0.0.1"), 1u);
  EXPECT_EQ(log.count("Base Net Handler game"), 0u);  // logged before the capture began

  handler->Disconnect();
  // Disconnect does not call the script itself; the report comes through a later Update.
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Disconnect) == 1; }));
  EXPECT_EQ(handler->Netstate(), NetState2::Disconnected);
  EXPECT_EQ(log.count("OnDisconnect game False"), 1u);
}

TEST_F(SessionTest, HostSideHandlersTakeTheirNumbers) {
  ASSERT_TRUE(ConnectOk());
  std::vector<Protocol> first, second;
  handler->RegisterProc(42, [&](const Protocol& p) { first.push_back(p); });
  handler->RegisterProc(42, [&](const Protocol& p) { second.push_back(p); });  // replaces
  ASSERT_TRUE(server.Push({42, Bytes("host"), 0, 0}));
  ASSERT_TRUE(PumpUntil(*handler, [&] { return !second.empty(); }));
  PumpFor(*handler, 30ms);
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].Bytes(), Bytes("host"));
  // Both readings come from the same clock, so a message that has just arrived differs by far less
  // than the 5 seconds allowed for a slow machine.
  EXPECT_LT(std::abs(second[0].incomingTime - NowTick()), 5000);
  // A number with a host-side function bypasses the script completely: neither ProtoHandle nor the
  // globals that go with it are touched.
  EXPECT_EQ(hooks->CountOf(Kind::Proto), 0u);
  EXPECT_EQ(hooks->CountOf(Kind::Globals), 0u);

  handler->UnRegisterProc(42, [](const Protocol&) {});  // whatever handler is passed
  ASSERT_TRUE(server.Push({42, Bytes("script"), 0, 0}));
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Proto) == 1; }));
  EXPECT_EQ(hooks->Of(Kind::Proto)[0].payload, "script");
  EXPECT_EQ(second.size(), 1u);
}

TEST_F(SessionTest, BurstIsDeliveredInArrivalOrderInOneUpdate) {
  ASSERT_TRUE(ConnectOk());
  std::vector<ServerFrame> frames;
  for (uint32_t i = 0; i < 50; ++i) frames.push_back({1000 + i, Bytes(std::to_string(i)), 0, 0});
  ASSERT_TRUE(server.PushFrames(frames));
  // All 50 frames gather while nothing updates the handler. One Update must then deliver them all;
  // pumping here would hide a handler that hands out only a few per call.
  std::this_thread::sleep_for(300ms);
  handler->Update();
  const auto ids = ProtoIds();
  ASSERT_EQ(ids.size(), 50u);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_EQ(ids[i], 1000 + i);
}

TEST_F(SessionTest, MessageQueuedBeforeTheConnectIsSentOnceConnected) {
  // The unconnected handler already reads Connected, so the state alone would let this message go
  // out with no socket. One successful result and no error show that it was kept until there was a
  // connection.
  const uint32_t early = handler->QueueSend(3, Bytes("early"));
  Connect();
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Result) == 1; }));
  PumpFor(*handler, 100ms);
  ASSERT_EQ(hooks->CountOf(Kind::Result), 1u);
  EXPECT_TRUE(hooks->Of(Kind::Result)[0].success);
  EXPECT_EQ(hooks->Of(Kind::Result)[0].sessionId, early);
  ASSERT_EQ(server.ReceivedCount(), 1u);
  EXPECT_EQ(server.Received()[0].sessionId, early);
  EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);
}

TEST_F(SessionTest, NothingIsSentWhileConnecting) {
  ASSERT_TRUE(ConnectOk());
  // Writing Connecting on a live connection holds the send thread without closing the socket.
  // Writing Connected further down has to wake it, otherwise the message would stay queued for
  // good.
  handler->SetNetstate(NetState2::Connecting);
  const uint32_t held = handler->QueueSend(4, Bytes("held"));
  PumpFor(*handler, 300ms);
  EXPECT_EQ(server.ReceivedCount(), 0u);
  EXPECT_EQ(hooks->CountOf(Kind::Result), 0u);
  handler->SetNetstate(NetState2::Connected);
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Result) == 1; }));
  EXPECT_TRUE(hooks->Of(Kind::Result)[0].success);
  ASSERT_TRUE(server.WaitReceived(1, 5s));
  EXPECT_EQ(server.Received()[0].sessionId, held);
}

TEST_F(SessionTest, AStateWrittenDuringAConnectNeitherSendsEarlyNorAbortsIt) {
  nettest::HeldResolver resolver("127.0.0.1");
  handler->SetResolver(resolver.Function());
  Connect("game.test");
  // Once the lookup has started and is held, the connect cannot get any further. The states
  // written below therefore arrive during the connect and not before or after it.
  ASSERT_TRUE(resolver.WaitStarted(1));
  const uint32_t held = handler->QueueSend(4, Bytes("held"));
  // What a script does while it waits for the connect; the socket is not even made yet.
  for (NetState2 written : {NetState2::ReConnecting, NetState2::Connected, NetState2::Disconnected}) {
    handler->SetNetstate(written);
    PumpFor(*handler, 100ms);
  }
  EXPECT_EQ(hooks->CountOf(Kind::Result), 0u);
  EXPECT_TRUE(connects.empty());
  resolver.Open();
  // Releasing the lookup must let the same connect finish as if no state had been written: one
  // true outcome, then the held message sent once.
  ASSERT_TRUE(PumpUntil(*handler, [&] { return !connects.empty() && hooks->CountOf(Kind::Result) == 1; }));
  PumpFor(*handler, 100ms);
  EXPECT_EQ(connects, std::vector<bool>{true});
  EXPECT_EQ(handler->Netstate(), NetState2::Connected);
  ASSERT_EQ(hooks->CountOf(Kind::Result), 1u);
  EXPECT_TRUE(hooks->Of(Kind::Result)[0].success);
  ASSERT_TRUE(server.WaitReceived(1, 5s));
  EXPECT_EQ(server.Received()[0].sessionId, held);
  EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);
  EXPECT_EQ(hooks->CountOf(Kind::Disconnect), 0u);
}

TEST_F(SessionTest, ADisconnectDuringAConnectEndsItInOneFailedReport) {
  nettest::HeldResolver resolver("127.0.0.1");
  handler->SetResolver(resolver.Function());
  Connect("game.test");
  ASSERT_TRUE(resolver.WaitStarted(1));
  handler->Disconnect();
  // The failed outcome has to arrive while the lookup is still held, so the report does not depend
  // on the name server ever answering.
  ASSERT_TRUE(PumpUntil(*handler, [&] { return !connects.empty(); }));
  PumpFor(*handler, 100ms);
  EXPECT_EQ(connects, std::vector<bool>{false});
  EXPECT_EQ(handler->Netstate(), NetState2::Disconnected);
  EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);  // asked for, so no error code
  // The answer now comes after the connect was given up. It must not open a connection or call the
  // callback a second time, hence the unchanged count and no accepted connection.
  resolver.Open();
  ASSERT_TRUE(resolver.WaitFinished(1));
  PumpFor(*handler, 100ms);
  EXPECT_EQ(connects.size(), 1u);
  EXPECT_EQ(server.Accepted(), 0u);
}

TEST_F(SessionTest, AReplacedConnectsOutcomeDoesNotReachTheNewCallback) {
  Connect("127.0.0.1", nettest::unusedPort());
  // Let the refused connect report its outcome to the handler, with no Update to deliver it.
  const auto end = std::chrono::steady_clock::now() + 5s;
  // Polls the state and does not call Update, because an Update would deliver the old outcome to
  // its own callback and leave nothing stale to test.
  while (handler->Netstate() != NetState2::Disconnected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  // The state may change a moment before the outcome is stored; the pause gives the old connect
  // time to finish reporting.
  std::this_thread::sleep_for(100ms);
  Connect();
  ASSERT_TRUE(PumpUntil(*handler, [&] { return !connects.empty(); }));
  PumpFor(*handler, 100ms);
  // A leftover outcome of the refused connect would put a false into this list.
  EXPECT_EQ(connects, std::vector<bool>{true});
  EXPECT_EQ(handler->Netstate(), NetState2::Connected);
}

TEST_F(SessionTest, NoMainThreadCallWaitsForANameLookup) {
  nettest::HeldResolver resolver("127.0.0.1");
  handler->SetResolver(resolver.Function());
  Connect("first.test");
  ASSERT_TRUE(resolver.WaitStarted(1));
  Connect("second.test");  // replaces the first lookup
  ASSERT_TRUE(resolver.WaitStarted(2));
  // Both lookups are still blocked, so the second Connect cannot have waited for the first. The
  // same check after OnDestroy and after the destructor covers the other calls that could stall
  // the main thread on a name lookup.
  EXPECT_EQ(resolver.Finished(), 0);
  handler->OnDestroy();
  EXPECT_EQ(resolver.Finished(), 0);

  auto other = MakeHandler("other");
  other->SetResolver(resolver.Function());
  other->Connect("third.test", server.Port(), {});
  ASSERT_TRUE(resolver.WaitStarted(3));
  other.reset();  // the destructor, as a garbage-collected script handler runs it
  EXPECT_EQ(resolver.Finished(), 0);

  resolver.Open();
  // The lookups outlive the calls that gave them up, and one of them even outlives its handler.
  // Waiting for all three makes sure that the late answers have really come in before the checks.
  ASSERT_TRUE(resolver.WaitFinished(3));
  PumpFor(*handler, 100ms);
  EXPECT_TRUE(connects.empty());  // stale answers are dropped
  EXPECT_EQ(server.Accepted(), 0u);
}

TEST_F(SessionTest, AMessageTooLargeToFrameFailsAloneAndIsDropped) {
  ASSERT_TRUE(ConnectOk());
  handler->SetNetstate(NetState2::Connecting);  // queue all three before any leaves
  const uint32_t a = handler->QueueSend(30, Bytes("before"));
  const uint32_t big = handler->QueueSend(31, std::vector<uint8_t>(65526, 0x42));  // envelope 65,532
  const uint32_t b = handler->QueueSend(32, Bytes("after"));
  handler->SetNetstate(NetState2::Connected);
  // Three results but two echoes: the message that is too large is reported as failed and never
  // leaves, so the server has nothing to return for it.
  ASSERT_TRUE(
      PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Result) == 3 && hooks->CountOf(Kind::Proto) == 2; }));
  PumpFor(*handler, 100ms);
  const auto results = hooks->Of(Kind::Result);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].sessionId, a);
  EXPECT_TRUE(results[0].success);
  EXPECT_EQ(results[1].sessionId, big);
  EXPECT_FALSE(results[1].success);
  EXPECT_EQ(results[2].sessionId, b);
  EXPECT_TRUE(results[2].success);
  EXPECT_EQ(ProtoIds(), (std::vector<uint32_t>{30, 32}));
  EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);  // the connection was never at fault
  EXPECT_EQ(handler->Netstate(), NetState2::Connected);
  // The largest message that can be framed still goes out.
  handler->QueueSend(33, std::vector<uint8_t>(65525, 0x43));
  // One byte less than the refused payload, so 65,525 is the limit itself. The server ends up with
  // three messages: the two small ones and this one.
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Result) == 4; }));
  EXPECT_TRUE(hooks->Of(Kind::Result).back().success);
  ASSERT_TRUE(server.WaitReceived(3, 5s));
  EXPECT_EQ(server.Received().back().payload.size(), 65525u);
  PumpFor(*handler, 100ms);  // (its echo would be one byte too long for a server frame)
  EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);
  EXPECT_EQ(handler->Netstate(), NetState2::Connected);
}

TEST_F(SessionTest, SessionIdsAreUniqueAcrossHandlers) {
  auto other = MakeHandler("other");
  ASSERT_TRUE(ConnectOk());
  bool otherUp = false;
  other->Connect("127.0.0.1", server.Port(), [&](bool ok) { otherUp = ok; });
  ASSERT_TRUE(PumpUntil(*other, [&] { return otherUp; }));
  std::vector<uint32_t> ids;
  // The two handlers take turns, so ids that rise through the whole list can only come from one
  // shared counter. Two counters would give equal neighbours.
  for (int i = 0; i < 200; ++i) ids.push_back((i % 2 ? *other : *handler).QueueSend(9, {}));
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
  ASSERT_TRUE(server.WaitReceived(200, 10s));
  // The messages travel over two connections, so their order at the server is open. A set compares
  // which ids arrived and, by its size, shows that no two were the same.
  std::set<uint32_t> seen;
  for (const auto& f : server.Received()) seen.insert(f.sessionId);
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(seen, std::set<uint32_t>(ids.begin(), ids.end()));
}

TEST_F(SessionTest, ThousandSendsLeaveInOrderAndAreEachReportedOnce) {
  ASSERT_TRUE(ConnectOk());
  std::vector<uint32_t> ids;
  // Only five message numbers are used, so message 7 has number 102 like message 2, and a mix-up
  // can be seen only by session id and text. The ids are kept in queueing order and compared by
  // index with the results, the server's list and the echoes.
  for (int i = 0; i < 1000; ++i) ids.push_back(handler->QueueSend(100 + i % 5, Bytes("m" + std::to_string(i))));
  ASSERT_TRUE(PumpUntil(
      *handler, [&] { return hooks->CountOf(Kind::Result) >= 1000 && hooks->CountOf(Kind::Proto) >= 1000; }, 60s));
  PumpFor(*handler, 50ms);
  const auto results = hooks->Of(Kind::Result);
  const auto protos = hooks->Of(Kind::Proto);
  ASSERT_EQ(results.size(), 1000u);
  ASSERT_EQ(protos.size(), 1000u);
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(results[i].sessionId, ids[i]);
    EXPECT_TRUE(results[i].success);
    EXPECT_EQ(received[i].sessionId, ids[i]);
    EXPECT_EQ(protos[i].sessionId, ids[i]);
    EXPECT_EQ(protos[i].payload, "m" + std::to_string(i));
  }
}

TEST_F(SessionTest, ServerErrorsConsumeOnlyTheirFrameAndKeepTheConnection) {
  LogCapture log;
  struct Case {
    // A frame that decodes but carries a result byte names its session, here 99. An envelope that
    // cannot be decoded has no session to name, so the error comes without one.
    const char* name;
    std::vector<uint8_t> bad;
    std::optional<uint32_t> session;
  } cases[] = {
      {"result byte", gameserver::EncodeServerFrame({9, Bytes("x"), 3, 99}), 99u},
      {"undecodable envelope", gameserver::UndecodableFrame(55), std::nullopt},
  };
  ASSERT_TRUE(ConnectOk());
  for (const auto& c : cases) {
    hooks->events.clear();
    // The frame in error sits between two good ones in one segment.
    ASSERT_TRUE(server.PushRaw(Concat({gameserver::EncodeServerFrame({76, Bytes("before"), 0, 0}), c.bad,
                                       gameserver::EncodeServerFrame({77, Bytes("after"), 0, 0})})));
    // Both neighbours must arrive: the one before shows that the error does not discard what was
    // already parsed, the one after that exactly the bad frame's bytes were skipped.
    ASSERT_TRUE(PumpUntil(*handler, [&] {
      return hooks->CountOf(Kind::Proto) == 2 && hooks->CountOf(Kind::Error) == 1;
    })) << c.name;
    PumpFor(*handler, 30ms);
    EXPECT_EQ(ProtoIds(), (std::vector<uint32_t>{76, 77})) << c.name;
    const auto errors = hooks->Of(Kind::Error);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0].code, NetworkErrorCode2::ServerException) << c.name;
    EXPECT_EQ(errors[0].errorSession, c.session) << c.name;
    EXPECT_EQ(handler->Netstate(), NetState2::Connected) << c.name;
    EXPECT_EQ(handler->LastError(), -1) << c.name;
    EXPECT_EQ(hooks->CountOf(Kind::Disconnect), 0u) << c.name;
  }
  // Still usable; and a reply carrying a result byte names the request's session.
  hooks->events.clear();
  const uint32_t s = handler->QueueSend(GameServer::CMD_REPLY_RESULT, {7, 'r'});
  // The wait is for an error and not an echo: a reply with a result byte is not delivered, so a
  // request that fails on the server is answered through ErrorHandle alone.
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Error) == 1; }));
  EXPECT_EQ(hooks->Of(Kind::Error)[0].errorSession, s);
  EXPECT_EQ(hooks->CountOf(Kind::Proto), 0u);
  EXPECT_TRUE(log.contains("game:{127.0.0.1:" + std::to_string(server.Port()) +
                           "}:ServerException Maybe an error occured in server."));
}

TEST_F(SessionTest, TheLaterErrorAndItsSessionWin) {
  ASSERT_TRUE(ConnectOk());
  struct Case {
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> session;
  } cases[] = {
      {Concat({gameserver::EncodeServerFrame({1, {}, 1, 5}), gameserver::UndecodableFrame(0)}), std::nullopt},
      {Concat({gameserver::UndecodableFrame(0), gameserver::EncodeServerFrame({1, {}, 2, 8})}), 8u},
      {Concat({gameserver::EncodeServerFrame({1, {}, 2, 8}), gameserver::EncodeServerFrame({1, {}, 2, 9})}), 9u},
  };
  for (const auto& c : cases) {
    hooks->events.clear();
    ASSERT_TRUE(server.PushRaw(c.bytes));
    // Both bad frames are parsed before the single Update. Only one error is kept, and the later
    // one replaces code and session together: session 5 followed by an undecodable frame gives no
    // session, not a leftover 5.
    std::this_thread::sleep_for(300ms);
    handler->Update();
    const auto errors = hooks->Of(Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, NetworkErrorCode2::ServerException);
    EXPECT_EQ(errors[0].errorSession, c.session);
  }
}

TEST_F(SessionTest, ErrorWaitsUntilErrorHandleIsResolved) {
  // The hooks now resolve without an ErrorHandle, so the error for session 4 has nowhere to go. It
  // must be kept, not dropped, until a function is found.
  hooks->haveError = false;
  ASSERT_TRUE(ConnectOk());
  ASSERT_TRUE(server.Push({1, {}, 6, 4}));
  PumpFor(*handler, 200ms);
  EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);
  hooks->haveError = true;  // resolved at the next connect report
  ASSERT_TRUE(ConnectOk());
  // The reconnect looked the functions up again, and the stored error was delivered with its
  // session although it belongs to the earlier connection.
  const auto errors = hooks->Of(Kind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].errorSession, 4u);
}

TEST_F(SessionTest, AThrowingScriptFunctionGetsEachMessageAtMostOnce) {
  ASSERT_TRUE(ConnectOk());
  bool thrown = false;
  hooks->onEvent = [&](const HookEvent& e) {
    // Throws once, on message 3, after the hook has recorded it. The first Update therefore shows
    // 1, 2, 3 and the next continues with 4 and 5. A handler that removed messages only after the
    // call would deliver 3 again.
    if (e.kind == Kind::Proto && e.protocolId == 3 && !thrown) {
      thrown = true;
      throw std::runtime_error("error in ProtoHandle");
    }
  };
  std::vector<ServerFrame> frames;
  for (uint32_t i = 1; i <= 5; ++i) frames.push_back({i, {}, 0, 0});
  ASSERT_TRUE(server.PushFrames(frames));
  std::this_thread::sleep_for(300ms);
  // The exception has to pass through Update to the caller; swallowing it would hide script
  // errors.
  EXPECT_THROW(handler->Update(), std::runtime_error);
  EXPECT_EQ(ProtoIds(), (std::vector<uint32_t>{1, 2, 3}));
  handler->Update();
  PumpFor(*handler, 50ms);
  EXPECT_EQ(ProtoIds(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

  // The same for send results.
  hooks->events.clear();
  bool resultThrown = false;
  hooks->onEvent = [&](const HookEvent& e) {
    if (e.kind == Kind::Result && !resultThrown) {
      resultThrown = true;
      throw std::runtime_error("error in SendProtoResultHandle");
    }
  };
  handler->SetNetstate(NetState2::Connecting);  // hold the messages until all three are queued
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(handler->QueueSend(20, {}));
  handler->SetNetstate(NetState2::Connected);
  ASSERT_TRUE(server.WaitReceived(3, 5s));
  std::this_thread::sleep_for(300ms);
  try {
    // The server having the messages does not mean that their results are ready, so Update is
    // repeated until the hook has thrown. The bound of 100 ends the loop if no result comes.
    for (int i = 0; i < 100 && !resultThrown; ++i) handler->Update();
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(resultThrown);
  PumpFor(*handler, 100ms);
  std::vector<uint32_t> reported;
  for (const auto& e : hooks->Of(Kind::Result)) reported.push_back(e.sessionId);
  // The result whose hook threw appears once and the others follow in order: none is repeated and
  // none is lost.
  EXPECT_EQ(reported, ids);
}

TEST_F(SessionTest, ScriptFunctionsRunWithNoQueueLockHeld) {
  ASSERT_TRUE(ConnectOk());
  // Each hook re-enters the handler in ways that take every queue lock; a hook called under one
  // of them would deadlock here.
  hooks->onEvent = [&](const HookEvent& e) {
    if (e.kind == Kind::Proto && e.protocolId == 1) {
      handler->QueueSend(2, Bytes("from ProtoHandle"));
      handler->Update();
    } else if (e.kind == Kind::Result && e.protocolId == 2) {
      handler->Update();
      handler->QueueSendWithSession(3, Bytes("from SendProtoResultHandle"), 4242);
    } else if (e.kind == Kind::Error) {
      handler->Update();
      handler->QueueSend(1, {});
    }
  };
  ASSERT_TRUE(server.Push({1, {}, 9, 0}));  // an error first
  // The chain runs by itself from the pushed error: ErrorHandle queues 1, its echo queues 2, the
  // send result of 2 queues 3 with session 4242, and that echo ends the wait. If any hook ran
  // under a queue lock the chain would stop half-way.
  ASSERT_TRUE(PumpUntil(*handler, [&] {
    for (const auto& e : hooks->Of(Kind::Proto))
      if (e.protocolId == 3 && e.sessionId == 4242) return true;
    return false;
  }));
  ExpectAllOnThisThread();
}

TEST_F(SessionTest, APeerThatStopsReadingEndsInSendDataException) {
  LogCapture log;
  // Set before connecting so that it applies to this connection, and kept short so the blocked
  // send gives up quickly.
  handler->SetSendTimeoutMs(300);
  ASSERT_TRUE(ConnectOk());
  server.SetStopReading(true);
  // 400 messages of 60,000 bytes are 24,000,000 bytes, meant to fill the socket buffers once the
  // server stops reading, so that a send has to wait until it times out.
  const std::vector<uint8_t> big(60000, 0x61);
  std::set<uint32_t> ids;
  auto longest = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 400; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    ids.insert(handler->QueueSend(5, big));
    longest = std::max(longest, std::chrono::steady_clock::now() - t0);
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Written out instead of using PumpUntil so that each Update can be timed. Together with the
  // timed QueueSend calls this shows that the blocked socket holds up the send thread only.
  while (hooks->CountOf(Kind::Error) == 0 && std::chrono::steady_clock::now() < deadline) {
    const auto t0 = std::chrono::steady_clock::now();
    handler->Update();
    longest = std::max(longest, std::chrono::steady_clock::now() - t0);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(hooks->CountOf(Kind::Error), 1u);
  EXPECT_EQ(hooks->Of(Kind::Error)[0].code, NetworkErrorCode2::SendDataException);
  EXPECT_LT(longest, 100ms);  // the main thread never waited for the socket
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Disconnect) == 1; }));
  EXPECT_EQ(handler->Netstate(), NetState2::Disconnected);
  PumpFor(*handler, 50ms);
  std::map<uint32_t, int> attempts;
  size_t failures = 0;
  for (const auto& r : hooks->Of(Kind::Result)) {
    EXPECT_TRUE(ids.count(r.sessionId));
    ++attempts[r.sessionId];
    if (!r.success) ++failures;
  }
  // Only the message being sent at the timeout fails. Those still queued behind it get no result
  // at all, and no message is reported twice.
  EXPECT_EQ(failures, 1u);
  for (const auto& [id, n] : attempts) EXPECT_EQ(n, 1) << id;
  EXPECT_TRUE(log.contains("Send failed Msg sessionId:"));

  // Reset drops the message that would be retried: the next connection sends nothing.
  handler->Reset();
  EXPECT_EQ(handler->Netstate(), NetState2::Disconnected);
  server.SetStopReading(false);
  ASSERT_TRUE(ConnectOk());
  PumpFor(*handler, 300ms);
  // Server frames carry the number of their connection. If Reset had left the failed message or
  // the queue in place, frames of connection 2 would appear here.
  for (const auto& f : server.Received()) EXPECT_EQ(f.connection, 1u);
  EXPECT_EQ(failures, 1u);
}

TEST_F(SessionTest, OnDestroyDropsAPendingDisconnect) {
  ASSERT_TRUE(ConnectOk());
  int listenerCalls = 0;
  handler->RegisterDisconnect([&] { ++listenerCalls; });
  server.CloseConnections();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Waits on the state without updating, so the disconnect is known to the handler but still
  // undelivered when OnDestroy is called.
  while (handler->Netstate() != NetState2::Disconnected && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(handler->Netstate(), NetState2::Disconnected);
  handler->OnDestroy();
  // This Update would have delivered the disconnect; after OnDestroy neither the listener nor the
  // script may hear of it.
  handler->Update();
  EXPECT_EQ(listenerCalls, 0);
  EXPECT_EQ(hooks->CountOf(Kind::Disconnect), 0u);
}

TEST_F(SessionTest, DisconnectListenersRunUntilUnregistered) {
  ASSERT_TRUE(ConnectOk());
  int a = 0, b = 0;
  const int idA = handler->RegisterDisconnect([&] { ++a; });
  handler->RegisterDisconnect([&] { ++b; });
  handler->Disconnect();
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Disconnect) == 1; }));
  // The removed listener saw the first disconnect only and ends at 1, while the other sees both
  // and ends at 2. Listeners stay registered across a reconnect.
  handler->UnRegisterDisconnect(idA);
  ASSERT_TRUE(ConnectOk());
  handler->Disconnect();
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Disconnect) == 2; }));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(SessionTest, ConnectWhileConnectedReportsTheOldDisconnectNoLaterThanTheNewConnect) {
  ASSERT_TRUE(ConnectOk());
  // `updates` serves as a clock that counts Update calls, so the two reports can be placed
  // relative to each other.
  int updates = 0, disconnectAt = -1, connectAt = -1;
  handler->RegisterDisconnect([&] { disconnectAt = updates; });
  handler->Connect("127.0.0.1", server.Port(), [&](bool ok) {
    connects.push_back(ok);
    connectAt = updates;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((connectAt < 0 || disconnectAt < 0) && std::chrono::steady_clock::now() < deadline) {
    ++updates;
    handler->Update();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(connectAt, 0);
  ASSERT_GE(disconnectAt, 0);
  // Both may come in the same Update, so equal is allowed. A disconnect arriving later would look
  // to the script like the loss of the new connection.
  EXPECT_LE(disconnectAt, connectAt);
  EXPECT_TRUE(connects.back());
  EXPECT_EQ(hooks->CountOf(Kind::Disconnect), 1u);
  EXPECT_EQ(handler->Netstate(), NetState2::Connected);
  handler->QueueSend(8, Bytes("new"));
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Proto) == 1; }));
  EXPECT_EQ(server.Accepted(), 2u);
  // The message must travel over the second connection; a sender still tied to the first would
  // fail or show connection 1.
  EXPECT_EQ(server.Received().back().connection, 2u);
}

TEST_F(SessionTest, FailedConnectsReportInOneUpdate) {
  struct Case {
    std::string host;
    int port;
  } cases[] = {
      {"127.0.0.1", nettest::unusedPort()},
      {nettest::UnresolvableHost(), 9},  // reported, not left hanging in Connecting
  };
  for (const auto& c : cases) {
    hooks->events.clear();
    connects.clear();
    eventsAtConnect.clear();
    Connect(c.host, c.port);
    ASSERT_TRUE(PumpUntil(*handler, [&] { return !connects.empty(); })) << c.host;
    EXPECT_FALSE(connects[0]);
    // The connect callback first, then the error and the disconnect, all in that one Update.
    EXPECT_EQ(eventsAtConnect[0], 0u);
    // PumpUntil stops after the Update that called the connect callback, and nothing is pumped
    // after it. Finding both events here shows that they came in that same Update.
    ASSERT_EQ(hooks->events.size(), 2u) << c.host;
    EXPECT_EQ(hooks->events[0].kind, Kind::Error);
    EXPECT_EQ(hooks->events[0].code, NetworkErrorCode2::ConnectException);
    EXPECT_FALSE(hooks->events[0].errorSession);
    EXPECT_EQ(hooks->events[1].kind, Kind::Disconnect);
    EXPECT_EQ(handler->Netstate(), NetState2::Disconnected);
  }
}

TEST_F(SessionTest, ScriptedFaults) {
  // One row per fault the server can be told to play. `error` set to None means that no error may
  // be reported, even where the connection is lost, as in the close in the middle of a frame.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> sends;  // queued in order
    std::vector<uint32_t> delivered;
    NetworkErrorCode2 error;
    bool connectedAfter;
  } cases[] = {
      {"drip", {{GameServer::CMD_FAULT, "drip"}, {11, "one byte at a time"}}, {11}, NetworkErrorCode2::None, true},
      {"split-prefix",
       {{GameServer::CMD_FAULT, "split-prefix"}, {12, "cut in the prefix"}},
       {12},
       NetworkErrorCode2::None,
       true},
      {"split-trailer",
       {{GameServer::CMD_FAULT, "split-trailer"}, {13, "cut in the trailer"}},
       {13},
       NetworkErrorCode2::None,
       true},
      {"many frames in one segment",
       {{GameServer::CMD_PUSH, ""}},
       std::vector<uint32_t>(20, 14),
       NetworkErrorCode2::None,
       true},
      {"oversize length",
       {{GameServer::CMD_FAULT, "oversize"}},
       {},
       NetworkErrorCode2::RecvBufferOverflowException,
       false},
      {"undersize length", {{GameServer::CMD_FAULT, "undersize"}}, {}, NetworkErrorCode2::NotValidDataException, false},
      {"undecodable envelope",
       {{GameServer::CMD_FAULT, "undecodable"}, {15, "after"}},
       {15},
       NetworkErrorCode2::ServerException,
       true},
      {"close mid-frame", {{GameServer::CMD_FAULT, "close-mid-frame"}}, {}, NetworkErrorCode2::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault such as "drip" changes how the server writes and would otherwise carry over into the
    // next case.
    server.SetWriteMode(gameserver::WriteMode::Whole);
    hooks->events.clear();
    ASSERT_TRUE(ConnectOk());
    for (const auto& [id, text] : c.sends) {
      // The push command needs its binary payload, so the empty text in that row is ignored; the
      // other rows send their text as it is.
      handler->QueueSend(id, id == GameServer::CMD_PUSH ? PushCommand(20, 14, "pushed") : Bytes(text));
    }
    const bool expectError = c.error != NetworkErrorCode2::None;
    // Waits only for what the row expects. The pumping afterwards gives surplus messages, errors
    // or disconnects time to arrive and fail the exact comparisons.
    ASSERT_TRUE(PumpUntil(*handler, [&] {
      return ProtoIds().size() >= c.delivered.size() && (!expectError || hooks->CountOf(Kind::Error) > 0) &&
             (c.connectedAfter || hooks->CountOf(Kind::Disconnect) > 0);
    }));
    PumpFor(*handler, 100ms);
    EXPECT_EQ(ProtoIds(), c.delivered);
    const auto errors = hooks->Of(Kind::Error);
    if (expectError) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, c.error);
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(handler->Netstate(), c.connectedAfter ? NetState2::Connected : NetState2::Disconnected);
    EXPECT_EQ(hooks->CountOf(Kind::Disconnect), c.connectedAfter ? 0u : 1u);
    if (c.connectedAfter) {
      // The stream is still in step: an echo comes back intact.
      handler->QueueSend(99, Bytes("still here"));
      ASSERT_TRUE(PumpUntil(*handler, [&] { return ProtoIds().size() == c.delivered.size() + 1; }));
      EXPECT_EQ(hooks->Of(Kind::Proto).back().payload, "still here");
    }
    handler->Disconnect();
    PumpFor(*handler, 20ms);
    // The server must have dropped this connection first, or the next ConnectOk could take it for
    // the new one.
    ASSERT_TRUE(server.WaitActive(0, 5s));
  }
}

TEST_F(SessionTest, FramesAroundTheBufferSize) {
  struct Case {
    size_t total;
    // A cut of 1 splits the two-byte length prefix, and a cut just below the total holds back the
    // last byte or two. The sizes end at 65,536, the largest frame that is accepted.
    size_t cut;  // first write's size; 0 = one write
  } cases[] = {
      {65534, 0}, {65534, 1}, {65534, 65532}, {65535, 0},     {65535, 65534},
      {65536, 0}, {65536, 1}, {65536, 65535}, {65536, 65534},
  };
  ASSERT_TRUE(ConnectOk());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.cut));
    hooks->events.clear();
    const auto frame = gameserver::ServerFrameOfTotalSize(c.total, 21, 0);
    std::optional<Protocol> expected;
    // Checks the test's own frame first: it must parse and use exactly the wanted number of bytes.
    // The parsed copy also supplies the payload size to compare with.
    ASSERT_EQ(ProtoUtil::Parse(frame, expected), static_cast<int>(c.total));
    if (c.cut == 0) {
      ASSERT_TRUE(server.PushRaw(frame));
    } else {
      ASSERT_TRUE(server.PushRaw(std::span(frame).first(c.cut)));
      PumpFor(*handler, 30ms);
      // An incomplete frame must be kept and not delivered, even when a single byte is missing.
      EXPECT_EQ(hooks->CountOf(Kind::Proto), 0u);
      ASSERT_TRUE(server.PushRaw(std::span(frame).subspan(c.cut)));
    }
    ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Proto) == 1; }));
    EXPECT_EQ(hooks->Of(Kind::Proto)[0].payload.size(), expected->Bytes().size());
    EXPECT_EQ(hooks->CountOf(Kind::Error), 0u);
    EXPECT_EQ(handler->Netstate(), NetState2::Connected);
  }
  // 65,537 bytes can never fit: refused from the prefix alone, before any more bytes come.
  hooks->events.clear();
  const auto tooBig = gameserver::ServerFrameOfTotalSize(65537, 21, 0);
  ASSERT_TRUE(server.PushRaw(std::span(tooBig).first(2)));
  ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Disconnect) == 1; }));
  ASSERT_EQ(hooks->CountOf(Kind::Error), 1u);
  EXPECT_EQ(hooks->Of(Kind::Error)[0].code, NetworkErrorCode2::RecvBufferOverflowException);
  EXPECT_EQ(handler->Netstate(), NetState2::Disconnected);
}

TEST_F(SessionTest, ThousandConnectCyclesLeaveNoThreadOrDescriptor) {
  {
    // Warm up whatever the process creates once (log state, protobuf defaults).
    auto warm = MakeHandler("warm");
    bool up = false;
    warm->Connect("127.0.0.1", server.Port(), [&](bool ok) { up = ok; });
    ASSERT_TRUE(PumpUntil(*warm, [&] { return up; }));
  }
  ASSERT_TRUE(server.WaitActive(0, 5s));
  server.Reap();
  hooks->events.clear();
  // The baseline is taken after the warm-up connection has closed and the server has reaped it, so
  // what that connection used is not counted.
  const size_t fds = nettest::countOpenFds();
  const size_t threads = nettest::countThreads();

  for (int i = 0; i < 1000; ++i) {
    // A message queued around each connect must find a sender every time.
    handler->QueueSend(1, {});
    ASSERT_TRUE(ConnectOk()) << i;
    // The events are not cleared between rounds, so the counts grow: after round i there must be
    // exactly i + 1 results and, below, i + 1 disconnects. A message without a sender would stop
    // the test in its own round.
    ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Result) == static_cast<size_t>(i + 1); })) << i;
    handler->Disconnect();
    ASSERT_TRUE(PumpUntil(*handler, [&] { return hooks->CountOf(Kind::Disconnect) == static_cast<size_t>(i + 1); }))
        << i;
    if (i % 100 == 0) {
      // At most this connection's threads (connect, send, the server's) are alive besides the rest.
      EXPECT_LE(nettest::countThreads(), threads + 3) << i;
      server.Reap();
    }
  }
  for (const auto& r : hooks->Of(Kind::Result)) EXPECT_TRUE(r.success);
  // Destroying the handler ends whatever it still runs, and the server is then given time to
  // finish its side. Only after both can the counts be expected to equal the baseline.
  handler.reset();
  ASSERT_TRUE(server.WaitActive(0, 10s));
  server.Reap();
  EXPECT_EQ(nettest::countOpenFds(), fds);
  EXPECT_EQ(nettest::countThreads(), threads);
  // The 1000 rounds and the one warm-up connection; more would mean that a round had connected
  // twice.
  EXPECT_EQ(server.Accepted(), 1001u);
}

}  // namespace
}  // namespace halvorn
