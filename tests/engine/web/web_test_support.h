#pragma once
// Fixture pieces shared by the web request tests: a temporary folder, a runtime whose packaged
// folder lies inside it, and the loopback storage server serving it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "DevServer.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"

namespace webtest {

namespace fs = std::filesystem;

inline fs::path makeTempDir(const char* tag) {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() /
               (std::string("halvorn-") + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The storage signature, computed here from the server's own primitives.
inline std::string sign(const std::string& method, const std::string& path, const std::string& host,
                        const std::string& id, const std::string& key) {
  std::string keyTime = "0;1893427200";
  std::string signKey = devserver::hmacSha1Hex(keyTime, key);
  std::string httpString = method + "\n" + path + "\n\nhost=" + host + "\n";
  std::string toSign = "sha1\n" + keyTime + "\n" + devserver::sha1Hex(httpString) + "\n";
  return "q-sign-algorithm=sha1&q-ak=" + id + "&q-sign-time=" + keyTime + "&q-key-time=" + keyTime +
         "&q-header-list=host&q-url-param-list=&q-signature=" + devserver::hmacSha1Hex(toSign, signKey);
}

// A port on which nothing listens (bound once, then closed).
inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace webtest
