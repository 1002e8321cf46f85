/*
 * Reads the value that follows a q parameter's name and writes the parameter back as name=value,
 * leaving the number's form to QValue.
 */
#include "resip/stack/QValueParameter.h"

#include <ostream>

#include "rutil/ParseBuffer.h"

namespace resip
{

QValueParameter::QValueParameter(ParameterTypes::Type type, ParseBuffer& pb,
                                 const std::bitset<256>&)
   : Parameter(type)
{
   pb.skipWhitespace();
   if (!pb.eof() && *pb.position() != '=')
   {
      return;  // a bare q reads as 0
   }
   pb.skipChar();
   pb.skipWhitespace();
   const int q = pb.qVal();
   // Only the upper end is cut here: 1500 is stored as 1000.
   mValue.setValue(q > 1000 ? 1000 : q);
}

std::ostream& QValueParameter::encode(std::ostream& stream) const
{
   return stream << getName() << '=' << mValue;
}

}  // namespace resip
