// A window built from Lua through the canvas bindings: a scaled canvas, an image with a sliced
// sprite, an outline, a filled bar, a raw image, a mask and a camera.
#include <gtest/gtest.h>

#include "engine/core/App.h"
#include "engine/core/Assets.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiBindings.h"

namespace {

using engine::lua::LuaState;

// Members are built in this order, so the runtime exists before the Lua state, and both exist
// before the constructor body registers the bindings and the tests create objects.
struct CanvasLua : ::testing::Test {
  engine::Runtime rt;
  LuaState state;
  engine::Sprite sprite{"panel", 60, 60};

  // The screen size is set before a script makes a canvas, because the scale factors expected
  // below follow from 1080 x 1920. The bindings must be registered before a chunk uses Engine.UI.
  // Borders of 10 on a 60-pixel sprite leave a 40-pixel centre, so slicing gives a full 3 x 3
  // grid.
  CanvasLua() {
    engine::App::setScreenSize(1080, 1920);
    engine::ui::registerCanvasBindings(state);
    sprite.setBorder({10, 10, 10, 10});
  }
  // The screen size is set through a static call and so is not tied to this fixture; the reset
  // keeps it from reaching the next test.
  ~CanvasLua() override { engine::App::reset(); }
  void frame() { rt.loop().step(1.0 / 60); }
  // A chunk that returns nothing, or a value that is no number, gives -12345. A missing result
  // therefore fails the comparison instead of passing as 0.
  double number(const std::string& code) {
    auto r = state.doString(code);
    return r.empty() ? -12345 : r[0].toNumber(-12345);
  }
  bool truth(const std::string& code) {
    auto r = state.doString(code);
    return !r.empty() && r[0].truthy();
  }
};

TEST_F(CanvasLua, BuildsAWindow) {
  // The objects are Lua globals on purpose: the later chunks and the C++ checks reach them by
  // name. UI is local to this chunk, so later ones spell out Engine.UI.
  state.doString(R"(
    local UI = Engine.UI
    root = Engine.GameObject.New("Window", typeof(Engine.RectTransform), typeof(UI.Canvas), typeof(UI.CanvasScaler))
    canvas = root:GetComponent(typeof(UI.Canvas))
    canvas.renderMode = Engine.RenderMode.ScreenSpaceOverlay
    canvas.sortingOrder = 3
    scaler = root:GetComponent(typeof(UI.CanvasScaler))
    scaler.uiScaleMode = UI.CanvasScaler.ScaleMode.ScaleWithScreenSize
    scaler.referenceResolution = Engine.Vector2.New(720, 1280)
    scaler.screenMatchMode = UI.CanvasScaler.ScreenMatchMode.MatchWidthOrHeight
    scaler.matchWidthOrHeight = 1

    panel = Engine.GameObject.New("Panel", typeof(Engine.RectTransform), typeof(UI.Image), typeof(UI.Outline))
    panel.transform:SetParent(root.transform, false)
    panel.transform.sizeDelta = Engine.Vector2.New(200, 100)
    img = panel:GetComponent(typeof(UI.Image))
    img.type = UI.Image.Type.Sliced
    img.color = Engine.Color.New(1, 0.5, 0, 1)
    outline = panel:GetComponent(typeof(UI.Outline))
    outline.effectDistance = Engine.Vector2.New(2, -2)

    bar = Engine.GameObject.New("Bar", typeof(Engine.RectTransform), typeof(UI.Image))
    bar.transform:SetParent(panel.transform, false)
    fill = bar:GetComponent(typeof(UI.Image))
    fill.type = UI.Image.Type.Filled
    fill.fillMethod = UI.Image.FillMethod.Horizontal
    fill.fillOrigin = UI.Image.OriginHorizontal.Right
    fill.fillAmount = 2

    pic = Engine.GameObject.New("Picture", typeof(Engine.RectTransform), typeof(UI.RawImage), typeof(UI.Mask))
    pic.transform:SetParent(root.transform, false)
    raw = pic:GetComponent(typeof(UI.RawImage))
    raw.texture = Engine.Texture2D.New(64, 32)
    raw.uvRect = Engine.Rect.New(0, 0, 0.5, 1)
    raw:SetNativeSize()

    function useSprite(s) img.sprite = s img:SetNativeSize() end
  )");
  // The sprite belongs to the fixture, not to Lua. SetNativeSize runs inside this call and
  // replaces the 200 x 100 size given to the panel above.
  state.call("useSprite", static_cast<engine::Object*>(&sprite));
  // Scaling and mesh building happen in the frame, so the scale factor and vertex counts are read
  // only after it.
  frame();
  // 1920 / 1280 = 1.5 when matching the height.
  EXPECT_DOUBLE_EQ(number("return canvas.scaleFactor"), 1.5);
  // 1920 / 1.5 = 1280, the reference height. The reference has the screen's proportions, so the
  // width gives the same factor: 1080 / 720 = 1.5.
  EXPECT_DOUBLE_EQ(number("return root.transform.rect.height"), 1280);
  EXPECT_EQ(number("return canvas.sortingOrder"), 3);
  EXPECT_TRUE(truth("return img.canvas == canvas and img.rectTransform == panel.transform"));
  // Native size of a 60x60 sprite at 100 pixels per unit on a 100-unit canvas.
  EXPECT_EQ(number("return panel.transform.sizeDelta.x"), 60);
  // Sliced: 9 quads, times five for the outline.
  EXPECT_EQ(number("return img.vertexCount"), 9 * 4 * 5);
  // A sliced image prefers just the room for its borders: 10 + 10 = 20, not the sprite's 60.
  EXPECT_EQ(number("return img.preferredWidth"), 20);
  // The script set 2; the amount is clamped to 1.
  EXPECT_EQ(number("return fill.fillAmount"), 1);
  EXPECT_EQ(number("return fill.fillOrigin"), 1);
  EXPECT_EQ(number("return fill.vertexCount"), 4);
  // Both sizes are packed into one number: half of the 64-pixel width is 32, the full height is
  // 32, so 32 * 1000 + 32.
  EXPECT_EQ(number("return pic.transform.sizeDelta.x * 1000 + pic.transform.sizeDelta.y"), 32032);
  // The bar hangs under the panel, and the mask sits on its sibling, the picture, so no mask
  // encloses it.
  EXPECT_EQ(number("return fill.stencilDepth"), 0);
  EXPECT_TRUE(truth("return fill.depth > img.depth"));
  // The image's type enum reads back; the Lua-side "type" is the image type.
  EXPECT_TRUE(truth("return img.type == Engine.UI.Image.Type.Sliced"));

  // Disabling the outline takes its copies away at the next frame.
  state.doString("outline.enabled = false");
  frame();
  EXPECT_EQ(number("return img.vertexCount"), 36);
  // Cross-fades change the renderer colour, not `color`.
  state.doString("img:CrossFadeAlpha(0, 0, true)");
  EXPECT_DOUBLE_EQ(number("return img.color.a"), 1);
  // The window is the only canvas and has no graphic of its own, so the panel's image, its first
  // child, is drawn first. The fade has zero duration and shows without another frame.
  auto* image = dynamic_cast<engine::ui::Image*>(engine::ui::Canvas::allCanvases()[0]->graphicsInDrawOrder()[0]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->rendererColor().a, 0.f);
}

TEST_F(CanvasLua, CamerasMaterialsAndLayers) {
  state.doString(R"(
    cam = Engine.GameObject.New("Cam", typeof(Engine.Camera)):GetComponent(typeof(Engine.Camera))
    cam.orthographic = true
    cam.orthographicSize = 5
    cam:SetTargetSize(200, 100)
    mat = Engine.Material.New("UI/Custom")
    mat:SetFloat("_Progress", 0.25)
    mat.color = Engine.Color.New(1, 0, 0, 1)
    copy = Engine.Material.New(mat)
  )");
  EXPECT_EQ(number("return cam.pixelRect.width"), 200);
  // The centre of the target is straight ahead.
  EXPECT_NEAR(number("return cam:WorldToScreenPoint(Engine.Vector3.New(0, 0, 10)).x"), 100, 1e-3);
  EXPECT_NEAR(number("return cam:ScreenPointToRay(Engine.Vector3.New(100, 50, 0)).direction.z"), 1, 1e-5);
  // The ray's direction is normalised: (0, 0, 2) becomes (0, 0, 1), so distance 3 gives z = 3
  // rather than 6.
  EXPECT_NEAR(number("return Engine.Ray.New(Engine.Vector3.New(0,0,0), Engine.Vector3.New(0,0,2)):GetPoint(3).z"), 3,
              1e-6);
  EXPECT_EQ(number("return #Engine.Camera.allCameras"), 1);
  // Being the sole camera does not make it the main one.
  EXPECT_TRUE(truth("return Engine.Camera.main == nil"));
  EXPECT_EQ(number("return copy:GetFloat('_Progress')"), 0.25);
  EXPECT_TRUE(truth("return copy.shader == 'UI/Custom' and copy:HasProperty('_Progress')"));
  EXPECT_EQ(number("return copy:GetColor('_Color').g"), 0);
  EXPECT_EQ(number("return Engine.SortingLayer.GetLayerValueFromName('Default')"), 0);
  EXPECT_EQ(number("return Engine.Texture2D.New(8, 4).height"), 4);
}

}  // namespace

