#pragma once

// How far the member lists (tests/api_surface/*.txt) and the bound surface agree: which listed
// classes and members the binding registry has, counted for the listing and the closing notes.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/result.h"
#include "luabind/api_surface.h"

namespace morvane::tools {

// One line of a list: "Morvane.GameManager:StartGame", written at "built.txt:12".
struct ListedEntry {
  std::string entry;
  std::string where;
};

// Every entry of the folder's *.txt files, by file name then line ('#' starts a comment).
engine::Result<std::vector<ListedEntry>> readSurfaceLists(const std::filesystem::path& folder);

struct SurfaceCounts {
  std::size_t files = 0;
  std::size_t listedClasses = 0;  // class lines and the bound classes member lines name
  std::size_t listedClassesBound = 0;
  std::size_t listedMembers = 0;
  std::size_t listedMembersBound = 0;
  std::size_t boundClasses = 0;
  std::size_t boundMembers = 0;          // members of classes and of namespace tables
  std::size_t boundMembersUnlisted = 0;  // bound, which no list line resolves to
  std::vector<ListedEntry> missing;      // listed, not bound
};

// Resolves each entry against the registry's listing: `P.x` a class-level member (bases
// included), a nested enumeration or class, a namespace member or an enumeration value; `P:x`
// an instance member (bases included); an entry without a member part a class, namespace or
// global enumeration.
SurfaceCounts countSurface(const luabind::ApiSurface& surface,
                           const std::vector<ListedEntry>& listed, std::size_t files);

// The counts as lines of text, each missing entry named with its file and line.
std::string surfaceCountsText(const SurfaceCounts& counts);

}  // namespace morvane::tools
