/*
 * Appends the tag, process id, a dash and a counter: "a.png", ".tmp" and process 42 first give
 * "a.png.tmp42-0".
 */
#include "engine/core/TempName.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace engine {

std::string tempFileName(std::string_view path, std::string_view tag) {
  static std::atomic<uint64_t> counter{0};
  std::string name(path);
  name += tag;
  name += std::to_string(::getpid());
  name += '-';
  // Relaxed order is enough, as only the number's uniqueness matters.
  name += std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  return name;
}

}  // namespace engine
