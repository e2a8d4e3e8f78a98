// DFileUtil: file and folder calls, packaged-file copies, and the background copy, delete and
// download tasks (worker threads, hence the ThreadSanitizer label).
#include "io/DFileUtil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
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
#include "util/DCompress.h"

using halvorn::DFileUtil;
using halvorn::HttpHeaders;
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::storageSignature;
using testsupport::unusedPort;
using testsupport::writeFile;

namespace {

// Fixture that gives each test its own runtime, temporary folder and engine configuration. Tests
// start work on the engine loop, drive it with pumpUntil and then look at the results. The App
// configuration, the log echo and the copy plugin are set through static calls and not held here,
// so SetUp and TearDown must stay paired.
class DFileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the packaged folder is created. The data folder is merely named, so code that writes
    // beneath it has to create what it needs.
    packaged_ = tmp_ / "packaged";
    fs::create_directories(packaged_);
    engine::AppConfig config;
    config.dataPath = (tmp_ / "data").string();
    config.packagedPath = packaged_.string();
    engine::App::configure(config);
    engine::Log::setEcho(false);
  }
  // Undoes the process-wide settings, which the next test would otherwise inherit. An empty
  // function replaces whatever plugin a test installed. Idle client connections are closed before
  // the server is destroyed, so that no pooled connection outlives the server it points to.
  void TearDown() override {
    DFileUtil::SetCopyAssetPlugin({});
    engine::WebRequest::closeIdleConnections();
    server_.reset();
    engine::App::reset();
    engine::Log::setEcho(true);
  }
  // Frames until `done` holds (at most ~20 s), then two more to catch late calls.
  void pumpUntil(const std::function<bool()>& done) {
    // The condition is tested before each step, so one that already holds skips straight to the
    // two closing frames. The real 1 ms sleep gives worker threads and sockets time to progress,
    // which stepping the loop alone would not. Running out of passes reports nothing, so callers
    // must check their results afterwards.
    for (int i = 0; i < 20000 && !done(); ++i) {
      rt_.loop().step(0.016);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rt_.loop().step(0.016);
    rt_.loop().step(0.016);
  }
  // Starts a server on the "served" folder and replaces the previous one. The assignment destroys
  // the old server after the new one has started, and the idle connections to the old one are
  // dropped before that. The returned reference is valid until the next call or TearDown.
  devserver::Server& server(bool signedReads, bool chunked = false) {
    engine::WebRequest::closeIdleConnections();
    devserver::Options o;
    o.root = (tmp_ / "served").string();
    o.secretId = "AKID";
    o.secretKey = "key";
    o.signedReads = signedReads;
    o.chunked = chunked;
    server_ = testsupport::startDevServer(o);
    return *server_;
  }
  std::string p(const fs::path& x) const { return x.string(); }

  engine::Runtime rt_;
  testsupport::TempDir dir_{"halvorn-dfileutil"};
  // Initialized from dir_.path, so dir_ has to stay declared above it.
  fs::path tmp_ = dir_.path, packaged_;
  std::unique_ptr<devserver::Server> server_;
};

