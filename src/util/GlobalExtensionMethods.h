#pragma once
// Small operations the host shares: dictionary conveniences, read-only views, rethrowing, component
// lookup, flag arithmetic on 32- and 64-bit integers, partial overwrites of vectors and colours,
// transform setters that return the transform, and the world rectangle of an interface element.
//
// None of them keeps state; all run on the calling thread. Dictionaries are any map with the
// standard find / emplace interface (std::map, std::unordered_map); the read-only forms take a
// ReadOnlyDictionary view or a const map.
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Transform.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"
#include "engine/render/Renderers.h"
#include "engine/ui/Canvas.h"

namespace halvorn {

// A read-only view of a map's storage: later changes to the map show through it.
template <class Map>
class ReadOnlyDictionary {
 public:
  using key_type = typename Map::key_type;
  using mapped_type = typename Map::mapped_type;
  using value_type = typename Map::value_type;
  using const_iterator = typename Map::const_iterator;

  explicit ReadOnlyDictionary(const Map& map) : map_(&map) {}

  size_t size() const { return map_->size(); }
  bool empty() const { return map_->empty(); }
  bool contains(const key_type& key) const { return map_->find(key) != map_->end(); }
  // Throws std::out_of_range for a missing key, as the map's own at() does.
  const mapped_type& at(const key_type& key) const { return map_->at(key); }
  const_iterator find(const key_type& key) const { return map_->find(key); }
  const_iterator begin() const { return map_->begin(); }
  const_iterator end() const { return map_->end(); }

