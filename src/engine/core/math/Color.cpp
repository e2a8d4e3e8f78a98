/*
 * Converts float colours to and from HTML colour text, with bytes as the middle step both ways.
 * Parsing fills a Color32 from the name table or from hex digits and then scales it to floats,
 * while formatting rounds the floats to bytes and writes two digits per channel.
 */
#include "engine/core/math/Color.h"
#include "engine/core/Text.h"

#include <cmath>

namespace engine {

namespace {

uint8_t toByte(float v) {
  if (!(v > 0)) return 0;  // negatives and NaN
  if (v >= 1) return 255;
  // The checks above keep the product between 0 and 255, so the cast cannot overflow. In the
  // default rounding mode 0.5 gives 127.5, which becomes 128.
  return static_cast<uint8_t>(std::nearbyint(v * 255.0f));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NamedColor {
  std::string_view name;
  uint32_t rgb;
};

// Values are packed as 0xRRGGBB with no alpha; parseHtmlColor supplies 255 for it.
constexpr NamedColor kNames[] = {
    {"red", 0xFF0000},    {"cyan", 0x00FFFF},   {"blue", 0x0000FF},    {"darkblue", 0x0000A0}, {"lightblue", 0xADD8E6},
    {"purple", 0x800080}, {"yellow", 0xFFFF00}, {"lime", 0x00FF00},    {"fuchsia", 0xFF00FF},  {"white", 0xFFFFFF},
    {"silver", 0xC0C0C0}, {"grey", 0x808080},   {"gray", 0x808080},    {"black", 0x000000},    {"orange", 0xFFA500},
    {"brown", 0xA52A2A},  {"maroon", 0x800000}, {"green", 0x008000},   {"olive", 0x808000},    {"navy", 0x000080},
    {"teal", 0x008080},   {"aqua", 0x00FFFF},   {"magenta", 0xFF00FF},
};

void appendHex(std::string& s, uint8_t v) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  s += kDigits[v >> 4];
  s += kDigits[v & 15];
}

}  // namespace

Color32 toColor32(Color c) { return {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}; }

bool parseHtmlColor(std::string_view text, Color& out) {
  if (text.empty()) return false;
  if (text[0] != '#') {
    for (const NamedColor& n : kNames) {
      if (engine::text::equalsIgnoreCase(text, n.name)) {
        out = toColor(Color32{static_cast<uint8_t>(n.rgb >> 16), static_cast<uint8_t>(n.rgb >> 8),
                              static_cast<uint8_t>(n.rgb), 255});
        return true;
      }
    }
    return false;
  }
  const std::string_view hex = text.substr(1);
  const size_t n = hex.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  // Channels are gathered here and not in out, so a bad digit late in the text can still fail
  // without changing the caller's colour. The preset 255 stands when no alpha digits are given.
  uint8_t channel[4] = {0, 0, 0, 255};
  const bool shortForm = n <= 4;
  const size_t count = shortForm ? n : n / 2;
  for (size_t i = 0; i < count; ++i) {
    if (shortForm) {
      const int d = hexDigit(hex[i]);
      if (d < 0) return false;
      // Multiplying by 17 doubles the digit: A is 10, and 10 * 17 = 170 = 0xAA.
      channel[i] = static_cast<uint8_t>(d * 17);
    } else {
      const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      channel[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
  }
  out = toColor(Color32{channel[0], channel[1], channel[2], channel[3]});
  return true;
}

std::string toHtmlRGB(Color c) {
  const Color32 b = toColor32(c);
  std::string s;
  s.reserve(6);
  appendHex(s, b.r);
  appendHex(s, b.g);
  appendHex(s, b.b);
  return s;
}

std::string toHtmlRGBA(Color c) {
  std::string s = toHtmlRGB(c);
  appendHex(s, toColor32(c).a);
  return s;
}

}  // namespace engine
