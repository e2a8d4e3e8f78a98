#pragma once
// A small content storage server for tests and the demo, on 127.0.0.1.
//
//  GET / HEAD /path   the file under `root`, with Content-Length, ETag and Last-Modified;
//                     If-None-Match answers 304. 404 when missing, 403 outside the folder.
//  PUT /path          stores the body under `uploadRoot` (written beside it, then renamed).
//
// Scripted faults for tests, by request path (GET and HEAD): NotModified answers 304 whatever the
// request holds; CutBody announces the whole length but closes the connection after half the body;
// ChangingETag gives each answer a new ETag; NotFound answers 404 although the file is there;
// NoETag answers without an ETag.
//
// Every PUT, and every GET / HEAD unless `signedReads` is false, must carry an "authorization"
// header whose signature the server recomputes with its own secret id and key (the key-time
// HMAC-SHA1 scheme: q-sign-algorithm, q-ak, q-sign-time, q-key-time, q-header-list=host,
// q-url-param-list, q-signature); 401 when it is missing or wrong. The header's value is never
// printed.
//
// Tests start one with port 0 (a free port is picked) and stop it by destroying it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace devserver {

enum class Fault { NotModified, CutBody, ChangingETag, NotFound, NoETag };

struct Options {
  std::string root;        // folder served by GET and HEAD
  std::string uploadRoot;  // folder that PUT writes into; empty: `root`
  std::string secretId;
  std::string secretKey;
  bool signedReads = true;  // GET and HEAD need the signature too
  int port = 0;             // 0: any free port
  // Test aids.
  int delayMs = 0;                      // wait this long before answering each request
  bool chunked = false;                 // answer GETs with chunked bodies, without Content-Length
  bool quiet = true;                    // false: one line per request on stdout (method, path, status)
  std::map<std::string, Fault> faults;  // request path -> the fault it gets
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own. False when the port cannot be bound.
  bool start();
  void stop();

  int port() const { return port_; }
  // "127.0.0.1:<port>", the Host header clients send and sign.
  std::string host() const;
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  int64_t requestCount() const { return requests_.load(); }
  int64_t rejectedCount() const { return rejected_.load(); }
  // HEAD requests among requestCount().
  int64_t headCount() const { return heads_.load(); }

 private:
  void routes();
  bool pause();  // the test delay; false when stopping

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int64_t> requests_{0};
  std::atomic<int64_t> rejected_{0};
  std::atomic<int64_t> heads_{0};
  std::atomic<int64_t> etagSerial_{0};
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
};

// The signature check on its own: true when `authorization` signs (method, path, host) with the
// given id and key and `nowSeconds` lies inside its key time.
bool verifyAuthorization(std::string_view authorization, std::string_view method, std::string_view path,
                         std::string_view host, std::string_view secretId, std::string_view secretKey,
                         int64_t nowSeconds);

// Lower-case hex of SHA-1 and of HMAC-SHA1.
std::string sha1Hex(std::string_view data);
std::string hmacSha1Hex(std::string_view data, std::string_view key);

}  // namespace devserver
