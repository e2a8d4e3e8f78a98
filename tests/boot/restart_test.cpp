// The restart scene: the agreement panel at the first start and its buttons, later starts that
// skip it, the teardown walk over the loaded scenes, StartGame once, a scene without the panel;
// and the package unpacker's copy and 7z unpacking with their error texts.
#include "boot/DecompressRoot.h"
#include "boot/DriverBindings.h"
#include "boot/ReStartGame.h"
#include "driver_test_support.h"
#include "engine/core/Template.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "ui/extensions/MyExtensions.h"
#include "util/CompressPlugin.h"
#include "util/SevenZipFixtures.h"

namespace {
using namespace drivertest;
using engine::GameObject;
using engine::SceneManager;

// Fixture for the restart scene. A test may start several processes in turn: startProcess() swaps
// the world, while log_, mainBuilds_ and the stored preferences carry on. Counts therefore add up
// over the whole test, and a second start is awaited as the second "InitGame Start", not the
// first.
class RestartTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    useManualSdk();
    engine::ui::registerUiComponents();
    startProcess();
    // ProtocolHost is static and outlives the fixture, so it is cleared here and again in
    // TearDown; a host set by one test must not reach the next.
    ReStartGame::ProtocolHost.clear();
  }
  // A new world (as a new start of the process) with the two scenes registered.
  void startProcess() {
    // The old runtime has to end before the new one is built. Assigning the new pointer directly
    // would construct the second runtime while the first was still alive.
    rt_.reset();
    rt_ = std::make_unique<engine::Runtime>();
    RegisterReStartScene();
    // The main scene as the player builds it, with a count of its builds.
    SceneManager::registerScene("StartMain", [this](engine::Scene) {
      // Counted inside the builder, so the number says how often the scene was really built, not
      // how often a load was asked for.
      ++mainBuilds_;
      GameObject* loader = GameObject::create("LoadManager");
      loader->addComponent<LoadManager>();
      engine::dontDestroyOnLoad(loader);
      GameObject::create("GameMain")->addComponent<GameMain>();
      // A plain object with no protection from unloading; the restart test holds a reference to it
      // to see that the first main scene is gone.
      GameObject::create("Level");
    });
  }
  void TearDown() override {
    ReStartGame::ProtocolHost.clear();
    DriverFixture::TearDown();
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Searches below the panel's holder, the object named "GameObject", and gives null once that
  // holder is destroyed. Hidden parts are found too, which the tests need to ask confirmPanel
  // whether it is inactive.
  static GameObject* find(const char* name) {
    GameObject* holder = GameObject::find("GameObject");
    if (!holder) return nullptr;
    engine::Transform* t = MyExtensions::FindFirstChildWithName(holder->transform(), name);
    return t ? t->gameObject() : nullptr;
  }
  // Clicks a button of the panel as a pointer would.
  static void click(const char* name) {
    GameObject* go = find(name);
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on with its next line.
    ASSERT_NE(go, nullptr) << name;
    auto* button = go->getComponent<engine::ui::Button>();
    ASSERT_NE(button, nullptr) << name;
    engine::ui::PointerEventData e;
    button->onPointerClick(e);
  }
  // Frames until the boot driver of a (re)loaded main scene has run its first step.
  bool runUntilBooted(size_t starts = 1) {
    // Waits at most 200 frames for the given total of boot lines. The comparison is "at least", so
    // a driver that started once too often passes here; tests that care check the exact count
    // afterwards.
    return runUntil([&] { return log_.count("InitGame Start") >= starts; }, 200);
  }
  std::vector<std::string> loadedScenes() const {
    std::vector<std::string> out;
    // Names are taken in index order, so comparing the result with a list checks the order of the
    // scenes as well as which are loaded.
    for (int32_t i = 0; i < SceneManager::sceneCount(); ++i) out.push_back(SceneManager::getSceneAt(i).name());
    return out;
  }

  int mainBuilds_ = 0;
};

