// The extension operations: smart anchors and pivots that keep a rectangle in place, the
// depth-first searches, fades with DontFade exclusions and alpha caps, and a script that uses
// the operations as members on a built window (user data, script-bound components, tweens).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Renderers.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiComponents.h"
#include "script/LuaMgr.h"
#include "support/TestSupport.h"
#include "ui/extensions/ExtensionsBindings.h"
#include "ui/extensions/MyExtensions.h"

namespace {
using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using halvorn::MyExtensions;

// Runs the MyExtensions operations on small trees under an 800 by 600 canvas and compares
// geometry, search results, colours and completion counts. Tweens advance only when a test steps
// the runtime's loop, so the number of frames decides whether a fade is halfway, finished or
// waiting. The fixture creates the runtime before any object and drops it last; the object
// pointers held by tests are plain and unowned. A derived fixture adds a script state on top, to
// call the same operations as members from Lua.
class ExtensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<engine::Runtime>();
    engine::ui::registerUiComponents();
    canvas_ = GameObject::create("Canvas", true);
    canvas_->addComponent<engine::ui::Canvas>();
    rect(canvas_)->setSizeDelta({800, 600});
  }
  void TearDown() override { runtime_.reset(); }
  // The cast is unchecked: it fits only objects created with true as the second argument, which
  // gives them a rectangle transform.
  static RectTransform* rect(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }
  GameObject* child(const char* name, GameObject* parent) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    return g;
  }
  // One step is 0.1 s by default, so frames(5) covers 0.5 s and frames(8) covers 0.8 s.
  void frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) runtime_->loop().step(dt);
  }
  // Compares x and y only; a difference in z goes unnoticed.
  static void expectNear(const engine::Vector3& a, const engine::Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3);
    EXPECT_NEAR(a.y, b.y, 1e-3);
  }

  std::unique_ptr<engine::Runtime> runtime_;
  GameObject* canvas_ = nullptr;
};

TEST_F(ExtensionsTest, SmartAnchorsKeepTheRectangleOnScreen) {
  GameObject* panel = child("Panel", canvas_);
  RectTransform* rt = rect(panel);
  rt->setAnchorMin({0.5f, 0.5f});
  rt->setAnchorMax({0.5f, 0.5f});
  // An off-centre pivot makes the position correction differ per axis, so a mix-up of x and y
  // would move the corners.
  rt->setPivot({0.25f, 0.75f});
  rt->setSizeDelta({200, 100});
  rt->setAnchoredPosition({30, -20});
  auto before = rt->getWorldCorners();
  // The size is the anchor span plus the size delta. Moving the maximum from 0.5 to 1 widens the
  // span from 0 to 400 by 300, so the delta has to become -200 by -200 to keep 200 by 100.
  MyExtensions::setAnchorMax(rt, {1, 1});
  auto after = rt->getWorldCorners();
  for (int i = 0; i < 4; ++i) expectNear(after[i], before[i]);
  EXPECT_FLOAT_EQ(rt->anchorMax().x, 1);
  EXPECT_FLOAT_EQ(rt->anchorMax().y, 1);
  // Half the parent's width and height went from the size delta to the anchors.
  EXPECT_NEAR(rt->sizeDelta().x, 200 - 400, 1e-3);
  EXPECT_NEAR(rt->sizeDelta().y, 100 - 300, 1e-3);

  // An anchor outside the parent may go further out; one inside cannot pass 1.
  MyExtensions::setAnchorMin(rt, {-0.5f, 2.f});
  // Both requests are cut to the parent's range, as the anchor started inside it: -0.5 becomes 0
  // and 2 becomes 1.
  EXPECT_FLOAT_EQ(rt->anchorMin().x, 0.f);
  EXPECT_FLOAT_EQ(rt->anchorMin().y, 1.f);
  // Set directly on the transform, which skips the limit, to get a starting anchor already outside
  // the parent.
  rt->setAnchorMax({1.2f, 1.f});
  MyExtensions::setAnchorMax(rt, {1.5f, 1.f});
  EXPECT_FLOAT_EQ(rt->anchorMax().x, 1.5f);
  // Axis 2 does not exist on a rectangle, where 0 is x and 1 is y; the call reports this by
  // returning false.
  EXPECT_FALSE(MyExtensions::SetAnchorSmart(rt, 0.5f, 2, true, true, true, false, false));
}

