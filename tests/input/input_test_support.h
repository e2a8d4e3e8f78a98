#pragma once
// Fixture of the touch-input tests: a runtime on the frame clock with an event system, an overlay
// canvas that takes hits, square elements carrying a hit area (JustRaycast) and a DClick that
// journals its callbacks, and a late-update component standing in for the boot driver's call of
// DClick.ClickUpdate. Pointers are injected into the next frame's snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputModule.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UiComponents.h"
#include "input/DClick.h"
#include "input/PointerFrame.h"
#include "ui/nodes/UiNodes.h"

namespace inputtest {

// What the boot driver does after every update.
class ClickGuardReset : public engine::Behaviour {
  ENGINE_OBJECT(ClickGuardReset, engine::Behaviour)

 protected:
  void lateUpdate() override { halvorn::DClick::ClickUpdate(); }
};

inline std::string at(engine::Vector2 p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g,%g", p.x, p.y);
  return buf;
}

struct ClickFixture : ::testing::Test {
  engine::Runtime rt;
  engine::GameObject* canvasObj = nullptr;
  engine::GameObject* eventSystem = nullptr;
  std::vector<std::string> journal;

  void SetUp() override {
    engine::App::setScreenSize(800, 600);
    engine::ui::registerUiComponents();
    halvorn::RegisterUiNodeComponents();
    halvorn::DClick::clicked = 0;
    halvorn::DClick::multiTouch = 0;
    halvorn::pointer::setTouchSupported(true);
    engine::GameObject::create("Driver")->addComponent<ClickGuardReset>();
    makeEventSystem();
    canvasObj = engine::GameObject::create("Canvas", true);
    canvasObj->addComponent<engine::ui::Canvas>()->placeOnScreen();
    canvasObj->addComponent<engine::ui::GraphicRaycaster>();
  }
  void TearDown() override {
    halvorn::pointer::resetTouchSupported();
    halvorn::DClick::clicked = 0;
    halvorn::DClick::multiTouch = 0;
  }

  void makeEventSystem() {
    eventSystem = engine::GameObject::create("EventSystem");
    eventSystem->addComponent<engine::ui::EventSystem>();
    eventSystem->addComponent<engine::ui::StandaloneInputModule>();
  }

  // A square element of `size` pixels centred on `centre`, its callbacks journaled as
  // "<name>:<event>@x,y". One frame runs, so that the canvas knows its hit area.
  halvorn::DClick* element(const std::string& name, engine::Vector2 centre = {400, 300}, float size = 100) {
    engine::GameObject* g = engine::GameObject::create(name, true);
    g->transform()->setParent(canvasObj->transform(), false);
    auto* r = static_cast<engine::RectTransform*>(g->transform());
    r->setSizeDelta({size, size});
    r->setPosition({centre.x, centre.y, 0});
    g->addComponent<halvorn::JustRaycast>();
    auto* c = g->addComponent<halvorn::DClick>();
    journalCallbacks(c, name);
    frame();
    return c;
  }

  void journalCallbacks(halvorn::DClick* c, const std::string& name) {
    auto note = [this, name](const char* what) {
      return [this, name, what](engine::Vector2 p) { journal.push_back(name + ":" + what + "@" + at(p)); };
    };
    c->onDown = note("down");
    c->onUp = note("up");
    c->onClick = note("click");
    c->onLongpress = note("long");
    c->onLongPressClick = note("longclick");
    c->onPressDrag = note("pressdrag");
    c->onBeginDrag = note("begindrag");
    c->onDrag = note("drag");
    c->onEndDrag = note("enddrag");
    c->onBeginGesture = [this, name](halvorn::DClick::Gesture g, engine::Vector2 p, float) {
      journal.push_back(name + ":begingesture" + std::to_string(int(g)) + "@" + at(p));
    };
    c->onGesture = [this, name](halvorn::DClick::Gesture g, engine::Vector2 p, float) {
      journal.push_back(name + ":gesture" + std::to_string(int(g)) + "@" + at(p));
    };
  }

  void frame(double dt = 1.0 / 60) { rt.loop().step(dt); }
  void frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  // The journal since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(journal);
    return out;
  }
  int count(const std::vector<std::string>& lines, const std::string& what) {
    int n = 0;
    for (auto& l : lines) n += l.find(what) != std::string::npos;
    return n;
  }
};

}  // namespace inputtest
