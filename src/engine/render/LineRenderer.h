#pragma once
// A line through a list of points, drawn as a strip of quads that faces the camera.
//
// Width: with an empty `widthCurve`, it runs from `startWidth` at the first point to `endWidth`
// at the last, by the fraction of the line's length covered; otherwise it is
// `widthCurve(fraction) * widthMultiplier`. Colour runs the same way along `colorGradient`
// (startColor / endColor set a two-key gradient). Texture coordinates: u is the fraction of the
// length, v is 0 on the left edge and 1 on the right.
//
// Mesh, for n points (n >= 2; fewer draw nothing): two vertices per point (a mitred join where
// segments meet, the mitre at most twice the half width). With `numCornerVertices` = c > 0 each
// inner join is rounded instead: an inner vertex, then c + 2 vertices on the arc of the outer
// side (c + 1 triangles), so the join has c + 3 vertices. With `numCapVertices` = k > 0 each end
// gets a half-disc of k more vertices (k triangles). `loop` joins the last point back to the
// first (with a join there, and no caps). Counts are clamped to 0..90.
//
// `alignment` View turns the strip to face the camera (3D lines); TransformZ lays it in the
// object's XY plane. Positions are world positions with `useWorldSpace`, else in the object's
// space.
#include <vector>

#include "engine/core/math/AnimationCurve.h"
#include "engine/render/Gradient.h"
#include "engine/render/Renderers.h"

namespace engine::render {

enum class LineAlignment : int32_t { View = 0, TransformZ = 1 };

class LineRenderer : public Renderer {
  ENGINE_OBJECT(LineRenderer, Renderer)

 public:
  LineRenderer() = default;

  int32_t positionCount() const { return int32_t(positions_.size()); }
  // Grows with points at the origin, or drops points from the end. Negative counts read as 0.
  void setPositionCount(int32_t count);
  // Out of range: nothing happens (Set) or the origin (Get).
  void setPosition(int32_t index, Vector3 position);
  Vector3 getPosition(int32_t index) const;
  // Replaces every point (and the count).
  void setPositions(std::vector<Vector3> positions) { positions_ = std::move(positions); }
  const std::vector<Vector3>& positions() const { return positions_; }

  float startWidth = 1.f;
  float endWidth = 1.f;
  float widthMultiplier = 1.f;
  AnimationCurve widthCurve;
  Gradient colorGradient = Gradient::between(Color::white(), Color::white());
  Color startColor() const { return colorGradient.evaluate(0); }
  void setStartColor(Color c) { colorGradient = Gradient::between(c, endColor()); }
  Color endColor() const { return colorGradient.evaluate(1); }
  void setEndColor(Color c) { colorGradient = Gradient::between(startColor(), c); }
  int32_t numCornerVertices() const { return corners_; }
  void setNumCornerVertices(int32_t n);
  int32_t numCapVertices() const { return caps_; }
  void setNumCapVertices(int32_t n);
  bool loop = false;
  bool useWorldSpace = true;
  LineAlignment alignment = LineAlignment::View;

  // The width at a fraction (0..1) of the line's length.
  float widthAt(float fraction) const;

  Bounds bounds() const override;
  void buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const override;
  // The strip's vertices and triangles for `camera`, in world space (empty for fewer than two
  // distinct points).
  void buildStrip(const Camera& camera, std::vector<Vertex>& vertices, std::vector<uint32_t>& indices) const;

 private:
  std::vector<Vector3> positions_;
  int32_t corners_ = 0;
  int32_t caps_ = 0;
};

}  // namespace engine::render
