/*
 * Measures how far text lists of script names and the bound surface agree. The lists are read into
 * entries that remember where they were written, each entry is resolved through an index built
 * from the surface, and the outcome is tallied into counts plus the misses, which are then turned
 * into text. The key a lookup returns joins the two sides: it is spelled like the names in the
 * bound member set, so the members no list reaches are found by comparing the two sets.
 */
#include "tools/api/surface_counts.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace morvane::tools {
namespace {

namespace fs = std::filesystem;
using luabind::ApiSurface;
using luabind::ClassEntry;
using luabind::MemberEntry;

// The registry's listing, indexed for lookups by script path.
class SurfaceIndex {
 public:
  // The index keeps pointers into the surface, so the surface must outlive it and stay unchanged
  // meanwhile.
  explicit SurfaceIndex(const ApiSurface& surface) {
    for (const auto& cls : surface.classes) classes_[cls.name] = &cls;
    for (const auto& space : surface.namespaces) {
      namespaces_.insert(space.name);
      for (const auto& m : space.members) {
        // Members of the namespace with the empty name keep their bare name: "print" stays
        // "print", while "abs" in "Math" becomes "Math.abs".
        const std::string path = space.name.empty() ? m.name : space.name + "." + m.name;
        namespaceMembers_.insert(path);
        if (m.kind == MemberEntry::Kind::Enumeration) enumerations_[path] = &m;
      }
    }
    for (const auto& cls : surface.classes)
      for (const auto& m : cls.members)
        if (m.kind == MemberEntry::Kind::Enumeration) enumerations_[cls.name + "." + m.name] = &m;
  }

  bool isClass(const std::string& path) const { return classes_.count(path) != 0; }
  bool isTable(const std::string& path) const {
    return isClass(path) || namespaces_.count(path) || enumerations_.count(path);
  }
  bool isNamespace(const std::string& path) const { return namespaces_.count(path) != 0; }

  // The bound member ("Class.name" or "Class:name", of the class or of one of its bases) that a
  // read of the given way finds, or "". The class table also answers the instance methods
  // (called with the object first).
  std::string memberKey(const std::string& cls, const std::string& name, bool classLevel) const {
    // The walk starts at the class itself, so its own member hides one of the same name in a base,
    // and it ends at a base that is not among the bound classes. The key names the declaring
    // class: with Move bound in Base only, "Derived:Move" gives "Base:Move".
    for (const ClassEntry* c = find(cls); c != nullptr; c = find(c->base))
      for (const auto& m : c->members)
        if (m.name == name &&
            (m.classLevel == classLevel || (classLevel && m.kind == MemberEntry::Kind::Method)))
          return c->name + (m.classLevel ? "." : ":") + name;
    return "";
  }

  // What the entry names in the registry: a class or table path, a member key (as memberKey), an
  // enumeration's path for one of its values; "" when nothing bound answers it.
  std::string resolve(const std::string& entry) const {
    if (isTable(entry)) return entry;
    // Only the last separator splits the entry: "UI.Panel:Show" gives the path "UI.Panel" and the
    // name "Show".
    const auto at = entry.find_last_of(".:");
    if (at == std::string::npos) return "";
    const std::string path = entry.substr(0, at), name = entry.substr(at + 1);
    if (entry[at] == ':') return memberKey(path, name, false);
    // A miss here does not end the search, because the entry may still be a namespace member or an
    // enumeration value.
    if (isClass(path))
      if (std::string key = memberKey(path, name, true); !key.empty()) return key;
    if (namespaceMembers_.count(entry)) return entry;
    // The values of an enumeration share its path as their key, so listing one value marks the
    // enumeration itself as named.
    if (auto it = enumerations_.find(path); it != enumerations_.end())
      for (const auto& [value, number] : it->second->values)
        if (value == name) return path;
    return "";
  }

  // A class line: a bound class, or an unbound name that only a class could be (global, or
  // directly in a namespace table).
  bool namesClass(const std::string& entry) const {
    if (isClass(entry)) return true;
    // Namespaces and enumerations are tables but not classes, so their lines are tallied with the
    // members.
    if (isTable(entry)) return false;
    const auto at = entry.find_last_of(".:");
    if (at == std::string::npos) return true;
    return entry[at] == '.' && isNamespace(entry.substr(0, at));
  }

 private:
  const ClassEntry* find(const std::string& name) const {
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
  }

