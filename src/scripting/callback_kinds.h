#pragma once

// The callback kinds scripts pass where host operations take a Lua function, under the names
// `morvane api` lists them by. A kind is what the function is for and what it is called with;
// Kind keeps the function until its holder goes (destroyed, the listener removed, or the Lua
// state closed), OneShotKind releases it after its one call. List predicates, comparisons,
// per-element actions and converters come with the list types (luabind/list_callbacks.h).

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "luabind/callback.h"
#include "luabind/list_callbacks.h"
#include "luabind/value.h"

namespace morvane {

class HttpDownloader;
namespace engine {
class Asset;
class Bundle;
class Camera;
class Font;
namespace skeletal {
class Skeleton;
class TrackEntry;
}  // namespace skeletal
}  // namespace engine
namespace sdk {
struct StoreProduct;
}

namespace kinds {

using luabind::Kind;
using luabind::OneShotKind;

// Plain actions and functions.
using Action = Kind<"action()", void()>;
using StringAction = Kind<"action(string)", void(std::string)>;
using StringActionOnce = OneShotKind<"action(string)", void(std::string)>;
using BoolAction = Kind<"action(boolean)", void(bool)>;
using IntPairAction = Kind<"action(integer, integer)", void(int, int)>;
using DownloaderAction = Kind<"action(HttpDownloader)", void(std::shared_ptr<HttpDownloader>)>;
using FontAction = Kind<"action(Font)", void(engine::Font*)>;
using BundleActionOnce = OneShotKind<"action(AssetBundle)", void(std::unique_ptr<engine::Bundle>)>;
using AssetArrayAction =
    OneShotKind<"action(asset array)", void(std::vector<engine::Ref<engine::Asset>>)>;
using BoolFunc = Kind<"func() -> boolean", bool()>;
// (sender, arguments), as an event of the platform calls its handlers.
using EventHandler = Kind<"event handler", void(std::string, luabind::Value)>;

// The store.
using PurchaseResult = Kind<"purchase result", void(sdk::StoreProduct)>;
using PurchaseFailure = Kind<"purchase failure", void(sdk::StoreProduct, std::string)>;
using SignCallback = Kind<"signing", std::string(std::string, std::string)>;

// UI controls' events.
using UiAction = Kind<"UI action()", void()>;
using UiIntAction = Kind<"UI action(integer)", void(int)>;
using UiFloatAction = Kind<"UI action(float)", void(float)>;
using UiStringAction = Kind<"UI action(string)", void(std::string)>;
using UiVector2Action = Kind<"UI action(Vector2)", void(engine::Vec2)>;
using UiBoolAction = Kind<"UI action(boolean)", void(bool)>;
// A text field's check of each typed unit: (text, index, unit) -> the unit to insert, 0 drops it.
using InputValidation = Kind<"input validation", int(std::string, int, int)>;

// Tweens: callbacks, and the getter and setter of each value kind a tween drives.
using TweenCallback = Kind<"tween callback", void()>;
template <luabind::KindText Getter, luabind::KindText Setter, class V>
struct TweenAccess {
  using Get = Kind<Getter, V()>;
  using Set = Kind<Setter, void(V)>;
};
using TweenFloat = TweenAccess<"tween getter(float)", "tween setter(float)", float>;
using TweenDouble = TweenAccess<"tween getter(double)", "tween setter(double)", double>;
using TweenInt = TweenAccess<"tween getter(int)", "tween setter(int)", int>;
using TweenUInt = TweenAccess<"tween getter(uint)", "tween setter(uint)", unsigned>;
using TweenLong = TweenAccess<"tween getter(long)", "tween setter(long)", long long>;
using TweenString = TweenAccess<"tween getter(string)", "tween setter(string)", std::string>;
using TweenVector2 = TweenAccess<"tween getter(Vector2)", "tween setter(Vector2)", engine::Vec2>;
using TweenVector3 = TweenAccess<"tween getter(Vector3)", "tween setter(Vector3)", engine::Vec3>;
using TweenVector4 = TweenAccess<"tween getter(Vector4)", "tween setter(Vector4)", engine::Vec4>;
using TweenQuaternion =
    TweenAccess<"tween getter(Quaternion)", "tween setter(Quaternion)", engine::Quat>;
using TweenColor = TweenAccess<"tween getter(Color)", "tween setter(Color)", engine::Color>;
using TweenRect = TweenAccess<"tween getter(Rect)", "tween setter(Rect)", engine::Rect>;
using TweenRectOffset =
    TweenAccess<"tween getter(RectOffset)", "tween setter(RectOffset)", engine::RectOffset>;

// Skeletal animation: a track entry's events, a keyed event (entry, name, frame, number, text),
// and the skeleton between animation and world transforms.
using SkeletalTrackCallback = Kind<"skeletal track callback", void(engine::skeletal::TrackEntry*)>;
using SkeletalEventCallback =
    Kind<"skeletal event callback",
         void(engine::skeletal::TrackEntry*, std::string, int, float, std::string)>;
using SkeletalBoneCallback = Kind<"skeletal bone callback", void(engine::skeletal::Skeleton*)>;

// The engine's own events.
using LogCallback = Kind<"log callback", void(std::string, std::string, engine::LogLevel)>;
using LowMemoryCallback = Kind<"low-memory callback", void()>;
using CameraCallback = Kind<"camera callback", void(engine::Camera*)>;
using CanvasCallback = Kind<"canvas callback", void()>;
using FontRebuildCallback = Kind<"font-rebuild callback", void()>;
// Fills the block (list[i] = sample, 0-based, frames × channels interleaved).
using AudioReader = Kind<"audio reader", void(luabind::SharedList<float>)>;
using AudioSetPosition = Kind<"audio set position", void(int)>;

}  // namespace kinds
}  // namespace morvane
