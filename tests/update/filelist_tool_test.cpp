/*
 * Runs the built filelist command through the shell on a small temporary folder and reads its
 * results back with the project's own list and archive functions. Two folder versions are turned
 * into lists, the lists are compared, and one folder is packed and extracted again. Each step uses
 * files written by the step before, so the order matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "update/UpdateFiles.h"
#include "util/CompressPlugin.h"

namespace fs = std::filesystem;
using namespace halvorn;

namespace {

std::string tool() {
  const char* bin = std::getenv("HALVORN_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/bin/filelist";
}

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// the command reads it.
void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

TEST(FilelistTool, BuildsAndDiffsLists) {
  if (!fs::exists(tool())) GTEST_SKIP() << "filelist not built";
  // The process id keeps test runs at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("halvorn-filelist-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  write(dir / "v1/a.lua", "abc");
  write(dir / "v1/ui/b.bundle", "12345");
  write(dir / "v2/ui/b.bundle", "12346");
  write(dir / "v2/c.pb", "");
  auto run = [&](const std::string& args) { return std::system((tool() + " " + args + " 2>/dev/null").c_str()); };
  ASSERT_EQ(run("build " + (dir / "v1").string() + " --version v1 --output " + (dir / "l1.txt").string()), 0);
  ASSERT_EQ(run("build " + (dir / "v2").string() + " --version v2 -o " + (dir / "l2.txt").string()), 0);
  auto l1 = ReadUpdateList(dir / "l1.txt");
  ASSERT_TRUE(l1);
  ASSERT_EQ(l1->UpdateList.size(), 2u);
  EXPECT_EQ(l1->UpdateList[0].name, "a.lua");
  EXPECT_EQ(l1->UpdateList[0].hash, "900150983cd24fb0d6963f7d28e17f72");  // MD5 of "abc"
  EXPECT_EQ(l1->UpdateList[0].size, 3);
  EXPECT_EQ(l1->UpdateList[0].version, "v1");
  EXPECT_EQ(l1->UpdateList[1].name, "ui/b.bundle");

  ASSERT_EQ(
      run("diff " + (dir / "l1.txt").string() + " " + (dir / "l2.txt").string() + " -o " + (dir / "d.txt").string()),
      0);
  auto d = ReadUpdateList(dir / "d.txt");
  ASSERT_TRUE(d);
  // The file a.lua is gone from v2, c.pb is new, and b.bundle keeps its 5 bytes but has another
  // hash.
  ASSERT_EQ(d->UpdateList.size(), 3u);
  EXPECT_EQ(d->UpdateList[0].name, "a.lua");
  EXPECT_TRUE(d->UpdateList[0].delete_);
  EXPECT_EQ(d->UpdateList[1].name, "c.pb");
  EXPECT_EQ(d->UpdateList[2].name, "ui/b.bundle");
  EXPECT_EQ(d->UpdateList[2].version, "v2");

  // A pack of a folder extracts to the same files.
  ASSERT_EQ(run("pack " + (dir / "v1").string() + " " + (dir / "v1.7z").string()), 0);
  // 3 bytes of a.lua and 5 of b.bundle; the same call also sets the file count read next.
  EXPECT_EQ(lzma::get7zInfo((dir / "v1.7z").string()), 8);  // bytes
  EXPECT_EQ(lzma::trueTotalFiles.load(), 2);
  ASSERT_EQ(lzma::doDecompress7zip((dir / "v1.7z").string(), (dir / "out").string()), 1);
  auto again = [&] {
    std::ifstream in(dir / "out/ui/b.bundle", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(again, "12345");
  EXPECT_TRUE(fs::exists(dir / "out/a.lua"));

  EXPECT_NE(run("build " + (dir / "missing").string()), 0);
  EXPECT_NE(run("frobnicate"), 0);
  fs::remove_all(dir);
}

}  // namespace
