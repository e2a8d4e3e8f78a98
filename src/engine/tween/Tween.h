#pragma once
// Tweens: values moved over time with an ease, and sequences of tweens.
//
// A tween plays by itself from the frame after it is made: the runtime's TweenManager advances
// every playing tween once per frame, during the update phase, from a behaviour on the library's
// own root scene object ("[Tweens]", which survives scene loads). Time runs as
//   delay (once)  ->  loop 0, loop 1, ...   each loop `duration` seconds of game time
// (or of unscaled time with setUpdate(true)). A Tweener reads its start value when it first plays
// past its delay, so tweens queued one after the other in a sequence each start from where the
// previous one left off. Loops restart, go back and forth (Yoyo) or add the change again
// (Incremental); -1 loops forever.
//
// Callbacks: onStart (first play past the delay, once), onUpdate (every step), onStepComplete
// (each loop's end), onComplete (the last loop's end), onKill (when killed, also by auto-kill).
// A callback that throws is logged and the tween goes on.
//
// A tween with a target (an engine object held by Ref) whose target is destroyed stops quietly:
// it is killed without onComplete or onKill and without touching the target.
//
// Ownership: the manager holds every active top-level tween; a sequence holds its children (the
// manager then no longer drives them); callers may keep shared pointers, which read inactive once
// the tween is killed. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"
#include "engine/tween/Ease.h"

namespace engine {
class GameObject;
}

namespace engine::tween {

enum class LoopType : int32_t { Restart = 0, Yoyo = 1, Incremental = 2 };

using Callback = std::function<void()>;

class Sequence;
class TweenManager;
template <class T>
class ValueTweener;

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  virtual ~Tween() = default;
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // ---- settings (chainable) ----
  Tween& setEase(Ease ease, float overshootOrAmplitude = kDefaultOvershoot, float period = 0.f);
  Tween& setEase(AnimationCurve curve);
  // loops: the number of loops (1 plays once), -1 for ever. 0 counts as 1.
  Tween& setLoops(int loops, LoopType type = LoopType::Restart);
  Tween& setDelay(float seconds);
  // When on (the default) a tween is killed as it completes; when off it stays and may be
  // restarted, rewound or sent to any time.
  Tween& setAutoKill(bool autoKill);
  // True: advance with unscaled time (independent of Time::timeScale).
  Tween& setUpdate(bool independentUpdate);
  Tween& setId(std::string id);
  // The object the tween belongs to, for kill / pause by target and the destroyed-target stop.
  Tween& setTarget(Object* target);
  // End value taken as a change from the start value (a Tweener's "by").
  Tween& setRelative(bool relative = true);
  // Multiplies the time this tween advances by.
  Tween& setTimeScale(float scale);
  Tween& onStart(Callback fn);
  Tween& onUpdate(Callback fn);
  Tween& onStepComplete(Callback fn);
  Tween& onComplete(Callback fn);
  Tween& onKill(Callback fn);

  // ---- control ----
  void pause();
  void play();
  void togglePause();
  // Back to the start (with the delay again unless told otherwise) and playing.
  void restart(bool includeDelay = true);
  // Back to the start and paused.
  void rewind(bool includeDelay = true);
  // Straight to the end (of the current loop when looping for ever) with onComplete.
  void complete();
  // Ends the tween (completing it first when asked); onKill runs once.
  void kill(bool complete = false);
  // To `position` seconds after the delay, loops included; plays on when asked.
  void gotoTime(float position, bool andPlay = false);

