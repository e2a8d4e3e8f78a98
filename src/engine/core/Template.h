#pragma once
// Scene-object templates: a JSON text format for trees of scene objects with their components and
// serialised fields, the registry of component types that says which fields a component has, and
// instantiation (from a template, or as a deep copy of a live tree).
//
// Format of one node:
//   { "name": "Panel", "active": true, "layer": 5, "tag": "Untagged", "rect": true,
//     "transform": { "position": [x,y,z], "rotation": [x,y,z,w], "scale": [x,y,z],
//                    "anchorMin": [x,y], "anchorMax": [x,y], "pivot": [x,y],
//                    "anchoredPosition": [x,y], "sizeDelta": [x,y] },
//     "components": [ { "type": "Image", "enabled": true, "fields": { "color": [1,1,1,1] } } ],
//     "children": [ ... ] }
// A template file holds one node; a scene file holds { "objects": [ node, ... ] }.
// A field that refers to a scene object or component of the same tree is written
// { "path": "Child/Grandchild", "component": "Image" } (path "" is the root; without "component"
// it names the scene object).
// A field that names an asset kept in a file is written { "asset": "UI/Atlas/Common.png",
// "type": "Sprite" } ("type" may be left out: the field's own type is asked for). The template's
// asset resolver, supplied by whoever loaded the template, finds it; a reference it cannot resolve
// (or one in a template without a resolver) is logged once per instantiation with its path and
// leaves the field empty, and the rest of the tree is built as usual.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Result.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"

namespace engine {

// Turns a reference field into JSON and back, within one tree.
struct RefCodec {
  std::function<nlohmann::json(const Object*)> write;
  std::function<Object*(const nlohmann::json&, const TypeInfo*)> read;
};

enum class FieldKind : int32_t { Bool, Int, Float, String, Vector, Color, Rect, Quaternion, Reference, List, Other };

struct FieldInfo {
  std::string name;
  FieldKind kind = FieldKind::Other;
  std::string description;
  std::function<nlohmann::json(const Component&, const RefCodec&)> get;
  // False when the JSON value does not fit the field (the field keeps its value).
  std::function<bool(Component&, const nlohmann::json&, const RefCodec&)> set;
};

struct ComponentInfo {
  const TypeInfo* type = nullptr;
  std::vector<FieldInfo> fields;
  const FieldInfo* field(std::string_view name) const;
};

// How one C++ field type reads and writes JSON.
template <class V, class = void>
struct FieldCodec;

#define ENGINE_PLAIN_CODEC(V, K)                                           \
  template <>                                                              \
  struct FieldCodec<V> {                                                   \
    static constexpr FieldKind kind = K;                                   \
    static nlohmann::json write(const V& v, const RefCodec&) { return v; } \
    static bool read(const nlohmann::json& j, V& out, const RefCodec&);    \
  };
ENGINE_PLAIN_CODEC(bool, FieldKind::Bool)
ENGINE_PLAIN_CODEC(int32_t, FieldKind::Int)
ENGINE_PLAIN_CODEC(int64_t, FieldKind::Int)
ENGINE_PLAIN_CODEC(uint32_t, FieldKind::Int)
ENGINE_PLAIN_CODEC(float, FieldKind::Float)
ENGINE_PLAIN_CODEC(double, FieldKind::Float)
ENGINE_PLAIN_CODEC(std::string, FieldKind::String)
#undef ENGINE_PLAIN_CODEC

#define ENGINE_MATH_CODEC(V, K)                                         \
  template <>                                                           \
  struct FieldCodec<V> {                                                \
    static constexpr FieldKind kind = K;                                \
    static nlohmann::json write(const V& v, const RefCodec&);           \
    static bool read(const nlohmann::json& j, V& out, const RefCodec&); \
  };
ENGINE_MATH_CODEC(Vector2, FieldKind::Vector)
ENGINE_MATH_CODEC(Vector3, FieldKind::Vector)
ENGINE_MATH_CODEC(Vector4, FieldKind::Vector)
ENGINE_MATH_CODEC(Quaternion, FieldKind::Quaternion)
ENGINE_MATH_CODEC(Color, FieldKind::Color)
ENGINE_MATH_CODEC(Rect, FieldKind::Rect)
// [r, g, b, a] (or [r, g, b], opaque) as whole numbers 0..255.
ENGINE_MATH_CODEC(Color32, FieldKind::Color)
#undef ENGINE_MATH_CODEC

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr FieldKind kind = FieldKind::Int;
  static nlohmann::json write(const E& v, const RefCodec&) { return static_cast<int64_t>(v); }
  static bool read(const nlohmann::json& j, E& out, const RefCodec&) {
    if (!j.is_number_integer()) return false;
    out = static_cast<E>(j.get<int64_t>());
    return true;
  }
};

template <class T>
struct FieldCodec<Ref<T>> {
  static constexpr FieldKind kind = FieldKind::Reference;
  static nlohmann::json write(const Ref<T>& v, const RefCodec& c) { return c.write(v.get()); }
  static bool read(const nlohmann::json& j, Ref<T>& out, const RefCodec& c) {
    if (j.is_null()) {
      out = nullptr;
      return true;
    }
    // Not found, or found but of another type: the field keeps its value and the caller reports it.
    T* t = dynamic_cast<T*>(c.read(j, &T::staticType()));
    if (!t) return false;
    out = Ref<T>(t);
    return true;
  }
};

