#include "kiln/buffers/buffer_manager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pool_probe.h"

namespace kiln {
namespace {

using orvtest::CountFreeBuffers;

TEST(BufferManager, RefusesEmptyOrImpossiblePools) {
  const struct {
    std::uint64_t size, count;
  } cases[] = {{0, 4}, {4096, 0}, {0, 0},
               // more than the address space, and a product that overflows
               {std::uint64_t{1} << 40, std::uint64_t{1} << 20},
               {std::uint64_t{1} << 63, 4}};
  for (const auto& c : cases) {
    BufferManager pool;
    EXPECT_FALSE(pool.Initialize(c.size, c.count)) << c.size << " x " << c.count;
    EXPECT_FALSE(pool.HasRegion());
    EXPECT_EQ(pool.BufferSize(), 0u);
    EXPECT_EQ(pool.BufferCount(), 0u);
    std::uint8_t* buffer = reinterpret_cast<std::uint8_t*>(&pool);
    EXPECT_FALSE(pool.AcquireBuffer(buffer));
    EXPECT_EQ(buffer, nullptr);
  }
}

TEST(BufferManager, CarvesPageAlignedBuffersInAddressOrder) {
  BufferManager pool;
  ASSERT_TRUE(pool.Initialize(1000, 5));
  std::uint8_t* first = nullptr;
  ASSERT_TRUE(pool.AcquireBuffer(first));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 4096, 0u);
  for (int i = 1; i < 5; ++i) {
    std::uint8_t* next = nullptr;
    ASSERT_TRUE(pool.AcquireBuffer(next));
    EXPECT_EQ(next, first + i * 1000);
    next[999] = 0xA5;  // the whole buffer is usable
  }
  for (int i = 0; i < 5; ++i) {
    std::uint8_t* b = first + i * 1000;
    ASSERT_TRUE(pool.ReturnBuffer(b));
  }
}

TEST(BufferManager, SingleBufferIsTakenGivenBackAndTakenAgain) {
  BufferManager pool;
  ASSERT_TRUE(pool.Initialize(64, 1));
  std::uint8_t* buffer = nullptr;
  ASSERT_TRUE(pool.AcquireBuffer(buffer));
  std::uint8_t* second = reinterpret_cast<std::uint8_t*>(&pool);
  EXPECT_FALSE(pool.AcquireBuffer(second));
  EXPECT_EQ(second, nullptr);

  std::uint8_t* kept = buffer;
  ASSERT_TRUE(pool.ReturnBuffer(buffer));
  EXPECT_EQ(buffer, nullptr);
  ASSERT_TRUE(pool.AcquireBuffer(buffer));
  EXPECT_EQ(buffer, kept);
  pool.ReturnBuffer(buffer);
}

TEST(BufferManager, GivenBackBuffersComeAfterTheFreeOnesInGiveBackOrder) {
  BufferManager pool;
  ASSERT_TRUE(pool.Initialize(16, 4));
  std::uint8_t* b[4];
  ASSERT_TRUE(pool.AcquireBuffer(b[0]));
  ASSERT_TRUE(pool.AcquireBuffer(b[1]));
  std::uint8_t* const b0 = b[0];
  std::uint8_t* const b1 = b[1];
  pool.ReturnBuffer(b[1]);
  pool.ReturnBuffer(b[0]);

  std::vector<std::uint8_t*> order;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* next = nullptr;
    ASSERT_TRUE(pool.AcquireBuffer(next));
    order.push_back(next);
  }
  EXPECT_EQ(order, (std::vector<std::uint8_t*>{b0 + 32, b0 + 48, b1, b0}));
  for (std::uint8_t* o : order) pool.ReturnBuffer(o);
}

