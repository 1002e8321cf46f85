/*
 * Reads and writes one Warning value, such as 399 proxy1 "Odd value". The accessors check that the
 * value is parsed before they return a field, and the writable ones mark it as well. Text is
 * stored between the quotes exactly as it arrived, so encodeParsed can put it back without
 * escaping.
 */
#include "resip/stack/WarningCategory.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

WarningCategory::WarningCategory() : ParserCategory(nullptr)
{
}

WarningCategory::WarningCategory(const HeaderFieldValue& hfv, Headers::Type type,
                                 PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

WarningCategory::WarningCategory(const WarningCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool), mCode(rhs.mCode), mHostname(rhs.mHostname), mText(rhs.mText)
{
}

WarningCategory& WarningCategory::operator=(const WarningCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mCode = rhs.mCode;
      mHostname = rhs.mHostname;
      mText = rhs.mText;
   }
   return *this;
}

ParserCategory* WarningCategory::clone() const
{
   return new WarningCategory(*this);
}

ParserCategory* WarningCategory::clone(void* location) const
{
   return new (location) WarningCategory(*this);
}

ParserCategory* WarningCategory::clone(PoolBase* pool) const
{
   return new (pool) WarningCategory(*this, pool);
}

unsigned int& WarningCategory::code()
{
   checkParsedAndMark();
   return mCode;
}

unsigned int WarningCategory::code() const
{
   checkParsed();
   return mCode;
}

Data& WarningCategory::hostname()
{
   checkParsedAndMark();
   return mHostname;
}

const Data& WarningCategory::hostname() const
{
   checkParsed();
   return mHostname;
}

Data& WarningCategory::text()
{
   checkParsedAndMark();
   return mText;
}

const Data& WarningCategory::text() const
{
   checkParsed();
   return mText;
}

void WarningCategory::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   mCode = pb.uInt32();
   // Accepts 100 to 999; 99 and 1000 are both refused.
   if (mCode < 100 || mCode > 999)
   {
      pb.fail(__FILE__, __LINE__, "Warning code does not have exactly three digits.");
   }

   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToWhitespace();
   pb.data(mHostname, mark);

   pb.skipWhitespace();
   // The quotes are required but not stored; the mark is taken after the opening one and the text
   // ends before the closing one.
   pb.skipChar('"');
   mark = pb.position();
   pb.skipToEndQuote('"');
   pb.data(mText, mark);
   pb.skipChar('"');

   pb.skipWhitespace();
   // Only whitespace may follow the closing quote, so a parameter or a second warning here is an
   // error.
   pb.assertEof();
}

std::ostream& WarningCategory::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      // The text is written as it stands, so a caller that sets it through text() must already
      // have escaped any quote inside it.
      ds << mCode << ' ' << mHostname << " \"" << mText << '"';
   });
}

}  // namespace resip
