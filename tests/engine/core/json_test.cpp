/*
 * Checks the JSON layer in both directions: records registered with ENGINE_JSON_FIELDS are written
 * by toJson, read back by fromJson and compared through their defaulted operator==. Reading fills
 * an existing record, so many tests start from a known one and check what stayed as well as what
 * changed. Expected texts and messages are spelled out in full where the format matters, while a
 * seeded random sweep covers floating-point values. The last tests work below the records, on
 * parsed values.
 */
#include "engine/core/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace jsontest {

struct Sub {
  double ratio = 0;
  bool on = false;
  bool operator==(const Sub&) const = default;
};
// The macro lists the fields in declaration order, and the exact-text test expects the keys in
// that order.
ENGINE_JSON_FIELDS(Sub, ratio, on)

struct Cfg {
  std::string host;
  int port = 0;
  std::vector<std::string> list;
  Sub sub;
  bool operator==(const Cfg&) const = default;
};
ENGINE_JSON_FIELDS(Cfg, host, port, list, sub)

enum class Mode : int16_t { Off = 0, On = 1, Auto = -7 };

// One field for each kind of value the reader and writer must handle, so a round trip of this
// record covers them together.
struct Wide {
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  // The enum is stored as int16_t and travels as its number: -7 is valid, while 40000 lies beyond
  // 32767 and must be refused.
  Mode mode = Mode::Off;
  std::map<std::string, Sub> subs;
  std::vector<std::vector<int>> grid;
  std::vector<bool> flags;
  std::optional<std::string> note;
  bool operator==(const Wide&) const = default;
};
ENGINE_JSON_FIELDS(Wide, i8, u8, i16, u16, i32, u32, i64, u64, f, d, mode, subs, grid, flags, note)

}  // namespace jsontest

