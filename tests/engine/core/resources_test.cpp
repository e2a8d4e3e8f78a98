/*
 * Checks how Resources finds assets by a path without extension, and how long it keeps them. The
 * fixture builds a small packaged folder, with a few files outside it as bait, and points App at
 * it. A lookup resolves the path inside that folder, or falls back to a registered built-in, and
 * the loaded asset goes into a shared cache; the tests compare pointers to see whether an object
 * was reused. The cache belongs to the whole process, so each test clears it at its end. Ref
 * handles show when an asset is really gone, since they turn null once it is unloaded.
 */
#include "engine/core/Resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/App.h"
#include "engine/core/Template.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using engine::App;
using engine::Ref;
using engine::Resources;
using engine::TextAsset;

namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lookups start in the Resources subfolder and not in the packaged folder itself, so
    // secret.txt one level up counts as outside.
    root_ = tmp_ / "packaged" / "Resources";
    fs::create_directories(root_);
    engine::AppConfig config;
    config.packagedPath = (tmp_ / "packaged").string();
    config.dataPath = (tmp_ / "data").string();
    App::configure(config);

    write("a.json", "json");
    write("a.bytes", "bytes");
    write("a.txt", "txt");
    write("b.json", "json");
    write("b.bytes", "bytes");
    write("c.png", "png");
    write("c.json", "json");
    write("d.png", "png");
    write("e.meta", "meta");
    write("UPPER.TXT", "upper");
    write("multi.part.txt", "multi");
    // The hex escape ends at the "w", which is no hex digit, so the text begins right after the
    // three bytes of the UTF-8 byte order mark.
    write("bom.txt", "\xEF\xBB\xBFwith bom");
    write("Origin/config.txt", "config");
    write("Origin/config.txt.meta", "meta");
    // The length is given because the data starts with a NUL; as a plain literal it would be
    // empty.
    write("Origin/Deep/leaf.bytes", std::string("\0\1\2", 3));
    write("Origin/Deep/other.json", "{}");
    // An empty folder, to show that a folder alone is neither an asset nor an error.
    fs::create_directories(root_ / "folderonly");
    // Both files outside contain the word "outside", which a later test searches for in everything
    // that was loaded.
    writeAt(tmp_ / "packaged" / "secret.txt", "outside");
    writeAt(tmp_ / "secret2.txt", "outside too");
  }

  void TearDown() override {
    Resources::clearCache();
    App::reset();
  }

  void write(const std::string& rel, const std::string& bytes) { writeAt(root_ / rel, bytes); }
  // Creates the parent folders as needed and replaces an existing file. Binary mode keeps the
  // bytes unchanged, and the temporary stream is closed at the end of the statement, so the file
  // is complete on return.
  static void writeAt(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  testsupport::TempDir dir_{"halvorn-res"};
  fs::path tmp_ = dir_.path;
  fs::path root_;
};

TEST_F(ResourcesTest, PathWithoutExtensionFindsTheFile) {
  const std::pair<const char*, std::string> found[] = {
      {"a", "txt"},             // .txt before .bytes and .json
      {"b", "bytes"},           // .bytes before .json
      {"c", "json"},            // .json before any other
      {"d", "png"},             // any other when none is preferred
      {"UPPER", "upper"},       // extensions compare without case
      {"multi.part", "multi"},  // only the last extension is dropped
      {"Origin/config", "config"},
      {"Origin//config", "config"},
      {"./Origin/./config", "config"},
      {"Origin/Deep/leaf", std::string("\0\1\2", 3)},
  };
  for (const auto& [path, contents] : found) {
    TextAsset* asset = Resources::loadText(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->bytes(), contents) << path;
    EXPECT_TRUE(Resources::exists(path)) << path;
  }
  EXPECT_EQ(Resources::loadText("a")->name(), "a");
  EXPECT_EQ(Resources::loadText("multi.part")->name(), "multi.part");

  // "e" has only a .meta file, which never counts as an asset. "a.txt" fails because the extension
  // is not part of the path, and "origin/config" because the names of packaged files are compared
  // with case. Folders, the empty path and a trailing slash name no file.
  const char* missing[] = {"e", "a.txt", "Origin", "folderonly", "nothing", "origin/config", "", "Origin/"};
  for (const char* path : missing) {
    EXPECT_EQ(Resources::loadText(path), nullptr) << path;
    EXPECT_FALSE(Resources::exists(path)) << path;
  }

  // Other asset kinds ask for their own extensions.
  const std::string_view images[] = {".png"};
  auto c = Resources::find("c", images);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->filename(), "c.png");
  auto a = Resources::find("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->filename(), "a.bytes") << "without preferences, the first by name";
}

