/*
 * Exercises the queues that pass heap items between threads, the buffers that batch access to
 * them, and the thread and lock classes. Items go in as raw pointers, singly or in batches; the
 * taker deletes what it takes out, while items left inside are deleted with the queue or buffer.
 * The fixture tests share one count of live items, zeroed before a test and expected to be zero
 * after it, so a leak fails a test whose own checks pass. A counting handler shows when a queue
 * notifies its reader. The thread and lock tests at the end do not use the item count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "rutil/Fifo.h"
#include "rutil/Lock.h"
#include "rutil/ThreadIf.h"
#include "rutil/TimeLimitFifo.h"
#include "tests/support/Wait.h"

using namespace resip;

namespace {

// Atomic because items are created in producer threads while the test thread deletes others.
std::atomic<int> gLive{0};

struct Item {
  explicit Item(int v) : value(v) { ++gLive; }
  ~Item() { --gLive; }
  int value;
};

struct CountingHandler : AsyncProcessHandler {
  std::atomic<int> calls{0};
  void handleProcessNotification() override { ++calls; }
};

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override { gLive = 0; }
  // Runs after the test body has ended, so queues and buffers local to it have already deleted
  // what they held.
  void TearDown() override { EXPECT_EQ(gLive.load(), 0) << "items leaked or double-freed"; }
};

TEST_F(FifoTest, InterruptorOnlyOnEmptyToOne) {
  // Declared before the fifo, so it outlives the fifo that points to it.
  CountingHandler h;
  Fifo<Item> fifo(&h);
  fifo.add(new Item(1));
  fifo.add(new Item(2));
  EXPECT_EQ(h.calls, 1);
  delete fifo.getNext(-1);
  fifo.add(new Item(3));  // still one queued: no notification
  EXPECT_EQ(h.calls, 1);
  delete fifo.getNext(-1);
  delete fifo.getNext(-1);
  ASSERT_TRUE(fifo.empty());
  fifo.add(new Item(4));
  EXPECT_EQ(h.calls, 2);

  std::deque<Item*> batch{new Item(5), new Item(6)};
  fifo.addMultiple(batch);  // fifo not empty: nothing
  EXPECT_EQ(h.calls, 2);
  // Drops items 4, 5 and 6. The fifo is then empty, so the next batch of two counts as one step
  // from empty and gives one call, the third.
  fifo.clear();
  std::deque<Item*> batch2{new Item(7), new Item(8)};
  fifo.addMultiple(batch2);
  EXPECT_EQ(h.calls, 3);
  EXPECT_TRUE(batch2.empty());

  fifo.setInterruptor(nullptr);
  fifo.clear();
  // This add goes from empty to one and would be the fourth call, but no handler is set any more.
  // Item 9 is deleted with the fifo.
  fifo.add(new Item(9));
  EXPECT_EQ(h.calls, 3);
}

TEST_F(FifoTest, TakeWaitRules) {
  Fifo<Item> fifo;
  EXPECT_EQ(fifo.getNext(-1), nullptr);  // negative: no wait
  EXPECT_EQ(fifo.getNext(20), nullptr);  // timed: gives up
  std::thread producer([&] { fifo.add(new Item(42)); });
  // The producer may add before or after this wait begins; the item has to come back either way.
  Item* got = fifo.getNext(0);  // 0: until something arrives
  producer.join();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->value, 42);
  delete got;

  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fifo.add(new Item(7));
  });
  // The limit is far above the 10 ms delay, so the item ends the wait, not the clock.
  std::unique_ptr<Item> timed(fifo.getNext(5000));
  late.join();
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->value, 7);
}

TEST_F(FifoTest, RemainingItemsDeletedWithFifoAndBuffers) {
  {
    Fifo<Item> fifo;
    for (int i = 0; i < 20; ++i) fifo.add(new Item(i));
    // Declared after the fifo and so destroyed first, while the fifo still exists. Of the 20 items
    // the test deletes one, the buffer 7 and the fifo 12.
    ConsumerFifoBuffer<Item> reader(fifo);
    delete reader.getNext();
    // first refill took a batch of 8: 7 held locally, 12 still in the fifo
    EXPECT_EQ(reader.localSize(), 7u);
    EXPECT_EQ(fifo.size(), 12u);
    EXPECT_EQ(reader.size(), 19u);
  }
  EXPECT_EQ(gLive.load(), 0);
}

// The size is read without the lock, so every change must count: each step leaves the
// size shown, and an empty fifo answers a take without a wait with nothing.
TEST_F(FifoTest, SizeFollowsEveryChange) {
  Fifo<Item> fifo;
  TimeLimitFifo<Item> timed(0, 0);
  EXPECT_EQ(fifo.getNext(-1), nullptr);
  EXPECT_EQ(timed.getNext(-1), nullptr);
  std::deque<Item*> some;
  for (int i = 0; i < 5; ++i) some.push_back(new Item(i));
  fifo.addMultiple(some);
  EXPECT_EQ(fifo.size(), 5u);
  fifo.add(new Item(5));
  EXPECT_EQ(fifo.size(), 6u);
  delete fifo.getNext(-1);
  EXPECT_EQ(fifo.size(), 5u);
  std::deque<Item*> taken;
  // The last argument is the most to take: 3 of the 5 go to the caller, who now owns them, and 2
  // stay.
  EXPECT_EQ(fifo.getMultiple(-1, taken, 3), 3u);
  EXPECT_EQ(fifo.size(), 2u);
  for (Item* item : taken) delete item;
  fifo.clear();
  EXPECT_EQ(fifo.size(), 0u);
  EXPECT_TRUE(fifo.empty());
  EXPECT_EQ(fifo.getMultiple(-1, taken, 3), 0u);
  timed.add(new Item(1), TimeLimitFifo<Item>::InternalElement);
  timed.add(new Item(2), TimeLimitFifo<Item>::InternalElement);
  EXPECT_EQ(timed.size(), 2u);
  delete timed.getNext(-1);
  EXPECT_EQ(timed.size(), 1u);
  timed.clear();
  EXPECT_EQ(timed.size(), 0u);
}

TEST_F(FifoTest, ConsumerKeepsOrderAcrossBatches) {
  Fifo<Item> fifo;
  for (int i = 0; i < 19; ++i) fifo.add(new Item(i));
  // With batches of 8, the 19 items come over as 8, 8 and 3, so the order is checked across two
  // refills and a short last batch.
  ConsumerFifoBuffer<Item> reader(fifo, 8);
  for (int i = 0; i < 19; ++i) {
    std::unique_ptr<Item> it(reader.getNext(-1));
    ASSERT_TRUE(it);
    EXPECT_EQ(it->value, i);
  }
  EXPECT_FALSE(reader.messageAvailable());
  EXPECT_EQ(reader.getNext(-1), nullptr);
}

TEST_F(FifoTest, ProducerBufferFlushesAtEightOnFlushAndOnDestruction) {
  CountingHandler h;
  Fifo<Item> fifo(&h);
  {
    FifoProducerBuffer<Item> writer(fifo);
    for (int i = 0; i < 7; ++i) writer.add(new Item(i));
    EXPECT_EQ(fifo.size(), 0u);
    EXPECT_EQ(h.calls, 0);
    writer.add(new Item(7));  // the eighth hands all over
    EXPECT_EQ(fifo.size(), 8u);
    EXPECT_EQ(writer.size(), 0u);
    // The eight items arrive as one batch into an empty fifo, hence one notification and not
    // eight.
    EXPECT_EQ(h.calls, 1);

    writer.add(new Item(8));
    writer.add(new Item(9));
    writer.flush();
    EXPECT_EQ(fifo.size(), 10u);
    // Stays in the buffer until the end of the block, where the destructor hands it over and the
    // fifo goes from 10 to 11.
    writer.add(new Item(10));
  }
  EXPECT_EQ(fifo.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    std::unique_ptr<Item> it(fifo.getNext(-1));
    ASSERT_TRUE(it);
    EXPECT_EQ(it->value, i);
  }
}

TEST_F(FifoTest, TimeLimitFifoWithZeroLimitsAcceptsEveryUsage) {
  // Zero switches a limit off: 1000 rounds of three usages are all accepted and leave 3000 items.
  TimeLimitFifo<Item> fifo(0, 0);
  using F = TimeLimitFifo<Item>;
  for (int i = 0; i < 1000; ++i) {
    for (auto u : {F::EnforceTimeDepth, F::IgnoreTimeDepth, F::InternalElement}) {
      ASSERT_TRUE(fifo.wouldAccept(u));
      ASSERT_TRUE(fifo.add(new Item(i), u));
    }
  }
  EXPECT_EQ(fifo.size(), 3000u);
  std::unique_ptr<Item> first(fifo.getNext(-1));
  EXPECT_EQ(first->value, 0);
}

TEST_F(FifoTest, TimeLimitFifoSizeLimitSparesInternalElements) {
  using F = TimeLimitFifo<Item>;
  // No time limit and room for two. Once two are queued both ordinary usages are refused, while an
  // internal element still goes in as the third.
  F fifo(0, 2);
  EXPECT_TRUE(fifo.add(new Item(1), F::EnforceTimeDepth));
  EXPECT_TRUE(fifo.add(new Item(2), F::IgnoreTimeDepth));
  // Lives on the stack, which is fine because a refused item is not taken over; the fifo must not
  // delete it.
  Item refused(3);
  EXPECT_FALSE(fifo.wouldAccept(F::IgnoreTimeDepth));
  EXPECT_FALSE(fifo.add(&refused, F::EnforceTimeDepth));  // stays with the caller
  EXPECT_TRUE(fifo.add(new Item(4), F::InternalElement));
  EXPECT_EQ(fifo.size(), 3u);
}

TEST_F(FifoTest, TimeLimitFifoInterruptorAndDescription) {
  CountingHandler h;
  TimeLimitFifo<Item> fifo(0, 0);
  fifo.setDescription("SipStack::mTUFifo");
  fifo.setInterruptor(&h);
  fifo.add(new Item(1), TimeLimitFifo<Item>::InternalElement);
  fifo.add(new Item(2), TimeLimitFifo<Item>::InternalElement);
  EXPECT_EQ(h.calls, 1);
  EXPECT_EQ(fifo.getDescription(), "SipStack::mTUFifo");
  EXPECT_EQ(fifo.getCountDepth(), 2u);
}

TEST_F(FifoTest, ManyProducersOneConsumer) {
  Fifo<Item> fifo;
  constexpr int kPer = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPer; ++i) fifo.add(new Item(i));
    });
  }
  ConsumerFifoBuffer<Item> reader(fifo);
  int got = 0;
  // Counts to 2000 instead of stopping at an empty fifo, which may just mean that the producers
  // are behind. Items of different producers mix, so no order is checked.
  while (got < 4 * kPer) {
    std::unique_ptr<Item> it(reader.getNext(5000));
    ASSERT_TRUE(it);
    ++got;
  }
  for (auto& p : producers) p.join();
}

class LoopThread : public ThreadIf {
 public:
  // The thread uses the members of this class, so it has to be stopped and joined before they are
  // destroyed.
  ~LoopThread() override {
    shutdown();
    join();
  }
  void thread() override {
    while (!isShutdown()) {
      ++passes;
      // Returns early on shutdown, so the full second passes only while nobody asks the thread to
      // stop.
      waitForShutdown(1000);
    }
    done = true;
  }
  std::atomic<int> passes{0};
  std::atomic<bool> done{false};
};

TEST(ThreadIfTest, ShutdownWakesWaitAndJoinReturns) {
  LoopThread t;
  EXPECT_FALSE(t.isRunning());
  t.join();  // never started: no-op
  t.run();
  t.run();  // second start ignored
  // Waits for the loop's first pass, since a shutdown sent earlier could end the thread before it
  // entered the loop.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return t.passes > 0; }));
  t.shutdown();
  t.join();
  EXPECT_TRUE(t.done);
  EXPECT_TRUE(t.isShutdown());
  // Shutdown is already set, so even a wait of zero reports it.
  EXPECT_TRUE(t.waitForShutdown(0));
  t.join();
}

TEST(LockTest, RecursiveMutexReentersAndMutexExcludes) {
  RecursiveMutex rm;
  {
    Lock a(rm);
    // The same thread takes the lock it already holds; a mutex that is not recursive would block
    // here.
    Lock b(rm);
  }
  Mutex m;
  // A plain int on purpose of the check: 4 threads times 10000 steps give 40000 only if the mutex
  // keeps them apart.
  int counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) {
        Lock g(m);
        ++counter;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 40000);
  ASSERT_TRUE(m.tryLock());
  m.unlock();
}

}  // namespace
