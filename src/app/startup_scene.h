#pragma once

namespace morvane::engine {
class Runtime;
class SceneObject;
}  // namespace morvane::engine

namespace morvane {

// Lays out the start-up scene the engine loads first: the long-lived host scene object
// "GameManager" (kept across scene loads), on which the managers are created, the attribution
// service's receiver object "AppsFlyerTrackerCallbacks", the "EventProcessor" object that runs
// actions handed over from other threads, and the object carrying the entry component Main,
// which starts the host on its first frame.
engine::SceneObject& buildStartupScene(engine::Runtime& runtime);

}  // namespace morvane
