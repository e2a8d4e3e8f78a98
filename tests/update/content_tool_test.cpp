// The content tool on a small content folder: what it packages and publishes must be what the
// installer and the update pipeline read (their readers in src/update parse every record here).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ContentTool.h"
#include "engine/core/Json.h"
#include "support/TestSupport.h"
#include "update/UpdateFiles.h"
#include "util/CompressPlugin.h"
#include "util/DcmDLL.h"
#include "util/MD5Hash.h"

namespace fs = std::filesystem;
using namespace halvorn;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Every option set takes this one fixed time, so two runs over the same input can be compared byte
// for byte. It contains spaces, so the command-line test has to quote it for the shell.
const char* kDate = "2026-01-02 03-04-05 0006";

// A failed decryption is recorded without stopping the test and gives an empty string, so the
// caller's own comparison fails as well and shows which file was affected.
std::string decipher(const std::string& bytes) {
  auto plain =
      DcmDLL::decryptFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(plain) << (plain ? "" : plain.message());
  return plain ? std::string(plain->begin(), plain->end()) : std::string();
}

// Every file under `dir`: sorted relative name -> bytes.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  // The map keeps names in byte order whatever order the directory walk takes, which is why
  // callers can compare its keys with literal sorted vectors. A folder that is missing gives an
  // empty map instead of the exception the iterator would throw.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).generic_string()] = readFile(e.path());
  return out;
}

// The target folder is emptied first, so files from an earlier extraction cannot pass for content
// of this archive. An extraction error does not stop the test; whatever was written is still
// returned.
std::map<std::string, std::string> unpack(const fs::path& archive, const fs::path& into) {
  fs::remove_all(into);
  EXPECT_EQ(lzma::doDecompress7zip(archive.string(), into.string()), lzma::Ok) << archive;
  return filesUnder(into);
}

// A list that does not parse is reported together with its path and replaced by an empty list, so
// later checks on names fail as well.
UpdateFileList list(const fs::path& path) {
  auto l = UpdateFileList::Create(readFile(path));
  EXPECT_TRUE(l) << path << ": " << (l ? "" : l.message());
  return l ? *l : UpdateFileList{};
}

// The result points into the list passed in and is valid only while that list lives and its vector
// is unchanged. Null means no entry has the name, which the test of a dropped deletion relies on.
const UpdateFileUnit* unit(const UpdateFileList& l, const std::string& name) {
  for (const auto& u : l.UpdateList)
    if (u.name == name) return &u;
  return nullptr;
}

// Names keep the order of the list and are not sorted here, so comparisons with a sorted vector
// also check the order in which the tool wrote its entries.
std::vector<std::string> names(const UpdateFileList& l) {
  std::vector<std::string> out;
  for (const auto& u : l.UpdateList) out.push_back(u.name);
  return out;
}

// One temporary folder holds the content, the packages and the tree of a test. `dir` must be
// declared before `v1`, since members are initialised in declaration order and `v1` is built from
// its path.
struct Fixture {
  TempDir dir{"halvorn-content"};
  fs::path v1 = dir.path / "v1";

  Fixture() {
    dir.write("v1/Lua/LuaStarter.lua", "require 'Game.Main'\n");
    dir.write("v1/Lua/Game/Main.lua", "function Main() return 1 end\n");
    // The length is given because the text ends in a zero byte: built from the literal alone the
    // string would stop at 5 bytes instead of 6. It shows that binary script data survives
    // enciphering and packing.
    dir.write("v1/Lua/proto/Msg.pb", std::string("\x0a\x03msg\x00", 6));
    dir.write("v1/Bundles/a.bundle", std::string(200, 'a'));
    dir.write("v1/Bundles/b.bundle", std::string(200, 'b'));
    dir.write("v1/Bundles/ui/c.bundle", std::string(400, 'c'));
    dir.write("v1/Resources/Images/emblem.png", "png bytes");
    // `version1` is 9 on purpose, while the package version starts with 1: the packaging test
    // expects the number from the version to win and `secretId` to be carried over.
    dir.write("v1/config.json", R"({"channel": 1, "version1": 9, "resHost": "127.0.0.1:1", "secretId": "id"})");
  }

  // Options are returned by value, so a test can change the channel, content or version of its own
  // copy. The channel is left at its default, which the tests see as 1 in folder names.
  content::PackageOptions package(const fs::path& out) const {
    content::PackageOptions o;
    o.content = v1;
    o.out = out;
    o.version = "1.0.3.12.2";
    // The split into packs that the tests assert needs a limit that holds 400 bytes but not 800.
    o.bundlePackBytes = 500;
    o.dateTime = kDate;
    return o;
  }

