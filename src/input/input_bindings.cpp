// The touch-input module as scripts see it:
//   GameInput.MouseDown = function(input) print(input.TouchState, input.BeginPointPos) end
//   local click = go:GetComponent(typeof(DClick))
//   click.onClick = function(pos) ... end
//   click.onBeginGesture = function(gesture, pos, degree) if gesture == DClick.Gesture.RightDown ...
//   click.interactable = false
//   if DClick.CanClick then DClick.BlockClick() end
#include "base/BaseBindings.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/UiBindings.h"
#include "input/DClick.h"
#include "input/GameInput.h"
#include "input/InputBindings.h"
#include "ui/nodes/UiNodesBindings.h"

namespace halvorn {
namespace {

// Plain functions whose addresses can be passed as template arguments to the binding calls below.
GameInput* instance() { return GameInput::Instance(); }
// Returns shared ownership, so a script that keeps the record also keeps it alive.
std::shared_ptr<UserInput> record() { return GameInput::UserInput(); }
// Bound as a method although it is a free function: the DClick parameter takes the place of the
// script's self.
void onPointerDown(DClick& c, engine::ui::PointerEventData& e) { c.onPointerDown(e); }

}  // namespace

// Exposes the input records, the GameInput events and DClick to one Lua state. The key check makes
// a repeated call for the same state return at once.
void RegisterInputBindings(engine::lua::LuaState& s) {
  // "input" is the engine's own input bindings' key.
  if (!s.registerOnce("input.touch")) return;
  // These run before the classes below, which name HalvornBehaviour as a base and use engine types
  // such as PointerEventData in their signatures.
  RegisterBaseBindings(s);
  engine::lua::registerEngineBindings(s);
  engine::ui::registerEventBindings(s);
  RegisterUiNodesBindings(s);

  // The constructor lets scripts build a record of their own, apart from the one
  // GameInput.UserInput returns.
  s.beginClass<UserInput>("UserInput")
      .constructor<>()
      .field<&UserInput::BeginPointPos>("BeginPointPos")
      .field<&UserInput::SlashBeginPos>("SlashBeginPos")
      .field<&UserInput::TouchPointPos>("TouchPointPos")
      .field<&UserInput::PressTime>("PressTime")
      .field<&UserInput::TouchState>("TouchState")
      .field<&UserInput::SlashDir>("SlashDir")
      .endClass();

  // Instance and UserInput go through the functions above and cannot be assigned. The events are
  // static members that scripts may set, so a handler is not tied to one GameInput object.
  s.beginClass<GameInput, HalvornBehaviour>("GameInput")
      .staticReadonly<&instance>("Instance")
      .staticReadonly<&record>("UserInput")
      .staticField<&GameInput::MouseDown>("MouseDown")
      .staticField<&GameInput::MouseMove>("MouseMove")
      .staticField<&GameInput::MouseUp>("MouseUp")
      .staticField<&GameInput::CastEnd>("CastEnd")
      .staticField<&GameInput::Slash>("Slash")
      .endClass();
  // Comes after GameInput, its base, and adds no members of its own.
  s.beginClass<BaseTouchInput, GameInput>("BaseTouchInput").endClass();

  // CanClick is a C++ function bound as a read-only value, so scripts write DClick.CanClick
  // without parentheses, whereas BlockClick() is called. `interactable` is a property, not a
  // field, so that an assignment from a script runs setInteractable(); a plain write to the flag
  // would not reach the element's UIEffectShow components.
  s.beginClass<DClick, HalvornBehaviour>("DClick")
      .staticFunction<&DClick::BlockClick>("BlockClick")
      .staticFunction<&DClick::ClickUpdate>("ClickUpdate")
      .method<&DClick::SetPressTime>("SetPressTime")
      .method<&DClick::clear>("clear")
      .method<&DClick::OnClear>("OnClear")
      .method<&onPointerDown>("OnPointerDown")
      .field<&DClick::onClick>("onClick")
      .field<&DClick::onLongpress>("onLongpress")
      .field<&DClick::onUp>("onUp")
      .field<&DClick::onDown>("onDown")
      .field<&DClick::onPressDrag>("onPressDrag")
      .field<&DClick::onBeginDrag>("onBeginDrag")
      .field<&DClick::onDrag>("onDrag")
      .field<&DClick::onEndDrag>("onEndDrag")
      .field<&DClick::onLongPressClick>("onLongPressClick")
      .field<&DClick::onBeginGesture>("onBeginGesture")
      .field<&DClick::onGesture>("onGesture")
      .field<&DClick::onGuideFinish>("onGuideFinish")
      .field<&DClick::onGuideTrigger>("onGuideTrigger")
      .field<&DClick::threshold>("threshold")
      .field<&DClick::pressTime>("pressTime")
      .field<&DClick::isBtn>("isBtn")
      .field<&DClick::targetCamera>("targetCamera")
      .property<&DClick::interactable, &DClick::setInteractable>("interactable")
      .staticReadonly<&DClick::CanClick>("CanClick")
      .endClass();
  // The dotted name puts the enum under DClick, so scripts compare a gesture with
  // DClick.Gesture.RightDown, for instance.
  s.beginEnum<DClick::Gesture>("DClick.Gesture")
      .value("None", DClick::Gesture::None)
      .value("LeftUp", DClick::Gesture::LeftUp)
      .value("RightUp", DClick::Gesture::RightUp)
      .value("LeftDown", DClick::Gesture::LeftDown)
      .value("RightDown", DClick::Gesture::RightDown)
      .endEnum();
}

}  // namespace halvorn
