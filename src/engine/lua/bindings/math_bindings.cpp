// Engine value types as scripts see them: fields x/y/z/w (r/g/b/a for colours), "New",
// read-only properties for derived values, static constructors as read-only static properties,
// and arithmetic metamethods. Every transfer copies.
#include <cstdio>
#include <string>

#include "engine/core/math/Color.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::lua {
namespace {

// Formats two to four floats with one helper. The unused c and d may be passed regardless, because
// printf ignores arguments beyond those the pattern consumes. Floats are promoted to double in the
// variadic call, so patterns must use floating conversions such as %.2f; %d would be undefined
// behaviour.
std::string fmt(const char* pattern, float a, float b, float c = 0, float d = 0) {
  char buf[160];
  // Bounded by the buffer size: longer text is cut to 159 characters plus the terminator, so very
  // large values shorten the output instead of overrunning buf.
  std::snprintf(buf, sizeof buf, pattern, a, b, c, d);
  return buf;
}

// Vector2
Vector2 v2New(float x, float y) { return {x, y}; }
// The operators are wrapped in named functions because a metamethod is bound by function address,
// and each address needs one definite signature.
Vector2 v2Add(const Vector2& a, const Vector2& b) { return a + b; }
Vector2 v2Sub(const Vector2& a, const Vector2& b) { return a - b; }
Vector2 v2MulVS(const Vector2& a, float s) { return a * s; }
// Lua keeps the operand order, so 2 * v arrives as (2, v) and v * 2 as (v, 2). Both forms are
// bound to __mul, and this one swaps the operands back.
Vector2 v2MulSV(float s, const Vector2& a) { return a * s; }
Vector2 v2Div(const Vector2& a, float s) { return a / s; }
// Lua passes the operand of unary minus twice to __unm, which is why there is a second, unnamed
// parameter.
Vector2 v2Neg(const Vector2& a, const Vector2&) { return -a; }
// Script equality follows whatever the C++ operator== decides, so changing that operator also
// changes == and ~= in scripts.
bool v2Eq(const Vector2& a, const Vector2& b) { return a == b; }
// Rounds to two decimals: (1, 0.256) prints as (1.00, 0.26). The text is for display and does not
// round-trip.
std::string v2Str(const Vector2& v) { return fmt("(%.2f, %.2f)", v.x, v.y); }

// Vector3
Vector3 v3New(float x, float y, float z) { return {x, y, z}; }
Vector3 v3Add(const Vector3& a, const Vector3& b) { return a + b; }
Vector3 v3Sub(const Vector3& a, const Vector3& b) { return a - b; }
Vector3 v3MulVS(const Vector3& a, float s) { return a * s; }
Vector3 v3MulSV(float s, const Vector3& a) { return a * s; }
Vector3 v3Div(const Vector3& a, float s) { return a / s; }
Vector3 v3Neg(const Vector3& a, const Vector3&) { return -a; }
bool v3Eq(const Vector3& a, const Vector3& b) { return a == b; }
std::string v3Str(const Vector3& v) { return fmt("(%.2f, %.2f, %.2f)", v.x, v.y, v.z); }

// Vector4
Vector4 v4New(float x, float y, float z, float w) { return {x, y, z, w}; }
// Vector4 arithmetic is written out per component here, where Vector2 and Vector3 forward to their
// operators. For example (1, 2, 3, 4) + (1, 1, 1, 1) gives (2, 3, 4, 5), with w treated like the
// rest.
Vector4 v4Add(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 v4Sub(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vector4 v4MulVS(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
// Delegates to v4MulVS so both operand orders give identical results.
Vector4 v4MulSV(float s, const Vector4& a) { return v4MulVS(a, s); }
// Dividing by zero raises no Lua error: with IEEE floats a nonzero component becomes infinite and
// 0 / 0 becomes NaN.
Vector4 v4Div(const Vector4& a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
// Exact comparison without tolerance. Values that differ in the last bit are unequal even if v4Str
// prints them alike, and a vector holding a NaN is not equal to itself.
bool v4Eq(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
std::string v4Str(const Vector4& v) { return fmt("(%.2f, %.2f, %.2f, %.2f)", v.x, v.y, v.z, v.w); }

// Color
Color colorNew(float r, float g, float b, float a) { return {r, g, b, a}; }
Color colorAdd(const Color& a, const Color& b) { return a + b; }
Color colorSub(const Color& a, const Color& b) { return a - b; }
// Multiplying two colours needs its own overload beside the two scalar ones; all three share __mul
// and are told apart by their argument types.
Color colorMulCC(const Color& a, const Color& b) { return a * b; }
Color colorMulCS(const Color& a, float s) { return a * s; }
Color colorMulSC(float s, const Color& a) { return a * s; }
Color colorDiv(const Color& a, float s) { return a / s; }
bool colorEq(const Color& a, const Color& b) { return a == b; }
// Three decimals keep neighbouring 8-bit levels apart: they differ by 1/255, about 0.004, which
// two decimals could merge.
std::string colorStr(const Color& c) { return fmt("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a); }
// Turns the bool-and-out-parameter form of parseHtmlColor into an optional. On failure the local
// colour is dropped, so a script never receives a partly parsed value.
std::optional<Color> colorParse(const std::string& text) {
  Color c;
  if (!parseHtmlColor(text, c)) return std::nullopt;
  return c;
}

// Rect
Rect rectNew(float x, float y, float w, float h) { return {x, y, w, h}; }
// Takes two corners, whereas rectNew takes one corner and a size; mixing them up compiles, since
// both are four floats.
Rect rectMinMax(float x0, float y0, float x1, float y1) { return Rect::minMaxRect(x0, y0, x1, y1); }
// Compares the stored fields exactly, not the area covered: x 0 with width 2 differs from x 2 with
// width -2, though both span 0 to 2.
bool rectEq(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::string rectStr(const Rect& r) {
  return fmt("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height);
}

}  // namespace

// Each chain describes one script type. Members are given as template arguments, so removing a C++
// member breaks the build here, while the quoted names are checked by nothing but the scripts
// using them.
void registerEngineMath(LuaState& s) {
  // The defaults cover both arguments of New, so Vector2.New() is (0, 0) and Vector2.New(3) is (3,
  // 0).
  s.beginValueType<Vector2>("Engine.Vector2")
      .staticFunction<&v2New>("New", defaults(0.f, 0.f))
      .field<&Vector2::x>("x")
      .field<&Vector2::y>("y")
      .readonly<&Vector2::magnitude>("magnitude")
      .readonly<&Vector2::sqrMagnitude>("sqrMagnitude")
      .readonly<&Vector2::normalized>("normalized")
      .staticReadonly<&Vector2::zero>("zero")
      .staticReadonly<&Vector2::one>("one")
      .staticReadonly<&Vector2::up>("up")
      .staticReadonly<&Vector2::down>("down")
      .staticReadonly<&Vector2::left>("left")
      .staticReadonly<&Vector2::right>("right")
      .staticFunction<&Vector2::dot>("Dot")
      .staticFunction<&Vector2::distance>("Distance")
      .staticFunction<&Vector2::lerp>("Lerp")
      .staticFunction<&Vector2::lerpUnclamped>("LerpUnclamped")
      .staticFunction<&Vector2::angle>("Angle")
      .staticFunction<&Vector2::moveTowards>("MoveTowards")
      .staticFunction<&Vector2::min>("Min")
      .staticFunction<&Vector2::max>("Max")
      .metamethod<&v2Add>("__add")
      .metamethod<&v2MulVS, &v2MulSV>("__mul")
      .metamethod<&v2Sub>("__sub")
      .metamethod<&v2Div>("__div")
      .metamethod<&v2Neg>("__unm")
      .metamethod<&v2Eq>("__eq")
      .metamethod<&v2Str>("__tostring")
      .endClass();

  // Cross, Scale, Project, forward and back are bound here and not on Vector2. A new arithmetic
  // operator needs a wrapper above as well as a metamethod line.
  s.beginValueType<Vector3>("Engine.Vector3")
      .staticFunction<&v3New>("New", defaults(0.f, 0.f, 0.f))
      .field<&Vector3::x>("x")
      .field<&Vector3::y>("y")
      .field<&Vector3::z>("z")
      .readonly<&Vector3::magnitude>("magnitude")
      .readonly<&Vector3::sqrMagnitude>("sqrMagnitude")
      .readonly<&Vector3::normalized>("normalized")
      .staticReadonly<&Vector3::zero>("zero")
      .staticReadonly<&Vector3::one>("one")
      .staticReadonly<&Vector3::up>("up")
      .staticReadonly<&Vector3::down>("down")
      .staticReadonly<&Vector3::left>("left")
      .staticReadonly<&Vector3::right>("right")
      .staticReadonly<&Vector3::forward>("forward")
      .staticReadonly<&Vector3::back>("back")
      .staticFunction<&Vector3::dot>("Dot")
      .staticFunction<&Vector3::cross>("Cross")
      .staticFunction<&Vector3::scale>("Scale")
      .staticFunction<&Vector3::distance>("Distance")
      .staticFunction<&Vector3::lerp>("Lerp")
      .staticFunction<&Vector3::lerpUnclamped>("LerpUnclamped")
      .staticFunction<&Vector3::angle>("Angle")
      .staticFunction<&Vector3::project>("Project")
      .staticFunction<&Vector3::moveTowards>("MoveTowards")
      .staticFunction<&Vector3::min>("Min")
      .staticFunction<&Vector3::max>("Max")
      .metamethod<&v3Add>("__add")
      .metamethod<&v3MulVS, &v3MulSV>("__mul")
      .metamethod<&v3Sub>("__sub")
      .metamethod<&v3Div>("__div")
      .metamethod<&v3Neg>("__unm")
      .metamethod<&v3Eq>("__eq")
      .metamethod<&v3Str>("__tostring")
      .endClass();

  // Both __mul forms must stay listed; without v4MulSV, 2 * v would have no matching overload.
  s.beginValueType<Vector4>("Engine.Vector4")
      .staticFunction<&v4New>("New", defaults(0.f, 0.f, 0.f, 0.f))
      .field<&Vector4::x>("x")
      .field<&Vector4::y>("y")
      .field<&Vector4::z>("z")
      .field<&Vector4::w>("w")
      .readonly<&Vector4::magnitude>("magnitude")
      .readonly<&Vector4::sqrMagnitude>("sqrMagnitude")
      .readonly<&Vector4::normalized>("normalized")
      .staticReadonly<&Vector4::zero>("zero")
      .staticReadonly<&Vector4::one>("one")
      .staticFunction<&Vector4::dot>("Dot")
      .staticFunction<&Vector4::distance>("Distance")
      .staticFunction<&Vector4::lerp>("Lerp")
      .metamethod<&v4Add>("__add")
      .metamethod<&v4MulVS, &v4MulSV>("__mul")
      .metamethod<&v4Sub>("__sub")
      .metamethod<&v4Div>("__div")
      .metamethod<&v4Eq>("__eq")
      .metamethod<&v4Str>("__tostring")
      .endClass();

  // Alpha defaults to 1 while the other channels default to 0, so Color.New() is opaque black and
  // Color.New(1, 0, 0) opaque red. gray and grey are both bound, so either spelling works.
  s.beginValueType<Color>("Engine.Color")
      .staticFunction<&colorNew>("New", defaults(0.f, 0.f, 0.f, 1.f))
      .field<&Color::r>("r")
      .field<&Color::g>("g")
      .field<&Color::b>("b")
      .field<&Color::a>("a")
      .readonly<&Color::grayscale>("grayscale")
      .readonly<&Color::maxColorComponent>("maxColorComponent")
      .staticReadonly<&Color::white>("white")
      .staticReadonly<&Color::black>("black")
      .staticReadonly<&Color::red>("red")
      .staticReadonly<&Color::green>("green")
      .staticReadonly<&Color::blue>("blue")
      .staticReadonly<&Color::clear>("clear")
      .staticReadonly<&Color::yellow>("yellow")
      .staticReadonly<&Color::cyan>("cyan")
      .staticReadonly<&Color::magenta>("magenta")
      .staticReadonly<&Color::gray>("gray")
      .staticReadonly<&Color::grey>("grey")
      .staticFunction<&Color::lerp>("Lerp")
      .staticFunction<&Color::lerpUnclamped>("LerpUnclamped")
      .staticFunction<&colorParse>("ParseHtmlString")
      .staticFunction<&toHtmlRGB>("ToHtmlStringRGB")
      .staticFunction<&toHtmlRGBA>("ToHtmlStringRGBA")
      .metamethod<&colorAdd>("__add")
      .metamethod<&colorMulCC, &colorMulCS, &colorMulSC>("__mul")
      .metamethod<&colorSub>("__sub")
      .metamethod<&colorDiv>("__div")
      .metamethod<&colorEq>("__eq")
      .metamethod<&colorStr>("__tostring")
      .endClass();

  // x, y, width and height are plain fields, while the edges, position, size and center go through
  // getter and setter pairs. min and max have no setter; scripts assign xMin, yMin, xMax or yMax
  // instead.
  s.beginValueType<Rect>("Engine.Rect")
      .staticFunction<&rectNew>("New", defaults(0.f, 0.f, 0.f, 0.f))
      .staticFunction<&rectMinMax>("MinMaxRect")
      .field<&Rect::x>("x")
      .field<&Rect::y>("y")
      .field<&Rect::width>("width")
      .field<&Rect::height>("height")
      .property<&Rect::xMin, &Rect::setXMin>("xMin")
      .property<&Rect::yMin, &Rect::setYMin>("yMin")
      .property<&Rect::xMax, &Rect::setXMax>("xMax")
      .property<&Rect::yMax, &Rect::setYMax>("yMax")
      .property<&Rect::position, &Rect::setPosition>("position")
      .property<&Rect::size, &Rect::setSize>("size")
      .property<&Rect::center, &Rect::setCenter>("center")
      .readonly<&Rect::min>("min")
      .readonly<&Rect::max>("max")
      .method<&Rect::contains>("Contains")
      .metamethod<&rectEq>("__eq")
      .metamethod<&rectStr>("__tostring")
      .endClass();
}

}  // namespace engine::lua