TEST_F(ExtensionsTest, SmartPivotKeepsTheRectangleAndResizeIsAboutThePivot) {
  RectTransform* rt = rect(child("Panel", canvas_));
  rt->setSizeDelta({100, 40});
  rt->setAnchoredPosition({10, 10});
  auto before = rt->getWorldCorners();
  MyExtensions::setPivot(rt, {0, 1});
  auto after = rt->getWorldCorners();
  for (int i = 0; i < 4; ++i) expectNear(after[i], before[i]);
  EXPECT_FLOAT_EQ(rt->pivot().x, 0);
  EXPECT_FALSE(MyExtensions::SetPivotSmart(rt, 0.5f, 3, true, false));

  // The pivot (top left) stays where it is while the rectangle grows.
  engine::Vector3 pivotWorld = rt->position();
  // position() is the world point of the pivot, so it must be equal before and after, although the
  // size goes from 100 by 40 to 300 by 90.
  MyExtensions::SetSize(rt, {300, 90});
  EXPECT_NEAR(rt->rect().width, 300, 1e-3);
  EXPECT_NEAR(rt->rect().height, 90, 1e-3);
  expectNear(rt->position(), pivotWorld);
}

TEST_F(ExtensionsTest, SearchesGoDepthFirstThroughEachSubtree) {
  GameObject* root = child("Root", canvas_);
  GameObject* first = child("First", root);
  GameObject* deep = child("Target", child("Inner", first));
  GameObject* second = child("Target", root);
  child("Target", second);
  second->setActive(false);
  // The match under First/Inner lies deeper than the second child of the root, yet comes first; a
  // breadth-first search would return the other one.
  EXPECT_EQ(MyExtensions::FindInChild(root, "Target"), deep->transform());
  // Three matches: the deep one, the inactive second child and the one inside it. Neither an
  // inactive object nor a match ends the descent.
  auto all = MyExtensions::FindAllChildrenWithName(root, "Target");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], deep->transform());
  EXPECT_EQ((*all)[1], second->transform());
  EXPECT_EQ(MyExtensions::FindFirstChildWithName(root->transform(), "Target"), deep->transform());
  // A null root gives a failed result, not an empty list.
  EXPECT_FALSE(MyExtensions::FindAllChildrenWithName(nullptr, "Target"));
  EXPECT_EQ(MyExtensions::FindInChild(root, "Nothing"), nullptr);

  // GetComponentInParent stops below the root and answers at the first carrier.
  first->addComponent<halvorn::DontFade>();
  const auto& type = halvorn::DontFade::staticType();
  // The last argument is the root that bounds the climb. With null the search goes from Target
  // through Inner up to First; with First as the root it stops before looking at First and finds
  // nothing.
  EXPECT_EQ(MyExtensions::GetComponentInParent(deep, type, false, nullptr), first->getComponent<halvorn::DontFade>());
  EXPECT_EQ(MyExtensions::GetComponentInParent(deep, type, false, first->transform()), nullptr);
}

