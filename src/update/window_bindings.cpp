// The update windows as scripts see them:
//   local box = UIErrorMsgBox window component
//   box:SetMessageEnum(UIErrorMsgBox.MsgEnum.DownNewResources, function(x, y) ... end,
//                      function(x, y) ... end, function() return "12 MB" end)
//   box:SetYesButtonName(UIErrorMsgBox.MsgEnum.Down)
//   ui:SetWndType(UIDownload.WndType.Download); ui:SetSliderValue(0.5); ui:SetSliderText(1, 2)
// SetMessageEnum takes (type, ok), (type, ok, cancel) or (type, ok, cancel, text); a text function
// with only an OK button is given as (type, ok, nil, text).
#include <optional>
#include <string>
#include <utility>

#include "base/BaseBindings.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/UiBindings.h"
#include "input/InputBindings.h"
#include "update/UIDownload.h"
#include "update/UIErrorMsgBox.h"
#include "update/UpdateBindings.h"
#include "update/UpdateWindowFiles.h"

namespace halvorn {
namespace {

void setMessageEnum(UIErrorMsgBox& box, UIErrorMsgBox::MsgEnum msgEnum, UIErrorMsgBox::ButtonCallback ok,
                    UIErrorMsgBox::ButtonCallback cancel, UIErrorMsgBox::TextFunc text) {
  // One wrapper with all four parameters serves the shorter calls too. It has no further use for
  // the callbacks, so it moves them on.
  box.SetMessageEnum(msgEnum, std::move(ok), std::move(cancel), std::move(text));
}

std::string getShowText(const UIErrorMsgBox& box, UIErrorMsgBox::MsgEnum msgEnum, std::optional<std::string> text) {
  // The text is optional for scripts; nil reaches GetShowText as an empty string.
  return box.GetShowText(msgEnum, text.value_or(std::string()));
}

}  // namespace

void RegisterUpdateWindowBindings(engine::lua::LuaState& s) {
  // RegisterUpdateBindings calls this too, so one Lua state can arrive here more than once; only
  // the first call goes on.
  if (!s.registerOnce("update.windows")) return;
  // The bindings that the windows build on are registered before the window classes themselves.
  RegisterBaseBindings(s);
  RegisterInputBindings(s);
  engine::ui::registerUiBindings(s);
  // This works once per process, while the guard above works per Lua state: a second state gets
  // its classes bound without the files being added again.
  RegisterUpdateWindowResources();
  using D = UIDownload;
  // sliderImage, updateState and updatePercentText are also fields that a template can set; `txt`
  // is open to scripts but is not registered for templates.
  s.beginClass<D, HalvornBehaviour>("UIDownload")
      .method<&D::SetWndType>("SetWndType")
      .method<&D::SetSliderText>("SetSliderText")
      .method<&D::SetSliderValue>("SetSliderValue")
      .method<&D::SetSliderTextActivie>("SetSliderTextActivie")
      .field<&D::sliderImage>("sliderImage")
      .field<&D::updateState>("updateState")
      .field<&D::updatePercentText>("updatePercentText")
      .field<&D::txt>("txt")
      .endClass();
  // The dotted name puts the enum under its class, as in UIDownload.WndType.Download. A new
  // WndType needs its own line here before scripts can name it.
  s.beginEnum<D::WndType>("UIDownload.WndType")
      .value("Initialize", D::WndType::Initialize)
      .value("Download", D::WndType::Download)
      .value("CheckList", D::WndType::CheckList)
      .value("StartCopy", D::WndType::StartCopy)
      .value("StartDecompress", D::WndType::StartDecompress)
      .value("Finish", D::WndType::Finish)
      .value("CheckInternetConnect", D::WndType::CheckInternetConnect)
      .value("GetDefaultChannel", D::WndType::GetDefaultChannel)
      .value("GetCfg", D::WndType::GetCfg)
      .value("GetVersion", D::WndType::GetVersion)
      .value("StartDown", D::WndType::StartDown)
      .value("Copy", D::WndType::Copy)
      .value("RenewalFinish", D::WndType::RenewalFinish)
      .value("UploadingWait", D::WndType::UploadingWait)
      .value("DownNewPackage", D::WndType::DownNewPackage)
      .endEnum();

  using B = UIErrorMsgBox;
  // SetMessageEnum and GetShowText go through the wrappers above. SetStringToEnum is static, so
  // scripts call it on the class and not on a box. Of the fields, replaceText and textPath can
  // also come from a template.
  s.beginClass<B, HalvornBehaviour>("UIErrorMsgBox")
      .method<&setMessageEnum>("SetMessageEnum")
      .method<&B::SetYesButtonName>("SetYesButtonName")
      .method<&B::SetNoButtonName>("SetNoButtonName")
      .method<&B::GetString>("GetString")
      .method<&getShowText>("GetShowText")
      .staticFunction<&B::SetStringToEnum>("SetStringToEnum")
      .field<&B::prompTxt>("prompTxt")
      .field<&B::buttonOk>("buttonOk")
      .field<&B::buttonCancel>("buttonCancel")
      .field<&B::btnOkRect>("btnOkRect")
      .field<&B::btnCencelRect>("btnCencelRect")
      .field<&B::btnYesName>("btnYesName")
      .field<&B::btnNoName>("btnNoName")
      .field<&B::replaceText>("replaceText")
      .field<&B::textPath>("textPath")
      .field<&B::txt>("txt")
      .endClass();
  // One enum serves messages and button captions alike: SetMessageEnum takes DownNewResources,
  // SetYesButtonName takes Down.
  s.beginEnum<B::MsgEnum>("UIErrorMsgBox.MsgEnum")
      .value("Error", B::MsgEnum::Error)
      .value("InitError", B::MsgEnum::InitError)
      .value("InternetConnectError", B::MsgEnum::InternetConnectError)
      .value("DownNewResources", B::MsgEnum::DownNewResources)
      .value("DownNewPackage", B::MsgEnum::DownNewPackage)
      .value("OtherMistateError", B::MsgEnum::OtherMistateError)
      .value("Yes", B::MsgEnum::Yes)
      .value("No", B::MsgEnum::No)
      .value("Down", B::MsgEnum::Down)
      .value("Browser", B::MsgEnum::Browser)
      .endEnum();
}

}  // namespace halvorn
