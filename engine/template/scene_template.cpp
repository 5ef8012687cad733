/*
 * Reads a tree of scene objects from JSON and builds it into a scene. parse() runs a Reader over
 * the document, which checks keys and values, looks up sprites and skeletons and fills a tree of
 * nodes; instantiate() walks that tree with build(), creating the objects and handing each
 * component's values to the factory of its type. Both halves share one registry: parsing needs a
 * type's field list to know what to look up, building needs its factory. A malformed structure
 * fails the parse, while unknown keys, sprites and component types are warned about and left out.
 */
#include "engine/template/scene_template.h"

#include <nlohmann/json.hpp>

#include "engine/engine_log.h"
#include "engine/json_document.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/sprite.h"
#include "engine/ui/ui_element.h"
#include "engine/ui/ui_template_components.h"

namespace morvane::engine {

namespace {

using Json = nlohmann::json;

struct Registered {
  TemplateComponentType type;
  SceneTemplate::ComponentFactory factory;
};
using Registry = std::map<std::string, Registered, std::less<>>;

// The bare map, without adding the UI types first. A function static is made on first use, so
// registering works during static initialisation too.
Registry& registry() {
  static Registry factories;
  return factories;
}
bool& registeringUI() {
  static bool registering = false;
  return registering;
}
// The UI components are always known to templates (registered first, so that others may
// replace them); others register their own.
Registry& factories() {
  // registerComponent() normally calls factories() first. While this initialiser runs, that would
  // enter it again, which is undefined, so the flag sends it straight to registry().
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
  const SceneTemplate::SpriteLookup& sprites;
  const SceneTemplate::SkeletonLookup& skeletons;
  std::string error;

  // Keeps the first error and returns false, so a caller can return this call directly and the
  // failure passes up through the nested node() calls.
  bool fail(const std::string& path, const std::string& what) {
    if (error.empty()) error = where + ": object \"" + path + "\": " + what;
    return false;
  }
  void warn(const std::string& path, const std::string& what) const {
    EngineLog::instance().warning(where + ": object \"" + path + "\": " + what);
  }

  // Judges every key of a JSON object by its description: an unknown key is warned about, a value
  // that does not fit fails the read.
  bool keys(const Json& obj, const std::vector<TemplateField>& known, const std::string& path,
            const char* what) {
    for (const auto& field : known)
      if (field.required && !obj.contains(field.name))
        return fail(path, std::string(what) + " needs a \"" + field.name + "\"");
    for (const auto& [key, value] : obj.items()) {
      const TemplateField* field = findField(known, key);
      if (!field) {
        warn(path, "\"" + key + "\" is not a key of " + what + "; ignored" +
                       didYouMean(key, fieldNames(known)));
        continue;
      }
      if (auto bad = fieldValueError(*field, value)) return fail(path, "\"" + key + "\" " + *bad);
    }
    return true;
  }

  // Values already judged by keys(): lists of the right count of numbers.
  static float at(const Json& obj, const char* key, std::size_t i) {
    // On a const Json, operator[] with a missing key is undefined, so callers test contains()
    // first.
    return obj[key][i].get<float>();
  }
  static void vec2(const Json& obj, const char* key, Vec2& out) {
    if (obj.contains(key)) out = {at(obj, key, 0), at(obj, key, 1)};
  }
  static void vec3(const Json& obj, const char* key, Vec3& out) {
    if (obj.contains(key)) out = {at(obj, key, 0), at(obj, key, 1), at(obj, key, 2)};
  }

  void lookUpSprites(const Json& fields, SceneTemplate::ComponentValues& values,
                     const std::string& path) {
    const TemplateComponentType* type = SceneTemplate::componentType(values.type);
    // The type must be registered before the parse for its sprites and skeletons to be looked up;
    // if it is still unknown later, build() warns about it.
    if (!type) return;
    for (const auto& field : type->fields) {
      if (field.kind == FieldKind::Skeleton && fields.contains(field.name) &&
          !fieldValueError(field, fields[field.name])) {
        lookUpSkeleton(field.name, fields[field.name].get<std::string>(), values, path);
        continue;
      }
      if (field.kind != FieldKind::Sprite || !fields.contains(field.name)) continue;
      const Json& name = fields[field.name];
      if (fieldValueError(field, name)) continue;  // the maker names it
      const std::string what = values.type + " field \"" + field.name + "\": sprite \"" +
                               name.get<std::string>() + "\" ";
      if (!sprites) {
        warn(path, what + "cannot be looked up (the template is not from a bundle); left unset");
        continue;
      }
      if (auto sprite = sprites(name.get<std::string>()))
        values.sprites.emplace(field.name, std::move(sprite));
      else
        warn(path, what + "is not in the template's bundle or its dependencies; left unset");
    }
  }

  void lookUpSkeleton(const std::string& field, const std::string& name,
                      SceneTemplate::ComponentValues& values, const std::string& path) {
    const std::string what = values.type + " field \"" + field + "\": skeleton \"" + name + "\" ";
    if (!skeletons) {
      warn(path, what + "cannot be looked up (the template is not from a bundle); left unset");
      return;
    }
    if (auto skeleton = skeletons(name))
      values.skeletons.emplace(field, std::move(skeleton));
    else
      warn(path, what + "is not in the template's bundle or its dependencies; left unset");
  }

  bool node(const Json& j, SceneTemplate::Node& out, const std::string& parentPath) {
    if (!j.is_object()) return fail(parentPath, "a scene object must be a JSON object");
    // Read before keys() has judged the object, so that its messages can carry the path; the
    // is_string() test keeps get from throwing. A root "Menu" with a child "Title" gives
    // "Menu/Title".
    const std::string name =
        j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "";
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    // The reads below use get and indexes without checks, so this must come first.
    if (!keys(j, sceneObjectKeys(), path, "a scene object")) return false;
    out.name = name;
    if (j.contains("active")) out.active = j["active"].get<bool>();
    vec3(j, "position", out.position);
    vec3(j, "scale", out.scale);
    if (j.contains("rotation"))
      out.rotation = {at(j, "rotation", 0), at(j, "rotation", 1), at(j, "rotation", 2),
                      at(j, "rotation", 3)};
    // Without a rect the layout stays unset and build() adds no UIElement.
    if (j.contains("rect")) {
      const Json& r = j["rect"];
      if (!keys(r, rectKeys(), path, "a rect")) return false;
      SceneTemplate::Layout layout;
      vec2(r, "anchorMin", layout.anchorMin);
      vec2(r, "anchorMax", layout.anchorMax);
      vec2(r, "pivot", layout.pivot);
      vec2(r, "anchoredPosition", layout.anchoredPosition);
      vec2(r, "size", layout.size);
      out.layout = layout;
    }
    if (j.contains("components")) {
      for (const Json& c : j["components"]) {
        if (!c.is_object()) return fail(path, "a component must be a JSON object");
        if (!keys(c, componentKeys(), path, "a component")) return false;
        // The "{}" makes a component without "fields" the same as one with an empty object.
        SceneTemplate::ComponentValues values{c["type"].get<std::string>(), "{}", {}, {}};
        if (c.contains("fields")) {
          // Kept as text, which a ComponentMaker factory parses at each build. It also judges the
          // field values then, so a bad one costs a warning instead of failing the whole template.
          values.fieldsJson = c["fields"].dump();
          lookUpSprites(c["fields"], values, path);
        }
        out.components.push_back(std::move(values));
      }
    }
    if (j.contains("children")) {
      for (const Json& child : j["children"]) {
        // The child is filled in place. The recursion grows the child's own list and not this one,
        // so the reference from back() stays valid.
        out.children.emplace_back();
        if (!node(child, out.children.back(), path)) return false;
      }
    }
    return true;
  }
};

}  // namespace

Result<SceneTemplate> SceneTemplate::parse(std::string_view json, std::string_view where,
                                           const SpriteLookup& sprites,
                                           const SkeletonLookup& skeletons) {
  auto parsed = parseJson(json, where);
  if (!parsed) return Result<SceneTemplate>::failure(parsed.error());
  Reader reader{std::string(where), sprites, skeletons, {}};
  SceneTemplate result;
  result.where_ = where;
  // The empty parent path makes the root's path its name alone.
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
  // The UIElement is added and given its rectangle ahead of the listed components, so it is
  // already there when their factories run.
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
    factory->second.factory(object, component);
  }
  // Children follow the parent's own components, in template order, each subtree being finished
  // before the next begins.
  for (const auto& child : node.children) build(scene, &object, child);
  return object;
}

