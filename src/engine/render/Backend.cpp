/*
 * Turns the passes of a frame into OpenGL ES 3 calls. Backend forwards to Impl, whose draw first
 * copies the vertices and indices of every pass into two shared buffers, then runs the passes in
 * order: choose the framebuffer, clear, and for each command bind its texture, pick a program, set
 * the state and draw. Programs, textures and framebuffers are made when a command or pass first
 * needs them. The two texture caches are keyed by instance id and checked against the object's
 * liveness and version. GL calls need the device's context, so the entry points that issue them
 * make it current first.
 */
#include "engine/render/Backend.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Shader.h"

namespace engine::render {
namespace {

// ---- Programs --------------------------------------------------------------------------------

// What a program does beyond its shader's core. A command gets the program that leaves out what it
// does not use: the software rasteriser runs every instruction of a fragment shader for every
// pixel, so a clip test or a tint of white costs as much as any other work.
enum Feature : uint8_t {
  // The values are bits: featuresOf combines them, and the result, 0 to 3, indexes the four
  // variants kept per shader in Impl::programs. A third feature would need eight variants.
  kClip = 1,  // the clip rectangle with its soft edge (the position goes to the fragment stage)
  kTint = 2,  // _Color (or _TintColor) other than white
};

// Every shader shares one vertex stage. With CLIP the untransformed position goes to the fragment
// stage so clipping happens in the space the clip rectangle is given in.
constexpr const char* kVertexSource = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv0;
uniform mat4 uTransform;
uniform vec4 uMainTexST;
out vec4 vColor;
out vec2 vUv;
#ifdef CLIP
out vec2 vPosition;
#endif
void main() {
  gl_Position = uTransform * vec4(aPosition, 1.0);
  vColor = aColor;
  vUv = aUv0 * uMainTexST.xy + uMainTexST.zw;
#ifdef CLIP
  vPosition = aPosition.xy;
#endif
}
)";

// Placed before every fragment body, so a body can call tinted() in any variant but clipFactor()
// only under CLIP. The clip factor multiplies both axes: with a softness of 10, a pixel 4 units
// inside the left edge and well inside vertically gets 0.4, and one 5 units inside both edges of a
// corner gets 0.5 * 0.5 = 0.25. A softness of 0 gives that axis a hard edge.
constexpr const char* kFragmentHead = R"(
precision highp float;
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uMainTex;
uniform vec4 uTint;
out vec4 fragColor;
#ifdef CLIP
in vec2 vPosition;
uniform vec4 uClipRect;  // xMin, yMin, xMax, yMax
uniform vec2 uClipSoftness;
// 1 well inside the clip rectangle, 0 outside, a ramp over the soft edge inside its border.
float clipFactor() {
  vec2 d = min(vPosition - uClipRect.xy, uClipRect.zw - vPosition);
  vec2 f = vec2(d.x > 0.0 ? 1.0 : 0.0, d.y > 0.0 ? 1.0 : 0.0);
  if (uClipSoftness.x > 0.0) f.x = clamp(d.x / uClipSoftness.x, 0.0, 1.0);
  if (uClipSoftness.y > 0.0) f.y = clamp(d.y / uClipSoftness.y, 0.0, 1.0);
  return f.x * f.y;
}
#endif
#ifdef TINT
vec4 tinted(vec4 c) { return c * uTint; }
#else
vec4 tinted(vec4 c) { return c; }
#endif
)";

// One built-in shader. Its body is compiled once per feature combination in use, and features must
// list each define the body reacts to, because featuresOf drops the others.
struct ProgramSource {
  std::string_view name;  // the shader's name; empty for the magenta one
  uint8_t features;       // the features its body uses
  const char* body;
};

