// Line, mesh and render-texture effects: a line drawn vertex by vertex on the game clock (growing,
// from the end, shrinking, zero times), the generated meshes and their texture coordinates, the
// incentre, a snapshot of a half-drawn line, and an object rendered alone into a texture.
#include <gtest/gtest.h>

#include <cmath>

#include "../engine/render/render_support.h"
#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaState.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "scene/Connection.h"
#include "scene/LineEffects.h"
#include "scene/SceneBindings.h"
#include "support/TestSupport.h"

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;
using engine::render::LineRenderer;
using halvorn::LineRendererAnimation;
using halvorn::MeshGenerator;

namespace {

// Exercises drawing effects against results worked out by hand. The animation tests give a line
// its vertices, add the animation, step frames of 0.05 s and look at the vertex list in between;
// the list itself grows or shrinks, so its length tells how far the drawing has come. The mesh
// tests compare exact vertices, texture coordinates and triangle indices without a running loop.
// The camera tests check rendered pixels, restored positions and a fitted field of view.
struct LineAnimation : ::testing::Test {
  engine::Runtime runtime;
  GameObject* go = GameObject::create("line");
  LineRenderer* line = go->addComponent<LineRenderer>();
  LineRendererAnimation* anim = nullptr;

  void make(std::vector<Vector3> points, float duration) {
    line->setPositions(std::move(points));
    anim = go->addComponent<LineRendererAnimation>();
    anim->duration = duration;
    // Half a second is ten frames of run(). It delays the animation that starts by itself; a call
    // of StartAnimation() begins at once.
    anim->delayTime = 0.5f;
  }
  // Steps frames of 0.05 s for `seconds` and returns the point counts seen after each frame.
  std::vector<size_t> run(double seconds) {
    std::vector<size_t> counts;
    // Rounded rather than cut off, because 0.15 / 0.05 comes out just below 3 in binary and would
    // lose a frame.
    for (int i = 0; i < int(std::lround(seconds / 0.05)); ++i) {
      runtime.loop().step(0.05);
      counts.push_back(line->positions().size());
    }
    return counts;
  }
};

TEST(LineTrim, DropsTrailingRepeatsOnly) {
  using V = std::vector<Vector3>;
  EXPECT_EQ(LineRendererAnimation::TrimRepeats(V{{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 1, 0}}),
            (V{{1, 0, 0}, {2, 0, 0}, {0, 1, 0}}));
  // Same direction from the origin counts as the same vertex.
  EXPECT_EQ(LineRendererAnimation::TrimRepeats(V{{0, 1, 0}, {1, 0, 0}, {3, 0, 0}}), (V{{0, 1, 0}, {1, 0, 0}}));
  // The repeat at the start stays, since trimming works backwards and stops at the first pair that
  // differs.
  EXPECT_EQ(LineRendererAnimation::TrimRepeats(V{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
            (V{{1, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_TRUE(LineRendererAnimation::TrimRepeats(V{}).empty());
}

TEST_F(LineAnimation, GrowsOneVertexPerSliceAfterTheDelay) {
  make({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, -1, 0}}, 2);
  int called = 0;
  anim->callBack = [&] { ++called; };
  // The whole line during the delay; then 4 vertices (the repeat dropped), one every 0.5 s.
  const std::vector<size_t> counts = run(3.2);
  // Folds the counts per frame into runs, so ten 5s followed by ten 1s become (5, 10) and (1, 10).
  // The 3.2 s cover the delay of 0.5 s and the 2 s of drawing with time left over, in which a
  // second callback would be noticed.
  std::vector<std::pair<size_t, int>> runs;  // (count shown, frames it stayed)
  for (size_t c : counts)
    if (runs.empty() || runs.back().first != c)
      runs.push_back({c, 1});
    else
      ++runs.back().second;
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].first, 5u);
  // One frame of slack, because sums of 0.05 do not land exactly on the 0.5 s boundaries.
  EXPECT_NEAR(runs[0].second, 10, 1);
  for (size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(runs[k].first, k);
    EXPECT_NEAR(runs[k].second, 10, 1) << k;
  }
  // The finished line has 4 vertices and not the 5 it was given: the trimmed list is what gets
  // drawn and kept in backUpPos.
  EXPECT_EQ(runs[4].first, 4u);
  EXPECT_EQ(anim->backUpPos.size(), 4u);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(line->material()->color(), (engine::Color{1, 1, 1, 1}));
}

TEST_F(LineAnimation, FromTheEndDrawsFromTheLastVertex) {
  make({{1, 0, 0}, {2, 1, 0}, {3, 3, 0}}, 0.3f);
  anim->FromEnd = true;
  anim->StartAnimation();
  // The first vertex is in place as soon as StartAnimation() returns, before a frame has run.
  EXPECT_EQ(line->positions(), (std::vector<Vector3>{{3, 3, 0}}));
  // 0.3 s over 3 vertices is 0.1 s each. After 0.15 s the second slice is half over, and 0.1 s
  // later the third, so rounding at a slice boundary cannot change the count.
  run(0.15);
  // Vertices keep their order in the line, so drawing from the end adds them at the front of the
  // list.
  EXPECT_EQ(line->positions(), (std::vector<Vector3>{{2, 1, 0}, {3, 3, 0}}));
  run(0.1);
  EXPECT_EQ(line->positions(), (std::vector<Vector3>{{1, 0, 0}, {2, 1, 0}, {3, 3, 0}}));
}

TEST_F(LineAnimation, ShrinksAndHandsTheLineBackToTheConnection) {
  make({{1, 0, 0}, {2, 1, 0}, {3, 3, 0}}, 0.3f);
  // The connection writes into the same LineRenderer. It has to be off while the animation runs,
  // or a redraw could replace the partly drawn line.
  auto* connection = go->addComponent<halvorn::Connection>();
  anim->ExtendMode = false;
  bool called = false;
  anim->callBack = [&] {
    called = true;
    // The callback comes before the connection is enabled again, so code run from it still finds
    // the connection off.
    EXPECT_FALSE(connection->enabled());
  };
  anim->StartAnimation();
  EXPECT_FALSE(connection->enabled());
  EXPECT_EQ(line->positions().size(), 3u);
  run(0.15);
  // Shrinking takes vertices from the start of the list: all 3 at first, 2 during the second slice
  // and none once the 0.3 s are over.
  EXPECT_EQ(line->positions(), (std::vector<Vector3>{{2, 1, 0}, {3, 3, 0}}));
  run(0.2);
  EXPECT_TRUE(line->positions().empty());
  EXPECT_TRUE(called);
  EXPECT_TRUE(connection->enabled());
}

TEST_F(LineAnimation, ZeroDurationAndNoVerticesFinishWithoutHanging) {
  // A duration of 0 makes each slice 0 s long. The line must still end complete, with one
  // callback, and not wait for time that never adds up.
  make({{1, 0, 0}, {2, 1, 0}, {3, 3, 0}}, 0);
  int called = 0;
  anim->callBack = [&] { ++called; };
  anim->StartAnimation();
  run(0.25);
  EXPECT_EQ(line->positions().size(), 3u);
  EXPECT_EQ(called, 1);
  // With no vertices there is nothing to draw, but the callback still comes, so whoever waits for
  // the end is not left waiting.
  line->setPositions({});
  anim->StartAnimation();
  run(0.05);
  EXPECT_EQ(called, 2);
  anim->SetConnnectDisable();
  // The line is hidden through its alpha alone; the colour channels stay at 1.
  EXPECT_EQ(line->material()->color(), (engine::Color{1, 1, 1, 0}));
}

TEST_F(LineAnimation, ScriptsSetTheFieldsAndStartIt) {
  engine::lua::LuaState state;
  halvorn::RegisterSceneBindings(state);
  make({{1, 0, 0}, {2, 1, 0}}, 1);
  state.setGlobal("anim", anim);
  // The script's 0.1 s replaces the 1 s from make(), which would not be over within the 0.2 s that
  // are run.
  state.doString("done = false anim.duration = 0.1 anim.callBack = function() done = true end anim:StartAnimation()");
  run(0.2);
  EXPECT_TRUE(state.doString("return done")[0].toBoolean());
  EXPECT_NEAR(anim->duration, 0.1f, 1e-6f);
}

TEST(Meshes, SquareAndTriangles) {
  auto sq = MeshGenerator::CreateSquareMesh(2, 3, 0.5f, 0.25f);
  EXPECT_EQ(sq->vertices(), (std::vector<Vector3>{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0}}));
  // Both triangles share the diagonal between vertices 1 and 2 and run clockwise when seen from
  // negative z, the side that the normals face.
  EXPECT_EQ(sq->triangles(), (std::vector<int32_t>{0, 2, 1, 2, 3, 1}));
  EXPECT_EQ(sq->uv(), (std::vector<Vector2>{{0, 0}, {0.5f, 0}, {0, 0.25f}, {0.5f, 0.25f}}));
  EXPECT_EQ(sq->normals(), (std::vector<Vector3>(4, Vector3{0, 0, -1})));

  // The first four numbers are the corner (1, 2) and the size 3 × 4, so the opposite corner is (4,
  // 6). The two triangles meet along the line between those corners, and the two vectors are the
  // texture coordinates there.
  auto tris = MeshGenerator::CreateTriangleMeshes(1, 2, 3, 4, {0.1f, 0.2f}, {0.3f, 0.4f});
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0]->vertices(), (std::vector<Vector3>{{1, 2, 0}, {1, 6, 0}, {4, 6, 0}}));
  EXPECT_EQ(tris[0]->uv(), (std::vector<Vector2>{{0.1f, 0.2f}, {0.1f, 0.4f}, {0.3f, 0.4f}}));
  EXPECT_EQ(tris[1]->vertices(), (std::vector<Vector3>{{1, 2, 0}, {4, 6, 0}, {4, 2, 0}}));
  EXPECT_EQ(tris[1]->uv(), (std::vector<Vector2>{{0.1f, 0.2f}, {0.3f, 0.4f}, {0.3f, 0.2f}}));
  EXPECT_EQ(tris[1]->triangles(), (std::vector<int32_t>{0, 1, 2}));
}

TEST(Meshes, SplitAQuadIntoCells) {
  testsupport::LogCapture log;
  auto quad = MeshGenerator::CreateSquareMesh(2, 1, 1, 1);
  // One row and two columns make two cells, and each cell becomes two triangle meshes, hence 4
  // pieces. Pieces 0 and 1 cover the left half of the texture, 2 and 3 the right half.
  auto pieces = MeshGenerator::SplitMesh(*quad, 1, 2);
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 4u);
  auto uvSpan = [](const engine::render::Mesh& m) {
    // The range starts inside out, so the first coordinate replaces both limits.
    float lo = 1e9f, hi = -1e9f;
    for (Vector2 uv : m.uv()) lo = std::min(lo, uv.x), hi = std::max(hi, uv.x);
    return std::pair{lo, hi};
  };
  EXPECT_EQ(uvSpan(*(*pieces)[0]), (std::pair{0.f, 0.5f}));
  EXPECT_EQ(uvSpan(*(*pieces)[1]), (std::pair{0.f, 0.5f}));
  EXPECT_EQ(uvSpan(*(*pieces)[2]), (std::pair{0.5f, 1.f}));
  EXPECT_EQ(uvSpan(*(*pieces)[3]), (std::pair{0.5f, 1.f}));
  EXPECT_EQ((*pieces)[2]->vertices()[0], (Vector3{1, 0, 0}));
  // Rows go bottom first.
  auto rows = MeshGenerator::SplitMesh(*quad, 2, 1);
  ASSERT_EQ(rows->size(), 4u);
  // Two rows over a height of 1 are 0.5 high each, and piece 2 is the first of the upper row.
  EXPECT_EQ((*rows)[2]->vertices()[0], (Vector3{0, 0.5f, 0}));

