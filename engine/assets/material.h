#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/result.h"

namespace morvane::engine {

// A material: a shader by name and its properties. Stored as JSON:
//   {"shader": "UI/stencil_mask_bottom", "floats": {"_Stencil": 1},
//    "vectors": {"_ClipRect": [0, 0, 1, 1]}, "textures": {"_MainTex": "Icon"}}
// Textures are named (an asset of the material's bundle or set by the host). Copies are
// independent, as instantiated materials are.
class Material {
 public:
  Material() = default;
  explicit Material(std::string shader) : shader_(std::move(shader)) {}

  static Result<Material> parse(std::string_view json, std::string_view where);

  const std::string& shader() const { return shader_; }
  void setShader(std::string shader) { shader_ = std::move(shader); }

  bool hasProperty(std::string_view name) const;
  float getFloat(std::string_view name) const;  // 0 when not set
  void setFloat(const std::string& name, float value) { floats_[name] = value; }
  Vec4 getVector(std::string_view name) const;
  void setVector(const std::string& name, Vec4 value) { vectors_[name] = value; }
  std::string getTexture(std::string_view name) const;  // "" when not set
  void setTexture(const std::string& name, std::string texture) {
    textures_[name] = std::move(texture);
  }

  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
  const std::map<std::string, Vec4, std::less<>>& vectors() const { return vectors_; }
  const std::map<std::string, std::string, std::less<>>& textures() const { return textures_; }

 private:
  std::string shader_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Vec4, std::less<>> vectors_;
  std::map<std::string, std::string, std::less<>> textures_;
};

}  // namespace morvane::engine
