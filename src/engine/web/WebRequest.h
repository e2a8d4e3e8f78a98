#pragma once
// Web requests over http, https and file URLs.
//
// Two ways to run one:
//  - send(): non-blocking, main thread. The transfer runs inside the frame loop's poll phase (one
//    libcurl multi poll per frame, on the main thread); isDone() turns true and the returned
//    operation completes in the frame the transfer ends, never during send() itself.
//  - sendBlocking(): runs the whole transfer on the calling thread (any thread) and returns when
//    it is over. Background tasks and blocking copies use it.
//
// https always checks the certificate chain and the host name. file URLs are answered from the
// packaged-files folder only (App::streamingAssetsPath(), read when the request is created, so a
// file request is created on the main thread even when it is sent from another one): a
// path that leaves it, also through "..", or a symbolic link, is refused. file answers carry
// Content-Length, Last-Modified and an ETag made from the file's size and modification time, and
// honour If-None-Match / If-Modified-Since with 304.
//
// Header names must be HTTP tokens and neither names nor values may hold CR, LF or NUL; the
// framing headers Content-Length and Transfer-Encoding belong to the request itself. A refused
// header is logged by name only (values such as credentials never reach the log) and fails the
// request when it is sent.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Result.h"

namespace engine {

enum class WebMethod : int32_t { Get = 0, Head = 1, Put = 2, Post = 3 };

enum class WebResult : int32_t {
  InProgress = 0,
  Success = 1,
  ConnectionError = 2,      // no response: refused, unreachable, name lookup, time-out, TLS
  ProtocolError = 3,        // a response with status 400 or above
  DataProcessingError = 4,  // the answer arrived but could not be stored (file write, rename)
};

struct WebHeader {
  std::string name;
  std::string value;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  // Received bytes and the expected total (-1 when the answer has no length). Called on the
  // thread that runs the transfer, after each block of the body has been stored.
  using ProgressHandler = std::function<void(int64_t received, int64_t total)>;

  static std::shared_ptr<WebRequest> create(WebMethod method, std::string url);
  static std::shared_ptr<WebRequest> get(std::string url) { return create(WebMethod::Get, std::move(url)); }
  static std::shared_ptr<WebRequest> head(std::string url) { return create(WebMethod::Head, std::move(url)); }
  static std::shared_ptr<WebRequest> put(std::string url, std::string body);
  static std::shared_ptr<WebRequest> post(std::string url, std::string body);

  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // ---- set up, before sending --------------------------------------------------------------
  // False (logged) when the header is refused; the request then fails when sent. A later header
  // with the same name (case-insensitive) replaces the earlier one.
  bool setRequestHeader(std::string_view name, std::string_view value);
  const std::vector<WebHeader>& requestHeaders() const { return requestHeaders_; }
  // The body of a PUT or POST, sent as it is. Without a Content-Type header none is sent.
  void setUploadData(std::string body);
  // Whole-request time-out in milliseconds; 0 (the default) waits as long as the peer answers.
  void setTimeoutMs(int64_t ms) { timeoutMs_ = ms; }
  // Stores the body in `path` instead of memory. It is written under a temporary name beside it
  // and renamed over `path` only after a complete 2xx answer; otherwise `path` is left as it was.
  void setDownloadFile(std::string path) { downloadFile_ = std::move(path); }
  // Size of the blocks in which the body arrives, bytes (a hint to the transport).
  void setReceiveBufferSize(int64_t bytes) { bufferSize_ = bytes; }
  void setProgressHandler(ProgressHandler handler) { progressHandler_ = std::move(handler); }
  // Trust anchors (a PEM file) in place of the default CA bundle; the checks themselves stay on.
  void setCaFile(std::string pemPath) { caFile_ = std::move(pemPath); }

  // ---- running -----------------------------------------------------------------------------
  // Main thread, inside a Runtime. Sending twice returns the same operation.
  std::shared_ptr<AsyncOperation> send();
  void sendBlocking();
  // Stops a running send(); the request ends as a ConnectionError "Request aborted".
  void abort();

