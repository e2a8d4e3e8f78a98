#pragma once
// Conversions between host values and Lua values, and the call machinery of bound functions.
//
// Marshalling (see docs/scripting.md):
//   bool, numbers, enums     boolean, number (enums are their integer values)
//   std::string / _view      string;  std::vector<uint8_t> is a byte string (a Lua string)
//   std::vector<T>           array table (1-based);  std::map / unordered_map: table
//   std::optional<T>         nil when empty
//   bound class T            userdata; by value or const T& of a value type copies, otherwise a
//                            reference to the host object (std::shared_ptr<T> shares ownership)
//   engine objects (T*)      handle (FFI cdata) that reads as nil once the object is destroyed
//   std::function<R(A...)>   Lua function (a script function becomes a host callback)
//   LuaValue / LuaRef / LuaFunction / LuaTable   any value / a reference to one
//   const engine::TypeInfo*  type object (typeof(Class)); a class table is accepted too
// Non-const references to value-like types (numbers, strings, containers, Out<T>) are out
// parameters: the script passes nothing for them and receives them as extra results after the
// return value.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/Handles.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/StateCore.h"

namespace engine::lua {

// A failed conversion of the value at a stack index. Thrown inside bound calls and turned into
// "bad argument #n to 'f' (X expected, got Y)".
struct ArgError {
  int index;
  std::string expected;
};

// An explicit out parameter for types that would otherwise be taken as an argument.
template <class T>
struct Out {
  T value{};
};

namespace detail {

// ---- class support (Binding.cpp) ----
void* upcastBox(const Box* box, size_t typeIdx);
const char* classNameOr(lua_State* L, size_t typeIdx, const char* fallback);
ClassInfo* requireClass(lua_State* L, size_t typeIdx, const std::type_info& type);
ClassInfo* classForDynamic(lua_State* L, ClassInfo* staticClass, const std::type_info& dynamicType);
void pushBorrowed(lua_State* L, const ClassInfo* cls, void* ptr);
// A new userdata of the class with room for a value; the caller constructs the value in
// box->storage and then sets box->ptr and box->dtor.
Box* newOwnedBox(lua_State* L, const ClassInfo* cls, size_t size, size_t align);
void pushShared(lua_State* L, const ClassInfo* cls, void* ptr, std::shared_ptr<void> owner);
const std::shared_ptr<void>* sharedOwner(lua_State* L, int index);
void pushObject(lua_State* L, Object* object);
const engine::TypeInfo* toEngineType(lua_State* L, int index, bool* ok);
void pushTypeInfo(lua_State* L, const engine::TypeInfo* type);
template <class T>
void* newHolder(lua_State* L, T value);
// Holders: userdata that keep a host value alive for a C closure (its upvalue).
struct HolderHeader {
  void* storage;
  void (*dtor)(void*);
};
void* newHolderRaw(lua_State* L, size_t size, size_t align);
inline void* holderAt(lua_State* L, int index) { return static_cast<HolderHeader*>(lua_touserdata(L, index))->storage; }
const char* typeNameAt(lua_State* L, int index);

// lua_touserdata also answers for light userdata; the only ones scripts can reach are the
// binding layer's own registry entries (valid host memory), which fail the magic check.
inline Box* toBox(lua_State* L, int index) {
  auto* box = static_cast<Box*>(lua_touserdata(L, index));
  return box && box->magic == kBoxMagic && box->cls ? box : nullptr;
}

// A live engine object as a U, or null when it is not one.
template <class U>
U* castObject(engine::Object* o) {
  if (typeid(*o) == typeid(U)) return static_cast<U*>(o);
  return dynamic_cast<U*>(o);
}

// Pointer to the bound object at `index` as a T, or null (nil, another type, destroyed object).
template <class T>
T* classPtr(lua_State* L, int index) {
  using U = std::remove_const_t<T>;
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    engine::Object* o = toObject(L, index);
    return o ? castObject<U>(o) : nullptr;
  } else {
    Box* box = toBox(L, index);
    if (!box) return nullptr;
    if (box->cls->index == typeIndex<U>()) return static_cast<U*>(box->ptr);
    return static_cast<U*>(upcastBox(box, typeIndex<U>()));
  }
}

template <class T>
const char* classNameOf(lua_State* L) {
  return classNameOr(L, typeIndex<std::remove_const_t<T>>(), typeid(T).name());
}

template <class T>
void destroyAs(void* p) {
  static_cast<T*>(p)->~T();
}

template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <class T>
struct IsOutWrapper : std::false_type {};
template <class T>
struct IsOutWrapper<Out<T>> : std::true_type {};

// Types that travel as plain Lua values (copied), as opposed to bound classes.
template <class T>
inline constexpr bool IsValueLike = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                                    IsVector<T>::value || IsMap<T>::value || IsOptional<T>::value;

inline double saturateSource(double n) { return std::isnan(n) ? 0.0 : n; }

template <class I>
I toInteger(double n) {
  n = saturateSource(n);
  if constexpr (std::is_signed_v<I>) {
    if (n <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  } else {
    if (n <= 0) return 0;
  }
  // 2^digits is exactly representable; anything at or above it saturates.
  constexpr double limit = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  if (n >= limit) return std::numeric_limits<I>::max();
  return static_cast<I>(n);
}

}  // namespace detail

// ---- Stack<T>: push / get / is for one decayed type ----

// Bound classes (anything without a specialisation below).
template <class T, class Enable = void>
struct Stack {
  static_assert(std::is_class_v<T>, "no Lua conversion for this type");
  static constexpr bool boundClass = true;
  static bool is(lua_State* L, int i) { return detail::classPtr<T>(L, i) != nullptr; }
  static T& getRef(lua_State* L, int i) {
    T* p = detail::classPtr<T>(L, i);
    if (!p) throw ArgError{i, detail::classNameOf<T>(L)};
    return *p;
  }
  static T get(lua_State* L, int i) requires std::is_copy_constructible_v<T> { return getRef(L, i); }
  template <class V>
  static void push(lua_State* L, V&& value) {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are pushed by pointer");
    using U = std::remove_cvref_t<V>;
    detail::ClassInfo* cls = detail::requireClass(L, detail::typeIndex<U>(), typeid(U));
    detail::Box* box = detail::newOwnedBox(L, cls, sizeof(U), alignof(U));
    box->ptr = new (box->storage) U(std::forward<V>(value));
    box->dtor = &detail::destroyAs<U>;
  }
};

template <>
struct Stack<bool> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
  static bool get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
  static void push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
};

