/*
 * Turns trees of scene objects into JSON and back. Writing walks a live tree and stores the
 * registered fields of its components through the codecs. Reading first creates the whole tree,
 * held inactive, then sets the fields and activates the tree last, so a reference can reach a node
 * that comes later in the text. A deep copy runs these two passes back to back, with a side list
 * carrying the assets the tree refers to. The component registry, one per process, decides which
 * fields are written and read, so a type has to be registered before its trees pass through here.
 */
#include "engine/core/Template.h"

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/RectTransform.h"
#include "engine/core/World_private.h"

namespace engine {
using detail::Lifecycle;
using nlohmann::json;

// ---- codecs ----------------------------------------------------------------------------------

bool FieldCodec<bool>::read(const json& j, bool& out, const RefCodec&) {
  // Numbers do not count as a bool: 1 is refused, and out keeps its value.
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}
bool FieldCodec<int32_t>::read(const json& j, int32_t& out, const RefCodec&) {
  // A number written with a fraction part is refused, even 3.0, since the parser stores it as a
  // float.
  if (!j.is_number_integer()) return false;
  int64_t v = j.get<int64_t>();
  // The range is checked in 64 bits before narrowing: 2147483648 is refused instead of wrapping to
  // a negative number.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}
bool FieldCodec<int64_t>::read(const json& j, int64_t& out, const RefCodec&) {
  if (!j.is_number_integer()) return false;
  out = j.get<int64_t>();
  return true;
}
bool FieldCodec<uint32_t>::read(const json& j, uint32_t& out, const RefCodec&) {
  if (!j.is_number_integer()) return false;
  int64_t v = j.get<int64_t>();
  // Accepts 0 to 4294967295; -1 is refused rather than turning into the largest value.
  if (v < 0 || v > int64_t(UINT32_MAX)) return false;
  out = uint32_t(v);
  return true;
}
bool FieldCodec<float>::read(const json& j, float& out, const RefCodec&) {
  // Whole numbers are fine here, so a template may write 1 for 1.0.
  if (!j.is_number()) return false;
  out = j.get<float>();
  return true;
}
bool FieldCodec<double>::read(const json& j, double& out, const RefCodec&) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}
bool FieldCodec<std::string>::read(const json& j, std::string& out, const RefCodec&) {
  // Null reads as the empty string, which lets a caller clear a string field by setting it to
  // null.
  if (j.is_null()) {
    out.clear();
    return true;
  }
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

namespace {
// Reads exactly n numbers; a list of another length fails. When a later element is bad, out is
// already partly filled, so the callers read into a local array and copy it only on success.
bool floats(const json& j, size_t n, float* out) {
  if (!j.is_array() || j.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}
}  // namespace

json FieldCodec<Vector2>::write(const Vector2& v, const RefCodec&) { return {v.x, v.y}; }
bool FieldCodec<Vector2>::read(const json& j, Vector2& o, const RefCodec&) {
  float f[2];
  if (!floats(j, 2, f)) return false;
  o = {f[0], f[1]};
  return true;
}
json FieldCodec<Vector3>::write(const Vector3& v, const RefCodec&) { return {v.x, v.y, v.z}; }
bool FieldCodec<Vector3>::read(const json& j, Vector3& o, const RefCodec&) {
  float f[3];
  if (!floats(j, 3, f)) return false;
  o = {f[0], f[1], f[2]};
  return true;
}
json FieldCodec<Vector4>::write(const Vector4& v, const RefCodec&) { return {v.x, v.y, v.z, v.w}; }
bool FieldCodec<Vector4>::read(const json& j, Vector4& o, const RefCodec&) {
  float f[4];
  if (!floats(j, 4, f)) return false;
  o = {f[0], f[1], f[2], f[3]};
  return true;
}
json FieldCodec<Quaternion>::write(const Quaternion& v, const RefCodec&) { return {v.x, v.y, v.z, v.w}; }
// The order is x, y, z, w, as write gives it; the values are taken as they stand, without
// normalising.
bool FieldCodec<Quaternion>::read(const json& j, Quaternion& o, const RefCodec&) {
  float f[4];
  if (!floats(j, 4, f)) return false;
  o = {f[0], f[1], f[2], f[3]};
  return true;
}
json FieldCodec<Color>::write(const Color& v, const RefCodec&) { return {v.r, v.g, v.b, v.a}; }
bool FieldCodec<Color>::read(const json& j, Color& o, const RefCodec&) {
  float f[4];
  if (floats(j, 4, f)) {
    o = {f[0], f[1], f[2], f[3]};
    return true;
  }
  // Three numbers mean an opaque colour: [1, 0, 0] gives alpha 1. A list of four with a bad
  // element fails here too, by its length.
  if (floats(j, 3, f)) {
    o = {f[0], f[1], f[2], 1.f};
    return true;
  }
  return false;
}
json FieldCodec<Rect>::write(const Rect& v, const RefCodec&) { return {v.x, v.y, v.width, v.height}; }
bool FieldCodec<Rect>::read(const json& j, Rect& o, const RefCodec&) {
  float f[4];
  if (!floats(j, 4, f)) return false;
  o = {f[0], f[1], f[2], f[3]};
  return true;
}

json FieldCodec<Color32>::write(const Color32& v, const RefCodec&) { return {v.r, v.g, v.b, v.a}; }
bool FieldCodec<Color32>::read(const json& j, Color32& o, const RefCodec&) {
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) return false;
  // Alpha starts at 255, so a list of three leaves it opaque: [255, 128, 0] gives (255, 128, 0,
  // 255). Fractions and values such as 256 are refused.
  uint8_t c[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number_integer()) return false;
    int64_t v = j[i].get<int64_t>();
    if (v < 0 || v > 255) return false;
    c[i] = uint8_t(v);
  }
  o = {c[0], c[1], c[2], c[3]};
  return true;
}

// ---- registry --------------------------------------------------------------------------------

namespace {
// Two indexes over the same entries: byType owns them, byName only points at them. The entries are
// on the heap, so their addresses hold while the maps grow.
struct Registry {
  std::mutex mutex;
  std::map<const TypeInfo*, std::unique_ptr<ComponentInfo>> byType;
  std::map<std::string, ComponentInfo*, std::less<>> byName;
};
// Created on first use, so registration can run from static initialisers in whatever order, and
// never deleted, so it can still be used while statics are destroyed at exit.
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}
}  // namespace

