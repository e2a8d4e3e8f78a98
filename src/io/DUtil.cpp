/*
 * Signs content-storage requests, makes digests, and finds, clears, destroys and creates scene
 * objects, and it takes screenshots. The signature is built in layers from the digest helpers,
 * while both destroy operations send a scene object through ClearGameObject before the engine gets
 * it. Two pieces of state outlive a call: the interface hooks, which must be installed before
 * createGameObjects can return a node, and the list that owns the screenshot textures. A
 * screenshot is taken inside a render hook, so its callback runs after TakeScreenshot has
 * returned.
 */
#include "io/DUtil.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <ctime>

#include <memory>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Renderer.h"
#include "engine/web/WebRequest.h"

namespace halvorn {
namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // High half first, so the byte 0xA3 becomes "a3".
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  return out;
}

}  // namespace

std::string DUtil::SHA1Text(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The digest call sets len (20 for SHA-1), so hex reads only the filled part of the buffer and
  // returns 40 characters.
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha1(), nullptr);
  return hex(md, len);
}

std::string DUtil::HMACSHA1Text(std::string_view text, std::string_view key) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), md, &len);
  return hex(md, len);
}

std::string DUtil::AuthKeyTime() {
  struct tm end {};
  // tm_year counts from 1900, so this is 130; months count from 0.
  end.tm_year = 2030 - 1900;
  end.tm_mon = 0;
  end.tm_mday = 1;
  // A negative value lets mktime work out daylight saving itself. The result depends on the
  // device's time zone.
  end.tm_isdst = -1;
  time_t t = mktime(&end);  // 2030-01-01 00:00 local time, as seconds since 1970 UTC
  return "0;" + std::to_string(static_cast<long long>(t));
}

std::string DUtil::GetAuditingServerDataAuth(std::string_view host, std::string_view url, std::string_view secretId,
                                             std::string_view secretKey, std::string_view method) {
  std::string keyTime = AuthKeyTime();
  // The first HMAC gives 40 hex digits, and that text, not the 20 raw bytes, is the key of the
  // second one below.
  std::string signKey = HMACSHA1Text(keyTime, secretKey);
  // Method, path, an empty line for the empty parameter list, then the one signed header. Each
  // part ends in a line feed, and changing any byte changes the signature. The lists named in the
  // result (host, and no parameters) must match what is signed here.
  std::string httpString =
      std::string(method) + "\n" + std::string(url) + "\n" + "\n" + "host=" + std::string(host) + "\n";
  // The same keyTime text must appear here, in the signing key and in both time fields of the
  // result.
  std::string stringToSign = "sha1\n" + keyTime + "\n" + SHA1Text(httpString) + "\n";
  std::string signature = HMACSHA1Text(stringToSign, signKey);
  return "q-sign-algorithm=sha1&q-ak=" + std::string(secretId) + "&q-sign-time=" + keyTime + "&q-key-time=" + keyTime +
         "&q-header-list=host&q-url-param-list=&q-signature=" + signature;
}

std::string DUtil::FormatRfc822Date() { return engine::httpDate(static_cast<int64_t>(std::time(nullptr))); }

// The cast matters where char is signed: bytes from 128 up would be negative there and pass the
// test.
bool DUtil::IsEnglish(std::string_view text) { return !text.empty() && static_cast<unsigned char>(text[0]) < 128; }

float DUtil::AngleSigned(engine::Vector3 from, engine::Vector3 to, engine::Vector3 axis) {
  using engine::Vector3;
  // The sine part comes from the cross product and the cosine part from the dot product, so the
  // lengths of from and to cancel out, but axis must have length 1. From (1,0,0) to (0,1,0) about
  // (0,0,1) gives atan2(1, 0), which is 90 degrees; swapped, it gives -90.
  return std::atan2(Vector3::dot(axis, Vector3::cross(from, to)), Vector3::dot(from, to)) * 57.29578f;
}

float DUtil::AngleSigned(engine::Vector3 from, engine::Vector3 to) {
  return AngleSigned(from, to, engine::Vector3::forward());
}

std::vector<engine::GameObject*> DUtil::GetAllObjectsInScene() {
  std::vector<engine::GameObject*> out;
  for (engine::GameObject* g : engine::findObjectsOfType<engine::GameObject>(true)) {
    engine::HideFlags f = g->hideFlags();
    if (f == engine::HideFlags::NotEditable || f == engine::HideFlags::HideAndDontSave) continue;
    out.push_back(g);
  }
  return out;
}

// Returns the first match, inactive objects included, and collects the whole scene on each call.
engine::GameObject* DUtil::GetGameObjectWithName(std::string_view name) {
  for (engine::GameObject* g : GetAllObjectsInScene())
    if (g->name() == name) return g;
  return nullptr;
}