template <class T>
struct Stack<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static T get(lua_State* L, int i) {
    // lua_tonumber gives 0 for anything that is not a number: check the type only then.
    double n = lua_tonumber(L, i);
    if (n == 0 && !lua_isnumber(L, i)) throw ArgError{i, "number"};
    if constexpr (std::is_enum_v<T>)
      return static_cast<T>(detail::toInteger<std::underlying_type_t<T>>(n));
    else
      return detail::toInteger<T>(n);
  }
  static void push(lua_State* L, T v) {
    if constexpr (std::is_enum_v<T>)
      lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<T>>(v)));
    else
      lua_pushnumber(L, static_cast<lua_Number>(v));
  }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static T get(lua_State* L, int i) {
    double n = lua_tonumber(L, i);
    if (n == 0 && !lua_isnumber(L, i)) throw ArgError{i, "number"};
    return static_cast<T>(n);
  }
  static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <>
struct Stack<std::string_view> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  // The view stays valid while the value is on the stack (for the whole bound call).
  static std::string_view get(lua_State* L, int i) {
    int t = lua_type(L, i);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) throw ArgError{i, "string"};
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return {s, n};
  }
  static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Stack<std::string> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::string get(lua_State* L, int i) { return std::string(Stack<std::string_view>::get(L, i)); }
  static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Stack<const char*> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static const char* get(lua_State* L, int i) { return Stack<std::string_view>::get(L, i).data(); }
  static void push(lua_State* L, const char* v) {
    if (v)
      lua_pushstring(L, v);
    else
      lua_pushnil(L);
  }
};

template <>
struct Stack<char*> : Stack<const char*> {};

// Byte arrays are Lua strings.
template <>
struct Stack<std::vector<uint8_t>> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
  static std::vector<uint8_t> get(lua_State* L, int i) {
    auto v = Stack<std::string_view>::get(L, i);
    return std::vector<uint8_t>(v.begin(), v.end());
  }
  static void push(lua_State* L, const std::vector<uint8_t>& v) {
    lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
  }
};

template <>
struct Stack<std::nullptr_t> {
  static bool is(lua_State* L, int i) { return lua_isnoneornil(L, i); }
  static std::nullptr_t get(lua_State*, int) { return nullptr; }
  static void push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};

template <class T>
struct Stack<std::optional<T>> {
  static bool is(lua_State* L, int i) { return lua_isnoneornil(L, i) || Stack<T>::is(L, i); }
  static std::optional<T> get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return std::nullopt;
    return Stack<T>::get(L, i);
  }
  static void push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Stack<T>::push(L, *v);
    else
      lua_pushnil(L);
  }
};

template <class T, class A>
struct Stack<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static std::vector<T, A> get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) throw ArgError{i, "table"};
    const int top = lua_gettop(L);
    const int abs = i > 0 ? i : top + i + 1;
    size_t n = lua_objlen(L, abs);
    std::vector<T, A> out;
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
      lua_rawgeti(L, abs, static_cast<int>(k));
      try {
        if constexpr (requires { Stack<T>::boundClass; })
          out.push_back(Stack<T>::getRef(L, -1));
        else
          out.push_back(Stack<T>::get(L, -1));
      } catch (ArgError& e) {
        lua_settop(L, top);
        throw ArgError{i, "array of " + e.expected};
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static void push(lua_State* L, const std::vector<T, A>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    int k = 1;
    for (const auto& e : v) {
      Stack<std::remove_cvref_t<decltype(e)>>::push(L, e);
      lua_rawseti(L, -2, k++);
    }
  }
};

