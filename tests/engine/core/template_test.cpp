// Templates: the component registry, instantiation from JSON text, failure without leftovers,
// deep copies of live trees with their references, serialisation round trips and scene files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../math/test_helpers.h"
#include "core_support.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Resources.h"
#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "support/TestSupport.h"

using namespace engine;
using coretest::journal;
using coretest::journalOf;
using coretest::Probe;
using nlohmann::json;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The fixed int32_t base lets the registry treat this enum as a whole number: its field is
// reported as FieldKind::Int, and the template value 2 reads as Fast. The numbers are therefore
// part of the JSON form, and renumbering them changes what a template means.
enum class Mode : int32_t { Off = 0, Slow = 1, Fast = 2 };

// A component with a field of every kind; its awake notes what it can see at that moment.
class TplWidget : public Behaviour {
  ENGINE_OBJECT(TplWidget, Behaviour)

 public:
  // These initialisers are what a rejected read must leave in place.
  // FieldsOfTheWrongKindKeepTheirDefaults compares against them, so changing one here changes what
  // that test has to expect.
  bool flag = false;
  int32_t count = 0;
  float speed = 0;
  std::string label;
  Vector3 offset{};
  Color tint{};
  Rect area{};
  Quaternion turn{};
  Mode mode = Mode::Off;
  std::vector<int32_t> numbers;
  Ref<GameObject> target;
  Ref<TplWidget> peer;
  Ref<Object> asset;
  // The pair has no storage of its own and works through speed. A speed of 1.5 reads as 3, and
  // setting 3 stores 1.5 again, so a template that carries both names with agreeing values ends
  // the same in either order.
  float doubled() const { return speed * 2; }
  void setDoubled(float v) { speed = v / 2; }

  // The list is a function-local static shared by all widgets, so it outlives any one object and
  // any one test. Whoever compares it must clear it first; the fixture's constructor does so, and
  // some tests do it again midway.
  static Strings& awakeNotes() {
    static Strings notes;
    return notes;
  }

 protected:
  void awake() override {
    // The note copies text at this moment, so later changes to the widget do not alter it. An
    // empty reference prints "null", while a peer that exists but has no label prints nothing
    // after "peer=", and the deep copy test relies on that difference.
    awakeNotes().push_back(name() + ": label=" + label + " target=" + (target ? target->name() : "null") + " peer=" +
                           (peer ? peer->label : "null") + " children=" + std::to_string(transform()->childCount()));
  }
};

void registerWidget() {
  // The strings are the keys used under "fields" in the templates below, and they must match
  // exactly. "doubled" is the one entry that goes through a getter and a setter instead of a
  // member pointer.
  ComponentRegistry::add<TplWidget>()
      .field("flag", &TplWidget::flag)
      .field("count", &TplWidget::count, "how many")
      .field("speed", &TplWidget::speed)
      .field("label", &TplWidget::label)
      .field("offset", &TplWidget::offset)
      .field("tint", &TplWidget::tint)
      .field("area", &TplWidget::area)
      .field("turn", &TplWidget::turn)
      .field("mode", &TplWidget::mode)
      .field("numbers", &TplWidget::numbers)
      .field("target", &TplWidget::target)
      .field("peer", &TplWidget::peer)
      .field("asset", &TplWidget::asset)
      .property<float>("doubled", &TplWidget::doubled, &TplWidget::setDoubled);
}

// The root's widget refers to Body/Button, which comes later and deeper in the text, so references
// can only be resolved once the whole tree exists. Paths start at the template's root, and the
// empty path is the root itself. "notAField" matches no registered field and must not stop the
// build.
const char* const kPanel = R"({
  "name": "Panel", "layer": 5, "tag": "UI", "rect": true,
  "transform": { "anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [-10, -20],
                 "anchoredPosition": [3, 4], "z": 2, "scale": [2, 2, 2] },
  "components": [ { "type": "TplWidget", "fields": {
      "flag": true, "count": 7, "speed": 1.5, "label": "root", "offset": [1, 2, 3],
      "tint": [1, 0.5, 0.25], "area": [1, 2, 3, 4], "turn": [0, 0, 0.6, 0.8], "mode": 2,
      "numbers": [1, 2, 3], "target": { "path": "Body/Button" },
      "peer": { "path": "Body/Button", "component": "TplWidget" }, "notAField": 1 } } ],
  "children": [
    { "name": "Body", "children": [
      { "name": "Button", "transform": { "position": [1, 2, 3], "rotation": [0, 0, 0, 1] },
        "components": [ { "type": "TplWidget", "fields": { "label": "button", "target": { "path": "" } } },
                        { "type": "Probe", "enabled": false } ] } ] },
    { "name": "Hidden", "active": false,
      "components": [ { "type": "TplWidget", "fields": { "label": "hidden" } } ] } ]
})";

