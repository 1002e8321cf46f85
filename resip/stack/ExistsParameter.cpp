#include "resip/stack/ExistsParameter.h"

#include <ostream>

#include "rutil/ParseBuffer.h"

namespace resip
{

ExistsParameter::ExistsParameter(ParameterTypes::Type type, ParseBuffer& pb,
                                 const std::bitset<256>& terminators)
   : Parameter(type)
{
   pb.skipWhitespace();
   if (pb.eof() || *pb.position() != '=')
   {
      return;
   }
   // A value on a flag is read over and dropped, so the following parameters still parse.
   pb.skipChar();
   if (!pb.eof() && *pb.position() == '"')
   {
      pb.skipChar();
      pb.skipToEndQuote('"');
      pb.skipChar();
   }
   else
   {
      pb.skipToOneOf(terminators);
   }
}

std::ostream& ExistsParameter::encode(std::ostream& stream) const
{
   if (mValue)
   {
      stream << getName();
   }
   return stream;
}

}  // namespace resip
