#pragma once
// A game server for tests, benchmarks and the demo: TCP on 127.0.0.1 only, speaking the server
// side of the game-server frame.
//
//   client -> server:  u16 len = N + 4 | N envelope bytes | u32 session id
//   server -> client:  u16 len = N + 5 | N envelope bytes | u8 result | u32 session id
//   envelope: field 1 varint `action`, field 2 bytes `payload` (Protocol Buffers wire format)
//
// The frame and envelope code here is written apart from the client's (src/net), so that each
// side checks the other.
//
// Behaviour: every client frame is echoed (same number, payload and session id, result byte 0 or
// the one set). Three message numbers are commands instead, so that a script can drive the server:
// CMD_REPLY_RESULT, CMD_PUSH and CMD_FAULT (below). Tests can also push frames, raw bytes and
// faults from their own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halvorn::gameserver {

struct ServerFrame {
  uint32_t action = 0;
  std::vector<uint8_t> payload;
  uint8_t result = 0;
  uint32_t sessionId = 0;
};

struct ClientFrame {
  uint32_t action = 0;
  std::vector<uint8_t> payload;
  uint32_t sessionId = 0;
  uint64_t connection = 0;  // 1 for the first accepted connection, 2 for the next...
};

// How the server writes a frame (or a group of frames) to the socket.
enum class WriteMode {
  Whole,         // one write
  Drip,          // one byte per write, with a short pause between them
  SplitPrefix,   // the first byte, a pause, then the rest (cut inside the length prefix)
  SplitTrailer,  // all but the last two bytes, a pause, then those (cut inside the session id)
};

// Scripted faults, by name for CMD_FAULT.
enum class Fault {
  Whole,          // "whole": back to one write per reply
  Drip,           // "drip"
  SplitPrefix,    // "split-prefix"
  SplitTrailer,   // "split-trailer"
  Oversize,       // "oversize": a prefix announcing 65,537 bytes, then some of them
  Undersize,      // "undersize": a prefix of 3 (below the 5-byte trailer)
  Undecodable,    // "undecodable": a complete frame whose envelope does not decode
  CloseMidFrame,  // "close-mid-frame": half a frame, then the connection is closed
  StopReading,    // "stop-reading": the server stops reading from its connections
};
std::optional<Fault> FaultFromName(std::string_view name);

// Envelope and frame helpers (server side).
std::vector<uint8_t> EncodeEnvelope(uint32_t action, std::span<const uint8_t> payload);
bool DecodeEnvelope(std::span<const uint8_t> body, uint32_t& action, std::vector<uint8_t>& payload);
// Empty when the envelope is too long for the 16-bit length prefix.
std::vector<uint8_t> EncodeServerFrame(const ServerFrame& frame);
std::vector<uint8_t> EncodeClientFrame(uint32_t action, std::span<const uint8_t> payload, uint32_t sessionId);
// A result-0 server frame of exactly `total` bytes (at least 7); payload bytes are 0..255 repeated.
std::vector<uint8_t> ServerFrameOfTotalSize(size_t total, uint32_t action, uint32_t sessionId);
// A complete frame (result 0) whose envelope announces more payload bytes than it holds.
std::vector<uint8_t> UndecodableFrame(uint32_t sessionId);

class GameServer {
 public:
  // payload[0] = result byte; the reply carries payload[1..] with that result.
  static constexpr uint32_t CMD_REPLY_RESULT = 0x7FFF0001;
  // payload = u32 count, u32 action (big-endian), data: `count` frames (session 0) in one write.
  static constexpr uint32_t CMD_PUSH = 0x7FFF0002;
  // payload = a fault name; the fault is applied to the asking connection.
  static constexpr uint32_t CMD_FAULT = 0x7FFF0003;

  GameServer();
  ~GameServer();  // Stop()
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port). False when binding fails.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t Port() const { return port_; }

  void SetEcho(bool on) { echo_.store(on); }
  void SetReplyResult(uint8_t result) { replyResult_.store(result); }
  void SetWriteMode(WriteMode mode) { writeMode_.store(mode); }
  void SetStopReading(bool on);
  // Reads at most `bytes` per receive, pausing `pause` before each, from connections accepted
  // after the call, whose receive buffers are also kept small (`bytes` 0: read normally).
  void SetTrickleReading(size_t bytes, std::chrono::milliseconds pause);
  void SetRecord(bool on) { record_.store(on); }  // keep received frames (default on)

  // To the newest open connection; false when there is none.
  bool Push(const ServerFrame& frame);
  bool PushFrames(const std::vector<ServerFrame>& frames);  // in one write
  bool PushRaw(std::span<const uint8_t> bytes);             // in the current write mode
  bool CloseMidFrame(const ServerFrame& frame);
  bool Trigger(Fault fault);
  void CloseConnections();
  // Aborts every connection with a reset (RST) instead of an orderly close.
  void ResetConnections();

  size_t Accepted() const;
  size_t Active() const;
  std::vector<ClientFrame> Received() const;
  size_t ReceivedCount() const;
  void ClearReceived();
  bool WaitReceived(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitAccepted(size_t count, std::chrono::milliseconds timeout) const;
  bool WaitActive(size_t count, std::chrono::milliseconds timeout) const;
  // Joins the threads of connections that have ended.
  void Reap();

 private:
  struct Conn;
  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> conn);
  void Handle(Conn& conn, const ClientFrame& frame, std::vector<uint8_t>& replies);
  bool Write(Conn& conn, std::span<const uint8_t> bytes, WriteMode mode);
  bool Apply(Conn& conn, Fault fault, uint32_t sessionId);
  void Close(Conn& conn);
  std::shared_ptr<Conn> Newest() const;

  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> echo_{true};
  std::atomic<uint8_t> replyResult_{0};
  std::atomic<WriteMode> writeMode_{WriteMode::Whole};
  std::atomic<bool> stopReading_{false};
  std::atomic<bool> record_{true};
  std::atomic<size_t> trickleBytes_{0};
  std::atomic<int64_t> tricklePauseMs_{0};

  mutable std::mutex mutex_;  // connections, received frames, counters
  mutable std::condition_variable cv_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<ClientFrame> received_;
  size_t accepted_ = 0;
};

}  // namespace halvorn::gameserver
