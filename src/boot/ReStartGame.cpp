/*
 * Runs the restart scene. awake looks for the agreement panel and either clears the way for the
 * game or wires the buttons, whose agree handler starts it later. canStartGame carries that
 * decision from awake to start, and started lets the several ways into StartGame launch only one
 * routine. The routine clears scenes and objects, loads the main scene, unloads its own and hands
 * over to GameMain. The registration at the end builds the scene in code, panel first.
 */
#include "boot/ReStartGame.h"

#include <vector>

#include "boot/DecompressRoot.h"
#include "boot/GameMain.h"
#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"
#include "engine/ui/Button.h"
#include "ui/extensions/MyExtensions.h"

namespace halvorn {

// The text of ProtocolPanel.prefab, built into the program (ProtocolPanelTemplate.cpp.in).
extern const char* const kProtocolPanelTemplate;

namespace {

using engine::GameObject;
using engine::Log;

engine::Result<GameObject*> childNamed(GameObject* parent, const char* name) {
  engine::Transform* t = MyExtensions::FindFirstChildWithName(parent->transform(), name);
  if (!t) return engine::Error::notFound(std::string("ReStartGame: no \"") + name + "\" in the agreement panel");
  return t->gameObject();
}

// Fails for a missing child as well as for a child without a Button, with a different text for
// each, so the log tells which part of the template is wrong.
engine::Result<engine::ui::Button*> buttonNamed(GameObject* parent, const char* name) {
  engine::Result<GameObject*> go = childNamed(parent, name);
  if (!go) return go.error();
  engine::ui::Button* b = (*go)->getComponent<engine::ui::Button>();
  if (!b) return engine::Error::notFound(std::string("ReStartGame: \"") + name + "\" is not a button");
  return b;
}

}  // namespace

void ReStartGame::awake() {
  started = false;
  // A broken panel must not lock the player out, so the error is logged and the game starts from
  // here. start() then calls StartGame again, which started turns into nothing.
  if (engine::Status shown = CheckAgreement(); !shown) {
    Log::error(shown.message());
    canStartGame = true;
    StartGame();
  }
}

engine::Status ReStartGame::CheckAgreement() {
  GameObject* holder = GameObject::find("GameObject");
  if (!holder) return engine::Error::notFound("ReStartGame: the restart scene has no agreement panel \"GameObject\"");
  engine::Result<GameObject*> panel = childNamed(holder, "FirstProtocolPanel");
  if (!panel) return panel.error();
  // An earlier agreement leaves the panel as it is and wires nothing; start() sees canStartGame
  // and launches the game. Since the panel is looked up first, a missing one is an error even for
  // a player who has agreed.
  if (engine::Prefs::getInt(ProtocolAgreeKey, 0) == 1) {
    canStartGame = true;
    return {};
  }
  // Every button is found before any is wired, so a panel with one missing wires nothing.
  const char* names[] = {"protocolAgreeBtn", "protocolDisagreeBtn", "protocolWord1", "protocolWord2"};
  // Filled in the order of `names`, which the indices below rely on: 0 agrees, 1 disagrees, 2 and
  // 3 open the pages.
  engine::ui::Button* buttons[4] = {};
  for (int i = 0; i < 4; ++i) {
    auto b = buttonNamed(*panel, names[i]);
    if (!b) return b.error();
    buttons[i] = *b;
  }
  engine::Result<GameObject*> confirm = childNamed(*panel, "confirmPanel");
  if (!confirm) return confirm.error();
  auto back = buttonNamed(*confirm, "promptBackBtn");
  if (!back) return back.error();
  auto quit = buttonNamed(*confirm, "promptQuitBtn");
  if (!quit) return quit.error();

  (*panel)->setActive(true);
  engine::Ref<ReStartGame> self(this);
  engine::Ref<GameObject> confirmRef(*confirm);
  // The answer is saved before the restart begins, so a process that ends during the restart does
  // not ask again.
  buttons[0]->onClick().addListener([self] {
    if (!self) return;
    self->canStartGame = true;
    engine::Prefs::setInt(ProtocolAgreeKey, 1);
    engine::Prefs::save();
    self->StartGame();
  });
  // Disagreeing does not quit by itself: it opens the confirmation panel, where one button returns
  // to the agreement and the other quits.
  buttons[1]->onClick().addListener([confirmRef] {
    if (confirmRef) confirmRef->setActive(true);
  });
  (*back)->onClick().addListener([confirmRef] {
    if (confirmRef) confirmRef->setActive(false);
  });
  (*quit)->onClick().addListener([] {
    Log::warning("Disagree protocol");
    engine::App::quit();
  });
  buttons[2]->onClick().addListener([] { OpenPage("/user-protocol.html"); });
  buttons[3]->onClick().addListener([] { OpenPage("/privacy-policy.html"); });
  return {};
}

void ReStartGame::OpenPage(const char* page) {
  if (ProtocolHost.empty()) {
    Log::warning(std::string("ReStartGame: no agreement host is set (--protocol-host); ") + page + " is not opened");
    return;
  }
  // Plain joining works because the page begins with "/" and the host must not end with one.
  engine::App::openURL(ProtocolHost + page);
}

void ReStartGame::start() {
  // Without this mark the object would go with its scene in step 4 of the routine, before the boot
  // driver is called.
  engine::dontDestroyOnLoad(gameObject());
  // False while the panel waits for an answer; the agree handler then calls StartGame itself.
  if (canStartGame) StartGame();
}

void ReStartGame::StartGame() {
  // Reached from awake after an error, from start and from the agree button. StartGame does not
  // test canStartGame, so a caller must have settled the agreement first.
  if (started) return;
  started = true;
  engine::Routine::start(this, RestartCoroutine());
}

engine::Routine ReStartGame::RestartCoroutine() {
  // 1. Unload every loaded scene but this one. An unload moves the scenes after it down by one,
  // so the walk stays at the same index after each.
  for (int32_t i = 0; i < engine::SceneManager::sceneCount();) {
    engine::Scene scene = engine::SceneManager::getSceneAt(i);
    // With the scenes A, ReStart, B: A goes at index 0, ReStart moves to 0 and is stepped over, B
    // goes at index 1, and the count of 1 ends the loop.
    if (scene.name() == ReStartScene_name) {
      ++i;
      continue;
    }
    auto op = engine::SceneManager::unloadSceneAsync(scene);
    // A scene that refuses to unload has to be stepped over, or the loop would try the same index
    // forever.
    if (!op) {
      Log::error("ReStartGame: the scene \"" + scene.name() + "\" cannot be unloaded");
      ++i;
      continue;
    }
    co_await op;
  }

  // 2. Everything still alive goes, but for this object, the UI camera and the tween root.
  co_await engine::Wait::nextFrame();
  // Looks up through the parents, so whatever hangs below a kept object stays as well.
  auto kept = [this](const GameObject* g) {
    for (; g; g = g->parentObject())
      if (g == gameObject() || g->name() == UICamera_name || g->name() == TweenRoot_name) return true;
    return false;
  };
  for (GameObject* g : engine::findObjectsOfType<GameObject>())
    if (!kept(g)) engine::destroy(g);

  // 3. The main scene.
  co_await engine::Wait::nextFrame();
  // Loaded additively, so this scene stays until the main one is there.
  co_await LoadLevel(StartScene_name, true);

  // 4. This scene; this object survives, having been marked in the start hook.
  co_await engine::Wait::nextFrame();
  co_await LoadLevel(ReStartScene_name, false);

  // 5. The boot driver of the new main scene takes over.
  co_await engine::Wait::nextFrame();
  // The routine goes on after this call, so the lines below use no instance member of the
  // component.
  engine::destroy(gameObject());
  if (GameMain* driver = engine::findObjectOfType<GameMain>())
    driver->GameStart();
  else
    Log::error(std::string("ReStartGame: the scene \"") + StartScene_name + "\" has no GameMain");
}

// The name is taken by value, so the coroutine owns it while suspended; a reference could outlive
// the caller's string.
engine::Routine ReStartGame::LoadLevel(std::string sceneName, bool bLoad) {
  co_await DoLoadLevel(std::move(sceneName), bLoad);
}

engine::Routine ReStartGame::DoLoadLevel(std::string sceneName, bool bLoad) {
  auto op = bLoad ? engine::SceneManager::loadSceneAsync(sceneName, engine::LoadSceneMode::Additive)
                  : engine::SceneManager::unloadSceneAsync(sceneName);
  // An unknown scene is logged by the scene manager; there is nothing to wait for.
  if (op) co_await op;
}

void RegisterBootComponents() {
  // The initializer of a static local runs once, which makes repeated calls harmless.
  static const bool done = [] {
    engine::ComponentRegistry::add<ReStartGame>();
    RegisterDecompressComponents();
    return true;
  }();
  (void)done;
}

GameObject* InstantiateProtocolPanel() {
  auto panel = engine::parseTemplate("ProtocolPanel", kProtocolPanelTemplate);
  if (!panel) {
    Log::error("ReStartGame: the agreement panel template does not parse: " + panel.message());
    return nullptr;
  }
  return engine::instantiate(**panel);
}

void RegisterReStartScene() {
  RegisterBootComponents();
  // The panel comes before the component because ReStartGame::awake searches for it. If the
  // template fails to parse, the null result is ignored here and awake takes its error path, which
  // starts the game.
  engine::SceneManager::registerScene(ReStartGame::ReStartScene_name, [](engine::Scene) {
    InstantiateProtocolPanel();
    GameObject::create(ReStartGame::ReStartScene_name)->addComponent<ReStartGame>();
  });
}

}  // namespace halvorn
