// Script bindings of rendering.
//
//   local rt = Engine.RenderTexture.New(256, 256)        -- or New(w, h, depth); depth 0: none
//   camera.targetTexture = rt                           -- Engine.Camera gains targetTexture here
//   local tex = Engine.Texture2D.New(2, 2)
//   if not Engine.ImageConversion.LoadImage(tex, bytes) then print("not a PNG") end
//   local png = Engine.ImageConversion.EncodeToPNG(tex)  -- a byte string, nil when empty
//   material.shader = Engine.Shader.Find("UI/Default")   -- the name, nil when unknown
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/core/Shader.h"
#include "engine/lua/Class.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/render/Bitmap.h"
#include "engine/render/RenderBindings.h"
#include "engine/render/Renderer.h"

namespace engine::render {
namespace {

// Render textures that scripts make belong to the runtime: they live until it ends.
struct ScriptRenderTextures {
  std::vector<std::unique_ptr<RenderTexture>> textures;
};

RenderTexture* keep(std::unique_ptr<RenderTexture> texture) {
  auto* held = Runtime::service<ScriptRenderTextures>();
  if (!held) return nullptr;
  RenderTexture* raw = texture.get();
  held->textures.push_back(std::move(texture));
  return raw;
}

RenderTexture* renderTextureNew(int32_t width, int32_t height) {
  return keep(std::make_unique<RenderTexture>(std::max(width, 1), std::max(height, 1)));
}
RenderTexture* renderTextureNewDepth(int32_t width, int32_t height, int32_t depth) {
  return keep(std::make_unique<RenderTexture>(std::max(width, 1), std::max(height, 1), std::max(depth, 0)));
}
int32_t renderTextureWidth(const RenderTexture& t) { return t.width(); }
int32_t renderTextureHeight(const RenderTexture& t) { return t.height(); }
// Frees the device's buffers now; they are made again (empty) when the texture is next used.
void renderTextureRelease(RenderTexture& t) {
  if (Display* d = Display::current()) d->backend().release(t);
}
bool renderTextureIsCreated(const RenderTexture& t) {
  Display* d = Display::current();
  return d && d->backend().holds(t);
}

RenderTexture* cameraTarget(const Camera& c) { return c.targetTexture(); }
void cameraSetTarget(Camera& c, RenderTexture* t) { c.setTargetTexture(t); }

struct ImageConversion {};

// Replaces the texture's size and pixels with the PNG's; false (texture unchanged) when the bytes
// are not a whole PNG.
bool loadImage(Texture2D& texture, std::string_view bytes) {
  if (texture.isRenderTarget()) return false;
  Result<Bitmap> bitmap = decodePng(bytes);
  if (!bitmap) return false;
  setTexturePixels(texture, *bitmap);
  return true;
}

// The texture as PNG bytes: its pixels, a render texture's content as last drawn; nil when there
// is nothing to encode.
std::optional<std::string> encodeToPng(const Texture2D& texture) {
  Bitmap bitmap;
  if (texture.isRenderTarget()) {
    if (Display* d = Display::current()) bitmap = d->backend().readTexture(static_cast<const RenderTexture&>(texture));
  } else {
    bitmap = bitmapOf(texture);
  }
  if (bitmap.empty()) return std::nullopt;
  Result<std::string> png = encodePng(bitmap);
  if (!png) return std::nullopt;
  return std::move(*png);
}

struct ShaderLookup {};
std::optional<std::string> shaderFind(std::string_view name) {
  const ShaderInfo* info = Shaders::find(name);
  if (!info) return std::nullopt;
  return std::string(info->name);
}

}  // namespace

void registerRenderBindings(lua::LuaState& s) {
  if (!s.registerOnce("render")) return;
  lua::registerMathBindings(s);
  lua::registerCoreBindings(s);  // Engine.Texture2D, which render textures derive from

  s.beginClass<RenderTexture, Texture2D>("Engine.RenderTexture")
      .staticFunction<&renderTextureNew, &renderTextureNewDepth>("New")
      .readonly<&renderTextureWidth>("width")
      .readonly<&renderTextureHeight>("height")
      .readonly<&RenderTexture::depth>("depth")
      .method<&renderTextureRelease>("Release")
      .method<&renderTextureIsCreated>("IsCreated")
      .endClass();

  // Engine.Camera (from the core bindings) gains its target, now that render textures are known.
  s.beginClass<Camera, Behaviour>("Engine.Camera")
      .property<&cameraTarget, &cameraSetTarget>("targetTexture")
      .endClass();

  s.beginClass<ImageConversion>("Engine.ImageConversion")
      .staticFunction<&loadImage>("LoadImage")
      .staticFunction<&encodeToPng>("EncodeToPNG")
      .endClass();

  s.beginClass<ShaderLookup>("Engine.Shader").staticFunction<&shaderFind>("Find").endClass();
}

}  // namespace engine::render