template <class M>
struct Stack<M, std::enable_if_t<detail::IsMap<M>::value>> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static bool is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static M get(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) throw ArgError{i, "table"};
    const int top = lua_gettop(L);
    const int abs = i > 0 ? i : top + i + 1;
    M out;
    lua_pushnil(L);
    while (lua_next(L, abs) != 0) {
      try {
        // Converting a number key to a string in place would confuse lua_next: copy it first.
        lua_pushvalue(L, -2);
        K key = Stack<K>::get(L, -1);
        lua_pop(L, 1);
        if constexpr (requires { Stack<V>::boundClass; })
          out.emplace(std::move(key), Stack<V>::getRef(L, -1));
        else
          out.emplace(std::move(key), Stack<V>::get(L, -1));
      } catch (ArgError& e) {
        lua_settop(L, top);
        throw ArgError{i, "table of " + e.expected};
      }
      lua_pop(L, 1);
    }
    return out;
  }
  static void push(lua_State* L, const M& m) {
    lua_createtable(L, 0, static_cast<int>(m.size()));
    for (const auto& [k, v] : m) {
      Stack<K>::push(L, k);
      Stack<V>::push(L, v);
      lua_rawset(L, -3);
    }
  }
};

// Pointers to bound classes and to engine objects; nil is null.
template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
  using U = std::remove_const_t<T>;
  static bool is(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return true;
    if constexpr (std::is_base_of_v<engine::Object, U>) {
      bool isHandle = false;
      engine::Object* o = detail::toObject(L, i, &isHandle);
      return isHandle && (!o || detail::classPtr<U>(L, i));
    } else {
      return detail::classPtr<U>(L, i) != nullptr;
    }
  }
  static T* get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    if constexpr (std::is_base_of_v<engine::Object, U>) {
      bool isHandle = false;
      engine::Object* o = detail::toObject(L, i, &isHandle);
      if (!isHandle) throw ArgError{i, detail::classNameOf<U>(L)};
      if (!o) return nullptr;  // a destroyed object reads as absent
      U* p = detail::castObject<U>(o);
      if (!p) throw ArgError{i, detail::classNameOf<U>(L)};
      return p;
    } else {
      U* p = detail::classPtr<U>(L, i);
      if (!p) throw ArgError{i, detail::classNameOf<U>(L)};
      return p;
    }
  }
  static void push(lua_State* L, T* p) {
    if (!p) {
      lua_pushnil(L);
      return;
    }
    U* q = const_cast<U*>(p);
    if constexpr (std::is_base_of_v<engine::Object, U>) {
      detail::pushObject(L, q);
    } else {
      detail::ClassInfo* cls = detail::requireClass(L, detail::typeIndex<U>(), typeid(U));
      if constexpr (std::is_polymorphic_v<U>) {
        detail::ClassInfo* dyn = detail::classForDynamic(L, cls, typeid(*q));
        if (dyn != cls) {
          detail::pushBorrowed(L, dyn, dynamic_cast<void*>(q));
          return;
        }
      }
      detail::pushBorrowed(L, cls, q);
    }
  }
};

template <class T>
struct Stack<engine::Ref<T>> {
  static bool is(lua_State* L, int i) { return Stack<T*>::is(L, i); }
  static engine::Ref<T> get(lua_State* L, int i) { return engine::Ref<T>(Stack<T*>::get(L, i)); }
  static void push(lua_State* L, const engine::Ref<T>& r) { Stack<T*>::push(L, r.get()); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  using U = std::remove_const_t<T>;
  static bool is(lua_State* L, int i) {
    return lua_isnoneornil(L, i) || (detail::sharedOwner(L, i) && detail::classPtr<U>(L, i));
  }
  static std::shared_ptr<T> get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    const std::shared_ptr<void>* owner = detail::sharedOwner(L, i);
    U* p = detail::classPtr<U>(L, i);
    if (!owner || !p) throw ArgError{i, std::string("shared ") + detail::classNameOf<U>(L)};
    return std::shared_ptr<T>(*owner, p);
  }
  static void push(lua_State* L, const std::shared_ptr<T>& sp) {
    if (!sp) {
      lua_pushnil(L);
      return;
    }
    U* q = const_cast<U*>(sp.get());
    detail::ClassInfo* cls = detail::requireClass(L, detail::typeIndex<U>(), typeid(U));
    void* ptr = q;
    if constexpr (std::is_polymorphic_v<U>) {
      detail::ClassInfo* dyn = detail::classForDynamic(L, cls, typeid(*q));
      if (dyn != cls) {
        cls = dyn;
        ptr = dynamic_cast<void*>(q);
      }
    }
    detail::pushShared(L, cls, ptr, std::const_pointer_cast<U>(sp));
  }
};