  // ---- results -----------------------------------------------------------------------------
  bool isDone() const { return done_.load(std::memory_order_acquire); }
  WebResult result() const { return result_; }
  // Empty on success; otherwise a short English description (never a header value).
  const std::string& error() const { return error_; }
  // HTTP status of the last response, 200/304 for answered file URLs, 0 when none arrived.
  int64_t responseCode() const { return responseCode_; }
  const std::vector<WebHeader>& responseHeaders() const { return responseHeaders_; }
  // Case-insensitive; the last header of that name.
  std::optional<std::string> responseHeader(std::string_view name) const;
  // Body bytes when not downloading to a file.
  const std::string& data() const { return body_; }
  std::string takeData() { return std::move(body_); }

  WebMethod method() const { return method_; }
  const std::string& url() const { return url_; }
  // Bytes of the body received so far; readable from any thread.
  int64_t downloadedBytes() const { return received_.load(std::memory_order_relaxed); }
  // Expected body length, -1 when unknown.
  int64_t expectedLength() const { return expected_.load(std::memory_order_relaxed); }
  // 0..1; while the length is unknown it stays 0 until the request is done.
  float downloadProgress() const;
  float uploadProgress() const;

  // Forgets every cookie that earlier requests received.
  static void clearCookieCache();
  // Closes the kept-alive connections of send() requests when none is running. Main thread.
  static void closeIdleConnections();

  // For the transfer engine.
  struct Transfer;

 private:
  WebRequest(WebMethod method, std::string url);
  friend struct Transfer;
  friend struct WebService;
  void runFileRequest();
  void finish(WebResult result, std::string error);

  WebMethod method_;
  std::string url_;
  std::string packagedRoot_;
  std::vector<WebHeader> requestHeaders_;
  std::string refusedHeader_;  // first refused header name, for the error text
  bool headerRefused_ = false;
  std::string upload_;
  bool hasUpload_ = false;
  int64_t timeoutMs_ = 0;
  int64_t bufferSize_ = 0;
  std::string downloadFile_;
  std::string caFile_;
  ProgressHandler progressHandler_;

  bool sent_ = false;
  std::atomic<bool> done_{false};
  WebResult result_ = WebResult::InProgress;
  std::string error_;
  int64_t responseCode_ = 0;
  std::vector<WebHeader> responseHeaders_;
  std::string body_;
  std::atomic<int64_t> received_{0};
  std::atomic<int64_t> expected_{-1};
  std::atomic<int64_t> uploaded_{0};
  std::shared_ptr<AsyncOperation> operation_;
  std::unique_ptr<Transfer> transfer_;
};

// "GET", "HEAD", "PUT" or "POST".
const char* webMethodName(WebMethod method);
// What went wrong with a finished request, in a few words: "HTTP<code>" for an answer with an
// error status, else the request's error() ("Request failed" when it has none).
std::string webFailureReason(const WebRequest& request);
// A finished request's failure as an Error naming the request: kind Http for an answer with an
// error status, Network for any other failure; message "<reason> [<method>] <url>". Every layer
// that reports a failed request in a text (the bundle fetcher, the asset loader, the HTTP client)
// takes it from here or from webFailureReason.
Error webError(const WebRequest& request);

// True when `name` is a valid header name and neither it nor `value` holds CR, LF or NUL.
bool isValidHeader(std::string_view name, std::string_view value);
// A header name fit for a log line: at most 64 characters, CR and LF shown as escapes, other
// control characters as '?'.
std::string printableHeaderName(std::string_view name);

// RFC 1123 date ("Tue, 02 Jan 2024 03:04:05 GMT") of seconds since 1970 UTC, and back.
std::string httpDate(int64_t unixSeconds);
std::optional<int64_t> parseHttpDate(std::string_view text);

}  // namespace engine
