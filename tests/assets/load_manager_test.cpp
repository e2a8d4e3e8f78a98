// The loading facade over an installed bundle folder whose path holds a space and a '#', read
// through file URLs; the built-in resources with and without the cipher.
#include "assets/AssetsBindings.h"
#include "assets/InstalledBundles.h"
#include "assets/LoadManager.h"
#include "assets_test_support.h"
#include "base/EngineGlobal.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "util/DcmDLL.h"

namespace {
using namespace assetstest;
using engine::Object;

// Builds three bundles into an installed folder and puts a LoadManager over them. SetUp stops
// short of Initialise(), so each test can first remove a file or the loader and see how the
// manager copes.
class LoadManagerTest : public AssetsFixture {
 protected:
  void SetUp() override {
    AssetsFixture::SetUp();
    // In a URL a raw '#' starts the fragment and a space is not allowed, so this folder is
    // reachable only if its path is percent-encoded.
    installed_ = tmp_ / "data" / "inst all#1" / "D" / "Bundle";
    writeInputs({{"Assets/Resources/Origin/DownLoad.txt", "download window"},
                 {"Assets/Resources/Origin/Common.txt", "common"},
                 {"Assets/RawResources/Icons/Coin.txt", "coin"}});
    // Passing true here gives the built bundles a suffix after their names, as in
    // "ui/download_...", so tests look the real name up or compare only its start.
    build({{"ui/common", {"Assets/Resources/Origin/Common.txt"}, {}},
           {"ui/download", {"Assets/Resources/Origin/DownLoad.txt"}, {"ui/common"}},
           {"icons", {"Assets/RawResources/Icons"}, {}}},
          true, installed_);
    // The folder is a global that outlives the fixture, so TearDown puts the old value back for
    // later tests.
    savedBundlePath_ = InstalledBundleFolder;
    InstalledBundleFolder = installed_.string() + "/";
    EngineGlobal::platform = engine::RuntimePlatform::Android;
    makeLoader();
    manager_ = engine::GameObject::create("LoadManager")->addComponent<LoadManager>();
  }
  void TearDown() override {
    InstalledBundleFolder = savedBundlePath_;
    AssetsFixture::TearDown();
  }
  bool logged(engine::LogType type, const std::string& part) const { return log_.contains(type, part); }
  // Gives "<null>" for a failed load, so the comparison fails with a readable value and the null
  // is never dereferenced. The cast is unchecked: pass only text assets.
  static std::string text(Object* o) { return o ? static_cast<engine::TextAsset*>(o)->text() : "<null>"; }

