// The UI manager: roots, cameras and modes, reference resolution, padding masks and the automatic
// inset, window loading with the cache and the loader hooks, sub-layouts, layers, the input
// block, the top-most hit and the other services.
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tween.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "io/DUtil.h"
#include "manager_support.h"
#include "ui/nodes/UiNodes.h"

using namespace engine;
using namespace halvorn;
using uimanagertest::ManagerFixture;

// Stands in for the audio layer's listener, which the manager reaches by its type name.
namespace fakeaudio {
// Tests that need it call staticType() before the first mode change, so the type can already be
// looked up by name when the manager wants a listener. It adds nothing to Behaviour; the tests
// only look at whether it exists and whether it is enabled.
class AudioListener : public engine::Behaviour {
  ENGINE_OBJECT(AudioListener, engine::Behaviour)
};
}  // namespace fakeaudio

namespace {

using fakeaudio::AudioListener;

// Smallest window that can be hit at two depths: a 400 x 300 image with a child image at the same
// centre. Tests count on OK being child 0 and lying in front of its parent, so keep it free of an
// offset.
const char* kLogin = R"({"name": "Login", "rect": true,
  "transform": {"sizeDelta": [400, 300]},
  "components": [{"type": "Image", "fields": {"color": [1, 0, 0, 1]}}],
  "children": [{"name": "OK", "rect": true, "components": [{"type": "Image"}]}]})";

// Records the calls of the two loader hooks. The id that the start hook returns must come back in
// the matching end call; numbering starts at 7 so that a default such as 0 cannot pass for it.
struct Hooks {
  std::vector<std::string> starts;
  std::vector<std::pair<std::string, int32_t>> ends;
  int32_t nextId = 7;
  // Both lambdas hold this, so the Hooks object must stay alive and must not be moved while a load
  // can still finish.
  void install(UIManager* m) {
    m->startLoaderFunc = [this](const std::string& f, float weight) {
      EXPECT_EQ(weight, 1.0f);
      starts.push_back(f);
      return nextId++;
    };
    m->endLoaderFunc = [this](const std::string& f, int32_t id) { ends.emplace_back(f, id); };
  }
};

// Tells a division by a zero size, which gives infinity or NaN, from an ordinary offset.
bool finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Equal to a thousandth of a canvas unit (the inset is worked out in floats).
::testing::AssertionResult near(Vector2 a, Vector2 b) {
  // A NaN in either vector makes the comparison false, so it ends as a failure and not as a match.
  if (std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") is not (" << b.x << ", " << b.y << ")";
}

}  // namespace

// Starts with a main camera that already hears, because UI mode has to take over from it: the main
// camera goes off and the UI camera gets the enabled listener. The second call at the end proves
// that the roots are looked up before they are made.
TEST_F(ManagerFixture, UiModeBuildsTheRootCameraAndEventSystemOnce) {
  (void)AudioListener::staticType();
  GameObject* mainObj = GameObject::create("Main Camera");
  mainObj->setTag("MainCamera");
  mainObj->addComponent<Camera>();
  auto* mainListener = mainObj->addComponent<AudioListener>();

  UIManager::ChangeToUIMode();
  GameObject* root = UIManager::uiRoot.get();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name(), "UICanvas");
  EXPECT_EQ(root->layer(), Layers::nameToLayer("UI"));
  // The object and its listener are checked apart. Were only the object switched off, activating
  // it again would bring a second enabled listener back beside that of the UI camera.
  EXPECT_FALSE(mainObj->activeSelf());
  EXPECT_FALSE(mainListener->enabled());

  Camera* cam = UIManager::uiCamera.get();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->gameObject()->name(), "UICamera");
  EXPECT_TRUE(cam->orthographic);
  EXPECT_EQ(cam->depth, 10);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 6.4f);
  EXPECT_EQ(cam->cullingMask, 1 << 5);
  EXPECT_EQ(cam->nearClipPlane, 1);
  EXPECT_EQ(cam->clearFlags, CameraClearFlags::Skybox);
  EXPECT_EQ(cam->backgroundColor, Color::black());
  auto* camListener = cam->gameObject()->getComponent<AudioListener>();
  ASSERT_NE(camListener, nullptr);
  EXPECT_TRUE(camListener->enabled());

  ui::Canvas* canvas = UIManager::uiCanvas.get();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->renderMode(), ui::RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->worldCamera(), cam);
  EXPECT_EQ(canvas->planeDistance(), 10);
  EXPECT_NE(root->getComponent<ui::GraphicRaycaster>(), nullptr);
  auto* scaler = root->getComponent<ui::CanvasScaler>();
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(scaler->uiScaleMode(), ui::CanvasScaler::ScaleMode::ScaleWithScreenSize);
  // The reference size is the widened one, not the design size: 1600 / 720 is wider than 1280 /
  // 720, so the height stays 720 and the width becomes 720 * 1600 / 720 = 1600.
  EXPECT_EQ(scaler->referenceResolution(), (Vector2{1600, 720}));
  EXPECT_EQ(scaler->screenMatchMode(), ui::CanvasScaler::ScreenMatchMode::MatchWidthOrHeight);
  EXPECT_EQ(scaler->matchWidthOrHeight(), 0);

  GameObject* events = GameObject::find("EventSystem");
  ASSERT_NE(events, nullptr);
  EXPECT_NE(events->getComponent<ui::EventSystem>(), nullptr);
  auto* module = events->getComponent<ui::StandaloneInputModule>();
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->forceModuleActive);
  // All three objects must survive a scene change together, since the canvas renders through this
  // camera and gets its input through this event system.
  for (GameObject* g : {root, cam->gameObject(), events}) EXPECT_EQ(g->scene().name(), "DontDestroyOnLoad");

  // Again: the same objects are found, nothing is made twice.
  UIManager::ChangeToUIMode();
  EXPECT_EQ(UIManager::uiRoot.get(), root);
  EXPECT_EQ(findObjectsOfType<ui::EventSystem>().size(), 1u);
  // The flag includes inactive objects. It is needed here because UI mode has switched the main
  // camera's object off; the two are that camera and UICamera.
  EXPECT_EQ(findObjectsOfType<Camera>(true).size(), 2u);
}

