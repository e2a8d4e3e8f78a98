#pragma once
// The shaders the renderer knows, by name, and the properties each declares. Materials name a
// shader; the renderer draws a material whose shader is unknown in magenta and says so once.
//
//   "UI/Default"         texture x vertex colour x _Color, clipped by the clip rectangle, alpha blended
//   "UI/Grey"            the same, drawn in grey (luminance), for disabled looks
//   Both UI shaders take two switches of the press effects: "_ShowGray" (a float; 1 draws a
//   "UI/Default" material as "UI/Grey") and "_Rate" (a float in [0, 1] that darkens the colour
//   by that fraction).
//   "Sprites/Default"    texture x vertex colour x _Color, alpha blended (sprite renderers)
//   "Unlit/Texture"      the texture alone, opaque
//   "Unlit/Transparent"  the texture, alpha blended
//   "Unlit/VertexColor"  vertex colour x _Color, alpha blended (lines, meshes without texture)
//   "Particles/Additive" texture x vertex colour x _TintColor, added to what is below
//
// Every shader also takes "_MainTex_ST" (tiling xy, offset zw) as a vector.
#include <cstdint>
#include <span>
#include <string_view>

namespace engine {

enum class ShaderPropertyType : int32_t { Float = 0, Color = 1, Vector = 2, Texture = 3 };

struct ShaderProperty {
  std::string_view name;
  ShaderPropertyType type;
};

enum class BlendMode : int32_t { Opaque = 0, Alpha = 1, Additive = 2 };

struct ShaderInfo {
  std::string_view name;
  int32_t renderQueue;  // 2000 opaque geometry, 3000 transparent
  BlendMode blend;
  std::span<const ShaderProperty> properties;
  // The property's declared type; none when the shader does not declare it.
  const ShaderProperty* find(std::string_view property) const;
};

namespace Shaders {
// The built-in shader of that name; null when there is none.
const ShaderInfo* find(std::string_view name);
std::span<const ShaderInfo> all();
inline constexpr int32_t kGeometryQueue = 2000;
inline constexpr int32_t kTransparentQueue = 3000;
}  // namespace Shaders

std::string_view shaderPropertyTypeName(ShaderPropertyType type);

}  // namespace engine
