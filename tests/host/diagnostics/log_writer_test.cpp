/*
 * Exercises the log writer end to end, reading back the files it leaves in a temporary folder.
 * Lines enter through LuaPrint, OnLog, PurePrint or the engine log once Install has run; they are
 * written at once, held for the next Update, or queued when they come from another thread or from
 * inside a write. A counter decides when the writer moves to the next of six files, and the
 * counter store carries count and file index over a restart. The fixture keeps those stored values
 * outside the writer, so that calling configure again acts as a new process.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "engine/engine_log.h"
#include "engine/preferences.h"
#include "engine/runtime.h"
#include "engine/script_error.h"
#include "src/diagnostics/log_writer.h"
#include "src/diagnostics/rolling_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using engine::EngineLog;
using engine::LogLevel;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// A counter store that outlives the writer's copy of it, as stored preferences outlive a run.
class SharedStore : public LogCounterStore {
 public:
  // The writer takes ownership of the store it is given, so this one only forwards to values the
  // fixture shares and can still inspect or preset after a shutdown.
  explicit SharedStore(std::shared_ptr<MemoryCounterStore> values) : values_(std::move(values)) {}
  int GetInt(const std::string& key, int d) override { return values_->GetInt(key, d); }
  void SetInt(const std::string& key, int v) override { values_->SetInt(key, v); }

 private:
  std::shared_ptr<MemoryCounterStore> values_;
};

// A missing file reads as no lines. After the loop, start lies just past the last line end, so any
// text left over is a line written without its end and fails the test.
std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> out;
  std::string text = fs::exists(file) ? readFile(file) : "";
  std::size_t start = 0;
  for (std::size_t i; (i = text.find('\n', start)) != std::string::npos; start = i + 1)
    out.push_back(text.substr(start, i - start));
  EXPECT_EQ(start, text.size()) << "last line of " << file << " has no line end";
  return out;
}

// The text after "yyyy/MM/dd HH:mm:ss.fff\t"; fails the test on a malformed stamp.
std::string body(const std::string& line) {
  // The closing tab belongs to the stamp, so the suffix starts directly with the text, such as ":
  // hello" or "Error: boom".
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\t)");
  std::smatch m;
  if (!std::regex_search(line, m, stamp)) {
    ADD_FAILURE() << "no timestamp: " << line;
    return line;
  }
  return m.suffix();
}

class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::instance().setConsoleEcho(false);
    configure();
  }
  // Shutdown comes while the folder member still exists. The echo switch belongs to the one shared
  // engine log, so it is set back for the tests that follow.
  void TearDown() override {
    LogWriter::Shutdown();
    EngineLog::instance().setConsoleEcho(true);
  }
  void configure() { LogWriter::Configure(dir.path(), std::make_unique<SharedStore>(values)); }
  fs::path file(int index) const { return RollingLog::filePath(dir.path(), index); }

  TempDir dir;
  std::shared_ptr<MemoryCounterStore> values = std::make_shared<MemoryCounterStore>();
};

TEST_F(LogWriterTest, FreshInstallStartsWithTheInitialisationLine) {
  // No Init call is needed: the first print opens the log and writes the initialisation line
  // before its own.
  LogWriter::LuaPrint("hello");
  const auto written = lines(file(0));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(body(written[0]), ": log file init 1");
  EXPECT_EQ(body(written[1]), ": hello");
  EXPECT_EQ(LogWriter::CurrentLogCount(), 3);  // the init line was line 2
  // Only the opening count has been stored; the two lines after it raise the count in memory. The
  // file index is not stored before the first move to another file.
  EXPECT_EQ(values->GetInt("LogCount", -1), 1);
  EXPECT_EQ(values->GetInt("LogFileIndex", -1), -1);

  // The stamp is the current UTC time.
  std::tm parsed{};
  // Parsing stops before the milliseconds, and timegm reads the fields as UTC, so the local time
  // zone of the machine has no effect.
  ASSERT_NE(strptime(written[1].c_str(), "%Y/%m/%d %H:%M:%S", &parsed), nullptr);
  EXPECT_LE(std::abs(std::difftime(timegm(&parsed), std::time(nullptr))), 5.0);
}

TEST_F(LogWriterTest, LineFormatsOfEachKind) {
  LogWriter::Init();
  ASSERT_TRUE(LogWriter::OnLog("boom", "at f (a.lua:3)\nat g (b.lua:9)", LogLevel::Error));
  ASSERT_TRUE(LogWriter::OnLog("bad", "traceback", LogLevel::Exception));
  ASSERT_TRUE(LogWriter::OnLog("careful", "ignored", LogLevel::Warning));
  ASSERT_TRUE(LogWriter::OnLog("note", "", LogLevel::Log));
  ASSERT_TRUE(LogWriter::PurePrint("raw\ttext"));
  LogWriter::Init();  // a second Init does nothing
  const auto written = lines(file(0));
  // Nine lines: the init line, three for the error, two for the exception, and one each for the
  // warning, the note and the raw text. A warning's stack text is dropped, and a pure print gets
  // no stamp.
  ASSERT_EQ(written.size(), 9u);
  EXPECT_EQ(body(written[1]), "Error: boom");
  EXPECT_EQ(written[2], "at f (a.lua:3)");
  EXPECT_EQ(written[3], "at g (b.lua:9)");
  EXPECT_EQ(body(written[4]), "Exception: bad");
  EXPECT_EQ(written[5], "traceback");
  EXPECT_EQ(body(written[6]), "Warning: careful");
  EXPECT_EQ(body(written[7]), "Log: note");
  EXPECT_EQ(written[8], "raw\ttext");
  EXPECT_EQ(LogWriter::CurrentLogCount(), 2 + 5);  // one count per write, not per line
}

TEST_F(LogWriterTest, ScriptErrorsAreRecordedWithTheirTraceback) {
  // Connects the writer to the engine log; the script error reported next arrives without any
  // direct call to the writer.
  LogWriter::Install();
  engine::reportScriptError(
      engine::ScriptError("Logic/PGame.lua:12: attempt to index a nil value",
                          "stack traceback:\n\tLogic/PGame.lua:12: in function 'Start'"),
      "PGame.Start");
  const auto written = lines(file(0));
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(body(written[1]),
            "Exception: PGame.Start: Logic/PGame.lua:12: attempt to index a nil value");
  EXPECT_EQ(written[2], "stack traceback:");
  EXPECT_EQ(written[3], "\tLogic/PGame.lua:12: in function 'Start'");
}

TEST_F(LogWriterTest, RotatesThroughSixFilesAndEmptiesTheNextOne) {
  values->SetInt("LogFileIndex", 2);
  values->SetInt("LogCount", 7996);
  // Left over from an earlier round, to show that a file is emptied when the writer moves into it.
  writeFile(file(3), "old history\n");
  LogWriter::LuaPrint("a");  // init advance: 7997, init line: 7998, "a": 7999
  LogWriter::LuaPrint("b");  // 8000: moves to file 3
  EXPECT_EQ(LogWriter::CurrentFileIndex(), 3);
  EXPECT_EQ(LogWriter::CurrentLogCount(), 1);
  EXPECT_EQ(values->GetInt("LogFileIndex", -1), 3);
  ASSERT_EQ(lines(file(3)).size(), 1u);
  EXPECT_EQ(body(lines(file(3))[0]), ": b");
  EXPECT_EQ(body(lines(file(2)).back()), ": a");

  // After the sixth file the writer returns to the first, emptied.
  values->SetInt("LogFileIndex", 5);
  values->SetInt("LogCount", 7996);
  writeFile(file(0), "stale\n");
  // Configuring again makes the writer read the index and count just stored; until then it would
  // go on with its own values.
  configure();
  LogWriter::LuaPrint("last in five");  // 7999
  LogWriter::LuaPrint("first in zero");
  EXPECT_EQ(LogWriter::CurrentFileIndex(), 0);
  ASSERT_EQ(lines(file(0)).size(), 1u);
  EXPECT_EQ(body(lines(file(0))[0]), ": first in zero");
}

TEST_F(LogWriterTest, AFileHoldsAtMost7999Lines) {
  RollingLog log(dir.path(), *values);
  EXPECT_EQ(log.open(), 1);
  // Counts 2 to 7999 each write a line, which makes 7998. The advance to 8000 moves to file 1 and
  // restarts the count at 1.
  for (;;) {  // as the writer does: count, then write
    log.advance();
    if (log.currentFileIndex() != 0) break;
    ASSERT_TRUE(log.append("zero\n"));
  }
  EXPECT_EQ(lines(file(0)).size(), 7998u);  // count 1 was the opening advance, which writes nothing
  // The advance that changed the file has already counted this line, so here the write comes
  // first: counts 1 to 7999 give 7999 lines.
  do {
    ASSERT_TRUE(log.append("one\n"));
    log.advance();
  } while (log.currentFileIndex() == 1);
  EXPECT_EQ(lines(file(1)).size(), 7999u);
  EXPECT_EQ(log.currentFileIndex(), 2);
  EXPECT_EQ(log.currentLogCount(), 1);
  EXPECT_EQ(log.currentLogPath(), file(2));
}

TEST_F(LogWriterTest, RestartResumesFromTheStoredCount) {
  for (int i = 0; i < 250; ++i) LogWriter::LuaPrint("line " + std::to_string(i));
  // 250 prints on top of the opening count and the init line.
  EXPECT_EQ(LogWriter::CurrentLogCount(), 252);
  EXPECT_EQ(values->GetInt("LogCount", -1), 201);  // stored once per 100 lines

  LogWriter::Shutdown();
  configure();  // a new process over the same stored values
  LogWriter::LuaPrint("after restart");
  const auto written = lines(file(0));
  EXPECT_EQ(body(written[written.size() - 2]), ": log file init 202");
  EXPECT_EQ(LogWriter::CurrentLogCount(), 204);

  // A restart right after a rotation resumes in the new file from its own count.
  values->SetInt("LogFileIndex", 1);
  values->SetInt("LogCount", 7998);
  configure();
  LogWriter::LuaPrint("x");  // the init line reaches 8000: file 2, count 1 stored with the index
  LogWriter::Shutdown();
  configure();
  LogWriter::Init();
  EXPECT_EQ(LogWriter::CurrentFileIndex(), 2);
  // The stored count 1 becomes 2 on opening and 3 with the init line. The 2 reached by "x" was
  // never stored.
  EXPECT_EQ(LogWriter::CurrentLogCount(), 3);
}

TEST_F(LogWriterTest, HoldingModeWritesOneBatchPerUpdate) {
  LogWriter::LuaPrint("direct");
  LogWriter::StartHoldingMode();
  // The count is 3 here: opening, init line, "direct". Held lines must leave it alone until they
  // are written.
  const int before = LogWriter::CurrentLogCount();
  for (int i = 0; i < 10; ++i) LogWriter::LuaPrint("held " + std::to_string(i));
  LogWriter::OnLog("held error", "stack", LogLevel::Error);
  // The error is one held entry although it will take two lines in the file, its text and its
  // stack.
  EXPECT_EQ(LogWriter::HeldLineCount(), 11u);
  EXPECT_EQ(lines(file(0)).size(), 2u);
  ASSERT_TRUE(LogWriter::PurePrint("pure goes at once"));
  EXPECT_EQ(lines(file(0)).back(), "pure goes at once");

  LogWriter::Update();
  EXPECT_EQ(LogWriter::HeldLineCount(), 0u);
  const auto written = lines(file(0));
  // Three lines were there already; the batch adds ten prints and the two lines of the error, in
  // the order they were held.
  ASSERT_EQ(written.size(), 3u + 12u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(body(written[3 + i]), ": held " + std::to_string(i));
  EXPECT_EQ(body(written[13]), "Error: held error");
  EXPECT_EQ(written[14], "stack");
  EXPECT_EQ(LogWriter::CurrentLogCount(), before + 2);  // the pure line and the batch
  LogWriter::Update();                                  // nothing held: nothing counted
  EXPECT_EQ(LogWriter::CurrentLogCount(), before + 2);

  // End writes what is held; lines after it go straight to the file.
  LogWriter::LuaPrint("held at shutdown");
  LogWriter::End();
  EXPECT_EQ(body(lines(file(0)).back()), ": held at shutdown");
  LogWriter::LuaPrint("after end");
  EXPECT_EQ(body(lines(file(0)).back()), ": after end");
}

TEST_F(LogWriterTest, CompressLogArchivesTheExistingFiles) {
  LogWriter::LuaPrint("in file zero");
  writeFile(file(1), "file one\n");
  const std::string archive = LogWriter::CompressLog();
  EXPECT_EQ(archive, (dir / "log.zip").string());
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(z, nullptr);
  // Only files that exist are packed, in index order; the other four of the six are passed over
  // without an error.
  ASSERT_EQ(zip_get_num_entries(z, 0), 2);
  EXPECT_STREQ(zip_get_name(z, 0, 0), "/logfile0.txt");
  EXPECT_STREQ(zip_get_name(z, 1, 0), "/logfile1.txt");
  // Closes the archive without writing anything back to it.
  zip_discard(z);

  // The support side opens it with the standard tool.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    // Checked only where the unzip tool is installed; elsewhere this part is skipped. A non-zero
    // exit code means the tool found something to complain about.
    std::string listing;
    if (std::FILE* pipe = popen(("unzip -l '" + archive + "' 2>&1").c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) listing += buffer;
      EXPECT_EQ(pclose(pipe), 0) << listing;
    }
    EXPECT_NE(listing.find("/logfile0.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("2 files"), std::string::npos) << listing;
  }

  // No folder known (no configuration, no engine): no archive anywhere.
  LogWriter::Shutdown();
  testing::LogCapture capture;
  EXPECT_EQ(LogWriter::CompressLog(), "");
  EXPECT_TRUE(capture.contains("no log folder"));
  EXPECT_FALSE(fs::exists("log.zip"));
}

TEST_F(LogWriterTest, EngineLogLinesFromWorkerThreadsAreWrittenOnTheMainThreadInOrder) {
  LogWriter::Install();
  LogWriter::Init();
  auto worker = [](int id) {
    for (int i = 0; i < 200; ++i)
      EngineLog::instance().log("worker " + std::to_string(id) + " " + std::to_string(i));
  };
  // Both threads log at the same time, so their lines may mix in any way; what must hold is the
  // order within each thread.
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  EXPECT_EQ(lines(file(0)).size(), 1u);  // nothing written off the main thread
  EXPECT_EQ(LogWriter::PendingLineCount(), 400u);

  // A line from the main thread first writes out the queue and then itself, so it lands after all
  // 400 worker lines.
  EngineLog::instance().error("main thread line");
  const auto written = lines(file(0));
  // The init line, the 400 queued lines, and two for the error: its text and an empty stack line.
  ASSERT_EQ(written.size(), 1u + 400u + 2u);
  // Indexed by worker id, with slot 0 unused; each slot holds the number expected next from that
  // worker.
  int next[3] = {0, 0, 0};
  for (std::size_t i = 1; i <= 400; ++i) {
    const std::string text = body(written[i]);
    // "Log: worker " is twelve characters long, so the id is the one at index 12.
    const int id = text[12] - '0';
    ASSERT_TRUE(id == 1 || id == 2) << text;
    EXPECT_EQ(text, "Log: worker " + std::to_string(id) + " " + std::to_string(next[id]++));
  }
  EXPECT_EQ(body(written[401]), "Error: main thread line");

  // Lines still pending at shutdown are written, not dropped.
  std::thread late([] { EngineLog::instance().warning("late worker line"); });
  late.join();
  LogWriter::Shutdown();
  EXPECT_EQ(body(lines(file(0)).back()), "Warning: late worker line");
}

// Logs an engine error from inside the writer, as a failing preferences store would.
class ComplainingStore : public MemoryCounterStore {
 public:
  // Stores the value first, so that counting works as usual, and then logs while the writer is
  // still busy with the line that caused the store.
  void SetInt(const std::string& key, int value) override {
    MemoryCounterStore::SetInt(key, value);
    EngineLog::instance().error("store complains about " + key);
  }
};

TEST_F(LogWriterTest, ALineLoggedFromInsideAWriteIsQueuedNotReentered) {
  LogWriter::Configure(dir.path(), std::make_unique<ComplainingStore>());
  LogWriter::Install();
  LogWriter::LuaPrint("first");  // storing the count logs an error mid-write
  LogWriter::LuaPrint("second");
  const auto written = lines(file(0));
  // Opening stores count 1, which raises the error. It waits in the queue until "first" has been
  // written and then adds two lines. The second print stores nothing, so no further error follows.
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(body(written[0]), ": log file init 1");
  EXPECT_EQ(body(written[1]), ": first");
  EXPECT_EQ(body(written[2]), "Error: store complains about LogCount");
  EXPECT_EQ(written[3], "");  // an error's stack line, empty here
  EXPECT_EQ(body(written[4]), ": second");
}

TEST_F(LogWriterTest, AnUnwritableFolderFailsWithoutRecursionOrCrash) {
  writeFile(dir / "blocker", "a file where the folder should be");
  // A plain file stands where a parent folder is needed, so creating the log folder fails whatever
  // permissions the test runs with.
  LogWriter::Configure(dir / "blocker" / "logs", nullptr);
  LogWriter::LuaPrint("lost quietly");
  // The result converts to false on failure and carries a message with the path, which lets a
  // caller see the loss that LuaPrint passes over.
  const LogWriteResult onLog = LogWriter::OnLog("x", "", LogLevel::Log);
  EXPECT_FALSE(onLog);
  EXPECT_NE(onLog.error.find("blocker/logs/logfile0.txt"), std::string::npos) << onLog.error;
  EXPECT_FALSE(LogWriter::PurePrint("y"));

  LogWriter::Install();
  ::testing::internal::CaptureStderr();
  // The writer cannot log its own failure through the engine log without being called again, so it
  // reports on the console, and only for the first of the two errors.
  EngineLog::instance().error("first failure");
  EngineLog::instance().error("second failure");
  const std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("log writer: cannot open log file"), std::string::npos) << console;
  // First and last occurrence at the same position means there is exactly one.
  EXPECT_EQ(console.find("log writer:"), console.rfind("log writer:")) << "shown once";
}

TEST_F(LogWriterTest, WithTheEngineItUsesTheDataFolderPreferencesAndTheUpdater) {
  LogWriter::Shutdown();  // unconfigured: everything comes from the running engine
  LogWriter::LuaPrint("before the engine exists: nowhere to go");
  // Declared outside the block so the folder outlives the engine and can still be read after it
  // shuts down.
  TempDir data;
  {
    engine::RuntimeOptions options;
    options.dataFolder = data.path();
    engine::Runtime runtime(options);
    LogWriter::Install();
    LogWriter::StartHoldingMode();
    // A second start must not add a second updater object; the root count below stays at one.
    LogWriter::StartHoldingMode();
    ASSERT_NE(runtime.scene().find("LogUpdater"), nullptr);
    EXPECT_EQ(runtime.scene().rootCount(), 1u);

    runtime.step();
    LogWriter::LuaPrint("one");
    EngineLog::instance().warning("two");
    // The line printed before the engine existed is not among them: it was dropped, not kept for
    // later.
    EXPECT_EQ(LogWriter::HeldLineCount(), 3u);  // with the init line
    // The updater object writes the held batch during the engine's step, with no explicit Update
    // call.
    runtime.step();
    EXPECT_EQ(LogWriter::HeldLineCount(), 0u);
    const auto written = lines(data / "logfile0.txt");
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(body(written[2]), "Warning: two");
    EXPECT_EQ(runtime.preferences().getInt("LogCount", -1), 1);

    runtime.scene().loadEmpty();
    runtime.step();
    EXPECT_NE(runtime.scene().find("LogUpdater"), nullptr);  // kept across loads
    LogWriter::LuaPrint("held when the engine shuts down");
  }
  // Read after the block, when destroying the runtime has made the writer put out what it still
  // held.
  EXPECT_EQ(body(lines(data / "logfile0.txt").back()), ": held when the engine shuts down");
}

}  // namespace
}  // namespace morvane