template <>
struct Stack<const engine::TypeInfo*> {
  static bool is(lua_State* L, int i) {
    bool ok = false;
    detail::toEngineType(L, i, &ok);
    return ok || lua_isnoneornil(L, i);
  }
  static const engine::TypeInfo* get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return nullptr;
    bool ok = false;
    const engine::TypeInfo* t = detail::toEngineType(L, i, &ok);
    if (!ok) throw ArgError{i, "type"};
    return t;
  }
  static void push(lua_State* L, const engine::TypeInfo* t) { detail::pushTypeInfo(L, t); }
};

template <>
struct Stack<engine::TypeInfo> {
  static constexpr bool typeObject = true;
  static bool is(lua_State* L, int i) {
    bool ok = false;
    return detail::toEngineType(L, i, &ok) && ok;
  }
  static const engine::TypeInfo& getRef(lua_State* L, int i) {
    const engine::TypeInfo* t = Stack<const engine::TypeInfo*>::get(L, i);
    if (!t) throw ArgError{i, "type"};
    return *t;
  }
  static void push(lua_State* L, const engine::TypeInfo& t) { detail::pushTypeInfo(L, &t); }
};

template <>
struct Stack<LuaValue> {
  static bool is(lua_State*, int) { return true; }
  static LuaValue get(lua_State* L, int i) { return LuaValue::fromStack(L, i); }
  static void push(lua_State* L, const LuaValue& v) { v.push(L); }
};

template <>
struct Stack<LuaRef> {
  static bool is(lua_State*, int) { return true; }
  static LuaRef get(lua_State* L, int i) { return LuaRef(L, i); }
  static void push(lua_State* L, const LuaRef& r) { r.push(L); }
};

template <>
struct Stack<LuaFunction> {
  static bool is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TFUNCTION; }
  static LuaFunction get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    if (lua_type(L, i) != LUA_TFUNCTION) throw ArgError{i, "function"};
    return LuaFunction(L, i);
  }
  static void push(lua_State* L, const LuaFunction& r) { r.push(L); }
};

template <>
struct Stack<LuaTable> {
  static bool is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TTABLE; }
  static LuaTable get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    if (lua_type(L, i) != LUA_TTABLE) throw ArgError{i, "table"};
    return LuaTable(L, i);
  }
  static void push(lua_State* L, const LuaTable& r) { r.push(L); }
};

// ---- calling functions with Lua arguments ----

namespace detail {

template <class R, class Self, class... A>
struct FnSig {
  using Ret = R;
  using SelfT = Self;  // void for free functions
  using Args = std::tuple<A...>;
  static constexpr size_t arity = sizeof...(A);
  template <class NewSelf>
  using WithSelf = FnSig<R, NewSelf, A...>;
};
template <class F>
struct SigOf;
template <class R, class... A>
struct SigOf<R (*)(A...)> : FnSig<R, void, A...> {};
template <class R, class... A>
struct SigOf<R (*)(A...) noexcept> : FnSig<R, void, A...> {};
template <class R, class C, class... A>
struct SigOf<R (C::*)(A...)> : FnSig<R, C, A...> {};
template <class R, class C, class... A>
struct SigOf<R (C::*)(A...) noexcept> : FnSig<R, C, A...> {};
template <class R, class C, class... A>
struct SigOf<R (C::*)(A...) const> : FnSig<R, const C, A...> {};
template <class R, class C, class... A>
struct SigOf<R (C::*)(A...) const noexcept> : FnSig<R, const C, A...> {};
template <class R, class... A>
struct SigOf<std::function<R(A...)>> : FnSig<R, void, A...> {};

template <class T>
concept BoundClass = requires {
  Stack<T>::boundClass;
};

// The signature of F as a member of T: a member function of one of T's bases is called on a T
// receiver, so the receiver is looked up as T (registered) rather than as the base (which may
// not be registered at all).
template <class T, class F>
struct RebasedSig {
  using Base = SigOf<F>;
  using Self = std::conditional_t<std::is_const_v<typename Base::SelfT>, const T, T>;
  using type = typename Base::template WithSelf<Self>;
};
template <class S>
struct SameSig {
  using type = S;
};
template <class T, class F>
constexpr bool needsRebase() {
  if constexpr (std::is_void_v<T> || !std::is_member_function_pointer_v<F>) {
    return false;
  } else {
    using C = std::remove_const_t<typename SigOf<F>::SelfT>;
    return !std::is_same_v<C, T> && std::is_base_of_v<C, T>;
  }
}
template <class T, class F>
using SigFor = typename std::conditional_t<needsRebase<T, F>(), RebasedSig<T, F>, SameSig<SigOf<F>>>::type;

template <class D, int Kind>
struct HolderOf {
  using type = decltype(Stack<D>::get(nullptr, 0));
};
template <class D>
struct HolderOf<D, 1> {
  using type = const D*;
};
template <class D>
struct HolderOf<D, 2> {
  using type = D;
};

template <class P>
struct Param {
  using D = std::remove_cvref_t<P>;
  static constexpr bool isState = std::is_same_v<D, lua_State*>;
  static constexpr bool isOut =
      IsOutWrapper<D>::value ||
      (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> && IsValueLike<D>);
  static constexpr bool consumes = !isState && !isOut;
  // References to bound classes (and to type objects) point at the object on the stack.
  static constexpr bool byPointer =
      std::is_reference_v<P> && !isOut && (BoundClass<D> || std::is_same_v<D, engine::TypeInfo>);
  static constexpr bool classByValue = !std::is_reference_v<P> && BoundClass<D>;

