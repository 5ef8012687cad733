/*
 * Keeps calls and events in an in-memory list, turns that list into JSON lines, and writes text
 * files by way of a temporary file. call() and event() both go through add(), which numbers and
 * stamps the entry under mutex_. The readers take the same lock and return copies, so a later
 * add() or clear() cannot change what a caller holds. writeJsonLines() passes the text from
 * jsonLines() to writeWholeFile(), which touches no journal state.
 */
#include "sdk/services/journal.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace morvane::sdk {

Journal::Journal() : mainThread_(std::this_thread::get_id()) {}

void Journal::setMainThread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  mainThread_ = id;
}

void Journal::call(std::string service, std::string call, std::vector<std::string> args) {
  add(JournalEntry::Kind::Call, std::move(service), std::move(call), std::move(args));
}

void Journal::event(std::string service, std::string event, std::vector<std::string> args) {
  add(JournalEntry::Kind::Event, std::move(service), std::move(event), std::move(args));
}

void Journal::add(JournalEntry::Kind kind, std::string service, std::string call,
                  std::vector<std::string> args) {
  std::lock_guard lock(mutex_);
  JournalEntry entry;
  // Numbering follows the current size, so it restarts at 1 after clear(). Reading the size and
  // appending under one lock keeps two threads from taking the same number.
  entry.seq = entries_.size() + 1;
  entry.kind = kind;
  // Compared at recording time: a later setMainThread() does not relabel earlier entries.
  entry.onMainThread = std::this_thread::get_id() == mainThread_;
  entry.service = std::move(service);
  entry.call = std::move(call);
  entry.args = std::move(args);
  entries_.push_back(std::move(entry));
}

std::vector<JournalEntry> Journal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<JournalEntry> Journal::entries(std::string_view service) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> out;
  for (auto& e : entries_)
    if (e.service == service) out.push_back(e);
  return out;
}

JournalEntry Journal::find(std::string_view service, std::string_view call) const {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_)
    if (e.service == service && e.call == call) return e;
  return {};
}

std::size_t Journal::count(std::string_view service, std::string_view call) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& e : entries_) n += e.service == service && e.call == call;
  return n;
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string Journal::jsonLines() const {
  std::string out;
  // entries() takes the lock itself and returns a copy; holding mutex_ here too would lock a
  // non-recursive mutex twice.
  for (auto& e : entries()) {
    nlohmann::ordered_json line;
    line["seq"] = e.seq;
    line["kind"] = e.kind == JournalEntry::Kind::Call ? "call" : "event";
    line["thread"] = e.onMainThread ? "main" : "worker";
    line["service"] = e.service;
    line["call"] = e.call;
    line["args"] = e.args;
    // Arguments come from outside (profiles, servers); invalid UTF-8 must not stop the journal.
    out += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '\n';
  }
  return out;
}

bool writeWholeFile(const std::filesystem::path& file, std::string_view text, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = file.string() + ": " + what;
    return false;
  };
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    // The enclosing block ends the stream's life, so the file is closed before the rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot open for writing");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered bytes out now, so a full disk shows in the stream state tested next.
    out.flush();
    if (!out) {
      // Closed first because some platforms refuse to remove an open file. An error from the
      // removal is dropped, so the caller hears about the write.
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return fail("write failed");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return fail(ec.message());
  }
  return true;
}

bool Journal::writeJsonLines(const std::filesystem::path& file, std::string* error) const {
  if (writeWholeFile(file, jsonLines(), error)) return true;
  // Each false return of writeWholeFile() has filled *error, so this yields "service journal FILE:
  // reason".
  if (error) *error = "service journal " + *error;
  return false;
}

std::string Journal::mask(std::string_view secret) {
  if (secret.empty()) return {};
  // Sizes count bytes: "abcd" gives "…", while "abcde" gives "ab…".
  if (secret.size() <= 4) return "…";
  return std::string(secret.substr(0, 2)) + "…";
}

}  // namespace morvane::sdk
