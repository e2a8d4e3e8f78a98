#include "net/NetHandler2.h"

#include <google/protobuf/descriptor.h>

#include <chrono>

#include "engine/core/Log.h"
#include "net/ProtoUtil.h"

namespace halvorn {

std::atomic<uint32_t> NetHandler2::sessionID{0};

namespace {

using namespace std::chrono_literals;

// The millisecond tick stamped on received messages (steady clock: time since system start).
int32_t TickCount() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<int32_t>(static_cast<uint32_t>(ms.count()));
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

std::string RemoveAll(std::string s, std::string_view what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
  return s;
}

constexpr uint64_t PackError(NetworkErrorCode2 code, uint32_t session) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(code)) << 32) | session;
}

}  // namespace

const char* NetState2Name(NetState2 state) {
  switch (state) {
    case NetState2::Connected: return "Connected";
    case NetState2::Connecting: return "Connecting";
    case NetState2::ReConnecting: return "ReConnecting";
    case NetState2::Disconnected: return "Disconnected";
  }
  return "Unknown";
}

NetHandler2::NetHandler2(std::string name) : handlerName_(std::move(name)) {
  engine::Log::info("Base Net Handler " + handlerName_);
}

NetHandler2::~NetHandler2() {
  if (!destroyed_) OnDestroy();
  StopThreads();
}

std::string NetHandler2::HandlerName() const {
  std::lock_guard lock(infoMutex_);
  return handlerName_;
}

void NetHandler2::SetHandlerName(std::string name) {
  std::lock_guard lock(infoMutex_);
  handlerName_ = std::move(name);
}

void NetHandler2::SetNetstate(NetState2 state) {
  netstate_.store(state);
  WakeSender();
}

// ---- connecting ------------------------------------------------------------------------------

void NetHandler2::Connect(const std::string& ip, int port, ConnectCallback callback) {
  if (_networkMgr) {
    // The connect in progress, if any, is replaced: it reports nothing more, and a socket it left
    // open reports its disconnect at the next Update.
    connectPending_.store(false);
    _networkMgr->Abandon();
    // Whatever the replaced connect reported until then stays, except its outcome: the callback
    // it would have gone to is replaced as well.
    _needOnConnect.store(false);
    if (const uint64_t held = heldConnectError_.exchange(0); held != 0) pendingError_.store(held);
    if (heldDisconnect_.exchange(false)) _disConnect.store(true);
  } else {
    _networkMgr = std::make_unique<NetworkMgr2>(this);
  }
  _networkMgr->SetSendTimeoutMs(sendTimeoutMs_);
  _networkMgr->SetResolver(resolver_);
  _connectAction = std::move(callback);
  {
    std::lock_guard lock(infoMutex_);
    _ip = ip;
    _port = port;
  }
  // Connecting is set before the connect thread starts, so that a quick OnConnect is never
  // overwritten by it; the send thread waits while it lasts.
  netstate_.store(NetState2::Connecting);
  connectPending_.store(true);
  EnsureSender();
  _networkMgr->Connect(ip, port);
}

void NetHandler2::Disconnect() {
  if (_networkMgr) _networkMgr->Disconnect();
}

void NetHandler2::SocketShutdown() {
  if (_networkMgr) _networkMgr->SocketShutdown();
}

void NetHandler2::ReConnect() {
  _waitForNextConnect.store(false);
  WakeSender();
}

void NetHandler2::Reset() {
  engine::Log::info(engine::formatIndexed("Reset {0} {1}", {HandlerName(), "NetHandler2"}));
  {
    std::lock_guard lock(sendMutex_);
    sendProtoQueue.clear();
    _waitForNextConnect.store(false);
    netstate_.store(NetState2::Disconnected);
  }
  {
    std::lock_guard lock(recvMutex_);
    recvProtoQueue.clear();
  }
}

