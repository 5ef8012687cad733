#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane {

using Md5Digest = std::array<std::uint8_t, 16>;

// MD5 of bytes (a string's UTF-8 bytes, or a byte array carried as a string).
Md5Digest md5Digest(std::string_view bytes);
// The manifest digest text: 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);
// Whether two digest texts name the same digest: manifests may write the digits in either case.
bool sameDigest(std::string_view a, std::string_view b);

// Lower-case hexadecimal text of bytes, two digits each, left-padded with "0" to at least 32
// characters (so short inputs still read as a digest-sized text).
std::string byte2str(std::span<const std::uint8_t> bytes);
inline std::string byte2str(const Md5Digest& digest) {
  return byte2str(std::span<const std::uint8_t>(digest));
}

// The digest text of a file's bytes, or the reason it could not be read. `error` reads
// "md5file() fail, error:" followed by the failure, the text the scripts are given.
struct FileDigest {
  std::optional<std::string> digest;
  std::string error;
  std::uint64_t bytes = 0;  // read, also when the digest failed half way

  bool ok() const { return digest.has_value(); }
};
FileDigest md5File(const std::filesystem::path& file);

// The message prefix of a failed file digest.
inline constexpr std::string_view kMd5FileFailure = "md5file() fail, error:";

}  // namespace morvane