// UI mode runs before the main camera exists, so the camera is still active when the scene modes
// look for it. The main camera gets no listener from the test, so the one read from it below must
// have been added by the manager.
TEST_F(ManagerFixture, SceneModesPickTheRootsAndTheCameraThatHears) {
  (void)AudioListener::staticType();
  UIManager::ChangeToUIMode();
  GameObject* mainObj = GameObject::create("Main Camera");
  mainObj->setTag("MainCamera");
  Camera* main = mainObj->addComponent<Camera>();
  GameObject* stray = GameObject::create("stray");
  auto* strayListener = stray->addComponent<AudioListener>();
  Camera* hud = GameObject::create("HUDCamera")->addComponent<Camera>();

  struct Case {
    bool fake;
    bool mainHears, uiHears;
  };
  // Both cases run on the same objects with no reset between them. The second pass therefore also
  // checks a direct change of mode: the listener that scene mode enabled on the main camera has to
  // go off again.
  for (const Case& c : {Case{false, true, false}, Case{true, false, true}}) {
    SCOPED_TRACE(c.fake ? "fake scene mode" : "scene mode");
    c.fake ? UIManager::ChangeToFakeSceneMode() : UIManager::ChangeToSceneMode();
    GameObject* sceneRoot = UIManager::sceneRoot.get();
    ASSERT_NE(sceneRoot, nullptr);
    EXPECT_EQ(sceneRoot->name(), "Canvas");
    EXPECT_EQ(sceneRoot->layer(), Layers::nameToLayer("SceneUI"));
    ui::Canvas* sc = UIManager::sceneCanvas.get();
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->worldCamera(), main);
    EXPECT_EQ(sc->planeDistance(), 50);
    EXPECT_EQ(sc->ownSortingOrder(), 1);
    EXPECT_EQ(UIManager::sceneCamera.get(), main);
    EXPECT_EQ(main->clearFlags, CameraClearFlags::SolidColor);
    EXPECT_EQ(main->backgroundColor, Color::black());
    EXPECT_EQ(UIManager::hudCamera.get(), hud);
    EXPECT_FALSE(strayListener->enabled());  // every listener was switched off for the scene root
    EXPECT_EQ(mainObj->getComponent<AudioListener>()->enabled(), c.mainHears);
    Camera* ui = UIManager::uiCamera.get();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->clearFlags, CameraClearFlags::Depth);
    EXPECT_EQ(ui->gameObject()->getComponent<AudioListener>()->enabled(), c.uiHears);
  }
  EXPECT_EQ(findObjectsOfType<ui::Canvas>().size(), 2u);  // "Canvas" was found the second time

  // Leaving removes the listeners of the main camera and the stray object instead of disabling
  // them, and at once, as no frame runs before the checks. Only the UI camera is left to hear.
  UIManager::ExitSceneMode();
  EXPECT_EQ(UIManager::sceneCamera.get(), nullptr);
  EXPECT_EQ(mainObj->getComponent<AudioListener>(), nullptr);
  EXPECT_EQ(stray->getComponent<AudioListener>(), nullptr);
  auto* uiListener = UIManager::uiCamera->gameObject()->getComponent<AudioListener>();
  ASSERT_NE(uiListener, nullptr);
  EXPECT_TRUE(uiListener->enabled());
}

// Without a main camera there is nothing for a scene canvas to render through, so scene mode stops
// at the UI root. Lookups that ask for the scene root with true then give null, and callers must
// allow for that.
TEST_F(ManagerFixture, SceneModeWithoutAMainCameraKeepsTheUiRootOnly) {
  UIManager::ChangeToSceneMode();
  EXPECT_EQ(UIManager::sceneRoot.get(), nullptr);
  EXPECT_EQ(UIManager::sceneCamera.get(), nullptr);
  EXPECT_NE(UIManager::uiRoot.get(), nullptr);
  EXPECT_EQ(UIManager::FindUI("anything", true), nullptr);
  EXPECT_EQ(DUtil::createGameObjects("HUD", true), nullptr);
}

