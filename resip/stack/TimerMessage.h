#pragma once

#include <cstdint>

#include "resip/stack/TransactionMessage.h"
#include "rutil/Data.h"
#include "rutil/Timer.h"

namespace resip
{

// A transaction timer that fell due, on its way to the transaction's state machine.
class TimerMessage : public TransactionMessage
{
public:
   // owner: the serial of the transaction state that set the timer (0: none named).
   TimerMessage(Data tid, Timer::Type type, unsigned long duration, uint64_t owner = 0);

   const Data& getTransactionId() const override { return mTransactionId; }
   // Timers run by client transactions (and the stateless and clean-up timers).
   bool isClientTransaction() const override;
   static bool isClientTimer(Timer::Type type);
   uint64_t getOwner() const { return mOwner; }

   Timer::Type getType() const { return mType; }
   // The duration the timer was armed with (ms); retransmission timers double it.
   unsigned long getDuration() const { return mDuration; }

   // Never copied.
   Message* clone() const override { return nullptr; }
   std::ostream& encode(std::ostream& strm) const override;
   std::ostream& encodeBrief(std::ostream& strm) const override;

private:
   Data mTransactionId;
   Timer::Type mType;
   unsigned long mDuration;
   uint64_t mOwner;
};

}  // namespace resip