class TemplateTest : public coretest::CoreTest {
 protected:
  // Registration has to come before any template that names TplWidget is instantiated. It runs
  // again for each test, which is harmless because fields with a known name are replaced and not
  // added twice.
  TemplateTest() {
    registerWidget();
    (void)Probe::staticType();  // known by name to templates
    TplWidget::awakeNotes().clear();
  }

  // A text that does not parse is recorded as a test failure and gives null, and so does a tree
  // that cannot be built, so callers check the pointer before using it. The parse result is local
  // to this call, so the returned tree must not depend on it.
  static GameObject* fromText(const char* text, Transform* parent = nullptr) {
    auto asset = parseTemplate("Panel.prefab", text);
    EXPECT_TRUE(asset) << asset.message();
    return asset ? instantiate(**asset, parent) : nullptr;
  }
  static size_t objectCount() { return findObjectsOfType(GameObject::staticType(), true).size(); }
  std::string writeFile(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete before its path is handed to a loader.
    std::ofstream(p) << text;
    return p.string();
  }

  // This must stay declared before dir_, because members are initialised in order of declaration
  // and dir_ takes its value from this one's path.
  testsupport::TempDir tmpDir_{"halvorn-tpl"};
  fs::path dir_ = tmpDir_.path;
};

TEST_F(TemplateTest, TheRegistryDescribesFields) {
  const ComponentInfo* info = ComponentRegistry::find("TplWidget");
  ASSERT_NE(info, nullptr);
  // Looking up by name and by type must lead to the same entry, not to two equal ones, so the
  // pointers themselves are compared.
  EXPECT_EQ(info, ComponentRegistry::find(TplWidget::staticType()));
  EXPECT_EQ(info->type, &TplWidget::staticType());
  struct Case {
    const char* name;
    FieldKind kind;
  };
  // The kinds describe how a value is stored in JSON and not its C++ type: the enum counts as Int,
  // the vector of numbers as List, and references to an object or a component both as Reference.
  // The computed property appears beside the plain members as a Float.
  const Case cases[] = {{"flag", FieldKind::Bool},    {"count", FieldKind::Int},        {"speed", FieldKind::Float},
                        {"label", FieldKind::String}, {"offset", FieldKind::Vector},    {"tint", FieldKind::Color},
                        {"area", FieldKind::Rect},    {"turn", FieldKind::Quaternion},  {"mode", FieldKind::Int},
                        {"numbers", FieldKind::List}, {"target", FieldKind::Reference}, {"peer", FieldKind::Reference},
                        {"doubled", FieldKind::Float}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldInfo* f = info->field(c.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, c.kind);
  }
  EXPECT_EQ(info->field("count")->description, "how many");
  EXPECT_EQ(info->field("nothing"), nullptr);
  size_t n = info->fields.size();
  registerWidget();  // registering again replaces fields by name
  EXPECT_EQ(ComponentRegistry::find("TplWidget")->fields.size(), n);
  auto all = ComponentRegistry::all();
  // The pointer was taken before the second registration. Finding it in the list shows that
  // registering again updated the existing entry and left its address valid.
  EXPECT_NE(std::find(all.begin(), all.end(), info), all.end());
}

