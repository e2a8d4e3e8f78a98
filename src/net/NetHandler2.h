#pragma once
// The game-server session as the scripts see it. The scripts create one handler per server
// connection, queue outgoing messages on it and call Update once per frame; the handler connects
// through its NetworkMgr2, writes queued messages on a send thread of its own, collects received
// messages on the connection's thread, and reports everything to the scripts inside Update only:
// connect outcome, errors, received messages, the outcome of each send, disconnects (that order).
//
// Threads: every public operation is a main-thread call, except the INetHandler2 callbacks, which
// the connection makes from its threads. Script functions, host-side handlers and listeners are
// called from Update (and never while one of the three queue locks is held). An exception thrown
// by one of them leaves Update; a message or send result reaches the scripts at most once, and
// what was not delivered yet stays for the next Update.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/HalvornBase.h"
#include "net/NetworkErrorCode2.h"
#include "net/NetworkMgr2.h"
#include "net/Protocol.h"

namespace google::protobuf {
class Descriptor;
class DescriptorPool;
}  // namespace google::protobuf

namespace halvorn {

enum class NetState2 : int32_t { Connected = 0, Connecting = 1, ReConnecting = 2, Disconnected = 3 };

const char* NetState2Name(NetState2 state);

class NetHandler2;

// The handler's script functions, resolved at each connect report. An empty member stands for a
// function the handler's script class does not have.
struct NetScriptFunctions {
  // "ProtoHandle"(handler, sessionId, protocolId, payload as a byte string)
  std::function<void(NetHandler2&, uint32_t, uint32_t, std::string_view)> ProtoHandle;
  // "SendProtoResultHandle"(handler, sessionId, protocolId, sendSuccess)
  std::function<void(NetHandler2&, uint32_t, uint32_t, bool)> SendProtoResultHandle;
  // "ErrorHandle"(handler, code) when the session id is empty, else (handler, code, sessionId)
  std::function<void(NetHandler2&, NetworkErrorCode2, std::optional<uint32_t>)> ErrorHandle;
  // "DisconnectHandle"(handler)
  std::function<void(NetHandler2&)> DisconnectHandle;
};

// What the handler needs of the script side; the Lua glue implements it over the script state,
// tests implement it directly. Main thread only.
class NetScriptHooks {
 public:
  virtual ~NetScriptHooks() = default;
  // Looks "ProtoHandle", "SendProtoResultHandle", "ErrorHandle" and "DisconnectHandle" up in the
  // handler's script class: "DLuaUtil.GetMetatableLua"(handler) gives the class table, whose
  // "__index"(handler, name) gives each function.
  virtual NetScriptFunctions Resolve(NetHandler2& handler) = 0;
  // Sets the globals "ddd1" = handler, "ddd2" = message number, "ddd3" = payload; called right
  // before each "ProtoHandle".
  virtual void SetProtoGlobals(NetHandler2& handler, uint32_t protocolId, std::string_view payload) = 0;
};

class NetHandler2 final : public INetHandler2, public HalvornObject {
 public:
  using NetState2 = ::halvorn::NetState2;
  using ProcHandler = std::function<void(const Protocol&)>;
  using ConnectCallback = std::function<void(bool)>;
  static constexpr uint32_t INVALID_PROTO_ID = 0xFFFFFFFFu;
  // Most the send thread puts into one socket write.
  static constexpr size_t kSendBatchMessages = 1024;
  static constexpr size_t kSendBatchBytes = 64 * 1024;

  explicit NetHandler2(std::string name);
  ~NetHandler2() override;  // OnDestroy when the scripts did not call it; joins every thread
  NetHandler2(const NetHandler2&) = delete;
  NetHandler2& operator=(const NetHandler2&) = delete;

  // Script-visible fields.
  std::string HandlerName() const;
  void SetHandlerName(std::string name);
  const std::vector<std::string>& MsgEnum() const { return msgEnum_; }
  void SetMsgEnum(std::vector<std::string> names) { msgEnum_ = std::move(names); }
  NetState2 Netstate() const { return netstate_.load(); }
  void SetNetstate(NetState2 state);
  int LastError() const override { return lastError_.load(); }

  // Host set-up.
  void SetScriptHooks(std::shared_ptr<NetScriptHooks> hooks) { scriptHooks_ = std::move(hooks); }
  const std::shared_ptr<NetScriptHooks>& ScriptHooks() const { return scriptHooks_; }
  // Pool that Start searches for the message enumerations and classes (default: the generated
  // pool of the process).
  void SetDescriptorPool(const google::protobuf::DescriptorPool* pool) { descriptorPool_ = pool; }
  // Longest the socket write of one message may take, for connects made after the call (default
  // 5000 ms).
  void SetSendTimeoutMs(int ms) { sendTimeoutMs_ = ms; }
  // The name lookup for hosts that are not IPv4 literals (null: the system resolver), for connects
  // made after the call.
  void SetResolver(NetworkMgr2::Resolver resolver) { resolver_ = std::move(resolver); }

