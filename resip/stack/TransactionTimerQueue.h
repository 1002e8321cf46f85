#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resip/stack/TimerMessage.h"
#include "rutil/Data.h"
#include "rutil/Fifo.h"
#include "rutil/Timer.h"

namespace resip
{

// The transaction layer's protocol timers; each one that falls due goes to the
// controller's timer fifo as a TimerMessage. Stack thread only.
//
// Nearly every timer is armed with one of a few durations, and on a monotonic clock the
// timers of one duration fall due in the order they were armed: each duration gets a
// first-in first-out lane, so arming and firing cost no heap sifting among the 10^5 held
// transactions. Durations beyond the lanes share a heap.
class TransactionTimerQueue
{
public:
   explicit TransactionTimerQueue(Fifo<TimerMessage>& fifo);

   // Due ms from now.
   void add(Timer::Type type, const Data& transactionId, unsigned long ms);

   // Fires every due timer in due order; the due time of the next one, or 0 when none is
   // left.
   uint64_t process();
   // Until the earliest timer is due: 0 when it is due now, INT_MAX when none is waiting
   // and at most INT_MAX otherwise.
   unsigned int timeTillNextTimerMs() const;
   size_t size() const { return mSize; }
   bool empty() const { return mSize == 0; }

   // The fifo owns the message.
   void processTimer(const TransactionTimer& timer);

private:
   static const size_t kMostLanes = 32;
   struct Lane
   {
      unsigned long duration;
      // Due order from head on; the fired ones before head are dropped in batches.
      std::vector<TransactionTimer> timers;
      size_t head = 0;
      bool empty() const { return head == timers.size(); }
      const TransactionTimer& front() const { return timers[head]; }
   };
   // The lane (index) or, as mLanes.size(), the heap holding the earliest timer; false when
   // none is waiting.
   bool earliest(size_t& where) const;
   TransactionTimer popFrom(size_t where);

   Fifo<TimerMessage>& mFifo;
   std::vector<Lane> mLanes;
   std::vector<TransactionTimer> mHeap;
   size_t mSize = 0;
};

}  // namespace resip
