/*
 * Carries progress from nested work up to one sink. A report to a child stores the value, then
 * runs the child's listeners; the one made by Divide adds the weighted change to the parent
 * through the same Report, so a change climbs level by level within one call. The reactive
 * property serves outside observers, while listeners_ links the levels.
 */
#include "assets/Progress.h"

#include <utility>
#include <vector>

namespace halvorn {

namespace rx = engine::rx;

namespace {

class FunctionProgress final : public IProgress {
 public:
  explicit FunctionProgress(std::function<void(float)> fn) : fn_(std::move(fn)) {}
  void Report(float value) override { fn_(value); }

 private:
  std::function<void(float)> fn_;
};

}  // namespace

ProgressPtr MakeProgress(std::function<void(float)> fn) {
  if (!fn) return nullptr;
  return std::make_shared<FunctionProgress>(std::move(fn));
}

std::shared_ptr<DividableProgress> DividableProgress::Create() { return std::make_shared<DividableProgress>(Tag{}); }

DividableProgress::~DividableProgress() {
  if (cancel) cancel->dispose();
}

void DividableProgress::Report(float value) {
  if (inner.isDisposed() || value == inner.value()) return;
  inner.setValue(value);
  if (listeners_.empty()) return;
  // A listener may add or remove listeners (or dispose this value) while being called; each one
  // present at the start is called unless it left before its turn.
  std::vector<uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& [id, fn] : listeners_) ids.push_back(id);
  // A listener may drop the last outside reference to this object, so the loop holds one of its
  // own.
  auto keep = shared_from_this();
  for (uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    auto fn = it->second;  // a copy: the listener may remove itself
    fn(value);
  }
}

rx::Disposable DividableProgress::Subscribe(std::function<void(float)> onNext,
                                            std::function<void(const rx::Error&)> onError,
                                            std::function<void()> onCompleted) const {
  return inner.asObservable().subscribe(std::move(onNext), std::move(onError), std::move(onCompleted));
}

std::shared_ptr<DividableProgress> DividableProgress::Divide(float weight) {
  if (!cancel) cancel.emplace();
  auto child = Create();
  // Report calls a copy of the listener, so the previous value sits behind a shared pointer; held
  // in the closure itself, it would change only in the copy. With weight 0.5, child reports of 0.4
  // and 0.6 add 0.2 and then 0.1 to the parent.
  auto last = std::make_shared<float>(0.f);
  uint64_t id = child->addListener([parent = shared_from_this(), weight, last](float c) {
    parent->Report(parent->Value() + (c - *last) * weight);
    *last = c;
  });
  // The child's listener already owns the parent, so a strong pointer here would close a cycle and
  // keep both alive until the parent is disposed.
  cancel->add(rx::Disposable([w = std::weak_ptr<DividableProgress>(child), id] {
    if (auto c = w.lock()) c->removeListener(id);
  }));
  return child;
}

void DividableProgress::Dispose() {
  if (cancel) cancel->dispose();
  listeners_.clear();
  inner.dispose();
}

uint64_t DividableProgress::addListener(std::function<void(float)> fn) {
  uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(fn));
  return id;
}

void DividableProgress::removeListener(uint64_t id) { listeners_.erase(id); }

DividableProgressPtr ToDividableProgress(const ProgressPtr& progress) {
  if (!progress) return nullptr;
  if (auto divisible = std::dynamic_pointer_cast<DividableProgress>(progress)) return divisible;
  auto wrapper = DividableProgress::Create();
  // Sent by hand, because a new listener is not told the current value and Report skips an equal
  // one.
  progress->Report(wrapper->Value());
  wrapper->addListener([progress](float v) { progress->Report(v); });
  return wrapper;
}

}  // namespace halvorn
