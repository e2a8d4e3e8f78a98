// Auto layout: groups, grids, elements and fitters against worked examples, relayout in the
// frame after a change, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Template.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/Text.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::ui;

namespace {

// A layout element with sizes set by the test (priority 0, like text or images).
class Cell : public Behaviour, public ILayoutElement {
  ENGINE_OBJECT(Cell, Behaviour)
 public:
  float min[2]{0, 0};
  float preferred[2]{0, 0};
  float flexible[2]{-1, -1};
  int inputs = 0;

  void set(float minW, float prefW, float flexW, float minH = 0, float prefH = 0, float flexH = -1) {
    min[0] = minW, preferred[0] = prefW, flexible[0] = flexW;
    min[1] = minH, preferred[1] = prefH, flexible[1] = flexH;
    LayoutRebuilder::markLayoutForRebuild(static_cast<RectTransform*>(transform()));
  }
  void calculateLayoutInputHorizontal() override { ++inputs; }
  float minWidth() const override { return min[0]; }
  float preferredWidth() const override { return preferred[0]; }
  float flexibleWidth() const override { return flexible[0]; }
  float minHeight() const override { return min[1]; }
  float preferredHeight() const override { return preferred[1]; }
  float flexibleHeight() const override { return flexible[1]; }
};

// A child's rectangle measured from its parent's upper-left corner (x right, y down), using the
// child's visible (scaled) extent.
struct Placed {
  float x, y, width, height;
};
Placed placed(GameObject* g) {
  auto* c = static_cast<RectTransform*>(g->transform());
  auto* p = static_cast<RectTransform*>(c->parent());
  Rect pr = p->rect(), cr = c->rect();
  Vector3 lp = c->localPosition();
  Vector3 s = c->localScale();
  float left = lp.x + cr.x * s.x - pr.x;
  float top = (pr.y + pr.height) - (lp.y + (cr.y + cr.height) * s.y);
  return {left, top, cr.width, cr.height};
}

struct Layout : ::testing::Test {
  Runtime rt;
  void frame() { rt.loop().step(1.0 / 64); }
  static RectTransform* rect(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }
  GameObject* root(Vector2 size) {
    GameObject* g = GameObject::create("Root", true);
    rect(g)->setSizeDelta(size);
    return g;
  }
  GameObject* child(GameObject* parent, Vector2 size = {100, 100}, const char* name = "Child") {
    GameObject* g = GameObject::create(name, true);
    g->transform()->setParent(parent->transform(), false);
    rect(g)->setSizeDelta(size);
    return g;
  }
  Cell* cell(GameObject* parent, float minW, float prefW, float flexW, float minH = 0, float prefH = 0,
             float flexH = -1) {
    Cell* c = child(parent)->addComponent<Cell>();
    c->set(minW, prefW, flexW, minH, prefH, flexH);
    return c;
  }
};

void expectPlaced(GameObject* g, Placed want, const char* what) {
  Placed got = placed(g);
  EXPECT_FLOAT_EQ(got.x, want.x) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
  EXPECT_FLOAT_EQ(got.width, want.width) << what;
  EXPECT_FLOAT_EQ(got.height, want.height) << what;
}

}  // namespace

