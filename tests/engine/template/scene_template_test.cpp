#include "engine/template/scene_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"
#include "tests/support/log_capture.h"

namespace morvane::engine {
namespace {

// Records what the template gave it.
class Probe : public Component {
 public:
  explicit Probe(std::string fields) : fields(std::move(fields)) {}
  std::string fields;
  int created = 0;

 protected:
  void onCreate() override { ++created; }
};

constexpr const char* kCard = R"({
  "name": "Card",
  "rect": {"pivot": [0.5, 0.5], "size": [400, 300]},
  "scale": [2, 2, 1],
  "children": [
    {"name": "Fill", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-20, -20]}},
    {"name": "Badge", "position": [1, 2, 3], "rotation": [0, 0, 0.7071068, 0.7071068],
     "rect": {"anchorMin": [1, 1], "anchorMax": [1, 1], "pivot": [1, 1],
              "anchoredPosition": [-10, -10], "size": [50, 40]},
     "components": [{"type": "Probe", "fields": {"label": "new"}}]},
    {"name": "Hidden", "active": false, "components": [{"type": "Probe"}, {"type": "Nope"}],
     "children": [{"name": "Inner"}]}
  ]
})";

class SceneTemplateTest : public ::testing::Test {
 protected:
  SceneTemplateTest() {
    SceneTemplate::registerComponent(
        {"Probe", {{"label", FieldKind::Text}}},
        [](SceneObject& o, const SceneTemplate::ComponentValues& values) {
          o.addComponent<Probe>(values.fieldsJson);
        });
  }
  SceneTemplate parse(const char* json) {
    auto t = SceneTemplate::parse(json, "ui.brik/Card");
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() ? std::move(t).value() : SceneTemplate();
  }
  Runtime runtime_;
  morvane::testing::LogCapture log_;
};

TEST_F(SceneTemplateTest, InstancesAreFreshTreesWithTheTemplatesLocalValues) {
  SceneTemplate card = parse(kCard);
  SceneObject& parent = runtime_.scene().create("Canvas");
  SceneObject& a = card.instantiate(runtime_.scene(), &parent);
  SceneObject& b = card.instantiate(runtime_.scene(), &parent);
  ASSERT_EQ(parent.childCount(), 2u);
  EXPECT_EQ(&parent.child(0), &a);
  ASSERT_EQ(a.childCount(), 3u);
  EXPECT_EQ(a.child(0).name(), "Fill");
  EXPECT_EQ(a.child(2).name(), "Hidden");
  SceneObject& badge = *a.findChild("Badge");
  // A UI element's layout places it: x and y follow from the anchors (the parent's top-right
  // corner, 200 x 150 from its pivot) and the anchored position; depth is the template's.
  EXPECT_EQ(badge.localPosition, (Vec3{190, 140, 3}));
  EXPECT_FLOAT_EQ(badge.localRotation.w, 0.7071068f);
  EXPECT_EQ(a.localScale, (Vec3{2, 2, 1}));
  ASSERT_NE(badge.getComponent<Probe>(), nullptr);
  EXPECT_EQ(badge.getComponent<Probe>()->fields, R"({"label":"new"})");
  EXPECT_EQ(badge.getComponent<Probe>()->created, 1);

  // An inactive object's components wait for activation; unknown types are named and left out.
  SceneObject& hidden = *a.findChild("Hidden");
  EXPECT_FALSE(hidden.activeSelf());
  EXPECT_FALSE(hidden.child(0).activeInHierarchy());
  Probe* waiting = hidden.getComponent<Probe>();
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->fields, "{}");
  EXPECT_EQ(waiting->created, 0);
  hidden.setActive(true);
  EXPECT_EQ(waiting->created, 1);
  EXPECT_TRUE(log_.contains("component type \"Nope\" is not known"));
  EXPECT_TRUE(log_.contains("Canvas/Card/Hidden"));

  // Nothing is shared: changing one instance leaves the other and the template alone.
  a.findChild("Badge")->getComponent<UIElement>()->setSizeDelta({1, 1});
  a.findChild("Fill")->setName("Changed");
  EXPECT_EQ(b.findChild("Badge")->getComponent<UIElement>()->sizeDelta(), (Vec2{50, 40}));
  EXPECT_NE(b.findChild("Fill"), nullptr);
  EXPECT_EQ(card.root().children[0].name, "Fill");
}

TEST_F(SceneTemplateTest, WorldRectanglesFollowAnchorsPivotsAndScale) {
  SceneTemplate card = parse(kCard);
  SceneObject& root = card.instantiate(runtime_.scene(), nullptr);
  auto world = [&](const char* path) {
    SceneObject* o = path[0] ? root.findChild(path) : &root;
    return o->getComponent<UIElement>()->worldRect();
  };
  // Root: 400 x 300 about its pivot, scaled by 2.
  EXPECT_EQ(world(""), (Rect{-400, -300, 800, 600}));
  // Stretched to the parent less 20 each way: 380 x 280 in the parent's units.
  EXPECT_EQ(root.findChild("Fill")->getComponent<UIElement>()->rect(),
            (Rect{-190, -140, 380, 280}));
  EXPECT_EQ(world("Fill"), (Rect{-380, -280, 760, 560}));
  // Pinned to the top-right corner, 10 in, and turned a quarter about its pivot (its top-right
  // corner): the 50 x 40 rectangle now spans 40 x 50 right of and below the pivot.
  EXPECT_EQ(world("Badge"), (Rect{190 * 2, (140 - 50) * 2, 80, 100}));

  // Resizing the parent moves what is anchored to it.
  root.getComponent<UIElement>()->setSize({200, 100});
  EXPECT_EQ(world("Fill"), (Rect{-180, -80, 360, 160}));
  UIElement& fill = *root.findChild("Fill")->getComponent<UIElement>();
  fill.setSize({100, 50});
  EXPECT_EQ(fill.rect(), (Rect{-50, -25, 100, 50}));
  EXPECT_EQ(fill.sizeDelta(), (Vec2{-100, -50}));
}

TEST_F(SceneTemplateTest, BadTemplatesAreRefusedNamingTheObject) {
  struct Case {
    const char* json;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"{", "ui.brik/Card: not valid JSON"},
      {R"({"active": true})", "needs a \"name\""},
      {R"({"name": "A", "children": [{"name": "B", "position": [1, 2]}]})",
       "object \"A/B\": \"position\" must be a list of 3 numbers"},
      {R"({"name": "A", "rect": {"pivot": ["x", 0]}})",
       "\"pivot\" must be a list of 2 numbers (item 0 is \"x\")"},
      {R"({"name": "A", "components": [{"fields": {}}]})", "needs a \"type\""},
      {R"({"name": "A", "children": {}})", "\"children\" must be a list"},
  };
  for (const auto& c : cases) {
    auto t = SceneTemplate::parse(c.json, "ui.brik/Card");
    ASSERT_FALSE(t.ok()) << c.json;
    EXPECT_NE(t.error().find(c.message), std::string::npos) << t.error();
  }
}

}  // namespace
}  // namespace morvane::engine
