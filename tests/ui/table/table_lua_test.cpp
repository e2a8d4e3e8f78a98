// The table view from scripts: callbacks made with the callback types' "New", fields, enums and
// the cells' records.
#include <string>

#include "engine/lua/LuaState.h"
#include "table_support.h"
#include "ui/table/TableBindings.h"

namespace {

using engine::Vector2;
using engine::lua::LuaState;
using tabletest::TableFixture;

// Runs Lua chunks against the table that the base fixture builds in C++, so each result can be
// checked from both sides: as the string a script returns and through helpers such as indices()
// and at().
class TableLua : public TableFixture {
 protected:
  // Callbacks set by a script run in this state, so it has to last for the whole test body.
  std::unique_ptr<LuaState> state_;
  void SetUp() override {
    TableFixture::SetUp();
    // Comes after the base set-up, which creates the runtime and registers the table components
    // the scripts look up.
    state_ = std::make_unique<LuaState>();
    halvorn::RegisterTableBindings(*state_);
  }
  void TearDown() override {
    // Reverse of SetUp: the script state goes while the runtime still exists.
    state_.reset();
    TableFixture::TearDown();
  }
  // Only the chunk's first result is returned, so scripts pack several values into one formatted
  // string. A chunk without results gives a marker text instead of reading r[0] from an empty
  // list.
  std::string text(const std::string& code) {
    auto r = state_->doString(code);
    return r.empty() ? "<nothing>" : r[0].toString();
  }
};

// The chunks share one state: made and filled are globals, so the last script can reset and read
// made.
TEST_F(TableLua, ScriptsFillTheTableThroughItsCallbacks) {
  makeTable({300, 300});
  // makeTable installs C++ callbacks; with them gone, only the scripts' own can supply cells.
  table_->onUpdateItem = nullptr;
  table_->getNumberOfCells = nullptr;
  frame();
  EXPECT_EQ(text(R"lua(
    local tv = Engine.GameObject.Find('Content'):GetComponent(typeof(UTableView))
    made, filled = 0, {}
    tv.ConstraintCount = 2
    tv.cellWidth = 150
    tv.cellHeight = 60
    tv.TopPadding = 4
    tv.alignment = UTableView.Alignment.LeftTop
    tv.getNumberOfCells = UTableView.GetNumberOfCells.New(function() return 9 end)
    tv.onUpdateItem = UTableView.OnUpdateItem.New(function(item, index, size)
      if item == nil then
        made = made + 1
        item = Engine.GameObject.New('Row' .. index, typeof(Engine.RectTransform))
        item:GetComponent(typeof(Engine.RectTransform)).sizeDelta = size
      end
      filled[index] = item.name
      return item
    end)
    tv.getCustomCellPosition = UTableView.GetCustomCellPosition.New(function(index, size)
      return Engine.Vector3.New(index == 3 and 5 or 0, 0, 0)
    end)
    tv:ReloadData(0)
    return string.format('%d %s %s %d %d', made, tostring(tv.isHorizontal), filled[8], UTableView.DirectionType.Vertical,
      UTableView.Alignment.RightBottom)
  )lua"),
            "9 false Row8 1 2");
  EXPECT_EQ(indices(), range(0, 8));
  EXPECT_EQ(at(3), (Vector2{155, -64}));
  // Nine cells at two per line need five lines.
  EXPECT_FLOAT_EQ(content_->rect().height, 5 * 60 + 4);

  // In a vertical table col is the line and row the place in it: 5 / 2 = 2, remainder 1. The line
  // starts at -(4 + 2 * 60) = -124.
  EXPECT_EQ(text(R"lua(
    local cell = Engine.GameObject.Find('Row5'):GetComponent(typeof(UTableCell))
    return string.format('%d %d %d %d %g %g %g %s', cell.index, cell.row, cell.col, cell.rowCol, cell.maxWidth,
      cell.maxHeight, cell.startPos.y, tostring(cell.rectTrans == cell.transform))
  )lua"),
            "5 1 2 2 300 60 -124 true");

  // A table added from a script; a callback read back is the script's own function.
  EXPECT_EQ(text(R"lua(
    local go = Engine.GameObject.New('Added')
    go:SetActive(false)
    local tv = go:AddComponent(typeof(UTableView))
    local size = function(i) return Engine.Vector2.New(10, i) end
    tv.ConstantCellSize = false
    tv.getCellSize = UTableView.GetCellSize.New(size)
    return string.format('%s %d %s %s %g', tostring(tv.getCellSize == size), tv.ConstraintCount,
      tostring(tv.isHorizontal), tostring(tv.getNumberOfCells), tv.cellWidth)
  )lua"),
            "true 1 false nil 100");

  // Cleared, the table stops calling the scripts.
  EXPECT_EQ(text(R"lua(
    local tv = Engine.GameObject.Find('Content'):GetComponent(typeof(UTableView))
    tv:clear()
    made = 0
    tv:ReloadData(-1)
    return tostring(tv.onUpdateItem == nil) .. ' ' .. made
  )lua"),
            "true 0");
}

}  // namespace
