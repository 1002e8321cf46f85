#include "resip/stack/Message.h"

#include <cstring>
#include <ostream>
#include <sstream>

namespace resip
{

namespace
{

std::ostream&
writeToNul(std::ostream& strm, const std::string& text)
{
   return strm.write(text.data(), static_cast<std::streamsize>(std::strlen(text.c_str())));
}

}  // namespace

std::ostream&
operator<<(std::ostream& strm, const Message& msg)
{
   std::ostringstream collected;
   msg.encode(collected);
   return writeToNul(strm, collected.str());
}

std::ostream&
operator<<(std::ostream& strm, const Message::Brief& brief)
{
   std::ostringstream collected;
   brief.mSource.encodeBrief(collected);
   return writeToNul(strm, collected.str());
}

}  // namespace resip
