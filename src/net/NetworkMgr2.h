#pragma once
// One TCP connection to the game server: resolves the address, connects and receives on a thread
// of its own, keeps the receive buffer where partial frames wait for their remaining bytes, and
// writes finished frames. It knows nothing of messages: the owner (INetHandler2) cuts frames out of
// the buffered bytes and says how many it consumed.
//
// Threads: Connect, Abandon and Stop are main-thread calls and never wait for a name lookup or a
// connect: a lookup runs on a detached thread of its own, whose result is dropped when the connect
// it served was closed or replaced meanwhile. Send, Disconnect and SocketShutdown may come from any
// thread. The owner's callbacks run on the connection thread (OnConnect, OnRecv, and
// OnError/OnDisconnect of the receive side) or on whichever thread sent or disconnected.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/Result.h"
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

  // Turns a host name into the text form of an IPv4 address. Called on a thread of its own, which
  // nothing waits for; it may block as long as it likes.
  using Resolver = std::function<engine::Result<std::string>(const std::string& host)>;

  explicit NetworkMgr2(INetHandler2* handler = nullptr);
  ~NetworkMgr2();  // Stop()
  NetworkMgr2(const NetworkMgr2&) = delete;
  NetworkMgr2& operator=(const NetworkMgr2&) = delete;

  INetHandler2* NetHandler() const { return _netHandler.load(); }
  void SetNetHandler(INetHandler2* handler) { _netHandler.store(handler); }

  // Abandons the current connect and closes the connection (reported through OnDisconnect), then
  // starts a new thread that connects with a fresh socket and an empty buffer. Returns at once;
  // the outcome arrives as exactly one OnConnect, unless the connect is itself abandoned first.
  // A Disconnect before the socket is connected ends it in OnConnect(false). Main thread.
  void Connect(const std::string& ip, int port);
  // Writes the whole frame, waiting at most the send time-out for all of it; true when the socket
  // took it all. One write at a time, whatever the calling thread.
  bool Send(std::span<const uint8_t> buffer);
  // The same, telling how many bytes the socket took before a failure (all of them on success).
  bool Send(std::span<const uint8_t> buffer, size_t& written);
  // Closes the connection and reports OnDisconnect once. A call made while another is running
  // waits for it and then finds nothing left to do.
  void Disconnect();
  // Shuts both directions of the socket without closing it (the receive side then disconnects).
  // A socket the peer has already closed is left as it is, without a complaint.
  void SocketShutdown();
  // The connect in progress reports nothing more (no OnConnect, no connect error), then the
  // connection is closed as by Disconnect. Returns at once. Main thread.
  void Abandon();
  // Abandon, then wait until the connection thread has ended (it is woken at once wherever it
  // waits; a lookup in progress is left to finish alone). Main thread.
  void Stop();

  bool IsConnected() const;
  int Id() const { return id_; }
  // Longest a Send may take for one whole frame, in milliseconds, for sends begun after the call.
  void SetSendTimeoutMs(int ms) { sendTimeoutMs_.store(ms); }
  // Size asked of the system for the socket's send buffer (0: the system's choice), for connects
  // made after the call.
  void SetSendBufferBytes(int bytes) { sendBufferBytes_.store(bytes); }
  // The lookup used for names that are not IPv4 literals (null: the system resolver), for connects
  // made after the call.
  void SetResolver(Resolver resolver);

  // Number of connection objects created so far in the process.
  static int IdIndex() { return _idIndex.load(); }
  // Four dot-separated decimal fields 0..255, each of one or two digits (a leading 0 allowed) or
  // three digits without a leading 0.
  static bool IsIPv4Literal(std::string_view ip);
  // A literal as its normal text form; otherwise the last IPv4 address the system resolver
  // returns (blocking).
  static engine::Result<std::string> ResolveIPv4(const std::string& host);

 private:
  struct Link;
  void Run(std::shared_ptr<Link> link, std::string ip, int port, Resolver resolver);
  void ReceiveLoop(Link& link);
  engine::Result<std::string> Lookup(const std::shared_ptr<Link>& link, const std::string& host, Resolver resolver);
  void Finish(const std::shared_ptr<Link>& link, const std::string* failure);
  void DisconnectLink(const std::shared_ptr<Link>& target);
  void AbandonLink(const std::shared_ptr<Link>& link);
  void ShutdownSocket(int fd);

  std::atomic<INetHandler2*> _netHandler;
  mutable std::mutex mutex_;              // guards link_, threadLink_, resolver_ and each link's fd publication
  std::shared_ptr<Link> link_;            // the open connection; null before a connect, after a disconnect
  std::weak_ptr<Link> threadLink_;        // the connection the thread serves, while it runs
  std::thread thread_;                    // touched by the main thread only
  std::recursive_mutex disconnectMutex_;  // serialises disconnects with connect reports
  std::atomic<bool> _disconnecting{false};
  std::mutex sendMutex_;  // one socket write at a time
  std::atomic<int> sendTimeoutMs_{SEND_TIMEOUT_MS_DEFAULT};
  std::atomic<int> sendBufferBytes_{0};
  Resolver resolver_;
  const int id_;

  static std::atomic<int> _idIndex;
};

}  // namespace halvorn
