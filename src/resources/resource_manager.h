#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/bundle/bundle.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_open_operation.h"
#include "engine/component.h"
#include "engine/io/background_worker.h"
#include "engine/scene_object.h"
#include "engine/skeletal/skeleton_data.h"
#include "engine/task.h"
#include "engine/template/scene_template.h"
#include "src/frame/base.h"
#include "src/resources/asset_bundle_info.h"

namespace morvane {

// Serves assets out of bundle files. Every open bundle is shared by reference count; many
// requests for one bundle are served by a single read; a bundle is read after the bundles it
// depends on (from the manifest bundle) and closed with them when its count drops to zero.
// Bundle files are opened on the engine's worker thread and loads complete on later frames,
// as stepwise tasks of this component. Everything else runs on the main thread.
//
// Callbacks are plain function objects; the script-facing forms wrap a script function in one
// (a script function is called once and then released, which the one-shot forms here model by
// dropping the function object after its call).
class ResourceManager : public Manager {
 public:
  using Assets =
      std::vector<engine::Ref<engine::Asset>>;  // a null handle where an asset is missing
  using AssetsCallback = std::function<void(const Assets&)>;
  using AssetCallback = std::function<void(engine::Ref<engine::Asset>)>;
  using BundleCallback = std::function<void(engine::Ref<engine::Bundle>)>;
  // Host events for the scripts ("OnLoadAssetError", text): wired to "PGame"."OnEvent".
  using EventSink = std::function<void(const std::string& event, const std::string& text)>;
  // The file to open for a content path ("ui/main.brik"); defaults to Util::GetFinalPath.
  using PathResolver = std::function<std::string(const std::string& contentPath)>;

  static inline const std::string kMainManifest = "PackageAssets";
  static inline const std::string kBundleExtension = ".brik";

  // Who hears of a load: the host's own continuation runs first, then the script function,
  // which is released after its one call.
  struct AssetCallbacks {
    AssetsCallback host = nullptr;
    AssetsCallback script = nullptr;
    // The host callback is called with no assets when the bundle cannot be opened, so its
    // caller ends; the others hear of that through the "OnLoadAssetError" event only.
    bool hostHearsFailedBundle = false;
  };

  // One waiting caller of a bundle.
  struct LoadAssetRequest {
    std::optional<engine::AssetKind> assetType;  // none: a bundle-only request
    std::vector<std::string> assetNames;
    AssetCallbacks callbacks;
    BundleCallback hostBundle;
  };

  ResourceManager();
  ~ResourceManager() override;
  std::string typeName() const override { return "ResourceManager"; }

  void SetEventSink(EventSink sink) { m_EventSink = std::move(sink); }
  void SetPathResolver(PathResolver resolver) { m_PathResolver = std::move(resolver); }

  // Reads the manifest bundle (once; a second call for a stored manifest calls initOK at once).
  // With readAtOnce (start-up) the file is read in place, so initOK may run before this returns.
  void Initialize(const std::string& manifestName, std::function<void()> initOK,
                  bool readAtOnce = false);

