#pragma once
// Widget events (a button's onClick, a slider's onValueChanged...): a list of listeners called in
// the order they were added.
//
// Invoke calls the listeners present when it starts: a listener that removes itself (or another
// listener) during the call is not called after its removal, one added during the call is first
// called by the next Invoke. An exception thrown by a listener is logged and the next listener
// still runs. A listener may carry a tag so that it can later be removed by what it is (a script
// function, for instance) rather than by its id.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Failure.h"

namespace engine::ui {

// What a listener is, for removal by equality (script functions compare by identity).
class ListenerTag {
 public:
  virtual ~ListenerTag() = default;
  virtual bool sameAs(const ListenerTag& other) const = 0;
};

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;
  using ListenerId = uint64_t;

  UIEvent() = default;
  // Copies carry no listeners: an event belongs to the widget that owns it.
  UIEvent(const UIEvent&) {}
  UIEvent& operator=(const UIEvent&) { return *this; }

  // Returns an id for removeListener; 0 (and nothing added) for an empty function.
  ListenerId addListener(Listener fn, std::shared_ptr<const ListenerTag> tag = nullptr) {
    if (!fn) return 0;
    auto e = std::make_shared<Entry>();
    e->id = ++nextId_;
    e->fn = std::move(fn);
    e->tag = std::move(tag);
    entries_.push_back(std::move(e));
    return entries_.back()->id;
  }
  // True when a listener was removed.
  bool removeListener(ListenerId id) {
    return eraseIf([id](const Entry& e) { return e.id == id; });
  }
  // Removes every listener whose tag is the same as `tag`.
  bool removeListener(const ListenerTag& tag) {
    return eraseIf([&tag](const Entry& e) { return e.tag && e.tag->sameAs(tag); });
  }
  void removeAllListeners() {
    eraseIf([](const Entry&) { return true; });
  }
  size_t listenerCount() const { return entries_.size(); }

  void invoke(Args... args) {
    std::vector<std::shared_ptr<Entry>> snapshot = entries_;
    for (auto& e : snapshot) {
      if (e->removed) continue;
      try {
        e->fn(args...);
      } catch (...) {
        logCaughtException("in an event listener");
      }
    }
  }

 private:
  struct Entry {
    ListenerId id = 0;
    Listener fn;
    std::shared_ptr<const ListenerTag> tag;
    bool removed = false;
  };
  template <class P>
  bool eraseIf(P pred) {
    bool any = false;
    for (auto& e : entries_)
      if (pred(*e)) e->removed = any = true;
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return e->removed; });
    return any;
  }

  std::vector<std::shared_ptr<Entry>> entries_;
  ListenerId nextId_ = 0;
};

}  // namespace engine::ui
