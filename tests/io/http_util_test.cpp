/*
 * Runs the HttpUtil calls against loopback servers and checks what comes back: status numbers,
 * decoded text, raw bytes, and the headers and bodies that reached the server. The asynchronous
 * calls only fill Outcome objects through callbacks, and those arrive while the runtime's loop is
 * stepped. A test therefore starts its requests, pumps the loop, and only then asserts. Outcomes
 * are captured by reference, so they have to live until the pumping is over. Commit differs: it
 * blocks and hands its results back through out-values, without any pumping.
 */
#include "io/HttpUtil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "support/LoopbackDevServer.h"
#include "support/LoopbackHttp.h"
#include "support/TestSupport.h"

using halvorn::HttpHeaders;
using halvorn::HttpUtil;
using halvorn::ScriptTable;
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::storageSignature;
using testsupport::unusedPort;

namespace {

// What a callback delivered. Calls are counted, not flagged, so a second callback for one request
// shows as 2. An absent body and an empty one are different results here.
struct Outcome {
  int calls = 0;
  int32_t status = 0;
  std::optional<std::string> body;
};

// A loopback server with the odd answers the client must cope with.
class OddServer {
 public:
  OddServer() {
    // The number in the path becomes the answer's status: for /status/404 the first capture is
    // "404".
    srv_->Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // A 304 has no body: one sent anyway would stay in the kept-alive connection and break
      // whichever request used it next.
      if (res.status != 304) res.set_content("error page", "text/html");
    });
    // A GBK text labelled in Content-Type, and a UTF-8 text without Content-Type but with a
    // Content-Encoding header (which names no charset).
    srv_->Get("/text/gbk", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\xD6\xD0\xCE\xC4", "text/plain; charset=gbk");
    });
    srv_->Get("/text/bare", [](const httplib::Request&, httplib::Response& res) {
      // set_content writes the Content-Type itself, so the header can only be erased after this
      // call.
      res.set_content("h\xC3\xA9", "text/plain");
      res.headers.erase("Content-Type");
      res.set_header("Content-Encoding", "identity");
    });
    srv_->Post("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("error page", "text/html");
    });
    // Joins what arrived with '|': method, Content-Type, Content-Length, X-A, User-Agent, body. A
    // missing header leaves its field empty, so a bare GET reads "GET|||||". The lock is needed
    // because httplib runs handlers on its worker threads while the test thread reads the count.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++requests_;
      std::string out = req.method + "|" + req.get_header_value("Content-Type") + "|" +
                        req.get_header_value("Content-Length") + "|" + req.get_header_value("X-A") + "|" +
                        req.get_header_value("User-Agent") + "|" + req.body;
      res.set_content(out, "text/plain; charset=utf-8");
    };
    srv_->Get("/echo", echo);
    srv_->Put("/echo", echo);
    srv_->Post("/echo", echo);
    // The 600 ms pause outlasts the 100 ms time-out that the status test gives this path.
    srv_->Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      res.set_content("late", "text/plain");
    });
    // A fatal ASSERT cannot be used in a constructor, because it returns from the function.
    EXPECT_TRUE(srv_.start());
  }
  ~OddServer() {
    engine::WebRequest::closeIdleConnections();
    // Stopped here and not left to the member's destructor: srv_ is declared first and so
    // destroyed last, when the mutex and counter used by the echo handler would already be gone.
    srv_.stop();
  }
  std::string url(const std::string& path) const { return srv_.url(path); }
  // Counts requests to /echo only; the other routes leave the counter alone.
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  testsupport::LoopbackHttpServer srv_;
  std::mutex mutex_;
  int requests_ = 0;
};

class HttpUtilTest : public ::testing::Test {
 protected:
  // The echo switch is static and outlasts the fixture, so TearDown has to turn it back on for
  // later tests.
  void SetUp() override { engine::Log::setEcho(false); }
  void TearDown() override { engine::Log::setEcho(true); }

  // Frames until every outcome has been called back (at most ~10 s).
  void pump(std::initializer_list<const Outcome*> outcomes) {
    auto done = [&] {
      for (auto* o : outcomes)
        if (o->calls == 0) return false;
      return true;
    };
    // The limit keeps a lost callback from hanging the test. When it is reached, pump returns
    // without a failure of its own, and the caller's assertions have to notice the untouched
    // Outcome.
    for (int i = 0; i < 10000 && !done(); ++i) {
      rt_.loop().step(0.016);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 3; ++i) rt_.loop().step(0.016);  // a second call would show up here
  }
  // The callback keeps a reference to the Outcome, which must stay alive and in place until the
  // request has been answered.
  static HttpUtil::TextCallback into(Outcome& o) {
    return [&o](int32_t status, std::optional<std::string> text) {
      ++o.calls;
      o.status = status;
      o.body = std::move(text);
    };
  }
  // Copies the bytes into a string so that both kinds of request compare against the same expected
  // values. Without bytes the body is not touched and stays nullopt in a fresh Outcome.
  static HttpUtil::BytesCallback intoBytes(Outcome& o) {
    return [&o](int32_t status, std::optional<std::vector<uint8_t>> bytes) {
      ++o.calls;
      o.status = status;
      if (bytes) o.body = std::string(bytes->begin(), bytes->end());
    };
  }