  fs::path installed_;
  std::string savedBundlePath_;
  LoadManager* manager_ = nullptr;
  testsupport::LogCapture log_;
};

TEST_F(LoadManagerTest, PathsMapToBundlesThroughTheAssetList) {
  // Reads the asset list and presets the manifest URL, but doesn't load the manifest. That takes
  // the separate LoadManifest() call further down, which has to finish before anything is loaded
  // from a bundle.
  ASSERT_TRUE(manager_->Initialise());
  std::string url = AssetLoader::PresetManifestUrl();
  EXPECT_EQ(url, engine::fileUrlFromPath(installed_ / "Android"));
  EXPECT_NE(url.find("inst%20all%231"), std::string::npos);
  EXPECT_TRUE(logged(engine::LogType::Log, "AssetLoader.PresetManifestUrl " + url));
  // One entry for each asset file, keyed by its lower-cased path. Three files in three bundles
  // make 3.
  EXPECT_EQ(manager_->assetBundleMap.size(), 3u);

  bool ready = false;
  manager_->LoadManifest([&] { ready = true; });
  runUntil([&] { return ready; });
  ASSERT_TRUE(ready);
  // Takes off the 7 characters of "Android" and keeps the slash before it.
  EXPECT_EQ(AssetLoader::RootUrl(), url.substr(0, url.size() - 7));

  // Resolution: the prefix, the lower-cased key, the bundle from the list.
  std::string bundle = "Origin/DownLoad.txt", asset;
  // The first argument goes in as the script's path and comes back as the bundle name; the second
  // receives the asset key. Paths under Origin/ get the Resources prefix, other paths the
  // RawResources one.
  manager_->fixBundleAndAsset(bundle, asset);
  EXPECT_EQ(asset, "assets/resources/origin/download.txt");
  // A result of 0 means the name starts with this text. What follows the underscore is not fixed
  // here.
  EXPECT_EQ(bundle.rfind("ui/download_", 0), 0u);
  bundle = "Icons/Coin.txt";
  asset.clear();
  manager_->fixBundleAndAsset(bundle, asset);
  EXPECT_EQ(asset, "assets/rawresources/icons/coin.txt");
  bundle = "Icons/None.txt";
  asset.clear();
  manager_->fixBundleAndAsset(bundle, asset);
  // A path missing from the list comes back with its prefix added and its case kept, and the empty
  // asset marks it as unresolved.
  EXPECT_EQ(bundle, "assets/RawResources/Icons/None.txt");
  EXPECT_EQ(asset, "");

  std::vector<Object*> got;
  manager_->LoadAsync("Origin/DownLoad.txt", [&](Object* o) { got.push_back(o); });
  runUntil([&] { return !got.empty(); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(text(got[0]), "download window");
  EXPECT_EQ(text(manager_->LoadSync("Icons/Coin.txt")), "coin");
  EXPECT_EQ(text(manager_->LoadSync<engine::TextAsset>("Origin/Common.txt")), "common");
  EXPECT_EQ(manager_->LoadSpriteSync("Icons/Coin.txt"), nullptr);  // not a sprite
  std::vector<engine::TextAsset*> multi;
  manager_->LoadMultiAsync<engine::TextAsset>("Icons/Coin.txt", [&](engine::TextAsset* t) { multi.push_back(t); });
  runUntil([&] { return !multi.empty(); });
  ASSERT_EQ(multi.size(), 1u);

  // Unknown paths: the asynchronous form logs the failure and never calls back; the blocking one
  // returns null.
  bool called = false;
  manager_->LoadAsync("Nothing.txt", [&](Object*) { called = true; });
  // Waits for the log entry, since the callback is expected never to come. The wait may also end
  // at its limit, so the entry is checked again below.
  runUntil([&] { return logged(engine::LogType::Exception, "AssetBundle not found. assets/rawresources/nothing.txt"); },
           50);
  EXPECT_FALSE(called);
  EXPECT_TRUE(logged(engine::LogType::Exception, "AssetBundle not found. assets/rawresources/nothing.txt"));
  EXPECT_EQ(manager_->LoadSync("Nothing.txt"), nullptr);

  // Unloading by path unloads the bundle that holds it.
  auto* loader = AssetLoader::Instance();
  // The list gives the bundle's real name with its suffix, which is the key LoadedBundles() uses.
  std::string actual = manager_->assetBundleMap.at("assets/rawresources/icons/coin.txt");
  ASSERT_TRUE(loader->LoadedBundles().count(actual));
  // Taken before the unload so that the bundle can still be asked for its state afterwards.
  auto coinBundle = loader->LoadedBundles().at(actual);
  manager_->UnloadBundle("Icons/Coin.txt");
  EXPECT_TRUE(coinBundle->isUnloaded());
  manager_->UnloadUnusedBundles();
  EXPECT_TRUE(loader->BundleCaches().empty());
}

TEST_F(LoadManagerTest, AMissingAssetListFailsInitialise) {
  fs::remove(installed_ / "assetlist");
  // Without the list no path can be resolved, so Initialise() reports failure and leaves the map
  // empty.
  EXPECT_FALSE(manager_->Initialise());
  EXPECT_TRUE(logged(engine::LogType::Error, "cannot read the asset list"));
  EXPECT_TRUE(manager_->assetBundleMap.empty());
  // The preset is set all the same, so the manifest can still be loaded.
  EXPECT_EQ(AssetLoader::PresetManifestUrl(), engine::fileUrlFromPath(installed_ / "Android"));
}

TEST_F(LoadManagerTest, InitialiseWithoutALoaderFails) {
  engine::destroyImmediate(AssetLoader::Instance()->gameObject());
  ASSERT_EQ(AssetLoader::Instance(), nullptr);
  // Kept for comparison: without a loader the preset must stay as it was, unlike the missing list
  // above, where it is still set.
  std::string preset = AssetLoader::PresetManifestUrl();
  EXPECT_FALSE(manager_->Initialise());
  EXPECT_TRUE(logged(engine::LogType::Error, "no AssetLoaderInstance"));
  EXPECT_TRUE(manager_->assetBundleMap.empty());
  EXPECT_EQ(AssetLoader::PresetManifestUrl(), preset);
}

TEST_F(LoadManagerTest, BuiltInTextsAndBytesWithAndWithoutTheCipher) {
  const std::string bom = "\xEF\xBB\xBF";
  // The three mark bytes show which route a text took: deciphered bytes come back exactly as they
  // were encrypted, while the engine's text decoding removes the mark.
  std::string plain = bom + "{\"a\":1}";
  auto enc =
      DcmDLL::encryptFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
  ASSERT_TRUE(enc);
  fs::path res = tmp_ / "packaged" / "Resources" / "Origin";
  writeFile(res / "config.bytes", std::string(enc->begin(), enc->end()));
  writeFile(res / "plain.txt", plain);
  std::string damaged(enc->begin(), enc->end());
  // XOR with a non-zero value is sure to change the byte while the length stays the same, so the
  // load has to fail on the content alone.
  damaged[damaged.size() / 2] ^= 0x5A;
  writeFile(res / "damaged.bytes", damaged);

  struct Case {
    const char* path;
    bool encrypted;
    // nullopt means that no text could be loaded, which is kept apart from a text that is empty.
    std::optional<std::string> text;
  } cases[] = {
      {"Origin/config", true, plain},                     // deciphered text keeps its byte-order mark
      {"Origin/plain", false, std::string("{\"a\":1}")},  // the engine's decoding drops it
      {"Origin/none", false, std::nullopt},
      {"Origin/damaged", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manager_->ResourceLoadText(c.path, c.encrypted), c.text) << c.path;
  }
  auto bytes = manager_->ResourceLoadBytes("Origin/config", true);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), plain);
  // Read without the cipher, the same file gives its stored bytes untouched, still encrypted.
  auto raw = manager_->ResourceLoadBytes("Origin/config", false);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, *enc);
}

