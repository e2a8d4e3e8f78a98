// DFileUtil, HttpUtil, DFileLogger and DUtil as the scripts see them
// (DFileUtil.WriteFile(path, text, false), HttpUtil.HttpGet(url, 5000, nil, function(status, text) end),
// Singleton_DFileLogger.Instance:WriteLine(text), ...).
//
// Failures that the host reports as values stay values for the scripts (false, nil, an error
// text); the operations whose failure the scripts see as an error (GetFileSize, ReadAllText,
// CopyStreamingAssetsFile, Commit's transport failures) raise it.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/Lua.h"
#include "engine/lua/StackCheck.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "io/DFileLogger.h"
#include "io/DFileUtil.h"
#include "io/DUtil.h"
#include "io/HttpUtil.h"
#include "io/IoBindings.h"
#include "script/LuaMgr.h"
#include "util/UtilBindings.h"

namespace halvorn {
namespace {

using engine::lua::LuaValue;

// ---- script tables ----

// The Lua table of `value` on top of L's stack, or false (nothing pushed) for nil; anything else
// is an argument error.
lua_State* pushTable(const LuaValue& value, const char* what) {
  // Nil means "no headers" and gives a null pointer; any other type that is not a table raises, so
  // a script that passes a string in place of the table fails at the call instead of sending a
  // request without headers.
  if (value.isNil()) return nullptr;
  if (value.type() != LUA_TTABLE) throw std::invalid_argument(std::string(what) + ": a table of headers expected");
  lua_State* L = value.toRef().state();
  // A reference that has no state to push onto is treated like nil, so the callers go on with an
  // empty header list.
  if (!L) return nullptr;
  // The function leaves exactly one value more on the stack, the table. Whoever gets a non-null
  // state back has to pop it, which is why both callers expect a net change of -1.
  engine::lua::StackCheck check(L, 1);
  value.toRef().push(L);
  return L;
}

// A flat header table {name1, value1, name2, value2, ...}; an element that is not a string is null.
ScriptTable scriptTable(const LuaValue& value) {
  // A null element keeps its place in the list, because names and values are told apart by
  // position alone. {"A", 5, "B", "x"} becomes {"A", null, "B", "x"}; ToHeaders then pairs it as A
  // with an empty value and B with "x". Leaving the null out would pair A with "B".
  ScriptTable out;
  lua_State* L = pushTable(value, "header table");
  if (!L) return out;
  engine::lua::StackCheck check(L, -1);  // takes the pushed table off again
  // lua_objlen ignores metamethods and counts the array part only. In a table with nil holes the
  // length may be any border, so elements behind a hole may not be read.
  const size_t n = lua_objlen(L, -1);
  for (size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, static_cast<int>(i));
    // The exact type is tested because lua_isstring also accepts numbers; here a number counts as
    // null and is not converted to text.
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      // The string is copied with its explicit length, which keeps embedded zero bytes, and before
      // the pop below, after which Lua may free the memory behind s.
      out.emplace_back(std::string(s, len));
    } else {
      out.emplace_back(std::nullopt);
    }
    // Takes the element off so that index -1 is the table again for the next lua_rawgeti.
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return out;
}

// A header dictionary: the flat form above when the table has an array part, otherwise its
// string keys with string values ({authorization = "..."}), in name order so that requests are
// reproducible.
HttpHeaders headerDictionary(const LuaValue& value) {
  lua_State* L = pushTable(value, "header dictionary");
  if (!L) return {};
  engine::lua::StackCheck check(L, -1);  // takes the pushed table off again
  // One array element is enough to choose the flat form. In a mixed table such as {"A", "1", b =
  // "2"} the length is 2, so A is read and the key b is ignored.
  const bool flat = lua_objlen(L, -1) > 0;
  if (flat) {
    // scriptTable pushes the table once more for itself, so this copy has to go first to keep the
    // stack balanced.
    lua_pop(L, 1);
    return HttpUtil::ToHeaders(scriptTable(value));
  }
  // The order is by bytes and case-sensitive, so "Accept" and "accept" both stay in the map, upper
  // case first. As a later entry of the same name wins when the request is built, the value of
  // "accept" is the one sent.
  std::map<std::string, std::string> sorted;
  // A nil key starts the traversal. From here on each lua_next takes the key from the top and
  // pushes the next key and its value, so the table is at -2 before the call and at -3 inside the
  // loop.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // The key's type must be tested before lua_tolstring touches it: that function turns a number
    // into a string in place, and a changed key would confuse the next lua_next.
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
      size_t kn = 0, vn = 0;
      const char* k = lua_tolstring(L, -2, &kn);
      const char* v = lua_tolstring(L, -1, &vn);
      sorted[std::string(k, kn)] = std::string(v, vn);
    } else {
      lua_pop(L, 2);
      throw std::invalid_argument("header dictionary: names and values must be strings");
    }
    // Only the value is popped; the key stays because lua_next needs it to find the following
    // entry.
    lua_pop(L, 1);
  }
  // The last lua_next has removed the key and pushed nothing, so just the table is left. An empty
  // table comes straight here and yields no headers.
  lua_pop(L, 1);
  return HttpHeaders(sorted.begin(), sorted.end());
}

