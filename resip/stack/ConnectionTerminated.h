#pragma once

#include <ostream>

#include "resip/stack/TransactionMessage.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"

namespace resip
{

// A stream connection went away; sent to the users that asked for connection notices.
class ConnectionTerminated : public TransactionMessage
{
public:
   explicit ConnectionTerminated(const Tuple& flow, int failureSubCode = 0)
      : mFlow(flow), mFailureSubCode(failureSubCode)
   {
   }

   const Data& getTransactionId() const override { return Data::Empty(); }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return new ConnectionTerminated(*this); }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override
   {
      return strm << "ConnectionTerminated " << mFlow;
   }

   const Tuple& getFlow() const { return mFlow; }
   int getFailureSubCode() const { return mFailureSubCode; }

private:
   Tuple mFlow;
   int mFailureSubCode;
};

// A keep-alive pong (CRLF answer) arrived on a flow.
class KeepAlivePong : public TransactionMessage
{
public:
   explicit KeepAlivePong(const Tuple& flow) : mFlow(flow) {}

   const Data& getTransactionId() const override { return Data::Empty(); }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return new KeepAlivePong(*this); }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override
   {
      return strm << "KeepAlivePong " << mFlow;
   }

   const Tuple& getFlow() const { return mFlow; }

private:
   Tuple mFlow;
};

}  // namespace resip