  // The second version: one script changed, one deleted, one added; one bundle changed.
  fs::path makeV2() const {
    // The copy has no overwrite option, so a second call on the same fixture would throw on the
    // existing files. Left untouched in v2 are LuaStarter.lua, a.bundle and ui/c.bundle, the three
    // files an update later counts as unchanged.
    fs::copy(v1, dir.path / "v2", fs::copy_options::recursive);
    dir.write("v2/Lua/Game/Main.lua", "function Main() return 2 end\n");
    fs::remove(dir.path / "v2/Lua/proto/Msg.pb");
    dir.write("v2/Lua/Game/Extra.lua", "return {}\n");
    // Content and length both change here; the new length of 201 is checked again in the published
    // bundle list.
    dir.write("v2/Bundles/b.bundle", std::string(201, 'B'));
    return dir.path / "v2";
  }

  // Each call on one fixture names the same tree, so a second update builds on the first and a
  // failing one can be checked for leaving that tree absent. Host values stay unset unless the
  // test fills them in.
  content::UpdateOptions update(const fs::path& contentDir, const fs::path& base, const std::string& version) const {
    content::UpdateOptions o;
    o.content = contentDir;
    o.base = base;
    o.tree = dir.path / "tree";
    o.version = version;
    o.dateTime = kDate;
    return o;
  }
};

// A version is exactly five non-negative decimal numbers. The refused texts cover too few and too
// many parts, a letter, an empty part, a sign, an empty text, a trailing dot and a number beyond
// 32 bits.
TEST(ContentTool, VersionTexts) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1.0.3.12.2", true},   {"0.0.0.0.0", true},           {"1.0.3.12", false},    {"1.0.3.12.2.1", false},
               {"1.0.x.12.2", false},  {"1..3.12.2", false},          {"-1.0.3.12.2", false}, {"", false},
               {"1.0.3.12.2.", false}, {"1.0.3.12.9999999999", false}};
  for (const auto& c : cases) EXPECT_EQ(bool(content::parseVersion(c.text)), c.ok) << c.text;
  // The channel goes in between the fourth and fifth number: 1.0.3.13.2 on channel 7 becomes
  // 1.0.3.13.7.2. Unit versions and published folders both use this six-part form, while options
  // and `baseVersion` use the five-part one.
  auto v = content::versionFolderName("1.0.3.13.2", 1);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "1.0.3.13.1.2");
  EXPECT_EQ(*content::versionFolderName("1.0.3.13.2", 7), "1.0.3.13.7.2");
  // Channel 0 gives an error, not a folder name with a 0 in it.
  EXPECT_FALSE(content::versionFolderName("1.0.3.13.2", 0));
}

