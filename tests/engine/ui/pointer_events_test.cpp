#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/rect_mask.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

// Records every pointer event it receives as "name:event".
class Recorder : public Component,
                 public PointerEnterHandler,
                 public PointerExitHandler,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public InitializePotentialDragHandler,
                 public BeginDragHandler,
                 public DragHandler,
                 public EndDragHandler,
                 public SelectHandler,
                 public DeselectHandler {
 public:
  explicit Recorder(std::vector<std::string>& log) : Component(FrameHooks::None), log_(log) {}
  void note(const char* what) { log_.push_back(sceneObject().name() + ":" + what); }
  void onPointerEnter(PointerEventData&) override { note("enter"); }
  void onPointerExit(PointerEventData&) override { note("exit"); }
  void onPointerDown(PointerEventData&) override { note("down"); }
  void onPointerUp(PointerEventData&) override { note("up"); }
  void onPointerClick(PointerEventData&) override { note("click"); }
  void onInitializePotentialDrag(PointerEventData&) override { note("potential"); }
  void onBeginDrag(PointerEventData&) override { note("begin"); }
  void onDrag(PointerEventData& e) override {
    log_.push_back(sceneObject().name() + ":drag " + std::to_string(static_cast<int>(e.delta.x)));
  }
  void onEndDrag(PointerEventData&) override { note("end"); }
  void onSelect(PointerEventData&) override { note("select"); }
  void onDeselect(PointerEventData&) override { note("deselect"); }

 private:
  std::vector<std::string>& log_;
};

// Takes only clicks, to show that a drag goes to an ancestor while the press stays below.
class ClickOnly : public Component,
                  public PointerClickHandler,
                  public PointerDownHandler,
                  public PointerUpHandler {
 public:
  explicit ClickOnly(std::vector<std::string>& log) : Component(FrameHooks::None), log_(log) {}
  void onPointerClick(PointerEventData&) override {
    log_.push_back(sceneObject().name() + ":click");
  }
  void onPointerDown(PointerEventData&) override { log_.push_back(sceneObject().name() + ":down"); }
  void onPointerUp(PointerEventData&) override { log_.push_back(sceneObject().name() + ":up"); }

 private:
  std::vector<std::string>& log_;
};

class PointerEventsTest : public UITest {
 protected:
  Image& image(const char* name, Vec2 size, Vec2 pos, SceneObject* parent = nullptr) {
    UIElement& e = element(name, size, pos, parent);
    return e.sceneObject().addComponent<Image>();
  }
  Input& input() { return Input::instance(); }
  std::vector<std::string> log_;
};

TEST_F(PointerEventsTest, RaycastFindsTheTopmostTargetThatTakesPointers) {
  Image& back = image("Back", {400, 400}, {});
  Image& front = image("Front", {100, 100}, {});
  Image& ghost = image("Ghost", {100, 100}, {});
  ghost.raycastTarget = false;  // drawn last but lets pointers through
  EventSystem& es = EventSystem::current();
  const Vec2 centre{540, 960};
  EXPECT_EQ(es.raycast(centre), &front.sceneObject());
  EXPECT_EQ(es.raycast({540 + 150, 960}), &back.sceneObject());
  EXPECT_EQ(es.raycast({10, 10}), nullptr);

  front.sceneObject().setActive(false);
  EXPECT_EQ(es.raycast(centre), &back.sceneObject());
  front.sceneObject().setActive(true);
  // A canvas group that does not block raycasts lets them through to what is below.
  front.sceneObject().addComponent<CanvasGroup>().blocksRaycasts = false;
  EXPECT_EQ(es.raycast(centre), &back.sceneObject());

  // A rectangle mask clips its children for pointers too.
  UIElement& viewport = element("Viewport", {50, 50}, {});
  viewport.sceneObject().addComponent<RectMask>();
  Image& inside = image("Content", {300, 300}, {}, &viewport.sceneObject());
  EXPECT_EQ(es.raycast(centre), &inside.sceneObject());
  EXPECT_EQ(es.raycast({540 + 100, 960}), &back.sceneObject());
  // A later sibling canvas order: a canvas with a higher sorting order is on top.
  SceneObject& overlay = runtime_.scene().create("Overlay");
  overlay.addComponent<Canvas>().sortingOrder = 5;
  UIElement& cover = element("Cover", {10, 10}, {}, &overlay);
  cover.sceneObject().addComponent<Image>();
  runtime_.scene().root(0).setSiblingIndex(runtime_.scene().rootCount() - 1);
  EXPECT_EQ(es.raycast(centre), &cover.sceneObject());
}

TEST_F(PointerEventsTest, PressDragAndReleaseDeliverEventsInOrder) {
  Image& target = image("Target", {200, 200}, {});
  target.sceneObject().addComponent<Recorder>(log_);
  input().touchDown({540, 960});
  input().touchMove({545, 960});  // under the drag threshold: no drag yet
  input().touchMove({560, 960});  // past it: begin drag, then the step
  input().touchMove({700, 960});  // leaves the rectangle while dragging
  input().touchUp({700, 960});
  frames(1);
  const std::vector<std::string> expected{
      "Target:enter",   "Target:select", "Target:down",     "Target:potential", "Target:begin",
      "Target:drag 15", "Target:exit",   "Target:drag 140", "Target:up",        "Target:end"};
  EXPECT_EQ(log_, expected);

  // A tap is press and release with a click between; the object stays selected.
  log_.clear();
  input().tap({540, 960});
  frames(1);
  const std::vector<std::string> tap{"Target:enter", "Target:down",  "Target:potential",
                                     "Target:up",    "Target:click", "Target:exit"};
  EXPECT_EQ(log_, tap);
  EXPECT_EQ(EventSystem::current().currentSelected(), &target.sceneObject());
  // Pressing nothing deselects.
  log_.clear();
  input().tap({10, 10});
  frames(1);
  EXPECT_EQ(log_, std::vector<std::string>{"Target:deselect"});
}

TEST_F(PointerEventsTest, ADragTakenByAnAncestorReleasesThePressBelowWithoutAClick) {
  Image& list = image("List", {400, 400}, {});
  list.sceneObject().addComponent<Recorder>(log_);
  Image& item = image("Item", {100, 100}, {}, &list.sceneObject());
  item.sceneObject().addComponent<ClickOnly>(log_);
  input().touchDown({540, 960});
  input().touchMove({540, 990});
  input().touchUp({540, 990});
  frames(1);
  // The item took the press; when the list's drag begins the press is released (up, no
  // click later), and the release then has no press to deliver to.
  const std::vector<std::string> expected{"List:enter",     "List:select", "Item:down",
                                          "List:potential", "List:begin",  "Item:up",
                                          "List:drag 0",    "List:end",    "List:exit"};
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "Item:click"), 0);
}

TEST_F(PointerEventsTest, ButtonsClickOnlyWhenReleasedOverThemAndInteractable) {
  Image& img = image("Play", {200, 80}, {0, -300});
  Button& button = img.sceneObject().addComponent<Button>();
  int clicks = 0;
  button.onClick.addListener([&] { ++clicks; });
  input().tap({540, 660});
  frames(1);
  EXPECT_EQ(clicks, 1);
  // Released elsewhere: no click.
  input().touchDown({540, 660});
  input().touchMove({540, 1500});
  input().touchUp({540, 1500});
  frames(1);
  EXPECT_EQ(clicks, 1);
  button.setInteractable(false);
  input().tap({540, 660});
  frames(1);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace morvane::engine::testing
