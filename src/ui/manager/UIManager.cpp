/*
 * Finds or builds the UI and scene canvases with their cameras, and loads window templates onto
 * them. The two mode switches drop the shared root references and fill them again by object name,
 * so a root that outlived a scene change is reused. A window is instantiated, has its placeholders
 * filled, is parented and given its layer by AddUI, then is cached by file name unless a new
 * instance was asked for. Loading a window makes the UI root if needed, but the scene root comes
 * only from changeToSceneMode, which must run before scene windows are added.
 */
#include "ui/manager/UIManager.h"

#include <cfloat>
#include <cmath>
#include <mutex>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "engine/core/App.h"
#include "engine/core/Layers.h"
#include "engine/core/Log.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "io/DUtil.h"
#include "ui/nodes/UiNodes.h"

namespace halvorn {

using engine::GameObject;
using engine::RectTransform;
using engine::Ref;
using engine::TemplateAsset;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using engine::ui::Canvas;
using engine::ui::GraphicRaycaster;

namespace {

// GetUIRoot creates the child under this name, and SetCanvasRootPadding finds it again by the same
// name.
constexpr const char* kCanvasRoot = "CanvasRoot";

// ---- audio listeners, by type name: the audio layer may be absent from the build ----

const engine::TypeInfo* listenerType() { return engine::findType("AudioListener"); }

// Gives null when the listener type is not registered, so callers need no check of their own for a
// build without audio.
engine::Behaviour* listenerOn(GameObject* g, bool add) {
  const engine::TypeInfo* t = listenerType();
  if (!g || !t) return nullptr;
  engine::Component* c = g->getComponent(*t);
  if (!c && add) c = g->addComponent(*t);
  return dynamic_cast<engine::Behaviour*>(c);
}

void enableListener(GameObject* g, bool add, bool enabled) {
  if (auto* l = listenerOn(g, add)) l->setEnabled(enabled);
}

std::vector<engine::Object*> allListeners() {
  const engine::TypeInfo* t = listenerType();
  return t ? engine::findObjectsOfType(*t) : std::vector<engine::Object*>{};
}

engine::Camera* cameraOf(GameObject* g) { return g ? g->getComponent<engine::Camera>() : nullptr; }

// An unknown layer gives an empty mask, not a negative shift. The shift is unsigned so that layer
// 31 works too; layer 5 gives 32.
int32_t uiLayerMask() {
  int32_t ui = engine::Layers::nameToLayer("UI");
  return ui < 0 ? 0 : int32_t(1u << ui);
}

// A new scene object with a rectangle under `parent`, keeping local values, on the parent's layer.
GameObject* rectChild(const std::string& name, Transform* parent) {
  GameObject* g = GameObject::create(name, true);
  if (parent) {
    g->transform()->setParent(parent, false);
    g->setLayer(parent->gameObject()->layer());
  }
  return g;
}

// A script hook or callback that fails is logged; the operation goes on.
template <class F, class... A>
void callGuarded(const char* what, const F& f, A&&... args) {
  // An empty function counts as nothing to do. Only exceptions derived from std::exception are
  // caught here.
  if (!f) return;
  try {
    f(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    engine::Log::error(std::string("UIManager: ") + what + " failed: " + e.what());
  }
}

// ---- templates through the loading facade ----

void resolvePath(const std::string& fileName, std::string& bundle, std::string& asset) {
  // The whole name starts out as the bundle; without a LoadManager it stays that way and the asset
  // name stays empty.
  bundle = fileName;
  asset.clear();
  if (auto* lm = LoadManager::Instance()) lm->fixBundleAndAsset(bundle, asset);
}

void logLoadFailure(const std::string& fileName, const std::string& why) {
  engine::Log::error("UIManager: window template '" + fileName + "' did not load" + (why.empty() ? "" : ": " + why));
}

TemplateAsset* loadTemplateSync(const std::string& fileName) {
  std::string bundle, asset;
  resolvePath(fileName, bundle, asset);
  TemplateAsset* t = AssetLoader::LoadSync<TemplateAsset>(bundle, asset);
  if (!t) logLoadFailure(fileName, {});
  return t;
}

// `done` runs exactly once, at a later update: with the template, or with null when the load
// failed or found nothing (logged once).
void loadTemplateAsync(const std::string& fileName, std::function<void(TemplateAsset*)> done) {
  std::string bundle, asset;
  resolvePath(fileName, bundle, asset);
  // Each of the three callbacks below holds its own copy of finish, so the flag has to be shared
  // by pointer. A completion that follows a value finds it set and is ignored; a completion
  // without a value reports the missing template.
  auto delivered = std::make_shared<bool>(false);
  auto finish = [fileName, done, delivered](TemplateAsset* t, const std::string& why) {
    if (*delivered) return;
    *delivered = true;
    if (!t) logLoadFailure(fileName, why);
    done(t);
  };
  AssetLoader::Load<TemplateAsset>(bundle, asset)
      .subscribe([finish](TemplateAsset* const& t) { finish(t, t ? "" : "no such template"); },
                 [finish](const engine::rx::Error& e) { finish(nullptr, e.message); },
                 [finish] { finish(nullptr, "no such template"); });
}

// ---- template expansion ----

// The template a placeholder names: an asset, a scene object's tree, or a path loaded now.
GameObject* instantiateSubLayout(const UITemplateRef& ref) {
  // A set object takes precedence over the path: one that is neither a template nor a scene object
  // gives null, and the path is not tried.
  if (engine::Object* o = ref.object.get()) {
    if (auto* t = dynamic_cast<TemplateAsset*>(o)) return engine::instantiate(*t);
    if (auto* g = dynamic_cast<GameObject*>(o)) return engine::instantiate(*g);
    return nullptr;
  }
  if (ref.path.empty()) return nullptr;
  TemplateAsset* t = loadTemplateSync(ref.path);
  return t ? engine::instantiate(*t) : nullptr;
}

// Tells whether the node or a descendant carries a placeholder, stopping at the first, so that a
// template without one need not be copied.
bool hasPlaceholders(const nlohmann::json& node) {
  if (!node.is_object()) return false;
  if (auto c = node.find("components"); c != node.end() && c->is_array())
    for (const auto& comp : *c)
      if (comp.is_object() && comp.value("type", std::string()) == UICommonObj::staticType().name) return true;
  if (auto k = node.find("children"); k != node.end() && k->is_array())
    for (const auto& child : *k)
      if (hasPlaceholders(child)) return true;
  return false;
}

// Children first, so that a node's list of children changes only after every node in it was done.
void expandNode(nlohmann::json& node) {
  if (!node.is_object()) return;
  if (auto k = node.find("children"); k != node.end() && k->is_array())
    for (auto& child : *k) expandNode(child);
  auto c = node.find("components");
  if (c == node.end() || !c->is_array()) return;
  nlohmann::json kept = nlohmann::json::array();
  std::vector<nlohmann::json> added;
  for (auto& comp : *c) {
    // Other components are kept in their order. A placeholder is left out of the kept list even
    // when its reference turns out to be unusable.
    if (!comp.is_object() || comp.value("type", std::string()) != UICommonObj::staticType().name) {
      kept.push_back(std::move(comp));
      continue;
    }
    const nlohmann::json* obj = comp.contains("fields") && comp["fields"].is_object() && comp["fields"].contains("Obj")
                                    ? &comp["fields"]["Obj"]
                                    : nullptr;
    if (!obj || !obj->is_string() || obj->get<std::string>().empty()) continue;
    TemplateAsset* sub = loadTemplateSync(obj->get<std::string>());
    if (!sub || !sub->root().contains("children") || !sub->root()["children"].is_array()) continue;
    // The sub-layout's root node is left behind and only its children are taken, copied because
    // the loaded asset is shared. They arrive after this node's children were walked, so they are
    // not expanded in turn, and a template that names itself cannot recurse without end.
    for (const auto& child : sub->root()["children"]) added.push_back(child);
  }
  *c = std::move(kept);
  if (!added.empty()) {
    // Indexing adds a null member when the node had no children, and the next line turns that into
    // an array.
    nlohmann::json& kids = node["children"];
    if (!kids.is_array()) kids = nlohmann::json::array();
    for (auto& a : added) kids.push_back(std::move(a));
  }
}

// Pairs a template with its one expanded copy. The source is held by a reference that tests false
// once the asset is gone, which is how stale pairs are found; the copy is owned here.
struct ExpandedTemplate {
  Ref<TemplateAsset> source;
  std::unique_ptr<TemplateAsset> expanded;
};
// Kept for the life of the process (like the assets they copy, they are reached from scripts).
std::vector<ExpandedTemplate>& expandedTemplates() {
  // Allocated and never deleted, so no destructor runs at exit while scripts may still hold
  // pointers to the copies.
  static auto* list = new std::vector<ExpandedTemplate>();
  return *list;
}

}  // namespace

// ---- lifecycle ------------------------------------------------------------------------------------

UIManager::~UIManager() = default;

// Only references are dropped here; the root objects and the windows themselves are not destroyed.
void UIManager::onDestroy() {
  forgetRoots();
  touchIndex = 0;
  UIObjects.clear();
}

// Run first by both mode switches, so that a root which is not found again reads as null instead
// of pointing into the former mode.
void UIManager::forgetRoots() {
  sceneRoot = nullptr;
  sceneCanvas = nullptr;
  sceneCamera = nullptr;
  hudCamera = nullptr;
  uiRoot = nullptr;
  uiCanvas = nullptr;
  uiCamera = nullptr;
}

Vector2 UIManager::designSize() {
  if (UIManager* m = Instance()) return {m->DesignWidth, m->DesignHeight};
  return {720, 1280};
}

// ---- roots ----------------------------------------------------------------------------------------

engine::Camera* UIManager::getMainCamera() {
  for (engine::Camera* c : engine::Camera::allCameras())
    if (c->gameObject()->compareTag("MainCamera")) return c;
  return nullptr;
}

// On a screen wider than the design, keeps the design height and widens the width to the screen's
// aspect; otherwise returns the design. For 1536x2048 and a 720x1280 design, 0.75 > 0.5625, so the
// result is 0.75 * 1280 = 960 by 1280. The width is cut to a whole number.
Vector2 UIManager::GetReferenceResolution(Vector2 screen, Vector2 design) {
  const float w = screen.x, h = screen.y, dw = design.x, dh = design.y;
  // A minimised window or a zero design size has no aspect ratio: keep the design size.
  if (!(w > 0) || !(h > 0) || !(dw > 0) || !(dh > 0) || !std::isfinite(w / h) || !std::isfinite(dw / dh)) return design;
  if (w / h > dw / dh) return {float(int64_t(w / h * dh)), dh};
  return design;
}

Vector2 UIManager::GetReferenceResolution() {
  return GetReferenceResolution({float(engine::App::screenWidth()), float(engine::App::screenHeight())}, designSize());
}

void UIManager::SetCanvasScaler(GameObject* obj) {
  if (!obj) return;
  using engine::ui::CanvasScaler;
  auto* scaler = obj->getOrAddComponent<CanvasScaler>();
  scaler->setUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->setReferenceResolution(GetReferenceResolution());
  scaler->setScreenMatchMode(CanvasScaler::ScreenMatchMode::MatchWidthOrHeight);
  // Zero matches on width alone. That still fits wide screens because the reference width was
  // widened above: 1536 / 960 and 2048 / 1280 are both 1.6.
  scaler->setMatchWidthOrHeight(0);
}

// Builds the UI canvas, reusing a camera named UICamera and an EventSystem if the scene has them.
// The camera settings below apply only to a newly made camera; a reused one is just moved to the
// local origin.
GameObject* UIManager::CreateUIRootObject() {
  GameObject* root = GameObject::create("UICanvas", true);
  engine::Camera* camera = nullptr;
  for (engine::Camera* c : engine::findObjectsOfType<engine::Camera>())
    if (c->gameObject()->name() == "UICamera") {
      camera = c;
      break;
    }
  if (!camera) {
    GameObject* g = GameObject::create("UICamera");
    camera = g->addComponent<engine::Camera>();
    camera->orthographic = true;
    camera->depth = 10;
    camera->orthographicSize = 6.4f;
    camera->clearFlags = engine::CameraClearFlags::Depth;
    camera->cullingMask = uiLayerMask();
    camera->nearClipPlane = 1;
  }
  camera->transform()->setLocalPosition({0, 0, 0});

  auto* canvas = root->addComponent<Canvas>();
  canvas->setRenderMode(engine::ui::RenderMode::ScreenSpaceCamera);
  canvas->setWorldCamera(camera);
  canvas->setPlaneDistance(10);
  SetCanvasScaler(root);
  root->addComponent<GraphicRaycaster>();

  GameObject* events = GameObject::find("EventSystem");
  if (!events) {
    events = GameObject::create("EventSystem");
    events->addComponent<engine::ui::EventSystem>();
  }
  // Outside the branch above, so that an event system that was already in the scene gets an input
  // module as well.
  events->getOrAddComponent<engine::ui::StandaloneInputModule>()->forceModuleActive = true;

  // All three must outlive a scene load together: the canvas draws through the camera, and its
  // input comes through the event system.
  engine::dontDestroyOnLoad(root);
  engine::dontDestroyOnLoad(camera->gameObject());
  engine::dontDestroyOnLoad(events);
  return root;
}

// Builds the canvas drawn by the main camera, or returns null when there is none, in which case
// changeToSceneMode goes on with the UI root alone. Unlike the UI root, this canvas is not marked
// to outlive a scene load.
GameObject* UIManager::CreateSceneUIRoot() {
  engine::Camera* main = getMainCamera();
  if (!main) return nullptr;
  for (engine::Object* o : allListeners())
    if (auto* l = dynamic_cast<engine::Behaviour*>(o)) l->setEnabled(false);
  // This only makes sure that a listener exists. One that was there already has just been switched
  // off and stays off until changeToSceneMode sets it.
  listenerOn(main->gameObject(), true);
  GameObject* root = GameObject::create("Canvas", true);
  auto* canvas = root->addComponent<Canvas>();
  canvas->setRenderMode(engine::ui::RenderMode::ScreenSpaceCamera);
  canvas->setWorldCamera(main);
  canvas->setPlaneDistance(50);
  canvas->setSortingOrder(1);
  SetCanvasScaler(root);
  root->addComponent<GraphicRaycaster>();
  return root;
}

// Makes the UI camera the one that draws and listens: the main camera's object is switched off,
// and the UI root is found or made. Scene references stay null afterwards.
void UIManager::ChangeToUIMode() {
  InstallDUtilHooks();
  forgetRoots();
  if (engine::Camera* main = getMainCamera()) {
    GameObject* g = main->gameObject();
    g->setActive(false);
    enableListener(g, false, false);
  }
  uiRoot = GameObject::find("UICanvas");
  if (!uiRoot) uiRoot = CreateUIRootObject();
  if (!uiRoot) return;
  SetCanvasScaler(uiRoot.get());
  uiCanvas = uiRoot->getComponent<Canvas>();
  if (uiCanvas) SetLayerMask(uiCanvas->transform(), false);
  uiCamera = cameraOf(GameObject::find("UICamera"));
  if (engine::Camera* cam = uiCamera.get()) {
    // With the main camera off nothing is drawn beneath the UI, so this camera has to clear the
    // whole picture. Scene mode sets it back to clearing depth only, which keeps the scene visible
    // below.
    cam->clearFlags = engine::CameraClearFlags::Skybox;
    cam->backgroundColor = engine::Color::black();
    enableListener(cam->gameObject(), true, true);
  }
}

// Sets up the scene root and then the UI root on top of it. `fake` picks which camera hears: false
// enables the main camera's listener and disables the UI camera's, true does the reverse. A
// missing scene root does not stop the UI half.
void UIManager::changeToSceneMode(bool fake) {
  InstallDUtilHooks();
  forgetRoots();
  sceneRoot = GameObject::find("Canvas");
  if (!sceneRoot) sceneRoot = CreateSceneUIRoot();
  if (sceneRoot) {
    SetCanvasScaler(sceneRoot.get());
    sceneCanvas = sceneRoot->getComponent<Canvas>();
    if (sceneCanvas) SetLayerMask(sceneCanvas->transform(), true);
    if (GameObject* mainObj = GameObject::findWithTag("MainCamera")) {
      sceneCamera = cameraOf(mainObj);
      if (engine::Camera* cam = sceneCamera.get()) {
        cam->clearFlags = engine::CameraClearFlags::SolidColor;
        cam->backgroundColor = engine::Color::black();
        enableListener(mainObj, true, !fake);
      }
    }
    if (GameObject* hud = GameObject::find("HUDCamera")) hudCamera = cameraOf(hud);
  }
  uiRoot = GameObject::find("UICanvas");
  if (!uiRoot) uiRoot = CreateUIRootObject();
  if (!uiRoot) return;
  SetCanvasScaler(uiRoot.get());
  uiCanvas = uiRoot->getComponent<Canvas>();
  if (uiCanvas) SetLayerMask(uiCanvas->transform(), false);
  uiCamera = cameraOf(GameObject::find("UICamera"));
  if (engine::Camera* cam = uiCamera.get()) {
    cam->clearFlags = engine::CameraClearFlags::Depth;
    // Unlike in UI mode, no listener is added here if the UI camera has none.
    enableListener(cam->gameObject(), false, fake);
  }
}

void UIManager::ExitSceneMode() {
  if (sceneCamera) {
    // References are collected before anything is destroyed, so a listener that goes away along
    // with another is skipped.
    std::vector<Ref<engine::Object>> listeners;
    for (engine::Object* o : allListeners()) listeners.emplace_back(o);
    for (auto& l : listeners)
      if (l) engine::destroyImmediate(l.get());
  }
  sceneCamera = nullptr;
  // When the loop above ran, it removed the UI camera's listener with the rest, so a new one has
  // to be added here.
  if (uiCamera) enableListener(uiCamera->gameObject(), true, true);
  TryCreateUIRoot();
}

// Does nothing while the UI root is alive. Otherwise it is a full switch to UI mode, including
// turning off the main camera.
void UIManager::TryCreateUIRoot() {
  if (!uiRoot) ChangeToUIMode();
}

// Returns the node that UI windows are parented to, not the canvas itself, and makes it on first
// use; null without a UI root.
RectTransform* UIManager::GetUIRoot() {
  if (!uiRoot) return nullptr;
  Transform* rootT = uiRoot->transform();
  if (Transform* found = rootT->find(kCanvasRoot)) return dynamic_cast<RectTransform*>(found);
  // The node must be under the root before the padding call below, which looks it up by name and
  // would otherwise come back into this method. The masks go first because they set
  // maxAdjustWidth, which the padding reads.
  GameObject* canvasRoot = rectChild(kCanvasRoot, rootT);
  CreatPaddingMask(canvasRoot->transform());
  SetCanvasRootPadding(1);
  canvasRoot->addComponent<AutoAdjustCanvasRoot>();
  return dynamic_cast<RectTransform*>(canvasRoot->transform());
}

// Measures how far the root is wider than 16:9 and hangs a black mask outside each side of the
// canvas root. At 16:9 or narrower, or with an unusable size, there are no masks and
// maxAdjustWidth stays 0.
void UIManager::CreatPaddingMask(Transform* canvasRoot) {
  maxAdjustWidth = 0;
  if (!uiRoot || !canvasRoot) return;
  // Measure the root as it stands on the screen now, not as the last frame left it.
  if (auto* scaler = uiRoot->getComponent<engine::ui::CanvasScaler>()) scaler->handle();
  if (auto* canvas = uiRoot->getComponent<Canvas>()) canvas->placeOnScreen();
  auto* rootRect = dynamic_cast<RectTransform*>(uiRoot->transform());
  if (!rootRect) return;
  const engine::Rect r = rootRect->rect();
  const float w = r.width, h = r.height;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  // Half of the width beyond 16:9. For a root of 1600 by 720, 720 * 16 / 9 = 1280, leaving (1600 -
  // 1280) / 2 = 160 on each side.
  const float margin = (w - h * 16.f / 9.f) * 0.5f;
  if (!(margin > 0)) return;
  maxAdjustWidth = margin;

  struct MaskPlacement {
    const char* name;
    Vector2 pivot, anchorMin, anchorMax, offsetMin, offsetMax;
  };
  // With a margin of 160, the left mask spans x from -160 to 0, outside the left edge. The right
  // mask's vertical anchors are crossed, so its offsets undo them: in a parent of height h its
  // bottom is h - h = 0 and its top is 0 + h = h.
  const MaskPlacement masks[] = {
      {"leftMask", {1, 0.5f}, {0, 0}, {0, 1}, {-margin, 0}, {0, 0}},
      {"rightMask", {0, 0.5f}, {1, 1}, {1, 0}, {0, -h}, {margin, h}},
  };
  for (const MaskPlacement& m : masks) {
    GameObject* g = GameObject::create(m.name, true);
    g->setLayer(canvasRoot->gameObject()->layer());
    g->addComponent<engine::ui::Image>()->setColor(engine::Color::black());
    auto* canvas = g->addComponent<Canvas>();
    canvas->setSortingLayerName("UI");
    canvas->setSortingOrder(20000);
    // Each mask sorts by its own high order and not by its place among its siblings, so it covers
    // windows of lower order; its own raycaster lets it take hits there.
    canvas->setOverrideSorting(true);
    auto* hits = g->addComponent<GraphicRaycaster>();
    hits->ignoreReversedGraphics = true;
    hits->blockingObjects = engine::ui::BlockingObjects::All;
    g->transform()->setParent(canvasRoot, true);
    // Parenting above kept the world placement, so scale and position are reset before the
    // rectangle is laid out.
    g->transform()->setLocalScale({1, 1, 1});
    g->transform()->setLocalPosition({0, 0, 0});
    auto* rt = static_cast<RectTransform*>(g->transform());
    rt->setPivot(m.pivot);
    rt->setAnchorMin(m.anchorMin);
    rt->setAnchorMax(m.anchorMax);
    rt->setOffsetMin(m.offsetMin);
    rt->setOffsetMax(m.offsetMax);
  }
}

// Insets the canvas root on both sides by the unused share of the margin: 1 means full width, 0
// the whole margin. With a margin of 160, 0.25 gives 0.75 * 160 = 120. Without a margin the inset
// is 0.
void UIManager::SetCanvasRootPadding(float percent) {
  if (!uiRoot) return;
  Transform* found = uiRoot->transform()->find(kCanvasRoot);
  // Making the node here already applies a percent of 1; the lines below then replace that with
  // the requested value.
  auto* canvasRoot = found ? dynamic_cast<RectTransform*>(found) : GetUIRoot();
  if (!canvasRoot) return;
  const float value = maxAdjustWidth > 0 ? (1 - percent) * maxAdjustWidth : 0;
  const float padding = std::isfinite(value) ? float(int64_t(value)) : 0;
  canvasRoot->setAnchorMin({0, 0});
  canvasRoot->setAnchorMax({1, 1});
  canvasRoot->setOffsetMin({padding, 0});
  canvasRoot->setOffsetMax({-padding, 0});
}

// Makes a separate camera and canvas under one root, which the caller hands to ReleaseTmpCamera
// when done.
GameObject* UIManager::CreateTmpCamera() {
  UIManager* self = Instance();
  int32_t index = self ? self->tmpCameraIndex : 1;
  GameObject* root = GameObject::create("tmpCamera");
  GameObject* camObj = GameObject::create("UITmpCamera");
  camObj->transform()->setParent(root->transform(), false);
  auto* cam = camObj->addComponent<engine::Camera>();
  cam->orthographic = true;
  cam->depth = -10;
  cam->orthographicSize = 3.6f;
  cam->clearFlags = engine::CameraClearFlags::SolidColor;
  cam->backgroundColor = {0, 0, 0, 0};
  cam->cullingMask = uiLayerMask();
  cam->nearClipPlane = 1;
  // All such cameras draw the same layer, so they are kept apart by position: index 3 stands at x
  // = 300. The index advances at the end only if a manager exists; without one it is 1 for each
  // call.
  camObj->transform()->setLocalPosition({float(index) * 100.f, 0, 0});

  GameObject* canvasObj = GameObject::create("UITmpCanvas", true);
  canvasObj->transform()->setParent(root->transform(), false);
  auto* canvas = canvasObj->addComponent<Canvas>();
  canvas->setRenderMode(engine::ui::RenderMode::ScreenSpaceCamera);
  canvas->setWorldCamera(cam);
  canvas->setPlaneDistance(10);
  SetCanvasScaler(canvasObj);
  canvasObj->addComponent<GraphicRaycaster>();
  if (self) self->tmpCameraIndex = index + 1;
  return root;
}

void UIManager::ReleaseTmpCamera(GameObject* root) {
  if (!root) return;
  if (Transform* t = root->transform()->find("UITmpCamera"))
    if (auto* cam = cameraOf(t->gameObject())) {
      // The camera is off while its target is taken away, and the texture is detached before the
      // camera is destroyed. The texture itself is not released here.
      cam->setEnabled(false);
      cam->setTargetTexture(nullptr);
      cam->setEnabled(true);
    }
  engine::destroyImmediate(root);
}

// Destroys the direct children of both canvases, CanvasRoot and its masks included; GetUIRoot
// makes them again on next use. Cache entries stay behind with empty references, which
// cachedWindow treats as missing.
void UIManager::clearAllUI() {
  // Collected first, because destroying a child changes the list being walked.
  std::vector<Ref<GameObject>> doomed;
  for (Canvas* c : {sceneCanvas.get(), uiCanvas.get()}) {
    if (!c) continue;
    for (Transform* child : c->transform()->children()) doomed.emplace_back(child->gameObject());
  }
  for (auto& g : doomed)
    if (g) engine::destroyImmediate(g.get());
}

// ---- windows --------------------------------------------------------------------------------------

GameObject* UIManager::cachedWindow(const std::string& fileName) {
  // Null means either that the name was not cached or that its window has since been destroyed;
  // both lead the caller to load again.
  auto it = UIObjects.find(fileName);
  if (it == UIObjects.end()) return nullptr;
  return it->second.get();
}

void UIManager::cacheWindow(const std::string& fileName, GameObject* window, bool newInst) {
  auto it = UIObjects.find(fileName);
  // A dead entry has to go first, or the count below would keep the new window out. A live entry
  // stays: if two loads of one name overlap, two windows are made and the first to finish remains
  // cached.
  if (it != UIObjects.end() && !it->second) UIObjects.erase(it);
  // Only a window that exists is cached: a failed load leaves no entry behind.
  if (!newInst && window && !UIObjects.count(fileName)) UIObjects.emplace(fileName, window);
}

GameObject* UIManager::makeWindow(TemplateAsset* asset, bool bSceneUI) {
  if (!asset) return nullptr;
  GameObject* window = engine::instantiate(*asset);
  if (!window) return nullptr;
  // Expanding and parenting can run component code that destroys the window, so it is watched
  // through a reference and null is returned if it went away.
  Ref<GameObject> keep(window);
  ExpandSubLayouts(window);
  if (keep) AddUI(window->transform(), bSceneUI);
  return keep.get();
}

int32_t UIManager::startLoader(const std::string& fileName) {
  UIManager* self = Instance();
  if (!self || !self->startLoaderFunc) return -1;
  // Called through a copy, so the hook may replace or clear the member while it runs. The result
  // is -1 without a manager or a hook, or when the hook fails.
  StartLoaderFunc hook = self->startLoaderFunc;
  try {
    return hook(fileName, 1.0f);
  } catch (const std::exception& e) {
    engine::Log::error(std::string("UIManager: startLoaderFunc failed: ") + e.what());
    return -1;
  }
}

void UIManager::endLoader(const std::string& fileName, int32_t loaderId) {
  UIManager* self = Instance();
  if (!self || !self->endLoaderFunc) return;
  EndLoaderFunc hook = self->endLoaderFunc;
  callGuarded("endLoaderFunc", hook, fileName, loaderId);
}

void UIManager::LoadUI(const std::string& fileName, WindowCallback finishLoad, bool newInst, bool bSceneUI) {
  TryCreateUIRoot();
  if (!newInst)
    if (GameObject* cached = cachedWindow(fileName)) {
      // A cached window is delivered before LoadUI returns, while a loaded one arrives at a later
      // update; callers must cope with both.
      callGuarded("finishLoad", finishLoad, cached);
      return;
    }
  const int32_t loaderId = startLoader(fileName);
  // Captures are by value because the call has long returned when this runs. The loader is ended
  // on failure as well, and finishLoad then receives null.
  loadTemplateAsync(fileName, [fileName, finishLoad, newInst, bSceneUI, loaderId](TemplateAsset* asset) {
    Ref<GameObject> window = asset ? engine::instantiate(*asset) : nullptr;
    endLoader(fileName, loaderId);
    if (window) ExpandSubLayouts(window.get());
    if (window) AddUI(window->transform(), bSceneUI);
    // Cached before the callback, so that a finishLoad asking for the same name finds this window
    // and does not load a second one.
    cacheWindow(fileName, window.get(), newInst);
    callGuarded("finishLoad", finishLoad, window.get());
  });
}

// Same steps as LoadUI without the loader hooks, and the window is ready on return. A failed load
// returns null before the cache is touched.
GameObject* UIManager::LoadUISync(const std::string& fileName, bool newInst, bool bSceneUI) {
  TryCreateUIRoot();
  if (!newInst)
    if (GameObject* cached = cachedWindow(fileName)) return cached;
  TemplateAsset* asset = loadTemplateSync(fileName);
  if (!asset) return nullptr;
  GameObject* window = makeWindow(asset, bSceneUI);
  cacheWindow(fileName, window, newInst);
  return window;
}

// Delivers a template, not a window: nothing is instantiated, parented or cached by name. An
// expanded result belongs to the shared list, so the caller must not delete it; a failed load
// delivers null.
void UIManager::LoadSubUI(const std::string& fileName, TemplateCallback finishLoad) {
  const int32_t loaderId = startLoader(fileName);
  loadTemplateAsync(fileName, [fileName, finishLoad, loaderId](TemplateAsset* asset) {
    endLoader(fileName, loaderId);
    TemplateAsset* expanded = ExpandSubLayouts(asset);
    callGuarded("finishLoad", finishLoad, expanded);
  });
}

TemplateAsset* UIManager::LoadSubUISync(const std::string& fileName) {
  return ExpandSubLayouts(loadTemplateSync(fileName));
}

void UIManager::ExpandSubLayouts(GameObject* window) {
  if (!window) return;
  std::vector<Ref<UICommonObj>> placeholders;
  // Collected once, before any sub-layout is added, so placeholders that arrive inside a
  // sub-layout are neither filled nor removed here. Inactive objects are searched too.
  for (UICommonObj* c : window->getComponentsInChildren<UICommonObj>(true)) placeholders.emplace_back(c);
  for (auto& p : placeholders) {
    if (!p || !p->Obj.isSet()) continue;
    Ref<GameObject> instance = instantiateSubLayout(p->Obj);
    // Making the instance can run component code, so the placeholder is tested again before its
    // transform is used.
    if (!instance || !p) continue;
    Transform* target = p->transform();
    // Takes child 0 each time, since reparenting shortens the list; a rising index would skip
    // every other child. The order of the children is kept.
    while (instance && instance->transform()->childCount() > 0)
      instance->transform()->getChild(0)->setParent(target, false);
    if (instance) engine::destroyImmediate(instance.get());
  }
  // Only the placeholder components go; their objects stay as parents of the moved children.
  for (auto& p : placeholders)
    if (p) engine::destroyImmediate(p.get());
}

// The same filling done on template data. A template without placeholders, or null, comes back as
// it is; otherwise each source gets one copy, reused on later calls.
TemplateAsset* UIManager::ExpandSubLayouts(TemplateAsset* source) {
  if (!source || !hasPlaceholders(source->root())) return source;
  auto& list = expandedTemplates();
  // Erasing a pair frees its copy, so a pointer returned earlier is good only while its source
  // asset lives.
  std::erase_if(list, [](const ExpandedTemplate& e) { return !e.source; });
  for (auto& e : list)
    if (e.source.get() == source) return e.expanded.get();
  nlohmann::json root = source->root();
  expandNode(root);
  // The copy resolves its asset references (its sub-layouts' too) the way its source does.
  list.push_back({Ref<TemplateAsset>(source),
                  std::make_unique<TemplateAsset>(source->name(), std::move(root), source->assetResolver())});
  // The copy sits behind a unique_ptr, so this address stays good when the list grows and moves
  // its entries.
  return list.back().expanded.get();
}

// Parents the window with its local values kept, then sets layers on its tree. If the chosen root
// is missing, the window is left where it is, with its layers unchanged.
void UIManager::AddUI(Transform* uiTransform, bool bSceneUI) {
  if (!uiTransform) return;
  if (bSceneUI) {
    if (!sceneRoot) return;
    uiTransform->setParent(sceneRoot->transform(), false);
  } else {
    if (!uiRoot) return;
    RectTransform* canvasRoot = GetUIRoot();
    if (!canvasRoot) return;
    uiTransform->setParent(canvasRoot, false);
  }
  SetLayerMask(uiTransform, bSceneUI);
}

engine::Transform* UIManager::FindUI(const std::string& name, bool bSceneUI) {
  GameObject* root = bSceneUI ? sceneRoot.get() : uiRoot.get();
  return root ? root->transform()->find(name) : nullptr;
}

// Forgets the window without destroying it, so the next load of its name makes a new one. It
// returns right after the erase because the iterator is no longer valid.
void UIManager::remove(GameObject* ui) {
  for (auto it = UIObjects.begin(); it != UIObjects.end(); ++it)
    if (it->second.get() == ui) {
      UIObjects.erase(it);
      return;
    }
}

namespace {
// An object on a layer above the limit keeps it, but its children are still visited. An inactive
// child is skipped with everything under it, so a part switched on later still has its old layer.
void setLayerBelow(GameObject* g, int32_t layer) {
  if (g->layer() <= UIManager::UIMaskLayerChange) g->setLayer(layer);
  for (Transform* child : g->transform()->children())
    if (child->gameObject()->activeSelf()) setLayerBelow(child->gameObject(), layer);
}
}  // namespace

void UIManager::SetLayerMask(Transform* uiTransform, bool bSceneUI) {
  if (!uiTransform) return;
  const int32_t layer = engine::Layers::nameToLayer(bSceneUI ? "SceneUI" : "UI");
  if (layer < 0) return;
  setLayerBelow(uiTransform->gameObject(), layer);
}

// Gives the object its own canvas with the next sorting order, so each call places its object
// above those moved before: if one gets 100, the next gets 101. The object is active while this is
// set up, and a hidden one is hidden again at the end.
void UIManager::MoveToTop(GameObject* go) {
  if (!go) return;
  const bool wasActive = go->activeSelf();
  go->setActive(true);
  auto* canvas = go->getOrAddComponent<Canvas>();
  go->getOrAddComponent<GraphicRaycaster>();
  canvas->setOverrideSorting(true);
  canvas->setSortingOrder(TopLayer);
  ++TopLayer;
  go->setActive(wasActive);
}

// ---- input, hit test, effects -----------------------------------------------------------------------

namespace {
engine::ui::EventSystem* eventSystem() {
  GameObject* g = GameObject::find("EventSystem");
  return g ? g->getComponent<engine::ui::EventSystem>() : nullptr;
}
}  // namespace

// Disables are counted, so input returns only after as many enables: two calls with false need two
// with true. The count stops at 0, so a surplus enable does not cancel a later disable.
void UIManager::EnableInput(bool enable) {
  touchIndex += enable ? -1 : 1;
  if (touchIndex < 0) touchIndex = 0;
  if (auto* es = eventSystem()) es->setEnabled(touchIndex == 0);
}

// Leaves the count alone, so the next EnableInput decides again from the calls counted so far.
void UIManager::ForceEnableInput(bool enable) {
  if (auto* es = eventSystem()) es->setEnabled(enable);
}

void UIManager::ResetInput() {
  touchIndex = 0;
  // The count goes to -1 and is clamped back to 0, which switches the event system on however many
  // disables were pending.
  EnableInput(true);
}

// Returns the first hit, in the raycaster's order, that the filter accepts, or simply the first
// without a filter. It tests against raycastObj's raycaster if an object is given, else the UI
// canvas's. A filter that throws ends the search with null.
GameObject* UIManager::GetTopRaycastByPosition(Vector2 pos, GameObject* raycastObj, ObjectFilter filter) {
  forRaycastResults.clear();
  GraphicRaycaster* raycaster = nullptr;
  if (raycastObj)
    raycaster = raycastObj->getComponent<GraphicRaycaster>();
  else if (uiCanvas)
    raycaster = uiCanvas->gameObject()->getComponent<GraphicRaycaster>();
  GameObject* events = GameObject::find("EventSystem");
  if (!events || !raycaster) return nullptr;
  engine::ui::PointerEventData data(events->getComponent<engine::ui::EventSystem>());
  data.position = pos;
  raycaster->raycast(data, forRaycastResults);
  // A filter may change the list (another hit test): walk a copy.
  const std::vector<engine::ui::RaycastResult> hits = forRaycastResults;
  for (const auto& hit : hits) {
    // An earlier filter call may have destroyed this object, so it is fetched and tested at its
    // turn.
    GameObject* g = hit.gameObject.get();
    if (!g) continue;
    if (!filter) return g;
    try {
      if (filter(g)) return g;
    } catch (const std::exception& e) {
      engine::Log::error(std::string("UIManager: GetTopRaycastByPosition filter failed: ") + e.what());
      return nullptr;
    }
  }
  return nullptr;
}

std::shared_ptr<engine::tween::Tween> UIManager::GraphicDOFade(engine::ui::Graphic* graphic, float value, float time,
                                                               int32_t loopNum, engine::tween::Ease easeType) {
  if (!graphic) return nullptr;
  auto tween = engine::tween::doFade(graphic, value, time);
  if (!tween) return nullptr;
  tween->setLoops(loopNum);
  tween->setEase(easeType);
  // The tween is kept after it finishes, so the caller can play it again and is the one to end it.
  tween->setAutoKill(false);
  return tween;
}

// Installed once for the process. The hooks read the roots when they are called, so they follow
// later mode switches without being set again.
void UIManager::InstallDUtilHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    DUtil::SetInterfaceRoots({
        [](bool sceneUI) -> Transform* {
          if (sceneUI) return sceneRoot ? sceneRoot->transform() : nullptr;
          return GetUIRoot();
        },
        [](Transform* t, bool sceneUI) { SetLayerMask(t, sceneUI); },
    });
  });
}

