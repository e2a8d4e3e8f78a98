// The connection on its own, with a recording owner, against the loopback game server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "gameserver/GameServer.h"
#include "net/NetworkMgr2.h"
#include "net/ProtoUtil.h"
#include "net_test_support.h"
#include "support/LoopbackGameServer.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using gameserver::GameServer;
using gameserver::ServerFrame;
using nettest::LogCapture;

// Records the connection's callbacks. OnRecv consumes complete frames with ProtoUtil::Parse
// (or, by mode, nothing, or more than it was given).
class Recorder : public INetHandler2 {
 public:
  // Frames parses and consumes whole frames, Nothing claims 0 bytes, TooMuch claims one byte more
  // than it was given, and Hold parks the caller inside OnRecv until Release.
  enum class Mode { Frames, Nothing, TooMuch, Hold };
  // Only a Connect event gives success a meaning, and only an Error event fills code and msg. The
  // other kinds carry the defaults.
  struct Event {
    enum Kind { Connect, Disconnect, Error } kind;
    bool success = false;
    NetworkErrorCode2 code = NetworkErrorCode2::None;
    std::string msg;
  };

  // Atomic because the test thread switches it without taking mutex_ while OnRecv reads it on the
  // receive thread.
  std::atomic<Mode> mode{Mode::Frames};

  void OnConnect(bool ok) override { Add({Event::Connect, ok, NetworkErrorCode2::None, ""}); }
  void OnDisconnect() override { Add({Event::Disconnect, false, NetworkErrorCode2::None, ""}); }
  void OnError(NetworkErrorCode2 code, const std::string& msg) override { Add({Event::Error, false, code, msg}); }
  void OnClose() override {}
  int LastError() const override { return 0; }
  // Returns how many bytes the owner has used up. The connection keeps the rest and offers it
  // again in front of later data, which the size and first-byte records let the tests check.
  int OnRecv(std::span<const uint8_t> data) override {
    std::unique_lock lock(mutex_);
    if (mode == Mode::Hold) {  // keeps the receive thread here until Release
      holding_ = true;
      cv_.notify_all();
      // The wait gives up mutex_, so Events, Count and Add keep working while the receive thread
      // is parked. mode is read again after waking, so tests set Frames before Release to have the
      // held data parsed.
      cv_.wait(lock, [&] { return released_; });
    }
    recvSizes_.push_back(data.size());
    // -1 marks an empty span, which no real byte value (0 to 255) can be mistaken for.
    firstBytes_.push_back(data.empty() ? -1 : data[0]);
    int used = 0;
    if (mode == Mode::TooMuch) {
      used = static_cast<int>(data.size()) + 1;
    } else if (mode == Mode::Frames) {
      // Several frames can arrive in one call. Each positive result is the length of one frame and
      // moves the start forward; zero or less ends the loop, leaving an incomplete tail unclaimed.
      for (;;) {
        std::optional<Protocol> p;
        const int r = ProtoUtil::Parse(data.subspan(used), p);
        if (r <= 0) break;
        frames_.push_back(*p);
        used += r;
      }
    }
    cv_.notify_all();
    return used;
  }