// Scaler settings set from scripts after a run of frames in which nothing changed still apply the
// next frame; every setting reads back.
TEST_F(CanvasLua, ScalerSettingsFromScriptsApplyTheNextFrame) {
  state.doString(R"(
    local UI = Engine.UI
    root = Engine.GameObject.New("Window", typeof(Engine.RectTransform), typeof(UI.Canvas), typeof(UI.CanvasScaler))
    canvas = root:GetComponent(typeof(UI.Canvas))
    scaler = root:GetComponent(typeof(UI.CanvasScaler))
    scaler.uiScaleMode = UI.CanvasScaler.ScaleMode.ScaleWithScreenSize
    scaler.referenceResolution = Engine.Vector2.New(540, 960)
  )");
  for (int i = 0; i < 4; ++i) frame();
  // Both axes give the same factor, 1080 / 540 = 1920 / 960 = 2, so the match value does not
  // matter. Doubling the reference then halves it to 1.
  double before = number("return canvas.scaleFactor");
  state.doString(R"(
    scaler.matchWidthOrHeight = 1
    scaler.referenceResolution = Engine.Vector2.New(1080, 1920)
  )");
  frame();
  EXPECT_DOUBLE_EQ(number("return canvas.scaleFactor"), before / 2);
  state.doString(R"(
    scaler.uiScaleMode = Engine.UI.CanvasScaler.ScaleMode.ConstantPixelSize
    scaler.scaleFactor = 3
    scaler.referencePixelsPerUnit = 50
    scaler.physicalUnit = Engine.UI.CanvasScaler.Unit.Inches
    scaler.fallbackScreenDPI = 120
    scaler.defaultSpriteDPI = 144
    scaler.screenMatchMode = Engine.UI.CanvasScaler.ScreenMatchMode.Shrink
    canvas.pixelPerfect = true
  )");
  frame();
  EXPECT_DOUBLE_EQ(number("return canvas.scaleFactor"), 3);
  EXPECT_DOUBLE_EQ(number("return canvas.referencePixelsPerUnit"), 50);
  // The match value and reference resolution come from the earlier chunks and must survive the
  // switch to constant pixel size, which does not use them.
  EXPECT_TRUE(truth(R"(return scaler.scaleFactor == 3 and scaler.referencePixelsPerUnit == 50
      and scaler.physicalUnit == Engine.UI.CanvasScaler.Unit.Inches and scaler.fallbackScreenDPI == 120
      and scaler.defaultSpriteDPI == 144 and scaler.matchWidthOrHeight == 1
      and scaler.screenMatchMode == Engine.UI.CanvasScaler.ScreenMatchMode.Shrink
      and scaler.referenceResolution.x == 1080 and canvas.pixelPerfect)"));
}