namespace {

using engine::fromJson;
using engine::toJson;
using jsontest::Cfg;
using jsontest::Mode;
using jsontest::Sub;
using jsontest::Wide;

// Every field differs from its default, so a read that wrongly resets a field shows up when the
// result is compared with a second sample().
Cfg sample() {
  Cfg c;
  c.host = "example.org";
  c.port = 8080;
  c.list = {"a", "b"};
  c.sub = {0.5, true};
  return c;
}

TEST(Json, CompactAndPrettyTextInFieldOrder) {
  EXPECT_EQ(toJson(sample()), R"({"host":"example.org","port":8080,"list":["a","b"],"sub":{"ratio":0.5,"on":true}})");
  EXPECT_EQ(toJson(sample(), true),
            "{\n"
            "    \"host\": \"example.org\",\n"
            "    \"port\": 8080,\n"
            "    \"list\": [\n"
            "        \"a\",\n"
            "        \"b\"\n"
            "    ],\n"
            "    \"sub\": {\n"
            "        \"ratio\": 0.5,\n"
            "        \"on\": true\n"
            "    }\n"
            "}");
  // An empty list stays on one line even in pretty text, and a zero double keeps its decimal
  // point.
  Cfg empty;
  EXPECT_EQ(toJson(empty, true),
            "{\n    \"host\": \"\",\n    \"port\": 0,\n    \"list\": [],\n    \"sub\": {\n"
            "        \"ratio\": 0.0,\n        \"on\": false\n    }\n}");
}

TEST(Json, RoundTripOfEveryFieldKind) {
  Wide w;
  w.i8 = std::numeric_limits<int8_t>::min();
  w.u8 = std::numeric_limits<uint8_t>::max();
  w.i16 = std::numeric_limits<int16_t>::min();
  w.u16 = std::numeric_limits<uint16_t>::max();
  w.i32 = std::numeric_limits<int32_t>::min();
  w.u32 = std::numeric_limits<uint32_t>::max();
  w.i64 = std::numeric_limits<int64_t>::min();
  w.u64 = std::numeric_limits<uint64_t>::max();
  // 0.1f has no exact binary form. Widened to double it would print as 0.10000000149011612, which
  // the search for "0.1," further down would not match.
  w.f = 0.1f;
  w.d = 1.0 / 3.0;
  w.mode = Mode::Auto;
  // The maps and lists include an empty key and an empty inner list, the shapes most easily
  // dropped on the way.
  w.subs = {{"x", {1.25, true}}, {"", {-2, false}}};
  w.grid = {{1, 2}, {}, {3}};
  w.flags = {true, false, true};
  w.note = "n";

  std::string text = toJson(w);
  EXPECT_NE(text.find("\"i64\":-9223372036854775808"), std::string::npos) << text;
  EXPECT_NE(text.find("\"u64\":18446744073709551615"), std::string::npos) << text;
  EXPECT_NE(text.find("\"mode\":-7"), std::string::npos) << text;
  EXPECT_NE(text.find("\"f\":0.1,"), std::string::npos) << text;

  for (bool pretty : {false, true}) {
    Wide back;
    auto read = fromJson(toJson(w, pretty), back);
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(back, w);
  }

  w.note.reset();
  EXPECT_NE(toJson(w).find("\"note\":null"), std::string::npos);
  Wide back;
  // With an old value in place, null has to clear the optional; starting from an empty one, a
  // reader that ignored null would pass too.
  back.note = "old";
  ASSERT_TRUE(fromJson(toJson(w), back));
  EXPECT_EQ(back, w);
}

TEST(Json, AbsentKeysKeepValuesExtraKeysAreIgnored) {
  Cfg c = sample();
  // The unknown key holds a nested array and object, so the reader has to pass over a whole
  // subtree, not just a scalar.
  auto read = fromJson(R"({"port": 9, "unknown": [1, {"deep": true}], "sub": {"on": false}, "Host": "x"})", c);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(c.host, "example.org") << "keys match exactly; \"Host\" is another key";
  EXPECT_EQ(c.port, 9);
  EXPECT_EQ(c.list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.sub.ratio, 0.5) << "nested records are filled in place";
  EXPECT_FALSE(c.sub.on);

  ASSERT_TRUE(fromJson("{}", c));
  EXPECT_EQ(c.port, 9);
  ASSERT_TRUE(fromJson(R"({"list": []})", c));
  EXPECT_TRUE(c.list.empty()) << "lists are replaced as a whole";
}

TEST(Json, WrongTypesFailAndLeaveTheRecordUnchanged) {
  // Each pair is an input and a part of its error message. The message starts with the path to the
  // bad value, such as list[1] or sub.ratio, or (root) for the document itself.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"host": 5})", "host: expected a string, got number"},
      {R"({"port": "80"})", "port: expected an integer, got string"},
      {R"({"port": 1.5})", "port: expected an integer"},
      {R"({"port": true})", "port: expected an integer, got boolean"},
      {R"({"port": 3000000000})", "port: integer 3000000000 out of range"},
      {R"({"list": "a"})", "list: expected a list, got string"},
      {R"({"list": ["a", 2]})", "list[1]: expected a string, got number"},
      {R"({"sub": []})", "sub: expected an object, got array"},
      {R"({"sub": {"on": 1}})", "sub.on: expected a boolean, got number"},
      {R"({"sub": {"ratio": "0.5"}})", "sub.ratio: expected a number, got string"},
      {R"({"host": null})", "host: expected a string, got null"},
      {R"([1, 2])", "(root): expected an object, got array"},
  };
  for (const auto& [text, message] : cases) {
    Cfg c = sample();
    // The host is valid and comes first, so a partial write would show.
    std::string withHost = text;
    // Dropping the opening brace lets the host go first: {"port": "80"} becomes {"host":
    // "changed", "port": "80"}. The root array has no brace and stays as it is.
    if (withHost.front() == '{') withHost = R"({"host": "changed", )" + withHost.substr(1);
    // Inputs that set the host themselves go back to their own text, as otherwise the key would
    // appear twice.
    if (std::string_view(text).find("\"host\"") != std::string_view::npos) withHost = text;
    auto read = fromJson(withHost, c);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.message().find(message), std::string::npos) << "got: " << read.message();
    EXPECT_EQ(c, sample()) << text;
  }
}

