// The outline and line components on a running engine's canvas: what they do when created and
// first enabled, as scripts and templates make them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/template/scene_template.h"
#include "engine/ui/camera.h"
#include "engine/ui/image.h"
#include "src/effects/outline_meshes.h"
#include "src/effects/outline_templates.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane {
namespace {

using engine::Canvas;
using engine::Image;
using engine::SceneObject;
using engine::ShaderChannels;
using engine::Vec2;
using engine::Vec3;

constexpr ShaderChannels kAllOutlineChannels =
    ShaderChannels::TexCoord1 | ShaderChannels::TexCoord2 | ShaderChannels::TexCoord3 |
    ShaderChannels::Normal | ShaderChannels::Tangent;

class OutlineComponentsTest : public engine::testing::UITest {
 protected:
  OutlineComponentsTest() { registerOutlineTemplates(); }

  SceneObject& fromTemplate(const std::string& json) {
    auto parsed = engine::SceneTemplate::parse(json, "test template");
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.value().instantiate(runtime_.scene(), canvasObject_);
  }
};

TEST_F(OutlineComponentsTest, FirstEnableMakesTheCanvasPassTheOutlineChannels) {
  // A sub-canvas with one channel of its own: the graphic's nearest canvas gets the rest.
  SceneObject& group = runtime_.scene().create("Group", canvasObject_);
  auto& inner = group.addComponent<Canvas>();
  inner.additionalShaderChannels = ShaderChannels::TexCoord2;
  SceneObject& label = element("Label", {10, 10}, {}, &group).sceneObject();
  Image& image = label.addComponent<Image>();
  // Before: the canvas strips what the outline writes.
  auto& outline = label.addComponent<UITextureOutline>();
  EXPECT_EQ(inner.additionalShaderChannels, kAllOutlineChannels);
  EXPECT_EQ(canvas_->additionalShaderChannels, ShaderChannels::None);  // the root is not touched

  outline.OutlineWidth = 1;
  outline.OutlineColor = {0.1f, 0.2f, 0.3f, 0.4f};
  // The colour split waits for the refresh, which ran on the first enable (with black).
  auto mesh = image.buildMesh();
  ASSERT_FALSE(mesh.vertices.empty());
  EXPECT_EQ(mesh.vertices[0].uv3, (engine::Vec4{0, 0, 0, 0}));
  EXPECT_EQ(mesh.vertices[0].tangent, (engine::Vec4{0, 0, 0, 1}));
  EXPECT_EQ(mesh.vertices[0].normal, (Vec3{0, 0, 1}));  // channels kept by the canvas
  outline.setEnabled(false);
  outline.setEnabled(true);  // not a first enable: still no refresh
  EXPECT_EQ(image.buildMesh().vertices[0].uv3, (engine::Vec4{0, 0, 0, 0}));
  outline._Refresh();
  EXPECT_EQ(image.buildMesh().vertices[0].uv3, (engine::Vec4{0.1f, 0.2f, 0, 0}));

  // A line on the root canvas does the same there.
  SceneObject& lineObject = element("Line", {10, 10}).sceneObject();
  lineObject.addComponent<Image>();
  lineObject.addComponent<CornerLine>();
  EXPECT_EQ(canvas_->additionalShaderChannels, kAllOutlineChannels);
}

TEST_F(OutlineComponentsTest, TemplateValuesCountAsSetBeforeCreationAndFirstEnable) {
  SceneObject& o = fromTemplate(R"({"name": "Title", "rect": {"size": [40, 20]},
    "components": [{"type": "Text"},
                   {"type": "UITextureOutline", "fields": {"OutlineColor": [1, 0.5, 0.25, 1],
                                                           "OutlineWidth": 2}},
                   {"type": "CornerLine", "fields": {"LineColor": [0, 1, 0], "LineWidth": 8}}]})");
  auto* outline = o.getComponent<UITextureOutline>();
  ASSERT_NE(outline, nullptr);
  EXPECT_FLOAT_EQ(outline->OutlineWidth, 2);
  EXPECT_EQ(outline->OutlineColorRG, (Vec2{1, 0.5f}));
  EXPECT_EQ(outline->OutlineColorBA, (engine::Vec4{0, 0, 0.25f, 1}));
  auto* line = o.getComponent<CornerLine>();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->LineColor, (engine::Color{0, 1, 0, 1}));
  EXPECT_FLOAT_EQ(line->LineWidth, 8);
}

