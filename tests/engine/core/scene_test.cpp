// Scenes: registration, single and additive loads, asynchronous loads and unloads, the survivors'
// scene, notifications, held activation, and loads asked for during a frame.
#include <gtest/gtest.h>

#include "core_support.h"
#include "engine/core/Scene.h"

using namespace engine;
using coretest::addProbe;
using coretest::journal;
using coretest::journalIndex;
using coretest::journalOf;
using Strings = std::vector<std::string>;

namespace {

// Fixture that registers three small scenes and turns the scene notifications into strings in one
// list, so that a test can compare the order across different kinds of notification.
class SceneTest : public coretest::CoreTest {
 protected:
  // Registration order sets the build index: Menu 0, Game 1, Shop 2. The listeners are added here,
  // ahead of those a test adds.
  SceneTest() {
    // Each scene builds one root named after itself, with a probe and a child.
    for (const char* name : {"Menu", "Game", "Shop"})
      SceneManager::registerScene(name, [this, name](Scene s) {
        builtInto.push_back(s);
        // The new root is not told its scene. It lands in the one being built because the builder
        // is running.
        GameObject* root = GameObject::create(std::string(name) + "Root");
        addProbe(root);
        // The child has no probe, so only the root's hooks appear in the journal.
        GameObject::create(std::string(name) + "Child")->transform()->setParent(root->transform());
      });
    SceneManager::onSceneLoaded([this](Scene s, LoadSceneMode m) {
      events.push_back("loaded " + s.name() + (m == LoadSceneMode::Single ? " single" : " additive"));
    });
    // Records the handle, so that a test can tell exactly which loaded scene went away.
    SceneManager::onSceneUnloaded([this](Scene s) { events.push_back("unloaded " + std::to_string(s.handle)); });
    SceneManager::onActiveSceneChanged([this](Scene from, Scene to) {
      events.push_back("active " + std::to_string(from.handle) + " -> " + to.name());
    });
  }
  static Strings loadedNames() {
    Strings out;
    for (int i = 0; i < SceneManager::sceneCount(); ++i) out.push_back(SceneManager::getSceneAt(i).name());
    return out;
  }

