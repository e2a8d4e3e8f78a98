// The markup parser under mutated input: a seeded generator mutates well-formed markup (inserted
// tag fragments, quotes, brackets, digits and bytes; cut, doubled and swapped ranges) and every
// result must parse without a fault, give no more text than it holds, and, whenever its items can
// be written without ambiguity, write back to markup that parses to the same items. Very long
// inputs (1 MB of open tags, of elements, of unterminated values) must parse too; a parse that
// is not linear in the input would not end within the test's time-out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/richtext/RichMarkup.h"

using namespace halvorn::MyRichText;

namespace {

// How many mutated inputs the fuzz test parses.
constexpr int kFuzzInputs = 1'000'000;

const MarkupDefaults kDefaults{"Halvorn Test", 20, FontStyle::Normal, Color::black()};

std::string writeAll(const std::vector<RichItemPtr>& items) {
  std::string s;
  for (auto& i : items) s += i->ToString();
  return s;
}

// Items write back unambiguously unless a run's text holds the end tag, or a font name or link
// context holds "=" (a value ending in `name=` reads as the start of that attribute): the markup
// has no escapes. The pieces split off at a line feed keep their looks but not the flags that
// write them, so they read back with the defaults.
bool writable(const std::vector<RichItemPtr>& items) {
  for (auto& i : items) {
    auto* t = dynamic_cast<RichItemText*>(i.get());
    if (!t) continue;
    if (t->_text.find(RICHTEXT_END) != std::string::npos) return false;
    if (t->_fontName.find('=') != std::string::npos || t->_linkContext.find('=') != std::string::npos) return false;
    if ((!t->bFontName && t->_fontName != kDefaults.fontName) ||
        (!t->bFontSize && t->_fontSize != kDefaults.fontSize) ||
        (!t->bFontStyle && t->_fontStyle != kDefaults.fontStyle) ||
        (!t->bFontColor && t->_fontColor != kDefaults.fontColor))
      return false;
  }
  return true;
}

const std::vector<std::string> kSeeds = {
    "plain text",
    "a <richText color=\"255,0,0\">red</richText> b",
    "<richText One=\"true\" fontName=\"Fonts/x.ttf\" size=\"24.5\" style=\"Bold\">bold</richText>",
    "<richText outlineColor=\"1,2,3,4\" outlineDistanceX=\"2\" shadowColor=\"9,9,9\" "
    "shadowUseGraphicAlpha=\"false\">fx</richText>\nnext",
    "<richText gradientTopColor=\"255,255,255\" gradientBottomColor=\"0,0,0\" linkId=\"5\" "
    "linkContext=\"item:1\" underLineColor=\"0,0,255\">link</richText>",
    "<richImage scale=\"0.5\" deltaTime=\"0.1\">a.png,b.png</richImage>x<richImage>c.png</richImage>",
    "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 <richText>\xE5\xAD\x97</richText>",
};

const std::vector<std::string> kTokens = {
    "<richText", "</richText>", "<richImage", "</richImage>", "\"",  ">",         "<",
    "=",         " ",           ",",          "\n",           "=\"", " color=\"", " size=\"",
    " One=\"",   " linkId=\"",  " scale=\"",  "255",          "-1",  "1e9",       "nan",
    "0.5",       "\xF0\x9F",    "\x80",       "\xE4\xB8\xAD",
};

std::string mutate(std::string s, std::mt19937& rng) {
  int ops = 1 + int(rng() % 4);
  for (int k = 0; k < ops; ++k) {
    size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0: s.insert(at, kTokens[rng() % kTokens.size()]); break;
      case 1: s.insert(at, 1, char(rng() % 256)); break;
      case 2:
        if (!s.empty()) s.erase(at, 1 + rng() % 8);
        break;
      case 3:
        if (!s.empty()) {
          size_t from = rng() % s.size();
          s.insert(at, s.substr(from, 1 + rng() % 16));
        }
        break;
      case 4:
        if (s.size() > 1) std::swap(s[rng() % s.size()], s[rng() % s.size()]);
        break;
      default: s += kSeeds[rng() % kSeeds.size()]; break;
    }
    if (s.size() > 4096) s.resize(4096);
  }
  return s;
}

// What an item shows and does, whether or not its font settings were explicit.
std::string effective(const RichItem& i) {
  std::string s = std::to_string(int(i._type)) + "|" + (i.bOne ? "1" : "0") + "|" + i.GetContent();
  if (auto* t = dynamic_cast<const RichItemText*>(&i)) {
    RichItemText all(*t);
    all.bFontName = all.bFontSize = all.bFontStyle = all.bFontColor = true;
    s += all.ToString();
  } else {
    s += i.ToString();
  }
  return s;
}

void check(const std::string& input) {
  auto items = parseMarkup(input, kDefaults);
  size_t content = 0;
  for (auto& i : items) {
    ASSERT_NE(i, nullptr);
    content += i->GetContent().size();
  }
  ASSERT_LE(content, input.size()) << input;
  if (!writable(items)) return;
  // parse -> write -> parse gives the same items; their markup is then a fixed point.
  std::string written = writeAll(items);
  auto again = parseMarkup(written, kDefaults);
  ASSERT_EQ(again.size(), items.size()) << input;
  for (size_t k = 0; k < items.size(); ++k) ASSERT_EQ(effective(*again[k]), effective(*items[k])) << input;
  std::string rewritten = writeAll(again);
  ASSERT_EQ(writeAll(parseMarkup(rewritten, kDefaults)), rewritten) << input;
}

}  // namespace

TEST(RichMarkupFuzz, MutatedMarkupParsesAndRoundTrips) {
  std::mt19937 rng(20240524);
  std::string current = kSeeds[0];
  for (int i = 0; i < kFuzzInputs; ++i) {
    // Mostly a fresh mutation of a seed; now and then one more step on the previous input.
    current = mutate(rng() % 4 ? kSeeds[rng() % kSeeds.size()] : current, rng);
    check(current);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(RichMarkupFuzz, MegabyteInputsParse) {
  const size_t mb = 1 << 20;
  auto repeat = [&](const std::string& unit) {
    std::string s;
    while (s.size() < mb) s += unit;
    return s;
  };
  std::vector<std::string> inputs = {
      repeat("<richText"),                               // start tags, never ended
      repeat("<richText>") + "</richText>",              // one element, a megabyte of inner text
      repeat("<richImage>a</richImage>") + "<richText",  // many images before one open text tag
      repeat("<richText color=\"1,2,3>x</richText>"),    // unterminated values
      repeat("</richText><richImage"),                   // end tags before every start
      repeat("<richText size=\"1\">ab\n</richText>"),    // many elements and line breaks
  };
  for (const auto& in : inputs) {
    auto items = parseMarkup(in, kDefaults);
    EXPECT_FALSE(items.empty());
    size_t content = 0;
    for (auto& i : items) content += i->GetContent().size();
    EXPECT_LE(content, in.size());
  }
  // A megabyte of one element parses into one run holding all its inner text.
  auto one = parseMarkup(inputs[1], kDefaults);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]->GetContent().size(), inputs[1].size() - std::string("<richText>").size() * 2 - 1);
}
