/*
 * Stores a material's properties in four maps, one per type, and falls back to defaults for names
 * that were never set. Every property setter first asks typeFits(), which compares the name with
 * what the shader declares; a refused call leaves both the maps and version_ untouched. An
 * accepted call bumps version_, even when the value is the same as before, so caches keyed on it
 * refresh.
 */
#include "engine/core/Material.h"

#include "engine/core/Log.h"
#include "engine/core/Shader.h"

namespace engine {
namespace {

// Whether `name` may be set as `type` on a material of `shader`: always, unless the shader
// declares the property with another type (then a warning says which).
bool typeFits(const Material& m, std::string_view name, ShaderPropertyType type) {
  const ShaderInfo* info = Shaders::find(m.shader());
  // A shader that Shaders does not know declares nothing, so any name and type pass. The same name
  // can then sit in several maps at once, one value per type.
  if (!info) return true;
  const ShaderProperty* p = info->find(name);
  if (!p || p->type == type) return true;
  Log::warning("material \"" + m.name() + "\": shader \"" + std::string(m.shader()) + "\" declares " +
                   std::string(name) + " as a " + std::string(shaderPropertyTypeName(p->type)) + ", not a " +
                   std::string(shaderPropertyTypeName(type)) + "; the value is ignored",
               &m);
  return false;
}

}  // namespace

// The copy gets its own instance id from Object and its version_ starts at 0, so versions of the
// two materials are not comparable. Textures are copied as handles: both materials refer to the
// same texture objects.
Material::Material(const Material& other)
    : Object(other.name()),
      shader_(other.shader_),
      floats_(other.floats_),
      colors_(other.colors_),
      vectors_(other.vectors_),
      textures_(other.textures_),
      renderQueue_(other.renderQueue_) {}

bool Material::hasProperty(std::string_view name) const {
  return name == "_Color" || floats_.count(name) || colors_.count(name) || vectors_.count(name) ||
         textures_.count(name);
}

float Material::getFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.f : it->second;
}

void Material::setFloat(std::string_view name, float value) {
  if (!typeFits(*this, name, ShaderPropertyType::Float)) return;
  floats_.insert_or_assign(std::string(name), value);
  ++version_;
}

Color Material::getColor(std::string_view name) const {
  auto it = colors_.find(name);
  if (it != colors_.end()) return it->second;
  // Only "_Color" defaults to white; any other unset colour reads as Color::clear().
  return name == "_Color" ? Color::white() : Color::clear();
}

void Material::setColor(std::string_view name, Color value) {
  if (!typeFits(*this, name, ShaderPropertyType::Color)) return;
  colors_.insert_or_assign(std::string(name), value);
  ++version_;
}

Vector4 Material::getVector(std::string_view name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vector4{} : it->second;
}

void Material::setVector(std::string_view name, Vector4 value) {
  if (!typeFits(*this, name, ShaderPropertyType::Vector)) return;
  vectors_.insert_or_assign(std::string(name), value);
  ++version_;
}

Texture2D* Material::getTexture(std::string_view name) const {
  auto it = textures_.find(name);
  // Null also when the texture was set but has since been destroyed; hasProperty() still answers
  // true then, because the entry stays in the map.
  return it == textures_.end() ? nullptr : it->second.get();
}

void Material::setTexture(std::string_view name, Texture2D* texture) {
  if (!typeFits(*this, name, ShaderPropertyType::Texture)) return;
  // Setting null removes the entry instead of storing an empty handle, so hasProperty() turns
  // false again.
  if (texture)
    textures_.insert_or_assign(std::string(name), Ref<Texture2D>(texture));
  else if (auto it = textures_.find(name); it != textures_.end())
    textures_.erase(it);
  ++version_;
}

int32_t Material::renderQueue() const {
  // A queue of 0 or more overrides the shader's. Otherwise the shader's queue applies, or the
  // transparent queue when the shader is unknown.
  if (renderQueue_ >= 0) return renderQueue_;
  const ShaderInfo* info = Shaders::find(shader_);
  return info ? info->renderQueue : Shaders::kTransparentQueue;
}

void Material::setRenderQueue(int32_t queue) {
  // Every negative value is stored as -1, the "not set" mark: after setRenderQueue(-5),
  // rawRenderQueue() is -1 and renderQueue() follows the shader.
  renderQueue_ = queue < 0 ? -1 : queue;
  ++version_;
}

}  // namespace engine
