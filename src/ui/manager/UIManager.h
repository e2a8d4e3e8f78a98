#pragma once
// The UI manager: the screen-space roots every window is placed on, and the services scripts
// build screens with.
//
// Roots. The UI root "UICanvas" (a canvas seen by the camera "UICamera", with the input event
// dispatcher "EventSystem"; all three survive scene loads) holds "CanvasRoot", under which every
// window goes; in the scene modes the scene-UI root "Canvas" sits on the main camera. Three display
// modes pick the roots and which camera hears (ChangeToUIMode, ChangeToSceneMode,
// ChangeToFakeSceneMode). Roots are made lazily, by the mode changes and by every window load.
//
// Windows are window templates loaded through the loading facade (LoadManager) by content path,
// instantiated, their shared sub-layouts (UICommonObj) expanded, parented under "CanvasRoot" or
// the scene-UI root and put on the "UI" / "SceneUI" layer. Single-instance windows are cached by
// path; a destroyed window counts as absent. A template that does not load still calls the end
// hook and the callback (with none) and is logged once by its path.
//
// Margins. On a root wider than 16:9 "CanvasRoot" can be inset from both sides
// (SetCanvasRootPadding, with black strips "leftMask" / "rightMask" that swallow touches), and
// AutoAdjustCanvasRoot on it keeps the window area at the design aspect ratio. Degenerate sizes
// (a minimised window of 0 pixels, a zero design or root size) give no padding and no masks.
//
// Almost all state is process-wide (static); the component instance carries the design size and
// the loader hooks. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Singletons.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Template.h"
#include "engine/core/math/Vector.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"

namespace halvorn {

class UIManager : public MonoSingleton<UIManager> {
  ENGINE_OBJECT(UIManager, HalvornBehaviour)

 public:
  using WindowCallback = std::function<void(engine::GameObject*)>;
  using TemplateCallback = std::function<void(engine::TemplateAsset*)>;
  // (fileName, 1.0) -> loader id; called before an asynchronous load.
  using StartLoaderFunc = std::function<int32_t(const std::string&, float)>;
  // (fileName, loader id); called when it arrived (or failed).
  using EndLoaderFunc = std::function<void(const std::string&, int32_t)>;
  using ObjectFilter = std::function<bool(engine::GameObject*)>;

  // The highest layer index SetLayerMask rewrites.
  static constexpr int32_t UIMaskLayerChange = 20;

  // ---- process-wide state ----
  static inline engine::Ref<engine::GameObject> sceneRoot;
  static inline engine::Ref<engine::ui::Canvas> sceneCanvas;
  static inline engine::Ref<engine::Camera> sceneCamera;
  static inline engine::Ref<engine::Camera> hudCamera;
  static inline engine::Ref<engine::GameObject> uiRoot;
  static inline engine::Ref<engine::ui::Canvas> uiCanvas;
  static inline engine::Ref<engine::Camera> uiCamera;
  static inline int32_t touchIndex = 0;
  static inline std::map<std::string, engine::Ref<engine::GameObject>> UIObjects;
  static inline float maxAdjustWidth = 0;
  static inline int32_t TopLayer = 30000;
  static inline std::vector<engine::ui::RaycastResult> forRaycastResults;

  // ---- instance fields ----
  float DesignWidth = 720;
  float DesignHeight = 1280;
  StartLoaderFunc startLoaderFunc;
  EndLoaderFunc endLoaderFunc;
  bool debug = false;  // stored only
  int32_t tmpCameraIndex = 1;

  ~UIManager() override;

  // ---- roots and modes ----
  static void ChangeToUIMode();
  static void ChangeToSceneMode() { changeToSceneMode(false); }
  static void ChangeToFakeSceneMode() { changeToSceneMode(true); }
  static void ExitSceneMode();
  static void TryCreateUIRoot();
  // "CanvasRoot" under the UI root, made (with its padding masks and AutoAdjustCanvasRoot) on
  // first use; null without a UI root.
  static engine::RectTransform* GetUIRoot();
  static engine::GameObject* CreateTmpCamera();
  static void ReleaseTmpCamera(engine::GameObject* root);
  static void clearAllUI();
  static void clear() { UIObjects.clear(); }

