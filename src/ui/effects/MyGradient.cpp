/*
 * Recolours the vertices of a UI mesh with a two-colour vertical blend. The setters store a value
 * and call changed(), and modify() works from whatever the fields hold when it runs. It colours
 * either by vertex index in groups of four or by height across the whole mesh.
 */
#include "ui/effects/MyGradient.h"

#include <algorithm>
#include <cmath>

namespace halvorn {

using engine::Color32;

void MyGradient::setTopColor(Color32 c) {
  topColor_ = c;
  changed();
}

void MyGradient::setBottomColor(Color32 c) {
  bottomColor_ = c;
  changed();
}

void MyGradient::setMultiLine(bool on) {
  multiLine_ = on;
  changed();
}

namespace {

// Rounds to the nearest step: from 0 to 255 at t = 0.5 gives 127.5, stored as 128.
uint8_t mix(uint8_t from, uint8_t to, float t) {
  float v = float(from) + (float(to) - float(from)) * t;
  return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

void MyGradient::modify(engine::ui::VertexHelper& mesh) {
  auto& verts = mesh.vertices();
  if (verts.empty()) return;
  if (multiLine_) {
    // Leftover vertices that do not fill a group of four keep their colours; with six vertices,
    // only the first four change.
    for (size_t i = 0; i + 3 < verts.size(); i += 4) {
      // The vertex order within a quad must be the two upper corners first, then the two lower
      // ones.
      verts[i].color = topColor_;
      verts[i + 1].color = topColor_;
      verts[i + 2].color = bottomColor_;
      verts[i + 3].color = bottomColor_;
    }
    return;
  }
  auto [lo, hi] = std::minmax_element(verts.begin(), verts.end(),
                                      [](const auto& a, const auto& b) { return a.position.y < b.position.y; });
  float ymin = lo->position.y, span = hi->position.y - ymin;
  for (auto& v : verts) {
    // A flat mesh (all vertices at one height) takes the bottom colour.
    float t = span > 0 ? std::clamp((v.position.y - ymin) / span, 0.f, 1.f) : 0.f;
    v.color = Color32{mix(bottomColor_.r, topColor_.r, t), mix(bottomColor_.g, topColor_.g, t),
                      mix(bottomColor_.b, topColor_.b, t), mix(bottomColor_.a, topColor_.a, t)};
  }
}

}  // namespace halvorn
