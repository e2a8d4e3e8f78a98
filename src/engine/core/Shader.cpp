/*
 * Keeps the fixed table of built-in shaders and answers lookups in it by name. Each row points at
 * one of the property lists above it, so several shaders can share a list, and ShaderInfo::find
 * then searches the list of its own row. The tables live as long as the program, so the pointers
 * and spans handed out stay valid.
 */
#include "engine/core/Shader.h"

#include <array>

namespace engine {
namespace {

using T = ShaderPropertyType;
constexpr ShaderProperty kUi[] = {{"_MainTex", T::Texture}, {"_MainTex_ST", T::Vector}, {"_Color", T::Color},
                                  {"_ClipRect", T::Vector}, {"_ShowGray", T::Float},    {"_Rate", T::Float}};
constexpr ShaderProperty kTextured[] = {{"_MainTex", T::Texture}, {"_MainTex_ST", T::Vector}, {"_Color", T::Color}};
// Declares no _MainTex, so a lookup of that name on the shader using this list gives null.
constexpr ShaderProperty kVertexColor[] = {{"_MainTex_ST", T::Vector}, {"_Color", T::Color}};
constexpr ShaderProperty kAdditive[] = {
    {"_MainTex", T::Texture}, {"_MainTex_ST", T::Vector}, {"_TintColor", T::Color}, {"_Color", T::Color}};

const std::array<ShaderInfo, 7> kShaders{{
    {"UI/Default", Shaders::kTransparentQueue, BlendMode::Alpha, kUi},
    {"UI/Grey", Shaders::kTransparentQueue, BlendMode::Alpha, kUi},
    {"Sprites/Default", Shaders::kTransparentQueue, BlendMode::Alpha, kTextured},
    {"Unlit/Texture", Shaders::kGeometryQueue, BlendMode::Opaque, kTextured},
    {"Unlit/Transparent", Shaders::kTransparentQueue, BlendMode::Alpha, kTextured},
    {"Unlit/VertexColor", Shaders::kTransparentQueue, BlendMode::Alpha, kVertexColor},
    {"Particles/Additive", Shaders::kTransparentQueue, BlendMode::Additive, kAdditive},
}};

}  // namespace

// Scans the row's own list; names must match exactly, including case and the leading underscore.
const ShaderProperty* ShaderInfo::find(std::string_view property) const {
  for (const ShaderProperty& p : properties)
    if (p.name == property) return &p;
  return nullptr;
}

const ShaderInfo* Shaders::find(std::string_view name) {
  for (const ShaderInfo& s : kShaders)
    if (s.name == name) return &s;
  return nullptr;
}

std::span<const ShaderInfo> Shaders::all() { return kShaders; }

std::string_view shaderPropertyTypeName(ShaderPropertyType type) {
  switch (type) {
    case T::Float: return "float";
    case T::Color: return "colour";
    case T::Vector: return "vector";
    case T::Texture: return "texture";
  }
  // Reached only by a number cast to the enum that matches none of its values.
  return "?";
}

}  // namespace engine
