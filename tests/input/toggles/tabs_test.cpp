// Tab groups with pages, highlights and the click sound, the lookup of tabs by name, and the
// multi-state toggle driven by clicks on the frame clock.
#include <string>
#include <vector>

#include "../input_test_support.h"
#include "audio/AudioManager.h"
#include "engine/audio/AudioSystem.h"
#include "engine/ui/Image.h"
#include "input/toggles/TabToggle.h"
#include "support/TestSupport.h"

namespace {

using engine::GameObject;
using engine::PointerInput::pointerDown;
using engine::PointerInput::pointerUp;
using halvorn::MultiObjectToggle;
using halvorn::TabToggle;
using halvorn::TabToggleGroup;

// Builds tabs and plain squares on the canvas of ClickFixture and clicks them through injected
// pointers. Tabs join their group in start, so a test builds them first and runs a frame before it
// asks the group anything.
struct TabsTest : inputtest::ClickFixture {
  GameObject* uiObject(const std::string& name, engine::Vector2 centre, float size = 80) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(canvasObj->transform(), false);
    auto* r = static_cast<engine::RectTransform*>(g->transform());
    r->setSizeDelta({size, size});
    r->setPosition({centre.x, centre.y, 0});
    return g;
  }
  // A tab with a background, a check mark child and a page.
  TabToggle* tab(const std::string& name, TabToggleGroup* group, bool on, engine::Vector2 centre) {
    GameObject* g = uiObject(name, centre);
    auto* back = g->addComponent<engine::ui::Image>();
    GameObject* check = uiObject(name + "Check", centre, 60);
    // The check mark is first placed on the canvas at the tab's centre and only then moved below
    // the tab, keeping its place.
    check->transform()->setParent(g->transform(), true);
    auto* mark = check->addComponent<engine::ui::Image>();
    auto* t = g->addComponent<TabToggle>();
    t->setTargetGraphic(back);
    t->setGraphic(mark);
    t->setToggleTransition(engine::ui::Toggle::ToggleTransition::None);
    t->setGroup(group);
    t->setIsOnWithoutNotify(on);
    GameObject* page = GameObject::create(name + "Page", true);
    // The page hangs beside the tab, not below it, so hiding a page can't hide the tab that has to
    // bring it back.
    page->transform()->setParent(canvasObj->transform(), false);
    t->RelativeNode = engine::ref(page);
    return t;
  }
  // A click takes two frames, one that sees the press and one that sees the release.
  void tap(engine::Vector2 p) {
    pointerDown(0, p);
    frame();
    pointerUp(0, p);
    frame();
  }
};

TEST_F(TabsTest, SwitchingTheSecondTabOnShowsItsPageAndMovesTheHighlight) {
  auto* sys = engine::audio::AudioSystem::current();
  sys->startCapture();
  auto* am = GameObject::create("AudioManager")->addComponent<halvorn::AudioManager>();
  // 4800 samples at 48000 a second last 0.1 s. The local variable owns the clip for the whole
  // test, since the component is given a plain pointer.
  auto clip = engine::AudioClip::fromSamples("tabclick", 1, 48000, std::vector<float>(4800, 0.5f));

  auto* group = GameObject::create("Tabs", true)->addComponent<TabToggleGroup>();
  TabToggle* a = tab("TabA", group, true, {300, 300});
  TabToggle* b = tab("TabB", group, false, {500, 300});
  // Added before the first frame, so that the tab finds it when it starts.
  b->gameObject()->addComponent<halvorn::UIAudio>()->click = clip.get();
  frame();
  // Joined in start; the one that started on is the current tab.
  const halvorn::ToggleGroupInfo& info = TabToggle::AllToggles.at(group->instanceId());
  // The static table is keyed by the group's instance id and lists the tabs in the order they were
  // made here.
  ASSERT_EQ(info.Toggles.size(), 2u);
  EXPECT_EQ(info.Toggles[0].get(), a);
  EXPECT_EQ(info.Toggles[1].get(), b);
  EXPECT_EQ(group->GetActiveToggle(), a);
  EXPECT_EQ(b->audio.get(), b->getComponent<halvorn::UIAudio>());

  auto playing = [&] {
    std::vector<std::string> names;
    // Entries without a source or a clip are skipped, so the list holds the names of sounds that
    // are really loaded.
    for (auto& [key, snd] : am->audioSE)
      if (snd.snd && snd.snd->clip()) names.push_back(snd.snd->clip()->name());
    return names;
  };
  // A click on the second tab.
  tap({500, 300});
  EXPECT_TRUE(b->isOn());
  EXPECT_FALSE(a->isOn());
  EXPECT_EQ(group->GetActiveToggle(), b);
  EXPECT_EQ(group->GetCurrToggleName(), "TabB");
  EXPECT_TRUE(b->RelativeNode->activeSelf());
  EXPECT_FALSE(a->RelativeNode->activeSelf());
  EXPECT_TRUE(b->graphic()->enabled());
  EXPECT_FALSE(a->graphic()->enabled());
  // Two tabs changed state, but only one sound may play: the one of the tab switched on.
  EXPECT_EQ(playing(), std::vector<std::string>{"tabclick"});

  // Back by name; the first tab has no sound of its own.
  frames(10, 0.05);
  // The frames before this cover 0.5 s, well past the 0.1 s clip, so a sound found below could
  // only come from this switch. The checks follow without a frame, as the switch by name takes
  // effect at once.
  group->ActiveToggle("TabA");
  EXPECT_TRUE(a->isOn());
  EXPECT_FALSE(b->isOn());
  EXPECT_EQ(group->GetCurrToggleName(), "TabA");
  EXPECT_TRUE(a->RelativeNode->activeSelf());
  EXPECT_FALSE(b->RelativeNode->activeSelf());
  EXPECT_TRUE(a->graphic()->enabled());
  EXPECT_FALSE(b->graphic()->enabled());
  EXPECT_TRUE(playing().empty());
}