  std::map<std::string, const ClassEntry*> classes_;
  std::set<std::string> namespaces_;
  std::set<std::string> namespaceMembers_;
  std::map<std::string, const MemberEntry*> enumerations_;
};

}  // namespace

engine::Result<std::vector<ListedEntry>> readSurfaceLists(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> files;
  // Errors land in the error code instead of being thrown. A failed step also ends the loop, so
  // the check below covers both opening and walking the folder.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".txt") files.push_back(it->path());
  if (error) {
    return engine::Result<std::vector<ListedEntry>>::failure(
        "member lists: cannot read folder " + folder.string() + ": " + error.message());
  }
  // Directory order is unspecified; sorting keeps the order of the entries, and so of the misses,
  // the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<ListedEntry> entries;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    if (!in) {
      return engine::Result<std::vector<ListedEntry>>::failure("member lists: cannot open " +
                                                               file.string());
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // Without a '#' the whole line is kept. Only its first word becomes the entry; blank and
      // comment lines give none but still advance the number, so places match the file.
      std::istringstream words(line.substr(0, line.find('#')));
      std::string entry;
      if (words >> entry)
        entries.push_back({entry, file.filename().string() + ":" + std::to_string(number)});
    }
  }
  return entries;
}

SurfaceCounts countSurface(const ApiSurface& surface, const std::vector<ListedEntry>& listed,
                           std::size_t files) {
  const SurfaceIndex index(surface);
  SurfaceCounts counts;
  counts.files = files;
  counts.boundClasses = surface.classes.size();
  // A set, so two bindings of one name at the same level count once. The spelling must match the
  // keys resolve returns, or bound members would wrongly show up as unlisted.
  std::set<std::string> boundMembers;  // "Class.name" / "Class:name"
  for (const auto& cls : surface.classes)
    for (const auto& m : cls.members)
      boundMembers.insert(cls.name + (m.classLevel ? "." : ":") + m.name);
  for (const auto& space : surface.namespaces)
    for (const auto& m : space.members)
      boundMembers.insert(space.name.empty() ? m.name : space.name + "." + m.name);
  counts.boundMembers = boundMembers.size();

  std::set<std::string> classesListed, classesBound, membersListed, boundNamed;
  for (const auto& line : listed) {
    // The tallies use the entry as written, boundNamed the resolved key: "A:Move" and "B:Move",
    // both inherited from Base, are two listed members but name one bound member.
    const std::string key = index.resolve(line.entry);
    const bool bound = !key.empty();
    if (bound)
      boundNamed.insert(key);
    else
      counts.missing.push_back(line);
    if (index.namesClass(line.entry)) {
      classesListed.insert(line.entry);
      if (bound) classesBound.insert(line.entry);
      continue;
    }
    if (!membersListed.insert(line.entry).second) continue;  // a line written twice counts once
    ++counts.listedMembers;
    if (bound) ++counts.listedMembersBound;
    // The class a member line names is listed too.
    const std::string owner = line.entry.substr(0, line.entry.find_last_of(".:"));
    // The owner counts as bound even when the member itself is missing. An owner that is not a
    // bound class is not added here.
    if (index.isClass(owner)) {
      classesListed.insert(owner);
      classesBound.insert(owner);
    }
  }
  counts.listedClasses = classesListed.size();
  counts.listedClassesBound = classesBound.size();
  for (const std::string& member : boundMembers)
    if (!boundNamed.count(member)) ++counts.boundMembersUnlisted;
  return counts;
}

std::string surfaceCountsText(const SurfaceCounts& c) {
  // The subtractions below cannot wrap around: every class counted as bound is also in the listed
  // set, and a bound member is counted only after being counted as listed.
  std::ostringstream out;
  out << "member lists: " << c.files << " files\n"
      << "classes: " << c.listedClasses << " listed, " << c.listedClassesBound << " of them bound, "
      << (c.listedClasses - c.listedClassesBound) << " missing; " << c.boundClasses
      << " bound in all\n"
      << "members: " << c.listedMembers << " listed, " << c.listedMembersBound << " of them bound, "
      << (c.listedMembers - c.listedMembersBound) << " missing; " << c.boundMembers
      << " bound in all, " << c.boundMembersUnlisted << " of them in no list\n";
  for (const auto& line : c.missing)
    out << "missing: " << line.entry << " (" << line.where << ")\n";
  return out.str();
}

}  // namespace morvane::tools
