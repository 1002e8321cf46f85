#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/TimerMessage.h"
#include "resip/stack/TransactionTimerQueue.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Fifo.h"
#include "rutil/Log.h"
#include "rutil/ResipClock.h"
#include "rutil/Timer.h"
#include "tests/support/Wait.h"

namespace
{

using resip::Data;
using resip::Timer;
using resip::TimerMessage;

std::vector<std::unique_ptr<TimerMessage>>
drain(resip::Fifo<TimerMessage>& fifo)
{
   std::vector<std::unique_ptr<TimerMessage>> out;
   while (fifo.messageAvailable()) out.emplace_back(fifo.getNext(-1));
   return out;
}

TEST(TransactionTimerQueue, AddingLogsTheTimer)
{
   resip::CaptureLogger capture;
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr, &capture);
   resip::Fifo<TimerMessage> fifo;
   resip::TransactionTimerQueue queue(fifo);
   queue.add(Timer::TimerE1, "z9hG4bK-1", 500);
   queue.add(Timer::TimerCleanUp, "z9hG4bK-2", 32000);
   resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");

   EXPECT_TRUE(capture.contains(resip::Log::Info, "Adding timer: Timer E1 tid=z9hG4bK-1 ms=500"));
   EXPECT_TRUE(
      capture.contains(resip::Log::Info, "Adding timer: Timer Cleanup tid=z9hG4bK-2 ms=32000"));
   EXPECT_EQ(queue.size(), 2u);
   EXPECT_EQ(fifo.size(), 0u);
}

TEST(TransactionTimerQueue, DueTimersBecomeTimerMessagesInTheFifo)
{
   resip::Fifo<TimerMessage> fifo;
   resip::TransactionTimerQueue queue(fifo);
   EXPECT_EQ(queue.process(), 0u);

   queue.add(Timer::TimerB, "tid-b", 3ul * 3600 * 1000);
   queue.add(Timer::TimerA, "tid-a", 0);
   queue.add(Timer::TimerTrying, "tid-t", 0);
   EXPECT_EQ(queue.timeTillNextTimerMs(), 0u);

   EXPECT_GT(queue.process(), 0u);  // Timer B is still waiting
   EXPECT_EQ(queue.size(), 1u);
   auto fired = drain(fifo);
   ASSERT_EQ(fired.size(), 2u);
   for (const auto& m : fired)
   {
      EXPECT_EQ(m->getDuration(), 0u);
      if (m->getType() == Timer::TimerA)
      {
         EXPECT_EQ(m->getTransactionId(), "tid-a");
      }
      else
      {
         EXPECT_EQ(m->getType(), Timer::TimerTrying);
         EXPECT_EQ(m->getTransactionId(), "tid-t");
      }
   }
   EXPECT_LE(queue.timeTillNextTimerMs(), 10800000u);
   EXPECT_GT(queue.timeTillNextTimerMs(), 10800000u - 60000u);
}

TEST(TransactionTimerQueue, TimersReachTheFifoInDueOrder)
{
   resip::Fifo<TimerMessage> fifo;
   resip::TransactionTimerQueue queue(fifo);
   struct Armed
   {
      Timer::Type type;
      const char* tid;
      unsigned long ms;
   };
   const Armed armed[] = {
      {Timer::TimerF, "f", 30}, {Timer::TimerE1, "e1", 10}, {Timer::TimerK, "k", 20},
      {Timer::TimerD, "d", 40}, {Timer::TimerH, "h", 3600000},
   };
   for (const Armed& a : armed) queue.add(a.type, a.tid, a.ms);

   // Passes fire whatever is due by then; however they fall, the order is by due time.
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      queue.process();
      return fifo.size() == 4u;
   }));
   auto fired = drain(fifo);
   ASSERT_EQ(fired.size(), 4u);
   const std::vector<Data> order = {"e1", "k", "f", "d"};
   const std::vector<unsigned long> durations = {10, 20, 30, 40};
   for (size_t i = 0; i < fired.size(); ++i)
   {
      EXPECT_EQ(fired[i]->getTransactionId(), order[i]);
      EXPECT_EQ(fired[i]->getDuration(), durations[i]);
   }
   EXPECT_EQ(queue.size(), 1u);
}

TEST(TransactionTimerQueue, EveryTimerFiresOnceInDueOrderAcrossDurationsAndPasses)
{
   // Many distinct durations, and hundreds of timers of one duration armed in two batches
   // and fired over several passes.
   resip::Fifo<TimerMessage> fifo;
   resip::TransactionTimerQueue queue(fifo);
   const unsigned long gap = 5;
   const int kinds = 40;
   const uint64_t t0 = resip::ResipClock::getTimeMs();
   for (int k = 0; k < kinds; ++k)
   {
      const int d = (k * 17) % kinds;  // every duration once, scrambled
      queue.add(Timer::TimerE1, Data("d") + Data(d), gap * (d + 1));
   }
   for (int i = 0; i < 150; ++i) queue.add(Timer::TimerJ, Data("j") + Data(i), 4 * gap);
   const bool quickAdds = resip::ResipClock::getTimeMs() - t0 < gap / 2;
   // A second batch of the same duration, due after the first has fired.
   ASSERT_TRUE(zeltest::WaitUntil([&] { return resip::ResipClock::getTimeMs() >= t0 + 2 * gap; }));
   for (int i = 150; i < 300; ++i) queue.add(Timer::TimerJ, Data("j") + Data(i), 4 * gap);
   ASSERT_EQ(queue.size(), static_cast<size_t>(kinds + 300));

   std::vector<std::unique_ptr<TimerMessage>> fired;
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      queue.process();
      for (auto& m : drain(fifo)) fired.push_back(std::move(m));
      return fired.size() == static_cast<size_t>(kinds + 300);
   }));
   EXPECT_TRUE(queue.empty());
   EXPECT_EQ(queue.timeTillNextTimerMs(), 2147483647u);
   std::vector<int> seen(300, 0);
   std::vector<unsigned long> durations;
   for (const auto& m : fired)
   {
      if (m->getType() == Timer::TimerJ)
      {
         ++seen.at(std::stoi(m->getTransactionId().c_str() + 1));
         EXPECT_EQ(m->getDuration(), 4 * gap);
      }
      else
      {
         EXPECT_EQ(m->getTransactionId(), Data("d") + Data(m->getDuration() / gap - 1));
         durations.push_back(m->getDuration());
      }
   }
   EXPECT_EQ(std::vector<int>(300, 1), seen);
   ASSERT_EQ(durations.size(), static_cast<size_t>(kinds));
   // Armed within one tick of each other, they fall due in the order of their durations.
   if (quickAdds)
   {
      EXPECT_TRUE(std::is_sorted(durations.begin(), durations.end()));
   }
}

TEST(TransactionTimerQueue, UnfiredMessagesAreOwnedByTheFifo)
{
   // Run under the sanitizer: messages left in the fifo are freed with it.
   auto fifo = std::make_unique<resip::Fifo<TimerMessage>>();
   resip::TransactionTimerQueue queue(*fifo);
   queue.add(Timer::TimerJ, "j", 0);
   queue.add(Timer::TimerI, "i", 0);
   queue.process();
   EXPECT_EQ(fifo->size(), 2u);
   fifo.reset();
}

}  // namespace
