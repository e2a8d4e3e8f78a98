// Session handler against the loopback game server, next to a plain blocking socket client that
// frames the same messages by hand.
//
//   RoundTrip/*:  one small message: queue, send, echo, deliver (Update stepped as fast as it can
//                 go); the per-message median is the figure (goal: under 1 ms).
//   Echo100k/*:   100,000 messages of 100 bytes echoed and delivered in order; messages per second
//                 (goal: at least half of the blocking client's rate).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "gameserver/GameServer.h"
#include "net/NetHandler2.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using halvorn::NetHandler2;

constexpr int kEchoCount = 100000;
constexpr size_t kEchoSize = 100;

// Started on first use and shared by all rows. It is held by a plain pointer, so no destructor
// runs at exit.
halvorn::gameserver::GameServer& Server() {
  static auto* server = [] {
    engine::Log::setEcho(false);
    auto* s = new halvorn::gameserver::GameServer();
    s->SetRecord(false);
    if (!s->Start()) throw std::runtime_error("cannot start the loopback game server");
    return s;
  }();
  return *server;
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The index is p times the count, rounded down: 250 samples at 0.99 give 247.5, so index 247. The
// cap keeps p = 1 inside the array.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Figures of the reference client, for the side-by-side ratio in our rows.
double g_refRoundTripMedianUs = 0;
// Both figures stay 0 until their reference row has run in this process.
double g_refEchoRate = 0;

// ---- the reference: a blocking socket, frames written and cut by hand -------------------------

class BlockingClient {
 public:
  BlockingClient() {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Server().Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      throw std::runtime_error("reference client cannot connect");
    // Without this the kernel may hold a small frame back to join it with later ones, which would
    // distort the round trip times.
    const int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~BlockingClient() { ::close(_fd); }

  // Seven bits per byte, lowest first, with the top bit set on each byte but the last: 300 becomes
  // AC 02. A 32-bit value takes at most five bytes, which `out` must have room for.
  static size_t PutVarint(uint8_t* out, uint32_t v) {
    size_t n = 0;
    while (v >= 0x80) {
      out[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
  }

  // u16 length | 08 action 12 len payload | u32 session
  static size_t Frame(uint8_t* out, uint32_t action, const uint8_t* payload, size_t size, uint32_t session) {
    // The first two bytes are left free for the length, which is known only once the body is
    // written.
    size_t at = 2;
    out[at++] = 0x08;
    at += PutVarint(out + at, action);
    out[at++] = 0x12;
    at += PutVarint(out + at, static_cast<uint32_t>(size));
    std::memcpy(out + at, payload, size);
    at += size;
    // The length counts the body and the four session bytes but not itself. With a 16-byte payload
    // and action 1 the body is 20 bytes, the length 24 and the whole frame 26. It has to fit in 16
    // bits.
    const size_t len = at - 2 + 4;
    out[0] = static_cast<uint8_t>(len >> 8);
    out[1] = static_cast<uint8_t>(len);
    for (int s = 24; s >= 0; s -= 8) out[at++] = static_cast<uint8_t>(session >> s);
    return at;
  }

  // send may accept only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
  // turns a closed connection into an error return instead of a SIGPIPE that would end the
  // process.
  void SendAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(_fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) throw std::runtime_error("reference send failed");
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  // Blocks until one whole server frame is buffered; returns its session id and payload span.
  uint32_t ReadFrame(const uint8_t*& payload, size_t& payloadSize) {
    // Each pass first tries to cut a frame from the bytes already held and calls recv only when
    // none is complete, so one recv can serve many calls.
    for (;;) {
      if (_held - _at >= 2) {
        const size_t len = (size_t{_buf[_at]} << 8) | _buf[_at + 1];
        if (_held - _at >= len + 2) {
          const uint8_t* body = _buf.data() + _at + 2;
          // A server frame has one more byte than a client frame, between the body and the four
          // session bytes; hence 5 here and the + 1 where the session is read.
          const size_t bodyLen = len - 5;
          // Decode the two fields by hand (number, then payload).
          size_t i = 0;
          payload = nullptr;
          payloadSize = 0;
          // Each field is a key byte and a varint. For key 0x12 the varint is the payload's length
          // and the payload is stepped over; for other keys it is the value itself and is dropped.
          while (i < bodyLen) {
            const uint8_t key = body[i++];
            uint64_t v = 0;
            for (int shift = 0;; shift += 7) {
              const uint8_t b = body[i++];
              v |= uint64_t{b & 0x7Fu} << shift;
              if ((b & 0x80) == 0) break;
            }
            if (key == 0x12) {
              payload = body + i;
              payloadSize = v;
              i += v;
            }
          }
          const uint8_t* t = body + bodyLen + 1;
          const uint32_t session = (uint32_t{t[0]} << 24) | (uint32_t{t[1]} << 16) | (uint32_t{t[2]} << 8) | t[3];
          // Only the read position moves. The payload pointer still points into _buf, so it holds
          // until the next ReadFrame, which may shift or overwrite those bytes.
          _at += len + 2;
          return session;
        }
      }
      // Moves the unfinished frame to the front to make room behind it. A frame is at most 65,537
      // bytes and the buffer 131,072, so recv always gets a non-zero size, and a return of 0 can
      // only mean that the peer closed.
      if (_at > 0) {
        std::memmove(_buf.data(), _buf.data() + _at, _held - _at);
        _held -= _at;
        _at = 0;
      }
      const ssize_t n = ::recv(_fd, _buf.data() + _held, _buf.size() - _held, 0);
      if (n <= 0) throw std::runtime_error("reference receive failed");
      _held += static_cast<size_t>(n);
    }
  }

 private:
  int _fd = -1;
  std::vector<uint8_t> _buf = std::vector<uint8_t>(1 << 17);
  // The bytes from _at up to _held are received but not yet cut into frames.
  size_t _held = 0;
  size_t _at = 0;
};

// ---- our side ---------------------------------------------------------------------------------

class CountingHooks : public halvorn::NetScriptHooks {
 public:
  size_t protos = 0;
  size_t results = 0;
  uint32_t lastSession = 0;
  // Once false it stays false, so one check after the run covers every message.
  bool inOrder = true;
  halvorn::NetScriptFunctions Resolve(NetHandler2&) override {
    halvorn::NetScriptFunctions f;
    // Session ids must rise strictly: a repeated or lower id counts as out of order, a gap does
    // not.
    f.ProtoHandle = [this](NetHandler2&, uint32_t session, uint32_t, std::string_view) {
      if (session <= lastSession) inOrder = false;
      lastSession = session;
      ++protos;
    };
    f.SendProtoResultHandle = [this](NetHandler2&, uint32_t, uint32_t, bool) { ++results; };
    return f;
  }
  void SetProtoGlobals(NetHandler2&, uint32_t, std::string_view) override {}
};

// The hooks are declared before the handler and so destroyed after it, which matters because the
// functions they hand out keep a bare `this`.
struct Session {
  std::shared_ptr<CountingHooks> hooks = std::make_shared<CountingHooks>();
  NetHandler2 handler{"bench"};
  Session() {
    handler.SetScriptHooks(hooks);
    bool up = false, done = false;
    // The callback sets locals of this constructor, and Update is called until it has run or five
    // seconds have passed. A timeout leaves `up` false and throws just as a refused connection
    // does.
    handler.Connect("127.0.0.1", Server().Port(), [&](bool ok) {
      up = ok;
      done = true;
    });
    const auto end = Clock::now() + 5s;
    while (!done && Clock::now() < end) handler.Update();
    if (!up) throw std::runtime_error("handler cannot connect");
  }
};

void RoundTrip_BlockingSocket(benchmark::State& state) {
  BlockingClient client;
  uint8_t frame[64];
  const uint8_t payload[16] = {};
  std::vector<double> us;
  uint32_t session = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Ids start at 1 and the reply must carry the id just sent, which ties each time to its own
    // message.
    const size_t n = BlockingClient::Frame(frame, 1, payload, sizeof payload, ++session);
    client.SendAll(frame, n);
    const uint8_t* p = nullptr;
    size_t size = 0;
    if (client.ReadFrame(p, size) != session) state.SkipWithError("reply out of order");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  // The library may call this function several times while it looks for an iteration count; the
  // last call's median is the one kept.
  g_refRoundTripMedianUs = Median(us);
  state.counters["median_us"] = g_refRoundTripMedianUs;
  state.counters["p99_us"] = Percentile(us, 0.99);
}

void RoundTrip_NetHandler2(benchmark::State& state) {
  Session s;
  const std::vector<uint8_t> payload(16, 0);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Read before the message is queued, so that the wait below ends on its reply. One message is
    // under way at a time.
    const size_t before = s.hooks->protos;
    s.handler.QueueSend(1, payload);
    while (s.hooks->protos == before) s.handler.Update();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double median = Median(us);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = Percentile(us, 0.99);
  state.counters["ref_median_us"] = g_refRoundTripMedianUs;
  state.counters["goal_met"] = median < 1000 ? 1 : 0;  // median under 1 ms
}

void Echo100k_BlockingSocket(benchmark::State& state) {
  BlockingClient client;
  const std::vector<uint8_t> payload(kEchoSize, 0x61);
  uint32_t session = 0;
  Clock::duration busy{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Ids run on over the iterations: the first uses 1 to 100,000, the second starts at 100,001.
    const uint32_t first = session + 1;
    // One thread writes (one send per frame), this one reads: the usual shape of a blocking client.
    std::thread writer([&client, &payload, first] {
      uint8_t frame[256];
      for (int i = 0; i < kEchoCount; ++i) {
        const size_t n =
            BlockingClient::Frame(frame, 1, payload.data(), payload.size(), first + static_cast<uint32_t>(i));
        client.SendAll(frame, n);
      }
    });
    // Reading has to go on while the writer sends: 100,000 frames of 110 bytes are 11 MB, and with
    // nobody reading the socket buffers could fill and block both ends.
    bool inOrder = true;
    for (int i = 0; i < kEchoCount; ++i) {
      const uint8_t* p = nullptr;
      size_t size = 0;
      // A mismatch is only noted. The remaining replies are still read, so the writer can finish
      // and the next iteration starts with an empty stream.
      if (client.ReadFrame(p, size) != first + static_cast<uint32_t>(i) || size != kEchoSize) inOrder = false;
    }
    writer.join();
    busy += Clock::now() - t0;
    session = first + kEchoCount - 1;
    if (!inOrder) state.SkipWithError("echo out of order");
  }
  state.SetItemsProcessed(state.iterations() * kEchoCount);
  g_refEchoRate = static_cast<double>(state.iterations() * kEchoCount) / std::chrono::duration<double>(busy).count();
  state.counters["msgs_per_s"] = g_refEchoRate;
}

void Echo100k_NetHandler2(benchmark::State& state) {
  Session s;
  const std::vector<uint8_t> payload(kEchoSize, 0x61);
  Clock::duration busy{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The count is never reset, so the target is relative: 100,000 in the first iteration, 200,000
    // in the second.
    const size_t target = s.hooks->protos + kEchoCount;
    // Queuing is part of the measured time, as building the frames is for the reference.
    for (int i = 0; i < kEchoCount; ++i) s.handler.QueueSend(1, payload);
    while (s.hooks->protos < target) s.handler.Update();
    busy += Clock::now() - t0;
  }
  if (!s.hooks->inOrder) state.SkipWithError("echo out of order");
  state.SetItemsProcessed(state.iterations() * kEchoCount);
  const double rate =
      static_cast<double>(state.iterations() * kEchoCount) / std::chrono::duration<double>(busy).count();
  state.counters["msgs_per_s"] = rate;
  state.counters["ref_msgs_per_s"] = g_refEchoRate;
  // Stays 0 when the reference row did not run, for example under a filter.
  state.counters["vs_ref"] = g_refEchoRate > 0 ? rate / g_refEchoRate : 0;
  state.counters["goal_met"] = rate >= 0.5 * g_refEchoRate ? 1 : 0;  // at least half the reference
}

// The reference rows run first so that ours can print the ratio.
BENCHMARK(RoundTrip_BlockingSocket)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(RoundTrip_NetHandler2)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
// Five iterations make 500,000 messages per row. Real time counts the work of the other threads
// too.
BENCHMARK(Echo100k_BlockingSocket)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Echo100k_NetHandler2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
