#include "engine/bundle/bundle.h"

#include <zip.h>

#include <nlohmann/json.hpp>

#include "engine/bundle/bundle_open_operation.h"
#include "engine/bundle/entry_name.h"
#include "engine/io/background_worker.h"
#include "engine/json_document.h"
#include "engine/text_case.h"

namespace morvane::engine {

struct Bundle::Archive {
  zip_t* zip = nullptr;
  std::string memory;  // the bytes of a bundle opened from memory; the zip source reads them
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

namespace {

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Reads one whole entry, checking its size and checksum.
Result<std::string> readEntry(zip_t* zip, zip_int64_t index, std::string_view where) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE)) {
    return Result<std::string>::failure(std::string(where) +
                                        ": cannot read the entry's size: " + zip_strerror(zip));
  }
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    return Result<std::string>::failure(std::string(where) +
                                        ": cannot open the entry: " + zip_strerror(zip));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  zip_uint64_t done = 0;
  std::string failure;
  while (done < stat.size) {
    zip_int64_t got = zip_fread(file, bytes.data() + done, stat.size - done);
    if (got < 0) {
      failure = std::string("the entry's data is corrupt: ") + zip_file_strerror(file);
      break;
    }
    if (got == 0) {
      failure = "the entry ends after " + std::to_string(done) + " of " +
                std::to_string(stat.size) + " bytes";
      break;
    }
    done += static_cast<zip_uint64_t>(got);
  }
  if (failure.empty()) {
    // Reading past the end makes the decoder verify the checksum.
    char extra;
    if (zip_fread(file, &extra, 1) < 0) {
      failure = std::string("the entry's data is corrupt: ") + zip_file_strerror(file);
    }
  }
  zip_fclose(file);
  if (!failure.empty()) return Result<std::string>::failure(std::string(where) + ": " + failure);
  return bytes;
}

}  // namespace

Bundle::Bundle(std::string name, std::unique_ptr<Archive> archive)
    : name_(std::move(name)), archive_(std::move(archive)) {}

Bundle::~Bundle() = default;

Result<std::unique_ptr<Bundle>> Bundle::open(const std::filesystem::path& file) {
  std::string label = file.string();
  int code = 0;
  zip_t* zip = zip_open(label.c_str(), ZIP_RDONLY, &code);
  if (!zip) {
    return Result<std::unique_ptr<Bundle>>::failure(
        "bundle " + label + ": cannot open the archive: " + zipErrorText(code));
  }
  auto archive = std::make_unique<Archive>();
  archive->zip = zip;
  return finishOpen(label, std::move(archive));
}

Result<std::unique_ptr<Bundle>> Bundle::openFromMemory(std::string bytes, std::string label) {
  auto archive = std::make_unique<Archive>();
  archive->memory = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive->memory.data(), archive->memory.size(), 0, &error);
  if (source) {
    archive->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive->zip) zip_source_free(source);
  }
  if (!archive->zip) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Result<std::unique_ptr<Bundle>>::failure("bundle " + label +
                                                    ": cannot open the archive: " + text);
  }
  zip_error_fini(&error);
  return finishOpen(std::move(label), std::move(archive));
}

Result<std::unique_ptr<Bundle>> Bundle::finishOpen(std::string label,
                                                   std::unique_ptr<Archive> archive) {
  std::string name = std::filesystem::path(label).filename().string();
  std::unique_ptr<Bundle> bundle(new Bundle(name.empty() ? label : name, std::move(archive)));
  // Opening errors name the path the caller gave, not only the file name.
  Status status = bundle->readIndex("bundle " + label);
  if (!status) return Result<std::unique_ptr<Bundle>>::failure(status.error());
  return bundle;
}

