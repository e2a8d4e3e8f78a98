// The update server of tools/devserver as the update pipeline meets it: signed reads of an update
// tree, the signed error-log PUT, the log POST, scripted faults and the request log. The client is
// cpp-httplib (it shows cut and wrong bodies byte for byte); the signatures come from DUtil, the
// player's own signing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "io/DUtil.h"
#include "support/LoopbackDevServer.h"
#include "support/TestSupport.h"
#include "util/QuickLZ.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// Packs three bytes into 24 bits and writes them as four digits of 6 bits. {1, 2, 3} gives "AQID".
// At the end, missing bytes count as zero and their digits become '=', so {1} alone gives "AQ==".
std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += a[(n >> 18) & 63];
    out += a[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? a[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? a[n & 63] : '=';
  }
  return out;
}

// The body the update pipeline posts: both values inserted as they are.
std::string logBody(const std::string& name, const std::string& text) {
  auto packed = halvorn::QuickLZ::Compress(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_TRUE(packed.ok());
  // A quote in the name is not escaped, so such a body is not valid JSON. The log test depends on
  // this for its name with quotes.
  return "{\"file_name\":\"" + name + "\",\"client_battle_log\":\"" + base64(*packed) + "\"}";
}

constexpr const char* kJson = "application/json;charset=UTF-8";

// Serves reads from one temporary folder and takes uploads in another, so that uploads never
// change the tree under test. The request helpers use server_ and client_, which are null until
// server() has been called.
class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("login/channel.txt", R"({"UseSelfChannel":"1,3"})");
    tree_.write("cfg/1/Android/hosts.txt", R"({"commonCfg":{"resHost":"127.0.0.1"}})");
    tree_.write("res/1/Android/version.txt", R"({"version":"1.0.3.13.1","resVer2":"2"})");
    tree_.write("update/1/Android/1.0.3.13.1.2/UpdateFile_Res.7z", std::string("7z\xBC\xAF\x27\x1C", 6));
    std::string bundle;
    // The value is i * 7 cut to a byte. As 7 is odd, the pattern passes through all 256 byte
    // values before it repeats, zero included.
    for (int i = 0; i < 70000; ++i) bundle += static_cast<char>(i * 7);
    tree_.write("update/1/Android/1.0.3.13.1.2/Bundle/ui/main.ab", bundle);
    tree_.write("update/1/Android/1.0.3.13.1.2/Script/Main.lua", "print('v2')\n");
  }

  // Callers choose the rules and the chunked flag. Roots and keys are overwritten here, except a
  // log root that was already set. Calling it again replaces both the server and the client.
  devserver::Server& server(devserver::Options o = {}) {
    o.root = tree_.path.string();
    o.uploadRoot = (uploads_.path / "put").string();
    if (o.logRoot.empty()) o.logRoot = (uploads_.path / "logs").string();
    o.secretId = "AKID";
    o.secretKey = "secret";
    server_ = testsupport::startDevServer(o);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    return *server_;
  }
  // The signature is made from method, path, host and key, and the server refuses it if the
  // method, path or key differs from what it expects. The host comes from the running server
  // because its port changes from run to run.
  httplib::Headers signedFor(const std::string& method, const std::string& path, const std::string& key = "secret") {
    return {{"authorization", halvorn::DUtil::GetAuditingServerDataAuth(server_->host(), path, "AKID", key, method)}};
  }
  httplib::Result get(const std::string& path) { return client_->Get(path, signedFor("get", path)); }
  // The body bytes that arrive before the answer ends or the connection drops.
  std::string received(const std::string& path, bool* complete = nullptr) {
    std::string got;
    // The receiver keeps each piece as it arrives, so the bytes before a dropped connection are
    // not lost with the failed result. That result is false when the transfer broke off, which is
    // what complete reports.
    auto res = client_->Get(path, signedFor("get", path), [&](const char* d, size_t n) {
      got.append(d, n);
      return true;
    });
    if (complete) *complete = bool(res);
    return got;
  }

  // The folders are declared before the server and client, so they are destroyed after them and
  // exist for as long as the server may use them.
  TempDir tree_{"halvorn-tree"};
  TempDir uploads_{"halvorn-uploads"};
  std::unique_ptr<devserver::Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(UpdateServerTest, SignedReadsOfTheTreeAndTheRequestLog) {
  auto& s = server();
  for (const char* rel :
       {"login/channel.txt", "cfg/1/Android/hosts.txt", "res/1/Android/version.txt",
        "update/1/Android/1.0.3.13.1.2/UpdateFile_Res.7z", "update/1/Android/1.0.3.13.1.2/Bundle/ui/main.ab",
        "update/1/Android/1.0.3.13.1.2/Script/Main.lua"}) {
    auto res = get(std::string("/") + rel);
    ASSERT_TRUE(res) << rel;
    EXPECT_EQ(res->status, 200) << rel;
    EXPECT_EQ(res->body, readFile(tree_.path / rel)) << rel;
  }
  const std::string path = "/res/1/Android/version.txt";
  const std::string missing = "/res/9/Android/version.txt";
  // A missing signature, or one made for another key, path or method, gives 401. The 404 and 403
  // cases carry a valid signature, so it is the path that decides them.
  struct Case {
    const char* name;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no signature", path, {}, 401},
      {"another key", path, signedFor("get", path, "other"), 401},
      {"signed for another path", path, signedFor("get", "/login/channel.txt"), 401},
      {"signed for put", path, signedFor("put", path), 401},
      {"not there", missing, signedFor("get", missing), 404},
      {"outside the tree", "/../secret.txt", signedFor("get", "/../secret.txt"), 403},
  };
  // Drops the reads above from the log, so that record i belongs to case i.
  s.clearRequestLog();
  for (const auto& c : cases) {
    auto res = client_->Get(c.path, c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
  }
  auto log = s.requestLog();
  ASSERT_EQ(log.size(), std::size(cases));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].method, "GET");
    EXPECT_EQ(log[i].status, cases[i].status) << cases[i].name;
    // The last two cases fail with 404 and 403 but were signed correctly, so their records must
    // say so.
    EXPECT_EQ(log[i].signatureValid, cases[i].status != 401) << cases[i].name;
  }
  // Only the four 401 answers count as rejected; the 404 and the 403 do not.
  EXPECT_EQ(s.rejectedCount(), 4);
  // The printed form names the request, never the signature.
  const std::string line = devserver::formatRecord(log[1]);
  EXPECT_NE(line.find("GET /res/1/Android/version.txt unsigned 401"), std::string::npos) << line;
  EXPECT_EQ(line.find("q-signature"), std::string::npos);
}