TEST_F(TemplateTest, InstantiatesATreeWithEveryFieldSetBeforeAwake) {
  GameObject* root = fromText(kPanel);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name(), "Panel");
  EXPECT_EQ(root->layer(), 5);
  EXPECT_EQ(root->tag(), "UI");
  // "rect": true in the template has to produce a RectTransform in place of the plain one, and the
  // cast gives null if it did not.
  auto* rt = dynamic_cast<RectTransform*>(root->transform());
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->anchorMax(), (Vector2{1, 1}));
  EXPECT_EQ(rt->pivot(), (Vector2{0, 1}));
  EXPECT_EQ(rt->sizeDelta(), (Vector2{-10, -20}));
  // The template gives this value in two parts: "anchoredPosition" supplies x and y, and the
  // separate key "z" supplies the depth of 2.
  EXPECT_EQ(rt->anchoredPosition3D(), (Vector3{3, 4, 2}));
  EXPECT_EQ(rt->localScale(), (Vector3{2, 2, 2}));

  auto* w = root->getComponent<TplWidget>();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->flag);
  EXPECT_EQ(w->count, 7);
  EXPECT_EQ(w->speed, 1.5f);
  // The template never mentions "doubled", so 3 comes from the speed of 1.5 alone.
  EXPECT_EQ(w->doubled(), 3.f);
  EXPECT_EQ(w->label, "root");
  EXPECT_EQ(w->offset, (Vector3{1, 2, 3}));
  EXPECT_EQ(w->tint.a, 1.f);  // three numbers: opaque
  EXPECT_EQ(w->tint.g, 0.5f);
  // The four numbers are x, y, width and height, so the third one, 3, is the width.
  EXPECT_EQ(w->area.width, 3.f);
  EXPECT_TRUE(sameRotation(w->turn, Quaternion{0, 0, 0.6f, 0.8f}));
  EXPECT_EQ(w->mode, Mode::Fast);
  EXPECT_EQ(w->numbers, (std::vector<int32_t>{1, 2, 3}));

  GameObject* button = GameObject::find("Panel/Body/Button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(w->target.get(), button);
  EXPECT_EQ(w->peer.get(), button->getComponent<TplWidget>());
  EXPECT_EQ(button->getComponent<TplWidget>()->target.get(), root);
  EXPECT_EQ(button->transform()->localPosition(), (Vector3{1, 2, 3}));
  EXPECT_FALSE(button->getComponent<Probe>()->enabled());

  // Hidden is inactive, so its widget is built but not awakened. That is why the notes below hold
  // two entries although the template has three widgets.
  Transform* hidden = root->transform()->find("Hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(hidden->gameObject()->activeSelf());

  // Awake saw complete objects: references resolved, the peer's own fields set, children there.
  EXPECT_EQ(TplWidget::awakeNotes(), (Strings{"Panel: label=root target=Button peer=button children=2",
                                              "Button: label=button target=Panel peer=null children=0"}));
  EXPECT_EQ(journalOf("Button"), (Strings{"awake"}));  // disabled: no onEnable
}

TEST_F(TemplateTest, InstantiatesUnderAParent) {
  GameObject* holder = GameObject::create("Holder", true);
  GameObject* root = fromText(kPanel, holder->transform());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->transform()->parent(), holder->transform());
  // Only Holder counts as a root. The instantiated Panel must not also stay listed at the top
  // level of the scene.
  EXPECT_EQ(SceneManager::getActiveScene().rootCount(), 1);
  EXPECT_EQ(GameObject::find("Holder/Panel/Body/Button")->getComponent<TplWidget>()->label, "button");

  holder->setActive(false);
  // The first copy has already awakened and left its notes. Dropping them here means that anything
  // found later comes from the second copy.
  TplWidget::awakeNotes().clear();
  GameObject* dormant = fromText(kPanel, holder->transform());
  ASSERT_NE(dormant, nullptr);
  EXPECT_TRUE(TplWidget::awakeNotes().empty());  // awake waits for the parent
  holder->setActive(true);
  // Only the second copy awakes (its Panel and Button); the first one only comes back enabled.
  EXPECT_EQ(TplWidget::awakeNotes().size(), 2u);
}

