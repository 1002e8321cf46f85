#pragma once

#include <atomic>
#include <vector>

#include "resip/stack/Message.h"
#include "rutil/Lock.h"
#include "rutil/TimeLimitFifo.h"

namespace resip
{

class AlarmMessage;
class AsyncProcessHandler;
class CongestionManager;
class ConnectionTerminated;
class KeepAlivePong;
class SipMessage;
class TransactionUser;

// The stack's fan-out to its transaction users: picks the user of a new request, hands each
// message to the user stamped on it (or to the fallback queue), and broadcasts connection,
// keep-alive and timer notices to the users that asked for them.
class TuSelector
{
public:
   explicit TuSelector(TimeLimitFifo<Message>& fallbackFifo);
   TuSelector(const TuSelector&) = delete;
   TuSelector& operator=(const TuSelector&) = delete;
   ~TuSelector();

   void registerTransactionUser(TransactionUser& tu);
   void unregisterTransactionUser(TransactionUser& tu);

   // The first user, in registration order, whose isForMe accepts; null when none does.
   TransactionUser* selectTransactionUser(const SipMessage& msg);
   bool isTransactionUserStillRegistered(const TransactionUser* tu) const;
   // Set by the first registration and never cleared.
   bool haveTransactionUsers() const { return mTuSelectorMode; }

   size_t size() const;
   bool wouldAccept(TimeLimitFifo<Message>::DepthUsage usage) const;

   // Takes ownership.
   void add(Message* msg, TimeLimitFifo<Message>::DepthUsage usage);
   // Broadcasts copies; the notice stays with the caller.
   void add(ConnectionTerminated* term);
   void add(KeepAlivePong* pong);
   void add(AlarmMessage* alarm);

   int getRejectionBehavior(TransactionUser* tu) const;
   void setCongestionManager(CongestionManager* manager) { mCongestionManager = manager; }
   // Told after each message put into the fallback queue.
   void setFallbackPostNotify(AsyncProcessHandler* handler) { mFallbackPostNotify = handler; }

private:
   bool exists(const TransactionUser* tu) const;

   mutable RecursiveMutex mLock;
   std::vector<TransactionUser*> mTuList;
   // Read without the lock by the stack thread while users register from the scheduler's.
   std::atomic<bool> mTuSelectorMode{false};
   TimeLimitFifo<Message>& mFallBackFifo;
   CongestionManager* mCongestionManager = nullptr;
   AsyncProcessHandler* mFallbackPostNotify = nullptr;
};

}  // namespace resip