TEST(ContentTool, PackagesWhatTheInstallerReads) {
  Fixture f;
  fs::path out = f.dir.path / "packaged";
  auto s = content::makePackage(f.package(out));
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->versionFolder, "1.0.3.12.1.2");
  EXPECT_EQ(s->scriptFiles, 3);
  EXPECT_EQ(s->bundleFiles, 3);

  // Scripts: lower-case names, enciphered, laid out as under the script folder.
  auto scripts = unpack(out / "ScriptPack_Android.7z", f.dir.path / "x/script");
  // The names found in the pack become the expected value for the script list below, which ties
  // the list to what was really packed.
  std::vector<std::string> scriptNames;
  for (auto& [n, b] : scripts) scriptNames.push_back(n);
  EXPECT_EQ(scriptNames, (std::vector<std::string>{"game/main.lua", "luastarter.lua", "proto/msg.pb"}));
  for (auto& [n, b] : scripts)
    EXPECT_TRUE(DcmDLL::IsEnciphered(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size())))
        << n;
  EXPECT_EQ(decipher(scripts["game/main.lua"]), "function Main() return 1 end\n");
  EXPECT_EQ(decipher(scripts["proto/msg.pb"]), std::string("\x0a\x03msg\x00", 6));

  // The script list names every installed file with its hash and size.
  auto sl = list(out / "Check_Script_Android.txt");
  EXPECT_EQ(sl.DateTime, kDate);
  ASSERT_EQ(names(sl), scriptNames);
  for (const auto& u : sl.UpdateList) {
    // Hash and size are taken from the enciphered bytes out of the pack, not from the source
    // script, because the enciphered file is what ends up on the device and is compared there.
    EXPECT_EQ(u.hash, MD5Hash::Get(scripts[u.name])) << u.name;
    EXPECT_EQ(u.size, int64_t(scripts[u.name].size())) << u.name;
    EXPECT_EQ(u.version, "1.0.3.12.1.2");
    EXPECT_FALSE(u.delete_);
  }

  // Bundles: 200 + 200 fit in 500 bytes, the 400-byte one needs a second pack; no third pack.
  auto p1 = unpack(out / "BundlePack_Android_1.7z", f.dir.path / "x/b1");
  auto p2 = unpack(out / "BundlePack_Android_2.7z", f.dir.path / "x/b2");
  EXPECT_FALSE(fs::exists(out / "BundlePack_Android_3.7z"));
  // Bundles are compared with their source bytes directly: unlike scripts they are packed without
  // enciphering, and their hashes below are those of the plain content.
  EXPECT_EQ(p1, (std::map<std::string, std::string>{{"a.bundle", std::string(200, 'a')},
                                                    {"b.bundle", std::string(200, 'b')}}));
  EXPECT_EQ(p2, (std::map<std::string, std::string>{{"ui/c.bundle", std::string(400, 'c')}}));
  auto bl = list(out / "Check_Bundle_Android.txt");
  ASSERT_EQ(names(bl), (std::vector<std::string>{"a.bundle", "b.bundle", "ui/c.bundle"}));
  EXPECT_EQ(unit(bl, "ui/c.bundle")->hash, MD5Hash::Get(std::string(400, 'c')));
  EXPECT_EQ(unit(bl, "ui/c.bundle")->size, 400);

  // Resources as they are; the start-up configuration enciphered with the package's numbers.
  EXPECT_EQ(readFile(out / "Resources/Images/emblem.png"), "png bytes");
  // The source config.json at the content root ends up as Resources/Origin/config.txt and has to
  // be deciphered before it parses.
  auto cfg = engine::parseJson(decipher(readFile(out / "Resources/Origin/config.txt")));
  ASSERT_TRUE(cfg);
  // From 1.0.3.12.2 the first four numbers go to `version1` to `version4` and the fifth to
  // `resVer2`. They are written as JSON numbers, whereas the version record of an update holds
  // `resVer2` as text.
  EXPECT_EQ((*cfg)["version1"], 1);
  EXPECT_EQ((*cfg)["version2"], 0);
  EXPECT_EQ((*cfg)["version3"], 3);
  EXPECT_EQ((*cfg)["version4"], 12);
  EXPECT_EQ((*cfg)["resVer2"], 2);
  EXPECT_EQ((*cfg)["secretId"], "id");
  EXPECT_TRUE(s->wroteConfig);

  // Nothing else is left beside the package.
  std::vector<std::string> beside;
  for (auto& e : fs::directory_iterator(f.dir.path)) beside.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before comparing. The folder
  // x is the test's own, made by the unpacking above.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"packaged", "v1", "x"}));
}

// Packaging must depend on nothing but content and options. Since whole archives are compared, a
// time of packing or a varying file order inside them would fail this test, as would enciphering
// that differs from run to run.
TEST(ContentTool, SameInputSameBytes) {
  Fixture f;
  ASSERT_TRUE(content::makePackage(f.package(f.dir.path / "one")));
  ASSERT_TRUE(content::makePackage(f.package(f.dir.path / "two")));
  auto one = filesUnder(f.dir.path / "one");
  // The seven files are two lists, one script pack, two bundle packs, the image and the enciphered
  // configuration. The count keeps two empty folders from passing as equal.
  EXPECT_EQ(one.size(), 7u);
  EXPECT_EQ(one, filesUnder(f.dir.path / "two"));
}

TEST(ContentTool, RefreshingAPackageKeepsOtherFilesAndDropsStalePacks) {
  Fixture f;
  fs::path out = f.dir.path / "packaged";
  f.dir.write("packaged/demo.pb", "descriptors");
  // The content fills two packs, so nothing would overwrite a third one; it disappears only if the
  // tool removes it. Left in place, it would bring old bundles into the new package.
  f.dir.write("packaged/BundlePack_Android_3.7z", "old pack");
  f.dir.write("packaged/BundlePack_iOS_1.7z", "other platform");
  // Resources is replaced as a whole, unlike the output folder itself, where a file the tool does
  // not own, such as demo.pb, must stay.
  f.dir.write("packaged/Resources/Old/gone.txt", "old");
  ASSERT_TRUE(content::makePackage(f.package(out)));
  EXPECT_EQ(readFile(out / "demo.pb"), "descriptors");
  EXPECT_EQ(readFile(out / "BundlePack_iOS_1.7z"), "other platform");
  EXPECT_FALSE(fs::exists(out / "BundlePack_Android_3.7z"));
  EXPECT_FALSE(fs::exists(out / "Resources/Old/gone.txt"));
  EXPECT_TRUE(fs::exists(out / "BundlePack_Android_2.7z"));
  EXPECT_TRUE(fs::exists(out / "Resources/Origin/config.txt"));
}

