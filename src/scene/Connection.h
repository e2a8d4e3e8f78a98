#pragma once
// Curved connections between interface elements. A Connection (with a LineRenderer on its object)
// joins two rectangle transforms with a cubic Bézier curve that leaves each end from a chosen side
// (ConnectionPoint), or, when extra control points are given, with one Bézier curve of any degree
// through [P0, P1, the extra points, P2, P3]. It redraws itself in lateUpdate when an end moved.
// ConnectionManager is the registry of connections under one scene object.
//
// Degenerate input draws something sane: fewer than two samples count as two, and a curve is
// never sampled by a step of zero. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Vector.h"
#include "engine/render/LineRenderer.h"

namespace halvorn {

// The cubic Bézier curve of four points at t: derivative 0 the point, 1 the tangent, 2 or more the
// second derivative.
engine::Vector3 CubicBezier(const engine::Vector3 (&p)[4], float t, int32_t derivative);
// The Bézier curve of every point of `points` at t (de Casteljau); the origin for no points.
engine::Vector3 BezierOfPoints(const std::vector<engine::Vector3>& points, float t);

struct ConnectionPoint {
  enum class ConnectionDirection : int32_t { North = 0, East = 1, South = 2, West = 3, Polar = 4 };

  engine::Color color = engine::Color::white();
  ConnectionDirection direction = ConnectionDirection::North;
  // Where along the side the curve leaves: -1 .. 1 from one corner to the other, 0 the middle;
  // for Polar an angle parameter (θ = π/2 − π·position).
  float position = 0;
  // Length of the tangent handle.
  float weight = 1;
  engine::Vector3 p{};  // the anchor, world space
  engine::Vector3 c{};  // the control point, world space

  // Computes p and c for the element `t`.
  void CalculateVectors(const engine::RectTransform& t);
};

class Connection : public engine::Behaviour {
  ENGINE_OBJECT(Connection, engine::Behaviour)

 public:
  static constexpr int32_t minResolution = 2;
  static constexpr int32_t maxResolution = 200;
  static constexpr int32_t avgResolution = 200;

  Connection() = default;

  engine::Ref<engine::RectTransform> target[2];
  ConnectionPoint points[2];
  int32_t resolution = 200;
  std::vector<engine::Ref<engine::Transform>> positions;
  bool ShowBezierPoint = false;
  std::vector<engine::Vector3> pointList;

  // The line renderer on this object (looked up once).
  engine::render::LineRenderer* line();
  bool isValid() const { return target[0].alive() && target[1].alive(); }
  bool Match(const engine::RectTransform* a, const engine::RectTransform* b) const;
  bool Contains(const engine::RectTransform* t) const { return GetIndex(t) >= 0; }
  int32_t GetIndex(const engine::RectTransform* t) const;
  void SetTargets(engine::RectTransform* t1, engine::RectTransform* t2);
  // Swaps the ends (and their settings) so that the first end's name sorts first.
  void OrganizeTransforms();
  // Names the object "{first} <> {second}" ("None" for a missing end).
  void UpdateName();
  void UpdateCurve();
  engine::Vector3 GetBezierPoint(float t, int32_t derivative = 0) const;
  bool IsPositionEmpty() const;
  static engine::Vector3 UnlimitBezierCurve(const std::vector<engine::Vector3>& points, float t) {
    return BezierOfPoints(points, t);
  }
  // Samples the curve through the extra control points into pointList (and returns it).
  const std::vector<engine::Vector3>& BezierCurveWithUnlimitPoints();
  // The validation hook: renames the object and redraws.
  void OnValidate();

 protected:
  void lateUpdate() override;

 private:
  struct Placement {
    engine::Matrix4x4 matrix;
    engine::Rect rect;
    engine::Vector2 sizeDelta;
    bool active;
    bool operator==(const Placement& o) const;
  };
  static Placement placementOf(const engine::RectTransform& t);
  bool lookedUp_ = false;
  engine::Ref<engine::render::LineRenderer> line_;
  Placement seen_[2]{};
  bool drawn_ = false;
};

class ConnectionManager : public engine::Behaviour {
  ENGINE_OBJECT(ConnectionManager, engine::Behaviour)

 public:
  ConnectionManager() = default;

  std::vector<engine::Ref<Connection>> connections;
  engine::Ref<engine::GameObject> connectionPrefab;
  static inline int32_t SortingOrder = 0;

  // The manager in the scene, made on a new object "_ConnectionManager" when there is none.
  static ConnectionManager* instance();
  static Connection* FindConnection(const engine::RectTransform* t1, const engine::RectTransform* t2);
  static std::vector<Connection*> FindConnections(const engine::RectTransform* t);
  static void AddConnection(Connection* c);
  static void RemoveConnection(Connection* c);
  static void SortConnections();
  static void CleanConnections();
  // A connection from the template (or a new object "new connection"); not registered.
  static Connection* CreateConnection(engine::RectTransform* t1, engine::RectTransform* t2);
  static void ResetSortingOrder(int32_t order);

 private:
  static inline engine::Ref<ConnectionManager> instance_;
};

}  // namespace halvorn