  // ---- state ----
  bool isActive() const { return active_; }
  bool isPlaying() const { return active_ && playing_ && !complete_; }
  bool isComplete() const { return complete_; }
  bool isInitialized() const { return started_; }
  bool autoKill() const { return autoKill_; }
  bool isIndependentUpdate() const { return independent_; }
  // Seconds played after the delay, of all loops or of the current one.
  float elapsed(bool includeLoops = true) const;
  float elapsedDelay() const { return delayElapsed_; }
  float elapsedPercentage(bool includeLoops = true) const;
  // One loop's length, or all loops' (infinite for infinite loops).
  float duration(bool includeLoops = true) const;
  float delay() const { return delay_; }
  int loops() const { return loops_; }
  LoopType loopType() const { return loopType_; }
  int completedLoops() const;
  Ease easeType() const { return ease_; }
  float timeScale() const { return timeScale_; }
  const std::string& id() const;
  Object* target() const { return target_.get(); }
  bool hasTarget() const { return hasTarget_; }
  bool isRelative() const { return relative_; }
  // The sequence this tween was placed in, or null.
  Sequence* sequence() const { return parent_; }

  // The eased fraction of this tween at normalised time t.
  float easedAt(float t) const { return ease_ == Ease::Custom ? curveAt(t) : ease(ease_, t, overshoot_, period_); }

  // Advances by `dt` seconds (already chosen scaled or unscaled); used by the manager and tests
  // that drive a tween by hand.
  void advance(float dt);

 protected:
  Tween() = default;
  // Reads start values; runs when the tween first plays past its delay.
  virtual void startup() {}
  // Puts the target where it is at `position` seconds into loop `loop`.
  virtual void apply(int loop, float position) = 0;
  // A new loop begins after `loop` ended (sequences rewind or turn their children here).
  virtual void loopStarted(int /*loop*/) {}
  // Back to the start values (restart / rewind); by default apply(0, 0).
  virtual void rewound();

  float curveAt(float t) const;
  // advance() past the steady case; dt is already scaled.
  void advanceSlow(float dt);
  void advanceFrom(float dt);
  // Whether the next steps may take the steady path, worked out again from the whole state.
  void refreshSteady();
  // Readies what steadyStep_ reads for the loop that is playing.
  virtual void prepareSteady() {}
  // Ends the tween without callbacks.
  void stopQuietly();
  // Whether the target is gone; kills quietly when it is.
  bool targetLost();
  void fire(const Callback& fn);
  void ensureStarted();
  // To `full` seconds after the delay (loops included), with or without the callbacks.
  void moveTo(float full, bool callbacks);
  // Time in a sequence: `t` seconds from the tween's place, delay included.
  void driveTo(float t, bool callbacks, bool forward);
  // Loop 0 at 0 s with the start values (when it has started).
  void resetToStart();
  // Normalised time of a position in a loop (a zero-length tween is at 0 until it ends).
  float fraction(float position) const { return duration_ > 0.f ? position / duration_ : (atEnd_ ? 1.f : 0.f); }
  float fullDuration() const;  // delay + every loop; a single loop when infinite
  void finish(bool callbacks);

  // What most tweens never set, kept apart so that the state a frame walks stays small.
  struct Extras {
    Callback onStart, onUpdate, onStepComplete, onComplete, onKill;
    std::string id;
    std::shared_ptr<AnimationCurve> curve;
  };
  Extras& extras();
  void fire(Callback Extras::*which);

  float duration_ = 0.f;
  float delay_ = 0.f;
  float delayElapsed_ = 0.f;
  float timeScale_ = 1.f;
  float position_ = 0.f;  // seconds into the current loop
  float overshoot_ = kDefaultOvershoot;
  float period_ = 0.f;
  int loops_ = 1;
  int loop_ = 0;  // index of the current loop
  LoopType loopType_ = LoopType::Restart;
  Ease ease_ = kDefaultEase;
  bool active_ = true;
  bool playing_ = true;
  bool started_ = false;
  bool startFired_ = false;
  bool complete_ = false;
  bool autoKill_ = true;
  bool independent_ = false;
  bool relative_ = false;
  bool hasTarget_ = false;
  bool killFired_ = false;
  bool atEnd_ = false;    // at the end of the last loop
  bool firing_ = false;   // the step in progress runs callbacks
  bool seeking_ = false;  // a Goto in progress: a sequence's placed callbacks still fire
  // Set only by refreshSteady() when the tween is playing inside a loop past its delay and start,
  // outside a sequence; anything else that changes the state clears it, so that advance() can
  // rely on it alone for the usual frame.
  bool steady_ = false;
  // The usual frame's step for the position already moved to (apply() without the generality),
  // or null for apply().
  void (*steadyStep_)(Tween&) = nullptr;
  std::unique_ptr<Extras> extras_;
  Ref<Object> target_;
  // Passes of an incremental sequence this tween's values are shifted by (set by the sequence).
  int increment_ = 0;
  Sequence* parent_ = nullptr;

