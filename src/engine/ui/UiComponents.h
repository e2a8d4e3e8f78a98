#pragma once
// Makes every component type of the interface toolkit known to templates (their type names and
// serialised fields), so a window template can hold canvases, images, text, layout groups, event
// systems and widgets before any of them was made in code. Safe to call more than once; the
// script bindings call it, and so does the player at start-up.
namespace engine::ui {

void registerUiComponents();

}  // namespace engine::ui