void NetHandler2::OnDestroy() {
  _destroying.store(true);
  if (_networkMgr) _networkMgr->Stop();
  // Pending disconnect reports are dropped, never delivered.
  connectPending_.store(false);
  heldDisconnect_.store(false);
  heldConnectError_.store(0);
  _disConnect.store(false);
  StopSender();
  {
    std::lock_guard lock(infoMutex_);
    _ip.clear();
    _port = 0;
  }
  Reset();
  destroyed_ = true;
}

void NetHandler2::StopThreads() {
  if (_networkMgr) _networkMgr->Stop();
  StopSender();
}

// ---- send thread -----------------------------------------------------------------------------

// Starting and stopping meet under the send-queue lock: the thread decides to end and drops its
// running flag in one step, and Connect clears the stop flag and looks at the running flag in
// one step, so queued messages never sit there with no thread to send them.
void NetHandler2::EnsureSender() {
  std::thread finished;
  {
    std::lock_guard lock(sendMutex_);
    _bFinish.store(false);
    if (!sendTreadRunning_) {
      finished = std::move(_sendTread);
      sendTreadRunning_ = true;
      _sendTread = std::thread(&NetHandler2::SendLoop, this);
    }
  }
  if (finished.joinable()) finished.join();  // it has left its loop already
  sendCv_.notify_all();
}

void NetHandler2::StopSender() {
  {
    std::lock_guard lock(sendMutex_);
    _bFinish.store(true);
  }
  sendCv_.notify_all();
  if (_sendTread.joinable()) _sendTread.join();
}

// Taking the lock between a state change and the notification means the send thread is either
// about to look at the new state or already waiting for this notification.
void NetHandler2::WakeSender() {
  { std::lock_guard lock(sendMutex_); }
  sendCv_.notify_all();
}

void NetHandler2::SendLoop() {
  std::vector<Queued> batch;
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;  // where each framed message ends in `bytes`
  std::unique_lock lock(sendMutex_);
  for (;;) {
    if (_bFinish.load()) {
      sendTreadRunning_ = false;
      return;
    }
    const NetState2 state = netstate_.load();
    // Nothing leaves before the socket is connected, whatever state the scripts wrote meanwhile
    // (a write to a socket still connecting would fail and abort the connect).
    if (sendProtoQueue.empty() || _waitForNextConnect.load() || state == NetState2::Connecting ||
        !_networkMgr->IsConnected()) {
      // Woken by a queued message or a state change; the time-out is a safety poll only.
      sendCv_.wait_for(lock, 100ms);
      continue;
    }
    // What is queued leaves in one socket write (up to a write's worth), still in queue order and
    // one write at a time. The messages stay at the head of the queue until they have left.
    batch.clear();
    size_t estimate = 0;
    for (const Queued& q : sendProtoQueue) {
      if (!batch.empty() &&
          (batch.size() >= kSendBatchMessages || estimate + q.protocol.protoData.size() > kSendBatchBytes))
        break;
      batch.push_back(q);
      estimate += q.protocol.protoData.size() + 16;
    }
    lock.unlock();

    bytes.clear();
    ends.clear();
    size_t framed = 0;
    while (framed < batch.size() && ProtoUtil::MakeInto(batch[framed].protocol, bytes)) {
      ends.push_back(bytes.size());
      ++framed;
    }
    size_t sent = 0;  // messages whose every byte the socket took
    bool writeFailed = false;
    if (framed > 0) {
      size_t written = 0;
      writeFailed = !(_networkMgr && _networkMgr->Send(bytes, written));
      while (sent < framed && ends[sent] <= written) ++sent;
    }
    // A message that cannot be framed would fail the same way for ever: it leaves the queue with
    // its failure reported instead of blocking every message behind it. Only a failed write pauses
    // the thread, keeps its message at the head and marks the session disconnected.
    const bool unframeable = !writeFailed && framed < batch.size();
    const size_t removed = sent + (unframeable ? 1 : 0);
    const size_t reported = sent + (writeFailed || unframeable ? 1 : 0);
    if (writeFailed) {
      _waitForNextConnect.store(true);
      // Unless someone changed the state meanwhile (a Connect made while this write failed).
      NetState2 expected = state;
      netstate_.compare_exchange_strong(expected, NetState2::Disconnected);
      engine::Log::info(engine::formatIndexed(
          "Send failed Msg sessionId:{0} protoId:{1}",
          {std::to_string(batch[sent].protocol.sessionId), std::to_string(batch[sent].protocol.protocolId)}));
    }
    if (removed > 0) {
      std::lock_guard relock(sendMutex_);
      // A Reset meanwhile emptied the queue: whatever is at the head now was queued later.
      for (size_t i = 0; i < removed && !sendProtoQueue.empty() && sendProtoQueue.front().serial == batch[i].serial;
           ++i)
        sendProtoQueue.pop_front();
    }
    if (reported > 0) {
      // Each attempt is reported with its own copy and outcome.
      std::lock_guard resultLock(resultMutex_);
      for (size_t i = 0; i < reported; ++i) {
        batch[i].protocol.sendSuccess = i < sent;
        sendProtoResultQueue.push_back(std::move(batch[i].protocol));
      }
    }
    lock.lock();
  }
}

