/*
 * Runs the game from its source folder with a live edit loop. The content is packed first, then a
 * content server and a game server are started, and their ports are written into a generated copy
 * of the application, which is run with fresh data. While it runs, a background thread waits for
 * saved files and packs them again; after a successful publish it raises a flag that the main
 * thread picks up in a frame pump to restart the scripts. The order of the setup matters, since
 * each step uses the folders, ports or certificates of the ones before.
 */
#include "tools/dev/dev_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/application_info.h"
#include "engine/runtime.h"
#include "src/app/game_manager.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "tools/dev/dev_content.h"
#include "tools/dev/source_watch.h"
#include "tools/devserver/game_server.h"
#include "tools/progress_line.h"
#include "tools/run_command.h"
#include "tools/serve/content_server.h"
#include "tools/tls/certificates.h"
#include "tools/view/view_server.h"

namespace morvane::tools {

namespace fs = std::filesystem;

namespace {

// Only the first pack can end the command with status 1; the other setup failures give 2. A pack
// that fails during the run is reported and the game goes on.
constexpr int kExitDevPackFailed = 1;
constexpr int kExitDevServerFailed = 2;

int devFailure(int status, const std::string& reason) {
  std::fprintf(stderr, "morvane dev: %s\n", reason.c_str());
  return status;
}

// The edit loop beside the run: the watch and the packs on a thread of their own, the
// scripts' restart on the main thread at the start of a frame.
class DevLoop : public RunExtension {
 public:
  DevLoop(engine::Runtime& runtime, RunConsole& console, ViewServer* view, DevContent& content,
          SourceWatch& watch)
      : runtime_(runtime), console_(console), view_(view), content_(content), watch_(watch) {
    pump_ = runtime_.addFramePump([this] { restartIfPublished(); });
    // Started last, because the loop uses the other members as soon as it runs.
    thread_ = std::thread([this] { watchLoop(); });
  }
  ~DevLoop() override {
    // The join waits for a pack in progress to finish, so the thread is gone before the members it
    // uses are destroyed.
    stop_ = true;
    thread_.join();
    runtime_.removeFramePump(pump_);
  }
  DevLoop(const DevLoop&) = delete;
  DevLoop& operator=(const DevLoop&) = delete;

 private:
  void say(const std::string& line) { console_.print("morvane dev: " + line + "\n"); }

  void watchLoop() {
    while (!stop_) {
      // An empty result only leads back to the test of stop_, so the wait has to return now and
      // then for the destructor's join to complete.
      const auto changed =
          watch_.waitForChanges(std::chrono::milliseconds(200), std::chrono::milliseconds(40));
      if (changed.empty()) continue;
      // An editor's temporary file, renamed over the one saved, is gone by now.
      std::string names;
      std::error_code ec;
      for (const auto& path : changed) {
        if (!fs::exists(path, ec)) continue;
        if (!names.empty()) names += ", ";
        names += relativeName(path);
      }
      if (names.empty()) names = "a removed file";
      // The full list is passed on, removed files included; the names gathered above serve only
      // the messages.
      auto published = content_.repack(changed);
      if (!published.ok()) {
        const std::string failure = "pack failed, the game keeps content " +
                                    std::to_string(content_.version()) + ": " + published.error();
        say(failure);
        // Kept above the screen until a pack succeeds: the log moves on.
        if (view_) view_->setNotice(failure);
        continue;
      }
      // Cleared even when the pack turns out unchanged, since an earlier failure no longer holds.
      if (view_) view_->setNotice({});
      if (published.value().empty()) {
        say(names + " saved: the packed content is unchanged");
        continue;
      }
      say(names + " saved: " + std::to_string(content_.bundlesBuilt()) +
          " bundle(s) packed again, content " + std::to_string(content_.version()) +
          " published (" + std::to_string(published.value().size()) +
          " files); the game checks for it, updates and restarts its scripts");
      // Raised only after repack has returned, so the main thread does not start a restart for a
      // pack still under way. Several publishes before the next frame lead to one restart.
      publishedPending_ = true;
    }
  }

  std::string relativeName(const fs::path& path) const {
    for (const auto& layer : {content_.contentFolder(), content_.updateFolder()}) {
      // Taken relative to the layer's parent, so the layer's own folder name stays in the message:
      // "/game/content/ui/a.lua" with the layer "/game/content" becomes "content/ui/a.lua". A
      // result starting with ".." lies outside that parent, and the next layer is tried.
      const auto below = path.lexically_relative(layer.parent_path());
      if (!below.empty() && *below.begin() != "..") return below.string();
    }
    return path.string();
  }

