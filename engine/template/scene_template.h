#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/result.h"

namespace morvane::engine {

class Scene;
class SceneObject;

// A template of scene objects, read from its JSON text:
//   {"name": "Card", "active": true,
//    "position": [x, y, z], "rotation": [x, y, z, w], "scale": [x, y, z],
//    "rect": {"anchorMin": [x, y], "anchorMax": [x, y], "pivot": [x, y],
//             "anchoredPosition": [x, y], "size": [w, h]},
//    "components": [{"type": "Image", "fields": {...}}],
//    "children": [ ...objects of the same form... ]}
// Every key is optional except "name". "rect" makes the object a UI element ("size" is its size
// delta). Components are made by the factory registered for their type, with their fields'
// JSON. Instantiating builds a fresh tree each time; a template is never shared with its
// instances.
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

  // `where` names the source in errors (bundle and asset); errors also give the object's path.
  static Result<SceneTemplate> parse(std::string_view json, std::string_view where);

  const Node& root() const { return root_; }
  // Builds the tree under parent (a root when null), with the template's local values.
  SceneObject& instantiate(Scene& scene, SceneObject* parent) const;

  // Makers of components by type name, for templates. Process-wide, like the engine's other
  // registries; main thread only.
  using ComponentFactory = std::function<void(SceneObject& object, std::string_view fieldsJson)>;
  static void registerComponent(std::string type, ComponentFactory factory);
  static bool isRegistered(std::string_view type);

 private:
  SceneObject& build(Scene& scene, SceneObject* parent, const Node& node) const;
  std::string where_;
  Node root_;
};

}  // namespace morvane::engine