  // A fixture member, so it outlives the servers and outcomes that a test body keeps on its stack.
  engine::Runtime rt_;
};

// A server's answer keeps its own status, but of these only 200 and 304 deliver a body, the latter
// an empty one. No answer at all, by refusal or time-out, is reported as 404 without a body, so a
// caller cannot tell it from a real 404.
TEST_F(HttpUtilTest, StatusConventionForTextAndBytes) {
  OddServer srv;
  std::string dead = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x";
  struct Case {
    std::string url;
    int32_t timeout;
    int32_t status;
    std::optional<std::string> body;
  } cases[] = {
      {srv.url("/echo"), 5000, 200, "GET|||||"},
      {srv.url("/status/404"), 5000, 404, std::nullopt},
      {srv.url("/status/500"), 5000, 500, std::nullopt},
      {srv.url("/status/304"), 5000, 304, ""},
      {dead, 5000, 404, std::nullopt},
      {srv.url("/slow"), 100, 404, std::nullopt},  // time-out: no response
  };
  for (bool bytes : {false, true}) {
    // Sized once, before any request starts: the callbacks hold references to the elements, and
    // growing the vector would move them.
    std::vector<Outcome> outcomes(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (bytes)
        HttpUtil::HttpGetBytes(cases[i].url, cases[i].timeout, {}, intoBytes(outcomes[i]));
      else
        HttpUtil::HttpGet(cases[i].url, cases[i].timeout, {}, into(outcomes[i]));
      EXPECT_EQ(outcomes[i].calls, 0);  // never inside the call
    }
    // The requests are already running side by side. Pumping them one at a time gives each its own
    // waiting limit.
    for (auto& o : outcomes) pump({&o});
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].url + (bytes ? " bytes" : " text"));
      EXPECT_EQ(outcomes[i].calls, 1);
      EXPECT_EQ(outcomes[i].status, cases[i].status);
      EXPECT_EQ(outcomes[i].body, cases[i].body);
    }
  }
}

// A request refused before sending reports -1, which keeps it apart from the 404 of a request that
// got no answer. The refusal also arrives through the loop and not inside the call.
TEST_F(HttpUtilTest, RefusedRequestsCallBackWithMinusOneAndSendNothing) {
  OddServer srv;
  struct Case {
    std::string what;
    std::function<void(Outcome&)> run;
    bool message;  // text requests carry the failure's message
  } cases[] = {
      {"bad url", [&](Outcome& o) { HttpUtil::HttpGet("not a url", 1000, {}, into(o)); }, true},
      {"ftp url", [&](Outcome& o) { HttpUtil::HttpGet("ftp://127.0.0.1/x", 1000, {}, into(o)); }, true},
      {"bad url bytes", [&](Outcome& o) { HttpUtil::HttpGetBytes("::", 1000, {}, intoBytes(o)); }, false},
      {"restricted",
       [&](Outcome& o) {
         // HttpGet refuses User-Agent as restricted, while HttpRequest lets the same header
         // through in the next test.
         HttpUtil::HttpGet(srv.url("/echo"), 1000, {{"User-Agent", "x"}}, into(o));
       },
       true},
      {"restricted bytes",
       [&](Outcome& o) {
         HttpUtil::HttpGetBytes(srv.url("/echo"), 1000, {{"Host", "x"}}, intoBytes(o));
       },
       false},
      {"crlf value",
       [&](Outcome& o) {
         // Sent as it is, the value would end its header line after "1" and add a second header,
         // X-B.
         HttpUtil::HttpGet(srv.url("/echo"), 1000, {{"X-A", "1\r\nX-B: 2"}}, into(o));
       },
       true},
      {"lf name",
       [&](Outcome& o) {
         HttpUtil::HttpPut(srv.url("/echo"), "d", 1000, {{"X\nA", "1"}}, into(o));
       },
       true},
      {"crlf unvalidated",
       [&](Outcome& o) {
         // HttpRequest skips the check for restricted names, but a line break is refused here too,
         // even a lone carriage return.
         HttpUtil::HttpRequest(srv.url("/echo"), "d", 1000, {"X-A", "a\rb"}, into(o));
       },
       true},
      {"crlf lua table",
       [&](Outcome& o) {
         HttpUtil::HttpGetInLua(srv.url("/echo"), 1000, {"X-A", "a\nb"}, into(o));
       },
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o;
    c.run(o);
    EXPECT_EQ(o.calls, 0);
    // Pumped inside the iteration, because the callback refers to this turn's Outcome.
    pump({&o});
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.body.has_value(), c.message);
    if (o.body) {
      EXPECT_FALSE(o.body->empty());
    }
  }
  // The counter sees /echo only, which is enough: every case above with a server URL aims there.
  EXPECT_EQ(srv.requests(), 0);
}

