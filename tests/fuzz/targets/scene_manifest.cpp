// Scene manifests: the sub-version trailer and the installed folder's "files_res" mark.

#include "src/content/manifest.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  const auto text = morvane::fuzz::textOf(data, size);
  const morvane::SceneSubversions subversions = morvane::readSceneSubversions(text);
  for (const auto& [key, subversion] : subversions) {
    FUZZ_CHECK(morvane::sceneSubversionOf(subversions, key) == subversion);
  }
  morvane::readInstalledSubversion(text);
  // The file lines of a scene manifest go through the server reader.
  morvane::readManifestEntries(text, morvane::ManifestSource::Server, "fuzz");
  return 0;
}
