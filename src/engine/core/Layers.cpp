/*
 * Keeps two process-wide tables of names: a fixed array where the index is the layer and an empty
 * string marks a free slot, and a list of sorting layers where the position is the draw order.
 * Both are function-local statics, filled with defaults on first use and changed in place without
 * locking. Lookups scan from the front, so the first of two equal names wins.
 */
#include "engine/core/Layers.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

std::array<std::string, Layers::kCount> defaultNames() {
  std::array<std::string, Layers::kCount> names;
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
  names[8] = "SceneUI";
  return names;
}

std::array<std::string, Layers::kCount>& names() {
  static std::array<std::string, Layers::kCount> n = defaultNames();
  return n;
}

}  // namespace

int32_t Layers::nameToLayer(std::string_view name) {
  // Free slots hold empty strings, so without this check an empty name would match one of them,
  // index 3 with the defaults.
  if (name.empty()) return -1;
  for (int32_t i = 0; i < kCount; ++i)
    if (names()[i] == name) return i;
  return -1;
}

std::string Layers::layerToName(int32_t layer) {
  if (layer < 0 || layer >= kCount) return {};
  return names()[layer];
}

bool Layers::setLayerName(int32_t layer, std::string name) {
  if (layer < 0 || layer >= kCount) return false;
  names()[layer] = std::move(name);
  return true;
}

int32_t Layers::getMask(const std::vector<std::string>& list) {
  uint32_t mask = 0;
  for (const auto& n : list) {
    const int32_t i = nameToLayer(n);
    // "Water" and "UI" give bits 4 and 5, so 16 | 32 = 48. The shift is unsigned so that layer 31
    // can use the top bit; the result is then negative as an int32_t.
    if (i >= 0) mask |= 1u << i;
  }
  return static_cast<int32_t>(mask);
}

void Layers::reset() { names() = defaultNames(); }

namespace {
std::vector<std::string>& sortingNames() {
  static std::vector<std::string> n{"Default", "UI"};
  return n;
}
}  // namespace

int32_t SortingLayers::layerValue(std::string_view name) {
  auto& n = sortingNames();
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == name) return int32_t(i);
  // The first entry also yields 0; exists() tells an unknown name from it.
  return 0;
}

bool SortingLayers::exists(std::string_view name) {
  for (auto& n : sortingNames())
    if (n == name) return true;
  return false;
}

const std::vector<std::string>& SortingLayers::names() { return sortingNames(); }

void SortingLayers::setNames(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n.empty(); });
  if (std::find(names.begin(), names.end(), "Default") == names.end()) names.insert(names.begin(), "Default");
  sortingNames() = std::move(names);
}

void SortingLayers::reset() { sortingNames() = {"Default", "UI"}; }

}  // namespace engine
