#pragma once

#include "resip/stack/Message.h"
#include "rutil/Data.h"

namespace resip
{

// A message the transaction layer routes by transaction id, to the client or the server
// transaction map.
class TransactionMessage : public Message
{
public:
   virtual const Data& getTransactionId() const = 0;
   virtual bool isClientTransaction() const = 0;
};

}  // namespace resip
