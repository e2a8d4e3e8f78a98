/*
 * Keeps an editable text in UTF-16 with a selection between anchor_ and focus_, and turns keys,
 * clipboard, composition and pointer input into edits of it. Keys arrive through update() or
 * onUpdateSelected(); both end in readKeys(), which hands them to processEvent(), and typed text
 * then passes insertCodePoint() and validateOne(). Edits finish in changed(), which refreshes the
 * label and notifies listeners, while plain caret moves call updateLabel() alone. Text is UTF-8
 * outside the class and is converted on the way in and out. Activation remembers the text for
 * Escape and takes the keyboard from any other field; deactivation gives it up and reports the end
 * of the edit.
 */
#include "engine/ui/InputField.h"
#include "engine/core/Text.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/WidgetUtil_private.h"

namespace engine::ui {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-8 -> code points; malformed sequences (and encoded surrogates) become U+FFFD.
std::vector<uint32_t> decodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  // Every code point uses at least one byte, so the byte count is an upper bound for the output.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int extra;
    // The lead byte gives the number of continuation bytes and the first payload bits. A stray
    // continuation byte or 0xF8 and above matches no pattern and costs one U+FFFD.
    if (b < 0x80) {
      cp = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the
    // string never reads past it.
    bool ok = i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (!ok) {
      out.push_back(kReplacement);
      // Only the lead byte is skipped, so decoding resumes at the very next byte. The truncated E2
      // 82 gives two U+FFFD: one for E2, one for the stray 82.
      ++i;
      continue;
    }
    // Rejects values written with more bytes than they need: C0 80 decodes to 0, below the
    // two-byte minimum 0x80. Unlike a broken sequence, such a well-formed but invalid one is
    // consumed whole and gives a single U+FFFD.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

void appendUtf16(std::u16string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Above 0xFFFF the value is split into two halves of ten bits. U+1F600 leaves 0xF600, whose
    // upper part 0x3D and lower part 0x200 give the pair D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

using engine::text::appendUtf8;

// Calls fn(codePoint, start, units) for each character of UTF-16 text; a lone surrogate is one
// character U+FFFD.
template <class F>
void forEachChar(std::u16string_view s, F&& fn) {
  size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
      // Joins the pair again: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      fn(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00), i, size_t(2));
      i += 2;
    } else {
      fn(isHigh(c) || isLow(c) ? kReplacement : uint32_t(c), i, size_t(1));
      ++i;
    }
  }
}

std::string utf8Of(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  forEachChar(s, [&](uint32_t cp, size_t, size_t) { appendUtf8(out, cp); });
  return out;
}

std::u16string utf16Of(std::string_view s) {
  std::u16string out;
  for (uint32_t cp : decodeUtf8(s)) appendUtf16(out, cp);
  return out;
}

bool isAsciiLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Cuts UTF-16 text to at most `limit` units without splitting a pair (0: no limit).
void cutTo(std::u16string& s, int32_t limit) {
  if (limit <= 0 || s.size() <= size_t(limit)) return;
  size_t n = size_t(limit);
  // With limit 3 and the units a, b, high, low, the cut would fall between the two halves, so n
  // drops to 2 and the whole character goes.
  if (n > 0 && isHigh(s[n - 1]) && n < s.size() && isLow(s[n])) --n;
  s.resize(n);
}

}  // namespace

// ---- validation

