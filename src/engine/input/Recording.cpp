/*
 * Writes input events as lines of text, reads such text back, and runs the session that feeds
 * input into each coming frame. The format functions and parseRecording() are two halves of one
 * format: a header, a screen line, then one event per line with its frame number, so a change to
 * one half needs the same change in the other. InputSession takes events from the devices or from
 * a replay, optionally records them, and passes them to feed(). It does so once at the start and
 * then from a render hook, always for the frame after the current one.
 */
#include "engine/input/Recording.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine::input {

namespace {

using Kind = InputEvent::Kind;

// Nine significant digits are enough to tell any two floats apart, so a replayed position does not
// drift from the recorded one: 0.1f is written as 0.100000001, while 100.5f stays 100.5.
std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", double(v));
  return buf;
}

// Escaping line breaks keeps an event on a single line, which the parser depends on. Other control
// bytes become two-digit hex, such as \x01, and bytes from 0x80 up pass through unchanged, so
// UTF-8 text stays readable.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Reads the words of a line, one at a time.
class Words {
 public:
  explicit Words(std::string_view line) : s_(line) {}
  bool atEnd() {
    skip();
    return i_ >= s_.size();
  }
  // The returned view points into the line given to the constructor, so it must not outlive that
  // line's text.
  std::optional<std::string_view> word() {
    skip();
    if (i_ >= s_.size()) return std::nullopt;
    size_t b = i_;
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t') ++i_;
    return s_.substr(b, i_ - b);
  }
  // A quoted string; an error text when it is not one.
  Result<std::string> text() {
    skip();
    if (i_ >= s_.size() || s_[i_] != '"') return Error{ErrorKind::InvalidData, "expected a quoted text"};
    std::string out;
    for (++i_; i_ < s_.size(); ++i_) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character has nothing to escape; leaving the loop reports the text
      // as unterminated.
      if (++i_ >= s_.size()) break;
      switch (s_[i_]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          unsigned v = 0;
          // Exactly two hex digits must follow. The bounds check keeps from_chars inside the line,
          // and comparing r.ptr rejects a single digit, as in \x4 followed by the closing quote.
          auto r = i_ + 2 < s_.size() ? std::from_chars(s_.data() + i_ + 1, s_.data() + i_ + 3, v, 16)
                                      : std::from_chars_result{nullptr, std::errc::invalid_argument};
          if (r.ec != std::errc() || r.ptr != s_.data() + i_ + 3)
            return Error{ErrorKind::InvalidData, "bad \\x escape"};
          out += char(v);
          i_ += 2;
          break;
        }
        default: return Error{ErrorKind::InvalidData, std::string("unknown escape \\") + s_[i_]};
      }
    }
    return Error{ErrorKind::InvalidData, "unterminated text"};
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  std::string_view s_;
  size_t i_ = 0;
};

