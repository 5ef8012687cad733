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
#include <stdexcept>
#include <system_error>

#include "engine/engine_log.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Internal failure carrying the text that goes after the "[ZipUtility.X]: " prefix.
struct ZipFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void logError(std::string_view where, std::string_view text) {
  std::string line = "[ZipUtility.";
  line.append(where).append("]: ").append(text);
  engine::EngineLog::instance().error(line);
}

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

std::string folderName(const fs::path& folder) {
  // Absolute first, so "." and "sub/.." name the folder they stand for.
  fs::path normal = fs::absolute(folder).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // "logs/" -> "logs"
  return normal.filename().string();
}

class Zipper {
 public:
  Zipper(zip_t* archive, const std::string& password, ZipUtility::ZipCallback* callback)
      : archive_(archive), password_(password), callback_(callback) {}

  // Adds one file; a failure is logged and reported as false.
  bool addFile(const fs::path& file, const std::string& parent) {
    try {
      ZipEntryInfo info;
      info.name = parent + "/" + file.filename().string();
      info.time = std::time(nullptr);
      std::error_code ec;
      info.size = fs::file_size(file, ec);
      if (ec) throw ZipFailure("cannot read " + file.string() + ": " + ec.message());
      if (callback_ && !callback_->OnPreZip(info)) return true;

      // The whole file is read now, so a read failure is this entry's, not the archive's.
      std::ifstream in(file, std::ios::binary);
      if (!in) throw ZipFailure("cannot open " + file.string() + ": " + std::strerror(errno));
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad()) throw ZipFailure("cannot read " + file.string());
      info.size = bytes.size();

      std::unique_ptr<void, MallocFree> buffer(std::malloc(bytes.empty() ? 1 : bytes.size()));
      if (!buffer) throw ZipFailure("out of memory reading " + file.string());
      std::memcpy(buffer.get(), bytes.data(), bytes.size());
      zip_source_t* source = zip_source_buffer(archive_, buffer.get(), bytes.size(), 1);
      if (!source) throw ZipFailure(archiveError(archive_));
      buffer.release();  // the source frees it now
      zip_int64_t index = zip_file_add(archive_, info.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        std::string why = archiveError(archive_);
        zip_source_free(source);
        throw ZipFailure("cannot add " + info.name + ": " + why);
      }
      configure(static_cast<zip_uint64_t>(index), info.time, true);
      if (callback_) callback_->OnPostZip(info);
      return true;
    } catch (const std::exception& e) {
      logError("ZipFile", e.what());
      return false;
    }
  }

  // Adds a folder entry, its files, then its subfolders; a failed file does not stop the folder,
  // a failed subfolder does.
  bool addFolder(const fs::path& folder, const std::string& parent) {
    try {
      const std::string name = folderName(folder);
      ZipEntryInfo info;
      info.name = joinEntry(parent, name + "/");
      info.isDirectory = true;
      info.time = std::time(nullptr);
      if (callback_ && !callback_->OnPreZip(info)) return true;

      zip_int64_t index = zip_dir_add(archive_, info.name.c_str(), ZIP_FL_ENC_UTF_8);
      if (index < 0) throw ZipFailure("cannot add " + info.name + ": " + archiveError(archive_));
      configure(static_cast<zip_uint64_t>(index), info.time, false);

      std::vector<fs::path> files, folders;
      for (const auto& item : fs::directory_iterator(folder)) {
        // Linked folders are not followed: a link loop would never end.
        if (item.is_symlink() && item.is_directory()) continue;
        if (item.is_directory())
          folders.push_back(item.path());
        else if (item.is_regular_file())
          files.push_back(item.path());
      }
      std::sort(files.begin(), files.end());
      std::sort(folders.begin(), folders.end());
      const std::string inner = joinEntry(parent, name);
      for (const auto& file : files) addFile(file, inner);
      for (const auto& sub : folders)
        if (!addFolder(sub, inner)) return false;
      if (callback_) callback_->OnPostZip(info);
      return true;
    } catch (const std::exception& e) {
      logError("ZipDirectory", e.what());
      return false;
    }
  }

 private:
  void configure(zip_uint64_t index, std::time_t time, bool isFile) {
    if (isFile && zip_set_file_compression(archive_, index, ZIP_CM_DEFLATE,
                                           ZipUtility::CompressionLevel) != 0)
      throw ZipFailure("cannot set compression: " + archiveError(archive_));
    if (zip_file_set_mtime(archive_, index, time, 0) != 0)
      throw ZipFailure("cannot set entry time: " + archiveError(archive_));
    if (isFile && !password_.empty() &&
        zip_file_set_encryption(archive_, index, ZIP_EM_AES_256, password_.c_str()) != 0)
      throw ZipFailure("cannot encrypt entry: " + archiveError(archive_));
  }

  zip_t* archive_;
  const std::string& password_;
  ZipUtility::ZipCallback* callback_;
};

