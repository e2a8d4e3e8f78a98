#include "update/NetReachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvorn {

std::optional<std::string> ResolveIPv4(const std::string& host) {
  if (host.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<std::string> address;
  for (addrinfo* a = found; a && !address; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        a->ai_family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
        : a->ai_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                                   : nullptr;
    if (!raw || !inet_ntop(a->ai_family, raw, text, sizeof text)) continue;
    if (std::strchr(text, '.')) address = text;
  }
  freeaddrinfo(found);
  return address;
}

namespace {

uint16_t internetChecksum(const unsigned char* bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
  if (size % 2) sum += uint32_t(bytes[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return htons(uint16_t(~sum));
}

}  // namespace

EchoProbe::EchoProbe(const std::string& ipv4) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) return;
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.sequence = htons(1);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd_ < 0) {
    // No unprivileged echo socket (net.ipv4.ping_group_range); a process allowed raw sockets
    // sends the echo itself, as ping does.
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) return;
    raw_ = true;
    // Replies are told apart by the identifier; the address filter keeps other hosts' out.
    identifier_ = uint16_t((uintptr_t(this) >> 4) ^ uint16_t(getpid()));
    request.un.echo.id = htons(identifier_);
    request.checksum = internetChecksum(reinterpret_cast<const unsigned char*>(&request), sizeof request);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
  }
  // A datagram echo socket fills in the identifier and the checksum itself.
  sent_ = sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
          static_cast<ssize_t>(sizeof request);
}

EchoProbe::~EchoProbe() {
  if (fd_ >= 0) close(fd_);
}

bool EchoProbe::completed() {
  if (done_ || !sent_) return done_;
  unsigned char reply[512];
  while (true) {
    ssize_t n = recv(fd_, reply, sizeof reply, 0);
    if (n < 0) return false;  // nothing yet (or an error: the echo does not complete)
    size_t at = 0;
    if (raw_) {
      // A raw socket hands over the IP header too, and every ICMP message of the host: the
      // system's own echo requests on loopback and other programs' replies included.
      if (n < 20) continue;
      at = size_t(reply[0] & 0x0f) * 4;
    }
    if (n < static_cast<ssize_t>(at + sizeof(icmphdr))) continue;
    icmphdr header;
    std::memcpy(&header, reply + at, sizeof header);
    if (header.type != ICMP_ECHOREPLY) continue;
    if (raw_ && (ntohs(header.un.echo.id) != identifier_ || ntohs(header.un.echo.sequence) != 1)) continue;
    done_ = true;
    return true;
  }
}

std::vector<std::string> SplitHostList(const std::string& text) {
  std::vector<std::string> hosts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(start, comma - start);
    size_t b = part.find_first_not_of(" \t");
    size_t e = part.find_last_not_of(" \t");
    if (b != std::string::npos) hosts.push_back(part.substr(b, e - b + 1));
    start = comma + 1;
  }
  return hosts;
}

}  // namespace halvorn
