#include <CLI/CLI.hpp>

#include <cstdio>

// Exit statuses: 0 success, 2 fatal host error, 3 script error under --strict, 64 bad usage.
int main(int argc, char** argv) {
  CLI::App app{"morvane: native host for Lua-scripted games"};
  app.set_version_flag("--version", std::string("morvane ") + MORVANE_VERSION);
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int status = app.exit(error);
    return status == 0 ? 0 : 64;
  }
  std::puts(app.help().c_str());
  return 0;
}
