/*
 * Runs the built `dcmtool` program as a separate process and judges it by exit code, output text
 * and the files it leaves. Each test works in its own temporary folder and passes the key setting
 * through the process environment. Results are compared with the library in this process, so tool
 * and library must agree on format and key.
 */
#include <gtest/gtest.h>

#include "util/DcmDLL.h"
#include "util_support.h"

namespace halvorn {
namespace {

std::string Tool() { return (test::BinaryDir() / "bin" / "dcmtool").string(); }

// 146 hex digits, the full length of a key, so the tool accepts it as a valid key and the failures
// below come from a mismatch.
const std::string kOtherKey = std::string(146, 'a');

class DcmTool : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the tool reports
    // skips and not failures.
    if (!std::filesystem::exists(Tool())) GTEST_SKIP() << "dcmtool is not built";
  }
  // Runs the tool with the built-in key unless a key is given.
  test::ProcessResult Run(std::vector<std::string> args, const std::string& key = "") {
    // The program path goes first, as argument zero. `args` is taken by value, so the caller's
    // list is untouched.
    args.insert(args.begin(), Tool());
    return test::Run(args, {{DcmDLL::KeySetting, key}});
  }
  testsupport::TempDir dir_;
};

TEST_F(DcmTool, EnciphersAndDeciphersFilesWithTheLibrarysFormat) {
  auto plain = test::TextBytes(30000, 4);
  test::WriteBytes(dir_ / "main.lua", plain);
  auto r = Run({"encrypt", (dir_ / "main.lua").string(), (dir_ / "main.lua.dcm").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto sealed = test::ReadBytes(dir_ / "main.lua.dcm");
  EXPECT_TRUE(DcmDLL::IsEnciphered(sealed));
  auto opened = DcmDLL::decryptFile(sealed);  // the library reads what the tool wrote
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(*opened, plain);

  r = Run({"decrypt", (dir_ / "main.lua.dcm").string(), (dir_ / "back.lua").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadBytes(dir_ / "back.lua"), plain);
}

TEST_F(DcmTool, WorksInPlaceAndRefusesToEncipherTwice) {
  auto plain = test::Bytes("return 42\n");
  auto path = (dir_ / "config.json").string();
  test::WriteBytes(path, plain);
  // With one path the tool replaces the file itself; with two it writes the second and leaves the
  // first.
  ASSERT_EQ(Run({"encrypt", path}).exitCode, 0);
  EXPECT_TRUE(DcmDLL::IsEnciphered(test::ReadBytes(path)));
  auto again = Run({"encrypt", path});
  // Sealing twice would need two decrypt runs to undo, so the tool stops and the file must still
  // open with the single decrypt below.
  EXPECT_NE(again.exitCode, 0);
  EXPECT_NE(again.err.find("already enciphered"), std::string::npos);
  ASSERT_EQ(Run({"decrypt", path}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(path), plain);
  // Deciphering a plain file copies it and says so.
  auto plainRun = Run({"decrypt", path, (dir_ / "copy").string()});
  EXPECT_EQ(plainRun.exitCode, 0);
  EXPECT_NE(plainRun.err.find("not enciphered"), std::string::npos);
  EXPECT_EQ(test::ReadBytes(dir_ / "copy"), plain);
  // No temporary files are left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_.path)) files += e.is_regular_file();
  // The two are config.json and copy.
  EXPECT_EQ(files, 2u);
}

TEST_F(DcmTool, TheKeySettingDecides) {
  auto plain = test::Bytes("key test");
  auto path = (dir_ / "f").string();
  test::WriteBytes(path, plain);
  ASSERT_EQ(Run({"encrypt", path, path + ".other"}, kOtherKey).exitCode, 0);

  auto withDefault = Run({"decrypt", path + ".other", path + ".out"});
  EXPECT_NE(withDefault.exitCode, 0);
  // A wrong key and a changed file both show up as a failed tag, so the message speaks of
  // alteration here too.
  EXPECT_NE(withDefault.err.find("altered"), std::string::npos) << withDefault.err;
  // A failed run must not leave an output file that could be taken for a good result.
  EXPECT_FALSE(std::filesystem::exists(path + ".out"));

  ASSERT_EQ(Run({"decrypt", path + ".other", path + ".out"}, kOtherKey).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(path + ".out"), plain);

  // The same key from a file.
  test::WriteText(dir_ / "key.hex", kOtherKey + "\n");
  // No key is passed in the setting here, so the file alone supplies it. Its trailing newline must
  // be tolerated.
  ASSERT_EQ(Run({"--key-file", (dir_ / "key.hex").string(), "decrypt", path + ".other", path + ".out2"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(path + ".out2"), plain);

  // A malformed setting is an error, not a silent fall-back to the built-in key.
  auto bad = Run({"encrypt", path, path + ".bad"}, "abcd");
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("HALVORN_DCM_KEY"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
}

TEST_F(DcmTool, CheckReportsPlainIntactAndDamagedFiles) {
  test::WriteText(dir_ / "plain", "plain");
  test::WriteText(dir_ / "sealed", "sealed");
  ASSERT_EQ(Run({"encrypt", (dir_ / "sealed").string()}).exitCode, 0);
  auto damaged = test::ReadBytes(dir_ / "sealed");
  // Byte 20 lies in the ciphertext: the header ends at 16 and the six bytes of "sealed" take 17 to
  // 22. The file is still recognised as enciphered, but its tag no longer fits.
  damaged[20] ^= 1;
  test::WriteBytes(dir_ / "damaged", damaged);
  auto r = Run({"check", (dir_ / "plain").string(), (dir_ / "sealed").string(), (dir_ / "damaged").string()});
  // One damaged file sets the exit code for the whole run, yet the other files are still reported.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("plain: plain"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sealed: enciphered, intact"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("damaged: enciphered, damaged"), std::string::npos) << r.out;
  // Code 2 marks wrong usage, here no command and then a command without a path, and keeps it
  // apart from the 1 for damaged content.
  EXPECT_EQ(Run({}).exitCode, 2);
  EXPECT_EQ(Run({"encrypt"}).exitCode, 2);
}

}  // namespace
}  // namespace halvorn
