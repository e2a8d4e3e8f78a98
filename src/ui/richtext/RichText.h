#pragma once
// RichText: lays out and shows rich-text items (RichItem.h) as child objects of its own: a text
// widget per run (with outline, shadow, gradient, underline and link click as the run asks), an
// image per picture, frame-animated images. Content arrives as markup (setText / addText), is
// queued, and is laid out once per frame, in the component's late update:
//
//   1. every queued item is placed on the current line; in wrap mode a run wider than the space
//      left is broken (as many whole characters as fit, at least one on an empty line) and the
//      rest goes on to new lines; a line break starts a new line. A run is laid out once and its
//      pieces are cut by the advances of that layout and take their sizes from it (what their
//      widgets would measure); each piece's widget is made once, with its text, and enabled only
//      when set up;
//   2. in wrap mode only the lines CurrMinLine..CurrMaxLine are kept (at most Maxline, and no
//      more than fill MaxHeight): older lines are destroyed, as in a chat log; in single-line
//      mode the newest content stays and the oldest is cut away to MaxWidth;
//   3. lines are stacked from the last upwards (LineSpace apart), aligned, and the component's
//      rectangle takes the content size; Content is rebuilt, Text is made from these items when
//      next read; OnUpdate is called.
//
// Children are anchored at the component's bottom-left corner (pivot and anchors (0, 0)). Every
// run is measured by its widget's preferred width. Deleting from the front or the back removes one
// character of a run, or a whole item when it is marked One. Characters are whole code points.
// Everything is done with loops, never one recursion per line or piece. Main thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "ui/richtext/RichItem.h"
#include "ui/richtext/RichMarkup.h"

namespace halvorn::MyRichText {

// The click handler of a link run: calls `onClick` on a pointer click.
class RichLinkClick : public engine::Behaviour, public engine::ui::IPointerClickHandler {
  ENGINE_OBJECT(RichLinkClick, engine::Behaviour)

 public:
  std::function<void()> onClick;
  void onPointerClick(engine::ui::PointerEventData&) override {
    if (onClick) onClick();
  }
};

class RichText : public engine::Behaviour {
  ENGINE_OBJECT(RichText, engine::Behaviour)

 public:
  enum class AligmentH : int32_t { Left = 0, Middle = 1, Right = 2 };
  enum class AligmentV : int32_t { Upper = 0, Middle = 1, Lower = 2 };
  enum class DeleteRicheText : int32_t { Front = 0, Back = 1 };

  // One placed item (or piece of a run). A line break, a custom item or an image whose sprite did
  // not load has no scene object.
  struct RichTextObj {
    RichItemPtr item;
    engine::Ref<engine::RectTransform> rectTranfrom;
    engine::Ref<engine::Component> component;  // the run's Text, the image's RectTransform
    engine::Ref<engine::ui::Text> textWidget;  // the run's Text (component, typed)
    int32_t line = 0;
    float width = 0, height = 0;
    // The preferred size of a piece of a cut run, known from the layout of the whole run: what its
    // widget would measure, without laying the piece out again. Cleared when the text changes.
    std::optional<engine::Vector2> measured;
    engine::ui::Text* text() const { return textWidget.get(); }
    // The widget's preferred width (the known one when there is one).
    float preferredWidth() const;
    // Names the scene object "{line}_{item index}".
    void setName();
  };
  struct RichTextLine {
    std::vector<RichTextObj> objs;
    int32_t line = 0;
    float width = 0, height = 0;
    int32_t Count() const { return int32_t(objs.size()); }
    RichTextObj& GetAt(int32_t index) { return objs.at(size_t(index)); }
    void Add(RichTextObj obj) { objs.push_back(std::move(obj)); }
    void RemoveAt(int32_t index) { objs.erase(objs.begin() + index); }
    // Measures every object and sums the line: width the sum, height the largest (at least
    // newLineHeight).
    void setWidthHeight(float newLineHeight);
  };
  struct RichDynamicObj {
    std::shared_ptr<RichItemDynamicImage> item;
    int32_t index = 0;
    float time = 0;
    engine::Ref<engine::ui::Image> img;
  };

  RichText();

  // Called with (LinkId, LinkContext) when a link run is clicked.
  std::function<void(int32_t, std::string)> OnLinkClick;
  // Called at the end of each frame whose layout changed.
  std::function<void()> OnUpdate;

  // Content. setText clears everything shown, then parses; addText (and format) parse and append.
  void setText(std::string_view text);
  void addText(std::string_view text);
  void format(std::string_view content) { addText(content); }
  // The item forms: setText only clears, addText does nothing.
  void setText(const RichItemPtr& item);
  void addText(const RichItemPtr& item);
  // Queues one item (it takes the next Index) and asks for layout.
  void insertElement(RichItemPtr item);
  void insertNewLine();

