/*
 * Checks colour parsing, conversion to bytes, HTML output and arithmetic against fixed tables.
 * Text becomes a float Color, and toColor32 turns that into bytes, so most parsing results are
 * compared as bytes and free of float noise. The conversion to bytes rounds and clamps, while the
 * arithmetic on Color does neither. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/math/Color.h"

namespace engine {
namespace {

TEST(Color, ParsesHtmlForms) {
  struct Case {
    const char* text;
    Color32 want;
  };
  // Short forms double each digit, so 1 in #1234 becomes 0x11 and the fourth digit is the alpha.
  // Without an alpha the colour is opaque. Names are matched without regard to case.
  const Case cases[] = {
      {"#FFF", {255, 255, 255, 255}},
      {"#f00", {255, 0, 0, 255}},
      {"#1234", {0x11, 0x22, 0x33, 0x44}},
      {"#00FF00", {0, 255, 0, 255}},
      {"#a1B2c3", {0xA1, 0xB2, 0xC3, 255}},
      {"#11223344", {0x11, 0x22, 0x33, 0x44}},
      {"#00000000", {0, 0, 0, 0}},
      {"red", {255, 0, 0, 255}},
      {"RED", {255, 0, 0, 255}},
      {"Yellow", {255, 255, 0, 255}},
      {"grey", {128, 128, 128, 255}},
      {"gray", {128, 128, 128, 255}},
      {"orange", {255, 165, 0, 255}},
      {"lightblue", {0xAD, 0xD8, 0xE6, 255}},
      {"magenta", {255, 0, 255, 255}},
      {"black", {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    Color got;
    ASSERT_TRUE(parseHtmlColor(c.text, got)) << c.text;
    EXPECT_EQ(toColor32(got), c.want) << c.text;
  }
}

TEST(Color, RejectsMalformedHtmlAndLeavesOutputAlone) {
  // Only 3, 4, 6 or 8 hex digits after the # are accepted. Signs, an 0x prefix and surrounding
  // blanks are refused, although common number parsers would let some of them through.
  const char* bad[] = {"",      "#",         "#GG0000", "#12345", "#1234567", "#123456789", "FF0000", "#FF0000 ",
                       " #FFF", "notacolor", "re d",    "#-12",   "#0x1234",  "redd",       "#FFF\n"};
  for (const char* text : bad) {
    // An unusual starting value, so that a failed parse which wrote even one component would be
    // noticed.
    Color out{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FALSE(parseHtmlColor(text, out)) << "'" << text << "'";
    EXPECT_EQ(out, (Color{0.1f, 0.2f, 0.3f, 0.4f})) << text;
  }
  // A NUL inside the view is not a terminator.
  Color out;
  // The length is given explicitly so that the view includes the NUL. Built from the bare literal
  // it would end before it, and #FFF would parse.
  EXPECT_FALSE(parseHtmlColor(std::string_view("#FFF\0", 5), out));
}

TEST(Color, Color32RoundsAndClamps) {
  struct Case {
    float in;
    uint8_t out;
  };
  // Values are scaled by 255 and rounded to the nearest: 0.998 gives 254.49 and so 254, 0.999
  // gives 254.745 and so 255. Out of range input is clamped, and NaN becomes 0.
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 255},
      {0.5f, 128},
      {1.0f / 255, 1},
      {0.998f, 254},
      {0.999f, 255},
      {0.502f, 128},
      {0.001f, 0},
      {0.003f, 1},
      {-1.0f, 0},
      {2.0f, 255},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 255},
      {-std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    const Color32 got = toColor32(Color{c.in, c.in, c.in, c.in});
    EXPECT_EQ(got, (Color32{c.out, c.out, c.out, c.out})) << c.in;
  }
  // Every byte value must survive the trip through float and back. The counter is an int because a
  // uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    EXPECT_EQ(toColor32(toColor(Color32{b, b, b, b})), (Color32{b, b, b, b}));
  }
  EXPECT_EQ(toColor(Color32{255, 0, 51, 255}), (Color{1, 0, 0.2f, 1}));
}

TEST(Color, HtmlOutput) {
  // Uses the same rounding as toColor32: 0.5 becomes 128, or 80 in hex, and 0.25 gives 63.75,
  // rounded to 64, or 40.
  EXPECT_EQ(toHtmlRGB(Color{1, 0.5f, 0, 0.25f}), "FF8000");
  EXPECT_EQ(toHtmlRGBA(Color{1, 0.5f, 0, 0.25f}), "FF800040");
  EXPECT_EQ(toHtmlRGBA(Color::clear()), "00000000");
  EXPECT_EQ(toHtmlRGB(Color{175 / 255.0f, 2.0f, -1, 1}), "AFFF00");
  Color back;
  ASSERT_TRUE(parseHtmlColor("#" + toHtmlRGBA(Color{0.2f, 0.4f, 0.6f, 0.8f}), back));
  EXPECT_EQ(toColor32(back), toColor32(Color{0.2f, 0.4f, 0.6f, 0.8f}));
}

TEST(Color, ArithmeticAndConstants) {
  EXPECT_EQ(Color(), (Color{0, 0, 0, 1}));
  EXPECT_EQ(Color::white() * Color::red(), Color::red());
  // Alpha takes part like any other component and sums are not clamped, so two opaque colours add
  // up to an alpha of 2.
  EXPECT_EQ(Color::red() + Color::green(), (Color{1, 1, 0, 2}));
  EXPECT_EQ(Color::white() - Color::blue(), (Color{1, 1, 0, 0}));
  EXPECT_EQ(Color::white() * 0.5f, (Color{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(0.5f * Color::white(), Color::white() / 2.0f);
  EXPECT_EQ(Color::lerp(Color::black(), Color::white(), 0.5f), Color::gray());
  // lerp limits the factor to 1, so 7 gives the end colour, while lerpUnclamped with 2 goes past
  // it, from 0 to 2.
  EXPECT_EQ(Color::lerp(Color::black(), Color::white(), 7), Color::white());
  EXPECT_EQ(Color::lerpUnclamped(Color::clear(), Color{1, 1, 1, 1}, 2), (Color{2, 2, 2, 2}));
  EXPECT_FLOAT_EQ(Color::white().grayscale(), 1);
  EXPECT_FLOAT_EQ(Color::red().grayscale(), 0.299f);
  EXPECT_FLOAT_EQ(Color::green().grayscale(), 0.587f);
  // This constant differs from the HTML name: parsing "Yellow" gives 255, 255, 0.
  EXPECT_EQ(toColor32(Color::yellow()), (Color32{255, 235, 4, 255}));
  EXPECT_EQ(Color::cyan(), (Color{0, 1, 1, 1}));
  EXPECT_EQ(Color::magenta(), (Color{1, 0, 1, 1}));
  EXPECT_EQ(Color::clear().a, 0);
}

}  // namespace
}  // namespace engine