TEST_F(ResourcesTest, PathsThatLeaveTheFolderAreRefused) {
  fs::create_symlink(tmp_ / "secret2.txt", root_ / "link.txt");
  // Links to the packaged folder, the parent of Resources, so following it would reach secret.txt
  // and also lead back into Resources.
  fs::create_symlink(tmp_ / "packaged", root_ / "linkdir");
  fs::create_symlink(root_ / "a.txt", root_ / "alias.txt");

  // A path with ".." is refused even if it would end inside, as "Origin/../a" does, and so is an
  // absolute path to a file inside. Backslashes and embedded NULs are refused as well; the length
  // 3 keeps the NUL in the string. The last two look harmless as text and can be told apart only
  // by resolving the links.
  const std::string refused[] = {
      "../secret",
      "Origin/../../secret",
      "Origin/../a",
      "..",
      (tmp_ / "packaged" / "secret").string(),
      (root_ / "a").string(),
      "/a",
      "Origin\\config",
      std::string("a\0x", 3),
      "link",            // a link to a file outside
      "linkdir/secret",  // through a linked folder
  };
  for (const auto& path : refused) {
    EXPECT_EQ(Resources::loadText(path), nullptr) << path;
    EXPECT_FALSE(Resources::find(path)) << path;
  }
  // Loading everything walks the whole tree, so it meets both outside links and must not follow
  // them.
  for (TextAsset* t : Resources::loadAllText("")) EXPECT_EQ(t->bytes().find("outside"), std::string::npos) << t->name();
  EXPECT_TRUE(Resources::loadAllText("linkdir").empty());
  EXPECT_TRUE(Resources::loadAllText("..").empty());

  // A link that stays inside is fine and is the same asset as its target.
  TextAsset* alias = Resources::loadText("alias");
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias, Resources::loadText("a"));
}

TEST_F(ResourcesTest, CachedUntilUnloaded) {
  TextAsset* first = Resources::loadText("Origin/config");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Resources::loadText("Origin/config"), first);
  // Different spellings of one path lead to the same cached object.
  EXPECT_EQ(Resources::loadText("Origin//./config"), first);
  Ref<TextAsset> handle(first);

  // Changes the file behind the cached asset. The old text is still served, and the new one
  // appears only after the asset has been unloaded.
  write("Origin/config.txt", "changed");
  EXPECT_EQ(Resources::loadText("Origin/config")->text(), "config") << "served from the cache";

  EXPECT_TRUE(Resources::unloadAsset(first));
  EXPECT_FALSE(handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(Resources::unloadAsset(first)) << "already gone";

  TextAsset* again = Resources::loadText("Origin/config");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text(), "changed");
  Ref<TextAsset> againHandle(again);
  // Clearing the cache destroys its assets even while a Ref points to them; the handle does not
  // keep them alive, it only turns null.
  Resources::clearCache();
  EXPECT_FALSE(againHandle);

  // Lives on the stack and was never cached. unloadAsset must leave it alone, as destroying it
  // there would end its life twice.
  TextAsset notCached("x", "y");
  EXPECT_FALSE(Resources::unloadAsset(&notCached));
  EXPECT_FALSE(Resources::unloadAsset(nullptr));
}

TEST_F(ResourcesTest, UnloadUnusedKeepsReferencedAssets) {
  Ref<TextAsset> held(Resources::loadText("a"));
  Ref<TextAsset> dropped(Resources::loadText("b"));
  TextAsset* pinned = Resources::loadText("c");
  // The flag alone has to save "c": its Ref is reset below, and the raw pointer held by the test
  // does not count as a use.
  pinned->setHideFlags(engine::HideFlags::DontUnloadUnusedAsset);
  Ref<TextAsset> pinnedRef(pinned);
  Resources::loadText("d");
  dropped.reset();
  pinnedRef.reset();

  // "a" stays because of its Ref and "c" because of its flag. "b" lost its Ref, and "d" never had
  // one.
  EXPECT_EQ(Resources::unloadUnused(), 2u);  // "b" and "d"
  EXPECT_TRUE(held);
  EXPECT_EQ(Resources::loadText("a"), held.get());
  EXPECT_EQ(Resources::loadText("c"), pinned);
}