// Horizontal group 300 x 100, padding 10 on every side, spacing 5, children controlled in both
// axes, no force expand. Three children prefer 50 / 60 / 70 wide (minimum 20 / 30 / 40) and
// 30 high.
//   totals: min = 20 + (20 + 30 + 40) + 2 * 5 = 120; preferred = 20 + 180 + 10 = 210
TEST_F(Layout, HorizontalGroupWorkedExamples) {
  struct Case {
    const char* name;
    float width;
    float flex[3];
    bool forceExpand;
    bool reverse;
    TextAnchor align;
    float x[3], w[3];
    float y;
  };
  const Case cases[] = {
      // 300 wide, the middle child flexible 1: surplus 300 - 210 = 90 all to it: 50, 150, 70 at
      // 10, 10 + 50 + 5 = 65, 65 + 150 + 5 = 220 (ends at 290 = 300 - padding). Across: inner
      // height 80, each child 30 high, middle alignment: 10 + (100 - 20 - 30) * 0.5 = 35.
      {"one flexible", 300, {0, 1, 0}, false, false, TextAnchor::MiddleCenter, {10, 65, 220}, {50, 150, 70}, 35},
      // Flexible weights 0 / 1 / 2 share 90 as 0 / 30 / 60: 50, 90, 130 at 10, 65, 160.
      {"weights", 300, {0, 1, 2}, false, false, TextAnchor::UpperLeft, {10, 65, 160}, {50, 90, 130}, 10},
      // Force expand makes each flexible 1: 90 / 3 = 30 more each: 80, 90, 100 at 10, 95, 190.
      {"force expand", 300, {-1, -1, -1}, true, false, TextAnchor::UpperLeft, {10, 95, 190}, {80, 90, 100}, 10},
      // Nobody flexible: the block of 190 (without padding) is aligned in the 280 inside:
      // right: 10 + (300 - 210) * 1 = 100, then 155, 220. Lower: 10 + 50 * 1 = 60.
      {"aligned right", 300, {-1, -1, -1}, false, false, TextAnchor::LowerRight, {100, 155, 220}, {50, 60, 70}, 60},
      // Centre: 10 + 90 * 0.5 = 55, 110, 175.
      {"aligned centre", 300, {-1, -1, -1}, false, false, TextAnchor::UpperCenter, {55, 110, 175}, {50, 60, 70}, 10},
      // 150 wide: between min (120) and preferred (210) at (150 - 120) / 90 = 1/3 of each range:
      // 20 + 10, 30 + 10, 40 + 10 = 30, 40, 50 at 10, 45, 90. Flexible children get nothing.
      {"less than preferred", 150, {0, 1, 0}, false, false, TextAnchor::UpperLeft, {10, 45, 90}, {30, 40, 50}, 10},
      // 100 wide, below the minimum: minimum sizes, the row overflows: 20, 30, 40 at 10, 35, 70.
      {"below minimum", 100, {-1, -1, -1}, false, false, TextAnchor::MiddleCenter, {10, 35, 70}, {20, 30, 40}, 35},
      // Reversed, as the first case: the last child first: 70 at 10, 150 at 85, 50 at 240.
      {"reversed", 300, {0, 1, 0}, false, true, TextAnchor::UpperLeft, {240, 85, 10}, {50, 150, 70}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* g = root({c.width, 100});
    auto* group = g->addComponent<HorizontalLayoutGroup>();
    group->setPadding({10, 10, 10, 10});
    group->setSpacing(5);
    group->setChildForceExpandWidth(c.forceExpand);
    group->setChildForceExpandHeight(false);
    group->setReverseArrangement(c.reverse);
    group->setChildAlignment(c.align);
    GameObject* kids[3];
    const float mins[3] = {20, 30, 40}, prefs[3] = {50, 60, 70};
    for (int i = 0; i < 3; ++i) kids[i] = cell(g, mins[i], prefs[i], c.flex[i], 0, 30)->gameObject();
    frame();
    EXPECT_FLOAT_EQ(group->minWidth(), 120);
    EXPECT_FLOAT_EQ(group->preferredWidth(), 210);
    EXPECT_FLOAT_EQ(group->preferredHeight(), 50);
    for (int i = 0; i < 3; ++i) expectPlaced(kids[i], {c.x[i], c.y, c.w[i], 30}, "child");
    destroyImmediate(g);
  }
}

// Children whose size the group does not control keep it; with force expand each still gets a
// flexible cell and sits in it by the alignment. Row 300 wide, padding 10, spacing 5, children
// 40 x 20: cells 40 + 150 / 3 = 90 wide from 10, 105, 200; centred in a cell: + (90 - 40) / 2.
TEST_F(Layout, UncontrolledChildrenSitInTheirCells) {
  struct Case {
    bool forceExpand;
    TextAnchor align;
    float x[3];
    float y;
  };
  const Case cases[] = {
      // No expand: the block of 120 + 10 at the left.
      {false, TextAnchor::UpperLeft, {10, 55, 100}, 10},
      {true, TextAnchor::UpperLeft, {10, 105, 200}, 10},
      // Across: 10 + (100 - 20 - 20) * 0.5 = 40.
      {true, TextAnchor::MiddleCenter, {35, 130, 225}, 40},
  };
  for (const Case& c : cases) {
    GameObject* g = root({300, 100});
    auto* group = g->addComponent<HorizontalLayoutGroup>();
    group->setPadding({10, 10, 10, 10});
    group->setSpacing(5);
    group->setChildControlWidth(false);
    group->setChildControlHeight(false);
    group->setChildForceExpandWidth(c.forceExpand);
    group->setChildForceExpandHeight(false);
    group->setChildAlignment(c.align);
    GameObject* kids[3] = {child(g, {40, 20}), child(g, {40, 20}), child(g, {40, 20})};
    LayoutRebuilder::forceRebuildLayoutImmediate(rect(g));
    EXPECT_FLOAT_EQ(group->preferredWidth(), 150);
    for (int i = 0; i < 3; ++i) expectPlaced(kids[i], {c.x[i], c.y, 40, 20}, c.forceExpand ? "expand" : "plain");
    destroyImmediate(g);
  }
}

// With child scale counted, a child of scale 0.5 takes half its width in the row:
// preferred = 20 + 50 + 25 + 5 = 100; the second child starts at 10 + 50 + 5 = 65.
TEST_F(Layout, ChildScaleCountsWhenAsked) {
  GameObject* g = root({300, 100});
  auto* group = g->addComponent<HorizontalLayoutGroup>();
  group->setPadding({10, 10, 10, 10});
  group->setSpacing(5);
  group->setChildForceExpandWidth(false);
  group->setChildForceExpandHeight(false);
  group->setChildScaleWidth(true);
  Cell* a = cell(g, 0, 50, -1, 0, 20);
  Cell* b = cell(g, 0, 50, -1, 0, 20);
  Cell* after = cell(g, 0, 10, -1, 0, 20);
  b->transform()->setLocalScale({0.5f, 1, 1});
  frame();
  EXPECT_FLOAT_EQ(group->preferredWidth(), 20 + 50 + 25 + 10 + 10);
  expectPlaced(a->gameObject(), {10, 10, 50, 20}, "a");
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 65);
  EXPECT_FLOAT_EQ(placed(b->gameObject()).width, 50);
  // 65 + 25 + 5
  EXPECT_FLOAT_EQ(placed(after->gameObject()).x, 95);
}

