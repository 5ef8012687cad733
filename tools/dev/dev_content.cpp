/*
 * Builds the content trees for a development run and keeps the served one in step with edits. A
 * full pack merges the two source layers into one tree, packs it and publishes the result; a
 * repack patches the edited files into that merged tree, then packs and publishes the same way.
 * The merged tree and the bundle cache live on between calls, so packAll has to come before
 * repack. Pack's error messages are rewritten to point at the layer the author edits.
 */
#include "tools/dev/dev_content.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "tools/pack/pack_command.h"

namespace morvane::tools {

namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files a host reads first to learn what changed: written after the files they list.
bool isManifest(const fs::path& file) {
  const std::string name = file.filename().string();
  return name == "files1.txt" || name.ends_with("_md5") || name.ends_with(".sig");
}

std::map<std::string, fs::path> filesBelow(const fs::path& folder) {
  std::map<std::string, fs::path> files;
  std::error_code ec;
  // A missing folder sets ec at once and yields an empty map, so on a first publish every fresh
  // file counts as new.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files[it->path().lexically_relative(folder).string()] = it->path();
  return files;
}

engine::Status copyIn(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // Written beside the target so that the rename stays within one filesystem and replaces the old
  // file in one step, with no half-copied file under the final name.
  fs::path partial = to;
  partial += ".partial";
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(partial, to, ec);
  if (ec) return engine::Status::failure(to.string() + ": cannot be written: " + ec.message());
  return {};
}

}  // namespace

engine::Result<std::vector<std::string>> publishDifferences(const fs::path& fresh,
                                                            const fs::path& served) {
  using Out = engine::Result<std::vector<std::string>>;
  const auto wanted = filesBelow(fresh);
  const auto present = filesBelow(served);
  std::vector<std::string> written, manifests, removed;
  for (const auto& [relative, file] : wanted) {
    auto there = present.find(relative);
    // Bytes are compared, not times, since a pack may write a file again unchanged. With a and b
    // served, and a, b and c fresh where only b differs, b and c are copied and a is left alone.
    if (there != present.end() && fileBytes(there->second) == fileBytes(file)) continue;
    (isManifest(file) ? manifests : written).push_back(relative);
  }
  for (const auto& [relative, file] : present)
    if (!wanted.count(relative)) removed.push_back(relative);
  for (const auto* list : {&written, &manifests})
    for (const auto& relative : *list)
      if (auto copied = copyIn(fresh / relative, served / relative); !copied.ok())
        return Out::failure(copied.error());
  // Old files go only after the new manifests are in place; earlier, the old manifest could still
  // list a file already gone.
  for (const auto& relative : removed) {
    std::error_code ec;
    fs::remove(served / relative, ec);
  }
  std::vector<std::string> changed = written;
  changed.insert(changed.end(), manifests.begin(), manifests.end());
  changed.insert(changed.end(), removed.begin(), removed.end());
  std::sort(changed.begin(), changed.end());
  return changed;
}

DevContent::DevContent(fs::path source, fs::path work, std::string version)
    : source_(std::move(source)), work_(std::move(work)), version_(std::move(version)) {}

std::string DevContent::inSource(std::string message, const std::vector<fs::path>& layers) const {
  // pack names a file by its path in the merged tree ("lua/Logic/Words.lua:3: ..."), one
  // problem a line; the author edits it in SRC/update or SRC/content.
  std::string out;
  std::size_t begin = 0;
  while (begin < message.size()) {
    auto end = message.find('\n', begin);
    if (end == std::string::npos) end = message.size();
    std::string line = message.substr(begin, end - begin);
    const auto colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      // For "lua/Logic/Words.lua:3: ..." the colon is at 19, so the first 19 characters are the
      // path and ":3: ..." is put back behind the layer's path. A line whose prefix exists in no
      // layer stays as it is.
      const fs::path relative = line.substr(0, colon);
      std::error_code ec;
      for (const auto& layer : layers)
        if (relative.is_relative() && fs::exists(layer / relative, ec)) {
          line = (layer / relative).string() + line.substr(colon);
          break;
        }
    }
    out += line;
    if (end < message.size()) out += '\n';
    begin = end + 1;
  }
  return out;
}

