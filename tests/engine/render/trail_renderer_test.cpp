// Trails without a device: the points an object leaves behind, newest first, thinned by the
// minimum distance, aged out after `time`, held while not emitting, and cleared.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/render/TrailRenderer.h"

namespace engine::render {
namespace {

struct Trails : ::testing::Test {
  Runtime rt;
  GameObject* go = GameObject::create("comet");
  TrailRenderer* trail = go->addComponent<TrailRenderer>();
  void frameAt(Vector3 p, double dt = 0.25) {
    go->transform()->setPosition(p);
    rt.loop().step(dt);
  }
};

TEST_F(Trails, PointsRunFromTheObjectBackAndAgeOut) {
  trail->time = 1.f;
  trail->minVertexDistance = 0.5f;
  frameAt({0, 0, 0});
  frameAt({0.2f, 0, 0});  // too close to the last point: not kept
  frameAt({1, 0, 0});
  frameAt({2, 0, 0});
  EXPECT_EQ(trail->positions(), (std::vector<Vector3>{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}));
  // Two more frames (0.5 s): the first point is more than a second old.
  frameAt({3, 0, 0});
  frameAt({4, 0, 0});
  EXPECT_EQ(trail->positions(), (std::vector<Vector3>{{4, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}}));
  EXPECT_TRUE(trail->useWorldSpace);
}

TEST_F(Trails, NotEmittingAddsNothingAndClearForgetsAll) {
  trail->time = 10.f;
  frameAt({0, 0, 0});
  trail->emitting = false;
  frameAt({5, 0, 0});
  EXPECT_EQ(trail->positions(), (std::vector<Vector3>{{0, 0, 0}}));
  trail->clear();
  EXPECT_EQ(trail->positionCount(), 0);
  trail->emitting = true;
  frameAt({6, 0, 0});
  EXPECT_EQ(trail->positions(), (std::vector<Vector3>{{6, 0, 0}}));
}

}  // namespace
}  // namespace engine::render