uint32_t NetHandler2::QueueSend(uint32_t id, std::vector<uint8_t> data) {
  uint32_t session = ++sessionID;
  if (session == 0) session = ++sessionID;  // 0 means "no session" in error reports
  QueueSendWithSession(id, std::move(data), session);
  return session;
}

void NetHandler2::QueueSendWithSession(uint32_t id, std::vector<uint8_t> data, uint32_t sessionId) {
  {
    std::lock_guard lock(sendMutex_);
    sendProtoQueue.push_back({nextSerial_++, Protocol(id, std::move(data), sessionId)});
  }
  sendCv_.notify_all();
}

bool NetHandler2::Send(const Protocol& protocol) {
  std::optional<std::vector<uint8_t>> frame = ProtoUtil::Make(protocol);
  if (!frame || !_networkMgr) return false;
  return _networkMgr->Send(*frame);
}

// ---- connection callbacks (connection threads) -----------------------------------------------

void NetHandler2::OnConnect(bool bSuccess) {
  _connectSuccess.store(bSuccess);
  netstate_.store(bSuccess ? NetState2::Connected : NetState2::Disconnected);
  connectPending_.store(false);
  _needOnConnect.store(true);
  WakeSender();
}

void NetHandler2::OnDisconnect() {
  netstate_.store(NetState2::Disconnected);
  {
    std::lock_guard lock(sendMutex_);
    _bFinish.store(true);
  }
  sendCv_.notify_all();
  // The close of a connect still in progress is reported with that connect's outcome.
  if (connectPending_.load())
    heldDisconnect_.store(true);
  else
    _disConnect.store(true);
}

int NetHandler2::OnRecv(std::span<const uint8_t> data) {
  lastError_.store(0);
  std::vector<Protocol> parsed;
  size_t offset = 0;
  while (offset < data.size()) {
    const std::span<const uint8_t> rest = data.subspan(offset);
    std::optional<Protocol> protocol;
    const int r = ProtoUtil::Parse(rest, protocol);
    if (r > 0) {
      protocol->incomingTime = TickCount();
      parsed.push_back(std::move(*protocol));
      offset += static_cast<size_t>(r);
      continue;
    }
    if (r == ProtoUtil::PARSE_INCOMPLETE) {
      // A frame longer than the receive buffer could never complete: give up on the stream as
      // soon as its prefix is here rather than after 64 KiB of it.
      const int length = ProtoUtil::FrameLength(rest);
      if (length > static_cast<int>(NetworkMgr2::RECVBUFFER_SIZE_DEFAULT)) {
        lastError_.store(-1);
        RaiseError(
            NetworkErrorCode2::RecvBufferOverflowException,
            engine::formatIndexed("NetHandler2[OnRecv]: frame of {0} bytes exceeds recvBufferSize:{1}",
                                  {std::to_string(length), std::to_string(NetworkMgr2::RECVBUFFER_SIZE_DEFAULT)}),
            0);
      }
      break;
    }
    lastError_.store(-1);
    if (r == ProtoUtil::PARSE_BAD_LENGTH) {
      // The prefix cannot start a frame, so nothing after it can be trusted either.
      RaiseError(NetworkErrorCode2::NotValidDataException,
                 engine::formatIndexed("NetHandler2[OnRecv]: frame length field {0} is below {1}",
                                       {std::to_string(ProtoUtil::FrameLength(rest) - ProtoUtil::PROTO_HEAD_SIZE),
                                        std::to_string(ProtoUtil::PROTO_TAIL_SIZE_RECEIVE)}),
                 0);
      if (_networkMgr) _networkMgr->Disconnect();
      break;
    }
    // A frame in error: consume exactly its bytes, so the frames behind it still arrive.
    RaiseError(NetworkErrorCode2::ServerException, "Maybe an error occured in server.",
               protocol ? protocol->sessionId : 0);
    offset += static_cast<size_t>(ProtoUtil::FrameLength(rest));
  }
  if (!parsed.empty()) {
    std::lock_guard lock(recvMutex_);
    for (Protocol& p : parsed) recvProtoQueue.push_back(std::move(p));
  }
  return static_cast<int>(offset);
}

