// Web requests as scripts see them: made by Get / Head / Put / Post (or New with a method), set up
// with headers, a body, a download file and a time-out, sent as an asynchronous operation the
// script may wait on, then read: result, error, response code and headers, the body as text.
// Progress is polled (downloadProgress, downloadedBytes); the transfer runs in the frame loop.
#include <map>
#include <memory>
#include <string>

#include "engine/lua/bindings/EngineBindings.h"
#include "engine/web/WebRequest.h"

namespace engine::lua {
namespace {

std::shared_ptr<WebRequest> makeRequest(WebMethod method, std::string url) {
  return WebRequest::create(method, std::move(url));
}
std::shared_ptr<WebRequest> get(std::string url) { return WebRequest::get(std::move(url)); }
std::shared_ptr<WebRequest> head(std::string url) { return WebRequest::head(std::move(url)); }
std::shared_ptr<WebRequest> put(std::string url, std::string body) {
  return WebRequest::put(std::move(url), std::move(body));
}
std::shared_ptr<WebRequest> post(std::string url, std::string body) {
  return WebRequest::post(std::move(url), std::move(body));
}

std::shared_ptr<AsyncOperation> send(WebRequest& r) { return r.send(); }
void setUploadData(WebRequest& r, std::string body) { r.setUploadData(std::move(body)); }
void setDownloadFile(WebRequest& r, std::string path) { r.setDownloadFile(std::move(path)); }
// Seconds, as scripts count them; 0 waits as long as the peer answers.
void setTimeout(WebRequest& r, double seconds) { r.setTimeoutMs(seconds > 0 ? int64_t(seconds * 1000) : 0); }
std::optional<std::string> responseHeader(const WebRequest& r, std::string_view name) { return r.responseHeader(name); }
// Header names as the server wrote them; of repeated names the last one wins.
std::map<std::string, std::string> responseHeaders(const WebRequest& r) {
  std::map<std::string, std::string> out;
  for (const auto& h : r.responseHeaders()) out[h.name] = h.value;
  return out;
}
std::map<std::string, std::string> requestHeaders(const WebRequest& r) {
  std::map<std::string, std::string> out;
  for (const auto& h : r.requestHeaders()) out[h.name] = h.value;
  return out;
}
const std::string& body(const WebRequest& r) { return r.data(); }
bool isNetworkError(const WebRequest& r) { return r.result() == WebResult::ConnectionError; }
bool isHttpError(const WebRequest& r) { return r.result() == WebResult::ProtocolError; }

}  // namespace

void registerWebBindings(LuaState& s) {
  if (!s.registerOnce("engine.web")) return;
  registerCoreBindings(s);

  s.beginEnum<WebMethod>("Engine.WebMethod")
      .value("Get", WebMethod::Get)
      .value("Head", WebMethod::Head)
      .value("Put", WebMethod::Put)
      .value("Post", WebMethod::Post)
      .endEnum();
  s.beginEnum<WebResult>("Engine.WebResult")
      .value("InProgress", WebResult::InProgress)
      .value("Success", WebResult::Success)
      .value("ConnectionError", WebResult::ConnectionError)
      .value("ProtocolError", WebResult::ProtocolError)
      .value("DataProcessingError", WebResult::DataProcessingError)
      .endEnum();

  s.beginClass<WebRequest>("Engine.WebRequest")
      .staticFunction<&makeRequest>("New")
      .staticFunction<&get>("Get")
      .staticFunction<&head>("Head")
      .staticFunction<&put>("Put")
      .staticFunction<&post>("Post")
      .staticFunction<&WebRequest::clearCookieCache>("ClearCookieCache")
      .readonly<&WebRequest::url>("url")
      .readonly<&WebRequest::method>("method")
      .method<&WebRequest::setRequestHeader>("SetRequestHeader")
      .readonly<&requestHeaders>("requestHeaders")
      .writeonly<&setUploadData>("uploadData")
      .writeonly<&setDownloadFile>("downloadFile")
      .writeonly<&setTimeout>("timeout")
      .method<&send>("SendWebRequest")
      .method<&WebRequest::abort>("Abort")
      .readonly<&WebRequest::isDone>("isDone")
      .readonly<&WebRequest::result>("result")
      .readonly<&isNetworkError>("isNetworkError")
      .readonly<&isHttpError>("isHttpError")
      .readonly<&WebRequest::error>("error")
      .readonly<&WebRequest::responseCode>("responseCode")
      .method<&responseHeader>("GetResponseHeader")
      .method<&responseHeaders>("GetResponseHeaders")
      .readonly<&body>("text")
      .readonly<&body>("bytes")
      .readonly<&WebRequest::downloadedBytes>("downloadedBytes")
      .readonly<&WebRequest::expectedLength>("expectedLength")
      .readonly<&WebRequest::downloadProgress>("downloadProgress")
      .readonly<&WebRequest::uploadProgress>("uploadProgress")
      .endClass();
}

}  // namespace engine::lua
