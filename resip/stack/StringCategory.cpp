#include "resip/stack/StringCategory.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

StringCategory::StringCategory() : ParserCategory(nullptr)
{
}

StringCategory::StringCategory(const Data& value) : ParserCategory(nullptr), mValue(value)
{
   checkHeaderText(value, "StringCategory");
}

StringCategory::StringCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

StringCategory::StringCategory(const StringCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool), mValue(rhs.mValue)
{
}

StringCategory& StringCategory::operator=(const StringCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
   }
   return *this;
}

ParserCategory* StringCategory::clone() const
{
   return new StringCategory(*this);
}

ParserCategory* StringCategory::clone(void* location) const
{
   return new (location) StringCategory(*this);
}

ParserCategory* StringCategory::clone(PoolBase* pool) const
{
   return new (pool) StringCategory(*this, pool);
}

Data& StringCategory::value()
{
   checkParsedAndMark();
   return mValue;
}

const Data& StringCategory::value() const
{
   checkParsed();
   return mValue;
}

void StringCategory::parse(ParseBuffer& pb)
{
   const char* mark = pb.position();
   pb.skipToEnd();
   pb.data(mValue, mark);
}

std::ostream& StringCategory::encodeParsed(std::ostream& stream) const
{
   return writeHeaderText(stream, mValue, errorContext());
}

}  // namespace resip
