#pragma once

#include <ostream>

#include "resip/stack/TransactionMessage.h"
#include "rutil/Data.h"

namespace resip
{

// Tells a transaction user that one of its transactions has ended.
class TransactionTerminated : public TransactionMessage
{
public:
   TransactionTerminated(const Data& tid, bool isClient, TransactionUser* tu)
      : mTid(tid),
        mIsClient(isClient)
   {
      mTu = tu;
   }

   const Data& getTransactionId() const override { return mTid; }
   bool isClientTransaction() const override { return mIsClient; }

   // Never copied.
   Message* clone() const override { return nullptr; }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override
   {
      return strm << (mIsClient ? "ClientTransactionTerminated " : "ServerTransactionTerminated ")
                  << mTid;
   }

private:
   Data mTid;
   bool mIsClient;
};

}  // namespace resip
