/*
 * Runs a TCP game server on the loopback address that answers length-prefixed frames and can
 * misbehave on request. One thread accepts connections and each connection gets its own thread,
 * which cuts the byte stream into client frames, decodes them, lets the command in each frame
 * decide the replies and writes these in the current write mode. Faults arrive either as a command
 * from the client or from the owner's calls, and both take the same path. One mutex guards the
 * connection list and the recorded frames, with a condition variable for the waiting calls; a
 * second mutex per connection keeps writes from different threads apart. Stopping joins every
 * thread before the listening descriptors are closed.
 */
#include "gameserver/GameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvorn::gameserver {
namespace {

using namespace std::chrono_literals;

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

// Has to agree with PutVarint, as ServerFrameOfTotalSize computes lengths from it: 127 takes one
// byte, 128 takes two, and 0 still takes one.
size_t VarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Advances `at` past the value. Fails when the input ends inside the value or when a tenth byte
// still announces another; `at` has moved by then, so the caller has to give up the whole body.
bool GetVarint(std::span<const uint8_t> in, size_t& at, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= in.size()) return false;
    const uint8_t b = in[at++];
    v |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// High byte first, unlike the varints: 300 is written as 01 2C.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t GetU16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

uint32_t GetU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// The match is exact, including case. An unknown name gives nullopt, which Handle ignores.
std::optional<Fault> FaultFromName(std::string_view name) {
  static const std::pair<std::string_view, Fault> kNames[] = {
      {"whole", Fault::Whole},
      {"drip", Fault::Drip},
      {"split-prefix", Fault::SplitPrefix},
      {"split-trailer", Fault::SplitTrailer},
      {"oversize", Fault::Oversize},
      {"undersize", Fault::Undersize},
      {"undecodable", Fault::Undecodable},
      {"close-mid-frame", Fault::CloseMidFrame},
      {"stop-reading", Fault::StopReading},
  };
  for (const auto& [n, f] : kNames)
    if (n == name) return f;
  return std::nullopt;
}

// Action 5 with payload AA BB becomes 08 05 12 02 AA BB. Each key byte is the field number times 8
// plus the wire type, so 08 is field 1 as a varint and 12 is field 2 with a length. Action 0 with
// no payload gives an empty body, which DecodeEnvelope reads back as the same values.
std::vector<uint8_t> EncodeEnvelope(uint32_t action, std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 12);
  if (action != 0) {  // zero values are left out, as the Protocol Buffers encoder does
    out.push_back(0x08);
    PutVarint(out, action);
  }
  if (!payload.empty()) {
    out.push_back(0x12);
    PutVarint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

// Fields other than 1 and 2 are skipped by their wire type, and a repeated field keeps its last
// value. On false the outputs may already be partly filled.
bool DecodeEnvelope(std::span<const uint8_t> body, uint32_t& action, std::vector<uint8_t>& payload) {
  action = 0;
  payload.clear();
  size_t at = 0;
  while (at < body.size()) {
    uint64_t key = 0;
    if (!GetVarint(body, at, key)) return false;
    const uint64_t field = key >> 3;
    const unsigned wire = key & 7;
    if (field == 0) return false;
    switch (wire) {
      case 0: {
        uint64_t v = 0;
        if (!GetVarint(body, at, v)) return false;
        if (field == 1) action = static_cast<uint32_t>(v);
        break;
      }
      case 1:
        // `at` never passes the end of the body, so this subtraction cannot wrap below zero.
        if (body.size() - at < 8) return false;
        at += 8;
        break;
      case 2: {
        uint64_t len = 0;
        // The length is compared with the bytes left instead of being added to `at`, because a
        // huge value could overflow that sum.
        if (!GetVarint(body, at, len) || len > body.size() - at) return false;
        if (field == 2) payload.assign(body.begin() + at, body.begin() + at + len);
        at += len;
        break;
      }
      case 5:
        if (body.size() - at < 4) return false;
        at += 4;
        break;
      // The remaining wire types have no length this loop could skip by, so the body is refused.
      default: return false;
    }
  }
  return true;
}

// The prefix counts the envelope, the result byte and the four id bytes, but not itself: a 6-byte
// envelope gives prefix 11 and 13 bytes in all. The empty vector for an oversized frame lets
// callers append it without effect.
std::vector<uint8_t> EncodeServerFrame(const ServerFrame& frame) {
  const std::vector<uint8_t> env = EncodeEnvelope(frame.action, frame.payload);
  if (env.size() + 5 > 0xFFFF) return {};  // its length would not fit the prefix
  std::vector<uint8_t> out;
  out.reserve(env.size() + 7);
  PutU16(out, static_cast<uint32_t>(env.size() + 5));
  out.insert(out.end(), env.begin(), env.end());
  out.push_back(frame.result);
  PutU32(out, frame.sessionId);
  return out;
}

// A client frame has no result byte, so its prefix is the envelope plus 4, where a server frame
// adds 5.
std::vector<uint8_t> EncodeClientFrame(uint32_t action, std::span<const uint8_t> payload, uint32_t sessionId) {
  const std::vector<uint8_t> env = EncodeEnvelope(action, payload);
  std::vector<uint8_t> out;
  out.reserve(env.size() + 6);
  PutU16(out, static_cast<uint32_t>(env.size() + 4));
  out.insert(out.end(), env.begin(), env.end());
  PutU32(out, sessionId);
  return out;
}

// Seven bytes are fixed, and the payload's own length field grows with the payload, so each field
// width is tried until it fits. For total 200 and action 1, 193 bytes are left for the envelope
// and 2 go to the action; width 1 would leave 189, which needs two bytes, and width 2 leaves 188,
// which fits. A total that no payload length produces, such as 139 with action 1, gets an empty
// payload.
std::vector<uint8_t> ServerFrameOfTotalSize(size_t total, uint32_t action, uint32_t sessionId) {
  const size_t env = total < 7 ? 0 : total - 7;
  const size_t head = action != 0 ? 1 + VarintSize(action) : 0;
  size_t payloadLen = 0;
  if (env > head) {
    for (size_t vl = 1; vl <= 5; ++vl) {
      if (env < head + 1 + vl) break;
      const size_t len = env - head - 1 - vl;
      if (VarintSize(len) == vl) {
        payloadLen = len;
        break;
      }
    }
  }
  ServerFrame f;
  f.action = action;
  f.sessionId = sessionId;
  f.payload.resize(payloadLen);
  for (size_t i = 0; i < payloadLen; ++i) f.payload[i] = static_cast<uint8_t>(i);
  return EncodeServerFrame(f);
}

// Written by hand because EncodeEnvelope writes only matching lengths. The outer prefix is right,
// so a client can cut the frame out and fails only when it decodes the body.
std::vector<uint8_t> UndecodableFrame(uint32_t sessionId) {
  // Field 2 announces 127 payload bytes but one follows: prefix 8, body 12 7F 01, result 0, id.
  return {0x00,
          0x08,
          0x12,
          0x7F,
          0x01,
          0x00,
          static_cast<uint8_t>(sessionId >> 24),
          static_cast<uint8_t>(sessionId >> 16),
          static_cast<uint8_t>(sessionId >> 8),
          static_cast<uint8_t>(sessionId)};
}

// ---- server ----------------------------------------------------------------------------------

struct GameServer::Conn {
  // Closed only by the destructor. Any thread holding a shared_ptr to the connection can therefore
  // use the number without it having been reused for another socket.
  int fd = -1;
  uint64_t id = 0;
  std::thread thread;  // guarded by the server's mutex_
  // Held for a whole Write, pauses included, so a pushed frame cannot land inside a reply that is
  // still going out.
  std::mutex writeMutex;
  // Set by Serve as it ends; from then on Active no longer counts the connection and Reap may join
  // its thread.
  std::atomic<bool> done{false};
  // Asks Serve to end. It is tested between frames too, and Newest passes over such a connection.
  std::atomic<bool> closing{false};
  std::atomic<bool> resetting{false};
  size_t trickleBytes = 0;  // set before the thread starts
  std::chrono::milliseconds tricklePause{0};
  ~Conn() {
    if (fd >= 0) ::close(fd);
  }
};

GameServer::GameServer() = default;

GameServer::~GameServer() { Stop(); }

// Port 0 lets the system pick one. A failed step puts listenFd_ back to -1, so Start can be called
// again; a running server answers false.
bool GameServer::Start(uint16_t port) {
  if (listenFd_ >= 0) return false;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  // Lets the port be bound again while closed connections of an earlier run still linger in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // getsockname has filled in the bound address, the only way to learn the port when 0 was asked
  // for.
  port_ = ntohs(addr.sin_port);
  // Polled next to the listening socket, so that Stop can wake the accept thread from a wait
  // without a timeout.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Has to come before the thread starts: after an earlier Stop the flag is still set, and
  // AcceptLoop would return at its first wake-up.
  stopping_.store(false);
  acceptThread_ = std::thread(&GameServer::AcceptLoop, this);
  return true;
}

// The accept thread is joined first, so no connection can be added after the list is taken. The
// connection threads are joined without mutex_, because Serve needs it to mark itself done;
// joining under the lock would deadlock. Calling this on a stopped server does nothing.
void GameServer::Stop() {
  if (listenFd_ < 0) return;
  stopping_.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mutex_);
    conns.swap(conns_);
    for (auto& c : conns) {
      c->closing.store(true);
      ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  // A thread paused by stopReading_ waits on cv_ and not in recv, so the shutdown alone would not
  // wake it.
  cv_.notify_all();
  for (auto& c : conns)
    if (c->thread.joinable()) c->thread.join();
  conns.clear();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void GameServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (stopping_.load()) return;
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The client may be gone again between poll and accept; the loop simply waits for the next
    // one.
    if (fd < 0) continue;
    // Without this the kernel could hold back and merge small writes, which would undo the pieces
    // that the drip and split modes send.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conn->trickleBytes = trickleBytes_.load();
    conn->tricklePause = std::chrono::milliseconds(tricklePauseMs_.load());
    if (conn->trickleBytes > 0) {
      // A small window, so that the client's writes wait on the trickle rather than on buffers.
      const int size = static_cast<int>(conn->trickleBytes);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    {
      // The thread is started under the lock, so whoever finds the connection in the list also
      // finds its thread set and can join it.
      std::lock_guard lock(mutex_);
      conn->id = ++accepted_;
      conns_.push_back(conn);
      conn->thread = std::thread(&GameServer::Serve, this, conn);
    }
    cv_.notify_all();
    // Finished connections are collected only here and in Stop, so they stay in conns_ until the
    // next client arrives.
    Reap();
  }
}

// TCP keeps no frame borders, so `buffer` carries an incomplete frame over to the next recv. The
// shared_ptr parameter keeps the connection alive while the thread runs.
void GameServer::Serve(std::shared_ptr<Conn> conn) {
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> chunk(65536);
  const size_t trickle = conn->trickleBytes;
  for (;;) {
    // Tested before each recv, so a thread already blocked there still takes one more chunk before
    // it pauses.
    if (stopReading_.load()) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !stopReading_.load() || conn->closing.load() || stopping_.load(); });
      if (conn->closing.load() || stopping_.load()) break;
      continue;
    }
    // With 10 bytes and a pause of 50 ms the server takes at most 200 bytes a second.
    if (trickle > 0) std::this_thread::sleep_for(conn->tricklePause);
    const ssize_t n = ::recv(conn->fd, chunk.data(), trickle > 0 ? trickle : chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the client closed or another thread shut the socket down; a negative value is an
    // error.
    if (n <= 0) break;
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
    size_t at = 0;
    bool bad = false;
    std::vector<uint8_t> replies;
    while (buffer.size() - at >= 2 && !conn->closing.load()) {
      const uint32_t len = GetU16(buffer.data() + at);
      if (len < 4) {  // no room for the session id: the stream is broken
        bad = true;
        break;
      }
      // The prefix does not count its own two bytes: length 10 needs 12 in the buffer, and with 11
      // the loop goes back to recv.
      if (buffer.size() - at < len + 2) break;
      ClientFrame f;
      // The last four counted bytes are the session id. Length 4 leaves an empty body, which
      // decodes as action 0.
      const std::span<const uint8_t> body(buffer.data() + at + 2, len - 4);
      if (!DecodeEnvelope(body, f.action, f.payload)) {
        bad = true;
        break;
      }
      f.sessionId = GetU32(buffer.data() + at + 2 + len - 4);
      f.connection = conn->id;
      at += len + 2;
      Handle(*conn, f, replies);
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    // All replies to one chunk leave in a single Write, and those to frames ahead of a broken one
    // still go out before the connection ends.
    if (!replies.empty() && !conn->closing.load()) Write(*conn, replies, writeMode_.load());
    if (bad || conn->closing.load()) break;
  }
  if (conn->resetting.load()) {
    // Closes the socket (with RST) while the descriptor number stays valid for other threads.
    const int spare = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // dup2 closes the old socket and puts the unconnected spare under the same number in one step;
    // ~Conn closes that later.
    if (spare >= 0) {
      ::dup2(spare, conn->fd);
      ::close(spare);
    }
  } else {
    ::shutdown(conn->fd, SHUT_RDWR);
  }
  {
    std::lock_guard lock(mutex_);
    conn->done.store(true);
  }
  cv_.notify_all();
}

void GameServer::Handle(Conn& conn, const ClientFrame& f, std::vector<uint8_t>& replies) {
  // Recorded before any reply is written, so a client that has its answer can count on the frame
  // being in Received().
  if (record_.load()) {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(f);
    }
    cv_.notify_all();
  }
  // A reply too long for the server frame (the client may send one byte more) is not sent.
  auto append = [&](const ServerFrame& s) {
    const std::vector<uint8_t> bytes = EncodeServerFrame(s);
    replies.insert(replies.end(), bytes.begin(), bytes.end());
  };
  switch (f.action) {
    case CMD_REPLY_RESULT: {
      ServerFrame s;
      s.action = f.action;
      // The first payload byte picks the result and the rest is sent back: 05 AA BB answers result
      // 5 with payload AA BB.
      s.result = f.payload.empty() ? 0 : f.payload[0];
      if (!f.payload.empty()) s.payload.assign(f.payload.begin() + 1, f.payload.end());
      s.sessionId = f.sessionId;
      append(s);
      return;
    }
    case CMD_PUSH: {
      if (f.payload.size() < 8) return;
      // Four bytes of count, four of action, then the payload: 00000003 00000007 AA sends three
      // frames of action 7 carrying AA. A payload under 8 bytes is ignored.
      const uint32_t count = GetU32(f.payload.data());
      ServerFrame s;
      s.action = GetU32(f.payload.data() + 4);
      s.payload.assign(f.payload.begin() + 8, f.payload.end());
      for (uint32_t i = 0; i < count; ++i) append(s);
      return;
    }
    case CMD_FAULT: {
      const std::string name(f.payload.begin(), f.payload.end());
      if (auto fault = FaultFromName(name)) {
        // What was answered before the fault goes out first.
        if (!replies.empty()) Write(conn, replies, writeMode_.load());
        // Serve writes whatever is left in `replies`, so without this the same answers would go
        // out twice.
        replies.clear();
        Apply(conn, *fault, f.sessionId);
      }
      return;
    }
    default:
      if (echo_.load()) {
        ServerFrame s;
        s.action = f.action;
        s.payload = f.payload;
        s.result = replyResult_.load();
        s.sessionId = f.sessionId;
        append(s);
      }
  }
}