bool insideFolder(const fs::path& folder, const fs::path& destination) {
  fs::path relative = destination.lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

class Unzipper {
 public:
  Unzipper(zip_t* archive, fs::path output, ZipUtility::UnzipCallback* callback)
      : archive_(archive), output_(std::move(output)), callback_(callback) {}

  void extractAll() {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0) throw ZipFailure(archiveError(archive_));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) extract(i);
  }

 private:
  void extract(zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0)
      throw ZipFailure("cannot read entry " + std::to_string(index) + ": " +
                       archiveError(archive_));
    if (!(stat.valid & ZIP_STAT_NAME) || stat.name == nullptr || stat.name[0] == '\0') return;
    ZipEntryInfo info;
    info.name = stat.name;
    info.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    info.time = (stat.valid & ZIP_STAT_MTIME) ? stat.mtime : 0;
    info.isDirectory = info.name.back() == '/';
    if (callback_ && !callback_->OnPreUnzip(info)) return;

    // Links already inside the output folder are resolved too, so none can lead outside it.
    const fs::path destination = fs::weakly_canonical(output_ / fs::path(info.name));
    if (!insideFolder(output_, destination)) {
      engine::EngineLog::instance().warning("[ZipUtility.UnzipFile]: skipped entry " + info.name +
                                            ": its destination lies outside " + output_.string());
      return;
    }
    if (info.isDirectory) {
      fs::create_directories(destination);
    } else {
      fs::create_directories(destination.parent_path());
      writeEntry(index, info, destination);
    }
    if (callback_) callback_->OnPostUnzip(info);
  }

  // Written to a side file and renamed, so a damaged entry never leaves a half file behind.
  void writeEntry(zip_uint64_t index, const ZipEntryInfo& info, const fs::path& destination) {
    Entry entry(zip_fopen_index(archive_, index, 0));
    if (!entry) throw ZipFailure("cannot open entry " + info.name + ": " + archiveError(archive_));
    fs::path partial = destination;
    partial += ".unzip-part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (!out) throw ZipFailure("cannot create " + partial.string() + ": " + std::strerror(errno));
      char block[1024];
      for (;;) {
        zip_int64_t n = zip_fread(entry.get(), block, sizeof block);
        if (n < 0) {
          std::string why = zip_file_strerror(entry.get());
          out.close();
          std::error_code ignored;
          fs::remove(partial, ignored);
          throw ZipFailure("cannot read entry " + info.name + ": " + why);
        }
        if (n == 0) break;
        out.write(block, static_cast<std::streamsize>(n));
      }
      out.close();
      if (!out) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw ZipFailure("cannot write " + destination.string());
      }
    }
    std::error_code ec;
    fs::rename(partial, destination, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(partial, ignored);
      throw ZipFailure("cannot write " + destination.string() + ": " + ec.message());
    }
  }

  zip_t* archive_;
  fs::path output_;
  ZipUtility::UnzipCallback* callback_;
};

// Opens the archive with `open` (which reports its own error text) and extracts it.
template <class Open>
bool unzipWith(Open open, const std::string& outputPath, const std::string& password,
               ZipUtility::UnzipCallback* callback) {
  try {
    fs::create_directories(outputPath);
    const fs::path output = fs::weakly_canonical(fs::absolute(outputPath));
    Archive archive = open();
    if (!password.empty() && zip_set_default_password(archive.get(), password.c_str()) != 0)
      throw ZipFailure("cannot set password: " + archiveError(archive.get()));
    Unzipper(archive.get(), output, callback).extractAll();
  } catch (const std::exception& e) {
    logError("UnzipFile", e.what());
    if (callback) callback->OnFinished(false);
    return false;
  }
  if (callback) callback->OnFinished(true);
  return true;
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
        if (!archive) throw ZipFailure("cannot open " + filePathName + ": " + libzipError(code));
        return archive;
      },
      outputPath, password, callback);
}

bool ZipUtility::UnzipFile(std::istream* inputStream, const std::string& outputPath,
                           const std::string& password, UnzipCallback* callback) {
  if (inputStream == nullptr || outputPath.empty()) {
    if (callback) callback->OnFinished(false);
    return false;
  }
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
      [&] {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source =
            zip_source_buffer_create(fileBytes.data(), fileBytes.size(), 0, &error);
        if (!source) {
          std::string why = zip_error_strerror(&error);
          zip_error_fini(&error);
          throw ZipFailure("cannot read the archive bytes: " + why);
        }
        Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!archive) {
          zip_source_free(source);
          std::string why = zip_error_strerror(&error);
          zip_error_fini(&error);
          throw ZipFailure("cannot open the archive bytes: " + why);
        }
        zip_error_fini(&error);
        return archive;
      },
      outputPath, password, callback);
}

}  // namespace morvane
