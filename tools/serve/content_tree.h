#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::tools {

// Where request paths lead in a served folder. The host asks for WebUrl + "/Android/..." with
// WebUrl = content host + "/res", so pack's OUT/server is mounted at /res/; a folder that holds
// res/ (and maybe svrconfig.json beside it) is served from its top.
class ContentTree {
 public:
  explicit ContentTree(std::filesystem::path folder);

  // The regular file a request target names ("/res/Android/1.0.0/files1.txt?v=3"), or none: no
  // such file, a path outside the tree (".." or its encoded forms, a link leading out), or a
  // malformed target.
  std::optional<std::filesystem::path> resolve(std::string_view target) const;

  const std::filesystem::path& folder() const { return folder_; }
  // "/res/" for pack's OUT/server, "/" for a folder holding res/.
  const std::string& mountPoint() const { return mount_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path canonical_;
  std::string mount_;
};

// The bytes a Range header asks of a file of size bytes.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};
struct RangeAnswer {
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  ByteRange range;
};
// One "bytes=a-b", "bytes=a-" or "bytes=-n" range. Other forms (several ranges, other units,
// malformed text) are answered with the whole file, as HTTP allows.
RangeAnswer answerRange(std::string_view header, std::uint64_t size);

}  // namespace morvane::tools