bool GameServer::Write(Conn& conn, std::span<const uint8_t> bytes, WriteMode mode) {
  std::lock_guard lock(conn.writeMutex);
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  switch (mode) {
    case WriteMode::Whole: return SendAll(conn.fd, p, n);
    case WriteMode::Drip:
      // At 1 ms or more per byte, a 1000-byte reply takes at least a second, and other writers to
      // this connection wait that long.
      for (size_t i = 0; i < n; ++i) {
        if (!SendAll(conn.fd, p + i, 1)) return false;
        std::this_thread::sleep_for(1ms);
      }
      return true;
    case WriteMode::SplitPrefix:
    case WriteMode::SplitTrailer: {
      // The first cut falls between the two prefix bytes, the second inside the closing session
      // id: 13 bytes are split as 1 + 12 or 11 + 2. When several frames are written together, only
      // the first prefix or the last id is split.
      const size_t cut = mode == WriteMode::SplitPrefix ? std::min<size_t>(1, n) : (n > 2 ? n - 2 : 0);
      if (!SendAll(conn.fd, p, cut)) return false;
      std::this_thread::sleep_for(20ms);
      return SendAll(conn.fd, p + cut, n - cut);
    }
  }
  return false;
}

// The first four faults change the write mode of the whole server, for later writes on every
// connection. The mode is passed as Whole for the broken frames, so they go out the same way
// whatever mode is set.
bool GameServer::Apply(Conn& conn, Fault fault, uint32_t sessionId) {
  switch (fault) {
    case Fault::Whole: writeMode_.store(WriteMode::Whole); return true;
    case Fault::Drip: writeMode_.store(WriteMode::Drip); return true;
    case Fault::SplitPrefix: writeMode_.store(WriteMode::SplitPrefix); return true;
    case Fault::SplitTrailer: writeMode_.store(WriteMode::SplitTrailer); return true;
    case Fault::Oversize: {
      // The prefix announces 65535 bytes, but only ten follow and the connection stays open.
      std::vector<uint8_t> bytes(12, 0x5A);
      bytes[0] = bytes[1] = 0xFF;
      return Write(conn, bytes, WriteMode::Whole);
    }
    case Fault::Undersize: {
      // Length 3 is less than the 5 bytes that the result and session id take.
      const uint8_t bytes[] = {0x00, 0x03, 0x00, 0x00, 0x00};
      return Write(conn, bytes, WriteMode::Whole);
    }
    case Fault::Undecodable: return Write(conn, UndecodableFrame(sessionId), WriteMode::Whole);
    case Fault::CloseMidFrame: {
      ServerFrame s;
      s.action = 1;
      s.payload.assign(32, 0x33);
      s.sessionId = sessionId;
      const std::vector<uint8_t> bytes = EncodeServerFrame(s);
      // The frame has 43 bytes, so 21 go out after a prefix that announces 41.
      const bool ok = Write(conn, std::span<const uint8_t>(bytes).first(bytes.size() / 2), WriteMode::Whole);
      Close(conn);
      return ok;
    }
    // Pauses reading on every connection, not just this one.
    case Fault::StopReading: SetStopReading(true); return true;
  }
  return false;
}

