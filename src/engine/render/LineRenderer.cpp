/*
 * Turns a list of points into a triangle strip whose width and colour follow the distance covered.
 * buildMeshes hands the work to buildStrip, which first drops repeated points and measures the
 * length, then adds the vertices of each point, and last connects neighbouring points with two
 * triangles per segment. The joins array links those two passes: it records which vertices a
 * segment must use at each of its ends. Vertices come out in world space whichever space the
 * points are given in.
 */
#include "engine/render/LineRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"

namespace engine::render {

namespace {
constexpr int32_t kMaxExtraVertices = 90;

// v (perpendicular to the unit axis) turned by `angle` radians around it.
Vector3 turn(Vector3 v, Vector3 axis, float angle) {
  // With v perpendicular to the axis, the rotation formula's term along the axis is zero and is
  // left out.
  return v * std::cos(angle) + Vector3::cross(axis, v) * std::sin(angle);
}

// The cross product vanishes when the line runs along the normal, so Z is tried next, then Y; a
// direction cannot be parallel to both.
Vector3 perpendicular(Vector3 dir, Vector3 normal) {
  Vector3 p = Vector3::cross(dir, normal).normalized();
  if (p == Vector3::zero()) p = Vector3::cross(dir, Vector3{0, 0, 1}).normalized();
  if (p == Vector3::zero()) p = Vector3::cross(dir, Vector3{0, 1, 0}).normalized();
  return p;
}

// The vertices where the segment before a point ends and where the one after it starts.
struct Edge {
  uint32_t left = 0, right = 0;
};
// Both edges name the same vertices at line ends and mitred points; only a rounded join gives them
// different ones.
struct Join {
  Edge in, out;
};
}  // namespace

void LineRenderer::setPositionCount(int32_t count) { positions_.resize(size_t(std::max(count, 0))); }

void LineRenderer::setPosition(int32_t index, Vector3 position) {
  if (index >= 0 && index < positionCount()) positions_[size_t(index)] = position;
}

Vector3 LineRenderer::getPosition(int32_t index) const {
  return index >= 0 && index < positionCount() ? positions_[size_t(index)] : Vector3{};
}

void LineRenderer::setNumCornerVertices(int32_t n) { corners_ = std::clamp(n, 0, kMaxExtraVertices); }
void LineRenderer::setNumCapVertices(int32_t n) { caps_ = std::clamp(n, 0, kMaxExtraVertices); }

float LineRenderer::widthAt(float fraction) const {
  if (widthCurve.length() > 0) return widthCurve.evaluate(fraction) * widthMultiplier;
  return mathf::lerp(startWidth, endWidth, fraction);
}

Bounds LineRenderer::bounds() const {
  const Transform* t = transform();
  if (positions_.empty()) return Bounds{t->position(), {}};
  std::vector<Vector3> world;
  world.reserve(positions_.size());
  for (Vector3 p : positions_) world.push_back(useWorldSpace ? p : t->transformPoint(p));
  Bounds b = Bounds::around(world.begin(), world.end());
  b.expand(std::max(widthAt(0), std::max(widthAt(1), widthAt(0.5f))));
  return b;
}

void LineRenderer::buildStrip(const Camera& camera, std::vector<Vertex>& verts, std::vector<uint32_t>& indices) const {
  const Transform* t = transform();
  // World points, without repeats (a repeated point has no direction).
  std::vector<Vector3> pts;
  for (Vector3 p : positions_) {
    Vector3 w = useWorldSpace ? p : t->transformPoint(p);
    // Compared with the last point kept, not the last one read; the squared limit means a distance
    // of one millionth.
    if (pts.empty() || (w - pts.back()).sqrMagnitude() > 1e-12f) pts.push_back(w);
  }
  // A loop whose last point repeats the first would otherwise get a closing segment without
  // direction.
  if (loop && pts.size() > 2 && (pts.front() - pts.back()).sqrMagnitude() <= 1e-12f) pts.pop_back();
  const size_t n = pts.size();
  if (n < 2) return;
  // A loop of two points is drawn as an open line, with caps, since its closing segment would only
  // retrace the first.
  const bool closed = loop && n > 2;

  // Fractions of the length at each point (the closing segment of a loop counts too).
  std::vector<float> frac(n, 0.f);
  float total = 0;
  // Points at 0, 3 and 4 on an axis give 0, 0.75 and 1 when open; closed, the way back makes the
  // total 8 and the fractions 0, 0.375 and 0.5.
  for (size_t i = 1; i < n; ++i) frac[i] = total += Vector3::distance(pts[i - 1], pts[i]);
  if (closed) total += Vector3::distance(pts[n - 1], pts[0]);
  for (float& f : frac) f = total > 0 ? f / total : 0.f;

  const Vector3 camPos = camera.transform()->position();
  const Vector3 camForward = camera.transform()->forward();
  // An orthographic camera looks along one direction everywhere, so the normal is constant; a
  // perspective one needs the direction from each point to the eye, or the view direction if the
  // eye is on the point.
  auto normalAt = [&](Vector3 p) {
    if (alignment == LineAlignment::TransformZ) return -t->forward();
    if (camera.orthographic) return -camForward;
    Vector3 toCam = (camPos - p).normalized();
    return toCam == Vector3::zero() ? -camForward : toCam;
  };

  auto add = [&](Vector3 pos, float f, float v) {
    verts.push_back(Vertex{pos, toColor32(colorGradient.evaluate(f)), {f, v}, {}});
    return uint32_t(verts.size() - 1);
  };
  auto tri = [&](uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); };

