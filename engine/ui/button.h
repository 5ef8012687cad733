#pragma once

#include <string>

#include "engine/component.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

class Graphic;

// A clickable element: a click on it (press and release over it, no drag away) invokes onClick
// while it is interactable. Its target graphic (the graphic on its object unless set) is tinted
// by state: normal, highlighted (hovered), pressed, disabled.
class Button : public Component,
               public PointerDownHandler,
               public PointerUpHandler,
               public PointerEnterHandler,
               public PointerExitHandler,
               public PointerClickHandler,
               public SelectHandler {
 public:
  enum class State { Normal, Highlighted, Pressed, Disabled };
  Button() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Button"; }

  UIEvent<> onClick;
  bool interactable() const { return interactable_; }
  void setInteractable(bool on);
  Graphic* targetGraphic = nullptr;  // the graphic on the object when null
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  State state() const;
  // The colour the state gives (multiplied into the target graphic's drawn colour).
  Color stateColor() const;

  // Invokes onClick as a click would (when active and interactable).
  void press();

  void onPointerDown(PointerEventData& e) override;
  void onPointerUp(PointerEventData& e) override;
  void onPointerEnter(PointerEventData& e) override;
  void onPointerExit(PointerEventData& e) override;
  void onPointerClick(PointerEventData& e) override;
  void onSelect(PointerEventData& e) override;

 private:
  bool interactable_ = true;
  bool down_ = false;
  bool inside_ = false;
};

}  // namespace morvane::engine
