// What scripts do with tweens: shortcuts on transforms, rectangles, materials and graphics,
// Tweens.To with script getters and setters, chained settings, sequences, kills by target and
// id, and callbacks that go quiet once the state is closed.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Material.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenBindings.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "support/TestSupport.h"

namespace {

using engine::lua::LuaState;

// Adds no members of its own, and none are bound for it either, so what a script calls on a
// Swatch, such as DOFade, has to come from the Graphic base it is registered with.
class Swatch : public engine::ui::MaskableGraphic {
  ENGINE_OBJECT(Swatch, engine::ui::MaskableGraphic)
};

// The runtime is declared before the Lua state and so is destroyed after it. The state sits in a
// unique_ptr so that a test can close it early while the frame loop keeps running.
struct TweenLua : ::testing::Test {
  engine::Runtime runtime;
  std::unique_ptr<LuaState> state = std::make_unique<LuaState>();

  TweenLua() {
    Swatch::staticType();
    engine::tween::registerTweenBindings(*state);
    engine::tween::registerTweenBindings(*state);  // a second call does nothing
    state->beginClass<Swatch, engine::ui::Graphic>("Engine.UI.Swatch").endClass();
  }
  // Four frames make one second. A quarter is exact in binary, so the summed frame times carry no
  // rounding error into the expected values.
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.loop().step(0.25);
  }
  // The code must return its value. No result and a result that is not a number both give -12345,
  // so a failed script cannot pass for a real 0.
  double number(const std::string& code) {
    auto r = state->doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  // A script without a result counts as false. Negative checks are therefore written with "not"
  // inside the Lua code and expected to be true; otherwise a failed script would satisfy them.
  bool truth(const std::string& code) {
    auto r = state->doString(code);
    return !r.empty() && r[0].truthy();
  }
};

// The objects and tweens are Lua globals so that later chunks can still reach them. T is local to
// its chunk, which is why later scripts spell out Engine.Tweening.
TEST_F(TweenLua, TransformShortcutsWithChainedSettings) {
  state->doString(R"(
    local T = Engine.Tweening
    go = Engine.GameObject.New('Mover')
    done = 0
    tw = go.transform:DOLocalMove(Engine.Vector3.New(4, 0, 0), 1)
      :SetEase(T.Ease.Linear):SetDelay(0.25):SetId('move'):OnComplete(function() done = done + 1 end)
    sc = go.transform:DOScale(3, 1):SetEase(T.Ease.InQuad)
  )");
  // No frame has run and the delay is still ahead, yet the tween already counts as playing.
  EXPECT_TRUE(truth("return tw:IsPlaying() and tw.id == 'move'"));
  frames(3);  // 0.5 s into the move, 0.75 s into the scale
  EXPECT_NEAR(number("return go.transform.localPosition.x"), 2, 1e-5);
  // InQuad at 0.75 gives 0.75^2 = 0.5625 of the way from 1 to 3, that is 2.125.
  EXPECT_NEAR(number("return go.transform.localScale.y"), 1 + 2 * 0.5625, 1e-5);
  // Five frames make 1.25 s, exactly the 0.25 s delay plus the 1 s move. The scale tween ended a
  // frame earlier.
  frames(2);
  EXPECT_NEAR(number("return go.transform.localPosition.x"), 4, 1e-6);
  EXPECT_EQ(number("return done"), 1);
  EXPECT_TRUE(truth("return not tw:IsActive()"));
  EXPECT_EQ(number("return Engine.Tweening.Tweens.TotalPlayingTweens()"), 0);
  state->doString("shake = go.transform:DOShakePosition(1, Engine.Vector3.New(0, 2, 0), 8)");
  // Four frames cover the whole shake. The path in between is not checked, just that the shake
  // ends and gives back the y it started from.
  frames(4);
  EXPECT_TRUE(truth("return not shake:IsActive()"));
  EXPECT_NEAR(number("return go.transform.position.y"), 0, 1e-6);

  // The longer forms: randomness, snapping and fade-out; the scale shake and the punch rotation.
  state->doString(R"(
    flat = go.transform:DOShakePosition(1, Engine.Vector3.New(3, 0, 0), 4, 0, false, false)
    wobble = go.transform:DOShakeScale(1, 0.5, 4, 0)
    swing = go.transform:DOPunchRotation(Engine.Vector3.New(0, 0, 30), 1, 2, 1)
    snapped = Engine.GameObject.New('Snapped').transform:DOShakePosition(1, 2, 4, true)
  )");
  // The snapped shake takes a plain number as strength, and a boolean where the flat one has its
  // randomness, so the binding has to tell the argument forms apart by type.
  EXPECT_TRUE(truth("return snapped ~= nil and flat ~= nil"));
  frames(1);  // one point in: full strength without the fade, along x only
  // The absolute value is taken because the side of the first swing is left open; its size is the
  // full strength of 3.
  EXPECT_NEAR(std::fabs(number("return go.transform.position.x - 4")), 3, 1e-5);  // about where the move ended
  EXPECT_NEAR(number("return go.transform.localEulerAngles.z"), 22.5, 1e-3);
  // The second is over. Shakes and punches swing around the value they found at the start, so x
  // returns to 4 and the scale to 3, not to the defaults 0 and 1.
  frames(3);
  EXPECT_TRUE(truth("return not flat:IsActive() and not wobble:IsActive() and not swing:IsActive()"));
  EXPECT_NEAR(number("return go.transform.position.x"), 4, 1e-6);
  EXPECT_NEAR(number("return go.transform.localScale.x"), 3, 1e-6);
}

TEST_F(TweenLua, LoopsRelativeAndRotation) {
  state->doString(R"(
    local T = Engine.Tweening
    go = Engine.GameObject.New('Spinner')
    go.transform.localPosition = Engine.Vector3.New(1, 0, 0)
    steps = 0
    go.transform:DOLocalMoveX(2, 1):SetRelative():SetLoops(2, T.LoopType.Yoyo):SetEase(T.Ease.Linear)
      :OnStepComplete(function() steps = steps + 1 end)
    go.transform:DOLocalRotate(Engine.Vector3.New(0, 0, 90), 1):SetEase(T.Ease.Linear)
  )");
  // SetRelative turns the 2 into a distance, so x runs from 1 to 3 and stands at 2 after half a
  // second. The rotation is half way to 90 degrees.
  frames(2);
  EXPECT_NEAR(number("return go.transform.localPosition.x"), 2, 1e-5);
  EXPECT_NEAR(number("return go.transform.localEulerAngles.z"), 45, 1e-3);
  frames(3);  // 0.25 s on the way back
  // The yoyo comes back from 3: 3 - 2 * 0.25 = 2.5. One loop end has passed, hence one step.
  EXPECT_NEAR(number("return go.transform.localPosition.x"), 2.5, 1e-5);
  EXPECT_EQ(number("return steps"), 1);
  // Two seconds are over. An even number of yoyo loops ends at the start value, so x is 1 again
  // and not 3.
  frames(3);
  EXPECT_NEAR(number("return go.transform.localPosition.x"), 1, 1e-6);
  EXPECT_EQ(number("return steps"), 2);
}

TEST_F(TweenLua, RectMaterialGraphicAndGroup) {
  engine::Material material;
  // Sets a known start for the colour tween: white to black is 0.5 in red after half the time.
  // _Progress is not set here, and its tween counts up from 0.
  material.setColor("_Tint", engine::Color::white());
  state->doString("function useMaterial(m) mat = m end");
  // The material lives in C++, so a small script function stores the pointer in the global mat for
  // the chunk below.
  state->getFunction("useMaterial").call<void>(&material);
  state->doString(R"(
    local T = Engine.Tweening
    panel = Engine.GameObject.New('Panel', typeof(Engine.RectTransform))
    rt = panel.transform
    rt:DOAnchorPos(Engine.Vector2.New(100, 50), 1):SetEase(T.Ease.Linear)
    rt:DOSizeDelta(Engine.Vector2.New(300, 200), 1):SetEase(T.Ease.Linear)
    mat:DOFloat(1, '_Progress', 1):SetEase(T.Ease.Linear)
    mat:DOColor(Engine.Color.New(0, 0, 0, 1), '_Tint', 1):SetEase(T.Ease.Linear)
    mat:DOFade(0, 1):SetEase(T.Ease.Linear)
    swatch = panel:AddComponent(typeof(Engine.UI.Swatch))
    swatch:DOFade(0.5, 1):SetEase(T.Ease.Linear)
    group = panel:AddComponent(typeof(Engine.CanvasGroup))
    group:DOFade(0, 0.5):SetEase(T.Ease.Linear)
  )");
  frames(2);
  EXPECT_NEAR(number("return rt.anchoredPosition.x"), 50, 1e-4);
  // The new rectangle starts 100 high, so half way to 200 is 150.
  EXPECT_NEAR(number("return rt.sizeDelta.y"), 150, 1e-4);
  EXPECT_NEAR(material.getFloat("_Progress"), 0.5f, 1e-6);
  EXPECT_NEAR(material.getColor("_Tint").r, 0.5f, 1e-6);
  // DOFade without a property name works on the material's main colour, apart from _Tint, whose
  // tween is driven by name.
  EXPECT_NEAR(material.color().a, 0.5f, 1e-6);
  auto* swatch = engine::GameObject::find("Panel")->getComponent<Swatch>();
  EXPECT_NEAR(swatch->color().a, 0.75f, 1e-6);
  // This tween lasts 0.5 s and has just ended, so the value is compared exactly. The others are
  // half way and need a tolerance.
  EXPECT_EQ(engine::GameObject::find("Panel")->getComponent<engine::ui::CanvasGroup>()->alpha(), 0.f);
}

// Tweens.To takes a number or a colour as its end value, with getters and setters of the same
// kind. The sequence mixes tweens, an interval and callbacks.
TEST_F(TweenLua, ToWithScriptFunctionsAndSequences) {
  state->doString(R"(
    local T = Engine.Tweening
    value = 0
    colour = Engine.Color.New(1, 1, 1, 1)
    log = {}
    T.Tweens.To(function() return value end, function(v) value = v end, 8, 1):SetEase(T.Ease.Linear)
    T.Tweens.To(function() return colour end, function(c) colour = c end, Engine.Color.New(0, 0, 0, 0), 1)
      :SetEase(T.Ease.Linear)
    a, b = 0, 0
    seq = T.Tweens.Sequence()
    seq:Append(T.Tweens.To(function() return a end, function(v) a = v end, 1, 0.5):SetEase(T.Ease.Linear))
       :AppendCallback(function() log[#log + 1] = 'middle' end)
       :AppendInterval(0.25)
       :Append(T.Tweens.To(function() return b end, function(v) b = v end, 1, 0.5):SetEase(T.Ease.Linear))
       :InsertCallback(0, function() log[#log + 1] = 'first' end)
       :OnComplete(function() log[#log + 1] = 'done' end)
  )");
  frames(2);
  EXPECT_NEAR(number("return value"), 4, 1e-5);
  EXPECT_NEAR(number("return colour.g"), 0.5, 1e-5);
  // The first child lasts 0.5 s and ends in this very frame. With the interval of 0.25 s after it,
  // the second starts at 0.75 s.
  EXPECT_NEAR(number("return a"), 1, 1e-6);
  frames(2);  // 1.0 s: 0.25 s into the second tween
  EXPECT_NEAR(number("return b"), 0.5, 1e-5);
  frames(1);
  // 'first' was added after 'middle' but sits at time 0, so the place on the time line decides the
  // order, not the order of the calls.
  EXPECT_TRUE(truth("return table.concat(log, ',') == 'first,middle,done'"));
  // 0.5 + 0.25 + 0.5 seconds; callbacks take no time. The length can still be read after the
  // sequence has completed.
  EXPECT_NEAR(number("return seq:Duration()"), 1.25, 1e-6);
}

TEST_F(TweenLua, TypingTextOnATextWidget) {
  state->doString(R"(
    label = Engine.GameObject.New('Label', typeof(Engine.RectTransform)):AddComponent(typeof(Engine.UI.Text))
    label.text = 'old'
    typed = false
    label:DOText('<color=#ff0000>abcd</color>!', 1.25):OnComplete(function() typed = true end)
    plain = Engine.GameObject.New('Plain', typeof(Engine.RectTransform)):AddComponent(typeof(Engine.UI.Text))
    plain:DOText('<b>x</b>', 1, false)
  )");
  // DOText writes nothing until its first frame.
  EXPECT_TRUE(truth("return label.text == 'old'"));
  frames(2);  // 0.4 of the way: two of five characters
  // The open tag gets its closing tag at each cut, so the shown text stays well formed. Nothing of
  // 'old' trails behind, as it is shorter than the new text.
  EXPECT_TRUE(truth("return label.text == '<color=#ff0000>ab</color>'"));
  // With rich text off, tags count as characters: '<b>x</b>' has eight, and half of them is
  // '<b>x'.
  EXPECT_TRUE(truth("return plain.text == '<b>x'"));
  frames(3);
  EXPECT_TRUE(truth("return label.text == '<color=#ff0000>abcd</color>!' and typed"));
}

// Kill counts what it stopped. The move is found through its transform, the script tween through
// its id.
TEST_F(TweenLua, KillsByTargetAndId) {
  state->doString(R"(
    local T = Engine.Tweening
    go = Engine.GameObject.New('Target')
    completed = false
    go.transform:DOMoveX(10, 1):SetEase(T.Ease.Linear):OnComplete(function() completed = true end)
    v = 0
    T.Tweens.To(function() return v end, function(x) v = x end, 1, 1):SetId(7)
  )");
  frames(1);
  EXPECT_TRUE(truth("return Engine.Tweening.Tweens.IsTweening(go.transform)"));
  EXPECT_EQ(number("return Engine.Tweening.Tweens.Kill(7)"), 1);
  // Passing true completes before killing: x jumps to 10 and OnComplete runs inside this call,
  // without another frame.
  EXPECT_EQ(number("return go.transform:DOKill(true)"), 1);
  EXPECT_TRUE(truth("return completed"));
  EXPECT_NEAR(number("return go.transform.position.x"), 10, 1e-6);
  EXPECT_EQ(number("return Engine.Tweening.Tweens.Kill('7')"), 0);
  EXPECT_EQ(number("return Engine.Tweening.Tweens.TotalPlayingTweens()"), 0);
}

TEST_F(TweenLua, DestroyedTargetAndClosedStateStayQuiet) {
  testsupport::LogCapture logs;
  state->doString(R"(
    go = Engine.GameObject.New('Doomed')
    hits = 0
    go.transform:DOMoveY(5, 1):OnUpdate(function() hits = hits + 1 end)
    w = 0
    Engine.Tweening.Tweens.To(function() return w end, function(x) w = x end, 1, 1)
  )");
  frames(1);
  state->doString("Engine.Object.Destroy(go)");  // at the end of the next frame
  frames(3);
  // One update in the first frame and one in the frame at whose end the object is destroyed; none
  // after that.
  EXPECT_EQ(number("return hits"), 2);
  // This tween has no target object, so destroying the other one does not stop it.
  EXPECT_GT(number("return w"), 0);
  state.reset();  // the script functions of the remaining tween go inert
  frames(6);
  // With the state closed no script can be asked, so the count comes from the C++ manager.
  EXPECT_EQ(engine::tween::TweenManager::current()->totalActiveTweens(), 0);
  EXPECT_EQ(logs.count(engine::LogType::Error, "Doomed"), 0);
}

}  // namespace
