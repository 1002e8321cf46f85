#include "resip/stack/TransactionTimerQueue.h"

#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

TransactionTimerQueue::TransactionTimerQueue(Fifo<TimerMessage>& fifo)
   : mFifo(fifo)
{
}

void
TransactionTimerQueue::add(Timer::Type type, const Data& transactionId, unsigned long ms,
                           uint64_t owner)
{
   TimerQueue<OwnedTimer>::add(OwnedTimer(ms, type, transactionId, owner));
   InfoLog(<< "Adding timer: " << Timer::toData(type) << " tid=" << transactionId
           << " ms=" << ms);
}

void
TransactionTimerQueue::processTimer(OwnedTimer& timer)
{
   TransactionTimer& t = timer.mTimer;
   mFifo.add(new TimerMessage(t.takeTransactionId(), t.getType(), t.getDuration(), timer.mOwner));
}

}  // namespace resip
