// The registration DSL and the marshalling conventions, as scripts see them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/lua/Handles.h"
#include "engine/lua/LuaState.h"
#include "support/TestSupport.h"

namespace {
using testsupport::LogCapture;

using engine::lua::LuaError;
using engine::lua::LuaFunction;
using engine::lua::LuaState;
using engine::lua::LuaValue;

// Runs a chunk that must return exactly one value. A missing value gives -1, so the caller's
// comparison fails instead of reading past the end. Scripts that test a condition return it as
// "and 1 or 0" to fit this helper.
double number(LuaState& s, const std::string& code) {
  auto r = s.doString(code);
  EXPECT_EQ(r.size(), 1u) << code;
  return r.empty() ? -1 : r[0].toNumber(-1);
}
std::string text(LuaState& s, const std::string& code) {
  auto r = s.doString(code);
  EXPECT_EQ(r.size(), 1u) << code;
  return r.empty() ? "" : r[0].toString();
}
// Returns the message alone, without the traceback. When nothing was thrown the placeholder text
// comes back, so a search for the expected message fails and shows why. Exceptions other than
// LuaError pass through and fail the test.
std::string errorOf(LuaState& s, const std::string& code) {
  try {
    s.doString(code);
  } catch (const LuaError& e) {
    return e.message();
  }
  return "(no error)";
}

// ---- a plain class with every kind of member ----

struct Widget {
  static inline int created = 0;
  // Static members live as long as the process, not the Lua state, so a value written by one test
  // is still there in the next.
  static inline int counter = 7;
  static inline std::string label = "static";

  int value = 0;
  std::string name = "w";
  // A const member cannot be assigned, so it can only be bound with readonlyField.
  const int fixed = 99;
  bool flag = false;