  // Gets one entry for each run of a fixture builder, in the order they ran.
  std::vector<Scene> builtInto;
  Strings events;
};

TEST_F(SceneTest, ScenesAreRegisteredByNameInBuildOrder) {
  EXPECT_TRUE(SceneManager::hasScene("Game"));
  EXPECT_FALSE(SceneManager::hasScene("Nowhere"));
  // Before any load there is already one scene, named "Untitled", and it is the active one.
  EXPECT_EQ(loadedNames(), (Strings{"Untitled"}));
  EXPECT_EQ(SceneManager::getActiveScene().name(), "Untitled");

  EXPECT_FALSE(SceneManager::loadScene("Nowhere"));
  EXPECT_EQ(SceneManager::loadSceneAsync("Nowhere"), nullptr);
  // Both forms report an unknown name as an error, one returning false and the other null.
  EXPECT_EQ(logs.count(LogType::Error), 2);

  ASSERT_TRUE(SceneManager::loadScene("Shop"));
  Scene shop = SceneManager::getActiveScene();
  EXPECT_EQ(shop.name(), "Shop");
  EXPECT_EQ(shop.buildIndex(), 2);
  EXPECT_TRUE(shop.isLoaded());
  EXPECT_EQ(SceneManager::getSceneByName("Shop"), shop);
  // A registered scene that isn't loaded is not found by name. That lookup and an index out of
  // range both give an empty Scene.
  EXPECT_EQ(SceneManager::getSceneByName("Menu"), Scene{});
  EXPECT_EQ(SceneManager::getSceneAt(5), Scene{});
  ASSERT_EQ(shop.rootCount(), 1);
  EXPECT_EQ(shop.getRootGameObjects()[0]->name(), "ShopRoot");
  EXPECT_EQ(GameObject::find("ShopRoot/ShopChild")->scene(), shop);

  // Registering a name again replaces its builder, keeping its index.
  SceneManager::registerScene("Shop", [](Scene) { GameObject::create("NewShop"); });
  // The active scene is itself a "Shop", so this replaces it with a second load that uses the new
  // builder.
  SceneManager::loadScene("Shop");
  EXPECT_NE(GameObject::find("NewShop"), nullptr);
  EXPECT_EQ(SceneManager::getActiveScene().buildIndex(), 2);
}

TEST_F(SceneTest, ASingleLoadKeepsOnlyTheSurvivors) {
  // The Refs show who survives, as they test false once their object is destroyed.
  Ref<GameObject> plain = GameObject::create("Plain");
  Ref<GameObject> keeper = GameObject::create("Keeper");
  Ref<GameObject> keeperChild = GameObject::create("KeeperChild");
  keeperChild->transform()->setParent(keeper->transform());
  Ref<GameObject> viaComponent = GameObject::create("ViaComponent");
  addProbe(plain.get());
  addProbe(keeper.get());
  dontDestroyOnLoad(keeper.get());
  // Given a component, the call moves the whole object that holds it.
  dontDestroyOnLoad(addProbe(viaComponent.get()));
  dontDestroyOnLoad(keeperChild.get());  // only roots move
  EXPECT_TRUE(logs.contains(LogType::Warning, "DontDestroyOnLoad"));

  Scene survivors = SceneManager::dontDestroyOnLoadScene();
  EXPECT_EQ(keeper->scene(), survivors);
  EXPECT_EQ(keeperChild->scene(), survivors);
  EXPECT_EQ(viaComponent->scene(), survivors);
  EXPECT_EQ(survivors.name(), "DontDestroyOnLoad");
  // Keeper and ViaComponent are the roots. KeeperChild moved along with its parent and is not
  // counted.
  EXPECT_EQ(survivors.rootCount(), 2);

  Scene untitled = SceneManager::getActiveScene();
  // Drops the lines from the setup, so that the comparison below sees the load alone.
  journal().clear();
  ASSERT_TRUE(SceneManager::loadScene("Menu"));  // no frame running: at once
  EXPECT_FALSE(plain);
  EXPECT_TRUE(keeper);
  EXPECT_TRUE(keeperChild);
  EXPECT_TRUE(viaComponent);
  EXPECT_FALSE(untitled.isValid());
  EXPECT_EQ(loadedNames(), (Strings{"Menu"}));
  EXPECT_EQ(SceneManager::sceneCount(), 1);  // the survivors' scene is not counted
  // The old scene is torn down completely before the new one is built. There is no "start" because
  // that waits for a frame, and none has run.
  EXPECT_EQ(journal(), (Strings{"Plain.onDisable", "Plain.onDestroy", "MenuRoot.awake", "MenuRoot.onEnable"}));
  EXPECT_EQ(GameObject::find("Keeper/KeeperChild"), keeperChild.get());

  SceneManager::loadScene("Game");
  EXPECT_EQ(loadedNames(), (Strings{"Game"}));
  EXPECT_EQ(GameObject::find("MenuRoot"), nullptr);
  EXPECT_TRUE(keeper);
}

TEST_F(SceneTest, NotificationsFollowLoadsAndActiveChanges) {
  // Taken now because the first load removes this scene, and its handle is needed for the expected
  // text.
  int untitled = SceneManager::getActiveScene().handle;
  SceneManager::loadScene("Menu");
  Scene menu = SceneManager::getActiveScene();
  SceneManager::loadScene("Game", LoadSceneMode::Additive);
  Scene game = SceneManager::getSceneByName("Game");
  EXPECT_EQ(SceneManager::getActiveScene(), menu);  // additive loads do not take over
  EXPECT_TRUE(SceneManager::setActiveScene(game));
  EXPECT_TRUE(SceneManager::setActiveScene(game));  // no change, no notification
  // The survivors' scene and an empty Scene can't be made active. Both calls return false and add
  // nothing to the events.
  EXPECT_FALSE(SceneManager::setActiveScene(SceneManager::dontDestroyOnLoadScene()));
  EXPECT_FALSE(SceneManager::setActiveScene(Scene{}));
  auto op = SceneManager::unloadSceneAsync(game);
  ASSERT_NE(op, nullptr);
  step();
  // A single load reports the old scene's unload first, then the active change, then the load.
  // Unloading the active scene likewise reports the unload before the active role falls back to
  // Menu.
  EXPECT_EQ(events, (Strings{
                        "unloaded " + std::to_string(untitled),
                        "active " + std::to_string(untitled) + " -> Menu",
                        "loaded Menu single",
                        "loaded Game additive",
                        "active " + std::to_string(menu.handle) + " -> Game",
                        "unloaded " + std::to_string(game.handle),
                        "active " + std::to_string(game.handle) + " -> Menu",
                    }));
  // The Scene handed to a builder is the same one that lookups return after the load.
  EXPECT_EQ(builtInto, (std::vector<Scene>{menu, game}));
}

// Four pieces of foreign code throw: two listeners, a builder and a completion callback. Each
// error is logged separately, and the load still finishes.
TEST_F(SceneTest, ThrowingListenersBuildersAndCallbacksAreLogged) {
  SceneManager::onSceneLoaded([](Scene, LoadSceneMode) { throw 1; });
  SceneManager::onActiveSceneChanged([](Scene, Scene) { throw std::runtime_error("listener failed"); });
  SceneManager::registerScene("Broken", [](Scene) {
    GameObject::create("Half");
    throw 2;
  });
  auto op = SceneManager::loadSceneAsync("Broken");
  op->onCompleted([](AsyncOperation&) { throw 3; });
  step();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(SceneManager::getActiveScene().name(), "Broken");
  // What the builder made before it threw is kept, and the scene counts as loaded and active.
  EXPECT_NE(GameObject::find("Half"), nullptr);
  EXPECT_TRUE(logs.contains(LogType::Exception, "listener failed"));
  EXPECT_EQ(logs.count(LogType::Exception), 4);
  EXPECT_EQ(events.back(), "loaded Broken single");  // the other listeners still hear
}

TEST_F(SceneTest, ListenersCanBeRemoved) {
  int seen = 0;
  int id = SceneManager::onSceneLoaded([&](Scene, LoadSceneMode) { ++seen; });
  SceneManager::loadScene("Menu");
  // The first load raises the count to 1, and the second must leave it there.
  SceneManager::removeListener(id);
  SceneManager::loadScene("Game");
  EXPECT_EQ(seen, 1);
}

TEST_F(SceneTest, AsyncLoadsAndUnloadsFinishAtTheNextFrame) {
  SceneManager::loadScene("Menu");
  // Only queues the load. Nothing is built and the operation isn't done until the next step.
  auto load = SceneManager::loadSceneAsync("Game", LoadSceneMode::Additive);
  ASSERT_NE(load, nullptr);
  int completed = 0;
  load->onCompleted([&](AsyncOperation& op) {
    ++completed;
    EXPECT_TRUE(op.isDone());
    // Completion is announced after the scene is in place, so a callback can look it up and use
    // it.
    EXPECT_TRUE(SceneManager::getSceneByName("Game").isLoaded());
  });
  EXPECT_FALSE(load->isDone());
  EXPECT_EQ(GameObject::find("GameRoot"), nullptr);
  journal().clear();
  step();
  EXPECT_TRUE(load->isDone());
  EXPECT_EQ(load->progress(), 1.f);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(loadedNames(), (Strings{"Menu", "Game"}));
  // Built at the frame's start, so the new objects start and update in that same frame.
  EXPECT_EQ(journalOf("GameRoot"), (Strings{"awake", "onEnable", "start", "update", "lateUpdate"}));

  Scene game = SceneManager::getSceneByName("Game");
  Ref<GameObject> gameRoot = GameObject::find("GameRoot");
  auto unload = SceneManager::unloadSceneAsync("Game");
  ASSERT_NE(unload, nullptr);
  // The unload is merely queued, so the scene's objects live on until the step.
  EXPECT_TRUE(gameRoot);
  // Game is still loaded here but already due to go, so it doesn't count as a remaining scene.
  // Allowing this would leave none.
  EXPECT_EQ(SceneManager::unloadSceneAsync("Menu"), nullptr);  // it would be the last one
  EXPECT_TRUE(logs.contains(LogType::Error, "last loaded scene"));
  EXPECT_EQ(SceneManager::unloadSceneAsync(SceneManager::dontDestroyOnLoadScene()), nullptr);
  step();
  EXPECT_TRUE(unload->isDone());
  EXPECT_FALSE(gameRoot);
  EXPECT_FALSE(game.isValid());
  EXPECT_FALSE(game.isLoaded());
  EXPECT_EQ(loadedNames(), (Strings{"Menu"}));

  // A callback added after the end runs at once.
  int late = 0;
  // The operation finished in the step above. If the callback were merely stored, nothing would
  // ever call it.
  unload->onCompleted([&](AsyncOperation&) { ++late; });
  EXPECT_EQ(late, 1);
}

// Operations finish in the order they were asked for, so one that is held back also blocks those
// queued after it, even though they are free to activate.
TEST_F(SceneTest, HeldActivationWaitsAtNineTenthsAndHoldsTheQueue) {
  SceneManager::loadScene("Menu");
  auto held = SceneManager::loadSceneAsync("Game", LoadSceneMode::Additive);
  // Must be set before the next step, which would otherwise finish the load.
  held->setAllowSceneActivation(false);
  auto behind = SceneManager::loadSceneAsync("Shop", LoadSceneMode::Additive);
  for (int i = 0; i < 3; ++i) {
    step();
    EXPECT_FLOAT_EQ(held->progress(), 0.9f);
    EXPECT_FALSE(held->isDone());
    EXPECT_FALSE(behind->isDone());
  }
  EXPECT_EQ(loadedNames(), (Strings{"Menu"}));
  held->setAllowSceneActivation(true);
  // One step is enough for both: the released load finishes and the one behind it follows in the
  // same frame.
  step();
  EXPECT_TRUE(held->isDone());
  EXPECT_TRUE(behind->isDone());
  EXPECT_EQ(loadedNames(), (Strings{"Menu", "Game", "Shop"}));
}

// Switching scenes in the middle of a frame would destroy objects whose hooks are still to run, so
// the request is put off until those hooks are done.
TEST_F(SceneTest, ASyncLoadAskedForDuringAFrameHappensAtItsEnd) {
  SceneManager::loadScene("Menu");
  GameObject* other = GameObject::create("Other");
  bool asked = false;
  addProbe(other, {{"update", [&](coretest::Probe&) {
                      if (asked) return;
                      asked = true;
                      // True here means the request was accepted, not that the scene is there: the
                      // next line still finds Menu active.
                      EXPECT_TRUE(SceneManager::loadScene("Game"));
                      EXPECT_EQ(SceneManager::getActiveScene().name(), "Menu");
                    }}});
  journal().clear();
  step();
  EXPECT_TRUE(asked);
  EXPECT_EQ(SceneManager::getActiveScene().name(), "Game");
  // Every hook of the frame ran in the old scene; the new scene's objects awoke after them.
  int lastOld = journalIndex("Other.lateUpdate");
  int destroyed = journalIndex("Other.onDestroy");
  int awoke = journalIndex("GameRoot.awake");
  // Rules out -1 for a missing line, which would make the first comparison below pass for the
  // wrong reason.
  ASSERT_GE(lastOld, 0);
  EXPECT_LT(lastOld, destroyed);
  EXPECT_LT(destroyed, awoke);
  // The new root awoke when it was built, but its start waits for the next frame, as the second
  // step confirms.
  EXPECT_EQ(journalIndex("GameRoot.start"), -1);
  journal().clear();
  step();
  EXPECT_EQ(journalOf("GameRoot"), (Strings{"start", "update", "lateUpdate"}));
}

TEST_F(SceneTest, ObjectsMadeWhileAnAdditiveSceneBuildsBelongToIt) {
  SceneManager::registerScene("Spawner", [](Scene) {
    GameObject* root = GameObject::create("SpawnerRoot");
    // The object is made by a hook rather than by the builder directly, yet it must still join the
    // scene being built, although Menu stays the active one.
    addProbe(root, {{"awake", [](coretest::Probe&) { GameObject::create("MadeInAwake"); }}});
  });
  SceneManager::loadScene("Menu");
  SceneManager::loadScene("Spawner", LoadSceneMode::Additive);
  Scene spawner = SceneManager::getSceneByName("Spawner");
  EXPECT_EQ(GameObject::find("SpawnerRoot")->scene(), spawner);
  EXPECT_EQ(GameObject::find("MadeInAwake")->scene(), spawner);
  // Once the build is over, new objects go to the active scene again.
  EXPECT_EQ(GameObject::create("Later")->scene(), SceneManager::getActiveScene());
  EXPECT_EQ(SceneManager::getActiveScene().name(), "Menu");
}

}  // namespace

