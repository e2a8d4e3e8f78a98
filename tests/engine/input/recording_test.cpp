// Input recordings: the text format both ways, files that do not parse, and a session recorded
// from devices and replayed giving the same snapshots frame for frame.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/KeyInput.h"
#include "engine/core/PointerInput.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/input/Recording.h"
#include "support/TestSupport.h"

using namespace engine;
using namespace engine::input;
using Kind = InputEvent::Kind;

namespace engine::input {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be in the namespace of
// RecordedEvent. A failed comparison then shows events as recording text instead of raw bytes.
void PrintTo(const RecordedEvent& e, std::ostream* os) { *os << formatRecordedEvent(e); }
}  // namespace engine::input

namespace {

// Base of the builders below. Fields a kind does not use keep their defaults, which matters
// because the tests compare whole events for equality.
RecordedEvent at(int32_t frame, Kind kind) {
  RecordedEvent r;
  r.frame = frame;
  r.event.kind = kind;
  return r;
}

RecordedEvent pointerAt(int32_t frame, Kind kind, int32_t id, Vector2 p) {
  RecordedEvent r = at(frame, kind);
  r.event.id = id;
  r.event.position = p;
  return r;
}

RecordedEvent keyAt(int32_t frame, Kind kind, KeyCode k, uint32_t mods = 0) {
  RecordedEvent r = at(frame, kind);
  r.event.key = k;
  r.event.modifiers = mods;
  return r;
}

RecordedEvent textAt(int32_t frame, Kind kind, std::string t) {
  RecordedEvent r = at(frame, kind);
  r.event.text = std::move(t);
  return r;
}

// One event or more of each kind a recording can hold; Resize is missing because the parser
// refuses it. The values are chosen to be hard to write as text: 1/3 and 2.5e-7 need enough digits
// to read back as the same float, and the long text mixes quotes, a backslash, control bytes and
// UTF-8. Frame numbers must not decrease, or parsing fails.
Recording everyKind() {
  Recording r;
  r.screen = {640, 360};
  r.events = {pointerAt(1, Kind::Mouse, 0, {0.1f, 359.f}),
              pointerAt(1, Kind::PointerDown, -1, {0.1f, 359.f}),
              pointerAt(2, Kind::PointerDown, 0, {1.0f / 3.0f, 2.5e-7f}),
              pointerAt(2, Kind::PointerMove, 0, {-4.f, 123456.75f}),
              pointerAt(3, Kind::PointerUp, -1, {10, 20}),
              pointerAt(3, Kind::PointerCancel, 0, {}),
              at(4, Kind::Scroll),
              keyAt(5, Kind::KeyDown, KeyCode::Space, kModShift | kModControl),
              keyAt(5, Kind::KeyRepeat, KeyCode::Space, kModShift),
              keyAt(6, Kind::KeyUp, KeyCode::Space),
              textAt(7, Kind::Text, "say \"hi\"\\ \n\t\r\x01\x7f \xE4\xBD\xA0\xE5\xA5\xBD"),
              textAt(7, Kind::Composition, "ni"),
              textAt(7, Kind::Composition, ""),
              textAt(8, Kind::Clipboard, "copied"),
              at(9, Kind::Quit)};
  // Entry 6 is the Scroll event, whose wheel delta none of the builders sets. Adding an event
  // before it in the list shifts this index.
  r.events[6].event.id = -1;
  r.events[6].event.delta = {0.5f, -3.f};
  return r;
}

}  // namespace

TEST(Recording, EveryKindReadsBackExactly) {
  Recording r = everyKind();
  std::string text = formatRecording(r);
  // rfind with start 0 can match only at the very beginning, so this is a prefix test: the version
  // line, then the screen line, then the events.
  EXPECT_EQ(text.rfind("halvorn-input 1\nscreen 640 360\n", 0), 0u) << text;
  Result<Recording> back = parseRecording(text);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->screen, r.screen);
  // Exact equality, floats included: the text format may not lose a single bit of a position.
  EXPECT_EQ(back->events, r.events);
}

