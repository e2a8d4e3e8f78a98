// DFileUtil, DCompress, HttpUtil, DFileLogger and DUtil called from Lua: results as the scripts
// receive them, callbacks in later frames on the main thread, errors raised into the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/FileFinder.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/bindings/EngineBindings.h"
#include "engine/web/WebRequest.h"
#include "io/DFileLogger.h"
#include "io/DFileUtil.h"
#include "io/IoBindings.h"
#include "support/LoopbackDevServer.h"
#include "support/TestSupport.h"
#include "util/DCompress.h"
#include "util/MD5Hash.h"

using halvorn::DFileUtil;
namespace fs = std::filesystem;
using engine::lua::LuaError;
using engine::lua::LuaState;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Runs Lua chunks against the file, compression, HTTP, logger and utility bindings, then compares
// what the script received with the files on disk and with results computed in C++. Scripts leave
// their results in globals, which later chunks read back through small helpers. Asynchronous calls
// fill such globals from their callbacks, and the test steps the engine loop until they appear.
// The main thread's id is stored at set-up so that a script can record, inside a callback, which
// thread it runs on.
std::thread::id g_mainThread;
bool onMainThread() { return std::this_thread::get_id() == g_mainThread; }

class UtilBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mainThread = std::this_thread::get_id();
    engine::AppConfig config;
    config.dataPath = (tmp_ / "data").string();
    config.packagedPath = (tmp_ / "packaged").string();
    fs::create_directories(tmp_ / "packaged");
    engine::App::configure(config);
    engine::Log::setEcho(false);
    engine::lua::registerEngineBindings(lua_);
    // Besides adding the Lua tables, this installs the reader behind DFileUtil::ReadFile, which is
    // shared state and is therefore cleared again in TearDown.
    halvorn::RegisterIoBindings(lua_);
    engine::lua::function<&onMainThread>(lua_.L(), "onMainThread");
    lua_.setGlobal("tmp", tmp_.string());
  }
  void TearDown() override {
    // Order matters here: idle client connections are closed before the server they lead to goes
    // away, and the script reader is cleared before the Lua state is disposed of.
    engine::WebRequest::closeIdleConnections();
    server_.reset();
    DFileUtil::SetScriptReader({});
    lua_.dispose();
    engine::App::reset();
    engine::Log::setEcho(true);
  }
  // Starts the development server and publishes its address to Lua as base and host, so a test
  // must call this before any chunk that uses them. Files can be added to the served folder
  // afterwards. Its key pair has to match the one the scripts sign with, or signed requests are
  // turned down.
  devserver::Server& server() {
    devserver::Options o;
    o.root = (tmp_ / "served").string();
    o.uploadRoot = (tmp_ / "uploads").string();
    o.secretId = "AKID";
    o.secretKey = "secret";
    server_ = testsupport::startDevServer(o);
    lua_.setGlobal("base", server_->baseUrl());
    lua_.setGlobal("host", server_->host());
    return *server_;
  }
  std::vector<engine::lua::LuaValue> run(const std::string& text) { return lua_.doString(text, "test"); }
  // The text is placed after "return", so it has to be a Lua expression, not a statement. Only its
  // first value is looked at.
  bool truthy(const std::string& expr) { return run("return " + expr)[0].truthy(); }
  std::string text(const std::string& expr) { return run("return " + expr)[0].toString(); }
  double number(const std::string& expr) { return run("return " + expr)[0].toNumber(-1); }
  // Frames until the global expression holds (at most ~20 s); then two more for late calls.
  void pumpUntil(const std::string& expr) {
    // The condition is tested before each step, so one that already holds costs no waiting. The
    // sleep gives worker threads and the server real time to progress, as the steps alone would
    // race through. Running out of tries is not reported here; the checks after the call show what
    // is absent.
    for (int i = 0; i < 20000 && !truthy(expr); ++i) {
      rt_.loop().step(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rt_.loop().step(1.0 / 60);
    rt_.loop().step(1.0 / 60);
  }

  // Members are destroyed in reverse order, so the Lua state and the server go before the
  // temporary folder and the runtime.
  engine::Runtime rt_;
  testsupport::TempDir dir_{"halvorn-utilbind"};
  // Initialised from dir_, so it must stay declared after it.
  fs::path tmp_ = dir_.path;
  std::unique_ptr<devserver::Server> server_;
  LuaState lua_;
};

TEST_F(UtilBindingsTest, HttpCallbacksArriveInLaterFramesOnTheMainThread) {
  server();
  writeFile(tmp_ / "served" / "hello.txt", "h\xC3\xA9llo");
  // The length is given because the data holds zero bytes; without it the string would end at the
  // first one and be empty.
  writeFile(tmp_ / "served" / "blob.bin", std::string("\x00\x01\xFF\x00", 4));
  // Each callback stores its result under its own name and carries the earlier call count forward,
  // so a second call would show as 2. Headers come in two shapes: a table keyed by name, or a flat
  // list of name, value, name, value. The list with a lone "dangling" at its end must still work.
  // A signature covers the method and path, so each target gets its own. The last statement notes
  // whether a callback already ran before the chunk ended.
  run(R"(
    results = {}
    local function cb(name)
      return function(status, body)
        results[name] = {status = status, body = body, frame = Engine.Time.frameCount, main = onMainThread(),
                         calls = (results[name] and results[name].calls or 0) + 1}
      end
    end
    local auth = DUtil.GetAuditingServerDataAuth(host, "/hello.txt", "AKID", "secret", "get")
    local blobAuth = DUtil.GetAuditingServerDataAuth(host, "/blob.bin", "AKID", "secret", "get")
    local putAuth = DUtil.GetAuditingServerDataAuth(host, "/up/log.gz", "AKID", "secret", "put")
    startFrame = Engine.Time.frameCount
    HttpUtil.HttpGet(base .. "/hello.txt", 5000, {authorization = auth}, cb("get"))
    HttpUtil.HttpGet(base .. "/hello.txt", 5000, nil, cb("unsigned"))
    HttpUtil.HttpGetInLua(base .. "/hello.txt", 5000, {"authorization", auth, "dangling"}, cb("getInLua"))
    HttpUtil.HttpGetBytes(base .. "/blob.bin", 5000, {"authorization", blobAuth}, cb("bytes"))
    HttpUtil.HttpGetByteInLua(base .. "/missing.bin", 5000, {"authorization", blobAuth}, cb("missing"))
    HttpUtil.HttpPutBytes(base .. "/up/log.gz", "\0z\0", 5000, {authorization = putAuth}, cb("put"))
    HttpUtil.HttpGet(base .. "/hello.txt", 5000, {["User-Agent"] = "x"}, cb("refused"))
    immediate = next(results)
  )");
  EXPECT_TRUE(truthy("immediate == nil"));  // never inside the call
  pumpUntil(
      "results.get and results.unsigned and results.getInLua and results.bytes and results.missing and "
      "results.put and results.refused");
  // A null body here only skips the comparison in the loop. The bodies of "bytes", "refused" and
  // "unsigned" are checked one by one after it.
  struct Case {
    const char* name;
    double status;
    const char* body;  // nullptr: nil
  } cases[] = {
      {"get", 200, "h\xC3\xA9llo"}, {"unsigned", 401, nullptr}, {"getInLua", 200, "h\xC3\xA9llo"},
      {"bytes", 200, nullptr},      {"missing", 401, nullptr},  // signed for another path
      {"put", 200, nullptr},        {"refused", -1, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string r = std::string("results.") + c.name;
    // The two extra frames in pumpUntil give a repeated call the chance to arrive before this
    // count is read.
    EXPECT_EQ(number(r + ".calls"), 1);
    EXPECT_EQ(number(r + ".status"), c.status);
    EXPECT_TRUE(truthy(r + ".main"));
    EXPECT_GT(number(r + ".frame"), number("startFrame"));
    if (c.body) {
      EXPECT_EQ(text(r + ".body"), c.body);
    }
  }
  // Compared over all four bytes, so a body cut at a zero byte on its way into Lua would fail.
  EXPECT_EQ(text("results.bytes.body"), std::string("\x00\x01\xFF\x00", 4));
  // The request that sets User-Agent gets no HTTP status: it ends with -1, and the body argument
  // carries a message instead of content.
  EXPECT_TRUE(truthy("type(results.refused.body) == 'string' and #results.refused.body > 0"));
  EXPECT_TRUE(truthy("results.unsigned.body == nil"));
  // The raw C++ string leaves "\0z\0" for Lua to decode, so three bytes are sent: zero, z, zero.
  // They must be stored unchanged.
  EXPECT_EQ(readFile(tmp_ / "uploads" / "up" / "log.gz"), std::string("\0z\0", 3));
}

TEST_F(UtilBindingsTest, HttpArgumentErrorsAndCommitReachTheScript) {
  server();
  // A missing callback is the script's error at the call, not a crash in a later frame.
  auto err = run(R"(
    local ok, e = pcall(HttpUtil.HttpGet, base .. "/x", 1000, nil, nil)
    return e
  )");
  EXPECT_NE(err[0].toString().find("OnFinished is required"), std::string::npos);
  // Here the callback is present and only the headers argument has the wrong type, which must also
  // raise at the call.
  EXPECT_TRUE(truthy("not pcall(HttpUtil.HttpGet, base, 1000, 'not a table', function() end)"));
  // Commit: rtCode and rtString come back as results; a transport failure is raised.
  auto r = run(R"(return HttpUtil.Commit(base .. "/nothing", "a=1", 5000, {}))");
  ASSERT_EQ(r.size(), 2u);
  // A 404 is an answer from the server, so it arrives as ordinary return values and raises
  // nothing.
  EXPECT_EQ(r[0].toNumber(), 404);
  EXPECT_EQ(r[1].toString(), "");
  auto bad = run(R"(local ok, e = pcall(HttpUtil.Commit, "not a url", "", 1000, nil) return ok, e)");
  EXPECT_FALSE(bad[0].truthy());
  // The error text names the binding, so a script's log shows which call failed.
  EXPECT_NE(bad[1].toString().find("HttpUtil.Commit"), std::string::npos);
}

TEST_F(UtilBindingsTest, CompressRoundTripsFromLua) {
  // The text is 9 + 6 + 1 = 16 bytes, so a length of 17 also takes in the literal's closing zero.
  // The sample thus holds a line break, two multi-byte characters and a zero byte, and the run of
  // 300 equal letters makes sure it can shrink.
  const std::string sample = std::string("line one\n\xE4\xB8\xAD\xE6\x96\x87 ", 17) + std::string(300, 'x');
  lua_.setGlobal("sample", sample);
  // The kind becomes part of the function name inside Lua, for example "compress_" .. "gz", so
  // both formats go through the same checks.
  for (const char* kind : {"gz", "lzma"}) {
    SCOPED_TRACE(kind);
    lua_.setGlobal("kind", std::string(kind));
    auto r = run(R"(
      local packed = DCompress["compress_" .. kind](sample)
      return packed, DCompress["decompress_" .. kind](packed)
    )");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].toString(), sample);
    // The script's bytes are what the host decodes.
    std::vector<uint8_t> packed(r[0].toString().begin(), r[0].toString().end());
    EXPECT_LT(packed.size(), sample.size());
    // Decoding in C++ as well shows that the packed bytes survived the passage through a Lua
    // string, which the round trip inside Lua alone would not prove.
    auto back = std::string(kind) == "gz" ? halvorn::DCompress::decompress_gz(packed)
                                          : halvorn::DCompress::decompress_lzma(packed);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, sample);
    // Input in the wrong format has to raise an error that names the function, not return some
    // value.
    auto e = run(R"(local ok, e = pcall(DCompress["decompress_" .. kind], "not packed") return ok, e)");
    EXPECT_FALSE(e[0].truthy());
    EXPECT_NE(e[1].toString().find(std::string("decompress_") + kind), std::string::npos);
  }
}

TEST_F(UtilBindingsTest, FileOperationsFromLua) {
  // WriteFile has two forms: path, text and an append flag, or bytes followed by a path. Both
  // return nil on success, so the asserts compare with nil. The folders deep/er are never created
  // by the script; the byte form has to make them.
  run(R"(
    path = tmp .. "/w/notes.txt"
    assert(DFileUtil.CreateDir(tmp .. "/w"))
    assert(DFileUtil.WriteFile(path, "first", false) == nil)
    assert(DFileUtil.WriteFile(path, "second", false) == nil)
    one = DFileUtil.ReadAllText(path)
    assert(DFileUtil.WriteFile(path, "third", true) == nil)
    two = DFileUtil.ReadAllText(path)
    bin = tmp .. "/w/deep/er/data.bin"
    writeBytes = DFileUtil.WriteFile("\0\1\2\3", bin)
    size = DFileUtil.GetFileSize(bin)
    hash = DFileUtil.GetFileHash(bin)
    missingHash = DFileUtil.GetFileHash(tmp .. "/nope")
    copied = DFileUtil.CopyFile(bin, tmp .. "/w/copy.bin", false)
    moved = DFileUtil.MoveFile(tmp .. "/w/copy.bin", tmp .. "/w/moved.bin")
    exists = {DFileUtil.FileExists(tmp .. "/w/copy.bin"), DFileUtil.FileExists(tmp .. "/w/moved.bin"),
              DFileUtil.DirExists(tmp .. "/w/deep")}
    deletedMissing = DFileUtil.DeleteFile(tmp .. "/w/never")
    streaming = DFileUtil.GetStreamingPath("a/b.txt")
    DFileUtil.CacheSize = 4096
  )");
  EXPECT_EQ(text("one"), "second\n");  // replaced, not appended
  // The text form ends each write with a line break of its own: "third" appended to "second\n"
  // gives "second\nthird\n".
  EXPECT_EQ(text("two"), "second\nthird\n");
  EXPECT_TRUE(truthy("writeBytes == nil"));
  EXPECT_EQ(readFile(tmp_ / "w" / "deep" / "er" / "data.bin"), std::string("\0\1\2\3", 4));
  EXPECT_EQ(number("size"), 4);
  // The view has an explicit length of 4, since the data begins with a zero byte and would
  // otherwise count as empty.
  EXPECT_EQ(text("hash"), halvorn::MD5Hash::Get(std::string_view("\0\1\2\3", 4)));
  // Hashing a file that does not exist gives nil, whereas asking for its size raises an error, as
  // checked further down.
  EXPECT_TRUE(truthy("missingHash == nil"));
  // The first entry is false because the copy was moved away. Deleting a file that was never there
  // counts as success.
  EXPECT_TRUE(truthy("copied and moved and not exists[1] and exists[2] and exists[3] and deletedMissing"));
  EXPECT_EQ(text("streaming").rfind("file://", 0), 0u);
  // The setting is one shared variable: a write in Lua shows in C++ and the reverse. It is set to
  // 102400 here so that 4096 does not carry over into later tests.
  EXPECT_EQ(DFileUtil::CacheSize, 4096);
  DFileUtil::CacheSize = 102400;
  EXPECT_EQ(number("DFileUtil.CacheSize"), 102400);

  // Failures the scripts see as errors.
  for (const char* call : {"DFileUtil.GetFileSize(tmp .. '/nope')", "DFileUtil.ReadAllText(tmp .. '/nope')",
                           "DFileUtil.CopyStreamingAssetsFile(tmp .. '/nope', tmp .. '/w/t')"}) {
    SCOPED_TRACE(call);
    // The call is wrapped in a function so that pcall catches whatever it raises and the outcome
    // becomes a plain boolean.
    EXPECT_TRUE(truthy(std::string("not pcall(function() return ") + call + " end)"));
  }
}

TEST_F(UtilBindingsTest, CopyDeleteAndDownloadCallbacksFromLua) {
  server();
  // Each file contains its own relative path, and the four names cover a plain match, a nested
  // one, another extension and a folder to be left out.
  for (const char* f : {"a.txt", "b.lua", "sub/c.lua", "skip/d.lua"}) writeFile(tmp_ / "from" / f, f);
  std::string body(250000, 'q');
  writeFile(tmp_ / "served" / "big.bin", body);
  // CopyDir does its work inside the call and reports each file at once, which is why the later
  // delete can rely on files under plain. The Progress variants and DownloadFile report in later
  // frames instead. The value of early records whether any of them finished within the chunk;
  // deleteDone is compared with nil because false would also mean finished.
  run(R"(
    seen = {}
    assert(DFileUtil.CopyDir(tmp .. "/from", tmp .. "/to", "*.lua", function(p) seen[#seen + 1] = p end, {"skip"}))
    plain = DFileUtil.CopyDir(tmp .. "/from", tmp .. "/plain", "*")
    noSource = DFileUtil.CopyDir(tmp .. "/none", tmp .. "/none2", "*")

    progressCopied = {}
    DFileUtil.CopyDirProgress(tmp .. "/from", tmp .. "/bg", "*", function(p)
      progressCopied[#progressCopied + 1] = onMainThread() and p or "off main thread"
    end, function(ok) copyDone = {ok = ok, main = onMainThread()} end)
    deleted = {}
    DFileUtil.DeleteFilesProgress({tmp .. "/plain/a.txt", tmp .. "/plain/b.lua"},
      function(p) deleted[#deleted + 1] = p end, function(ok) deleteDone = ok end)

    progress = {}
    local auth = DUtil.GetAuditingServerDataAuth(host, "/big.bin", "AKID", "secret", "get")
    DFileUtil.DownloadFile(base .. "/big.bin", {authorization = auth}, tmp .. "/dl/big.bin",
      function(received, total) progress[#progress + 1] = {received, total} end,
      function(err) downloadDone = {err = err, main = onMainThread()} end)
    DFileUtil.DownloadFile(base .. "/big.bin", tmp .. "/dl/unsigned.bin", function() end,
      function(err) unsignedDone = {err = err} end)
    early = copyDone or deleteDone ~= nil or downloadDone or unsignedDone
  )");
  EXPECT_TRUE(truthy("early == nil or early == false"));
  // Three files match "*.lua": b.lua, sub/c.lua and skip/d.lua. Leaving out the folder skip brings
  // that to two.
  EXPECT_EQ(number("#seen"), 2);
  // A source folder that does not exist gives false, not an error.
  EXPECT_TRUE(truthy("plain == true and noSource == false"));
  EXPECT_TRUE(fs::exists(tmp_ / "to" / "sub" / "c.lua"));
  EXPECT_FALSE(fs::exists(tmp_ / "to" / "skip" / "d.lua"));

  pumpUntil("copyDone and deleteDone ~= nil and downloadDone and unsignedDone");
  EXPECT_TRUE(truthy("copyDone.ok and copyDone.main"));
  // This copy takes "*" and no exclusion list, so all four files are reported, the one under skip
  // included.
  EXPECT_EQ(number("#progressCopied"), 4);
  EXPECT_TRUE(truthy("deleteDone == true and #deleted == 2"));
  EXPECT_FALSE(fs::exists(tmp_ / "plain" / "a.txt"));
  EXPECT_TRUE(truthy("downloadDone.err == nil and downloadDone.main"));
  EXPECT_EQ(readFile(tmp_ / "dl" / "big.bin"), body);
  // The last report must show the full size for both received and total, so a progress bar ends at
  // 100 percent.
  EXPECT_TRUE(truthy("#progress > 0 and progress[#progress][1] == 250000 and progress[#progress][2] == 250000"));
  EXPECT_TRUE(truthy("type(unsignedDone.err) == 'string'"));
  // A refused download must not leave a file at the target, or a script could take an error page
  // for the real content.
  EXPECT_FALSE(fs::exists(tmp_ / "dl" / "unsigned.bin"));
  // Both callbacks are required.
  EXPECT_TRUE(truthy("not pcall(DFileUtil.DownloadFile, base .. '/big.bin', tmp .. '/x', nil, function() end)"));
}

TEST_F(UtilBindingsTest, PackagedFileCopiesFromLua) {
  writeFile(tmp_ / "packaged" / "cfg" / "start.json", "{\"a\":1}");
  // The WWW copies and AndroidAssetCopy take a name relative to the packaged folder, while
  // CopyStreamingAssetsFile gets a full path. The blocking WWW copy returns nil on success and a
  // message on failure; the asynchronous one passes the same kind of value to its callback.
  run(R"(
    blocking = DFileUtil.WWWCopyStreamingAssetsFile("cfg/start.json", tmp .. "/out/www.json")
    missing = DFileUtil.WWWCopyStreamingAssetsFile("cfg/none.json", tmp .. "/out/none.json")
    plugin = DFileUtil.AndroidAssetCopy("cfg/start.json", tmp .. "/out/plugin.json")
    DFileUtil.CopyStreamingAssetsFile(tmp .. "/packaged/cfg/start.json", tmp .. "/out/stream.json")
    DFileUtil.WWWCopyStreamingAssetsFileAsync("cfg/start.json", tmp .. "/out/async.json",
      function(err) asyncDone = {err = err, main = onMainThread(), frame = Engine.Time.frameCount} end)
    asked = Engine.Time.frameCount
    immediate = asyncDone
  )");
  EXPECT_TRUE(truthy("blocking == nil and type(missing) == 'string' and plugin == '' and immediate == nil"));
  pumpUntil("asyncDone");
  // The frame in asked is read after the call was made, so a larger number proves that the
  // callback waited for a later frame.
  EXPECT_TRUE(truthy("asyncDone.err == nil and asyncDone.main and asyncDone.frame > asked"));
  for (const char* name : {"www.json", "plugin.json", "stream.json", "async.json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(tmp_ / "out" / name), "{\"a\":1}");
  }
  // The folder still holds the four copies, so DeleteDir has to remove contents too.
  EXPECT_TRUE(truthy("DFileUtil.DeleteDir(tmp .. '/out') and not DFileUtil.DirExists(tmp .. '/out')"));
}

TEST_F(UtilBindingsTest, ReadFileGoesThroughTheScriptLoader) {
  // Without the bindings' reader there is nothing to read from.
  DFileUtil::SetScriptReader({});
  EXPECT_FALSE(DFileUtil::ReadFile("anything").has_value());
  DFileUtil::SetScriptReader([](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    if (name == "known") return std::vector<uint8_t>{'o', 'k'};
    return std::nullopt;
  });
  EXPECT_EQ(DFileUtil::ReadFile("known"), (std::vector<uint8_t>{'o', 'k'}));
  EXPECT_FALSE(DFileUtil::ReadFile("other").has_value());

  // Registered bindings read as the Lua host does: through the file finder, in the run mode.
  halvorn::RegisterIoBindings(lua_);
  writeFile(tmp_ / "scripts" / "ui" / "login.lua", "return 'login'");
  const std::string pattern = (tmp_ / "scripts").string() + "/?.lua";
  auto& finder = engine::lua::FileFinder::instance();
  // The finder puts the module name in place of "?", so "ui/login" leads to scripts/ui/login.lua.
  finder.addSearchPath(pattern);
  auto r = run(R"(return DFileUtil.ReadFile("ui/login"), DFileUtil.ReadFile("ui/none"))");
  // The finder is shared by the whole process, so the path is taken out before the assertion
  // below, which would leave the test early on failure.
  finder.removeSearchPath(pattern);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].toString(), "return 'login'");
  EXPECT_TRUE(r[1].isNil());
}

TEST_F(UtilBindingsTest, LoggerAndDUtilFromLua) {
  const std::string log = (tmp_ / "data" / "err.log").string();
  lua_.setGlobal("logPath", log);
  // Init sets the path and ReOpen(true) starts with an emptied file. Length and path are read
  // after Close, so both must work without an open writer.
  run(R"(
    logger = Singleton_DFileLogger.Instance
    logger:Init(logPath)
    assert(logger:ReOpen(true))
    logger:WriteLine("from the script")
    logger:Write("tail")
    logger:Close()
    length = logger:GetLogFileLength()
    path = logger:GetLogFilePath()
  )");
  std::string content = readFile(log);
  // WriteLine ends its line and Write does not, so "tail" is the last thing in the file.
  EXPECT_NE(content.find("from the script\ntail"), std::string::npos);
  EXPECT_EQ(number("length"), static_cast<double>(content.size()));
  EXPECT_EQ(text("path"), log);
  // Both names must lead to the same function, so scripts can use either one.
  EXPECT_TRUE(truthy("DFileLogger.Init == Singleton_DFileLogger.Instance.Init"));

  run(R"(
    probe = Engine.GameObject.New("util-binding-probe")
    found = DUtil.GetGameObjectWithName("util-binding-probe")
    all = DUtil.GetAllObjectsInScene()
  )");
  EXPECT_TRUE(truthy("found == probe and #all >= 1"));
  // The standard published SHA-1 test value for "abc".
  EXPECT_EQ(text("DUtil.SHA1Text('abc')"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // An HMAC-SHA1 digest has 20 bytes, hence 40 hexadecimal digits.
  EXPECT_EQ(text("DUtil.HMACSHA1Text('abc', 'key')").size(), 40u);
  // The doubled backslashes hand Lua the decimal escapes 228, 184 and 173, the three UTF-8 bytes
  // of one Chinese character.
  EXPECT_TRUE(truthy("DUtil.IsEnglish('abc') and not DUtil.IsEnglish('\\228\\184\\173')"));
  // Without an axis, the turn from x to y counts as +90 degrees. Passing an axis that points along
  // negative z turns the sign round, as the next check shows.
  EXPECT_NEAR(number("DUtil.AngleSigned(Engine.Vector3.New(1, 0, 0), Engine.Vector3.New(0, 1, 0))"), 90, 1e-3);
  EXPECT_NEAR(number("DUtil.AngleSigned(Engine.Vector3.New(1, 0, 0), Engine.Vector3.New(0, 1, 0), "
                     "Engine.Vector3.New(0, 0, -1))"),
              -90, 1e-3);
  EXPECT_NE(text("DUtil.FormatRfc822Date()").find(" GMT"), std::string::npos);
  run("DUtil.DestroyImmediate(probe) DUtil.RateForApple()");
  // The script variable still holds the destroyed object, so IsNull is used to test it. No frame
  // runs in between: the object must be gone as soon as DestroyImmediate returns.
  EXPECT_TRUE(truthy("IsNull(probe) and DUtil.GetGameObjectWithName('util-binding-probe') == nil"));
}

}  // namespace
