/*
 * Decides by text alone whether an archive entry name is acceptable, without touching the file
 * system.
 */
#include "engine/bundle/entry_name.h"

namespace morvane::engine {

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name.size() > 1024 || name.front() == '/') return false;
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '\\' || c == ':' || u == 0x7f) return false;
  }
  std::size_t start = 0;
  // The <= lets an empty last part be seen: "a//" loses one slash above, and the rest, "a/", is
  // refused, while "a/" passes as "a".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace morvane::engine
