// The update bookkeeping as scripts see it:
//   local um = MonoNewSingleton_UpdateManager.Instance
//   um:SetResVersion("1.0.3.12.2")
//   local ok, c1, c2, c3, c4, c6 = UpdateManager.ParseVerCode(um.ResVersionCode)
//   local diff = UpdateManager.GetShouldUpdateFileList(UpdateManager.ReadUpdateList(a), newList)
#include "update/UpdateBindings.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "base/BaseBindings.h"
#include "engine/lua/StackCheck.h"
#include "update/UpdateManager.h"

namespace halvorn {
namespace {

using engine::lua::LuaTable;
using engine::lua::LuaValue;

// ---- file lists as tables ----

void pushUnit(lua_State* L, const UpdateFileUnit& u) {
  engine::lua::StackCheck check(L, 1);
  lua_createtable(L, 0, 5);
  lua_pushlstring(L, u.version.data(), u.version.size());
  lua_setfield(L, -2, "version");
  lua_pushlstring(L, u.name.data(), u.name.size());
  lua_setfield(L, -2, "name");
  lua_pushlstring(L, u.hash.data(), u.hash.size());
  lua_setfield(L, -2, "hash");
  // Lua's usual numbers are doubles, so sizes stay exact up to 2^53 bytes.
  lua_pushnumber(L, static_cast<lua_Number>(u.size));
  lua_setfield(L, -2, "size");
  lua_pushboolean(L, u.delete_ ? 1 : 0);
  lua_setfield(L, -2, "delete");
}

LuaValue listValue(lua_State* L, const UpdateFileList& list) {
  // The table is built on the stack, captured in `v` and popped, so the stack ends as it began.
  // toList reads the same fields back.
  engine::lua::StackCheck check(L, 0);
  lua_createtable(L, 0, 2);
  lua_pushlstring(L, list.DateTime.data(), list.DateTime.size());
  lua_setfield(L, -2, "DateTime");
  lua_createtable(L, static_cast<int>(list.UpdateList.size()), 0);
  for (size_t i = 0; i < list.UpdateList.size(); ++i) {
    pushUnit(L, list.UpdateList[i]);
    // Lua arrays start at 1, so unit 0 lands in slot 1; the call pops the table that pushUnit
    // left.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  lua_setfield(L, -2, "UpdateList");
  LuaValue v = LuaValue::fromStack(L, -1);
  lua_pop(L, 1);
  return v;
}

LuaValue optionalListValue(lua_State* L, const std::optional<UpdateFileList>& list) {
  return list ? listValue(L, *list) : LuaValue();
}

// Reads the string field `key` of the table on top; nil gives "".
std::string stringField(lua_State* L, const char* key, const std::string& where) {
  engine::lua::StackCheck check(L, 0);
  lua_getfield(L, -1, key);
  std::string out;
  // A number is taken as text: 12 reads as "12". lua_tolstring converts the pushed copy in place,
  // so the script's table keeps its number.
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    out.assign(s, n);
  } else if (!lua_isnil(L, -1)) {
    // The type name is taken while the value is still there; the pop before the throw leaves the
    // stack as it was on entry.
    std::string got = luaL_typename(L, -1);
    lua_pop(L, 1);
    throw std::invalid_argument(where + "." + key + ": string expected, got " + got);
  }
  lua_pop(L, 1);
  return out;
}

// A file list table (nil reads as an empty list, as the host treats a missing list).
UpdateFileList toList(lua_State* L, const LuaTable& table, const char* what) {
  UpdateFileList list;
  if (!table) return list;
  engine::lua::StackCheck check(L, 0);
  // The level to return to on both ways out, since a throw can come with the list, a row and a
  // field still pushed.
  const int top = lua_gettop(L);
  try {
    table.push(L);
    list.DateTime = stringField(L, "DateTime", what);
    lua_getfield(L, -1, "UpdateList");
    if (!lua_isnil(L, -1)) {
      if (!lua_istable(L, -1)) throw std::invalid_argument(std::string(what) + ".UpdateList: table expected");
      // An absolute index stays right while rows and fields are pushed above it.
      const int units = lua_gettop(L);
      // A Lua table with holes has no definite length, so the units must fill slots 1 to n without
      // gaps.
      const size_t n = lua_objlen(L, units);
      for (size_t k = 1; k <= n; ++k) {
        const std::string where = std::string(what) + ".UpdateList[" + std::to_string(k) + "]";
        lua_rawgeti(L, units, static_cast<int>(k));
        if (!lua_istable(L, -1)) throw std::invalid_argument(where + ": table expected");
        UpdateFileUnit u;
        u.version = stringField(L, "version", where);
        u.name = stringField(L, "name", where);
        u.hash = stringField(L, "hash", where);
        lua_getfield(L, -1, "size");
        if (!lua_isnil(L, -1) && !lua_isnumber(L, -1)) throw std::invalid_argument(where + ".size: number expected");
        // A missing size passes the check above and becomes 0 here; a numeric string such as "12"
        // gives 12, and a fraction is cut off.
        u.size = static_cast<int64_t>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, -1, "delete");
        // Lua truth applies: nil and false leave the flag off, anything else, even 0, sets it.
        u.delete_ = lua_toboolean(L, -1) != 0;
        lua_pop(L, 2);
        list.UpdateList.push_back(std::move(u));
      }
    }
  } catch (...) {
    // Drops half-read tables before `check` goes out of scope and the error moves on.
    lua_settop(L, top);
    throw;
  }
  lua_settop(L, top);
  return list;
}

LuaValue readUpdateList(lua_State* L, const std::string& path) { return optionalListValue(L, ReadUpdateList(path)); }

LuaValue diffFiles(lua_State* L, const std::string& srcUpdateFile, const std::string& newUpdateFile) {
  // The explicit path picks the version that reads files; diffLists calls the one for lists in
  // memory.
  return listValue(L, GetShouldUpdateFileList(std::filesystem::path(srcUpdateFile), newUpdateFile));
}

// The units of the source list that the diff marks for deletion are marked in the script's table
// too, as the host marks them in its own list.
LuaValue diffLists(lua_State* L, LuaTable srcFileList, LuaTable newFileList) {
  // toList copies, so the diff marks `src` and not the script's table; the loop below carries the
  // marks back.
  UpdateFileList src = toList(L, srcFileList, "srcFileList");
  UpdateFileList next = toList(L, newFileList, "newFileList");
  LuaValue result = listValue(L, GetShouldUpdateFileList(src, next));
  if (srcFileList) {
    auto units = srcFileList.get<LuaTable>("UpdateList");
    // toList keeps the order and skips no row, so src.UpdateList[i] is slot i + 1 of the script's
    // table: a mark on index 2 sets "delete" in slot 3. Without an UpdateList the loop has no
    // rounds and `units` is not used.
    for (size_t i = 0; i < src.UpdateList.size(); ++i)
      if (src.UpdateList[i].delete_) units.get<LuaTable>(static_cast<int>(i + 1)).set("delete", true);
  }
  return result;
}

LuaValue loadDownedList(lua_State* L, UpdateManager& m) { return optionalListValue(L, m.loadDownedList()); }
// A nil list is passed on as an empty one, not refused.
bool saveDownedList(lua_State* L, UpdateManager& m, LuaTable list) { return m.SaveDownedList(toList(L, list, "list")); }

// ok, code1, code2, code3, code4, code6; nil text does not parse.
std::tuple<bool, int32_t, int32_t, int32_t, int32_t, int32_t> parseVerCode(std::optional<std::string> text) {
  VerCode c = text ? UpdateManager::ParseVerCode(*text) : VerCode{};
  // code5 is not among the results: the value after code4 is code6.
  return {c.ok, c.code1, c.code2, c.code3, c.code4, c.code6};
}

}  // namespace

