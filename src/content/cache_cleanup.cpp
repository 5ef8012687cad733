#include "src/content/cache_cleanup.h"

#include <vector>

namespace morvane {

namespace fs = std::filesystem;

void deleteFilesBelow(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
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
  for (auto& folder : keptFolders) kept.insert(folder.lexically_normal());
  std::vector<fs::directory_entry> entries(fs::directory_iterator(dataFolder, error), {});
  for (auto& entry : entries) {
    if (entry.is_directory(error)) {
      if (!kept.count(entry.path().lexically_normal())) deleteFilesBelow(entry.path());
    } else {
      fs::remove(entry.path());
    }
  }
}

}  // namespace morvane
