#pragma once
// Renderer components: what draws a scene object in the world. Every renderer builds its mesh on
// the CPU, in world space, for the camera drawing it (lines and particles face that camera), and
// detail::drawRenderers (WorldDraw.cpp) sorts the meshes and adds them to the camera's pass:
//
//   - opaque ones (render queue below 2500) first, nearest first, depth tested and written;
//   - then the rest by sorting layer (its place in SortingLayers), sorting order, render queue,
//     distance from the camera (farthest first), and creation order, depth tested only.
//
// A renderer draws when it is enabled, its scene object is active, its layer is in the camera's
// culling mask and its bounds are at least partly inside the camera's view. Without a material a
// renderer uses its type's default ("Sprites/Default" for sprites, "Unlit/VertexColor" for meshes,
// lines and particles), one shared material per runtime.
//
// `material` (like the engine's usual API) gives the renderer its own copy of the shared material
// on first use, so that changing it changes this renderer alone; `sharedMaterial` is the
// material itself. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/Material.h"
#include "engine/render/Bounds.h"
#include "engine/render/Frame.h"

namespace engine::render {

// One mesh a renderer draws with one material, vertices in world space.
struct RenderMesh {
  Material* material = nullptr;
  // Drawn from this texture instead of the material's "_MainTex" when set (a sprite's image).
  const Texture2D* texture = nullptr;
  bool useMaterialTexture = true;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // triangles, into `vertices`
};

// The stable id of a sorting layer name ("Default" is 0).
int32_t sortingLayerNameToID(std::string_view name);
// The name of the sorting layer whose id this is; empty when no current layer has it.
std::string sortingLayerIDToName(int32_t id);

class Renderer : public Behaviour {
  ENGINE_OBJECT(Renderer, Behaviour)

 public:
  ~Renderer() override;

  // The first shared material, else the type's default.
  Material* sharedMaterial() const;
  void setSharedMaterial(Material* material);
  // The renderer's own copy of its first material (made on first call).
  Material* material();
  void setMaterial(Material* material) { setSharedMaterial(material); }
  // Every material slot (mesh renderers draw sub-mesh i with slot i).
  std::vector<Material*> sharedMaterials() const;
  void setSharedMaterials(const std::vector<Material*>& materials);
  // Own copies of every slot.
  std::vector<Material*> materials();
  void setMaterials(const std::vector<Material*>& materials) { setSharedMaterials(materials); }

  const std::string& sortingLayerName() const { return sortingLayerName_; }
  void setSortingLayerName(std::string name);
  int32_t sortingLayerID() const { return sortingLayerNameToID(sortingLayerName_); }
  // Unknown ids change nothing.
  void setSortingLayerID(int32_t id);
  int32_t sortingOrder = 0;

  // World-space box around what the renderer draws (an empty box at its position when it draws
  // nothing).
  virtual Bounds bounds() const = 0;
  // Whether a camera drew it in the last frame drawn.
  bool isVisible() const;

  // The meshes to draw for `camera` (appended to `out`).
  virtual void buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const = 0;
  // The shader of the type's default material.
  virtual const char* defaultShader() const { return "Unlit/VertexColor"; }
  uint64_t creationIndex() const { return creationIndex_; }
  // Called by the frame builder when a camera draws it.
  void markDrawn();

 protected:
  Renderer();
  Material* defaultMaterial() const;
  Material* materialAt(size_t slot) const;
  size_t materialSlots() const { return materials_.size(); }

 private:
  std::vector<Ref<Material>> materials_;
  std::vector<std::unique_ptr<Material>> ownCopies_;
  std::string sortingLayerName_ = "Default";
  uint64_t creationIndex_;
  int64_t drawnFrame_ = -1;
};

// A sprite: a quad `sprite.rect / pixelsPerUnit` units large around the sprite's pivot, in the
// object's XY plane, with the sprite's texture coordinates and `color` on every corner. flipX /
// flipY mirror it around the pivot.
class SpriteRenderer : public Renderer {
  ENGINE_OBJECT(SpriteRenderer, Renderer)

 public:
  SpriteRenderer() = default;
  Sprite* sprite() const { return sprite_.get(); }
  void setSprite(Sprite* sprite) { sprite_ = sprite; }
  Color color = Color::white();
  bool flipX = false;
  bool flipY = false;
  // The quad's size in world units before the object's scale (zero without a sprite).
  Vector2 size() const;

  // Corners in the object's space: lower-left, upper-left, upper-right, lower-right, with their
  // texture coordinates.
  struct Quad {
    Vector3 corners[4];
    Vector2 uvs[4];
  };
  Quad localQuad() const;

  Bounds bounds() const override;
  void buildMeshes(const Camera& camera, std::vector<RenderMesh>& out) const override;
  const char* defaultShader() const override { return "Sprites/Default"; }

 private:
  Ref<Sprite> sprite_;
};

// The draw state for a mesh with `material`: its shader, texture, tint, tiling and blend.
DrawState drawStateFor(const Material* material, const Texture2D* textureOverride, bool useMaterialTexture);

}  // namespace engine::render
