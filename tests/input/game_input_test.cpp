// BaseTouchInput fed by pointer snapshots on the frame clock: the state of every frame (through
// SendInputState), the shared record and the hooks, on fingers and on the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "input/GameInput.h"

using engine::PointerInput::pointerDown;
using engine::PointerInput::pointerMove;
using engine::PointerInput::pointerUp;
using halvorn::BaseTouchInput;
using halvorn::GameInput;
using halvorn::TouchState;
using Lines = std::vector<std::string>;

namespace {

// Points at the running test's journal, so that a component the engine constructs can write into
// it. SetUp sets it before a Recorder exists and TearDown clears it; Recorder uses it unchecked,
// so no Recorder may report a state outside that span.
std::vector<std::string>* g_journal = nullptr;

// Journals the state of each frame it is told about, with the frame's number.
class Recorder : public BaseTouchInput {
  ENGINE_OBJECT(Recorder, BaseTouchInput)

 public:
  // Counts this component's own updates. Clearing the journal doesn't reset it, so later lines of
  // a test go on from the earlier frame numbers.
  int32_t frame = 0;
  void UpdateTouchInput() override {
    // Counted before the base update, so a state sent from within it carries the current frame's
    // number and the first frame is 1.
    ++frame;
    BaseTouchInput::UpdateTouchInput();
  }
  void SendInputState() override {
    g_journal->push_back(std::to_string(frame) + ":" + std::to_string(int(UserInput()->TouchState)));
  }
};

// Cuts each coordinate to a whole number, so vectors compare as text; fractions are dropped, not
// rounded.
std::string v3(engine::Vector3 v) {
  return std::to_string(int(v.x)) + "," + std::to_string(int(v.y)) + "," + std::to_string(int(v.z));
}

// Owns the runtime and the two records that the tests compare: the states with their frame
// numbers, and the names of the hooks in call order. The hooks and the input record are static and
// outlive a test, so SetUp resets them before adding the classifier.
struct GameInputTest : ::testing::Test {
  engine::Runtime rt;
  Lines journal;
  Lines hooks;
  Recorder* input = nullptr;