// Vertical group 200 x 400, padding left 5 right 15 top 20 bottom 10, spacing 10, children prefer
// 80 wide and 100 / 50 high; widths forced to expand, heights not; lower-centre alignment.
//   height: preferred = 30 + 150 + 10 = 190, surplus 210, start 20 + 210 * 1 = 230; second at 340.
//   width: flexible (forced), so the whole inner width 180 from the left padding 5.
TEST_F(Layout, VerticalGroupWorkedExample) {
  GameObject* g = root({200, 400});
  auto* group = g->addComponent<VerticalLayoutGroup>();
  group->setPadding({5, 15, 20, 10});
  group->setSpacing(10);
  group->setChildForceExpandWidth(true);
  group->setChildForceExpandHeight(false);
  group->setChildAlignment(TextAnchor::LowerCenter);
  Cell* a = cell(g, 0, 80, -1, 0, 100);
  Cell* b = cell(g, 0, 80, -1, 0, 50);
  frame();
  EXPECT_FLOAT_EQ(group->preferredWidth(), 100);
  EXPECT_FLOAT_EQ(group->preferredHeight(), 190);
  EXPECT_FLOAT_EQ(group->flexibleWidth(), 1);
  expectPlaced(a->gameObject(), {5, 230, 180, 100}, "a");
  expectPlaced(b->gameObject(), {5, 340, 180, 50}, "b");

  // Without expand the children take their preferred 80, centred: 5 + (200 - 20 - 80) * 0.5 = 55.
  group->setChildForceExpandWidth(false);
  frame();
  expectPlaced(a->gameObject(), {55, 230, 80, 100}, "a, not expanded");
}

