/*
 * Turns the command line into one command's options and runs that command, whose return value
 * becomes the exit status. Options are declared with CLI11 bound to local variables, a single
 * parse fills them in, and the branch of the chosen subcommand then completes its options struct.
 * Several optional settings pass through plain locals and are copied over only when given, so the
 * struct's own defaults stand otherwise. Values the parser does not judge, such as snapshot
 * requests and viewer ports, are checked in those branches before the command starts.
 */
#include <CLI/CLI.hpp>

#include <cstdio>

#include "engine/local_time_zone.h"
#include "tools/api/api_command.h"
#include "tools/dev/dev_command.h"
#include "tools/pack/pack_command.h"
#include "tools/run_command.h"
#include "tools/serve/serve_command.h"

namespace {
// Gives checks made after parsing the same exit status as a parse error, so a branch can return
// the result directly.
int usageError(const std::string& message) {
  std::fprintf(stderr, "morvane: %s\nRun with --help for more information.\n", message.c_str());
  return morvane::tools::kExitUsage;
}
}  // namespace

// Exit statuses: 0 success (or the scripts' quit code), 1 failed content build or a quit code
// outside 0..255, 2 fatal host error or a server that cannot start, 3 script error or failed load
// under --strict, 64 bad usage, 130/143 a run stopped by SIGINT/SIGTERM.
int main(int argc, char** argv) {
  morvane::engine::pinLocalTimeZone();  // before any thread: bundle opens convert times
  CLI::App app{"morvane: native host for Lua-scripted games"};
  app.set_version_flag("--version", std::string("morvane ") + MORVANE_VERSION);
  // Exactly one subcommand is accepted, so at most one of the parsed() branches further down
  // applies.
  app.require_subcommand(1);

  // CLI11 keeps references to these variables and writes to them during parse, so they must stay
  // alive and in place until then.
  morvane::tools::RunOptions run;
  std::string profile;
  std::vector<std::string> snapshots;
  // The zero is not a valid request: the PositiveNumber check refuses it, and count() tells later
  // whether a value was given.
  std::int64_t frames = 0;
  double seconds = 0;
  auto* runCmd = app.add_subcommand("run", "boot the host on an application folder, headless");
  runCmd->add_option("APP", run.app, "application folder (with app.json)")->required();
  runCmd->add_option("--data", run.data, "persistent data folder")->capture_default_str();
  runCmd->add_option("--profile", profile, "device profile (JSON)")->check(CLI::ExistingFile);
  auto* framesOpt =
      runCmd->add_option("--frames", frames, "stop after N frames")->check(CLI::PositiveNumber);
  // Giving both limits is a parse error; giving neither leaves run.frames and run.seconds at their
  // defaults.
  runCmd->add_option("--seconds", seconds, "stop after S seconds of frames")
      ->check(CLI::PositiveNumber)
      ->excludes(framesOpt);
  // The range excludes 0, for which the frame time 1/N has no value; 1 gives one second per frame,
  // 1000 one millisecond.
  runCmd->add_option("--fps", run.fps, "frames per second (fixed frame time 1/N)")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  runCmd->add_flag("--realtime", run.realtime, "pace frames to the wall clock");
  runCmd->add_flag("--strict", run.strict,
                   "end the run with status 3 on the first script error or failed load");
  // Kept as raw text until parsing is done, when parseSnapshot splits each one; the vector lets a
  // run ask for several snapshots.
  runCmd->add_option("--snapshot", snapshots, "render the UI of FRAME to FILE.png")
      ->type_name("FRAME:FILE.png");
  std::vector<std::string> viewPort;
  runCmd
      ->add_option("--view", viewPort,
                   "show the screen live on a web page at 127.0.0.1:PORT (0 or none: any free "
                   "port); implies --realtime")
      ->expected(0, 1)
      ->type_name("[PORT]");

  morvane::tools::DevOptions dev;
  std::string devPort;
  auto* devCmd = app.add_subcommand(
      "dev", "edit and see: pack, serve and run SRC live (--view), reloading on each saved edit");
  devCmd->add_option("SRC", dev.source, "an example's folder (content/, update/, app/, server/)")
      ->required()
      ->check(CLI::ExistingDirectory);
  devCmd->add_option("--out", dev.work, "working folder (packs, served tree, app, data)")
      ->capture_default_str();
  devCmd->add_option("--view", devPort, "the page's port on 127.0.0.1 (0: any free port)")
      ->type_name("PORT");

  morvane::tools::PackOptions pack;
  auto* packCmd = app.add_subcommand("pack", "build the package and content-server tree");
  packCmd->add_option("SRC", pack.source, "source folder (lua/, bundles/, bundles.json)")
      ->required();
  packCmd->add_option("OUT", pack.out, "output folder (gets package/ and server/)")->required();
  // The X.Y.Z form is checked in pack() rather than here, so a malformed version ends with
  // kExitPackFailed.
  packCmd->add_option("--version", pack.version, "application version X.Y.Z")
      ->capture_default_str();
  packCmd->add_flag("--quiet", pack.quiet, "no progress lines");
  packCmd
      ->add_option("--sign", pack.signingKey,
                   "Ed25519 private key (PEM) signing every manifest (MANIFEST.sig beside it)")
      ->check(CLI::ExistingFile)
      ->type_name("KEY");

  std::string keygenOut;
  auto* keygenCmd = app.add_subcommand(
      "keygen", "make an Ed25519 key pair for pack --sign: OUT (private, mode 0600) and OUT.pub");
  keygenCmd->add_option("OUT", keygenOut, "private key file to write (must not exist)")->required();

  morvane::tools::ServeOptions serve;
  std::string serveContent;
  std::string serveScript;
  std::string serveTlsDir;
  std::string serveWebStore;
  auto* serveCmd = app.add_subcommand(
      "serve",
      "serve a content-server tree over HTTPS and HTTP and run the development game server");
  serveCmd->add_option("--content", serveContent, "content-server tree (OUT/server of pack)");
  serveCmd
      ->add_option("--http-port", serve.httpPort, "HTTPS and HTTP port on 127.0.0.1 (0: any free)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serveCmd->add_option("--game-port", serve.gamePort, "game-server port on 127.0.0.1 (0: any free)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serveCmd->add_option("--game-script", serveScript, "Lua extension handlers of the game server");
  // The default folder appears here as help text only; without the option serve.tlsDir is not
  // touched.
  serveCmd->add_option("--tls-dir", serveTlsDir,
                       "folder of the development CA (made on first use; default " +
                           morvane::tools::defaultTlsFolder().string() + ")");
  serveCmd->add_option("--web-store", serveWebStore,
                       "file holding the web store's signing key: also answer the web store's "
                       "checkout, purchase list and consume endpoints");

  morvane::tools::ApiOptions api;
  std::string apiClass;
  auto* apiCmd =
      app.add_subcommand("api", "print the Lua API the host binds (Markdown, or JSON with --json)");
  apiCmd->add_flag("--json", api.json, "print JSON instead of Markdown");
  apiCmd->add_option("CLASS", apiClass, "one class only, by script name (Morvane.GameManager)");
  std::string apiSurface;
  apiCmd->add_option("--surface", apiSurface,
                     "count the classes and members the member lists of this folder name "
                     "(tests/api_surface) against those bound, naming each missing one");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, version or error text and returns 0 for --help and --version.
    // CLI11's own nonzero codes, such as 106 for a missing required argument, are folded into
    // kExitUsage.
    int status = app.exit(error);
    return status == 0 ? 0 : morvane::tools::kExitUsage;
  }

  if (runCmd->parsed()) {
    if (!profile.empty()) run.profile = profile;
    if (runCmd->count("--frames")) run.frames = frames;
    if (runCmd->count("--seconds")) run.seconds = seconds;
    for (auto& text : snapshots) {
      auto request = morvane::tools::parseSnapshot(text);
      // The first bad request ends the program before runCommand is called.
      if (!request) return usageError("--snapshot: expected FRAME:FILE.png, got \"" + text + "\"");
      run.snapshots.push_back(*request);
    }
    if (runCmd->count("--view")) {
      // Port 0 stands for any free port and is what a bare --view gets; a given value replaces it,
      // so --view 8080 ends up as 8080.
      run.viewPort = 0;
      // "--view" alone: CLI11 hands an empty value.
      if (!viewPort.empty() && !viewPort.front().empty()) {
        auto port = morvane::tools::parseViewPort(viewPort.front());
        if (!port)
          return usageError("--view: expected a port 0..65535, got \"" + viewPort.front() + "\"");
        run.viewPort = *port;
      }
    }
    return morvane::tools::runCommand(run);
  }
  if (devCmd->parsed()) {
    // Without --view the text is empty and dev.viewPort keeps its default.
    if (!devPort.empty()) {
      auto port = morvane::tools::parseViewPort(devPort);
      if (!port) return usageError("--view: expected a port 0..65535, got \"" + devPort + "\"");
      dev.viewPort = *port;
    }
    return morvane::tools::devCommand(dev);
  }
  if (apiCmd->parsed()) {
    if (!apiClass.empty()) api.className = apiClass;
    if (!apiSurface.empty()) api.surfaceLists = apiSurface;
    return morvane::tools::apiCommand(api);
  }
  if (packCmd->parsed()) return morvane::tools::packCommand(pack);
  if (keygenCmd->parsed()) return morvane::tools::keygenCommand(keygenOut);
  if (serveCmd->parsed()) {
    // An empty text means the option was not given, so serve keeps its default for that setting.
    if (!serveContent.empty()) serve.content = serveContent;
    if (!serveScript.empty()) serve.gameScript = serveScript;
    if (!serveTlsDir.empty()) serve.tlsDir = serveTlsDir;
    if (!serveWebStore.empty()) serve.webStoreKeyFile = serveWebStore;
    return morvane::tools::serveCommand(serve);
  }
  return 0;
}
