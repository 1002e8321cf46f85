#pragma once

#include <ostream>
#include <typeinfo>

#include "rutil/Data.h"
#include "rutil/DataStream.h"

namespace resip
{

// A value written into a header line must stay on that line: CR or LF would let text from
// the host or a peer start a header (or a body) of its own, and NUL ends the line for many
// readers. A NUL escaped as a quoted-pair ("\" NUL, which a peer may send inside a quoted
// string) is not refused.
bool hasLineBreakOrNul(const Data& text);

// Throws ParseException ("CR, LF or NUL in header value") with the given context when the
// text holds one of them.
void checkHeaderText(const Data& text, const Data& context);

// Writes a value encoded from its fields after the same check, so a refused value writes
// nothing at all.
std::ostream& writeHeaderText(std::ostream& stream, const Data& text, const Data& context);

// Text written into a stream that appends to a Data (from a known start) is checked where
// it lies: the same check without a stream and a copy per value.
bool hasLineBreakOrNul(const char* text, size_t length);
[[noreturn]] void refuseHeaderText(const Data& context);

// Renders with write(std::ostream&), then passes the text on only when it is safe, so a
// refused value writes nothing at all. Written into a DataStream, the value goes straight
// to its target and is taken back when refused (or when write throws); any other stream
// gets it through a text of its own.
template <class Write>
std::ostream& writeRefusingLineBreaks(std::ostream& stream, const Data& context, Write&& write)
{
   // DataStream is final: its type is told by one comparison, where a cast would search.
   if (typeid(stream) == typeid(DataStream))
   {
      Data& target = static_cast<DataStream&>(stream).target();
      const size_t start = target.size();
      struct TakeBack
      {
         Data& target;
         size_t start;
         bool keep = false;
         ~TakeBack()
         {
            if (!keep)
            {
               target.truncate(start);
            }
         }
      } takeBack{target, start};
      write(stream);
      if (hasLineBreakOrNul(target.data() + start, target.size() - start))
      {
         refuseHeaderText(context);
      }
      takeBack.keep = true;
      return stream;
   }
   Data text;
   {
      DataStream ds(text);
      write(ds);
   }
   return writeHeaderText(stream, text, context);
}

}  // namespace resip
