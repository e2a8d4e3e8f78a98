/*
 * Builds asset bundles from a small source tree, opens them again and checks what comes out. The
 * fixture writes the tree with its bundles.json; build() plans and builds from it, and open() then
 * reads a result from the output folder by bundle name, so build() has to come first. Other tests
 * hand the reader altered bytes, the builder bad plans or the manifest parser bad JSON, and mostly
 * compare the exact error text. Asynchronous results need a Runtime whose loop is stepped.
 * Checksums and hashes are tested without the fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/core/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

std::string png(uint32_t w, uint32_t h) { return testsupport::pngHeader(w, h); }
// The sample rate is 8000, so the fixture's 4000 frames last the 0.5 seconds the clip test
// expects.
std::string wav(uint32_t frames) { return testsupport::wavFile(1, 8000, 16, frames, false, '\x01'); }

// Binary mode matters, as hashes and checksums are taken over these bytes. A file that cannot be
// opened reads as empty.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Five bundles with a small dependency graph: ui/login needs ui/common, which needs base; ui/shop
// needs ui/common and audio. Many expected lists and counts below follow from this tree, so a file
// added here changes them.
class BundlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = tmp_ / "in";
    out_ = tmp_ / "out";
    write("Assets/UI/Login/Login.prefab", R"({"name":"Login","children":[{"name":"Button"}]})");
    write("Assets/UI/Login/icon.png", png(32, 16));
    // Shares its short name with icon.png on purpose, so that a load by "icon" has to choose by
    // type or by order.
    write("Assets/UI/Login/icon.txt", "icon notes");
    // A .meta file is not packed: ui/login ends up with three assets, not four.
    write("Assets/UI/Login/Login.prefab.meta", "ignored");
    write("Assets/UI/Common/Common.prefab", R"({"name":"Common"})");
    write("Assets/UI/Common/sheet.png", png(64, 32));
    // Describes the sprites cut from the sheet.png beside it. It is not listed as an asset itself;
    // its two entries become sub-assets of the image.
    write("Assets/UI/Common/sheet.sheet", R"({"sprites":[{"name":"close","x":0,"y":0,"width":16,"height":16},)"
                                          R"({"name":"open","x":16,"y":8,"width":32,"height":24}]})");
    write("Assets/Base/base.txt", "base text");
    write("Assets/Audio/click.wav", wav(4000));
    write("Assets/Shop/shop.json", R"({"items":[1,2]})");
    // "UI/Login" is in mixed case on purpose: the build lower-cases names, and the tests open
    // "ui/login".
    write("bundles.json", R"({"bundles":[
      {"name":"UI/Login","assets":["Assets/UI/Login"],"dependencies":["ui/common"]},
      {"name":"ui/common","assets":["Assets/UI/Common"],"dependencies":["base"]},
      {"name":"base","assets":["Assets/Base/base.txt"]},
      {"name":"audio","assets":["Assets/Audio"]},
      {"name":"ui/shop","assets":["Assets/Shop"],"dependencies":["ui/common","audio"]}]})");
  }
  // Assets that outlive their bundle after unload(false) would otherwise carry over into the next
  // test, and destroyDetachedAssets() there would count them.
  void TearDown() override { AssetBundle::destroyDetachedAssets(true); }
  // Makes the parent folders and replaces a file that exists already, which is how some tests swap
  // bundles.json after SetUp.
  void write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((in_ / rel).parent_path());
    std::ofstream(in_ / rel, std::ios::binary) << bytes;
  }
  // Plans from the input folder and builds into out_. With hashNames each file name ends in "_"
  // and the bundle's hash. A failed build is recorded as a test failure and gives an empty result.
  BundleBuildOutput build(bool hashNames = false) {
    auto plan = planBundles(in_);
    EXPECT_TRUE(plan) << plan.message();
    BundleBuildOptions o;
    o.input = in_;
    o.output = out_;
    o.hashSuffix = hashNames;
    auto r = buildBundles(*plan, o);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.valueOr({});
  }
  // The name is the path under out_, slashes included, with the hash suffix if the build added
  // one. Null when the bundle does not open.
  std::shared_ptr<AssetBundle> open(const std::string& name) {
    auto r = AssetBundle::openFile(out_ / name);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.valueOr(nullptr);
  }

  // Declared before tmp_, which takes its path. out_ is only a path until a build creates the
  // folder, and one test relies on its absence.
  testsupport::TempDir dir_{"halvorn-bundles"};
  fs::path tmp_ = dir_.path, in_, out_;
  // Collects the log, since a failed synchronous load returns only null and leaves its reason
  // there.
  testsupport::LogCapture log_;
};

TEST_F(BundlesTest, BuildWritesBundlesManifestAndAssetList) {
  auto r = build();
  // The manifest's own bundle is not counted among the five.
  ASSERT_EQ(r.bundles.size(), 5u);
  EXPECT_EQ(r.manifestPath, out_ / "Android");
  for (const auto& b : r.bundles) {
    EXPECT_TRUE(fs::is_regular_file(out_ / b.name)) << b.name;
    // The hash covers the whole file as written, so it can be checked from the disk alone.
    EXPECT_EQ(b.hash, Hash128::ofBytes(readAll(out_ / b.name))) << b.name;
  }
  auto m = open("Android");
  // The manifest is an ordinary asset in a bundle of its own, here under the default name
  // "Android".
  auto* manifest = m->loadAsset<AssetBundleManifest>(kManifestAssetName);
  ASSERT_NE(manifest, nullptr);
  using V = std::vector<std::string>;
  EXPECT_EQ(manifest->getAllAssetBundles(), (V{"ui/login", "ui/common", "base", "audio", "ui/shop"}));
  EXPECT_EQ(manifest->getAssetBundleHash("base"), r.bundles[2].hash);
  // An unknown bundle gives an invalid hash, not an error.
  EXPECT_FALSE(manifest->getAssetBundleHash("nothing").isValid());
  // Dependencies: direct as listed; all of them transitively, in the manifest's order.
  EXPECT_EQ(manifest->getDirectDependencies("ui/shop"), (V{"ui/common", "audio"}));
  // The ui/shop row shows the order: it lists ui/common and audio, and ui/common brings in base.
  // base stands before audio in the manifest, so it comes before audio here. An unknown name gives
  // an empty list.
  const std::pair<const char*, V> all[] = {
      {"ui/login", {"ui/common", "base"}},         {"ui/common", {"base"}}, {"base", {}},
      {"ui/shop", {"ui/common", "base", "audio"}}, {"unknown", {}},
  };
  for (const auto& [name, deps] : all) EXPECT_EQ(manifest->getAllDependencies(name), deps) << name;

  // The asset list: every bundle in the manifest's order with its asset names.
  EXPECT_EQ(
      readAll(r.assetListPath),
      R"({"list":[{"bundleName":"ui/login","assetsPath":["assets/ui/login/icon.png","assets/ui/login/icon.txt",)"
      R"("assets/ui/login/login.prefab"]},{"bundleName":"ui/common","assetsPath":["assets/ui/common/common.prefab",)"
      R"("assets/ui/common/sheet.png"]},{"bundleName":"base","assetsPath":["assets/base/base.txt"]},)"
      R"({"bundleName":"audio","assetsPath":["assets/audio/click.wav"]},)"
      R"({"bundleName":"ui/shop","assetsPath":["assets/shop/shop.json"]}]})");
  auto list = readAssetList(r.assetListPath);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->list[1].bundleName, "ui/common");
}

TEST_F(BundlesTest, HashSuffixedNames) {
  auto r = build(true);
  auto m = open("Android");
  auto* manifest = m->loadAsset<AssetBundleManifest>(kManifestAssetName);
  ASSERT_NE(manifest, nullptr);
  const auto names = manifest->getAllAssetBundles();
  ASSERT_EQ(names.size(), 5u);
  for (size_t i = 0; i < names.size(); ++i) {
    // The manifest lists the names as they are on disk, suffix included, in the order of the
    // build's result.
    EXPECT_EQ(names[i], r.bundles[i].name + "_" + r.bundles[i].hash.toString());
    EXPECT_TRUE(fs::is_regular_file(out_ / names[i]));
  }
  // Dependencies carry the suffix too, so each one can be opened directly as a file name.
  EXPECT_EQ(manifest->getAllDependencies(names[0]), (std::vector<std::string>{names[1], names[2]}));
  auto list = readAssetList(r.assetListPath);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->list[0].bundleName, names[0]);
}

TEST_F(BundlesTest, LoadAssetsByNameAndType) {
  build();
  auto login = open("ui/login");
  EXPECT_EQ(login->getAllAssetNames(), (std::vector<std::string>{"assets/ui/login/icon.png", "assets/ui/login/icon.txt",
                                                                 "assets/ui/login/login.prefab"}));
  struct Case {
    const char* name;
    const TypeInfo* type;
    const char* expected;
  };
  // A null type accepts an asset of any type; a null expected name means nothing may load.
  const Case cases[] = {
      {"assets/ui/login/login.prefab", nullptr, "TemplateAsset"},
      {"Assets/UI/Login/Login.prefab", nullptr, "TemplateAsset"},  // case does not matter
      {"login", nullptr, "TemplateAsset"},                         // the file name alone
      {"icon", &Sprite::staticType(), "Sprite"},                   // two assets called icon
      {"icon", &TextAsset::staticType(), "TextAsset"},
      {"icon", nullptr, "Sprite"},  // the first in table order
      {"assets/ui/login/icon.txt", nullptr, "TextAsset"},
      {"icon", &AudioClip::staticType(), nullptr},
      {"missing", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Object* o = login->loadAsset(c.name, c.type);
    if (!c.expected) {
      EXPECT_EQ(o, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_STREQ(o->type().name, c.expected) << c.name;
  }
  auto* t = login->loadAsset<TemplateAsset>("login");
  EXPECT_EQ(t->name(), "login");  // names are lower-cased by the build
  EXPECT_EQ(t->root()["children"][0]["name"], "Button");
  // A second load, by another form of the name, returns the same pointer: a loaded asset is kept,
  // not made again.
  EXPECT_EQ(login->loadAsset<TemplateAsset>("assets/ui/login/login.prefab"), t);  // same object again
  EXPECT_EQ(login->loadAsset<Sprite>("icon")->width(), 32);
  EXPECT_EQ(login->loadAsset<TextAsset>("icon")->text(), "icon notes");

  auto audio = open("audio");
  auto* clip = audio->loadAsset<AudioClip>("click");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->samples(), 4000);
  // 4000 samples at 8000 per second.
  EXPECT_FLOAT_EQ(clip->length(), 0.5f);
  EXPECT_EQ(audio->loadAllAssets().size(), 1u);
}

TEST_F(BundlesTest, SubAssetsOfASpriteSheet) {
  build();
  auto common = open("ui/common");
  // The whole image comes first, then the sprites in the order of sheet.sheet: close, open. Asking
  // for Sprite alone is what allows the casts below.
  auto objects = common->loadAssetWithSubAssets("assets/ui/common/sheet.png", &Sprite::staticType());
  ASSERT_EQ(objects.size(), 3u);
  auto* whole = static_cast<Sprite*>(objects[0]);
  // From here on this variable hides the fixture's open(), so a bundle has to be opened above this
  // line.
  auto* open = static_cast<Sprite*>(objects[2]);
  EXPECT_EQ(whole->name(), "sheet");
  EXPECT_EQ(whole->width(), 64);
  EXPECT_EQ(objects[1]->name(), "close");
  EXPECT_EQ(open->name(), "open");
  EXPECT_EQ(open->width(), 32);
  EXPECT_EQ(open->height(), 24);
  EXPECT_EQ(open->rect().x, 16.f);
  // width() is the sprite's own 32, while textureWidth() is the 64 of the sheet it is cut from.
  EXPECT_EQ(open->textureWidth(), 64);
  // A sub-asset can also be loaded directly by its own name.
  EXPECT_EQ(common->loadAsset<Sprite>("close")->rect().width, 16.f);
  // Only of the type asked for; by the sheet's short name too.
  EXPECT_EQ(common->loadAssetWithSubAssets("sheet", &TextAsset::staticType()).size(), 0u);
  EXPECT_EQ(common->loadAssetWithSubAssets("sheet").size(), 3u);
  // An asset without sub-assets gives just itself.
  EXPECT_EQ(common->loadAssetWithSubAssets("common").size(), 1u);
}

TEST_F(BundlesTest, AsynchronousLoadsArriveAtTheNextUpdate) {
  build();
  Runtime rt;
  auto login = open("ui/login");
  std::vector<std::string> got;
  // Writes each arrival as "type:name", so that one list shows both what came and in which order.
  auto record = [&](Object* o) { got.push_back(o ? std::string(o->type().name) + ":" + o->name() : "null"); };
  login->loadAssetAsync("login").subscribe(record, {}, [&] { got.push_back("done"); });
  // A name that is not in the bundle arrives as a null object, not as an error.
  login->loadAssetAsync("nothing").subscribe(record);
  login->loadAssetAsync("icon").subscribe(record).dispose();  // cancelled: nothing arrives
  auto common = open("ui/common");
  common->loadAssetWithSubAssetsAsync("sheet", &Sprite::staticType()).subscribe(record, {}, [&] {
    got.push_back("done");
  });
  // Nothing is delivered inside the subscribe calls; one step of the loop then delivers it all.
  EXPECT_TRUE(got.empty());
  rt.loop().step(0.02);
  // Results come in the order of subscription. There is no "done" after "null" because that
  // subscriber passed no completion callback, and the disposed icon load leaves no trace.
  EXPECT_EQ(got, (std::vector<std::string>{"TemplateAsset:login", "done", "null", "Sprite:sheet", "Sprite:close",
                                           "Sprite:open", "done"}));

  // An unloaded bundle fails the operation.
  std::string error;
  // The operation is made before the unload but subscribed after it. The bundle's state counts
  // when the work starts, so this fails.
  auto op = login->loadAssetAsync("login");
  login->unload(true);
  op.subscribe({}, [&](const rx::Error& e) { error = e.describe(); });
  rt.loop().step(0.02);
  EXPECT_EQ(error, "InvalidOperation: AssetBundle login is unloaded.");
}

TEST_F(BundlesTest, UnloadWithOrWithoutLoadedAssets) {
  build();
  auto a = open("ui/login");
  Ref<Object> kept = a->loadAsset("login");
  a->unload(false);
  // The asset stays alive without its bundle, while the bundle itself refuses further loads.
  EXPECT_TRUE(kept);
  EXPECT_TRUE(a->isUnloaded());
  EXPECT_EQ(a->loadAsset("login"), nullptr);
  // destroyDetachedAssets() passes over an asset that a Ref still holds, so it destroys none here
  // and one after kept.reset().
  EXPECT_EQ(AssetBundle::destroyDetachedAssets(), 0u);  // still held
  auto b = open("ui/login");
  Ref<Object> gone = b->loadAsset("login");
  // The reopened bundle makes an object of its own and does not pick up the one left from the
  // first.
  EXPECT_NE(gone.get(), kept.get());
  b->unload(true);
  // The Ref turns false once its object is destroyed, so holding one does not keep an asset alive
  // through unload(true).
  EXPECT_FALSE(gone);
  kept.reset();
  EXPECT_EQ(AssetBundle::destroyDetachedAssets(), 1u);
}

TEST_F(BundlesTest, OpenFromDownloadedBytes) {
  build();
  // The bytes come without a file name, so the caller supplies the bundle's name.
  auto r = AssetBundle::openMemory(readAll(out_ / "base"), "base");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)->loadAsset<TextAsset>("base")->text(), "base text");
  EXPECT_EQ((*r)->name(), "base");
}

// A bundle behind a header of its own (as the download cache stores them), and the size a bundle's
// header announces.
TEST_F(BundlesTest, OpenABundleStoredBehindAHeader) {
  build();
  const std::string good = readAll(out_ / "base");
  // 23 bytes long as it says, so the bundle starts at offset 23 of the stored file.
  const std::string prefix = "a header of 23 bytes...";
  std::ofstream(tmp_ / "stored", std::ios::binary) << prefix << good;
  auto r = AssetBundle::openFileAt(tmp_ / "stored", prefix.size(), "base");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)->name(), "base");
  EXPECT_EQ((*r)->loadAsset<TextAsset>("base")->text(), "base text");
  (*r)->unload(true);

  // One byte too early, at offset 22, the magic would have to start with the prefix's last dot.
  auto off = AssetBundle::openFileAt(tmp_ / "stored", prefix.size() - 1, "base");
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.message(), "Invalid AssetBundle base: not a bundle file (bad magic)");
  // One past the end of the file: this must come back as an error and not read outside the data.
  auto past = AssetBundle::openFileAt(tmp_ / "stored", prefix.size() + good.size() + 1, "base");
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().kind, rx::ErrorKind::InvalidData);

  EXPECT_EQ(bundle_format::announcedSize(good), good.size());
  // The first 40 bytes are enough to learn the full size, so a download can be judged before it is
  // complete. One byte fewer gives no answer.
  EXPECT_EQ(bundle_format::announcedSize(good.substr(0, bundle_format::kHeaderSize)), good.size());
  EXPECT_EQ(bundle_format::announcedSize(good.substr(0, bundle_format::kHeaderSize - 1)), std::nullopt);
  std::string damaged = good;
  damaged[20] ^= 0x01;  // the table size: the header checksum no longer matches
  EXPECT_EQ(bundle_format::announcedSize(damaged), std::nullopt);
  EXPECT_EQ(bundle_format::announcedSize(std::string(64, 'x')), std::nullopt);
}

TEST_F(BundlesTest, CorruptOrTruncatedBundlesAreRefused) {
  build();
  const std::string good = readAll(out_ / "ui/login");
  // Opens the bytes under the name "b", requires an InvalidData refusal and returns its text for
  // comparison.
  auto refused = [](std::string bytes) {
    auto r = AssetBundle::openMemory(std::move(bytes), "b");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, rx::ErrorKind::InvalidData);
    return r.message();
  };
  // Copies the good bundle and changes a single bit of one byte. The exclusive or guarantees that
  // the byte differs, whatever it held.
  auto flip = [&](size_t at) {
    std::string b = good;
    b[at] = char(b[at] ^ 0x40);
    return b;
  };
  // Each row must fail at its own check. Byte 0 lies in the magic and 13 in the rest of the
  // 40-byte header, while 45 lies past the header, in the table. A cut header is reported before
  // the magic is looked at, and 64 letters are long enough to get as far as the magic.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid AssetBundle b: truncated: 0 bytes, the header alone needs 40"},
      {good.substr(0, 39), "Invalid AssetBundle b: truncated: 39 bytes, the header alone needs 40"},
      {good.substr(0, 100),
       "Invalid AssetBundle b: truncated: 100 bytes, the header announces " + std::to_string(good.size())},
      {good.substr(0, good.size() - 1), "Invalid AssetBundle b: truncated: " + std::to_string(good.size() - 1) +
                                            " bytes, the header announces " + std::to_string(good.size())},
      {good + "xyz", "Invalid AssetBundle b: 3 bytes after the data section"},
      {flip(0), "Invalid AssetBundle b: not a bundle file (bad magic)"},
      {flip(13), "Invalid AssetBundle b: header checksum mismatch"},
      {flip(45), "Invalid AssetBundle b: table checksum mismatch"},
      {std::string(64, 'x'), "Invalid AssetBundle b: not a bundle file (bad magic)"},
  };
  for (const auto& [bytes, message] : cases) EXPECT_EQ(refused(bytes), message);

  // A file on disk that is cut short is refused the same way.
  std::ofstream(tmp_ / "cut", std::ios::binary) << good.substr(0, good.size() / 2);
  auto cut = AssetBundle::openFile(tmp_ / "cut");
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.message().find("truncated"), std::string::npos);
  auto missing = AssetBundle::openFile(tmp_ / "missing");
  // A file that is not there is an InvalidOperation, which sets it apart from one that is there
  // but holds bad data.
  EXPECT_EQ(missing.error().kind, rx::ErrorKind::InvalidOperation);

  // A damaged asset inside a sound table: the bundle opens, that asset's load fails.
  std::string damaged = good;
  // Each asset has a checksum of its own, checked when that asset is loaded. So the bundle still
  // opens and icon still loads.
  damaged[damaged.size() - 3] ^= 0x01;  // inside the last blob (login.prefab)
  auto d = AssetBundle::openMemory(damaged, "d");
  ASSERT_TRUE(d.ok());
  EXPECT_NE((*d)->loadAsset("icon", &Sprite::staticType()), nullptr);
  EXPECT_EQ((*d)->loadAsset("login"), nullptr);
  ASSERT_FALSE(log_.messages.empty());
  EXPECT_EQ(log_.messages.back().message,
            "AssetBundle d: asset assets/ui/login/login.prefab is damaged (checksum mismatch)");
  // The synchronous load above gave null and a log line; the asynchronous one delivers the same
  // text as an error, which needs a running loop.
  Runtime rt;
  std::string error;
  (*d)->loadAssetAsync("login").subscribe({}, [&](const rx::Error& e) { error = e.describe(); });
  rt.loop().step(0.02);
  EXPECT_EQ(error, "InvalidData: AssetBundle d: asset assets/ui/login/login.prefab is damaged (checksum mismatch)");
}

TEST_F(BundlesTest, TableEntriesAreChecked) {
  using bundle_format::Item;
  // An item is its name, its type, the index of its main asset or -1 for none, and its bytes.
  struct Case {
    std::vector<Item> items;
    std::string message;
  };
  // In the third row index 5 does not exist. In the last, t names s as its main asset, but s is a
  // sub-asset of a already: sub-assets do not nest.
  const Case cases[] = {
      {{{"", "TextAsset", -1, "x"}}, "Invalid AssetBundle b: table entry 0 has an empty name or type"},
      {{{"a", "", -1, "x"}}, "Invalid AssetBundle b: table entry 0 has an empty name or type"},
      {{{"a", "TextAsset", -1, "x"}, {"s", "Sprite", 5, "x"}},
       "Invalid AssetBundle b: asset s names an invalid main asset"},
      {{{"a", "TextAsset", -1, "x"}, {"s", "Sprite", 0, "x"}, {"t", "Sprite", 1, "x"}},
       "Invalid AssetBundle b: asset t names an invalid main asset"},
  };
  for (const auto& c : cases) {
    // write() packs the items as given, so the bad entries reach the reader with correct
    // checksums.
    auto r = AssetBundle::openMemory(bundle_format::write(c.items), "b");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }
  // An asset of a type no file loads as fails its load, not the bundle.
  auto odd = AssetBundle::openMemory(bundle_format::write({{"a", "NoSuchType", -1, "x"}}), "odd");
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ((*odd)->loadAsset("a"), nullptr);
  EXPECT_EQ(log_.messages.back().message, "AssetBundle odd: asset a: unknown asset type NoSuchType");
}

TEST_F(BundlesTest, BuilderRefusesBadPlans) {
  struct Case {
    std::vector<BundleSpec> plan;
    std::string error;
  };
  // Each plan entry is a name, its asset paths and its dependencies. The cycle message starts and
  // ends with the same bundle. "A" repeats "a" and "android" meets the default manifest name
  // "Android" because names are compared without case. base.txt is claimed twice, once through its
  // folder and once directly.
  const Case cases[] = {
      {{{"a", {"Assets/Base"}, {"b"}}}, "bundle \"a\" depends on unknown bundle \"b\""},
      {{{"a", {"Assets/Base"}, {"b"}}, {"b", {"Assets/Shop"}, {"c"}}, {"c", {"Assets/Audio"}, {"a"}}},
       "dependency cycle: a -> b -> c -> a"},
      {{{"a", {"Assets/Base"}, {"a"}}}, "bundle \"a\" depends on itself"},
      {{{"a", {"Assets/Base"}, {}}, {"A", {"Assets/Shop"}, {}}}, "bundle \"a\" is planned twice"},
      {{{"a", {"Assets/Base"}, {}}, {"b", {"Assets/Base/base.txt"}, {}}},
       "asset assets/base/base.txt is in bundles a and b"},
      {{{"a", {"../secret"}, {}}}, "bundle a: asset path \"../secret\" leaves the input folder"},
      {{{"a", {"Assets/Nothing"}, {}}}, "bundle a: no file or folder \"Assets/Nothing\""},
      {{{"../up", {"Assets/Base"}, {}}}, "invalid bundle name \"../up\""},
      {{{"android", {"Assets/Base"}, {}}}, "bundle \"android\" has the manifest bundle's name"},
  };
  BundleBuildOptions o;
  o.input = in_;
  o.output = out_;
  for (const auto& c : cases) {
    auto r = buildBundles(c.plan, o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.error);
  }
  // All these refusals come before the output folder is even created.
  EXPECT_FALSE(fs::exists(out_));  // nothing written

  // This fault lies in a file's content, not in the plan. The text is long enough for a PNG
  // header, so the signature is what fails.
  write("Assets/Broken/bad.png", "not a png, but long enough for a header....");
  auto r = buildBundles({{"broken", {"Assets/Broken"}, {}}}, o);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("as Sprite: not a PNG file (bad signature)"), std::string::npos) << r.message();
}

TEST_F(BundlesTest, PlanWithoutDescriptionIsOneBundlePerFolder) {
  // Without bundles.json the plan comes from the folders alone.
  fs::remove(in_ / "bundles.json");
  write("Top.txt", "at the top");  // files of the input folder itself: a bundle named after it
  auto plan = planBundles(in_);
  ASSERT_TRUE(plan) << plan.message();
  std::vector<std::string> names;
  for (const auto& s : *plan) names.push_back(s.name);
  // Only folders that hold files directly get a bundle, so there is no "assets" or "assets/ui".
  // The last name is that of the input folder, "in".
  EXPECT_EQ(names, (std::vector<std::string>{"assets/audio", "assets/base", "assets/shop", "assets/ui/common",
                                             "assets/ui/login", "in"}));
  BundleBuildOptions o;
  o.input = in_;
  o.output = out_;
  auto r = buildBundles(*plan, o);
  ASSERT_TRUE(r.ok()) << r.message();
  auto top = open("in");
  EXPECT_EQ(top->getAllAssetNames(), (std::vector<std::string>{"top.txt"}));
  auto login = open("assets/ui/login");
  // icon.png, icon.txt and the prefab; the .meta file is left out here as well.
  EXPECT_EQ(login->getAllAssetNames().size(), 3u);

  // The name is a number where a string is needed, and the entry has no asset list.
  write("bundles.json", R"({"bundles":[{"name":1}]})");
  auto bad = planBundles(in_);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(ErrorKind::InvalidData));
  EXPECT_NE(bad.message().find("a bundle needs a name and lists of strings"), std::string::npos);
}

TEST(BundleFormatTest, Crc32c) {
  EXPECT_EQ(bundle_format::crc32c(""), 0u);
  EXPECT_EQ(bundle_format::crc32c("123456789"), 0xE3069283u);  // the standard check value
  EXPECT_EQ(bundle_format::crc32cPortable("123456789"), 0xE3069283u);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Long enough for the largest case below: offset 3 plus 19990 bytes ends at 19993.
  std::string bytes(20000, '\0');
  for (char& c : bytes) c = char(rng());
  // The hardware path agrees with the table at every length and alignment it handles apart.
  for (size_t offset : {0, 1, 3}) {
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 1000, 10240, 19990}) {
      // A view from an odd offset keeps the data unaligned; copying it into a string of its own
      // would lose that.
      std::string_view v(bytes.data() + offset, n);
      EXPECT_EQ(bundle_format::crc32c(v), bundle_format::crc32cPortable(v)) << offset << "+" << n;
    }
  }
}

TEST(Hash128Test, TextForm) {
  EXPECT_EQ(Hash128::fromWords(0, 0, 0, 1).toString(), "00000000000000000000000000000001");
  // Each word is printed as eight hex digits, padded with zeros, the first word first and in lower
  // case.
  EXPECT_EQ(Hash128::fromWords(0x01234567, 0x89abcdef, 0, 0xFFFFFFFF).toString(), "0123456789abcdef00000000ffffffff");
  EXPECT_EQ(Hash128::ofBytes("").toString(), "d41d8cd98f00b204e9800998ecf8427e");  // MD5 of nothing
  // Capital letters are read as well, although toString() writes small ones.
  EXPECT_EQ(Hash128::parse("0123456789ABCDEF00000000ffffffff"),
            Hash128::fromWords(0x01234567, 0x89abcdef, 0, 0xFFFFFFFF));
  // Too short; the next line has a character that is not a hex digit. Both give no hash.
  EXPECT_FALSE(Hash128::parse("0123"));
  EXPECT_FALSE(Hash128::parse("g0000000000000000000000000000000"));
  EXPECT_FALSE(Hash128{}.isValid());
}

TEST(ManifestTest, ParseRefusesBadManifestsAndSurvivesCycles) {
  // Each row is JSON and the exact refusal. The hash "12" is well-formed hex but too short, and
  // "z" is not in its own manifest's list.
  const std::pair<const char*, const char*> bad[] = {
      {"[]", "invalid manifest: no \"bundles\" list"},
      {R"({"bundles":[{"name":"a"}]})", "invalid manifest: a bundle without a name or hash"},
      {R"({"bundles":[{"name":"a","hash":"12"}]})",
       "invalid manifest: bundle \"a\" has an empty name or a hash that is not 32 hex digits"},
      {R"({"bundles":[{"name":"a","hash":"00000000000000000000000000000001"},{"name":"a","hash":"00000000000000000000000000000001"}]})",
       "invalid manifest: bundle \"a\" is listed twice"},
      {R"({"bundles":[{"name":"a","hash":"00000000000000000000000000000001","dependencies":["z"]}]})",
       "invalid manifest: bundle \"a\" depends on unknown bundle \"z\""},
  };
  for (const auto& [json, message] : bad) {
    auto parsed = AssetBundleManifest::parse("m", json);
    ASSERT_FALSE(parsed) << json;
    EXPECT_TRUE(parsed.error().is(ErrorKind::InvalidData));
    EXPECT_EQ(parsed.message(), message);
  }
  // A manifest written elsewhere may hold a cycle: listing still ends, without the bundle itself.
  AssetBundleManifest m("m", {{"a", Hash128::fromWords(0, 0, 0, 1), {"b"}},
                              {"b", Hash128::fromWords(0, 0, 0, 2), {"c"}},
                              {"c", Hash128::fromWords(0, 0, 0, 3), {"a", "b"}}});
  // From a the walk reaches b, then c, then a and b again. Bundles already seen are not followed
  // twice, and a itself is left out.
  EXPECT_EQ(m.getAllDependencies("a"), (std::vector<std::string>{"b", "c"}));
  // parse() refuses unknown dependencies but lets a cycle through, so this manifest survives the
  // trip through JSON.
  auto again = AssetBundleManifest::parse("m", m.toJson());
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ((*again)->getAllDependencies("b"), (std::vector<std::string>{"a", "c"}));
}

#ifdef HALVORN_BUNDLEBUILDER
TEST_F(BundlesTest, BuilderTool) {
  // Runs the real command-line tool through the shell, with both output streams sent to one file.
  // The manifest is called iOS here, so open() below must use that name.
  std::string cmd = std::string(HALVORN_BUNDLEBUILDER) + " --manifest iOS --hash-names " + in_.string() + " " +
                    out_.string() + " > " + (tmp_ / "stdout").string() + " 2>&1";
  // A zero status means success; on failure the tool's output is shown with the test's message.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << readAll(tmp_ / "stdout");
  auto m = open("iOS");
  auto* manifest = m->loadAsset<AssetBundleManifest>(kManifestAssetName);
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifest->getAllAssetBundles().size(), 5u);
  EXPECT_TRUE(fs::is_regular_file(out_ / "assetlist"));
  EXPECT_NE(readAll(tmp_ / "stdout").find("ui/login_"), std::string::npos);

  // Replaces the fixture's plan with one bundle that depends on itself.
  write("bundles.json", R"({"bundles":[{"name":"a","assets":["Assets/Base"],"dependencies":["a"]}]})");
  std::string bad = std::string(HALVORN_BUNDLEBUILDER) + " " + in_.string() + " " + (tmp_ / "o2").string() + " > " +
                    (tmp_ / "stderr").string() + " 2>&1";
  // A refused plan must show in the exit status, so that a build script calling the tool stops.
  EXPECT_NE(std::system(bad.c_str()), 0);
  // The whole output is compared: one line with the tool's name and the builder's message, and
  // nothing else.
  EXPECT_EQ(readAll(tmp_ / "stderr"), "bundlebuilder: bundle \"a\" depends on itself\n");
}
#endif

}  // namespace