// Gives back the reference it was handed, so the check can stand inside an argument list. An empty
// callback is raised in the script that makes the call; otherwise it would surface only when the
// request finishes and calls an empty std::function, which throws.
template <class F>
const F& required(const F& f, const char* what) {
  if (!f) throw std::invalid_argument(std::string(what) + " is required");
  return f;
}

// ---- DFileUtil ----

// The length truncated to 32 bits, as the scripts have always received it.
int32_t getFileSize(const std::string& path) {
  // Only the low 32 bits survive, read as a signed number: 3,000,000,000 bytes arrive as
  // -1,294,967,296, and 5,368,709,120 bytes (5 GiB) as 1,073,741,824. The result is exact up to
  // 2,147,483,647.
  auto size = DFileUtil::GetFileSize(path);
  if (!size) throw std::runtime_error(size.message());
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*size)));
}

// A failed read is raised with the host's message, so an empty string handed to the script means
// that the text itself is empty.
std::string readAllText(const std::string& path) {
  auto text = DFileUtil::ReadAllText(path);
  if (!text) throw std::runtime_error(text.message());
  return std::move(text).value();
}

// The sense of the test is the reverse of the two functions above: the host hands back an optional
// error text, so a value present means failure.
void copyStreamingAssetsFile(const std::string& source, const std::string& target) {
  if (auto error = DFileUtil::CopyStreamingAssetsFile(source, target)) throw std::runtime_error(*error);
}

// The last two arguments have defaults in the registration, so CopyDir(from, to, filter) is a
// complete call. A missing exclusion list is passed on as an empty one, since the host function
// takes a plain vector.
bool copyDir(const std::string& fromDir, const std::string& toDir, const std::string& filter,
             DFileUtil::PathCallback beginCopyCallback, std::optional<std::vector<std::string>> excludeKey) {
  return DFileUtil::CopyDir(fromDir, toDir, filter, beginCopyCallback,
                            excludeKey ? *excludeKey : std::vector<std::string>{});
}

// Neither callback is checked here, unlike in downloadFile; an empty one is handed on as it is.
void copyDirProgress(const std::string& fromDir, const std::string& toDir, const std::string& filter,
                     DFileUtil::PathCallback copyCallback, DFileUtil::FinishedCallback onFinished) {
  DFileUtil::CopyDirProgress(fromDir, toDir, filter, std::move(copyCallback), std::move(onFinished));
}

// The list is a copy made for this call, so the script may change or reuse its own table
// afterwards without affecting the deletion.
void deleteFilesProgress(std::vector<std::string> files, DFileUtil::PathCallback deleteCallback,
                         DFileUtil::FinishedCallback onFinished) {
  DFileUtil::DeleteFilesProgress(std::move(files), std::move(deleteCallback), std::move(onFinished));
}

void wwwCopyAsync(const std::string& src, const std::string& dest, DFileUtil::ErrorCallback action) {
  DFileUtil::WWWCopyStreamingAssetsFileAsync(src, dest, std::move(action));
}

// Both callbacks are checked before either is moved from and before the download starts, so a
// refused call has no effect.
void downloadFile(const std::string& url, const std::string& dest, DFileUtil::ProgressCallback onProgress,
                  DFileUtil::ErrorCallback onFinished) {
  required(onProgress, "DFileUtil.DownloadFile: OnProgress");
  required(onFinished, "DFileUtil.DownloadFile: OnFinished");
  DFileUtil::DownloadFile(url, dest, std::move(onProgress), std::move(onFinished));
}

