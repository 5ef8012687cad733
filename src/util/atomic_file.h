#pragma once

#include <filesystem>
#include <string_view>

#include "engine/result.h"

namespace morvane {

// Writes a file whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target by a rename only once everything is written. Missing parent folders are
// created. Whatever fails, the previous file (if any) is untouched and no temporary file is left.
// `flush` also forces the bytes to the disk before the rename, so a power cut cannot leave an
// empty file under the final name.
engine::Status writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                   bool flush = true);

// A file written whole under a temporary name beside its target, put in place by commit() (a
// rename). Until then the target is untouched; a staged file never committed is deleted.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile() { discard(); }
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes the bytes (and with `flush` forces them to the disk) under the temporary name.
  static engine::Status stage(const std::filesystem::path& file, std::string_view bytes, bool flush,
                              StagedFile& out);
  engine::Status commit();
  void discard();
  bool staged() const { return !temp_.empty(); }

 private:
  std::string temp_;
  std::string target_;
};

// Copies `source` over `target` with the same whole-or-nothing guarantee.
engine::Status copyFileAtomically(const std::filesystem::path& source,
                                  const std::filesystem::path& target, bool flush = true);

// Deletes the temporary files that writes cut short by a killed process left below `folder`
// (".NAME.tmp.XXXXXX"); returns how many. Nothing else is touched. Meant for start-up, before
// any write of this process is under way (one in flight would then fail, not corrupt).
std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& folder);

// Reads a whole file; a failure names the file and the reason.
engine::Status readWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace morvane
