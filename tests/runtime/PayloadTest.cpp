/*
 * Checks who deletes the payload of an event message in each ownership form: shared and reference
 * counted, borrowed, owned through a unique_ptr, or attached as a result. The fixture tests post
 * to the global scheduler and read a counter that CountedPayload raises in its destructor. A Fence
 * on a Recorder that is still registered marks the point where earlier posts have been handled or
 * dropped, so counters are read after it. The remaining tests need no scheduler and check the
 * record base class and the typed payload wrappers directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "tests/runtime/RuntimeTestSupport.h"
#include "tests/support/LogLevel.h"

using rttest::CountedPayload;
using rttest::Gate;
using rttest::Recorder;

namespace {

class PayloadTest : public ::testing::Test {
 protected:
  // The ring is cleared so that a later Contains cannot match a line of an earlier test. Both
  // recorders join the set after the start, and their destructors take them out again, so no
  // TearDown is needed.
  void SetUp() override {
    zeltest::SetTestLogLevel(4);
    platform::logring::Clear();
    rttest::StartScheduler();
    ASSERT_EQ(GetEventScheduler()->AddHandler(&a), 0);
    ASSERT_EQ(GetEventScheduler()->AddHandler(&b), 0);
  }
  Recorder a{"A"};
  Recorder b{"B"};
};

TEST_F(PayloadTest, SharedPayloadIsDeletedByTheLastMessage) {
  std::atomic<int> deleted{0};
  auto* payload = new CountedPayload(&deleted);
  // Starts at -1, so a hook that never ran is not mistaken for one that saw 0 deletions.
  std::atomic<int> deletedWhenSecondRan{-1};
  b.onEvent = [&](EventMessage& m) {
    if (m.GetWhat() == 2) deletedWhenSecondRan = deleted.load();
  };
  // Both messages are created before either is sent. If m1 went out first, the loop could finish
  // it and bring the count from 1 to 0, deleting the payload before m2 took its share.
  EventMessage* m1 = CreateEventMessage(&a, 1, payload, 0, true);
  EXPECT_EQ(payload->GetRefCount(), 1);
  EventMessage* m2 = CreateEventMessage(&b, 2, payload, 0, true);
  EXPECT_EQ(payload->GetRefCount(), 2);
  ASSERT_EQ(SendEventMessage(m1), 0);
  ASSERT_EQ(SendEventMessage(m2), 0);
  // One loop thread serves both recorders in posting order, so a fence on b also covers the
  // message to a.
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(deletedWhenSecondRan.load(), 0);  // still alive while the second is handled
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_TRUE(platform::logring::Contains("EventMessage obj refcnt=1"));
  EXPECT_TRUE(platform::logring::Contains("EventMessage obj refcnt=0"));
  // The hook refers to locals of this test while b lives on in the fixture. The fence event itself
  // passed through the hook before Fence returned, so the loop is done with it here.
  b.onEvent = nullptr;
}

TEST_F(PayloadTest, SharedPayloadSurvivesUntilCancelledMessagesAreGone) {
  std::atomic<int> deleted{0};
  auto* payload = new CountedPayload(&deleted);
  // The long delay keeps this message, and its share of the payload, pending until it is cancelled
  // below.
  ASSERT_EQ(SendDelayedEventMessage(CreateEventMessage(&a, 1, payload, 0, true), 10000), 0);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&b, 2, payload, 0, true)), 0);
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(deleted.load(), 0);
  EXPECT_EQ(RemoveEventMessage(&a, 1), 1);
  // No fence is needed: cancelling a delayed message frees it inside the call, and with it the
  // last share.
  EXPECT_EQ(deleted.load(), 1);
}

TEST_F(PayloadTest, BorrowedPayloadIsNeverDeleted) {
  std::atomic<int> deleted{0};
  // Lives on the stack, so a message that deleted it would corrupt the test. With the last
  // argument false no share is taken and the count stays at -1.
  CountedPayload payload(&deleted);
  Object* seen = nullptr;
  a.onEvent = [&](EventMessage& m) {
    // The fence runs through the same hook, so without the check on the number it would overwrite
    // seen.
    if (m.GetWhat() == 1) seen = m.GetPayload();
  };
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&a, 1, &payload, 0, false)), 0);
  ASSERT_TRUE(a.Fence());
  EXPECT_EQ(seen, &payload);
  EXPECT_EQ(deleted.load(), 0);
  EXPECT_EQ(payload.GetRefCount(), -1);
  a.onEvent = nullptr;

  // Also when the message is dropped for a removed handler.
  Gate gate;
  // With the loop held inside the gate, the message to b is still queued when b is removed.
  ASSERT_TRUE(gate.Close());
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&b, 1, &payload, 0, false)), 0);
  GetEventScheduler()->RemoveHandler(&b);
  gate.Release();
  // Fences on a because b has left the set: a fence sent to b would be dropped and never arrive.
  ASSERT_TRUE(a.Fence());
  EXPECT_EQ(deleted.load(), 0);
}

TEST_F(PayloadTest, OwnedPayloadGoesWithItsMessage) {
  std::atomic<int> deleted{0};
  ASSERT_EQ(SendEventMessage(CreateEventMessageUptr(&a, 1, std::make_unique<CountedPayload>(&deleted))), 0);
  ASSERT_TRUE(a.Fence());
  EXPECT_EQ(deleted.load(), 1);

  // Dropped for an invalid target.
  Gate gate;
  ASSERT_TRUE(gate.Close());
  ASSERT_EQ(SendEventMessage(CreateEventMessageUptr(&b, 1, std::make_unique<CountedPayload>(&deleted))), 0);
  GetEventScheduler()->RemoveHandler(&b);
  // Removal leaves the queued message alone, so the count is still 1. It rises to 2 once the
  // released loop reaches the message and drops it.
  EXPECT_EQ(deleted.load(), 1);
  gate.Release();
  ASSERT_TRUE(a.Fence());
  EXPECT_EQ(deleted.load(), 2);

  // Taken over by the handler: the message no longer deletes it.
  std::unique_ptr<Object> kept;
  a.onEvent = [&](EventMessage& m) {
    // The pointer moves out of the message, which then has nothing to delete. The count stays at 2
    // after delivery and becomes 3 only when kept is reset.
    if (m.GetWhat() == 1) kept = m.TakeOwnedPayload();
  };
  ASSERT_EQ(SendEventMessage(CreateEventMessageUptr(&a, 1, std::make_unique<CountedPayload>(&deleted))), 0);
  ASSERT_TRUE(a.Fence());
  a.onEvent = nullptr;
  EXPECT_EQ(deleted.load(), 2);
  kept.reset();
  EXPECT_EQ(deleted.load(), 3);
}

TEST(EventMessageTest, NullPayloadIsNeverCountedAndAsyncResultIsOwned) {
  std::atomic<int> deleted{0};
  // Never posted, so the test owns the message and deletes it itself. A null target gives target
  // id 0, which no handler has, since identities start at 1.
  EventMessage* m = CreateEventMessage(nullptr, 1, nullptr, 3, true);
  EXPECT_EQ(m->GetTarget(), nullptr);
  EXPECT_EQ(m->GetTargetId(), 0u);
  EXPECT_EQ(m->GetArg(), 3);
  auto* result = new AsyncResult(7, new CountedPayload(&deleted), nullptr, 1);
  result->SetToEventMessage(m);
  // A null message is ignored: the result stays attached to m, as the read of 7 below shows.
  result->SetToEventMessage(nullptr);
  EXPECT_EQ(m->GetResult()->mResult, 7);
  // Deletes the attached result too, and that result deletes its own payload.
  delete m;
  EXPECT_EQ(deleted.load(), 1);

  AsyncResult source(1, new CountedPayload(&deleted), nullptr, 2);
  AsyncResult moved(std::move(source));
  // Reading the moved-from object is the point here: its pointer must be null, or both destructors
  // would delete the same record.
  EXPECT_EQ(source.mPayload, nullptr);
  EXPECT_EQ(moved.mArg, 2);
}

TEST(ImsDataTest, BaseRecordConventions) {
  ImsData unset;
  EXPECT_EQ(unset.GetId(), -1);
  EXPECT_EQ(unset.GetRefCount(), -1);
  ImsData rec(20001);
  // The first share takes the count from -1 (unshared) straight to 1, not to 0.
  rec.AddRef();
  EXPECT_EQ(rec.GetRefCount(), 1);
  ImsData copy(rec);  // copies keep the identifier and are unshared
  EXPECT_EQ(copy.GetId(), 20001);
  EXPECT_EQ(copy.GetRefCount(), -1);
  copy.SetId(5);
  rec = copy;  // assignment copies neither
  EXPECT_EQ(rec.GetId(), 20001);
  EXPECT_EQ(rec.GetRefCount(), 1);
  ImsData* base = &copy;
  EXPECT_EQ(base->GetId(), 5);
}

struct Thing {
  explicit Thing(int* d) : deleted(d) {}
  virtual ~Thing() { ++*deleted; }
  int* deleted;
};

TEST(PayloadWrapperTest, WrappersHoldAndFreeTheirValues) {
  PrimitiveData<std::string> text("hello");
  EXPECT_EQ(GetValueFromPrimitiveData<std::string>(&text), "hello");
  PairData<int, std::string> pair(4, "four");
  using IntText = std::pair<int, std::string>;
  // A pair wrapper is read as a primitive wrapper of the pair type. The alias is needed because a
  // comma between template arguments would split the macro's arguments; in the tuple read below,
  // the commas sit inside parentheses.
  EXPECT_EQ(GetValueFromPrimitiveData<IntText>(&pair).second, "four");
  TupleData<int, int, int> tuple(1, 2, 3);
  EXPECT_EQ(std::get<2>(GetValueFromPrimitiveData<std::tuple<int, int, int>>(&tuple)), 3);

  int deleted = 0;
  {
    // Both wrappers own what they are given, the raw pointer included, so leaving the scope brings
    // the counter to 2.
    PointerData<Thing*> ptr(new Thing(&deleted));
    EXPECT_EQ(GetValueFromPointerData<Thing*>(&ptr)->deleted, &deleted);
    UniquePtrData<Thing> uptr(std::unique_ptr<Thing>(new Thing(&deleted)));
    EXPECT_TRUE(uptr.GetValue());
  }
  EXPECT_EQ(deleted, 2);
  // With two arguments the identifier comes first: 42 is the id and 7 the value.
  PrimitiveData<int> withId(42, 7);
  EXPECT_EQ(withId.GetId(), 42);
  EXPECT_EQ(withId.GetValue(), 7);
}

TEST(PayloadWrapperTest, MismatchedReadLogsAndGivesADefault) {
  zeltest::SetTestLogLevel(1);
  platform::logring::Clear();
  PrimitiveData<int> number(5);
  // A failed read still returns a usable reference, here to an empty string. The expected log text
  // is built from typeid because type names differ between compilers.
  std::string& s = GetValueFromPrimitiveData<std::string>(&number);
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(platform::logring::Contains(std::string("GetValueFromPrimitiveData: Object is not ") +
                                          typeid(std::string).name()));
  // Null takes the same path as a wrong type: a log line and a default value.
  Thing*& t = GetValueFromPointerData<Thing*>(nullptr);
  EXPECT_EQ(t, nullptr);
  EXPECT_TRUE(platform::logring::Contains(std::string("GetValueFromPointerData: Object is not ") +
                                          typeid(Thing*).name()));
}

}  // namespace