  static constexpr int holderKind = (isState || isOut) ? 2 : (byPointer || classByValue) ? 1 : 0;
  using Holder = typename HolderOf<D, holderKind>::type;

  static Holder get(lua_State* L, int i) {
    if constexpr (isState) {
      return L;
    } else if constexpr (isOut) {
      return D{};
    } else if constexpr (byPointer || classByValue) {
      return &Stack<D>::getRef(L, i);
    } else {
      return Stack<D>::get(L, i);
    }
  }
  static bool is(lua_State* L, int i) {
    if constexpr (consumes)
      return Stack<D>::is(L, i);
    else
      return true;
  }
  static decltype(auto) pass(Holder& h) {
    if constexpr (byPointer) {
      return const_cast<std::remove_reference_t<P>&>(*h);
    } else if constexpr (classByValue) {
      return D(*h);
    } else if constexpr (isOut || isState) {
      return static_cast<D&>(h);
    } else {
      return static_cast<Holder&&>(h);
    }
  }
};

// Defaults of the trailing script arguments of a function.
struct NoDefaults {};
template <class... D>
struct Defaults {
  std::tuple<D...> values;
};

// Number of script arguments a parameter list takes.
template <class Tuple>
struct ScriptArity;
template <class... A>
struct ScriptArity<std::tuple<A...>> {
  static constexpr int value = (0 + ... + (Param<A>::consumes ? 1 : 0));
};

// Script-argument ordinal of parameter K (how many script arguments come before it).
template <class Tuple, size_t K>
constexpr int scriptOrdinal() {
  return []<size_t... J>(std::index_sequence<J...>) {
    return (0 + ... + (Param<std::tuple_element_t<J, Tuple>>::consumes ? 1 : 0));
  }
  (std::make_index_sequence<K>{});
}

template <class Args, size_t K, class Dft>
typename Param<std::tuple_element_t<K, Args>>::Holder argHolder(lua_State* L, int first, const Dft* dft) {
  using P = std::tuple_element_t<K, Args>;
  using Pm = Param<P>;
  if constexpr (!Pm::consumes) {
    return Pm::get(L, 0);
  } else {
    constexpr int ordinal = scriptOrdinal<Args, K>();
    int index = first + ordinal;
    if constexpr (!std::is_same_v<Dft, NoDefaults>) {
      constexpr int count = std::tuple_size_v<decltype(dft->values)>;
      constexpr int firstDefault = ScriptArity<Args>::value - count;
      if constexpr (ordinal >= firstDefault) {
        if (lua_isnoneornil(L, index)) {
          const auto& value = std::get<ordinal - firstDefault>(dft->values);
          if constexpr (Pm::byPointer || Pm::classByValue)
            return &value;
          else
            return typename Pm::Holder(value);
        }
      }
    }
    return Pm::get(L, index);
  }
}

// Pushes a return value; returns the number of values pushed.
template <class R, class V>
int pushReturn(lua_State* L, V&& v) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_array_v<D>) {
    Stack<const std::remove_extent_t<D>*>::push(L, v);
    return 1;
  } else if constexpr (IsTuple<D>::value) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return (0 + ... + pushReturn<std::tuple_element_t<I, D>>(L, std::get<I>(v)));
    }
    (std::make_index_sequence<std::tuple_size_v<D>>{});
  } else if constexpr (std::is_reference_v<R> && BoundClass<D>) {
    if constexpr (std::is_base_of_v<engine::Object, D>) {
      Stack<D*>::push(L, &v);
    } else {
      ClassInfo* cls = requireClass(L, typeIndex<D>(), typeid(D));
      if constexpr (std::is_copy_constructible_v<D>) {
        if (cls->valueType) {
          Stack<D>::push(L, v);
          return 1;
        }
      }
      Stack<D*>::push(L, const_cast<D*>(&v));
    }
    return 1;
  } else if constexpr (std::is_same_v<D, engine::TypeInfo>) {
    Stack<const engine::TypeInfo*>::push(L, &v);
    return 1;
  } else {
    Stack<D>::push(L, std::forward<V>(v));
    return 1;
  }
}