void NetHandler2::OnError(NetworkErrorCode2 errorCode, const std::string& msg) { RaiseError(errorCode, msg, 0); }

void NetHandler2::RaiseError(NetworkErrorCode2 code, const std::string& msg, uint32_t sessionId) {
  std::string line;
  {
    std::lock_guard lock(infoMutex_);
    line = handlerName_ + ":{" + _ip + ":" + std::to_string(_port) + "}:";
  }
  engine::Log::error(line + NetworkErrorCode2Name(code) + " " + msg);
  // A connect error is followed by the connect's outcome; the scripts get both in one Update.
  if (code == NetworkErrorCode2::ConnectException && connectPending_.load())
    heldConnectError_.store(PackError(code, sessionId));
  else
    pendingError_.store(PackError(code, sessionId));
  if (code != NetworkErrorCode2::ServerException && code != NetworkErrorCode2::NotValidDataException) {
    if (_networkMgr) _networkMgr->Disconnect();
  }
}

void NetHandler2::OnClose() { engine::Log::info("OnClose"); }

// ---- per-frame delivery (main thread) --------------------------------------------------------

void NetHandler2::Update() {
  if (_needOnConnect.exchange(false)) {
    // What the connect reported before its outcome is delivered in this Update, after it.
    if (const uint64_t held = heldConnectError_.exchange(0); held != 0) pendingError_.store(held);
    if (heldDisconnect_.exchange(false)) _disConnect.store(true);
    const bool success = _connectSuccess.load();
    engine::Log::info(HandlerName() + " OnConnect " + TrueFalse(success));
    if (_connectAction) {
      ConnectCallback callback = _connectAction;
      callback(success);
    }
    if (scriptHooks_) functions_ = scriptHooks_->Resolve(*this);
  }

  if (functions_.ErrorHandle) {
    const uint64_t pending = pendingError_.exchange(0);
    const auto code = static_cast<NetworkErrorCode2>(static_cast<int32_t>(pending >> 32));
    if (code != NetworkErrorCode2::None) {
      const auto session = static_cast<uint32_t>(pending);
      auto handle = functions_.ErrorHandle;
      handle(*this, code, session != 0 ? std::optional<uint32_t>(session) : std::nullopt);
    }
  }

  DeliverReceived();
  DeliverSendResults();

  if (_waitForNextConnect.exchange(false)) WakeSender();

  if (_disConnect.exchange(false)) {
    engine::Log::info("OnDisconnect " + HandlerName() + " " + TrueFalse(_needOnConnect.load()));
    if (!_destroying.load()) {
      auto listeners = _disConnectAction;
      for (auto& entry : listeners) entry.second();
      if (functions_.DisconnectHandle) {
        auto handle = functions_.DisconnectHandle;
        handle(*this);
      }
    }
  }
}

