#pragma once
// A frame as the renderer draws it: passes (one per camera, then one for the overlay canvases),
// each a target, a viewport, what to clear and a list of draw commands over one vertex and index
// buffer. The scene side (cameras, renderers, canvases) only builds frames; the GL back end
// (Backend.h) only draws them, so the building is tested without a device.
//
// Batching happens as commands are added: a mesh whose draw state equals that of the last
// command extends it instead of starting a new one, so quads that share a texture, material,
// clip and stencil state in a row are one draw call.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/Assets.h"
#include "engine/core/Material.h"
#include "engine/core/Shader.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"

namespace engine::render {

struct Vertex {
  Vector3 position{};  // in the command's space; `transform` takes it to clip space
  Color32 color{255, 255, 255, 255};
  Vector2 uv0{};
  Vector2 uv1{};
};

// Stencil use of a command: interface masks nest by counting. A mask's graphic draws with Push
// (where the stencil equals ref - 1 it becomes ref), what it masks with Test (only where the
// stencil equals ref), and the mask's graphic again with Pop (ref back to ref - 1) after them.
enum class StencilMode : uint8_t { Off = 0, Push = 1, Test = 2, Pop = 3 };

struct DrawState {
  // The shader (null: an unknown one, drawn in magenta).
  const ShaderInfo* shader = nullptr;
  // The texture sampled as _MainTex (null: plain white); see spriteTexture() for sprites.
  const Texture2D* texture = nullptr;
  Color tint = Color::white();        // _Color (and _TintColor for additive) of the material
  Vector4 textureST{1, 1, 0, 0};      // _MainTex_ST
  Matrix4x4 transform = Matrix4x4::identity();
  BlendMode blend = BlendMode::Alpha;
  StencilMode stencil = StencilMode::Off;
  uint8_t stencilRef = 0;
  bool colorWrite = true;
  bool depthTest = false;
  bool depthWrite = false;
  // Clip rectangle in vertex space; outside it nothing is drawn, with a soft edge `clipSoftness`
  // wide inside it.
  bool clip = false;
  Rect clipRect{};
  Vector2 clipSoftness{};

  bool operator==(const DrawState& o) const;
};

struct DrawCommand {
  DrawState state;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
};

struct RenderPass {
  // Where it draws: a render texture, or the screen (null).
  RenderTexture* target = nullptr;
  Rect viewport{};  // pixels of the target, from its lower-left corner
  bool clearColor = false;
  Color backgroundColor = Color::black();
  bool clearDepth = false;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // into `vertices`
  std::vector<DrawCommand> commands;

  // Appends a mesh (`indices` into `verts`) drawn with `state`, merged into the last command
  // when the state is the same.
  void add(std::span<const Vertex> verts, std::span<const uint32_t> indices, const DrawState& state);
  // Appends quads: every four vertices (upper edge first) are two triangles.
  void addQuads(std::span<const Vertex> quads, const DrawState& state);
};

struct Frame {
  std::vector<RenderPass> passes;
  size_t drawCommands() const;
  size_t vertexCount() const;
};

// The texture a sprite is drawn from: its own texture object, else one made (once per distinct
// image, so sprites cut from one sheet share it and batch) from its encoded bytes, held by the
// current runtime. Null for a sprite with neither.
const Texture2D* spriteTexture(const Sprite& sprite);

// The shader a material draws with: the built-in one of its name, or `fallback` for no material.
// Null for a name the renderer does not know (the command draws in magenta), which logs one
// warning per material and name.
const ShaderInfo* materialShader(const Material* material, std::string_view fallback = "UI/Default");

struct FrameStats {
  int32_t passes = 0;
  int32_t drawCalls = 0;
  int32_t vertices = 0;
  int32_t textureUploads = 0;  // textures uploaded (or uploaded again) this frame
};

}  // namespace engine::render
