#include "net/NetworkMgr2.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/core/Log.h"

namespace halvorn {

std::atomic<int> NetworkMgr2::_idIndex{0};

// One connect: its socket, and whether a disconnect (or a newer connect) has closed it. The socket
// is closed when the last holder lets go, so no thread ever works on a number the system has
// reused: the connection thread, a running Send and a running lookup each hold the link.
struct NetworkMgr2::Link {
  std::atomic<int> fd{-1};             // published once, under the manager's mutex_
  std::atomic<bool> closed{false};     // closed by a disconnect or abandoned
  std::atomic<bool> abandoned{false};  // no more connect reports; set under disconnectMutex_
  std::atomic<bool> connected{false};
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // wakes the connect wait

  std::mutex lookupMutex;  // the lookup's result, handed over by the lookup thread
  std::condition_variable lookupCv;
  std::optional<engine::Result<std::string>> lookup;

  Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() {
    const int f = fd.load();
    if (f >= 0) ::close(f);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Marks the link closed and wakes its thread wherever it waits before the receive loop.
  void Close() {
    closed.store(true);
    { std::lock_guard lock(lookupMutex); }
    lookupCv.notify_all();
    if (wakeFd >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
  }
};

namespace {

using Clock = std::chrono::steady_clock;

// The link whose thread is running a callback. A Disconnect made from inside such a callback
// closes that link only, never a newer one that another thread opened meanwhile.
struct Serving {
  const NetworkMgr2* mgr = nullptr;
  const void* link = nullptr;
};
thread_local Serving t_serving;

class ServingScope {
 public:
  ServingScope(const NetworkMgr2* mgr, const void* link) : saved_(t_serving) { t_serving = {mgr, link}; }
  ~ServingScope() { t_serving = saved_; }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  Serving saved_;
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

engine::Result<std::string> SystemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty()) return engine::Error::invalidArgument("Cant't analyse " + host);
  if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0)
    return engine::Error::network("Cant't analyse " + host + ": " + ::gai_strerror(rc));
  std::optional<std::string> found;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  ::freeaddrinfo(list);
  if (!found) return engine::Error::notFound("Cant't analyse " + host + ": no IPv4 address");
  return *found;
}

// A shutdown of a socket the peer has already reset or closed finds it unconnected; that is the
// state a shutdown wants, not a fault.
bool ShutdownFailed(int fd) { return ::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN; }

}  // namespace

NetworkMgr2::NetworkMgr2(INetHandler2* handler) : _netHandler(handler), id_(++_idIndex) {}

NetworkMgr2::~NetworkMgr2() { Stop(); }

bool NetworkMgr2::IsIPv4Literal(std::string_view ip) { return LiteralFields(ip).has_value(); }

engine::Result<std::string> NetworkMgr2::ResolveIPv4(const std::string& host) {
  if (auto f = LiteralFields(host)) {
    return std::to_string((*f)[0]) + "." + std::to_string((*f)[1]) + "." + std::to_string((*f)[2]) + "." +
           std::to_string((*f)[3]);
  }
  return SystemLookup(host);
}

void NetworkMgr2::SetResolver(Resolver resolver) {
  std::lock_guard lock(mutex_);
  resolver_ = std::move(resolver);
}

bool NetworkMgr2::IsConnected() const {
  std::lock_guard lock(mutex_);
  return link_ != nullptr && link_->connected.load();
}

void NetworkMgr2::Connect(const std::string& ip, int port) {
  Abandon();
  if (thread_.joinable()) thread_.join();  // woken by Abandon: it is on its way out
  auto link = std::make_shared<Link>();
  Resolver resolver;
  {
    std::lock_guard lock(mutex_);
    link_ = link;
    threadLink_ = link;
    resolver = resolver_;
  }
  thread_ = std::thread(&NetworkMgr2::Run, this, std::move(link), ip, port, std::move(resolver));
}

void NetworkMgr2::Stop() {
  Abandon();
  if (thread_.joinable()) thread_.join();
}

void NetworkMgr2::Abandon() {
  std::shared_ptr<Link> old;
  {
    std::lock_guard lock(mutex_);
    old = threadLink_.lock();
  }
  if (old) AbandonLink(old);
  Disconnect();
  // A link that was already closed by a disconnect still has its thread running: wake it.
  if (old) {
    old->Close();
    const int fd = old->fd.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
}

// After this the link's thread reports no connect outcome: a report it is making right now ends
// first (both hold the disconnect lock).
void NetworkMgr2::AbandonLink(const std::shared_ptr<Link>& link) {
  std::lock_guard guard(disconnectMutex_);
  link->abandoned.store(true);
}

void NetworkMgr2::Disconnect() {
  std::shared_ptr<Link> target;
  {
    std::lock_guard lock(mutex_);
    if (t_serving.mgr == this) {
      if (t_serving.link != link_.get()) return;  // that link was closed already
    }
    target = link_;
  }
  if (target) DisconnectLink(target);
}

void NetworkMgr2::ShutdownSocket(int fd) {
  if (ShutdownFailed(fd)) {
    engine::Log::warning(engine::formatIndexed("NetworkMgr{0}[_socket.Shutdown] Exception:{1}\n{2}",
                                               {std::to_string(id_), ErrnoText(errno), ""}));
  }
}

void NetworkMgr2::DisconnectLink(const std::shared_ptr<Link>& target) {
  std::lock_guard guard(disconnectMutex_);
  {
    std::lock_guard lock(mutex_);
    if (link_ != target) return;  // another caller closed it while this one waited
    link_.reset();
  }
  target->Close();
  _disconnecting.store(true);
  const int fd = target->fd.load();
  if (target->connected.load()) {
    ShutdownSocket(fd);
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
    std::lock_guard lock(mutex_);
    link = link_;
  }
  const int fd = link ? link->fd.load() : -1;
  if (fd >= 0) ShutdownSocket(fd);
}

bool NetworkMgr2::Send(std::span<const uint8_t> buffer) {
  size_t written = 0;
  return Send(buffer, written);
}

bool NetworkMgr2::Send(std::span<const uint8_t> buffer, size_t& written) {
  written = 0;
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    link = link_;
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
    std::lock_guard sendLock(sendMutex_);
    // One deadline for the whole frame: a peer that takes a few bytes now and then cannot stretch
    // the write beyond the time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(sendTimeoutMs_.load());
    const uint8_t* p = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
      // MSG_NOSIGNAL: a peer that went away yields EPIPE here instead of killing the process.
      const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        p += n;
        left -= static_cast<size_t>(n);
        written += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        err = errno;
        break;
      }
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (remaining <= 0) {
        err = ETIMEDOUT;
        break;
      }
      // Woken by room in the socket, or by a shutdown (the next send then reports it).
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, static_cast<int>(remaining));
    }
    if (left == 0) return true;
  }
  // A write cut short by our own disconnect was reported as that disconnect already.
  if (link->closed.load()) return false;
  ServingScope scope(this, link.get());
  if (h) h->OnError(NetworkErrorCode2::SendDataException, "NetworkMgr[Send] Exception:" + ErrnoText(err));
  return false;
}