// Only asks for the end: shutdown makes a blocked recv return, and Serve finishes the rest on its
// own thread.
void GameServer::Close(Conn& conn) {
  conn.closing.store(true);
  ::shutdown(conn.fd, SHUT_RDWR);
  cv_.notify_all();
}

void GameServer::SetStopReading(bool on) {
  {
    // The flag is atomic, yet it is set under the lock so that a waiter cannot test it, miss the
    // notification and then sleep on.
    std::lock_guard lock(mutex_);
    stopReading_.store(on);
  }
  cv_.notify_all();
}

// Searches from the back, where AcceptLoop adds connections. The returned pointer keeps the
// descriptor open after the lock is released.
std::shared_ptr<GameServer::Conn> GameServer::Newest() const {
  std::lock_guard lock(mutex_);
  for (auto it = conns_.rbegin(); it != conns_.rend(); ++it)
    if (!(*it)->done.load() && !(*it)->closing.load()) return *it;
  return nullptr;
}

bool GameServer::Push(const ServerFrame& frame) {
  auto c = Newest();
  return c && Write(*c, EncodeServerFrame(frame), writeMode_.load());
}

bool GameServer::PushFrames(const std::vector<ServerFrame>& frames) {
  auto c = Newest();
  if (!c) return false;
  std::vector<uint8_t> bytes;
  for (const ServerFrame& f : frames) {
    const std::vector<uint8_t> one = EncodeServerFrame(f);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // One write in Whole mode, whatever mode is set, so that the frames can reach the client
  // together.
  return Write(*c, bytes, WriteMode::Whole);
}

// Sends the bytes as they are, without a prefix or any check, but still in the current write mode.
bool GameServer::PushRaw(std::span<const uint8_t> bytes) {
  auto c = Newest();
  return c && Write(*c, bytes, writeMode_.load());
}

bool GameServer::CloseMidFrame(const ServerFrame& frame) {
  auto c = Newest();
  if (!c) return false;
  const std::vector<uint8_t> bytes = EncodeServerFrame(frame);
  const bool ok = Write(*c, std::span<const uint8_t>(bytes).first(bytes.size() / 2), WriteMode::Whole);
  Close(*c);
  return ok;
}

bool GameServer::Trigger(Fault fault) {
  auto c = Newest();
  // Reading can be stopped before any client connects; the other faults need a live connection.
  if (!c) return fault == Fault::StopReading ? (SetStopReading(true), true) : false;
  return Apply(*c, fault, 0);
}

// Each connection copies these values when it is accepted, so a change reaches later connections
// only. Zero bytes turns the trickle off.
void GameServer::SetTrickleReading(size_t bytes, std::chrono::milliseconds pause) {
  trickleBytes_.store(bytes);
  tricklePauseMs_.store(pause.count());
  // Connections take their first window from the listening socket, so that is where it is kept
  // small.
  if (listenFd_ >= 0 && bytes > 0) {
    const int size = static_cast<int>(bytes);
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
}

void GameServer::ResetConnections() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mutex_);
    conns = conns_;
  }
  for (auto& c : conns) {
    // A zero linger time makes the last close send RST. Shutting the read side down (which sends
    // nothing) wakes the serving thread, which then drops the socket.
    const linger abort{1, 0};
    ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // Set before `closing`, because Serve looks at `resetting` as soon as it has left its loop and
    // would otherwise shut down in the ordinary way.
    c->resetting.store(true);
    c->closing.store(true);
    ::shutdown(c->fd, SHUT_RD);
  }
  cv_.notify_all();
}

