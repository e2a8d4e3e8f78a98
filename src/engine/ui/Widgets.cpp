// Template registration of the widgets: each widget's serialised fields, references to other
// objects of the same tree in the template reference format.
#include <mutex>

#include "engine/core/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"

namespace engine {

using nlohmann::json;

// Compound widget settings are JSON objects with one key per member; absent keys keep their value.
template <>
struct FieldCodec<ui::ColorBlock> {
  static constexpr FieldKind kind = FieldKind::Other;
  // The nested braces become a JSON object because each inner pair starts with a string. All seven
  // members are written, even those at their defaults, so reading the result back does not depend
  // on what the defaults are by then.
  static json write(const ui::ColorBlock& v, const RefCodec& c) {
    return {{"normalColor", FieldCodec<Color>::write(v.normalColor, c)},
            {"highlightedColor", FieldCodec<Color>::write(v.highlightedColor, c)},
            {"pressedColor", FieldCodec<Color>::write(v.pressedColor, c)},
            {"selectedColor", FieldCodec<Color>::write(v.selectedColor, c)},
            {"disabledColor", FieldCodec<Color>::write(v.disabledColor, c)},
            {"colorMultiplier", v.colorMultiplier},
            {"fadeDuration", v.fadeDuration}};
  }
  // Decodes into a fresh block and assigns it to out only at the end, so a false return leaves out
  // untouched. A missing key takes ColorBlock's own default, not the value out had before: an
  // object holding just fadeDuration also resets the five colours and the multiplier to their
  // defaults.
  static bool read(const json& j, ui::ColorBlock& out, const RefCodec& c) {
    if (!j.is_object()) return false;
    ui::ColorBlock v;
    // A missing key counts as success; false means a key was present but did not decode. The
    // contains test has to come first, since operator[] on a const json object requires the key to
    // exist.
    auto color = [&](const char* k, Color& dst) { return !j.contains(k) || FieldCodec<Color>::read(j[k], dst, c); };
    auto number = [&](const char* k, float& dst) { return !j.contains(k) || FieldCodec<float>::read(j[k], dst, c); };
    if (!color("normalColor", v.normalColor) || !color("highlightedColor", v.highlightedColor) ||
        !color("pressedColor", v.pressedColor) || !color("selectedColor", v.selectedColor) ||
        !color("disabledColor", v.disabledColor) || !number("colorMultiplier", v.colorMultiplier) ||
        !number("fadeDuration", v.fadeDuration))
      return false;
    out = v;
    return true;
  }
};

// Same object form as ColorBlock, but the members are references, so the RefCodec c does matter
// here: it is handed on to the Ref codec for each sprite in both directions.
template <>
struct FieldCodec<ui::SpriteState> {
  static constexpr FieldKind kind = FieldKind::Other;
  static json write(const ui::SpriteState& v, const RefCodec& c) {
    return {{"highlightedSprite", FieldCodec<Ref<Sprite>>::write(v.highlightedSprite, c)},
            {"pressedSprite", FieldCodec<Ref<Sprite>>::write(v.pressedSprite, c)},
            {"selectedSprite", FieldCodec<Ref<Sprite>>::write(v.selectedSprite, c)},
            {"disabledSprite", FieldCodec<Ref<Sprite>>::write(v.disabledSprite, c)}};
  }
  // All or nothing, like the ColorBlock reader: one sprite that fails to decode rejects the object
  // and out keeps its four old sprites. An empty object is valid and yields a default SpriteState.
  static bool read(const json& j, ui::SpriteState& out, const RefCodec& c) {
    if (!j.is_object()) return false;
    ui::SpriteState v;
    auto sprite = [&](const char* k, Ref<Sprite>& dst) {
      return !j.contains(k) || FieldCodec<Ref<Sprite>>::read(j[k], dst, c);
    };
    if (!sprite("highlightedSprite", v.highlightedSprite) || !sprite("pressedSprite", v.pressedSprite) ||
        !sprite("selectedSprite", v.selectedSprite) || !sprite("disabledSprite", v.disabledSprite))
      return false;
    out = v;
    return true;
  }
};

template <>
struct FieldCodec<ui::Navigation> {
  static constexpr FieldKind kind = FieldKind::Other;
  // The mode is stored as its number, so renumbering the Mode enum would change the meaning of
  // data already written. The four links are references to other selectables and are written
  // whatever the mode is, so links unused by the current mode are kept.
  static json write(const ui::Navigation& v, const RefCodec& c) {
    return {{"mode", static_cast<int32_t>(v.mode)},
            {"selectOnUp", FieldCodec<Ref<ui::Selectable>>::write(v.selectOnUp, c)},
            {"selectOnDown", FieldCodec<Ref<ui::Selectable>>::write(v.selectOnDown, c)},
            {"selectOnLeft", FieldCodec<Ref<ui::Selectable>>::write(v.selectOnLeft, c)},
            {"selectOnRight", FieldCodec<Ref<ui::Selectable>>::write(v.selectOnRight, c)}};
  }
  // The mode is decoded first and the links after it, all into v, so a bad mode or a bad link
  // leaves out unchanged. Links are read without regard to the mode.
  static bool read(const json& j, ui::Navigation& out, const RefCodec& c) {
    if (!j.is_object()) return false;
    ui::Navigation v;
    if (j.contains("mode") && !FieldCodec<ui::Navigation::Mode>::read(j["mode"], v.mode, c)) return false;
    // Captures by reference, so it must not outlive this call; it is used just in the condition
    // below, which stops at the first link that fails.
    auto link = [&](const char* k, Ref<ui::Selectable>& dst) {
      return !j.contains(k) || FieldCodec<Ref<ui::Selectable>>::read(j[k], dst, c);
    };
    if (!link("selectOnUp", v.selectOnUp) || !link("selectOnDown", v.selectOnDown) ||
        !link("selectOnLeft", v.selectOnLeft) || !link("selectOnRight", v.selectOnRight))
      return false;
    out = v;
    return true;
  }
};

}  // namespace engine