  static std::string GetItemsContent(std::string_view fontName, float size,
                                     const std::vector<ColorOrText>& colorTextArray) {
    return MyRichText::GetItemsContent(fontName, size, colorTextArray);
  }
  static std::string GetItemsContentDefault(const std::vector<ColorOrText>& colorTextArray) {
    return MyRichText::GetItemsContent({}, 0, colorTextArray);
  }
  // Gives no text.
  static std::optional<std::string> GetLinkContent(int32_t, std::string_view, std::string_view) { return std::nullopt; }

  // Sizes the component from its rectangle and the limits (a MaxWidth / MaxHeight of 0 takes the
  // rectangle's); the free width of the line becomes MaxWidth.
  void Initialize();
  void clearAll();
  void deleteFrontLine();
  void deleteBackLine();
  void deleteFront();
  void deleteBack();

  // Properties.
  const std::string& Content() const { return _content; }
  // The markup of what is shown, made when read after a layout.
  const std::string& Text() const;
  const std::string& FontName() const { return _fontName; }
  void setFontName(std::string v) { _fontName = std::move(v); }
  float FontSize() const { return _fontSize; }
  void setFontSize(float v) { _fontSize = v; }
  FontStyle fontStyle() const { return _fontStyle; }
  void setFontStyle(FontStyle v) { _fontStyle = v; }
  Color FontColor() const { return _fontColor; }
  void setFontColor(Color v) { _fontColor = v; }
  int32_t Maxline() const { return _maxline; }
  void setMaxline(int32_t v) { _maxline = v; }
  int32_t LineSpace() const { return _lineSpace; }
  void setLineSpace(int32_t v) { _lineSpace = v; }
  bool Wrap() const { return isWrap; }
  void setWrap(bool v);
  float MaxWidth() const { return maxWidth; }
  void setMaxWidth(float v);  // non-finite values are ignored
  float MaxHeight() const { return maxHeight; }
  void setMaxHeight(float v);
  float ContentWidth() const { return _contentWidth; }
  float ContentHeight() const { return _contentHeight; }
  int32_t CurrMinLine() const { return _currMinLine; }
  int32_t CurrMaxLine() const { return _currMaxLine; }
  AligmentH AligmentHorizontal() const { return _aligmentHorizontal; }
  void setAligmentHorizontal(AligmentH v) { _aligmentHorizontal = v; }
  AligmentV AligmentVertical() const { return _aligmentVertical; }
  void setAligmentVertical(AligmentV v) { _aligmentVertical = v; }

  // What is laid out (tests and tools).
  const std::deque<RichTextLine>& lines() const { return _elementRenders; }
  size_t queuedCount() const { return _elementQueue.size(); }
  const std::vector<RichDynamicObj>& animations() const { return _dynamicRenders; }
  float leftSpaceWidth() const { return _leftSpaceWidth; }
  bool layoutPending() const { return _formatTextDirty; }
  // Start-up (also run by clearAll): Initialize, then one empty line numbered 1.
  void init();
  // The frame's work (late update): the queued layout, then the animations by `dt` seconds.
  void advance(float dt);

 protected:
  void start() override;
  void lateUpdate() override;

 private:
  MarkupDefaults defaults() const;
  void layoutQueue();
  void handleText(const std::shared_ptr<RichItemText>& run);
  void handleImage(const std::shared_ptr<RichItemImage>& image);
  RichTextObj createText(const std::shared_ptr<RichItemText>& run);
  void addRichObj(RichTextObj obj);
  void makeUnderline(const RichTextObj& obj);
  void changeNewLine();
  void checkElementRenders();
  void measureLines();
  void checkMaxWidthHeight();
  void cutSingleLine();
  void formarRenderers();
  void setContextAndSize();
  engine::Font* runFont(const RichItemText& run);
  // Makes Text from the items shown before they change.
  void settleText() const;
  void destroyObj(RichTextObj& obj);
  void destroyLine(RichTextLine& line);
  void animate(float dt);
  void resize(float width, float height);
  // Removes one character (or the whole item) at the front or the back of the kept lines.
  void deleteOne(bool front);

  std::string _content;
  mutable std::string _text;
  mutable bool _textStale = false;  // _text is to be made from the lines
  // The fonts of the runs of one layout pass, by font name.
  std::vector<std::pair<std::string, engine::Font*>> _runFonts;
  std::string _fontName = "Arial";
  float _fontSize = 20;
  FontStyle _fontStyle = FontStyle::Normal;
  Color _fontColor = Color::black();
  int32_t _maxline = 200;
  int32_t _lineSpace = 5;
  bool isWrap = true;
  float maxWidth = 0;
  float maxHeight = -1;
  float _leftSpaceWidth = 0;
  bool _formatTextDirty = false;
  float _contentWidth = 0, _contentHeight = 0;
  int32_t _currMinLine = 1, _currMaxLine = 0;
  AligmentH _aligmentHorizontal = AligmentH::Left;
  AligmentV _aligmentVertical = AligmentV::Lower;
  int32_t _index = 0;
  std::deque<RichItemPtr> _elementQueue;
  std::deque<RichTextLine> _elementRenders;
  std::vector<RichDynamicObj> _dynamicRenders;
};

}  // namespace halvorn::MyRichText