void GameServer::CloseConnections() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mutex_);
    conns = conns_;
  }
  for (auto& c : conns) Close(*c);
}

// Counts every connection since construction, since Start does not reset it. The same counter
// supplies the connection ids, which begin at 1.
size_t GameServer::Accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

// Finished connections may still be listed until Reap runs, so they are left out of the count by
// their flag.
size_t GameServer::Active() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(conns_.begin(), conns_.end(), [](const auto& c) { return !c->done.load(); }));
}

std::vector<ClientFrame> GameServer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t GameServer::ReceivedCount() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

void GameServer::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

// Satisfied by `count` or more frames, at once if they are already there, and false on timeout.
// ClearReceived makes the count start from zero again.
bool GameServer::WaitReceived(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool GameServer::WaitAccepted(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

// Waits for exactly `count`, unlike the two waits above, so it can also wait for 0 after
// connections were closed.
bool GameServer::WaitActive(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] {
    return static_cast<size_t>(
               std::count_if(conns_.begin(), conns_.end(), [](const auto& c) { return !c->done.load(); })) == count;
  });
}

// Finished connections are moved out under the lock and joined after it is released, so other
// callers need not wait for a thread to end.
void GameServer::Reap() {
  std::vector<std::shared_ptr<Conn>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->done.load()) {
        finished.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished)
    if (c->thread.joinable()) c->thread.join();
}

}  // namespace halvorn::gameserver
