/*
 * Registers the panel, sound, timer and resource managers on a Lua interpreter, with the value
 * types they hand out. A script call reaches its manager through a bound member or an adapter
 * lambda, which turns Lua functions into the manager's callbacks. Loaded assets come back through
 * those callbacks, with empty results in a form that a script can test. This code keeps no state
 * between calls: captured functions and tables live inside the callbacks handed over. Where C++
 * overloads share a name, a lambda with exact parameter types picks one.
 */
#include "src/resources/resource_bindings.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/bundle/bundle_manifest.h"
#include "luabind/luabind.h"
#include "src/resources/panel_manager.h"
#include "src/resources/resource_manager.h"
#include "src/resources/sound_manager.h"
#include "src/resources/timer_manager.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/lua_behaviour.h"

namespace morvane {

namespace {

using engine::AssetKind;
using luabind::Class;
using luabind::defaults;
using Assets = ResourceManager::Assets;
using ArrayFunc = kinds::AssetArrayAction;
using AssetFunc = luabind::OneShot<void(engine::Ref<engine::Asset>)>;
using BundleFunc = luabind::OneShot<void(std::optional<Assets>)>;

// Scripts that leave out the manifest name get this one through the defaults lists below, so their
// bundles take their dependencies from the main manifest.
const std::string kManifest = ResourceManager::kMainManifest;

// Wraps a script function that takes the whole array. A missing function becomes a null callback
// and not a wrapper round it, because the manager tests its callback, not what the callback holds.
ResourceManager::AssetsCallback array(ArrayFunc func) {
  if (!func) return nullptr;
  return [func](const Assets& assets) { func(assets); };
}

// Like array, but for loads of one asset. The manager has already picked the first entry of its
// result, so one Ref arrives here, empty when the bundle holds nothing of that name and kind.
ResourceManager::AssetCallback single(AssetFunc func) {
  if (!func) return nullptr;
  return [func](engine::Ref<engine::Asset> asset) { func(asset); };
}

// The script form of a load of several assets of one kind.
auto loadMany(AssetKind kind) {
  return [kind](ResourceManager& m, const std::string& abName, std::vector<std::string> names,
                ArrayFunc func, const std::string& manifestName) {
    // The function goes in the script slot, which is emptied as it is called. The false marks an
    // ordinary bundle, whose name is lowercased and given the bundle extension. Names {"a", "b"}
    // with "b" absent give the function two entries, the second empty.
    m.LoadAsset(abName, std::move(names), manifestName, {.script = array(std::move(func))}, false,
                kind);
  };
}

void bindPanelManager(luabind::Interpreter& lua) {
  using PM = PanelManager;
  // The two defaults belong to the last parameters of CreatePanel, the function and the suffix, so
  // a script must still give the name, the parent and the table.
  Class<PM>(lua, "Morvane.PanelManager")
      .base<Manager>()
      .method("CreatePanel", &PM::CreatePanel, defaults(PM::PanelCallback(), std::string()))
      .doc(
          "Opens the panel <name>Panel<suffix> from the bundle <name>.brik, bound to the table; "
          "the function gets it")
      .method("ClosePanel", &PM::ClosePanel)
      .doc("Destroys an open panel")
      .method("ClearPanels", &PM::ClearPanels)
      .doc("Destroys every open panel");
}

// PlayBacksound and Play have several C++ overloads and go through lambdas, since the address of
// an overloaded member does not say which one is meant.
void bindSound(luabind::Interpreter& lua) {
  using engine::AudioClip;
  using engine::AudioSource;
  // Clips as the sound manager hands them out; the engine's bindings bind the sound source.
  Class<AudioClip>(lua, "Engine.AudioClip")
      .property("name", [](AudioClip& c) { return c.name(); })
      .doc("The clip's name")
      .property("length", [](AudioClip& c) { return c.length(); })
      .doc("The clip's length in seconds")
      .property("samples", [](AudioClip& c) { return c.samples(); })
      .doc("The clip's length in sample frames")
      .property("channels", [](AudioClip& c) { return c.channels(); })
      .doc("How many channels a sample frame has")
      .property("frequency", [](AudioClip& c) { return c.frequency(); })
      .doc("Sample frames a second")
      .staticMethod(
          "Create",
          [](const std::string& name, int lengthSamples, int channels, int frequency, bool stream,
             kinds::AudioReader reader, kinds::AudioSetPosition setPosition) {
            // Stays empty when no reader is given, so create gets an empty function and not a
            // wrapper that does nothing. The position function below is handled in the same way.
            AudioClip::PcmReader read;
            if (reader)
              read = [reader](std::vector<float>& data) {
                if (!reader) return;  // the script's state is gone
                // Noted before the move below, because a moved-from vector has no dependable size.
                const std::size_t size = data.size();
                // The script's list and this lambda share one block, so what the script writes can
                // be taken back without copying. A script that keeps the list after the call still
                // holds a live block, though the samples have been moved out of it.
                auto block = std::make_shared<std::vector<float>>(std::move(data));
                reader(luabind::SharedList<float>{block});
                data = std::move(*block);
                // The script may have grown or shrunk the list. With 1024 samples asked for, a
                // list cut to 1000 is padded with 24 zeros, and one grown to 1030 loses its last
                // 6.
                data.resize(size);  // the block's size is the host's
              };
            AudioClip::PcmSetPosition seek;
            if (setPosition)
              seek = [setPosition](int frame) {
                if (setPosition) setPosition(frame);
              };
            return AudioClip::create(name, lengthSamples, channels, frequency, stream,
                                     std::move(read), std::move(seek));
          },
          defaults(kinds::AudioReader(), kinds::AudioSetPosition()))
      .doc(
          "A clip of sample frames the reader fills (all at once, or as it plays with stream); "
          "the position function hears where reading goes on from; nil for a bad size");
  using SM = SoundManager;
  using Clip = std::shared_ptr<AudioClip>;
  // Play is bound four times, for a name, a clip, an asset and a sound source. The first three
  // pass back what the manager returns; the source form returns nothing.
  Class<SM>(lua, "Morvane.SoundManager")
      .base<Manager>()
      .method("LoadAudioClip", &SM::LoadAudioClip)
      .doc("A clip from the built-in resources by path, cached")
      .method("CanPlayBackSound", &SM::CanPlayBackSound)
      .doc("True when the stored preference Morvane_BackSound is 1")
      .method("PlayBacksound", [](SM& sm, const std::string& name,
                                  bool canPlay) { sm.PlayBacksound(name, canPlay); })
      .method("PlayBacksound",
              [](SM& sm, Clip clip, bool canPlay) { sm.PlayBacksound(clip, canPlay); })
      .doc("Plays background music by name or clip, unless it is playing already")
      .method("FadeBackground", &SM::FadeBackground)
      .doc("Fades the background music in or out over a second")
      .method("StopBackground", &SM::StopBackground)
      .doc("Stops the background music")
      .method("SetBGMVolume", &SM::SetBGMVolume)
      .doc("Sets the background music's volume (0 to 1)")
      .method("CanPlaySoundEffect", &SM::CanPlaySoundEffect)
      .doc("Always true")
      .method(
          "Play",
          [](SM& sm, const std::string& name, float length) { return sm.Play(name, length); },
          defaults(-1.f))
      .method(
          "Play", [](SM& sm, Clip clip, float length) { return sm.Play(clip, length); },
          defaults(-1.f))
      .method(
          "Play",
          // A clip as the resource manager hands it out (an audio asset).
          [](SM& sm, engine::Asset* asset, float length) -> AudioSource* {
            // An empty asset, as a load of a missing clip gives, returns null here instead of
            // being dereferenced. A real one is turned into a clip first and then takes the same
            // path as the clip form.
            return asset ? sm.Play(AudioClip::fromAsset(*asset), length) : nullptr;
          },
          defaults(-1.f))
      .method(
          "Play", [](SM& sm, AudioSource* source, float length) { sm.Play(source, length); },
          defaults(-1.f))
      .doc(
          "Plays a sound effect by name (false: load it and play the clip), clip or source; "
          "sources are reused")
      .method("RegisterPreserveSound", &SM::RegisterPreserveSound)
      .doc("Keeps a clip's sound source for reuse")
      .method("RegisterDuplicateSound", &SM::RegisterDuplicateSound)
      .doc("Lets a clip play as overlapping copies");
}

void bindTimers(luabind::Interpreter& lua) {
  // The tick count is bound with a getter alone, so it has no way to be set from a script, while
  // stop, delete and className are bound as fields. The member behind delete is called remove
  // because delete is a C++ keyword.
  Class<TimerInfo>(lua, "Morvane.TimerInfo")
      .staticMethod("New",
                    [](const std::string& className, luabind::LuaTable target) {
                      return std::make_shared<TimerInfo>(
                          className, std::make_shared<LuaTimerTarget>(std::move(target)));
                    })
      .doc("A timer event (class name, target table); each tick calls target:TimerUpdate()")
      .property("tick", [](TimerInfo& i) { return i.tick; })
      .doc("Ticks delivered so far")
      .field("stop", &TimerInfo::stop)
      .doc("True while the event is paused")
      .field("delete", &TimerInfo::remove)
      .doc("True when the event goes after the current tick")
      .field("className", &TimerInfo::className)
      .doc("A label");
  using TM = TimerManager;
  Class<TM>(lua, "Morvane.TimerManager")
      .base<Manager>()
      .method("StartTimer", &TM::StartTimer)
      .doc("Ticks the timer events now and then every given number of seconds")
      .method("StopTimer", &TM::StopTimer)
      .doc("Stops ticking")
      .method("AddTimerEvent", &TM::AddTimerEvent)
      .doc("Adds a timer event unless it is there")
      .method("RemoveTimerEvent", &TM::RemoveTimerEvent)
      .doc("Removes a timer event after the current tick")
      .method("StopTimerEvent", &TM::StopTimerEvent)
      .doc("Pauses a timer event")
      .method("ResumeTimerEvent", &TM::ResumeTimerEvent)
      .doc("Resumes a paused timer event")
      .property("Interval", &TM::Interval, &TM::SetInterval)
      .doc("Seconds between ticks; a new value takes effect at the next StartTimer");
}

// An asset load made without a function still loads and still takes a reference on the bundle,
// which the script has to give back with UnloadAssetBundle.
void bindResourceManager(luabind::Interpreter& lua) {
  Class<engine::Texture>(lua, "Engine.Texture")
      .property("width", [](engine::Texture& t) { return t.width(); })
      .doc("Width in pixels")
      .property("height", [](engine::Texture& t) { return t.height(); })
      .doc("Height in pixels");

  Class<engine::BundleManifest>(lua, "Engine.AssetBundleManifest")
      .method("GetAllAssetBundles", &engine::BundleManifest::allBundles)
      .doc("Every bundle the manifest lists, by name")
      .method("GetAllDependencies",
              [](engine::BundleManifest& m, const std::string& bundle) {
                return m.allDependencies(bundle);
              })
      .doc("A bundle's dependencies, transitive, in load order")
      .method("GetDirectDependencies",
              [](engine::BundleManifest& m, const std::string& bundle) {
                return m.directDependencies(bundle);
              })
      .doc("A bundle's direct dependencies");

  // Bound with a getter alone: the count has to change through loads and unloads, since it is
  // UnloadAssetBundle that closes a bundle at zero, not the field.
  Class<AssetBundleInfo>(lua, "Morvane.AssetBundleInfo")
      .property("m_ReferencedCount", [](AssetBundleInfo& info) { return info.m_ReferencedCount; })
      .doc("How many holders the open bundle has");

  Class<ResourceManager>(lua, "Morvane.ResourceManager")
      .base<Manager>()
      .method(
          "Initialize",
          [](ResourceManager& m, const std::string& manifestName, luabind::OneShot<void()> initOK) {
            // This wrapper is never null, so the test for a missing function sits inside it. It
            // runs within this call when the manifest is known already.
            m.Initialize(manifestName, [initOK] {
              if (initOK) initOK();
            });
          },
          defaults(luabind::OneShot<void()>()))
      .doc("Reads a manifest bundle (once), then calls the function")
      .method(
          "LoadMaterial",
          // The host-callback form: the function is kept, not released after its call.
          [](ResourceManager& m, const std::string& ab, const std::string& name,
             luabind::Callback<void(Assets)> func, const std::string& manifestName) {
            ResourceManager::AssetsCallback done;
            if (func) done = [func](const Assets& assets) { func(assets); };
            m.LoadMaterial(ab, name, std::move(done), manifestName);
          },
          defaults(luabind::Callback<void(Assets)>(), kManifest))
      .doc("Loads a material; the function gets the array of loaded assets")
      .method(
          "LoadSkeletonData",
          [](ResourceManager& m, const std::string& ab, const std::string& name,
             luabind::OneShot<void(std::shared_ptr<engine::skeletal::SkeletonData>)> func,
             const std::string& manifestName) {
            // The function hears of a bundle that will not open as well as of a missing or
            // unreadable skeleton; in those cases the pointer it gets is null.
            ResourceManager::SkeletonCallback done;
            if (func) done = [func](std::shared_ptr<engine::skeletal::SkeletonData> d) { func(d); };
            m.LoadSkeletonData(ab, name, std::move(done), manifestName);
          },
          defaults(luabind::OneShot<void(std::shared_ptr<engine::skeletal::SkeletonData>)>(),
                   kManifest))
      .doc(
          "Loads a skeleton with its images; the function gets the Skeletal.SkeletonData, or nil "
          "(with an error line) when it is missing or bad")
      .method("GetLoadedAssetBundle", &ResourceManager::GetLoadedAssetBundle)
      .doc("The record of a bundle open with all its dependencies, or nil")
      .method(
          "GetRealBundleName",
          [](ResourceManager& m, const std::string& abName, const std::string& manifestName,
             bool isMain) {
            // The folder is an output parameter in C++ and becomes a second return value in Lua.
            // "UI/Shop" gives "shop" with the bundle extension, and "UI/"; with isMain true the
            // first result is "Shop" as written.
            std::string abPath;
            std::string name = m.GetRealBundleName(abName, abPath, manifestName, isMain);
            return std::make_tuple(name, abPath);
          },
          defaults(kManifest, false))
      .doc("The bundle file name of a bundle name, and its folder part as a second result")
      .method("_AssetBundleManifest",
              [](ResourceManager& m, const std::string& manifestName) {
                const auto* manifest = m._AssetBundleManifest(manifestName);
                // Copied because the stored manifest goes when UnloadMainfest erases it, while the
                // script may keep the result for longer.
                return manifest ? std::optional<engine::BundleManifest>(*manifest) : std::nullopt;
              })
      .doc("A copy of the manifest stored for a manifest bundle, or nil")
      .method("LoadPrefab", loadMany(AssetKind::Template), defaults(ArrayFunc(), kManifest))
      .doc("Loads templates from a bundle; the function gets them in the order asked")
      .method("LoadSprites", loadMany(AssetKind::Sprite), defaults(ArrayFunc(), kManifest))
      .doc("Loads sprites from a bundle; the function gets them in the order asked")
      .method("LoadTextAssets", loadMany(AssetKind::Text), defaults(ArrayFunc(), kManifest))
      .doc("Loads text assets from a bundle; the function gets them in the order asked")
      .method(
          "LoadSprite",
          [](ResourceManager& m, const std::string& pack, const std::string& name, AssetFunc func,
             const std::string& manifestName) {
            // The one-asset forms from here on differ in the kind of asset the manager asks for.
            // Each call takes one reference on the bundle.
            m.LoadSprite(pack, name, single(std::move(func)), manifestName);
          },
          defaults(AssetFunc(), kManifest))
      .doc("Loads one sprite; the function gets it, or nil")
      .method(
          "LoadAudioClip",
          [](ResourceManager& m, const std::string& pack, const std::string& name, AssetFunc func,
             const std::string& manifestName) {
            m.LoadAudioClip(pack, name, single(std::move(func)), manifestName);
          },
          defaults(AssetFunc(), kManifest))
      .doc("Loads one audio clip; the function gets it, or nil")
      .method(
          "LoadVideoClip",
          [](ResourceManager& m, const std::string& pack, const std::string& name, AssetFunc func,
             const std::string& manifestName) {
            m.LoadVideoClip(pack, name, single(std::move(func)), manifestName);
          },
          defaults(AssetFunc(), kManifest))
      .doc("Loads one video clip; the function gets it, or nil")
      .method(
          "LoadTexture",
          [](ResourceManager& m, const std::string& pack, const std::string& name, AssetFunc func,
             const std::string& manifestName) {
            // A name that is no texture in the bundle is tried again as a sprite, so a sprite's
            // image can be asked for here as well.
            m.LoadTexture(pack, name, single(std::move(func)), manifestName);
          },
          defaults(AssetFunc(), kManifest))
      .doc("Loads one texture; the function gets it, or nil")
      .method(
          "LoadFont",
          [](ResourceManager& m, const std::string& pack, const std::string& name, AssetFunc func,
             const std::string& manifestName) {
            m.LoadFont(pack, name, single(std::move(func)), manifestName);
          },
          defaults(AssetFunc(), kManifest))
      .doc("Loads one font; the function gets it, or nil")
      .method(
          "LoadUIPrefab",
          [](ResourceManager& m, const std::string& ab, const std::string& name, AssetFunc func,
             const std::string& manifestName) {
            // Nothing is instantiated in this form: the function gets the template asset. The
            // second form has the parent as its third argument, where this one has the function.
            m.LoadUIPrefab(ab, name, single(std::move(func)), manifestName);
          },
          defaults(AssetFunc(), kManifest))
      .method(
          "LoadUIPrefab",
          // An instance under parent, bound to luaTable by a LuaBehaviour before func sees it.
          [](ResourceManager& m, const std::string& ab, const std::string& name,
             engine::SceneObject* parent, luabind::LuaTable table,
             luabind::OneShot<void(engine::SceneObject*)> func, const std::string& manifestName,
             bool resume) {
            // A nil table leaves this null, and the instance is then made without a LuaBehaviour.
            // The table and the flag are captured by value, as the template may arrive long after
            // this call has returned.
            ResourceManager::InstanceCallback bind;
            if (!table.isNil())
              bind = [table, resume](engine::SceneObject& made) {
                made.addComponent<LuaBehaviour>().RegisterLuaTable(table, resume);
              };
            ResourceManager::InstanceResult done;
            // The pointer is null when the bundle did not open, when the template is missing or
            // unreadable, or when the parent was destroyed before the load ended.
            if (func) done = [func](engine::SceneObject* made) { func(made); };
            m.LoadUIPrefab(ab, name, parent, std::move(bind), std::move(done), manifestName);
          },
          defaults(luabind::OneShot<void(engine::SceneObject*)>(), kManifest, false))
      .doc(
          "Loads a UI template: the template itself, or (with a parent) a new instance under it "
          "bound to the table")
      .method(
          "LoadAssetBundle",
          // An empty array once the bundle is open, nil when it cannot be.
          [](ResourceManager& m, const std::string& ab, BundleFunc func,
             const std::string& manifestName) {
            ResourceManager::BundleCallback opened;
            if (func)
              opened = [func](engine::Ref<engine::Bundle> bundle) {
                // An empty optional stands for nil and an empty array for a table, which counts as
                // true in Lua, so the script can test the result directly.
                func(bundle ? std::optional<Assets>(Assets{}) : std::nullopt);
              };
            // The array callback is left out because only the bundle callback is called when
            // opening fails.
            m.LoadAssetBundle(ab, std::move(opened), nullptr, manifestName);
          },
          defaults(BundleFunc(), kManifest))
      .doc("Opens a bundle; the function gets an empty array once it is open")
      .method(
          "LoadLocalSpriteSync",
          [](ResourceManager& m, const std::string& fileName,
             luabind::OneShot<void(std::unique_ptr<engine::Texture>)> func) {
            // Without a function there is nobody to take the texture, so the file is not read at
            // all.
            if (!func) return;
            m.LoadLocalSpriteSync(fileName, [func](std::unique_ptr<engine::Texture> texture) {
              func(std::move(texture));
            });
          },
          defaults(luabind::OneShot<void(std::unique_ptr<engine::Texture>)>()))
      .doc("Reads an image file from local storage; the function gets it as a texture")
      .method("UnloadAssetBundle", &ResourceManager::UnloadAssetBundle,
              defaults(kManifest, false, 1))
      .doc("Releases references to a bundle; at zero it closes with its dependencies")
      .method("UnloadBundle", &ResourceManager::UnloadBundle, defaults(kManifest))
      .doc("Closes a bundle at once by its file name; false when it is not open")
      .method("UnloadLuaBundle", &ResourceManager::UnloadLuaBundle)
      .doc("Releases every open Lua bundle once")
      .method(
          "UnloadMainfest",
          [](ResourceManager& m, std::optional<std::string> manifestName) {
            // The two C++ overloads differ in reach: with a name, that manifest alone is
            // forgotten; without one, the stored manifests are all cleared together with the
            // dependency records.
            if (manifestName)
              m.UnloadMainfest(*manifestName);
            else
              m.UnloadMainfest();
          },
          defaults(std::optional<std::string>()))
      .doc("Unloads a manifest bundle (the main one when no name is given) and forgets it")
      .method("UnloadAll", &ResourceManager::UnloadAll, defaults(false))
      .doc("Closes every open bundle and forgets every load in progress; the manifests stay")
      .method("Log", &ResourceManager::Log)
      .doc("Takes a message and does nothing")
      .method("_AllManifests",
              [](ResourceManager& m, const std::string& manifestName) {
                const auto* all = m._AllManifests(manifestName);
                // A copy, as with _AssetBundleManifest, since the stored list is erased together
                // with its manifest.
                return all ? std::optional<std::vector<std::string>>(*all) : std::nullopt;
              })
      .doc("The bundle names a manifest bundle lists, or nil");
}

}  // namespace

// Everything is registered on the interpreter given, so another interpreter needs a call of its
// own.
void bindResourceClasses(luabind::Interpreter& lua) {
  bindResourceManager(lua);
  bindPanelManager(lua);
  bindSound(lua);
  bindTimers(lua);
}

}  // namespace morvane