const FieldInfo* ComponentInfo::field(std::string_view name) const {
  for (auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Finds or creates the entry of a type, so registering a type twice extends the same entry. The
// lock covers the maps only: the builder adds fields to the returned entry after it is released.
ComponentInfo& ComponentRegistry::entry(const TypeInfo& type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.byType[&type];
  if (!slot) {
    slot = std::make_unique<ComponentInfo>();
    slot->type = &type;
    // A second type with the same name takes over the name lookup, while the first can still be
    // found by its TypeInfo.
    r.byName[type.name] = slot.get();
  }
  return *slot;
}

const ComponentInfo* ComponentRegistry::find(std::string_view typeName) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(typeName);
  return it == r.byName.end() ? nullptr : it->second;
}

// Looks up by the address of the TypeInfo, so a copy of one would not match.
const ComponentInfo* ComponentRegistry::find(const TypeInfo& type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byType.find(&type);
  return it == r.byType.end() ? nullptr : it->second.get();
}

// The list comes out sorted by type name, because it follows the byName map.
std::vector<const ComponentInfo*> ComponentRegistry::all() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<const ComponentInfo*> out;
  for (auto& [name, info] : r.byName) out.push_back(info);
  return out;
}

// ---- writing ---------------------------------------------------------------------------------

namespace {

// Climbs from t to root collecting sibling indices, then reverses them so they read from the root
// down: the third child of the root's first child gives [0, 2], and the root itself gives [].
json indexPath(const Transform* root, const Transform* t) {
  std::vector<int> path;
  for (; t && t != root; t = t->parent()) path.push_back(t->getSiblingIndex());
  return json(std::vector<int>(path.rbegin(), path.rend()));
}

// Counts the components of exactly the same type that stand before c, so the second of two equal
// components gives 1. The reader counts the same way to find it again.
int componentIndex(const Component* c) {
  int k = 0;
  for (auto& other : c->gameObject()->components()) {
    if (other.get() == c) return k;
    if (&other->type() == &c->type()) ++k;
  }
  return 0;
}

// Objects outside the scene (assets) referenced by a tree being copied, by instance id: scene
// objects can be found again by id, assets only through this list.
using Externals = std::map<int32_t, Ref<Object>>;

// Makes the writing half of a reference codec for one tree. With externals given, it also collects
// the objects that are neither scene objects nor components, which a copy needs to find them
// again.
RefCodec writerFor(const GameObject& root, Externals* externals = nullptr) {
  RefCodec codec;
  // Null becomes JSON null. A component is written as its scene object plus its type name and
  // index among equals.
  codec.write = [rootT = root.transform(), externals](const Object* o) -> json {
    if (!o) return nullptr;
    const GameObject* g = dynamic_cast<const GameObject*>(o);
    const Component* c = dynamic_cast<const Component*>(o);
    if (c) g = c->gameObject();
    if (!g) {
      if (externals) (*externals)[o->instanceId()] = Ref<Object>(const_cast<Object*>(o));
      return json{{"id", o->instanceId()}};
    }
    json j;
    // Inside the tree a position is written, so the reference follows the copy; outside it the
    // instance id is, so the reference keeps naming the same live object.
    if (g->transform()->isChildOf(rootT))
      j["indexPath"] = indexPath(rootT, g->transform());
    else
      j["id"] = g->instanceId();
    if (c) {
      j["component"] = c->type().name;
      j["componentIndex"] = componentIndex(c);
    }
    return j;
  };
  return codec;
}

// The math codecs ignore their reference codec, so an empty one will do.
json writeTransform(const Transform& t) {
  RefCodec none;
  json j;
  j["position"] = FieldCodec<Vector3>::write(t.localPosition(), none);
  j["rotation"] = FieldCodec<Quaternion>::write(t.localRotation(), none);
  j["scale"] = FieldCodec<Vector3>::write(t.localScale(), none);
  if (auto* r = dynamic_cast<const RectTransform*>(&t)) {
    j["anchorMin"] = FieldCodec<Vector2>::write(r->anchorMin(), none);
    j["anchorMax"] = FieldCodec<Vector2>::write(r->anchorMax(), none);
    j["pivot"] = FieldCodec<Vector2>::write(r->pivot(), none);
    j["anchoredPosition"] = FieldCodec<Vector2>::write(r->anchoredPosition(), none);
    j["sizeDelta"] = FieldCodec<Vector2>::write(r->sizeDelta(), none);
    // readTransform does not use "position" for a rect; x and y come back from the anchored
    // position, so only z has to be kept beside it.
    j.erase("position");
    j["z"] = t.localPosition().z;
  }
  return j;
}

// Writes one object and, by recursion, everything below it, with the same codec throughout so that
// all references are relative to the one root.
json writeNode(const GameObject& g, const RefCodec& codec) {
  json node;
  node["name"] = g.name();
  node["active"] = g.activeSelf();
  node["layer"] = g.layer();
  node["tag"] = g.tag();
  bool rect = dynamic_cast<const RectTransform*>(g.transform()) != nullptr;
  if (rect) node["rect"] = true;
  node["transform"] = writeTransform(*g.transform());
  json comps = json::array();
  for (auto& c : g.components()) {
    // The transform already has its own entry, and the new object gets one on creation.
    if (c.get() == g.transform()) continue;
    json jc;
    jc["type"] = c->type().name;
    if (auto* b = dynamic_cast<const Behaviour*>(c.get())) jc["enabled"] = b->enabled();
    json fields = json::object();
    // An unregistered component is still listed, with an empty field set, so the copy has the
    // component with its default values.
    if (auto* info = ComponentRegistry::find(c->type()))
      for (auto& f : info->fields) fields[f.name] = f.get(*c, codec);
    jc["fields"] = std::move(fields);
    comps.push_back(std::move(jc));
  }
  node["components"] = std::move(comps);
  json kids = json::array();
  // Keeps the children in order; the numbers in an indexPath only lead to the right node if they
  // are rebuilt in this order.
  for (Transform* t : g.transform()->children()) kids.push_back(writeNode(*t->gameObject(), codec));
  node["children"] = std::move(kids);
  return node;
}

}  // namespace

