// The scene helpers as scripts see them:
//   local shake = MonoNewSingleton_ShakeManager.Instance
//   shake.CanShake = true
//   shake:SetShake(camera.transform, 0, 1, 4, 0.5, Engine.Vector3.New(1, 0, 0), 2, false)
//   local c = ConnectionManager.CreateConnection(a, b)  ConnectionManager.AddConnection(c)
#include "scene/SceneBindings.h"

#include <vector>

#include "base/BaseBindings.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/render/RendererBindings.h"
#include "scene/Connection.h"
#include "scene/LineEffects.h"
#include "scene/ShakeManager.h"
#include "scene/Waypoints.h"

namespace halvorn {
namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Transform;
using engine::Vector3;
using CM = ConnectionManager;
using Direction = ConnectionPoint::ConnectionDirection;

bool isShaking(const ShakeManager& m) { return m.isShaking(); }

// Always two entries, null where an end has no target.
std::vector<RectTransform*> connTargets(const Connection& c) { return {c.target[0].get(), c.target[1].get()}; }
// A list shorter than two clears the remaining ends, so assigning an empty list detaches both.
// Entries past the second are ignored.
void setConnTargets(Connection& c, const std::vector<RectTransform*>& t) {
  c.target[0] = t.size() > 0 ? t[0] : nullptr;
  c.target[1] = t.size() > 1 ? t[1] : nullptr;
}
// Hands out copies: changing a point in the returned list does not touch the connection until the
// list is assigned back.
std::vector<ConnectionPoint> connPoints(const Connection& c) { return {c.points[0], c.points[1]}; }
// Unlike the targets, a missing entry leaves the old point in place, so a list of one updates only
// the first end.
void setConnPoints(Connection& c, const std::vector<ConnectionPoint>& p) {
  if (p.size() > 0) c.points[0] = p[0];
  if (p.size() > 1) c.points[1] = p[1];
}
// Null entries are kept, so an index in the script's list matches the one in `positions`.
std::vector<Transform*> connPositions(const Connection& c) {
  std::vector<Transform*> out;
  for (auto& t : c.positions) out.push_back(t.get());
  return out;
}
// Replaces the whole list, whatever its length; nothing is merged with the old entries.
void setConnPositions(Connection& c, const std::vector<Transform*>& p) { c.positions.assign(p.begin(), p.end()); }
engine::render::LineRenderer* connLine(Connection& c) { return c.line(); }
bool connValid(const Connection& c) { return c.isValid(); }
// Spelled out with all parameters; the registration supplies 0 for `derivative` when a script
// leaves it out.
Vector3 bezierPoint(const Connection& c, float t, int32_t derivative) { return c.GetBezierPoint(t, derivative); }
std::vector<Vector3> withUnlimitPoints(Connection& c) { return c.BezierCurveWithUnlimitPoints(); }
ConnectionPoint newPoint() { return {}; }

// Builds a new list on each read, so adding to it in a script does not add a point to the
// connector.
std::vector<GameObject*> connectorPoints(const PointConnector& p) {
  std::vector<GameObject*> out;
  for (auto& g : p.Points) out.push_back(g.get());
  return out;
}
// Changes the stored points only. Unlike Init it neither adds a collider nor moves the object, and
// an existing box keeps its old span until one of the GenBoxCollider methods is called.
void setConnectorPoints(PointConnector& p, const std::vector<GameObject*>& g) { p.Points.assign(g.begin(), g.end()); }
// This and nearer3D share one script name, GetNearerPoint, and differ in the vector type they
// take.
GameObject* nearer2D(const PointConnector& p, engine::Vector2 pos) { return p.GetNearerPoint(pos); }
GameObject* nearer3D(const PointConnector& p, Vector3 pos) { return p.GetNearerPoint3D(pos); }

}  // namespace