// What a hand-edited file may contain: comments even before the version line, blank lines,
// indentation, several spaces between fields, and both kinds of line end in one file.
TEST(Recording, CommentsBlankLinesAndLineEnds) {
  Result<Recording> r = parseRecording(
      "# made by hand\r\nhalvorn-input 1\r\n\r\n  # a comment\nscreen 10 20\n1   down  -1 2 3\n\n2 up -1 2 3\n");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->screen, (Vector2Int{10, 20}));
  ASSERT_EQ(r->events.size(), 2u);
  EXPECT_EQ(r->events[1], pointerAt(2, Kind::PointerUp, -1, {2, 3}));
}

TEST(Recording, BadFilesNameTheLine) {
  const std::string head = "halvorn-input 1\nscreen 10 10\n";
  struct Case {
    std::string text;
    std::string expected;  // "line N: ..." fragment
  };
  const Case cases[] = {
      {"", "line 1: empty file"},
      {"\n# nothing\n", "line 2: empty file"},
      {"hello\n", "line 1: not an input recording"},
      {"halvorn-input one\n", "line 1: not an input recording"},
      {"halvorn-input 2\n", "line 1: recording version 2 is not supported"},
      {"halvorn-input 1\nscreen 10\n", "line 2: bad screen line"},
      {"halvorn-input 1\nscreen 0 10\n", "line 2: bad screen line"},
      {head + "screen 10 10\n", "line 3: a second screen line"},
      {head + "0 quit\n", "line 3: bad frame number '0'"},
      {head + "x quit\n", "line 3: bad frame number 'x'"},
      {head + "3 quit\n2 quit\n", "line 4: frame 2 comes after frame 3"},
      {head + "1\n", "line 3: missing event kind"},
      {head + "1 wiggle 2\n", "line 3: unknown event kind 'wiggle'"},
      {head + "1 resize 5 5\n", "line 3: unknown event kind 'resize'"},
      {head + "1 down -1 x 2\n", "line 3: bad x 'x'"},
      {head + "1 down -1 1\n", "line 3: missing y"},
      {head + "1 move one 1 1\n", "line 3: bad pointer id 'one'"},
      {head + "1 mouse 1 nan\n", "line 3: bad y 'nan'"},
      {head + "1 down -1 1 2 3\n", "line 3: unexpected text after the event"},
      {head + "1 keydown 32\n", "line 3: missing modifiers"},
      {head + "1 keydown -5 0\n", "line 3: bad key code '-5'"},
      {head + "1 keyup\n", "line 3: missing key code"},
      {head + "1 text abc\n", "line 3: expected a quoted text"},
      {head + "1 text \"abc\n", "line 3: unterminated text"},
      {head + "1 text \"a\\q\"\n", "line 3: unknown escape \\q"},
      {head + "1 text \"a\\x4\"\n", "line 3: bad \\x escape"},
      {head + "1 quit now\n", "line 3: unexpected text after the event"},
  };
  for (const Case& c : cases) {
    Result<Recording> r = parseRecording(c.text);
    // A case that parses by mistake ends the test here, since there is no error to look at; a
    // wrong message only fails its own case and the loop goes on.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidData) << c.text;
    EXPECT_NE(r.message().find(c.expected), std::string::npos) << c.text << " -> " << r.message();
  }
}

