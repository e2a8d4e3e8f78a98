// Protocol Buffers for scripts over libprotobuf descriptor pools and dynamic messages.
//
//   pb.load(bytes)            loads a serialized FileDescriptorSet (a ".pb" file); true
//   pb.encode(type, table)    the message `type` ("pkg.Msg") built from the table, as bytes
//   pb.decode(type, bytes)    the message parsed into a table
//   pb.type(type)             the full name when the type is known, else nil
//   pb.clear()                forgets every loaded type
//   protobuf.c.register / encode / decode / clear / has: the same codec, lower level
//
// Unknown types, malformed descriptor sets, malformed bytes and values of the wrong kind raise
// errors that name the type and the field. One pool per Lua state, kept in its registry.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/lua/Stack.h"
#include "engine/lua/modules/NativeModules.h"

namespace engine::lua {
namespace {

namespace gpb = google::protobuf;
using gpb::FieldDescriptor;

// Turns Lua tables into protobuf bytes and back, using message types that scripts load at run
// time. A call fetches the Lua state's one Codec from the registry, finds the type in its pool and
// has the factory make an empty message. Encoding walks the type's fields and pulls matching table
// entries into the message; decoding parses the bytes and walks the same fields to build a table.
// Both Lua modules share that Codec, so loading or clearing through one affects the other. Types
// must be loaded before use.
struct Codec {
  std::unique_ptr<gpb::DescriptorPool> pool = std::make_unique<gpb::DescriptorPool>();
  // Members are destroyed in reverse order, so the factory goes away before the descriptors its
  // prototypes refer to.
  std::unique_ptr<gpb::DynamicMessageFactory> factory = std::make_unique<gpb::DynamicMessageFactory>(pool.get());

