#pragma once
// Script bindings of the interface toolkit, one function per area (each in its *_bindings.cpp).
// registerUiBindings registers them all; each registers once and registers what it builds on.
#include "engine/lua/LuaState.h"

namespace engine::ui {
using engine::lua::LuaState;

void registerUiBindings(LuaState& state);

void registerCanvasBindings(LuaState& state);  // canvases, groups, graphics, images, masks, effects, scaler
void registerTextBindings(LuaState& state);    // fonts, text
void registerLayoutBindings(LuaState& state);  // layout groups, elements, fitters
void registerEventBindings(LuaState& state);   // event system, raycasters, event data
void registerWidgetBindings(LuaState& state);  // selectables, buttons, toggles, sliders, scroll views, input fields
// Engine.TextAnchor, shared by text alignment and the layout groups' child alignment.
void registerTextAnchorBindings(LuaState& state);

}  // namespace engine::ui
