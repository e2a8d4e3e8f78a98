// The built-in progress window and message box drawn on headless screens in both orientations
// (a portrait game designed at 720 x 1280, a landscape one at 1280 x 720): the slider's fill, the status line and both
// buttons at their places, checked pixel by pixel. The pictures are written to
// $HALVORN_BINARY_DIR/tests/update-window-snapshots/ for a look by eye.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/Camera.h"
#include "engine/core/RectTransform.h"
#include "engine/render/Renderer.h"
#include "engine/render/render_support.h"
#include "engine/ui/Slider.h"
#include "window_support.h"

namespace {

using namespace updatewindowtest;
using engine::Color32;
using engine::render::Bitmap;
using halvorn::UIDownload;
using halvorn::UIErrorMsgBox;

// Whole screen pixels. inkIn treats the right and top edges as exclusive, and the midpoints drop
// the half of an odd sum.
struct ScreenRect {
  int left, bottom, right, top;
  int midX() const { return (left + right) / 2; }
  int midY() const { return (bottom + top) / 2; }
};

// Where a widget lies on the screen (pixels, lower-left origin).
ScreenRect onScreen(const engine::RectTransform* r) {
  // Corners 0 and 2 are opposite ones, taken here as lower left and upper right, which is enough
  // for an unrotated widget.
  auto corners = r->getWorldCorners();
  engine::Vector3 a = halvorn::UIManager::uiCamera->worldToScreenPoint(corners[0]);
  engine::Vector3 b = halvorn::UIManager::uiCamera->worldToScreenPoint(corners[2]);
  // Projection can give 99.9998 for pixel 100; a plain cast to int would cut that to 99, so the
  // value is rounded first.
  return {int(std::lround(a.x)), int(std::lround(a.y)), int(std::lround(b.x)), int(std::lround(b.y))};
}
// The cast is unchecked: `c` must be non-null and sit on an object whose transform really is a
// RectTransform.
const engine::RectTransform* rectOf(const engine::Component* c) {
  return static_cast<const engine::RectTransform*>(c->transform());
}

Color32 rgb(float r, float g, float b) {
  auto c = [](float v) { return uint8_t(std::lround(v * 255)); };
  return {c(r), c(g), c(b), 255};
}
// The template colours.
const Color32 kBackdrop = rgb(0.07f, 0.09f, 0.14f), kTrack = rgb(0.22f, 0.24f, 0.3f), kFill = rgb(0.2f, 0.7f, 0.35f),
              kPanel = rgb(0.95f, 0.95f, 0.96f), kOk = rgb(0.16f, 0.45f, 0.85f), kCancel = rgb(0.55f, 0.56f, 0.6f);

// Pixels in `r` that are much brighter (or darker, for `dark`) than `ground`: drawn text.
int inkIn(const Bitmap& b, ScreenRect r, Color32 ground) {
  int n = 0;
  // The bounds are clipped to the bitmap, so a rectangle partly outside counts just its visible
  // part and one off the screen gives 0.
  for (int y = std::max(r.bottom, 0); y < std::min(r.top, b.height); ++y)
    for (int x = std::max(r.left, 0); x < std::min(r.right, b.width); ++x) {
      Color32 c = b.screenPixel(x, y);
      // The differences of the three channels are summed without sign, so lighter and darker ink
      // both count. White on kOk (41, 115, 217) gives 214 + 140 + 38 = 392 and counts; a
      // half-blended edge pixel gives about 196 and does not.
      if (std::abs(int(c.r) - int(ground.r)) + std::abs(int(c.g) - int(ground.g)) + std::abs(int(c.b) - int(ground.b)) >
          300)
        ++n;
    }
  return n;
}

void save(const Bitmap& b, const std::string& name) {
  const char* dir = std::getenv("HALVORN_BINARY_DIR");
  std::filesystem::path out = std::filesystem::path(dir ? dir : ".") / "tests" / "update-window-snapshots";
  std::filesystem::create_directories(out);
  EXPECT_TRUE(engine::render::writePng((out / name).string(), b));
}

struct Orientation {
  int width, height;
  const char* name;
};
// Each entry serves as both the screen size and the design size of its pass.
const Orientation kOrientations[] = {{720, 1280, "portrait"}, {1280, 720, "landscape"}};

using WindowSnapshot = WindowFixture;

TEST_F(WindowSnapshot, TheProgressWindowShowsItsSliderStatusAndCounter) {
  for (const Orientation& o : kOrientations) {
    SCOPED_TRACE(o.name);
    // The runtime that SetUp or the previous pass made goes first: assigning the new one directly
    // would build it while the old still existed. The static manager pointers outlive a runtime,
    // so they are cleared before the next manager is made.
    rt_.reset();
    resetManagerState();
    rt_ = std::make_unique<engine::Runtime>();
    screen(o.width, o.height);
    auto display = engine::render::Display::openHeadless(o.width, o.height);
    ASSERT_TRUE(display) << display.error().message;
    engine::GameObject::create("Driver")->addComponent<ClickGuardReset>();
    manager_ = engine::GameObject::create("UIManager")->addComponent<halvorn::UIManager>();
    manager_->DesignWidth = float(o.width);
    manager_->DesignHeight = float(o.height);
    UIDownload* ui = loadComponent<UIDownload>("Origin/DownLoad.prefab");
    ASSERT_NE(ui, nullptr);
    ui->SetWndType(UIDownload::WndType::StartDecompress);
    ui->SetSliderValue(0.5f);
    ui->SetSliderText(37, 120);
    // The setters above change widgets; frames must run before the snapshot shows the result.
    frames(3);
    Bitmap b = (*display)->snapshot();
    save(b, std::string("download_") + o.name + ".png");
    ASSERT_EQ(b.width, o.width);

    const ScreenRect slider = onScreen(rectOf(ui->sliderImage.get()));
    const ScreenRect state = onScreen(rectOf(ui->updateState.get()));
    const ScreenRect counter = onScreen(rectOf(ui->updatePercentText.get()));
    // The bar spans most of the width, inside the screen, near the bottom.
    EXPECT_GE(slider.left, 0);
    EXPECT_LE(slider.right, o.width);
    EXPECT_GT(slider.right - slider.left, o.width / 2);
    EXPECT_LT(slider.top, o.height / 3);
    // For a bar from 60 to 660 the quarter is 150 and the samples fall at 63, 210 and 357 on the
    // fill, then at 363 and 510 on the track. The pair around the middle holds the edge of a
    // half-full slider to within 3 pixels.
    const int quarter = (slider.right - slider.left) / 4;
    EXPECT_PIXEL(b, slider.left + 3, slider.midY(), kFill);
    EXPECT_PIXEL(b, slider.left + quarter, slider.midY(), kFill);
    EXPECT_PIXEL(b, slider.midX() - 3, slider.midY(), kFill);
    EXPECT_PIXEL(b, slider.midX() + 3, slider.midY(), kTrack);
    EXPECT_PIXEL(b, slider.right - quarter, slider.midY(), kTrack);
    EXPECT_PIXEL(b, slider.midX(), slider.top + 3, kBackdrop);
    // The status line above the bar and the counter below it carry text; around them the backdrop.
    EXPECT_GT(state.bottom, slider.top);
    // The 1 lets the counter's top touch the bar's bottom edge.
    EXPECT_LT(counter.top, slider.bottom + 1);
    EXPECT_GT(inkIn(b, state, kBackdrop), 40);
    EXPECT_GT(inkIn(b, counter, kBackdrop), 20);
    EXPECT_PIXEL(b, state.left + 2, state.midY(), kBackdrop);
    EXPECT_PIXEL(b, o.width / 2, o.height / 2, kBackdrop);
    // Without the counter its place is empty.
    ui->SetSliderTextActivie(false);
    frames(2);
    // The rectangle measured while the counter was visible is reused, since the question is
    // whether that same area is now bare.
    EXPECT_EQ(inkIn((*display)->snapshot(), counter, kBackdrop), 0);
  }
}

TEST_F(WindowSnapshot, TheMessageBoxShowsItsTextAndButtons) {
  language(engine::SystemLanguage::ChineseSimplified);
  for (const Orientation& o : kOrientations) {
    SCOPED_TRACE(o.name);
    rt_.reset();
    resetManagerState();
    rt_ = std::make_unique<engine::Runtime>();
    screen(o.width, o.height);
    auto display = engine::render::Display::openHeadless(o.width, o.height);
    ASSERT_TRUE(display) << display.error().message;
    engine::GameObject::create("Driver")->addComponent<ClickGuardReset>();
    manager_ = engine::GameObject::create("UIManager")->addComponent<halvorn::UIManager>();
    manager_->DesignWidth = float(o.width);
    manager_->DesignHeight = float(o.height);
    UIErrorMsgBox* box = loadComponent<UIErrorMsgBox>("Origin/ErrorMsgBox.prefab");
    ASSERT_NE(box, nullptr);
    // Both callbacks are non-empty, which is what makes the box show two buttons; what they do
    // does not matter here.
    box->SetMessageEnum(
        UIErrorMsgBox::MsgEnum::DownNewResources, [](float, float) {}, [](float, float) {},
        [] { return std::string("12.5MB"); });
    frames(3);
    Bitmap b = (*display)->snapshot();
    save(b, std::string("msgbox_two_") + o.name + ".png");

    const ScreenRect ok = onScreen(box->btnOkRect.get()), cancel = onScreen(box->btnCencelRect.get());
    const ScreenRect prompt = onScreen(rectOf(box->prompTxt.get()));
    EXPECT_GE(cancel.left, 0);
    EXPECT_LE(ok.right, o.width);
    EXPECT_LT(cancel.right, ok.left);
    EXPECT_EQ(cancel.bottom, ok.bottom);
    // Button faces beside their labels, the panel between them, the text above.
    EXPECT_PIXEL(b, ok.left + 4, ok.midY(), kOk);
    EXPECT_PIXEL(b, ok.right - 4, ok.midY(), kOk);
    EXPECT_PIXEL(b, cancel.left + 4, cancel.midY(), kCancel);
    EXPECT_PIXEL(b, cancel.right - 4, cancel.midY(), kCancel);
    EXPECT_PIXEL(b, (cancel.right + ok.left) / 2, ok.midY(), kPanel);
    EXPECT_GT(inkIn(b, ok, kOk), 0);
    EXPECT_GT(inkIn(b, prompt, kPanel), 100);
    EXPECT_GT(prompt.bottom, ok.top);

    // One button: centred, the other gone.
    box->SetMessageEnum(
        UIErrorMsgBox::MsgEnum::InitError, [](float, float) {}, [] { return std::string("1002"); });
    frames(3);
    Bitmap one = (*display)->snapshot();
    save(one, std::string("msgbox_one_") + o.name + ".png");
    // OK has moved and is measured again, whereas `cancel` keeps its two-button position: the last
    // check looks there for bare panel.
    const ScreenRect centred = onScreen(box->btnOkRect.get());
    EXPECT_NEAR(centred.midX(), o.width / 2, 1);
    EXPECT_PIXEL(one, centred.left + 4, centred.midY(), kOk);
    EXPECT_PIXEL(one, cancel.left + 4, cancel.midY(), kPanel);
  }
}

}  // namespace
