#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "src/frame/base.h"

namespace morvane {

// Background music on the manager's own sound source, and short effects on sound sources that
// are reused: a finished effect's source is recycled (one per frame) into a cache of at most
// five idle sources, or kept for its clip when the scripts asked to preserve that clip.
class SoundManager : public Manager {
 public:
  static inline const std::string kBackSoundKey = "Morvane_BackSound";
  static constexpr std::size_t kMaxCachedSources = 5;

  SoundManager() : Manager(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "SoundManager"; }

  // A clip of the application's built-in resources, cached by path; null when there is none.
  std::shared_ptr<engine::AudioClip> LoadAudioClip(const std::string& path);
  bool CanPlayBackSound() const;
  void PlayBacksound(const std::string& name, bool canPlay);
  void PlayBacksound(const std::shared_ptr<engine::AudioClip>& clip, bool canPlay);
  void FadeBackground(bool on);
  void StopBackground();
  void SetBGMVolume(float vol);
  bool CanPlaySoundEffect() const { return true; }

  // A source playing the clip (null for no clip); length below -1 plays once on an object the
  // manager never touches again.
  engine::AudioSource* Play(const std::shared_ptr<engine::AudioClip>& clip, float length = -1);
  // The script's first try by clip name: false when no source for it is at hand.
  bool Play(const std::string& clipname, float length = -1);
  void Play(engine::AudioSource* source, float length = -1);
  void RegisterPreserveSound(const std::string& clipname) { preserve_sounds.insert(clipname); }
  void RegisterDuplicateSound(const std::string& clipname) { duplicate_sounds.insert(clipname); }

  // Host-internal.
  void Add(const std::string& key, std::shared_ptr<engine::AudioClip> clip);
  std::shared_ptr<engine::AudioClip> Get(const std::string& key) const;
  bool CheckPlaying(engine::AudioSource* source, float length, float timeRatio);
  void cacheAudioSource(engine::AudioSource* source);

  engine::AudioSource* backgroundSource() const { return audio_src.get(); }
  std::size_t cachedCount() const { return cached_sounds.size(); }
  std::size_t pendingRecycleCount() const { return delay_clips.size(); }
  engine::AudioSource* preservedSource(const std::string& clipname) const;
  engine::AudioSource* playingSource(const std::string& clipname) const;

 protected:
  void onStart() override;
  void onUpdate() override;

 private:
  using Source = engine::Ref<engine::AudioSource>;
  template <class V>
  using Ordered = std::vector<std::pair<std::string, V>>;  // table order is insertion order

  double now() const;
  float backVolume() const { return CanPlayBackSound() ? 1.f : 0.f; }
  engine::AudioSource& newSource(const std::string& name);

  Source audio_src;
  std::map<std::string, std::shared_ptr<engine::AudioClip>> sounds;
  std::set<std::string> preserve_sounds;
  std::set<std::string> duplicate_sounds;
  std::map<std::string, Source> playing_sounds;
  std::map<std::string, Source> preserved_sounds;
  Ordered<Source> cached_sounds;
  std::vector<std::pair<Source, double>> delay_clips;
};

}  // namespace morvane
