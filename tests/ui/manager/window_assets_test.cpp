// Windows whose templates name sprites, fonts and sub-layouts by path: resolved from the bundles
// the window came from (packed by the bundle builder) or from the built-in resources.
#include "window_assets_support.h"

namespace {

using namespace uimanagertest;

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

TEST_F(WindowAssetsTest, ABundledWindowTakesItsSpritesFontAndSubLayoutFromTheBundles) {
  installBundles(kLogin, kTitleBar);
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

  // The template with its sub-layouts expanded in its JSON resolves the way the window did.
  engine::TemplateAsset* expanded = UIManager::LoadSubUISync("UI/Login.prefab");
  ASSERT_NE(expanded, nullptr);
  GameObject* fromJson = engine::instantiate(*expanded);
  ASSERT_NE(fromJson, nullptr);
  EXPECT_EQ(at<engine::ui::Image>(fromJson, "Bar/Close")->sprite(), close->sprite());
  EXPECT_EQ(at<engine::ui::Text>(fromJson, "Title")->font(), title->font());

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

}  // namespace
