#include "net/NetworkMgr2.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

#include "engine/core/Log.h"

namespace halvorn {

std::atomic<int> NetworkMgr2::_idIndex{0};

// One connect: its socket, and whether a disconnect (or a newer connect) has closed it. The socket
// is closed when the last holder lets go, so no thread ever works on a number the system has
// reused: the connection thread and a running Send each hold the link.
struct NetworkMgr2::Link {
  std::atomic<int> fd{-1};          // published once, under the manager's _mutex
  std::atomic<bool> closed{false};  // no more reports for this link
  std::atomic<bool> connected{false};
  ~Link() {
    const int f = fd.load();
    if (f >= 0) ::close(f);
  }
};

namespace {

// The link whose thread is running a callback. A Disconnect made from inside such a callback
// closes that link only, never a newer one that another thread opened meanwhile.
struct Serving {
  const NetworkMgr2* mgr = nullptr;
  const void* link = nullptr;
};
thread_local Serving t_serving;

class ServingScope {
 public:
  ServingScope(const NetworkMgr2* mgr, const void* link) : _saved(t_serving) { t_serving = {mgr, link}; }
  ~ServingScope() { t_serving = _saved; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  Serving _saved;
};

std::string ErrnoText(int err) { return std::system_category().message(err); }

bool ParseField(std::string_view f, int& value) {
  if (f.empty() || f.size() > 3) return false;
  for (char c : f)
    if (c < '0' || c > '9') return false;
  if (f.size() == 3 && f[0] == '0') return false;
  value = 0;
  for (char c : f) value = value * 10 + (c - '0');
  return value <= 255;
}

std::optional<std::array<int, 4>> LiteralFields(std::string_view ip) {
  std::array<int, 4> out{};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = ip.find('.', start);
    const bool last = i == 3;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view f = ip.substr(start, last ? std::string_view::npos : dot - start);
    if (!ParseField(f, out[i])) return std::nullopt;
    start = dot + 1;
  }
  return out;
}

}  // namespace

NetworkMgr2::NetworkMgr2(INetHandler2* handler) : _netHandler(handler), _id(++_idIndex) {}

NetworkMgr2::~NetworkMgr2() { Stop(); }

bool NetworkMgr2::IsIPv4Literal(std::string_view ip) { return LiteralFields(ip).has_value(); }

std::optional<std::string> NetworkMgr2::ResolveIPv4(const std::string& host) {
  if (auto f = LiteralFields(host)) {
    return std::to_string((*f)[0]) + "." + std::to_string((*f)[1]) + "." + std::to_string((*f)[2]) + "." +
           std::to_string((*f)[3]);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  ::freeaddrinfo(list);
  return found;
}

bool NetworkMgr2::IsConnected() const {
  std::lock_guard lock(_mutex);
  return _link != nullptr && _link->connected.load();
}

void NetworkMgr2::Connect(const std::string& ip, int port) {
  Disconnect();
  AbandonThread();
  auto link = std::make_shared<Link>();
  {
    std::lock_guard lock(_mutex);
    _link = link;
    _threadLink = link;
  }
  _thread = std::thread(&NetworkMgr2::Run, this, std::move(link), ip, port);
}

void NetworkMgr2::Stop() {
  Disconnect();
  AbandonThread();
}

// Ends the connection thread without further reports: its link is marked closed (a link that is
// still connecting sees it within one poll), its socket shut down to wake a blocked receive.
void NetworkMgr2::AbandonThread() {
  if (auto old = _threadLink.lock()) {
    old->closed.store(true);
    const int fd = old->fd.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  if (_thread.joinable()) _thread.join();
}

void NetworkMgr2::Disconnect() {
  std::shared_ptr<Link> target;
  {
    std::lock_guard lock(_mutex);
    if (t_serving.mgr == this) {
      if (t_serving.link != _link.get()) return;  // that link was closed already
    }
    target = _link;
  }
  if (target) DisconnectLink(target);
}

void NetworkMgr2::DisconnectLink(const std::shared_ptr<Link>& target) {
  std::lock_guard guard(_disconnectMutex);
  {
    std::lock_guard lock(_mutex);
    if (_link != target) return;  // another caller closed it while this one waited
    _link.reset();
    target->closed.store(true);
  }
  _disconnecting.store(true);
  const int fd = target->fd.load();
  if (target->connected.load()) {
    if (::shutdown(fd, SHUT_RDWR) != 0) {
      engine::Log::warning(engine::formatIndexed("NetworkMgr{0}[_socket.Shutdown] Exception:{1}\n{2}",
                                                 {std::to_string(_id), ErrnoText(errno), ""}));
    }
    engine::Log::info("Shutdown");
  } else if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);  // aborts a connect in progress
  }
  // The descriptor itself is released when the connection thread and any running Send have let
  // go of the link.
  engine::Log::info("finish _socket.Close()");
  if (INetHandler2* h = _netHandler.load()) h->OnDisconnect();
  _disconnecting.store(false);
}

void NetworkMgr2::SocketShutdown() {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(_mutex);
    link = _link;
  }
  const int fd = link ? link->fd.load() : -1;
  if (fd < 0) return;
  if (::shutdown(fd, SHUT_RDWR) != 0) {
    engine::Log::warning(engine::formatIndexed("NetworkMgr{0}[_socket.Shutdown] Exception:{1}\n{2}",
                                               {std::to_string(_id), ErrnoText(errno), ""}));
  }
}

bool NetworkMgr2::Send(std::span<const uint8_t> buffer) {
  size_t written = 0;
  return Send(buffer, written);
}