  std::vector<Join> joins(n);
  for (size_t i = 0; i < n; ++i) {
    const Vector3 p = pts[i];
    const Vector3 normal = normalAt(p);
    const float h = widthAt(frac[i]) * 0.5f;
    const bool hasPrev = closed || i > 0;
    const bool hasNext = closed || i + 1 < n;
    // The indices wrap around for loops; at an open end the wrapped neighbour is not used.
    const Vector3 prev = pts[(i + n - 1) % n], next = pts[(i + 1) % n];
    if (!hasPrev || !hasNext) {
      const Vector3 dir = (hasNext ? next - p : p - prev).normalized();
      const Vector3 side = perpendicular(dir, normal);
      Edge e{add(p + side * h, frac[i], 0), add(p - side * h, frac[i], 1)};
      joins[i] = {e, e};
      if (caps_ > 0) {
        // A half disc around the end, fanned from the left vertex.
        const Vector3 outward = hasNext ? -dir : dir;
        uint32_t last = e.left;
        // One cap vertex sits at 90 degrees and makes one triangle; three sit at 45, 90 and 135
        // and make three, the last closing on the right vertex.
        for (int32_t j = 1; j <= caps_; ++j) {
          const float phi = mathf::PI * float(j) / float(caps_ + 1);
          const uint32_t v = add(p + (side * std::cos(phi) + outward * std::sin(phi)) * h, frac[i], 0.5f);
          if (j > 1) tri(e.left, last, v);
          last = v;
        }
        tri(e.left, last, e.right);
      }
      continue;
    }
    const Vector3 d0 = (p - prev).normalized(), d1 = (next - p).normalized();
    const Vector3 s0 = perpendicular(d0, normal), s1 = perpendicular(d1, normal);
    Vector3 mitre = (s0 + s1).normalized();
    // The sides cancel out when the line doubles straight back, so the incoming side stands in.
    if (mitre == Vector3::zero()) mitre = s0;
    // Dividing by the cosine of half the turn keeps the width even along both segments: a 90
    // degree turn gives about 1.41 h. The floor of 0.5 stops sharp turns from growing a long
    // spike.
    const float reach = h / std::max(Vector3::dot(mitre, s0), 0.5f);
    if (corners_ == 0) {
      Edge e{add(p + mitre * reach, frac[i], 0), add(p - mitre * reach, frac[i], 1)};
      joins[i] = {e, e};
      continue;
    }
    // Rounded: the inner side meets at the mitre point, the outer side runs along an arc.
    const bool leftTurn = Vector3::dot(d1, s0) >= 0;  // towards the left side
    const float outerSign = leftTurn ? -1.f : 1.f;
    const uint32_t inner = add(p - mitre * (reach * outerSign), frac[i], leftTurn ? 0.f : 1.f);
    const Vector3 a0 = s0 * outerSign, a1 = s1 * outerSign;
    // Signed angle around the normal from the incoming outer side to the outgoing one, so the arc
    // starts where one segment ends and stops where the next begins. One corner vertex gives steps
    // at 0, half and the full angle.
    const float angle = std::atan2(Vector3::dot(Vector3::cross(a0, a1), normal), Vector3::dot(a0, a1));
    std::vector<uint32_t> arc;
    for (int32_t j = 0; j <= corners_ + 1; ++j)
      arc.push_back(
          add(p + turn(a0, normal, angle * float(j) / float(corners_ + 1)) * h, frac[i], leftTurn ? 1.f : 0.f));
    for (size_t j = 0; j + 1 < arc.size(); ++j) tri(inner, arc[j], arc[j + 1]);
    // The shared inner vertex goes on the side the line turns to, so left stays left for the
    // connecting triangles.
    if (leftTurn)
      joins[i] = {{inner, arc.front()}, {inner, arc.back()}};
    else
      joins[i] = {{arc.front(), inner}, {arc.back(), inner}};
  }
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    // For a closed line the last segment wraps round to the first point's join.
    const Edge a = joins[i].out, b = joins[(i + 1) % n].in;
    tri(a.left, b.left, b.right);
    tri(b.right, a.right, a.left);
  }
}

void LineRenderer::buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const {
  RenderMesh mesh;
  buildStrip(camera, mesh.vertices, mesh.indices);
  if (mesh.indices.empty()) return;
  mesh.material = sharedMaterial();
  out.push_back(std::move(mesh));
}

}  // namespace engine::render
