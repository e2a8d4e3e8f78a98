#pragma once
// The registration DSL: host classes, enums and functions exported into a Lua state without
// hand-written glue.
//
//   lua::beginClass<Foo>(L, "Demo.Foo")            // or beginClass<Derived, Base>, beginValueType<V>
//       .constructor<int>()                         // "New"
//       .method<&Foo::get>("get")
//       .method<&Foo::add2, &Foo::add3>("add")      // overloads: by arity, then argument types
//       .method<&Foo::scale>("scale", lua::defaults(1.0f))
//       .property<&Foo::value, &Foo::setValue>("Value")
//       .readonly<&Foo::count>("Count")
//       .writeonly<&Foo::setFlag>("Flag")
//       .field<&Foo::x>("x")
//       .staticFunction<&Foo::make>("Make")
//       .staticProperty<&Foo::instance, &Foo::setInstance>("Instance")
//       .staticField<&Foo::counter>("counter")
//       .endClass();
//   lua::beginEnum<Mode>(L, "EngineGlobal.LuaMode").value("PackMode", Mode::Pack).endEnum();
//
// Script side: methods and static functions live in the class table (scripts may add their own
// functions to it); instances are userdata (or handles for engine objects) whose fields and
// properties read and write as table fields; reading a member that does not exist gives nil once
// the state's index errors are switched off. Dotted names make namespace tables; a name may be
// registered under a table that already holds nested types. Base classes must be registered
// before their derived classes; members added to a base later still reach the derived classes.
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/lua/Stack.h"

namespace engine::lua {

// Defaults for the trailing script arguments of a method (used when absent or nil).
template <class... D>
detail::Defaults<std::decay_t<D>...> defaults(D&&... values) {
  return {std::tuple<std::decay_t<D>...>(std::forward<D>(values)...)};
}

// "MonoSingleton" + {"GameMain"} -> "MonoSingleton_GameMain": the script name of one
// instantiation of a generic host class.
std::string genericName(std::string_view generic, std::initializer_list<std::string_view> arguments);

namespace detail {

enum MemberTable { kMethods = 0, kGetters = 1, kSetters = 2, kStaticGetters = 3, kStaticSetters = 4 };

struct ClassSpec {
  std::string_view name;
  size_t index;
  const std::type_info* type;
  size_t baseIndex;  // SIZE_MAX: no base
  const std::type_info* baseType;
  void* (*upcast)(void*);
  const engine::TypeInfo* engineType;
  bool valueType;
};

ClassInfo* openClass(lua_State* L, const ClassSpec& desc);
// Pops the function on top of the stack into one of the class's member tables.
void setMember(lua_State* L, ClassInfo* cls, MemberTable table, std::string_view name);
// Pops the value on top of the stack into the instance metatable (before the class is closed
// for the first time, for engine classes).
void setMetamethod(lua_State* L, ClassInfo* cls, std::string_view name);
// Pops a plain value into the class table.
void setConstant(lua_State* L, ClassInfo* cls, std::string_view name);
void closeClass(lua_State* L, ClassInfo* cls);
void pushWriteOnlyGetter(lua_State* L, const ClassInfo* cls, std::string_view name);
void pushRawFunction(lua_State* L, lua_CFunction f);

void openEnum(lua_State* L, std::string_view name);  // pushes the enum table
void setEnumValue(lua_State* L, std::string_view name, double value);
void closeEnum(lua_State* L);  // pops it

template <class T, class... A>
int constructValueThunk(lua_State* L) {
  return guarded(L, [L] { return invoke<FnSig<T, void, A...>>(L, [](A... a) { return T(std::forward<A>(a)...); }); });
}
template <class T, class... A>
int constructSharedThunk(lua_State* L) {
  return guarded(L, [L] {
    return invoke<FnSig<std::shared_ptr<T>, void, A...>>(
        L, [](A... a) { return std::make_shared<T>(std::forward<A>(a)...); });
  });
}

}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(lua_State* L, detail::ClassInfo* cls) : L_(L), cls_(cls) {}
  ClassBuilder(ClassBuilder&& o) noexcept : L_(o.L_), cls_(o.cls_), ended_(o.ended_) { o.ended_ = true; }
  ClassBuilder(const ClassBuilder&) = delete;
  ~ClassBuilder() {
    if (!ended_) endClass();
  }

