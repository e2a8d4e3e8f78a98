// PoolManager over the built-in resources: spawning from a path and from a template object,
// freeing, the idle lists, scene loads, and the guarded frees.
#include "pools_support.h"

#include <algorithm>

#include "engine/core/Scene.h"

namespace {

using engine::GameObject;
using engine::Vector3;
using halvorn::PoolManager;
using poolstest::PoolsFixture;

constexpr const char* kHit = R"({"name": "Hit", "children": [{"name": "Spark"}]})";

class PoolManagerTest : public PoolsFixture {
 protected:
  void SetUp() override {
    PoolsFixture::SetUp();
    writeTemplate("Effect/Hit.prefab", kHit);
    manager_ = makeManager();
    engine::dontDestroyOnLoad(manager_->gameObject());
  }
  // Spawns from the path and runs frames until the copy arrives; null when it never does.
  GameObject* spawnPath(const std::string& path, Vector3 position = {}) {
    GameObject* got = nullptr;
    int calls = 0;
    PoolManager::Spawn(path, position, engine::Quaternion{}, [&](GameObject* g) {
      got = g;
      ++calls;
    });
    runUntil([&] { return calls > 0; }, 60);
    EXPECT_LE(calls, 1);
    return got;
  }
  static GameObject* root() { return PoolManager::objRoot.get(); }
  static bool underRoot(GameObject* g) { return g->transform()->parent() == root()->transform(); }

  PoolManager* manager_ = nullptr;
  testsupport::LogCapture log_;
};

TEST_F(PoolManagerTest, TheFirstManagerMakesOnePersistentRoot) {
  ASSERT_NE(root(), nullptr);
  EXPECT_EQ(root()->name(), "PoolRoot");
  EXPECT_EQ(root()->scene(), engine::SceneManager::dontDestroyOnLoadScene());
  GameObject* first = root();
  makeManager();
  EXPECT_EQ(root(), first);
  auto all = engine::findObjectsOfType<GameObject>(true);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](GameObject* g) { return g->name() == "PoolRoot"; }), 1);
}

TEST_F(PoolManagerTest, SpawnFreeSpawnFromAPathReturnsTheSameCopyWithOneLoad) {
  GameObject* copy = spawnPath("Effect/Hit.prefab", Vector3{1, 2, 3});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Hit_1");
  ASSERT_NE(copy->transform()->find("Spark"), nullptr);
  EXPECT_TRUE(copy->activeSelf());
  EXPECT_TRUE(underRoot(copy));
  EXPECT_EQ(copy->transform()->position(), (Vector3{1, 2, 3}));
  ASSERT_EQ(PoolManager::activeList.size(), 1u);

  PoolManager::Free(copy);
  EXPECT_FALSE(copy->activeSelf());
  EXPECT_TRUE(underRoot(copy));
  EXPECT_TRUE(PoolManager::activeList.empty());
  ASSERT_EQ(PoolManager::objResPool.count("Effect/Hit.prefab"), 1u);
  EXPECT_TRUE(PoolManager::objResPool.at("Effect/Hit.prefab")->Contains(copy));

  // The path's pool exists now: the copy comes back within the call, with no load and no frame.
  GameObject* again = nullptr;
  PoolManager::Spawn("Effect/Hit.prefab", [&](GameObject* g) { again = g; });
  EXPECT_EQ(again, copy);
  EXPECT_TRUE(copy->activeSelf());
  EXPECT_EQ(copy->transform()->position(), (Vector3{0, 0, 0}));
  EXPECT_EQ(PoolManager::objResPool.at("Effect/Hit.prefab")->requestCount, 1);
}

TEST_F(PoolManagerTest, IdleCopiesComeBackLastInFirstOutAndNewCopiesCount) {
  GameObject* source = GameObject::create("Marker");
  GameObject* a = PoolManager::SpawnTemplate(source);
  GameObject* b = PoolManager::SpawnTemplate(source);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name(), "Marker_1");
  EXPECT_EQ(b->name(), "Marker_2");
  PoolManager::Free(a);
  PoolManager::Free(b);
  EXPECT_EQ(PoolManager::SpawnTemplate(source), b);
  EXPECT_EQ(PoolManager::SpawnTemplate(source), a);
  EXPECT_EQ(PoolManager::SpawnTemplate(source)->name(), "Marker_3");
  EXPECT_EQ(PoolManager::activeList.size(), 3u);
}

