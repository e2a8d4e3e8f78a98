#pragma once
// Mesh effects: components beside a graphic that edit the mesh it built (Graphic::rebuild runs
// them in the order they were added). Enabling, disabling or changing one rebuilds its graphic's
// mesh; an unchanged effect costs nothing per frame.
//
//   Shadow        a copy of every vertex moved by `effectDistance`, coloured `effectColor` (its
//                 alpha times the vertex alpha with useGraphicAlpha), drawn behind the graphic.
//   Outline       four such copies, at (+x, +y), (+x, -y), (-x, +y), (-x, -y), then the graphic.
//   PositionAsUV1 writes each vertex's position into its second texture coordinate.
#include "engine/core/Component.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Vector.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

class BaseMeshEffect : public Behaviour, public IMeshModifier {
  ENGINE_OBJECT(BaseMeshEffect, Behaviour)

 public:
  BaseMeshEffect();
  // The graphic on the same object; null when there is none.
  Graphic* graphic() const;
  void modifyMesh(VertexHelper& mesh) final;

 protected:
  virtual void modify(VertexHelper& mesh) { (void)mesh; }
  // Asks the graphic for a new mesh.
  void changed();
  void onEnable() override { changed(); }
  void onDisable() override { changed(); }
};

class Shadow : public BaseMeshEffect {
  ENGINE_OBJECT(Shadow, BaseMeshEffect)

 public:
  Color effectColor() const { return effectColor_; }
  void setEffectColor(Color c);
  Vector2 effectDistance() const { return effectDistance_; }
  void setEffectDistance(Vector2 d);  // each part within -600..600; non-finite values are ignored
  bool useGraphicAlpha() const { return useGraphicAlpha_; }
  void setUseGraphicAlpha(bool on);

 protected:
  void modify(VertexHelper& mesh) override;
  // Copies the source vertices (and their triangles), moved by (x, y) and
  // recoloured, appended to verts / indices. Used once by Shadow, four times by Outline.
  static void addShadowCopy(std::vector<UIVertex>& verts, std::vector<uint32_t>& indices,
                            const std::vector<UIVertex>& source, const std::vector<uint32_t>& sourceIndices,
                            Color32 color, bool useGraphicAlpha, float x, float y);

  Color effectColor_{0, 0, 0, 0.5f};
  Vector2 effectDistance_{1, -1};
  bool useGraphicAlpha_ = true;
};

class Outline : public Shadow {
  ENGINE_OBJECT(Outline, Shadow)

 protected:
  void modify(VertexHelper& mesh) override;
};

class PositionAsUV1 : public BaseMeshEffect {
  ENGINE_OBJECT(PositionAsUV1, BaseMeshEffect)

 protected:
  void modify(VertexHelper& mesh) override;
};

}  // namespace engine::ui