uint32_t InputField::validate(CharacterValidation v, const std::u16string& text, int32_t pos, uint32_t ch,
                              int32_t selStart, int32_t selEnd) {
  // Returns the character to insert, possibly with its case changed, or 0 to refuse it. `text`
  // still holds the selection that the character would replace. At the start prev counts as a
  // space, and at the end next counts as a newline, so the rules below need no special case for
  // the borders.
  pos = std::clamp(pos, 0, int32_t(text.size()));
  char16_t prev = pos > 0 ? text[size_t(pos - 1)] : u' ';
  char16_t next = size_t(pos) < text.size() ? text[size_t(pos)] : u'\n';
  switch (v) {
    case CharacterValidation::None: return ch;
    case CharacterValidation::Integer:
    case CharacterValidation::Decimal: {
      bool leadingDash = !text.empty() && text[0] == u'-';
      // Nothing may go in front of a leading minus: with "-5" and the caret at 0 even a digit is
      // refused. When the selection starts at 0 and is not empty it covers the minus, which is
      // about to be replaced, so typing is allowed again.
      bool cursorBeforeDash = pos == 0 && leadingDash;
      bool dashInSelection = leadingDash && selStart == 0 && selEnd > 0;
      if (cursorBeforeDash && !dashInSelection) return 0;
      if (isDigit(ch)) return ch;
      // A minus is accepted only at the start, and only if no minus will remain there: "5" with
      // the caret at 0 becomes "-5", while a second minus is refused.
      if (ch == '-' && (pos == 0 || selStart == 0) && (!leadingDash || dashInSelection)) return ch;
      if (ch == '.' && v == CharacterValidation::Decimal && text.find(u'.') == std::u16string::npos) return ch;
      return 0;
    }
    case CharacterValidation::Alphanumeric: return isAsciiLetter(ch) || isDigit(ch) ? ch : 0;
    case CharacterValidation::Name: {
      // Letters (any script beyond ASCII counts as letters, kept as typed); a word starts with a
      // capital and goes on in small letters; one apostrophe and single spaces between words.
      if (isAsciiLetter(ch) || ch >= 0x80) {
        bool lower = ch >= 'a' && ch <= 'z', upper = ch >= 'A' && ch <= 'Z';
        // Since prev is a space at position 0, the first letter of the text is raised like that of
        // any later word. After an apostrophe the case stays as typed, so both "O'Brien" and
        // "O'brien" can be entered.
        if (lower && prev == u' ') return ch - 'a' + 'A';
        if (upper && prev != u' ' && prev != u'\'') return ch - 'A' + 'a';
        return ch;
      }
      if (ch == '\'') {
        if (pos > 0 && prev != u' ' && prev != u'\'' && next != u'\'' && text.find(u'\'') == std::u16string::npos)
          return ch;
        return 0;
      }
      if (ch == ' ') {
        // A space needs a character before it and no space or apostrophe on either side, so the
        // text cannot start with a space and two cannot be typed in a row.
        if (pos > 0 && prev != u' ' && prev != u'\'' && next != u' ' && next != u'\'') return ch;
        return 0;
      }
      return 0;
    }
    case CharacterValidation::EmailAddress: {
      if (isAsciiLetter(ch) || isDigit(ch)) return ch;
      if (ch == '@') return text.find(u'@') == std::u16string::npos ? ch : 0;
      static constexpr std::string_view kSpecial = "!#$%&'*+-/=?^_`{|}~";
      if (ch < 0x80 && kSpecial.find(char(ch)) != std::string_view::npos) return ch;
      // Looks at both neighbours, so a dot typed into the middle of the text cannot form ".."
      // either.
      if (ch == '.') return prev != u'.' && next != u'.' ? ch : 0;
      return 0;
    }
  }
  return 0;
}

// A script callback replaces the built-in rules completely. It receives the text as UTF-8, while
// pos still counts UTF-16 units. An exception from it is logged and refuses the character, so it
// does not escape into the input loop.
uint32_t InputField::validateOne(const std::u16string& text, int32_t pos, uint32_t ch) const {
  int32_t s = std::min(anchor_, focus_), e = std::max(anchor_, focus_);
  if (onValidateInput) {
    try {
      return onValidateInput(utf8Of(text), pos, ch);
    } catch (...) {
      logCaughtException("in an input field's validation");
      return 0;
    }
  }
  return validate(characterValidation_, text, pos, ch, s, e);
}

// ---- text and positions

std::string InputField::text() const { return utf8Of(text_); }

// Anchor and focus can be in either order, as the focus is the end that moves; hence the min and
// max here and in the editing methods.
std::string InputField::selectedText() const {
  int32_t s = std::min(anchor_, focus_), e = std::max(anchor_, focus_);
  return utf8Of(std::u16string_view(text_).substr(size_t(s), size_t(e - s)));
}

// Keeps a position within 0..size and out of the middle of a surrogate pair, moving back to the
// start of the pair. Positions coming from callers, layout or a changed text pass through here
// before they are stored in anchor_ or focus_.
int32_t InputField::clampPos(int32_t p) const {
  p = std::clamp(p, 0, int32_t(text_.size()));
  if (p > 0 && size_t(p) < text_.size() && isLow(text_[size_t(p)]) && isHigh(text_[size_t(p - 1)])) --p;
  return p;
}