  void clear() {
    // The factory goes first because its cached prototypes refer to descriptors inside the old
    // pool.
    factory.reset();
    pool = std::make_unique<gpb::DescriptorPool>();
    factory = std::make_unique<gpb::DynamicMessageFactory>(pool.get());
  }
};

// Its address is the registry key, which no string key can equal; the value is unused.
char kCodecKey;

// Runs the destructor alone: the memory belongs to Lua, which frees the userdata itself after
// __gc.
int codecGc(lua_State* L) {
  static_cast<Codec*>(lua_touserdata(L, 1))->~Codec();
  return 0;
}

// Returns the state's Codec, creating it on first use. The registry entry keeps the userdata
// reachable, so the reference stays good until the state closes.
Codec& codec(lua_State* L) {
  lua_pushlightuserdata(L, &kCodecKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* c = static_cast<Codec*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (c) return *c;
  // Constructed before the metatable with __gc is attached, so the finalizer can't run on raw
  // memory.
  c = new (lua_newuserdata(L, sizeof(Codec))) Codec();
  lua_newtable(L);
  lua_pushcfunction(L, &codecGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pushlightuserdata(L, &kCodecKey);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return *c;
}

// Joins the errors the pool reports for one file into a single text for load's exception.
struct Collector : gpb::DescriptorPool::ErrorCollector {
  std::string text;
  void AddError(const std::string& file, const std::string& element, const gpb::Message*, ErrorLocation,
                const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += file + ": " + (element.empty() ? "" : element + ": ") + message;
  }
};

// Builds every file of the set, in dependency order whatever order the set lists them in.
void load(Codec& c, std::string_view bytes, const char* fn) {
  gpb::FileDescriptorSet set;
  if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    throw std::runtime_error(std::string(fn) + ": malformed descriptor set (not a serialized FileDescriptorSet)");
  std::vector<const gpb::FileDescriptorProto*> pending;
  for (const auto& f : set.file()) {
    // A file name the pool already knows is not built again. Its descriptor is written back to a
    // proto and compared by serialized bytes: equal means skip, different stops the load before
    // anything has been built.
    if (const gpb::FileDescriptor* existing = c.pool->FindFileByName(f.name())) {
      gpb::FileDescriptorProto have;
      existing->CopyTo(&have);
      if (have.SerializeAsString() != f.SerializeAsString())
        throw std::runtime_error(std::string(fn) + ": " + f.name() + " is already loaded with other contents");
      continue;
    }
    pending.push_back(&f);
  }
  // Each pass builds the files whose imports are in the pool. For a set listed as c (imports b), b
  // (imports a), a: the first pass builds a, the second b, the third c. Files built before a later
  // failure stay in the pool.
  while (!pending.empty()) {
    bool progress = false;
    for (auto it = pending.begin(); it != pending.end();) {
      const auto& f = **it;
      bool ready = true;
      for (const auto& dep : f.dependency()) {
        if (!c.pool->FindFileByName(dep)) {
          // A missing import is fine while it is still waiting in this set; otherwise no later
          // pass could supply it.
          bool coming = false;
          for (auto* p : pending) coming |= p->name() == dep;
          if (!coming)
            throw std::runtime_error(std::string(fn) + ": " + f.name() + " imports " + dep + ", which is not loaded");
          ready = false;
        }
      }
      if (!ready) {
        ++it;
        continue;
      }
      Collector errors;
      if (!c.pool->BuildFileCollectingErrors(f, &errors))
        throw std::runtime_error(std::string(fn) + ": " + errors.text);
      it = pending.erase(it);
      progress = true;
    }
    // With no progress, each file left waits for one that is also left, and further passes would
    // never end.
    if (!progress) throw std::runtime_error(std::string(fn) + ": the descriptor set's imports form a cycle");
  }
}

// Accepts protobuf's leading dot, so ".pkg.Msg" and "pkg.Msg" find the same type. Never returns
// null: an unknown name throws.
const gpb::Descriptor* findType(Codec& c, std::string_view name, const char* fn) {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  const gpb::Descriptor* d = c.pool->FindMessageTypeByName(std::string(name));
  if (!d) throw std::runtime_error(std::string(fn) + ": unknown message type '" + std::string(name) + "'");
  return d;
}

// ---- table -> message ----

struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string fieldPath(const std::string& prefix, const FieldDescriptor* f) {
  return prefix.empty() ? f->name() : prefix + "." + f->name();
}

[[noreturn]] void wrongKind(lua_State* L, int index, const std::string& path, const char* expected) {
  throw EncodeError("field '" + path + "' expects " + expected + ", got " + luaL_typename(L, index));
}

// Accepts numbers and numeric strings such as "12"; other kinds are refused, where lua_tonumber
// alone would quietly give 0.
double numberAt(lua_State* L, int index, const std::string& path) {
  if (lua_type(L, index) == LUA_TNUMBER) return lua_tonumber(L, index);
  if (lua_type(L, index) == LUA_TSTRING && lua_isnumber(L, index)) return lua_tonumber(L, index);
  wrongKind(L, index, path, "a number");
}

// Tries a decimal string first, then falls back to the number path. "9007199254740993" (2^53 + 1)
// survives strtoll, where a double would round it down by one. "1e3" stops strtoll at the e and
// comes out as 1000 through numberAt.
int64_t int64At(lua_State* L, int index, const std::string& path) {
  // Strings carry 64-bit values beyond a double's exact range.
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* s = lua_tostring(L, index);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (end && *end == 0 && errno == 0 && end != s) return v;
  }
  double n = numberAt(L, index, path);
  // The limit sits just under 2^63 (about 9.223e18), so the cast below can't overflow. Fractions
  // are refused, not rounded.
  if (!std::isfinite(n) || n != std::floor(n) || std::fabs(n) > 9.2e18)
    throw EncodeError("field '" + path + "' expects an integer, got " + std::to_string(n));
  return static_cast<int64_t>(n);
}

uint64_t uint64At(lua_State* L, int index, const std::string& path) {
  if (lua_type(L, index) == LUA_TSTRING) {
    const char* s = lua_tostring(L, index);
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    // strtoull would wrap "-1" to the largest value, so a leading minus sends the string to the
    // number path, where n < 0 rejects it.
    if (end && *end == 0 && errno == 0 && end != s && s[0] != '-') return v;
  }
  double n = numberAt(L, index, path);
  if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n > 1.8e19)
    throw EncodeError("field '" + path + "' expects an unsigned integer, got " + std::to_string(n));
  return static_cast<uint64_t>(n);
}

template <class I>
I boundedAt(lua_State* L, int index, const std::string& path) {
  int64_t v = int64At(L, index, path);
  if (v < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
      v > static_cast<int64_t>(std::numeric_limits<I>::max()))
    throw EncodeError("field '" + path + "' is out of range: " + std::to_string(v));
  return static_cast<I>(v);
}

// A string that isn't numeric is looked up as a value name; "2" and 2 both count as the number.
// Numbers are not checked here against the declared values.
int enumAt(lua_State* L, int index, const FieldDescriptor* f, const std::string& path) {
  if (lua_type(L, index) == LUA_TSTRING && !lua_isnumber(L, index)) {
    const gpb::EnumValueDescriptor* v = f->enum_type()->FindValueByName(lua_tostring(L, index));
    if (!v) throw EncodeError("field '" + path + "' has no enum value '" + lua_tostring(L, index) + "'");
    return v->number();
  }
  return boundedAt<int32_t>(L, index, path);
}

// Keeps embedded zeros, as the length comes from Lua. When the value is a number, lua_tolstring
// turns the stack slot itself into a string, which is what the map loop in fillMessage guards its
// key against.
std::string stringAt(lua_State* L, int index, const std::string& path) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) wrongKind(L, index, path, "a string");
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return std::string(s, n);
}

