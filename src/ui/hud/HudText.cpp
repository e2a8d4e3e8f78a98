/*
 * Shows short-lived texts and status bars for scene objects. NewText takes a kept entry or copies
 * the template and stamps it with the current time; calculate then moves, scales and fades it by
 * its curves until the longest has ended. A finished entry destroys its object, or clears a flag
 * by which checkList moves it from mList to mUnused for reuse. UHeadUI creates one bar and sets
 * its fill amounts. Both put their objects under a container obtained by uiRootName and can tie
 * them to a target with UUIFollowTarget.
 */
#include "ui/hud/HudText.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Time.h"
#include "io/DUtil.h"
#include "ui/extensions/MyExtensions.h"
#include "ui/hud/FollowTarget.h"
#include "ui/manager/UIManager.h"

namespace halvorn {

namespace {

// The last key is taken as the end of the curve, and a curve without keys counts as ending at 0.
float lastKeyTime(const engine::AnimationCurve& c) { return c.keys().empty() ? 0.f : c.keys().back().time; }

template <class T>
T* getOrAdd(engine::GameObject* g) {
  if (T* t = g->getComponent<T>()) return t;
  return g->addComponent<T>();
}

}  // namespace

// ---- UHudTextEntry

float UHudTextEntry::Duration() const {
  // The longest curve decides: ends at 0.5, 0.5, 1.2 and 0.8 give 1.2, so the alpha curve can
  // outlast the movement.
  return std::max(
      {lastKeyTime(offsetCurveX), lastKeyTime(offsetCurveY), lastKeyTime(alphaCurve), lastKeyTime(scaleCurve)});
}

void UHudTextEntry::calculate() {
  if (!obj) return;
  // Real time is used here and in NewText; both must read the same clock for the difference to be
  // the age of the text.
  float t = engine::Time::realtimeSinceStartup() - starttime;
  if (t > Duration()) {
    if (canDestroy) {
      engine::destroy(gameObject());
    } else {
      // The object is only hidden, to be shown again later. The false flag tells checkList that
      // the text has finished, and takeEntry sets it back to true on reuse.
      gameObject()->setActive(false);
      isEntryDelete = false;
    }
    return;
  }
  // The ratios stretch the path: a curve value of 40 with Xratio 0.5 gives x = 20.
  obj->setLocalPosition({offsetCurveX.evaluate(t) * Xratio, offsetCurveY.evaluate(t) * Yratio, 0});
  float s = scaleCurve.evaluate(t);
  obj->setLocalScale({s, s, s});
  float alpha = alphaCurve.evaluate(t) * Alpharatio;
  if (text) {
    // Only alpha is replaced, so the colour given to NewText stays while its own alpha is
    // overwritten by the curve.
    engine::Color c = text->color();
    c.a = alpha;
    text->setColor(c);
  }
  if (LayoutRoot) LayoutRoot->setAlpha(alpha);
}

// ---- UHudText

UHudTextEntry* UHudText::takeEntry() {
  if (useCache) {
    // Kept texts can be gone by now (the container destroyed with its target): skip those.
    while (!mUnused.empty()) {
      // Copied before pop_back, which destroys the element in the vector.
      engine::Ref<UHudTextEntry> e = mUnused.back();
      mUnused.pop_back();
      if (!e || !e->obj) continue;
      e->gameObject()->setActive(true);
      e->isEntryDelete = true;
      // Back in mList, the entry is again seen by checkList and by the ordering in NewText.
      mList.push_back(e);
      return e.get();
    }
  }
  if (!TextPrefab) {
    engine::Log::error("UHudText " + gameObject()->name() + ": no text template");
    return nullptr;
  }
  engine::GameObject* copy = engine::instantiate(*TextPrefab);
  if (auto* r = dynamic_cast<engine::RectTransform*>(copy->transform())) r->setAnchoredPosition({0, 0});
  auto* entry = copy->getComponent<UHudTextEntry>();
  if (!entry) {
    engine::Log::error("UHudText " + gameObject()->name() + ": the text template has no UHudTextEntry");
    // The copy already exists at this point, so it is removed before giving up.
    engine::destroy(copy);
    return nullptr;
  }
  copy->setActive(true);
  mList.push_back(engine::ref(entry));
  SetHudTextParent(copy->transform());
  return entry;
}

void UHudText::NewText(const std::string& value, engine::Color color, int32_t size, float textSpeed, float xRatio,
                       float yRatio, float scaleRatio, float alphaRatio) {
  UHudTextEntry* e = takeEntry();
  if (!e) return;
  // Parks the text away from its place until calculate sets the first curve position, so a reused
  // one does not flash where it last ended.
  if (e->obj) e->obj->setLocalPosition({kParkedPosition, kParkedPosition, 0});
  // Set for each new text, so it follows the present value of useCache.
  e->canDestroy = !useCache;
  if (engine::ui::Text* t = e->text.get()) {
    t->setText(value);
    t->setColor(color);
    // A size of 0 or less keeps the font size the entry already has.
    if (size > 0) t->setFontSize(size);
  }
  e->starttime = engine::Time::realtimeSinceStartup();
  e->speed = textSpeed;
  e->Xratio = xRatio;
  e->Yratio = yRatio;
  e->Scaleratio = scaleRatio;
  e->Alpharatio = alphaRatio;
  // The reordering below serves the cache, where a reused text would otherwise keep its old place
  // among its siblings.
  if (!useCache) return;
  // Newer texts draw on top.
  std::erase_if(mList, [](const engine::Ref<UHudTextEntry>& x) { return !x; });
  // Empty references had to be erased first, because the comparison dereferences both sides. Start
  // times 3.0, 1.5 and 2.0 give sibling indices 2, 0 and 1; equal times stay in list order.
  std::stable_sort(mList.begin(), mList.end(),
                   [](const auto& a, const auto& b) { return a->starttime < b->starttime; });
  for (size_t i = 0; i < mList.size(); ++i)
    if (mList[i]->obj) mList[i]->obj->setSiblingIndex(static_cast<int>(i));
}

void UHudText::SetHudTextParent(engine::Transform* obj) {
  // The container is set up with the first text and then shared by later ones. If it has been
  // destroyed meanwhile, the reference is empty and it is obtained again.
  if (!HudTextParent) {
    HudTextParent = DUtil::createGameObjects(uiRootName, true);
    if (!HudTextParent) {
      engine::Log::error("UHudText " + gameObject()->name() + ": no scene interface root for " + uiRootName);
      return;
    }
    engine::Transform* container = HudTextParent.get();
    // The sorter orders direct children, so it goes on the parent to order this container among
    // the others.
    if (uiRootResetSiblingIndex && container->parent())
      getOrAdd<UIZOrderForSiblingIndex>(container->parent()->gameObject());
    if (uiRootAddFollowTarget && !container->gameObject()->getComponent<UUIFollowTarget>()) {
      auto* follow = container->gameObject()->addComponent<UUIFollowTarget>();
      follow->target = FollowTarget;
      follow->targetCamera = FollowTargetCamera;
      follow->uiCamera = FollowTargetCamera;
      follow->ui = engine::ref(container);
      follow->canvas = UIManager::sceneCanvas;
      follow->destroyUIWhenTargetDestroy = destroyUIWhenTargetDestroy;
      follow->changeScaleForDistance = changeScaleForDistance;
      // Called at once so that the reference distance and default cameras are set without waiting
      // for start.
      follow->Init();
    }
  }
  if (!obj) return;
  obj->setParent(HudTextParent.get(), false);
  UIManager::SetLayerMask(HudTextParent.get(), true);
}

void UHudText::checkList() {
  // Goes from the back, so erasing an element does not shift those still to be visited.
  for (size_t i = mList.size(); i-- > 0;) {
    // A copy, since the reference is still needed for mUnused after its element is erased.
    engine::Ref<UHudTextEntry> e = mList[i];
    if (!e || !e->obj) {
      mList.erase(mList.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (!e->isEntryDelete) {
      mList.erase(mList.begin() + static_cast<std::ptrdiff_t>(i));
      if (useCache) mUnused.push_back(e);
    }
  }
}

// ---- UHeadUI

engine::GameObject* UHeadUI::Init() {
  // A repeated call returns the existing bar, so there is only one at a time. Without a template
  // or root name the result is null.
  if (head || !headUIPrefab || uiRootName.empty()) return head.get();
  engine::Transform* container = DUtil::createGameObjects(uiRootName, true);
  if (!container) {
    engine::Log::error("UHeadUI " + gameObject()->name() + ": no scene interface root for " + uiRootName);
    return nullptr;
  }
  engine::GameObject* bar = engine::instantiate(*headUIPrefab);
  bar->setActive(true);
  head = engine::ref(bar);
  MyExtensions::AddChild(container->gameObject(), bar);
  headUIEntry = engine::ref(bar->getComponent<UHeadUIEntry>());
  // The bars are direct children of the container, so here the sorter sits on the container
  // itself.
  getOrAdd<UIZOrderForSiblingIndex>(container->gameObject());
  if (!bar->getComponent<UUIFollowTarget>()) {
    auto* follow = bar->addComponent<UUIFollowTarget>();
    follow->target = target;
    follow->targetCamera = engine::ref(engine::Camera::main());
    follow->uiCamera = follow->targetCamera;
    follow->ui = engine::ref(bar->transform());
    follow->canvas = UIManager::sceneCanvas;
    // The bar goes away with its target.
    follow->destroyUIWhenTargetDestroy = true;
  }
  return bar;
}

// The value is passed on unscaled as the fill amount. Before Init has made a bar, or without the
// image, nothing happens.
void UHeadUI::HpChange(float percent) {
  if (headUIEntry && headUIEntry->hp) headUIEntry->hp->setFillAmount(percent);
}

void UHeadUI::MpChange(float percent) {
  if (headUIEntry && headUIEntry->mp) headUIEntry->mp->setFillAmount(percent);
}

// ---- component types

void RegisterHudComponents() {
  // The initialiser of a local static runs once, so repeated calls do not register the types
  // again.
  static const bool once = [] {
    // The strings are the names used in templates and scene files, so renaming one breaks stored
    // data. State set by NewText alone, such as starttime, is left out.
    engine::ComponentRegistry::add<UHudTextEntry>()
        .field("text", &UHudTextEntry::text)
        .field("LayoutRoot", &UHudTextEntry::LayoutRoot)
        .field("obj", &UHudTextEntry::obj)
        .field("offsetCurveX", &UHudTextEntry::offsetCurveX)
        .field("offsetCurveY", &UHudTextEntry::offsetCurveY)
        .field("alphaCurve", &UHudTextEntry::alphaCurve)
        .field("scaleCurve", &UHudTextEntry::scaleCurve)
        .field("speed", &UHudTextEntry::speed)
        .field("Scaleratio", &UHudTextEntry::Scaleratio)
        .field("Xratio", &UHudTextEntry::Xratio)
        .field("Yratio", &UHudTextEntry::Yratio)
        .field("Alpharatio", &UHudTextEntry::Alpharatio);
    engine::ComponentRegistry::add<UHudText>()
        .field("TextPrefab", &UHudText::TextPrefab)
        .field("useCache", &UHudText::useCache)
        .field("uiRootName", &UHudText::uiRootName)
        .field("uiRootAddFollowTarget", &UHudText::uiRootAddFollowTarget)
        .field("FollowTarget", &UHudText::FollowTarget)
        .field("FollowTargetCamera", &UHudText::FollowTargetCamera)
        .field("destroyUIWhenTargetDestroy", &UHudText::destroyUIWhenTargetDestroy)
        .field("changeScaleForDistance", &UHudText::changeScaleForDistance)
        .field("uiRootResetSiblingIndex", &UHudText::uiRootResetSiblingIndex);
    engine::ComponentRegistry::add<UHeadUIEntry>().field("hp", &UHeadUIEntry::hp).field("mp", &UHeadUIEntry::mp);
    engine::ComponentRegistry::add<UHeadUI>()
        .field("headUIPrefab", &UHeadUI::headUIPrefab)
        .field("uiRootName", &UHeadUI::uiRootName)
        .field("target", &UHeadUI::target);
    engine::ComponentRegistry::add<UUIFollowTarget>()
        .field("target", &UUIFollowTarget::target)
        .field("targetCamera", &UUIFollowTarget::targetCamera)
        .field("uiCamera", &UUIFollowTarget::uiCamera)
        .field("ui", &UUIFollowTarget::ui)
        .field("canvas", &UUIFollowTarget::canvas)
        .field("destroyUIWhenTargetDestroy", &UUIFollowTarget::destroyUIWhenTargetDestroy)
        .field("changeScaleForDistance", &UUIFollowTarget::changeScaleForDistance)
        .field("Fomat", &UUIFollowTarget::Fomat);
    // Registered without fields, as its list is refilled on every pass.
    engine::ComponentRegistry::add<UIZOrderForSiblingIndex>();
    return true;
  }();
  (void)once;
}

}  // namespace halvorn
