// FileLock: one holder of a lock file at a time, also across the removal of
// the file by a holder (a deleted task's run lock).

#include "platform/fs/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/scratch_dir.h"

namespace {

using plat::fs::FileLock;

// A process waiting on a lock whose holder removes the file must not end up
// holding the removed file while a third locks the new one of that name.
TEST(FileLock, AWaiterOfADiscardedLockLocksTheFileThePathNamesNow) {
  orvtest::ScratchDir dir;
  const std::string path = dir / "Daily.lock";
  plat::Result<FileLock> holder = FileLock::Acquire(path, FileLock::Wait::No);
  ASSERT_TRUE(holder);
  auto waiter = std::async(std::launch::async, [&path] { return FileLock::Acquire(path, FileLock::Wait::Yes); });
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  holder->Discard(path);
  plat::Result<FileLock> second = waiter.get();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::filesystem::exists(path));
  const plat::Result<FileLock> third = FileLock::Acquire(path, FileLock::Wait::No);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().code(), plat::ERROR_SHARING_VIOLATION);
  second->Discard(path);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