Status Bundle::readIndex(const std::string& where) {
  zip_t* zip = archive_->zip;
  zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* entry = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    if (!entry)
      return Status::failure(where + ": cannot read the name of entry " + std::to_string(i) + ": " +
                             zip_strerror(zip));
    if (!isSafeEntryName(entry)) {
      return Status::failure(where + ": entry " + inQuotes(entry) +
                             " has a name that escapes the bundle's folder; refused");
    }
  }
  zip_int64_t indexEntry = zip_name_locate(zip, std::string(kBundleIndexEntry).c_str(), 0);
  if (indexEntry < 0) {
    return Status::failure(where + ": entry " + inQuotes(kBundleIndexEntry) +
                           " (the asset index) is missing");
  }
  std::string indexWhere = where + ", entry " + inQuotes(kBundleIndexEntry);
  auto text = readEntry(zip, indexEntry, indexWhere);
  if (!text) return Status::failure(text.error());
  auto parsed = parseJson(text.value(), indexWhere);
  if (!parsed) return Status::failure(parsed.error());
  nlohmann::json index = std::move(parsed).value();
  if (!index.is_object() || !index.contains("assets") || !index["assets"].is_array()) {
    return Status::failure(indexWhere + ": no \"assets\" array");
  }
  std::size_t position = 0;
  for (const auto& item : index["assets"]) {
    std::string at = indexWhere + ", asset " + std::to_string(position++);
    auto field = [&](const char* key) -> const nlohmann::json* {
      if (!item.is_object() || !item.contains(key) || !item[key].is_string()) return nullptr;
      return &item[key];
    };
    const auto* name = field("name");
    const auto* kind = field("kind");
    const auto* entry = field("entry");
    if (!name || !kind || !entry) {
      return Status::failure(at + ": needs text fields \"name\", \"kind\" and \"entry\"");
    }
    BundleAssetInfo info{name->get<std::string>(), AssetKind::Text, entry->get<std::string>()};
    at = indexWhere + ", asset " + inQuotes(info.name);
    auto parsedKind = assetKindFromName(kind->get<std::string>());
    if (!parsedKind) {
      return Status::failure(at + ": unknown kind " + inQuotes(kind->get<std::string>()));
    }
    info.kind = *parsedKind;
    if (info.name.empty()) return Status::failure(at + ": empty asset name");
    if (!isSafeEntryName(info.entry)) {
      return Status::failure(at + ": entry " + inQuotes(info.entry) +
                             " escapes the bundle's folder; refused");
    }
    if (zip_name_locate(zip, info.entry.c_str(), 0) < 0) {
      return Status::failure(at + ": entry " + inQuotes(info.entry) +
                             " is named in the index but missing from the archive");
    }
    if (findInfo(info.name, info.kind)) {
      return Status::failure(at + ": listed twice with kind " +
                             std::string(assetKindName(info.kind)) + " (names ignore case)");
    }
    byName_.emplace(toLowerAscii(info.name), assets_.size());
    assets_.push_back(std::move(info));
  }
  return {};
}

const BundleAssetInfo* Bundle::findInfo(std::string_view assetName,
                                        std::optional<AssetKind> kind) const {
  auto [begin, end] = byName_.equal_range(toLowerAscii(assetName));
  for (auto it = begin; it != end; ++it) {
    const BundleAssetInfo& info = assets_[it->second];
    if (!kind || info.kind == *kind) return &info;
  }
  return nullptr;
}

Result<Ref<Asset>> Bundle::load(std::string_view assetName) {
  if (isUnloaded()) {
    return Result<Ref<Asset>>::failure("bundle " + name_ + ": asset " + inQuotes(assetName) +
                                       " asked for after the bundle was unloaded");
  }
  const BundleAssetInfo* info = findInfo(assetName, {});
  if (!info) return Ref<Asset>();
  return loadInfo(*info);
}

Result<Ref<Asset>> Bundle::load(std::string_view assetName, AssetKind kind) {
  if (isUnloaded()) {
    return Result<Ref<Asset>>::failure("bundle " + name_ + ": asset " + inQuotes(assetName) +
                                       " asked for after the bundle was unloaded");
  }
  const BundleAssetInfo* info = findInfo(assetName, kind);
  if (!info) return Ref<Asset>();
  return loadInfo(*info);
}

Result<Ref<Asset>> Bundle::loadInfo(const BundleAssetInfo& info) {
  std::size_t position = static_cast<std::size_t>(&info - assets_.data());
  if (auto it = loaded_.find(position); it != loaded_.end()) return Ref<Asset>(*it->second);
  zip_int64_t index = zip_name_locate(archive_->zip, info.entry.c_str(), 0);
  std::string where = "bundle " + name_ + ", entry " + inQuotes(info.entry);
  if (index < 0) return Result<Ref<Asset>>::failure(where + ": missing from the archive");
  auto bytes = readEntry(archive_->zip, index, where);
  if (!bytes) return Result<Ref<Asset>>::failure(bytes.error());
  auto asset = std::make_unique<Asset>(info.name, info.kind, std::move(bytes).value());
  Ref<Asset> handle(*asset);
  loaded_.emplace(position, std::move(asset));
  return handle;
}

