#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace morvane {

// Deletes every file below folder, at all depths; folders stay. A file that cannot be deleted
// throws std::filesystem::filesystem_error naming it.
void deleteFilesBelow(const std::filesystem::path& folder);

// The cache clean-up of the data folder: every file in it goes except those below the kept
// folders (full paths of direct subfolders); folders stay.
void clearDataFolder(const std::filesystem::path& dataFolder,
                     const std::set<std::filesystem::path>& keptFolders);

}  // namespace morvane
