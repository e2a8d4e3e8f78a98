// The renderer's cost per frame for a static window of 1,000 widgets (500 images cut from one
// sprite sheet, each with a label over it in one font) on a headless device: building the frame
// from the canvases, drawing it with the back end and waiting for the device (glFinish). Against
// it, in the same run, hand-written GL drawing the very same vertices and pixels: upload them, one
// glDrawElements per texture, glFinish. Goal: at most 1.5x the hand-written time, and at most 10
// draw calls (the draw_calls counter).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/render/Backend.h"
#include "engine/render/Device.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "support/BenchSupport.h"

namespace {

using namespace engine;
using namespace engine::ui;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kWarmUp = 0.2;

GameObject* child(GameObject* parent, Rect r) {
  GameObject* g = GameObject::create("W", true);
  g->transform()->setParent(parent->transform(), false);
  auto* rt = static_cast<RectTransform*>(g->transform());
  rt->setAnchorMin({0, 0});
  rt->setAnchorMax({0, 0});
  rt->setPivot({0, 0});
  rt->setSizeDelta({r.width, r.height});
  rt->setAnchoredPosition({r.x, r.y});
  return g;
}

// The scene: a runtime, a headless device and the window, built and laid out.
struct Scene {
  Runtime rt;
  std::unique_ptr<render::GraphicsDevice> device;
  std::unique_ptr<render::Backend> backend;
  Texture2D sheet{"sheet", 64, 64};
  std::vector<std::unique_ptr<Sprite>> sprites;

  Scene() {
    auto d = render::openHeadlessDevice(kWidth, kHeight);
    if (!d) {
      std::fprintf(stderr, "no headless device: %s\n", d.error().message.c_str());
      std::exit(1);
    }
    device = std::move(*d);
    backend = std::make_unique<render::Backend>(*device);
    App::setScreenSize(kWidth, kHeight);
    std::vector<uint8_t> px(64 * 64 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
    sheet.setPixels(64, 64, TextureFormat::RGBA32, std::move(px));
    for (int i = 0; i < 4; ++i) {
      sprites.push_back(std::make_unique<Sprite>("s", 64, 64, Rect{float(i % 2) * 32, float(i / 2) * 32, 32, 32}));
      sprites.back()->setTexture(&sheet);
    }
    GameObject* root = GameObject::create("Window", true);
    root->addComponent<Canvas>();
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 25; ++x) {
        GameObject* cell = child(root, {float(x * 51), float(y * 36), 48, 32});
        cell->addComponent<Image>()->setSprite(sprites[size_t(x + y) % sprites.size()].get());
        Text* label = child(cell, {4, 4, 40, 24})->addComponent<Text>();
        label->setFontSize(14);
        label->setText("#" + std::to_string(y * 25 + x));
      }
    rt.loop().step(1.0 / 60);  // lays out and builds every mesh once
  }
};

void BM_RendererFrame(benchmark::State& state) {
  Scene scene;
  render::FrameStats stats;
  for (auto _ : state) {
    render::Frame frame = render::buildFrame();
    stats = scene.backend->draw(frame);
    glFinish();
  }
  state.counters["draw_calls"] = stats.drawCalls;
  state.counters["vertices"] = stats.vertices;
}
BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUp);

// The share of the frame spent building it (no drawing), to tell the builder from the back end.
void BM_BuildFrameOnly(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) benchmark::DoNotOptimize(render::buildFrame());
}
BENCHMARK(BM_BuildFrameOnly)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUp);

GLuint compile(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

// A GL copy of a texture, stored and sampled as the renderer's textures are: RGBA8, or for a
// coverage mask (the glyph atlas) one red channel read as white with that alpha.
GLuint uploadCopy(const Texture2D& t) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (t.format() == TextureFormat::Alpha8) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, t.width(), t.height(), 0, GL_RED, GL_UNSIGNED_BYTE, t.pixels().data());
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swizzle[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, swizzle[1]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swizzle[2]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, swizzle[3]);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width(), t.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels().data());
  }
  const GLint filter = t.filterMode() == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return id;
}

// The first pixel (as "x,y: ours vs reference") where two screens differ by more than rounding.
std::string firstDifference(const render::Bitmap& a, const render::Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return "the screens differ in size";
  for (size_t i = 0; i < a.rgba.size(); ++i)
    if (std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 2) {
      const size_t px = i / 4;
      return std::to_string(px % size_t(a.width)) + "," + std::to_string(px / size_t(a.width)) + ": " +
             std::to_string(a.rgba[i]) + " vs " + std::to_string(b.rgba[i]) + " in channel " + std::to_string(i % 4);
    }
  return {};
}