void DUtil::ClearGameObject(engine::GameObject* target) {
  if (!target) return;
  // Collected first: a handler may change the tree it is called for.
  std::vector<engine::Ref<engine::Component>> found;
  // IClear is not a component type, so the cast crosses over to the Component side, which a Ref
  // can hold; the loop below casts back and skips refs that have become empty.
  for (IClear* c : target->getComponentsInChildren<IClear>(true))
    found.emplace_back(dynamic_cast<engine::Component*>(c));
  for (auto& ref : found)
    if (auto* c = ref.get())
      if (auto* clear = dynamic_cast<IClear*>(c)) clear->OnClear(target);
}

void DUtil::Destroy(engine::Object* object) {
  if (!object) return;
  engine::Ref<engine::Object> ref(object);
  if (auto* g = dynamic_cast<engine::GameObject*>(object)) ClearGameObject(g);
  // Tested again because an OnClear handler may already have destroyed the object.
  if (ref) engine::destroy(ref.get());
}

void DUtil::DestroyImmediate(engine::Object* object) {
  if (!object) return;
  engine::Ref<engine::Object> ref(object);
  if (auto* g = dynamic_cast<engine::GameObject*>(object)) ClearGameObject(g);
  // As in Destroy, the handlers may have destroyed the object before this point.
  if (ref) engine::destroyImmediate(ref.get());
}

namespace {
DUtil::InterfaceRoots& interfaceRoots() {
  // Created on first use, with both hooks empty until SetInterfaceRoots is called.
  static DUtil::InterfaceRoots roots;
  return roots;
}

// The screenshots' textures, kept with the runtime.
struct Screenshots {
  std::vector<std::unique_ptr<engine::Texture2D>> textures;
};

engine::Result<engine::render::Bitmap> captureScreen() {
  using engine::render::Display;
  if (Display* display = Display::current()) return display->snapshot();
  auto headless = Display::openHeadless(engine::App::screenWidth(), engine::App::screenHeight());
  if (!headless) return headless.error();
  (*headless)->renderNow();
  // Taken before the off-screen display is closed, as that display is its source.
  engine::render::Bitmap shot = (*headless)->snapshot();
  Display::close();
  return shot;
}

}  // namespace

void DUtil::TakeScreenshot(std::function<void(engine::Texture2D*)> done) {
  engine::Runtime* rt = engine::Runtime::current();
  if (!rt || !done) return;
  // A render hook of its own, added now, runs after the display's drawing of the frame.
  auto id = std::make_shared<int>(0);
  *id = rt->loop().addRenderHook([id, done = std::move(done)] {
    // Removed on its first run, so done is called for one frame only.
    if (engine::Runtime* r = engine::Runtime::current()) r->loop().remove(*id);
    engine::Texture2D* texture = nullptr;
    engine::Result<engine::render::Bitmap> shot = captureScreen();
    if (!shot) {
      engine::Log::error("DUtil.TakeScreenshot: " + shot.message());
    } else if (auto* kept = engine::Runtime::service<Screenshots>()) {
      auto t = std::make_unique<engine::Texture2D>("Screenshot", shot->width, shot->height);
      engine::render::setTexturePixels(*t, *shot);
      // The plain pointer is taken before ownership moves into the list; done receives a pointer
      // it must not delete.
      texture = t.get();
      kept->textures.push_back(std::move(t));
    }
    try {
      done(texture);
    } catch (const std::exception& e) {
      engine::Log::error(std::string("DUtil.TakeScreenshot callback: ") + e.what());
    }
  });
}

void DUtil::SetInterfaceRoots(InterfaceRoots roots) { interfaceRoots() = std::move(roots); }

engine::Transform* DUtil::createGameObjects(std::string_view path, bool bSceneUI) {
  const InterfaceRoots& hooks = interfaceRoots();
  engine::Transform* node = hooks.root ? hooks.root(bSceneUI) : nullptr;
  if (!node) return nullptr;
  engine::Transform* first = nullptr;
  size_t start = 0;
  while (start <= path.size()) {
    // For "A//B" the names are "A", "" and "B"; the empty one is skipped, so doubled, leading and
    // trailing slashes create no level.
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(start, slash - start);
    start = slash + 1;
    if (name.empty()) continue;
    engine::Transform* child = nullptr;
    // The first child with the name is reused, so repeating a call with the same path returns the
    // same node.
    for (engine::Transform* c : node->children())
      if (c->gameObject()->name() == name) {
        child = c;
        break;
      }
    if (!child) {
      engine::GameObject* g = engine::GameObject::create(std::string(name), true);
      child = g->transform();
      child->setParent(node, false);
      child->setLocalPosition({0, 0, 0});
      child->setLocalRotation(engine::Quaternion::identity());
      child->setLocalScale({1, 1, 1});
    }
    if (!first) first = child;
    node = child;
  }
  // Called once, on the topmost level of the path, whether it was found or just created.
  if (first && hooks.setLayerMask) hooks.setLayerMask(first, bSceneUI);
  return node;
}

}  // namespace halvorn
