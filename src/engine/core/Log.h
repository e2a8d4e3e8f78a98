#pragma once
// The engine log: information, warnings, errors and exceptions, each with an optional context
// object and a stack trace. Callable from any thread.
//
// Listeners come in two kinds:
//  - threaded listeners run at once, on whichever thread logged (they must be thread-safe);
//  - main-thread listeners run on the main thread: a message logged on the main thread reaches them
//    immediately, one logged elsewhere is queued and delivered by `Log::pump()`, which the frame
//    loop calls once per frame.
// A listener that logs while being called does not re-enter itself: the nested message is still
// delivered to the other listeners and to stderr.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

class Object;

enum class LogType : int32_t { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

struct LogMessage {
  LogType type = LogType::Log;
  std::string message;
  std::string stackTrace;
  int32_t contextId = 0;  // instance id of the context object, 0 when none
};

using LogListener = std::function<void(const LogMessage&)>;

class Log {
 public:
  static void info(std::string_view message, const Object* context = nullptr);
  static void warning(std::string_view message, const Object* context = nullptr);
  static void error(std::string_view message, const Object* context = nullptr);
  // An exception: message plus the stack trace it carried (a Lua traceback, a routine's origin).
  static void exception(std::string_view message, std::string_view stackTrace = {}, const Object* context = nullptr);
  static void write(LogType type, std::string_view message, std::string_view stackTrace, const Object* context);

  // Returns an id for removeListener.
  static int addListener(LogListener listener);
  static int addThreadedListener(LogListener listener);
  static void removeListener(int id);

  // Delivers messages logged off the main thread to main-thread listeners. Main thread only.
  static void pump();

  // Marks the calling thread as the main thread (the loop does this; tests may too).
  static void setMainThread();
  static bool onMainThread();

  // Echo of every message to stderr as "[level] message" (on by default; tests may turn it off).
  static void setEcho(bool on);

  static const char* levelName(LogType type);
};

// Replaces "{0}", "{1}", ... in a template with the given texts; unknown indices stay as written.
std::string formatIndexed(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace engine