// Every unit the pipeline would fetch lies at the path it builds from the version record.
void expectFetchable(const fs::path& tree, const UpdateVersion& record, const UpdateFileList& l, bool script) {
  for (const auto& u : l.UpdateList) {
    // A deletion has an entry in the list but no published file, so there is nothing to read for
    // it.
    if (u.delete_) continue;
    // The template's {0}, {1} and {2} are filled with channel, unit version and platform. With
    // /update/{0}/{2}/{1}/ the script game/main.lua of the second version gives
    // /update/1/Android/1.0.3.13.1.2/Script/game/main.lua.
    std::string path = engine::formatIndexed(record.update, {"1", u.version, "Android"}) +
                       (script ? record.scriptPath : record.resPath) + u.name;
    // The record splits the folder name in two: 1.0.3.13.1 and 2 join to 1.0.3.13.1.2. Units with
    // another version stay in their older folder, and those from the first package were never
    // published in this tree.
    if (u.version != record.version + "." + record.resVer2) continue;  // published by an older version
    // The leading slash is cut off because joining an absolute path to `tree` would discard `tree`
    // and read from the file system root.
    std::string bytes = readFile(tree / path.substr(1));
    EXPECT_EQ(MD5Hash::Get(bytes), u.hash) << path;
    EXPECT_EQ(int64_t(bytes.size()), u.size) << path;
  }
}