// The second form of DownloadFile, with the headers between the address and the target. It accepts
// flat tables as well as {name = "value"} ones, and nil for no headers.
void downloadFileWithHeaders(const std::string& url, LuaValue headData, const std::string& dest,
                             DFileUtil::ProgressCallback onProgress, DFileUtil::ErrorCallback onFinished) {
  required(onProgress, "DFileUtil.DownloadFile: OnProgress");
  required(onFinished, "DFileUtil.DownloadFile: OnFinished");
  DFileUtil::DownloadFile(url, headerDictionary(headData), dest, std::move(onProgress), std::move(onFinished));
}

// The two WriteFile forms differ in argument order: path, text and the append flag here, bytes and
// then the path below. No default is registered for the flag, so scripts have to pass it. The
// optional text is returned to the script and not raised.
std::optional<std::string> writeText(const std::string& path, const std::string& content, bool add) {
  return DFileUtil::WriteFile(path, content, add);
}
std::optional<std::string> writeBytes(const std::vector<uint8_t>& bytes, const std::string& dest) {
  return DFileUtil::WriteFile(bytes, dest);
}

// ---- HttpUtil ----
// OnFinished is required: the request calls it exactly once, in a later frame.

void httpGet(const std::string& url, int32_t timOut, LuaValue headData, HttpUtil::TextCallback onFinished) {
  // The header table is read completely before the request is made, so later changes to it have no
  // effect. A malformed table or an empty callback raises in the calling script, whereas a bad
  // address or a refused header reaches the callback as status -1.
  HttpUtil::HttpGet(url, timOut, headerDictionary(headData), required(onFinished, "HttpUtil.HttpGet: OnFinished"));
}
// As the callback gets no message along with status -1 here, a script can tell the failure by the
// status only.
void httpGetBytes(const std::string& url, int32_t timOut, LuaValue headData, HttpUtil::BytesCallback onFinished) {
  HttpUtil::HttpGetBytes(url, timOut, headerDictionary(headData),
                         required(onFinished, "HttpUtil.HttpGetBytes: OnFinished"));
}
void httpPut(const std::string& url, const std::string& data, int32_t timOut, LuaValue headData,
             HttpUtil::TextCallback onFinished) {
  HttpUtil::HttpPut(url, data, timOut, headerDictionary(headData),
                    required(onFinished, "HttpUtil.HttpPut: OnFinished"));
}
void httpPutBytes(const std::string& url, const std::vector<uint8_t>& bytes, int32_t timOut, LuaValue headData,
                  HttpUtil::TextCallback onFinished) {
  HttpUtil::HttpPutBytes(url, bytes, timOut, headerDictionary(headData),
                         required(onFinished, "HttpUtil.HttpPutBytes: OnFinished"));
}
// This and the InLua functions below read the flat form only. A table such as {authorization =
// "..."} has length 0 and therefore results in a request without headers; scripts that use named
// keys need the functions above.
void httpRequest(const std::string& url, const std::string& postDataStr, int32_t timOut, LuaValue headValue,
                 HttpUtil::TextCallback onFinished) {
  HttpUtil::HttpRequest(url, postDataStr, timOut, scriptTable(headValue),
                        required(onFinished, "HttpUtil.HttpRequest: OnFinished"));
}
void httpGetInLua(const std::string& url, int32_t timOut, LuaValue headData, HttpUtil::TextCallback onFinished) {
  HttpUtil::HttpGetInLua(url, timOut, scriptTable(headData), required(onFinished, "HttpUtil.HttpGetInLua: OnFinished"));
}
void httpGetByteInLua(const std::string& url, int32_t timOut, LuaValue headData, HttpUtil::BytesCallback onFinished) {
  HttpUtil::HttpGetByteInLua(url, timOut, scriptTable(headData),
                             required(onFinished, "HttpUtil.HttpGetByteInLua: OnFinished"));
}
void httpPutInLua(const std::string& url, const std::string& data, int32_t timOut, LuaValue headData,
                  HttpUtil::TextCallback onFinished) {
  HttpUtil::HttpPutInLua(url, data, timOut, scriptTable(headData),
                         required(onFinished, "HttpUtil.HttpPutInLua: OnFinished"));
}
void httpPutBytesInLua(const std::string& url, const std::vector<uint8_t>& bytes, int32_t timOut, LuaValue headData,
                       HttpUtil::TextCallback onFinished) {
  HttpUtil::HttpPutBytesInLua(url, bytes, timOut, scriptTable(headData),
                              required(onFinished, "HttpUtil.HttpPutBytesInLua: OnFinished"));
}

