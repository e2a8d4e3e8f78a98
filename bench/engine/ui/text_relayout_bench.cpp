// Relayout of 1,000 text widgets (DejaVu Sans with the fallbacks) stretched over one parent after
// the parent's size changes: the frame's rebuild pass lays every text out again at the new width
// and rebuilds its mesh. The reference lays the same 1,000 strings out at the same widths by
// calling the text generator directly, so the difference is the widget's own cost (dirty marking,
// the rebuild queue, settings, copying the quads into the mesh).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextGenerator.h"
#include "support/BenchSupport.h"

namespace {

constexpr int kCount = 1000;
constexpr float kWidths[2] = {400, 380};
constexpr float kHeight = 300;

std::string label(int i) {
  static const char* const kWords[] = {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "中文", "體驗"};
  std::string s = "Item " + std::to_string(i) + ":";
  for (int w = 0; w < 8; ++w) s += std::string(" ") + kWords[(i + w * 3) % 10];
  return s;
}

void BM_TextWidgetsRelayout(benchmark::State& state) {
  engine::Runtime rt;
  engine::App::setScreenSize(800, 600);
  engine::GameObject* canvas = engine::GameObject::create("Canvas", true);
  canvas->addComponent<engine::ui::Canvas>();
  engine::GameObject* panel = engine::GameObject::create("Panel", true);
  panel->transform()->setParent(canvas->transform(), false);
  auto* panelRect = static_cast<engine::RectTransform*>(panel->transform());
  panelRect->setSizeDelta({kWidths[0], kHeight});
  std::vector<engine::ui::Text*> texts;
  for (int i = 0; i < kCount; ++i) {
    engine::GameObject* g = engine::GameObject::create("Label", true);
    g->transform()->setParent(panel->transform(), false);
    auto* r = static_cast<engine::RectTransform*>(g->transform());
    r->setAnchorMin({0, 0});
    r->setAnchorMax({1, 1});
    r->setSizeDelta({0, 0});
    auto* t = g->addComponent<engine::ui::Text>();
    t->setFontSize(18);
    t->setText(label(i));
    texts.push_back(t);
  }
  rt.loop().step(1.0 / 60);
  int flip = 0;
  for (auto _ : state) {
    flip ^= 1;
    panelRect->setSizeDelta({kWidths[flip], kHeight});
    rt.loop().step(1.0 / 60);
  }
  if (texts.front()->cachedTextGenerator().lineCount() < 1) state.SkipWithError("no layout");
  state.counters["texts"] = kCount;
}
BENCHMARK(BM_TextWidgetsRelayout)->Unit(benchmark::kMillisecond);

void BM_ReferenceGenerateText(benchmark::State& state) {
  engine::Runtime rt;
  std::vector<std::string> strings;
  for (int i = 0; i < kCount; ++i) strings.push_back(label(i));
  engine::ui::TextGenerationSettings s;
  s.font = engine::ui::defaultFontFace();
  s.fontSize = 18;
  int flip = 0;
  for (auto _ : state) {
    flip ^= 1;
    s.generationExtents = {kWidths[flip], kHeight};
    for (const auto& str : strings) {
      engine::ui::TextLayout l = engine::ui::generateText(str, s);
      benchmark::DoNotOptimize(l.verts.data());
    }
  }
  state.counters["texts"] = kCount;
}
BENCHMARK(BM_ReferenceGenerateText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return halvorn::bench::RunWithComparisons(argc, argv, {{"BM_TextWidgetsRelayout", "BM_ReferenceGenerateText", 0}});
}
