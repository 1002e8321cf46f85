/*
 * Carries a due timer to its transaction and tells, from the timer type alone, whether a client or
 * a server transaction is meant. The text forms serve logging.
 */
#include "resip/stack/TimerMessage.h"

#include <ostream>
#include <utility>

namespace resip
{

TimerMessage::TimerMessage(Data tid, Timer::Type type, unsigned long duration, uint64_t owner)
   : mTransactionId(std::move(tid)),
     mType(type),
     mDuration(duration),
     mOwner(owner)
{
}

bool
TimerMessage::isClientTransaction() const
{
   return isClientTimer(mType);
}

bool
TimerMessage::isClientTimer(Timer::Type type)
{
   // A type that is not listed counts as a server timer. A new client timer therefore has to be
   // added here, or its message would report the server side.
   switch (type)
   {
      case Timer::TimerA:
      case Timer::TimerB:
      case Timer::TimerD:
      case Timer::TimerE1:
      case Timer::TimerE2:
      case Timer::TimerF:
      case Timer::TimerK:
      case Timer::TimerStaleClient:
      case Timer::TimerStateless:
      case Timer::TimerCleanUp:
         return true;
      default:
         return false;
   }
}

std::ostream&
TimerMessage::encode(std::ostream& strm) const
{
   return strm << "TimerMessage TransactionId[" << mTransactionId << "] "
               << " Type[" << Timer::toData(mType) << "]"
               << " duration[" << mDuration << "]";
}

std::ostream&
TimerMessage::encodeBrief(std::ostream& strm) const
{
   return strm << "Timer: " << Timer::toData(mType) << " " << mDuration;
}

}  // namespace resip