template <class Args, class Holders, size_t... I>
int pushOuts(lua_State* L, Holders& h, std::index_sequence<I...>) {
  int n = 0;
  [[maybe_unused]] auto one = [&](auto& holder, auto tag) {
    using P = typename decltype(tag)::type;
    if constexpr (Param<P>::isOut) {
      using D = std::remove_cvref_t<P>;
      if constexpr (IsOutWrapper<D>::value)
        n += pushReturn<decltype(holder.value)>(L, holder.value);
      else
        n += pushReturn<D>(L, holder);
    }
  };
  (one(std::get<I>(h), std::type_identity<std::tuple_element_t<I, Args>>{}), ...);
  return n;
}

// Thrown for a call on a destroyed engine object.
struct DestroyedSelf {
  const char* className;
};
// Thrown when no overload takes the arguments given.
struct NoOverload {};

template <class C>
C& selfRef(lua_State* L) {
  using U = std::remove_const_t<C>;
  if constexpr (std::is_base_of_v<engine::Object, U>) {
    bool isHandle = false;
    engine::Object* o = toObject(L, 1, &isHandle);
    if (!o) {
      if (isHandle) throw DestroyedSelf{classNameOf<U>(L)};
      throw ArgError{1, classNameOf<U>(L)};
    }
    U* p = castObject<U>(o);
    if (!p) throw ArgError{1, classNameOf<U>(L)};
    return *p;
  } else {
    U* p = classPtr<U>(L, 1);
    if (!p) throw ArgError{1, classNameOf<U>(L)};
    return *p;
  }
}

template <class S, class Fn, class Dft, size_t... I>
int invokeImpl(lua_State* L, const Fn& fn, [[maybe_unused]] const Dft* dft, std::index_sequence<I...> seq) {
  using Args = typename S::Args;
  using R = typename S::Ret;
  constexpr bool member = !std::is_void_v<typename S::SelfT>;
  [[maybe_unused]] constexpr int first = member ? 2 : 1;
  std::tuple<typename Param<std::tuple_element_t<I, Args>>::Holder...> h{argHolder<Args, I, Dft>(L, first, dft)...};
  (void)h;
  auto call = [&]() -> decltype(auto) {
    if constexpr (member)
      return std::invoke(fn, selfRef<typename S::SelfT>(L),
                         Param<std::tuple_element_t<I, Args>>::pass(std::get<I>(h))...);
    else
      return std::invoke(fn, Param<std::tuple_element_t<I, Args>>::pass(std::get<I>(h))...);
  };
  if constexpr (std::is_void_v<R>) {
    call();
    return pushOuts<Args>(L, h, seq);
  } else {
    decltype(auto) r = call();
    int n = pushReturn<R>(L, std::forward<decltype(r)>(r));
    return n + pushOuts<Args>(L, h, seq);
  }
}

// Calls `fn` (function pointer, member pointer or functor with signature S) with the script
// arguments on L's stack; returns the number of results pushed.
template <class S, class Fn, class Dft = NoDefaults>
int invoke(lua_State* L, const Fn& fn, const Dft* dft = nullptr) {
  return invokeImpl<S>(L, fn, dft, std::make_index_sequence<S::arity>{});
}

// True when the script arguments fit S exactly (count, then each argument's type).
template <class S>
bool matches(lua_State* L, int top) {
  constexpr bool member = !std::is_void_v<typename S::SelfT>;
  constexpr int count = ScriptArity<typename S::Args>::value + (member ? 1 : 0);
  if (top != count) return false;
  if constexpr (member) {
    if (!classPtr<std::remove_const_t<typename S::SelfT>>(L, 1)) {
      // A destroyed receiver still selects its overload, so the call reports it as destroyed.
      bool isHandle = false;
      if (toObject(L, 1, &isHandle) || !isHandle) return false;
    }
  }
  return [&]<size_t... I>(std::index_sequence<I...>) {
    using Args = typename S::Args;
    return (true && ... &&
            (!Param<std::tuple_element_t<I, Args>>::consumes ||
             Param<std::tuple_element_t<I, Args>>::is(L, (member ? 2 : 1) + scriptOrdinal<Args, I>())));
  }
  (std::make_index_sequence<S::arity>{});
}

template <class S>
constexpr int scriptCount() {
  return ScriptArity<typename S::Args>::value + (std::is_void_v<typename S::SelfT> ? 0 : 1);
}

// ---- the guarded entry of every bound call ----

// Formats the pending error (an ArgError, a destroyed receiver or a C++ exception) into the
// message kept for raiseError; called from the catch handlers.
void setArgError(lua_State* L, const ArgError& e);
void setDestroyedError(lua_State* L, const char* className);
void setExceptionError(lua_State* L, const char* what, bool addPosition);
void setNoOverloadError(lua_State* L);
void setStackError(lua_State* L, int expected, int actual);
// Pushes the pending message and raises it (never returns).
int raiseError(lua_State* L);
// Inside a catch(...): whether the exception is not a C++ one (a Lua error in flight).
bool isForeignException();

