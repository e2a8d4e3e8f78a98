// Windows whose templates name sprites, fonts and sub-layouts by path: resolved from the bundles
// the window came from (packed by the bundle builder) or from the built-in resources; and a loaded
// window on a headless 21:9 screen, with its padding masks, checked pixel by pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "assets/InstalledBundles.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "engine/bundles/BundleBuilder.h"
#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "manager_support.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::GameObject;
using engine::Transform;
using engine::render::Bitmap;
using halvorn::AssetLoader;
using halvorn::LoadManager;
using halvorn::UIManager;
using uimanagertest::ManagerFixture;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Color32 kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The screen pixel (lower-left origin) at (x, y) is `expected`, within 3 per channel.
::testing::AssertionResult pixelIs(const Bitmap& b, int x, int y, Color32 expected) {
  const Color32 got = b.screenPixel(x, y);
  auto close = [](uint8_t a, uint8_t e) { return std::abs(int(a) - int(e)) <= 3; };
  if (close(got.r, expected.r) && close(got.g, expected.g) && close(got.b, expected.b) && close(got.a, expected.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(got.r) << "," << int(got.g)
                                       << "," << int(got.b) << "," << int(got.a);
}

// A PNG of w x h texels: the left half red, the right half green.
std::string duoPng(int w, int h) {
  Bitmap b(w, h, kRed);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) b.setPixel(x, y, kGreen);
  auto png = engine::render::encodePng(b);
  EXPECT_TRUE(png) << png.message();
  return png.valueOr({});
}

// A window naming a sprite and a font by path, a sprite that exists nowhere, and a sub-layout
// whose own image names a sprite.
constexpr const char* kLogin = R"({"name": "Login", "rect": true, "children": [
    {"name": "Logo", "rect": true, "components": [{"type": "Image", "fields": {
        "sprite": {"asset": "UI/Atlas/Common.png", "type": "Sprite"}}}]},
    {"name": "Title", "rect": true, "components": [{"type": "Text", "fields": {
        "text": "Halvorn", "font": {"asset": "Fonts/Main.ttf"}}}]},
    {"name": "Broken", "rect": true, "components": [{"type": "Image", "fields": {
        "sprite": {"asset": "UI/Atlas/Gone.png"}, "color": [0, 0, 1, 1]}}]},
    {"name": "Bar", "rect": true,
     "components": [{"type": "UICommonObj", "fields": {"Obj": "UI/Common/TitleBar.prefab"}}]}]})";
constexpr const char* kTitleBar = R"({"name": "TitleBar", "rect": true, "children": [
    {"name": "Close", "rect": true, "components": [{"type": "Image", "fields": {
        "sprite": {"asset": "UI/Atlas/Close.png"}}}]}]})";

class WindowAssetsTest : public ManagerFixture {
 protected:
  void TearDown() override {
    halvorn::InstalledBundleFolder = savedBundleFolder_;
    ManagerFixture::TearDown();
  }

