#include "resip/stack/DataParameter.h"

#include <ostream>

#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"
#include "rutil/PoolBase.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

DataParameter::DataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                             const std::bitset<256>& terminators)
   : Parameter(type)
{
   pb.skipWhitespace();
   pb.assertNotEof();
   if (*pb.position() != '=')
   {
      // Accepted with an empty value; the cursor stays on the unexpected character.
      ErrLog(<< "dataparameter meet unexpected char");
      return;
   }
   pb.skipChar();
   pb.skipWhitespace();
   pb.assertNotEof();
   if (terminators[static_cast<unsigned char>(*pb.position())])
   {
      throw ParseException("Empty value in string-type parameter.", "DataParameter", __FILE__,
                           __LINE__);
   }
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

std::ostream& DataParameter::encode(std::ostream& stream) const
{
   if (mQuoted)
   {
      return stream << getName() << "=\"" << mValue << '"';
   }
   if (mValue.empty())
   {
      ErrLog(<< "Accessing defaulted DataParameter: '" << getName() << "'");
   }
   return stream << getName() << '=' << mValue;
}

QuotedDataParameter::QuotedDataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                                         const std::bitset<256>& terminators)
   : DataParameter(type, pb, terminators)
{
   if (!mQuoted)
   {
      InfoLog(<< "Fixing unquoted parameter to be quoted: " << mValue);
      mQuoted = true;
   }
}

QuotedDataParameter::QuotedDataParameter(ParameterTypes::Type type) : DataParameter(type)
{
   mQuoted = true;
}

ExistsOrDataParameter::ExistsOrDataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                                             const std::bitset<256>& terminators)
   : DataParameter(type, pb, terminators)
{
}

Parameter* ExistsOrDataParameter::decode(ParameterTypes::Type type, ParseBuffer& pb,
                                         const std::bitset<256>& terminators, PoolBase* pool)
{
   if (pb.eof() || terminators[static_cast<unsigned char>(*pb.position())])
   {
      return new (pool) ExistsOrDataParameter(type);
   }
   ExistsOrDataParameter* p = new (pool) ExistsOrDataParameter(type, pb, terminators);
   if (type == ParameterTypes::text)
   {
      p->setQuoted(true);
   }
   return p;
}

std::ostream& ExistsOrDataParameter::encode(std::ostream& stream) const
{
   if (mValue.empty())
   {
      return stream << getName();
   }
   return DataParameter::encode(stream);
}

}  // namespace resip
