#pragma once

#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_element.h"
#include "engine/ui/ui_event.h"
#include "luabind/ref.h"

namespace morvane {

class LuaBehaviour;
class WrapScroll;

// A click that tolerates a small movement: released within `restrict` screen pixels of the
// press while a finger moves, or inside the middle `slideRatio` of the rectangle otherwise.
class ClickPointerRaw : public engine::Component,
                        public engine::PointerDownHandler,
                        public engine::PointerUpHandler {
 public:
  ClickPointerRaw() : ClickPointerRaw(engine::FrameHooks::None) {}
  std::string typeName() const override { return "ClickPointerRaw"; }

  engine::UIEvent<> onClick;
  float restrict = 10;
  bool blockmove = false;
  engine::Vec2 slideRatio{0.5f, 0.5f};
  engine::Ref<engine::UIElement> rtRect;
  engine::Vec2 slideSize;
  engine::Vec2 pivotSize;
  engine::Ref<WrapScroll> wscroll;
  engine::Ref<engine::ScrollView> rscroll;
  double pointerStamp = 0;
  bool pressed = false;
  bool invoked = false;
  // Set once a scroll view given to SetRectScroll logs its moves (once per process).
  static bool changefuncregistered;

  void SetWrapScroll(WrapScroll* list);
  void SetRectScroll(engine::ScrollView* view);
  // Measures the rectangle (the first frame does it; also after the element's size changes).
  void measure();
  // Invokes every onClick listener.
  void fireClick();

  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;

 protected:
  explicit ClickPointerRaw(engine::FrameHooks hooks) : engine::Component(hooks) {}
  void onStart() override { measure(); }
  // The screen point in the rectangle's space relative to its centre.
  engine::Vec2 fromCentre(engine::Vec2 screen);
};

// A click inside a carousel that hands a drag over to the carousel: once the press moves past
// half the item (slideSize), the press will not click and the carousel scrolls instead.
class ClickPointer : public ClickPointerRaw,
                     public engine::BeginDragHandler,
                     public engine::DragHandler,
                     public engine::EndDragHandler,
                     public engine::PointerExitHandler {
 public:
  enum class DRAG_STATE { None = 0, Begin = 1, Moving = 2, End = 3 };

  ClickPointer() : ClickPointerRaw(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "ClickPointer"; }

  engine::Vec2 startPos;
  bool dragging = false;
  std::optional<engine::PointerEventData> m_pointerData;
  DRAG_STATE m_dragState = DRAG_STATE::None;

  void onPointerDown(engine::PointerEventData& e) override;
  void onPointerUp(engine::PointerEventData& e) override;
  void onBeginDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;
  void onPointerExit(engine::PointerEventData&) override {}
  // Hands the stored event's movement to the carousel when it goes past the item's middle;
  // true when it did. Clears the stored event.
  bool moveCheck();
  // One frame's work (the update runs it).
  void step();

 protected:
  void onUpdate() override { step(); }

 private:
  void finish();
};

// LuaBehaviour's click wiring on a click pointer's onClick: func([table,] cp). The recorded form
// replaces the pointer's other listeners and can be removed with RemoveClick(cp's object).
void addClickPointer(LuaBehaviour& behaviour, ClickPointerRaw* cp, luabind::LuaFunction func,
                     luabind::LuaTable table, bool record);

}  // namespace morvane
