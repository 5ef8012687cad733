// The content build over a large source: 200 bundles holding 5,000 assets (templates, texts,
// images, materials) and 40 scripts. Reports time per build and the bytes of bundles written.
// The source is generated under build/bench-data/pack once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tools/pack/pack_command.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBundles = 200;
constexpr int kAssetsPerBundle = 25;  // 5,000 in all

// Found from the executable, not the working directory: a program in build/bench gives
// build/bench-data/pack.
fs::path dataFolder() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "pack";
}

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A small valid PNG (1x1), padded with a text chunk to look like a real image's size.
std::string png(std::mt19937& random) {
  static const std::string base(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
      "\0\0\0\rIDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d"
      "\0\0\0\0IEND\xae\x42\x60\x82",
      69);
  // Random letters make each image's bytes differ. The generator is passed by reference, so every
  // call continues its sequence.
  std::string noise(2048, ' ');
  for (auto& c : noise) c = static_cast<char>('a' + random() % 26);
  // Bytes after IEND are ignored by decoders.
  return base + noise;
}

// Builds a panel with twelve children stacked 40 units apart, from 0 down to -440. The minus sign
// is part of the literal text, so the first offset reads -0, which is still valid JSON.
std::string templateJson(int bundle, int asset) {
  std::string children;
  for (int i = 0; i < 12; ++i) {
    if (i) children += ",";
    children += R"({"name": "Item)" + std::to_string(i) +
                R"(", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                "anchoredPosition": [0, -)" +
                std::to_string(i * 40) + R"(], "size": [0, 40]},
                "components": [{"type": "Image", "fields": {"sprite": "Icon", "color": [1,1,1,1]}}]})";
  }
  return R"({"name": "Panel)" + std::to_string(bundle) + "_" + std::to_string(asset) +
         R"(", "rect": {"size": [640, 480]}, "children": [)" + children + "]}";
}

// Generates the source on the first call and returns the same path afterwards.
const fs::path& source() {
  static const fs::path folder = [] {
    const fs::path src = dataFolder() / "src";
    // The marker is written last, so a generation cut short has none and is started afresh. It
    // also means that a change to the counts or the contents takes effect only once the old src
    // folder is removed.
    if (fs::exists(src / "complete")) return src;
    fs::remove_all(src);
    // The fixed seed gives the same image bytes at each generation.
    std::mt19937 random(11);
    std::string deps = "{";
    for (int b = 0; b < kBundles; ++b) {
      const std::string name = "bundle" + std::to_string(b);
      for (int a = 0; a < kAssetsPerBundle; ++a) {
        const fs::path dir = src / "bundles" / name;
        const std::string stem = "Asset" + std::to_string(a);
        // Of a bundle's 25 assets, 10 are templates and 5 each are images, materials and texts.
        switch (a % 5) {
          case 0:
          case 1:
            write(dir / (stem + ".json"), templateJson(b, a));
            break;
          case 2:
            write(dir / (stem + ".png"), png(random));
            break;
          case 3:
            write(dir / (stem + ".mat.json"), R"({"shader": "UI/Default", "floats": {"_A": 1}})");
            break;
          default:
            write(dir / (stem + ".txt"), std::string(1024, static_cast<char>('a' + a % 26)));
        }
      }
      // Each bundle but the first depends on the one at half its number, so 199 needs 99, which
      // needs 49, and so on down to 0. As b / 2 is below b for every b from 1 up, no cycle can
      // arise.
      if (b > 0) {
        if (deps.size() > 1) deps += ",";
        deps += "\"" + name + "\": {\"deps\": [\"bundle" + std::to_string(b / 2) + "\"]}";
      }
    }
    write(src / "bundles.json", deps + "}");
    // Forty scripts over eight folders, five in each: Script11 goes to Folder3.
    for (int s = 0; s < 40; ++s)
      write(src / "lua" / ("Folder" + std::to_string(s % 8)) /
                ("Script" + std::to_string(s) + ".lua"),
            "local M = {}\nfunction M.run(x)\n  return x * " + std::to_string(s) +
                "\nend\nreturn M\n");
    write(src / "complete", "");
    return src;
  }();
  return folder;
}

void BM_Pack(benchmark::State& state) {
  const fs::path out = dataFolder() / "out";
  // Declared outside the loop so that the counters can be read after it. Each build replaces it,
  // so they describe one build, not the sum.
  morvane::tools::PackResult result;
  for (auto _ : state) {
    morvane::tools::PackOptions options{source(), out, "1.0.0", true, nullptr};
    result = morvane::tools::pack(options);
    if (!result.ok) {
      // The loop must be left after an error is reported, hence the return, which also skips the
      // counters.
      state.SkipWithError(result.error.c_str());
      return;
    }
  }
  state.counters["bundles"] = static_cast<double>(result.bundles);
  state.counters["assets"] = static_cast<double>(result.assets);
  state.counters["bundle_bytes"] = static_cast<double>(result.bytes);
}
// The count is fixed at three builds, so the library does not search for one.
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
