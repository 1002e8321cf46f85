/*
 * Drives TimerQueue with two small queues whose processTimer records what fired. RecordQueue uses
 * absolute due times, which lets a test place a timer exactly before or after the current time,
 * and TransactionQueue uses real transaction timers with a duration from now. The tests call
 * process() by hand and check the firing order, the returned due time of the next timer and the
 * wait until then.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "resip/stack/TimerQueue.h"
#include "rutil/ResipClock.h"
#include "rutil/Timer.h"

namespace
{

using resip::ResipClock;

// A record with an explicit due time, so due and not-yet-due timers are exact.
struct Record
{
   uint64_t when;
   int id;
   uint64_t getWhen() const { return when; }
   // The queue orders its entries with this comparison, and equal times have no fixed order.
   bool operator>(const Record& o) const { return when > o.when; }
};

class RecordQueue : public resip::TimerQueue<Record>
{
public:
   void addRecord(uint64_t when, int id) { add(Record{when, id}); }
   void processTimer(Record& r) override
   {
      fired.push_back(r.id);
      // Runs while process() is still at work, so a handler can add timers in the middle of a
      // pass.
      if (onFire) onFire(r);
   }
   std::vector<int> fired;
   std::function<void(const Record&)> onFire;
};

class TransactionQueue : public resip::TimerQueue<resip::TransactionTimer>
{
public:
   void addTimer(resip::Timer::Type type, const resip::Data& tid, unsigned long ms)
   {
      add(resip::TransactionTimer(ms, type, tid));
   }
   void processTimer(resip::TransactionTimer& t) override { fired.push_back(t); }
   std::vector<resip::TransactionTimer> fired;
};

// Four of six timers are due. They fire by due time, not in the order they were added, and
// process() returns the due time of the earliest one left. An empty queue returns 0.
TEST(TimerQueue, FiresDueTimersInDueOrderAndReportsTheNext)
{
   RecordQueue q;
   EXPECT_EQ(q.process(), 0u);
   const uint64_t now = ResipClock::getTimeMs();
   const uint64_t later = now + 3600000;
   q.addRecord(now - 5, 2);
   q.addRecord(later + 10, 5);
   q.addRecord(now - 10, 1);
   q.addRecord(now - 1, 3);
   q.addRecord(now - 1, 4);  // same due time as 3: both fire in this pass
   q.addRecord(later, 6);
   EXPECT_EQ(q.size(), 6u);

   EXPECT_EQ(q.process(), later);
   ASSERT_EQ(q.fired.size(), 4u);
   EXPECT_EQ(q.fired[0], 1);
   EXPECT_EQ(q.fired[1], 2);
   EXPECT_TRUE((q.fired[2] == 3 && q.fired[3] == 4) || (q.fired[2] == 4 && q.fired[3] == 3));
   EXPECT_EQ(q.size(), 2u);
   EXPECT_EQ(q.process(), later);  // nothing more is due
   EXPECT_EQ(q.fired.size(), 4u);
}

// Timer 1 adds timer 10, due at now - 100. That is earlier than timer 2 at now - 1, so the same
// pass fires 1, 10, 2. Timer 20 is a minute away and remains.
TEST(TimerQueue, HandlerMayAddTimersWhileFiring)
{
   RecordQueue q;
   const uint64_t now = ResipClock::getTimeMs();
   q.onFire = [&](const Record& r) {
      if (r.id == 1) q.addRecord(now - 100, 10);    // due: fires in the same pass
      if (r.id == 2) q.addRecord(now + 60000, 20);  // not due
   };
   q.addRecord(now - 2, 1);
   q.addRecord(now - 1, 2);
   EXPECT_EQ(q.process(), now + 60000);
   EXPECT_EQ(q.fired, (std::vector<int>{1, 10, 2}));
   EXPECT_EQ(q.size(), 1u);
}

TEST(TimerQueue, TimeTillNextTimer)
{
   RecordQueue q;
   EXPECT_EQ(q.timeTillNextTimerMs(), 2147483647u);
   const uint64_t now = ResipClock::getTimeMs();
   // 25 days are 2160000000 ms, more than 2147483647, so the wait is capped instead of wrapping.
   // An empty queue gives the same figure.
   q.addRecord(now + 25ull * 24 * 3600 * 1000, 1);  // beyond the 32-bit signed range
   EXPECT_EQ(q.timeTillNextTimerMs(), 2147483647u);
   q.addRecord(now - 1, 2);
   // An overdue timer gives 0, not a negative difference turned into a huge unsigned wait.
   EXPECT_EQ(q.timeTillNextTimerMs(), 0u);
}

TEST(TimerQueue, TransactionTimersFromNow)
{
   TransactionQueue q;
   q.addTimer(resip::Timer::TimerB, "tid-b", 3ul * 3600 * 1000);
   // Three hours are 10800000 ms. The lower bound allows one second for the time between adding
   // and asking.
   const unsigned int left = q.timeTillNextTimerMs();
   EXPECT_LE(left, 10800000u);
   EXPECT_GE(left, 10800000u - 1000u);  // only the time the test itself took

   q.addTimer(resip::Timer::TimerA, "tid-a", 0);
   q.addTimer(resip::Timer::TimerE1, "tid-e", 0);
   EXPECT_EQ(q.timeTillNextTimerMs(), 0u);
   // TimerB is still queued, so the returned due time is not zero.
   EXPECT_GT(q.process(), 0u);
   ASSERT_EQ(q.fired.size(), 2u);
   for (const auto& t : q.fired)
   {
      EXPECT_EQ(t.getDuration(), 0u);
      EXPECT_TRUE(t.getType() == resip::Timer::TimerA || t.getType() == resip::Timer::TimerE1);
   }
   EXPECT_EQ(q.size(), 1u);
}

}  // namespace
