#include "engine/template/scene_template.h"

#include <nlohmann/json.hpp>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"
#include "engine/ui/ui_template_components.h"

namespace morvane::engine {

namespace {

using Json = nlohmann::json;

std::map<std::string, SceneTemplate::ComponentFactory, std::less<>>& registry() {
  static std::map<std::string, SceneTemplate::ComponentFactory, std::less<>> factories;
  return factories;
}
bool& registeringUI() {
  static bool registering = false;
  return registering;
}
// The UI components are always known to templates (registered first, so that others may
// replace them); others register their own.
std::map<std::string, SceneTemplate::ComponentFactory, std::less<>>& factories() {
  static const bool ui = [] {
    registeringUI() = true;
    registerUITemplateComponents();
    registeringUI() = false;
    return true;
  }();
  (void)ui;
  return registry();
}

struct Reader {
  std::string where;
  std::string error;

  bool fail(const std::string& path, const std::string& what) {
    if (error.empty()) error = where + ": object \"" + path + "\": " + what;
    return false;
  }

  bool floats(const Json& value, float* out, std::size_t count, const std::string& path,
              const char* key) {
    if (!value.is_array() || value.size() != count)
      return fail(path, std::string("\"") + key + "\" must be a list of " + std::to_string(count) +
                            " numbers");
    for (std::size_t i = 0; i < count; ++i) {
      if (!value[i].is_number())
        return fail(path, std::string("\"") + key + "\" must be a list of numbers");
      out[i] = value[i].get<float>();
    }
    return true;
  }
  bool vec2(const Json& obj, const char* key, Vec2& out, const std::string& path) {
    if (!obj.contains(key)) return true;
    float v[2];
    if (!floats(obj[key], v, 2, path, key)) return false;
    out = {v[0], v[1]};
    return true;
  }
  bool vec3(const Json& obj, const char* key, Vec3& out, const std::string& path) {
    if (!obj.contains(key)) return true;
    float v[3];
    if (!floats(obj[key], v, 3, path, key)) return false;
    out = {v[0], v[1], v[2]};
    return true;
  }

  bool node(const Json& j, SceneTemplate::Node& out, const std::string& parentPath) {
    if (!j.is_object()) return fail(parentPath, "a scene object must be a JSON object");
    if (!j.contains("name") || !j["name"].is_string())
      return fail(parentPath, "a scene object needs a \"name\" text");
    out.name = j["name"].get<std::string>();
    const std::string path = parentPath.empty() ? out.name : parentPath + "/" + out.name;
    if (j.contains("active")) {
      if (!j["active"].is_boolean()) return fail(path, "\"active\" must be true or false");
      out.active = j["active"].get<bool>();
    }
    if (!vec3(j, "position", out.position, path) || !vec3(j, "scale", out.scale, path))
      return false;
    if (j.contains("rotation")) {
      float q[4];
      if (!floats(j["rotation"], q, 4, path, "rotation")) return false;
      out.rotation = {q[0], q[1], q[2], q[3]};
    }
    if (j.contains("rect")) {
      const Json& r = j["rect"];
      if (!r.is_object()) return fail(path, "\"rect\" must be a JSON object");
      SceneTemplate::Layout layout;
      if (!vec2(r, "anchorMin", layout.anchorMin, path) ||
          !vec2(r, "anchorMax", layout.anchorMax, path) || !vec2(r, "pivot", layout.pivot, path) ||
          !vec2(r, "anchoredPosition", layout.anchoredPosition, path) ||
          !vec2(r, "size", layout.size, path))
        return false;
      out.layout = layout;
    }
    if (j.contains("components")) {
      if (!j["components"].is_array()) return fail(path, "\"components\" must be a list");
      for (const Json& c : j["components"]) {
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
          return fail(path, "every component needs a \"type\" text");
        std::string fields = "{}";
        if (c.contains("fields")) {
          if (!c["fields"].is_object())
            return fail(path, "the \"fields\" of a component must be a JSON object");
          fields = c["fields"].dump();
        }
        out.components.push_back({c["type"].get<std::string>(), std::move(fields)});
      }
    }
    if (j.contains("children")) {
      if (!j["children"].is_array()) return fail(path, "\"children\" must be a list");
      for (const Json& child : j["children"]) {
        out.children.emplace_back();
        if (!node(child, out.children.back(), path)) return false;
      }
    }
    return true;
  }
};

}  // namespace

Result<SceneTemplate> SceneTemplate::parse(std::string_view json, std::string_view where) {
  auto parsed = parseJson(json, where);
  if (!parsed) return Result<SceneTemplate>::failure(parsed.error());
  Reader reader{std::string(where), {}};
  SceneTemplate result;
  result.where_ = where;
  if (!reader.node(parsed.value(), result.root_, ""))
    return Result<SceneTemplate>::failure(reader.error);
  return result;
}

SceneObject& SceneTemplate::instantiate(Scene& scene, SceneObject* parent) const {
  return build(scene, parent, root_);
}

SceneObject& SceneTemplate::build(Scene& scene, SceneObject* parent, const Node& node) const {
  SceneObject& object = scene.create(node.name, parent);
  object.localPosition = node.position;
  object.localRotation = node.rotation;
  object.localScale = node.scale;
  // Before the components: those of an inactive object are created when it is first activated.
  if (!node.active) object.setActive(false);
  if (node.layout) {
    auto& element = object.addComponent<UIElement>();
    element.setAnchorMin(node.layout->anchorMin);
    element.setAnchorMax(node.layout->anchorMax);
    element.setPivot(node.layout->pivot);
    element.setSizeDelta(node.layout->size);
    element.setAnchoredPosition(node.layout->anchoredPosition);
  }
  for (const auto& component : node.components) {
    auto factory = factories().find(component.type);
    if (factory == factories().end()) {
      EngineLog::instance().warning(where_ + ": object \"" + object.path() +
                                    "\": component type \"" + component.type +
                                    "\" is not known; left out");
      continue;
    }
    factory->second(object, component.fieldsJson);
  }
  for (const auto& child : node.children) build(scene, &object, child);
  return object;
}

void SceneTemplate::registerComponent(std::string type, ComponentFactory factory) {
  if (!registeringUI()) factories();
  registry()[std::move(type)] = std::move(factory);
}

bool SceneTemplate::isRegistered(std::string_view type) {
  return factories().count(type) != 0;
}

}  // namespace morvane::engine
