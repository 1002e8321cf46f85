/*
 * Reads, stores and writes a header value that is one word followed by parameters. Parsing is put
 * off until value() is first asked, and encodeParsed writes the word and its parameters back
 * through a check for line breaks.
 */
#include "resip/stack/Token.h"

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

Token::Token() : ParserCategory(nullptr)
{
}

Token::Token(const Data& value) : ParserCategory(nullptr), mValue(value)
{
   checkHeaderText(value, "Token");
}

Token::Token(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

Token::Token(const Token& rhs, PoolBase* pool) : ParserCategory(rhs, pool), mValue(rhs.mValue)
{
}

Token& Token::operator=(const Token& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
   }
   return *this;
}

ParserCategory* Token::clone() const
{
   return new Token(*this);
}

ParserCategory* Token::clone(void* location) const
{
   return new (location) Token(*this);
}

ParserCategory* Token::clone(PoolBase* pool) const
{
   return new (pool) Token(*this, pool);
}

Data& Token::value()
{
   // Handing out a mutable reference also marks the header as changed; the const overload below
   // only makes sure it is parsed.
   checkParsedAndMark();
   return mValue;
}

const Data& Token::value() const
{
   checkParsed();
   return mValue;
}

bool Token::isEqual(const Token& rhs) const
{
   return value() == rhs.value();
}

bool Token::operator<(const Token& rhs) const
{
   return value() < rhs.value();
}

void Token::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* mark = pb.position();
   // Text between the word and the first semicolon is skipped: "foo bar;x=1" gives the value foo
   // and the parameter x=1, and bar is lost.
   pb.skipToOneOf(kToSpaceTabCrLfSemi);
   pb.data(mValue, mark);
   pb.skipToChar(';');
   parseParameters(pb);
}

std::ostream& Token::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mValue;
      encodeParameters(ds);
   });
}

}  // namespace resip
