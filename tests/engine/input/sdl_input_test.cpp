// SDL events, built in memory, through the translation into input events, and those fed into
// the frame's pointer and key snapshots.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/KeyInput.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/input/Recording.h"
#include "engine/input/SdlInput.h"

using namespace engine;
using namespace engine::input;
using Kind = InputEvent::Kind;

namespace engine::input {
// Failures show events as recording lines.
void PrintTo(const InputEvent& e, std::ostream* os) { *os << formatRecordedEvent({0, e}); }
}  // namespace engine::input

namespace {

// Callers leave which at 0 for an ordinary mouse and pass SDL_TOUCH_MOUSEID for a click that SDL
// made from a touch.
SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.which = which;
  return e;
}

SDL_Event motion(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.which = which;
  return e;
}

// The amounts go into the precise float fields, and the scroll cases expect them back as the
// delta. With SDL_MOUSEWHEEL_FLIPPED both signs turn round, so (2, -1) must arrive as (-2, 1).
SDL_Event wheel(float x, float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = direction;
  return e;
}

// SDL gives finger positions as fractions of the window, 0 to 1 from the top left, and not as
// pixels. The default touch device 1 is a real one as far as these tests go; SDL_MOUSE_TOUCHID
// marks a touch made from the mouse.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 1) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = touch;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// Only the keycode is filled in, not the scancode, so the expected codes follow from sym alone.
SDL_Event key(Uint32 type, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

SDL_Event text(Uint32 type, const char* utf8) {
  SDL_Event e{};
  e.type = type;
  // Typed text and composition text live in different members of the SDL_Event union, so the type
  // picks the buffer. SDL_strlcpy cuts text that is too long and still ends it with a zero.
  if (type == SDL_TEXTINPUT)
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  else
    SDL_strlcpy(e.edit.text, utf8, sizeof e.edit.text);
  return e;
}

// What a and b mean depends on the event: for a size change they are the new width and height in
// window points.
SDL_Event window(Uint8 event, int a = 0, int b = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  e.window.data1 = a;
  e.window.data2 = b;
  return e;
}

// Mouse buttons have negative ids (left -1, right -2, middle -3) and fingers count up from 0, so
// the two can be down together without clashing. The position is in screen pixels measured from
// the bottom left.
InputEvent pointerEvent(Kind k, int32_t id, float x, float y) {
  InputEvent e;
  e.kind = k;
  e.id = id;
  e.position = {x, y};
  return e;
}

InputEvent keyEvent(Kind k, KeyCode code, uint32_t mods = kModNone) {
  InputEvent e;
  e.kind = k;
  e.key = code;
  e.modifiers = mods;
  return e;
}

InputEvent textEvent(Kind k, std::string t) {
  InputEvent e;
  e.kind = k;
  e.text = std::move(t);
  return e;
}

InputEvent only(Kind k) {
  InputEvent e;
  e.kind = k;
  return e;
}

// Scrolling is expected under id -1, the same id that the left button uses.
InputEvent scrollEvent(float dx, float dy) {
  InputEvent e;
  e.kind = Kind::Scroll;
  e.id = -1;
  e.delta = {dx, dy};
  return e;
}

// Gives each test its own state with no fingers down. The pixel scale keeps its default, which the
// cases below expect to leave mouse coordinates unscaled.
SdlInputState screen200x100() {
  SdlInputState s;
  s.screen = {200, 100};
  return s;
}

}  // namespace