engine::Status DevContent::mergeAll() {
  const fs::path merged = work_ / "source";
  std::error_code ec;
  // Starting from an empty folder drops files deleted from the source. Content is copied first and
  // update second, so the update's file wins where both have one.
  fs::remove_all(merged, ec);
  fs::create_directories(merged, ec);
  for (const auto& layer : {contentFolder(), updateFolder()}) {
    if (!fs::is_directory(layer, ec)) continue;
    fs::copy(layer, merged, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return engine::Status::failure(layer.string() + ": cannot be copied: " + ec.message());
  }
  return {};
}

// Does for one file what mergeAll does for the tree. The update layer is tried first because it
// overrides: when an override is deleted, the content file beneath it comes back, and when neither
// layer has the file the merged copy goes.
void DevContent::mergeFile(const fs::path& relative) {
  const fs::path target = work_ / "source" / relative;
  std::error_code ec;
  for (const auto& layer : {updateFolder(), contentFolder()})
    if (fs::is_regular_file(layer / relative, ec)) {
      fs::create_directories(target.parent_path(), ec);
      fs::copy_file(layer / relative, target, fs::copy_options::overwrite_existing, ec);
      return;
    }
  fs::remove(target, ec);
}

engine::Status DevContent::packAll() {
  PackOptions shipped{contentFolder(), work_ / "shipped", version_, true};
  if (auto packed = pack(shipped); !packed.ok)
    return engine::Status::failure(inSource(packed.error, {contentFolder()}));
  if (auto merged = mergeAll(); !merged.ok()) return merged;
  PackOptions update{work_ / "source", work_ / "packed", version_, true};
  update.cache = &cache_;
  if (auto packed = pack(update); !packed.ok)
    return engine::Status::failure(inSource(packed.error, {updateFolder(), contentFolder()}));
  std::error_code ec;
  // With the served tree emptied, the publish below copies everything and nothing from an earlier
  // run stays.
  fs::remove_all(servedTree(), ec);
  if (auto published = publishDifferences(work_ / "packed" / "server", servedTree());
      !published.ok())
    return engine::Status::failure(published.error());
  published_ = 1;
  return {};
}

engine::Result<std::vector<std::string>> DevContent::repack(const std::set<fs::path>& changed) {
  using Out = engine::Result<std::vector<std::string>>;
  // Set when single files cannot be patched in. A removed folder no longer exists at its own path,
  // so it is recognised by its copy still in the merged tree.
  bool whole = false;
  for (const auto& path : changed) {
    fs::path relative;
    for (const auto& layer : {contentFolder(), updateFolder()}) {
      // For a file in content this gives "lua/a.lua" against content and "../content/lua/a.lua"
      // against update, which is skipped. The comparison is lexical, so changed paths must have
      // the same form, relative or absolute, as the source folder.
      const auto below = path.lexically_relative(layer);
      if (!below.empty() && *below.begin() != "..") relative = below;
    }
    std::error_code ec;
    // A folder made, moved or removed: its files are not known one by one.
    if (relative.empty() || fs::is_directory(path, ec) ||
        fs::is_directory(work_ / "source" / relative, ec))
      whole = true;
    else
      mergeFile(relative);
  }
  if (whole)
    if (auto merged = mergeAll(); !merged.ok()) return Out::failure(merged.error());
  PackOptions update{work_ / "source", work_ / "packed", version_, true};
  update.cache = &cache_;
  if (auto packed = pack(update); !packed.ok)
    return Out::failure(inSource(packed.error, {updateFolder(), contentFolder()}));
  auto published = publishDifferences(work_ / "packed" / "server", servedTree());
  if (published.ok() && !published.value().empty()) ++published_;
  return published;
}

}  // namespace morvane::tools