Result<BundleManifest> Bundle::readManifest() {
  auto asset = load(kManifestAssetName, AssetKind::Manifest);
  if (!asset) return Result<BundleManifest>::failure(asset.error());
  if (!asset.value()) {
    return Result<BundleManifest>::failure("bundle " + name_ + ": no manifest asset " +
                                           inQuotes(kManifestAssetName));
  }
  return BundleManifest::parse(asset.value()->bytes(),
                               "bundle " + name_ + ", asset " + inQuotes(kManifestAssetName));
}

std::vector<std::unique_ptr<Asset>> Bundle::unload(bool destroyLoadedAssets) {
  std::vector<std::unique_ptr<Asset>> kept;
  if (!destroyLoadedAssets) {
    for (auto& [position, asset] : loaded_) kept.push_back(std::move(asset));
  }
  loaded_.clear();
  archive_.reset();
  return kept;
}

std::unique_ptr<BundleOpenOperation> Bundle::openAsync(const std::filesystem::path& file) {
  return openAsync(file, BackgroundWorker::shared());
}

std::unique_ptr<BundleOpenOperation> Bundle::openAsync(const std::filesystem::path& file,
                                                       BackgroundWorker& worker) {
  auto operation = std::make_unique<BundleOpenOperation>(file.string());
  Ref<BundleOpenOperation> target(*operation);
  // A job the worker drops unrun (it is being destroyed) still fills the slot, so nothing that
  // settles on it waits for ever.
  class Unrun {
   public:
    Unrun(std::shared_ptr<BundleOpenOperation::Slot> slot, std::string file)
        : slot_(std::move(slot)), file_(std::move(file)) {}
    Unrun(const Unrun&) = delete;
    Unrun& operator=(const Unrun&) = delete;
    ~Unrun() {
      if (!ran_)
        slot_->fill(BundleOpenOperation::Outcome::failure(
            "bundle " + file_ + ": the reader stopped before opening it"));
    }
    void run(const std::filesystem::path& file) {
      ran_ = true;
      slot_->fill(open(file));
    }

   private:
    std::shared_ptr<BundleOpenOperation::Slot> slot_;
    std::string file_;
    bool ran_ = false;
  };
  auto unrun = std::make_shared<Unrun>(operation->slot(), file.string());
  worker.post([file, target, unrun]() -> BackgroundWorker::Completion {
    unrun->run(file);
    return [target]() {
      // The liveness cell is read here, on the main thread, where the operation is destroyed.
      if (BundleOpenOperation* op = target.get()) op->deliver();
    };
  });
  return operation;
}

void BundleOpenOperation::Slot::fill(Outcome outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome_ || taken_) return;
    outcome_.emplace(std::move(outcome));
  }
  filled_.notify_all();
}

BundleOpenOperation::Outcome BundleOpenOperation::Slot::take() {
  std::unique_lock lock(mutex_);
  filled_.wait(lock, [this] { return outcome_.has_value(); });
  Outcome outcome = std::move(*outcome_);
  outcome_.reset();
  taken_ = true;
  return outcome;
}

std::optional<BundleOpenOperation::Outcome> BundleOpenOperation::Slot::tryTake() {
  std::lock_guard lock(mutex_);
  if (!outcome_) return std::nullopt;
  std::optional<Outcome> outcome = std::move(outcome_);
  outcome_.reset();
  taken_ = true;
  return outcome;
}

void BundleOpenOperation::complete(Outcome outcome) {
  if (outcome.ok()) {
    bundle_ = std::move(outcome).value();
  } else {
    error_ = outcome.error();
  }
  markDone();
}

void BundleOpenOperation::deliver() {
  if (isDone()) return;
  if (auto outcome = slot_->tryTake()) complete(std::move(*outcome));
}

bool BundleOpenOperation::settle() {
  if (!isDone()) complete(slot_->take());
  return true;
}

}  // namespace morvane::engine
