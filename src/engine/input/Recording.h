#pragma once
// Recordings of a session's input, and the session driver that records or replays them.
//
// The text format, one item a line (docs/input.md):
//   halvorn-input 1                 first line: the format and its version
//   screen 1280 720                 the screen size the input was recorded on
//   <frame> <kind> <arguments>      an event the frame <frame> saw (Time::frameCount(), from 1)
// with the kinds and arguments
//   down|move|up <id> <x> <y>   cancel <id>   mouse <x> <y>   scroll <id> <dx> <dy>
//   keydown|keyrepeat <code> <modifiers>   keyup <code>
//   text|compose|clipboard "<UTF-8, with \" \\ \n \r \t and \xHH escapes>"   quit
// Frames never go down; blank lines and lines starting with # are skipped. Positions are screen
// pixels from the lower-left corner, written so that they read back exactly.
//
// InputSession feeds a frame's input between frames (in a render hook at the end of the frame
// before, and once when it starts for the first frame): the events its device source polled, or,
// when replaying, the recording's events of that frame instead (the devices then only deliver
// window events: a resize, a quit). When recording it writes every fed input event with the frame
// that sees it, flushing once a frame, so feeding the file back gives the same snapshots frame for
// frame. Main thread; the session must end before its runtime.
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"
#include "engine/input/InputEvent.h"

namespace engine::input {

struct RecordedEvent {
  int32_t frame = 0;
  InputEvent event;
  bool operator==(const RecordedEvent&) const = default;
};

struct Recording {
  Vector2Int screen{};
  std::vector<RecordedEvent> events;
};

inline constexpr std::string_view kRecordingMagic = "halvorn-input";
inline constexpr int32_t kRecordingVersion = 1;

// The header lines (with a line break after each) and one event's line (without).
std::string formatRecordingHeader(Vector2Int screen);
std::string formatRecordedEvent(const RecordedEvent& e);
std::string formatRecording(const Recording& r);
// InvalidData "line N: <what is wrong>" for text that is not a recording of this version.
Result<Recording> parseRecording(std::string_view text);
// As parseRecording, the message starting with the path; NotFound for a file that
// cannot be read.
Result<Recording> readRecording(const std::string& path);

struct SessionOptions {
  // Where to record; empty: no recording.
  std::string recordPath;
  // What to replay; none: the devices' input is fed.
  std::optional<Recording> replay;
  // The devices: everything they delivered since the last call (null: none).
  std::function<std::vector<InputEvent>()> devices;
};

class InputSession {
 public:
  // Starts in the current runtime and feeds the first frame's input. Io when the recording
  // file cannot be created.
  static Result<std::unique_ptr<InputSession>> start(SessionOptions options);
  ~InputSession();
  InputSession(const InputSession&) = delete;
  InputSession& operator=(const InputSession&) = delete;

  // Feeds the input of the frame after the current one (the render hook calls it).
  void feedNextFrame();
  // Replay events not fed yet.
  size_t replayRemaining() const;

 private:
  InputSession() = default;
  SessionOptions options_;
  std::ofstream record_;
  size_t replayNext_ = 0;
  int hook_ = 0;
};

}  // namespace engine::input