void fillMessage(lua_State* L, int table, gpb::Message& msg, const std::string& prefix, int depth);

// Sets (or adds, for repeated fields) one value taken from the stack top.
void setValue(lua_State* L, gpb::Message& msg, const FieldDescriptor* f, const std::string& path, int depth) {
  const gpb::Reflection* r = msg.GetReflection();
  const bool rep = f->is_repeated();
  const int v = lua_gettop(L);
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      auto x = boundedAt<int32_t>(L, v, path);
      rep ? r->AddInt32(&msg, f, x) : r->SetInt32(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
      auto x = int64At(L, v, path);
      rep ? r->AddInt64(&msg, f, x) : r->SetInt64(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
      uint64_t x = uint64At(L, v, path);
      if (x > UINT32_MAX) throw EncodeError("field '" + path + "' is out of range: " + std::to_string(x));
      rep ? r->AddUInt32(&msg, f, static_cast<uint32_t>(x)) : r->SetUInt32(&msg, f, static_cast<uint32_t>(x));
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      auto x = uint64At(L, v, path);
      rep ? r->AddUInt64(&msg, f, x) : r->SetUInt64(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      double x = numberAt(L, v, path);
      rep ? r->AddDouble(&msg, f, x) : r->SetDouble(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      auto x = static_cast<float>(numberAt(L, v, path));
      rep ? r->AddFloat(&msg, f, x) : r->SetFloat(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
      if (lua_type(L, v) != LUA_TBOOLEAN) wrongKind(L, v, path, "a boolean");
      bool x = lua_toboolean(L, v) != 0;
      rep ? r->AddBool(&msg, f, x) : r->SetBool(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      int x = enumAt(L, v, f, path);
      rep ? r->AddEnumValue(&msg, f, x) : r->SetEnumValue(&msg, f, x);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string x = stringAt(L, v, path);
      rep ? r->AddString(&msg, f, std::move(x)) : r->SetString(&msg, f, std::move(x));
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      if (lua_type(L, v) != LUA_TTABLE) wrongKind(L, v, path, "a table");
      // Asking for the sub-message marks it as set, so an empty table still encodes as a present,
      // empty message.
      gpb::Message* sub = rep ? r->AddMessage(&msg, f) : r->MutableMessage(&msg, f);
      fillMessage(L, v, *sub, path, depth + 1);
      break;
    }
  }
}

// Goes by the type's fields, not the table's keys: keys that match no field are ignored and nil
// fields stay unset. The table index must be absolute, because values are pushed above it. Nested
// messages come back here through setValue.
void fillMessage(lua_State* L, int table, gpb::Message& msg, const std::string& prefix, int depth) {
  // Stops a self-containing table before it exhausts the C stack. The top message has depth 0, so
  // depth 64 still passes.
  if (depth > 64) throw EncodeError("message nesting too deep at '" + prefix + "' (a table that contains itself?)");
  if (!lua_checkstack(L, 8)) throw EncodeError("out of Lua stack");
  const gpb::Descriptor* d = msg.GetDescriptor();
  const gpb::Reflection* r = msg.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    lua_getfield(L, table, f->name().c_str());
    const int value = lua_gettop(L);
    if (lua_isnil(L, value)) {
      lua_pop(L, 1);
      continue;
    }
    std::string path = fieldPath(prefix, f);
    if (f->is_map()) {
      if (!lua_istable(L, value)) wrongKind(L, value, path, "a table");
      const FieldDescriptor* kf = f->message_type()->map_key();
      const FieldDescriptor* vf = f->message_type()->map_value();
      lua_pushnil(L);
      while (lua_next(L, value)) {
        // Reflection shows a map as a repeated field of key/value entry messages, so each table
        // pair becomes one entry.
        gpb::Message* entry = r->AddMessage(&msg, f);
        lua_pushvalue(L, -2);  // key copy: converting it must not disturb lua_next
        setValue(L, *entry, kf, path + "[key]", depth);
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        setValue(L, *entry, vf, path + "[value]", depth);
        lua_pop(L, 2);
      }
    } else if (f->is_repeated()) {
      if (!lua_istable(L, value)) wrongKind(L, value, path, "an array table");
      // A nil hole within the length reaches setValue and raises an error; skipping it would shift
      // the later elements.
      size_t n = lua_objlen(L, value);
      for (size_t k = 1; k <= n; ++k) {
        lua_rawgeti(L, value, static_cast<int>(k));
        setValue(L, msg, f, path + "[" + std::to_string(k) + "]", depth);
        lua_pop(L, 1);
      }
    } else {
      // If the table sets two members of a oneof, the later field wins, since setting one clears
      // the other.
      setValue(L, msg, f, path, depth);
    }
    lua_settop(L, value - 1);
  }
}

// ---- message -> table ----

void pushMessage(lua_State* L, const gpb::Message& msg);

// Counterpart of setValue: pushes one Lua value. A negative index reads a singular field,
// including a map entry's key or value; otherwise it is a 0-based repeated element.
void pushValue(lua_State* L, const gpb::Message& msg, const FieldDescriptor* f, int index) {
  const gpb::Reflection* r = msg.GetReflection();
  const bool rep = index >= 0;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      lua_pushnumber(L, rep ? r->GetRepeatedInt32(msg, f, index) : r->GetInt32(msg, f));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      // Lua numbers are doubles, so 64-bit integers beyond 2^53 may be rounded here, though
      // encoding accepts them as exact strings.
      lua_pushnumber(L, static_cast<lua_Number>(rep ? r->GetRepeatedInt64(msg, f, index) : r->GetInt64(msg, f)));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      lua_pushnumber(L, rep ? r->GetRepeatedUInt32(msg, f, index) : r->GetUInt32(msg, f));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      lua_pushnumber(L, static_cast<lua_Number>(rep ? r->GetRepeatedUInt64(msg, f, index) : r->GetUInt64(msg, f)));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      lua_pushnumber(L, rep ? r->GetRepeatedDouble(msg, f, index) : r->GetDouble(msg, f));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      lua_pushnumber(L, rep ? r->GetRepeatedFloat(msg, f, index) : r->GetFloat(msg, f));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      lua_pushboolean(L, rep ? r->GetRepeatedBool(msg, f, index) : r->GetBool(msg, f));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Gives the number, not the name, so a value the enum doesn't declare can still be
      // represented.
      lua_pushnumber(L, rep ? r->GetRepeatedEnumValue(msg, f, index) : r->GetEnumValue(msg, f));
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // The reference below may point into scratch, which must therefore live until
      // lua_pushlstring has copied the text.
      std::string scratch;
      const std::string& s =
          rep ? r->GetRepeatedStringReference(msg, f, index, &scratch) : r->GetStringReference(msg, f, &scratch);
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      pushMessage(L, rep ? r->GetRepeatedMessage(msg, f, index) : r->GetMessage(msg, f));
      break;
  }
}

// Every singular scalar gets its value (the default when unset); repeated and map fields are
// tables (empty when unset); message fields and members of a oneof appear only when set.
void pushMessage(lua_State* L, const gpb::Message& msg) {
  if (!lua_checkstack(L, 8)) throw std::runtime_error("out of Lua stack");
  const gpb::Descriptor* d = msg.GetDescriptor();
  const gpb::Reflection* r = msg.GetReflection();
  lua_createtable(L, 0, d->field_count());
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    if (f->is_map()) {
      const FieldDescriptor* kf = f->message_type()->map_key();
      const FieldDescriptor* vf = f->message_type()->map_value();
      int n = r->FieldSize(msg, f);
      lua_createtable(L, 0, n);
      for (int k = 0; k < n; ++k) {
        const gpb::Message& entry = r->GetRepeatedMessage(msg, f, k);
        pushValue(L, entry, kf, -1);
        pushValue(L, entry, vf, -1);
        lua_rawset(L, -3);
      }
    } else if (f->is_repeated()) {
      int n = r->FieldSize(msg, f);
      lua_createtable(L, n, 0);
      for (int k = 0; k < n; ++k) {
        pushValue(L, msg, f, k);
        lua_rawseti(L, -2, k + 1);
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE || f->real_containing_oneof()) {
      // real_containing_oneof is null for the hidden oneof behind a proto3 optional field, so an
      // unset optional scalar still gets its default. Skipping before a value is pushed keeps the
      // stack level.
      if (!r->HasField(msg, f)) continue;
      pushValue(L, msg, f, -1);
    } else {
      pushValue(L, msg, f, -1);
    }
    lua_setfield(L, -2, f->name().c_str());
  }
}

std::string_view bytesArg(lua_State* L, int index) { return Stack<std::string_view>::get(L, index); }

int doLoad(lua_State* L, const char* fn) {
  return detail::guarded(L, [L, fn] {
    load(codec(L), bytesArg(L, 1), fn);
    lua_pushboolean(L, 1);
    return 1;
  });
}

int doEncode(lua_State* L, const char* fn) {
  return detail::guarded(L, [L, fn] {
    Codec& c = codec(L);
    const gpb::Descriptor* d = findType(c, bytesArg(L, 1), fn);
    if (lua_type(L, 2) != LUA_TTABLE) throw ArgError{2, "table"};
    std::unique_ptr<gpb::Message> msg(c.factory->GetPrototype(d)->New());
    std::string out;
    // The field helpers know the path but not the function or type, so these go in front:
    // "pb.encode: pkg.Msg: field 'items[2].id' expects a number, got boolean".
    try {
      fillMessage(L, 2, *msg, "", 0);
    } catch (const EncodeError& e) {
      throw std::runtime_error(std::string(fn) + ": " + d->full_name() + ": " + e.what());
    }
    lua_settop(L, 2);
    // Required fields are checked here so the error can name them; the partial serializer below
    // skips that check.
    if (!msg->IsInitialized())
      throw std::runtime_error(std::string(fn) + ": " + d->full_name() +
                               ": missing required fields: " + msg->InitializationErrorString());
    if (!msg->SerializePartialToString(&out))
      throw std::runtime_error(std::string(fn) + ": cannot serialize " + d->full_name());
    lua_pushlstring(L, out.data(), out.size());
    return 1;
  });
}

int doDecode(lua_State* L, const char* fn) {
  return detail::guarded(L, [L, fn] {
    Codec& c = codec(L);
    const gpb::Descriptor* d = findType(c, bytesArg(L, 1), fn);
    std::string_view bytes = bytesArg(L, 2);
    std::unique_ptr<gpb::Message> msg(c.factory->GetPrototype(d)->New());
    // The partial parse tolerates missing required fields, so broken bytes and incomplete messages
    // get separate errors.
    if (!msg->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())))
      throw std::runtime_error(std::string(fn) + ": malformed bytes for message type '" + d->full_name() + "'");
    if (!msg->IsInitialized())
      throw std::runtime_error(std::string(fn) + ": " + d->full_name() +
                               ": missing required fields: " + msg->InitializationErrorString());
    lua_settop(L, 2);
    pushMessage(L, *msg);
    return 1;
  });
}

