/*
 * Shows a list of any length with a small set of cell objects that are rebound and moved as the
 * view scrolls. A reload places the content at a line and rebinds the cells it holds. A reload or
 * a scroll event then leads to step(), which maps the visible window into content space, fills it,
 * keeps spare lines on both sides and releases the surplus. These stages share mChild, the placed
 * cells in index order, and two pools: tmpUnUseList for cells freed but still active, unUseList
 * for deactivated ones. Count, sizes and cell objects come from callbacks, and a reload they
 * request during a rebuild waits until it ends.
 */
#include "ui/table/UTableView.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"

namespace halvorn {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr const char* kFlushTwice = "Flush more then once in a Frame";
// Rounds of reloads that callbacks may ask for one after another (see runDeferredReloads).
constexpr int kMaxDeferredRounds = 8;
// Cells per line worked out from the view are capped here, so that a tiny cell size cannot make
// the line arithmetic overflow.
constexpr double kMaxCellsPerLine = 65536;

// Rounds up, so 7 cells at 3 a line give 3 lines. The sum is made in 64 bits because n + k - 1
// could pass the int32 range; k must be positive.
int32_t ceilDiv(int32_t n, int32_t k) { return n <= 0 ? 0 : static_cast<int32_t>((int64_t(n) + k - 1) / k); }

bool finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

UTableView::~UTableView() = default;

// The scroll rect can be gone before the table, so its handle is checked first. A listener id of 0
// means that none is registered.
void UTableView::onDestroy() {
  if (auto* s = mScroll.get(); s && scrollListener_) s->onValueChanged().removeListener(scrollListener_);
  scrollListener_ = 0;
}

// With the callbacks gone callbacksSet() is false, so later reloads and scroll steps return early.
// Cells already placed stay where they are.
void UTableView::clear() {
  onUpdateItem = nullptr;
  getCellSize = nullptr;
  getNumberOfCells = nullptr;
  getCustomCellPosition = nullptr;
}

void UTableView::OnClear(GameObject*) { clear(); }

int32_t UTableView::Comparison(const UTableCell* a, const UTableCell* b) {
  if (a->index < b->index) return -1;
  return a->index > b->index ? 1 : 0;
}

// getCellSize is required only when sizes vary. Both FlushList forms and step() test this first,
// since code further down calls onUpdateItem without a check of its own.
bool UTableView::callbacksSet() const { return getNumberOfCells && onUpdateItem && (ConstantCellSize || getCellSize); }

// With a constant size of zero along the scroll axis, line starts would never reach the far edge
// and the fill loop would create a cell for every index. Sizes from getCellSize are not tested
// here.
bool UTableView::hasExtent() const {
  if (!ConstantCellSize) return true;
  float along = isHorizontal() ? cellWidth : cellHeight;
  return along > 0 && std::isfinite(along);
}

// Runs the callback on each call, and a negative count is taken as an empty table.
int32_t UTableView::numberOfCells() const {
  if (!getNumberOfCells) return 0;
  return std::max<int32_t>(0, getNumberOfCells());
}

Vector2 UTableView::cellSizeOf(int32_t index) const {
  if (ConstantCellSize) return {cellWidth, cellHeight};
  if (getCellSize) return getCellSize(index);
  return {100, 100};
}

// ---- initialisation -----------------------------------------------------------------------------

bool UTableView::init() {
  auto* rect = dynamic_cast<RectTransform*>(transform());
  GameObject* parent = gameObject()->parentObject();
  auto* scroll = parent ? parent->getComponentInParent<engine::ui::ScrollRect>(true) : nullptr;
  if (!rect || !scroll) {
    engine::Log::error("UTableView must lie inside a scroll view", this);
    return false;
  }
  mTrans = transform();
  mRTrans = rect;
  mScroll = scroll;
  // The scroll rect decides the direction; a rect that allows horizontal scrolling gives a
  // horizontal table.
  direction = scroll->horizontal ? DirectionType::Horizontal : DirectionType::Vertical;

  auto* scrollRect = dynamic_cast<RectTransform*>(scroll->transform());
  Vector2 size = scrollRect ? scrollRect->rect().size() : Vector2{};
  directionDeltaSizeX = directionDeltaSizeY = 0;
  // A count of zero or less asks for as many cells a line as fit across the view. With a width of
  // 320, paddings of 10 and 10 and cells 90 wide, 300 is available, so 3 cells fit and 30 is left
  // over.
  if (ConstraintCount <= 0) {
    if (ConstantCellSize) {
      const bool vertical = !isHorizontal();
      float available = vertical ? size.x - LeftPadding - RightPadding : size.y - TopPadding - BottomPadding;
      float cell = vertical ? cellWidth : cellHeight;
      // A view narrower than one cell (or a cell without width) still holds one cell a line.
      double fit = cell > 0 && available > 0 ? std::floor(double(available) / cell) : 0;
      // Clamped while still a double, because converting a huge quotient straight to int32 would
      // be undefined.
      ConstraintCount = static_cast<int32_t>(std::clamp(fit, 1.0, kMaxCellsPerLine));
      float left = available - cell * ConstraintCount;
      // Written as a negated comparison so that NaN also ends up as 0.
      if (!(left > 0) || !std::isfinite(left)) left = 0;
      (vertical ? directionDeltaSizeX : directionDeltaSizeY) = left;
    } else {
      ConstraintCount = 1;
    }
  }
  resetConnner();

  // Anchors and pivot at the top-left make every position an offset from that corner: x grows to
  // the right and y falls below zero going down.
  rect->setAnchorMin({0, 1});
  rect->setAnchorMax({0, 1});
  rect->setPivot({0, 1});
  rect->setAnchoredPosition({0, 0});

  mChild.clear();
  std::vector<engine::Transform*> children = rect->children();
  // Active children already under the content are adopted as cells for reuse; inactive ones are
  // left alone.
  for (engine::Transform* child : children)
    if (child->gameObject()->activeSelf()) mChild.push_back(registerCell(child->gameObject()));

  // The listener holds a handle and looks it up on each event, so an event that comes after the
  // table is destroyed does nothing.
  engine::Ref<UTableView> self(this);
  scrollListener_ = scroll->onValueChanged().addListener([self](Vector2) {
    if (UTableView* t = self.get()) t->WrapContent();
  });
  startPos = rect->anchoredPosition();
  return true;
}

// Stores the scroll view's corners in world space, in the order top-left, top-right, bottom-left,
// bottom-right. step() turns the first and last into the visible window.
void UTableView::resetConnner() {
  engine::ui::ScrollRect* s = mScroll.get();
  auto* r = s ? dynamic_cast<RectTransform*>(s->transform()) : nullptr;
  if (!r) return;
  Vector2 size = r->rect().size(), pv = r->pivot();
  const float w = size.x, h = size.y;
  // Local corners are relative to the pivot: a width of 200 with pivot x 0.5 spans -100 to 100.
  const Vector3 local[4] = {{w * (0 - pv.x), h * (1 - pv.y), 0},
                            {w * (1 - pv.x), h * (1 - pv.y), 0},
                            {w * (0 - pv.x), h * (0 - pv.y), 0},
                            {w * (1 - pv.x), h * (0 - pv.y), 0}};
  for (int i = 0; i < 4; ++i) conners[i] = r->transformPoint(local[i]);
}

// ---- sizes --------------------------------------------------------------------------------------

Vector2 UTableView::getRowColData(int32_t line, int32_t bound) const {
  // The 64-bit factor keeps line * k and (line + 1) * k from overflowing.
  const int64_t k = perLine();
  const int64_t first = line * k;
  const int64_t last = std::min<int64_t>(int64_t(bound) - 1, (line + 1) * k - 1);
  // Across the line the sizes add up; along the scroll axis the largest cell sets the thickness of
  // the whole line.
  Vector2 extent{};
  for (int64_t i = first; i <= last; ++i) {
    Vector2 s = cellSizeOf(static_cast<int32_t>(i));
    if (isHorizontal()) {
      extent.x = std::max(extent.x, s.x);
      extent.y += s.y;
    } else {
      extent.x += s.x;
      extent.y = std::max(extent.y, s.y);
    }
  }
  return extent;
}

// Despite its name, count is the end index, not a number of cells from start. The result is
// (length along the scroll axis, widest line across it), whatever the direction. In a vertical
// table with 2 cells a line, heights 10, 30 and 20 give lines of 30 and 20, so a length of 50.
Vector2 UTableView::getWithAndHeigh(int32_t start, int32_t count) const {
  const int32_t k = perLine();
  float along = 0, across = 0, lineAlong = 0, lineAcross = 0;
  auto closeLine = [&] {
    along += lineAlong;
    across = std::max(across, lineAcross);
    lineAlong = lineAcross = 0;
  };
  for (int32_t i = start; i < count; ++i) {
    if (i % k == 0 && i > start) closeLine();
    Vector2 s = getCellSize ? getCellSize(i) : Vector2{100, 100};
    float a = isHorizontal() ? s.x : s.y, c = isHorizontal() ? s.y : s.x;
    lineAlong = std::max(lineAlong, a);
    lineAcross += c;
  }
  // The loop closes a line only when the next one begins, so the last line is closed here.
  if (count > start) closeLine();
  return {along, across};
}

Vector2 UTableView::getTotalSize(int32_t count) {
  const int32_t k = perLine();
  const int32_t lines = ceilDiv(count, k);
  Vector2 size;
  if (ConstantCellSize) {
    size = isHorizontal() ? Vector2{cellWidth * lines, cellHeight * k} : Vector2{cellWidth * k, cellHeight * lines};
  } else {
    // getWithAndHeigh answers as (along, across), so a vertical table swaps the two.
    Vector2 wh = getWithAndHeigh(0, count);
    size = isHorizontal() ? Vector2{wh.x, wh.y} : Vector2{wh.y, wh.x};
  }
  size.x += LeftPadding + RightPadding;
  size.y += TopPadding + BottomPadding;
  return size;
}

// Only the scroll axis is resized; the content keeps its extent across the lines.
void UTableView::UpdateRectsize() {
  RectTransform* r = mRTrans.get();
  if (!r) return;
  Vector2 total = getTotalSize(numberOfCells());
  Vector2 now = r->rect().size(), pv = r->pivot();
  Vector2 delta{};
  if (isHorizontal())
    delta.x = total.x - now.x;
  else
    delta.y = total.y - now.y;
  // An unchanged size leaves the rect untouched, and a size that is not finite is never written to
  // it.
  if (delta == Vector2{} || !finite(delta)) return;
  // Resized about the pivot: the top-left stays where it is.
  Vector2 offsetMin = r->offsetMin(), offsetMax = r->offsetMax();
  // With pivot (0, 1) and 50 more height, offsetMin.y drops by 50 and offsetMax.y stays, so the
  // content grows downwards.
  r->setOffsetMin(offsetMin - Vector2::scale(delta, pv));
  r->setOffsetMax(offsetMax + Vector2::scale(delta, {1 - pv.x, 1 - pv.y}));
}

// ---- placement ----------------------------------------------------------------------------------

void UTableView::advance(Vector2& offset, Vector2 size) const {
  if (isHorizontal())
    offset.y -= size.y;
  else
    offset.x += size.x;
}

Vector2 UTableView::nextLineStart(Vector2 start, Vector2 extent) const {
  return isHorizontal() ? Vector2{start.x + extent.x, start.y} : Vector2{start.x, start.y - extent.y};
}

// Positions one cell and records on it the line data that later scroll steps measure from, then
// moves offset on to the next cell of the line. Callers must therefore place the cells of a line
// in ascending order.
void UTableView::placeCell(UTableCell& cell, Vector2 lineStart, Vector2 lineExtent, Vector2& offset, int32_t index) {
  const Vector2 size = cellSizeOf(index);
  Vector2 custom{};
  // The custom position is added to the computed one and does not replace it. It also leaves the
  // neighbours alone, since advance() uses the plain size.
  if (getCustomCellPosition) {
    Vector3 c = getCustomCellPosition(index, size);
    custom = {c.x, c.y};
  }
  const Vector2 base = lineStart + offset + custom;
  Vector2 pos = base;
  if (alignment != Alignment::LeftTop) {
    const float share = alignment == Alignment::RightBottom ? 1.f : 0.5f;
    if (isHorizontal())
      pos.x = base.x - size.x * share + lineExtent.x * share;
    else
      pos.y = base.y + size.y * share - lineExtent.y * share;
  }
  if (RectTransform* r = cell.rectTrans.get()) r->setAnchoredPosition(pos);

  const int32_t k = perLine();
  // This is the start of the line, not of the cell, and is the same for all cells of a line.
  // nextLineStart and the edge tests in CheckFrontBack depend on that.
  cell.startPos = lineStart;
  cell.maxWidth = lineExtent.x;
  cell.maxHeight = lineExtent.y;
  cell.index = index;
  // rowCol is the line number in both directions, while row and col swap roles. Index 7 with 3
  // cells a line has rowCol 2; a vertical table gives it row 1 and col 2.
  cell.rowCol = index / k;
  if (isHorizontal()) {
    cell.row = index / k;
    cell.col = index % k;
  } else {
    cell.row = index % k;
    cell.col = index / k;
  }
  advance(offset, size);
}

// ---- cells --------------------------------------------------------------------------------------

UTableCell* UTableView::registerCell(GameObject* obj) {
  auto* cell = obj->getOrAddComponent<UTableCell>();
  auto* rect = dynamic_cast<RectTransform*>(obj->transform());
  if (rect) {
    rect->setAnchorMin({0, 1});
    rect->setAnchorMax({0, 1});
    rect->setPivot({0, 1});
  }
  // Null when the object has no RectTransform; placeCell then skips the positioning.
  cell->rectTrans = rect;
  return cell;
}

// Takes cells freed in this step first, as they are still active, then deactivated ones, and asks
// the callback for a new object only when both pools are empty. Handles of destroyed cells are
// discarded on the way.
UTableCell* UTableView::getNewCell(int32_t index, Vector2 size) {
  UTableCell* cell = nullptr;
  while (!cell && !tmpUnUseList.empty()) {
    cell = tmpUnUseList.back().get();
    tmpUnUseList.pop_back();
  }
  while (!cell && !unUseList.empty()) {
    cell = unUseList.back().get();
    unUseList.pop_back();
    if (cell) cell->gameObject()->setActive(true);
  }
  if (!onUpdateItem) return cell;
  if (!cell) {
    // A null object tells the callback to create one. If it returns null too, the callers leave
    // the cell's space empty and go on.
    GameObject* obj = onUpdateItem(nullptr, index, size);
    if (!obj) return nullptr;
    obj->transform()->setParent(mTrans.get(), false);
    return registerCell(obj);
  }
  // On reuse the callback only rebinds the object; its return value is ignored.
  onUpdateItem(cell->gameObject(), index, size);
  return cell;
}

// The cell stays active, so getNewCell can hand it out again in the same step without switching it
// off and on.
void UTableView::releaseToTmp(UTableCell* cell) {
  if (cell) tmpUnUseList.emplace_back(cell);
}

void UTableView::releaseToUnused(UTableCell* cell) {
  if (!cell) return;
  cell->gameObject()->setActive(false);
  unUseList.emplace_back(cell);
}

// Retires what the step did not reuse. The list is swapped out first, so the loop walks its own
// copy while cells are being deactivated.
void UTableView::clearTmpUnuse() {
  std::vector<engine::Ref<UTableCell>> released;
  released.swap(tmpUnUseList);
  for (auto& c : released) releaseToUnused(c.get());
}

// Callbacks may destroy cells, and the code that walks mChild often dereferences its handles
// unchecked, so dead ones are removed before a rebuild or step.
void UTableView::dropDestroyedCells() {
  auto dead = [](const engine::Ref<UTableCell>& c) { return !c.alive(); };
  std::erase_if(mChild, dead);
  std::erase_if(unUseList, dead);
  std::erase_if(tmpUnUseList, dead);
}

// ---- reloads ------------------------------------------------------------------------------------

void UTableView::ReloadData(int32_t startIndex) {
  if (rebuilding_ > 0) {
    // Asked for by a callback of the running rebuild: it would pull the cells from under it.
    deferredReload_ = startIndex;
    // There is a single slot, so a later request replaces an earlier one that is still waiting.
    return;
  }
  runReload(startIndex);
  runDeferredReloads();
}

void UTableView::runDeferredReloads() {
  // A reload asked for by the deferred reload's own callbacks waits in turn; a callback that asks
  // for one every time it runs would never let the table settle, so the rounds are bounded.
  for (int round = 0; deferredReload_ && round < kMaxDeferredRounds; ++round) {
    int32_t index = *deferredReload_;
    deferredReload_.reset();
    runReload(index);
  }
  if (deferredReload_) {
    deferredReload_.reset();
    engine::Log::error("UTableView: cell callbacks keep asking for ReloadData; the last request is dropped", this);
  }
}

void UTableView::runReload(int32_t startIndex) {
  const int32_t frame = engine::Time::frameCount();
  // -1 rebuilds the cells at the current scroll position, and the check for repeated reloads does
  // not apply to it.
  if (startIndex == -1) {
    flushFrame = frame;
    FlushList();
    return;
  }
  const int32_t n = numberOfCells();
  // With 10 cells, 25 becomes 9 and -5 becomes 0; an empty table gives 0. The repeat check
  // compares this clamped index, so asking for 25 and then 9 in one frame counts as a repeat.
  const int32_t index = std::clamp(startIndex, 0, std::max(0, n - 1));
  if (reloaded_ && frame == flushFrame && index == flushIndex) {
    engine::Log::error(kFlushTwice, this);
    return;
  }
  reloaded_ = true;
  flushFrame = frame;
  flushIndex = index;
  initIndex = index;
  FlushList(index);
}

void UTableView::FlushList() {
  if (!callbacksSet()) return;
  if (!initialised() && !init()) return;
  RebuildScope scope(*this);
  dropDestroyedCells();
  // Released from the far end, so that getNewCell, which takes from the back of the list, hands
  // out the nearest cell first.
  for (auto it = mChild.rbegin(); it != mChild.rend(); ++it) releaseToTmp(it->get());
  mChild.clear();
  step();
  UpdateRectsize();
}

void UTableView::FlushList(int32_t startIndex) {
  if (!callbacksSet()) return;
  if (!initialised() && !init()) return;
  RebuildScope scope(*this);
  dropDestroyedCells();
  const int32_t k = perLine();
  const int32_t p = startIndex / k * k;
  const int32_t line = p / k;
  Vector2 s;
  if (ConstantCellSize) {
    s = isHorizontal() ? Vector2{startPos.x - cellWidth * line, startPos.y}
                       : Vector2{startPos.x, startPos.y + cellHeight * line};
  } else {
    // The length of all lines before p, which is how far the content has to move.
    float l = getWithAndHeigh(0, p).x;
    s = isHorizontal() ? Vector2{startPos.x - l, startPos.y} : Vector2{startPos.x, startPos.y + l};
  }
  if (RectTransform* r = mRTrans.get(); r && finite(s)) r->setAnchoredPosition(s);
  // ResetChildPosition rebinds the cells at hand from p onwards. step() has to follow, because it
  // continues from the last cell placed and reads the content position set above.
  ResetChildPosition(s, p);
  UpdateRectsize();
  step();
}

void UTableView::ResetChildPosition(Vector2 s, int32_t first) {
  const int32_t n = numberOfCells();
  // Cells that would fall past the end of the data are retired: with first 8, 6 cells held and 10
  // in the data, only 8 and 9 remain.
  while (!mChild.empty() && int64_t(first) + int64_t(mChild.size()) > n) {
    releaseToUnused(mChild.back().get());
    mChild.pop_back();
  }
  Vector2 lineStart =
      isHorizontal() ? Vector2{LeftPadding - s.x, s.y + BottomPadding} : Vector2{LeftPadding + s.x, -s.y - TopPadding};
  const int32_t k = perLine();
  int32_t currentLine = -1;
  Vector2 extent{}, offset{};
  // The list may lose cells to a callback that destroys one; hold them by handle.
  std::vector<engine::Ref<UTableCell>> cells = mChild;
  for (size_t i = 0; i < cells.size(); ++i) {
    UTableCell* c = cells[i].get();
    if (!c || !c->rectTrans) continue;
    const int32_t index = first + static_cast<int32_t>(i);
    const int32_t line = index / k;
    if (line != currentLine) {
      // The start passed in already belongs to the first line, so it moves on only from the second
      // line.
      if (currentLine >= 0) lineStart = nextLineStart(lineStart, extent);
      currentLine = line;
      extent = getRowColData(line, n);
      offset = lineOffsetStart();
    }
    placeCell(*c, lineStart, extent, offset, index);
    onUpdateItem(c->gameObject(), index, cellSizeOf(index));
    c->gameObject()->setActive(true);
  }
}

// ---- the scroll step ----------------------------------------------------------------------------

void UTableView::WrapContent() {
  // A scroll event that arrives during a rebuild is dropped; the rebuild runs step() itself.
  if (rebuilding_ > 0) return;
  {
    // The inner block ends the scope before the deferred reloads begin, so they run as rebuilds of
    // their own.
    RebuildScope scope(*this);
    step();
  }
  runDeferredReloads();
}

void UTableView::step() {
  if (!callbacksSet() || !initialised()) return;
  RectTransform* content = mRTrans.get();
  if (!content) return;
  dropDestroyedCells();
  if (!hasExtent()) {
    // Cells without extent along the lines: none is ever in view.
    for (auto it = mChild.rbegin(); it != mChild.rend(); ++it) releaseToTmp(it->get());
    mChild.clear();
    clearTmpUnuse();
    return;
  }
  // min is the near edge and max the far edge. Because y falls going down, min.y is the larger of
  // the two in a vertical table.
  Vector3 topLeft = content->inverseTransformPoint(conners[0]);
  Vector3 bottomRight = content->inverseTransformPoint(conners[3]);
  Vector2 min{topLeft.x, topLeft.y}, max{bottomRight.x, bottomRight.y};
  if (!finite(min) || !finite(max)) return;
  // The window slides back onto the content without changing its size.
  if (isHorizontal() && min.x < 0) {
    // For example, a window from -30 to 270 becomes 0 to 300.
    max.x -= min.x;
    min.x = 0;
  }
  if (!isHorizontal() && min.y > 0) {
    max.y -= min.y;
    min.y = 0;
  }

  // Fills the window first, because CheckFrontBack counts spare lines from the cells then in
  // place.
  CheckCapHole(min, max);
  int32_t front = 0, back = 0;
  CheckFrontBack(min, max, front, back);
  // The back goes before the front: front cells are appended to mChild too, after which
  // mChild.back() would no longer be the farthest cell.
  if (back > 0 && !mChild.empty()) {
    const UTableCell& last = *mChild.back();
    createCellAndSetPositionToBackWithNum(last.index + 1, nextLineStart(last), back);
  }
  if (front > 0 && !mChild.empty()) {
    const UTableCell& first = *mChild.front();
    createCellAndSetPositionToFrontWithNum(first.index - 1, first.startPos, front);
    // Comparison reads both cells without a null check, so dead handles must be gone before the
    // sort. The sort restores index order, since front cells were appended behind the others.
    clearTmpUnuse();
    dropDestroyedCells();
    std::stable_sort(mChild.begin(), mChild.end(),
                     [](const auto& a, const auto& b) { return Comparison(a.get(), b.get()) < 0; });
  } else {
    clearTmpUnuse();
  }
}

void UTableView::CheckCapHole(Vector2 min, Vector2 max) {
  const int32_t n = numberOfCells();
  const int32_t k = perLine();
  if (!mChild.empty()) {
    // A line left open (the data grew): fill it and lay the whole line out again.
    UTableCell* last = mChild.back().get();
    const int32_t lastIndex = last->index;
    if ((lastIndex + 1) % k != 0) {
      // The cells needed to complete the line, limited by the data. With 4 a line and last index
      // 5, two are missing (6 and 7), but only one if there are 7 cells in all.
      const int32_t missing = std::min(k - (lastIndex + 1) % k, n - 1 - lastIndex);
      if (missing >= 1) {
        const int32_t line = lastIndex / k;
        const Vector2 lineStart = last->startPos;
        std::vector<std::pair<engine::Ref<UTableCell>, int32_t>> lineCells;
        for (auto it = mChild.rbegin(); it != mChild.rend() && (*it)->rowCol == line; ++it)
          lineCells.insert(lineCells.begin(), {*it, (*it)->index});
        for (int32_t j = 1; j <= missing; ++j) {
          const int32_t index = lastIndex + j;
          if (UTableCell* c = getNewCell(index, cellSizeOf(index))) {
            mChild.emplace_back(c);
            lineCells.push_back({engine::Ref<UTableCell>(c), index});
          }
        }
        // The new cells can make the line thicker, so the old cells are placed again with the new
        // extent.
        const Vector2 extent = getRowColData(line, n);
        Vector2 offset = lineOffsetStart();
        for (auto& [cell, index] : lineCells)
          if (UTableCell* c = cell.get()) placeCell(*c, lineStart, extent, offset, index);
      }
    }
  }

  Vector2 nextStart{};
  int32_t nextIndex = 0;
  bool offView = mChild.empty();
  if (!offView) {
    const UTableCell& first = *mChild.front();
    const UTableCell& last = *mChild.back();
    nextStart = nextLineStart(last);
    nextIndex = last.index + 1;
    // Nothing lies before line 0, so a first line that starts past the near edge (by a padding)
    // leaves no hole there.
    const bool gapBefore = lineOf(first) > 0;
    if (isHorizontal())
      offView = (gapBefore && first.startPos.x > min.x) || last.startPos.x + last.maxWidth < min.x;
    else
      offView = (gapBefore && first.startPos.y < min.y) || last.startPos.y - last.maxHeight > min.y;
  }
  // When the window no longer joins up with the placed cells, all are released and the fill
  // restarts at the line found from the scroll position. Otherwise it continues after the last
  // cell.
  if (offView) {
    for (auto it = mChild.rbegin(); it != mChild.rend(); ++it) releaseToTmp(it->get());
    mChild.clear();
    nextIndex = getPositionIndex(min, nextStart) * k;
  }
  createCellAndSetPositionWithMaxPosition(nextIndex, nextStart, max);
}

// Finds the line to start filling from and overwrites start with that line's position.
int32_t UTableView::getPositionIndex(Vector2 min, Vector2& start) const {
  start = isHorizontal() ? Vector2{LeftPadding, BottomPadding} : Vector2{LeftPadding, -TopPadding};
  const int32_t lastLine = std::max(0, ceilDiv(numberOfCells(), perLine()) - 1);
  if (ConstantCellSize) {
    const float size = isHorizontal() ? cellWidth : cellHeight;
    const float along = isHorizontal() ? min.x : -min.y;
    int32_t line = 0;
    if (size > 0 && along > 0)
      line = static_cast<int32_t>(std::min(std::floor(double(along) / size), double(lastLine)));
    if (isHorizontal())
      start.x += line * cellWidth;
    else
      start.y -= line * cellHeight;
    return line;
  }
  float offset = 0;
  const int32_t line = getIndexFromPos(min, offset);
  if (isHorizontal())
    start.x += offset;
  else
    start.y -= offset;
  return line;
}

int32_t UTableView::getIndexFromPos(Vector2 min, float& offset) const {
  offset = 0;
  if (!getCellSize) return 0;
  const int32_t n = numberOfCells();
  const int32_t k = perLine();
  const int32_t lines = ceilDiv(n, k);
  float at = 0, previousAlong = 0;
  for (int32_t line = 0; line < lines; ++line) {
    float along = 0;
    for (int32_t i = line * k, end = std::min(n, (line + 1) * k); i < end; ++i) {
      Vector2 s = getCellSize(i);
      along = std::max(along, isHorizontal() ? s.x : s.y);
    }
    const bool reached = isHorizontal() ? min.x <= startPos.x + at + along : min.y >= startPos.y - (at + along);
    if (reached) {
      offset = at;
      return line;
    }
    at += along;
    previousAlong = along;
  }
  if (lines == 0) return 0;
  offset = at - previousAlong;
  return lines - 1;
}

// Works out how many spare lines to add at each end. A negative result means too many, and those
// cells are released here and the count set to 0. The loops stop at the first cell that fails the
// test, so mChild must be in index order.
void UTableView::CheckFrontBack(Vector2 min, Vector2 max, int32_t& front, int32_t& back) {
  front = back = 0;
  if (mChild.empty()) return;
  const int32_t n = numberOfCells();
  const int32_t k = perLine();

  int32_t nearLine = lineOf(*mChild.front()), first = -1;
  for (size_t i = 0; i < mChild.size(); ++i) {
    const UTableCell& c = *mChild[i];
    const bool before = isHorizontal() ? c.startPos.x <= min.x : c.startPos.y >= min.y;
    if (!before) break;
    nearLine = lineOf(c);
    if (i == 0) first = nearLine;
  }
  int32_t farLine = lineOf(*mChild.back()), last = -1;
  for (size_t i = mChild.size(); i-- > 0;) {
    const UTableCell& c = *mChild[i];
    const bool beyond = isHorizontal() ? c.startPos.x + c.maxWidth >= max.x : c.startPos.y - c.maxHeight <= max.y;
    if (!beyond) break;
    farLine = lineOf(c);
    if (i == mChild.size() - 1) last = farLine;
  }

  // Twice the spares on the inner side when the view touches the first or the last line.
  int32_t spareFront = cachNum;
  if (getNumberOfCells && farLine == ceilDiv(n, k) - 1) spareFront *= 2;
  if (first >= 0) front = spareFront + first - nearLine;
  if (front < 0) {
    const int32_t keepFrom = nearLine - spareFront;
    std::erase_if(mChild, [&](const engine::Ref<UTableCell>& c) {
      if (!c) return true;
      if (c->rowCol >= keepFrom) return false;
      releaseToTmp(c.get());
      return true;
    });
    front = 0;
  }

  // The last cell ends before the far edge, so no spares are requested or released at the back.
  if (last < 0) return;
  int32_t spareBack = cachNum;
  if (nearLine == 0) spareBack *= 2;
  back = spareBack + farLine - last;
  if (back < 0) {
    const int32_t keepTo = farLine + spareBack;
    std::erase_if(mChild, [&](const engine::Ref<UTableCell>& c) {
      if (!c) return true;
      if (c->rowCol <= keepTo) return false;
      releaseToTmp(c.get());
      return true;
    });
    back = 0;
  }
  if (!getNumberOfCells || mChild.empty()) back = 0;
}

void UTableView::createCellAndSetPositionWithMaxPosition(int32_t index, Vector2 start, Vector2 max) {
  const int32_t n = numberOfCells();
  if (index < 0 || index >= n) return;
  const int32_t k = perLine();
  Vector2 lineStart = start, extent{}, offset{};
  bool firstLine = true;
  for (int32_t i = index; i < n; ++i) {
    if (i % k == 0 || i == index) {
      if (!firstLine) lineStart = nextLineStart(lineStart, extent);
      firstLine = false;
      // A line that starts exactly on the far edge is already out of view and is not created.
      if (isHorizontal() ? lineStart.x >= max.x : lineStart.y <= max.y) break;
      extent = getRowColData(i / k, n);
      offset = lineOffsetStart();
    }
    const Vector2 size = cellSizeOf(i);
    UTableCell* c = getNewCell(i, size);
    if (!c) {
      // Without an object the space is still stepped over, so the following cells keep their
      // places.
      advance(offset, size);
      continue;
    }
    mChild.emplace_back(c);
    placeCell(*c, lineStart, extent, offset, i);
  }
}

void UTableView::createCellAndSetPositionToBackWithNum(int32_t index, Vector2 start, int32_t lines) {
  const int32_t k = perLine();
  // With index 12, 2 lines of 4 and 18 cells in all, the end is 18 rather than 20. The sum is made
  // in 64 bits before the cap.
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(index) + int64_t(lines) * k, numberOfCells()));
  Vector2 lineStart = start, extent{}, offset{};
  bool firstLine = true;
  for (int32_t i = index; i < end; ++i) {
    if (i % k == 0 || i == index) {
      if (!firstLine) lineStart = nextLineStart(lineStart, extent);
      firstLine = false;
      extent = getRowColData(i / k, end);
      offset = lineOffsetStart();
    }
    const Vector2 size = cellSizeOf(i);
    UTableCell* c = getNewCell(i, size);
    if (!c) {
      advance(offset, size);
      continue;
    }
    mChild.emplace_back(c);
    placeCell(*c, lineStart, extent, offset, i);
  }
}

