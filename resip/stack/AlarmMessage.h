#pragma once

#include "resip/stack/TransactionMessage.h"
#include "rutil/Data.h"

namespace resip
{

// A transaction timer mirrored to the users registered for alarms, so that a wake-up alarm can
// be asked for while the phone sleeps. A duration of 0 means the timer was removed.
class AlarmMessage : public TransactionMessage
{
public:
   AlarmMessage(unsigned long duration, const Data& tid);

   const Data& getTransactionId() const override { return mTransactionId; }
   bool isClientTransaction() const override { return false; }

   unsigned long getDuration() const { return mDuration; }

   Message* clone() const override { return new AlarmMessage(*this); }
   std::ostream& encode(std::ostream& strm) const override;
   std::ostream& encodeBrief(std::ostream& strm) const override;

private:
   unsigned long mDuration;
   Data mTransactionId;
};

}  // namespace resip