  // Returns at once if the condition already holds, otherwise rechecks it after each notification,
  // and returns false on time-out. The predicate runs with mutex_ held, so it must read the fields
  // directly or through CountLocked; calling Count there would lock the mutex twice.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds t = 5s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, t, done);
  }
  size_t Count(Event::Kind k) {
    std::lock_guard lock(mutex_);
    return CountLocked(k);
  }
  bool WaitCount(Event::Kind k, size_t n, std::chrono::milliseconds t = 5s) {
    return WaitFor([&] { return CountLocked(k) >= n; }, t);
  }
  bool WaitFrames(size_t n) {
    return WaitFor([&] { return frames_.size() >= n; });
  }
  // Hands out a copy, so a test can walk through it while other threads go on adding events.
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Protocol> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<size_t> RecvSizes() {
    std::lock_guard lock(mutex_);
    return recvSizes_;
  }
  std::vector<int> FirstBytes() {
    std::lock_guard lock(mutex_);
    return firstBytes_;
  }
  bool WaitHolding() {
    return WaitFor([&] { return holding_; });
  }
  // released_ is never set back, so a Recorder can hold the receive thread only once; a later
  // OnRecv in Hold mode passes straight through.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // Clears only what OnRecv recorded. Events stay, so Connect and Disconnect counts run on over
  // the whole test.
  void ClearRecv() {
    std::lock_guard lock(mutex_);
    recvSizes_.clear();
    firstBytes_.clear();
    frames_.clear();
  }

 private:
  // The caller must already hold mutex_.
  size_t CountLocked(Event::Kind k) const {
    size_t n = 0;
    for (const auto& e : events_)
      if (e.kind == k) ++n;
    return n;
  }
  // Callbacks can come from the receive thread and from whichever thread calls Disconnect or Send,
  // so the append is locked and every waiter is woken to recheck its condition.
  void Add(Event e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<Protocol> frames_;
  std::vector<size_t> recvSizes_;
  std::vector<int> firstBytes_;
  bool holding_ = false;
  bool released_ = false;
};

// Gives each test a running server, a fresh Recorder and a connection object that is not yet
// connected.
class ConnectionTest : public testsupport::LoopbackGameServerTest {
 protected:
  void SetUp() override {
    LoopbackGameServerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    mgr = std::make_unique<NetworkMgr2>(&rec);
  }
  // Also works for a reconnect: it waits for one Connect report more than there were before, not
  // for the first one.
  void ConnectOk() {
    const size_t before = rec.Count(Recorder::Event::Connect);
    mgr->Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(rec.WaitCount(Recorder::Event::Connect, before + 1));
    ASSERT_TRUE(rec.Events().back().success);
    // The server registers the connection on its own thread of events, so a Push or
    // CloseConnections issued before this could find no connection to act on.
    ASSERT_TRUE(server.WaitActive(1, 5s));
  }
  // Declared before mgr, so it is destroyed after it: the connection holds a pointer to rec and
  // may still report while it is being torn down.
  Recorder rec;
  std::unique_ptr<NetworkMgr2> mgr;
};

TEST_F(ConnectionTest, IdsCountConnectionObjects) {
  // The fixture has already created one connection, so the test compares with the current index
  // instead of a fixed number.
  const int before = NetworkMgr2::IdIndex();
  NetworkMgr2 other;
  EXPECT_EQ(NetworkMgr2::IdIndex(), before + 1);
  EXPECT_EQ(other.Id(), before + 1);
  EXPECT_FALSE(other.IsConnected());
}

TEST_F(ConnectionTest, SendWithoutSocketReportsNull) {
  const uint8_t frame[] = {0, 4, 0, 0, 0, 1};
  EXPECT_FALSE(mgr->Send(frame));  // before the first connect
  ConnectOk();
  EXPECT_TRUE(mgr->IsConnected());
  EXPECT_TRUE(mgr->Send(frame));
  ASSERT_TRUE(server.WaitReceived(1, 5s));
  mgr->Disconnect();
  EXPECT_FALSE(mgr->IsConnected());
  EXPECT_FALSE(mgr->Send(frame));  // after a disconnect
  size_t nulls = 0;
  // There is no wait here: a failed Send must have reported its error by the time it returns. The
  // two expected errors come from the sends before the connect and after the disconnect.
  for (const auto& e : rec.Events()) {
    if (e.kind != Recorder::Event::Error) continue;
    EXPECT_EQ(e.code, NetworkErrorCode2::SendDataException);
    EXPECT_EQ(e.msg, "NetworkMgr[Send]:Socket(_tcpClient) is null.");
    ++nulls;
  }
  EXPECT_EQ(nulls, 2u);
}

