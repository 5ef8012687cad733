#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>

namespace morvane::tools {

// What a pack built, kept for the next pack of the same source (morvane dev packs again after
// each edit): an asset bundle whose assets are the same bytes as last time is written from here
// instead of being built again. The output is the same either way.
struct PackCache {
  struct Bundle {
    std::string inputs;  // digest of the assets (names, kinds, bytes)
    std::string bytes;   // the bundle file written
  };
  std::map<std::string, Bundle> bundles;  // by content path ("lua/lua_logic.brik")
  std::size_t built = 0, reused = 0;      // bundles of the last pack
};

struct PackOptions {
  std::filesystem::path source;
  std::filesystem::path out;
  std::string version = "1.0.0";     // the application version: names the server's version folder
  bool quiet = false;                // no progress lines
  std::ostream* progress = nullptr;  // where progress lines go (standard output when null)
  // The Ed25519 private key (PEM) that signs every manifest written ("<manifest>.sig" beside
  // it); empty: no signatures, and the output is what it always was.
  std::filesystem::path signingKey{};
  PackCache* cache = nullptr;  // null: every bundle is built
};

struct PackResult {
  bool ok = false;
  std::string error;  // names the file at fault
  std::size_t bundles = 0;
  std::size_t assets = 0;
  std::uint64_t bytes = 0;  // bytes of every bundle file written (one copy)
};

// The content build. Writes OUT/package (the package content folder: "files1.txt",
// "files2.txt", "lua/lua_bundles.txt", the manifest bundle "PackageAssets", the Lua bundles and
// the asset bundles) and OUT/server (the content-server tree under "Android/": the version
// folder with "files1.txt", "Config_1/config_md5", "Scene_1/scene_md5" with its sub-version
// lines, and every file where its manifest says). With a signing key each of these manifests has
// its detached signature beside it. Output bytes depend only on the input (and the key). On
// failure nothing in OUT is touched.
PackResult pack(const PackOptions& options);

// `morvane pack`: runs pack() and reports; returns the exit status (0, or 1 on a failed build).
int packCommand(const PackOptions& options);
constexpr int kExitPackFailed = 1;

// `morvane keygen OUT`: writes a new Ed25519 key pair (OUT, the private key, mode 0600; OUT.pub)
// and prints the host setting that names the public key; 1 when it cannot.
int keygenCommand(const std::filesystem::path& out);

}  // namespace morvane::tools
