// File URLs made from local paths, and read back by the web layer's own file requests.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/App.h"
#include "engine/web/Url.h"
#include "engine/web/WebRequest.h"
#include "support/TestSupport.h"

namespace {
namespace fs = std::filesystem;

TEST(FileUrlTest, PathsArePercentEncodedByteByByte) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/tmp/plain/Android", "file:///tmp/plain/Android"},
      {"/tmp/a b/#x%y?z", "file:///tmp/a%20b/%23x%25y%3Fz"},
      {"/data/D/Bundle/", "file:///data/D/Bundle/"},
      {"/t/\xC3\xA9t\xC3\xA9", "file:///t/%C3%A9t%C3%A9"},
      {"/a/keep-._~", "file:///a/keep-._~"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::fileUrlFromPath(c.path), c.url) << c.path;
  // A relative path is made absolute against the working folder.
  EXPECT_EQ(engine::fileUrlFromPath("relative/x"), engine::fileUrlFromPath(fs::current_path() / "relative/x"));
  EXPECT_EQ(engine::encodeUrlPath("ui/a b#1"), "ui/a%20b%231");
}

// A packaged folder whose path holds characters that mean something in a URL is served all the
// same through the URL made from its path.
TEST(FileUrlTest, PackagedFoldersWithUrlCharactersAreServed) {
  for (const char* folder : {"pack #1", "100% done", "a b", "q?x"}) {
    testsupport::TempDir tmp("halvorn-fileurl");
    fs::path packaged = tmp.path / folder;
    tmp.write(std::string(folder) + "/Origin/config.txt", "packaged bytes");
    engine::AppConfig config;
    config.dataPath = (tmp.path / "data").string();
    config.packagedPath = packaged.string();
    engine::App::configure(config);
    auto r = engine::WebRequest::get(engine::fileUrlFromPath(packaged / "Origin" / "config.txt"));
    r->sendBlocking();
    EXPECT_EQ(r->result(), engine::WebResult::Success) << folder << ": " << r->error();
    EXPECT_EQ(r->data(), "packaged bytes") << folder;
    engine::App::reset();
  }
}

}  // namespace