bool NetworkMgr2::Send(std::span<const uint8_t> buffer, size_t& written) {
  written = 0;
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(_mutex);
    link = _link;
  }
  INetHandler2* h = _netHandler.load();
  const int fd = link ? link->fd.load() : -1;
  if (fd < 0) {
    ServingScope scope(this, link.get());
    if (h) h->OnError(NetworkErrorCode2::SendDataException, "NetworkMgr[Send]:Socket(_tcpClient) is null.");
    return false;
  }
  int err = 0;
  {
    std::lock_guard sendLock(_sendMutex);
    const uint8_t* p = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
      // MSG_NOSIGNAL: a peer that went away yields EPIPE here instead of killing the process.
      const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
      written += static_cast<size_t>(n);
    }
    if (left == 0) return true;
  }
  // A write cut short by our own disconnect was reported as that disconnect already.
  if (link->closed.load()) return false;
  ServingScope scope(this, link.get());
  if (h) h->OnError(NetworkErrorCode2::SendDataException, "NetworkMgr[Send] Exception:" + ErrnoText(err));
  return false;
}

void NetworkMgr2::ReportConnectFailure(const std::shared_ptr<Link>& link, const std::string& what) {
  std::lock_guard guard(_disconnectMutex);
  if (link->closed.load()) return;  // disconnected or superseded meanwhile: nothing to report
  if (INetHandler2* h = _netHandler.load()) {
    h->OnError(NetworkErrorCode2::ConnectException,
               engine::formatIndexed("NetworkMgr{0}[Connect]:{1}\n{2}", {std::to_string(_id), what, ""}));
  }
  // The owner's error handling normally closes the half-made link; make sure it is closed.
  DisconnectLink(link);
  if (INetHandler2* h = _netHandler.load()) h->OnConnect(false);
}

void NetworkMgr2::Run(std::shared_ptr<Link> link, std::string ip, int port) {
  ServingScope scope(this, link.get());
  try {
    const std::optional<std::string> address = ResolveIPv4(ip);
    if (!address) {
      engine::Log::warning("Cant't analyse {}" + ip);
      ReportConnectFailure(link, "Cant't analyse " + ip);
      return;
    }
    engine::Log::info("ip " + *address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address->c_str(), &to.sin_addr) != 1) {
      ReportConnectFailure(link, "invalid address " + *address + ":" + std::to_string(port));
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ReportConnectFailure(link, ErrnoText(errno));
      return;
    }
    {
      std::lock_guard lock(_mutex);
      if (link->closed.load()) {
        ::close(fd);
        return;
      }
      link->fd.store(fd);  // from here on the link owns and closes it
    }
    const int ms = _sendTimeoutMs.load();
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Frames are written whole; waiting to coalesce them only adds latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // Connect without a time limit of our own, but look at the closed flag every 100 ms so that a
    // disconnect or a newer connect never waits for the system's connect time-out.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (errno != EINPROGRESS) {
        ReportConnectFailure(link, ErrnoText(errno));
        return;
      }
      for (;;) {
        if (link->closed.load()) return;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          ReportConnectFailure(link, ErrnoText(errno));
          return;
        }
        if (r == 0) continue;
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
          ReportConnectFailure(link, ErrnoText(soError));
          return;
        }
        break;
      }
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    {
      // Under the disconnect lock, so that a disconnect racing with the connect is reported after
      // it, never before.
      std::lock_guard guard(_disconnectMutex);
      if (link->closed.load()) return;
      link->connected.store(true);
      if (INetHandler2* h = _netHandler.load()) h->OnConnect(true);
    }
    ReceiveLoop(*link);
  } catch (const std::exception& e) {
    ReportConnectFailure(link, e.what());
  } catch (...) {
    ReportConnectFailure(link, "unknown error");
  }
}

void NetworkMgr2::ReceiveLoop(Link& link) {
  const int fd = link.fd.load();
  std::vector<uint8_t> buffer(RECVBUFFER_SIZE_DEFAULT);  // a fresh buffer for every connect
  size_t held = 0;                                       // first incomplete frame at offset 0
  while (!link.closed.load()) {
    try {
      const ssize_t n = ::recv(fd, buffer.data() + held, buffer.size() - held, 0);
      if (n == 0) {  // the peer closed, or our own shutdown
        Disconnect();
        return;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (link.closed.load()) return;
        throw std::system_error(errno, std::system_category());
      }
      held += static_cast<size_t>(n);
      if (INetHandler2* h = _netHandler.load()) {
        const int used = h->OnRecv(std::span<const uint8_t>(buffer.data(), held));
        if (used > static_cast<int>(held)) {
          h->OnError(NetworkErrorCode2::ParseDataException,
                     engine::formatIndexed("NetworkMgr{0}[OnReceive]: packetSize > size packetSize:{1}, size:{2}",
                                           {std::to_string(_id), std::to_string(used), std::to_string(held)}));
          held = 0;
        } else if (used > 0) {
          std::memmove(buffer.data(), buffer.data() + used, held - static_cast<size_t>(used));
          held -= static_cast<size_t>(used);
        }
      }
      // A full buffer with nothing consumed can never make progress. (The handler rejects a
      // frame that cannot fit as soon as its prefix arrives, so this only meets a handler that
      // consumes nothing.)
      if (held >= buffer.size()) {
        if (INetHandler2* h = _netHandler.load()) {
          h->OnError(NetworkErrorCode2::RecvBufferOverflowException,
                     engine::formatIndexed("NetworkMgr{0}[OnReceive]: recvBufferSize:{1}",
                                           {std::to_string(_id), std::to_string(buffer.size())}));
        }
        held = 0;
      }
    } catch (const std::exception& e) {
      engine::Log::warning(engine::formatIndexed("NetworkMgr{0}[_socket.Receive] Exception:{1}\n{2}",
                                                 {std::to_string(_id), e.what(), ""}));
      Disconnect();
      return;
    }
  }
}

}  // namespace halvorn
