/*
 * Serves a folder over HTTP on the loopback address, takes signed uploads and posted logs, and can
 * answer wrongly on purpose so that clients can be tried against faults. start() binds the port,
 * registers the routes and runs the accept loop in its own thread; stop() wakes delayed handlers,
 * joins that thread and leaves the object ready for another start(). Each handler opens a
 * Recording and then passes admit, which applies delays, signature and fault rules before any file
 * is touched. Handlers run on pool threads, so stateMutex_ guards the rules and the request log,
 * and stopMutex_ guards the stop flag.
 */
#include "DevServer.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <algorithm>

namespace fs = std::filesystem;

namespace devserver {
namespace {

// Writes the high half of each byte first, so 0xAF gives "af". The digits must stay lowercase,
// because signatures are compared as text and one digest's text serves as the key of the next.
std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  return out;
}

// Changes ASCII letters only, whatever the locale, so the signed text is the same on every
// machine.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// gmtime_r fills a local struct, so several pool threads can format dates at once.
std::string httpDate(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The file under `base` that a request path names, or nothing when the path leaves it.
std::optional<fs::path> resolve(const std::string& base, const std::string& requestPath) {
  if (requestPath.empty() || requestPath[0] != '/') return std::nullopt;
  if (requestPath.find('\0') != std::string::npos || requestPath.find('\\') != std::string::npos) return std::nullopt;
  // Normalising first folds "a/../b" into "b", so a ".." that is still present climbs above the
  // base: "/a/../../b" becomes "../b" and is refused.
  fs::path rel = fs::path(requestPath.substr(1)).lexically_normal();
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  // "/" alone leaves an empty path. "//x" leaves the absolute "/x", which would replace root in
  // the join below instead of extending it.
  if (rel.empty() || rel.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::absolute(base), ec);
  if (ec) return std::nullopt;
  // Follows symbolic links in the part that exists and accepts a missing tail, so an upload can
  // name a new file.
  fs::path full = fs::weakly_canonical(root / rel, ec);
  if (ec) return std::nullopt;
  // Comparing whole components keeps "/srv/data2" from passing as being under "/srv/data", and
  // refuses a link inside the base that leads out of it.
  auto r = root.begin();
  auto f = full.begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty()) continue;
    if (f == full.end() || *r != *f) return std::nullopt;
  }
  return full;
}

// Joins size and modification time in nanoseconds, both in hexadecimal, inside the quotes HTTP
// requires: 16 bytes modified at second 1 give "10-3b9aca00". The content is not read.
std::string etagOf(const struct stat& st) {
  char buf[64];
  long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  std::snprintf(buf, sizeof buf, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(ns));
  return buf;
}

}  // namespace

std::string sha1Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  return hex(md, len);
}

// Returns the digest as 40 hexadecimal characters, not 20 raw bytes; verifyAuthorization relies on
// that when it uses one result as the next key.
std::string hmacSha1Hex(std::string_view data, std::string_view key) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &len);
  return hex(md, len);
}

