// A fixture app run by morvane: a scratch card from its bundle's template, scratched by the
// device profile's scripted drags through a ScreenScratcher. The script reports the coverage
// and writes a snapshot half way; both are checked against the strokes worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/render/rasterizer.h"
#include "tests/support/content_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace morvane::testing;

namespace {

namespace fs = std::filesystem;
using morvane::engine::Color;
using morvane::engine::Vec2;
using Pixel = std::pair<int, int>;

const fs::path kScratchFixture =
    fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/effects_scratch";

// A 320 x 240 screen with the 128 x 128 card in its middle, over a gold prize of the same size.
constexpr int kScreenW = 320, kScreenH = 240, kCard = 128;
constexpr int kCardX = (kScreenW - kCard) / 2, kCardY = (kScreenH - kCard) / 2;
constexpr int kRadius = 9;
const Color kPrize{1, 0.8f, 0.2f, 1};

const char* kBonus =
    R"({"name": "Bonus", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]},
  "components": [{"type": "Image", "fields": {"color": [0, 0, 0, 0]}},
                 {"type": "ScreenScratcher", "fields": {"receivers": ["Card"]}}],
  "children": [
    {"name": "Prize", "rect": {"size": [128, 128]},
     "components": [{"type": "Image", "fields": {"color": [1, 0.8, 0.2]}}]},
    {"name": "Card", "rect": {"size": [128, 128]},
     "components": [{"type": "Image", "fields": {"sprite": "Cover"}}, {"type": "ScratchReceiver"}]}]})";

// The cover: a checker of 16-pixel squares in two greys.
Color coverAt(int x, int y) {
  const bool light = ((x / 16) + (y / 16)) % 2 == 0;
  return light ? Color{200 / 255.0f, 200 / 255.0f, 210 / 255.0f, 1}
               : Color{120 / 255.0f, 120 / 255.0f, 130 / 255.0f, 1};
}

