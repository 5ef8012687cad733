/*
 * Turns content manifests from text into entries and back into text. A text is cut into numbered
 * lines and then into fields between bars; a line that passes the field, size and path checks
 * becomes a ManifestEntry, and package entries go on into a PackageMap. The pieces stay views into
 * the caller's text until an entry or a map key copies them. Scene sub-versions share the text as
 * trailer lines: the entry reader passes over them, and a separate scan from the end collects
 * them. What the format functions write is laid out so that the readers here can take it back.
 */
#include "src/content/manifest.h"

#include <charconv>
#include <optional>

#include "engine/engine_log.h"
#include "engine/text_case.h"
#include "src/util/atomic_file.h"
#include "src/util/regex.h"

namespace morvane {

namespace {

// A decimal integer with optional sign and surrounding blanks; nothing on anything else or on
// overflow.
std::optional<std::int32_t> parseInt32(std::string_view text) {
  text = engine::trimAsciiBlanks(text);
  // std::from_chars accepts a leading minus but no plus, so a plus is dropped first: "+12" gives
  // 12.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so the end
  // test is what refuses "12x". A value such as 2147483648 fails through the error code instead.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Anything but "true" in some letter case counts as false, an empty field included. The "True" of
// formatManifestLine reads back as true.
bool readForce(std::string_view text) {
  return engine::equalsIgnoreAsciiCase(engine::trimAsciiBlanks(text), "true");
}

// The text is a view into what splitLines was given and is valid only as long as that text lives.
struct Line {
  std::string_view text;
  std::size_t number;
};

// Lines with their 1-based numbers; "\r\n" counts as one break where "\r" also breaks lines.
std::vector<Line> splitLines(std::string_view text, bool breakAtReturn) {
  std::vector<Line> lines;
  std::size_t number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Without breakAtReturn a '\r' stays part of the line's text.
    if (c != '\n' && !(breakAtReturn && c == '\r')) continue;
    lines.push_back({text.substr(start, i - start), number});
    // A '\r' directly before a '\n' leaves the number alone and the '\n' advances it. "a\r\nb"
    // gives "a" as 1, an empty piece as 1 and "b" as 2.
    if (c == '\n' || i + 1 >= text.size() || text[i + 1] != '\n') ++number;
    start = i + 1;
  }
  // What follows the last break is pushed even when empty, so the result holds at least one line
  // and a text ending in a break ends with an empty one.
  lines.push_back({text.substr(start), number});
  return lines;
}

// Empty fields are kept, so positions stay fixed: "a||5" gives three fields, and an empty line
// gives one empty field.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
}

const Regex& sceneTrailerPattern() {
  static const Regex pattern("scene_(\\d+):(\\d+)");
  return pattern;
}

void skipLine(std::string_view manifestName, std::size_t number, std::string_view reason) {
  engine::EngineLog::instance().warning("manifest " + std::string(manifestName) + " line " +
                                        std::to_string(number) +
                                        " skipped: " + std::string(reason));
}

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

// Checks the name segment by segment between slashes. "a//b" fails on its empty middle segment and
// "a/" on its empty last one.
bool isSafeContentPath(std::string_view fileName) {
  if (fileName.empty() || fileName.front() == '/') return false;
  // A C path string ends at the first NUL, so the file opened would not be the name that was
  // checked.
  if (fileName.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = fileName.find('/', start);
    std::string_view segment = fileName.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Trimming serves the comparison only, so ".." with blanks around it is refused too; the name
    // itself is not changed.
    std::string_view bare = engine::trimAsciiBlanks(segment);
    if (bare.empty() || bare == "." || bare == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::vector<ManifestEntry> readManifestEntries(std::string_view text, ManifestSource source,
                                               std::string_view manifestName) {
  const bool package = source == ManifestSource::Package;
  const std::size_t neededFields = package ? 4 : 3;
  std::vector<ManifestEntry> entries;
  for (const Line& line : splitLines(text, package)) {
    if (line.text.empty()) continue;
    std::vector<std::string_view> fields = splitFields(line.text);
    if (fields.size() < neededFields) {
      // The sub-version lines that end a scene manifest are not file lines.
      if (fields.size() == 1 && sceneTrailerPattern().search(line.text)) continue;
      if (engine::trimAsciiBlanks(line.text).empty()) continue;
      skipLine(manifestName, line.number,
               "it has " + std::to_string(fields.size()) + " of the " +
                   std::to_string(neededFields) + " fields fileName|md5|size" +
                   (package ? "|force" : ""));
      continue;
    }
    std::optional<std::int32_t> size = parseInt32(fields[2]);
    // Zero is a valid size. Everything negative, non-numeric or above 2147483647 drops the line,
    // so entries returned from here never have a negative size.
    if (!size || *size < 0) {
      skipLine(manifestName, line.number,
               "size " + inQuotes(engine::trimAsciiBlanks(fields[2])) + " is not a byte count");
      continue;
    }
    if (!isSafeContentPath(fields[0])) {
      skipLine(manifestName, line.number,
               "file name " + inQuotes(fields[0]) + " is not a path inside the content folder");
      continue;
    }
    ManifestEntry entry;
    // The name is checked and stored untrimmed, unlike the digest and the size, so blanks around
    // it belong to the name.
    entry.fileName = std::string(fields[0]);
    entry.md5 = std::string(engine::trimAsciiBlanks(fields[1]));
    entry.size = *size;
    // The count test guards fields[3], which a server line with three fields lacks; such an entry
    // is not forced. Fields after the fourth are ignored.
    entry.force = fields.size() > 3 && readForce(fields[3]);
    entry.line = line.number;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::size_t readPackageManifest(std::string_view text, std::string_view manifestName,
                                PackageMap& packageMap) {
  std::size_t added = 0;
  for (ManifestEntry& entry : readManifestEntries(text, ManifestSource::Package, manifestName)) {
    // The digest is moved out of the entry, but the name is copied because the map key and the
    // warning below still need it.
    Uab record(entry.fileName, std::move(entry.md5), entry.force, entry.size);
    // The record is passed as an lvalue, so it is still intact for the replacement when the name
    // is already present, be it from this manifest or from an earlier one read into the same map.
    auto [it, inserted] = packageMap.try_emplace(entry.fileName, record);
    if (!inserted) {
      engine::EngineLog::instance().warning(
          "manifest " + std::string(manifestName) + " line " + std::to_string(entry.line) +
          " lists " + inQuotes(entry.fileName) + " again; the later line replaces the earlier one");
      it->second = std::move(record);
    }
    // Replacements count too: two lines with the same new name return 2 while the map grows by
    // one.
    ++added;
  }
  return added;
}

void readSceneSubversions(std::string_view text, SceneSubversions& into) {
  std::vector<Line> lines = splitLines(text, false);
  // From the last line back to the second: the first line is never a trailer line.
  for (std::size_t i = lines.size(); i-- > 1;) {
    std::string_view line = lines[i].text;
    if (sceneTrailerPattern().search(line)) {
      // "scene_12:3" splits into the key "scene_12" and the number 3; a second colon would end the
      // number.
      std::size_t colon = line.find(':');
      std::string_view key = line.substr(0, colon);
      std::string_view rest = line.substr(colon + 1);
      std::string_view number = rest.substr(0, rest.find(':'));
      // The scan runs upwards, so of two lines with the same key the upper one is stored last and
      // wins. A number too large for 32 bits is stored as 0.
      into[std::string(key)] = parseInt32(number).value_or(0);
    } else if (line.starts_with("scene")) {
      break;  // the file lines have been reached
    }
  }
}

SceneSubversions readSceneSubversions(std::string_view text) {
  SceneSubversions subversions;
  readSceneSubversions(text, subversions);
  return subversions;
}

int sceneSubversionOf(const SceneSubversions& subversions, std::string_view sceneKey) {
  auto it = subversions.find(sceneKey);
  return it == subversions.end() ? 1 : it->second;
}

int readInstalledSubversion(std::string_view filesResText) {
  std::vector<Line> lines = splitLines(filesResText, true);
  // A final line break ends the last line; it does not start an empty one. "\r\n" gives an
  // empty piece between its two characters, which is not a line either.
  while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  if (lines.empty()) return 1;
  std::string_view last = lines.back().text;
  if (!last.starts_with("subver")) return 1;
  // "subver" and one separator character, then the number.
  std::string_view number = last.size() > 7 ? last.substr(7) : std::string_view();
  // "subver:12" has its number from index 7 on, giving 12. "subver" alone leaves an empty number
  // and gives 0, unlike a missing mark, which gives 1.
  return parseInt32(number).value_or(0);
}

int readFolderSubversion(const std::filesystem::path& sceneFolder) {
  std::string text;
  if (!readWholeFile(sceneFolder / kSceneMarkFile, text)) return 1;
  return readInstalledSubversion(std::string_view(text));
}

std::vector<std::string> readLuaBundleList(std::string_view text, std::string_view listName) {
  std::vector<std::string> names;
  std::vector<Line> lines = splitLines(text, false);
  // Starts at 1 because the first line is not a name; formatLuaBundleList puts its caller's
  // firstLine there.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view name = engine::trimAsciiBlanks(lines[i].text);
    if (name.empty()) continue;
    if (!isSafeContentPath(name)) {
      skipLine(listName, lines[i].number,
               "bundle name " + inQuotes(name) + " is not a path inside the content folder");
      continue;
    }
    names.emplace_back(name);
  }
  return names;
}

// Looks at characters only; whether the path stays in its folder is the question isSafeContentPath
// answers.
engine::Status checkManifestName(std::string_view fileName) {
  if (fileName.find('|') != std::string_view::npos)
    return engine::Status::failure("holds \"|\", which separates the fields of a manifest line");
  if (fileName.find_first_of("\r\n") != std::string_view::npos)
    return engine::Status::failure("holds a line break, which would split a manifest line");
  for (char c : fileName) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters; the cast keeps them allowed.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return engine::Status::failure("holds a control character");
  }
  return engine::Status();
}

// Nothing is escaped, so the name must already satisfy checkManifestName. All four fields are
// written, which suits both manifest sources, and the entry's line number is left out.
std::string formatManifestLine(const ManifestEntry& entry) {
  return entry.fileName + "|" + entry.md5 + "|" + std::to_string(entry.size) + "|" +
         (entry.force ? "True" : "False");
}

std::string formatManifest(const std::vector<ManifestEntry>& entries,
                           const std::vector<std::pair<int, int>>& sceneTrailer) {
  std::string text;
  for (const ManifestEntry& entry : entries) {
    text += formatManifestLine(entry);
    text += '\n';
  }
  // The trailer has to come last, because readSceneSubversions searches from the end and stops at
  // file lines that begin with "scene".
  for (auto [scene, subversion] : sceneTrailer)
    text += "scene_" + std::to_string(scene) + ":" + std::to_string(subversion) + "\n";
  return text;
}

// A line break inside firstLine would push part of it onto the second line, where
// readLuaBundleList takes it for a name.
std::string formatLuaBundleList(const std::vector<std::string>& bundleNames,
                                std::string_view firstLine) {
  std::string text(firstLine);
  text += '\n';
  for (const std::string& name : bundleNames) text += name + "\n";
  return text;
}

engine::Status writeManifest(const std::filesystem::path& file,
                             const std::vector<ManifestEntry>& entries,
                             const std::vector<std::pair<int, int>>& sceneTrailer) {
  return writeFileAtomically(file, formatManifest(entries, sceneTrailer));
}

}  // namespace morvane