void RegisterUpdateBindings(engine::lua::LuaState& s) {
  // A second call for the same Lua state stops here, before any class is declared twice.
  if (!s.registerOnce("update")) return;
  RegisterBaseBindings(s);
  RegisterUpdateWindowBindings(s);
  // The singleton base goes in before the class that names it as its base.
  RegisterMonoNewSingletonBases<UpdateManager>(s, "UpdateManager");
  using U = UpdateManager;
  // The names are what scripts call, so a changed letter breaks them. Methods that exchange lists
  // go through the free functions above; the others bind the member itself.
  // GetShouldUpdateFileList has two forms, two file names or two tables.
  s.beginClass<U, MonoNewSingleton<U>>("UpdateManager")
      .method<&U::InitVersion>("InitVersion")
      .method<&U::SetExtraVersion>("SetExtraVersion")
      .method<&U::SetServerData>("SetServerData")
      .method<&U::SetVersionData>("SetVersionData")
      .method<&loadDownedList>("loadDownedList")
      .method<&saveDownedList>("SaveDownedList")
      .method<&U::deleteDownedList>("deleteDownedList")
      .method<&U::SetResVersion>("SetResVersion")
      .method<&U::SetScripVersion>("SetScripVersion")
      .staticFunction<&U::MakeVerCode>("MakeVerCode")
      .staticFunction<&parseVerCode>("ParseVerCode")
      .staticFunction<&diffFiles, &diffLists>("GetShouldUpdateFileList")
      .staticFunction<&readUpdateList>("ReadUpdateList")
      .staticField<&U::BundlePath>("BundlePath")
      .staticField<&U::RootPath>("RootPath")
      .staticField<&U::LuaPath>("LuaPath")
      .staticField<&U::CurrentFilePath>("CurrentFilePath")
      .staticField<&U::UpdateResFilePath>("UpdateResFilePath")
      .staticField<&U::UpdateScripFilePath>("UpdateScripFilePath")
      .staticField<&U::LogDirPath>("LogDirPath")
      .staticField<&U::ErrorCount>("ErrorCount")
      .field<&U::ResVersionCode>("ResVersionCode")
      .field<&U::Code1>("Code1")
      .field<&U::Code2>("Code2")
      .field<&U::Code3>("Code3")
      .field<&U::Code4>("Code4")
      .field<&U::Code5>("Code5")
      .field<&U::Code6>("Code6")
      .field<&U::ScriptVersionCode>("ScriptVersionCode")
      .field<&U::extraCode>("extraCode")
      .field<&U::ServerData>("ServerData")
      .field<&U::VersionData>("VersionData")
      .field<&U::Notify>("Notify")
      .field<&U::ServerList>("ServerList")
      .field<&U::GameNotify>("GameNotify")
      .field<&U::WriteLog>("WriteLog")
      .field<&U::UploadLog>("UploadLog")
      .endClass();
}

}  // namespace halvorn
