#include "resip/stack/UInt32Parameter.h"

#include <ostream>

#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

UInt32Parameter::UInt32Parameter(ParameterTypes::Type type, ParseBuffer& pb,
                                 const std::bitset<256>&)
   : Parameter(type)
{
   pb.skipWhitespace();
   pb.skipChar('=');
   pb.skipWhitespace();
   if (type == ParameterTypes::expires)
   {
      pb.assertNotEof();
      try
      {
         mValue = pb.uInt32();
      }
      catch (const ParseException&)
      {
         // A bad Contact expiry falls back to an hour; the rest of the item is skipped.
         mValue = 3600;
         pb.skipToOneOf(";?");
      }
      return;
   }
   mValue = pb.uInt32();
}

std::ostream& UInt32Parameter::encode(std::ostream& stream) const
{
   stream << getName() << '=';
   return writeDecimal(stream, mValue);
}

}  // namespace resip