  Widget() { ++created; }
  explicit Widget(int v) : value(v) { ++created; }
  int get() const { return value; }
  void set(int v) { value = v; }
  int add1(int a) { return value += a; }
  // The factor 10 makes the argument order visible: starting from 1, add(2, 3) gives 1 + 2 * 10 +
  // 3 = 24, while add(2) through add1 gives 3.
  int add2(int a, int b) { return value += a * 10 + b; }
  std::string describe(const std::string& s) const { return "s:" + s; }
  std::string describe(double) const { return "n"; }
  int scale(int by, int offset) const { return value * by + offset; }
  void setFlag(bool f) { flag = f; }
  static int twice(int x) { return 2 * x; }
  static int staticGet() { return counter; }
  static void staticSet(int v) { counter = v; }
};

// These two free functions stand in for the overloaded describe. Each has a name of its own, so it
// can be a template argument without a cast, and its first parameter receives the object on which
// the script calls the method.
std::string describeText(const Widget& w, const std::string& s) { return w.describe(s); }
std::string describeNumber(const Widget& w, double d) { return w.describe(d); }

// Binds Widget through each kind of member the DSL offers. Two functions given to one method call
// become overloads under a single script name, chosen by the count and types of the arguments. The
// values in defaults fill the trailing parameters, here by = 2 and offset = 1. A constructor
// without a name is called New in scripts.
void registerWidget(LuaState& s) {
  s.beginClass<Widget>("Widget")
      .constructor<>()
      .constructor<int>("NewWith")
      .method<&Widget::get>("get")
      .method<&Widget::set>("set")
      .method<&Widget::add1, &Widget::add2>("add")
      .method<&describeText, &describeNumber>("describe")
      .method<&Widget::scale>("scale", engine::lua::defaults(2, 1))
      .property<&Widget::get, &Widget::set>("Value")
      .readonly<&Widget::get>("ReadValue")
      .writeonly<&Widget::setFlag>("Flag")
      .field<&Widget::name>("name")
      .readonlyField<&Widget::fixed>("fixed")
      .readonlyField<&Widget::flag>("flagValue")
      .staticFunction<&Widget::twice>("Twice")
      .staticProperty<&Widget::staticGet, &Widget::staticSet>("Counter")
      .staticReadonly<&Widget::staticGet>("CounterRead")
      .staticField<&Widget::label>("label")
      .constant("Version", 3)
      .endClass();
}

TEST(Binding, MembersOfEveryKind) {
  LuaState s;
  registerWidget(s);
  struct Case {
    const char* code;
    double expected;
  };
  // The scale cases start from 3: no arguments give 3 * 2 + 1 = 7, one gives 3 * 3 + 1 = 10, and
  // (nil, 5) gives 3 * 2 + 5 = 11, because nil counts as left out. A method can also be called
  // from the class table with the object as its first argument.
  const Case cases[] = {
      {"local w = Widget.New() w:set(41) return w:get() + 1", 42},
      {"local w = Widget.NewWith(5) return w.Value", 5},
      {"local w = Widget.New() w.Value = 8 return w.ReadValue", 8},
      {"local w = Widget.New() w.Flag = true return w.flagValue and 1 or 0", 1},
      {"return Widget.New().fixed", 99},
      {"return Widget.Twice(21)", 42},
      {"Widget.Counter = 12 return Widget.CounterRead", 12},
      {"return Widget.Version", 3},
      {"local w = Widget.NewWith(1) return w:add(2)", 3},
      {"local w = Widget.NewWith(1) return w:add(2, 3)", 24},
      {"local w = Widget.NewWith(3) return w:scale()", 7},
      {"local w = Widget.NewWith(3) return w:scale(3)", 10},
      {"local w = Widget.NewWith(3) return w:scale(nil, 5)", 11},
      {"local w = Widget.NewWith(3) return w:scale(1, 0)", 3},
      {"local w = Widget.NewWith(3) return Widget.get(w)", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(number(s, c.code), c.expected) << c.code;

  EXPECT_EQ(text(s, "local w = Widget.New() w.name = 'abc' return w.name"), "abc");
  EXPECT_EQ(text(s, "Widget.label = 'changed' return Widget.label"), "changed");
  // The script wrote to the C++ variable itself, not to a copy kept in the class table.
  EXPECT_EQ(Widget::label, "changed");
  EXPECT_EQ(text(s, "return Widget.New():describe('x')"), "s:x");
  EXPECT_EQ(text(s, "return Widget.New():describe(1.5)"), "n");
}

TEST(Binding, MemberErrors) {
  LuaState s;
  registerWidget(s);
  struct Case {
    const char* code;
    const char* message;
  };
  // Argument numbers follow the way the call was written. With a colon, self is not counted, so
  // 'x' is argument 1; with a dot, the object itself is argument 1. A bad self in a colon call
  // gets a message of its own. Overload errors list the types that were passed, the object
  // included.
  const Case cases[] = {
      {"Widget.New():set('x')", "bad argument #1 to 'set' (number expected, got string)"},
      {"Widget.set(1, 2)", "bad argument #1 to 'set' (Widget expected, got number)"},
      {"local t = {set = Widget.set} t:set(2)", "calling 'set' on bad self (Widget expected, got table)"},
      {"Widget.get(Widget)", "Widget expected, got table"},
      {"local w = Widget.New() w.ReadValue = 1", "property 'ReadValue' of Widget is read-only"},
      {"local w = Widget.New() local x = w.Flag", "property 'Flag' of Widget is write-only"},
      {"local w = Widget.New() w.nothing = 1", "Widget has no such field or property"},
      {"local w = Widget.New() local x = w.nothing", "field or property 'nothing' does not exist in Widget"},
      {"Widget.CounterRead = 1", "property 'CounterRead' of Widget is read-only"},
      {"Widget.New():describe(true)", "no overload of 'describe' takes (Widget, boolean)"},
      {"Widget.New():add()", "no overload of 'add' takes (Widget)"},
  };
  for (const auto& c : cases)
    EXPECT_NE(errorOf(s, c.code).find(c.message), std::string::npos) << c.code << " -> " << errorOf(s, c.code);
  // The position of the calling script line is part of the message.
  EXPECT_EQ(errorOf(s, "Widget.New():set('x')").rfind("[string \"chunk\"]:1:", 0), 0u);
}

TEST(Binding, MissingMemberReadsNilOnceIndexErrorsAreOff) {
  LuaState s;
  registerWidget(s);
  // The switch affects reads of missing members, on instances as well as on the class table.
  s.setIndexErrors(false);
  EXPECT_EQ(number(s, "local w = Widget.New() return (w.nothing == nil and Widget.Nothing == nil) and 1 or 0"), 1);
  // Writing an unknown member is still an error; adding to the class table is allowed.
  EXPECT_NE(errorOf(s, "Widget.New().nothing = 1").find("no such field"), std::string::npos);
  // A function that a script adds to the class table works as a method on instances: NewWith(4)
  // gives 4 + 1 = 5.
  EXPECT_EQ(number(s, "function Widget:plusOne() return self:get() + 1 end return Widget.NewWith(4):plusOne()"), 5);
}

struct Thrower {
  // Throws an ordinary C++ exception rather than a LuaError, so the binding layer has to convert
  // it.
  static int fail(int) { throw std::runtime_error("host failure"); }
};

// Instances of a class without properties look methods up in the class table directly; the
// rules for missing members are the same, and a property added later works at once.
struct Plain {
  int v = 3;
  int get() const { return v; }
};
TEST(Binding, ClassesWithoutPropertiesFollowTheSameRules) {
  LuaState s;
  s.beginClass<Plain>("Plain").constructor<>().method<&Plain::get>("get").endClass();
  EXPECT_EQ(number(s, "return Plain.New():get()"), 3);
  EXPECT_NE(errorOf(s, "return Plain.New().missing").find("field or property 'missing' does not exist in Plain"),
            std::string::npos);
  EXPECT_NE(errorOf(s, "Plain.New().missing = 1").find("Plain has no such field or property"), std::string::npos);
  s.setIndexErrors(false);
  // The variable p is global on purpose: the same instance is used again after the class has
  // gained a property.
  EXPECT_EQ(number(s, "p = Plain.New() return p.missing == nil and 1 or 0"), 1);
  // Opening a registered class again adds to it. The existing get stays, so the line below gives 3
  // + 3 = 6.
  s.beginClass<Plain>("Plain").readonly<&Plain::get>("Value").endClass();
  EXPECT_EQ(number(s, "return p.Value + p:get()"), 6);
}

TEST(Binding, CppExceptionsBecomeLuaErrors) {
  LuaState s;
  s.beginClass<Thrower>("Thrower").staticFunction<&Thrower::fail>("Fail").endClass();
  std::string msg = errorOf(s, "Thrower.Fail(1)");
  // The message is the script position followed by the exception's what() text.
  EXPECT_EQ(msg, "[string \"chunk\"]:1: host failure");
  // Scripts can catch the converted error with pcall like one of their own.
  EXPECT_EQ(number(s, "local ok, e = pcall(Thrower.Fail, 1) return (not ok and e:find('host failure')) and 1 or 0"), 1);
}

// ---- names ----

enum class Mode : int32_t { ContentMode = 0, ResourceMode = 1, PackMode = 3 };
struct Outer {
  static int one() { return 1; }
};
struct Inner {
  static int two() { return 2; }
};

TEST(Binding, NamesEnumsAndNesting) {
  LuaState s;
  // A nested type registered before its outer class, and a class inside a namespace table.
  s.beginEnum<Mode>("Outer.LuaMode")
      .value("ContentMode", Mode::ContentMode)
      .value("ResourceMode", Mode::ResourceMode)
      .value("PackMode", Mode::PackMode)
      .endEnum();
  // The table Outer already exists because of the enum. Registering the class must keep LuaMode in
  // it, which the first check below relies on.
  s.beginClass<Outer>("Outer").staticFunction<&Outer::one>("One").endClass();
  s.beginClass<Inner>("Ns.Deep.Inner").staticFunction<&Inner::two>("Two").endClass();
  // genericName joins the generic name and its argument with an underscore, so scripts see
  // MonoSingleton_Widget.
  s.beginClass<Widget>(engine::lua::genericName("MonoSingleton", {"Widget"})).constructor<>().endClass();

  // One() gives 1 and PackMode is 3, so the sum is 4.
  EXPECT_EQ(number(s, "return Outer.One() + Outer.LuaMode.PackMode"), 4);
  EXPECT_EQ(number(s, "return Outer.LuaMode.IntToEnum(1)"), 1);
  // IntToEnum accepts a colon call as well as a dot call, so a table passed as self must not be
  // taken for the number.
  EXPECT_EQ(number(s, "return Outer.LuaMode:IntToEnum(3)"), 3);
  EXPECT_EQ(number(s, "return Ns.Deep.Inner.Two()"), 2);
  EXPECT_EQ(number(s, "return MonoSingleton_Widget.New() and 1 or 0"), 1);
  // Enum tables are read-only to scripts, so one script cannot change a value for the others.
  EXPECT_NE(errorOf(s, "Outer.LuaMode.PackMode = 5").find("cannot be changed"), std::string::npos);
  EXPECT_EQ(text(s, "return tostring(Ns.Deep.Inner)"), "Ns.Deep.Inner");
}

struct EnumApi {
  static Mode next(Mode m) { return m == Mode::ContentMode ? Mode::PackMode : Mode::ContentMode; }
  // ok, major, minor = Parse("1.2")
  static bool parse(const std::string& text, int& major, int& minor) {
    // sscanf returns how many fields it converted, so only text holding both numbers gives true.
    // The two int references take no script arguments and come back as extra results after the
    // bool.
    return std::sscanf(text.c_str(), "%d.%d", &major, &minor) == 2;
  }
  // Out marks a result parameter explicitly: the script calls Fill with no arguments and gets the
  // string back.
  static void fill(engine::lua::Out<std::string>& out) { out.value = "filled"; }
  // A tuple becomes several Lua results, in order, and not a table.
  static std::tuple<int, std::string> pair() { return {4, "four"}; }
};

TEST(Binding, EnumsAndOutParameters) {
  LuaState s;
  s.beginClass<EnumApi>("Api")
      .staticFunction<&EnumApi::next>("Next")
      .staticFunction<&EnumApi::parse>("Parse")
      .staticFunction<&EnumApi::fill>("Fill")
      .staticFunction<&EnumApi::pair>("Pair")
      .endClass();
  // Enums cross the boundary as plain numbers: 0 is ContentMode, and the answer 3 is PackMode.
  EXPECT_EQ(number(s, "return Api.Next(0)"), 3);
  auto r = s.doString("return Api.Parse('12.34')");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].toBoolean());
  EXPECT_EQ(r[1].toNumber(), 12);
  EXPECT_EQ(r[2].toNumber(), 34);
  r = s.doString("return Api.Parse('x')");
  // The out values are returned even when parsing fails, so a script has to check the first result
  // before it uses the others.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r[0].toBoolean());
  EXPECT_EQ(text(s, "return Api.Fill()"), "filled");
  r = s.doString("return Api.Pair()");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].toString(), "four");
}