// An entry's index is also its index in Impl::programs, and programFor takes the last entry as the
// magenta fallback, so new shaders go before it. Bodies with clipping scale only alpha by the clip
// factor and discard pixels where it is 0, which keeps those pixels out of the stencil and depth
// buffers too. UI/Grey weighs the channels into one: pure red becomes a grey of 0.299.
const ProgramSource kPrograms[] = {
    {"UI/Default", kClip | kTint, R"(void main() {
#ifdef CLIP
  float c = clipFactor();
  if (c <= 0.0) discard;
  vec4 color = tinted(texture(uMainTex, vUv) * vColor);
  fragColor = vec4(color.rgb, color.a * c);
#else
  fragColor = tinted(texture(uMainTex, vUv) * vColor);
#endif
})"},
    {"UI/Grey", kClip | kTint, R"(void main() {
#ifdef CLIP
  float c = clipFactor();
  if (c <= 0.0) discard;
#else
  float c = 1.0;
#endif
  vec4 color = tinted(texture(uMainTex, vUv) * vColor);
  float y = dot(color.rgb, vec3(0.299, 0.587, 0.114));
  fragColor = vec4(y, y, y, color.a * c);
})"},
    {"Sprites/Default", kTint, "void main() { fragColor = tinted(texture(uMainTex, vUv) * vColor); }"},
    {"Unlit/Texture", 0, "void main() { fragColor = vec4(texture(uMainTex, vUv).rgb, 1.0); }"},
    {"Unlit/Transparent", 0, "void main() { fragColor = texture(uMainTex, vUv); }"},
    {"Unlit/VertexColor", kTint, "void main() { fragColor = tinted(vColor); }"},
    {"Particles/Additive", kTint, "void main() { fragColor = tinted(texture(uMainTex, vUv) * vColor); }"},
    {"", 0, "void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }"},
};

// The features of `s` that `source` uses.
uint8_t featuresOf(const ProgramSource& source, const DrawState& s) {
  // Masking with the source's own features keeps variants from multiplying: a clipped, tinted
  // command with Unlit/Texture yields 0 and shares the plain program. The tint is compared
  // exactly, so 0.999 in one channel already selects the tinted variant.
  uint8_t f = 0;
  if (s.clip) f |= kClip;
  const Color& t = s.tint;
  if (t.r != 1 || t.g != 1 || t.b != 1 || t.a != 1) f |= kTint;
  return f & source.features;
}

// A linked variant; an id of 0 means it has not been linked yet. A location stays -1 when the
// variant has no such active uniform, for example tint without TINT, and useProgram relies on that
// to skip values.
struct Program {
  GLuint id = 0;
  GLint transform = -1, mainTexST = -1, tint = -1, clipRect = -1, clipSoftness = -1;
};

// The reported length includes the terminating zero and is 0 when there is no log, so the buffer
// is kept at one byte or more.
std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(size_t(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log;
}

// Returns the shader even when compilation fails; the error is logged here and link then reports
// its own failure for the program. The caller must delete the shader.
GLuint compile(GLenum kind, const std::string& source, std::string_view name) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) Log::error("renderer: shader \"" + std::string(name) + "\" does not compile: " + shaderLog(shader));
  return shader;
}

// The program of `source` with `features` (a subset of those it uses).
Program link(const ProgramSource& source, uint8_t features) {
  // The version directive has to come before everything else in a GLSL ES 3.00 source, so it
  // starts this prefix and the defines follow it. Both stages get the same defines, which keeps
  // vPosition declared on both sides or on neither.
  std::string defines = "#version 300 es\n";
  if (features & kClip) defines += "#define CLIP 1\n";
  if (features & kTint) defines += "#define TINT 1\n";
  Program p;
  GLuint vs = compile(GL_VERTEX_SHADER, defines + kVertexSource, source.name);
  GLuint fs = compile(GL_FRAGMENT_SHADER, defines + kFragmentHead + source.body, source.name);
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  // Deleting an attached shader only marks it; GL keeps it until the program is deleted, so the
  // program becomes the sole owner.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(p.id, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(p.id, length, nullptr, log.data());
    Log::error("renderer: shader \"" + std::string(source.name) + "\" does not link: " + log);
  }
  p.transform = glGetUniformLocation(p.id, "uTransform");
  p.mainTexST = glGetUniformLocation(p.id, "uMainTexST");
  p.tint = glGetUniformLocation(p.id, "uTint");
  p.clipRect = glGetUniformLocation(p.id, "uClipRect");
  p.clipSoftness = glGetUniformLocation(p.id, "uClipSoftness");
  // glUniform1i acts on the program in use, hence the glUseProgram first. The sampler keeps unit 0
  // for the program's lifetime, matching the GL_TEXTURE0 that bindTexture selects.
  glUseProgram(p.id);
  glUniform1i(glGetUniformLocation(p.id, "uMainTex"), 0);
  return p;
}

