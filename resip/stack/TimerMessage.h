#pragma once

#include "resip/stack/TransactionMessage.h"
#include "rutil/Data.h"
#include "rutil/Timer.h"

namespace resip
{

// A transaction timer that fell due, on its way to the transaction's state machine.
class TimerMessage : public TransactionMessage
{
public:
   TimerMessage(Data tid, Timer::Type type, unsigned long duration);

   const Data& getTransactionId() const override { return mTransactionId; }
   // Timers run by client transactions (and the stateless and clean-up timers).
   bool isClientTransaction() const override;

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
};

}  // namespace resip