// ---- containers, bytes, optionals ----

struct ContainerApi {
  // A vector of uint8_t reaches Lua as a string rather than an array table. The zero byte checks
  // that the length is carried along and not found by looking for a terminator.
  static std::vector<uint8_t> bytes() { return {0, 1, 2, 255}; }
  static size_t length(const std::vector<uint8_t>& b) { return b.size(); }
  static std::vector<int> doubled(const std::vector<int>& v) {
    std::vector<int> out;
    for (int x : v) out.push_back(2 * x);
    return out;
  }
  static std::map<std::string, int> counts(const std::vector<std::string>& words) {
    std::map<std::string, int> m;
    for (auto& w : words) ++m[w];
    return m;
  }
  static int sum(const std::unordered_map<std::string, int>& m) {
    int n = 0;
    for (auto& [k, v] : m) n += v;
    return n;
  }
  // An empty optional and nil stand for each other in both directions.
  static std::optional<int> maybe(std::optional<int> x) { return x ? std::optional<int>(*x + 1) : std::nullopt; }
};

TEST(Binding, ContainersAndByteStrings) {
  LuaState s;
  s.beginClass<ContainerApi>("Api")
      .staticFunction<&ContainerApi::bytes>("Bytes")
      .staticFunction<&ContainerApi::length>("Length")
      .staticFunction<&ContainerApi::doubled>("Doubled")
      .staticFunction<&ContainerApi::counts>("Counts")
      .staticFunction<&ContainerApi::sum>("Sum")
      .staticFunction<&ContainerApi::maybe>("Maybe")
      .endClass();
  // Four bytes times 1000 plus the last byte, 255, make 4255.
  EXPECT_EQ(number(s, "local b = Api.Bytes() return #b * 1000 + b:byte(4)"), 4255);
  // The string has four bytes, two of them zero, and the zeros must be counted.
  EXPECT_EQ(number(s, "return Api.Length('a\\0b\\0')"), 4);
  // The result has 3 elements and the last is 6, so 3 * 100 + 6 = 306.
  EXPECT_EQ(number(s, "local t = Api.Doubled({1, 2, 3}) return #t * 100 + t[3]"), 306);
  EXPECT_EQ(number(s, "local m = Api.Counts({'a', 'b', 'a'}) return m.a * 10 + m.b"), 21);
  EXPECT_EQ(number(s, "return Api.Sum({x = 1, y = 2, z = 3})"), 6);
  EXPECT_EQ(number(s, "return Api.Maybe(1)"), 2);
  EXPECT_EQ(number(s, "return Api.Maybe(nil) == nil and 1 or 0"), 1);
  // One element of the wrong type makes the whole call fail; it is neither dropped nor turned into
  // zero.
  EXPECT_NE(errorOf(s, "Api.Doubled({1, 'x'})").find("array of number expected"), std::string::npos);
}

