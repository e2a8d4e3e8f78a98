#include "engine/lua/Handles.h"

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine::lua::detail {
namespace {

struct Slot {
  std::shared_ptr<engine::detail::Liveness> life;
  uint32_t generation = 1;
  int32_t instanceId = 0;
  bool used = false;
};

struct HandleTable {
  std::vector<Slot> slots;
  std::vector<uint32_t> free;
  std::unordered_map<int32_t, uint32_t> byInstance;
  size_t liveAfterSweep = 0;
  uint32_t tag = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u) | 1u;

  // Frees the slots of destroyed objects. Called when no free slot is left and the table has
  // doubled since the last sweep, so the cost stays proportional to the slots handed out.
  void sweep() {
    size_t live = 0;
    for (uint32_t i = 0; i < slots.size(); ++i) {
      Slot& s = slots[i];
      if (!s.used) continue;
      if (s.life && s.life->object) {
        ++live;
        continue;
      }
      byInstance.erase(s.instanceId);
      s.life.reset();
      s.used = false;
      ++s.generation;
      if (s.generation == 0) s.generation = 1;
      free.push_back(i);
    }
    liveAfterSweep = live;
  }
};

HandleTable& table() {
  static HandleTable* t = new HandleTable();  // outlives every state, including static ones
  return *t;
}

}  // namespace

HandleId acquireHandle(Object* object) {
  HandleTable& t = table();
  auto it = t.byInstance.find(object->instanceId());
  if (it != t.byInstance.end()) {
    Slot& s = t.slots[it->second];
    if (s.life && s.life->object == object) return {it->second, s.generation};
    // The instance id's earlier object is gone (ids are not reused, but be safe).
    s.life.reset();
  }
  if (t.free.empty() && t.slots.size() >= 2 * t.liveAfterSweep + 64) t.sweep();
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[index];
  s.life = object->liveness();
  s.instanceId = object->instanceId();
  s.used = true;
  t.byInstance[s.instanceId] = index;
  return {index, s.generation};
}

Object* resolveHandle(HandleId id) {
  HandleTable& t = table();
  if (id.slot >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[id.slot];
  if (!s.used || s.generation != id.generation || !s.life) return nullptr;
  return s.life->object;
}

uint32_t handleCheckWord(HandleId id) { return (id.slot * 0x9E3779B1u) ^ id.generation ^ table().tag; }

bool readHandle(lua_State* L, int index, HandleId& out) {
  if (lua_type(L, index) != kTypeCdata) return false;
  // Every handle ctype is struct { uint32_t _h[4]; }: slot, generation, check word, spare.
  auto* words = static_cast<const uint32_t*>(lua_topointer(L, index));
  if (!words) return false;
  HandleId id{words[0], words[1]};
  if (words[2] != handleCheckWord(id)) return false;
  out = id;
  return true;
}

void writeHandle(lua_State* L, int index, HandleId id) {
  auto* words = static_cast<uint32_t*>(const_cast<void*>(lua_topointer(L, index)));
  words[0] = id.slot;
  words[1] = id.generation;
  words[2] = handleCheckWord(id);
  words[3] = 0;
}

size_t handleSlotsInUse() {
  HandleTable& t = table();
  return t.slots.size() - t.free.size();
}

}  // namespace engine::lua::detail
