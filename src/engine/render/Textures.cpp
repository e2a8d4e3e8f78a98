#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "engine/core/Runtime.h"
#include "engine/render/Frame.h"

namespace engine::render {
namespace {

// Textures made from sprites' encoded images, one per distinct image (sprites cut from one sheet
// carry the same bytes and so share one texture and batch together). Keyed by a hash of the
// bytes; the bytes are compared too, so two images never share a texture by a hash collision.
struct SpriteTextures {
  std::unordered_multimap<size_t, std::unique_ptr<Texture2D>> byHash;
};

}  // namespace

const Texture2D* spriteTexture(const Sprite& sprite) {
  if (Texture2D* own = sprite.texture()) return own;
  if (sprite.bytes().empty()) return nullptr;
  auto* cache = Runtime::service<SpriteTextures>();
  if (!cache) return nullptr;
  const size_t hash = std::hash<std::string_view>{}(sprite.bytes());
  auto [first, last] = cache->byHash.equal_range(hash);
  for (auto it = first; it != last; ++it)
    if (it->second->bytes() == sprite.bytes()) return it->second.get();
  auto texture =
      std::make_unique<Texture2D>(sprite.name(), sprite.textureWidth(), sprite.textureHeight(), sprite.bytes());
  const Texture2D* raw = texture.get();
  cache->byHash.emplace(hash, std::move(texture));
  return raw;
}

}  // namespace engine::render