// Steps by one whole character, so two units for a surrogate pair; at the end it stays there.
// prevPos() mirrors it and stays at 0.
int32_t InputField::nextPos(int32_t p) const {
  if (size_t(p) >= text_.size()) return int32_t(text_.size());
  if (isHigh(text_[size_t(p)]) && size_t(p + 1) < text_.size() && isLow(text_[size_t(p + 1)])) return p + 2;
  return p + 1;
}

int32_t InputField::prevPos(int32_t p) const {
  if (p <= 0) return 0;
  if (p >= 2 && isLow(text_[size_t(p - 1)]) && isHigh(text_[size_t(p - 2)])) return p - 2;
  return p - 1;
}

void InputField::setCaretPosition(int32_t p) {
  anchor_ = focus_ = clampPos(p);
  updateLabel();
}
void InputField::setSelectionAnchorPosition(int32_t p) {
  anchor_ = clampPos(p);
  updateLabel();
}
void InputField::setSelectionFocusPosition(int32_t p) {
  focus_ = clampPos(p);
  updateLabel();
}
void InputField::selectAll() {
  anchor_ = 0;
  focus_ = int32_t(text_.size());
  updateLabel();
}

// Replaces the whole text from outside. Characters that are not accepted are dropped one by one
// rather than failing the assignment. Setting the text already held does nothing, so listeners are
// not called.
void InputField::assign(const std::string& utf8, bool notify) {
  std::u16string out;
  bool validating = onValidateInput || characterValidation_ != CharacterValidation::None;
  // validateOne() reads the selection from anchor_ and focus_, so the loop borrows them to present
  // a caret at the end of `out`. The real ones are put back afterwards.
  int32_t savedAnchor = anchor_, savedFocus = focus_;
  for (uint32_t cp : decodeUtf8(utf8)) {
    if (cp == 0) continue;
    if (!multiLine() && (cp == '\n' || cp == '\r' || cp == '\t')) continue;
    if (validating) {
      // Each character is checked as if typed at the end of what was accepted so far.
      anchor_ = focus_ = int32_t(out.size());
      cp = validateOne(out, int32_t(out.size()), cp);
      if (cp == 0) continue;
    }
    appendUtf16(out, cp);
  }
  anchor_ = savedAnchor, focus_ = savedFocus;
  // The limit is applied after filtering, so refused characters do not use up room. It counts
  // UTF-16 units, so a character above U+FFFF takes two.
  cutTo(out, characterLimit_);
  if (out == text_) return;
  text_ = std::move(out);
  // The new text may be shorter than the old positions, so both are clamped before changed() lets
  // listeners see the field.
  anchor_ = clampPos(anchor_);
  focus_ = clampPos(focus_);
  changed(notify);
}

// Zero or less means no limit. A text that is already too long is cut at once, and listeners are
// told, as the value has changed.
void InputField::setCharacterLimit(int32_t n) {
  characterLimit_ = std::max(0, n);
  if (characterLimit_ > 0 && text_.size() > size_t(characterLimit_)) {
    cutTo(text_, characterLimit_);
    anchor_ = clampPos(anchor_);
    focus_ = clampPos(focus_);
    changed(true);
  }
}

// A content type is a preset for the input type and the validation. Standard and Autocorrected
// leave the line type alone, the other presets force a single line, and Custom keeps all current
// settings. The text already entered is not validated again.
void InputField::setContentType(ContentType t) {
  contentType_ = t;
  auto single = [this](InputType input, CharacterValidation v) {
    lineType_ = LineType::SingleLine;
    inputType_ = input;
    characterValidation_ = v;
  };
  switch (t) {
    case ContentType::Standard:
      inputType_ = InputType::Standard;
      characterValidation_ = CharacterValidation::None;
      break;
    case ContentType::Autocorrected:
      inputType_ = InputType::AutoCorrect;
      characterValidation_ = CharacterValidation::None;
      break;
    case ContentType::IntegerNumber: single(InputType::Standard, CharacterValidation::Integer); break;
    case ContentType::DecimalNumber: single(InputType::Standard, CharacterValidation::Decimal); break;
    case ContentType::Alphanumeric: single(InputType::Standard, CharacterValidation::Alphanumeric); break;
    case ContentType::Name: single(InputType::Standard, CharacterValidation::Name); break;
    case ContentType::EmailAddress: single(InputType::Standard, CharacterValidation::EmailAddress); break;
    case ContentType::Password: single(InputType::Password, CharacterValidation::None); break;
    case ContentType::Pin: single(InputType::Password, CharacterValidation::Integer); break;
    case ContentType::Custom: break;
  }
  updateLabel();
}