namespace engine::ui {

namespace {

// Adds the fields common to all selectables to a builder that the caller already holds, so each
// widget type repeats them under its own type. T has to offer the Selectable accessors, and a
// field added here appears in every widget that calls this.
template <class T>
void addSelectableFields(ComponentTypeBuilder<T>& b) {
  // The template keyword is needed because the builder's type depends on T; without it the < would
  // parse as a comparison. The target graphic uses lambdas since its accessors deal in raw
  // pointers while the stored property is a Ref.
  b.template property<bool>("interactable", &T::interactable, &T::setInteractable)
      .template property<Transition>("transition", &T::transition, &T::setTransition)
      .template property<ColorBlock>("colors", &T::colors, &T::setColors)
      .template property<SpriteState>("spriteState", &T::spriteState, &T::setSpriteState)
      .template property<Navigation>("navigation", &T::navigation, &T::setNavigation)
      .template property<Ref<Graphic>>(
          "targetGraphic", [](const T& s) { return Ref<Graphic>(s.targetGraphic()); },
          [](T& s, Ref<Graphic> g) { s.setTargetGraphic(g.get()); });
}

// Adapts a getter and setter that deal in raw pointers to a property of type Ref<R>. The caller
// names T and R, and G and S are deduced; std::invoke accepts member function pointers, including
// inherited ones, as well as plain callables. Both are captured by value because the property
// keeps using them after this function returns.
template <class T, class R, class G, class S>
void addRef(ComponentTypeBuilder<T>& b, const char* name, G get, S set) {
  b.template property<Ref<R>>(
      name, [get](const T& s) { return Ref<R>(std::invoke(get, s)); },
      [set](T& s, Ref<R> r) { std::invoke(set, s, r.get()); });
}

}  // namespace

// The flag makes repeated calls do nothing, and a concurrent caller waits until the first has
// finished. If the lambda throws, the flag stays unset and the next call starts again from the
// first component.
void registerWidgetComponents() {
  static std::once_flag once;
  std::call_once(once, [] {
    {
      auto b = ComponentRegistry::add<Selectable>();
      addSelectableFields(b);
    }
    {
      // A Button stores just the shared selectable fields; nothing specific to buttons is part of
      // a template.
      auto b = ComponentRegistry::add<Button>();
      addSelectableFields(b);
    }
    {
      auto b = ComponentRegistry::add<Toggle>();
      addSelectableFields(b);
      // The state is loaded through the setter without notification, so filling in a template does
      // not go through the notifying path. It is listed ahead of group, so with fields applied in
      // this order the toggle has its state before it joins the group.
      b.property<bool>("isOn", &Toggle::isOn, &Toggle::setIsOnWithoutNotify)
          .property<Toggle::ToggleTransition>("toggleTransition", &Toggle::toggleTransition,
                                              &Toggle::setToggleTransition);
      addRef<Toggle, Graphic>(b, "graphic", &Toggle::graphic, &Toggle::setGraphic);
      addRef<Toggle, ToggleGroup>(b, "group", &Toggle::group, &Toggle::setGroup);
    }
    // Not a selectable, so it gets no shared fields. Membership is stored on the toggles' side, as
    // each Toggle's group reference.
    ComponentRegistry::add<ToggleGroup>().property<bool>("allowSwitchOff", &ToggleGroup::allowSwitchOff,
                                                         &ToggleGroup::setAllowSwitchOff);
    {
      auto b = ComponentRegistry::add<Slider>();
      addSelectableFields(b);
      addRef<Slider, RectTransform>(b, "fillRect", &Slider::fillRect, &Slider::setFillRect);
      addRef<Slider, RectTransform>(b, "handleRect", &Slider::handleRect, &Slider::setHandleRect);
      // The range and wholeNumbers stand before value on purpose of order: a stored value of 7
      // with a maxValue of 10 is then set when the range is already known, not while the slider
      // still has its initial one. Moving value up would lose that.
      b.property<Slider::Direction>("direction", &Slider::direction, &Slider::setDirection)
          .property<float>("minValue", &Slider::minValue, &Slider::setMinValue)
          .property<float>("maxValue", &Slider::maxValue, &Slider::setMaxValue)
          .property<bool>("wholeNumbers", &Slider::wholeNumbers, &Slider::setWholeNumbers)
          .property<float>("value", &Slider::value, &Slider::setValueWithoutNotify);
    }
    {
      auto b = ComponentRegistry::add<Scrollbar>();
      addSelectableFields(b);
      addRef<Scrollbar, RectTransform>(b, "handleRect", &Scrollbar::handleRect, &Scrollbar::setHandleRect);
      // As with Slider, the value is loaded through the setter that does not notify.
      b.property<Scrollbar::Direction>("direction", &Scrollbar::direction, &Scrollbar::setDirection)
          .property<float>("value", &Scrollbar::value, &Scrollbar::setValueWithoutNotify)
          .property<float>("size", &Scrollbar::size, &Scrollbar::setSize)
          .property<int32_t>("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::setNumberOfSteps);
    }
    {
      // A ScrollRect takes no selectable fields. Its content, viewport and scrollbars are stored
      // as references, not as nested data, so each of them is registered and saved as a component
      // in its own right.
      auto b = ComponentRegistry::add<ScrollRect>();
      addRef<ScrollRect, RectTransform>(b, "content", &ScrollRect::content, &ScrollRect::setContent);
      addRef<ScrollRect, RectTransform>(b, "viewport", &ScrollRect::viewport, &ScrollRect::setViewport);
      addRef<ScrollRect, Scrollbar>(b, "horizontalScrollbar", &ScrollRect::horizontalScrollbar,
                                    &ScrollRect::setHorizontalScrollbar);
      addRef<ScrollRect, Scrollbar>(b, "verticalScrollbar", &ScrollRect::verticalScrollbar,
                                    &ScrollRect::setVerticalScrollbar);
      // These are data members bound directly, so loading writes them without running a setter. A
      // setting that needs a check or a side effect on change has to be a property with a setter
      // instead.
      b.field("horizontal", &ScrollRect::horizontal)
          .field("vertical", &ScrollRect::vertical)
          .field("movementType", &ScrollRect::movementType)
          .field("elasticity", &ScrollRect::elasticity)
          .field("inertia", &ScrollRect::inertia)
          .field("decelerationRate", &ScrollRect::decelerationRate)
          .field("scrollSensitivity", &ScrollRect::scrollSensitivity)
          .field("horizontalScrollbarVisibility", &ScrollRect::horizontalScrollbarVisibility)
          .field("verticalScrollbarVisibility", &ScrollRect::verticalScrollbarVisibility)
          .field("horizontalScrollbarSpacing", &ScrollRect::horizontalScrollbarSpacing)
          .field("verticalScrollbarSpacing", &ScrollRect::verticalScrollbarSpacing);
    }
    {
      auto b = ComponentRegistry::add<InputField>();
      addSelectableFields(b);
      // The two display components are linked first and text is the last entry of the chain below,
      // after content type, limit and validation. The text is therefore set when its component and
      // the rules for it are already in place.
      addRef<InputField, Text>(b, "textComponent", &InputField::textComponent, &InputField::setTextComponent);
      addRef<InputField, Graphic>(b, "placeholder", &InputField::placeholder, &InputField::setPlaceholder);
      // Content type first: it sets line type, input type and validation, which may follow.
      b.property<InputField::ContentType>("contentType", &InputField::contentType, &InputField::setContentType)
          .property<InputField::LineType>("lineType", &InputField::lineType, &InputField::setLineType)
          .property<InputField::InputType>("inputType", &InputField::inputType, &InputField::setInputType)
          .property<InputField::CharacterValidation>("characterValidation", &InputField::characterValidation,
                                                     &InputField::setCharacterValidation)
          .property<int32_t>("characterLimit", &InputField::characterLimit, &InputField::setCharacterLimit)
          .property<bool>("readOnly", &InputField::readOnly, &InputField::setReadOnly)
          .property<uint32_t>("asteriskChar", &InputField::asteriskChar, &InputField::setAsteriskChar)
          .field("caretBlinkRate", &InputField::caretBlinkRate)
          .field("caretWidth", &InputField::caretWidth)
          .field("selectionColor", &InputField::selectionColor)
          .property<std::string>("text", &InputField::text, &InputField::setTextWithoutNotify);
    }
  });
}

}  // namespace engine::ui
