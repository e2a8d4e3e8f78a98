#pragma once
// MyGradient: a vertical colour gradient over the mesh of the graphic on its object. With
// MultiLine each four-vertex quad (a character of a text) runs from topColor on its upper edge to
// bottomColor on its lower edge; without it one gradient spans the whole mesh, from its lowest
// vertex (bottomColor) to its highest (topColor). The vertex colours are replaced, alpha included.
#include "engine/core/math/Color.h"
#include "engine/ui/MeshEffects.h"

namespace halvorn {

class MyGradient : public engine::ui::BaseMeshEffect {
  ENGINE_OBJECT(MyGradient, engine::ui::BaseMeshEffect)

 public:
  engine::Color32 topColor() const { return topColor_; }
  void setTopColor(engine::Color32 c);
  engine::Color32 bottomColor() const { return bottomColor_; }
  void setBottomColor(engine::Color32 c);
  bool multiLine() const { return multiLine_; }
  void setMultiLine(bool on);

 protected:
  void modify(engine::ui::VertexHelper& mesh) override;

 private:
  engine::Color32 topColor_{255, 255, 255, 255};
  engine::Color32 bottomColor_{0, 0, 0, 255};
  bool multiLine_ = true;
};

}  // namespace halvorn
