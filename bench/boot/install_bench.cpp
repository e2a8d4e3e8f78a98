// Installing a package of 2,000 files in 3 packs (a script pack and two bundle packs) with the
// installer's whole work on the frame loop (copy each pack to the update root, unpack it, delete
// the copy, copy the two lists, record the version), against `7zz x` of the same three packs
// plus `cp` of the two lists, in the same run. Frames are stepped back to back on the virtual
// clock, so what is measured is the work and not the frame pacing.
#include <fstream>
#include <memory>

#include "base/EngineGlobal.h"
#include "boot/InitGame.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Runtime.h"
#include "support/BenchSupport.h"
#include "update/UpdateManager.h"
#include "util/SevenZipWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace halvorn;

struct Fixture {
  bench::TempDir dir;
  fs::path packaged = dir.path() / "packaged", data = dir.path() / "data";
  bool ok = false;
  Fixture() {
    const char* words[] = {"local ",
                           "function ",
                           "end\n",
                           "return ",
                           "self.",
                           "if ",
                           "then\n",
                           "nil",
                           "= ",
                           "UIManager",
                           "LoadUI(",
                           ")",
                           "\"Origin/DownLoad\"",
                           "  ",
                           "battle",
                           "reward"};
    std::mt19937 rng(11);
    auto src = dir.path() / "src";
    // 1,000 scripts of 200 B to 4 KiB, 2 x 500 bundles of 1 to 40 KiB (less compressible).
    for (int i = 0; i < 2000; ++i) {
      fs::path folder;
      std::string text;
      if (i < 1000) {
        folder = src / "script" / ("module" + std::to_string(i % 40));
        size_t size = 200 + rng() % 3900;
        while (text.size() < size) text += words[rng() % (sizeof words / sizeof words[0])];
      } else {
        folder = src / (i < 1500 ? "bundle1" : "bundle2") / ("ui" + std::to_string(i % 25));
        std::vector<uint8_t> bytes = bench::RandomBytes(1024 + rng() % (39 * 1024), uint32_t(i));
        for (size_t k = 0; k < bytes.size(); k += 3) bytes[k] = 'a';  // some redundancy, as bundles have
        text.assign(bytes.begin(), bytes.end());
      }
      fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(i) + (i < 1000 ? ".lua" : ".ab")), std::ios::binary) << text;
    }
    fs::create_directories(packaged);
    ok = Write7zPack((src / "script").string(), (packaged / "ScriptPack_Android.7z").string()) &&
         Write7zPack((src / "bundle1").string(), (packaged / "BundlePack_Android_1.7z").string()) &&
         Write7zPack((src / "bundle2").string(), (packaged / "BundlePack_Android_2.7z").string());
    // Lists of the size a 2,000-file package has (one line of about 80 bytes per file).
    std::string script, bundle;
    for (int i = 0; i < 1000; ++i)
      script += "module/file" + std::to_string(i) + ".lua|0123456789abcdef0123456789abcdef|4096|1.0.3.12.1.2\n";
    for (int i = 0; i < 1000; ++i)
      bundle += "ui/file" + std::to_string(i) + ".ab|0123456789abcdef0123456789abcdef|40960|1.0.3.12.1.2\n";
    std::ofstream(packaged / "Check_Script_Android.txt", std::ios::binary) << script;
    std::ofstream(packaged / "Check_Bundle_Android.txt", std::ios::binary) << bundle;
    engine::AppConfig config;
    config.platform = engine::RuntimePlatform::Android;
    config.language = engine::SystemLanguage::ChineseSimplified;
    config.dataPath = data.string();
    config.packagedPath = packaged.string();
    config.deviceUniqueIdentifier = "00112233445566778899aabbccddeeff";
    engine::App::configure(config);
    EngineGlobal::platform = engine::RuntimePlatform::Android;
    EngineGlobal::PublishCode1 = 1;
    EngineGlobal::PublishCode3 = 3;
    EngineGlobal::PublishCode4 = 12;
    EngineGlobal::PublishCode6 = 2;
    engine::Log::setEcho(false);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void Clear(const fs::path& out) {
  std::error_code ec;
  fs::remove_all(out, ec);
}

void BM_Install2000Files_Ours(benchmark::State& state) {
  auto& d = Data();
  if (!d.ok) return state.SkipWithError("could not make the packs");
  for (auto _ : state) {
    state.PauseTiming();
    Clear(d.data / "D");
    engine::Prefs::close();
    Clear(d.data);
    fs::create_directories(d.data);
    auto rt = std::make_unique<engine::Runtime>();
    bool finished = false;
    InitGame* installer = engine::GameObject::create("GameMain")->addComponent<InitGame>();
    installer->InitFinished = [&finished] { finished = true; };
    state.ResumeTiming();
    for (long frame = 0; !finished && frame < 10000000; ++frame) rt->loop().step(1.0 / 60);
    state.PauseTiming();
    if (!finished) state.SkipWithError("the install did not finish");
    rt.reset();
    state.ResumeTiming();
  }
  state.counters["files"] = 2000;
}

void BM_Install2000Files_7zz(benchmark::State& state) {
  auto& d = Data();
  if (!d.ok) return state.SkipWithError("could not make the packs");
  const fs::path root = d.dir.path() / "reference";
  for (auto _ : state) {
    state.PauseTiming();
    Clear(root);
    fs::create_directories(root);
    state.ResumeTiming();
    bool ok = bench::RunQuiet({"7zz", "x", "-y", "-bd", "-o" + (root / "Script").string(),
                               (d.packaged / "ScriptPack_Android.7z").string()}) == 0;
    for (const char* pack : {"BundlePack_Android_1.7z", "BundlePack_Android_2.7z"})
      ok = ok && bench::RunQuiet(
                     {"7zz", "x", "-y", "-bd", "-o" + (root / "Bundle").string(), (d.packaged / pack).string()}) == 0;
    ok = ok && bench::RunQuiet({"cp", (d.packaged / "Check_Script_Android.txt").string(),
                                (root / "Check_Script.txt").string()}) == 0;
    ok = ok && bench::RunQuiet({"cp", (d.packaged / "Check_Bundle_Android.txt").string(),
                                (root / "Check_Bundle.txt").string()}) == 0;
    if (!ok) state.SkipWithError("7zz x or cp failed (is 7zz installed?)");
  }
  state.counters["files"] = 2000;
}

BENCHMARK(BM_Install2000Files_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Install2000Files_7zz)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The goal: at most 1.3 times the reference's time.
  return bench::RunWithComparisons(argc, argv, {{"BM_Install2000Files_Ours", "BM_Install2000Files_7zz", 1 / 1.3}});
}
