// Blocking requests run on worker threads side by side (the way background tasks use them).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/web/WebRequest.h"
#include "support/LoopbackDevServer.h"
#include "support/TestSupport.h"

using engine::WebRequest;
using engine::WebResult;
using testsupport::readFile;
using testsupport::storageSignature;
using testsupport::writeFile;
namespace fs = std::filesystem;

// Eight threads each fetch their own file five times from one loopback server, switching between
// an in-memory body and a download to disk, and count the results that match. Length and letter
// differ per file (f0 is 50000 times 'a', f7 is 50007 times 'h'), so a body that ended up with the
// wrong request would fail the comparison.
TEST(WebRequestThreaded, BlockingRequestsFromSeveralThreads) {
  testsupport::TempDir dir("halvorn-web-threads");
  const fs::path& tmp = dir.path;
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
        r->setRequestHeader("authorization", storageSignature("get", path, s.host(), "id", "key"));
        r->setTimeoutMs(10000);
        // Thread and round both go into the name, so no two requests write to the same file.
        fs::path dest = tmp / "out" / (std::to_string(i) + "-" + std::to_string(round));
        if (round % 2) r->setDownloadFile(dest.string());
        r->sendBlocking();
        std::string body = round % 2 ? readFile(dest) : r->data();
        if (r->result() == WebResult::Success && body == std::string(50000 + i, char('a' + i))) ++good;
        if (round == 2) WebRequest::clearCookieCache();
      }
    });
  }
  // The workers hold references to the server, folder and counter, so they must finish before
  // those are read or destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
  s.stop();
}
