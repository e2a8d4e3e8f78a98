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
#include <unordered_map>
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

// `c` as a T, by the engine's own type records (this runs for every graphic of every frame, where
// a dynamic_cast's name compares add up).
template <class T>
const T* as(const Component* c) {
  return c && c->type().isA(T::staticType()) ? static_cast<const T*>(c) : nullptr;
}

// The graphic on `g`'s object is the graphic of an enabled stencil mask.
const ui::Mask* maskOf(const ui::Graphic& g) {
  const GameObject* object = g.gameObject();
  if (!object) return nullptr;
  for (auto& c : object->components())
    if (auto* m = as<ui::Mask>(c.get()); m && m->maskEnabled() && m->graphic() == &g) return m;
  return nullptr;
}

class CanvasDrawer {
 public:
  CanvasDrawer(RenderPass& pass, const Camera* camera) : pass_(pass), camera_(camera) {}

  void drawGroup(ui::Canvas& root, const std::vector<ui::Graphic*>& graphics) {
    Transform* rootT = root.transform();
    if (!rootT) return;
    root_ = rootT;
    rootFromWorld_ = rootT->worldToLocalMatrix();
    nodes_.clear();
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

  // Where an object of the group stands: its transform into root canvas space and the alpha of
  // the canvas groups over it. Worked out once per object and frame, each from its parent's.
  struct Node {
    Matrix4x4 toRoot;
    float alpha;
  };
  const Node& node(const Transform* t) {
    if (auto found = nodes_.find(t); found != nodes_.end()) return found->second;
    Node n;
    if (t == root_ || !t->parent()) {
      // The root (or, should a graphic stand outside it, any top object) from the world.
      n.toRoot = t == root_ ? Matrix4x4::identity() : rootFromWorld_ * t->localToWorldMatrix();
      n.alpha = ui::CanvasGroup::inheritedAlpha(t->gameObject());
    } else {
      const Node& parent = node(t->parent());
      n.toRoot = parent.toRoot * t->localMatrix();
      // The same walk as CanvasGroup::inheritedAlpha: this object's groups, then (unless one
      // ignores its parents) those above.
      n.alpha = 1.f;
      bool ignoreParents = false;
      if (const GameObject* object = t->gameObject())
        for (auto& c : object->components())
          if (auto* group = as<ui::CanvasGroup>(c.get()); group && group->isActiveAndEnabled()) {
            n.alpha *= group->alpha();
            ignoreParents = ignoreParents || group->ignoreParentGroups();
          }
      if (!ignoreParents) n.alpha *= parent.alpha;
    }
    return nodes_.emplace(t, n).first->second;
  }

  // Appends the graphic's mesh in root canvas space, with its colours multiplied in, to `out`;
  // false (and `out` as it was) when there is nothing to draw: no triangles, or, unless
  // `evenTransparent`, no vertex that is not wholly transparent. `bounds` gets the mesh's bounds.
  bool collect(const ui::Graphic& g, const Matrix4x4& toRoot, const Color& factor, std::vector<Vertex>& out,
               float bounds[4], bool evenTransparent = false) {
    const ui::VertexHelper& mesh = g.mesh();
    if (mesh.vertices().empty() || mesh.indices().empty()) return false;
    const bool tinted = factor.r != 1 || factor.g != 1 || factor.b != 1 || factor.a != 1;
    const size_t first = out.size();
    out.resize(first + mesh.vertices().size());
    uint8_t alpha = 0;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (size_t i = 0; i < mesh.vertices().size(); ++i) {
      const ui::UIVertex& v = mesh.vertices()[i];
      Vertex& o = out[first + i];
      o.position = toRoot.multiplyPoint3x4(v.position);
      o.color = tinted ? multiply(v.color, factor) : v.color;
      o.uv0 = v.uv0;
      o.uv1 = v.uv1;
      alpha |= o.color.a;
      x0 = std::min(x0, o.position.x), x1 = std::max(x1, o.position.x);
      y0 = std::min(y0, o.position.y), y1 = std::max(y1, o.position.y);
    }
    bounds[0] = x0, bounds[1] = y0, bounds[2] = x1, bounds[3] = y1;
    if (alpha != 0 || evenTransparent) return true;
    out.resize(first);
    return false;
  }

  // What a material decides of the state: its shader (the default interface shader turns grey with
  // "_ShowGray" set), texture tiling and the share of colour "_Rate" keeps. Graphics mostly share
  // one material, so the last one's answer is kept (a frame is built with no script running).
  struct MaterialLook {
    const Material* material = nullptr;
    const ShaderInfo* shader = nullptr;
    Vector4 textureST{1, 1, 0, 0};
    float colourKeep = 1;
    bool known = false;
  };
  const MaterialLook& lookOf(const Material* m) {
    if (look_.known && look_.material == m) return look_;
    look_ = {};
    look_.known = true;
    look_.material = m;
    look_.shader = materialShader(m);
    if (m && m->getFloat("_ShowGray") >= 0.5f && look_.shader == Shaders::find("UI/Default"))
      look_.shader = Shaders::find("UI/Grey");
    if (m) look_.colourKeep = 1.f - std::clamp(m->getFloat("_Rate"), 0.f, 1.f);
    if (m && m->hasProperty("_MainTex_ST")) look_.textureST = m->getVector("_MainTex_ST");
    return look_;
  }

  DrawState stateOf(const ui::Graphic& g, const ui::MaskableGraphic* maskable) {
    DrawState s;
    const MaterialLook& look = lookOf(g.material());
    s.shader = look.shader;
    s.blend = s.shader ? s.shader->blend : BlendMode::Alpha;
    s.textureST = look.textureST;
    if (const Sprite* sprite = g.mainSprite())
      s.texture = spriteTexture(*sprite);
    else
      s.texture = g.mainTexture();
    s.transform = transform_;
    if (maskable && maskable->clipEnabled()) {
      s.clip = true;
      s.clipRect = maskable->clipRect();
      s.clipSoftness = maskable->clipSoftness();
    }
    return s;
  }

  void drawGraphic(ui::Graphic& g) {
    auto* maskable = as<ui::MaskableGraphic>(&g);
    if (maskable && maskable->culled()) return;
    const Transform* t = g.transform();
    if (!t) return;
    const Node& where = node(t);
    const Material* m = g.material();
    Color factor = g.rendererColor();
    if (m) factor = factor * m->color();
    if (m) {
      const float keep = lookOf(m).colourKeep;
      factor.r *= keep;
      factor.g *= keep;
      factor.b *= keep;
    }
    factor.a *= where.alpha;
    const bool visible = factor.a > 0;
    float bounds[4];

    if (const ui::Mask* mask = maskOf(g)) {
      if (masks_.size() >= kMaxStencilDepth) {
        if (!warnedDepth_) Log::warning("interface masks nested deeper than 255 do not mask", &g);
        warnedDepth_ = true;
      } else {
        OpenMask open{t, stateOf(g, maskable), {}, {}};
        open.state.stencil = StencilMode::Push;
        open.state.stencilRef = uint8_t(masks_.size() + 1);
        open.state.colorWrite = mask->showMaskGraphic() && visible;
        flush();
        if (collect(g, where.toRoot, factor, open.vertices, bounds, true)) {
          open.indices = g.mesh().indices();
          pass_.add(open.vertices, open.indices, open.state);
        }
        masks_.push_back(std::move(open));
        return;
      }
    }
    if (!visible) return;
    const size_t firstVertex = runVertices_.size();
    if (!collect(g, where.toRoot, factor, runVertices_, bounds)) return;
    DrawState s = stateOf(g, maskable);
    if (maskable && maskable->maskable() && !masks_.empty()) {
      s.stencil = StencilMode::Test;
      s.stencilRef = uint8_t(masks_.size());
    }
    const std::vector<uint32_t>& indices = g.mesh().indices();
    Item it;
    it.state = stateId(s);
    it.firstVertex = uint32_t(firstVertex);
    it.vertexCount = uint32_t(runVertices_.size() - firstVertex);
    it.firstIndex = uint32_t(runIndices_.size());
    it.indexCount = uint32_t(indices.size());
    it.x0 = bounds[0], it.y0 = bounds[1], it.x1 = bounds[2], it.y1 = bounds[3];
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
  const Transform* root_ = nullptr;
  Matrix4x4 rootFromWorld_ = Matrix4x4::identity();
  std::unordered_map<const Transform*, Node> nodes_;
  MaterialLook look_;
  Matrix4x4 transform_ = Matrix4x4::identity();
  std::vector<OpenMask> masks_;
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
