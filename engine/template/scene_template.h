#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/result.h"
#include "engine/template/template_fields.h"

namespace morvane::engine {

class Scene;
class SceneObject;
class Sprite;
namespace skeletal {
class SkeletonData;
}

// A template of scene objects, read from its JSON text:
//   {"name": "Card", "active": true,
//    "position": [x, y, z], "rotation": [x, y, z, w], "scale": [x, y, z],
//    "rect": {"anchorMin": [x, y], "anchorMax": [x, y], "pivot": [x, y],
//             "anchoredPosition": [x, y], "size": [w, h]},
//    "components": [{"type": "Image", "fields": {...}}],
//    "children": [ ...objects of the same form... ]}
// Every key is optional except "name". "rect" makes the object a UI element ("size" is its size
// delta). Components are made by the factory registered for their type, with their fields'
// JSON. Fields that name a sprite are looked up once, when the template is read, and every
// instance shows that sprite. Instantiating builds a fresh tree each time; a template is never
// shared with its instances (sprites are, as they never change).
class SceneTemplate {
 public:
  struct Layout {
    Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f};
    Vec2 anchoredPosition;
    Vec2 size{100, 100};
  };
  struct ComponentValues {
    std::string type;
    std::string fieldsJson;  // "{}" when none are given
    // The sprites of the fields that name one, by field name; those not found are left out.
    std::map<std::string, std::shared_ptr<Sprite>, std::less<>> sprites;
    // The same for the fields that name a skeleton.
    std::map<std::string, std::shared_ptr<skeletal::SkeletonData>, std::less<>> skeletons;
  };
  struct Node {
    std::string name;
    bool active = true;
    Vec3 position;
    Quat rotation;
    Vec3 scale{1, 1, 1};
    std::optional<Layout> layout;
    std::vector<ComponentValues> components;
    std::vector<Node> children;
  };

  // A sprite by asset name from where the template came from (its bundle and the bundles that
  // bundle depends on), or null.
  using SpriteLookup = std::function<std::shared_ptr<Sprite>(std::string_view name)>;
  // A skeleton by asset name, found as sprites are, or null.
  using SkeletonLookup =
      std::function<std::shared_ptr<skeletal::SkeletonData>(std::string_view name)>;

  // `where` names the source in errors (bundle and asset); errors also give the object's path.
  // Without a lookup, fields naming a sprite are warned about and left unset.
  static Result<SceneTemplate> parse(std::string_view json, std::string_view where,
                                     const SpriteLookup& sprites = {},
                                     const SkeletonLookup& skeletons = {});

  const Node& root() const { return root_; }
  // Builds the tree under parent (a root when null), with the template's local values.
  SceneObject& instantiate(Scene& scene, SceneObject* parent) const;

  // Makers of components by type, for templates, each with the fields it reads (the content
  // build checks templates against these). Process-wide, like the engine's other registries;
  // main thread only.
  using ComponentFactory = std::function<void(SceneObject& object, const ComponentValues& values)>;
  static void registerComponent(TemplateComponentType type, ComponentFactory factory);
  static bool isRegistered(std::string_view type);
  // Adds a component of a registered type with its default fields (as scripts add one by
  // name); false when no such type is registered.
  static bool addComponent(SceneObject& object, std::string_view type);
  static const TemplateComponentType* componentType(std::string_view type);
  static std::vector<std::string> componentTypeNames();

 private:
  SceneObject& build(Scene& scene, SceneObject* parent, const Node& node) const;
  std::string where_;
  Node root_;
};

}  // namespace morvane::engine
