/*
 * Builds ready-made tweens for transforms, UI elements, materials and text. Each shortcut wraps a
 * property in a getter and a setter closure, puts them in a tweener, and passes it through one
 * helper that sets its target and registers it with the current TweenManager. The closures hold
 * raw pointers, so they do not keep the target alive: it must outlive any call to them. A null
 * target yields a null tween, except in the callback form of doText, so callers must check before
 * chaining further settings.
 */
#include "engine/tween/Shortcuts.h"

#include "engine/core/math/Mathf.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"

namespace engine::tween {

namespace {

// The last step for every tween built here. T cannot be deduced from the arguments, so callers
// name it, while Tw follows from the pointer and keeps the concrete tweener type in the return
// value.
template <class T, class Tw>
std::shared_ptr<Tw> own(Object* target, std::shared_ptr<Tw> t) {
  // The target is set before registration, so the manager receives a tween that already knows its
  // object.
  t->setTarget(target);
  // With no current manager the tween is still returned, but nothing here registers it.
  if (auto* m = TweenManager::current()) m->add(t);
  return t;
}

// Shared path for plain start-to-end tweens. Snapping is applied before own registers the tween;
// properties without a snapping option, such as scale and colour, rely on the false default.
template <class T>
std::shared_ptr<ValueTweener<T>> make(Object* target, std::function<T()> get, std::function<void(T)> set, T to,
                                      float duration, bool snapping = false) {
  auto t = std::make_shared<ValueTweener<T>>(std::move(get), std::move(set), to, duration);
  t->setSnapping(snapping);
  return own<T>(target, t);
}

// Returns a reference, so assigning to the result changes the vector itself. Any index other than
// 0 or 1 selects z; in the Vector2 overload, any index other than 0 selects y.
inline float& comp(Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
inline float& comp(Vector2& v, int i) { return i == 0 ? v.x : v.y; }

// One axis of a vector property.
template <auto Get, auto Set, class Obj>
std::shared_ptr<FloatTweener> axis(Obj* o, int index, float to, float duration, bool snapping) {
  // Checked here because the single-axis shortcuts pass their pointer straight through without a
  // test of their own.
  if (!o) return nullptr;
  return make<float>(
      o,
      [o, index] {
        // auto makes a local copy, which gives comp an lvalue to refer to even when the getter
        // returns by value.
        auto p = (o->*Get)();
        return comp(p, index);
      },
      [o, index](float v) {
        // The whole vector is read afresh at each write and only one component replaced, so an X
        // tween and a Y tween can run on the same property without undoing each other.
        auto p = (o->*Get)();
        comp(p, index) = v;
        (o->*Set)(p);
      },
      to, duration, snapping);
}

// The Euler end angles of a rotation from `from`: the shorter way round on each axis unless the
// caller wants the angles as given.
Vector3 rotationEnd(Vector3 from, Vector3 to, RotateMode mode) {
  // The angles are kept as given, so going from 0 to 720 makes two full turns.
  if (mode == RotateMode::FastBeyond360) return to;
  // The end is expressed relative to the start and may lie outside 0 to 360: from 350 to 10 the
  // difference is 20, so the end is 370 and the value rises by 20 instead of falling by 340.
  return {from.x + mathf::deltaAngle(from.x, to.x), from.y + mathf::deltaAngle(from.y, to.y),
          from.z + mathf::deltaAngle(from.z, to.z)};
}

}  // namespace

std::shared_ptr<Vector3Tweener> doMove(Transform* t, Vector3 to, float duration, bool snapping) {
  if (!t) return nullptr;
  return make<Vector3>(
      t, [t] { return t->position(); }, [t](Vector3 v) { t->setPosition(v); }, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doMoveX(Transform* t, float to, float duration, bool snapping) {
  return axis<&Transform::position, &Transform::setPosition>(t, 0, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doMoveY(Transform* t, float to, float duration, bool snapping) {
  return axis<&Transform::position, &Transform::setPosition>(t, 1, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doMoveZ(Transform* t, float to, float duration, bool snapping) {
  return axis<&Transform::position, &Transform::setPosition>(t, 2, to, duration, snapping);
}
std::shared_ptr<Vector3Tweener> doLocalMove(Transform* t, Vector3 to, float duration, bool snapping) {
  if (!t) return nullptr;
  return make<Vector3>(
      t, [t] { return t->localPosition(); }, [t](Vector3 v) { t->setLocalPosition(v); }, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doLocalMoveX(Transform* t, float to, float duration, bool snapping) {
  return axis<&Transform::localPosition, &Transform::setLocalPosition>(t, 0, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doLocalMoveY(Transform* t, float to, float duration, bool snapping) {
  return axis<&Transform::localPosition, &Transform::setLocalPosition>(t, 1, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doLocalMoveZ(Transform* t, float to, float duration, bool snapping) {
  return axis<&Transform::localPosition, &Transform::setLocalPosition>(t, 2, to, duration, snapping);
}
std::shared_ptr<Vector3Tweener> doScale(Transform* t, Vector3 to, float duration) {
  if (!t) return nullptr;
  return make<Vector3>(
      t, [t] { return t->localScale(); }, [t](Vector3 v) { t->setLocalScale(v); }, to, duration);
}
std::shared_ptr<Vector3Tweener> doScale(Transform* t, float to, float duration) {
  // One value serves as the end for all three axes, so a scale of (1, 2, 1) sent to 3 heads for
  // (3, 3, 3) and loses its proportions.
  return doScale(t, Vector3{to, to, to}, duration);
}
std::shared_ptr<FloatTweener> doScaleX(Transform* t, float to, float duration) {
  return axis<&Transform::localScale, &Transform::setLocalScale>(t, 0, to, duration, false);
}
std::shared_ptr<FloatTweener> doScaleY(Transform* t, float to, float duration) {
  return axis<&Transform::localScale, &Transform::setLocalScale>(t, 1, to, duration, false);
}
std::shared_ptr<FloatTweener> doScaleZ(Transform* t, float to, float duration) {
  return axis<&Transform::localScale, &Transform::setLocalScale>(t, 2, to, duration, false);
}

std::shared_ptr<Vector3Tweener> doRotate(Transform* t, Vector3 toEuler, float duration, RotateMode mode) {
  if (!t) return nullptr;
  auto tw = make<Vector3>(
      t, [t] { return t->eulerAngles(); }, [t](Vector3 v) { t->setEulerAngles(v); }, toEuler, duration);
  // Only Fast replaces the end value. The shorter way is worked out from the angles at the time of
  // this call, after make has already registered the tween with toEuler as its end.
  if (mode == RotateMode::Fast) {
    Vector3 from = t->eulerAngles();
    tw->changeEndValue(rotationEnd(from, toEuler, mode));
  }
  return tw;
}
std::shared_ptr<Vector3Tweener> doLocalRotate(Transform* t, Vector3 toEuler, float duration, RotateMode mode) {
  if (!t) return nullptr;
  auto tw = make<Vector3>(
      t, [t] { return t->localEulerAngles(); }, [t](Vector3 v) { t->setLocalEulerAngles(v); }, toEuler, duration);
  // Same adjustment as in doRotate, but start and end must both be local angles, matching the
  // closures above.
  if (mode == RotateMode::Fast) {
    Vector3 from = t->localEulerAngles();
    tw->changeEndValue(rotationEnd(from, toEuler, mode));
  }
  return tw;
}

std::shared_ptr<PunchTweener> doPunchScale(Transform* t, Vector3 punch, float duration, int vibrato, float elasticity) {
  if (!t) return nullptr;
  // make builds only ValueTweeners, so the punch and shake shortcuts construct their tweener
  // directly and call own themselves.
  auto tw = std::make_shared<PunchTweener>([t] { return t->localScale(); }, [t](Vector3 v) { t->setLocalScale(v); },
                                           punch, duration, vibrato, elasticity);
  return own<Vector3>(t, tw);
}
std::shared_ptr<PunchTweener> doPunchPosition(Transform* t, Vector3 punch, float duration, int vibrato,
                                              float elasticity, bool snapping) {
  if (!t) return nullptr;
  auto tw =
      std::make_shared<PunchTweener>([t] { return t->localPosition(); }, [t](Vector3 v) { t->setLocalPosition(v); },
                                     punch, duration, vibrato, elasticity);
  // Set before own, so the tween is fully configured when it reaches the manager.
  tw->setSnapping(snapping);
  return own<Vector3>(t, tw);
}

std::shared_ptr<PunchTweener> doPunchRotation(Transform* t, Vector3 punch, float duration, int vibrato,
                                              float elasticity) {
  if (!t) return nullptr;
  auto tw = std::make_shared<PunchTweener>([t] { return t->localEulerAngles(); },
                                           [t](Vector3 v) { t->setLocalEulerAngles(v); }, punch, duration, vibrato,
                                           elasticity);
  return own<Vector3>(t, tw);
}

namespace {
// Gives each shake its own seed, so shakes started together do not share one. The start value is
// fixed, so the same order of calls yields the same seeds in every run.
uint32_t nextShakeSeed() {
  static uint32_t seed = 0x9E3779B9u;
  // A linear congruential step; unsigned overflow wraps modulo 2^32 by definition, and with these
  // constants no seed repeats until all 2^32 values have been used.
  seed = seed * 1664525u + 1013904223u;
  return seed;
}
}  // namespace

std::shared_ptr<ShakeTweener> doShakePosition(Transform* t, float duration, Vector3 strength, int vibrato,
                                              float randomness, bool snapping, bool fadeOut) {
  if (!t) return nullptr;
  // Shakes position(), whereas doPunchPosition works on localPosition(). The seed is drawn after
  // the null check, so a null target does not advance the sequence.
  auto tw = std::make_shared<ShakeTweener>([t] { return t->position(); }, [t](Vector3 v) { t->setPosition(v); },
                                           duration, strength, vibrato, nextShakeSeed(), randomness, fadeOut);
  tw->setSnapping(snapping);
  return own<Vector3>(t, tw);
}
std::shared_ptr<ShakeTweener> doShakePosition(Transform* t, float duration, float strength, int vibrato,
                                              float randomness, bool snapping, bool fadeOut) {
  // The same strength goes to x, y and z, so depth shakes too; pass a Vector3 with z = 0 to leave
  // it out.
  return doShakePosition(t, duration, Vector3{strength, strength, strength}, vibrato, randomness, snapping, fadeOut);
}

std::shared_ptr<ShakeTweener> doShakeScale(Transform* t, float duration, Vector3 strength, int vibrato,
                                           float randomness, bool fadeOut) {
  if (!t) return nullptr;
  auto tw = std::make_shared<ShakeTweener>([t] { return t->localScale(); }, [t](Vector3 v) { t->setLocalScale(v); },
                                           duration, strength, vibrato, nextShakeSeed(), randomness, fadeOut);
  return own<Vector3>(t, tw);
}
std::shared_ptr<ShakeTweener> doShakeScale(Transform* t, float duration, float strength, int vibrato, float randomness,
                                           bool fadeOut) {
  return doShakeScale(t, duration, Vector3{strength, strength, strength}, vibrato, randomness, fadeOut);
}

std::shared_ptr<Vector2Tweener> doAnchorPos(RectTransform* t, Vector2 to, float duration, bool snapping) {
  if (!t) return nullptr;
  return make<Vector2>(
      t, [t] { return t->anchoredPosition(); }, [t](Vector2 v) { t->setAnchoredPosition(v); }, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doAnchorPosX(RectTransform* t, float to, float duration, bool snapping) {
  // anchoredPosition is a Vector2, so axis resolves to the two-component comp, where only indices
  // 0 and 1 are meaningful.
  return axis<&RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition>(t, 0, to, duration, snapping);
}
std::shared_ptr<FloatTweener> doAnchorPosY(RectTransform* t, float to, float duration, bool snapping) {
  return axis<&RectTransform::anchoredPosition, &RectTransform::setAnchoredPosition>(t, 1, to, duration, snapping);
}
std::shared_ptr<Vector2Tweener> doSizeDelta(RectTransform* t, Vector2 to, float duration, bool snapping) {
  if (!t) return nullptr;
  return make<Vector2>(
      t, [t] { return t->sizeDelta(); }, [t](Vector2 v) { t->setSizeDelta(v); }, to, duration, snapping);
}

std::shared_ptr<ColorTweener> doColor(ui::Graphic* g, Color to, float duration) {
  if (!g) return nullptr;
  // Writes all four channels, alpha included, so a doFade running on the same graphic competes
  // with it for alpha and the later write wins.
  return make<Color>(
      g, [g] { return g->color(); }, [g](Color c) { g->setColor(c); }, to, duration);
}
std::shared_ptr<FloatTweener> doFade(ui::Graphic* g, float toAlpha, float duration) {
  if (!g) return nullptr;
  return make<float>(
      g, [g] { return g->color().a; },
      [g](float a) {
        // The current colour is read at each write, so red, green and blue changes made meanwhile
        // survive the fade.
        Color c = g->color();
        c.a = a;
        g->setColor(c);
      },
      toAlpha, duration);
}
std::shared_ptr<FloatTweener> doFade(ui::CanvasGroup* g, float toAlpha, float duration) {
  if (!g) return nullptr;
  return make<float>(
      g, [g] { return g->alpha(); }, [g](float a) { g->setAlpha(a); }, toAlpha, duration);
}

std::shared_ptr<ColorTweener> doColor(Material* m, Color to, float duration, const std::string& property) {
  if (!m) return nullptr;
  // The property name is captured by value because the closures outlive this call, and the
  // caller's string may be gone when they run.
  return make<Color>(
      m, [m, property] { return m->getColor(property); }, [m, property](Color c) { m->setColor(property, c); }, to,
      duration);
}
std::shared_ptr<FloatTweener> doFade(Material* m, float toAlpha, float duration, const std::string& property) {
  if (!m) return nullptr;
  return make<float>(
      m, [m, property] { return m->getColor(property).a; },
      [m, property](float a) {
        // As with graphics, only alpha is replaced in the material's current colour.
        Color c = m->getColor(property);
        c.a = a;
        m->setColor(property, c);
      },
      toAlpha, duration);
}
// Here the property name comes before the duration, unlike in the material versions of doColor and
// doFade.
std::shared_ptr<FloatTweener> doFloat(Material* m, float to, const std::string& property, float duration) {
  if (!m) return nullptr;
  return make<float>(
      m, [m, property] { return m->getFloat(property); }, [m, property](float v) { m->setFloat(property, v); }, to,
      duration);
}

std::shared_ptr<TextTweener> doText(ui::Text* t, std::string text, float duration, bool richText) {
  if (!t) return nullptr;
  // The lambdas select the callback overload below, so this is not a recursive call. The getter
  // builds a std::string, giving the tweener its own copy of the text.
  return doText(
      t, [t](const std::string& s) { t->setText(s); }, std::move(text), duration, richText,
      [t] { return std::string(t->text()); });
}

std::shared_ptr<TextTweener> doText(Object* target, std::function<void(const std::string&)> setText, std::string text,
                                    float duration, bool richText, std::function<std::string()> getText) {
  // target is not tested and is used only for setTarget and registration; reading and writing go
  // entirely through the callbacks, so text can be tweened on anything that offers a setter.
  auto tw = std::make_shared<TextTweener>(std::move(setText), std::move(text), duration, richText, std::move(getText));
  return own<std::string>(target, tw);
}

}  // namespace engine::tween