TEST_F(TabsTest, AnUnknownNameWarnsAndChangesNothing) {
  auto* group = GameObject::create("Tabs", true)->addComponent<TabToggleGroup>();
  TabToggle* a = tab("TabA", group, true, {300, 300});
  TabToggle* b = tab("TabB", group, false, {500, 300});
  frame();
  // The second tab is made current first, so that a wrong fall back to the first tab, or to none,
  // would show.
  group->ActiveToggle("TabB");
  // Captured only from here, so the exact comparison of the lines covers the failed lookup alone.
  testsupport::LogCapture log;
  group->ActiveToggle("TabC");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"No toggle:TabC found!"});
  EXPECT_TRUE(log.contains(engine::LogType::Warning, "No toggle:TabC found!"));
  EXPECT_TRUE(b->isOn());
  EXPECT_FALSE(a->isOn());
  EXPECT_EQ(group->GetActiveToggle(), b);
  EXPECT_TRUE(b->RelativeNode->activeSelf());
  EXPECT_FALSE(a->RelativeNode->activeSelf());
}

TEST_F(TabsTest, ATabWithoutAGroupLogsAnError) {
  // Starts before the tab is built, so the error is caught whether it comes while building or in
  // the first frame.
  testsupport::LogCapture log;
  TabToggle* lonely = tab("Lonely", nullptr, false, {300, 300});
  frame();
  EXPECT_TRUE(log.contains(engine::LogType::Error, "No toggle group for Lonely"));
  // Still a working toggle: switching it on shows its page.
  lonely->setIsOn(true);
  EXPECT_TRUE(lonely->isOn());
}

TEST_F(TabsTest, AGroupBeforeAnyTabIsOnHasNoCurrentTab) {
  auto* group = GameObject::create("Tabs", true)->addComponent<TabToggleGroup>();
  // Lets the group stand with no tab on, which is the state under test.
  group->setAllowSwitchOff(true);
  tab("TabA", group, false, {300, 300});
  frame();
  EXPECT_EQ(group->GetActiveToggle(), nullptr);
  // The name is then empty, and asking for it must not fail on the missing tab.
  EXPECT_EQ(group->GetCurrToggleName(), "");
}

