#pragma once
// RichScrollText: a rich text inside a scroll view. It sits on the view, finds the first RichText
// below it, gives it the view's width less the paddings as its line width, its own line limit,
// height limit and default font, and after every layout of the text grows the scroll content (the
// rich text's parent) to the text's size plus the paddings, never below the view's size. Main
// thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "ui/richtext/RichText.h"

namespace halvorn::MyRichText {

class RichScrollText : public engine::Behaviour {
  ENGINE_OBJECT(RichScrollText, engine::Behaviour)

 public:
  float LeftPadding = 0, RightPadding = 0, TopPadding = 0, BottomPadding = 0;
  engine::Vector2 ViewSize{300, 200};
  int32_t MaxLines = 200;
  float MaxHeight = -1;
  std::string FontName = "Arial";
  float FontSize = 20;
  engine::ui::FontStyle FontStyle = engine::ui::FontStyle::Normal;
  engine::Color FontColor = engine::Color::black();
  bool HorizontalScrollbar = false, VerticalScrollbar = false;
  std::function<void(int32_t, std::string)> OnLinkClick;

  engine::Ref<engine::RectTransform> scrollRect;  // the view
  engine::Ref<engine::RectTransform> content;     // the rich text's parent
  engine::Ref<RichText> richText;

  // Copies the font fields into the rich text's defaults.
  void AssignFontProp();
  // Sizes the rich text from the view and the fields again.
  void resetText();
  void addText(std::string_view text);
  void addText(const RichItemPtr&) {}
  void clear();

 protected:
  void awake() override;
  void start() override;

 private:
  void resizeContent();
};

}  // namespace halvorn::MyRichText