// Grid 250 x 200, padding 10, cells 50 x 40, spacing 10 x 5, five children.
//   Flexible: columns that fit (250 - 20 + 10) / 60 = 4, rows (200 - 20 + 5) / 45 = 4.
//   Row first: 4 per row, 2 rows used; column first: 4 per column, 2 columns used.
//   Positions: x = 10 + 60 * column, y = 10 + 45 * row.
TEST_F(Layout, GridCornersAxesAndConstraints) {
  using G = GridLayoutGroup;
  struct Case {
    const char* name;
    G::Corner corner;
    G::Axis axis;
    G::Constraint constraint;
    int count;
    TextAnchor align;
    float x[5], y[5];
    float prefW, prefH;
  };
  const Case cases[] = {
      {"upper left",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       2,
       TextAnchor::UpperLeft,
       {10, 70, 130, 190, 10},
       {10, 10, 10, 10, 55},
       190,
       105},
      {"upper right",
       G::Corner::UpperRight,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       2,
       TextAnchor::UpperLeft,
       {190, 130, 70, 10, 190},
       {10, 10, 10, 10, 55},
       190,
       105},
      {"lower left",
       G::Corner::LowerLeft,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       2,
       TextAnchor::UpperLeft,
       {10, 70, 130, 190, 10},
       {55, 55, 55, 55, 10},
       190,
       105},
      {"lower right",
       G::Corner::LowerRight,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       2,
       TextAnchor::UpperLeft,
       {190, 130, 70, 10, 190},
       {55, 55, 55, 55, 10},
       190,
       105},
      {"column first",
       G::Corner::UpperLeft,
       G::Axis::Vertical,
       G::Constraint::Flexible,
       2,
       TextAnchor::UpperLeft,
       {10, 10, 10, 10, 70},
       {10, 55, 100, 145, 10},
       190,
       105},
      // The block of 4 x 2 cells is 230 x 85: lower right puts it at 10 + (200 - 105) = 105 down
      // and 10 + (250 - 250) = 10 across.
      {"block aligned",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       2,
       TextAnchor::LowerRight,
       {10, 70, 130, 190, 10},
       {105, 105, 105, 105, 150},
       190,
       105},
      // Two columns: 3 rows; preferred 20 + 110 = 130 wide, 20 + 3 * 40 + 2 * 5 = 150 high.
      {"two columns",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::FixedColumnCount,
       2,
       TextAnchor::UpperLeft,
       {10, 70, 10, 70, 10},
       {10, 10, 55, 55, 100},
       130,
       150},
      // Two rows: 3 columns; preferred 20 + 170 = 190 wide, 20 + 85 = 105 high.
      {"two rows",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::FixedRowCount,
       2,
       TextAnchor::UpperLeft,
       {10, 70, 130, 10, 70},
       {10, 10, 10, 55, 55},
       190,
       105},
      // Two rows filled column first from the lower right: column c = i / 2, row r = i % 2, both
      // mirrored (3 columns, 2 rows).
      {"two rows, column first, lower right",
       G::Corner::LowerRight,
       G::Axis::Vertical,
       G::Constraint::FixedRowCount,
       2,
       TextAnchor::UpperLeft,
       {130, 130, 70, 70, 10},
       {55, 10, 55, 10, 55},
       190,
       105},
      // A count of 0 counts as 1: one column of five, 20 + 5 * 40 + 4 * 5 = 240 high.
      {"count 0 is 1",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::FixedColumnCount,
       0,
       TextAnchor::UpperLeft,
       {10, 10, 10, 10, 10},
       {10, 55, 100, 145, 190},
       70,
       240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    GameObject* g = root({250, 200});
    auto* grid = g->addComponent<G>();
    grid->setPadding({10, 10, 10, 10});
    grid->setCellSize({50, 40});
    grid->setSpacing({10, 5});
    grid->setStartCorner(c.corner);
    grid->setStartAxis(c.axis);
    grid->setConstraint(c.constraint);
    grid->setConstraintCount(c.count);
    grid->setChildAlignment(c.align);
    GameObject* kids[5];
    for (auto& k : kids) k = child(g, {7, 7});
    frame();
    EXPECT_FLOAT_EQ(grid->preferredWidth(), c.prefW);
    EXPECT_FLOAT_EQ(grid->preferredHeight(), c.prefH);
    for (int i = 0; i < 5; ++i) expectPlaced(kids[i], {c.x[i], c.y[i], 50, 40}, "cell");
    EXPECT_EQ(log.count(LogType::Warning, "constraint count"), c.count < 1 ? 1 : 0);
    destroyImmediate(g);
  }
}

// Uneven padding (left 4, right 6, top 8, bottom 2), centred: 4 columns fit
// ((250 - 10 + 10) / 60), the 230 x 85 block starts at 4 + (250 - 240) * 0.5 = 9 across and
// 8 + (200 - 95) * 0.5 = 60.5 down.
TEST_F(Layout, GridPaddingAndAlignmentPerSide) {
  GameObject* g = root({250, 200});
  auto* grid = g->addComponent<GridLayoutGroup>();
  grid->setPadding({4, 6, 8, 2});
  grid->setCellSize({50, 40});
  grid->setSpacing({10, 5});
  grid->setChildAlignment(TextAnchor::MiddleCenter);
  GameObject* kids[5];
  for (auto& k : kids) k = child(g);
  frame();
  EXPECT_FLOAT_EQ(grid->preferredWidth(), 10 + 170);
  EXPECT_FLOAT_EQ(grid->preferredHeight(), 10 + 85);
  expectPlaced(kids[0], {9, 60.5f, 50, 40}, "first");
  expectPlaced(kids[3], {189, 60.5f, 50, 40}, "end of the first row");
  expectPlaced(kids[4], {9, 105.5f, 50, 40}, "second row");
}

// Flexible grid: at least one column (20 + 50 = 70), preferably ceil(sqrt(5)) = 3 (190).
TEST_F(Layout, FlexibleGridReportsOneColumnAsMinimum) {
  GameObject* g = root({250, 200});
  auto* grid = g->addComponent<GridLayoutGroup>();
  grid->setPadding({10, 10, 10, 10});
  grid->setCellSize({50, 40});
  grid->setSpacing({10, 5});
  for (int i = 0; i < 5; ++i) child(g);
  frame();
  EXPECT_FLOAT_EQ(grid->minWidth(), 70);
  EXPECT_FLOAT_EQ(grid->preferredWidth(), 190);
}

// LayoutElement (priority 1) overrides what a priority-0 element gives; -1 leaves it.
TEST_F(Layout, LayoutElementOverridesByPriority) {
  GameObject* g = root({100, 100});
  Cell* c = g->addComponent<Cell>();
  c->set(10, 50, 0, 5, 20, 0);
  auto* e = g->addComponent<LayoutElement>();
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredWidth(rect(g)), 50);
  e->setPreferredWidth(80);
  e->setFlexibleHeight(2);
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredWidth(rect(g)), 80);
  EXPECT_FLOAT_EQ(LayoutUtility::getMinWidth(rect(g)), 10);
  EXPECT_FLOAT_EQ(LayoutUtility::getFlexibleHeight(rect(g)), 2);
  // Preferred is never below the minimum.
  e->setMinHeight(30);
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredHeight(rect(g)), 30);
  // A lower priority than the cell's loses.
  e->setLayoutPriority(-1);
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredWidth(rect(g)), 50);
  e->setLayoutPriority(1);
  e->setEnabled(false);
  EXPECT_FLOAT_EQ(LayoutUtility::getPreferredWidth(rect(g)), 50);
}

