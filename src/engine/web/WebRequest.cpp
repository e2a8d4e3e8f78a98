/*
 * Runs HTTP requests through libcurl, and reads files under the packaged-files folder for file
 * URLs, ending each request in a result, an error text, a response code and headers. send() hands
 * the request to one process-wide WebService, polled by the current Runtime's loop, which advances
 * the transfers and completes the operation of each one that has ended. sendBlocking() takes the
 * same steps on the calling thread without an operation. Headers, body and options have to be set
 * before sending, and a request is sent once. WebService has no lock, so send, abort and
 * closeIdleConnections belong on the polling thread; only the cookies are shared under a mutex.
 */
#include "engine/web/WebRequest.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/TempName.h"
#include "engine/core/Text.h"
#include "engine/web/Url.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

bool isTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
  }
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// ---- libcurl process state -------------------------------------------------------------------

std::mutex g_shareMutex;  // guards every data kind of the share handle

// libcurl calls this pair around its use of the shared cookies, on whichever thread runs the
// transfer: the one that polls, or one inside sendBlocking. The kind of access is ignored, so two
// readers exclude each other as well.
void shareLock(CURL*, curl_lock_data, curl_lock_access, void*) { g_shareMutex.lock(); }
void shareUnlock(CURL*, curl_lock_data, void*) { g_shareMutex.unlock(); }

// A function-local static runs its initialiser once, even when two threads arrive together, so the
// lock callbacks are in place before a transfer gets the handle. The share is not cleaned up
// again, which lets cookies carry over from one request to the next for the life of the process.
CURLSH* cookieShare() {
  static CURLSH* share = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLSH* s = curl_share_init();
    curl_share_setopt(s, CURLSHOPT_LOCKFUNC, shareLock);
    curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, shareUnlock);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    return s;
  }();
  return share;
}

// ---- file URLs ---------------------------------------------------------------------------------

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the encoding of encodeUrlPath: "a%20b" gives "a b", and a '+' stays a '+'. A '%' needs
// two hex digits after it, so "%4" or "%zz" fails the whole string. %00 is refused because a NUL
// would cut the path short in the C calls that open the file.
std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
    if (h < 0 || l < 0 || (h == 0 && l == 0)) return std::nullopt;
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return out;
}

bool isFileUrl(std::string_view url) {
  return url.size() >= 7 && engine::text::equalsIgnoreCase(url.substr(0, 7), "file://");
}

// On Android the packaged-files folder is itself an address that requests read, as an application
// package's asset folder is there: a path inside it is read as the file URL of that path.
// Only a plain absolute path can be one, so addresses with a scheme never consult the App.
std::string packagedAddress(std::string url) {
  if (url.empty() || url[0] != '/' || App::platform() != RuntimePlatform::Android) return url;
  const std::string root = App::streamingAssetsPath();
  if (root.empty() || url.size() <= root.size() || url.compare(0, root.size(), root) != 0 || url[root.size()] != '/')
    return url;
  return fileUrlFromPath(url);
}

// Compares whole components, not characters, so /data/app2/x is not inside /data/app although the
// text begins alike. Both paths have to be canonical already, since a ".." would be compared as an
// ordinary name. The root itself counts as inside.
bool within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), x = p.begin();
  for (; r != root.end(); ++r, ++x) {
    if (r->empty()) continue;  // trailing separator
    if (x == p.end() || *r != *x) return false;
  }
  return true;
}

// Size and modification time in hexadecimal, inside the quotes that an entity tag carries: 255
// bytes modified at 16 ns give "ff-10". A change to the file that alters neither keeps the tag.
std::string makeETag(int64_t size, int64_t mtimeNs) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(mtimeNs));
  return buf;
}