TEST(Json, IntegerRanges) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The pairs sit on both sides of each limit. A number written as 3.0 or 1e3 counts as an integer
  // because its value is whole, but 1e19 is above the int64 maximum of about 9.22e18.
  const Case cases[] = {
      {R"({"i8": -128, "u8": 255})", true},
      {R"({"i8": 128})", false},
      {R"({"u8": -1})", false},
      {R"({"u32": 4294967295})", true},
      {R"({"u32": 4294967296})", false},
      {R"({"i64": 9223372036854775807})", true},
      {R"({"i64": 9223372036854775808})", false},
      {R"({"u64": 18446744073709551615})", true},
      {R"({"u64": -1})", false},
      {R"({"i32": 3.0})", true},
      {R"({"i32": 1e3})", true},
      {R"({"i64": 1e19})", false},
      {R"({"mode": 40000})", false},
      {R"({"mode": 1})", true},
  };
  for (const auto& c : cases) {
    Wide w;
    auto read = fromJson(c.text, w);
    EXPECT_EQ(read.ok(), c.ok) << c.text << " " << (read ? "" : read.message());
  }
  Wide w;
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold; passing through
  // one would give 9007199254740992.
  ASSERT_TRUE(fromJson(R"({"i64": -9223372036854775807, "u64": 9007199254740993, "i32": 1e3})", w));
  EXPECT_EQ(w.i64, -9223372036854775807LL);
  EXPECT_EQ(w.u64, 9007199254740993ULL) << "integers are not squeezed through a double";
  EXPECT_EQ(w.i32, 1000);
}

