// Package and server manifests: both readers over the same text, then the writer's round trip of
// every line read whose fields the writer can store.

#include <vector>

#include "src/content/manifest.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// The writer stores the name and the digest as text fields, so both have to pass the same name
// check before an entry may join the round trip.
bool writable(const morvane::ManifestEntry& entry) {
  return morvane::checkManifestName(entry.fileName).ok() &&
         morvane::checkManifestName(entry.md5).ok();
}

// Entries the writer cannot store are dropped first. The rest is written once and read by both
// readers, and each must return the same entries in the same order.
void checkRoundTrip(const std::vector<morvane::ManifestEntry>& read) {
  std::vector<morvane::ManifestEntry> kept;
  for (const auto& entry : read) {
    if (writable(entry)) kept.push_back(entry);
  }
  // The trailer pair 12, 3 is written on purpose: neither reader may return it as an entry, since
  // both results are compared with the kept entries alone.
  const std::string text = morvane::formatManifest(kept, {{12, 3}});
  FUZZ_CHECK(morvane::readManifestEntries(text, morvane::ManifestSource::Package, "again") == kept);
  FUZZ_CHECK(morvane::readManifestEntries(text, morvane::ManifestSource::Server, "again") == kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  const auto text = morvane::fuzz::textOf(data, size);
  for (auto source : {morvane::ManifestSource::Package, morvane::ManifestSource::Server}) {
    const auto entries = morvane::readManifestEntries(text, source, "fuzz");
    for (const auto& entry : entries) {
      FUZZ_CHECK(morvane::isSafeContentPath(entry.fileName));
      FUZZ_CHECK(entry.size >= 0);
    }
    checkRoundTrip(entries);
  }
  morvane::PackageMap packages;
  const std::size_t added = morvane::readPackageManifest(text, "fuzz", packages);
  // Repeated names share one key, so the map may end up smaller than the count, but never larger.
  FUZZ_CHECK(packages.size() <= added);
  return 0;
}
