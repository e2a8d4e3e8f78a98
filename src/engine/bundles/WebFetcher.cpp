// The http and https fetcher of the bundle download cache, over the engine's web requests. Built
// only when the web module is part of the build; BundleDownloadCache installs it by default then.
#include <memory>

#include "engine/bundles/BundleDownloadCache.h"
#include "engine/web/WebRequest.h"

namespace engine {

namespace {

FetchResult outcome(WebRequest& req) {
  const std::string& url = req.url();
  if (req.result() == WebResult::Success) return {true, req.takeData(), {}};
  if (req.result() == WebResult::ProtocolError)
    return {
        false, {}, rx::Error::loader("HttpException", "HTTP" + std::to_string(req.responseCode()) + " [GET] " + url)};
  std::string what = req.error().empty() ? std::string("Request failed") : req.error();
  return {false, {}, rx::Error::loader("NetworkException", what + " [GET] " + url)};
}

class WebFetcher : public BundleFetcher {
 public:
  rx::Observable<std::string> fetch(const std::string& url) override {
    return rx::Observable<std::string>([url](rx::Observer<std::string> o) {
      auto req = WebRequest::get(url);
      auto op = req->send();
      // The request completes in the loop's poll phase, never during send().
      op->onCompleted([req, o](AsyncOperation&) {
        FetchResult r = outcome(*req);
        if (!r.ok) return o.onError(r.error);
        o.onNext(r.bytes);
        o.onCompleted();
      });
      std::weak_ptr<WebRequest> weak = req;
      return rx::Disposable([weak] {
        if (auto r = weak.lock(); r && !r->isDone()) r->abort();
      });
    });
  }
  FetchResult fetchBlocking(const std::string& url) override {
    auto req = WebRequest::get(url);
    req->sendBlocking();
    return outcome(*req);
  }
};

}  // namespace

std::shared_ptr<BundleFetcher> webFetcher() { return std::make_shared<WebFetcher>(); }

}  // namespace engine