TEST_F(TemplateTest, FieldsOfTheWrongKindKeepTheirDefaults) {
  GameObject* g = fromText(R"({ "name": "W", "components": [ { "type": "TplWidget", "fields": {
      "count": "seven", "speed": true, "offset": [1, 2], "label": 5, "numbers": [1, "x"],
      "target": { "path": "Nowhere" }, "peer": { "path": "" }, "flag": true } } ] })");
  ASSERT_NE(g, nullptr);
  auto* w = g->getComponent<TplWidget>();
  EXPECT_EQ(w->count, 0);
  EXPECT_EQ(w->speed, 0.f);
  EXPECT_EQ(w->offset, (Vector3{}));
  EXPECT_EQ(w->label, "");
  // A list is taken whole or not at all: the valid 1 before the "x" must not remain in the vector.
  EXPECT_TRUE(w->numbers.empty());
  EXPECT_FALSE(w->target);
  EXPECT_EQ(w->peer.get(), w);  // path "" is the root, which has a TplWidget
  EXPECT_TRUE(w->flag);
  // One warning for each rejected field: count, speed, offset, label, numbers and target. The
  // reference to the root and the flag are valid and add none, which also shows that one bad field
  // does not stop those after it.
  EXPECT_EQ(logs.count(LogType::Warning), 6);
}

TEST(TemplateFieldCodec, EightBitColoursReadWholeChannelsInRange) {
  // The codec's signature asks for a reference codec, but a colour holds no references, so a
  // default one is enough here.
  const RefCodec refs;
  struct Case {
    const char* json;
    bool ok;
    Color32 want;
  };
  const Case cases[] = {
      {"[10, 20, 30, 40]", true, {10, 20, 30, 40}},
      {"[0, 128, 255]", true, {0, 128, 255, 255}},
      {"[256, 0, 0, 255]", false, {}},
      {"[-1, 0, 0]", false, {}},
      {"[0.5, 0, 0, 1]", false, {}},
      {"[1, 2]", false, {}},
      {"[1, 2, 3, 4, 5]", false, {}},
      {"\"#FF0000\"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The target starts with recognisable values, so a read that fails after storing some channels
    // would show. For [256, 0, 0, 255] the result must still be 1, 2, 3, 4. Three numbers are
    // accepted and get an alpha of 255.
    Color32 out{1, 2, 3, 4};
    EXPECT_EQ(FieldCodec<Color32>::read(nlohmann::json::parse(c.json), out, refs), c.ok);
    EXPECT_EQ(out, c.ok ? c.want : (Color32{1, 2, 3, 4}));
  }
  Color32 back{};
  ASSERT_TRUE(FieldCodec<Color32>::read(FieldCodec<Color32>::write({7, 8, 9, 10}, refs), back, refs));
  EXPECT_EQ(back, (Color32{7, 8, 9, 10}));
}

// Both paths lead to an existing child with an existing Probe, so only the type is at fault: a
// Probe is neither a TplWidget nor a GameObject. Each field stays empty and gets a warning that
// names it.
TEST_F(TemplateTest, AReferenceToTheWrongKindOfObjectIsReported) {
  GameObject* g = fromText(R"({ "name": "W", "components": [ { "type": "TplWidget", "fields": {
      "peer": { "path": "Child", "component": "Probe" }, "target": { "path": "Child", "component": "Probe" } } } ],
      "children": [ { "name": "Child", "components": [ { "type": "Probe" } ] } ] })");
  ASSERT_NE(g, nullptr);
  auto* w = g->getComponent<TplWidget>();
  EXPECT_FALSE(w->peer);
  EXPECT_FALSE(w->target);
  EXPECT_TRUE(logs.contains(LogType::Warning, "'peer'"));
  EXPECT_TRUE(logs.contains(LogType::Warning, "'target'"));
}

