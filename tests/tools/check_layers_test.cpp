// The layer check run on the checkout, and on small trees that show what it lets through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

// The path comes from the build's own source folder, so this checkout's script does the judging
// even when the tree it judges is a temporary one.
const std::string kScript = std::string(MORVANE_SOURCE_DIR) + "/tools/check_layers.sh";

ProcessResult checkLayers(const fs::path& root) {
  // The tree's root is the script's only argument, which lets one check run on the real sources
  // and on made-up ones.
  return runProcess({kScript, root.string()});
}

TEST(CheckLayers, TheCheckoutHoldsItsLayers) {
  auto result = checkLayers(MORVANE_SOURCE_DIR);
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(CheckLayers, IncludesAgainstTheOrderFailAndNameTheFile) {
  struct Case {
    std::string file;  // under src/
    std::string include;
    bool passes;
  };
  // Binding files are let through further than their neighbours, but not everywhere:
  // frame_bindings.cpp may include content, while services stays closed to it.
  const std::vector<Case> cases = {
      {"content/check.cpp", "src/frame/names.h", true},                // downwards
      {"resources/pool.cpp", "src/scripting/lua_behaviour.h", false},  // upwards
      {"scripting/loader.cpp", "src/resources/pool.h", true},
      {"frame/base.cpp", "src/scripting/lua_manager.h", false},  // upwards
      {"content/update.cpp", "src/app/game_manager.h", false},
      {"network/session.h", "src/services/store.h", false},
      {"util/util_bindings.cpp", "src/scripting/script_numbers.h", true},  // binding files
      {"frame/frame_bindings.cpp", "src/content/md5.h", true},
      {"frame/frame_bindings.cpp", "src/services/store.h", false},
      {"frame/util.cpp", "src/unknown/thing.h", false},
      {"scripting/host_bindings.cpp", "src/app/game_manager.h", false},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh tree, so a bad file from an earlier row cannot fail a later one.
    TempDir root;
    for (const char* folder : {"util", "diagnostics", "frame", "content", "network", "resources",
                               "scripting", "services", "app"})
      fs::create_directories(root.path() / "src" / folder);
    // The included header is never created: a row is judged by the text of its include alone.
    std::ofstream(root.path() / "src" / c.file)
        << "#include <vector>\n#include \"" << c.include << "\"\n";
    auto result = checkLayers(root.path());
    EXPECT_EQ(result.exitCode == 0, c.passes) << c.file << " -> " << c.include << "\n"
                                              << result.err;
    if (!c.passes) {
      // The file must be named too, so a script that fails for some other reason does not pass for
      // a found breach.
      EXPECT_NE(result.err.find(c.file), std::string::npos) << result.err;
    }
  }
}

TEST(CheckLayers, AFolderOutsideTheOrderFails) {
  TempDir root;
  fs::create_directories(root.path() / "src" / "frame");
  // Both folders stay empty, so the failure can only come from the folder itself and not from an
  // include.
  fs::create_directories(root.path() / "src" / "newcomer");
  auto result = checkLayers(root.path());
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err.find("src/newcomer"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace morvane::testing
