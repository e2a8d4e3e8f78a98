/*
 * Replaces emoji typed into an input field with text tags of the form "#emo:code#". setInput hooks
 * the field's validation callback, which hands each typed character to MyOnValidateInput. There
 * the character is turned into a hex code and looked up in emojiDic; on a match the whole text is
 * rewritten and the caret moved. Field positions count UTF-16 units while the strings are UTF-8,
 * so the helpers work on code points in between.
 */
#include "ui/richtext/EmojiInput.h"
#include "engine/core/Text.h"

#include <array>

namespace halvorn {
namespace {

// Decodes UTF-8 into code points; a byte that starts no valid sequence stands for itself.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

using engine::text::appendUtf8;

// The index of the code point at UTF-16 position `units` (clamped to the text).
size_t codePointAtUnits(const std::vector<char32_t>& cps, int32_t units) {
  // A position between the two units of a wide character lands after that character.
  size_t i = 0;
  int64_t u = 0;
  while (i < cps.size() && u < units) u += cps[i++] >= 0x10000 ? 2 : 1;
  return i;
}

int32_t unitsOf(const std::vector<char32_t>& cps, size_t from, size_t to) {
  int32_t u = 0;
  for (size_t i = from; i < to; ++i) u += cps[i] >= 0x10000 ? 2 : 1;
  return u;
}

std::string utf8Of(const std::vector<char32_t>& cps, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) appendUtf8(s, cps[i]);
  return s;
}

}  // namespace

// Writes each code point as eight hex digits, last character first, then strips the leading zeros:
// U+1F600 gives "0001f600" and so "1f600".
std::string EmojiInput::StringToUnicode2(std::string_view s) {
  std::vector<uint8_t> bytes;
  for (char32_t c : codePoints(s))
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t((uint32_t(c) >> (8 * k)) & 0xFF));
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = bytes.size(); i >= 2; i -= 2) {
    for (uint8_t b : {bytes[i - 1], bytes[i - 2]}) {
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? std::string() : out.substr(first);
}

void EmojiInput::awake() {
  patterns.push_back("\\p{Cs}");
  patterns.push_back("[\\u2702-\\u27B0]");
  // A field already given through setInput is kept.
  if (!input_) setInput(getComponent<engine::ui::InputField>());
}

void EmojiInput::setInput(engine::ui::InputField* field) {
  input_ = field;
  if (!field) return;
  engine::Ref<EmojiInput> self(this);
  field->onValidateInput = [self](const std::string& text, int32_t index, uint32_t ch) -> uint32_t {
    EmojiInput* e = self.get();
    return e ? e->MyOnValidateInput(text, index, ch) : ch;
  };
}

uint32_t EmojiInput::MyOnValidateInput(const std::string& text, int32_t charIndex, uint32_t addedChar) {
  // setValue is true while setText runs below, so characters validated during that call pass
  // through unchanged.
  if (patterns.empty() || setValue) return addedChar;
  std::string typed;
  appendUtf8(typed, char32_t(addedChar));
  std::vector<char32_t> cps = codePoints(text);
  size_t at = codePointAtUnits(cps, charIndex);
  size_t keepBefore = at;  // characters of `text` before the code
  std::string code = StringToUnicode2(typed);
  if (!emojiDic.count(code)) {
    if (at == 0) return addedChar;
    // A character outside the basic plane may arrive as two halves: the one before and this one.
    code = StringToUnicode2(utf8Of(cps, at - 1, at) + typed);
    if (!emojiDic.count(code)) return addedChar;
    keepBefore = at - 1;
  }
  std::string replaced = utf8Of(cps, 0, keepBefore) + "#emo:" + code + "#" + utf8Of(cps, at, cps.size());
  engine::ui::InputField* field = input_.get();
  if (!field) return addedChar;
  setValue = true;
  field->setText(replaced);
  setValue = false;
  // The 6 covers "#emo:" and the closing "#". With "ab", the caret at 1 and code 1f600, the text
  // becomes "a#emo:1f600#b" and the caret 1 + 5 + 6 = 12, just after the tag.
  field->setCaretPosition(unitsOf(cps, 0, keepBefore) + int32_t(code.size()) + 6);
  return 0;
}

}  // namespace halvorn
