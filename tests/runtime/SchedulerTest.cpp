/*
 * Checks the event scheduler from posting to delivery: order, timers, cancelling, the handler set
 * and the removal of handlers. Messages come from the test thread and are handled on the loop
 * thread, so the tests use a Gate to hold the loop while they arrange the queue, and a Fence or
 * the recorder's queue to wait for results. The scheduler is shared by all the tests and keeps
 * running between them, so each handler has to leave the set before it is gone, which Recorder and
 * Gate do in their destructors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "tests/runtime/RuntimeTestSupport.h"
#include "tests/support/LogLevel.h"

using rttest::CountedPayload;
using rttest::Event;
using rttest::Gate;
using rttest::Recorder;

namespace {

class SchedulerTest : public ::testing::Test {
 protected:
  // Only the first start in the process does anything; later ones return -1, which StartScheduler
  // ignores.
  void SetUp() override {
    zeltest::SetTestLogLevel(4);
    platform::logring::Clear();
    rttest::StartScheduler();
    ASSERT_EQ(sched->AddHandler(&rec), 0);
  }

  EventScheduler* sched = GetEventScheduler();
  Recorder rec;
};

// Takes up to n events in order of arrival. When Pop gives nothing the list stays short, so the
// caller's comparison fails with the events that did arrive. Fence events are not filtered out.
std::vector<int> Whats(Recorder& r, size_t n) {
  std::vector<int> out;
  for (size_t i = 0; i < n; ++i) {
    auto e = r.events.Pop();
    if (!e) break;
    out.push_back(e->what);
  }
  return out;
}

TEST_F(SchedulerTest, ImmediateMessagesArriveInPostingOrder) {
  Gate gate;
  // All fifty are queued before the first is delivered, so the order comes from the queue and not
  // from the pace of posting.
  ASSERT_TRUE(gate.Close());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, i, nullptr, i * 2)), 0);
  gate.Release();
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(i);
  EXPECT_EQ(Whats(rec, 50), expected);
  EXPECT_TRUE(platform::logring::Contains("REC: evt(49)"));
}

TEST_F(SchedulerTest, DelayedMessagesArriveByDueTimeEqualDelaysInPostingOrder) {
  // Posted out of order on purpose: the delays 120, 40, thirty times 80, and none must arrive as
  // 1, 100, 200 to 229, 300. The thirty equal delays show that ties keep their posting order.
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 300), 120), 0);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 100), 40), 0);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 200 + i), 80), 0);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, 1)), 0);
  std::vector<int> expected = {1, 100};
  for (int i = 0; i < 30; ++i) expected.push_back(200 + i);
  expected.push_back(300);
  EXPECT_EQ(Whats(rec, expected.size()), expected);
}

TEST_F(SchedulerTest, DueMessagesMoveTogetherAndLaterOnesStay) {
  Gate gate;
  ASSERT_TRUE(gate.Close());
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 2), 20), 0);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 1), 10), 0);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 3), 60000), 0);
  // Both short timers fall due while the loop is held.
  ASSERT_TRUE(zeltest::WaitUntil([&] {
    long long ms = -1;
    // A timeout of 0 means the nearest timer is due. Starting ms at -1 keeps an unwritten value
    // from passing for it.
    return sched->GetNearestTimeout(&ms) == 0 && ms == 0;
  }));
  // The wait above proves only that the 10 ms timer is due. Another 25 ms covers the 20 ms one as
  // well.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  gate.Release();
  // Due time decides, not posting order: 2 was posted first but falls due later. Both move in one
  // go, while the timer of 60000 ms stays behind.
  EXPECT_EQ(Whats(rec, 2), (std::vector<int>{1, 2}));
  EXPECT_EQ(hasDelayedEventMessages(&rec, 3), 1);
  EXPECT_EQ(RemoveEventMessage(&rec, 3), 1);
  EXPECT_EQ(hasDelayedEventMessages(&rec, 3), 0);
}

TEST_F(SchedulerTest, NegativeDelayAndMissingTargetAreRefused) {
  std::atomic<int> deleted{0};
  // The message is consumed even when sending fails, so a caller must not touch or delete it after
  // a result of -1.
  EXPECT_EQ(SendDelayedEventMessage(
                CreateEventMessage(&rec, 1, new CountedPayload(&deleted), 0, true), -1),
            -1);
  EXPECT_EQ(deleted.load(), 1);  // the refused message took its shared payload with it
  EXPECT_TRUE(platform::logring::Contains("SendDelayedEventMessage: Failed to send message to target"));

  EXPECT_EQ(SendEventMessage(CreateEventMessage(nullptr, 1)), -1);
  EXPECT_EQ(SendEventMessage(nullptr), -1);
  EXPECT_TRUE(platform::logring::Contains("SendDelayedEventMessage: Invalid message or target"));
  EXPECT_EQ(sched->PushEventMessage(nullptr, 0), -1);
}

TEST_F(SchedulerTest, CancelByEventNumber) {
  // A delayed timer is deleted at once; a queued message is marked and never delivered.
  std::atomic<int> deleted{0};
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessageUptr(&rec, 5, std::make_unique<CountedPayload>(&deleted)), 50), 0);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 6), 50), 0);
  // A pending timer is reported as 1, and cancelling returns how many messages it hit, so a second
  // cancel gives 0.
  EXPECT_EQ(hasDelayedEventMessages(&rec, 5), 1);
  EXPECT_EQ(RemoveEventMessage(&rec, 5), 1);
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(hasDelayedEventMessages(&rec, 5), 0);
  EXPECT_EQ(RemoveEventMessage(&rec, 5), 0);

  Gate gate;
  ASSERT_TRUE(gate.Close());
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, 7)), 0);
  // The raw pointer may be used after sending only because the gate holds the loop; otherwise the
  // message could already be delivered and freed.
  EventMessage* single = CreateEventMessage(&rec, 8);
  ASSERT_EQ(SendEventMessage(single), 0);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, 9)), 0);
  EXPECT_EQ(RemoveEventMessage(&rec, 7), 1);
  EXPECT_EQ(RemoveEventMessage(single), 1);
  gate.Release();
  // 7 and 8 were cancelled while queued. 9 is already waiting when the gate opens and 6 still
  // comes through its timer, so 9 is first.
  EXPECT_EQ(Whats(rec, 2), (std::vector<int>{9, 6}));
  // The casts choose the overload, by message or by handler and number; null matches nothing in
  // either.
  EXPECT_EQ(RemoveEventMessage(static_cast<EventMessage*>(nullptr)), 0);
  EXPECT_EQ(RemoveEventMessage(static_cast<Handler*>(nullptr), 1), 0);
}

TEST_F(SchedulerTest, CancelOneDelayedMessageByPointer) {
  // The pointer stays usable while the message is pending. The other message has the same handler
  // and delay and must not be hit.
  EventMessage* m = CreateEventMessage(&rec, 3);
  ASSERT_EQ(SendDelayedEventMessage(m, 30), 0);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 4), 30), 0);
  EXPECT_EQ(RemoveEventMessage(m), 1);
  EXPECT_EQ(Whats(rec, 1), (std::vector<int>{4}));
}

TEST_F(SchedulerTest, CancelByKeyHitsOnlyTheLiveMessageOfThatKey) {
  EventMessage* delayed = CreateEventMessage(&rec, 3);
  // Same handler and same number, so only the serial tells the two apart.
  EventMessage* twin = CreateEventMessage(&rec, 3);
  EXPECT_NE(delayed->GetSerial(), twin->GetSerial());
  // A key is a plain copy of target id, number and serial. Unlike the pointer it can be kept after
  // the message is gone.
  EventMessageKey key = delayed->GetKey();
  EXPECT_EQ(key.targetId, rec.GetIdentity());
  EXPECT_EQ(key.what, 3);
  ASSERT_EQ(SendDelayedEventMessage(delayed, 30), 0);
  ASSERT_EQ(SendDelayedEventMessage(twin, 40), 0);
  EXPECT_EQ(RemoveEventMessage(key), 1);
  EXPECT_EQ(RemoveEventMessage(key), 0);
  EXPECT_EQ(Whats(rec, 1), (std::vector<int>{3}));

  // A key whose message was delivered matches nothing that came after it.
  EventMessage* later = CreateEventMessage(&rec, 3);
  // Taken before sending, because from then on the loop may free the message at any time.
  EventMessageKey stale = later->GetKey();
  ASSERT_EQ(SendEventMessage(later), 0);
  ASSERT_TRUE(rec.Fence());
  // Takes the delivered 3 out of the recorder's queue, where Fence left it; otherwise the last
  // read below would find this one and not the new message.
  EXPECT_EQ(rec.events.PopMatching([](const Event& e) { return e.what == 3; }).has_value(), true);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 3), 20), 0);
  // The waiting message has the same target and number; the serial alone keeps the old key from
  // cancelling it.
  EXPECT_EQ(RemoveEventMessage(stale), 0);
  // A key differing only in target or event number does not match either.
  EventMessageKey other = stale;
  other.what = 4;
  EXPECT_EQ(RemoveEventMessage(other), 0);
  EXPECT_EQ(Whats(rec, 1), (std::vector<int>{3}));

  // Queued (no longer delayed) messages are marked and never delivered.
  Gate gate;
  ASSERT_TRUE(gate.Close());
  EventMessage* queued = CreateEventMessage(&rec, 8);
  EventMessageKey queuedKey = queued->GetKey();
  ASSERT_EQ(SendEventMessage(queued), 0);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, 9)), 0);
  EXPECT_EQ(RemoveEventMessage(queuedKey), 1);
  // A message that is marked counts as gone, although it stays in the queue until the loop reaches
  // it.
  EXPECT_EQ(RemoveEventMessage(queuedKey), 0);
  gate.Release();
  EXPECT_EQ(Whats(rec, 1), (std::vector<int>{9}));
}

// A queued message is seen until it is delivered or cancelled; a delayed one is not queued,
// nor is another handler's or another event number's.
TEST_F(SchedulerTest, QueuedMessageIsSeenUntilDeliveredOrCancelled) {
  Recorder other;
  ASSERT_EQ(sched->AddHandler(&other), 0);
  Gate gate;
  ASSERT_TRUE(gate.Close());
  // The delay is far longer than the test, so this message stays a timer throughout and is
  // cancelled at the end.
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 12), 60000), 0);
  EXPECT_EQ(sched->hasQueuedEventMessages(&rec, 12), 0);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, 13)), 0);
  EventMessage* cancelled = CreateEventMessage(&rec, 14);
  ASSERT_EQ(SendEventMessage(cancelled), 0);
  EXPECT_EQ(sched->hasQueuedEventMessages(&rec, 13), 1);
  EXPECT_EQ(sched->hasQueuedEventMessages(&rec, 14), 1);
  EXPECT_EQ(sched->hasQueuedEventMessages(&other, 13), 0);
  EXPECT_EQ(sched->hasQueuedEventMessages(&rec, 15), 0);
  EXPECT_EQ(sched->hasQueuedEventMessages(nullptr, 13), 0);
  // Reading the key through the pointer is possible because the held loop has not freed the
  // message.
  EXPECT_EQ(RemoveEventMessage(cancelled->GetKey()), 1);
  EXPECT_EQ(sched->hasQueuedEventMessages(&rec, 14), 0);
  gate.Release();
  EXPECT_EQ(Whats(rec, 1), (std::vector<int>{13}));
  // The recorder reports the event from inside HandleEvent, so this holds only if the message
  // leaves the queue before its handler runs.
  EXPECT_EQ(sched->hasQueuedEventMessages(&rec, 13), 0);
  EXPECT_EQ(RemoveEventMessage(&rec, 12), 1);
}

TEST_F(SchedulerTest, TimerTurnsOffWhenItMovesToTheQueue) {
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&rec, 11), 10), 0);
  EXPECT_EQ(hasDelayedEventMessages(&rec, 11), 1);
  EXPECT_EQ(Whats(rec, 1), (std::vector<int>{11}));
  // The same order matters for timers: the entry must be gone before delivery, so a handler that
  // asks about its own timer gets 0.
  EXPECT_EQ(hasDelayedEventMessages(&rec, 11), 0);
}

TEST_F(SchedulerTest, MessagesOfRemovedHandlerAreDroppedAndFreed) {
  Recorder other("OTHER");
  ASSERT_EQ(sched->AddHandler(&other), 0);
  std::atomic<int> deleted{0};

  Gate gate;
  ASSERT_TRUE(gate.Close());
  // One message is queued and one is on a timer, because removal treats them differently. Each
  // owns a payload that shows when it is freed.
  ASSERT_EQ(SendEventMessage(CreateEventMessageUptr(&other, 1, std::make_unique<CountedPayload>(&deleted))), 0);
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessageUptr(&other, 2, std::make_unique<CountedPayload>(&deleted)), 10000), 0);
  sched->RemoveHandler(&other);
  EXPECT_EQ(deleted.load(), 1);  // the delayed one goes at removal
  EXPECT_FALSE(sched->HasHandler(&other));
  gate.Release();
  // Uses rec, which is still registered; a fence to the removed handler would be dropped too.
  ASSERT_TRUE(rec.Fence());
  EXPECT_EQ(deleted.load(), 2);  // the queued one is dropped undelivered
  EXPECT_EQ(other.events.Size(), 0u);
  EXPECT_TRUE(platform::logring::Contains("DoSchedule: Message is dropped(invalid message)."));

  platform::logring::Clear();
  // A second removal only logs. It is an ordinary case, since a Recorder removed by hand is
  // removed again by its destructor.
  sched->RemoveHandler(&other);
  EXPECT_TRUE(platform::logring::Contains("RemoveHandler: Cannot erase handler."));
  sched->RemoveHandler(nullptr);
  EXPECT_TRUE(platform::logring::Contains("RemoveHandler: not vaild handler."));
}

TEST_F(SchedulerTest, MessageForReplacedHandlerAtSameAddressIsDropped) {
  // Building both recorders in the same storage guarantees the same address, so a check by pointer
  // alone would deliver the old message to the new handler. The identity stored in the message
  // tells them apart.
  alignas(Recorder) unsigned char storage[sizeof(Recorder)];
  auto* first = new (storage) Recorder("FIRST");
  ASSERT_EQ(sched->AddHandler(first), 0);
  unsigned int firstId = first->GetIdentity();

  Gate gate;
  ASSERT_TRUE(gate.Close());
  ASSERT_EQ(SendEventMessage(CreateEventMessage(first, 1)), 0);
  // The destructor takes the first recorder out of the scheduler while its message is still held
  // in the queue by the gate.
  first->~Recorder();
  auto* second = new (storage) Recorder("SECOND");
  EXPECT_NE(second->GetIdentity(), firstId);
  ASSERT_EQ(sched->AddHandler(second), 0);
  gate.Release();
  // The fence carries the identity of the second recorder and gets through; the older message
  // before it was dropped, so nothing else is in the queue.
  ASSERT_TRUE(second->Fence());
  EXPECT_EQ(second->events.Size(), 0u);
  EXPECT_TRUE(platform::logring::Contains("DoSchedule: Message is dropped(invalid message)."));
  // An object built with placement new is not destroyed by itself. Without this call the scheduler
  // would keep a pointer into storage that is about to vanish.
  second->~Recorder();
}

TEST_F(SchedulerTest, IdentitiesAreUniqueAndIncreasing) {
  Recorder a, b;
  EXPECT_GT(a.GetIdentity(), rec.GetIdentity());
  // Holds as long as no other handler is created between the two, here on the single test thread.
  EXPECT_EQ(b.GetIdentity(), a.GetIdentity() + 1);
  // Identity 0 is left for messages without a target.
  EXPECT_GE(rec.GetIdentity(), 1u);
}

TEST_F(SchedulerTest, HandlerSetHoldsAtMost500) {
  std::vector<std::unique_ptr<Recorder>> extra;
  // Counts from the handlers already present, such as rec, so the set ends at exactly 500 whatever
  // was there before.
  while (sched->HandlerCount() < 500) {
    extra.push_back(std::make_unique<Recorder>());
    ASSERT_EQ(sched->AddHandler(extra.back().get()), 0);
  }
  Recorder overflow;
  // The limit is checked before the handler joins, so a refused handler is not in the set and can
  // be added once a place is free.
  EXPECT_EQ(sched->AddHandler(&overflow), -1);
  EXPECT_TRUE(platform::logring::Contains("AddHandler: Handler limit has been exceeded."));
  EXPECT_FALSE(sched->HasHandler(&overflow));

  extra.pop_back();  // destruction leaves the set
  EXPECT_EQ(sched->AddHandler(&overflow), 0);
  EXPECT_EQ(sched->HandlerCount(), 500u);
}

TEST_F(SchedulerTest, DuplicateAddIsRefused) {
  EXPECT_EQ(sched->AddHandler(&rec), -1);
  EXPECT_TRUE(platform::logring::Contains("AddHandler: Handler already exist."));
  EXPECT_EQ(sched->AddHandler(nullptr), -1);
}

// Returns a chosen result from Initialize and calls the base only for 0, so a handler that fails
// is never marked as initialised.
class InitHandler : public Recorder {
 public:
  explicit InitHandler(int result) : mResult(result) {}
  int Initialize() override {
    initCalls++;
    if (mResult == 0) Handler::Initialize();
    return mResult;
  }
  int initCalls = 0;

 private:
  int mResult;
};

TEST_F(SchedulerTest, HandlerAddedWhileStartedIsInitialized) {
  ASSERT_TRUE(sched->IsStarted());
  InitHandler ok(0);
  EXPECT_EQ(sched->AddHandler(&ok), 0);
  // Initialisation happens inside AddHandler when the scheduler is already started, so the result
  // can be read at once.
  EXPECT_EQ(ok.initCalls, 1);
  EXPECT_TRUE(ok.IsInitialized());

  InitHandler bad(-1);
  // Here -1 does not mean that the handler was left out, unlike for a duplicate or a full set: it
  // stays registered and still has to be removed.
  EXPECT_EQ(sched->AddHandler(&bad), -1);
  EXPECT_TRUE(platform::logring::Contains(
      "Handler initialization failure during adding handler to scheduler."));
  EXPECT_TRUE(sched->HasHandler(&bad));  // stays in the set

  // Removal finalizes: the initialised one cleanly, the other with the base error line.
  platform::logring::Clear();
  sched->RemoveHandler(&ok);
  EXPECT_FALSE(ok.IsInitialized());
  EXPECT_FALSE(platform::logring::Contains("Handler(base) finalize error"));
  sched->RemoveHandler(&bad);
  EXPECT_TRUE(platform::logring::Contains("Handler(base) finalize error"));
  EXPECT_EQ(sched->Start(), -1);  // already started
}

TEST_F(SchedulerTest, HandlerMayPostMoreThanThePipeHoldsInOneEvent) {
  // 20000 tokens exceed a 64 KiB pipe: the loop must not block on its own wake-ups.
  constexpr int kBurst = 20000;
  std::atomic<int> seen{0};
  rec.onEvent = [&](EventMessage& m) {
    if (m.GetWhat() == 1) {
      // Posts from the loop thread itself, which is the only one that could drain the pipe. A
      // blocking write here would never end.
      for (int i = 0; i < kBurst; ++i) SendEventMessage(CreateEventMessage(&rec, 2));
    } else if (m.GetWhat() == 2) {
      seen.fetch_add(1);
    }
  };
  SetLogLevel(1);  // the loop thread reads it
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&rec, 1)), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return seen.load() == kBurst; }, std::chrono::seconds(60)));
  // The count is reached inside the last hook call; the fence makes sure the loop has left the
  // hook before it is cleared and its locals go.
  ASSERT_TRUE(rec.Fence());
  rec.onEvent = nullptr;
}

TEST_F(SchedulerTest, HandlerMayRemoveItselfDuringDelivery) {
  Recorder self("SELF");
  ASSERT_EQ(sched->AddHandler(&self), 0);
  // Runs on the loop thread in the middle of its own delivery, so removal must not wait for that
  // delivery to end, or the loop would wait for itself.
  self.onEvent = [&](EventMessage&) { sched->RemoveHandler(&self); };
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&self, 1)), 0);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&self, 2)), 0);
  ASSERT_TRUE(rec.Fence());
  // The first event is recorded after the hook returns, although the handler has already left the
  // set. The second was queued and is dropped, which leaves one.
  EXPECT_EQ(self.events.Size(), 1u);
  EXPECT_FALSE(sched->HasHandler(&self));
}

// A handler destroyed on another thread while an event is being delivered to it goes only
// once that delivery is over: the scheduler never runs a handler that is being destroyed.
TEST_F(SchedulerTest, HandlerRemovedOnAnotherThreadWaitsForItsDeliveryToEnd) {
  auto doomed = std::make_unique<Recorder>("DOOMED");
  ASSERT_EQ(sched->AddHandler(doomed.get()), 0);
  auto entered = std::make_shared<zeltest::Latch>(1);
  auto release = std::make_shared<zeltest::Latch>(1);
  auto deliveryOver = std::make_shared<std::atomic<bool>>(false);
  // The hook holds its own shares of the latches and the flag, so they stay valid for the loop
  // thread however the test ends.
  doomed->onEvent = [entered, release, deliveryOver](EventMessage&) {
    entered->CountDown();
    release->Wait();
    deliveryOver->store(true);
  };
  ASSERT_EQ(SendEventMessage(CreateEventMessage(doomed.get(), 1)), 0);
  ASSERT_TRUE(entered->Wait());

  std::atomic<bool> destroyed{false};
  // A plain bool is enough: it is written before the thread ends and read after the join.
  bool overWhenDestroyed = false;
  std::thread destroyer([&] {
    // Runs the Recorder destructor, whose RemoveHandler has to block until the hook has returned.
    // The flag read next is therefore true only if removal really waited.
    doomed.reset();
    overWhenDestroyed = deliveryOver->load();
    destroyed = true;
  });
  // Held while the delivery runs: the wait runs out.
  EXPECT_FALSE(zeltest::WaitUntil([&] { return destroyed.load(); }, std::chrono::milliseconds(200)));
  release->CountDown();
  destroyer.join();
  EXPECT_TRUE(overWhenDestroyed);
  // Shows that the loop still serves other handlers after the removal.
  ASSERT_TRUE(rec.Fence());
}

}  // namespace
