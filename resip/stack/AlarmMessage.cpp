#include "resip/stack/AlarmMessage.h"

#include <ostream>

namespace resip
{

AlarmMessage::AlarmMessage(unsigned long duration, const Data& tid)
   : mDuration(duration),
     mTransactionId(tid)
{
}

std::ostream&
AlarmMessage::encode(std::ostream& strm) const
{
   return encodeBrief(strm);
}

std::ostream&
AlarmMessage::encodeBrief(std::ostream& strm) const
{
   return strm << "AlarmMessage " << mDuration;
}

}  // namespace resip
