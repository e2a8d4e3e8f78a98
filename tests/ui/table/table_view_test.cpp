// The table view's layout, spare lines and recycling, driven by the frame clock: the content is
// moved (directly or by an injected drag) and the scroll view reports it to the table.
#include <algorithm>

#include "engine/core/PointerInput.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "io/DUtil.h"
#include "support/TestSupport.h"
#include "table_support.h"

namespace {

using engine::GameObject;
using engine::Vector2;
using halvorn::UTableView;
using tabletest::rectOf;
using tabletest::TableFixture;

class TableView : public TableFixture {};

TEST_F(TableView, TenCellsThreePerLineLeaveOneInTheLastLine) {
  makeTable({300, 300});
  count_ = 10;
  table_->ConstraintCount = 3;
  table_->TopPadding = 5;
  table_->BottomPadding = 7;
  table_->LeftPadding = 2;
  frame();
  table_->ReloadData(0);

  EXPECT_FLOAT_EQ(content_->rect().height, 4 * 100 + 5 + 7);
  EXPECT_EQ(indices(), range(0, 9));
  auto* last = cell(9);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->rowCol, 3);
  EXPECT_EQ(last->col, 3);
  EXPECT_EQ(last->row, 0);
  EXPECT_FLOAT_EQ(last->maxWidth, 100);  // the line holds this cell alone
  EXPECT_EQ(at(9), (Vector2{2, -5 - 300}));
  EXPECT_EQ(at(5), (Vector2{202, -5 - 100}));
  // Content and cells hang from their top-left corners.
  EXPECT_EQ(content_->pivot(), (Vector2{0, 1}));
  EXPECT_EQ(rectOf(last->gameObject())->anchorMin(), (Vector2{0, 1}));
  EXPECT_EQ(rectOf(last->gameObject())->pivot(), (Vector2{0, 1}));
}

TEST_F(TableView, CellsPerLineWorkedOutFromTheViewShareTheSpareWidth) {
  makeTable({320, 300});
  table_->ConstraintCount = 0;
  frame();
  table_->ReloadData(-1);

  EXPECT_EQ(table_->ConstraintCount, 3);
  EXPECT_FLOAT_EQ(table_->directionDeltaSizeX, 20);
  EXPECT_EQ(at(0), (Vector2{10, 0}));
  EXPECT_EQ(at(1), (Vector2{110, 0}));
  EXPECT_EQ(at(2), (Vector2{210, 0}));
  EXPECT_EQ(at(3), (Vector2{10, -100}));
}

TEST_F(TableView, ReloadAtAnIndexPutsItsLineAtTheTopWithOneSpareLineAbove) {
  makeTable({300, 300});
  table_->ConstraintCount = 3;
  frame();
  table_->ReloadData(7);

  EXPECT_EQ(table_->initIndex, 7);
  EXPECT_EQ(content_->anchoredPosition(), (Vector2{0, 200}));
  // Lines 2 to 4 fill the view; one spare line on either side.
  EXPECT_EQ(indices(), range(3, 17));
  EXPECT_EQ(at(6), (Vector2{0, -200}));
  EXPECT_EQ(at(3), (Vector2{0, -100}));
  for (int i : asked_) EXPECT_GE(i, 3);

  // Again in the same frame: refused.
  testsupport::LogCapture log;
  resetJournal();
  table_->ReloadData(7);
  EXPECT_TRUE(log.contains(engine::LogType::Error, "Flush more then once in a Frame"));
  EXPECT_EQ(updates_, 0);
  frame();
  table_->ReloadData(7);
  EXPECT_GT(updates_, 0);
}

