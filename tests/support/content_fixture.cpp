/*
 * Builds bundle files, a manifest bundle and copies of folder trees for tests. The engine calls
 * report failure through a status; these helpers turn it into an exception, so a broken fixture
 * stops the test early.
 */
#include "tests/support/content_fixture.h"

#include <stdexcept>

#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"

namespace morvane::testing {

void writeBundle(const std::filesystem::path& file, const std::vector<FixtureAsset>& assets) {
  engine::BundleWriter writer;
  for (auto& asset : assets) writer.add(asset.name, asset.kind, asset.bytes);
  auto status = writer.write(file);
  if (!status.ok()) throw std::runtime_error("writeBundle " + file.string() + ": " + status.error());
}

void writeManifestBundle(const std::filesystem::path& file,
                         const std::map<std::string, std::vector<std::string>>& dependencies) {
  auto manifest = engine::BundleManifest::fromDirect(dependencies);
  // Checked before value() is used; the writer needs a built manifest.
  if (!manifest.ok()) throw std::runtime_error("writeManifestBundle: " + manifest.error());
  engine::BundleWriter writer;
  writer.addManifest(manifest.value());
  auto status = writer.write(file);
  if (!status.ok())
    throw std::runtime_error("writeManifestBundle " + file.string() + ": " + status.error());
}

// Merges into an existing target: files of the same name are replaced, others stay. Missing parent
// folders are created.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
}

}  // namespace morvane::testing