// For the header W/"a-1", "b-2" and the tag "b-2", the first item loses its W/ and differs, and
// the second matches. The tag is expected with its quotes, as makeETag returns it. Splitting at
// commas is enough because those tags contain none.
bool etagMatches(std::string_view header, std::string_view etag) {
  // A list of entity tags, or "*"; weak tags compare by their opaque part.
  size_t pos = 0;
  while (pos < header.size()) {
    size_t comma = header.find(',', pos);
    std::string item = trim(header.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (item == "*") return true;
    if (item.rfind("W/", 0) == 0) item = item.substr(2);
    if (item == etag) return true;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

const char* webMethodName(WebMethod method) {
  switch (method) {
    case WebMethod::Get: return "GET";
    case WebMethod::Head: return "HEAD";
    case WebMethod::Put: return "PUT";
    case WebMethod::Post: return "POST";
  }
  return "GET";
}

std::string webFailureReason(const WebRequest& request) {
  if (request.result() == WebResult::ProtocolError) return "HTTP" + std::to_string(request.responseCode());
  return request.error().empty() ? std::string("Request failed") : request.error();
}

// A 404 on a GET reads HTTP404 [GET] and then the URL. Any result other than ProtocolError is
// classed as a network error, a failed file write included, so call this only for a request that
// has failed.
Error webError(const WebRequest& request) {
  ErrorKind kind = request.result() == WebResult::ProtocolError ? ErrorKind::Http : ErrorKind::Network;
  return {kind, webFailureReason(request) + " [" + webMethodName(request.method()) + "] " + request.url()};
}

// Meant for log and error lines, where a line break in a refused name would split the message. At
// most 64 bytes of the name are used, and since CR and LF grow to two characters the result can
// reach 128. Bytes from 0x80 up pass unchanged.
std::string printableHeaderName(std::string_view name) {
  std::string out;
  for (unsigned char c : name.substr(0, 64)) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 0x20 || c == 0x7f)
      out += '?';
    else
      out += static_cast<char>(c);
  }
  return out;
}

// A CR or LF in a value would end the header line and let the rest go out as another header, and a
// NUL would cut the C string given to libcurl. An empty value is accepted; setup has a special
// form for it.
bool isValidHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!isTokenChar(c)) return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// The names come from fixed English tables, because strftime would follow the current locale. 0
// gives Thu, 01 Jan 1970 00:00:00 GMT.
std::string httpDate(int64_t unixSeconds) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
  std::string s(text);
  time_t t = curl_getdate(s.c_str(), nullptr);
  if (t == -1) return std::nullopt;
  return static_cast<int64_t>(t);
}

// ---- the transfer of one request -------------------------------------------------------------

