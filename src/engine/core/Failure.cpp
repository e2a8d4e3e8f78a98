/*
 * Logs the exception a catch block is handling, unless it is the unwinding of a requested quit.
 */
#include "engine/core/Failure.h"

#include "engine/core/App.h"
#include "engine/core/Log.h"

namespace engine {

bool isQuitUnwind(std::string_view message) {
  if (message.substr(0, kQuitUnwindMessage.size()) != kQuitUnwindMessage) return false;
  // Longer messages match only when a newline follows the prefix, so "os.exit failed" is still
  // logged.
  if (message.size() != kQuitUnwindMessage.size() && message[kQuitUnwindMessage.size()] != '\n') return false;
  return App::quitRequested();
}

bool isQuitUnwind(const std::exception& e) { return isQuitUnwind(std::string_view(e.what())); }

void logCaughtException(std::string_view where, const Object* context) noexcept {
  try {
    std::string head = "Exception ";
    head += where;
    head += ": ";
    try {
      // Rethrows the current exception to sort it by type; TracedError is caught before its base
      // std::exception, or its trace would be lost.
      throw;
    } catch (const TracedError& e) {
      if (!isQuitUnwind(e)) Log::exception(head + e.what(), e.trace(), context);
    } catch (const std::exception& e) {
      if (!isQuitUnwind(e)) Log::exception(head + e.what(), {}, context);
    } catch (...) {
      Log::exception(head + "unknown exception", {}, context);
    }
  } catch (...) {
    // Logging itself failed (no memory left): nothing more can be said.
  }
}

}  // namespace engine
