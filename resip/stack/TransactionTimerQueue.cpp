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
TransactionTimerQueue::add(Timer::Type type, const Data& transactionId, unsigned long ms)
{
   TimerQueue<TransactionTimer>::add(TransactionTimer(ms, type, transactionId));
   InfoLog(<< "Adding timer: " << Timer::toData(type) << " tid=" << transactionId
           << " ms=" << ms);
}

void
TransactionTimerQueue::processTimer(TransactionTimer& timer)
{
   mFifo.add(new TimerMessage(timer.takeTransactionId(), timer.getType(), timer.getDuration()));
}

}  // namespace resip