TEST_F(ExtensionsTest, FadesSkipDontFadeAndRespectAlphaCaps) {
  GameObject* root = child("Root", canvas_);
  auto* a = child("A", root)->addComponent<engine::ui::Image>();
  GameObject* kept = child("Kept", root);
  kept->addComponent<halvorn::DontFade>();
  auto* b = child("B", kept)->addComponent<engine::ui::Image>();
  GameObject* capped = child("Capped", root);
  auto* c = capped->addComponent<engine::ui::Image>();
  capped->addComponent<halvorn::FadeToThisAlpha>()->ToAlpha = 0.4f;
  GameObject* off = child("Off", root);
  off->setActive(false);
  auto* d = off->addComponent<engine::ui::Image>();

  // Starts the later fade from 0. B keeps its alpha because the DontFade sits on its parent, while
  // the inactive D is still changed.
  MyExtensions::SetToAlpha(root, 0.f);
  EXPECT_FLOAT_EQ(a->color().a, 0);
  EXPECT_FLOAT_EQ(b->color().a, 1);
  EXPECT_FLOAT_EQ(d->color().a, 0);
  int done = 0;
  MyExtensions::FadeTo(root, 1.f, 0.5f, [&] { ++done; });
  // 0.8 s, well past the 0.5 s fade. The capped image ends at 0.4, the smaller of the target 1 and
  // its own cap, and the callback has run once for the whole tree.
  frames(8);
  EXPECT_FLOAT_EQ(a->color().a, 1);
  EXPECT_FLOAT_EQ(c->color().a, 0.4f);
  EXPECT_EQ(done, 1);

  // A tree whose every graphic is excluded makes no tween and never completes.
  done = 0;
  MyExtensions::FadeOut(kept, 0.2f, [&] { ++done; });
  frames(5);
  EXPECT_EQ(done, 0);
  EXPECT_FLOAT_EQ(b->color().a, 1);
  // A disabled DontFade excludes nothing.
  kept->getComponent<halvorn::DontFade>()->setEnabled(false);
  MyExtensions::SetToAlpha(kept, 0.25f);
  EXPECT_FLOAT_EQ(b->color().a, 0.25f);
}

TEST_F(ExtensionsTest, RenderersFadeAndTakeColoursThroughTheirMaterials) {
  using engine::render::SpriteRenderer;
  GameObject* root = GameObject::create("World", true);
  auto* plain = child("Plain", root)->addComponent<SpriteRenderer>();
  GameObject* kept = child("Kept", root);
  auto* marked = kept->addComponent<SpriteRenderer>();
  // Disabled from the start, to show that SetToColor and SetToAlpha treat the switch differently.
  kept->addComponent<halvorn::DontFade>()->setEnabled(false);
  GameObject* shielded = child("Shielded", kept);
  auto* below = shielded->addComponent<SpriteRenderer>();
  GameObject* capped = child("Capped", root);
  capped->setActive(false);
  auto* cappedRenderer = capped->addComponent<SpriteRenderer>();
  capped->addComponent<halvorn::FadeToThisAlpha>()->ToAlpha = 0.3f;
  auto* image = child("Image", canvas_)->addComponent<engine::ui::Image>();
  // Moved out of the canvas so that one tree holds both renderers and a UI graphic.
  image->transform()->setParent(root->transform(), false);

  // SetToColor: a DontFade on the renderer's own object excludes it even when disabled; one on
  // an ancestor does not.
  const engine::Color red{1, 0, 0, 1};
  MyExtensions::SetToColor(root, red);
  EXPECT_EQ(plain->material()->color(), red);
  EXPECT_EQ(cappedRenderer->material()->color(), red);
  EXPECT_EQ(below->material()->color(), red);
  EXPECT_EQ(marked->material()->color(), engine::Color::white());
  // Each renderer changes its own copy, never the shared default material.
  EXPECT_EQ(plain->sharedMaterial()->color(), red);
  EXPECT_NE(plain->material(), marked->material());

  // SetToAlpha and FadeTo: an enabled DontFade on the object or an ancestor excludes it.
  kept->getComponent<halvorn::DontFade>()->setEnabled(true);
  MyExtensions::SetToAlpha(root, 0.f);
  EXPECT_FLOAT_EQ(plain->material()->color().a, 0);
  // Red is still 1 from SetToColor: the alpha change leaves the other channels alone.
  EXPECT_FLOAT_EQ(plain->material()->color().r, 1);
  EXPECT_FLOAT_EQ(cappedRenderer->material()->color().a, 0);
  EXPECT_FLOAT_EQ(marked->material()->color().a, 1);
  EXPECT_FLOAT_EQ(below->material()->color().a, 1);
  EXPECT_FLOAT_EQ(image->color().a, 0);

  int done = 0;
  MyExtensions::FadeTo(root, 1.f, 0.5f, [&] { ++done; });
  // 0.3 s of the 0.5 s fade, so alpha must be strictly between 0 and 1; the five steps after it
  // bring the total to 0.8 s.
  frames(3);
  EXPECT_GT(plain->material()->color().a, 0);
  EXPECT_LT(plain->material()->color().a, 1);
  frames(5);
  EXPECT_FLOAT_EQ(plain->material()->color().a, 1);
  EXPECT_FLOAT_EQ(cappedRenderer->material()->color().a, 0.3f);
  EXPECT_FLOAT_EQ(image->color().a, 1);
  EXPECT_EQ(done, 1);

  // Renderers only, all excluded: no tween, no completion.
  done = 0;
  MyExtensions::FadeOut(kept, 0.2f, [&] { ++done; });
  frames(5);
  EXPECT_EQ(done, 0);
  EXPECT_FLOAT_EQ(marked->material()->color().a, 1);

  // A tree of renderers alone completes on the last renderer's tween.
  GameObject* lone = GameObject::create("Lone", true);
  auto* loneRenderer = lone->addComponent<SpriteRenderer>();
  // Still white after the colours and fades above, which shows that they did not leak into the
  // default material a new renderer starts with.
  EXPECT_EQ(loneRenderer->sharedMaterial()->color(), engine::Color::white());
  MyExtensions::FadeOut(lone, 0.2f, [&] { ++done; });
  frames(5);
  EXPECT_EQ(done, 1);
  EXPECT_FLOAT_EQ(loneRenderer->material()->color().a, 0);
}

