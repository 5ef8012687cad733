/*
 * Turns pointer drags into scratches on a card image. ScreenScratcher cuts a drag into points and
 * hands each one to its living receivers; a ScratchReceiver maps the point to texture pixels, lets
 * its ScratchSurface clear a disc there, uploads the result and calls the start and trigger
 * scripts. initScratch has to succeed first: without a surface OnScratch only warns, once, and
 * ClearAll does nothing.
 */
#include "src/effects/scratch_components.h"

#include <utility>

#include "engine/assets/material.h"
#include "engine/engine_log.h"
#include "engine/scene_object.h"
#include "engine/ui/sprite.h"
#include "src/ui/script_callback.h"

namespace morvane {

// Returned by reference, so a write through it changes the colour for every card from its next
// scratch or ClearAll; pixels already written keep the old one.
engine::Color& ScratchReceiver::Transp() {
  static engine::Color shared{1, 1, 1, 0};
  return shared;
}

std::string ScratchReceiver::where(const char* what) const {
  return "ScratchReceiver \"" + sceneObject().path() + "\" " + what;
}

bool ScratchReceiver::initScratch() {
  mainImage = sceneObject().getComponent<engine::Image>();
  rect = sceneObject().getComponent<engine::UIElement>();
  engine::Image* image = mainImage.get();
  const engine::Texture* source = image ? image->mainTexture() : nullptr;
  if (!source || source->width() <= 0 || source->height() <= 0) {
    engine::EngineLog::instance().warning(where("initScratch") +
                                          ": no image with a texture on the object; not a card");
    return false;
  }
  auto made = effects::ScratchSurface::fromTexture(*source);
  if (!made.ok()) {
    engine::EngineLog::instance().warning(where("initScratch") + ": " + made.error());
    return false;
  }
  surface_ = std::move(made).value();
  // circScale is copied only here and has to be set before the surface's initScratch, which
  // derives the counted circle from it. Radius, colour and threshold are copied again in
  // OnScratch.
  surface_->circScale = circScale;
  surface_->initScratch();
  // The image draws the copy, so what is drawn is the mask as the scratching leaves it.
  surfTex = std::make_shared<engine::Texture>(source->width(), source->height());
  const auto& old = image->sprite;
  image->sprite = std::make_shared<engine::Sprite>(
      (old ? old->name() : std::string("card")) + "#surf", surfTex,
      old ? old->rect()
          : engine::Rect{0, 0, static_cast<float>(surfTex->width()),
                         static_cast<float>(surfTex->height())},
      old ? old->border() : engine::Vec4{}, old ? old->pivot() : engine::Vec2{0.5f, 0.5f},
      old ? old->pixelsPerUnit() : 100);
  // A private material, so that setting the mask property leaves other images that use the same
  // material unchanged.
  image->material =
      std::make_shared<engine::Material>(image->material ? *image->material : engine::Material());
  upload();
  return true;
}

void ScratchReceiver::upload() {
  if (!surface_ || !surfTex) return;
  surface_->uploadTo(*surfTex);
  if (engine::Image* image = mainImage.get(); image && image->material)
    image->material->setTexture(kMaskProperty, image->sprite ? image->sprite->name() : "");
}

void ScratchReceiver::OnScratch(engine::Vec2 screen) {
  if (!surface_) {
    if (!warnedUninitialised_)
      engine::EngineLog::instance().warning(where("OnScratch") +
                                            ": initScratch has not made the mask; ignored");
    warnedUninitialised_ = true;
    return;
  }
  engine::UIElement* r = rect.get();
  engine::Vec2 local;
  if (r && r->containsScreenPoint(screen) &&
      engine::screenPointToLocalPointInRectangle(*r, screen, local)) {
    // From the pivot to the centre of the rectangle, then by the rectangle's half size to the
    // texture's: one local unit is one texture pixel.
    const engine::Vec2 size = r->size(), pivot = r->pivot();
    // With pivot 0 and size 100, a local x of 50 becomes 50 - 0.5 * 100 = 0, the centre. The shift
    // after it is 0 when the rectangle and the texture have the same size.
    const engine::Vec2 fromCentre{local.x - (0.5f - pivot.x) * size.x,
                                  local.y - (0.5f - pivot.y) * size.y};
    const engine::Vec2 onSurface{fromCentre.x + (size.x - surface_->width()) * 0.5f,
                                 fromCentre.y + (size.y - surface_->height()) * 0.5f};
    surface_->radius = radius;
    surface_->transp = Transp();
    if (surface_->scratchLocal(onSurface)) {
      upload();
      // The flag is raised before the script runs, so a scratch made from inside the script does
      // not start it again.
      if (!scratchStarted && startScratchFunc.isFunction()) {
        scratchStarted = true;
        callScript(startScratchFunc, [&] { return where("start function"); });
      }
    }
  }
  // Reached for points that miss the card too, so a trigger set after enough is uncovered fires at
  // the next OnScratch, wherever that lands.
  surface_->fillThreshold = fillThreshold;
  if (surface_->takeTrigger())
    callScript(
        triggerFunc, [&] { return where("trigger"); }, &sceneObject());
}

void ScratchReceiver::SetStartFunc(luabind::LuaFunction func) {
  startScratchFunc = std::move(func);
  scratchStarted = false;
}

void ScratchReceiver::SetTrigger(luabind::LuaFunction func) {
  triggerFunc = std::move(func);
  if (surface_) surface_->rearmTrigger();
}

void ScratchReceiver::ClearAll() {
  if (!surface_) return;
  surface_->transp = Transp();
  surface_->clearAll();
  upload();
}

void ScratchReceiver::reset() {
  if (surface_) {
    surface_->reset();
    upload();
  }
  scratchStarted = false;
}

void ScreenScratcher::onStart() {
  newDrag = true;
  for (const std::string& path : receiverPaths) {
    engine::SceneObject* o = sceneObject().findChild(path);
    ScratchReceiver* r = o ? o->getComponent<ScratchReceiver>() : nullptr;
    if (r) {
      receivers.emplace_back(*r);
    } else {
      engine::EngineLog::instance().warning("ScreenScratcher \"" + sceneObject().path() +
                                            "\": no ScratchReceiver at \"" + path + "\"");
    }
  }
}

void ScreenScratcher::SetStartFunc(luabind::LuaFunction func) {
  startFunc = std::move(func);
  scratchStarted = false;
}

// A pending start function uses up this drag event: nothing is scratched, and newDrag and
// lastDragPos stay as they are. This comes before the isEnabled test, so a disabled scratcher
// still calls it.
void ScreenScratcher::OnDrag(const engine::PointerEventData& e) {
  if (!scratchStarted && startFunc.isFunction()) {
    scratchStarted = true;
    callScript(startFunc,
               [&] { return "ScreenScratcher \"" + sceneObject().path() + "\" start function"; });
    return;
  }
  if (!sceneObject().activeInHierarchy() || !isEnabled) return;
  // Starting from the pointer itself makes the distance 0, so a single point comes back and no
  // line is scratched from where the previous drag ended.
  if (newDrag) {
    newDrag = false;
    lastDragPos = e.position;
  }
  for (engine::Vec2 point : effects::scratchDragPoints(lastDragPos, e.position, lerpStep))
    for (const auto& receiver : receivers)
      if (ScratchReceiver* r = receiver.get()) r->OnScratch(point);
  lastDragPos = e.position;
}

}  // namespace morvane
