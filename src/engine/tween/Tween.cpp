/*
 * Turns passing time into values. Once a frame the runner component hands the manager the frame's
 * scaled and unscaled time, and the manager advances the playing tweens that stand outside any
 * sequence. A tween spends its delay, takes its start value once, splits its time into a loop
 * number and a position in that loop, and passes both to `apply`, which writes through a setter. A
 * sequence is a tween whose `apply` drives its children to their own times, so sequences can nest.
 * `steady_` is a shared shortcut flag: code that changes a tween's state clears it, and
 * `refreshSteady` works it out again. User callbacks may pause, restart or kill the tween that
 * calls them, hence the repeated tests of `active_`.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <random>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine::tween {

namespace {

// Drives the runtime's tweens once per frame, in the update phase.
class TweenRunner final : public Behaviour {
  ENGINE_OBJECT(TweenRunner, Behaviour)

 public:
  TweenRunner() = default;

 protected:
  void update() override {
    // The manager is looked up every frame, so the runner simply idles when the runtime has none.
    // Both clocks are passed on because each tween picks one by its `independent_` flag.
    if (auto* m = TweenManager::current()) m->update(Time::deltaTime(), Time::unscaledDeltaTime());
  }
};

}  // namespace

void registerTweenComponents() { (void)TweenRunner::staticType(); }

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float detail::snap(float v) { return std::round(v); }

// ---- settings ----

Tween& Tween::setEase(Ease e, float overshootOrAmplitude, float period) {
  // Custom means "use the stored curve", and this overload brings no curve, so it falls back to
  // the default just as Unset does.
  ease_ = e == Ease::Unset || e == Ease::Custom ? kDefaultEase : e;
  overshoot_ = overshootOrAmplitude;
  period_ = period;
  // A curve left from an earlier call is dropped, since `curveAt` uses whatever curve it finds.
  if (extras_) extras_->curve.reset();
  return *this;
}

Tween& Tween::setEase(AnimationCurve curve) {
  ease_ = Ease::Custom;
  extras().curve = std::make_shared<AnimationCurve>(std::move(curve));
  return *this;
}

Tween& Tween::setLoops(int loops, LoopType type) {
  // After this `loops_` is either at least 1 or exactly -1 for endless; the rest of the code tests
  // only its sign to tell the two apart.
  loops_ = loops == 0 ? 1 : (loops < 0 ? -1 : loops);
  loopType_ = type;
  steady_ = false;
  return *this;
}

Tween& Tween::setDelay(float seconds) {
  // The comparison also turns NaN into no delay.
  delay_ = seconds > 0.f ? seconds : 0.f;
  steady_ = false;
  // Shortening the delay of a waiting tween caps the wait already spent: with 1.5 s waited and a
  // new delay of 1 s it becomes 1 s, so the tween begins on its next step and the extra half
  // second is not played.
  if (!started_) delayElapsed_ = std::min(delayElapsed_, delay_);
  return *this;
}

Tween& Tween::setAutoKill(bool autoKill) {
  autoKill_ = autoKill;
  return *this;
}

Tween& Tween::setUpdate(bool independentUpdate) {
  independent_ = independentUpdate;
  return *this;
}

// Callbacks, id and curve live in a block made on first use, so a tween without them carries only
// a null pointer. Readers must test `extras_` first.
Tween::Extras& Tween::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

const std::string& Tween::id() const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const std::string none;
  return extras_ ? extras_->id : none;
}

Tween& Tween::setId(std::string id) {
  extras().id = std::move(id);
  return *this;
}

Tween& Tween::setTarget(Object* target) {
  target_ = Ref<Object>(target);
  // Remembered apart from the reference, so that `targetLost` can tell a target that has been
  // destroyed from one that was never set.
  hasTarget_ = target != nullptr;
  return *this;
}

Tween& Tween::setRelative(bool relative) {
  relative_ = relative;
  return *this;
}

Tween& Tween::setTimeScale(float scale) {
  // An infinite or NaN scale would spoil every later position, so it counts as 1.
  timeScale_ = std::isfinite(scale) ? scale : 1.f;
  return *this;
}

Tween& Tween::onStart(Callback fn) {
  extras().onStart = std::move(fn);
  return *this;
}
Tween& Tween::onUpdate(Callback fn) {
  extras().onUpdate = std::move(fn);
  return *this;
}
Tween& Tween::onStepComplete(Callback fn) {
  extras().onStepComplete = std::move(fn);
  return *this;
}
Tween& Tween::onComplete(Callback fn) {
  extras().onComplete = std::move(fn);
  return *this;
}
Tween& Tween::onKill(Callback fn) {
  extras().onKill = std::move(fn);
  return *this;
}

// ---- control ----

void Tween::pause() {
  playing_ = false;
  steady_ = false;
}

void Tween::play() {
  // A killed tween cannot be revived. One that is complete gets the flag but stays still, because
  // the manager passes over completed tweens.
  if (active_) playing_ = true;
}

void Tween::togglePause() {
  if (playing_)
    pause();
  else
    play();
}

// Puts the tween back to loop 0, position 0. `started_` and `startFired_` stay set, so a replay
// keeps the start value taken the first time and does not fire `onStart` again.
void Tween::resetToStart() {
  steady_ = false;
  // Before startup no start value has been taken, so there is nothing to write back.
  if (!started_) return;
  complete_ = false;
  atEnd_ = false;
  loop_ = 0;
  position_ = 0.f;
  rewound();
}

// Writes the value of the very start. `Sequence` has its own version, which resets its children
// instead.
void Tween::rewound() { apply(0, 0.f); }

void Tween::restart(bool includeDelay) {
  if (!active_ || targetLost()) return;
  steady_ = false;
  resetToStart();
  // Without the delay, the wait is marked as fully spent rather than `delay_` being changed, so a
  // later restart can still include it.
  delayElapsed_ = includeDelay ? 0.f : delay_;
  playing_ = true;
}

void Tween::rewind(bool includeDelay) {
  if (!active_ || targetLost()) return;
  steady_ = false;
  resetToStart();
  delayElapsed_ = includeDelay ? 0.f : delay_;
  playing_ = false;
}

// Jumps to the end. The caller must have run startup and spent the delay, as `complete` does. With
// a fixed loop count, `moveTo` does the work, including the step callbacks of the loops jumped
// over.
void Tween::finish(bool callbacks) {
  steady_ = false;
  if (loops_ >= 0) {
    moveTo(duration_ * static_cast<float>(loops_), callbacks);
    return;
  }
  // Looping for ever: the end of the current loop.
  atEnd_ = true;
  position_ = duration_;
  apply(loop_, position_);
  // The setter called by `apply` may have killed the tween.
  if (!active_) return;
  complete_ = true;
  if (callbacks) fire(&Extras::onComplete);
  // `complete_` is tested again because `onComplete` may have restarted the tween, which must then
  // live on. A child is left to its sequence, which may need to rewind it.
  if (active_ && complete_ && autoKill_ && !parent_) kill();
}

void Tween::complete() {
  if (!active_ || complete_ || targetLost()) return;
  steady_ = false;
  delayElapsed_ = delay_;
  // A tween completed before its first frame still needs its start value, and fires `onStart`
  // before its end callbacks.
  ensureStarted();
  if (!active_) return;
  finish(true);
}

// Ends the tween for good. `active_` is cleared before `onKill` runs, so a second kill from inside
// that callback returns at once.
void Tween::kill(bool completeFirst) {
  if (!active_) return;
  if (completeFirst) complete();
  // Completing may already have killed the tween through auto-kill.
  if (!active_) return;
  active_ = false;
  playing_ = false;
  steady_ = false;
  // `onKill` fires at most once; `stopQuietly` sets the same flag to suppress it altogether.
  if (!killFired_) {
    killFired_ = true;
    fire(&Extras::onKill);
  }
}

// `position` counts from the end of the delay and runs across loops: with a duration of 2,
// position 5 is the middle of the third loop.
void Tween::gotoTime(float position, bool andPlay) {
  if (!active_ || targetLost()) return;
  steady_ = false;
  delayElapsed_ = delay_;
  ensureStarted();
  if (!active_) return;
  // The move itself is silent, but this flag lets a sequence still fire the callbacks placed on
  // its timeline.
  seeking_ = true;
  moveTo(position, false);
  seeking_ = false;
  if (active_) playing_ = andPlay;
}

// ---- state ----

float Tween::elapsed(bool includeLoops) const {
  // With a duration of 0.5, loop number 2 and position 0.2, the time including loops is 1.2.
  return includeLoops ? static_cast<float>(loop_) * duration_ + position_ : position_;
}

float Tween::elapsedPercentage(bool includeLoops) const {
  // An endless tween has no total, so it reports its current loop. With no duration there is
  // nothing to divide by, and `atEnd_` decides between 0 and 1.
  if (!includeLoops || loops_ < 0) return duration_ > 0.f ? position_ / duration_ : (atEnd_ ? 1.f : 0.f);
  float total = duration_ * static_cast<float>(loops_);
  return total > 0.f ? elapsed(true) / total : (atEnd_ ? 1.f : 0.f);
}

float Tween::duration(bool includeLoops) const {
  if (!includeLoops) return duration_;
  if (loops_ < 0) return std::numeric_limits<float>::infinity();
  return duration_ * static_cast<float>(loops_);
}

// A finished tween rests at the end of its last loop, not at the start of another: after 3 loops
// `loop_` is 2, and the answer must be 3.
int Tween::completedLoops() const { return complete_ && loops_ > 0 ? loops_ : loop_; }

float Tween::curveAt(float t) const {
  if (extras_ && extras_->curve) return ease(*extras_->curve, t);
  return ease(Ease::Linear, t);
}

// The length a sequence reserves for this tween, delay included: delay 0.5 and three loops of 1 s
// give 3.5. An endless tween counts as one loop, which keeps the sequence finite.
float Tween::fullDuration() const { return delay_ + duration_ * static_cast<float>(loops_ < 0 ? 1 : loops_); }

// ---- time ----

void Tween::stopQuietly() {
  active_ = false;
  playing_ = false;
  steady_ = false;
  killFired_ = true;
}

bool Tween::targetLost() {
  if (!hasTarget_ || target_) return false;
  // Quiet stop: no onComplete, no onKill, the target is never touched again.
  stopQuietly();
  return true;
}

// Takes a pointer to the member, so callers can name a callback without first checking that the
// extras exist.
void Tween::fire(Callback Extras::*which) {
  if (extras_ && (*extras_).*which) fire((*extras_).*which);
}

void Tween::fire(const Callback& fn) {
  if (!fn) return;
  // A throwing callback is logged and swallowed, so it neither stops its tween nor breaks the
  // bookkeeping that follows the call.
  try {
    fn();
  } catch (const std::exception& e) {
    Log::exception(std::string("tween callback: ") + e.what());
  } catch (...) {
    Log::exception("tween callback: unknown exception");
  }
}

// Startup and `onStart` have separate flags because `moveTo` can run startup by itself without
// firing; the callback then still comes the next time this is called. The start value is in place
// before `onStart` runs.
void Tween::ensureStarted() {
  steady_ = false;
  if (!started_) {
    started_ = true;
    startup();
  }
  if (!startFired_) {
    startFired_ = true;
    fire(&Extras::onStart);
  }
}

void Tween::refreshSteady() {
  // Steady means that nothing is pending: no delay, first start, end or parent to deal with. Code
  // that changes one of these conditions has to clear the flag, because the manager takes a steady
  // tween as active and outside any sequence without checking.
  steady_ = active_ && playing_ && !complete_ && startFired_ && !atEnd_ && delayElapsed_ >= delay_ && !parent_ &&
            duration_ > 0.f;
  if (steady_) prepareSteady();
}

void Tween::advanceSlow(float dt) {
  // Cleared first and worked out once after the step, when the callbacks have had their say.
  steady_ = false;
  advanceFrom(dt);
  refreshSteady();
}

void Tween::advanceFrom(float dt) {
  if (hasTarget_ && targetLost()) return;
  if (!(dt >= 0.f)) dt = 0.f;  // time only moves forwards here (NaN too)
  if (delayElapsed_ < delay_) {
    delayElapsed_ += dt;
    if (delayElapsed_ < delay_) return;
    // The part of the step beyond the delay is played: with delay 0.5, 0.4 already waited and a
    // step of 0.3, 0.2 goes into the tween.
    dt = delayElapsed_ - delay_;
    delayElapsed_ = delay_;
  }
  if (!startFired_) {
    ensureStarted();
    // `onStart` may have killed or paused the tween; the rest of this step is then dropped.
    if (!active_ || !playing_) return;
  }
  // Most frames stay inside the loop that is playing.
  const float next = position_ + dt;
  // Landing exactly on the end is not "inside", so it goes to `moveTo`, which handles loop ends
  // and completion.
  if (next < duration_ && !atEnd_) {
    position_ = next;
    // Tells a sequence's `apply` that its children and placed callbacks may fire.
    firing_ = true;
    apply(loop_, position_);
    firing_ = false;
    if (extras_ && active_) fire(&Extras::onUpdate);
    return;
  }
  moveTo(elapsed(true) + dt, true);
}

// Moves to a time counted from the end of the delay across all loops, in either direction. It
// finds the new loop and position first, then handles going back, crossing loops and finishing.
// With `callbacks` false the values are written but this tween's own callbacks stay silent.
void Tween::moveTo(float full, bool callbacks) {
  if (!active_ || targetLost()) return;
  steady_ = false;
  // Negative times and NaN become the start.
  if (!(full > 0.f)) full = 0.f;
  if (!started_) {
    started_ = true;
    startup();
  }
  // Saved and put back on the way out, because a callback or an outer move may be in progress with
  // another setting.
  const bool prevFiring = firing_;
  firing_ = callbacks;
  int newLoop;
  float newPos;
  bool done = false;
  // Without a duration the first move finishes the tween, endless or not.
  if (!(duration_ > 0.f)) {
    newLoop = loops_ > 0 ? loops_ - 1 : 0;
    newPos = 0.f;
    done = true;
  } else if (loops_ >= 0 && full >= duration_ * static_cast<float>(loops_)) {
    // The end belongs to the last loop: with duration 2 and 3 loops, time 6 is loop 2 at position
    // 2, not loop 3 at position 0.
    newLoop = loops_ - 1;
    newPos = duration_;
    done = true;
  } else {
    // Time 5 with duration 2 gives loop 2 at position 1. The division is done in double, and the
    // count is capped so that it fits an int.
    double loops = std::floor(static_cast<double>(full) / duration_);
    newLoop = loops > 1e9 ? 1000000000 : static_cast<int>(loops);
    newPos = full - static_cast<float>(newLoop) * duration_;
    // Rounding in the subtraction can leave the position just outside the loop. It is pulled back
    // into the range from 0 up to, but not including, the duration, so it is not mistaken for the
    // end.
    if (newPos < 0.f) newPos = 0.f;
    if (newPos >= duration_) newPos = std::nextafter(duration_, 0.f);
  }

  // Leaving the end also counts as going back, so that `complete_` is cleared and the tween can
  // complete again.
  const bool backward = newLoop < loop_ || (newLoop == loop_ && newPos < position_) || (atEnd_ && !done);
  if (backward) {
    complete_ = false;
    atEnd_ = false;
    loop_ = newLoop;
    position_ = newPos;
    apply(loop_, position_);
    if (active_ && callbacks) fire(&Extras::onUpdate);
    firing_ = prevFiring;
    return;
  }

  if (newLoop > loop_) {
    // Close the loop that was playing, then begin the new one.
    apply(loop_, duration_);
    // One step callback for each loop left behind: going from loop 0 to loop 3 in one step fires
    // three. The loops skipped in between are not applied, only the end of the one that was
    // playing.
    for (int i = loop_; i < newLoop && active_; ++i)
      if (callbacks) fire(&Extras::onStepComplete);
    if (!active_) {
      firing_ = prevFiring;
      return;
    }
    // Set before `loopStarted`, because a sequence reads `loop_` there to work out its children's
    // increments.
    loop_ = newLoop;
    position_ = 0.f;
    loopStarted(newLoop);
  }
  loop_ = newLoop;
  position_ = newPos;
  atEnd_ = done;
  apply(loop_, position_);
  if (active_ && callbacks) fire(&Extras::onUpdate);
  if (active_ && done && !complete_) {
    complete_ = true;
    if (callbacks) {
      // The last loop is never left behind by the code above, so its step callback fires here,
      // before `onComplete`.
      fire(&Extras::onStepComplete);
      if (active_ && complete_) fire(&Extras::onComplete);
    }
    // The tests are repeated since either callback may have restarted or killed the tween. A
    // sequence's child is kept so that it can be rewound.
    if (active_ && complete_ && autoKill_ && !parent_) kill();
  }
  firing_ = prevFiring;
}

// Moves a child to `t`, counted by its sequence from the child's place and so including the
// child's delay. With delay 1, `t` 0.4 is still waiting and `t` 1.5 is position 0.5.
void Tween::driveTo(float t, bool callbacks, bool forward) {
  if (!active_) return;
  steady_ = false;
  // Going back to 0 must reset the child even when it has no delay, which the first test alone
  // would miss.
  if (t < delay_ || (!forward && t <= 0.f)) {
    // On the way forward a waiting child leaves its object alone; on the way back its start value
    // is restored.
    if (started_ && !forward) resetToStart();
    delayElapsed_ = t > 0.f ? t : 0.f;
    return;
  }
  delayElapsed_ = delay_;
  ensureStarted();
  if (!active_) return;
  moveTo(t - delay_, callbacks);
}

// ---- typing text ----

namespace {

bool isTagName(std::string_view inner) {
  if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
  for (std::string_view name : {"b", "i", "size", "color", "material", "quad"}) {
    if (inner.size() < name.size() || inner.compare(0, name.size(), name) != 0) continue;
    // The name must end here or be followed by '=' or a space, so "b" and "color=red" are tags but
    // "bold" is plain text.
    if (inner.size() == name.size() || inner[name.size()] == '=' || inner[name.size()] == ' ') return true;
  }
  return false;
}

// Length of the tag starting at text[i] ('<'), or 0 when it is not a tag.
size_t tagLength(std::string_view text, size_t i) {
  size_t close = text.find('>', i + 1);
  if (close == std::string_view::npos) return 0;
  std::string_view inner = text.substr(i + 1, close - i - 1);
  return isTagName(inner) ? close - i + 1 : 0;
}

// Gives the bare name, the same for an opening and its closing tag, so the two can be compared.
// `tag` must be a whole tag with both brackets; the result points into the same text.
std::string_view tagName(std::string_view tag) {
  std::string_view inner = tag.substr(1, tag.size() - 2);
  if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
  size_t end = inner.find_first_of("= ");
  return end == std::string_view::npos ? inner : inner.substr(0, end);
}

// Bytes of the UTF-8 character at `i`, which must lie inside the text. A lead byte of 0xE2 asks
// for three. Stray or cut-off bytes give a shorter length but at least 1, so the loops that use it
// move on.
size_t codePointLength(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  size_t k = 1;
  while (k < n && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
  return k;
}

}  // namespace

// Counts code points, with tags as nothing. A '<' that starts no known tag counts as an ordinary
// character.
int visibleLength(std::string_view text, bool richText) {
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    if (richText && text[i] == '<') {
      if (size_t n = tagLength(text, i)) {
        i += n;
        continue;
      }
    }
    i += codePointLength(text, i);
    ++count;
  }
  return count;
}

// The first `count` visible characters with their tags, and closing tags added for whatever the
// cut leaves open. For "abc" in bold cut at 2 it gives the opening tag, "ab" and a closing tag, so
// half a tag pair is never shown.
std::string typedPrefix(std::string_view text, int count, bool richText) {
  std::string out;
  std::vector<std::string_view> open;
  int shown = 0;
  for (size_t i = 0; i < text.size();) {
    if (richText && text[i] == '<') {
      if (size_t n = tagLength(text, i)) {
        std::string_view tag = text.substr(i, n);
        bool closing = tag[1] == '/';
        if (shown >= count) {
          // Past the cut only the closing tags of what is open follow.
          if (!closing || open.empty() || open.back() != tagName(tag)) break;
        }
        if (closing) {
          // Only a match with the innermost open tag closes it; any other closing tag is copied
          // but changes nothing.
          if (!open.empty() && open.back() == tagName(tag)) open.pop_back();
        } else if (tagName(tag) != "quad") {
          // A quad stands alone and has no closing tag, so it is not remembered as open.
          open.push_back(tagName(tag));
        }
        out.append(tag);
        i += n;
        continue;
      }
    }
    if (shown >= count) break;
    size_t n = codePointLength(text, i);
    out.append(text.substr(i, n));
    i += n;
    ++shown;
  }
  // Innermost first, so the added tags nest correctly.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    out += "</";
    out.append(*it);
    out += '>';
  }
  return out;
}

// The counterpart of `typedPrefix`: skips the first `from` visible characters and returns the
// rest, reopening the tags that were open at the cut. Bold "abc" from 1 gives the opening tag,
// then "bc" and the closing tag that follows it in the text.
std::string typedSuffix(std::string_view text, int from, bool richText) {
  std::vector<std::string_view> open;  // whole opening tags, innermost last
  int seen = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (richText && text[i] == '<') {
      if (size_t n = tagLength(text, i)) {
        std::string_view tag = text.substr(i, n);
        // At the cut, a tag closed right there is left out with its opening tag.
        if (seen >= from && (tag[1] != '/' || open.empty() || tagName(open.back()) != tagName(tag))) break;
        if (tag[1] == '/') {
          if (!open.empty() && tagName(open.back()) == tagName(tag)) open.pop_back();
        } else if (tagName(tag) != "quad") {
          open.push_back(tag);
        }
        i += n;
        continue;
      }
    }
    if (seen >= from) break;
    i += codePointLength(text, i);
    ++seen;
  }
  std::string out;
  for (std::string_view tag : open) out.append(tag);
  out.append(text.substr(i));
  return out;
}

// The visible length is counted from `end_` after the move, so `end_` has to be declared before
// `visible_` in the class.
TextTweener::TextTweener(Setter setter, std::string end, float duration, bool richText, Getter getter)
    : getter_(std::move(getter)),
      setter_(std::move(setter)),
      end_(std::move(end)),
      richText_(richText),
      visible_(visibleLength(end_, richText)) {
  duration_ = duration > 0.f ? duration : 0.f;
  ease_ = Ease::Linear;
}

void TextTweener::startup() {
  old_.clear();
  if (!getter_) return;
  std::string current = getter_();
  // The old text is kept only when it is longer in visible characters; otherwise just the typed
  // part is shown.
  if (visibleLength(current, richText_) > visible_) old_ = std::move(current);
}

void TextTweener::apply(int loop, float position) {
  float t = fraction(position);
  if (loopType_ == LoopType::Yoyo && (loop & 1)) t = 1.f - t;
  // With 10 characters and an eased value of 0.26, 3 are shown. The clamp below catches eases that
  // go under 0 or over 1.
  int count = static_cast<int>(std::lround(static_cast<double>(easedAt(t)) * visible_));
  count = std::clamp(count, 0, visible_);
  // The count stays the same over many frames, so the string is rebuilt and set only when it
  // changes.
  if (count == shown_) return;
  shown_ = count;
  buffer_ = typedPrefix(end_, count, richText_);
  // With 8 old and 5 new characters, a count of 3 shows 3 new ones and the old text from its
  // fourth on. At the full count the old tail is left out, so the final text is exactly `end_`.
  if (!old_.empty() && count < visible_) buffer_ += typedSuffix(old_, count, richText_);
  if (setter_) setter_(buffer_);
}

// ---- punch ----

PunchTweener::PunchTweener(Getter getter, Setter setter, Vector3 punch, float duration, int vibrato, float elasticity)
    : getter_(std::move(getter)),
      setter_(std::move(setter)),
      punch_(punch),
      vibrato_(vibrato > 0 ? vibrato : 1),
      elasticity_(std::clamp(elasticity, 0.f, 1.f)) {
  duration_ = duration > 0.f ? duration : 0.f;
  ease_ = Ease::Linear;
}

// Without a getter the swing is about zero.
void PunchTweener::startup() { start_ = getter_ ? getter_() : Vector3{}; }

void PunchTweener::apply(int loop, float position) {
  float t = fraction(position);
  if (loopType_ == LoopType::Yoyo && (loop & 1)) t = 1.f - t;
  t = easedAt(t);
  // `vibrato_` half-waves that shrink towards the end. With vibrato 10, t 0.05 gives 0.95 and t
  // 0.15 gives -0.85. An ease that runs past 1 is held at zero, so the value rests at its start.
  float wave = t >= 1.f ? 0.f : std::sin(3.14159265358979323846f * static_cast<float>(vibrato_) * t) * (1.f - t);
  // Elasticity scales only the swings to the far side: at 0.5 the -0.85 becomes -0.425, and at 0
  // the value never goes behind its start.
  if (wave < 0.f) wave *= elasticity_;
  Vector3 v = start_ + punch_ * wave;
  if (snapping_) v = detail::snap(v);
  if (setter_) setter_(v);
}

// ---- shake ----

ShakeTweener::ShakeTweener(Getter getter, Setter setter, float duration, Vector3 strength, int vibrato, uint32_t seed,
                           float randomness, bool fadeOut)
    : getter_(std::move(getter)),
      setter_(std::move(setter)),
      strength_(strength),
      vibrato_(vibrato > 0 ? vibrato : 1),
      seed_(seed),
      randomness_(std::isfinite(randomness) ? std::clamp(randomness, 0.f, 180.f) : 90.f),
      fadeOut_(fadeOut) {
  duration_ = duration > 0.f ? duration : 0.f;
  ease_ = Ease::Linear;
}

namespace {

Vector3 cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A unit vector perpendicular to the unit vector `d`, in a random direction about it; within the
// plane of the axes that shake when only two do (so a flat shake stays flat).
Vector3 randomPerpendicular(Vector3 d, Vector3 axes, std::minstd_rand& random) {
  std::uniform_real_distribution<float> unit(-1.f, 1.f);
  // Has a 1 for each axis that does not shake, so its length is 1 exactly when two axes shake; it
  // is then the normal of their plane.
  Vector3 flatNormal{axes.x == 0.f ? 1.f : 0.f, axes.y == 0.f ? 1.f : 0.f, axes.z == 0.f ? 1.f : 0.f};
  if (length(flatNormal) == 1.f) {
    // This has only one possible direction, up to sign; the caller's random angle may be negative,
    // so both turns still occur.
    Vector3 p = cross(flatNormal, d);
    float n = length(p);
    if (n > 1e-6f) return p * (1.f / n);
  }
  for (int tries = 0; tries < 16; ++tries) {
    Vector3 r{unit(random), unit(random), unit(random)};
    Vector3 p = cross(d, r);
    float n = length(p);
    // A random vector almost parallel to `d` gives a product too short to scale up reliably, so
    // another is drawn.
    if (n > 1e-3f) return p * (1.f / n);
  }
  // The last resort is a fixed axis, chosen so that it is not close to parallel with `d`.
  return std::fabs(d.x) < 0.9f ? cross(d, Vector3{1, 0, 0}) * (1.f / length(cross(d, Vector3{1, 0, 0})))
                               : cross(d, Vector3{0, 1, 0}) * (1.f / length(cross(d, Vector3{0, 1, 0})));
}

}  // namespace

// Builds the whole path in advance as offsets from the start value. The first and last points stay
// zero, so the shake begins and ends where the object was. The seed fixes the path, so a replay
// can repeat it.
void ShakeTweener::startup() {
  start_ = getter_ ? getter_() : Vector3{};
  // Vibrato 10 over 0.5 s gives 5 segments and 6 points. The limits keep at least one segment and
  // bound the memory.
  const int segments = std::clamp(static_cast<int>(std::lround(vibrato_ * duration_)), 1, 10000);
  points_.assign(static_cast<size_t>(segments) + 1, Vector3{});
  std::minstd_rand random(seed_ ? seed_ : 1u);
  std::uniform_real_distribution<float> unit(-1.f, 1.f);
  constexpr float kDegrees = 3.14159265358979323846f / 180.f;
  // Only the axes that shake carry a direction: a shake in x and y stays in that plane.
  Vector3 axes{strength_.x != 0.f ? 1.f : 0.f, strength_.y != 0.f ? 1.f : 0.f, strength_.z != 0.f ? 1.f : 0.f};
  Vector3 dir{};
  // Drawn again while it is too short to be made a unit vector. If no axis shakes it stays zero,
  // and the points already set to zero mean no movement.
  for (int tries = 0; tries < 16 && length(dir) < 1e-3f; ++tries)
    dir = Vector3{unit(random) * axes.x, unit(random) * axes.y, unit(random) * axes.z};
  if (length(dir) < 1e-3f) return;  // nothing shakes
  dir = dir * (1.f / length(dir));
  for (int k = 1; k < segments; ++k) {
    if (k > 1) {
      // Back the other way, turned by up to `randomness` degrees.
      Vector3 back = dir * -1.f;
      float angle = unit(random) * randomness_ * kDegrees;
      Vector3 side = randomPerpendicular(back, axes, random);
      dir = back * std::cos(angle) + side * std::sin(angle);
      // Removes what the turn added on still axes; scaling then restores unit length. With a
      // single shaking axis this leaves only its two directions.
      dir = Vector3{dir.x * axes.x, dir.y * axes.y, dir.z * axes.z};
      float n = length(dir);
      dir = n > 1e-6f ? dir * (1.f / n) : back;
    }
    // With 5 segments the first inner point keeps 0.8 of the strength and the last one 0.2.
    float decay = fadeOut_ ? 1.f - static_cast<float>(k) / static_cast<float>(segments) : 1.f;
    points_[k] = Vector3{dir.x * strength_.x, dir.y * strength_.y, dir.z * strength_.z} * decay;
  }
}

void ShakeTweener::apply(int loop, float position) {
  float t = fraction(position);
  if (loopType_ == LoopType::Yoyo && (loop & 1)) t = 1.f - t;
  t = std::clamp(easedAt(t), 0.f, 1.f);
  // Before startup there are no points, which gives -1 here and a zero offset.
  const int segments = static_cast<int>(points_.size()) - 1;
  Vector3 offset{};
  if (segments > 0) {
    float x = t * static_cast<float>(segments);
    // At t 1, `x` equals the number of segments, so the index is held at the last one and the mix
    // reaches its end point. With 5 segments, t 0.5 lies halfway between points 2 and 3.
    int k = std::min(static_cast<int>(x), segments - 1);
    offset = detail::mix(points_[k], points_[k + 1], x - static_cast<float>(k));
  }
  Vector3 v = start_ + offset;
  if (snapping_) v = detail::snap(v);
  if (setter_) setter_(v);
}

// ---- sequences ----

Sequence::~Sequence() {
  for (Item& it : items_) {
    if (!it.tween) continue;
    it.tween->parent_ = nullptr;
    it.tween->stopQuietly();
  }
}

// Claims a tween as a child, and must come before `place`. Null, ended or already owned tweens are
// refused, as are this sequence and its ancestors, which would make a cycle. The parent pointer
// also makes the manager drop the tween from its list.
bool Sequence::adopt(const std::shared_ptr<Tween>& tween) {
  if (!tween || tween.get() == this || tween->parent_ || !tween->active_) return false;
  for (const Sequence* s = parent_; s; s = s->parent_)
    if (s == tween.get()) return false;
  tween->parent_ = this;
  tween->steady_ = false;
  return true;
}

// The length is the latest end of any child, callback or interval: an interval up to 2 and a child
// at 1 lasting 0.5 give 2.
void Sequence::recompute() {
  float end = intervalEnd_;
  for (const Item& it : items_) end = std::max(end, it.start + (it.tween ? it.tween->fullDuration() : 0.f));
  duration_ = end;
  steady_ = false;
}

void Sequence::place(float start, std::shared_ptr<Tween> tween, Callback callback) {
  if (!(start > 0.f)) start = 0.f;
  // Inserting after equal starts keeps the order in which items were added. `drive` relies on the
  // sorting to stop early.
  auto at = std::upper_bound(items_.begin(), items_.end(), start, [](float s, const Item& it) { return s < it.start; });
  if (tween) {
    tween->increment_ = childIncrement_;
    tween->steady_ = false;
  }
  items_.insert(at, Item{start, std::move(tween), std::move(callback)});
  recompute();
}

// Makes room at the front. The interval end moves even when it was 0, which is how
// `prependInterval` lengthens an empty sequence; `lastStart_` moves so that `join` still finds its
// partner.
void Sequence::shift(float seconds) {
  for (Item& it : items_) it.start += seconds;
  intervalEnd_ += seconds;
  lastStart_ += seconds;
  recompute();
}

Sequence& Sequence::append(std::shared_ptr<Tween> tween) {
  if (!adopt(tween)) return *this;
  // Taken before `place` makes the sequence longer. After A of 1 s and then B, B starts at 1, and
  // a tween joined next starts at 1 as well.
  lastStart_ = duration_;
  place(duration_, std::move(tween), {});
  return *this;
}

Sequence& Sequence::join(std::shared_ptr<Tween> tween) {
  if (!adopt(tween)) return *this;
  place(lastStart_, std::move(tween), {});
  return *this;
}

// Leaves `lastStart_` alone, so a later `join` still goes with the last tween appended or
// prepended.
Sequence& Sequence::insert(float atPosition, std::shared_ptr<Tween> tween) {
  if (!adopt(tween)) return *this;
  place(atPosition, std::move(tween), {});
  return *this;
}

Sequence& Sequence::prepend(std::shared_ptr<Tween> tween) {
  if (!adopt(tween)) return *this;
  // The others move back by the newcomer's full length, delay included, before it takes its place
  // at 0.
  shift(tween->fullDuration());
  lastStart_ = 0.f;
  place(0.f, std::move(tween), {});
  return *this;
}

Sequence& Sequence::appendInterval(float seconds) {
  if (seconds > 0.f) {
    // An interval is not an item; it only pushes out the end, where the next append begins.
    intervalEnd_ = duration_ + seconds;
    recompute();
  }
  return *this;
}

Sequence& Sequence::prependInterval(float seconds) {
  if (seconds > 0.f) shift(seconds);
  return *this;
}

Sequence& Sequence::appendCallback(Callback fn) {
  place(duration_, nullptr, std::move(fn));
  return *this;
}

Sequence& Sequence::insertCallback(float atPosition, Callback fn) {
  place(atPosition, nullptr, std::move(fn));
  return *this;
}

Sequence& Sequence::prependCallback(Callback fn) {
  place(0.f, nullptr, std::move(fn));
  return *this;
}

// Hands the children the number of repeats to add up, so that incremental loops go on from where
// the last one ended. The early return spares the children's steady flags.
void Sequence::setChildIncrements(int n) {
  if (n == childIncrement_) return;
  childIncrement_ = n;
  for (Item& it : items_)
    if (it.tween) {
      it.tween->increment_ = n;
      it.tween->steady_ = false;
    }
}

// Takes the children from one local time to another and fires the callbacks between. `callbacks`
// rules the children's own callbacks and `placed` those on the timeline. A `from` of -1 means that
// nothing has played yet, so a callback at 0 still counts as passed.
void Sequence::drive(float from, float to, bool callbacks, bool placed) {
  if (to >= from) {
    for (size_t i = 0; i < items_.size() && active_; ++i) {
      Item& it = items_[i];
      if (it.start > to) break;
      if (!it.tween) {
        // The start is excluded and the end included, so a callback at 0.5 fires once when steps
        // run from 0 to 0.5 and then to 1.
        if (placed && it.start > from) fire(it.callback);
        continue;
      }
      Tween& child = *it.tween;
      if (!child.active_) continue;
      float span = child.fullDuration();
      if (from > it.start + span && child.complete_) continue;
      const bool seeking = child.seeking_;
      child.seeking_ = placed;  // a nested sequence's placed callbacks fire as this one's do
      // Capped at the child's own end: a child at 1 lasting 2 is taken to 2 when the sequence
      // jumps to 5, so a large step still finishes it.
      child.driveTo(std::min(to - it.start, span), callbacks, true);
      child.seeking_ = seeking;
    }
  } else {
    // Backwards: callbacks in [to, from) fire, latest first; the children go back silently.
    for (size_t i = items_.size(); i-- > 0 && active_;) {
      Item& it = items_[i];
      if (!it.tween) {
        if (placed && it.start < from && it.start >= to) fire(it.callback);
        continue;
      }
      if (!it.tween->active_) continue;
      Tween& child = *it.tween;
      float span = child.fullDuration();
      // A child that lay ahead and never started has nothing to undo.
      if (from < it.start && !child.started_) continue;
      // Still past this child's end, so it stays finished.
      if (to > it.start + span) continue;
      const bool seeking = child.seeking_;
      child.seeking_ = placed;  // a nested sequence's placed callbacks fire as this one's do
      // A time before the child's place is negative here, which makes `driveTo` reset it.
      child.driveTo(std::min(to - it.start, span), false, false);
      child.seeking_ = seeking;
    }
  }
}

void Sequence::apply(int loop, float position) {
  const bool back = loopType_ == LoopType::Yoyo && (loop & 1);
  float local;
  if (ease_ == Ease::Linear) {
    // Linear time is used directly, without the rounding of a division and a multiplication.
    local = back ? duration_ - position : position;
  } else {
    float t = fraction(position);
    if (back) t = 1.f - t;
    // An ease on a sequence bends its time; the clamp keeps overshoot from leaving the timeline.
    local = std::clamp(easedAt(t), 0.f, 1.f) * duration_;
  }
  const bool placed = firing_ || seeking_;
  // Repeats add up through nesting: 2 from the parent and loop 1 of this sequence give the
  // children 3.
  const int increment = increment_ + (loopType_ == LoopType::Incremental ? loop : 0);
  // Yoyo is left out because its time runs on without a jump where two loops meet.
  if (loop < lastLoop_ && loopType_ != LoopType::Yoyo && last_ >= 0.f) {
    // Back over the start of a loop: down to the start of the later loop, then from the end of
    // the loop landed in (the children put there silently) down to the time asked for.
    drive(last_, 0.f, false, placed);
    if (!active_) return;
    setChildIncrements(increment);
    rewound();
    drive(-1.f, local, false, false);
    // The silent pass forward fired nothing, so the callbacks between the end of that loop and the
    // time asked for fire here, latest first.
    for (size_t i = items_.size(); i-- > 0 && active_;)
      if (!items_[i].tween && placed && items_[i].start >= local) fire(items_[i].callback);
    last_ = local;
    lastLoop_ = loop;
    return;
  }
  setChildIncrements(increment);
  float from = last_;
  // Stored before driving, so that a callback which restarts or moves this sequence finds the new
  // time and its own change is not overwritten afterwards.
  last_ = local;
  lastLoop_ = loop;
  drive(from, local, firing_, placed);
}

void Sequence::loopStarted(int /*loop*/) {
  // A yoyo loop begins where the last one ended; the other kinds start again from the children's
  // start values.
  if (loopType_ == LoopType::Yoyo) return;
  rewound();
}

