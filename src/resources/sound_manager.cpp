/*
 * Plays looping music on one source and effects on recycled ones. Starting an effect lists its
 * source under the clip's name and gives it a due time in delay_clips. onUpdate takes one due
 * entry per frame and passes it to cacheAudioSource, which stops the source and then preserves,
 * caches or destroys it. The tables hold Refs that read as null once their source is destroyed, so
 * lookups treat such entries as absent.
 */
#include "src/resources/sound_manager.h"

#include <algorithm>

#include "engine/assets/asset.h"
#include "engine/engine_log.h"
#include "engine/preferences.h"
#include "engine/resources/packaged_resources.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/tween/tweens.h"

namespace morvane {

namespace {
// A missing key and an entry whose source is gone both give null, so callers need only one check.
template <class Map>
engine::AudioSource* live(const Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second.get();
}
}  // namespace

double SoundManager::now() const {
  return engine::Runtime::current().time().time;
}

void SoundManager::onStart() {
  if (!audio_src.get()) audio_src = &sceneObject().addComponent<engine::AudioSource>();
}

engine::AudioSource* SoundManager::preservedSource(const std::string& clipname) const {
  return live(preserved_sounds, clipname);
}

engine::AudioSource* SoundManager::playingSource(const std::string& clipname) const {
  return live(playing_sounds, clipname);
}

std::shared_ptr<engine::AudioClip> SoundManager::LoadAudioClip(const std::string& path) {
  if (auto it = sounds.find(path); it != sounds.end()) return it->second;
  auto& runtime = engine::Runtime::current();
  engine::PackagedResources resources(runtime.options().application.resourcesFolder());
  auto asset = resources.load(path, engine::AssetKind::Audio);
  if (!asset) return nullptr;  // the resources log the missing name
  // A clip is named after its file, as effects are looked up by clip name.
  const auto slash = path.rfind('/');
  // For the path "ui/click" the clip is named "click"; a path without a slash is used whole.
  auto clip = engine::AudioClip::fromBytes(
      slash == std::string::npos ? path : path.substr(slash + 1), asset->bytes());
  // Only a successful load is cached, so a path that failed is tried again on the next call.
  if (clip) sounds[path] = clip;
  return clip;
}

bool SoundManager::CanPlayBackSound() const {
  auto& runtime = engine::Runtime::current();
  // Sound counts as on when there are no preferences, and also when the key was never written,
  // through the default of 1.
  if (!runtime.hasPreferences()) return true;
  return runtime.preferences().getInt(kBackSoundKey, 1) == 1;
}

void SoundManager::PlayBacksound(const std::string& name, bool canPlay) {
  auto* src = audio_src.get();
  if (!src) return;
  // The clip's name is the last part of its path, so "music/theme" contains "theme" and music
  // already loaded is not started over. In that case canPlay false only mutes it; the source keeps
  // running.
  if (!src->clip || name.find(src->clip->name()) == std::string::npos) {
    if (canPlay && CanPlayBackSound()) {
      src->loop = true;
      src->clip = LoadAudioClip(name);
      if (src->clip) src->play();
    }
    // This also runs when nothing new was started: with the preference off, the old clip stays on
    // the source at volume 0.
    src->setVolume(backVolume());
  } else if (!canPlay) {
    src->setVolume(0);
  }
}

void SoundManager::PlayBacksound(const std::shared_ptr<engine::AudioClip>& clip, bool canPlay) {
  auto* src = audio_src.get();
  if (!src) return;
  // A null clip never matches, so with canPlay it goes on to clear the source's clip below.
  if (src->clip && clip && clip->name().find(src->clip->name()) != std::string::npos) {
    if (!canPlay) src->setVolume(0);
    return;
  }
  // Unlike the overload by name, this one starts the clip even when the preference is off;
  // backVolume then makes it run silently.
  if (canPlay) {
    src->loop = true;
    src->clip = clip;
    if (clip) src->play();
  }
  src->setVolume(backVolume());
}

void SoundManager::FadeBackground(bool on) {
  auto* src = audio_src.get();
  if (!src || !src->clip) return;
  engine::tweenVolume(*src, on ? 1.f : 0.f, 1.0);
}

void SoundManager::StopBackground() {
  auto* src = audio_src.get();
  if (src && src->clip) src->stop();
}

void SoundManager::SetBGMVolume(float vol) {
  auto* src = audio_src.get();
  if (src && src->clip) src->setVolume(std::clamp(vol, 0.f, 1.f));
}

void SoundManager::Add(const std::string& key, std::shared_ptr<engine::AudioClip> clip) {
  // The first clip under a key stays. LoadAudioClip reads the same map, so a clip added under a
  // path is returned in place of the packaged one.
  if (!clip || sounds.count(key)) return;
  sounds[key] = std::move(clip);
}

std::shared_ptr<engine::AudioClip> SoundManager::Get(const std::string& key) const {
  auto it = sounds.find(key);
  return it == sounds.end() ? nullptr : it->second;
}

// Tries the source already playing the clip, then the preserved one, then a cached one that last
// played it. The latter two still hold their clip, so they only need starting.
bool SoundManager::Play(const std::string& clipname, float length) {
  const bool duplicate = duplicate_sounds.count(clipname) != 0;
  if (auto* playing = live(playing_sounds, clipname))
    return CheckPlaying(playing, length, duplicate ? 0.1f : 0.7f);
  if (auto* preserved = live(preserved_sounds, clipname)) {
    Play(preserved, length);
    return true;
  }
  auto cached = std::find_if(cached_sounds.begin(), cached_sounds.end(),
                             [&](const auto& e) { return e.first == clipname && e.second.get(); });
  if (cached != cached_sounds.end()) {
    auto* source = cached->second.get();
    // The pointer is taken before the erase, which invalidates the iterator.
    cached_sounds.erase(cached);
    Play(source, length);
    return true;
  }
  return false;
}

bool SoundManager::CheckPlaying(engine::AudioSource* source, float length, float timeRatio) {
  if (!source || !source->clip) return false;
  auto due = std::find_if(delay_clips.begin(), delay_clips.end(),
                          [&](const auto& e) { return e.first.get() == source; });
  // Restarts the source once little enough of it is left. For a 2 s clip, the ratio 0.7 restarts
  // it with under 1.4 s to go, and 0.1 with under 0.2 s.
  if (due != delay_clips.end() && due->second - now() < source->clip->length() * timeRatio) {
    Play(source, length);
    return true;
  }
  // Too early for a restart: an ordinary clip reports true, so the request counts as served, while
  // a clip registered as duplicate reports false, so the caller can start a second source.
  return duplicate_sounds.count(source->clip->name()) == 0;
}

void SoundManager::Play(engine::AudioSource* source, float length) {
  if (!source || !source->clip) return;
  source->play();
  const std::string& name = source->clip->name();
  // A second source of the same clip does not displace the first one listed.
  if (!live(playing_sounds, name)) playing_sounds[name] = Source(source);
  // A positive length replaces the clip's own. At time 10 a 2 s clip is due at 12, or at 10.5 with
  // length 0.5, when recycling cuts it short.
  const double due = now() + (length > 0 ? length : source->clip->length());
  // A source has one entry at most; playing it again moves its due time instead of queuing a
  // second recycling.
  auto it = std::find_if(delay_clips.begin(), delay_clips.end(),
                         [&](const auto& e) { return e.first.get() == source; });
  if (it != delay_clips.end())
    it->second = due;
  else
    delay_clips.emplace_back(Source(source), due);
}

engine::AudioSource& SoundManager::newSource(const std::string& name) {
  auto& object = sceneObject().scene().create(name, nullptr);
  return object.addComponent<engine::AudioSource>();
}

engine::AudioSource* SoundManager::Play(const std::shared_ptr<engine::AudioClip>& clip,
                                        float length) {
  if (!clip) return nullptr;
  // This source enters none of the tables, so it is never recycled or reused.
  if (length < -1) {
    auto& once = newSource(clip->name());
    once.clip = clip;
    once.play();
    return &once;
  }
  engine::AudioSource* source = nullptr;
  // Takes the oldest cached source whatever it last played, discarding entries whose source is
  // gone.
  while (!cached_sounds.empty() && !source) {
    source = cached_sounds.front().second.get();
    cached_sounds.erase(cached_sounds.begin());
  }
  if (!source) source = &newSource(clip->name());
  source->clip = clip;
  source->sceneObject().setName(clip->name());
  Play(source, length);
  return source;
}

void SoundManager::onUpdate() {
  const double t = now();
  // Dead entries go first, so the source found below is not null.
  std::erase_if(delay_clips, [](const auto& e) { return !e.first.get(); });
  auto due = std::find_if(delay_clips.begin(), delay_clips.end(),
                          [&](const auto& e) { return e.second <= t; });
  // When two sources are due at once, the second waits for the next frame.
  if (due == delay_clips.end()) return;
  auto* source = due->first.get();
  delay_clips.erase(due);
  cacheAudioSource(source);
}

void SoundManager::cacheAudioSource(engine::AudioSource* source) {
  if (!source || !source->clip) return;
  source->stop();
  const std::string name = source->clip->name();
  // With duplicates, another source may be the one listed under this name; its entry must stay.
  if (auto it = playing_sounds.find(name); it != playing_sounds.end() && it->second.get() == source)
    playing_sounds.erase(it);
  // The first finished source of a preserved clip is kept under its name and stays there through
  // later replays. Further sources of that clip go on to the cache.
  if (preserve_sounds.count(name)) {
    auto* kept = live(preserved_sounds, name);
    if (!kept) {
      preserved_sounds[name] = Source(source);
      return;
    }
    if (kept == source) return;
  }
  // Dropped before counting, so dead entries don't use up the limit or block their name.
  std::erase_if(cached_sounds, [](const auto& e) { return !e.second.get(); });
  const bool cachedForName = std::any_of(cached_sounds.begin(), cached_sounds.end(),
                                         [&](const auto& e) { return e.first == name; });
  // The cache holds one source per name: if "click" is already there, a second "click" source is
  // destroyed even with room left.
  if (cached_sounds.size() < kMaxCachedSources && !cachedForName) {
    cached_sounds.emplace_back(name, Source(source));
    return;
  }
  source->sceneObject().destroy();
}

}  // namespace morvane
