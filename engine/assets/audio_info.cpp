/*
 * Reads channels, sample rate and length from a clip's bytes without decoding any audio. The
 * leading signature selects the WAV or the OGG reader, and both take their numbers through one
 * little-endian helper. Each reader checks that a field lies within the bytes before reading it,
 * because the helper does not.
 */
#include "engine/assets/audio_info.h"

#include <string>

namespace morvane::engine {

namespace {

// Goes from the last byte to the first, so the bytes 44 AC 00 00 (hex) give 0xAC44 = 44100. The
// caller must make sure that at + count is within the bytes.
std::uint64_t littleEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

Result<AudioInfo> readWav(std::string_view b, const std::string& where) {
  using R = Result<AudioInfo>;
  AudioInfo info;
  int blockAlign = 0;
  bool haveFormat = false;
  // Chunks start after the 12 bytes of "RIFF", size and "WAVE"; each has an 8-byte header.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string_view id = b.substr(at, 4);
    const std::uint64_t size = littleEndian(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > b.size()) return R::failure(where + ": WAV fmt chunk is short");
      info.channels = static_cast<int>(littleEndian(b, body + 2, 2));
      info.sampleRate = static_cast<int>(littleEndian(b, body + 4, 4));
      blockAlign = static_cast<int>(littleEndian(b, body + 12, 2));
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat || blockAlign <= 0)
        return R::failure(where + ": WAV data chunk before a usable fmt chunk");
      // A truncated data chunk counts what is there.
      const std::uint64_t present = std::min<std::uint64_t>(size, b.size() - body);
      // blockAlign is the size of one sample across all channels: 176400 bytes at 4 bytes each are
      // 44100 samples.
      info.samples = present / static_cast<std::uint64_t>(blockAlign);
      return info;
    }
    // A chunk of 5 bytes is followed by one padding byte, so the next begins at body + 6.
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return R::failure(where + ": WAV file without a data chunk");
}

Result<AudioInfo> readOgg(std::string_view b, const std::string& where) {
  using R = Result<AudioInfo>;
  // The first page carries the Vorbis identification header: "\x01vorbis", version (4 bytes),
  // channels (1), sample rate (4).
  const auto id = b.find("\x01vorbis");
  // The fields read below end 16 bytes after the match: 7 + 4 + 1 + 4.
  if (id == std::string_view::npos || id + 16 > b.size())
    return R::failure(where + ": OGG file without a Vorbis identification header");
  AudioInfo info;
  info.channels = static_cast<unsigned char>(b[id + 11]);
  info.sampleRate = static_cast<int>(littleEndian(b, id + 12, 4));
  // The last page's granule position is the number of samples per channel.
  for (auto at = b.rfind("OggS"); at != std::string_view::npos && at > 0;
       at = b.rfind("OggS", at - 1)) {
    // The position ends 14 bytes into a page, so a page cut off before that is skipped for the one
    // before it.
    if (at + 14 > b.size()) continue;
    info.samples = littleEndian(b, at + 6, 8);
    return info;
  }
  return R::failure(where + ": OGG file without a page after its headers");
}

}  // namespace

Result<AudioInfo> readAudioInfo(std::string_view bytes, std::string_view where) {
  const std::string at(where);
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE")
    return readWav(bytes, at);
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "OggS") return readOgg(bytes, at);
  return Result<AudioInfo>::failure(at + ": not a WAV or OGG Vorbis clip");
}

}  // namespace morvane::engine