TEST_F(TemplateTest, AssetReferencesGoThroughTheTemplatesResolver) {
  TextAsset a("A", "a"), b("B", "b");
  std::vector<std::string> asked;
  // The resolver can answer in three ways: with an object, with a success that holds null, or with
  // an error. It notes each question as path<type>. It captures the list and both assets by
  // reference, so it can only be used while this test's locals exist.
  AssetResolver resolver = [&](const std::string& path, const TypeInfo& type) -> Result<Object*> {
    asked.push_back(path + "<" + type.name + ">");
    if (path == "Text/A.txt") return static_cast<Object*>(&a);
    if (path == "Text/B.txt") return static_cast<Object*>(&b);
    if (path == "Null.txt") return static_cast<Object*>(nullptr);
    return Error::notFound("nothing at " + path);
  };
  // Each child holds one situation, and the children are resolved in this order, which the list of
  // questions below depends on. Plain and Again ask for the same path and type, and Missing1 and
  // Missing2 repeat a failing one, so both successes and failures must be remembered.
  auto parsed = parseTemplate("Refs.prefab", R"({ "name": "Refs", "children": [
      { "name": "Plain", "components": [ { "type": "TplWidget", "fields": { "asset": { "asset": "Text/A.txt" } } } ] },
      { "name": "Typed", "components": [ { "type": "TplWidget", "fields": {
          "asset": { "asset": "Text/A.txt", "type": "TextAsset" } } } ] },
      { "name": "Again", "components": [ { "type": "TplWidget", "fields": { "asset": { "asset": "Text/A.txt" } } } ] },
      { "name": "Missing1", "components": [ { "type": "TplWidget", "fields": {
          "asset": { "asset": "Missing.png" }, "count": 3 } } ] },
      { "name": "Missing2", "components": [ { "type": "TplWidget", "fields": { "asset": { "asset": "Missing.png" } } } ] },
      { "name": "NullResult", "components": [ { "type": "TplWidget", "fields": { "asset": { "asset": "Null.txt" } } } ] },
      { "name": "WrongType", "components": [ { "type": "TplWidget", "fields": { "peer": { "asset": "Text/B.txt" } } } ] },
      { "name": "NotARefField", "components": [ { "type": "TplWidget", "fields": {
          "label": { "asset": "Text/Label.txt" } } } ] },
      { "name": "UnknownType", "components": [ { "type": "TplWidget", "fields": {
          "asset": { "asset": "Text/C.txt", "type": "NoSuchType" } } } ] } ] })");
  ASSERT_TRUE(parsed) << parsed.message();
  (*parsed)->setAssetResolver(resolver);
  GameObject* g = instantiate(**parsed);
  ASSERT_NE(g, nullptr);  // failing references never fail the tree
  auto widget = [&](const char* name) { return g->transform()->find(name)->gameObject()->getComponent<TplWidget>(); };

  EXPECT_EQ(widget("Plain")->asset.get(), &a);
  // Naming "TextAsset" makes this a new question although the path was already resolved as Object.
  // What is remembered depends on path and type together.
  EXPECT_EQ(widget("Typed")->asset.get(), &a);
  EXPECT_EQ(widget("Again")->asset.get(), &a);
  EXPECT_FALSE(widget("Missing1")->asset);
  EXPECT_EQ(widget("Missing1")->count, 3);  // the other fields are set as usual
  EXPECT_FALSE(widget("Missing2")->asset);
  EXPECT_FALSE(widget("NullResult")->asset);
  // The resolver does return an object for this path, but it is a TextAsset and the field takes a
  // TplWidget. The result is checked after the resolver answers, so the question appears in the
  // list and the field still stays empty.
  EXPECT_FALSE(widget("WrongType")->peer);
  // A string field cannot take an asset, so the resolver is not asked about Text/Label.txt at all.
  // An unknown type name, as in the next check, also stops before the question.
  EXPECT_EQ(widget("NotARefField")->label, "");
  EXPECT_FALSE(widget("UnknownType")->asset);
  // One question per path and type; the field's type is asked for unless the reference names one.
  EXPECT_EQ(asked, (Strings{"Text/A.txt<Object>", "Text/A.txt<TextAsset>", "Missing.png<Object>", "Null.txt<Object>",
                            "Text/B.txt<TplWidget>"}));
  // Each failing path is logged once, with the path, as an error.
  EXPECT_EQ(logs.count("'Missing.png'"), 1);
  EXPECT_TRUE(logs.contains(LogType::Error, "nothing at Missing.png"));
  EXPECT_EQ(logs.count("'Null.txt'"), 1);
  EXPECT_EQ(logs.count("'Text/B.txt'"), 1);
  EXPECT_TRUE(logs.contains(LogType::Error, "the field takes a TplWidget"));
  EXPECT_EQ(logs.count("'Text/Label.txt'"), 1);
  EXPECT_TRUE(logs.contains(LogType::Error, "field 'label' cannot hold it"));
  EXPECT_TRUE(logs.contains(LogType::Error, "unknown asset type \"NoSuchType\""));
  EXPECT_EQ(logs.count("'Text/A.txt'"), 0);
  // Failing asset references are logged as errors, unlike references by path inside the tree,
  // which give warnings.
  EXPECT_EQ(logs.count(LogType::Warning), 0);

  // A copy of the live tree keeps the resolved assets without asking again.
  asked.clear();
  // This overload takes a live object and not a template, so the copy gets its assets from the
  // original's fields.
  GameObject* copy = instantiate(*g);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->transform()->find("Plain")->gameObject()->getComponent<TplWidget>()->asset.get(), &a);
  EXPECT_TRUE(asked.empty());

  // Without a resolver the reference is logged and left empty; the tree still builds.
  auto bare = instantiate(json::parse(R"({ "name": "Bare", "components": [ { "type": "TplWidget", "fields": {
      "asset": { "asset": "Text/A.txt" }, "label": "kept" } } ] })"));
  ASSERT_TRUE(bare) << bare.message();
  EXPECT_FALSE((*bare)->getComponent<TplWidget>()->asset);
  EXPECT_EQ((*bare)->getComponent<TplWidget>()->label, "kept");
  EXPECT_TRUE(logs.contains(LogType::Error, "no asset resolver"));
  // An object that merely has an "asset" key of another kind is no reference.
  EXPECT_FALSE(isAssetReference(json::parse(R"({ "asset": 3 })")));
  EXPECT_FALSE(isAssetReference(json::parse(R"("UI/A.png")")));
}