// ---- Textures --------------------------------------------------------------------------------

GLint glFilter(FilterMode f) { return f == FilterMode::Point ? GL_NEAREST : GL_LINEAR; }
GLint glWrap(TextureWrapMode w) { return w == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; }

// Applies to the texture bound to GL_TEXTURE_2D, so bind first. Setting the min filter is
// essential: GL's default expects mipmaps, and with only level 0 present the texture would be
// incomplete and sample as black.
void applySampling(const Texture2D& t) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(t.filterMode()));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(t.filterMode()));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrap(t.wrapMode()));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrap(t.wrapMode()));
}

// Makes a 1x1 texture that the caller owns and leaves it bound. Any UV samples the same colour, so
// a command without a texture can use the ordinary programs.
GLuint makeSolidTexture(Color32 c) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  const uint8_t px[4] = {c.r, c.g, c.b, c.a};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return id;
}

// A texture object's GL texture, as last uploaded.
struct TextureEntry {
  // Shared with the texture object and still readable after that object is gone. It tells this
  // entry's object apart from another one found under the same instance id.
  std::shared_ptr<detail::Liveness> life;
  GLuint id = 0;
  // The texture's version at the last upload attempt, successful or not.
  uint64_t version = 0;
  bool uploaded = false;
  bool failed = false;  // drawn in magenta until the texture changes
};

// A render texture's framebuffer: colour texture plus, when it asks for depth, a depth/stencil
// buffer. Made on first use, made again when the texture's size changes.
struct TargetEntry {
  std::shared_ptr<detail::Liveness> life;
  GLuint framebuffer = 0, color = 0, depthStencil = 0;
  int32_t width = 0, height = 0, depth = 0;
  uint64_t version = 0;
  // Set once a pass targets the texture. Sampling can create the framebuffer too, so its existence
  // alone does not show that there is content to read back.
  bool drawn = false;

  // Zeroing the names lets a second call do nothing and makes target() build the buffers again.
  void free() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (color) glDeleteTextures(1, &color);
    if (depthStencil) glDeleteRenderbuffers(1, &depthStencil);
    framebuffer = color = depthStencil = 0;
  }
};

}  // namespace

// Holds the GL state behind Backend. The context must be current whenever it is constructed,
// destroyed or used for GL calls.
struct Backend::Impl {
  GraphicsDevice& device;
  // Programs by source (kPrograms) and features, linked when a command first needs one.
  std::unordered_map<const ShaderInfo*, size_t> sources;
  // Sized once in the constructor and not resized afterwards, so the references programFor returns
  // stay valid.
  std::vector<std::array<Program, 4>> programs;
  GLuint white = 0;
  GLuint vao = 0, vbo = 0, ibo = 0;
  size_t vboCapacity = 0, iboCapacity = 0;  // bytes
  // Ordinary textures and render textures live in separate maps, both keyed by instance id.
  std::unordered_map<int32_t, TextureEntry> textures;
  std::unordered_map<int32_t, TargetEntry> targets;
  int32_t maxTextureSize = 0;
  FrameStats stats;

  explicit Impl(GraphicsDevice& d) : device(d) {
    programs.resize(std::size(kPrograms));
    for (size_t i = 0; i < std::size(kPrograms); ++i)
      if (const ShaderInfo* info = Shaders::find(kPrograms[i].name)) sources[info] = i;
    white = makeSolidTexture({255, 255, 255, 255});
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    maxTextureSize = device.maxTextureSize();
  }