TEST_F(ConnectionTest, WritingToAClosedPeerFailsWithoutASignal) {
  // SIGPIPE is left at its default here: a write without MSG_NOSIGNAL would end the process.
  ConnectOk();
  rec.mode = Recorder::Mode::Hold;  // the receive thread must not notice the close first
  // The receive thread only enters OnRecv, and so only gets held, once some data arrives.
  ASSERT_TRUE(server.Push({1, {}, 0, 1}));
  ASSERT_TRUE(rec.WaitHolding());
  server.CloseConnections();
  ASSERT_TRUE(server.WaitActive(0, 5s));
  const std::vector<uint8_t> frame(4096, 0);
  bool failed = false;
  // The first writes after the peer closes can still succeed, because the kernel accepts them
  // before the peer's reset comes back. The loop therefore retries, with a pause of 1 ms, up to
  // 2000 times.
  for (int i = 0; i < 2000 && !failed; ++i) {
    failed = !mgr->Send(frame);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(failed);
  const auto events = rec.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, NetworkErrorCode2::SendDataException);
  EXPECT_EQ(events.back().msg.rfind("NetworkMgr[Send] Exception:", 0), 0u) << events.back().msg;
  rec.mode = Recorder::Mode::Frames;
  rec.Release();
  mgr->Disconnect();
  EXPECT_EQ(rec.Count(Recorder::Event::Disconnect), 1u);
}

TEST_F(ConnectionTest, DisconnectFromManyThreadsReportsOnce) {
  LogCapture log;
  ConnectOk();
  std::vector<std::thread> threads;
  // Together with the call below, five threads compete to close one connection. Joining them
  // before counting makes sure that a second report would already be recorded.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { mgr->Disconnect(); });
  mgr->Disconnect();
  for (auto& t : threads) t.join();
  EXPECT_EQ(rec.Count(Recorder::Event::Disconnect), 1u);
  mgr->Disconnect();
  EXPECT_EQ(rec.Count(Recorder::Event::Disconnect), 1u);
  EXPECT_EQ(log.count("Shutdown"), 1u);
  EXPECT_EQ(log.count("finish _socket.Close()"), 1u);
  EXPECT_TRUE(server.WaitActive(0, 5s));  // the server saw the close
}

TEST_F(ConnectionTest, PeerCloseAndShutdownReportDisconnect) {
  ConnectOk();
  server.CloseConnections();
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Disconnect, 1));
  EXPECT_FALSE(mgr->IsConnected());

  ConnectOk();  // the same object connects again
  mgr->SocketShutdown();
  // The count includes the disconnect from the peer's close above, so 2 means one report for each
  // way of ending the connection.
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Disconnect, 2));
  for (const auto& e : rec.Events()) EXPECT_NE(e.kind, Recorder::Event::Error);
}

TEST_F(ConnectionTest, ConnectFailuresReportErrorThenFalse) {
  LogCapture log;
  // The logged fragments are compared with the log text exactly, braces and spelling included.
  struct Case {
    std::string host;
    int port;
    const char* logged;
  } cases[] = {
      {"127.0.0.1", nettest::unusedPort(), "ip 127.0.0.1"},
      {nettest::UnresolvableHost(), 80, "Cant't analyse {}"},
  };
  for (const auto& c : cases) {
    // A new Recorder and connection for each case keep the event list to exactly the three reports
    // of one failed connect.
    Recorder r;
    NetworkMgr2 m(&r);
    m.Connect(c.host, c.port);
    // The Connect report comes last, so once it is there the Error and Disconnect before it are
    // there too.
    ASSERT_TRUE(r.WaitCount(Recorder::Event::Connect, 1)) << c.host;
    const auto events = r.Events();
    ASSERT_EQ(events.size(), 3u) << c.host;
    EXPECT_EQ(events[0].kind, Recorder::Event::Error);
    EXPECT_EQ(events[0].code, NetworkErrorCode2::ConnectException);
    EXPECT_EQ(events[0].msg.rfind("NetworkMgr" + std::to_string(m.Id()) + "[Connect]:", 0), 0u) << events[0].msg;
    EXPECT_EQ(events[1].kind, Recorder::Event::Disconnect);
    EXPECT_EQ(events[2].kind, Recorder::Event::Connect);
    EXPECT_FALSE(events[2].success);
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
  }
}

