#include "resip/stack/RportParameter.h"

#include <ostream>

#include "rutil/DataStream.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

RportParameter::RportParameter(ParameterTypes::Type type, ParseBuffer& pb,
                               const std::bitset<256>& terminators)
   : Parameter(type), mPort(0), mHasValue(false)
{
   const char* nameEnd = pb.position();
   pb.skipWhitespace();
   if (pb.eof() || *pb.position() != '=')
   {
      mBareNameEnd = static_cast<int>(nameEnd - static_cast<const char*>(pb.start()));
      return;
   }
   mHasValue = true;
   pb.skipChar();
   pb.skipWhitespace();
   try
   {
      mPort = pb.integer();
      // A port beyond 16 bits would be cut to another one where the answer goes.
      if (mPort < 0 || mPort > 65535)
      {
         pb.fail(__FILE__, __LINE__, "Port out of range");
      }
   }
   catch (const ParseException& e)
   {
      ErrLog(<< "Caught exception: " << e);
      mHasValue = false;
      mPort = 0;
      // The rest of the bad value goes, not the parameters after it (the branch).
      pb.skipToOneOf(terminators);
   }
}

std::ostream& RportParameter::encode(std::ostream& stream) const
{
   if (!mHasValue && mPort < 1)
   {
      return stream << getName();
   }
   stream << getName() << '=';
   return writeDecimal(stream, mPort);
}

}  // namespace resip
