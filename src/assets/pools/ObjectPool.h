#pragma once
// ObjectPool<T>: a stack of idle plain objects, made with T's parameterless constructor when the
// stack is empty, with optional hooks on get and on release. ListPool<T>: one shared pool of
// std::vector<T> per element type whose release empties the list. Objects are handed out as shared
// pointers, so an object released twice (logged) may sit in the stack twice without being freed
// twice. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Log.h"

namespace halvorn {

template <class T>
class ObjectPool {
 public:
  using Action = std::function<void(T&)>;

  ObjectPool(Action actionOnGet = {}, Action actionOnRelease = {})
      : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

  // Objects ever created by this pool.
  int32_t countAll() const { return countAll_; }
  int32_t countInactive() const { return int32_t(m_Stack.size()); }
  int32_t countActive() const { return countAll_ - countInactive(); }

  std::shared_ptr<T> Get() {
    std::shared_ptr<T> element;
    if (!m_Stack.empty()) {
      element = std::move(m_Stack.back());
      m_Stack.pop_back();
    } else {
      element = std::make_shared<T>();
      ++countAll_;
    }
    if (m_ActionOnGet) m_ActionOnGet(*element);
    return element;
  }

  // A null element is ignored. Releasing the element on top of the stack again is logged and
  // then done all the same.
  void Release(std::shared_ptr<T> element) {
    if (!element) return;
    if (!m_Stack.empty() && m_Stack.back() == element)
      engine::Log::error("Internal error. Trying to destroy object that is already released to pool.");
    if (m_ActionOnRelease) m_ActionOnRelease(*element);
    m_Stack.push_back(std::move(element));
  }

 private:
  std::vector<std::shared_ptr<T>> m_Stack;
  Action m_ActionOnGet;
  Action m_ActionOnRelease;
  int32_t countAll_ = 0;
};

template <class T>
class ListPool {
 public:
  using List = std::vector<T>;

  static std::shared_ptr<List> Get() { return pool().Get(); }
  static void Release(std::shared_ptr<List> list) { pool().Release(std::move(list)); }
  static const ObjectPool<List>& Pool() { return pool(); }

 private:
  static ObjectPool<List>& pool() {
    static ObjectPool<List> s_ListPool({}, [](List& l) { l.clear(); });
    return s_ListPool;
  }
};

}  // namespace halvorn