struct WebRequest::Transfer {
  WebRequest& request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  FILE* out = nullptr;
  std::string tempPath;
  bool writeFailed = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  explicit Transfer(WebRequest& r) : request(r) {}
  // The easy handle goes first because it still refers to the header list. tempPath is set only
  // while a download has not reached its final name, so ending a transfer early removes its
  // partial file; complete clears it after the rename.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
    if (out) std::fclose(out);
    if (!tempPath.empty()) {
      std::error_code ec;
      fs::remove(tempPath, ec);
    }
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * n);
    WebRequest& r = t->request;
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response (after a redirect or a 100 Continue): its headers replace the earlier ones.
      r.responseHeaders_.clear();
      r.expected_.store(-1, std::memory_order_relaxed);
      return size * n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    WebHeader h{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
    if (engine::text::equalsIgnoreCase(h.name, "Content-Length")) {
      char* end = nullptr;
      long long v = std::strtoll(h.value.c_str(), &end, 10);
      if (end && *end == '\0' && v >= 0) r.expected_.store(v, std::memory_order_relaxed);
    }
    r.responseHeaders_.push_back(std::move(h));
    return size * n;
  }

  // Called for each chunk, but opens the file only on the first. Waiting for body bytes of a 2xx
  // response means that an error leaves no file behind. A folder that cannot be created is not
  // reported here; it shows when fopen fails. After one failure writeFailed stops further
  // attempts.
  bool openOutput() {
    if (out || writeFailed) return out != nullptr;
    fs::path dest(request.downloadFile_);
    std::error_code ec;
    if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
    tempPath = tempFileName(request.downloadFile_, ".part");
    out = std::fopen(tempPath.c_str(), "wb");
    if (!out) {
      tempPath.clear();
      writeFailed = true;
      return false;
    }
    std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    return true;
  }

  // Without a download file the body is kept in memory whatever the status, so the text of an
  // error page can be read. With one, only a 2xx body is written, and the body of an error is
  // counted but dropped without calling the progress handler.
  static size_t onBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    WebRequest& r = t->request;
    size_t len = size * n;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (!r.downloadFile_.empty() && code >= 200 && code < 300) {
      if (!t->openOutput() || std::fwrite(data, 1, len, t->out) != len) {
        t->writeFailed = true;
        return 0;  // stops the transfer
      }
    } else if (r.downloadFile_.empty()) {
      r.body_.append(data, len);
    }
    int64_t got =
        r.received_.fetch_add(static_cast<int64_t>(len), std::memory_order_relaxed) + static_cast<int64_t>(len);
    if (r.progressHandler_ && (r.downloadFile_.empty() || (code >= 200 && code < 300)))
      r.progressHandler_(got, r.expected_.load(std::memory_order_relaxed));
    return len;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(self);
    t->request.uploaded_.store(static_cast<int64_t>(ulnow), std::memory_order_relaxed);
    return 0;
  }

  // False with the error text when the request cannot be started.
  bool setup(std::string& error) {
    easy = curl_easy_init();
    if (!easy) {
      error = "Cannot create the transfer";
      return false;
    }
    WebRequest& r = request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url_.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Limits both the first address and redirects to HTTP, so a server cannot send a request on to
    // a file URL or another scheme.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, r.caFile_.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, cookieShare());
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (r.timeoutMs_ > 0) {
      // This limit covers the whole transfer from start to end, not the time without data, so a
      // large download needs a long one. At 0 or below libcurl's own defaults stay in force.
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutMs_));
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeoutMs_));
    }
    if (r.bufferSize_ > 0)
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(std::clamp<int64_t>(r.bufferSize_, 1024, 10 << 20)));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    bool hasContentType = false;
    for (const WebHeader& h : r.requestHeaders_) {
      if (engine::text::equalsIgnoreCase(h.name, "Content-Type")) hasContentType = true;
      // "Name;" sends a header with an empty value; "Name:" would remove it.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      headers = curl_slist_append(headers, line.c_str());
    }
    switch (r.method_) {
      case WebMethod::Get: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
      case WebMethod::Head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
      case WebMethod::Put:
      case WebMethod::Post:
        // PUT uses the POST path with just the verb replaced, so both send the body from memory.
        // The size is given explicitly so that a body may hold NUL bytes. CURLOPT_POSTFIELDS does
        // not copy: upload_ has to stay unchanged until the transfer ends.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.upload_.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.upload_.data());
        if (r.method_ == WebMethod::Put) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        // libcurl would otherwise label every body as a form and delay large ones for 100 Continue.
        if (!hasContentType) headers = curl_slist_append(headers, "Content-Type:");
        headers = curl_slist_append(headers, "Expect:");
        break;
    }
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return true;
  }

  // Turns the transfer's outcome into the request's result.
  void complete(CURLcode code) {
    WebRequest& r = request;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    r.responseCode_ = status;
    if (out) {
      // Buffered data may reach the disk only now, so a full disk can first show up as a failed
      // fclose.
      bool closed = std::fclose(out) == 0;
      out = nullptr;
      if (!closed) writeFailed = true;
    }
    // Tested before the curl code, because a write stopped by onBody also comes back as a curl
    // error and would otherwise be reported as a connection error.
    if (writeFailed) {
      r.finish(WebResult::DataProcessingError, "Cannot write the downloaded file");
      return;
    }
    if (code != CURLE_OK) {
      std::string text = code == CURLE_OPERATION_TIMEDOUT ? "Request timeout" : curl_easy_strerror(code);
      if (code == CURLE_ABORTED_BY_CALLBACK) text = "Request aborted";
      if (errbuf[0] && code != CURLE_OPERATION_TIMEDOUT) text += std::string(": ") + errbuf;
      r.finish(WebResult::ConnectionError, text);
      return;
    }
    // 404 gives "HTTP/1.1 404 Not Found" whatever HTTP version the server spoke. Codes under 400
    // count as success, 304 included, so callers that care must look at the response code.
    if (status >= 400) {
      r.finish(WebResult::ProtocolError, "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status));
      return;
    }
    if (!r.downloadFile_.empty() && status >= 200 && status < 300) {
      if (!out && tempPath.empty() && !openOutput()) {  // an empty body still makes an empty file
        r.finish(WebResult::DataProcessingError, "Cannot write the downloaded file");
        return;
      }
      if (out) {
        std::fclose(out);
        out = nullptr;
      }
      std::error_code ec;
      // The download takes its final name only here, after the file has been closed without error,
      // so a failed transfer leaves an existing file at the destination as it was. If the rename
      // fails, tempPath is still set and the destructor removes the file.
      fs::rename(tempPath, r.downloadFile_, ec);
      if (ec) {
        r.finish(WebResult::DataProcessingError, "Cannot store the downloaded file: " + ec.message());
        return;
      }
      tempPath.clear();
    }
    r.finish(WebResult::Success, {});
  }

  static const char* reasonPhrase(long status) {
    switch (status) {
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 405: return "Method Not Allowed";
      case 408: return "Request Timeout";
      case 409: return "Conflict";
      case 413: return "Payload Too Large";
      case 416: return "Range Not Satisfiable";
      case 429: return "Too Many Requests";
      case 500: return "Internal Server Error";
      case 501: return "Not Implemented";
      case 502: return "Bad Gateway";
      case 503: return "Service Unavailable";
      case 504: return "Gateway Timeout";
      default: return status < 500 ? "Client Error" : "Server Error";
    }
  }
};

