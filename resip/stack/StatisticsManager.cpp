/*
 * Counts SIP messages as they are sent, received and retransmitted, and periodically publishes a
 * snapshot. The counting methods update the payload the manager inherits. Once the interval has
 * passed, process() calls poll(), which adds current queue and transaction sizes, copies
 * everything into a locked payload and posts a message referring to it. A receiver copies the
 * payload out and can pass it to logStats() for a text summary. Counters are not reset by a poll,
 * so they are running totals.
 */
#include "resip/stack/StatisticsManager.h"

#include <cstring>

#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::STATS

namespace resip
{

// Works only while Payload holds nothing but plain integers; a member with a constructor would be
// overwritten by the memset.
void StatisticsMessage::Payload::zeroOut() { std::memset(static_cast<void*>(this), 0, sizeof(Payload)); }

void StatisticsMessage::logStats(const Subsystem& subsystem, const Payload& p)
{
   struct Entry
   {
      const char* label;
      MethodTypes method;
   };
   // Sets the print order. A method missing here still counts in the totals but gets no entry of
   // its own.
   static const Entry kOrder[] = {{"INV", INVITE},   {"ACK", ACK},       {"BYE", BYE},
                                  {"CAN", CANCEL},   {"MSG", MESSAGE},   {"OPT", OPTIONS},
                                  {"REG", REGISTER}, {"PUB", PUBLISH},   {"SUB", SUBSCRIBE},
                                  {"NOT", NOTIFY},   {"REF", REFER},     {"INF", INFO},
                                  {"PRA", PRACK},    {"SER", SERVICE},   {"UPD", UPDATE}};
   // Both ends are included, and to must stay below kCodes.
   auto sum = [](const uint32_t (&row)[kCodes], int from, int to) {
      uint32_t n = 0;
      for (int c = from; c <= to; ++c) n += row[c];
      return n;
   };
   Data details;
   {
      // The inner scope destroys the stream, which flushes its text into details before that is
      // logged.
      DataStream ds(details);
      for (const Entry& e : kOrder)
      {
         const int m = e.method;
         // ACK gets no response, so it has no success or failure part.
         if (e.method == ACK)
         {
            ds << e.label << "i=" << p.requestsReceivedByMethod[m] << " " << e.label
               << "o=" << (p.requestsSentByMethod[m] - p.requestsRetransmittedByMethod[m]) << " ";
            continue;
         }
         // "BYEi=5/S3/F1" means five received, three answered 2xx and one answered 300 to 699;
         // provisional responses appear in neither part. The "o" count leaves out repeats: 10 sent
         // with 3 retransmitted prints 7. This needs each retransmission to be reported to sent()
         // as well, or the unsigned subtraction could wrap.
         ds << e.label << "i=" << p.requestsReceivedByMethod[m] << "/S"
            << sum(p.responsesSentByMethodByCode[m], 200, 299) << "/F"
            << sum(p.responsesSentByMethodByCode[m], 300, 699) << " " << e.label
            << "o=" << (p.requestsSentByMethod[m] - p.requestsRetransmittedByMethod[m]) << "/S"
            << sum(p.responsesReceivedByMethodByCode[m], 200, 299) << "/F"
            << sum(p.responsesReceivedByMethodByCode[m], 300, 699) << " ";
      }
   }
   Data retrans;
   {
      DataStream ds(retrans);
      // For INVITE, "finx" counts repeated responses from 300 to 699 and "nonx" repeated 2xx ones.
      ds << "Retransmissions: INVx " << p.requestsRetransmittedByMethod[INVITE] << " finx "
         << sum(p.responsesRetransmittedByMethodByCode[INVITE], 300, 699) << " nonx "
         << sum(p.responsesRetransmittedByMethodByCode[INVITE], 200, 299);
      for (const Entry& e : kOrder)
      {
         if (e.method == INVITE || e.method == ACK) continue;
         ds << " " << e.label << "x " << p.requestsRetransmittedByMethod[e.method];
      }
   }
   GenericLog(Subsystem::STATS, Log::Warning,
              << subsystem << "\n"
              << "TU summary: " << p.tuFifoSize << " TRANSPORT " << p.transportFifoSizeSum
              << " TRANSACTION " << p.transactionFifoSize << " CLIENTTX "
              << p.activeClientTransactions << " SERVERTX " << p.activeServerTransactions
              << " TIMERS " << p.activeTimers << "\n"
              << "Transaction summary: reqi " << p.requestsReceived << " reqo " << p.requestsSent
              << " rspi " << p.responsesReceived << " rspo " << p.responsesSent << "\n"
              << "Details: " << details << "\n"
              << retrans);
}

// The first poll falls due one full interval after construction.
StatisticsManager::StatisticsManager(SipStack& stack, unsigned long intervalSecs)
   : mStack(stack),
     mInterval(intervalSecs * 1000),
     mNextPoll(ResipClock::getTimeMs() + intervalSecs * 1000)
{
}

StatisticsManager::~StatisticsManager() = default;

void StatisticsManager::process()
{
   const uint64_t now = ResipClock::getTimeMs();
   if (now >= mNextPoll)
   {
      poll();
      // Advances from the due time, not from now, so late calls cause no drift. With a 60000 ms
      // interval, a poll due at 60000 but run at 60500 is next due at 120000. After a long pause,
      // successive calls each poll until the schedule catches up.
      mNextPoll += mInterval;
   }
}

void StatisticsManager::poll()
{
   TransactionController& tc = mStack.getTransactionController();
   tuFifoSize = static_cast<uint32_t>(tc.getTuFifoSize());
   transportFifoSizeSum = static_cast<uint32_t>(tc.sumTransportFifoSizes());
   transactionFifoSize = static_cast<uint32_t>(tc.getTransactionFifoSize());
   activeTimers = static_cast<uint32_t>(tc.getTimerQueueSize());
   activeClientTransactions = static_cast<uint32_t>(tc.getNumClientTransactions());
   activeServerTransactions = static_cast<uint32_t>(tc.getNumServerTransactions());
   // Created once and then reused, because messages posted earlier still refer to it.
   if (!mPublic) mPublic = std::make_unique<StatisticsMessage::AtomicPayload>();
   // Must follow the assignments above, or the snapshot would carry the sizes of the previous
   // poll.
   mPublic->loadIn(*this);
   StatisticsMessage msg(*mPublic);
   mStack.post(msg);
}

namespace
{
// Values outside the table share slot 0, so an odd method or a code such as 700 cannot index past
// the arrays.
int methodIndex(int m) { return (m >= 0 && m < StatisticsMessage::kMethods) ? m : 0; }
int codeIndex(int c) { return (c >= 0 && c < StatisticsMessage::kCodes) ? c : 0; }
}  // namespace

void StatisticsManager::sent(SipMessage* msg)
{
   try
   {
      if (msg->isRequest())
      {
         const int m = methodIndex(msg->method());
         ++requestsSent;
         ++requestsSentByMethod[m];
      }
      else if (msg->isResponse())
      {
         // A status line names no method, so a response is filed under the one in its CSeq.
         const int m = methodIndex(msg->header(h_CSeq).method());
         const int c = codeIndex(msg->header(h_StatusLine).statusCode());
         ++responsesSent;
         ++responsesSentByMethod[m];
         ++responsesSentByMethodByCode[m][c];
      }
   }
   catch (BaseException&)
   {
   }
}

// Headers are read before any counter changes, so a message whose headers throw a BaseException is
// left out entirely rather than half counted, and the exception goes no further.
void StatisticsManager::received(SipMessage* msg)
{
   try
   {
      const int m = methodIndex(msg->header(h_CSeq).method());
      if (msg->isRequest())
      {
         ++requestsReceived;
         ++requestsReceivedByMethod[m];
      }
      else if (msg->isResponse())
      {
         const int c = codeIndex(msg->header(h_StatusLine).statusCode());
         ++responsesReceived;
         ++responsesReceivedByMethod[m];
         ++responsesReceivedByMethodByCode[m][c];
      }
   }
   catch (BaseException&)
   {
   }
}

// The code matters only for responses; for a request it is ignored.
void StatisticsManager::retransmitted(MethodTypes method, bool isRequest, unsigned int code)
{
   const int m = methodIndex(method);
   if (isRequest)
   {
      ++requestsRetransmitted;
      ++requestsRetransmittedByMethod[m];
   }
   else
   {
      const int c = codeIndex(static_cast<int>(code));
      ++responsesRetransmitted;
      ++responsesRetransmittedByMethod[m];
      ++responsesRetransmittedByMethodByCode[m][c];
   }
}

}  // namespace resip
