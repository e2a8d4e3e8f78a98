#pragma once
// Fixture of the table view tests: a runtime on the frame clock with an overlay canvas of 800 by
// 600, a scroll view (no movement limits, no inertia, so the content stays where a test puts it)
// whose content carries the UTableView, and callbacks that count cells and journal the indices
// they are asked for. Scrolling goes through the scroll view: the content moves, and the scroll
// view's late update reports it to the table in the same frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiComponents.h"
#include "ui/table/UTableView.h"

namespace tabletest {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;
using halvorn::UTableCell;
using halvorn::UTableView;

inline RectTransform* rectOf(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }

class TableFixture : public ::testing::Test {
 protected:
  std::unique_ptr<engine::Runtime> rt_;
  GameObject* canvas_ = nullptr;
  engine::ui::ScrollRect* scroll_ = nullptr;
  RectTransform* content_ = nullptr;
  UTableView* table_ = nullptr;

  int count_ = 30;
  int created_ = 0;         // cell objects made by onUpdateItem
  int updates_ = 0;         // onUpdateItem calls of every kind
  std::vector<int> asked_;  // the indices onUpdateItem was asked for
  // Runs inside onUpdateItem, after the journal is written (for re-entrant reloads).
  std::function<void(int)> onItem_;

  void SetUp() override {
    engine::Log::setEcho(false);
    rt_ = std::make_unique<engine::Runtime>();
    engine::App::setScreenSize(800, 600);
    engine::ui::registerUiComponents();
    halvorn::RegisterTableComponents();
    canvas_ = GameObject::create("Canvas", true);
    canvas_->addComponent<engine::ui::Canvas>()->placeOnScreen();
  }
  void TearDown() override {
    rt_.reset();
    engine::Log::setEcho(true);
  }

  // A scroll view of `view` size centred on the canvas; its content holds the table.
  void makeTable(Vector2 view, bool horizontal = false) {
    GameObject* s = GameObject::create("Scroll", true);
    s->transform()->setParent(canvas_->transform(), false);
    rectOf(s)->setSizeDelta(view);
    scroll_ = s->addComponent<engine::ui::ScrollRect>();
    scroll_->horizontal = horizontal;
    scroll_->vertical = !horizontal;
    scroll_->movementType = engine::ui::ScrollRect::MovementType::Unrestricted;
    scroll_->inertia = false;
    GameObject* c = GameObject::create("Content", true);
    c->transform()->setParent(s->transform(), false);
    content_ = rectOf(c);
    scroll_->setContent(content_);
    table_ = c->addComponent<UTableView>();
    table_->getNumberOfCells = [this] { return count_; };
    table_->onUpdateItem = [this](GameObject* item, int32_t index, Vector2 size) {
      ++updates_;
      asked_.push_back(index);
      if (!item) {
        ++created_;
        item = GameObject::create("Cell" + std::to_string(created_), true);
        rectOf(item)->setSizeDelta(size);
      }
      if (onItem_) onItem_(index);
      return item;
    };
  }

  void frame() { rt_->loop().step(1.0 / 60); }
  // Moves the content to `position` through the scroll view (reported in the frame that runs).
  void scrollTo(Vector2 position) {
    content_->setAnchoredPosition(position);
    frame();
  }

  std::vector<int> indices() const {
    std::vector<int> out;
    for (auto& c : table_->mChild) out.push_back(c->index);
    return out;
  }
  static std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(i);
    return out;
  }
  UTableCell* cell(int index) const {
    for (auto& c : table_->mChild)
      if (c->index == index) return c.get();
    return nullptr;
  }
  Vector2 at(int index) const {
    UTableCell* c = cell(index);
    return c ? rectOf(c->gameObject())->anchoredPosition() : Vector2{-9999, -9999};
  }
  std::set<GameObject*> objects() const {
    std::set<GameObject*> out;
    for (auto& c : table_->mChild) out.insert(c->gameObject());
    return out;
  }
  void resetJournal() {
    created_ = updates_ = 0;
    asked_.clear();
  }
};

}  // namespace tabletest