TEST_F(TableView, AtTheTopTwoSpareLinesBelowAndScrollingLessThanALineChangesNothing) {
  makeTable({300, 350});
  table_->ConstraintCount = 3;
  frame();
  table_->ReloadData(-1);
  // Lines 0 to 3 show; two spares below, none above.
  EXPECT_EQ(indices(), range(0, 17));
  EXPECT_EQ(created_, 18);

  auto before = objects();
  resetJournal();
  scrollTo({0, 30});
  EXPECT_EQ(updates_, 0);
  EXPECT_EQ(objects(), before);
  EXPECT_TRUE(table_->unUseList.empty());

  // Past a line boundary the top line is recycled as a new bottom line.
  scrollTo({0, 250});
  EXPECT_EQ(indices(), range(3, 20));
  EXPECT_EQ(created_, 0);
  EXPECT_EQ(updates_, 3);
  EXPECT_EQ(objects().size(), 18u);
  EXPECT_EQ(at(18), (Vector2{0, -600}));
}

TEST_F(TableView, AJumpFarDownRebuildsFromTheLineInView) {
  makeTable({300, 300});
  table_->ConstraintCount = 3;
  count_ = 300;
  frame();
  table_->ReloadData(-1);
  const int cells = created_;
  scrollTo({0, 5050});  // line 50 and a half at the top
  EXPECT_EQ(indices(), range(49 * 3, 55 * 3 - 1));
  EXPECT_EQ(at(150), (Vector2{0, -5000}));
  EXPECT_EQ(created_, cells + 3);  // the others came back from the ones in use

  // Back to the top, then dragged to the bottom: the view touches the last line.
  scrollTo({0, 0});
  EXPECT_EQ(indices(), range(0, 14));
  scrollTo({0, 100 * 100 - 300});
  EXPECT_EQ(indices(), range(95 * 3, 299));  // lines 97-99 show, two spares above
}

