// Pointer snapshots: taken at frame start, carried over when nothing new is fed.
#include <gtest/gtest.h>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

using namespace engine;

namespace {

struct Reader : Behaviour {
  ENGINE_OBJECT(Reader, Behaviour)
 public:
  // Holds a copy of the snapshot from each update, so later frames cannot change what was
  // recorded.
  std::vector<PointerSnapshot> seen;
  void update() override { seen.push_back(PointerInput::current()); }
};

}  // namespace

TEST(PointerInput, FeedingBetweenFramesShowsUpAtTheNextFrameStart) {
  Runtime rt;
  Reader* reader = GameObject::create("r")->addComponent<Reader>();
  PointerInput::pointerDown(0, {10, 20});
  // Not before the frame starts.
  EXPECT_TRUE(PointerInput::current().pointers.empty());
  rt.loop().step(0.1);
  struct Expect {
    PointerPhase phase;
    bool pressed, released;
    Vector2 position;
  };
  // A failed ASSERT inside this lambda leaves only the lambda; it protects the reads of p, and the
  // test itself goes on.
  auto check = [&](const Expect& e) {
    const PointerState* p = PointerInput::current().find(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->phase, e.phase);
    EXPECT_EQ(p->pressedThisFrame, e.pressed);
    EXPECT_EQ(p->releasedThisFrame, e.released);
    EXPECT_EQ(p->position, e.position);
  };
  // The press was fed before the step, so it shows in this frame. The pressed flag lasts for one
  // frame, and the next check finds it cleared.
  check({PointerPhase::Began, true, false, {10, 20}});
  EXPECT_EQ(PointerInput::current().frame, Time::frameCount());
  rt.loop().step(0.1);  // nothing fed: carried over, still
  check({PointerPhase::Stationary, false, false, {10, 20}});
  PointerInput::pointerMove(0, {15, 20});
  rt.loop().step(0.1);
  check({PointerPhase::Moved, false, false, {15, 20}});
  // The release brings its own position, which the snapshot takes over without a separate move.
  PointerInput::pointerUp(0, {16, 21});
  rt.loop().step(0.1);
  check({PointerPhase::Ended, false, true, {16, 21}});
  // A released pointer stays listed for the frame that reports its end, then drops out of the
  // snapshot.
  rt.loop().step(0.1);
  EXPECT_EQ(PointerInput::current().find(0), nullptr);
  // Every reader in a frame saw that frame's snapshot.
  ASSERT_EQ(reader->seen.size(), 5u);
  // Five steps gave five updates: the first already saw the press made before the frame, and the
  // last found the pointer gone.
  EXPECT_EQ(reader->seen[0].pointers.size(), 1u);
  EXPECT_EQ(reader->seen[4].pointers.size(), 0u);
}

TEST(PointerInput, MouseButtonsFollowTheMouseAndTheWheelLastsOneFrame) {
  Runtime rt;
  PointerInput::setMouse(true, {1, 1});
  // Pressing with id -1 also moves the mouse, so the position reads {5, 5} and not the {1, 1} set
  // just before.
  PointerInput::pointerDown(-1, {5, 5});
  PointerInput::scroll(-1, {0, 2});
  // Scrolling adds up between frames: 2 and 1 give 3. The next frame starts again from zero.
  PointerInput::scroll(-1, {0, 1});
  rt.loop().step(0.1);
  const PointerSnapshot& s = PointerInput::current();
  EXPECT_TRUE(s.mousePresent);
  EXPECT_EQ(s.mousePosition, (Vector2{5, 5}));
  EXPECT_EQ(s.mouseScrollDelta, (Vector2{0, 3}));
  // With button pointer -1 held, moving the mouse moves that pointer too, so its phase becomes
  // Moved without a pointerMove call.
  PointerInput::setMouse(true, {7, 8});
  rt.loop().step(0.1);
  EXPECT_EQ(PointerInput::current().mouseScrollDelta, (Vector2{0, 0}));
  ASSERT_NE(PointerInput::current().find(-1), nullptr);
  EXPECT_EQ(PointerInput::current().find(-1)->position, (Vector2{7, 8}));
  EXPECT_EQ(PointerInput::current().find(-1)->phase, PointerPhase::Moved);
  // A tap inside one frame: down and up both flagged.
  PointerInput::pointerDown(2, {3, 3});
  // The phase can hold only one value and ends up as Ended, so a reader has to look at
  // pressedThisFrame to notice the tap's start.
  PointerInput::pointerUp(2, {3, 3});
  PointerInput::pointerCancel(-1);
  rt.loop().step(0.1);
  const PointerState* tap = PointerInput::current().find(2);
  ASSERT_NE(tap, nullptr);
  EXPECT_TRUE(tap->pressedThisFrame && tap->releasedThisFrame);
  EXPECT_EQ(tap->phase, PointerPhase::Ended);
  EXPECT_EQ(PointerInput::current().find(-1)->phase, PointerPhase::Canceled);
  // A whole snapshot replaces the pending one; a new runtime starts empty.
  PointerSnapshot next;
  next.pointers.push_back({4, {9, 9}, PointerPhase::Began, true, false, {}});
  // Pointers 2 and -1 from the frame before are not carried over, since the snapshot given here
  // lists only pointer 4.
  PointerInput::setNext(next);
  rt.loop().step(0.1);
  ASSERT_EQ(PointerInput::current().pointers.size(), 1u);
  EXPECT_EQ(PointerInput::current().pointers[0].id, 4);
  {
    // Created while rt is still alive, and still the static PointerInput state reads as empty.
    Runtime other;
    EXPECT_TRUE(PointerInput::current().pointers.empty());
  }
}
