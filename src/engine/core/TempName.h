#pragma once
// Names for the temporary file a write goes to before it is renamed over its target.
#include <string>
#include <string_view>

namespace engine {

// `path` + `tag` + a suffix no other call of this process or of another running process gives
// (the process id and a counter); cheap enough to take for every downloaded file. Any thread.
std::string tempFileName(std::string_view path, std::string_view tag);

}  // namespace engine
