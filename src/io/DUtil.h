#pragma once
// Small helpers shared by the boot driver, the update pipeline and the scripts: the signature of
// content-storage requests, digests, a date format and scene-object utilities. Main thread for the
// scene-object operations; the others are callable from any thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/core/math/Vector.h"

namespace halvorn {

// Components that must drop references before their scene object is reused or destroyed
// implement this; DUtil::ClearGameObject calls it on every such component of a tree.
class IClear {
 public:
  virtual ~IClear() = default;
  virtual void OnClear(engine::GameObject* obj) = 0;
};

class DUtil {
 public:
  // The "authorization" value of a content-storage request: the key-time HMAC-SHA1 signature of
  // `method` (lower case, as passed: "get" or "put"), the path `url` and the Host `host`, with a
  // key time that ends at 2030-01-01 00:00 local time. The same arguments give the same text on a
  // device. `secretKey` is used only as a key; it appears in no result and no log line.
  static std::string GetAuditingServerDataAuth(std::string_view host, std::string_view url, std::string_view secretId,
                                               std::string_view secretKey, std::string_view method);
  // The key time "0;<seconds>" used above.
  static std::string AuthKeyTime();

  // Lower-case hex of SHA-1 and of HMAC-SHA1 over the UTF-8 bytes.
  static std::string SHA1Text(std::string_view text);
  static std::string HMACSHA1Text(std::string_view text, std::string_view key);
  // The current UTC time as "Tue, 02 Jan 2024 03:04:05 GMT".
  static std::string FormatRfc822Date();
  // True when the first character's code is below 128; false for an empty text.
  static bool IsEnglish(std::string_view text);
  // Signed angle in degrees from `from` to `to` about `axis` (default: forward, 0 0 1).
  static float AngleSigned(engine::Vector3 from, engine::Vector3 to, engine::Vector3 axis);
  static float AngleSigned(engine::Vector3 from, engine::Vector3 to);

  // Every scene object, active or not, except those whose hide flags are exactly NotEditable or
  // exactly HideAndDontSave.
  static std::vector<engine::GameObject*> GetAllObjectsInScene();
  static engine::GameObject* GetGameObjectWithName(std::string_view name);
  // OnClear(target) on every IClear component of target's tree, inactive ones included.
  static void ClearGameObject(engine::GameObject* target);
  // A scene object is cleared first; then the object is destroyed at the end of the frame / at once.
  static void Destroy(engine::Object* object);
  static void DestroyImmediate(engine::Object* object);
  // Captures the screen at the end of the current frame (of the next one when called between
  // frames) into a new Texture2D with RGBA pixels, and passes it to `done` there: the open
  // display's last frame, or, with no display open, a frame drawn off screen at the screen size
  // for it. The texture lives until the runtime ends. When no frame can be drawn (no GL device),
  // the reason is logged as an error and `done` gets null. An error thrown by `done` is logged.
  static void TakeScreenshot(std::function<void(engine::Texture2D*)> done);
  static void RateForApple() {}

  // Walks the "/"-separated `path` from the scene-UI root (`bSceneUI`) or the window root of the
  // interface, creating each missing level as a scene object with a rectangle and a reset local
  // frame, then puts the first level on the interface layer; returns the last level (the root for
  // an empty path). Null while the interface module has installed no roots or the root is absent.
  static engine::Transform* createGameObjects(std::string_view path, bool bSceneUI);
  // Installed by the interface module, which stands above this one.
  struct InterfaceRoots {
    std::function<engine::Transform*(bool sceneUI)> root;
    std::function<void(engine::Transform*, bool sceneUI)> setLayerMask;
  };
  static void SetInterfaceRoots(InterfaceRoots roots);
};

}  // namespace halvorn
