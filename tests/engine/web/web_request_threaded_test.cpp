// Blocking requests run on worker threads side by side (the way background tasks use them).
#include "web_test_support.h"

using engine::WebRequest;
using engine::WebResult;
using namespace webtest;

TEST(WebRequestThreaded, BlockingRequestsFromSeveralThreads) {
  fs::path tmp = makeTempDir("web-threads");
  for (int i = 0; i < 8; ++i) writeFile(tmp / ("f" + std::to_string(i)), std::string(50000 + i, char('a' + i)));
  devserver::Options o;
  o.root = tmp.string();
  o.secretId = "id";
  o.secretKey = "key";
  o.signedReads = true;
  devserver::Server s(o);
  ASSERT_TRUE(s.start());

  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        std::string path = "/f" + std::to_string(i);
        auto r = WebRequest::get(s.baseUrl() + path);
        r->setRequestHeader("authorization", sign("get", path, s.host(), "id", "key"));
        r->setTimeoutMs(10000);
        fs::path dest = tmp / "out" / (std::to_string(i) + "-" + std::to_string(round));
        if (round % 2) r->setDownloadFile(dest.string());
        r->sendBlocking();
        std::string body = round % 2 ? readFile(dest) : r->data();
        if (r->result() == WebResult::Success && body == std::string(50000 + i, char('a' + i))) ++good;
        if (round == 2) WebRequest::clearCookieCache();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
  s.stop();
  std::error_code ec;
  fs::remove_all(tmp, ec);
}
