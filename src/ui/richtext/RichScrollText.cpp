/*
 * Fits a rich text to a scroll view and sizes the scrolled content to the laid-out text. awake
 * finds the view and the text, then start hooks the text's callbacks and applies the settings
 * through resetText. Added text is only queued, so the content changes size when OnUpdate fires
 * after the next layout.
 */
#include "ui/richtext/RichScrollText.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace halvorn::MyRichText {

void RichScrollText::awake() {
  // A view assigned beforehand also skips the search below, so richText must then be assigned too.
  if (scrollRect) return;
  scrollRect = dynamic_cast<engine::RectTransform*>(transform());
  // The first rich text among the descendants (not on this object).
  for (engine::Transform* child : transform()->children()) {
    if (RichText* rt = child->gameObject()->getComponentInChildren<RichText>()) {
      richText = rt;
      break;
    }
  }
}

void RichScrollText::start() {
  RichText* rt = richText.get();
  if (!rt) return;
  engine::Ref<RichScrollText> self(this);
  rt->OnUpdate = [self] {
    if (RichScrollText* s = self.get()) s->resizeContent();
  };
  rt->OnLinkClick = [self](int32_t id, std::string context) {
    if (RichScrollText* s = self.get())
      if (s->OnLinkClick) s->OnLinkClick(id, std::move(context));
  };
  if (engine::Transform* parent = rt->transform()->parent()) content = dynamic_cast<engine::RectTransform*>(parent);
  resetText();
}

void RichScrollText::AssignFontProp() {
  RichText* rt = richText.get();
  if (!rt) return;
  rt->setFontName(FontName);
  rt->setFontSize(FontSize);
  rt->setFontStyle(FontStyle);
  rt->setFontColor(FontColor);
}

void RichScrollText::resetText() {
  RichText* rt = richText.get();
  if (!rt) return;
  if (engine::RectTransform* view = scrollRect.get()) ViewSize = {view->rect().width, view->rect().height};
  if (auto* text = dynamic_cast<engine::RectTransform*>(rt->transform()))
    text->setAnchoredPosition({LeftPadding, BottomPadding});
  rt->setMaxline(MaxLines);
  // A 300-wide view with 10 of padding on each side gives lines of 280.
  rt->setMaxWidth(ViewSize.x - LeftPadding - RightPadding);
  rt->setMaxHeight(MaxHeight);
  AssignFontProp();
}

void RichScrollText::addText(std::string_view text) {
  if (RichText* rt = richText.get()) rt->addText(text);
}

void RichScrollText::clear() {
  // clearAll marks the text dirty, so the content is resized after the next layout, not here.
  if (RichText* rt = richText.get()) rt->clearAll();
}

void RichScrollText::resizeContent() {
  RichText* rt = richText.get();
  engine::RectTransform* c = content.get();
  if (!rt || !c) return;
  float w = std::max(ViewSize.x, rt->ContentWidth() + LeftPadding + RightPadding);
  float h = std::max(ViewSize.y, rt->ContentHeight() + TopPadding + BottomPadding);
  engine::Rect r = c->rect();
  engine::Vector2 delta{w - r.width, h - r.height}, p = c->pivot();
  engine::Vector2 mn = c->offsetMin(), mx = c->offsetMax();
  // Growth is split by the pivot, which stays put: with pivot y 1 and 50 more height, the bottom
  // edge drops 50 and the top holds.
  c->setOffsetMin({mn.x - delta.x * p.x, mn.y - delta.y * p.y});
  c->setOffsetMax({mx.x + delta.x * (1 - p.x), mx.y + delta.y * (1 - p.y)});
}

}  // namespace halvorn::MyRichText