TEST_F(DFileUtilTest, CopyDirWithFiltersAndExclusions) {
  fs::path from = tmp_ / "from";
  // Each file contains its own relative path, so comparing content with that path later shows that
  // the right file arrived in the right place.
  for (const char* f : {"a.txt", "skip_me.txt", "b.lua", "sub/c.lua", "sub/d.txt", "sub/xskip_mex/e.lua",
                        "sub/xskip_mex/deeper/f.lua", "other/g.lua"})
    writeFile(from / f, f);
  // The filter is matched against the file name and the exclusions against the path. "?.txt" takes
  // a.txt and sub/d.txt but not skip_me.txt, because "?" stands for one character. With "*.lua"
  // and the exclusions "other/" and "c.l", other/g.lua and sub/c.lua drop out, which leaves b.lua
  // and the two files below xskip_mex. The order within `copied` matters, since it is compared
  // with the callback order.
  struct Case {
    std::string filter;
    std::vector<std::string> exclude;
    std::vector<std::string> copied;  // relative to `from`
  } cases[] = {
      {"*",
       {},
       {"a.txt", "b.lua", "skip_me.txt", "other/g.lua", "sub/c.lua", "sub/d.txt", "sub/xskip_mex/e.lua",
        "sub/xskip_mex/deeper/f.lua"}},
      {"*.lua", {}, {"b.lua", "other/g.lua", "sub/c.lua", "sub/xskip_mex/e.lua", "sub/xskip_mex/deeper/f.lua"}},
      // Anywhere in the path, also inside a longer folder name; the folders are still entered.
      {"*", {"skip_me"}, {"a.txt", "b.lua", "other/g.lua", "sub/c.lua", "sub/d.txt"}},
      {"*.lua", {"other/", "c.l"}, {"b.lua", "sub/xskip_mex/e.lua", "sub/xskip_mex/deeper/f.lua"}},
      {"?.txt", {}, {"a.txt", "sub/d.txt"}},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // A new target per case keeps files of an earlier case out of the count below. Neither
    // "nested" nor "deep" exists yet, so CopyDir must create the whole chain.
    fs::path to = tmp_ / ("to" + std::to_string(n++)) / "nested" / "deep";
    std::vector<std::string> seen;
    ASSERT_TRUE(DFileUtil::CopyDir(
        p(from), p(to), c.filter, [&](const std::string& s) { seen.push_back(s); }, c.exclude));
    std::vector<std::string> expectedSeen;
    for (auto& rel : c.copied) {
      // The callback receives the source path, not the target path.
      expectedSeen.push_back((from / rel).string());
      EXPECT_EQ(readFile(to / rel), rel);
    }
    EXPECT_EQ(seen, expectedSeen);  // files of a folder first, then its subfolders, by name
    // The loop above would not notice surplus files, so the regular files in the target are
    // counted as well; each one adds 1 and each folder 0.
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(to)) files += e.is_regular_file();
    EXPECT_EQ(files, c.copied.size());
    // Folders are recreated even when nothing in them is copied: for "?.txt" this one ends up
    // empty.
    EXPECT_TRUE(fs::is_directory(to / "sub" / "xskip_mex" / "deeper"));
  }
  // A missing source fails before anything is created at the target.
  EXPECT_FALSE(DFileUtil::CopyDir(p(tmp_ / "missing"), p(tmp_ / "never"), "*"));
  EXPECT_FALSE(fs::exists(tmp_ / "never"));
}

