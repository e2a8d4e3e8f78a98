// Component lifecycle: hook order, start timing, enable/active propagation, destruction (deferred,
// immediate, from inside hooks), exceptions in hooks, and component / object queries.
#include <gtest/gtest.h>

#include "core_support.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

using namespace engine;
using coretest::Actions;
using coretest::addProbe;
using coretest::journal;
using coretest::journalCount;
using coretest::journalIndex;
using coretest::journalOf;
using coretest::Probe;
using Strings = std::vector<std::string>;

namespace {

// Adds nothing of its own; gtest takes the class name as the suite name for the tests below.
class LifecycleTest : public coretest::CoreTest {};

// A second component type, for queries by type.
class Marker : public Behaviour {
  // The queries below rely on the staticType() of this class and on findType knowing it by the
  // name "Marker". It overrides no hook, so it also serves as the behaviour that no frame walk
  // should report.
  ENGINE_OBJECT(Marker, Behaviour)
};

TEST_F(LifecycleTest, HooksRunInTheirOrderOverALifetime) {
  GameObject* g = GameObject::create("A");
  Probe* p = addProbe(g);
  // Both hooks run inside the call that adds the component, before any frame, because the object
  // is already active.
  EXPECT_EQ(journal(), (Strings{"A.awake", "A.onEnable"}));
  EXPECT_TRUE(p->isActiveAndEnabled());

  // Clearing the journal before each phase makes every comparison cover that phase alone, so an
  // unexpected extra hook fails the test as well as a missing one.
  journal().clear();
  step();  // start comes after this frame's fixed step, so the first frame has no fixedUpdate
  EXPECT_EQ(journal(), (Strings{"A.start", "A.update", "A.lateUpdate"}));

  journal().clear();
  step();
  EXPECT_EQ(journal(), (Strings{"A.fixedUpdate", "A.update", "A.lateUpdate"}));

  journal().clear();
  rt.loop().sendApplicationPause(true);
  rt.loop().sendApplicationPause(false);
  rt.loop().sendApplicationFocus(false);
  rt.loop().sendApplicationFocus(true);
  rt.loop().sendApplicationQuit();
  // The flag passed to each send call picks the hook: pause true gives pause and false gives
  // resume, while focus false gives blur and true gives focus.
  EXPECT_EQ(journal(), (Strings{"A.pause", "A.resume", "A.blur", "A.focus", "A.quit"}));

  journal().clear();
  p->setEnabled(false);
  rt.loop().sendApplicationPause(true);  // a disabled behaviour hears no application events
  step();
  p->setEnabled(true);
  step();  // no second start
  // onEnable follows onDisable directly, which proves that neither the pause event nor the whole
  // frame in between reached the disabled behaviour.
  EXPECT_EQ(journal(), (Strings{"A.onDisable", "A.onEnable", "A.fixedUpdate", "A.update", "A.lateUpdate"}));

  journal().clear();
  destroy(g);
  // destroy() only queues the object, so no hook has run yet. The next frame still runs in full
  // and the teardown hooks come after its lateUpdate.
  EXPECT_TRUE(journal().empty());
  step();
  EXPECT_EQ(journal(), (Strings{"A.fixedUpdate", "A.update", "A.lateUpdate", "A.onDisable", "A.onDestroy"}));
}

// Behaviours that override only some per-frame hooks, directly or through a base class.
class OnlyLate : public Behaviour {
  ENGINE_OBJECT(OnlyLate, Behaviour)
 protected:
  // The entry has the same name.hook form as those of Probe, so one journal shows the order across
  // both classes.
  void lateUpdate() override { journal().push_back(name() + ".lateUpdate"); }
};
class OnlyFixed : public Behaviour {
  ENGINE_OBJECT(OnlyFixed, Behaviour)
 protected:
  void fixedUpdate() override { journal().push_back(name() + ".fixedUpdate"); }
};
// It overrides nothing itself. Its hooks come from Probe, so finding out which hooks a behaviour
// has must take its base classes into account.
class InheritsProbe : public Probe {
  ENGINE_OBJECT(InheritsProbe, Probe)
};

TEST_F(LifecycleTest, EachHookReachesTheBehavioursThatOverrideIt) {
  GameObject::create("L")->addComponent<OnlyLate>();
  GameObject::create("F")->addComponent<OnlyFixed>();
  GameObject::create("I")->addComponent<InheritsProbe>();
  GameObject::create("M")->addComponent<Marker>();  // overrides nothing
  // The first frame uses up the start calls and has no fixed step; the second is a regular frame
  // with every per-frame phase.
  step();
  journal().clear();
  step();
  EXPECT_EQ(journal(), (Strings{"F.fixedUpdate", "I.fixedUpdate", "I.update", "L.lateUpdate", "I.lateUpdate"}));

  // Disabling and re-enabling takes a behaviour out of every walk and back in.
  auto* late = GameObject::find("L")->getComponent<OnlyLate>();
  late->setEnabled(false);
  journal().clear();
  step();
  EXPECT_EQ(journal(), (Strings{"F.fixedUpdate", "I.fixedUpdate", "I.update", "I.lateUpdate"}));
  late->setEnabled(true);
  journal().clear();
  step();
  // A count of one shows that re-enabling put the behaviour back into the walk, and did not enter
  // it twice.
  EXPECT_EQ(journalCount("L.lateUpdate"), 1);
}

TEST_F(LifecycleTest, ABehaviourDisabledByAnEarlierOneInTheSameWalkIsSkipped) {
  // The lambda captures this variable by reference and runs only in step(), after the assignment
  // below. A has to be added before B to come earlier in the walk.
  Probe* second = nullptr;
  addProbe(GameObject::create("A"), {{"update", [&](Probe&) { second->setEnabled(false); }}});
  second = addProbe(GameObject::create("B"));
  addProbe(GameObject::create("C"));
  step();
  EXPECT_EQ(journalCount("B.update"), 0);
  // C comes after the skipped B, so its update shows that the walk did not stop or lose its place.
  EXPECT_EQ(journalCount("C.update"), 1);
  // Destroyed at once by an earlier behaviour: skipped as well, and the walk goes on.
  Ref<GameObject> victim;
  // D acts in lateUpdate, so E still gets this frame's update and loses only its lateUpdate. F,
  // added last, shows that the walk goes on.
  addProbe(GameObject::create("D"), {{"lateUpdate", [&](Probe&) { destroyImmediate(victim.get()); }}});
  victim = GameObject::create("E");
  addProbe(victim.get());
  addProbe(GameObject::create("F"));
  step();
  // A Ref turns false once its object is gone, where a raw pointer would dangle, so it can be
  // tested after the destruction.
  EXPECT_FALSE(victim);
  EXPECT_EQ(journalCount("E.update"), 1);
  EXPECT_EQ(journalCount("E.lateUpdate"), 0);
  EXPECT_EQ(journalCount("F.lateUpdate"), 1);
}

TEST_F(LifecycleTest, SeveralFixedStepsInOneFrameComeBeforeUpdate) {
  GameObject* g = GameObject::create("A");
  addProbe(g);
  // The first frame has no fixed step for A, so it is run beforehand to keep the start call out of
  // the comparison.
  step();
  journal().clear();
  // A frame lasting two fixed steps runs fixedUpdate twice, but update and lateUpdate only once.
  step(2 * kStep);
  EXPECT_EQ(journal(), (Strings{"A.fixedUpdate", "A.fixedUpdate", "A.update", "A.lateUpdate"}));
}

// A component added inside any hook of a frame gets start before its first fixedUpdate, update or
// lateUpdate, and exactly one start.
TEST_F(LifecycleTest, StartPrecedesTheFirstUpdateWhereverTheComponentWasAdded) {
  struct Case {
    const char* hook;
    int startFrame;  // the spawner starts in frame 1 and has its first fixed step in frame 2
  };
  // The start phase picks up a component added from another start hook, so N starts in frame 1.
  // When update or lateUpdate adds it, that phase has passed and N waits for frame 2. The
  // spawner's first fixedUpdate comes in frame 2, ahead of that frame's start phase, so N starts
  // there as well.
  const Case cases[] = {{"start", 1}, {"update", 2}, {"lateUpdate", 2}, {"fixedUpdate", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    // New objects belong to this inner runtime, which its own loop drives. One per case keeps the
    // objects of earlier cases out of the walks.
    Runtime local(options());
    journal().clear();
    // Most of these hooks run every frame; the flag limits the spawner to a single N.
    bool spawned = false;
    GameObject* spawner = GameObject::create("S");
    addProbe(spawner, {{c.hook, [&](Probe&) {
                          if (spawned) return;
                          spawned = true;
                          addProbe(GameObject::create("N"));
                        }}});
    std::vector<int> frameOfStart;
    for (int frame = 1; frame <= 4; ++frame) {
      // Entries from this index on were written during the current frame, which is how a start
      // call is matched to its frame number.
      size_t before = journal().size();
      local.loop().step(kStep);
      for (size_t i = before; i < journal().size(); ++i)
        if (journal()[i] == "N.start") frameOfStart.push_back(frame);
    }
    Strings n = journalOf("N");
    // An assertion rather than an expectation, because the next lines index the first three
    // entries.
    ASSERT_GE(n.size(), 3u);
    EXPECT_EQ(n[0], "awake");
    EXPECT_EQ(n[1], "onEnable");
    EXPECT_EQ(n[2], "start");
    EXPECT_EQ(std::count(n.begin(), n.end(), "start"), 1);
    // Comparing the whole vector checks the frame and also that no second start was seen in the
    // four frames.
    EXPECT_EQ(frameOfStart, std::vector<int>{c.startFrame});
    EXPECT_GE(journalCount("N.update"), 1);
  }
}

TEST_F(LifecycleTest, ADisabledBehaviourGetsNoStartOrUpdateUntilEnabled) {
  GameObject* g = GameObject::create("A");
  // The object is inactive while the component is added and disabled. Otherwise onEnable would run
  // at once and the test could not show a component that has never been enabled.
  g->setActive(false);
  Probe* p = addProbe(g);
  p->setEnabled(false);
  g->setActive(true);
  // awake depends on the object being active, not on the component being enabled, so it runs here
  // without onEnable.
  EXPECT_EQ(journal(), (Strings{"A.awake"}));
  EXPECT_FALSE(p->isActiveAndEnabled());
  steps(3);
  EXPECT_EQ(journal(), (Strings{"A.awake"}));

  p->setEnabled(true);
  step();
  // After three idle frames, the first enabled frame looks like any first frame: start comes after
  // the fixed step, so there is no fixedUpdate.
  EXPECT_EQ(journal(), (Strings{"A.awake", "A.onEnable", "A.start", "A.update", "A.lateUpdate"}));
}

TEST_F(LifecycleTest, AwakeWaitsUntilTheObjectIsActiveInTheHierarchy) {
  GameObject* parent = GameObject::create("P");
  parent->setActive(false);
  GameObject* child = GameObject::create("C");
  child->transform()->setParent(parent->transform());
  GameObject* hidden = GameObject::create("H");
  // H has its own flag off as well as an inactive parent, so activating the parent alone must not
  // wake it.
  hidden->setActive(false);
  hidden->transform()->setParent(parent->transform());
  addProbe(parent);
  addProbe(child);
  addProbe(hidden);
  // activeSelf is the object's own flag, while activeInHierarchy also needs every ancestor to be
  // active.
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  steps(2);
  EXPECT_TRUE(journal().empty());

  parent->setActive(true);
  // Activation goes from parent to child, and each object finishes awake and onEnable before the
  // next one begins.
  EXPECT_EQ(journal(), (Strings{"P.awake", "P.onEnable", "C.awake", "C.onEnable"}));
  journal().clear();
  step();
  // In a frame the order is by phase instead: every start comes before the first update, and every
  // update before the first lateUpdate.
  EXPECT_EQ(journal(), (Strings{"P.start", "C.start", "P.update", "C.update", "P.lateUpdate", "C.lateUpdate"}));
  EXPECT_TRUE(journalOf("H").empty());
}

TEST_F(LifecycleTest, SetActiveOnAParentTogglesItsActiveDescendants) {
  GameObject* p = GameObject::create("P");
  GameObject* c1 = GameObject::create("C1");
  GameObject* c2 = GameObject::create("C2");
  GameObject* g = GameObject::create("G");
  c1->transform()->setParent(p->transform());
  c2->transform()->setParent(p->transform());
  g->transform()->setParent(c1->transform());
  for (auto* o : {p, c1, c2, g}) addProbe(o);
  // C2 is switched off before the table runs, so toggling P must leave it out until its own case
  // at the end.
  c2->setActive(false);
  journal().clear();

  struct Case {
    GameObject* target;
    bool active;
    Strings expected;
  };
  // The cases run in order and each builds on the state left by the one before. Once C1 is off,
  // switching P off reports P alone, since C1 and G are already disabled. Turning C1 on under the
  // inactive P only changes its own flag, so the next activation of P brings back all three.
  const Case cases[] = {
      {p, false, {"P.onDisable", "C1.onDisable", "G.onDisable"}},
      {p, true, {"P.onEnable", "C1.onEnable", "G.onEnable"}},
      {c1, false, {"C1.onDisable", "G.onDisable"}},
      {p, false, {"P.onDisable"}},
      {c1, true, {}},  // still under an inactive parent
      {p, true, {"P.onEnable", "C1.onEnable", "G.onEnable"}},
      {p, true, {}},  // no change, no hooks
      {c2, true, {"C2.onEnable"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    journal().clear();
    cases[i].target->setActive(cases[i].active);
    EXPECT_EQ(journal(), cases[i].expected);
    EXPECT_EQ(cases[i].target->activeSelf(), cases[i].active);
  }
  EXPECT_TRUE(g->activeInHierarchy());
  p->setActive(false);
  EXPECT_TRUE(g->activeSelf());
  // G keeps its own flag while P is off; only the result for the hierarchy changes, and its
  // component follows that result.
  EXPECT_FALSE(g->activeInHierarchy());
  EXPECT_FALSE(g->getComponent<Probe>()->isActiveAndEnabled());
}

// ---- destruction -----------------------------------------------------------------------------

struct Handles {
  Ref<GameObject> object;
  Ref<Transform> transform;
  Ref<Probe> probe;
  Ref<GameObject> child;
  Ref<Probe> childProbe;
  // Each Ref counts as one while its target exists: 5 means the tree is whole, 0 that it is gone.
  int alive() const { return bool(object) + bool(transform) + bool(probe) + bool(child) + bool(childProbe); }
};

Handles makeTree() {
  GameObject* g = GameObject::create("A");
  GameObject* c = GameObject::create("B");
  c->transform()->setParent(g->transform());
  // A braced list is evaluated from left to right, so A's probe is added before B's. The journals
  // expected below depend on that order.
  return {g, g->transform(), addProbe(g), c, addProbe(c)};
}

TEST_F(LifecycleTest, DestroyWaitsForTheEndOfTheFrameAndDestroyImmediateDoesNot) {
  Handles h = makeTree();
  step();
  destroy(h.object.get());
  EXPECT_EQ(h.alive(), 5);
  // A queued destruction does not show on the object, which reports itself as destroying only once
  // the teardown is under way.
  EXPECT_FALSE(h.object->isDestroying());
  journal().clear();
  step();
  EXPECT_EQ(h.alive(), 0);
  EXPECT_TRUE(h.object == nullptr);
  // Teardown goes over the whole tree twice: every onDisable comes before the first onDestroy,
  // with the parent ahead of the child in both.
  EXPECT_EQ(journal(), (Strings{"A.fixedUpdate", "B.fixedUpdate", "A.update", "B.update", "A.lateUpdate",
                                "B.lateUpdate", "A.onDisable", "B.onDisable", "A.onDestroy", "B.onDestroy"}));

  Handles k = makeTree();
  journal().clear();
  destroyImmediate(k.object.get());
  EXPECT_EQ(k.alive(), 0);
  EXPECT_EQ(journal(), (Strings{"A.onDisable", "B.onDisable", "A.onDestroy", "B.onDestroy"}));
  EXPECT_EQ(GameObject::find("A"), nullptr);
  EXPECT_TRUE(findObjectsOfType<Probe>(true).empty());
  step();  // nothing of the tree is walked any more
  // The size is still the four teardown entries, so the extra frame called no hook on the removed
  // tree.
  EXPECT_EQ(journal().size(), 4u);
}

TEST_F(LifecycleTest, DestroyDuringAFrameLetsTheTargetFinishTheFrame) {
  Handles victim = makeTree();
  GameObject* killer = GameObject::create("K");
  // A comes before K in the walk, so its update has already run when K calls destroy. The
  // lateUpdate in the expected list is what shows that the target finishes the frame.
  addProbe(killer, {{"update", [&](Probe&) { destroy(victim.object.get()); }}});
  journal().clear();
  step();
  EXPECT_EQ(victim.alive(), 0);
  Strings a = journalOf("A");
  EXPECT_EQ(a, (Strings{"start", "update", "lateUpdate", "onDisable", "onDestroy"}));
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesItsObject) {
  GameObject* g = GameObject::create("A");
  Ref<Probe> p = addProbe(g);
  Ref<Marker> m = g->addComponent<Marker>();
  destroy(p.get());
  step();
  EXPECT_FALSE(p);
  EXPECT_TRUE(m);
  EXPECT_EQ(g->getComponent<Probe>(), nullptr);
  EXPECT_EQ(g->components().size(), 2u);  // transform and marker
  EXPECT_EQ(journalOf("A"), (Strings{"awake", "onEnable", "start", "update", "lateUpdate", "onDisable", "onDestroy"}));

  // An object must keep its transform: the request logs an error and changes nothing.
  destroyImmediate(g->transform());
  EXPECT_TRUE(logs.contains(LogType::Error, "Can't destroy Transform"));
  EXPECT_NE(g->transform(), nullptr);
  destroyImmediate(m.get());
  EXPECT_FALSE(m);
}

TEST_F(LifecycleTest, DelayedDestroyCountsGameSeconds) {
  Ref<GameObject> g = GameObject::create("A");
  // The delay is three fixed steps of game time, so the object outlives two frames and goes with
  // the third.
  destroy(g.get(), float(3 * kStep));
  steps(2);
  EXPECT_TRUE(g);
  step();
  EXPECT_FALSE(g);
}

TEST_F(LifecycleTest, EndingTheRuntimeDisablesAndDestroysEverything) {
  // Declared outside the block so that the Refs outlive the runtime; they must still read as empty
  // once it has ended.
  Handles h;
  {
    Runtime local(options());
    h = makeTree();
    journal().clear();
  }
  EXPECT_EQ(h.alive(), 0);
  EXPECT_EQ(journal(), (Strings{"A.onDisable", "B.onDisable", "A.onDestroy", "B.onDestroy"}));
}

// Destroying (deferred or at once) from any hook, aimed at the component's own object, another
// object, or the parent (which takes the component with it).
TEST_F(LifecycleTest, DestroyingFromInsideAHookIsSafe) {
  enum class Target { Self, Other, Parent };
  // These are the hooks that run while an object is alive. The teardown hooks have a test of their
  // own below.
  const char* hooks[] = {"awake", "onEnable", "start", "fixedUpdate", "update", "lateUpdate"};
  for (const char* hook : hooks)
    for (Target target : {Target::Self, Target::Other, Target::Parent})
      for (bool immediate : {false, true}) {
        SCOPED_TRACE(std::string(hook) + " target " + std::to_string(int(target)) +
                     (immediate ? " immediate" : " deferred"));
        Runtime local(options());
        journal().clear();
        // The objects are held through Ref because any of them may disappear during the run, and
        // the checks at the end ask which ones are left.
        Ref<GameObject> parent = GameObject::create("P");
        Ref<GameObject> other = GameObject::create("O");
        Ref<GameObject> self = GameObject::create("C");
        self->transform()->setParent(parent->transform());
        addProbe(parent.get());
        addProbe(other.get());
        bool done = false;
        // With awake and onEnable the action fires while addProbe is still running, so an
        // immediate destruction may end the component before the call returns. The returned
        // pointer is therefore not used afterwards.
        Probe* actor = addProbe(self.get(), {{hook, [&](Probe& p) {
                                                if (done) return;
                                                done = true;
                                                GameObject* t = target == Target::Self    ? p.gameObject()
                                                                : target == Target::Other ? other.get()
                                                                                          : parent.get();
                                                if (immediate)
                                                  destroyImmediate(t);
                                                else
                                                  destroy(t);
                                              }}});
        (void)actor;
        // Three frames are enough for each hook: fixedUpdate first runs in frame 2, and a deferred
        // destruction takes effect at the end of the frame that asked for it.
        for (int i = 0; i < 3; ++i) local.loop().step(kStep);
        EXPECT_TRUE(done);
        EXPECT_FALSE(target == Target::Self ? self : target == Target::Other ? other : parent);
        // C is a child of P, so it goes when either itself or its parent is the target, and stays
        // only when O is.
        EXPECT_EQ(bool(self), target == Target::Other);
        EXPECT_EQ(bool(other), target != Target::Other);
        EXPECT_EQ(bool(parent), target != Target::Parent);
        if (other) {
          // A survivor has one update for each of the three frames, which shows that a removal in
          // the middle of a walk neither skipped it nor ran it twice.
          EXPECT_EQ(journalCount("O.update"), 3);
        }
        if (parent) {
          EXPECT_EQ(journalCount("P.update"), 3);
        }
        EXPECT_EQ(logs.count(LogType::Exception), 0);
      }
}

TEST_F(LifecycleTest, DestroyingFromTeardownHooksIsSafe) {
  // onDisable / onDestroy of one object end another (and itself again); nothing is ended twice.
  Ref<GameObject> a = GameObject::create("A");
  Ref<GameObject> b = GameObject::create("B");
  Ref<GameObject> c = GameObject::create("C");
  // The hooks of A reach into a teardown that is already running: onDisable ends B at once and
  // queues A again, while onDestroy ends C and asks once more for A. Each request for A has to be
  // ignored, or its onDestroy would run more than once.
  addProbe(a.get(), {{"onDisable",
                      [&](Probe& p) {
                        destroyImmediate(b.get());
                        destroy(p.gameObject());
                      }},
                     {"onDestroy", [&](Probe& p) {
                        destroyImmediate(c.get());
                        destroyImmediate(p.gameObject());
                      }}});
  addProbe(b.get());
  addProbe(c.get());
  destroyImmediate(a.get());
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(c);
  EXPECT_EQ(journalCount("A.onDestroy"), 1);
  EXPECT_EQ(journalCount("B.onDestroy"), 1);
  EXPECT_EQ(journalCount("C.onDestroy"), 1);
  // One more frame gives the destruction of A, queued by its own onDisable, a chance to be handled
  // when A no longer exists.
  step();
}

// ---- exceptions ------------------------------------------------------------------------------

TEST_F(LifecycleTest, AnExceptionInAHookIsLoggedAndTheFrameGoesOn) {
  const char* hooks[] = {"awake", "onEnable", "start", "fixedUpdate", "update", "lateUpdate", "onDisable", "onDestroy"};
  for (const char* hook : hooks) {
    SCOPED_TRACE(hook);
    // A separate capture for each hook keeps the search below from finding a message left by an
    // earlier round.
    testsupport::LogCapture caught;
    {
      Runtime local(options());
      journal().clear();
      std::string what = std::string("boom in ") + hook;
      GameObject* t = GameObject::create("T");
      // The id is stored as a number because the probe is destroyed before the log is examined.
      // The action holds its own copy of the text.
      const int32_t probeId = addProbe(t, {{hook, [what](Probe&) { throw std::runtime_error(what); }}})->instanceId();
      // B follows T in the walk, so its counts show that the hooks after a throwing one are still
      // called.
      addProbe(GameObject::create("B"));
      // The second frame is needed for fixedUpdate, which does not run in the first.
      for (int i = 0; i < 2; ++i) local.loop().step(kStep);
      // Switching off and on runs onDisable and onEnable, and the destruction runs onDestroy, so
      // every hook in the list has been called by the time the log is searched.
      t->setActive(false);
      t->setActive(true);
      destroyImmediate(t);
      auto it = std::find_if(caught.messages.begin(), caught.messages.end(), [&](auto& m) {
        return m.type == LogType::Exception && m.message.find(what) != std::string::npos;
      });
      ASSERT_NE(it, caught.messages.end());
      // The log entry names the component that threw, not its game object.
      EXPECT_EQ(it->contextId, probeId);
      EXPECT_EQ(journalCount("B.update"), 2);
      EXPECT_EQ(journalCount("B.lateUpdate"), 2);
      // An exception does not disable the behaviour: T is updated again in the second frame, also
      // when update itself throws.
      EXPECT_EQ(journalCount("T.update"), 2);
      EXPECT_EQ(journalCount("T.onDestroy"), 1);
    }
  }
}

TEST_F(LifecycleTest, AnExceptionOfAnyTypeIsCaught) {
  // An int has no what() text, so the log falls back to "unknown exception". It is thrown in both
  // frames, hence the two entries.
  addProbe(GameObject::create("T"), {{"update", [](Probe&) { throw 42; }}});
  addProbe(GameObject::create("B"));
  steps(2);
  EXPECT_EQ(logs.count(LogType::Exception), 2);
  EXPECT_TRUE(logs.contains(LogType::Exception, "unknown exception"));
  EXPECT_EQ(journalCount("B.update"), 2);
}

// ---- queries ---------------------------------------------------------------------------------

TEST_F(LifecycleTest, ComponentsAreFoundByTemplateAndByTypeObject) {
  GameObject* g = GameObject::create("A");
  Probe* p = addProbe(g);
  Marker* m = g->addComponent<Marker>();
  Marker* m2 = g->addComponent<Marker>();

  EXPECT_EQ(g->getComponent<Probe>(), p);
  EXPECT_EQ(g->getComponent<Marker>(), m);
  EXPECT_EQ(g->getComponent<Behaviour>(), p);  // first in order of addition
  EXPECT_EQ(g->getComponent<Transform>(), g->transform());
  EXPECT_EQ(g->getComponents<Marker>(), (std::vector<Marker*>{m, m2}));
  // An existing component is returned instead of adding another, which the count of one Probe in
  // the table below confirms.
  EXPECT_EQ(g->getOrAddComponent<Probe>(), p);
  EXPECT_EQ(p->getComponent<Marker>(), m);
  EXPECT_EQ(p->transform(), g->transform());
  EXPECT_EQ(p->gameObject(), g);
  EXPECT_EQ(p->name(), "A");

  struct Case {
    const TypeInfo& type;
    Component* first;
    size_t count;
  };
  // Matching includes derived types. The object holds a transform, a Probe and two Markers, so
  // Behaviour finds 3 and Component finds 4, with the transform first.
  const Case cases[] = {
      {Probe::staticType(), p, 1},
      {Marker::staticType(), m, 2},
      {Behaviour::staticType(), p, 3},
      {Component::staticType(), g->transform(), 4},
      {Transform::staticType(), g->transform(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.name);
    EXPECT_EQ(g->getComponent(c.type), c.first);
    EXPECT_EQ(g->getComponents(c.type).size(), c.count);
  }
  // Addresses are compared: a lookup by name must return the one type object of the class, not an
  // equal copy.
  EXPECT_EQ(findType("Probe"), &Probe::staticType());
  EXPECT_TRUE(Probe::staticType().isA(Behaviour::staticType()));
  EXPECT_FALSE(Behaviour::staticType().isA(Probe::staticType()));

  // Adding by type object: only creatable component types, never a second transform.
  Component* added = g->addComponent(*findType("Marker"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(&added->type(), &Marker::staticType());
  // Each of these three requests returns null and logs one error: the object already has a
  // transform, Behaviour cannot be created by itself, and GameObject is not a component.
  EXPECT_EQ(g->addComponent(Transform::staticType()), nullptr);
  EXPECT_EQ(g->addComponent(Behaviour::staticType()), nullptr);
  EXPECT_EQ(g->addComponent(GameObject::staticType()), nullptr);
  EXPECT_EQ(logs.count(LogType::Error), 3);
}

TEST_F(LifecycleTest, ChildAndParentSearchesHonourInactiveObjects) {
  GameObject* root = GameObject::create("R");
  GameObject* a = GameObject::create("A");
  GameObject* b = GameObject::create("B");
  GameObject* c = GameObject::create("C");
  a->transform()->setParent(root->transform());
  b->transform()->setParent(a->transform());
  c->transform()->setParent(root->transform());
  // With A off, both A and B are inactive in the hierarchy, while R and C stay active. The
  // searches below differ by whether they may see that branch.
  a->setActive(false);
  Marker* mb = b->addComponent<Marker>();
  Marker* mc = c->addComponent<Marker>();
  EXPECT_EQ(root->getComponentInChildren<Marker>(), mc);
  EXPECT_EQ(root->getComponentInChildren<Marker>(true), mb);  // depth first, A before C
  EXPECT_EQ(root->getComponentInChildren(Marker::staticType()), mc);
  EXPECT_EQ(root->getComponentInChildren(Marker::staticType(), true), mb);
  EXPECT_EQ(root->getComponentsInChildren<Marker>().size(), 1u);
  EXPECT_EQ(root->getComponentsInChildren<Marker>(true), (std::vector<Marker*>{mb, mc}));
  // The search begins at the object itself, but A and everything below it are inactive, so there
  // is nothing to find.
  EXPECT_EQ(a->getComponentInChildren<Marker>(), nullptr);

  Marker* ma = a->addComponent<Marker>();
  Marker* mroot = root->addComponent<Marker>();
  // The search passes over inactive objects without stopping at them, so it climbs from B through
  // A to R.
  EXPECT_EQ(b->getComponentInParent<Marker>(), mroot);  // B and A are inactive
  EXPECT_EQ(b->getComponentInParent<Marker>(true), mb);
  EXPECT_EQ(mb->getComponentInParent<Marker>(true), mb);
  EXPECT_EQ(c->getComponentInParent<Marker>(), mc);
  // The results run from the object itself up to the root, the nearest first.
  EXPECT_EQ(b->getComponentsInParent<Marker>(true), (std::vector<Marker*>{mb, ma, mroot}));
  EXPECT_EQ(b->getComponentsInParent<Marker>(), (std::vector<Marker*>{mroot}));
}

TEST_F(LifecycleTest, ObjectsAreFoundByNamePathTagAndType) {
  GameObject* root = GameObject::create("Root");
  GameObject* panel = GameObject::create("Panel");
  GameObject* button = GameObject::create("Button");
  GameObject* off = GameObject::create("Off");
  panel->transform()->setParent(root->transform());
  button->transform()->setParent(panel->transform());
  off->transform()->setParent(root->transform());
  off->setActive(false);
  button->setTag("Player");
  root->setTag("Player");
  Probe* p1 = addProbe(root);
  Probe* p2 = addProbe(button);
  Probe* p3 = addProbe(off);

  struct Case {
    const char* query;
    GameObject* expected;
  };
  // A plain name matches at any depth, but a path has to begin at a root object: "Panel/Button"
  // fails because Panel lies under Root. A leading slash is accepted, inactive objects are not
  // found, and an empty query gives null.
  const Case cases[] = {
      {"Root", root},
      {"Button", button},
      {"Root/Panel", panel},
      {"Root/Panel/Button", button},
      {"/Root/Panel/Button", button},
      {"Off", nullptr},
      {"Root/Off", nullptr},
      {"Panel/Button", nullptr},
      {"Root/Nothing", nullptr},
      {"", nullptr},
      {"Nothing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(GameObject::find(c.query), c.expected);
  }
  // Button was tagged first, yet Root leads the result, so the order does not depend on when the
  // tags were set.
  EXPECT_EQ(GameObject::findGameObjectsWithTag("Player"), (std::vector<GameObject*>{root, button}));
  EXPECT_EQ(GameObject::findWithTag("Player"), root);
  EXPECT_EQ(GameObject::findWithTag("Enemy"), nullptr);
  EXPECT_TRUE(button->compareTag("Player"));
  EXPECT_TRUE(p2->compareTag("Player"));

  EXPECT_EQ(findObjectsOfType<Probe>(), (std::vector<Probe*>{p1, p2}));
  EXPECT_EQ(findObjectsOfType<Probe>(true), (std::vector<Probe*>{p1, p2, p3}));
  EXPECT_EQ(findObjectOfType<Probe>(), p1);
  // Four objects exist and Off is inactive, which gives 3 without the flag and 4 with it.
  EXPECT_EQ(findObjectsOfType(GameObject::staticType()).size(), 3u);
  EXPECT_EQ(findObjectsOfType(GameObject::staticType(), true).size(), 4u);
  EXPECT_EQ(findObjectsOfType(Transform::staticType(), true).size(), 4u);

  destroy(root);
  EXPECT_EQ(GameObject::find("Root"), root);  // still there until the frame ends
  step();
  EXPECT_EQ(GameObject::find("Root"), nullptr);
  // Button was never destroyed by name; it goes because its ancestor Root did, and its tag and
  // component leave the queries with it.
  EXPECT_EQ(GameObject::find("Button"), nullptr);
  EXPECT_TRUE(GameObject::findGameObjectsWithTag("Player").empty());
  EXPECT_TRUE(findObjectsOfType<Probe>(true).empty());
}

}  // namespace