// ---- AutoAdjustCanvasRoot ---------------------------------------------------------------------------

void AutoAdjustCanvasRoot::start() {
  Inst = this;
  _nowPercent = Percent;
}

void AutoAdjustCanvasRoot::update() {
  engine::Camera* cam = UIManager::uiCamera.get();
  // The remembered size is not updated without a camera, so a change made meanwhile is picked up
  // once one is back.
  if (!cam) return;
  const int32_t w = cam->pixelWidth(), h = cam->pixelHeight();
  // FLT_MIN is the smallest normal float, so practically any change of Percent counts, not just a
  // visible one.
  if (w != _lastPixelWidth || h != _lastPixelHeight || std::fabs(Percent - _nowPercent) > FLT_MIN) {
    // Must come before the call below, which computes from _nowPercent and not from Percent.
    _nowPercent = Percent;
    SetVerticalPadding();
    _lastPixelWidth = w;
    _lastPixelHeight = h;
  }
}

// Insets the canvas root along the axis where the screen exceeds the design's aspect. It writes
// the same offsets as SetCanvasRootPadding, so whichever ran last decides.
void AutoAdjustCanvasRoot::SetVerticalPadding() {
  auto* rt = dynamic_cast<RectTransform*>(transform());
  engine::Camera* cam = UIManager::uiCamera.get();
  if (!rt || !cam) return;
  const float w = float(cam->pixelWidth()), h = float(cam->pixelHeight());
  const Vector2 design = UIManager::designSize();
  const float dw = design.x, dh = design.y;
  bool vertical = false;
  float padding = 0;
  // A minimised window (0 pixels) or a zero design size has no aspect ratio to keep.
  if (w > 0 && h > 0 && dw > 0 && dh > 0) {
    // For a 720x1280 design, a 1080x2400 screen is taller (2.22 > 1.78): 2400 / 1080 * 720 = 1600,
    // and (1600 - 1280) / 2 = 160 goes to top and bottom at percent 1. A 1536x2048 screen is
    // wider: 0.75 * 1280 = 960 gives (960 - 720) / 2 = 120 at the sides.
    vertical = h / w > dh / dw;
    padding = vertical ? _nowPercent * (h / w * dw - dh) * 0.5f : _nowPercent * (w / h * dh - dw) * 0.5f;
    if (!std::isfinite(padding)) padding = 0;
  }
  Padding = padding;
  // Each branch writes both axes, so turning the screen clears the padding left on the other one.
  if (vertical) {
    rt->setOffsetMin({0, padding});
    rt->setOffsetMax({0, -padding});
  } else {
    rt->setOffsetMin({padding, 0});
    rt->setOffsetMax({-padding, 0});
  }
  rt->setAnchorMin({0, 0});
  rt->setAnchorMax({1, 1});
}

// ---- registration -----------------------------------------------------------------------------------

void RegisterUiManagerComponents() {
  // Later calls do nothing, so code that depends on these components can call this without
  // checking first.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterUiNodeComponents();
    engine::ComponentRegistry::add<UIManager>()
        .field("DesignWidth", &UIManager::DesignWidth)
        .field("DesignHeight", &UIManager::DesignHeight)
        .field("debug", &UIManager::debug);
    engine::ComponentRegistry::add<AutoAdjustCanvasRoot>().field("Percent", &AutoAdjustCanvasRoot::Percent);
  });
}

}  // namespace halvorn
