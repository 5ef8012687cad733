/*
 * Simulates a help desk whose screens take a log archive. Both public screen methods go through
 * open, which requires an earlier init, has archiveEntries check the file as a ZIP, and journals
 * one entry describing the outcome. Problems are also written to the engine log and don't reach
 * the caller.
 */
#include "sdk/services/simulated_help_desk.h"

#include <zip.h>

#include <filesystem>

#include "engine/engine_log.h"
#include "engine/result.h"

namespace morvane::sdk {

namespace {
// The entry count of a ZIP file, or why it cannot be read.
engine::Result<long long> archiveEntries(const std::string& path) {
  using R = engine::Result<long long>;
  // Receives file system errors so that the check below returns false instead of throwing; a path
  // that can't be examined is thus reported as not existing.
  std::error_code ec;
  if (path.empty()) return R::failure("no log archive was given");
  if (!std::filesystem::is_regular_file(path, ec))
    return R::failure("the log archive " + path + " does not exist");
  int code = 0;
  // The consistency flag makes libzip compare the archive's headers while opening, so a damaged
  // file is more likely to fail here than to yield a count.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string first, because zip_error_fini releases the text it points to.
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return R::failure("the log archive " + path + " does not open: " + why);
  }
  const long long entries = zip_get_num_entries(archive, 0);
  // Closes the handle without writing to the file. The count has to be taken before this, as the
  // handle is invalid afterwards.
  zip_discard(archive);
  return entries;
}
}  // namespace

void SimulatedHelpDesk::init(const std::string& deviceId, const std::string& helpCenterUrl,
                             const std::string& applicationId, const std::string& clientId) {
  journal_.call("helpDesk", "init",
                {deviceId, helpCenterUrl, Journal::mask(applicationId), Journal::mask(clientId)});
  initialized_ = true;
}

void SimulatedHelpDesk::setUserInfo(const std::string& userId, const std::string& name) {
  journal_.call("helpDesk", "setUserInfo", {userId, name});
}

void SimulatedHelpDesk::openHelpCenter(const std::string& logArchive) {
  open("openHelpCenter", logArchive);
}

void SimulatedHelpDesk::openRequestList(const std::string& logArchive) {
  open("openRequestList", logArchive);
}

void SimulatedHelpDesk::open(const char* screen, const std::string& logArchive) {
  if (!initialized_) {
    journal_.call("helpDesk", screen, {logArchive, "not initialised"});
    engine::EngineLog::instance().error(std::string("help desk: ") + screen +
                                        " before init; nothing opened");
    return;
  }
  auto entries = archiveEntries(logArchive);
  if (!entries) {
    // A bad archive doesn't count as a refused screen: it is treated as opened without logs, and
    // openedWithLogs_ stays as it was.
    journal_.call("helpDesk", screen, {logArchive, "no logs attached"});
    engine::EngineLog::instance().error(std::string("help desk: ") + screen + ": " +
                                        entries.error() + "; opened without logs");
    return;
  }
  // For an archive with three files the journal's second argument reads "3 entries".
  journal_.call("helpDesk", screen, {logArchive, std::to_string(entries.value()) + " entries"});
  ++openedWithLogs_;
}

}  // namespace morvane::sdk
