#pragma once
// Pieces of the window asset tests: images and font bytes made at test time, and a fixture over
// the manager's that loads windows through LoadUI frame by frame and can install bundles.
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
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "manager_support.h"

namespace uimanagertest {

namespace fs = std::filesystem;
using engine::Color32;
using engine::GameObject;
using engine::Transform;
using engine::render::Bitmap;
using halvorn::AssetLoader;
using halvorn::LoadManager;
using halvorn::UIManager;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Color32 kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The screen pixel (lower-left origin) at (x, y) is `expected`, within 3 per channel.
inline ::testing::AssertionResult pixelIs(const Bitmap& b, int x, int y, Color32 expected) {
  const Color32 got = b.screenPixel(x, y);
  auto close = [](uint8_t a, uint8_t e) { return std::abs(int(a) - int(e)) <= 3; };
  if (close(got.r, expected.r) && close(got.g, expected.g) && close(got.b, expected.b) && close(got.a, expected.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(got.r) << "," << int(got.g)
                                       << "," << int(got.b) << "," << int(got.a);
}

// A PNG of w x h texels: the left half red, the right half green.
inline std::string duoPng(int w, int h) {
  Bitmap b(w, h, kRed);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) b.setPixel(x, y, kGreen);
  auto png = engine::render::encodePng(b);
  EXPECT_TRUE(png) << png.message();
  return png.valueOr({});
}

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

  // Packs the window "UI/Login.prefab", the sub-layout "UI/Common/TitleBar.prefab", two sprites
  // and a font into three bundles installed where the loading facade looks, and switches the
  // loader to bundle mode with the manifest loaded.
  void installBundles(const std::string& login, const std::string& titleBar) {
    const fs::path in = tmp_.path / "in", raw = in / "Assets" / "RawResources";
    tmp_.write("in/Assets/RawResources/UI/Login.prefab", login);
    tmp_.write("in/Assets/RawResources/UI/Common/TitleBar.prefab", titleBar);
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

}  // namespace uimanagertest