template <class Body>
inline int guarded(lua_State* L, Body&& body) {
  int n = -1;
#ifndef NDEBUG
  const int base = lua_gettop(L);
#endif
  try {
    n = body();
  } catch (const ArgError& e) {
    setArgError(L, e);
  } catch (const DestroyedSelf& e) {
    setDestroyedError(L, e.className);
  } catch (const NoOverload&) {
    setNoOverloadError(L);
  } catch (const LuaError& e) {
    // Keep the inner traceback: it shows where the script error happened.
    setExceptionError(L, e.fullText().c_str(), false);
  } catch (const std::exception& e) {
    setExceptionError(L, e.what(), true);
  } catch (...) {
    // LuaJIT raises Lua errors as foreign exceptions that catch(...) also sees: let them go on.
    if (isForeignException()) throw;
    setExceptionError(L, "unknown C++ exception", true);
  }
  if (n < 0) return raiseError(L);
#ifndef NDEBUG
  // Every bound call must leave exactly its results above its arguments.
  if (lua_gettop(L) != base + n) {
    setStackError(L, base + n, lua_gettop(L));
    return raiseError(L);
  }
#endif
  return n;
}

// ---- thunks: the lua_CFunctions that bound members become ----

// T: the class the function is registered on (void for free functions).
template <class T, auto F>
int fnThunk(lua_State* L) {
  return guarded(L, [L] { return invoke<SigFor<T, decltype(F)>>(L, F); });
}

template <class T, auto F, class Dft>
int fnDefaultsThunk(lua_State* L) {
  return guarded(L, [L] {
    auto* d = static_cast<const Dft*>(holderAt(L, lua_upvalueindex(1)));
    return invoke<SigFor<T, decltype(F)>>(L, F, d);
  });
}

template <class T, auto F, auto... Rest>
int tryOverloads(lua_State* L, int top) {
  if (matches<SigFor<T, decltype(F)>>(L, top)) return invoke<SigFor<T, decltype(F)>>(L, F);
  if constexpr (sizeof...(Rest) > 0)
    return tryOverloads<T, Rest...>(L, top);
  else
    return -1;
}

// Overloads: first by the number of arguments, then (when several take that many) by the
// types of the arguments, in the order given.
template <class T, auto... Fs>
int overloadThunk(lua_State* L) {
  return guarded(L, [L] {
    const int top = lua_gettop(L);
    const int fitting = (0 + ... + (scriptCount<SigFor<T, decltype(Fs)>>() == top ? 1 : 0));
    if (fitting == 1) {
      int n = -1;
      ((n < 0 && scriptCount<SigFor<T, decltype(Fs)>>() == top ? (n = invoke<SigFor<T, decltype(Fs)>>(L, Fs)) : 0),
       ...);
      return n;
    }
    int n = fitting > 1 ? tryOverloads<T, Fs...>(L, top) : -1;
    if (n < 0) throw NoOverload{};
    return n;
  });
}

// Property getters: a destroyed engine object reads nil for every property.
template <class T, auto G>
int getterThunk(lua_State* L) {
  using S = SigFor<T, decltype(G)>;
  return guarded(L, [L] {
    try {
      return invoke<S>(L, G);
    } catch (const DestroyedSelf&) {
      lua_pushnil(L);  // nothing was pushed before the receiver was looked up
      return 1;
    }
  });
}

template <class C, class V>
struct FieldSig : FnSig<void, C, V> {};

// Fields: C is the registering class (M may belong to one of its bases).
template <class C, class V, auto M>
int fieldGetImpl(lua_State* L) {
  return guarded(L, [L] {
    try {
      return pushReturn<V&>(L, selfRef<C>(L).*M);
    } catch (const DestroyedSelf&) {
      lua_pushnil(L);
      return 1;
    }
  });
}
template <class C, class V, auto M>
int fieldSetImpl(lua_State* L) {
  return guarded(L, [L] {
    C& self = selfRef<C>(L);
    if constexpr (BoundClass<V>)
      self.*M = Stack<V>::getRef(L, 2);
    else
      self.*M = Stack<V>::get(L, 2);
    return 0;
  });
}

template <class V, V* P>
int staticVarGetImpl(lua_State* L) {
  return guarded(L, [L] { return pushReturn<V&>(L, *P); });
}
template <class V, V* P>
int staticVarSetImpl(lua_State* L) {
  // Static setters are called as setter(value) by the class table's metatable.
  return guarded(L, [L] {
    if constexpr (BoundClass<V>)
      *P = Stack<V>::getRef(L, 1);
    else
      *P = Stack<V>::get(L, 1);
    return 0;
  });
}

template <class T>
struct MemberPtrParts;
template <class C, class V>
struct MemberPtrParts<V C::*> {
  using Class = C;
  using Value = V;
};

// std::function pushed to Lua: a C closure over a copy of the function.
template <class R, class... A>
int stdFunctionThunk(lua_State* L) {
  return guarded(L, [L] {
    auto* f = static_cast<const std::function<R(A...)>*>(holderAt(L, lua_upvalueindex(1)));
    if (!*f) throw std::runtime_error("call of an empty host callback");
    return invoke<FnSig<R, void, A...>>(L, *f);
  });
}

