/*
 * Tests the browser view of a running game from its smallest parts up to a real page. Page
 * messages are parsed into commands, and screens are shrunk and encoded; ViewServer then carries
 * pictures and status out to WebSocket viewers and brings their commands back. ViewLink applies
 * those commands to a Runtime between or during its frames, including the hold of a paused one.
 * The last tests start the morvane program itself, and two of them drive its page in a headless
 * Chromium. Much of the work happens on other threads or in other processes, so the tests poll
 * with a limit instead of expecting a result at once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_browser.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_client.h"
#include "tools/view/view_frames.h"
#include "tools/view/view_link.h"
#include "tools/view/view_server.h"

using morvane::engine::Color;
using morvane::engine::RenderTarget;
using morvane::testing::ChildProcess;
using morvane::testing::HeadlessBrowser;
using morvane::testing::HttpClient;
using morvane::testing::TempDir;
using morvane::testing::WebSocketClient;
using morvane::tools::ViewCommand;
using morvane::tools::ViewServer;
namespace fs = std::filesystem;

namespace {

using Kind = ViewCommand::Kind;

// Compares the parsed commands field by field. Input that is not understood, such as broken JSON,
// an array, an unknown phase or a missing value, must give an empty list and not an error.
TEST(ViewMessages, PageMessagesBecomeTheRunsCommands) {
  struct Case {
    std::string message;
    std::vector<ViewCommand> expected;
  };
  const float drag = morvane::tools::kWheelDragPixels;
  const int wheel = morvane::tools::kWheelFinger;
  // One wheel message becomes a complete drag on a finger number of its own: down at y 500, moved
  // to 500 + drag and lifted there, so nothing stays pressed. Fields left out of an expected
  // command keep their defaults and are compared too.
  const std::vector<Case> cases = {
      {R"({"type":"pointer","phase":"down","id":3,"x":10.5,"y":20})",
       {{Kind::TouchDown, 3, {10.5f, 20}}}},
      {R"({"type":"pointer","phase":"move","id":3,"x":11,"y":21})",
       {{Kind::TouchMove, 3, {11, 21}}}},
      // A cancelled pointer lifts its finger, or it would stay down for ever.
      {R"({"type":"pointer","phase":"cancel","id":4,"x":1,"y":2})", {{Kind::TouchUp, 4, {1, 2}}}},
      {R"({"type":"wheel","x":100,"y":500,"dy":100})",
       {{Kind::TouchDown, wheel, {100, 500}},
        {Kind::TouchMove, wheel, {100, 500 + drag}},
        {Kind::TouchUp, wheel, {100, 500 + drag}}}},
      {R"({"type":"key","key":"Escape"})", {{Kind::Back}}},
      {R"({"type":"key","key":"a"})", {}},
      {R"({"type":"text","text":"hé"})", {{Kind::Text, 0, {}, "hé"}}},
      {R"({"type":"step"})", {{Kind::Step}}},
      {R"({"type":"orientation","value":"LandscapeLeft"})",
       {{Kind::Orientation, 0, {}, "LandscapeLeft"}}},
      {R"({"type":"orientation"})", {}},
      {R"({"type":"pointer","phase":"hover","id":1})", {}},
      {"not json", {}},
      {R"(["pointer"])", {}},
  };
  for (const auto& c : cases) {
    const auto got = morvane::tools::parseViewMessage(c.message);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.message;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << c.message;
      EXPECT_EQ(got[i].finger, c.expected[i].finger) << c.message;
      EXPECT_FLOAT_EQ(got[i].position.x, c.expected[i].position.x) << c.message;
      EXPECT_FLOAT_EQ(got[i].position.y, c.expected[i].position.y) << c.message;
      EXPECT_EQ(got[i].text, c.expected[i].text) << c.message;
    }
  }
}

// A screen whose bottom half is red and top half blue (rows run from the bottom).
RenderTarget halves(int width, int height) {
  // Starts fully blue and opaque; the loop then paints the lower half and leaves the alpha bytes
  // alone.
  RenderTarget target(width, height, {0, 0, 1, 1});
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width; ++x) {
      // Four bytes a pixel, row after row: in a 64-wide target, x 2 on row 1 starts at byte (64 +
      // 2) * 4 = 264. The cast comes before the multiplication so that it is done in size_t.
      auto* p = &target.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = 255, p[1] = 0, p[2] = 0;
    }
  return target;
}

TEST(ViewFrames, ShrinkAveragesBlocksAndJpegRowsRunFromTheTop) {
  // The factor brings a screen down to 540x960 or its sideways form: 1080 / 540 = 2 and 2160 / 540
  // = 4, while a screen already that size keeps 1.
  EXPECT_EQ(morvane::tools::viewScaleFactor(1080, 1920), 2);
  EXPECT_EQ(morvane::tools::viewScaleFactor(1920, 1080), 2);
  EXPECT_EQ(morvane::tools::viewScaleFactor(540, 960), 1);
  EXPECT_EQ(morvane::tools::viewScaleFactor(2160, 3840), 4);

  // Columns 0 and 2 of the first row are lit, which puts one lit pixel into each 2x2 block, so
  // both shrunken pixels must come out the same.
  RenderTarget checker(4, 2, {0, 0, 0, 1});
  for (int x = 0; x < 4; x += 2) checker.rgba[static_cast<std::size_t>(x) * 4] = 200;  // row 0
  const auto small = morvane::tools::shrinkBy(checker, 2);
  ASSERT_EQ(small.width, 2);
  ASSERT_EQ(small.height, 1);
  EXPECT_EQ(small.rgba[0], 50);  // one of four pixels at 200
  EXPECT_EQ(small.rgba[4], 50);
  EXPECT_EQ(small.rgba[3], 255);

  const auto jpeg =
      morvane::tools::encodeViewFrame(halves(64, 64), morvane::tools::ViewFormat::Jpeg);
  ASSERT_TRUE(jpeg) << jpeg.error();
  tjhandle decoder = tjInitDecompress();
  std::vector<unsigned char> rgb(64 * 64 * 3);
  // A pitch of 0 tells TurboJPEG that the rows are packed without padding, which matches the 64 *
  // 64 * 3 buffer.
  ASSERT_EQ(tjDecompress2(decoder, jpeg.value().data(), jpeg.value().size(), rgb.data(), 64, 0, 64,
                          TJPF_RGB, 0),
            0);
  tjDestroy(decoder);
  // The picture's first row is the top of the screen: blue.
  EXPECT_LT(rgb[0], 40);
  // JPEG is lossy, so the colours are checked against wide limits and not for exact values.
  EXPECT_GT(rgb[2], 200);
  // Offset of the last row's first pixel, 63 * 64 * 3 = 12096; it must be red, the bottom of the
  // screen.
  const std::size_t lastRow = 63 * 64 * 3;
  EXPECT_GT(rgb[lastRow], 200);
  EXPECT_LT(rgb[lastRow + 2], 40);
}

// The next picture the viewer gets, passing status messages by; nullopt when none comes.
std::optional<std::string> nextPicture(WebSocketClient& socket, std::chrono::milliseconds limit) {
  // The limit covers the whole search, so a steady flow of status messages cannot extend it.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Short reads let the loop look at the clock again. Text messages read here are dropped, so a
    // test that wants a status has to read the socket itself.
    auto message = socket.read(std::chrono::milliseconds(50));
    if (message && message->binary) return message->data;
  }
  return std::nullopt;
}

// Gives each test a started server on a free port with a known token, so requests can be written
// out in full.
class ViewServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 asks for a free port, so the base address can be built only after the start.
    ASSERT_TRUE(server.start(0).ok());
    base = "http://127.0.0.1:" + std::to_string(server.port());
  }
  ViewServer server{"fixedtoken"};
  std::string base;
  HttpClient http;
};

TEST_F(ViewServerTest, EveryRequestNeedsTheToken) {
  EXPECT_EQ(server.address(), base + "/?token=fixedtoken");
  // Near misses as well as a missing token: an empty value, the right token with one more letter,
  // and a parameter whose name merely begins with "token".
  for (const std::string target : {"/", "/?token=", "/?token=fixedtokenX", "/snapshot.png",
                                   "/ws?token=wrong", "/?tokens=fixedtoken"})
    EXPECT_EQ(http.get(base + target).status, 403) << target;
  const auto page = http.get(base + "/?token=fixedtoken");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<canvas id=\"screen\""), std::string::npos);
  // Nothing from outside the binary.
  EXPECT_EQ(page.body.find("http://"), std::string::npos);
  EXPECT_EQ(page.body.find("https://"), std::string::npos);
  // No picture yet: the snapshot says why.
  EXPECT_EQ(http.get(base + "/snapshot.png?token=fixedtoken").status, 503);

  WebSocketClient refused;
  EXPECT_FALSE(refused.connect(server.port(), "/ws?token=nope"));
  // A refused socket must not count as a viewer.
  EXPECT_FALSE(server.hasViewers());
}

// Follows one viewer through its life: a first picture, an unchanged screen, a changed one, the
// snapshot, a status, input and the close. The counters are totals, so the steps depend on their
// order.
TEST_F(ViewServerTest, PicturesGoOutOnlyWhenTheScreenChangesAndInputComesBack) {
  WebSocketClient viewer;
  ASSERT_TRUE(viewer.connect(server.port(), "/ws?token=fixedtoken&format=png")) << viewer.error();
  // The server may count the viewer a moment after the handshake is over, so this waits up to
  // about a second before the first frame is published.
  for (int i = 0; i < 100 && !server.hasViewers(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(server.hasViewers());

  server.publishFrame(halves(1080, 1920));
  const auto first = nextPicture(viewer, std::chrono::seconds(5));
  ASSERT_TRUE(first);
  // PNG, shrunk to 540x960.
  ASSERT_GT(first->size(), 24u);
  EXPECT_EQ(first->substr(1, 3), "PNG");
  EXPECT_EQ(
      static_cast<unsigned char>((*first)[18]) * 256 + static_cast<unsigned char>((*first)[19]),
      540);

  // The same screen again: it must be counted as unchanged and send nothing.
  server.publishFrame(halves(1080, 1920));
  for (int i = 0; i < 200 && server.unchangedFrames() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.unchangedFrames(), 1u);
  EXPECT_FALSE(nextPicture(viewer, std::chrono::milliseconds(300)));

  auto changed = halves(1080, 1920);
  // Changes one byte, the red of the bottom-left pixel from 255 to 7, which must be enough to
  // count as a new picture.
  changed.rgba[0] = 7;
  server.publishFrame(std::move(changed));
  EXPECT_TRUE(nextPicture(viewer, std::chrono::seconds(5)));
  // Three frames were published but only the first and the changed one were encoded for the
  // viewer.
  EXPECT_EQ(server.picturesEncoded(), 2u);

  // The snapshot is the whole-size screen.
  const auto snapshot = http.get(base + "/snapshot.png?token=fixedtoken");
  ASSERT_EQ(snapshot.status, 200);
  EXPECT_EQ(snapshot.header("Content-Type"), "image/png");
  // The same two width bytes as above, now 4 * 256 + 56 = 1080, so the shrinking done for the
  // viewer does not touch the snapshot.
  EXPECT_EQ(static_cast<unsigned char>(snapshot.body[18]) * 256 +
                static_cast<unsigned char>(snapshot.body[19]),
            1080);

  server.publishStatus({.frame = 42, .paused = true, .orientation = "Portrait"});
  server.addLogLine("bingo: hello\n");
  bool sawStatus = false;
  // Frame number and log line must be in one message. Other messages may come first, so the loop
  // reads on until one holds both. The log entry is expected without the newline it was added
  // with.
  for (int i = 0; i < 40 && !sawStatus; ++i) {
    auto message = viewer.read(std::chrono::milliseconds(100));
    sawStatus = message && !message->binary &&
                message->data.find("\"frame\":42") != std::string::npos &&
                message->data.find("\"log\":[\"bingo: hello\"]") != std::string::npos;
  }
  EXPECT_TRUE(sawStatus);

  ASSERT_TRUE(viewer.send(R"({"type":"pointer","phase":"down","id":2,"x":5,"y":6})"));
  ASSERT_TRUE(viewer.send(R"({"type":"pause"})"));
  std::vector<ViewCommand> commands;
  // The two messages can arrive apart, so commands are gathered over several rounds. Their order
  // must be that in which the viewer sent them.
  for (int i = 0; i < 50 && commands.size() < 2; ++i) {
    server.waitForCommands(std::chrono::milliseconds(100));
    for (auto& command : server.takeCommands()) commands.push_back(command);
  }
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, Kind::TouchDown);
  EXPECT_EQ(commands[0].finger, 2);
  EXPECT_FLOAT_EQ(commands[0].position.y, 6);
  EXPECT_EQ(commands[1].kind, Kind::Pause);

  viewer.close();
  // The server learns of the close in its own time, so the viewer count is polled.
  for (int i = 0; i < 200 && server.hasViewers(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(server.hasViewers());
}

// Waits for a status message that holds the text.
bool statusWith(WebSocketClient& viewer, const std::string& text) {
  // Up to 50 reads of 100 ms, about five seconds. Messages that do not match are used up on the
  // way.
  for (int i = 0; i < 50; ++i) {
    auto message = viewer.read(std::chrono::milliseconds(100));
    if (message && !message->binary && message->data.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ViewLink, PauseHoldsTheFrameLoopUntilAStepOrResumeAndInputReachesTheEngine) {
  morvane::engine::RuntimeOptions options;
  options.profile.screen.width = 64;
  options.profile.screen.height = 32;
  options.realtime = true;  // as under --view: the held time would show in the frame times
  morvane::engine::Runtime runtime(options);
  // Input is one instance for the whole test program, so touches left by an earlier test are
  // cleared first.
  morvane::engine::Input::instance().clear();
  ViewServer server;
  ASSERT_TRUE(server.start(0).ok());
  // Declared after the runtime and the server it refers to, so it is destroyed before them.
  morvane::tools::ViewLink link(runtime, server);
  WebSocketClient viewer;
  ASSERT_TRUE(viewer.connect(server.port(), "/ws?token=" + server.token())) << viewer.error();
  for (int i = 0; i < 100 && !server.hasViewers(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The three messages are sent before the first frame runs, so that frame takes the orientation
  // and the touch together with the pause.
  ASSERT_TRUE(viewer.send(R"({"type":"orientation","value":"LandscapeLeft"})"));
  ASSERT_TRUE(viewer.send(R"({"type":"pointer","phase":"down","id":7,"x":3,"y":4})"));
  ASSERT_TRUE(viewer.send(R"({"type":"pause"})"));
  server.waitForCommands(std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all three are in

  // The frame that took the pause is held at its end until the viewer steps; the step runs one
  // more frame, held again until the viewer resumes.
  std::atomic<int> sent{0};
  // A held runtime.step() blocks this thread, so another one has to play the viewer. It alone uses
  // the socket until it is joined.
  std::thread other([&] {
    EXPECT_TRUE(statusWith(viewer, "\"paused\":true"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the message goes out, so when the message releases the frame the main thread
    // already sees the new value.
    sent = 1;
    viewer.send(R"({"type":"step"})");
    // Longer than the 0.25 s limit checked at the end, so a hold counted as frame time would fail
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sent = 2;
    viewer.send(R"({"type":"resume"})");
  });
  runtime.step();
  // The value 1 means that the first frame ended with the step command: not earlier, at the pause,
  // and not later, at the resume.
  EXPECT_EQ(sent.load(), 1);
  EXPECT_EQ(runtime.time().frameCount, 1);
  EXPECT_EQ(runtime.profile().screen.orientation, "LandscapeLeft");
  ASSERT_TRUE(morvane::engine::Input::instance().hasPending());
  const auto touch = morvane::engine::Input::instance().takePending();
  EXPECT_EQ(touch.finger, 7);
  EXPECT_FLOAT_EQ(touch.position.y, 4);
  // This is the one frame that the step command allowed; it is held in turn, so it returns after
  // sent has become 2.
  runtime.step();
  EXPECT_EQ(sent.load(), 2);
  // The socket and sent belong to the other thread until here.
  other.join();
  // The 300 ms held before the resume are not one long frame.
  runtime.step();
  EXPECT_LT(runtime.time().unscaledDeltaTime, 0.25);
  viewer.close();
}

// Checks the path of typed text from the page's messages through the link into the focused field,
// and that Escape undoes the whole edit.
TEST(ViewLink, TypedKeysGoToTheFieldBeingEditedAndEscapeCancelsIt) {
  morvane::engine::Runtime runtime(morvane::engine::RuntimeOptions{});
  morvane::engine::Input::instance().clear();
  auto& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<morvane::engine::Canvas>();
  auto& field =
      runtime.scene().create("Field", &canvas).addComponent<morvane::engine::InputField>();
  field.setText("was");
  // Starts the edit, which makes "was" the text that Escape brings back at the end.
  field.activate();
  ViewServer server;
  ASSERT_TRUE(server.start(0).ok());
  morvane::tools::ViewLink link(runtime, server);
  WebSocketClient viewer;
  ASSERT_TRUE(viewer.connect(server.port(), "/ws?token=" + server.token())) << viewer.error();
  // What the page sends for the keys "h", "i", Backspace, "!".
  for (const char* text : {"h", "i", "\\b", "!"})
    ASSERT_TRUE(viewer.send(std::string(R"({"type":"text","text":")") + text + "\"}"));
  // Frames until the viewer's commands have all come in (bounded).
  const auto stepUntil = [&](const auto& done) {
    // Each round gives commands up to 10 ms to arrive and then runs a frame, in which the link
    // hands them on. If the condition is not met in 200 rounds the loop just ends, and the checks
    // after it report the failure.
    for (int i = 0; i < 200 && !done(); ++i) {
      server.waitForCommands(std::chrono::milliseconds(10));
      runtime.step();
    }
  };
  stepUntil([&] { return field.text().ends_with("!"); });  // the last key sent
  // The keys follow the old text: "wash", "washi", "wash" after the backspace, then "wash!".
  EXPECT_EQ(field.text(), "wash!");
  EXPECT_TRUE(field.isFocused());
  ASSERT_TRUE(viewer.send(R"({"type":"key","key":"Escape"})"));
  stepUntil([&] { return !field.isFocused(); });
  EXPECT_FALSE(field.isFocused());
  EXPECT_EQ(field.text(), "was") << "Escape puts back the text of when the edit began";
  viewer.close();
}

TEST(MorvaneRunView, APortIsPickedWhenNoneIsGivenAndARunWithoutTheFlagHasNoView) {
  TempDir dir;
  const std::string app = std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/apps/view_button";
  const auto viewed =
      morvane::testing::runProcess({morvane::testing::morvaneBinary(), "run", app, "--data",
                                    (dir / "data").string(), "--view", "--frames", "2"});
  EXPECT_EQ(viewed.exitCode, 0) << viewed.err;
  const auto at = viewed.out.find("view: http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << viewed.out;
  EXPECT_NE(viewed.out.substr(at + 23, 2), "0/");
  const auto plain =
      morvane::testing::runProcess({morvane::testing::morvaneBinary(), "run", app, "--data",
                                    (dir / "data").string(), "--frames", "2"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  // Without the flag no address is printed, although the app and its data folder are the same.
  EXPECT_EQ(plain.out.find("view:"), std::string::npos);
}

// The app the browser test plays: a folder with a button that changes a text, where the
// button sits (fractions of the screen from its top-left corner) and the line its script
// prints when clicked. MORVANE_VIEW_APP="FOLDER:X:Y:LINE" points it at another app.
struct ButtonApp {
  std::string folder = std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/apps/view_button";
  double x = 0.5, y = 0.604;
  std::string clickedLine = "hello: clicked";
};

ButtonApp buttonApp() {
  ButtonApp app;
  const char* setting = std::getenv("MORVANE_VIEW_APP");
  // An unset variable and an empty one both mean the built-in app.
  if (!setting || !*setting) return app;
  std::string text = setting;
  // Each search starts behind the colon found before it. "app:0.5:0.25:hello: clicked" gives the
  // folder "app", the place 0.5 and 0.25, and the line "hello: clicked".
  const auto first = text.find(':'), second = text.find(':', first + 1),
             third = text.find(':', second + 1);
  if (third == std::string::npos) return app;
  app.folder = text.substr(0, first);
  app.x = std::stod(text.substr(first + 1, second - first - 1));
  app.y = std::stod(text.substr(second + 1, third - second - 1));
  // Takes everything after the third colon, so the printed line may hold colons of its own; the
  // folder may not.
  app.clickedLine = text.substr(third + 1);
  return app;
}

// A sum over the canvas's pixels: it changes when the picture shown does.
const char* const kCanvasSum =
    "(() => { const c = document.getElementById('screen');"
    " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
    " let s = 0; for (let i = 0; i < d.length; i += 4) s = (s + d[i] * 3 + d[i + 1] * 5 + d[i + 2] "
    "* 7) % 1000000007;"
    " return s; })()";

// Plays the whole way round: a click on the page's canvas goes to the run, its script prints a
// line, and the changed screen comes back as a new picture.
TEST(ViewInBrowser, ClickingTheButtonOnThePageChangesTheText) {
  if (HeadlessBrowser::program().empty())
    GTEST_SKIP() << "no Chromium installed (Debian package chromium; ./run setup installs it)";
  const ButtonApp app = buttonApp();
  TempDir dir;
  // Port 0 has a free port picked, and --seconds ends the run by itself if the test stops early.
  ChildProcess run({morvane::testing::morvaneBinary(), "run", app.folder, "--data",
                    (dir.path() / "data").string(), "--view", "0", "--seconds", "90"});
  const std::string line = run.waitForLine("view: http://127.0.0.1:", std::chrono::seconds(20));
  ASSERT_FALSE(line.empty()) << "the run printed no view address";
  const std::string url = line.substr(line.find("http://"));
  // The address without its token, for the requests that must be refused.
  const std::string origin = url.substr(0, url.find("/?token="));

  HttpClient http;
  EXPECT_EQ(http.get(origin + "/").status, 403);
  EXPECT_EQ(http.get(origin + "/ws").status, 403);

  auto browser = HeadlessBrowser::open(url, dir.path() / "browser");
  ASSERT_TRUE(browser) << HeadlessBrowser::why();
  // The page's object is tested first because the expression may be evaluated before the page's
  // script has made it.
  ASSERT_TRUE(browser->waitFor("window.morvaneView && window.morvaneView.pictures > 0",
                               std::chrono::seconds(30)))
      << "no picture reached the page";
  // The first pictures may still show start-up; the button's screen is there once a status
  // says frames are running.
  ASSERT_TRUE(browser->waitFor("window.morvaneView.status && window.morvaneView.status.frame > 5",
                               std::chrono::seconds(10)));
  // A moment for the screen to settle, so that the sum taken next is not that of a picture about
  // to be replaced.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = browser->evaluate(kCanvasSum);
  ASSERT_TRUE(before);
  // The canvas can be shown at another size than its pixels, so the click is placed by its
  // rectangle on the page. With left 10, width 540 and x 0.5 it lands at 10 + 270 = 280.
  const auto box = browser->evaluate(
      "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
      " return [r.left, r.top, r.width, r.height]; })()");
  ASSERT_TRUE(box);
  const auto rect = nlohmann::json::parse(*box);
  const double left = rect[0], top = rect[1], width = rect[2], height = rect[3];
  // Read before the click, so that a picture caused by the click is counted as new.
  const auto picturesBefore = browser->evaluate("window.morvaneView.pictures");
  ASSERT_TRUE(browser->click(left + app.x * width, top + app.y * height));

  // The script saw the click (its line on the run's console) ...
  EXPECT_FALSE(
      run.waitForLine(app.clickedLine, std::chrono::seconds(10), ChildProcess::Stream::Err).empty())
      << "the click did not reach the script";
  // ... and the page shows a new picture.
  EXPECT_TRUE(browser->waitFor("window.morvaneView.pictures > " + picturesBefore.value_or("0"),
                               std::chrono::seconds(10)));
  std::optional<std::string> after;
  // A new picture need not show the click yet, so the canvas itself is compared until its sum
  // differs, for 50 rounds with 100 ms between them.
  for (int i = 0; i < 50; ++i) {
    after = browser->evaluate(kCanvasSum);
    if (after && after != before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(after, before) << "the picture on the page did not change";
  // Saves the final page when the variable names a file; it changes nothing in the test otherwise.
  if (const char* shot = std::getenv("MORVANE_VIEW_SCREENSHOT"); shot && *shot) {
    EXPECT_TRUE(browser->screenshot(shot));
  }

  browser.reset();
  run.signal(SIGINT);
  const auto ended = run.wait(std::chrono::seconds(20));
  // 130 is 128 + 2, the usual exit code for a program ended by SIGINT.
  EXPECT_EQ(ended.exitCode, 130) << ended.err;
}

// The author's loop on the hello example: `morvane dev` on a copy of it, the button clicked on
// the page, then a script edited and saved: the page shows the new words, in the picture and in
// its log, and a script that does not compile is reported there too.
TEST(ViewInBrowser, EditingAScriptUnderDevShowsTheChangeOnThePage) {
  if (HeadlessBrowser::program().empty())
    GTEST_SKIP() << "no Chromium installed (Debian package chromium; ./run setup installs it)";
  TempDir dir;
  const fs::path src = dir / "hello";
  // Works on a copy because the test rewrites one of its scripts.
  fs::copy(fs::path(MORVANE_SOURCE_DIR) / "examples/hello", src, fs::copy_options::recursive);
  ChildProcess dev({morvane::testing::morvaneBinary(), "dev", src.string(), "--out",
                    (dir / "work").string(), "--view", "0"});
  const std::string line = dev.waitForLine("view: http://127.0.0.1:", std::chrono::seconds(20));
  ASSERT_FALSE(line.empty()) << "morvane dev printed no view address";
  using Err = ChildProcess::Stream;
  // The greeting on the run's error stream shows that the game's screen is up before the browser
  // is opened.
  ASSERT_FALSE(
      dev.waitForLine("hello: screen shows \"Hello, world\"", std::chrono::seconds(30), Err::Err)
          .empty());
  auto browser = HeadlessBrowser::open(line.substr(line.find("http://")), dir / "browser");
  ASSERT_TRUE(browser) << HeadlessBrowser::why();
  ASSERT_TRUE(browser->waitFor("window.morvaneView && window.morvaneView.pictures > 0",
                               std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Waits until the picture differs from all those given; returns its sum.
  const auto newPicture = [&](const std::vector<std::string>& seen) {
    // Returns an empty optional when no new picture turns up within 100 rounds, so callers can
    // test the result directly.
    std::optional<std::string> sum;
    for (int i = 0; i < 100; ++i) {
      sum = browser->evaluate(kCanvasSum);
      // Compared with the whole list and not just the last picture, so that a return to an older
      // screen is not taken for the edited one.
      if (sum && std::find(seen.begin(), seen.end(), *sum) == seen.end()) return sum;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::optional<std::string>();
  };
  const auto greeting = browser->evaluate(kCanvasSum);
  ASSERT_TRUE(greeting);

  // The hello button: 200 pixels below the middle of the 540x960 screen.
  const auto box = browser->evaluate(
      "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
      " return [r.left, r.top, r.width, r.height]; })()");
  ASSERT_TRUE(box);
  const auto rect = nlohmann::json::parse(*box);
  const double left = rect[0], top = rect[1], width = rect[2], height = rect[3];
  // The middle of 960 is 480, and 480 + 200 = 680 pixels from the top, so the fraction is 680 /
  // 960, about 0.71.
  ASSERT_TRUE(browser->click(left + 0.5 * width, top + (680.0 / 960) * height));
  EXPECT_FALSE(dev.waitForLine("hello: tapped", std::chrono::seconds(10), Err::Err).empty());
  const auto tapped = newPicture({*greeting});
  ASSERT_TRUE(tapped) << "the click did not change the picture";

  // The edit: new words, saved.
  std::ofstream(src / "update/lua/Logic/Words.lua", std::ios::trunc)
      << "Words = {greeting = \"Edited live\", content = \"3\", tapped = \"Tapped again\"}\n";
  // The same dev process must pick up the saved file; nothing restarts it here.
  EXPECT_FALSE(
      dev.waitForLine("hello: screen shows \"Edited live\"", std::chrono::seconds(10), Err::Err)
          .empty())
      << "the edit did not reach the game";
  // The picture must differ from the greeting and from the tapped screen, both of which were on
  // the page before the edit.
  EXPECT_TRUE(newPicture({*greeting, *tapped})) << "the page does not show the edited screen";
  EXPECT_TRUE(browser->waitFor(
      "window.morvaneView.status.log.join('\\n').includes('screen shows \"Edited live\"')",
      std::chrono::seconds(10)));

  std::ofstream(src / "update/lua/Logic/Words.lua", std::ios::trunc) << "Words = {\n  x = 1\n  y\n";
  // The notice may be missing from the status, so an empty string takes its place before the
  // search.
  EXPECT_TRUE(browser->waitFor(
      "(window.morvaneView.status.notice || '').includes('update/lua/Logic/Words.lua:3:')",
      std::chrono::seconds(10)))
      << "the page does not report the script that does not compile";
  // Mended, the notice goes.
  std::ofstream(src / "update/lua/Logic/Words.lua", std::ios::trunc)
      << "Words = {greeting = \"Mended\", content = \"4\", tapped = \"Tapped\"}\n";
  // An empty notice, not a missing one, is what the page must hold once the script compiles again.
  EXPECT_TRUE(
      browser->waitFor("window.morvaneView.status.notice === ''", std::chrono::seconds(10)));
  // The game must also run the mended script, so a broken save does not stop later edits from
  // getting through.
  EXPECT_FALSE(dev.waitForLine("hello: screen shows \"Mended\"", std::chrono::seconds(10), Err::Err)
                   .empty());

  // The browser is closed before the server behind its page is stopped.
  browser.reset();
  dev.signal(SIGINT);
  EXPECT_EQ(dev.wait(std::chrono::seconds(20)).exitCode, 130);
}

}  // namespace
