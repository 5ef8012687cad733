#include "engine/audio/audio_clip.h"

#include "engine/assets/asset.h"
#include "engine/assets/audio_info.h"
#include "engine/engine_log.h"

namespace morvane::engine {

std::shared_ptr<AudioClip> AudioClip::fromBytes(std::string name, std::string_view bytes) {
  auto info = readAudioInfo(bytes, name);
  if (!info) {
    EngineLog::instance().warning(info.error());
    return nullptr;
  }
  return std::make_shared<AudioClip>(std::move(name), info.value().lengthSeconds(),
                                     info.value().channels, info.value().sampleRate);
}

std::shared_ptr<AudioClip> AudioClip::fromAsset(const Asset& asset) {
  return fromBytes(asset.name(), asset.bytes());
}

}  // namespace morvane::engine
