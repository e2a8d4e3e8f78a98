#pragma once
// A virtualised list or grid inside a scroll view. UTableView sits on the content object of a
// ScrollRect and keeps scene objects only for the cells in view plus `cachNum` spare lines on
// each side; cells that leave are recycled for the cells that come in. Everything that depends
// on the data comes from four callbacks: the number of cells, the size of a cell, the content of
// a cell (which also creates a cell object when none can be recycled) and an optional extra
// offset per cell.
//
// Cells are grouped in lines. A vertical list's line is a row of up to ConstraintCount cells and
// lines run downwards; a horizontal list's line is a column and lines run to the right. The
// content and every cell are anchored and pivoted at their top-left corner (0, 1); a cell's
// anchored position is its top-left corner relative to the content's top-left, y growing
// upwards, so the rows of a vertical list have negative y.
//
// Cells move between three lists and are never destroyed here: `mChild` (in use, ordered by
// data index after every scroll step), `tmpUnUseList` (released during the current step, still
// active, reused first) and `unUseList` (recycled, inactive).
//
// Robustness: every division by a cell size or a cell count is guarded (a line holds at least one
// cell; a zero size gives line 0), start indices are clamped to the data, and a ReloadData asked
// for while the table is calling a script callback runs after that rebuild or step, not inside
// it. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/ScrollRect.h"
#include "io/DUtil.h"

namespace halvorn {

// The record each cell object carries.
class UTableCell : public engine::Behaviour {
  ENGINE_OBJECT(UTableCell, engine::Behaviour)

 public:
  engine::Ref<engine::RectTransform> rectTrans;
  // Start of the cell's line: left x and top y in content coordinates.
  engine::Vector2 startPos{};
  // Extent of the cell's line: a vertical list's summed widths and tallest cell, a horizontal
  // list's widest cell and summed heights.
  float maxWidth = 0;
  float maxHeight = 0;
  int32_t index = 0;
  // Vertical list: row = position inside the line, col = line number; horizontal: the reverse.
  int32_t row = 0;
  int32_t col = 0;
  int32_t rowCol = 0;  // the line number
};

class UTableView : public engine::Behaviour, public IClear {
  ENGINE_OBJECT(UTableView, engine::Behaviour)

 public:
  enum class DirectionType : int32_t { Horizontal = 0, Vertical = 1 };
  enum class Alignment : int32_t { LeftTop = 0, Center = 1, RightBottom = 2 };

  // Fills `item` for `realIndex`; with no item it creates a cell object and returns it.
  using OnUpdateItem =
      std::function<engine::GameObject*(engine::GameObject* item, int32_t realIndex, engine::Vector2 cellSize)>;
  using GetCellSize = std::function<engine::Vector2(int32_t realIndex)>;
  using GetNumberOfCells = std::function<int32_t()>;
  // An extra offset of the cell's position (x and y are used).
  using GetCustomCellPosition = std::function<engine::Vector3(int32_t realIndex, engine::Vector2 cellSize)>;

  UTableView() = default;
  ~UTableView() override;

  OnUpdateItem onUpdateItem;
  GetCellSize getCellSize;
  GetNumberOfCells getNumberOfCells;
  GetCustomCellPosition getCustomCellPosition;

  // Cells per line; 0 or less is worked out from the view at initialisation.
  int32_t ConstraintCount = 1;
  int32_t initIndex = 0;  // the last start index given to ReloadData
  Alignment alignment = Alignment::Center;
  bool ConstantCellSize = true;
  float cellWidth = 100;
  float cellHeight = 100;
  float LeftPadding = 0;
  float RightPadding = 0;
  float TopPadding = 0;
  float BottomPadding = 0;
  int32_t cachNum = 1;  // spare lines beyond each edge of the view
  // Space left over across the lines when ConstraintCount is worked out; half of it shifts
  // every cell.
  float directionDeltaSizeX = 0;
  float directionDeltaSizeY = 0;
  DirectionType direction = DirectionType::Vertical;

  std::vector<engine::Ref<UTableCell>> mChild;
  std::vector<engine::Ref<UTableCell>> unUseList;
  std::vector<engine::Ref<UTableCell>> tmpUnUseList;
  engine::Ref<engine::Transform> mTrans;
  engine::Ref<engine::RectTransform> mRTrans;
  engine::Ref<engine::ui::ScrollRect> mScroll;
  // World corners of the scroll view's rectangle: top-left, top-right, bottom-left, bottom-right.
  engine::Vector3 conners[4]{};
  engine::Vector2 startPos{};  // the content's anchored position right after initialisation
  int32_t flushFrame = 0;
  int32_t flushIndex = 0;