TEST_F(RestartTest, TheFirstStartWaitsForTheAgreementAndLaterStartsSkipIt) {
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  // Several frames without a click, so that a build count of 0 shows the scene is waiting for an
  // answer and not merely slow to go on.
  frames(5);
  GameObject* panel = find("FirstProtocolPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_FALSE(find("confirmPanel")->activeSelf());
  EXPECT_EQ(mainBuilds_, 0);
  EXPECT_EQ(engine::findObjectOfType<GameMain>(), nullptr);

  click("protocolAgreeBtn");
  EXPECT_EQ(engine::Prefs::getInt("__IsProtocolAgree__"), 1);
  ASSERT_TRUE(runUntilBooted());
  EXPECT_EQ(mainBuilds_, 1);
  EXPECT_EQ(loadedScenes(), std::vector<std::string>{"StartMain"});
  EXPECT_EQ(engine::findObjectOfType<ReStartGame>(), nullptr);
  EXPECT_EQ(GameObject::find("GameObject"), nullptr);
  // The key is stored, not only set: it survives the store being closed.
  engine::Prefs::close();
  EXPECT_EQ(engine::Prefs::getInt("__IsProtocolAgree__"), 1);

  // A later start of the process: the panel stays hidden and the game goes on by itself.
  startProcess();
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  frame();
  ASSERT_NE(find("FirstProtocolPanel"), nullptr);
  EXPECT_FALSE(find("FirstProtocolPanel")->activeSelf());
  // The log and the build count still hold the first process, so this start is the second of each.
  ASSERT_TRUE(runUntilBooted(2));
  EXPECT_EQ(mainBuilds_, 2);
}

// The panel's buttons tint their own images when pressed: the template names each one's image,
// and loading the panel leaves nothing to warn about.
TEST_F(RestartTest, ThePanelButtonsTargetTheirOwnImages) {
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  frame();
  for (const char* name : {"protocolAgreeBtn", "protocolDisagreeBtn", "promptBackBtn", "promptQuitBtn"}) {
    GameObject* go = find(name);
    ASSERT_NE(go, nullptr) << name;
    auto* button = go->getComponent<engine::ui::Button>();
    ASSERT_NE(button, nullptr) << name;
    // Two nulls would compare equal here, so the next check is needed to prove that there is an
    // image at all.
    EXPECT_EQ(button->targetGraphic(), go->getComponent<engine::ui::Image>()) << name;
    EXPECT_NE(button->targetGraphic(), nullptr) << name;
  }
  EXPECT_FALSE(log_.contains("Template field", int(engine::LogType::Warning))) << log_.dump();
}

TEST_F(RestartTest, DisagreeShowsTheConfirmationBackReturnsQuitQuits) {
  // Set before the scene loads; the links below are this host followed by the page's path, for
  // example "/user-protocol.html" for protocolWord1.
  ReStartGame::ProtocolHost = "https://terms.example.test";
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  frames(2);
  click("protocolDisagreeBtn");
  EXPECT_TRUE(find("confirmPanel")->activeSelf());
  click("promptBackBtn");
  EXPECT_FALSE(find("confirmPanel")->activeSelf());
  EXPECT_TRUE(find("FirstProtocolPanel")->activeSelf());

  click("protocolWord1");
  click("protocolWord2");
  EXPECT_EQ(engine::App::openedURLs(), (std::vector<std::string>{"https://terms.example.test/user-protocol.html",
                                                                 "https://terms.example.test/privacy-policy.html"}));

  click("protocolDisagreeBtn");
  click("promptQuitBtn");
  // Quitting is only recorded as a request, so the test keeps running and can use the next frames
  // to see that the main scene is not built after a refusal.
  EXPECT_TRUE(engine::App::quitRequested());
  EXPECT_TRUE(log_.contains("Disagree protocol", int(engine::LogType::Warning)));
  frames(5);
  EXPECT_EQ(mainBuilds_, 0);
  // Zero is what a start without a stored agreement reads too, so the panel would be shown again
  // next time.
  EXPECT_EQ(engine::Prefs::getInt("__IsProtocolAgree__"), 0);
}

TEST_F(RestartTest, WithoutAnAgreementHostThePageLinksOpenNothing) {
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  frame();
  click("protocolWord1");
  EXPECT_TRUE(engine::App::openedURLs().empty());
  EXPECT_TRUE(log_.contains("/user-protocol.html is not opened", int(engine::LogType::Warning)));
}

TEST_F(RestartTest, ARestartReloadsTheMainSceneKeepsTheUiCameraAndStartsTheDriverOnce) {
  // With the agreement stored beforehand the panel is skipped, and the first boot needs no click.
  engine::Prefs::setInt("__IsProtocolAgree__", 1);
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  ASSERT_TRUE(runUntilBooted());
  GameMain* first = engine::findObjectOfType<GameMain>();
  ASSERT_NE(first, nullptr);
  // The references turn false when their object is destroyed, so they can be asked after the
  // restart, when the raw pointers may no longer be used.
  engine::Ref<GameMain> firstRef(first);

  GameObject* camera = GameObject::create("UICamera");
  engine::dontDestroyOnLoad(camera);
  // Three objects outside the scenes: the teardown has to spare the camera and the tween root by
  // name and destroy the third, although all of them are marked to survive a scene load.
  GameObject* tweens = GameObject::create(ReStartGame::TweenRoot_name);
  engine::dontDestroyOnLoad(tweens);
  GameObject* leftover = GameObject::create("Leftover");
  engine::dontDestroyOnLoad(leftover);
  engine::Ref<GameObject> cameraRef(camera), tweensRef(tweens), leftoverRef(leftover);
  engine::Ref<GameObject> level(GameObject::find("Level"));
  ASSERT_TRUE(level);

  // The scripts ask the driver for a restart: it loads "ReStart" beside "StartMain".
  first->Restart();
  // Both scenes are loaded together only for a short while, so the state is looked for from frame
  // to frame instead of after a fixed wait.
  bool bothLoaded = runUntil([&] { return loadedScenes() == std::vector<std::string>{"StartMain", "ReStart"}; }, 20);
  EXPECT_TRUE(bothLoaded);
  ASSERT_TRUE(runUntilBooted(2));
  // Some extra frames, so that a second driver started late would still show up in the exact
  // counts below.
  frames(3);

  EXPECT_EQ(mainBuilds_, 2);
  EXPECT_EQ(log_.count("InitGame Start"), 2u);
  EXPECT_EQ(loadedScenes(), std::vector<std::string>{"StartMain"});
  EXPECT_FALSE(firstRef);
  EXPECT_FALSE(level);
  EXPECT_FALSE(leftoverRef);
  EXPECT_TRUE(cameraRef);
  EXPECT_TRUE(tweensRef);
  EXPECT_EQ(engine::findObjectsOfType<GameMain>().size(), 1u);
  EXPECT_EQ(engine::findObjectsOfType<LoadManager>().size(), 1u);
  EXPECT_EQ(engine::findObjectOfType<ReStartGame>(), nullptr);
}

// Four scenes are loaded, with Extra1 to Extra3 at indexes 0 to 2. Unloading index 0 moves Extra2
// down to 0, so a walk that simply went on to index 1 would pass over it. Only StartMain may
// remain, and none of the extra scenes' objects.
TEST_F(RestartTest, TheWalkUnloadsEveryOtherSceneEvenWhenScenesMoveDown) {
  for (const char* name : {"Extra1", "Extra2", "Extra3"})
    SceneManager::registerScene(name, [name](engine::Scene) { GameObject::create(std::string(name) + "Object"); });
  engine::Prefs::setInt("__IsProtocolAgree__", 1);
  ASSERT_TRUE(SceneManager::loadScene("Extra1"));
  ASSERT_TRUE(SceneManager::loadScene("Extra2", engine::LoadSceneMode::Additive));
  ASSERT_TRUE(SceneManager::loadScene("Extra3", engine::LoadSceneMode::Additive));
  ASSERT_TRUE(SceneManager::loadScene("ReStart", engine::LoadSceneMode::Additive));
  ASSERT_TRUE(runUntilBooted());
  EXPECT_EQ(loadedScenes(), std::vector<std::string>{"StartMain"});
  for (const char* name : {"Extra1Object", "Extra2Object", "Extra3Object"}) EXPECT_EQ(GameObject::find(name), nullptr);
}

TEST_F(RestartTest, StartGameTwiceRunsTheRoutineOnce) {
  ASSERT_TRUE(SceneManager::loadScene("ReStart"));
  frame();
  auto* restart = engine::findObjectOfType<ReStartGame>();
  ASSERT_NE(restart, nullptr);
  click("protocolAgreeBtn");
  // The second of three requests: a click, a direct call and another click, all before the next
  // frame. Only the first may start the routine.
  restart->StartGame();
  click("protocolAgreeBtn");
  EXPECT_TRUE(restart->started);
  ASSERT_TRUE(runUntilBooted());
  // Time for a second routine to build the main scene again, had one been started.
  frames(10);
  EXPECT_EQ(mainBuilds_, 1);
  EXPECT_EQ(log_.count("InitGame Start"), 1u);
  EXPECT_EQ(engine::findObjectsOfType<GameMain>().size(), 1u);
}

TEST_F(RestartTest, ARestartSceneWithoutAWholePanelStartsTheGameAtOnce) {
  struct Case {
    const char* name;
    const char* removed;  // the part of the panel taken out; null: no panel at all
    const char* logged;
  } cases[] = {
      {"no panel", nullptr, "no agreement panel"},
      {"no quit button", "promptQuitBtn", "no \"promptQuitBtn\""},
      {"no panel inside the holder", "FirstProtocolPanel", "no \"FirstProtocolPanel\""},
  };
  int builds = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new world, but the log and the build count go on. The expected error texts
    // differ from case to case, so a line left by an earlier case cannot satisfy a later one.
    startProcess();
    // The scene as the player has it, with a part of its panel gone (or no panel) before the
    // component comes to life.
    std::string removed = c.removed ? c.removed : "";
    // Takes the place of the registration made by startProcess(). An empty name means that no
    // panel is created at all; otherwise the panel is made whole and loses one part.
    SceneManager::registerScene("ReStart", [removed](engine::Scene) {
      if (!removed.empty()) {
        GameObject* panel = InstantiateProtocolPanel();
        ASSERT_NE(panel, nullptr);
        engine::Transform* part = MyExtensions::FindFirstChildWithName(panel->transform(), removed);
        ASSERT_NE(part, nullptr);
        // Destroyed at once and not at the end of the frame, because the component added below
        // must already find the part missing.
        engine::destroyImmediate(part->gameObject());
      }
      GameObject::create("ReStart")->addComponent<ReStartGame>();
    });
    ASSERT_TRUE(SceneManager::loadScene("ReStart"));
    // No frame has run since the load, so the error must have been logged while the scene was
    // being built.
    EXPECT_TRUE(log_.contains(c.logged, int(engine::LogType::Error))) << log_.dump();
    // One more boot per case: the totals awaited are 1, 2 and 3.
    ASSERT_TRUE(runUntilBooted(++builds));
    EXPECT_EQ(mainBuilds_, builds);
    // Starting without a panel must not be stored as an agreement.
    EXPECT_EQ(engine::Prefs::getInt("__IsProtocolAgree__"), 0);
  }
}

