// How the bundle download cache stores what it fetched: entries are on disk before a load delivers
// them, what a crash can leave behind never counts as cached, and a load let go while its entry is
// being written delivers nothing. Entries are written on the cache's writer threads, hence
// "threaded".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/bundles/BundleDownloadCache.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The entry file of a URL, as docs/formats.md describes the cache's folder.
fs::path entryOf(const BundleDownloadCache& cache, const std::string& url) {
  return cache.root() / (Hash128::ofBytes(url).toString() + ".bundle");
}

// The files under a folder, at any depth.
std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class BundleCacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "in" / "Assets" / "Data");
    std::ofstream(tmp_ / "in" / "Assets" / "Data" / "hello.txt") << "hello";
    BundleBuildOptions o;
    o.input = tmp_ / "in";
    o.output = tmp_ / "out";
    auto r = buildBundles({{"data", {"Assets/Data"}, {}}}, o);
    ASSERT_TRUE(r.ok()) << r.message();
    bundlePath_ = r->bundles[0].path;
    hash_ = r->bundles[0].hash;
    bytes_ = readAll(bundlePath_);
    Log::setEcho(false);
  }
  void TearDown() override { Log::setEcho(true); }

  // A file URL serving the bundle under its own path, so each name is a URL of its own.
  std::string servedUrl(const std::string& name) {
    fs::path p = tmp_ / "served" / name;
    writeAll(p, bytes_);
    return "file://" + p.string();
  }

  // Steps frames until `done` (at most ten seconds of real time).
  bool stepUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until) {
      rt_.loop().step(0.02);
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Runs a load to its end: the bundle, or null with the error's description in *error.
  std::shared_ptr<AssetBundle> run(const rx::Observable<std::shared_ptr<AssetBundle>>& op,
                                   std::string* error = nullptr) {
    std::shared_ptr<AssetBundle> got;
    bool done = false;
    op.subscribe([&](const std::shared_ptr<AssetBundle>& b) { got = b; },
                 [&](const rx::Error& e) {
                   done = true;
                   if (error) *error = e.describe();
                 },
                 [&] { done = true; });
    EXPECT_TRUE(stepUntil([&] { return done; }));
    return got;
  }

  Runtime rt_;
  testsupport::TempDir dir_{"halvorn-bcache-store"};
  fs::path tmp_ = dir_.path, bundlePath_;
  Hash128 hash_;
  std::string bytes_;
};

TEST_F(BundleCacheStoreTest, LoadsDeliverEntriesThatAreAlreadyStored) {
  BundleDownloadCache cache(tmp_ / "cache");
  // Many at once, so that several writers and folder syncs run together.
  std::vector<std::string> urls;
  for (int i = 0; i < 24; ++i) urls.push_back(servedUrl("b" + std::to_string(i)));
  int delivered = 0, failed = 0, storedWhenDelivered = 0;
  std::vector<rx::Disposable> subs;
  for (const auto& url : urls) {
    subs.push_back(cache.load(url, hash_)
                       .subscribe(
                           [&, url](const std::shared_ptr<AssetBundle>& b) {
                             ++delivered;
                             // Another cache over the same folder, as after a restart, finds the whole entry.
                             BundleDownloadCache fresh(cache.root());
                             if (fresh.isCached(url, hash_) && readAll(entryOf(cache, url)).ends_with(bytes_))
                               ++storedWhenDelivered;
                             EXPECT_EQ(b->loadAsset<TextAsset>("hello")->text(), "hello");
                             b->unload(true);
                           },
                           [&](const rx::Error& e) {
                             ++failed;
                             ADD_FAILURE() << e.describe();
                           }));
  }
  EXPECT_EQ(delivered, 0) << "delivered during the call";
  ASSERT_TRUE(stepUntil([&] { return delivered + failed == int(urls.size()); }));
  EXPECT_EQ(storedWhenDelivered, int(urls.size()));
  // One file per URL; no temporary file stays behind.
  EXPECT_EQ(filesIn(cache.root()).size(), urls.size());
  for (const auto& url : urls) EXPECT_TRUE(cache.isCached(url, hash_)) << url;

  // A new hash for a URL replaces its entry in place.
  Hash128 next = Hash128::fromWords(0, 0, 0, 2);
  ASSERT_NE(run(cache.load(urls[0], next)), nullptr);
  EXPECT_TRUE(cache.isCached(urls[0], next));
  EXPECT_FALSE(cache.isCached(urls[0], hash_));
  EXPECT_EQ(filesIn(cache.root()).size(), urls.size());

  // The blocking form stores the same way.
  const std::string blocking = servedUrl("blocking");
  auto r = cache.loadBlocking(blocking, hash_);
  ASSERT_TRUE(r.ok()) << r.message();
  (*r)->unload(true);
  EXPECT_TRUE(BundleDownloadCache(cache.root()).isCached(blocking, hash_));
}

