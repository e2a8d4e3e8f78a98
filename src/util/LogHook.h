#pragma once
// The util libraries do not depend on the engine; the few lines they log go through this hook,
// which the host points at the engine log at start-up. Without a sink nothing is written.
// The sink may be called from any thread.

#include <string_view>

namespace halvorn::utillog {

enum class Level { Info, Warning, Error };

using Sink = void (*)(Level level, std::string_view message);

// Installs the sink (nullptr: discard) and returns the previous one.
Sink SetSink(Sink sink);

void Write(Level level, std::string_view message);
inline void Info(std::string_view message) { Write(Level::Info, message); }
inline void Warning(std::string_view message) { Write(Level::Warning, message); }
inline void Error(std::string_view message) { Write(Level::Error, message); }

}  // namespace halvorn::utillog
