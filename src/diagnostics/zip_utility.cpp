/*
 * Packs files and folders into a zip archive and unpacks one from a path, a stream or bytes, using
 * libzip. Zip opens the archive, has Zipper add the paths in turn and closes it; libzip writes the
 * output only at that close, so leaving earlier writes nothing. UnzipFile hands unzipWith a
 * function that opens the archive, and Unzipper then extracts the entries by index. Inner steps
 * pass a Status with the error text upwards, and the outer ones log it and return a bool. Both
 * directions report their result to OnFinished last.
 */
#include "src/diagnostics/zip_utility.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <system_error>

#include "engine/engine_log.h"
#include "engine/result.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

void logError(std::string_view where, std::string_view text) {
  std::string line = "[ZipUtility.";
  line.append(where).append("]: ").append(text);
  engine::EngineLog::instance().error(line);
}

// Discarding drops all pending changes, so an archive being built is lost unless zip_close
// succeeds first. That call frees the handle itself, so release must follow it.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Entry = std::unique_ptr<zip_file_t, EntryClose>;

struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};

std::string archiveError(zip_t* archive) {
  return zip_strerror(archive);
}

// For a failed zip_open, which leaves a code but no archive to ask. The text belongs to the
// zip_error_t, so it is copied before zip_error_fini.
std::string libzipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Path.Combine-like join of entry name parts: an empty parent contributes nothing.
std::string joinEntry(const std::string& parent, const std::string& name) {
  if (parent.empty()) return name;
  if (parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

// Of an absolute path, so "." and "sub/.." name the folder they stand for.
std::string folderName(const fs::path& absoluteFolder) {
  // For "/data/logs/sub/.." this gives "/data/logs/", which has no filename, so the step below
  // cuts it to "/data/logs" and the name is "logs".
  fs::path normal = absoluteFolder.lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "logs/" -> "logs"
  return normal.filename().string();
}

using engine::Status;

// The hooks may be script code, whose errors arrive as exceptions: one fails the run as any other
// fault does, with its text on the log line.
template <class Hook>
Status callHook(Hook&& hook) {
  try {
    hook();
    return {};
  } catch (const std::exception& e) {
    return Status::failure(e.what());
  }
}

class Zipper {
 public:
  Zipper(zip_t* archive, const std::string& password, ZipUtility::ZipCallback* callback)
      : archive_(archive), password_(password), callback_(callback) {}

  // Adds one file; a failure is logged and reported as false.
  bool addFile(const fs::path& file, const std::string& parent) {
    Status added = tryAddFile(file, parent);
    if (!added) logError("ZipFile", added.error());
    return added.ok();
  }

  // Adds a folder entry, its files, then its subfolders; a failed file does not stop the folder,
  // a failed subfolder does.
  bool addFolder(const fs::path& folder, const std::string& parent) {
    // A subfolder's failure comes back as an ok Status with whole set to false: the subfolder has
    // logged the fault itself, so the folders above it fail without logging it again.
    bool whole = true;
    Status added = tryAddFolder(folder, parent, whole);
    if (!added) logError("ZipDirectory", added.error());
    return added.ok() && whole;
  }

 private:
  Status tryAddFile(const fs::path& file, const std::string& parent) {
    ZipEntryInfo info;
    info.name = parent + "/" + file.filename().string();
    info.time = std::time(nullptr);
    std::error_code ec;
    info.size = fs::file_size(file, ec);
    if (ec) return Status::failure("cannot read " + file.string() + ": " + ec.message());
    // callHook returns only whether the hook threw, so the hook's answer comes out through this
    // captured variable.
    bool wanted = true;
    if (callback_)
      if (Status hooked = callHook([&] { wanted = callback_->OnPreZip(info); }); !hooked)
        return hooked;
    // Asked before the read, so a refused file is never loaded; it also gets no OnPostZip.
    if (!wanted) return {};

    // The whole file is read now, so a read failure is this entry's, not the archive's.
    std::ifstream in(file, std::ios::binary);
    if (!in) return Status::failure("cannot open " + file.string() + ": " + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Status::failure("cannot read " + file.string());
    // The file may have changed since file_size, so OnPostZip gets the count of bytes really read.
    info.size = bytes.size();

    // malloc(0) may return null, which would look like a lack of memory, so an empty file asks for
    // one byte.
    std::unique_ptr<void, MallocFree> buffer(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!buffer) return Status::failure("out of memory reading " + file.string());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    // The contents are read only at zip_close, so they must outlive this method; the last
    // argument, 1, has the source own the buffer until then.
    zip_source_t* source = zip_source_buffer(archive_, buffer.get(), bytes.size(), 1);
    if (!source) return Status::failure(archiveError(archive_));
    buffer.release();  // the source frees it now
    zip_int64_t index = zip_file_add(archive_, info.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      std::string why = archiveError(archive_);
      // The archive takes over the source only when the add succeeds, so here it must be freed by
      // hand, and the buffer goes with it.
      zip_source_free(source);
      return Status::failure("cannot add " + info.name + ": " + why);
    }
    if (Status set = configure(static_cast<zip_uint64_t>(index), info.time, true); !set) return set;
    if (callback_) return callHook([&] { callback_->OnPostZip(info); });
    return {};
  }

  // `whole` turns false when a subfolder failed (and logged its own fault).
  Status tryAddFolder(const fs::path& folder, const std::string& parent, bool& whole) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return Status::failure("cannot read " + folder.string() + ": " + ec.message());
    const std::string name = folderName(absolute);
    ZipEntryInfo info;
    info.name = joinEntry(parent, name + "/");
    info.isDirectory = true;
    info.time = std::time(nullptr);
    bool wanted = true;
    if (callback_)
      if (Status hooked = callHook([&] { wanted = callback_->OnPreZip(info); }); !hooked)
        return hooked;
    if (!wanted) return {};

    zip_int64_t index = zip_dir_add(archive_, info.name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
      return Status::failure("cannot add " + info.name + ": " + archiveError(archive_));
    if (Status set = configure(static_cast<zip_uint64_t>(index), info.time, false); !set)
      return set;

    std::vector<fs::path> files, folders;
    fs::directory_iterator items(folder, ec);
    // A failed increment sets ec and ends the loop, so the check after it tells a broken listing
    // from a finished one.
    for (; !ec && items != fs::directory_iterator(); items.increment(ec)) {
      const fs::directory_entry& item = *items;
      // Linked folders are not followed: a link loop would never end.
      std::error_code kind;
      const bool isFolder = item.is_directory(kind);
      if (item.is_symlink(kind) && isFolder) continue;
      // A link to a regular file passes the test below and is packed with its target's contents;
      // an item that is neither a folder nor a regular file is left out.
      if (isFolder)
        folders.push_back(item.path());
      else if (item.is_regular_file(kind))
        files.push_back(item.path());
    }
    if (ec) return Status::failure("cannot list " + folder.string() + ": " + ec.message());
    // Directory order is unspecified; sorting gives the same folder the same entry order each
    // time.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    const std::string inner = joinEntry(parent, name);
    // The result is not used: a file that could not be added is in the log, and the folder still
    // counts as whole.
    for (const auto& file : files) addFile(file, inner);
    for (const auto& sub : folders)
      if (!addFolder(sub, inner)) {
        whole = false;
        return {};
      }
    // Comes after everything inside the folder, and is not reached when a subfolder failed.
    if (callback_) return callHook([&] { callback_->OnPostZip(info); });
    return {};
  }

  Status configure(zip_uint64_t index, std::time_t time, bool isFile) {
    if (isFile && zip_set_file_compression(archive_, index, ZIP_CM_DEFLATE,
                                           ZipUtility::CompressionLevel) != 0)
      return Status::failure("cannot set compression: " + archiveError(archive_));
    if (zip_file_set_mtime(archive_, index, time, 0) != 0)
      return Status::failure("cannot set entry time: " + archiveError(archive_));
    if (isFile && !password_.empty() &&
        zip_file_set_encryption(archive_, index, ZIP_EM_AES_256, password_.c_str()) != 0)
      return Status::failure("cannot encrypt entry: " + archiveError(archive_));
    return {};
  }

  zip_t* archive_;
  const std::string& password_;
  ZipUtility::ZipCallback* callback_;
};

// Compares path text only, so both paths must be absolute and resolved beforehand. With the folder
// "/out", "/out/a/b.txt" gives "a/b.txt" and passes, "/etc/x" gives "../etc/x" and fails, and
// "/out" itself gives "." and fails. The whole first component is compared, so a name such as
// "..notes" still passes.
bool insideFolder(const fs::path& folder, const fs::path& destination) {
  fs::path relative = destination.lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

// Removes a side file that is not to be kept; a failure to remove it changes nothing.
void discard(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

class Unzipper {
 public:
  Unzipper(zip_t* archive, fs::path output, ZipUtility::UnzipCallback* callback)
      : archive_(archive), output_(std::move(output)), callback_(callback) {}

  // The first failure ends the run, and entries extracted before it stay on disk.
  Status extractAll() {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0) return Status::failure(archiveError(archive_));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i)
      if (Status extracted = extract(i); !extracted) return extracted;
    return {};
  }

 private:
  Status extract(zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0)
      return Status::failure("cannot read entry " + std::to_string(index) + ": " +
                             archiveError(archive_));
    // A nameless entry is passed over as a success; past this line the name has at least one
    // character, which back() needs.
    if (!(stat.valid & ZIP_STAT_NAME) || stat.name == nullptr || stat.name[0] == '\0') return {};
    ZipEntryInfo info;
    info.name = stat.name;
    info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    info.time = (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0;
    info.isDirectory = info.name.back() == '/';
    bool wanted = true;
    if (callback_)
      if (Status hooked = callHook([&] { wanted = callback_->OnPreUnzip(info); }); !hooked)
        return hooked;
    if (!wanted) return {};

    // Links already inside the output folder are resolved too, so none can lead outside it.
    std::error_code ec;
    // Resolves the part that exists on disk and normalises the rest, so "a/../b.txt" under "/out"
    // becomes "/out/b.txt" before the check.
    const fs::path destination = fs::weakly_canonical(output_ / fs::path(info.name), ec);
    if (ec) return Status::failure("cannot resolve entry " + info.name + ": " + ec.message());
    // OnPreUnzip has already been asked by now; a skipped entry gets no OnPostUnzip and does not
    // fail the run.
    if (!insideFolder(output_, destination)) {
      engine::EngineLog::instance().warning("[ZipUtility.UnzipFile]: skipped entry " + info.name +
                                            ": its destination lies outside " + output_.string());
      return {};
    }
    const fs::path folder = info.isDirectory ? destination : destination.parent_path();
    // An archive may list a file without its folder or ahead of it, so parents are made here;
    // existing ones are no error.
    fs::create_directories(folder, ec);
    if (ec) return Status::failure("cannot create " + folder.string() + ": " + ec.message());
    if (!info.isDirectory)
      if (Status written = writeEntry(index, info, destination); !written) return written;
    if (callback_) return callHook([&] { callback_->OnPostUnzip(info); });
    return {};
  }

  // Written to a side file and renamed, so a damaged entry never leaves a half file behind.
  Status writeEntry(zip_uint64_t index, const ZipEntryInfo& info, const fs::path& destination) {
    Entry entry(zip_fopen_index(archive_, index, 0));
    if (!entry)
      return Status::failure("cannot open entry " + info.name + ": " + archiveError(archive_));
    // Kept beside the destination, so the rename stays within one folder: "a.txt" is written as
    // "a.txt.unzip-part".
    fs::path partial = destination;
    partial += ".unzip-part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (!out)
        return Status::failure("cannot create " + partial.string() + ": " + std::strerror(errno));
      char block[1024];
      for (;;) {
        zip_int64_t n = zip_fread(entry.get(), block, sizeof block);
        // A negative count also covers a checksum mismatch, which libzip finds only at the end of
        // the data, when the earlier blocks are already written.
        if (n < 0) {
          std::string why = zip_file_strerror(entry.get());
          out.close();
          discard(partial);
          return Status::failure("cannot read entry " + info.name + ": " + why);
        }
        if (n == 0) break;
        out.write(block, static_cast<std::streamsize>(n));
      }
      // Closing flushes what is still buffered, and a failed write stays recorded in the stream,
      // so one check after it covers the whole file.
      out.close();
      if (!out) {
        discard(partial);
        return Status::failure("cannot write " + destination.string());
      }
    }
    std::error_code ec;
    fs::rename(partial, destination, ec);
    if (ec) {
      discard(partial);
      return Status::failure("cannot write " + destination.string() + ": " + ec.message());
    }
    return {};
  }

  zip_t* archive_;
  fs::path output_;
  ZipUtility::UnzipCallback* callback_;
};

// The archive `open` gives, or the text of why it could not.
using OpenedArchive = engine::Result<Archive>;

// Opens the archive with `open` and extracts it.
template <class Open>
Status unzipInto(Open open, const std::string& outputPath, const std::string& password,
                 ZipUtility::UnzipCallback* callback) {
  std::error_code ec;
  fs::create_directories(outputPath, ec);
  if (ec) return Status::failure("cannot create " + outputPath + ": " + ec.message());
  const fs::path absolute = fs::absolute(outputPath, ec);
  // Destinations are compared with this path after their links are resolved, so it must be
  // resolved too; reached through a link, it would otherwise make entries inside it look outside.
  // An error from absolute stays in ec, so the check below covers both calls.
  const fs::path output = ec ? fs::path() : fs::weakly_canonical(absolute, ec);
  if (ec) return Status::failure("cannot resolve " + outputPath + ": " + ec.message());
  OpenedArchive archive = open();
  if (!archive) return Status::failure(archive.error());
  if (!password.empty() && zip_set_default_password(archive->get(), password.c_str()) != 0)
    return Status::failure("cannot set password: " + archiveError(archive->get()));
  return Unzipper(archive->get(), output, callback).extractAll();
}

template <class Open>
bool unzipWith(Open open, const std::string& outputPath, const std::string& password,
               ZipUtility::UnzipCallback* callback) {
  Status unzipped = unzipInto(open, outputPath, password, callback);
  if (!unzipped) logError("UnzipFile", unzipped.error());
  if (callback) callback->OnFinished(unzipped.ok());
  return unzipped.ok();
}

}  // namespace

bool ZipUtility::Zip(const std::vector<std::string>* paths, const std::string& outputPathName,
                     const std::string& password, ZipCallback* callback) {
  auto finish = [callback](bool result) {
    if (callback) callback->OnFinished(result);
    return result;
  };
  if (paths == nullptr || outputPathName.empty()) return finish(false);

  int code = 0;
  Archive archive(zip_open(outputPathName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    logError("Zip", "cannot create " + outputPathName + ": " + libzipError(code));
    return finish(false);
  }
  Zipper zipper(archive.get(), password, callback);
  for (const std::string& path : *paths) {
    std::error_code ec;
    // Follows links, so a linked folder named directly is packed, unlike one found inside a
    // folder. A missing path gives a status that reaches the last branch instead of throwing.
    const fs::file_status status = fs::status(path, ec);
    bool ok = false;
    if (fs::is_directory(status)) {
      ok = zipper.addFolder(path, "");
    } else if (fs::is_regular_file(status)) {
      ok = zipper.addFile(path, "");
    } else {
      logError("Zip", "no such file or folder: " + path);
    }
    if (!ok) return finish(false);  // the archive is discarded; an older one stays as it was
  }
  // The compressing and writing happen here. On failure the handle stays valid, which the error
  // text and the discard on leaving rely on.
  if (zip_close(archive.get()) != 0) {
    logError("Zip", "cannot write " + outputPathName + ": " + archiveError(archive.get()));
    return finish(false);
  }
  archive.release();  // closed
  return finish(true);
}

bool ZipUtility::UnzipFile(const std::string& filePathName, const std::string& outputPath,
                           const std::string& password, UnzipCallback* callback) {
  if (filePathName.empty() || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return false;
  }
  return unzipWith(
      [&] {
        int code = 0;
        Archive archive(zip_open(filePathName.c_str(), ZIP_RDONLY, &code));
        if (!archive)
          return OpenedArchive::failure("cannot open " + filePathName + ": " + libzipError(code));
        return OpenedArchive(std::move(archive));
      },
      outputPath, password, callback);
}

bool ZipUtility::UnzipFile(std::istream* inputStream, const std::string& outputPath,
                           const std::string& password, UnzipCallback* callback) {
  if (inputStream == nullptr || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return false;
  }
  // libzip has to seek, as a zip's table of entries sits at its end, so the stream is read into
  // memory from its current position. An empty one fails in the overload below, which also calls
  // OnFinished.
  std::string bytes((std::istreambuf_iterator<char>(*inputStream)),
                    std::istreambuf_iterator<char>());
  return UnzipFile(std::span<const std::uint8_t>(
                       reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                   outputPath, password, callback);
}

bool ZipUtility::UnzipFile(std::span<const std::uint8_t> fileBytes, const std::string& outputPath,
                           const std::string& password, UnzipCallback* callback) {
  if (fileBytes.empty() || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return false;
  }
  return unzipWith(
      [&]() -> OpenedArchive {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 leaves the bytes with the caller; they are read during extraction, which ends
        // before this method returns.
        zip_source_t* source =
            zip_source_buffer_create(fileBytes.data(), fileBytes.size(), 0, &error);
        if (!source) {
          std::string why = zip_error_strerror(&error);
          zip_error_fini(&error);
          return OpenedArchive::failure("cannot read the archive bytes: " + why);
        }
        Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!archive) {
          zip_source_free(source);
          std::string why = zip_error_strerror(&error);
          zip_error_fini(&error);
          return OpenedArchive::failure("cannot open the archive bytes: " + why);
        }
        zip_error_fini(&error);
        return OpenedArchive(std::move(archive));
      },
      outputPath, password, callback);
}

}  // namespace morvane