TEST(BufferManager, ReturnChecksWhatItIsGiven) {
  BufferManager pool;
  std::uint8_t outside[16];
  std::uint8_t* foreign = outside;
  EXPECT_FALSE(pool.ReturnBuffer(foreign)) << "no region yet";
  EXPECT_EQ(foreign, outside);

  ASSERT_TRUE(pool.Initialize(16, 2));
  std::uint8_t* none = nullptr;
  EXPECT_TRUE(pool.ReturnBuffer(none));
  EXPECT_FALSE(pool.ReturnBuffer(foreign));
  EXPECT_EQ(foreign, outside);

  std::uint8_t* buffer = nullptr;
  ASSERT_TRUE(pool.AcquireBuffer(buffer));
  std::uint8_t* copy = buffer;
  std::uint8_t* misaligned = buffer + 1;
  EXPECT_FALSE(pool.ReturnBuffer(misaligned));
  ASSERT_TRUE(pool.ReturnBuffer(buffer));
  EXPECT_FALSE(pool.ReturnBuffer(copy)) << "a second give-back would duplicate the buffer";
  EXPECT_EQ(CountFreeBuffers(pool), 2u);
}

// ReleaseAll (and so Initialize and destruction) must not free the region
// while a holder still writes into one of its buffers.
TEST(BufferManager, ReleaseAllAndInitializeWaitForOutstandingBuffers) {
  for (const bool reinitialize : {false, true}) {
    BufferManager pool;
    ASSERT_TRUE(pool.Initialize(128, 3));
    std::uint8_t* held = nullptr;
    ASSERT_TRUE(pool.AcquireBuffer(held));
    std::atomic<bool> given_back{false};
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      held[127] = 1;
      given_back = true;
      pool.ReturnBuffer(held);
    });
    if (reinitialize) {
      ASSERT_TRUE(pool.Initialize(256, 2));
      EXPECT_TRUE(given_back);
      EXPECT_EQ(pool.BufferSize(), 256u);
      EXPECT_EQ(CountFreeBuffers(pool), 2u);
    } else {
      pool.ReleaseAll();
      EXPECT_TRUE(given_back);
      EXPECT_FALSE(pool.HasRegion());
    }
    holder.join();
  }
}

TEST(BufferManager, WaitingTakeWakesOnGiveBackAndOnStop) {
  BufferManager pool;
  ASSERT_TRUE(pool.Initialize(32, 1));
  std::atomic<bool> stop{false};
  PooledBuffer first = pool.WaitForBuffer(stop);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.size(), 32u);

  std::uint8_t* const address = first.data();
  std::thread giver([&] { first.Reset(); });
  PooledBuffer second = pool.WaitForBuffer(stop);
  giver.join();
  ASSERT_TRUE(second);
  EXPECT_EQ(second.data(), address);

  std::thread stopper([&] {
    stop = true;
    pool.WakeWaiters();
  });
  EXPECT_FALSE(pool.WaitForBuffer(stop)) << "the only buffer is held; only the stop ends the wait";
  stopper.join();
}

TEST(BufferManager, WaitingTakeOnAPoolWithoutRegionWakesWhenItGetsOne) {
  BufferManager pool;
  std::atomic<bool> stop{false};
  std::thread initializer([&] { pool.Initialize(8, 2); });
  PooledBuffer buffer = pool.WaitForBuffer(stop);
  initializer.join();
  EXPECT_TRUE(buffer);
}

TEST(BufferManager, PooledBufferGivesBackUnlessReleased) {
  BufferManager pool;
  ASSERT_TRUE(pool.Initialize(8, 2));
  std::atomic<bool> stop{false};
  { PooledBuffer scoped = pool.WaitForBuffer(stop); }
  EXPECT_EQ(CountFreeBuffers(pool), 2u);

  PooledBuffer handed = pool.WaitForBuffer(stop);
  std::uint8_t* raw = handed.Release();
  EXPECT_FALSE(handed);
  EXPECT_EQ(CountFreeBuffers(pool), 1u);
  pool.ReturnBuffer(raw);
}

}  // namespace
}  // namespace kiln
