#pragma once
// RichEditorBox: keeps the text of the input field on its object as a list of segments, plain text
// or link, so that links the game inserts (an item, a place, a player) survive while the user types
// around them, and turns the segments into rich-text markup for sending. The field's text is
// always the concatenation of the segments' texts: each value change of the field is matched
// against the segments to find where the edit happened. Deleting the closing "#" of an emoji code
// ("#emo:1f600#") deletes the whole code. Main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/InputField.h"
#include "ui/richtext/RichItem.h"

namespace halvorn {

class RichEditorBox : public engine::Behaviour {
  ENGINE_OBJECT(RichEditorBox, engine::Behaviour)

 public:
  enum class RichEditorItemType : int32_t { Text = 1, Link = 2, Img = 3 };
  struct RichEditorItem {
    std::shared_ptr<MyRichText::RichItemText> item;  // style and link of the segment
    std::string text;                                // what the segment contributes to the field
    RichEditorItemType type = RichEditorItemType::Text;
  };

  std::string FontName;
  engine::ui::FontStyle FontStyle = engine::ui::FontStyle::Normal;  // given to a link the user edited
  float FontSize = 20;
  engine::Color FontColor = engine::Color::black();  // given to a link the user edited
  engine::Ref<engine::ui::InputField> inputFiled;
  std::vector<RichEditorItem> items;

  // Appends a link segment showing `content` and appends `content` to the field.
  void AddLinkItem(const std::string& content, int32_t linkId, const std::string& linkContent, engine::Color fontColor);
  void Clear();
  void AddImgItem() {}
  // The segments as markup / as plain text. A link whose text the user changed becomes plain text
  // in the box's colour and style for good.
  std::string GetText();
  std::string GetContent();

  // The field's value changed to `text`.
  void ValueChange(const std::string& text);
  // (index of the segment before position `index`, whether it is a text segment); see the source.
  std::pair<int32_t, bool> GetPrePostTextItem(int32_t index) const;

 protected:
  void start() override;

 private:
  bool continuesLink(int32_t k, const std::string& s) const;
  void settle();
  std::string joined() const;
};

}  // namespace halvorn