void UTableView::createCellAndSetPositionToFrontWithNum(int32_t index, Vector2 start, int32_t lines) {
  const int32_t k = perLine();
  // The last index not to create: from index 11, two lines of 4 stop at 3, so 8 to 11 are made
  // first, then 4 to 7. The floor of -1 ends the work at cell 0.
  const int32_t end = static_cast<int32_t>(std::max<int64_t>(int64_t(index) - int64_t(lines) * k, -1));
  const int32_t bound = index + 1;
  Vector2 lineTop = start;
  // Whole lines from the nearest one backwards; inside a line, ascending.
  for (int32_t lineLast = index; lineLast > end;) {
    const int32_t line = lineLast / k;
    const int32_t lineFirst = std::max(end + 1, line * k);
    const Vector2 extent = getRowColData(line, bound);
    // Going backwards, a line's start depends on its own thickness, so its extent is measured
    // before any of its cells is placed.
    lineTop = isHorizontal() ? Vector2{lineTop.x - extent.x, lineTop.y} : Vector2{lineTop.x, lineTop.y + extent.y};
    Vector2 offset = lineOffsetStart();
    for (int32_t i = lineFirst; i <= lineLast; ++i) {
      const Vector2 size = cellSizeOf(i);
      UTableCell* c = getNewCell(i, size);
      if (!c) {
        advance(offset, size);
        continue;
      }
      mChild.emplace_back(c);
      placeCell(*c, lineTop, extent, offset, i);
    }
    lineLast = lineFirst - 1;
  }
}