// Ignored and inactive children are left where they are; the others close up.
TEST_F(Layout, IgnoredAndInactiveChildrenAreSkipped) {
  GameObject* g = root({300, 100});
  auto* group = g->addComponent<HorizontalLayoutGroup>();
  group->setChildForceExpandWidth(false);
  group->setChildForceExpandHeight(false);
  Cell* a = cell(g, 0, 50, -1, 0, 10);
  Cell* ignored = cell(g, 0, 50, -1, 0, 10);
  Cell* hidden = cell(g, 0, 50, -1, 0, 10);
  Cell* b = cell(g, 0, 60, -1, 0, 10);
  ignored->gameObject()->addComponent<LayoutElement>()->setIgnoreLayout(true);
  hidden->gameObject()->setActive(false);
  rect(ignored->gameObject())->setAnchoredPosition({-500, 0});
  frame();
  EXPECT_FLOAT_EQ(group->preferredWidth(), 110);
  EXPECT_FLOAT_EQ(placed(a->gameObject()).x, 0);
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 50);
  EXPECT_FLOAT_EQ(rect(ignored->gameObject())->anchoredPosition().x, -500);

  // Switching the hidden child on relays out in the next frame.
  hidden->gameObject()->setActive(true);
  frame();
  EXPECT_FLOAT_EQ(placed(hidden->gameObject()).x, 50);
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 100);
}

// A text set up while its object is inactive takes part in the layout with its size once
// switched on; changes while on relay out as before, and switching it off closes the row up.
TEST_F(Layout, ATextSetUpWhileInactiveIsLaidOutWhenSwitchedOn) {
  GameObject* g = root({300, 100});
  auto* group = g->addComponent<HorizontalLayoutGroup>();
  group->setChildForceExpandWidth(false);
  group->setChildForceExpandHeight(false);
  cell(g, 0, 50, -1, 0, 10);
  GameObject* label = child(g);
  label->setActive(false);
  auto* text = label->addComponent<Text>();
  text->setFont(testFont());
  text->setFontSize(20);
  text->setHorizontalOverflow(HorizontalWrapMode::Overflow);
  text->setText("abcd");  // 40 wide in the test font
  Cell* b = cell(g, 0, 60, -1, 0, 10);
  frame();
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 50);
  label->setActive(true);
  frame();
  EXPECT_FLOAT_EQ(placed(label).width, 40);
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 90);
  text->setText("abcdef");
  frame();
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 110);
  label->setActive(false);
  text->setText("a");
  frame();
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 50);
  label->setActive(true);
  frame();
  EXPECT_FLOAT_EQ(placed(b->gameObject()).x, 60);
}

// Children added, reordered and destroyed, and a change of one child's preferred size, relay out
// in the next frame.
TEST_F(Layout, ChangesRelayOutInTheNextFrame) {
  GameObject* g = root({300, 100});
  auto* group = g->addComponent<VerticalLayoutGroup>();
  group->setChildForceExpandHeight(false);
  Cell* a = cell(g, 0, 10, -1, 0, 20);
  Cell* b = cell(g, 0, 10, -1, 0, 30);
  frame();
  EXPECT_FLOAT_EQ(placed(b->gameObject()).y, 20);

  a->set(0, 10, -1, 0, 45);
  EXPECT_FLOAT_EQ(placed(b->gameObject()).y, 20);  // not before the frame's pass
  frame();
  EXPECT_FLOAT_EQ(placed(b->gameObject()).y, 45);

  b->transform()->setSiblingIndex(0);
  frame();
  EXPECT_FLOAT_EQ(placed(a->gameObject()).y, 30);

  Cell* c = cell(g, 0, 10, -1, 0, 5);
  frame();
  EXPECT_FLOAT_EQ(placed(c->gameObject()).y, 75);

  destroyImmediate(b->gameObject());
  frame();
  EXPECT_FLOAT_EQ(placed(a->gameObject()).y, 0);
  EXPECT_FLOAT_EQ(placed(c->gameObject()).y, 45);

  // An unchanged layout is not rebuilt.
  int before = a->inputs;
  frame();
  frame();
  EXPECT_EQ(a->inputs, before);

  // The root's own size: a wider group gives its children the width (they expand).
  rect(g)->setSizeDelta({500, 100});
  frame();
  EXPECT_FLOAT_EQ(placed(a->gameObject()).width, 500);
}

// ContentSizeFitter: a column padded 20 / 10 with spacing 10 and children 100 and 50 high (at
// least 30 and 20) is 190 high preferred, 30 + 50 + 10 = 90 at least.
TEST_F(Layout, ContentSizeFitterTakesMinimumOrPreferredSize) {
  GameObject* g = root({200, 10});
  auto* group = g->addComponent<VerticalLayoutGroup>();
  group->setPadding({0, 0, 20, 10});
  group->setSpacing(10);
  group->setChildForceExpandHeight(false);
  cell(g, 0, 70, -1, 30, 100);
  cell(g, 0, 40, -1, 20, 50);
  auto* fitter = g->addComponent<ContentSizeFitter>();
  fitter->setVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
  frame();
  EXPECT_FLOAT_EQ(rect(g)->rect().height, 190);
  EXPECT_FLOAT_EQ(rect(g)->rect().width, 200);  // unconstrained
  fitter->setVerticalFit(ContentSizeFitter::FitMode::MinSize);
  fitter->setHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
  frame();
  EXPECT_FLOAT_EQ(rect(g)->rect().height, 90);
  EXPECT_FLOAT_EQ(rect(g)->rect().width, 70);
}