TEST_F(ConnectionTest, DripAndSplitFramesAreDeliveredOnceWhenComplete) {
  ConnectOk();
  const ServerFrame f{7, nettest::Bytes("dripping"), 0, 31};
  const auto bytes = gameserver::EncodeServerFrame(f);
  for (auto mode :
       {gameserver::WriteMode::Drip, gameserver::WriteMode::SplitPrefix, gameserver::WriteMode::SplitTrailer}) {
    // Sizes, first bytes and frames must start empty for each write mode, or the growth check
    // below would compare across modes.
    rec.ClearRecv();
    server.SetWriteMode(mode);
    ASSERT_TRUE(server.Push(f));
    ASSERT_TRUE(rec.WaitFrames(1));
    // Leaves time for a wrongly repeated delivery to show up before the frames are counted.
    std::this_thread::sleep_for(30ms);
    const auto frames = rec.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Bytes(), nettest::Bytes("dripping"));
    EXPECT_EQ(frames[0].SessionId(), 31u);
    // Partial bytes stayed at the front: every call saw the frame from its first byte.
    const auto sizes = rec.RecvSizes();
    EXPECT_EQ(sizes.back(), bytes.size());
    // Unused bytes are kept and new ones appended, so each call must see more than the last:
    // pieces of 3 and 5 bytes would give sizes 3 and 8.
    for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]);
    for (int b : rec.FirstBytes()) EXPECT_EQ(b, bytes[0]);
    EXPECT_GE(sizes.size(), 2u);  // it did arrive in pieces
  }
}

TEST_F(ConnectionTest, TwoFramesAndAPartKeepThePart) {
  ConnectOk();
  std::vector<uint8_t> stream;
  for (uint32_t i = 1; i <= 3; ++i) {
    // Payloads of 10, 20 and 30 bytes give the frames different lengths, so a wrong offset after
    // one frame would spoil the next.
    const auto f = gameserver::EncodeServerFrame({i, std::vector<uint8_t>(10 * i, static_cast<uint8_t>(i)), 0, i});
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // The third frame alone has a 30-byte payload, so holding back 6 bytes cuts inside it and leaves
  // the first two whole.
  const size_t cut = stream.size() - 6;
  ASSERT_TRUE(server.PushRaw(std::span(stream).first(cut)));
  ASSERT_TRUE(rec.WaitFrames(2));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(rec.Frames().size(), 2u);
  ASSERT_TRUE(server.PushRaw(std::span(stream).subspan(cut)));
  ASSERT_TRUE(rec.WaitFrames(3));
  const auto frames = rec.Frames();
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[i].ProtocolId(), i + 1);
    EXPECT_EQ(frames[i].Bytes().size(), 10u * (i + 1));
  }
}

TEST_F(ConnectionTest, OwnerClaimingTooMuchIsAParseError) {
  ConnectOk();
  rec.mode = Recorder::Mode::TooMuch;
  ASSERT_TRUE(server.Push({1, nettest::Bytes("x"), 0, 1}));
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Error, 1));
  const auto e = rec.Events().back();
  EXPECT_EQ(e.code, NetworkErrorCode2::ParseDataException);
  // The frame is 12 bytes long and TooMuch claims 12 + 1 = 13, which gives the two numbers in the
  // message.
  EXPECT_EQ(e.msg, "NetworkMgr" + std::to_string(mgr->Id()) + "[OnReceive]: packetSize > size packetSize:13, size:12");
  // The buffer started over: the next frame is seen from its first byte.
  rec.mode = Recorder::Mode::Frames;
  rec.ClearRecv();
  ASSERT_TRUE(server.Push({2, {}, 0, 2}));
  ASSERT_TRUE(rec.WaitFrames(1));
  EXPECT_EQ(rec.Frames()[0].ProtocolId(), 2u);
}

