#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/result.h"

namespace morvane::engine {

// Stored preferences: integer, float and text values by key, in an SQLite file of the data
// folder. Every write is durable when the call returns. A damaged file is reported on the engine
// log and moved aside (never silently emptied), and a fresh store starts in its place.
class Preferences {
 public:
  static constexpr const char* kFileName = "preferences.sqlite";

  // Opens (or creates) the store of a data folder. Fails, naming the file, when the file cannot be
  // created, or is damaged and cannot be moved aside.
  static Result<std::unique_ptr<Preferences>> open(const std::filesystem::path& dataFolder);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // A failed write names the key and the reason.
  Status setInt(const std::string& key, long long value);
  Status setFloat(const std::string& key, double value);
  Status setString(const std::string& key, const std::string& value);
  // A key of another kind reads as the default, as stored preferences do on a device; so does a
  // read the database cannot run (which the engine log reports).
  long long getInt(const std::string& key, long long defaultValue = 0) const;
  double getFloat(const std::string& key, double defaultValue = 0) const;
  std::string getString(const std::string& key, const std::string& defaultValue = "") const;
  bool hasKey(const std::string& key) const;
  void deleteKey(const std::string& key);
  void deleteAll();

  const std::filesystem::path& file() const { return file_; }
  // Where a damaged file was moved at open, if it was.
  const std::optional<std::filesystem::path>& setAside() const { return setAside_; }

 private:
  struct Db;

 public:
  // Only open() can name a Db.
  Preferences(std::filesystem::path file, std::unique_ptr<Db> db,
              std::optional<std::filesystem::path> setAside);

 private:
  std::filesystem::path file_;
  std::optional<std::filesystem::path> setAside_;
  std::unique_ptr<Db> db_;
};

}  // namespace morvane::engine
