#include "resip/stack/TransactionUser.h"

#include <ostream>

namespace resip
{

TransactionUser::TransactionUser(TransactionTermination t, ConnectionTermination c, KeepAlivePongs k)
   : mFifo(0, 0),
     mRegisteredForTransactionTermination(t == RegisterForTransactionTermination),
     mRegisteredForConnectionTermination(c == RegisterForConnectionTermination),
     mRegisteredForKeepAlivePongs(k == RegisterForKeepAlivePongs),
     mRegisteredForAlarm(false)
{
   mFifo.setDescription("TransactionUser::mFifo");
}

TransactionUser::~TransactionUser() = default;

void
TransactionUser::post(Message* msg)
{
   mFifo.add(msg, TimeLimitFifo<Message>::InternalElement);
}

std::ostream&
TransactionUser::encode(std::ostream& strm) const
{
   return strm << "TU: " << name() << " size=" << mFifo.size();
}

std::ostream&
operator<<(std::ostream& strm, const TransactionUser& tu)
{
   return tu.encode(strm);
}

}  // namespace resip
