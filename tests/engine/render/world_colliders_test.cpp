// Box colliders as data: rays against oriented and scaled boxes (point, normal, distance), the
// nearest hit and every hit, layer masks, disabled colliders and inactive objects, and the 2D
// point and ray queries.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/render/Colliders.h"

namespace engine::render {
namespace {

struct Colliders : ::testing::Test {
  Runtime rt;
  BoxCollider* box(const char* name, Vector3 at, Vector3 euler = {}, Vector3 scale = {1, 1, 1}) {
    auto* go = GameObject::create(name);
    go->transform()->setPosition(at);
    go->transform()->setLocalEulerAngles(euler);
    go->transform()->setLocalScale(scale);
    return go->addComponent<BoxCollider>();
  }
  BoxCollider2D* rect(const char* name, Vector3 at, float angle = 0, Vector3 scale = {1, 1, 1}) {
    auto* go = GameObject::create(name);
    go->transform()->setPosition(at);
    go->transform()->setLocalEulerAngles({0, 0, angle});
    go->transform()->setLocalScale(scale);
    return go->addComponent<BoxCollider2D>();
  }
};

Ray ray(Vector3 origin, Vector3 direction) { return Ray{origin, direction.normalized()}; }

void expectNear(Vector3 actual, Vector3 expected, const char* what) {
  EXPECT_TRUE(approxEqual(actual, expected, 1e-4f))
      << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") expected (" << expected.x << ", "
      << expected.y << ", " << expected.z << ")";
}

TEST_F(Colliders, RaysHitOrientedAndScaledBoxesOnTheRightFace) {
  struct Case {
    const char* what;
    Vector3 euler, scale, boxCenter, boxSize;
    Ray ray;
    float distance;
    Vector3 point, normal;
  };
  const float r2 = std::sqrt(2.f);
  const Case cases[] = {
      {"plain box from the front",
       {},
       {1, 1, 1},
       {},
       {1, 1, 1},
       ray({0, 0, -5}, {0, 0, 1}),
       4.5f,
       {0, 0, -0.5f},
       {0, 0, -1}},
      {"from the right", {}, {1, 1, 1}, {}, {1, 1, 1}, ray({5, 0.2f, 0}, {-1, 0, 0}), 4.5f, {0.5f, 0.2f, 0}, {1, 0, 0}},
      // Turned 45 degrees about y: an edge points at the ray, which meets the face right of it.
      {"turned about y",
       {0, 45, 0},
       {1, 1, 1},
       {},
       {1, 1, 1},
       ray({0.1f, 0, -5}, {0, 0, 1}),
       5 - (r2 / 2 - 0.1f),
       {0.1f, 0, -(r2 / 2 - 0.1f)},
       {r2 / 2, 0, -r2 / 2}},
      // Stretched 4 times along x.
      {"scaled", {}, {4, 1, 1}, {}, {1, 1, 1}, ray({-5, 0, 0}, {1, 0, 0}), 3.f, {-2, 0, 0}, {-1, 0, 0}},
      // The box's own centre and size, in the object's space (scaled by 2).
      {"offset box", {}, {2, 2, 2}, {1, 0, 0}, {1, 1, 1}, ray({0, 5, 0}, {0, -1, 0}), -1, {}, {}},
      {"offset box hit", {}, {2, 2, 2}, {1, 0, 0}, {1, 1, 1}, ray({2, 5, 0}, {0, -1, 0}), 4.f, {2, 1, 0}, {0, 1, 0}},
      {"miss beside", {}, {1, 1, 1}, {}, {1, 1, 1}, ray({0.6f, 0, -5}, {0, 0, 1}), -1, {}, {}},
      {"behind the ray", {}, {1, 1, 1}, {}, {1, 1, 1}, ray({0, 0, 5}, {0, 0, 1}), -1, {}, {}},
      {"starting inside", {}, {1, 1, 1}, {}, {1, 1, 1}, ray({0, 0, 0}, {0, 0, 1}), -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* b = box(c.what, {0, 0, 0}, c.euler, c.scale);
    b->center = c.boxCenter;
    b->size = c.boxSize;
    auto hit = Physics::raycast(c.ray);
    if (c.distance < 0) {
      EXPECT_FALSE(hit.has_value());
    } else {
      ASSERT_TRUE(hit.has_value());
      EXPECT_NEAR(hit->distance, c.distance, 1e-4f);
      expectNear(hit->point, c.point, "point");
      expectNear(hit->normal, c.normal, "normal");
      EXPECT_EQ(hit->collider.get(), b);
    }
    destroyImmediate(b->gameObject());
  }
}

TEST_F(Colliders, NearestFirstWithinDistanceLayersAndEnabled) {
  auto* near = box("near", {0, 0, 2});
  auto* far = box("far", {0, 0, 6});
  auto* other = box("other", {0, 0, 4});
  other->gameObject()->setLayer(8);
  const Ray r = ray({0, 0, -1}, {0, 0, 1});
  auto all = Physics::raycastAll(r);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].collider.get(), near);
  EXPECT_EQ(all[1].collider.get(), other);
  EXPECT_EQ(all[2].collider.get(), far);
  EXPECT_EQ(Physics::raycast(r)->collider.get(), near);
  // Only layer 8.
  EXPECT_EQ(Physics::raycast(r, mathf::Infinity, 1 << 8)->collider.get(), other);
  // Not far enough to reach the far one.
  EXPECT_EQ(Physics::raycastAll(r, 5.f).size(), 2u);
  near->setEnabled(false);
  EXPECT_EQ(Physics::raycast(r)->collider.get(), other);
  other->gameObject()->setActive(false);
  EXPECT_EQ(Physics::raycast(r)->collider.get(), far);
  // "Ignore Raycast" is left out by default.
  far->gameObject()->setLayer(2);
  EXPECT_FALSE(Physics::raycast(r).has_value());
  EXPECT_TRUE(Physics::raycast(r, mathf::Infinity, -1).has_value());
  // Triggers are hit too.
  far->isTrigger = true;
  EXPECT_TRUE(Physics::raycast(r, mathf::Infinity, 1 << 2).has_value());
}

TEST_F(Colliders, ColliderBoundsAreTheWorldBoxOfTheTurnedBox) {
  auto* b = box("b", {1, 2, 3}, {0, 0, 90}, {2, 1, 1});
  b->size = {1, 2, 1};
  const Bounds w = b->bounds();
  expectNear(w.center, {1, 2, 3}, "centre");
  // 2 x 2 x 1 after the scale, turned a quarter about z: still 2 x 2 x 1.
  expectNear(w.size, {2, 2, 1}, "size");
}

TEST_F(Colliders, OverlapPointOnTurnedAndScaledRectangles) {
  auto* plain = rect("plain", {0, 0, 0});
  plain->size = {2, 1};
  auto* turned = rect("turned", {10, 0, 0}, 90, {2, 1, 1});
  turned->size = {1, 1};
  turned->offset = {0.5f, 0};
  struct Case {
    Vector2 point;
    Collider2D* expected;
  };
  const Case cases[] = {
      {{0.9f, 0.4f}, plain},
      {{1.1f, 0}, nullptr},
      {{0, 0.6f}, nullptr},
      // The turned one: 2 x 1 after scaling, offset 0.5 (scaled to 1) along its x, now up the y axis.
      {{10, 1.9f}, turned},
      {{10, 2.1f}, nullptr},
      {{10.4f, 1}, turned},
      {{10.6f, 1}, nullptr},
      {{10, -0.1f}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Physics2D::overlapPoint(c.point), c.expected) << c.point.x << ", " << c.point.y;
  EXPECT_EQ(Physics2D::overlapPoint({0, 0}, 1 << 3), nullptr);
  plain->setEnabled(false);
  EXPECT_EQ(Physics2D::overlapPoint({0, 0}), nullptr);
}

TEST_F(Colliders, Raycast2DHitsTheNearestRectangle) {
  auto* a = rect("a", {5, 0, 0});
  auto* b = rect("b", {8, 0, 0}, 45);
  auto hit = Physics2D::raycast({0, 0}, {1, 0}, 20);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider.get(), a);
  EXPECT_NEAR(hit->distance, 4.5f, 1e-4f);
  EXPECT_NEAR(hit->fraction, 4.5f / 20, 1e-5f);
  EXPECT_TRUE(approxEqual(hit->point, Vector2{4.5f, 0}, 1e-4f));
  EXPECT_TRUE(approxEqual(hit->normal, Vector2{-1, 0}, 1e-4f));
  a->gameObject()->setActive(false);
  hit = Physics2D::raycast({0, 0}, {1, 0});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider.get(), b);
  // The diamond's left corner sits half a diagonal before its centre.
  EXPECT_NEAR(hit->distance, 8 - std::sqrt(0.5f), 1e-4f);
  EXPECT_FALSE(Physics2D::raycast({0, 0}, {1, 0}, 5).has_value());
  EXPECT_FALSE(Physics2D::raycast({0, 0}, {-1, 0}).has_value());
  // Starting inside: a hit at the origin.
  hit = Physics2D::raycast({8, 0}, {0, 1});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->distance, 0.f);
  EXPECT_TRUE(approxEqual(hit->normal, Vector2{0, -1}));
  EXPECT_EQ(Physics2D::raycastAll({0, 0}, {1, 0}).size(), 1u);
}

}  // namespace
}  // namespace engine::render