  auto tri = MeshGenerator::CreateTriangleMeshes(0, 0, 1, 1, {0, 0}, {1, 1});
  // A mesh that is not a quad gives no result and logs an error, while the cases below give a
  // result that is empty. Callers have to tell the two apart before they dereference it.
  EXPECT_FALSE(MeshGenerator::SplitMesh(*tri[0], 1, 1));
  EXPECT_TRUE(log.contains(engine::LogType::Error, "Not Square Mesh"));
  // Zero cells or a flat quad cut into nothing rather than into NaN coordinates.
  EXPECT_TRUE(MeshGenerator::SplitMesh(*quad, 0, 2)->empty());
  EXPECT_TRUE(MeshGenerator::SplitMesh(*MeshGenerator::CreateSquareMesh(0, 1, 1, 1), 1, 1)->empty());
}

TEST(Meshes, IncentreOfTheFirstTriangle) {
  engine::render::Mesh m;
  m.setVertices({{0, 0, 5}, {4, 0, 5}, {0, 3, 5}});
  // Each vertex is weighted by the length of the opposite side, here 5, 3 and 4. That gives x = 3
  // × 4 / 12 = 1 and y = 4 × 3 / 12 = 1. The z of 5 is dropped and comes back as 0.
  const Vector3 c = MeshGenerator::GetTriangleInner(m);
  EXPECT_NEAR(c.x, 1, 1e-5f);
  EXPECT_NEAR(c.y, 1, 1e-5f);
  EXPECT_EQ(c.z, 0);
  // All three sides have length 0, so dividing by their sum would give NaN; the shared point is
  // returned instead.
  m.setVertices({{2, 2, 0}, {2, 2, 0}, {2, 2, 0}});
  EXPECT_EQ(MeshGenerator::GetTriangleInner(m), (Vector3{2, 2, 0}));
}

