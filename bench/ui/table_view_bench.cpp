// Scrolling a table view by one screen a frame: 10,000 rows against 100 rows, same view, same
// cells. Every frame the view lands on rows that have no cells yet, so the table recycles every
// cell it holds and fills it again; the work should follow the cells in view, not the rows in the
// data. Each frame is a whole step of the frame loop (the scroll view reports the move in its late
// update). Goal: the long table within 1.3 times the short one's time (speed ratio >= 0.77).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Loop.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/UiComponents.h"
#include "support/BenchSupport.h"
#include "ui/table/UTableView.h"

namespace {

using engine::GameObject;
using engine::RectTransform;
using engine::Vector2;

constexpr float kViewHeight = 600;
constexpr float kRowHeight = 60;

RectTransform* rectOf(GameObject* g) { return static_cast<RectTransform*>(g->transform()); }

void scrollTable(benchmark::State& state, int rows) {
  engine::Log::setEcho(false);
  engine::Runtime rt;
  engine::App::setScreenSize(800, 800);
  engine::ui::registerUiComponents();
  GameObject* canvas = GameObject::create("Canvas", true);
  canvas->addComponent<engine::ui::Canvas>()->placeOnScreen();
  GameObject* s = GameObject::create("Scroll", true);
  s->transform()->setParent(canvas->transform(), false);
  rectOf(s)->setSizeDelta({400, kViewHeight});
  auto* scroll = s->addComponent<engine::ui::ScrollRect>();
  scroll->horizontal = false;
  scroll->movementType = engine::ui::ScrollRect::MovementType::Unrestricted;
  scroll->inertia = false;
  GameObject* c = GameObject::create("Content", true);
  c->transform()->setParent(s->transform(), false);
  RectTransform* content = rectOf(c);
  scroll->setContent(content);
  auto* table = c->addComponent<halvorn::UTableView>();
  table->ConstraintCount = 2;
  table->cellWidth = 200;
  table->cellHeight = kRowHeight;
  int filled = 0;
  table->getNumberOfCells = [rows] { return rows * 2; };
  table->onUpdateItem = [&filled](GameObject* item, int32_t, Vector2 size) {
    ++filled;
    if (!item) {
      item = GameObject::create("Cell", true);
      rectOf(item)->setSizeDelta(size);
    }
    return item;
  };
  rt.loop().step(1.0 / 60);
  table->ReloadData(-1);

  const float end = rows * kRowHeight - kViewHeight;
  float y = 0;
  for (auto _ : state) {
    y += kViewHeight;
    if (y > end) y = 0;
    content->setAnchoredPosition({0, y});
    rt.loop().step(1.0 / 60);
  }
  state.counters["cells"] = double(table->mChild.size() + table->unUseList.size());
  state.counters["fills/frame"] = double(filled) / double(state.iterations());
  engine::Log::setEcho(true);
}

void BM_ScrollTable10000Rows(benchmark::State& state) { scrollTable(state, 10000); }
void BM_ScrollTable100Rows(benchmark::State& state) { scrollTable(state, 100); }
BENCHMARK(BM_ScrollTable10000Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollTable100Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The long table's speed as a share of the short one's: at least 1 / 1.3.
  return halvorn::bench::RunWithComparisons(argc, argv,
                                            {{"BM_ScrollTable10000Rows", "BM_ScrollTable100Rows", 1 / 1.3}});
}