TEST(SdlTranslation, EachEventKind) {
  struct Case {
    const char* what;
    SDL_Event event;
    std::vector<InputEvent> expected;
  };
  // A mouse row turns into height - 1 - row: row 20 of 100 gives 79, row 0 gives 99 and row 99
  // gives 0. An empty expected list means that the event must be dropped. Left and right variants
  // of Shift, Control and Alt merge into one modifier bit each, while a modifier key pressed by
  // itself still reports its own key code.
  const Case cases[] = {
      // Window rows count from the top, screen rows from the bottom.
      {"motion", motion(10, 20), {pointerEvent(Kind::Mouse, 0, 10, 79)}},
      {"left down",
       mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 0),
       {pointerEvent(Kind::PointerDown, -1, 5, 99)}},
      {"right up", mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 99), {pointerEvent(Kind::PointerUp, -2, 0, 0)}},
      {"middle down",
       mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 7, 7),
       {pointerEvent(Kind::PointerDown, -3, 7, 92)}},
      {"side button", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 7, 7), {}},
      {"button made from a touch", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID), {}},
      {"motion made from a touch", motion(1, 1, SDL_TOUCH_MOUSEID), {}},
      {"wheel", wheel(0, 1), {scrollEvent(0, 1)}},
      {"flipped wheel", wheel(2, -1, SDL_MOUSEWHEEL_FLIPPED), {scrollEvent(-2, 1)}},
      {"key down", key(SDL_KEYDOWN, SDLK_SPACE), {keyEvent(Kind::KeyDown, KeyCode::Space)}},
      {"key repeat", key(SDL_KEYDOWN, SDLK_BACKSPACE, 0, 1), {keyEvent(Kind::KeyRepeat, KeyCode::Backspace)}},
      {"key up", key(SDL_KEYUP, SDLK_ESCAPE), {keyEvent(Kind::KeyUp, KeyCode::Escape)}},
      {"shifted letter", key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT), {keyEvent(Kind::KeyDown, KeyCode::A, kModShift)}},
      {"control and alt",
       key(SDL_KEYDOWN, SDLK_v, KMOD_RCTRL | KMOD_LALT),
       {keyEvent(Kind::KeyDown, KeyCode::V, kModControl | kModAlt)}},
      {"arrow", key(SDL_KEYDOWN, SDLK_LEFT), {keyEvent(Kind::KeyDown, KeyCode::LeftArrow)}},
      {"return", key(SDL_KEYDOWN, SDLK_RETURN), {keyEvent(Kind::KeyDown, KeyCode::Return)}},
      {"keypad enter", key(SDL_KEYDOWN, SDLK_KP_ENTER), {keyEvent(Kind::KeyDown, KeyCode::KeypadEnter)}},
      {"keypad 5", key(SDL_KEYDOWN, SDLK_KP_5), {keyEvent(Kind::KeyDown, KeyCode(261))}},
      {"F1", key(SDL_KEYDOWN, SDLK_F1), {keyEvent(Kind::KeyDown, KeyCode(282))}},
      {"F15", key(SDL_KEYDOWN, SDLK_F15), {keyEvent(Kind::KeyDown, KeyCode(296))}},
      {"digit", key(SDL_KEYDOWN, SDLK_7), {keyEvent(Kind::KeyDown, KeyCode(55))}},
      {"left shift itself",
       key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT),
       {keyEvent(Kind::KeyDown, KeyCode(304), kModShift)}},
      {"a key without a code", key(SDL_KEYDOWN, SDLK_AUDIOMUTE), {}},
      {"text", text(SDL_TEXTINPUT, "h\xC3\xA9"), {textEvent(Kind::Text, "h\xC3\xA9")}},
      {"composition", text(SDL_TEXTEDITING, "ni"), {textEvent(Kind::Composition, "ni")}},
      {"composition ends", text(SDL_TEXTEDITING, ""), {textEvent(Kind::Composition, "")}},
      {"window closed", window(SDL_WINDOWEVENT_CLOSE), {only(Kind::Quit)}},
      {"window moved", window(SDL_WINDOWEVENT_MOVED, 4, 4), {}},
  };
  for (const Case& c : cases) {
    // translateSdlEvent takes the state by reference and may change it, so a fresh one keeps the
    // cases independent of their order.
    SdlInputState s = screen200x100();
    EXPECT_EQ(translateSdlEvent(c.event, s), c.expected) << c.what;
  }
  // SDL_QUIT has to give the same single event as closing the window does.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SdlInputState s = screen200x100();
  EXPECT_EQ(translateSdlEvent(quit, s), std::vector<InputEvent>{only(Kind::Quit)});
}

// Mouse positions and window sizes arrive in points and are multiplied by pixelsPerPoint. The
// point (10, 20) becomes pixel (20, 40), and the row then flips to 200 - 1 - 40 = 159.
TEST(SdlTranslation, HighDensityWindowsCountInPixels) {
  SdlInputState s;
  s.screen = {400, 200};
  s.pixelsPerPoint = {2, 2};
  EXPECT_EQ(translateSdlEvent(motion(10, 20), s), std::vector<InputEvent>{pointerEvent(Kind::Mouse, 0, 20, 159)});

  InputEvent resized;
  resized.kind = Kind::Resize;
  resized.size = {600, 300};
  // The 300 by 150 points reported by SDL come out as 600 by 300 pixels.
  EXPECT_EQ(translateSdlEvent(window(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 150), s), std::vector<InputEvent>{resized});
  // Translating the resize also stores the new size in the state. The finger below relies on it:
  // half of 600 is 300 and half of 300 is 150, with no further scaling by pixelsPerPoint.
  EXPECT_EQ(s.screen, (Vector2Int{600, 300}));
  // Later positions use the new size.
  EXPECT_EQ(translateSdlEvent(finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f), s),
            std::vector<InputEvent>{pointerEvent(Kind::PointerDown, 0, 300, 150)});
}

