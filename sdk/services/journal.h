#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morvane::sdk {

// Writes the text to a temporary file beside `file`, then renames it into place, so readers see
// the old file or the whole new one. False with "FILE: reason" in *error on failure.
bool writeWholeFile(const std::filesystem::path& file, std::string_view text,
                    std::string* error = nullptr);

// One thing that passed between the host and an outside service.
struct JournalEntry {
  enum class Kind {
    Call,   // the host asked the service something
    Event,  // the service delivered something to the host
  };
  std::uint64_t seq = 0;  // from 1, in the order recorded
  Kind kind = Kind::Call;
  bool onMainThread = true;
  std::string service;  // "push", "attribution", ...
  std::string call;     // the operation or event name
  std::vector<std::string> args;
};

// What the outside services were asked and what they delivered, in order, so tests and users can
// see it. Secrets are recorded masked (see mask). Safe to use from any thread.
class Journal {
 public:
  // The thread that counts as the main thread (the one that creates the journal by default).
  Journal();
  void setMainThread(std::thread::id id);

  void call(std::string service, std::string call, std::vector<std::string> args = {});
  void event(std::string service, std::string event, std::vector<std::string> args = {});

  std::vector<JournalEntry> entries() const;
  // The entries of one service, in order.
  std::vector<JournalEntry> entries(std::string_view service) const;
  // The first entry of that service and name, or an empty entry (seq 0).
  JournalEntry find(std::string_view service, std::string_view call) const;
  std::size_t count(std::string_view service, std::string_view call) const;
  void clear();

  // One JSON object per line:
  //   {"seq":1,"kind":"call","thread":"main","service":"push","call":"...","args":["..."]}
  std::string jsonLines() const;
  // Writes jsonLines() whole (temporary file, then rename). False with a message on failure.
  bool writeJsonLines(const std::filesystem::path& file, std::string* error = nullptr) const;

  // A secret as it may be recorded: its first 2 characters and "…"; short secrets (4 characters
  // or fewer) show nothing but "…"; an empty one stays empty.
  static std::string mask(std::string_view secret);

 private:
  void add(JournalEntry::Kind kind, std::string service, std::string call,
           std::vector<std::string> args);

  mutable std::mutex mutex_;
  std::thread::id mainThread_;
  std::vector<JournalEntry> entries_;
};

}  // namespace morvane::sdk
