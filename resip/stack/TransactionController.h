#pragma once

#include <memory>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "resip/stack/AnsweredTransactions.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/RequestHold.h"
#include "resip/stack/ReservedSources.h"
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
   // What the server transactions that peers' requests make may hold together, in bytes:
   // each one's state, its slot in the tables, its queued timers and the messages it keeps.
   // Past the budget a new request is answered 503 without a transaction (no timer, no
   // alarm). One source (address) may hold at most 7/8 of what the other sources leave, so
   // a newcomer always finds room; a request that is not part of a call stops at 3/4 of
   // that, so a burst of them leaves room for calls. Nothing new from a source is let in
   // while its INVITEs that are not calls hold 1/32 of the budget: those its user has not
   // answered yet (what comes now waits behind them) and those answered with a failure and
   // not acknowledged (resent by Timer G; a peer that acknowledges has few). ACK and CANCEL
   // are never refused; the stack's own client transactions live in a map of their own and
   // never count.
   static const size_t DefaultServerTransactionByteBudget;
   // No server transaction holds less: the count the byte budget allows is a backstop only.
   static const size_t LeastServerTransactionBytes;
   // While reserved sources are set (the P-CSCFs the user agents are registered through),
   // all other sources together may hold at most this share of the budget, in quarters:
   // the rest is theirs, whatever any number of other addresses send.
   static const size_t OthersQuarters = 3;
   // At most this many reserved sources; more are ignored.
   static const size_t MaxReservedSources = 16;
   // What the ids of requests their user dropped may hold (kept 64*T1 each, so that their
   // retransmissions are dropped unseen); past it the oldest go first.
   static const size_t DroppedIdsByteBudget;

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
   // The same, and the user is deleted on the stack thread once its transactions are gone.
   void releaseTransactionUser(std::unique_ptr<TransactionUser> tu);
   void abandonServerTransaction(const Data& tid);
   void abandonClientTransaction(TransactionUser& tu);
   void cancelClientInviteTransaction(const Data& tid);
   void terminateFlow(const Tuple& flow);
   void enableFlowTimer(const Tuple& flow);
   void zeroOutStatistics();
   void pollStatistics();
   // Any thread; 0 keeps the default.
   void setServerTransactionBudget(size_t bytes);
   // Any thread: the sources (their addresses; ports do not matter) that keep room in the
   // server budget; an empty list ends the reserve.
   void setReservedSources(const std::vector<Tuple>& sources);

   // For other threads: what the stack thread left at the end of its last pass.
   struct Load
   {
      size_t serverTransactions = 0;
      // What the server transactions hold: each state, its copy of the response it
      // retransmits and what it keeps of its request.
      size_t serverBytes = 0;
      size_t clientTransactions = 0;
      size_t timers = 0;
      // Requests answered 503 at the budget, since the start.
      uint64_t refused = 0;
      // Requests their user dropped unanswered, and their retransmissions dropped since,
      // since the start; the ids kept of the first now.
      uint64_t dropped = 0;
      uint64_t droppedAgain = 0;
      size_t droppedIds = 0;
      // The sources that keep room in the budget.
      size_t reservedSources = 0;
   };
   Load getLoad() const;

   // Stack thread: addTimer also tells the alarm users; removeTimer only tells them. owner
   // is the serial of the state that sets the timer.
   void addTimer(Timer::Type type, const Data& tid, unsigned long ms, uint64_t owner);
   void addInternalTimer(Timer::Type type, const Data& tid, unsigned long ms, uint64_t owner);
   void removeTimer(const Data& tid);

   // Stack thread, for the states.
   uint64_t nextSerial() { return ++mLastSerial; }
   // Whether a new request from source may make a server transaction.
   bool admitServerTransaction(const Tuple& source, MethodTypes method);
   // Seconds for the Retry-After of a refusal: about when the transactions that fill the
   // table end (Timers H and J).
   static unsigned int refusalRetryAfter();
   // pending: the part of the change held by INVITEs that are not calls (yet): waiting for
   // their user's first answer, or answered with a failure and waiting for its ACK.
   void serverBytesChanged(const Tuple* source, ptrdiff_t bytes, ptrdiff_t pending = 0);
   void sourceTransactionAdded(const Tuple& source);
   void sourceTransactionRemoved(const Tuple& source);
   // The heap block a Data holds, as the allocator spends it (none for a short or borrowed one).
   static size_t heapBytes(const Data& d);
   // What a block of n bytes from the allocator spends.
   static size_t blockBytes(size_t n);

   // Server transactions over a datagram transport that only wait out their end with their
   // answer. Kept, with what it sends to: counted in the budget, and the state it came from
   // may be destroyed.
   void keepAnswered(std::unique_ptr<AnsweredTransaction> answered, const Tuple& target,
                     unsigned long lifetimeMs);
   AnsweredTransaction* findAnswered(const Data& tid) const { return mAnswered.find(tid); }
   // No longer found by its id (its id taken by a new request); it still ends in its time.
   void dropAnswered(AnsweredTransaction& answered) { mAnswered.unlist(answered); }
   // One copy of a target for the answered transactions that send to it; made says whether
   // it is a new one.
   std::shared_ptr<const Tuple> sharedTarget(const Tuple& target, bool* made);
   // Timers still queued for a state that has ended; one of those that fell due.
   void timersEnded(unsigned int count) { mEndedTimers += count; }
   void endedTimerFired();
   // Where the holds of requests handed to users report their end.
   const std::shared_ptr<RequestDropSink>& dropSink() const { return mDropSink; }
   // A request its user dropped: its retransmissions from source are dropped for 64*T1.
   void rememberDropped(const Data& tid, const Tuple& source);
   // Whether tid from source is one of those (counted when it is).
   bool wasDropped(const Data& tid, const Tuple& source);

   void registerMarkListener(MarkListener* listener);
   void unregisterMarkListener(MarkListener* listener);

   size_t getTuFifoSize() const;
   int sumTransportFifoSizes();
   size_t getTransactionFifoSize() const { return mStateMacFifo.size(); }
   size_t getNumClientTransactions() const { return mClientTransactionMap.size(); }
   size_t getNumServerTransactions() const
   {
      return mServerTransactionMap.size() + mAnswered.size();
   }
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
   // Timers of ended states stay queued until due; once they are most of the queue, one
   // pass drops them, so what they cost stays a share of what the live ones do.
   void dropEndedTimers();
   void publishLoad();
   void expireDropped(uint64_t now);
   // The oldest place in the order goes, and its id with it when that is its last place.
   void popDropped();
   bool isReserved(const Tuple& source) const;
   void endAnswered();
   unsigned int msTillNextTimer();

   // The address of a source, without its port: one host is one source, whatever ports
   // it sends from.
   struct SourceKey
   {
      ReservedSources::Key bytes{};
      bool operator==(const SourceKey& o) const { return bytes == o.bytes; }
   };
   struct SourceKeyHash
   {
      size_t operator()(const SourceKey& k) const;
   };
   struct SourceLoad
   {
      size_t count = 0;
      size_t bytes = 0;
      size_t pending = 0;
   };
   static SourceKey keyOf(const Tuple& source);

   SipStack& mStack;
   Fifo<TransactionMessage> mStateMacFifo;
   ConsumerFifoBuffer<TransactionMessage> mStateMacFifoOutBuffer;
   Fifo<TimerMessage> mTimerFifo;
   TuSelector& mTuSelector;
   TransportSelector mTransportSelector;
   // Before the maps: it outlives the states they destroy.
   SlabPool mStatePool;
   SlabPool mRecordPool;
   // Before the maps too: the states they destroy give back what they counted.
   std::atomic<size_t> mBudgetBytes;
   size_t mServerBytes = 0;
   // One entry per source holding a counted server transaction: no more than the budget.
   std::unordered_map<SourceKey, SourceLoad, SourceKeyHash> mSources;
   // After the budget: what they hold is given back to it as they go.
   AnsweredTransactions mAnswered;
   // Ids of requests their users dropped, oldest first in the order.
   // Each drop has a serial of its own: an id dropped again (from another source) has a
   // later place in the order, and only that place ends it, so the earlier places, which
   // point at its key, are all passed while it is still there.
   struct DroppedId
   {
      SourceKey source;
      uint64_t expires = 0;
      uint64_t serial = 0;
   };
   struct DroppedOrder
   {
      const Data* tid;
      uint64_t expires;
      uint64_t serial;
   };
   uint64_t mLastDropSerial = 0;
   std::unordered_map<Data, DroppedId> mDropped;
   std::deque<DroppedOrder> mDroppedOrder;
   size_t mDroppedBytes = 0;
   uint64_t mDroppedCount = 0;
   uint64_t mDroppedAgain = 0;
   std::vector<SourceKey> mReserved;
   // The same, for the transports' in-flight bound (read on their threads).
   std::shared_ptr<ReservedSources> mReservedShared;
   std::shared_ptr<RequestDropSink> mDropSink;
   // The targets shared last: nearly every answer goes to one of a few peers.
   std::array<std::weak_ptr<const Tuple>, 8> mSharedTargets;
   size_t mNextSharedTarget = 0;
   bool mShedding = false;
   uint64_t mRefused = 0;
   uint64_t mLastSerial = 0;
   size_t mEndedTimers = 0;
   std::atomic<size_t> mLoadServer{0};
   std::atomic<size_t> mLoadServerBytes{0};
   std::atomic<size_t> mLoadClient{0};
   std::atomic<size_t> mLoadTimers{0};
   std::atomic<uint64_t> mLoadRefused{0};
   std::atomic<uint64_t> mLoadDropped{0};
   std::atomic<uint64_t> mLoadDroppedAgain{0};
   std::atomic<size_t> mLoadDroppedIds{0};
   std::atomic<size_t> mLoadReserved{0};
   TransactionMap mClientTransactionMap;
   TransactionMap mServerTransactionMap;
   TransactionTimerQueue mTimers;
   std::atomic<bool> mShuttingDown{false};
   StatisticsManager& mStatsManager;
   Data mHostname;
};

}  // namespace resip
