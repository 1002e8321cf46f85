#include "resip/stack/TransactionUser.h"

#include <ostream>

#include "resip/stack/RequestLine.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "rutil/CongestionManager.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

MessageFilterRule::MessageFilterRule(SchemeList schemeList, HostpartTypes hostpartType,
                                     MethodList methodList, EventList eventList)
   : mSchemeList(std::move(schemeList)),
     mHostpartMatches(hostpartType),
     mMethodList(std::move(methodList)),
     mEventList(std::move(eventList))
{
}

MessageFilterRule::MessageFilterRule(SchemeList schemeList, HostpartList hostpartList,
                                     MethodList methodList, EventList eventList)
   : mSchemeList(std::move(schemeList)),
     mHostpartMatches(List),
     mHostpartList(std::move(hostpartList)),
     mMethodList(std::move(methodList)),
     mEventList(std::move(eventList))
{
}

bool
MessageFilterRule::matches(const SipMessage& msg) const
{
   // The message by its summary: a whole one may be megabytes.
   InfoLog(<< "Matching rule for: " << Message::Brief(msg));
   if (!msg.isRequest())
   {
      return false;
   }
   try
   {
      const Uri& target = msg.header(h_RequestLine).uri();
      const Data& scheme = target.scheme();
      if (!schemeIsInList(scheme))
      {
         InfoLog(<< "Scheme is not in list. Rule does not match.");
         return false;
      }
      if (scheme != "tel" && !hostIsInList(target.host()))
      {
         InfoLog(<< "Host is not in list. Rule does not match.");
         return false;
      }
      const MethodTypes method = msg.header(h_RequestLine).method();
      if (!methodIsInList(method))
      {
         InfoLog(<< "Method is not in list. Rule does not match.");
         return false;
      }
      if ((method == NOTIFY || method == SUBSCRIBE || method == PUBLISH) && !eventIsInList(msg))
      {
         InfoLog(<< "Event is not in list. Rule does not match.");
         return false;
      }
   }
   catch (const BaseException& e)
   {
      // A request line that does not parse belongs to nobody.
      InfoLog(<< "Unreadable request, rule does not match: " << e);
      return false;
   }
   return true;
}

bool
MessageFilterRule::schemeIsInList(const Data& scheme) const
{
   if (mSchemeList.empty())
   {
      return scheme == "sip" || scheme == "sips" || scheme == "tel";
   }
   for (const Data& s : mSchemeList)
   {
      if (s == scheme)
      {
         return true;
      }
   }
   return false;
}

bool
MessageFilterRule::hostIsInList(const Data& host) const
{
   switch (mHostpartMatches)
   {
      case Any:
         return true;
      case HostIsMe:
         return false;
      case DomainIsMe:
         return mTransactionUser != nullptr && mTransactionUser->isMyDomain(host);
      case List:
         for (const Data& h : mHostpartList)
         {
            if (h.size() == host.size() && isEqualNoCase(h, host))
            {
               return true;
            }
         }
         return false;
   }
   return false;
}

namespace
{

bool
methodListHas(const std::vector<MethodTypes>& list, MethodTypes method)
{
   if (list.empty())
   {
      return true;
   }
   for (MethodTypes m : list)
   {
      if (m == method)
      {
         return true;
      }
   }
   return false;
}

}  // namespace

bool
MessageFilterRule::methodIsInList(MethodTypes method) const
{
   return methodListHas(mMethodList, method);
}

bool
MessageFilterRule::eventIsInList(const SipMessage& msg) const
{
   if (mEventList.empty())
   {
      return true;
   }
   if (!msg.exists(h_Event))
   {
      return false;
   }
   const Data& event = msg.header(h_Event).value();
   for (const Data& e : mEventList)
   {
      if (e == event)
      {
         return true;
      }
   }
   return false;
}

TransactionUser::TransactionUser(TransactionTermination t, ConnectionTermination c, KeepAlivePongs k)
   : mFifo(0, 0),
     mRuleList(1, MessageFilterRule()),
     mRegisteredForTransactionTermination(t == RegisterForTransactionTermination),
     mRegisteredForConnectionTermination(c == RegisterForConnectionTermination),
     mRegisteredForKeepAlivePongs(k == RegisterForKeepAlivePongs),
     mRegisteredForAlarm(false)
{
   mFifo.setDescription("TransactionUser::mFifo");
   mRuleList.front().setTransactionUser(this);
}

TransactionUser::~TransactionUser()
{
   if (mCongestionManager)
   {
      mCongestionManager->unregisterFifo(&mFifo);
   }
}

void
TransactionUser::post(Message* msg)
{
   mFifo.add(msg, TimeLimitFifo<Message>::InternalElement);
}

void
TransactionUser::postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage usage)
{
   if (!mFifo.add(msg, usage))
   {
      // Refused by the queue's limits: still ours, so it must not leak.
      delete msg;
   }
}

std::ostream&
TransactionUser::encode(std::ostream& strm) const
{
   return strm << "TU: " << name() << " size=" << mFifo.size();
}

void
TransactionUser::setCongestionManager(CongestionManager* manager)
{
   if (mCongestionManager)
   {
      mCongestionManager->unregisterFifo(&mFifo);
   }
   mCongestionManager = manager;
   if (mCongestionManager)
   {
      mCongestionManager->registerFifo(&mFifo);
   }
}

uint16_t
TransactionUser::getExpectedWait() const
{
   return static_cast<uint16_t>(mFifo.expectedWaitTimeMilliSec());
}

bool
TransactionUser::isForMe(const SipMessage& msg) const
{
   InfoLog(<< "Checking if " << Message::Brief(msg) << " is for me");
   for (const MessageFilterRule& rule : mRuleList)
   {
      InfoLog(<< "Checking rule...");
      if (rule.matches(msg))
      {
         InfoLog(<< "Match!");
         return true;
      }
   }
   InfoLog(<< "No matching rule found");
   return false;
}

void
TransactionUser::setMessageFilterRuleList(MessageFilterRuleList& rules)
{
   mRuleList = rules;
   for (MessageFilterRule& rule : mRuleList)
   {
      rule.setTransactionUser(this);
   }
}

bool
TransactionUser::isMyDomain(const Data& domain) const
{
   Data lower(domain);
   lower.lowercase();
   return mDomainList.count(lower) > 0;
}

void
TransactionUser::addDomain(const Data& domain)
{
   Data lower(domain);
   lower.lowercase();
   mDomainList.insert(lower);
}

std::ostream&
operator<<(std::ostream& strm, const TransactionUser& tu)
{
   return tu.encode(strm);
}

}  // namespace resip