// Only Standard and Autocorrected go together with several lines, so any other preset turns into
// Custom here. The input type and validation it had set stay in force.
void InputField::setLineType(LineType t) {
  lineType_ = t;
  if (t != LineType::SingleLine && contentType_ != ContentType::Standard && contentType_ != ContentType::Autocorrected)
    contentType_ = ContentType::Custom;
}

void InputField::setInputType(InputType t) {
  if (inputType_ == t) return;
  inputType_ = t;
  contentType_ = ContentType::Custom;
  updateLabel();
}

void InputField::setCharacterValidation(CharacterValidation v) {
  if (characterValidation_ == v) return;
  characterValidation_ = v;
  contentType_ = ContentType::Custom;
}

// The mask character may lie above U+FFFF. It then takes two units in the label, which
// caretPositionAt() allows for.
void InputField::setAsteriskChar(uint32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    Log::warning("InputField: asteriskChar must be a character other than U+0000 or a surrogate; unchanged", this);
    return;
  }
  asteriskChar_ = c;
  updateLabel();
}

// ---- editing

bool InputField::deleteSelection() {
  if (!hasTextSelection()) return false;
  int32_t s = std::min(anchor_, focus_), e = std::max(anchor_, focus_);
  text_.erase(size_t(s), size_t(e - s));
  anchor_ = focus_ = s;
  return true;
}

// Replaces the selection with one character and returns whether the text changed. Like
// deleteSelection() it leaves changed() to the caller, so that a long paste notifies once.
bool InputField::insertCodePoint(uint32_t cp) {
  if (readOnly_) return false;
  if (cp == '\r') cp = '\n';
  if (cp < 0x20 || cp == 0x7F) {
    // Control characters are refused, except a newline in MultiLineNewline and a tab in a
    // multi-line field. A carriage return has become a newline by now.
    bool allowed = (cp == '\n' && lineType_ == LineType::MultiLineNewline) || (cp == '\t' && multiLine());
    if (!allowed) return false;
  }
  int32_t s = std::min(anchor_, focus_), e = std::max(anchor_, focus_);
  bool validating = onValidateInput || characterValidation_ != CharacterValidation::None;
  // An accepted newline skips validation, since the built-in rules other than None would refuse
  // it.
  if (validating && cp != '\n') {
    cp = validateOne(text_, s, cp);
    if (cp == 0) return false;
  }
  std::u16string units;
  appendUtf16(units, cp);
  // Counts the text as it will be after the replacement: with limit 5, five units and two of them
  // selected, a two-unit character fits (5 - 2 + 2). The check comes before the deletion, so a
  // refused character leaves the selection untouched.
  if (characterLimit_ > 0 && text_.size() - size_t(e - s) + units.size() > size_t(characterLimit_)) return false;
  deleteSelection();
  text_.insert(size_t(focus_), units);
  anchor_ = focus_ = focus_ + int32_t(units.size());
  return true;
}

// One text event (a typed character, a paste, a committed composition) is one change.
void InputField::typeText(const std::string& utf8) {
  bool any = false;
  // A refused character does not stop the rest: pasting "1a2" into an empty Integer field gives
  // "12".
  for (uint32_t cp : decodeUtf8(utf8)) any |= insertCodePoint(cp);
  if (any) changed(true);
}

// The label is refreshed first, so listeners already find it showing the new text.
void InputField::changed(bool notify) {
  updateLabel();
  if (notify) onValueChanged_->invoke(text());
}