void RegisterSceneBindings(engine::lua::LuaState& s) {
  // A second call for the same state stops here, so no class is registered twice.
  if (!s.registerOnce("scene")) return;
  // These come first because the classes below name engine::Behaviour as their base and pass
  // transforms, game objects and line renderers to scripts.
  engine::lua::registerEngineBindings(s);
  engine::render::registerRendererBindings(s);  // LineRenderer
  RegisterBaseBindings(s);

  // SetShake takes its type as a plain int32_t, so the number counts as well as the name: 2 is
  // `fix`.
  s.beginEnum<ShakeManager::ShakeType>("ShakeManager.ShakeType")
      .value("none", ShakeManager::ShakeType::none)
      .value("timeSlow", ShakeManager::ShakeType::timeSlow)
      .value("fix", ShakeManager::ShakeType::fix)
      .value("amplitudeSlow", ShakeManager::ShakeType::amplitudeSlow)
      .endEnum();
  // Registers the singleton base that the next class names as its parent, so it has to precede it.
  RegisterMonoNewSingletonBases<ShakeManager>(s, "ShakeManager");
  // CanShake can be set but not read from scripts. It starts out false and `clear` turns shaking
  // off again, so a script must set it to true before SetShake has an effect. The manager already
  // advances the shake once a frame through lateUpdate; a script that calls Shake or LateUpdate
  // itself moves it on by that much more.
  s.beginClass<ShakeManager, MonoNewSingleton<ShakeManager>>("ShakeManager")
      .method<&ShakeManager::clear>("clear")
      .method<&ShakeManager::Shake>("Shake")
      .method<&ShakeManager::SetShake>("SetShake")
      .method<&ShakeManager::Update>("Update")
      .method<&ShakeManager::LateUpdate>("LateUpdate")
      .writeonly<&ShakeManager::SetCanShake>("CanShake")
      .readonly<&isShaking>("isShaking")
      .endClass();

  // Registered ahead of ConnectionPoint, whose `direction` field has this type.
  s.beginEnum<Direction>("ConnectionPoint.ConnectionDirection")
      .value("North", Direction::North)
      .value("East", Direction::East)
      .value("South", Direction::South)
      .value("West", Direction::West)
      .value("Polar", Direction::Polar)
      .endEnum();
  // Scripts edit a point on its own and then write it back through the connection's `points`
  // property.
  s.beginValueType<ConnectionPoint>("ConnectionPoint")
      .staticFunction<&newPoint>("New")
      .field<&ConnectionPoint::color>("color")
      .field<&ConnectionPoint::direction>("direction")
      .field<&ConnectionPoint::position>("position")
      .field<&ConnectionPoint::weight>("weight")
      .field<&ConnectionPoint::p>("p")
      .field<&ConnectionPoint::c>("c")
      .endClass();
  // `target`, `points` and `positions` go through the list helpers above, so each read gives a
  // fresh list and each write follows that helper's rule for short lists.
  s.beginClass<Connection, engine::Behaviour>("Connection")
      .method<&Connection::Match>("Match")
      .method<&Connection::Contains>("Contains")
      .method<&Connection::GetIndex>("GetIndex")
      .method<&bezierPoint>("GetBezierPoint", engine::lua::defaults(int32_t(0)))
      .method<&Connection::SetTargets>("SetTargets")
      .method<&withUnlimitPoints>("BezierCurveWithUnlimitPoints")
      .staticFunction<&Connection::UnlimitBezierCurve>("UnlimitBezierCurve")
      .method<&Connection::OnValidate>("OnValidate")
      .property<&connTargets, &setConnTargets>("target")
      .property<&connPoints, &setConnPoints>("points")
      .property<&connPositions, &setConnPositions>("positions")
      .field<&Connection::ShowBezierPoint>("ShowBezierPoint")
      .readonly<&connLine>("line")
      .readonly<&connValid>("isValid")
      .endClass();
  // Apart from `instance`, these are static functions, called on the class with a dot and without
  // an object.
  s.beginClass<ConnectionManager, engine::Behaviour>("ConnectionManager")
      .staticReadonly<&CM::instance>("instance")
      .staticFunction<&CM::FindConnection>("FindConnection")
      .staticFunction<&CM::FindConnections>("FindConnections")
      .staticFunction<&CM::AddConnection>("AddConnection")
      .staticFunction<&CM::RemoveConnection>("RemoveConnection")
      .staticFunction<&CM::SortConnections>("SortConnections")
      .staticFunction<&CM::CleanConnections>("CleanConnections")
      .staticFunction<&CM::CreateConnection>("CreateConnection")
      .staticFunction<&CM::ResetSortingOrder>("ResetSortingOrder")
      .endClass();

  // GenBoxCollider chooses the 2D or 3D form by Mode2D and passes the width only to the 2D one,
  // while the two explicit methods ignore the mode. Init does nothing when Mode2D is false, so a
  // 3D connector gets its points through the `Points` property.
  s.beginClass<PointConnector, engine::Behaviour>("PointConnector")
      .method<&PointConnector::Init>("Init")
      .method<&PointConnector::GenBoxCollider>("GenBoxCollider")
      .method<&nearer2D, &nearer3D>("GetNearerPoint")
      .method<&PointConnector::GetAnotherPoint>("GetAnotherPoint")
      .method<&PointConnector::IsEndPoint>("IsEndPoint")
      .method<&PointConnector::GenBoxCollider2D>("GenBoxCollider2D")
      .method<&PointConnector::GenBoxCollider3D>("GenBoxCollider3D")
      .field<&PointConnector::Mode2D>("Mode2D")
      .property<&connectorPoints, &setConnectorPoints>("Points")
      .endClass();

  // The quoted names are what scripts look up, SetConnnectDisable with its three n's included;
  // changing one breaks the scripts that use it.
  s.beginClass<LineRendererAnimation, engine::Behaviour>("LineRendererAnimation")
      .method<&LineRendererAnimation::SetConnnectDisable>("SetConnnectDisable")
      .method<&LineRendererAnimation::StartAnimation>("StartAnimation")
      .field<&LineRendererAnimation::duration>("duration")
      .field<&LineRendererAnimation::FromEnd>("FromEnd")
      .field<&LineRendererAnimation::ExtendMode>("ExtendMode")
      .field<&LineRendererAnimation::RecoverInTheEnd>("RecoverInTheEnd")
      .field<&LineRendererAnimation::delayTime>("delayTime")
      .field<&LineRendererAnimation::callBack>("callBack")
      .endClass();
}

}  // namespace halvorn
