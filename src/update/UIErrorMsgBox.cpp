/*
 * Fills a message box with a text looked up by message kind and wires up its one or two buttons.
 * Loading finds the widgets by object name and parses a single language column of the message
 * table into txt. Showing a message then loads if that has not happened yet, resets the buttons
 * and finally writes the prompt with the detail text inserted. Missing widgets are skipped, and a
 * message without a table entry appears under its enum name.
 */
#include "update/UIErrorMsgBox.h"

#include <array>
#include <utility>

#include "assets/AssetLoader.h"
#include "assets/LoadManager.h"
#include "base/EngineGlobal.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"

namespace halvorn {
namespace {

using MsgEnum = UIErrorMsgBox::MsgEnum;

// These strings serve both ways: as the keys expected in the first field of a table line and as
// the fallback text for a message that has no entry.
constexpr std::array<std::pair<MsgEnum, const char*>, 10> kNames{{
    {MsgEnum::Error, "Error"},
    {MsgEnum::InitError, "InitError"},
    {MsgEnum::InternetConnectError, "InternetConnectError"},
    {MsgEnum::DownNewResources, "DownNewResources"},
    {MsgEnum::DownNewPackage, "DownNewPackage"},
    {MsgEnum::OtherMistateError, "OtherMistateError"},
    {MsgEnum::Yes, "Yes"},
    {MsgEnum::No, "No"},
    {MsgEnum::Down, "Down"},
    {MsgEnum::Browser, "Browser"},
}};

// Gives one part more than there are separators, so "a||b" yields "a", "" and "b", and an empty
// text yields one empty part. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position, so without this return the loop below would never
  // end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so a replacement that itself contains the pattern
  // is not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The first object named `name` under `root` (depth first, inactive ones too), not `root` itself.
engine::GameObject* findNamed(engine::Transform* root, std::string_view name) {
  for (int i = 0, n = root->childCount(); i < n; ++i) {
    engine::Transform* child = root->getChild(i);
    if (child->gameObject()->name() == name) return child->gameObject();
    // A child's whole subtree is searched before its next sibling, so of two objects with the same
    // name the one earlier in that order wins.
    if (engine::GameObject* deeper = findNamed(child, name)) return deeper;
  }
  return nullptr;
}

template <class T>
T* componentOf(engine::GameObject* g) {
  return g ? g->getComponent<T>() : nullptr;
}

// The press position as the callbacks take it.
DClick::PointCallback pressed(UIErrorMsgBox::ButtonCallback callback) {
  return [callback = std::move(callback)](engine::Vector2 p) {
    if (callback) callback(p.x, p.y);
  };
}

}  // namespace

const char* UIErrorMsgBox::enumName(MsgEnum msgEnum) {
  for (const auto& [value, name] : kNames)
    if (value == msgEnum) return name;
  return "Error";
}

UIErrorMsgBox::MsgEnum UIErrorMsgBox::SetStringToEnum(std::string_view str) {
  // The comparison is exact, including case and blanks, so "yes" or " Yes" ends up as Error.
  for (const auto& [value, name] : kNames)
    if (str == name) return value;
  return MsgEnum::Error;
}

std::map<UIErrorMsgBox::MsgEnum, std::string> ParseMessageTable(std::string_view text, int column) {
  std::map<UIErrorMsgBox::MsgEnum, std::string> out;
  for (std::string_view line : split(text, '\n')) {
    // A table saved with Windows line ends keeps its carriage returns out of the last column.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    auto fields = split(line, '|');
    // Column 0 holds the name and is refused as a text column. Four fields are required even when
    // column 1 is wanted, so a line with a missing translation is dropped for all languages.
    if (fields.size() < 4 || column < 1 || column >= static_cast<int>(fields.size())) continue;
    out[UIErrorMsgBox::SetStringToEnum(fields[0])] = std::string(fields[static_cast<size_t>(column)]);
  }
  return out;
}

int MessageTableColumn() {
  if (EngineGlobal::isSimpleChinese()) return 1;
  if (EngineGlobal::isTraditionalChinese()) return 2;
  return 3;
}

// Loads without checking loaded_, so a box that already showed a message looks up its widgets and
// reads the table again. The prompt text already set is not touched.
void UIErrorMsgBox::awake() { load(); }

void UIErrorMsgBox::load() {
  // Set before the table is read, so a failed load is not repeated by SetMessageEnum for each
  // message; the box then works with enum names as texts.
  loaded_ = true;
  engine::Transform* root = transform();
  engine::GameObject* prompt = findNamed(root, "PromptTxt");
  engine::GameObject* ok = findNamed(root, "OkButton");
  engine::GameObject* cancel = findNamed(root, "CancleButton");
  prompTxt = componentOf<engine::ui::Text>(prompt);
  buttonOk = componentOf<DClick>(ok);
  buttonCancel = componentOf<DClick>(cancel);
  btnOkRect = ok ? dynamic_cast<engine::RectTransform*>(ok->transform()) : nullptr;
  btnCencelRect = cancel ? dynamic_cast<engine::RectTransform*>(cancel->transform()) : nullptr;
  // The label is searched for only below its own button, so an object of the same name elsewhere
  // in the box is not picked up.
  btnYesName = ok ? componentOf<engine::ui::Text>(findNamed(ok->transform(), "Ok")) : nullptr;
  btnNoName = cancel ? componentOf<engine::ui::Text>(findNamed(cancel->transform(), "Cancle")) : nullptr;

  engine::Object* asset = nullptr;
  // Without a LoadManager instance the table is read through AssetLoader directly, so the box does
  // not depend on the manager being there.
  if (LoadManager* loader = LoadManager::Instance())
    asset = loader->LoadSync(textPath, &engine::TextAsset::staticType());
  else
    asset = AssetLoader::LoadSync(textPath, {}, &engine::TextAsset::staticType());
  // The cast gives null both for a failed load and for an asset of another type, so one check
  // covers the two.
  auto* table = dynamic_cast<engine::TextAsset*>(asset);
  if (!table) {
    engine::Log::warning("UIErrorMsgBox: no message table " + textPath);
    return;
  }
  txt = ParseMessageTable(table->text(), MessageTableColumn());
}

void UIErrorMsgBox::SetMessageEnum(MsgEnum msgEnum, ButtonCallback okCallBack, ButtonCallback cancelCallBack,
                                   TextFunc getTextFunc) {
  if (!loaded_) load();
  SetCallBack(std::move(okCallBack), std::move(cancelCallBack));
  const std::string detail = getTextFunc ? getTextFunc() : std::string();
  if (prompTxt) prompTxt->setText(GetShowText(msgEnum, detail));
}

void UIErrorMsgBox::SetCallBack(ButtonCallback okCallBack, ButtonCallback cancelCallBack) {
  // Each message puts the labels back to Yes and No, so a caller who wants other button names has
  // to set them after SetMessageEnum.
  SetYesButtonName(MsgEnum::Yes);
  SetNoButtonName(MsgEnum::No);
  // Both buttons take their height from the cancel button, read before anything is moved. With
  // cancel at y = -80, a pair sits at (-100, -80) for cancel and (100, -80) for OK, and a single
  // button at (0, -80).
  const float cancelY = btnCencelRect ? btnCencelRect->anchoredPosition().y : 0.f;
  const bool ok = static_cast<bool>(okCallBack), cancel = static_cast<bool>(cancelCallBack);
  auto show = [](const engine::Ref<DClick>& button, bool on) {
    if (button) button->gameObject()->setActive(on);
  };
  auto place = [](const engine::Ref<engine::RectTransform>& rect, float x, float y) {
    if (rect) rect->setAnchoredPosition({x, y});
  };
  auto attach = [](const engine::Ref<DClick>& button, ButtonCallback callback) {
    // Assigning replaces the handler of the previous message, so a reused box does not run old
    // callbacks along with the new one.
    if (button) button->onClick = pressed(std::move(callback));
  };
  if (ok && cancel) {
    show(buttonOk, true);
    show(buttonCancel, true);
    attach(buttonOk, std::move(okCallBack));
    attach(buttonCancel, std::move(cancelCallBack));
    place(btnCencelRect, -100, cancelY);
    place(btnOkRect, 100, cancelY);
  } else if (ok) {
    show(buttonCancel, false);
    show(buttonOk, true);
    attach(buttonOk, std::move(okCallBack));
    place(btnOkRect, 0, cancelY);
  } else if (cancel) {
    show(buttonOk, false);
    show(buttonCancel, true);
    attach(buttonCancel, std::move(cancelCallBack));
    place(btnCencelRect, 0, cancelY);
  }
}

void UIErrorMsgBox::SetYesButtonName(MsgEnum yes) {
  if (btnYesName) btnYesName->setText(GetString(yes));
}

void UIErrorMsgBox::SetNoButtonName(MsgEnum no) {
  if (btnNoName) btnNoName->setText(GetString(no));
}

std::string UIErrorMsgBox::GetString(MsgEnum msgEnum) const {
  auto it = txt.find(msgEnum);
  if (it == txt.end()) return enumName(msgEnum);
  std::string text = it->second;
  // A table entry must fit on one line, so a line break is written there as a backslash followed
  // by n and becomes a real line feed here.
  replaceAll(text, "\\n", "\n");
  return text;
}

std::string UIErrorMsgBox::GetShowText(MsgEnum msgEnum, std::string_view setText) const {
  std::string text = GetString(msgEnum);
  // The detail goes in after GetString has converted the line breaks, so a backslash and n inside
  // the detail stay as they are. With the default placeholder, "Size: %%s" and "12 MB" give "Size:
  // 12 MB"; an empty detail just removes the placeholder.
  replaceAll(text, replaceText, setText);
  return text;
}

}  // namespace halvorn
