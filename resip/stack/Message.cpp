#include "resip/stack/Message.h"

#include <cstring>
#include <ostream>
#include <sstream>

#include "rutil/BaseException.h"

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
   // A summary for a log: a line that does not parse ends it rather than throwing out of
   // the log statement, which would act only at the levels that write it.
   try
   {
      brief.mSource.encodeBrief(collected);
   }
   catch (const BaseException&)
   {
      collected << " (does not parse)";
   }
   return writeToNul(strm, collected.str());
}

}  // namespace resip
