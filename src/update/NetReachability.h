#pragma once
// The pieces of the update pipeline's connectivity check: resolving a host name to its first IPv4
// address, and one ICMP echo to it. The echo uses an unprivileged ICMP datagram socket where the
// system allows one, else a raw ICMP socket where the process may open one; where neither is
// allowed the echo simply never completes (the check then counts the host as reachable after its
// poll limit, as a name that resolves always does).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorn {

// The first address of `host` whose text holds "." (IPv4), or nothing when the name does not
// resolve. Blocks while the system resolver works; any thread.
std::optional<std::string> ResolveIPv4(const std::string& host);

// One echo request in flight. Main thread (or any one thread).
class EchoProbe {
 public:
  // Sends an echo request to the IPv4 address; a probe that could not send never completes.
  explicit EchoProbe(const std::string& ipv4);
  ~EchoProbe();
  EchoProbe(const EchoProbe&) = delete;
  EchoProbe& operator=(const EchoProbe&) = delete;

  // True once the matching reply has arrived (polls without blocking).
  bool completed();
  // Whether the request could be sent at all.
  bool sent() const { return sent_; }

 private:
  int fd_ = -1;
  bool raw_ = false;
  uint16_t identifier_ = 0;
  bool sent_ = false;
  bool done_ = false;
};

// Host names separated by ",", blanks trimmed, empty parts dropped.
std::vector<std::string> SplitHostList(const std::string& text);

}  // namespace halvorn