// Comparing r.ptr with the end makes the whole word count: "12x" fails although from_chars reads
// 12 from it, and a value too large for the type fails through r.ec.
bool toInt(std::string_view w, int32_t& out) {
  auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

bool toUint(std::string_view w, uint32_t& out) {
  auto r = std::from_chars(w.data(), w.data() + w.size(), out);
  return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

bool toFloat(std::string_view w, float& out) {
  // strtof needs a terminated string, which a view into the line is not, hence the copy.
  std::string s(w);
  char* end = nullptr;
  // strtof sets errno on a range error but does not clear it, so a leftover value would reject a
  // good number.
  errno = 0;
  out = std::strtof(s.c_str(), &end);
  // "1.5x" fails on the end pointer, "1e99" on errno, and "inf" or "nan", which strtof accepts, on
  // isfinite.
  return !s.empty() && *end == '\0' && errno == 0 && std::isfinite(out);
}

Error lineError(size_t line, const std::string& what) {
  return Error{ErrorKind::InvalidData, "line " + std::to_string(line) + ": " + what};
}

// The arguments of one event after its kind.
Status parseArguments(Words& w, InputEvent& e) {
  // The helpers turn a missing or malformed word into an error that names the argument; the caller
  // adds the line number. e.kind must be set before this function runs, since it selects which
  // arguments are read.
  auto need = [&w](const char* what) -> Result<std::string_view> {
    auto v = w.word();
    if (!v) return Error{ErrorKind::InvalidData, std::string("missing ") + what};
    return *v;
  };
  auto integer = [&](const char* what, int32_t& out) -> Status {
    auto v = need(what);
    if (!v) return v.error();
    if (!toInt(*v, out))
      return Error{ErrorKind::InvalidData, std::string("bad ") + what + " '" + std::string(*v) + "'"};
    return {};
  };
  auto real = [&](const char* what, float& out) -> Status {
    auto v = need(what);
    if (!v) return v.error();
    if (!toFloat(*v, out))
      return Error{ErrorKind::InvalidData, std::string("bad ") + what + " '" + std::string(*v) + "'"};
    return {};
  };
  Status s;
  switch (e.kind) {
    case Kind::PointerDown:
    case Kind::PointerMove:
    case Kind::PointerUp:
      if (!(s = integer("pointer id", e.id))) return s;
      if (!(s = real("x", e.position.x))) return s;
      return real("y", e.position.y);
    case Kind::PointerCancel: return integer("pointer id", e.id);
    case Kind::Mouse:
      if (!(s = real("x", e.position.x))) return s;
      return real("y", e.position.y);
    case Kind::Scroll:
      if (!(s = integer("pointer id", e.id))) return s;
      if (!(s = real("dx", e.delta.x))) return s;
      return real("dy", e.delta.y);
    case Kind::KeyDown:
    case Kind::KeyRepeat:
    case Kind::KeyUp: {
      int32_t code = 0;
      if (!(s = integer("key code", code))) return s;
      // Zero is KeyCode::None, which is no key to press. Positive codes are accepted without a
      // look at the key table.
      if (code <= 0) return Error{ErrorKind::InvalidData, "bad key code '" + std::to_string(code) + "'"};
      e.key = KeyCode(code);
      // A release carries no modifiers, so its line ends after the key code.
      if (e.kind == Kind::KeyUp) return {};
      auto v = need("modifiers");
      if (!v) return v.error();
      if (!toUint(*v, e.modifiers)) return Error{ErrorKind::InvalidData, "bad modifiers '" + std::string(*v) + "'"};
      return {};
    }
    case Kind::Text:
    case Kind::Composition:
    case Kind::Clipboard: {
      auto t = w.text();
      if (!t) return t.error();
      e.text = std::move(*t);
      return {};
    }
    case Kind::Quit: return {};
    case Kind::Resize: break;
  }
  return Error{ErrorKind::InvalidData, "window sizes are not recorded"};
}

}  // namespace

std::string formatRecordingHeader(Vector2Int screen) {
  return std::string(kRecordingMagic) + " " + std::to_string(kRecordingVersion) + "\nscreen " +
         std::to_string(screen.x) + " " + std::to_string(screen.y) + "\n";
}

// Writes the fields in the order parseArguments() reads them, without a line break. A finger 0
// going down at (100.5, 20) for frame 12 gives "12 down 0 100.5 20".
std::string formatRecordedEvent(const RecordedEvent& r) {
  const InputEvent& e = r.event;
  std::string out = std::to_string(r.frame) + " " + std::string(kindName(e.kind));
  switch (e.kind) {
    case Kind::PointerDown:
    case Kind::PointerMove:
    case Kind::PointerUp:
      out += " " + std::to_string(e.id) + " " + number(e.position.x) + " " + number(e.position.y);
      break;
    case Kind::PointerCancel: out += " " + std::to_string(e.id); break;
    case Kind::Mouse: out += " " + number(e.position.x) + " " + number(e.position.y); break;
    case Kind::Scroll: out += " " + std::to_string(e.id) + " " + number(e.delta.x) + " " + number(e.delta.y); break;
    case Kind::KeyDown:
    case Kind::KeyRepeat: out += " " + std::to_string(int32_t(e.key)) + " " + std::to_string(e.modifiers); break;
    case Kind::KeyUp: out += " " + std::to_string(int32_t(e.key)); break;
    case Kind::Text:
    case Kind::Composition:
    case Kind::Clipboard: out += " " + quoted(e.text); break;
    case Kind::Resize:
    case Kind::Quit: break;
  }
  return out;
}

std::string formatRecording(const Recording& r) {
  std::string out = formatRecordingHeader(r.screen);
  for (const auto& e : r.events) out += formatRecordedEvent(e) + "\n";
  return out;
}

// Reads line by line and stops at the first error, so a recording is returned complete or not at
// all. The header must be the first line that is neither blank nor a comment.
Result<Recording> parseRecording(std::string_view text) {
  Recording rec;
  size_t lineNo = 0;
  bool sawMagic = false, sawScreen = false;
  int32_t lastFrame = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line break is still read; text then becomes empty and the loop ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    // Accepts files with CRLF line ends. No text content is lost, because quoted() writes a
    // carriage return as an escape.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Words w(line);
    // A line is a comment only if its first non-blank character is '#', so a '#' inside a quoted
    // text does no harm. Skipped lines still count in lineNo.
    if (w.atEnd() || line.find_first_not_of(" \t") == line.find('#')) continue;
    auto first = w.word();
    if (!sawMagic) {
      int32_t version = 0;
      auto v = w.word();
      if (*first != kRecordingMagic || !v || !toInt(*v, version) || !w.atEnd())
        return lineError(lineNo, "not an input recording (expected \"" + std::string(kRecordingMagic) + " " +
                                     std::to_string(kRecordingVersion) + "\")");
      if (version != kRecordingVersion)
        return lineError(lineNo, "recording version " + std::to_string(version) +
                                     " is not supported (this player reads " + std::to_string(kRecordingVersion) + ")");
      sawMagic = true;
      continue;
    }
    if (*first == "screen") {
      auto a = w.word(), b = w.word();
      // The screen line may stand anywhere after the header, but only once, and both sizes must be
      // positive. If it is absent, rec.screen keeps its default.
      if (sawScreen || !a || !b || !toInt(*a, rec.screen.x) || !toInt(*b, rec.screen.y) || rec.screen.x <= 0 ||
          rec.screen.y <= 0 || !w.atEnd())
        return lineError(lineNo, sawScreen ? "a second screen line" : "bad screen line (expected \"screen W H\")");
      sawScreen = true;
      continue;
    }
    RecordedEvent r;
    if (!toInt(*first, r.frame) || r.frame < 1)
      return lineError(lineNo, "bad frame number '" + std::string(*first) + "'");
    // Frames may repeat but not go back: 5, 5, 7 is valid, 7 then 5 is not. feedNextFrame() relies
    // on this, since it stops at the first event of a later frame.
    if (r.frame < lastFrame)
      return lineError(lineNo, "frame " + std::to_string(r.frame) + " comes after frame " + std::to_string(lastFrame));
    auto kind = w.word();
    if (!kind) return lineError(lineNo, "missing event kind");
    // "resize" is a word kindFromName() knows, so it has to be turned away separately.
    if (!kindFromName(*kind, r.event.kind) || r.event.kind == Kind::Resize)
      return lineError(lineNo, "unknown event kind '" + std::string(*kind) + "'");
    if (Status s = parseArguments(w, r.event); !s) return lineError(lineNo, s.message());
    if (!w.atEnd()) return lineError(lineNo, "unexpected text after the event");
    lastFrame = r.frame;
    rec.events.push_back(std::move(r));
  }
  if (!sawMagic) return lineError(lineNo == 0 ? 1 : lineNo, "empty file, not an input recording");
  return rec;
}

