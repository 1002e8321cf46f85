#pragma once

#include <iosfwd>

#include "resip/stack/Message.h"
#include "rutil/Data.h"
#include "rutil/TimeLimitFifo.h"

namespace resip
{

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
   virtual ~TransactionUser();

   void setRegisteredForConnectionTermination(bool on) { mRegisteredForConnectionTermination = on; }
   bool isRegisteredForConnectionTermination() const { return mRegisteredForConnectionTermination; }
   void setRegisteredForKeepAlivePongs(bool on) { mRegisteredForKeepAlivePongs = on; }
   bool isRegisteredForKeepAlivePongs() const { return mRegisteredForKeepAlivePongs; }
   // With true the stack sends this user a copy of every mirrored timer (AlarmMessage).
   void setRegisteredForAlarm(bool on) { mRegisteredForAlarm = on; }
   bool isRegisteredForAlarm() const { return mRegisteredForAlarm; }
   bool isRegisteredForTransactionTermination() const { return mRegisteredForTransactionTermination; }

   size_t queued() const { return mFifo.size(); }

protected:
   TransactionUser(TransactionTermination t = DoNotRegisterForTransactionTermination,
                   ConnectionTermination c = DoNotRegisterForConnectionTermination,
                   KeepAlivePongs k = DoNotRegisterForKeepAlivePongs);

   TimeLimitFifo<Message> mFifo;

private:
   bool mRegisteredForTransactionTermination;
   bool mRegisteredForConnectionTermination;
   bool mRegisteredForKeepAlivePongs;
   bool mRegisteredForAlarm;
};

std::ostream& operator<<(std::ostream& strm, const TransactionUser& tu);

}  // namespace resip
