#pragma once

#include <iosfwd>

#include "resip/stack/SipMessage.h"

namespace resip
{

// A CRLF keep-alive (RFC 5626) sent to a peer's flow; only CR LF CR LF reaches the wire.
class KeepAliveMessage : public SipMessage
{
public:
   KeepAliveMessage() = default;
   // Copies the message, then gives it an OPTIONS request line and one more empty Via, so
   // that the copy looks like any request to the stack.
   KeepAliveMessage(const KeepAliveMessage& message);
   KeepAliveMessage& operator=(const KeepAliveMessage& message) = default;

   KeepAliveMessage* clone() const override;
   std::ostream& encode(std::ostream& str) const override;
   void encode(Data& out) const override;
   std::ostream& encodeBrief(std::ostream& str) const override;
};

// Asks the stack to close the connection to the message's destination; writes nothing.
class CloseConnection : public SipMessage
{
public:
   CloseConnection() = default;
   CloseConnection(const CloseConnection& message) = default;
   CloseConnection& operator=(const CloseConnection& message) = default;

   CloseConnection* clone() const override;
   std::ostream& encode(std::ostream& str) const override;
   void encode(Data& out) const override;
};

}  // namespace resip
