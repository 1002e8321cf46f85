#pragma once

#include <ostream>

#include "resip/stack/Message.h"

namespace resip
{

// Base of the messages the stack hands to transaction users that are not SIP messages.
class ApplicationMessage : public Message
{
};

// The stack has finished shutting down.
class ShutdownMessage : public ApplicationMessage
{
public:
   Message* clone() const override { return new ShutdownMessage(); }
   std::ostream& encode(std::ostream& strm) const override { return encodeBrief(strm); }
   std::ostream& encodeBrief(std::ostream& strm) const override { return strm << "Shutdown"; }
};

}  // namespace resip
