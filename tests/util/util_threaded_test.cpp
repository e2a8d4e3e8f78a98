// Operations that run on background threads while other threads watch or work alongside.
#include <gtest/gtest.h>

#include <thread>

#include "SevenZipFixtures.h"
#include "util/CompressPlugin.h"
#include "util/DcmDLL.h"
#include "util/MD5Hash.h"
#include "util/QuickLZ.h"
#include "util_support.h"

namespace halvorn {
namespace {

// Extracts on a worker while this thread samples the file counter and the byte count; neither may
// go backwards.
TEST(SevenZipThreaded, ProgressIsReadableWhileExtractionRuns) {
  if (!test::HaveProgram("7zz")) GTEST_SKIP() << "7zz (Debian package 7zip) is not installed";
  testsupport::TempDir dir;
  const test::Tree tree = test::SmallFiles(400, 2000, 1);
  test::WriteTree(dir / "src", tree);
  ASSERT_TRUE(test::SevenZipFolder(dir / "src", dir / "pack.7z"));

  // This call sets trueTotalFiles, so it must come before the read of that global.
  ASSERT_GT(lzma::get7zInfo((dir / "pack.7z").string()), 0);
  const int total = lzma::trueTotalFiles;
  ASSERT_EQ(total, 400);

  std::atomic<int> progress{0};
  std::atomic<bool> finished{false};
  // A plain int is enough: the worker writes it before setting finished, and it is read after the
  // join.
  int result = 0;
  std::thread worker([&] {
    result = lzma::doDecompress7zip((dir / "pack.7z").string(), (dir / "out").string(), &progress, true, true);
    finished = true;
  });
  // The watching thread, as the main thread does once per frame.
  std::vector<int> seen;
  int64_t lastBytes = 0;
  bool bytesMonotonic = true;
  // The number of samples depends on timing and may be zero, so the checks below hold for whatever
  // was seen.
  while (!finished) {
    seen.push_back(progress.load());
    int64_t bytes = lzma::get7zSize();
    if (bytes < lastBytes) bytesMonotonic = false;
    lastBytes = bytes;
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(result, lzma::Ok);
  EXPECT_EQ(progress, total);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (int v : seen) EXPECT_LE(v, total);
  EXPECT_TRUE(bytesMonotonic);
  EXPECT_EQ(test::ReadTree(dir / "out"), tree);
}

TEST(UtilThreaded, CipherDigestAndQuickLZFromManyThreads) {
  const auto plain = test::TextBytes(200000, 6);
  const std::string digest = MD5Hash::Get(plain);
  // The workers count into this atomic and the main thread checks it once after the joins. They
  // share plain and digest without modifying them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto sealed = i % 2 ? DcmDLL::encryptFile(plain) : DcmDLL::encryptFileStable(plain);
        // A failed step passes its empty result on, so the check below counts it instead of
        // dereferencing it.
        auto opened = sealed ? DcmDLL::decryptFile(*sealed) : sealed;
        if (!opened || *opened != plain) ++failures;
        if (MD5Hash::Get(plain) != digest) ++failures;
        auto packed = QuickLZ::Compress(plain);
        auto unpacked = packed ? QuickLZ::Decompress(*packed) : packed;
        if (!unpacked || *unpacked != plain) ++failures;
        // Runs in 5 of each thread's 20 rounds, 30 times in all; adding t shifts the rounds from
        // thread to thread.
        auto lz = (t + i) % 4 == 0 ? lzma::compressBuffer(plain, true) : packed;
        if ((t + i) % 4 == 0 && (!lz || lzma::decompressBuffer(*lz, true, 0).value() != plain)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace halvorn
