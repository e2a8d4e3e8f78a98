#pragma once
// A trail behind a moving object: a line (LineRenderer) through the places its object passed
// during the last `time` seconds of game time, newest first, so the start width and colour sit at
// the object and the end ones at the oldest point. After each update a point is added when the
// object moved at least `minVertexDistance` from the last one kept (the first point always), and
// points older than `time` are dropped; with `emitting` false no new points are added. Positions
// are world positions. Clear forgets every point.
#include <deque>

#include "engine/render/LineRenderer.h"

namespace engine::render {

class TrailRenderer : public LineRenderer {
  ENGINE_OBJECT(TrailRenderer, LineRenderer)

 public:
  TrailRenderer() = default;

  float time = 5.f;
  float minVertexDistance = 0.1f;
  bool emitting = true;

  void clear();

 protected:
  void lateUpdate() override;

 private:
  struct Point {
    Vector3 position;
    float born = 0;
  };
  std::deque<Point> points_;  // oldest first
};

}  // namespace engine::render
