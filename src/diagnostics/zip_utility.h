#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace morvane {

// What the zip hooks see of one archive entry.
struct ZipEntryInfo {
  std::string name;  // the entry name inside the archive ("/logfile0.txt", "logs/", "logs/a.txt")
  std::uint64_t size = 0;
  bool isDirectory = false;
  std::time_t time = 0;
};

// ZIP helpers of the log writer: deflate level 6, optional password (AES-256), folders added
// recursively. Failures are reported through the return value, the OnFinished hook and an error
// line in the engine log; nothing is thrown.
class ZipUtility {
 public:
  static constexpr int CompressionLevel = 6;

  // Hooks for Zip; the defaults accept every entry and do nothing.
  class ZipCallback {
   public:
    virtual ~ZipCallback() = default;
    // false skips the entry (a skipped folder is skipped whole); skipping counts as success.
    virtual bool OnPreZip(const ZipEntryInfo& /*entry*/) { return true; }
    virtual void OnPostZip(const ZipEntryInfo& /*entry*/) {}
    virtual void OnFinished(bool /*result*/) {}
  };

  // Hooks for UnzipFile; the defaults accept every entry and do nothing.
  class UnzipCallback {
   public:
    virtual ~UnzipCallback() = default;
    virtual bool OnPreUnzip(const ZipEntryInfo& /*entry*/) { return true; }
    virtual void OnPostUnzip(const ZipEntryInfo& /*entry*/) {}
    virtual void OnFinished(bool /*result*/) {}
  };

  // Writes (or replaces) outputPathName as an archive of the given files and folders. Files given
  // directly are named "/" + file name; a folder's entries are "folder/", "folder/file",
  // "folder/sub/"... A null list or an empty output path fails.
  static bool Zip(const std::vector<std::string>* fileOrDirectoryArray,
                  const std::string& outputPathName, const std::string& password = {},
                  ZipCallback* zipCallback = nullptr);
  static bool Zip(const std::vector<std::string>& fileOrDirectoryArray,
                  const std::string& outputPathName, const std::string& password = {},
                  ZipCallback* zipCallback = nullptr) {
    return Zip(&fileOrDirectoryArray, outputPathName, password, zipCallback);
  }

  // Extracts an archive into outputPath (created if missing). Entries whose destination would
  // lie outside outputPath (a "../" path, an absolute name) are skipped. An empty source path, a
  // null stream or empty bytes, or an empty output path fails.
  static bool UnzipFile(const std::string& filePathName, const std::string& outputPath,
                        const std::string& password = {}, UnzipCallback* unzipCallback = nullptr);
  static bool UnzipFile(std::istream* inputStream, const std::string& outputPath,
                        const std::string& password = {}, UnzipCallback* unzipCallback = nullptr);
  static bool UnzipFile(std::span<const std::uint8_t> fileBytes, const std::string& outputPath,
                        const std::string& password = {}, UnzipCallback* unzipCallback = nullptr);
};

}  // namespace morvane