void InputField::processEvent(const KeyEvent& e) {
  if (!focused_) return;
  if (e.type == KeyEvent::Type::Text) {
    typeText(e.text);
    return;
  }
  bool shift = e.modifiers & kModShift;
  bool command = e.modifiers & (kModControl | kModCommand);
  int32_t s = std::min(anchor_, focus_), end = std::max(anchor_, focus_);
  switch (e.key) {
    case KeyCode::Backspace:
    case KeyCode::Delete: {
      if (readOnly_) return;
      // A selection is removed as a whole by either key. Without one, Backspace takes the
      // character before the caret and Delete the one after it, a surrogate pair counting as one.
      if (!deleteSelection()) {
        bool back = e.key == KeyCode::Backspace;
        int32_t from = back ? prevPos(focus_) : focus_, to = back ? focus_ : nextPos(focus_);
        // At the start or end of the text there is nothing to remove, so no change is reported.
        if (from == to) return;
        text_.erase(size_t(from), size_t(to - from));
        anchor_ = focus_ = from;
      }
      changed(true);
      return;
    }
    case KeyCode::LeftArrow: {
      // Without shift, an arrow on a selection only collapses it to the side of the arrow. With
      // the command modifier it moves by a word from the focus instead, and with shift only the
      // focus moves while the anchor holds the other end.
      int32_t to = command ? prevWordStart(focus_) : prevPos(focus_);
      if (shift)
        focus_ = to;
      else
        anchor_ = focus_ = hasTextSelection() && !command ? s : to;
      updateLabel();
      return;
    }
    case KeyCode::RightArrow: {
      int32_t to = command ? nextWordStart(focus_) : nextPos(focus_);
      if (shift)
        focus_ = to;
      else
        anchor_ = focus_ = hasTextSelection() && !command ? end : to;
      updateLabel();
      return;
    }
    case KeyCode::UpArrow:
    case KeyCode::DownArrow:
      focus_ = lineMove(focus_, e.key == KeyCode::UpArrow ? -1 : 1);
      if (!shift) anchor_ = focus_;
      updateLabel();
      return;
    case KeyCode::Home:
      focus_ = 0;
      if (!shift) anchor_ = 0;
      updateLabel();
      return;
    case KeyCode::End:
      focus_ = int32_t(text_.size());
      if (!shift) anchor_ = focus_;
      updateLabel();
      return;
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
      // In the other line types Return ends the edit. In MultiLineNewline the newline still goes
      // through insertCodePoint(), so a read-only or full field ignores it.
      if (lineType_ == LineType::MultiLineNewline) {
        if (insertCodePoint('\n')) changed(true);
      } else
        finish();
      return;
    case KeyCode::Escape:
      // Has to be set before finish(), as deactivateInputField() reads it to decide whether the
      // original text comes back.
      wasCanceled_ = true;
      finish();
      return;
    case KeyCode::A:
      if (command) selectAll();
      return;
    case KeyCode::C:
    case KeyCode::X:
      if (!command || inputType_ == InputType::Password) return;  // a password never leaves the field
      KeyInput::setClipboard(selectedText());
      if (e.key == KeyCode::X && !readOnly_ && deleteSelection()) changed(true);
      return;
    case KeyCode::V:
      // A paste takes the same path as typing, so the read-only flag, validation and limit apply
      // to it too.
      if (command) typeText(KeyInput::clipboard());
      return;
    default: return;
  }
}

// ---- words and lines