  // "New": value types are created as owned copies, other classes as shared objects.
  template <class... Args>
  ClassBuilder& constructor(std::string_view name = "New") {
    static_assert(!std::is_base_of_v<engine::Object, T>,
                  "engine objects are made by their factories (register one as a static function)");
    if (cls_->valueType)
      lua_pushcfunction(L_, (&detail::constructValueThunk<T, Args...>));
    else
      lua_pushcfunction(L_, (&detail::constructSharedThunk<T, Args...>));
    detail::setMember(L_, cls_, detail::kMethods, name);
    return *this;
  }

  // Instance methods (member functions, or free functions taking the instance first) and static
  // functions. Several functions make an overload set.
  template <auto... Fs>
  ClassBuilder& method(std::string_view name) {
    static_assert(sizeof...(Fs) > 0);
    if constexpr (sizeof...(Fs) == 1)
      lua_pushcfunction(L_, (&detail::fnThunk<T, Fs...>));
    else
      lua_pushcfunction(L_, (&detail::overloadThunk<T, Fs...>));
    detail::setMember(L_, cls_, detail::kMethods, name);
    return *this;
  }
  template <auto F, class... D>
  ClassBuilder& method(std::string_view name, detail::Defaults<D...> values) {
    using Dft = detail::Defaults<D...>;
    detail::newHolder<Dft>(L_, std::move(values));
    lua_pushcclosure(L_, (&detail::fnDefaultsThunk<T, F, Dft>), 1);
    detail::setMember(L_, cls_, detail::kMethods, name);
    return *this;
  }
  template <auto... Fs>
  ClassBuilder& staticFunction(std::string_view name) {
    return method<Fs...>(name);
  }
  template <auto F, class... D>
  ClassBuilder& staticFunction(std::string_view name, detail::Defaults<D...> values) {
    return method<F>(name, std::move(values));
  }
  // A hand-written binding; it must leave exactly its results above its arguments (checked in
  // debug builds).
  ClassBuilder& rawMethod(std::string_view name, lua_CFunction f) {
    detail::pushRawFunction(L_, f);
    detail::setMember(L_, cls_, detail::kMethods, name);
    return *this;
  }

  template <auto Get, auto Set>
  ClassBuilder& property(std::string_view name) {
    readonly<Get>(name);
    return writeonlySetter<Set>(name);
  }
  template <auto Get>
  ClassBuilder& readonly(std::string_view name) {
    lua_pushcfunction(L_, (&detail::getterThunk<T, Get>));
    detail::setMember(L_, cls_, detail::kGetters, name);
    return *this;
  }
  template <auto Set>
  ClassBuilder& writeonly(std::string_view name) {
    detail::pushWriteOnlyGetter(L_, cls_, name);
    detail::setMember(L_, cls_, detail::kGetters, name);
    return writeonlySetter<Set>(name);
  }

  // Data members (V T::*), read-write or read-only.
  template <auto M>
  ClassBuilder& field(std::string_view name) {
    readonlyField<M>(name);
    using P = detail::MemberPtrParts<decltype(M)>;
    lua_pushcfunction(L_, (&detail::fieldSetImpl<T, typename P::Value, M>));
    detail::setMember(L_, cls_, detail::kSetters, name);
    return *this;
  }
  template <auto M>
  ClassBuilder& readonlyField(std::string_view name) {
    using P = detail::MemberPtrParts<decltype(M)>;
    lua_pushcfunction(L_, (&detail::fieldGetImpl<T, typename P::Value, M>));
    detail::setMember(L_, cls_, detail::kGetters, name);
    return *this;
  }

  // Static properties (functions) and static fields (pointers to variables) on the class table.
  template <auto Get, auto Set>
  ClassBuilder& staticProperty(std::string_view name) {
    staticReadonly<Get>(name);
    lua_pushcfunction(L_, (&detail::fnThunk<void, Set>));
    detail::setMember(L_, cls_, detail::kStaticSetters, name);
    return *this;
  }
  template <auto Get>
  ClassBuilder& staticReadonly(std::string_view name) {
    lua_pushcfunction(L_, (&detail::getterThunk<void, Get>));
    detail::setMember(L_, cls_, detail::kStaticGetters, name);
    return *this;
  }
  template <auto Set>
  ClassBuilder& staticWriteonly(std::string_view name) {
    detail::pushWriteOnlyGetter(L_, cls_, name);
    detail::setMember(L_, cls_, detail::kStaticGetters, name);
    lua_pushcfunction(L_, (&detail::fnThunk<void, Set>));
    detail::setMember(L_, cls_, detail::kStaticSetters, name);
    return *this;
  }
  template <auto P>
  ClassBuilder& staticField(std::string_view name) {
    staticReadonlyField<P>(name);
    using V = std::remove_pointer_t<decltype(P)>;
    lua_pushcfunction(L_, (&detail::staticVarSetImpl<V, P>));
    detail::setMember(L_, cls_, detail::kStaticSetters, name);
    return *this;
  }
  template <auto P>
  ClassBuilder& staticReadonlyField(std::string_view name) {
    using V = std::remove_pointer_t<decltype(P)>;
    lua_pushcfunction(L_, (&detail::staticVarGetImpl<V, P>));
    detail::setMember(L_, cls_, detail::kStaticGetters, name);
    return *this;
  }

