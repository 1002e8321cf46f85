#include "resip/stack/CallID.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToSpaceTabCrLfSemi{" \t\r\n;"};

}  // namespace

CallID::CallID() : ParserCategory(nullptr)
{
}

CallID::CallID(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

CallID::CallID(const CallID& rhs, PoolBase* pool) : ParserCategory(rhs, pool), mValue(rhs.mValue)
{
}

CallID& CallID::operator=(const CallID& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
   }
   return *this;
}

ParserCategory* CallID::clone() const
{
   return new CallID(*this);
}

ParserCategory* CallID::clone(void* location) const
{
   return new (location) CallID(*this);
}

ParserCategory* CallID::clone(PoolBase* pool) const
{
   return new (pool) CallID(*this, pool);
}

Data& CallID::value()
{
   checkParsedAndMark();
   return mValue;
}

const Data& CallID::value() const
{
   checkParsed();
   return mValue;
}

bool CallID::operator==(const CallID& rhs) const
{
   return value() == rhs.value();
}

void CallID::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToOneOf(kToSpaceTabCrLfSemi);
   pb.data(mValue, mark);
   parseParameters(pb);
}

std::ostream& CallID::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mValue;
      encodeParameters(ds);
   });
}

}  // namespace resip
