// A Mersenne Twister (MT19937) generator for scripts, reproducible across platforms:
//   mt_random.seed(n)       restarts the sequence from seed n (taken modulo 2^32)
//   mt_random.random()      a float in [0, 1) with 53 random bits
//   mt_random.random(m)     an integer in [1, m]
//   mt_random.random(m, n)  an integer in [m, n]
//   mt_random.new([seed])   an independent generator with :seed(n) and :random(...)
// The module's own generator starts from the standard default seed 5489.
#include <cmath>
#include <cstdint>
#include <random>

#include "engine/lua/Lua.h"
#include "engine/lua/modules/NativeModules.h"

namespace {

const char* kMeta = "halvorn.mt_random";

std::mt19937* check(lua_State* L, int index) { return static_cast<std::mt19937*>(luaL_checkudata(L, index, kMeta)); }

std::mt19937* newGenerator(lua_State* L, uint32_t seed) {
  auto* g = static_cast<std::mt19937*>(lua_newuserdata(L, sizeof(std::mt19937)));
  new (g) std::mt19937(seed);
  luaL_getmetatable(L, kMeta);
  lua_setmetatable(L, -2);
  return g;
}

uint32_t seedArg(lua_State* L, int index) {
  lua_Number n = luaL_checknumber(L, index);
  if (!std::isfinite(n)) return 0;
  double m = std::fmod(std::floor(n), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// A uniform integer in [0, range) without modulo bias; range >= 1.
uint64_t below(std::mt19937& g, uint64_t range) {
  auto draw = [&g] { return (static_cast<uint64_t>(g()) << 32) | g(); };
  if ((range & (range - 1)) == 0) return draw() & (range - 1);
  const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
  uint64_t r;
  do {
    r = draw();
  } while (r >= limit);
  return r % range;
}

// The math.random argument forms on generator g, arguments from index `first`.
int randomOn(lua_State* L, std::mt19937& g, int first) {
  const int args = lua_gettop(L) - first + 1;
  if (args <= 0) {
    uint32_t a = g() >> 5, b = g() >> 6;
    lua_pushnumber(L, (a * 67108864.0 + b) * (1.0 / 9007199254740992.0));
    return 1;
  }
  double lo = 1, hi;
  if (args == 1) {
    hi = std::floor(luaL_checknumber(L, first));
  } else if (args == 2) {
    lo = std::floor(luaL_checknumber(L, first));
    hi = std::floor(luaL_checknumber(L, first + 1));
  } else {
    return luaL_error(L, "wrong number of arguments");
  }
  luaL_argcheck(L, lo <= hi, first + args - 1, "interval is empty");
  luaL_argcheck(L, hi - lo < 9007199254740992.0, first + args - 1, "interval is too large");
  uint64_t range = static_cast<uint64_t>(hi - lo) + 1;
  lua_pushnumber(L, lo + static_cast<double>(below(g, range)));
  return 1;
}

int moduleGenerator(lua_State* L, std::mt19937** out) {
  *out = check(L, lua_upvalueindex(1));
  return 0;
}

int modRandom(lua_State* L) {
  std::mt19937* g;
  moduleGenerator(L, &g);
  return randomOn(L, *g, 1);
}

int modSeed(lua_State* L) {
  std::mt19937* g;
  moduleGenerator(L, &g);
  g->seed(seedArg(L, 1));
  return 0;
}

int genRandom(lua_State* L) { return randomOn(L, *check(L, 1), 2); }

int genSeed(lua_State* L) {
  check(L, 1)->seed(seedArg(L, 2));
  return 0;
}

int genNew(lua_State* L) {
  newGenerator(L, lua_isnoneornil(L, 1) ? std::mt19937::default_seed : seedArg(L, 1));
  return 1;
}

}  // namespace

extern "C" int luaopen_mt_random(lua_State* L) {
  if (luaL_newmetatable(L, kMeta)) {
    lua_newtable(L);
    lua_pushcfunction(L, &genRandom);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, &genSeed);
    lua_setfield(L, -2, "seed");
    lua_setfield(L, -2, "__index");
  }
  lua_pop(L, 1);
  lua_newtable(L);
  newGenerator(L, std::mt19937::default_seed);
  lua_pushvalue(L, -1);
  lua_pushcclosure(L, &modRandom, 1);
  lua_setfield(L, -3, "random");
  lua_pushcclosure(L, &modSeed, 1);
  lua_setfield(L, -2, "seed");
  lua_pushcfunction(L, &genNew);
  lua_setfield(L, -2, "new");
  return 1;
}
