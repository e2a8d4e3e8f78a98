#pragma once
// Debian's nginx serving a folder of plain files on 127.0.0.1, for tests that want a real static
// web server in front of an update tree. Everything nginx writes (its generated nginx.conf, pid
// file, logs and temporary folders) stays in a folder of its own that is removed afterwards; it
// runs in the foreground (`daemon off`) as a child of the test, listens on a free loopback port
// only, and is stopped (and reaped) when the object ends, also when the test fails.
//
//   testsupport::NginxServer nginx(tree);
//   ASSERT_TRUE(nginx.running()) << nginx.why();
//   fetch(nginx.baseUrl() + "/res/1/Android/version.txt");
//
// nginx ignores the "authorization" header of signed requests: it stands for a storage service
// that does not check it. When the test runs as root nginx's workers run as "nobody", so `root`
// must be readable by all (the temporary folders of TempDir are).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

extern char** environ;

namespace testsupport {

class NginxServer {
 public:
  explicit NginxServer(const std::filesystem::path& root) : dir_("halvorn-nginx") {
    namespace fs = std::filesystem;
    const fs::path nginx = findNginx();
    if (nginx.empty()) {
      why_ = "nginx is not installed (scripts/bootstrap.sh installs it)";
      return;
    }
    fs::create_directories(dir_.path / "logs");
    fs::create_directories(dir_.path / "temp");
    // A port picked free can be taken before nginx binds it: nginx then exits, and another is tried.
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
      const uint16_t port = unusedPort();
      writeConfig(fs::absolute(root), port);
      std::vector<std::string> args = {nginx.string(),
                                       "-p",
                                       dir_.path.string() + "/",
                                       "-e",
                                       (dir_.path / "logs" / "error.log").string(),
                                       "-c",
                                       (dir_.path / "nginx.conf").string()};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, nginx.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        why_ = "nginx could not be started";
        return;
      }
      // Ready once it accepts connections; an nginx that cannot start exits.
      for (int i = 0; i < 400; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
          pid = 0;
          why_ = "nginx exited at start: " + readFile(dir_.path / "logs" / "error.log");
          break;
        }
        if (accepts(port)) {
          pid_ = pid;
          port_ = port;
          why_.clear();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      if (pid > 0) {
        stopChild(pid);
        why_ = "nginx did not answer on 127.0.0.1:" + std::to_string(port);
      }
    }
  }
  ~NginxServer() {
    if (pid_ > 0) stopChild(pid_);
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", the Host header clients send and sign.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string baseUrl() const { return "http://" + host(); }
  // nginx's own access log (the combined format, one line per request).
  std::string accessLog() const { return readFile(dir_.path / "logs" / "access.log"); }

 private:
  static std::filesystem::path findNginx() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
      if (::access(p, X_OK) == 0) return p;
    return {};
  }

  static bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  // Fast shutdown (TERM) of the master, which ends its workers, then reaped.
  static void stopChild(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  void writeConfig(const std::filesystem::path& root, uint16_t port) const {
    // Paths are quoted: a temporary folder may hold characters nginx reads as separators.
    const std::string d = "\"" + dir_.path.string();
    std::ofstream conf(dir_.path / "nginx.conf", std::ios::trunc);
    conf << "daemon off;\n"
            "worker_processes 1;\n"
            "pid "
         << d << "/nginx.pid\";\n"
         << "error_log " << d << "/logs/error.log\" warn;\n"
         << "events { worker_connections 256; }\n"
            "http {\n"
            "  access_log "
         << d << "/logs/access.log\";\n"
         << "  client_body_temp_path " << d << "/temp/body\";\n"
         << "  proxy_temp_path " << d << "/temp/proxy\";\n"
         << "  fastcgi_temp_path " << d << "/temp/fastcgi\";\n"
         << "  uwsgi_temp_path " << d << "/temp/uwsgi\";\n"
         << "  scgi_temp_path " << d << "/temp/scgi\";\n"
         << "  default_type application/octet-stream;\n"
            "  sendfile on;\n"
            "  keepalive_requests 100000;\n"
            "  server {\n"
            "    listen 127.0.0.1:"
         << port << ";\n"
         << "    server_name 127.0.0.1;\n"
            "    root "
         << "\"" << root.string() << "\";\n"
         << "    location / { try_files $uri =404; }\n"
            "  }\n"
            "}\n";
  }

  TempDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
  std::string why_;
};

}  // namespace testsupport
