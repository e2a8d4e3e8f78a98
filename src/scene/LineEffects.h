#pragma once
// Line and mesh effects. LineRendererAnimation draws the line of its object progressively, growing
// (or shrinking) it one vertex every duration / N seconds of game time (counted in update), and takes the line over
// from a Connection on the same object while it plays. MeshGenerator builds quad and triangle
// meshes and splits a quad into triangle pieces. RenderTextureGenerator renders one object alone
// into a texture through a camera fitted to it (CameraUtil::AdjustCamera).
//
// The blinking graphic helper is FadeInOut (ui/extensions). Main thread only.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/Material.h"
#include "engine/core/Routine.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"

namespace halvorn {

class LineRendererAnimation : public engine::Behaviour {
  ENGINE_OBJECT(LineRendererAnimation, engine::Behaviour)

 public:
  LineRendererAnimation() = default;

  float duration = 10;
  bool FromEnd = false;
  bool ExtendMode = true;
  bool RecoverInTheEnd = true;
  float delayTime = 2;
  std::function<void()> callBack;

  std::vector<engine::Vector3> backUpPos;
  std::list<engine::Vector3> currentPos;

  engine::render::LineRenderer* lineRenderer() const { return lineRenderer_.get(); }
  // Takes the line over and starts drawing it from the first step (a running animation restarts).
  void StartAnimation();
  // Hides the line: its material colour becomes transparent white.
  void SetConnnectDisable();

  // The line's vertices without trailing ones that repeat the vertex before them (equal when their
  // normalised directions from the origin differ by less than 1e-5).
  static std::vector<engine::Vector3> TrimRepeats(std::vector<engine::Vector3> vertices);

 protected:
  void start() override;
  void update() override;

 private:
  // Shows the vertices of the first `steps` steps.
  void show(size_t steps);
  void finish();
  engine::Ref<engine::render::LineRenderer> lineRenderer_;
  bool waiting_ = false;
  float waited_ = 0;
  bool playing_ = false;
  double elapsed_ = 0;
  size_t stepsDone_ = 0;
};

struct MeshGenerator {
  static std::unique_ptr<engine::render::Mesh> CreateSquareMesh(float width, float height, float u, float v);
  // Two one-triangle meshes covering the cell (x, y) .. (x + width, y + height).
  static std::vector<std::unique_ptr<engine::render::Mesh>> CreateTriangleMeshes(float x, float y, float width,
                                                                                 float height, engine::Vector2 lb,
                                                                                 engine::Vector2 rt);
  // row × col cells, two triangles each; none (and the error "Not Square Mesh") unless the mesh
  // has exactly four vertices. A quad with no extent, or zero rows or columns, gives no pieces.
  static std::optional<std::vector<std::unique_ptr<engine::render::Mesh>>> SplitMesh(const engine::render::Mesh& mesh,
                                                                                     int32_t row, int32_t col);
  // The incentre of the first three vertices (their centroid when they coincide); the origin for
  // fewer than three.
  static engine::Vector3 GetTriangleInner(const engine::render::Mesh& mesh);
};

struct CameraUtil {
  // x and y on the centre of the object's bounds, no rotation, and the vertical field of view that
  // just takes in the bounds' height at their depth (the aspect is that of the camera's target).
  static void AdjustCamera(engine::Camera& camera, const engine::GameObject& object);
  // The world box of every renderer on the object and below it.
  static engine::Bounds ObjectBounds(const engine::GameObject& object);
};

class RenderTextureGenerator {
 public:
  RenderTextureGenerator(int32_t width, int32_t height) : Width(width), Height(height == 0 ? width : height) {}
  explicit RenderTextureGenerator(engine::RenderTexture* rt) : Rt(rt) {}

  int32_t Width = 0;
  int32_t Height = 0;
  engine::Ref<engine::RenderTexture> Rt;
  engine::Ref<engine::Camera> TargetCamera;

  // The shared hidden camera "RenderTextureCamera" (made disabled, clearing to transparent black).
  static engine::Camera* RenderTextureCamera();

  // Renders `object` alone, seen from where `source` stands, into the texture (made on first use)
  // and returns it. Needs an open display to draw; without one the texture is made but not drawn.
  engine::RenderTexture* GetTargetRenderTexture(engine::Camera* source, engine::GameObject* object,
                                                engine::Material* material = nullptr);
  // The texture's pixels as a new texture of the same size (empty without a drawn texture).
  std::unique_ptr<engine::Texture2D> GetTexture2D() const;

 private:
  std::unique_ptr<engine::RenderTexture> own_;
};

}  // namespace halvorn