TEST(ContentTool, UpdateTreeAgainstAPackageAndThenAgainstItself) {
  Fixture f;
  fs::path packaged = f.dir.path / "packaged";
  ASSERT_TRUE(content::makePackage(f.package(packaged)));
  fs::path v2 = f.makeV2();
  auto o = f.update(v2, packaged, "1.0.3.13.2");
  // The host and both of its credentials are set together; the failure test shows that a host
  // alone is refused.
  o.resHost = "127.0.0.1:47113";
  o.secretId = "team-id";
  o.secretKey = "team-key";
  o.uploadUrl = "http://127.0.0.1:9/log";
  auto s = content::makeUpdate(o);
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->versionFolder, "1.0.3.13.1.2");
  EXPECT_EQ(s->baseVersion, "1.0.3.12.2");
  // Added files count as changed, so the two scripts are main.lua and the new extra.lua. The one
  // deletion is msg.pb.
  EXPECT_EQ(s->changedScripts, 2);
  EXPECT_EQ(s->changedBundles, 1);
  EXPECT_EQ(s->deletedScripts, 1);
  EXPECT_EQ(s->unchanged, 3);

  const fs::path tree = o.tree;
  const fs::path vdir = tree / "update/1/Android/1.0.3.13.1.2";
  // Only the changed files, at the new version folder, as installed.
  auto published = filesUnder(vdir);
  std::vector<std::string> publishedNames;
  for (auto& [n, b] : published) publishedNames.push_back(n);
  EXPECT_EQ(publishedNames, (std::vector<std::string>{"Bundle/b.bundle", "Check_Bundle.txt", "Check_Script.txt",
                                                      "Script/game/extra.lua", "Script/game/main.lua",
                                                      "UpdateFile_Res.7z", "UpdateFile_Script.7z"}));
  // The loose script in the version folder is enciphered like a packaged one, so a client can put
  // it in place as downloaded.
  EXPECT_EQ(decipher(published["Script/game/main.lua"]), "function Main() return 2 end\n");

  // The list packs each hold exactly their one list at the root.
  auto res = unpack(vdir / "UpdateFile_Res.7z", f.dir.path / "x/res");
  auto scr = unpack(vdir / "UpdateFile_Script.7z", f.dir.path / "x/scr");
  // These assertions have to come before the lookups by name below, since `operator[]` on a map
  // would quietly add an empty text for a missing list.
  ASSERT_EQ(res.size(), 1u);
  ASSERT_EQ(scr.size(), 1u);
  ASSERT_TRUE(res.count("Check_Bundle.txt"));
  ASSERT_TRUE(scr.count("Check_Script.txt"));
  auto sl = UpdateFileList::Create(scr["Check_Script.txt"]);
  auto bl = UpdateFileList::Create(res["Check_Bundle.txt"]);
  ASSERT_TRUE(sl && bl);
  // A unit keeps the version that last published it. An unchanged file therefore still names the
  // package's folder, while changed and added ones name the new folder.
  EXPECT_EQ(unit(*sl, "luastarter.lua")->version, "1.0.3.12.1.2");
  EXPECT_EQ(unit(*sl, "game/main.lua")->version, "1.0.3.13.1.2");
  EXPECT_EQ(unit(*sl, "game/extra.lua")->version, "1.0.3.13.1.2");
  ASSERT_TRUE(unit(*sl, "proto/msg.pb"));
  // The deleted script stays in this list as a marked entry, which is how a client learns that its
  // installed copy has to go.
  EXPECT_TRUE(unit(*sl, "proto/msg.pb")->delete_);
  EXPECT_EQ(unit(*bl, "a.bundle")->version, "1.0.3.12.1.2");
  EXPECT_EQ(unit(*bl, "b.bundle")->version, "1.0.3.13.1.2");
  EXPECT_EQ(unit(*bl, "b.bundle")->size, 201);

  // The installed lists against the new ones: what a client of the package fetches.
  UpdateFileList installed = list(packaged / "Check_Script_Android.txt");
  auto fetch = GetShouldUpdateFileList(installed, *sl);
  // The unit proto/msg.pb is in both lists but carries the deletion mark in the new one, and it
  // does not appear among the files to fetch. Files with an equal hash are left out too.
  EXPECT_EQ(names(fetch), (std::vector<std::string>{"game/extra.lua", "game/main.lua"}));

  // The records parse with the pipeline's readers and point at what was written.
  auto record = UpdateVersion::Create(readFile(tree / "res/1/Android/version.txt"));
  ASSERT_TRUE(record);
  // The record's version holds the first four numbers and the channel; the last number is kept
  // apart as `resVer2`.
  EXPECT_EQ(record->version, "1.0.3.13.1");
  EXPECT_EQ(record->resVer2, "2");
  EXPECT_EQ(record->update, "/update/{0}/{2}/{1}/");
  EXPECT_EQ(record->resListPathZip, "UpdateFile_Res.7z");
  EXPECT_EQ(record->scriptListPathZip, "UpdateFile_Script.7z");
  auto resHash = ParseKeyValues(record->resHash);
  auto scriptHash = ParseKeyValues(record->scriptHash);
  ASSERT_TRUE(resHash && scriptHash);
  ASSERT_TRUE(FindKey(*resHash, "Android"));
  // The hash must be that of the finished archive on disk, so a pack written again after the
  // record would fail here. Each hash field is a set of key and value pairs with the platform as
  // key.
  EXPECT_EQ(*FindKey(*resHash, "Android"), *MD5Hash::GetFileHash((vdir / "UpdateFile_Res.7z").string()));
  EXPECT_EQ(*FindKey(*scriptHash, "Android"), *MD5Hash::GetFileHash((vdir / "UpdateFile_Script.7z").string()));
  // The record is parsed a second time as plain JSON to check the keys for the log upload
  // directly. The `uploadLog` flag is the text 1, not a number.
  auto raw = engine::parseJson(readFile(tree / "res/1/Android/version.txt"));
  EXPECT_EQ((*raw)["uploadUrl"], "http://127.0.0.1:9/log");
  EXPECT_EQ((*raw)["uploadLog"], "1");
  expectFetchable(tree, *record, *sl, true);
  expectFetchable(tree, *record, *bl, false);

  auto hosts = ConfigSrcUtil::Create(readFile(tree / "cfg/1/Android/hosts.txt"));
  ASSERT_TRUE(hosts);
  ASSERT_TRUE(hosts->commonCfg);
  EXPECT_EQ(hosts->commonCfg->resHost, "127.0.0.1:47113");
  EXPECT_EQ(hosts->commonCfg->secretId, "team-id");
  EXPECT_EQ(hosts->commonCfg->secretKey, "team-key");
  auto channels = engine::parseJson(readFile(tree / "login/channel.txt"));
  ASSERT_TRUE(channels && channels->is_object());
  // The key is present even for an update on channel 1, which the tool was not told to list as a
  // separate channel.
  EXPECT_TRUE(channels->contains("UseSelfChannel"));

  // Version 3 against the tree itself: main.lua unchanged since 2 keeps its folder, the deleted
  // file is not carried on, version 2 stays published, the host record stays as it was.
  const std::string hostsText = readFile(tree / "cfg/1/Android/hosts.txt");
  fs::path v3 = f.dir.path / "v3";
  fs::copy(v2, v3, fs::copy_options::recursive);
  f.dir.write("v3/Bundles/a.bundle", "new a");
  // The base is now the tree itself, so the tool reads the record and lists it wrote before.
  // 1.0.3.14.0 counts as newer than 1.0.3.13.2 although its last number is lower, because the
  // fourth number decides first.
  auto o3 = f.update(v3, tree, "1.0.3.14.0");
  auto s3 = content::makeUpdate(o3);
  ASSERT_TRUE(s3) << s3.message();
  // The base version is put together from the record: 1.0.3.13.1 and 2, with the channel taken
  // out, give 1.0.3.13.2.
  EXPECT_EQ(s3->baseVersion, "1.0.3.13.2");
  EXPECT_EQ(s3->changedBundles, 1);
  EXPECT_EQ(s3->changedScripts, 0);
  EXPECT_TRUE(fs::exists(vdir / "Script/game/main.lua"));
  auto record3 = UpdateVersion::Create(readFile(tree / "res/1/Android/version.txt"));
  ASSERT_TRUE(record3);
  EXPECT_EQ(record3->version + "." + record3->resVer2, "1.0.3.14.1.0");
  auto sl3 = list(tree / "update/1/Android/1.0.3.14.1.0/Check_Script.txt");
  EXPECT_EQ(unit(sl3, "game/main.lua")->version, "1.0.3.13.1.2");
  // This script has not changed since the package, so its version passes through two updates as it
  // was.
  EXPECT_EQ(unit(sl3, "luastarter.lua")->version, "1.0.3.12.1.2");
  // A deletion is announced by one update only. Building on a list with a marked entry drops that
  // entry instead of copying it.
  EXPECT_FALSE(unit(sl3, "proto/msg.pb"));
  auto bl3 = list(tree / "update/1/Android/1.0.3.14.1.0/Check_Bundle.txt");
  EXPECT_EQ(unit(bl3, "a.bundle")->version, "1.0.3.14.1.0");
  EXPECT_EQ(unit(bl3, "b.bundle")->version, "1.0.3.13.1.2");
  auto raw3 = engine::parseJson(readFile(tree / "res/1/Android/version.txt"));
  // The upload address comes from the options of each run and is not inherited from the previous
  // record. The hosts record differs: without host values the existing file is left byte for byte
  // as it was.
  EXPECT_FALSE(raw3->contains("uploadUrl"));
  EXPECT_EQ(readFile(tree / "cfg/1/Android/hosts.txt"), hostsText);
  auto hosts3 = ConfigSrcUtil::Create(readFile(tree / "cfg/1/Android/hosts.txt"));
  ASSERT_TRUE(hosts3 && hosts3->commonCfg);
  EXPECT_EQ(hosts3->commonCfg->secretId, "team-id");
}

