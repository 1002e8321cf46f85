#pragma once

namespace resip
{

// Receiver of messages from the stack. Only the alarm registration is kept here; the
// stack's dispatch side is built with the transaction layer.
class TransactionUser
{
public:
   TransactionUser() = default;
   TransactionUser(const TransactionUser&) = delete;
   TransactionUser& operator=(const TransactionUser&) = delete;
   virtual ~TransactionUser() = default;

   // With true the stack sends this user its timer alarm messages.
   void setRegisteredForAlarm(bool on) { mRegisteredForAlarm = on; }
   bool isRegisteredForAlarm() const { return mRegisteredForAlarm; }

private:
   bool mRegisteredForAlarm = false;
};

}  // namespace resip