using engine::render::testing::RenderTest;
struct LineSnapshot : RenderTest {};

TEST_F(LineSnapshot, AGrowingLineHalfDrawn) {
  auto* cam = GameObject::create("cam")->addComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 5;
  cam->clearFlags = engine::CameraClearFlags::SolidColor;
  cam->backgroundColor = engine::Color::black();
  cam->transform()->setPosition({0, 0, -10});
  GameObject* go = GameObject::create("line");
  auto* line = go->addComponent<LineRenderer>();
  // Off the origin's axes: vertices in one direction from the origin would count as repeats.
  line->setPositions({{-8, 1, 0}, {-4, 1, 0}, {0, 1, 0}, {4, 1, 0}, {8, 1, 0}});
  auto* anim = go->addComponent<LineRendererAnimation>();
  anim->duration = 1;
  // Long enough to keep the automatic start out of this test, so the explicit call below alone
  // sets the timing.
  anim->delayTime = 100;
  frame(0.05);
  anim->StartAnimation();
  engine::render::Bitmap shot;
  // 1 s over 5 vertices is 0.2 s each. Nine frames make 0.45 s, inside the third slice from 0.4 to
  // 0.6 s, so the line reaches from x = -8 to x = 0.
  for (int i = 0; i < 9; ++i) shot = frame(0.05);
  ASSERT_EQ(line->positionCount(), 3);
  ASSERT_TRUE(display().writeSnapshot("/tmp/halvorn-scene-line-half.png"));
  const engine::Color32 white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // A unit is 10 pixels wide and x = 0 lies at column 100, so x = -7 is column 100 - 70 = 30. The
  // line ends between columns 95 and 110.
  EXPECT_PIXEL(shot, 30, 60, white);   // x = -7
  EXPECT_PIXEL(shot, 95, 60, white);   // x = -0.5
  EXPECT_PIXEL(shot, 110, 60, black);  // x = 1
  EXPECT_PIXEL(shot, 170, 60, black);  // x = 7
  EXPECT_PIXEL(shot, 60, 85, black);   // off the line
}

