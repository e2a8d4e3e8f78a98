// Script bindings of the widgets: Engine.UI.Selectable, Button, Toggle, ToggleGroup, Slider,
// Scrollbar, ScrollRect, InputField with their enums and events, the ColorBlock, SpriteState and
// Navigation value types, and the generic event classes Engine.Events.UnityEvent (no arguments) and
// Engine.Events.UnityEvent_bool / _float / _string / _Vector2 that each widget's event derives from.
//
//   local button = go:AddComponent(typeof(Engine.UI.Button))
//   local function onClick() print("clicked") end
//   button.onClick:AddListener(onClick)
//   button.onClick:RemoveListener(onClick)       -- the same function removes it
//   slider.onValueChanged:AddListener(function(v) print(v) end)
//   field.onValidateInput = function(text, index, char) return char end   -- char: a code point; 0 refuses
//
// A script listener holds its function: once the Lua state is closed, the listener stays inert
// (logged once) and the widget goes on working. Errors in a listener are logged; the next
// listener still runs.
//
// Graphics (targetGraphic, a toggle's graphic, an input field's placeholder) are typed as
// Engine.Behaviour here so that they read as their own class (Engine.UI.Image, Engine.UI.Text...)
// whenever that class is registered; the canvas bindings provide Engine.UI.Graphic.
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/Class.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiBindings.h"

namespace engine::ui {
namespace {

using lua::LuaFunction;

// A script function as a listener tag: two tags are the same when they hold the same function.
class LuaListenerTag : public ListenerTag {
 public:
  explicit LuaListenerTag(LuaFunction fn) : fn_(std::move(fn)) {}
  // Matching needs the other tag to be of this class too, so a listener tagged by other code gives
  // a null cast and no match. Both functions must still be valid() before they are compared: a tag
  // whose function is no longer valid equals nothing, not even itself.
  bool sameAs(const ListenerTag& other) const override {
    auto* o = dynamic_cast<const LuaListenerTag*>(&other);
    return o && o->fn_.valid() && fn_.valid() && o->fn_ == fn_;
  }