  ~Impl() {
    for (auto& variants : programs)
      for (Program& p : variants)
        if (p.id) glDeleteProgram(p.id);
    // GL ignores the name 0, so entries without a texture need no check here or in the loop below.
    glDeleteTextures(1, &white);
    for (auto& [id, e] : textures) glDeleteTextures(1, &e.id);
    for (auto& [id, t] : targets) t.free();
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteVertexArrays(1, &vao);
  }

  // Makes (or remakes, after a size change) the framebuffer of a render texture.
  TargetEntry& target(const RenderTexture& rt) {
    TargetEntry& t = targets[rt.instanceId()];
    // GL cannot attach an image without area, so a render texture of size 0x0 gets a 1x1 buffer.
    const int32_t w = std::max(rt.width(), 1), h = std::max(rt.height(), 1);
    // A new entry has framebuffer 0 and ends up here as well. Rebuilding loses the old content, so
    // drawn is reset and readTarget returns an empty bitmap until a pass targets the texture
    // again.
    if (t.life != rt.liveness() || t.framebuffer == 0 || t.width != w || t.height != h || t.depth != rt.depth()) {
      t.free();
      t.life = rt.liveness();
      t.width = w, t.height = h, t.depth = rt.depth();
      t.drawn = false;
      glGenTextures(1, &t.color);
      glBindTexture(GL_TEXTURE_2D, t.color);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      applySampling(rt);
      t.version = rt.version();
      glGenFramebuffers(1, &t.framebuffer);
      // This changes the bound framebuffer, so callers in the middle of a pass must bind their own
      // again, as drawPass does after bindTexture.
      glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
      // Any positive depth gets the same combined format, which also provides the stencil. Without
      // a stencil buffer GL lets the stencil test pass, so stencil masks have no effect in a
      // target of depth 0.
      if (rt.depth() > 0) {
        glGenRenderbuffers(1, &t.depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depthStencil);
      }
      // A new render texture starts transparent black.
      glDisable(GL_SCISSOR_TEST);
      // glClear obeys the write masks, and an earlier command may have turned some off, so all are
      // opened before the clear.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glDepthMask(GL_TRUE);
      glStencilMask(0xFF);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else if (t.version != rt.version()) {
      // Same size but a new version: only filter and wrap are applied again, and the content
      // stays.
      glBindTexture(GL_TEXTURE_2D, t.color);
      applySampling(rt);
      t.version = rt.version();
    }
    return t;
  }

  // The GL texture to sample for `texture`; false when it cannot be drawn (then magenta).
  bool bindTexture(const Texture2D* texture) {
    glActiveTexture(GL_TEXTURE0);
    if (!texture) {
      glBindTexture(GL_TEXTURE_2D, white);
      return true;
    }
    if (texture->isRenderTarget()) {
      TargetEntry& t = target(static_cast<const RenderTexture&>(*texture));
      glBindTexture(GL_TEXTURE_2D, t.color);
      return true;
    }
    TextureEntry& e = textures[texture->instanceId()];
    // The id now belongs to another object, so the old GL texture is dropped and the blank entry
    // forces an upload.
    if (e.life != texture->liveness()) {
      if (e.id) glDeleteTextures(1, &e.id);
      e = TextureEntry{};
      e.life = texture->liveness();
    }
    // A failed upload also counts as uploaded, so a broken texture is not decoded and reported
    // again for each command, only after its version changes.
    if (!e.uploaded || e.version != texture->version()) upload(*texture, e);
    if (e.failed) return false;
    glBindTexture(GL_TEXTURE_2D, e.id ? e.id : white);
    return true;
  }

  // Leaves the entry in one of three states: a GL texture, failed (magenta), or neither, with id 0
  // (white). Raw pixels take precedence over encoded bytes and are passed on in their given row
  // order; decoded images are flipped first.
  void upload(const Texture2D& texture, TextureEntry& e) {
    e.uploaded = true;
    e.version = texture.version();
    e.failed = false;
    int32_t w = texture.width(), h = texture.height();
    TextureFormat format = texture.format();
    const uint8_t* data = nullptr;
    std::vector<uint8_t> decoded;
    if (texture.hasPixels()) {
      data = texture.pixels().data();
    } else if (!texture.bytes().empty()) {
      Result<Bitmap> bitmap = decodePng(texture.bytes());
      if (!bitmap) return fail(texture, e, bitmap.message());
      // Bitmaps run top down, GL textures bottom up.
      w = bitmap->width, h = bitmap->height, format = TextureFormat::RGBA32;
      // Source row y goes to row h - 1 - y: in an image 3 rows high, row 0 lands in row 2 and row
      // 1 stays.
      decoded.resize(bitmap->rgba.size());
      const size_t row = size_t(w) * 4;
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(decoded.data() + size_t(h - 1 - y) * row, bitmap->rgba.data() + size_t(y) * row, row);
      data = decoded.data();
    } else {
      // Neither pixels nor an image: samples as plain white, like no texture.
      if (e.id) glDeleteTextures(1, &e.id);
      // An id of 0 without failed makes bindTexture use the white texture. Returning here also
      // leaves textureUploads unchanged.
      e.id = 0;
      return;
    }
    if (w > maxTextureSize || h > maxTextureSize)
      return fail(texture, e,
                  std::to_string(w) + "x" + std::to_string(h) + " pixels is larger than the device allows (" +
                      std::to_string(maxTextureSize) + ")");
    if (w <= 0 || h <= 0) return fail(texture, e, "it has no pixels");
    // An existing name is reused, and glTexImage2D replaces its storage, so size and format may
    // differ from the previous upload.
    if (!e.id) glGenTextures(1, &e.id);
    glBindTexture(GL_TEXTURE_2D, e.id);
    // Rows are tightly packed. With GL's default alignment of 4, an Alpha8 image 5 pixels wide
    // would be read as 8 bytes per row, skewing it and running past the data.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (format == TextureFormat::Alpha8) {
      // A coverage mask samples as white with that alpha, so text and images share programs.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, data);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
      // The swizzle belongs to the texture object, so it has to be reset in case the same name
      // held an Alpha8 image before.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_RED);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_BLUE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    }
    applySampling(texture);
    ++stats.textureUploads;
  }

  // Dropping the GL texture as well means no stale image is kept while the entry is marked failed.
  void fail(const Texture2D& texture, TextureEntry& e, const std::string& reason) {
    e.failed = true;
    if (e.id) glDeleteTextures(1, &e.id);
    e.id = 0;
    Log::warning("renderer: texture \"" + texture.name() + "\" cannot be drawn (" + reason + "); drawn in magenta",
                 &texture);
  }

  // Entries whose object is gone are found through the shared liveness record. Since draw calls
  // this last, a destroyed texture keeps its GL objects until a later draw ends. erase returns the
  // next iterator, so only the other branch advances.
  void freeDestroyed() {
    for (auto it = textures.begin(); it != textures.end();) {
      if (!it->second.life || !it->second.life->object) {
        if (it->second.id) glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = targets.begin(); it != targets.end();) {
      if (!it->second.life || !it->second.life->object) {
        it->second.free();
        it = targets.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Sets blending, colour mask, stencil and depth anew for each command, since GL keeps whatever
  // the previous command left.
  void applyState(const DrawState& s) {
    switch (s.blend) {
      case BlendMode::Opaque: glDisable(GL_BLEND); break;
      case BlendMode::Alpha:
        glEnable(GL_BLEND);
        // Alpha has its own factors so that coverage adds up in a render texture: alpha 0.5 over
        // 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case BlendMode::Additive:
        glEnable(GL_BLEND);
        // Adds the colour scaled by source alpha and leaves the destination's alpha as it was.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        break;
    }
    const GLboolean c = s.colorWrite ? GL_TRUE : GL_FALSE;
    glColorMask(c, c, c, c);
    switch (s.stencil) {
      case StencilMode::Off: glDisable(GL_STENCIL_TEST); break;
      // Nested masks count levels in the stencil buffer. Push with ref 1 passes where the value is
      // 0 and raises it to 1; a nested push with ref 2 passes only where it is 1, so the inner
      // region is the intersection of both shapes.
      case StencilMode::Push:
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glStencilFunc(GL_EQUAL, std::max(int(s.stencilRef) - 1, 0), 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        break;
      case StencilMode::Test:
        glEnable(GL_STENCIL_TEST);
        // Test only reads the level, so content drawn inside a mask cannot alter it.
        glStencilMask(0);
        glStencilFunc(GL_EQUAL, s.stencilRef, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        break;
      // Undoes a push: drawing the same shape with the same ref lowers its pixels by one level,
      // from 2 back to 1, so the outer mask applies again.
      case StencilMode::Pop:
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xFF);
        glStencilFunc(GL_EQUAL, s.stencilRef, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        break;
    }
    // GL writes no depth while the depth test is disabled, so a command that only writes depth
    // still enables it, with GL_ALWAYS letting every fragment pass.
    if (s.depthTest || s.depthWrite) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(s.depthTest ? GL_LEQUAL : GL_ALWAYS);
      glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
  }

  // The program a command draws with: its shader's (magenta for an unknown shader or an
  // undrawable texture) with only the features the command uses.
  const Program& programFor(const DrawState& s, bool drawable) {
    size_t source = std::size(kPrograms) - 1;  // magenta
    if (drawable && s.shader)
      if (auto found = sources.find(s.shader); found != sources.end()) source = found->second;
    const uint8_t features = featuresOf(kPrograms[source], s);
    Program& p = programs[source][features];
    // Linking happens on the first use of a combination. A failed link still leaves a nonzero id,
    // so it is not attempted again for every command.
    if (!p.id) p = link(kPrograms[source], features);
    return p;
  }

  // glUniform calls affect the program in use, so glUseProgram comes first. Uniform values persist
  // per program, so they are set again for each command.
  void useProgram(const Program& p, const DrawState& s) {
    glUseProgram(p.id);
    glUniformMatrix4fv(p.transform, 1, GL_FALSE, s.transform.m);
    if (p.mainTexST >= 0) glUniform4f(p.mainTexST, s.textureST.x, s.textureST.y, s.textureST.z, s.textureST.w);
    if (p.tint >= 0) glUniform4f(p.tint, s.tint.r, s.tint.g, s.tint.b, s.tint.a);
    // The shader wants corners, not a size: a rectangle at (10, 20) measuring 100 by 50 is sent as
    // (10, 20, 110, 70).
    if (p.clipRect >= 0) {
      glUniform4f(p.clipRect, s.clipRect.x, s.clipRect.y, s.clipRect.x + s.clipRect.width,
                  s.clipRect.y + s.clipRect.height);
      glUniform2f(p.clipSoftness, s.clipSoftness.x, s.clipSoftness.y);
    }
  }

  // Grows a streaming buffer to hold `bytes` (doubling, so a growing scene reallocates rarely).
  static void reserve(GLenum kind, size_t& capacity, size_t bytes) {
    // Works on the buffer bound to kind. Both branches allocate new storage and discard the
    // content, so this must run before any glBufferSubData of the frame. With a capacity of 1000,
    // a need of 1200 gives 2000 and a need of 5000 gives 5000.
    if (bytes <= capacity) {
      glBufferData(kind, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);  // orphans last frame's data
      return;
    }
    capacity = std::max(bytes, capacity * 2);
    glBufferData(kind, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
  }

  // The offsets are where draw placed this pass's data in the shared buffers, in bytes.
  void drawPass(const RenderPass& pass, size_t vertexOffset, size_t indexOffset) {
    GLuint framebuffer = device.screenFramebuffer();
    if (pass.target) {
      TargetEntry& t = target(*pass.target);
      framebuffer = t.framebuffer;
      // Set even if the pass has no commands, so a target that was only cleared can be read back.
      t.drawn = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const Rect& vp = pass.viewport;
    const GLint x = GLint(std::lround(vp.x)), y = GLint(std::lround(vp.y));
    const GLsizei w = std::max(GLsizei(std::lround(vp.width)), 0), h = std::max(GLsizei(std::lround(vp.height)), 0);
    glViewport(x, y, w, h);
    // glClear ignores the viewport but obeys the scissor, so this confines the clear to the pass's
    // rectangle.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    GLbitfield clear = 0;
    if (pass.clearColor) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const Color& c = pass.backgroundColor;
      glClearColor(c.r, c.g, c.b, c.a);
      clear |= GL_COLOR_BUFFER_BIT;
    }
    if (pass.clearDepth) {
      // Like colour above, the depth and stencil clears have no effect while their write masks are
      // off, and a previous StencilMode::Test leaves the stencil mask at 0.
      glDepthMask(GL_TRUE);
      glStencilMask(0xFF);
      glClearDepthf(1.f);
      glClearStencil(0);
      clear |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    if (clear) glClear(clear);
    ++stats.passes;
    // Comes after the clear, so an empty pass still clears and counts as a pass.
    if (pass.commands.empty() || pass.vertices.empty()) return;

    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    // With a vertex buffer bound, attribute pointers are byte offsets into it. Starting them at
    // this pass's data means its indices count from its own first vertex and need no adjustment.
    const auto base = reinterpret_cast<const std::byte*>(vertexOffset);
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(Vertex, position));
    glEnableVertexAttribArray(1);
    // Normalised, so a colour byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(Vertex, color));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(Vertex, uv0));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(Vertex, uv1));

    for (const DrawCommand& cmd : pass.commands) {
      if (cmd.indexCount == 0) continue;
      const DrawState& s = cmd.state;
      // bindTexture runs first, as its result decides between the command's program and magenta.
      // The program reference stays valid because the variant storage does not move.
      const Program& program = programFor(s, bindTexture(s.texture));
      // Binding a texture may have bound a render texture's framebuffer to set it up.
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      applyState(s);
      useProgram(program, s);
      // The last argument is a byte offset into the index buffer: if the pass starts at byte 24
      // and firstIndex is 6, drawing starts at 24 + 6 * 4 = 48.
      glDrawElements(GL_TRIANGLES, GLsizei(cmd.indexCount), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(indexOffset + size_t(cmd.firstIndex) * sizeof(uint32_t)));
      ++stats.drawCalls;
    }
    stats.vertices += int32_t(pass.vertices.size());
  }

  FrameStats draw(const Frame& frame) {
    stats = {};
    device.makeCurrent();
    // The totals are needed up front because reserve discards the buffer content: all passes must
    // fit before the first one is copied.
    size_t vertexBytes = 0, indexBytes = 0;
    for (const RenderPass& p : frame.passes) {
      vertexBytes += p.vertices.size() * sizeof(Vertex);
      indexBytes += p.indices.size() * sizeof(uint32_t);
    }
    // The vertex array goes first, since the index buffer binding is stored in whichever vertex
    // array is bound.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    std::vector<std::pair<size_t, size_t>> offsets;
    offsets.reserve(frame.passes.size());
    if (vertexBytes > 0) {
      reserve(GL_ARRAY_BUFFER, vboCapacity, vertexBytes);
      reserve(GL_ELEMENT_ARRAY_BUFFER, iboCapacity, indexBytes);
    }
    size_t v = 0, i = 0;
    for (const RenderPass& p : frame.passes) {
      // Records where each pass starts. If the first pass has 4 vertices and 6 indices, the second
      // starts at 4 * sizeof(Vertex) and 24 bytes.
      offsets.emplace_back(v, i);
      const size_t vb = p.vertices.size() * sizeof(Vertex), ib = p.indices.size() * sizeof(uint32_t);
      if (vb) glBufferSubData(GL_ARRAY_BUFFER, GLintptr(v), GLsizeiptr(vb), p.vertices.data());
      if (ib) glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(i), GLsizeiptr(ib), p.indices.data());
      v += vb, i += ib;
    }
    for (size_t n = 0; n < frame.passes.size(); ++n) drawPass(frame.passes[n], offsets[n].first, offsets[n].second);
    // Returns to the screen framebuffer with these tests off and colour writes on, so the next
    // user of the context does not inherit the last command's settings.
    glBindFramebuffer(GL_FRAMEBUFFER, device.screenFramebuffer());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    freeDestroyed();
    return stats;
  }

  // Looks the target up without creating it, and returns an empty bitmap if it is absent, belongs
  // to another object or was not drawn since it was built. The size is that of the existing
  // buffer, even if the texture has been resized since.
  Bitmap readTarget(const RenderTexture& rt) {
    Bitmap out;
    auto found = targets.find(rt.instanceId());
    if (found == targets.end() || found->second.life != rt.liveness() || !found->second.drawn) return out;
    TargetEntry& t = found->second;
    device.makeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
    std::vector<uint8_t> raw(size_t(t.width) * size_t(t.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device.screenFramebuffer());
    // GL returns the bottom row first while bitmaps start at the top, so the copy reverses the
    // rows, as upload does in the other direction.
    out = Bitmap(t.width, t.height);
    const size_t row = size_t(t.width) * 4;
    for (int32_t y = 0; y < t.height; ++y)
      std::memcpy(out.rgba.data() + size_t(t.height - 1 - y) * row, raw.data() + size_t(y) * row, row);
    return out;
  }
};

// The context must be current before Impl exists, because its constructor already creates GL
// objects. The device is kept by reference and must outlive the backend.
Backend::Backend(GraphicsDevice& device) : device_(device) {
  device_.makeCurrent();
  impl_ = std::make_unique<Impl>(device_);
}

// Resets impl_ explicitly so that its GL objects are deleted while the right context is current.
Backend::~Backend() {
  device_.makeCurrent();
  impl_.reset();
}

FrameStats Backend::draw(const Frame& frame) { return impl_->draw(frame); }

// Entries with id 0, those that failed or had no data, hold no GL texture and are left out. A
// render texture counts once whatever buffers it has, and the shared white texture is not counted.
size_t Backend::textureCount() const {
  size_t n = impl_->textures.size();
  for (auto& [id, e] : impl_->textures)
    if (!e.id) --n;
  return n + impl_->targets.size();
}

// Erasing the entry also forgets its version and any failure, so the next use uploads or builds
// from scratch. A texture without an entry is ignored.
void Backend::release(const Texture2D& texture) {
  device_.makeCurrent();
  if (auto t = impl_->targets.find(texture.instanceId()); t != impl_->targets.end()) {
    t->second.free();
    impl_->targets.erase(t);
  }
  if (auto e = impl_->textures.find(texture.instanceId()); e != impl_->textures.end()) {
    if (e->second.id) glDeleteTextures(1, &e->second.id);
    impl_->textures.erase(e);
  }
}

// A liveness mismatch means the entry belongs to another object with the same id, so the answer is
// false. A texture that failed or is drawn as plain white has id 0 and also gives false.
bool Backend::holds(const Texture2D& texture) const {
  if (auto t = impl_->targets.find(texture.instanceId()); t != impl_->targets.end())
    return t->second.life == texture.liveness();
  auto e = impl_->textures.find(texture.instanceId());
  return e != impl_->textures.end() && e->second.life == texture.liveness() && e->second.id != 0;
}

Bitmap Backend::readTexture(const RenderTexture& texture) { return impl_->readTarget(texture); }

}  // namespace engine::render