// ---- value types ----

struct Vec {
  float x = 0, y = 0;
  Vec() = default;
  Vec(float a, float b) : x(a), y(b) {}
  float length2() const { return x * x + y * y; }
};
// Free functions serve as metamethods, with both operands as ordinary parameters.
Vec addVec(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y}; }
bool eqVec(const Vec& a, const Vec& b) { return a.x == b.x && a.y == b.y; }
struct Holder {
  Vec position{1, 2};
  const Vec& pos() const { return position; }
  void setPos(const Vec& v) { position = v; }
};

TEST(Binding, ValueTypesCopy) {
  LuaState s;
  s.beginValueType<Vec>("Vec")
      .constructor<float, float>()
      .field<&Vec::x>("x")
      .field<&Vec::y>("y")
      .method<&Vec::length2>("Length2")
      .metamethod<&addVec>("__add")
      .metamethod<&eqVec>("__eq")
      .endClass();
  Holder h;
  // No constructor is bound, so scripts can only use a Holder that the host gives them.
  s.beginClass<Holder>("Holder").property<&Holder::pos, &Holder::setPos>("position").endClass();
  // Passing the address makes the script work on h itself, which stays owned by this function. The
  // check on h.position.x below depends on that.
  s.setGlobal("holder", &h);
  // Reading a value-type property gives a copy: changing it does not change the holder.
  EXPECT_EQ(number(s, "local p = holder.position p.x = 10 return holder.position.x"), 1);
  // Assigning the whole property does go through setPos, unlike changing a field of the copy: 3 *
  // 3 + 4 * 4 = 25.
  EXPECT_EQ(number(s, "holder.position = Vec.New(3, 4) return holder.position:Length2()"), 25);
  EXPECT_EQ(h.position.x, 3);
  EXPECT_EQ(number(s, "local v = Vec.New(1, 1) + Vec.New(2, 3) return v.x * 10 + v.y"), 34);
  // The two vectors are separate objects, so they are equal only because of __eq.
  EXPECT_EQ(number(s, "return (Vec.New(1, 2) == Vec.New(1, 2)) and 1 or 0"), 1);
}

