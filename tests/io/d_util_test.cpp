/*
 * Checks hashes and request signatures against known digests and the development server's
 * verifier, then small text, date and angle helpers, and finally the lookup, clearing and
 * destruction of scene objects. Signing goes from AuthKeyTime, which gives the validity window, to
 * GetAuditingServerDataAuth, whose result the server verifies, first directly and then in a real
 * upload. The upload and scene tests step a Runtime by hand, because replies and deferred
 * destruction need frames. Time zone, log echo and the list of cleared objects are shared by the
 * process, so they are restored or emptied around their use.
 */
#include "io/DUtil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "engine/core/App.h"
#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/web/WebRequest.h"
#include "io/HttpUtil.h"
#include "support/LoopbackDevServer.h"
#include "support/TestSupport.h"

using halvorn::DUtil;
namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

TEST(DUtilTest, Sha1AndHmacVectors) {
  // An empty expected digest means that this half of the row is not checked, as with the HMAC of
  // the first row. The row with empty text and empty key still checks both.
  struct Case {
    std::string text, key, sha1, hmac;
  } cases[] = {
      {"abc", "key", "a9993e364706816aba3e25717850c26c9cd0d89d", ""},
      {"", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {"The quick brown fox jumps over the lazy dog", "key", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
       "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"},
      // RFC 2202 cases 1, 2 and 6 (a key longer than the block).
      {"Hi There", std::string(20, '\x0b'), "", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"what do ya want for nothing?", "Jefe", "", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"Test Using Larger Than Block-Size Key - Hash Key First", std::string(80, '\xaa'), "",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.sha1.empty()) {
      EXPECT_EQ(DUtil::SHA1Text(c.text), c.sha1);
    }
    if (!c.hmac.empty()) {
      EXPECT_EQ(DUtil::HMACSHA1Text(c.text, c.key), c.hmac);
    }
  }
}

// Runs `fn` with the local time zone set to `tz`.
template <class F>
void inZone(const char* tz, F fn) {
  // The value is copied because setenv may invalidate the returned pointer. Afterwards `old` only
  // tells whether TZ was set at all, so an unset variable is removed again rather than left empty.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  // Makes the C library read TZ again; the same is needed after the old value is back.
  tzset();
  fn();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DUtilTest, SignatureIsFixedPerDeviceAndVerifiedByTheStorageServer) {
  // POSIX zone strings count westward, so "UTC-8" lies ahead of UTC. The two ends differ by 28800
  // seconds, which is eight hours: the window ends at a fixed local time, not at a fixed instant.
  inZone("UTC-8", [] { EXPECT_EQ(DUtil::AuthKeyTime(), "0;1893427200"); });  // eight hours east
  inZone("UTC", [] { EXPECT_EQ(DUtil::AuthKeyTime(), "0;1893456000"); });

  std::string a = DUtil::GetAuditingServerDataAuth("127.0.0.1:8080", "/log/x.gz", "AKID", "secret", "put");
  // The window does not depend on the current time, so equal arguments give an identical
  // signature.
  EXPECT_EQ(a, DUtil::GetAuditingServerDataAuth("127.0.0.1:8080", "/log/x.gz", "AKID", "secret", "put"));
  std::string kt = DUtil::AuthKeyTime();
  EXPECT_TRUE(std::regex_match(a, std::regex("q-sign-algorithm=sha1&q-ak=AKID&q-sign-time=" + kt + "&q-key-time=" + kt +
                                             "&q-header-list=host&q-url-param-list=&q-signature=[0-9a-f]{40}")))
      << a;
  // The key id is part of the result, but the key itself must not appear in it.
  EXPECT_EQ(a.find("secret"), std::string::npos);

  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Each row after the first changes one signed value, namely key, port, path or method, while the
  // server keeps checking the original request. The method is signed in lowercase although the
  // request says "PUT".
  struct Case {
    std::string host, url, key, method;
    bool valid;
  } cases[] = {
      {"127.0.0.1:8080", "/log/x.gz", "secret", "put", true},  {"127.0.0.1:8080", "/log/x.gz", "other", "put", false},
      {"127.0.0.1:8081", "/log/x.gz", "secret", "put", false}, {"127.0.0.1:8080", "/log/y.gz", "secret", "put", false},
      {"127.0.0.1:8080", "/log/x.gz", "secret", "get", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.host + c.url + c.key + c.method);
    std::string sig = DUtil::GetAuditingServerDataAuth(c.host, c.url, "AKID", c.key, c.method);
    EXPECT_EQ(devserver::verifyAuthorization(sig, "PUT", "/log/x.gz", "127.0.0.1:8080", "AKID", "secret", now),
              c.valid);
  }
  // Past the key time's end the server refuses it.
  EXPECT_FALSE(
      devserver::verifyAuthorization(a, "PUT", "/log/x.gz", "127.0.0.1:8080", "AKID", "secret", 1893456000 + 86400));
}

TEST(DUtilTest, SignedUploadThroughHttpUtil) {
  engine::Runtime rt;
  engine::Log::setEcho(false);
  testsupport::TempDir tmpDir("halvorn-dutil");
  const fs::path& tmp = tmpDir.path;
  devserver::Options o;
  o.root = tmp.string();
  o.secretId = "AKID";
  o.secretKey = "k3y";
  devserver::Server s(o);
  ASSERT_TRUE(s.start());
  int calls = 0, status = 0;
  // Host, path and method must match the upload below, as the server checks the signature against
  // the request it receives.
  std::string auth = DUtil::GetAuditingServerDataAuth(s.host(), "/brelm/log.gz", "AKID", "k3y", "put");
  halvorn::HttpUtil::HttpPutBytes(s.baseUrl() + "/brelm/log.gz", {'g', 'z'}, 10000, {{"authorization", auth}},
                                  [&](int32_t st, std::optional<std::string>) {
                                    ++calls;
                                    status = st;
                                  });
  // Gives up after 5000 passes of at least 1 ms, about five seconds; `calls` is then still 0 and
  // the check below fails.
  for (int i = 0; i < 5000 && calls == 0; ++i) {
    rt.loop().step(0.016);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(readFile(tmp / "brelm" / "log.gz"), "gz");
  engine::WebRequest::closeIdleConnections();
  s.stop();
  engine::Log::setEcho(true);
}

TEST(DUtilTest, SmallHelpers) {
  EXPECT_TRUE(std::regex_match(DUtil::FormatRfc822Date(),
                               std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|"
                                          "Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")));
  // "\x7f" is the last ASCII character and still counts as English; bytes above it do not, and
  // neither does empty text.
  struct English {
    std::string text;
    bool english;
  } english[] = {{"abc", true},           {"1x", true},        {"\x7f", true},
                 {"\xE4\xB8\xAD", false}, {"\xC3\xA9", false}, {"", false}};
  for (auto& e : english) EXPECT_EQ(DUtil::IsEnglish(e.text), e.english) << e.text;

  using engine::Vector3;
  // The axis decides the sign: swapping the vectors or reversing the axis turns 90 into -90.
  // Opposite vectors give +180, and lengths do not matter, as (1,1,0) and (2,0,0) show.
  struct Angle {
    Vector3 from, to, axis;
    float degrees;
  } angles[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 90.f},   {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, -90.f},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, -90.f}, {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 180.f},
      {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}, 45.f},   {{2, 0, 0}, {2, 0, 0}, {0, 0, 1}, 0.f},
  };
  for (auto& a : angles) EXPECT_NEAR(DUtil::AngleSigned(a.from, a.to, a.axis), a.degrees, 1e-3);
  // Without an axis the result must match +z: turning from +x to -y is clockwise around it, hence
  // -90.
  EXPECT_NEAR(DUtil::AngleSigned({1, 0, 0}, {0, -1, 0}), -90.f, 1e-3);
  DUtil::RateForApple();
}

