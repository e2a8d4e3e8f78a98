/*
 * Plays a line in or out vertex by vertex, builds and cuts flat meshes, and renders a single
 * object into a texture. For the line, start arms a delay, update counts it down and calls
 * StartAnimation, which copies the line's vertices into backUpPos; update then turns elapsed time
 * into a step number and show writes the matching part of that copy back to the renderer.
 * SplitMesh cuts a quad by calling CreateTriangleMeshes for each cell. GetTargetRenderTexture fits
 * a camera through CameraUtil and draws, and GetTexture2D reads the result back, so it has to come
 * second.
 */
#include "scene/LineEffects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/math/Mathf.h"
#include "engine/render/Bitmap.h"
#include "engine/render/Renderer.h"
#include "scene/Connection.h"

namespace halvorn {

using engine::Vector2;
using engine::Vector3;
using engine::render::Mesh;

// ---- LineRendererAnimation

std::vector<Vector3> LineRendererAnimation::TrimRepeats(std::vector<Vector3> v) {
  // Only directions are compared, so (1, 0, 0) and (2, 0, 0) count as repeats although they lie
  // apart.
  auto same = [](Vector3 a, Vector3 b) { return (a.normalized() - b.normalized()).magnitude() < 1e-5f; };
  while (v.size() >= 2 && same(v[v.size() - 1], v[v.size() - 2])) v.pop_back();
  return v;
}

void LineRendererAnimation::start() {
  lineRenderer_ = getComponent<engine::render::LineRenderer>();
  // A script may have started the animation already; the delayed start then does not happen.
  if (playing_ || stepsDone_ > 0) return;
  waiting_ = true;
  waited_ = 0;
}

// Clearing waiting_ first cancels a delayed start that is still counting down. Without a line
// renderer it stops there, and the delay is not armed again.
void LineRendererAnimation::StartAnimation() {
  waiting_ = false;
  if (!lineRenderer_) lineRenderer_ = getComponent<engine::render::LineRenderer>();
  engine::render::LineRenderer* line = lineRenderer_.get();
  if (!line) return;
  // A Connection redraws this same line in lateUpdate and would overwrite the partial vertices, so
  // it is switched off here; finish switches it back on if RecoverInTheEnd is set.
  if (auto* c = getComponent<Connection>()) c->setEnabled(false);
  // Opaque again, in case SetConnnectDisable had set the alpha to zero.
  line->material()->setColor(engine::Color{1, 1, 1, 1});
  backUpPos = TrimRepeats(line->positions());
  playing_ = true;
  elapsed_ = 0;
  stepsDone_ = 0;
  show(0);
}

void LineRendererAnimation::SetConnnectDisable() {
  if (!lineRenderer_) lineRenderer_ = getComponent<engine::render::LineRenderer>();
  if (auto* line = lineRenderer_.get()) line->material()->setColor(engine::Color{1, 1, 1, 0});
}

// Growing shows steps + 1 vertices, so one is there from the start; shrinking leaves n - steps.
// With five vertices, step 2 shows three in both modes, while step 5 shows all five or none.
void LineRendererAnimation::show(size_t steps) {
  const size_t n = backUpPos.size();
  const size_t count = ExtendMode ? std::min(n, steps + 1) : (steps >= n ? 0 : n - steps);
  currentPos.clear();
  if (ExtendMode == FromEnd) {
    // Growing from the end, or shrinking from the front: the last `count` vertices.
    currentPos.assign(backUpPos.end() - std::ptrdiff_t(count), backUpPos.end());
  } else {
    currentPos.assign(backUpPos.begin(), backUpPos.begin() + std::ptrdiff_t(count));
  }
  if (auto* line = lineRenderer_.get()) line->setPositions({currentPos.begin(), currentPos.end()});
}

void LineRendererAnimation::update() {
  if (waiting_) {
    waited_ += engine::Time::deltaTime();
    if (waited_ >= delayTime) StartAnimation();
    return;
  }
  if (!playing_) return;
  const size_t n = backUpPos.size();
  elapsed_ += double(engine::Time::deltaTime());
  // Steps fall due every duration / N seconds, counted from the start so that frames of any length
  // do not drift. A duration of zero or less takes one step a frame.
  const double slice = n > 0 && duration > 0 ? double(duration) / double(n) : 0.0;
  // With a duration of 10 and 5 vertices a slice is 2 s, so at 4.1 s two steps are due. The small
  // addend saves a step whose time was rounded to just under a multiple of the slice.
  const size_t due = slice > 0 ? size_t(std::floor(elapsed_ / slice + 1e-9)) : stepsDone_ + 1;
  if (due == stepsDone_) return;
  // A long frame may jump several steps, and the clamp ends the jump at n. An empty line has n = 0
  // and finishes on its first update.
  stepsDone_ = std::min(due, n);
  show(stepsDone_);
  if (stepsDone_ >= n) {
    playing_ = false;
    finish();
  }
}

void LineRendererAnimation::finish() {
  // callBack runs with playing_ already false and before the Connection is enabled again.
  if (callBack) callBack();
  if (RecoverInTheEnd)
    if (auto* c = getComponent<Connection>()) c->setEnabled(true);
}

// ---- MeshGenerator

std::unique_ptr<Mesh> MeshGenerator::CreateSquareMesh(float width, float height, float u, float v) {
  auto mesh = std::make_unique<Mesh>("SquareMesh");
  mesh->setVertices({{0, 0, 0}, {width, 0, 0}, {0, height, 0}, {width, height, 0}});
  mesh->setUv({{0, 0}, {u, 0}, {0, v}, {u, v}});
  // The normals face -z, the side from which both triangles wind clockwise.
  mesh->setNormals(std::vector<Vector3>(4, Vector3{0, 0, -1}));
  (void)mesh->setTriangles({0, 2, 1, 2, 3, 1});
  return mesh;
}

// The cell is cut along the diagonal from (x, y) to (x + w, y + h), upper left piece first, lower
// right second. Both wind the same way and share no vertices. lb and rt are the texture
// coordinates of the two diagonal corners.
std::vector<std::unique_ptr<Mesh>> MeshGenerator::CreateTriangleMeshes(float x, float y, float w, float h, Vector2 lb,
                                                                       Vector2 rt) {
  std::vector<std::unique_ptr<Mesh>> out;
  auto first = std::make_unique<Mesh>("TriangleMesh");
  first->setVertices({{x, y, 0}, {x, y + h, 0}, {x + w, y + h, 0}});
  first->setUv({{lb.x, lb.y}, {lb.x, rt.y}, {rt.x, rt.y}});
  (void)first->setTriangles({0, 1, 2});
  out.push_back(std::move(first));
  auto second = std::make_unique<Mesh>("TriangleMesh");
  second->setVertices({{x, y, 0}, {x + w, y + h, 0}, {x + w, y, 0}});
  second->setUv({{lb.x, lb.y}, {rt.x, rt.y}, {rt.x, lb.y}});
  (void)second->setTriangles({0, 1, 2});
  out.push_back(std::move(second));
  return out;
}

std::optional<std::vector<std::unique_ptr<Mesh>>> MeshGenerator::SplitMesh(const Mesh& mesh, int32_t row, int32_t col) {
  if (mesh.vertexCount() != 4) {
    engine::Log::error("Not Square Mesh");
    return std::nullopt;
  }
  // The extent comes from the smallest and largest coordinates, so the order of the four vertices
  // does not matter.
  Vector3 lo = mesh.vertices()[0], hi = lo;
  for (const Vector3& v : mesh.vertices()) {
    lo = Vector3::min(lo, v);
    hi = Vector3::max(hi, v);
  }
  const float W = hi.x - lo.x, H = hi.y - lo.y;
  std::vector<std::unique_ptr<Mesh>> pieces;
  // No extent or no cells: texture coordinates would divide by zero; there is nothing to cut.
  if (!(W > 0) || !(H > 0) || row <= 0 || col <= 0) return pieces;
  const float cw = W / float(col), ch = H / float(row);
  // Cells go row by row from the bottom. For an 8 × 4 quad at the origin with 2 rows and 4
  // columns, r = 1, c = 2 starts at (4, 2) and takes texture coordinates (0.5, 0.5) to (0.75, 1).
  for (int32_t r = 0; r < row; ++r)
    for (int32_t c = 0; c < col; ++c) {
      const float x = cw * float(c), y = ch * float(r);
      for (auto& m : CreateTriangleMeshes(x, y, cw, ch, {x / W, y / H}, {(x + cw) / W, (y + ch) / H}))
        pieces.push_back(std::move(m));
    }
  return pieces;
}

Vector3 MeshGenerator::GetTriangleInner(const Mesh& mesh) {
  if (mesh.vertexCount() < 3) return {};
  const Vector3 a = mesh.vertices()[0], b = mesh.vertices()[1], c = mesh.vertices()[2];
  // Each length belongs to the side opposite its vertex; weighting the vertices by these lengths
  // gives the incentre. For (0, 0), (4, 0), (0, 3) they are 5, 3 and 4, which yields (1, 1).
  const float la = Vector3::distance(b, c), lb = Vector3::distance(a, c), lc = Vector3::distance(a, b);
  const float perimeter = la + lb + lc;
  if (!(perimeter > 0)) return {a.x, a.y, 0};
  const Vector3 p = (a * la + b * lb + c * lc) * (1.f / perimeter);
  return {p.x, p.y, 0};
}

// ---- CameraUtil

engine::Bounds CameraUtil::ObjectBounds(const engine::GameObject& object) {
  engine::Bounds b{object.transform()->position(), {}};
  // The first renderer's box replaces the starting one, so the object's own position does not
  // stretch the result. With no renderer the box stays a point at that position.
  bool first = true;
  for (auto* r : object.getComponentsInChildren<engine::render::Renderer>(true)) {
    const engine::Bounds rb = r->bounds();
    if (first) {
      b = rb;
      first = false;
    } else {
      b.encapsulate(rb);
    }
  }
  return b;
}

void CameraUtil::AdjustCamera(engine::Camera& camera, const engine::GameObject& object) {
  const engine::Bounds b = ObjectBounds(object);
  engine::Transform* t = camera.transform();
  const Vector3 p = t->position();
  t->setPosition({b.center.x, b.center.y, p.z});
  t->setRotation(engine::Quaternion::identity());
  // A flat or empty box keeps the camera's view rather than becoming a NaN one.
  if (b.size.x > 0 && b.size.y > 0) camera.setAspect(b.size.x / b.size.y);
  const float depth = std::fabs(b.center.z - p.z);
  // Half the height over the depth is the tangent of half the angle: a height of 10 seen from 5
  // away gives 90 degrees. At zero depth the old angle stays.
  if (depth > 0) camera.fieldOfView = 2.f * std::atan((b.size.y / 2.f) / depth) * engine::mathf::Rad2Deg;
}

// ---- RenderTextureGenerator

engine::Camera* RenderTextureGenerator::RenderTextureCamera() {
  static engine::Ref<engine::Camera> shared;
  // Also true once the camera has been destroyed, in which case a new one is made.
  if (!shared) {
    engine::GameObject* g = engine::GameObject::create("RenderTextureCamera");
    engine::dontDestroyOnLoad(g);
    auto* cam = g->addComponent<engine::Camera>();
    cam->setEnabled(false);
    cam->clearFlags = engine::CameraClearFlags::SolidColor;
    cam->backgroundColor = engine::Color{0, 0, 0, 0};
    shared = cam;
  }
  return shared.get();
}

engine::RenderTexture* RenderTextureGenerator::GetTargetRenderTexture(engine::Camera* source,
                                                                      engine::GameObject* object,
                                                                      engine::Material* material) {
  if (!object) return nullptr;
  engine::Camera* cam = TargetCamera ? TargetCamera.get() : RenderTextureCamera();
  engine::Transform* ct = cam->transform();
  // AdjustCamera below replaces x, y and the rotation, so the source's z and scale are what lasts.
  if (source) {
    ct->setPosition(source->transform()->position());
    ct->setRotation(source->transform()->rotation());
    ct->setLocalScale(source->transform()->localScale());
  }
  CameraUtil::AdjustCamera(*cam, *object);

  auto* renderer = object->getComponent<engine::render::Renderer>();
  engine::Material* previous = renderer ? renderer->sharedMaterial() : nullptr;
  if (material && renderer) {
    // The substitute material draws with the object's own texture.
    if (previous) material->setTexture("_MainTex", previous->getTexture("_MainTex"));
    renderer->setSharedMaterial(material);
  }

  // The size is settled on the first call and later objects reuse the texture. Width 0 takes the
  // size from the object's bounds, at least one pixel each way. own_ keeps a texture made here
  // alive; one passed to the constructor is not owned.
  if (!Rt) {
    int32_t w = Width, h = Height;
    if (Width == 0) {
      const engine::Bounds b = CameraUtil::ObjectBounds(*object);
      w = int32_t(b.size.x);
      h = int32_t(b.size.y);
    }
    own_ = std::make_unique<engine::RenderTexture>(std::max(w, 1), std::max(h, 1), 24);
    Rt = own_.get();
  }

  // Far from everything else, seeing only the object's layer.
  const Vector3 away{99999, 0, 0};
  const int32_t mask = cam->cullingMask;
  engine::RenderTexture* previousTarget = cam->targetTexture();
  // Camera and object shift by the same offset, so the fitted view still holds. Mask, target,
  // positions and material are put back after the draw.
  ct->setPosition(ct->position() + away);
  object->transform()->setPosition(object->transform()->position() + away);
  cam->cullingMask = 1 << object->layer();
  cam->setTargetTexture(Rt.get());
  if (auto* d = engine::render::Display::current()) d->renderCamera(*cam);
  cam->setTargetTexture(previousTarget);
  cam->cullingMask = mask;
  object->transform()->setPosition(object->transform()->position() - away);
  ct->setPosition(ct->position() - away);
  if (material && renderer) renderer->setSharedMaterial(previous);
  return Rt.get();
}

std::unique_ptr<engine::Texture2D> RenderTextureGenerator::GetTexture2D() const {
  auto* d = engine::render::Display::current();
  if (!Rt || !d) return nullptr;
  // If the read gives no pixels, the caller still gets a texture of the right size, with none
  // written to it.
  engine::render::Bitmap bitmap = d->backend().readTexture(*Rt);
  auto tex = std::make_unique<engine::Texture2D>("RenderTexture2D", Rt->width(), Rt->height());
  if (!bitmap.empty()) engine::render::setTexturePixels(*tex, bitmap);
  return tex;
}

}  // namespace halvorn
