// Naming, entries, URL helpers and manifest installation of the asset loader; no network.
#include <gtest/gtest.h>

#include "assets/AssetEntry.h"
#include "assets/AssetLoader.h"
#include "assets/WebRequestExtensions.h"
#include "assets_test_support.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Assets.h"

namespace {
using namespace assetstest;

// With all parts given, the bundle name is lower-cased for comparison and the text form reads
// bundle, type in angle brackets, then asset.
TEST(AssetEntryTest, NamesTextFormsAndErrors) {
  auto e = AssetEntry::Create("UI/Login", "login", &engine::Sprite::staticType(), LoadMethod::Single);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->NormBundleName(), "ui/login");
  EXPECT_EQ(e->ToString(), "ui/login<Sprite>login");

  // Without an asset name, the last part of the normalised bundle name is used, with either slash
  // as separator: "a\B\c.prefab" gives "c.prefab". A trailing slash leaves the name empty, and
  // creation still succeeds.
  struct Case {
    const char* bundle;
    const char* defaultAsset;
  } cases[] = {{"UI/Login", "login"}, {"a\\B\\c.prefab", "c.prefab"}, {"single", "single"}, {"dir/", ""}};
  for (const auto& c : cases) {
    auto d = AssetEntry::Create(c.bundle);
    ASSERT_TRUE(d) << c.bundle;
    EXPECT_EQ(d->AssetName, c.defaultAsset) << c.bundle;
    EXPECT_EQ(d->AssetType, &engine::Object::staticType());
    EXPECT_EQ(d->Method, LoadMethod::Single);
    EXPECT_EQ(d->ToString(), NormBundleName(c.bundle) + "<Object>" + c.defaultAsset);
  }

  // An empty bundle name is the failing case; the error comes back in the result and names the
  // offending parameter.
  auto noName = BundleEntry::Create("");
  ASSERT_FALSE(noName);
  EXPECT_EQ(noName.error().kind, rx::ErrorKind::ArgumentMissing);
  EXPECT_EQ(noName.error().param, "bundleName");

  AssetNotFoundException byAsset(*e);
  EXPECT_EQ(byAsset.Message, "Asset not found. ui/login<Sprite>login");
  EXPECT_EQ(byAsset.ToError().typeName(), "AssetNotFoundException");
  // Built from a bundle alone, the exception holds no asset and its message speaks of the bundle
  // instead.
  AssetNotFoundException byBundle(e->Bundle);
  EXPECT_FALSE(byBundle.Asset);
  EXPECT_EQ(byBundle.Message, "AssetBundle not found. ui/login");

  // 7 is cast to the enum without being one of its names, so the message falls back to the number.
  EXPECT_EQ(UnknownLoadMethod(static_cast<LoadMethod>(7)).message, "Unknown LoadMethod. 7");
  // The version lands in the last of the four words, the others staying zero.
  EXPECT_EQ(AssetLoaderInstance::VersionToHash(5), engine::Hash128::fromWords(0, 0, 0, 5));
}

TEST(AssetUrlTest, FileUrlsEncodePathsAndSurviveTheRoundTrip) {
  // The second row covers the characters that would change a URL's meaning: space becomes %20, #
  // becomes %23, % becomes %25 and ? becomes %3F. Slashes stay as they are, and the third row
  // shows that a trailing one is kept in both directions.
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/tmp/plain/Android", "file:///tmp/plain/Android"},
      {"/tmp/a b/#x%y?z", "file:///tmp/a%20b/%23x%25y%3Fz"},
      {"/data/D/Bundle/", "file:///data/D/Bundle/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::fileUrlFromPath(c.path), c.url);
    auto back = engine::pathFromFileUrl(c.url);
    ASSERT_TRUE(back) << c.url;
    EXPECT_EQ(back->generic_string(), c.path);
  }
  // Only the prefix is checked: a relative path must still yield a URL with an absolute path.
  EXPECT_EQ(engine::fileUrlFromPath("relative/x").rfind("file:///", 0), 0u);
  EXPECT_EQ(engine::encodeUrlPath("ui/a b#1"), "ui/a%20b%231");
}