// A list of rows that grows with its content: a vertical list (spacing 4, rows expand to its
// width 300) of horizontal rows (padding 2, spacing 5) inside a ContentSizeFitter.
//   row 1: cells 40 x 20 and 60 x 30: 2 + 30 + 2 = 34 high; cells at x 2 and 2 + 40 + 5 = 47.
//   row 2: one cell 50 x 10: 14 high, at y 34 + 4 = 38. List: 34 + 4 + 14 = 52.
TEST_F(Layout, NestedRowsInAFittedList) {
  GameObject* list = root({300, 0});
  auto* column = list->addComponent<VerticalLayoutGroup>();
  column->setSpacing(4);
  column->setChildForceExpandHeight(false);
  list->addComponent<ContentSizeFitter>()->setVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
  auto makeRow = [&] {
    GameObject* r = child(list, {10, 10}, "Row");
    auto* h = r->addComponent<HorizontalLayoutGroup>();
    h->setPadding({2, 2, 2, 2});
    h->setSpacing(5);
    h->setChildForceExpandWidth(false);
    h->setChildForceExpandHeight(false);
    return r;
  };
  GameObject* row1 = makeRow();
  GameObject* row2 = makeRow();
  Cell* c11 = cell(row1, 0, 40, -1, 0, 20);
  Cell* c12 = cell(row1, 0, 60, -1, 0, 30);
  Cell* c21 = cell(row2, 0, 50, -1, 0, 10);
  frame();
  EXPECT_FLOAT_EQ(rect(list)->rect().height, 52);
  expectPlaced(row1, {0, 0, 300, 34}, "row 1");
  expectPlaced(row2, {0, 38, 300, 14}, "row 2");
  expectPlaced(c11->gameObject(), {2, 2, 40, 20}, "cell 1.1");
  expectPlaced(c12->gameObject(), {47, 2, 60, 30}, "cell 1.2");
  expectPlaced(c21->gameObject(), {2, 2, 50, 10}, "cell 2.1");

  // One cell grows to 40 high: row 2 is 44, the list 34 + 4 + 44 = 82, in the next frame, in one
  // rebuild (the fitter's new height is the one the column places its rows in).
  c21->set(0, 50, -1, 0, 40);
  int before = c11->inputs;
  frame();
  EXPECT_EQ(c11->inputs - before, 1);
  EXPECT_FLOAT_EQ(rect(list)->rect().height, 82);
  expectPlaced(row2, {0, 38, 300, 44}, "row 2 grown");
}

TEST_F(Layout, AspectRatioFitterModes) {
  using M = AspectRatioFitter::AspectMode;
  struct Case {
    M mode;
    float ratio;
    Vector2 own;
    Vector2 want;
  };
  // Parent 400 x 300.
  const Case cases[] = {
      {M::WidthControlsHeight, 2, {200, 10}, {200, 100}},
      {M::HeightControlsWidth, 1.5f, {10, 50}, {75, 50}},
      // Ratio 2 in 400 x 300: 300 * 2 = 600 does not fit the width, so the width decides.
      {M::FitInParent, 2, {10, 10}, {400, 200}},
      {M::EnvelopeParent, 2, {10, 10}, {600, 300}},
      // Ratio 1 in 400 x 300: the height decides fitting, the width enveloping.
      {M::FitInParent, 1, {10, 10}, {300, 300}},
      {M::EnvelopeParent, 1, {10, 10}, {400, 400}},
      {M::None, 2, {10, 20}, {10, 20}},
  };
  for (const Case& c : cases) {
    GameObject* parent = root({400, 300});
    GameObject* g = child(parent, c.own);
    auto* f = g->addComponent<AspectRatioFitter>();
    f->setAspectRatio(c.ratio);
    f->setAspectMode(c.mode);
    frame();
    EXPECT_FLOAT_EQ(rect(g)->rect().width, c.want.x) << int(c.mode);
    EXPECT_FLOAT_EQ(rect(g)->rect().height, c.want.y) << int(c.mode);
    if (c.mode == M::FitInParent) {
      // Centred in the parent.
      Placed p = placed(g);
      EXPECT_FLOAT_EQ(p.x, (400 - c.want.x) / 2);
      EXPECT_FLOAT_EQ(p.y, (300 - c.want.y) / 2);
      // The parent grows: the fitter follows in the next frame.
      rect(parent)->setSizeDelta({800, 300});
      frame();
      EXPECT_FLOAT_EQ(rect(g)->rect().height, 300);
    }
    destroyImmediate(parent);
  }
}

