/*
 * Saves bytes by staging them in a hidden temporary file in the target's own folder and renaming
 * that over the target, one step on the same file system. writeFileAtomically runs stage() and
 * commit() back to back, and copyFileAtomically feeds it the bytes from readWholeFile. During
 * stage() a TempFile owns the descriptor and the name; after a successful write and close the name
 * passes to the StagedFile, whose non-empty temp_ marks a file awaiting its rename. The start-up
 * sweep recognises the name pattern that stage() builds, so the two must change together.
 */
#include "src/util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

namespace {

std::string errnoText(int error) {
  return std::strerror(error);
}

// Closes and deletes the temporary file unless it was handed over by a rename.
class TempFile {
 public:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The descriptor is forgotten even when closing fails, so the destructor cannot close the same
  // number a second time.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  // An empty path tells the destructor to leave the file on disk, because someone else now answers
  // for it.
  void release() { path_.clear(); }

 private:
  std::string path_;
  int fd_;
};

// write() may take only part of the bytes, so the view shrinks by what was accepted and the loop
// continues. A call interrupted by a signal is simply repeated.
engine::Status writeAll(int fd, std::string_view bytes, const std::string& where) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return engine::Status::failure("cannot write " + where + ": " + errnoText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return engine::Status();
}

}  // namespace

engine::Status writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                   bool flush) {
  StagedFile staged;
  if (engine::Status written = StagedFile::stage(file, bytes, flush, staged); !written)
    return written;
  return staged.commit();
}

// A plain string move leaves the source's content unspecified. Exchanging with an empty string
// guarantees that the source's destructor has no file to delete.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : temp_(std::exchange(other.temp_, {})), target_(std::exchange(other.target_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // The file this object had staged is deleted first; overwriting temp_ would otherwise lose its
    // name and leave it on disk.
    discard();
    temp_ = std::exchange(other.temp_, {});
    target_ = std::exchange(other.target_, {});
  }
  return *this;
}

engine::Status StagedFile::stage(const std::filesystem::path& file, std::string_view bytes,
                                 bool flush, StagedFile& out) {
  // Whatever out held before is dropped at once, so after a failed stage() it holds nothing and
  // commit() refuses.
  out.discard();
  const std::string target = file.string();
  if (!file.has_filename())
    return engine::Status::failure("cannot write " + target + ": not a file name");
  std::filesystem::path folder = file.parent_path();
  // A bare name such as "a.txt" has no parent path, so the current folder stands in for it.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return engine::Status::failure("cannot create the folder " + folder.string() + ": " +
                                   ec.message());
  // For "save/a.txt" the pattern is "save/.a.txt.tmp.XXXXXX". Sharing the target's folder matters
  // because rename() cannot move a file between file systems.
  std::string pattern = (folder / ("." + file.filename().string() + ".tmp.XXXXXX")).string();
  // mkstemp writes the chosen characters over the six X's, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0)
    return engine::Status::failure("cannot create a temporary file for " + target + ": " +
                                   errnoText(errno));
  // From here on, each early return closes the descriptor and deletes the file through this
  // object's destructor.
  TempFile temp(name.data(), fd);
  ::fchmod(fd, 0644);
  if (engine::Status written = writeAll(fd, bytes, temp.path()); !written) return written;
  if (flush && ::fsync(fd) != 0)
    return engine::Status::failure("cannot flush " + temp.path() + ": " + errnoText(errno));
  // The close is checked because some file systems report a failed write only at this point.
  if (temp.close() != 0)
    return engine::Status::failure("cannot close " + temp.path() + ": " + errnoText(errno));
  out.temp_ = temp.path();
  out.target_ = target;
  // Ownership is given up only after out has the name; without this call the destructor would
  // delete the file just staged.
  temp.release();
  return engine::Status();
}

engine::Status StagedFile::commit() {
  if (temp_.empty()) return engine::Status::failure("nothing staged to put in place");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    // The message is built before discard(), whose unlink() could change errno.
    engine::Status failed =
        engine::Status::failure("cannot replace " + target_ + ": " + errnoText(errno));
    discard();
    return failed;
  }
  // The temporary name no longer exists after the rename. Clearing it keeps the destructor from
  // unlinking it and makes a second commit() fail.
  temp_.clear();
  return engine::Status();
}

void StagedFile::discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

namespace {
bool isLeftoverTemporary(const std::string& name) {
  // "." + target name + ".tmp." + the six characters mkstemp chose.
  constexpr std::string_view kMark = ".tmp.";
  // The shortest match has 13 characters, as in ".a.tmp.Ab12Cd": the dot, one character of name,
  // five for the mark and six random ones. The check also keeps the subtraction below from
  // wrapping under zero.
  if (name.size() < 1 + 1 + kMark.size() + 6 || name.front() != '.') return false;
  // The mark is located from the end, so a target name that itself contains ".tmp." is still
  // recognised. For ".a.tmp.Ab12Cd" this gives 13 - 6 - 5 = 2.
  std::size_t mark = name.size() - 6 - kMark.size();
  if (name.compare(mark, kMark.size(), kMark) != 0) return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}
}  // namespace

std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  // A folder that is missing or cannot be opened sets ec, so the loop does not run and the result
  // is 0.
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !isLeftoverTemporary(it->path().filename().string())) continue;
    // A file that cannot be deleted is left uncounted and the walk goes on.
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

engine::Status readWholeFile(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return engine::Status::failure("cannot open " + file.string() + ": " + errnoText(errno));
  struct stat info {};
  // Opening a folder read-only succeeds on POSIX systems, so it is caught here to give a clearer
  // message than the failing read would.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return engine::Status::failure("cannot read " + file.string() + ": it is a folder");
  }
  // The size only saves reallocations. The loop reads to the end of the file whatever was
  // reported, so a file that grows or reports size 0 is still read.
  if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close() may overwrite it.
      int error = errno;
      ::close(fd);
      bytes.clear();
      return engine::Status::failure("cannot read " + file.string() + ": " + errnoText(error));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return engine::Status();
}

engine::Status copyFileAtomically(const std::filesystem::path& source,
                                  const std::filesystem::path& target, bool flush) {
  // The whole source is held in memory and read before the target is staged, so a failed read
  // leaves the target alone.
  std::string bytes;
  if (engine::Status read = readWholeFile(source, bytes); !read) return read;
  return writeFileAtomically(target, bytes, flush);
}

}  // namespace morvane