// Splits the header into name=value fields, checks the fixed ones and both time windows, then
// rebuilds the signature from the request and the secret key and compares. A missing, repeated or
// malformed field gives false.
bool verifyAuthorization(std::string_view authorization, std::string_view method, std::string_view path,
                         std::string_view host, std::string_view secretId, std::string_view secretKey,
                         int64_t nowSeconds) {
  std::map<std::string, std::string, std::less<>> fields;
  size_t pos = 0;
  // The <= lets an empty last item be seen: for "a=b&" pos reaches 4, the size, and the empty item
  // fails for want of "=". An empty header fails the same way.
  while (pos <= authorization.size()) {
    size_t amp = authorization.find('&', pos);
    std::string_view item =
        authorization.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    if (!fields.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))).second) return false;
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  auto field = [&](std::string_view name) -> const std::string* {
    auto it = fields.find(name);
    return it == fields.end() ? nullptr : &it->second;
  };
  const std::string* algorithm = field("q-sign-algorithm");
  const std::string* ak = field("q-ak");
  const std::string* signTime = field("q-sign-time");
  const std::string* keyTime = field("q-key-time");
  const std::string* headerList = field("q-header-list");
  const std::string* paramList = field("q-url-param-list");
  const std::string* signature = field("q-signature");
  if (!algorithm || !ak || !signTime || !keyTime || !headerList || !paramList || !signature) return false;
  // The text rebuilt below holds the host header and no parameters, so a signature that lists
  // anything else could not be checked against it.
  if (*algorithm != "sha1" || *ak != secretId || *headerList != "host" || !paramList->empty()) return false;
  for (const std::string* t : {signTime, keyTime}) {
    long long start = 0, end = 0;
    char extra = 0;
    // The trailing %c catches leftovers: "100;200" converts two values and passes, "100;200x"
    // converts three and fails. Both ends count as inside, so 200 is accepted and 201 is not.
    if (std::sscanf(t->c_str(), "%lld;%lld%c", &start, &end, &extra) != 2) return false;
    if (nowSeconds < start || nowSeconds > end) return false;
  }
  // The secret signs the key time, and the resulting hexadecimal text is the key for the final
  // HMAC.
  std::string signKey = hmacSha1Hex(*keyTime, secretKey);
  // For GET of /a.txt this is "get", "/a.txt", an empty line for the absent parameters, and
  // "host=" with the Host value, each ended by a newline.
  std::string httpString = lower(method) + "\n" + std::string(path) + "\n\nhost=" + std::string(host) + "\n";
  std::string stringToSign = "sha1\n" + *signTime + "\n" + sha1Hex(httpString) + "\n";
  std::string expected = hmacSha1Hex(stringToSign, signKey);
  // The sizes are compared first because CRYPTO_memcmp reads the same count from both sides; its
  // running time does not show where they differ.
  return expected.size() == signature->size() &&
         CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) == 0;
}

Server::Server(Options options) : options_(std::move(options)) {
  // Without a separate upload folder, a file that was PUT can be read back with GET.
  if (options_.uploadRoot.empty()) options_.uploadRoot = options_.root;
  setRules(options_.rules);
}

// The handlers hold this pointer and a joinable std::thread may not be destroyed, so the server
// has to be stopped here.
Server::~Server() { stop(); }

// With port 0 in the options, the real port is known only after start() has succeeded.
std::string Server::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string Server::baseUrl() const { return "http://" + host(); }

// Sleeps for ms unless stop() wakes it, and returns false once stopping has begun. A delay of 0
// skips the wait but still reports the stop.
bool Server::pause(int ms) {
  std::unique_lock lock(stopMutex_);
  if (ms > 0) stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  return !stopping_;
}

// Replaces the whole list, and the use counts start again from zero.
void Server::setRules(std::vector<FaultRule> rules) {
  std::lock_guard lock(stateMutex_);
  rules_.clear();
  for (auto& r : rules) rules_.push_back({std::move(r), 0});
}

// The first rule that matches and has uses left wins, and the call spends one use. With times 2 it
// serves two requests and the third falls through to later rules; a negative times has no limit.
// The result is a copy, since the list may be replaced once the lock is released.
std::optional<FaultRule> Server::takeRule(std::string_view method, std::string_view path) {
  std::lock_guard lock(stateMutex_);
  for (Rule& r : rules_) {
    const std::string& p = r.rule.path;
    const bool match =
        !p.empty() && p.back() == '*' ? path.starts_with(std::string_view(p).substr(0, p.size() - 1)) : path == p;
    if (!match || (!r.rule.method.empty() && r.rule.method != method)) continue;
    if (r.rule.times >= 0 && r.used >= r.rule.times) continue;
    ++r.used;
    return r.rule;
  }
  return std::nullopt;
}

