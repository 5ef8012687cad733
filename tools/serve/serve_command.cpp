/*
 * Runs the serve command from option checks to shutdown. serveCommand() first rejects bad ports,
 * paths and keys, then starts the optional content server and the game server, prints where they
 * listen, and blocks until a stop signal. Lines from the servers and the engine log meet in one
 * Console. The order of its local variables matters: what others refer to, such as the console and
 * the web store, is declared first and so destroyed last.
 */
#include "tools/serve/serve_command.h"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "engine/engine_log.h"
#include "sdk/services/web_checkout_stand_in.h"
#include "tools/devserver/game_server.h"
#include "tools/serve/content_server.h"
#include "tools/serve/line_writer.h"

namespace morvane::tools {

namespace {
// Returned for bad options and for failed starts; a stop by signal returns 0.
constexpr int kExitFailed = 2;

// Lines come from the servers' threads; standard output gets them whole and as they happen.
class Console {
 public:
  void line(const std::string& text) { out_.line(text); }
  // Written directly and not queued, so the text is out before the caller returns its exit code.
  void error(const std::string& text) {
    std::lock_guard lock(errorMutex_);
    std::fprintf(stderr, "morvane serve: %s\n", text.c_str());
    std::fflush(stderr);
  }

 private:
  LineWriter out_{stdout};
  std::mutex errorMutex_;
};

// The game server's own lines reach the console while it runs, not the engine's echo.
class EngineLogToConsole {
 public:
  // The listener keeps a reference to the console, which must therefore outlive this object.
  explicit EngineLogToConsole(Console& console) {
    auto& log = engine::EngineLog::instance();
    log.setConsoleEcho(false);
    id_ = log.addListener([&console](std::string_view message, std::string_view, engine::LogLevel) {
      console.line(std::string(message));
    });
  }
  ~EngineLogToConsole() {
    auto& log = engine::EngineLog::instance();
    // The listener goes before the echo returns, so no message is shown both ways.
    log.removeListener(id_);
    log.setConsoleEcho(true);
  }
  EngineLogToConsole(const EngineLogToConsole&) = delete;
  EngineLogToConsole& operator=(const EngineLogToConsole&) = delete;

 private:
  engine::EngineLog::ListenerId id_ = 0;
};

// Blocks SIGINT and SIGTERM in this thread and every thread started after it, so the signals
// wait for sigwait() instead of killing the process mid-request.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // Keeps the earlier mask, so that the destructor restores exactly what the thread had and not
    // merely unblocks two signals.
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // sigwait() reports failure through a nonzero return value, in which case the wait is repeated.
  // A blocked signal that is already pending is returned at once.
  int wait() {
    int signal = 0;
    while (sigwait(&set_, &signal) != 0) {
    }
    return signal;
  }

 private:
  sigset_t set_{};
  sigset_t previous_{};
};

// Port 0 passes, as it asks for any free port.
bool validPort(int port) {
  return port >= 0 && port <= 65535;
}
}  // namespace

// An empty variable counts as unset. With XDG_CACHE_HOME=/var/c the result is /var/c/morvane/tls;
// without it, HOME=/home/u gives /home/u/.cache/morvane/tls, and with neither the folder is
// relative to the working directory.
std::filesystem::path defaultTlsFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    return std::filesystem::path(cache) / "morvane/tls";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".cache/morvane/tls";
}

