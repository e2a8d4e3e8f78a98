#pragma once
// An HTTP server on 127.0.0.1 for tests: cpp-httplib handlers are added first, start() binds a free
// port and serves on a thread of its own until stop() or destruction. For suites that link
// halvorn_httplib.
//
//   testsupport::LoopbackHttpServer srv;
//   srv->Get("/a", [](const httplib::Request&, httplib::Response& res) { res.set_content("a", "text/plain"); });
//   ASSERT_TRUE(srv.start());
//   fetch(srv.url("/a"));
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() = default;
  ~LoopbackHttpServer() { stop(); }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // The cpp-httplib server, for its handlers and settings (before start()).
  httplib::Server& http() { return server_; }
  httplib::Server* operator->() { return &server_; }

  // Binds a free port on 127.0.0.1 and returns once the server accepts connections. False when no
  // port could be bound or the server ended at once.
  bool start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_.is_running();
  }
  // Stops serving and joins the thread (nothing when not started).
  void stop() {
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return baseUrl() + path; }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = 0;
};

}  // namespace testsupport