TEST_F(UpdateServerTest, SignedErrorLogPut) {
  auto& s = server();
  // The length is given because the bytes include a zero; without it the string would end after
  // three bytes.
  const std::string gz("\x1f\x8b\x08\x00\xff", 5);
  auto ok = client_->Put("/log/brelm_error2.gz", signedFor("put", "/log/brelm_error2.gz"), gz, "");
  auto unsignedPut = client_->Put("/log/x.gz", gz, "");
  auto escape = client_->Put("/../x.gz", signedFor("put", "/../x.gz"), gz, "");
  ASSERT_TRUE(ok && unsignedPut && escape);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(unsignedPut->status, 401);
  // Asserts only that the upload is refused, without fixing which status says so.
  EXPECT_NE(escape->status, 200);
  EXPECT_EQ(readFile(uploads_.path / "put" / "log" / "brelm_error2.gz"), gz);
  EXPECT_FALSE(fs::exists(uploads_.path / "put" / "log" / "x.gz"));
  // The place where "/../x.gz" would land if it were resolved against the upload root.
  EXPECT_FALSE(fs::exists(uploads_.path / "x.gz"));
  auto puts = s.requestsOf("/log/brelm_error2.gz");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_TRUE(puts[0].signatureValid);
}

// These posts carry no signature, unlike the reads and the PUT. The server undoes the Base64, then
// the QuickLZ packing, and stores the plain text under the given name.
TEST_F(UpdateServerTest, LogPostIsDecodedAndStoredAsText) {
  server();
  std::string text = "2026-01-02 UpdateGame Start\n";
  for (int i = 0; i < 200; ++i) text += "DownFile " + std::to_string(i) + " Success\n";
  const fs::path logs = uploads_.path / "logs";
  // The status tells which part was refused: 403 for a name that is empty or could leave the log
  // folder, 415 for a content type other than JSON, 400 for a body that lacks a member or does not
  // unpack.
  struct Case {
    const char* what;
    std::string body;
    std::string contentType;
    int status;
    std::string stored;  // file under the log folder that must hold `text`; "" none
  } cases[] = {
      {"as the pipeline sends it", logBody("update_2026.log", text), kJson, 200, "update_2026.log"},
      {"content type without charset", logBody("b.log", text), "application/json", 200, "b.log"},
      {"a quote in the name, unescaped", logBody("say\"hi\".log", text), kJson, 200, "say\"hi\".log"},
      {"a JSON writer's form",
       R"({ "client_battle_log": ")" +
           base64(*halvorn::QuickLZ::Compress(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) +
           R"(", "file_name": "c.log" })",
       kJson, 200, "c.log"},
      {"parent folder", logBody("../escape.log", text), kJson, 403, ""},
      {"folder part", logBody("sub/escape.log", text), kJson, 403, ""},
      {"dot dot", logBody("..", text), kJson, 403, ""},
      {"back slash", logBody("a\\b.log", text), kJson, 403, ""},
      {"empty name", logBody("", text), kJson, 403, ""},
      {"form content type", logBody("d.log", text), "application/x-www-form-urlencoded", 415, ""},
      {"not Base64", R"({"file_name":"e.log","client_battle_log":"@@@="})", kJson, 400, ""},
      {"not a QuickLZ stream", R"({"file_name":"f.log","client_battle_log":")" + base64({1, 2, 3, 4, 5, 6}) + "\"}",
       kJson, 400, ""},
      {"missing member", R"({"file_name":"g.log"})", kJson, 400, ""},
  };
  for (const auto& c : cases) {
    auto res = client_->Post("/log/upload", c.body, c.contentType.c_str());
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
    if (!c.stored.empty()) {
      // Compared with the text from before packing, so both decoding steps are covered.
      EXPECT_EQ(readFile(logs / c.stored), text) << c.what;
    }
  }
  // Nothing but the accepted logs was written, inside or outside the log folder.
  size_t files = 0;
  // is_regular_file adds 1 for a file and 0 for a folder.
  for (auto& e : fs::recursive_directory_iterator(uploads_.path)) files += e.is_regular_file();
  // One for each of the four cases that name a stored file.
  EXPECT_EQ(files, 4u);
  EXPECT_FALSE(fs::exists(uploads_.path / "escape.log"));
}