TEST_F(TableView, AReducedCountRecyclesTheSurplusAndAGrownOneReusesIt) {
  makeTable({300, 350});
  table_->ConstraintCount = 3;
  frame();
  table_->ReloadData(-1);
  ASSERT_EQ(created_, 18);
  auto all = objects();

  count_ = 4;
  table_->ReloadData(-1);
  EXPECT_EQ(indices(), range(0, 3));
  EXPECT_EQ(table_->unUseList.size(), 14u);
  for (auto& c : table_->unUseList) {
    EXPECT_FALSE(c->gameObject()->activeSelf());
    EXPECT_TRUE(all.count(c->gameObject()));
  }
  for (auto& c : table_->mChild) EXPECT_TRUE(c->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(content_->rect().height, 200);

  count_ = 30;
  resetJournal();
  table_->ReloadData(-1);
  EXPECT_EQ(indices(), range(0, 17));
  EXPECT_EQ(created_, 0);
  EXPECT_TRUE(table_->unUseList.empty());
  EXPECT_EQ(objects(), all);
  for (auto& c : table_->mChild) EXPECT_TRUE(c->gameObject()->activeSelf());
}

TEST_F(TableView, AlignmentPlacesShortCellsInTheirLine) {
  struct Case {
    bool horizontal;
    UTableView::Alignment alignment;
    Vector2 shortCell;  // where index 1 (the short one) goes
  };
  const Case cases[] = {
      {false, UTableView::Alignment::LeftTop, {100, 0}},       {false, UTableView::Alignment::Center, {100, -30}},
      {false, UTableView::Alignment::RightBottom, {100, -60}}, {true, UTableView::Alignment::LeftTop, {0, -100}},
      {true, UTableView::Alignment::Center, {30, -100}},       {true, UTableView::Alignment::RightBottom, {60, -100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.horizontal ? "horizontal " : "vertical ") + std::to_string(int(c.alignment)));
    makeTable({300, 300}, c.horizontal);
    table_->ConstraintCount = 3;
    table_->ConstantCellSize = false;
    table_->alignment = c.alignment;
    const bool horizontal = c.horizontal;
    table_->getCellSize = [horizontal](int32_t i) {
      if (i % 3 != 1) return Vector2{100, 100};
      return horizontal ? Vector2{40, 100} : Vector2{100, 40};
    };
    frame();
    table_->ReloadData(-1);
    EXPECT_TRUE(table_->isHorizontal() == c.horizontal);
    EXPECT_EQ(at(1), c.shortCell);
    EXPECT_EQ(at(0), (Vector2{0, 0}));
    // The next line starts past the tallest (widest) cell.
    EXPECT_EQ(at(3), c.horizontal ? (Vector2{100, 0}) : (Vector2{0, -100}));
    // Vertical: the short cell's bottom sits on the row's bottom.
    if (!c.horizontal && c.alignment == UTableView::Alignment::RightBottom) {
      EXPECT_FLOAT_EQ(at(1).y - 40, -100);
    }
    scroll_->gameObject()->setActive(false);
  }
}

TEST_F(TableView, AHorizontalListRunsItsColumnsToTheRight) {
  makeTable({300, 300}, true);
  table_->ConstraintCount = 2;
  table_->cellWidth = 100;
  table_->cellHeight = 150;
  frame();
  table_->ReloadData(-1);
  // Columns 0-2 show; two spare columns to the right.
  EXPECT_EQ(indices(), range(0, 9));
  EXPECT_EQ(at(1), (Vector2{0, -150}));
  EXPECT_EQ(at(2), (Vector2{100, 0}));
  auto* c3 = cell(3);
  ASSERT_NE(c3, nullptr);
  EXPECT_EQ(c3->row, 1);  // the column
  EXPECT_EQ(c3->col, 1);  // place in it
  EXPECT_FLOAT_EQ(content_->rect().width, 15 * 100);

  scrollTo({-420, 0});  // column 4 and a fifth at the left edge
  EXPECT_EQ(indices(), range(3 * 2, 9 * 2 - 1));
}

TEST_F(TableView, AResizedViewIsSeenAfterResetConnner) {
  makeTable({300, 300});
  table_->ConstraintCount = 3;
  frame();
  table_->ReloadData(-1);
  ASSERT_EQ(indices(), range(0, 14));

  rectOf(scroll_->gameObject())->setSizeDelta({300, 600});
  table_->ReloadData(-1);
  // Still the old corners: the old window, now 150 below the view's raised top edge.
  EXPECT_EQ(indices(), range(0, 17));
  table_->resetConnner();
  table_->ReloadData(-1);
  EXPECT_EQ(indices(), range(0, 23));  // six lines in view, two spares
}

TEST_F(TableView, ACustomOffsetMovesEachCell) {
  makeTable({300, 300});
  table_->ConstraintCount = 1;
  table_->getCustomCellPosition = [](int32_t i, Vector2 size) {
    return engine::Vector3{float(i) * 10, size.y * 0.1f, 99};
  };
  frame();
  table_->ReloadData(-1);
  EXPECT_EQ(at(0), (Vector2{0, 10}));
  EXPECT_EQ(at(2), (Vector2{20, -190}));
}

TEST_F(TableView, ADragWithTheFingerScrollsTheCells) {
  makeTable({300, 350});
  table_->ConstraintCount = 3;
  GameObject* es = GameObject::create("EventSystem");
  es->addComponent<engine::ui::EventSystem>();
  es->addComponent<engine::ui::StandaloneInputModule>();
  canvas_->addComponent<engine::ui::GraphicRaycaster>();
  scroll_->gameObject()->addComponent<engine::ui::Image>();
  frame();
  table_->ReloadData(-1);
  ASSERT_EQ(created_, 18);

  // The view is centred on the 800 x 600 screen; drag upwards from its middle.
  engine::PointerInput::pointerDown(0, {400, 300});
  frame();
  for (int y = 320; y <= 560; y += 20) {
    engine::PointerInput::pointerMove(0, {400, float(y)});
    frame();
  }
  engine::PointerInput::pointerUp(0, {400, 560});
  frame();

  const float moved = content_->anchoredPosition().y;
  ASSERT_GT(moved, 200);
  ASSERT_LE(moved, 250);
  // Line 2 at the top: one spare line above it, two spares below the last visible line.
  EXPECT_EQ(indices(), range(3, 20));
  // No more cells were made than were ever in use at once: five rows cut by the view's edges and
  // a spare row on either side.
  EXPECT_EQ(created_, 21);
  EXPECT_EQ(table_->mChild.size() + table_->unUseList.size(), 21u);
}

// ---- mends ----------------------------------------------------------------------------------

TEST_F(TableView, StartIndicesOutsideTheDataAreClamped) {
  makeTable({300, 300});
  table_->ConstraintCount = 3;
  frame();
  table_->ReloadData(100);
  EXPECT_EQ(table_->initIndex, 29);
  EXPECT_EQ(content_->anchoredPosition(), (Vector2{0, 900}));
  EXPECT_FALSE(indices().empty());
  EXPECT_EQ(indices().back(), 29);

  frame();
  table_->ReloadData(-5);
  EXPECT_EQ(table_->initIndex, 0);
  EXPECT_EQ(content_->anchoredPosition(), (Vector2{0, 0}));
  EXPECT_EQ(indices(), range(0, 14));
  for (int i : asked_) {
    EXPECT_GE(i, 0);
    EXPECT_LT(i, 30);
  }
}

TEST_F(TableView, AReloadFromInsideACellCallbackRunsAfterTheRebuild) {
  makeTable({300, 350});
  table_->ConstraintCount = 3;
  frame();
  bool asked = false;
  onItem_ = [&](int) {
    if (asked) return;
    asked = true;
    count_ = 12;
    table_->ReloadData(-1);  // the data shrank under the rebuild
  };
  table_->ReloadData(-1);
  onItem_ = nullptr;

  ASSERT_TRUE(asked);
  EXPECT_EQ(indices(), range(0, 11));
  EXPECT_FLOAT_EQ(content_->rect().height, 400);
  EXPECT_EQ(objects().size(), 12u);
  for (auto& c : table_->mChild) EXPECT_TRUE(c->gameObject()->activeSelf());
  for (auto& c : table_->unUseList) {
    EXPECT_FALSE(c->gameObject()->activeSelf());
    EXPECT_FALSE(objects().count(c->gameObject()));
  }
  EXPECT_TRUE(table_->tmpUnUseList.empty());
  EXPECT_EQ(at(11), (Vector2{200, -300}));
}

TEST_F(TableView, ACallbackThatAlwaysReloadsCannotHangTheTable) {
  makeTable({300, 300});
  frame();
  onItem_ = [&](int) { table_->ReloadData(-1); };
  testsupport::LogCapture log;
  table_->ReloadData(-1);
  onItem_ = nullptr;
  EXPECT_TRUE(log.contains(engine::LogType::Error, "keep asking for ReloadData"));
  EXPECT_EQ(indices(), range(0, 4));
}

TEST_F(TableView, ZeroSizesAndCountsAreSafe) {
  struct Case {
    const char* name;
    Vector2 view;
    float cellWidth;
    float cellHeight;
    int count;
    std::vector<int> cells;  // indices in use after ReloadData(-1)
    int perLine;
    float x;  // of every cell of a one-cell line
  };
  const Case cases[] = {
      // No room is left over beside a cell wider than the view.
      {"view narrower than a cell", {50, 300}, 100, 100, 10, {0, 1, 2, 3, 4}, 1, 0},
      {"cell without width", {300, 300}, 0, 100, 10, {0, 1, 2, 3, 4}, 1, 150},
      {"view without width", {0, 300}, 100, 100, 10, {0, 1, 2, 3, 4}, 1, 0},
      {"view without height", {300, 0}, 100, 100, 10, {}, 3, 0},
      {"cell without height", {300, 300}, 100, 0, 10, {}, 3, 0},
      {"no data", {300, 300}, 100, 100, 0, {}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTable(c.view);
    table_->ConstraintCount = 0;
    table_->cellWidth = c.cellWidth;
    table_->cellHeight = c.cellHeight;
    table_->TopPadding = 3;
    table_->BottomPadding = 5;
    count_ = c.count;
    frame();
    table_->ReloadData(-1);
    EXPECT_EQ(table_->ConstraintCount, c.perLine);
    EXPECT_EQ(indices(), c.cells);
    if (c.perLine == 1 && !c.cells.empty()) {
      EXPECT_FLOAT_EQ(at(1).y, -3 - 100);
      EXPECT_FLOAT_EQ(at(1).x, c.x);
    }
    frame();
    table_->ReloadData(5);
    scrollTo({0, 120});
    for (int i : asked_) {
      EXPECT_GE(i, 0);
      EXPECT_LT(i, c.count);
    }
    if (c.count == 0) {
      EXPECT_EQ(updates_, 0);
      EXPECT_FLOAT_EQ(content_->rect().height, 8);  // the paddings alone
    }
    scroll_->gameObject()->setActive(false);
    resetJournal();
  }
}

TEST_F(TableView, AnEmptyListFillsOnceItHasData) {
  makeTable({300, 300});
  table_->ConstraintCount = 3;
  count_ = 0;
  frame();
  table_->ReloadData(0);
  table_->ReloadData(-1);
  EXPECT_TRUE(indices().empty());
  EXPECT_EQ(updates_, 0);
  count_ = 5;
  table_->ReloadData(-1);
  EXPECT_EQ(indices(), range(0, 4));
  EXPECT_FLOAT_EQ(content_->rect().height, 200);
}

TEST_F(TableView, TheFirstReloadWorksBeforeAnyFrame) {
  makeTable({300, 300});
  table_->ConstraintCount = 3;
  table_->ReloadData(0);  // frame 0, index 0: nothing was reloaded before
  EXPECT_EQ(indices(), range(0, 14));
}

TEST_F(TableView, ATopPaddingDoesNotRebuildEveryStepAtTheTop) {
  makeTable({300, 350});
  table_->ConstraintCount = 3;
  table_->TopPadding = 10;
  frame();
  table_->ReloadData(-1);
  ASSERT_EQ(indices(), range(0, 17));
  resetJournal();
  // Within the padding the first line starts below the view's top edge, with nothing before it.
  scrollTo({0, 5});
  scrollTo({0, 2});
  scrollTo({0, 20});
  EXPECT_EQ(updates_, 0);
  EXPECT_EQ(at(0), (Vector2{0, -10}));
}

TEST_F(TableView, WithoutTheCallbacksNothingHappensAndClearForgetsThem) {
  makeTable({300, 300});
  table_->onUpdateItem = nullptr;
  frame();
  table_->ReloadData(-1);
  EXPECT_FALSE(table_->initialised());
  EXPECT_TRUE(indices().empty());

  makeTable({300, 300});
  frame();
  table_->ReloadData(-1);
  ASSERT_FALSE(indices().empty());
  halvorn::DUtil::ClearGameObject(scroll_->gameObject());  // reaches the table as an IClear
  EXPECT_FALSE(table_->onUpdateItem);
  EXPECT_FALSE(table_->getNumberOfCells);
  resetJournal();
  scrollTo({0, 1000});
  EXPECT_EQ(updates_, 0);
}

TEST_F(TableView, OutsideAScrollViewTheTableReportsIt) {
  GameObject* g = GameObject::create("Loose", true);
  auto* t = g->addComponent<UTableView>();
  t->getNumberOfCells = [] { return 3; };
  t->onUpdateItem = [](GameObject* item, int32_t, Vector2) { return item ? item : GameObject::create("c", true); };
  testsupport::LogCapture log;
  t->ReloadData(-1);
  EXPECT_TRUE(log.contains(engine::LogType::Error, "scroll view"));
  EXPECT_TRUE(t->mChild.empty());
}

}  // namespace