TEST(ContentTool, OwnChannelIsListedInTheDefaultChannelRecord) {
  Fixture f;
  fs::path packaged = f.dir.path / "packaged";
  auto po = f.package(packaged);
  // The same channel is set for the package and for the update below; both otherwise fall back to
  // the default.
  po.channel = 7;
  ASSERT_TRUE(content::makePackage(po));
  auto o = f.update(f.makeV2(), packaged, "1.0.3.13.2");
  o.channel = 7;
  ASSERT_TRUE(content::makeUpdate(o));
  auto channels = engine::parseJson(readFile(o.tree / "login/channel.txt"));
  // The path of this record has no channel in it, so the channel has to be named inside, and as
  // text.
  EXPECT_EQ((*channels)["UseSelfChannel"], "7");
  auto record = UpdateVersion::Create(readFile(o.tree / "res/7/Android/version.txt"));
  ASSERT_TRUE(record);
  // The channel is read back out of the version text, here the 7 at the end of 1.0.3.13.7.
  EXPECT_EQ(record->getChannelVersion(), "7");
  EXPECT_TRUE(fs::exists(o.tree / "update/7/Android/1.0.3.13.7.2/UpdateFile_Script.7z"));
  // A client on channel 1 finds no hosts record of channel 7 mixed into its own.
  EXPECT_FALSE(fs::exists(o.tree / "cfg/1"));
  // Without host values the record is there (the client needs an answer) and changes nothing.
  auto hosts = ConfigSrcUtil::Create(readFile(o.tree / "cfg/7/Android/hosts.txt"));
  ASSERT_TRUE(hosts) << hosts.message();
  EXPECT_FALSE(hosts->commonCfg);
  EXPECT_FALSE(hosts->specialCfg);
}

