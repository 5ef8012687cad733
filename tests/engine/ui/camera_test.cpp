/*
 * Checks how cameras map between world units and screen pixels, and in which order a frame
 * announces canvases and cameras. A canvas camera follows the screen, so world units and pixels
 * coincide; a camera with its own view scales around its position by its orthographic size. Points
 * are mapped to the screen and back, which ties the two conversions to each other. The last test
 * listens to the render events and compares the recorded order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine::testing {
namespace {

RuntimeOptions screenOf(int width, int height) {
  RuntimeOptions o;
  o.profile.screen.width = width;
  o.profile.screen.height = height;
  return o;
}

// The tolerance absorbs float rounding in the conversions; the label tells which screen or
// direction failed.
void expectNear(Vec3 got, Vec3 want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << what;
  EXPECT_NEAR(got.y, want.y, 1e-3) << what;
  EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}

TEST(CameraTest, CanvasCameraMapsElementsToThePixelsTheyCover) {
  struct Case {
    int width, height;
    float scaleFactor;
  };
  for (const Case c : {Case{1080, 1920, 1}, Case{1280, 720, 2}}) {
    Runtime rt(screenOf(c.width, c.height));
    SceneObject& root = rt.scene().create("Canvas");
    auto& canvas = root.addComponent<Canvas>();
    canvas.setScaleFactor(c.scaleFactor);
    auto& e = rt.scene().create("Box", &root).addComponent<UIElement>();
    e.setSizeDelta({40, 20});
    e.setAnchoredPosition({100, -50});
    // Made on request if the canvas has none yet, then kept as a component on the canvas object.
    Camera& camera = canvas.worldCamera();
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(camera.pixelWidth(), c.width) << what;
    EXPECT_EQ(camera.pixelHeight(), c.height) << what;
    EXPECT_TRUE(camera.followsScreen()) << what;
    // Asked twice, the same camera.
    EXPECT_EQ(&canvas.worldCamera(), &camera) << what;
    for (Vec2 corner : e.worldCorners()) {
      const Vec3 screen = camera.worldToScreenPoint({corner.x, corner.y, 0});
      // The canvas draws its world units as pixels from the bottom-left.
      expectNear(screen, {corner.x, corner.y, Camera::kCanvasPlaneDistance}, what);
      // The screen point's z is the distance in front of the camera and has to be passed back in,
      // or the point would not return to its own world depth.
      expectNear(camera.screenToWorldPoint(screen), {corner.x, corner.y, 0}, what);
    }
    // The box's centre in pixels: the screen centre plus its offset at the canvas' scale.
    const Vec2 centre = e.localPointToWorld({0, 0});
    const Vec3 screen = camera.worldToScreenPoint({centre.x, centre.y, 0});
    // At 1280 x 720 with scale 2 the centre lands at 640 + 200 = 840 and 360 - 100 = 260.
    EXPECT_NEAR(screen.x, c.width / 2.0f + 100 * c.scaleFactor, 1e-3) << what;
    EXPECT_NEAR(screen.y, c.height / 2.0f - 50 * c.scaleFactor, 1e-3) << what;
    EXPECT_TRUE(e.containsScreenPoint({screen.x, screen.y})) << what;
  }
}

TEST(CameraTest, OwnViewScalesAroundItsCentre) {
  Runtime rt(screenOf(800, 600));
  Camera& camera = rt.scene().create("Cam").addComponent<Camera>();
  camera.setPosition({10, 20, -5});
  camera.setOrthographicSize(3);  // 6 units over 600 pixels: 100 pixels per unit
  EXPECT_FALSE(camera.followsScreen());
  // For the world point {9, 17, 2}: x is 400 - 1 * 100 = 300, y is 300 - 3 * 100 = 0, and the
  // depth is 2 - (-5) = 7.
  const struct {
    Vec3 world, screen;
  } cases[] = {
      {{10, 20, 0}, {400, 300, 5}},   // the centre is the screen centre
      {{11, 20, 0}, {500, 300, 5}},   // one unit right
      {{9, 17, 2}, {300, 0, 7}},      // bottom edge, further away
      {{14, 23, -5}, {800, 600, 0}},  // top-right corner, in the camera's plane
  };
  for (const auto& c : cases) {
    expectNear(camera.worldToScreenPoint(c.world), c.screen, "to screen");
    expectNear(camera.screenToWorldPoint(c.screen), c.world, "to world");
  }
  // Writing the size alone keeps the centre it had.
  Camera& other = rt.scene().create("Other").addComponent<Camera>();
  // Following the screen first centres the camera on (400, 300). Size 600 then shows 1200 units
  // over 600 pixels, so 200 units to the right become 100 pixels.
  other.followScreen();
  other.setOrthographicSize(600);
  expectNear(other.position(), {400, 300, -Camera::kCanvasPlaneDistance}, "kept centre");
  expectNear(other.worldToScreenPoint({400 + 200, 300, 0}), {400 + 100, 300, 100}, "half scale");
}

TEST(CameraTest, RenderPassAnnouncesCanvasesThenEachCameraInOrder) {
  Runtime rt(screenOf(1080, 1920));
  SceneObject& root = rt.scene().create("Canvas");
  auto& canvas = root.addComponent<Canvas>();
  rt.step();
  // Nobody listens: no camera is made for the canvas.
  EXPECT_EQ(root.getComponent<Camera>(), nullptr);

  std::vector<std::string> seen;
  auto name = [](Camera& c) { return c.sceneObject().name(); };
  Canvas::willRenderCanvases().addListener([&] { seen.push_back("canvases"); });
  // The returned handle is kept because removeListener needs it to pick out this one listener.
  const auto cull =
      Camera::onPreCull().addListener([&](Camera& c) { seen.push_back("cull " + name(c)); });
  Camera::onPreRender().addListener([&](Camera& c) { seen.push_back("render " + name(c)); });
  Camera::onPostRender().addListener([&](Camera& c) { seen.push_back("post " + name(c)); });
  Camera& extra = rt.scene().create("Extra").addComponent<Camera>();
  // With listeners present, this step makes the canvas camera. All three events of one camera come
  // before the first event of the next.
  rt.step();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"canvases", "cull Canvas", "render Canvas", "post Canvas",
                                      "cull Extra", "render Extra", "post Extra"}));
  EXPECT_EQ(root.getComponent<Camera>(), &canvas.worldCamera());

  // A disabled camera is skipped; a removed listener is not called.
  seen.clear();
  extra.setEnabled(false);
  Camera::onPreCull().removeListener(cull);
  rt.step();
  // Only the cull listener is gone: the canvas camera's other two events still arrive, and Extra
  // sends none.
  EXPECT_EQ(seen, (std::vector<std::string>{"canvases", "render Canvas", "post Canvas"}));
}

}  // namespace
}  // namespace morvane::engine::testing
