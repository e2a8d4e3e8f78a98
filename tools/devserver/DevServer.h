#pragma once
// The update server a team runs locally, and the loopback content storage server of the tests:
// plain files from a folder (a content-tool update tree: login/channel.txt, cfg/.../hosts.txt,
// res/.../version.txt, the list packs and the changed files under update/), on 127.0.0.1 only.
//
//  GET / HEAD /path   the file under `root`, with Content-Length, ETag and Last-Modified;
//                     If-None-Match answers 304. 404 when missing, 403 outside the folder.
//  PUT /path          stores the body under `uploadRoot` (written beside it, then renamed): the
//                     error log the player uploads at start-up.
//  POST /any/path     a log upload of the update pipeline, when `logRoot` is set (404 otherwise):
//                     content type application/json, body
//                     {"file_name":"<name>","client_battle_log":"<Base64 of a QuickLZ level-1 stream>"}
//                     (the client inserts both values without JSON escaping). The stream is
//                     decoded and stored as `logRoot`/<name>; 200 with {"code":0}. A name with a
//                     folder part, "..", a control character or a leading dot answers 403; a body
//                     that is not that object, bad Base64 or a damaged stream 400; another content
//                     type 415.
//
// Every PUT, and every GET / HEAD unless `signedReads` is false, must carry an "authorization"
// header whose signature the server recomputes with its own secret id and key (the key-time
// HMAC-SHA1 scheme: q-sign-algorithm, q-ak, q-sign-time, q-key-time, q-header-list=host,
// q-url-param-list, q-signature); 401 when it is missing or wrong. The header's value is never
// printed or kept. Log POSTs carry no signature.
//
// Scripted faults for tests. `faults` (GET and HEAD, by exact path): NotModified answers 304
// whatever the request holds; CutBody announces the whole length but closes the connection after
// half the body; ChangingETag gives each answer a new ETag; NotFound answers 404 although the file
// is there; NoETag answers without an ETag. `rules` (any method; see FaultRule) add per-path status
// answers, delays, cuts after N bytes and wrong bytes, optionally only for the first N requests;
// setRules() replaces them while the server runs. They apply after the signature check, so a
// request with a bad signature still answers 401.
//
// Every answered request lands in the request log (requestLog()): method, path, whether its
// signature was valid, status, arrival time, time spent deciding the answer, body bytes sent and
// the fault applied. A record is added before the body goes out, so a client that has its answer
// finds its request in the log.
//
// Threads: the server answers on cpp-httplib's thread pool; every public member may be called
// from any thread. Tests start one with port 0 (a free port is picked) and stop it by destroying
// it.
//
// The program build/bin/devserver (main.cpp) runs it by hand; docs/devserver.md shows how.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Result.h"

namespace httplib {
class Server;
}

namespace devserver {

enum class Fault { NotModified, CutBody, ChangingETag, NotFound, NoETag };

// One scripted fault. `path` is a request path, or a prefix when it ends in "*" ("/update/*").
// The first rule that matches a request (method and path, and uses left) applies; its parts act in
// this order: wait `delayMs`, then answer `status` without a body when it is not 0; otherwise the
// file is served with the whole length announced but the connection closed after `cutAfter` body
// bytes (when not negative), and with every byte inverted when `corrupt` (same length, other
// bytes).
struct FaultRule {
  std::string path{};
  std::string method{};  // "GET", "HEAD", "PUT", "POST"; empty: any
  int status = 0;
  int delayMs = 0;
  int64_t cutAfter = -1;
  bool corrupt = false;
  int times = -1;  // applies to this many matching requests, then no more; negative: always
};

// The rules of a fault file: a JSON array of objects with the FaultRule fields by name
//   [{"path": "/update/*", "status": 500, "times": 2}, {"path": "/a.bin", "cutAfter": 100}]
// or of flags "PATH[,key=value...]" (keys method, status, delay, cut, corrupt, times; corrupt
// takes no value), as the program's --fault takes them.
engine::Result<std::vector<FaultRule>> parseFaultFile(std::string_view json);
engine::Result<FaultRule> parseFaultFlag(std::string_view flag);

struct RequestRecord {
  std::string method;
  std::string path;
  bool signatureValid = false;  // an "authorization" header was there and signed this request
  int status = 0;
  std::chrono::system_clock::time_point at;  // arrival
  double ms = 0;                             // from arrival until the answer was decided (delays included)
  int64_t bytes = 0;                         // body bytes the answer sends (after a cut)
  std::string fault;                         // the fault applied, "" when none ("status 500", "cut 100", ...)
};
// "2026-01-02T03:04:05.678Z GET /res/1/Android/version.txt signed 200 1.2ms 345B [fault]"
// ("unsigned" when the signature was missing or wrong).
std::string formatRecord(const RequestRecord& record);

// A log upload as it arrives: the name the client gave and the decoded text.
struct LogUpload {
  std::string fileName;
  std::string text;
};
// Decodes a log POST (body and Content-Type header). InvalidArgument for a name that could leave
// the log folder, NotSupported for another content type, InvalidData for anything else wrong.
engine::Result<LogUpload> decodeLogUpload(std::string_view body, std::string_view contentType);
// A name that stays one file inside a folder: not empty, at most 255 bytes, no "/", "\", NUL or
// other control character, not "." or "..", no leading dot.
bool isPlainFileName(std::string_view name);

struct Options {
  std::string root;        // folder served by GET and HEAD
  std::string uploadRoot;  // folder that PUT writes into; empty: `root`
  std::string logRoot;     // folder that log POSTs are stored in; empty: POST answers 404
  std::string secretId;
  std::string secretKey;
  bool signedReads = true;  // GET and HEAD need the signature too
  int port = 0;             // 0: any free port
  // Test aids.
  int delayMs = 0;                      // wait this long before answering each request
  bool chunked = false;                 // answer GETs with chunked bodies, without Content-Length
  bool quiet = true;                    // false: each request's record on stdout (formatRecord)
  std::map<std::string, Fault> faults;  // request path -> the fault it gets
  std::vector<FaultRule> rules;
  // Called with each record as it is added (on a server thread, no lock held).
  std::function<void(const RequestRecord&)> onRequest;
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

  // The records of the requests answered so far, oldest first, and the records of one path.
  std::vector<RequestRecord> requestLog() const;
  std::vector<RequestRecord> requestsOf(std::string_view path) const;
  void clearRequestLog();
  // Replaces the scripted rules (their use counts start again).
  void setRules(std::vector<FaultRule> rules);

 private:
  struct Rule {
    FaultRule rule;
    int used = 0;
  };
  void routes();
  bool pause(int ms);  // a wait that ends early when stopping; false when stopping
  std::optional<FaultRule> takeRule(std::string_view method, std::string_view path);
  void addRecord(RequestRecord record);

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
  mutable std::mutex stateMutex_;  // rules_ and log_
  std::vector<Rule> rules_;
  std::vector<RequestRecord> log_;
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
