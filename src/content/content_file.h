#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/result.h"
#include "src/util/atomic_file.h"

namespace morvane {

// Puts downloaded bytes in place as a content file, only when they are what the manifest
// promised: the size must equal `expectedSize` and, when `expectedMd5` is given, the digest must
// equal it exactly. The file is then replaced whole (temporary file and rename); on any failure
// the previous file stays as it was and the message says what did not match.
engine::Status installContentFile(const std::filesystem::path& file, std::string_view bytes,
                                  std::int32_t expectedSize, std::string_view expectedMd5);

// The same check, but the file is only staged beside its target (see StagedFile); committing
// the staged file puts it in place. `flush` forces the bytes to the disk first.
engine::Status stageContentFile(const std::filesystem::path& file, std::string_view bytes,
                                std::int32_t expectedSize, std::string_view expectedMd5, bool flush,
                                StagedFile& out);

}  // namespace morvane