TEST_F(ExtensionsTest, FadeInOutBlinksUntilStopped) {
  GameObject* g = child("Blink", canvas_);
  auto* image = g->addComponent<engine::ui::Image>();
  MyExtensions::FadeInOut(g, 0.5f);
  // Five steps of 0.1 s are exactly the fade time of 0.5 s.
  frames(5);  // the fade to 0 is over
  EXPECT_NEAR(image->color().a, 0, 1e-4);
  frames(10);  // the wait, then back to the start
  EXPECT_NEAR(image->color().a, 1, 1e-4);
  MyExtensions::StopFadeInOut(g);
  // Stopping switches the component off but leaves it on the object.
  EXPECT_FALSE(g->getComponent<halvorn::FadeInOut>()->enabled());
  // Another full second: a blink still running would have taken alpha away from 1.
  frames(10);
  EXPECT_NEAR(image->color().a, 1, 1e-4);
}

// Adds a restarted script manager whose modules come from a temporary directory. The file finder
// is shared by the whole process, so its search paths are saved first and put back afterwards.
// Bindings go in after Restart, as they are registered on the state the manager then holds.
class ExtensionsLua : public ExtensionsTest {
 protected:
  void SetUp() override {
    ExtensionsTest::SetUp();
    saved_ = engine::lua::FileFinder::instance().searchPaths();
    mgr().Restart();
    halvorn::RegisterExtensionsBindings(*mgr().lua);
    mgr().lua->setIndexErrors(false);
    mgr().AddLuaSearchPath(dir_.path.string());
  }
  void TearDown() override {
    // Scripts are closed before the base class drops the runtime, because script values such as
    // the global shop refer to its objects.
    mgr().Close();
    auto& f = engine::lua::FileFinder::instance();
    f.clear();
    for (auto& p : saved_) f.addSearchPath(p);
    ExtensionsTest::TearDown();
  }
  static halvorn::LuaMgr& mgr() { return halvorn::LuaMgr::Instance(); }
  // Gives the first result if it is a string, "<nothing>" for no result and "?" for another type,
  // so a failed chunk shows up as a mismatch in the comparison.
  std::string lua(const std::string& code) {
    auto r = mgr().lua->doString(code);
    return r.empty() ? "<nothing>" : r[0].isString() ? r[0].toString() : "?";
  }
  testsupport::TempDir dir_;
  // The reference is stripped from the type to keep a copy; a reference would be emptied by
  // clear() in TearDown.
  std::remove_cvref_t<decltype(engine::lua::FileFinder::instance().searchPaths())> saved_;
};