// Ends a connect that did not reach the receive loop with its one OnConnect(false): after the
// error and the disconnect of the half-made link when it failed, after the disconnect already
// reported when a Disconnect closed it. An abandoned connect reports nothing.
void NetworkMgr2::Finish(const std::shared_ptr<Link>& link, const std::string* failure) {
  std::lock_guard guard(disconnectMutex_);
  if (link->abandoned.exchange(true)) return;
  if (failure != nullptr && !link->closed.load()) {
    if (INetHandler2* h = _netHandler.load()) {
      h->OnError(NetworkErrorCode2::ConnectException,
                 engine::formatIndexed("NetworkMgr{0}[Connect]:{1}\n{2}", {std::to_string(id_), *failure, ""}));
    }
  }
  // The owner's error handling normally closes the half-made link; make sure it is closed.
  DisconnectLink(link);
  if (INetHandler2* h = _netHandler.load()) h->OnConnect(false);
}

// The lookup runs on a detached thread holding only the link, so that nobody waits for it: the
// connection thread waits for its result or for the link to close, whichever comes first, and a
// result that comes too late is dropped with the link.
engine::Result<std::string> NetworkMgr2::Lookup(const std::shared_ptr<Link>& link, const std::string& host,
                                                Resolver resolver) {
  if (IsIPv4Literal(host)) return ResolveIPv4(host);
  std::thread([link, host, resolver = std::move(resolver)] {
    engine::Result<std::string> r = engine::Error::network("Cant't analyse " + host);
    try {
      r = resolver ? resolver(host) : SystemLookup(host);
    } catch (const std::exception& e) {
      r = engine::Error::network("Cant't analyse " + host + ": " + e.what());
    }
    {
      std::lock_guard lock(link->lookupMutex);
      link->lookup.emplace(std::move(r));
    }
    link->lookupCv.notify_all();
  }).detach();
  std::unique_lock lock(link->lookupMutex);
  link->lookupCv.wait(lock, [&] { return link->lookup.has_value() || link->closed.load(); });
  if (!link->lookup) return engine::Error::cancelled("lookup of " + host + " abandoned");
  return *link->lookup;
}

