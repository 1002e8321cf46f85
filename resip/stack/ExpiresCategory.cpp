/*
 * Handles a header made of one unsigned number followed by parameters. Both value() accessors run
 * the base class's parse check before touching mValue, which parse() fills and encodeParsed()
 * writes back ahead of the parameters.
 */
#include "resip/stack/ExpiresCategory.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

ExpiresCategory::ExpiresCategory() : ParserCategory(nullptr)
{
}

ExpiresCategory::ExpiresCategory(const HeaderFieldValue& hfv, Headers::Type type,
                                 PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

ExpiresCategory::ExpiresCategory(const ExpiresCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool), mValue(rhs.mValue)
{
}

ExpiresCategory& ExpiresCategory::operator=(const ExpiresCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
   }
   return *this;
}

ParserCategory* ExpiresCategory::clone() const
{
   return new ExpiresCategory(*this);
}

ParserCategory* ExpiresCategory::clone(void* location) const
{
   return new (location) ExpiresCategory(*this);
}

ParserCategory* ExpiresCategory::clone(PoolBase* pool) const
{
   return new (pool) ExpiresCategory(*this, pool);
}

unsigned int& ExpiresCategory::value()
{
   // The caller may write through the returned reference, so this overload also marks the header;
   // the const one returns a copy and only checks.
   checkParsedAndMark();
   return mValue;
}

unsigned int ExpiresCategory::value() const
{
   checkParsed();
   return mValue;
}

void ExpiresCategory::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   // Testing the first character keeps uInt32() away from text without a leading digit, so an
   // empty value, "soon" and "-5" all give 3600.
   if (!pb.eof() && *pb.position() >= '0' && *pb.position() <= '9')
   {
      mValue = pb.uInt32();
   }
   else
   {
      // A value that is no number reads as an hour.
      mValue = 3600;
   }
   // Drops whatever stands between the number and the first semicolon: "60 abc;x=1" gives 60 and
   // still parses x.
   pb.skipToChar(';');
   parseParameters(pb);
}

std::ostream& ExpiresCategory::encodeParsed(std::ostream& stream) const
{
   // Number and parameters both go to ds rather than stream, so that neither bypasses the helper.
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mValue;
      encodeParameters(ds);
   });
}

}  // namespace resip
