/*
 * Two messages that report events on a stream flow, its end and a keep-alive pong, each carrying
 * its own copy of the flow's tuple so that it does not depend on the connection still existing.
 */
#pragma once

#include <iosfwd>

#include "resip/stack/TransactionMessage.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"

namespace resip
{

// A stream connection went away; told to the transaction users that asked for it.
class ConnectionTerminated : public TransactionMessage
{
public:
   explicit ConnectionTerminated(const Tuple& flow, int subCode = 0)
      : mFlow(flow), mFailureSubCode(subCode)
   {
   }

   // The event concerns a flow, not a transaction, so there is no id to give. The result is a
   // reference and must not name a temporary.
   const Data& getTransactionId() const override { return Data::Empty(); }
   bool isClientTransaction() const override { return false; }
   const Tuple& getFlow() const { return mFlow; }
   int getFailureSubCode() const { return mFailureSubCode; }

   // The copy is a separate heap object that the caller has to delete.
   Message* clone() const override { return new ConnectionTerminated(*this); }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override;

private:
   Tuple mFlow;
   int mFailureSubCode;
};

// A keep-alive pong (a single CRLF) arrived on a flow.
class KeepAlivePong : public TransactionMessage
{
public:
   explicit KeepAlivePong(const Tuple& flow) : mFlow(flow) {}

   const Data& getTransactionId() const override { return Data::Empty(); }
   bool isClientTransaction() const override { return false; }
   const Tuple& getFlow() const { return mFlow; }

   Message* clone() const override { return new KeepAlivePong(*this); }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override;

private:
   Tuple mFlow;
};

}  // namespace resip
