#pragma once
// Map waypoint graphs. DWayPoint nodes (grouped by a WaypointCluster) and ExploreGrid nodes (grouped
// by an ExploreGridCluster, on a grid of 233 × 104 interface units with up to eight neighbours, each
// link shown by a child line object) form directed graphs; each node carries a probability in
// percent for random walks. A destroyed node takes itself out of its neighbours' lists.
// PointConnector is the segment between two points: a box collider spanning them.
//
// Positions of nodes are the anchored positions of their rectangle transforms (the world x, y for
// an object without one). Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

struct WayPointData {
  int32_t probability = 0;
};
struct ExploreGridData {
  int32_t probability = 0;
};

enum class GridDir : int32_t {
  North = 1,
  South = 2,
  West = 3,
  East = 4,
  NorthWest = 5,
  NorthEast = 6,
  SouthWest = 7,
  SouthEast = 8
};

inline constexpr float gridAngle = 33;
inline constexpr float diagonalRange = 20;
inline constexpr float HorizDelta = 233;
inline constexpr float VertDelta = 104;

// The direction from `start` to `now` (see the sectors in docs/scene.md); East for equal points.
GridDir GetPosDir(engine::Vector2 start, engine::Vector2 now);
GridDir GetOppositeDir(GridDir dir);
// The cell offset of a direction (the origin for a value outside the enumeration).
engine::Vector2 GetDirDeltaPos(GridDir dir);
// The child line object's name for a direction ("up", "rightdown", ...).
const char* GridDirLineName(GridDir dir);
// Index of the first out whose running sum of probabilities reaches `draw`; the last index when
// none does (`exhausted` set), none for no outs.
std::optional<size_t> PickByProbability(const std::vector<int32_t>& probabilities, int32_t draw, bool* exhausted);
// ⌊100 / n⌋ each, the first (100 mod n) one more; empty for n = 0.
std::vector<int32_t> EvenProbabilities(size_t n);

// The anchored position of a node's object (world x, y without a rectangle transform).
engine::Vector2 NodePosition(const engine::Component& node);

class WaypointCluster;
class ExploreGridCluster;

// The parts both node kinds share: the lists of outs and ins and the random pick.
template <class Node, class Data>
class GraphNode : public engine::Behaviour {
 public:
  std::vector<engine::Ref<Node>> outs;
  std::vector<engine::Ref<Node>> ins;
  Data pointData;
  engine::Color color = engine::Color::white();

  // A random out by the outs' probabilities (null without outs). `unused` is kept for callers.
  Node* getNextWaypoint(bool unused = false);
  Node* pickWithDraw(int32_t draw);
  bool hasOut(const Node* n) const;
  bool hasIn(const Node* n) const;

 protected:
  void onDestroy() override;
};

class DWayPoint : public GraphNode<DWayPoint, WayPointData> {
  ENGINE_OBJECT(DWayPoint, engine::Behaviour)

 public:
  DWayPoint() = default;
  engine::Ref<WaypointCluster> parent;

  void setSame();
  void addOutWayPoint(DWayPoint* node);
  void addInWayPoint(DWayPoint* node);
  void removeOutWayPoint(DWayPoint* node);
  void removeInWayPoint(DWayPoint* node);
};

class ExploreGrid : public GraphNode<ExploreGrid, ExploreGridData> {
  ENGINE_OBJECT(ExploreGrid, engine::Behaviour)

 public:
  ExploreGrid() = default;
  engine::Ref<ExploreGridCluster> parent;
  engine::Ref<ExploreGrid> Up, Down, Left, Right, LeftUp, RightUp, LeftDown, RightDown;
  engine::Color grayColor{0.4509804f, 0.4509804f, 0.4509804f, 1};
  engine::Color editorSelectedColor{0, 1, 0, 1};

  // The child line object of a direction (found by name, inactive ones included; null if absent).
  engine::GameObject* dirLine(GridDir dir) const;

