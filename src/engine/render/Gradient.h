#pragma once
// A colour gradient over 0..1: colour keys and alpha keys, each sorted by time and blended
// linearly between neighbours (or, in Fixed mode, holding the next key's value). Before the first
// key and after the last the end values hold. No keys read as opaque white. At most eight keys of
// each kind are kept; more are dropped from the end.
#include <vector>

#include "engine/core/math/Color.h"

namespace engine {

struct GradientColorKey {
  Color color = Color::white();
  float time = 0;
};
struct GradientAlphaKey {
  float alpha = 1;
  float time = 0;
};

enum class GradientMode : int32_t { Blend = 0, Fixed = 1 };

class Gradient {
 public:
  static constexpr size_t kMaxKeys = 8;
  Gradient() = default;
  // Two keys: `start` at 0 and `end` at 1 (colour and alpha).
  static Gradient between(Color start, Color end);

  void setKeys(std::vector<GradientColorKey> colors, std::vector<GradientAlphaKey> alphas);
  const std::vector<GradientColorKey>& colorKeys() const { return colors_; }
  const std::vector<GradientAlphaKey>& alphaKeys() const { return alphas_; }
  void setColorKeys(std::vector<GradientColorKey> keys) { setKeys(std::move(keys), alphas_); }
  void setAlphaKeys(std::vector<GradientAlphaKey> keys) { setKeys(colors_, std::move(keys)); }
  GradientMode mode = GradientMode::Blend;

  Color evaluate(float time) const;

 private:
  std::vector<GradientColorKey> colors_;
  std::vector<GradientAlphaKey> alphas_;
};

}  // namespace engine