  // Loading forms. Results come in the same call when the bundle is open, else on a later frame.
  // The host-callback forms:
  void LoadPrefab(const std::string& abName, const std::string& assetName, AssetsCallback callback,
                  const std::string& manifestName = kMainManifest);
  void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                  AssetsCallback callback, const std::string& manifestName = kMainManifest);
  void LoadMaterial(const std::string& abName, const std::string& assetName,
                    AssetsCallback callback, const std::string& manifestName = kMainManifest);
  void LoadTextAssets(const std::string& packName, const std::vector<std::string>& txtNames,
                      AssetsCallback callback, const std::string& manifestName = kMainManifest);
  // The script-function forms (one-shot): arrays in the order asked, single assets or null. The
  // array forms of templates and texts for scripts pass their function to LoadAsset as script.
  void LoadSprites(const std::string& packName, const std::vector<std::string>& spNames,
                   AssetsCallback func, const std::string& manifestName = kMainManifest);
  void LoadSprite(const std::string& packName, const std::string& spName, AssetCallback func,
                  const std::string& manifestName = kMainManifest);
  void LoadAudioClip(const std::string& packName, const std::string& spName, AssetCallback func,
                     const std::string& manifestName = kMainManifest);
  void LoadVideoClip(const std::string& packName, const std::string& spName, AssetCallback func,
                     const std::string& manifestName = kMainManifest);
  void LoadTexture(const std::string& packName, const std::string& spName, AssetCallback func,
                   const std::string& manifestName = kMainManifest);
  void LoadFont(const std::string& packName, const std::string& spName, AssetCallback func,
                const std::string& manifestName = kMainManifest);
  // The template itself, not an instance.
  void LoadUIPrefab(const std::string& abName, const std::string& assetName, AssetCallback func,
                    const std::string& manifestName = kMainManifest);
  // A new instance of a UI template under parent (keeping its local placement, anchored position
  // zeroed). bind runs first (the scripts' form binds a Lua table to it there), then func. A
  // template that is missing or cannot be read makes nothing (a failed load) and func gets null,
  // as it does when the parent went away first.
  using InstanceCallback = std::function<void(engine::SceneObject& instance)>;
  using InstanceResult = std::function<void(engine::SceneObject* instance)>;
  void LoadUIPrefab(const std::string& abName, const std::string& assetName,
                    engine::SceneObject* parent, InstanceCallback bind, InstanceResult func,
                    const std::string& manifestName = kMainManifest);
  // Sprites by asset name for the templates of an open bundle: from the bundle, else from the
  // bundles it depends on. Each name is decoded once per lookup; use it while the bundle is open
  // (as when one of its templates is served).
  engine::SceneTemplate::SpriteLookup spriteLookup(const std::string& abName);
  // Skeletons the same way, each read once per lookup with its images from spriteLookup. A
  // skeleton whose data is bad is an error line naming what is wrong, and is not found.
  engine::SceneTemplate::SkeletonLookup skeletonLookup(const std::string& abName);
  // A skeleton asset read with its images (one-shot func); func gets null, after an error line,
  // when the asset is missing or its data is bad.
  using SkeletonCallback = std::function<void(std::shared_ptr<engine::skeletal::SkeletonData>)>;
  void LoadSkeletonData(const std::string& abName, const std::string& assetName,
                        SkeletonCallback func, const std::string& manifestName = kMainManifest);
  // An image file from local storage as a texture (one-shot func), read through the URL loader on
  // later frames. A read error is a warning and func gets null.
  using TextureCallback = std::function<void(std::unique_ptr<engine::Texture>)>;
  void LoadLocalSpriteSync(const std::string& fileName, TextureCallback func);
  // The bundle only: action gets the open bundle, func an empty array. Adds no reference when the
  // bundle is open already; a bundle read for this request keeps the count 1 it was read with.
  // When the bundle cannot be opened the load fails: action gets a null bundle, func is not
  // called (an empty array would read as success).
  void LoadAssetBundle(const std::string& abName, BundleCallback action,
                       AssetsCallback func = nullptr,
                       const std::string& manifestName = kMainManifest);
  // Host only, for the Lua bundles start-up and reload open: as LoadAssetBundle, but the file is
  // read in place, so a bundle that opens reaches action before this returns (a dependency still
  // being read by another task is waited for as usual).
  void LoadAssetBundleAtOnce(const std::string& abName, BundleCallback action,
                             const std::string& manifestName = kMainManifest);

