#pragma once
// Script bindings of the interface node components: UICommonObj, UICommonID, UIDeleteNode,
// RemoveUINode, UIAudio, UI3DObject, JustRaycast, GizmoRaycast, UIPropSetUtil, ChangeNameUtil,
// TestRectTransform, UINode and EventTriggerListener. Registers the engine bindings first.
#include "engine/lua/LuaState.h"

namespace halvorn {

void RegisterUiNodesBindings(engine::lua::LuaState& state);

}  // namespace halvorn
