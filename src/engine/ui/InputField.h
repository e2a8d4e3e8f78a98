#pragma once
// Input fields: editable text.
//
// The text is kept as UTF-16 code units, and every position (caret, selection anchor and focus)
// is an index into those units; a position is never left between the two halves of a surrogate
// pair, and editing moves and deletes a pair as one character. The text, onValueChanged and
// onEndEdit travel as UTF-8.
//
// Editing happens while the field is focused (activateInputField, a click, a submit, or being
// selected; focusing also makes it the event system's selection); one field has the keyboard at a time, so focusing
// one ends the editing of another. Each frame the focused field reads the frame's key and text events (KeyInput.h) —
// in the update-selected event while it is the selection of a running event system (it uses the event, so the keys
// do not also navigate), else in its own update: typed text is checked character by character — control
// characters only where the line type allows them, the character limit, then the onValidateInput hook when one is set
// or else the content type's rule — and inserted over the selection. An input method's composition string is shown at
// the caret but joins the text only when the input method commits it. Return finishes a single-line field (and a
// multi-line one that submits), Escape finishes and restores the text the field had when it was focused; finishing, or
// losing the focus, fires onEndEdit once.
//
// The label: while a text component is set, it shows displayedText() (the text, masked with
// asteriskChar for password input, with the composition at the caret), without rich text so that
// its characters are the field's; the placeholder is shown only while both are empty. The first
// press focuses the field with all its text selected; a press on a focused field puts the caret
// at the character boundary nearest the pointer on the label, and dragging selects from there; a double click selects
// the word under the pointer.
//
// Keys: Left / Right move by a character, with Control (or Command) by a word: Right to the start of the next word,
// Left to the start of this or the previous one (a word is a run of letters, digits and underscores, any character
// beyond ASCII counting as a letter); Shift extends the selection instead. Up / Down move to the nearest boundary on
// the line above / below in the label's layout (from the first line Up goes to the start, from the last Down to the
// end; without a label, or while masked or composing, they go to the start / end). Home / End go to the start / end.
//
// The caret blinks while the field is focused and nothing is selected: visible for the first half of each period of
// 1 / caretBlinkRate seconds (real time), always with a rate of 0 or less; each edit or caret move shows it again
// and restarts the period.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/KeyInput.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

struct OnChangeEvent : UIEvent<std::string> {};
struct SubmitEvent : UIEvent<std::string> {};