TEST_F(ExtensionsLua, ScriptsUseTheOperationsAsMembersOnAWindow) {
  // params is the table given to AddComponentLua, so { 'Sale' } makes title 'Sale'.
  dir_.write("Shop.lua", R"lua(
    local Shop = {}
    Shop.__index = Shop
    function Shop.new(cls, go, params) return setmetatable({ go = go, title = params[1] }, cls) end
    return Shop)lua");
  // Fails while loading: attaching it must return nil and log one error.
  dir_.write("Bad.lua", "error('bad class')");
  // Two objects are called Buy. Depth first, the one under Body comes before the direct child,
  // hence the expected parent name "Body" and the count 2.
  nlohmann::json window = nlohmann::json::parse(R"({"name": "Shop", "rect": true,
    "transform": {"sizeDelta": [400, 300]}, "components": [{"type": "Image"}],
    "children": [
      {"name": "Body", "rect": true, "children": [{"name": "Buy", "rect": true, "components": [{"type": "Image"}]}]},
      {"name": "Title", "rect": true, "components": [{"type": "Text"}]},
      {"name": "Buy", "rect": true}]})");
  auto made = engine::instantiate(window, canvas_->transform());
  ASSERT_TRUE(made) << made.message();
  mgr().lua->setGlobal("shop", *made);
  // Has to exist before the script runs in order to catch the error from Bad.lua.
  testsupport::LogCapture log;
  EXPECT_EQ(lua(R"lua(
    local out = {}
    local buy = shop:FindInChild('Buy')
    out[#out + 1] = buy.parent.name
    out[#out + 1] = #shop:FindAllChildrenWithName('Buy')
    out[#out + 1] = shop.transform:FindFirstChildWithName('Title').name
    local holder = Engine.GameObject.New('Holder')
    holder:SetParent(shop)
    out[#out + 1] = holder.transform.parent.name .. ' ' .. holder.transform.localScale.x
    -- user data on any component of the object
    local image = shop:GetComponent(typeof(Engine.UI.Image))
    image:SetUserData('price', 12)
    out[#out + 1] = tostring(image:GetUserData('price')) .. ' ' .. tostring(image:GetUserData('nothing'))
    -- a script-bound component attached and found again, ignoring letter case
    local ins = shop:AddComponentLua('ui/Shop.lua', { 'Sale' })
    out[#out + 1] = ins.title .. ' ' .. tostring(shop:GetComponentLua('shop') == ins) .. ' ' ..
                    tostring(shop:GetComponentLua() == ins)
    out[#out + 1] = tostring(shop:AddComponentLua('Bad', {}))
    shop:SetToAlpha(0.5)
    out[#out + 1] = string.format('%.2f', image.color.a)
    local title = shop.transform:FindFirstChildWithName('Title'):GetComponent(typeof(Engine.UI.Text))
    done = false
    title:DoText('Hello', 0.3, function() done = true end)
    shop.transform:DoMoveDeltaX(50, 0.2)
    return table.concat(out, ' | '))lua"),
            "Body | 2 | Title | Shop 1 | 12 nil | Sale true true | nil | 0.50");
  EXPECT_EQ(log.count(engine::LogType::Error, "bad class"), 1);
  // 0.5 s, enough for both the 0.3 s text tween and the 0.2 s move.
  frames(5);
  // shop and done are globals, so this second chunk can still read them. The final 0 says that the
  // failed attachment of Bad left no LuaMono behind that is not inited.
  EXPECT_EQ(lua(R"lua(
    local title = shop.transform:FindFirstChildWithName('Title'):GetComponent(typeof(Engine.UI.Text))
    local bad = 0
    for _, m in ipairs(shop:GetComponents(typeof(LuaMono))) do if not m.inited then bad = bad + 1 end end
    return string.format('%s %s %.0f %d', title.text, tostring(done), shop.transform.anchoredPosition.x, bad))lua"),
            "Hello true 50 0");
}

}  // namespace
