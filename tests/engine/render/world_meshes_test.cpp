// Meshes the world renderers build, without a device: sprite quads (size, pivot, flips, UVs),
// line strips (vertex counts with corner and cap vertices, widths, colours, facing), meshes with
// sub-meshes, and default materials.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Camera.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderers.h"
#include "support/TestSupport.h"

namespace engine::render {
namespace {

// Builds world geometry for sprites, lines and meshes on the CPU and checks the vertices, indices,
// colours and materials that come out. Each test gets its own Runtime and a camera looking from z
// = -10, orthographic until a test changes it. Sprite and mesh tests go through build(), which
// collects the renderer's RenderMesh list; line tests call buildStrip() directly with their own
// vertex and index vectors. The runtime is constructed before the constructor body creates the
// camera object. Expected positions are in world units, worked out by hand from sizes, pivots and
// widths.
struct WorldMeshes : ::testing::Test {
  Runtime rt;
  Camera* camera = nullptr;
  WorldMeshes() {
    camera = GameObject::create("cam")->addComponent<Camera>();
    camera->orthographic = true;
    camera->transform()->setPosition({0, 0, -10});
  }
  // Returns a new vector for each call, so a test can change the renderer and build again without
  // the earlier meshes being counted.
  std::vector<RenderMesh> build(const Renderer& r) {
    std::vector<RenderMesh> out;
    r.buildMeshes(*camera, out);
    return out;
  }
};

// Compares with a tolerance of 1e-4 because the positions come out of float maths. The check is
// non-fatal, so one wrong corner doesn't hide the others; the label tells them apart in the
// output.
void expectNear(Vector3 actual, Vector3 expected, const char* what) {
  EXPECT_TRUE(approxEqual(actual, expected, 1e-4f))
      << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") expected (" << expected.x << ", "
      << expected.y << ", " << expected.z << ")";
}

// One sprite and one renderer serve all cases, with only pivot and flips changing between builds.
// That also shows that the quad is worked out from current values at each build.
TEST_F(WorldMeshes, SpriteQuadFollowsPixelsPerUnitPivotFlipsAndTheSheetRect) {
  // A 100 x 50 cut of a 200 x 100 sheet at 50 pixels per unit: 2 x 1 units.
  Sprite sprite("s", 200, 100, Rect{50, 0, 100, 50});
  sprite.setPixelsPerUnit(50);
  auto* r = GameObject::create("sprite")->addComponent<SpriteRenderer>();
  r->setSprite(&sprite);
  r->color = Color{1, 0, 0, 1};
  EXPECT_TRUE(approxEqual(r->size(), Vector2{2, 1}));

  // Corners are named by vertex index, 0 and 2, not by where they end up: with both flips on, the
  // first corner lies above and to the right of the third.
  struct Case {
    // In pixels from the lower-left of the cut, not of the whole sheet: {50, 25} is the centre of
    // the 100 x 50 cut.
    Vector2 pivot;
    bool flipX, flipY;
    // lower-left / upper-right corner of the quad (object space) and the u, v at the first corner.
    Vector3 first, third;
    Vector2 uvFirst, uvThird;
  };
  // The UVs are the same in every case because they depend only on the cut: u runs from 50/200 =
  // 0.25 to 150/200 = 0.75, v from 0 to 50/100 = 0.5. In the last case the pivot is the
  // upper-right corner, so the plain quad spans (-2, -1) to (0, 0), and negating both axes gives
  // (2, 1) to (0, 0).
  const Case cases[] = {
      {{50, 25}, false, false, {-1, -0.5f, 0}, {1, 0.5f, 0}, {0.25f, 0}, {0.75f, 0.5f}},
      {{0, 0}, false, false, {0, 0, 0}, {2, 1, 0}, {0.25f, 0}, {0.75f, 0.5f}},
      // Flips mirror around the pivot and keep each texel with its corner.
      {{0, 0}, true, false, {0, 0, 0}, {-2, 1, 0}, {0.25f, 0}, {0.75f, 0.5f}},
      {{0, 0}, false, true, {0, 0, 0}, {2, -1, 0}, {0.25f, 0}, {0.75f, 0.5f}},
      {{100, 50}, true, true, {2, 1, 0}, {0, 0, 0}, {0.25f, 0}, {0.75f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pivot " << c.pivot.x << "," << c.pivot.y << " flip " << c.flipX << c.flipY);
    // The renderer still points at this sprite, so the new pivot has to show in the next build
    // without another setSprite().
    sprite.setPivot(c.pivot);
    r->flipX = c.flipX;
    r->flipY = c.flipY;
    auto meshes = build(*r);
    ASSERT_EQ(meshes.size(), 1u);
    const auto& v = meshes[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    expectNear(v[0].position, c.first, "first corner");
    expectNear(v[2].position, c.third, "opposite corner");
    EXPECT_TRUE(approxEqual(v[0].uv0, c.uvFirst));
    EXPECT_TRUE(approxEqual(v[2].uv0, c.uvThird));
    // Vertex 1 shares u with the first corner and v with the opposite one, which fixes the winding
    // as lower-left, upper-left, upper-right, lower-right before flips.
    EXPECT_TRUE(approxEqual(v[1].uv0, Vector2{c.uvFirst.x, c.uvThird.y}));
    EXPECT_EQ(v[0].color, (Color32{255, 0, 0, 255}));
    EXPECT_EQ(meshes[0].indices.size(), 6u);
  }
}

// Relies on the defaults of a new sprite: 100 pixels make one unit and the pivot is the centre, so
// the quad starts as -0.5 to 0.5 on both axes.
TEST_F(WorldMeshes, SpriteQuadIsPlacedByTheTransformAndUsesTheSpriteMaterialByDefault) {
  Sprite sprite("s", 100, 100);
  auto* go = GameObject::create("sprite");
  auto* r = go->addComponent<SpriteRenderer>();
  r->setSprite(&sprite);
  go->transform()->setPosition({3, 1, 0});
  go->transform()->setLocalScale({2, 2, 1});
  go->transform()->setLocalEulerAngles({0, 0, 90});
  auto meshes = build(*r);
  ASSERT_EQ(meshes.size(), 1u);
  // (-0.5, -0.5) scaled by 2 and turned a quarter: (1, -1), then moved.
  expectNear(meshes[0].vertices[0].position, {4, 0, 0}, "turned corner");
  EXPECT_EQ(meshes[0].material->shader(), "Sprites/Default");
  EXPECT_FALSE(meshes[0].useMaterialTexture);
  // A quarter turn maps a square onto itself, so the world box is just the unit quad scaled by 2
  // around the object's position, flat in z.
  Bounds b = r->bounds();
  expectNear(b.center, {3, 1, 0}, "bounds centre");
  expectNear(b.size, {2, 2, 0}, "bounds size");
  // No sprite: nothing to draw.
  r->setSprite(nullptr);
  EXPECT_TRUE(build(*r).empty());
}

// The first material() call clones the shared material and puts the clone in the renderer's slot;
// later calls return that same clone. Other renderers keep the original.
TEST_F(WorldMeshes, MaterialGivesTheRendererItsOwnCopyOnce) {
  Material shared("Unlit/Texture");
  shared.setColor(Color::blue());
  auto* r = GameObject::create("sprite")->addComponent<SpriteRenderer>();
  auto* other = GameObject::create("other")->addComponent<SpriteRenderer>();
  // Both share the per-runtime default until one asks for its own.
  EXPECT_EQ(r->sharedMaterial(), other->sharedMaterial());
  r->setSharedMaterial(&shared);
  other->setSharedMaterial(&shared);
  Material* own = r->material();
  // Fatal, because if both were the same object the recolouring below would change the shared
  // material and the later checks would mean nothing.
  ASSERT_NE(own, &shared);
  EXPECT_EQ(r->material(), own);
  // After the clone, the shared accessor reports it too, so the renderer no longer refers to the
  // original material.
  EXPECT_EQ(r->sharedMaterial(), own);
  EXPECT_EQ(own->shader(), "Unlit/Texture");
  own->setColor(Color::red());
  EXPECT_EQ(shared.color(), Color::blue());
  EXPECT_EQ(other->sharedMaterial(), &shared);
}

// One line set-up with its expected strip size. The triangle count is compared with the index
// count after multiplying by 3.
struct LineCase {
  std::vector<Vector3> points;
  int corners, caps;
  bool loop;
  size_t vertices, triangles;
};

// Without corner or cap vertices an open line of n points has 2n vertices and 2(n - 1) triangles,
// so the three-point ell gives 6 and 4. The other rows add corner and cap vertices, close the loop
// or repeat points.
TEST_F(WorldMeshes, LineVertexAndTriangleCounts) {
  const std::vector<Vector3> ell{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  const std::vector<Vector3> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // In the row with one corner and one cap vertex, the ends give 2 + 2 vertices, the join 1 + 3 =
  // 4 and the caps 1 each: 10 in all. The rounded square has four joins of 4 vertices, and 8
  // segment triangles plus 2 at each join make 16.
  const LineCase cases[] = {
      {ell, 0, 0, false, 6, 4},
      // One inner join with c corner vertices has c + 3 vertices and c + 1 triangles.
      {ell, 2, 0, false, 2 + 5 + 2, 4 + 3},
      // Each end gets k more vertices and k triangles.
      {ell, 0, 3, false, 6 + 6, 4 + 6},
      {ell, 1, 1, false, 2 + 4 + 2 + 2, 4 + 2 + 2},
      // A loop joins at every point and has no caps.
      {square, 0, 4, true, 8, 8},
      {square, 1, 0, true, 4 * 4, 8 + 4 * 2},
      // Repeated points count once; fewer than two distinct points draw nothing.
      {{{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 0, 0, false, 4, 2},
      {{{1, 1, 0}}, 0, 0, false, 0, 0},
      {{{1, 1, 0}, {1, 1, 0}}, 3, 3, false, 0, 0},
  };
  auto* line = GameObject::create("line")->addComponent<LineRenderer>();
  for (const LineCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.points.size() << " points, corners " << c.corners << ", caps " << c.caps
                                      << (c.loop ? ", loop" : ""));
    line->setPositions(c.points);
    line->setNumCornerVertices(c.corners);
    line->setNumCapVertices(c.caps);
    line->loop = c.loop;
    // Declared inside the loop so that each case is counted from empty buffers.
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    line->buildStrip(*camera, v, idx);
    EXPECT_EQ(v.size(), c.vertices);
    EXPECT_EQ(idx.size(), c.triangles * 3);
    // Every index must refer to a vertex of this strip; the fatal check stops at the first stray
    // one instead of reporting it for the rest of the buffer.
    for (uint32_t i : idx) ASSERT_LT(i, v.size());
  }
}

// The points are unevenly spaced on purpose for the numbers: the middle one is 1 unit into a
// length of 4, so values must follow distance (0.25) and not point index (0.5).
TEST_F(WorldMeshes, LineWidthAndColourRunAlongItsLength) {
  auto* line = GameObject::create("line")->addComponent<LineRenderer>();
  line->setPositions({{0, 0, 0}, {1, 0, 0}, {4, 0, 0}});
  line->startWidth = 1;
  line->endWidth = 3;
  line->setStartColor(Color::red());
  line->setEndColor(Color::blue());
  std::vector<Vertex> v;
  std::vector<uint32_t> idx;
  line->buildStrip(*camera, v, idx);
  ASSERT_EQ(v.size(), 6u);
  // Fractions of the length 0, 0.25, 1: widths 1, 1.5, 3, straight across the line (in y).
  const float widths[] = {1, 1.5f, 3};
  for (int i = 0; i < 3; ++i) {
    // Vertices come in pairs, 2i on the left and 2i + 1 on the right of point i, so their distance
    // is the width there: 1 + (3 - 1) * 0.25 = 1.5 at the middle point.
    EXPECT_NEAR(Vector3::distance(v[2 * i].position, v[2 * i + 1].position), widths[i], 1e-4f) << "point " << i;
    EXPECT_NEAR(v[2 * i].position.x, v[2 * i + 1].position.x, 1e-5f);
    EXPECT_GT(v[2 * i].position.y, v[2 * i + 1].position.y) << "left edge above for a line to the right";
  }
  EXPECT_EQ(v[0].color, (Color32{255, 0, 0, 255}));
  // A quarter of the way from red to blue: 255 * 0.75 = 191.25 gives 191, and 255 * 0.25 = 63.75
  // rounds to 64.
  EXPECT_EQ(v[2].color, (Color32{191, 0, 64, 255}));
  EXPECT_EQ(v[5].color, (Color32{0, 0, 255, 255}));
  EXPECT_NEAR(v[2].uv0.x, 0.25f, 1e-5f);

  // A width curve takes over, times the multiplier.
  line->widthCurve = AnimationCurve::linear(0, 2, 1, 0);
  line->widthMultiplier = 0.5f;
  // The curve falls from 2 to 0 and is halved by the multiplier, giving 1, 0.5 and 0. The end
  // width of 3 set earlier no longer counts.
  EXPECT_NEAR(line->widthAt(0), 1.f, 1e-5f);
  EXPECT_NEAR(line->widthAt(0.5f), 0.5f, 1e-5f);
  EXPECT_NEAR(line->widthAt(1), 0.f, 1e-5f);
}

// Builds the same right-angle corner twice, first as a plain mitre with one inner and one outer
// vertex, then with corner vertices that replace the outer one by an arc.
TEST_F(WorldMeshes, LineJoinsMitreOrRoundTheOuterSide) {
  auto* line = GameObject::create("line")->addComponent<LineRenderer>();
  line->setPositions({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  line->startWidth = line->endWidth = 1;
  std::vector<Vertex> v;
  std::vector<uint32_t> idx;
  line->buildStrip(*camera, v, idx);
  // The corner's mitre sits half a width off both edges: (2 - 0.5, 0.5) inside, (2.5, -0.5) outside.
  expectNear(v[2].position, {1.5f, 0.5f, 0}, "inner mitre");
  expectNear(v[3].position, {2.5f, -0.5f, 0}, "outer mitre");

  line->setNumCornerVertices(3);
  // The buffers still hold the mitred strip; without clearing them, the size and index checks
  // below could not describe the second strip alone.
  v.clear();
  idx.clear();
  line->buildStrip(*camera, v, idx);
  // Three corner vertices make a join of 3 + 3 = 6: one inner vertex and five on the arc, between
  // the pairs at the two ends.
  ASSERT_EQ(v.size(), 2u + 6u + 2u);
  expectNear(v[2].position, {1.5f, 0.5f, 0}, "inner vertex");
  // The outer arc: 5 points half a width from the corner, from straight below to straight right.
  for (int i = 3; i < 8; ++i) EXPECT_NEAR(Vector3::distance(v[i].position, {2, 0, 0}), 0.5f, 1e-4f) << i;
  expectNear(v[3].position, {2, -0.5f, 0}, "arc start");
  expectNear(v[7].position, {2.5f, 0, 0}, "arc end");
  // Five arc points cover 90 degrees in steps of 22.5, so the third lies at 45 degrees: 0.5 *
  // sqrt(0.5), about 0.354, right of and below the corner.
  const float s = 0.5f * std::sqrt(0.5f);
  expectNear(v[5].position, {2 + s, -s, 0}, "arc middle");
}

// With the default width of 1 a cap reaches half a unit past the end. Its single vertex follows
// the pair of its own end, so the start tip is vertex 2 and the end tip is the last vertex.
TEST_F(WorldMeshes, LineCapsAreHalfDiscsBeyondTheEnds) {
  auto* line = GameObject::create("line")->addComponent<LineRenderer>();
  line->setPositions({{0, 0, 0}, {2, 0, 0}});
  line->setNumCapVertices(1);
  std::vector<Vertex> v;
  std::vector<uint32_t> idx;
  line->buildStrip(*camera, v, idx);
  ASSERT_EQ(v.size(), 6u);
  expectNear(v[2].position, {-0.5f, 0, 0}, "start cap tip");
  expectNear(v[5].position, {2.5f, 0, 0}, "end cap tip");
}

// Covers two ways to choose the direction in which the strip widens: from the camera's view first,
// then from the object's own plane, with the camera left where it was.
TEST_F(WorldMeshes, LineFacesTheCameraOrLiesInTheObjectPlane) {
  auto* go = GameObject::create("line");
  auto* line = go->addComponent<LineRenderer>();
  // A line along z, seen by a perspective camera from above: the strip opens across x.
  camera->orthographic = false;
  camera->transform()->setPosition({0, 10, 0});
  camera->transform()->setLocalEulerAngles({90, 0, 0});
  line->setPositions({{0, 0, 0}, {0, 0, 4}});
  std::vector<Vertex> v;
  std::vector<uint32_t> idx;
  line->buildStrip(*camera, v, idx);
  ASSERT_EQ(v.size(), 4u);
  // The absolute value leaves open which vertex of the pair is on which side; only the width
  // across x matters here.
  EXPECT_NEAR(std::fabs(v[0].position.x - v[1].position.x), 1.f, 1e-4f);
  EXPECT_NEAR(v[0].position.y, 0.f, 1e-4f);

  // TransformZ: in the object's XY plane whatever the camera; local positions follow the object.
  line->alignment = LineAlignment::TransformZ;
  // Positions are now local, so the object's move to x = 5 shifts the line to 5 .. 7, and the
  // bounds centre to 6.
  line->useWorldSpace = false;
  go->transform()->setPosition({5, 0, 0});
  line->setPositions({{0, 0, 0}, {2, 0, 0}});
  v.clear();
  idx.clear();
  line->buildStrip(*camera, v, idx);
  ASSERT_EQ(v.size(), 4u);
  expectNear(v[0].position, {5, 0.5f, 0}, "left of the start");
  expectNear(v[3].position, {7, -0.5f, 0}, "right of the end");
  EXPECT_NEAR(line->bounds().center.x, 6.f, 1e-4f);
}

// Bad indices change nothing and reads past the end give a zero vector, while counts are clamped:
// a negative position count becomes 0 and 500 corner vertices become 90.
TEST_F(WorldMeshes, LinePositionsOutOfRangeAreIgnored) {
  auto* line = GameObject::create("line")->addComponent<LineRenderer>();
  line->setPositionCount(2);
  line->setPosition(1, {1, 2, 3});
  // Index 2 is the first past the end of two positions. Writing there must not grow the list,
  // which the count below confirms.
  line->setPosition(2, {9, 9, 9});
  line->setPosition(-1, {9, 9, 9});
  EXPECT_EQ(line->positionCount(), 2);
  EXPECT_EQ(line->getPosition(1), (Vector3{1, 2, 3}));
  EXPECT_EQ(line->getPosition(5), Vector3{});
  line->setPositionCount(-3);
  EXPECT_EQ(line->positionCount(), 0);
  line->setNumCornerVertices(500);
  EXPECT_EQ(line->numCornerVertices(), 90);
}

// The quad is split into two triangles that share vertices 0 and 2, one per sub-mesh, so each can
// be matched with a material slot of its own.
TEST_F(WorldMeshes, MeshRendererDrawsEachSubMeshWithItsMaterialInWorldSpace) {
  Mesh mesh("quad");
  mesh.setVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  mesh.setColors({Color::red(), Color::green(), Color::blue(), Color::white()});
  mesh.setSubMeshCount(2);
  ASSERT_TRUE(mesh.setTriangles({0, 1, 2}, 0).ok());
  ASSERT_TRUE(mesh.setTriangles({2, 3, 0}, 1).ok());
  EXPECT_EQ(mesh.triangles(), (std::vector<int32_t>{0, 1, 2, 2, 3, 0}));
  expectNear(mesh.bounds().center, {0.5f, 0.5f, 0}, "mesh bounds");

  auto* go = GameObject::create("mesh");
  go->addComponent<MeshFilter>()->setSharedMesh(&mesh);
  auto* r = go->addComponent<MeshRenderer>();
  go->transform()->setPosition({0, 0, 5});
  // No material: the default draws every sub-mesh.
  auto meshes = build(*r);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0].material->shader(), "Unlit/VertexColor");
  expectNear(meshes[1].vertices[2].position, {1, 1, 5}, "placed vertex");
  EXPECT_EQ(meshes[0].vertices[1].color, (Color32{0, 255, 0, 255}));
  // Sub-mesh indices are not renumbered from zero; they still refer to the mesh's full vertex
  // list.
  EXPECT_EQ(meshes[1].indices, (std::vector<uint32_t>{2, 3, 0}));

  // One slot: only the first sub-mesh draws.
  Material a("Unlit/VertexColor"), b("Unlit/Texture");
  r->setSharedMaterials({&a});
  meshes = build(*r);
  ASSERT_EQ(meshes.size(), 1u);
  // Compared by address: the renderer hands out the very material it was given, not a copy.
  EXPECT_EQ(meshes[0].material, &a);
  r->setSharedMaterials({&a, &b});
  meshes = build(*r);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[1].material, &b);
  expectNear(r->bounds().center, {0.5f, 0.5f, 5}, "renderer bounds");
}

// A refused setTriangles() returns InvalidArgument and leaves the previous triangles in place.
TEST_F(WorldMeshes, MeshRefusesTrianglesItCannotDraw) {
  // Has to exist before the failing calls so that their error messages are captured.
  testsupport::LogCapture log;
  Mesh mesh("m");
  mesh.setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ASSERT_TRUE(mesh.setTriangles({0, 1, 2}).ok());
  // Three refusals: index 3 with only vertices 0 to 2, a count that isn't a multiple of three, and
  // a sub-mesh index beyond the single one the mesh has.
  EXPECT_EQ(mesh.setTriangles({0, 1, 3}).error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(mesh.setTriangles({0, 1}).error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(mesh.setTriangles({0, 1, 2}, 4).error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(mesh.triangles(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(log.contains(LogType::Error, "out of range"));
  // Fewer vertices drop the triangles that no longer fit.
  mesh.setVertices({{0, 0, 0}, {1, 0, 0}});
  EXPECT_TRUE(mesh.triangles().empty());
  mesh.setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  ASSERT_TRUE(mesh.setTriangles({0, 1, 2}).ok());
  mesh.clear();
  EXPECT_EQ(mesh.vertexCount(), 0);
  // Clearing goes back to one empty sub-mesh, not to none.
  EXPECT_EQ(mesh.subMeshCount(), 1);
  EXPECT_TRUE(mesh.triangles().empty());
}

// The first mesh() call copies the shared mesh with its triangles and normals, and further calls
// return that copy, so edits through it leave the shared mesh alone.
TEST_F(WorldMeshes, MeshFilterMeshIsAnOwnCopy) {
  Mesh shared("shared");
  shared.setVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  shared.setNormals(std::vector<Vector3>(3, Vector3{0, 0, -1}));
  ASSERT_TRUE(shared.setTriangles({0, 1, 2}).ok());
  auto* f = GameObject::create("mesh")->addComponent<MeshFilter>();
  f->setSharedMesh(&shared);
  Mesh* own = f->mesh();
  ASSERT_NE(own, &shared);
  EXPECT_EQ(f->mesh(), own);
  EXPECT_EQ(own->triangles(), shared.triangles());
  EXPECT_EQ(own->normals(), shared.normals());
  own->setVertices({{5, 5, 5}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(shared.vertices()[0], Vector3{});
}

}  // namespace
}  // namespace engine::render
