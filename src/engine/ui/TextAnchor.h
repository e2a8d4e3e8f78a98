#pragma once
// Where content sits inside a rectangle: three rows (upper, middle, lower) of three columns (left,
// centre, right). Text alignment and the child alignment of layout groups share it.
#include <cstdint>

namespace engine::ui {

enum class TextAnchor : int32_t {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};

// The anchor's fraction along an axis: 0, 0.5 or 1 from the left (axis 0) or from the top (axis 1).
inline float anchorFraction(TextAnchor anchor, int axis) {
  int v = static_cast<int>(anchor);
  if (v < 0 || v > 8) v = 0;
  return axis == 0 ? float(v % 3) * 0.5f : float(v / 3) * 0.5f;
}

}  // namespace engine::ui
