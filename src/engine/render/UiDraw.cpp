// The interface on screen: the canvases of a pass become draw commands.
//
// Every sorting group (Canvas::sortedGroups, back to front) whose root canvas draws in the pass
// adds its graphics in draw order. Vertices are taken into the root canvas's space, which is
// where RectMask2D clip rectangles are given, so a clip is a plain rectangle test; the command's
// transform takes root canvas space to clip space (overlay: screen pixels; camera and world
// canvases: the camera's view and projection). The renderer colour, the inherited canvas-group
// alpha and the material's _Color are multiplied into the vertex colours rather than kept in the
// state, so graphics of different colours still batch.
//
// Batching: between two mask events the graphics are drawn in an order that keeps every pair
// that overlaps (by their bounds in root canvas space) in hierarchy order but lets those that do
// not overlap change places, so that graphics sharing a texture and material are drawn in one
// command. Each graphic gets a batch depth: the highest of the graphics before it that it
// overlaps, one more where their states differ; graphics are drawn by depth, then by state.
//
// Stencil masks: a mask's graphic draws with Push at the number of masks open around it, the
// maskable graphics below it with Test at that number, and once its subtree is done its graphic
// draws again with Pop (without colour). The stencil is 8 bits: masks nested deeper than 255 do
// not mask (logged once).
#include <algorithm>
#include <span>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/render/Builders.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"

namespace engine::render::detail {

namespace {

constexpr size_t kMaxStencilDepth = 255;

bool usable(const Camera* c) { return c && c->isActiveAndEnabled(); }

bool seesLayer(const Camera& camera, const GameObject* object) {
  const int32_t layer = object ? object->layer() : 0;
  return layer >= 0 && layer < 32 && (uint32_t(camera.cullingMask) & (1u << uint32_t(layer))) != 0;
}

// Whether the canvases under `root` draw in the pass of `camera` (null: the overlay pass).
bool drawsThrough(const ui::Canvas& root, const Camera* camera) {
  Camera* own = root.worldCamera();
  switch (root.renderMode()) {
    case ui::RenderMode::ScreenSpaceOverlay: return camera == nullptr;
    case ui::RenderMode::ScreenSpaceCamera:
      // Without a camera it is placed as an overlay, and drawn as one.
      if (!own) return camera == nullptr;
      return camera && camera == own && seesLayer(*camera, root.gameObject());
    case ui::RenderMode::WorldSpace:
      if (!camera) return false;
      if (usable(own)) return camera == own && seesLayer(*camera, root.gameObject());
      return seesLayer(*camera, root.gameObject());
  }
  return false;
}

Color32 multiply(Color32 c, const Color& f) {
  auto ch = [](uint8_t v, float k) {
    float x = float(v) * k + 0.5f;
    return uint8_t(x <= 0 ? 0 : x >= 255 ? 255 : x);
  };
  return {ch(c.r, f.r), ch(c.g, f.g), ch(c.b, f.b), ch(c.a, f.a)};
}

// The graphic on `g`'s object is the graphic of an enabled stencil mask.
const ui::Mask* maskOf(const ui::Graphic& g) {
  const GameObject* object = g.gameObject();
  if (!object) return nullptr;
  for (auto& c : object->components())
    if (auto* m = dynamic_cast<const ui::Mask*>(c.get()); m && m->maskEnabled() && m->graphic() == &g) return m;
  return nullptr;
}

class CanvasDrawer {
 public:
  CanvasDrawer(RenderPass& pass, const Camera* camera) : pass_(pass), camera_(camera) {}

  void drawGroup(ui::Canvas& root, const std::vector<ui::Graphic*>& graphics) {
    Transform* rootT = root.transform();
    if (!rootT) return;
    rootFromWorld_ = rootT->worldToLocalMatrix();
    if (camera_) {
      transform_ = camera_->projectionMatrix() * camera_->worldToCameraMatrix() * rootT->localToWorldMatrix();
    } else {
      const float w = std::max(pass_.viewport.width, 1.f), h = std::max(pass_.viewport.height, 1.f);
      transform_ = Matrix4x4::ortho(0, w, 0, h, -1e5f, 1e5f) * rootT->localToWorldMatrix();
    }
    masks_.clear();
    for (ui::Graphic* g : graphics) {
      Transform* t = g->transform();
      while (!masks_.empty() && !(t && t->isChildOf(masks_.back().transform))) popMask();
      drawGraphic(*g);
    }
    while (!masks_.empty()) popMask();
    flush();
  }

 private:
  struct Item {
    uint32_t state;
    uint32_t firstVertex, vertexCount, firstIndex, indexCount;
    float x0, y0, x1, y1;  // bounds in root canvas space
    int32_t depth = 0;
  };
  struct OpenMask {
    const Transform* transform;
    DrawState state;  // the Push state (Pop draws the same with another stencil mode)
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
  };

