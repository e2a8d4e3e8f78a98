/*
 * Runs web requests against loopback servers and packaged files, and checks the result, status,
 * body, headers and error text each leaves behind. A request is configured first and then sent,
 * either with sendBlocking(), which returns once it is done, or with send(), whose completion
 * shows only as pump() steps the runtime's loop. The fixture gives each test a temporary folder
 * with a packaged part and a served part, and starts a development server over the latter on
 * demand. Cookies, idle connections and the App configuration outlive a single request, so tests
 * clear or reset them explicitly.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "support/LoopbackDevServer.h"
#include "support/LoopbackHttp.h"
#include "support/TestSupport.h"

using engine::WebMethod;
using engine::WebRequest;
using engine::WebResult;
using testsupport::readFile;
using testsupport::storageSignature;
using testsupport::unusedPort;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// The development server is started with this id and key, and tests sign with the same pair; a
// signature made with another key must be rejected.
const std::string kId = "AKIDtest";
const std::string kKey = "test-secret-key-1234";

// Holds what the tests share: folders, log capture, a runtime to step and at most one development
// server at a time.
class WebRequestTest : public ::testing::Test {
 protected:
  // Both folders must exist before App is configured and a server is pointed at them. Uploads go
  // to a third folder, which is not created here.
  void SetUp() override {
    packaged_ = tmp_ / "packaged";
    served_ = tmp_ / "served";
    fs::create_directories(packaged_);
    fs::create_directories(served_);
    engine::AppConfig config;
    config.dataPath = (tmp_ / "data").string();
    config.packagedPath = packaged_.string();
    engine::App::configure(config);
  }
  // Idle client connections are dropped while the server still exists, then the server goes, and
  // the App configuration is undone last.
  void TearDown() override {
    WebRequest::closeIdleConnections();
    server_.reset();
    engine::App::reset();
  }

  // Starts a server with the given behaviour in place of the previous one. The returned reference
  // holds only until the next call or TearDown, so a test that needs other options must take the
  // new reference and its new base URL.
  devserver::Server& server(bool signedReads = false, int delayMs = 0, bool chunked = false) {
    devserver::Options o;
    o.root = served_.string();
    o.uploadRoot = (tmp_ / "uploads").string();
    o.secretId = kId;
    o.secretKey = kKey;
    o.signedReads = signedReads;
    o.delayMs = delayMs;
    o.chunked = chunked;
    WebRequest::closeIdleConnections();
    server_ = testsupport::startDevServer(o);
    return *server_;
  }

  // Runs frames until the request is done (at most ~10 s of real time).
  void pump(WebRequest& r) {
    // Each step tells the loop that 16 ms have passed but takes about 1 ms of real time, so frame
    // time runs faster than the clock. If the limit is reached the function simply returns, and
    // the caller's checks have to notice the unfinished request.
    for (int i = 0; i < 10000 && !r.isDone(); ++i) {
      rt_.loop().step(0.016);
      if (!r.isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Every message logged so far, each followed by its stack trace.
  std::string logged() const {
    std::string out;
    for (auto& m : log_.messages()) out += m.message + "\n" + m.stackTrace + "\n";
    return out;
  }

  // Members are destroyed in reverse order: the server goes before the runtime, the runtime before
  // the temporary folder, and the log capture outlives them all.
  testsupport::ThreadedLogCapture log_;
  testsupport::TempDir dir_{"halvorn-web"};
  engine::Runtime rt_;
  // `tmp_` is initialised from `dir_`, so it must stay declared after it. The other two paths are
  // empty until SetUp fills them.
  fs::path tmp_ = dir_.path, packaged_, served_;
  std::unique_ptr<devserver::Server> server_;
};

TEST_F(WebRequestTest, GetAnswersStatusBodyAndHeadersInBothForms) {
  writeFile(served_ / "dir" / "a.txt", "hello web");
  auto& s = server();
  for (bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "per frame");
    auto ok = WebRequest::get(s.baseUrl() + "/dir/a.txt");
    auto missing = WebRequest::get(s.baseUrl() + "/dir/none.txt");
    if (blocking) {
      ok->sendBlocking();
      missing->sendBlocking();
    } else {
      auto op = ok->send();
      // Both requests are in flight together here; pumping the first also moves the second along,
      // since they share one loop.
      missing->send();
      EXPECT_FALSE(ok->isDone());  // never finished inside send()
      EXPECT_FALSE(op->isDone());
      pump(*ok);
      pump(*missing);
      EXPECT_TRUE(op->isDone());
    }
    EXPECT_EQ(ok->result(), WebResult::Success);
    EXPECT_EQ(ok->responseCode(), 200);
    EXPECT_EQ(ok->data(), "hello web");
    // The lower-case name shows that header lookup ignores case; "hello web" is 9 bytes long.
    EXPECT_EQ(ok->responseHeader("content-length"), "9");
    EXPECT_TRUE(ok->responseHeader("ETag").has_value());
    EXPECT_TRUE(ok->responseHeader("Last-Modified").has_value());
    EXPECT_EQ(ok->error(), "");
    EXPECT_FLOAT_EQ(ok->downloadProgress(), 1.f);

    // An answer with an error status is a ProtocolError and keeps its status, unlike a request
    // that got no answer, which is a ConnectionError with status 0.
    EXPECT_EQ(missing->result(), WebResult::ProtocolError);
    EXPECT_EQ(missing->responseCode(), 404);
    EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
  }
}

// The one wording of a failed request, shared by every layer that reports one.
TEST_F(WebRequestTest, FailuresAreWordedWithTheirMethodAndUrl) {
  auto& s = server();
  // Nothing listens on this port, so the request fails before there is any HTTP status.
  std::string refused = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x";
  // The canonical form resolves links in the temporary folder's own path, so the URL names the
  // real packaged folder. The file need not exist: writing is refused for being a write.
  std::string packaged = "file://" + fs::weakly_canonical(packaged_).string() + "/a.txt";
  struct Case {
    std::shared_ptr<WebRequest> request;
    engine::ErrorKind kind;
    std::string reason;
  } cases[] = {
      {WebRequest::get(s.baseUrl() + "/none.txt"), engine::ErrorKind::Http, "HTTP404"},
      {WebRequest::head(s.baseUrl() + "/none.txt"), engine::ErrorKind::Http, "HTTP404"},
      {WebRequest::get(refused), engine::ErrorKind::Network, ""},
      {WebRequest::put(packaged, "x"), engine::ErrorKind::Network, "file URLs are read-only"},
      {WebRequest::post(packaged, "x"), engine::ErrorKind::Network, "file URLs are read-only"},
  };
  for (auto& c : cases) {
    c.request->setTimeoutMs(2000);
    c.request->sendBlocking();
    SCOPED_TRACE(c.request->url());
    // An empty expected reason means the wording comes from the network layer and may vary; the
    // request's own error text is then what webFailureReason must return.
    std::string reason = c.reason.empty() ? c.request->error() : c.reason;
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(engine::webFailureReason(*c.request), reason);
    engine::Error e = engine::webError(*c.request);
    EXPECT_EQ(e.kind, c.kind);
    // For the HEAD case this gives "HTTP404 [HEAD] " followed by the request's URL.
    EXPECT_EQ(e.message, reason + " [" + engine::webMethodName(c.request->method()) + "] " + c.request->url());
  }
  EXPECT_STREQ(engine::webMethodName(WebMethod::Head), "HEAD");
  EXPECT_STREQ(engine::webMethodName(WebMethod::Put), "PUT");
  EXPECT_STREQ(engine::webMethodName(WebMethod::Post), "POST");
}

TEST_F(WebRequestTest, NoResponseIsAConnectionErrorWithoutStatus) {
  // First way to get no response: the connection is refused. The second, below, connects but waits
  // longer than it is allowed to.
  auto unreachable = WebRequest::get("http://127.0.0.1:" + std::to_string(unusedPort()) + "/x");
  unreachable->setTimeoutMs(2000);
  unreachable->sendBlocking();
  EXPECT_EQ(unreachable->result(), WebResult::ConnectionError);
  EXPECT_EQ(unreachable->responseCode(), 0);
  EXPECT_TRUE(unreachable->data().empty());

  writeFile(served_ / "slow.txt", "late");
  // The server holds its answer for 2000 ms while the request allows 200 ms. Ending in under 1500
  // ms therefore proves that the timeout stopped it, not the late answer.
  auto& s = server(false, 2000);
  auto slow = WebRequest::get(s.baseUrl() + "/slow.txt");
  slow->setTimeoutMs(200);
  auto started = std::chrono::steady_clock::now();
  slow->send();
  pump(*slow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(slow->result(), WebResult::ConnectionError);
  EXPECT_EQ(slow->error(), "Request timeout");
  EXPECT_EQ(slow->responseCode(), 0);
}

// Covers line breaks in value and name, names that are no valid token, an embedded NUL, and two
// headers that frame the body and so are not the caller's to set.
TEST_F(WebRequestTest, RefusedHeadersFailTheRequestWithoutSendingOrLoggingValues) {
  auto& s = server();
  struct Case {
    std::string name, value;
  } cases[] = {
      {"X-Test", "secret\r\nInjected: 1"},
      {"X-Test", "secret\nmore"},
      {"X-Te\nst", "secret"},
      {"X Test", "secret"},
      {"", "secret"},
      {"Bad:Name", "secret"},
      {"X-Nul", std::string("sec\0ret", 7)},
      {"Content-Length", "5"},
      {"transfer-encoding", "chunked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = WebRequest::get(s.baseUrl() + "/a");
    EXPECT_FALSE(r->setRequestHeader(c.name, c.value));
    // The refused header is not stored, yet the request remembers the refusal: sending it
    // afterwards fails instead of going out without the header.
    EXPECT_TRUE(r->requestHeaders().empty());
    r->sendBlocking();
    EXPECT_EQ(r->result(), WebResult::ConnectionError);
    EXPECT_EQ(r->responseCode(), 0);
  }
  // Counted over all the cases: not one of them reached the server.
  EXPECT_EQ(s.requestCount(), 0);
  // Each case carries "secret" in its value, so finding it in a message or stack trace would mean
  // that a refused value was logged.
  EXPECT_EQ(logged().find("secret"), std::string::npos);

  auto r = WebRequest::get(s.baseUrl() + "/a");
  EXPECT_TRUE(r->setRequestHeader("X-A", "1"));
  EXPECT_TRUE(r->setRequestHeader("x-a", "2"));  // replaces, case-insensitive
  ASSERT_EQ(r->requestHeaders().size(), 1u);
  EXPECT_EQ(r->requestHeaders()[0].value, "2");
}

TEST_F(WebRequestTest, SignedPutIsStoredAndAWrongKeyIsRejected) {
  auto& s = server(true);
  std::string bytes("\x1f\x8b\x00binary\xff", 10);
  struct Case {
    std::string key;
    int64_t status;
    bool stored;
  } cases[] = {{kKey, 200, true}, {"wrong-key", 401, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Uploads are cleared for each case; otherwise the file stored with the right key would still
    // be there when the wrong key is checked.
    fs::remove_all(tmp_ / "uploads");
    auto put = WebRequest::put(s.baseUrl() + "/logs/err.gz", bytes);
    // The signature covers method, path and host, so it must be built from the same three values
    // the request is sent with.
    ASSERT_TRUE(put->setRequestHeader("authorization", storageSignature("put", "/logs/err.gz", s.host(), kId, c.key)));
    put->send();
    pump(*put);
    EXPECT_EQ(put->responseCode(), c.status);
    EXPECT_EQ(put->result(), c.stored ? WebResult::Success : WebResult::ProtocolError);
    EXPECT_EQ(fs::exists(tmp_ / "uploads" / "logs" / "err.gz"), c.stored);
    if (c.stored) {
      EXPECT_EQ(readFile(tmp_ / "uploads" / "logs" / "err.gz"), bytes);
    }
  }
  // No header at all, and a header signed for another path.
  auto bare = WebRequest::put(s.baseUrl() + "/logs/x", "x");
  bare->sendBlocking();
  EXPECT_EQ(bare->responseCode(), 401);
  auto other = WebRequest::put(s.baseUrl() + "/logs/x", "x");
  // The key is right but the signature is for /logs/y, so sending it with /logs/x must fail just
  // like a missing one.
  other->setRequestHeader("authorization", storageSignature("put", "/logs/y", s.host(), kId, kKey));
  other->sendBlocking();
  EXPECT_EQ(other->responseCode(), 401);
  // Signed GET and HEAD.
  writeFile(served_ / "cfg.json", "{}");
  auto get = WebRequest::get(s.baseUrl() + "/cfg.json");
  get->setRequestHeader("authorization", storageSignature("get", "/cfg.json", s.host(), kId, kKey));
  get->sendBlocking();
  EXPECT_EQ(get->responseCode(), 200);
  EXPECT_EQ(get->data(), "{}");
  // HEAD needs a signature of its own, because the method is part of what is signed. The answer
  // reports the length of "{}", 2, without carrying the body.
  auto head = WebRequest::head(s.baseUrl() + "/cfg.json");
  head->setRequestHeader("authorization", storageSignature("head", "/cfg.json", s.host(), kId, kKey));
  head->sendBlocking();
  EXPECT_EQ(head->responseCode(), 200);
  EXPECT_EQ(head->responseHeader("Content-Length"), "2");
  EXPECT_TRUE(head->data().empty());
}

TEST_F(WebRequestTest, DownloadToFileReplacesOnlyAfterACompleteAnswer) {
  std::string big(300000, '\0');
  // The pattern repeats every 251 bytes, and neither the file size nor the receive buffer is a
  // multiple of that, so a lost, repeated or shifted block changes the content. Byte 36, for
  // instance, is 252 % 251 = 1.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  writeFile(served_ / "big.bin", big);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no content length" : "content length");
    auto& s = server(false, 0, chunked);
    // Each form writes to its own folder, so the second can't pass on the file left by the first;
    // the folders don't exist yet and the download has to create them.
    fs::path dest = tmp_ / "out" / (chunked ? "c" : "l") / "big.bin";
    auto r = WebRequest::get(s.baseUrl() + "/big.bin");
    r->setDownloadFile(dest.string());
    // At 102400 bytes the buffer is smaller than the 300000-byte body, so the download can't fit
    // in one buffer.
    r->setReceiveBufferSize(102400);
    std::vector<std::pair<int64_t, int64_t>> progress;
    r->setProgressHandler([&](int64_t got, int64_t total) { progress.emplace_back(got, total); });
    r->sendBlocking();
    EXPECT_EQ(r->result(), WebResult::Success) << r->error();
    EXPECT_EQ(readFile(dest), big);
    // With a download file set, the body goes to disk and is not kept in memory as well.
    EXPECT_TRUE(r->data().empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, static_cast<int64_t>(big.size()));
    // Progress must strictly grow, so the handler is not called twice for the same byte count, and
    // the last call reports the full size.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    // Without a content length the total is unknown and reported as -1.
    for (auto& p : progress) EXPECT_EQ(p.second, chunked ? -1 : static_cast<int64_t>(big.size()));
  }

  // A failed download leaves an existing file as it was and no temporary file behind.
  auto& s = server();
  fs::path dest = tmp_ / "out" / "keep.bin";
  writeFile(dest, "previous");
  // Two kinds of failure: an answer with an error status, whose body must not land in the file,
  // and no answer at all.
  for (std::string url : {s.baseUrl() + "/missing.bin", "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x"}) {
    auto r = WebRequest::get(url);
    r->setDownloadFile(dest.string());
    r->send();
    pump(*r);
    EXPECT_NE(r->result(), WebResult::Success);
    EXPECT_EQ(readFile(dest), "previous");
  }
  fs::path fresh = tmp_ / "out" / "fresh.bin";
  auto r = WebRequest::get(s.baseUrl() + "/missing.bin");
  r->setDownloadFile(fresh.string());
  r->sendBlocking();
  EXPECT_FALSE(fs::exists(fresh));
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(tmp_ / "out")) files += e.is_regular_file();
  // A temporary file left behind by any of the failed downloads would raise this count to four or
  // more.
  EXPECT_EQ(files, 3u);  // the two downloads and keep.bin
}

TEST_F(WebRequestTest, ConditionalGetAnswersNotModified) {
  writeFile(served_ / "m.txt", "manifest");
  auto& s = server();
  auto first = WebRequest::get(s.baseUrl() + "/m.txt");
  first->sendBlocking();
  auto etag = first->responseHeader("ETag");
  ASSERT_TRUE(etag);
  auto again = WebRequest::get(s.baseUrl() + "/m.txt");
  again->setRequestHeader("If-None-Match", *etag);
  again->sendBlocking();
  EXPECT_EQ(again->responseCode(), 304);
  // Not modified counts as a success with an empty body, so callers tell it from a full answer by
  // the status, 304 against 200.
  EXPECT_EQ(again->result(), WebResult::Success);
  EXPECT_TRUE(again->data().empty());
}

TEST_F(WebRequestTest, FileUrlsServeThePackagedFolderOnly) {
  writeFile(packaged_ / "Origin" / "config", "packaged bytes");
  writeFile(tmp_ / "secret.txt", "outside");
  // The link lies inside the packaged folder but leads outside it, so a check of the path's text
  // alone would let it through.
  fs::create_symlink(tmp_ / "secret.txt", packaged_ / "link.txt");
  std::string base = "file://" + fs::weakly_canonical(packaged_).string();

  auto r = WebRequest::get(base + "/Origin/config");
  r->send();
  // Like network requests, file requests sent per frame don't finish inside send().
  EXPECT_FALSE(r->isDone());
  pump(*r);
  EXPECT_EQ(r->result(), WebResult::Success) << r->error();
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->data(), "packaged bytes");
  EXPECT_EQ(r->responseHeader("Content-Length"), "14");
  auto etag = r->responseHeader("ETag");
  auto modified = r->responseHeader("Last-Modified");
  ASSERT_TRUE(etag && modified);

  // The ETag follows size and modification time.
  auto same = WebRequest::get(base + "/Origin/config");
  same->sendBlocking();
  EXPECT_EQ(same->responseHeader("ETag"), etag);
  // The new text is 22 bytes against 14, so the ETag changes even if both writes fall on the same
  // modification time.
  writeFile(packaged_ / "Origin" / "config", "packaged bytes, longer");
  auto changed = WebRequest::get(base + "/Origin/config");
  changed->sendBlocking();
  EXPECT_NE(changed->responseHeader("ETag"), etag);

  struct Conditional {
    std::string header, value;
    int64_t status;
  } conditionals[] = {
      {"If-None-Match", *changed->responseHeader("ETag"), 304},
      {"If-None-Match", "\"other\"", 200},
      {"If-Modified-Since", *changed->responseHeader("Last-Modified"), 304},
      {"If-Modified-Since", "Thu, 01 Jan 1970 00:00:10 GMT", 200},
  };
  // A matching ETag or an unchanged date gives 304 and no body. A different ETag, or a date ten
  // seconds into 1970, which is older than the file, gives the full content.
  for (auto& c : conditionals) {
    SCOPED_TRACE(c.header + ": " + c.value);
    auto q = WebRequest::get(base + "/Origin/config");
    q->setRequestHeader(c.header, c.value);
    q->sendBlocking();
    EXPECT_EQ(q->responseCode(), c.status);
    EXPECT_EQ(q->data().empty(), c.status == 304);
  }

  auto head = WebRequest::head(base + "/Origin/config");
  head->sendBlocking();
  EXPECT_EQ(head->responseCode(), 200);
  EXPECT_TRUE(head->data().empty());

  fs::path copy = tmp_ / "data" / "copy" / "config";
  auto toFile = WebRequest::get(base + "/Origin/config");
  toFile->setDownloadFile(copy.string());
  toFile->sendBlocking();
  EXPECT_EQ(readFile(copy), "packaged bytes, longer");

  // In turn: parent steps directly and from a subfolder, the same step percent-encoded, an outside
  // path given outright, the link, a foreign host before a valid path, and a file that doesn't
  // exist. They all end as the same ConnectionError with no data, so escapes look no different
  // from a missing file.
  for (std::string url : {base + "/../secret.txt", base + "/Origin/../../secret.txt", base + "/%2e%2e/secret.txt",
                          "file://" + (tmp_ / "secret.txt").string(), base + "/link.txt",
                          "file://otherhost" + (packaged_ / "Origin" / "config").string(), base + "/missing"}) {
    SCOPED_TRACE(url);
    auto bad = WebRequest::get(url);
    bad->sendBlocking();
    EXPECT_EQ(bad->result(), WebResult::ConnectionError);
    EXPECT_TRUE(bad->data().empty());
  }
  auto write = WebRequest::put(base + "/Origin/config", "x");
  write->sendBlocking();
  EXPECT_EQ(write->result(), WebResult::ConnectionError);
  EXPECT_EQ(readFile(packaged_ / "Origin" / "config"), "packaged bytes, longer");
}

// On Android the packaged-files folder is an address of its own (the application package's asset
// folder): its plain paths are read as files, still only inside it; elsewhere a plain path is no
// file address.
TEST_F(WebRequestTest, OnAndroidPlainPathsInsideThePackagedFolderAreRead) {
  writeFile(packaged_ / "ScriptPack_Android.7z", "pack bytes");
  writeFile(tmp_ / "secret.txt", "outside");
  const std::string root = packaged_.string();
  for (bool android : {true, false}) {
    SCOPED_TRACE(android ? "android" : "desktop");
    engine::AppConfig config;
    config.platform = android ? engine::RuntimePlatform::Android : engine::RuntimePlatform::LinuxPlayer;
    config.dataPath = (tmp_ / "data").string();
    config.packagedPath = root;
    // Replaces the configuration made in SetUp; only the platform differs between the two rounds.
    engine::App::configure(config);
    auto r = WebRequest::get(root + "/ScriptPack_Android.7z");
    r->send();
    pump(*r);
    // The same plain path succeeds on Android and fails on desktop, where the body stays empty.
    EXPECT_EQ(r->result() == WebResult::Success, android) << r->error();
    EXPECT_EQ(r->data(), android ? "pack bytes" : "");
    // The second path only shares its leading characters with the packaged folder: "packagedx" is
    // a sibling of "packaged", not part of it.
    for (std::string outside : {root + "/../secret.txt", root + "x/secret.txt", (tmp_ / "secret.txt").string()}) {
      SCOPED_TRACE(outside);
      auto bad = WebRequest::get(outside);
      bad->sendBlocking();
      EXPECT_EQ(bad->result(), WebResult::ConnectionError);
      EXPECT_TRUE(bad->data().empty());
    }
  }
}

// A server that sets a cookie on /set and echoes the request's Cookie header on /echo.
TEST_F(WebRequestTest, CookiesAreKeptUntilTheCacheIsCleared) {
  testsupport::LoopbackHttpServer srv;
  srv->Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content("ok", "text/plain");
  });
  srv->Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  ASSERT_TRUE(srv.start());
  std::string base = srv.baseUrl();

  // The cookie cache is shared by all requests, so it is emptied first to keep cookies from
  // elsewhere out of the result.
  WebRequest::clearCookieCache();
  WebRequest::get(base + "/set")->sendBlocking();
  // A separate request object sends the cookie back, which shows that it is kept in the shared
  // cache and not in the request that received it.
  auto echo = WebRequest::get(base + "/echo");
  echo->sendBlocking();
  EXPECT_EQ(echo->data(), "session=abc");
  WebRequest::clearCookieCache();
  auto after = WebRequest::get(base + "/echo");
  after->sendBlocking();
  EXPECT_EQ(after->data(), "");
  WebRequest::closeIdleConnections();
  srv.stop();
}

TEST_F(WebRequestTest, UploadBodiesCarryOnlyTheContentTypeAsked) {
  testsupport::LoopbackHttpServer srv;
  // The handlers run on the server's threads while the test runs on its own, so the list needs a
  // lock.
  std::mutex m;
  std::vector<std::string> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    // Method, content type and body are joined by single spaces, so a request without a content
    // type shows two spaces in a row, as in "PUT  raw bytes".
    seen.push_back(req.method + " " + req.get_header_value("Content-Type") + " " + req.body);
    res.set_content("done", "text/plain");
  };
  srv->Put("/p", record);
  srv->Post("/p", record);
  ASSERT_TRUE(srv.start());
  std::string url = srv.baseUrl() + "/p";

  auto plain = WebRequest::put(url, "raw bytes");
  plain->sendBlocking();
  auto form = WebRequest::post(url, "a=1&b=%E4%B8%AD");
  form->setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  form->send();
  pump(*form);
  // An empty body is still a valid upload and must reach the server as one.
  auto empty = WebRequest::put(url, "");
  empty->sendBlocking();
  EXPECT_EQ(plain->responseCode(), 200);
  EXPECT_EQ(form->data(), "done");
  EXPECT_FLOAT_EQ(form->uploadProgress(), 1.f);
  EXPECT_EQ(empty->responseCode(), 200);
  WebRequest::closeIdleConnections();
  // Once the server is stopped no handler adds to `seen`, so it is read below without the lock.
  srv.stop();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "PUT  raw bytes");
  EXPECT_EQ(seen[1], "POST application/x-www-form-urlencoded a=1&b=%E4%B8%AD");
  EXPECT_EQ(seen[2], "PUT  ");
}

TEST_F(WebRequestTest, AbortEndsARunningRequestAtTheNextFrame) {
  writeFile(served_ / "slow.txt", "late");
  // The answer is held back for three seconds, far longer than two steps take, so only the abort
  // can end the request.
  auto& s = server(false, 3000);
  auto r = WebRequest::get(s.baseUrl() + "/slow.txt");
  auto op = r->send();
  rt_.loop().step(0.016);
  // abort() only marks the request; completion and the error text arrive with the next step, which
  // the checks on either side of it show.
  r->abort();
  EXPECT_FALSE(op->isDone());
  rt_.loop().step(0.016);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");
}

TEST_F(WebRequestTest, StorageServerKeepsRequestsInsideItsFolders) {
  writeFile(tmp_ / "secret.txt", "outside");
  writeFile(served_ / "in.txt", "inside");
  auto& s = server(true);
  struct Case {
    engine::WebMethod method;
    std::string path;  // as sent (percent escapes reach the server)
    int64_t status;
  } cases[] = {
      {WebMethod::Get, "/in.txt", 200},          {WebMethod::Get, "/%2e%2e/secret.txt", 403},
      {WebMethod::Get, "/..%2fsecret.txt", 403}, {WebMethod::Put, "/%2e%2e/evil.txt", 403},
      {WebMethod::Put, "/ok/new.txt", 200},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = WebRequest::create(c.method, s.baseUrl() + c.path);
    if (c.method == WebMethod::Put) r->setUploadData("x");
    // Signed for the decoded path the server sees.
    std::string decoded = c.path;
    // The signature is made for the decoded path: "/%2e%2e/secret.txt" is signed as
    // "/../secret.txt". With a valid signature the server gets past its 401 check, so the 403
    // comes from the folder rule.
    for (size_t i; (i = decoded.find("%2e")) != std::string::npos;) decoded.replace(i, 3, ".");
    for (size_t i; (i = decoded.find("%2f")) != std::string::npos;) decoded.replace(i, 3, "/");
    r->setRequestHeader("authorization",
                        storageSignature(c.method == WebMethod::Put ? "put" : "get", decoded, s.host(), kId, kKey));
    r->sendBlocking();
    EXPECT_EQ(r->responseCode(), c.status);
  }
  // The upload folder lies directly in the temporary folder, so one parent step out of it would
  // have put the file here.
  EXPECT_FALSE(fs::exists(tmp_ / "evil.txt"));
  EXPECT_EQ(readFile(tmp_ / "uploads" / "ok" / "new.txt"), "x");
}

// Dates convert to and from seconds since 1970 in UTC, and the two functions must be exact
// inverses. Text that is no date yields an empty result instead of a time.
TEST(WebDates, HttpDatesRoundTrip) {
  EXPECT_EQ(engine::httpDate(1704164645), "Tue, 02 Jan 2024 03:04:05 GMT");
  EXPECT_EQ(engine::parseHttpDate("Tue, 02 Jan 2024 03:04:05 GMT"), 1704164645);
  EXPECT_FALSE(engine::parseHttpDate("not a date"));
}

}  // namespace