namespace {
bool isWordUnit(char16_t c) {
  // Every unit from 0x80 up counts as part of a word. This includes both halves of a surrogate
  // pair, so a pair is never a word boundary.
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
}  // namespace

bool InputField::isWordAt(int32_t p) const {
  return p >= 0 && size_t(p) < text_.size() && isWordUnit(text_[size_t(p)]);
}

// Skips the rest of the current word, then the gap behind it: in "ab  cd" position 1 goes to 2 and
// on to 4. prevWordStart() takes the gap first and then the word, so from 4 it goes to 2 and on to
// 0.
int32_t InputField::nextWordStart(int32_t p) const {
  int32_t n = int32_t(text_.size());
  p = std::clamp(p, 0, n);
  while (p < n && isWordAt(p)) ++p;
  while (p < n && !isWordAt(p)) ++p;
  return clampPos(p);
}

int32_t InputField::prevWordStart(int32_t p) const {
  p = std::clamp(p, 0, int32_t(text_.size()));
  while (p > 0 && !isWordAt(p - 1)) --p;
  while (p > 0 && isWordAt(p - 1)) --p;
  return clampPos(p);
}

void InputField::selectWordAt(int32_t p) {
  p = clampPos(p);
  // A boundary touching a word belongs to it; elsewhere the run of other characters is taken.
  bool word = isWordAt(p) || isWordAt(p - 1);
  // In "ab, cd" position 2 touches "ab" and selects it, while position 3, between the comma and
  // the space, selects ", ".
  int32_t s = p, e = p;
  while (s > 0 && isWordAt(s - 1) == word) --s;
  while (size_t(e) < text_.size() && isWordAt(e) == word) ++e;
  anchor_ = clampPos(s);
  focus_ = clampPos(e);
  updateLabel();
}

// Finds the position one line up or down that is closest to the current x. Where the layout cannot
// be used, or there is no such line, the caret goes to the start or end of the text.
int32_t InputField::lineMove(int32_t p, int direction) const {
  int32_t fallback = direction < 0 ? 0 : int32_t(text_.size());
  Text* t = textComponent_.get();
  // Masked text and a pending composition make the label differ from text_, so its layout entries
  // would not match positions in the text.
  if (!t || !multiLine() || inputType_ == InputType::Password || !composition_.empty()) return fallback;
  const TextGenerator& gen = t->cachedTextGenerator();
  const auto& chars = gen.characters();
  const auto& lines = gen.lines();
  // The layout is expected to hold one entry per UTF-16 unit plus one for the end; another count
  // means it cannot be indexed with text positions.
  if (lines.empty() || chars.size() != text_.size() + 1) return fallback;  // not laid out for this text
  p = std::clamp(p, 0, int32_t(text_.size()));
  size_t li = 0;  // the line holding p: the last that starts at or before it
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].startCharIdx <= p) li = i;
  if (direction < 0 && li == 0) return 0;
  if (direction > 0 && li + 1 >= lines.size()) return int32_t(text_.size());
  size_t target = direction < 0 ? li - 1 : li + 1;
  float x = chars[size_t(p)].cursorPos.x;
  int32_t last = int32_t(chars.size()) - 1;
  int32_t start = std::clamp(lines[target].startCharIdx, 0, last);
  // The last position on a line is one before the start of the next, since that start already
  // belongs to the next line.
  int32_t end = target + 1 < lines.size() ? std::clamp(lines[target + 1].startCharIdx - 1, start, last) : last;
  // A character's left half puts the caret before it, its right half after it: starting at x 10
  // with width 8, anything below 14 stops before it.
  for (int32_t d = start; d < end; ++d)
    if (x < chars[size_t(d)].cursorPos.x + chars[size_t(d)].charWidth * 0.5f) return clampPos(d);
  return clampPos(end);
}

bool InputField::caretVisible() const {
  if (!focused_ || hasTextSelection()) return false;
  // A rate of zero, below zero or NaN gives a steady caret. Otherwise it shows for the first half
  // of each period: at rate 2 the period is 0.5 s and the caret is on for 0.25 s.
  if (!(caretBlinkRate > 0)) return true;
  float period = 1.f / caretBlinkRate;
  float t = Time::unscaledTime() - blinkStart_;
  if (!(t >= 0)) return true;
  return std::fmod(t, period) < period * 0.5f;
}

// ---- focus

namespace {
// The one field that takes the keyboard in a runtime.
struct KeyboardFocus {
  Ref<InputField> field;
};
}  // namespace

// Does nothing if the field is already focused, inactive or not interactable, so the several event
// handlers that call it need no checks of their own.
void InputField::activateInputField() {
  if (focused_ || !isActiveAndEnabled() || !isInteractable()) return;
  if (auto* kf = Runtime::service<KeyboardFocus>()) {
    // The previous field finishes first, including its end-of-edit callback, before this one takes
    // over the keyboard.
    if (InputField* other = kf->field.get(); other && other != this) other->deactivateInputField();
    kf->field = this;
  }
  // Set before the event system is told below: selecting this object can lead to onSelect(), which
  // calls this method again and must return at once.
  focused_ = true;
  wasCanceled_ = false;
  // Kept so that a cancelled edit can be undone in deactivateInputField().
  originalText_ = text_;
  // Events of the frame the field was focused in came before the focus.
  seenSerial_ = KeyInput::frameSerial();
  composition_.clear();
  selectAll();
  // The field being edited is the selection, so that the keys reach it rather than navigating.
  if (EventSystem* es = EventSystem::current();
      es && !es->alreadySelecting() && es->currentSelectedGameObject() != gameObject())
    es->setSelectedGameObject(gameObject());
}