// ---- the per-frame poll of non-blocking requests (main thread) ----------------------------------

struct WebService {
  CURLM* multi = nullptr;
  // Each entry holds its request strongly, so the request lives until its transfer ends even if
  // the sender has let go of it; libcurl itself has only raw pointers.
  std::unordered_map<CURL*, std::shared_ptr<WebRequest>> running;
  std::vector<std::shared_ptr<WebRequest>> immediate;  // answered at the next poll
  std::weak_ptr<int> pollerToken;                      // expires when the Runtime holding the poller ends

  static WebService& get() {
    static WebService* s = new WebService();  // never destroyed: requests may outlive statics
    return *s;
  }

  void ensurePoller() {
    // A live token means the poller is still installed. Once its Runtime has ended the token has
    // expired, and the next send installs a poller in the current one.
    if (!pollerToken.expired()) return;
    Runtime* rt = Runtime::current();
    if (!rt) return;
    // The token's deleter runs when the Runtime's poller list is destroyed: requests that were
    // running in that Runtime end there, without callbacks into a world that is gone.
    std::shared_ptr<int> token(new int(0), [](int* p) {
      delete p;
      WebService::get().dropAll();
    });
    pollerToken = token;
    rt->loop().addPoller([token] { WebService::get().poll(); });
  }

  void dropAll() {
    // The map is emptied before any request is dropped, because letting go of an operation can
    // destroy callbacks and what they hold, and that code may call back into this service.
    auto all = std::move(running);
    running.clear();
    for (auto& [easy, req] : all) {
      // The easy handle has to leave the multi handle before transfer_.reset() cleans it up.
      if (multi) curl_multi_remove_handle(multi, easy);
      req->transfer_.reset();
      drop(*req);
    }
    for (auto& req : immediate) drop(*req);
    immediate.clear();
  }

  // Ends a request without completing its operation; the operation (and the completion callbacks
  // that may hold the request) is let go so that nothing keeps either alive.
  static void drop(WebRequest& r) {
    r.result_ = WebResult::ConnectionError;
    r.error_ = "Request aborted";
    r.done_.store(true, std::memory_order_release);
    r.operation_.reset();
  }

  void add(const std::shared_ptr<WebRequest>& req) {
    if (!multi) multi = curl_multi_init();
    CURL* easy = req->transfer_->easy;
    running[easy] = req;
    curl_multi_add_handle(multi, easy);
  }