// Sizes that are not numbers, infinite or negative spacing, zero-sized parents, cells of size 0:
// no crash, no endless relayout, finite results, a warning.
TEST_F(Layout, BadInputGivesSaneLayouts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto finite = [](GameObject* g) {
    Placed p = placed(g);
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.width) && std::isfinite(p.height);
  };
  {
    SCOPED_TRACE("element sizes not finite");
    testsupport::LogCapture log;
    GameObject* g = root({300, 100});
    g->addComponent<HorizontalLayoutGroup>();
    Cell* a = cell(g, nan, inf, inf, 0, nan);
    Cell* b = cell(g, 0, 50, -1, 0, 10);
    frame();
    EXPECT_TRUE(finite(a->gameObject()));
    EXPECT_TRUE(finite(b->gameObject()));
    // a counts as 0 / 0 / flexible 1 (forced): it takes the 250 left beside b's 50... with b also
    // forced flexible: surplus 250 shared, a 125, b 175.
    EXPECT_FLOAT_EQ(placed(a->gameObject()).width, 125);
    EXPECT_FLOAT_EQ(placed(b->gameObject()).width, 175);
    EXPECT_GT(log.count(LogType::Warning, "infinite"), 0);
    destroyImmediate(g);
  }
  {
    SCOPED_TRACE("LayoutElement given NaN");
    testsupport::LogCapture log;
    GameObject* g = root({10, 10});
    auto* e = g->addComponent<LayoutElement>();
    e->setPreferredWidth(nan);
    EXPECT_FLOAT_EQ(e->preferredWidth(), -1);
    EXPECT_EQ(log.count(LogType::Warning, "not a number"), 1);
  }
  {
    SCOPED_TRACE("negative spacing");
    GameObject* g = root({300, 100});
    auto* group = g->addComponent<HorizontalLayoutGroup>();
    group->setChildForceExpandWidth(false);
    group->setSpacing(-10);
    Cell* k[3] = {cell(g, 0, 50, -1), cell(g, 0, 50, -1), cell(g, 0, 50, -1)};
    frame();
    // 150 - 2 * 10 = 130; children overlap by 10: at 0, 40, 80.
    EXPECT_FLOAT_EQ(group->preferredWidth(), 130);
    for (int i = 0; i < 3; ++i) expectPlaced(k[i]->gameObject(), {40.f * float(i), 0, 50, 100}, "overlap");
    // Spacing far below the children's sizes: the group reports 0, children keep their size.
    group->setSpacing(-1000);
    frame();
    EXPECT_FLOAT_EQ(group->preferredWidth(), 0);
    EXPECT_FLOAT_EQ(group->minWidth(), 0);
    for (Cell* c : k) {
      EXPECT_TRUE(finite(c->gameObject()));
      EXPECT_FLOAT_EQ(placed(c->gameObject()).width, 50);
    }
    destroyImmediate(g);
  }
  {
    SCOPED_TRACE("spacing not finite");
    testsupport::LogCapture log;
    GameObject* g = root({300, 100});
    auto* group = g->addComponent<VerticalLayoutGroup>();
    group->setSpacing(inf);
    EXPECT_EQ(group->spacing(), 0);
    EXPECT_EQ(log.count(LogType::Warning, "spacing"), 1);
    destroyImmediate(g);
  }
  {
    SCOPED_TRACE("zero-sized group");
    GameObject* g = root({0, 0});
    g->addComponent<HorizontalLayoutGroup>();
    Cell* a = cell(g, 10, 50, 1, 5, 20);
    frame();
    // No room: minimum sizes.
    expectPlaced(a->gameObject(), {0, 0, 10, 5}, "no room");
    destroyImmediate(g);
  }
  {
    SCOPED_TRACE("group size not a number");
    testsupport::LogCapture log;
    GameObject* g = root({nan, nan});
    g->addComponent<HorizontalLayoutGroup>();
    Cell* a = cell(g, 10, 50, 1, 5, 20);
    frame();
    // Counted as 0 wide and high: minimum sizes at the corner (what the group sets; the child's
    // rectangle in its parent is as undefined as the parent's).
    auto* r = rect(a->gameObject());
    EXPECT_FLOAT_EQ(r->sizeDelta().x, 10);
    EXPECT_FLOAT_EQ(r->sizeDelta().y, 5);
    EXPECT_FLOAT_EQ(r->anchoredPosition().x, 5);
    EXPECT_FLOAT_EQ(r->anchoredPosition().y, -2.5f);
    EXPECT_GT(log.count(LogType::Warning, "not a finite number"), 0);
    destroyImmediate(g);
  }
  {
    SCOPED_TRACE("grid cells of size 0");
    testsupport::LogCapture log;
    GameObject* g = root({100, 100});
    auto* grid = g->addComponent<GridLayoutGroup>();
    grid->setCellSize({0, 0});
    GameObject* k[3] = {child(g), child(g), child(g)};
    frame();
    for (GameObject* c : k) expectPlaced(c, {0, 0, 0, 0}, "empty cell");
    grid->setCellSize({nan, -5});
    EXPECT_EQ(grid->cellSize(), (Vector2{0, 0}));
    EXPECT_EQ(log.count(LogType::Warning, "cell size"), 2);
    destroyImmediate(g);
  }
  {
    SCOPED_TRACE("aspect ratio 0");
    testsupport::LogCapture log;
    GameObject* parent = root({400, 300});
    GameObject* g = child(parent, {30, 20});
    auto* f = g->addComponent<AspectRatioFitter>();
    f->setAspectMode(AspectRatioFitter::AspectMode::WidthControlsHeight);
    f->setAspectRatio(0);
    frame();
    EXPECT_FLOAT_EQ(rect(g)->rect().height, 20);
    EXPECT_EQ(log.count(LogType::Warning, "aspect ratio"), 1);
    destroyImmediate(parent);
  }
}

