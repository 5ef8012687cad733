// The engine's UI, pointer input, audio and tween classes, under the global table "Engine".
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/audio/audio_source.h"
#include "engine/input.h"
#include "engine/render/snapshot.h"
#include "engine/runtime.h"
#include "engine/skeletal/skeleton_graphic.h"
#include "engine/template/scene_template.h"
#include "engine/tween/tween_manager.h"
#include "engine/tween/tweens.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_element.h"
#include "luabind/luabind.h"
#include "src/scripting/host_bindings.h"
#include "src/scripting/skeletal_bindings.h"

namespace morvane {

namespace {
using namespace engine;
using luabind::Class;
using luabind::defaults;
using luabind::Value;

struct InputTag {};
struct TweenTag {};
struct SnapshotTag {};

std::shared_ptr<Sprite> spriteFromAsset(const Asset& asset) {
  return Sprite::fromImage(asset.name(), asset.bytes());
}

void bindComponent(luabind::Interpreter& lua) {
  Class<Component>(lua, "Engine.Component")
      .property("sceneObject", [](Component& c) { return &c.sceneObject(); })
      .property(
          "enabled", [](Component& c) { return c.enabled(); },
          [](Component& c, bool on) { c.setEnabled(on); })
      .property("typeName", [](Component& c) { return c.typeName(); })
      .method("Destroy", [](Component& c) { c.destroy(); });
}

void bindUIElement(luabind::Interpreter& lua) {
  Class<UIElement>(lua, "Engine.UIElement")
      .base<Component>()
      .property("anchorMin", &UIElement::anchorMin, &UIElement::setAnchorMin)
      .property("anchorMax", &UIElement::anchorMax, &UIElement::setAnchorMax)
      .property("pivot", &UIElement::pivot, &UIElement::setPivot)
      .property("anchoredPosition", &UIElement::anchoredPosition, &UIElement::setAnchoredPosition)
      .property("sizeDelta", &UIElement::sizeDelta, &UIElement::setSizeDelta)
      .property("offsetMin", &UIElement::offsetMin, &UIElement::setOffsetMin)
      .property("offsetMax", &UIElement::offsetMax, &UIElement::setOffsetMax)
      .property("rect", &UIElement::rect)
      .property("size", &UIElement::size)
      .property("worldRect", &UIElement::worldRect)
      .method("SetSize", &UIElement::setSize)
      .method("SetSizeWithCurrentAnchors", &UIElement::setSizeWithCurrentAnchors)
      .method("StretchToParent", &UIElement::stretchToParent)
      .method("GetWorldCorners",
              [](UIElement& e) {
                const auto c = e.worldCorners();
                return std::vector<Vec2>(c.begin(), c.end());
              })
      // The point in the rectangle (relative to its pivot), or nil when it cannot be mapped.
      .method("ScreenPointToLocal",
              [](UIElement& e, Vec2 screen) {
                Vec2 local;
                return screenPointToLocalPointInRectangle(e, screen, local) ? Value::host(local)
                                                                            : Value();
              })
      .method("ContainsScreenPoint", &UIElement::containsScreenPoint);
}

void bindCanvas(luabind::Interpreter& lua) {
  Class<Canvas>(lua, "Engine.Canvas")
      .base<Component>()
      .property("scaleFactor", &Canvas::scaleFactor, &Canvas::setScaleFactor)
      .field("sortingOrder", &Canvas::sortingOrder)
      .property("isRootCanvas", &Canvas::isRootCanvas);
}

void bindCanvasScaler(luabind::Interpreter& lua) {
  Class<CanvasScaler>(lua, "Engine.CanvasScaler")
      .base<Component>()
      .field("uiScaleMode", &CanvasScaler::uiScaleMode)
      .field("scaleFactor", &CanvasScaler::scaleFactor)
      .field("referenceResolution", &CanvasScaler::referenceResolution)
      .field("screenMatchMode", &CanvasScaler::screenMatchMode)
      .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
      .method("Apply", &CanvasScaler::apply)
      .enumeration<CanvasScaler::ScaleMode>(
          "ScaleMode", {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
                        {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize}});
}

void bindCanvasGroup(luabind::Interpreter& lua) {
  Class<CanvasGroup>(lua, "Engine.CanvasGroup")
      .base<Component>()
      .field("alpha", &CanvasGroup::alpha)
      .field("interactable", &CanvasGroup::interactable)
      .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

void bindRectMask(luabind::Interpreter& lua) {
  Class<RectMask>(lua, "Engine.RectMask").base<Component>();
}

void bindLayoutElement(luabind::Interpreter& lua) {
  Class<LayoutElement>(lua, "Engine.LayoutElement")
      .base<Component>()
      .field("ignoreLayout", &LayoutElement::ignoreLayout)
      .field("minWidth", &LayoutElement::minWidth)
      .field("minHeight", &LayoutElement::minHeight)
      .field("preferredWidth", &LayoutElement::preferredWidth)
      .field("preferredHeight", &LayoutElement::preferredHeight)
      .field("flexibleWidth", &LayoutElement::flexibleWidth)
      .field("flexibleHeight", &LayoutElement::flexibleHeight);
}

void bindLayoutGroup(luabind::Interpreter& lua) {
  Class<LayoutGroup>(lua, "Engine.LayoutGroup")
      .base<Component>()
      .property("padding",
                [](LayoutGroup& g) {
                  return std::vector<float>{g.padding.left, g.padding.right, g.padding.top,
                                            g.padding.bottom};
                })
      .method("SetPadding",
              [](LayoutGroup& g, float l, float r, float t, float b) {
                g.padding = {l, r, t, b};
              })
      .field("childAlignment", &LayoutGroup::childAlignment)
      .method("SetLayout", &LayoutGroup::setLayout)
      .property("preferredWidth", [](LayoutGroup& g) { return g.sizes(0).preferred; })
      .property("preferredHeight", [](LayoutGroup& g) { return g.sizes(1).preferred; });
}

void bindLinearLayoutGroup(luabind::Interpreter& lua) {
  Class<LinearLayoutGroup>(lua, "Engine.LinearLayoutGroup")
      .base<LayoutGroup>()
      .field("spacing", &LinearLayoutGroup::spacing)
      .field("childControlWidth", &LinearLayoutGroup::childControlWidth)
      .field("childControlHeight", &LinearLayoutGroup::childControlHeight)
      .field("childForceExpandWidth", &LinearLayoutGroup::childForceExpandWidth)
      .field("childForceExpandHeight", &LinearLayoutGroup::childForceExpandHeight)
      .field("reverseArrangement", &LinearLayoutGroup::reverseArrangement);
}

void bindHorizontalLayoutGroup(luabind::Interpreter& lua) {
  Class<HorizontalLayoutGroup>(lua, "Engine.HorizontalLayoutGroup").base<LinearLayoutGroup>();
}

void bindVerticalLayoutGroup(luabind::Interpreter& lua) {
  Class<VerticalLayoutGroup>(lua, "Engine.VerticalLayoutGroup").base<LinearLayoutGroup>();
}

void bindGridLayoutGroup(luabind::Interpreter& lua) {
  Class<GridLayoutGroup>(lua, "Engine.GridLayoutGroup")
      .base<LayoutGroup>()
      .field("cellSize", &GridLayoutGroup::cellSize)
      .field("spacing", &GridLayoutGroup::spacing)
      .field("startCorner", &GridLayoutGroup::startCorner)
      .field("startAxis", &GridLayoutGroup::startAxis)
      .field("constraint", &GridLayoutGroup::constraint)
      .field("constraintCount", &GridLayoutGroup::constraintCount);
}

void bindContentSizeFitter(luabind::Interpreter& lua) {
  Class<ContentSizeFitter>(lua, "Engine.ContentSizeFitter")
      .base<Component>()
      .field("horizontalFit", &ContentSizeFitter::horizontalFit)
      .field("verticalFit", &ContentSizeFitter::verticalFit)
      .method("Apply", &ContentSizeFitter::apply);
}

void bindScrollView(luabind::Interpreter& lua) {
  Class<ScrollView>(lua, "Engine.ScrollView")
      .base<Component>()
      .property(
          "content", [](ScrollView& s) { return s.content; },
          [](ScrollView& s, UIElement* e) { s.content = e; })
      .property(
          "viewport", [](ScrollView& s) { return s.viewport; },
          [](ScrollView& s, UIElement* e) { s.viewport = e; })
      .field("horizontal", &ScrollView::horizontal)
      .field("vertical", &ScrollView::vertical)
      .field("movementType", &ScrollView::movementType)
      .field("elasticity", &ScrollView::elasticity)
      .field("inertia", &ScrollView::inertia)
      .field("decelerationRate", &ScrollView::decelerationRate)
      .field("velocity", &ScrollView::velocity)
      .property("dragging", &ScrollView::dragging)
      .property("normalizedPosition", &ScrollView::normalizedPosition,
                &ScrollView::setNormalizedPosition)
      .method("StopMovement", &ScrollView::stopMovement)
      .method("AddValueChangedListener",
              [](ScrollView& s, std::function<void(Vec2)> fn) {
                return s.onValueChanged.addListener(std::move(fn));
              })
      .method("RemoveValueChangedListener", [](ScrollView& s, double id) {
        s.onValueChanged.removeListener(static_cast<UIEvent<Vec2>::Id>(id));
      });
}

void bindGraphic(luabind::Interpreter& lua) {
  Class<Graphic>(lua, "Engine.Graphic")
      .base<Component>()
      .property("color", &Graphic::color, &Graphic::setColor)
      .property("alpha", &Graphic::alpha, &Graphic::setAlpha)
      .field("raycastTarget", &Graphic::raycastTarget)
      .property("preferredWidth", &Graphic::preferredWidth)
      .property("preferredHeight", &Graphic::preferredHeight)
      .property("vertexCount", [](Graphic& g) { return g.buildMesh().vertices.size(); });
}

void bindImage(luabind::Interpreter& lua) {
  Class<Image>(lua, "Engine.Image")
      .base<Graphic>()
      .property("fillAmount", &Image::fillAmount, &Image::setFillAmount)
      .field("type", &Image::type)
      .field("fillMethod", &Image::fillMethod)
      .field("fillOrigin", &Image::fillOrigin)
      .field("fillClockwise", &Image::fillClockwise)
      .field("preserveAspect", &Image::preserveAspect)
      .property("spriteName", [](Image& i) { return i.sprite ? i.sprite->name() : std::string(); })
      // A sprite from an image asset's bytes; false (sprite unchanged) when they do not decode.
      .method("SetSprite",
              [](Image& i, Asset* asset) {
                if (!asset) {
                  i.sprite = nullptr;
                  return true;
                }
                auto sprite = spriteFromAsset(*asset);
                if (!sprite) return false;
                i.sprite = std::move(sprite);
                return true;
              })
      .method("SetNativeSize", &Image::setNativeSize)
      .enumeration<Image::Type>("Type", {{"Simple", Image::Type::Simple},
                                         {"Sliced", Image::Type::Sliced},
                                         {"Filled", Image::Type::Filled}})
      .enumeration<Image::FillMethod>("FillMethod", {{"Horizontal", Image::FillMethod::Horizontal},
                                                     {"Vertical", Image::FillMethod::Vertical},
                                                     {"Radial90", Image::FillMethod::Radial90},
                                                     {"Radial180", Image::FillMethod::Radial180},
                                                     {"Radial360", Image::FillMethod::Radial360}});
}

void bindRawImage(luabind::Interpreter& lua) {
  Class<RawImage>(lua, "Engine.RawImage")
      .base<Graphic>()
      .field("uvRect", &RawImage::uvRect)
      .method("SetTexture", [](RawImage& r, Asset* asset) {
        if (!asset) {
          r.texture = nullptr;
          return true;
        }
        auto texture = std::make_shared<Texture>(0, 0);
        if (!texture->loadImage(asset->bytes())) return false;
        r.texture = std::move(texture);
        return true;
      });
}

void bindText(luabind::Interpreter& lua) {
  Class<Text>(lua, "Engine.Text")
      .base<Graphic>()
      .field("text", &Text::text)
      .field("fontSize", &Text::fontSize)
      .field("fontStyle", &Text::fontStyle)
      .field("lineSpacing", &Text::lineSpacing)
      .field("supportRichText", &Text::supportRichText)
      .field("alignment", &Text::alignment)
      .field("horizontalOverflow", &Text::horizontalOverflow)
      .field("verticalOverflow", &Text::verticalOverflow)
      .property("fontName", [](Text& t) { return t.activeFont().name(); })
      .property("lineCount", [](Text& t) { return t.generate().lines().size(); })
      .method("SetFont", [](Text& t, Asset* asset) { return asset && t.setFontAsset(*asset); });
  luabind::Enum<TextAnchor>(lua, "Engine.TextAnchor")
      .value("UpperLeft", TextAnchor::UpperLeft)
      .value("UpperCenter", TextAnchor::UpperCenter)
      .value("UpperRight", TextAnchor::UpperRight)
      .value("MiddleLeft", TextAnchor::MiddleLeft)
      .value("MiddleCenter", TextAnchor::MiddleCenter)
      .value("MiddleRight", TextAnchor::MiddleRight)
      .value("LowerLeft", TextAnchor::LowerLeft)
      .value("LowerCenter", TextAnchor::LowerCenter)
      .value("LowerRight", TextAnchor::LowerRight);
  luabind::Enum<FontStyle>(lua, "Engine.FontStyle")
      .value("Normal", FontStyle::Normal)
      .value("Bold", FontStyle::Bold)
      .value("Italic", FontStyle::Italic)
      .value("BoldAndItalic", FontStyle::BoldAndItalic);
}

void bindButton(luabind::Interpreter& lua) {
  Class<Button>(lua, "Engine.Button")
      .base<Component>()
      .property("interactable", &Button::interactable, &Button::setInteractable)
      .method(
          "AddClickListener",
          [](Button& b, std::function<void()> fn) { return b.onClick.addListener(std::move(fn)); })
      .method(
          "RemoveClickListener",
          [](Button& b, double id) { b.onClick.removeListener(static_cast<UIEvent<>::Id>(id)); })
      .method("RemoveAllClickListeners", [](Button& b) { b.onClick.removeAllListeners(); })
      .property("clickListenerCount", [](Button& b) { return b.onClick.listenerCount(); })
      .method("Press", &Button::press);
}

// The listener methods of one of the field's string events.
template <UIEvent<std::string> InputField::*event>
double addTextListener(InputField& f, std::function<void(std::string)> fn) {
  return static_cast<double>((f.*event).addListener(std::move(fn)));
}
template <UIEvent<std::string> InputField::*event>
void removeTextListener(InputField& f, double id) {
  (f.*event).removeListener(static_cast<UIEvent<std::string>::Id>(id));
}

void bindInputField(luabind::Interpreter& lua) {
  using F = InputField;
  Class<InputField>(lua, "Engine.InputField")
      .base<Component>()
      .property(
          "text", [](F& f) { return f.text(); }, [](F& f, const std::string& t) { f.setText(t); })
      .doc("The field's text (cut to characterLimit when set; onValueChanged hears a change)")
      .property("displayedText", &F::displayedText)
      .doc("What the text component shows: the text, or asterisks for a password")
      .property(
          "textComponent", [](F& f) { return f.textComponent.get(); },
          [](F& f, Text* t) {
            f.textComponent = t;
            f.updateLabel();
          })
      .doc("The Text that shows the field's text")
      .property(
          "placeholder", [](F& f) { return f.placeholder.get(); },
          [](F& f, Graphic* g) {
            f.placeholder = g;
            f.updateLabel();
          })
      .doc("The graphic shown while the text is empty")
      .property("characterLimit", &F::characterLimit, &F::setCharacterLimit)
      .doc("Most UTF-16 units the text holds; 0 is no limit (a lower limit cuts the text)")
      .property(
          "contentType", [](F& f) { return f.contentType; },
          [](F& f, InputField::ContentType type) {
            f.contentType = type;
            f.updateLabel();  // a password shows masked at once
          })
      .doc("Engine.InputField.ContentType: Standard, IntegerNumber, DecimalNumber or Password")
      .field("lineType", &F::lineType)
      .doc("Engine.InputField.LineType: SingleLine, MultiLineSubmit or MultiLineNewline")
      .field("interactable", &F::interactable)
      .doc("Whether a click starts editing")
      .property("isFocused", &F::isFocused)
      .doc("Whether the field is being edited")
      .method("ActivateInputField", &F::activate)
      .doc("Starts editing, as a click does")
      .method("DeactivateInputField", &F::deactivate)
      .doc("Ends editing (onEndEdit hears the text)")
      .property(
          "onValidateInput", [](F& f) { return f.onValidateInput; },
          [](F& f, InputField::Validator fn) { f.onValidateInput = std::move(fn); })
      .doc(
          "function(text, charIndex, addedChar) -> char, called for every UTF-16 unit typed "
          "(numbers); 0 drops it; nil removes the function")
      .method("AddValueChangedListener", &addTextListener<&F::onValueChanged>)
      .doc("Adds function(text) called when the text changes; returns the listener's id")
      .method("RemoveValueChangedListener", &removeTextListener<&F::onValueChanged>)
      .doc("Removes a value-changed listener by id")
      .method("AddEndEditListener", &addTextListener<&F::onEndEdit>)
      .doc("Adds function(text) called when editing ends; returns the listener's id")
      .method("RemoveEndEditListener", &removeTextListener<&F::onEndEdit>)
      .doc("Removes an end-edit listener by id")
      .method("AddSubmitListener", &addTextListener<&F::onSubmit>)
      .doc("Adds function(text) called when Return ends editing; returns the listener's id")
      .method("RemoveSubmitListener", &removeTextListener<&F::onSubmit>)
      .doc("Removes a submit listener by id");
  luabind::Enum<InputField::ContentType>(lua, "Engine.InputField.ContentType")
      .value("Standard", InputField::ContentType::Standard)
      .value("IntegerNumber", InputField::ContentType::IntegerNumber)
      .value("DecimalNumber", InputField::ContentType::DecimalNumber)
      .value("Password", InputField::ContentType::Password);
  luabind::Enum<InputField::LineType>(lua, "Engine.InputField.LineType")
      .value("SingleLine", InputField::LineType::SingleLine)
      .value("MultiLineSubmit", InputField::LineType::MultiLineSubmit)
      .value("MultiLineNewline", InputField::LineType::MultiLineNewline);
}

void bindAudioSource(luabind::Interpreter& lua) {
  Class<AudioSource>(lua, "Engine.AudioSource")
      .base<Component>()
      .field("loop", &AudioSource::loop)
      .field("mute", &AudioSource::mute)
      .property("volume", &AudioSource::volume, &AudioSource::setVolume)
      .property("time", &AudioSource::time, &AudioSource::setTime)
      .property("isPlaying", &AudioSource::isPlaying)
      .property("clipName", [](AudioSource& s) { return s.clip ? s.clip->name() : std::string(); })
      .property("clipLength", [](AudioSource& s) { return s.clip ? s.clip->length() : 0.0; })
      // A clip from an audio asset (WAV or OGG Vorbis); false when its header does not read.
      .method("SetClip",
              [](AudioSource& s, Asset* asset) {
                if (!asset) {
                  s.clip = nullptr;
                  return true;
                }
                auto clip = AudioClip::fromAsset(*asset);
                if (!clip) return false;
                s.clip = std::move(clip);
                return true;
              })
      .method("Play", &AudioSource::play)
      .method("Stop", &AudioSource::stop)
      .method("Pause", &AudioSource::pause)
      .method("UnPause", &AudioSource::unPause);
}

void bindInput(luabind::Interpreter& lua) {
  Class<Touch>(lua, "Engine.Touch")
      .field("fingerId", &Touch::fingerId)
      .doc("The finger's id, kept from down to up")
      .field("position", &Touch::position)
      .doc("Screen position in pixels from the bottom-left corner")
      .field("deltaPosition", &Touch::deltaPosition)
      .doc("How far the finger moved this frame")
      .field("pressPosition", &Touch::pressPosition)
      .doc("Where the finger went down")
      .field("deltaTime", &Touch::deltaTime)
      .doc("Seconds between the finger's last two changes")
      .property("phase", [](Touch& t) { return std::string(Touch::phaseName(t.phase)); })
      .doc("Began, Moved, Stationary, Ended or Canceled");
  // Scripted touches for tests: applied at the next frame's pointer-event update.
  Class<InputTag>(lua, "Engine.Input")
      .staticMethod(
          "TouchDown",
          [](float x, float y, int f) {
            Input::instance().touchDown({x, y}, f);
          },
          defaults(0))
      .doc(
          "A scripted touch (finger id) goes down at a screen point, at the next frame's pointer "
          "update")
      .staticMethod(
          "TouchMove",
          [](float x, float y, int f) {
            Input::instance().touchMove({x, y}, f);
          },
          defaults(0))
      .doc("A scripted touch moves to a screen point")
      .staticMethod(
          "TouchUp",
          [](float x, float y, int f) {
            Input::instance().touchUp({x, y}, f);
          },
          defaults(0))
      .doc("A scripted touch lifts at a screen point")
      .staticMethod(
          "Tap",
          [](float x, float y, int f) {
            Input::instance().tap({x, y}, f);
          },
          defaults(0))
      .doc("A scripted tap (down and up) at a screen point")
      .staticMethod("TypeText", [](const std::string& text) { Input::instance().typeText(text); })
      .doc(
          "Types text into the field being edited at the next pointer update (a line feed acts "
          "as Return, \"\\b\" as Backspace)")
      .staticMethod("PressKey",
                    [](const std::string& name) {
                      auto key = TextInputEvent::keyNamed(name);
                      if (!key)
                        throw std::runtime_error("Engine.Input.PressKey: unknown key \"" + name +
                                                 "\" (Return, Backspace or Escape)");
                      Input::instance().pressKey(*key);
                    })
      .doc("Presses Return, Backspace or Escape in the field being edited")
      .staticProperty("touchCount", [] { return Input::instance().touchCount(); })
      .doc("How many touches are down")
      .staticMethod("GetTouchPosition",
                    [](int i) {
                      auto& in = Input::instance();
                      return i >= 0 && i < in.touchCount() ? Value::host(in.touch(i).position)
                                                           : Value();
                    })
      .doc("The screen position of a touch by index, or nil")
      .staticMethod("GetTouch",
                    [](int i) {
                      auto& in = Input::instance();
                      return i >= 0 && i < in.touchCount() ? Value::host(in.touch(i)) : Value();
                    })
      .doc("A copy of a touch by index (0 is the first finger down), or nil")
      .staticMethod("Raycast",
                    [](float x, float y) -> SceneObject* {
                      return EventSystem::current().raycast({x, y});
                    })
      .doc("The topmost UI object that takes pointer events at a screen point, or nil");
}

void bindTween(luabind::Interpreter& lua) {
  Class<Tween>(lua, "Engine.Tween")
      .method("SetEase", [](Tween& t, Ease e) { return &t.setEase(e); })
      .method("SetDelay", [](Tween& t, double s) { return &t.setDelay(s); })
      .method(
          "SetLoops", [](Tween& t, int n, LoopType type) { return &t.setLoops(n, type); },
          defaults(LoopType::Restart))
      .method("SetUpdate", [](Tween& t, bool unscaled) { return &t.setUpdate(unscaled); })
      .method("SetId", [](Tween& t, const std::string& id) { return &t.setId(id); })
      .method("OnComplete",
              [](Tween& t, std::function<void()> fn) { return &t.onComplete(std::move(fn)); })
      .method("OnUpdate",
              [](Tween& t, std::function<void()> fn) { return &t.onUpdate(std::move(fn)); })
      .method("OnStart",
              [](Tween& t, std::function<void()> fn) { return &t.onStart(std::move(fn)); })
      .method("OnKill", [](Tween& t, std::function<void()> fn) { return &t.onKill(std::move(fn)); })
      .method(
          "Kill", [](Tween& t, bool complete) { t.kill(complete); }, defaults(false))
      .method("Complete", [](Tween& t) { t.complete(); })
      .method("Pause", [](Tween& t) { t.pause(); })
      .method("Play", [](Tween& t) { t.play(); })
      .property("isActive", [](Tween& t) { return t.isActive(); })
      .property("isPlaying", [](Tween& t) { return t.isPlaying(); })
      .property("isComplete", [](Tween& t) { return t.isComplete(); })
      .property("duration", [](Tween& t) { return t.duration(); })
      .property("elapsed", [](Tween& t) { return t.elapsed(); });
  luabind::Enum<LoopType>(lua, "Engine.LoopType")
      .value("Restart", LoopType::Restart)
      .value("Yoyo", LoopType::Yoyo)
      .value("Incremental", LoopType::Incremental);
  {
    luabind::Enum<Ease> ease(lua, "Engine.Ease");
    const std::pair<const char*, Ease> eases[] = {{"Linear", Ease::Linear},
                                                  {"InSine", Ease::InSine},
                                                  {"OutSine", Ease::OutSine},
                                                  {"InOutSine", Ease::InOutSine},
                                                  {"InQuad", Ease::InQuad},
                                                  {"OutQuad", Ease::OutQuad},
                                                  {"InOutQuad", Ease::InOutQuad},
                                                  {"InCubic", Ease::InCubic},
                                                  {"OutCubic", Ease::OutCubic},
                                                  {"InOutCubic", Ease::InOutCubic},
                                                  {"InQuart", Ease::InQuart},
                                                  {"OutQuart", Ease::OutQuart},
                                                  {"InOutQuart", Ease::InOutQuart},
                                                  {"InQuint", Ease::InQuint},
                                                  {"OutQuint", Ease::OutQuint},
                                                  {"InOutQuint", Ease::InOutQuint},
                                                  {"InExpo", Ease::InExpo},
                                                  {"OutExpo", Ease::OutExpo},
                                                  {"InOutExpo", Ease::InOutExpo},
                                                  {"InCirc", Ease::InCirc},
                                                  {"OutCirc", Ease::OutCirc},
                                                  {"InOutCirc", Ease::InOutCirc},
                                                  {"InElastic", Ease::InElastic},
                                                  {"OutElastic", Ease::OutElastic},
                                                  {"InOutElastic", Ease::InOutElastic},
                                                  {"InBack", Ease::InBack},
                                                  {"OutBack", Ease::OutBack},
                                                  {"InOutBack", Ease::InOutBack},
                                                  {"InBounce", Ease::InBounce},
                                                  {"OutBounce", Ease::OutBounce},
                                                  {"InOutBounce", Ease::InOutBounce}};
    for (const auto& [name, value] : eases) ease.value(name, value);
  }
}

void bindSequence(luabind::Interpreter& lua) {
  Class<Sequence>(lua, "Engine.Sequence")
      .base<Tween>()
      .method("Append", [](Sequence& s, Tween* t) { return t ? &s.append(*t) : &s; })
      .method("Join", [](Sequence& s, Tween* t) { return t ? &s.join(*t) : &s; })
      .method("Insert", [](Sequence& s, double at, Tween* t) { return t ? &s.insert(at, *t) : &s; })
      .method("Prepend", [](Sequence& s, Tween* t) { return t ? &s.prepend(*t) : &s; })
      .method("AppendInterval", [](Sequence& s, double d) { return &s.appendInterval(d); })
      .method("PrependInterval", [](Sequence& s, double d) { return &s.prependInterval(d); })
      .method(
          "AppendCallback",
          [](Sequence& s, std::function<void()> fn) { return &s.appendCallback(std::move(fn)); })
      .method("InsertCallback", [](Sequence& s, double at, std::function<void()> fn) {
        return &s.insertCallback(at, std::move(fn));
      });
}

void bindTweens(luabind::Interpreter& lua) {
  // Tween makers, as scripts name them.
  Class<TweenTag>(lua, "Engine.Tweens")
      .staticMethod(
          "LocalMove",
          [](SceneObject& o, Vec3 v, double d) -> Tween* { return &tweenLocalPosition(o, v, d); })
      .staticMethod(
          "LocalMoveX",
          [](SceneObject& o, float x, double d) -> Tween* { return &tweenLocalMoveX(o, x, d); })
      .staticMethod(
          "LocalMoveY",
          [](SceneObject& o, float y, double d) -> Tween* { return &tweenLocalMoveY(o, y, d); })
      .staticMethod("Scale",
                    [](SceneObject& o, Vec3 v, double d) -> Tween* { return &tweenScale(o, v, d); })
      .staticMethod(
          "AnchorPos",
          [](UIElement& e, Vec2 v, double d) -> Tween* { return &tweenAnchoredPosition(e, v, d); })
      .staticMethod(
          "SizeDelta",
          [](UIElement& e, Vec2 v, double d) -> Tween* { return &tweenSizeDelta(e, v, d); })
      .staticMethod("Fade",
                    [](Graphic& g, float a, double d) -> Tween* { return &tweenAlpha(g, a, d); })
      .staticMethod(
          "FadeGroup",
          [](CanvasGroup& g, float a, double d) -> Tween* { return &tweenAlpha(g, a, d); })
      .staticMethod("Color",
                    [](Graphic& g, Color c, double d) -> Tween* { return &tweenColor(g, c, d); })
      .staticMethod(
          "Volume",
          [](AudioSource& s, float v, double d) -> Tween* { return &tweenVolume(s, v, d); })
      .staticMethod("Float",
                    [](std::function<double()> get, std::function<void(double)> set, float end,
                       double d) -> Tween* {
                      return &tweenFloat([get] { return static_cast<float>(get()); },
                                         [set](float v) { set(v); }, end, d);
                    })
      .staticMethod("Sequence", []() -> Sequence* { return &makeSequence(); })
      // Kills the tweens of a scene object or a component; returns how many.
      .staticMethod(
          "Kill",
          [](SceneObject* target, bool complete) {
            return TweenManager::instance().kill(target, complete);
          },
          defaults(false))
      .staticMethod(
          "Kill",
          [](Component* target, bool complete) {
            return TweenManager::instance().kill(target, complete);
          },
          defaults(false))
      .staticMethod(
          "KillById",
          [](const std::string& id, bool complete) {
            return TweenManager::instance().killById(id, complete);
          },
          defaults(false))
      .staticMethod("IsTweening",
                    [](SceneObject* target) { return TweenManager::instance().isTweening(target); })
      .staticMethod("IsTweening",
                    [](Component* target) { return TweenManager::instance().isTweening(target); })
      .staticProperty("activeCount", [] { return TweenManager::instance().activeCount(); });
}

void bindSnapshot(luabind::Interpreter& lua) {
  Class<SnapshotTag>(lua, "Engine.Snapshot")
      // Writes the canvases as a PNG; returns true, or false and the reason.
      .rawStaticMethod("Write", [](lua_State* L) -> int {
        std::string error;
        const char* path = luaL_checkstring(L, 1);
        const bool ok = writeSnapshot(path, error);
        lua_pushboolean(L, ok);
        if (ok) return 1;
        lua_pushstring(L, error.c_str());
        return 2;
      });
}

// The component kinds scripts add and look up by name; the same table binds them.
struct ComponentKind {
  std::string_view name;
  Value (*add)(SceneObject&);
  Value (*get)(SceneObject&);
  void (*bind)(luabind::Interpreter&);
};

template <class T>
Value addComponentAs(SceneObject& o) {
  return Value::host(&o.addComponent<T>());
}

template <class T>
Value getComponentAs(SceneObject& o) {
  T* c = o.getComponent<T>();
  return c ? Value::host(c) : Value();
}

template <class T>
constexpr ComponentKind kind(std::string_view name, void (*bind)(luabind::Interpreter&)) {
  return {name, &addComponentAs<T>, &getComponentAs<T>, bind};
}

constexpr ComponentKind kComponentKinds[] = {
    kind<UIElement>("UIElement", &bindUIElement),
    kind<Canvas>("Canvas", &bindCanvas),
    kind<CanvasScaler>("CanvasScaler", &bindCanvasScaler),
    kind<CanvasGroup>("CanvasGroup", &bindCanvasGroup),
    kind<Image>("Image", &bindImage),
    kind<RawImage>("RawImage", &bindRawImage),
    kind<Text>("Text", &bindText),
    kind<Button>("Button", &bindButton),
    kind<InputField>("InputField", &bindInputField),
    kind<RectMask>("RectMask", &bindRectMask),
    kind<AudioSource>("AudioSource", &bindAudioSource),
    kind<HorizontalLayoutGroup>("HorizontalLayoutGroup", &bindHorizontalLayoutGroup),
    kind<VerticalLayoutGroup>("VerticalLayoutGroup", &bindVerticalLayoutGroup),
    kind<GridLayoutGroup>("GridLayoutGroup", &bindGridLayoutGroup),
    kind<LayoutElement>("LayoutElement", &bindLayoutElement),
    kind<ContentSizeFitter>("ContentSizeFitter", &bindContentSizeFitter),
    kind<ScrollView>("ScrollView", &bindScrollView),
    kind<skeletal::SkeletonGraphic>("SkeletonGraphic", &bindSkeletalClasses),
};

const ComponentKind* findKind(std::string_view type) {
  for (const ComponentKind& k : kComponentKinds) {
    if (k.name == type) return &k;
  }
  return nullptr;
}

Value getByName(SceneObject& o, const std::string& type);

// Engine kinds first; then the other template component types (the host's UI components).
Value addByName(SceneObject& o, const std::string& type) {
  if (const ComponentKind* k = findKind(type)) return k->add(o);
  if (SceneTemplate::addComponent(o, type)) return getByName(o, type);
  return {};
}

Value getByName(SceneObject& o, const std::string& type) {
  if (const ComponentKind* k = findKind(type)) return k->get(o);
  // Host components (LuaBehaviour, LuaEventTriggerListener, ...) by their kind's name.
  for (std::size_t i = 0; i < o.componentCount(); ++i) {
    Component& c = o.component(i);
    if (!c.destroyPending() && c.typeName() == type) return Value::host(&c);
  }
  return {};
}

void bindSceneObject(luabind::Interpreter& lua) {
  Class<SceneObject>(lua, "Engine.SceneObject")
      .method("AddComponent", &addByName)
      .doc(
          "Adds a component of the named kind (\"Image\", \"Button\", or a host UI component such "
          "as \"ClickPointer\") and returns it")
      .method("GetComponent", &getByName)
      .doc("The object's component of the named kind (engine or host), or nil")
      .property(
          "localPosition", [](SceneObject& o) { return o.localPosition; },
          [](SceneObject& o, Vec3 v) { o.localPosition = v; })
      .doc("Position relative to the parent")
      .property(
          "localScale", [](SceneObject& o) { return o.localScale; },
          [](SceneObject& o, Vec3 v) { o.localScale = v; })
      .doc("Scale relative to the parent")
      .property(
          "localRotation", [](SceneObject& o) { return o.localRotation; },
          [](SceneObject& o, Quat q) { o.localRotation = q; })
      .doc("Rotation relative to the parent");
}

}  // namespace

luabind::Value replaceComponentByName(SceneObject* object, const std::string& kind) {
  const ComponentKind* k = findKind(kind);
  if (object == nullptr || k == nullptr) return {};
  for (std::size_t i = 0; i < object->componentCount(); ++i) {
    Component& c = object->component(i);
    if (!c.destroyPending() && c.typeName() == kind) c.destroy();
  }
  return k->add(*object);
}

void bindEngineUiClasses(luabind::Interpreter& lua) {
  // Bases before the classes that derive from them.
  bindComponent(lua);
  bindSceneObject(lua);
  bindLayoutGroup(lua);
  bindLinearLayoutGroup(lua);
  bindGraphic(lua);
  for (const ComponentKind& k : kComponentKinds) k.bind(lua);
  bindInput(lua);
  bindTween(lua);
  bindSequence(lua);
  bindTweens(lua);
  bindSnapshot(lua);
}

}  // namespace morvane
