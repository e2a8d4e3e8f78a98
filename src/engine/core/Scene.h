#pragma once
// Scenes: named sets of root scene objects. A scene is registered by name (built by code or read
// from a scene file) and loaded singly (replacing every loaded scene except the one that survives
// loads) or additively. Loads and unloads are asynchronous operations that finish at the start of
// a later frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AsyncOperation.h"

namespace engine {

class GameObject;

enum class LoadSceneMode : int32_t { Single = 0, Additive = 1 };

// A value handle to a scene; an unloaded scene reads as not valid.
struct Scene {
  int32_t handle = 0;

  bool isValid() const;
  bool isLoaded() const;
  std::string name() const;
  int32_t buildIndex() const;
  int32_t rootCount() const;
  std::vector<GameObject*> getRootGameObjects() const;

  friend bool operator==(const Scene&, const Scene&) = default;
};

class SceneManager {
 public:
  using Builder = std::function<void(Scene)>;

  // Registers a scene; `build` creates its objects (GameObject::create places roots in it).
  // The build index is the registration order. Registering a name again replaces the builder.
  static void registerScene(std::string name, Builder build);
  // Registers a scene read from a scene file (a JSON template list) when it is loaded.
  static void registerSceneFile(std::string name, std::string path);
  static bool hasScene(std::string_view name);

  // Loads at once when no frame is running; during a frame, at the end of it.
  static bool loadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  // Null (and an error in the log) for an unknown scene.
  static std::shared_ptr<AsyncOperation> loadSceneAsync(std::string_view name,
                                                        LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<AsyncOperation> unloadSceneAsync(Scene scene);
  static std::shared_ptr<AsyncOperation> unloadSceneAsync(std::string_view name);

  // Loaded scenes (the scene that survives loads is not counted).
  static int32_t sceneCount();
  static Scene getSceneAt(int32_t index);
  static Scene getSceneByName(std::string_view name);
  static Scene getActiveScene();
  static bool setActiveScene(Scene scene);
  // The scene that holds objects marked to survive scene loads.
  static Scene dontDestroyOnLoadScene();

  // Listeners; each returns an id for removeListener.
  static int onSceneLoaded(std::function<void(Scene, LoadSceneMode)> fn);
  static int onSceneUnloaded(std::function<void(Scene)> fn);
  static int onActiveSceneChanged(std::function<void(Scene previous, Scene next)> fn);
  static void removeListener(int id);
};

}  // namespace engine
