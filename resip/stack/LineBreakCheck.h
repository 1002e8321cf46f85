#pragma once

#include <ostream>

#include "rutil/Data.h"
#include "rutil/DataStream.h"
#include "rutil/ParseException.h"

namespace resip
{

// A value written from its fields must keep its header on one line: CR or LF would let
// host or peer text start a header of its own, and NUL ends the line for many readers.
inline bool holdsLineBreakOrNul(const Data& text)
{
   for (size_t i = 0; i < text.size(); ++i)
   {
      const char c = text[i];
      if (c == '\r' || c == '\n' || c == '\0')
      {
         return true;
      }
   }
   return false;
}

inline void refuseLineBreaks(const Data& text, const Data& context)
{
   if (holdsLineBreakOrNul(text))
   {
      throw ParseException("CR, LF or NUL in header value", context, __FILE__, __LINE__);
   }
}

// Renders with write(std::ostream&), then passes the text on only when it is safe, so a
// refused value writes nothing at all.
template <class Write>
std::ostream& writeRefusingLineBreaks(std::ostream& stream, const Data& context, Write&& write)
{
   Data text;
   {
      DataStream ds(text);
      write(ds);
   }
   refuseLineBreaks(text, context);
   return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace resip
