// The runtime's application events, the value controls' change rule and made audio clips.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/value_controls.h"

namespace morvane::engine {
namespace {

// Keeps expected log lines off the console while a test runs. The log is a process-wide instance,
// so the destructor must turn the echo back on for later tests; it sets it to true whatever it was
// before. The aliases below only give each group of tests its own suite name.
class QuietLog : public ::testing::Test {
 protected:
  QuietLog() { EngineLog::instance().setConsoleEcho(false); }
  ~QuietLog() override { EngineLog::instance().setConsoleEcho(true); }
};

using ApplicationEventsTest = QuietLog;

TEST_F(ApplicationEventsTest, LogLinesFromAnyThreadArriveOnTheNextFrameInOrder) {
  Runtime runtime;
  std::vector<std::string> heard;
  const auto mainThread = std::this_thread::get_id();
  bool offThread = false;
  runtime.events().logMessageReceived.addListener(
      [&](const std::string& message, const std::string&, LogLevel level) {
        // Accumulated with |= so that one delivery on a wrong thread is remembered until the check
        // at the end.
        offThread |= std::this_thread::get_id() != mainThread;
        heard.push_back(std::string(logLevelName(level)) + " " + message);
        // A handler's own line comes a frame later instead of recursing.
        if (message == "first") EngineLog::instance().log("from the handler");
      });
  EngineLog::instance().log("first");
  // Joining before the step makes sure the worker's line is logged second, so its place in heard
  // is fixed.
  std::thread([] { EngineLog::instance().warning("from a worker"); }).join();
  EXPECT_TRUE(heard.empty()) << "nothing is delivered inside the logging call";
  runtime.step();
  // ASSERT rather than EXPECT, because the next line indexes the vector.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], std::string(logLevelName(LogLevel::Warning)) + " from a worker");
  runtime.step();
  // The line logged by the handler during the first step arrives only in this second one.
  ASSERT_EQ(heard.size(), 3u);
  // Drops the level name up to the first space, so the test does not depend on the level that
  // log() uses.
  EXPECT_EQ(heard[2].substr(heard[2].find(' ') + 1), "from the handler");
  EXPECT_FALSE(offThread);
}

// Both events are due at time 0, so the first step raises them; the second step shows that they
// are not raised again.
TEST_F(ApplicationEventsTest, TheTimelineRaisesLowMemoryAndTheFocusListenersHearTheChange) {
  auto profile = DeviceProfile::parse(R"({"timeline": [
      {"at": 0.0, "event": "lowMemory"}, {"at": 0.0, "event": "focus", "focused": false}]})",
                                      "test profile");
  ASSERT_TRUE(profile) << profile.error();
  RuntimeOptions options;
  options.profile = profile.value();
  Runtime runtime(options);
  int lowMemory = 0;
  std::vector<bool> focus;
  runtime.events().lowMemory.addListener([&] { ++lowMemory; });
  runtime.events().focusChanged.addListener([&](bool on) { focus.push_back(on); });
  runtime.step();
  runtime.step();
  EXPECT_EQ(lowMemory, 1);
  EXPECT_EQ(focus, std::vector<bool>{false});
  // The same event with an added value must make the whole profile fail to parse.
  EXPECT_FALSE(DeviceProfile::parse(R"({"timeline": [{"at": 0, "event": "lowMemory",
                                        "value": "x"}]})",
                                    "test profile"))
      << "a low-memory event takes no value";
}

using ValueControlsTest = QuietLog;

