#pragma once
// A material: a shader name and named float, colour, vector and texture properties ("_Color",
// "_Progress", "_MainTex"...), and the render queue it draws in. The interface tints its graphics
// through one; the renderer reads the same properties when it draws. Properties that were never
// set read as their defaults (0, opaque white for "_Color", no texture). The shaders the renderer
// knows and the types of their properties are listed in Shader.h; setting a property the shader
// declares with another type logs a warning and changes nothing.
#include <map>
#include <string>
#include <string_view>

#include "engine/core/Assets.h"
#include "engine/core/Object.h"
#include "engine/core/math/Color.h"
#include "engine/core/math/Vector.h"

namespace engine {

class Material : public Object {
  ENGINE_OBJECT(Material, Object)

 public:
  Material() = default;
  explicit Material(std::string shader) : shader_(std::move(shader)) {}
  // A copy with the same shader and properties (its own object).
  Material(const Material& other);

  const std::string& shader() const { return shader_; }
  void setShader(std::string shader) { shader_ = std::move(shader); }

  // Whether the property was set, or is "_Color" (which every material has).
  bool hasProperty(std::string_view name) const;
  float getFloat(std::string_view name) const;
  void setFloat(std::string_view name, float value);
  Color getColor(std::string_view name) const;
  void setColor(std::string_view name, Color value);
  Vector4 getVector(std::string_view name) const;
  void setVector(std::string_view name, Vector4 value);
  Texture2D* getTexture(std::string_view name) const;
  void setTexture(std::string_view name, Texture2D* texture);
  // "_MainTex".
  Texture2D* mainTexture() const { return getTexture("_MainTex"); }
  void setMainTexture(Texture2D* texture) { setTexture("_MainTex", texture); }
  // The order in which the renderer draws (lower first): the shader's queue unless set (-1).
  int32_t renderQueue() const;
  void setRenderQueue(int32_t queue);
  int32_t rawRenderQueue() const { return renderQueue_; }
  // "_Color".
  Color color() const { return getColor("_Color"); }
  void setColor(Color value) { setColor("_Color", value); }

  // Counts every change, so whoever caches what a material looked like can tell it changed.
  uint64_t version() const { return version_; }

  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
  const std::map<std::string, Color, std::less<>>& colors() const { return colors_; }
  const std::map<std::string, Vector4, std::less<>>& vectors() const { return vectors_; }
  const std::map<std::string, Ref<Texture2D>, std::less<>>& textures() const { return textures_; }

 private:
  std::string shader_ = "UI/Default";
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, Ref<Texture2D>, std::less<>> textures_;
  int32_t renderQueue_ = -1;
  uint64_t version_ = 0;
};

}  // namespace engine
