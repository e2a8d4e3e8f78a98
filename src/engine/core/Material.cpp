#include "engine/core/Material.h"

namespace engine {

Material::Material(const Material& other)
    : Object(other.name()),
      shader_(other.shader_),
      floats_(other.floats_),
      colors_(other.colors_),
      vectors_(other.vectors_) {}

bool Material::hasProperty(std::string_view name) const {
  return name == "_Color" || floats_.count(name) || colors_.count(name) || vectors_.count(name);
}

float Material::getFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.f : it->second;
}

void Material::setFloat(std::string_view name, float value) {
  floats_.insert_or_assign(std::string(name), value);
  ++version_;
}

Color Material::getColor(std::string_view name) const {
  auto it = colors_.find(name);
  if (it != colors_.end()) return it->second;
  return name == "_Color" ? Color::white() : Color::clear();
}

void Material::setColor(std::string_view name, Color value) {
  colors_.insert_or_assign(std::string(name), value);
  ++version_;
}

Vector4 Material::getVector(std::string_view name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vector4{} : it->second;
}

void Material::setVector(std::string_view name, Vector4 value) {
  vectors_.insert_or_assign(std::string(name), value);
  ++version_;
}

}  // namespace engine
