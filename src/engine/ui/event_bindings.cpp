// The event system as scripts see it, under Engine.EventSystems: the event system and its
// selection, event data, raycast results, raycasters, the input modules, and
// Engine.EventSystems.PointerInput for feeding pointer snapshots from scripts (tests and tools).
//
// Depends on the canvas bindings for Engine.UI.Canvas (GraphicRaycaster.canvas); the registration
// of those is wired where all interface bindings are registered.
#include <memory>
#include <vector>

#include "engine/core/PointerInput.h"
#include "engine/lua/Class.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/StackCheck.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UiBindings.h"

namespace engine::ui {
namespace {

using engine::lua::LuaTable;
using engine::lua::LuaValue;

// Fills a script list (1..n, the rest cleared) with the results.
void fillList(const LuaTable& list, const std::vector<RaycastResult>& results) {
  // A handle that holds no table skips the fill. The overloads that take a list return the results
  // anyway, so the caller loses nothing but the refill.
  if (!list.valid()) return;
  int64_t n = 1;
  // The post-increment leaves n on the first slot after the results, which is where clearing must
  // start. With no results n stays 1, so the old list is cleared from its first entry.
  for (const auto& r : results) list.set(n++, r);
  for (;; ++n) {
    // Clearing ends at the first nil, so the list must be a plain sequence without holes. With 3
    // results and an old list of 5 entries, slots 1 to 3 are overwritten, 4 and 5 are set to nil,
    // and the loop stops at 6.
    if (list.get<LuaValue>(n).isNil()) break;
    list.set(n, LuaValue());
  }
}

// ---- EventSystem ---------------------------------------------------------------------------------

void setSelected1(EventSystem& es, GameObject* go) { es.setSelectedGameObject(go); }
// Each argument count has its own function because a function pointer carries no default
// arguments, and the address of an overloaded name is ambiguous as a template argument. The
// registration lists both under one script name.
void setSelected2(EventSystem& es, GameObject* go, BaseEventData* data) { es.setSelectedGameObject(go, data); }
// A call without an id asks about pointer -1, so IsPointerOverGameObject() and
// IsPointerOverGameObject(-1) give the same answer.
bool isOver0(const EventSystem& es) { return es.isPointerOverGameObject(-1); }
bool isOver1(const EventSystem& es, int32_t id) { return es.isPointerOverGameObject(id); }
// Turns the out parameter of EventSystem::raycastAll into a return value. The vector is new for
// each call, so no results carry over from an earlier one.
std::vector<RaycastResult> raycastAll1(const EventSystem& es, const PointerEventData& data) {
  std::vector<RaycastResult> out;
  es.raycastAll(data, out);
  return out;
}
// Casts once, through raycastAll1, and hands the same results out twice: written into the script's
// own list and as the return value. The list is filled before the return, so both have the same
// entries in the same order.
std::vector<RaycastResult> raycastAll2(const EventSystem& es, const PointerEventData& data, LuaTable list) {
  std::vector<RaycastResult> out = raycastAll1(es, data);
  fillList(list, out);
  return out;
}
// Lets a script run input processing at a moment it chooses, which tests need after they have fed
// pointer input.
void updateModules(EventSystem& es) { es.processInput(); }

// ---- event data --------------------------------------------------------------------------------

std::shared_ptr<BaseEventData> newBase0() { return std::make_shared<BaseEventData>(); }
// Constructors have no address to bind, so New needs plain functions. The result is shared: the
// data lives until its last holder, script or native, lets go of it.
std::shared_ptr<BaseEventData> newBase1(EventSystem* es) { return std::make_shared<BaseEventData>(es); }
std::shared_ptr<PointerEventData> newPointer0() { return std::make_shared<PointerEventData>(); }
// Makes the derived type itself, not a BaseEventData, so that the pointer fields exist on what New
// returns.
std::shared_ptr<PointerEventData> newPointer1(EventSystem* es) { return std::make_shared<PointerEventData>(es); }
EventSystem* dataEventSystem(const BaseEventData& e) { return e.eventSystem(); }
Camera* enterCamera(const PointerEventData& e) { return e.enterEventCamera(); }
Camera* pressCamera(const PointerEventData& e) { return e.pressEventCamera(); }
// Bound read-only, like currentSelectedGameObject on the event system. Scripts change the
// selection with SetSelectedGameObject.
GameObject* dataSelected(const BaseEventData& e) { return e.selectedObject(); }

// The module member is a handle with get(), not a bare pointer, so it is bound through this getter
// and setter pair where the other members use field directly.
BaseRaycaster* resultModule(const RaycastResult& r) { return r.module.get(); }
void setResultModule(RaycastResult& r, BaseRaycaster* m) { r.module = m; }

// ---- raycasters and modules --------------------------------------------------------------------

std::vector<RaycastResult> raycast1(BaseRaycaster& r, const PointerEventData& data) {
  // Same pattern as raycastAll1, but it asks this one raycaster instead of the event system.
  std::vector<RaycastResult> out;
  r.raycast(data, out);
  return out;
}
std::vector<RaycastResult> raycast2(BaseRaycaster& r, const PointerEventData& data, LuaTable list) {
  std::vector<RaycastResult> out = raycast1(r, data);
  fillList(list, out);
  return out;
}
Camera* raycasterCamera(const BaseRaycaster& r) { return r.eventCamera(); }
// A copy of the last data of a pointer: nil when that pointer is not tracked.
std::shared_ptr<PointerEventData> lastPointerData(const PointerInputModule& m, int32_t id) {
  // This points into the module's own record and is null for an id it does not track.
  const PointerEventData* d = m.pointerData(id);
  // Handing out the record itself would let scripts write into the module's state and keep a
  // pointer the module may drop. The copy belongs to the script, so changing its fields leaves the
  // module's record as it was.
  return d ? std::make_shared<PointerEventData>(*d) : nullptr;
}

// ---- PointerInput ------------------------------------------------------------------------------

struct PointerInputApi {};
// The feeding functions forward straight to PointerInput and touch no EventSystem here. Running
// the modules is a separate step, which scripts can take with UpdateModules.
void pDown(int32_t id, Vector2 p) { PointerInput::pointerDown(id, p); }
void pMove(int32_t id, Vector2 p) { PointerInput::pointerMove(id, p); }
void pUp(int32_t id, Vector2 p) { PointerInput::pointerUp(id, p); }
void pCancel(int32_t id) { PointerInput::pointerCancel(id); }
void pMouse(bool present, Vector2 p) { PointerInput::setMouse(present, p); }
void pScroll(int32_t id, Vector2 d) { PointerInput::scroll(id, d); }
// The three getters read PointerInput::current() anew on each access, so a script sees the state
// at that moment and should not expect values it read earlier to follow.
bool pMousePresent() { return PointerInput::current().mousePresent; }
Vector2 pMousePosition() { return PointerInput::current().mousePosition; }
int32_t pCount() { return int32_t(PointerInput::current().pointers.size()); }

}  // namespace

// Registration runs from dependencies to dependents: each class names its base as a template
// argument, and that base is registered by an earlier call or further up in this function. Keep
// that order when adding a class.
void registerEventBindings(LuaState& s) {
  // The key marks this area as done for the state. A second call returns here, so other areas can
  // call this function as a dependency without checking first.
  if (!s.registerOnce("ui.events")) return;
  // The classes below need what these two set up: vector types for fields such as position and
  // worldNormal, and Behaviour as the base of the components.
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  registerCanvasBindings(s);  // GraphicRaycaster.canvas is an Engine.UI.Canvas
  // Takes no script state, unlike the calls around it: it registers the component types on the
  // native side.
  registerEventComponents();

  s.beginEnum<MoveDirection>("Engine.EventSystems.MoveDirection")
      .value("Left", MoveDirection::Left)
      .value("Up", MoveDirection::Up)
      .value("Right", MoveDirection::Right)
      .value("Down", MoveDirection::Down)
      .value("None", MoveDirection::None)
      .endEnum();

  // A value type rather than a class, as it is a plain record of one hit. Only module needs
  // accessors, and isValid is computed, so it cannot be assigned.
  s.beginValueType<RaycastResult>("Engine.EventSystems.RaycastResult")
      .field<&RaycastResult::gameObject>("gameObject")
      .property<&resultModule, &setResultModule>("module")
      .field<&RaycastResult::distance>("distance")
      .field<&RaycastResult::index>("index")
      .field<&RaycastResult::depth>("depth")
      .field<&RaycastResult::sortingLayer>("sortingLayer")
      .field<&RaycastResult::sortingOrder>("sortingOrder")
      .field<&RaycastResult::worldPosition>("worldPosition")
      .field<&RaycastResult::worldNormal>("worldNormal")
      .field<&RaycastResult::screenPosition>("screenPosition")
      .readonly<&RaycastResult::isValid>("isValid")
      .endClass();

  // The base of pointer and axis data, so it comes before both. used is read-only; scripts act on
  // it through the methods. New accepts an event system or nothing.
  s.beginClass<BaseEventData>("Engine.EventSystems.BaseEventData")
      .staticFunction<&newBase0, &newBase1>("New")
      .readonly<&BaseEventData::used>("used")
      .method<&BaseEventData::use>("Use")
      .method<&BaseEventData::reset>("Reset")
      .readonly<&dataSelected>("selectedObject")
      .readonly<&dataEventSystem>("currentEventSystem")
      .endClass();

  // The state of a pointer is writable, so a script can build its own data: call New with an event
  // system, set position, and pass the result to RaycastAll or Raycast. The last four entries are
  // answers worked out by member functions and stay read-only. Use and Reset come from the base
  // class.
  s.beginClass<PointerEventData, BaseEventData>("Engine.EventSystems.PointerEventData")
      .staticFunction<&newPointer0, &newPointer1>("New")
      .field<&PointerEventData::pointerId>("pointerId")
      .field<&PointerEventData::button>("button")
      .field<&PointerEventData::position>("position")
      .field<&PointerEventData::delta>("delta")
      .field<&PointerEventData::pressPosition>("pressPosition")
      .field<&PointerEventData::scrollDelta>("scrollDelta")
      .field<&PointerEventData::clickTime>("clickTime")
      .field<&PointerEventData::clickCount>("clickCount")
      .field<&PointerEventData::eligibleForClick>("eligibleForClick")
      .field<&PointerEventData::dragging>("dragging")
      .field<&PointerEventData::useDragThreshold>("useDragThreshold")
      .field<&PointerEventData::longPressed>("longPressed")
      .field<&PointerEventData::pressTime>("pressTime")
      .field<&PointerEventData::pointerEnter>("pointerEnter")
      .field<&PointerEventData::pointerPress>("pointerPress")
      .field<&PointerEventData::rawPointerPress>("rawPointerPress")
      .field<&PointerEventData::lastPress>("lastPress")
      .field<&PointerEventData::pointerDrag>("pointerDrag")
      .field<&PointerEventData::pointerClick>("pointerClick")
      .field<&PointerEventData::pointerCurrentRaycast>("pointerCurrentRaycast")
      .field<&PointerEventData::pointerPressRaycast>("pointerPressRaycast")
      .field<&PointerEventData::hovered>("hovered")
      .readonly<&enterCamera>("enterEventCamera")
      .readonly<&pressCamera>("pressEventCamera")
      .readonly<&PointerEventData::isPointerMoving>("IsPointerMoving")
      .readonly<&PointerEventData::isScrolling>("IsScrolling")
      .endClass();
  // Registered after PointerEventData because its script name lies inside that class. The button
  // field is bound earlier, so binding a field does not need its enum to exist yet.
  s.beginEnum<PointerButton>("Engine.EventSystems.PointerEventData.InputButton")
      .value("Left", PointerButton::Left)
      .value("Right", PointerButton::Right)
      .value("Middle", PointerButton::Middle)
      .endEnum();

  s.beginClass<AxisEventData, BaseEventData>("Engine.EventSystems.AxisEventData")
      .field<&AxisEventData::moveVector>("moveVector")
      .field<&AxisEventData::moveDir>("moveDir")
      .endClass();

  // current is a static property with a setter, so scripts can switch the active event system.
  // pixelDragThreshold goes through its setter, while sendNavigationEvents is written directly.
  // The paired functions are overloads told apart by argument count: RaycastAll(data) only returns
  // the results, RaycastAll(data, list) also refills list.
  s.beginClass<EventSystem, Behaviour>("Engine.EventSystems.EventSystem")
      .staticProperty<&EventSystem::current, &EventSystem::setCurrent>("current")
      .readonly<&EventSystem::currentSelectedGameObject>("currentSelectedGameObject")
      .property<&EventSystem::firstSelectedGameObject, &EventSystem::setFirstSelectedGameObject>(
          "firstSelectedGameObject")
      .readonly<&EventSystem::alreadySelecting>("alreadySelecting")
      .method<&setSelected1, &setSelected2>("SetSelectedGameObject")
      .property<&EventSystem::pixelDragThreshold, &EventSystem::setPixelDragThreshold>("pixelDragThreshold")
      .field<&EventSystem::sendNavigationEvents>("sendNavigationEvents")
      .readonly<&EventSystem::currentInputModule>("currentInputModule")
      .method<&isOver0, &isOver1>("IsPointerOverGameObject")
      .method<&raycastAll1, &raycastAll2>("RaycastAll")
      .method<&updateModules>("UpdateModules")
      .endClass();

  // Raycast is bound once, here on the base. The wrappers take a BaseRaycaster, so
  // GraphicRaycaster gets both overloads by inheritance.
  s.beginClass<BaseRaycaster, Behaviour>("Engine.EventSystems.BaseRaycaster")
      .readonly<&raycasterCamera>("eventCamera")
      .method<&raycast1, &raycast2>("Raycast")
      .endClass();
  s.beginClass<GraphicRaycaster, BaseRaycaster>("Engine.UI.GraphicRaycaster")
      .field<&GraphicRaycaster::ignoreReversedGraphics>("ignoreReversedGraphics")
      .field<&GraphicRaycaster::blockingObjects>("blockingObjects")
      .field<&GraphicRaycaster::blockingMask>("blockingMask")
      .endClass();
  // The values for blockingObjects. As with InputButton, the class must come first because the
  // enum is named inside it.
  s.beginEnum<BlockingObjects>("Engine.UI.GraphicRaycaster.BlockingObjects")
      .value("None", BlockingObjects::None)
      .value("TwoD", BlockingObjects::TwoD)
      .value("ThreeD", BlockingObjects::ThreeD)
      .value("All", BlockingObjects::All)
      .endEnum();

  // First of a chain of three: PointerInputModule names this class as its base, and
  // StandaloneInputModule names that one. The three blocks have to stay in this order.
  s.beginClass<BaseInputModule, Behaviour>("Engine.EventSystems.BaseInputModule")
      .method<&BaseInputModule::process>("Process")
      .field<&BaseInputModule::forceModuleActive>("forceModuleActive")
      .method<&BaseInputModule::isPointerOverGameObject>("IsPointerOverGameObject")
      .endClass();
  // GetLastPointerEventData goes through lastPointerData, so each call gives a new copy; a script
  // that wants later values has to call it again.
  s.beginClass<PointerInputModule, BaseInputModule>("Engine.EventSystems.PointerInputModule")
      .field<&PointerInputModule::longPressTime>("longPressTime")
      .method<&lastPointerData>("GetLastPointerEventData")
      .endClass();
  s.beginClass<StandaloneInputModule, PointerInputModule>("Engine.EventSystems.StandaloneInputModule")
      .field<&StandaloneInputModule::repeatDelay>("repeatDelay")
      .field<&StandaloneInputModule::inputActionsPerSecond>("inputActionsPerSecond")
      .endClass();

  // PointerInputApi is an empty type that only gives the binding something to hang on. Everything
  // here is static, no New is bound, and the three values are read-only, so input changes through
  // the functions alone.
  s.beginClass<PointerInputApi>("Engine.EventSystems.PointerInput")
      .staticFunction<&pDown>("PointerDown")
      .staticFunction<&pMove>("PointerMove")
      .staticFunction<&pUp>("PointerUp")
      .staticFunction<&pCancel>("PointerCancel")
      .staticFunction<&pMouse>("SetMouse")
      .staticFunction<&pScroll>("Scroll")
      .staticReadonly<&pMousePresent>("mousePresent")
      .staticReadonly<&pMousePosition>("mousePosition")
      .staticReadonly<&pCount>("pointerCount")
      .endClass();
}

}  // namespace engine::ui