TEST_F(ManagerFixture, ReferenceResolutionWidensForScreensWiderThanTheDesign) {
  struct Case {
    Vector2 screen, design, expected;
  };
  // First row: 2400 / 1080 = 2.22 is wider than 1280 / 720 = 1.78, so the height stays and the
  // width becomes 720 * 2400 / 1080 = 1600. In the fifth, 1280 * 2340 / 1080 = 2773.33 is cut to
  // 2773. An equal aspect ratio, as in the second and third rows, leaves the design size alone.
  const Case cases[] = {
      {{2400, 1080}, {1280, 720}, {1600, 720}},
      {{1280, 720}, {1280, 720}, {1280, 720}},
      {{1080, 1920}, {720, 1280}, {720, 1280}},
      {{1000, 1000}, {720, 1280}, {1000 * 1280 / 1000, 1280}},
      {{2340, 1080}, {720, 1280}, {2773, 1280}},  // truncated, not rounded
      // No aspect ratio to compare: the design size stays.
      {{0, 0}, {1280, 720}, {1280, 720}},
      {{1600, 0}, {1280, 720}, {1280, 720}},
      {{1600, 720}, {1280, 0}, {1280, 0}},
      {{1600, 720}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.x << "x" << c.screen.y << " design " << c.design.x << "x"
                                      << c.design.y);
    EXPECT_EQ(UIManager::GetReferenceResolution(c.screen, c.design), c.expected);
  }
  // The form without arguments takes the current screen and the design size of the manager
  // component, here 1280 x 720 from the fixture.
  screen(2400, 1080);
  EXPECT_EQ(UIManager::GetReferenceResolution(), (Vector2{1600, 720}));
}

// The margin is half of what the canvas has beyond the design width: (1600 - 1280) / 2 = 160. No
// frame may be stepped in this test, because AutoAdjustCanvasRoot would then write its own offsets
// over those of SetCanvasRootPadding.
TEST_F(ManagerFixture, WideRootsGetPaddingMasksOfTheMarginWidth) {
  UIManager::ChangeToUIMode();
  RectTransform* canvasRoot = UIManager::GetUIRoot();
  ASSERT_NE(canvasRoot, nullptr);
  EXPECT_EQ(canvasRoot->gameObject()->name(), "CanvasRoot");
  EXPECT_EQ(canvasRoot->parent(), UIManager::uiRoot->transform());
  EXPECT_EQ(UIManager::GetUIRoot(), canvasRoot);
  EXPECT_NE(canvasRoot->gameObject()->getComponent<AutoAdjustCanvasRoot>(), nullptr);
  EXPECT_FLOAT_EQ(UIManager::maxAdjustWidth, 160);
  EXPECT_TRUE(UIManager::CheckDeviceNeedSetPadding());
  EXPECT_EQ(canvasRoot->offsetMin(), (Vector2{0, 0}));  // SetCanvasRootPadding(1) on creation

  struct Case {
    float percent, inset;
  };
  // The inset is the margin times (1 - percent), so 0.75 gives 160 * 0.25 = 40. Here 0 means fully
  // inset and 1 means the full width of the screen.
  for (const Case& c : {Case{0, 160}, Case{0.5f, 80}, Case{0.75f, 40}, Case{1, 0}}) {
    SCOPED_TRACE(c.percent);
    UIManager::SetCanvasRootPadding(c.percent);
    EXPECT_EQ(canvasRoot->anchorMin(), (Vector2{0, 0}));
    EXPECT_EQ(canvasRoot->anchorMax(), (Vector2{1, 1}));
    EXPECT_EQ(canvasRoot->offsetMin(), (Vector2{c.inset, 0}));
    EXPECT_EQ(canvasRoot->offsetMax(), (Vector2{-c.inset, 0}));
  }

  // Each strip is the margin wide, the root high, just outside its edge.
  UIManager::SetCanvasRootPadding(0);
  const Rect inner = canvasRoot->rect();
  EXPECT_FLOAT_EQ(inner.width, 1600 - 2 * 160);
  for (const char* name : {"leftMask", "rightMask"}) {
    SCOPED_TRACE(name);
    Transform* t = canvasRoot->find(name);
    ASSERT_NE(t, nullptr);
    auto* mask = static_cast<RectTransform*>(t);
    const Rect r = mask->rect();
    EXPECT_FLOAT_EQ(r.width, 160);
    EXPECT_FLOAT_EQ(r.height, 720);
    // The position of the mask is relative to the root's pivot and its rect is relative to its own
    // pivot, so their sum is the left edge in the root's space. With a central pivot the root
    // spans -640 to 640, which puts the strips at -800 and 640.
    const float left = mask->localPosition().x + r.xMin();
    const float expectedLeft = std::string(name) == "leftMask" ? inner.xMin() - 160 : inner.xMax();
    EXPECT_NEAR(left, expectedLeft, 1e-3);
    EXPECT_NEAR(mask->localPosition().y + r.yMin(), inner.yMin(), 1e-3);
    GameObject* g = t->gameObject();
    EXPECT_EQ(g->getComponent<ui::Image>()->color(), Color::black());
    auto* c = g->getComponent<ui::Canvas>();
    EXPECT_EQ(c->sortingLayerName(), "UI");
    // This order stays below 30000, where the orders given out by MoveToTop begin.
    EXPECT_EQ(c->ownSortingOrder(), 20000);
    EXPECT_TRUE(c->overrideSorting());
    auto* hits = g->getComponent<ui::GraphicRaycaster>();
    EXPECT_TRUE(hits->ignoreReversedGraphics);
    EXPECT_EQ(hits->blockingObjects, ui::BlockingObjects::All);
    EXPECT_EQ(t->localScale(), (Vector3{1, 1, 1}));
  }
}