  // Steps frames (pausing a little for the bundle threads) until `done` holds.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 2000) {
    for (int i = 0; i < maxFrames && !done(); ++i) {
      frames();
      if (i > 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Packs the window, the sub-layout, the sprites and the font into three bundles installed where
  // the loading facade looks, and switches the loader to bundle mode with the manifest loaded.
  void installBundles() {
    const fs::path in = tmp_.path / "in", raw = in / "Assets" / "RawResources";
    tmp_.write("in/Assets/RawResources/UI/Login.prefab", kLogin);
    tmp_.write("in/Assets/RawResources/UI/Common/TitleBar.prefab", kTitleBar);
    tmp_.write("in/Assets/RawResources/UI/Atlas/Common.png", duoPng(8, 4));
    tmp_.write("in/Assets/RawResources/UI/Atlas/Close.png", duoPng(2, 2));
    tmp_.write("in/Assets/RawResources/Fonts/Main.ttf", readFile(kDejaVu));
    const fs::path installed = tmp_.path / "data" / "D" / "Bundle";
    engine::BundleBuildOptions options;
    options.input = in;
    options.output = installed;
    auto built = engine::buildBundles({{"ui/windows",
                                        {"Assets/RawResources/UI/Login.prefab", "Assets/RawResources/UI/Common"},
                                        {"ui/atlas", "fonts"}},
                                       {"ui/atlas", {"Assets/RawResources/UI/Atlas"}, {}},
                                       {"fonts", {"Assets/RawResources/Fonts"}, {}}},
                                      options);
    ASSERT_TRUE(built) << built.message();

    savedBundleFolder_ = halvorn::InstalledBundleFolder;
    halvorn::InstalledBundleFolder = installed.string() + "/";
    halvorn::EngineGlobal::platform = engine::RuntimePlatform::Android;
    AssetLoader::UseResourceOnly = false;
    GameObject::create("AssetLoader")->addComponent<halvorn::AssetLoaderInstance>();
    auto* facade = GameObject::create("LoadManager")->addComponent<LoadManager>();
    ASSERT_TRUE(facade->Initialise());
    bool loaded = false;
    AssetLoader::LoadManifest([&] { loaded = true; });
    ASSERT_TRUE(runUntil([&] { return loaded; }));
  }

  // Loads the window through LoadUI and runs frames until it arrived.
  GameObject* loadWindow(const std::string& path) {
    bool called = false;
    engine::Ref<GameObject> window;
    UIManager::LoadUI(path, [&](GameObject* w) {
      called = true;
      window = w;
    });
    EXPECT_TRUE(runUntil([&] { return called; }));
    return window.get();
  }

  static engine::Component* componentAt(GameObject* window, const char* path, const engine::TypeInfo& type) {
    Transform* t = window->transform()->find(path);
    return t ? t->gameObject()->getComponent(type) : nullptr;
  }
  template <class T>
  static T* at(GameObject* window, const char* path) {
    return static_cast<T*>(componentAt(window, path, T::staticType()));
  }

  testsupport::LogCapture log_;
  std::string savedBundleFolder_ = halvorn::InstalledBundleFolder;
};

TEST_F(WindowAssetsTest, ABundledWindowTakesItsSpritesFontAndSubLayoutFromTheBundles) {
  installBundles();
  GameObject* window = loadWindow("UI/Login.prefab");
  ASSERT_NE(window, nullptr);

  // Every reference came out of the bundle that holds the file: the loader hands out the very
  // objects those bundles loaded.
  auto* logo = at<engine::ui::Image>(window, "Logo");
  ASSERT_NE(logo, nullptr);
  ASSERT_NE(logo->sprite(), nullptr);
  EXPECT_EQ(logo->sprite(), LoadManager::Instance()->LoadSpriteSync("UI/Atlas/Common.png"));
  EXPECT_EQ(logo->sprite()->width(), 8);
  auto* title = at<engine::ui::Text>(window, "Title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->font(), nullptr);
  EXPECT_EQ(title->font(), LoadManager::Instance()->LoadSync<engine::Font>("Fonts/Main.ttf"));
  EXPECT_EQ(title->font()->bytes(), readFile(kDejaVu));
  // The sub-layout's own reference resolved from the same bundle set.
  auto* close = at<engine::ui::Image>(window, "Bar/Close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->sprite(), LoadManager::Instance()->LoadSpriteSync("UI/Atlas/Close.png"));
  const auto& bundles = AssetLoader::Instance()->LoadedBundles();
  EXPECT_EQ(bundles.count("ui/windows") + bundles.count("ui/atlas") + bundles.count("fonts"), 3u);

  // The reference to nothing: logged once with its path, the field empty, the rest set.
  auto* broken = at<engine::ui::Image>(window, "Broken");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->sprite(), nullptr);
  EXPECT_EQ(broken->color(), engine::Color(0, 0, 1, 1));
  EXPECT_EQ(log_.count("'UI/Atlas/Gone.png'"), 1);
  EXPECT_TRUE(log_.contains(engine::LogType::Error, "UI/Atlas/Gone.png"));

  // A copy of the live window keeps the file font (it is not looked up as a family name).
  GameObject* copy = engine::instantiate(*window);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(at<engine::ui::Text>(copy, "Title")->font(), title->font());
  EXPECT_EQ(at<engine::ui::Image>(copy, "Logo")->sprite(), logo->sprite());
}

TEST_F(WindowAssetsTest, AWindowFromTheResourcesTakesItsAssetsFromTheResources) {
  writeTemplate("UI/Login.prefab", kLogin);
  writeTemplate("UI/Common/TitleBar.prefab", kTitleBar);
  tmp_.write("packaged/Resources/UI/Atlas/Common.png", duoPng(6, 2));
  tmp_.write("packaged/Resources/UI/Atlas/Close.png", duoPng(2, 2));
  tmp_.write("packaged/Resources/Fonts/Main.ttf", readFile(kDejaVu));
  GameObject* window = loadWindow("UI/Login.prefab");
  ASSERT_NE(window, nullptr);
  auto* logo = at<engine::ui::Image>(window, "Logo");
  ASSERT_NE(logo->sprite(), nullptr);
  EXPECT_EQ(logo->sprite(), AssetLoader::LoadSync<engine::Sprite>("UI/Atlas/Common"));
  EXPECT_EQ(logo->sprite()->width(), 6);
  auto* title = at<engine::ui::Text>(window, "Title");
  ASSERT_NE(title->font(), nullptr);
  EXPECT_EQ(title->font(), AssetLoader::LoadSync<engine::Font>("Fonts/Main"));
  EXPECT_NE(at<engine::ui::Image>(window, "Bar/Close")->sprite(), nullptr);
  EXPECT_EQ(at<engine::ui::Image>(window, "Broken")->sprite(), nullptr);
  EXPECT_EQ(log_.count("'UI/Atlas/Gone.png'"), 1);
}

// The design is 1280 x 720 on a 2520 x 1080 screen: the root is 1680 x 720 canvas units at 1.5
// pixels a unit, so the window area is 1920 pixels wide and a black strip of 300 pixels covers
// each side.
TEST_F(WindowAssetsTest, AWideScreenShowsTheWindowBetweenBlackStrips) {
  auto display = engine::render::Display::openHeadless(2520, 1080);
  ASSERT_TRUE(display) << display.error().message;
  // A blue backdrop far wider than the screen, and the two-coloured sprite at the centre.
  writeTemplate("UI/Wide.prefab", R"({"name": "Wide", "rect": true,
      "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "children": [
      {"name": "Backdrop", "rect": true,
       "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [2000, 0]},
       "components": [{"type": "Image", "fields": {"color": [0, 0, 1, 1]}}]},
      {"name": "Logo", "rect": true,
       "transform": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [100, 100]},
       "components": [{"type": "Image", "fields": {"sprite": {"asset": "UI/Atlas/Duo.png"}}}]}]})");
  tmp_.write("packaged/Resources/UI/Atlas/Duo.png", duoPng(8, 8));
  GameObject* window = loadWindow("UI/Wide.prefab");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(at<engine::ui::Image>(window, "Logo")->sprite(), nullptr);
  frames(2);
  Bitmap b = (*display)->snapshot();
  // For a look by eye when HALVORN_UI_SNAPSHOTS names a folder.
  if (const char* dir = std::getenv("HALVORN_UI_SNAPSHOTS")) {
    EXPECT_TRUE(engine::render::writePng(std::string(dir) + "/wide_window.png", b));
  }
  ASSERT_EQ(b.width, 2520);
  ASSERT_EQ(b.height, 1080);
  EXPECT_FLOAT_EQ(UIManager::maxAdjustWidth, 200);

  struct Probe {
    int x, y;
    Color32 expected;
    const char* what;
  };
  const Probe probes[] = {
      {0, 540, kBlack, "left strip, outer edge"},     {150, 10, kBlack, "left strip, bottom"},
      {299, 1070, kBlack, "left strip, inner edge"},  {2220, 540, kBlack, "right strip, inner edge"},
      {2519, 540, kBlack, "right strip, outer edge"}, {302, 540, kBlue, "window area, left end"},
      {2217, 540, kBlue, "window area, right end"},   {1260, 1000, kBlue, "above the logo"},
      {1200, 540, kRed, "logo, left half"},           {1320, 540, kGreen, "logo, right half"},
      {1187, 467, kRed, "logo, lower-left corner"},   {1332, 612, kGreen, "logo, upper-right corner"},
      {1180, 540, kBlue, "left of the logo"},         {1340, 540, kBlue, "right of the logo"},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_TRUE(pixelIs(b, p.x, p.y, p.expected));
  }
}

}  // namespace
