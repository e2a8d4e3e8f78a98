/*
 * Gives each object a unique id and a shared Liveness record that its destructor clears, which is
 * how a Ref learns that its object is gone. It also keeps the table of runtime types by name,
 * guarded by a mutex.
 */
#include "engine/core/Object.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace engine {
namespace {

// Relaxed order is enough because only the uniqueness of the ids matters.
std::atomic<int32_t> g_nextId{1};

struct TypeTable {
  std::mutex mutex;
  std::map<std::string, const TypeInfo*, std::less<>> byName;
};

TypeTable& types() {
  // Allocated once and not deleted, so the table stays usable while other statics are destroyed at
  // exit.
  static TypeTable* t = new TypeTable();
  return *t;
}

}  // namespace

void detail::registerType(const TypeInfo& type) {
  auto& t = types();
  std::lock_guard lock(t.mutex);
  // The first type registered under a name wins. The table keeps the address, so a TypeInfo must
  // live as long as the program, as the function statics do.
  t.byName.emplace(type.name, &type);
}

const TypeInfo* findType(std::string_view name) {
  auto& t = types();
  std::lock_guard lock(t.mutex);
  auto it = t.byName.find(name);
  return it == t.byName.end() ? nullptr : it->second;
}

const TypeInfo& Object::staticType() {
  static const TypeInfo t{"Object", nullptr, nullptr};
  static const bool registered = (detail::registerType(t), true);
  (void)registered;
  return t;
}

Object::Object(std::string name)
    : name_(std::move(name)),
      id_(g_nextId.fetch_add(1, std::memory_order_relaxed)),
      life_(std::make_shared<detail::Liveness>(detail::Liveness{this})) {}

// Runs after the derived destructors, so a Ref still returns the object while those execute.
Object::~Object() { life_->object = nullptr; }

}  // namespace engine
