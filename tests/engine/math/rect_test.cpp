/*
 * Checks rectangles stored as a corner plus a size: derived edges, edge setters, point containment
 * and overlap. The expectations share one rule: minimum edges belong to the rectangle and maximum
 * edges do not. Values are compared exactly.
 */
#include <gtest/gtest.h>

#include "engine/core/math/Rect.h"

namespace engine {
namespace {

TEST(Rect, EdgesAndDerivedValues) {
  const Rect r{10, 20, 30, 40};
  EXPECT_EQ(r.xMin(), 10);
  EXPECT_EQ(r.xMax(), 40);
  EXPECT_EQ(r.yMin(), 20);
  EXPECT_EQ(r.yMax(), 60);
  EXPECT_EQ(r.position(), (Vector2{10, 20}));
  EXPECT_EQ(r.size(), (Vector2{30, 40}));
  EXPECT_EQ(r.center(), (Vector2{25, 40}));
  EXPECT_EQ(Rect::minMaxRect(10, 20, 40, 60), r);
  EXPECT_NE(r, (Rect{10, 20, 30, 41}));
}

TEST(Rect, EdgeSettersKeepTheOppositeEdge) {
  struct Case {
    const char* what;
    void (*apply)(Rect&);
    Rect want;
  };
  // Moving one edge changes the size so that the opposite edge stays put: xMin 5 with xMax 40
  // gives width 35. Moving xMin past xMax gives 40 - 50 = -10, and the negative width is kept, not
  // clamped or swapped. Position and center move the rectangle without resizing it.
  const Case cases[] = {
      {"xMin", [](Rect& r) { r.setXMin(5); }, {5, 20, 35, 40}},
      {"xMax", [](Rect& r) { r.setXMax(50); }, {10, 20, 40, 40}},
      {"yMin", [](Rect& r) { r.setYMin(30); }, {10, 30, 30, 30}},
      {"yMax", [](Rect& r) { r.setYMax(25); }, {10, 20, 30, 5}},
      {"xMin past xMax", [](Rect& r) { r.setXMin(50); }, {50, 20, -10, 40}},
      {"position",
       [](Rect& r) {
         r.setPosition({0, 0});
       },
       {0, 0, 30, 40}},
      {"size",
       [](Rect& r) {
         r.setSize({1, 2});
       },
       {10, 20, 1, 2}},
      {"center",
       [](Rect& r) {
         r.setCenter({0, 0});
       },
       {-15, -20, 30, 40}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh rectangle, so no setter sees an earlier one's result.
    Rect r{10, 20, 30, 40};
    c.apply(r);
    EXPECT_EQ(r, c.want) << c.what;
  }
}

TEST(Rect, ContainsIncludesMinEdgesOnly) {
  const Rect r{0, 0, 10, 5};
  struct Case {
    Vector2 p;
    bool inside;
  };
  const Case cases[] = {
      {{0, 0}, true},  {{5, 2.5f}, true},     {{9.999f, 4.999f}, true}, {{10, 2}, false},
      {{5, 5}, false}, {{-0.001f, 1}, false}, {{10, 5}, false},         {{0, 4.9f}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  // With no width or height the excluded maximum edge meets the minimum edge, so even the corner
  // is outside.
  EXPECT_FALSE((Rect{0, 0, 0, 0}).contains({0, 0}));
}

TEST(Rect, Overlaps) {
  const Rect r{0, 0, 10, 10};
  struct Case {
    Rect other;
    bool overlaps;
  };
  // Rectangles that only share an edge, such as one starting at x = 10, do not overlap.
  const Case cases[] = {
      {{5, 5, 10, 10}, true}, {{2, 2, 1, 1}, true},   {{-5, -5, 30, 30}, true},   {{10, 0, 5, 5}, false},
      {{0, 10, 5, 5}, false}, {{-5, 0, 5, 5}, false}, {{9.9f, 9.9f, 1, 1}, true}, {{20, 20, 1, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.overlaps(c.other), c.overlaps) << c.other.x << "," << c.other.y;
    EXPECT_EQ(c.other.overlaps(r), c.overlaps) << "symmetric";
  }
}

}  // namespace
}  // namespace engine
