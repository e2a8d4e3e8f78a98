/*
 * Checks the 7z functions in lzma against real archives. The fixture writes the folder from
 * PackTree, packs it with the external 7zz program, and each test extracts the result into a
 * temporary folder and compares what it finds with the source tree. The error tests damage, cut or
 * omit the archive and check the returned number. The second suite builds its archives entry by
 * entry with WriteRaw7z, so it can use names and links that the packed folder does not hold, and
 * it runs without 7zz.
 */
#include <gtest/gtest.h>

#include "SevenZipFixtures.h"
#include "util/CompressPlugin.h"
#include "util_support.h"

namespace halvorn {
namespace {

using test::Tree;

// The reference content: seven files and one empty folder, 15 + 5000 + 3000 + 4 + 307200 + 0 + 11
// = 315230 bytes. A trailing '/' marks a folder. The seeds are fixed, so a second call gives an
// equal tree to compare with. All base names differ, which the flat extraction test relies on.
Tree PackTree() {
  return {
      {"main.lua", test::Bytes("require 'game'\n")},
      {"game/init.lua", test::TextBytes(5000, 1)},
      {"game/ui/window.lua", test::TextBytes(3000, 2)},
      {"game/ui/deep/er/still.txt", test::Bytes("deep")},
      {"bundles/big.bundle", test::RandomBytes(300 * 1024, 3)},
      {"bundles/empty.bin", {}},
      {"\xe9\x85\x8d\xe7\xbd\xae/\xe4\xb8\xad\xe6\x96\x87.txt", test::Bytes("utf-8 names")},
      {"empty-folder/", {}},
  };
}

// Drops the folder entries. Paths must not be empty, because back() needs a last character.
Tree FilesOf(const Tree& tree) {
  Tree files;
  for (const auto& [path, content] : tree)
    if (path.back() != '/') files[path] = content;
  return files;
}

int64_t TotalSize(const Tree& tree) {
  int64_t total = 0;
  for (const auto& [path, content] : tree) total += static_cast<int64_t>(content.size());
  return total;
}

class SevenZip : public testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can take
    // archive_ as present.
    if (!test::HaveProgram("7zz")) GTEST_SKIP() << "7zz (Debian package 7zip) is not installed";
    test::WriteTree(dir_ / "src", PackTree());
    archive_ = dir_ / "ScriptPack_1.7z";
    ASSERT_TRUE(test::SevenZipFolder(dir_ / "src", archive_));
  }
  testsupport::TempDir dir_;
  std::filesystem::path archive_;
};

TEST_F(SevenZip, InfoGivesTotalSizeAndFileCount) {
  // get7zInfo reports the file count through this global; -1 makes sure that a value left by an
  // earlier call cannot pass.
  lzma::trueTotalFiles = -1;
  EXPECT_EQ(lzma::get7zInfo(archive_.string()), TotalSize(PackTree()));
  EXPECT_EQ(lzma::trueTotalFiles, static_cast<int>(FilesOf(PackTree()).size()));
  EXPECT_EQ(lzma::get7zSize(archive_.string()), TotalSize(PackTree()));
  EXPECT_EQ(lzma::get7zSize(archive_.string(), "game/init.lua"), 5000);
  EXPECT_EQ(lzma::get7zSize(archive_.string(), "game/absent.lua"), lzma::EntryNotFound);
}

TEST_F(SevenZip, ExtractsEveryFileKeepingFoldersWithProgress) {
  // Starting at -1 shows that the extraction sets the counter itself: seven increments from -1
  // would end at 6, not 7.
  std::atomic<int> progress{-1};
  auto target = dir_ / "out";
  ASSERT_EQ(lzma::doDecompress7zip(archive_.string(), target.string(), &progress, true, true), lzma::Ok);
  EXPECT_EQ(test::ReadTree(target), FilesOf(PackTree()));
  // FilesOf has removed the folder entries, so the empty folder needs a check of its own.
  EXPECT_TRUE(std::filesystem::is_directory(target / "empty-folder"));
  EXPECT_EQ(progress, static_cast<int>(FilesOf(PackTree()).size()));
  EXPECT_EQ(lzma::get7zSize(), TotalSize(PackTree()));  // bytes written by this extraction
  // Without a progress counter, and without large-file support, the result is the same.
  auto second = dir_ / "out2";
  ASSERT_EQ(lzma::doDecompress7zip(archive_.string(), second.string(), nullptr, false, true), lzma::Ok);
  EXPECT_EQ(test::ReadTree(second), FilesOf(PackTree()));
}