void Sequence::rewound() {
  setChildIncrements(increment_ + (loopType_ == LoopType::Incremental ? loop_ : 0));
  // Latest first, so that when several children change the same value, the earliest one writes
  // last and its start value stands.
  for (size_t i = items_.size(); i-- > 0;)
    if (items_[i].tween && items_[i].tween->active_) items_[i].tween->resetToStart();
  // Below 0, so that callbacks placed at 0 fire again on the next pass.
  last_ = -1.f;
  lastLoop_ = loop_;
}

// ---- making ----

std::shared_ptr<ValueTweener<float>> toFloat(float from, float to, float duration, std::function<void(float)> onValue) {
  // Both closures share this number, which stands in for an object's property and lives as long as
  // the tween holds them.
  auto value = std::make_shared<float>(from);
  auto t = tween::to<float>([value] { return *value; },
                            [value, fn = std::move(onValue)](float v) {
                              *value = v;
                              if (fn) fn(v);
                            },
                            to, duration);
  return t;
}

std::shared_ptr<Sequence> sequence() {
  auto s = std::make_shared<Sequence>();
  // Without a manager the sequence is still returned, but nothing advances it on its own.
  if (auto* m = TweenManager::current()) m->add(s);
  return s;
}

std::shared_ptr<Sequence> delayedCall(float delay, Callback fn, bool ignoreTimeScale) {
  auto s = sequence();
  // The wait is an interval inside the sequence, and the callback sits at its end.
  s->appendInterval(delay).appendCallback(std::move(fn));
  s->setUpdate(ignoreTimeScale);
  return s;
}