TEST_F(ManagerFixture, NarrowOrDegenerateScreensGetNoMasksAndNoPadding) {
  // A minimised window shows as a UI camera of no pixels (the screen size itself stays positive).
  struct Case {
    const char* what;
    int w, h;
    float designW, designH;
    Rect viewport;
    bool degenerate;
  };
  const Case cases[] = {
      {"16:9", 1280, 720, 1280, 720, {0, 0, 1, 1}, false},     {"portrait", 720, 1280, 720, 1280, {0, 0, 1, 1}, false},
      {"square", 1000, 1000, 1280, 720, {0, 0, 1, 1}, false},  {"minimised", 1600, 720, 1280, 720, {0, 0, 0, 0}, true},
      {"no height", 1600, 720, 1280, 720, {0, 0, 1, 0}, true}, {"zero design", 1600, 720, 0, 0, {0, 0, 1, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen(c.w, c.h);
    manager_->DesignWidth = c.designW;
    manager_->DesignHeight = c.designH;
    UIManager::ChangeToUIMode();
    // The viewport is set and a frame is stepped before GetUIRoot, because the margin is measured
    // and the masks are made when that call creates the root. A later change would test the wrong
    // moment.
    UIManager::uiCamera->rect = c.viewport;
    frames();
    RectTransform* canvasRoot = UIManager::GetUIRoot();
    ASSERT_NE(canvasRoot, nullptr);
    if (std::string(c.what) != "zero design") {
      EXPECT_EQ(UIManager::maxAdjustWidth, 0);
      EXPECT_FALSE(UIManager::CheckDeviceNeedSetPadding());
      EXPECT_EQ(canvasRoot->find("leftMask"), nullptr);
      EXPECT_EQ(canvasRoot->find("rightMask"), nullptr);
      UIManager::SetCanvasRootPadding(0);
      EXPECT_EQ(canvasRoot->offsetMin(), (Vector2{0, 0}));
    }
    frames(2);
    auto* adjust = canvasRoot->gameObject()->getComponent<AutoAdjustCanvasRoot>();
    EXPECT_TRUE(std::isfinite(adjust->Padding));
    // Only the degenerate cases must end with zero padding. The square screen is taller than its
    // 1280 x 720 design and may be inset at the top and bottom, so for the others a finite result
    // is enough.
    if (c.degenerate) {
      EXPECT_EQ(adjust->Padding, 0);
      EXPECT_EQ(canvasRoot->offsetMin(), (Vector2{0, 0}));
      EXPECT_EQ(canvasRoot->offsetMax(), (Vector2{0, 0}));
    }
    EXPECT_TRUE(finite(canvasRoot->offsetMin()));
    EXPECT_TRUE(finite(canvasRoot->offsetMax()));
    // The manager's statics live on into the next case. The full viewport is put back before the
    // next mode change, and dropping the roots' content makes the next GetUIRoot build and measure
    // a new root.
    UIManager::uiCamera->rect = {0, 0, 1, 1};
    UIManager::clearAllUI();
  }
}

// AutoAdjustCanvasRoot works during the frame step, so each change below needs a frames() call
// before the offsets can be read. It insets the root until what is left has the aspect ratio of
// the design.
TEST_F(ManagerFixture, AutoAdjustKeepsTheDesignAspectRatio) {
  UIManager::ChangeToUIMode();
  RectTransform* canvasRoot = UIManager::GetUIRoot();
  frames();
  auto* adjust = canvasRoot->gameObject()->getComponent<AutoAdjustCanvasRoot>();
  EXPECT_EQ(AutoAdjustCanvasRoot::Inst.get(), adjust);
  EXPECT_FLOAT_EQ(adjust->Padding, 160);  // (1600 / 720 * 720 - 1280) / 2
  EXPECT_TRUE(near(canvasRoot->offsetMin(), {160, 0}));
  EXPECT_TRUE(near(canvasRoot->offsetMax(), {-160, 0}));

  // Percent runs the other way from SetCanvasRootPadding: it is the share of the margin that is
  // applied. Thus 1 gives the whole 160, 0.5 gives 80, and a smaller value leaves the root wider.
  adjust->Percent = 0.5f;
  frames();
  EXPECT_FLOAT_EQ(adjust->Padding, 80);
  EXPECT_TRUE(near(canvasRoot->offsetMin(), {80, 0}));

  // A screen taller than the design is inset at the top and bottom.
  manager_->DesignWidth = 720;
  manager_->DesignHeight = 1280;
  screen(720, 1600);
  adjust->SetPercent(1);
  frames();
  EXPECT_FLOAT_EQ(adjust->Padding, 160);  // (1600 / 720 * 720 - 1280) / 2
  EXPECT_TRUE(near(canvasRoot->offsetMin(), {0, 160}));
  EXPECT_TRUE(near(canvasRoot->offsetMax(), {0, -160}));

  // The offsets are only rewritten when the size or the share changes.
  canvasRoot->setOffsetMin({5, 5});
  frames();
  // Offsets set from outside therefore hold only until the next change of size or percent, which
  // overwrites them.
  EXPECT_TRUE(near(canvasRoot->offsetMin(), {5, 5}));
}

// The same path goes through LoadUI twice and LoadUISync once and must give one window. The start
// hook runs inside LoadUI itself, while the end hook and the callback wait for a later frame.
TEST_F(ManagerFixture, LoadUITwiceGivesTheCachedWindowWithoutALoad) {
  writeTemplate("UI/Login.prefab", kLogin);
  Hooks hooks;
  hooks.install(manager_);
  std::vector<GameObject*> got;
  auto collect = [&](GameObject* w) { got.push_back(w); };

  UIManager::LoadUI("UI/Login.prefab", collect);
  EXPECT_TRUE(got.empty());  // asynchronous
  EXPECT_EQ(hooks.starts, (std::vector<std::string>{"UI/Login.prefab"}));
  frames(3);
  ASSERT_EQ(got.size(), 1u);
  GameObject* w = got[0];
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(hooks.ends, (std::vector<std::pair<std::string, int32_t>>{{"UI/Login.prefab", 7}}));
  EXPECT_EQ(w->transform()->parent(), UIManager::GetUIRoot());
  EXPECT_EQ(w->layer(), Layers::nameToLayer("UI"));
  EXPECT_EQ(w->transform()->getChild(0)->gameObject()->layer(), Layers::nameToLayer("UI"));
  EXPECT_EQ(UIManager::UIObjects.at("UI/Login.prefab").get(), w);
  EXPECT_EQ(UIManager::FindUI("CanvasRoot/Login/OK"), w->transform()->getChild(0));

  UIManager::LoadUI("UI/Login.prefab", collect);
  // On a cache hit the callback runs before LoadUI returns. Callers must cope with both orders and
  // have whatever the callback uses ready before the call.
  ASSERT_EQ(got.size(), 2u);  // at once, from the cache
  EXPECT_EQ(got[1], w);
  EXPECT_EQ(UIManager::LoadUISync("UI/Login.prefab"), w);
  frames(3);
  EXPECT_EQ(hooks.starts.size(), 1u);
  EXPECT_EQ(hooks.ends.size(), 1u);
  EXPECT_EQ(UIManager::uiRoot->transform()->find("CanvasRoot")->childCount(), 2 + 1);  // masks and the window
}

// Passing true asks for a separate instance, which neither reads nor replaces the cache entry. The
// caller has to keep the pointer, as the manager's cache will not find that window again.
TEST_F(ManagerFixture, NewInstancesAreNeverCachedAndLeaveTheCachedOne) {
  writeTemplate("UI/Login.prefab", kLogin);
  GameObject* cached = UIManager::LoadUISync("UI/Login.prefab");
  ASSERT_NE(cached, nullptr);
  std::vector<GameObject*> got;
  for (int i = 0; i < 2; ++i)
    UIManager::LoadUI(
        "UI/Login.prefab", [&](GameObject* w) { got.push_back(w); }, true);
  GameObject* sync = UIManager::LoadUISync("UI/Login.prefab", true);
  frames(3);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_NE(sync, nullptr);
  for (GameObject* w : {got[0], got[1], sync}) {
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w, cached);
  }
  EXPECT_NE(got[0], got[1]);
  EXPECT_EQ(UIManager::UIObjects.size(), 1u);
  EXPECT_EQ(UIManager::UIObjects.at("UI/Login.prefab").get(), cached);

  // Removing a window drops its entry as well, so the next load builds a new one. In the same way
  // clear() empties the whole map, unlike clearAllUI, which destroys the windows and leaves their
  // entries behind.
  UIManager::remove(cached);
  EXPECT_TRUE(UIManager::UIObjects.empty());
  EXPECT_NE(UIManager::LoadUISync("UI/Login.prefab"), cached);
  UIManager::clear();
  EXPECT_TRUE(UIManager::UIObjects.empty());
}

TEST_F(ManagerFixture, ClearAllUIThenLoadMakesANewWindowAndReplacesTheStaleEntry) {
  writeTemplate("UI/Login.prefab", kLogin);
  UIManager::ChangeToSceneMode();  // no main camera: the UI root only
  GameObject* first = UIManager::LoadUISync("UI/Login.prefab");
  ASSERT_NE(first, nullptr);
  // A Ref turns false once its object is destroyed, whereas the raw pointer would still look
  // valid. Both are checked without stepping a frame, so the destruction has to be immediate.
  Ref<GameObject> firstRef(first);
  Ref<Transform> oldRoot(UIManager::GetUIRoot());
  UIManager::clearAllUI();
  EXPECT_FALSE(firstRef);
  EXPECT_FALSE(oldRoot);
  EXPECT_EQ(UIManager::UIObjects.size(), 1u);  // stale, counts as absent

  // Finding a key in UIObjects is not enough for a hit: the entry must also still refer to a
  // living window. Here it does not, so a full load runs and its result overwrites the entry.
  GameObject* again = nullptr;
  UIManager::LoadUI("UI/Login.prefab", [&](GameObject* w) { again = w; });
  frames(3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(UIManager::UIObjects.at("UI/Login.prefab").get(), again);
  RectTransform* canvasRoot = UIManager::GetUIRoot();
  ASSERT_NE(canvasRoot, nullptr);
  EXPECT_EQ(again->transform()->parent(), canvasRoot);
  EXPECT_NE(canvasRoot->find("leftMask"), nullptr);  // made again with the new root
}

TEST_F(ManagerFixture, AFailedLoadStillCallsTheHookAndTheCallbackAndCachesNothing) {
  Hooks hooks;
  hooks.install(manager_);
  testsupport::LogCapture log;
  int calls = 0;
  // A value other than null, never dereferenced, so that the check below proves the callback was
  // handed null and did not merely leave the variable as it was.
  GameObject* got = reinterpret_cast<GameObject*>(1);
  UIManager::LoadUI("UI/Missing.prefab", [&](GameObject* w) {
    ++calls;
    got = w;
  });
  frames(3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, nullptr);
  // The end hook runs after a failed load too and gets the id of its start. A loading display that
  // counts the pairs would otherwise never close.
  EXPECT_EQ(hooks.ends, (std::vector<std::pair<std::string, int32_t>>{{"UI/Missing.prefab", 7}}));
  EXPECT_EQ(log.count(LogType::Error, "UI/Missing.prefab"), 1);
  EXPECT_EQ(UIManager::UIObjects.count("UI/Missing.prefab"), 0u);

  EXPECT_EQ(UIManager::LoadUISync("UI/Missing.prefab"), nullptr);
  EXPECT_EQ(log.count(LogType::Error, "UI/Missing.prefab"), 2);
  EXPECT_EQ(UIManager::UIObjects.count("UI/Missing.prefab"), 0u);
  EXPECT_EQ(hooks.ends.size(), 1u);  // the synchronous load runs no hooks

  // A hook that throws is logged and the load goes on.
  writeTemplate("UI/Login.prefab", kLogin);
  manager_->endLoaderFunc = [](const std::string&, int32_t) { throw std::runtime_error("hook broke"); };
  GameObject* window = nullptr;
  UIManager::LoadUI("UI/Login.prefab", [&](GameObject* w) { window = w; });
  frames(3);
  // The exception stays inside the hook call, so the window still reaches its callback.
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(log.count(LogType::Error, "hook broke"), 1);
}

TEST_F(ManagerFixture, SubLayoutsExpandIntoTheirPlaceholdersInactiveOnesToo) {
  writeTemplate("UI/Common/Title.prefab", R"({"name": "Title", "rect": true, "children": [
      {"name": "TitleText", "rect": true}, {"name": "Close", "rect": true, "components": [{"type": "Image"}]}]})");
  writeTemplate("UI/Bag.prefab", R"({"name": "Bag", "rect": true, "children": [
      {"name": "Header", "rect": true, "active": false,
       "components": [{"type": "UICommonObj", "fields": {"Obj": "UI/Common/Title.prefab"}}],
       "children": [{"name": "Own", "rect": true}]},
      {"name": "Empty", "rect": true, "components": [{"type": "UICommonObj"}]}]})");
  GameObject* bag = UIManager::LoadUISync("UI/Bag.prefab");
  ASSERT_NE(bag, nullptr);
  Transform* header = bag->transform()->find("Header");
  ASSERT_NE(header, nullptr);
  std::vector<std::string> names;
  for (Transform* t : header->children()) names.push_back(t->gameObject()->name());
  // The placeholder keeps its own children first and takes over the children of the sub-layout
  // after them, in order. The sub-layout's root, Title, serves only as a container and is thrown
  // away.
  EXPECT_EQ(names, (std::vector<std::string>{"Own", "TitleText", "Close"}));
  // Both placeholders lose their component, including Empty, which names no template. The flag
  // matters because Header is inactive and would be skipped without it.
  EXPECT_TRUE(bag->getComponentsInChildren<UICommonObj>(true).empty());
  // The emptied instance of the sub-layout is gone.
  for (GameObject* g : findObjectsOfType<GameObject>(true)) EXPECT_NE(g->name(), "Title");
  EXPECT_FALSE(header->gameObject()->activeSelf());
  EXPECT_NE(header->find("Close")->gameObject()->getComponent<ui::Image>(), nullptr);

  // A placeholder whose template is an asset set in code.
  auto title = parseTemplate("Title", R"({"name": "T", "children": [{"name": "A"}, {"name": "B"}]})");
  ASSERT_TRUE(title.ok());
  GameObject* host = GameObject::create("host");
  host->addComponent<UICommonObj>()->Obj.object = title->get();
  UIManager::ExpandSubLayouts(host);
  EXPECT_EQ(host->transform()->childCount(), 2);
  EXPECT_EQ(host->getComponent<UICommonObj>(), nullptr);

  // A sub-layout loaded as a template is expanded in the template itself, once.
  TemplateAsset* raw = AssetLoader::LoadSync<TemplateAsset>("ui/bag");
  // The expanded template is a different object from the loader's asset and is kept for later
  // calls, so a repeat gives the same pointer. A template without placeholders needs no such
  // object, and the loader's own asset comes back.
  TemplateAsset* sub = UIManager::LoadSubUISync("UI/Bag.prefab");
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(sub, raw);
  EXPECT_EQ(UIManager::LoadSubUISync("UI/Bag.prefab"), sub);
  EXPECT_EQ(UIManager::LoadSubUISync("UI/Common/Title.prefab"),
            AssetLoader::LoadSync<TemplateAsset>("ui/common/title"));  // nothing to expand
  const auto& headerNode = sub->root()["children"][0];
  EXPECT_TRUE(headerNode["components"].empty());
  ASSERT_EQ(headerNode["children"].size(), 3u);
  EXPECT_EQ(headerNode["children"][2]["name"], "Close");
  TemplateAsset* arrived = nullptr;
  UIManager::LoadSubUI("UI/Bag.prefab", [&](TemplateAsset* t) { arrived = t; });
  frames(3);
  EXPECT_EQ(arrived, sub);
  EXPECT_EQ(UIManager::UIObjects.count("UI/Bag.prefab"), 1u);  // the window, not the template
}