// An element whose preferred width follows its own height.
class Grower : public Behaviour, public ILayoutElement {
  ENGINE_OBJECT(Grower, Behaviour)
 public:
  float preferredWidth() const override { return static_cast<RectTransform*>(transform())->rect().height + 10; }
};

// A width fitted to the preferred width (height + 10) and a height kept equal to the width feed
// each other without end: each frame's pass stops after a few rounds.
TEST_F(Layout, SelfFeedingLayoutStopsWithinAFrame) {
  GameObject* parent = root({400, 300});
  GameObject* g = child(parent, {100, 50});
  auto* f = g->addComponent<AspectRatioFitter>();
  f->setAspectRatio(1);
  f->setAspectMode(AspectRatioFitter::AspectMode::WidthControlsHeight);
  g->addComponent<Grower>();
  g->addComponent<ContentSizeFitter>()->setHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
  frame();
  float first = rect(g)->rect().width;
  frame();
  float second = rect(g)->rect().width;
  EXPECT_TRUE(std::isfinite(second));
  EXPECT_GT(second, first);  // it keeps going, a bounded step per frame
  EXPECT_LT(second, first + 1000);
  EXPECT_FLOAT_EQ(rect(g)->rect().height, second);
}

// A group asked to place its children straight after one was destroyed (no input pass between)
// places the ones left.
TEST_F(Layout, PlacingAfterAChildIsDestroyedUsesTheChildrenLeft) {
  GameObject* g = root({300, 100});
  auto* group = g->addComponent<HorizontalLayoutGroup>();
  Cell* a = cell(g, 0, 50, -1);
  Cell* b = cell(g, 0, 50, -1);
  LayoutRebuilder::forceRebuildLayoutImmediate(rect(g));
  ASSERT_EQ(group->rectChildren().size(), 2u);
  destroyImmediate(b->gameObject());
  EXPECT_TRUE(group->rectChildren().empty());
  group->setLayoutHorizontal();
  group->setLayoutVertical();
  group->calculateLayoutInputHorizontal();
  EXPECT_EQ(group->rectChildren().size(), 1u);
  EXPECT_EQ(group->rectChildren()[0], rect(a->gameObject()));
}

TEST_F(Layout, TemplatesCarryTheLayoutFields) {
  registerLayoutComponents();
  const ComponentInfo* info = ComponentRegistry::find("HorizontalLayoutGroup");
  ASSERT_NE(info, nullptr);
  for (const char* f : {"padding", "childAlignment", "spacing", "childControlWidth", "childForceExpandHeight",
                        "childScaleWidth", "reverseArrangement"})
    EXPECT_NE(info->field(f), nullptr) << f;
  for (const char* type :
       {"VerticalLayoutGroup", "GridLayoutGroup", "LayoutElement", "ContentSizeFitter", "AspectRatioFitter"})
    EXPECT_NE(ComponentRegistry::find(type), nullptr) << type;

  nlohmann::json node = {
      {"name", "List"},
      {"rect", true},
      {"transform", {{"sizeDelta", {200, 100}}}},
      {"components",
       {{{"type", "VerticalLayoutGroup"},
         {"fields",
          {{"padding", {{"left", 3}, {"top", 4}}},
           {"spacing", 6},
           {"childAlignment", int(TextAnchor::MiddleCenter)},
           {"childForceExpandHeight", false}}}},
        {{"type", "ContentSizeFitter"}, {"fields", {{"verticalFit", 2}}}}}},
      {"children",
       {{{"name", "A"},
         {"rect", true},
         {"components", {{{"type", "LayoutElement"}, {"fields", {{"preferredHeight", 30}, {"minWidth", 12}}}}}}},
        {{"name", "B"},
         {"rect", true},
         {"components", {{{"type", "LayoutElement"}, {"fields", {{"preferredHeight", 20}}}}}}}}}};
  auto made = instantiate(node);
  ASSERT_TRUE(made.ok()) << made.error().message;
  GameObject* list = made.value();
  auto* group = list->getComponent<VerticalLayoutGroup>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->padding(), (RectOffset{3, 0, 4, 0}));
  EXPECT_EQ(group->childAlignment(), TextAnchor::MiddleCenter);
  frame();
  // 4 + 30 + 6 + 20 = 60
  EXPECT_FLOAT_EQ(rect(list)->rect().height, 60);
  EXPECT_FLOAT_EQ(placed(list->transform()->find("B")->gameObject()).y, 40);
  auto written = serialize(*list);
  bool found = false;
  for (auto& c : written["components"])
    if (c["type"] == "VerticalLayoutGroup") {
      found = true;
      EXPECT_EQ(c["fields"]["padding"], (nlohmann::json{{"left", 3}, {"right", 0}, {"top", 4}, {"bottom", 0}}));
      EXPECT_EQ(c["fields"]["spacing"], 6);
    }
  EXPECT_TRUE(found);
}