// ---- manager ----

TweenManager::~TweenManager() = default;

TweenManager* TweenManager::current() { return Runtime::service<TweenManager>(); }

GameObject* TweenManager::root() const { return root_.get(); }

// The runner's object is made with the first tween and kept across scene loads, so that tweens go
// on when scenes change.
void TweenManager::ensureRoot() {
  if (root_) return;
  registerTweenComponents();
  GameObject* g = GameObject::create(kRootObjectName);
  dontDestroyOnLoad(g);
  g->addComponent<TweenRunner>();
  root_ = g;
}

void TweenManager::add(std::shared_ptr<Tween> tween) {
  // A child is moved by its sequence; listing it as well would advance it twice.
  if (!tween || tween->parent_) return;
  ensureRoot();
  tweens_.push_back(std::move(tween));
}

// Drops ended tweens and those adopted since they were added. `update` calls it after its loop,
// because erasing moves the indices.
void TweenManager::compact() {
  tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                               [](const std::shared_ptr<Tween>& t) { return !t->active_ || t->parent_; }),
                tweens_.end());
}

void TweenManager::update(float dt, float unscaledDt) {
  updating_ = true;
  bool ended = false;
  // Fixed beforehand, so tweens added by callbacks wait for the next frame. Indices are used
  // because such an addition may move the vector's storage.
  const size_t n = tweens_.size();
  for (size_t i = 0; i < n; ++i) {
    Tween* t = tweens_[i].get();
    if (t->steady_ || (t->active_ && !t->parent_ && t->playing_ && !t->complete_)) {
      // A getter or setter that fails (a script error) ends its own tween, not the frame's.
      try {
        t->advance((t->independent_ ? unscaledDt : dt) * timeScale_);
      } catch (const std::exception& e) {
        Log::exception(std::string("tween stopped: ") + e.what());
        t->stopQuietly();
      } catch (...) {
        Log::exception("tween stopped: unknown exception");
        t->stopQuietly();
      }
    }
    // A steady tween is active and outside any sequence.
    if (!t->steady_ && (!t->active_ || t->parent_)) ended = true;
  }
  updating_ = false;
  if (ended) compact();
}