TEST_F(LineSnapshot, RendersAnObjectAloneIntoATexture) {
  auto* source = GameObject::create("source")->addComponent<engine::Camera>();
  source->transform()->setPosition({0, 0, -10});
  GameObject* go = GameObject::create("quad");
  go->addComponent<engine::render::MeshFilter>()->setSharedMesh(nullptr);
  auto quad = MeshGenerator::CreateSquareMesh(2, 1, 1, 1);
  // The filter gets a plain pointer while quad goes on holding the mesh, and quad stays in scope
  // until the last render.
  go->getComponent<engine::render::MeshFilter>()->setSharedMesh(quad.get());
  go->addComponent<engine::render::MeshRenderer>();
  // The mesh starts at its corner and measures 2 × 1, so this shift centres it on the origin.
  go->transform()->setPosition({-1, -0.5f, 0});

  halvorn::RenderTextureGenerator wide(128, 64);
  EXPECT_EQ(wide.Height, 64);
  engine::RenderTexture* rt = wide.GetTargetRenderTexture(source, go);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->width(), 128);
  EXPECT_EQ(rt->height(), 64);
  // The object and the camera are back where they were.
  EXPECT_EQ(go->transform()->position(), (Vector3{-1, -0.5f, 0}));
  auto tex = wide.GetTexture2D();
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 128);
  // The quad fills the view's height at its centre (white vertex colour), with a clear border around.
  auto bitmap = engine::render::bitmapOf(*tex);
  ASSERT_FALSE(bitmap.empty());
  EXPECT_GT(bitmap.screenPixel(64, 32).a, 200);

  // A height of 0 asks for a square texture, so the width of 128 is used for both sides.
  halvorn::RenderTextureGenerator square(128, 0);
  EXPECT_EQ(square.GetTargetRenderTexture(source, go)->height(), 128);
  EXPECT_EQ(halvorn::RenderTextureGenerator::RenderTextureCamera()->gameObject()->name(), "RenderTextureCamera");
  // The shared camera stays disabled after its shots, so ordinary frames are not drawn through it
  // as well.
  EXPECT_FALSE(halvorn::RenderTextureGenerator::RenderTextureCamera()->enabled());
}