// Each failure is reported and leaves nothing behind: no output, no temporary folder.
TEST(ContentTool, FailuresWriteNothing) {
  Fixture f;
  fs::path packaged = f.dir.path / "packaged";
  ASSERT_TRUE(content::makePackage(f.package(packaged)));
  fs::path v2 = f.makeV2();
  // This folder serves twice: as content without a Lua folder and as a base whose script list
  // cannot be parsed.
  f.dir.write("badlist/Check_Script_Android.txt", "{ not json");
  // The record itself is valid here, but no version folder lies beside it, so reading the base has
  // to fail at the list pack.
  f.dir.write("badtree/res/1/Android/version.txt", R"({"version": "1.0.3.12.1", "resVer2": "2"})");
  f.dir.write("lua-only-txt/Lua/notes.txt", "x");
  f.dir.write("bundle-named-lua/Lua/a.lua", "x");
  f.dir.write("bundle-named-lua/Bundles/b.lua", "x");
  // The two names differ only in case and meet once they are lower-cased for installation. The
  // setup needs a file system that tells case apart.
  f.dir.write("clash/Lua/A.lua", "x");
  f.dir.write("clash/Lua/a.lua", "y");
  f.dir.write("backslash/Lua/a.lua", "x");
  // The escaped pair is a single backslash, an ordinary character in a Linux file name but a
  // separator on other systems.
  f.dir.write("backslash/Bundles/a\\b.bundle", "x");
  f.dir.write("query/Lua/a.lua", "x");
  // A question mark would start the query part of a download address, so the rest of the name
  // would be lost from the path.
  f.dir.write("query/Bundles/a?b.bundle", "x");
  f.dir.write("badcfg/Lua/a.lua", "x");
  f.dir.write("badcfg/config.json", "[1, 2]");
  fs::create_directories(f.dir.path / "link/Lua");
  // Ordinary file checks follow links, so the tool has to look at the link itself to refuse it.
  fs::create_symlink("/etc/hostname", f.dir.path / "link/Lua/a.lua");

  struct PackageCase {
    const char* what;  // in the error's message
    fs::path content;
    std::string version;
  } packages[] = {
      {"does not exist", f.dir.path / "nowhere", "1.0.3.12.2"},
      {"has no Lua/ folder", f.dir.path / "badlist", "1.0.3.12.2"},
      {"bad version text", f.v1, "1.0.3.12"},
      {"Lua/notes.txt: only .lua and .pb", f.dir.path / "lua-only-txt", "1.0.3.12.2"},
      {"Bundles/b.lua: a bundle may not end in .lua", f.dir.path / "bundle-named-lua", "1.0.3.12.2"},
      {"the same installed name a.lua", f.dir.path / "clash", "1.0.3.12.2"},
      {"a name clients cannot place", f.dir.path / "backslash", "1.0.3.12.2"},
      {"config.json is not a JSON object", f.dir.path / "badcfg", "1.0.3.12.2"},
      {"cannot be in a file name of an update", f.dir.path / "query", "1.0.3.12.2"},
      {"not a plain file", f.dir.path / "link", "1.0.3.12.2"},
  };
  for (const auto& c : packages) {
    // All cases share one output path, so each check that it is absent also covers the cases
    // before it. The message check makes sure the case failed for its own reason and not for
    // another one.
    auto o = f.package(f.dir.path / "out");
    o.content = c.content;
    o.version = c.version;
    auto r = content::makePackage(o);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.message().find(c.what), std::string::npos) << r.message();
    EXPECT_FALSE(fs::exists(f.dir.path / "out")) << c.what;
  }

  struct UpdateCase {
    const char* what;  // in the error's message
    fs::path content, base;
    std::string version;
  } updates[] = {
      {"does not exist", f.dir.path / "nowhere", packaged, "1.0.3.13.2"},
      {"bad version text", v2, packaged, "1.0.3.13.x"},
      {"unreadable base", v2, f.dir.path / "nowhere", "1.0.3.13.2"},
      {"holds neither", v2, f.v1, "1.0.3.13.2"},
      {"unreadable base: ", v2, f.dir.path / "badlist", "1.0.3.13.2"},
      {"no list pack", v2, f.dir.path / "badtree", "1.0.3.13.2"},
      {"another main version", v2, packaged, "1.0.4.13.2"},
      {"not newer", v2, packaged, "1.0.3.12.2"},
  };
  for (const auto& c : updates) {
    // As above, the tree path is shared and must still be absent after each refused update.
    auto o = f.update(c.content, c.base, c.version);
    auto r = content::makeUpdate(o);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.message().find(c.what), std::string::npos) << r.message();
    EXPECT_FALSE(fs::exists(o.tree)) << c.what;
  }
  {
    auto o = f.update(v2, packaged, "1.0.3.13.2");
    o.resHost = "127.0.0.1:1";  // without the secrets
    EXPECT_FALSE(content::makeUpdate(o));
    EXPECT_FALSE(fs::exists(o.tree));
  }

  // An existing version folder is never written over.
  auto o = f.update(v2, packaged, "1.0.3.13.2");
  // From here on the tree exists, so the checks below compare the announced record with the text
  // saved now instead of testing for absence.
  ASSERT_TRUE(content::makeUpdate(o));
  std::string record = readFile(o.tree / "res/1/Android/version.txt");
  auto again = content::makeUpdate(o);
  ASSERT_FALSE(again);
  EXPECT_EQ(readFile(o.tree / "res/1/Android/version.txt"), record);
  // Nor does the record go back to an older version than the one the tree announces, even
  // against a base older than both.
  auto older = f.update(v2, packaged, "1.0.3.12.9");
  // Version 1.0.3.12.9 is newer than the package's 1.0.3.12.2 and passes that check, but it is
  // older than the announced 1.0.3.13.2. Only a comparison with the tree's own record can refuse
  // it.
  auto back = content::makeUpdate(older);
  ASSERT_FALSE(back);
  EXPECT_NE(back.message().find("not newer than the one the tree announces"), std::string::npos) << back.message();
  EXPECT_EQ(readFile(o.tree / "res/1/Android/version.txt"), record);
  EXPECT_FALSE(fs::exists(o.tree / "update/1/Android/1.0.3.12.1.9"));

  std::vector<std::string> beside;
  // Work folders are looked for by a leading dot in their names, beside the outputs. `front()` in
  // the message below is evaluated only when the check fails, and so never on an empty vector.
  for (auto& e : fs::directory_iterator(f.dir.path))
    if (e.path().filename().string().front() == '.') beside.push_back(e.path().filename().string());
  EXPECT_TRUE(beside.empty()) << beside.front();
}