// The limit lies between 20 and 21: layers up to 20 are rewritten, and higher ones keep their
// value. An inactive child keeps its layer even when it is a low one.
TEST_F(ManagerFixture, SetLayerMaskRewritesLowLayersOfActiveObjectsOnly) {
  GameObject* root = GameObject::create("root", true);
  auto child = [&](const char* name, int32_t layer, bool active) {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(root->transform(), false);
    g->setLayer(layer);
    g->setActive(active);
    return g;
  };
  GameObject* l0 = child("l0", 0, true);
  GameObject* l20 = child("l20", 20, true);
  GameObject* l21 = child("l21", 21, true);
  GameObject* l31 = child("l31", 31, true);
  GameObject* off = child("off", 0, false);
  struct Case {
    bool scene;
    int32_t expected;
  };
  // The second pass starts from the result of the first. Layer 5 is itself a low layer, so the
  // same objects can be moved on to 8.
  for (const Case& c : {Case{false, 5}, Case{true, 8}}) {
    SCOPED_TRACE(c.scene);
    UIManager::SetLayerMask(root->transform(), c.scene);
    EXPECT_EQ(root->layer(), c.expected);
    EXPECT_EQ(l0->layer(), c.expected);
    EXPECT_EQ(l20->layer(), c.expected);
    EXPECT_EQ(l21->layer(), 21);
    EXPECT_EQ(l31->layer(), 31);
    EXPECT_EQ(off->layer(), 0);
  }
  Layers::setLayerName(8, "");  // no "SceneUI" layer: nothing changes
  UIManager::SetLayerMask(root->transform(), true);
  EXPECT_EQ(l0->layer(), 8);
  // A null root must simply return; reaching the end of the test is the check.
  UIManager::SetLayerMask(nullptr, false);
}

