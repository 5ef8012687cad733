/*
 * Builds a material from JSON text and answers lookups by property name. Parsing checks the shader
 * name first, then the three optional sections in turn, and stops with an error naming the
 * offending property at the first wrong value. The lookups search the maps that parsing and the
 * setters fill, and fall back to a neutral value for an absent name.
 */
#include "engine/assets/material.h"

#include <nlohmann/json.hpp>

#include "engine/json_document.h"

namespace morvane::engine {

Result<Material> Material::parse(std::string_view json, std::string_view where) {
  using R = Result<Material>;
  const std::string at(where);
  auto parsed = parseJson(json, where);
  if (!parsed) return R::failure(parsed.error());
  nlohmann::json j = std::move(parsed).value();
  if (!j.is_object()) return R::failure(at + ": a material is a JSON object");
  if (!j.contains("shader") || !j["shader"].is_string())
    return R::failure(at + ": a material needs a \"shader\" name");
  // The material is filled as a local, so an error in a later section discards it and the caller
  // gets no half-read one.
  Material m(j["shader"].get<std::string>());
  // Null means the section is absent, which is allowed. Otherwise the pointer refers into j and is
  // good only while j lives.
  auto section = [&](const char* key) -> const nlohmann::json* {
    if (!j.contains(key)) return nullptr;
    return &j[key];
  };
  if (auto* floats = section("floats")) {
    if (!floats->is_object()) return R::failure(at + ": \"floats\" must be a JSON object");
    for (auto& [name, value] : floats->items()) {
      if (!value.is_number()) return R::failure(at + ": float \"" + name + "\" is not a number");
      m.floats_[name] = value.get<float>();
    }
  }
  if (auto* vectors = section("vectors")) {
    if (!vectors->is_object()) return R::failure(at + ": \"vectors\" must be a JSON object");
    for (auto& [name, value] : vectors->items()) {
      // The size is checked before indexing, so the loop below can read four elements without
      // going past the array.
      if (!value.is_array() || value.size() != 4)
        return R::failure(at + ": vector \"" + name + "\" must be a list of 4 numbers");
      float v[4];
      for (std::size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number())
          return R::failure(at + ": vector \"" + name + "\" must be a list of 4 numbers");
        v[i] = value[i].get<float>();
      }
      m.vectors_[name] = {v[0], v[1], v[2], v[3]};
    }
  }
  if (auto* textures = section("textures")) {
    if (!textures->is_object()) return R::failure(at + ": \"textures\" must be a JSON object");
    for (auto& [name, value] : textures->items()) {
      if (!value.is_string())
        return R::failure(at + ": texture \"" + name + "\" must be a texture name");
      m.textures_[name] = value.get<std::string>();
    }
  }
  return m;
}

bool Material::hasProperty(std::string_view name) const {
  // The maps are independent, so one name may be set as a float and a texture at once; a hit in
  // one is enough.
  return floats_.count(name) || vectors_.count(name) || textures_.count(name);
}

float Material::getFloat(std::string_view name) const {
  // The maps' std::less<> comparator lets a string_view be searched for without building a
  // std::string.
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

Vec4 Material::getVector(std::string_view name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vec4{} : it->second;
}

std::string Material::getTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? std::string() : it->second;
}

}  // namespace morvane::engine