// ---- inheritance ----

struct Base {
  virtual ~Base() = default;
  int baseValue = 1;
  int who() const { return 1; }
  // Virtual, unlike who, so the call bound on Base has to end up in Derived's override.
  virtual int kind() const { return 10; }
};
struct Mixin {
  int mixinValue = 5;
  int mixin() const { return mixinValue; }
};
// Both bases hold data and cannot share one address, so a cast to at least one of them moves the
// pointer. The binding has to apply that shift, or a method would read the wrong member.
struct Derived : Mixin, Base {
  int who() const { return 2; }
  int kind() const override { return 20; }
  int own() const { return 3; }
};
int baseLater(const Base& b) { return b.baseValue + 100; }

TEST(Binding, InheritanceAndPointerAdjustment) {
  LuaState s;
  s.beginClass<Base>("Base")
      .method<&Base::who>("who")
      .method<&Base::kind>("kind")
      .field<&Base::baseValue>("baseValue")
      .endClass();
  s.beginClass<Mixin>("Mixin").method<&Mixin::mixin>("mixin").endClass();
  // Only Base is named as the script-side parent. Mixin's method is therefore bound on Derived
  // directly, and calling it needs the conversion from Derived to Mixin.
  s.beginClass<Derived, Base>("Derived")
      .method<&Derived::who>("who")
      .method<&Derived::own>("own")
      .method<&Derived::mixin>("mixin")
      .endClass();
  // A member added to the base after the derived class was registered still reaches it.
  s.beginClass<Base>("Base").method<&baseLater>("later").endClass();

  Derived d;
  Base* asBase = &d;
  s.setGlobal("d", asBase);  // pushed as Base*, arrives as the most derived registered class
  EXPECT_EQ(number(s, "return d:who()"), 2);
  EXPECT_EQ(number(s, "return d:kind()"), 20);
  EXPECT_EQ(number(s, "return d:own()"), 3);
  EXPECT_EQ(number(s, "return d:mixin()"), 5);
  EXPECT_EQ(number(s, "return d.baseValue"), 1);
  // Base.who(d) picks the base version, 1, although Derived hides it, and later() gives 7 + 100 =
  // 107.
  EXPECT_EQ(number(s, "d.baseValue = 7 return Base.who(d) + d:later()"), 1 + 107);
  EXPECT_EQ(d.baseValue, 7);
  EXPECT_EQ(text(s, "return typeof(d).Name"), "Derived");
  // Registering a class whose base is not registered yet is a registration error.
  struct Orphan : Widget {};
  // Widget is not registered in this Lua state, and beginClass itself throws, before any member is
  // added. The extra parentheses keep the comma between the template arguments from splitting the
  // macro's arguments.
  EXPECT_THROW((s.beginClass<Orphan, Widget>("Orphan")), std::logic_error);
}

// ---- shared objects and identity ----

struct Node {
  // Counts live nodes, so the test can tell exactly when the last owner lets go.
  static inline int alive = 0;
  int id;
  explicit Node(int i = 0) : id(i) { ++alive; }
  ~Node() { --alive; }
  int getId() const { return id; }
};

