/*
 * Keeps the log sink in an atomic, so it can be swapped while other threads are writing.
 */
#include "util/LogHook.h"

#include <atomic>

namespace halvorn::utillog {

namespace {
std::atomic<Sink> g_sink{nullptr};
}

Sink SetSink(Sink sink) { return g_sink.exchange(sink); }

void Write(Level level, std::string_view message) {
  if (Sink sink = g_sink.load(std::memory_order_acquire)) sink(level, message);
}

}  // namespace halvorn::utillog
