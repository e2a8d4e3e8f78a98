// Dictionary conveniences, read-only views, rethrowing, flags, partial overwrites, transform
// setters, component lookup and the world rectangle of an interface element.
#include "util/GlobalExtensionMethods.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "engine/core/Runtime.h"
#include "engine/render/Renderer.h"
#include "engine/render/Renderers.h"
#include "support/TestSupport.h"

using namespace halvorn;
namespace ext = halvorn::GlobalExtensionMethods;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

namespace {

TEST(GlobalExtensionMethodsTest, GetOrDefaultNeverAddsAKey) {
  std::map<std::string, int> d{{"a", 1}};
  EXPECT_EQ(ext::GetOrDefault(d, "a", 7), 1);
  EXPECT_EQ(ext::GetOrDefault(d, "b", 7), 7);
  int calls = 0;
  // The default can be a function of the key: "abc" has 3 characters and gives 30. Counting the
  // calls shows that the function is not run for a key that exists.
  auto factory = [&calls](const std::string& key) {
    ++calls;
    return int(key.size()) * 10;
  };
  EXPECT_EQ(ext::GetOrDefault(d, "abc", factory), 30);
  EXPECT_EQ(ext::GetOrDefault(d, "a", factory), 1);
  EXPECT_EQ(calls, 1);  // only for the missing key
  // The size is checked as well as the names, since a lookup with operator[] would have inserted
  // the missing keys without a visible sign.
  EXPECT_EQ(d.size(), 1u);
  EXPECT_FALSE(d.contains("b"));
  EXPECT_FALSE(d.contains("abc"));
}

TEST(GlobalExtensionMethodsTest, GetOrAddStoresTheDefaultOnce) {
  std::unordered_map<int, std::string> d;
  // The result is a reference into the dictionary, so the appended "!" lands in the stored value.
  // The next call finds "first!" and drops its own default.
  ext::GetOrAdd(d, 1, std::string("first")) += "!";
  EXPECT_EQ(ext::GetOrAdd(d, 1, std::string("second")), "first!");
  EXPECT_EQ(d.size(), 1u);

  int calls = 0;
  auto factory = [&calls](const int& key) {
    ++calls;
    return std::to_string(key * 2);
  };
  // The first call computes "8" from key 4 and stores it; the second reads the stored value, so
  // the factory count stays at 1.
  EXPECT_EQ(ext::GetOrAdd(d, 4, factory), "8");
  EXPECT_EQ(ext::GetOrAdd(d, 4, factory), "8");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(d.at(4), "8");
  EXPECT_EQ(d.size(), 2u);
}

TEST(GlobalExtensionMethodsTest, IncrementStartsFromTheDefaultOfAMissingKey) {
  std::map<std::string, int> d;
  // The arguments after the key are the amount and then the starting value. A missing key stores
  // start plus amount, so "score" becomes 10 - 3 = 7, while the existing "hits" goes from 1 to 6
  // and ignores the 100.
  EXPECT_EQ(ext::Increment(d, "hits", 1, 0), 1);
  EXPECT_EQ(d.at("hits"), 1);
  EXPECT_EQ(ext::Increment(d, "hits", 5, 100), 6);  // the default only counts for a missing key
  EXPECT_EQ(ext::Increment(d, "score", -3, 10), 7);
  EXPECT_EQ(d.at("score"), 7);
}

TEST(GlobalExtensionMethodsTest, ReadOnlyViewsShareTheStorage) {
  std::map<std::string, int> d{{"a", 1}};
  auto view = ext::AsReadOnly(d);
  // Added after the view was made: a view that had copied the dictionary would still report one
  // entry.
  d["b"] = 2;
  EXPECT_EQ(view.size(), 2u);
  EXPECT_TRUE(view.contains("b"));
  EXPECT_EQ(view.at("b"), 2);
  EXPECT_THROW(view.at("zz"), std::out_of_range);
  // The same operations read a read-only dictionary.
  EXPECT_EQ(ext::GetOrDefault(view, "a", 0), 1);
  EXPECT_EQ(ext::GetOrDefault(view, "c", -1), -1);

  std::vector<int> values{1, 2, 3};
  auto span = ext::AsReadOnly(values);
  // Changes an element and not the length. Growing the vector could move its storage and leave the
  // span pointing at the old place.
  values[1] = 20;
  ASSERT_EQ(span.size(), 3u);
  EXPECT_EQ(span[1], 20);
  EXPECT_EQ(span.data(), values.data());
}

TEST(GlobalExtensionMethodsTest, ThrowRaisesTheSameErrorObjectAgain) {
  std::exception_ptr caught;
  const std::runtime_error* original = nullptr;
  try {
    throw std::runtime_error("boom");
  } catch (const std::runtime_error& e) {
    // `caught` keeps the exception object alive after this handler ends, so the address saved in
    // `original` can still be compared below.
    caught = std::current_exception();
    original = &e;
  }
  try {
    ext::Throw(caught);
    FAIL() << "Throw returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
    EXPECT_EQ(&e, original);  // not a copy: the first raise's object
  }
  // The typed form lets the rethrow stand where a value is expected, here as the return expression
  // of a function that returns int.
  auto typed = [&]() -> int { return ext::Throw<int>(caught); };
  EXPECT_THROW(typed(), std::runtime_error);
  // Rethrowing an empty exception_ptr with the standard function is undefined, so Throw has to
  // turn it into an ordinary error first.
  EXPECT_THROW(ext::Throw(std::exception_ptr()), std::invalid_argument);
}

TEST(GlobalExtensionMethodsTest, FlagArithmetic) {
  struct Case {
    int64_t value, flag;
    bool has;
    int64_t set, unset, flip;
  };
  // HasFlag asks for all bits of the flag: 6 is 110 and 3 is 011, they share just 010, so the
  // answer is false. Setting then gives 111 = 7, clearing 100 = 4 and flipping 101 = 5. A flag of
  // 0 asks for nothing, so it counts as present and changes nothing. The row with bit 40 would
  // fail if the work were done in 32 bits.
  const Case cases[] = {
      {6, 2, true, 6, 4, 4},
      {6, 3, false, 7, 4, 5},
      {6, 0, true, 6, 6, 6},
      {0, 1, false, 1, 0, 1},
      {-1, int64_t(1) << 40, true, -1, -1 - (int64_t(1) << 40), -1 - (int64_t(1) << 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.flag));
    EXPECT_EQ(ext::HasFlag(c.value, c.flag), c.has);
    EXPECT_EQ(ext::SetFlag(c.value, c.flag), c.set);
    EXPECT_EQ(ext::UnsetFlag(c.value, c.flag), c.unset);
    EXPECT_EQ(ext::FlipFlag(c.value, c.flag), c.flip);
  }
  // 32-bit values keep their type, including the sign bit.
  static_assert(std::is_same_v<decltype(ext::SetFlag(int32_t(0), 1)), int32_t>);
  // Bit 31 is the sign bit of an int32_t. Setting it must keep the low bit and give a negative
  // 32-bit number, not a widened positive one.
  EXPECT_EQ(ext::SetFlag(int32_t(1), int32_t(0x80000000u)), int32_t(0x80000001u));
  EXPECT_TRUE(ext::HasFlag(uint32_t(0xF0F0F0F0u), 0x00F00000u));
  EXPECT_EQ(ext::FlipFlag(uint32_t(0xFFFFFFFFu), 0x0Fu), 0xFFFFFFF0u);
}

// An empty optional means "keep", and arguments left off at the end count as empty. Zero is an
// ordinary value: the 0.f given for x replaces the 1, so "not given" cannot be tested by comparing
// with zero.
TEST(GlobalExtensionMethodsTest, OverwriteReplacesOnlyTheGivenComponents) {
  EXPECT_EQ(ext::Overwrite(Vector3{1, 2, 3}, std::nullopt, 5.f), (Vector3{1, 5, 3}));
  EXPECT_EQ(ext::Overwrite(Vector3{1, 2, 3}), (Vector3{1, 2, 3}));
  EXPECT_EQ(ext::Overwrite(Vector3{1, 2, 3}, 0.f, std::nullopt, -1.f), (Vector3{0, 2, -1}));
  EXPECT_EQ(ext::Overwrite(Vector2{1, 2}, std::nullopt, 9.f), (Vector2{1, 9}));
  EXPECT_EQ(ext::Overwrite(Vector4{1, 2, 3, 4}, std::nullopt, std::nullopt, std::nullopt, 0.f), (Vector4{1, 2, 3, 0}));
  EXPECT_EQ(ext::Overwrite(engine::Vector2Int{1, 2}, std::nullopt, -7), (engine::Vector2Int{1, -7}));
  EXPECT_EQ(ext::Overwrite(engine::Vector3Int{1, 2, 3}, 4, std::nullopt, 6), (engine::Vector3Int{4, 2, 6}));
  EXPECT_EQ(ext::Overwrite(engine::Vector3Int{1, 2, 3}), (engine::Vector3Int{1, 2, 3}));
  const engine::Color c = ext::Overwrite(engine::Color{0.1f, 0.2f, 0.3f, 0.4f}, std::nullopt, 1.f, std::nullopt, 0.f);
  // Exact comparison is right for these floats, because each component is copied and not
  // calculated.
  EXPECT_EQ(c.r, 0.1f);
  EXPECT_EQ(c.g, 1.f);
  EXPECT_EQ(c.b, 0.3f);
  EXPECT_EQ(c.a, 0.f);
}

class SceneExtensionsTest : public ::testing::Test {
 protected:
  // Transform values pass through parent matrices and rotations, so they are compared with a
  // tolerance of 1e-4 on each axis.
  static bool near(Vector3 a, Vector3 b) {
    return std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f;
  }
  // Declared before the runtime, so it is constructed first and destroyed last and is in place for
  // the runtime's start and shutdown.
  testsupport::LogCapture logs;
  engine::Runtime rt;
};

TEST_F(SceneExtensionsTest, TransformSettersKeepTheComponentsNotGivenAndChain) {
  auto* parent = engine::GameObject::create("P")->transform();
  auto* child = engine::GameObject::create("C")->transform();
  child->setParent(parent, false);
  parent->setPosition({10, 0, 0});
  child->setLocalPosition({1, 2, 3});

  // World setters work in world space: only y of the world position changes.
  engine::Transform& same = ext::SetPosition(*child, std::nullopt, 7.f);
  EXPECT_EQ(&same, child);
  EXPECT_TRUE(near(child->position(), {11, 7, 3}));
  EXPECT_TRUE(near(child->localPosition(), {1, 7, 3}));

  // The inner call returns the transform it changed, so the outer one continues from (0, 0, 0) and
  // fills in z alone.
  ext::SetLocalPosition(ext::SetLocalPosition(*child, Vector3{0, 0, 0}), std::nullopt, std::nullopt, 4.f);
  EXPECT_TRUE(near(child->localPosition(), {0, 0, 4}));
  EXPECT_TRUE(near(child->position(), {10, 0, 4}));

  // A single number sets x and is not a uniform scale; y and z stay at 1.
  ext::SetLocalScale(*child, 2.f);
  EXPECT_TRUE(near(child->localScale(), {2, 1, 1}));
  ext::SetLocalScale(*child, Vector3{3, 3, 3});
  EXPECT_TRUE(near(child->localScale(), {3, 3, 3}));

  ext::SetLocalEulerAngles(*child, std::nullopt, 90.f);
  EXPECT_TRUE(near(child->localEulerAngles(), {0, 90, 0}));
  // Turning the parent separates world angles from local ones, so the checks that follow can tell
  // whether a setter uses the right space.
  parent->setLocalEulerAngles({0, 0, 30});
  ext::SetEulerAngles(*child, std::nullopt, std::nullopt, 45.f);
  EXPECT_NEAR(child->eulerAngles().z, 45.f, 1e-3f);
  EXPECT_NEAR(child->eulerAngles().y, 90.f, 1e-3f);

  const auto q = engine::Quaternion::euler({0, 0, 60});
  ext::SetRotation(*child, q);
  EXPECT_NEAR(child->eulerAngles().z, 60.f, 1e-3f);
  EXPECT_NEAR(child->localEulerAngles().z, 30.f, 1e-3f);  // under the parent's 30
  // The same rotation given as a local one: now the local angle is 60, where the world setter had
  // left it at 30.
  ext::SetLocalRotation(*child, q);
  EXPECT_NEAR(child->localEulerAngles().z, 60.f, 1e-3f);
  ext::SetEulerAngles(*child, Vector3{0, 0, 0});
  EXPECT_TRUE(near(child->eulerAngles(), {0, 0, 0}));
}

TEST_F(SceneExtensionsTest, SetColorOfASpriteRendererReachesWhatIsDrawn) {
  auto* g = engine::GameObject::create("Sprite");
  auto* renderer = g->addComponent<engine::render::SpriteRenderer>();
  // The renderer is given a pointer to this local, so the sprite has to live until the frame has
  // been built.
  engine::Sprite sprite("white", 4, 4);
  renderer->setSprite(&sprite);
  renderer->color = engine::Color{0.2f, 0.4f, 0.6f, 0.8f};

  // Only the components given change; the renderer comes back for chaining.
  engine::render::SpriteRenderer& same = ext::SetColor(*renderer, std::nullopt, 1.f, std::nullopt, 0.5f);
  EXPECT_EQ(&same, renderer);
  EXPECT_EQ(renderer->color, (engine::Color{0.2f, 1.f, 0.6f, 0.5f}));
  // The full colour is set first, then blue alone is raised to 1. That gives (1, 0, 1, 1), which
  // is the (255, 0, 255, 255) expected in the vertices below.
  ext::SetColor(ext::SetColor(*renderer, engine::Color{1, 0, 0, 1}), std::nullopt, std::nullopt, 1.f);
  EXPECT_EQ(renderer->color, (engine::Color{1, 0, 1, 1}));

  // The colour is on every vertex of the sprite's quad in the frame a camera draws.
  auto* cam = engine::GameObject::create("Camera")->addComponent<engine::Camera>();
  cam->orthographic = true;
  cam->transform()->setPosition({0, 0, -10});
  engine::render::Frame frame = engine::render::buildFrame();
  // Counted because the loops would pass without checking anything if the frame were empty. One
  // quad has 4 vertices.
  size_t coloured = 0;
  for (const auto& pass : frame.passes)
    for (const auto& v : pass.vertices) {
      EXPECT_EQ(v.color, (engine::Color32{255, 0, 255, 255}));
      ++coloured;
    }
  EXPECT_EQ(coloured, 4u);
}

// A component without behaviour that no other code here adds, so the one found on the object must
// come from the call under test.
struct Marker : engine::Component {
  ENGINE_OBJECT(Marker, engine::Component)
};

TEST_F(SceneExtensionsTest, GetOrAddComponentAddsOnlyWhenMissing) {
  engine::GameObject* g = engine::GameObject::create("G");
  Marker* first = ext::GetOrAddComponent<Marker>(g);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->gameObject(), g);
  EXPECT_EQ(ext::GetOrAddComponent<Marker>(g), first);
  // Through another component of the same object.
  EXPECT_EQ(ext::GetOrAddComponent<Marker>(g->transform()), first);
  EXPECT_EQ(g->getComponents<Marker>().size(), 1u);
  // The casts choose the overload, as a bare nullptr fits both pointer types. A null object or
  // component gives null and creates nothing.
  EXPECT_EQ(ext::GetOrAddComponent<Marker>(static_cast<engine::GameObject*>(nullptr)), nullptr);
  EXPECT_EQ(ext::GetOrAddComponent<Marker>(static_cast<const engine::Component*>(nullptr)), nullptr);

