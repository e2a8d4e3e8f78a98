#include "engine/ui/Image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/Log.h"
#include "engine/ui/Canvas.h"

namespace engine::ui {

namespace {
constexpr float kPi = 3.14159265358979f;
// Tiling stops adding tiles past this many quads and stretches the tiles instead.
constexpr size_t kMaxTiledQuads = 16000;

bool finiteRect(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

UIVertex vert(float x, float y, float u, float v, Color32 c) {
  UIVertex out;
  out.position = {x, y, 0};
  out.color = c;
  out.uv0 = {u, v};
  return out;
}

// One run along an axis: from a to b in positions, from ua to ub in texture coordinates.
struct Span {
  float a, b, ua, ub;
  bool middle;
};

// The borders (canvas units) shrunk in proportion when they do not fit into `size`.
std::pair<float, float> fitBorders(float lo, float hi, float size) {
  float sum = lo + hi;
  if (sum > size && sum > 0) {
    float k = std::max(size, 0.f) / sum;
    return {lo * k, hi * k};
  }
  return {lo, hi};
}

// The spans of one axis of a sliced or tiled image: the low border, the middle (one stretched span,
// or repeated tiles of `tile` units), the high border.
std::vector<Span> axisSpans(float min, float max, float lo, float hi, float outerLo, float innerLo, float innerHi,
                            float outerHi, bool tiled, float tile) {
  auto [l, h] = fitBorders(lo, hi, max - min);
  std::vector<Span> out;
  // Spans of no length are left out (a side without border, a middle the borders fill).
  auto add = [&out](Span s) {
    if (s.b > s.a) out.push_back(s);
  };
  add({min, min + l, outerLo, innerLo, false});
  float a = min + l, b = max - h;
  if (!tiled || !(tile > 0) || b <= a) {
    add({a, b, innerLo, innerHi, true});
  } else {
    int count = int(std::ceil((b - a) / tile));
    for (int i = 0; i < count; ++i) {
      float x = a + float(i) * tile;
      float end = std::min(x + tile, b);
      float part = (end - x) / tile;
      add({x, end, innerLo, innerLo + (innerHi - innerLo) * part, true});
    }
  }
  add({b, max, innerHi, outerHi, false});
  return out;
}

// Where the ray from c at angle theta (radians) leaves the unit square.
Vector2 exitPoint(Vector2 c, float theta) {
  float dx = std::cos(theta), dy = std::sin(theta);
  if (std::fabs(dx) < 1e-6f) dx = 0;
  if (std::fabs(dy) < 1e-6f) dy = 0;
  float t = std::numeric_limits<float>::infinity();
  if (dx > 0) t = std::min(t, (1 - c.x) / dx);
  if (dx < 0) t = std::min(t, -c.x / dx);
  if (dy > 0) t = std::min(t, (1 - c.y) / dy);
  if (dy < 0) t = std::min(t, -c.y / dy);
  if (!std::isfinite(t)) t = 0;
  return {std::clamp(c.x + dx * t, 0.f, 1.f), std::clamp(c.y + dy * t, 0.f, 1.f)};
}

// The part of the unit square seen from `c` between the angles lo and hi (radians, lo < hi, both
// within one quarter turn between axis directions): c, the exit at lo, a square corner between,
// the exit at hi. Four points counter-clockwise; a triangle repeats its last point.
std::array<Vector2, 4> wedge(Vector2 c, float lo, float hi) {
  std::array<Vector2, 4> p;
  p[0] = c;
  p[1] = exitPoint(c, lo);
  Vector2 end = exitPoint(c, hi);
  static constexpr Vector2 kCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  int n = 2;
  for (Vector2 k : kCorners) {
    if (k == c || k == p[1] || k == end) continue;
    float a = std::atan2(k.y - c.y, k.x - c.x);
    // Bring the corner's angle into [lo, lo + 2 pi).
    while (a < lo) a += 2 * kPi;
    while (a >= lo + 2 * kPi) a -= 2 * kPi;
    if (a > lo && a < hi && n < 3) p[size_t(n++)] = k;
  }
  p[size_t(n++)] = end;
  while (n < 4) p[size_t(n)] = p[size_t(n - 1)], ++n;
  return p;
}
}  // namespace

Texture2D* Image::mainTexture() const {
  if (Sprite* s = activeSprite(); s && s->texture()) return s->texture();
  return Graphic::mainTexture();
}

Sprite* Image::activeSprite() const {
  if (Sprite* o = overrideSprite_.get()) return o;
  return sprite_.get();
}

void Image::changed(bool layout) {
  setVerticesDirty();
  if (layout) setLayoutDirty();
}

void Image::setSprite(Sprite* s) {
  if (sprite_.get() == s) return;
  sprite_ = s;
  changed(true);
  setMaterialDirty();
}

void Image::setOverrideSprite(Sprite* s) {
  if (overrideSprite_.get() == s) return;
  overrideSprite_ = s;
  changed(true);
  setMaterialDirty();
}

void Image::setImageType(Type t) {
  if (t == type_) return;
  type_ = t;
  changed(true);
}
void Image::setPreserveAspect(bool on) {
  if (on == preserveAspect_) return;
  preserveAspect_ = on;
  changed(false);
}
void Image::setFillCenter(bool on) {
  if (on == fillCenter_) return;
  fillCenter_ = on;
  changed(false);
}
void Image::setFillMethod(FillMethod m) {
  if (m == fillMethod_) return;
  fillMethod_ = m;
  fillOrigin_ = 0;
  changed(false);
}
void Image::setFillOrigin(int32_t origin) {
  int32_t max = fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical ? 1 : 3;
  origin = std::clamp(origin, 0, max);
  if (origin == fillOrigin_) return;
  fillOrigin_ = origin;
  changed(false);
}
void Image::setFillAmount(float amount) {
  if (std::isnan(amount)) return;
  amount = std::clamp(amount, 0.f, 1.f);
  if (amount == fillAmount_) return;
  fillAmount_ = amount;
  changed(false);
}
void Image::setFillClockwise(bool on) {
  if (on == fillClockwise_) return;
  fillClockwise_ = on;
  changed(false);
}
void Image::setPixelsPerUnitMultiplier(float m) {
  if (!std::isfinite(m)) return;
  m = std::max(m, 0.01f);
  if (m == pixelsPerUnitMultiplier_) return;
  pixelsPerUnitMultiplier_ = m;
  changed(true);
}

float Image::pixelsPerUnit() const {
  float spritePpu = 100.f;
  if (Sprite* s = activeSprite()) spritePpu = s->pixelsPerUnit();
  float ref = 100.f;
  if (Canvas* c = canvas()) ref = c->referencePixelsPerUnit();
  if (!(spritePpu > 0) || !std::isfinite(spritePpu) || !(ref > 0) || !std::isfinite(ref)) return 1.f;
  return spritePpu / ref;
}

Vector2 Image::nativeSize() const {
  Sprite* s = activeSprite();
  if (!s) return {0, 0};
  float ppu = pixelsPerUnit();
  return {s->rect().width / ppu, s->rect().height / ppu};
}

void Image::setNativeSize() {
  RectTransform* rt = rectTransform();
  if (!rt || !activeSprite()) return;
  rt->setAnchorMax(rt->anchorMin());
  rt->setSizeDelta(nativeSize());
  setAllDirty();
}

float Image::preferredWidth() const {
  Sprite* s = activeSprite();
  if (!s) return 0;
  if (type_ == Type::Sliced || type_ == Type::Tiled) return (s->border().x + s->border().z) / pixelsPerUnit();
  return nativeSize().x;
}

float Image::preferredHeight() const {
  Sprite* s = activeSprite();
  if (!s) return 0;
  if (type_ == Type::Sliced || type_ == Type::Tiled) return (s->border().y + s->border().w) / pixelsPerUnit();
  return nativeSize().y;
}

Rect Image::drawingRect() const {
  Rect r = pixelAdjustedRect();
  Sprite* s = activeSprite();
  if (!preserveAspect_ || !s || !(s->rect().width > 0) || !(s->rect().height > 0) || !(r.width > 0) || !(r.height > 0))
    return r;
  float spriteRatio = s->rect().width / s->rect().height;
  float rectRatio = r.width / r.height;
  Vector2 pivot = rectTransform() ? rectTransform()->pivot() : Vector2{0.5f, 0.5f};
  if (spriteRatio > rectRatio) {
    float h = r.width / spriteRatio;
    r.y += (r.height - h) * pivot.y;
    r.height = h;
  } else {
    float w = r.height * spriteRatio;
    r.x += (r.width - w) * pivot.x;
    r.width = w;
  }
  return r;
}

void Image::onPopulateMesh(VertexHelper& mesh) {
  if (!rectTransform()) return;
  Rect r = drawingRect();
  if (!finiteRect(r)) {
    Log::warning("Image has a non-finite size; nothing is drawn", this);
    return;
  }
  if (!(r.width > 0) || !(r.height > 0)) return;
  Sprite* s = activeSprite();
  Vector4 uv = s ? s->outerUV() : Vector4{0, 0, 1, 1};
  switch (type_) {
    case Type::Simple: populateSimple(mesh, r, uv); return;
    case Type::Sliced:
    case Type::Tiled:
      if (!s) {
        populateSimple(mesh, r, uv);
        return;
      }
      populateSliced(mesh, r, type_ == Type::Tiled);
      return;
    case Type::Filled: populateFilled(mesh, r, uv); return;
  }
}

void Image::populateSimple(VertexHelper& mesh, const Rect& r, Vector4 uv) {
  Color32 c = toColor32(color_);
  mesh.addQuad(vert(r.xMin(), r.yMax(), uv.x, uv.w, c), vert(r.xMax(), r.yMax(), uv.z, uv.w, c),
               vert(r.xMax(), r.yMin(), uv.z, uv.y, c), vert(r.xMin(), r.yMin(), uv.x, uv.y, c));
}

void Image::populateSliced(VertexHelper& mesh, const Rect& r, bool tiled) {
  Sprite* s = activeSprite();
  Vector4 border = s->border();
  if (!tiled && border == Vector4{}) {
    populateSimple(mesh, r, s->outerUV());
    return;
  }
  float ppu = pixelsPerUnit() * pixelsPerUnitMultiplier_;
  Vector4 b{border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu};
  Vector4 outer = s->outerUV(), inner = s->innerUV();
  float tileW = (s->rect().width - border.x - border.z) / ppu;
  float tileH = (s->rect().height - border.y - border.w) / ppu;
  if (tiled && tileW > 0 && tileH > 0) {
    // Too many tiles: make them larger so that the mesh stays bounded.
    float midW = std::max(r.width - b.x - b.z, 0.f), midH = std::max(r.height - b.y - b.w, 0.f);
    double count = std::ceil(midW / tileW) * std::ceil(midH / tileH);
    if (count > double(kMaxTiledQuads)) {
      float k = float(std::sqrt(count / double(kMaxTiledQuads))) * 1.01f;
      tileW *= k, tileH *= k;
    }
  }
  auto xs = axisSpans(r.xMin(), r.xMax(), b.x, b.z, outer.x, inner.x, inner.z, outer.z, tiled, tileW);
  auto ys = axisSpans(r.yMin(), r.yMax(), b.y, b.w, outer.y, inner.y, inner.w, outer.w, tiled, tileH);
  Color32 c = toColor32(color_);
  for (size_t i = 0; i < xs.size(); ++i) {
    for (size_t j = 0; j < ys.size(); ++j) {
      if (xs[i].middle && ys[j].middle && !fillCenter_) continue;
      const Span& x = xs[i];
      const Span& y = ys[j];
      mesh.addQuad(vert(x.a, y.b, x.ua, y.ub, c), vert(x.b, y.b, x.ub, y.ub, c), vert(x.b, y.a, x.ub, y.ua, c),
                   vert(x.a, y.a, x.ua, y.ua, c));
    }
  }
}

void Image::populateFilled(VertexHelper& mesh, const Rect& r, Vector4 uv) {
  float amount = fillAmount_;
  if (amount < 0.001f) return;
  Color32 c = toColor32(color_);
  if (fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical) {
    Rect part = r;
    Vector4 puv = uv;
    if (fillMethod_ == FillMethod::Horizontal) {
      float w = r.width * amount, du = (uv.z - uv.x) * amount;
      if (fillOrigin_ == int32_t(OriginHorizontal::Right)) {
        part.x = r.xMax() - w, puv.x = uv.z - du;
      } else {
        puv.z = uv.x + du;
      }
      part.width = w;
    } else {
      float h = r.height * amount, dv = (uv.w - uv.y) * amount;
      if (fillOrigin_ == int32_t(OriginVertical::Top)) {
        part.y = r.yMax() - h, puv.y = uv.w - dv;
      } else {
        puv.w = uv.y + dv;
      }
      part.height = h;
    }
    populateSimple(mesh, part, puv);
    return;
  }

  // Radial: the centre of the sweep, the counter-clockwise angle of its start and its whole span,
  // in the rect's normalised square.
  Vector2 centre;
  float start = 0, span = 0;
  int32_t o = fillOrigin_;
  switch (fillMethod_) {
    case FillMethod::Radial90: {
      static constexpr Vector2 kCorner[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      static constexpr float kStart[4] = {0, -90, 180, 90};  // the edge counter-clockwise sweeps start from
      centre = kCorner[o], start = kStart[o], span = 90;
      break;
    }
    case FillMethod::Radial180: {
      static constexpr Vector2 kMid[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
      static constexpr float kStart[4] = {0, -90, 180, 90};
      centre = kMid[o], start = kStart[o], span = 180;
      break;
    }
    default: {
      static constexpr float kStart[4] = {270, 0, 90, 180};  // pointing at the origin's edge
      centre = {0.5f, 0.5f}, start = kStart[o], span = 360;
      break;
    }
  }
  // Clockwise sweeps run from the other end of the span (radial 360: from the same direction).
  float lo, hi;
  if (fillClockwise_) {
    float from = fillMethod_ == FillMethod::Radial360 ? start : start + span;
    lo = from - span * amount, hi = from;
  } else {
    lo = start, hi = start + span * amount;
  }
  auto toPos = [&](Vector2 n) {
    return vert(r.xMin() + r.width * n.x, r.yMin() + r.height * n.y, uv.x + (uv.z - uv.x) * n.x,
                uv.y + (uv.w - uv.y) * n.y, c);
  };
  // One wedge per quarter turn between axis directions.
  float a = lo;
  while (a < hi - 1e-4f) {
    float next = std::min(hi, (std::floor(a / 90.f + 1e-4f) + 1) * 90.f);
    auto p = wedge(centre, a * kPi / 180.f, next * kPi / 180.f);
    mesh.addQuad(toPos(p[0]), toPos(p[1]), toPos(p[2]), toPos(p[3]));
    a = next;
  }
}

}  // namespace engine::ui
