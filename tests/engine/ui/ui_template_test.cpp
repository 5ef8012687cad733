/*
 * Parses scene templates from JSON, instantiates them under the fixture's canvas and checks the
 * components that result. Sprite names are resolved while the template is parsed, so instantiating
 * it again asks for nothing more. Field values that cannot be used do not fail the parse: they are
 * logged, which is why each test starts capturing the log before it reads a template.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/template/scene_template.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/sprite.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace morvane::engine::testing {
namespace {

// An empty subclass gives these tests a suite name of their own on top of the shared engine and
// canvas.
class UITemplateTest : public UITest {};

TEST_F(UITemplateTest, TemplatesBuildTheRealUIComponentsFromTheirFields) {
  morvane::testing::LogCapture log;
  auto parsed = SceneTemplate::parse(R"({
    "name": "Panel", "rect": {"size": [600, 400]},
    "components": [{"type": "Image", "fields": {"color": [0.1, 0.2, 0.3], "type": "Filled",
                    "fillMethod": "Horizontal", "fillAmount": 0.5, "fillOrigin": 1.5,
                    "colour": [1, 1, 1]}},
                   {"type": "VerticalLayoutGroup", "fields": {"spacing": 8, "padding": [1, 2, 3, 4],
                    "childAlignment": "MiddleCenter", "childForceExpandHeight": false}}],
    "children": [
      {"name": "Title", "rect": {"size": [300, 80]},
       "components": [{"type": "Text", "fields": {"text": "BINGO", "fontSize": 72,
                       "alignment": "MiddleCenter", "color": [1, 1, 0, 1], "fontStyle": "Bold"}}]},
      {"name": "Play", "rect": {"size": [200, 80]},
       "components": [{"type": "Image", "fields": {}}, {"type": "Button", "fields": {"interactable": false}}]},
      {"name": "List", "rect": {"size": [200, 200]},
       "components": [{"type": "ScrollView", "fields": {"content": "Items", "vertical": true,
                       "movementType": "Clamped"}}],
       "children": [{"name": "Items", "rect": {"size": [200, 600]}}]}]})",
                                     "test");
  ASSERT_TRUE(parsed) << parsed.error();
  SceneObject& panel = parsed.value().instantiate(runtime_.scene(), canvasObject_);
  Image* back = panel.getComponent<Image>();
  ASSERT_NE(back, nullptr);
  // The template gives three colour numbers, and the missing alpha comes out as 1.
  EXPECT_EQ(back->color(), (Color{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_EQ(back->type, Image::Type::Filled);
  EXPECT_EQ(back->fillMethod, Image::FillMethod::Horizontal);
  EXPECT_FLOAT_EQ(back->fillAmount(), 0.5f);
  // A value of the wrong kind is named and left at its default; an unknown field is named.
  EXPECT_EQ(back->fillOrigin, 0);
  EXPECT_TRUE(log.contains("Panel\": Image field \"fillOrigin\" must be a whole number (got 1.5)"));
  EXPECT_TRUE(
      log.contains("Image field \"colour\" is not known; ignored (did you mean \"color\"?)"));
  auto* group = panel.getComponent<VerticalLayoutGroup>();
  ASSERT_NE(group, nullptr);
  EXPECT_FLOAT_EQ(group->spacing, 8);
  // The third of the four padding numbers is the top one, so the list does not run top, right,
  // bottom, left as in CSS.
  EXPECT_FLOAT_EQ(group->padding.top, 3);
  EXPECT_EQ(group->childAlignment, TextAnchor::MiddleCenter);
  Text* title = panel.findChild("Title")->getComponent<Text>();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text, "BINGO");
  EXPECT_EQ(title->fontSize, 72);
  EXPECT_EQ(title->fontStyle, FontStyle::Bold);
  EXPECT_FALSE(panel.findChild("Play")->getComponent<Button>()->interactable());
  auto* scroll = panel.findChild("List")->getComponent<ScrollView>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->movementType, ScrollView::MovementType::Clamped);
  // The template names the content as text, relative to the List object, and the pointer is
  // checked after a frame has run. The same frame performs the layout that the last check
  // measures.
  frames(1);  // the content is found by its path
  EXPECT_EQ(scroll->content, panel.findChild("List/Items")->getComponent<UIElement>());
  // The group laid the children out at the end of the frame: centred, 8 apart.
  const float titleTop = panel.findChild("Title")->getComponent<UIElement>()->worldRect().yMax();
  // Y grows upwards, so Title, the first child, has the larger yMax. The distance between the two
  // tops is Title's height of 80 plus the spacing of 8. The children and gaps take 80 + 8 + 80 + 8
  // + 200 = 376 of the panel's 400, and with childForceExpandHeight off the spare height does not
  // widen the gaps.
  const float playTop = panel.findChild("Play")->getComponent<UIElement>()->worldRect().yMax();
  EXPECT_FLOAT_EQ(titleTop - playTop, 80 + 8);
}

TEST_F(UITemplateTest, ImageSpritesAreLookedUpOnceWhenReadAndShownByEveryInstance) {
  morvane::testing::LogCapture log;
  auto star = Sprite::fromTexture("Star", std::make_shared<Texture>(4, 2));
  std::vector<std::string> asked;
  auto lookup = [&](std::string_view name) -> std::shared_ptr<Sprite> {
    // The name is kept as an owned string because a string_view need not stay valid after the
    // call. The list records both how often and in what order names are asked for.
    asked.emplace_back(name);
    return name == "Star" ? star : nullptr;
  };
  const char* json = R"({"name": "Badge", "rect": {},
    "components": [{"type": "Image", "fields": {"sprite": "Star"}}],
    "children": [{"name": "Gone", "rect": {},
                  "components": [{"type": "Image", "fields": {"sprite": "Moon"}}]}]})";
  auto parsed = SceneTemplate::parse(json, "ui.brik/Badge", lookup);
  ASSERT_TRUE(parsed) << parsed.error();
  // Both names have been asked for before anything is instantiated, the parent's ahead of the
  // child's.
  EXPECT_EQ(asked, (std::vector<std::string>{"Star", "Moon"}));
  // The message starts with the source name given to parse, then the object's path from the root
  // and the field, so the faulty entry can be found from the log alone.
  EXPECT_TRUE(
      log.contains("ui.brik/Badge: object \"Badge/Gone\": Image field \"sprite\": sprite "
                   "\"Moon\" is not in the template's bundle or its dependencies"));
  for (int i = 0; i < 2; ++i) {
    SceneObject& badge = parsed.value().instantiate(runtime_.scene(), canvasObject_);
    // This compares pointers, so both instances must share the one sprite rather than hold equal
    // copies.
    EXPECT_EQ(badge.getComponent<Image>()->sprite, star);
    EXPECT_EQ(badge.findChild("Gone")->getComponent<Image>()->sprite, nullptr);
  }
  // Looking names up per instance would have made this 2 + 2 * 2 = 6.
  EXPECT_EQ(asked.size(), 2u);

  // Read without a lookup (not from a bundle), the image is made without its sprite.
  auto loose = SceneTemplate::parse(json, "Badge");
  ASSERT_TRUE(loose) << loose.error();
  EXPECT_EQ(
      loose.value().instantiate(runtime_.scene(), canvasObject_).getComponent<Image>()->sprite,
      nullptr);
  // The wording differs from that for a sprite missing from the bundle, so the two causes can be
  // told apart.
  EXPECT_TRUE(log.contains("sprite \"Star\" cannot be looked up"));
}

}  // namespace
}  // namespace morvane::engine::testing