// Ends the edit, whether finished, cancelled or interrupted. The focus flag is cleared first, so a
// nested call from a listener returns immediately, and onEndEdit_ comes last with the final text.
void InputField::deactivateInputField() {
  if (!focused_) return;
  focused_ = false;
  if (auto* kf = Runtime::service<KeyboardFocus>(); kf && kf->field.get() == this) kf->field = nullptr;
  // Dropped before the text is restored: displayedText() splits the text at focus_ while a
  // composition is pending, and focus_ may lie beyond the end of a shorter original.
  composition_.clear();
  if (wasCanceled_ && text_ != originalText_) {
    text_ = originalText_;
    changed(true);
  }
  anchor_ = focus_ = clampPos(focus_);
  updateLabel();
  onEndEdit_->invoke(text());
}

void InputField::finish() { deactivateInputField(); }

// A composition in progress is only mirrored for display and does not enter text_; its committed
// characters arrive as text events. A read-only field shows none.
void InputField::syncComposition() {
  const std::string& now = readOnly_ ? std::string() : KeyInput::compositionString();
  if (now == composition_) return;
  composition_ = now;
  updateLabel();
}

// True when this object is selected and an input module is running; update() then leaves the keys
// to onUpdateSelected().
bool InputField::keysComeThroughSelection() const {
  EventSystem* es = EventSystem::current();
  return es && es->currentSelectedGameObject() == gameObject() && es->currentInputModule();
}

void InputField::readKeys() {
  uint64_t serial = KeyInput::frameSerial();
  // The serial marks a frame's events as taken, so they are handled once even if both update() and
  // onUpdateSelected() run in that frame.
  if (serial != seenSerial_) {
    seenSerial_ = serial;
    std::vector<KeyEvent> events = KeyInput::events();
    for (auto& e : events) {
      // An event such as Return or Escape can end the edit, and the remaining events of the frame
      // must then not change the text.
      if (!focused_) break;
      processEvent(e);
    }
  }
  if (focused_) syncComposition();
}

void InputField::update() {
  if (!focused_) return;
  if (!isInteractable()) {
    deactivateInputField();
    return;
  }
  if (!keysComeThroughSelection()) readKeys();
}

void InputField::onUpdateSelected(BaseEventData& e) {
  if (!focused_) return;
  if (!isInteractable()) {
    deactivateInputField();
    return;
  }
  readKeys();
  // Used even if no key came or a key has just ended the edit, so that Return, for example, is not
  // handled a second time as a submit.
  e.use();
}

// Builds what the label shows: the text with the pending composition inserted at the focus. For a
// password each character becomes one mask character, so a surrogate pair shows as one and not
// two.
std::string InputField::displayedText() const {
  auto shown = [this](std::u16string_view part) {
    if (inputType_ != InputType::Password) return utf8Of(part);
    std::string out;
    forEachChar(part, [&](uint32_t, size_t, size_t) { appendUtf8(out, asteriskChar_); });
    return out;
  };
  std::u16string_view all(text_);
  if (composition_.empty()) return shown(all);
  std::string compositionShown = shown(utf16Of(composition_));
  return shown(all.substr(0, size_t(focus_))) + compositionShown + shown(all.substr(size_t(focus_)));
}

void InputField::updateLabel() {
  // Restarting the blink makes the caret visible right after each edit or move.
  blinkStart_ = Time::unscaledTime();
  if (Text* t = textComponent_.get()) {
    std::string d = displayedText();
    // Setting the text only when it differs spares the label needless work on pure caret moves.
    if (t->text() != d) t->setText(std::move(d));
  }
  // A pending composition hides the placeholder too, although text_ is still empty.
  if (Graphic* p = placeholder_.get()) p->setEnabled(text_.empty() && composition_.empty());
}

void InputField::setTextComponent(Text* t) {
  textComponent_ = t;
  // Typed markup has to appear as plain characters, and lineMove() relies on a layout entry for
  // each unit.
  if (t) t->setSupportRichText(false);
  updateLabel();
}

