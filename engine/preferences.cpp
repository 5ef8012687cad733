/*
 * Keeps typed key-value preferences in one SQLite table, storing a kind number beside each value.
 * Opening runs the set-up and an integrity check; if either fails, the file is renamed and a
 * second attempt starts a fresh one. Typed reads, writes and single-key deletes each prepare their
 * own short-lived statement on the shared handle. Setters go through store and typed getters
 * through findValue, which treats a kind mismatch like a missing row.
 */
#include "engine/preferences.h"

#include <sqlite3.h>

#include <chrono>
#include <system_error>

#include "engine/engine_log.h"

namespace morvane::engine {

namespace {
// Written to the kind column, so renumbering would make existing files read back as the wrong
// kind.
enum Kind { kInt = 0, kFloat = 1, kText = 2 };

// A prepared statement; `stmt` is null when preparing failed, with the reason in `error`.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  std::string error;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
      error = std::string("preferences: cannot prepare \"") + sql + "\": " + sqlite3_errmsg(db);
  }
  // Finalizing null does nothing, so a statement that failed to prepare needs no special case.
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // Whether the statement can run; a read or delete that cannot is reported on the engine log.
  bool usable() const {
    if (stmt) return true;
    EngineLog::instance().error(error);
    return false;
  }
};
}  // namespace

struct Preferences::Db {
  sqlite3* handle = nullptr;
  // Statements must be finalized first, or sqlite3_close refuses with SQLITE_BUSY; the methods
  // below keep theirs local for this reason.
  ~Db() {
    if (handle) sqlite3_close(handle);
  }
};

Preferences::Preferences(std::filesystem::path file, std::unique_ptr<Db> db,
                         std::optional<std::filesystem::path> setAside)
    : file_(std::move(file)), setAside_(std::move(setAside)), db_(std::move(db)) {}

Preferences::~Preferences() = default;

namespace {
// Opens and checks the file; returns an error text when it is not a sound database.
std::string tryOpen(const std::filesystem::path& file, sqlite3** out) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message and still
    // has to be closed, so the text is copied first.
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return why;
  }
  // Waits up to 2000 ms for a lock held by another connection before a call fails as busy.
  sqlite3_busy_timeout(db, 2000);
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value);";
  char* message = nullptr;
  // Reading the header happens here rather than at open, so a file that is not a database is
  // normally caught by this step. The message is SQLite's allocation and is freed after copying.
  if (sqlite3_exec(db, setup, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message ? message : "unknown error";
    sqlite3_free(message);
    sqlite3_close(db);
    return why;
  }
  sqlite3_stmt* check = nullptr;
  std::string verdict = "ok";
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
      sqlite3_step(check) == SQLITE_ROW) {
    // The check yields a single row "ok" for a sound file, otherwise rows describing problems; the
    // first one becomes the reason.
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
  } else {
    verdict = sqlite3_errmsg(db);
  }
  // Must come before the close below, which would fail with a statement still live.
  sqlite3_finalize(check);
  if (verdict != "ok") {
    sqlite3_close(db);
    return verdict;
  }
  *out = db;
  return {};
}
}  // namespace

Result<std::unique_ptr<Preferences>> Preferences::open(const std::filesystem::path& dataFolder) {
  using Opened = Result<std::unique_ptr<Preferences>>;
  std::error_code error;
  std::filesystem::create_directories(dataFolder, error);
  const auto file = dataFolder / kFileName;
  auto db = std::make_unique<Db>();
  std::string why = tryOpen(file, &db->handle);
  if (why.empty()) return std::make_unique<Preferences>(file, std::move(db), std::nullopt);

  // Damaged: keep the old file for inspection, start a fresh store.
  auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  auto aside = file;
  // With a stamp of 1700000000 the file becomes preferences.sqlite.damaged-1700000000.
  aside += ".damaged-" + std::to_string(stamp);
  std::filesystem::rename(file, aside, error);
  if (error)
    return Opened::failure("preferences: " + file.string() + " is damaged (" + why +
                           ") and cannot be moved aside: " + error.message());
  // The write-ahead log and its index take the same new stem (...damaged-1700000000-wal), so they
  // stay paired with the moved database and are not picked up by the fresh one. Either may not
  // exist, so errors are ignored.
  for (const char* suffix : {"-wal", "-shm"}) {
    auto side = file;
    side += suffix;
    auto sideAside = aside;
    sideAside += suffix;
    std::filesystem::rename(side, sideAside, error);
  }
  EngineLog::instance().error("preferences: " + file.string() + " is damaged (" + why +
                              "); moved to " + aside.string() + " and started afresh");
  // The failed first attempt closed its own connection and left the handle null, so it can be
  // filled again here.
  why = tryOpen(file, &db->handle);
  if (!why.empty())
    return Opened::failure("preferences: cannot create " + file.string() + ": " + why);
  return std::make_unique<Preferences>(file, std::move(db), aside);
}