  // The game's own start: its content check and update, ending in StartGame(true).
  void restartIfPublished() {
    // The flag stays set while the game is not ready, so a publish during startup is acted on in a
    // later frame.
    if (!publishedPending_ || !GameManager::initialize) return;
    auto* manager = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
    if (!manager) return;
    // Lowered before the restart, so a publish that arrives while the scripts start raises it
    // again instead of being lost.
    publishedPending_ = false;
    manager->LuaStartLogic();
  }

  engine::Runtime& runtime_;
  RunConsole& console_;
  ViewServer* view_;  // null without a page
  DevContent& content_;
  SourceWatch& watch_;
  engine::Runtime::PumpId pump_ = 0;
  // Both flags are atomic because they cross threads: stop_ is set by the destructor and read by
  // the watch thread, publishedPending_ is set by the watch thread and cleared in the frame pump.
  std::atomic<bool> stop_{false};
  std::atomic<bool> publishedPending_{false};
  std::thread thread_;
};

// The game server's handlers: the first Lua file of SRC/server, by name.
std::optional<fs::path> gameScriptIn(const fs::path& folder) {
  std::vector<fs::path> scripts;
  std::error_code ec;
  // A missing folder sets the error code and skips the loop, which ends as "no script" rather than
  // as a failure.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".lua") scripts.push_back(it->path());
  if (scripts.empty()) return std::nullopt;
  return *std::min_element(scripts.begin(), scripts.end());
}

engine::Status writeJson(const fs::path& file, const nlohmann::json& json) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  out << json.dump(2) << "\n";
  // Closed before the test, so that a write failing only when the buffer is flushed is reported
  // too. A folder that could not be created also shows up here, as a file that did not open.
  out.close();
  if (!out) return engine::Status::failure("cannot write " + file.string());
  return {};
}

engine::Result<nlohmann::json> readJson(const fs::path& file) {
  std::ifstream in(file);
  // Exceptions are switched off, so malformed text gives a discarded value, tested together with a
  // file that did not open.
  auto json = nlohmann::json::parse(in, nullptr, false);
  if (!in.is_open() || json.is_discarded())
    return engine::Result<nlohmann::json>::failure(file.string() + ": not readable JSON");
  return json;
}

// SRC/app with the shipped package, its settings pointed at the dev servers (the example's
// own name 127.0.0.1:8080 and 127.0.0.1) and trusting their CA.
engine::Status makeApplication(const fs::path& source, const fs::path& app, const fs::path& package,
                               int httpPort, int gamePort, const fs::path& authority) {
  std::error_code ec;
  // The copies below do not overwrite existing files, so the folder of an earlier session has to
  // go first. Anything edited by hand in the generated folder is lost.
  fs::remove_all(app, ec);
  fs::copy(source, app, fs::copy_options::recursive, ec);
  if (!ec) fs::copy(package, app / "package", fs::copy_options::recursive, ec);
  if (ec) return engine::Status::failure(app.string() + ": cannot be made: " + ec.message());
  const fs::path constFile = app / "resources" / "AppConst.json";
  auto config = readJson(constFile);
  if (!config.ok()) return engine::Status::failure(config.error());
  // A reference into the parsed document, so the changes below are part of what is written back at
  // the end.
  auto& settings = config.value()["settings"];
  const std::string http = "127.0.0.1:" + std::to_string(httpPort);
  for (auto& [key, value] : settings.items()) {
    if (!value.is_string()) continue;
    std::string text = value;
    for (auto at = text.find("127.0.0.1:8080"); at != std::string::npos;
         at = text.find("127.0.0.1:8080", at + http.size()))
      text.replace(at, 14, http);
    value = text;
  }
  if (settings.contains("gameServerHost"))
    settings["gameServerHost"] = "127.0.0.1:" + std::to_string(gamePort);
  settings["caFile"] = authority.string();
  return writeJson(constFile, config.value());
}

}  // namespace