TEST_F(ResourcesTest, TextAndBytes) {
  TextAsset* bom = Resources::loadText("bom");
  ASSERT_NE(bom, nullptr);
  // text() leaves out the byte order mark, while bytes() returns the file exactly as stored.
  // Without a mark, as in "leaf" below, both are the same.
  EXPECT_EQ(bom->text(), "with bom");
  EXPECT_EQ(bom->bytes(), "\xEF\xBB\xBFwith bom");
  TextAsset* leaf = Resources::loadText("Origin/Deep/leaf");
  EXPECT_EQ(leaf->bytes().size(), 3u);
  EXPECT_EQ(leaf->text(), leaf->bytes());
  EXPECT_TRUE(leaf->type().isA(TextAsset::staticType()));
  // Lookup by name has to give the very same type object, not an equal one, hence the comparison
  // of addresses.
  EXPECT_EQ(engine::findType("TextAsset"), &TextAsset::staticType());
}

TEST_F(ResourcesTest, LoadAllUnderAFolder) {
  std::vector<TextAsset*> all = Resources::loadAllText("Origin");
  std::vector<std::string> names;
  for (TextAsset* t : all) names.push_back(t->name());
  // The order follows the relative paths with capitals first, so "Deep/leaf" and "Deep/other" come
  // before "config". config.txt.meta is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"leaf", "other", "config"}));
  EXPECT_EQ(all[2], Resources::loadText("Origin/config")) << "the same cached objects";

  EXPECT_EQ(Resources::loadAllText("Origin/Deep").size(), 2u);
  ASSERT_EQ(Resources::loadAllText("Origin/config").size(), 1u) << "a file path gives that file";
  EXPECT_TRUE(Resources::loadAllText("folderonly").empty());
  EXPECT_TRUE(Resources::loadAllText("nothing").empty());
  // SetUp writes 16 files under root_, two of them .meta, which leaves 14. Files that share a
  // name, such as the three called "a", each count here, though loadText("a") picks just one.
  EXPECT_EQ(Resources::loadAllText("").size(), 16u - 2u) << "every file but the .meta ones";
}

TEST_F(ResourcesTest, FollowsThePackagedFolder) {
  // Puts "a" into the cache first, so the null after the switch shows that assets of the old
  // folder are no longer served.
  ASSERT_NE(Resources::loadText("a"), nullptr);
  engine::AppConfig config;
  // This folder is never created; a missing Resources folder gives null and an empty list.
  config.packagedPath = (tmp_ / "elsewhere").string();
  App::configure(config);
  EXPECT_EQ(Resources::folder(), tmp_ / "elsewhere" / "Resources");
  EXPECT_EQ(Resources::loadText("a"), nullptr);
  EXPECT_TRUE(Resources::loadAllText("").empty());
}

TEST_F(ResourcesTest, BuiltInResourcesStandInForMissingFiles) {
  Resources::addBuiltin("Builtin/Window.prefab", R"({"name": "Window"})");
  Resources::addBuiltin("Builtin/Table.txt", "built in");
  // Shares its path with a packaged file, to show further down which of the two is preferred.
  Resources::addBuiltin("Origin/config.txt", "built-in config");
  // Found without regard to case, as any type the extension allows.
  auto* window = Resources::load<engine::TemplateAsset>("builtin/window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->root().value("name", ""), "Window");
  // Asking without a type gives the object already loaded as a template.
  EXPECT_EQ(Resources::load("Builtin/Window"), window);
  EXPECT_EQ(Resources::load<TextAsset>("Builtin/Window")->text(), R"({"name": "Window"})");
  TextAsset* table = Resources::loadText("BUILTIN/table");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(), "built in");
  EXPECT_EQ(Resources::loadText("Builtin/Table"), table);
  EXPECT_TRUE(Resources::exists("Builtin/Table"));
  EXPECT_TRUE(Resources::hasBuiltin("builtin/table"));
  // A text is no template, and the extension is not part of the path.
  EXPECT_EQ(Resources::load<engine::TemplateAsset>("Builtin/Table"), nullptr);
  EXPECT_EQ(Resources::loadText("Builtin/Table.txt"), nullptr);
  EXPECT_FALSE(Resources::exists("Builtin/Missing"));
  // A packaged file wins over the built-in copy.
  EXPECT_EQ(Resources::loadText("Origin/config")->text(), "config");
  // Unloading drops the asset; the next load makes it again.
  Ref<TextAsset> held(table);
  // Unloading destroys the asset object but keeps the registration, so the load below can build it
  // again from the registered text.
  EXPECT_TRUE(Resources::unloadAsset(table));
  EXPECT_FALSE(held);
  EXPECT_EQ(Resources::loadText("Builtin/Table")->text(), "built in");
}

}  // namespace