void InputField::setPlaceholder(Graphic* g) {
  placeholder_ = g;
  updateLabel();
}

// Maps a screen point to a position in the text, or returns -1 if it cannot be mapped; callers
// then leave the selection as it is. A pending composition counts as such a case, since the label
// holds more than text_.
int32_t InputField::caretPositionAt(Vector2 screenPoint) const {
  Text* t = textComponent_.get();
  if (!t || !composition_.empty()) return -1;
  Vector2 local;
  if (!detail::screenPointToLocalPointInRectangle(t->rectTransform(), screenPoint, detail::eventCameraOf(this), local))
    return -1;
  const TextGenerator& gen = t->cachedTextGenerator();
  const auto& chars = gen.characters();
  const auto& lines = gen.lines();
  if (lines.empty() || chars.empty()) return 0;
  // The line: the last whose upper edge is at or above the point (the first when above them all).
  size_t li = 0;
  for (size_t i = 1; i < lines.size(); ++i)
    if (local.y <= lines[i].topY) li = i;
  int32_t last = int32_t(chars.size()) - 1;  // the entry after the last character
  int32_t start = std::clamp(lines[li].startCharIdx, 0, last);
  int32_t end = li + 1 < lines.size() ? std::clamp(lines[li + 1].startCharIdx - 1, start, last) : last;
  int32_t shown = end;
  for (int32_t d = start; d < end; ++d)
    if (local.x < chars[size_t(d)].cursorPos.x + chars[size_t(d)].charWidth * 0.5f) {
      shown = d;
      break;
    }
  if (inputType_ != InputType::Password) return clampPos(shown);
  // Masked: each character is one asterisk of one or two units.
  int32_t perChar = asteriskChar_ >= 0x10000 ? 2 : 1;
  // The index found counts units of the mask, so it is turned into a character number and then
  // into the place of that character in text_. For a, U+1F600, b masked by '*', index 2 is the
  // third character, which starts at unit 3. An index behind the last mask character keeps the
  // text's end.
  int32_t wanted = shown / perChar, seen = 0, at = int32_t(text_.size());
  forEachChar(text_, [&](uint32_t, size_t i, size_t) {
    if (seen++ == wanted && at == int32_t(text_.size())) at = int32_t(i);
  });
  return at;
}

void InputField::onPointerDown(PointerEventData& e) {
  // Remembered before the base class runs, because being selected there may focus the field. The
  // press that brings the focus thus keeps everything selected, and only later presses place the
  // caret.
  bool hadFocus = focused_;
  Selectable::onPointerDown(e);
  if (e.button != PointerButton::Left) return;
  if (!hadFocus) {
    activateInputField();  // (being selected by the press may have done it already)
    return;
  }
  if (!focused_) return;
  if (int32_t p = caretPositionAt(e.position); p >= 0) {
    anchor_ = focus_ = p;
    updateLabel();
  }
}

// Without the threshold a selection follows the pointer from its first movement.
void InputField::onInitializePotentialDrag(PointerEventData& e) { e.useDragThreshold = false; }

// Only the focus follows the pointer; the anchor stays where the press put it.
void InputField::onDrag(PointerEventData& e) {
  if (e.button != PointerButton::Left || !focused_) return;
  if (int32_t p = caretPositionAt(e.position); p >= 0) {
    focus_ = p;
    updateLabel();
  }
}

void InputField::onPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  // Taken before activation, so a click that has only just focused the field does not count as a
  // click in an edited one.
  bool hadFocus = focused_;
  activateInputField();
  // The second click of a double click selects the word where it pressed.
  if (hadFocus && focused_ && e.clickCount == 2)
    if (int32_t p = caretPositionAt(e.pressPosition); p >= 0) selectWordAt(p);
}

void InputField::onSubmit(BaseEventData&) { activateInputField(); }

void InputField::onSelect(BaseEventData& e) {
  Selectable::onSelect(e);
  activateInputField();
}

// The edit ends before the base class handles the event, so the end-of-edit listeners run first;
// onDisable() keeps the same order.
void InputField::onDeselect(BaseEventData& e) {
  deactivateInputField();
  Selectable::onDeselect(e);
}

void InputField::onDisable() {
  deactivateInputField();
  Selectable::onDisable();
}

}  // namespace engine::ui