TEST_F(ConnectionTest, FullBufferWithNothingConsumedOverflowsAndStartsOver) {
  ConnectOk();
  rec.mode = Recorder::Mode::Nothing;
  // Exactly as large as the receive buffer, so it fills it completely and leaves no surplus to
  // come before the next frame. In Nothing mode the bytes are never parsed.
  std::vector<uint8_t> filler(NetworkMgr2::RECVBUFFER_SIZE_DEFAULT, 0x00);
  filler[0] = 0xFF;
  filler[1] = 0xFF;
  ASSERT_TRUE(server.PushRaw(filler));
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Error, 1));
  const auto e = rec.Events().back();
  EXPECT_EQ(e.code, NetworkErrorCode2::RecvBufferOverflowException);
  EXPECT_EQ(e.msg, "NetworkMgr" + std::to_string(mgr->Id()) + "[OnReceive]: recvBufferSize:65536");
  EXPECT_EQ(rec.RecvSizes().back(), 65536u);
  rec.mode = Recorder::Mode::Frames;
  rec.ClearRecv();
  ASSERT_TRUE(server.Push({3, {}, 0, 3}));
  ASSERT_TRUE(rec.WaitFrames(1));
  // A frame with an empty body is 9 bytes; any filler left in the buffer would make this first
  // size larger.
  EXPECT_EQ(rec.RecvSizes().front(), 9u);
}

TEST_F(ConnectionTest, ReconnectAfterMidFrameCloseParsesTheNewStreamFromItsFirstByte) {
  ConnectOk();
  ASSERT_TRUE(server.CloseMidFrame({5, std::vector<uint8_t>(40, 0xAB), 0, 5}));
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Disconnect, 1));
  EXPECT_TRUE(rec.Frames().empty());
  // Once the old connection is gone on the server side, the later wait for one active connection
  // can only be met by the new one.
  ASSERT_TRUE(server.WaitActive(0, 5s));
  rec.ClearRecv();
  mgr->Connect("127.0.0.1", server.Port());
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Connect, 2));
  ASSERT_TRUE(server.WaitActive(1, 5s));
  ASSERT_TRUE(server.Push({6, nettest::Bytes("fresh"), 0, 6}));
  ASSERT_TRUE(rec.WaitFrames(1));
  EXPECT_EQ(rec.Frames()[0].Bytes(), nettest::Bytes("fresh"));
  EXPECT_EQ(rec.FirstBytes().front(), 0x00);  // the new frame's prefix, not the old half frame
  EXPECT_EQ(rec.RecvSizes().front(), gameserver::EncodeServerFrame({6, nettest::Bytes("fresh"), 0, 6}).size());
}

TEST_F(ConnectionTest, StopEndsAConnectionWithoutFurtherReports) {
  ConnectOk();
  // Taken after connecting, so that the receive thread is part of the count.
  const size_t threads = nettest::countThreads();
  mgr->Stop();
  EXPECT_EQ(rec.Count(Recorder::Event::Disconnect), 1u);
  EXPECT_LE(nettest::countThreads(), threads - 1);  // the receive thread is gone
  mgr.reset();
  EXPECT_EQ(rec.Count(Recorder::Event::Disconnect), 1u);
}

TEST_F(ConnectionTest, AShutdownOfASocketThePeerResetIsNoException) {
  LogCapture log;
  ConnectOk();
  rec.mode = Recorder::Mode::Hold;  // the receive thread must not notice the reset first
  ASSERT_TRUE(server.Push({1, {}, 0, 1}));
  ASSERT_TRUE(rec.WaitHolding());
  server.ResetConnections();
  ASSERT_TRUE(server.WaitActive(0, 5s));
  mgr->SocketShutdown();  // on a socket the peer has reset: nothing to shut down
  // The receive thread is still parked in OnRecv at this point, so Disconnect has to finish
  // without waiting for it; Release only follows afterwards.
  mgr->Disconnect();
  rec.mode = Recorder::Mode::Frames;
  rec.Release();
  EXPECT_EQ(rec.Count(Recorder::Event::Disconnect), 1u);

  // A reset noticed by the receive thread itself.
  ConnectOk();
  server.ResetConnections();
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Disconnect, 2));
  EXPECT_FALSE(log.contains("[_socket.Shutdown] Exception")) << "a reset peer was logged as an exception";
  for (const auto& e : rec.Events()) EXPECT_NE(e.kind, Recorder::Event::Error);
}

