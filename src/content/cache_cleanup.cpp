/*
 * Empties folders of their files while leaving the folder tree in place, sparing chosen direct
 * subfolders. A missing folder counts as already empty.
 */
#include "src/content/cache_cleanup.h"

#include <vector>

namespace morvane {

namespace fs = std::filesystem;

namespace {
// "a/b/" and "a/./b" compare equal to "a/b".
fs::path canonicalFolder(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  // Normalising "a/b/" keeps the final slash, which leaves the file name empty; the parent path is
  // then "a/b".
  return normal.has_filename() ? normal : normal.parent_path();
}
}  // namespace

void deleteFilesBelow(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  // Paths are collected first, so that deleting does not disturb the directory walk.
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (!it->is_directory(error)) files.push_back(it->path());
  for (auto& file : files) fs::remove(file);
}

void clearDataFolder(const fs::path& dataFolder, const std::set<fs::path>& keptFolders) {
  std::error_code error;
  if (!fs::is_directory(dataFolder, error)) return;
  std::set<fs::path> kept;
  // The comparison is purely textual: a relative kept path does not match an absolute dataFolder,
  // and its files would be deleted.
  for (auto& folder : keptFolders) kept.insert(canonicalFolder(folder));
  std::vector<fs::directory_entry> entries(fs::directory_iterator(dataFolder, error), {});
  for (auto& entry : entries) {
    if (entry.is_directory(error)) {
      if (!kept.count(canonicalFolder(entry.path()))) deleteFilesBelow(entry.path());
    } else {
      fs::remove(entry.path());
    }
  }
}

}  // namespace morvane