std::string coverPng() {
  morvane::engine::RenderTarget t(kCard, kCard);
  for (int y = 0; y < kCard; ++y)
    for (int x = 0; x < kCard; ++x) {
      const Color c = coverAt(x, y);
      std::uint8_t* p = &t.rgba[(static_cast<std::size_t>(y) * kCard + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(c.r * 255));
      p[1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
      p[2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
      p[3] = 255;
    }
  std::vector<std::uint8_t> file;
  std::string error;
  EXPECT_TRUE(morvane::engine::encodePng(t, file, error)) << error;
  return {file.begin(), file.end()};
}

// A stroke in card pixels: the finger goes down at `down`, its first drag event is at `begin`
// (past the drag threshold; the stroke starts there) and its second at `end`.
struct Stroke {
  double at;
  Vec2 down, begin, end;
  bool secondMove = true;
};

Vec2 toScreen(Vec2 card) {
  return {card.x + kCardX + 0.5f, card.y + kCardY + 0.5f};
}

// The strokes, 0.3 s apart: the start drag (one drag event), one just above the card, four
// across its lower half (one slanted); the script snapshots at 2.9 s; four more over the rest.
std::vector<Stroke> strokes() {
  std::vector<Stroke> s{{1.0, {10, 100}, {30, 100}, {30, 100}, false},
                        {1.3, {-30, 133}, {-10, 133}, {140, 133}}};
  double at = 1.6;
  for (float row : {8.0f, 24.0f, 40.0f}) {
    s.push_back({at, {-20, row}, {-5, row}, {135, row}});
    at += 0.3;
  }
  s.push_back({at, {-20, 54}, {-5, 54}, {135, 60}});
  at = 3.1;
  for (float row : {72.0f, 88.0f, 104.0f, 120.0f}) {
    s.push_back({at, {-20, row}, {-5, row}, {135, row}});
    at += 0.3;
  }
  return s;
}

nlohmann::json timeline(const std::vector<Stroke>& list) {
  nlohmann::json events = nlohmann::json::array();
  auto touch = [&](double at, const char* phase, Vec2 card) {
    const Vec2 p = toScreen(card);
    events.push_back({{"at", at}, {"event", "touch"}, {"phase", phase}, {"x", p.x}, {"y", p.y}});
  };
  for (const Stroke& s : list) {
    touch(s.at, "down", s.down);
    touch(s.at + 0.05, "move", s.begin);
    if (s.secondMove) touch(s.at + 0.1, "move", s.end);
    touch(s.at + 0.15, "up", s.secondMove ? s.end : s.begin);
  }
  return events;
}

// The pixels the strokes uncover, by the scratcher's and the card's rules: the first drag event
// after the start function is set only starts; a stroke feeds its first point, then points every
// screen unit up to the next event; a point off the card scratches nothing; a disc of radius 9
// is cleared around the pixel under a point, cut to the card.
std::set<Pixel> uncovered(const std::vector<Stroke>& list, std::size_t count) {
  std::set<Pixel> out;
  auto scratch = [&](Vec2 screen) {
    const float lx = screen.x - kCardX, ly = screen.y - kCardY;
    if (lx < 0 || ly < 0 || lx > kCard || ly > kCard) return;
    const int cx = std::min(static_cast<int>(lx), kCard),
              cy = std::min(static_cast<int>(ly), kCard);
    for (int x = cx - kRadius; x < cx + kRadius; ++x)
      for (int y = cy - kRadius; y < cy + kRadius; ++y)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius && x >= 0 && y >= 0 &&
            x < kCard && y < kCard)
          out.insert({x, y});
  };
  for (std::size_t i = 1; i < count; ++i) {  // stroke 0 only starts the scratcher
    const Stroke& s = list[i];
    const Vec2 a = toScreen(s.begin), b = toScreen(s.end);
    scratch(a);
    const float d = std::hypot(b.x - a.x, b.y - a.y);
    const int n = static_cast<int>(d);
    for (int k = 1; k <= n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      scratch({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  return out;
}

// Uncovered pixels inside the counted circle (0.8 of the width across, about the middle).
int counted(const std::set<Pixel>& cleared) {
  const float r = 0.8f * kCard * 0.5f;
  int n = 0;
  for (auto [x, y] : cleared)
    n += (x - kCard / 2) * (x - kCard / 2) + (y - kCard / 2) * (y - kCard / 2) < r * r ? 1 : 0;
  return n;
}

std::vector<std::string> scratchLines(const std::string& log) {
  return linesAfter(log, "scratch: ");
}

std::string coverageLine(const char* what, int marked, int total) {
  return std::string(what) + ": " + std::to_string(marked) + " of " + std::to_string(total) +
         " marked (" + std::to_string(100 * marked / total) + "%)";
}

TEST(ScratchRunTest, ScriptedDragsScratchTheCardReportTheCoverageAndShowTheClearedPixels) {
  TempDir dir;
  auto app = dir / "app";
  copyTree(kScratchFixture, app);
  writeManifestBundle(app / "package/PackageAssets", {{"scratch.brik", {}}});
  writeBundle(app / "package/scratch.brik",
              {{"Cover", morvane::engine::AssetKind::Sprite, coverPng()},
               {"Bonus", morvane::engine::AssetKind::Template, kBonus}});
  const auto list = strokes();
  const nlohmann::json profile{{"screen", {{"width", kScreenW}, {"height", kScreenH}}},
                               {"timeline", timeline(list)}};
  writeFile(dir / "profile.json", profile.dump());
  auto r =
      runProcess({morvaneBinary(), "run", app.string(), "--data", (dir / "data").string(),
                  "--profile", (dir / "profile.json").string(), "--fps", "40", "--frames", "400"},
                 std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const int total = static_cast<int>(0.8f * 0.8f * std::numbers::pi * 0.25 * kCard * kCard);
  const auto half = uncovered(list, 6), all = uncovered(list, list.size());
  ASSERT_GE(counted(all), 0.9 * total);  // enough to trigger
  const auto lines = scratchLines(r.err);
  ASSERT_GE(lines.size(), 9u) << r.err << r.out;
  const std::vector<std::string> opening{
      "card at " + std::to_string(kCardX) + " " + std::to_string(kCardY) + " 128 128",
      "mask made: true",
      "scratcher start",
      coverageLine("after the start drag", 0, total),
      coverageLine("after the outside drag", 0, total),  // the brush would have reached the card
      "card start",
      coverageLine("half", counted(half), total),
      "snapshot written"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), opening) << r.err;
  // The trigger fires once, at the first count that reaches 90% of the circle.
  int triggers = 0;
  for (const auto& line : lines) {
    int at = 0, of = 0;
    if (std::sscanf(line.c_str(), "trigger Card at %d of %d", &at, &of) == 2) {
      ++triggers;
      EXPECT_EQ(of, total);
      EXPECT_GE(at, static_cast<int>(std::ceil(0.9 * total)));
      EXPECT_LE(at, counted(all));
    }
  }
  EXPECT_EQ(triggers, 1) << r.err;
  EXPECT_EQ(lines.back(), coverageLine("final", counted(all), total));

  // The half-way snapshot against the picture the strokes make: gold where uncovered, the
  // checker where covered, black around.
  fs::path png;
  for (const auto& e : fs::recursive_directory_iterator(dir / "data"))
    if (e.path().filename() == "half.png") png = e.path();
  ASSERT_FALSE(png.empty());
  morvane::engine::Texture shot(0, 0);
  ASSERT_TRUE(shot.loadImage(readFile(png)));
  ASSERT_EQ(shot.width(), kScreenW);
  ASSERT_EQ(shot.height(), kScreenH);
  int wrong = 0;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      const int cx = x - kCardX, cy = y - kCardY;
      Color want{0, 0, 0, 1};
      if (cx >= 0 && cy >= 0 && cx < kCard && cy < kCard)
        want = half.count({cx, cy}) ? kPrize : coverAt(cx, cy);
      const Color got = shot.getPixel(x, y);
      const float diff = std::max(
          {std::fabs(got.r - want.r), std::fabs(got.g - want.g), std::fabs(got.b - want.b)});
      if (diff > 2.5f / 255 && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": got " << got.r << " " << got.g << " "
                      << got.b << ", want " << want.r << " " << want.g << " " << want.b;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
