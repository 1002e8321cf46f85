/*
 * Gives the two pseudo-messages their wire form: a keep-alive encodes as a bare double CRLF
 * whatever headers it carries, and a close request encodes as nothing.
 */
#include "resip/stack/KeepAliveMessage.h"

#include <ostream>

#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"

namespace resip
{

// Also runs for clone(), so each generation of copies adds one more Via to those it copied.
KeepAliveMessage::KeepAliveMessage(const KeepAliveMessage& message) : SipMessage(message)
{
   header(h_RequestLine).method() = OPTIONS;
   header(h_Vias).push_back(Via());
}

KeepAliveMessage* KeepAliveMessage::clone() const
{
   return new KeepAliveMessage(*this);
}

std::ostream& KeepAliveMessage::encode(std::ostream& str) const
{
   return str << "\r\n\r\n";
}

void KeepAliveMessage::encode(Data& out) const
{
   out += "\r\n\r\n";
}

std::ostream& KeepAliveMessage::encodeBrief(std::ostream& str) const
{
   return str << "\r\n\r\n";
}

CloseConnection* CloseConnection::clone() const
{
   return new CloseConnection(*this);
}

std::ostream& CloseConnection::encode(std::ostream& str) const
{
   return str;
}

void CloseConnection::encode(Data&) const
{
}

}  // namespace resip