  engine::Component* asBase = ext::StaticCast<engine::Component*>(first);
  EXPECT_EQ(asBase, first);
}

TEST_F(SceneExtensionsTest, ScreenRectIsTheWorldRectangleOfTheCorners) {
  // The second argument creates the object with a RectTransform, which the static_cast depends on
  // because it does no check at run time.
  auto* root = static_cast<engine::RectTransform*>(engine::GameObject::create("Root", true)->transform());
  auto* item = static_cast<engine::RectTransform*>(engine::GameObject::create("Item", true)->transform());
  item->setParent(root, false);
  root->setPosition({100, 50, 0});
  root->setLocalScale({2, 2, 1});
  item->setSizeDelta({40, 20});
  // With the pivot in the lower-left corner, the element's position is that corner, which makes
  // the expected numbers easy to follow.
  item->setPivot({0, 0});
  item->setAnchoredPosition({5, 5});

  const engine::Rect r = ext::GetScreenRect(*item);
  // Lower-left: 100 + 2 * 5 = 110, 50 + 2 * 5 = 60; size doubled by the parent's scale.
  EXPECT_NEAR(r.x, 110.f, 1e-4f);
  EXPECT_NEAR(r.y, 60.f, 1e-4f);
  EXPECT_NEAR(r.width, 80.f, 1e-4f);
  EXPECT_NEAR(r.height, 40.f, 1e-4f);

  // A mirrored element gives a negative size: upper-right minus lower-left, as they lie.
  item->setLocalScale({-1, 1, 1});
  const engine::Rect m = ext::GetScreenRect(*item);
  EXPECT_NEAR(m.x, 110.f, 1e-4f);
  EXPECT_NEAR(m.width, -80.f, 1e-4f);
}