// Each case leaves the cache folder as a crash (or an older build) could, before the URL is
// loaded: the leftover never counts as cached, and the load fetches and stores the bundle.
TEST_F(BundleCacheStoreTest, WhatACrashLeavesBehindIsNotCached) {
  const std::string url = servedUrl("data");
  // A whole entry for the URL, made by the cache itself in another folder.
  BundleDownloadCache scratch(tmp_ / "scratch");
  ASSERT_NE(run(scratch.load(url, hash_)), nullptr);
  const std::string entry = readAll(entryOf(scratch, url));
  ASSERT_TRUE(entry.ends_with(bytes_));
  const std::string otherUrl = servedUrl("other");
  ASSERT_NE(run(scratch.load(otherUrl, hash_)), nullptr);
  const std::string otherEntry = readAll(entryOf(scratch, otherUrl));

  struct Case {
    const char* what;
    std::function<void(const BundleDownloadCache&)> leave;
  };
  const Case cases[] = {
      {"an entry cut short while it was written",
       [&](const BundleDownloadCache& c) { writeAll(entryOf(c, url), entry.substr(0, entry.size() - 10)); }},
      {"an entry cut inside its header",
       [&](const BundleDownloadCache& c) { writeAll(entryOf(c, url), entry.substr(0, 20)); }},
      {"an empty entry", [&](const BundleDownloadCache& c) { writeAll(entryOf(c, url), ""); }},
      {"a damaged header",
       [&](const BundleDownloadCache& c) {
         std::string damaged = entry;
         damaged[60] ^= 0x20;  // inside the URL: the header's checksum no longer matches
         writeAll(entryOf(c, url), damaged);
       }},
      {"another URL's entry under this URL's name",
       [&](const BundleDownloadCache& c) { writeAll(entryOf(c, url), otherEntry); }},
      {"a replacement never renamed into place",
       [&](const BundleDownloadCache& c) { writeAll(fs::path(entryOf(c, url).string() + ".part1-1"), entry); }},
      {"the folder an older layout kept",
       [&](const BundleDownloadCache& c) {
         fs::path older = c.root() / Hash128::ofBytes(url).toString();
         writeAll(older / "url", url);
         writeAll(older / hash_.toString(), bytes_);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BundleDownloadCache cache(tmp_ / ("cache" + std::to_string(n++)));
    ASSERT_TRUE(cache.ready());
    c.leave(cache);
    EXPECT_FALSE(cache.isCached(url, hash_));
    auto b = run(cache.load(url, hash_));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->loadAsset<TextAsset>("hello")->text(), "hello");
    b->unload(true);
    EXPECT_TRUE(cache.isCached(url, hash_));
    EXPECT_EQ(readAll(entryOf(cache, url)), entry);
    // The older layout's folder goes once the URL is stored again.
    EXPECT_FALSE(fs::exists(cache.root() / Hash128::ofBytes(url).toString()));
    EXPECT_TRUE(cache.clear());
    EXPECT_TRUE(fs::is_empty(cache.root()));
  }
}

TEST_F(BundleCacheStoreTest, ALoadLetGoWhileItsEntryIsWrittenDeliversNothing) {
  BundleDownloadCache cache(tmp_ / "cache");
  const std::string url = servedUrl("data");
  bool called = false;
  auto sub = cache.load(url, hash_)
                 .subscribe([&](const std::shared_ptr<AssetBundle>&) { called = true; },
                            [&](const rx::Error&) { called = true; }, [&] { called = true; });
  // The file fetcher answers in this frame; the entry is handed to a writer, and its delivery
  // could come in the next frame at the earliest.
  rt_.loop().step(0.02);
  sub.dispose();
  // The entry is still stored whole: a later load finds it.
  EXPECT_TRUE(stepUntil([&] { return cache.isCached(url, hash_); }));
  for (int i = 0; i < 5; ++i) rt_.loop().step(0.02);
  EXPECT_FALSE(called);
}

TEST_F(BundleCacheStoreTest, AnUnusableFolderFailsTheLoad) {
  writeAll(tmp_ / "file", "x");
  BundleDownloadCache cache(tmp_ / "file" / "cache");
  std::string error;
  EXPECT_EQ(run(cache.load(servedUrl("data"), hash_), &error), nullptr);
  EXPECT_EQ(error,
            "InvalidOperation: The bundle cache folder " + (tmp_ / "file" / "cache").string() + " is not usable.");
  auto blocking = cache.loadBlocking(servedUrl("data"), hash_);
  ASSERT_FALSE(blocking.ok());
  EXPECT_EQ(blocking.error().describe(), error);
}

}  // namespace
