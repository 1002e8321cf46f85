/*
 * Defines the traffic counters, the message that announces them and the manager that fills them.
 * The manager updates its inherited counters without a lock; other threads are served from a
 * separate copy guarded by a mutex. A message carries only a reference to that copy, so queuing it
 * stays cheap.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>

#include "resip/stack/ApplicationMessage.h"
#include "resip/stack/MethodTypes.h"
#include "rutil/Subsystem.h"

namespace resip
{

class SipMessage;
class SipStack;

class StatisticsMessage : public ApplicationMessage
{
public:
   static const int kMethods = 17;
   // Status codes index the tables directly, so valid ones run from 0 to 699.
   static const int kCodes = 700;
   // The three per-code tables alone take 3 * 17 * 700 * 4 = 142800 bytes, so avoid copies and
   // stack instances where possible.
   struct Payload
   {
      Payload() { zeroOut(); }
      void zeroOut();
      uint32_t tuFifoSize, transportFifoSizeSum, transactionFifoSize, activeTimers;
      uint32_t activeClientTransactions, activeServerTransactions;
      uint32_t requestsSent, responsesSent, requestsRetransmitted, responsesRetransmitted;
      uint32_t requestsReceived, responsesReceived;
      uint32_t requestsSentByMethod[kMethods], requestsRetransmittedByMethod[kMethods];
      uint32_t requestsReceivedByMethod[kMethods], responsesSentByMethod[kMethods];
      uint32_t responsesRetransmittedByMethod[kMethods], responsesReceivedByMethod[kMethods];
      uint32_t responsesSentByMethodByCode[kMethods][kCodes];
      uint32_t responsesRetransmittedByMethodByCode[kMethods][kCodes];
      uint32_t responsesReceivedByMethodByCode[kMethods][kCodes];
   };
   // Copies in and out whole under one mutex, so a reader never sees a half-written snapshot.
   class AtomicPayload
   {
   public:
      void loadIn(const Payload& p)
      {
         std::lock_guard<std::mutex> g(mMutex);
         mPayload = p;
      }
      void loadOut(Payload& p) const
      {
         std::lock_guard<std::mutex> g(mMutex);
         p = mPayload;
      }

   private:
      mutable std::mutex mMutex;
      Payload mPayload;
   };

   explicit StatisticsMessage(AtomicPayload& payload) : mPayload(payload) {}
   // The clone shares the same payload, so it too reads the latest snapshot, not the one current
   // when it was made.
   Message* clone() const override { return new StatisticsMessage(*this); }
   std::ostream& encode(std::ostream& s) const override { return s << "StatisticsMessage"; }
   std::ostream& encodeBrief(std::ostream& s) const override { return s << "StatisticsMessage"; }
   void loadOut(Payload& p) const { mPayload.loadOut(p); }
   static void logStats(const Subsystem& subsystem, const Payload& payload);

private:
   // Not owned: the payload must outlive the message and its clones.
   AtomicPayload& mPayload;
};

// Counters of SIP traffic and their periodic summary.
class StatisticsManager : public StatisticsMessage::Payload
{
public:
   StatisticsManager(SipStack& stack, unsigned long intervalSecs = 60);
   ~StatisticsManager();
   void process();
   void poll();
   void sent(SipMessage* msg);
   void received(SipMessage* msg);
   void retransmitted(MethodTypes method, bool isRequest, unsigned int code);

private:
   SipStack& mStack;
   // In milliseconds, though the constructor takes seconds.
   uint64_t mInterval;
   uint64_t mNextPoll;
   std::unique_ptr<StatisticsMessage::AtomicPayload> mPublic;
};

}  // namespace resip
