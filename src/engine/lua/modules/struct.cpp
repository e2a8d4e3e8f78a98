// Binary packing for scripts:
//   struct.pack(fmt, ...) -> bytes       struct.unpack(fmt, bytes [, pos]) -> values..., next pos
//   struct.size(fmt) -> bytes a fixed-size format takes
// Format letters: "<" little endian, ">" big endian, "=" native, "!n" align fields to at most n
// bytes ("!" alone: natural alignment), " " ignored; "b"/"B" signed/unsigned char, "h"/"H" short
// (2), "l"/"L" long (8), "T" size_t, "i"/"I" int of n bytes ("i", "i1".."i8"; default 4), "f"
// float, "d" double, "s" zero-terminated string, "cn" n characters ("c0": the whole string when
// packing, a length taken from the previous value when unpacking), "x" one zero byte.
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/lua/Lua.h"
#include "engine/lua/modules/NativeModules.h"

namespace {

// Converts Lua values to binary strings and back under a format string. Packing, unpacking and
// sizing walk the format alike: take a letter, let optSize read its digits and give its width, add
// padding, then handle the value. Sharing those two helpers keeps the three layouts in step. Byte
// order and alignment live in a Header local to the call, so a header letter affects the options
// after it and nothing beyond the call.
constexpr int kMaxIntSize = 8;

struct Header {
  bool little;
  size_t align;
};

bool nativeLittle() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional number after an option letter.
size_t number(const char** fmt, size_t fallback) {
  if (!isDigit(**fmt)) return fallback;
  // Growth stops at 100000, which keeps the value below a million; digits left over then fail as
  // an invalid option.
  size_t n = 0;
  while (isDigit(**fmt) && n < 100000) n = n * 10 + static_cast<size_t>(*(*fmt)++ - '0');
  return n;
}

// The size of one option, or -1 for the header letters (which update h).
long optSize(lua_State* L, char opt, const char** fmt, Header& h) {
  switch (opt) {
    case 'B':
    case 'b': return 1;
    case 'H':
    case 'h': return 2;
    case 'L':
    case 'l': return 8;
    case 'T': return static_cast<long>(sizeof(size_t));
    case 'f': return 4;
    case 'd': return 8;
    case 'x': return 1;
    case 'c': return static_cast<long>(number(fmt, 1));
    case 's': return 0;
    case 'i':
    case 'I': {
      size_t n = number(fmt, 4);
      if (n < 1 || n > kMaxIntSize)
        luaL_error(L, "integral size %d is out of limits [1, %d]", static_cast<int>(n), kMaxIntSize);
      return static_cast<long>(n);
    }
    case ' ': return -1;
    case '<': h.little = true; return -1;
    case '>': h.little = false; return -1;
    case '=': h.little = nativeLittle(); return -1;
    case '!': {
      // A bare "!" gives 8, the widest option here. The power-of-two test is needed because
      // padding uses alignment minus 1 as a bit mask.
      size_t a = number(fmt, 8);
      if (a == 0 || (a & (a - 1)) != 0) luaL_error(L, "alignment %d is not a power of 2", static_cast<int>(a));
      h.align = a;
      return -1;
    }
    default: luaL_error(L, "invalid format option '%c'", opt); return -1;
  }
}

// The alignment is the smaller of the option's size and the "!" limit. With "!4bi", one byte is
// out when i comes, so it gets (4 - 1) & 3 = 3 bytes; at offset 4 it would get (4 - 0) & 3 = 0.
size_t padding(char opt, long size, size_t total, const Header& h) {
  if (opt == 'c' || opt == 's' || opt == 'x' || size <= 1) return 0;
  size_t align = static_cast<size_t>(size) < h.align ? static_cast<size_t>(size) : h.align;
  return (align - (total & (align - 1))) & (align - 1);
}

// Writes the low size bytes and drops the rest, so 300 (0x12C) packed as 'b' becomes 0x2C, or 44.
void putInteger(char* bytes, uint64_t v, long size, bool little) {
  for (long i = 0; i < size; ++i) {
    bytes[little ? i : size - 1 - i] = static_cast<char>(v & 0xff);
    v >>= 8;
  }
}

// Reads from the most significant byte down in either order. The result is zero-extended; unpack
// adds the sign.
uint64_t getInteger(const char* p, long size, bool little) {
  uint64_t v = 0;
  for (long i = 0; i < size; ++i) {
    auto b = static_cast<uint8_t>(p[little ? size - 1 - i : i]);
    v = (v << 8) | b;
  }
  return v;
}

template <class F>
void putFloat(char* bytes, F value, bool little) {
  std::memcpy(bytes, &value, sizeof(F));
  if (little != nativeLittle())
    for (size_t i = 0; i < sizeof(F) / 2; ++i) std::swap(bytes[i], bytes[sizeof(F) - 1 - i]);
}

// Swaps in a local copy because the Lua string must not change; memcpy also copes with an
// unaligned p.
template <class F>
F getFloat(const char* p, bool little) {
  char bytes[sizeof(F)];
  std::memcpy(bytes, p, sizeof(F));
  if (little != nativeLittle())
    for (size_t i = 0; i < sizeof(F) / 2; ++i) std::swap(bytes[i], bytes[sizeof(F) - 1 - i]);
  F v;
  std::memcpy(&v, bytes, sizeof(F));
  return v;
}

// Packs into a Lua buffer, so that an argument error frees everything (no C++ objects alive).
int pack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  Header h{nativeLittle(), 1};
  int arg = 2;
  size_t total = 0;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  auto add = [&](const char* p, size_t n) {
    luaL_addlstring(&b, p, n);
    total += n;
  };
  auto zeros = [&](size_t n) {
    for (size_t i = 0; i < n; ++i) luaL_addchar(&b, '\0');
    total += n;
  };
  while (*fmt) {
    char opt = *fmt++;
    long size = optSize(L, opt, &fmt, h);
    if (size < 0) continue;
    zeros(padding(opt, size, total, h));
    switch (opt) {
      case 'b':
      case 'B':
      case 'h':
      case 'H':
      case 'l':
      case 'L':
      case 'T':
      case 'i':
      case 'I': {
        lua_Number n = luaL_checknumber(L, arg++);
        // Negative numbers go through int64_t to get two's complement bits, so -1 as 'h' gives FF
        // FF. Numbers past either end are clamped, because casting an out-of-range double to an
        // integer is undefined.
        uint64_t v;
        if (n < 0)
          v = static_cast<uint64_t>(static_cast<int64_t>(n < -9.2233720368547758e18 ? -9.2233720368547758e18 : n));
        else
          v = n >= 1.8446744073709552e19 ? UINT64_MAX : static_cast<uint64_t>(n);
        char bytes[kMaxIntSize];
        putInteger(bytes, v, size, h.little);
        add(bytes, static_cast<size_t>(size));
        break;
      }
      case 'x': zeros(1); break;
      case 'f': {
        char bytes[4];
        putFloat<float>(bytes, static_cast<float>(luaL_checknumber(L, arg++)), h.little);
        add(bytes, 4);
        break;
      }
      case 'd': {
        char bytes[8];
        putFloat<double>(bytes, static_cast<double>(luaL_checknumber(L, arg++)), h.little);
        add(bytes, 8);
        break;
      }
      case 'c':
      case 's': {
        size_t len = 0;
        const char* s = luaL_checklstring(L, arg, &len);
        if (opt == 'c') {
          // 'c0' takes the whole string. A fixed count takes the first bytes of a longer one: "c3"
          // with "hello" packs "hel".
          if (size == 0) size = static_cast<long>(len);
          if (len < static_cast<size_t>(size)) return luaL_argerror(L, arg, "string too short");
          add(s, static_cast<size_t>(size));
        } else {
          add(s, len);
          zeros(1);
        }
        ++arg;
        break;
      }
    }
  }
  luaL_pushresult(&b);
  return 1;
}

int unpack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  size_t len = 0;
  const char* data = luaL_checklstring(L, 2, &len);
  lua_Number start = luaL_optnumber(L, 3, 1);
  if (start < 1) return luaL_argerror(L, 3, "offset must be 1 or greater");
  size_t pos = static_cast<size_t>(start) - 1;
  // pos is 0-based from here on and may equal len, which allows a format that reads nothing.
  if (pos > len) return luaL_argerror(L, 3, "offset out of the data");
  Header h{nativeLittle(), 1};
  lua_settop(L, 2);
  int results = 0;
  while (*fmt) {
    char opt = *fmt++;
    long size = optSize(L, opt, &fmt, h);
    if (size < 0) continue;
    pos += padding(opt, size, pos, h);
    // The value just read becomes the length and is not returned: "bc0" on a byte 3 followed by
    // "abcd" gives "abc" and next position 5.
    if (opt == 'c' && size == 0) {
      // Without the results test, the top of the stack would be the data string, which
      // lua_isnumber accepts when it looks numeric.
      if (results == 0 || !lua_isnumber(L, -1)) return luaL_error(L, "format 'c0' needs a previous size");
      lua_Number n = lua_tonumber(L, -1);
      if (n < 0 || n > static_cast<lua_Number>(len)) return luaL_error(L, "data string too short");
      size = static_cast<long>(n);
      lua_pop(L, 1);
      --results;
    }
    // pos is compared first because padding may carry it past len, and len - pos would then wrap
    // around.
    if (opt != 's' && (pos > len || static_cast<size_t>(size) > len - pos))
      return luaL_error(L, "data string too short");
    luaL_checkstack(L, 2, "too many results");
    switch (opt) {
      case 'b':
      case 'h':
      case 'l':
      case 'i': {
        uint64_t v = getInteger(data + pos, size, h.little);
        // A byte 0xFE read as 'b' has its top bit set, so the bits above are filled and it becomes
        // -2. Eight-byte values are excluded because shifting by 64 is undefined.
        if (size < 8 && (v >> (size * 8 - 1)) & 1) v |= ~uint64_t{0} << (size * 8);  // sign extension
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(v)));
        break;
      }
      case 'B':
      case 'H':
      case 'L':
      case 'T':
      case 'I': lua_pushnumber(L, static_cast<lua_Number>(getInteger(data + pos, size, h.little))); break;
      case 'x': break;
      case 'f': lua_pushnumber(L, getFloat<float>(data + pos, h.little)); break;
      case 'd': lua_pushnumber(L, getFloat<double>(data + pos, h.little)); break;
      case 'c': lua_pushlstring(L, data + pos, static_cast<size_t>(size)); break;
      case 's': {
        const void* end = pos < len ? std::memchr(data + pos, 0, len - pos) : nullptr;
        if (!end) return luaL_error(L, "unfinished string in data");
        // Counts the terminating zero so that pos moves past it; the pushed string leaves it out.
        size = static_cast<const char*>(end) - (data + pos) + 1;
        lua_pushlstring(L, data + pos, static_cast<size_t>(size - 1));
        break;
      }
    }
    if (opt != 'x') ++results;
    pos += static_cast<size_t>(size);
  }
  // 1-based, so it can be passed as pos to the next unpack.
  lua_pushnumber(L, static_cast<lua_Number>(pos + 1));
  return results + 1;
}

// Adds up what pack would write for the format: "!4bi" gives 1 + 3 + 4 = 8.
int size(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  Header h{nativeLittle(), 1};
  size_t total = 0;
  while (*fmt) {
    char opt = *fmt++;
    long sz = optSize(L, opt, &fmt, h);
    if (sz < 0) continue;
    if (opt == 's' || (opt == 'c' && sz == 0)) return luaL_argerror(L, 1, "options 'c0' and 's' have no fixed size");
    total += padding(opt, sz, total, h) + static_cast<size_t>(sz);
  }
  lua_pushnumber(L, static_cast<lua_Number>(total));
  return 1;
}

}  // namespace

extern "C" int luaopen_struct(lua_State* L) {
  static const luaL_Reg funcs[] = {{"pack", &pack}, {"unpack", &unpack}, {"size", &size}, {nullptr, nullptr}};
  luaL_register(L, "struct", funcs);
  return 1;
}