TEST_F(LoadManagerTest, ResourcesModeAndPackagedCopies) {
  writeFile(tmp_ / "packaged" / "Resources" / "Origin" / "ErrorMsgBox.txt", "box");
  // From here paths go to the built-in resources. A ".prefab" path finds the .txt file because the
  // extension plays no part in the lookup.
  LoadManager::SetUseResourceOnly(true);
  EXPECT_EQ(text(manager_->LoadSync("Origin/ErrorMsgBox.prefab")), "box");
  std::string bundle = "Origin/ErrorMsgBox.prefab", asset;
  manager_->fixBundleAndAsset(bundle, asset);
  EXPECT_EQ(bundle, "Origin/ErrorMsgBox.prefab");  // resources mode leaves paths alone
  std::vector<Object*> got;
  manager_->LoadAsync("Origin/ErrorMsgBox.prefab", [&](Object* o) { got.push_back(o); });
  runUntil([&] { return !got.empty(); });
  EXPECT_EQ(text(got.at(0)), "box");
  // The switch is static and would carry over into whatever runs next, so it is turned off as soon
  // as this part is done.
  LoadManager::SetUseResourceOnly(false);

  writeFile(tmp_ / "packaged" / "sub" / "dir" / "a.txt", "packaged a");
  // With one argument the file keeps its relative path under the data folder; a second argument
  // names another target there.
  EXPECT_TRUE(manager_->CopyFileFromSteamingAssetToPersistentPath("sub/dir/a.txt"));
  std::ifstream in(tmp_ / "data" / "sub" / "dir" / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "packaged a");
  EXPECT_TRUE(manager_->CopyFileFromSteamingAssetToPersistentPath("sub/dir/a.txt", "other/b.txt"));
  EXPECT_TRUE(fs::exists(tmp_ / "data" / "other" / "b.txt"));
  EXPECT_FALSE(manager_->CopyFileFromSteamingAssetToPersistentPath("sub/missing.txt"));
  EXPECT_TRUE(logged(engine::LogType::Error, "CopyFileFromSteamingAssetToPersistentPath error:"));
  // A failed copy must not leave an empty target that could later pass for a real file.
  EXPECT_FALSE(fs::exists(tmp_ / "data" / "sub" / "missing.txt"));
  // Both paths have to stay inside their folders: climbing out with ".." and naming an absolute
  // target each give false.
  EXPECT_FALSE(manager_->CopyFileFromSteamingAssetToPersistentPath("../outside.txt"));
  EXPECT_FALSE(manager_->CopyFileFromSteamingAssetToPersistentPath("sub/dir/a.txt", "/tmp/x"));
  EXPECT_EQ(LoadManager::GetStreamingAssetsPath(), engine::App::streamingAssetsPath());
}

}  // namespace

