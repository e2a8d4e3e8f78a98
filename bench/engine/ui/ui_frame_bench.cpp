// One frame of the engine loop with a static window of 1,000 graphics (images under two levels of
// panels, every tenth with an outline), built once before the measurement, against the same frame
// without the window, in the same run. An unchanged window should cost next to nothing per frame:
// the goal is at most 1.2x the frame without it. Printed beside it: the frame of the same canvas
// with no widget at all, which tells the per-widget cost from the canvas's own fixed cost.
#include <benchmark/benchmark.h>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/MeshEffects.h"
#include "support/BenchSupport.h"

namespace {

using namespace engine;
using namespace engine::ui;

// Seconds each benchmark runs before it is measured, so that the first one measured does not pay
// for the machine settling (clock ramp, first touches of memory).
constexpr double kWarmUp = 0.2;

GameObject* child(GameObject* parent, Vector2 size, Vector2 pos) {
  GameObject* g = GameObject::create("W", true);
  g->transform()->setParent(parent->transform(), false);
  auto* r = static_cast<RectTransform*>(g->transform());
  r->setSizeDelta(size);
  r->setAnchoredPosition(pos);
  return g;
}

// 10 panels, each with 9 sub-panels of 10 images: 10 + 90 + 900 = 1,000 graphics.
int buildWindow(Sprite& sprite, bool withWidgets = true) {
  GameObject* root = GameObject::create("Window", true);
  root->addComponent<Canvas>();
  auto* scaler = root->addComponent<CanvasScaler>();
  scaler->setUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->setReferenceResolution({1280, 720});
  if (!withWidgets) return 0;
  int graphics = 0, images = 0;
  for (int p = 0; p < 10; ++p) {
    GameObject* panel = child(root, {120, 700}, {float(p * 125 - 600), 0});
    Image* bg = panel->addComponent<Image>();
    bg->setSprite(&sprite);
    bg->setImageType(Image::Type::Sliced);
    ++graphics;
    for (int s = 0; s < 9; ++s) {
      GameObject* sub = child(panel, {110, 70}, {0, float(s * 75 - 300)});
      sub->addComponent<Image>()->setSprite(&sprite);
      ++graphics;
      for (int i = 0; i < 10; ++i) {
        GameObject* icon = child(sub, {10, 10}, {float(i * 11 - 50), 0});
        icon->addComponent<Image>()->setSprite(&sprite);
        if (images++ % 10 == 0) icon->addComponent<Outline>();
        ++graphics;
      }
    }
  }
  return graphics;
}

void BM_StaticWindowFrame(benchmark::State& state) {
  App::setScreenSize(1280, 720);
  Runtime rt;
  Sprite sprite("panel", 64, 64);
  sprite.setBorder({8, 8, 8, 8});
  int graphics = buildWindow(sprite);
  rt.loop().step(1.0 / 60.0);  // builds every mesh and the draw order once
  rt.loop().step(1.0 / 60.0);
  for (auto _ : state) rt.loop().step(1.0 / 60.0);
  state.counters["graphics"] = graphics;
}
BENCHMARK(BM_StaticWindowFrame)->Unit(benchmark::kNanosecond)->MinWarmUpTime(kWarmUp);

// The same canvas and scaler without any widget: what the window costs whatever its size.
void BM_EmptyCanvasFrame(benchmark::State& state) {
  App::setScreenSize(1280, 720);
  Runtime rt;
  Sprite sprite("panel", 64, 64);
  buildWindow(sprite, false);
  rt.loop().step(1.0 / 60.0);
  rt.loop().step(1.0 / 60.0);
  for (auto _ : state) rt.loop().step(1.0 / 60.0);
}
BENCHMARK(BM_EmptyCanvasFrame)->Unit(benchmark::kNanosecond)->MinWarmUpTime(kWarmUp);

void BM_FrameWithoutWindow(benchmark::State& state) {
  App::setScreenSize(1280, 720);
  Runtime rt;
  rt.loop().step(1.0 / 60.0);
  rt.loop().step(1.0 / 60.0);
  for (auto _ : state) rt.loop().step(1.0 / 60.0);
}
BENCHMARK(BM_FrameWithoutWindow)->Unit(benchmark::kNanosecond)->MinWarmUpTime(kWarmUp);

}  // namespace

int main(int argc, char** argv) {
  // Speed relative to the reference: at most 1.2x its time is a ratio of at least 1 / 1.2. The
  // second pair shows what the 1,000 widgets add over a canvas without any.
  return halvorn::bench::RunWithComparisons(argc, argv,
                                            {{"BM_StaticWindowFrame", "BM_FrameWithoutWindow", 1 / 1.2},
                                             {"BM_StaticWindowFrame", "BM_EmptyCanvasFrame", 1 / 1.2}});
}