TEST_F(PoolManagerTest, SpawnTemplatePlacesTheCopyAtTheOriginOrKeepsItsLocalValues) {
  root()->transform()->setPosition(Vector3{10, 0, 0});
  GameObject* holder = GameObject::create("Holder");
  holder->transform()->setPosition(Vector3{0, 5, 0});
  GameObject* source = GameObject::create("Arrow");
  source->transform()->setParent(holder->transform(), false);
  source->transform()->setLocalPosition(Vector3{1, 2, 3});
  source->transform()->setLocalEulerAngles(Vector3{0, 0, 90});

  // A new copy starts at the template's world placement; under the root it keeps those values
  // as its local ones.
  GameObject* kept = PoolManager::SpawnTemplate(source, false);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(underRoot(kept));
  EXPECT_EQ(kept->transform()->localPosition(), (Vector3{1, 7, 3}));
  EXPECT_EQ(kept->transform()->position(), (Vector3{11, 7, 3}));
  EXPECT_NEAR(kept->transform()->localEulerAngles().z, 90.f, 1e-3f);

  GameObject* origin = PoolManager::SpawnTemplate(source, true);
  ASSERT_NE(origin, nullptr);
  EXPECT_TRUE(underRoot(origin));
  EXPECT_EQ(origin->transform()->position(), (Vector3{0, 0, 0}));
  EXPECT_NEAR(engine::Quaternion::angle(origin->transform()->rotation(), engine::Quaternion::identity()), 0.f, 1e-3f);
  // The template stays where it was.
  EXPECT_EQ(source->transform()->parent(), holder->transform());
}

TEST_F(PoolManagerTest, FreeingAnObjectNoPoolKnowsDestroysIt) {
  engine::Ref<GameObject> stray = GameObject::create("Stray");
  PoolManager::Free(stray.get());
  frames();
  EXPECT_EQ(stray, nullptr);
  PoolManager::Free(nullptr);  // nothing to do
}

TEST_F(PoolManagerTest, ASceneLoadDropsPathPoolsAndActiveCopiesButKeepsTemplatePools) {
  engine::SceneManager::registerScene("Next", [](engine::Scene) {});
  GameObject* source = GameObject::create("Marker");
  engine::dontDestroyOnLoad(source);
  engine::Ref<GameObject> idleTemplateCopy = PoolManager::SpawnTemplate(source);
  engine::Ref<GameObject> activeTemplateCopy = PoolManager::SpawnTemplate(source);
  PoolManager::Free(idleTemplateCopy.get());
  engine::Ref<GameObject> idlePathCopy = spawnPath("Effect/Hit.prefab");
  engine::Ref<GameObject> activePathCopy = spawnPath("Effect/Hit.prefab");
  ASSERT_TRUE(idlePathCopy && activePathCopy);
  PoolManager::Free(idlePathCopy.get());

  ASSERT_TRUE(engine::SceneManager::loadScene("Next"));
  frames();
  EXPECT_TRUE(PoolManager::objResPool.empty());
  EXPECT_TRUE(PoolManager::activeList.empty());
  EXPECT_EQ(idlePathCopy, nullptr);
  EXPECT_EQ(activePathCopy, nullptr);
  EXPECT_EQ(activeTemplateCopy, nullptr);
  ASSERT_NE(idleTemplateCopy, nullptr);
  EXPECT_TRUE(underRoot(idleTemplateCopy.get()));
  ASSERT_NE(root(), nullptr);

  // The template pool still hands out its idle copy; the path loads again (not within the call).
  EXPECT_EQ(PoolManager::SpawnTemplate(source), idleTemplateCopy.get());
  GameObject* direct = nullptr;
  PoolManager::Spawn("Effect/Hit.prefab", [&](GameObject* g) { direct = g; });
  EXPECT_EQ(direct, nullptr);
  runUntil([&] { return direct != nullptr; }, 60);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->name(), "Hit_1");  // a new pool counts from 1 again
}

