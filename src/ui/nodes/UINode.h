#pragma once
// UINode: a per-node table of boolean flags, each with a list of listener names. `keys`,
// `values` and `listenerValues` are parallel lists (a key without a listener entry has an empty
// list); listener lists are "+"-separated names. Keys match exactly and the first match wins.
// Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Template.h"

namespace halvorn {

class UINode : public engine::Behaviour {
  ENGINE_OBJECT(UINode, engine::Behaviour)

 public:
  std::string UIName;
  std::vector<std::string> keys;
  std::vector<bool> values;
  std::vector<std::string> listenerValues;
  std::vector<engine::Ref<UINode>> depObjs;

  // True when the key exists; `value` is its flag (false when absent).
  bool GetValue(std::string_view key, bool& value) const;
  // Sets the flag of an existing key, or appends the key with the flag.
  void SetValue(std::string_view key, bool value);
  // The flag of the key named like the type (false when absent).
  bool HasType(std::string_view typeFullName) const;
  bool HasType(const engine::TypeInfo& type) const { return HasType(type.name); }
  // True when the key exists; `value` tells whether its listener list holds `listener`.
  bool GetListenerValue(std::string_view key, std::string_view listener, bool& value) const;
  // Adds (listed once) or removes `listener` in the key's list; false when the key is absent.
  bool SetListenerValue(std::string_view key, std::string_view listener, bool value);
  // The non-empty names of the listener list at `index` (none for an index past the lists).
  std::vector<std::string> GetListenerList(int32_t index) const;

 private:
  int32_t indexOf(std::string_view key) const;
};

}  // namespace halvorn

namespace engine {
// A list of flags in a template: a JSON list of booleans.
template <>
struct FieldCodec<std::vector<bool>> {
  static constexpr FieldKind kind = FieldKind::List;
  static nlohmann::json write(const std::vector<bool>& v, const RefCodec&);
  static bool read(const nlohmann::json& j, std::vector<bool>& out, const RefCodec&);
};
}  // namespace engine
