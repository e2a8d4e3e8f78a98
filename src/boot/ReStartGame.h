#pragma once
// The restart scene "ReStart": the process's first scene and the scene the boot driver loads to
// restart the game. Its component shows the user-agreement panel until the player has agreed
// once, then tears down whatever is loaded, loads the main scene "StartMain" and calls GameStart
// on the boot driver found there. Main thread.
//
// The panel is the window template authored beside this file (ProtocolPanel.prefab): a canvas
// named "GameObject" holding, somewhere below it, "FirstProtocolPanel" with its buttons and the
// confirmation panel. A restart scene without it starts the game at once (the error is logged).
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Result.h"
#include "engine/core/Routine.h"

namespace halvorn {

class ReStartGame : public engine::Behaviour {
  ENGINE_OBJECT(ReStartGame, engine::Behaviour)

 public:
  static constexpr const char* UICamera_name = "UICamera";
  static constexpr const char* ReStartScene_name = "ReStart";
  static constexpr const char* StartScene_name = "StartMain";
  // The tween library's root object, which the teardown keeps too.
  static constexpr const char* TweenRoot_name = "[Tweens]";
  // The persistent integer that reads 1 once the player has agreed in this panel.
  static constexpr const char* ProtocolAgreeKey = "__IsProtocolAgree__";
  // Where the agreement and privacy pages live (scheme and host, no trailing "/"): a deployment
  // setting, given to the player by --protocol-host or HALVORN_PROTOCOL_HOST. While it is empty
  // the two page links log a warning and open nothing.
  static inline std::string ProtocolHost;

  ReStartGame() = default;

  bool canStartGame = false;
  bool started = false;

  // Starts the restart routine on this component, once.
  void StartGame();
  engine::Routine RestartCoroutine();
  // Load `sceneName` additively (bLoad) or unload it; both end when the operation has completed.
  engine::Routine LoadLevel(std::string sceneName, bool bLoad);
  engine::Routine DoLoadLevel(std::string sceneName, bool bLoad);

 protected:
  void awake() override;
  void start() override;
  void update() override {}

 private:
  // Finds the panel and, unless the player has agreed before, shows it and wires its buttons.
  engine::Status CheckAgreement();
  static void OpenPage(const char* page);
};

// The agreement panel (its root "GameObject") made from the built-in template, at the root of the
// active scene; null (logged) if the template does not build.
engine::GameObject* InstantiateProtocolPanel();
// Registers the scene "ReStart": the agreement panel, then the object carrying ReStartGame. Also
// registers the component types of the boot's templates.
void RegisterReStartScene();
// DontRemove, DeCompressWnd, DecompressRoot and ReStartGame as template component types.
void RegisterBootComponents();

}  // namespace halvorn