TEST(SdlTranslation, FingersTakeTheLowestFreeId) {
  SdlInputState s = screen200x100();
  // Returns a Quit event unless there was exactly one result, so a wrong count fails the
  // comparison instead of indexing an empty vector.
  auto one = [&s](const SDL_Event& e) {
    auto out = translateSdlEvent(e, s);
    return out.size() == 1 ? out[0] : only(Kind::Quit);
  };
  // Fingers flip as (1 - y) * height, without the minus one used for mouse rows: 0.25 * 200 = 50
  // and 0.75 * 100 = 75. The top right corner therefore gives (200, 100).
  EXPECT_EQ(one(finger(SDL_FINGERDOWN, 700, 0.25f, 0.25f)), pointerEvent(Kind::PointerDown, 0, 50, 75));
  EXPECT_EQ(one(finger(SDL_FINGERDOWN, 800, 1.f, 0.f)), pointerEvent(Kind::PointerDown, 1, 200, 100));
  // The finger is found by SDL's id 800 and keeps the id 1 it was given when it went down.
  EXPECT_EQ(one(finger(SDL_FINGERMOTION, 800, 0.5f, 1.f)), pointerEvent(Kind::PointerMove, 1, 100, 0));
  EXPECT_EQ(one(finger(SDL_FINGERUP, 700, 0.75f, 0.25f)), pointerEvent(Kind::PointerUp, 0, 150, 75));
  // Id 0 is free again; 1 is still down.
  EXPECT_EQ(one(finger(SDL_FINGERDOWN, 900, 0.f, 1.f)), pointerEvent(Kind::PointerDown, 0, 0, 0));
  // Finger 900 now has id 0 and finger 800 still has id 1, so the next free id is 2.
  EXPECT_EQ(one(finger(SDL_FINGERDOWN, 901, 0.f, 1.f)), pointerEvent(Kind::PointerDown, 2, 0, 0));
  // A finger that is not down, and touches SDL made from the mouse, give nothing.
  EXPECT_TRUE(translateSdlEvent(finger(SDL_FINGERMOTION, 700, 0.1f, 0.1f), s).empty());
  // Lifting finger 700 a second time must not free id 0, which now belongs to finger 900.
  EXPECT_TRUE(translateSdlEvent(finger(SDL_FINGERUP, 700, 0.1f, 0.1f), s).empty());
  EXPECT_TRUE(translateSdlEvent(finger(SDL_FINGERDOWN, 1, 0.1f, 0.1f, SDL_MOUSE_TOUCHID), s).empty());
  // Fingers 800, 900 and 901 remain, which also shows that the touch made from the mouse was not
  // recorded.
  EXPECT_EQ(s.fingers.size(), 3u);
}