  // The generic core behind every asset form.
  // atOnce: a file read is waited for in place (start-up's reads).
  void LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                 const std::string& manifestName, AssetCallbacks callbacks, bool isMain,
                 engine::AssetKind kind, bool atOnce = false);

  // Releases decCount references; at zero or below, with nobody waiting, closes the bundle
  // (isThorough also destroys the assets taken from it) and releases its dependencies once each.
  void UnloadAssetBundle(const std::string& abName, const std::string& manifestName = kMainManifest,
                         bool isThorough = false, int decCount = 1);
  // Forced unload of a bundle by its file name; forgets every dependency record first.
  bool UnloadBundle(const std::string& bundleName, const std::string& manifestName = kMainManifest);
  // Releases every open bundle whose name starts with "lua" once.
  void UnloadLuaBundle();
  void UnloadMainfest();
  void UnloadMainfest(const std::string& manifestName);
  // Closes every open bundle and forgets every load in progress; the manifests stay.
  void UnloadAll(bool unloadAllLoadedObjects = false);

  // Splits abName into its folder part (abPath, ending in "/") and the bundle file name: lower
  // case with ".brik" unless isMain. An empty name part gives "" (the call is then a no-op).
  std::string GetRealBundleName(const std::string& abName, std::string& abPath,
                                const std::string& manifestName, bool isMain) const;
  // The record of a bundle that is open with all its dependencies, or null.
  AssetBundleInfo* GetLoadedAssetBundle(const std::string& abName);
  const engine::BundleManifest* _AssetBundleManifest(const std::string& manifestName) const;
  const std::vector<std::string>* _AllManifests(const std::string& manifestName) const;
  void Log(const std::string& /*msg*/) {}

  // Read-only views for the host and tests.
  const std::map<std::string, std::unique_ptr<AssetBundleInfo>>& loadedAssetBundles() const {
    return m_LoadedAssetBundles;
  }
  const std::map<std::string, std::vector<std::string>>& dependencies() const {
    return m_Dependencies;
  }
  bool hasLoadRequests(const std::string& bundleFileName) const {
    return m_LoadRequests.count(bundleFileName) != 0;
  }
  bool isReading(const std::string& bundleFileName) const {
    return m_assetLoadings.count(bundleFileName) != 0;
  }
  // The count of a bundle's record whether or not it counts as loaded; nothing without a record.
  std::optional<std::int32_t> referenceCount(const std::string& bundleFileName) const;
  // Bundle files opened so far (one per read, however many callers asked).
  std::uint64_t bundleReadCount() const { return m_BundleReads; }
  // Assets handed out from bundles that were closed without destroying them stay alive here
  // until the host lets them go (unloading unused assets).
  std::size_t detachedAssetCount() const { return m_DetachedAssets.size(); }
  void ReleaseDetachedAssets() { m_DetachedAssets.clear(); }

 private:
  // Asset task: reads the bundle if needed, then serves every waiting request.
  engine::Task OnLoadAsset(std::string abPath, std::string name, std::string manifestName,
                           bool isMain, engine::AssetKind kind, bool atOnce = false);
  engine::Task OnLoadLocalImage(std::string fileName, TextureCallback func);
  // Bundle-only task.
  engine::Task OnLoadBundleOnly(std::string abPath, std::string name, std::string manifestName,
                                bool atOnce);
  // Bundle file task: reads one bundle file after its dependencies. With atOnce the reads are
  // waited for in place instead of over frames.
  engine::Task OnLoadAssetBundle(std::string abPath, std::string name, std::string manifestName,
                                 bool isMain, bool atOnce = false);
  void startBundleOnly(const std::string& abName, BundleCallback action, AssetsCallback func,
                       const std::string& manifestName, bool atOnce);

  std::function<bool()> whileReading(const std::string& name) const;
  AssetBundleInfo* record(const std::string& name);
  bool countsAsLoaded(const std::string& name) const;
  Assets loadAssets(engine::Bundle* bundle, const std::vector<std::string>& names,
                    engine::AssetKind kind);
  // Serves one waiting request as its own kind; asset requests add a reference.
  void serveRequest(const std::string& name, LoadAssetRequest request);
  // Serves the list of waiting requests of a bundle in order, then forgets it.
  void serveRequests(const std::string& name);
  // Drops one reference a failed load holds on a record that cannot be used, closing it (and
  // releasing its dependencies) at zero.
  void releaseFailedRead(const std::string& name, const std::string& manifestName);
  // Ends every request waiting for a bundle that could not be opened, each as its form says:
  // asset requests through the "OnLoadAssetError" event (once), bundle-only requests with a null
  // bundle. The failure is logged and reported to the running engine (a strict run ends on it).
  // releaseRead: this task read the file and drops the reference that read took.
  void failWaitingRequests(const std::string& abPath, const std::string& name,
                           const std::string& manifestName, bool assetTask, bool releaseRead);
  // Why a bundle does not count as loaded: its read error or a dependency's.
  std::string whyNotLoaded(const std::string& name) const;
  void reportFailedLoad(const std::string& what);
  void closeRecord(const std::string& name, bool destroyAssets);
  void postEvent(const std::string& event, const std::string& text);

  std::map<std::string, engine::BundleManifest> m_AssetBundleManifests;
  std::map<std::string, std::vector<std::string>> m_AllManifests;
  std::map<std::string, std::vector<std::string>> m_Dependencies;
  std::map<std::string, std::unique_ptr<AssetBundleInfo>> m_LoadedAssetBundles;
  std::map<std::string, std::vector<LoadAssetRequest>> m_LoadRequests;
  std::set<std::string> m_assetLoadings;
  // The last read error of each bundle file whose read failed, for the failure reports.
  std::map<std::string, std::string> m_ReadErrors;

  // Bundle files are opened on a few worker threads of the manager's own, so a bundle and its
  // dependencies are read side by side; the records are still made in dependency order.
  std::unique_ptr<engine::BundleOpenOperation> openFile(const std::string& name,
                                                        const std::string& file);
  void prefetch(const std::string& name, const std::string& file);
  static constexpr std::size_t kReaders = 2;
  std::vector<std::unique_ptr<engine::BackgroundWorker>> m_Readers;
  std::size_t m_NextReader = 0;
  std::map<std::string, std::unique_ptr<engine::BundleOpenOperation>> m_Prefetched;

  std::vector<std::unique_ptr<engine::Asset>> m_DetachedAssets;
  EventSink m_EventSink;
  PathResolver m_PathResolver;
  std::uint64_t m_BundleReads = 0;
};

}  // namespace morvane
