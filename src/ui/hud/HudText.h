#pragma once
// Head-up texts over scene objects: floating texts (damage numbers and the like) and head bars.
//
// UHudText (one per emitter) starts floating texts with NewText. Each text is a copy of
// TextPrefab, whose root carries a UHudTextEntry; the copies live in a container found or made by
// path (uiRootName) under the scene-UI root, which by default follows FollowTarget on screen.
// A text moves, fades and scales along its entry's curves over real time (unscaled seconds since
// start) and finishes after the latest last key of its curves: with useCache it is deactivated and
// kept for the next NewText, otherwise its object is destroyed. Texts whose objects went away
// (the container destroyed with its target, say) are dropped from both lists.
//
// UHeadUI makes one head bar (Init) from headUIPrefab in the container at uiRootName, following
// `target` and destroyed with it; HpChange / MpChange set the fill of the bar's two images.
//
// Main thread, once per frame.
#include <string>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Template.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Color.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace engine {

// A curve in templates: [[time, value, inTangent, outTangent], ...].
template <>
struct FieldCodec<AnimationCurve> {
  static constexpr FieldKind kind = FieldKind::List;
  static nlohmann::json write(const AnimationCurve& c, const RefCodec&) {
    nlohmann::json a = nlohmann::json::array();
    for (const Keyframe& k : c.keys()) a.push_back({k.time, k.value, k.inTangent, k.outTangent});
    return a;
  }
  static bool read(const nlohmann::json& j, AnimationCurve& out, const RefCodec&) {
    if (!j.is_array()) return false;
    std::vector<Keyframe> keys;
    for (const auto& k : j) {
      if (!k.is_array() || k.size() < 2 || k.size() > 4) return false;
      for (const auto& n : k)
        if (!n.is_number()) return false;
      keys.push_back({k[0].get<float>(), k[1].get<float>(), k.size() > 2 ? k[2].get<float>() : 0.f,
                      k.size() > 3 ? k[3].get<float>() : 0.f});
    }
    out = AnimationCurve(std::move(keys));
    return true;
  }
};

}  // namespace engine

namespace halvorn {

class UHudTextEntry : public engine::Behaviour {
  ENGINE_OBJECT(UHudTextEntry, engine::Behaviour)

 public:
  engine::Ref<engine::ui::Text> text;
  engine::Ref<engine::ui::CanvasGroup> LayoutRoot;  // optional; its alpha follows the text's
  engine::Ref<engine::Transform> obj;               // the part that moves and scales
  engine::AnimationCurve offsetCurveX{{{0, 0, 0, 0}, {1, 50, 0, 0}}};
  engine::AnimationCurve offsetCurveY{{{0, 0, 0, 0}, {1, 50, 0, 0}}};
  engine::AnimationCurve alphaCurve{{{0, 1, 0, 0}, {1, 0, 0, 0}}};
  engine::AnimationCurve scaleCurve{{{0, 1, 0, 0}, {0.25f, 1.5f, 0, 0}}};
  float starttime = 0;  // real time at which the text began
  float speed = 0;
  float Scaleratio = 1;
  float Xratio = 1;
  float Yratio = 1;
  float Alpharatio = 1;
  bool canDestroy = false;    // destroy instead of deactivate when finished
  bool isEntryDelete = true;  // true while active; false once finished and deactivated

  // The latest last-key time of the four curves: how long a text lives.
  float Duration() const;
  // Places, scales and fades the text for the current real time, or finishes it.
  void calculate();

 protected:
  void update() override { calculate(); }
};

class UHudText : public engine::Behaviour {
  ENGINE_OBJECT(UHudText, engine::Behaviour)

 public:
  static constexpr float kParkedPosition = 5000.f;  // where a new text waits for its first update

  engine::Ref<engine::GameObject> TextPrefab;
  bool useCache = true;
  std::string uiRootName = "MyHudText";
  bool uiRootAddFollowTarget = true;
  engine::Ref<engine::Transform> FollowTarget;
  engine::Ref<engine::Camera> FollowTargetCamera;
  bool destroyUIWhenTargetDestroy = false;
  bool changeScaleForDistance = false;
  bool uiRootResetSiblingIndex = false;
  std::vector<engine::Ref<UHudTextEntry>> mList;    // texts in flight
  std::vector<engine::Ref<UHudTextEntry>> mUnused;  // finished texts kept for reuse
  engine::Ref<engine::Transform> HudTextParent;     // the container, made on first use

  // Starts one floating text showing `text`; a size above 0 becomes the font size.
  void NewText(const std::string& text, engine::Color color, int32_t size, float speed, float Xratio, float Yratio,
               float Scaleratio, float Alpharatio);
  // Parents `obj` under the container (made on first use), keeping its local values.
  void SetHudTextParent(engine::Transform* obj);
  // Drops gone and finished texts from the flight list, keeping finished ones for reuse.
  void checkList();

 protected:
  void update() override { checkList(); }

 private:
  UHudTextEntry* takeEntry();
};

class UHeadUIEntry : public engine::Behaviour {
  ENGINE_OBJECT(UHeadUIEntry, engine::Behaviour)

 public:
  engine::Ref<engine::ui::Image> hp;  // fill-mode images
  engine::Ref<engine::ui::Image> mp;
};

class UHeadUI : public engine::Behaviour {
  ENGINE_OBJECT(UHeadUI, engine::Behaviour)

 public:
  engine::Ref<engine::GameObject> headUIPrefab;
  std::string uiRootName;
  engine::Ref<engine::Transform> target;
  engine::Ref<engine::GameObject> head;
  engine::Ref<UHeadUIEntry> headUIEntry;

  // Makes the head bar once and returns it; without a template or a path, the current one.
  engine::GameObject* Init();
  void HpChange(float percent);
  void MpChange(float percent);
  void DestroyHeadUI() {}
};

}  // namespace halvorn
