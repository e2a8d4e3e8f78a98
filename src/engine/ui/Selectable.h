#pragma once
// Selectables: the base of every interactive widget (buttons, toggles, sliders, scrollbars,
// input fields).
//
// A selectable is in one state at a time, worked out from what the pointer and the selection do:
//   Disabled     when it is not interactable (its own flag, or a canvas group above forbids it)
//   Pressed      while the left button (or a finger) that pressed it is down
//   Selected     while it is the event system's current selection
//   Highlighted  while a pointer is over it
//   Normal       otherwise
// (the first that applies wins). Each change of state runs its transition on the target graphic:
// a colour tint (the state's colour times the multiplier, cross-faded over `fadeDuration` seconds
// of real time; instant when the widget is enabled or disabled), a sprite swap (the target image's
// override sprite: the state's sprite, none in Normal), or an animation trigger. No animator exists in this engine, so
// the Animation transition is kept as data and does nothing.
//
// Navigation: a move event (arrow keys or a pad, sent by the input module to the selection)
// selects the neighbour found in its direction. Explicit takes the neighbour set for that
// direction; Horizontal finds neighbours only to the left and right, Vertical only up and down,
// Automatic both ways, None never. Finding one: from the point where a ray from this rectangle's
// centre in the (world) direction leaves its edge, every other interactable selectable that takes
// part in navigation and whose rectangle centre lies ahead (a positive distance `along` the
// direction; `side` the offset across it) scores along / (along² + side²); the highest score wins,
// so nearer and straighter beats farther or more sideways.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Component.h"
#include "engine/core/math/Color.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
  Color pressedColor{0.7843137f, 0.7843137f, 0.7843137f, 1};
  Color selectedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
  Color disabledColor{0.7843137f, 0.7843137f, 0.7843137f, 0.5019608f};
  float colorMultiplier = 1;  // 1..5
  float fadeDuration = 0.1f;  // seconds

  static ColorBlock defaultColorBlock() { return {}; }
};
bool operator==(const ColorBlock& a, const ColorBlock& b);

struct SpriteState {
  Ref<Sprite> highlightedSprite;
  Ref<Sprite> pressedSprite;
  Ref<Sprite> selectedSprite;
  Ref<Sprite> disabledSprite;
};

struct AnimationTriggers {
  std::string normalTrigger = "Normal";
  std::string highlightedTrigger = "Highlighted";
  std::string pressedTrigger = "Pressed";
  std::string selectedTrigger = "Selected";
  std::string disabledTrigger = "Disabled";
};

class Selectable;

struct Navigation {
  enum class Mode : int32_t { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };
  Mode mode = Mode::Automatic;
  Ref<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;
};

enum class Transition : int32_t { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
enum class SelectionState : int32_t { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

class Selectable : public Behaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler,
                   public ISelectOnPressFilter,
                   public ICanvasGroupListener {
  ENGINE_OBJECT(Selectable, Behaviour)

 public:
  Selectable();
  ~Selectable() override;

  bool interactable() const { return interactable_; }
  void setInteractable(bool on);
  // Its own flag and every canvas group above allowing interaction, while active and enabled.
  bool isInteractable() const;

  Transition transition() const { return transition_; }
  void setTransition(Transition t);
  const ColorBlock& colors() const { return colors_; }
  void setColors(const ColorBlock& c);
  const SpriteState& spriteState() const { return spriteState_; }
  void setSpriteState(const SpriteState& s);
  const AnimationTriggers& animationTriggers() const { return animationTriggers_; }
  void setAnimationTriggers(const AnimationTriggers& t) { animationTriggers_ = t; }
  const Navigation& navigation() const { return navigation_; }
  void setNavigation(const Navigation& n) { navigation_ = n; }
  Graphic* targetGraphic() const { return targetGraphic_.get(); }
  void setTargetGraphic(Graphic* g);
  SelectionState currentSelectionState() const;

  // Makes this the event system's selection (nothing without an event system, or while it is
  // already changing the selection).
  void select();

  // A press selects it only while it is interactable and takes part in navigation.
  bool selectOnPress() const override { return isInteractable() && navigation_.mode != Navigation::Mode::None; }

  // The selectable a move that way selects (see the top of this file); null when none.
  virtual Selectable* findSelectableOnLeft() const;
  virtual Selectable* findSelectableOnRight() const;
  virtual Selectable* findSelectableOnUp() const;
  virtual Selectable* findSelectableOnDown() const;
  // The best neighbour in the world direction `dir` (any length); null when none lies ahead.
  Selectable* findSelectable(Vector3 dir) const;

  bool isPointerInside() const { return isPointerInside_; }
  bool isPointerDown() const { return isPointerDown_; }
  bool hasSelection() const { return hasSelection_; }

  // Every selectable that is active and enabled, in the order they were enabled.
  static std::vector<Selectable*> allSelectables();
  static int32_t allSelectableCount();

  void onPointerEnter(PointerEventData& e) override;
  void onPointerExit(PointerEventData& e) override;
  void onPointerDown(PointerEventData& e) override;
  void onPointerUp(PointerEventData& e) override;
  void onSelect(BaseEventData& e) override;
  void onDeselect(BaseEventData& e) override;
  // Selects the neighbour in the move's direction (nothing when there is none).
  void onMove(AxisEventData& e) override;
  void onCanvasGroupChanged() override;

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onTransformParentChanged() override;
  // Runs the transition of `state`; instant skips the fade.
  virtual void doStateTransition(SelectionState state, bool instant);
  // Works out the state again and runs the transition when it changed.
  void evaluateAndTransition(bool instant = false);
  // Shows `state` now whatever the current state is (the next change of state replaces it).
  void showState(SelectionState state, bool instant);
  // Moves the selection to `s` when it is active (a move event's part of onMove).
  void navigate(AxisEventData& e, Selectable* s);

 private:
  void refreshGroups();
  bool interactable_ = true;
  Transition transition_ = Transition::ColorTint;
  ColorBlock colors_;
  SpriteState spriteState_;
  AnimationTriggers animationTriggers_;
  Navigation navigation_;
  Ref<Graphic> targetGraphic_;
  bool groupsAllowInteraction_ = true;
  bool isPointerInside_ = false;
  bool isPointerDown_ = false;
  bool hasSelection_ = false;
  bool listed_ = false;
  SelectionState shown_ = SelectionState::Normal;
  bool shownValid_ = false;

  friend void registerWidgetComponents();
};

// Registers the widgets' component types and serialised fields with the template registry (once).
void registerWidgetComponents();

}  // namespace engine::ui
