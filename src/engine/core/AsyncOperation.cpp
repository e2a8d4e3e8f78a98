/*
 * Runs each completion callback once, from complete() or, when the operation is already done,
 * straight from onCompleted().
 */
#include "engine/core/AsyncOperation.h"

#include "engine/core/Failure.h"

namespace engine {

void AsyncOperation::onCompleted(Callback callback) {
  if (!callback) return;
  if (done_) {
    callback(*this);
    return;
  }
  callbacks_.push_back(std::move(callback));
}

void AsyncOperation::complete() {
  if (done_) return;
  // Set before the callbacks run, so a nested complete() returns early and a nested onCompleted()
  // calls back directly.
  done_ = true;
  progress_ = 1.f;
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  auto keep = weak_from_this().lock();  // a callback may drop the last owner
  for (auto& cb : callbacks) {
    try {
      cb(*this);
    } catch (...) {
      logCaughtException("in an operation's completion callback");
    }
  }
}

}  // namespace engine