TEST_F(TemplateTest, ABadTemplateLeavesNothingBehind) {
  // An object that was there before makes the counts meaningful: cleaning up after a failed build
  // must remove what the build made and leave this one.
  GameObject::create("Existing");
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // In the first row A and its widget are valid and the fault sits in the child B, so a build that
  // creates objects as it goes has to undo the good part too.
  const Case cases[] = {
      {"unknown type", R"({ "name": "A", "components": [ { "type": "TplWidget" } ],
          "children": [ { "name": "B", "components": [ { "type": "Nope" } ] } ] })",
       "unknown component type 'Nope'"},
      {"abstract type", R"({ "name": "A", "components": [ { "type": "Behaviour" } ] })", "Behaviour"},
      {"transform as component", R"({ "name": "A", "components": [ { "type": "Transform" } ] })", "Transform"},
      {"components not a list", R"({ "name": "A", "components": { "type": "TplWidget" } })", "\"components\""},
      {"child not an object", R"({ "name": "A", "children": [ 3 ] })", "object"},
      {"bad transform", R"({ "name": "A", "transform": { "position": [1, "y", 3] } })", "transform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = objectCount();
    TplWidget::awakeNotes().clear();
    auto parsed = parseTemplate(c.name, c.text);
    // These texts are well-formed JSON objects, so parsing accepts them. The faults only show when
    // the tree is built.
    ASSERT_TRUE(parsed) << parsed.message();
    auto& asset = *parsed;
    // The overload that takes JSON returns the error to the caller. The one that takes the asset,
    // used at the end of the loop, returns null and logs it.
    auto built = instantiate(asset->root(), nullptr);
    ASSERT_FALSE(built);
    EXPECT_NE(built.message().find(c.error), std::string::npos) << built.message();
    EXPECT_EQ(objectCount(), before);
    // A's widget in the first row is valid, yet it must not awake, because awake has to wait until
    // the whole tree is known to be good.
    EXPECT_TRUE(TplWidget::awakeNotes().empty());
    EXPECT_EQ(GameObject::find("A"), nullptr);
    EXPECT_EQ(instantiate(*asset), nullptr);  // logs the error
  }
  // A list is valid JSON but not a template, so it is already refused here and not at
  // instantiation.
  EXPECT_FALSE(parseTemplate("bad", "[1, 2]"));
  auto notJson = parseTemplate("bad", "{ not json");
  ASSERT_FALSE(notJson);
  EXPECT_FALSE(notJson.message().empty());
  auto missing = loadTemplateFile((dir_ / "missing.prefab").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("cannot open"), std::string::npos);
  // Only "Existing" is left. This also covers the second, logged attempt in each round, which the
  // counts inside the loop do not check.
  EXPECT_EQ(objectCount(), 1u);
  step();  // nothing half-built is walked
}

