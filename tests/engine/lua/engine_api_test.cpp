// What game scripts do with the engine's own types: assets read, scene objects built and found,
// transform maths, value types, scenes, prefs, web requests, bundles, the application, and the
// list of names in docs/scripting.md walked from Lua.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/bundles/Bundle.h"
#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/Component.h"
#include "engine/core/Layers.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "support/LoopbackHttp.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"

namespace {

using engine::lua::LuaError;
using engine::lua::LuaState;

// A Behaviour with no code of its own, so lookups can be tested on a type the engine does not
// define. The hierarchy test puts one on an active object and one on an inactive object to tell
// the two kinds of search apart.
class Walker : public engine::Behaviour {
  ENGINE_OBJECT(Walker, engine::Behaviour)
 public:
  Walker() = default;
};

// Derives from Component directly, where Walker goes through Behaviour. In the hierarchy test it
// starts on the hero alone, so a search upwards from the hidden object has to pass the panel to
// reach it.
class Marker : public engine::Component {
  ENGINE_OBJECT(Marker, engine::Component)
 public:
  Marker() = default;
};

// The sprite checks compare nothing but width and height, so an image described by its size is
// enough for them.
std::string png(uint32_t w, uint32_t h) { return testsupport::pngHeader(w, h); }
// A mono 16-bit PCM WAV file of `frames` frames of silence.
std::string wav(uint32_t rate, uint32_t frames) { return testsupport::wavFile(1, rate, 16, frames); }

// Gives each test a fresh folder, runtime and Lua state. Members are built in the order written
// and destroyed in reverse, so the state goes before the runtime and the folder goes last. The
// destructor body runs ahead of all three, while scripts' values still exist.
struct EngineApi : ::testing::Test {
  testsupport::TempDir dir{"halvorn-engine-api"};
  engine::Runtime runtime;
  // One state serves the whole test: a global set by one chunk, such as intro or hero, can be read
  // by later chunks, while a local ends with its chunk. Many checks below therefore depend on the
  // chunks before them.
  LuaState state;

  // Points the engine at this test's own folders before anything reads them. Closing the prefs
  // drops a file left open earlier, so the next access opens one under the new data path. The
  // engine bindings go in before Walker and Marker, whose bindings name engine::Behaviour and
  // engine::Component as their bases.
  EngineApi() {
    engine::AppConfig config;
    config.packagedPath = (dir.path / "packaged").string();
    config.dataPath = (dir.path / "data").string();
    engine::App::configure(config);
    engine::Prefs::close();
    Walker::staticType();
    Marker::staticType();
    engine::lua::registerEngineBindings(state);
    // Scripts reach the type as Engine.Walker, but its short name is plain Walker: that is what
    // typeof(...).Name gives and what GetComponent('Walker') takes.
    state.beginClass<Walker, engine::Behaviour>("Engine.Walker").endClass();
    state.beginClass<Marker, engine::Component>("Engine.Marker").endClass();
  }
  // Bundles, prefs, cached resources, layer names and the App settings are reached through static
  // calls, not through members, so they would outlive the fixture. A test that renames a layer,
  // changes the platform or asks to quit relies on this to leave nothing behind for the next one.
  ~EngineApi() override {
    engine::AssetBundle::unloadAllLoaded(true);
    engine::Prefs::close();
    engine::Resources::clearCache();
    engine::Layers::reset();
    engine::App::reset();
  }

  // Gives -12345 when the chunk returns nothing, and hands the same value to toNumber as its
  // fallback. A forgotten return thus fails the comparison instead of passing as 0. A script error
  // is not turned into a number: it leaves doString as a LuaError.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  std::string text(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? "<none>" : r[0].toString();
  }
  // No result counts as false. A chunk checked with EXPECT_FALSE must therefore really return its
  // value, since one without a return would pass as well.
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    return !r.empty() && r[0].truthy();
  }
  // Paths given to Engine.Resources.Load are relative to this Resources folder and leave the
  // extension out: 'Config/intro' finds Config/intro.txt.
  void resource(const std::string& rel, const std::string& bytes) { dir.write("packaged/Resources/" + rel, bytes); }
};