// Applies `op` to the matching tweens outside sequences and counts the matches, whether or not
// `op` changed them. The pointer is copied so that the tween outlives callbacks run by `op`.
// Killed tweens stay listed until an update clears them out.
template <class Pred, class Op>
int TweenManager::each(Pred pred, Op op) {
  int count = 0;
  for (size_t i = 0; i < tweens_.size(); ++i) {
    std::shared_ptr<Tween> t = tweens_[i];
    if (!t->active_ || t->parent_ || !pred(*t)) continue;
    op(*t);
    ++count;
  }
  return count;
}

namespace {
auto byTarget(const Object* target) {
  // A null target matches nothing, so it does not catch the tweens that have no target.
  return [target](const Tween& t) { return target && t.target() == target; };
}
auto byId(std::string_view id) {
  // Holds a view, so the id's text must last as long as the search.
  return [id](const Tween& t) { return t.id() == id; };
}
auto any() {
  return [](const Tween&) { return true; };
}
}  // namespace

int TweenManager::killAll(bool complete) {
  return each(any(), [complete](Tween& t) { t.kill(complete); });
}
int TweenManager::kill(const Object* target, bool complete) {
  return each(byTarget(target), [complete](Tween& t) { t.kill(complete); });
}
int TweenManager::killById(std::string_view id, bool complete) {
  return each(byId(id), [complete](Tween& t) { t.kill(complete); });
}
int TweenManager::pauseAll() {
  return each(any(), [](Tween& t) { t.pause(); });
}
int TweenManager::playAll() {
  return each(any(), [](Tween& t) { t.play(); });
}
int TweenManager::pause(const Object* target) {
  return each(byTarget(target), [](Tween& t) { t.pause(); });
}
int TweenManager::play(const Object* target) {
  return each(byTarget(target), [](Tween& t) { t.play(); });
}
int TweenManager::complete(const Object* target) {
  return each(byTarget(target), [](Tween& t) { t.complete(); });
}
int TweenManager::restart(const Object* target) {
  return each(byTarget(target), [](Tween& t) { t.restart(); });
}
int TweenManager::pauseById(std::string_view id) {
  return each(byId(id), [](Tween& t) { t.pause(); });
}
int TweenManager::playById(std::string_view id) {
  return each(byId(id), [](Tween& t) { t.play(); });
}
int TweenManager::completeById(std::string_view id) {
  return each(byId(id), [](Tween& t) { t.complete(); });
}
int TweenManager::restartById(std::string_view id) {
  return each(byId(id), [](Tween& t) { t.restart(); });
}