namespace {

// An unloaded scene is no longer valid or loaded, but a Scene value kept by a listener or a
// script still tells which scene it was.
TEST_F(SceneTest, AnUnloadedSceneKeepsItsName) {
  SceneManager::loadScene("Menu");
  SceneManager::loadScene("Shop", LoadSceneMode::Additive);
  Scene shop = SceneManager::getSceneByName("Shop");
  std::string heard;
  // The listener runs when the scene is already gone, so the copy it receives must answer "not
  // valid" and "not loaded" but still know its name. It is added after both loads, so the unload
  // of "Untitled" doesn't reach it.
  SceneManager::onSceneUnloaded([&](Scene s) { heard = s.name() + (s.isLoaded() || s.isValid() ? " live" : " gone"); });
  auto op = SceneManager::unloadSceneAsync(shop);
  ASSERT_NE(op, nullptr);
  // Bounded to three steps, so an unload that never finishes fails the checks below instead of
  // hanging the test.
  for (int i = 0; i < 3 && !op->isDone(); ++i) step();
  EXPECT_EQ(heard, "Shop gone");
  EXPECT_EQ(shop.name(), "Shop");
  EXPECT_FALSE(shop.isValid());
  EXPECT_EQ(Scene{}.name(), "");
}

}  // namespace