TEST_F(HttpUtilTest, BodiesAndHeadersAsSent) {
  OddServer srv;
  Outcome put, putEmpty, bytes, bytesEmpty, post, lua, luaOdd;
  // The body is 9 bytes long: 6 for "a=1&b=" and 3 for the one UTF-8 character. The echo below
  // must show that number as Content-Length.
  HttpUtil::HttpPut(srv.url("/echo"), "a=1&b=\xE4\xB8\xAD", 5000, {{"X-A", "put"}}, into(put));
  // An empty text body goes out with Content-Length 0 and without the form type that a filled one
  // gets.
  HttpUtil::HttpPut(srv.url("/echo"), "", 5000, {}, into(putEmpty));
  HttpUtil::HttpPutBytes(srv.url("/echo"), {0x01, 0x02, 0x03}, 5000, {}, into(bytes));
  HttpUtil::HttpPutBytes(srv.url("/echo"), {}, 5000, {}, into(bytesEmpty));
  // Not validated: a restricted header goes through; the form type is the request's own.
  HttpUtil::HttpRequest(srv.url("/echo"), "q=1", 5000, {"User-Agent", "script", "Content-Type", "text/other"},
                        into(post));
  // When a name is repeated in the flat list, the later value wins, so the server sees "second".
  HttpUtil::HttpPutInLua(srv.url("/echo"), "v", 5000, {"X-A", "first", "X-A", "second"}, into(lua));
  HttpUtil::HttpGetInLua(srv.url("/echo"), 5000, {"X-A", "odd", "dangling"}, into(luaOdd));
  pump({&put, &putEmpty, &bytes, &bytesEmpty, &post, &lua, &luaOdd});
  EXPECT_EQ(put.body, "PUT|application/x-www-form-urlencoded|9|put||a=1&b=\xE4\xB8\xAD");
  EXPECT_EQ(putEmpty.body, "PUT||0|||");
  EXPECT_EQ(bytes.body, "PUT||3|||\x01\x02\x03");
  EXPECT_EQ(bytesEmpty.calls, 1);
  EXPECT_EQ(bytesEmpty.body, "PUT||0|||");
  EXPECT_EQ(post.body, "POST|application/x-www-form-urlencoded|3||script|q=1");
  EXPECT_EQ(lua.body, "PUT|application/x-www-form-urlencoded|1|second||v");
  EXPECT_EQ(luaOdd.body, "GET|||odd||");
}

// A script table is a flat list of name, value, name, value. A last name without a value is
// dropped, and so is a pair whose name is null, while a null value becomes "". Names differing
// only in case are one header: A=1 followed by a=2 leaves the value 2.
TEST_F(HttpUtilTest, ScriptTablesBecomeHeaderDictionaries) {
  struct Case {
    ScriptTable table;
    HttpHeaders expected;
  } cases[] = {
      {{}, {}},
      {{"A"}, {}},
      {{"A", "1", "B"}, {{"A", "1"}}},
      {{"A", "1", "B", "2"}, {{"A", "1"}, {"B", "2"}}},
      {{"A", "1", "a", "2"}, {{"A", "2"}}},
      {{std::nullopt, "1", "B", std::nullopt}, {{"B", ""}}},
  };
  for (auto& c : cases) EXPECT_EQ(HttpUtil::ToHeaders(c.table), c.expected);
}

