#pragma once

#include <iosfwd>

#include "resip/stack/TransactionMessage.h"
#include "rutil/Data.h"

namespace resip
{

// A transport's report that a message of a client transaction could not be sent.
class TransportFailure : public TransactionMessage
{
public:
   // The transaction keeps the highest reason it receives.
   enum FailureReason
   {
      FailureNone = 0,
      FailureGeneric = 1,
      FailureSendError = 2,
      FailureNoSocket = 3,
      FailureConnect = 4,
      FailureShutdown = 5,
      FailureNotUsed = 6,
      FailureConnectionException = 7,
      FailureNoTransport = 8,
      FailureNoRoute = 9,
      FailureCertNameMismatch = 10,
      FailureCertValidation = 11
   };

   TransportFailure(const Data& transactionId, FailureReason reason, int subCode = 0)
      : mTransactionId(transactionId), mFailureReason(reason), mFailureSubCode(subCode)
   {
   }

   const Data& getTransactionId() const override { return mTransactionId; }
   bool isClientTransaction() const override { return true; }
   FailureReason getFailureReason() const { return mFailureReason; }
   int getFailureSubCode() const { return mFailureSubCode; }

   // Never copied by the queues.
   Message* clone() const override { return nullptr; }
   std::ostream& encode(std::ostream& strm) const override;
   std::ostream& encodeBrief(std::ostream& strm) const override;

private:
   Data mTransactionId;
   FailureReason mFailureReason;
   int mFailureSubCode;
};

}  // namespace resip
