/*
 * Loads the event scheduler from six threads that post to four shared handlers, then balances the
 * books with atomic counters. The posting threads raise created and expected, the handlers'
 * callbacks raise delivered, and the payloads raise deleted when they are freed. The totals are
 * compared after the threads have joined, since expected is final just from then on.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "runtime/Log.h"
#include "tests/runtime/RuntimeTestSupport.h"
#include "tests/support/LogLevel.h"

using rttest::CountedPayload;
using rttest::Recorder;

namespace {

// Several threads post immediate, delayed, shared and owned messages at once while others
// cancel; every message is delivered or cancelled exactly once and every payload freed once.
TEST(SchedulerStressTest, ConcurrentPostersAndCancellers) {
  zeltest::SetTestLogLevel(1);
  rttest::StartScheduler();
  constexpr int kHandlers = 4;
  constexpr int kThreads = 6;
  constexpr int kPerThread = 1500;
  constexpr int kCancelWhat = 77;

  std::vector<std::unique_ptr<Recorder>> handlers;
  std::atomic<int> delivered{0};
  std::atomic<int> cancelledDelivered{0};
  for (int i = 0; i < kHandlers; ++i) {
    handlers.push_back(std::make_unique<Recorder>("STRESS"));
    // Fence messages pass through the same callback and must stay out of the count, or delivered
    // would overshoot expected.
    handlers.back()->onEvent = [&](EventMessage& m) {
      if (m.GetWhat() == kCancelWhat) cancelledDelivered++;
      else if (m.GetWhat() != rttest::kFence) delivered++;
    };
    ASSERT_EQ(GetEventScheduler()->AddHandler(handlers.back().get()), 0);
  }

  std::atomic<int> created{0};
  std::atomic<int> deleted{0};
  std::atomic<int> expected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread's index makes its choices of handler, kind and delay the same in
      // every run; just the interleaving varies.
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int i = 0; i < kPerThread; ++i) {
        Recorder* h1 = handlers[rng() % kHandlers].get();
        Recorder* h2 = handlers[rng() % kHandlers].get();
        switch (rng() % 4) {
          case 0:
            // A failing ASSERT inside the lambda returns from the lambda alone: it ends this
            // thread's posting, not the test.
            ASSERT_EQ(SendEventMessage(CreateEventMessage(h1, 1, nullptr, i)), 0);
            expected++;
            break;
          case 1: {
            // One payload travels in two messages, perhaps to two handlers, so created rises by 1
            // and expected by 2. It may be freed once, after both messages are done with it.
            auto* p = new CountedPayload(&deleted);
            created++;
            EventMessage* m1 = CreateEventMessage(h1, 2, p, i, true);
            EventMessage* m2 = CreateEventMessage(h2, 3, p, i, true);
            ASSERT_EQ(SendDelayedEventMessage(m1, rng() % 5), 0);
            ASSERT_EQ(SendEventMessage(m2), 0);
            expected += 2;
            break;
          }
          case 2:
            created++;
            ASSERT_EQ(SendDelayedEventMessage(
                          CreateEventMessageUptr(h1, 4, std::make_unique<CountedPayload>(&deleted)),
                          1 + rng() % 3),
                      0);
            expected++;
            break;
          default:
            // A long timer, stopped straight away.
            created++;
            // This message is not added to expected, but its payload is added to created: the
            // cancellation must free it.
            ASSERT_EQ(SendDelayedEventMessage(
                          CreateEventMessage(h1, kCancelWhat, new CountedPayload(&deleted), 0, true),
                          60000),
                      0);
            RemoveEventMessage(h1, kCancelWhat);
            break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(zeltest::WaitUntil([&] { return delivered.load() == expected.load(); },
                                 std::chrono::seconds(60)))
      << delivered.load() << " of " << expected.load();
  // The delivered count rises inside the callback, when the last payloads may still be alive, so
  // the handlers are fenced before deleted is compared.
  for (auto& h : handlers) ASSERT_TRUE(h->Fence());
  EXPECT_EQ(cancelledDelivered.load(), 0);
  EXPECT_EQ(deleted.load(), created.load());
  for (auto& h : handlers) EXPECT_EQ(hasDelayedEventMessages(h.get(), kCancelWhat), 0);
}

}  // namespace
