// Script glue of the tween library. Chainable settings return the tween itself; ids may be strings
// or numbers (a number id is its decimal text, so 7 and "7" name the same tweens). Script
// callbacks become inert once their Lua state is closed.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/lua/Class.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/tween/Shortcuts.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenBindings.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiBindings.h"

namespace engine::tween {

namespace {

using engine::lua::defaults;
using engine::lua::LuaState;
using TweenPtr = std::shared_ptr<Tween>;
using TweenerPtr = std::shared_ptr<Tweener>;
using SequencePtr = std::shared_ptr<Sequence>;

// The class table of the script statics.
struct Tweens {};

// Builds the text that number ids are stored and looked up by. SetId, Kill, Pause, Play, Complete
// and Restart all send their number form through here, so a change of format has to stay in this
// one function or ids set earlier no longer match.
std::string idText(double id) {
  // Whole numbers below 1e15 in size are held exactly by a double, so "%.0f" prints their digits
  // with no point or exponent: 7 gives "7" and -12 gives "-12". The limit also keeps the text to
  // 15 digits and a sign, well inside the buffer.
  if (std::isfinite(id) && id == std::floor(id) && std::fabs(id) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", id);
    return buf;
  }
  char buf[32];
  // Seventeen significant digits are enough to tell any two finite doubles apart, so two different
  // fractions never share an id. The text can be longer than what a script wrote: 0.5 gives "0.5",
  // but 0.1 gives "0.10000000000000001". Infinities and NaN also take this path.
  std::snprintf(buf, sizeof buf, "%.17g", id);
  return buf;
}

// Looked up again on each call rather than kept, so the bindings follow whichever runtime is
// current. It is null without a runtime, and every caller below tests it before use.
TweenManager* manager() { return TweenManager::current(); }

// The setters return a plain reference, and this turns it back into an owning pointer that shares
// the existing count. The tween must already be held by a shared_ptr, otherwise shared_from_this()
// throws. The setter call is the argument, so it has run before the pointer is made.
TweenPtr self(Tween& t) { return t.shared_from_this(); }

// ---- Tween ----
TweenPtr setEase1(Tween& t, Ease e) { return self(t.setEase(e)); }
// The period is left at its C++ default of 0.
TweenPtr setEase2(Tween& t, Ease e, float overshoot) { return self(t.setEase(e, overshoot)); }
// The amplitude travels in the same parameter as the overshoot of the two-argument form; the ease
// chosen decides how the number is read.
TweenPtr setEase3(Tween& t, Ease e, float amplitude, float period) { return self(t.setEase(e, amplitude, period)); }
// Tween::setEase takes the curve by value, so the tween works from a copy and not from the object
// the script passed.
TweenPtr setEaseCurve(Tween& t, const AnimationCurve& curve) { return self(t.setEase(curve)); }
TweenPtr setLoops(Tween& t, int loops, LoopType type) { return self(t.setLoops(loops, type)); }
TweenPtr setDelay(Tween& t, float seconds) { return self(t.setDelay(seconds)); }
TweenPtr setAutoKill(Tween& t, bool on) { return self(t.setAutoKill(on)); }
TweenPtr setUpdate(Tween& t, bool independent) { return self(t.setUpdate(independent)); }
TweenPtr setIdText(Tween& t, std::string id) { return self(t.setId(std::move(id))); }
// Goes through idText() as the number lookups do, so SetId(7) is found by Kill(7) and by
// Kill("7").
TweenPtr setIdNumber(Tween& t, double id) { return self(t.setId(idText(id))); }
TweenPtr setTarget(Tween& t, Object* target) { return self(t.setTarget(target)); }
TweenPtr setRelative(Tween& t, bool on) { return self(t.setRelative(on)); }
TweenPtr setTimeScale(Tween& t, float scale) { return self(t.setTimeScale(scale)); }
TweenPtr onStart(Tween& t, Callback fn) { return self(t.onStart(std::move(fn))); }
TweenPtr onUpdate(Tween& t, Callback fn) { return self(t.onUpdate(std::move(fn))); }
TweenPtr onStepComplete(Tween& t, Callback fn) { return self(t.onStepComplete(std::move(fn))); }
TweenPtr onComplete(Tween& t, Callback fn) { return self(t.onComplete(std::move(fn))); }
TweenPtr onKill(Tween& t, Callback fn) { return self(t.onKill(std::move(fn))); }
// A C++ default argument is not part of a function pointer's type, so the functions from here to
// tweenDuration take every argument, and the values a script may leave out come from defaults(...)
// in registerTweenClasses().
void tweenKill(Tween& t, bool complete) { t.kill(complete); }
void tweenRestart(Tween& t, bool includeDelay) { t.restart(includeDelay); }
void tweenRewind(Tween& t, bool includeDelay) { t.rewind(includeDelay); }
void tweenGoto(Tween& t, float position, bool andPlay) { t.gotoTime(position, andPlay); }
float tweenElapsed(const Tween& t, bool includeLoops) { return t.elapsed(includeLoops); }
float tweenElapsedPercentage(const Tween& t, bool includeLoops) { return t.elapsedPercentage(includeLoops); }
float tweenDuration(const Tween& t, bool includeLoops) { return t.duration(includeLoops); }
Object* tweenTarget(const Tween& t) { return t.target(); }
std::string tweenId(const Tween& t) { return t.id(); }

// ---- Tweener ----
TweenerPtr tweenerFrom(Tweener& t) {
  // Only the form without a start value can be reached through Tweener. It sets a flag that
  // ValueTweener reads in startup(), so it has to be called before the tween first plays past its
  // delay. With the target at 2 and an end of 10 the tween runs from 10 to 2; when relative, it
  // runs from 2 + 10 = 12 to 2.
  t.from();
  // shared_from_this() yields a pointer to the base Tween. The static cast needs no run-time check
  // because t is already known to be a Tweener.
  return std::static_pointer_cast<Tweener>(t.shared_from_this());
}
TweenerPtr tweenerSnapping(Tweener& t, bool on) {
  // ValueTweener reads this flag each time it sets a value, so it may be switched while the tween
  // plays. Colours pass through detail::snap() unchanged, so it has no effect on them.
  t.setSnapping(on);
  return std::static_pointer_cast<Tweener>(t.shared_from_this());
}

// ---- Sequence ----
SequencePtr seqSelf(Sequence& s) { return std::static_pointer_cast<Sequence>(s.shared_from_this()); }
// The child is a plain Tween pointer, so a Sequence can be appended too and sequences nest. Moving
// the pointer hands this share of the ownership to the call; other holders keep theirs.
SequencePtr seqAppend(Sequence& s, TweenPtr t) { return seqSelf(s.append(std::move(t))); }
SequencePtr seqJoin(Sequence& s, TweenPtr t) { return seqSelf(s.join(std::move(t))); }
// The time comes first, in seconds on the sequence's own time line, as in seqInsertCallback().
SequencePtr seqInsert(Sequence& s, float at, TweenPtr t) { return seqSelf(s.insert(at, std::move(t))); }
SequencePtr seqPrepend(Sequence& s, TweenPtr t) { return seqSelf(s.prepend(std::move(t))); }
SequencePtr seqAppendInterval(Sequence& s, float seconds) { return seqSelf(s.appendInterval(seconds)); }
SequencePtr seqPrependInterval(Sequence& s, float seconds) { return seqSelf(s.prependInterval(seconds)); }
SequencePtr seqAppendCallback(Sequence& s, Callback fn) { return seqSelf(s.appendCallback(std::move(fn))); }
SequencePtr seqInsertCallback(Sequence& s, float at, Callback fn) {
  return seqSelf(s.insertCallback(at, std::move(fn)));
}
SequencePtr seqPrependCallback(Sequence& s, Callback fn) { return seqSelf(s.prependCallback(std::move(fn))); }

// ---- Tweens statics ----
template <class T>
TweenerPtr toValue(std::function<T()> getter, std::function<void(T)> setter, T end, float duration) {
  // Uses the form of to() without a target, so calls that pick tweens by object do not find the
  // result until SetTarget is called. The getter is not run here but in startup(), when the tween
  // first plays past its delay. Without a current manager the tween is still returned, but nothing
  // drives it. The return converts each ValueTweener<T> to the one Tweener type.
  return to<T>(std::move(getter), std::move(setter), end, duration);
}
SequencePtr newSequence() { return sequence(); }
SequencePtr newDelayedCall(float delay, Callback fn, bool ignoreTimeScale) {
  // The flag's default differs between the two languages: delayedCall() in C++ takes false when it
  // is left out, while the registration of DelayedCall gives scripts true.
  return delayedCall(delay, std::move(fn), ignoreTimeScale);
}

// Kill is one script name for three kinds of key, each with and without the completion flag, so
// the short and long forms are separate functions instead of one with defaults(...). The result is
// the number of tweens touched, or 0 without a manager.
int killTarget1(Object* target) { return manager() ? manager()->kill(target) : 0; }
int killTarget2(Object* target, bool complete) { return manager() ? manager()->kill(target, complete) : 0; }
int killNumber1(double id) { return manager() ? manager()->killById(idText(id)) : 0; }
int killNumber2(double id, bool complete) { return manager() ? manager()->killById(idText(id), complete) : 0; }
int killText1(const std::string& id) { return manager() ? manager()->killById(id) : 0; }
int killText2(const std::string& id, bool complete) { return manager() ? manager()->killById(id, complete) : 0; }
// KillAll has a single signature, so one function with a registered default is enough here.
int killAll(bool complete) { return manager() ? manager()->killAll(complete) : 0; }
int pauseAll() { return manager() ? manager()->pauseAll() : 0; }
int playAll() { return manager() ? manager()->playAll() : 0; }
// Pause, Play, Complete and Restart take only the key, which leaves three functions each: by
// target, by number and by text. A number is turned into text first and then shares the manager's
// text lookup.
int pauseTarget(Object* target) { return manager() ? manager()->pause(target) : 0; }
int pauseNumber(double id) { return manager() ? manager()->pauseById(idText(id)) : 0; }
int pauseText(const std::string& id) { return manager() ? manager()->pauseById(id) : 0; }
int playTarget(Object* target) { return manager() ? manager()->play(target) : 0; }
int playNumber(double id) { return manager() ? manager()->playById(idText(id)) : 0; }
int playText(const std::string& id) { return manager() ? manager()->playById(id) : 0; }
int completeTarget(Object* target) { return manager() ? manager()->complete(target) : 0; }
int completeNumber(double id) { return manager() ? manager()->completeById(idText(id)) : 0; }
int completeText(const std::string& id) { return manager() ? manager()->completeById(id) : 0; }
int restartTarget(Object* target) { return manager() ? manager()->restart(target) : 0; }
int restartNumber(double id) { return manager() ? manager()->restartById(idText(id)) : 0; }
int restartText(const std::string& id) { return manager() ? manager()->restartById(id) : 0; }
// Without a manager the answer is false. With alsoPaused off, a target whose tweens are all paused
// also gives false.
bool isTweening(Object* target, bool alsoPaused) { return manager() && manager()->isTweening(target, alsoPaused); }
int totalPlaying() { return manager() ? manager()->totalPlayingTweens() : 0; }
int totalActive() { return manager() ? manager()->totalActiveTweens() : 0; }
// Without a manager this reads 1, the same value a new manager starts with.
float globalTimeScale() { return manager() ? manager()->timeScale() : 1.f; }
void setGlobalTimeScale(float s) {
  if (auto* m = manager()) m->setTimeScale(s);
}

// ---- shortcuts as methods (Tweener results so that scripts see one class) ----
TweenerPtr tfMove(Transform* t, Vector3 to, float d, bool snap) { return doMove(t, to, d, snap); }
TweenerPtr tfMoveX(Transform* t, float to, float d, bool snap) { return doMoveX(t, to, d, snap); }
TweenerPtr tfMoveY(Transform* t, float to, float d, bool snap) { return doMoveY(t, to, d, snap); }
TweenerPtr tfMoveZ(Transform* t, float to, float d, bool snap) { return doMoveZ(t, to, d, snap); }
TweenerPtr tfLocalMove(Transform* t, Vector3 to, float d, bool snap) { return doLocalMove(t, to, d, snap); }
TweenerPtr tfLocalMoveX(Transform* t, float to, float d, bool snap) { return doLocalMoveX(t, to, d, snap); }
TweenerPtr tfLocalMoveY(Transform* t, float to, float d, bool snap) { return doLocalMoveY(t, to, d, snap); }
TweenerPtr tfLocalMoveZ(Transform* t, float to, float d, bool snap) { return doLocalMoveZ(t, to, d, snap); }
// The vector and the uniform form both call doScale(), where the type of the end value picks the
// overload. They have separate names here so that both can be listed under DOScale.
TweenerPtr tfScaleVector(Transform* t, Vector3 to, float d) { return doScale(t, to, d); }
TweenerPtr tfScaleUniform(Transform* t, float to, float d) { return doScale(t, to, d); }
TweenerPtr tfScaleX(Transform* t, float to, float d) { return doScaleX(t, to, d); }
TweenerPtr tfScaleY(Transform* t, float to, float d) { return doScaleY(t, to, d); }
TweenerPtr tfScaleZ(Transform* t, float to, float d) { return doScaleZ(t, to, d); }
TweenerPtr tfRotate(Transform* t, Vector3 to, float d, RotateMode mode) { return doRotate(t, to, d, mode); }
TweenerPtr tfLocalRotate(Transform* t, Vector3 to, float d, RotateMode mode) { return doLocalRotate(t, to, d, mode); }
TweenerPtr tfPunchScale(Transform* t, Vector3 punch, float d, int vibrato, float elasticity) {
  return doPunchScale(t, punch, d, vibrato, elasticity);
}
// Of the three punches this is the one with a snapping argument, so its registration has a third
// default.
TweenerPtr tfPunchPosition(Transform* t, Vector3 punch, float d, int vibrato, float elasticity, bool snap) {
  return doPunchPosition(t, punch, d, vibrato, elasticity, snap);
}
TweenerPtr tfPunchRotation(Transform* t, Vector3 punch, float d, int vibrato, float elasticity) {
  return doPunchRotation(t, punch, d, vibrato, elasticity);
}
// DOShakePosition(duration, strength = 1, vibrato = 10, randomness = 90, snapping = false,
// fadeOut = true), the strength a number or a vector; a boolean after the vibrato is the
// snapping (the shorter form).
template <class S>
TweenerPtr shake6(Transform* t, float d, S strength, int vibrato, float randomness, bool snap, bool fadeOut) {
  // The shorter forms of DOShakePosition all end here, directly or through another form, each
  // filling in what the script left out. S is float or Vector3 and picks the doShakePosition()
  // overload at compile time.
  return doShakePosition(t, d, strength, vibrato, randomness, snap, fadeOut);
}
template <class S>
TweenerPtr shake5(Transform* t, float d, S strength, int vibrato, float randomness, bool snap) {
  // The fifth argument after the transform is the snapping, and the fade stays on; turning the
  // fade off takes all six.
  return shake6<S>(t, d, strength, vibrato, randomness, snap, true);
}
template <class S>
TweenerPtr shake4(Transform* t, float d, S strength, int vibrato, float randomness) {
  return shake6<S>(t, d, strength, vibrato, randomness, false, true);
}
template <class S>
TweenerPtr shake4Snap(Transform* t, float d, S strength, int vibrato, bool snap) {
  // Has as many arguments as shake4 and differs only in the type of the last one.
  // DOShakePosition(0.5, 1, 10, true) therefore means randomness 90, snapping on and fade on, the
  // same as (0.5, 1, 10, 90, true, true).
  return shake6<S>(t, d, strength, vibrato, 90.f, snap, true);
}
template <class S>
TweenerPtr shake3(Transform* t, float d, S strength, int vibrato) {
  return shake6<S>(t, d, strength, vibrato, 90.f, false, true);
}
template <class S>
TweenerPtr shake2(Transform* t, float d, S strength) {
  return shake6<S>(t, d, strength, 10, 90.f, false, true);
}
// With the strength left out there is nothing to tell a number from a vector, so this form exists
// only once, with a float strength of 1.
TweenerPtr shake1(Transform* t, float d) { return shake6<float>(t, d, 1.f, 10, 90.f, false, true); }
// DOShakeScale(duration, strength = 1, vibrato = 10, randomness = 90, fadeOut = true).
template <class S>
TweenerPtr shakeScale5(Transform* t, float d, S strength, int vibrato, float randomness, bool fadeOut) {
  // Here the fifth argument is the fade, where DOShakePosition has the snapping. With (1, 1, 10,
  // 90, false) the scale shake keeps its full strength, while the position shake merely leaves
  // snapping off and still fades.
  return doShakeScale(t, d, strength, vibrato, randomness, fadeOut);
}
template <class S>
TweenerPtr shakeScale4(Transform* t, float d, S strength, int vibrato, float randomness) {
  // Unlike the position family, each shorter form calls doShakeScale() itself, so the defaults 10,
  // 90 and true are repeated in the functions below and have to be changed together.
  return doShakeScale(t, d, strength, vibrato, randomness, true);
}
template <class S>
TweenerPtr shakeScale3(Transform* t, float d, S strength, int vibrato) {
  return doShakeScale(t, d, strength, vibrato, 90.f, true);
}
template <class S>
TweenerPtr shakeScale2(Transform* t, float d, S strength) {
  return doShakeScale(t, d, strength, 10, 90.f, true);
}
TweenerPtr shakeScale1(Transform* t, float d) { return doShakeScale(t, d, 1.f, 10, 90.f, true); }
TweenerPtr rtAnchorPos(RectTransform* t, Vector2 to, float d, bool snap) { return doAnchorPos(t, to, d, snap); }
TweenerPtr rtAnchorPosX(RectTransform* t, float to, float d, bool snap) { return doAnchorPosX(t, to, d, snap); }
TweenerPtr rtAnchorPosY(RectTransform* t, float to, float d, bool snap) { return doAnchorPosY(t, to, d, snap); }
TweenerPtr rtSizeDelta(RectTransform* t, Vector2 to, float d, bool snap) { return doSizeDelta(t, to, d, snap); }

TweenerPtr matColor2(Material* m, Color to, float d) { return doColor(m, to, d); }
// Scripts give the property before the duration, whereas doColor() and doFade() take it last, so
// the two arguments change places here and in matFade3().
TweenerPtr matColor3(Material* m, Color to, const std::string& property, float d) {
  return doColor(m, to, d, property);
}
TweenerPtr matFade2(Material* m, float to, float d) { return doFade(m, to, d); }
TweenerPtr matFade3(Material* m, float to, const std::string& property, float d) { return doFade(m, to, d, property); }
// doFloat() already takes the property before the duration, so the order stays as it is. There is
// no form without a property, because a plain float has no default one to fall back on here.
TweenerPtr matFloat(Material* m, float to, const std::string& property, float d) { return doFloat(m, to, property, d); }

TweenerPtr graphicColor(ui::Graphic* g, Color to, float d) { return doColor(g, to, d); }
TweenerPtr graphicFade(ui::Graphic* g, float to, float d) { return doFade(g, to, d); }
TweenerPtr groupFade(ui::CanvasGroup* g, float to, float d) { return doFade(g, to, d); }
TweenerPtr textType(ui::Text* t, const std::string& text, float d, bool richText) {
  return doText(t, text, d, richText);
}

// Controls of every tween of an object (its target).
int objKill(Object* o, bool complete) { return killTarget2(o, complete); }
// These forward to the target functions above, so a script gets the same counts and the same 0
// without a manager as from Tweens.Pause(object) and the others.
int objPause(Object* o) { return pauseTarget(o); }
int objPlay(Object* o) { return playTarget(o); }
int objComplete(Object* o) { return completeTarget(o); }
int objRestart(Object* o) { return restartTarget(o); }

void registerEnums(LuaState& s) {
  auto e = s.beginEnum<Ease>("Engine.Tweening.Ease");
  // Walks the numeric range and asks easeName() for each script name. This relies on the values
  // from Unset to InOutBounce having no gaps; an ease added after InOutBounce is not registered
  // until the upper bound is moved.
  for (int i = static_cast<int>(Ease::Unset); i <= static_cast<int>(Ease::InOutBounce); ++i)
    e.value(easeName(static_cast<Ease>(i)), static_cast<Ease>(i));
  // Registered apart from the loop with its name written out. Tween::easedAt() evaluates the
  // tween's curve for this value instead of an ease formula; the curve itself is supplied by the
  // SetEase form that takes an AnimationCurve.
  e.value("INTERNAL_Custom", Ease::Custom);
  e.endEnum();
  // These names are listed by hand, so a new enumerator stays unknown to scripts until it gets its
  // own value() call.
  s.beginEnum<LoopType>("Engine.Tweening.LoopType")
      .value("Restart", LoopType::Restart)
      .value("Yoyo", LoopType::Yoyo)
      .value("Incremental", LoopType::Incremental)
      .endEnum();
  s.beginEnum<RotateMode>("Engine.Tweening.RotateMode")
      .value("Fast", RotateMode::Fast)
      .value("FastBeyond360", RotateMode::FastBeyond360)
      .endEnum();
}

void registerTweenClasses(LuaState& s) {
  // Several functions under one name form an overload set, and defaults(...) fills the trailing
  // arguments. SetLoops(3) becomes setLoops(t, 3, Restart), SetUpdate() turns unscaled time on,
  // and Duration() counts all loops: a 2 s tween with 3 loops gives 6, Duration(false) gives 2.
  // Members without default arguments, such as pause() and play(), are bound directly.
  s.beginClass<Tween>("Engine.Tweening.Tween")
      .method<&setEaseCurve, &setEase1, &setEase2, &setEase3>("SetEase")
      .method<&setLoops>("SetLoops", defaults(LoopType::Restart))
      .method<&setDelay>("SetDelay")
      .method<&setAutoKill>("SetAutoKill", defaults(true))
      .method<&setUpdate>("SetUpdate", defaults(true))
      .method<&setIdNumber, &setIdText>("SetId")
      .method<&setTarget>("SetTarget")
      .method<&setRelative>("SetRelative", defaults(true))
      .method<&setTimeScale>("SetTimeScale")
      .method<&onStart>("OnStart")
      .method<&onUpdate>("OnUpdate")
      .method<&onStepComplete>("OnStepComplete")
      .method<&onComplete>("OnComplete")
      .method<&onKill>("OnKill")
      .method<&Tween::pause>("Pause")
      .method<&Tween::play>("Play")
      .method<&Tween::togglePause>("TogglePause")
      .method<&tweenRestart>("Restart", defaults(true))
      .method<&tweenRewind>("Rewind", defaults(true))
      .method<&Tween::complete>("Complete")
      .method<&tweenKill>("Kill", defaults(false))
      .method<&tweenGoto>("Goto", defaults(false))
      .method<&Tween::isPlaying>("IsPlaying")
      .method<&Tween::isActive>("IsActive")
      .method<&Tween::isComplete>("IsComplete")
      .method<&Tween::isInitialized>("IsInitialized")
      .method<&tweenElapsed>("Elapsed", defaults(true))
      .method<&tweenElapsedPercentage>("ElapsedPercentage", defaults(true))
      .method<&tweenDuration>("Duration", defaults(true))
      .method<&Tween::delay>("Delay")
      .method<&Tween::loops>("Loops")
      .method<&Tween::completedLoops>("CompletedLoops")
      .readonly<&tweenId>("id")
      .readonly<&tweenTarget>("target")
      .property<&Tween::timeScale, &Tween::setTimeScale>("timeScale")
      .readonly<&Tween::autoKill>("autoKill")
      .readonly<&Tween::isIndependentUpdate>("isIndependentUpdate")
      .endClass();
  // The shared settings come from the Tween base, whose functions are typed as returning Tween;
  // From and SetSnapping keep the Tweener type in their result.
  s.beginClass<Tweener, Tween>("Engine.Tweening.Tweener")
      .method<&tweenerFrom>("From")
      .method<&tweenerSnapping>("SetSnapping", defaults(true))
      .endClass();
  // Each method returns the sequence, so building calls can be chained. After AppendInterval(0.5)
  // on a new sequence, Append(a) starts at 0.5 s, and Join(b) then starts b at 0.5 s as well.
  s.beginClass<Sequence, Tween>("Engine.Tweening.Sequence")
      .method<&seqAppend>("Append")
      .method<&seqJoin>("Join")
      .method<&seqInsert>("Insert")
      .method<&seqPrepend>("Prepend")
      .method<&seqAppendInterval>("AppendInterval")
      .method<&seqPrependInterval>("PrependInterval")
      .method<&seqAppendCallback>("AppendCallback")
      .method<&seqInsertCallback>("InsertCallback")
      .method<&seqPrependCallback>("PrependCallback")
      .endClass();

  // All members are static, so no Tweens object is needed. To lists one instance of toValue() for
  // each value type; another type needs its own entry here. Kill has no defaults(...), because its
  // six functions already cover the calls with and without the flag.
  s.beginClass<Tweens>("Engine.Tweening.Tweens")
      .staticFunction<&toValue<float>, &toValue<Vector2>, &toValue<Vector3>, &toValue<Vector4>, &toValue<Color>>("To")
      .staticFunction<&newSequence>("Sequence")
      .staticFunction<&newDelayedCall>("DelayedCall", defaults(true))
      .staticFunction<&killTarget1, &killNumber1, &killText1, &killTarget2, &killNumber2, &killText2>("Kill")
      .staticFunction<&killAll>("KillAll", defaults(false))
      .staticFunction<&pauseAll>("PauseAll")
      .staticFunction<&playAll>("PlayAll")
      .staticFunction<&pauseTarget, &pauseNumber, &pauseText>("Pause")
      .staticFunction<&playTarget, &playNumber, &playText>("Play")
      .staticFunction<&completeTarget, &completeNumber, &completeText>("Complete")
      .staticFunction<&restartTarget, &restartNumber, &restartText>("Restart")
      .staticFunction<&isTweening>("IsTweening", defaults(false))
      .staticFunction<&totalPlaying>("TotalPlayingTweens")
      .staticFunction<&totalActive>("TotalActiveTweens")
      .staticProperty<&globalTimeScale, &setGlobalTimeScale>("timeScale")
      .endClass();
}

void registerShortcuts(LuaState& s) {
  // Bound on the base object class, these act on the tweens that have this object as their target.
  // Tweens made without a target are not reached this way, only by id or through their own handle.
  s.beginClass<Object>("Engine.Object")
      .method<&objKill>("DOKill", defaults(false))
      .method<&objPause>("DOPause")
      .method<&objPlay>("DOPlay")
      .method<&objComplete>("DOComplete")
      .method<&objRestart>("DORestart")
      .endClass();
  // The defaults fill vibrato, elasticity and snapping in that order, so DOPunchPosition(v, 0.5)
  // runs with 10, 1 and false. The shakes list each templated form once for float and once for
  // Vector3, which with shake1 makes thirteen functions for DOShakePosition; a new form needs both
  // entries or it accepts only one kind of strength.
  s.beginClass<Transform, Component>("Engine.Transform")
      .method<&tfMove>("DOMove", defaults(false))
      .method<&tfMoveX>("DOMoveX", defaults(false))
      .method<&tfMoveY>("DOMoveY", defaults(false))
      .method<&tfMoveZ>("DOMoveZ", defaults(false))
      .method<&tfLocalMove>("DOLocalMove", defaults(false))
      .method<&tfLocalMoveX>("DOLocalMoveX", defaults(false))
      .method<&tfLocalMoveY>("DOLocalMoveY", defaults(false))
      .method<&tfLocalMoveZ>("DOLocalMoveZ", defaults(false))
      .method<&tfScaleUniform, &tfScaleVector>("DOScale")
      .method<&tfScaleX>("DOScaleX")
      .method<&tfScaleY>("DOScaleY")
      .method<&tfScaleZ>("DOScaleZ")
      .method<&tfRotate>("DORotate", defaults(RotateMode::Fast))
      .method<&tfLocalRotate>("DOLocalRotate", defaults(RotateMode::Fast))
      .method<&tfPunchScale>("DOPunchScale", defaults(10, 1.f))
      .method<&tfPunchPosition>("DOPunchPosition", defaults(10, 1.f, false))
      .method<&tfPunchRotation>("DOPunchRotation", defaults(10, 1.f))
      .method<&shake1, &shake2<float>, &shake2<Vector3>, &shake3<float>, &shake3<Vector3>, &shake4<float>,
              &shake4<Vector3>, &shake4Snap<float>, &shake4Snap<Vector3>, &shake5<float>, &shake5<Vector3>,
              &shake6<float>, &shake6<Vector3>>("DOShakePosition")
      .method<&shakeScale1, &shakeScale2<float>, &shakeScale2<Vector3>, &shakeScale3<float>, &shakeScale3<Vector3>,
              &shakeScale4<float>, &shakeScale4<Vector3>, &shakeScale5<float>, &shakeScale5<Vector3>>("DOShakeScale")
      .endClass();
  s.beginClass<RectTransform, Transform>("Engine.RectTransform")
      .method<&rtAnchorPos>("DOAnchorPos", defaults(false))
      .method<&rtAnchorPosX>("DOAnchorPosX", defaults(false))
      .method<&rtAnchorPosY>("DOAnchorPosY", defaults(false))
      .method<&rtSizeDelta>("DOSizeDelta", defaults(false))
      .endClass();
  // The argument count picks the form: DOColor(color, seconds) uses the property doColor()
  // chooses, and DOColor(color, property, seconds) names one. DOFade works the same way, while
  // DOFloat always needs the name.
  s.beginClass<Material, Object>("Engine.Material")
      .method<&matColor2, &matColor3>("DOColor")
      .method<&matFade2, &matFade3>("DOFade")
      .method<&matFloat>("DOFloat")
      .endClass();
  // The interface classes take their other members from the interface bindings; whichever
  // registers first makes the class, the other adds to it.
  s.beginClass<ui::Graphic, Behaviour>("Engine.UI.Graphic")
      .method<&graphicColor>("DOColor")
      .method<&graphicFade>("DOFade")
      .endClass();
  // The canvas group is registered under Behaviour and not under Graphic, so it does not inherit
  // DOFade and gets its own.
  s.beginClass<ui::CanvasGroup, Behaviour>("Engine.CanvasGroup").method<&groupFade>("DOFade").endClass();
  // Text takes DOColor and DOFade from Engine.UI.Graphic.
  s.beginClass<ui::Text, ui::MaskableGraphic>("Engine.UI.Text").method<&textType>("DOText", defaults(true)).endClass();
}

}  // namespace

void registerTweenBindings(LuaState& s) {
  // The key "tween" marks this Lua state as done, so a second call on it returns before anything
  // is registered twice.
  if (!s.registerOnce("tween")) return;
  // Runs before the shortcuts, which add methods to engine classes such as Engine.Object and
  // Engine.Transform.
  engine::lua::registerCoreBindings(s);
  // The interface classes the shortcuts join.
  ui::registerUiBindings(s);
  // The enums go in before the classes, whose methods take Ease, LoopType and RotateMode values
  // and use some of them as registered defaults.
  registerEnums(s);
  registerTweenClasses(s);
  registerShortcuts(s);
}

}  // namespace engine::tween
