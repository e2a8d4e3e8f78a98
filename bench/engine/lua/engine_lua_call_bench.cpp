// A bound member call through the registration DSL against the same call through a
// hand-written lua_CFunction, in the same state and the same run. The goal: the bound call costs
// at most 1.3 times the hand-written one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"

namespace {

using engine::lua::LuaState;

struct Counter {
  int value = 0;
  int get() const { return value; }
  void set(int v) { value = v; }
};

// The same class with a property as well: its instances index through the function that also
// reads properties.
struct CounterWithValue : Counter {};

// The hand-written binding: a userdata holding a Counter*, a metatable whose __index is the
// method table, and two lua_CFunctions.
const char* kRawMeta = "bench.RawCounter";

int rawGetChecked(lua_State* L) {
  auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, kRawMeta));
  lua_pushinteger(L, c->get());
  return 1;
}
int rawSetChecked(lua_State* L) {
  auto* c = *static_cast<Counter**>(luaL_checkudata(L, 1, kRawMeta));
  c->set(static_cast<int>(luaL_checkinteger(L, 2)));
  return 0;
}
// The leanest possible form: no check of the receiver at all.
int rawGetUnchecked(lua_State* L) {
  auto* c = *static_cast<Counter**>(lua_touserdata(L, 1));
  lua_pushinteger(L, c->get());
  return 1;
}
int rawSetUnchecked(lua_State* L) {
  auto* c = *static_cast<Counter**>(lua_touserdata(L, 1));
  c->set(static_cast<int>(lua_tointeger(L, 2)));
  return 0;
}

// Two metatables made once: checked and unchecked methods.
void pushRaw(lua_State* L, Counter* c, bool checked) {
  *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = c;
  if (luaL_newmetatable(L, kRawMeta)) {
    lua_newtable(L);
    lua_pushcfunction(L, &rawGetChecked);
    lua_setfield(L, -2, "get");
    lua_pushcfunction(L, &rawSetChecked);
    lua_setfield(L, -2, "set");
    lua_setfield(L, -2, "__index");
    lua_newtable(L);
    lua_pushcfunction(L, &rawGetUnchecked);
    lua_setfield(L, -2, "get");
    lua_pushcfunction(L, &rawSetUnchecked);
    lua_setfield(L, -2, "set");
    lua_setfield(L, -2, "unchecked");
  }
  if (!checked) {
    // Same shape, other method table: a second metatable kept in the first.
    lua_getfield(L, -1, "uncheckedMeta");
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_getfield(L, -2, "unchecked");
      lua_setfield(L, -2, "__index");
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, "uncheckedMeta");
    }
    lua_remove(L, -2);
  }
  lua_setmetatable(L, -2);
}

class GameCounter : public engine::Behaviour {
  ENGINE_OBJECT(GameCounter, engine::Behaviour)
 public:
  int value = 0;
  int get() const { return value; }
  void set(int v) { value = v; }
};

constexpr int kCallsPerRun = 10000;
const char* kLoop = R"(
local o = ...
for i = 1, 10000 do
  o:set(i)
  if o:get() ~= i then error("wrong value") end
end
)";

struct Fixture {
  engine::Runtime runtime;
  LuaState state;
  Counter counter;
  engine::GameObject* go = nullptr;

  Fixture() {
    state.beginClass<Counter>("Counter").method<&Counter::get>("get").method<&Counter::set>("set").endClass();
    state.beginClass<CounterWithValue>("CounterWithValue")
        .method<&Counter::get>("get")
        .method<&Counter::set>("set")
        .property<&Counter::get, &Counter::set>("Value")
        .endClass();
    state.beginClass<engine::Object>("Engine.Object").endClass();
    state.beginClass<engine::Component, engine::Object>("Engine.Component").endClass();
    state.beginClass<engine::Behaviour, engine::Component>("Engine.Behaviour").endClass();
    state.beginClass<GameCounter, engine::Behaviour>("GameCounter")
        .method<&GameCounter::get>("get")
        .method<&GameCounter::set>("set")
        .endClass();
    go = engine::GameObject::create("bench");
  }

  // Runs the loop with the object the pusher leaves on the stack. Each benchmark compiles its
  // own copy of the loop so that the JIT traces of one do not serve (or fail) another.
  template <class Push>
  void run(benchmark::State& st, Push push) {
    lua_State* L = state.L();
    luaL_loadstring(L, kLoop);
    const int loopRef = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, loopRef);
      push(L);
      if (lua_pcall(L, 1, 0, 0) != 0) {
        st.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
      }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, loopRef);
    st.SetItemsProcessed(st.iterations() * kCallsPerRun * 2);
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_HandWrittenChecked(benchmark::State& st) {
  auto& f = fixture();
  f.run(st, [&](lua_State* L) { pushRaw(L, &f.counter, true); });
}
void BM_HandWrittenUnchecked(benchmark::State& st) {
  auto& f = fixture();
  f.run(st, [&](lua_State* L) { pushRaw(L, &f.counter, false); });
}
void BM_BoundMethod(benchmark::State& st) {
  auto& f = fixture();
  f.run(st, [&](lua_State* L) { engine::lua::Stack<Counter*>::push(L, &f.counter); });
}
void BM_BoundMethodWithProperties(benchmark::State& st) {
  auto& f = fixture();
  static CounterWithValue counter;
  f.run(st, [&](lua_State* L) { engine::lua::Stack<CounterWithValue*>::push(L, &counter); });
}
void BM_BoundEngineObjectMethod(benchmark::State& st) {
  auto& f = fixture();
  auto* c = f.go->getOrAddComponent<GameCounter>();
  f.run(st, [&](lua_State* L) { engine::lua::Stack<GameCounter*>::push(L, c); });
}

BENCHMARK(BM_HandWrittenChecked);
BENCHMARK(BM_HandWrittenUnchecked);
BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_BoundMethodWithProperties);
BENCHMARK(BM_BoundEngineObjectMethod);

// Prints the ratios the goal is about after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions the medians count; otherwise the single run.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      if (median) name = name.substr(0, name.rfind("_median"));
      if (median || !times_.count(name)) times_[name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* a, const char* b) {
      return times_.count(a) && times_.count(b) && times_[b] > 0 ? times_[a] / times_[b] : 0.0;
    };
    std::printf("bound / hand-written (luaL_checkudata):   %.2fx  (goal <= 1.30x)\n",
                ratio("BM_BoundMethod", "BM_HandWrittenChecked"));
    std::printf("bound / hand-written (no receiver check): %.2fx  (goal <= 1.30x)\n",
                ratio("BM_BoundMethod", "BM_HandWrittenUnchecked"));
    std::printf("bound, class with properties / hand-written (luaL_checkudata): %.2fx, (no check): %.2fx\n",
                ratio("BM_BoundMethodWithProperties", "BM_HandWrittenChecked"),
                ratio("BM_BoundMethodWithProperties", "BM_HandWrittenUnchecked"));
    std::printf("engine-object handle / hand-written (luaL_checkudata): %.2fx\n",
                ratio("BM_BoundEngineObjectMethod", "BM_HandWrittenChecked"));
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