// Successive clicks cycle 0 -> 1 -> 2 -> 0; a check that refuses 2 keeps it at 1.
TEST_F(TabsTest, AThreeStateToggleCyclesAndCanBeVetoed) {
  GameObject* g = uiObject("Multi", {400, 300});
  // Gives the parent an area that the taps can hit.
  g->addComponent<engine::ui::Image>();
  g->addComponent<engine::ui::Toggle>();
  auto* multi = g->addComponent<MultiObjectToggle>();
  std::vector<engine::ui::Image*> looks;
  for (int i = 0; i < 3; ++i) {
    GameObject* state = uiObject("State" + std::to_string(i), {400, 300}, 60);
    state->transform()->setParent(g->transform(), true);
    looks.push_back(state->addComponent<engine::ui::Image>());
    // The states lie over the middle of the parent, right where the taps land; as raycast targets
    // they would take the hits in its place.
    looks.back()->setRaycastTarget(false);
    // The order of this list is the index that SelectedIndex and the callbacks use.
    multi->Selectables.push_back(engine::ref(state));
  }
  std::vector<int> selected;
  // Set before the first frame, so the list compared after the cycle also shows that starting at
  // state 0 reports nothing.
  multi->OnSelected = [&](int32_t i) { selected.push_back(i); };
  frame();
  // One digit for each state in list order, 1 for active: "010" means that only state 1 is shown.
  auto shown = [&] {
    std::string s;
    for (auto& o : multi->Selectables) s += o->activeSelf() ? "1" : "0";
    return s;
  };
  EXPECT_EQ(shown(), "100");
  EXPECT_EQ(multi->toggle->targetGraphic(), looks[0]);

  const struct {
    int index;
    const char* shown;
  } steps[] = {{1, "010"}, {2, "001"}, {0, "100"}};
  for (const auto& s : steps) {
    tap({400, 300});
    EXPECT_EQ(multi->SelectedIndex, s.index);
    EXPECT_EQ(shown(), s.shown);
    // The toggle's target graphic has to follow the shown state, or its tint would go to a hidden
    // image.
    EXPECT_EQ(multi->toggle->targetGraphic(), looks[size_t(s.index)]);
  }
  EXPECT_EQ(selected, (std::vector<int>{1, 2, 0}));

  std::vector<int> asked;
  multi->OnCheckSelect = [&](int32_t i) {
    asked.push_back(i);
    return i != 2;
  };
  tap({400, 300});
  tap({400, 300});
  tap({400, 300});
  EXPECT_EQ(multi->SelectedIndex, 1);
  EXPECT_EQ(shown(), "010");
  // The first tap goes from 0 to 1. The second asks for 2 and is refused, and the third asks for 2
  // again: a refused state is neither skipped nor remembered.
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 2}));
  // Only the accepted step to 1 was added; a refused one isn't reported.
  EXPECT_EQ(selected, (std::vector<int>{1, 2, 0, 1}));

  // Select jumps there and reports it, check or not.
  multi->Select(2);
  EXPECT_EQ(shown(), "001");
  EXPECT_EQ(selected.back(), 2);
}

TEST_F(TabsTest, AToggleWithoutStatesIgnoresClicks) {
  GameObject* g = uiObject("Multi", {400, 300});
  g->addComponent<engine::ui::Image>();
  auto* toggle = g->addComponent<engine::ui::Toggle>();
  auto* multi = g->addComponent<MultiObjectToggle>();
  int calls = 0;
  multi->OnSelected = [&](int32_t) { ++calls; };
  frame();
  tap({400, 300});
  // Proves that the tap arrived, so the unchanged index and the missing callback aren't due to a
  // missed click.
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(multi->SelectedIndex, 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace

namespace {

// A copy of a tab keeps the toggle's own settings along with the tab's page.
TEST_F(TabsTest, ACopiedTabKeepsItsToggleSettingsAndPage) {
  // Registered before the copy is made; the tests above, which only add components directly, do
  // without it.
  halvorn::RegisterToggleComponents();
  GameObject* root = uiObject("Bar", {400, 300}, 300);
  // The group sits on the copied root itself, so the tab's link to it stays inside the copied
  // tree.
  auto* group = root->addComponent<TabToggleGroup>();
  group->setAllowSwitchOff(true);
  TabToggle* t = tab("TabA", group, true, {400, 300});
  t->transform()->setParent(root->transform(), true);
  // The helper puts the page on the canvas; moved below the root, it is copied along and the new
  // tab can point at its own page.
  t->RelativeNode->transform()->setParent(root->transform(), true);
  t->setInteractable(false);
  GameObject* copy = engine::instantiate(*root);
  auto* c = copy->transform()->find("TabA")->gameObject()->getComponent<TabToggle>();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->isOn());
  EXPECT_FALSE(c->interactable());
  ASSERT_NE(c->graphic(), nullptr);
  // The copy's graphic must be its own check mark, not the one of the source tab.
  EXPECT_EQ(c->graphic()->gameObject()->transform()->parent(), c->transform());
  ASSERT_TRUE(c->RelativeNode.alive());
  EXPECT_EQ(c->RelativeNode->name(), "TabAPage");
  // Same name but another object: switching the copy must not show or hide the source's page.
  EXPECT_NE(c->RelativeNode.get(), t->RelativeNode.get());
  EXPECT_EQ(c->group(), copy->getComponent<TabToggleGroup>());
  EXPECT_TRUE(copy->getComponent<TabToggleGroup>()->allowSwitchOff());
}

}  // namespace
