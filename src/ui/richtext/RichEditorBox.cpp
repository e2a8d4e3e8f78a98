/*
 * Mirrors the text of an input field in a list of segments and writes that list out as markup or
 * plain text. start hooks ValueChange to the field; each new value is then compared with the
 * segments from the front, and the first that no longer matches is taken as the place of the edit.
 * An edited link stays a link until GetText or GetContent runs settle.
 */
#include "ui/richtext/RichEditorBox.h"

#include <string_view>

namespace halvorn {

using MyRichText::RichItemText;

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// The last match of #emo:[0-9a-f]*# in a left-to-right scan of non-overlapping matches, as
// (start, length); length 0 when there is none.
std::pair<size_t, size_t> lastEmojiCode(std::string_view s) {
  std::pair<size_t, size_t> last{0, 0};
  constexpr std::string_view open = "#emo:";
  size_t i = 0;
  while ((i = s.find(open, i)) != std::string_view::npos) {
    size_t j = i + open.size();
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || (s[j] >= 'a' && s[j] <= 'f'))) ++j;
    if (j < s.size() && s[j] == '#') {
      last = {i, j + 1 - i};
      i = j + 1;
    } else {
      // Moving on by one byte still finds a code that begins inside the rejected stretch.
      ++i;
    }
  }
  return last;
}

