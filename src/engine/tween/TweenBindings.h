#pragma once
// Script bindings of the tween library: Engine.Tweening.Tweens (making and controlling tweens),
// Engine.Tweening.Tween / Tweener / Sequence (chainable settings and controls),
// Engine.Tweening.Ease / LoopType / RotateMode, and the DO... shortcut methods on the engine's
// transforms, rectangles, materials, graphics and canvas groups.
#include "engine/lua/LuaState.h"

namespace engine::tween {

void registerTweenBindings(engine::lua::LuaState& state);

}  // namespace engine::tween