TEST(CameraFit, FieldOfViewTakesInTheBoundsHeight) {
  engine::Runtime runtime;
  auto* cam = GameObject::create("cam")->addComponent<engine::Camera>();
  // Position and rotation start out wrong on purpose: AdjustCamera has to replace x, y and the
  // rotation but keep z, which sets the distance.
  cam->transform()->setPosition({7, 7, -10});
  cam->transform()->setEulerAngles({10, 20, 30});
  GameObject* go = GameObject::create("quad");
  auto quad = MeshGenerator::CreateSquareMesh(4, 2, 1, 1);
  go->addComponent<engine::render::MeshFilter>()->setSharedMesh(quad.get());
  go->addComponent<engine::render::MeshRenderer>();
  halvorn::CameraUtil::AdjustCamera(*cam, *go);
  // The 4 × 2 quad starts at the origin, so the centre of its bounds is (2, 1).
  EXPECT_EQ(cam->transform()->position(), (Vector3{2, 1, -10}));
  EXPECT_EQ(cam->transform()->rotation(), engine::Quaternion::identity());
  // Half the height is 1 at a distance of 10, so half the angle is atan(0.1), about 5.71 degrees,
  // and the field of view about 11.42.
  EXPECT_NEAR(cam->fieldOfView, 2 * std::atan(1.f / 10.f) * 57.29578f, 1e-3f);
  EXPECT_FLOAT_EQ(cam->aspect(), 2.f);  // the bounds' width over height, whatever the screen
  // Level with the object: the field of view stays a number.
  cam->transform()->setPosition({0, 0, 0});
  // The distance is now 0, so a plain height over distance would divide by zero.
  halvorn::CameraUtil::AdjustCamera(*cam, *go);
  EXPECT_TRUE(std::isfinite(cam->fieldOfView));
}

}  // namespace
