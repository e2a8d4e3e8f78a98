// Rendering from scripts: textures with pixels, PNG in and out, render textures drawn by a camera,
// materials' textures and queues.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Material.h"
#include "engine/lua/LuaState.h"
#include "engine/render/RenderBindings.h"
#include "render_support.h"
#include "support/TestSupport.h"

namespace engine::render {
namespace {

// The Lua state belongs to the derived fixture, so it is built after the runtime in the base class
// and destroyed before it. The bindings are registered in the constructor, which runs before SetUp
// opens the display.
struct RenderLua : testing::RenderTest {
  lua::LuaState state;
  RenderLua() { registerRenderBindings(state); }
  // The fallback covers both no result and a result that is not a number. No check expects -12345,
  // so a script that fails shows up as a mismatch and r[0] is never read from an empty list.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  // No result counts as false, just like a returned nil or false.
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    return !r.empty() && r[0].truthy();
  }
  std::string text(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() || !r[0].isString() ? std::string("<none>") : r[0].toString();
  }
};

TEST_F(RenderLua, TexturePixelsRoundTripThroughPng) {
  // The variables are Lua globals, so the later calls on the same state can read them. Repeat has
  // to be set before the pixel at x = 4 is written: in a width of 3 it lands on 4 - 3 = 1.
  state.doString(R"(
    tex = Engine.Texture2D.New(3, 2)
    tex.filterMode = Engine.FilterMode.Point
    tex.wrapMode = Engine.TextureWrapMode.Repeat
    tex:SetPixel(0, 0, Engine.Color.New(1, 0, 0, 1))
    tex:SetPixel(2, 1, Engine.Color.New(0, 0, 1, 0.5))
    tex:SetPixel(4, 0, Engine.Color.New(0, 1, 0, 1))   -- wraps to x = 1
    tex:Apply()
    png = Engine.ImageConversion.EncodeToPNG(tex)
    copy = Engine.Texture2D.New(1, 1)
    loaded = Engine.ImageConversion.LoadImage(copy, png)
  )");
  EXPECT_TRUE(truth("return tex.filterMode == Engine.FilterMode.Point"));
  EXPECT_TRUE(truth("return tex.format == Engine.TextureFormat.RGBA32"));
  EXPECT_TRUE(truth("return loaded"));
  // The copy started as 1 x 1, so LoadImage takes over the size of the image as well as its
  // pixels.
  EXPECT_EQ(number("return copy.width"), 3);
  EXPECT_EQ(number("return copy.height"), 2);
  EXPECT_EQ(number("return copy:GetPixel(0, 0).r"), 1);
  EXPECT_EQ(number("return copy:GetPixel(1, 0).g"), 1);
  // Half alpha is 127.5 in a byte, so it comes back as 127 / 255 or 128 / 255, about 0.498 or
  // 0.502, and never exactly 0.5.
  EXPECT_NEAR(number("return copy:GetPixel(2, 1).a"), 0.5, 0.01);
  EXPECT_EQ(number("return copy:GetPixel(1, 1).r"), 1);  // untouched pixels start opaque white
  // Lua counts from 1 and includes both ends; the first byte of the PNG signature is not a letter
  // and is skipped.
  EXPECT_EQ(text("return png:sub(2, 4)"), "PNG");

  // Bad bytes: false, and the texture keeps what it had.
  EXPECT_FALSE(truth("return Engine.ImageConversion.LoadImage(copy, 'not a png')"));
  EXPECT_EQ(number("return copy.width"), 3);
  // A new texture that has had no SetPixel, Apply or LoadImage gives nil instead of a blank image.
  EXPECT_TRUE(truth("return Engine.ImageConversion.EncodeToPNG(Engine.Texture2D.New(2, 2)) == nil"));
}

TEST_F(RenderLua, MaterialTexturesQueuesAndWrongTypedProperties) {
  // The capture has to exist before the script runs, or the warnings it raises would not be
  // counted.
  testsupport::LogCapture log;
  state.doString(R"(
    tex = Engine.Texture2D.New(1, 1)
    mat = Engine.Material.New("UI/Default")
    mat.mainTexture = tex
    same = mat:GetTexture("_MainTex") == tex
    queue = mat.renderQueue
    mat.renderQueue = 2500
    mat:SetVector("_MainTex_ST", Engine.Vector4.New(2, 2, 0.5, 0))
    mat:SetFloat("_Color", 0.25)          -- _Color is a colour: refused with a warning
    mat:SetTexture("_Color", tex)
  )");
  EXPECT_TRUE(truth("return same"));
  // The script stored this value before it assigned 2500, so it is the queue the material starts
  // with.
  EXPECT_EQ(number("return queue"), 3000);
  EXPECT_EQ(number("return mat.renderQueue"), 2500);
  EXPECT_EQ(number("return mat:GetVector('_MainTex_ST').z"), 0.5);
  EXPECT_TRUE(truth("return mat:HasProperty('_MainTex')"));
  // Had the refused SetFloat gone through, red could have become 0.25; it keeps the 1 it started
  // with.
  EXPECT_EQ(number("return mat.color.r"), 1);
  EXPECT_TRUE(truth("return mat:GetTexture('_Color') == nil"));
  // One warning comes from SetFloat and one from SetTexture, both naming the property.
  EXPECT_EQ(log.count(LogType::Warning, "_Color"), 2);
  // Find hands back the shader's name as a string, and nil for a name it does not know.
  EXPECT_TRUE(truth("return Engine.Shader.Find('Particles/Additive') == 'Particles/Additive'"));
  EXPECT_TRUE(truth("return Engine.Shader.Find('Custom/Nope') == nil"));
}

TEST_F(RenderLua, CameraDrawsIntoARenderTextureTheScriptReadsBack) {
  state.doString(R"(
    rt = Engine.RenderTexture.New(8, 4)
    plain = Engine.RenderTexture.New(8, 4, 0)
    cam = Engine.GameObject.New("cam"):AddComponent(typeof(Engine.Camera))
    cam.clearFlags = Engine.CameraClearFlags.SolidColor
    cam.backgroundColor = Engine.Color.New(0, 1, 0, 1)
    cam.targetTexture = rt
  )");
  EXPECT_EQ(number("return rt.width"), 8);
  // Leaving out the third argument gives 24 depth bits, while an explicit 0 is kept.
  EXPECT_EQ(number("return rt.depth"), 24);
  EXPECT_EQ(number("return plain.depth"), 0);
  // New only describes the texture; it counts as created once a camera has drawn into it, which is
  // checked again after the frame.
  EXPECT_FALSE(truth("return rt:IsCreated()"));
  EXPECT_TRUE(truth("return Engine.ImageConversion.EncodeToPNG(rt) == nil"));  // never drawn
  Bitmap screen = frame();
  EXPECT_PIXEL(screen, 5, 5, (Color32{0, 0, 0, 255}));  // the camera draws off screen only
  EXPECT_TRUE(truth("return rt:IsCreated()"));
  auto r = state.doString("return Engine.ImageConversion.EncodeToPNG(rt)");
  // Both asserts stop the test before r[0] is read as a PNG. The image travels as a Lua string,
  // which may contain zero bytes.
  ASSERT_FALSE(r.empty());
  ASSERT_TRUE(r[0].isString());
  Result<Bitmap> content = decodePng(r[0].toString());
  ASSERT_TRUE(content) << content.message();
  EXPECT_EQ(content->width, 8);
  EXPECT_EQ(content->height, 4);
  EXPECT_PIXEL(*content, 0, 0, (Color32{0, 255, 0, 255}));
  // The last pixel of 8 x 4, so opposite corners show that the clear reached the whole target.
  EXPECT_PIXEL(*content, 7, 3, (Color32{0, 255, 0, 255}));

  state.doString("rt:Release()");
  EXPECT_FALSE(truth("return rt:IsCreated()"));
}

}  // namespace
}  // namespace engine::render