// Starts its own server because server() would fill in the empty log root. Without a log root the
// upload path answers 404, even to a well-formed post.
TEST_F(UpdateServerTest, LogPostWithoutALogFolderIsNotFound) {
  devserver::Options o;
  o.root = tree_.path.string();
  o.secretId = "AKID";
  o.secretKey = "secret";
  auto noLogs = testsupport::startDevServer(o);
  httplib::Client c("127.0.0.1", noLogs->port());
  auto res = c.Post("/log/upload", logBody("a.log", "x"), kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_FALSE(fs::exists(tree_.path / "a.log"));
}

TEST_F(UpdateServerTest, ScriptedFaults) {
  const std::string bundle = "/update/1/Android/1.0.3.13.1.2/Bundle/ui/main.ab";
  const std::string script = "/update/1/Android/1.0.3.13.1.2/Script/Main.lua";
  const std::string version = "/res/1/Android/version.txt";
  // substr(1) drops the leading slash: joining a folder with an absolute path would discard the
  // folder.
  const std::string whole = readFile(tree_.path / bundle.substr(1));
  devserver::Options o;
  o.rules = {{.path = version, .status = 500, .times = 2},
             {.path = bundle, .method = "GET", .cutAfter = 1000, .times = 1},
             {.path = bundle, .corrupt = true, .times = 1},
             {.path = "/update/*", .method = "GET", .status = 503, .times = 1},
             {.path = "/cfg/*", .delayMs = 50}};
  auto& s = server(o);

  // A status for the first two requests, then the file.
  for (int expected : {500, 500, 200}) {
    auto res = get(version);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, expected);
  }
  // Cut after 1000 bytes: the whole length announced, 1000 bytes arrive, the answer fails.
  bool complete = true;
  // The cut is made by body bytes, so exactly the first 1000 arrive before the transfer fails.
  EXPECT_EQ(received(bundle, &complete), whole.substr(0, 1000));
  EXPECT_FALSE(complete);
  // Wrong bytes: the same length, every byte different.
  std::string wrong = received(bundle, &complete);
  EXPECT_TRUE(complete);
  // Fatal, because the loop below indexes both strings up to the length of the whole file.
  ASSERT_EQ(wrong.size(), whole.size());
  size_t same = 0;
  for (size_t i = 0; i < whole.size(); ++i) same += wrong[i] == whole[i];
  EXPECT_EQ(same, 0u);
  // The bundle's rules are used up; the prefix rule takes the next request under /update/.
  auto prefixed = get(script);
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(prefixed->status, 503);
  // The script request has just used the prefix rule's only turn. Had the bundle been fetched
  // first, it would have received the 503.
  auto clean = get(bundle);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->body, whole);
  // A delay lasts at least its length and is named in the record.
  auto slow = get("/cfg/1/Android/hosts.txt");
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->status, 200);

  // The log keeps the order of the requests: cut, corrupted, clean. For a cut answer, bytes holds
  // what was sent and not the size of the file.
  auto bundles = s.requestsOf(bundle);
  ASSERT_EQ(bundles.size(), 3u);
  EXPECT_EQ(bundles[0].fault, "cut 1000");
  EXPECT_EQ(bundles[0].bytes, 1000);
  EXPECT_EQ(bundles[1].fault, "corrupt");
  EXPECT_EQ(bundles[2].fault, "");
  EXPECT_EQ(bundles[2].bytes, static_cast<int64_t>(whole.size()));
  auto cfg = s.requestsOf("/cfg/1/Android/hosts.txt");
  ASSERT_EQ(cfg.size(), 1u);
  EXPECT_EQ(cfg[0].fault, "delay 50");
  // The recorded time includes the scripted delay, so it can be longer than 50 ms but not shorter.
  EXPECT_GE(cfg[0].ms, 50.0);
  EXPECT_EQ(s.requestsOf(version)[0].fault, "status 500");

  // Faults come after the signature: an unsigned request still answers 401.
  s.setRules({{.path = version, .status = 500}});
  auto bare = client_->Get(version);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
  // setRules replaced the old ones: the version file fails now, the bundle no longer does.
  EXPECT_EQ(get(version)->status, 500);
  EXPECT_EQ(get(bundle)->body, whole);
}

