// The http and https fetcher of the bundle download cache, over the engine's web requests. Built
// only when the web module is part of the build; BundleDownloadCache installs it by default then.
// It remembers the ETag of the last successful answer for each URL, for callers that store it
// beside the bundle.
#include <map>
#include <memory>
#include <mutex>

#include "engine/bundles/BundleDownloadCache.h"
#include "engine/web/WebRequest.h"

namespace engine {

namespace {

class WebFetcher : public BundleFetcher {
 public:
  rx::Observable<std::string> fetch(const std::string& url) override {
    auto tags = tags_;
    return rx::Observable<std::string>([url, tags](rx::Observer<std::string> o) {
      auto req = WebRequest::get(url);
      auto op = req->send();
      auto cancelled = std::make_shared<bool>(false);
      // The request completes in the loop's poll phase, never during send(). The callback holds
      // the request but not the operation, so a request the web layer drops frees both.
      op->onCompleted([req, o, tags, cancelled](AsyncOperation&) {
        if (*cancelled) return;
        Result<std::string> r = outcome(*req, *tags);
        if (!r) return o.onError(fetchError(r.error()));
        o.onNext(*r);
        o.onCompleted();
      });
      std::weak_ptr<WebRequest> weak = req;
      return rx::Disposable([weak, cancelled] {
        *cancelled = true;
        if (auto r = weak.lock(); r && !r->isDone()) r->abort();
      });
    });
  }
  Result<std::string> fetchBlocking(const std::string& url) override {
    auto req = WebRequest::get(url);
    req->sendBlocking();
    return outcome(*req, *tags_);
  }
  std::optional<std::string> lastETag(const std::string& url) const override {
    std::lock_guard lock(tags_->mutex);
    auto it = tags_->byUrl.find(url);
    return it == tags_->byUrl.end() ? std::nullopt : it->second;
  }

 private:
  struct Tags {
    mutable std::mutex mutex;
    std::map<std::string, std::optional<std::string>> byUrl;
  };

  static Result<std::string> outcome(WebRequest& req, Tags& tags) {
    if (req.result() != WebResult::Success) return webError(req);
    {
      std::lock_guard lock(tags.mutex);
      tags.byUrl[req.url()] = req.responseHeader("ETag");
    }
    return req.takeData();
  }

  std::shared_ptr<Tags> tags_ = std::make_shared<Tags>();
};

}  // namespace

std::shared_ptr<BundleFetcher> webFetcher() { return std::make_shared<WebFetcher>(); }

}  // namespace engine
