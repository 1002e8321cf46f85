#include "resip/stack/TransactionTimerQueue.h"

#include <algorithm>
#include <functional>

#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

TransactionTimerQueue::TransactionTimerQueue(Fifo<TimerMessage>& fifo)
   : mFifo(fifo)
{
}

void
TransactionTimerQueue::add(Timer::Type type, const Data& transactionId, unsigned long ms)
{
   Lane* lane = nullptr;
   for (Lane& l : mLanes)
   {
      if (l.duration == ms)
      {
         lane = &l;
         break;
      }
   }
   if (!lane && mLanes.size() < kMostLanes)
   {
      mLanes.push_back(Lane{ms, {}, 0});
      lane = &mLanes.back();
   }
   if (lane)
   {
      lane->timers.emplace_back(ms, type, transactionId);
   }
   else
   {
      mHeap.emplace_back(ms, type, transactionId);
      std::push_heap(mHeap.begin(), mHeap.end(), std::greater<TransactionTimer>());
   }
   ++mSize;
   InfoLog(<< "Adding timer: " << Timer::toData(type) << " tid=" << transactionId
           << " ms=" << ms);
}

bool
TransactionTimerQueue::earliest(size_t& where) const
{
   bool found = false;
   uint64_t when = 0;
   for (size_t i = 0; i < mLanes.size(); ++i)
   {
      const Lane& l = mLanes[i];
      if (!l.empty() && (!found || l.front().getWhen() < when))
      {
         found = true;
         when = l.front().getWhen();
         where = i;
      }
   }
   if (!mHeap.empty() && (!found || mHeap.front().getWhen() < when))
   {
      found = true;
      where = mLanes.size();
   }
   return found;
}

TransactionTimer
TransactionTimerQueue::popFrom(size_t where)
{
   --mSize;
   if (where == mLanes.size())
   {
      std::pop_heap(mHeap.begin(), mHeap.end(), std::greater<TransactionTimer>());
      TransactionTimer due = std::move(mHeap.back());
      mHeap.pop_back();
      return due;
   }
   Lane& l = mLanes[where];
   TransactionTimer due = std::move(l.timers[l.head++]);
   if (l.empty())
   {
      l.timers.clear();
      l.head = 0;
   }
   else if (l.head >= 64 && l.head * 2 >= l.timers.size())
   {
      // The fired half goes in one move; the lane keeps its room.
      l.timers.erase(l.timers.begin(), l.timers.begin() + static_cast<std::ptrdiff_t>(l.head));
      l.head = 0;
   }
   return due;
}

uint64_t
TransactionTimerQueue::process()
{
   if (mSize == 0) return 0;
   const uint64_t now = ResipClock::getTimeMs();
   size_t where = 0;
   while (earliest(where))
   {
      const TransactionTimer& next =
         where == mLanes.size() ? mHeap.front() : mLanes[where].front();
      if (next.getWhen() > now) return next.getWhen();
      // Off the queue before it fires, so the handler may add timers safely.
      processTimer(popFrom(where));
   }
   return 0;
}

unsigned int
TransactionTimerQueue::timeTillNextTimerMs() const
{
   const uint64_t kMax = 2147483647u;
   size_t where = 0;
   if (!earliest(where)) return static_cast<unsigned int>(kMax);
   const uint64_t when =
      (where == mLanes.size() ? mHeap.front() : mLanes[where].front()).getWhen();
   const uint64_t now = ResipClock::getTimeMs();
   if (when <= now) return 0;
   return static_cast<unsigned int>(std::min(when - now, kMax));
}

void
TransactionTimerQueue::processTimer(const TransactionTimer& timer)
{
   mFifo.add(new TimerMessage(timer.getTransactionId(), timer.getType(), timer.getDuration()));
}

}  // namespace resip
