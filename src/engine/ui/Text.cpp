/*
 * Turns a string and its text settings into a mesh of glyph quads and into preferred sizes. A
 * setter ignores a value equal to the current one; otherwise it stores it and marks the vertices
 * dirty, and in all but one case the layout too. getGenerationSettings gathers the fields, pivot,
 * canvas scale and current atlas for two generators, one for the real rectangle and one that only
 * measures. cachedTextGenerator and onPopulateMesh share the first, and vertsTaken_ records
 * whether its quads have moved into a mesh. Templates go through the same setters, with fonts
 * passing through a codec.
 */
#include "engine/ui/Text.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/ui/Canvas.h"

namespace engine {
namespace ui {
namespace {
// What a template's "font" field holds: a family name found with fontconfig, or a reference to a
// Font asset ({"asset": "Fonts/Main.ttf"}). Written as the family name, except a font made from a
// file, which a copy of the tree refers to as it is.
struct FontSetting {
  std::string family;
  Ref<Font> asset;
  // Selects which of the other two members counts: the asset when true, the family name when
  // false.
  bool isAsset = false;
};

// A null font gives an empty family, which the "font" property's setter turns back into
// defaultFont().
FontSetting fontSettingOf(Font* font) {
  if (!font) return {};
  // The default font, the test font and fonts with a positive fontAssetSize are written by name;
  // any other font needs a reference, as its name alone would not lead back to it.
  const bool byName = font == defaultFont() || font == testFont() || fontAssetSize(font) > 0;
  return {font->name(), Ref<Font>(font), !byName};
}
}  // namespace
}  // namespace ui

// The specialisation has to stand in a namespace that encloses FieldCodec, so engine::ui is closed
// around it, and it must come before registerTextComponents uses the type as a property.
template <>
struct FieldCodec<ui::FontSetting> {
  static constexpr FieldKind kind = FieldKind::String;
  static nlohmann::json write(const ui::FontSetting& v, const RefCodec& c) {
    // Without a reference writer, or with the asset gone, even an asset font falls back to its
    // family name.
    if (v.isAsset && v.asset && c.write) return c.write(v.asset.get());
    return v.family;
  }
  static bool read(const nlohmann::json& j, ui::FontSetting& out, const RefCodec& c) {
    // Null reads as an empty family, so it selects the default font instead of failing.
    if (j.is_null() || j.is_string()) {
      out.family = j.is_string() ? j.get<std::string>() : std::string();
      return true;
    }
    if (!j.is_object() || !c.read) return false;
    // The cast rejects a reference that resolves to nothing or to another kind of object; `out` is
    // then left untouched.
    auto* font = dynamic_cast<Font*>(c.read(j, &Font::staticType()));
    if (!font) return false;
    out.asset = Ref<Font>(font);
    out.isAsset = true;
    return true;
  }
};
}  // namespace engine

