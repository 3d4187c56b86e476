#include "kiln/stream/stream_filter.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "example_pipeline.h"
#include "pool_probe.h"

namespace orvtest {
namespace {

using kiln::stream::kNoTimeLimit;

// Source -> relay -> sink with small pools, so that back-pressure, chunk
// splitting and buffer hand-over happen on every file: the relay's pool has
// 4 buffers of 64 bytes, the sink's 3 of 48 bytes. Every test ends with no
// record left alive.
class StreamFilterChain : public ::testing::Test {
 protected:
  void SetUp() override {
    alive_before_ = example_items_alive;
    ASSERT_TRUE(source_.Prepare(16, 1, false));
    ASSERT_TRUE(relay_.Prepare(64, 4, false));
    ASSERT_TRUE(sink_.Prepare(48, 3, false));
    source_.Connect(&relay_);
    relay_.Connect(&sink_);
  }
  void TearDown() override {
    source_.Stop();
    source_.ClearErrors();
    relay_.ClearErrors();
    sink_.ClearErrors();
    source_.Cleanup();
    EXPECT_EQ(example_items_alive, alive_before_);
  }

  void ExpectAllBuffersBack() {
    EXPECT_EQ(CountFreeBuffers(relay_.Pool()), 4u);
    EXPECT_EQ(CountFreeBuffers(sink_.Pool()), 3u);
  }

  long alive_before_ = 0;
  ExampleSource source_;
  ExampleRelay relay_;
  ExampleSink sink_;
};

TEST_F(StreamFilterChain, CarriesEveryFileWholeAndInOrder) {
  const std::vector<std::pair<std::string, std::uint64_t>> files = {
      {"empty", 0}, {"one", 1}, {"just-under", 63}, {"exact", 64}, {"long", 64 * 9 + 5}};
  ASSERT_TRUE(source_.Start());
  for (const auto& [name, size] : files) EXPECT_TRUE(source_.Push(NewExampleItem(source_, name, size)));
  source_.Finish();

  EXPECT_TRUE(source_.IsIdle(true));
  const auto received = sink_.Files();
  for (const auto& [name, size] : files) EXPECT_EQ(received.at(name), ExampleContent(name, size)) << name;

  // Files do not interleave; each has one first chunk at its start and one
  // last chunk at its end: the empty one of the read that found nothing.
  const auto chunks = sink_.Chunks();
  std::vector<std::string> order;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const bool starts = i == 0 || chunks[i - 1].name != chunks[i].name;
    const bool ends = i + 1 == chunks.size() || chunks[i + 1].name != chunks[i].name;
    EXPECT_EQ(chunks[i].first, starts) << i;
    EXPECT_EQ(chunks[i].last, ends) << i;
    if (starts) order.push_back(chunks[i].name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"empty", "one", "just-under", "exact", "long"}));
  for (const auto& c : chunks) {
    if (c.last) {
      EXPECT_EQ(c.length, 0u) << c.name;
    }
  }
  EXPECT_EQ(source_.ErrorCount() + relay_.ErrorCount() + sink_.ErrorCount(), 0u);
  ExpectAllBuffersBack();
}

TEST_F(StreamFilterChain, FinishOnIdleChainsReturns) {
  source_.Finish();  // not running: nothing to wait for
  ASSERT_TRUE(source_.Start());
  source_.Finish();
  source_.Finish();
  EXPECT_TRUE(source_.IsIdle(true));
  EXPECT_TRUE(source_.IsQueueEmpty());
  EXPECT_FALSE(sink_.IsBusy());
}

