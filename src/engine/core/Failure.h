#pragma once
// Failures that leave a callback as exceptions (a script error raised inside a component hook, a
// routine, a poller), and the one function that logs them where the engine catches them.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class Object;

// An error that carries the stack trace of the place where it was raised (a script error carries
// its Lua traceback). The trace is logged with the message wherever the engine catches it.
class TracedError : public std::runtime_error {
 public:
  TracedError(const std::string& message, std::string trace) : std::runtime_error(message), trace_(std::move(trace)) {}
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

// The message of the error that unwinds script code after the script asked the application to
// quit (os.exit under the player). While that quit is pending, such an error is the requested end
// of the run, not a failure: nothing logs or reports it.
inline constexpr std::string_view kQuitUnwindMessage = "os.exit";
// True for the unwinding error of a pending quit: the message is kQuitUnwindMessage, alone or
// followed by the traceback of a bound call it passed through.
bool isQuitUnwind(std::string_view message);
bool isQuitUnwind(const std::exception& e);

// Logs the exception being handled (call it inside a catch block) at exception level as
// "Exception <where>: <message>" with the trace it carries; "<where>" reads like "in a frame
// poller". The unwinding of a pending quit is not logged. Never throws.
void logCaughtException(std::string_view where, const Object* context = nullptr) noexcept;

}  // namespace engine