  void addOutWayPoint(ExploreGrid* node);
  void addInWayPoint(ExploreGrid* node);
  bool removeOutWayPoint(ExploreGrid* node);
  bool removeInWayPoint(ExploreGrid* node);

  GridDir GetGridDir(const ExploreGrid& other) const { return GetPosDir(NodePosition(*this), NodePosition(other)); }
  ExploreGrid* GetGridByDir(GridDir dir) const;
  void SetGridByDir(GridDir dir, ExploreGrid* grid);
  // Neighbours within one cell: |dx| <= 233 and |dy| <= 104.
  bool CanLink(const ExploreGrid& other) const;

 private:
  engine::Ref<ExploreGrid>* slot(GridDir dir);
  // Puts `node` in the slot of its direction and shows this side's and the other side's lines.
  void linkSlot(ExploreGrid* node);
  void clearSlotOf(const ExploreGrid* node);
  // Shows exactly the lines whose slot is filled.
  void refreshLines();
};

class PointConnector;

// The cluster's settings and node list; one for each node kind.
template <class Node>
class GraphCluster : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> cluster;
  uint32_t currentID = 0;
  bool DoubleDir = false;
  float PointSize = 0.5f;
  bool GenPhysicsConnector = false;
  float ConnectorWidth = 20;
  engine::Ref<engine::Transform> ConnectorParent;
  std::string PointName;
  std::vector<engine::Ref<Node>> waypoints;

  static inline std::vector<std::function<void(Node*)>> OnCreatePoint;
  static inline std::vector<std::function<void(Node*, Node*, PointConnector*)>> OnLinkPoint;
  static inline std::vector<std::function<void(Node*, Node*, PointConnector*)>> OnConnectPoint;
  static inline std::vector<std::function<void(Node*, Node*)>> OnUnlinkPoint;

  static void link(Node* source, Node* destination);
  // Instantiates the template "Waypoint" (a bare node object without it) at `position` under
  // `cluster`, named by currentID.
  Node* CreateWaypoint(engine::Vector3 position);
  void remove(Node* node);
};

class WaypointCluster : public GraphCluster<DWayPoint> {
  ENGINE_OBJECT(WaypointCluster, engine::Behaviour)

 public:
  WaypointCluster() = default;
};

class ExploreGridCluster : public GraphCluster<ExploreGrid> {
  ENGINE_OBJECT(ExploreGridCluster, engine::Behaviour)

 public:
  ExploreGridCluster() = default;
};

class PointConnector : public engine::Behaviour {
  ENGINE_OBJECT(PointConnector, engine::Behaviour)

 public:
  PointConnector() = default;

  bool Mode2D = true;
  std::vector<engine::Ref<engine::GameObject>> Points;
  static inline engine::Vector2 fastestPos{3.40282347e38f, 3.40282347e38f};

  // 2D mode: stores the two points, adds a BoxCollider2D if missing and places this object under
  // `parent` keeping its local placement. The object needs a rectangle transform.
  void Init(engine::Transform* parent, std::vector<engine::GameObject*> points);
  void GenBoxCollider(float width);
  // Centred between the points' anchored positions, (distance, width) large, turned about z.
  void GenBoxCollider2D(float width);
  // At the midpoint of the points' world positions, a BoxCollider of (distance, 20, 0).
  void GenBoxCollider3D();
  engine::GameObject* GetNearerPoint(engine::Vector2 pos) const;
  engine::GameObject* GetNearerPoint3D(engine::Vector3 pos) const;
  engine::GameObject* GetAnotherPoint(const std::string& name) const;
  bool IsEndPoint(const std::string& name) const;

  // The z rotation in degrees of a segment from `a` to `b`: atan(|dy| / |dx|), negated when one
  // end is left of and above the other; 0 for coincident points.
  static float SegmentAngle(engine::Vector2 a, engine::Vector2 b);

 private:
  engine::GameObject* point(size_t i) const { return i < Points.size() ? Points[i].get() : nullptr; }
};

}  // namespace halvorn
