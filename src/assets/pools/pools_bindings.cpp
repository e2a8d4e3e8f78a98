// PoolManager as the scripts see it: PoolManager.Spawn("Effect/Hit.prefab", function(go) ... end),
// local copy = PoolManager.SpawnTemplate(template, true), PoolManager.Free(copy),
// PoolManager.objRoot, MonoSingleton_PoolManager.Instance.
#include <mutex>

#include "assets/AssetsBindings.h"
#include "assets/pools/PoolManager.h"
#include "assets/pools/PoolsBindings.h"
#include "base/BaseBindings.h"
#include "engine/core/Template.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace halvorn {
namespace {

using M = PoolManager;
using engine::GameObject;

// The overloads of M::Spawn share one name and the binding below takes function addresses as
// template arguments, so each overload gets a wrapper with a name of its own. The callback arrives
// by value and is moved on.
void spawn2(const std::string& path, M::SpawnCallback cb) { M::Spawn(path, std::move(cb)); }
void spawn4(const std::string& path, engine::Vector3 position, engine::Quaternion rotation, M::SpawnCallback cb) {
  M::Spawn(path, position, rotation, std::move(cb));
}
GameObject* spawnTemplate1(GameObject* source) { return M::SpawnTemplate(source); }
GameObject* spawnTemplate2(GameObject* source, bool identity) { return M::SpawnTemplate(source, identity); }
void freeObject(GameObject* obj) { M::Free(obj); }
// Gives scripts the plain pointer in place of the reference object that holds it.
GameObject* objRoot() { return M::objRoot.get(); }

}  // namespace

void RegisterPoolsComponents() {
  // The flag is shared by the whole process while the bindings are set up per Lua state, so a
  // second state passes here without adding PoolManager to the component registry again.
  static std::once_flag once;
  std::call_once(once, [] { engine::ComponentRegistry::add<PoolManager>(); });
}

void RegisterPoolsBindings(engine::lua::LuaState& s) {
  if (!s.registerOnce("pools")) return;
  engine::lua::registerEngineBindings(s);
  RegisterBaseBindings(s);
  RegisterAssetsBindings(s);
  RegisterPoolsComponents();

  // The class below names MonoSingleton<PoolManager> as its base, so that base is registered
  // first.
  RegisterMonoSingletonBase<PoolManager>(s, "PoolManager");
  s.beginClass<M, MonoSingleton<M>>("PoolManager")
      .staticFunction<&spawn2, &spawn4>("Spawn")
      .staticFunction<&spawnTemplate1, &spawnTemplate2>("SpawnTemplate")
      .staticFunction<&freeObject>("Free")
      .staticReadonly<&objRoot>("objRoot")
      .method<&M::OnDestroy>("OnDestroy")
      .endClass();
}

}  // namespace halvorn
