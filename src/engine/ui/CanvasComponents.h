#pragma once
// Template fields of the canvas area's components (Canvas, CanvasScaler, CanvasGroup, Image,
// RawImage, Mask, RectMask2D, Shadow, Outline), so that window templates can hold them. The
// constructors of those components call it, so a template that makes one finds the fields; calling
// it again does nothing.
namespace engine::ui {

void registerCanvasComponents();

}  // namespace engine::ui
