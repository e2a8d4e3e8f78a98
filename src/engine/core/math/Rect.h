#pragma once
// Axis-aligned rectangle: (x, y) is the minimum corner, width and height extend from it.

#include "engine/core/math/Vector.h"

namespace engine {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  static constexpr Rect minMaxRect(float xMin, float yMin, float xMax, float yMax) {
    return {xMin, yMin, xMax - xMin, yMax - yMin};
  }
  static constexpr Rect fromPositionSize(Vector2 position, Vector2 size) {
    return {position.x, position.y, size.x, size.y};
  }

  constexpr float xMin() const { return x; }
  constexpr float yMin() const { return y; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMax() const { return y + height; }
  // Edge setters move one edge and keep the opposite one where it was.
  constexpr void setXMin(float v) { width = x + width - v, x = v; }
  constexpr void setYMin(float v) { height = y + height - v, y = v; }
  constexpr void setXMax(float v) { width = v - x; }
  constexpr void setYMax(float v) { height = v - y; }

  constexpr Vector2 position() const { return {x, y}; }
  constexpr Vector2 size() const { return {width, height}; }
  constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  constexpr Vector2 min() const { return {xMin(), yMin()}; }
  constexpr Vector2 max() const { return {xMax(), yMax()}; }
  // Keeps the size.
  constexpr void setPosition(Vector2 p) { x = p.x, y = p.y; }
  constexpr void setSize(Vector2 s) { width = s.x, height = s.y; }
  constexpr void setCenter(Vector2 c) { x = c.x - width * 0.5f, y = c.y - height * 0.5f; }

  // Minimum edges inclusive, maximum edges exclusive, so tiled rects never both contain a point.
  constexpr bool contains(Vector2 p) const { return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax(); }
  // True when the interiors intersect; rects that only touch along an edge do not overlap.
  constexpr bool overlaps(Rect o) const {
    return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
  }
};

constexpr bool operator==(Rect a, Rect b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
constexpr bool operator!=(Rect a, Rect b) { return !(a == b); }

}  // namespace engine
