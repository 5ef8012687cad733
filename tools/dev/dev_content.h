#pragma once

// `morvane dev`'s content: SRC/content packed as the content the application ships with, and
// SRC/content with SRC/update over it packed as the content server's tree. After an edit the
// changed source files are brought into the merged tree, the tree is packed again, and only the
// files whose bytes changed are published into the served tree (the manifests last, so a host
// checking meanwhile sees the old content or the new, whole).

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/result.h"
#include "tools/pack/pack_command.h"

namespace morvane::tools {

class DevContent {
 public:
  // source: SRC; work: the folder everything is written to (made when missing).
  DevContent(std::filesystem::path source, std::filesystem::path work, std::string version);

  // The first packs; the served tree is then pack's OUT/server of the merged source.
  engine::Status packAll();

  // Packs again after the source files changed (paths under SRC/content or SRC/update) and
  // publishes what changed; returns the served files written or removed ("Android/1.0.0/..."),
  // empty when the edit changed no output. On failure nothing is published and the error names
  // the file at fault as it is in SRC.
  engine::Result<std::vector<std::string>> repack(const std::set<std::filesystem::path>& changed);

  std::filesystem::path contentFolder() const { return source_ / "content"; }
  std::filesystem::path updateFolder() const { return source_ / "update"; }
  std::filesystem::path shippedPackage() const { return work_ / "shipped" / "package"; }
  // Served at /res/ (the folder above it holds svrconfig.json).
  std::filesystem::path servedTree() const { return work_ / "www" / "res"; }
  // Counts the versions published: 1 for the first pack.
  int version() const { return published_; }
  // Bundles of the last pack built anew, and copied unchanged from the pack before.
  std::size_t bundlesBuilt() const { return cache_.built; }
  std::size_t bundlesReused() const { return cache_.reused; }

 private:
  void mergeFile(const std::filesystem::path& relative);
  engine::Status mergeAll();
  // The files pack names, as they are in SRC: found in the first of the layers that has them.
  std::string inSource(std::string message, const std::vector<std::filesystem::path>& layers) const;

  std::filesystem::path source_;
  std::filesystem::path work_;
  std::string version_;
  int published_ = 0;
  PackCache cache_;  // the merged tree's bundles, for the next pack
};

// Makes `served` hold the same files as `fresh`, with the same bytes: copies the files that
// differ or are new (each written beside its place and renamed in), manifests and signatures
// last, then removes the files `fresh` lacks. Returns the files written or removed, relative.
engine::Result<std::vector<std::string>> publishDifferences(const std::filesystem::path& fresh,
                                                            const std::filesystem::path& served);

}  // namespace morvane::tools