TEST(SdlTranslation, FedEventsBecomeTheNextFramesSnapshots) {
  Runtime rt;
  // The application and the translation state each hold a screen size, so both are set to the same
  // value here.
  App::setScreenSize(200, 100);
  SdlInputState s = screen200x100();
  std::vector<SDL_Event> events = {motion(20, 30),
                                   mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 30),
                                   finger(SDL_FINGERDOWN, 42, 0.5f, 0.5f),
                                   wheel(0, 3),
                                   key(SDL_KEYDOWN, SDLK_RETURN),
                                   text(SDL_TEXTINPUT, "ok"),
                                   text(SDL_TEXTEDITING, "zh")};
  for (const SDL_Event& e : events)
    for (const InputEvent& i : translateSdlEvent(e, s)) feed(i);
  // Nothing shows before the frame that takes them.
  EXPECT_TRUE(PointerInput::current().pointers.empty());
  // The step takes the fed events and builds the snapshots that are read below.
  rt.loop().step(1.0 / 60);

  const PointerSnapshot& snap = PointerInput::current();
  // ASSERT stops the test on a missing pointer, so the lines after it can dereference the result.
  ASSERT_NE(snap.find(-1), nullptr);
  EXPECT_EQ(snap.find(-1)->phase, PointerPhase::Began);
  // Window row 30 becomes 100 - 1 - 30 = 69.
  EXPECT_EQ(snap.find(-1)->position, (Vector2{20, 69}));
  ASSERT_NE(snap.find(0), nullptr);
  EXPECT_EQ(snap.find(0)->position, (Vector2{100, 50}));
  EXPECT_TRUE(snap.mousePresent);
  EXPECT_EQ(snap.mousePosition, (Vector2{20, 69}));
  EXPECT_EQ(snap.mouseScrollDelta, (Vector2{0, 3}));
  // The Return press and the typed text are the two events. Composition text is not listed among
  // them and is read through compositionString.
  ASSERT_EQ(KeyInput::events().size(), 2u);
  EXPECT_EQ(KeyInput::events()[0].key, KeyCode::Return);
  EXPECT_EQ(KeyInput::events()[1].text, "ok");
  EXPECT_TRUE(KeyInput::isKeyHeld(KeyCode::Return));
  EXPECT_EQ(KeyInput::compositionString(), "zh");

  for (const InputEvent& i : translateSdlEvent(key(SDL_KEYUP, SDLK_RETURN), s)) feed(i);
  for (const InputEvent& i : translateSdlEvent(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 25, 30), s)) feed(i);
  rt.loop().step(1.0 / 60);
  EXPECT_FALSE(KeyInput::isKeyHeld(KeyCode::Return));
  ASSERT_NE(PointerInput::current().find(-1), nullptr);
  EXPECT_EQ(PointerInput::current().find(-1)->phase, PointerPhase::Ended);
  // The finger had no event in this frame but is still down, so it stays in the snapshot as
  // Stationary.
  EXPECT_EQ(PointerInput::current().find(0)->phase, PointerPhase::Stationary);
  // The scroll amount belongs to one frame and does not carry over, unlike a held key or pointer.
  EXPECT_EQ(PointerInput::current().mouseScrollDelta, (Vector2{0, 0}));
}

TEST(SdlTranslation, WindowEventsReachTheApplication) {
  Runtime rt;
  App::setScreenSize(200, 100);
  SdlInputState s = screen200x100();
  for (const InputEvent& i : translateSdlEvent(window(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 240), s)) feed(i);
  // No loop step comes between feeding and checking: size and quit events act at once, while
  // pointer and key events wait for the next frame.
  EXPECT_EQ(App::screenWidth(), 320);
  EXPECT_EQ(App::screenHeight(), 240);
  EXPECT_FALSE(rt.loop().quitRequested());
  for (const InputEvent& i : translateSdlEvent(window(SDL_WINDOWEVENT_CLOSE), s)) feed(i);
  EXPECT_TRUE(rt.loop().quitRequested());
}

// SDL's own queue on its dummy video driver (no display): pushed events come out of the source
// translated, and the game's input-method mode switches SDL's text input.
TEST(SdlEventSource, PollsSdlsQueueAndFollowsTheImeMode) {
  // SDL reads this variable when the video subsystem starts, so it must be set before the call
  // below.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    // The inner block destroys the source and the runtime before SDL's video subsystem is shut
    // down.
    Runtime rt;
    SdlEventSource source;
    // Left in the queue, those events would come out ahead of the three expected ones.
    source.poll();  // whatever SDL queued at start-up
    SDL_Event down = key(SDL_KEYDOWN, SDLK_ESCAPE);
    SDL_Event typed = text(SDL_TEXTINPUT, "x");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL_PushEvent copies the event and returns 1 when it was queued, 0 when a filter dropped it
    // and a negative value on failure.
    for (SDL_Event* e : {&down, &typed, &quit}) ASSERT_EQ(SDL_PushEvent(e), 1) << SDL_GetError();
    std::vector<InputEvent> expected = {keyEvent(Kind::KeyDown, KeyCode::Escape), textEvent(Kind::Text, "x"),
                                        only(Kind::Quit)};
    EXPECT_EQ(source.poll(), expected);
    // The poll before this one must have emptied the queue.
    EXPECT_TRUE(source.poll().empty());

    EXPECT_TRUE(SDL_IsTextInputActive());
    Input::setImeCompositionMode(ImeCompositionMode::Off);
    // The new mode reaches SDL during poll, so each change is followed by a poll before SDL is
    // asked.
    source.poll();
    EXPECT_FALSE(SDL_IsTextInputActive());
    Input::setImeCompositionMode(ImeCompositionMode::On);
    source.poll();
    EXPECT_TRUE(SDL_IsTextInputActive());
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Removes the variable again so that later tests in the same process do not inherit it.
  unsetenv("SDL_VIDEODRIVER");
}
