#pragma once
// Stack-wide interoperability settings. Nothing in the system changes them; they are
// plain statics read on the stack thread.

namespace resip
{

class InteropHelper
{
public:
   // RFC 5626 draft version the stack follows; 8 or more answers double-CRLF pings.
   static int theOutboundVersion;
   // Flow timer advertised to outbound clients; 0 = none.
   static unsigned int flowTimerSeconds;
   // Extra time a flow-timer connection may stay idle before it is collected.
   static unsigned int flowTimerGracePeriodSeconds;
};

}  // namespace resip
