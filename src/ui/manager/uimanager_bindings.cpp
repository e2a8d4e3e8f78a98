// The UI manager as scripts see it: UIManager.LoadUI("UI/Login.prefab", function(window) ... end,
// false, false), UIManager.EnableInput(false), UIManager.uiRoot,
// MonoSingleton_UIManager.Instance.startLoaderFunc = function(name, weight) return id end, ...
#include "base/BaseBindings.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "ui/manager/UIManager.h"
#include "ui/manager/UiManagerBindings.h"
#include "ui/nodes/UiNodesBindings.h"

namespace halvorn {
namespace {

using M = UIManager;

// A function pointer carries no default arguments, so each argument count a script may use needs a
// function of its own. This one leaves newInst and bSceneUI at the defaults in UIManager.h, both
// false: the window is not forced to be a new instance and is not scene UI. Changing a default
// there changes what the short script calls do.
void loadUI2(const std::string& f, M::WindowCallback cb) { M::LoadUI(f, std::move(cb)); }
void loadUI3(const std::string& f, M::WindowCallback cb, bool newInst) { M::LoadUI(f, std::move(cb), newInst); }
void loadUI4(const std::string& f, M::WindowCallback cb, bool newInst, bool scene) {
  M::LoadUI(f, std::move(cb), newInst, scene);
}
// Same scheme for the synchronous load, which returns the window instead of passing it to a
// callback; one argument stands for LoadUISync(f, false, false).
engine::GameObject* loadUISync1(const std::string& f) { return M::LoadUISync(f); }
engine::GameObject* loadUISync2(const std::string& f, bool newInst) { return M::LoadUISync(f, newInst); }
engine::GameObject* loadUISync3(const std::string& f, bool newInst, bool scene) {
  return M::LoadUISync(f, newInst, scene);
}
// Without the second argument the window counts as ordinary UI, because bSceneUI defaults to
// false; the short FindUI and SetLayerMask forms below follow the same rule, so the three agree on
// the root and layer meant.
void addUI1(engine::Transform* t) { M::AddUI(t); }
void addUI2(engine::Transform* t, bool scene) { M::AddUI(t, scene); }
engine::Transform* findUI1(const std::string& name) { return M::FindUI(name); }
engine::Transform* findUI2(const std::string& name, bool scene) { return M::FindUI(name, scene); }
void setLayerMask1(engine::Transform* t) { M::SetLayerMask(t); }
void setLayerMask2(engine::Transform* t, bool scene) { M::SetLayerMask(t, scene); }
// The short forms pass a null raycastObj and an empty filter. An empty std::function tests false,
// which is how GetTopRaycastByPosition can tell that no filter was given.
engine::GameObject* topRaycast1(engine::Vector2 pos) { return M::GetTopRaycastByPosition(pos); }
engine::GameObject* topRaycast2(engine::Vector2 pos, engine::GameObject* obj) {
  return M::GetTopRaycastByPosition(pos, obj);
}
engine::GameObject* topRaycast3(engine::Vector2 pos, engine::GameObject* obj, M::ObjectFilter filter) {
  return M::GetTopRaycastByPosition(pos, obj, std::move(filter));
}

}  // namespace

void RegisterUiManagerBindings(engine::lua::LuaState& s) {
  // When the name is already registered, nothing below runs, so the class tables are not built a
  // second time.
  if (!s.registerOnce("uimanager")) return;
  // The classes below name engine::Behaviour and MonoSingleton as bases and pass engine types as
  // arguments, so the bindings they build on are registered before them.
  engine::lua::registerEngineBindings(s);
  RegisterBaseBindings(s);
  RegisterUiNodesBindings(s);
  RegisterUiManagerComponents();
  M::InstallDUtilHooks();

  // MonoSingleton<UIManager> is the base class named in the next beginClass, so it has to be
  // registered first.
  RegisterMonoSingletonBase<UIManager>(s, "UIManager");
  // Names with several wrappers list them from fewest to most arguments; functions without default
  // arguments are bound directly. staticField exposes process-wide state, so a script that changes
  // UIObjects changes the very cache that clear() empties, while field needs an instance.
  // touchIndex, maxAdjustWidth, TopLayer, forRaycastResults and tmpCameraIndex are not bound;
  // scripts learn about maxAdjustWidth through CheckDeviceNeedSetPadding, which tells only whether
  // it is above 0.
  s.beginClass<M, MonoSingleton<M>>("UIManager")
      .staticFunction<&M::clear>("clear")
      .staticFunction<&M::clearAllUI>("clearAllUI")
      .staticFunction<&M::SetCanvasRootPadding>("SetCanvasRootPadding")
      .staticFunction<&M::CheckDeviceNeedSetPadding>("CheckDeviceNeedSetPadding")
      .staticFunction<&M::GetUIRoot>("GetUIRoot")
      .staticFunction<&addUI1, &addUI2>("AddUI")
      .staticFunction<&findUI1, &findUI2>("FindUI")
      .staticFunction<&setLayerMask1, &setLayerMask2>("SetLayerMask")
      .staticFunction<&M::ChangeToUIMode>("ChangeToUIMode")
      .staticFunction<&M::ChangeToFakeSceneMode>("ChangeToFakeSceneMode")
      .staticFunction<&M::ChangeToSceneMode>("ChangeToSceneMode")
      .staticFunction<&M::ExitSceneMode>("ExitSceneMode")
      .staticFunction<&M::TryCreateUIRoot>("TryCreateUIRoot")
      .staticFunction<&M::CreateTmpCamera>("CreateTmpCamera")
      .staticFunction<&M::ReleaseTmpCamera>("ReleaseTmpCamera")
      .staticFunction<&M::remove>("remove")
      .staticFunction<&loadUI2, &loadUI3, &loadUI4>("LoadUI")
      .staticFunction<&loadUISync1, &loadUISync2, &loadUISync3>("LoadUISync")
      .staticFunction<&M::LoadSubUI>("LoadSubUI")
      .staticFunction<&M::LoadSubUISync>("LoadSubUISync")
      .staticFunction<&M::PushUIToFront>("PushUIToFront")
      .staticFunction<&M::EnableInput>("EnableInput")
      .staticFunction<&M::ForceEnableInput>("ForceEnableInput")
      .staticFunction<&M::ResetInput>("ResetInput")
      .staticFunction<&M::GraphicDOFade>("GraphicDOFade")
      .staticFunction<&topRaycast1, &topRaycast2, &topRaycast3>("GetTopRaycastByPosition")
      .staticFunction<&M::MoveToTop>("MoveToTop")
      .staticField<&M::sceneRoot>("sceneRoot")
      .staticField<&M::sceneCanvas>("sceneCanvas")
      .staticField<&M::sceneCamera>("sceneCamera")
      .staticField<&M::hudCamera>("hudCamera")
      .staticField<&M::uiRoot>("uiRoot")
      .staticField<&M::uiCanvas>("uiCanvas")
      .staticField<&M::uiCamera>("uiCamera")
      .staticField<&M::UIObjects>("UIObjects")
      .field<&M::DesignWidth>("DesignWidth")
      .field<&M::DesignHeight>("DesignHeight")
      .field<&M::startLoaderFunc>("startLoaderFunc")
      .field<&M::endLoaderFunc>("endLoaderFunc")
      .field<&M::debug>("debug")
      .endClass();

  using A = AutoAdjustCanvasRoot;
  // Percent and _nowPercent are not bound, so scripts change them through SetPercent, which keeps
  // the two equal. SetPercent(0.5) stores 0.5 in both, and SetVerticalPadding then applies half of
  // the margin at once.
  s.beginClass<A, engine::Behaviour>("AutoAdjustCanvasRoot")
      .method<&A::SetVerticalPadding>("SetVerticalPadding")
      .method<&A::SetPercent>("SetPercent")
      .staticField<&A::Inst>("Inst")
      .field<&A::Padding>("Padding")
      .endClass();
}

}  // namespace halvorn
