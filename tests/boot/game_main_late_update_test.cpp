// The boot driver's late update lifts the once-per-frame click guard of the interface elements,
// after every update of the frame, so a click reported in one frame blocks the rest of that frame
// only.
#include <gtest/gtest.h>

#include "boot/GameMain.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "input/DClick.h"

namespace {

// Reports a click in its update, the way an element does on release, and notes whether a click
// could still be reported after it in the same frame.
class Clicker : public engine::Behaviour {
  ENGINE_OBJECT(Clicker, engine::Behaviour)

 public:
  bool canClickAfter = true;

 protected:
  void update() override {
    halvorn::DClick::clicked = 1;
    canClickAfter = halvorn::DClick::CanClick();
  }
};

TEST(GameMainLateUpdate, ClearsTheClickGuardOncePerFrame) {
  engine::Runtime rt;
  halvorn::DClick::clicked = 0;
  auto* clicker = engine::GameObject::create("Clicker")->addComponent<Clicker>();
  rt.loop().step(1.0 / 60);
  // Without the driver nothing lifts the guard.
  EXPECT_FALSE(halvorn::DClick::CanClick());
  engine::GameObject::create("StartMain")->addComponent<halvorn::GameMain>();
  rt.loop().step(1.0 / 60);
  EXPECT_FALSE(clicker->canClickAfter);
  EXPECT_TRUE(halvorn::DClick::CanClick());
  halvorn::DClick::clicked = 0;
}

}  // namespace
