/*
 * Reads, writes and compares values made of numbers followed by a method token; the length of the
 * list passed in decides how many numbers are handled.
 */
#include "resip/stack/SequenceAndMethod.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{
namespace sequenceAndMethod
{

void parse(ParseBuffer& pb, std::initializer_list<unsigned int*> numbers, MethodTypes& method,
           Data& unknownName)
{
   for (unsigned int* number : numbers)
   {
      pb.skipWhitespace();
      *number = pb.uInt32();
   }
   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToWhitespace();
   // The token's text is stored for known methods too, which is why sameMethod looks at the names
   // only when both methods are UNKNOWN.
   pb.data(unknownName, mark);
   method = getMethodType(unknownName);
}

std::ostream& encode(std::ostream& stream, std::initializer_list<unsigned int> numbers,
                     MethodTypes method, const Data& unknownName, const Data& context)
{
   return writeRefusingLineBreaks(stream, context, [&](std::ostream& ds) {
      for (unsigned int number : numbers)
      {
         // Each number brings its own trailing blank, so the numbers 776656 and 1 with INVITE give
         // "776656 1 INVITE".
         ds << number << ' ';
      }
      ds << (method == UNKNOWN ? unknownName : getMethodName(method));
   });
}

bool sameMethod(MethodTypes a, const Data& aName, MethodTypes b, const Data& bName)
{
   return a == b && (a != UNKNOWN || aName == bName);
}

}  // namespace sequenceAndMethod
}  // namespace resip
