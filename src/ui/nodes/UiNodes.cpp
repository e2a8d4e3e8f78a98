/*
 * Implements the small node components that act on the scene, registers the node components with
 * their template fields, and converts two field types to and from JSON. Registration has to run
 * before templates that use these components are read, and it ties each member to the name
 * templates know it by. The codecs work on single field values: writing picks a JSON form, and
 * reading accepts those forms and reports anything else as a failure.
 */
#include "ui/nodes/UiNodes.h"

#include <mutex>

#include "engine/ui/Canvas.h"
#include "engine/ui/ScrollRect.h"
#include "ui/nodes/EventTriggerListener.h"
#include "ui/nodes/UINode.h"

namespace halvorn {

// ---- UI3DObject ---------------------------------------------------------------------------------

void UI3DObject::start() {
  // The search starts at the parent, so a Canvas on this object itself is not considered. Without
  // a parent or a canvas the scale stays as it is.
  engine::GameObject* parent = gameObject() ? gameObject()->parentObject() : nullptr;
  auto* canvas = parent ? parent->getComponentInParent<engine::ui::Canvas>(true) : nullptr;
  if (!canvas) return;
  const float ppu = canvas->referencePixelsPerUnit();
  engine::Vector3 s = transform()->localScale();
  // Replaces the x and y scale instead of multiplying them, so values set earlier on those axes
  // are lost; only z is kept.
  transform()->setLocalScale({ppu, ppu, s.z});
}

// ---- ChangeNameUtil -----------------------------------------------------------------------------

std::string formatNamePattern(std::string_view pattern, std::string_view argument) {
  std::string out;
  out.reserve(pattern.size() + argument.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A doubled brace stands for one literal brace and is handled before the placeholder test, so
    // "{{0}}" becomes "{0}" and the argument is not inserted.
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '{') {
      // Without a closing brace inside stays empty and the "{" is copied as plain text, so close
      // is a real position whenever it is used below.
      size_t close = pattern.find('}', i);
      std::string_view inside =
          close == std::string_view::npos ? std::string_view{} : pattern.substr(i + 1, close - i - 1);
      // Text after "0:" is accepted but ignored: "item_{0:D2}" with argument "7" gives "item_7".
      // Other placeholders, such as "{1}", are copied unchanged.
      if (inside == "0" || inside.starts_with("0:")) {
        out += argument;
        // Moves to the closing brace; the loop's own increment then steps past it.
        i = close;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {
// The decimal text of `n`, zero-padded to `digits` digits (the sign not counted).
std::string zeroPadded(int64_t n, int digits) {
  // The sign is taken off first and put back last, so the zeros land between sign and number: -7
  // with 3 digits gives "-007".
  std::string text = std::to_string(n < 0 ? -n : n);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return n < 0 ? "-" + text : text;
}
}  // namespace

void ChangeNameUtil::ChangeName(engine::Transform* trans, const std::string& namePattern, int32_t startIndex,
                                int32_t indexStep, bool indexAlign) {
  if (!trans) return;
  const int n = trans->childCount();
  // The width comes from the number of children, not from the largest number. Twelve children give
  // width 2, so numbering from 1 runs "01" to "12"; a longer number such as 100 keeps its digits.
  const int digits = static_cast<int>(std::to_string(n).size());
  // Children in their order now: renaming does not move them.
  std::vector<engine::Ref<engine::Transform>> children(trans->children().begin(), trans->children().end());
  for (size_t i = 0; i < children.size(); ++i) {
    engine::Transform* child = children[i].get();
    // A child whose reference has become empty is skipped but still uses up its index, so the
    // numbers of the later children do not shift.
    if (!child) continue;
    // Widened before multiplying, so a large step cannot overflow 32 bits. Start 1 and step 2 give
    // 1, 3, 5.
    int64_t number = int64_t(startIndex) + int64_t(i) * int64_t(indexStep);
    std::string text = indexAlign ? zeroPadded(number, digits) : std::to_string(number);
    child->gameObject()->setName(formatNamePattern(namePattern, text));
  }
}

// ---- TestRectTransform --------------------------------------------------------------------------

void TestRectTransform::Copy() {
  auto* rt = dynamic_cast<engine::RectTransform*>(transform());
  // On a plain transform the earlier snapshot stays untouched.
  if (!rt) return;
  sizeDelta = rt->sizeDelta();
  pivot = rt->pivot();
  offsetMin = rt->offsetMin();
  offsetMax = rt->offsetMax();
  anchorMin = rt->anchorMin();
  anchorMax = rt->anchorMax();
  anchoredPosition = rt->anchoredPosition();
  anchoredPosition3D = rt->anchoredPosition3D();
  localPosition = rt->localPosition();
  position = rt->position();
  rect = rt->rect();
  engine::GameObject* parent = gameObject()->parentObject();
  // Only the direct parent is asked for a ScrollRect. Without one scrollNormalizedPosition keeps
  // its previous value, while the other fields are refreshed.
  if (auto* scroll = parent ? parent->getComponent<engine::ui::ScrollRect>() : nullptr)
    scrollNormalizedPosition = scroll->normalizedPosition();
}

// ---- registration -------------------------------------------------------------------------------

namespace {
// The strings are the field names templates use, so renaming a member is harmless as long as its
// string stays the same.
void registerAll() {
  using engine::ComponentRegistry;
  ComponentRegistry::add<UICommonObj>().field("Obj", &UICommonObj::Obj, "shared sub-layout template");
  ComponentRegistry::add<UICommonID>().field("ID", &UICommonID::ID);
  ComponentRegistry::add<UIDeleteNode>();
  ComponentRegistry::add<RemoveUINode>().field("ConfirmRemove", &RemoveUINode::ConfirmRemove);
  ComponentRegistry::add<UIAudio>().field("click", &UIAudio::click).field("longPress", &UIAudio::longPress);
  ComponentRegistry::add<UI3DObject>();
  // These two values go through getter and setter instead of a member pointer, so loading a
  // template runs the setters.
  ComponentRegistry::add<JustRaycast>()
      .property<bool>("raycastTarget", &JustRaycast::raycastTarget, &JustRaycast::setRaycastTarget)
      .property<engine::Vector4>("raycastPadding", &JustRaycast::raycastPadding, &JustRaycast::setRaycastPadding);
  ComponentRegistry::add<GizmoRaycast>()
      .property<bool>("raycastTarget", &GizmoRaycast::raycastTarget, &GizmoRaycast::setRaycastTarget)
      .property<engine::Vector4>("raycastPadding", &GizmoRaycast::raycastPadding, &GizmoRaycast::setRaycastPadding)
      .field("ShowParentName", &GizmoRaycast::ShowParentName);
  ComponentRegistry::add<UIPropSetUtil>()
      .field("name", &UIPropSetUtil::name)
      .field("ColorEnabled", &UIPropSetUtil::ColorEnabled)
      .field("color", &UIPropSetUtil::color)
      .field("fontTypeEnabled", &UIPropSetUtil::fontTypeEnabled)
      .field("font", &UIPropSetUtil::font)
      .field("EffectEnabled", &UIPropSetUtil::EffectEnabled)
      .field("effectSize", &UIPropSetUtil::effectSize)
      .field("TextSizeEnabled", &UIPropSetUtil::TextSizeEnabled)
      .field("textSize", &UIPropSetUtil::textSize);
  ComponentRegistry::add<ChangeNameUtil>()
      .field("NamePattern", &ChangeNameUtil::NamePattern)
      .field("StartIndex", &ChangeNameUtil::StartIndex)
      .field("IndexStep", &ChangeNameUtil::IndexStep)
      .field("IndexAlign", &ChangeNameUtil::IndexAlign)
      .field("ReplaceName", &ChangeNameUtil::ReplaceName)
      .field("SrcName", &ChangeNameUtil::SrcName)
      .field("DestName", &ChangeNameUtil::DestName)
      .field("PreString", &ChangeNameUtil::PreString);
  // Registered without fields, so the values Copy() gathers are not declared as template data.
  ComponentRegistry::add<TestRectTransform>();
  ComponentRegistry::add<UINode>()
      .field("UIName", &UINode::UIName)
      .field("keys", &UINode::keys)
      .field("values", &UINode::values)
      .field("listenerValues", &UINode::listenerValues)
      .field("depObjs", &UINode::depObjs);
  ComponentRegistry::add<EventTriggerListener>();
}
}  // namespace

void RegisterUiNodeComponents() {
  // Repeated calls, even from several threads, run registerAll once; later callers return only
  // after it has finished.
  static std::once_flag once;
  std::call_once(once, registerAll);
}

}  // namespace halvorn

namespace engine {

nlohmann::json FieldCodec<halvorn::UITemplateRef>::write(const halvorn::UITemplateRef& v, const RefCodec& c) {
  // A live object wins over a path. If the object is gone, or the codec cannot write references,
  // the path is written, and null stands for neither.
  if (v.object.alive() && c.write) return c.write(v.object.get());
  if (!v.path.empty()) return v.path;
  return nullptr;
}

bool FieldCodec<halvorn::UITemplateRef>::read(const nlohmann::json& j, halvorn::UITemplateRef& out, const RefCodec& c) {
  if (j.is_null()) {
    out = {};
    return true;
  }
  if (j.is_string()) {
    // Clearing first drops any object held before, which would otherwise win over the new path on
    // the next write.
    out = {};
    out.path = j.get<std::string>();
    return true;
  }
  if (!j.is_object() || !c.read) return false;
  Object* o = c.read(j, &Object::staticType());
  // out is changed only after the reference has resolved, so a failed read keeps the old value.
  if (!o) return false;
  out = {};
  out.object = o;
  return true;
}

nlohmann::json FieldCodec<std::vector<bool>>::write(const std::vector<bool>& v, const RefCodec&) {
  nlohmann::json a = nlohmann::json::array();
  // Typed bool on purpose: with auto, each element of a vector<bool> would be a proxy object and
  // not a plain boolean.
  for (bool b : v) a.push_back(b);
  return a;
}

bool FieldCodec<std::vector<bool>>::read(const nlohmann::json& j, std::vector<bool>& out, const RefCodec&) {
  if (!j.is_array()) return false;
  // Collected in a temporary so that one bad element leaves out unchanged: [true, 1] fails at the
  // 1, because numbers are not taken as booleans.
  std::vector<bool> tmp;
  for (const auto& e : j) {
    if (!e.is_boolean()) return false;
    tmp.push_back(e.get<bool>());
  }
  out = std::move(tmp);
  return true;
}

}  // namespace engine
