/*
 * Routes what the stack produces to registered transaction users or to one fallback queue.
 * Registration fills mTuList and switches the object into selector mode; from then on load
 * questions are answered from the users' own queues, while a message with no user stamped on it
 * still goes to the fallback queue. A stamped message is handed over only once its user is found
 * in the list, and notices are cloned for each interested user. mLock guards the list and is held
 * across check and hand-over, so an unregistration waits for a hand-over in progress.
 */
#include "resip/stack/TuSelector.h"

#include <algorithm>

#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransactionTerminated.h"
#include "resip/stack/TransactionUser.h"
#include "rutil/AsyncProcessHandler.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

std::atomic<TuSelector::UseHook> TuSelector::sUseHook{nullptr};

TuSelector::TuSelector(TimeLimitFifo<Message>& fallbackFifo) : mFallBackFifo(fallbackFifo) {}

TuSelector::~TuSelector() = default;

void
TuSelector::registerTransactionUser(TransactionUser& tu)
{
   Lock lock(mLock);
   InfoLog(<< "register: " << tu.name());
   // The mode outlives the registrations: after the last user leaves, size() reports 0 and
   // wouldAccept() reports true without asking the fallback queue.
   mTuSelectorMode = true;
   mTuList.push_back(&tu);
}

void
TuSelector::unregisterTransactionUser(TransactionUser& tu)
{
   Lock lock(mLock);
   InfoLog(<< " try unregister");
   auto it = std::find(mTuList.begin(), mTuList.end(), &tu);
   if (it == mTuList.end())
   {
      return;
   }
   InfoLog(<< "erase: " << tu.name());
   // Only the pointer goes; the user itself belongs to its owner. Erasing keeps the order of the
   // rest, which selectTransactionUser relies on.
   mTuList.erase(it);
}

TransactionUser*
TuSelector::selectTransactionUser(const SipMessage& msg)
{
   Lock lock(mLock);
   for (TransactionUser* tu : mTuList)
   {
      if (tu->isForMe(msg))
      {
         return tu;
      }
   }
   return nullptr;
}

// Compares addresses and does not dereference tu, so a pointer to a user already destroyed can be
// tested. The caller must hold mLock.
bool
TuSelector::exists(const TransactionUser* tu) const
{
   return std::find(mTuList.begin(), mTuList.end(), tu) != mTuList.end();
}

bool
TuSelector::isTransactionUserStillRegistered(const TransactionUser* tu) const
{
   Lock lock(mLock);
   return mTuSelectorMode && exists(tu);
}

size_t
TuSelector::size() const
{
   Lock lock(mLock);
   if (!mTuSelectorMode)
   {
      return mFallBackFifo.size();
   }
   size_t total = 0;
   for (const TransactionUser* tu : mTuList)
   {
      total += tu->queued();
   }
   return total;
}

bool
TuSelector::wouldAccept(TimeLimitFifo<Message>::DepthUsage usage) const
{
   Lock lock(mLock);
   if (!mTuSelectorMode)
   {
      return mFallBackFifo.wouldAccept(usage);
   }
   // One user that refuses is enough to refuse for all, because the user of the coming message is
   // not known here.
   for (const TransactionUser* tu : mTuList)
   {
      if (!tu->wouldAccept(usage))
      {
         return false;
      }
   }
   return true;
}

void
TuSelector::add(Message* msg, TimeLimitFifo<Message>::DepthUsage usage)
{
   if (msg == nullptr)
   {
      return;
   }
   if (msg->hasTransactionUser())
   {
      // Held through the hand-over, so the user cannot be unregistered half-way.
      Lock lock(mLock);
      TransactionUser* tu = msg->getTransactionUser();
      if (exists(tu))
      {
         InfoLog(<< "Send to TU: " << *tu << " " << "\n\n" << Message::Brief(*msg));
         tu->postToTransactionUser(msg, usage);
      }
      else
      {
         WarningLog(<< "Send to TU that no longer exists: " << "\n\n" << Message::Brief(*msg));
         delete msg;
      }
      return;
   }

   InfoLog(<< "Send to default TU: " << "\n\n" << Message::Brief(*msg));
   if (!mFallBackFifo.add(msg, usage))
   {
      // Refused by the queue's limits: still ours.
      WarningLog(<< "Default TU queue full, dropped: " << Message::Brief(*msg));
      delete msg;
      return;
   }
   // After a successful add the message belongs to the queue and may already have been consumed,
   // so msg must not be touched from here on.
   if (mFallbackPostNotify)
   {
      mFallbackPostNotify->handleProcessNotification();
   }
}

void
TuSelector::add(ConnectionTerminated* term)
{
   if (term == nullptr)
   {
      return;
   }
   Lock lock(mLock);
   InfoLog(<< "Sending " << *term << " to TUs");
   for (TransactionUser* tu : mTuList)
   {
      if (tu->isRegisteredForConnectionTermination())
      {
         // Each user gets its own clone, since a posted message cannot be shared between queues.
         tu->post(term->clone());
      }
   }
}

void
TuSelector::add(KeepAlivePong* pong)
{
   if (pong == nullptr)
   {
      return;
   }
   Lock lock(mLock);
   for (TransactionUser* tu : mTuList)
   {
      if (tu->isRegisteredForKeepAlivePongs())
      {
         tu->post(pong->clone());
      }
   }
}

void
TuSelector::add(AlarmMessage* alarm)
{
   InfoLog(<< "Start add(alm)");
   if (alarm != nullptr)
   {
      Lock lock(mLock);
      for (TransactionUser* tu : mTuList)
      {
         if (!tu->isRegisteredForAlarm())
         {
            continue;
         }
         Message* copy = alarm->clone();
         InfoLog(<< "AlarmMsg is " << (copy ? "not null" : "null"));
         if (copy)
         {
            InfoLog(<< "Sending " << *alarm << " to TUs");
            tu->post(copy);
         }
      }
   }
   InfoLog(<< "End add(alm)");
}

void
TuSelector::announceTransactionEnd(TransactionUser* tu, const Data& tid, bool client)
{
   if (tu == nullptr)
   {
      return;
   }
   Lock lock(mLock);
   // This check must come before any call through tu, which may point to a user that has since
   // unregistered.
   if (!mTuSelectorMode || !exists(tu))
   {
      return;
   }
   if (UseHook hook = sUseHook.load())
   {
      // Runs with mLock held; the mutex is recursive, so a hook may query the selector from this
      // same thread.
      hook(*this, tu);
   }
   if (!tu->isRegisteredForTransactionTermination())
   {
      return;
   }
   InfoLog(<< (client ? "Terminate client transaction " : "Terminate server transaction ") << tid);
   tu->postToTransactionUser(new TransactionTerminated(tid, client, tu),
                             TimeLimitFifo<Message>::InternalElement);
}

int
TuSelector::getRejectionBehavior(TransactionUser* /*tu*/) const
{
   return 0;
}

}  // namespace resip
