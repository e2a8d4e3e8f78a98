#pragma once
// Box colliders as data, and ray and point queries against them. There is no simulation: a
// collider is a box placed by its object's transform (rotated and scaled boxes are oriented
// boxes), and the queries look at every enabled collider on an active object whose layer is in
// the query's mask. Triggers are hit like any other collider.
//
// Physics.raycast finds the nearest box the ray enters within maxDistance (a ray starting inside a
// box does not hit that box); the hit's normal is the face's outward normal in the world.
// Physics2D works in the XY plane: BoxCollider2D is a rectangle (`offset`, `size`) turned with
// the object's rotation about Z and scaled by its X and Y scale; a 2D ray starting inside a
// rectangle hits it at its origin with distance 0 and the normal against the ray. Main thread
// only.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/render/Bounds.h"

namespace engine::render {

class Collider : public Behaviour {
  ENGINE_OBJECT(Collider, Behaviour)

 public:
  bool isTrigger = false;
  // World box around the collider.
  virtual Bounds bounds() const = 0;

 protected:
  Collider() = default;
};

class BoxCollider : public Collider {
  ENGINE_OBJECT(BoxCollider, Collider)

 public:
  BoxCollider() = default;
  Vector3 center{};  // in the object's space
  Vector3 size{1, 1, 1};
  Bounds bounds() const override;
  // The distance to where the ray enters the box and the face's world normal.
  struct Entry {
    float distance;
    Vector3 point;
    Vector3 normal;
  };
  std::optional<Entry> raycast(const Ray& ray, float maxDistance) const;
};

class Collider2D : public Behaviour {
  ENGINE_OBJECT(Collider2D, Behaviour)

 public:
  bool isTrigger = false;
  Vector2 offset{};
  virtual Bounds bounds() const = 0;
  virtual bool overlapPoint(Vector2 point) const = 0;

 protected:
  Collider2D() = default;
};

class BoxCollider2D : public Collider2D {
  ENGINE_OBJECT(BoxCollider2D, Collider2D)

 public:
  BoxCollider2D() = default;
  Vector2 size{1, 1};
  Bounds bounds() const override;
  bool overlapPoint(Vector2 point) const override;
  struct Entry {
    float distance;
    Vector2 point;
    Vector2 normal;
  };
  // `direction` of unit length.
  std::optional<Entry> raycast(Vector2 origin, Vector2 direction, float maxDistance) const;
};

struct RaycastHit {
  Vector3 point{};
  Vector3 normal{};
  float distance = 0;
  Ref<Collider> collider;
};

struct RaycastHit2D {
  Vector2 point{};
  Vector2 normal{};
  float distance = 0;
  float fraction = 0;  // distance / the query's maximum distance (0 for an unbounded query)
  Ref<Collider2D> collider;
};

// Every layer but "Ignore Raycast" (2).
inline constexpr int32_t kDefaultRaycastLayers = ~(1 << 2);

struct Physics {
  static std::optional<RaycastHit> raycast(const Ray& ray, float maxDistance = mathf::Infinity,
                                           int32_t layerMask = kDefaultRaycastLayers);
  // Every box the ray enters, nearest first.
  static std::vector<RaycastHit> raycastAll(const Ray& ray, float maxDistance = mathf::Infinity,
                                            int32_t layerMask = kDefaultRaycastLayers);
};

struct Physics2D {
  // The first rectangle (in creation order) containing the point.
  static Collider2D* overlapPoint(Vector2 point, int32_t layerMask = kDefaultRaycastLayers);
  static std::vector<Collider2D*> overlapPointAll(Vector2 point, int32_t layerMask = kDefaultRaycastLayers);
  static std::optional<RaycastHit2D> raycast(Vector2 origin, Vector2 direction, float distance = mathf::Infinity,
                                             int32_t layerMask = kDefaultRaycastLayers);
  static std::vector<RaycastHit2D> raycastAll(Vector2 origin, Vector2 direction, float distance = mathf::Infinity,
                                              int32_t layerMask = kDefaultRaycastLayers);
};

}  // namespace engine::render
