// Engine value types as scripts see them: fields x/y/z/w (r/g/b/a for colours), "New",
// read-only properties for derived values, static constructors as read-only static properties,
// and arithmetic metamethods. Every transfer copies. Mathf is a table of functions and constants;
// animation curves are shared objects.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/core/math/AnimationCurve.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Mathf.h"
#include "engine/core/math/Matrix4x4.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Rect.h"
#include "engine/core/math/Vector.h"
#include "engine/lua/bindings/EngineBindings.h"

namespace engine::lua {
namespace {

// Shared by the float-based string functions below. Patterns with two or three placeholders leave
// c and d at 0, and printf-style formatting ignores surplus arguments, so one signature serves two
// to four components. snprintf stays within buf and ends it with a null, so a longer text,
// possible with very large floats, is cut at 159 characters.
std::string fmt(const char* pattern, float a, float b, float c = 0, float d = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, pattern, a, b, c, d);
  return buf;
}

// Vector2
Vector2 v2New(float x, float y) { return {x, y}; }
Vector2 v2Add(const Vector2& a, const Vector2& b) { return a + b; }
Vector2 v2Sub(const Vector2& a, const Vector2& b) { return a - b; }
// Lua passes the operands of `*` in the order they were written, so a scalar on the right lands
// here and a scalar on the left lands in v2MulSV. Both orders are registered under the same __mul;
// dropping one would make that spelling an error in scripts.
Vector2 v2MulVS(const Vector2& a, float s) { return a * s; }
Vector2 v2MulSV(float s, const Vector2& a) { return a * s; }
Vector2 v2Div(const Vector2& a, float s) { return a / s; }
// Lua calls __unm with the single operand passed twice, so the signature takes a second vector and
// ignores it. The other Neg functions follow the same shape.
Vector2 v2Neg(const Vector2& a, const Vector2&) { return -a; }
bool v2Eq(const Vector2& a, const Vector2& b) { return a == b; }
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
Vector4 v4Add(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 v4Sub(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
// Vector4 arithmetic is spelled out per component here, and v4MulSV forwards to this function so
// that both operand orders give the same result.
Vector4 v4MulVS(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
Vector4 v4MulSV(float s, const Vector4& a) { return v4MulVS(a, s); }
// There is no check for a zero divisor: float division then yields infinity, or NaN for a
// component that is itself 0, and the script receives those values rather than an error.
Vector4 v4Div(const Vector4& a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
// Exact comparison without tolerance. 0.0 equals -0.0, while a vector holding a NaN is unequal
// even to a copy of itself, and results that differ in the last bit count as different.
bool v4Eq(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
std::string v4Str(const Vector4& v) { return fmt("(%.2f, %.2f, %.2f, %.2f)", v.x, v.y, v.z, v.w); }

// Color
Color colorNew(float r, float g, float b, float a) { return {r, g, b, a}; }
Color colorAdd(const Color& a, const Color& b) { return a + b; }
Color colorSub(const Color& a, const Color& b) { return a - b; }
Color colorMulCC(const Color& a, const Color& b) { return a * b; }
// Scaling hands all four channels to Color's own operator, and colorMulSC reuses it with the
// operands swapped, so `c * 2` and `2 * c` agree.
Color colorMulCS(const Color& a, float s) { return a * s; }
Color colorMulSC(float s, const Color& a) { return a * s; }
Color colorDiv(const Color& a, float s) { return a / s; }
bool colorEq(const Color& a, const Color& b) { return a == b; }
std::string colorStr(const Color& c) { return fmt("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a); }
// Turns the parser's success flag and output parameter into one optional result. On failure c is
// dropped, so a partly filled colour can't reach the script.
std::optional<Color> colorParse(const std::string& text) {
  Color c;
  if (!parseHtmlColor(text, c)) return std::nullopt;
  return c;
}

// Vector arithmetic by another vector (component-wise), as scripts write `a * b`.
Vector2 v2MulVV(const Vector2& a, const Vector2& b) { return Vector2::scale(a, b); }
Vector3 v3MulVV(const Vector3& a, const Vector3& b) { return Vector3::scale(a, b); }
Vector4 v4Neg(const Vector4& a, const Vector4&) { return -a; }
Vector3 v2ToV3(const Vector2& v) { return toVector3(v); }
Vector2 v3ToV2(const Vector3& v) { return toVector2(v); }
// Takes the vector by mutable reference, so the script's own value changes and nothing is
// returned. The script-side Set methods of the other vector types work the same way.
void v2Set(Vector2& v, float x, float y) { v = {x, y}; }
void v3Set(Vector3& v, float x, float y, float z) { v = {x, y, z}; }
// Changes the vector in place, unlike the `normalized` property, which leaves it alone and returns
// a new one. The right-hand side is computed from the old value before the assignment happens.
void v2Normalize(Vector2& v) { v = v.normalized(); }
void v3Normalize(Vector3& v) { v = v.normalized(); }
// Compares squared lengths, so the vector is normalized just when it is too long. With v = (3, 4,
// 0) and maxLength 2, 25 > 4 holds and the result is (0.6, 0.8, 0) * 2 = (1.2, 1.6, 0). With
// maxLength 5, 25 > 25 fails and v comes back unchanged. A zero vector also takes the unchanged
// branch, because 0 is not greater than a square.
Vector3 v3ClampMagnitude(const Vector3& v, float maxLength) {
  return v.sqrMagnitude() > maxLength * maxLength ? v.normalized() * maxLength : v;
}
Vector2 v2ClampMagnitude(const Vector2& v, float maxLength) {
  return v.sqrMagnitude() > maxLength * maxLength ? v.normalized() * maxLength : v;
}

// Quaternion
Quaternion quatNew(float x, float y, float z, float w) { return {x, y, z, w}; }
// Paired with quatEulerV under the script name Euler, so callers can pass three numbers or one
// Vector3.
Quaternion quatEuler3(float x, float y, float z) { return Quaternion::euler(x, y, z); }
Quaternion quatEulerV(const Vector3& e) { return Quaternion::euler(e); }
Quaternion quatLook(const Vector3& forward, const Vector3& up) { return Quaternion::lookRotation(forward, up); }
// Quaternion products depend on order: a * b and b * a are in general different rotations, so the
// operands must be handed on exactly as Lua supplies them.
Quaternion quatMulQQ(const Quaternion& a, const Quaternion& b) { return a * b; }
// Registered with the quaternion on the left. No overload takes the vector first, so scripts write
// `q * v`.
Vector3 quatMulQV(const Quaternion& q, const Vector3& v) { return q * v; }
bool quatEq(const Quaternion& a, const Quaternion& b) { return a == b; }
std::string quatStr(const Quaternion& q) { return fmt("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w); }
Quaternion quatInverse(const Quaternion& q) { return q.inverse(); }
Quaternion quatNormalize(const Quaternion& q) { return q.normalized(); }
Vector3 quatEulerAngles(const Quaternion& q) { return q.eulerAngles(); }
// Rebuilds the whole quaternion from the three angles instead of adjusting one axis. Several angle
// triples can describe the same rotation, so reading eulerAngles back need not return the numbers
// that were just assigned.
void quatSetEulerAngles(Quaternion& q, const Vector3& e) { q = Quaternion::euler(e); }
Quaternion quatIdentity() { return Quaternion::identity(); }

// Color32
Color32 color32New(int r, int g, int b, int a) {
  // Clamping has to come before the narrowing cast, since uint8_t wraps modulo 256: 300 would
  // become 44 and -1 would become 255. With the clamp they become 255 and 0.
  auto byte = [](int v) { return uint8_t(mathf::clamp(v, 0, 255)); };
  return {byte(r), byte(g), byte(b), byte(a)};
}
bool color32Eq(const Color32& a, const Color32& b) { return a == b; }
// Formats by itself because fmt passes floats, which do not match %d; the byte channels are
// promoted to int, which does. The longest text, "RGBA(255, 255, 255, 255)", has 24 characters and
// fits buf easily.
std::string color32Str(const Color32& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "RGBA(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
  return buf;
}
Color color32ToColor(const Color32& c) { return toColor(c); }
Color32 colorToColor32(const Color& c) { return toColor32(c); }
// The getters widen each byte to int, so scripts read a plain number from 0 to 255. They pair with
// the setters below to form the properties r, g, b and a.
int c32r(const Color32& c) { return c.r; }
int c32g(const Color32& c) { return c.g; }
int c32b(const Color32& c) { return c.b; }
int c32a(const Color32& c) { return c.a; }
// Applies the same clamp as color32New, so assigning 300 to a channel stores 255. Binding the byte
// as a raw field would bypass this rule; keep the four setters and the constructor in step.
void c32SetR(Color32& c, int v) { c.r = uint8_t(mathf::clamp(v, 0, 255)); }
void c32SetG(Color32& c, int v) { c.g = uint8_t(mathf::clamp(v, 0, 255)); }
void c32SetB(Color32& c, int v) { c.b = uint8_t(mathf::clamp(v, 0, 255)); }
void c32SetA(Color32& c, int v) { c.a = uint8_t(mathf::clamp(v, 0, 255)); }

// Matrix4x4
Matrix4x4 matMul(const Matrix4x4& a, const Matrix4x4& b) { return a * b; }
Vector4 matMulV(const Matrix4x4& a, const Vector4& v) { return a * v; }
bool matEq(const Matrix4x4& a, const Matrix4x4& b) { return a == b; }
std::string matStr(const Matrix4x4& m) {
  std::string out;
  // One fmt call per row, because fmt takes at most four values. Columns are separated by tabs,
  // and every row ends in a newline, including the last.
  for (int r = 0; r < 4; ++r) out += fmt("%.5f\t%.5f\t%.5f\t%.5f\n", m(r, 0), m(r, 1), m(r, 2), m(r, 3));
  return out;
}
// Rows and columns are 0-based, as scripts index matrices.
float matGet(const Matrix4x4& m, int row, int col) { return m(mathf::clamp(row, 0, 3), mathf::clamp(col, 0, 3)); }
// Uses the same clamping as matGet, so an index outside 0..3 is moved to the nearest edge rather
// than rejected: (5, -1) writes element (3, 0), and matGet(5, -1) reads that same element. This
// keeps access inside the matrix whatever a script passes.
void matSet(Matrix4x4& m, int row, int col, float v) { m(mathf::clamp(row, 0, 3), mathf::clamp(col, 0, 3)) = v; }
Matrix4x4 matInverse(const Matrix4x4& m) { return m.inverse(); }
Matrix4x4 matTranspose(const Matrix4x4& m) { return m.transpose(); }
Vector3 matMultiplyPoint(const Matrix4x4& m, const Vector3& p) { return m.multiplyPoint(p); }

// Mathf: the engine's helpers plus the usual functions of the C library, as scripts call them.
float mClamp(float v, float lo, float hi) { return mathf::clamp(v, lo, hi); }
// The standard math functions are overloaded on float, double and long double, so a bare
// &std::fabs doesn't name one function for a template argument. These small wrappers fix a single
// float signature for the registration below.
float mAbs(float v) { return std::fabs(v); }
// If either comparison operand is NaN the test is false and b is returned, so a NaN in a is
// dropped while a NaN in b comes through. mMax behaves the same way.
float mMin(float a, float b) { return a < b ? a : b; }
float mMax(float a, float b) { return a > b ? a : b; }
// A negative input gives NaN, not a script error. The other wrappers likewise leave domain cases
// to the C library: mLog returns negative infinity for 0 and NaN below 0, and mAsin and mAcos
// return NaN outside -1..1.
float mSqrt(float v) { return std::sqrt(v); }
float mPow(float a, float b) { return std::pow(a, b); }
float mExp(float v) { return std::exp(v); }
float mLog(float v) { return std::log(v); }
float mLogBase(float v, float base) { return std::log(v) / std::log(base); }
float mLog10(float v) { return std::log10(v); }
float mFloor(float v) { return std::floor(v); }
float mCeil(float v) { return std::ceil(v); }
// nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour: 0.5 becomes 0, 1.5 becomes 2 and 2.5 becomes 2. std::round would send halves away
// from zero and change those results. The value stays a float.
float mRound(float v) { return float(std::nearbyint(double(v))); }
// Angles are in radians here and in the trigonometric wrappers that follow; scripts holding
// degrees multiply by Mathf.Deg2Rad first.
float mSin(float v) { return std::sin(v); }
float mCos(float v) { return std::cos(v); }
float mTan(float v) { return std::tan(v); }
float mAsin(float v) { return std::asin(v); }
float mAcos(float v) { return std::acos(v); }
float mAtan(float v) { return std::atan(v); }
// Takes y before x, as the C library does. The separate signs let it tell all four quadrants
// apart, which mAtan(y / x) can't: (1, 1) gives about 0.785 and (-1, -1) about -2.356.
float mAtan2(float y, float x) { return std::atan2(y, x); }
bool mApproximately(float a, float b) { return mathf::approximately(a, b); }

// Animation curves
std::shared_ptr<AnimationCurve> curveNew() { return std::make_shared<AnimationCurve>(); }
// The key list arrives by value and is moved on, so handing it to the constructor needs no second
// copy of the vector.
std::shared_ptr<AnimationCurve> curveOfKeys(std::vector<Keyframe> keys) {
  return std::make_shared<AnimationCurve>(std::move(keys));
}
// AnimationCurve::linear yields a curve by value; wrapping it with make_shared gives the script an
// object whose lifetime is shared by its holders. The other curve factories do the same.
std::shared_ptr<AnimationCurve> curveLinear(float t0, float v0, float t1, float v1) {
  return std::make_shared<AnimationCurve>(AnimationCurve::linear(t0, v0, t1, v1));
}
std::shared_ptr<AnimationCurve> curveEaseInOut(float t0, float v0, float t1, float v1) {
  return std::make_shared<AnimationCurve>(AnimationCurve::easeInOut(t0, v0, t1, v1));
}
// The argument order differs from the two factories above: both times come first, then the one
// value, instead of time and value in pairs.
std::shared_ptr<AnimationCurve> curveConstant(float t0, float t1, float v) {
  return std::make_shared<AnimationCurve>(AnimationCurve::constant(t0, t1, v));
}
// addKey is overloaded, so this wrapper and the next each pick one form. Both are registered as
// AddKey and pass on the number that addKey returns.
int curveAddKey(AnimationCurve& c, float time, float value) { return c.addKey(time, value); }
int curveAddKeyframe(AnimationCurve& c, const Keyframe& k) { return c.addKey(k); }
// Script indices of keys are 0-based, as the curve counts them; out of range does nothing.
void curveRemoveKey(AnimationCurve& c, int index) {
  // With three keys the indices 0 to 2 pass. On an empty curve length() is 0, so no index does.
  if (index >= 0 && index < c.length()) c.removeKey(index);
}
// Returns the keys as a separate vector. Editing that list or a key in it leaves the curve as it
// was until the list is assigned back through curveSetKeys.
std::vector<Keyframe> curveKeys(const AnimationCurve& c) { return c.keys(); }
// Assigns into the existing object instead of making a new shared one, so everyone already holding
// this curve sees the new keys. The whole curve value is replaced, not just its key list.
void curveSetKeys(AnimationCurve& c, std::vector<Keyframe> keys) { c = AnimationCurve(std::move(keys)); }
Keyframe keyNew(float time, float value, float inTangent, float outTangent) {
  return {time, value, inTangent, outTangent};
}

// Rect
Rect rectNew(float x, float y, float w, float h) { return {x, y, w, h}; }
Rect rectMinMax(float x0, float y0, float x1, float y1) { return Rect::minMaxRect(x0, y0, x1, y1); }
// Compares the stored fields exactly, not the area covered: (0, 0, 2, 2) and (2, 2, -2, -2) span
// the same square but are unequal.
bool rectEq(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::string rectStr(const Rect& r) {
  return fmt("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height);
}

// Vector2Int / Vector3Int
Vector2Int v2iNew(int32_t x, int32_t y) { return {x, y}; }
Vector2Int v2iAdd(const Vector2Int& a, const Vector2Int& b) { return a + b; }
Vector2Int v2iSub(const Vector2Int& a, const Vector2Int& b) { return a - b; }
Vector2Int v2iMulVS(const Vector2Int& a, int32_t s) { return a * s; }
Vector2Int v2iMulSV(int32_t s, const Vector2Int& a) { return a * s; }
Vector2Int v2iMulVV(const Vector2Int& a, const Vector2Int& b) { return Vector2Int::scale(a, b); }
Vector2Int v2iNeg(const Vector2Int& a, const Vector2Int&) { return -a; }
bool v2iEq(const Vector2Int& a, const Vector2Int& b) { return a == b; }
// Uses std::to_string rather than fmt, because fmt would convert to float, which holds whole
// numbers exactly just up to 16777216; 16777217 would print as its neighbour.
std::string v2iStr(const Vector2Int& v) { return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")"; }
void v2iSet(Vector2Int& v, int32_t x, int32_t y) { v = {x, y}; }
// Hands the squared length over as a double, Lua's usual number type, which represents whole
// numbers exactly up to 2^53.
double v2iSqr(const Vector2Int& v) { return double(v.sqrMagnitude()); }
Vector3Int v3iNew(int32_t x, int32_t y, int32_t z) { return {x, y, z}; }
Vector3Int v3iAdd(const Vector3Int& a, const Vector3Int& b) { return a + b; }
Vector3Int v3iSub(const Vector3Int& a, const Vector3Int& b) { return a - b; }
Vector3Int v3iMulVS(const Vector3Int& a, int32_t s) { return a * s; }
Vector3Int v3iMulSV(int32_t s, const Vector3Int& a) { return a * s; }
Vector3Int v3iMulVV(const Vector3Int& a, const Vector3Int& b) { return Vector3Int::scale(a, b); }
Vector3Int v3iNeg(const Vector3Int& a, const Vector3Int&) { return -a; }
bool v3iEq(const Vector3Int& a, const Vector3Int& b) { return a == b; }
std::string v3iStr(const Vector3Int& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}
void v3iSet(Vector3Int& v, int32_t x, int32_t y, int32_t z) { v = {x, y, z}; }
double v3iSqr(const Vector3Int& v) { return double(v.sqrMagnitude()); }

}  // namespace

// Registers everything on the given state. The registerOnce key makes a repeated call return
// before any type is registered again, so several callers may ask for these bindings. Each type is
// one chain that opens with beginValueType or beginClass and must be closed by endClass; the Mathf
// table comes last.
void registerMathBindings(LuaState& s) {
  if (!s.registerOnce("engine.math")) return;

  // New has a default for each component, so Vector2.New(3) gives (3, 0). Several functions listed
  // under one name, as for __mul, are overloads told apart by their arguments. The entries mix
  // member functions with the free wrappers above; a wrapper stands in where an operator, a
  // changed signature or an in-place edit is needed.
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
      .staticFunction<&Vector2::scale>("Scale")
      .staticFunction<&Vector2::project>("Project")
      .staticFunction<&v2ClampMagnitude>("ClampMagnitude")
      .method<&v2Set>("Set")
      .method<&v2Normalize>("Normalize")
      .method<&v2ToV3>("ToVector3")
      .metamethod<&v2Add>("__add")
      .metamethod<&v2MulVS, &v2MulSV, &v2MulVV>("__mul")
      .metamethod<&v2Sub>("__sub")
      .metamethod<&v2Div>("__div")
      .metamethod<&v2Neg>("__unm")
      .metamethod<&v2Eq>("__eq")
      .metamethod<&v2Str>("__tostring")
      .endClass();

  // The defaults are written as int32_t to match v2iNew's parameters. No __div or normalized is
  // registered for the integer vectors; a script that needs fractional results converts with
  // ToVector2 first.
  s.beginValueType<Vector2Int>("Engine.Vector2Int")
      .staticFunction<&v2iNew>("New", defaults(int32_t(0), int32_t(0)))
      .field<&Vector2Int::x>("x")
      .field<&Vector2Int::y>("y")
      .readonly<&Vector2Int::magnitude>("magnitude")
      .readonly<&v2iSqr>("sqrMagnitude")
      .staticReadonly<&Vector2Int::zero>("zero")
      .staticReadonly<&Vector2Int::one>("one")
      .staticReadonly<&Vector2Int::up>("up")
      .staticReadonly<&Vector2Int::down>("down")
      .staticReadonly<&Vector2Int::left>("left")
      .staticReadonly<&Vector2Int::right>("right")
      .staticFunction<&Vector2Int::distance>("Distance")
      .staticFunction<&Vector2Int::min>("Min")
      .staticFunction<&Vector2Int::max>("Max")
      .staticFunction<&Vector2Int::scale>("Scale")
      .staticFunction<&Vector2Int::roundToInt>("RoundToInt")
      .staticFunction<&Vector2Int::floorToInt>("FloorToInt")
      .staticFunction<&Vector2Int::ceilToInt>("CeilToInt")
      .method<&v2iSet>("Set")
      .method<&Vector2Int::toVector2>("ToVector2")
      .metamethod<&v2iAdd>("__add")
      .metamethod<&v2iMulVS, &v2iMulSV, &v2iMulVV>("__mul")
      .metamethod<&v2iSub>("__sub")
      .metamethod<&v2iNeg>("__unm")
      .metamethod<&v2iEq>("__eq")
      .metamethod<&v2iStr>("__tostring")
      .endClass();

  // Mirrors Vector2Int with z, forward and back added. An operation added to one integer vector
  // usually belongs in both chains.
  s.beginValueType<Vector3Int>("Engine.Vector3Int")
      .staticFunction<&v3iNew>("New", defaults(int32_t(0), int32_t(0), int32_t(0)))
      .field<&Vector3Int::x>("x")
      .field<&Vector3Int::y>("y")
      .field<&Vector3Int::z>("z")
      .readonly<&Vector3Int::magnitude>("magnitude")
      .readonly<&v3iSqr>("sqrMagnitude")
      .staticReadonly<&Vector3Int::zero>("zero")
      .staticReadonly<&Vector3Int::one>("one")
      .staticReadonly<&Vector3Int::up>("up")
      .staticReadonly<&Vector3Int::down>("down")
      .staticReadonly<&Vector3Int::left>("left")
      .staticReadonly<&Vector3Int::right>("right")
      .staticReadonly<&Vector3Int::forward>("forward")
      .staticReadonly<&Vector3Int::back>("back")
      .staticFunction<&Vector3Int::distance>("Distance")
      .staticFunction<&Vector3Int::min>("Min")
      .staticFunction<&Vector3Int::max>("Max")
      .staticFunction<&Vector3Int::scale>("Scale")
      .staticFunction<&Vector3Int::roundToInt>("RoundToInt")
      .staticFunction<&Vector3Int::floorToInt>("FloorToInt")
      .staticFunction<&Vector3Int::ceilToInt>("CeilToInt")
      .method<&v3iSet>("Set")
      .method<&Vector3Int::toVector3>("ToVector3")
      .metamethod<&v3iAdd>("__add")
      .metamethod<&v3iMulVS, &v3iMulSV, &v3iMulVV>("__mul")
      .metamethod<&v3iSub>("__sub")
      .metamethod<&v3iNeg>("__unm")
      .metamethod<&v3iEq>("__eq")
      .metamethod<&v3iStr>("__tostring")
      .endClass();

  // Normalize and normalized differ by more than a capital: the method changes the vector it is
  // called on, the property returns a new one.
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
      .staticFunction<&v3ClampMagnitude>("ClampMagnitude")
      .method<&v3Set>("Set")
      .method<&v3Normalize>("Normalize")
      .method<&v3ToV2>("ToVector2")
      .metamethod<&v3Add>("__add")
      .metamethod<&v3MulVS, &v3MulSV, &v3MulVV>("__mul")
      .metamethod<&v3Sub>("__sub")
      .metamethod<&v3Div>("__div")
      .metamethod<&v3Neg>("__unm")
      .metamethod<&v3Eq>("__eq")
      .metamethod<&v3Str>("__tostring")
      .endClass();

  // __mul takes a scalar on either side but not a second Vector4; the component-wise product is
  // reached through Scale. There is also no Set or Normalize here, so scripts assign fields or use
  // the normalized property.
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
      .staticFunction<&Vector4::lerpUnclamped>("LerpUnclamped")
      .staticFunction<&Vector4::scale>("Scale")
      .staticFunction<&Vector4::project>("Project")
      .staticFunction<&Vector4::moveTowards>("MoveTowards")
      .staticFunction<&Vector4::min>("Min")
      .staticFunction<&Vector4::max>("Max")
      .metamethod<&v4Add>("__add")
      .metamethod<&v4MulVS, &v4MulSV>("__mul")
      .metamethod<&v4Sub>("__sub")
      .metamethod<&v4Div>("__div")
      .metamethod<&v4Neg>("__unm")
      .metamethod<&v4Eq>("__eq")
      .metamethod<&v4Str>("__tostring")
      .endClass();

  // Alpha defaults to 1 while the other channels default to 0, so Color.New() is opaque black and
  // Color.New(1) is opaque red. __mul accepts colour by colour as well as a scalar on either side.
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
      .method<&colorToColor32>("ToColor32")
      .metamethod<&colorAdd>("__add")
      .metamethod<&colorMulCC, &colorMulCS, &colorMulSC>("__mul")
      .metamethod<&colorSub>("__sub")
      .metamethod<&colorDiv>("__div")
      .metamethod<&colorEq>("__eq")
      .metamethod<&colorStr>("__tostring")
      .endClass();

  // position, size and center are handed out as copies, so `r.position.x = 5` changes a temporary
  // and not the rectangle; assign the whole vector back, or set x. min and max can be read but not
  // assigned, while the four edge properties have setters.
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
      .method<&Rect::overlaps>("Overlaps")
      .metamethod<&rectEq>("__eq")
      .metamethod<&rectStr>("__tostring")
      .endClass();

  // The defaults of New make the identity rotation (0, 0, 0, 1), not four zeros, which would be no
  // rotation at all. Normalize is static here and returns a new quaternion, unlike the in-place
  // Normalize method of Vector2 and Vector3. LookRotation's single default fills the up argument,
  // so scripts may pass just the forward direction.
  s.beginValueType<Quaternion>("Engine.Quaternion")
      .staticFunction<&quatNew>("New", defaults(0.f, 0.f, 0.f, 1.f))
      .field<&Quaternion::x>("x")
      .field<&Quaternion::y>("y")
      .field<&Quaternion::z>("z")
      .field<&Quaternion::w>("w")
      .property<&quatEulerAngles, &quatSetEulerAngles>("eulerAngles")
      .readonly<&quatNormalize>("normalized")
      .staticReadonly<&quatIdentity>("identity")
      .staticFunction<&quatEuler3, &quatEulerV>("Euler")
      .staticFunction<&Quaternion::angleAxis>("AngleAxis")
      .staticFunction<&quatLook>("LookRotation", defaults(Vector3::up()))
      .staticFunction<&Quaternion::fromToRotation>("FromToRotation")
      .staticFunction<&quatInverse>("Inverse")
      .staticFunction<&quatNormalize>("Normalize")
      .staticFunction<&Quaternion::dot>("Dot")
      .staticFunction<&Quaternion::angle>("Angle")
      .staticFunction<&Quaternion::slerp>("Slerp")
      .staticFunction<&Quaternion::slerpUnclamped>("SlerpUnclamped")
      .staticFunction<&Quaternion::lerp>("Lerp")
      .staticFunction<&Quaternion::lerpUnclamped>("LerpUnclamped")
      .staticFunction<&Quaternion::rotateTowards>("RotateTowards")
      .metamethod<&quatMulQQ, &quatMulQV>("__mul")
      .metamethod<&quatEq>("__eq")
      .metamethod<&quatStr>("__tostring")
      .endClass();

  // Channels are whole numbers and alpha defaults to 255, so Color32.New() is opaque black. The
  // channels are properties rather than fields so that writes pass through the clamping setters.
  // No arithmetic is registered; scripts convert with ToColor, calculate, and convert back with
  // ToColor32.
  s.beginValueType<Color32>("Engine.Color32")
      .staticFunction<&color32New>("New", defaults(0, 0, 0, 255))
      .property<&c32r, &c32SetR>("r")
      .property<&c32g, &c32SetG>("g")
      .property<&c32b, &c32SetB>("b")
      .property<&c32a, &c32SetA>("a")
      .method<&color32ToColor>("ToColor")
      .metamethod<&color32Eq>("__eq")
      .metamethod<&color32Str>("__tostring")
      .endClass();

  // There is no New: a script starts from identity, zero or one of the builders and adjusts
  // elements with Set. Since the starting matrix is a copy, Set leaves the shared constants
  // untouched. inverse and transpose also return separate matrices and don't alter the one they
  // are read from.
  s.beginValueType<Matrix4x4>("Engine.Matrix4x4")
      .staticReadonly<&Matrix4x4::identity>("identity")
      .staticReadonly<&Matrix4x4::zero>("zero")
      .staticFunction<&Matrix4x4::TRS>("TRS")
      .staticFunction<&Matrix4x4::translate>("Translate")
      .staticFunction<&Matrix4x4::rotate>("Rotate")
      .staticFunction<&Matrix4x4::scale>("Scale")
      .staticFunction<&Matrix4x4::ortho>("Ortho")
      .staticFunction<&Matrix4x4::perspective>("Perspective")
      .readonly<&matInverse>("inverse")
      .readonly<&matTranspose>("transpose")
      .readonly<&Matrix4x4::determinant>("determinant")
      .readonly<&Matrix4x4::lossyScale>("lossyScale")
      .readonly<&Matrix4x4::rotation>("rotation")
      .method<&matGet>("Get")
      .method<&matSet>("Set")
      .method<&matMultiplyPoint>("MultiplyPoint")
      .metamethod<&matMul, &matMulV>("__mul")
      .metamethod<&matEq>("__eq")
      .metamethod<&matStr>("__tostring")
      .endClass();

  // A key is a plain value with no link to a curve. Changing one that was read from a curve takes
  // effect there after the list is assigned back to keys.
  s.beginValueType<Keyframe>("Engine.Keyframe")
      .staticFunction<&keyNew>("New", defaults(0.f, 0.f, 0.f, 0.f))
      .field<&Keyframe::time>("time")
      .field<&Keyframe::value>("value")
      .field<&Keyframe::inTangent>("inTangent")
      .field<&Keyframe::outTangent>("outTangent")
      .endClass();

  // Opened with beginClass, not beginValueType, so two script variables can refer to one curve and
  // a change through either shows in both. New without arguments gives an empty curve, and with a
  // list of keys a filled one. length has no setter; it follows from AddKey, RemoveKey and
  // assignments to keys.
  s.beginClass<AnimationCurve>("Engine.AnimationCurve")
      .staticFunction<&curveNew, &curveOfKeys>("New")
      .staticFunction<&curveLinear>("Linear")
      .staticFunction<&curveEaseInOut>("EaseInOut")
      .staticFunction<&curveConstant>("Constant")
      .method<&AnimationCurve::evaluate>("Evaluate")
      .method<&curveAddKey, &curveAddKeyframe>("AddKey")
      .method<&curveRemoveKey>("RemoveKey")
      .readonly<&AnimationCurve::length>("length")
      .property<&curveKeys, &curveSetKeys>("keys")
      .endClass();

  // Mathf has no instances, so its entries are registered as free functions under full dotted
  // names on the raw Lua state instead of through a type chain.
  lua_State* L = s.L();
  function<&mClamp>(L, "Engine.Mathf.Clamp");
  function<&mathf::clamp01>(L, "Engine.Mathf.Clamp01");
  function<&mathf::lerp>(L, "Engine.Mathf.Lerp");
  function<&mathf::lerpUnclamped>(L, "Engine.Mathf.LerpUnclamped");
  function<&mathf::inverseLerp>(L, "Engine.Mathf.InverseLerp");
  function<&mApproximately>(L, "Engine.Mathf.Approximately");
  function<&mathf::sign>(L, "Engine.Mathf.Sign");
  function<&mathf::moveTowards>(L, "Engine.Mathf.MoveTowards");
  function<&mathf::repeat>(L, "Engine.Mathf.Repeat");
  function<&mathf::pingPong>(L, "Engine.Mathf.PingPong");
  function<&mathf::smoothStep>(L, "Engine.Mathf.SmoothStep");
  function<&mathf::deltaAngle>(L, "Engine.Mathf.DeltaAngle");
  function<&mathf::lerpAngle>(L, "Engine.Mathf.LerpAngle");
  function<&mathf::roundToInt>(L, "Engine.Mathf.RoundToInt");
  function<&mathf::floorToInt>(L, "Engine.Mathf.FloorToInt");
  function<&mathf::ceilToInt>(L, "Engine.Mathf.CeilToInt");
  function<&mAbs>(L, "Engine.Mathf.Abs");
  function<&mMin>(L, "Engine.Mathf.Min");
  function<&mMax>(L, "Engine.Mathf.Max");
  function<&mSqrt>(L, "Engine.Mathf.Sqrt");
  function<&mPow>(L, "Engine.Mathf.Pow");
  function<&mExp>(L, "Engine.Mathf.Exp");
  // Two overloads separated by argument count: Log(8, 2) uses mLogBase and gives 3, Log(8) uses
  // mLog and gives the natural logarithm, about 2.079.
  function<&mLogBase, &mLog>(L, "Engine.Mathf.Log");
  function<&mLog10>(L, "Engine.Mathf.Log10");
  function<&mFloor>(L, "Engine.Mathf.Floor");
  function<&mCeil>(L, "Engine.Mathf.Ceil");
  function<&mRound>(L, "Engine.Mathf.Round");
  function<&mSin>(L, "Engine.Mathf.Sin");
  function<&mCos>(L, "Engine.Mathf.Cos");
  function<&mTan>(L, "Engine.Mathf.Tan");
  function<&mAsin>(L, "Engine.Mathf.Asin");
  function<&mAcos>(L, "Engine.Mathf.Acos");
  function<&mAtan>(L, "Engine.Mathf.Atan");
  function<&mAtan2>(L, "Engine.Mathf.Atan2");
  // The constants are stored as plain numbers at registration, converted to double for Lua; they
  // are read without a call.
  s.setGlobal("Engine.Mathf.PI", double(mathf::PI));
  s.setGlobal("Engine.Mathf.Deg2Rad", double(mathf::Deg2Rad));
  s.setGlobal("Engine.Mathf.Rad2Deg", double(mathf::Rad2Deg));
  s.setGlobal("Engine.Mathf.Epsilon", double(mathf::Epsilon));
  s.setGlobal("Engine.Mathf.Infinity", double(mathf::Infinity));
  // Negating after the conversion gives the double negative infinity, so this entry needs no
  // constant of its own in mathf.
  s.setGlobal("Engine.Mathf.NegativeInfinity", -double(mathf::Infinity));
}

}  // namespace engine::lua