// A chunked answer announces no total length, so the client can tell that it was cut only because
// the closing chunk never arrives. The rule has a single use, and the second request gets the
// whole file.
TEST_F(UpdateServerTest, FaultsOnChunkedAnswers) {
  const std::string bundle = "/update/1/Android/1.0.3.13.1.2/Bundle/ui/main.ab";
  const std::string whole = readFile(tree_.path / bundle.substr(1));
  devserver::Options o;
  o.chunked = true;
  o.rules = {{.path = bundle, .cutAfter = 70, .times = 1}};
  server(o);
  bool complete = true;
  EXPECT_EQ(received(bundle, &complete), whole.substr(0, 70));
  EXPECT_FALSE(complete);
  EXPECT_EQ(received(bundle, &complete), whole);
  EXPECT_TRUE(complete);
}

// Faults come in two notations: a JSON array of rules, or a single flag with the path first and
// comma-separated settings after it. The names differ slightly, cutAfter and delayMs in the file
// against cut and delay in the flag.
TEST(UpdateServerFaults, FilesAndFlags) {
  auto rules = devserver::parseFaultFile(R"([
    {"path": "/update/*", "status": 500, "times": 2},
    {"path": "/a.bin", "method": "GET", "cutAfter": 100, "delayMs": 5, "corrupt": true}])");
  ASSERT_TRUE(rules) << rules.message();
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ((*rules)[0].path, "/update/*");
  EXPECT_EQ((*rules)[0].status, 500);
  EXPECT_EQ((*rules)[0].times, 2);
  // A rule that sets no cut reads as -1.
  EXPECT_EQ((*rules)[0].cutAfter, -1);
  EXPECT_EQ((*rules)[1].method, "GET");
  EXPECT_EQ((*rules)[1].cutAfter, 100);
  EXPECT_EQ((*rules)[1].delayMs, 5);
  EXPECT_TRUE((*rules)[1].corrupt);

  auto flag = devserver::parseFaultFlag("/x.txt,status=404,delay=10,cut=3,corrupt,times=1,method=HEAD");
  ASSERT_TRUE(flag) << flag.message();
  EXPECT_EQ(flag->path, "/x.txt");
  EXPECT_EQ(flag->status, 404);
  EXPECT_EQ(flag->delayMs, 10);
  EXPECT_EQ(flag->cutAfter, 3);
  EXPECT_TRUE(flag->corrupt);
  EXPECT_EQ(flag->times, 1);
  EXPECT_EQ(flag->method, "HEAD");

  // Refused in turn: an object in place of the array, a path without its slash, an unknown key, a
  // status given as text, a status out of range, a method that is not accepted, an element that is
  // no object, and text that is not JSON. Because unknown keys are errors, a misspelt setting
  // cannot silently drop a fault.
  for (const char* bad : {R"({"path": "/a"})", R"([{"path": "a"}])", R"([{"path": "/a", "stauts": 500}])",
                          R"([{"path": "/a", "status": "500"}])", R"([{"path": "/a", "status": 99}])",
                          R"([{"path": "/a", "method": "DELETE"}])", "[1]", "not json"})
    EXPECT_FALSE(devserver::parseFaultFile(bad)) << bad;
  // A bare "status" is refused although a bare "corrupt" is accepted above: only the latter works
  // without a value.
  for (const char* bad : {"x.txt", "/x,status=abc", "/x,status", "/x,speed=3", "/x,delay=-1", "/x,status=5000"})
    EXPECT_FALSE(devserver::parseFaultFlag(bad)) << bad;
}