  // Builds the class-to-number registry: for each enumeration named in MsgEnum (full name), each
  // value V maps the message class "SProtoSpace." + V's name without "_id" to V's number.
  void Start();
  // Closes the current connection (its disconnect is reported at the next Update), then connects
  // anew; `callback` gets the outcome inside Update.
  void Connect(const std::string& ip, int port, ConnectCallback callback);
  void Update();
  // Queues a message with the next session id of the process (the first issued is 1).
  uint32_t QueueSend(uint32_t id, std::vector<uint8_t> data);
  void QueueSendWithSession(uint32_t id, std::vector<uint8_t> data, uint32_t sessionId);
  // Frames and writes one message now, on the calling thread.
  bool Send(const Protocol& protocol);
  // Lets a send thread paused by a failed send retry at once.
  void ReConnect();
  // Drops queued outgoing and received messages and marks the session Disconnected.
  void Reset();
  void Disconnect();
  void SocketShutdown();
  // Final shutdown: closes the connection without reporting it, stops the send thread, Reset.
  void OnDestroy();

  int RegisterDisconnect(std::function<void()> listener);  // returns an id for UnRegisterDisconnect
  void UnRegisterDisconnect(int id);
  // Messages with this number go to `handler` instead of the scripts (replacing an earlier one).
  void RegisterProc(uint32_t protoId, ProcHandler handler);
  // Removes the number's handler, whatever handler is passed.
  void UnRegisterProc(uint32_t protoId, const ProcHandler& handler = {});

  // The registry's number for a message class, INVALID_PROTO_ID when it has none.
  uint32_t GetProtoId(const google::protobuf::Descriptor* messageClass) const;
  template <class T>
  uint32_t GetProtoId() const {
    return GetProtoId(T::descriptor());
  }
  static bool IsValidProtoId(uint32_t id) { return id != INVALID_PROTO_ID; }

  // INetHandler2: called by the connection from its threads.
  void OnConnect(bool bSuccess) override;
  void OnDisconnect() override;
  int OnRecv(std::span<const uint8_t> data) override;
  void OnError(NetworkErrorCode2 errorCode, const std::string& msg) override;
  void OnClose() override;

 private:
  struct Queued {
    uint64_t serial;  // tells the head that was sent from one queued after a Reset
    Protocol protocol;
  };

  void RaiseError(NetworkErrorCode2 code, const std::string& msg, uint32_t sessionId);
  void SendLoop();
  void EnsureSender();
  void StopSender();
  void WakeSender();
  void StopThreads();
  void DeliverReceived();
  void DeliverSendResults();

  mutable std::mutex infoMutex_;  // name and address: log lines read them on any thread
  std::string handlerName_;
  std::string _ip;
  int _port = 0;

  std::vector<std::string> msgEnum_;
  std::atomic<NetState2> netstate_{NetState2::Connected};
  std::atomic<int> lastError_{0};

  // The three queues, each with its own lock; no two of them are ever held together.
  std::mutex recvMutex_;
  std::deque<Protocol> recvProtoQueue;
  std::mutex sendMutex_;  // also guards the send thread's running flag and nextSerial_
  std::condition_variable sendCv_;
  std::deque<Queued> sendProtoQueue;
  uint64_t nextSerial_ = 0;
  bool sendTreadRunning_ = false;
  std::mutex resultMutex_;
  std::deque<Protocol> sendProtoResultQueue;

  // Main thread only. Batches being delivered by Update (what a throwing script function left).
  std::deque<Protocol> tempRecvProtoList;
  std::deque<Protocol> pendingResults_;
  std::map<uint32_t, ProcHandler> procDic;
  std::map<const google::protobuf::Descriptor*, uint32_t> procIdDic;
  const google::protobuf::DescriptorPool* descriptorPool_ = nullptr;
  ConnectCallback _connectAction;
  std::vector<std::pair<int, std::function<void()>>> _disConnectAction;
  int nextListenerId_ = 1;
  std::shared_ptr<NetScriptHooks> scriptHooks_;
  NetScriptFunctions functions_;
  int sendTimeoutMs_ = NetworkMgr2::SEND_TIMEOUT_MS_DEFAULT;
  NetworkMgr2::Resolver resolver_;
  std::thread _sendTread;
  bool destroyed_ = false;

  std::atomic<bool> _bFinish{false};
  std::atomic<bool> _needOnConnect{false};
  std::atomic<bool> _connectSuccess{false};
  std::atomic<bool> _disConnect{false};
  std::atomic<bool> _waitForNextConnect{false};
  std::atomic<bool> _destroying{false};
  // The pending error and its session id, stored as one value (code << 32 | session) so that a
  // later error never pairs with an earlier session id.
  std::atomic<uint64_t> pendingError_{0};
  // From Connect until its outcome arrives. A failing connect reports its error and its close
  // before the outcome, from the connection thread; they are held here until the Update that
  // delivers the outcome, which delivers them too.
  std::atomic<bool> connectPending_{false};
  std::atomic<uint64_t> heldConnectError_{0};
  std::atomic<bool> heldDisconnect_{false};

  // Last: destroyed first, after StopThreads has joined its thread.
  std::unique_ptr<NetworkMgr2> _networkMgr;

  static std::atomic<uint32_t> sessionID;
};

}  // namespace halvorn
