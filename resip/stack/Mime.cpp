/*
 * Holds a media type as two texts plus the parameters kept by the base class. A value built from a
 * header field is parsed on first access: the accessors call checkParsed, which leads to parse,
 * and the comparisons go through those accessors too. Writing goes through a helper that refuses
 * line breaks, so a type set by hand cannot split a header.
 */
#include "resip/stack/Mime.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToCrLfTabSpaceSlash{"\r\n\t /"};
// The subtype ends at a semicolon, where the parameters begin.
constexpr ParseBuffer::CharSet kToCrLfTabSpaceSemi{"\r\n\t ;"};

// Folds ASCII letters without regard to locale: 'A' is 0x41, and 0x41 | 0x20 is 0x61. The unsigned
// result makes bytes from 0x80 up sort after ASCII.
unsigned char lower(char c)
{
   const unsigned char u = static_cast<unsigned char>(c);
   return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u | 0x20) : u;
}

// <0, 0, >0 over the shorter length, the shorter first when one is a prefix of the other.
int compareNoCase(const Data& a, const Data& b)
{
   const size_t n = a.size() < b.size() ? a.size() : b.size();
   for (size_t i = 0; i < n; ++i)
   {
      const unsigned char x = lower(a[i]);
      const unsigned char y = lower(b[i]);
      if (x != y)
      {
         return x < y ? -1 : 1;
      }
   }
   if (a.size() == b.size())
   {
      return 0;
   }
   return a.size() < b.size() ? -1 : 1;
}

}  // namespace

Mime::Mime() : ParserCategory(nullptr)
{
}

Mime::Mime(const Data& type, const Data& subType)
   : ParserCategory(nullptr), mType(type), mSubType(subType)
{
}

Mime::Mime(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

Mime::Mime(const Mime& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool), mType(rhs.mType), mSubType(rhs.mSubType)
{
}

Mime& Mime::operator=(const Mime& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mType = rhs.mType;
      mSubType = rhs.mSubType;
   }
   return *this;
}

ParserCategory* Mime::clone() const
{
   return new Mime(*this);
}

ParserCategory* Mime::clone(void* location) const
{
   return new (location) Mime(*this);
}

ParserCategory* Mime::clone(PoolBase* pool) const
{
   return new (pool) Mime(*this, pool);
}

Data& Mime::type()
{
   // The caller may write through the returned reference, so the value is also marked; the const
   // overload just parses.
   checkParsedAndMark();
   return mType;
}

const Data& Mime::type() const
{
   checkParsed();
   return mType;
}

Data& Mime::subType()
{
   checkParsedAndMark();
   return mSubType;
}

const Data& Mime::subType() const
{
   checkParsed();
   return mSubType;
}

bool Mime::isEqual(const Mime& rhs) const
{
   return compareNoCase(type(), rhs.type()) == 0 && compareNoCase(subType(), rhs.subType()) == 0;
}

bool Mime::operator<(const Mime& rhs) const
{
   // The subtype decides only between equal types. Sharing compareNoCase with isEqual keeps the
   // order consistent with equality.
   const int byType = compareNoCase(type(), rhs.type());
   if (byType != 0)
   {
      return byType < 0;
   }
   return compareNoCase(subType(), rhs.subType()) < 0;
}

// For "text/html;charset=utf-8" the first search stops at the slash and gives "text", the second
// at the semicolon and gives "html", and the rest goes to parseParameters. Whitespace around the
// slash is skipped and does not enter either text.
void Mime::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToOneOf(kToCrLfTabSpaceSlash);
   pb.data(mType, mark);

   pb.skipWhitespace();
   pb.skipChar('/');
   pb.skipWhitespace();

   mark = pb.position();
   pb.skipToOneOf(kToCrLfTabSpaceSemi);
   pb.data(mSubType, mark);

   pb.skipWhitespace();
   parseParameters(pb);
}

std::ostream& Mime::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mType << '/' << mSubType;
      encodeParameters(ds);
   });
}

}  // namespace resip