TEST_F(ManagerFixture, MoveToTopHandsOutGrowingSortingOrders) {
  GameObject* a = GameObject::create("a", true);
  GameObject* b = GameObject::create("b", true);
  GameObject* hidden = GameObject::create("hidden", true);
  hidden->setActive(false);
  // Each call takes the current TopLayer and then raises it: a gets 30000, b 30001, hidden 30002,
  // and a again 30003, which leaves the counter at 30004. Calling it twice reuses the canvas that
  // is already there.
  for (GameObject* g : {a, b, hidden, a}) UIManager::MoveToTop(g);
  EXPECT_EQ(a->getComponent<ui::Canvas>()->ownSortingOrder(), 30003);
  EXPECT_EQ(b->getComponent<ui::Canvas>()->ownSortingOrder(), 30001);
  EXPECT_EQ(hidden->getComponent<ui::Canvas>()->ownSortingOrder(), 30002);
  for (GameObject* g : {a, b, hidden}) {
    EXPECT_TRUE(g->getComponent<ui::Canvas>()->overrideSorting());
    EXPECT_NE(g->getComponent<ui::GraphicRaycaster>(), nullptr);
    EXPECT_EQ(g->getComponents<ui::Canvas>().size(), 1u);
  }
  EXPECT_FALSE(hidden->activeSelf());
  EXPECT_TRUE(a->activeSelf());
  EXPECT_EQ(UIManager::TopLayer, 30004);
}