TEST_F(SevenZip, ReplacesExistingFilesAndLinksInTheirPlace) {
  auto target = dir_ / "out";
  // The new content is 15 bytes, so a write that did not truncate would leave a tail of the old
  // text.
  test::WriteText(target / "main.lua", "old content that is longer than the new one");
  test::WriteText(target / "keep.txt", "untouched");
  test::WriteText(dir_ / "outside.txt", "outside");
  // A link lying where a file will be written is replaced, not followed.
  std::filesystem::create_directories(target / "game");
  std::filesystem::create_symlink(dir_ / "outside.txt", target / "game" / "init.lua");
  ASSERT_EQ(lzma::doDecompress7zip(archive_.string(), target.string()), lzma::Ok);
  EXPECT_EQ(test::ReadBytes(target / "main.lua"), test::Bytes("require 'game'\n"));
  EXPECT_EQ(test::ReadBytes(target / "keep.txt"), test::Bytes("untouched"));
  EXPECT_FALSE(std::filesystem::is_symlink(target / "game" / "init.lua"));
  EXPECT_EQ(test::ReadBytes(target / "game" / "init.lua"), test::TextBytes(5000, 1));
  EXPECT_EQ(test::ReadBytes(dir_ / "outside.txt"), test::Bytes("outside"));
}

TEST_F(SevenZip, LinkedFolderInTheTargetIsNotFollowed) {
  auto target = dir_ / "out";
  std::filesystem::create_directories(target);
  std::filesystem::create_directories(dir_ / "elsewhere");
  // Here the link stands where a parent folder of game/init.lua belongs. The extraction must stop
  // with WriteError, unlike a link in a file's own place, which is replaced.
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", target / "game");
  EXPECT_EQ(lzma::doDecompress7zip(archive_.string(), target.string()), lzma::WriteError);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

TEST_F(SevenZip, FlatExtractionAndOneEntry) {
  auto flat = dir_ / "flat";
  ASSERT_EQ(lzma::doDecompress7zip(archive_.string(), flat.string(), nullptr, true, false), lzma::Ok);
  Tree got = test::ReadTree(flat);
  // Two entries with one base name would have overwritten each other. This check comes before the
  // lookups because operator[] inserts an empty entry for a missing name.
  EXPECT_EQ(got.size(), FilesOf(PackTree()).size());
  EXPECT_EQ(got["window.lua"], test::TextBytes(3000, 2));
  EXPECT_EQ(got["still.txt"], test::Bytes("deep"));

  auto one = dir_ / "one";
  std::atomic<int> progress{0};
  ASSERT_EQ(lzma::doDecompress7zip(archive_.string(), one.string(), &progress, true, true, "game/ui/window.lua"),
            lzma::Ok);
  EXPECT_EQ(test::ReadTree(one), (Tree{{"game/ui/window.lua", test::TextBytes(3000, 2)}}));
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(lzma::doDecompress7zip(archive_.string(), one.string(), nullptr, true, true, "no/such/file"),
            lzma::EntryNotFound);
}

TEST_F(SevenZip, ArchiveFromABuffer) {
  auto bytes = test::ReadBytes(archive_);
  // With bytes given, an empty path is accepted; without them the same path is a BadArgument, as
  // the error test checks.
  EXPECT_EQ(lzma::get7zInfo("", bytes), TotalSize(PackTree()));
  auto target = dir_ / "buf";
  ASSERT_EQ(lzma::doDecompress7zip("", target.string(), nullptr, true, true, "", bytes), lzma::Ok);
  EXPECT_EQ(test::ReadTree(target), FilesOf(PackTree()));
}

TEST_F(SevenZip, BadArchivesGiveErrorNumbers) {
  test::WriteText(dir_ / "not.7z", "this is not an archive at all");
  auto bytes = test::ReadBytes(archive_);
  // Damage inside the packed data; the headers at the end stay readable.
  auto damaged = bytes;
  // Starts past the 32-byte signature header of the 7z format and changes 2848 bytes, at 64, 71
  // and so on up to 19993. XOR with a nonzero value alters each byte it touches.
  for (size_t i = 64; i < 20000 && i < damaged.size(); i += 7) damaged[i] ^= 0xA5;
  test::WriteBytes(dir_ / "damaged.7z", damaged);
  // A 7z keeps its main header at the end, so the cut removes it. Two error numbers are accepted,
  // for a reader that notices at opening or later.
  test::WriteBytes(dir_ / "cut.7z", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));

  EXPECT_EQ(lzma::get7zInfo((dir_ / "missing.7z").string()), lzma::CannotOpen);
  EXPECT_EQ(lzma::get7zInfo((dir_ / "not.7z").string()), lzma::CannotOpen);
  EXPECT_EQ(lzma::get7zInfo(""), lzma::BadArgument);
  EXPECT_EQ(lzma::doDecompress7zip((dir_ / "missing.7z").string(), (dir_ / "o1").string()), lzma::CannotOpen);
  EXPECT_EQ(lzma::doDecompress7zip((dir_ / "not.7z").string(), (dir_ / "o2").string()), lzma::CannotOpen);
  EXPECT_EQ(lzma::doDecompress7zip(archive_.string(), ""), lzma::BadArgument);
  int damagedResult = lzma::doDecompress7zip((dir_ / "damaged.7z").string(), (dir_ / "o3").string());
  EXPECT_EQ(damagedResult, lzma::DataError);
  int cutResult = lzma::doDecompress7zip((dir_ / "cut.7z").string(), (dir_ / "o4").string());
  EXPECT_TRUE(cutResult == lzma::CannotOpen || cutResult == lzma::DataError) << cutResult;
  // A failed file is not left half-written: whatever was written is complete and correct.
  for (const auto& [path, content] : test::ReadTree(dir_ / "o3")) EXPECT_EQ(content, PackTree()[path]) << path;
  // A target that cannot be a folder.
  test::WriteText(dir_ / "afile", "x");
  EXPECT_EQ(lzma::doDecompress7zip(archive_.string(), (dir_ / "afile").string()), lzma::WriteError);
}