TEST_F(PoolManagerTest, ACopyFreedTwiceIsReturnedOnce) {
  GameObject* source = GameObject::create("Marker");
  GameObject* copy = PoolManager::SpawnTemplate(source);
  PoolManager::Free(copy);
  PoolManager::Free(copy);
  EXPECT_EQ(log_.count(engine::LogType::Warning, "Marker_1 is already free"), 1);
  EXPECT_EQ(PoolManager::SpawnTemplate(source), copy);
  // Had it been pushed twice, this spawn would hand out the same, already active copy again.
  GameObject* next = PoolManager::SpawnTemplate(source);
  EXPECT_NE(next, copy);
  EXPECT_EQ(next->name(), "Marker_2");
}

TEST_F(PoolManagerTest, ATemplateIsNeverPushedIntoItsOwnPool) {
  GameObject* holder = GameObject::create("Holder");
  GameObject* source = GameObject::create("Marker");
  source->transform()->setParent(holder->transform(), false);
  GameObject* copy = PoolManager::SpawnTemplate(source);
  PoolManager::Free(source);
  EXPECT_EQ(log_.count(engine::LogType::Warning, "Marker is a template"), 1);
  EXPECT_TRUE(source->activeSelf());
  EXPECT_EQ(source->transform()->parent(), holder->transform());
  EXPECT_TRUE(PoolManager::idMap.at(source->instanceId())->Empty());
  EXPECT_NE(PoolManager::SpawnTemplate(source), source);
  (void)copy;
}

TEST_F(PoolManagerTest, AnIdleCopyDestroyedElsewhereIsSkipped) {
  GameObject* source = GameObject::create("Marker");
  GameObject* a = PoolManager::SpawnTemplate(source);
  GameObject* b = PoolManager::SpawnTemplate(source);
  PoolManager::Free(a);
  PoolManager::Free(b);
  engine::destroy(b);  // b is the one the next spawn would take
  frames();
  EXPECT_EQ(PoolManager::SpawnTemplate(source), a);
  PoolManager::Free(a);
  engine::destroyImmediate(a);
  GameObject* fresh = PoolManager::SpawnTemplate(source);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->name(), "Marker_3");
  EXPECT_EQ(log_.count("require obj faild.."), 0);
}

TEST_F(PoolManagerTest, SpawnsThatCannotMakeACopy) {
  // A path that does not load never calls back, and keeps no pool: a later spawn loads again.
  bool called = false;
  PoolManager::Spawn("Effect/Missing.prefab", [&](GameObject*) { called = true; });
  frames(10);
  EXPECT_FALSE(called);
  EXPECT_TRUE(PoolManager::activeList.empty());
  EXPECT_EQ(log_.count(engine::LogType::Error, "PoolManager.Spawn: cannot load Effect/Missing.prefab"), 1);
  EXPECT_TRUE(PoolManager::objResPool.empty());

  // An asset that is not a template: the pool has no template, nothing is spawned.
  tmp_.write("packaged/Resources/Effect/Note.txt", "not a template");
  PoolManager::Spawn("Effect/Note.txt", [&](GameObject*) { called = true; });
  frames(10);
  EXPECT_FALSE(called);
  EXPECT_EQ(log_.count(engine::LogType::Error, "require obj faild.."), 1);
  ASSERT_EQ(PoolManager::objResPool.count("Effect/Note.txt"), 1u);

  // A template object destroyed after its pool was made.
  GameObject* source = GameObject::create("Gone");
  PoolManager::SpawnTemplate(source);
  engine::destroyImmediate(source);
  EXPECT_EQ(PoolManager::SpawnTemplate(nullptr), nullptr);
  EXPECT_EQ(log_.count(engine::LogType::Error, "require obj faild.."), 2);
}

}  // namespace