Result<Recording> readRecording(const std::string& path) {
  // Binary mode passes the bytes on unchanged; the parser deals with CRLF itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{ErrorKind::NotFound, path + ": cannot be read"};
  std::stringstream ss;
  ss << in.rdbuf();
  Result<Recording> r = parseRecording(ss.str());
  if (!r) return Error{r.error().kind, path + ": " + r.message()};
  return r;
}

// ---- InputSession --------------------------------------------------------------------------------

Result<std::unique_ptr<InputSession>> InputSession::start(SessionOptions options) {
  Runtime* rt = Runtime::current();
  if (!rt) return Error{ErrorKind::InvalidOperation, "no runtime"};
  std::unique_ptr<InputSession> s(new InputSession);
  s->options_ = std::move(options);
  if (!s->options_.recordPath.empty()) {
    s->record_.open(s->options_.recordPath, std::ios::binary | std::ios::trunc);
    if (!s->record_) return Error{ErrorKind::Io, s->options_.recordPath + ": cannot be written"};
    // The header has to be in the file before the first feedNextFrame() below, which may already
    // append events.
    s->record_ << formatRecordingHeader({App::screenWidth(), App::screenHeight()});
    s->record_.flush();
  }
  InputSession* raw = s.get();
  // The hook keeps a plain pointer. The session lives on the heap, so its address stays the same
  // when the unique_ptr is moved to the caller, and the destructor removes the hook.
  s->hook_ = rt->loop().addRenderHook([raw] { raw->feedNextFrame(); });
  // The hook first runs at a later render, so the coming frame's input is fed here.
  s->feedNextFrame();
  return s;
}

InputSession::~InputSession() {
  // A hook left in the loop would call into the destroyed session. With no current runtime there
  // is no loop to remove it from.
  if (Runtime* rt = Runtime::current()) rt->loop().remove(hook_);
  if (record_.is_open()) record_.flush();
}

size_t InputSession::replayRemaining() const {
  return options_.replay ? options_.replay->events.size() - replayNext_ : 0;
}

void InputSession::feedNextFrame() {
  // Events go into the next snapshots, so they belong to the coming frame: while frameCount() is
  // 41, they are fed and recorded as frame 42.
  int32_t frame = Time::frameCount() + 1;
  std::vector<InputEvent> fed;
  std::vector<InputEvent> devices = options_.devices ? options_.devices() : std::vector<InputEvent>{};
  if (options_.replay) {
    // The devices keep the window working; the recording stands in for their input.
    for (InputEvent& e : devices)
      if (e.isWindowEvent() || e.kind == Kind::Quit) fed.push_back(std::move(e));
    const auto& events = options_.replay->events;
    // Events of frames already past are fed as well, so a replay started late delivers its backlog
    // at once: for frame 4, pending events of frames 2, 3 and 4 all go in, in file order. They are
    // copied, which leaves the recording intact.
    while (replayNext_ < events.size() && events[replayNext_].frame <= frame)
      fed.push_back(events[replayNext_++].event);
  } else {
    fed = std::move(devices);
  }
  bool wrote = false;
  for (const InputEvent& e : fed) {
    // Recording also works during a replay; each event then gets the frame it is fed for now, not
    // the number it had in the replayed file.
    if (record_.is_open() && !e.isWindowEvent()) {
      record_ << formatRecordedEvent({frame, e}) << '\n';
      wrote = true;
    }
    feed(e);
  }
  // Flushing after each frame that wrote something means a crash of the process does not lose the
  // events of earlier frames.
  if (wrote) record_.flush();
}

}  // namespace engine::input