// ---- registration -------------------------------------------------------------------------------

namespace {
// Ties each field to a string name, which is separate from the C++ member name and must be kept in
// step by hand.
void registerAll() {
  using engine::ComponentRegistry;
  ComponentRegistry::add<UTableCell>()
      .field("startPos", &UTableCell::startPos)
      .field("maxWidth", &UTableCell::maxWidth)
      .field("maxHeight", &UTableCell::maxHeight)
      .field("index", &UTableCell::index)
      .field("row", &UTableCell::row)
      .field("col", &UTableCell::col)
      .field("rowCol", &UTableCell::rowCol);
  ComponentRegistry::add<UTableView>()
      .field("ConstraintCount", &UTableView::ConstraintCount)
      .field("initIndex", &UTableView::initIndex)
      .field("alignment", &UTableView::alignment)
      .field("ConstantCellSize", &UTableView::ConstantCellSize)
      .field("cellWidth", &UTableView::cellWidth)
      .field("cellHeight", &UTableView::cellHeight)
      .field("LeftPadding", &UTableView::LeftPadding)
      .field("RightPadding", &UTableView::RightPadding)
      .field("TopPadding", &UTableView::TopPadding)
      .field("BottomPadding", &UTableView::BottomPadding)
      .field("cachNum", &UTableView::cachNum);
}
}  // namespace

// May be called repeatedly or from several threads; call_once lets the registration run a single
// time.
void RegisterTableComponents() {
  static std::once_flag once;
  std::call_once(once, registerAll);
}

}  // namespace halvorn