TEST_F(ManagerFixture, InputBlockIsCountedAndSurplusReleasesDoNotBank) {
  UIManager::TryCreateUIRoot();
  auto* es = GameObject::find("EventSystem")->getComponent<ui::EventSystem>();
  struct Step {
    const char* call;
    bool enabled;
  };
  // Two blocks bring the count to 2, so the first release leaves input off and the second turns it
  // on. The extra release stops at 0, so the next single block works at once. Reset clears two
  // open blocks in one go, and after a forced switch-off one release is enough.
  const Step steps[] = {{"block", false},  {"block", false}, {"release", false},   {"release", true},
                        {"release", true}, {"block", false}, {"release", true},    {"block", false},
                        {"block", false},  {"reset", true},  {"force-off", false}, {"release", true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.call);
    std::string call = s.call;
    if (call == "block") UIManager::EnableInput(false);
    if (call == "release") UIManager::EnableInput(true);
    if (call == "reset") UIManager::ResetInput();
    if (call == "force-off") UIManager::ForceEnableInput(false);
    EXPECT_EQ(es->enabled(), s.enabled);
  }
  EXPECT_EQ(UIManager::touchIndex, 0);
}

TEST_F(ManagerFixture, TopRaycastFindsTheFrontMostHitThatPassesTheFilter) {
  writeTemplate("UI/Login.prefab", kLogin);
  GameObject* w = UIManager::LoadUISync("UI/Login.prefab");
  ASSERT_NE(w, nullptr);
  frames(2);
  GameObject* ok = w->transform()->getChild(0)->gameObject();
  Camera* cam = UIManager::uiCamera.get();
  // The point comes from the window's own position through the UI camera, so it holds whatever the
  // padding. OK is a child drawn over the window and is hit first; a filter that refuses it lets
  // the search go on to the window behind.
  Vector3 p = cam->worldToScreenPoint(w->transform()->position());
  Vector2 centre{p.x, p.y};
  EXPECT_EQ(UIManager::GetTopRaycastByPosition(centre), ok);
  EXPECT_EQ(UIManager::GetTopRaycastByPosition(centre, nullptr, [&](GameObject* g) { return g == w; }), w);
  EXPECT_EQ(UIManager::GetTopRaycastByPosition(centre, nullptr, [](GameObject*) { return false; }), nullptr);
  EXPECT_EQ(UIManager::GetTopRaycastByPosition({1, 1}), nullptr);
  // The result list is shared between calls, so it has to be emptied after each one; otherwise old
  // hits would remain in it after their objects are gone.
  EXPECT_EQ(UIManager::forRaycastResults.size(), 0u);
  GameObject* events = GameObject::find("EventSystem");
  events->setActive(false);
  EXPECT_EQ(UIManager::GetTopRaycastByPosition(centre), nullptr);
}