TEST_F(ValueControlsTest, EachChangeOfValueNotifiesOnceAndTheSameValueNot) {
  Runtime runtime;
  SceneObject& object = runtime.scene().create("Controls");
  auto& slider = object.addComponent<Slider>();
  std::vector<float> heard;
  slider.onValueChanged.addListener([&](float v) { heard.push_back(v); });
  // Only the maximum is set; the lower bound stays at its default, which the step from -3 to 0
  // relies on.
  slider.setMaxValue(10);
  struct Step {
    float set;
    bool whole;
    float value;  // after the step
  };
  // Six steps give four notifications: 4.4, then 10, 0 and 7. The repeated 4.4 changes nothing,
  // and 7.2 rounds to the 7 already held.
  const Step steps[] = {
      {4.4f, false, 4.4f}, {4.4f, false, 4.4f},  // the same value again: no news
      {12, false, 10},     {-3, false, 0},       // clamped to the range
      {6.6f, true, 7},     {7.2f, true, 7},      // rounded with whole numbers
  };
  for (const Step& s : steps) {
    // Whole numbers are switched on while the value is 0, which is already whole, so the switch
    // itself adds no notification.
    slider.setWholeNumbers(s.whole);
    slider.setValue(s.set);
    EXPECT_FLOAT_EQ(slider.value(), s.value) << s.set;
  }
  EXPECT_EQ(heard, (std::vector<float>{4.4f, 10, 0, 7}));
  slider.setValue(2, false);
  EXPECT_EQ(heard.size(), 4u) << "without notify";

  auto& dropdown = object.addComponent<Dropdown>();
  dropdown.options = {"a", "b", "c"};
  std::vector<int> picked;
  dropdown.onValueChanged.addListener([&](int i) { picked.push_back(i); });
  // With three options the indexes are clamped to 0..2, so 9 selects 2 and -1 selects 0; the
  // listener hears the clamped index.
  dropdown.setValue(9);
  dropdown.setValue(-1);
  EXPECT_EQ(picked, (std::vector<int>{2, 0}));
  EXPECT_EQ(dropdown.captionText(), "a");

  auto& toggle = object.addComponent<Toggle>();
  std::vector<bool> states;
  toggle.onValueChanged.addListener([&](bool on) { states.push_back(on); });
  toggle.setIsOn(true);
  toggle.setIsOn(true);
  // The silent change still takes effect, which is why setting true afterwards counts as a change
  // and is heard a second time.
  toggle.setIsOn(false, false);
  toggle.setIsOn(true);
  EXPECT_EQ(states, (std::vector<bool>{true, true}));
}

using MadeAudioClipTest = QuietLog;

TEST_F(MadeAudioClipTest, AClipIsReadWholeOrAsASourcePlaysIt) {
  std::vector<std::size_t> blocks;
  std::vector<int> positions;
  // The vector's size is in samples, not frames, so a stereo block is twice its frame count.
  auto reader = [&](std::vector<float>& data) {
    blocks.push_back(data.size());
    for (float& sample : data) sample = 0.25f;
  };
  auto seek = [&](int at) { positions.push_back(at); };

  auto whole = AudioClip::create("whole", 5000, 2, 1000, false, reader, seek);
  ASSERT_NE(whole, nullptr);
  // 5000 frames split into 4096 and 904; with two channels that is 8192 and 1808 samples, 10000 in
  // all.
  EXPECT_EQ(blocks, (std::vector<std::size_t>{4096 * 2, 904 * 2})) << "blocks of 4096 frames";
  EXPECT_EQ(positions, std::vector<int>{0});
  EXPECT_EQ(whole->data().size(), 10000u);
  EXPECT_FLOAT_EQ(whole->data().back(), 0.25f);
  // A clip of zero frames is refused with null.
  EXPECT_EQ(AudioClip::create("empty", 0, 1, 1000, false, reader, seek), nullptr);

  // The same reader and seek callbacks serve the next clip, so their records start afresh.
  blocks.clear();
  positions.clear();
  RuntimeOptions options;
  // At 10 frames per second a step lasts 0.1 s, which is 100 clip frames at 1000 Hz; four steps
  // therefore read 400.
  options.fps = 10;
  Runtime runtime(options);
  auto streamed = AudioClip::create("streamed", 2000, 1, 1000, true, reader, seek);
  EXPECT_TRUE(blocks.empty()) << "a streamed clip reads as it plays";
  auto& source = runtime.scene().create("Speaker").addComponent<AudioSource>();
  source.clip = streamed;
  source.loop = true;
  source.play();
  EXPECT_EQ(positions, std::vector<int>{0});
  for (int i = 0; i < 4; ++i) runtime.step();  // started before the first frame: 0.4 s heard
  EXPECT_EQ(streamed->readFrame(), 400);
  // 1.5 s at 1000 Hz is frame 1500, leaving 500 frames before the end of the clip.
  source.setTime(1.5);
  EXPECT_EQ(positions.back(), 1500);
  // Six steps play 600 frames: 500 reach the end, the loop seeks to 0, and the remaining 100 give
  // the final read position.
  for (int i = 0; i < 6; ++i) runtime.step();  // past the end: from the start again
  EXPECT_EQ(positions.back(), 0);
  EXPECT_EQ(streamed->readFrame(), 100);
}

}  // namespace
}  // namespace morvane::engine
