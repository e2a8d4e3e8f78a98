#pragma once
// Layer names: scene objects carry a layer index (0..31); the names are project settings, shared
// by every scene. Indices 0, 1, 2, 4, 5 and 8 are named by default ("Default", "TransparentFX",
// "Ignore Raycast", "Water", "UI", "SceneUI": windows shown on the scene's own canvas), the rest
// are free. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Layers {
 public:
  static constexpr int32_t kCount = 32;

  // The index of a named layer, or -1 when no layer has that name.
  static int32_t nameToLayer(std::string_view name);
  // The name of a layer, empty for an unnamed one or an index out of range.
  static std::string layerToName(int32_t layer);
  // Names (or, with an empty name, clears) a layer; false for an index out of range.
  static bool setLayerName(int32_t layer, std::string name);
  // A bit mask with the bits of the named layers set; unknown names add nothing.
  static int32_t getMask(const std::vector<std::string>& names);
  // Back to the default names.
  static void reset();
};

// Sorting layers: an ordered list of names that decides which renderers and canvases draw over
// which (a later layer draws over an earlier one), before their sorting order. Project settings
// like the layer names; by default "Default" then "UI". Main thread only.
class SortingLayers {
 public:
  // The position of a named layer in the order (0 for "Default"); unknown names count as 0.
  static int32_t layerValue(std::string_view name);
  static bool exists(std::string_view name);
  static const std::vector<std::string>& names();
  // Replaces the list; "Default" is added at the front when missing. Empty names are dropped.
  static void setNames(std::vector<std::string> names);
  static void reset();
};

}  // namespace engine