TEST_F(StreamFilterChain, PushToAStageThatDoesNotRunDestroysTheItemAndItsBuffer) {
  // Never started.
  EXPECT_FALSE(sink_.Push(NewExampleItem(sink_, "early", 0)));

  ASSERT_TRUE(source_.Start());
  source_.Cancel();
  EXPECT_TRUE(source_.IsStopping());
  // Stopping: a chunk with a buffer of the sink's pool goes back at once.
  EXAMPLEQUEUEITEM* chunk = NewExampleItem(sink_, "late", 0);
  ASSERT_TRUE(sink_.Pool().AcquireBuffer(chunk->buffer));
  chunk->length = 48;
  EXPECT_FALSE(sink_.Push(chunk));
  EXPECT_EQ(CountFreeBuffers(sink_.Pool()), 3u);

  source_.Stop();
  EXPECT_FALSE(source_.IsRunning());
  EXPECT_FALSE(source_.Push(NewExampleItem(source_, "after", 1)));
  EXPECT_TRUE(sink_.Files().empty());
}

TEST_F(StreamFilterChain, StagesWithoutDownstreamFailEveryItemWith87) {
  ExampleSource lonely;
  ExampleRelay lonely_relay;
  ASSERT_TRUE(lonely.Prepare(16, 1, false));
  ASSERT_TRUE(lonely.Start());
  ASSERT_TRUE(lonely_relay.Start());
  lonely.Push(NewExampleItem(lonely, "a", 10));
  lonely.Push(NewExampleItem(lonely, "b", 0));
  lonely_relay.Push(NewExampleItem(lonely_relay, "c", 0));
  lonely.Finish();
  lonely_relay.Finish();

  const auto errors = lonely.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].item->name, "a");
  EXPECT_EQ(errors[1].item->name, "b");
  for (const auto& e : errors) EXPECT_EQ(e.code, plat::ERROR_INVALID_PARAMETER);
  ASSERT_EQ(lonely_relay.ErrorCount(), 1u);
  EXPECT_EQ(lonely_relay.Errors()[0].code, plat::ERROR_INVALID_PARAMETER);

  lonely.ClearErrors();
  EXPECT_EQ(lonely.ErrorCount(), 0u);
  lonely.Stop();
  lonely_relay.Stop();
  lonely_relay.ClearErrors();
}

TEST_F(StreamFilterChain, FailedItemsStayListedWithoutHoldingTheirBuffersAndWorkGoesOn) {
  sink_.FailFile("bad", plat::ERROR_INVALID_DATA);
  ASSERT_TRUE(source_.Start());
  source_.Push(NewExampleItem(source_, "bad", 100));
  source_.Push(NewExampleItem(source_, "throw", 1));
  source_.Push(NewExampleItem(source_, "good", 100));
  source_.Finish();

  std::vector<std::pair<std::string, plat::DWORD>> errors;
  for (const auto& e : sink_.Errors()) {
    EXPECT_EQ(e.item->buffer, nullptr);
    errors.emplace_back(e.item->name, e.code);
  }
  // "bad" arrives as 48 + 16 + 36 bytes and the empty last chunk.
  EXPECT_EQ(errors, (std::vector<std::pair<std::string, plat::DWORD>>{
                        {"bad", plat::ERROR_INVALID_DATA},
                        {"bad", plat::ERROR_INVALID_DATA},
                        {"bad", plat::ERROR_INVALID_DATA},
                        {"bad", plat::ERROR_INVALID_DATA},
                        {"throw", plat::ERROR_NOT_ENOUGH_MEMORY},
                        {"throw", plat::ERROR_NOT_ENOUGH_MEMORY}}));
  EXPECT_EQ(sink_.Files().at("good"), ExampleContent("good", 100));
  ExpectAllBuffersBack();
}

