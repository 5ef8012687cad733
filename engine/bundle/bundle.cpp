/*
 * Opens a zip archive as a set of named assets, validates its index up front, then reads assets on
 * request and keeps them. open and openFromMemory meet in finishOpen, where readIndex fills the
 * tables that lookups and loads depend on. Loaded assets belong to the bundle until unload, which
 * also closes the archive and so ends loading. openAsync runs the same open on a worker and passes
 * the outcome through a locked Slot, from which deliver or settle, whichever comes first, moves it
 * into the operation.
 */
#include "engine/bundle/bundle.h"

#include <rapidjson/reader.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "engine/bundle/bundle_open_operation.h"
#include "engine/bundle/entry_name.h"
#include "engine/io/background_worker.h"
#include "engine/json_document.h"
#include "engine/text_case.h"

namespace morvane::engine {

struct Bundle::Archive {
  zip_t* zip = nullptr;
  std::string memory;  // the bytes of a bundle opened from memory; the zip source reads them
  // The destructor body runs before the members are destroyed, so the zip handle is closed while
  // the bytes it reads from still exist. Discarding closes without writing anything back.
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

namespace {

std::string zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text is copied into a string because the error object owns the original, which is released
  // on the next line.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Bundles up to this size are read whole with one read and opened from memory: libzip reading
// the file itself costs a dozen seeks and reads. Larger ones are read where libzip needs them.
constexpr off_t kReadWholeUpTo = 64 << 10;

// The whole file when it is a small regular file, or nothing (missing, large, unreadable: libzip
// then opens it and says what is wrong).
std::optional<std::string> readSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> whole;
  struct stat info {};
  // Only regular files qualify, since a pipe or device has no dependable size; a file of exactly
  // 65536 bytes still counts as small.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kReadWholeUpTo) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // One read may return fewer bytes than asked, so the loop goes on from done. An interrupted
    // call is repeated, while end of file or another error leaves the loop.
    while (done < bytes.size()) {
      ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    // A file that shrank after fstat leaves done short of the size, and the partial bytes are
    // dropped in favour of the normal open.
    if (done == bytes.size()) whole = std::move(bytes);
  }
  ::close(fd);
  return whole;
}

// Reads one whole entry, checking its size and checksum. Errors say what went wrong; the caller
// adds where, so a successful read builds no text.
Result<std::string> readEntry(zip_t* zip, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // libzip marks which fields of the record it filled in, so the size is used only when its bit is
  // set.
  if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
    return Result<std::string>::failure(std::string("cannot read the entry's size: ") +
                                        zip_strerror(zip));
  }
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (!file) {
    return Result<std::string>::failure(std::string("cannot open the entry: ") + zip_strerror(zip));
  }
  // The size is only what the archive claims: the buffer grows with the bytes that arrive, so a
  // small archive claiming gigabytes costs no more than it holds.
  constexpr zip_uint64_t kReadStep = zip_uint64_t{1} << 20;
  std::string bytes;
  zip_uint64_t done = 0;
  std::string failure;
  while (done < stat.size) {
    // An entry of 2.5 MiB grows the buffer to 1, 2 and then 2.5 MiB when the reads come back full.
    // After a short read, the next step starts at the bytes actually received.
    const zip_uint64_t step = std::min(stat.size - done, kReadStep);
    bytes.resize(static_cast<std::size_t>(done + step));
    zip_int64_t got = zip_fread(file, bytes.data() + done, step);
    if (got < 0) {
      // The message is taken before zip_fclose, because the error text belongs to the open entry.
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
  if (!failure.empty()) return Result<std::string>::failure(std::move(failure));
  bytes.resize(static_cast<std::size_t>(done));
  return bytes;
}

// The asset list of a bundle index, collected while the text is parsed (no document is built;
// opening a bundle is on every first load). Keys that are not ours, and their values, are
// skipped; a key given twice counts with its last value.
class IndexReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IndexReader> {
 public:
  enum Field { kName, kKind, kEntry, kFieldCount };
  // One element of the assets array. The object flag and isText record what was seen, so readIndex
  // can reject a bad element later with its position, which the parser callbacks do not report.
  struct Item {
    bool object = false;
    std::array<std::string, kFieldCount> text;
    std::array<bool, kFieldCount> isText{};  // the field's (last) value is a string
  };

  bool hasAssetArray() const { return assetArray_; }
  // True when the parse stopped at nesting past the depth every JSON reader keeps to.
  bool tooDeep() const { return tooDeep_; }
  std::vector<Item>& items() { return items_; }

  // Numbers, booleans and null arrive here, as those callbacks are not overridden. They count as
  // values that are neither text nor containers.
  bool Default() { return value(nullptr, 0, false, Container::None); }
  bool String(const char* text, rapidjson::SizeType size, bool) {
    return value(text, size, true, Container::None);
  }
  bool StartObject() { return value(nullptr, 0, false, Container::Object); }
  bool StartArray() { return value(nullptr, 0, false, Container::Array); }
  bool Key(const char* text, rapidjson::SizeType size, bool) {
    // Keys inside a skipped value are ignored, so they cannot replace the key whose value is being
    // handled.
    if (skip_ == 0) key_.assign(text, size);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  enum class Container { None, Object, Array };
  enum class Level { Root, Top, Assets, Item };

  // Every value passes through here, and close undoes what an opening container did. For
  // {"assets":[{"name":"a","x":[1]}]} the level goes from Root to Top, Assets and Item; the array
  // under x sets skip_ to 1 and its end returns it to 0, then three closings lead back to Root.
  bool value(const char* text, std::size_t size, bool isText, Container container) {
    // Depth is counted before the skip test, so nesting inside ignored values is limited too.
    // Returning false makes the parser stop.
    if (container != Container::None && ++depth_ > kJsonDepthLimit) {
      tooDeep_ = true;
      return false;
    }
    if (skip_ > 0) {
      if (container != Container::None) ++skip_;
      return true;
    }
    bool descend = false;
    switch (level_) {
      case Level::Root:
        descend = container == Container::Object;
        break;
      case Level::Top:
        if (key_ == "assets") {
          // A repeated assets key starts afresh: the earlier items go, and a later value that is
          // not an array also clears the flag.
          items_.clear();
          assetArray_ = container == Container::Array;
          descend = assetArray_;
        }
        break;
      case Level::Assets:
        // An element that is not an object still gets an item, which keeps the positions in error
        // messages equal to those in the array.
        items_.emplace_back().object = container == Container::Object;
        descend = container == Container::Object;
        break;
      case Level::Item:
        if (int field = fieldOf(key_); field >= 0) {
          // The flag is overwritten even for a value that is not text, so a later "name": 5
          // invalidates an earlier "name": "a".
          items_.back().isText[field] = isText;
          if (isText) items_.back().text[field].assign(text, size);
        }
        break;
    }
    if (descend) {
      // This relies on Level being declared from the outside in. Item does not descend, so the
      // level cannot pass the last enumerator.
      level_ = static_cast<Level>(static_cast<int>(level_) + 1);
    } else if (container != Container::None) {
      skip_ = 1;
    }
    return true;
  }

  bool close() {
    // Both counters must fall at each closing bracket. While a value is being skipped the level
    // stays put, because that container did not raise it.
    --depth_;
    if (skip_ > 0) {
      --skip_;
    } else if (level_ != Level::Root) {
      level_ = static_cast<Level>(static_cast<int>(level_) - 1);
    }
    return true;
  }

  static int fieldOf(const std::string& key) {
    if (key == "name") return kName;
    if (key == "kind") return kKind;
    if (key == "entry") return kEntry;
    return -1;
  }

  Level level_ = Level::Root;
  int skip_ = 0;   // depth inside a value that is not ours
  int depth_ = 0;  // arrays and objects open
  bool tooDeep_ = false;
  std::string key_;
  bool assetArray_ = false;
  std::vector<Item> items_;
};

// Parses the whole text as one JSON value. UTF-8 is validated only when the text has bytes
// outside ASCII (the checks cost more than the parse itself).
bool parseIndex(const std::string& text, IndexReader& index) {
  rapidjson::Reader parser;
  rapidjson::StringStream stream(text.c_str());
  unsigned char high = 0;  // one pass without early exit, so the compiler can vectorise it
  for (char c : text) high |= static_cast<unsigned char>(c);
  bool ascii = high < 0x80;
  // The iterative parser keeps its nesting on a heap stack of its own, so deeply nested text does
  // not use up the call stack.
  constexpr unsigned kPlain = rapidjson::kParseIterativeFlag;
  constexpr unsigned kValidating = kPlain | rapidjson::kParseValidateEncodingFlag;
  bool parsed = ascii ? !parser.Parse<kPlain>(stream, index).IsError()
                      : !parser.Parse<kValidating>(stream, index).IsError();
  // With bytes such as {} followed by NUL and more text, the parser would accept the first part;
  // comparing the position with the full size rejects it.
  return parsed && stream.Tell() == text.size();  // a NUL byte ends the stream early
}

}  // namespace

Bundle::Bundle(std::string name, std::unique_ptr<Archive> archive)
    : name_(std::move(name)), archive_(std::move(archive)) {}

// Defined here because unique_ptr needs the complete Archive type to delete it.
Bundle::~Bundle() = default;

Result<std::unique_ptr<Bundle>> Bundle::open(const std::filesystem::path& file) {
  std::string label = file.string();
  // An empty result is not an error yet; it leads to the path below, where libzip opens the file
  // by name.
  if (auto bytes = readSmallFile(label)) return openFromMemory(std::move(*bytes), label);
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
  // The bytes move to their final place before libzip is given a pointer to them. Archive stays on
  // the heap when its unique_ptr is moved, so that pointer remains valid.
  archive->memory = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(archive->memory.data(), archive->memory.size(), 0, &error);
  if (source) {
    archive->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    // A successful open takes over the source; after a failed one it still belongs to the caller
    // and must be freed here.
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
  // A label ending in a slash has an empty filename, in which case the whole label serves as the
  // name.
  std::string name = std::filesystem::path(label).filename().string();
  std::unique_ptr<Bundle> bundle(new Bundle(name.empty() ? label : name, std::move(archive)));
  // Opening errors name the path the caller gave, not only the file name.
  Status status = bundle->readIndex("bundle " + label);
  // Returning here destroys the bundle and with it the archive handle, so a failed open leaves
  // nothing behind.
  if (!status) return Result<std::unique_ptr<Bundle>>::failure(status.error());
  return bundle;
}

Status Bundle::readIndex(const std::string& where) {
  zip_t* zip = archive_->zip;
  zip_int64_t count = zip_get_num_entries(zip, 0);
  // Names are checked for the whole archive, including entries the index does not mention, before
  // any entry is read. One bad name refuses the bundle.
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
  // A lambda, so that the text is put together only when an error needs it.
  auto indexWhere = [&] { return where + ", entry " + inQuotes(kBundleIndexEntry); };
  auto text = readEntry(zip, static_cast<zip_uint64_t>(indexEntry));
  if (!text) return Status::failure(indexWhere() + ": " + text.error());
  IndexReader index;
  if (!parseIndex(text.value(), index))
    return Status::failure(index.tooDeep() ? jsonTooDeepError(indexWhere())
                                           : indexWhere() + ": not valid JSON");
  if (!index.hasAssetArray()) return Status::failure(indexWhere() + ": no \"assets\" array");
  std::size_t position = 0;
  for (IndexReader::Item& item : index.items()) {
    // The capture increments position when the lambda is created, once per item, even if no error
    // ever calls it.
    auto at = [&, number = position++] {
      return indexWhere() + ", asset " + std::to_string(number);
    };
    if (!item.object || !item.isText[IndexReader::kName] || !item.isText[IndexReader::kKind] ||
        !item.isText[IndexReader::kEntry]) {
      return Status::failure(at() + ": needs text fields \"name\", \"kind\" and \"entry\"");
    }
    // Text only fills the field until the kind is parsed below; the name has to be in info
    // already, as the error text uses it.
    BundleAssetInfo info{std::move(item.text[IndexReader::kName]), AssetKind::Text,
                         std::move(item.text[IndexReader::kEntry])};
    auto named = [&] { return indexWhere() + ", asset " + inQuotes(info.name); };
    const std::string& kind = item.text[IndexReader::kKind];
    auto parsedKind = assetKindFromName(kind);
    if (!parsedKind) return Status::failure(named() + ": unknown kind " + inQuotes(kind));
    info.kind = *parsedKind;
    if (info.name.empty()) return Status::failure(named() + ": empty asset name");
    // Every name in the archive was checked above; only a name it lacks needs a look.
    zip_int64_t entry = zip_name_locate(zip, info.entry.c_str(), 0);
    // Both cases fail, but this one is tested first so that a name leading outside is reported as
    // such and not just as missing.
    if (entry < 0 && !isSafeEntryName(info.entry)) {
      return Status::failure(named() + ": entry " + inQuotes(info.entry) +
                             " escapes the bundle's folder; refused");
    }
    if (entry < 0) {
      return Status::failure(named() + ": entry " + inQuotes(info.entry) +
                             " is named in the index but missing from the archive");
    }
    std::string folded = toLowerAscii(info.name);
    // "Icon" and "icon" of one kind collide, while the same name under two kinds is accepted. The
    // look-up runs before the insertion, or the item would find itself.
    if (findFolded(folded, info.kind)) {
      return Status::failure(named() + ": listed twice with kind " +
                             std::string(assetKindName(info.kind)) + " (names ignore case)");
    }
    // assets_.size() is the index the next push gives this asset. assets_ and entries_ must grow
    // together, since loadInfo uses one position for both.
    byName_.emplace(std::move(folded), assets_.size());
    assets_.push_back(std::move(info));
    entries_.push_back(static_cast<std::uint64_t>(entry));
  }
  return {};
}

const BundleAssetInfo* Bundle::findInfo(std::string_view assetName,
                                        std::optional<AssetKind> kind) const {
  return findFolded(toLowerAscii(assetName), kind);
}

const BundleAssetInfo* Bundle::findFolded(const std::string& folded,
                                          std::optional<AssetKind> kind) const {
  auto [begin, end] = byName_.equal_range(folded);
  for (auto it = begin; it != end; ++it) {
    const BundleAssetInfo& info = assets_[it->second];
    // Without a kind, the first match in the range is returned, so a name shared by several kinds
    // needs the kind to be told apart.
    if (!kind || info.kind == *kind) return &info;
  }
  return nullptr;
}

Result<Ref<Asset>> Bundle::load(std::string_view assetName) {
  // This has to come before the look-up: the asset list survives unload, but archive_ is then null
  // and loadInfo would read through it.
  if (isUnloaded()) {
    return Result<Ref<Asset>>::failure("bundle " + name_ + ": asset " + inQuotes(assetName) +
                                       " asked for after the bundle was unloaded");
  }
  const BundleAssetInfo* info = findInfo(assetName, {});
  // An unknown name is a success holding an empty Ref, so callers can tell "not in this bundle"
  // from a read that failed.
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
  // The position comes from the element's address, so info must refer into assets_ and not to a
  // copy.
  std::size_t position = static_cast<std::size_t>(&info - assets_.data());
  // A repeated request returns the same Asset object without reading the archive again.
  if (auto it = loaded_.find(position); it != loaded_.end()) return Ref<Asset>(*it->second);
  auto bytes = readEntry(archive_->zip, entries_[position]);
  // A failed read stores nothing in loaded_, so a later request tries again.
  if (!bytes) {
    return Result<Ref<Asset>>::failure("bundle " + name_ + ", entry " + inQuotes(info.entry) +
                                       ": " + bytes.error());
  }
  auto asset = std::make_unique<Asset>(info.name, info.kind, std::move(bytes).value());
  // The handle is made while asset still owns the object; moving the unique_ptr into the map does
  // not move the Asset itself.
  Ref<Asset> handle(*asset);
  loaded_.emplace(position, std::move(asset));
  return handle;
}

Result<BundleManifest> Bundle::readManifest() {
  auto asset = load(kManifestAssetName, AssetKind::Manifest);
  if (!asset) return Result<BundleManifest>::failure(asset.error());
  // The load succeeded but found no such asset, which is an error here because the caller asked
  // for a manifest.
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
    // Ownership passes to the caller, so these assets outlive the bundle's hold on them. With
    // destroyLoadedAssets true, the clear below deletes them and the returned list is empty.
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
  // The job captures this handle and not a raw pointer, since the caller may destroy the operation
  // before the worker finishes.
  Ref<BundleOpenOperation> target(*operation);
  // A job the worker drops unrun (it is being destroyed) still fills the slot, so nothing that
  // settles on it waits for ever.
  class Unrun {
   public:
    Unrun(std::shared_ptr<BundleOpenOperation::Slot> slot, std::string file)
        : slot_(std::move(slot)), file_(std::move(file)) {}
    Unrun(const Unrun&) = delete;
    Unrun& operator=(const Unrun&) = delete;
    // Runs when the last copy of the job is gone. If run was called, the slot already has its
    // outcome and nothing is added.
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
  // Shared because the job may be copied, while Unrun itself must exist once for its destructor to
  // mean that no copy ran.
  auto unrun = std::make_shared<Unrun>(operation->slot(), file.string());
  worker.post([file, target, unrun]() -> BackgroundWorker::Completion {
    unrun->run(file);
    // The outcome is already in the slot by now, so this step only has to move it into the
    // operation, if that still exists.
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
    // The first outcome wins. taken_ is tested as well because taking empties outcome_, which
    // would otherwise look like a slot not yet filled.
    if (outcome_ || taken_) return;
    outcome_.emplace(std::move(outcome));
  }
  // Notifying after the lock is released lets the waiting thread take the mutex at once.
  filled_.notify_all();
}

BundleOpenOperation::Outcome BundleOpenOperation::Slot::take() {
  std::unique_lock lock(mutex_);
  // The predicate covers an outcome that arrived before the wait began and wake-ups without one. A
  // slot already taken from would wait for ever, as fill then refuses, so settle checks isDone
  // first.
  filled_.wait(lock, [this] { return outcome_.has_value(); });
  Outcome outcome = std::move(*outcome_);
  outcome_.reset();
  taken_ = true;
  return outcome;
}

std::optional<BundleOpenOperation::Outcome> BundleOpenOperation::Slot::tryTake() {
  std::lock_guard lock(mutex_);
  if (!outcome_) return std::nullopt;
  // Moving from an optional leaves it engaged, so the reset below is what really marks the slot as
  // empty.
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
  // Marked last, so code that sees isDone finds the bundle or the error already in place.
  markDone();
}

void BundleOpenOperation::deliver() {
  // settle may have taken the outcome before this completion ran; the operation is then left as it
  // is.
  if (isDone()) return;
  if (auto outcome = slot_->tryTake()) complete(std::move(*outcome));
}

bool BundleOpenOperation::settle() {
  // Blocks the calling thread until the worker, or the destructor of the dropped job, fills the
  // slot. Once done, further calls return at once.
  if (!isDone()) complete(slot_->take());
  return true;
}

}  // namespace morvane::engine