template <class V>
struct FieldCodec<std::vector<V>> {
  static constexpr FieldKind kind = FieldKind::List;
  static nlohmann::json write(const std::vector<V>& v, const RefCodec& c) {
    nlohmann::json a = nlohmann::json::array();
    for (auto& x : v) a.push_back(FieldCodec<V>::write(x, c));
    return a;
  }
  static bool read(const nlohmann::json& j, std::vector<V>& out, const RefCodec& c) {
    if (!j.is_array()) return false;
    std::vector<V> tmp(j.size());
    for (size_t i = 0; i < j.size(); ++i)
      if (!FieldCodec<V>::read(j[i], tmp[i], c)) return false;
    out = std::move(tmp);
    return true;
  }
};

template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentInfo& info) : info_(info) {}

  template <class V>
  ComponentTypeBuilder& field(std::string name, V T::*member, std::string description = {}) {
    FieldInfo f;
    f.name = std::move(name);
    f.kind = FieldCodec<V>::kind;
    f.description = std::move(description);
    f.get = [member](const Component& c, const RefCodec& rc) {
      return FieldCodec<V>::write(static_cast<const T&>(c).*member, rc);
    };
    f.set = [member](Component& c, const nlohmann::json& j, const RefCodec& rc) {
      V tmp{};
      if (!FieldCodec<V>::read(j, tmp, rc)) return false;
      static_cast<T&>(c).*member = std::move(tmp);
      return true;
    };
    replace(std::move(f));
    return *this;
  }

  // Takes over the fields registered for a base class of T (registered before this call), so
  // that a derived component keeps its base's serialised fields.
  template <class B>
  ComponentTypeBuilder& inheritFields();

  template <class V, class G, class S>
  ComponentTypeBuilder& property(std::string name, G getter, S setter, std::string description = {}) {
    FieldInfo f;
    f.name = std::move(name);
    f.kind = FieldCodec<V>::kind;
    f.description = std::move(description);
    f.get = [getter](const Component& c, const RefCodec& rc) {
      return FieldCodec<V>::write(V(std::invoke(getter, static_cast<const T&>(c))), rc);
    };
    f.set = [setter](Component& c, const nlohmann::json& j, const RefCodec& rc) {
      V tmp{};
      if (!FieldCodec<V>::read(j, tmp, rc)) return false;
      std::invoke(setter, static_cast<T&>(c), tmp);
      return true;
    };
    replace(std::move(f));
    return *this;
  }

 private:
  void replace(FieldInfo f) {
    for (auto& old : info_.fields)
      if (old.name == f.name) {
        old = std::move(f);
        return;
      }
    info_.fields.push_back(std::move(f));
  }
  ComponentInfo& info_;
};

class ComponentRegistry {
 public:
  // Registers (or extends) a component type; chain .field(...) / .property(...) on the result.
  template <class T>
  static ComponentTypeBuilder<T> add() {
    return ComponentTypeBuilder<T>(entry(T::staticType()));
  }
  static const ComponentInfo* find(std::string_view typeName);
  static const ComponentInfo* find(const TypeInfo& type);
  static std::vector<const ComponentInfo*> all();

 private:
  static ComponentInfo& entry(const TypeInfo& type);
};

template <class T>
template <class B>
ComponentTypeBuilder<T>& ComponentTypeBuilder<T>::inheritFields() {
  static_assert(std::is_base_of_v<B, T>);
  if (const ComponentInfo* base = ComponentRegistry::find(B::staticType()))
    for (const FieldInfo& f : base->fields) replace(f);
  return *this;
}

// Finds the asset an asset reference names: `path` as written, `type` the type asked for (the
// reference's "type", else the field's). An error says why there is none.
using AssetResolver = std::function<Result<Object*>(const std::string& path, const TypeInfo& type)>;

// Whether a JSON value has the form of an asset reference ({ "asset": "<path>", ... }).
bool isAssetReference(const nlohmann::json& value);

// A loaded template: an asset holding one node, and the resolver of the asset references in it.
class TemplateAsset : public Object {
  ENGINE_OBJECT(TemplateAsset, Object)

 public:
  TemplateAsset() = default;
  TemplateAsset(std::string name, nlohmann::json root, AssetResolver resolver = {})
      : Object(std::move(name)), root_(std::move(root)), resolver_(std::move(resolver)) {}
  const nlohmann::json& root() const { return root_; }
  const AssetResolver& assetResolver() const { return resolver_; }
  // Set by the loading side, which knows where the template's assets live.
  void setAssetResolver(AssetResolver resolver) { resolver_ = std::move(resolver); }

 private:
  nlohmann::json root_;
  AssetResolver resolver_;
};

// Parses a template text; an invalid-data error when it is not a JSON object (not found when the
// file cannot be opened).
Result<std::unique_ptr<TemplateAsset>> parseTemplate(std::string name, std::string_view text);
Result<std::unique_ptr<TemplateAsset>> loadTemplateFile(const std::string& path);

// Builds the tree of a node under `parent` (or at the root of the active scene). Every object is
// complete, fields and references set, before any awake or onEnable runs. An invalid-data error
// (nothing left behind) on a bad node. Asset references go to `resolver`.
Result<GameObject*> instantiate(const nlohmann::json& node, Transform* parent = nullptr,
                                const AssetResolver& resolver = {});
GameObject* instantiate(const TemplateAsset& asset, Transform* parent = nullptr);
// Writes a live tree as a node (components that are not registered keep no fields).
nlohmann::json serialize(const GameObject& root);
// Builds every object of a scene file into the scene being loaded; not found when the file cannot
// be opened, invalid data when it or one of its nodes is malformed.
Status instantiateSceneFile(const std::string& path);

}  // namespace engine
