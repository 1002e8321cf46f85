/*
 * Checks the fixed pool of 256 requests, the single request and the table of allowed state
 * changes. The pool hands out slots in a circle and owns the record of each request it grants,
 * until the request is freed or the pool is destroyed. A refused record stays with the caller. The
 * tests follow this through a counter raised in the record's destructor, all on one thread.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"

namespace {

// Counts its deletions so a test sees exactly which records the pool freed.
class CountedRecord : public ImsData {
 public:
  CountedRecord(int id, int* deleted) : ImsData(id), mDeleted(deleted) {}
  ~CountedRecord() override { ++*mDeleted; }

 private:
  // Not owned, and written by the destructor, so the counter has to outlive the record, including
  // one still pending when its pool is destroyed.
  int* mDeleted;
};

class RequestPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    platform::logring::Clear();
  }

  // Fills the pool, one record per slot; returns the requests in allocation order.
  std::vector<Request*> Fill(RequestPool& pool) {
    // Request i gets transaction 1000 + i, which lets a test tell from the number which entry it
    // holds.
    std::vector<Request*> all;
    for (int i = 0; i < RequestPool::kPoolSize; ++i)
      all.push_back(pool.AllocateRequest(1000 + i, RequestId::REQUEST_MAKE_CALL,
                                         new CountedRecord(201, &deleted)));
    return all;
  }

  // A fixture member, so it outlives the pools inside the test bodies, whose destructors still
  // delete records.
  int deleted = 0;
};

TEST_F(RequestPoolTest, SlotsAreTakenCircularlyAfterTheLastOne) {
  RequestPool pool;
  std::vector<Request*> all = Fill(pool);
  ASSERT_EQ(all.size(), 256u);
  // The first slot given out is 1, and the last one wraps around: entry i sits in slot (i + 1) %
  // 256. So entry 0 is in slot 1, entry 254 in slot 255 and entry 255 in slot 0.
  EXPECT_EQ(pool.IndexOf(all.front()), 1);
  EXPECT_EQ(pool.IndexOf(all[254]), 255);
  EXPECT_EQ(pool.IndexOf(all.back()), 0);
  for (Request* r : all) {
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->IsInUse());
  }
  EXPECT_EQ(all[5]->GetTransId(), 1005u);
  EXPECT_EQ(all[5]->GetReqId(), RequestId::REQUEST_MAKE_CALL);
  EXPECT_EQ(pool.InUseCount(), 256);
}

TEST_F(RequestPoolTest, FullPoolRefusesAndDumpsPendingOnlyOnce) {
  RequestPool pool;
  Fill(pool);
  // On the stack on purpose: if the pool took or deleted a record it refused, this would go wrong.
  CountedRecord extra(201, &deleted);
  EXPECT_EQ(pool.AllocateRequest(7, 201, &extra), nullptr);
  EXPECT_TRUE(platform::logring::Contains("AllocateRequest: Failed to allocate request(pool is full)"));
  EXPECT_TRUE(platform::logring::Contains("AllocateRequest: Will be printed all pending requests"));
  // Slots 0 and 255 are the two ends of the listing, so the dump covers the whole pool.
  EXPECT_TRUE(platform::logring::Contains("AllocateRequest: [0] REQUEST_MAKE_CALL(201)"));
  EXPECT_TRUE(platform::logring::Contains("AllocateRequest: [255] REQUEST_MAKE_CALL(201)"));
  EXPECT_EQ(deleted, 0) << "a refused record stays the caller's";

  // Cleared so that the checks below see the second refusal alone: it reports the full pool again
  // but does not repeat the listing.
  platform::logring::Clear();
  EXPECT_EQ(pool.AllocateRequest(8, 201, &extra), nullptr);
  EXPECT_TRUE(platform::logring::Contains("Failed to allocate request(pool is full)"));
  EXPECT_FALSE(platform::logring::Contains("Will be printed all pending requests"));
  EXPECT_FALSE(platform::logring::Contains("AllocateRequest: [0]"));
}

TEST_F(RequestPoolTest, FreeingOneSlotOfAFullPoolMakesExactlyThatSlotAvailable) {
  RequestPool pool;
  std::vector<Request*> all = Fill(pool);
  // Entry 100 carries transaction 1100 and sits in slot 101, away from where the last allocation
  // ended.
  Request* victim = all[100];
  pool.FreeRequest(victim);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(victim->IsInUse());
  EXPECT_EQ(victim->GetData(), nullptr);
  EXPECT_EQ(victim->GetTransId(), 1100u) << "the transaction identifier is kept";

  int d2 = 0;
  // The last allocation ended at slot 0, so the search has to walk on over the used slots to reach
  // the one free slot.
  Request* again = pool.AllocateRequest(42, RequestId::REQUEST_END_CALL, new CountedRecord(202, &d2));
  EXPECT_EQ(again, victim);
  EXPECT_EQ(again->GetTransId(), 42u);
  EXPECT_EQ(again->GetReqId(), RequestId::REQUEST_END_CALL);
  EXPECT_EQ(pool.AllocateRequest(43, 202, nullptr), nullptr);
  // Must happen before the test ends: d2 is declared after the pool and is gone first, so a record
  // still pending would write to a dead counter from the pool's destructor.
  pool.FreeRequest(again);
  EXPECT_EQ(d2, 1);
}

TEST_F(RequestPoolTest, FreeAndDestroyDeleteRecordsOnce) {
  {
    RequestPool pool;
    Request* a = pool.AllocateRequest(1, 201, new CountedRecord(201, &deleted));
    pool.AllocateRequest(2, 202, new CountedRecord(202, &deleted));
    pool.FreeRequest(nullptr);
    pool.FreeRequest(a);
    // The first call already cleared the record pointer, so the second finds nothing to delete and
    // the counter stays at 1.
    pool.FreeRequest(a);  // freed twice: simply free
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(pool.IsInUse(a));
  }
  EXPECT_EQ(deleted, 2) << "the pool's destructor deletes the records still pending";
}

TEST_F(RequestPoolTest, ForeignPointersAreNeverInUse) {
  RequestPool pool;
  RequestPool other;
  // In use in its own pool, yet this pool must answer false and give index -1: membership is
  // decided before the state of the request. A request may also be allocated without a record.
  Request* theirs = other.AllocateRequest(1, 201, nullptr);
  Request loose;
  EXPECT_FALSE(pool.IsInUse(theirs));
  EXPECT_FALSE(pool.IsInUse(&loose));
  EXPECT_FALSE(pool.IsInUse(nullptr));
  EXPECT_EQ(pool.IndexOf(theirs), -1);
}

TEST(RequestTest, ResetKeepsTransactionAndDeletesRecord) {
  int deleted = 0;
  Request r;
  EXPECT_FALSE(r.IsInUse());
  EXPECT_EQ(r.GetRefCount(), -1);
  r.SetDetail(9, 104, new CountedRecord(104, &deleted));
  r.SetInUse(true);
  // Clears the request number and deletes the record, but leaves transaction 9 readable.
  r.Reset();
  EXPECT_FALSE(r.IsInUse());
  EXPECT_EQ(r.GetReqId(), 0);
  EXPECT_EQ(r.GetTransId(), 9u);
  EXPECT_EQ(r.GetData(), nullptr);
  EXPECT_EQ(deleted, 1);
}

TEST(ReqStateMachineTest, OnlyTheListedChangesAreAccepted) {
  // Rows are the current state and columns the requested one. The diagonal is false, so setting
  // the current state again is refused; row 3 allows nothing, so state 3 is final; from 4 only 3
  // can follow.
  const bool allowed[6][6] = {
      // to:  0      1      2      3      4      5
      {false, true, false, false, true, false},   // from 0
      {true, false, true, false, true, false},    // from 1
      {true, true, false, true, true, false},     // from 2
      {false, false, false, false, false, false}, // from 3
      {false, false, false, true, false, false},  // from 4
      {false, false, false, false, false, false}, // from 5
  };
  // Reaches a starting state through allowed changes (5 is reached by no change at all).
  auto reach = [](ReqStateMachine& m, int from) {
    switch (from) {
      case 1: m.SetState(REQ_STATE_1); break;
      case 2: m.SetState(REQ_STATE_1); m.SetState(REQ_STATE_2); break;
      case 3: m.SetState(REQ_STATE_4); m.SetState(REQ_STATE_3); break;
      case 4: m.SetState(REQ_STATE_4); break;
      default: break;
    }
  };
  for (int from = 0; from <= 4; ++from) {
    for (int to = 0; to <= 5; ++to) {
      // A new machine for each pair, because an accepted change would spoil the starting state of
      // the next one.
      ReqStateMachine m;
      reach(m, from);
      // Stops the test if the path to the starting state was itself refused, since the results
      // after it would mean nothing.
      ASSERT_EQ(m.GetState(), from);
      int rc = m.SetState(static_cast<ReqState>(to));
      EXPECT_EQ(rc, allowed[from][to] ? 0 : -1) << from << " -> " << to;
      // A refused change leaves the state as it was: from 2 to 3 gives 0 and state 3, while from 3
      // to 0 gives -1 and state 3.
      EXPECT_EQ(m.GetState(), allowed[from][to] ? to : from) << from << " -> " << to;
    }
  }
}

}  // namespace