TEST(AssetUrlTest, BundleNamesMustStayInsideTheFolder) {
  // Dots are refused only as a whole path segment, so "a..b/c" passes while "../x" and "ui/./x" do
  // not. Backslashes count as separators, and a leading slash, a drive letter, a URL scheme and an
  // empty name are refused as well.
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {{"ui/login", true},    {"ui/login_0123", true}, {"a..b/c", true},
               {"../x", false},       {"ui/../../x", false},   {"/etc/passwd", false},
               {"\\share\\x", false}, {"C:/x", false},         {"http://evil/x", false},
               {"", false},           {"ui/./x", false},       {"ui\\..\\x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSafeBundleName(c.name), c.safe) << c.name;
}

class ManifestInstallTest : public AssetsFixture {};

TEST_F(ManifestInstallTest, NamesMapThroughHashSuffixesAndUnsafeNamesAreNotFound) {
  auto* loader = makeLoader();
  engine::Hash128 h = engine::Hash128::fromWords(0x11111111, 0x22222222, 0x33333333, 0x44444444);
  // The first name carries its own hash as a suffix, the second has none although it has a hash,
  // and the last two point outside the bundle folder.
  engine::AssetBundleManifest m("m", {{"ui/login_" + h.toString(), h, {}},
                                      {"plain", engine::Hash128::fromWords(1, 2, 3, 4), {}},
                                      {"../outside", h, {}},
                                      {"/abs/bundle", h, {}}});
  EXPECT_FALSE(loader->ManifestContains("ui/login"));  // not loaded yet
  ASSERT_TRUE(loader->SetManifest(&m, 3));
  // Installing a manifest and marking it loaded are separate steps; the test does both itself
  // because no load is running.
  loader->SetManifestStatus(ManifestStatus::Loaded);
  EXPECT_EQ(loader->ManifestVersion(), 3);

  // A name that is not contained maps to itself. "plain_" shows that a bare underscore without a
  // hash is not taken for a suffix and does not find "plain".
  struct Case {
    const char* norm;
    bool contained;
    std::string actual;
  } cases[] = {{"ui/login", true, "ui/login_" + h.toString()},
               {"plain", true, "plain"},
               {"plain_", false, "plain_"},
               {"../outside", false, "../outside"},
               {"/abs/bundle", false, "/abs/bundle"}};
  for (const auto& c : cases) {
    EXPECT_EQ(loader->ManifestContains(c.norm), c.contained) << c.norm;
    EXPECT_EQ(loader->NormToActualName(c.norm), c.actual) << c.norm;
  }
  // The static form takes the name as a caller writes it and normalises it, whereas the table
  // above passes names already normalised.
  EXPECT_TRUE(AssetLoader::ManifestContains("UI/Login"));

  // A name outside the folder is never fetched, whichever path asks for it.
  auto r = run(loader->GetAssetBundleCore("../outside"));
  // The stream reports the refusal as an error, while the synchronous call can only return null.
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->typeName(), "AssetNotFoundException");
  EXPECT_EQ(loader->GetAssetBundleSyncCore("../outside"), nullptr);

  // While a new load runs, the installed manifest stays but is not usable.
  loader->SetManifestStatus(ManifestStatus::Loading);
  EXPECT_FALSE(AssetLoader::ManifestContains("plain"));
  rx::Error err;
  // The optional error tells a manifest that is not ready from a name that is not in it; both
  // return false.
  EXPECT_FALSE(loader->ManifestContains("plain", &err));
  EXPECT_EQ(err.message, "AssetBundleManifest not loaded.");
}

TEST_F(ManifestInstallTest, DuplicateNormNamesLeaveTheInstalledManifestIntact) {
  auto* loader = makeLoader();
  engine::Hash128 h1 = engine::Hash128::fromWords(0, 0, 0, 1), h2 = engine::Hash128::fromWords(0, 0, 0, 2);
  engine::AssetBundleManifest good("good", {{"ui/a_" + h1.toString(), h1, {}}});
  // Both names reduce to "ui/b", one with an underscore before its hash and one with a hyphen, so
  // a lookup could not choose between them.
  engine::AssetBundleManifest bad("bad", {{"ui/b_" + h1.toString(), h1, {}}, {"ui/b-" + h2.toString(), h2, {}}});
  ASSERT_TRUE(loader->SetManifest(&good, 1));
  auto err = loader->SetManifest(&bad, 2);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, rx::ErrorKind::Argument);
  // Marked loaded only after the refusal, so the checks below are answered by whichever manifest
  // is still installed: version 1, named "good", without any entry of the refused one.
  loader->SetManifestStatus(ManifestStatus::Loaded);
  EXPECT_EQ(loader->ManifestVersion(), 1);
  EXPECT_EQ(loader->Manifest()->name(), "good");
  EXPECT_TRUE(loader->ManifestContains("ui/a"));
  EXPECT_FALSE(loader->ManifestContains("ui/b"));

  // A null manifest is also reported through the result, with the parameter's name.
  auto missing = loader->SetManifest(nullptr, 4);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().param, "manifest");
}

