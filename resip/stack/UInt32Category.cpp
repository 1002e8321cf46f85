#include "resip/stack/UInt32Category.h"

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

UInt32Category::UInt32Category() : ParserCategory(nullptr)
{
}

UInt32Category::UInt32Category(const HeaderFieldValue& hfv, Headers::Type type,
                               PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

UInt32Category::UInt32Category(const UInt32Category& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool), mValue(rhs.mValue), mComment(rhs.mComment)
{
}

UInt32Category& UInt32Category::operator=(const UInt32Category& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
      mComment = rhs.mComment;
   }
   return *this;
}

ParserCategory* UInt32Category::clone() const
{
   return new UInt32Category(*this);
}

ParserCategory* UInt32Category::clone(void* location) const
{
   return new (location) UInt32Category(*this);
}

ParserCategory* UInt32Category::clone(PoolBase* pool) const
{
   return new (pool) UInt32Category(*this, pool);
}

unsigned int& UInt32Category::value()
{
   checkParsedAndMark();
   return mValue;
}

unsigned int UInt32Category::value() const
{
   checkParsed();
   return mValue;
}

Data& UInt32Category::comment()
{
   checkParsedAndMark();
   return mComment;
}

const Data& UInt32Category::comment() const
{
   checkParsed();
   return mComment;
}

void UInt32Category::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   mValue = pb.uInt32();

   const char* afterNumber = pb.position();
   pb.skipToChar('(');
   if (!pb.eof())
   {
      pb.skipChar();
      const char* mark = pb.position();
      while (true)
      {
         pb.skipToOneOf("\\)");
         if (pb.eof())
         {
            pb.fail(__FILE__, __LINE__, "unterminated comment");
         }
         if (*pb.position() == ')')
         {
            break;
         }
         pb.skipChar();  // the backslash
         pb.skipChar();  // the character it escapes
      }
      pb.data(mComment, mark);
      pb.skipChar(')');
   }
   else
   {
      pb.reset(afterNumber);
      pb.skipToOneOf(kToSpaceTabCrLfSemi);
   }
   parseParameters(pb);
}

std::ostream& UInt32Category::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mValue;
      if (!mComment.empty())
      {
         ds << '(' << mComment << ')';
      }
      encodeParameters(ds);
   });
}

}  // namespace resip