// Packs made with libarchive's writer: entries that must never be written.
TEST(SevenZipUnsafe, RefusesEntriesThatLeaveTheTargetAndWritesNothing) {
  using E = test::RawEntry;
  struct Case {
    const char* name;
    E entry;
  };
  // (7z cannot carry hard links at all; the extractor refuses them should a reader report one.)
  const Case cases[] = {
      {"parent escape", {E::File, "../escape", "evil"}},
      {"deep escape", {E::File, "a/b/../../../escape", "evil"}},
      {"absolute path", {E::File, "/tmp/halvorn-absolute-escape", "evil"}},
      {"backslash escape", {E::File, "sub\\..\\..\\escape", "evil"}},
      {"symbolic link", {E::Symlink, "link", "/etc"}},
      {"relative symbolic link", {E::Symlink, "up", ".."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    // Two harmless files of 8 bytes surround the refused entry, hence the 16 bytes expected from
    // the listing at the end.
    auto archive = dir / "evil.7z";
    // A harmless entry first: a refused archive must not even get that far.
    test::WriteRaw7z(archive, {{E::File, "first.txt", "harmless"}, c.entry, {E::File, "last.txt", "harmless"}});
    // The target lies two levels down so that an escape lands inside dir and can be seen:
    // a/b/../../../escape climbs from target/a/b to deep/escape.
    auto target = dir / "deep" / "target";
    std::atomic<int> progress{0};
    EXPECT_EQ(lzma::doDecompress7zip(archive.string(), target.string(), &progress), lzma::UnsafeEntry);
    EXPECT_EQ(progress, 0);
    // The archive lies in dir, outside deep, so a file found here would come from the extraction.
    EXPECT_TRUE(test::ReadTree(dir / "deep").empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    EXPECT_FALSE(std::filesystem::exists(dir / "deep" / "escape"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/halvorn-absolute-escape"));
    // Listing still works and counts only the regular files it could write.
    EXPECT_EQ(lzma::get7zInfo(archive.string()), 16);
  }
}

// Names that resemble an escape but are none. Parts that are '.' and doubled slashes vanish:
// ./a/./b.txt becomes a/b.txt and a//c.txt becomes a/c.txt. A part climbs when it is exactly '..',
// so ..dots.. and ... are ordinary names.
TEST(SevenZipUnsafe, HarmlessOddNamesAreAccepted) {
  using E = test::RawEntry;
  testsupport::TempDir dir;
  auto archive = dir / "odd.7z";
  test::WriteRaw7z(archive, {{E::Folder, "./a/", ""},
                             {E::File, "./a/./b.txt", "b"},
                             {E::File, "a//c.txt", "c"},
                             {E::File, "..dots..", "dots"},
                             {E::File, "x/...", "three dots"}});
  auto target = dir / "t";
  ASSERT_EQ(lzma::doDecompress7zip(archive.string(), target.string()), lzma::Ok);
  EXPECT_EQ(test::ReadTree(target), (Tree{{"a/b.txt", test::Bytes("b")},
                                          {"a/c.txt", test::Bytes("c")},
                                          {"..dots..", test::Bytes("dots")},
                                          {"x/...", test::Bytes("three dots")}}));
}

}  // namespace
}  // namespace halvorn