TEST_F(EngineApi, TextAssetsReadAsTextAndBytes) {
  // The length is passed because the literal contains a zero byte that would otherwise end it. 14
  // is 3 bytes of UTF-8 byte order mark, 5 of "hello", the zero and 5 of "world". The text
  // property drops the mark and gives 11 bytes; the bytes property gives all 14.
  resource("Config/intro.txt", std::string("\xEF\xBB\xBFhello\0world", 14));
  resource("Config/table.bytes", std::string("\x01\x00\x02", 3));
  resource("Art/icon.png", png(64, 32));
  // 4000 frames at 8000 frames a second last 0.5 s, the clip length expected below.
  resource("Sound/beep.wav", wav(8000, 4000));

  // Leaves the asset in the global intro, which the checks on caching and unloading further down
  // go on using.
  EXPECT_EQ(text("intro = Engine.Resources.Load('Config/intro') return intro.text"), std::string("hello\0world", 11));
  EXPECT_EQ(text("return intro.bytes"), std::string("\xEF\xBB\xBFhello\0world", 14));
  EXPECT_EQ(number("return #intro.bytes"), 14);
  EXPECT_EQ(text("return intro.name"), "intro");
  EXPECT_TRUE(truth("return typeof(intro) == typeof(Engine.TextAsset)"));
  // A typed load of the same file is the same cached asset.
  EXPECT_TRUE(truth("return Engine.Resources.Load('Config/intro', typeof(Engine.TextAsset)) == intro"));
  EXPECT_EQ(text("return Engine.Resources.Load('Config/table').bytes"), std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(truth("return Engine.Resources.Load('Config/missing') == nil"));
  EXPECT_TRUE(truth("return Engine.Resources.Load('Art/icon', typeof(Engine.AudioClip)) == nil"));

  // Packs two sizes into one number: 64 * 1000 + 32 = 64032. No type is passed, so this also shows
  // that a PNG loads as something with a width and height by default.
  EXPECT_EQ(number("local s = Engine.Resources.Load('Art/icon') return s.width * 1000 + s.height"), 64032);
  EXPECT_NEAR(number("return Engine.Resources.Load('Sound/beep', typeof(Engine.AudioClip)).length"), 0.5, 1e-6);
  // Config holds intro.txt and table.bytes, hence 2. The next check starts from the root with an
  // empty path and filters by type, which leaves the one PNG out of all the files written so far.
  EXPECT_EQ(number("return #Engine.Resources.LoadAll('Config')"), 2);
  EXPECT_EQ(number("return #Engine.Resources.LoadAll('', typeof(Engine.Sprite))"), 1);

  // Unloading the unused assets ends those nobody holds; an asset a script has seen stays.
  resource("Other/unseen.txt", "never shown to a script");
  // Keeps the id alone and no reference to the asset, so nothing here holds it when the unused
  // assets are unloaded. Loading the path again afterwards must give another id; the same id would
  // mean the cached asset had survived.
  const int32_t unseenId = engine::Resources::loadText("Other/unseen")->instanceId();
  // The operation is already finished when the call returns, so the script can check isDone and
  // progress without a frame being stepped.
  EXPECT_TRUE(truth("local op = Engine.Resources.UnloadUnusedAssets() return op.isDone and op.progress == 1"));
  EXPECT_TRUE(truth("return intro ~= nil and intro.text ~= nil"));
  EXPECT_NE(engine::Resources::loadText("Other/unseen")->instanceId(), unseenId);
  EXPECT_TRUE(truth("local t = intro Engine.Resources.UnloadAsset(t) return intro == nil"));
}

TEST_F(EngineApi, GameObjectsAreBuiltWithComponentsAndFoundAgain) {
  // Builds Hero > Panel > Hidden. Hero has a Walker and a Marker, Panel has neither, and Hidden
  // has a Walker but is inactive. The counts in the searches below follow from this shape.
  state.doString(R"(
    hero = Engine.GameObject.New('Hero', typeof(Engine.Walker), typeof(Engine.Marker))
    hero.tag = 'Player'
    panel = Engine.GameObject.New('Panel', typeof(Engine.RectTransform))
    panel.transform:SetParent(hero.transform, false)
    hidden = Engine.GameObject.New('Hidden', typeof(Engine.Walker))
    hidden.transform:SetParent(panel.transform, false)
    hidden:SetActive(false)
  )");
  EXPECT_TRUE(truth("return hero:GetComponent(typeof(Engine.Walker)) ~= nil"));
  EXPECT_TRUE(truth("return hero:GetComponent('Marker') == hero:GetComponent(typeof(Engine.Marker))"));
  // Asking for a RectTransform at creation decides the type of the object's one transform; an
  // object made without it gets a plain Transform.
  EXPECT_EQ(text("return typeof(panel.transform).Name"), "RectTransform");
  EXPECT_EQ(text("return typeof(hero.transform).Name"), "Transform");
  EXPECT_TRUE(truth("return Engine.GameObject.FindWithTag('Player') == hero"));
  EXPECT_EQ(number("return #Engine.GameObject.FindGameObjectsWithTag('Player')"), 1);
  // A slash in the name walks from parent to child, so the panel is found through the hero.
  EXPECT_TRUE(truth("return Engine.GameObject.Find('Hero/Panel') == panel"));
  // Searches below: the inactive object only when asked for.
  EXPECT_EQ(number("return #hero:GetComponentsInChildren(typeof(Engine.Walker))"), 1);
  // The search includes the object it starts from: the hero's own Walker makes 1, and the inactive
  // object's makes 2 once the flag is given.
  EXPECT_EQ(number("return #hero:GetComponentsInChildren(typeof(Engine.Walker), true)"), 2);
  // The search upwards starts at the object itself. Hidden is inactive, so without the flag its
  // own Walker is passed over and the hero's is returned; with the flag, in the next check, its
  // own comes first.
  EXPECT_TRUE(truth("return hidden:GetComponentInParent(typeof(Engine.Walker)) == hero:GetComponent('Walker')"));
  EXPECT_TRUE(
      truth("return hidden:GetComponentInParent(typeof(Engine.Walker), true) == hidden:GetComponent('Walker')"));
  EXPECT_TRUE(truth("return hidden:GetComponentInParent(typeof(Engine.Marker), true) == hero:GetComponent('Marker')"));
  // Base types match derived ones: the panel's RectTransform counts as a Transform, and the hero's
  // Transform makes 2.
  EXPECT_EQ(number("return #panel.transform:GetComponentsInParent(typeof(Engine.Transform))"), 2);
  EXPECT_EQ(number("return #Engine.Object.FindObjectsOfType(typeof(Engine.Walker))"), 1);
  EXPECT_EQ(number("return #Engine.Object.FindObjectsOfType(typeof(Engine.Walker), true)"), 2);
  // Get-or-add gives the existing component, and adds one where there is none.
  EXPECT_TRUE(truth("return hero:GetOrAddComponent(typeof(Engine.Walker)) == hero:GetComponent('Walker')"));
  EXPECT_TRUE(truth("return panel:GetOrAddComponent('Marker') == panel:GetComponent(typeof(Engine.Marker))"));
  // An unknown type name gives nil instead of raising an error, so scripts have to check the
  // result.
  EXPECT_TRUE(truth("return panel:AddComponent('NoSuchType') == nil"));

  // A copy placed by position and rotation under a parent; a component's copy is the copy's component.
  state.doString(R"(
    copy = Engine.Object.Instantiate(hero, Engine.Vector3.New(1, 2, 3), Engine.Quaternion.identity, panel.transform)
    walkerCopy = Engine.Object.Instantiate(hero:GetComponent('Walker'))
  )");
  // The tag is carried over to the copy, which is why the count of Player objects further down
  // grows with each copy.
  EXPECT_TRUE(truth("return copy ~= hero and copy:GetComponent('Marker') ~= nil and copy.tag == 'Player'"));
  EXPECT_TRUE(truth("return copy.transform.parent == panel.transform"));
  EXPECT_NEAR(number("return (copy.transform.position - Engine.Vector3.New(1, 2, 3)).magnitude"), 0, 1e-5);
  // Instantiating a component copies its whole object and returns the matching component on the
  // new one. The order of the two copies matters for the count below: hero, first copy, second
  // copy and the one nested in the second make 4. Copying the component first would leave nothing
  // nested and give 3.
  EXPECT_TRUE(truth("return typeof(walkerCopy).Name == 'Walker' and walkerCopy.gameObject ~= hero"));
  // The first copy sits inside the hero, so the second copy holds a copy of it too.
  EXPECT_EQ(number("return #Engine.GameObject.FindGameObjectsWithTag('Player')"), 4);

  // Destroying the hero takes its descendants with it at once. The three globals still refer to
  // their objects, yet compare equal to nil as soon as the objects are gone.
  EXPECT_TRUE(truth("Engine.Object.DestroyImmediate(hero) return hero == nil and panel == nil and hidden == nil"));
}

TEST_F(EngineApi, TransformMaths) {
  // Sets up one parent with an offset, a turn and a scale that all differ from the defaults, so
  // leaving any of them out changes the result. The near function compares by distance, because
  // the quarter turn does not come out exact in floating point.
  state.doString(R"(
    V = Engine.Vector3
    parent = Engine.GameObject.New('P').transform
    parent.position = V.New(10, 0, 0)
    parent.rotation = Engine.Quaternion.Euler(0, 90, 0)
    parent.localScale = V.New(2, 2, 2)
    child = Engine.GameObject.New('C').transform
    child:SetParent(parent, false)
    child.localPosition = V.New(1, 0, 0)
    function near(a, b) return (a - b).magnitude < 1e-4 end
  )");
  // Scale 2, then a quarter turn about Y takes +X to -Z, then the parent's offset.
  EXPECT_TRUE(truth("return near(child.position, V.New(10, 0, -2))"));
  // The point (1, 0, 0) is doubled to (2, 0, 0), turned to (0, 0, -2) and moved to (10, 0, -2).
  EXPECT_TRUE(truth("return near(parent:TransformPoint(V.New(1, 0, 0)), V.New(10, 0, -2))"));
  // Runs the same steps backwards: taking off the offset leaves (0, 0, -2), undoing the turn gives
  // (2, 0, 0), and halving gives (1, 0, 0).
  EXPECT_TRUE(truth("return near(parent:InverseTransformPoint(V.New(10, 0, -2)), V.New(1, 0, 0))"));
  // A direction is turned but neither scaled nor moved, so forward stays one unit long.
  // TransformVector in the next check does apply the scale and gives (2, 0, 0), still without the
  // offset.
  EXPECT_TRUE(truth("return near(parent:TransformDirection(V.forward), V.right)"));
  EXPECT_TRUE(truth("return near(parent:TransformVector(V.forward), V.New(2, 0, 0))"));
  EXPECT_TRUE(truth("return near(parent.forward, V.right) and near(parent.right, V.back)"));
  // The child's own scale is 1, so the combined scale is the parent's 2 on each axis.
  EXPECT_TRUE(truth("return near(child.lossyScale, V.New(2, 2, 2))"));
  EXPECT_TRUE(truth("return near(parent.localToWorldMatrix:MultiplyPoint(V.New(1, 0, 0)), V.New(10, 0, -2))"));
  // Translate in the transform's own space follows its rotation; in world space it does not.
  EXPECT_TRUE(truth("parent:Translate(V.forward) return near(parent.position, V.New(11, 0, 0))"));
  // Positions add up from check to check: (10, 0, 0) became (11, 0, 0) in the step before, and
  // this one adds 1 on world Z. The parent's scale of 2 does not lengthen either move. Reordering
  // these lines would change the expected values.
  EXPECT_TRUE(truth("parent:Translate(V.forward, Engine.Space.World) return near(parent.position, V.New(11, 0, 1))"));
  // Adds to the present turn: 90 + 90 = 180 degrees about Y.
  EXPECT_TRUE(truth("parent:Rotate(0, 90, 0) return near(parent.eulerAngles, V.New(0, 180, 0))"));
  // Reparenting keeps the world placement unless asked not to.
  EXPECT_TRUE(
      truth("local before = child.position child:SetParent(nil) return near(child.position, before) "
            "and child.parent == nil"));

  // The item's anchors span its whole parent, so sizeDelta is a difference from the parent's size
  // and not a size in itself: 200 - 20 = 180 wide and 100 - 10 = 90 high.
  state.doString(R"(
    local ui = Engine.GameObject.New('UI', typeof(Engine.RectTransform)).transform
    ui.sizeDelta = Engine.Vector2.New(200, 100)
    item = Engine.GameObject.New('Item', typeof(Engine.RectTransform)).transform
    item:SetParent(ui, false)
    item.anchorMin = Engine.Vector2.zero
    item.anchorMax = Engine.Vector2.one
    item.sizeDelta = Engine.Vector2.New(-20, -10)
  )");
  // Width and height in one number: 180 * 1000 + 90 = 180090.
  EXPECT_EQ(number("return item.rect.width * 1000 + item.rect.height"), 180090);
  // The missing 20 by 10 is shared equally between opposite sides, giving insets of 10 and 5. The
  // upper offsets are negative because they point inwards from the parent's top right corner.
  EXPECT_EQ(text("return tostring(item.offsetMin) .. ' ' .. tostring(item.offsetMax)"),
            "(10.00, 5.00) (-10.00, -5.00)");
  // Half of 180 by 90 on each side of the origin. The Lua array starts at 1, so c[1] is the lower
  // left corner and c[3] the one diagonally opposite.
  EXPECT_EQ(text("local c = item:GetWorldCorners() return #c .. ' ' .. tostring(c[1]) .. ' ' .. tostring(c[3])"),
            "4 (-90.00, -45.00, 0.00) (90.00, 45.00, 0.00)");
  // Fixes the width at 40, whatever the parent's 200, and places the left side 5 in from the
  // parent's left edge.
  EXPECT_EQ(text("item:SetInsetAndSizeFromParentEdge(Engine.RectTransform.Edge.Left, 5, 40) "
                 "return tostring(item.rect.width) .. ' ' .. tostring(item.offsetMin.x)"),
            "40 5");
  // The size is given outright: the height becomes 30, not 30 more or less than the parent's 100.
  EXPECT_EQ(number("item:SetSizeWithCurrentAnchors(Engine.RectTransform.Axis.Vertical, 30) return item.rect.height"),
            30);
}

TEST_F(EngineApi, ValueTypeOperatorsAndHelpers) {
  // Each chunk boils its result down to one number, so operators, constructors and helpers of many
  // types can share a single loop.
  struct Case {
    const char* code;
    // Some rows combine two results. RoundToInt(2.5) * 10 + RoundToInt(3.5) is 2 * 10 + 4 = 24,
    // which shows halves going to the even neighbour. The sorted curve gives 2 * 10 + 2 = 22: the
    // first key's value is 2 and there are 2 keys.
    double expected;
  };
  // Several rows pin down edges. Color32 clamps 300 to 255 and -5 to 0; flooring -0.5 gives -1;
  // the inverse of 30 degrees reads as 330. Adding a key at a time already taken returns -1.
  // RemoveKey counts from 0 and ignores index 9, although the keys array read in Lua starts at 1.
  // A vector (30, 40, 0) of length 50 clamped to 5 becomes (3, 4, 0).
  const Case cases[] = {
      {"return (Engine.Vector2.New(2, 3) * Engine.Vector2.New(4, 5)).y", 15},
      {"return (Engine.Vector3.New(2, 3, 4) * Engine.Vector3.New(1, 0, 2)).z", 8},
      {"return (-Engine.Vector4.New(1, 2, 3, 4)).w", -4},
      {"return (Engine.Vector2.New(6, 8) / 2).x", 3},
      {"return (Engine.Vector2Int.New(2, 3) * Engine.Vector2Int.New(4, 5)).y", 15},
      {"return (Engine.Vector3Int.New(1, 2, 3) * 2 - Engine.Vector3Int.one).z", 5},
      {"return Engine.Vector2Int.RoundToInt(Engine.Vector2.New(2.5, -1.5)).x", 2},
      {"return Engine.Vector3Int.FloorToInt(Engine.Vector3.New(0, 0, -0.5)).z", -1},
      {"return Engine.Vector2Int.New(3, 4).magnitude", 5},
      {"return (Engine.Vector3.New(5, 5, 5) - Engine.Vector3.one).y", 4},
      {"return Engine.Vector3.ClampMagnitude(Engine.Vector3.New(30, 40, 0), 5).y", 4},
      {"local v = Engine.Vector3.New(0, 3, 4) v:Normalize() return v.z", 0.8},
      {"return (Engine.Quaternion.Euler(0, 90, 0) * Engine.Vector3.forward).x", 1},
      {"local q = Engine.Quaternion.AngleAxis(90, Engine.Vector3.up) return Engine.Quaternion.Angle(q * q, "
       "Engine.Quaternion.Euler(0, 180, 0))",
       0},
      {"return Engine.Quaternion.Inverse(Engine.Quaternion.Euler(0, 30, 0)).eulerAngles.y", 330},
      {"return Engine.Quaternion.Slerp(Engine.Quaternion.identity, Engine.Quaternion.Euler(0, 90, 0), "
       "0.5).eulerAngles.y",
       45},
      {"return Engine.Color32.New(300, -5, 128).r + Engine.Color32.New(300, -5, 128).g", 255},
      {"return Engine.Color32.New(0, 0, 0).a", 255},
      {"return Engine.Color.New(1, 0.5, 0, 1):ToColor32().g", 128},
      {"return (Engine.Color.white - Engine.Color.red).g", 1},
      {"return (Engine.Color.New(1, 1, 1, 1) / 4).a", 0.25},
      {"local m = Engine.Matrix4x4.TRS(Engine.Vector3.New(1, 2, 3), Engine.Quaternion.identity, Engine.Vector3.one * "
       "2) "
       "return m:MultiplyPoint(Engine.Vector3.one).z",
       5},
      {"local m = Engine.Matrix4x4.Translate(Engine.Vector3.New(1, 2, 3)) return (m * m.inverse):Get(0, 3)", 0},
      {"return (Engine.Matrix4x4.Scale(Engine.Vector3.New(2, 3, 4)) * Engine.Vector4.New(1, 1, 1, 1)).z", 4},
      {"return Engine.Mathf.RoundToInt(2.5) * 10 + Engine.Mathf.RoundToInt(3.5)", 24},
      {"return Engine.Mathf.Clamp(12, 0, 10) + Engine.Mathf.Clamp01(-3)", 10},
      {"return Engine.Mathf.DeltaAngle(350, 10)", 20},
      {"return Engine.Mathf.Log(8, 2)", 3},
      {"return Engine.Mathf.PI", 3.14159265},
      {"return Engine.Mathf.Approximately(0.1 + 0.2, 0.3) and 1 or 0", 1},
      {"return Engine.AnimationCurve.Linear(0, 0, 2, 10):Evaluate(0.5)", 2.5},
      {"local c = Engine.AnimationCurve.New() c:AddKey(0, 1) c:AddKey(1, 3) return c:AddKey(1, 5)", -1},
      {"local c = Engine.AnimationCurve.New({Engine.Keyframe.New(1, 4), Engine.Keyframe.New(0, 2)}) "
       "return c.keys[1].value * 10 + c.length",
       22},
      {"local c = Engine.AnimationCurve.Constant(0, 1, 7) c:RemoveKey(0) c:RemoveKey(9) return c.length", 1},
  };
  // The tolerance absorbs floating-point rounding in the rotations and in the shortened value of
  // pi. A failing row prints its own Lua code, since the loop shares one source line.
  for (const auto& c : cases) EXPECT_NEAR(number(c.code), c.expected, 1e-4) << c.code;

  EXPECT_TRUE(truth("return Engine.Quaternion.Euler(0, 0, 0) == Engine.Quaternion.identity"));
  // Two separately built values are equal when their parts are equal; they need not be the same
  // Lua object.
  EXPECT_TRUE(truth("return Engine.Color32.New(1, 2, 3, 4) == Engine.Color32.New(1, 2, 3, 4)"));
  EXPECT_TRUE(truth("return Engine.Vector4.one ~= Engine.Vector4.zero"));
  EXPECT_TRUE(
      truth("return Engine.Matrix4x4.identity == Engine.Matrix4x4.TRS(Engine.Vector3.zero, "
            "Engine.Quaternion.identity, Engine.Vector3.one)"));
  EXPECT_EQ(text("return tostring(Engine.Quaternion.identity)"), "(0.00000, 0.00000, 0.00000, 1.00000)");
  EXPECT_EQ(text("return tostring(Engine.Color32.New(1, 2, 3, 4))"), "RGBA(1, 2, 3, 4)");
  EXPECT_EQ(text("return tostring(Engine.Vector2.New(1, 2))"), "(1.00, 2.00)");
  // Every transfer copies: changing a read value leaves the source alone.
  EXPECT_EQ(number("local q = Engine.Quaternion.identity q.w = 5 return Engine.Quaternion.identity.w"), 1);

  EXPECT_EQ(number("return Engine.LayerMask.NameToLayer('UI')"), 5);
  EXPECT_EQ(number("return Engine.LayerMask.NameToLayer('Nope')"), -1);
  // A mask has one bit per layer index: UI is layer 5, worth 32, and Water adds 16, which makes
  // 48. The unknown name adds nothing and raises no error, although NameToLayer gives -1 for it.
  EXPECT_EQ(number("return Engine.LayerMask.GetMask({'UI', 'Water', 'Nope'})"), 48);
  // Layer names live outside the Lua state, so this one would still be there for later tests if
  // the fixture did not reset the layers.
  EXPECT_EQ(text("Engine.LayerMask.SetLayerName(8, 'Enemies') return Engine.LayerMask.LayerToName(8)"), "Enemies");
  EXPECT_EQ(number("local g = Engine.GameObject.New('L') g.layer = Engine.LayerMask.NameToLayer('Enemies') "
                   "return g.layer"),
            8);
}

TEST_F(EngineApi, AdditiveSceneLoadAndItsEvents) {
  // The callback fills the scene when it is loaded, not when it is registered. Its two objects
  // become the scene's roots in the order they are created.
  engine::SceneManager::registerScene("Shop", [](engine::Scene) {
    engine::GameObject::create("ShopRoot");
    engine::GameObject::create("Counter");
  });
  // The listeners write to one shared list, so the order between different kinds of event can be
  // checked and not just that each one fired. The scene count and the active scene are noted
  // before the load for later comparison.
  state.doString(R"(
    events = {}
    SM = Engine.SceneManager
    loadedId = SM.AddSceneLoadedListener(function(scene, mode)
      events[#events + 1] = 'loaded ' .. scene.name .. ' ' .. mode
    end)
    SM.AddActiveSceneChangedListener(function(old, new)
      events[#events + 1] = 'active ' .. new.name
    end)
    SM.AddSceneUnloadedListener(function(scene) events[#events + 1] = 'unloaded ' .. scene.name end)
    before = SM.sceneCount
    first = SM.GetActiveScene()
    op = SM.LoadSceneAsync('Shop', Engine.LoadSceneMode.Additive)
    done = false
    op:OnCompleted(function(o) done = o.isDone end)
  )");
  // Asking for the load does not complete it. The steps of the loop that follow do, and they also
  // run the OnCompleted callback that sets done.
  EXPECT_FALSE(truth("return op.isDone"));
  for (int i = 0; i < 3; ++i) runtime.loop().step(0.1);
  EXPECT_TRUE(truth("return op.isDone and done"));
  EXPECT_EQ(number("return SM.sceneCount - before"), 1);
  // An additive load leaves the active scene as it was; 'active Shop' enters the event list only
  // with the explicit SetActiveScene call further down.
  EXPECT_TRUE(truth("return SM.GetActiveScene() == first"));
  state.doString(R"(
    shop = SM.GetSceneByName('Shop')
    roots = shop:GetRootGameObjects()
  )");
  EXPECT_TRUE(truth("return shop.isLoaded and shop.isValid and shop.rootCount == 2"));
  EXPECT_EQ(text("return roots[1].name .. ',' .. roots[2].name"), "ShopRoot,Counter");
  // Scene indexes count from 0, so the newest scene is at sceneCount - 1, while the roots table is
  // a Lua array and starts at 1.
  EXPECT_TRUE(truth("return roots[1].scene == shop and SM.GetSceneAt(SM.sceneCount - 1) == shop"));
  EXPECT_TRUE(truth("return SM.SetActiveScene(shop) and SM.GetActiveScene().name == 'Shop'"));
  // New objects go into the active scene, which is now Shop.
  EXPECT_TRUE(truth("return Engine.GameObject.New('Later').scene == shop"));

  // Removes one listener by the id it was given; the other two must keep reporting during the
  // unload.
  state.doString("SM.RemoveListener(loadedId) unload = SM.UnloadSceneAsync(shop)");
  for (int i = 0; i < 3; ++i) runtime.loop().step(0.1);
  // The scene's objects end with it, so a root kept in a Lua table now compares equal to nil.
  EXPECT_TRUE(truth("return unload.isDone and not shop.isLoaded and roots[1] == nil"));
  // The 1 after the first Shop is the Additive mode. Unloading the active scene reports the unload
  // first and then the change to the scene that takes over, whose name is read from C++ because
  // the test does not choose it.
  EXPECT_EQ(text("return table.concat(events, ';')"),
            "loaded Shop 1;active Shop;unloaded Shop;active " + engine::SceneManager::getActiveScene().name());
  // For a scene that was never registered the result is nil and not an operation, so a script must
  // check before using it.
  EXPECT_TRUE(truth("return SM.LoadSceneAsync('NoSuchScene') == nil and not SM.HasScene('NoSuchScene')"));
}

TEST_F(EngineApi, PlayerPrefsRoundTripInTheDataFolder) {
  // In a raw C++ string the \0 reaches Lua as written, and Lua turns it into a zero byte, so the
  // stored name is 12 bytes long. The last value is set after Save on purpose, to be lost below.
  state.doString(R"(
    P = Engine.PlayerPrefs
    P.SetInt('level', 7)
    P.SetFloat('volume', 0.25)
    P.SetString('name', 'Ada\0Lovelace')
    P.Save()
    P.SetInt('unsaved', 1)
  )");
  EXPECT_EQ(engine::Prefs::filePath(), (dir.path / "data" / "prefs.sqlite").string());
  // Dropping the open file loses what was not saved and keeps what was.
  engine::Prefs::close();
  // This read opens the file again, so the value comes from disk and not from memory.
  EXPECT_EQ(number("return P.GetInt('level')"), 7);
  EXPECT_NEAR(number("return P.GetFloat('volume')"), 0.25, 1e-6);
  EXPECT_EQ(text("return P.GetString('name')"), std::string("Ada\0Lovelace", 12));
  EXPECT_FALSE(truth("return P.HasKey('unsaved')"));
  // A missing key gives the default passed in, here 42.
  EXPECT_EQ(number("return P.GetInt('unsaved', 42)"), 42);
  // A key read as another type gives the default.
  EXPECT_EQ(text("return P.GetString('level', 'none')"), "none");
  EXPECT_TRUE(truth("P.DeleteKey('level') return not P.HasKey('level') and P.HasKey('volume')"));
  EXPECT_TRUE(truth("P.DeleteAll() return not P.HasKey('volume')"));
}

// A loopback HTTP server started by the test; answers GET/HEAD /hello, POST/PUT /echo, and 404
// (not counted) for anything else.
struct LoopbackServer {
  testsupport::LoopbackHttpServer server;
  // Filled in by the handler and compared after the response has come back.
  std::string seenHeader;
  // Atomic because the handlers run on the server's threads and the test reads the count from its
  // own.
  std::atomic<int> requests{0};

  // Routes are added before start, so the server already knows them when the first request
  // arrives. The start is checked with EXPECT because gtest's ASSERT macros return from the
  // function, which a constructor does not allow.
  LoopbackServer() {
    // One request per connection, so stopping never waits for an idle kept-alive one.
    server->set_keep_alive_max_count(1);
    // httplib also sends HEAD requests through the GET handler, so a HEAD on this path raises the
    // counter too.
    server->Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      // Stored only when the header is present, so the HEAD request, which does not carry it,
      // cannot wipe the value left by the GET.
      if (req.has_header("X-Ask")) seenHeader = req.get_header_value("X-Ask");
      res.set_header("X-Answer", "yes");
      res.set_content(std::string(5000, 'h'), "text/plain");
    });
    server->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      res.set_content("post:" + req.body, "text/plain");
    });
    server->Put("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      res.set_content("put:" + req.body, "text/plain");
    });
    EXPECT_TRUE(server.start());
  }
  // Stopped before the counters its handlers touch go away.
  ~LoopbackServer() { server.stop(); }
  std::string url(const std::string& path) const { return server.url(path); }
};