// The program: flags, a scripted fault and the --verbose request lines.
TEST_F(UpdateServerTest, ProgramPrintsItsRequestsWithVerbose) {
  // The folder of the built program comes from the environment. Without it the test fails; it is
  // not skipped.
  const char* bin = std::getenv("HALVORN_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string exe = std::string(bin) + "/bin/devserver";
  ASSERT_EQ(::access(exe.c_str(), X_OK), 0) << exe;
  TempDir work;
  const fs::path out = work.path / "out.txt";
  // Chosen before the start because the command line, the client and the signed host all need it.
  const uint16_t port = testsupport::unusedPort();
  std::vector<std::string> args = {
      exe,           "--root", tree_.path.string(), "--port",  std::to_string(port),
      "--secret-id", "AKID",   "--verbose",         "--fault", "/login/channel.txt,status=503,times=1"};
  // The pointers lead into the strings of args, which must stay unchanged until the program has
  // been spawned. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string key = "HALVORN_DEVSERVER_SECRET_KEY=secret";
  // Replaces the whole environment: the program sees the key variable and nothing inherited from
  // the test.
  char* envp[] = {key.data(), nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Sends the program's standard output, descriptor 1, to a file that is read after it has ended.
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &files, nullptr, argv.data(), envp), 0);
  posix_spawn_file_actions_destroy(&files);
  httplib::Client c("127.0.0.1", port);
  const std::string path = "/login/channel.txt";
  const std::string host = "127.0.0.1:" + std::to_string(port);
  httplib::Headers h = {
      {"authorization", halvorn::DUtil::GetAuditingServerDataAuth(host, path, "AKID", "secret", "get")}};
  auto first = c.Get(path, h);
  // Until the program listens, connecting fails and gives an empty result, which is tried again
  // every 10 ms, up to 500 times. Such attempts never reach the server, so they do not use up the
  // single scripted 503.
  for (int i = 0; i < 500 && !first; ++i) {  // until it listens
    ::usleep(10000);
    first = c.Get(path, h);
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  auto second = c.Get(path, h);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  // Ends the client's connection before the program is told to stop.
  c.stop();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // waitpid has returned, so the program has ended and its output can be read in full. A normal
  // exit with code 0 shows that it handled SIGTERM; a process killed by the signal would not count
  // as exited.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string printed = readFile(out);
  EXPECT_NE(printed.find("devserver listening on http://" + host), std::string::npos) << printed;
  // "signed" next to 503 shows that the signature was accepted and the failure came from the
  // scripted rule, which the next check finds named in brackets.
  EXPECT_NE(printed.find("GET /login/channel.txt signed 503"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[status 503]"), std::string::npos) << printed;
  EXPECT_NE(printed.find("GET /login/channel.txt signed 200"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("q-signature"), std::string::npos) << printed;
}

}  // namespace
