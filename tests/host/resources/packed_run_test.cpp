// A release-mode run of an application whose package folder is what `morvane pack` wrote: the
// start-up chain reads the manifest bundle, the Lua bundle list and the scripts from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real binary twice, first to pack and then to run, and judges the result by the exit
// code and the text printed to the error stream.
TEST(PackedRun, ReleaseStartRunsThePackedScriptsWhichLoadThePackedAssets) {
  TempDir dir;
  // The same certificate serves the local trace server and is named as caFile in the settings
  // below, so the child process can accept the connection.
  TlsFiles tls = makeSelfSignedCertificate(dir.path());
  TestHttpServer trace{tls};
  trace.route("/maven-logwriter/trace/log/tarnwick/ver1", {.body = "ok"});

  // The fixture's bundles, with scripts that load from them through the resource manager.
  const fs::path source = dir / "src";
  copyTree(fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/content/basic", source);
  writeFile(source / "lua/Main.lua", "function Main()\n  print('packed Main')\nend\n");
  // The loads are nested: the sprite is requested inside the template callback, and Quit(4) sits
  // in the inner one. Exit code 4 therefore shows that both callbacks ran to their end.
  writeFile(source / "lua/Logic/PGame.lua", R"(PGame = {}
function PGame.Start()
  print('packed PGame.Start')
  local rm = Morvane.LuaHelper.GetResManager()
  rm:LoadPrefab('ui', {'Card', 'Missing'}, function(objs)
    print('templates ' .. objs.Count .. ' ' .. objs[0].name .. ' ' .. tostring(isnull(objs[1])))
    rm:LoadSprite('Common', 'Icon', function(sprite)
      print('sprite ' .. sprite.name .. ' of ' .. #sprite.bytes .. ' bytes, ' ..
            sprite.width .. 'x' .. sprite.height)
      rm:UnloadAssetBundle('ui')
      rm:UnloadAssetBundle('common')
      Engine.Application.Quit(4)
    end)
  end)
end
)");
  auto packed = runProcess({morvaneBinary(), "pack", source.string(), (dir / "out").string(),
                            "--version", "2.0.1", "--quiet"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  const fs::path app = dir / "app";
  // The version matches the one given to the pack command.
  writeFile(app / "app.json", R"({"version": "2.0.1", "identifier": "com.morvane.packed"})");
  writeFile(app / "resources/AppConst.json",
            R"({"settings": {"traceHost": "127.0.0.1:)" + std::to_string(trace.port()) +
                R"(", "caFile": ")" + tls.certificate.string() + R"("}})");
  copyTree(dir / "out/package", app / "package");

  auto r = runProcess(
      {morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(), "--seconds", "5"},
      std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, 4) << r.err;
  auto main = r.err.find("packed Main");
  auto start = r.err.find("packed PGame.Start");
  ASSERT_NE(main, std::string::npos) << r.err;
  ASSERT_NE(start, std::string::npos) << r.err;
  EXPECT_LT(main, start);
  // Count is 2 because the missing name keeps its place: objs[0] is Card and objs[1] is null,
  // which isnull reports as true.
  EXPECT_NE(r.err.find("templates 2 Card true"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sprite Icon of 74 bytes, 3x2"), std::string::npos) << r.err;
  // This prefix marks a load whose bundle failed. A name missing from a bundle that opened, such
  // as 'Missing' above, must not produce it.
  EXPECT_EQ(r.err.find("OnLoadAsset--->>>"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace morvane::testing