TEST_F(TemplateTest, ADeepCopyRemapsInnerReferencesAndKeepsOuterOnes) {
  GameObject* original = fromText(kPanel);
  GameObject* outside = GameObject::create("Outside");
  auto* outsideWidget = outside->addComponent<TplWidget>();
  TemplateAsset someAsset("Icon", json::object());
  auto* w = original->getComponent<TplWidget>();
  // The root's target now leads out of the tree while its peer still leads to the inner button, so
  // one widget holds both sorts of reference.
  w->target = outside;
  w->asset = &someAsset;
  auto* buttonWidget = GameObject::find("Panel/Body/Button")->getComponent<TplWidget>();
  // This peer has no label, which is why the button's note further down ends its peer part with
  // nothing and not with "null".
  buttonWidget->peer = outsideWidget;
  original->transform()->setLocalPosition({5, 6, 7});
  TplWidget::awakeNotes().clear();

  GameObject* copy = instantiate(*original);
  ASSERT_NE(copy, nullptr);
  // Only the root's name gets the suffix; the child is still called Button in the notes below. The
  // path Panel/Body/Button therefore keeps finding the original.
  EXPECT_EQ(copy->name(), "Panel(Clone)");
  EXPECT_NE(copy, original);
  EXPECT_TRUE(vecNear(copy->transform()->position(), original->transform()->position()));
  auto* cw = copy->getComponent<TplWidget>();
  ASSERT_NE(cw, nullptr);
  Transform* copyButton = copy->transform()->find("Body/Button");
  ASSERT_NE(copyButton, nullptr);
  EXPECT_NE(copyButton, GameObject::find("Panel/Body/Button")->transform());
  // Inside: the copy's own objects. Outside: the same objects as the original's.
  EXPECT_EQ(cw->peer.get(), copyButton->gameObject()->getComponent<TplWidget>());
  EXPECT_EQ(copyButton->gameObject()->getComponent<TplWidget>()->target.get(), copy);
  EXPECT_EQ(cw->target.get(), outside);
  EXPECT_EQ(copyButton->gameObject()->getComponent<TplWidget>()->peer.get(), outsideWidget);
  EXPECT_EQ(cw->asset.get(), &someAsset);
  EXPECT_EQ(cw->numbers, w->numbers);
  EXPECT_EQ(cw->label, "root");
  EXPECT_FALSE(copy->transform()->find("Hidden")->gameObject()->activeSelf());
  EXPECT_FALSE(copyButton->gameObject()->getComponent<Probe>()->enabled());

  // The copy is independent.
  cw->numbers.push_back(4);
  cw->label = "copy";
  // The copy now has four numbers. Three here shows that the vector was duplicated and not shared.
  EXPECT_EQ(w->numbers.size(), 3u);
  EXPECT_EQ(w->label, "root");
  EXPECT_EQ(TplWidget::awakeNotes(), (Strings{"Panel(Clone): label=root target=Outside peer=button children=2",
                                              "Button: label=button target=Panel(Clone) peer= children=0"}));

  // Under a parent, the local placement is kept.
  GameObject* holder = GameObject::create("Holder");
  holder->transform()->setPosition({100, 0, 0});
  // Holder stands at x = 100 and the original at (5, 6, 7), so this copy keeps (5, 6, 7) as its
  // local position and lands at x = 105 in the world. The next one, with true as last argument,
  // stays at x = 5 in the world.
  GameObject* placed = instantiate(*original, holder->transform());
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->transform()->parent(), holder->transform());
  EXPECT_TRUE(vecNear(placed->transform()->localPosition(), original->transform()->localPosition()));
  GameObject* kept = instantiate(*original, holder->transform(), true);
  EXPECT_TRUE(vecNear(kept->transform()->position(), original->transform()->position(), 1e-3f));
  destroyImmediate(copy);
  destroyImmediate(placed);
  destroyImmediate(kept);
}

