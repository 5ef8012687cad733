/*
 * Builds a content package and server tree from a source folder, and makes the key pairs that sign
 * its manifests. pack checks the source and loads any signing key first, then has Build write
 * everything into a staging folder beside OUT, and publish renames the finished folders into
 * place. Inside Build, writeContent handles one file at a time and collects manifest entries in
 * shared members, which writeManifests turns into files at the end, so content has to come before
 * manifests. Failures travel back as Status values whose text ends up in PackResult::error.
 */
#include "tools/pack/pack_command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/text_case.h"
#include "src/content/manifest.h"
#include "src/content/manifest_signature.h"
#include "src/content/md5.h"
#include "tools/pack/pack_source.h"
#include "tools/pack/template_check.h"

namespace morvane::tools {

namespace fs = std::filesystem;
using engine::AssetKind;

namespace {

constexpr const char* kPlatform = "Android";
// Every separately versioned class is built at version 1; the scripts move the versions on.
constexpr const char* kClassVersion = "1";
constexpr const char* kLuaListHeader = "# Lua bundles, one per line (written by morvane pack)";

bool isVersion(const std::string& text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 9 ||
        !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

// Removes a folder and everything in it when it goes out of scope.
struct RemoveOnExit {
  fs::path folder;
  ~RemoveOnExit() {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing file-system errors out of a
    // destructor.
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

// The server folder and manifest of a content class.
struct ClassFolder {
  std::string folder;    // under "Android/"
  std::string manifest;  // manifest file name in that folder
};
// Only the empty class follows the application version: with version 1.2.0 it gives
// 1.2.0/files1.txt, while a class "Hero" gives Hero_1/hero_md5 whatever the version is.
ClassFolder classFolder(const std::string& bundleClass, const std::string& version) {
  if (bundleClass.empty()) return {version, "files1.txt"};
  if (bundleClass == "Config") return {std::string("Config_") + kClassVersion, "config_md5"};
  if (bundleClass == "Scene") return {std::string("Scene_") + kClassVersion, "scene_md5"};
  return {bundleClass + "_" + kClassVersion, engine::toLowerAscii(bundleClass) + "_md5"};
}

// Holds the state of one build. Entries, trailer and byte count add up across calls and are never
// reset, so each run needs a fresh object. The options and the signer are borrowed and must
// outlive it.
class Build {
 public:
  Build(const PackOptions& options, fs::path staging, const ManifestSigner* signer)
      : options_(options), staging_(std::move(staging)), signer_(signer) {}

  // Writes the bundles, the scene marks, the manifest bundle and the Lua list, then the manifests
  // that describe them all. The first failure stops the build. Asset bytes are moved out of source
  // as bundles are built, so source cannot be packed a second time.
  engine::Status run(PackSource& source, PackResult& result) {
    // The dependency graph, by bundle file name.
    std::map<std::string, std::vector<std::string>> direct;
    for (const auto& bundle : source.bundles) {
      // Looking up the entry creates it, so a bundle without dependencies is in the graph too. A
      // dependency "Hero" is recorded under the file name "hero.brik".
      auto& deps = direct[bundle.fileName];
      for (const auto& dep : bundle.deps) deps.push_back(engine::toLowerAscii(dep) + ".brik");
    }
    auto manifest = engine::BundleManifest::fromDirect(direct);
    if (!manifest.ok()) return engine::Status::failure("bundles.json: " + manifest.error());

    std::vector<std::string> luaBundles;
    std::map<int, std::pair<int, bool>> scenes;  // scene -> (sub-version, in package)
    PackCache* cache = options_.cache;
    // The counters describe this run alone, while the cached bundles carry over from earlier runs
    // with the same cache.
    if (cache) cache->built = cache->reused = 0;
    for (auto& bundle : source.bundles) {
      // Must be taken before the writer below moves the asset bytes away.
      const std::string inputs = cache ? assetsDigest(bundle) : std::string();
      auto status =
          writeContent(bundle.sourcePath, bundle.bundleClass, bundle.contentPath, bundle.force,
                       bundle.inPackage, [&](const fs::path& file) -> engine::Status {
                         if (cache) {
                           auto hit = cache->bundles.find(bundle.contentPath);
                           // The path and the digest must both match. A hit skips only the bundle
                           // writer: writeContent still hashes the file and makes a new entry, so
                           // a changed force or inPackage takes effect on reused bytes too.
                           if (hit != cache->bundles.end() && hit->second.inputs == inputs) {
                             ++cache->reused;
                             return writeText(file, hit->second.bytes);
                           }
                         }
                         engine::BundleWriter writer;
                         for (auto& asset : bundle.assets) {
                           // These kinds are treated as compressed already, so they are stored as
                           // they are instead of being deflated again.
                           const bool compressed = asset.kind == AssetKind::Sprite ||
                                                   asset.kind == AssetKind::Audio ||
                                                   asset.kind == AssetKind::Video;
                           writer.add(asset.name, asset.kind, std::move(asset.bytes),
                                      compressed ? engine::BundleWriter::Compression::Store
                                                 : engine::BundleWriter::Compression::Deflate);
                         }
                         auto written = writer.write(file);
                         // The writer delivers its result as a file, so the bytes for the cache
                         // are read back from there. A failed write leaves the cache as it was.
                         if (written.ok() && cache) {
                           std::ifstream in(file, std::ios::binary);
                           cache->bundles[bundle.contentPath] = {
                               inputs, std::string(std::istreambuf_iterator<char>(in), {})};
                           ++cache->built;
                         }
                         return written;
                       });
      if (!status.ok()) return status;
      progress(bundle.fileName, bundle.assets.size());
      result.assets += bundle.assets.size();
      ++result.bundles;
      if (bundle.lua) luaBundles.push_back(bundle.contentPath);
      if (bundle.bundleClass == "Scene") {
        auto& scene = scenes[bundle.scene];
        // A scene takes the highest sub-version among its bundles and ships in the package if any
        // of them does: 2 in the package and 5 outside it give (5, true).
        scene.first = std::max(scene.first, bundle.subversion);
        scene.second = scene.second || bundle.inPackage;
      }
    }

    // Each scene folder's mark of its installed sub-version.
    for (const auto& [scene, info] : scenes) {
      const std::string text =
          "scene_" + std::to_string(scene) + "\nsubver:" + std::to_string(info.first);
      auto status = writeContent(
          "bundles.json", "Scene", "scene_" + std::to_string(scene) + "/files_res", false,
          info.second, [&](const fs::path& file) { return writeText(file, text); });
      if (!status.ok()) return status;
      trailer_.emplace_back(scene, info.first);
    }

    // The graph was built from the source bundles alone, so this bundle does not list itself.
    engine::BundleWriter manifestWriter;
    manifestWriter.addManifest(manifest.value());
    // The manifest bundle lists every bundle of the source.
    auto status = writeContent(options_.source.string(), "", "PackageAssets", false, true,
                               [&](const fs::path& file) { return manifestWriter.write(file); });
    if (!status.ok()) return status;
    progress("PackageAssets", 1);
    ++result.bundles;
    ++result.assets;

    // Needs the finished loop above, which gathers the content paths of the Lua bundles in source
    // order.
    const std::string list = formatLuaBundleList(luaBundles, kLuaListHeader);
    status = writeContent("lua", "", std::string(kLuaBundleList), false, true,
                          [&](const fs::path& file) { return writeText(file, list); });
    if (!status.ok()) return status;

    return writeManifests(result);
  }

 private:
  using Writer = std::function<engine::Status(const fs::path&)>;

  // What a bundle is built from, as one digest: each asset's name, kind, size and bytes.
  static std::string assetsDigest(const PackBundle& bundle) {
    // Each asset adds its name, a zero byte, "kind:size", another zero byte and its bytes. The
    // size marks where the bytes end, so data running into the next asset's name cannot pass for a
    // different split. Asset order counts as well.
    std::string all;
    for (const auto& asset : bundle.assets) {
      all += asset.name;
      all += '\0';
      all +=
          std::to_string(static_cast<int>(asset.kind)) + ':' + std::to_string(asset.bytes.size());
      all += '\0';
      all += asset.bytes;
    }
    return md5Hex(all);
  }

  static engine::Status writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the check that follows also catches a write that fails only
    // at that point, as on a full disk.
    out.close();
    if (!out) return engine::Status::failure("cannot write " + file.string());
    return {};
  }

  // Writes one content file once, copies it to the server folder of its class (and to the package
  // when it ships there) and records its manifest line. Failures name `source`, the source
  // folder or file the content is made from.
  engine::Status writeContent(const std::string& source, const std::string& bundleClass,
                              const std::string& contentPath, bool force, bool inPackage,
                              const Writer& write) {
    auto fail = [&](const std::string& what) {
      return engine::Status::failure(source + ": " + what);
    };
    const ClassFolder where = classFolder(bundleClass, options_.version);
    const fs::path server = staging_ / "server" / kPlatform / where.folder / contentPath;
    std::error_code ec;
    fs::create_directories(server.parent_path(), ec);
    if (ec) return fail("cannot write " + server.parent_path().string() + ": " + ec.message());
    if (auto status = write(server); !status.ok()) return fail(status.error());
    // Hashes the file on disk rather than the data in memory, so built and reused bundles get
    // their digest the same way.
    auto digest = md5File(server);
    if (!digest.ok()) return fail(digest.error);
    const auto size = fs::file_size(server, ec);
    // The limit is 2147483647 bytes, the largest std::int32_t, so the cast for the manifest entry
    // cannot wrap.
    if (ec || size > 0x7fffffffu)
      return fail(contentPath + ": too large for a manifest (2 GiB at most)");
    ManifestEntry entry{contentPath, *digest.digest, static_cast<std::int32_t>(size), force, 0};
    // Counts the server copy once, whether or not the file also goes into the package, and leaves
    // out the Lua list.
    if (contentPath != kLuaBundleList) resultBytes_ += size;
    // The key, such as "1.2.0/files1.txt", doubles as the manifest's path under the platform
    // folder, which writeManifests relies on.
    serverManifests_[where.folder + "/" + where.manifest].push_back(entry);
    if (inPackage) {
      // The package has no class folders: content of every class lies directly under package/ by
      // its content path.
      const fs::path package = staging_ / "package" / contentPath;
      fs::create_directories(package.parent_path(), ec);
      // A failed folder creation skips the copy and keeps its error, so the one check below covers
      // both steps.
      if (!ec) fs::copy_file(server, package, fs::copy_options::overwrite_existing, ec);
      if (ec) return fail("cannot write " + package.string() + ": " + ec.message());
      (bundleClass.empty() ? package1_ : package2_).push_back(entry);
    }
    return {};
  }

  // The manifests are made from the whole source folder: their failures name it.
  engine::Status writeManifests(PackResult& result) {
    auto fail = [&](const engine::Status& status) {
      return engine::Status::failure(options_.source.string() + ": " + status.error());
    };
    auto byName = [](const ManifestEntry& a, const ManifestEntry& b) {
      return a.fileName < b.fileName;
    };
    // Every server folder gets its manifest, even when its class has no files, so checks of
    // the configuration and scene folders find one.
    for (const char* cls : {"Config", "Scene"})
      (void)serverManifests_[classFolder(cls, options_.version).folder + "/" +
                             classFolder(cls, options_.version).manifest];
    for (auto& [path, entries] : serverManifests_) {
      // Sorting by file name makes the order of lines independent of the order in which bundles
      // were built.
      std::sort(entries.begin(), entries.end(), byName);
      // The slash matters: a class "MyScene" gives "MyScene_1/myscene_md5", which ends in
      // "scene_md5" but must not get the scene trailer.
      const bool scene = path.ends_with("/scene_md5");
      const std::string text = formatManifest(entries, scene ? trailer_ : decltype(trailer_){});
      const fs::path file = staging_ / "server" / kPlatform / path;
      std::error_code ec;
      fs::create_directories(file.parent_path(), ec);
      if (auto s = writeManifest(file, text); !s.ok()) return fail(s);
    }
    std::sort(package1_.begin(), package1_.end(), byName);
    std::sort(package2_.begin(), package2_.end(), byName);
    // Both package manifests are written even when they have no entries.
    if (auto s = writeManifest(staging_ / "package" / "files1.txt", formatManifest(package1_));
        !s.ok())
      return fail(s);
    if (auto s = writeManifest(staging_ / "package" / "files2.txt", formatManifest(package2_));
        !s.ok())
      return fail(s);
    result.bytes = resultBytes_;
    return {};
  }

  // A manifest, and with a key its detached signature beside it.
  engine::Status writeManifest(const fs::path& file, const std::string& text) {
    if (auto s = writeText(file, text); !s.ok()) return s;
    if (!signer_) return {};
    // Signs the same string that was just written in binary mode, so the signature covers the
    // exact bytes of the file.
    auto signature = signer_->sign(text);
    if (!signature.ok()) return engine::Status::failure(file.string() + ": " + signature.error());
    fs::path signatureFile = file;
    // Appends to the file name itself; the / operator would put the signature in a subfolder named
    // after the manifest.
    signatureFile += kSignatureSuffix;
    return writeText(signatureFile, signature.value());
  }

  void progress(const std::string& bundle, std::size_t assets) {
    if (options_.quiet) return;
    std::ostream& out = options_.progress ? *options_.progress : std::cout;
    out << "pack: " << bundle << " (" << assets << (assets == 1 ? " asset)" : " assets)") << "\n";
  }

  const PackOptions& options_;
  fs::path staging_;
  const ManifestSigner* signer_;                                       // null: unsigned
  std::map<std::string, std::vector<ManifestEntry>> serverManifests_;  // "folder/manifest"
  // Entries of packaged files: those without a class go to files1.txt, the classed ones to
  // files2.txt.
  std::vector<ManifestEntry> package1_, package2_;
  // Pairs of scene and highest sub-version, in ascending scene order because they are copied from
  // a map.
  std::vector<std::pair<int, int>> trailer_;
  std::uint64_t resultBytes_ = 0;
};

// A message with the staging folder, which is gone once pack returns, replaced by OUT, where the
// file would have been.
std::string outsideStaging(std::string message, const fs::path& staging, const fs::path& out) {
  // The search resumes after the inserted text, so it ends even if OUT's path were to contain the
  // text being replaced.
  const std::string from = staging.string(), to = out.string();
  for (auto at = message.find(from); at != std::string::npos;
       at = message.find(from, at + to.size()))
    message.replace(at, from.size(), to);
  return message;
}

// Moves the staged package and server folders into OUT, replacing earlier ones.
engine::Status publish(const fs::path& staging, const fs::path& out) {
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return engine::Status::failure(out.string() + ": " + ec.message());
  for (const char* part : {"package", "server"}) {
    const fs::path target = out / part;
    if (fs::exists(target, ec)) {
      // A rename cannot replace a folder that has content, so the earlier one is moved out of the
      // way first.
      fs::rename(target, staging / (std::string("old-") + part), ec);
      if (ec)
        return engine::Status::failure(target.string() + ": cannot be replaced: " + ec.message());
    }
    fs::rename(staging / part, target, ec);
    if (ec)
      return engine::Status::failure(target.string() + ": cannot be written: " + ec.message());
  }
  return {};
}

}  // namespace

// Checks the version, the source, its templates and its skeletons in turn and returns at the first
// of these that fails, before anything is written. OUT's package and server folders are touched
// only by publish, so a failure in any earlier step leaves a previous result as it was.
PackResult pack(const PackOptions& options) {
  PackResult result;
  if (!isVersion(options.version)) {
    result.error =
        "--version: expected X.Y.Z (three whole numbers), got \"" + options.version + "\"";
    return result;
  }
  auto source = readPackSource(options.source);
  if (!source.ok()) {
    result.error = source.error();
    return result;
  }
  if (auto checked = checkTemplates(source.value()); !checked.ok()) {
    result.error = checked.error();
    return result;
  }
  if (auto checked = checkSkeletons(source.value()); !checked.ok()) {
    result.error = checked.error();
    return result;
  }
  // Declared before build, which keeps a pointer to it. Loading the key here makes a bad key fail
  // before any folder is created.
  std::optional<ManifestSigner> signer;
  if (!options.signingKey.empty()) {
    auto loaded = ManifestSigner::load(options.signingKey);
    if (!loaded.ok()) {
      result.error = "--sign: " + loaded.error();
      return result;
    }
    signer.emplace(std::move(loaded).value());
  }
  // Built next to OUT (same file system, so the final moves are renames), never inside it.
  const fs::path out = fs::absolute(options.out).lexically_normal();
  // With a trailing slash, "/work/out/" has an empty file name and its parent is "/work/out",
  // which would put the staging folder inside OUT. Stepping up once gives "/work/out", and staging
  // becomes "/work/.out.pack-" plus the process id.
  const fs::path outFolder = out.has_filename() ? out : out.parent_path();
  const fs::path parent = outFolder.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  const fs::path staging =
      parent / ("." + outFolder.filename().string() + ".pack-" + std::to_string(::getpid()));
  fs::remove_all(staging, ec);
  // Set up before the folder is created, so each return from here on removes it, including one
  // after a partly failed creation. After publish it also deletes the replaced folders that were
  // moved into staging.
  RemoveOnExit cleanup{staging};
  fs::create_directories(staging, ec);
  // Only the result of the last call counts; if the parent could not be made, creating the staging
  // folder under it fails as well and is reported here.
  if (ec) {
    result.error = outFolder.string() + ": cannot make the build folder " + staging.string() +
                   " beside it: " + ec.message();
    return result;
  }
  Build build(options, staging, signer ? &*signer : nullptr);
  if (auto status = build.run(source.value(), result); !status.ok()) {
    result.error = outsideStaging(status.error(), staging, outFolder);
    return result;
  }
  if (auto status = publish(staging, out); !status.ok()) {
    result.error = status.error();
    return result;
  }
  result.ok = true;
  return result;
}

// Runs pack and reports for the command line: problems go to stderr, the closing summary to the
// progress stream or stdout unless quiet.
int packCommand(const PackOptions& options) {
  PackResult result = pack(options);
  if (!result.ok) {
    // One line per problem (a template check finds them all).
    std::istringstream lines(result.error);
    for (std::string line; std::getline(lines, line);)
      std::fprintf(stderr, "morvane pack: %s\n", line.c_str());
    return kExitPackFailed;
  }
  if (!options.quiet) {
    std::ostream& out = options.progress ? *options.progress : std::cout;
    out << "pack: " << result.bundles << " bundles, " << result.assets << " assets, "
        << result.bytes << " bytes\n";
  }
  return 0;
}

int keygenCommand(const fs::path& out) {
  auto written = writeSigningKeyPair(out);
  if (!written.ok()) {
    std::fprintf(stderr, "morvane keygen: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("keygen: private key %s (keep it secret), public key %s.pub\n", out.c_str(),
              out.c_str());
  // The value returned by writeSigningKeyPair is printed as a settings entry, ready to be pasted
  // under the manifest key's name.
  std::printf("settings: \"%s\": \"%s\"\n", kManifestKeySetting, written.value().c_str());
  return 0;
}

}  // namespace morvane::tools
