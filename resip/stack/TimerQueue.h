#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "rutil/ResipClock.h"

namespace resip
{

// Timers ordered by due time (earliest first) in a heap. T needs getWhen() (ms of
// ResipClock::getTimeMs) and operator>. Used on one thread only: no lock.
template <class T>
class TimerQueue
{
public:
   // Called for each timer that falls due; it is off the heap already, so the handler may
   // take what it holds.
   virtual void processTimer(T& timer) = 0;

   virtual ~TimerQueue() = default;

   // Fires every due timer; the due time of the next one, or 0 when none is left.
   virtual uint64_t process()
   {
      if (mTimers.empty()) return 0;
      const uint64_t now = ResipClock::getTimeMs();
      while (!mTimers.empty() && mTimers.front().getWhen() <= now)
      {
         // Off the heap before it fires, so the handler may add timers safely.
         std::pop_heap(mTimers.begin(), mTimers.end(), std::greater<T>());
         T due = std::move(mTimers.back());
         mTimers.pop_back();
         processTimer(due);
      }
      return mTimers.empty() ? 0 : mTimers.front().getWhen();
   }

   // Until the earliest timer is due: 0 when it is due now, INT_MAX when none is waiting
   // and at most INT_MAX otherwise.
   unsigned int timeTillNextTimerMs() const
   {
      const uint64_t kMax = 2147483647u;
      if (mTimers.empty()) return static_cast<unsigned int>(kMax);
      const uint64_t when = mTimers.front().getWhen();
      const uint64_t now = ResipClock::getTimeMs();
      if (when <= now) return 0;
      return static_cast<unsigned int>(std::min(when - now, kMax));
   }

   size_t size() const { return mTimers.size(); }
   bool empty() const { return mTimers.empty(); }

   // Drops every timer for which dead(timer) holds, in one pass and one rebuild of the
   // heap; the number dropped. Room a burst left, mostly empty now, goes back too.
   template <class Pred>
   size_t removeIf(Pred dead)
   {
      const size_t before = mTimers.size();
      mTimers.erase(std::remove_if(mTimers.begin(), mTimers.end(), dead), mTimers.end());
      if (mTimers.capacity() > 1024 && mTimers.capacity() > 4 * mTimers.size())
      {
         mTimers.shrink_to_fit();
      }
      std::make_heap(mTimers.begin(), mTimers.end(), std::greater<T>());
      return before - mTimers.size();
   }

protected:
   void add(T&& timer)
   {
      mTimers.push_back(std::move(timer));
      std::push_heap(mTimers.begin(), mTimers.end(), std::greater<T>());
   }

   std::vector<T> mTimers;
};

}  // namespace resip
