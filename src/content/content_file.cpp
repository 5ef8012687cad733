/*
 * Compares downloaded bytes with the size and digest a manifest lists, then passes them to the
 * atomic file code. One entry point replaces the target at once, the other stages the new file for
 * a later commit. Both run the same check first and return its failure before writing, so
 * mismatched bytes do not reach the disk here.
 */
#include "src/content/content_file.h"

#include <string>

#include "src/content/md5.h"
#include "src/util/atomic_file.h"

namespace morvane {

namespace {
engine::Status checkContent(const std::filesystem::path& file, std::string_view bytes,
                            std::int32_t expectedSize, std::string_view expectedMd5) {
  // The sign is tested before the cast, since -1 as size_t would become a huge count. An expected
  // size of 0 passes with empty bytes.
  if (expectedSize < 0 || bytes.size() != static_cast<std::size_t>(expectedSize))
    return engine::Status::failure("download for " + file.string() + " has " +
                                   std::to_string(bytes.size()) +
                                   " bytes where the manifest lists " +
                                   std::to_string(expectedSize) + "; the previous file is kept");
  // With no digest given, the size alone decides.
  if (!expectedMd5.empty()) {
    std::string digest = md5Hex(bytes);
    if (!sameDigest(digest, expectedMd5))
      return engine::Status::failure("download for " + file.string() + " has digest " + digest +
                                     " where the manifest lists " + std::string(expectedMd5) +
                                     "; the previous file is kept");
  }
  return engine::Status();
}
}  // namespace

engine::Status installContentFile(const std::filesystem::path& file, std::string_view bytes,
                                  std::int32_t expectedSize, std::string_view expectedMd5) {
  if (engine::Status checked = checkContent(file, bytes, expectedSize, expectedMd5); !checked.ok())
    return checked;
  return writeFileAtomically(file, bytes);
}

engine::Status stageContentFile(const std::filesystem::path& file, std::string_view bytes,
                                std::int32_t expectedSize, std::string_view expectedMd5, bool flush,
                                StagedFile& out) {
  if (engine::Status checked = checkContent(file, bytes, expectedSize, expectedMd5); !checked.ok())
    return checked;
  return StagedFile::stage(file, bytes, flush, out);
}

}  // namespace morvane
