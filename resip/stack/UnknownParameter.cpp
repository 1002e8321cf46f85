/*
 * Parses a header parameter with an unrecognised name from the buffer, or builds one from a name
 * alone, and writes it back, remembering whether the value came in quotes so that encode can
 * restore them.
 */
#include "resip/stack/UnknownParameter.h"

#include <ostream>

#include "rutil/ParseBuffer.h"

namespace resip
{

UnknownParameter::UnknownParameter(const char* name, unsigned int nameLength, ParseBuffer& pb,
                                   const std::bitset<256>& terminators)
   : Parameter(ParameterTypes::UNKNOWN)
{
   // The name lies in the buffer being parsed.
   if (pb.borrowing())
   {
      mName.borrow(name, nameLength);
   }
   else
   {
      mName.assign(name, nameLength);
   }
   pb.skipWhitespace();
   // A name without "=" is a valid flag: the value stays empty.
   if (pb.eof() || *pb.position() != '=')
   {
      return;
   }
   pb.skipChar();
   pb.skipWhitespace();
   pb.assertNotEof();
   if (*pb.position() == '"')
   {
      mQuoted = true;
      readQuoted(pb, mValue);
   }
   else
   {
      const char* mark = pb.position();
      pb.skipToOneOf(terminators);
      pb.data(mValue, mark);
   }
}

UnknownParameter::UnknownParameter(const Data& name)
   : Parameter(ParameterTypes::UNKNOWN), mName(name)
{
}

std::ostream& UnknownParameter::encode(std::ostream& stream) const
{
   if (mQuoted)
   {
      return stream << mName << "=\"" << mValue << '"';
   }
   stream << mName;
   // An empty unquoted value loses its "=", so both "x=;" and "x;" are written as "x".
   if (!mValue.empty())
   {
      stream << '=' << mValue;
   }
   return stream;
}

std::ostream& operator<<(std::ostream& stream, UnknownParameter& p)
{
   return stream << p.getName() << '=' << p.value();
}

}  // namespace resip