namespace {
template <class Bind>
Status store(sqlite3* db, const std::string& key, int kind, Bind bindValue) {
  // The key is the primary key, so a second set replaces kind and value together: setInt("a", 1)
  // then setString("a", "x") leaves one text row, and getInt("a") gives its default.
  Statement s(db, "INSERT OR REPLACE INTO prefs(key, kind, value) VALUES(?, ?, ?)");
  if (!s.stmt) return Status::failure(s.error);
  sqlite3_bind_text(s.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(s.stmt, 2, kind);
  bindValue(s.stmt, 3);
  // No transaction is open, so the insert commits by itself within this step.
  if (sqlite3_step(s.stmt) != SQLITE_DONE)
    return Status::failure("preferences: cannot store \"" + key + "\": " + sqlite3_errmsg(db));
  return {};
}
}  // namespace

Status Preferences::setInt(const std::string& key, long long value) {
  return store(db_->handle, key, kInt,
               [&](sqlite3_stmt* s, int i) { sqlite3_bind_int64(s, i, value); });
}

Status Preferences::setFloat(const std::string& key, double value) {
  return store(db_->handle, key, kFloat,
               [&](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, i, value); });
}

Status Preferences::setString(const std::string& key, const std::string& value) {
  return store(db_->handle, key, kText, [&](sqlite3_stmt* s, int i) {
    sqlite3_bind_text(s, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  });
}

namespace {
// Steps the lookup of key; true when a row of the asked kind was found.
bool findValue(Statement& s, const std::string& key, int kind) {
  // On true the statement still stands on the row, so the caller reads column 1 from it before the
  // statement goes out of scope.
  if (!s.usable()) return false;
  sqlite3_bind_text(s.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return sqlite3_step(s.stmt) == SQLITE_ROW && sqlite3_column_int(s.stmt, 0) == kind;
}
constexpr const char* kSelect = "SELECT kind, value FROM prefs WHERE key = ?";
}  // namespace

long long Preferences::getInt(const std::string& key, long long defaultValue) const {
  Statement s(db_->handle, kSelect);
  return findValue(s, key, kInt) ? sqlite3_column_int64(s.stmt, 1) : defaultValue;
}

double Preferences::getFloat(const std::string& key, double defaultValue) const {
  Statement s(db_->handle, kSelect);
  return findValue(s, key, kFloat) ? sqlite3_column_double(s.stmt, 1) : defaultValue;
}

std::string Preferences::getString(const std::string& key, const std::string& defaultValue) const {
  Statement s(db_->handle, kSelect);
  if (!findValue(s, key, kText)) return defaultValue;
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
  // The byte count is asked for after the text, as it then measures that UTF-8 form; using it
  // keeps embedded zero bytes. A null pointer gives an empty string, not the default.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 1)))
              : std::string();
}

// Ignores the kind, so this can be true while a getter of another kind returns its default.
bool Preferences::hasKey(const std::string& key) const {
  Statement s(db_->handle, "SELECT 1 FROM prefs WHERE key = ?");
  if (!s.usable()) return false;
  sqlite3_bind_text(s.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return sqlite3_step(s.stmt) == SQLITE_ROW;
}

void Preferences::deleteKey(const std::string& key) {
  Statement s(db_->handle, "DELETE FROM prefs WHERE key = ?");
  if (!s.usable()) return;
  sqlite3_bind_text(s.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_step(s.stmt);
}

// Removes the rows but keeps the table, so later statements still prepare.
void Preferences::deleteAll() {
  sqlite3_exec(db_->handle, "DELETE FROM prefs", nullptr, nullptr, nullptr);
}

}  // namespace morvane::engine
