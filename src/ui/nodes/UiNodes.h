#pragma once
// Components that window templates carry as data or as simple behaviour. Most have no behaviour:
// their fields are set on the templates and read by the UI manager, other components or scripts.
//
//   UICommonObj        placeholder for a shared sub-layout; the UI manager expands and removes it
//                      when it loads a window
//   UICommonID         an identifier for scripts
//   UIDeleteNode,
//   RemoveUINode       markers
//   UIAudio            the clips a widget plays on click and long press
//   UI3DObject         at start, scales a 3D model to canvas pixels (local x, y = the reference
//                      pixels per unit of the canvas above it)
//   JustRaycast        an invisible touch area: a graphic with an empty mesh that still takes hits
//   GizmoRaycast       a JustRaycast with an editor flag
//   UIPropSetUtil      property preset data
//   ChangeNameUtil     renames the children of a transform by a numbered pattern
//   TestRectTransform  copies its rectangle's values into fields at start and every frame
// Main thread only.
#include <cstdint>
#include <string>

#include "engine/core/Assets.h"
#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Template.h"
#include "engine/core/math/Color.h"
#include "engine/ui/Graphic.h"

namespace halvorn {

// What a UICommonObj expands into: a template asset or a live scene object used as one (set by
// scripts, or kept when a window is copied), or the content path of a template asset (as
// template files write it: "Obj": "UI/Common/TitleBar.prefab"), loaded when the window is.
struct UITemplateRef {
  engine::Ref<engine::Object> object;
  std::string path;
  bool isSet() const { return object.alive() || !path.empty(); }
};

class UICommonObj : public engine::Behaviour {
  ENGINE_OBJECT(UICommonObj, engine::Behaviour)

 public:
  UITemplateRef Obj;
};

class UICommonID : public engine::Behaviour {
  ENGINE_OBJECT(UICommonID, engine::Behaviour)

 public:
  std::string ID;
};

class UIDeleteNode : public engine::Behaviour {
  ENGINE_OBJECT(UIDeleteNode, engine::Behaviour)
};

class RemoveUINode : public engine::Behaviour {
  ENGINE_OBJECT(RemoveUINode, engine::Behaviour)

 public:
  bool ConfirmRemove = false;
};

class UIAudio : public engine::Behaviour {
  ENGINE_OBJECT(UIAudio, engine::Behaviour)

 public:
  engine::Ref<engine::AudioClip> click;
  engine::Ref<engine::AudioClip> longPress;
};

class UI3DObject : public engine::Behaviour {
  ENGINE_OBJECT(UI3DObject, engine::Behaviour)

 protected:
  void start() override;
};

// Draws nothing and ignores material and vertex refresh requests, but takes pointer hits like any
// graphic (raycast target, rectangle, masks and canvas groups above it).
class JustRaycast : public engine::ui::MaskableGraphic {
  ENGINE_OBJECT(JustRaycast, engine::ui::MaskableGraphic)

 public:
  void setVerticesDirty() override {}
  void setMaterialDirty() override {}

 protected:
  void onPopulateMesh(engine::ui::VertexHelper& mesh) override { mesh.clear(); }
};

class GizmoRaycast : public JustRaycast {
  ENGINE_OBJECT(GizmoRaycast, JustRaycast)

 public:
  bool ShowParentName = true;  // stored only
};

class UIPropSetUtil : public engine::Behaviour {
  ENGINE_OBJECT(UIPropSetUtil, engine::Behaviour)

 public:
  std::string name;
  bool ColorEnabled = false;
  engine::Color color = engine::Color::white();
  bool fontTypeEnabled = false;
  engine::Ref<engine::Font> font;
  bool EffectEnabled = false;
  int32_t effectSize = 1;
  bool TextSizeEnabled = false;
  int32_t textSize = 20;
};

// `pattern` formatted with `argument` as its argument {0}: "{0}" and "{0:anything}" become the
// argument, "{{" and "}}" single braces; any other text stays.
std::string formatNamePattern(std::string_view pattern, std::string_view argument);

class ChangeNameUtil : public engine::Behaviour {
  ENGINE_OBJECT(ChangeNameUtil, engine::Behaviour)

 public:
  std::string NamePattern;
  int32_t StartIndex = 1;
  int32_t IndexStep = 1;
  bool IndexAlign = true;
  std::string ReplaceName;
  std::string SrcName;
  std::string DestName;
  std::string PreString;

  // Child i of `trans` (in order) is named `namePattern` formatted with startIndex + i * indexStep,
  // zero-padded to the digit count of the number of children when `indexAlign`.
  static void ChangeName(engine::Transform* trans, const std::string& namePattern, int32_t startIndex,
                         int32_t indexStep, bool indexAlign);
};

class TestRectTransform : public engine::Behaviour {
  ENGINE_OBJECT(TestRectTransform, engine::Behaviour)

 public:
  engine::Vector2 sizeDelta{};
  engine::Vector2 pivot{};
  engine::Vector2 offsetMin{};
  engine::Vector2 offsetMax{};
  engine::Vector2 anchorMin{};
  engine::Vector2 anchorMax{};
  engine::Vector2 anchoredPosition{};
  engine::Vector3 anchoredPosition3D{};
  engine::Vector3 localPosition{};
  engine::Vector3 position{};
  engine::Rect rect{};
  // The normalised position of a scroll view on the parent object, when there is one.
  engine::Vector2 scrollNormalizedPosition{};

  // Copies the values now (start and every update do).
  void Copy();

 protected:
  void start() override { Copy(); }
  void update() override { Copy(); }
};

// Makes the components of this folder known to templates (type names and fields). Safe to call
// more than once.
void RegisterUiNodeComponents();

}  // namespace halvorn

namespace engine {
// A UICommonObj's template in a template file: a content path (text), a reference within the
// tree or to an asset of a copied window, or null.
template <>
struct FieldCodec<halvorn::UITemplateRef> {
  static constexpr FieldKind kind = FieldKind::Reference;
  static nlohmann::json write(const halvorn::UITemplateRef& v, const RefCodec& c);
  static bool read(const nlohmann::json& j, halvorn::UITemplateRef& out, const RefCodec& c);
};
}  // namespace engine
