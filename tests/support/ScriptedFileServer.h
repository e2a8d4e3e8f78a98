#pragma once
// A static file server on 127.0.0.1 for update tests, with a request log and scripted faults per
// path. GETs need the content-storage signature of the given credentials ("authorization"; 401
// otherwise) and are answered from `root` (404 when missing, 403 outside it). POSTs are recorded
// and answered with the status set for their path (200 by default). For suites that link
// halvorn_httplib and halvorn_devserver.
//
//   testsupport::ScriptedFileServer server(root, "id", "key");
//   server.fail("/res/1/Android/version.txt", {.status = 500}, 3);   // the next three GETs
//   ASSERT_TRUE(server.start());
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DevServer.h"
#include "support/LoopbackHttp.h"
#include "support/TestSupport.h"

namespace testsupport {

struct FileFault {
  int status = 0;           // answer this status with no body (0: the file)
  int delayMs = 0;          // wait this long before answering
  bool cut = false;         // announce the whole length, close after half the body
  bool wrongBytes = false;  // the file with its first byte changed
};

class ScriptedFileServer {
 public:
  struct Request {
    std::string method, path, authorization, contentType, body;
    bool signatureValid = false;
  };

  ScriptedFileServer(std::filesystem::path root, std::string secretId, std::string secretKey)
      : root_(std::move(root)), id_(std::move(secretId)), key_(std::move(secretKey)) {
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { get(req, res); });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back({"POST", req.path, req.get_header_value("authorization"),
                           req.get_header_value("Content-Type"), req.body, false});
      auto it = postStatus_.find(req.path);
      res.status = it == postStatus_.end() ? 200 : it->second;
      res.set_content("ok", "text/plain");
    });
    // A POST answered only after the path's delay (outside the lock, so other requests go on).
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      int delay = 0;
      {
        std::lock_guard lock(mutex_);
        if (req.method == "POST")
          if (auto it = postDelayMs_.find(req.path); it != postDelayMs_.end()) delay = it->second;
      }
      pause(delay);
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~ScriptedFileServer() { stop(); }

  bool start() { return server_.start(); }
  // Stops serving; later requests find nothing listening.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    server_.stop();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  // The next `times` GETs of `path` get the fault (times < 0: every one).
  void fail(const std::string& path, FileFault fault, int times = 1) {
    std::lock_guard lock(mutex_);
    if (times < 0)
      always_[path] = fault;
    else
      for (int i = 0; i < times; ++i) next_[path].push_back(fault);
  }
  void clearFaults() {
    std::lock_guard lock(mutex_);
    always_.clear();
    next_.clear();
  }
  void clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }
  void postStatus(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    postStatus_[path] = status;
  }
  void postDelay(const std::string& path, int delayMs) {
    std::lock_guard lock(mutex_);
    postDelayMs_[path] = delayMs;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // GETs of the path so far.
  int gets(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& r : requests_) n += r.method == "GET" && r.path == path;
    return n;
  }

 private:
  void get(const httplib::Request& req, httplib::Response& res) {
    FileFault fault;
    Request record{"GET", req.path, req.get_header_value("authorization"), "", "", false};
    record.signatureValid = devserver::verifyAuthorization(record.authorization, "get", req.path, host(), id_, key_,
                                                           static_cast<int64_t>(std::time(nullptr)));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(record);
      if (auto it = next_.find(req.path); it != next_.end() && !it->second.empty()) {
        fault = it->second.front();
        it->second.pop_front();
      } else if (auto a = always_.find(req.path); a != always_.end()) {
        fault = a->second;
      }
    }
    pause(fault.delayMs);
    if (!record.signatureValid) {
      res.status = 401;
      return;
    }
    if (fault.status) {
      res.status = fault.status;
      return;
    }
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(root_ / req.path.substr(1), ec);
    auto root = std::filesystem::weakly_canonical(root_, ec);
    auto rel = path.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") {
      res.status = 403;
      return;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
      res.status = 404;
      return;
    }
    auto body = std::make_shared<std::string>(readFile(path));
    if (fault.wrongBytes && !body->empty()) (*body)[0] = static_cast<char>((*body)[0] ^ 0x5a);
    if (fault.cut) {
      const size_t half = body->size() / 2;
      res.set_content_provider(body->size(), "application/octet-stream",
                               [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= half) return false;  // the connection is cut
                                 sink.write(body->data() + offset, half - offset);
                                 return true;
                               });
      return;
    }
    res.set_content(*body, "application/octet-stream");
  }

  // Waits `ms`, or less when the server is stopping.
  void pause(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::filesystem::path root_;
  std::string id_, key_;
  LoopbackHttpServer server_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::map<std::string, std::deque<FileFault>> next_;
  std::map<std::string, FileFault> always_;
  std::map<std::string, int> postStatus_, postDelayMs_;
  bool stopping_ = false;
};

}  // namespace testsupport
