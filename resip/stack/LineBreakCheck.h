#pragma once

#include "rutil/Data.h"
#include "rutil/ParseException.h"

namespace resip
{

// A field written as it stands must keep its header on one line: CR or LF would let host
// or peer text start a header of its own, and NUL ends the line for many readers.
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
      throw ParseException("CR, LF or NUL in a written value", context, __FILE__, __LINE__);
   }
}

}  // namespace resip
