/*
 * Exercises the singleton bases through small classes made for each: one plain object, one that is
 * only looked up in the scene, one that is created on demand, and one that registers itself and
 * removes later duplicates. The tests that use scene objects create a Runtime first, then follow
 * an instance through disabling, destruction, scene loads or the end of a frame. The last two
 * cover UserObject's guarded reference and CoroutineManager's stepping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CoroutineManager.h"
#include "base/Singletons.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "support/TestSupport.h"

using namespace halvorn;

namespace {

class Counter : public Singleton<Counter> {
 public:
  int value = 0;
};

class Service : public MonoSingleton<Service> {
  ENGINE_OBJECT(Service, HalvornBehaviour)
 public:
  Service() = default;
};

class Lazy : public MonoNewSingleton<Lazy> {
  ENGINE_OBJECT(Lazy, HalvornBehaviour)
 public:
  Lazy() = default;
};

class Registry : public SingletonComponent<Registry> {
  ENGINE_OBJECT(Registry, engine::Behaviour)
 public:
  Registry() = default;
  // The counters are static so that a destruction can still be read after its object is gone; the
  // test must reset them before use.
  static inline int awakes = 0, destroys = 0;

 protected:
  void SingletonAwake() override { ++awakes; }
  void SingletonOnDestroy() override { ++destroys; }
};

using testsupport::LogCapture;

TEST(Singletons, PlainSingletonIsOneObject) {
  Counter::Instance().value = 7;
  EXPECT_EQ(&Counter::Instance(), &Counter::Instance());
  EXPECT_EQ(Counter::Instance().value, 7);
}

TEST(Singletons, MonoSingletonFindsOnlyEnabledActive) {
  engine::Runtime rt;
  EXPECT_EQ(Service::Instance(), nullptr);  // nothing is created

  auto* disabled = engine::GameObject::create("A")->addComponent<Service>();
  // The two candidates fail in different ways: one component is switched off, the other is enabled
  // on an inactive object.
  disabled->setEnabled(false);
  auto* inactiveHost = engine::GameObject::create("B");
  inactiveHost->addComponent<Service>();
  inactiveHost->setActive(false);
  EXPECT_EQ(Service::Instance(), nullptr);

  auto* good = engine::GameObject::create("C")->addComponent<Service>();
  EXPECT_EQ(Service::Instance(), good);
  // Cached; destroying it makes the cache read null and the next call search again.
  disabled->setEnabled(true);
  // A second eligible component does not displace the cached one.
  EXPECT_EQ(Service::Instance(), good);
  engine::destroyImmediate(good->gameObject());
  // With C gone, only the re-enabled component on A qualifies, since B is still inactive.
  EXPECT_EQ(Service::Instance(), disabled);
}

TEST(Singletons, MonoSingletonInitSurvivesSceneLoads) {
  engine::Runtime rt;
  engine::SceneManager::registerScene("Next", [](engine::Scene) {});
  auto* s = engine::GameObject::create("Keeper")->addComponent<Service>();
  // Init has to run before the load, as it is what keeps this object alive across the scene
  // change.
  s->Init();
  engine::SceneManager::loadScene("Next");
  ASSERT_NE(Service::Instance(), nullptr);
  EXPECT_EQ(Service::Instance(), s);
}

TEST(Singletons, MonoNewSingletonCreatesOneSurvivingObject) {
  engine::Runtime rt;
  engine::SceneManager::registerScene("Next", [](engine::Scene) {});
  Lazy* a = Lazy::Instance();
  Lazy* b = Lazy::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->gameObject()->name(), "Lazy");
  // Counting the instances shows that the second call did not create another object.
  EXPECT_EQ(engine::findObjectsOfType<Lazy>().size(), 1u);
  engine::SceneManager::loadScene("Next");
  EXPECT_EQ(Lazy::Instance(), a);
  // The object sits in the scene that loads leave alone, which is why the same pointer is still
  // valid.
  EXPECT_EQ(a->gameObject()->scene(), engine::SceneManager::dontDestroyOnLoadScene());
}

TEST(Singletons, MonoNewSingletonTakesADisabledComponentOnActiveObject) {
  engine::Runtime rt;
  auto* existing = engine::GameObject::create("Here")->addComponent<Lazy>();
  existing->setEnabled(false);
  // Unlike MonoSingleton, this lookup accepts a disabled component, so it does not create a second
  // one.
  EXPECT_EQ(Lazy::Instance(), existing);
  EXPECT_EQ(engine::findObjectsOfType<Lazy>(true).size(), 1u);
}

TEST(Singletons, SingletonComponentDestroysLaterDuplicates) {
  engine::Runtime rt;
  LogCapture log;
  Registry::awakes = Registry::destroys = 0;
  auto* first = engine::GameObject::create("First")->addComponent<Registry>();
  auto* second = engine::GameObject::create("Second")->addComponent<Registry>();
  // The Ref reads false once its object is destroyed; the raw pointer could not be tested then.
  engine::Ref<Registry> secondRef(second);
  EXPECT_EQ(Registry::Instance(), first);
  // Only the registered instance runs SingletonAwake; the duplicate is turned away before it.
  EXPECT_EQ(Registry::awakes, 1);
  bool warned = false;
  for (auto& m : log.messages)
    warned |=
        m.type == engine::LogType::Warning && m.message == "Destroy Registry on Second since there is one on First.";
  EXPECT_TRUE(warned);
  rt.loop().step(0.125);  // the duplicate goes at the end of the frame
  EXPECT_FALSE(secondRef);
  // Destroying the duplicate must neither run the hook nor clear the registration of the first.
  EXPECT_EQ(Registry::destroys, 0);
  EXPECT_EQ(Registry::Instance(), first);

  // Once the registered one is gone, the next one to come to life registers itself.
  engine::destroyImmediate(first->gameObject());
  EXPECT_EQ(Registry::destroys, 1);
  EXPECT_EQ(Registry::Instance(), nullptr);
  auto* third = engine::GameObject::create("Third")->addComponent<Registry>();
  EXPECT_EQ(Registry::Instance(), third);
}

TEST(Singletons, UserObjectHidesDataWhileDisabled) {
  engine::Runtime rt;
  auto* holder = engine::GameObject::create("Holder")->addComponent<UserObject>();
  auto* target = engine::GameObject::create("Target");
  holder->SetData(target);
  EXPECT_EQ(holder->Data(), target);
  holder->setEnabled(false);
  EXPECT_EQ(holder->Data(), nullptr);
  // The holder is enabled again first, so the null that follows comes from the destroyed target
  // and not from the disabled state.
  holder->setEnabled(true);
  engine::destroyImmediate(target);
  EXPECT_EQ(holder->Data(), nullptr);
}

TEST(Singletons, CoroutineManagerRunsRoutines) {
  engine::Runtime rt;
  int steps = 0;
  // The coroutine reaches steps through the lambda's capture, so the lambda must outlive it; here
  // both live until the test ends.
  auto routine = [&]() -> engine::Routine {
    ++steps;
    co_await engine::Wait::nextFrame();
    ++steps;
  };
  // The routine runs at once up to its first wait, so steps is 1 before any frame; the next loop
  // step resumes it.
  CoroutineManager::Instance()->startRoutine(routine());
  EXPECT_EQ(steps, 1);
  rt.loop().step(0.125);
  EXPECT_EQ(steps, 2);
}

}  // namespace
