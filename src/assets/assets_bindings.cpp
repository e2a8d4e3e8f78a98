// The loading facade as the scripts see it: SingletonComponent_LoadManager.Instance:LoadAsync(path,
// function(obj) ... end), LoadManager.UseResourceOnly, ...
#include "assets/AssetsBindings.h"
#include "assets/LoadManager.h"
#include "base/BaseBindings.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace halvorn {
namespace {

using engine::Object;
using engine::TypeInfo;
using ObjectCallback = std::function<void(Object*)>;

LoadManager* instance() { return LoadManager::Instance(); }
bool useResourceOnly() { return LoadManager::UseResourceOnly(); }
void setUseResourceOnly(bool on) { LoadManager::SetUseResourceOnly(on); }
std::string streamingAssetsPath() { return LoadManager::GetStreamingAssetsPath(); }

// The asset type is optional for the scripts (nil or absent: any type).
void loadAsync(LoadManager& m, std::string path, ObjectCallback cb, const TypeInfo* type) {
  m.LoadAsync(std::move(path), std::move(cb), type);
}
Object* loadSync(LoadManager& m, std::string path, const TypeInfo* type) { return m.LoadSync(std::move(path), type); }
void loadSpriteAsync(LoadManager& m, std::string path, ObjectCallback cb) {
  m.LoadSpriteAsync(std::move(path), [cb = std::move(cb)](engine::Sprite* s) {
    if (cb) cb(s);
  });
}
Object* loadSpriteSync(LoadManager& m, std::string path) { return m.LoadSpriteSync(std::move(path)); }
void loadMultiAsync(LoadManager& m, std::string path, ObjectCallback cb, const TypeInfo* type) {
  m.LoadMultiAsync(std::move(path), std::move(cb), type);
}
void loadManifest(LoadManager& m, std::function<void()> cb) { m.LoadManifest(std::move(cb)); }
void unloadUnused(LoadManager& m, bool all) { m.UnloadUnusedBundles(all); }
void unloadBundle(LoadManager& m, std::string name, bool all) { m.UnloadBundle(std::move(name), all); }

}  // namespace

void RegisterAssetsBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("assets")) return;
  engine::lua::registerEngineBindings(s);
  RegisterBaseBindings(s);
  s.beginClass<SingletonComponent<LoadManager>, engine::Behaviour>(
       engine::lua::genericName("SingletonComponent", {"LoadManager"}))
      .staticReadonly<&instance>("Instance")
      .endClass();
  s.beginClass<LoadManager, SingletonComponent<LoadManager>>("LoadManager")
      .staticFunction<&streamingAssetsPath>("GetStreamingAssetsPath")
      .staticProperty<&useResourceOnly, &setUseResourceOnly>("UseResourceOnly")
      .method<&LoadManager::Initialise>("Initialise")
      .method<&loadManifest>("LoadManifest")
      .method<&unloadUnused>("UnloadUnusedBundles", engine::lua::defaults(false))
      .method<&unloadBundle>("UnloadBundle", engine::lua::defaults(false))
      .method<&loadAsync>("LoadAsync")
      .method<&loadSync>("LoadSync")
      .method<&loadSpriteAsync>("LoadSpriteAsync")
      .method<&loadSpriteSync>("LoadSpriteSync")
      .method<&loadMultiAsync>("LoadMultiAsync")
      .method<&LoadManager::ResourceLoadText>("ResourceLoadText")
      .method<&LoadManager::ResourceLoadBytes>("ResourceLoadBytes")
      .endClass();
}

}  // namespace halvorn
