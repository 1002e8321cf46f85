/*
 * Reads, holds and writes a name-address: a display name, a URI and the parameters after them. The
 * accessors have the fields parsed before they hand them out. parse() tells apart the lone star,
 * the URI in angle brackets and the bare URI, and finishes each with parseParameters(). A quoted
 * name is stored raw, together with a second copy that later tells encodeFields() whether the name
 * has been changed since and needs escaping.
 */
#include "resip/stack/NameAddr.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToLAngleSemi{"<;"};

const Data kNameAddrContext("NameAddr");

bool isWhite(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isTokenChar(char c)
{
   if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
   {
      return true;
   }
   for (const char* p = "-.!%*_+`'~"; *p != '\0'; ++p)
   {
      if (*p == c)
      {
         return true;
      }
   }
   return false;
}

// The inside of a quoted-string holding `name` literally.
void writeQuotedEscaped(std::ostream& stream, const Data& name)
{
   for (size_t i = 0; i < name.size(); ++i)
   {
      const char c = name[i];
      // Both characters get a backslash in front: a"b is written as a\"b, so the quote does not
      // end the string early.
      if (c == '"' || c == '\\')
      {
         stream << '\\';
      }
      stream << c;
   }
}

}  // namespace

NameAddr::NameAddr() : ParserCategory(nullptr)
{
}

NameAddr::NameAddr(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool), mUri(pool)
{
}

// The comma expression has uri parsed before it is copied.
NameAddr::NameAddr(const Uri& uri) : ParserCategory(nullptr), mUri((uri.checkParsed(), uri))
{
}

NameAddr::NameAddr(const Data& text, bool computeAor) : ParserCategory(nullptr)
{
   mHeaderType = Headers::UNKNOWN;
   ParseBuffer pb(text, kNameAddrContext);
   parse(pb);
   if (computeAor)
   {
      // Only the canonical host that building the address of record leaves behind is kept.
      (void)mUri.getAor(false);
   }
}

NameAddr::NameAddr(const NameAddr& other, PoolBase* pool)
   : ParserCategory(other, pool), mUri(other.mUri, pool)
{
   copyFields(other);
}

NameAddr& NameAddr::operator=(const NameAddr& other)
{
   if (this != &other)
   {
      ParserCategory::operator=(other);
      copyFields(other);
      mUri = other.mUri;
   }
   return *this;
}

NameAddr::~NameAddr() = default;

// Leaves out mUri, since the copy constructor has to build that with its pool. The name, its
// received form and the flag must travel together: without the last two a copy would escape an
// already escaped name a second time.
void NameAddr::copyFields(const NameAddr& other)
{
   mAllContacts = other.mAllContacts;
   mDisplayName = other.mDisplayName;
   mReceivedQuotedName = other.mReceivedQuotedName;
   mNameReceivedQuoted = other.mNameReceivedQuoted;
}

ParserCategory* NameAddr::clone() const
{
   return new NameAddr(*this);
}

ParserCategory* NameAddr::clone(void* location) const
{
   return new (location) NameAddr(*this);
}

ParserCategory* NameAddr::clone(PoolBase* pool) const
{
   return new (pool) NameAddr(*this, pool);
}

Uri& NameAddr::uri()
{
   checkParsedAndMark();
   return mUri;
}

const Uri& NameAddr::uri() const
{
   checkParsed();
   return mUri;
}

Data& NameAddr::displayName()
{
   checkParsedAndMark();
   return mDisplayName;
}

const Data& NameAddr::displayName() const
{
   checkParsed();
   return mDisplayName;
}

bool NameAddr::isAllContacts() const
{
   checkParsed();
   return mAllContacts;
}

bool NameAddr::operator==(const NameAddr& other) const
{
   checkParsed();
   other.checkParsed();
   return mUri == other.mUri && mDisplayName == other.mDisplayName;
}

// Addresses that differ just in display name are equivalent here although operator== tells them
// apart, so an ordered set keeps one of them.
bool NameAddr::operator<(const NameAddr& other) const
{
   checkParsed();
   other.checkParsed();
   return mUri < other.mUri;
}