json serialize(const GameObject& root) { return writeNode(root, writerFor(root)); }

// ---- reading ---------------------------------------------------------------------------------

bool isAssetReference(const json& value) {
  // Scene references have no "asset" string, so the two forms cannot be mixed up. Callers index
  // "asset" without checking once this has returned true.
  if (!value.is_object()) return false;
  auto it = value.find("asset");
  return it != value.end() && it->is_string();
}

namespace {

// The asset references of one instantiation: each (path, type) is resolved once, and each path
// that does not resolve is logged once, however many fields name it.
class AssetReferences {
 public:
  explicit AssetReferences(const AssetResolver& resolver) : resolver_(resolver) {}

  // The asset `ref` names, if it is a `want` (any type when null); null (logged) otherwise.
  Object* resolve(const json& ref, const TypeInfo* want) {
    const std::string path = ref["asset"].get<std::string>();
    // The lookup asks for the reference's own "type" if it has one, else the field's type, else
    // Object, which takes anything.
    const TypeInfo* type = want ? want : &Object::staticType();
    if (auto t = ref.find("type"); t != ref.end()) {
      const TypeInfo* named = t->is_string() ? findType(t->get<std::string>()) : nullptr;
      if (!named) {
        fail(path, "unknown asset type " + t->dump());
        return nullptr;
      }
      type = named;
    }
    // The type is part of the key, since one path may give different assets for different types,
    // such as a texture and a sprite.
    auto key = std::make_pair(path, type);
    if (auto it = found_.find(key); it != found_.end()) {
      Object* o = it->second.get();
      // The type is checked again on a cached hit: the entry may have been found for a field that
      // takes another type.
      return o && (!want || o->type().isA(*want)) ? o : nullptr;
    }
    Object* o = nullptr;
    if (!resolver_) {
      fail(path, "the template has no asset resolver");
    } else if (Result<Object*> r = resolver_(path, *type); !r) {
      fail(path, r.message());
    } else if (!(o = *r)) {
      fail(path, "no such asset");
    }
    // Failures are stored too, as null, so the resolver is not asked again for the same path and
    // type.
    found_[key] = Ref<Object>(o);
    if (o && want && !o->type().isA(*want)) {
      fail(path, std::string("it is a ") + o->type().name + ", the field takes a " + want->name);
      return nullptr;
    }
    return o;
  }

