#pragma once

#include <atomic>
#include <iosfwd>
#include <set>
#include <vector>

#include "resip/stack/Message.h"
#include "resip/stack/MethodTypes.h"
#include "rutil/Data.h"
#include "rutil/TimeLimitFifo.h"

namespace resip
{

class CongestionManager;
class SipMessage;
class TransactionUser;

// One rule of a transaction user's filter: which new requests (by request-URI scheme and
// host, method and event package) the user claims.
class MessageFilterRule
{
public:
   enum HostpartTypes
   {
      Any = 0,         // every host
      HostIsMe = 1,    // never matches
      DomainIsMe = 2,  // one of the owning user's domains
      List = 3         // one of the listed hosts
   };

   using SchemeList = std::vector<Data>;
   using HostpartList = std::vector<Data>;
   using MethodList = std::vector<MethodTypes>;
   using EventList = std::vector<Data>;

   MessageFilterRule(SchemeList schemeList = SchemeList(), HostpartTypes hostpartType = Any,
                     MethodList methodList = MethodList(), EventList eventList = EventList());
   MessageFilterRule(SchemeList schemeList, HostpartList hostpartList,
                     MethodList methodList = MethodList(), EventList eventList = EventList());

   // Only requests can match; a request whose request line cannot be read matches nothing.
   bool matches(const SipMessage& msg) const;

   void setTransactionUser(TransactionUser* tu) { mTransactionUser = tu; }
   const TransactionUser* getTransactionUser() const { return mTransactionUser; }

private:
   bool schemeIsInList(const Data& scheme) const;
   bool hostIsInList(const Data& host) const;
   bool methodIsInList(MethodTypes method) const;
   bool eventIsInList(const SipMessage& msg) const;

   SchemeList mSchemeList;
   HostpartTypes mHostpartMatches;
   HostpartList mHostpartList;
   MethodList mMethodList;
   EventList mEventList;
   TransactionUser* mTransactionUser = nullptr;
};

using MessageFilterRuleList = std::vector<MessageFilterRule>;

// Anything above the transaction layer that receives what the stack produces. The flags say
// which stack notices it wants; users of this system override post and deliver elsewhere.
class TransactionUser
{
public:
   // 0 registers for the notice, 1 does not.
   enum TransactionTermination { RegisterForTransactionTermination, DoNotRegisterForTransactionTermination };
   enum ConnectionTermination { RegisterForConnectionTermination, DoNotRegisterForConnectionTermination };
   enum KeepAlivePongs { RegisterForKeepAlivePongs, DoNotRegisterForKeepAlivePongs };

   // Called on the stack thread; the message becomes the user's.
   virtual void post(Message* msg);
   virtual const Data& name() const = 0;
   // "TU: <name> size=<queued>".
   virtual std::ostream& encode(std::ostream& strm) const;
   virtual void setCongestionManager(CongestionManager* manager);
   // Age of the oldest queued message in milliseconds, cut to 16 bits.
   virtual uint16_t getExpectedWait() const;
   virtual bool wantsResponsesUnderLoad() const { return true; }
   // True: a request from the wire that this user lets go of (every copy gone) without a
   // response has its transaction ended at once, rather than kept to its bound.
   virtual bool dropsUnkeptRequests() const { return false; }
   virtual ~TransactionUser();
   // Whether a new incoming request belongs to this user, by the rule list.
   virtual bool isForMe(const SipMessage& msg) const;
   // What the selector hands over; the message becomes the user's.
   virtual void postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage usage);

   void setMessageFilterRuleList(MessageFilterRuleList& rules);
   const MessageFilterRuleList& getMessageFilterRuleList() const { return mRuleList; }
   // Compared lower-cased.
   bool isMyDomain(const Data& domain) const;
   void addDomain(const Data& domain);

   void setRegisteredForConnectionTermination(bool on) { mRegisteredForConnectionTermination = on; }
   bool isRegisteredForConnectionTermination() const { return mRegisteredForConnectionTermination; }
   void setRegisteredForKeepAlivePongs(bool on) { mRegisteredForKeepAlivePongs = on; }
   bool isRegisteredForKeepAlivePongs() const { return mRegisteredForKeepAlivePongs; }
   // With true the stack sends this user a copy of every mirrored timer (AlarmMessage).
   void setRegisteredForAlarm(bool on) { mRegisteredForAlarm = on; }
   bool isRegisteredForAlarm() const { return mRegisteredForAlarm; }
   bool isRegisteredForTransactionTermination() const { return mRegisteredForTransactionTermination; }

   size_t queued() const { return mFifo.size(); }
   // Whether the own queue would take one more message (its time and size limits).
   bool wouldAccept(TimeLimitFifo<Message>::DepthUsage usage) const { return mFifo.wouldAccept(usage); }

protected:
   TransactionUser(TransactionTermination t = DoNotRegisterForTransactionTermination,
                   ConnectionTermination c = DoNotRegisterForConnectionTermination,
                   KeepAlivePongs k = DoNotRegisterForKeepAlivePongs);

   TimeLimitFifo<Message> mFifo;
   CongestionManager* mCongestionManager = nullptr;

private:
   MessageFilterRuleList mRuleList;
   std::set<Data> mDomainList;
   // Set on the user's thread, read on the stack thread.
   std::atomic<bool> mRegisteredForTransactionTermination;
   std::atomic<bool> mRegisteredForConnectionTermination;
   std::atomic<bool> mRegisteredForKeepAlivePongs;
   std::atomic<bool> mRegisteredForAlarm;
};

std::ostream& operator<<(std::ostream& strm, const TransactionUser& tu);

}  // namespace resip
