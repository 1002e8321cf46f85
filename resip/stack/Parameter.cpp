/*
 * Looks up a parameter's name by its type and reads quoted values without their quotes, keeping
 * backslash escapes as received.
 */
#include "resip/stack/Parameter.h"

#include "rutil/ParseBuffer.h"

namespace resip
{

const Data& Parameter::getName() const
{
   return ParameterTypes::getName(mType);
}

void Parameter::readQuoted(ParseBuffer& pb, Data& value)
{
   pb.skipChar('"');
   const char* mark = pb.position();
   pb.skipToEndQuote('"');
   pb.data(value, mark);
   pb.skipChar('"');
}

}  // namespace resip