  bool isHorizontal() const { return direction == DirectionType::Horizontal; }

  // -1 rebuilds the cells at the current scroll position; otherwise scrolls so that the line of
  // `startIndex` (clamped to the data) is at the view's near edge and rebuilds from there. A
  // second reload of the same index in one frame is refused ("Flush more then once in a Frame").
  void ReloadData(int32_t startIndex);
  // Reads the world corners of the scroll view again (after it moved or changed size).
  void resetConnner();
  // Forgets the four callbacks; cells stay as they are.
  void clear();
  void OnClear(engine::GameObject* obj) override;
  static int32_t Comparison(const UTableCell* a, const UTableCell* b);

  // The scroll step: run on every change of the scroll position and by the rebuilds.
  void WrapContent();
  // The content size for `count` cells, paddings included.
  engine::Vector2 getTotalSize(int32_t count);
  // Cells per line as the arithmetic uses it: ConstraintCount, at least 1.
  int32_t perLine() const { return ConstraintCount > 0 ? ConstraintCount : 1; }
  bool initialised() const { return mTrans.alive(); }

 protected:
  void onDestroy() override;

 private:
  // Counts the script callbacks running, so that a reload asked for from inside one waits.
  struct RebuildScope {
    explicit RebuildScope(UTableView& t) : table(t) { ++table.rebuilding_; }
    ~RebuildScope() { --table.rebuilding_; }
    UTableView& table;
  };

  bool callbacksSet() const;
  bool init();
  int32_t numberOfCells() const;
  engine::Vector2 cellSizeOf(int32_t index) const;
  // Extent of line `line`, over indices below `bound`.
  engine::Vector2 getRowColData(int32_t line, int32_t bound) const;
  // (along-total, widest across-length) of the cells start .. count-1, variable sizes.
  engine::Vector2 getWithAndHeigh(int32_t start, int32_t count) const;
  void UpdateRectsize();
  void FlushList();
  void FlushList(int32_t startIndex);
  void ResetChildPosition(engine::Vector2 s, int32_t first);
  void runReload(int32_t startIndex);
  void runDeferredReloads();
  void step();
  // Whether cells can be laid out: a constant size of zero along the lines leaves none.
  bool hasExtent() const;
  void advance(engine::Vector2& offset, engine::Vector2 size) const;

  // Places one cell and fills its record; `offset` is the running in-line offset, advanced past
  // the cell.
  void placeCell(UTableCell& cell, engine::Vector2 lineStart, engine::Vector2 lineExtent, engine::Vector2& offset,
                 int32_t index);
  engine::Vector2 lineOffsetStart() const { return {directionDeltaSizeX * 0.5f, -directionDeltaSizeY * 0.5f}; }
  engine::Vector2 nextLineStart(engine::Vector2 start, engine::Vector2 extent) const;
  engine::Vector2 nextLineStart(const UTableCell& last) const {
    return nextLineStart(last.startPos, {last.maxWidth, last.maxHeight});
  }
  int32_t lineOf(const UTableCell& c) const { return isHorizontal() ? c.row : c.col; }

  UTableCell* getNewCell(int32_t index, engine::Vector2 size);
  UTableCell* registerCell(engine::GameObject* obj);
  void releaseToTmp(UTableCell* cell);
  void releaseToUnused(UTableCell* cell);
  void clearTmpUnuse();
  void dropDestroyedCells();

  void CheckCapHole(engine::Vector2 min, engine::Vector2 max);
  void CheckFrontBack(engine::Vector2 min, engine::Vector2 max, int32_t& front, int32_t& back);
  // The line at the near edge `min` and its start.
  int32_t getPositionIndex(engine::Vector2 min, engine::Vector2& start) const;
  int32_t getIndexFromPos(engine::Vector2 min, float& offset) const;
  void createCellAndSetPositionWithMaxPosition(int32_t index, engine::Vector2 start, engine::Vector2 max);
  void createCellAndSetPositionToBackWithNum(int32_t index, engine::Vector2 start, int32_t lines);
  void createCellAndSetPositionToFrontWithNum(int32_t index, engine::Vector2 start, int32_t lines);

  uint64_t scrollListener_ = 0;
  int rebuilding_ = 0;
  bool reloaded_ = false;  // a reload ran, so flushFrame / flushIndex mean something
  std::optional<int32_t> deferredReload_;
};

// Registers both components for templates (fields as the table's inspector shows them).
void RegisterTableComponents();

}  // namespace halvorn