TEST_F(EngineApi, WebRequestsRunAsAsyncOperations) {
  LoopbackServer srv;
  state.setGlobal("base", srv.url(""));
  // Headers are set before sending. The Lua escape puts a real line break in the header name;
  // SetRequestHeader answers false, and the request is sent all the same to show how it ends. The
  // four operations are kept in a table for the checks on completion.
  state.doString(R"(
    W = Engine.WebRequest
    get = W.Get(base .. '/hello')
    get:SetRequestHeader('X-Ask', 'please')
    bad = W.Get(base .. '/hello')
    refused = bad:SetRequestHeader('Bad\nName', 'x')
    bad:SendWebRequest()
    getOp = get:SendWebRequest()
    completed = 0
    getOp:OnCompleted(function() completed = completed + 1 end)
    post = W.Post(base .. '/echo', 'a=1&b=2')
    post:SetRequestHeader('Content-Type', 'application/x-www-form-urlencoded')
    put = W.Put(base .. '/echo', 'payload')
    head = W.Head(base .. '/hello')
    missing = W.New(Engine.WebMethod.Get, base .. '/nowhere')
    ops = { post:SendWebRequest(), put:SendWebRequest(), head:SendWebRequest(), missing:SendWebRequest() }
  )");
  EXPECT_TRUE(truth("return refused == false and not get.isDone and getOp.isDone == false"));
  // No request finishes during the call that sent it; the transfers run in the frame loop.
  for (int i = 0; i < 2000 && !truth("return get.isDone and bad.isDone and post.isDone and put.isDone and head.isDone "
                                     "and missing.isDone");
       ++i) {
    // Transfers advance when the loop steps, and the short sleep gives the server's threads time
    // to answer. With at most 2000 rounds, a request that never ends stops at the ASSERT below and
    // does not hang the test.
    runtime.loop().step(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(truth("return getOp.isDone and ops[1].isDone and ops[4].isDone"));
  // The callback was added after the request was sent and must run once, not again on later
  // frames.
  EXPECT_EQ(number("return completed"), 1);
  EXPECT_EQ(number("return get.responseCode"), 200);
  EXPECT_TRUE(truth("return get.result == Engine.WebResult.Success and get.error == ''"));
  EXPECT_EQ(number("return #get.text"), 5000);
  // Lookup by name ignores case: the server sent X-Answer. The table from GetResponseHeaders is an
  // ordinary Lua table, so it is read with the spelling the server used.
  EXPECT_EQ(text("return get:GetResponseHeader('x-answer')"), "yes");
  EXPECT_EQ(text("return get:GetResponseHeaders()['X-Answer']"), "yes");
  EXPECT_TRUE(truth("return get:GetResponseHeader('X-Nothing') == nil"));
  EXPECT_EQ(srv.seenHeader, "please");
  EXPECT_NEAR(number("return get.downloadProgress"), 1, 1e-6);
  EXPECT_EQ(number("return get.downloadedBytes"), 5000);
  EXPECT_EQ(text("return post.text"), "post:a=1&b=2");
  EXPECT_EQ(text("return put.text"), "put:payload");
  // A HEAD response has the status but no body, even though the handler sets 5000 bytes of
  // content.
  EXPECT_TRUE(truth("return head.responseCode == 200 and head.text == ''"));
  // An answer of 404 means the server was reached, so it counts as an HTTP error and not as a
  // network error. The next test shows the opposite case, with response code 0.
  EXPECT_TRUE(truth("return missing.responseCode == 404 and missing.isHttpError and not missing.isNetworkError"));
  EXPECT_TRUE(truth("return missing.result == Engine.WebResult.ProtocolError"));
  // A request with a refused header fails without reaching the server.
  EXPECT_TRUE(truth("return bad.result ~= Engine.WebResult.Success and bad.responseCode == 0 and bad.error ~= ''"));
  // The four are get, head, post and put. The unknown path has no handler to count it, and the
  // request with the refused header was never sent out.
  EXPECT_EQ(srv.requests.load(), 4);
}

TEST_F(EngineApi, WebRequestToAFileAndToANetworkError) {
  LoopbackServer srv;
  const std::string target = (dir.path / "download.bin").string();
  state.setGlobal("url", srv.url("/hello"));
  state.setGlobal("target", target);
  // The test relies on nothing listening on port 1, so the connection fails before any HTTP answer
  // exists.
  state.setGlobal("closedUrl", std::string("http://127.0.0.1:1/"));
  // The target file is named before the request is sent. The timeout limits how long the second
  // request may wait if its connection is not turned down at once.
  state.doString(R"(
    file = Engine.WebRequest.Get(url)
    file.downloadFile = target
    file:SendWebRequest()
    refused = Engine.WebRequest.Get(closedUrl)
    refused.timeout = 5
    refused:SendWebRequest()
  )");
  for (int i = 0; i < 2000 && !truth("return file.isDone and refused.isDone"); ++i) {
    runtime.loop().step(0.01);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(truth("return file.isDone and refused.isDone"));
  EXPECT_EQ(number("return file.responseCode"), 200);
  // The body goes to the file instead of memory, so text stays empty although the request
  // succeeded.
  EXPECT_EQ(text("return file.text"), "");
  // Opened in binary mode so that the bytes are compared as written.
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(5000, 'h'));
  EXPECT_TRUE(truth("return refused.isNetworkError and refused.responseCode == 0 and refused.error ~= ''"));
  // The property can be set but not read. The walk over the documented names allows for such
  // members and counts them as present.
  EXPECT_THROW(state.doString("return file.downloadFile"), LuaError);
}

TEST_F(EngineApi, BundlesLoadTheirAssetsUntilUnloaded) {
  using engine::bundle_format::Item;
  // The bundle holds one text and one 8 by 4 image, so filtering by type and loading by name each
  // have something to find and something to leave out.
  const std::string path =
      dir.write("ui.bundle", engine::bundle_format::write({Item{"Assets/UI/note.txt", "TextAsset", -1, "bundled text"},
                                                           Item{"Assets/UI/icon.png", "Sprite", -1, png(8, 4)}}));
  state.setGlobal("path", path);
  // The asset is asked for by its bare file name, without folder or extension, although it is
  // stored as Assets/UI/note.txt.
  state.doString(R"(
    bundle = Engine.AssetBundle.LoadFromFile(path)
    note = bundle:LoadAsset('note')
  )");
  EXPECT_EQ(text("return table.concat(bundle:GetAllAssetNames(), ',')"), "Assets/UI/note.txt,Assets/UI/icon.png");
  EXPECT_EQ(text("return note.text"), "bundled text");
  // The name matches but the type does not, which gives nil and not the text asset.
  EXPECT_TRUE(truth("return bundle:LoadAsset('note', typeof(Engine.Sprite)) == nil"));
  EXPECT_EQ(number("return bundle:LoadAsset('icon', typeof(Engine.Sprite)).width"), 8);
  EXPECT_EQ(number("return #bundle:LoadAllAssets()"), 2);
  EXPECT_EQ(number("return #bundle:LoadAllAssets(typeof(Engine.TextAsset))"), 1);
  EXPECT_TRUE(truth("return bundle:Contains('Assets/UI/icon.png') and not bundle:Contains('other')"));
  EXPECT_TRUE(truth("return #Engine.AssetBundle.GetAllLoadedAssetBundles() == 1"));
  EXPECT_TRUE(truth("return Engine.AssetBundle.LoadFromFile(path .. '.missing') == nil"));
  // Passing true ends the loaded assets together with the bundle, so note goes as well. Checks
  // that use either one must come before this line.
  EXPECT_TRUE(truth("bundle:Unload(true) return bundle == nil and note == nil"));
  EXPECT_TRUE(truth("return #Engine.AssetBundle.GetAllLoadedAssetBundles() == 0"));
  EXPECT_TRUE(
      truth("local h = Engine.Hash128.Parse(string.rep('0a', 16)) return h.isValid and tostring(h) == "
            "string.rep('0a', 16) and Engine.Hash128.Parse('xyz') == nil"));
}

TEST_F(EngineApi, ApplicationDeviceAndLog) {
  testsupport::LogCapture log;
  // Covers kinds of message that are not strings: a table, nil and a number. An object passed
  // after the message serves as context. Assert logs its text only when the condition is false, so
  // 'never logged' must not show up.
  state.doString(R"(
    Engine.Debug.Log({})
    Engine.Debug.Log(nil)
    Engine.Debug.LogWarning(12.5)
    Engine.Debug.LogError('broken', Engine.GameObject.New('Ctx'))
    Engine.Debug.Assert(1 == 2, 'math is off')
    Engine.Debug.Assert(true, 'never logged')
    Engine.Application.OpenURL('https://example.invalid/page')
    Engine.Application.Quit(3)
  )");
  // A table prints with its address, which differs from run to run, so only the start of the text
  // is matched.
  EXPECT_EQ(log.count("table: 0x"), 1);
  EXPECT_EQ(log.count("nil"), 1);
  EXPECT_EQ(log.count("12.5"), 1);
  EXPECT_EQ(log.count("broken"), 1);
  EXPECT_EQ(log.count("math is off"), 1);
  EXPECT_EQ(log.count("never logged"), 0);
  // OpenURL and Quit leave a record that can be read here, and the script keeps running after
  // both. ASSERT guards the index on the next line.
  ASSERT_EQ(engine::App::openedURLs().size(), 1u);
  EXPECT_EQ(engine::App::openedURLs()[0], "https://example.invalid/page");
  EXPECT_TRUE(engine::App::quitRequested());
  EXPECT_EQ(engine::App::quitCode(), 3);

  EXPECT_EQ(text("return Engine.Application.persistentDataPath"), (dir.path / "data").string());
  EXPECT_EQ(text("return Engine.Application.streamingAssetsPath"), (dir.path / "packaged").string());
  EXPECT_TRUE(truth("return Engine.Application.platform == Engine.RuntimePlatform.LinuxPlayer"));
  // These setters stand in for a phone, so that scripts' view of one can be checked on any
  // machine. The fixture's destructor puts App back.
  engine::App::setPlatform(engine::RuntimePlatform::Android);
  engine::App::setInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  engine::App::setSystemLanguage(engine::SystemLanguage::ChineseSimplified);
  engine::App::setScreenSize(1920, 1080);
  EXPECT_TRUE(
      truth("return Engine.Application.isMobilePlatform and Engine.Application.platform == "
            "Engine.RuntimePlatform.Android"));
  EXPECT_TRUE(
      truth("return Engine.Application.internetReachability == "
            "Engine.NetworkReachability.ReachableViaCarrierDataNetwork"));
  EXPECT_TRUE(truth("return Engine.Application.systemLanguage == Engine.SystemLanguage.ChineseSimplified"));
  // Both sizes in one number: 1920 * 10000 + 1080 = 19201080.
  EXPECT_EQ(number("return Engine.Screen.width * 10000 + Engine.Screen.height"), 19201080);
  // A width of 0 is refused, and the earlier 1920 stays.
  EXPECT_EQ(number("Engine.Screen.SetResolution(0, 5) return Engine.Screen.width"), 1920);
  EXPECT_EQ(number("Engine.Screen.sleepTimeout = Engine.SleepTimeout.NeverSleep return Engine.Screen.sleepTimeout"),
            -1);
  // Written through Application and read through Time: the two names share one setting.
  EXPECT_EQ(number("Engine.Application.targetFrameRate = 30 return Engine.Time.targetFrameRate"), 30);
  EXPECT_EQ(text("return Engine.SystemInfo.deviceUniqueIdentifier"), engine::App::deviceUniqueIdentifier());
  EXPECT_EQ(number("return Engine.SystemInfo.processorCount"), engine::App::processorCount());
  // Assigning to a read-only property raises an error and is not silently ignored.
  EXPECT_THROW(state.doString("Engine.Application.platform = 3"), LuaError);
}

TEST_F(EngineApi, TimeReadsTheWholeClock) {
  // Two steps of 0.25 s bring the clock to 0.5. The real-time reading must give the same, so it
  // follows the steps and not the machine's clock. A quarter is exact in binary, which allows the
  // tight tolerance.
  runtime.loop().step(0.25);
  runtime.loop().step(0.25);
  EXPECT_NEAR(number("return Engine.Time.timeAsDouble"), 0.5, 1e-9);
  EXPECT_NEAR(number("return Engine.Time.realtimeSinceStartupAsDouble"), 0.5, 1e-9);
  EXPECT_FALSE(truth("return Engine.Time.inFixedTimeStep"));
  EXPECT_NEAR(number("Engine.Time.maximumDeltaTime = 0.1 return Engine.Time.maximumDeltaTime"), 0.1, 1e-6);
  EXPECT_GT(number("return Engine.Time.tickCount"), 0);
}

// Registration is idempotent and any order works: a module's registration brings what it builds on.
TEST(EngineApiRegistration, AnyOrderAnyNumberOfTimes) {
  // Does not use the fixture, because the fixture registers all the bindings up front and the
  // point here is to begin with the web module alone.
  engine::Runtime runtime;
  LuaState state;
  engine::lua::registerWebBindings(state);
  EXPECT_EQ(state.doString("return Engine.Vector3.New(1, 2, 3).y")[0].toNumber(), 2);
  EXPECT_EQ(state.doString("return Engine.GameObject.New('x').name")[0].toString(), "x");
  engine::lua::registerEngineBindings(state);
  engine::lua::registerCoreBindings(state);
  engine::lua::registerEngineBindings(state);
  // Scripts' own additions to a class table survive a repeated registration.
  state.doString("function Engine.GameObject:Hide() self:SetActive(false) end");
  // The function Hide was added by a script, so a registration that built the class tables anew
  // would lose it and the call below would fail.
  engine::lua::registerEngineBindings(state);
  EXPECT_FALSE(state.doString("local g = Engine.GameObject.New('z') g:Hide() return g.activeSelf")[0].truthy());
}

// Every name docs/scripting.md lists in its engine section exists in the state. The walk runs in
// Lua: class paths resolve from the globals, and each member reads without a "does not exist"
// error, on a sample instance for classes with instance members or on the class table.
TEST_F(EngineApi, EveryDocumentedNameExists) {
  // The document is read from the source tree, whose location comes from the environment. The
  // ASSERT must stop the test when the variable is unset, since a std::string cannot be built from
  // a null pointer.
  const char* source = std::getenv("HALVORN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // These files exist to give one loaded instance per asset type for the samples table. Their
  // content hardly matters, because the walk asks whether members can be read, not what they hold.
  resource("Doc/note.txt", "n");
  resource("Doc/icon.png", png(2, 2));
  resource("Doc/beep.wav", wav(8000, 10));
  resource("Doc/face.ttf", "font bytes");
  resource("Doc/Panel.prefab", R"({ "name": "Panel" })");
  const std::string bundle =
      dir.write("doc.bundle", engine::bundle_format::write({{"Assets/x.txt", "TextAsset", -1, "x"}}));
  state.setGlobal("docPath", std::string(source) + "/docs/scripting.md");
  state.setGlobal("bundlePath", bundle);
  // With a sample, a member exists if reading it raises no error, even when the value is nil: a
  // root transform's parent is nil but present. Failing that, the class table is tried for static
  // members. Without a sample there is just the class table, where nil means absent. A sample that
  // failed to load leaves its key unset, so its class is judged by that stricter rule.
  state.doString(R"lua(
    local E = Engine
    local go = E.GameObject.New('Sample', typeof(E.Walker))
    local ui = E.GameObject.New('SampleUI', typeof(E.RectTransform))
    local cam = E.GameObject.New('SampleCam', typeof(E.Camera))
    cam.tag = 'MainCamera'
    samples = {
      ['Engine.Object'] = go, ['Engine.GameObject'] = go, ['Engine.Component'] = go.transform,
      ['Engine.Behaviour'] = go:GetComponent('Walker'), ['Engine.Transform'] = go.transform,
      ['Engine.RectTransform'] = ui.transform,
      ['Engine.Vector2'] = E.Vector2.New(), ['Engine.Vector3'] = E.Vector3.New(),
      ['Engine.Vector4'] = E.Vector4.New(), ['Engine.Quaternion'] = E.Quaternion.New(),
      ['Engine.Vector2Int'] = E.Vector2Int.New(), ['Engine.Vector3Int'] = E.Vector3Int.New(),
      ['Engine.Color'] = E.Color.New(), ['Engine.Color32'] = E.Color32.New(), ['Engine.Rect'] = E.Rect.New(),
      ['Engine.Matrix4x4'] = E.Matrix4x4.identity, ['Engine.Keyframe'] = E.Keyframe.New(),
      ['Engine.AnimationCurve'] = E.AnimationCurve.New(), ['Engine.Scene'] = E.SceneManager.GetActiveScene(),
      ['Engine.TextAsset'] = E.Resources.Load('Doc/note'), ['Engine.Sprite'] = E.Resources.Load('Doc/icon'),
      ['Engine.AudioClip'] = E.Resources.Load('Doc/beep'), ['Engine.Font'] = E.Resources.Load('Doc/face'),
      ['Engine.TemplateAsset'] = E.Resources.Load('Doc/Panel'),
      ['Engine.AssetBundle'] = E.AssetBundle.LoadFromFile(bundlePath),
      ['Engine.Hash128'] = E.Hash128.Parse(string.rep('0', 32)),
      ['Engine.AsyncOperation'] = E.Resources.UnloadUnusedAssets(),
      ['Engine.WebRequest'] = E.WebRequest.Get('http://127.0.0.1:1/'),
      ['Engine.Texture2D'] = E.Texture2D.New(2, 2), ['Engine.RenderTexture'] = E.RenderTexture.New(2, 2),
      ['Engine.Ray'] = E.Ray.New(E.Vector3.New(), E.Vector3.New(0, 0, 1)),
      ['Engine.Camera'] = cam:GetComponent(typeof(E.Camera)),
      ['Engine.Material'] = E.Material.New('UI/Default'),
    }

    local function resolve(path)
      local v = _G
      for part in path:gmatch('[^.]+') do
        if type(v) ~= 'table' then return nil end
        v = v[part]
      end
      return v
    end

    -- Nil when the member exists, else why not.
    function missing(class, member)
      local cls = resolve(class)
      if cls == nil then return class .. ' does not exist' end
      local sample = samples[class]
      if sample ~= nil then
        local ok, err = pcall(function() return sample[member] end)
        if ok or tostring(err):find('write-only', 1, true) then return nil end
        -- Static properties are read on the class table.
        local okStatic, v = pcall(function() return cls[member] end)
        if okStatic and v ~= nil then return nil end
        return class .. '.' .. member .. ': ' .. tostring(err)
      end
      local ok, v = pcall(function() return cls[member] end)
      if ok and v ~= nil then return nil end
      return class .. '.' .. member .. ' does not exist'
    end

    -- The engine section: "### `Engine.X`" headings, then bullets naming members in backticks
    -- before the " — " that starts their description (continuation lines likewise).
    function walk()
      local f = assert(io.open(docPath))
      local doc = f:read('*a')
      f:close()
      local first = doc:find('\n## Engine classes\n', 1, true)
      local last = doc:find('\n## ', first + 1, true)
      local section = doc:sub(first, last)
      local problems, checked, class = {}, 0, nil
      for line in section:gmatch('[^\n]*') do
        local heading = line:match('^### `([%w_.]+)`')
        if heading then
          class = heading
          if resolve(class) == nil then problems[#problems + 1] = class .. ' does not exist' end
          checked = checked + 1
        elseif class and (line:match('^%- `') or line:match('^  `')) then
          local names = line:gsub(' — .*', '')
          for name in names:gmatch('`([%a_][%w_]*)') do
            local why = missing(class, name)
            if why then problems[#problems + 1] = why end
            checked = checked + 1
          end
        end
      end
      return table.concat(problems, '\n'), checked
    end
  )lua");
  // The walker reports what is absent.
  for (const char* absent : {"'Engine.GameObject', 'NoSuchMember'", "'Engine.Time', 'noSuchClock'",
                             "'Engine.NoSuchClass', 'x'", "'Engine.Mathf', 'NoSuch'", "'Engine.Space', 'Nowhere'"})
    EXPECT_TRUE(truth(std::string("return missing(") + absent + ") ~= nil")) << absent;
  // The opposite check: a missing function that reported everything as absent would pass the loop
  // above but fail here.
  EXPECT_TRUE(truth("return missing('Engine.GameObject', 'activeSelf') == nil"));
  // Returns the problems joined by line breaks and the number of names checked. If the engine
  // section is the last in the document, no further heading is found and the section runs to the
  // end of the text.
  auto r = state.doString("return walk()");
  ASSERT_EQ(r.size(), 2u);
  // Comparing with an empty string makes a failure print the absent names themselves.
  EXPECT_EQ(r[0].toString(), "");
  // The section was found and read (a moved heading would make the walk check nothing).
  EXPECT_GT(r[1].toNumber(), 100);
}

}  // namespace