  // A field that refused the reference it was given (already logged when resolving failed).
  void refused(const json& ref, const std::string& field) {
    // Goes through fail, so if resolve already logged the path, that more exact reason stands and
    // this one is dropped.
    fail(ref["asset"].get<std::string>(), "field '" + field + "' cannot hold it");
  }

 private:
  void fail(const std::string& path, const std::string& why) {
    // insert reports false for a path already in the set, which keeps it to one message per path.
    if (!logged_.insert(path).second) return;
    Log::error("Template asset reference '" + path + "' not resolved (" + why + "); the field is left empty");
  }

  // Held by reference: the resolver has to outlive this object, which lasts for one build call.
  const AssetResolver& resolver_;
  std::map<std::pair<std::string, const TypeInfo*>, Ref<Object>> found_;
  std::set<std::string> logged_;
};

// Fields put aside while the tree is built, since a reference among them may name a node that does
// not exist yet.
struct PendingFields {
  Ref<Component> component;
  // Points into the caller's JSON, which must stay alive and unchanged until build has applied the
  // fields.
  const json* fields;
};

// Applies the keys that are present and leaves the others at their defaults. A bad value does not
// stop the rest from being applied, but the whole call then reports an error.
Status readTransform(Transform& t, const json& j) {
  RefCodec none;
  auto vec3 = [&](const char* key, auto setter) {
    // A missing key counts as success; only a value of the wrong shape fails.
    if (!j.contains(key)) return true;
    Vector3 v;
    if (!FieldCodec<Vector3>::read(j[key], v, none)) return false;
    setter(v);
    return true;
  };
  auto vec2 = [&](const char* key, auto setter) {
    if (!j.contains(key)) return true;
    Vector2 v;
    if (!FieldCodec<Vector2>::read(j[key], v, none)) return false;
    setter(v);
    return true;
  };
  if (!j.is_object()) return Error::invalidData("\"transform\" must be an object");
  bool ok = true;
  auto* r = dynamic_cast<RectTransform*>(&t);
  // A rect is placed by its anchors, pivot and size, with the anchored position set after them; a
  // "position" key is ignored for it.
  if (r) {
    ok &= vec2("anchorMin", [&](Vector2 v) { r->setAnchorMin(v); });
    ok &= vec2("anchorMax", [&](Vector2 v) { r->setAnchorMax(v); });
    ok &= vec2("pivot", [&](Vector2 v) { r->setPivot(v); });
    ok &= vec2("sizeDelta", [&](Vector2 v) { r->setSizeDelta(v); });
    ok &= vec2("anchoredPosition", [&](Vector2 v) { r->setAnchoredPosition(v); });
    // Reads x and y back from the transform, so it must come after anchoredPosition; otherwise it
    // would keep the old x and y.
    if (j.contains("z")) {
      if (!j["z"].is_number())
        ok = false;
      else
        r->setAnchoredPosition3D({r->anchoredPosition().x, r->anchoredPosition().y, j["z"].get<float>()});
    }
  } else {
    ok &= vec3("position", [&](Vector3 v) { t.setLocalPosition(v); });
  }
  ok &= vec3("scale", [&](Vector3 v) { t.setLocalScale(v); });
  if (j.contains("rotation")) {
    Quaternion q;
    if (FieldCodec<Quaternion>::read(j["rotation"], q, none))
      t.setLocalRotation(q);
    else
      ok = false;
  }
  if (!ok) return Error::invalidData("bad value in \"transform\"");
  return {};
}

// Creates the object, its components and its children depth first, without setting component
// fields. On an error it returns at once and leaves the removal of what was made to build.
Result<GameObject*> buildNode(const json& node, Transform* parent, std::vector<PendingFields>& pending,
                              std::vector<Ref<GameObject>>& built) {
  if (!node.is_object()) return Error::invalidData("a node must be an object");
  std::string name = node.value("name", std::string("GameObject"));
  bool rect = node.value("rect", false);
  GameObject* g = GameObject::create(name, rect);
  // Holding comes before components are added, so that none of them wakes before its fields are
  // set.
  Lifecycle::holdInactive(g);
  // Recorded before the first step that can fail. The root is therefore always the first entry,
  // which build uses to remove a half-built tree.
  built.emplace_back(g);
  if (parent) Lifecycle::attachForBuild(g, parent);
  if (node.contains("active") && node["active"].is_boolean())
    Lifecycle::setActiveSelfRaw(g, node["active"].get<bool>());
  if (node.contains("layer") && node["layer"].is_number_integer()) g->setLayer(node["layer"].get<int32_t>());
  if (node.contains("tag") && node["tag"].is_string()) g->setTag(node["tag"].get<std::string>());
  if (node.contains("transform"))
    if (auto t = readTransform(*g->transform(), node["transform"]); !t) return t.error();
  if (node.contains("components")) {
    const json& comps = node["components"];
    if (!comps.is_array()) return Error::invalidData("\"components\" must be a list");
    for (const json& jc : comps) {
      std::string type = jc.is_object() ? jc.value("type", std::string()) : std::string();
      const TypeInfo* info = findType(type);
      // The type must be known, creatable and a component; the name of some other engine type
      // fails the whole node.
      if (!info || !info->create || !info->isA(Component::staticType()))
        return Error::invalidData("unknown component type '" + type + "'");
      Component* c = g->addComponent(*info);
      if (!c) return Error::invalidData("component type '" + type + "' cannot be added");
      if (auto* b = dynamic_cast<Behaviour*>(c); b && jc.contains("enabled") && jc["enabled"].is_boolean())
        Lifecycle::setEnabledRaw(b, jc["enabled"].get<bool>());
      // The Ref and the pointer are enough to set the fields later, in the order the components
      // were met.
      if (jc.contains("fields")) pending.push_back({Ref<Component>(c), &jc["fields"]});
    }
  }
  if (node.contains("children")) {
    const json& kids = node["children"];
    if (!kids.is_array()) return Error::invalidData("\"children\" must be a list");
    for (const json& k : kids)
      if (auto child = buildNode(k, g->transform(), pending, built); !child) return child.error();
  }
  return g;
}

// Makes the reading half of the reference codec. It gives null for whatever it cannot find, and
// the field's codec turns that into a refusal. The result refers to assets and externals, so it
// must not outlive them.
RefCodec readerFor(GameObject* root, const Externals* externals, AssetReferences& assets) {
  RefCodec codec;
  codec.read = [rootRef = Ref<GameObject>(root), externals, &assets](const json& j, const TypeInfo* want) -> Object* {
    if (isAssetReference(j)) return assets.resolve(j, want);
    if (!j.is_object() || !rootRef) return nullptr;
    // Assets of a copied tree were written as a bare id, so they are looked up in the list first.
    // An id not found there goes on to the scene objects below.
    if (externals && !j.contains("component") && j.contains("id") && j["id"].is_number_integer()) {
      auto it = externals->find(j["id"].get<int32_t>());
      if (it != externals->end()) return it->second.get();
    }
    GameObject* g = nullptr;
    if (j.contains("indexPath") && j["indexPath"].is_array()) {
      Transform* t = rootRef->transform();
      // Walks down one index per level: [0, 2] takes the first child, then its third. An index
      // outside the children gives null; an empty list stays at the root.
      for (auto& i : j["indexPath"]) {
        if (!i.is_number_integer() || !t) return nullptr;
        int k = i.get<int>();
        if (k < 0 || k >= t->childCount()) return nullptr;
        t = t->getChild(k);
      }
      g = t ? t->gameObject() : nullptr;
    } else if (j.contains("path") && j["path"].is_string()) {
      // The form used in hand-written templates, resolved by names from the root of the new tree.
      Transform* t = rootRef->transform()->find(j["path"].get<std::string>());
      g = t ? t->gameObject() : nullptr;
    } else if (j.contains("id") && j["id"].is_number_integer() && detail::World::current) {
      auto& objs = detail::World::current->objects;
      auto it = objs.find(j["id"].get<int32_t>());
      g = it == objs.end() ? nullptr : it->second.get();
    }
    if (!g) return nullptr;
    if (j.contains("component") && j["component"].is_string()) {
      std::string type = j["component"].get<std::string>();
      int index = j.value("componentIndex", 0);
      // The index goes down only on a type match. With index 1 and two Images, the first match
      // lowers it to 0 and the second is returned.
      for (auto& c : g->components())
        if (type == c->type().name && index-- == 0) return c.get();
      return nullptr;
    }
    // Without "component" the field's own type decides: a field that takes an Image and names only
    // an object gets the Image on that object.
    if (want && want->isA(Component::staticType()) && !want->isA(GameObject::staticType()))
      return g->getComponent(*want);
    return g;
  };
  return codec;
}

// Runs the steps in their required order: create all nodes, set all fields, then activate. The
// externals are given only for a copy and are null for a template.
Result<GameObject*> build(const json& node, Transform* parent, const Externals* externals,
                          const AssetResolver& resolver) {
  std::vector<PendingFields> pending;
  std::vector<Ref<GameObject>> built;
  auto made = buildNode(node, parent, pending, built);
  if (!made) {
    // Nothing ran on the half-built tree yet: remove it without hooks firing into user code.
    if (!built.empty() && built.front()) destroyImmediate(built.front().get());
    return made.error();
  }
  GameObject* root = *made;
  // One per build, so the cache and the list of logged paths start afresh with each instantiation.
  AssetReferences assets(resolver);
  RefCodec codec = readerFor(root, externals, assets);
  for (auto& p : pending) {
    // Skips a component that its Ref no longer holds, and a "fields" value that is not an object.
    if (!p.component || !p.fields->is_object()) continue;
    const ComponentInfo* info = ComponentRegistry::find(p.component->type());
    for (auto& [key, value] : p.fields->items()) {
      const FieldInfo* f = info ? info->field(key) : nullptr;
      if (!f) continue;  // unknown fields are ignored, so old templates keep loading
      if (f->set(*p.component, value, codec)) continue;
      // Only asset references empty the field on failure; another value that does not fit leaves
      // the default in place and is logged as a warning.
      if (isAssetReference(value)) {
        // A reference that did not resolve (or does not fit) leaves the field empty.
        assets.refused(value, key);
        (void)f->set(*p.component, nullptr, codec);
      } else {
        Log::warning("Template field '" + key + "' of " + p.component->type().name + " on '" + p.component->name() +
                     "' has a value of the wrong kind; kept the default");
      }
    }
  }
  // A root without a parent counts as having an active one. This refresh comes last because it
  // ends the held state, and hooks may run from here on.
  bool parentActive = parent ? parent->gameObject()->activeInHierarchy() : true;
  Lifecycle::refreshActive(root, parentActive);
  return root;
}

}  // namespace

