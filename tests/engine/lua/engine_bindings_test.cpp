// The engine's own classes as scripts see them.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace {

using engine::lua::LuaError;
using engine::lua::LuaState;

// The smallest scriptable component: one counter and one method that bumps it, so a test can tell
// from turns that a call made in Lua reached the C++ object.
class Spinner : public engine::Behaviour {
  ENGINE_OBJECT(Spinner, engine::Behaviour)
 public:
  Spinner() = default;
  int turns = 0;
  void Turn() { ++turns; }
};

struct EngineBindings : ::testing::Test {
  // Declared before state, so it is built first and destroyed last; the Lua state is gone before
  // the runtime goes down.
  engine::Runtime runtime;
  LuaState state;
  // The engine classes are registered first because Spinner names engine::Behaviour as its base.
  // That base is what lets scripts read gameObject and enabled on a Spinner, since only Turn and
  // turns are bound here.
  EngineBindings() {
    engine::lua::registerEngineBindings(state);
    state.beginClass<Spinner, engine::Behaviour>("Spinner")
        .method<&Spinner::Turn>("Turn")
        .readonlyField<&Spinner::turns>("turns")
        .endClass();
    // Puts the class into the Engine table as well; the plain global Spinner stays and is the name
    // the tests use.
    state.doString("Engine.Spinner = Spinner");
  }
  // Gives the first result of the chunk as a number. -12345 comes back when the chunk returns
  // nothing or something that is not a number; no test expects it, so such a chunk fails its
  // comparison.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  std::string text(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? "" : r[0].toString();
  }
};

TEST_F(EngineBindings, ValueTypes) {
  struct Case {
    const char* code;
    double expected;
  };
  // Each chunk packs its answer into one number. The first sums to (2, 3, 4), and 2 + 3 * 10 + 4 *
  // 100 = 432, so a swapped component would show. Setting a.x on Vector3.one must not change the
  // next read of one, which means each read gives a fresh value. Moving the centre of a 10 by 10
  // rect to the origin puts x at 0 - 10 / 2 = -5.
  const Case cases[] = {
      {"local V = Engine.Vector3 local v = V.New(1, 2, 3) + V.New(1, 1, 1) return v.x + v.y * 10 + v.z * 100", 432},
      {"local v = Engine.Vector3.New(3, 4, 0) return v.magnitude", 5},
      {"local v = Engine.Vector3.New(1, 2, 3) * 2 return v.z", 6},
      {"local v = 2 * Engine.Vector3.New(1, 2, 3) return v.y", 4},
      {"local v = -Engine.Vector3.New(1, 2, 3) return v.x", -1},
      {"return Engine.Vector3.Dot(Engine.Vector3.up, Engine.Vector3.New(5, 7, 9))", 7},
      {"return Engine.Vector3.Cross(Engine.Vector3.right, Engine.Vector3.up).z", 1},
      {"return (Engine.Vector3.New() == Engine.Vector3.zero) and 1 or 0", 1},
      {"local a = Engine.Vector3.one a.x = 5 return Engine.Vector3.one.x", 1},
      {"return Engine.Vector2.Distance(Engine.Vector2.New(0, 0), Engine.Vector2.New(3, 4))", 5},
      {"return (Engine.Vector4.New(1, 2, 3, 4) * 2).w", 8},
      {"return (Engine.Color.red * 0.5).r", 0.5},
      {"return Engine.Color.New(1, 0, 0).a", 1},
      {"return Engine.Color.ParseHtmlString('#00FF00').g", 1},
      {"return Engine.Color.ParseHtmlString('nonsense') == nil and 1 or 0", 1},
      {"local r = Engine.Rect.New(1, 2, 10, 20) return r.xMax + r.yMax", 33},
      {"local r = Engine.Rect.New(0, 0, 10, 10) return r:Contains(Engine.Vector2.New(5, 5)) and 1 or 0", 1},
      {"local r = Engine.Rect.New(0, 0, 10, 10) r.center = Engine.Vector2.New(0, 0) return r.x", -5},
  };
  for (const auto& c : cases) EXPECT_NEAR(number(c.code), c.expected, 1e-5) << c.code;
  EXPECT_EQ(text("return tostring(Engine.Vector3.New(1, 2, 3))"), "(1.00, 2.00, 3.00)");
  EXPECT_EQ(text("return Engine.Color.ToHtmlStringRGB(Engine.Color.blue)"), "0000FF");
}

TEST_F(EngineBindings, GameObjectsAndComponents) {
  // The variables go and child are deliberately global: every line below is a separate chunk in
  // the same state and builds on what earlier ones left, so the order matters.
  EXPECT_EQ(text("go = Engine.GameObject.New('Hero') return go.name"), "Hero");
  EXPECT_EQ(number("local s = go:AddComponent(typeof(Spinner)) s:Turn() s:Turn() return s.turns"), 2);
  // AddComponent above takes typeof(Spinner) while GetComponent takes the class table itself; both
  // forms must name the same type. The == compares the engine object behind the two values.
  EXPECT_EQ(number("return go:GetComponent(Spinner).gameObject == go and 1 or 0"), 1);
  EXPECT_EQ(number("return Engine.GameObject.Find('Hero') == go and 1 or 0"), 1);
  EXPECT_EQ(number("return go:GetComponent(Spinner).enabled and 1 or 0"), 1);
  EXPECT_EQ(number("go:SetActive(false) return go.activeSelf and 1 or 0"), 0);
  EXPECT_EQ(number("child = Engine.GameObject.New('Child') child.transform:SetParent(go.transform) "
                   "return go.transform.childCount"),
            1);
  EXPECT_EQ(number("child.transform.localPosition = Engine.Vector3.New(1, 2, 3) "
                   "return child.transform.localPosition.y"),
            2);
  // Destroying go takes its child with it. Neither variable is reassigned, so the test relies on a
  // reference to a destroyed object comparing equal to nil.
  EXPECT_EQ(number("Engine.Object.DestroyImmediate(go) return (go == nil and child == nil) and 1 or 0"), 1);
  EXPECT_EQ(number("return Engine.GameObject.Find('Hero') == nil and 1 or 0"), 1);
}

TEST_F(EngineBindings, TimeFollowsTheFrameLoop) {
  // The step length is given by hand, so no real clock is involved: two steps make frameCount 2,
  // and deltaTime is the length of the latest step, not the sum.
  runtime.loop().step(0.25);
  runtime.loop().step(0.25);
  EXPECT_EQ(number("return Engine.Time.frameCount"), 2);
  EXPECT_NEAR(number("return Engine.Time.deltaTime"), 0.25, 1e-6);
  // timeScale can be written from a script, while frameCount is read only and assigning to it
  // raises an error that reaches the host as LuaError.
  EXPECT_EQ(number("Engine.Time.timeScale = 2 return Engine.Time.timeScale"), 2);
  EXPECT_THROW(state.doString("Engine.Time.frameCount = 4"), LuaError);
}

}  // namespace