// ---- the package unpacker ----

class DecompressTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    rt_ = std::make_unique<engine::Runtime>();
    engine::ui::registerUiComponents();
    RegisterBootComponents();
    root_ = GameObject::create("Decompress")->addComponent<DecompressRoot>();
  }
  // Collects what the callbacks report. They hold a reference to it, so it has to stay alive until
  // the operation has ended, which is why tests wait for ended before leaving.
  struct Outcome {
    std::vector<float> progress;
    bool ended = false;
    std::optional<std::string> error;
  };
  DecompressRoot::ProgressFn progressInto(Outcome& o) {
    return [&o](float p) { o.progress.push_back(p); };
  }
  DecompressRoot::EndFn endInto(Outcome& o) {
    return [&o](std::optional<std::string> e) {
      o.ended = true;
      o.error = std::move(e);
    };
  }
  // Owned by the scene object in rt_, not by the fixture.
  DecompressRoot* root_ = nullptr;
};

TEST_F(DecompressTest, AnArchiveIsUnpackedWithProgressAndFailuresReportThePluginsNumber) {
  halvorn::test::Tree tree = halvorn::test::SmallFiles(12, 64, 7);
  fs::path archive = tmp_ / "pack.7z";
  std::vector<halvorn::test::RawEntry> entries;
  for (auto& [path, bytes] : tree)
    entries.push_back({halvorn::test::RawEntry::File, path, {bytes.begin(), bytes.end()}});
  halvorn::test::WriteRaw7z(archive, entries);

  Outcome ok;
  root_->StartDecompress(archive.string(), (tmp_ / "out").string(), progressInto(ok), endInto(ok));
  ASSERT_TRUE(runUntil([&] { return ok.ended; }));
  EXPECT_EQ(ok.error, std::nullopt);
  EXPECT_EQ(halvorn::test::ReadTree(tmp_ / "out"), tree);
  ASSERT_FALSE(ok.progress.empty());
  for (size_t i = 1; i < ok.progress.size(); ++i) EXPECT_LE(ok.progress[i - 1], ok.progress[i]);
  EXPECT_LE(ok.progress.back(), 1.f);
  // The counter stands at the number of files unpacked, 12 for this tree.
  EXPECT_EQ(root_->aprogress->load(), 12);

  struct Case {
    const char* name;
    // A function, so that each archive is written only when its case runs.
    std::function<fs::path()> make;
    std::string error;
  } cases[] = {
      {"not an archive",
       [&] {
         writeFile(tmp_ / "plain.7z", "not a 7z archive");
         return tmp_ / "plain.7z";
       },
       std::to_string(int(lzma::CannotOpen))},
      {"missing", [&] { return tmp_ / "none.7z"; }, std::to_string(int(lzma::CannotOpen))},
      {"an entry that climbs out",
       [&] {
         halvorn::test::WriteRaw7z(tmp_ / "evil.7z", {{halvorn::test::RawEntry::File, "../evil.txt", "x"}});
         return tmp_ / "evil.7z";
       },
       std::to_string(int(lzma::UnsafeEntry))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o;
    root_->StartDecompress(c.make().string(), (tmp_ / "bad").string(), progressInto(o), endInto(o));
    ASSERT_TRUE(runUntil([&] { return o.ended; }));
    // The error is the plugin's result code as decimal text; a missing file and a file that is no
    // archive give the same one.
    EXPECT_EQ(o.error, c.error);
  }
  // "../evil.txt" seen from the output folder "bad" would land here, directly in tmp_.
  EXPECT_FALSE(fs::exists(tmp_ / "evil.txt"));
}

TEST_F(DecompressTest, ASecondUnpackingWhileOneRunsIsRefused) {
  halvorn::test::WriteRaw7z(tmp_ / "pack.7z", {{halvorn::test::RawEntry::File, "a.txt", "a"}});
  Outcome first, second;
  root_->StartDecompress((tmp_ / "pack.7z").string(), (tmp_ / "out").string(), progressInto(first), endInto(first));
  root_->StartDecompress((tmp_ / "pack.7z").string(), (tmp_ / "out2").string(), progressInto(second), endInto(second));
  // Checked before any frame runs: the refusal is reported from within the call itself, while the
  // first unpacking goes on undisturbed.
  EXPECT_TRUE(second.ended);
  EXPECT_EQ(second.error, std::optional<std::string>("an unpacking is already running"));
  ASSERT_TRUE(runUntil([&] { return first.ended; }));
  EXPECT_EQ(first.error, std::nullopt);
  EXPECT_EQ(readFile(tmp_ / "out" / "a.txt"), "a");
}

TEST_F(DecompressTest, APackagedFileIsCopiedOrTheRequestErrorReported) {
  writeFile(packaged_ / "Data" / "pack.bin", std::string(5000, 'z'));
  Outcome ok;
  root_->StartCopy("Data/pack.bin", (tmp_ / "copy" / "pack.bin").string(), progressInto(ok), endInto(ok));
  ASSERT_TRUE(runUntil([&] { return ok.ended; }));
  EXPECT_EQ(ok.error, std::nullopt);
  EXPECT_EQ(readFile(tmp_ / "copy" / "pack.bin"), std::string(5000, 'z'));
  ASSERT_FALSE(ok.progress.empty());
  // Exactly 1 at the end, so a progress bar is left full.
  EXPECT_EQ(ok.progress.back(), 1.f);

  Outcome missing;
  root_->StartCopy("Data/none.bin", (tmp_ / "copy" / "none.bin").string(), progressInto(missing), endInto(missing));
  ASSERT_TRUE(runUntil([&] { return missing.ended; }));
  ASSERT_TRUE(missing.error);
  EXPECT_FALSE(missing.error->empty());
  // A failed request must not leave an empty or partial target file behind.
  EXPECT_FALSE(fs::exists(tmp_ / "copy" / "none.bin"));
}

TEST_F(DecompressTest, TheWindowShowsTitleAndProgress) {
  auto panel = engine::parseTemplate("Wnd", R"({"name": "Wnd", "rect": true,
      "components": [{"type": "DeCompressWnd", "fields": {
          "title": {"path": "Title", "component": "Text"}, "progress": {"path": "Bar", "component": "Slider"}}}],
      "children": [{"name": "Title", "rect": true, "components": [{"type": "Text"}]},
                   {"name": "Bar", "rect": true, "components": [{"type": "Slider"}]}]})");
  ASSERT_TRUE(panel) << panel.message();
  GameObject* wnd = engine::instantiate(**panel);
  ASSERT_NE(wnd, nullptr);
  root_->InitUI(wnd);
  EXPECT_EQ(wnd->transform()->parent(), root_->transform());
  ASSERT_TRUE(root_->wnd);
  root_->SetTitle("Unpacking");
  root_->SetProgress(0.25f);
  EXPECT_EQ(root_->wnd->title->text(), "Unpacking");
  EXPECT_FLOAT_EQ(root_->wnd->progress->value(), 0.25f);
  // A window without one: nothing to show it on, and nothing breaks.
  root_->InitUI(GameObject::create("Plain"));
  // The window set before is dropped, so the calls below do not reach it.
  EXPECT_FALSE(root_->wnd);
  root_->SetTitle("ignored");
  root_->SetProgress(1);
}

