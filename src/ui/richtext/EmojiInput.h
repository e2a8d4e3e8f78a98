#pragma once
// EmojiInput: the per-character validation hook of an input field that turns a registered emoji,
// as it is typed, into its code "#emo:{hex}#" (the code point in lowercase hexadecimal). An emoji
// that is not registered, and every character while the pattern list is empty, is accepted as it
// is. The code goes where the character was typed. Main thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/InputField.h"

namespace halvorn {

class EmojiInput : public engine::Behaviour {
  ENGINE_OBJECT(EmojiInput, engine::Behaviour)

 public:
  // Conversion is on while this list is not empty (its texts are not otherwise read).
  std::vector<std::string> patterns;
  std::string lastStr;
  bool setValue = false;  // the component itself is replacing the field's text
  std::map<std::string, bool> emojiDic;

  engine::ui::InputField* input() const { return input_.get(); }
  // Sets the field and installs the validation hook on it.
  void setInput(engine::ui::InputField* field);

  void AddPatterns(std::string s) { patterns.push_back(std::move(s)); }
  void ClearPatterns(const std::string&) { patterns.clear(); }
  void AddEmojiCode(std::string emojiCode) { emojiDic[std::move(emojiCode)] = true; }
  void ClearEmoji() { emojiDic.clear(); }

  // `s` as little-endian UTF-32, written from the last byte pair to the first, each pair as two
  // lowercase hex bytes (the later byte first), leading zeros dropped: one code point gives its
  // hexadecimal value (U+1F600 -> "1f600").
  static std::string StringToUnicode2(std::string_view s);

  // The hook: `addedChar` typed at UTF-16 position `charIndex` of `text`. Returns the character
  // to insert, or 0 when it was replaced by its code.
  uint32_t MyOnValidateInput(const std::string& text, int32_t charIndex, uint32_t addedChar);

 protected:
  void awake() override;

 private:
  engine::Ref<engine::ui::InputField> input_;
};

}  // namespace halvorn
