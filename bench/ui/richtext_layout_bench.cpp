// Laying out a chat log of 10,000 characters in mixed runs (names in colour, messages, links,
// Latin and CJK) in a RichText 300 wide, against the same characters in plain text widgets, one
// widget per run with a content-size fitter, each measured by its preferred size: the difference
// is the rich text's own work (parsing, line breaking, placing, the markup it rebuilds). Both
// create their objects and destroy them afterwards in the same way. Goal: at most twice the time
// of the plain widgets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Loop.h"
#include "engine/core/Runtime.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/Text.h"
#include "support/BenchSupport.h"
#include "ui/richtext/FontResMgr.h"
#include "ui/richtext/RichMarkup.h"
#include "ui/richtext/RichText.h"

namespace {

using namespace halvorn::MyRichText;

constexpr size_t kCharacters = 10000;
constexpr const char* kFont = "DejaVu Sans";

struct Run {
  std::string text;
  std::string markup;
};

// The chat log as runs, with their markup.
std::vector<Run> chatLog() {
  static const char* const kNames[] = {"Ayla", "Borin", "Chen", "Dara"};
  static const char* const kWords[] = {"hello", "anyone", "up", "for", "the", "raid", "tonight", "中文", "體驗", "ok"};
  std::vector<Run> runs;
  size_t chars = 0;
  for (int line = 0; chars < kCharacters; ++line) {
    std::string name = std::string(kNames[line % 4]) + ": ";
    runs.push_back({name, "<richText color=\"200,120,0\">" + name + "</richText>"});
    std::string msg;
    for (int w = 0; w < 6; ++w) msg += std::string(kWords[(line * 7 + w * 3) % 10]) + " ";
    runs.push_back({msg, msg});
    if (line % 5 == 0) {
      std::string link = "[Sword of " + std::to_string(line) + "]";
      runs.push_back({link, "<richText linkId=\"" + std::to_string(line) + "\" underLineColor=\"0,0,255\">" + link +
                                "</richText>"});
    }
    runs.push_back({"\n", "\n"});
    chars = 0;
    for (const auto& r : runs) chars += r.text.size();
  }
  return runs;
}

void BM_RichTextChatLog(benchmark::State& state) {
  engine::Runtime rt;
  std::string markup;
  for (const auto& r : chatLog()) markup += r.markup;
  for (auto _ : state) {
    engine::GameObject* go = engine::GameObject::create("Chat", true);
    auto* rich = go->addComponent<RichText>();
    rich->setFontName(kFont);
    rich->setMaxline(100000);
    rich->setMaxWidth(300);
    rich->init();
    rich->addText(markup);
    rich->advance(0);
    benchmark::DoNotOptimize(rich->ContentHeight());
    state.PauseTiming();
    // What was shown: characters (line feeds aside), text widgets and lines.
    size_t widgets = 0;
    for (const auto& line : rich->lines())
      for (const auto& o : line.objs) widgets += o.text() ? 1 : 0;
    state.counters["bytes"] =
        double(rich->Content().size() - size_t(std::count(rich->Content().begin(), rich->Content().end(), '\n')));
    state.counters["widgets"] = double(widgets);
    state.counters["lines"] = double(rich->lines().size());
    engine::destroyImmediate(go);
    rt.loop().step(0);  // the frame that would follow empties the interface's queues
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RichTextChatLog)->Unit(benchmark::kMillisecond);

void BM_PlainTextWidgets(benchmark::State& state) {
  engine::Runtime rt;
  std::vector<Run> runs = chatLog();
  engine::Font* font = FontResMgr::loadFont(kFont, 20);
  size_t chars = 0;
  for (const auto& r : runs) chars += r.text == "\n" ? 0 : r.text.size();
  for (auto _ : state) {
    engine::GameObject* parent = engine::GameObject::create("Plain", true);
    float height = 0;
    for (const auto& r : runs) {
      if (r.text == "\n") continue;
      engine::GameObject* go = engine::GameObject::create("text", true);
      go->transform()->setParent(parent->transform(), false);
      auto* t = go->addComponent<engine::ui::Text>();
      auto* fitter = go->addComponent<engine::ui::ContentSizeFitter>();
      fitter->setHorizontalFit(engine::ui::ContentSizeFitter::FitMode::PreferredSize);
      t->setHorizontalOverflow(engine::ui::HorizontalWrapMode::Overflow);
      t->setFont(font);
      t->setFontSize(20);
      t->setText(r.text);
      height += t->preferredWidth() + t->preferredHeight();
    }
    benchmark::DoNotOptimize(height);
    state.PauseTiming();
    state.counters["bytes"] = double(chars);
    state.counters["widgets"] = double(parent->transform()->children().size());
    engine::destroyImmediate(parent);
    rt.loop().step(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainTextWidgets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Our speed as a share of the plain widgets' (reference time / ours): at least 0.5.
  return halvorn::bench::RunWithComparisons(argc, argv, {{"BM_RichTextChatLog", "BM_PlainTextWidgets", 0.5}});
}