  void poll() {
    // Taken out of the member first: a completion callback may send another request, which then
    // waits in the new list for the next poll and does not disturb this loop.
    auto ready = std::move(immediate);
    immediate.clear();
    for (auto& req : ready) {
      // Requests that were aborted or refused already carry a result and are just delivered; one
      // still InProgress is a file URL waiting to be read.
      if (req->method_ != WebMethod::Get && req->method_ != WebMethod::Head && req->result_ == WebResult::InProgress)
        req->finish(WebResult::ConnectionError, "file URLs are read-only");
      else if (req->result_ == WebResult::InProgress)
        req->runFileRequest();
      // Set before complete(), so that callbacks see the request as done.
      req->done_.store(true, std::memory_order_release);
      if (req->operation_) req->operation_->complete();
    }
    if (!multi || running.empty()) return;
    int still = 0;
    curl_multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      // Copied out now, because curl_multi_remove_handle invalidates the message.
      CURLcode code = msg->data.result;
      auto it = running.find(easy);
      curl_multi_remove_handle(multi, easy);
      if (it == running.end()) continue;
      std::shared_ptr<WebRequest> req = it->second;
      // The entry leaves the map before callbacks run, while req keeps the request alive, so a
      // callback may send or abort without meeting a finished transfer. transfer_ is reset only
      // after complete() has read the response code from its handle.
      running.erase(it);
      req->transfer_->complete(code);
      req->transfer_.reset();
      req->done_.store(true, std::memory_order_release);
      if (req->operation_) req->operation_->complete();
    }
  }

  void closeIdle() {
    // libcurl keeps idle connections in the multi handle, so destroying it closes them. That is
    // done only with nothing running, and add makes a new handle on the next HTTP send.
    if (multi && running.empty()) {
      curl_multi_cleanup(multi);
      multi = nullptr;
    }
  }

  void abort(WebRequest& r) {
    // Only a transfer started by send() can be aborted. A request waiting in immediate, a finished
    // one and one inside sendBlocking have no transfer_, and for them the call does nothing.
    if (!r.transfer_) return;
    CURL* easy = r.transfer_->easy;
    auto it = running.find(easy);
    if (it == running.end()) return;
    std::shared_ptr<WebRequest> req = it->second;  // keeps r alive until the end of this call
    curl_multi_remove_handle(multi, easy);
    running.erase(it);
    r.transfer_.reset();
    // Delivered with the next poll, like every other ending.
    r.finish(WebResult::ConnectionError, "Request aborted");
    immediate.push_back(req);
  }
};

// ---- WebRequest --------------------------------------------------------------------------------

WebRequest::WebRequest(WebMethod method, std::string url) : method_(method), url_(packagedAddress(std::move(url))) {
  if (isFileUrl(url_)) packagedRoot_ = App::streamingAssetsPath();
}

WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::create(WebMethod method, std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(method, std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::put(std::string url, std::string body) {
  auto r = create(WebMethod::Put, std::move(url));
  r->setUploadData(std::move(body));
  return r;
}

std::shared_ptr<WebRequest> WebRequest::post(std::string url, std::string body) {
  auto r = create(WebMethod::Post, std::move(url));
  r->setUploadData(std::move(body));
  return r;
}

bool WebRequest::setRequestHeader(std::string_view name, std::string_view value) {
  bool framing = engine::text::equalsIgnoreCase(name, "Content-Length") ||
                 engine::text::equalsIgnoreCase(name, "Transfer-Encoding");
  // A refusal stays with the request: send or sendBlocking then fails and names the first refused
  // header, even if the caller ignored the false returned here. The two framing headers are
  // refused because libcurl derives them from the body, and a second value could contradict it.
  if (!isValidHeader(name, value) || framing) {
    if (!headerRefused_) refusedHeader_ = printableHeaderName(name);
    headerRefused_ = true;
    Log::error(framing ? "WebRequest: header \"" + printableHeaderName(name) + "\" is set by the request itself"
                       : "WebRequest: header \"" + printableHeaderName(name) +
                             "\" refused: invalid name, or CR, LF or NUL in its name or value");
    return false;
  }
  for (WebHeader& h : requestHeaders_)
    if (engine::text::equalsIgnoreCase(h.name, name)) {
      h.value = std::string(value);
      return true;
    }
  requestHeaders_.push_back({std::string(name), std::string(value)});
  return true;
}

void WebRequest::setUploadData(std::string body) {
  upload_ = std::move(body);
  hasUpload_ = true;
}

std::optional<std::string> WebRequest::responseHeader(std::string_view name) const {
  for (auto it = responseHeaders_.rbegin(); it != responseHeaders_.rend(); ++it)
    if (engine::text::equalsIgnoreCase(it->name, name)) return it->value;
  return std::nullopt;
}

float WebRequest::downloadProgress() const {
  int64_t total = expectedLength();
  if (isDone()) return 1.f;
  if (total <= 0) return 0.f;
  return std::min(1.f, static_cast<float>(static_cast<double>(downloadedBytes()) / static_cast<double>(total)));
}

float WebRequest::uploadProgress() const {
  if (isDone()) return 1.f;
  if (upload_.empty()) return 0.f;
  return std::min(1.f, static_cast<float>(static_cast<double>(uploaded_.load()) / static_cast<double>(upload_.size())));
}

// Records the outcome only. Whoever calls it still has to see that done_ is set and, for a request
// sent with send(), that the operation completes; the immediate list does both at the next poll.
void WebRequest::finish(WebResult result, std::string error) {
  result_ = result;
  error_ = std::move(error);
}

std::shared_ptr<AsyncOperation> WebRequest::send() {
  if (sent_) return operation_;
  sent_ = true;
  operation_ = std::make_shared<AsyncOperation>();
  if (!Runtime::current()) {
    finish(WebResult::ConnectionError, "No engine runtime to run the request");
    done_.store(true, std::memory_order_release);
    operation_->complete();
    return operation_;
  }
  WebService& service = WebService::get();
  service.ensurePoller();
  std::shared_ptr<WebRequest> self = shared_from_this();
  if (headerRefused_) {
    finish(WebResult::ConnectionError, "Header \"" + refusedHeader_ + "\" refused");
    // Queued and not completed on the spot, so a caller has time to attach callbacks to the
    // operation that send() returns.
    service.immediate.push_back(self);
  } else if (isFileUrl(url_)) {
    service.immediate.push_back(self);  // answered by the next poll
  } else {
    transfer_ = std::make_unique<Transfer>(*this);
    std::string error;
    if (!transfer_->setup(error)) {
      transfer_.reset();
      finish(WebResult::ConnectionError, error);
      service.immediate.push_back(self);
    } else {
      service.add(self);
    }
  }
  return operation_;
}

// Needs no Runtime and makes no operation; after an earlier send() it does nothing. The local
// Transfer is destroyed before done_ is set, so a partial file is already removed when another
// thread sees the request as done.
void WebRequest::sendBlocking() {
  if (sent_) return;
  sent_ = true;
  if (headerRefused_) {
    finish(WebResult::ConnectionError, "Header \"" + refusedHeader_ + "\" refused");
  } else if (isFileUrl(url_)) {
    if (method_ != WebMethod::Get && method_ != WebMethod::Head)
      finish(WebResult::ConnectionError, "file URLs are read-only");
    else
      runFileRequest();
  } else {
    Transfer t(*this);
    std::string error;
    if (!t.setup(error)) {
      finish(WebResult::ConnectionError, error);
    } else {
      CURLcode code = curl_easy_perform(t.easy);
      t.complete(code);
    }
  }
  done_.store(true, std::memory_order_release);
}

void WebRequest::abort() { WebService::get().abort(*this); }

void WebRequest::closeIdleConnections() { WebService::get().closeIdle(); }

void WebRequest::clearCookieCache() {
  CURL* easy = curl_easy_init();
  if (!easy) return;
  curl_easy_setopt(easy, CURLOPT_SHARE, cookieShare());
  // "ALL" is libcurl's command to erase every cookie. The handle joins the share first, so this
  // empties the shared store and not one of its own.
  curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
  curl_easy_cleanup(easy);
}

void WebRequest::runFileRequest() {
  // file://host/path: only an empty host or "localhost" names this machine.
  std::string_view rest = std::string_view(url_).substr(7);
  size_t slash = rest.find('/');
  std::string_view host = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  if (!host.empty() && !engine::text::equalsIgnoreCase(host, "localhost")) {
    finish(WebResult::ConnectionError, "file URL names another host");
    return;
  }
  std::string_view encoded = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // Cut before decoding, so that an encoded %23 or %3F stays part of the file name:
  // /data/a%23b?v=2 reads /data/a#b.
  size_t cut = encoded.find_first_of("?#");
  if (cut != std::string_view::npos) encoded = encoded.substr(0, cut);
  std::optional<std::string> path = percentDecode(encoded);
  if (!path || path->empty()) {
    finish(WebResult::ConnectionError, "Malformed file URL");
    return;
  }
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::absolute(packagedRoot_, ec), ec);
  // Both paths are resolved, symbolic links and ".." included, before they are compared; otherwise
  // a ".." after the folder's name would pass within() by its text.
  fs::path target = fs::weakly_canonical(fs::path(*path), ec);
  if (packagedRoot_.empty() || ec || !within(root, target)) {
    finish(WebResult::ConnectionError, "file URL outside the packaged-files folder");
    return;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    finish(WebResult::ConnectionError, "Cannot open file");
    return;
  }
  int64_t size = static_cast<int64_t>(st.st_size);
  int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  std::string etag = makeETag(size, mtimeNs);
  responseHeaders_ = {
      {"Content-Length", std::to_string(size)}, {"ETag", etag}, {"Last-Modified", httpDate(st.st_mtim.tv_sec)}};
  expected_.store(size, std::memory_order_relaxed);

  bool notModified = false;
  for (const WebHeader& h : requestHeaders_) {
    if (engine::text::equalsIgnoreCase(h.name, "If-None-Match") && etagMatches(h.value, etag)) notModified = true;
  }
  // If-None-Match takes precedence: when it is present, If-Modified-Since is ignored even if no
  // tag matched. Dates are compared in whole seconds, which is all the header can express.
  bool hasNoneMatch = std::any_of(requestHeaders_.begin(), requestHeaders_.end(), [](const WebHeader& h) {
    return engine::text::equalsIgnoreCase(h.name, "If-None-Match");
  });
  if (!hasNoneMatch)
    for (const WebHeader& h : requestHeaders_)
      if (engine::text::equalsIgnoreCase(h.name, "If-Modified-Since"))
        if (auto since = parseHttpDate(h.value); since && st.st_mtim.tv_sec <= *since) notModified = true;
  if (notModified) {
    // Reported as a success without a body, and the download file is not written, so a caller has
    // to look at the code before using either.
    responseCode_ = 304;
    finish(WebResult::Success, {});
    return;
  }
  responseCode_ = 200;
  if (method_ == WebMethod::Head) {
    finish(WebResult::Success, {});
    return;
  }

  FILE* in = std::fopen(target.c_str(), "rb");
  if (!in) {
    finish(WebResult::ConnectionError, "Cannot open file");
    return;
  }
  FILE* out = nullptr;
  std::string tempPath;
  if (!downloadFile_.empty()) {
    fs::path dest(downloadFile_);
    if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
    tempPath = downloadFile_ + ".part";
    out = std::fopen(tempPath.c_str(), "wb");
    if (!out) {
      std::fclose(in);
      finish(WebResult::DataProcessingError, "Cannot write the downloaded file");
      return;
    }
  }
  std::vector<char> buf(static_cast<size_t>(bufferSize_ > 0 ? bufferSize_ : 1 << 16));
  bool failed = false;
  int64_t got = 0;
  // fread returns 0 both at the end of the file and on an error, so ferror has to be asked
  // afterwards, before fclose.
  while (size_t n = std::fread(buf.data(), 1, buf.size(), in)) {
    if (out) {
      if (std::fwrite(buf.data(), 1, n, out) != n) {
        failed = true;
        break;
      }
    } else {
      body_.append(buf.data(), n);
    }
    got += static_cast<int64_t>(n);
    received_.store(got, std::memory_order_relaxed);
    if (progressHandler_) progressHandler_(got, size);
  }
  bool readError = std::ferror(in) != 0;
  std::fclose(in);
  if (out && std::fclose(out) != 0) failed = true;
  // There is no Transfer here to clean up, so each failure from this point on removes the partial
  // file itself.
  if (readError) {
    if (!tempPath.empty()) fs::remove(tempPath, ec);
    finish(WebResult::ConnectionError, "Cannot read file");
    return;
  }
  if (failed) {
    if (!tempPath.empty()) fs::remove(tempPath, ec);
    finish(WebResult::DataProcessingError, "Cannot write the downloaded file");
    return;
  }
  if (!tempPath.empty()) {
    fs::rename(tempPath, downloadFile_, ec);
    if (ec) {
      fs::remove(tempPath, ec);
      finish(WebResult::DataProcessingError, "Cannot store the downloaded file");
      return;
    }
  }
  finish(WebResult::Success, {});
}

}  // namespace engine