// rtCode, rtString = HttpUtil.Commit(url, body, timeOut, headers); failures other than HTTP ones
// are raised.
std::tuple<int32_t, std::string> commit(const std::string& url, const std::string& postDataStr, int32_t timOut,
                                        LuaValue headValue) {
  // Starts with the value that the status convention gives to "no response", the same one Commit
  // leaves in place until an answer arrives.
  int32_t rtCode = 404;
  std::string rtString;
  // The script, and the thread it runs on, stand still until this returns. With a time-out of 0 or
  // less there is no upper limit while the peer keeps answering.
  engine::Status sent = HttpUtil::Commit(url, postDataStr, timOut, scriptTable(headValue), rtCode, rtString);
  // HTTP errors do not end up here: a response with status 500 is returned as 500 and "", and a
  // server that cannot be reached as 404 and "". The script therefore has to look at the first
  // result even when nothing was raised.
  if (!sent) throw std::runtime_error("HttpUtil.Commit: " + sent.message());
  return {rtCode, rtString};
}

// ---- DFileLogger ----

DFileLogger& fileLogger() { return DFileLogger::Instance(); }
// These free functions take the logger as their first parameter, so that they can be registered
// with method<> like real members, with the object before the colon arriving as l.
void loggerWriteLine(DFileLogger& l, const std::string& text) { l.WriteLine(text); }
void loggerWrite(DFileLogger& l, const std::string& text) { l.Write(text); }
void loggerWriteLineWithTime(DFileLogger& l, const std::string& text) { l.WriteLineWithTime(text); }

// ---- DUtil ----

float angleSigned3(engine::Vector3 from, engine::Vector3 to, engine::Vector3 axis) {
  return DUtil::AngleSigned(from, to, axis);
}
// The form without an axis. Each form has a function name of its own, so that its address can be
// given to the registration without naming an overload.
float angleSigned2(engine::Vector3 from, engine::Vector3 to) { return DUtil::AngleSigned(from, to); }
engine::GameObject* gameObjectWithName(const std::string& name) { return DUtil::GetGameObjectWithName(name); }
std::string sha1Text(const std::string& text) { return DUtil::SHA1Text(text); }
std::string hmacSha1Text(const std::string& text, const std::string& key) { return DUtil::HMACSHA1Text(text, key); }
bool isEnglish(const std::string& text) { return DUtil::IsEnglish(text); }
engine::Transform* createGameObjects(const std::string& path, bool bSceneUI) {
  return DUtil::createGameObjects(path, bSceneUI);
}
// All five arguments are texts, so a swapped pair is not noticed by any type check; the order has
// to stay the same here, in the host function and in the scripts.
std::string auditingAuth(const std::string& host, const std::string& url, const std::string& secretId,
                         const std::string& secretKey, const std::string& method) {
  return DUtil::GetAuditingServerDataAuth(host, url, secretId, secretKey, method);
}

}  // namespace