// The parser sees only text and reports a line. Reading from disk puts the path in front, giving
// "path: line N: ...".
TEST(Recording, FilesNameThemselvesInTheirErrors) {
  testsupport::TempDir dir;
  Result<Recording> missing = readRecording((dir / "none.txt").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_NE(missing.message().find("none.txt"), std::string::npos);

  // There is no screen line here, yet the error is about the pointer id: the parser accepts an
  // event straight after the version line.
  testsupport::writeFile(dir / "bad.txt", "halvorn-input 1\n1 down\n");
  Result<Recording> bad = readRecording((dir / "bad.txt").string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message(), (dir / "bad.txt").string() + ": line 2: missing pointer id");
}

namespace {

// What a frame's readers see, in one comparable text.
std::string frameState() {
  // The frame number is part of the text, so a replay that is right but one frame late still fails
  // the comparison. Pointers and key events are written in the order they are stored, so a changed
  // order shows as well.
  std::ostringstream out;
  const PointerSnapshot& s = PointerInput::current();
  out << "frame " << Time::frameCount() << " mouse " << s.mousePresent << " " << s.mousePosition.x << ","
      << s.mousePosition.y << " wheel " << s.mouseScrollDelta.x << "," << s.mouseScrollDelta.y;
  for (const auto& p : s.pointers)
    out << " [" << p.id << " " << int(p.phase) << " " << p.position.x << "," << p.position.y << " "
        << p.pressedThisFrame << p.releasedThisFrame << "]";
  for (const auto& e : KeyInput::events()) out << " key " << int(e.key) << "/" << e.modifiers << "/" << e.text;
  out << " held " << KeyInput::isKeyHeld(KeyCode::Space) << " compose " << KeyInput::compositionString() << " clip "
      << KeyInput::clipboard();
  return out.str();
}

// A device that delivers, after frame f, the events listed for f.
std::function<std::vector<InputEvent>()> scriptedDevice(std::map<int32_t, std::vector<InputEvent>> byFrame) {
  // The map is moved into the returned function, which therefore does not depend on the caller's
  // variables. Lookup goes by the current frame count and removes nothing, so a second call within
  // the same frame would deliver the same events again.
  return [byFrame = std::move(byFrame)] {
    auto it = byFrame.find(Time::frameCount());
    return it == byFrame.end() ? std::vector<InputEvent>{} : it->second;
  };
}

// An event as a device delivers it, without a frame number; the session assigns that when it
// records.
InputEvent ev(Kind k, int32_t id = 0, Vector2 p = {}) {
  InputEvent e;
  e.kind = k;
  e.id = id;
  e.position = p;
  return e;
}

}  // namespace

// Runs the same session twice, first from scripted devices while recording to a file, then from
// that file, and compares the text of frameState after every step. Each run has its own Runtime in
// its own scope, so the first session is destroyed before its file is read.
TEST(InputSession, ReplayGivesTheRecordedSnapshotsFrameForFrame) {
  testsupport::TempDir dir;
  const std::string file = (dir / "session.txt").string();
  // An upper limit only: the quit event should end both runs earlier, and without it the loops
  // still stop.
  constexpr int kFrames = 12;
  InputEvent space = ev(Kind::KeyDown);
  space.key = KeyCode::Space;
  InputEvent spaceUp = ev(Kind::KeyUp);
  spaceUp.key = KeyCode::Space;
  InputEvent typed = ev(Kind::Text);
  typed.text = "a b";
  InputEvent compose = ev(Kind::Composition);
  compose.text = "ka";
  InputEvent clip = ev(Kind::Clipboard);
  clip.text = "x\"y";
  InputEvent wheel = ev(Kind::Scroll, -1);
  wheel.delta = {0, 2};
  InputEvent resize = ev(Kind::Resize);
  resize.size = {300, 200};
  // Events listed for frame f are seen in frame f + 1, so the finger put down under 2 first shows
  // in frame 3. Entry 5 presses and releases the mouse button between two frames, which must
  // replay with both edges, and entry 3 slips in a resize that must not reach the file.
  std::map<int32_t, std::vector<InputEvent>> device = {
      {0, {ev(Kind::Mouse, 0, {5, 5})}},  // before the first frame
      {2, {ev(Kind::PointerDown, -1, {10, 10}), ev(Kind::PointerDown, 0, {50, 60})}},
      {3, {ev(Kind::Mouse, 0, {12, 11}), ev(Kind::PointerMove, 0, {55, 61}), wheel, resize}},
      {4, {ev(Kind::PointerUp, -1, {12, 11}), space, typed, compose}},
      {5, {ev(Kind::PointerDown, -1, {1, 1}), ev(Kind::PointerUp, -1, {1, 1}), ev(Kind::PointerCancel, 0)}},
      {7, {spaceUp, clip}},
      {9, {ev(Kind::Quit)}},
  };

  std::vector<std::string> recorded;
  {
    Runtime rt;
    App::setScreenSize(200, 100);
    auto session = InputSession::start({.recordPath = file, .replay = {}, .devices = scriptedDevice(device)});
    ASSERT_TRUE(session) << session.message();
    // Quit is checked before each step, so frame 9 is still stepped and stored, and frame 10 never
    // runs.
    for (int i = 0; i < kFrames && !rt.loop().quitRequested(); ++i) {
      rt.loop().step(1.0 / 60);
      recorded.push_back(frameState());
    }
  }
  // The quit delivered after frame 9 ends the run there (it is recorded for frame 10, the frame
  // that would have seen it).
  ASSERT_EQ(recorded.size(), 9u);
  // Index 3 holds frame 4, the one that sees the finger move listed under 3.
  EXPECT_NE(recorded[3].find("[0 1 55,61"), std::string::npos) << recorded[3];

  Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec) << rec.message();
  // The size from when recording started, not the 300 by 200 that the resize brought in later.
  EXPECT_EQ(rec->screen, (Vector2Int{200, 100}));
  // The window's size is no input and is not recorded; each event carries the frame that saw it.
  for (const auto& e : rec->events) EXPECT_NE(e.event.kind, Kind::Resize);
  // Delivered at frame count 0, before the first step, and so recorded for frame 1. The quit below
  // shifts the same way, from 9 to 10.
  EXPECT_EQ(rec->events.front(), pointerAt(1, Kind::Mouse, 0, {5, 5}));
  EXPECT_EQ(rec->events.back(), at(10, Kind::Quit));

  std::vector<std::string> replayed;
  {
    // A new Runtime starts the frame count over; otherwise the frame numbers in the two lists
    // could not match. The screen size is set to the recorded one.
    Runtime rt;
    App::setScreenSize(200, 100);
    // The devices' own input is not fed while replaying; their window events are.
    auto session =
        InputSession::start({.recordPath = {},
                             .replay = *rec,
                             .devices = scriptedDevice({{2, {ev(Kind::PointerDown, 1, {90, 90})}}, {3, {resize}}})});
    // The scripted device now also presses a pointer with id 1 at 90,90. If it got through, it
    // would appear as an extra pointer in the replayed text and break the comparison at the end.
    ASSERT_TRUE(session) << session.message();
    for (int i = 0; i < kFrames && !rt.loop().quitRequested(); ++i) {
      rt.loop().step(1.0 / 60);
      replayed.push_back(frameState());
    }
    // The quit recorded for frame 10 has been used up too, although only 9 frames are stepped.
    EXPECT_EQ((*session)->replayRemaining(), 0u);
    // The resize came from the device, not from the recording, and still took effect: the width
    // went from 200 to 300.
    EXPECT_EQ(App::screenWidth(), 300);
  }
  // Comparing the whole lists also checks their length, so the replay has to stop after the same
  // frame.
  EXPECT_EQ(replayed, recorded);
}

TEST(InputSession, ARecordingThatCannotBeWrittenIsAnError) {
  Runtime rt;
  testsupport::TempDir dir;
  SessionOptions options;
  // The parent folders do not exist and are not created, so the file cannot be opened. The failure
  // must come from start itself, before any frame runs, and must name the path.
  options.recordPath = (dir / "no" / "such" / "folder.txt").string();
  auto session = InputSession::start(options);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, ErrorKind::Io);
  EXPECT_NE(session.message().find("folder.txt"), std::string::npos);
}