TEST_F(ConnectionTest, TheSendTimeOutBoundsTheWholeFrame) {
  // The peer takes a few bytes at a time, so every wait for room ends with a little progress; the
  // frame as a whole needs far longer than the time-out.
  server.SetTrickleReading(256, 5ms);
  mgr->SetSendTimeoutMs(300);
  // A small send buffer keeps the kernel from taking the whole frame at once, so Send has to wait
  // for room again and again.
  mgr->SetSendBufferBytes(4096);
  ConnectOk();
  // At 256 bytes every 5 ms, 60000 bytes take about 1.2 seconds, well beyond the 300 ms allowed.
  const auto frame = ProtoUtil::Make(Protocol(9, std::vector<uint8_t>(60000, 0x61), 1)).value();
  size_t written = 0;
  EXPECT_FALSE(mgr->Send(frame, written));
  // Some bytes went out but not all, so the time-out struck in mid-frame. A limit that restarted
  // with each bit of progress would have let the frame through.
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, frame.size());
  const auto events = rec.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().code, NetworkErrorCode2::SendDataException);
  EXPECT_EQ(events.back().msg.rfind("NetworkMgr[Send] Exception:", 0), 0u) << events.back().msg;
}

TEST_F(ConnectionTest, ConnectAndStopNeverWaitForANameLookup) {
  GameServer late;  // where the lookups point: nothing may ever connect there
  ASSERT_TRUE(late.Start());
  nettest::HeldResolver resolver("127.0.0.1");
  mgr->SetResolver(resolver.Function());

  // A newer connect replaces a lookup in progress without waiting for it.
  mgr->Connect("first.test", late.Port());
  ASSERT_TRUE(resolver.WaitStarted(1));
  // Affects only connects made from now on; the lookup already started stays held in the resolver.
  mgr->SetResolver(nullptr);
  mgr->Connect("127.0.0.1", server.Port());
  // Zero finished lookups after Connect has returned shows that it did not wait for the old one.
  EXPECT_EQ(resolver.Finished(), 0);
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Connect, 1));
  EXPECT_TRUE(rec.Events().back().success);

  // Stop (and so the destructor) leaves a lookup in progress behind.
  mgr->SetResolver(resolver.Function());
  mgr->Connect("second.test", late.Port());
  ASSERT_TRUE(resolver.WaitStarted(2));
  mgr->Stop();
  EXPECT_EQ(resolver.Finished(), 0);
  // The lookup outlives the connection object, so its late answer must not touch that object.
  mgr.reset();
  EXPECT_EQ(resolver.Finished(), 0);

  // The stale answers arrive and are dropped.
  resolver.Open();
  ASSERT_TRUE(resolver.WaitFinished(2));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(late.Accepted(), 0u);
  // The one report belongs to the connect that succeeded. The replaced connect and the one ended
  // by Stop get none, unlike a connect ended by Disconnect.
  EXPECT_EQ(rec.Count(Recorder::Event::Connect), 1u);
  EXPECT_EQ(rec.Count(Recorder::Event::Error), 0u);
}

TEST_F(ConnectionTest, EveryConnectEndsInOneConnectReport) {
  nettest::HeldResolver resolver("127.0.0.1");
  mgr->SetResolver(resolver.Function());

  // A disconnect while the name is looked up ends the connect as failed, once.
  mgr->Connect("game.test", server.Port());
  ASSERT_TRUE(resolver.WaitStarted(1));
  mgr->Disconnect();
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Connect, 1));
  auto events = rec.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Recorder::Event::Disconnect);
  EXPECT_EQ(events[1].kind, Recorder::Event::Connect);
  EXPECT_FALSE(events[1].success);

  // A lookup that answers connects, once.
  resolver.Open();
  mgr->Connect("game.test", server.Port());
  ASSERT_TRUE(rec.WaitCount(Recorder::Event::Connect, 2));
  EXPECT_TRUE(rec.Events().back().success);
  // Both lookups must have answered, the abandoned one included, before its lack of effect can be
  // checked.
  ASSERT_TRUE(resolver.WaitFinished(2));
  std::this_thread::sleep_for(100ms);
  events = rec.Events();
  // The two events of the cancelled connect plus one successful Connect make 3; the stale answer
  // adds nothing and, as the accept count shows, opens no second connection.
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(server.Accepted(), 1u);
}

}  // namespace
}  // namespace halvorn