// Can be called repeatedly, for the same state or for a new one. The reader is set before the
// once-only check on purpose: behind it, a repeated call for a known state would return without
// restoring the reader. The lambda captures nothing and asks for the LuaMgr instance at each read,
// so it holds no pointer that could go stale.
void RegisterIoBindings(engine::lua::LuaState& s) {
  // The script reader is process-wide, not per state: every call puts the Lua host's back.
  DFileUtil::SetScriptReader([](const std::string& name) { return LuaMgr::Instance().ReadFile(name); });
  if (!s.registerOnce("io")) return;
  engine::lua::registerEngineBindings(s);  // DUtil takes and gives scene objects and vectors
  RegisterUtilBindings(s);

  // The quoted names are what scripts depend on; the C++ functions behind them can be renamed
  // freely. Entries that point to a local wrapper do so to raise an error, fill in defaults or
  // check callbacks. Where two functions share one entry, the script's arguments decide which
  // runs.
  s.beginClass<DFileUtil>("DFileUtil")
      .staticField<&DFileUtil::CacheSize>("CacheSize")
      .staticFunction<&DFileUtil::GetPersistentDataPath>("GetPersistentDataPath")
      .staticFunction<&DFileUtil::ReadFile>("ReadFile")
      .staticFunction<&DFileUtil::DirExists>("DirExists")
      .staticFunction<&DFileUtil::CreateDir>("CreateDir")
      .staticFunction<&DFileUtil::DeleteDir>("DeleteDir")
      .staticFunction<&DFileUtil::FileExists>("FileExists")
      .staticFunction<&DFileUtil::DeleteFile>("DeleteFile")
      .staticFunction<&getFileSize>("GetFileSize")
      .staticFunction<&DFileUtil::CopyFile>("CopyFile")
      .staticFunction<&DFileUtil::MoveFile>("MoveFile")
      .staticFunction<&copyDir>(
          "CopyDir", engine::lua::defaults(DFileUtil::PathCallback{}, std::optional<std::vector<std::string>>{}))
      .staticFunction<&copyDirProgress>("CopyDirProgress")
      .staticFunction<&deleteFilesProgress>("DeleteFilesProgress")
      .staticFunction<&DFileUtil::GetStreamingPath>("GetStreamingPath")
      .staticFunction<&DFileUtil::WWWCopyStreamingAssetsFile>("WWWCopyStreamingAssetsFile")
      .staticFunction<&wwwCopyAsync>("WWWCopyStreamingAssetsFileAsync")
      .staticFunction<&DFileUtil::AndroidAssetCopy>("AndroidAssetCopy")
      .staticFunction<&copyStreamingAssetsFile>("CopyStreamingAssetsFile")
      .staticFunction<&downloadFile, &downloadFileWithHeaders>("DownloadFile")
      .staticFunction<&readAllText>("ReadAllText")
      .staticFunction<&writeText, &writeBytes>("WriteFile")
      .staticFunction<&DFileUtil::GetFileHash>("GetFileHash")
      .endClass();

  // ToHeaders, IsRestrictedHeader and DecodeText are left out, so scripts reach them only
  // indirectly through the requests.
  s.beginClass<HttpUtil>("HttpUtil")
      .staticFunction<&commit>("Commit")
      .staticFunction<&httpRequest>("HttpRequest")
      .staticFunction<&httpGet>("HttpGet")
      .staticFunction<&httpGetBytes>("HttpGetBytes")
      .staticFunction<&httpPut>("HttpPut")
      .staticFunction<&httpPutBytes>("HttpPutBytes")
      .staticFunction<&httpGetInLua>("HttpGetInLua")
      .staticFunction<&httpGetByteInLua>("HttpGetByteInLua")
      .staticFunction<&httpPutInLua>("HttpPutInLua")
      .staticFunction<&httpPutBytesInLua>("HttpPutBytesInLua")
      .endClass();

  // Registered ahead of DFileLogger, which names this class as its base. Instance belongs to the
  // base and is read-only, so scripts cannot replace the logger.
  s.beginClass<Singleton<DFileLogger>>(engine::lua::genericName("Singleton", {"DFileLogger"}))
      .staticReadonly<&fileLogger>("Instance")
      .endClass();

  s.beginClass<DFileLogger, Singleton<DFileLogger>>("DFileLogger")
      .method<&DFileLogger::Init>("Init")
      .method<&DFileLogger::Open>("Open")
      .method<&DFileLogger::Close>("Close")
      .method<&DFileLogger::ReOpen>("ReOpen")
      .method<&DFileLogger::IsEnabled>("IsEnabled")
      .method<&DFileLogger::SetEnabled>("SetEnabled")
      .method<&DFileLogger::GetLogFilePath>("GetLogFilePath")
      .method<&loggerWriteLine>("WriteLine")
      .method<&loggerWriteLineWithTime>("WriteLineWithTime")
      .method<&loggerWrite>("Write")
      .method<&DFileLogger::GetLogFileLength>("GetLogFileLength")
      .endClass();

  // AngleSigned takes three vectors or two, and the number of arguments picks the form.
  // createGameObjects has no default for its second argument, so scripts pass both.
  s.beginClass<DUtil>("DUtil")
      .staticFunction<&createGameObjects>("createGameObjects")
      .staticFunction<&DUtil::FormatRfc822Date>("FormatRfc822Date")
      .staticFunction<&DUtil::GetAllObjectsInScene>("GetAllObjectsInScene")
      .staticFunction<&gameObjectWithName>("GetGameObjectWithName")
      .staticFunction<&isEnglish>("IsEnglish")
      .staticFunction<&DUtil::ClearGameObject>("ClearGameObject")
      .staticFunction<&DUtil::Destroy>("Destroy")
      .staticFunction<&DUtil::DestroyImmediate>("DestroyImmediate")
      .staticFunction<&angleSigned3, &angleSigned2>("AngleSigned")
      .staticFunction<&DUtil::TakeScreenshot>("TakeScreenshot")
      .staticFunction<&DUtil::RateForApple>("RateForApple")
      .staticFunction<&sha1Text>("SHA1Text")
      .staticFunction<&hmacSha1Text>("HMACSHA1Text")
      .staticFunction<&auditingAuth>("GetAuditingServerDataAuth")
      .endClass();
}

}  // namespace halvorn
