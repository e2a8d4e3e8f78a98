// Lua 5.3's utf8 library for LuaJIT: utf8.char, utf8.charpattern, utf8.codes, utf8.codepoint,
// utf8.len, utf8.offset, with 5.3's rules (code points up to 0x10FFFF, no overlong forms;
// positions are byte positions, negative ones count from the end).
#include <cstdint>

#include "engine/lua/Lua.h"
#include "engine/lua/modules/NativeModules.h"

namespace {

// Gives scripts UTF-8 functions that address strings by byte position. decode validates characters
// for len, codepoint and the codes iterator, while offset just steps over continuation bytes and
// accepts malformed text. Positions are 1-based for scripts; relative resolves negative ones, and
// the functions then work with 0-based offsets or pointers. The scans rely on the zero byte Lua
// keeps after a string, which is no continuation byte and so stops them at the end.
constexpr uint32_t kMaxUnicode = 0x10FFFF;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Relative position to absolute (1-based); 0 stays 0, too negative gives 0.
long long relative(long long pos, size_t len) {
  if (pos >= 0) return pos;
  if (static_cast<size_t>(-pos) > len) return 0;
  // With len 5, -1 gives 5 and -5 gives 1.
  return static_cast<long long>(len) + pos + 1;
}

// Decodes one character; null for an invalid sequence.
const char* decode(const char* s, uint32_t* out) {
  // Indexed by the count of continuation bytes; a value at or under its limit would fit a shorter
  // form. Entry 0 exceeds what a lone continuation byte can yield, so that byte is rejected too.
  static const uint32_t limits[] = {0xFF, 0x7F, 0x7FF, 0xFFFF};
  auto c = static_cast<unsigned char>(s[0]);
  uint32_t res = 0;
  if (c < 0x80) {
    res = c;
  } else {
    int count = 0;
    // Each shift moves the lead byte's next length bit to 0x40, giving one round per continuation
    // byte. C3 A9 takes one round and yields 0x29; the lead's bits then add 6 << 5 = 0xC0, making
    // 0xE9.
    for (; c & 0x40; c <<= 1) {
      auto cc = static_cast<unsigned char>(s[++count]);
      if (!isContinuation(cc)) return nullptr;
      res = (res << 6) | (cc & 0x3F);
    }
    res |= (static_cast<uint32_t>(c & 0x7F) << (count * 5));
    if (count > 3 || res > kMaxUnicode || res <= limits[count]) return nullptr;
    s += count;
  }
  if (out) *out = res;
  return s + 1;
}

int len(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  long long i = relative(static_cast<long long>(luaL_optnumber(L, 2, 1)), n);
  long long j = relative(static_cast<long long>(luaL_optnumber(L, 3, -1)), n);
  // The checks also turn i and j 0-based. i may equal the length, so an empty string counts as 0.
  luaL_argcheck(L, 1 <= i && --i <= static_cast<long long>(n), 2, "initial position out of string");
  luaL_argcheck(L, --j < static_cast<long long>(n), 3, "final position out of string");
  long long count = 0;
  while (i <= j) {
    const char* next = decode(s + i, nullptr);
    if (!next) {
      lua_pushnil(L);
      lua_pushnumber(L, static_cast<lua_Number>(i + 1));
      return 2;
    }
    i = next - s;
    ++count;
  }
  lua_pushnumber(L, static_cast<lua_Number>(count));
  return 1;
}

int codepoint(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  long long i = relative(static_cast<long long>(luaL_optnumber(L, 2, 1)), n);
  long long j = relative(static_cast<long long>(luaL_optnumber(L, 3, static_cast<lua_Number>(i))), n);
  luaL_argcheck(L, i >= 1, 2, "out of range");
  luaL_argcheck(L, j <= static_cast<long long>(n), 3, "out of range");
  if (i > j) return 0;
  if (j - i >= 1000000) return luaL_error(L, "string slice too long");
  int count = 0;
  const char* p = s + i - 1;
  const char* end = s + j;
  // A character that starts at or before j is decoded whole, even when it ends after j.
  while (p < end) {
    uint32_t code = 0;
    p = decode(p, &code);
    if (!p) return luaL_error(L, "invalid UTF-8 code");
    luaL_checkstack(L, 1, "string slice too long");
    lua_pushnumber(L, code);
    ++count;
  }
  return count;
}

void pushChar(lua_State* L, luaL_Buffer* b, int arg) {
  lua_Number n = luaL_checknumber(L, arg);
  // The range test comes before the cast, which is undefined outside uint32_t; the last test
  // refuses fractions.
  luaL_argcheck(L, n >= 0 && n <= kMaxUnicode && n == static_cast<uint32_t>(n), arg, "value out of range");
  auto x = static_cast<uint32_t>(n);
  char buf[4];
  int k;
  if (x < 0x80) {
    buf[0] = static_cast<char>(x);
    k = 1;
  } else if (x < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (x >> 6));
    buf[1] = static_cast<char>(0x80 | (x & 0x3F));
    k = 2;
  } else if (x < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (x >> 12));
    buf[1] = static_cast<char>(0x80 | ((x >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (x & 0x3F));
    k = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (x >> 18));
    buf[1] = static_cast<char>(0x80 | ((x >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((x >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (x & 0x3F));
    k = 4;
  }
  luaL_addlstring(b, buf, static_cast<size_t>(k));
}

int utfchar(lua_State* L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) pushChar(L, &b, i);
  luaL_pushresult(&b);
  return 1;
}

// utf8.offset(s, n [, i]): the byte position where the n-th character (counting from i) starts.
int offset(lua_State* L) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  long long n = static_cast<long long>(luaL_checknumber(L, 2));
  long long defI = n >= 0 ? 1 : static_cast<long long>(len) + 1;
  long long posi = relative(static_cast<long long>(luaL_optnumber(L, 3, static_cast<lua_Number>(defI))), len);
  luaL_argcheck(L, 1 <= posi && --posi <= static_cast<long long>(len), 3, "position out of range");
  auto cont = [&](long long p) { return isContinuation(static_cast<unsigned char>(s[p])); };
  if (n == 0) {
    while (posi > 0 && cont(posi)) --posi;
  } else {
    if (posi < static_cast<long long>(len) && cont(posi))
      return luaL_error(L, "initial position is a continuation byte");
    if (n < 0) {
      while (n < 0 && posi > 0) {
        do {
          --posi;
        } while (posi > 0 && cont(posi));
        ++n;
      }
    } else {
      // The starting character is number 1, so one step fewer is needed. In "aéb", n = 3 steps to
      // byte 2, then past the continuation byte to byte 4.
      --n;
      while (n > 0 && posi < static_cast<long long>(len)) {
        do {
          ++posi;
        } while (cont(posi));  // s[len] is the terminating zero, never a continuation
        --n;
      }
    }
  }
  // Steps left over mean the string ran out, giving nil. One past the last character still counts
  // and gives len + 1.
  if (n == 0)
    lua_pushnumber(L, static_cast<lua_Number>(posi + 1));
  else
    lua_pushnil(L);
  return 1;
}

// Step function of the codes loop. The control value is the previous character's 1-based position,
// 0 at first; returning nothing ends the loop.
int iterate(lua_State* L) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, 1, &len);
  long long n = static_cast<long long>(lua_tonumber(L, 2)) - 1;
  if (n < 0) {
    n = 0;
  } else if (n < static_cast<long long>(len)) {
    ++n;
    while (isContinuation(static_cast<unsigned char>(s[n]))) ++n;
  }
  if (n >= static_cast<long long>(len)) return 0;
  uint32_t code = 0;
  const char* next = decode(s + n, &code);
  // A continuation byte right after a whole character is stray. The next step would skip it
  // unseen, so it is caught here.
  if (!next || isContinuation(static_cast<unsigned char>(*next))) return luaL_error(L, "invalid UTF-8 code");
  lua_pushnumber(L, static_cast<lua_Number>(n + 1));
  lua_pushnumber(L, code);
  return 2;
}

int codes(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_pushcfunction(L, &iterate);
  lua_pushvalue(L, 1);
  lua_pushnumber(L, 0);
  return 3;
}

}  // namespace

extern "C" int luaopen_utf8(lua_State* L) {
  static const luaL_Reg funcs[] = {{"offset", &offset}, {"codepoint", &codepoint}, {"char", &utfchar},
                                   {"len", &len},       {"codes", &codes},         {nullptr, nullptr}};
  luaL_register(L, "utf8", funcs);
  // The pattern holds a zero byte, so its length comes from sizeof less the terminator; strlen
  // would stop early.
  static const char pattern[] = "[\0-\x7F\xC2-\xF4][\x80-\xBF]*";
  lua_pushlstring(L, pattern, sizeof pattern - 1);
  lua_setfield(L, -2, "charpattern");
  return 1;
}