// A long file with the sink held at its gate: the source runs dry of sink
// buffers and waits. Cancel must wake it, every buffer must come back and
// Cleanup must not hang.
TEST_F(StreamFilterChain, CancelInTheMiddleOfALongFileGivesEveryBufferBack) {
  sink_.gate.Close();
  ASSERT_TRUE(source_.Start());
  source_.Push(NewExampleItem(source_, "long", 64 * 1000));
  source_.Push(NewExampleItem(source_, "queued", 10));
  sink_.gate.WaitUntilEntered(1);
  // Sink: one buffer in Process, two queued; relay: four buffers filled.
  while (source_.buffers_taken < 4) std::this_thread::yield();

  source_.Cancel();
  EXPECT_TRUE(source_.WaitThread(kNoTimeLimit));
  EXPECT_TRUE(relay_.WaitThread(kNoTimeLimit));
  sink_.gate.Open();
  source_.Stop();

  EXPECT_FALSE(relay_.IsRunning());
  EXPECT_FALSE(sink_.IsRunning());
  const auto chunks = sink_.Chunks();
  EXPECT_LE(chunks.size(), 1u);
  for (const auto& c : chunks) EXPECT_FALSE(c.last);
  EXPECT_EQ(sink_.Files().count("queued"), 0u);
  EXPECT_EQ(source_.ErrorCount() + relay_.ErrorCount() + sink_.ErrorCount(), 0u);
  ExpectAllBuffersBack();
  source_.Cleanup();
  EXPECT_FALSE(sink_.Pool().HasRegion());
}

TEST_F(StreamFilterChain, WaitIdleTimesOutWhileBusyAndEndsWhenStopped) {
  EXPECT_FALSE(source_.WaitIdle(true, kNoTimeLimit)) << "not running";
  sink_.gate.Close();
  ASSERT_TRUE(source_.Start());
  source_.Push(NewExampleItem(source_, "held", 10));
  sink_.gate.WaitUntilEntered(1);

  EXPECT_FALSE(source_.WaitIdle(true, 30));
  EXPECT_FALSE(source_.IsIdle(true));
  EXPECT_TRUE(source_.IsIdle(false));
  EXPECT_TRUE(source_.WaitIdle(false, 30)) << "the source itself has nothing left";
  EXPECT_FALSE(sink_.WaitIdle(false, 30));
  EXPECT_TRUE(sink_.IsBusy());

  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source_.Cancel();
  });
  EXPECT_TRUE(source_.WaitIdle(true, kNoTimeLimit));
  canceller.join();
  sink_.gate.Open();
  source_.Stop();
  ExpectAllBuffersBack();
}

TEST_F(StreamFilterChain, RecursivePrepareGivesEveryStageTheSamePool) {
  ASSERT_TRUE(source_.Prepare(256, 5, true));
  for (kiln::stream::StreamStage* stage :
       std::initializer_list<kiln::stream::StreamStage*>{&source_, &relay_, &sink_}) {
    EXPECT_EQ(stage->Pool().BufferSize(), 256u);
    EXPECT_EQ(stage->Pool().BufferCount(), 5u);
  }
  // A pool that cannot be created fails the whole preparation.
  EXPECT_FALSE(source_.Prepare(std::uint64_t{1} << 62, 2, true));

  ASSERT_TRUE(source_.Prepare(32, 2, true));
  ASSERT_TRUE(source_.Start());
  EXPECT_FALSE(relay_.Prepare(32, 2, false)) << "a running stage keeps its pool";
  source_.Push(NewExampleItem(source_, "small", 100));
  source_.Finish();
  EXPECT_EQ(sink_.Files().at("small"), ExampleContent("small", 100));
}

TEST_F(StreamFilterChain, ProgressEventsComeFromTheReadingAndTheClosingStage) {
  struct Seen {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::string>> events;
  } seen;
  ASSERT_TRUE(source_.Start());
  EXAMPLEQUEUEITEM* item = NewExampleItem(source_, "f", 100);
  item->user_data = &seen;
  item->callback = [](std::uint32_t event, EXAMPLEQUEUEITEM* chunk, void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard lock(s->mutex);
    s->events.emplace_back(event, chunk->name);
  };
  source_.Push(item);
  source_.Finish();
  EXPECT_EQ(seen.events, (std::vector<std::pair<std::uint32_t, std::string>>{
                             {kiln::stream::kProgressBeginRead, "f"},
                             {kiln::stream::kProgressBeforeClose, "f"},
                             {kiln::stream::kProgressAfterClose, "f"}}));
}

}  // namespace
}  // namespace orvtest
