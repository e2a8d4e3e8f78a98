#include "assets/pools/PoolManager.h"

#include <algorithm>

#include "assets/LoadManager.h"
#include "engine/core/Log.h"

namespace halvorn {

using engine::GameObject;

void PoolManager::Spawn(const std::string& fileName, SpawnCallback cb) {
  Spawn(fileName, engine::Vector3{}, engine::Quaternion{}, std::move(cb));
}

void PoolManager::Spawn(const std::string& fileName, const engine::Vector3& position,
                        const engine::Quaternion& rotation, SpawnCallback cb) {
  if (auto it = objResPool.find(fileName); it != objResPool.end()) {
    Aux(it->second, position, rotation, cb);
    return;
  }
  LoadManager* loader = LoadManager::Instance();
  if (!loader) {
    engine::Log::error("PoolManager.Spawn: no LoadManager to load " + fileName);
    return;
  }
  loader->LoadAsync(fileName, [fileName, position, rotation, cb](engine::Object* loaded) {
    if (!loaded) {
      // Nothing to keep: a later spawn of the path tries the load again.
      engine::Log::error("PoolManager.Spawn: cannot load " + fileName);
      return;
    }
    // Only a scene-object template can be copied; anything else gives a pool without one.
    engine::Object* source = nullptr;
    if (dynamic_cast<engine::TemplateAsset*>(loaded) || dynamic_cast<GameObject*>(loaded)) source = loaded;
    auto pool = std::make_shared<Pool>(source);
    objResPool[fileName] = pool;
    Aux(pool, position, rotation, cb);
  });
}

GameObject* PoolManager::SpawnTemplate(GameObject* source, bool identity) {
  if (!source) {
    engine::Log::error("require obj faild..");
    return nullptr;
  }
  PoolPtr& pool = idMap[source->instanceId()];
  if (!pool) pool = std::make_shared<Pool>(source);
  PoolPtr keep = pool;  // Aux writes to idMap
  GameObject* copy = Aux(keep);
  if (copy && identity) {
    copy->transform()->setPosition(engine::Vector3{});
    copy->transform()->setRotation(engine::Quaternion{});
  }
  return copy;
}

GameObject* PoolManager::Aux(const PoolPtr& pool) {
  GameObject* copy = pool ? pool->Request() : nullptr;
  if (!copy) {
    engine::Log::error("require obj faild..");
    return nullptr;
  }
  if (GameObject* root = objRoot.get()) copy->transform()->setParent(root->transform(), false);
  idMap[copy->instanceId()] = pool;
  activeList.emplace_back(copy);
  copy->setActive(true);
  return copy;
}

GameObject* PoolManager::Aux(const PoolPtr& pool, const engine::Vector3& position, const engine::Quaternion& rotation,
                             const SpawnCallback& cb) {
  GameObject* copy = Aux(pool);
  if (!copy) return nullptr;
  Pool::SetPosAndRot(copy, position, rotation);
  if (cb) cb(copy);
  return copy;
}

void PoolManager::Free(GameObject* obj) {
  if (!obj) return;
  auto it = idMap.find(obj->instanceId());
  PoolPtr pool = it != idMap.end() ? it->second : nullptr;
  if (pool && pool->Template() == obj) {
    engine::Log::warning("PoolManager.Free: " + obj->name() + " is a template, not a spawned copy");
    return;
  }
  if (pool && pool->Contains(obj)) {
    engine::Log::warning("PoolManager.Free: " + obj->name() + " is already free");
    return;
  }
  obj->setActive(false);
  auto active = std::find_if(activeList.begin(), activeList.end(), [&](const auto& r) { return r.get() == obj; });
  if (active != activeList.end()) activeList.erase(active);
  if (GameObject* root = objRoot.get()) obj->transform()->setParent(root->transform(), false);
  if (pool)
    pool->Return(obj);
  else
    engine::destroy(obj);
}

void PoolManager::Clear() {
  for (auto& [path, pool] : objResPool) pool->Destroy();
  objResPool.clear();
  for (auto& r : activeList)
    if (GameObject* g = r.get()) engine::destroy(g);
  activeList.clear();
}

void PoolManager::LevelWasLoaded(engine::Scene, engine::LoadSceneMode) { Clear(); }

void PoolManager::ForgetAll() {
  objResPool.clear();
  idMap.clear();
  activeList.clear();
  objRoot.reset();
}

void PoolManager::awake() {
  if (!objRoot) {
    GameObject* root = GameObject::create("PoolRoot");
    engine::dontDestroyOnLoad(root);
    objRoot = root;
  }
  engine::Ref<PoolManager> self(this);
  sceneListener_ = engine::SceneManager::onSceneLoaded([self](engine::Scene scene, engine::LoadSceneMode mode) {
    if (PoolManager* p = self.get()) p->LevelWasLoaded(scene, mode);
  });
}

void PoolManager::OnDestroy() {
  if (sceneListener_) engine::SceneManager::removeListener(sceneListener_);
  sceneListener_ = 0;
}

}  // namespace halvorn