void NameAddr::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   pb.assertNotEof();

   if (*pb.position() == '*')
   {
      pb.skipChar();
      pb.skipWhitespace();
      // A star counts as "all contacts" only when nothing or a parameter follows. For "*desk
      // <sip:a@b>" the position goes back to the start and the star becomes part of the display
      // name.
      if (pb.eof() || *pb.position() == ';')
      {
         mAllContacts = true;
         parseParameters(pb);
         return;
      }
      pb.reset(start);
   }

   bool bracketed = false;
   if (*pb.position() == '"')
   {
      pb.skipChar();
      const char* nameStart = pb.position();
      pb.skipToEndQuote('"');
      pb.data(mDisplayName, nameStart);
      pb.data(mReceivedQuotedName, nameStart);
      mNameReceivedQuoted = true;
      pb.skipChar('"');
      // Anything between the closing quote and the bracket is passed over and not kept.
      pb.skipToChar('<');
      if (pb.eof())
      {
         throw ParseException("Expected '<'", kNameAddrContext, __FILE__, __LINE__);
      }
      bracketed = true;
   }
   else if (*pb.position() == '<')
   {
      bracketed = true;
   }
   else
   {
      // Stopping at ';' as well keeps a '<' inside a later parameter from being taken for the
      // bracket. "sip:a@b;x=<y>" stops at the semicolon and is read as a bare URI.
      pb.skipToOneOf(kToLAngleSemi);
      if (!pb.eof() && *pb.position() == '<')
      {
         const char* angle = pb.position();
         // Trims the blanks before the bracket, so "Bob <sip:a@b>" gives the name "Bob"; the
         // position then returns to the bracket for the URI.
         pb.skipBackWhitespace();
         pb.data(mDisplayName, start);
         pb.reset(angle);
         bracketed = true;
      }
   }

   if (bracketed)
   {
      pb.skipChar('<');
      pb.skipWhitespace();
      mUri.parse(pb);
      pb.skipChar('>');
      pb.skipWhitespace();
   }
   else
   {
      pb.reset(start);
      pb.skipWhitespace();
      // Without brackets the parameters belong to the name-address, so they are left for
      // parseParameters() below.
      mUri.parse(pb, false);
   }
   parseParameters(pb);
}

std::ostream& NameAddr::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, kNameAddrContext,
                                  [this](std::ostream& out) { encodeFields(out); });
}

void NameAddr::encodeFields(std::ostream& stream) const
{
   // The flag wins over the other fields: a name or URI that is also set is not written.
   if (mAllContacts)
   {
      writeChar(stream, '*');
      encodeParameters(stream);
      return;
   }
   if (!mDisplayName.empty())
   {
      writeChar(stream, '"');
      // Comparing with the received text detects a change made through displayName(). An untouched
      // A \"B\" goes out as it is; escaping it again would double its backslashes.
      if (mNameReceivedQuoted && mDisplayName == mReceivedQuotedName)
      {
         stream << mDisplayName;  // still the received quoted text, escapes and all
      }
      else
      {
         writeQuotedEscaped(stream, mDisplayName);
      }
      writeChar(stream, '"');
   }
   // The URI written from its fields, as toString() would, without a text of its own.
   writeChar(stream, '<');
   // encodeParsed() writes from the fields, so they must have been filled first.
   mUri.checkParsed();
   mUri.encodeParsed(stream);
   writeChar(stream, '>');
   encodeParameters(stream);
}

// An empty or all-blank name needs no quotes. A name that starts with a quote needs them only if
// text follows its closing quote. Otherwise one character outside blanks and token characters
// decides: "Bob Smith" gives false, "Smith, Bob" gives true because of the comma.
bool NameAddr::mustQuoteDisplayName() const
{
   checkParsed();
   const Data& name = mDisplayName;
   size_t i = 0;
   while (i < name.size() && isWhite(name[i]))
   {
      ++i;
   }
   if (i == name.size())
   {
      return false;
   }
   if (name[i] == '"')
   {
      ParseBuffer pb(name.data() + i + 1, name.size() - i - 1, kNameAddrContext);
      pb.skipToEndQuote('"');
      pb.skipChar();
      pb.skipWhitespace();
      return !pb.eof();
   }
   for (; i < name.size(); ++i)
   {
      if (!isWhite(name[i]) && !isTokenChar(name[i]))
      {
         return true;
      }
   }
   return false;
}

}  // namespace resip