TEST(Json, FloatsAreShortestAndRoundTrip) {
  // Besides everyday values, the table holds negative zero, the largest float, the smallest
  // subnormal and 2^24.
  const std::pair<float, const char*> floats[] = {
      {0.1f, "0.1"},     {1.0f, "1.0"},
      {-0.0f, "-0.0"},   {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"}, {16777216.f, "16777216.0"},
      {0.3f, "0.3"},
  };
  for (const auto& [f, text] : floats) {
    Wide w;
    w.f = f;
    std::string json = toJson(w);
    // The comma after the number ends the match, so extra digits would make the search fail.
    EXPECT_NE(json.find(std::string("\"f\":") + text + ","), std::string::npos) << json;
  }
  // 0.1 + 0.2 is a different double from 0.3, so it needs all 17 digits to read back as itself.
  const std::pair<double, const char*> doubles[] = {
      {0.1, "0.1"}, {2.0, "2.0"}, {1e300, "1e+300"}, {5e-324, "5e-324"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& [d, text] : doubles) {
    Wide w;
    w.d = d;
    std::string json = toJson(w);
    EXPECT_NE(json.find(std::string("\"d\":") + text + ","), std::string::npos) << json;
  }

  // Random bit patterns: every finite float and double reads back bit for bit.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    // The float takes the upper 32 bits and the double all 64, so one draw tests both.
    uint32_t fbits = static_cast<uint32_t>(bits >> 32);
    Wide w;
    std::memcpy(&w.f, &fbits, sizeof w.f);
    std::memcpy(&w.d, &bits, sizeof w.d);
    // Non-finite values are written as null and cannot read back bit for bit. Few draws are
    // skipped: about 1 in 256 for the float and 1 in 2048 for the double.
    if (!std::isfinite(w.f) || !std::isfinite(w.d)) continue;
    Wide back;
    ASSERT_TRUE(fromJson(toJson(w), back));
    uint32_t fb;
    uint64_t db;
    std::memcpy(&fb, &back.f, sizeof fb);
    std::memcpy(&db, &back.d, sizeof db);
    // Bits are compared rather than values because == holds 0.0 and -0.0 equal and would hide a
    // lost sign.
    ASSERT_EQ(fb, fbits) << toJson(w);
    ASSERT_EQ(db, bits) << toJson(w);
  }

  // JSON has no NaN or infinity: written as null, read back as NaN.
  Wide w;
  w.f = std::numeric_limits<float>::infinity();
  w.d = std::nan("");
  std::string json = toJson(w);
  EXPECT_NE(json.find("\"f\":null,\"d\":null"), std::string::npos) << json;
  Wide back;
  ASSERT_TRUE(fromJson(json, back));
  EXPECT_TRUE(std::isnan(back.f));
  EXPECT_TRUE(std::isnan(back.d));

  // 1e300 is a valid double but far above the float maximum of about 3.4e38, so it must fail
  // rather than turn into infinity.
  auto tooBig = fromJson(R"({"f": 1e300})", back);
  ASSERT_FALSE(tooBig);
  EXPECT_NE(tooBig.message().find("out of range for a float"), std::string::npos) << tooBig.message();
}

TEST(Json, StringsAreEscaped) {
  Cfg c;
  // The explicit lengths keep the control bytes and the embedded zero, where a plain literal would
  // end. "\xff" stands apart from "end" because a hex escape would take the e as another digit.
  c.host = std::string("q\"b\\s/\n\t\x01\x7f", 10) + "中文" + std::string("\0", 1) + "\xff" + "end";
  std::string json = toJson(c);
  std::string written =
      std::string(R"("host":"q\"b\\s/\n\t\u0001)") + "\x7f" + "中文" + "\\u0000" + "\xEF\xBF\xBD" + "end\"";
  EXPECT_NE(json.find(written), std::string::npos) << json;
  Cfg back;
  ASSERT_TRUE(fromJson(json, back));
  std::string expected = c.host;
  // The byte 0xff never occurs in valid UTF-8, so find() can only hit the broken byte.
  expected.replace(expected.find('\xff'), 1, "\xEF\xBF\xBD");  // invalid UTF-8 became U+FFFD
  EXPECT_EQ(back.host, expected);
}

TEST(Json, GenericReader) {
  auto v = engine::parseJson(R"({"a": [1, 2.5, "s", null, true], "b": {"c": {}}})");
  ASSERT_TRUE(v) << v.message();
  EXPECT_TRUE((*v)["a"].is_array());
  EXPECT_EQ((*v)["a"][0].get<int>(), 1);
  EXPECT_EQ((*v)["a"][1].get<double>(), 2.5);
  EXPECT_EQ((*v)["a"][2].get<std::string>(), "s");
  EXPECT_TRUE((*v)["a"][3].is_null());
  EXPECT_TRUE((*v)["b"]["c"].is_object());
  EXPECT_EQ(engine::dumpJson(*v), R"({"a":[1,2.5,"s",null,true],"b":{"c":{}}})");

  // The last entry is a raw invalid byte in a string: the writer replaces such a byte, but the
  // reader refuses it.
  const char* bad[] = {"", "{", "{\"a\": }", "[1,]", "tru", "{\"a\":1} x", "\"\xff\""};
  for (const char* text : bad) {
    auto parsed = engine::parseJson(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_FALSE(parsed.message().empty());
    // nlohmann puts an "[json.exception" tag at the start of its messages; callers must get the
    // text without it.
    EXPECT_EQ(parsed.message().find("[json.exception"), std::string::npos) << parsed.message();
  }
  Cfg c = sample();
  // The port is complete before the text breaks off, yet it must not reach the record.
  EXPECT_FALSE(fromJson("{\"port\": 1", c));
  EXPECT_EQ(c, sample());

  // The reader has a nesting limit somewhere between the 500 levels accepted below and these
  // 100000, and reports it as an ordinary error.
  std::string deep(100000, '[');
  auto tooDeep = engine::parseJson(deep);
  ASSERT_FALSE(tooDeep);
  EXPECT_NE(tooDeep.message().find("deeper"), std::string::npos) << tooDeep.message();
  std::string fine = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(engine::parseJson(fine));
  // Brackets inside strings are plain text, also after an escaped quote.
  EXPECT_TRUE(engine::parseJson(R"(["[[[[", "\"[[["])"));
}

TEST(Json, ValuesForNestedUse) {
  nlohmann::ordered_json value = engine::toJsonValue(sample());
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.begin().key(), "host");
  value["port"] = 1;
  Cfg c;
  ASSERT_TRUE(engine::fromJsonValue(value, c));
  EXPECT_EQ(c.port, 1);
  EXPECT_EQ(c.host, "example.org");

  // fromJsonValue also takes the plain json type, not just the ordered one. The missing "on" keeps
  // the true already in s.
  nlohmann::json plain = {{"ratio", 2.5}};
  Sub s{1, true};
  ASSERT_TRUE(engine::fromJsonValue(plain, s));
  EXPECT_EQ(s, (Sub{2.5, true}));

  std::vector<Sub> list;
  // A list can be the root of a document. Its new elements start from the field defaults, so {}
  // gives ratio 0.0 and on false.
  ASSERT_TRUE(fromJson(R"([{"on": true}, {}])", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].on);
  EXPECT_EQ(toJson(list), R"([{"ratio":0.0,"on":true},{"ratio":0.0,"on":false}])");
}

}  // namespace
