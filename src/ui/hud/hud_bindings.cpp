// The head-up texts as scripts see them:
//   local hud = go:AddComponent(typeof(UHudText))
//   hud.TextPrefab = template; hud.FollowTarget = monster.transform
//   hud:NewText(-120, Color.red, 0, 1, 1, 1, 1, 1)
//   local bar = go:GetComponent(typeof(UHeadUI)); bar:Init(); bar:HpChange(0.5)
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/lua/Lua.h"
#include "engine/lua/StackCheck.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/ui/UiBindings.h"
#include "ui/hud/FollowTarget.h"
#include "ui/hud/HudBindings.h"
#include "ui/hud/HudText.h"
#include "ui/manager/UiManagerBindings.h"

namespace halvorn {

// Turns the script's value into the characters a floating text shows. Whole numbers and fractions
// take separate paths, so -120 gives "-120" with no decimal point and 0.1 gives "0.1"; nil becomes
// the word "nil" and is not an error.
std::string HudTextValue(const engine::lua::LuaValue& value) {
  if (value.isNumber()) {
    double n = value.toNumber();
    // The bound lies just under 2^53 (about 9.007e15), so a whole double that passes is exact and
    // fits a long long. NaN and infinity must not reach the cast, which is undefined for them.
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 9e15) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
      return buf;
    }
    // Shown as the single-precision value it stands for, in its shortest form.
    char buf[64];
    // Narrowing to float first keeps the digits short: a script holding 0.1f as a double has
    // 0.10000000149011612, yet this prints "0.1".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(n));
    return ec == std::errc() ? std::string(buf, end) : std::string();
  }
  if (value.isString()) return value.toString();
  if (value.isBoolean()) return value.toBoolean() ? "true" : "false";
  if (value.isNil()) return "nil";
  // Tables, handles and functions: what tostring() gives.
  lua_State* L = value.toRef().state();
  if (!L) return {};
  engine::lua::StackCheck check(L, 0);
  lua_getglobal(L, "tostring");
  value.push(L);
  std::string out;
  // On success or failure the call replaces function and argument with one value, so the single
  // pop below balances the stack. If a __tostring raises, its message is dropped and the result is
  // empty.
  if (lua_pcall(L, 1, 1, 0) == 0) {
    size_t len = 0;
    // Copied by length because Lua strings may contain zero bytes, and before the pop because the
    // pointer belongs to the value on the stack.
    if (const char* s = lua_tolstring(L, -1, &len)) out.assign(s, len);
  }
  lua_pop(L, 1);
  return out;
}

namespace {

// Lets scripts pass a number, string or table as the text; the member itself takes only a string.
void newText(UHudText& hud, const engine::lua::LuaValue& text, engine::Color color, int32_t size, float speed,
             float xRatio, float yRatio, float scaleRatio, float alphaRatio) {
  hud.NewText(HudTextValue(text), color, size, speed, xRatio, yRatio, scaleRatio, alphaRatio);
}

}  // namespace

void RegisterHudBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("hud")) return;
  // The bindings for engine::Behaviour and the UI types go in before the classes below that build
  // on them.
  engine::lua::registerEngineBindings(s);
  engine::ui::registerUiBindings(s);
  RegisterUiManagerBindings(s);
  RegisterHudComponents();

  s.beginClass<UHudTextEntry, engine::Behaviour>("UHudTextEntry").endClass();
  s.beginClass<UHudText, engine::Behaviour>("UHudText")
      .method<&newText>("NewText")
      .field<&UHudText::TextPrefab>("TextPrefab")
      .field<&UHudText::useCache>("useCache")
      .field<&UHudText::uiRootName>("uiRootName")
      .field<&UHudText::uiRootAddFollowTarget>("uiRootAddFollowTarget")
      .field<&UHudText::FollowTarget>("FollowTarget")
      .field<&UHudText::FollowTargetCamera>("FollowTargetCamera")
      .field<&UHudText::destroyUIWhenTargetDestroy>("destroyUIWhenTargetDestroy")
      .field<&UHudText::changeScaleForDistance>("changeScaleForDistance")
      .field<&UHudText::uiRootResetSiblingIndex>("uiRootResetSiblingIndex")
      .endClass();
  s.beginClass<UHeadUIEntry, engine::Behaviour>("UHeadUIEntry").endClass();
  s.beginClass<UHeadUI, engine::Behaviour>("UHeadUI")
      .method<&UHeadUI::Init>("Init")
      .method<&UHeadUI::HpChange>("HpChange")
      .method<&UHeadUI::MpChange>("MpChange")
      .method<&UHeadUI::DestroyHeadUI>("DestroyHeadUI")
      .field<&UHeadUI::headUIPrefab>("headUIPrefab")
      .field<&UHeadUI::uiRootName>("uiRootName")
      .field<&UHeadUI::target>("target")
      .endClass();
}

}  // namespace halvorn
