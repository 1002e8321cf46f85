#pragma once

#include <atomic>

#include "resip/stack/TimerMessage.h"
#include "resip/stack/TransactionMap.h"
#include "resip/stack/TransactionMessage.h"
#include "resip/stack/TransactionTimerQueue.h"
#include "resip/stack/TransportSelector.h"
#include "rutil/Data.h"
#include "rutil/Fifo.h"
#include "rutil/SlabPool.h"
#include "rutil/Timer.h"

namespace resip
{

class AsyncProcessHandler;
class MarkListener;
class SipMessage;
class SipStack;
class StatisticsManager;
class TransactionUser;
class TuSelector;
class Tuple;

// The transaction layer: every message for it goes through the state-machine fifo; the
// rest is touched by the stack thread only, inside process().
class TransactionController
{
public:
   static const unsigned int MaxTUFifoSize;
   static const unsigned int MaxTUFifoTimeDepthSecs;

   TransactionController(SipStack& stack, AsyncProcessHandler* interruptor);
   ~TransactionController();
   TransactionController(const TransactionController&) = delete;
   TransactionController& operator=(const TransactionController&) = delete;

   void setInterruptor(AsyncProcessHandler* handler);
   void shutdown();

   // Due timers first, then at most 16 queued messages.
   void process(int timeout);
   unsigned int getTimeTillNextProcessMS();

   // Any thread: each queues a message for the stack thread.
   void send(SipMessage* msg);
   void resetTransactionStateMap(Tuple& peer);
   void removeTransactionStateMap(TransactionUser& tu);
   void abandonServerTransaction(const Data& tid);
   void abandonClientTransaction(TransactionUser& tu);
   void cancelClientInviteTransaction(const Data& tid);
   void terminateFlow(const Tuple& flow);
   void enableFlowTimer(const Tuple& flow);
   void zeroOutStatistics();
   void pollStatistics();

   // Stack thread: addTimer also tells the alarm users; removeTimer only tells them.
   void addTimer(Timer::Type type, const Data& tid, unsigned long ms);
   void addInternalTimer(Timer::Type type, const Data& tid, unsigned long ms);
   void removeTimer(const Data& tid);

   void registerMarkListener(MarkListener* listener);
   void unregisterMarkListener(MarkListener* listener);

   size_t getTuFifoSize() const;
   int sumTransportFifoSizes();
   size_t getTransactionFifoSize() const { return mStateMacFifo.size(); }
   size_t getNumClientTransactions() const { return mClientTransactionMap.size(); }
   size_t getNumServerTransactions() const { return mServerTransactionMap.size(); }
   size_t getTimerQueueSize() const { return mTimers.size(); }
   bool isTUOverloaded() const;

   Fifo<TransactionMessage>& stateMacFifo() { return mStateMacFifo; }
   TransportSelector& transportSelector() { return mTransportSelector; }
   TuSelector& tuSelector() { return mTuSelector; }
   // Where the transaction states live (stack thread).
   SlabPool& statePool() { return mStatePool; }
   // The states' copies of what they sent, kept for retransmission.
   SlabPool& recordPool() { return mRecordPool; }
   TransactionMap& clientMap() { return mClientTransactionMap; }
   TransactionMap& serverMap() { return mServerTransactionMap; }
   SipStack& stack() { return mStack; }
   const Data& hostname() const { return mHostname; }
   bool statisticsEnabled() const;
   StatisticsManager& statisticsManager() { return mStatsManager; }

private:
   bool handleControlMessage(TransactionMessage* msg);

   SipStack& mStack;
   Fifo<TransactionMessage> mStateMacFifo;
   ConsumerFifoBuffer<TransactionMessage> mStateMacFifoOutBuffer;
   Fifo<TimerMessage> mTimerFifo;
   TuSelector& mTuSelector;
   TransportSelector mTransportSelector;
   // Before the maps: it outlives the states they destroy.
   SlabPool mStatePool;
   SlabPool mRecordPool;
   TransactionMap mClientTransactionMap;
   TransactionMap mServerTransactionMap;
   TransactionTimerQueue mTimers;
   std::atomic<bool> mShuttingDown{false};
   StatisticsManager& mStatsManager;
   Data mHostname;
};

}  // namespace resip
