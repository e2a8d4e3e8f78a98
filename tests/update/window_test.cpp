// The progress window and the message box: status texts and messages by language, the message
// table reader, the button layouts and the callbacks of a pointer press, the built-in templates
// standing in for missing packaged ones, and both classes as scripts see them.
#include <string>
#include <vector>

#include "base/BaseBindings.h"
#include "engine/core/Camera.h"
#include "engine/core/PointerInput.h"
#include "engine/core/RectTransform.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/Slider.h"
#include "update/UpdateBindings.h"
#include "window_support.h"

namespace {

using namespace updatewindowtest;
using engine::SystemLanguage;
using halvorn::UIDownload;
using halvorn::UIErrorMsgBox;
using MsgEnum = UIErrorMsgBox::MsgEnum;

TEST(MessageTable, ReadsOneColumnWithItsRules) {
  // A line counts when it has at least four fields: the name, then the texts of columns 1 to 3.
  // Further fields are ignored. The "\r" ends the last field of its line, so column 3 is where a
  // leftover one would show.
  const std::string table =
      "Error|错|錯|Wrong\n"
      "\n"
      "InitError|初始化|初始化|Init failed\r\n"
      "Yes|确定|確定\n"           // three fields: skipped
      "No\n"                      // one field: skipped
      "Nonsense|甲|乙|Unknown\n"  // not a name: counts as Error, replacing the first line
      "Down|下载|下載|Download|extra\n"
      "Down|下载2|下載2|Download again\n"  // a later line replaces an earlier one
      "Browser|||\n"                       // empty texts are texts
      "\n";
  struct Case {
    int column;
    // The whole map is compared, so a skipped line such as "Yes" or "No" that got in anyway would
    // fail too.
    std::map<MsgEnum, std::string> expected;
  };
  // Error carries the text of the "Nonsense" line: the unknown name becomes Error and, coming
  // later, overwrites 错 with 甲 in column 1.
  const Case cases[] = {
      {1, {{MsgEnum::Error, "甲"}, {MsgEnum::InitError, "初始化"}, {MsgEnum::Down, "下载2"}, {MsgEnum::Browser, ""}}},
      {2, {{MsgEnum::Error, "乙"}, {MsgEnum::InitError, "初始化"}, {MsgEnum::Down, "下載2"}, {MsgEnum::Browser, ""}}},
      {3,
       {{MsgEnum::Error, "Unknown"},
        {MsgEnum::InitError, "Init failed"},
        {MsgEnum::Down, "Download again"},
        {MsgEnum::Browser, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(halvorn::ParseMessageTable(table, c.column), c.expected);
  }
  EXPECT_TRUE(halvorn::ParseMessageTable("", 1).empty());
  // These lines have one, two and three fields, all short of four, so they leave no entry, not
  // even an empty text.
  EXPECT_TRUE(halvorn::ParseMessageTable("\n\n|\n||\n", 3).empty());
}

TEST(MessageTable, NamesAndEnumerationsMatchBothWays) {
  // The values 0 to 9 are turned into a name and back; a message added outside this range needs
  // the bound raised here and in the packaged-table test.
  for (int v = 0; v <= 9; ++v) {
    auto e = static_cast<MsgEnum>(v);
    EXPECT_EQ(UIErrorMsgBox::SetStringToEnum(UIErrorMsgBox::enumName(e)), e) << v;
  }
  // Matching respects case, and a name that is not found gives Error, so the result alone cannot
  // tell a real "Error" from a mistyped name.
  EXPECT_EQ(UIErrorMsgBox::SetStringToEnum("initerror"), MsgEnum::Error);
  EXPECT_EQ(UIErrorMsgBox::SetStringToEnum(""), MsgEnum::Error);
}

TEST(MessageTable, ThePackagedTableHasEveryMessageInThreeLanguages) {
  const halvorn::PackagedFile* table = nullptr;
  for (const auto& f : halvorn::updateWindowFiles())
    if (f.path == "Origin/ErrorMsg.txt") table = &f;
  ASSERT_NE(table, nullptr);
  for (int column = 1; column <= 3; ++column) {
    auto messages = halvorn::ParseMessageTable(table->text, column);
    // operator[] adds an empty string for a missing key, so one check catches both a missing line
    // and an empty text.
    for (int v = 0; v <= 9; ++v) EXPECT_FALSE(messages[static_cast<MsgEnum>(v)].empty()) << column << " " << v;
    // The placeholder is literally two percent signs and an s, not a printf format; these three
    // messages need it to have a place for their detail.
    EXPECT_NE(messages[MsgEnum::DownNewResources].find("%%s"), std::string::npos) << column;
    EXPECT_NE(messages[MsgEnum::Error].find("%%s"), std::string::npos) << column;
    EXPECT_NE(messages[MsgEnum::InitError].find("%%s"), std::string::npos) << column;
  }
}

using ProgressWindow = WindowFixture;

TEST_F(ProgressWindow, ShowsSimplifiedTextsForChineseAndTraditionalOtherwise) {
  struct Case {
    SystemLanguage language;
    const char* checkList;
    const char* getCfg;
  };
  // Plain Chinese counts as simplified, and English falls to the traditional texts: this window
  // has two sets, unlike the message table with its three columns.
  const Case cases[] = {
      {SystemLanguage::ChineseSimplified, "检测...", "检测版本配置..."},
      {SystemLanguage::Chinese, "检测...", "检测版本配置..."},
      {SystemLanguage::ChineseTraditional, "檢測...", "檢測版本配寘..."},
      {SystemLanguage::English, "檢測...", "檢測版本配寘..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::App::languageName(c.language));
    language(c.language);
    UIDownload* ui = loadComponent<UIDownload>("Origin/DownLoad.prefab");
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(ui->updateState && ui->updatePercentText && ui->sliderImage);
    // In later passes this also shows that the entry erased below is back in a new window.
    EXPECT_EQ(ui->txt.size(), 15u);
    ui->SetWndType(UIDownload::WndType::CheckList);
    EXPECT_EQ(ui->updateState->text(), c.checkList);
    ui->SetWndType(UIDownload::WndType::GetCfg);
    EXPECT_EQ(ui->updateState->text(), c.getCfg);
    // A type without a text leaves the line as it is.
    ui->txt.erase(UIDownload::WndType::Finish);
    ui->SetWndType(UIDownload::WndType::Finish);
    EXPECT_EQ(ui->updateState->text(), c.getCfg);
  }
}

TEST_F(ProgressWindow, SetsTheCounterAndTheSliderAndDoesNothingWithoutThem) {
  UIDownload* ui = loadComponent<UIDownload>("Origin/DownLoad.prefab");
  ASSERT_NE(ui, nullptr);
  ui->SetSliderText(3, 120);
  EXPECT_EQ(ui->updatePercentText->text(), "3/120");
  // 5000000000 is above 4294967295, so a total kept in 32 bits would print a different number.
  ui->SetSliderText(0, 5000000000LL);
  EXPECT_EQ(ui->updatePercentText->text(), "0/5000000000");
  ui->SetSliderTextActivie(false);
  EXPECT_FALSE(ui->updatePercentText->gameObject()->activeSelf());
  ui->SetSliderTextActivie(true);
  EXPECT_TRUE(ui->updatePercentText->gameObject()->activeSelf());
  ui->SetSliderValue(0.25f);
  EXPECT_FLOAT_EQ(ui->sliderImage->value(), 0.25f);
  // The value can be read back at once, but the fill's anchor is checked only after a frame has
  // run.
  frames();
  // The fill follows the value.
  EXPECT_FLOAT_EQ(ui->sliderImage->fillRect()->anchorMax().x, 0.25f);

  // With the three references cleared, each setter must return without touching a widget. There
  // are no expectations below: getting to the end is the check.
  ui->sliderImage = nullptr;
  ui->updateState = nullptr;
  ui->updatePercentText = nullptr;
  ui->SetSliderValue(1);
  ui->SetSliderText(1, 1);
  ui->SetSliderTextActivie(false);
  ui->SetWndType(UIDownload::WndType::Download);
}

using MessageBox = WindowFixture;

TEST_F(MessageBox, FindsItsWidgetsByName) {
  UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->prompTxt && box->buttonOk && box->buttonCancel && box->btnOkRect && box->btnCencelRect &&
              box->btnYesName && box->btnNoName);
  // Lookup goes by object name, so these spellings, "Cancle" included, have to agree with the
  // names in the template.
  EXPECT_EQ(box->prompTxt->gameObject()->name(), "PromptTxt");
  EXPECT_EQ(box->buttonOk->gameObject()->name(), "OkButton");
  EXPECT_EQ(box->buttonCancel->gameObject()->name(), "CancleButton");
  // The rectangle and the click component share an object, so moving the rectangle for a layout
  // moves the button that takes the press.
  EXPECT_EQ(box->btnOkRect->gameObject(), box->buttonOk->gameObject());
  EXPECT_EQ(box->btnCencelRect->gameObject(), box->buttonCancel->gameObject());
  EXPECT_EQ(box->btnYesName->gameObject()->name(), "Ok");
  EXPECT_EQ(box->btnNoName->gameObject()->name(), "Cancle");
  EXPECT_EQ(box->replaceText, "%%s");
  EXPECT_EQ(box->textPath, "Origin/ErrorMsg.txt");
}

TEST_F(MessageBox, ShowsTheColumnOfThePlayersLanguageWithTheDetail) {
  // The file must be in place before a box loads, as the table is read when the box comes to life.
  // In the data "\\n" is a backslash and an n, which the box turns into a real line break.
  writeResource("Origin/ErrorMsg.txt",
                "DownNewResources|发现新资源%%s|發現新資源%%s|New resources of %%s, then %%s\n"
                "InitError|初始化失败\\n%%s|初始化失敗\\n%%s|Init failed\\n%%s\n"
                "Yes|确定|確定|OK\nNo|取消|取消|Cancel\n");
  struct Case {
    SystemLanguage language;
    const char *resources, *init, *yes;
  };
  // French, being neither kind of Chinese, takes the third column. Its text has the placeholder
  // twice, and "12.5MB" in both places shows that replacing does not stop at the first.
  const Case cases[] = {
      {SystemLanguage::ChineseSimplified, "发现新资源12.5MB", "初始化失败\nstep 3", "确定"},
      {SystemLanguage::ChineseTraditional, "發現新資源12.5MB", "初始化失敗\nstep 3", "確定"},
      {SystemLanguage::French, "New resources of 12.5MB, then 12.5MB", "Init failed\nstep 3", "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::App::languageName(c.language));
    language(c.language);
    UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
    ASSERT_NE(box, nullptr);
    box->SetMessageEnum(
        MsgEnum::DownNewResources, [](float, float) {}, [] { return std::string("12.5MB"); });
    EXPECT_EQ(box->prompTxt->text(), c.resources);
    EXPECT_EQ(box->btnYesName->text(), c.yes);
    box->SetMessageEnum(
        MsgEnum::InitError, [](float, float) {}, [] { return std::string("step 3"); });
    EXPECT_EQ(box->prompTxt->text(), c.init);
  }
}

TEST_F(MessageBox, AMissingEntryShowsTheEnumerationsName) {
  // The packaged table, when there is one, is read instead of the built-in one.
  writeResource("Origin/ErrorMsg.txt", "Error|错%%s|錯%%s|Wrong %%s\n");
  language(SystemLanguage::English);
  UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
  ASSERT_NE(box, nullptr);
  // The table has just an Error line, so the enumeration's name stands in for the text. The name
  // has no placeholder, and "detail" is therefore not shown.
  box->SetMessageEnum(
      MsgEnum::InitError, [](float, float) {}, [] { return std::string("detail"); });
  EXPECT_EQ(box->prompTxt->text(), "InitError");
  EXPECT_EQ(box->btnYesName->text(), "Yes");
  EXPECT_EQ(box->GetShowText(MsgEnum::Error, "x"), "Wrong x");
  EXPECT_EQ(box->GetString(MsgEnum::Browser), "Browser");
  // Without a text function the placeholder goes.
  box->SetMessageEnum(MsgEnum::Error, [](float, float) {});
  // "Wrong %%s" with nothing to insert keeps the space before the placeholder.
  EXPECT_EQ(box->prompTxt->text(), "Wrong ");
  // A caller relabels the OK button after showing the message.
  box->SetYesButtonName(MsgEnum::Down);
  EXPECT_EQ(box->btnYesName->text(), "Down");
}

TEST_F(MessageBox, TheBuiltInTableServesWhenThePackagedFolderHasNone) {
  language(SystemLanguage::English);
  UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
  ASSERT_NE(box, nullptr);
  box->SetMessageEnum(
      MsgEnum::DownNewResources, [](float, float) {}, [](float, float) {}, [] { return std::string("3 MB"); });
  EXPECT_NE(box->prompTxt->text().find("3 MB"), std::string::npos) << box->prompTxt->text();
  EXPECT_EQ(box->prompTxt->text().find("%%s"), std::string::npos);
  EXPECT_EQ(box->btnYesName->text(), "OK");
  EXPECT_EQ(box->btnNoName->text(), "Cancel");
}

TEST_F(MessageBox, LaysOutOneOrTwoButtons) {
  UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
  ASSERT_NE(box, nullptr);
  const float cancelY = box->btnCencelRect->anchoredPosition().y;
  // The OK button starts off elsewhere in height, so that "the Cancel button's height" shows.
  box->btnOkRect->setAnchoredPosition({37, cancelY + 55});
  auto shown = [](const engine::Ref<halvorn::DClick>& b) { return b->gameObject()->activeSelf(); };

  box->SetMessageEnum(MsgEnum::Error, [](float, float) {});
  EXPECT_TRUE(shown(box->buttonOk));
  EXPECT_FALSE(shown(box->buttonCancel));
  // From (37, cancelY + 55) the button goes to x 0 and to the height of Cancel, although Cancel
  // itself is hidden.
  EXPECT_EQ(box->btnOkRect->anchoredPosition(), (engine::Vector2{0, cancelY}));

  box->SetMessageEnum(
      MsgEnum::Error, [](float, float) {}, [](float, float) {});
  EXPECT_TRUE(shown(box->buttonOk));
  EXPECT_TRUE(shown(box->buttonCancel));
  EXPECT_EQ(box->btnCencelRect->anchoredPosition(), (engine::Vector2{-100, cancelY}));
  EXPECT_EQ(box->btnOkRect->anchoredPosition(), (engine::Vector2{100, cancelY}));

  // Cancel is lowered by 20 first, which shows that the single-Cancel layout resets x from -100 to
  // 0 but leaves its current height alone.
  box->btnCencelRect->setAnchoredPosition({-100, cancelY - 20});
  box->SetMessageEnum(MsgEnum::Error, nullptr, [](float, float) {});
  EXPECT_FALSE(shown(box->buttonOk));
  EXPECT_TRUE(shown(box->buttonCancel));
  EXPECT_EQ(box->btnCencelRect->anchoredPosition(), (engine::Vector2{0, cancelY - 20}));

  // Neither: the buttons stay as they are, the text changes.
  box->SetMessageEnum(MsgEnum::InitError, nullptr, nullptr, [] { return std::string("z"); });
  EXPECT_FALSE(shown(box->buttonOk));
  EXPECT_TRUE(shown(box->buttonCancel));
  EXPECT_EQ(box->btnCencelRect->anchoredPosition(), (engine::Vector2{0, cancelY - 20}));
}

TEST_F(MessageBox, AMessageBeforeTheBoxComesToLifeReadsTheTableFirst) {
  writeResource("Origin/ErrorMsg.txt", "Error|错%%s|錯%%s|Wrong %%s\nYes|好|好|Fine\n");
  engine::GameObject* g = engine::GameObject::create("Box", true);
  // The object is made inactive before the component is added, so the box does not come to life
  // and has not read its table.
  g->setActive(false);
  engine::GameObject* prompt = engine::GameObject::create("PromptTxt", true);
  prompt->transform()->setParent(g->transform(), false);
  auto* text = prompt->addComponent<engine::ui::Text>();
  auto* box = g->addComponent<UIErrorMsgBox>();
  EXPECT_TRUE(box->txt.empty());
  // SetUp's language is simplified Chinese, so column 1 applies: "错%%s" with "!" gives "错!".
  box->SetMessageEnum(MsgEnum::Error, nullptr, nullptr, [] { return std::string("!"); });
  EXPECT_EQ(text->text(), "错!");
  EXPECT_EQ(box->prompTxt.get(), text);
  // A second message does not read the table again; coming to life does.
  box->txt[MsgEnum::Yes] = "changed";
  // The altered entry is a marker: a second read would replace "changed" with "好".
  box->SetMessageEnum(MsgEnum::Error, nullptr, nullptr, [] { return std::string("?"); });
  EXPECT_EQ(box->GetString(MsgEnum::Yes), "changed");
  EXPECT_EQ(text->text(), "错?");
  // Activation reads the table again and drops the edit made to txt before it.
  g->setActive(true);
  EXPECT_EQ(box->GetString(MsgEnum::Yes), "好");
}

TEST_F(MessageBox, APressOnAButtonCallsItsCallbackWithThePressPosition) {
  UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
  ASSERT_NE(box, nullptr);
  std::vector<std::string> calls;
  // `which` is copied into the returned callback because it is a parameter that ends with this
  // call; `calls` lives on in the test and is held by reference.
  auto note = [&](const char* which) {
    return [&calls, which](float x, float y) {
      calls.push_back(std::string(which) + "@" + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
  };
  box->SetMessageEnum(MsgEnum::DownNewResources, note("ok"), note("cancel"), [] { return std::string("1 MB"); });
  frames(2);
  ASSERT_NE(halvorn::UIManager::uiCamera, nullptr);
  auto centreOf = [](const engine::Ref<engine::RectTransform>& r) {
    engine::Vector3 p = halvorn::UIManager::uiCamera->worldToScreenPoint(r->position());
    // Rounding to whole pixels keeps the truncating int casts in note and label from turning, say,
    // 739.9999 into 739 on one side and 740 on the other.
    return engine::Vector2{std::round(p.x), std::round(p.y)};
  };
  // A press is a down, a frame, an up and two more frames. The frames also run the fixture's
  // late-update click-guard reset, without which the next press could be ignored.
  auto press = [&](engine::Vector2 at) {
    engine::PointerInput::pointerDown(0, at);
    frames();
    engine::PointerInput::pointerUp(0, at);
    frames(2);
  };
  auto label = [](const char* which, engine::Vector2 p) {
    return std::string(which) + "@" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
  };
  const engine::Vector2 ok = centreOf(box->btnOkRect), cancel = centreOf(box->btnCencelRect);
  // Two buttons 200 canvas units apart at one height, OK on the right.
  EXPECT_GT(ok.x, cancel.x);
  EXPECT_EQ(ok.y, cancel.y);
  press(ok);
  // Comparing the whole list proves one call and no call of the other button; the list is emptied
  // before each following press.
  EXPECT_EQ(calls, (std::vector<std::string>{label("ok", ok)}));
  calls.clear();
  press(cancel);
  EXPECT_EQ(calls, (std::vector<std::string>{label("cancel", cancel)}));
  calls.clear();
  // Off the buttons, on the panel: nothing.
  press({ok.x, ok.y + 150});
  EXPECT_TRUE(calls.empty());

  // With one button the OK button moves to the middle and takes the press there.
  box->SetMessageEnum(MsgEnum::Error, note("only"));
  frames(2);
  const engine::Vector2 middle = centreOf(box->btnOkRect);
  EXPECT_NEAR(middle.x, 640, 1);
  press(middle);
  // A new message replaces the earlier callbacks: "ok" is no longer recorded.
  EXPECT_EQ(calls, (std::vector<std::string>{label("only", middle)}));
}

TEST_F(MessageBox, ScriptsDriveBothWindows) {
  language(SystemLanguage::English);
  engine::lua::LuaState state;
  engine::lua::registerEngineBindings(state);
  halvorn::RegisterBaseBindings(state);
  halvorn::RegisterUpdateBindings(state);
  UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
  UIDownload* ui = loadComponent<UIDownload>("Origin/DownLoad.prefab");
  ASSERT_TRUE(box && ui);
  state.setGlobal("box", box);
  state.setGlobal("ui", ui);
  // tostring makes one helper serve for strings, numbers and booleans, so the expected values
  // below are strings such as "true".
  auto text = [&](const std::string& code) { return state.doString("return tostring(" + code + ")")[0].toString(); };
  // Results are copied into globals along the way, since later calls overwrite the widgets:
  // `shown` keeps the first message after the second has replaced it. replaceText is changed after
  // the last message and so affects neither of them.
  state.doString(R"lua(
    local M = UIErrorMsgBox.MsgEnum
    pressed = 'none'
    box:SetMessageEnum(M.DownNewResources, function(x, y) pressed = 'ok' end,
                       function(x, y) pressed = 'cancel' end, function() return '7 MB' end)
    box:SetYesButtonName(M.Down)
    shown = box.prompTxt.text
    yes = box.btnYesName.text
    cancelShown = box.buttonCancel.gameObject.activeSelf
    show = box:GetShowText(M.Error, 'boom')
    name = box:GetString(M.No)
    e = UIErrorMsgBox.SetStringToEnum('InitError')
    bad = UIErrorMsgBox.SetStringToEnum('nope')
    box:SetMessageEnum(M.Error, function(x, y) end)
    oneCancel = box.buttonCancel.gameObject.activeSelf
    box.replaceText = '#'
    path = box.textPath
    ui:SetWndType(UIDownload.WndType.StartDecompress)
    ui:SetSliderText(4, 9)
    ui:SetSliderValue(0.5)
    ui:SetSliderTextActivie(false)
    status = ui.updateState.text
    counter = ui.updatePercentText.text
  )lua");
  auto get = [&](const char* name) { return text(name); };
  EXPECT_NE(box->prompTxt->text().find("Something went wrong"), std::string::npos);
  EXPECT_NE(get("shown").find("7 MB"), std::string::npos);
  EXPECT_EQ(get("yes"), "Download");
  EXPECT_EQ(get("cancelShown"), "true");
  EXPECT_EQ(get("show"), "Something went wrong: boom");
  EXPECT_EQ(get("name"), "Cancel");
  EXPECT_EQ(get("e"), std::to_string(int(MsgEnum::InitError)));
  EXPECT_EQ(get("bad"), std::to_string(int(MsgEnum::Error)));
  EXPECT_EQ(get("oneCancel"), "false");
  EXPECT_EQ(box->replaceText, "#");
  EXPECT_EQ(get("path"), "Origin/ErrorMsg.txt");
  // English selects the traditional text here, while the message box uses its English column.
  EXPECT_EQ(get("status"), "解壓...");
  // Hiding the counter leaves its text in place.
  EXPECT_EQ(get("counter"), "4/9");
  EXPECT_FLOAT_EQ(ui->sliderImage->value(), 0.5f);
  EXPECT_FALSE(ui->updatePercentText->gameObject()->activeSelf());
}

}  // namespace
