/*
 * Carries no addresses, just a transaction id and a client or server flag, both set at
 * construction and reported through the TransactionMessage overrides.
 */
#pragma once

#include <ostream>

#include "resip/stack/TransactionMessage.h"
#include "rutil/Data.h"

namespace resip
{

// Tells a transaction that its server resolution has new results.
class DnsResultMessage : public TransactionMessage
{
public:
   DnsResultMessage(const Data& tid, bool isClient)
      : mTid(tid),
        mIsClient(isClient)
   {
   }

   const Data& getTransactionId() const override { return mTid; }
   bool isClientTransaction() const override { return mIsClient; }

   // Allocated with plain new, so whoever receives the copy has to delete it.
   Message* clone() const override { return new DnsResultMessage(*this); }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override
   {
      return strm << (mIsClient ? "Client " : "Server ") << "DnsResultMessage: tid=" << mTid;
   }

private:
   Data mTid;
   bool mIsClient;
};

}  // namespace resip