 private:
  const Map* map_;
};

namespace GlobalExtensionMethods {

namespace detail {
template <class F, class D>
concept ValueFactory =
    std::invocable<F, const typename D::key_type&> && !std::convertible_to<F, typename D::mapped_type>;
template <class T>
concept FlagInteger = std::integral<T> && !std::same_as<T, bool> && (sizeof(T) == 4 || sizeof(T) == 8);
}  // namespace detail

// ---- dictionaries -------------------------------------------------------------------------------

// The value stored under `key`, else `defaultValue`. The dictionary is not changed.
template <class D>
typename D::mapped_type GetOrDefault(const D& dictionary, const typename D::key_type& key,
                                     const typename D::mapped_type& defaultValue = {}) {
  auto it = dictionary.find(key);
  return it != dictionary.end() ? it->second : defaultValue;
}

// The value stored under `key`, else `defaultFactory(key)`, which is not stored.
template <class D, class F>
requires detail::ValueFactory<F, D>
typename D::mapped_type GetOrDefault(const D& dictionary, const typename D::key_type& key, F&& defaultFactory) {
  auto it = dictionary.find(key);
  if (it != dictionary.end()) return it->second;
  return std::invoke(std::forward<F>(defaultFactory), key);
}

// The value stored under `key`; when there is none, `defaultValue` is stored under it first.
template <class D>
typename D::mapped_type& GetOrAdd(D& dictionary, const typename D::key_type& key,
                                  const typename D::mapped_type& defaultValue = {}) {
  auto it = dictionary.find(key);
  if (it == dictionary.end()) it = dictionary.emplace(key, defaultValue).first;
  return it->second;
}

// The value stored under `key`; when there is none, `defaultFactory(key)` is stored under it first.
// The factory runs only for a missing key.
template <class D, class F>
requires detail::ValueFactory<F, D>
typename D::mapped_type& GetOrAdd(D& dictionary, const typename D::key_type& key, F&& defaultFactory) {
  auto it = dictionary.find(key);
  if (it == dictionary.end()) it = dictionary.emplace(key, std::invoke(std::forward<F>(defaultFactory), key)).first;
  return it->second;
}

// Stores and returns (the stored value, or `defaultValue` when there is none) + `count`.
template <class D>
typename D::mapped_type Increment(D& dictionary, const typename D::key_type& key, const typename D::mapped_type& count,
                                  const typename D::mapped_type& defaultValue = {}) {
  auto it = dictionary.find(key);
  if (it == dictionary.end()) it = dictionary.emplace(key, defaultValue).first;
  it->second = it->second + count;
  return it->second;
}

// Read-only views of the same storage.
template <class T>
std::span<const T> AsReadOnly(const std::vector<T>& array) {
  return std::span<const T>(array);
}
template <class T, size_t N>
std::span<const T, N> AsReadOnly(const T (&array)[N]) {
  return std::span<const T, N>(array);
}
template <class D>
requires requires {
  typename D::key_type;
  typename D::mapped_type;
}
ReadOnlyDictionary<D> AsReadOnly(const D& dictionary) { return ReadOnlyDictionary<D>(dictionary); }

// Raises a caught error again: the very object first thrown, so whatever it recorded of where it
// came from is kept. A null pointer raises std::invalid_argument.
[[noreturn]] void Throw(const std::exception_ptr& exception);
// The same, usable where a value of type R is expected (`return Throw<int>(e);`).
template <class R>
[[noreturn]] R Throw(const std::exception_ptr& exception) {
  GlobalExtensionMethods::Throw(exception);
}

// ---- components ---------------------------------------------------------------------------------

// The scene object's component of type T, added when there is none; null for no object.
template <class T>
T* GetOrAddComponent(engine::GameObject* gameObject) {
  return gameObject ? gameObject->getOrAddComponent<T>() : nullptr;
}
// The same for the scene object the component belongs to.
template <class T>
T* GetOrAddComponent(const engine::Component* component) {
  return component ? GetOrAddComponent<T>(component->gameObject()) : nullptr;
}

// ---- flags --------------------------------------------------------------------------------------

// True when every bit of `flag` is set in `value` (so always for a flag of 0).
template <detail::FlagInteger T>
constexpr bool HasFlag(T value, std::type_identity_t<T> flag) {
  return (value & flag) == flag;
}
template <detail::FlagInteger T>
constexpr T SetFlag(T value, std::type_identity_t<T> flag) {
  return value | flag;
}
template <detail::FlagInteger T>
constexpr T UnsetFlag(T value, std::type_identity_t<T> flag) {
  return value & ~flag;
}
template <detail::FlagInteger T>
constexpr T FlipFlag(T value, std::type_identity_t<T> flag) {
  return value ^ flag;
}

// ---- partial overwrites -------------------------------------------------------------------------
// Each component that is given replaces that component; the others stay.

engine::Vector2 Overwrite(engine::Vector2 v, std::optional<float> x = {}, std::optional<float> y = {});
engine::Vector3 Overwrite(engine::Vector3 v, std::optional<float> x = {}, std::optional<float> y = {},
                          std::optional<float> z = {});
engine::Vector4 Overwrite(engine::Vector4 v, std::optional<float> x = {}, std::optional<float> y = {},
                          std::optional<float> z = {}, std::optional<float> w = {});
engine::Vector2Int Overwrite(engine::Vector2Int v, std::optional<int32_t> x = {}, std::optional<int32_t> y = {});
engine::Vector3Int Overwrite(engine::Vector3Int v, std::optional<int32_t> x = {}, std::optional<int32_t> y = {},
                             std::optional<int32_t> z = {});
engine::Color Overwrite(engine::Color c, std::optional<float> r = {}, std::optional<float> g = {},
                        std::optional<float> b = {}, std::optional<float> a = {});

// A sprite renderer's colour, whole or by the components given; returns the renderer.
engine::render::SpriteRenderer& SetColor(engine::render::SpriteRenderer& renderer, const engine::Color& color);
engine::render::SpriteRenderer& SetColor(engine::render::SpriteRenderer& renderer, std::optional<float> r = {},
                                         std::optional<float> g = {}, std::optional<float> b = {},
                                         std::optional<float> a = {});

// ---- transforms ---------------------------------------------------------------------------------
// Each returns the transform it was given, so calls chain.

engine::Transform& SetPosition(engine::Transform& t, const engine::Vector3& position);
engine::Transform& SetPosition(engine::Transform& t, std::optional<float> x = {}, std::optional<float> y = {},
                               std::optional<float> z = {});
engine::Transform& SetLocalPosition(engine::Transform& t, const engine::Vector3& position);
engine::Transform& SetLocalPosition(engine::Transform& t, std::optional<float> x = {}, std::optional<float> y = {},
                                    std::optional<float> z = {});
engine::Transform& SetRotation(engine::Transform& t, const engine::Quaternion& rotation);
engine::Transform& SetLocalRotation(engine::Transform& t, const engine::Quaternion& rotation);
engine::Transform& SetEulerAngles(engine::Transform& t, const engine::Vector3& angles);
engine::Transform& SetEulerAngles(engine::Transform& t, std::optional<float> x = {}, std::optional<float> y = {},
                                  std::optional<float> z = {});
engine::Transform& SetLocalEulerAngles(engine::Transform& t, const engine::Vector3& angles);
engine::Transform& SetLocalEulerAngles(engine::Transform& t, std::optional<float> x = {}, std::optional<float> y = {},
                                       std::optional<float> z = {});
engine::Transform& SetLocalScale(engine::Transform& t, const engine::Vector3& scale);
engine::Transform& SetLocalScale(engine::Transform& t, std::optional<float> x = {}, std::optional<float> y = {},
                                 std::optional<float> z = {});

// Its argument as the type named: `StaticCast<Component*>(transform)`. Only implicit conversions
// (an upcast, a widening) are allowed.
template <class T>
T StaticCast(std::type_identity_t<T> t) {
  return t;
}

// ---- interface elements -------------------------------------------------------------------------

// The element's rectangle from its lower-left and upper-right corners in world space: position =
// the lower-left point, size = upper-right minus lower-left (x and y only).
engine::Rect GetScreenRect(const engine::RectTransform& rectTransform);
// The nearest canvas on the element or its parents (active objects only); null when none.
engine::ui::Canvas* GetCanvas(const engine::RectTransform& rectTransform);
// Places the element over a screen rectangle: the rectangle's lower-left and upper-right screen
// points, seen through `cameraHint` (null: screen pixels are world units, as on an overlay canvas),
// become points on the element's plane; anchors and pivot become (0, 0), the size the difference of
// the two points and the world position the lower-left one. False (the element unchanged) when
// either point does not meet the plane. Without a camera argument the camera of the root of the
// element's canvas is used.
bool SetScreenRect(engine::RectTransform& rectTransform, const engine::Rect& rect, const engine::Camera* cameraHint);
bool SetScreenRect(engine::RectTransform& rectTransform, const engine::Rect& rect);

// ---- sequences ----------------------------------------------------------------------------------

// A sequence holding only `t`.
template <class T>
std::vector<std::decay_t<T>> ToSingleEnumerable(T&& t) {
  std::vector<std::decay_t<T>> out;
  out.push_back(std::forward<T>(t));
  return out;
}

}  // namespace GlobalExtensionMethods
}  // namespace halvorn
