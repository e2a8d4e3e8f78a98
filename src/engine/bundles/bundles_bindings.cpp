// Asset bundles as scripts see them: a bundle opened from a file or from bytes stays open until
// the script unloads it; its assets load by name with or without a type. The manifest bundle's
// "AssetBundleManifest" asset lists the build's bundles, hashes and dependencies.
#include <string>
#include <vector>

#include "engine/bundles/Bundle.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::lua {
namespace {

AssetBundle* loadFromFile(const std::string& path) { return AssetBundle::loadFromFile(path); }
// With no name from the script, the fixed name "memory" is passed, so bundles opened this way
// share it; the two-argument form below lets the script choose.
AssetBundle* loadFromMemory1(std::string bytes) { return AssetBundle::loadFromMemory(std::move(bytes), "memory"); }
AssetBundle* loadFromMemory2(std::string bytes, std::string name) {
  return AssetBundle::loadFromMemory(std::move(bytes), std::move(name));
}
void unload(AssetBundle& bundle, bool unloadAllLoadedAssets) {
  AssetBundle::unloadLoaded(&bundle, unloadAllLoadedAssets);
}
void unloadAll(bool unloadAllLoadedAssets) { AssetBundle::unloadAllLoaded(unloadAllLoadedAssets); }

// The typed and untyped forms are separate functions because the core call takes its type as an
// optional pointer. The typed wrappers here take a reference and pass its address, so a null type
// never comes from them.
Object* loadAsset1(AssetBundle& b, std::string_view name) { return b.loadAsset(name); }
Object* loadAsset2(AssetBundle& b, std::string_view name, const TypeInfo& type) { return b.loadAsset(name, &type); }
std::vector<Object*> loadAll0(AssetBundle& b) { return b.loadAllAssets(); }
std::vector<Object*> loadAll1(AssetBundle& b, const TypeInfo& type) { return b.loadAllAssets(&type); }
std::vector<Object*> withSub1(AssetBundle& b, std::string_view name) { return b.loadAssetWithSubAssets(name); }
std::vector<Object*> withSub2(AssetBundle& b, std::string_view name, const TypeInfo& type) {
  return b.loadAssetWithSubAssets(name, &type);
}

std::optional<Hash128> hashParse(std::string_view text) { return Hash128::parse(text); }
std::string hashStr(const Hash128& h) { return h.toString(); }
bool hashEq(const Hash128& a, const Hash128& b) { return a == b; }

}  // namespace

void registerBundlesBindings(LuaState& s) {
  // A second call for the same state stops here, before any type is declared again.
  if (!s.registerOnce("engine.bundles")) return;
  // Runs before the classes below, which name Object as their base without declaring it here.
  registerCoreBindings(s);

  // Lua compares userdata by identity unless __eq is given, so the metamethod makes two separately
  // obtained hashes compare by value.
  s.beginValueType<Hash128>("Engine.Hash128")
      .staticFunction<&hashParse>("Parse")
      .readonly<&Hash128::isValid>("isValid")
      .method<&Hash128::toString>("ToString")
      .metamethod<&hashEq>("__eq")
      .metamethod<&hashStr>("__tostring")
      .endClass();

  // Two functions in one entry share a script name and differ in argument count: LoadAsset takes a
  // name or a name and a type, LoadAllAssets nothing or a type. A new overload needs a
  // distinguishable argument list.
  s.beginClass<AssetBundle, Object>("Engine.AssetBundle")
      .staticFunction<&loadFromFile>("LoadFromFile")
      .staticFunction<&loadFromMemory1, &loadFromMemory2>("LoadFromMemory")
      .staticFunction<&AssetBundle::getAllLoadedAssetBundles>("GetAllLoadedAssetBundles")
      .staticFunction<&unloadAll>("UnloadAllAssetBundles")
      .method<&AssetBundle::getAllAssetNames>("GetAllAssetNames")
      .method<&AssetBundle::contains>("Contains")
      .readonly<&AssetBundle::isUnloaded>("isUnloaded")
      .method<&loadAsset1, &loadAsset2>("LoadAsset")
      .method<&loadAll0, &loadAll1>("LoadAllAssets")
      .method<&withSub1, &withSub2>("LoadAssetWithSubAssets")
      .method<&unload>("Unload")
      .endClass();

  // This entry has no static function, so it gives scripts no way to open a manifest by itself;
  // the object comes from loading the bundle's asset.
  s.beginClass<AssetBundleManifest, Object>("Engine.AssetBundleManifest")
      .method<&AssetBundleManifest::getAllAssetBundles>("GetAllAssetBundles")
      .method<&AssetBundleManifest::getAssetBundleHash>("GetAssetBundleHash")
      .method<&AssetBundleManifest::getDirectDependencies>("GetDirectDependencies")
      .method<&AssetBundleManifest::getAllDependencies>("GetAllDependencies")
      .endClass();
}

}  // namespace engine::lua
