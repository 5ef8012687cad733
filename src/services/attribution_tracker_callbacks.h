#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "sdk/services/attribution.h"

namespace morvane::engine {
class Scene;
class SceneObject;
}  // namespace morvane::engine

namespace morvane {

// The attribution service's receiver: the component on the scene object
// "AppsFlyerTrackerCallbacks" that the service delivers its conversion data to. Launch adds the
// Facebook helper's RcvConversionData to its conversion-data callback.
class AttributionTrackerCallbacks : public engine::Component {
 public:
  static constexpr const char* ObjectName = "AppsFlyerTrackerCallbacks";
  using ConversionDataListener = std::function<void(const std::string& conversionData)>;

  AttributionTrackerCallbacks() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "AttributionTrackerCallbacks"; }

  // Adds a listener to the conversion-data callback; each delivery reaches every listener, in
  // the order added.
  void addConversionDataListener(ConversionDataListener listener);
  std::size_t conversionDataListenerCount() const { return listeners_.size(); }

  void onConversionDataSuccess(const std::string& conversionData);
  void onConversionDataFail(const std::string& error);

  // The callbacks handed to the service; they do nothing once this component is gone.
  sdk::AttributionCallbacks sdkCallbacks();

 private:
  std::vector<ConversionDataListener> listeners_;
};

// Creates the kept scene object "AppsFlyerTrackerCallbacks" with its callbacks component (part
// of the start-up scene).
engine::SceneObject& createAttributionCallbacksObject(engine::Scene& scene);

}  // namespace morvane