// Records each OnClear call as the object passed in, "@", and the object that holds the component.
// The list is static, so it can still be read after the components are destroyed.
class Clearable : public engine::Behaviour, public halvorn::IClear {
  ENGINE_OBJECT(Clearable, engine::Behaviour)

 public:
  Clearable() = default;
  void OnClear(engine::GameObject* obj) override { cleared.push_back(obj->name() + "@" + gameObject()->name()); }
  static inline std::vector<std::string> cleared;
};

TEST(DUtilTest, SceneObjectsClearAndDestroy) {
  engine::Runtime rt;
  using engine::GameObject;
  using engine::HideFlags;
  GameObject* root = GameObject::create("root");
  GameObject* child = GameObject::create("child");
  GameObject* grandchild = GameObject::create("grandchild");
  child->transform()->setParent(root->transform());
  grandchild->transform()->setParent(child->transform());
  child->setActive(false);  // inactive objects are cleared too
  root->addComponent<Clearable>();
  grandchild->addComponent<Clearable>();
  // A disabled component must be cleared too, so grandchild yields two records and the whole tree
  // three.
  grandchild->addComponent<Clearable>()->setEnabled(false);

  // Only the NotEditable and HideAndDontSave rows are left out. The raw value 9 must stay listed.
  struct Flagged {
    const char* name;
    HideFlags flags;
    bool listed;
  } flagged[] = {
      {"plain", HideFlags::None, true},
      {"hidden", HideFlags::HideInHierarchy, true},
      {"noteditable", HideFlags::NotEditable, false},
      {"hideanddontsave", HideFlags::HideAndDontSave, false},
      {"dontsave", HideFlags::DontSave, true},
      {"mixed", static_cast<HideFlags>(9), true},
  };
  for (auto& f : flagged) GameObject::create(f.name)->setHideFlags(f.flags);
  auto all = DUtil::GetAllObjectsInScene();
  for (auto& f : flagged) {
    bool listed = std::any_of(all.begin(), all.end(), [&](GameObject* g) { return g->name() == f.name; });
    EXPECT_EQ(listed, f.listed) << f.name;
  }
  EXPECT_EQ(DUtil::GetGameObjectWithName("child"), child);  // inactive, still found
  // The lookup by name skips the same objects as the list.
  EXPECT_EQ(DUtil::GetGameObjectWithName("noteditable"), nullptr);
  EXPECT_EQ(DUtil::GetGameObjectWithName("nobody"), nullptr);

  Clearable::cleared.clear();
  // The child has no Clearable of its own. Both records come from grandchild, yet they name child,
  // because the object passed on is the one the clearing started from; root is not touched.
  DUtil::ClearGameObject(child);
  EXPECT_EQ(Clearable::cleared, (std::vector<std::string>{"child@grandchild", "child@grandchild"}));

  Clearable::cleared.clear();
  // The reference turns false once its object is gone, which lets the test see when destruction
  // happens. Destroy clears during the call but leaves the object alive until the frame is
  // stepped.
  engine::Ref<GameObject> r(root);
  DUtil::Destroy(root);
  EXPECT_EQ(Clearable::cleared.size(), 3u);
  EXPECT_TRUE(r);  // at the end of the frame
  rt.loop().step(0.016);
  EXPECT_FALSE(r);

  GameObject* other = GameObject::create("other");
  other->addComponent<Clearable>();
  engine::Ref<GameObject> o(other);
  Clearable::cleared.clear();
  // Here both the clearing and the destruction happen within the call, with no frame needed.
  DUtil::DestroyImmediate(other);
  EXPECT_EQ(Clearable::cleared, std::vector<std::string>{"other@other"});
  EXPECT_FALSE(o);
  // A null object is accepted and ignored.
  DUtil::Destroy(nullptr);
}

}  // namespace