TEST_F(SceneExtensionsTest, CanvasIsTheNearestOneUpTheTree) {
  auto* outer = engine::GameObject::create("Outer", true);
  auto* outerCanvas = outer->addComponent<engine::ui::Canvas>();
  auto* inner = engine::GameObject::create("Inner", true);
  inner->transform()->setParent(outer->transform(), false);
  auto* item = engine::GameObject::create("Item", true);
  item->transform()->setParent(inner->transform(), false);
  auto* rt = static_cast<engine::RectTransform*>(item->transform());
  // The middle object has no canvas yet, so the search passes it and reaches the outer one. Once
  // the middle object gets its own, the same call must return that, so an earlier answer cannot be
  // reused.
  EXPECT_EQ(ext::GetCanvas(*rt), outerCanvas);
  auto* innerCanvas = inner->addComponent<engine::ui::Canvas>();
  EXPECT_EQ(ext::GetCanvas(*rt), innerCanvas);
  auto* loose = static_cast<engine::RectTransform*>(engine::GameObject::create("Loose", true)->transform());
  EXPECT_EQ(ext::GetCanvas(*loose), nullptr);
}

TEST_F(SceneExtensionsTest, SetScreenRectPlacesTheElementOverTheScreenRectangle) {
  // Without a camera screen pixels are world units (an overlay canvas).
  auto* plain = static_cast<engine::RectTransform*>(engine::GameObject::create("Plain", true)->transform());
  // Pivot and both anchors are set to zero, so that the position is the lower-left corner and
  // sizeDelta is the full size.
  ASSERT_TRUE(ext::SetScreenRect(*plain, engine::Rect{10, 20, 300, 40}));
  EXPECT_EQ(plain->pivot(), (Vector2{0, 0}));
  EXPECT_EQ(plain->anchorMin(), (Vector2{0, 0}));
  EXPECT_EQ(plain->anchorMax(), (Vector2{0, 0}));
  EXPECT_EQ(plain->sizeDelta(), (Vector2{300, 40}));
  EXPECT_EQ(plain->position(), (Vector3{10, 20, 0}));
  // The round trip through GetScreenRect gives the rectangle back.
  const engine::Rect back = ext::GetScreenRect(*plain);
  EXPECT_EQ(back, (engine::Rect{10, 20, 300, 40}));

  // Through an orthographic camera of size 5 on a 200 x 100 target: 10 pixels per world unit,
  // the screen centre at the camera's position (0, 0).
  auto* camObj = engine::GameObject::create("Cam");
  auto* cam = camObj->addComponent<engine::Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 5;
  cam->setTargetSize(200, 100);
  camObj->transform()->setPosition({0, 0, -10});
  auto* item = static_cast<engine::RectTransform*>(engine::GameObject::create("Item", true)->transform());
  // Pixel (100, 50) is the centre of the 200 x 100 target and maps to world (0, 0). At 10 pixels
  // per unit, 20 x 10 pixels become 2 x 1 units.
  ASSERT_TRUE(ext::SetScreenRect(*item, engine::Rect{100, 50, 20, 10}, cam));
  EXPECT_NEAR(item->position().x, 0, 1e-4);
  EXPECT_NEAR(item->position().y, 0, 1e-4);
  EXPECT_NEAR(item->sizeDelta().x, 2, 1e-4);
  EXPECT_NEAR(item->sizeDelta().y, 1, 1e-4);

  // A plane seen edge-on cannot take the points: the element stays as it was.
  item->setRotation(engine::Quaternion::euler({0, 90, 0}));
  // A size that differs from both the earlier 2 x 1 and anything the call would set, so a partial
  // change before the failure would show.
  item->setSizeDelta({7, 7});
  EXPECT_FALSE(ext::SetScreenRect(*item, engine::Rect{0, 0, 20, 10}, cam));
  EXPECT_EQ(item->sizeDelta(), (Vector2{7, 7}));
}

TEST(GlobalExtensionMethodsTest, ToSingleEnumerableHoldsOnlyItsArgument) {
  // The temporary string is gone after this line, so the result must hold its own copy.
  const auto one = ext::ToSingleEnumerable(std::string("x"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.front(), "x");
}

}  // namespace
