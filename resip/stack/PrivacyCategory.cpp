#include "resip/stack/PrivacyCategory.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

PrivacyCategory::PrivacyCategory() : ParserCategory(nullptr)
{
}

PrivacyCategory::PrivacyCategory(const Data& text) : ParserCategory(nullptr)
{
   mHeaderType = Headers::UNKNOWN;
   ParseBuffer pb(text, errorContext());
   PrivacyCategory::parse(pb);
}

PrivacyCategory::PrivacyCategory(const HeaderFieldValue& hfv, Headers::Type type,
                                 PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

PrivacyCategory::PrivacyCategory(const PrivacyCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool), mValue(rhs.mValue)
{
}

PrivacyCategory& PrivacyCategory::operator=(const PrivacyCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
   }
   return *this;
}

ParserCategory* PrivacyCategory::clone() const
{
   return new PrivacyCategory(*this);
}

ParserCategory* PrivacyCategory::clone(void* location) const
{
   return new (location) PrivacyCategory(*this);
}

ParserCategory* PrivacyCategory::clone(PoolBase* pool) const
{
   return new (pool) PrivacyCategory(*this, pool);
}

std::vector<Data>& PrivacyCategory::value()
{
   checkParsedAndMark();
   return mValue;
}

const std::vector<Data>& PrivacyCategory::value() const
{
   checkParsed();
   return mValue;
}

void PrivacyCategory::parse(ParseBuffer& pb)
{
   mValue.clear();
   while (true)
   {
      pb.skipWhitespace();
      if (pb.eof())
      {
         return;
      }
      const char* mark = pb.position();
      pb.skipToOneOf("; \t\r\n");
      if (pb.position() == mark)
      {
         throw ParseException("Empty privacy token!", "PrivacyCategory::parse()", __FILE__,
                              __LINE__);
      }
      mValue.push_back(pb.data(mark));
      pb.skipWhitespace();
      if (pb.eof())
      {
         return;
      }
      pb.skipChar(';');
   }
}

std::ostream& PrivacyCategory::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      bool first = true;
      for (const Data& token : mValue)
      {
         if (!first)
         {
            ds << ';';
         }
         ds << token;
         first = false;
      }
   });
}

}  // namespace resip
