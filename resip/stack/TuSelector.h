#pragma once

#include <atomic>
#include <vector>

#include "resip/stack/Message.h"
#include "rutil/Data.h"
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
   // A query only: what it says may change as soon as the lock is let go, so nothing reads
   // the user on its strength; what the stack hands a user is checked and handed under the
   // lock an unregistration takes.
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
   // Tells a user that asked for it that one of its transactions ended. The user is checked
   // and told under the lock, so it cannot be unregistered and freed in between.
   void announceTransactionEnd(TransactionUser* tu, const Data& tid, bool client);

   // Tests only: runs on the stack thread between the check that the user of an ending
   // transaction is registered and the use of it.
   using UseHook = void (*)(const TuSelector& selector, const TransactionUser* tu);
   static void setUseHook(UseHook hook) { sUseHook.store(hook); }

   int getRejectionBehavior(TransactionUser* tu) const;
   void setCongestionManager(CongestionManager* manager) { mCongestionManager = manager; }
   // Told after each message put into the fallback queue.
   void setFallbackPostNotify(AsyncProcessHandler* handler) { mFallbackPostNotify = handler; }

private:
   bool exists(const TransactionUser* tu) const;

   static std::atomic<UseHook> sUseHook;

   mutable RecursiveMutex mLock;
   std::vector<TransactionUser*> mTuList;
   // Read without the lock by the stack thread while users register from the scheduler's.
   std::atomic<bool> mTuSelectorMode{false};
   TimeLimitFifo<Message>& mFallBackFifo;
   CongestionManager* mCongestionManager = nullptr;
   AsyncProcessHandler* mFallbackPostNotify = nullptr;
};

}  // namespace resip