class InputField : public Selectable,
                   public IPointerClickHandler,
                   public ISubmitHandler,
                   public IUpdateSelectedHandler,
                   public IInitializePotentialDragHandler,
                   public IDragHandler {
  ENGINE_OBJECT(InputField, Selectable)

 public:
  enum class ContentType : int32_t {
    Standard = 0,
    Autocorrected = 1,
    IntegerNumber = 2,
    DecimalNumber = 3,
    Alphanumeric = 4,
    Name = 5,
    EmailAddress = 6,
    Password = 7,
    Pin = 8,
    Custom = 9
  };
  enum class LineType : int32_t { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
  enum class InputType : int32_t { Standard = 0, AutoCorrect = 1, Password = 2 };
  enum class CharacterValidation : int32_t {
    None = 0,
    Integer = 1,
    Decimal = 2,
    Alphanumeric = 3,
    Name = 4,
    EmailAddress = 5
  };
  // (text so far, UTF-16 insertion index, code point) -> the code point to insert, 0 to refuse.
  using ValidateInput = std::function<uint32_t(const std::string& text, int32_t index, uint32_t ch)>;

  std::string text() const;
  // Replaces the text: line breaks and tabs are dropped from a single-line field, each character
  // passes the validation, and the result is cut to the character limit. Notifies onValueChanged
  // when the text changed.
  void setText(const std::string& utf8) { assign(utf8, true); }
  void setTextWithoutNotify(const std::string& utf8) { assign(utf8, false); }
  const std::u16string& text16() const { return text_; }

  int32_t characterLimit() const { return characterLimit_; }
  void setCharacterLimit(int32_t n);
  ContentType contentType() const { return contentType_; }
  // Sets line type, input type and character validation to the content type's (except Custom).
  void setContentType(ContentType t);
  LineType lineType() const { return lineType_; }
  void setLineType(LineType t);
  InputType inputType() const { return inputType_; }
  void setInputType(InputType t);
  CharacterValidation characterValidation() const { return characterValidation_; }
  void setCharacterValidation(CharacterValidation v);
  bool multiLine() const { return lineType_ != LineType::SingleLine; }
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on) { readOnly_ = on; }
  uint32_t asteriskChar() const { return asteriskChar_; }
  void setAsteriskChar(uint32_t c);
  float caretBlinkRate = 0.85f;
  int32_t caretWidth = 1;
  Color selectionColor{0.65882355f, 0.80784315f, 1, 0.7529412f};

  ValidateInput onValidateInput;
  OnChangeEvent& onValueChanged() { return *onValueChanged_; }
  SubmitEvent& onEndEdit() { return *onEndEdit_; }
  const std::shared_ptr<OnChangeEvent>& onValueChangedShared() const { return onValueChanged_; }
  const std::shared_ptr<SubmitEvent>& onEndEditShared() const { return onEndEdit_; }

  Text* textComponent() const { return textComponent_.get(); }
  void setTextComponent(Text* t);
  Graphic* placeholder() const { return placeholder_.get(); }
  void setPlaceholder(Graphic* g);

  // Positions in UTF-16 units. The caret is the selection's focus end; setting it collapses the
  // selection.
  int32_t caretPosition() const { return focus_; }
  void setCaretPosition(int32_t p);
  int32_t selectionAnchorPosition() const { return anchor_; }
  void setSelectionAnchorPosition(int32_t p);
  int32_t selectionFocusPosition() const { return focus_; }
  void setSelectionFocusPosition(int32_t p);
  bool hasTextSelection() const { return anchor_ != focus_; }
  std::string selectedText() const;
  void selectAll();

  // The input method's uncommitted text (UTF-8), shown at the caret.
  const std::string& compositionString() const { return composition_; }
  // What the label shows.
  std::string displayedText() const;

  bool isFocused() const { return focused_; }
  // Whether the caret shows now (see the top of this file).
  bool caretVisible() const;
  void activateInputField();
  void deactivateInputField();
  bool wasCanceled() const { return wasCanceled_; }

  // The validation rule of `v` for one code point typed at `pos` into `text` (UTF-16) with the
  // selection [selStart, selEnd): the code point to insert, or 0.
  static uint32_t validate(CharacterValidation v, const std::u16string& text, int32_t pos, uint32_t ch,
                           int32_t selStart, int32_t selEnd);

  // Feeds one key or text event as if the frame had delivered it (the field must be focused).
  void processEvent(const KeyEvent& e);

  // The caret position (UTF-16) under a screen point, from the label's layout; -1 when there is
  // no label or the point is not on its plane.
  int32_t caretPositionAt(Vector2 screenPoint) const;

  void onPointerDown(PointerEventData& e) override;
  void onPointerClick(PointerEventData& e) override;
  void onInitializePotentialDrag(PointerEventData& e) override;
  void onDrag(PointerEventData& e) override;
  void onSubmit(BaseEventData& e) override;
  void onUpdateSelected(BaseEventData& e) override;
  void onSelect(BaseEventData& e) override;
  void onDeselect(BaseEventData& e) override;

 protected:
  void update() override;
  void onDisable() override;

 private:
  friend void registerWidgetComponents();
  void assign(const std::string& utf8, bool notify);
  bool insertCodePoint(uint32_t cp);  // true when inserted; the caller reports the change
  void typeText(const std::string& utf8);
  bool deleteSelection();
  void changed(bool notify);
  void updateLabel();
  int32_t clampPos(int32_t p) const;
  int32_t nextPos(int32_t p) const;
  int32_t prevPos(int32_t p) const;
  uint32_t validateOne(const std::u16string& text, int32_t pos, uint32_t ch) const;
  bool isWordAt(int32_t p) const;
  int32_t nextWordStart(int32_t p) const;
  int32_t prevWordStart(int32_t p) const;
  // The caret one line up (-1) or down (+1) in the label's layout.
  int32_t lineMove(int32_t p, int direction) const;
  void selectWordAt(int32_t p);
  void finish();
  void syncComposition();
  // Reads the frame's key events (once a frame) and the composition.
  void readKeys();
  bool keysComeThroughSelection() const;

  std::u16string text_;
  int32_t characterLimit_ = 0;
  ContentType contentType_ = ContentType::Standard;
  LineType lineType_ = LineType::SingleLine;
  InputType inputType_ = InputType::Standard;
  CharacterValidation characterValidation_ = CharacterValidation::None;
  bool readOnly_ = false;
  uint32_t asteriskChar_ = '*';
  Ref<Text> textComponent_;
  Ref<Graphic> placeholder_;
  int32_t anchor_ = 0, focus_ = 0;
  std::string composition_;
  bool focused_ = false;
  bool wasCanceled_ = false;
  std::u16string originalText_;
  uint64_t seenSerial_ = 0;
  float blinkStart_ = 0;  // unscaled time
  std::shared_ptr<OnChangeEvent> onValueChanged_ = std::make_shared<OnChangeEvent>();
  std::shared_ptr<SubmitEvent> onEndEdit_ = std::make_shared<SubmitEvent>();
};

}  // namespace engine::ui