// After this, types must be loaded again, and a file name used before may return with other
// contents.
int doClear(lua_State* L) {
  codec(L).clear();
  return 0;
}

// Looks up like findType but answers nil instead of throwing. The returned name has no leading
// dot, even if the argument had one.
int doHas(lua_State* L) {
  return detail::guarded(L, [L] {
    std::string_view name = bytesArg(L, 1);
    if (!name.empty() && name[0] == '.') name.remove_prefix(1);
    const gpb::Descriptor* d = codec(L).pool->FindMessageTypeByName(std::string(name));
    if (d)
      lua_pushlstring(L, d->full_name().data(), d->full_name().size());
    else
      lua_pushnil(L);
    return 1;
  });
}

int pbLoad(lua_State* L) { return doLoad(L, "pb.load"); }
int pbEncode(lua_State* L) { return doEncode(L, "pb.encode"); }
int pbDecode(lua_State* L) { return doDecode(L, "pb.decode"); }
int pcRegister(lua_State* L) { return doLoad(L, "protobuf.c.register"); }
int pcEncode(lua_State* L) { return doEncode(L, "protobuf.c.encode"); }
int pcDecode(lua_State* L) { return doDecode(L, "protobuf.c.decode"); }

}  // namespace
}  // namespace engine::lua

extern "C" int luaopen_pb(lua_State* L) {
  static const luaL_Reg funcs[] = {{"load", &engine::lua::pbLoad},     {"encode", &engine::lua::pbEncode},
                                   {"decode", &engine::lua::pbDecode}, {"clear", &engine::lua::doClear},
                                   {"type", &engine::lua::doHas},      {nullptr, nullptr}};
  luaL_register(L, "pb", funcs);
  return 1;
}

// The dotted name makes luaL_register create a table protobuf with field c; require looks for the
// dot as an underscore in the symbol.
extern "C" int luaopen_protobuf_c(lua_State* L) {
  static const luaL_Reg funcs[] = {{"register", &engine::lua::pcRegister}, {"encode", &engine::lua::pcEncode},
                                   {"decode", &engine::lua::pcDecode},     {"clear", &engine::lua::doClear},
                                   {"has", &engine::lua::doHas},           {nullptr, nullptr}};
  luaL_register(L, "protobuf.c", funcs);
  return 1;
}