// Printing and the callback happen after the lock is released, so the callback can itself call
// requestLog() or setRules(). Callbacks may run on several pool threads at once.
void Server::addRecord(RequestRecord record) {
  {
    std::lock_guard lock(stateMutex_);
    log_.push_back(record);
  }
  if (!options_.quiet) {
    std::printf("%s\n", formatRecord(record).c_str());
    std::fflush(stdout);
  }
  if (options_.onRequest) options_.onRequest(record);
}

std::vector<RequestRecord> Server::requestLog() const {
  std::lock_guard lock(stateMutex_);
  return log_;
}

std::vector<RequestRecord> Server::requestsOf(std::string_view path) const {
  std::lock_guard lock(stateMutex_);
  std::vector<RequestRecord> out;
  for (const auto& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

void Server::clearRequestLog() {
  std::lock_guard lock(stateMutex_);
  log_.clear();
}

namespace {

// Fills one request's record while a handler runs and adds it when the handler returns, before
// cpp-httplib writes the answer.
class Recording {
 public:
  Recording(std::function<void(RequestRecord)> add, const httplib::Request& req, const httplib::Response& res)
      : add_(std::move(add)), res_(res), start_(std::chrono::steady_clock::now()) {
    record.method = req.method;
    record.path = req.path;
    record.at = std::chrono::system_clock::now();
  }
  ~Recording() {
    // cpp-httplib keeps -1 until a handler sets a status, and such answers are recorded as 200.
    record.status = res_.status == -1 ? 200 : res_.status;
    // Streamed answers have an empty body here, so the GET handler fills in its own count
    // beforehand.
    if (record.bytes == 0 && record.method != "HEAD") record.bytes = static_cast<int64_t>(res_.body.size());
    // Covers the handler with its delays, but not the sending of a streamed body, which comes
    // later.
    record.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    add_(std::move(record));
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  void addFault(const std::string& text) { record.fault += (record.fault.empty() ? "" : ", ") + text; }

  RequestRecord record;

 private:
  std::function<void(RequestRecord)> add_;
  const httplib::Response& res_;
  std::chrono::steady_clock::time_point start_;
};

// Writes `bytes` to `file` through a temporary name beside it, so readers never see half a file.
bool writeWhole(const fs::path& file, std::string_view bytes) {
  // The process id and the serial keep simultaneous uploads of one file from sharing a temporary
  // name; the last rename wins.
  static std::atomic<uint64_t> serial{0};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  fs::path temp = file.string() + ".upload" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test matters, because buffered bytes may only fail to reach the disk at
    // this point.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

void Server::routes() {
  auto authorized = [this](const httplib::Request& req) {
    std::string auth = req.get_header_value("authorization");
    if (auth.empty()) return false;
    int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return verifyAuthorization(auth, req.method, req.path, req.get_header_value("Host"), options_.secretId,
                               options_.secretKey, now);
  };
  auto add = [this](RequestRecord r) { addRecord(std::move(r)); };
  // The common start of every handler: the global delay, the signature, and a rule's delay and
  // status. False when the answer is decided already.
  auto admit = [this, authorized](const httplib::Request& req, httplib::Response& res, Recording& rec,
                                  bool needSignature, std::optional<FaultRule>& rule) {
    ++requests_;
    if (!pause(options_.delayMs)) {
      res.status = 503;
      return false;
    }
    // Checked even where no signature is needed, so the record tells whether the client sent a
    // valid one.
    rec.record.signatureValid = authorized(req);
    if (needSignature && !rec.record.signatureValid) {
      ++rejected_;
      res.status = 401;
      return false;
    }
    // Taken after the signature check, so a rejected request spends none of a rule's uses.
    rule = takeRule(req.method, req.path);
    if (rule && rule->delayMs > 0) {
      rec.addFault("delay " + std::to_string(rule->delayMs));
      if (!pause(rule->delayMs)) {
        res.status = 503;
        return false;
      }
    }
    if (rule && rule->status != 0) {
      rec.addFault("status " + std::to_string(rule->status));
      res.status = rule->status;
      return false;
    }
    return true;
  };

  // cpp-httplib sends HEAD requests through the GET handlers too, hence the checks of req.method
  // below.
  server_->Get(R"(/.*)", [this, add, admit](const httplib::Request& req, httplib::Response& res) {
    Recording rec(add, req, res);
    std::optional<FaultRule> rule;
    if (!admit(req, res, rec, options_.signedReads, rule)) return;
    auto file = resolve(options_.root, req.path);
    if (!file) {
      res.status = 403;
      return;
    }
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      res.status = 404;
      return;
    }
    if (req.method == "HEAD") ++heads_;
    std::optional<Fault> fault;
    if (auto f = options_.faults.find(req.path); f != options_.faults.end()) fault = f->second;
    if (fault == Fault::NotFound) {
      res.status = 404;
      return;
    }
    std::string etag = etagOf(st);
    // Goes in before the closing quote, so "10-3b" becomes "10-3b-1", and the serial moves on with
    // each answer.
    if (fault == Fault::ChangingETag) etag.insert(etag.size() - 1, "-" + std::to_string(++etagSerial_));
    if (fault != Fault::NoETag) res.set_header("ETag", etag);
    res.set_header("Last-Modified", httpDate(st.st_mtim.tv_sec));
    // The header is compared as text with the one current tag. The tag is computed even when
    // NoETag leaves it out of the answer, and the NotModified fault answers 304 without being
    // asked.
    if (fault == Fault::NotModified ||
        (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == etag)) {
      res.status = 304;
      return;
    }
    // The body is sent after this handler has returned, so the stream and the buffer are shared
    // into the callback that reads them.
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (!*in) {
      res.status = 500;
      return;
    }
    const auto size = static_cast<size_t>(st.st_size);
    // For a 10-byte file CutBody gives 5; a rule with cutAfter 3 lowers that to 3, while one with
    // 20 leaves it at 5. The full size is still announced, unless the answer is chunked.
    size_t cutAt = fault == Fault::CutBody ? size / 2 : size;
    if (rule && rule->cutAfter >= 0) {
      cutAt = std::min(cutAt, static_cast<size_t>(rule->cutAfter));
      rec.addFault("cut " + std::to_string(rule->cutAfter));
    }
    const bool corrupt = rule && rule->corrupt;
    if (corrupt) rec.addFault("corrupt");
    // This is the count planned for the whole file up to the cut, set before anything is sent.
    if (req.method != "HEAD") rec.record.bytes = static_cast<int64_t>(cutAt);
    auto buffer = std::make_shared<std::vector<char>>(1 << 16);
    // Sends the bytes of the file from `offset`, at most `length` and never past the cut; the
    // count sent, or -1 at the cut (which drops the connection) or when the file ends early.
    auto send = [in, buffer, cutAt, corrupt](size_t offset, size_t length, httplib::DataSink& sink) -> int64_t {
      if (offset >= cutAt) return -1;
      length = std::min({length, cutAt - offset, buffer->size()});
      in->seekg(static_cast<std::streamoff>(offset));
      in->read(buffer->data(), static_cast<std::streamsize>(length));
      std::streamsize n = in->gcount();
      if (n <= 0) return -1;
      // Inverts every bit, so 0x41 is sent as 0xBE; the length stays right and only a content
      // check notices.
      if (corrupt)
        for (std::streamsize i = 0; i < n; ++i) (*buffer)[i] = static_cast<char>(~(*buffer)[i]);
      return sink.write(buffer->data(), static_cast<size_t>(n)) ? n : -1;
    };
    if (options_.chunked) {
      // A chunked answer announces no length, so the provider keeps its own position between
      // calls.
      auto sent = std::make_shared<size_t>(0);
      res.set_chunked_content_provider("application/octet-stream", [send, sent, size](size_t, httplib::DataSink& sink) {
        if (*sent < size) {
          int64_t n = send(*sent, size - *sent, sink);
          if (n < 0) return false;
          *sent += static_cast<size_t>(n);
        }
        // done() ends the chunked body. An empty file comes straight here, since send would return
        // -1 for it.
        if (*sent >= size) sink.done();
        return true;
      });
      return;
    }
    // The library passes the offset and the remaining length; returning false breaks off the
    // answer.
    res.set_content_provider(
        size, "application/octet-stream",
        [send](size_t offset, size_t length, httplib::DataSink& sink) { return send(offset, length, sink) > 0; });
  });

  server_->Put(R"(/.*)", [this, add, admit](const httplib::Request& req, httplib::Response& res) {
    Recording rec(add, req, res);
    std::optional<FaultRule> rule;
    // Uploads need a valid signature even when signedReads is off.
    if (!admit(req, res, rec, true, rule)) return;
    auto file = resolve(options_.uploadRoot, req.path);
    if (!file) {
      res.status = 403;
      return;
    }
    if (!writeWhole(*file, req.body)) {
      res.status = 500;
      return;
    }
    struct stat st {};
    // Read after the rename, so the tag describes the stored file and matches what a GET of it
    // would give.
    if (::stat(file->c_str(), &st) == 0) res.set_header("ETag", etagOf(st));
    res.status = 200;
  });

  server_->Post(R"(/.*)", [this, add, admit](const httplib::Request& req, httplib::Response& res) {
    Recording rec(add, req, res);
    std::optional<FaultRule> rule;
    // No signature is asked for here, but delays and fault rules still apply.
    if (!admit(req, res, rec, false, rule)) return;
    if (options_.logRoot.empty()) {
      res.status = 404;
      return;
    }
    auto upload = decodeLogUpload(req.body, req.get_header_value("Content-Type"));
    if (!upload) {
      switch (upload.error().kind) {
        case engine::ErrorKind::InvalidArgument: res.status = 403; break;
        case engine::ErrorKind::NotSupported: res.status = 415; break;
        default: res.status = 400; break;
      }
      res.set_content(upload.message(), "text/plain; charset=utf-8");
      return;
    }
    if (!writeWhole(fs::path(options_.logRoot) / upload->fileName, upload->text)) {
      res.status = 500;
      return;
    }
    res.set_content("{\"code\":0}", "application/json");
  });
}

bool Server::start() {
  // A second call while running changes nothing. A failed bind clears server_ below, so start()
  // can be tried again.
  if (server_) return true;
  server_ = std::make_unique<httplib::Server>();
  server_->set_keep_alive_timeout(2);  // bounds how long stop() waits for idle connections
  // Headers and body go out in separate writes; without this a client that waits for the whole
  // answer stalls on delayed acknowledgements (tens of milliseconds per request).
  server_->set_tcp_nodelay(true);
  // An update fetches thousands of small files one after another over one connection; the
  // library's default closes a connection after 5 requests.
  server_->set_keep_alive_max_count(100000);
  // A kept-alive connection holds its worker until the client closes it or the keep-alive time
  // ends; clients that open many connections at once (the asset downloader) would otherwise wait
  // for one of cpp-httplib's few default workers.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  routes();
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    server_.reset();
    port_ = 0;
    return false;
  }
  // The port is bound before the thread starts, so port_ is settled by the time start() returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server whose accept loop is running, so start() waits for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The flag is set and announced first, so paused handlers answer 503 at once; otherwise the join
// would last as long as their delays. stopMutex_ is not held during the join, because those
// handlers need it to wake.
void Server::stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  std::lock_guard lock(stopMutex_);
  // Cleared only after the join, so no old handler misses the stop and pauses work normally after
  // the next start().
  stopping_ = false;
}

}  // namespace devserver

#if defined(HALVORN_SANITIZE_THREAD)
// cpp-httplib comes from the system without ThreadSanitizer instrumentation, so the hand-over of
// connections inside its thread pool looks like a race. Reports whose stacks lie in that library
// are suppressed; races in our own code still fail the run.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif
