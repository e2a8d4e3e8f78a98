// Encodings and digests for scripts:
//   crypt.base64encode(s)   crypt.base64decode(s) -> bytes, or nil and a message
//   crypt.hexencode(s)      (lower case)   crypt.hexdecode(s) -> bytes, or nil and a message
//   crypt.sha1(s)           20 raw bytes   crypt.hmac_sha1(key, s) -> 20 raw bytes
// SHA-1 and HMAC come from OpenSSL.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <cstring>

#include "engine/lua/Lua.h"
#include "engine/lua/modules/NativeModules.h"

namespace {

// The index is the 6-bit value, so the order must match b64value.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64encode(lua_State* L) {
  size_t n = 0;
  auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // Packs up to three bytes into 24 bits and emits four characters, with '=' for those that have
  // no input byte. "M" (77) gives indices 19 and 16, hence "TQ==". Empty input skips the loop and
  // returns an empty string.
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(s[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(s[i + 1]) << 8;
    if (i + 2 < n) v |= s[i + 2];
    luaL_addchar(&b, kAlphabet[(v >> 18) & 63]);
    luaL_addchar(&b, kAlphabet[(v >> 12) & 63]);
    luaL_addchar(&b, i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    luaL_addchar(&b, i + 2 < n ? kAlphabet[v & 63] : '=');
  }
  luaL_pushresult(&b);
  return 1;
}

// Inverse of kAlphabet; -1 marks any other character, including '-' and '_'.
int b64value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet; white space is skipped, padding is optional but must be last.
int b64decode(lua_State* L) {
  size_t n = 0;
  auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  uint32_t acc = 0;
  int bits = 0;
  int pad = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    int v = b64value(c);
    // Once a '=' has been seen, any further data character is an error, which keeps padding at the
    // end.
    if (v < 0 || pad > 0) {
      // The buffer may hold several pieces on the Lua stack. Finishing it leaves exactly one
      // string, so a single pop discards the partial output.
      luaL_pushresult(&b);
      lua_pop(L, 1);
      lua_pushnil(L);
      lua_pushstring(L, "invalid base64 data");
      return 2;
    }
    // At most 12 low bits of acc are pending; older bits shift out harmlessly. For "TW", 19 then
    // 22 make 1238 with 12 bits, and 1238 >> 4 is 77, 'M', leaving 4 bits.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      luaL_addchar(&b, static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Six bits left over mean a lone character in the last group, too little for a byte. Two or four
  // leftover bits are normal after a short group and are dropped.
  if (pad > 2 || bits >= 6) {
    luaL_pushresult(&b);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_pushstring(L, "invalid base64 length");
    return 2;
  }
  luaL_pushresult(&b);
  return 1;
}

// Writes the high nibble first, two digits per byte: 0x4D becomes "4d".
int hexencode(lua_State* L) {
  static const char digits[] = "0123456789abcdef";
  size_t n = 0;
  auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < n; ++i) {
    luaL_addchar(&b, digits[s[i] >> 4]);
    luaL_addchar(&b, digits[s[i] & 15]);
  }
  luaL_pushresult(&b);
  return 1;
}

int hexvalue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts both letter cases, but unlike b64decode it does not skip white space: a space is an
// invalid digit.
int hexdecode(lua_State* L) {
  size_t n = 0;
  auto* s = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 1, &n));
  // Checked before the loop, which reads s[i + 1] and relies on complete pairs.
  if (n % 2 != 0) {
    lua_pushnil(L);
    lua_pushstring(L, "hex data has an odd length");
    return 2;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (size_t i = 0; i < n; i += 2) {
    int hi = hexvalue(s[i]), lo = hexvalue(s[i + 1]);
    if (hi < 0 || lo < 0) {
      luaL_pushresult(&b);
      lua_pop(L, 1);
      lua_pushnil(L);
      lua_pushstring(L, "invalid hex digit");
      return 2;
    }
    luaL_addchar(&b, static_cast<char>(hi * 16 + lo));
  }
  luaL_pushresult(&b);
  return 1;
}

// The explicit length lets the input contain zero bytes, and the result is pushed by length for
// the same reason.
int sha1(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(s, n, out, &len, EVP_sha1(), nullptr) != 1) return luaL_error(L, "sha1 failed");
  lua_pushlstring(L, reinterpret_cast<const char*>(out), len);
  return 1;
}

// The key is the first argument and the message the second; both are binary strings. HMAC returns
// null on failure, which becomes a Lua error and not a nil result.
int hmacSha1(lua_State* L) {
  size_t kn = 0, n = 0;
  const char* key = luaL_checklstring(L, 1, &kn);
  const char* s = luaL_checklstring(L, 2, &n);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), key, static_cast<int>(kn), reinterpret_cast<const unsigned char*>(s), n, out, &len))
    return luaL_error(L, "hmac_sha1 failed");
  lua_pushlstring(L, reinterpret_cast<const char*>(out), len);
  return 1;
}

}  // namespace

extern "C" int luaopen_crypt(lua_State* L) {
  static const luaL_Reg funcs[] = {{"base64encode", &b64encode},
                                   {"base64decode", &b64decode},
                                   {"hexencode", &hexencode},
                                   {"hexdecode", &hexdecode},
                                   {"sha1", &sha1},
                                   {"hmac_sha1", &hmacSha1},
                                   {nullptr, nullptr}};
  // Stores the table as the global crypt and in package.loaded, and leaves it on the stack as the
  // return value. The null entry above ends the list.
  luaL_register(L, "crypt", funcs);
  return 1;
}