// Moves a byte position back to the start of the UTF-8 character it falls in.
size_t charBoundary(std::string_view s, size_t pos) {
  while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

void RichEditorBox::start() {
  if (!inputFiled) inputFiled = getComponent<engine::ui::InputField>();
  if (engine::ui::InputField* f = inputFiled.get()) {
    engine::Ref<RichEditorBox> self(this);
    f->onValueChanged().addListener([self](const std::string& text) {
      if (RichEditorBox* box = self.get()) box->ValueChange(text);
    });
  }
}

std::string RichEditorBox::joined() const {
  std::string s;
  for (const auto& seg : items) s += seg.text;
  return s;
}

void RichEditorBox::AddLinkItem(const std::string& content, int32_t linkId, const std::string& linkContent,
                                engine::Color fontColor) {
  auto item = std::make_shared<RichItemText>();
  item->setFontColor(fontColor);
  item->setLink(linkId, linkContent);
  item->_text = content;
  // Added before the field is set, so that a value change raised by setText finds the segment in
  // place and nothing is left over to count as typed.
  items.push_back({item, content, RichEditorItemType::Link});
  if (engine::ui::InputField* f = inputFiled.get()) f->setText(f->text() + content);
}

void RichEditorBox::Clear() {
  if (engine::ui::InputField* f = inputFiled.get()) f->setText("");
  items.clear();
}

// With 3 segments, position 2 gives 1, position 3 gives 2 and position 4 gives -1. Position 0
// gives segment 0 itself, or -1 when the list is empty.
std::pair<int32_t, bool> RichEditorBox::GetPrePostTextItem(int32_t index) const {
  int32_t count = int32_t(items.size());
  int32_t k;
  if (index > 0 && index <= count)
    k = index - 1;
  else if (index >= count)
    k = -1;
  else
    k = index;
  bool isText = k >= 0 && k < count && items[size_t(k)].type == RichEditorItemType::Text;
  return {k, isText};
}

bool RichEditorBox::continuesLink(int32_t k, const std::string& s) const {
  if (k < 0 || size_t(k) >= items.size()) return false;
  const RichEditorItem& seg = items[size_t(k)];
  // item->_text keeps the whole link text, seg.text what is left of it: for [Sword] cut to [Swo,
  // typing r gives [Swor, still a prefix, so the link takes it.
  return seg.type == RichEditorItemType::Link && seg.item && startsWith(seg.item->_text, seg.text + s);
}

void RichEditorBox::ValueChange(const std::string& value) {
  if (value.empty()) items.clear();
  std::string_view rest = value;
  // Example: segments ab, [X], cd and the value ab[X]ZZcd. The first two match and are cut from
  // rest; cd does not start ZZcd but ends it, so ZZ was inserted in front of it.
  for (size_t i = 0; i < items.size(); ++i) {
    RichEditorItem& seg = items[i];
    if (startsWith(rest, seg.text)) {
      rest.remove_prefix(seg.text.size());
      continue;
    }
    // The edit lies in or before segment i; the later segments are taken as unchanged.
    size_t later = 0;
    for (size_t j = i + 1; j < items.size(); ++j) later += items[j].text.size();
    std::string_view r = rest.substr(0, charBoundary(rest, rest.size() > later ? rest.size() - later : 0));
    if (endsWith(r, seg.text)) {
      // Inserted in front of segment i: everything before its text, whole.
      std::string inserted(r.substr(0, r.size() - seg.text.size()));
      auto [k, isText] = GetPrePostTextItem(int32_t(i));
      if (isText && k == int32_t(i) - 1) {
        items[size_t(k)].text += inserted;
      } else if (isText && k == int32_t(i)) {
        // Reached only for i = 0, where GetPrePostTextItem gives the segment itself.
        seg.text = inserted + seg.text;
      } else if (k == int32_t(i) - 1 && continuesLink(k, inserted)) {
        // A link the user shortened is being retyped at its end (the segment before the caret).
        items[size_t(k)].text += inserted;
      } else {
        items.insert(items.begin() + std::ptrdiff_t(i),
                     RichEditorItem{std::make_shared<RichItemText>(), inserted, RichEditorItemType::Text});
      }
      return;
    }
    std::string old = seg.text;
    seg.text = std::string(r);
    // hi#emo:1f600# without its last # is such a case: lastEmojiCode(old) gives start 2 and length
    // 11, which ends at 13, the size of old, so hi remains.
    bool removedHash = !old.empty() && old.back() == '#' && seg.text == std::string_view(old).substr(0, old.size() - 1);
    if (removedHash) {
      auto [at, length] = lastEmojiCode(old);
      if (length > 0 && at + length == old.size()) {
        seg.text = old.substr(0, at);
        if (seg.text.empty()) items.erase(items.begin() + std::ptrdiff_t(i));
        if (engine::ui::InputField* f = inputFiled.get()) f->setText(joined());
        return;
      }
    }
    if (seg.text.empty()) items.erase(items.begin() + std::ptrdiff_t(i));
    return;
  }
  if (rest.empty()) return;
  std::string typed(rest);
  // What is left after the last segment was added at the end; an empty list gives -1 and so a new
  // segment.
  auto [k, isText] = GetPrePostTextItem(int32_t(items.size()));
  if (isText || continuesLink(k, typed))
    items[size_t(k)].text += typed;
  else
    items.push_back({std::make_shared<RichItemText>(), typed, RichEditorItemType::Text});
}

void RichEditorBox::settle() {
  for (auto& seg : items) {
    if (!seg.item) seg.item = std::make_shared<RichItemText>();
    // Edited links are judged here and not while typing, so that a shortened link can be retyped
    // in full and stay a link.
    if (seg.type == RichEditorItemType::Link && seg.text != seg.item->_text) {
      seg.item->setFontColor(FontColor);
      seg.item->setFontStyle(FontStyle);
      seg.item->_bLink = false;
      seg.item->_text = seg.text;
      seg.type = RichEditorItemType::Text;
    } else if (seg.type == RichEditorItemType::Text) {
      seg.item->_text = seg.text;
    }
  }
}

std::string RichEditorBox::GetText() {
  settle();
  std::string out;
  for (const auto& seg : items) out += seg.item->ToString();
  return out;
}

// Settles too, so asking for the plain text also turns edited links into text.
std::string RichEditorBox::GetContent() {
  settle();
  std::string out;
  for (const auto& seg : items) out += seg.item->GetContent();
  return out;
}

}  // namespace halvorn
