/*
 * Collects log messages as numbered records and shows the unexpired ones as a stack of texts. The
 * listener set up in SingletonAwake feeds OnLogReceived, which appends to the list and trims it to
 * capacity. Each late update, draw() asks VisibleLogs for the records to show and writes them into
 * reused text objects. The list, the id index and startNode belong together: startNode holds an
 * id, not a position, so it can outlive the record it names.
 */
#include "ui/overlay/ScreenLogger.h"

#include <algorithm>

#include <mutex>

#include "engine/core/App.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Text.h"
#include "ui/overlay/GuiEvent.h"

namespace halvorn {

using engine::LogType;

namespace {
constexpr int32_t kFontSize = 14;
constexpr float kLineHeight = 20.f;  // GUI units per record
constexpr int32_t kOverlayOrder = 32767;
}  // namespace

// Ids start at 1, which leaves 0 free to mean that startNode is not set.
void ScreenLogger::OnLogReceived(const std::string& message, const std::string& stackTrace, LogType type) {
  Log record;
  record.Id = ++logIdCount;
  record.Message = "<" + std::to_string(record.Id) + "> " + message;
  if (stackTrace.find_first_not_of(" \t\r\n") != std::string::npos) record.StackTrace = stackTrace;
  record.Type = type;
  // The expiry time is fixed on arrival, so a later change of LogExpire affects new records only.
  // With LogExpire at 0 or below the record has no expiry.
  if (LogExpire > 0.f) record.Expire = engine::Time::realtimeSinceStartup() + LogExpire;
  list.push_back(std::move(record));
  // Iterators of a std::list stay valid while other records come and go, so the index needs an
  // update only for the record added or removed.
  dict[list.back().Id] = std::prev(list.end());
  // A negative capacity counts as 0, and then even the record just added is dropped.
  while (int32_t(list.size()) > std::max(LogCapacity, 0)) {
    dict.erase(list.front().Id);
    list.pop_front();
  }
}

// logIdCount keeps running, so ids are not reused after a clear.
void ScreenLogger::Clear() {
  list.clear();
  dict.clear();
  startNode = 0;
}

engine::Color ScreenLogger::LogTypeColor(LogType type) {
  switch (type) {
    case LogType::Error:
    case LogType::Assert:
    case LogType::Exception: return {1.f, 0.f, 0.f, 1.f};
    case LogType::Warning: return {1.f, 0.92156863f, 0.015686275f, 1.f};
    default: return {1.f, 1.f, 1.f, 1.f};
  }
}

// A 1920 by 1080 screen gives 1 + 1 = 2, and so does 1080 by 1920, because the longer side is
// always measured against 1920.
float ScreenLogger::ScaleGUI() {
  const float w = float(engine::App::screenWidth()), h = float(engine::App::screenHeight());
  const float s = std::max(w, h) / 1920.f + std::min(w, h) / 1080.f;
  Gui::setScale(s);
  return s;
}

std::vector<const ScreenLogger::Log*> ScreenLogger::VisibleLogs() {
  std::vector<const Log*> out;
  if (list.empty()) return out;
  // The lookup fails when startNode is 0 or its record was dropped for capacity; the scan then
  // begins at the oldest record.
  auto it = dict.find(startNode);
  auto node = it != dict.end() ? it->second : list.begin();
  const float now = engine::Time::realtimeSinceStartup();
  while (node != list.end() && node->Expire && *node->Expire < now) ++node;
  startNode = node != list.end() ? node->Id : 0;
  // These pointers lead into the list and hold only until their records are trimmed or cleared.
  for (; node != list.end(); ++node) out.push_back(&*node);
  return out;
}

std::vector<engine::ui::Text*> ScreenLogger::DrawnTexts() const {
  std::vector<engine::ui::Text*> out;
  for (auto& t : texts_)
    if (t && t->gameObject()->activeInHierarchy()) out.push_back(t.get());
  return out;
}

void ScreenLogger::SingletonAwake() {
  // The listener holds a Ref and checks it on each message, so it does nothing once the logger is
  // gone.
  engine::Ref<ScreenLogger> self(this);
  listener_ = engine::Log::addListener([self](const engine::LogMessage& m) {
    if (ScreenLogger* s = self.get()) s->OnLogReceived(m.message, m.stackTrace, m.type);
  });
}

void ScreenLogger::SingletonOnDestroy() {
  if (listener_) engine::Log::removeListener(listener_);
  listener_ = 0;
  if (overlay_) engine::destroy(overlay_.get());
}

void ScreenLogger::update() {
  namespace in = engine::input::Input;
  if (in::getMouseButtonDown(0)) engine::Log::info("This is a log message.");
  if (in::getMouseButtonDown(1)) engine::Log::warning("This is a warning message.");
  if (in::getMouseButtonDown(2)) engine::Log::error("This is an error message.");
}

void ScreenLogger::lateUpdate() { draw(); }

void ScreenLogger::onDisable() {
  // No late update redraws the overlay while the logger is disabled, so the last texts would
  // otherwise stay on screen.
  if (overlay_) overlay_->setActive(false);
}

void ScreenLogger::draw() {
  std::vector<const Log*> shown = VisibleLogs();
  if (shown.empty()) {
    if (overlay_) overlay_->setActive(false);
    return;
  }
  if (!overlay_) {
    // A root canvas of its own, so no other canvas nests or scales it.
    engine::GameObject* g = engine::GameObject::create("ScreenLoggerOverlay", true);
    auto* canvas = g->addComponent<engine::ui::Canvas>();
    canvas->setSortingOrder(kOverlayOrder);
    overlay_ = g;
  }
  overlay_->setActive(true);
  const float s = ScaleGUI();
  const float screenW = float(engine::App::screenWidth());
  // The texts form a pool that grows to the largest number shown at once; the loop below
  // deactivates the surplus.
  while (texts_.size() < shown.size()) {
    engine::GameObject* g = engine::GameObject::create("Log", true);
    g->transform()->setParent(overlay_->transform(), false);
    auto* t = g->addComponent<engine::ui::Text>();
    t->setFontSize(kFontSize);
    // Keeps the log lines from taking pointer hits meant for the interface beneath them.
    t->setRaycastTarget(false);
    texts_.emplace_back(t);
  }
  for (size_t i = 0; i < texts_.size(); ++i) {
    engine::ui::Text* t = texts_[i].get();
    if (!t) continue;
    if (i >= shown.size()) {
      t->gameObject()->setActive(false);
      continue;
    }
    t->gameObject()->setActive(true);
    t->setText(shown[i]->Message);
    t->setColor(LogTypeColor(shown[i]->Type));
    // One layout box per record, stacked from the top-left corner, in GUI units times s.
    auto* rt = static_cast<engine::RectTransform*>(t->transform());
    rt->setAnchorMin({0.f, 1.f});
    rt->setAnchorMax({0.f, 1.f});
    rt->setPivot({0.f, 1.f});
    // The local scale multiplies the width by s again, so the box spans the screen: 1920 / 2 = 960
    // units, drawn 1920 wide.
    rt->setSizeDelta({screenW / s, kLineHeight});
    rt->setLocalScale({s, s, 1.f});
    // With s = 2, record 3 sits at y = -3 * 20 * 2 = -120.
    rt->setAnchoredPosition({0.f, -float(i) * kLineHeight * s});
  }
}

}  // namespace halvorn

namespace halvorn {

void RegisterOverlayComponents() {
  static std::once_flag once;
  std::call_once(once, [] {
    engine::ComponentRegistry::add<ScreenLogger>()
        .field("LogExpire", &ScreenLogger::LogExpire)
        .field("LogCapacity", &ScreenLogger::LogCapacity);
  });
}

}  // namespace halvorn