TEST_F(ManifestInstallTest, WaitingForTheManifest) {
  auto* loader = makeLoader();
  // Off on demand: fails at once; asked to load: starts one although on-demand loading is off.
  auto noLoad = run(loader->WhenManifestLoaded(false), 1);
  // The budget was a single frame, so the error must arrive within it, and the count of 0 shows
  // that no load was begun.
  ASSERT_TRUE(noLoad.error);
  EXPECT_EQ(noLoad.error->message, "No AssetBundleManifest loading or loaded.");
  EXPECT_EQ(loader->ManifestLoadCount(), 0);

  loader->LoadManifestOnDemand = false;
  // Watch only subscribes and steps no frames, so the state just after subscribing can be
  // examined: one load counted and the status Loading. The synchronous wait returns false
  // meanwhile.
  Watch<rx::Unit> started(loader->WhenManifestLoaded(true));
  EXPECT_EQ(loader->ManifestLoadCount(), 1);
  EXPECT_EQ(loader->GetManifestStatus(), ManifestStatus::Loading);
  EXPECT_FALSE(loader->WhenManifestSyncLoaded());
  // The preset is empty, so that load asks for "/", which is no bundle: the wait fails.
  runUntil([&] { return started->ended(); });
  ASSERT_TRUE(started->error);
  EXPECT_EQ(started->error->message, "No AssetBundleManifest loading or loaded.");
  // A failed load goes back to NotLoaded rather than staying in Loading, so the next wait can
  // start another.
  EXPECT_EQ(loader->GetManifestStatus(), ManifestStatus::NotLoaded);

  // A wait in progress ends without a value when the loader goes away.
  Watch<rx::Unit> pending(loader->WhenManifestLoaded(true));
  // Destroying the loader completes the pending stream. An observer must therefore not take
  // completion as proof that the manifest was loaded.
  engine::destroyImmediate(loader->gameObject());
  EXPECT_TRUE(pending->completed);
  EXPECT_TRUE(pending->values.empty());
  // The predicate never holds, so exactly five frames run, giving work left from that load time to
  // finish after the loader is gone.
  runUntil([] { return false; }, 5);
}

TEST_F(ManifestInstallTest, ResourcesModeReadsBuiltInResources) {
  writeFile(tmp_ / "packaged" / "Resources" / "Origin" / "Note.txt", "hello");
  // A static switch shared by all tests. The fixture's TearDown clears it too, so a failed ASSERT
  // that leaves this test early does not affect the next one.
  AssetLoader::UseResourceOnly = true;
  auto op = AssetLoader::Load("Origin/Note.txt");
  Watch<engine::Object*> w(op);
  EXPECT_TRUE(w->values.empty());  // never during the call
  runUntil([&] { return w->ended(); });
  ASSERT_EQ(w->values.size(), 1u);
  ASSERT_NE(w->values[0], nullptr);
  EXPECT_EQ(static_cast<engine::TextAsset*>(w->values[0])->text(), "hello");
  EXPECT_NE(AssetLoader::LoadSync<engine::TextAsset>("Origin/Note.txt"), nullptr);
  // Asking for the wrong type gives null here, not an error.
  EXPECT_EQ(AssetLoader::LoadSync<engine::Sprite>("Origin/Note.txt"), nullptr);
  // Resources are also found in lower case and without the file extension.
  auto multi = run(AssetLoader::LoadMulti<engine::TextAsset>("origin/note"));
  EXPECT_EQ(multi.values.size(), 1u);
  // A missing resource delivers one null value without an error, so callers must check the value.
  auto missing = run(AssetLoader::Load("Origin/None"));
  ASSERT_EQ(missing.values.size(), 1u);
  EXPECT_EQ(missing.values[0], nullptr);
  AssetLoader::UseResourceOnly = false;
}

TEST_F(ManifestInstallTest, TypedFormsConvertOrFail) {
  auto* loader = makeLoader();
  engine::TextAsset text("t", "x");
  loader->SetLoad([&](const AssetEntry&) { return rx::just<engine::Object*>(&text); });
  loader->SetSyncLoad([&](const AssetEntry&) -> engine::Object* { return &text; });
  auto asText = run(AssetLoader::Load<engine::TextAsset>("b"));
  ASSERT_EQ(asText.values.size(), 1u);
  EXPECT_EQ(asText.values[0], &text);
  // A stream with the wrong type ends in an error, while LoadSync turns the same mismatch into
  // null.
  auto asSprite = run(AssetLoader::Load<engine::Sprite>("b"));
  ASSERT_TRUE(asSprite.error);
  EXPECT_EQ(asSprite.error->typeName(), "InvalidCastException");
  EXPECT_EQ(AssetLoader::LoadSync<engine::Sprite>("b"), nullptr);
  EXPECT_EQ(AssetLoader::LoadSync<engine::TextAsset>("b"), &text);
  // The bad name arrives through the stream as an error, although the installed load function
  // would have delivered an object for it.
  auto noName = run(AssetLoader::Load(""));
  ASSERT_TRUE(noName.error);
  EXPECT_EQ(noName.error->param, "bundleName");
}

}  // namespace
