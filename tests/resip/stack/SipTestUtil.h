#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "resip/stack/SipMessage.h"

namespace siptest
{

// Test texts are written with "\n"; the wire wants CR LF.
inline std::string crlf(const std::string& text)
{
   std::string out;
   out.reserve(text.size() + text.size() / 16);
   for (char c : text)
   {
      if (c == '\n')
      {
         out += '\r';
      }
      out += c;
   }
   return out;
}

inline std::unique_ptr<resip::SipMessage> parse(const std::string& wire, bool external = true)
{
   return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), external));
}

inline std::string encoded(const resip::SipMessage& msg)
{
   std::ostringstream out;
   msg.encode(out);
   return out.str();
}

}  // namespace siptest
