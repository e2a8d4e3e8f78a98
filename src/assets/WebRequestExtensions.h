#pragma once
// Web request operations used by the asset loader: sending a request as an asynchronous operation,
// the header accessors, the loader's web error types, bundle requests through the engine's
// download cache (whose http fetcher is the engine's own), and bundle-name safety. Main thread
// unless noted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/rx/Rx.h"
#include "engine/web/Url.h"
#include "engine/web/WebRequest.h"

namespace halvorn {

using WebRequestPtr = std::shared_ptr<engine::WebRequest>;

struct HttpHeader {
  static constexpr const char* ContentLength = "Content-Length";
  static constexpr const char* ETag = "ETag";
  static constexpr const char* LastModified = "Last-Modified";
  static constexpr const char* IfModifiedSince = "If-Modified-Since";
  static constexpr const char* IfNoneMatch = "If-None-Match";
};

// A response with an HTTP error status. Reaches consumers as a loader error of type "HttpException".
struct HttpException {
  WebRequestPtr Request;
  int64_t ResponseCode = 0;
  std::string Method;
  std::string Url;
  std::string Message;  // "HTTP<code> [<method>] <url>", as engine::webError words it

  explicit HttpException(WebRequestPtr request);
  engine::rx::Error ToError() const;
};

// A request that got no usable answer. Reaches consumers as a loader error of type
// "NetworkException".
struct NetworkException {
  WebRequestPtr Request;
  std::string Error;
  std::string Method;
  std::string Url;
  std::string Message;  // "<error> [<method>] <url>", as engine::webError words it

  explicit NetworkException(WebRequestPtr request);
  engine::rx::Error ToError() const;
};

// Reports a fraction from 0 to 1.
using ProgressSink = std::function<void(float)>;

// Sends the request when started and delivers it once it finished. 304 counts as success; with
// the flags set, a transfer failure fails the operation with NetworkException and a status of 400
// or more with HttpException. With `autoDispose`, cancelling aborts a running transfer. Progress
// goes to `progress` once per frame while the request runs, then 1 when it ends.
engine::rx::Observable<WebRequestPtr> SendAsObservable(WebRequestPtr request, ProgressSink progress = {},
                                                       std::optional<std::string> eTag = {},
                                                       std::optional<std::string> lastModified = {},
                                                       bool throwNetworkError = true, bool throwHttpError = true,
                                                       bool autoDispose = true);

std::optional<std::string> GetETag(const engine::WebRequest& request);
std::optional<std::string> GetLastModified(const engine::WebRequest& request);
std::optional<std::string> GetContentLength(const engine::WebRequest& request);
// The Content-Length header as a number; nullopt when missing or not a number.
std::optional<int64_t> GetContentLengthNum(const engine::WebRequest& request);
WebRequestPtr SetIfNoneMatch(WebRequestPtr request, std::string_view eTag);
WebRequestPtr SetIfModifiedSince(WebRequestPtr request, std::string_view lastModified);
std::optional<std::string> GetIfNoneMatch(const engine::WebRequest& request);
std::optional<std::string> GetIfModifiedSince(const engine::WebRequest& request);

// A finished bundle request: the URL asked for, the bundle taken from the answer (null when the
// answer held none) and the answer's ETag when one is known.
struct BundleRequest {
  std::string Url;
  std::shared_ptr<engine::AssetBundle> Bundle;
  std::optional<std::string> ETag;
};

// Requests `url` as a bundle through the engine's download cache under `hash` (an all-zero hash
// bypasses the cache). Fails with the fetch's error.
engine::rx::Observable<BundleRequest> RequestBundle(std::string url, engine::Hash128 hash);

// The bundles of finished requests; a request without one is the invalid-data error
// "Invalid AssetBundle. <url>", or a null bundle when `throwError` is false.
engine::rx::Observable<std::shared_ptr<engine::AssetBundle>> LoadAssetBundle(
    engine::rx::Observable<BundleRequest> source, bool throwError = true);

// The answer to a HEAD request: whether one arrived and its ETag. file URLs are answered from the
// file itself (the web layer serves file URLs from the packaged folder only, while bundles live in
// the data folder): the ETag is made from the file's size and modification time. Fails with
// NetworkException / HttpException.
struct HeadAnswer {
  std::optional<std::string> ETag;
};
engine::rx::Observable<HeadAnswer> SendHeadRequest(const std::string& url);

// The ETag of a local file (size and modification time), nullopt when it cannot be read.
std::optional<std::string> FileETag(const std::filesystem::path& path);

// True for a bundle name that stays inside the folder it is appended to: not empty, relative
// (no leading '/' or '\', no drive letter, no scheme), no "." or ".." segment, no NUL.
bool IsSafeBundleName(std::string_view name);

}  // namespace halvorn