void NetHandler2::DeliverReceived() {
  {
    std::lock_guard lock(recvMutex_);
    for (Protocol& p : recvProtoQueue) tempRecvProtoList.push_back(std::move(p));
    recvProtoQueue.clear();
  }
  // Each message leaves the batch before it is handed out: if a handler throws, the ones already
  // delivered are not delivered again.
  const size_t count = tempRecvProtoList.size();
  for (size_t i = 0; i < count && !tempRecvProtoList.empty(); ++i) {
    Protocol p = std::move(tempRecvProtoList.front());
    tempRecvProtoList.pop_front();
    if (auto it = procDic.find(p.protocolId); it != procDic.end()) {
      ProcHandler handler = it->second;
      handler(p);
      continue;
    }
    if (!functions_.ProtoHandle) {
      engine::Log::warning(engine::formatIndexed("{0}: no ProtoHandle; message {1} dropped",
                                                 {HandlerName(), std::to_string(p.protocolId)}));
      continue;
    }
    const std::string_view payload(reinterpret_cast<const char*>(p.protoData.data()), p.protoData.size());
    auto hooks = scriptHooks_;
    if (hooks) hooks->SetProtoGlobals(*this, p.protocolId, payload);
    auto handle = functions_.ProtoHandle;
    handle(*this, p.sessionId, p.protocolId, payload);
  }
}

void NetHandler2::DeliverSendResults() {
  {
    std::lock_guard lock(resultMutex_);
    for (Protocol& p : sendProtoResultQueue) pendingResults_.push_back(std::move(p));
    sendProtoResultQueue.clear();
  }
  const size_t count = pendingResults_.size();
  for (size_t i = 0; i < count && !pendingResults_.empty(); ++i) {
    Protocol p = std::move(pendingResults_.front());
    pendingResults_.pop_front();
    if (functions_.SendProtoResultHandle) {
      auto handle = functions_.SendProtoResultHandle;
      handle(*this, p.sessionId, p.protocolId, p.sendSuccess);
    }
  }
}

// ---- registries ------------------------------------------------------------------------------

int NetHandler2::RegisterDisconnect(std::function<void()> listener) {
  const int id = nextListenerId_++;
  _disConnectAction.emplace_back(id, std::move(listener));
  return id;
}

void NetHandler2::UnRegisterDisconnect(int id) {
  std::erase_if(_disConnectAction, [id](const auto& e) { return e.first == id; });
}

void NetHandler2::RegisterProc(uint32_t protoId, ProcHandler handler) { procDic[protoId] = std::move(handler); }

void NetHandler2::UnRegisterProc(uint32_t protoId, const ProcHandler&) { procDic.erase(protoId); }

uint32_t NetHandler2::GetProtoId(const google::protobuf::Descriptor* messageClass) const {
  auto it = procIdDic.find(messageClass);
  return it == procIdDic.end() ? INVALID_PROTO_ID : it->second;
}

void NetHandler2::Start() {
  if (msgEnum_.empty()) return;
  const google::protobuf::DescriptorPool* pool =
      descriptorPool_ ? descriptorPool_ : google::protobuf::DescriptorPool::generated_pool();
  for (const std::string& name : msgEnum_) {
    const google::protobuf::EnumDescriptor* e = pool->FindEnumTypeByName(name);
    if (e == nullptr) {
      engine::Log::error(engine::formatIndexed("Enum {0} not exist.", {name}));
      continue;
    }
    for (int i = 0; i < e->value_count(); ++i) {
      const google::protobuf::EnumValueDescriptor* v = e->value(i);
      const std::string className = "SProtoSpace." + RemoveAll(v->name(), "_id");
      const google::protobuf::Descriptor* type = pool->FindMessageTypeByName(className);
      if (type == nullptr || !procIdDic.emplace(type, static_cast<uint32_t>(v->number())).second) {
        engine::Log::error("Can't find " + className);
      }
    }
  }
}

}  // namespace halvorn
