/*
 * Pins down the exact results of the toolbox helpers at their edges: number and text conversion,
 * random ranges, Base64, files, scene objects and device facts. The conversion, Base64 and file
 * tests run without an engine, while the scene test builds a small tree in a running one. The
 * device test asks once before an engine exists and then changes the profile of a live engine, so
 * answers must be read afresh on a call and not cached.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/runtime.h"
#include "engine/scene.h"
#include "src/frame/util_toolbox.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(UtilToolbox, Conversions) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Text with a
  // fraction follows the same rule, so "0.5" gives 0.
  EXPECT_EQ(UtilToolbox::Int(2.5), 2);
  EXPECT_EQ(UtilToolbox::Int(3.5), 4);
  EXPECT_EQ(UtilToolbox::Int(-2.5), -2);
  EXPECT_EQ(UtilToolbox::Int(" 17 "), 17);
  EXPECT_EQ(UtilToolbox::Int("0.5"), 0);
  EXPECT_EQ(UtilToolbox::Long("9007199254740992"), 9007199254740992);
  // Integer text beyond 2^53 is exact, up to the 64-bit limits.
  EXPECT_EQ(UtilToolbox::Long("9007199254740993"), 9007199254740993);
  EXPECT_EQ(UtilToolbox::Long(" -9223372036854775808"), INT64_MIN);
  EXPECT_EQ(UtilToolbox::Long("2.5"), 2);
  // One past the largest 64-bit value: it must throw and not wrap or saturate.
  EXPECT_THROW(UtilToolbox::Long("9223372036854775808"), std::out_of_range);
  EXPECT_FLOAT_EQ(UtilToolbox::Float(1.005), 1.0f);   // 1.005 is just below in binary
  // Rounding to two decimals happens on the double, before narrowing: 0.125 and 0.375 are exact in
  // binary and so are true halves, giving 0.12 and 0.38.
  EXPECT_FLOAT_EQ(UtilToolbox::Float(0.125), 0.12f);  // halves to even
  EXPECT_FLOAT_EQ(UtilToolbox::Float(0.375), 0.38f);
  EXPECT_FLOAT_EQ(UtilToolbox::Float("2.999"), 3.0f);
  EXPECT_THROW(UtilToolbox::Int("twelve"), std::invalid_argument);
  // 3e9 exceeds the int maximum of 2147483647.
  EXPECT_THROW(UtilToolbox::Int(3e9), std::out_of_range);
  EXPECT_THROW(UtilToolbox::Long(1e19), std::out_of_range);

  // The part after the last underscore is returned; without an underscore it is the whole text,
  // and after a trailing one it is empty.
  EXPECT_EQ(UtilToolbox::Uid("user_12_345"), "345");
  EXPECT_EQ(UtilToolbox::Uid("12345"), "12345");
  EXPECT_EQ(UtilToolbox::Uid("trailing_"), "");

  EXPECT_EQ(UtilToolbox::bit_shift(1, 3), 8);
  // A negative count shifts right and keeps the sign: -16 shifted by 2 is -4.
  EXPECT_EQ(UtilToolbox::bit_shift(-16, -2), -4);
  // Counts wrap at 32, so 33 acts as 1.
  EXPECT_EQ(UtilToolbox::bit_shift(1, 33), 2);
  EXPECT_EQ(UtilToolbox::bit_shift(1, 31), std::numeric_limits<int>::min());
  // The smallest int has no positive counterpart, so a count cannot simply be negated; the call
  // must still return normally.
  EXPECT_EQ(UtilToolbox::bit_shift(-1, std::numeric_limits<int>::min()), -1);

  EXPECT_EQ(UtilToolbox::float_to_str(1.0f), "1");
  EXPECT_EQ(UtilToolbox::float_to_str(0.1f), "0.1");
  EXPECT_EQ(UtilToolbox::float_to_str(-2.5f), "-2.5");
  // Large and small values switch to an exponent with a sign and at least two digits, while 0.0001
  // stays in plain form.
  EXPECT_EQ(UtilToolbox::float_to_str(1e20f), "1E+20");
  EXPECT_EQ(UtilToolbox::float_to_str(1.5e-7f), "1.5E-07");
  EXPECT_EQ(UtilToolbox::float_to_str(0.0001f), "0.0001");
  EXPECT_EQ(UtilToolbox::int_to_str(-9000000000), "-9000000000");
}

TEST(UtilToolbox, RandomStaysInItsRange) {
  bool sawMin = false;
  for (int i = 0; i < 500; ++i) {
    // The integer form excludes its upper bound, giving 3, 4 or 5, while the float form may return
    // it. Over 500 draws the minimum is practically certain to turn up if it can.
    const int v = UtilToolbox::Random(3, 6);
    ASSERT_GE(v, 3);
    ASSERT_LT(v, 6);
    sawMin = sawMin || v == 3;
    const float f = UtilToolbox::Random(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_TRUE(sawMin);
  // Equal bounds return that value, even though the integer range is then empty.
  EXPECT_EQ(UtilToolbox::Random(4, 4), 4);
  EXPECT_EQ(UtilToolbox::Random(2.0f, 2.0f), 2.0f);
  const auto now = UtilToolbox::GetTime();
  EXPECT_GT(now, 1700000000000);  // milliseconds, not seconds
}

TEST(UtilToolbox, Base64) {
  EXPECT_EQ(UtilToolbox::base64_encode(""), "");
  EXPECT_EQ(UtilToolbox::base64_encode("f"), "Zg==");
  EXPECT_EQ(UtilToolbox::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(UtilToolbox::base64_encode("foo"), "Zm9v");
  EXPECT_EQ(UtilToolbox::base64_encode("\xC3\xA9"), "w6k=");
  // The explicit length is needed because the data begins with a zero byte, where a plain C string
  // would end.
  EXPECT_EQ(UtilToolbox::base64_encode(std::string("\0\xFF\xFE", 3)), "AP/+");
  // Line breaks inside the text are skipped.
  EXPECT_EQ(UtilToolbox::base64_decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(UtilToolbox::base64_decode("AP/+"), std::string("\0\xFF\xFE", 3));
  EXPECT_EQ(UtilToolbox::base64_decode("Zg=="), "f");
  // In order: a foreign character, incomplete padding, too much padding, data after the padding, a
  // character of the URL-safe alphabet, and missing padding.
  for (const char* bad : {"Zm9v!", "Zg=", "Z===", "Zg==Zg==", "Zm-v", "Zm9"}) {
    EXPECT_THROW(UtilToolbox::base64_decode(bad), std::invalid_argument) << bad;
  }
  try {
    UtilToolbox::base64_decode("Zm*v");
  } catch (const std::invalid_argument& e) {
    // The position counts from zero.
    EXPECT_STREQ(e.what(), "Util.base64_decode: invalid character '*' at position 2");
  }
}

TEST(UtilToolbox, FilesAndFolders) {
  TempDir dir;
  const std::string root = (dir / "tree").string();
  EXPECT_TRUE(UtilToolbox::CreateDir(root + "/a/b"));
  // The result tells whether the call created the folder, so repeating it gives false.
  EXPECT_FALSE(UtilToolbox::CreateDir(root + "/a/b"));
  EXPECT_TRUE(UtilToolbox::DirExists(root + "/a"));
  writeFile(dir / "tree/one.txt", "first\r\nsecond\nthird\n");
  writeFile(dir / "tree/a/b/two.txt", "x");
  EXPECT_TRUE(UtilToolbox::FileExists(root + "/one.txt"));
  EXPECT_FALSE(UtilToolbox::FileExists(root + "/a"));
  // Both line endings are stripped, and the final newline adds no empty fourth line.
  EXPECT_EQ(UtilToolbox::GetFileLines(root + "/one.txt"),
            (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(UtilToolbox::GetFileLines(root + "/missing.txt").empty());
  EXPECT_EQ(UtilToolbox::GetFileText(root + "/missing.txt"), "");
  EXPECT_EQ(UtilToolbox::GetFileText(root + "/a/b/two.txt"), "x");

  EXPECT_TRUE(UtilToolbox::DeleteDir(root));
  EXPECT_FALSE(fs::exists(dir / "tree/one.txt"));
  EXPECT_FALSE(fs::exists(dir / "tree/a/b/two.txt"));
  EXPECT_TRUE(fs::is_directory(dir / "tree/a/b"));  // the folders stay
  EXPECT_FALSE(UtilToolbox::DeleteDir(root + "/missing"));

  writeFile(dir / "f.txt", "x");
  EXPECT_TRUE(UtilToolbox::DeleteFile((dir / "f.txt").string()));
  EXPECT_FALSE(UtilToolbox::DeleteFile((dir / "f.txt").string()));
  EXPECT_FALSE(UtilToolbox::DeleteFile(root));  // a folder is no file
}

// The generation number tells a newly added component from the one it replaced.
class Marker : public engine::Component {
 public:
  int generation = 0;
};

TEST(UtilToolbox, SceneHelpers) {
  engine::Runtime runtime;
  auto& scene = runtime.scene();
  auto& panel = scene.create("Panel");
  auto& title = scene.create("Title", &panel);
  auto& list = scene.create("List", &panel);
  auto& item = scene.create("Item", &list);
  scene.create("Hidden", &panel).setActive(false);
  item.addComponent<Marker>();

  // Panel has three children, but the inactive Hidden is not counted.
  EXPECT_EQ(UtilToolbox::GetValidChildCount(&panel), 2);
  EXPECT_EQ(UtilToolbox::GetValidChildCount(nullptr), 0);
  EXPECT_EQ(UtilToolbox::Child(&panel, "List/Item"), &item);
  EXPECT_EQ(UtilToolbox::Child(&panel, "List/Nope"), nullptr);
  EXPECT_EQ(UtilToolbox::Child(nullptr, "List"), nullptr);
  // Peer resolves the path from the parent, so Title reaches Item through Panel.
  EXPECT_EQ(UtilToolbox::Peer(&title, "List/Item"), &item);
  EXPECT_EQ(UtilToolbox::Peer(&panel, "Title"), nullptr);  // a root has no parent
  EXPECT_NE(UtilToolbox::Get<Marker>(&panel, "List/Item"), nullptr);
  EXPECT_EQ(UtilToolbox::Get<Marker>(&panel, "Title"), nullptr);
  EXPECT_EQ(UtilToolbox::Get<Marker>(nullptr, "List/Item"), nullptr);

  // Item already has a Marker; Add replaces it, so one remains and it is the new one.
  Marker* fresh = UtilToolbox::Add<Marker>(&item);
  ASSERT_NE(fresh, nullptr);
  fresh->generation = 2;
  EXPECT_EQ(item.getComponents<Marker>().size(), 1u);
  EXPECT_EQ(item.getComponent<Marker>()->generation, 2);
  EXPECT_EQ(UtilToolbox::Add<Marker>(nullptr), nullptr);

  title.localPosition = {5, 6, 7};
  // Hiding moves the object to 10000 on one axis. Showing puts that axis at 0 and does not restore
  // the earlier 5, so callers must not rely on the old position.
  UtilToolbox::SetActiveX(&title, false);
  EXPECT_EQ(title.localPosition.x, 10000.0f);
  EXPECT_EQ(title.localPosition.y, 6.0f);
  UtilToolbox::SetActiveX(&title, true);
  UtilToolbox::SetActiveY(&title, false);
  EXPECT_EQ(title.localPosition.x, 0.0f);
  EXPECT_EQ(title.localPosition.y, 10000.0f);
  EXPECT_EQ(title.localPosition.z, 7.0f);

  UtilToolbox::ClearChild(&panel);
  // The child count is checked after a frame has run, not straight after the clear.
  runtime.step();
  EXPECT_EQ(panel.childCount(), 0u);
  UtilToolbox::ClearChild(nullptr);
}

TEST(UtilToolbox, DeviceFactsComeFromTheRunningEngine) {
  EXPECT_TRUE(UtilToolbox::NetAvailable());  // no engine: a default device
  engine::Runtime runtime;
  runtime.profile().device.networkReachability = "ReachableViaCarrierDataNetwork";
  runtime.profile().device.language = "French";
  EXPECT_TRUE(UtilToolbox::NetAvailable());
  EXPECT_FALSE(UtilToolbox::IsWifi());
  EXPECT_EQ(UtilToolbox::SystemLanguage(), "French");
  runtime.profile().device.networkReachability = "NotReachable";
  EXPECT_FALSE(UtilToolbox::NetAvailable());
}

}  // namespace
}  // namespace morvane
