#pragma once

#include "resip/stack/TimerMessage.h"
#include "resip/stack/TimerQueue.h"
#include "rutil/Data.h"
#include "rutil/Fifo.h"
#include "rutil/Timer.h"

namespace resip
{

// The transaction layer's protocol timers; each one that falls due goes to the
// controller's timer fifo as a TimerMessage. Stack thread only.
class TransactionTimerQueue : public TimerQueue<TransactionTimer>
{
public:
   explicit TransactionTimerQueue(Fifo<TimerMessage>& fifo);

   // Due ms from now.
   void add(Timer::Type type, const Data& transactionId, unsigned long ms);

   // The fifo owns the message, which takes the timer's id.
   void processTimer(TransactionTimer& timer) override;

private:
   Fifo<TimerMessage>& mFifo;
};

}  // namespace resip