int serveCommand(const ServeOptions& options) {
  Console console;
  if (!validPort(options.httpPort) || !validPort(options.gamePort)) {
    console.error("ports must be from 0 to 65535");
    return kExitFailed;
  }
  std::error_code ec;
  // The error code overload does not throw; a path that cannot be examined is reported as not
  // found.
  if (options.content && !std::filesystem::is_directory(*options.content, ec)) {
    console.error("content folder not found: " + options.content->string());
    return kExitFailed;
  }
  if (options.gameScript && !std::filesystem::is_regular_file(*options.gameScript, ec)) {
    console.error("game script not found: " + options.gameScript->string());
    return kExitFailed;
  }

  // Declared before the content server, which holds a plain pointer to it, so that it is destroyed
  // after the server.
  std::unique_ptr<sdk::WebCheckoutStandIn> webStore;
  if (options.webStoreKeyFile) {
    if (!options.content) {
      console.error("--web-store needs --content (the web store answers on the content port)");
      return kExitFailed;
    }
    std::ifstream in(*options.webStoreKeyFile, std::ios::binary);
    // A file that did not open yields an empty string, so the check below covers both cases. Only
    // line ends at the tail are trimmed, as editors add them; spaces stay part of the key.
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    if (!in.good() && !in.eof()) key.clear();
    if (key.empty()) {
      console.error("web store key file missing or empty: " + options.webStoreKeyFile->string());
      return kExitFailed;
    }
    webStore = std::make_unique<sdk::WebCheckoutStandIn>(std::move(key));
  }

  StopSignals signals;
  EngineLogToConsole logToConsole(console);

  std::unique_ptr<ContentServer> content;
  std::filesystem::path authorityFile;
  if (options.content) {
    // Absolute, so the printed CA file serves clients started from any folder.
    std::error_code absoluteError;
    auto tlsFolder =
        std::filesystem::absolute(options.tlsDir.value_or(defaultTlsFolder()), absoluteError);
    if (absoluteError) tlsFolder = options.tlsDir.value_or(defaultTlsFolder());
    auto tls = developmentTls(tlsFolder);
    if (!tls) {
      console.error(tls.error());
      return kExitFailed;
    }
    if (tls->madeAuthority) {
      console.line("made a development certificate authority in " + tlsFolder.string());
    }
    // Kept for the announcement further down, because tls goes out of scope with this block.
    authorityFile = tls->authorityFile;
    content = std::make_unique<ContentServer>(
        ContentServerSettings{
            .folder = *options.content, .tls = std::move(tls->server), .webStore = webStore.get()},
        [&console](const std::string& l) { console.line(l); });
    if (auto started = content->start(options.httpPort); !started) {
      console.error(started.error());
      return kExitFailed;
    }
  }

  devserver::GameServerSettings settings;
  // The range check at the top means the cast loses nothing.
  settings.port = static_cast<std::uint16_t>(options.gamePort);
  if (options.gameScript) settings.script = *options.gameScript;
  devserver::GameServer game(settings);
  // Here an empty string means success, unlike the content server's status.
  if (auto error = game.start(); !error.empty()) {
    console.error(error);
    return kExitFailed;
  }

  // Nothing is announced until both servers have started, so a script that sees these lines can
  // connect. The ports come from the servers and not from the options, which may have been 0.
  if (content) {
    // The CA file on a line of its own, for scripts that point a client at it.
    console.line("CA file: " + authorityFile.string());
    console.line(fmt::format(
        "content server: http://127.0.0.1:{0}/ and https://127.0.0.1:{0}/ serving {1} at {2}",
        content->port(), options.content->string(), content->mountPoint()));
    if (webStore)
      console.line(fmt::format("web store: https://127.0.0.1:{}/inapp/ (key from {})",
                               content->port(), options.webStoreKeyFile->string()));
  }
  console.line(fmt::format(
      "game server: 127.0.0.1:{} ({})", game.port(),
      options.gameScript ? "handlers " + options.gameScript->string() : "no script: echoes"));
  console.line("ready (SIGINT or SIGTERM stops)");

  // This thread only waits from here on; requests are handled on the content server's own threads.
  const int signal = signals.wait();
  console.line(fmt::format("{} received, stopping", signal == SIGINT ? "SIGINT" : "SIGTERM"));
  // Stopped explicitly, so that "stopped" is printed after both stop() calls have returned.
  if (content) content->stop();
  game.stop();
  console.line("stopped");
  return 0;
}

}  // namespace morvane::tools