// A script function used as a host callback.
template <class R, class... A>
struct LuaCallback {
  LuaFunction fn;
  R operator()(A... args) const {
    if constexpr (std::is_void_v<R>)
      fn.call<void>(std::forward<A>(args)...);
    else
      return fn.call<R>(std::forward<A>(args)...);
  }
};

template <class T>
void* newHolder(lua_State* L, T value) {
  void* p = newHolderRaw(L, sizeof(T), alignof(T));
  T* t = new (p) T(std::move(value));
  static_cast<HolderHeader*>(lua_touserdata(L, -1))->dtor = &destroyAs<T>;
  return t;
}

// Pushes the arguments of a call from the host.
template <class... A>
void pushArgs([[maybe_unused]] lua_State* L, A&&... args) {
  // Lvalues travel like returned references (bound objects by reference, value types copied);
  // temporaries are pushed as values.
  (pushReturn<std::conditional_t<std::is_lvalue_reference_v<A>, A, std::remove_cvref_t<A>>>(L, std::forward<A>(args)),
   ...);
}

// Runs the function below `nargs` arguments in protected mode with a traceback handler;
// throws LuaError (with the stack restored) on failure.
void protectedCall(lua_State* L, int nargs, int nresults);
// The values above `base` as host values; the stack is left at `base`.
std::vector<LuaValue> takeResults(lua_State* L, int base);

}  // namespace detail

template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  using F = std::function<R(A...)>;
  static bool is(lua_State* L, int i) { return lua_isnoneornil(L, i) || lua_type(L, i) == LUA_TFUNCTION; }
  static F get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return {};
    if (lua_type(L, i) != LUA_TFUNCTION) throw ArgError{i, "function"};
    return F(detail::LuaCallback<R, A...>{LuaFunction(L, i)});
  }
  static void push(lua_State* L, const F& f) {
    if (!f) {
      lua_pushnil(L);
      return;
    }
    if (auto* cb = f.template target<detail::LuaCallback<R, A...>>()) {
      cb->fn.push(L);
      return;
    }
    detail::newHolder<F>(L, f);
    lua_pushcclosure(L, &detail::stdFunctionThunk<R, A...>, 1);
  }
};

// ---- LuaFunction / LuaTable templates ----

template <class R, class... Args>
R LuaFunction::call(Args&&... args) const {
  lua_State* L = prepareCall();
  if (!L) {
    if constexpr (std::is_void_v<R>)
      return;
    else
      return R{};
  }
  const int base = lua_gettop(L);
  push(L);
  detail::pushArgs(L, std::forward<Args>(args)...);
  detail::protectedCall(L, static_cast<int>(sizeof...(Args)), std::is_void_v<R> ? 0 : 1);
  if constexpr (std::is_void_v<R>) {
    lua_settop(L, base);
  } else {
    using D = std::remove_cvref_t<R>;
    try {
      if constexpr (detail::BoundClass<D>) {
        D* p = detail::classPtr<D>(L, -1);
        if (!p) throw ArgError{-1, detail::classNameOf<D>(L)};
        R r = *p;
        lua_settop(L, base);
        return r;
      } else {
        R r = Stack<D>::get(L, -1);
        lua_settop(L, base);
        return r;
      }
    } catch (const ArgError& e) {
      std::string got = detail::typeNameAt(L, -1);
      lua_settop(L, base);
      throw LuaError("script function returned " + got + " where " + e.expected + " was expected");
    }
  }
}

template <class... Args>
std::vector<LuaValue> LuaFunction::callValues(Args&&... args) const {
  lua_State* L = prepareCall();
  if (!L) return {};
  const int base = lua_gettop(L);
  push(L);
  detail::pushArgs(L, std::forward<Args>(args)...);
  detail::protectedCall(L, static_cast<int>(sizeof...(Args)), LUA_MULTRET);
  return detail::takeResults(L, base);
}

template <class T, class K>
T LuaTable::get(const K& key) const {
  lua_State* L = state();
  if (!L) return T{};
  const int base = lua_gettop(L);
  push(L);
  detail::pushReturn<std::decay_t<K>>(L, key);
  lua_gettable(L, -2);
  try {
    T v = Stack<std::remove_cvref_t<T>>::get(L, -1);
    lua_settop(L, base);
    return v;
  } catch (const ArgError& e) {
    lua_settop(L, base);
    throw LuaError("table field is not a " + e.expected);
  }
}

template <class K, class V>
void LuaTable::set(const K& key, const V& value) const {
  lua_State* L = state();
  if (!L) return;
  const int base = lua_gettop(L);
  push(L);
  detail::pushReturn<std::decay_t<K>>(L, key);
  detail::pushReturn<const V&>(L, value);
  lua_settable(L, -3);
  lua_settop(L, base);
}

}  // namespace engine::lua
