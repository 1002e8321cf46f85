#pragma once

#include <memory>
#include <ostream>

#include "resip/stack/TransactionMessage.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"

namespace resip
{

// Orders to the transaction layer, queued with the SIP messages and handled on the stack
// thread before any transaction look-up.
class ControlMessage : public TransactionMessage
{
public:
   const Data& getTransactionId() const override { return mTid; }
   bool isClientTransaction() const override { return mClient; }
   Message* clone() const override { return nullptr; }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }

protected:
   ControlMessage(const Data& tid, bool client) : mTid(tid), mClient(client) {}
   Data mTid;
   bool mClient;
};

class ResetTransactionStateMapMessage : public ControlMessage
{
public:
   explicit ResetTransactionStateMapMessage(const Tuple& t) : ControlMessage(Data::Empty(), true), mTuple(t) {}
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      return s << "ResetTransactionStateMapMessage: " << mTuple;
   }
   Tuple mTuple;
};

class RemoveTransactionStateMessage : public ControlMessage
{
public:
   // The user may be freed once it is unregistered: only its address is kept.
   explicit RemoveTransactionStateMessage(TransactionUser* tu) : ControlMessage(Data::Empty(), true), mTu(tu) {}
   // The user is the message's, deleted with it once its transactions are gone.
   explicit RemoveTransactionStateMessage(std::unique_ptr<TransactionUser> tu)
      : ControlMessage(Data::Empty(), true), mTu(tu.get()), mOwned(std::move(tu))
   {
   }
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      s << "RemoveTransactionStateMessage ";
      if (mOwned) mOwned->encode(s);
      else s << static_cast<const void*>(mTu);
      return s;
   }
   TransactionUser* mTu;
   std::unique_ptr<TransactionUser> mOwned;
};

class AbandonClientTransaction : public ControlMessage
{
public:
   AbandonClientTransaction(const Data& tid, TransactionUser* tu) : ControlMessage(tid, true), mTu(tu) {}
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      s << "AbandonClientTransaction: " << mTid << " ";
      if (mTu) mTu->encode(s);
      return s;
   }
   TransactionUser* mTu;
};

class AbandonServerTransaction : public ControlMessage
{
public:
   explicit AbandonServerTransaction(const Data& tid) : ControlMessage(tid, false) {}
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      return s << "AbandonServerTransaction: " << mTid;
   }
};

// The user let go of a request it never answered: its transaction ends at once, and the
// request's retransmissions are dropped unseen. serial names the state made for it, so a
// later transaction of the same id is left alone.
class DropServerTransaction : public ControlMessage
{
public:
   DropServerTransaction(const Data& tid, uint64_t serial)
      : ControlMessage(tid, false), mSerial(serial)
   {
   }
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      return s << "DropServerTransaction: " << mTid;
   }
   uint64_t mSerial;
};

// The reserved sources changed: the stack thread takes its copy of them.
class SetReservedSources : public ControlMessage
{
public:
   SetReservedSources() : ControlMessage(Data::Empty(), false) {}
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      return s << "SetReservedSources";
   }
};

class CancelClientInviteTransaction : public ControlMessage
{
public:
   explicit CancelClientInviteTransaction(const Data& tid) : ControlMessage(tid, true) {}
   std::ostream& encodeBrief(std::ostream& s) const override
   {
      return s << "CancelClientInviteTransaction: " << mTid;
   }
};

class TerminateFlow : public ControlMessage
{
public:
   explicit TerminateFlow(const Tuple& t) : ControlMessage(Data::Empty(), true), mFlow(t) {}
   std::ostream& encodeBrief(std::ostream& s) const override { return s << "TerminateFlow: " << mFlow; }
   Tuple mFlow;
};

class EnableFlowTimer : public ControlMessage
{
public:
   explicit EnableFlowTimer(const Tuple& t) : ControlMessage(Data::Empty(), true), mFlow(t) {}
   std::ostream& encodeBrief(std::ostream& s) const override { return s << "EnableFlowTimer: " << mFlow; }
   Tuple mFlow;
};

class ZeroOutStatistics : public ControlMessage
{
public:
   ZeroOutStatistics() : ControlMessage(Data::Empty(), true) {}
   std::ostream& encodeBrief(std::ostream& s) const override { return s << "ZeroOutStatistics"; }
};

class PollStatistics : public ControlMessage
{
public:
   PollStatistics() : ControlMessage(Data::Empty(), true) {}
   std::ostream& encodeBrief(std::ostream& s) const override { return s << "PollStatistics"; }
};

}  // namespace resip
