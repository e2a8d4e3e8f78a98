#pragma once
// Text: a graphic that lays out a string in its rectangle (TextGenerator.h has the rules) and
// draws one quad per visible character. It is a layout element: its preferred width is the
// unwrapped width of the text, its preferred height the height of the text wrapped at the
// rectangle's width; both come from one layout pass and are cached until a property changes.
//
// The layout of the current rectangle is cached too (cachedTextGenerator) and is made again only
// when the text, a setting or the rectangle changed, so an input field can ask for caret
// positions every frame at no cost. Setting a property marks the vertices and the layout dirty.
//
// The font is a Font asset (engine::Font); new Text components use defaultFont() (DejaVu Sans with
// the fallbacks). Tests select testFont() for exact metrics.
#include <cstdint>
#include <string>

#include "engine/core/Assets.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/TextGenerator.h"

namespace engine::ui {

// Registers Text with the component registry (its serialised fields) for templates; safe to call
// more than once. Text's constructor calls it.
void registerTextComponents();

class Text : public MaskableGraphic, public ILayoutElement {
  ENGINE_OBJECT(Text, MaskableGraphic)

 public:
  Text();
  ~Text() override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The font asset (null reads as the default face).
  Font* font() const { return font_.get(); }
  void setFont(Font* font);
  int32_t fontSize() const { return fontSize_; }
  void setFontSize(int32_t size);
  FontStyle fontStyle() const { return fontStyle_; }
  void setFontStyle(FontStyle style);
  float lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(float spacing);
  bool supportRichText() const { return supportRichText_; }
  void setSupportRichText(bool on);
  TextAnchor alignment() const { return alignment_; }
  void setAlignment(TextAnchor anchor);
  bool alignByGeometry() const { return alignByGeometry_; }
  void setAlignByGeometry(bool on);
  // Whether the face's kerning pairs apply (on by default).
  bool kerning() const { return kerning_; }
  void setKerning(bool on);
  HorizontalWrapMode horizontalOverflow() const { return horizontalOverflow_; }
  void setHorizontalOverflow(HorizontalWrapMode mode);
  VerticalWrapMode verticalOverflow() const { return verticalOverflow_; }
  void setVerticalOverflow(VerticalWrapMode mode);
  bool resizeTextForBestFit() const { return resizeTextForBestFit_; }
  void setResizeTextForBestFit(bool on);
  int32_t resizeTextMinSize() const { return resizeTextMinSize_; }
  void setResizeTextMinSize(int32_t size);
  int32_t resizeTextMaxSize() const { return resizeTextMaxSize_; }
  void setResizeTextMaxSize(int32_t size);

  // Canvas scale factor (1 outside a canvas) that glyphs are measured at.
  float pixelsPerUnit() const;
  // The face the text is laid out with (the font's face with fallbacks).
  FontFacePtr fontFace() const;
  // The settings for a rectangle of `extents` (pivot and scale from the rect transform / canvas).
  TextGenerationSettings getGenerationSettings(Vector2 extents) const;

  // The layout in the current rectangle (made now if anything changed since the last one). Once
  // the mesh is built its quads are in mesh() (after the mesh modifiers), not in verts().
  const TextGenerator& cachedTextGenerator() const;
  // The layout used for the preferred sizes (no width limit, no best fit, no quads).
  const TextGenerator& cachedTextGeneratorForLayout() const;

  // The glyph atlas of the current runtime.
  Texture2D* mainTexture() const override;
  // Whether the atlas moved its glyphs since the mesh was built.
  bool meshStale() const override;

  // ILayoutElement.
  void calculateLayoutInputHorizontal() override {}
  void calculateLayoutInputVertical() override {}
  float minWidth() const override { return 0; }
  float preferredWidth() const override;
  float flexibleWidth() const override { return -1; }
  float minHeight() const override { return 0; }
  float preferredHeight() const override;
  float flexibleHeight() const override { return -1; }
  int layoutPriority() const override { return 0; }

 protected:
  void onPopulateMesh(VertexHelper& mesh) override;

 private:
  void changed();
  std::string text_;
  Ref<Font> font_;
  int32_t fontSize_ = 14;
  FontStyle fontStyle_ = FontStyle::Normal;
  float lineSpacing_ = 1;
  bool supportRichText_ = true;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  bool alignByGeometry_ = false;
  bool kerning_ = true;
  HorizontalWrapMode horizontalOverflow_ = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow_ = VerticalWrapMode::Truncate;
  bool resizeTextForBestFit_ = false;
  int32_t resizeTextMinSize_ = 10;
  int32_t resizeTextMaxSize_ = 40;
  mutable TextGenerator generator_;
  mutable bool vertsTaken_ = false;  // the quads of generator_'s layout went into the mesh
  mutable TextGenerator layoutGenerator_;
  mutable float preferredHeightWidth_ = -1;  // the width preferredHeight was computed at
  mutable float preferredHeight_ = 0;
  uint64_t meshAtlasVersion_ = 0;  // the atlas version of the mesh's coordinates
};

}  // namespace engine::ui