// The host's own reference. While it is set, collecting garbage in Lua must not destroy the node.
std::shared_ptr<Node> kept;
struct NodeApi {
  static std::shared_ptr<Node> make(int id) { return std::make_shared<Node>(id); }
  static void keep(std::shared_ptr<Node> n) { kept = std::move(n); }
  static std::shared_ptr<Node> get() { return kept; }
};

TEST(Binding, SharedObjectsAndIdentity) {
  LuaState s;
  s.beginClass<Node>("Node").constructor<int>().method<&Node::getId>("id").endClass();
  s.beginClass<NodeApi>("Api")
      .staticFunction<&NodeApi::make>("Make")
      .staticFunction<&NodeApi::keep>("Keep")
      .staticFunction<&NodeApi::get>("Get")
      .endClass();
  // The counter is static, so it is reset here to be independent of nodes made earlier.
  Node::alive = 0;
  // The do block ends the scope of n, so afterwards no script variable refers to the node.
  s.doString("do local n = Api.Make(4) Api.Keep(n) end");
  s.collectGarbage();
  EXPECT_EQ(Node::alive, 1);  // the host holds it
  EXPECT_EQ(number(s, "return Api.Get():id()"), 4);
  EXPECT_EQ(number(s, "return (Api.Get() == Api.Get()) and 1 or 0"), 1);
  // Table keys compare by raw identity and ignore __eq, so finding 5 again proves that both calls
  // gave the same userdata.
  EXPECT_EQ(number(s, "local t = {} t[Api.Get()] = 5 return t[Api.Get()]"), 5);  // same userdata
  kept.reset();
  // With kept reset, the userdata holds the last reference, and collecting it destroys the node.
  s.collectGarbage();
  EXPECT_EQ(Node::alive, 0);
  // An object made by a script has no host owner, so collecting it must destroy it.
  s.doString("local n = Node.New(9) assert(n:id() == 9)");
  s.collectGarbage();
  EXPECT_EQ(Node::alive, 0);
}

// ---- engine objects ----

class Thing : public engine::Object {
  ENGINE_OBJECT(Thing, engine::Object)
 public:
  Thing() = default;
  int hits = 0;
  int hit() { return ++hits; }
  int getHits() const { return hits; }
};
// Left out of registerThings on purpose, to test an object whose exact type has no script class.
class SpecialThing : public Thing {
  ENGINE_OBJECT(SpecialThing, Thing)
 public:
  SpecialThing() = default;
};

struct ThingApi {
  static inline Thing* last = nullptr;
  static void take(Thing* t) { last = t; }
  static const char* typeName(const engine::TypeInfo& t) { return t.name; }
};

void registerThings(LuaState& s) {
  // The cast picks one signature of name, the const getter, because a template argument has to
  // name a single function.
  s.beginClass<engine::Object>("Engine.Object")
      .readonly<&engine::Object::instanceId>("instanceId")
      .property<static_cast<const std::string& (engine::Object::*)() const>(&engine::Object::name),
                &engine::Object::setName>("name")
      .endClass();
  s.beginClass<Thing, engine::Object>("Thing").method<&Thing::hit>("Hit").readonly<&Thing::getHits>("hits").endClass();
  s.beginClass<ThingApi>("ThingApi")
      .staticFunction<&ThingApi::take>("Take")
      .staticFunction<&ThingApi::typeName>("TypeName")
      .endClass();
}

