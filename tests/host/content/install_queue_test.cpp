/*
 * Drives an InstallQueue through a temporary folder: a ticket is reserved, bytes arrive through
 * its submitter, and commit puts them under the target name. Destroying the queue finishes open
 * tickets with an error, while their submitters stay callable.
 */
#include "src/content/install_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/content/md5.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

bool waitFinished(InstallQueue::Ticket& ticket) {
  // Polls up to 500 times 10 ms, about five seconds, so a stuck queue fails the test instead of
  // hanging it.
  for (int i = 0; i < 500 && !ticket.finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ticket.finished();
}

TEST(InstallQueue, BytesSubmittedFromAnotherThreadAreStagedOnceAndLateOnesRefused) {
  testing::TempDir dir;
  const std::string bytes = "content bytes";
  auto queue = std::make_unique<InstallQueue>(2, false);
  auto ticket =
      queue->reserve(dir / "a.brik", static_cast<std::int32_t>(bytes.size()), md5Hex(bytes));
  EXPECT_FALSE(ticket->finished());
  auto submit = queue->submitter(ticket);
  // Joining before the next submit fixes the order: the thread's bytes are certain to be the first
  // submission.
  std::thread([&] { submit(bytes); }).join();
  submit("a second, different body");  // only the first submission counts
  ASSERT_TRUE(waitFinished(*ticket));
  ASSERT_TRUE(ticket->commit().ok()) << ticket->status().error();
  EXPECT_EQ(testing::readFile(dir / "a.brik"), bytes);

  // A transfer may finish after its update ended: its bytes are refused, never written.
  auto late = queue->reserve(dir / "b.brik", static_cast<std::int32_t>(bytes.size()), "");
  auto submitLate = queue->submitter(late);
  queue.reset();
  submitLate(bytes);
  ASSERT_TRUE(late->finished());
  EXPECT_FALSE(late->status().ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "b.brik"));
}

}  // namespace
}  // namespace morvane