Result<GameObject*> instantiate(const json& node, Transform* parent, const AssetResolver& resolver) {
  return build(node, parent, nullptr, resolver);
}

// Passes on the template's own resolver, and turns an error into a log line and null, so callers
// must check for null.
GameObject* instantiate(const TemplateAsset& asset, Transform* parent) {
  auto g = instantiate(asset.root(), parent, asset.assetResolver());
  if (!g) {
    Log::error("Template '" + asset.name() + "' could not be instantiated: " + g.message());
    return nullptr;
  }
  return *g;
}

namespace {
// Copies by writing the original to JSON and building from it. Only registered fields are carried
// over; the others start at their defaults.
GameObject* copyTree(const GameObject& original, Transform* parent, bool worldPositionStays, bool rect) {
  Externals externals;
  json node = writeNode(original, writerFor(original, &externals));
  node["name"] = original.name() + "(Clone)";
  // Forces a rect transform on the root alone; the children keep the kind they were written with.
  if (rect) node["rect"] = true;
  // References that pointed into the original now point into the copy (indexPath); ones that
  // pointed outside keep pointing there (id).
  auto built = build(node, parent, &externals, {});
  if (!built) {
    Log::error("Instantiate of '" + original.name() + "' failed: " + built.message());
    return nullptr;
  }
  GameObject* copy = *built;
  // The node holds local values, which mean something else under another parent. An original at
  // local x 1 under a parent at x 10 would land at 1 without a parent; this puts it back at 11.
  if (!parent || worldPositionStays) {
    copy->transform()->setPosition(original.transform()->position());
    copy->transform()->setRotation(original.transform()->rotation());
  }
  return copy;
}
}  // namespace