void SceneTemplate::registerComponent(TemplateComponentType type, ComponentFactory factory) {
  // Puts the UI types in first; otherwise they would be added later and overwrite a replacement
  // registered under the same name.
  if (!registeringUI()) factories();
  // The right side of the assignment below is evaluated first and moves from type, so the key is
  // copied beforehand. An existing entry of that name is replaced.
  std::string name = type.name;
  registry()[std::move(name)] = {std::move(type), std::move(factory)};
}

// Builds the component as if its template gave no fields. An unknown type gives false, without a
// warning.
bool SceneTemplate::addComponent(SceneObject& object, std::string_view type) {
  auto found = factories().find(type);
  if (found == factories().end()) return false;
  ComponentValues values;
  values.type = std::string(type);
  values.fieldsJson = "{}";
  found->second.factory(object, values);
  return true;
}

bool SceneTemplate::isRegistered(std::string_view type) {
  return factories().count(type) != 0;
}

// The pointer goes into a map node, which stays in place as others are added; registering the same
// name again changes what it points to.
const TemplateComponentType* SceneTemplate::componentType(std::string_view type) {
  auto found = factories().find(type);
  return found == factories().end() ? nullptr : &found->second.type;
}

// The map is ordered by name, so the list comes out sorted.
std::vector<std::string> SceneTemplate::componentTypeNames() {
  std::vector<std::string> names;
  for (const auto& [name, registered] : factories()) names.push_back(name);
  return names;
}

}  // namespace morvane::engine
