#include "resip/stack/SafeHeaderText.h"

#include <ostream>

#include "resip/stack/ByteScan.h"
#include "rutil/ParseException.h"

namespace resip
{

bool hasLineBreakOrNul(const Data& text)
{
   return hasLineBreakOrNul(text.data(), text.size());
}

bool hasLineBreakOrNul(const char* text, size_t length)
{
   // A line break anywhere is enough; without one, only text with a NUL needs the exact
   // walk, which knows the quoted-pairs.
   const char* const end = text + length;
   const char* hit = skipUntil<'\r', '\n', '\0'>(text, end);
   if (hit == end)
   {
      return false;
   }
   if (*hit != '\0')
   {
      return true;
   }
   bool escaped = false;
   for (size_t i = 0; i < length; ++i)
   {
      const char c = text[i];
      if (c == '\r' || c == '\n')
      {
         return true;
      }
      if (escaped)
      {
         // The escaped character of a quoted-pair, which may be NUL.
         escaped = false;
         continue;
      }
      if (c == '\0')
      {
         return true;
      }
      escaped = c == '\\';
   }
   return false;
}

void refuseHeaderText(const Data& context)
{
   throw ParseException("CR, LF or NUL in header value", context, __FILE__, __LINE__);
}

void checkHeaderText(const Data& text, const Data& context)
{
   if (hasLineBreakOrNul(text))
   {
      refuseHeaderText(context);
   }
}

std::ostream& writeHeaderText(std::ostream& stream, const Data& text, const Data& context)
{
   checkHeaderText(text, context);
   return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace resip
