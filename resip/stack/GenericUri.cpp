#include "resip/stack/GenericUri.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

GenericUri::GenericUri(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

GenericUri::GenericUri(const GenericUri& other, PoolBase* pool)
   : ParserCategory(other, pool), mUri(other.mUri)
{
}

GenericUri& GenericUri::operator=(const GenericUri& other)
{
   if (this != &other)
   {
      ParserCategory::operator=(other);
      mUri = other.mUri;
   }
   return *this;
}

ParserCategory* GenericUri::clone() const
{
   return new GenericUri(*this);
}

ParserCategory* GenericUri::clone(void* location) const
{
   return new (location) GenericUri(*this);
}

ParserCategory* GenericUri::clone(PoolBase* pool) const
{
   return new (pool) GenericUri(*this, pool);
}

Data& GenericUri::uri()
{
   checkParsedAndMark();
   return mUri;
}

const Data& GenericUri::uri() const
{
   checkParsed();
   return mUri;
}

void GenericUri::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   pb.skipChar('<');
   const char* anchor = pb.position();
   pb.skipToChar('>');
   pb.data(mUri, anchor);
   pb.skipChar('>');
   pb.skipWhitespace();
   parseParameters(pb);
}

std::ostream& GenericUri::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [this](std::ostream& out) {
      out << '<' << mUri << '>';
      encodeParameters(out);
   });
}

}  // namespace resip
