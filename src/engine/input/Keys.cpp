/*
 * Holds the table of keys and looks keys up by code or by short name. makeTable() builds the
 * entries group by group and sorts them by code; table() keeps the one shared copy, which the
 * public functions read. The sorted order matters beyond this code's binary search, since callers
 * of allKeys() receive the keys in that order.
 */
#include "engine/input/Keys.h"

#include <algorithm>
#include <vector>

#include "engine/core/Text.h"

namespace engine::input {

namespace {

std::vector<KeyInfo> makeTable() {
  std::vector<KeyInfo> t;
  auto add = [&t](int code, std::string member, std::string name) {
    t.push_back({KeyCode(code), std::move(member), std::move(name)});
  };
  add(0, "None", "none");
  add(8, "Backspace", "backspace");
  add(9, "Tab", "tab");
  add(12, "Clear", "clear");
  add(13, "Return", "return");
  add(19, "Pause", "pause");
  add(27, "Escape", "escape");
  add(32, "Space", "space");
  // The short name of a punctuation key is the character itself, made from its code: 33 gives
  // member "Exclaim" and name "!".
  const struct {
    int code;
    const char* member;
  } punctuation[] = {{33, "Exclaim"},
                     {34, "DoubleQuote"},
                     {35, "Hash"},
                     {36, "Dollar"},
                     {37, "Percent"},
                     {38, "Ampersand"},
                     {39, "Quote"},
                     {40, "LeftParen"},
                     {41, "RightParen"},
                     {42, "Asterisk"},
                     {43, "Plus"},
                     {44, "Comma"},
                     {45, "Minus"},
                     {46, "Period"},
                     {47, "Slash"},
                     {58, "Colon"},
                     {59, "Semicolon"},
                     {60, "Less"},
                     {61, "Equals"},
                     {62, "Greater"},
                     {63, "Question"},
                     {64, "At"},
                     {91, "LeftBracket"},
                     {92, "Backslash"},
                     {93, "RightBracket"},
                     {94, "Caret"},
                     {95, "Underscore"},
                     {96, "BackQuote"},
                     {123, "LeftCurlyBracket"},
                     {124, "Pipe"},
                     {125, "RightCurlyBracket"},
                     {126, "Tilde"}};
  for (const auto& p : punctuation) add(p.code, p.member, std::string(1, char(p.code)));
  // Digit 3 gets code 51, member "Alpha3" and name "3"; the keypad's 3 below gets code 259 and
  // name "[3]", so the two stay distinct.
  for (int d = 0; d <= 9; ++d) add(48 + d, "Alpha" + std::to_string(d), std::to_string(d));
  // The code is the lower-case letter, only the member name is upper case: code 98 has member "B"
  // and name "b".
  for (char c = 'a'; c <= 'z'; ++c) add(c, std::string(1, char(c - 'a' + 'A')), std::string(1, c));
  add(127, "Delete", "delete");
  for (int d = 0; d <= 9; ++d) add(256 + d, "Keypad" + std::to_string(d), "[" + std::to_string(d) + "]");
  add(266, "KeypadPeriod", "[.]");
  add(267, "KeypadDivide", "[/]");
  add(268, "KeypadMultiply", "[*]");
  add(269, "KeypadMinus", "[-]");
  add(270, "KeypadPlus", "[+]");
  add(271, "KeypadEnter", "enter");
  add(272, "KeypadEquals", "equals");
  add(273, "UpArrow", "up");
  add(274, "DownArrow", "down");
  add(275, "RightArrow", "right");
  add(276, "LeftArrow", "left");
  add(277, "Insert", "insert");
  add(278, "Home", "home");
  add(279, "End", "end");
  add(280, "PageUp", "page up");
  add(281, "PageDown", "page down");
  // F1 is 282 and F15 is 296.
  for (int f = 1; f <= 15; ++f) add(281 + f, "F" + std::to_string(f), "f" + std::to_string(f));
  add(300, "Numlock", "numlock");
  add(301, "CapsLock", "caps lock");
  add(302, "ScrollLock", "scroll lock");
  add(303, "RightShift", "right shift");
  add(304, "LeftShift", "left shift");
  add(305, "RightControl", "right ctrl");
  add(306, "LeftControl", "left ctrl");
  add(307, "RightAlt", "right alt");
  add(308, "LeftAlt", "left alt");
  add(309, "RightCommand", "right cmd");
  add(310, "LeftCommand", "left cmd");
  add(311, "LeftWindows", "left super");
  add(312, "RightWindows", "right super");
  add(313, "AltGr", "alt gr");
  add(315, "Help", "help");
  add(316, "Print", "print screen");
  add(317, "SysReq", "sys req");
  add(318, "Break", "break");
  add(319, "Menu", "menu");
  // The groups above are not added in code order (punctuation 58 to 126 comes before the digits at
  // 48), and keyInfo() needs ascending codes. No code appears twice, so the order is fully
  // determined.
  std::sort(t.begin(), t.end(), [](const KeyInfo& a, const KeyInfo& b) { return a.code < b.code; });
  return t;
}

const std::vector<KeyInfo>& table() {
  // Built on the first call and never changed afterwards, so the spans and pointers handed out
  // keep pointing at valid entries.
  static const std::vector<KeyInfo> t = makeTable();
  return t;
}

}  // namespace

std::span<const KeyInfo> allKeys() { return table(); }

// A linear search that skips the None entry, so the name "none" gives nullopt just like an unknown
// name.
std::optional<KeyCode> keyFromName(std::string_view name) {
  for (const KeyInfo& k : table())
    if (k.code != KeyCode::None && text::equalsIgnoreCase(k.name, name)) return k.code;
  return std::nullopt;
}

const KeyInfo* keyInfo(KeyCode code) {
  const auto& t = table();
  // lower_bound finds the first code not below the wanted one, which may be a different key: 314
  // is unused and lands on 315, so the codes are compared before the entry is returned.
  auto it = std::lower_bound(t.begin(), t.end(), code, [](const KeyInfo& k, KeyCode c) { return k.code < c; });
  return it != t.end() && it->code == code ? &*it : nullptr;
}

}  // namespace engine::input