  // ---- windows ----
  static void LoadUI(const std::string& fileName, WindowCallback finishLoad, bool newInst = false,
                     bool bSceneUI = false);
  static engine::GameObject* LoadUISync(const std::string& fileName, bool newInst = false, bool bSceneUI = false);
  // A sub-layout template, its own sub-layouts expanded; not instantiated, attached or cached.
  static void LoadSubUI(const std::string& fileName, TemplateCallback finishLoad);
  static engine::TemplateAsset* LoadSubUISync(const std::string& fileName);
  static void AddUI(engine::Transform* uiTransform, bool bSceneUI = false);
  static engine::Transform* FindUI(const std::string& name, bool bSceneUI = false);
  static void remove(engine::GameObject* ui);
  static void SetLayerMask(engine::Transform* uiTransform, bool bSceneUI = false);
  static void PushUIToFront(engine::Transform*) {}
  static void MoveToTop(engine::GameObject* go);

  // Expands the shared sub-layouts of a live window (inactive placeholders too) and removes every
  // UICommonObj.
  static void ExpandSubLayouts(engine::GameObject* window);
  // A template with its sub-layouts expanded: `source` itself when it has none, else an expanded
  // copy (made once per source and kept while the source lives).
  static engine::TemplateAsset* ExpandSubLayouts(engine::TemplateAsset* source);

  // ---- input, hit test, margins, effects ----
  static void EnableInput(bool enable);
  static void ForceEnableInput(bool enable);
  static void ResetInput();
  static engine::GameObject* GetTopRaycastByPosition(engine::Vector2 pos, engine::GameObject* raycastObj = nullptr,
                                                     ObjectFilter filter = {});
  static void SetCanvasRootPadding(float percent);
  static bool CheckDeviceNeedSetPadding() { return maxAdjustWidth > 0; }
  static std::shared_ptr<engine::tween::Tween> GraphicDOFade(engine::ui::Graphic* graphic, float value, float time,
                                                             int32_t loopNum, engine::tween::Ease easeType);

  // ---- internal operations (public for tests and the other interface components) ----
  static engine::Camera* getMainCamera();
  static engine::GameObject* CreateUIRootObject();
  static engine::GameObject* CreateSceneUIRoot();
  static void SetCanvasScaler(engine::GameObject* obj);
  // The reference resolution for a screen of `screen` pixels and the design size.
  static engine::Vector2 GetReferenceResolution(engine::Vector2 screen, engine::Vector2 design);
  static engine::Vector2 GetReferenceResolution();
  static void CreatPaddingMask(engine::Transform* canvasRoot);
  // The design size of the instance (720 x 1280 without one).
  static engine::Vector2 designSize();
  // Lets DUtil.createGameObjects find the interface roots and apply the layer rule.
  static void InstallDUtilHooks();

 protected:
  void onDestroy() override;

 private:
  static void forgetRoots();
  static void changeToSceneMode(bool fake);
  // The cached window for `fileName`, or null (a stale entry is dropped).
  static engine::GameObject* cachedWindow(const std::string& fileName);
  static void cacheWindow(const std::string& fileName, engine::GameObject* window, bool newInst);
  static engine::GameObject* makeWindow(engine::TemplateAsset* asset, bool bSceneUI);
  static int32_t startLoader(const std::string& fileName);
  static void endLoader(const std::string& fileName, int32_t loaderId);
};

// Keeps "CanvasRoot" at the design aspect ratio: whenever the UI camera's pixel size or `Percent`
// changes, it insets the root by `Percent` of the margin (vertically on a screen taller than the
// design, else horizontally). A zero pixel or design size gives no inset.
class AutoAdjustCanvasRoot : public engine::Behaviour {
  ENGINE_OBJECT(AutoAdjustCanvasRoot, engine::Behaviour)

 public:
  int32_t _lastPixelWidth = 0;
  int32_t _lastPixelHeight = 0;
  float Percent = 1;
  float _nowPercent = 1;
  float Padding = 0;  // canvas units, as last applied
  static inline engine::Ref<AutoAdjustCanvasRoot> Inst;

  void SetPercent(float percent) { Percent = _nowPercent = percent; }
  // Applies the inset for `_nowPercent` now.
  void SetVerticalPadding();

 protected:
  void start() override;
  void update() override;
};

// Makes UIManager and AutoAdjustCanvasRoot known to templates. Safe to call more than once.
void RegisterUiManagerComponents();

}  // namespace halvorn