  // A plain value in the class table.
  template <class V>
  ClassBuilder& constant(std::string_view name, const V& value) {
    detail::pushReturn<const V&>(L_, value);
    detail::setConstant(L_, cls_, name);
    return *this;
  }

  // Metamethods of instances ("__add", "__eq", "__lt", "__len", "__call"...).
  // Several functions make an overload set ("__mul" of a vector by a number on either side).
  template <auto... Fs>
  ClassBuilder& metamethod(std::string_view name) {
    if constexpr (sizeof...(Fs) == 1)
      lua_pushcfunction(L_, (&detail::fnThunk<T, Fs...>));
    else
      lua_pushcfunction(L_, (&detail::overloadThunk<T, Fs...>));
    detail::setMetamethod(L_, cls_, name);
    return *this;
  }

  void endClass() {
    if (ended_) return;
    ended_ = true;
    detail::closeClass(L_, cls_);
  }

 private:
  template <auto Set>
  ClassBuilder& writeonlySetter(std::string_view name) {
    lua_pushcfunction(L_, (&detail::fnThunk<T, Set>));
    detail::setMember(L_, cls_, detail::kSetters, name);
    return *this;
  }

  lua_State* L_;
  detail::ClassInfo* cls_;
  bool ended_ = false;
};

namespace detail {
template <class T, class Base>
ClassInfo* openFor(lua_State* L, std::string_view name, bool valueType) {
  static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "Base must be a base of T");
  ClassSpec desc{};
  desc.name = name;
  desc.index = typeIndex<T>();
  desc.type = &typeid(T);
  desc.valueType = valueType;
  if constexpr (std::is_void_v<Base>) {
    desc.baseIndex = SIZE_MAX;
  } else {
    desc.baseIndex = typeIndex<Base>();
    desc.baseType = &typeid(Base);
    desc.upcast = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
  }
  if constexpr (std::is_base_of_v<engine::Object, T>) desc.engineType = &T::staticType();
  return openClass(L, desc);
}
}  // namespace detail

// A class whose instances are host objects handed out by reference (engine objects become
// handles; other classes are held by pointer or std::shared_ptr).
template <class T, class Base = void>
ClassBuilder<T> beginClass(lua_State* L, std::string_view name) {
  return ClassBuilder<T>(L, detail::openFor<T, Base>(L, name, false));
}

// A class with value semantics (vectors, colours, records): every transfer copies.
template <class T, class Base = void>
ClassBuilder<T> beginValueType(lua_State* L, std::string_view name) {
  static_assert(std::is_copy_constructible_v<T>);
  return ClassBuilder<T>(L, detail::openFor<T, Base>(L, name, true));
}

template <class E>
class EnumBuilder {
 public:
  EnumBuilder(lua_State* L, std::string_view name) : L_(L) { detail::openEnum(L, name); }
  EnumBuilder(const EnumBuilder&) = delete;
  ~EnumBuilder() {
    if (!ended_) endEnum();
  }
  EnumBuilder& value(std::string_view name, E v) {
    detail::setEnumValue(L_, name, static_cast<double>(static_cast<std::underlying_type_t<E>>(v)));
    return *this;
  }
  void endEnum() {
    if (ended_) return;
    ended_ = true;
    detail::closeEnum(L_);
  }

 private:
  lua_State* L_;
  bool ended_ = false;
};

template <class E>
EnumBuilder<E> beginEnum(lua_State* L, std::string_view name) {
  static_assert(std::is_enum_v<E>);
  return EnumBuilder<E>(L, name);
}

namespace detail {
// Pops the value on top into the dotted global path, making namespace tables on the way.
void setPath(lua_State* L, std::string_view name);
}  // namespace detail

// A free function in a (dotted) global table, or a global function when the name has no dot.
template <auto... Fs>
void function(lua_State* L, std::string_view name) {
  if constexpr (sizeof...(Fs) == 1)
    lua_pushcfunction(L, (&detail::fnThunk<void, Fs...>));
  else
    lua_pushcfunction(L, (&detail::overloadThunk<void, Fs...>));
  detail::setPath(L, name);
}

}  // namespace engine::lua