namespace engine::ui {

void registerTextComponents() {
  static bool done = false;
  if (done) return;
  // Set before the registration starts, so a nested call, for instance from a Text constructor,
  // returns at once instead of registering twice.
  done = true;
  ComponentRegistry::add<Text>()
      .property<std::string>("text", &Text::text, [](Text& t, std::string s) { t.setText(std::move(s)); })
      .property<FontSetting>(
          "font", [](const Text& t) { return fontSettingOf(t.font()); },
          [](Text& t, const FontSetting& font) {
            if (font.isAsset)
              t.setFont(font.asset.get());
            else
              t.setFont(font.family.empty() ? defaultFont() : createOsFont({font.family}, t.fontSize()));
          },
          "family name, found with fontconfig, or a Font asset reference")
      .property<int32_t>("fontSize", &Text::fontSize, &Text::setFontSize)
      .property<FontStyle>("fontStyle", &Text::fontStyle, &Text::setFontStyle)
      .property<float>("lineSpacing", &Text::lineSpacing, &Text::setLineSpacing)
      .property<bool>("supportRichText", &Text::supportRichText, &Text::setSupportRichText)
      .property<TextAnchor>("alignment", &Text::alignment, &Text::setAlignment)
      .property<bool>("alignByGeometry", &Text::alignByGeometry, &Text::setAlignByGeometry)
      .property<bool>("kerning", &Text::kerning, &Text::setKerning)
      .property<HorizontalWrapMode>("horizontalOverflow", &Text::horizontalOverflow, &Text::setHorizontalOverflow)
      .property<VerticalWrapMode>("verticalOverflow", &Text::verticalOverflow, &Text::setVerticalOverflow)
      .property<bool>("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::setResizeTextForBestFit)
      .property<int32_t>("resizeTextMinSize", &Text::resizeTextMinSize, &Text::setResizeTextMinSize)
      .property<int32_t>("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::setResizeTextMaxSize)
      .property<Color>("color", &Text::color, [](Text& t, Color c) { t.setColor(c); })
      .property<bool>("raycastTarget", &Text::raycastTarget, &Text::setRaycastTarget);
}

Text::Text() {
  registerTextComponents();
  font_ = Ref<Font>(defaultFont());
}

Text::~Text() = default;

void Text::changed() {
  setVerticesDirty();
  setLayoutDirty();
}

void Text::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  changed();
}

void Text::setFont(Font* font) {
  if (font_.get() == font) return;
  font_ = Ref<Font>(font);
  changed();
}

void Text::setFontSize(int32_t size) {
  // Clamped before the comparison: -3 on a text already at size 0 logs a warning but dirties
  // nothing.
  if (size < 0) {
    Log::warning("Text.fontSize must not be negative; using 0", this);
    size = 0;
  }
  if (size == fontSize_) return;
  fontSize_ = size;
  changed();
}

void Text::setFontStyle(FontStyle style) {
  if (style == fontStyle_) return;
  fontStyle_ = style;
  changed();
}

void Text::setLineSpacing(float spacing) {
  // Replaced before the comparison because NaN differs even from itself: a stored NaN would make
  // each later call look like a change.
  if (!std::isfinite(spacing)) {
    Log::warning("Text.lineSpacing must be finite; using 1", this);
    spacing = 1;
  }
  if (spacing == lineSpacing_) return;
  lineSpacing_ = spacing;
  changed();
}

void Text::setSupportRichText(bool on) {
  if (on == supportRichText_) return;
  supportRichText_ = on;
  changed();
}

void Text::setAlignment(TextAnchor anchor) {
  if (anchor == alignment_) return;
  alignment_ = anchor;
  changed();
}

void Text::setKerning(bool on) {
  if (on == kerning_) return;
  kerning_ = on;
  changed();
}

void Text::setAlignByGeometry(bool on) {
  if (on == alignByGeometry_) return;
  alignByGeometry_ = on;
  // Unlike the other setters this requests no new layout, only new vertices.
  setVerticesDirty();
}

void Text::setHorizontalOverflow(HorizontalWrapMode mode) {
  if (mode == horizontalOverflow_) return;
  horizontalOverflow_ = mode;
  changed();
}

void Text::setVerticalOverflow(VerticalWrapMode mode) {
  if (mode == verticalOverflow_) return;
  verticalOverflow_ = mode;
  changed();
}

void Text::setResizeTextForBestFit(bool on) {
  if (on == resizeTextForBestFit_) return;
  resizeTextForBestFit_ = on;
  changed();
}

void Text::setResizeTextMinSize(int32_t size) {
  if (size == resizeTextMinSize_) return;
  resizeTextMinSize_ = size;
  changed();
}

void Text::setResizeTextMaxSize(int32_t size) {
  if (size == resizeTextMaxSize_) return;
  resizeTextMaxSize_ = size;
  changed();
}

float Text::pixelsPerUnit() const {
  Canvas* c = canvas();
  float f = c ? c->scaleFactor() : 1.f;
  // A zero, negative or non-finite canvas scale counts as 1, so glyphs are not measured at an
  // unusable scale.
  return std::isfinite(f) && f > 0 ? f : 1.f;
}

FontFacePtr Text::fontFace() const { return fontFaceFor(font_.get()); }

TextGenerationSettings Text::getGenerationSettings(Vector2 extents) const {
  TextGenerationSettings s;
  s.font = fontFace();
  s.fontSize = fontSize_;
  s.fontStyle = fontStyle_;
  s.lineSpacing = lineSpacing_;
  s.richText = supportRichText_;
  s.textAnchor = alignment_;
  s.alignByGeometry = alignByGeometry_;
  s.kerning = kerning_;
  s.horizontalOverflow = horizontalOverflow_;
  s.verticalOverflow = verticalOverflow_;
  s.resizeTextForBestFit = resizeTextForBestFit_;
  s.resizeTextMinSize = resizeTextMinSize_;
  s.resizeTextMaxSize = resizeTextMaxSize_;
  s.generationExtents = extents;
  RectTransform* rt = rectTransform();
  // Without a rect transform the pivot is the centre.
  s.pivot = rt ? rt->pivot() : Vector2{0.5f, 0.5f};
  s.scaleFactor = pixelsPerUnit();
  s.color = color_;
  s.atlas = GlyphAtlas::current();
  return s;
}

const TextGenerator& Text::cachedTextGenerator() const {
  RectTransform* rt = rectTransform();
  Rect r = rt ? rt->rect() : Rect{};
  TextGenerationSettings settings = getGenerationSettings({r.width, r.height});
  // On a match the layout is kept even if its quads have already moved into a mesh, so vertsTaken_
  // must stay true then; only a fresh populate clears it.
  if (!generator_.matches(text_, settings)) {
    generator_.populate(text_, settings);
    vertsTaken_ = false;
  }
  return generator_;
}

const TextGenerator& Text::cachedTextGeneratorForLayout() const {
  // One pass gives both sizes: the unwrapped width, and the height wrapped at the current width.
  RectTransform* rt = rectTransform();
  float width = rt ? rt->rect().width : 0;
  TextGenerationSettings s = getGenerationSettings({width, 0});
  // The extents above have height 0, so lines must be free to overflow or truncation could cut the
  // measured text.
  s.verticalOverflow = VerticalWrapMode::Overflow;
  // Preferred sizes are measured at fontSize itself, not at a size fitted to the rectangle.
  s.resizeTextForBestFit = false;
  s.atlas = nullptr;  // only measured, never drawn
  s.generateQuads = false;
  layoutGenerator_.populate(text_, s);
  return layoutGenerator_;
}

float Text::preferredWidth() const { return cachedTextGeneratorForLayout().layout().preferredWidth; }

float Text::preferredHeight() const { return cachedTextGeneratorForLayout().layout().preferredHeight; }

void Text::onPopulateMesh(VertexHelper& mesh) {
  mesh.clear();
  RectTransform* rt = rectTransform();
  Rect r = rt ? rt->rect() : Rect{};
  TextGenerationSettings settings = getGenerationSettings({r.width, r.height});
  // The quads of an unchanged layout already went into an earlier mesh: lay out again.
  if (vertsTaken_) generator_.invalidate();
  generator_.populate(text_, settings);
  // Remembered so that meshStale can tell when the atlas has since moved on from the version these
  // texture coordinates belong to.
  meshAtlasVersion_ = generator_.layout().atlasVersion;
  // The layout's quads become the mesh (upper edge first), without a copy.
  generator_.moveVertsInto(mesh.vertices());
  // The generator still matches its settings but has lost its quads; the next mesh build sees this
  // flag and invalidates it first.
  vertsTaken_ = true;
  // Rounds down to whole quads and drops leftovers: 10 vertices would give 2 quads, 8 vertices and
  // 12 indices.
  size_t quads = mesh.vertices().size() / 4;
  mesh.vertices().resize(quads * 4);
  std::vector<uint32_t>& indices = mesh.indices();
  indices.reserve(quads * 6);
  for (uint32_t q = 0; q < uint32_t(quads); ++q) {
    uint32_t first = q * 4;
    // Two triangles per quad that share the diagonal from corner 0 to corner 2; quad 1 starts at
    // vertex 4 and gives 4, 5, 6, 6, 7, 4.
    for (uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u}) indices.push_back(first + k);
  }
}

Texture2D* Text::mainTexture() const {
  GlyphAtlas* atlas = GlyphAtlas::current();
  return atlas ? atlas->texture() : nullptr;
}

bool Text::meshStale() const {
  GlyphAtlas* atlas = GlyphAtlas::current();
  // With no current atlas there is nothing to compare against, so the mesh does not count as
  // stale.
  return atlas && meshAtlasVersion_ != atlas->version();
}

}  // namespace engine::ui