namespace {

// What the scripts reach of the facade.
TEST_F(LoadManagerTest, ScriptsLoadThroughTheFacade) {
  ASSERT_TRUE(manager_->Initialise());
  bool ready = false;
  manager_->LoadManifest([&] { ready = true; });
  runUntil([&] { return ready; });
  ASSERT_TRUE(ready);

  engine::lua::LuaState lua;
  // It brings the engine and base bindings it builds on, and a second call changes nothing.
  RegisterAssetsBindings(lua);
  RegisterAssetsBindings(lua);
  // The names are set as Lua globals on purpose, so that the later chunks and the polling below
  // can read them.
  lua.doString(R"lua(
    lm = SingletonComponent_LoadManager.Instance
    assert(lm ~= nil, "the facade is reachable through its singleton base")
    assert(type(LoadManager.GetStreamingAssetsPath()) == "string")
    LoadManager.UseResourceOnly = false
    got = nil
    lm:LoadAsync("Origin/DownLoad.txt", function(obj) got = obj end)
    sync = lm:LoadSync("Icons/Coin.txt")
    missing = lm:LoadSync("Nothing.txt")
  )lua",
               "facade");
  lua.doString("LoadManager.UseResourceOnly = true");
  EXPECT_TRUE(AssetLoader::UseResourceOnly);
  // Turned off again before any frame runs, so the load still waiting and those that follow work
  // in bundle mode.
  lua.doString("LoadManager.UseResourceOnly = false");
  runUntil([&] { return lua.doString("return got ~= nil")[0].toBoolean(); });
  auto names = lua.doString("return got.name, sync.name, missing == nil");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].toString(), "download");
  EXPECT_EQ(names[1].toString(), "coin");  // the bundle stores asset names lower-cased
  EXPECT_TRUE(names[2].toBoolean());

  // The scripts' asset type reaches the loader: the text asset is no game object, and a nil type
  // stands for any type.
  lua.doString(R"lua(
    typed = lm:LoadSync("Icons/Coin.txt", typeof(Engine.GameObject))
    untyped = lm:LoadSync("Icons/Coin.txt", nil)
    asyncCalls, asyncGot = 0, nil
    lm:LoadAsync("Origin/DownLoad.txt", function(obj) asyncCalls = asyncCalls + 1; asyncGot = obj end,
                 typeof(Engine.GameObject))
    multiTyped, multiAny = 0, 0
    lm:LoadMultiAsync("Icons/Coin.txt", function() multiTyped = multiTyped + 1 end, typeof(Engine.GameObject))
    lm:LoadMultiAsync("Icons/Coin.txt", function() multiAny = multiAny + 1 end)
  )lua",
               "typed");
  // Waits only for the two callbacks that must come; waiting for multiTyped would never succeed.
  runUntil([&] { return lua.doString("return asyncCalls > 0 and multiAny > 0")[0].toBoolean(); });
  // The extra frames give a wrong late callback the time to show up in the counters before they
  // are read.
  for (int i = 0; i < 5; ++i) frame();
  auto typed =
      lua.doString("return typed == nil, untyped and untyped.name, asyncCalls, asyncGot == nil, multiTyped, multiAny");
  ASSERT_EQ(typed.size(), 6u);
  EXPECT_TRUE(typed[0].toBoolean());
  EXPECT_EQ(typed[1].toString(), "coin");
  EXPECT_EQ(typed[2].toNumber(), 1);
  EXPECT_TRUE(typed[3].toBoolean());
  EXPECT_EQ(typed[4].toNumber(), 0);  // no object of that type: never called
  EXPECT_EQ(typed[5].toNumber(), 1);
}

}  // namespace