TEST_F(OutlineComponentsTest, GraphicOutlineGivesANewMaterialWithTheShaderOfItsType) {
  // From a template (the image's own material set first, as a prefab's would be).
  const struct {
    const char* otype;
    const char* shader;  // null: the graphic keeps its material
  } cases[] = {{"0", GraphicOutline::kRawShader},
               {"1", GraphicOutline::kOutShader},
               {"2", nullptr},
               {"-1", nullptr}};
  const auto own = std::make_shared<engine::Material>("UI/Default");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.otype);
    SceneObject& o = fromTemplate(std::string(R"({"name": "Outlined", "components": [
        {"type": "Image"}, {"type": "GraphicOutline", "fields": {"otype": )") +
                                  c.otype + "}}]}");
    Image* image = o.getComponent<Image>();
    ASSERT_NE(image, nullptr);
    if (c.shader) {
      ASSERT_NE(image->material, nullptr);
      EXPECT_EQ(image->material->shader(), c.shader);
    } else {
      EXPECT_EQ(image->material, nullptr);
    }
  }
  // Added by a script, it acts at once with its default type; a later otype changes nothing.
  SceneObject& o = element("Graphic", {10, 10}).sceneObject();
  Image& image = o.addComponent<Image>();
  image.material = own;
  auto& added = o.addComponent<GraphicOutline>();
  ASSERT_NE(image.material, own);
  EXPECT_EQ(image.material->shader(), GraphicOutline::kRawShader);
  EXPECT_EQ(own->shader(), "UI/Default");  // a new material, not the shared one changed
  added.otype = GraphicOutline::Out;
  EXPECT_EQ(image.material->shader(), GraphicOutline::kRawShader);
  // No graphic on the object: nothing to give a material to.
  SceneObject& bare = runtime_.scene().create("Bare", canvasObject_);
  EXPECT_NO_THROW(bare.addComponent<GraphicOutline>());
}

TEST_F(OutlineComponentsTest, RefreshPlacesTheGraphicOnTheScreenThroughTheCamera) {
  SceneObject& o = element("Line", {10, 10}, {120, -300}).sceneObject();
  o.addComponent<Image>();
  auto& line = o.addComponent<CornerLine>();
  EXPECT_EQ(line.camPos, (Vec3{0, 0, 0}));  // no camera: left as it was
  line.meshDirty = false;

  // The canvas camera: the element's offset from the screen centre, in pixels.
  line.UICam = &canvas_->worldCamera();
  line.Refresh();
  EXPECT_EQ(line.camPos, (Vec3{120, -300, engine::Camera::kCanvasPlaneDistance}));
  EXPECT_TRUE(line.meshDirty);

  // A camera seeing twice the area: half the pixels; centred elsewhere: shifted.
  auto& wide = runtime_.scene().create("Wide").addComponent<engine::Camera>();
  wide.setPosition({540 + 100, 960, -10});
  wide.setOrthographicSize(1920);
  line.UICam = &wide;
  line.Refresh();
  EXPECT_EQ(line.camPos, (Vec3{(120 - 100) / 2.0f, -300 / 2.0f, 10}));

  // A camera that was destroyed counts as none.
  const Vec3 before = line.camPos;
  wide.sceneObject().destroy();
  frames(1);
  line.Refresh();
  EXPECT_EQ(line.camPos, before);
}

}  // namespace
}  // namespace morvane
