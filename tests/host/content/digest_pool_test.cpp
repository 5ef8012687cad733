/*
 * Checks that a digest pool gives one result per input path in input order, reports a failed read
 * in that file's own entry, and finishes batches that are cancelled or outlive their pool. Inputs
 * are pseudo-random files in a temporary directory, whose bytes are also kept in memory so md5Hex
 * can supply the expected digests. Completion is polled through finished(), either by sleeping on
 * the test thread or by an engine task that advances as the runtime steps.
 */
#include "src/content/digest_pool.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/component.h"
#include "engine/runtime.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Appends to contents in step with the returned paths, so contents must arrive empty for
// contents[i] to match files[i]. The fixed seed repeats the same sizes, 0 to 199999 bytes, on each
// run.
std::vector<fs::path> makeFiles(const testing::TempDir& dir, int count,
                                std::vector<std::string>& contents) {
  std::mt19937 random(3);
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    std::string bytes(static_cast<std::size_t>(random() % 200000), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    auto file = dir / ("f" + std::to_string(i) + ".bin");
    testing::writeFile(file, bytes);
    files.push_back(file);
    contents.push_back(std::move(bytes));
  }
  return files;
}

// Gives up silently after 10000 sleeps of at least 1 ms, so callers must still check finished().
void waitFinished(DigestBatch& batch) {
  for (int i = 0; i < 10000 && !batch.finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DigestPool, DigestsEveryFileInItsPlace) {
  testing::TempDir dir;
  std::vector<std::string> contents;
  auto files = makeFiles(dir, 40, contents);
  // Takes index 40, one past the end of contents, so the digest loop below skips it.
  files.push_back(dir / "missing.bin");
  DigestPool pool(4);
  auto batch = pool.digest(files);
  waitFinished(*batch);
  ASSERT_TRUE(batch->finished());
  ASSERT_EQ(batch->size(), 41u);
  for (std::size_t i = 0; i < contents.size(); ++i)
    EXPECT_EQ(batch->result(i).digest, md5Hex(contents[i])) << files[i];
  EXPECT_FALSE(batch->result(40).ok());
  EXPECT_TRUE(batch->result(40).error.starts_with("md5file() fail, error:"));
  EXPECT_TRUE(pool.digest({})->finished());
}

class Checker : public engine::Component {};

// Parameters, not lambda captures: a coroutine outlives the lambda object that started it.
engine::Task checkTask(DigestPool& pool, const std::vector<fs::path>& files,
                       std::shared_ptr<DigestBatch>& batch, std::int64_t& doneFrame) {
  batch = pool.digest(files);
  // A named condition: g++ 12 mishandles non-trivial temporaries inside a co_await expression.
  std::function<bool()> finished = [&batch] { return batch->finished(); };
  co_await engine::waitUntil(finished);
  // A non-zero value here also ends the test's stepping loop.
  doneFrame = engine::Runtime::current().time().frameCount;
}

TEST(DigestPool, AStepwiseTaskWaitsOnLaterFrames) {
  testing::TempDir dir;
  std::vector<std::string> contents;
  auto files = makeFiles(dir, 20, contents);
  DigestPool pool(2);
  engine::Runtime runtime;
  auto& checker = runtime.scene().create("checker").addComponent<Checker>();
  runtime.step();
  std::int64_t startFrame = runtime.time().frameCount;
  std::int64_t doneFrame = 0;
  std::shared_ptr<DigestBatch> batch;
  checker.startTask(checkTask(pool, files, batch, doneFrame));
  for (int i = 0; i < 5000 && doneFrame == 0; ++i) runtime.step();
  // Strictly greater means the task resumed on a later frame; a timeout leaves 0 and fails too.
  ASSERT_GT(doneFrame, startFrame);
  EXPECT_EQ(batch->result(19).digest, md5Hex(contents[19]));
}

TEST(DigestPool, CancelledAndDroppedWorkStillFinishes) {
  testing::TempDir dir;
  std::vector<std::string> contents;
  auto files = makeFiles(dir, 30, contents);
  std::shared_ptr<DigestBatch> dropped;
  {
    DigestPool pool(1);
    auto cancelled = pool.digest(files);
    cancelled->cancel();
    waitFinished(*cancelled);
    EXPECT_TRUE(cancelled->finished());
    dropped = pool.digest(files);
  }  // the pool ends with work queued
  // No wait here: the batch must already be finished when the pool's destructor returns.
  EXPECT_TRUE(dropped->finished());
}

}  // namespace
}  // namespace morvane
