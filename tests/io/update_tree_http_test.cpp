// An update tree served by Debian's nginx and by the update server of tools/devserver, fetched the
// way the update pipeline fetches it: HttpUtil with the signed "authorization" header, records as
// text, list packs and files as bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "io/DUtil.h"
#include "io/HttpUtil.h"
#include "support/LoopbackDevServer.h"
#include "support/NginxServer.h"
#include "support/TestSupport.h"
#include "util/SevenZipWriter.h"

namespace fs = std::filesystem;
using halvorn::HttpUtil;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// A small update tree in the content tool's layout: the three records, both list packs (7z packs
// holding their list) and changed files of version folder 1.0.3.13.1.2. Returns the paths of
// every file, relative to the tree.
std::vector<std::string> makeTree(const TempDir& tree) {
  const std::string v = "update/1/Android/1.0.3.13.1.2/";
  tree.write("login/channel.txt", R"({"UseSelfChannel":"1"})");
  tree.write("cfg/1/Android/hosts.txt", R"({"commonCfg":{"resHost":"127.0.0.1","secretId":"AKID"}})");
  tree.write(
      "res/1/Android/version.txt",
      R"({"version":"1.0.3.13.1","resVer2":"2","update":"/update/{0}/{2}/{1}/","resPath":"Bundle/",)"
      R"("scriptPath":"Script/","resListPathZip":"UpdateFile_Res.7z","scriptListPathZip":"UpdateFile_Script.7z"})");
  std::vector<std::string> files = {"login/channel.txt", "cfg/1/Android/hosts.txt", "res/1/Android/version.txt"};
  TempDir lists;
  lists.write("res/Check_Bundle.txt", "{\"version\":\"1.0.3.13.1.2\",\"units\":[]}\n");
  lists.write("script/Check_Script.txt", "{\"version\":\"1.0.3.13.1.2\",\"units\":[]}\n");
  fs::create_directories(tree.path / v);
  EXPECT_TRUE(halvorn::Write7zPack((lists.path / "res").string(), (tree.path / v / "UpdateFile_Res.7z").string()));
  EXPECT_TRUE(
      halvorn::Write7zPack((lists.path / "script").string(), (tree.path / v / "UpdateFile_Script.7z").string()));
  files.push_back(v + "UpdateFile_Res.7z");
  files.push_back(v + "UpdateFile_Script.7z");
  for (int i = 0; i < 20; ++i) {
    std::string bytes;
    for (int k = 0; k < 1000 + i * 3001; ++k) bytes += static_cast<char>((k * 31 + i) & 0xFF);
    files.push_back(v + "Bundle/ui/panel_" + std::to_string(i) + ".ab");
    tree.write(files.back(), bytes);
  }
  files.push_back(v + "Script/Main.lua");
  tree.write(files.back(), "print('two')\n");
  files.push_back(v + "Script/Game/Login.lua");
  tree.write(files.back(), "return {}\n");
  return files;
}

struct Outcome {
  int calls = 0;
  int32_t status = 0;
  std::optional<std::string> body;
};

class UpdateTreeHttpTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Log::setEcho(false); }
  void TearDown() override {
    engine::WebRequest::closeIdleConnections();
    engine::Log::setEcho(true);
  }

  // Fetches every file of the tree from `host` as the pipeline does (records as text, the rest
  // as bytes, all signed for "get") and checks each answer against the file.
  void fetchAll(const std::string& host, const std::vector<std::string>& files) {
    std::map<std::string, Outcome> outcomes;
    for (const auto& rel : files) {
      const std::string path = "/" + rel;
      Outcome& o = outcomes[rel];
      halvorn::HttpHeaders headers = {
          {"authorization", halvorn::DUtil::GetAuditingServerDataAuth(host, path, "AKID", "secret", "get")}};
      if (rel.ends_with(".txt")) {
        HttpUtil::HttpGet("http://" + host + path, 10000, headers, [&o](int32_t status, std::optional<std::string> t) {
          ++o.calls;
          o.status = status;
          o.body = std::move(t);
        });
      } else {
        HttpUtil::HttpGetBytes("http://" + host + path, 10000, headers,
                               [&o](int32_t status, std::optional<std::vector<uint8_t>> b) {
                                 ++o.calls;
                                 o.status = status;
                                 if (b) o.body = std::string(b->begin(), b->end());
                               });
      }
    }
    auto done = [&] {
      for (auto& [_, o] : outcomes)
        if (o.calls == 0) return false;
      return true;
    };
    for (int i = 0; i < 20000 && !done(); ++i) {
      rt_.loop().step(0.016);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& rel : files) {
      const Outcome& o = outcomes[rel];
      EXPECT_EQ(o.calls, 1) << rel;
      EXPECT_EQ(o.status, 200) << rel;
      EXPECT_EQ(o.body, readFile(tree_.path / rel)) << rel;
    }
  }

  engine::Runtime rt_;
  TempDir tree_{"halvorn-update-tree"};
};

TEST_F(UpdateTreeHttpTest, NginxServesTheTreeByteForByte) {
  const auto files = makeTree(tree_);
  int port = 0;
  {
    testsupport::NginxServer nginx(tree_.path);
    ASSERT_TRUE(nginx.running()) << nginx.why();
    port = nginx.port();
    fetchAll(nginx.host(), files);
    engine::WebRequest::closeIdleConnections();
    // A file that is not there is a plain 404, as from the storage service.
    Outcome missing;
    HttpUtil::HttpGet(nginx.baseUrl() + "/res/9/Android/version.txt", 10000, {},
                      [&missing](int32_t status, std::optional<std::string>) {
                        ++missing.calls;
                        missing.status = status;
                      });
    for (int i = 0; i < 5000 && missing.calls == 0; ++i) {
      rt_.loop().step(0.016);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(nginx.accessLog().find("GET /res/1/Android/version.txt"), std::string::npos);
    engine::WebRequest::closeIdleConnections();
  }
  // Stopped with the fixture: nothing listens on its port any more.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(UpdateTreeHttpTest, UpdateServerServesTheSameTreeSigned) {
  const auto files = makeTree(tree_);
  devserver::Options o;
  o.root = tree_.path.string();
  o.secretId = "AKID";
  o.secretKey = "secret";
  auto server = testsupport::startDevServer(o);
  fetchAll(server->host(), files);
  EXPECT_EQ(server->rejectedCount(), 0);
  const auto log = server->requestLog();
  EXPECT_EQ(log.size(), files.size());
  for (const auto& r : log) EXPECT_TRUE(r.signatureValid) << r.path;
  engine::WebRequest::closeIdleConnections();
}

}  // namespace