int devCommand(const DevOptions& options) {
  const fs::path source = fs::absolute(options.source).lexically_normal();
  const fs::path work = fs::absolute(options.work).lexically_normal();
  auto application = engine::ApplicationInfo::load(source / "app");
  if (!application) return devFailure(kExitDevServerFailed, application.error());
  std::error_code ec;
  if (!fs::is_directory(source / "content", ec))
    return devFailure(kExitDevServerFailed, (source / "content").string() + ": no such folder");

  // Packed before anything is served or copied, because makeApplication takes the shipped package
  // from this object.
  DevContent content(source, work, application->version);
  if (auto packed = content.packAll(); !packed.ok())
    return devFailure(kExitDevPackFailed, "pack failed: " + packed.error());

  auto tls = developmentTls(work / "tls");
  if (!tls) return devFailure(kExitDevServerFailed, tls.error());
  // The log and its mutex are declared before the server whose callback uses them, so they are
  // destroyed after it. The lock keeps lines whole when requests are logged from several threads.
  std::ofstream serveLog(work / "serve.log", std::ios::trunc);
  std::mutex serveLogMutex;
  ContentServer contentServer(ContentServerSettings{work / "www", std::move(tls->server)},
                              [&](const std::string& line) {
                                std::lock_guard lock(serveLogMutex);
                                serveLog << line << "\n" << std::flush;
                              });
  // Port 0 conventionally asks the system for a free port; the number in use is read from port()
  // afterwards.
  if (auto started = contentServer.start(0); !started)
    return devFailure(kExitDevServerFailed, started.error());
  devserver::GameServerSettings gameSettings;
  const auto gameScript = gameScriptIn(source / "server");
  if (gameScript) gameSettings.script = *gameScript;
  devserver::GameServer gameServer(gameSettings);
  if (auto error = gameServer.start(); !error.empty())
    return devFailure(kExitDevServerFailed, error);

  // Where the game server is, for scripts that ask the content server.
  nlohmann::json serverConfig = nlohmann::json::object();
  // The file is optional. Its other settings are kept, but gamePort is replaced by the port of
  // this session's server.
  if (fs::is_regular_file(source / "server" / "svrconfig.json", ec)) {
    auto read = readJson(source / "server" / "svrconfig.json");
    if (!read.ok()) return devFailure(kExitDevServerFailed, read.error());
    serverConfig = read.value();
  }
  serverConfig["gamePort"] = gameServer.port();
  if (auto written = writeJson(work / "www" / "svrconfig.json", serverConfig); !written.ok())
    return devFailure(kExitDevServerFailed, written.error());
  // Both servers must be running by now, since their ports go into the settings. Only the server
  // part of tls was moved away above, so authorityFile can still be used.
  if (auto made = makeApplication(source / "app", work / "app", content.shippedPackage(),
                                  contentServer.port(), gameServer.port(), tls->authorityFile);
      !made.ok())
    return devFailure(kExitDevServerFailed, made.error());

  SourceWatch watch;
  std::vector<fs::path> watched{content.contentFolder()};
  // The update folder is optional and is watched only if it exists at this point.
  if (fs::is_directory(content.updateFolder(), ec)) watched.push_back(content.updateFolder());
  if (auto started = watch.start(watched); !started.ok())
    return devFailure(kExitDevServerFailed, started.error());

  std::fprintf(stderr,
               "morvane dev: packed %s (version %s); content server https://127.0.0.1:%d/res/ "
               "(requests in %s), game server 127.0.0.1:%d (%s)\n",
               source.c_str(), application->version.c_str(), contentServer.port(),
               (work / "serve.log").c_str(), gameServer.port(),
               gameScript ? gameScript->filename().c_str() : "no handlers: echoes");
  std::string folders;
  for (const auto& folder : watched) folders += (folders.empty() ? "" : " and ") + folder.string();
  std::fprintf(stderr, "morvane dev: watching %s; save a file to see it in the game\n",
               folders.c_str());

  RunOptions run;
  run.app = work / "app";
  run.data = work / "data";
  fs::remove_all(run.data, ec);  // every session starts as a fresh install
  if (fs::is_regular_file(source / "profile.json", ec)) run.profile = source / "profile.json";
  run.viewPort = options.viewPort;
  run.devLoop = true;
  // The captures are references: content and watch are locals of this function and must stay alive
  // until the loop built here is destroyed. The view may be null, which the loop tests before each
  // use.
  run.extend = [&](engine::Runtime& runtime, RunConsole& console,
                   ViewServer* view) -> std::unique_ptr<RunExtension> {
    return std::make_unique<DevLoop>(runtime, console, view, content, watch);
  };
  const int status = runCommand(run);
  // The servers stop only after the run has returned, so the game can reach them for its whole
  // life.
  contentServer.stop();
  gameServer.stop();
  return status;
}

}  // namespace morvane::tools
