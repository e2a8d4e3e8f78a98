#pragma once
// The message box of the installer and the update pipeline: a message from the packaged message
// table ("Origin/ErrorMsg.txt", one line per message: name|Simplified|Traditional|English), with a
// detail text in place of its placeholder, and one or two buttons with callbacks. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/HalvornBase.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/Text.h"
#include "input/DClick.h"

namespace halvorn {

class UIErrorMsgBox : public HalvornBehaviour {
  ENGINE_OBJECT(UIErrorMsgBox, HalvornBehaviour)

 public:
  enum class MsgEnum : int32_t {
    Error = 0,
    InitError = 1,
    InternetConnectError = 2,
    DownNewResources = 3,
    DownNewPackage = 4,
    OtherMistateError = 5,
    Yes = 6,
    No = 7,
    Down = 8,
    Browser = 9,
  };
  // A button's callback: the press position.
  using ButtonCallback = std::function<void(float, float)>;
  using TextFunc = std::function<std::string()>;

  UIErrorMsgBox() = default;

  engine::Ref<engine::ui::Text> prompTxt;
  engine::Ref<DClick> buttonOk, buttonCancel;
  engine::Ref<engine::RectTransform> btnOkRect, btnCencelRect;
  engine::Ref<engine::ui::Text> btnYesName, btnNoName;
  std::string replaceText = "%%s";
  std::string textPath = "Origin/ErrorMsg.txt";
  std::map<MsgEnum, std::string> txt;

  void SetMessageEnum(MsgEnum msgEnum, ButtonCallback okCallBack, ButtonCallback cancelCallBack, TextFunc getTextFunc);
  void SetMessageEnum(MsgEnum msgEnum, ButtonCallback okCallBack) {
    SetMessageEnum(msgEnum, std::move(okCallBack), nullptr, nullptr);
  }
  void SetMessageEnum(MsgEnum msgEnum, ButtonCallback okCallBack, TextFunc getTextFunc) {
    SetMessageEnum(msgEnum, std::move(okCallBack), nullptr, std::move(getTextFunc));
  }
  void SetMessageEnum(MsgEnum msgEnum, ButtonCallback okCallBack, ButtonCallback cancelCallBack) {
    SetMessageEnum(msgEnum, std::move(okCallBack), std::move(cancelCallBack), nullptr);
  }
  void SetYesButtonName(MsgEnum yes);
  void SetNoButtonName(MsgEnum no);
  std::string GetString(MsgEnum msgEnum) const;
  std::string GetShowText(MsgEnum msgEnum, std::string_view setText) const;
  static MsgEnum SetStringToEnum(std::string_view str);
  static const char* enumName(MsgEnum msgEnum);

 protected:
  void awake() override;

 private:
  // Finds the widgets and reads the message table: when the box comes to life, and on the first
  // message shown before that.
  void load();
  void SetCallBack(ButtonCallback okCallBack, ButtonCallback cancelCallBack);

  bool loaded_ = false;
};

// The message table's text, read into messages of one column (1 Simplified, 2 Traditional,
// 3 English): lines at line feeds, empty lines and lines of fewer than four fields skipped, a
// name that is no MsgEnum counting as Error, a later line of a name replacing an earlier one.
std::map<UIErrorMsgBox::MsgEnum, std::string> ParseMessageTable(std::string_view text, int column);
// The column of the player's language: 1 for Simplified Chinese, 2 for Traditional, else 3.
int MessageTableColumn();

}  // namespace halvorn
