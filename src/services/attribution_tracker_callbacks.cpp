/*
 * Receives the attribution service's conversion data on a scene object, logs it and passes it to
 * the registered listeners; failures are only logged.
 */
#include "src/services/attribution_tracker_callbacks.h"

#include "engine/engine_log.h"
#include "engine/scene.h"

namespace morvane {

// Empty listeners are dropped here because calling an empty std::function during a delivery would
// throw.
void AttributionTrackerCallbacks::addConversionDataListener(ConversionDataListener listener) {
  if (listener) listeners_.push_back(std::move(listener));
}

void AttributionTrackerCallbacks::onConversionDataSuccess(const std::string& conversionData) {
  engine::EngineLog::instance().log("AppsFlyerTrackerCallbacks onConversionDataSuccess " +
                                    conversionData);
  // A listener may add listeners; those hear the next delivery.
  const auto listeners = listeners_;
  for (auto& listener : listeners) listener(conversionData);
}

void AttributionTrackerCallbacks::onConversionDataFail(const std::string& error) {
  engine::EngineLog::instance().warning("AppsFlyerTrackerCallbacks onConversionDataFail " + error);
}

sdk::AttributionCallbacks AttributionTrackerCallbacks::sdkCallbacks() {
  // The lambdas hold this reference instead of a bare this pointer, since the service may call
  // after the component is gone; get() then gives null and the call is skipped.
  engine::Ref<AttributionTrackerCallbacks> self(this);
  sdk::AttributionCallbacks callbacks;
  callbacks.onConversionDataSuccess = [self](const std::string& data) {
    if (auto* target = self.get()) target->onConversionDataSuccess(data);
  };
  callbacks.onConversionDataFail = [self](const std::string& error) {
    if (auto* target = self.get()) target->onConversionDataFail(error);
  };
  // The name is read once, at this call; renaming the object later does not update it.
  callbacks.receiverName = sceneObject().name();
  return callbacks;
}

engine::SceneObject& createAttributionCallbacksObject(engine::Scene& scene) {
  auto& object = scene.create(AttributionTrackerCallbacks::ObjectName);
  object.keepAcrossLoads();
  object.addComponent<AttributionTrackerCallbacks>();
  return object;
}

}  // namespace morvane