 private:
  LuaFunction fn_;
};

template <class... A>
void eventAddListener(UIEvent<A...>& e, LuaFunction fn) {
  // Checked while the script is adding the listener, so a value that holds no function shows up at
  // this call and not at some later invoke.
  if (!fn.valid()) throw std::runtime_error("AddListener expects a function");
  // The function goes in twice: the closure calls it, and the tag identifies it. A closure has no
  // equality of its own, so without the tag RemoveListener could not find the listener again.
  // call<void> drops whatever the script function returns.
  e.addListener([fn](A... args) { fn.call<void>(args...); }, std::make_shared<LuaListenerTag>(fn));
}
// Removal builds a throwaway tag around the given function and lets sameAs find the listener that
// was added with it. Writing the same function expression out a second time generally makes
// another function, so a script has to keep the one it added, as onClick does in the heading.
template <class... A>
void eventRemoveListener(UIEvent<A...>& e, LuaFunction fn) {
  // An invalid function is ignored here, where AddListener would throw, since no stored tag could
  // match it.
  if (fn.valid()) e.removeListener(LuaListenerTag(fn));
}
template <class... A>
void eventRemoveAll(UIEvent<A...>& e) {
  e.removeAllListeners();
}
// Lets a script raise the event itself. Only the event is touched:
// slider.onValueChanged:Invoke(0.5) passes 0.5 to the listeners, but the call does not set the
// slider's value.
template <class... A>
void eventInvoke(UIEvent<A...>& e, A... args) {
  e.invoke(args...);
}
template <class... A>
int32_t eventListenerCount(const UIEvent<A...>& e) {
  return int32_t(e.listenerCount());
}

// Registers one UIEvent instantiation under the given script name. The pack A cannot be deduced
// from the arguments, so each caller spells it out and keeps the name in step with it by hand. The
// language requires the template keyword before the members because the builder's type depends on
// A.
template <class... A>
void registerEventBase(LuaState& s, std::string_view name) {
  s.beginClass<UIEvent<A...>>(name)
      .template method<&eventAddListener<A...>>("AddListener")
      .template method<&eventRemoveListener<A...>>("RemoveListener")
      .template method<&eventRemoveAll<A...>>("RemoveAllListeners")
      .template method<&eventInvoke<A...>>("Invoke")
      .template readonly<&eventListenerCount<A...>>("listenerCount")
      .endClass();
}

// ---- Selectable
Behaviour* targetGraphicOf(const Selectable& s) { return s.targetGraphic(); }
// Scripts hand over a Behaviour, so the cast decides at run time whether it is a Graphic. A
// Behaviour of another kind becomes null and is passed on as if no graphic had been given; this
// wrapper raises no error. The toggle's graphic and the input field's placeholder work the same
// way.
void setTargetGraphicOf(Selectable& s, Behaviour* g) { s.setTargetGraphic(dynamic_cast<Graphic*>(g)); }
// Returned by value, so a script that edits what it read changes only its own copy. To recolour a
// widget it has to write the block back: local c = button.colors; c.fadeDuration = 0.2;
// button.colors = c.
ColorBlock colorsOf(const Selectable& s) { return s.colors(); }
void setColorsOf(Selectable& s, ColorBlock c) { s.setColors(c); }
Navigation navigationOf(const Selectable& s) { return s.navigation(); }
// Navigation travels by value like the colors: setting mode or a selectOn link on the value read
// from a widget does nothing to the widget until the whole value is assigned to navigation.
void setNavigationOf(Selectable& s, Navigation n) { s.setNavigation(n); }
Navigation::Mode navigationMode(const Navigation& n) { return n.mode; }
void setNavigationMode(Navigation& n, Navigation::Mode m) { n.mode = m; }
// The four links are stored in a wrapper, not as plain pointers: get() unwraps one for the script,
// and the setter assigns the pointer back into the wrapper. Hence they are bound as properties,
// while the members of ColorBlock are bound as fields. The sprites of SpriteState follow the same
// pattern.
Selectable* selectOnUp(const Navigation& n) { return n.selectOnUp.get(); }
void setSelectOnUp(Navigation& n, Selectable* s) { n.selectOnUp = s; }
Selectable* selectOnDown(const Navigation& n) { return n.selectOnDown.get(); }
void setSelectOnDown(Navigation& n, Selectable* s) { n.selectOnDown = s; }
Selectable* selectOnLeft(const Navigation& n) { return n.selectOnLeft.get(); }
void setSelectOnLeft(Navigation& n, Selectable* s) { n.selectOnLeft = s; }
Selectable* selectOnRight(const Navigation& n) { return n.selectOnRight.get(); }
void setSelectOnRight(Navigation& n, Selectable* s) { n.selectOnRight = s; }
Selectable* findOnLeft(const Selectable& s) { return s.findSelectableOnLeft(); }
Selectable* findOnRight(const Selectable& s) { return s.findSelectableOnRight(); }
Selectable* findOnUp(const Selectable& s) { return s.findSelectableOnUp(); }
Selectable* findOnDown(const Selectable& s) { return s.findSelectableOnDown(); }
ColorBlock defaultColorBlock() { return ColorBlock::defaultColorBlock(); }
SpriteState spriteStateOf(const Selectable& s) { return s.spriteState(); }
void setSpriteStateOf(Selectable& s, SpriteState v) { s.setSpriteState(v); }
Sprite* highlightedSprite(const SpriteState& v) { return v.highlightedSprite.get(); }
void setHighlightedSprite(SpriteState& v, Sprite* sp) { v.highlightedSprite = sp; }
Sprite* pressedSprite(const SpriteState& v) { return v.pressedSprite.get(); }
void setPressedSprite(SpriteState& v, Sprite* sp) { v.pressedSprite = sp; }
Sprite* selectedSprite(const SpriteState& v) { return v.selectedSprite.get(); }
void setSelectedSprite(SpriteState& v, Sprite* sp) { v.selectedSprite = sp; }
Sprite* disabledSprite(const SpriteState& v) { return v.disabledSprite.get(); }
void setDisabledSprite(SpriteState& v, Sprite* sp) { v.disabledSprite = sp; }

// ---- events of each widget
std::shared_ptr<ButtonClickedEvent> buttonOnClick(const Button& b) { return b.onClickShared(); }
// The accessors in this group return the event as a shared_ptr, so a script that keeps
// onValueChanged in a variable shares ownership of it. The event object then stays alive even if
// the widget that raises it is destroyed in the meantime.
std::shared_ptr<ToggleEvent> toggleOnValueChanged(const Toggle& t) { return t.onValueChangedShared(); }
std::shared_ptr<SliderEvent> sliderOnValueChanged(const Slider& s) { return s.onValueChangedShared(); }
std::shared_ptr<ScrollEvent> scrollbarOnValueChanged(const Scrollbar& s) { return s.onValueChangedShared(); }
std::shared_ptr<ScrollRectEvent> scrollRectOnValueChanged(const ScrollRect& s) { return s.onValueChangedShared(); }
std::shared_ptr<OnChangeEvent> fieldOnValueChanged(const InputField& f) { return f.onValueChangedShared(); }
std::shared_ptr<SubmitEvent> fieldOnEndEdit(const InputField& f) { return f.onEndEditShared(); }

// ---- Toggle
Behaviour* toggleGraphic(const Toggle& t) { return t.graphic(); }
void setToggleGraphic(Toggle& t, Behaviour* g) { t.setGraphic(dynamic_cast<Graphic*>(g)); }
// This wrapper and the next put the notify flag last, where the registration fills it with true
// when the script leaves it out: group:NotifyToggleOn(toggle) runs as notifyToggleOn(toggle,
// true).
void groupNotifyToggleOn(ToggleGroup& g, Toggle* t, bool send) { g.notifyToggleOn(t, send); }
void groupSetAllTogglesOff(ToggleGroup& g, bool send) { g.setAllTogglesOff(send); }

// ---- ScrollRect
RectTransform* scrollContent(const ScrollRect& s) { return s.content(); }
void setScrollContent(ScrollRect& s, RectTransform* r) { s.setContent(r); }
RectTransform* scrollViewport(const ScrollRect& s) { return s.viewport(); }
void setScrollViewport(ScrollRect& s, RectTransform* r) { s.setViewport(r); }
Vector2 scrollNormalized(ScrollRect& s) { return s.normalizedPosition(); }
void setScrollNormalized(ScrollRect& s, Vector2 v) { s.setNormalizedPosition(v); }
float scrollHorizontal(ScrollRect& s) { return s.horizontalNormalizedPosition(); }
void setScrollHorizontal(ScrollRect& s, float v) { s.setHorizontalNormalizedPosition(v); }
float scrollVertical(ScrollRect& s) { return s.verticalNormalizedPosition(); }
void setScrollVertical(ScrollRect& s, float v) { s.setVerticalNormalizedPosition(v); }

// ---- InputField
void setFieldText(InputField& f, std::string t) { f.setText(t); }
void setFieldTextWithoutNotify(InputField& f, std::string t) { f.setTextWithoutNotify(t); }
Behaviour* fieldPlaceholder(const InputField& f) { return f.placeholder(); }
void setFieldPlaceholder(InputField& f, Behaviour* g) { f.setPlaceholder(dynamic_cast<Graphic*>(g)); }
// The script function gets (text, index, code point) and returns the code point to insert (0 or
// nil refuses). A closed state refuses everything.
void setValidateInput(InputField& f, LuaFunction fn) {
  // An invalid function empties the hook, which is how a script takes its validation off again.
  if (!fn.valid()) {
    f.onValidateInput = nullptr;
    return;
  }
  // The closure keeps its own LuaFunction, so the script function stays referenced for as long as
  // the hook holds this closure. Assigning another function or clearing the hook lets it go.
  f.onValidateInput = [fn](const std::string& text, int32_t index, uint32_t ch) -> uint32_t {
    auto results = fn.callValues(text, double(index), double(ch));
    // No result, nil, or a value that isNumber() turns down counts as a refusal, so a script
    // function that forgets to return blocks the character instead of letting it through.
    if (results.empty() || !results[0].isNumber()) return 0;
    double v = results[0].toNumber();
    // The range test comes before the cast because converting an out-of-range double to uint32_t
    // is undefined. 0x10FFFF is the last Unicode code point. A result of 65.9 is cut to 65 and
    // inserts "A"; 0.5 passes the test but is cut to 0 and refuses; -1, 0x110000 and NaN fail the
    // test and give 0.
    return v > 0 && v <= 0x10FFFF ? uint32_t(v) : 0;
  };
}

}  // namespace

// Fills one Lua state in dependency order: the bindings this area builds on, the event classes,
// the value types, then the widgets. A base class is registered before the classes derived from
// it, and an enum before the class whose property uses it; keep to that when adding one.
void registerWidgetBindings(LuaState& s) {
  // The key makes a second call on the same state return at once, so callers need not know whether
  // this area has been registered already.
  if (!s.registerOnce("ui.widgets")) return;
  // registerUiBindings calls these for the same state as well, so each of them runs more than once
  // and has to tolerate that, as this function does through registerOnce. Calling them here lets
  // the widget bindings be registered alone.
  engine::lua::registerMathBindings(s);
  engine::lua::registerCoreBindings(s);
  registerTextBindings(s);    // InputField.textComponent is an Engine.UI.Text
  registerCanvasBindings(s);  // target graphics, images

  registerEventBase<>(s, "Engine.Events.UnityEvent");
  registerEventBase<bool>(s, "Engine.Events." + lua::genericName("UnityEvent", {"bool"}));
  registerEventBase<float>(s, "Engine.Events." + lua::genericName("UnityEvent", {"float"}));
  registerEventBase<std::string>(s, "Engine.Events." + lua::genericName("UnityEvent", {"string"}));
  registerEventBase<Vector2>(s, "Engine.Events." + lua::genericName("UnityEvent", {"Vector2"}));
  // The widgets' own event classes add no members: AddListener, RemoveListener and the rest come
  // from the UIEvent base named as second argument. That base must have the argument type the
  // widget raises, for instance float for both SliderEvent and ScrollEvent, which share one base
  // and still read as two script classes.
  s.beginClass<ButtonClickedEvent, UIEvent<>>("Engine.UI.Button.ButtonClickedEvent").endClass();
  s.beginClass<ToggleEvent, UIEvent<bool>>("Engine.UI.Toggle.ToggleEvent").endClass();
  s.beginClass<SliderEvent, UIEvent<float>>("Engine.UI.Slider.SliderEvent").endClass();
  s.beginClass<ScrollEvent, UIEvent<float>>("Engine.UI.Scrollbar.ScrollEvent").endClass();
  s.beginClass<ScrollRectEvent, UIEvent<Vector2>>("Engine.UI.ScrollRect.ScrollRectEvent").endClass();
  s.beginClass<OnChangeEvent, UIEvent<std::string>>("Engine.UI.InputField.OnChangeEvent").endClass();
  s.beginClass<SubmitEvent, UIEvent<std::string>>("Engine.UI.InputField.SubmitEvent").endClass();

  s.beginValueType<ColorBlock>("Engine.UI.ColorBlock")
      .constructor<>()
      .field<&ColorBlock::normalColor>("normalColor")
      .field<&ColorBlock::highlightedColor>("highlightedColor")
      .field<&ColorBlock::pressedColor>("pressedColor")
      .field<&ColorBlock::selectedColor>("selectedColor")
      .field<&ColorBlock::disabledColor>("disabledColor")
      .field<&ColorBlock::colorMultiplier>("colorMultiplier")
      .field<&ColorBlock::fadeDuration>("fadeDuration")
      .staticReadonly<&defaultColorBlock>("defaultColorBlock")
      .endClass();
  s.beginValueType<SpriteState>("Engine.UI.SpriteState")
      .constructor<>()
      .property<&highlightedSprite, &setHighlightedSprite>("highlightedSprite")
      .property<&pressedSprite, &setPressedSprite>("pressedSprite")
      .property<&selectedSprite, &setSelectedSprite>("selectedSprite")
      .property<&disabledSprite, &setDisabledSprite>("disabledSprite")
      .endClass();
  // Registered ahead of Navigation, whose mode property has this type. Each entry pairs a script
  // name with its enumerator, so the numbers stay those of the C++ enum and reordering the list
  // here does not change them.
  s.beginEnum<Navigation::Mode>("Engine.UI.Navigation.Mode")
      .value("None", Navigation::Mode::None)
      .value("Horizontal", Navigation::Mode::Horizontal)
      .value("Vertical", Navigation::Mode::Vertical)
      .value("Automatic", Navigation::Mode::Automatic)
      .value("Explicit", Navigation::Mode::Explicit)
      .endEnum();
  // The selectOn links point to Selectable, which is registered further down. The two refer to
  // each other, since Selectable in turn has a navigation property, so one of them has to come
  // first.
  s.beginValueType<Navigation>("Engine.UI.Navigation")
      .constructor<>()
      .property<&navigationMode, &setNavigationMode>("mode")
      .property<&selectOnUp, &setSelectOnUp>("selectOnUp")
      .property<&selectOnDown, &setSelectOnDown>("selectOnDown")
      .property<&selectOnLeft, &setSelectOnLeft>("selectOnLeft")
      .property<&selectOnRight, &setSelectOnRight>("selectOnRight")
      .endClass();
  // In C++ this enum stands on its own in the namespace, but scripts find it under Selectable.
  s.beginEnum<Transition>("Engine.UI.Selectable.Transition")
      .value("None", Transition::None)
      .value("ColorTint", Transition::ColorTint)
      .value("SpriteSwap", Transition::SpriteSwap)
      .value("Animation", Transition::Animation)
      .endEnum();

  // Base of Button, Toggle, Slider, Scrollbar and InputField below, which get these members by
  // naming it; ToggleGroup and ScrollRect derive from Behaviour and do not have them.
  // allSelectables and allSelectableCount belong to the class, so scripts read them without an
  // instance.
  s.beginClass<Selectable, Behaviour>("Engine.UI.Selectable")
      .property<&Selectable::interactable, &Selectable::setInteractable>("interactable")
      .property<&Selectable::transition, &Selectable::setTransition>("transition")
      .property<&colorsOf, &setColorsOf>("colors")
      .property<&navigationOf, &setNavigationOf>("navigation")
      .property<&spriteStateOf, &setSpriteStateOf>("spriteState")
      .property<&targetGraphicOf, &setTargetGraphicOf>("targetGraphic")
      .method<&Selectable::isInteractable>("IsInteractable")
      .method<&Selectable::select>("Select")
      .method<&findOnLeft>("FindSelectableOnLeft")
      .method<&findOnRight>("FindSelectableOnRight")
      .method<&findOnUp>("FindSelectableOnUp")
      .method<&findOnDown>("FindSelectableOnDown")
      .method<&Selectable::findSelectable>("FindSelectable")
      .staticReadonly<&Selectable::allSelectables>("allSelectables")
      .staticReadonly<&Selectable::allSelectableCount>("allSelectableCount")
      .endClass();

  // onClick is read-only as a property, yet the event it returns can be changed: a script adds
  // listeners to it but cannot put another event in its place.
  s.beginClass<Button, Selectable>("Engine.UI.Button").readonly<&buttonOnClick>("onClick").endClass();

  s.beginEnum<Toggle::ToggleTransition>("Engine.UI.Toggle.ToggleTransition")
      .value("None", Toggle::ToggleTransition::None)
      .value("Fade", Toggle::ToggleTransition::Fade)
      .endEnum();
  // Comes before Toggle, whose group property has this type. lua::defaults(true) supplies the
  // trailing notify flag, so group:SetAllTogglesOff() runs as setAllTogglesOff(true), and a script
  // passes false to say otherwise.
  s.beginClass<ToggleGroup, Behaviour>("Engine.UI.ToggleGroup")
      .property<&ToggleGroup::allowSwitchOff, &ToggleGroup::setAllowSwitchOff>("allowSwitchOff")
      .method<&groupNotifyToggleOn>("NotifyToggleOn", lua::defaults(true))
      .method<&ToggleGroup::registerToggle>("RegisterToggle")
      .method<&ToggleGroup::unregisterToggle>("UnregisterToggle")
      .method<&ToggleGroup::anyTogglesOn>("AnyTogglesOn")
      .method<&ToggleGroup::activeToggles>("ActiveToggles")
      .method<&ToggleGroup::getFirstActiveToggle>("GetFirstActiveToggle")
      .method<&groupSetAllTogglesOff>("SetAllTogglesOff", lua::defaults(true))
      .method<&ToggleGroup::ensureValidState>("EnsureValidState")
      .endClass();
  s.beginClass<Toggle, Selectable>("Engine.UI.Toggle")
      .property<&Toggle::isOn, &Toggle::setIsOn>("isOn")
      .method<&Toggle::setIsOnWithoutNotify>("SetIsOnWithoutNotify")
      .property<&Toggle::toggleTransition, &Toggle::setToggleTransition>("toggleTransition")
      .property<&toggleGraphic, &setToggleGraphic>("graphic")
      .property<&Toggle::group, &Toggle::setGroup>("group")
      .readonly<&toggleOnValueChanged>("onValueChanged")
      .endClass();

  // Slider and Scrollbar each have a Direction enum with the same four names. They are separate
  // C++ types and are registered separately, so a slider takes Engine.UI.Slider.Direction and a
  // scrollbar Engine.UI.Scrollbar.Direction.
  s.beginEnum<Slider::Direction>("Engine.UI.Slider.Direction")
      .value("LeftToRight", Slider::Direction::LeftToRight)
      .value("RightToLeft", Slider::Direction::RightToLeft)
      .value("BottomToTop", Slider::Direction::BottomToTop)
      .value("TopToBottom", Slider::Direction::TopToBottom)
      .endEnum();
  s.beginClass<Slider, Selectable>("Engine.UI.Slider")
      .property<&Slider::fillRect, &Slider::setFillRect>("fillRect")
      .property<&Slider::handleRect, &Slider::setHandleRect>("handleRect")
      .property<&Slider::direction, &Slider::setDirection>("direction")
      .property<&Slider::minValue, &Slider::setMinValue>("minValue")
      .property<&Slider::maxValue, &Slider::setMaxValue>("maxValue")
      .property<&Slider::wholeNumbers, &Slider::setWholeNumbers>("wholeNumbers")
      .property<&Slider::value, &Slider::setValue>("value")
      .property<&Slider::normalizedValue, &Slider::setNormalizedValue>("normalizedValue")
      .method<&Slider::setValueWithoutNotify>("SetValueWithoutNotify")
      .readonly<&sliderOnValueChanged>("onValueChanged")
      .endClass();

  s.beginEnum<Scrollbar::Direction>("Engine.UI.Scrollbar.Direction")
      .value("LeftToRight", Scrollbar::Direction::LeftToRight)
      .value("RightToLeft", Scrollbar::Direction::RightToLeft)
      .value("BottomToTop", Scrollbar::Direction::BottomToTop)
      .value("TopToBottom", Scrollbar::Direction::TopToBottom)
      .endEnum();
  s.beginClass<Scrollbar, Selectable>("Engine.UI.Scrollbar")
      .property<&Scrollbar::handleRect, &Scrollbar::setHandleRect>("handleRect")
      .property<&Scrollbar::direction, &Scrollbar::setDirection>("direction")
      .property<&Scrollbar::value, &Scrollbar::setValue>("value")
      .property<&Scrollbar::size, &Scrollbar::setSize>("size")
      .property<&Scrollbar::numberOfSteps, &Scrollbar::setNumberOfSteps>("numberOfSteps")
      .method<&Scrollbar::setValueWithoutNotify>("SetValueWithoutNotify")
      .readonly<&scrollbarOnValueChanged>("onValueChanged")
      .endClass();

  s.beginEnum<ScrollRect::MovementType>("Engine.UI.ScrollRect.MovementType")
      .value("Unrestricted", ScrollRect::MovementType::Unrestricted)
      .value("Elastic", ScrollRect::MovementType::Elastic)
      .value("Clamped", ScrollRect::MovementType::Clamped)
      .endEnum();
  s.beginEnum<ScrollRect::ScrollbarVisibility>("Engine.UI.ScrollRect.ScrollbarVisibility")
      .value("Permanent", ScrollRect::ScrollbarVisibility::Permanent)
      .value("AutoHide", ScrollRect::ScrollbarVisibility::AutoHide)
      .value("AutoHideAndExpandViewport", ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport)
      .endEnum();
  // Mixes two kinds of binding. horizontal, elasticity, inertia and the others bound with field
  // are written straight into the component, so no code of ScrollRect runs at the assignment.
  // content, viewport, the two scrollbars, velocity and the normalized positions go through
  // setters. A member that starts to need a reaction to change has to move from field to property.
  s.beginClass<ScrollRect, Behaviour>("Engine.UI.ScrollRect")
      .property<&scrollContent, &setScrollContent>("content")
      .property<&scrollViewport, &setScrollViewport>("viewport")
      .field<&ScrollRect::horizontal>("horizontal")
      .field<&ScrollRect::vertical>("vertical")
      .field<&ScrollRect::movementType>("movementType")
      .field<&ScrollRect::elasticity>("elasticity")
      .field<&ScrollRect::inertia>("inertia")
      .field<&ScrollRect::decelerationRate>("decelerationRate")
      .field<&ScrollRect::scrollSensitivity>("scrollSensitivity")
      .property<&ScrollRect::horizontalScrollbar, &ScrollRect::setHorizontalScrollbar>("horizontalScrollbar")
      .property<&ScrollRect::verticalScrollbar, &ScrollRect::setVerticalScrollbar>("verticalScrollbar")
      .field<&ScrollRect::horizontalScrollbarVisibility>("horizontalScrollbarVisibility")
      .field<&ScrollRect::verticalScrollbarVisibility>("verticalScrollbarVisibility")
      .field<&ScrollRect::horizontalScrollbarSpacing>("horizontalScrollbarSpacing")
      .field<&ScrollRect::verticalScrollbarSpacing>("verticalScrollbarSpacing")
      .property<&ScrollRect::velocity, &ScrollRect::setVelocity>("velocity")
      .property<&scrollNormalized, &setScrollNormalized>("normalizedPosition")
      .property<&scrollHorizontal, &setScrollHorizontal>("horizontalNormalizedPosition")
      .property<&scrollVertical, &setScrollVertical>("verticalNormalizedPosition")
      .method<&ScrollRect::stopMovement>("StopMovement")
      .readonly<&scrollRectOnValueChanged>("onValueChanged")
      .endClass();

  // Several names occur in more than one of the InputField enums: Standard and Password are both a
  // ContentType and an InputType, and Alphanumeric, Name and EmailAddress are also
  // CharacterValidation values. The entries look alike, so check the enum type when editing them.
  s.beginEnum<InputField::ContentType>("Engine.UI.InputField.ContentType")
      .value("Standard", InputField::ContentType::Standard)
      .value("Autocorrected", InputField::ContentType::Autocorrected)
      .value("IntegerNumber", InputField::ContentType::IntegerNumber)
      .value("DecimalNumber", InputField::ContentType::DecimalNumber)
      .value("Alphanumeric", InputField::ContentType::Alphanumeric)
      .value("Name", InputField::ContentType::Name)
      .value("EmailAddress", InputField::ContentType::EmailAddress)
      .value("Password", InputField::ContentType::Password)
      .value("Pin", InputField::ContentType::Pin)
      .value("Custom", InputField::ContentType::Custom)
      .endEnum();
  s.beginEnum<InputField::LineType>("Engine.UI.InputField.LineType")
      .value("SingleLine", InputField::LineType::SingleLine)
      .value("MultiLineSubmit", InputField::LineType::MultiLineSubmit)
      .value("MultiLineNewline", InputField::LineType::MultiLineNewline)
      .endEnum();
  s.beginEnum<InputField::InputType>("Engine.UI.InputField.InputType")
      .value("Standard", InputField::InputType::Standard)
      .value("AutoCorrect", InputField::InputType::AutoCorrect)
      .value("Password", InputField::InputType::Password)
      .endEnum();
  s.beginEnum<InputField::CharacterValidation>("Engine.UI.InputField.CharacterValidation")
      .value("None", InputField::CharacterValidation::None)
      .value("Integer", InputField::CharacterValidation::Integer)
      .value("Decimal", InputField::CharacterValidation::Decimal)
      .value("Alphanumeric", InputField::CharacterValidation::Alphanumeric)
      .value("Name", InputField::CharacterValidation::Name)
      .value("EmailAddress", InputField::CharacterValidation::EmailAddress)
      .endEnum();
  // onValidateInput is write-only because the hook stores a C++ closure around the script
  // function, and the function cannot be read back from that; a script that wants it later must
  // keep it. onValueChanged and onEndEdit are read-only like the other widgets' events.
  s.beginClass<InputField, Selectable>("Engine.UI.InputField")
      .property<&InputField::text, &setFieldText>("text")
      .method<&setFieldTextWithoutNotify>("SetTextWithoutNotify")
      .property<&InputField::characterLimit, &InputField::setCharacterLimit>("characterLimit")
      .property<&InputField::contentType, &InputField::setContentType>("contentType")
      .property<&InputField::lineType, &InputField::setLineType>("lineType")
      .property<&InputField::inputType, &InputField::setInputType>("inputType")
      .property<&InputField::characterValidation, &InputField::setCharacterValidation>("characterValidation")
      .property<&InputField::readOnly, &InputField::setReadOnly>("readOnly")
      .readonly<&InputField::multiLine>("multiLine")
      .property<&InputField::asteriskChar, &InputField::setAsteriskChar>("asteriskChar")
      .property<&InputField::caretPosition, &InputField::setCaretPosition>("caretPosition")
      .property<&InputField::selectionAnchorPosition, &InputField::setSelectionAnchorPosition>(
          "selectionAnchorPosition")
      .property<&InputField::selectionFocusPosition, &InputField::setSelectionFocusPosition>("selectionFocusPosition")
      .readonly<&InputField::isFocused>("isFocused")
      .readonly<&InputField::compositionString>("compositionString")
      .field<&InputField::caretBlinkRate>("caretBlinkRate")
      .field<&InputField::caretWidth>("caretWidth")
      .field<&InputField::selectionColor>("selectionColor")
      .property<&InputField::textComponent, &InputField::setTextComponent>("textComponent")
      .property<&fieldPlaceholder, &setFieldPlaceholder>("placeholder")
      .readonly<&fieldOnValueChanged>("onValueChanged")
      .readonly<&fieldOnEndEdit>("onEndEdit")
      .writeonly<&setValidateInput>("onValidateInput")
      .method<&InputField::activateInputField>("ActivateInputField")
      .method<&InputField::deactivateInputField>("DeactivateInputField")
      .method<&InputField::selectAll>("SelectAll")
      .endClass();
}

}  // namespace engine::ui