TEST(Binding, EngineObjectsReadAbsentOnceDestroyed) {
  LuaState s;
  registerThings(s);
  // With index errors off, reading a member of a destroyed object gives nil, which the t.name case
  // below checks.
  s.setIndexErrors(false);
  auto* t = new Thing();
  t->setName("rock");
  s.setGlobal("t", t);
  EXPECT_EQ(text(s, "return t.name"), "rock");
  EXPECT_EQ(number(s, "t:Hit() return t.hits"), 1);
  // Stores the handle in a second global, so that two handles to the same destroyed object can be
  // compared later.
  EXPECT_EQ(number(s, "t2 = t return (t == nil) and 1 or 0"), 0);
  EXPECT_EQ(text(s, "return tostring(t)"), "rock (Thing)");
  // The host deletes the object while the state still holds handles to it. From here on the
  // handles must notice that it is gone and not follow the old pointer.
  delete t;
  struct Case {
    const char* code;
    double expected;
  };
  const Case cases[] = {
      {"return (t == nil) and 1 or 0", 1},
      {"return (nil == t) and 1 or 0", 1},
      {"return (t ~= nil) and 1 or 0", 0},
      {"return IsNull(t) and 1 or 0", 1},
      {"return (t.name == nil) and 1 or 0", 1},
      {"return (t == t2) and 1 or 0", 1},
      {"ThingApi.Last = ThingApi.Take(t) return 1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(number(s, c.code), c.expected) << c.code;
  EXPECT_EQ(ThingApi::last, nullptr);  // a destroyed object arrives as null
  EXPECT_EQ(text(s, "return tostring(t)"), "null");
  // Reading a member of a destroyed object is quiet, but calling a method on it is an error that
  // names the method and the type.
  EXPECT_NE(errorOf(s, "t:Hit()").find("'Hit' called on a destroyed Thing"), std::string::npos);
}

TEST(Binding, EngineHandlesKeepIdentityAndTypes) {
  LuaState s;
  registerThings(s);
  auto thing = std::make_unique<Thing>();
  auto special = std::make_unique<SpecialThing>();
  s.setGlobal("a", thing.get());
  s.setGlobal("b", thing.get());
  // Passed as a Thing pointer, so the real type has to come from the object and not from the
  // static type.
  s.setGlobal("c", static_cast<Thing*>(special.get()));
  // Equal handles give 1, and finding the entry of a under b gives 1 * 10, so 11 means that both
  // equality and table identity hold.
  EXPECT_EQ(number(s, "local t = {} t[a] = 1 return ((a == b) and 1 or 0) + (t[b] or 0) * 10"), 11);
  EXPECT_EQ(number(s, "return (a == c) and 1 or 0"), 0);
  // SpecialThing has no class of its own: it has its nearest registered base's members, and
  // typeof still tells its real type.
  EXPECT_EQ(number(s, "return c:Hit()"), 1);
  EXPECT_EQ(text(s, "return typeof(c).Name"), "SpecialThing");
  EXPECT_EQ(text(s, "return ThingApi.TypeName(typeof(Thing))"), "Thing");
  // Where a type is wanted, the class table itself is accepted as well as the result of typeof.
  EXPECT_EQ(text(s, "return ThingApi.TypeName(Thing)"), "Thing");
  EXPECT_EQ(text(s, "return typeof(Engine.Object).FullName"), "Engine.Object");
  EXPECT_NE(errorOf(s, "ThingApi.TypeName(5)").find("type expected"), std::string::npos);
  // A foreign cdata is not taken for a handle.
  EXPECT_NE(errorOf(s, "ThingApi.Take(require('ffi').new('uint32_t[4]'))").find("Thing expected"), std::string::npos);
}

TEST(Binding, HandleSlotsAreReusedSafely) {
  LuaState s;
  registerThings(s);
  // The count covers the whole process, so the check compares growth and not an absolute number.
  size_t before = engine::lua::detail::handleSlotsInUse();
  for (int i = 0; i < 500; ++i) {
    // The object dies at the end of each round while the global still refers to it. The next round
    // then overwrites the global.
    Thing t;
    s.setGlobal("t", &t);
  }
  // Destroyed objects' slots come back; the last handle still reads absent.
  EXPECT_LT(engine::lua::detail::handleSlotsInUse(), before + 200);
  EXPECT_EQ(number(s, "return (t == nil) and 1 or 0"), 1);
}

// ---- callbacks ----

struct Button {
  std::function<void(int)> onClick;
  std::function<int(int, int)> combine;
  void click(int n) {
    // Calling an empty std::function throws std::bad_function_call, so an unset callback is passed
    // over.
    if (onClick) onClick(n);
  }
};

TEST(Binding, ScriptCallbacksAndHostCallbacks) {
  LogCapture log;
  // Declared outside the block so that it outlives the Lua state and still holds a script callback
  // once that state is closed.
  Button button;
  {
    LuaState s;
    s.beginClass<Button>("Button")
        .field<&Button::onClick>("onClick")
        .field<&Button::combine>("combine")
        .method<&Button::click>("Click")
        .endClass();
    s.setGlobal("button", &button);
    // The handler adds its argument to a global, so the clicks 3 and 4 leave 7.
    s.doString("clicks = 0 function handler(n) clicks = clicks + n end button.onClick = handler");
    button.click(3);
    button.click(4);
    EXPECT_EQ(number(s, "return clicks"), 7);
    // Reading the field back gives the same script function.
    EXPECT_EQ(number(s, "return (button.onClick == handler) and 1 or 0"), 1);
    // A host function handed to scripts is callable.
    button.combine = [](int a, int b) { return a * b; };
    EXPECT_EQ(number(s, "return button.combine(6, 7)"), 42);
    // A script error inside a callback comes out of the host call that ran it.
    s.doString("button.onClick = function(n) error('boom ' .. n) end");
    try {
      button.click(1);
      // Reached only if click returns normally, which would mean that the script error was lost.
      ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
      EXPECT_NE(e.message().find("boom 1"), std::string::npos);
      EXPECT_NE(e.traceback().find("stack traceback"), std::string::npos);
    }
    // ... and from a bound call back into the script that made it.
    EXPECT_NE(errorOf(s, "button:Click(2)").find("boom 2"), std::string::npos);
    // Puts back a callback that raises no error, so that the clicks after the block test only the
    // closed state.
    s.doString("button.onClick = handler");
  }
  // The state is gone: the callback does nothing and says so once.
  button.click(1);
  // The second click must add no second message, hence the expected count of 1.
  button.click(1);
  EXPECT_EQ(log.count("called after its Lua state was closed"), 1);
}

TEST(Binding, CallsFromTheHost) {
  LogCapture log;
  LuaState s;
  s.doString("function Sum(a, b) return a + b, 'done' end  Lib = { Nested = { F = function() return true end } }");
  // The result tests false when the function does not exist, so it is checked before its values
  // are read.
  auto r = s.call("Sum", 2, 3.5);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].toNumber(), 5.5);
  EXPECT_EQ((*r)[1].toString(), "done");
  EXPECT_EQ(s.getFunction("Sum").call<int>(40, 2), 42);
  // A dotted name is followed through nested tables.
  EXPECT_TRUE(s.getFunction("Lib.Nested.F").call<bool>());
  // Calling a missing function does not throw; it gives an empty result and one log line.
  EXPECT_FALSE(s.call("Main"));
  EXPECT_EQ(log.count("Lua function Main not exists"), 1);
  // Passing false looks the function up without logging that it is missing.
  EXPECT_FALSE(s.getFunction("Quiet", false));
  EXPECT_EQ(log.count("Quiet"), 0);
  // The calls so far, failed lookups included, must leave nothing on the Lua stack.
  EXPECT_EQ(s.top(), 0);
  try {
    // The call itself succeeds with 3. The error comes from converting that number to the
    // requested vector.
    s.getFunction("Sum").call<std::vector<int>>(1, 2);
    ADD_FAILURE();
  } catch (const LuaError& e) {
    EXPECT_NE(e.message().find("returned number where table was expected"), std::string::npos);
  }
}