void NetworkMgr2::Run(std::shared_ptr<Link> link, std::string ip, int port, Resolver resolver) {
  ServingScope scope(this, link.get());
  try {
    const engine::Result<std::string> address = Lookup(link, ip, std::move(resolver));
    if (link->closed.load()) return Finish(link, nullptr);
    if (!address) {
      engine::Log::warning("Cant't analyse {}" + ip);
      const std::string what = "Cant't analyse " + ip;
      return Finish(link, &what);
    }
    engine::Log::info("ip " + *address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address->c_str(), &to.sin_addr) != 1) {
      const std::string what = "invalid address " + *address + ":" + std::to_string(port);
      return Finish(link, &what);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      const std::string what = ErrnoText(errno);
      return Finish(link, &what);
    }
    {
      std::lock_guard lock(mutex_);
      if (link->closed.load()) {
        ::close(fd);
        return Finish(link, nullptr);
      }
      link->fd.store(fd);  // from here on the link owns and closes it
    }
    if (const int bytes = sendBufferBytes_.load(); bytes > 0)
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    // Frames are written whole; waiting to coalesce them only adds latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // Connect without a time limit of our own; a disconnect or a newer connect wakes the wait.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (errno != EINPROGRESS) {
        const std::string what = ErrnoText(errno);
        return Finish(link, &what);
      }
      for (;;) {
        if (link->closed.load()) return Finish(link, nullptr);
        pollfd p[2] = {{fd, POLLOUT, 0}, {link->wakeFd, POLLIN, 0}};
        const int r = ::poll(p, link->wakeFd >= 0 ? 2 : 1, link->wakeFd >= 0 ? -1 : 100);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
          const std::string what = ErrnoText(errno);
          return Finish(link, &what);
        }
        if (link->closed.load()) return Finish(link, nullptr);
        if ((p[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
          const std::string what = ErrnoText(soError);
          return Finish(link, &what);
        }
        break;
      }
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    {
      // Under the disconnect lock, so that a disconnect racing with the connect is reported after
      // it, never before.
      std::unique_lock guard(disconnectMutex_);
      if (link->abandoned.load()) return;
      if (link->closed.load()) {
        guard.unlock();
        return Finish(link, nullptr);
      }
      link->connected.store(true);
      link->abandoned.store(true);  // the one connect report is made
      if (INetHandler2* h = _netHandler.load()) h->OnConnect(true);
    }
    ReceiveLoop(*link);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    Finish(link, &what);
  } catch (...) {
    const std::string what = "unknown error";
    Finish(link, &what);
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
                                           {std::to_string(id_), std::to_string(used), std::to_string(held)}));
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
                                           {std::to_string(id_), std::to_string(buffer.size())}));
        }
        held = 0;
      }
    } catch (const std::exception& e) {
      engine::Log::warning(engine::formatIndexed("NetworkMgr{0}[_socket.Receive] Exception:{1}\n{2}",
                                                 {std::to_string(id_), e.what(), ""}));
      Disconnect();
      return;
    }
  }
}

}  // namespace halvorn
