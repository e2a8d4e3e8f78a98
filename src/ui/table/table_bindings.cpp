// The table view as scripts see it:
//   local tv = go:GetComponent(typeof(UTableView))
//   tv.getNumberOfCells = function() return #items end
//   tv.onUpdateItem = UTableView.OnUpdateItem.New(function(item, index, size) ... return item end)
//   tv:ReloadData(0)
// A callback type's "New" takes a script function and gives the host callback made of it (read
// back, it is the same function).
#include "engine/lua/bindings/EngineBindings.h"
#include "ui/table/TableBindings.h"
#include "ui/table/UTableView.h"

namespace halvorn {
namespace {

// The class tables of the callback types; they have no instances.
struct OnUpdateItemType {};
struct GetCellSizeType {};
struct GetNumberOfCellsType {};
struct GetCustomCellPositionType {};

// The body has nothing to do, because the parameter type F carries the meaning: the binding layer
// must turn the script function into that std::function to make the call, and it passes the result
// back to the script.
template <class F>
F makeCallback(F f) {
  return f;
}

}  // namespace

void RegisterTableBindings(engine::lua::LuaState& s) {
  // A second call for the same script state stops here, so none of the classes and enums below is
  // declared twice.
  if (!s.registerOnce("uitable")) return;
  // UTableView and UTableCell are declared below with Behaviour as their base, so the engine's own
  // classes are registered ahead of them.
  engine::lua::registerEngineBindings(s);
  RegisterTableComponents();
  using engine::Behaviour;
  using T = UTableView;

  // The fields are plain data members, so a script that writes cellWidth or LeftPadding only
  // stores the value, and the layout follows when ReloadData is called. The direction can be read
  // through isHorizontal but not set, and the cell lists are not exposed.
  s.beginClass<T, Behaviour>("UTableView")
      .method<&T::clear>("clear")
      .method<&T::resetConnner>("resetConnner")
      .method<&T::ReloadData>("ReloadData")
      .method<&T::OnClear>("OnClear")
      .field<&T::onUpdateItem>("onUpdateItem")
      .field<&T::getCellSize>("getCellSize")
      .field<&T::getNumberOfCells>("getNumberOfCells")
      .field<&T::getCustomCellPosition>("getCustomCellPosition")
      .field<&T::ConstraintCount>("ConstraintCount")
      .field<&T::initIndex>("initIndex")
      .field<&T::alignment>("alignment")
      .field<&T::ConstantCellSize>("ConstantCellSize")
      .field<&T::cellWidth>("cellWidth")
      .field<&T::cellHeight>("cellHeight")
      .field<&T::LeftPadding>("LeftPadding")
      .field<&T::RightPadding>("RightPadding")
      .field<&T::TopPadding>("TopPadding")
      .field<&T::BottomPadding>("BottomPadding")
      .readonly<&T::isHorizontal>("isHorizontal")
      .endClass();
  s.beginEnum<T::DirectionType>("UTableView.DirectionType")
      .value("Horizontal", T::DirectionType::Horizontal)
      .value("Vertical", T::DirectionType::Vertical)
      .endEnum();
  s.beginEnum<T::Alignment>("UTableView.Alignment")
      .value("LeftTop", T::Alignment::LeftTop)
      .value("Center", T::Alignment::Center)
      .value("RightBottom", T::Alignment::RightBottom)
      .endEnum();
  // Each callback type gets its own New because the signatures differ: OnUpdateItem takes an item,
  // an index and a size and returns an object, while GetNumberOfCells takes nothing and returns an
  // integer. The type a script picks therefore has to match the field it assigns to.
  s.beginClass<OnUpdateItemType>("UTableView.OnUpdateItem")
      .staticFunction<&makeCallback<T::OnUpdateItem>>("New")
      .endClass();
  s.beginClass<GetCellSizeType>("UTableView.GetCellSize")
      .staticFunction<&makeCallback<T::GetCellSize>>("New")
      .endClass();
  s.beginClass<GetNumberOfCellsType>("UTableView.GetNumberOfCells")
      .staticFunction<&makeCallback<T::GetNumberOfCells>>("New")
      .endClass();
  s.beginClass<GetCustomCellPositionType>("UTableView.GetCustomCellPosition")
      .staticFunction<&makeCallback<T::GetCustomCellPosition>>("New")
      .endClass();

  // These fields are writable, but the table reads them back: nextLineStart works from startPos,
  // maxWidth and maxHeight, and lineOf from row or col. A script that changes them changes what
  // the table computes from that cell.
  s.beginClass<UTableCell, Behaviour>("UTableCell")
      .field<&UTableCell::rectTrans>("rectTrans")
      .field<&UTableCell::startPos>("startPos")
      .field<&UTableCell::maxWidth>("maxWidth")
      .field<&UTableCell::maxHeight>("maxHeight")
      .field<&UTableCell::index>("index")
      .field<&UTableCell::row>("row")
      .field<&UTableCell::col>("col")
      .field<&UTableCell::rowCol>("rowCol")
      .endClass();
}

}  // namespace halvorn