TEST_F(DFileUtilTest, FileAndFolderOperations) {
  fs::path f = tmp_ / "f.bin";
  writeFile(f, "12345");
  EXPECT_TRUE(DFileUtil::FileExists(p(f)));
  EXPECT_FALSE(DFileUtil::FileExists(p(tmp_)));
  EXPECT_TRUE(DFileUtil::DirExists(p(tmp_)));
  EXPECT_FALSE(DFileUtil::DirExists(p(f)));
  EXPECT_EQ(*DFileUtil::GetFileSize(p(f)), 5);
  EXPECT_FALSE(DFileUtil::GetFileSize(p(tmp_ / "missing")).ok());
  // Sizes past 4 GiB (a sparse file).
  fs::path big = tmp_ / "big.bin";
  { std::ofstream(big).close(); }
  // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int. The size is
  // 5368709123 bytes; cut to 32 bits it would read 1073741827, so a narrow size type shows up
  // here.
  fs::resize_file(big, (int64_t{5} << 30) + 3);
  EXPECT_EQ(*DFileUtil::GetFileSize(p(big)), (int64_t{5} << 30) + 3);
  fs::remove(big);

  // Deleting something absent counts as success, and so does creating a folder that exists. The
  // repeated CreateDir and DeleteDir calls below rely on the same rule.
  EXPECT_TRUE(DFileUtil::DeleteFile(p(tmp_ / "missing")));
  EXPECT_FALSE(DFileUtil::DeleteFile(p(tmp_)));  // a folder is no file
  EXPECT_TRUE(DFileUtil::CreateDir(p(tmp_ / "a" / "b" / "c")));
  EXPECT_TRUE(DFileUtil::CreateDir(p(tmp_ / "a" / "b" / "c")));
  // Fails because f is a regular file and cannot be a parent folder.
  EXPECT_FALSE(DFileUtil::CreateDir(p(f / "under-a-file")));
  writeFile(tmp_ / "a" / "b" / "c" / "x", "x");
  EXPECT_TRUE(DFileUtil::DeleteDir(p(tmp_ / "a")));
  EXPECT_FALSE(fs::exists(tmp_ / "a"));
  EXPECT_TRUE(DFileUtil::DeleteDir(p(tmp_ / "a")));

  EXPECT_TRUE(DFileUtil::CopyFile(p(f), p(tmp_ / "g.bin"), false));
  EXPECT_FALSE(DFileUtil::CopyFile(p(f), p(tmp_ / "g.bin"), false));  // exists, no overwrite
  // New content makes the overwriting copy distinguishable from the "12345" that the first copy
  // left in g.bin.
  writeFile(f, "changed");
  EXPECT_TRUE(DFileUtil::CopyFile(p(f), p(tmp_ / "g.bin"), true));
  EXPECT_EQ(readFile(tmp_ / "g.bin"), "changed");

  // A move whose copy fails keeps its source and says so.
  EXPECT_FALSE(DFileUtil::MoveFile(p(f), p(tmp_ / "no-such-dir" / "h.bin")));
  EXPECT_EQ(readFile(f), "changed");
  EXPECT_TRUE(DFileUtil::MoveFile(p(f), p(tmp_ / "h.bin")));
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(readFile(tmp_ / "h.bin"), "changed");

  // The expected path is made absolute and normalized, so GetPersistentDataPath must return that
  // form even if the engine's own path is written differently.
  fs::path data = fs::absolute(engine::App::persistentDataPath()).lexically_normal();
  EXPECT_EQ(DFileUtil::GetPersistentDataPath(), data.string());
}

