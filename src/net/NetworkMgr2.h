#pragma once
// One TCP connection to the game server: resolves the address, connects and receives on a thread
// of its own, keeps the receive buffer where partial frames wait for their remaining bytes, and
// writes finished frames. It knows nothing of messages: the owner (INetHandler2) cuts frames out of
// the buffered bytes and says how many it consumed.
//
// Threads: Connect and Stop are main-thread calls; Send, Disconnect and SocketShutdown may come
// from any thread. The owner's callbacks run on the connection thread (OnConnect, OnRecv, and
// OnError/OnDisconnect of the receive side) or on whichever thread sent or disconnected.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "net/NetworkErrorCode2.h"

namespace halvorn {

class INetHandler2 {
 public:
  virtual ~INetHandler2() = default;
  virtual void OnConnect(bool bSuccess) = 0;
  virtual void OnDisconnect() = 0;
  // `data` holds every buffered byte, the first incomplete frame at its front. Returns how many
  // bytes were consumed from the front (0 when nothing was complete).
  virtual int OnRecv(std::span<const uint8_t> data) = 0;
  virtual void OnError(NetworkErrorCode2 errorCode, const std::string& msg) = 0;
  virtual void OnClose() = 0;  // part of the interface; the connection never calls it
  // -1 after an OnRecv that met a frame in error, else 0.
  virtual int LastError() const = 0;
};

class NetworkMgr2 {
 public:
  static constexpr uint32_t RECVBUFFER_SIZE_DEFAULT = 65536;
  static constexpr int SEND_TIMEOUT_MS_DEFAULT = 5000;

  explicit NetworkMgr2(INetHandler2* handler = nullptr);
  ~NetworkMgr2();  // Stop()
  NetworkMgr2(const NetworkMgr2&) = delete;
  NetworkMgr2& operator=(const NetworkMgr2&) = delete;

  INetHandler2* NetHandler() const { return _netHandler.load(); }
  void SetNetHandler(INetHandler2* handler) { _netHandler.store(handler); }

  // Closes the current connection (reported through OnDisconnect), waits for its thread to end,
  // then starts a new thread that connects with a fresh socket and an empty buffer. Returns at
  // once; the outcome arrives as OnConnect. Main thread.
  void Connect(const std::string& ip, int port);
  // Writes the whole frame, blocking up to the send time-out; true when the socket took it all.
  // One write at a time, whatever the calling thread.
  bool Send(std::span<const uint8_t> buffer);
  // The same, telling how many bytes the socket took before a failure (all of them on success).
  bool Send(std::span<const uint8_t> buffer, size_t& written);
  // Closes the connection and reports OnDisconnect once. A call made while another is running
  // waits for it and then finds nothing left to do.
  void Disconnect();
  // Shuts both directions of the socket without closing it (the receive side then disconnects).
  void SocketShutdown();
  // Disconnects and waits until the connection thread has ended. Main thread.
  void Stop();

  bool IsConnected() const;
  int Id() const { return _id; }
  // Time-out of one blocked socket write in milliseconds, for connects made after the call.
  void SetSendTimeoutMs(int ms) { _sendTimeoutMs.store(ms); }

  // Number of connection objects created so far in the process.
  static int IdIndex() { return _idIndex.load(); }
  // Four dot-separated decimal fields 0..255, each of one or two digits (a leading 0 allowed) or
  // three digits without a leading 0.
  static bool IsIPv4Literal(std::string_view ip);
  // A literal as its normal text form; otherwise the last IPv4 address the resolver returns.
  static std::optional<std::string> ResolveIPv4(const std::string& host);

 private:
  struct Link;
  void Run(std::shared_ptr<Link> link, std::string ip, int port);
  void ReceiveLoop(Link& link);
  void ReportConnectFailure(const std::shared_ptr<Link>& link, const std::string& what);
  void DisconnectLink(const std::shared_ptr<Link>& target);
  void AbandonThread();

  std::atomic<INetHandler2*> _netHandler;
  mutable std::mutex _mutex;              // guards _link, _threadLink and each link's fd publication
  std::shared_ptr<Link> _link;            // the open connection; null before a connect, after a disconnect
  std::weak_ptr<Link> _threadLink;        // the connection the thread serves, while it runs
  std::thread _thread;                    // touched by the main thread only
  std::recursive_mutex _disconnectMutex;  // serialises disconnects with connect reports
  std::atomic<bool> _disconnecting{false};
  std::mutex _sendMutex;  // one socket write at a time
  std::atomic<int> _sendTimeoutMs{SEND_TIMEOUT_MS_DEFAULT};
  const int _id;

  static std::atomic<int> _idIndex;
};

}  // namespace halvorn
