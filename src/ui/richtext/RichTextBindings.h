#pragma once
#include "engine/lua/LuaState.h"

namespace halvorn {
// The rich-text classes as the scripts see them: MyRichText.RichItem, MyRichText.RichItemText,
// MyRichText.RichText, MyRichText.RichScrollText, RichEditorBox and EmojiInput, with the engine,
// interface and loading bindings they build on. Calling it again on the same state does nothing.
void RegisterRichTextBindings(engine::lua::LuaState& s);
}  // namespace halvorn
