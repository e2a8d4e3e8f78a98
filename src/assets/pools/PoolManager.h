#pragma once
// PoolManager: spawns copies of scene-object templates from pools and takes them back. Templates
// come from an asset path (loaded once through the loading facade, then kept in a path pool) or
// from a template object the caller holds (a template pool keyed by its instance id). Spawned and
// idle copies hang under the persistent "PoolRoot" object that the first PoolManager component
// makes. A scene load throws away the path pools and every active copy; template pools and their
// idle copies stay. The state is process-wide; the component only makes the root and listens for
// scene loads. Main thread only.
//
// Freeing is guarded: a copy freed twice is returned once (the second Free logs a line), a
// template object handed to Free is left alone (never pushed into its own pool), and an idle copy
// destroyed elsewhere is skipped by the next spawn. Spawning before any PoolManager component
// exists leaves the copies at the root of the active scene.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/pools/TemplateObjectPool.h"
#include "base/Singletons.h"
#include "engine/core/Scene.h"

namespace halvorn {

class PoolManager : public MonoSingleton<PoolManager> {
  ENGINE_OBJECT(PoolManager, HalvornBehaviour)

 public:
  using Pool = TemplateObjectPool<engine::GameObject>;
  using PoolPtr = std::shared_ptr<Pool>;
  using SpawnCallback = std::function<void(engine::GameObject*)>;

  static inline std::map<std::string, PoolPtr> objResPool;
  static inline std::map<int32_t, PoolPtr> idMap;
  static inline std::vector<engine::Ref<engine::GameObject>> activeList;
  static inline engine::Ref<engine::GameObject> objRoot;

  // Asynchronous: `cb` (may be empty) receives the copy once the asset is there (at once when the
  // path's pool exists). A path that does not load never calls back and keeps no pool (logged).
  static void Spawn(const std::string& fileName, SpawnCallback cb);
  static void Spawn(const std::string& fileName, const engine::Vector3& position, const engine::Quaternion& rotation,
                    SpawnCallback cb);
  // A copy of `source` at once; with `identity` at the world origin with no rotation, otherwise
  // with its local values under the root. Null (logged) when no copy can be made.
  static engine::GameObject* SpawnTemplate(engine::GameObject* source, bool identity = false);
  // Takes a spawned copy back: inactive, under the root, into its pool; an object no pool knows
  // is destroyed.
  static void Free(engine::GameObject* obj);

  // The common spawn steps; null (logged "require obj faild..") when the pool yields no copy.
  static engine::GameObject* Aux(const PoolPtr& pool);
  static engine::GameObject* Aux(const PoolPtr& pool, const engine::Vector3& position,
                                 const engine::Quaternion& rotation, const SpawnCallback& cb = {});

  // Throws away the path pools (their idle copies destroyed) and every active copy.
  void Clear();
  void LevelWasLoaded(engine::Scene scene, engine::LoadSceneMode mode);
  // The destroy hook: drops the scene-load subscription. The root and the pools stay.
  void OnDestroy();

  // Drops every pool, map entry and the root reference without destroying anything: for a new
  // engine runtime, whose objects the old references no longer name.
  static void ForgetAll();

 protected:
  void awake() override;
  void onDestroy() override { OnDestroy(); }

 private:
  int sceneListener_ = 0;
};

}  // namespace halvorn