TEST_F(ManagerFixture, CreateGameObjectsBuildsMissingLevelsOnTheInterfaceLayer) {
  UIManager::TryCreateUIRoot();
  Transform* names = DUtil::createGameObjects("HUD/Names", false);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->gameObject()->name(), "Names");
  Transform* hud = names->parent();
  EXPECT_EQ(hud->gameObject()->name(), "HUD");
  EXPECT_EQ(hud->parent(), UIManager::GetUIRoot());
  EXPECT_EQ(hud->gameObject()->layer(), Layers::nameToLayer("UI"));
  EXPECT_NE(dynamic_cast<RectTransform*>(names), nullptr);
  EXPECT_EQ(names->localPosition(), (Vector3{0, 0, 0}));
  EXPECT_EQ(names->localScale(), (Vector3{1, 1, 1}));
  EXPECT_EQ(DUtil::createGameObjects("HUD/Names", false), names);
  // Empty parts of the path are skipped, so doubled and trailing slashes reach the same object
  // without making nameless levels. By the same rule an empty path gives the root itself.
  EXPECT_EQ(DUtil::createGameObjects("HUD//Names/", false), names);
  EXPECT_EQ(hud->childCount(), 1);
  EXPECT_EQ(DUtil::createGameObjects("", false), UIManager::GetUIRoot());
}

TEST_F(ManagerFixture, TemporaryCamerasLookAtSeparatePlaces) {
  GameObject* first = UIManager::CreateTmpCamera();
  GameObject* second = UIManager::CreateTmpCamera();
  // Each camera is placed at 100 times its index, which starts at 1, so two of them do not see
  // each other's content.
  for (auto [root, x] : {std::pair{first, 100.f}, std::pair{second, 200.f}}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(root->name(), "tmpCamera");
    Transform* camT = root->transform()->find("UITmpCamera");
    ASSERT_NE(camT, nullptr);
    EXPECT_EQ(camT->localPosition(), (Vector3{x, 0, 0}));
    auto* cam = camT->gameObject()->getComponent<Camera>();
    EXPECT_EQ(cam->depth, -10);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 3.6f);
    EXPECT_EQ(cam->clearFlags, CameraClearFlags::SolidColor);
    EXPECT_EQ(cam->backgroundColor, (Color{0, 0, 0, 0}));
    auto* canvas = root->transform()->find("UITmpCanvas")->gameObject()->getComponent<ui::Canvas>();
    EXPECT_EQ(canvas->worldCamera(), cam);
    EXPECT_EQ(canvas->planeDistance(), 10);
  }
  Ref<GameObject> gone(first);
  UIManager::ReleaseTmpCamera(first);
  EXPECT_FALSE(gone);
  UIManager::ReleaseTmpCamera(nullptr);
  // Releasing a camera does not lower the index. The place of a released camera is not given out
  // again, so a new one cannot land on another that is still in use.
  EXPECT_EQ(manager_->tmpCameraIndex, 3);
}

TEST_F(ManagerFixture, GraphicDOFadeFadesAndStaysAlive) {
  GameObject* g = GameObject::create("img", true);
  auto* image = g->addComponent<ui::Image>();
  auto tween = UIManager::GraphicDOFade(image, 0, 1, 1, tween::Ease::Linear);
  ASSERT_NE(tween, nullptr);
  // Thirty steps of 1/60 make half a second, half of the fade, so a linear ease from 1 to 0 should
  // stand near 0.5. The forty steps that follow go past the end, which allows for rounding in the
  // step times.
  for (int i = 0; i < 30; ++i) rt_->loop().step(1.0 / 60);
  EXPECT_NEAR(image->color().a, 0.5f, 0.05f);
  for (int i = 0; i < 40; ++i) rt_->loop().step(1.0 / 60);
  EXPECT_FLOAT_EQ(image->color().a, 0);
  EXPECT_TRUE(tween->isComplete());
  // The tween has to outlive its end because a caller may still hold it; whoever keeps it is also
  // the one to kill it.
  EXPECT_TRUE(tween->isActive());  // not killed on completion
  EXPECT_EQ(UIManager::GraphicDOFade(nullptr, 0, 1, 1, tween::Ease::Linear), nullptr);
}