TEST_F(DecompressTest, ScriptsDriveTheUnpackerAndSeeThePluginsNumber) {
  halvorn::test::WriteRaw7z(tmp_ / "pack.7z", {{halvorn::test::RawEntry::File, "Lua/a.lua", "return 1"}});
  writeFile(tmp_ / "plain.7z", "not a 7z archive");
  engine::lua::LuaState s;
  RegisterDriverBindings(s);
  s.setGlobal("root", root_);
  s.setGlobal("dir", tmp_.string());
  // Both operations are started from one chunk, and their callbacks fill the results table later,
  // during the frames. Success arrives as a nil error, which would look the same as "not ended
  // yet" in the table, so it is stored as "ok".
  s.doString(R"(
    progressSeen, results = 0, {}
    root:StartDecompress(dir .. "/pack.7z", dir .. "/out", function(p) progressSeen = p end,
                         function(err) results.good = err == nil and "ok" or err end)
    root:StartCopy("none.bin", dir .. "/copy.bin", function(p) end,
                   function(err) results.copy = err end))");
  ASSERT_TRUE(runUntil([&] { return !s.doString("return results.good")[0].isNil(); }));
  EXPECT_EQ(s.doString("return results.good")[0].toString(), "ok");
  EXPECT_EQ(readFile(tmp_ / "out" / "Lua" / "a.lua"), "return 1");
  // Started only after the first unpacking has reported its end, since a second one during it
  // would be refused with another text.
  s.doString(R"(root:StartDecompress(dir .. "/plain.7z", dir .. "/out2", function(p) end,
                                     function(err) results.bad = err end))");
  ASSERT_TRUE(runUntil([&] { return !s.doString("return results.bad")[0].isNil(); }));
  EXPECT_EQ(s.doString("return results.bad")[0].toString(), std::to_string(int(lzma::CannotOpen)));
  ASSERT_TRUE(runUntil([&] { return !s.doString("return results.copy")[0].isNil(); }));
  EXPECT_FALSE(s.doString("return results.copy")[0].toString().empty());
}

}  // namespace