// Bytes that do not fit the charset become U+FFFD (EF BF BD in UTF-8), but an unknown charset
// gives no text at all. Some literals are split in two because "\xFFb" would be read as one longer
// hex escape.
TEST_F(HttpUtilTest, TextTakesItsCharsetFromContentType) {
  struct Case {
    std::string bytes, contentType;
    std::optional<std::string> text;
  } cases[] = {
      {"h\xC3\xA9", "", "h\xC3\xA9"},                         // no header: UTF-8
      {"h\xC3\xA9", "text/plain", "h\xC3\xA9"},               // no charset: UTF-8
      {"\xEF\xBB\xBFok", "text/plain; charset=utf-8", "ok"},  // byte-order mark dropped
      {"h\xE9", "text/plain; charset=ISO-8859-1", "h\xC3\xA9"},
      {"\xD6\xD0\xCE\xC4", "text/html; charset=\"gbk\"", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"a\xFF"
       "b",
       "text/plain;charset=UTF-8",
       "a\xEF\xBF\xBD"
       "b"},                         // invalid byte replaced
      {"\xC3", "", "\xEF\xBF\xBD"},  // cut sequence replaced
      {"x", "text/plain; charset=no-such-charset", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    EXPECT_EQ(HttpUtil::DecodeText(c.bytes, c.contentType), c.text);
  }

  // End to end: Content-Encoding names no charset and must not be used as one.
  OddServer srv;
  Outcome gbk, plain;
  HttpUtil::HttpGet(srv.url("/text/gbk"), 5000, {}, into(gbk));
  HttpUtil::HttpGet(srv.url("/text/bare"), 5000, {}, into(plain));
  pump({&gbk, &plain});
  EXPECT_EQ(gbk.body, "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(plain.body, "h\xC3\xA9");
}

TEST_F(HttpUtilTest, SignedLogUploadToTheStorageServer) {
  testsupport::TempDir tmpDir("halvorn-httputil");
  const fs::path& tmp = tmpDir.path;
  devserver::Options o;
  o.root = tmp.string();
  o.secretId = "AKID";
  o.secretKey = "key";
  devserver::Server s(o);
  ASSERT_TRUE(s.start());
  // Holds a zero byte and a byte that is never valid in UTF-8, so the comparison with the stored
  // file shows that the body was not handled as text.
  std::vector<uint8_t> gz = {0x1f, 0x8b, 0x08, 0x00, 0xff};
  Outcome ok, rejected;
  HttpUtil::HttpPutBytes(s.baseUrl() + "/log/a.gz", gz, 10000,
                         {{"authorization", storageSignature("put", "/log/a.gz", s.host(), "AKID", "key")}}, into(ok));
  // Signed with a key the server does not hold. The callback gets the real 401, without a body,
  // and no file may appear.
  HttpUtil::HttpPutBytes(s.baseUrl() + "/log/b.gz", gz, 10000,
                         {{"authorization", storageSignature("put", "/log/b.gz", s.host(), "AKID", "bad")}},
                         into(rejected));
  pump({&ok, &rejected});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "");
  EXPECT_EQ(rejected.status, 401);
  EXPECT_EQ(rejected.body, std::nullopt);
  EXPECT_EQ(readFile(tmp / "log" / "a.gz"), std::string(gz.begin(), gz.end()));
  EXPECT_FALSE(fs::exists(tmp / "log" / "b.gz"));
  engine::WebRequest::closeIdleConnections();
  s.stop();
}

// An ok Status means that the request was carried out, whatever the answer was: 403 and even a
// dead port, reported as 404, count as ok. Only a request refused before sending returns an error.
TEST_F(HttpUtilTest, CommitBlocksAndReportsThroughItsOutValues) {
  OddServer srv;
  int32_t code = 0;
  std::string text = "stale";
  // Two non-ASCII characters: 6 bytes of UTF-8.
  EXPECT_TRUE(HttpUtil::Commit(srv.url("/echo"), "\xE4\xB8\xAD\xE6\x96\x87", 5000, {"X-A", "c"}, code, text).ok());
  EXPECT_EQ(code, 200);
  EXPECT_EQ(text, "POST|application/x-www-form-urlencoded|6|c||\xE4\xB8\xAD\xE6\x96\x87");

  // A leftover value makes it visible that an error answer clears the text.
  text = "stale";
  EXPECT_TRUE(HttpUtil::Commit(srv.url("/status/403"), "x", 5000, {}, code, text).ok());
  EXPECT_EQ(code, 403);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(
      HttpUtil::Commit("http://127.0.0.1:" + std::to_string(unusedPort()) + "/", "x", 2000, {}, code, text).ok());
  EXPECT_EQ(code, 404);

  engine::Status bad = HttpUtil::Commit("nonsense", "x", 1000, {}, code, text);
  ASSERT_FALSE(bad.ok());
  // Still the number left by the call before: a refused request reports through its Status and not
  // through code.
  EXPECT_EQ(code, 404);
  EXPECT_FALSE(bad.message().empty());
  bad = HttpUtil::Commit(srv.url("/echo"), "x", 1000, {"X-A", "a\r\nb"}, code, text);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, engine::ErrorKind::InvalidArgument);
}

}  // namespace