  friend class Sequence;
  friend class TweenManager;
};

// A tween of one value of a target through a getter and a setter.
class Tweener : public Tween {
 public:
  // Snapping: values are rounded to whole numbers as they are set.
  Tweener& setSnapping(bool snapping) {
    snapping_ = snapping;
    return *this;
  }
  // Plays from `to` to the value the target has when the tween starts (swaps the ends).
  Tweener& from() {
    fromSwap_ = true;
    return *this;
  }

 protected:
  Tweener() = default;
  bool snapping_ = false;
  bool fromSwap_ = false;
};

namespace detail {
inline float mix(float a, float b, float e) { return a * (1.f - e) + b * e; }
inline Vector2 mix(Vector2 a, Vector2 b, float e) { return {mix(a.x, b.x, e), mix(a.y, b.y, e)}; }
inline Vector3 mix(Vector3 a, Vector3 b, float e) { return {mix(a.x, b.x, e), mix(a.y, b.y, e), mix(a.z, b.z, e)}; }
inline Vector4 mix(Vector4 a, Vector4 b, float e) {
  return {mix(a.x, b.x, e), mix(a.y, b.y, e), mix(a.z, b.z, e), mix(a.w, b.w, e)};
}
inline Color mix(Color a, Color b, float e) {
  return {mix(a.r, b.r, e), mix(a.g, b.g, e), mix(a.b, b.b, e), mix(a.a, b.a, e)};
}
float snap(float v);
inline Vector2 snap(Vector2 v) { return {snap(v.x), snap(v.y)}; }
inline Vector3 snap(Vector3 v) { return {snap(v.x), snap(v.y), snap(v.z)}; }
inline Vector4 snap(Vector4 v) { return {snap(v.x), snap(v.y), snap(v.z), snap(v.w)}; }
inline Color snap(Color v) { return v; }
}  // namespace detail

// A tween of a float, a vector or a colour.
template <class T>
class ValueTweener final : public Tweener {
 public:
  using Getter = std::function<T()>;
  using Setter = std::function<void(T)>;
  ValueTweener(Getter getter, Setter setter, T end, float duration)
      : setter_(std::move(setter)), getter_(std::move(getter)), end_(end) {
    duration_ = duration > 0.f ? duration : 0.f;
    steadyStep_ = &ValueTweener::stepSteady;
  }

  // An explicit start value (instead of the target's value when the tween starts); with
  // `setNow` the target takes it at once.
  ValueTweener& from(T start, bool setNow = true) {
    hasStart_ = true;
    start_ = start;
    steady_ = false;
    if (setNow && setter_) setter_(start);
    return *this;
  }
  using Tweener::from;
  // Start and end values (meaningful once the tween has started).
  T startValue() const { return start_; }
  T endValue() const { return started_ ? endNow_ : end_; }
  // A new end value; a started tween goes on from its current start towards it.
  void changeEndValue(T end) {
    end_ = end;
    steady_ = false;
    if (started_) {
      endNow_ = relative_ ? start_ + end : end;
      change_ = endNow_ - start_;
    }
  }

 protected:
  void startup() override {
    T current = getter_ ? getter_() : T{};
    if (fromSwap_) {
      start_ = relative_ ? current + end_ : end_;
      endNow_ = current;
    } else {
      if (!hasStart_) start_ = current;
      endNow_ = relative_ ? start_ + end_ : end_;
    }
    change_ = endNow_ - start_;
  }
  void apply(int loop, float position) override {
    float t = fraction(position);
    if (loopType_ == LoopType::Yoyo && (loop & 1)) t = 1.f - t;
    T from, to;
    ends(loop, from, to);
    set(detail::mix(from, to, easedAt(t)));
  }
  void prepareSteady() override {
    ends(loop_, loopFrom_, loopTo_);
    loopBack_ = loopType_ == LoopType::Yoyo && (loop_ & 1);
  }