GameObject* instantiate(const GameObject& original, Transform* parent, bool worldPositionStays) {
  return copyTree(original, parent, worldPositionStays, false);
}

// The copy keeps its local values under the new parent, as the world position is not asked to
// stay.
GameObject* instantiateWithRect(const GameObject& original, Transform* parent) {
  return copyTree(original, parent, false, true);
}

Result<std::unique_ptr<TemplateAsset>> parseTemplate(std::string name, std::string_view text) {
  // Parsing without exceptions: bad text gives a discarded value, which the next line turns into
  // an error.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Error::invalidData("not a JSON object");
  return std::make_unique<TemplateAsset>(std::move(name), std::move(j));
}

// The path becomes the template's name. The template has no resolver yet; until one is set, its
// asset references are logged and left empty.
Result<std::unique_ptr<TemplateAsset>> loadTemplateFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::notFound("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return parseTemplate(path, ss.str());
}

// Each entry of "objects" is built as a tree of its own, so an indexPath or path in it cannot
// reach into another entry.
Status instantiateSceneFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::notFound("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  json j = json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("objects") || !j["objects"].is_array())
    return Error::invalidData("a scene file is an object with an \"objects\" list");
  // No resolver is passed, so asset references in a scene file are logged and stay empty. The
  // first bad node ends the loop with its error.
  for (const json& node : j["objects"])
    if (auto g = instantiate(node, nullptr); !g) return g.error();
  return {};
}

}  // namespace engine
