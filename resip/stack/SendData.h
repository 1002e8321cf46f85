#pragma once

#include "resip/stack/Tuple.h"
#include "rutil/Data.h"

namespace resip
{

// One outgoing unit of a transport: the bytes for one peer, or a command for its flow.
class SendData
{
public:
   enum Command
   {
      NoCommand = 0,
      CloseConnectionCommand = 1,
      EnableFlowTimerCommand = 2
   };

   SendData() = default;
   SendData(const Tuple& dest, const Data& data, const Data& tid, const Data& sigcompId,
            bool alreadyCompressed = false)
      : destination(dest),
        data(data),
        transactionId(tid),
        sigcompId(sigcompId),
        isAlreadyCompressed(alreadyCompressed)
   {
   }

   Tuple destination;
   Data data;
   // Empty for keep-alives and handshake responses; a failure of the record names it.
   Data transactionId;
   Data sigcompId;
   bool isAlreadyCompressed = false;
   int command = NoCommand;
};

}  // namespace resip