 private:
  // apply() for the loop prepared (duration_ > 0 there).
  static void stepSteady(Tween& tween) {
    auto& self = static_cast<ValueTweener&>(tween);
    float t = self.position_ / self.duration_;
    if (self.loopBack_) t = 1.f - t;
    self.set(detail::mix(self.loopFrom_, self.loopTo_, self.easedAt(t)));
  }
  void set(T value) {
    if (snapping_) value = detail::snap(value);
    if (setter_) setter_(value);
  }
  // The values at the ends of loop `loop`: each own incremental loop adds the change once; each
  // pass of an incremental sequence adds what this tween moves the value by over its whole time
  // line.
  void ends(int loop, T& from, T& to) const {
    float shift = loopType_ == LoopType::Incremental && loop > 0 ? static_cast<float>(loop) : 0.f;
    if (increment_ != 0) shift += static_cast<float>(increment_) * netLoops();
    if (shift != 0.f) {
      T offset = change_ * shift;
      from = start_ + offset;
      to = endNow_ + offset;
    } else {
      from = start_;
      to = endNow_;
    }
  }
  // How many times the change the whole time line moves the value by: the end of the last loop.
  float netLoops() const {
    int loops = loops_ < 0 ? 1 : loops_;
    if (loopType_ == LoopType::Incremental) return static_cast<float>(loops);
    if (loopType_ == LoopType::Yoyo) return static_cast<float>(loops & 1);
    return 1.f;
  }

  // What the usual frame reads comes first, together.
  Setter setter_;
  T loopFrom_{};  // the ends of the loop prepared for the steady step
  T loopTo_{};
  bool loopBack_ = false;  // the loop prepared runs backwards (a yo-yo loop)
  Getter getter_;
  T end_{};
  T start_{};
  T endNow_{};
  T change_{};
  bool hasStart_ = false;

  friend class Tween;
};

inline void Tween::advance(float dt) {
  if (steady_) {
    // Started, past the delay, inside the playing loop: stays there unless time runs back, the
    // loop ends or the target is gone.
    dt *= timeScale_;
    const float next = position_ + dt;
    if (dt >= 0.f && next < duration_ && (!hasTarget_ || target_)) {
      position_ = next;
      if (steadyStep_ == &ValueTweener<float>::stepSteady) {
        ValueTweener<float>::stepSteady(*this);  // the most common kind, without the indirect call
      } else if (steadyStep_) {
        steadyStep_(*this);
      } else {
        firing_ = true;
        apply(loop_, position_);
        firing_ = false;
      }
      if (extras_ && active_) fire(&Extras::onUpdate);
      return;
    }
    advanceSlow(dt);
    return;
  }
  if (!active_ || !playing_ || complete_) return;
  advanceSlow(dt * timeScale_);
}

// The typing tween: reveals the characters of a text one by one (code points; rich-text tags
// <b> <i> <size=..> <color=..> <material=..> <quad ..> are never split and open tags are closed at
// the cut). With a getter, the text the target shows when the tween starts is typed over: when it
// is longer than the new text, its characters past the typed ones stay behind them until the new
// text has replaced them from the start.
class TextTweener final : public Tweener {
 public:
  using Getter = std::function<std::string()>;
  using Setter = std::function<void(const std::string&)>;
  TextTweener(Setter setter, std::string end, float duration, bool richText, Getter getter = {});

 protected:
  void startup() override;
  void apply(int loop, float position) override;

 private:
  Getter getter_;
  Setter setter_;
  std::string end_;
  std::string old_;  // the text typed over, when it is longer than end_
  bool richText_;
  int visible_;
  int shown_ = -1;
  std::string buffer_;
};