TEST_F(DFileUtilTest, TextAndBytesFiles) {
  fs::path t = tmp_ / "t.txt";
  // An empty optional means success; a value carries the error. The text form ends what it writes
  // with a newline, and its last argument chooses between appending and replacing, so "two" leaves
  // no trace of "one".
  EXPECT_EQ(DFileUtil::WriteFile(p(t), "one", false), std::nullopt);
  EXPECT_EQ(DFileUtil::WriteFile(p(t), "two", false), std::nullopt);
  EXPECT_EQ(readFile(t), "two\n");
  EXPECT_EQ(DFileUtil::WriteFile(p(t), "three", true), std::nullopt);
  EXPECT_EQ(readFile(t), "two\nthree\n");
  // The text form does not create missing folders, whether it replaces or appends.
  EXPECT_TRUE(DFileUtil::WriteFile(p(tmp_ / "missing" / "x.txt"), "x", false).has_value());
  EXPECT_TRUE(DFileUtil::WriteFile(p(tmp_ / "missing" / "x.txt"), "x", true).has_value());

  // The bytes form, by contrast, has to create both missing folders.
  fs::path b = tmp_ / "new" / "dir" / "b.bin";
  EXPECT_EQ(DFileUtil::WriteFile(std::vector<uint8_t>{0, 1, 255}, p(b)), std::nullopt);
  // The explicit length is needed because the content starts with a zero byte, at which a plain C
  // string would end.
  EXPECT_EQ(readFile(b), std::string("\0\1\xff", 3));
  EXPECT_TRUE(DFileUtil::WriteFile(std::vector<uint8_t>{1}, p(b / "under-a-file")).has_value());

  // The leading UTF-8 byte order mark must be dropped, while the two-byte character after "h"
  // stays unchanged.
  writeFile(tmp_ / "bom.txt", "\xEF\xBB\xBFh\xC3\xA9");
  EXPECT_EQ(*DFileUtil::ReadAllText(p(tmp_ / "bom.txt")), "h\xC3\xA9");
  EXPECT_FALSE(DFileUtil::ReadAllText(p(tmp_ / "none.txt")).ok());

  writeFile(tmp_ / "abc", "abc");
  // The expected value is the well-known MD5 digest of "abc" in lowercase hex. A missing file and
  // a folder both give an empty optional rather than the hash of empty input.
  EXPECT_EQ(DFileUtil::GetFileHash(p(tmp_ / "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DFileUtil::GetFileHash(p(tmp_ / "none")), std::nullopt);
  EXPECT_EQ(DFileUtil::GetFileHash(p(tmp_)), std::nullopt);

  // A stream copy cuts a longer target to the copied length.
  std::string src(10000, 's');
  writeFile(tmp_ / "src", src);
  // Without the cut, the target would end with 10000 leftover 'd' bytes after the copied 's'
  // bytes.
  writeFile(tmp_ / "dst", std::string(20000, 'd'));
  EXPECT_EQ(DFileUtil::CopyStreamingAssetsFile(p(tmp_ / "src"), p(tmp_ / "dst")), std::nullopt);
  EXPECT_EQ(readFile(tmp_ / "dst"), src);
  EXPECT_TRUE(DFileUtil::CopyStreamingAssetsFile(p(tmp_ / "nosrc"), p(tmp_ / "dst2")).has_value());
  // Opening the absent source must not create it as an empty file.
  EXPECT_FALSE(fs::exists(tmp_ / "nosrc"));
}

TEST_F(DFileUtilTest, PackagedFileCopies) {
  writeFile(packaged_ / "Origin" / "config", "packaged");
  std::string sp = DFileUtil::GetStreamingPath("Origin/config");
  EXPECT_EQ(sp.rfind("file://", 0), 0u);
  EXPECT_TRUE(sp.ends_with("/Origin/config"));
  engine::App::setPlatform(engine::RuntimePlatform::Android);
  EXPECT_EQ(DFileUtil::GetStreamingPath("x"), engine::App::streamingAssetsPath() + "/x");
  // Restored so that the copies below run as on the desktop.
  engine::App::setPlatform(engine::kDesktopPlatform);

  fs::path dest = tmp_ / "data" / "D" / "config";
  EXPECT_EQ(DFileUtil::WWWCopyStreamingAssetsFile("Origin/config", p(dest)), std::nullopt);
  EXPECT_EQ(readFile(dest), "packaged");
  EXPECT_TRUE(DFileUtil::WWWCopyStreamingAssetsFile("Origin/none", p(tmp_ / "n")).has_value());
  // This file really exists beside the packaged folder, so the error for "../outside" cannot come
  // from a missing file; the path itself has to be refused, and nothing may be written.
  writeFile(tmp_ / "outside", "secret");
  EXPECT_TRUE(DFileUtil::WWWCopyStreamingAssetsFile("../outside", p(tmp_ / "o")).has_value());
  EXPECT_FALSE(fs::exists(tmp_ / "o"));

  // As a routine: the action runs in a later frame.
  std::vector<std::optional<std::string>> results;
  fs::path asyncDest = tmp_ / "data" / "async" / "config";
  DFileUtil::WWWCopyStreamingAssetsFileAsync("Origin/config", p(asyncDest),
                                             [&](std::optional<std::string> e) { results.push_back(e); });
  DFileUtil::WWWCopyStreamingAssetsFileAsync("Origin/none", p(tmp_ / "n2"),
                                             [&](std::optional<std::string> e) { results.push_back(e); });
  EXPECT_TRUE(results.empty());
  pumpUntil([&] { return results.size() == 2; });
  ASSERT_EQ(results.size(), 2u);
  // The two routines may finish in either order, so the successes are counted instead of checked
  // by position.
  EXPECT_EQ(std::count(results.begin(), results.end(), std::nullopt), 1);
  EXPECT_EQ(readFile(asyncDest), "packaged");
  EXPECT_FALSE(fs::exists(tmp_ / "n2"));
}

TEST_F(DFileUtilTest, AndroidAssetCopyThroughThePlugin) {
  writeFile(packaged_ / "pack" / "a.zip", "zip");
  // The desktop stand-in copies inside the packaged folder and answers "0".
  EXPECT_EQ(DFileUtil::AndroidAssetCopy("pack/a.zip", p(tmp_ / "out" / "a.zip")), "");
  EXPECT_EQ(readFile(tmp_ / "out" / "a.zip"), "zip");
  EXPECT_NE(DFileUtil::AndroidAssetCopy("pack/none.zip", p(tmp_ / "out" / "b")), "");
  writeFile(tmp_ / "outside", "secret");
  EXPECT_NE(DFileUtil::AndroidAssetCopy("../outside", p(tmp_ / "out" / "c")), "");
  EXPECT_FALSE(fs::exists(tmp_ / "out" / "c"));

  // An answer that reads as the whole number zero means success and becomes an empty result, hence
  // "-0" as well. Other answers come back verbatim: "0x" is not a number despite its leading zero,
  // and "99999999999" is returned intact although it exceeds 32 bits. An empty answer stays empty
  // and so looks like success.
  struct Case {
    std::string answer, result;
  } cases[] = {
      {"0", ""}, {"-0", ""}, {"7", "7"}, {"-2", "-2"}, {"oops", "oops"}, {"0x", "0x"}, {"99999999999", "99999999999"},
      {"", ""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The plugin refers to the current case, so a new one is installed in each pass.
    DFileUtil::SetCopyAssetPlugin([&](const std::string&, const std::string&) { return c.answer; });
    EXPECT_EQ(DFileUtil::AndroidAssetCopy("s", "d"), c.result);
  }
  DFileUtil::SetCopyAssetPlugin(
      [](const std::string&, const std::string&) -> std::string { throw std::runtime_error("plugin broke"); });
  // An exception from the plugin becomes the returned error instead of escaping. Only the start is
  // compared, so text may follow the message.
  EXPECT_EQ(DFileUtil::AndroidAssetCopy("s", "d").rfind("plugin broke", 0), 0u);
}

TEST_F(DFileUtilTest, BackgroundCopyAndDelete) {
  fs::path from = tmp_ / "from";
  for (const char* f : {"1.txt", "2.txt", "d/3.txt"}) writeFile(from / f, f);
  std::vector<std::string> copied;
  std::vector<bool> finished;
  DFileUtil::CopyDirProgress(
      p(from), p(tmp_ / "to"), "*", [&](const std::string& s) { copied.push_back(s); },
      [&](bool ok) { finished.push_back(ok); });
  // The progress callback may be empty. A missing source is reported through the finish callback
  // as false.
  DFileUtil::CopyDirProgress(p(tmp_ / "missing"), p(tmp_ / "to2"), "*", {}, [&](bool ok) { finished.push_back(ok); });
  // Callbacks arrive while frames are stepped, not during the starting call.
  EXPECT_TRUE(finished.empty());
  pumpUntil([&] { return finished.size() == 2; });
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(std::count(finished.begin(), finished.end(), true), 1);
  EXPECT_EQ(copied, (std::vector<std::string>{p(from / "1.txt"), p(from / "2.txt"), p(from / "d" / "3.txt")}));
  EXPECT_EQ(readFile(tmp_ / "to" / "d" / "3.txt"), "d/3.txt");

  // Deletion reports every path in order and fails when any file could not be deleted.
  std::vector<std::string> deleted;
  std::vector<bool> ends;
  // The missing path does not cause the failure, as deleting an absent file succeeds; the folder
  // "d" does. 2.txt comes after it to show that one failure does not stop the rest.
  std::vector<std::string> list = {p(tmp_ / "to" / "1.txt"), p(tmp_ / "to" / "missing"), p(tmp_ / "to" / "d"),
                                   p(tmp_ / "to" / "2.txt")};
  DFileUtil::DeleteFilesProgress(
      list, [&](const std::string& s) { deleted.push_back(s); }, [&](bool ok) { ends.push_back(ok); });
  pumpUntil([&] { return !ends.empty(); });
  EXPECT_EQ(deleted, list);
  EXPECT_EQ(ends, std::vector<bool>{false});  // "d" is a folder
  EXPECT_FALSE(fs::exists(tmp_ / "to" / "1.txt"));
  EXPECT_FALSE(fs::exists(tmp_ / "to" / "2.txt"));

  // Cleared because the wait below ends once the list is non-empty; the old entry would end it
  // immediately.
  ends.clear();
  DFileUtil::DeleteFilesProgress({p(tmp_ / "to" / "d" / "3.txt")}, {}, [&](bool ok) { ends.push_back(ok); });
  pumpUntil([&] { return !ends.empty(); });
  EXPECT_EQ(ends, std::vector<bool>{true});
}

TEST_F(DFileUtilTest, DownloadFileWithAndWithoutLength) {
  std::string body(750000, '\0');
  // The byte values repeat only every 253 positions (index 8 gives 248, index 9 gives 26). As 253
  // shares no factor with power-of-two block sizes, a lost, repeated or swapped block changes the
  // content.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 253);
  writeFile(tmp_ / "served" / "pack.bin", body);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no content length" : "content length");
    auto& s = server(false, chunked);
    // Separate names keep the second pass from succeeding on the file of the first.
    fs::path dest = tmp_ / "dl" / (chunked ? "c.bin" : "l.bin");
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<std::optional<std::string>> done;
    DFileUtil::DownloadFile(
        s.baseUrl() + "/pack.bin", p(dest), [&](int64_t got, int64_t total) { progress.emplace_back(got, total); },
        [&](std::optional<std::string> e) { done.push_back(e); });
    pumpUntil([&] { return !done.empty(); });
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::nullopt);
    EXPECT_EQ(readFile(dest), body);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, static_cast<int64_t>(body.size()));
    for (size_t i = 0; i < progress.size(); ++i) {
      // With a known length the total is 750000 in every report. Without one, the total is simply
      // the bytes received so far, so both numbers are equal.
      EXPECT_EQ(progress[i].second, chunked ? progress[i].first : static_cast<int64_t>(body.size()));
      if (i) {
        // Each report must add bytes; a repeated value fails too.
        EXPECT_GT(progress[i].first, progress[i - 1].first);
      }
    }
  }
}

TEST_F(DFileUtilTest, FailedDownloadsLeaveNoFileAndNoProgress) {
  writeFile(tmp_ / "served" / "cfg", "config");
  // Signed reads make the server reject requests without a valid authorization header.
  auto& s = server(true);
  fs::path dest = tmp_ / "dl" / "cfg";
  fs::path kept = tmp_ / "dl" / "kept";
  writeFile(kept, "old");
  // The failures are, in order, a missing signature, a validly signed path with no file, a
  // signature made with the wrong key, a port nobody listens on, and a header value containing a
  // line break. Those aimed at `kept` also check that a failed download leaves an existing file
  // alone.
  struct Case {
    std::string url;
    HttpHeaders headers;
    fs::path dest;
  } cases[] = {
      {s.baseUrl() + "/cfg", {}, dest},  // unsigned: 401
      {s.baseUrl() + "/none", {{"authorization", storageSignature("get", "/none", s.host(), "AKID", "key")}}, dest},
      {s.baseUrl() + "/cfg", {{"authorization", storageSignature("get", "/cfg", s.host(), "AKID", "bad")}}, kept},
      {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/cfg", {}, kept},
      {s.baseUrl() + "/cfg", {{"X-Bad", "a\r\nb"}}, dest},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    // An error reply can have a body of its own, but its bytes must not be reported as progress.
    int progress = 0;
    std::vector<std::optional<std::string>> done;
    DFileUtil::DownloadFile(
        c.url, c.headers, p(c.dest), [&](int64_t, int64_t) { ++progress; },
        [&](std::optional<std::string> e) { done.push_back(e); });
    pumpUntil([&] { return !done.empty(); });
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].has_value());
    EXPECT_EQ(progress, 0);
  }
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(readFile(kept), "old");
  size_t files = 0;
  for (auto& e : fs::directory_iterator(tmp_ / "dl")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary leftovers

  // With the right signature the headers form succeeds.
  std::vector<std::optional<std::string>> done;
  DFileUtil::DownloadFile(
      s.baseUrl() + "/cfg", {{"authorization", storageSignature("get", "/cfg", s.host(), "AKID", "key")}}, p(dest),
      [](int64_t, int64_t) {}, [&](std::optional<std::string> e) { done.push_back(e); });
  pumpUntil([&] { return !done.empty(); });
  EXPECT_EQ(done, std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(readFile(dest), "config");
}

}  // namespace

// Progress stays within its total when the server compresses: one server that compresses only
// when the client accepts it, one that sends a gzip body (with its encoded length) whatever it is
// asked for.
TEST_F(DFileUtilTest, DownloadProgressNeverPassesItsTotalWhenTheServerCompresses) {
  std::string text;
  // The repeating lines make the text compress well, which the assertion after it depends on.
  for (int i = 0; text.size() < 260000; ++i) text += "line " + std::to_string(i % 97) + " of a compressible text\n";
  std::vector<uint8_t> gz = halvorn::DCompress::compress_gz(text);
  // The encoded size must be far below the decoded one. If decoded bytes were reported against the
  // encoded length, 260000 bytes would be set against a total under 65000 and the check at the end
  // would fail.
  ASSERT_LT(gz.size(), text.size() / 4);
  testsupport::LoopbackHttpServer http;
  // The handlers refer to `text` and `gz`, which are declared before the server and therefore
  // outlive it.
  http->Get("/negotiated.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(text, "text/plain");  // compressed by the server when the client accepts gzip
  });
  http->Get("/always.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string(gz.begin(), gz.end()), "application/octet-stream");
  });
  ASSERT_TRUE(http.start());
  std::string base = http.baseUrl();

  // Empty headers select the DownloadFile overload without a header argument, so both overloads
  // are exercised; the X-Game header has no other role here.
  struct Case {
    std::string path;
    HttpHeaders headers;
  } cases[] = {{"/negotiated.txt", {}}, {"/negotiated.txt", {{"X-Game", "1"}}}, {"/always.bin", {}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.path + (c.headers.empty() ? "" : " with headers"));
    // All cases share this target, so from the second one on the download also has to replace an
    // existing file.
    fs::path dest = tmp_ / "dl" / "text.txt";
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<std::optional<std::string>> done;
    auto onProgress = [&](int64_t got, int64_t total) { progress.emplace_back(got, total); };
    auto onDone = [&](std::optional<std::string> e) { done.push_back(e); };
    if (c.headers.empty())
      DFileUtil::DownloadFile(base + c.path, p(dest), onProgress, onDone);
    else
      DFileUtil::DownloadFile(base + c.path, c.headers, p(dest), onProgress, onDone);
    pumpUntil([&] { return !done.empty(); });
    ASSERT_EQ(done, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(readFile(dest), text);
    ASSERT_FALSE(progress.empty());
    // Progress counts decoded bytes, so it ends at the size of the text and not at that of the
    // transferred body.
    EXPECT_EQ(progress.back().first, static_cast<int64_t>(text.size()));
    for (auto& [got, total] : progress) EXPECT_LE(got, total) << got << "/" << total;
  }
  http.stop();
}
