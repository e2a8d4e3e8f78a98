/*
 * Samples the object's position in lateUpdate into a queue ordered by time, expires entries from
 * the old end and hands the rest, reversed, to the line.
 */
#include "engine/render/TrailRenderer.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

namespace engine::render {

void TrailRenderer::clear() {
  points_.clear();
  // Without this the old line would stay until the next lateUpdate.
  setPositions({});
}

void TrailRenderer::lateUpdate() {
  const float now = Time::time();
  const Vector3 here = transform()->position();
  if (emitting && (points_.empty() || (here - points_.back().position).magnitude() >= minVertexDistance))
    points_.push_back({here, now});
  while (!points_.empty() && now - points_.front().born > time) points_.pop_front();
  std::vector<Vector3> line;
  line.reserve(points_.size());
  for (auto it = points_.rbegin(); it != points_.rend(); ++it) line.push_back(it->position);
  useWorldSpace = true;
  setPositions(std::move(line));
}

}  // namespace engine::render