// The visible characters of a text (code points), rich-text tags left out when `richText`.
int visibleLength(std::string_view text, bool richText);
// The first `count` visible characters of `text` with every tag before and between them, and the
// closing tags of the tags still open.
std::string typedPrefix(std::string_view text, int count, bool richText);
// The visible characters of `text` from the `from`-th on, behind the tags still open there (so
// the tail is drawn as it was in the whole text), and every tag after.
std::string typedSuffix(std::string_view text, int from, bool richText);

// Vibration about the start value, ending where it began: offset = punch * sin(pi * vibrato * t)
// * (1 - t), with the swings back (the negative half-waves) scaled by elasticity (0 .. 1).
class PunchTweener final : public Tweener {
 public:
  using Getter = std::function<Vector3()>;
  using Setter = std::function<void(Vector3)>;
  PunchTweener(Getter getter, Setter setter, Vector3 punch, float duration, int vibrato, float elasticity);

 protected:
  void startup() override;
  void apply(int loop, float position) override;

 private:
  Getter getter_;
  Setter setter_;
  Vector3 punch_;
  Vector3 start_{};
  int vibrato_;
  float elasticity_;
};

// Shaking about the start value, ending where it began: `vibrato` points a second joined by
// straight lines. Each point lies in the direction opposite to the one before, turned by a random
// angle of at most `randomness` degrees (from a fixed seed; the first direction is random), at
// strength per axis: |offset.x| <= strength.x and so on, shrinking linearly to 0 towards the end
// with `fadeOut`. The first and last points are the start value.
class ShakeTweener final : public Tweener {
 public:
  using Getter = std::function<Vector3()>;
  using Setter = std::function<void(Vector3)>;
  ShakeTweener(Getter getter, Setter setter, float duration, Vector3 strength, int vibrato, uint32_t seed,
               float randomness = 90.f, bool fadeOut = true);

 protected:
  void startup() override;
  void apply(int loop, float position) override;

 private:
  Getter getter_;
  Setter setter_;
  Vector3 strength_;
  Vector3 start_{};
  int vibrato_;
  uint32_t seed_;
  float randomness_;
  bool fadeOut_;
  std::vector<Vector3> points_;  // offsets at the segment ends, the first and last zero
};

// Tweens played on one time line: appended one after the other, joined to the last one appended,
// or inserted at a time; intervals and callbacks at times. The children are driven by the
// sequence (their own delays count from their place; infinite loops count as one loop).
//
// The sequence's own ease (linear unless set) bends its time line before it drives the children:
// at normalised time t the children are where they are at eased(t) × duration. Incremental loops
// shift every value tween of the sequence (nested ones too) on each pass by what that tween moves
// its value by over its own time line (its change, times its loops when they are incremental).
// Placed callbacks fire once each time the time line passes them, forwards or backwards (yo-yo
// loops, a Goto back), also on a Goto.
class Sequence final : public Tween {
 public:
  Sequence() { ease_ = Ease::Linear; }
  // Children still referenced elsewhere end with their sequence (they cannot play without it).
  ~Sequence() override;
  Sequence& append(std::shared_ptr<Tween> tween);
  // At the start of the last tween appended (or joined).
  Sequence& join(std::shared_ptr<Tween> tween);
  Sequence& insert(float atPosition, std::shared_ptr<Tween> tween);
  Sequence& prepend(std::shared_ptr<Tween> tween);
  Sequence& appendInterval(float seconds);
  Sequence& prependInterval(float seconds);
  Sequence& appendCallback(Callback fn);
  Sequence& insertCallback(float atPosition, Callback fn);
  Sequence& prependCallback(Callback fn);
  size_t childCount() const { return items_.size(); }

 protected:
  void apply(int loop, float position) override;
  void loopStarted(int loop) override;
  void rewound() override;

 private:
  struct Item {
    float start = 0.f;
    std::shared_ptr<Tween> tween;  // null for a callback
    Callback callback;
  };
  bool adopt(const std::shared_ptr<Tween>& tween);
  void place(float start, std::shared_ptr<Tween> tween, Callback callback);
  void shift(float seconds);
  void drive(float from, float to, bool callbacks, bool placed);
  void setChildIncrements(int n);
  void recompute();

