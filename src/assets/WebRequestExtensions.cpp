#include "assets/WebRequestExtensions.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/Text.h"

namespace halvorn {
namespace fs = std::filesystem;
using engine::WebRequest;
using engine::rx::Disposable;
using engine::rx::Error;
using engine::rx::Observable;
using engine::rx::Observer;

HttpException::HttpException(WebRequestPtr request) : Request(std::move(request)) {
  if (Request) {
    ResponseCode = Request->responseCode();
    Method = engine::webMethodName(Request->method());
    Url = Request->url();
    Message = engine::webError(*Request).message;
  } else {
    Message = "HTTP0 [] ";
  }
}

Error HttpException::ToError() const { return Error::loader("HttpException", Message); }

NetworkException::NetworkException(WebRequestPtr request) : Request(std::move(request)) {
  if (Request) {
    Error = Request->error();
    Method = engine::webMethodName(Request->method());
    Url = Request->url();
    Message = engine::webError(*Request).message;
  } else {
    Message = " [] ";
  }
}

Error NetworkException::ToError() const { return Error::loader("NetworkException", Message); }

Observable<WebRequestPtr> SendAsObservable(WebRequestPtr request, ProgressSink progress,
                                           std::optional<std::string> eTag, std::optional<std::string> lastModified,
                                           bool throwNetworkError, bool throwHttpError, bool autoDispose) {
  return Observable<WebRequestPtr>([=](Observer<WebRequestPtr> o) {
    if (!request) {
      o.onError(Error::argumentMissing("request"));
      return Disposable{};
    }
    if (eTag) SetIfNoneMatch(request, *eTag);
    if (lastModified) SetIfModifiedSince(request, *lastModified);
    auto op = request->send();
    Disposable ticks;
    if (progress) {
      ticks = engine::rx::everyUpdate().subscribe(
          [request, progress](int64_t) {
            if (!request->isDone()) progress(request->downloadProgress());
          },
          [](const Error&) {});
    }
    // The completion callback is registered on the operation directly: it holds the request
    // but not the operation, so a request the web layer drops (its Runtime ended) frees both.
    auto cancelled = std::make_shared<bool>(false);
    op->onCompleted(
        [o, request, progress, ticks, throwNetworkError, throwHttpError, cancelled](engine::AsyncOperation&) {
          ticks.dispose();
          if (*cancelled) return;
          if (progress) progress(1.f);
          if (request->responseCode() == 304) {
            o.onNext(request);
            o.onCompleted();
            return;
          }
          auto result = request->result();
          bool networkError =
              result == engine::WebResult::ConnectionError || result == engine::WebResult::DataProcessingError;
          if (throwNetworkError && networkError) return o.onError(NetworkException(request).ToError());
          if (throwHttpError && result == engine::WebResult::ProtocolError)
            return o.onError(HttpException(request).ToError());
          o.onNext(request);
          o.onCompleted();
        });
    Disposable done([cancelled] { *cancelled = true; });
    return Disposable([request, ticks, done, autoDispose] {
      ticks.dispose();
      done.dispose();
      if (autoDispose && !request->isDone()) request->abort();
    });
  });
}

std::optional<std::string> GetETag(const WebRequest& request) { return request.responseHeader(HttpHeader::ETag); }
std::optional<std::string> GetLastModified(const WebRequest& request) {
  return request.responseHeader(HttpHeader::LastModified);
}
std::optional<std::string> GetContentLength(const WebRequest& request) {
  return request.responseHeader(HttpHeader::ContentLength);
}
std::optional<int64_t> GetContentLengthNum(const WebRequest& request) {
  auto text = GetContentLength(request);
  if (!text) return std::nullopt;
  std::string_view s = *text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

namespace {
std::optional<std::string> requestHeader(const WebRequest& request, std::string_view name) {
  std::optional<std::string> found;
  for (const auto& h : request.requestHeaders()) {
    if (engine::text::equalsIgnoreCase(h.name, name)) found = h.value;
  }
  return found;
}
}  // namespace

WebRequestPtr SetIfNoneMatch(WebRequestPtr request, std::string_view eTag) {
  if (request) request->setRequestHeader(HttpHeader::IfNoneMatch, eTag);
  return request;
}
WebRequestPtr SetIfModifiedSince(WebRequestPtr request, std::string_view lastModified) {
  if (request) request->setRequestHeader(HttpHeader::IfModifiedSince, lastModified);
  return request;
}
std::optional<std::string> GetIfNoneMatch(const WebRequest& request) {
  return requestHeader(request, HttpHeader::IfNoneMatch);
}
std::optional<std::string> GetIfModifiedSince(const WebRequest& request) {
  return requestHeader(request, HttpHeader::IfModifiedSince);
}

// ---- bundle requests ------------------------------------------------------------------------

namespace {
bool isFileUrl(std::string_view url) { return engine::text::startsWithIgnoreCase(url, "file:"); }

// The answer's ETag as the fetcher kept it; for a file, one made from the file itself.
std::optional<std::string> eTagOf(const std::string& url) {
  if (auto fetcher = engine::fetcherFor(url)) {
    if (auto tag = fetcher->lastETag(url)) return tag;
    if (auto path = engine::pathFromFileUrl(url)) return FileETag(*path);
  }
  return std::nullopt;
}
}  // namespace

Observable<BundleRequest> RequestBundle(std::string url, engine::Hash128 hash) {
  auto load = hash.isValid() ? engine::BundleDownloadCache::instance().load(url, hash)
                             : engine::BundleDownloadCache::loadUncached(url);
  return load.map([url](const std::shared_ptr<engine::AssetBundle>& bundle) {
    return BundleRequest{url, bundle, eTagOf(url)};
  });
}

Observable<std::shared_ptr<engine::AssetBundle>> LoadAssetBundle(Observable<BundleRequest> source, bool throwError) {
  return source.selectMany([throwError](const BundleRequest& r) {
    if (!r.Bundle && throwError)
      return engine::rx::throwError<std::shared_ptr<engine::AssetBundle>>(
          Error::invalidData("Invalid AssetBundle. " + r.Url));
    return engine::rx::just(r.Bundle);
  });
}

std::optional<std::string> FileETag(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buf[64];
  long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  std::snprintf(buf, sizeof buf, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(ns));
  return std::string(buf);
}

Observable<HeadAnswer> SendHeadRequest(const std::string& url) {
  if (isFileUrl(url) || url.find("://") == std::string::npos) {
    return Observable<HeadAnswer>([url](Observer<HeadAnswer> o) {
      engine::rx::MainThreadScheduler::post([url, o] {
        if (o.isStopped()) return;
        auto path = engine::pathFromFileUrl(url);
        auto eTag = path ? FileETag(*path) : std::nullopt;
        if (!eTag) return o.onError(Error::loader("NetworkException", "Cannot read file [HEAD] " + url));
        o.onNext(HeadAnswer{eTag});
        o.onCompleted();
      });
      return Disposable{};
    });
  }
  return SendAsObservable(WebRequest::head(url)).map([](const WebRequestPtr& r) { return HeadAnswer{GetETag(*r)}; });
}

// ---- names ------------------------------------------------------------------------------------

bool IsSafeBundleName(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  if (name.find("://") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view seg = name.substr(start, end - start);
    if (seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace halvorn
