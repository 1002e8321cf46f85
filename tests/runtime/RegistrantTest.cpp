/*
 * Checks how a Registrant turns one Notify into messages for its registered pairs of handler and
 * event number, with one payload shared among them. Delivery runs through the global scheduler, so
 * the tests fence the recorders before they read the deletion counters. Further tests cover the
 * payload when nobody is registered, either side being destroyed first, and several threads
 * notifying at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/Registrant.h"
#include "tests/runtime/RuntimeTestSupport.h"
#include "tests/support/LogLevel.h"

using rttest::CountedPayload;
using rttest::Event;
using rttest::Gate;
using rttest::Recorder;

namespace {

class RegistrantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(4);
    platform::logring::Clear();
    rttest::StartScheduler();
    ASSERT_EQ(GetEventScheduler()->AddHandler(&a), 0);
    ASSERT_EQ(GetEventScheduler()->AddHandler(&b), 0);
  }
  Recorder a{"A"};
  Recorder b{"B"};
  // Declared after the recorders and so destroyed before them; the fixture thus ends with the
  // registrant leaving handlers that still exist.
  Registrant reg;
};

TEST_F(RegistrantTest, NotifyFansOutSharingOnePayload) {
  ASSERT_EQ(reg.Register(&a, 10), 0);
  ASSERT_EQ(reg.Register(&b, 20), 0);
  ASSERT_EQ(reg.Register(&b, 21), 0);
  // The pair (b, 21) is already present and is not added twice, though the call still returns 0.
  // That leaves three pairs and so a count of 3 below.
  ASSERT_EQ(reg.Register(&b, 21), 0);  // again: still one message
  EXPECT_EQ(reg.Register(nullptr, 1), -1);

  std::atomic<int> deleted{0};
  std::atomic<int> handledBeforeDelete{0};
  auto count = [&](EventMessage& m) {
    // Runs before the current message gives up its share, so the payload must still be alive in
    // each of the three calls.
    if (m.GetWhat() != rttest::kFence && deleted.load() == 0) handledBeforeDelete++;
  };
  a.onEvent = count;
  b.onEvent = count;
  reg.Notify(new CountedPayload(&deleted), 7);
  EXPECT_TRUE(platform::logring::Contains("Registrant::Notify refcnt(3)"));
  ASSERT_TRUE(a.Fence());
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(handledBeforeDelete.load(), 3);
  EXPECT_EQ(deleted.load(), 1);
  a.onEvent = nullptr;
  b.onEvent = nullptr;
}

TEST_F(RegistrantTest, NullPayloadAndUnregisterAndOneTargetNotify) {
  reg.Register(&a, 10);
  reg.Register(&b, 20);
  // Without a payload nothing is sent, even to registered handlers. Fence takes its own event out
  // of the queue, so both sizes are back to 0.
  reg.Notify(nullptr, 0);
  ASSERT_TRUE(a.Fence());
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(a.events.Size() + b.events.Size(), 0u);

  reg.Unregister(&a);
  reg.Unregister(nullptr);
  std::atomic<int> deleted{0};
  reg.Notify(new CountedPayload(&deleted), 0);
  ASSERT_TRUE(a.Fence());
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(a.events.Size(), 0u);
  EXPECT_EQ(deleted.load(), 1);

  // One-target form: only the exact registered pair.
  auto* payload = new CountedPayload(&deleted);
  // A refused call neither counts nor frees the payload: it stays at -1 and with the caller, which
  // is why the same object can be used for the next calls.
  reg.Notify(&b, 21, payload, 0);  // not registered
  reg.Notify(&a, 10, payload, 0);  // unregistered
  reg.Notify(nullptr, 20, payload, 0);
  EXPECT_EQ(payload->GetRefCount(), -1);
  reg.Notify(&b, 20, payload, 5);
  // Matches on the argument because the queue of b still holds the event 20 with argument 0 from
  // the earlier broadcast.
  auto e = b.events.PopMatching([](const Event& ev) { return ev.arg == 5; });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->what, 20);
  EXPECT_EQ(e->arg, 5);
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(deleted.load(), 2);
}

TEST_F(RegistrantTest, NotifyWithoutListenersFreesAnUnsharedPayload) {
  std::atomic<int> deleted{0};
  reg.Notify(new CountedPayload(&deleted), 0);
  // No fence: with nobody to send to, Notify frees the payload itself before it returns.
  EXPECT_EQ(deleted.load(), 1);
}

TEST_F(RegistrantTest, DestroyedHandlerLeavesTheRegistrant) {
  std::atomic<int> deleted{0};
  {
    // Its destructor runs at the end of the block while the registrant still lists it, so it has
    // to leave the registrant as well as the scheduler.
    Recorder gone("GONE");
    ASSERT_EQ(GetEventScheduler()->AddHandler(&gone), 0);
    reg.Register(&gone, 1);
    reg.Register(&a, 2);
  }
  // The destroyed handler is no longer read or counted: one message, to a.
  reg.Notify(new CountedPayload(&deleted), 0);
  EXPECT_TRUE(platform::logring::Contains("Registrant::Notify refcnt(1)"));
  auto e = a.events.Pop();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->what, 2);
  ASSERT_TRUE(a.Fence());
  EXPECT_EQ(deleted.load(), 1);
}

TEST_F(RegistrantTest, DestroyedRegistrantLeavesItsHandlers) {
  {
    // The reverse order: the registrant goes first, and the handler must forget it.
    Registrant shortLived;
    shortLived.Register(&a, 1);
  }
  // a's destructor must not touch the freed registrant (checked by the sanitizer build).
  Recorder later("LATER");
  Registrant other;
  other.Register(&later, 1);
}

TEST_F(RegistrantTest, FanOutFromSeveralThreads) {
  Recorder c{"C"};
  ASSERT_EQ(GetEventScheduler()->AddHandler(&c), 0);
  // Four pairs on three handlers, b twice, so each Notify yields four messages.
  reg.Register(&a, 1);
  reg.Register(&b, 2);
  reg.Register(&b, 3);
  reg.Register(&c, 4);

  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::atomic<int> deleted{0};
  std::atomic<int> delivered{0};
  auto count = [&](EventMessage& m) {
    if (m.GetWhat() != rttest::kFence) delivered++;
  };
  a.onEvent = count;
  b.onEvent = count;
  c.onEvent = count;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Copies t, because the loop changes it while the thread runs; the rest is shared by reference
    // and outlives the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) reg.Notify(new CountedPayload(&deleted), t);
    });
  }
  for (auto& th : threads) th.join();
  constexpr int kPayloads = kThreads * kPerThread;
  // 4 threads with 250 calls each make 1000 payloads and 4000 deliveries.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return delivered.load() == 4 * kPayloads; },
                                 std::chrono::seconds(30)));
  // The hook counts before the loop frees the message, so the last payload may still be alive when
  // the count is reached. The fences close that gap.
  ASSERT_TRUE(a.Fence());
  ASSERT_TRUE(b.Fence());
  ASSERT_TRUE(c.Fence());
  EXPECT_EQ(deleted.load(), kPayloads);
  a.onEvent = nullptr;
  b.onEvent = nullptr;
  c.onEvent = nullptr;
}

}  // namespace