TEST_F(TemplateTest, SerialisingAndReadingBackGivesTheSameTree) {
  GameObject* original = fromText(kPanel);
  GameObject* outside = GameObject::create("Outside");
  // The target lies outside the serialised tree, so the JSON has to identify it in a way that
  // leads a rebuilt tree back to the same live object.
  original->getComponent<TplWidget>()->target = outside;
  original->transform()->setLocalEulerAngles({0, 0, 90});
  json first = serialize(*original);
  EXPECT_EQ(first["name"], "Panel");
  EXPECT_EQ(first["children"].size(), 2u);
  EXPECT_EQ(first["components"][0]["fields"]["numbers"], json::array({1, 2, 3}));

  auto asset = parseTemplate("again", first.dump(2));
  ASSERT_TRUE(asset) << asset.message();
  GameObject* again = instantiate(**asset);
  ASSERT_NE(again, nullptr);
  json second = serialize(*again);
  // Comparing the two JSON values covers the written content at once, but equal text does not tell
  // which tree a reference leads into. The pointer checks that follow settle that.
  EXPECT_EQ(first, second);
  EXPECT_EQ(again->getComponent<TplWidget>()->target.get(), outside);
  EXPECT_EQ(again->getComponent<TplWidget>()->peer.get(),
            again->transform()->find("Body/Button")->gameObject()->getComponent<TplWidget>());

  // Through a file too.
  std::string path = writeFile("Panel.prefab", first.dump());
  auto fromFile = loadTemplateFile(path);
  ASSERT_TRUE(fromFile) << fromFile.message();
  EXPECT_EQ((*fromFile)->root(), first);
}

TEST_F(TemplateTest, SceneFilesBuildTheirObjectsIntoTheScene) {
  // The panel's text is placed unchanged into the "objects" list. Each entry is a template of its
  // own, so the empty path in Second means Second and not the first object.
  std::string good = writeFile("Level.scene", std::string(R"({ "objects": [ )") + kPanel +
                                                  R"(, { "name": "Second", "components": [
      { "type": "TplWidget", "fields": { "label": "second", "target": { "path": "" } } } ] } ] })");
  // This is valid JSON without an "objects" list, so the file opens and parses but gives no scene.
  // The file registered as Missing is not written at all.
  std::string bad = writeFile("Bad.scene", R"({ "things": [] })");
  SceneManager::registerSceneFile("Level", good);
  SceneManager::registerSceneFile("Bad", bad);
  SceneManager::registerSceneFile("Missing", (dir_ / "none.scene").string());

  ASSERT_TRUE(SceneManager::loadScene("Level"));
  Scene level = SceneManager::getActiveScene();
  EXPECT_EQ(level.name(), "Level");
  auto roots = level.getRootGameObjects();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]->name(), "Panel");
  EXPECT_EQ(roots[1]->name(), "Second");
  EXPECT_EQ(roots[1]->getComponent<TplWidget>()->target.get(), roots[1]);
  EXPECT_EQ(GameObject::find("Panel/Body/Button")->scene(), level);

  for (const char* name : {"Bad", "Missing"}) {
    SCOPED_TRACE(name);
    // Clearing the log in each round means the error found below belongs to this load and not to
    // the one before.
    logs.messages.clear();
    EXPECT_TRUE(SceneManager::loadScene(name));  // the scene loads, empty, and the log says why
    EXPECT_EQ(SceneManager::getActiveScene().name(), name);
    EXPECT_EQ(SceneManager::getActiveScene().rootCount(), 0);
    EXPECT_TRUE(logs.contains(LogType::Error, "could not be read"));
  }
}

}  // namespace