// The same vertices with the same textures and blending, drawn by a minimal program: upload them,
// one glDrawElements per texture (the sheet, then the glyph atlas; a single call cannot sample
// two textures without other vertices), glFinish. Before timing, the screen it draws is checked
// against the renderer's, so both sides draw the very same pixels.
void BM_HandWrittenGl(benchmark::State& state) {
  Scene scene;
  render::Frame frame = render::buildFrame();
  scene.backend->draw(frame);
  glFinish();
  const render::Bitmap ours = scene.device->readScreen();

  std::vector<render::Vertex> vertices;
  std::vector<uint32_t> indices;
  struct Range {
    const Texture2D* texture;
    uint32_t first, count;
  };
  std::vector<Range> ranges;
  Matrix4x4 transform = Matrix4x4::identity();
  for (const render::RenderPass& p : frame.passes) {
    const uint32_t base = uint32_t(vertices.size()), firstIndex = uint32_t(indices.size());
    vertices.insert(vertices.end(), p.vertices.begin(), p.vertices.end());
    for (uint32_t i : p.indices) indices.push_back(base + i);
    for (const render::DrawCommand& c : p.commands) {
      ranges.push_back({c.state.texture, firstIndex + c.firstIndex, c.indexCount});
      transform = c.state.transform;
    }
  }
  std::vector<GLuint> textures;
  for (const Range& r : ranges) textures.push_back(uploadCopy(*r.texture));

  const char* vs =
      "#version 300 es\n"
      "layout(location=0) in vec3 pos; layout(location=1) in vec4 col; layout(location=2) in vec2 uv;\n"
      "uniform mat4 m; out vec4 c; out vec2 t;\n"
      "void main() { c = col; t = uv; gl_Position = m * vec4(pos, 1.0); }\n";
  const char* fs =
      "#version 300 es\nprecision highp float;\n"
      "in vec4 c; in vec2 t; uniform sampler2D tex; out vec4 o;\n"
      "void main() { o = texture(tex, t) * c; }\n";
  GLuint prog = glCreateProgram();
  GLuint shaders[] = {compile(GL_VERTEX_SHADER, vs), compile(GL_FRAGMENT_SHADER, fs)};
  for (GLuint s : shaders) glAttachShader(prog, s);
  glLinkProgram(prog);
  GLuint vao = 0, vbo = 0, ibo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  const GLsizei stride = sizeof(render::Vertex);
  for (GLuint a = 0; a < 4; ++a) glDisableVertexAttribArray(a);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(render::Vertex, position));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(render::Vertex, color));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(render::Vertex, uv0));
  glBindFramebuffer(GL_FRAMEBUFFER, scene.device->screenFramebuffer());
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glUseProgram(prog);
  glUniformMatrix4fv(glGetUniformLocation(prog, "m"), 1, GL_FALSE, transform.m);
  glUniform1i(glGetUniformLocation(prog, "tex"), 0);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  auto drawOnce = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(render::Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STREAM_DRAW);
    for (size_t r = 0; r < ranges.size(); ++r) {
      glBindTexture(GL_TEXTURE_2D, textures[r]);
      glDrawElements(GL_TRIANGLES, GLsizei(ranges[r].count), GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(size_t(ranges[r].first) * sizeof(uint32_t)));
    }
    glFinish();
  };
  drawOnce();
  if (std::string diff = firstDifference(ours, scene.device->readScreen()); !diff.empty())
    state.SkipWithError(("the reference draws other pixels than the renderer at " + diff).c_str());
  for (auto _ : state) drawOnce();
  state.counters["draw_calls"] = double(ranges.size());
  state.counters["vertices"] = double(vertices.size());
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  glDeleteVertexArrays(1, &vao);
  glDeleteTextures(GLsizei(textures.size()), textures.data());
  for (GLuint s : shaders) glDeleteShader(s);
  glDeleteProgram(prog);
}
BENCHMARK(BM_HandWrittenGl)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(kWarmUp);

}  // namespace

int main(int argc, char** argv) {
  // At most 1.5x the hand-written time is a speed ratio of at least 1 / 1.5.
  return halvorn::bench::RunWithComparisons(argc, argv, {{"BM_RendererFrame", "BM_HandWrittenGl", 1 / 1.5}});
}
