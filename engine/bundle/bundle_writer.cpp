/*
 * Collects assets in memory and writes them as one ZIP archive with a JSON index. add only stores
 * an asset with its entry path; the checks wait until write, which validates and sorts the assets,
 * builds the index, and then adds the index and the assets to the archive. Nothing reaches the
 * target file before the final close, so an earlier return discards the archive and leaves an
 * existing file as it was.
 */
#include "engine/bundle/bundle_writer.h"

#include <zip.h>

#include <algorithm>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/bundle/bundle.h"
#include "engine/bundle/entry_name.h"
#include "engine/text_case.h"

namespace morvane::engine {

namespace {

// 1980-01-01 00:00:00 in MS-DOS form, the earliest time a ZIP entry can carry.
constexpr zip_uint16_t kDosTime = 0;
// Years since 1980 from bit 9, month from bit 5, day in the low bits: 0, 1 and 1 give 33.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// The Unix mode sits in the upper 16 bits of the external attributes: a regular file, rw-r--r--.
constexpr zip_uint32_t kFileMode = 0100644u << 16;

// Owns a libzip handle and discards it, with unsaved changes, unless close succeeded. After a
// failed close the handle is kept, so its error text can still be read before the destructor
// discards it.
class OpenArchive {
 public:
  explicit OpenArchive(zip_t* zip) : zip_(zip) {}
  ~OpenArchive() {
    if (zip_) zip_discard(zip_);
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  zip_t* get() const { return zip_; }
  // Writes the archive (libzip writes a temporary file beside it and renames it into place).
  bool close() {
    if (zip_close(zip_) != 0) return false;
    zip_ = nullptr;
    return true;
  }

 private:
  zip_t* zip_;
};

}  // namespace

std::string BundleWriter::entryOf(std::string_view name, AssetKind kind) {
  return "assets/" + std::string(assetKindName(kind)) + "/" + std::string(name);
}

Status BundleWriter::checkAssetName(std::string_view name, AssetKind kind) {
  if (name.empty()) return Status::failure("is empty");
  // isSafeEntryName accepts '/' as a separator, so a slash in the asset name needs its own test.
  // The length limit there applies to the whole entry, prefix included.
  if (!isSafeEntryName(entryOf(name, kind)) || name.find('/') != std::string_view::npos)
    return Status::failure(
        "cannot be stored (no '/', '\\', ':', control characters, \".\" or \"..\")");
  return {};
}

void BundleWriter::add(std::string name, AssetKind kind, std::string bytes,
                       Compression compression) {
  // Built before the name is moved from in the next statement.
  std::string entry = entryOf(name, kind);
  assets_.push_back(
      Pending{std::move(name), kind, std::move(entry), std::move(bytes), compression});
}

void BundleWriter::addManifest(const BundleManifest& manifest) {
  add(std::string(kManifestAssetName), AssetKind::Manifest, manifest.toJson());
}

Status BundleWriter::write(const std::filesystem::path& file) const {
  std::string where = "bundle " + file.string();
  // Pointers into assets_, which this const method leaves unchanged, so they stay valid until it
  // returns.
  std::vector<const Pending*> sorted;
  std::set<std::pair<std::string, AssetKind>> seen;
  for (const auto& asset : assets_) {
    if (auto name = checkAssetName(asset.name, asset.kind); !name.ok())
      return Status::failure(where + ": asset name \"" + asset.name + "\" " + name.error());
    // The kind is part of the key: "Hero" and "hero" clash within one kind, but one name may be
    // used by two kinds.
    if (!seen.emplace(toLowerAscii(asset.name), asset.kind).second) {
      return Status::failure(where + ": asset \"" + asset.name + "\" of kind " +
                             std::string(assetKindName(asset.kind)) +
                             " is added twice (names ignore case)");
    }
    sorted.push_back(&asset);
  }
  // Byte order of the entry paths, used for both the index and the archive, removes the influence
  // of the order of add calls.
  std::sort(sorted.begin(), sorted.end(),
            [](const Pending* a, const Pending* b) { return a->entry < b->entry; });

  nlohmann::json list = nlohmann::json::array();
  for (const Pending* asset : sorted) {
    list.push_back(
        {{"name", asset->name}, {"kind", assetKindName(asset->kind)}, {"entry", asset->entry}});
  }
  std::string index = nlohmann::json{{"assets", list}}.dump(1);

  if (file.has_parent_path()) {
    std::error_code ignored;
    // An error is not reported here; if the folder is unusable, creating or writing the archive
    // fails below.
    std::filesystem::create_directories(file.parent_path(), ignored);
  }
  int code = 0;
  // ZIP_TRUNCATE ignores the contents of an existing archive, so none of its entries carry over.
  OpenArchive archive(zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive.get()) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Status::failure(where + ": cannot create the archive: " + text);
  }
  auto addEntry = [&](const std::string& entry, const std::string& bytes,
                      Compression compression) -> Status {
    // The final 0 tells libzip not to free the buffer. It does not copy it either and reads it
    // during close, so the index text and asset bytes must live until then.
    zip_source_t* source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive.get(), entry.c_str(), source,
                                              ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                               : -1;
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (source) zip_source_free(source);
      return Status::failure(where + ", entry \"" + entry + "\": " + zip_strerror(archive.get()));
    }
    auto at = static_cast<zip_uint64_t>(index);
    bool ok =
        zip_set_file_compression(archive.get(), at,
                                 compression == Compression::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 6) == 0 &&
        zip_file_set_dostime(archive.get(), at, kDosTime, kDosDate, 0) == 0 &&
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, kFileMode) == 0;
    if (!ok) {
      return Status::failure(where + ", entry \"" + entry + "\": " + zip_strerror(archive.get()));
    }
    return {};
  };
  // The index comes first, so a reader finds it without scanning.
  if (Status status = addEntry(std::string(kBundleIndexEntry), index, Compression::Deflate);
      !status) {
    return status;
  }
  for (const Pending* asset : sorted) {
    if (Status status = addEntry(asset->entry, asset->bytes, asset->compression); !status) {
      return status;
    }
  }
  if (!archive.close()) {
    return Status::failure(where + ": cannot write the archive: " + zip_strerror(archive.get()));
  }
  return {};
}

}  // namespace morvane::engine
