// Packaged files reached through their file URL when the packaged folder's path holds characters
// that mean something in a URL.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/web/Url.h"
#include "io/DFileUtil.h"
#include "support/TestSupport.h"

namespace {
namespace fs = std::filesystem;
using halvorn::DFileUtil;

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as "", so the
// comparison fails.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PackagedUrlTest, CopiesWorkWhateverThePackagedFolderIsCalled) {
  // In a URL '#' starts a fragment, '%' an escape, and a space is not allowed. The last name also
  // has "%2" followed by a space, an incomplete escape.
  for (const char* folder : {"pack #1", "100% sure", "two words", "all #%2 of it"}) {
    SCOPED_TRACE(folder);
    testsupport::TempDir tmp("halvorn-packaged-url");
    testsupport::LogCapture log;
    fs::path packaged = tmp.path / folder;
    tmp.write(std::string(folder) + "/Origin/config", "packaged");
    engine::AppConfig config;
    config.dataPath = (tmp.path / "data").string();
    config.packagedPath = packaged.string();
    engine::App::configure(config);
    {
      // The inner scope destroys the runtime before App::reset runs below.
      engine::Runtime rt;
      EXPECT_EQ(DFileUtil::GetStreamingPath("Origin/config"), engine::fileUrlFromPath(packaged / "Origin/config"));

      fs::path dest = tmp.path / "data" / "copy";
      // nullopt means success; a value is the error.
      EXPECT_EQ(DFileUtil::WWWCopyStreamingAssetsFile("Origin/config", dest.string()), std::nullopt);
      EXPECT_EQ(readFile(dest), "packaged");

      std::vector<std::optional<std::string>> results;
      fs::path asyncDest = tmp.path / "data" / "async";
      DFileUtil::WWWCopyStreamingAssetsFileAsync("Origin/config", asyncDest.string(),
                                                 [&](std::optional<std::string> e) { results.push_back(e); });
      // The callback arrives from the loop, so frames are stepped until it does, for 5000 rounds
      // at most.
      for (int i = 0; i < 5000 && results.empty(); ++i) {
        rt.loop().step(0.016);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0], std::nullopt);
      EXPECT_EQ(readFile(asyncDest), "packaged");

      // A name that leaves the folder is still refused.
      tmp.write("outside", "secret");
      // The file really exists one level above the packaged folder, so the refusal is due to the
      // path and not to a missing source.
      EXPECT_TRUE(DFileUtil::WWWCopyStreamingAssetsFile("../outside", (tmp.path / "o").string()).has_value());
      EXPECT_FALSE(fs::exists(tmp.path / "o"));
    }
    engine::App::reset();
  }
}

}  // namespace