  // The graphic's mesh in root canvas space with its colours multiplied in; false when there is
  // nothing to draw (no triangles, or, unless `evenTransparent`, no vertex that is not wholly
  // transparent).
  bool collect(const ui::Graphic& g, const Color& factor, bool evenTransparent = false) {
    const ui::VertexHelper& mesh = g.mesh();
    if (mesh.vertices().empty() || mesh.indices().empty()) return false;
    const Transform* t = g.transform();
    const Matrix4x4 toRoot = t ? rootFromWorld_ * t->localToWorldMatrix() : rootFromWorld_;
    const bool tinted = factor.r != 1 || factor.g != 1 || factor.b != 1 || factor.a != 1;
    verts_.resize(mesh.vertices().size());
    uint8_t alpha = 0;
    for (size_t i = 0; i < verts_.size(); ++i) {
      const ui::UIVertex& v = mesh.vertices()[i];
      Vertex& o = verts_[i];
      o.position = toRoot.multiplyPoint3x4(v.position);
      o.color = tinted ? multiply(v.color, factor) : v.color;
      o.uv0 = v.uv0;
      o.uv1 = v.uv1;
      alpha |= o.color.a;
    }
    return alpha != 0 || evenTransparent;
  }

  DrawState stateOf(const ui::Graphic& g) const {
    DrawState s;
    const Material* m = g.material();
    s.shader = Shaders::find(m ? std::string_view(m->shader()) : std::string_view("UI/Default"));
    if (m && m->getFloat("_ShowGray") >= 0.5f && s.shader == Shaders::find("UI/Default"))
      s.shader = Shaders::find("UI/Grey");
    s.blend = s.shader ? s.shader->blend : BlendMode::Alpha;
    if (m && m->hasProperty("_MainTex_ST")) s.textureST = m->getVector("_MainTex_ST");
    if (const Sprite* sprite = g.mainSprite())
      s.texture = spriteTexture(*sprite);
    else
      s.texture = g.mainTexture();
    s.transform = transform_;
    if (auto* mg = dynamic_cast<const ui::MaskableGraphic*>(&g); mg && mg->clipEnabled()) {
      s.clip = true;
      s.clipRect = mg->clipRect();
      s.clipSoftness = mg->clipSoftness();
    }
    return s;
  }

  void drawGraphic(ui::Graphic& g) {
    auto* maskable = dynamic_cast<ui::MaskableGraphic*>(&g);
    if (maskable && maskable->culled()) return;
    const Material* m = g.material();
    Color factor = g.rendererColor();
    if (m) factor = factor * m->color();
    if (m) {
      const float keep = 1.f - std::clamp(m->getFloat("_Rate"), 0.f, 1.f);
      factor.r *= keep;
      factor.g *= keep;
      factor.b *= keep;
    }
    factor.a *= g.inheritedAlpha();
    const bool visible = factor.a > 0;

    if (const ui::Mask* mask = maskOf(g)) {
      if (masks_.size() >= kMaxStencilDepth) {
        if (!warnedDepth_) Log::warning("interface masks nested deeper than 255 do not mask", &g);
        warnedDepth_ = true;
      } else {
        OpenMask open{g.transform(), stateOf(g), {}, {}};
        open.state.stencil = StencilMode::Push;
        open.state.stencilRef = uint8_t(masks_.size() + 1);
        open.state.colorWrite = mask->showMaskGraphic() && visible;
        flush();
        if (collect(g, factor, true)) {
          open.vertices = verts_;
          open.indices = g.mesh().indices();
          pass_.add(open.vertices, open.indices, open.state);
        }
        masks_.push_back(std::move(open));
        return;
      }
    }
    if (!visible || !collect(g, factor)) return;
    DrawState s = stateOf(g);
    if (maskable && maskable->maskable() && !masks_.empty()) {
      s.stencil = StencilMode::Test;
      s.stencilRef = uint8_t(masks_.size());
    }
    queue(s, g.mesh().indices());
  }

  // Adds the collected vertices to the run being batched.
  void queue(const DrawState& s, const std::vector<uint32_t>& indices) {
    Item it;
    it.state = stateId(s);
    it.firstVertex = uint32_t(runVertices_.size());
    it.vertexCount = uint32_t(verts_.size());
    it.firstIndex = uint32_t(runIndices_.size());
    it.indexCount = uint32_t(indices.size());
    it.x0 = it.y0 = 1e30f, it.x1 = it.y1 = -1e30f;
    for (const Vertex& v : verts_) {
      it.x0 = std::min(it.x0, v.position.x), it.x1 = std::max(it.x1, v.position.x);
      it.y0 = std::min(it.y0, v.position.y), it.y1 = std::max(it.y1, v.position.y);
    }
    runVertices_.insert(runVertices_.end(), verts_.begin(), verts_.end());
    runIndices_.insert(runIndices_.end(), indices.begin(), indices.end());
    items_.push_back(it);
  }

  uint32_t stateId(const DrawState& s) {
    for (size_t i = states_.size(); i-- > 0;)
      if (states_[i] == s) return uint32_t(i);
    states_.push_back(s);
    return uint32_t(states_.size() - 1);
  }

