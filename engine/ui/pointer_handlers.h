#pragma once

#include "engine/input.h"
#include "engine/ui/pointer_event_data.h"

namespace morvane::engine {

// Interfaces components implement to receive pointer events. The pointer-event system calls
// the first object from the one hit up through its ancestors that has a component with the
// handler, and every such component on that object.
struct PointerEnterHandler {
  virtual ~PointerEnterHandler() = default;
  virtual void onPointerEnter(PointerEventData& e) = 0;
};
struct PointerExitHandler {
  virtual ~PointerExitHandler() = default;
  virtual void onPointerExit(PointerEventData& e) = 0;
};
struct PointerDownHandler {
  virtual ~PointerDownHandler() = default;
  virtual void onPointerDown(PointerEventData& e) = 0;
};
struct PointerUpHandler {
  virtual ~PointerUpHandler() = default;
  virtual void onPointerUp(PointerEventData& e) = 0;
};
struct PointerClickHandler {
  virtual ~PointerClickHandler() = default;
  virtual void onPointerClick(PointerEventData& e) = 0;
};
struct InitializePotentialDragHandler {
  virtual ~InitializePotentialDragHandler() = default;
  virtual void onInitializePotentialDrag(PointerEventData& e) = 0;
};
struct BeginDragHandler {
  virtual ~BeginDragHandler() = default;
  virtual void onBeginDrag(PointerEventData& e) = 0;
};
struct DragHandler {
  virtual ~DragHandler() = default;
  virtual void onDrag(PointerEventData& e) = 0;
};
struct EndDragHandler {
  virtual ~EndDragHandler() = default;
  virtual void onEndDrag(PointerEventData& e) = 0;
};
struct DropHandler {
  virtual ~DropHandler() = default;
  virtual void onDrop(PointerEventData& e) = 0;
};
struct SelectHandler {
  virtual ~SelectHandler() = default;
  virtual void onSelect(PointerEventData& e) = 0;
};
struct DeselectHandler {
  virtual ~DeselectHandler() = default;
  virtual void onDeselect(PointerEventData& e) = 0;
};
struct UpdateSelectedHandler {
  virtual ~UpdateSelectedHandler() = default;
  virtual void onUpdateSelected(PointerEventData& e) = 0;
};
struct ScrollHandler {
  virtual ~ScrollHandler() = default;
  virtual void onScroll(PointerEventData& e) = 0;
};

// The selected object's component that takes typed text and keys while it edits (a text field).
struct TextInputHandler {
  virtual ~TextInputHandler() = default;
  // False when it is not editing: the input is then nobody's.
  virtual bool onTextInput(const TextInputEvent& e) = 0;
};

}  // namespace morvane::engine