  std::vector<Item> items_;
  float lastStart_ = 0.f;    // start of the last tween appended or joined
  float intervalEnd_ = 0.f;  // end of the last interval
  float last_ = -1.f;        // local time the children were last driven to (-1: before start)
  int lastLoop_ = 0;         // the loop last_ belongs to
  int childIncrement_ = 0;   // the increment the children were given
};

// Every running tween of a runtime.
class TweenManager {
 public:
  TweenManager() = default;
  ~TweenManager();
  TweenManager(const TweenManager&) = delete;
  TweenManager& operator=(const TweenManager&) = delete;

  // The manager of the current runtime (null without one).
  static TweenManager* current();

  // Starts driving a new top-level tween (makes the root object when needed).
  void add(std::shared_ptr<Tween> tween);
  // One frame: playing tweens advance by dt (scaled) or unscaledDt (independent ones), times the
  // global and their own time scale. Tweens made during the frame start moving next frame.
  void update(float dt, float unscaledDt);

  // Global multiplier of every tween's time.
  float timeScale() const { return timeScale_; }
  void setTimeScale(float scale) { timeScale_ = scale; }

  // Each returns how many tweens it touched.
  int killAll(bool complete = false);
  int kill(const Object* target, bool complete = false);
  int killById(std::string_view id, bool complete = false);
  int pauseAll();
  int playAll();
  int pause(const Object* target);
  int play(const Object* target);
  int complete(const Object* target);
  int restart(const Object* target);
  int pauseById(std::string_view id);
  int playById(std::string_view id);
  int completeById(std::string_view id);
  int restartById(std::string_view id);

  // Active top-level tweens of the target (any playing when `alsoPaused` is false).
  bool isTweening(const Object* target, bool alsoPaused = false) const;
  int totalPlayingTweens() const;
  int totalActiveTweens() const;
  std::vector<std::shared_ptr<Tween>> tweensOf(const Object* target) const;
  std::vector<std::shared_ptr<Tween>> playingTweens() const;

  // The library's root scene object (null until the first tween).
  GameObject* root() const;

 private:
  template <class Pred, class Op>
  int each(Pred pred, Op op);
  void ensureRoot();
  void compact();

  std::vector<std::shared_ptr<Tween>> tweens_;
  Ref<GameObject> root_;
  float timeScale_ = 1.f;
  bool dirty_ = false;
  bool updating_ = false;
};

// The name of the library's root scene object.
inline constexpr const char* kRootObjectName = "[Tweens]";

// ---- making tweens ----

// A tween of any value through a getter and a setter (no target: it stops only when killed).
template <class T>
std::shared_ptr<ValueTweener<T>> to(std::function<T()> getter, std::function<void(T)> setter, T end, float duration) {
  auto t = std::make_shared<ValueTweener<T>>(std::move(getter), std::move(setter), end, duration);
  if (auto* m = TweenManager::current()) m->add(t);
  return t;
}
// The same, with the target that owns the value.
template <class T>
std::shared_ptr<ValueTweener<T>> to(Object* target, std::function<T()> getter, std::function<void(T)> setter, T end,
                                    float duration) {
  auto t = to<T>(std::move(getter), std::move(setter), end, duration);
  t->setTarget(target);
  return t;
}
// A virtual tween: calls `onValue` with a value from `from` to `to` (no target).
std::shared_ptr<ValueTweener<float>> toFloat(float from, float to, float duration, std::function<void(float)> onValue);

std::shared_ptr<Sequence> sequence();
// A tween that does nothing for `delay` seconds and then calls `fn` (a delayed call).
std::shared_ptr<Sequence> delayedCall(float delay, Callback fn, bool ignoreTimeScale = false);

// Registers the root object's behaviour type (called on first use; safe to call again).
void registerTweenComponents();

}  // namespace engine::tween