  static bool overlaps(const auto& a, const auto& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  }

  // Batch depths of the run's items (see the top of the file), the overlaps found through a
  // grid of cells over the run's bounds.
  void computeDepths() {
    const size_t n = items_.size();
    float gx0 = 1e30f, gy0 = 1e30f, gx1 = -1e30f, gy1 = -1e30f;
    for (const Item& it : items_)
      gx0 = std::min(gx0, it.x0), gy0 = std::min(gy0, it.y0), gx1 = std::max(gx1, it.x1), gy1 = std::max(gy1, it.y1);
    const int cells = n < 32 ? 1 : 32;
    const float cw = gx1 > gx0 ? (gx1 - gx0) / float(cells) : 1.f, ch = gy1 > gy0 ? (gy1 - gy0) / float(cells) : 1.f;
    auto cellOf = [&](float v, float origin, float size) {
      float c = (v - origin) / size;
      return c <= 0 ? 0 : c >= float(cells - 1) ? cells - 1 : int(c);
    };
    grid_.assign(size_t(cells * cells), {});
    seen_.assign(n, uint32_t(-1));
    for (size_t i = 0; i < n; ++i) {
      Item& it = items_[i];
      const int cx0 = cellOf(it.x0, gx0, cw), cx1 = cellOf(it.x1, gx0, cw);
      const int cy0 = cellOf(it.y0, gy0, ch), cy1 = cellOf(it.y1, gy0, ch);
      int32_t depth = 0;
      for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx)
          for (uint32_t j : grid_[size_t(cy * cells + cx)]) {
            if (seen_[j] == i) continue;
            seen_[j] = uint32_t(i);
            const Item& other = items_[j];
            if (overlaps(it, other)) depth = std::max(depth, other.depth + (other.state == it.state ? 0 : 1));
          }
      it.depth = depth;
      for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx) grid_[size_t(cy * cells + cx)].push_back(uint32_t(i));
    }
  }

  // Draws the run: by batch depth, then state, else in hierarchy order.
  void flush() {
    if (items_.empty()) return;
    if (states_.size() > 1) {
      computeDepths();
      order_.resize(items_.size());
      for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
      std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        const Item &x = items_[a], &y = items_[b];
        return x.depth != y.depth ? x.depth < y.depth : x.state < y.state;
      });
      for (uint32_t i : order_) emit(items_[i]);
    } else {
      for (const Item& it : items_) emit(it);
    }
    items_.clear();
    states_.clear();
    runVertices_.clear();
    runIndices_.clear();
  }

  void emit(const Item& it) {
    pass_.add(std::span<const Vertex>(runVertices_.data() + it.firstVertex, it.vertexCount),
              std::span<const uint32_t>(runIndices_.data() + it.firstIndex, it.indexCount), states_[it.state]);
  }

  void popMask() {
    flush();
    OpenMask& open = masks_.back();
    DrawState s = open.state;
    s.stencil = StencilMode::Pop;
    s.colorWrite = false;
    pass_.add(open.vertices, open.indices, s);
    masks_.pop_back();
  }

  RenderPass& pass_;
  const Camera* camera_;
  Matrix4x4 rootFromWorld_ = Matrix4x4::identity();
  Matrix4x4 transform_ = Matrix4x4::identity();
  std::vector<OpenMask> masks_;
  std::vector<Vertex> verts_;
  // The run being batched.
  std::vector<DrawState> states_;
  std::vector<Item> items_;
  std::vector<Vertex> runVertices_;
  std::vector<uint32_t> runIndices_;
  std::vector<std::vector<uint32_t>> grid_;
  std::vector<uint32_t> seen_, order_;
  bool warnedDepth_ = false;
};

struct Group {
  ui::Canvas* root;
  std::vector<ui::Graphic*> graphics;
};

// Meshes made from something that changed since (text against a glyph atlas that grew or was
// rebuilt) are built again before anything of the pass is drawn; a rebuild that moves the atlas
// again makes one more round necessary.
void refreshStaleMeshes(const std::vector<Group>& groups) {
  for (int round = 0; round < 2; ++round) {
    bool any = false;
    for (const Group& group : groups)
      for (ui::Graphic* g : group.graphics)
        if (g->meshStale()) {
          g->setVerticesDirty();
          g->rebuild();
          any = true;
        }
    if (!any) return;
  }
}

}  // namespace

void drawCanvases(RenderPass& pass, const Camera* camera) {
  std::vector<Group> groups;
  for (ui::Canvas* group : ui::Canvas::sortedGroups()) {
    ui::Canvas* root = group->rootCanvas();
    if (root && drawsThrough(*root, camera)) groups.push_back({root, group->graphicsInDrawOrder()});
  }
  if (groups.empty()) return;
  refreshStaleMeshes(groups);
  CanvasDrawer drawer(pass, camera);
  for (const Group& group : groups) drawer.drawGroup(*group.root, group.graphics);
}

}  // namespace engine::render::detail