// The command: exit codes, progress lines, and the secret key from the environment only.
TEST(ContentTool, Command) {
  const char* bin = std::getenv("HALVORN_BINARY_DIR");
  fs::path tool = fs::path(bin ? bin : ".") / "bin/content";
  if (!fs::exists(tool)) GTEST_SKIP() << "the content command is not built";
  Fixture f;
  fs::path v2 = f.makeV2();
  fs::path log = f.dir.path / "log.txt";
  auto run = [&](const std::string& args) {
    // `std::system` returns a wait status from which the exit code has to be extracted. Both
    // output streams go to one log that each run overwrites, so a message has to be checked before
    // the next run.
    return WEXITSTATUS(std::system((tool.string() + " " + args + " >" + log.string() + " 2>&1").c_str()));
  };
  const std::string packaged = (f.dir.path / "packaged").string();
  const std::string tree = (f.dir.path / "tree").string();

  EXPECT_EQ(
      run("package --content " + (f.dir.path / "nowhere").string() + " --out " + packaged + " --version 1.0.3.12.2"),
      1);
  EXPECT_NE(readFile(log).find("does not exist"), std::string::npos);
  EXPECT_EQ(run("package --content " + f.v1.string() + " --out " + packaged + " --version 1.0.3"), 1);
  EXPECT_NE(readFile(log).find("bad version text"), std::string::npos);
  EXPECT_FALSE(fs::exists(packaged));
  // A wrong command line exits with 2, while a well-formed command that fails exits with 1.
  EXPECT_EQ(run("package --frobnicate"), 2);

  // The output path ends in a slash here, which must neither move the package nor leave work
  // folders inside it. The pack size is given in MiB, unlike the byte count in the options.
  ASSERT_EQ(run("package --content " + f.v1.string() + " --out " + packaged +
                "/ --version 1.0.3.12.2 --pack-size 1 --date '" + kDate + "'"),
            0)
      << readFile(log);
  EXPECT_NE(readFile(log).find("scripts 3/3"), std::string::npos) << readFile(log);
  EXPECT_TRUE(fs::exists(f.dir.path / "packaged/BundlePack_Android_1.7z"));
  EXPECT_FALSE(fs::exists(f.dir.path / "packaged/BundlePack_Android_2.7z"));  // 1 MiB holds all three
  for (auto& e : fs::directory_iterator(f.dir.path / "packaged"))             // nothing of the work is left inside
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();

  const std::string update = "update --content " + v2.string() + " --base " + packaged + " --tree " + tree +
                             " --version 1.0.3.13.2 --res-host 127.0.0.1:47113 --secret-id team-id";
  ::unsetenv("HALVORN_TEST_CONTENT_KEY");
  // The option takes the name of a variable, not the key. The variable is cleared first so that a
  // value from the caller's environment cannot turn this failure into a success.
  EXPECT_EQ(run(update + " --secret-key-env HALVORN_TEST_CONTENT_KEY"), 1);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(run(update), 1);  // a host without its key
  ::setenv("HALVORN_TEST_CONTENT_KEY", "s3cret-team-key", 1);
  ASSERT_EQ(run(update + " --secret-key-env HALVORN_TEST_CONTENT_KEY"), 0) << readFile(log);
  ::unsetenv("HALVORN_TEST_CONTENT_KEY");
  // The log holds everything the successful run printed, so this catches the key on either output
  // stream.
  EXPECT_EQ(readFile(log).find("s3cret-team-key"), std::string::npos);
  auto hosts = ConfigSrcUtil::Create(readFile(f.dir.path / "tree/cfg/1/Android/hosts.txt"));
  ASSERT_TRUE(hosts && hosts->commonCfg);
  EXPECT_EQ(hosts->commonCfg->secretKey, "s3cret-team-key");
}

}  // namespace
