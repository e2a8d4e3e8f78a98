// The input devices as scripts see them: Engine.Input (touches, mouse, keys, typed text and the
// input method), Engine.Touch values, and the enums Engine.TouchPhase, Engine.KeyCode and
// Engine.IMECompositionMode. Keys are passed as Engine.KeyCode values or by their short names
// ("space", "a", "left shift"); an unknown name is a script error.
#include <stdexcept>

#include "engine/input/Input.h"
#include "engine/input/InputBindings.h"
#include "engine/input/Keys.h"
#include "engine/lua/Class.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::input {
namespace {

using engine::lua::LuaValue;

// An empty tag that gives the class registration a C++ type to hang on. Every member registered
// under it is static.
struct InputApi {};

// Turns a script's key argument into a KeyCode. A number is taken as the code itself, without a
// check that a key has it, while a name has to be known to keyFromName. Any other type, nil
// included, throws.
KeyCode keyArgument(const LuaValue& v) {
  if (v.isNumber()) return KeyCode(int32_t(v.toNumber()));
  if (v.isString()) {
    if (auto k = keyFromName(v.toString())) return *k;
    throw std::invalid_argument("Input Key named: " + v.toString() + " is unknown");
  }
  throw std::invalid_argument("a key is an Engine.KeyCode or a key name");
}

// These three take the raw script value, so that one function serves both codes and names; the
// conversion happens on each call.
bool getKey(LuaValue key) { return Input::getKey(keyArgument(key)); }
bool getKeyDown(LuaValue key) { return Input::getKeyDown(keyArgument(key)); }
bool getKeyUp(LuaValue key) { return Input::getKeyUp(keyArgument(key)); }
void setImeMode(ImeCompositionMode mode) { Input::setImeCompositionMode(mode); }
ImeCompositionMode imeModeValue() { return Input::imeCompositionMode(); }
std::string compositionString() { return Input::compositionString(); }

}  // namespace

// The guard makes a repeated call for the same state return at once, so other registrations may
// call this whenever they need the input types.
void registerInputBindings(lua::LuaState& s) {
  if (!s.registerOnce("engine.input")) return;
  engine::lua::registerMathBindings(s);  // positions are Engine.Vector2 / Vector3

  s.beginEnum<TouchPhase>("Engine.TouchPhase")
      .value("Began", TouchPhase::Began)
      .value("Moved", TouchPhase::Moved)
      .value("Stationary", TouchPhase::Stationary)
      .value("Ended", TouchPhase::Ended)
      .value("Canceled", TouchPhase::Canceled)
      .endEnum();
  s.beginEnum<ImeCompositionMode>("Engine.IMECompositionMode")
      .value("Auto", ImeCompositionMode::Auto)
      .value("On", ImeCompositionMode::On)
      .value("Off", ImeCompositionMode::Off)
      .endEnum();
  {
    auto keys = s.beginEnum<KeyCode>("Engine.KeyCode");
    // Names and codes come from the key table in Keys.h, so a key added there reaches scripts
    // without a change here. The enum stays open until the loop has added its last value.
    for (const KeyInfo& k : allKeys()) keys.value(k.member, k.code);
    keys.endEnum();
  }

  s.beginValueType<Touch>("Engine.Touch")
      .field<&Touch::fingerId>("fingerId")
      .field<&Touch::position>("position")
      .field<&Touch::deltaPosition>("deltaPosition")
      .field<&Touch::deltaTime>("deltaTime")
      .field<&Touch::tapCount>("tapCount")
      .field<&Touch::phase>("phase")
      .endClass();

  // The read-only entries and properties are read like fields and run their getter on every read,
  // so Input.mousePosition is not a stored copy. Entries registered as functions are called, as in
  // Input.GetTouch(0). Assigning to a read-only entry raises an error in the class table's
  // __newindex, because the name has a getter but no setter.
  s.beginClass<InputApi>("Engine.Input")
      .staticReadonly<&Input::touchCount>("touchCount")
      .staticFunction<&Input::getTouch>("GetTouch")
      .staticReadonly<&Input::touches>("touches")
      .staticProperty<&Input::touchSupported, &Input::setTouchSupported>("touchSupported")
      .staticProperty<&Input::multiTouchEnabled, &Input::setMultiTouchEnabled>("multiTouchEnabled")
      .staticReadonly<&Input::mousePresent>("mousePresent")
      .staticReadonly<&Input::mousePosition>("mousePosition")
      .staticReadonly<&Input::mouseScrollDelta>("mouseScrollDelta")
      .staticFunction<&Input::getMouseButton>("GetMouseButton")
      .staticFunction<&Input::getMouseButtonDown>("GetMouseButtonDown")
      .staticFunction<&Input::getMouseButtonUp>("GetMouseButtonUp")
      .staticFunction<&getKey>("GetKey")
      .staticFunction<&getKeyDown>("GetKeyDown")
      .staticFunction<&getKeyUp>("GetKeyUp")
      .staticReadonly<&Input::anyKey>("anyKey")
      .staticReadonly<&Input::anyKeyDown>("anyKeyDown")
      .staticReadonly<&Input::inputString>("inputString")
      .staticReadonly<&compositionString>("compositionString")
      .staticProperty<&imeModeValue, &setImeMode>("imeCompositionMode")
      .endClass();
}

}  // namespace engine::input