TEST(Binding, ScriptErrorsCarryTracebacks) {
  LuaState s;
  // The leading = makes Lua use the rest as the chunk name unchanged, so messages begin with
  // errors:1: and not with the [string "..."] form.
  s.doString("function inner() error('deep trouble') end function outer() inner() end function top() outer() end",
             "=errors");
  try {
    s.getFunction("top").call();
    ADD_FAILURE();
  } catch (const LuaError& e) {
    EXPECT_EQ(e.message(), "errors:1: deep trouble");
    EXPECT_NE(e.traceback().find("in function 'inner'"), std::string::npos) << e.traceback();
    EXPECT_NE(e.traceback().find("in function 'outer'"), std::string::npos) << e.traceback();
    EXPECT_NE(e.fullText().find("deep trouble\nstack traceback:"), std::string::npos);
  }
  // Error objects that are not strings are described.
  EXPECT_EQ(errorOf(s, "error({})"), "(error object is a table value)");
  // An error object that has __tostring supplies its own message.
  EXPECT_EQ(errorOf(s, "error(setmetatable({}, {__tostring = function() return 'custom' end}))"), "custom");
  EXPECT_NE(errorOf(s, "this is not lua").find("near 'is'"), std::string::npos);
  EXPECT_EQ(s.top(), 0);
}

int leaky(lua_State* L) {
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  return 1;  // leaves one value too many
}
// luaL_checknumber raises a Lua error itself and does not return when the argument is not a
// number.
int tidy(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + 1);
  return 1;
}

TEST(Binding, HandWrittenBindingsAreGuarded) {
  LuaState s;
  // rawMethod takes a plain lua_CFunction, which reads its own arguments. Tidy is called with a
  // dot and no object, so its number is argument 1.
  s.beginClass<Widget>("Widget").rawMethod("Leaky", &leaky).rawMethod("Tidy", &tidy).endClass();
  EXPECT_EQ(number(s, "return Widget.Tidy(1)"), 2);
  // Lua errors raised inside a hand-written binding pass through unchanged.
  EXPECT_NE(errorOf(s, "Widget.Tidy('x')").find("bad argument #1 to 'Tidy'"), std::string::npos);
#ifdef NDEBUG
  // GTEST_SKIP returns from the test, so it comes after the checks that hold in both kinds of
  // build.
  GTEST_SKIP() << "the stack-balance check runs in debug builds";
#else
  EXPECT_NE(errorOf(s, "Widget.Leaky()").find("left the Lua stack unbalanced"), std::string::npos);
#endif
}

}  // namespace