// Looks only at the manager's own list: a child inside a sequence does not count, even when it
// moves this target.
bool TweenManager::isTweening(const Object* target, bool alsoPaused) const {
  if (!target) return false;
  for (const auto& t : tweens_)
    if (t->active_ && !t->parent_ && t->target() == target && (alsoPaused || t->isPlaying())) return true;
  return false;
}

int TweenManager::totalPlayingTweens() const {
  int n = 0;
  for (const auto& t : tweens_)
    if (!t->parent_ && t->isPlaying()) ++n;
  return n;
}

int TweenManager::totalActiveTweens() const {
  int n = 0;
  for (const auto& t : tweens_)
    if (t->active_ && !t->parent_) ++n;
  return n;
}

// The list is a copy that shares ownership, so a caller can kill tweens while going through it.
std::vector<std::shared_ptr<Tween>> TweenManager::tweensOf(const Object* target) const {
  std::vector<std::shared_ptr<Tween>> out;
  for (const auto& t : tweens_)
    if (t->active_ && !t->parent_ && target && t->target() == target) out.push_back(t);
  return out;
}

std::vector<std::shared_ptr<Tween>> TweenManager::playingTweens() const {
  std::vector<std::shared_ptr<Tween>> out;
  for (const auto& t : tweens_)
    if (!t->parent_ && t->isPlaying()) out.push_back(t);
  return out;
}

}  // namespace engine::tween
