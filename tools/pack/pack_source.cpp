/*
 * Turns a source folder into a PackSource held in memory, and writes nothing to disk.
 * readPackSource drives the helpers in a fixed order: the options of bundles.json, the folders of
 * bundles/, the dependency checks, the scripts of lua/, and last the file names across both kinds
 * of bundle. The order matters because options are copied into each bundle as its folder is read,
 * and dependencies can be judged only once all folder names are known. Helpers report failure as a
 * value, and the first failure ends the read. Folder listings are sorted, so the result does not
 * depend on directory order.
 */
#include "tools/pack/pack_source.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/assets/image_info.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/json_document.h"
#include "engine/text_case.h"
#include "src/content/manifest.h"
#include "tools/pack/lua_check.h"

namespace morvane::tools {

namespace fs = std::filesystem;
using engine::AssetKind;

namespace {

using Failure = engine::Result<PackSource>;

// substr stops at the end of a shorter text, so a file of two bytes tested against "OggS" gives
// false rather than an out-of-range read.
bool startsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// A source path or name as messages show it: control characters escaped, so that a name holding
// a line break or a tab stays on one readable line.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    // char may be signed. Without the cast, bytes from 0x80 up could be negative, pass the u <
    // 0x20 test and be escaped; as unsigned they are kept, so UTF-8 names stay readable.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      // Two hex digits, high half first: the byte 0x1b gives 1 and b, shown as \x1b.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// A class name becomes a folder and a manifest name on the content server and part of the
// addresses the host fetches: letters, digits and '_' only.
bool isClassName(std::string_view name) {
  // all_of is true for an empty range, hence the separate test for an empty name. The ranges are
  // spelled out so that the locale has no say in what counts as a letter.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// On failure the error text holds only the reason; the caller puts the file's name in front of it.
// On success error is left as it was.
std::optional<std::string> readBytes(const fs::path& file, std::string& error) {
  std::error_code ec;
  // The error_code form does not throw: a missing file, a folder or a broken link all end here as
  // an ordinary failure.
  if (!fs::is_regular_file(file, ec)) {
    error = "cannot be read (not a regular file)";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return std::nullopt;
  }
  std::ostringstream out;
  // For an empty file this insertion sets failbit on out, not on in, so the result is an empty
  // string and not a failure.
  out << in.rdbuf();
  if (in.bad()) {
    error = "read failed";
    return std::nullopt;
  }
  return std::move(out).str();
}

// Files below a folder, as '/'-separated paths relative to it, sorted; hidden files (".name")
// and folders are left out. Anything that is neither a folder nor a regular file (a broken link)
// is listed too, so that reading it fails with its name.
std::vector<std::string> listFiles(const fs::path& folder) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string leaf = it->path().filename().string();
    if (!leaf.empty() && leaf[0] == '.') {
      // Skipping the entry alone would still walk into a hidden folder and list its files; this
      // keeps the iterator out of it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_directory()) files.push_back(fs::relative(it->path(), folder).generic_string());
  }
  // Directory iteration has no defined order. Sorting fixes the order of the assets in a bundle,
  // and also which of several faults is reported first.
  std::sort(files.begin(), files.end());
  return files;
}

// Why an asset's bytes do not fit its kind ("SOURCE: why"), or nothing.
std::optional<std::string> checkAsset(const PackAsset& asset, const std::string& extension) {
  const std::string& at = asset.sourceFile;
  switch (asset.kind) {
    case AssetKind::Material: {
      auto json = engine::parseJson(asset.bytes, at);
      // The parser is given the source name, so its message is passed on without a prefix.
      if (!json) return json.error();
      // The order of the tests matters: [] throws on a value that is not an object or null, and on
      // an object it would add a missing key, so is_object and contains come first.
      if (!json->is_object() || !json->contains("shader") || !json.value()["shader"].is_string())
        return at + ": is not a material (a JSON object with a \"shader\" name)";
      return std::nullopt;
    }
    case AssetKind::Sprite:
      if (!engine::readImageSize(asset.bytes)) return at + ": is not an image the decoder reads";
      return std::nullopt;
    case AssetKind::Audio:
      // "RIFF" fills bytes 0 to 3 and "WAVE" bytes 8 to 11, with 4 bytes between them that are not
      // looked at. The size test comes first because compare(8, ...) throws on a text shorter than
      // 8 bytes.
      if (extension == ".wav" && !(asset.bytes.size() >= 12 && startsWith(asset.bytes, "RIFF") &&
                                   asset.bytes.compare(8, 4, "WAVE") == 0))
        return at + ": is not a WAV file (no RIFF/WAVE header)";
      if (extension == ".ogg" && !startsWith(asset.bytes, "OggS"))
        return at + ": is not an OGG file (no OggS header)";
      return std::nullopt;
    case AssetKind::Font: {
      const std::string_view b = asset.bytes;
      // The length 4 must be given: this signature starts with a zero byte, so a view made from
      // the bare literal would be empty and every file would match it.
      if (!(startsWith(b, std::string_view("\x00\x01\x00\x00", 4)) || startsWith(b, "OTTO") ||
            startsWith(b, "true") || startsWith(b, "ttcf")))
        return at + ": is not a TrueType or OpenType font";
      return std::nullopt;
    }
    // Other kinds pass here unexamined. Templates and skeletons have their own checks,
    // checkTemplates and checkSkeletons, which need the assets of other bundles too.
    default:
      return std::nullopt;
  }
}

// Gives the extension in lower case with its dot, or an empty string when there is no dot. The
// double extensions are tried first, or "Hero.skel.json" would come out as ".json". The size tests
// ask for at least one character before them: a file called just ".mat.json" (9 characters) gives
// ".json".
std::string extensionOf(const std::string& file) {
  const std::string l = engine::toLowerAscii(file);
  if (l.size() > 9 && l.ends_with(".mat.json")) return ".mat.json";
  if (l.size() > 10 && l.ends_with(".skel.json")) return ".skel.json";
  auto dot = l.find_last_of('.');
  return dot == std::string::npos ? std::string() : l.substr(dot);
}

// The options of one bundle; a key left out keeps the default here. A bundle with no entry at all
// keeps the defaults of PackBundle instead, so the two sets must stay equal.
struct Options {
  std::vector<std::string> deps;
  bool force = false;
  bool inPackage = true;
  std::string bundleClass;
  int scene = 0;
  int subversion = 1;
};

engine::Result<std::map<std::string, Options>> readOptions(const fs::path& file) {
  using R = engine::Result<std::map<std::string, Options>>;
  std::map<std::string, Options> options;
  std::error_code ec;
  // No bundles.json is not an error: the map is empty and every bundle keeps its defaults.
  if (!fs::exists(file, ec)) return options;
  std::string error;
  auto text = readBytes(file, error);
  if (!text) return R::failure("bundles.json: " + error);
  auto json = engine::parseJson(*text, "bundles.json");
  if (!json) return R::failure(json.error());
  if (!json->is_object())
    return R::failure("bundles.json: not a JSON object of bundle names to options");
  for (auto& [name, value] : json->items()) {
    const std::string at = "bundles.json: bundle \"" + shown(name) + "\"";
    if (!value.is_object()) return R::failure(at + ": options must be a JSON object");
    Options o;
    for (auto& [key, v] : value.items()) {
      if (key == "deps") {
        if (!v.is_array()) return R::failure(at + ": \"deps\" must be a list of bundle names");
        for (auto& dep : v) {
          if (!dep.is_string()) return R::failure(at + ": \"deps\" must be a list of bundle names");
          o.deps.push_back(dep.get<std::string>());
        }
      } else if (key == "force" || key == "package") {
        if (!v.is_boolean()) return R::failure(at + ": \"" + key + "\" must be true or false");
        (key == "force" ? o.force : o.inPackage) = v.get<bool>();
      } else if (key == "class") {
        if (!v.is_string() || !isClassName(v.get<std::string>()))
          return R::failure(at + ": \"class\" must be a class name (letters, digits and '_')");
        o.bundleClass = v.get<std::string>();
      } else if (key == "scene" || key == "subver") {
        // The type test comes first because get<int> throws on a value such as a string. It also
        // refuses 2.0, which the JSON library holds as a float. Scenes count from 0, sub-versions
        // from 1.
        if (!v.is_number_integer() || v.get<int>() < (key == "scene" ? 0 : 1))
          return R::failure(at + ": \"" + key + "\" must be a whole number");
        (key == "scene" ? o.scene : o.subversion) = v.get<int>();
      } else {
        // Refusing unknown keys keeps a misspelt option from being silently ignored.
        return R::failure(at + ": unknown option \"" + key +
                          "\" (known: deps, force, package, class, scene, subver)");
      }
    }
    // These checks wait until all keys are read, since "scene" may stand before "class". They ask
    // whether the key is present, not for its value, because 0 is both the default and a valid
    // scene number. "subver" may be left out and is then 1.
    if (o.bundleClass == "Scene" && !value.contains("scene"))
      return R::failure(at + ": a bundle of class \"Scene\" needs its \"scene\" number");
    if (o.bundleClass != "Scene" && (value.contains("scene") || value.contains("subver")))
      return R::failure(at + ": \"scene\" and \"subver\" belong to bundles of class \"Scene\"");
    options[name] = std::move(o);
  }
  return options;
}

// Lua bundle key and asset name of a script path under lua/ (the loader's naming rules).
std::pair<std::string, std::string> luaNames(const std::string& path) {
  // "Logic/Battle/Main.lua" gives the key "lua_logic_battle" and the asset "Main.lua.bytes";
  // "main.lua" directly in lua/ gives "lua" and "main.lua.bytes". Only the key is lowered; the
  // asset name keeps its case. Different folders can share a key: "a/b" and "a_b" both give
  // "lua_a_b", and their scripts then go into one bundle.
  auto slash = path.rfind('/');
  std::string key = "lua";
  if (slash != std::string::npos && slash != 0) key += "_" + path.substr(0, slash);
  key = engine::toLowerAscii(key);
  std::replace(key.begin(), key.end(), '/', '_');
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return {key, leaf + ".bytes"};
}

// Appends one bundle per key to out, in key order. A source without a lua/ folder adds none and
// succeeds.
engine::Status readLua(const fs::path& source, PackSource& out) {
  using S = engine::Status;
  const fs::path folder = source / "lua";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  std::map<std::string, PackBundle> byKey;
  for (const auto& path : listFiles(folder)) {
    const std::string ext = extensionOf(path);
    if (ext != ".lua" && ext != ".pb") continue;  // other files are not scripts
    const std::string where = shown("lua/" + path);
    auto [key, assetName] = luaNames(path);
    if (auto name = checkManifestName(key); !name.ok())
      return S::failure(where + ": Lua bundle name \"" + shown(key) + "\" " + name.error());
    if (auto name = engine::BundleWriter::checkAssetName(assetName, AssetKind::Text); !name.ok())
      return S::failure(where + ": asset name \"" + shown(assetName) + "\" " + name.error());
    std::string error;
    auto bytes = readBytes(folder / path, error);
    if (!bytes) return S::failure(where + ": " + error);
    // Only ".lua" files are compiled as a check; ".pb" files are packed as they are.
    if (ext == ".lua") {
      if (auto message = checkLuaSyntax(*bytes, where))
        return S::failure(*message + " (script does not compile)");
    }
    PackBundle& bundle = byKey[key];
    // byKey[key] makes an empty bundle on first use, and a key is never empty, so an empty name
    // marks a new one. When several folders share the key, sourcePath stays the folder of the
    // first script.
    if (bundle.name.empty()) {
      bundle.name = key;
      bundle.fileName = key + ".brik";
      bundle.contentPath = "lua/" + bundle.fileName;
      bundle.lua = true;
      const auto slash = path.rfind('/');
      bundle.sourcePath =
          slash == std::string::npos ? "lua" : shown("lua/" + path.substr(0, slash));
    }
    // Compares with all scripts already in the bundle, which also catches equal names from two
    // folders that share a key.
    for (const auto& other : bundle.assets)
      if (engine::toLowerAscii(other.name) == engine::toLowerAscii(assetName))
        return S::failure(where + ": script named twice in bundle " + bundle.fileName + " (also " +
                          other.sourceFile + "; names ignore case)");
    bundle.assets.push_back({assetName, AssetKind::Text, where, std::move(*bytes)});
  }
  for (auto& [key, bundle] : byKey) out.bundles.push_back(std::move(bundle));
  return {};
}

// Depth-first search for a cycle; returns the cycle as "a -> b -> a".
std::optional<std::string> findCycle(const std::map<std::string, std::vector<std::string>>& graph) {
  // A node not met yet reads as 0, the value operator[] puts in for a new key.
  std::map<std::string, int> state;  // 1 visiting, 2 done
  std::vector<std::string> stack;
  std::optional<std::string> found;
  std::function<bool(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    stack.push_back(node);
    auto it = graph.find(node);
    if (it != graph.end()) {
      for (const auto& next : it->second) {
        // A dependency still being visited is on the stack, so the path from it to the top is the
        // cycle. With a -> b, b -> c and c -> b the stack is a, b, c; the text starts at b and
        // becomes "b -> c -> b", without a. A bundle that depends on itself gives "a -> a".
        if (state[next] == 1) {
          std::string text;
          auto start = std::find(stack.begin(), stack.end(), next);
          for (auto s = start; s != stack.end(); ++s) text += *s + " -> ";
          found = text + next;
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    }
    // Reached only when nothing below the node leads to a cycle. Marked done, it is not searched
    // again however many bundles depend on it.
    stack.pop_back();
    state[node] = 2;
    return false;
  };
  // Each node is tried as a start, since the graph may fall into parts that do not reach one
  // another.
  for (const auto& [node, deps] : graph)
    if (state[node] == 0 && visit(node)) return found;
  return std::nullopt;
}

}  // namespace

engine::Result<PackSource> readPackSource(const fs::path& source) {
  std::error_code ec;
  if (!fs::is_directory(source, ec))
    return Failure::failure(source.string() + ": not a source folder");
  PackSource out;
  auto options = readOptions(source / "bundles.json");
  if (!options.ok()) return Failure::failure(options.error());

  // Asset bundles, one per folder of bundles/.
  std::map<std::string, PackBundle> byFile;  // bundle file name -> bundle
  const fs::path bundlesFolder = source / "bundles";
  // Folder names exactly as written. Options and dependencies are matched with case, so "UI" in
  // bundles.json does not find a folder "ui", although both would give the same bundle file name.
  std::set<std::string> names;
  if (fs::is_directory(bundlesFolder, ec)) {
    std::vector<fs::path> folders;
    // Only folders directly in bundles/ become bundles; loose files beside them and hidden folders
    // are passed over.
    for (const auto& entry : fs::directory_iterator(bundlesFolder))
      if (entry.is_directory() && entry.path().filename().string()[0] != '.')
        folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      PackBundle bundle;
      bundle.name = folder.filename().string();
      bundle.sourcePath = "bundles/" + shown(bundle.name);
      if (auto name = checkManifestName(bundle.name); !name.ok())
        return Failure::failure(bundle.sourcePath + ": bundle name " + name.error());
      bundle.fileName = engine::toLowerAscii(bundle.name) + ".brik";
      // Where the file system tells case apart, folders "UI" and "ui" can both exist, but both
      // would be written as "ui.brik".
      if (auto clash = byFile.find(bundle.fileName); clash != byFile.end())
        return Failure::failure("bundles/" + bundle.name + ": bundle named twice (bundles/" +
                                clash->second.name + " is also " + bundle.fileName + ")");
      if (auto o = options->find(bundle.name); o != options->end()) {
        bundle.deps = o->second.deps;
        bundle.force = o->second.force;
        bundle.inPackage = o->second.inPackage;
        bundle.bundleClass = o->second.bundleClass;
        bundle.scene = o->second.scene;
        bundle.subversion = o->second.subversion;
      }
      bundle.contentPath = bundle.bundleClass == "Scene"
                               ? "scene_" + std::to_string(bundle.scene) + "/" + bundle.fileName
                               : bundle.fileName;
      // The kind is part of the key: one name may serve two assets of different kinds, but not two
      // of the same kind.
      std::map<std::pair<std::string, AssetKind>, std::string> seen;
      for (const auto& path : listFiles(folder)) {
        const std::string where = bundle.sourcePath + "/" + shown(path);
        // Unlike in lua/, where other files are skipped, a file of unknown kind here fails the
        // read.
        auto named = engine::assetFromFileName(path);
        if (!named)
          return Failure::failure(where + ": unknown asset kind (extension \"" +
                                  shown(extensionOf(path)) + "\")");
        if (auto name = engine::BundleWriter::checkAssetName(named->name, named->kind); !name.ok())
          return Failure::failure(where + ": asset name \"" + shown(named->name) + "\" " +
                                  name.error());
        auto key = std::make_pair(engine::toLowerAscii(named->name), named->kind);
        if (auto other = seen.find(key); other != seen.end())
          return Failure::failure(where + ": asset \"" + shown(named->name) +
                                  "\" named twice (also " + other->second + "; names ignore case)");
        seen[key] = where;
        std::string error;
        auto bytes = readBytes(folder / path, error);
        if (!bytes) return Failure::failure(where + ": " + error);
        PackAsset asset{named->name, named->kind, where, std::move(*bytes)};
        if (auto bad = checkAsset(asset, extensionOf(path))) return Failure::failure(*bad);
        bundle.assets.push_back(std::move(asset));
      }
      // Must come before the next line, which moves the bundle away and leaves its name
      // unspecified.
      names.insert(bundle.name);
      byFile.emplace(bundle.fileName, std::move(bundle));
    }
  }
  // Catches a misspelt bundle name. Only folders of bundles/ are in names at this point, so an
  // entry for a Lua bundle fails here as well.
  for (const auto& [name, o] : options.value())
    if (!names.count(name))
      return Failure::failure("bundles.json: bundle \"" + shown(name) +
                              "\" has no folder bundles/" + shown(name));

  std::map<std::string, std::vector<std::string>> graph;
  for (const auto& [file, bundle] : byFile) {
    // Checked for every bundle before the cycle search, so each edge of the graph leads to a real
    // bundle.
    for (const auto& dep : bundle.deps)
      if (!names.count(dep))
        return Failure::failure("bundles.json: bundle \"" + bundle.name + "\" depends on \"" +
                                shown(dep) + "\", which is not a bundle of bundles/");
    graph[bundle.name] = bundle.deps;
  }
  if (auto cycle = findCycle(graph))
    return Failure::failure("bundles.json: dependency cycle: " + *cycle);

  // Walking the map gives the asset bundles in file name order; readLua then adds its own after
  // them.
  for (auto& [file, bundle] : byFile) out.bundles.push_back(std::move(bundle));
  if (auto lua = readLua(source, out); !lua.ok()) return Failure::failure(lua.error());
  // One manifest and one table of open bundles: file names are unique across both kinds.
  std::set<std::string> files;
  // Each kind is already unique in itself, so a clash here is one of each: a folder
  // bundles/lua_logic and the scripts of lua/Logic/ both make "lua_logic.brik".
  for (const auto& bundle : out.bundles)
    if (!files.insert(bundle.fileName).second)
      return Failure::failure("bundles/" + bundle.name +
                              ": bundle named twice (the scripts of lua/" + " make a Lua bundle " +
                              bundle.fileName + " as well)");
  return out;
}

}  // namespace morvane::tools