  void SetUp() override {
    g_journal = &journal;
    *GameInput::UserInput() = {};
    auto hook = [this](const char* name) {
      return [this, name](std::shared_ptr<halvorn::UserInput> in) {
        // Each hook must be handed the shared record itself, not a copy.
        EXPECT_EQ(in, GameInput::UserInput());
        hooks.push_back(name);
      };
    };
    GameInput::MouseDown = hook("down");
    GameInput::MouseMove = hook("move");
    GameInput::MouseUp = hook("up");
    GameInput::Slash = hook("slash");
    input = engine::GameObject::create("Input")->addComponent<Recorder>();
  }
  void TearDown() override {
    // The hooks capture this fixture; one left behind would write into a destroyed test.
    GameInput::MouseDown = GameInput::MouseMove = GameInput::MouseUp = GameInput::Slash = nullptr;
    g_journal = nullptr;
  }
  void frame(double dt = 0.05) { rt.loop().step(dt); }
  void frames(int n, double dt = 0.05) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  halvorn::UserInput& record() { return *GameInput::UserInput(); }
  static std::string state(TouchState s) { return std::to_string(int(s)); }
};

TEST_F(GameInputTest, TheClassifierIsTheInstanceAndSharesOneRecord) {
  EXPECT_EQ(GameInput::Instance(), input);
  EXPECT_EQ(GameInput::UserInput(), GameInput::UserInput());
  // Destroying the component also has to clear the static instance, or later callers would get a
  // dangling pointer.
  engine::destroyImmediate(input->gameObject());
  EXPECT_EQ(GameInput::Instance(), nullptr);
}

TEST_F(GameInputTest, AFastMoveIsOneSlash) {
  pointerDown(0, {100, 100});
  frame();
  EXPECT_EQ(v3(record().BeginPointPos), "100,100,0");
  pointerMove(0, {135, 100});
  frame();
  // 35 pixels in one 0.05 s frame make the slash, and SlashDir is the end minus the start: 135 -
  // 100 = 35.
  EXPECT_EQ(journal, (Lines{"1:" + state(TouchState::AFingerOneTap), "2:" + state(TouchState::AFingerSlash)}));
  EXPECT_EQ(v3(record().SlashDir), "35,0,0");
  EXPECT_EQ(v3(record().SlashBeginPos), "100,100,0");
  EXPECT_EQ(v3(record().TouchPointPos), "135,100,0");
  EXPECT_FALSE(input->newSlash);
  // A second move in the same press is no slash.
  pointerMove(0, {200, 130});
  frame();
  pointerUp(0, {200, 130});
  frame();
  // Frames 3 and 4 add no state: the further move and the release still reach their hooks, but the
  // press has used up its slash.
  EXPECT_EQ(journal.size(), 2u);
  EXPECT_EQ(hooks, (Lines{"down", "move", "slash", "move", "up"}));
  // The next press may slash again.
  pointerDown(0, {100, 100});
  frame();
  pointerMove(0, {100, 60});
  frame();
  EXPECT_EQ(journal.back(), "6:" + state(TouchState::AFingerSlash));
  EXPECT_EQ(v3(record().SlashDir), "0,-40,0");
}

TEST_F(GameInputTest, ASlashNeedsTheDistanceWithinTheSwipeTime) {
  struct Case {
    int stillFrames;  // of 0.05 s before the move
    float distance;
    bool slash;
  };
  // 30 pixels is just enough and 29 is not. With 6 still frames the move comes 0.35 s after the
  // press and counts; with 8 it comes after 0.45 s and is too late.
  for (Case c : {Case{1, 30, true}, Case{1, 29, false}, Case{6, 40, true}, Case{8, 40, false}}) {
    SCOPED_TRACE(std::to_string(c.stillFrames) + " " + std::to_string(c.distance));
    journal.clear();
    pointerDown(0, {100, 100});
    frame();
    frames(c.stillFrames);
    pointerMove(0, {100 + c.distance, 100});
    frame();
    pointerUp(0, {100 + c.distance, 100});
    frame();
    frames(2);
    int slashes = 0;
    // The colon is part of the match, so a state whose number merely ends in the same digits isn't
    // counted.
    for (auto& l : journal) slashes += l.ends_with(":" + state(TouchState::AFingerSlash));
    EXPECT_EQ(slashes, c.slash ? 1 : 0);
  }
}

TEST_F(GameInputTest, AStillFingerHoldsEveryHalfSecondAndStopsOnRelease) {
  pointerDown(0, {300, 200});
  // 0.125 is exact in binary, so four frames add up to exactly half a second: pressed in frame 1,
  // the hold reports in frames 5, 9 and 13.
  frame(0.125);
  frames(12, 0.125);  // 1.5 s
  pointerUp(0, {300, 200});
  frame(0.125);
  const std::string hold = state(TouchState::AFingerHold);
  EXPECT_EQ(journal, (Lines{"1:" + state(TouchState::AFingerOneTap), "5:" + hold, "9:" + hold, "13:" + hold,
                            "14:" + state(TouchState::AFingerHoldStop)}));
  EXPECT_FALSE(input->isHold);
  EXPECT_EQ(hooks, (Lines{"down", "up"}));
  // The next release without a hold is no hold stop.
  journal.clear();
  pointerDown(0, {300, 200});
  frame(0.125);
  pointerUp(0, {300, 200});
  frame(0.125);
  EXPECT_EQ(journal, Lines{"15:" + state(TouchState::AFingerOneTap)});
}

TEST_F(GameInputTest, ACancelledTouchEndsTheHold) {
  pointerDown(0, {300, 200});
  frames(12, 0.05);
  // Frame 12 is 0.55 s after the press, past the first hold; without a running hold the cancel
  // would have nothing to end.
  ASSERT_TRUE(input->isHold);
  engine::PointerInput::pointerCancel(0);
  frame();
  EXPECT_EQ(journal.back(), "13:" + state(TouchState::AFingerHoldStop));
  EXPECT_FALSE(input->isHold);
  EXPECT_EQ(hooks.back(), "up");
}

TEST_F(GameInputTest, ASecondTapSoonAfterTheFirstIsADoubleTap) {
  pointerDown(0, {300, 200});
  frame();
  pointerUp(0, {300, 200});
  frame();
  pointerDown(0, {305, 200});
  frame();
  frame();
  pointerUp(0, {305, 200});
  frame();
  const std::string one = state(TouchState::AFingerOneTap), two = state(TouchState::AFingerDoubleTap);
  // The press itself reports the tap; the frames after it the double tap.
  EXPECT_EQ(journal, (Lines{"1:" + one, "3:" + one, "4:" + two, "5:" + two}));
  // Much later it is a single tap again.
  journal.clear();
  frames(20);
  pointerDown(0, {305, 200});
  frame();
  frame();
  // Frame 27, with the finger still down, stays silent, where frame 4 reported the double tap.
  EXPECT_EQ(journal, Lines{"26:" + one});
}

TEST_F(GameInputTest, TheMouseTapsHoldsAndSlashes) {
  engine::PointerInput::setMouse(true, {50, 50});
  // Pointer -1 is the mouse button; the cursor's place is set separately through setMouse.
  pointerDown(-1, {50, 50});
  frame();
  EXPECT_EQ(v3(record().TouchPointPos), "50,50,0");
  frame();  // held without moving: a move all the same
  engine::PointerInput::setMouse(true, {50, 95});
  frame();
  EXPECT_EQ(v3(record().SlashDir), "0,45,0");
  EXPECT_EQ(v3(record().TouchPointPos), "50,95,0");
  pointerUp(-1, {50, 95});
  frame();
  EXPECT_EQ(journal, (Lines{"1:" + state(TouchState::AFingerOneTap), "3:" + state(TouchState::AFingerSlash)}));
  EXPECT_EQ(hooks, (Lines{"down", "move", "move", "slash", "up"}));
  // A finger on the screen takes over from the mouse.
  engine::PointerInput::setMouse(true, {700, 700});
  pointerDown(0, {10, 10});
  frame();
  // The mouse is left far away at 700,700, so this position shows which pointer was read.
  EXPECT_EQ(v3(record().BeginPointPos), "10,10,0");
}

TEST_F(GameInputTest, AHookMayDestroyTheClassifier) {
  // Runs in the middle of the classifier's own update, which must then stop without sending a
  // state. From here on input dangles and must not be used.
  GameInput::MouseDown = [this](std::shared_ptr<halvorn::UserInput>) { engine::destroyImmediate(input->gameObject()); };
  pointerDown(0, {10, 10});
  frame();
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(GameInput::Instance(), nullptr);
  // The finger is still down, and a frame without a classifier has to pass as well.
  frame();
}

}  // namespace
