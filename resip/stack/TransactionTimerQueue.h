#pragma once

#include <cstdint>

#include "resip/stack/TimerMessage.h"
#include "resip/stack/TimerQueue.h"
#include "rutil/Data.h"
#include "rutil/Fifo.h"
#include "rutil/Timer.h"

namespace resip
{

// A protocol timer and the serial of the transaction state that set it: a state that has
// ended leaves timers no later state of the same id may take for its own.
class OwnedTimer
{
public:
   OwnedTimer(unsigned long ms, Timer::Type type, const Data& transactionId, uint64_t owner)
      : mTimer(ms, type, transactionId),
        mOwner(owner)
   {
   }

   uint64_t getWhen() const { return mTimer.getWhen(); }
   bool operator>(const OwnedTimer& o) const { return mTimer > o.mTimer; }

   TransactionTimer mTimer;
   uint64_t mOwner;
};

// The transaction layer's protocol timers; each one that falls due goes to the
// controller's timer fifo as a TimerMessage. Stack thread only.
class TransactionTimerQueue : public TimerQueue<OwnedTimer>
{
public:
   explicit TransactionTimerQueue(Fifo<TimerMessage>& fifo);

   // Due ms from now.
   void add(Timer::Type type, const Data& transactionId, unsigned long ms, uint64_t owner = 0);

   // The fifo owns the message, which takes the timer's id.
   void processTimer(OwnedTimer& timer) override;

private:
   Fifo<TimerMessage>& mFifo;
};

}  // namespace resip
