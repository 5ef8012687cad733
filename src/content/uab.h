#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane {

// One content file as a manifest line describes it (script-visible as Morvane.Uab, read-only).
// Package records carry the digest and no addresses; records made for downloading carry the server
// base address and the local folder and leave the digest null.
class Uab {
 public:
  // A package record: addresses empty.
  Uab(std::string fileName, std::string md5, bool force, std::int32_t size)
      : fileName_(std::move(fileName)), size_(size), md5_(std::move(md5)), force_(force) {}
  // A record to download: no digest.
  Uab(std::string resPath, std::string localPath, std::string fileName, std::int32_t size,
      bool force)
      : resPath_(std::move(resPath)),
        localPath_(std::move(localPath)),
        fileName_(std::move(fileName)),
        size_(size),
        force_(force) {}

  // Base address on the content server, ending with "/"; empty for package records.
  const std::string& ResPath() const { return resPath_; }
  // Local folder the file is written under, ending with "/"; empty for package records.
  const std::string& LocalPath() const { return localPath_; }
  // Path relative to ResPath and LocalPath, "/"-separated.
  const std::string& FileName() const { return fileName_; }
  std::int32_t FileSize() const { return size_; }
  // 32 lower-case hexadecimal digits; null in records made for downloading.
  const std::optional<std::string>& MD5() const { return md5_; }
  // The manifest's force mark, carried to the scripts only.
  bool Force() const { return force_; }

  // Host only: the digest the manifest promises for a record to download. A download is checked
  // against it before it replaces the local file; empty when the record was made without one.
  const std::string& expectedMd5() const { return expectedMd5_; }
  Uab& setExpectedMd5(std::string md5) {
    expectedMd5_ = std::move(md5);
    return *this;
  }

  friend bool operator==(const Uab&, const Uab&) = default;

 private:
  std::string resPath_;
  std::string localPath_;
  std::string fileName_;
  std::int32_t size_ = 0;
  std::optional<std::string> md5_;
  bool force_ = false;
  std::string expectedMd5_;
};

// The list type in which records reach the scripts.
using UabList = std::vector<Uab>;

// The package map: every file that shipped in the application package, by file name.
using PackageMap = std::unordered_map<std::string, Uab>;

}  // namespace morvane
