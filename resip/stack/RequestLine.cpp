/*
 * Parses and writes the first line of a SIP request: method, URI and version, parted by
 * whitespace. Parsing waits for the first accessor call; non-const accessors also mark the line as
 * changed, so that edits reach the output. Writing goes through a check that refuses line breaks
 * and NUL for the line as a whole.
 */
#include "resip/stack/RequestLine.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

const Data kSipVersion("SIP/2.0");

}  // namespace

RequestLine::RequestLine()
   : mMethod(UNKNOWN), mUnknownMethodName(getMethodName(UNKNOWN)), mSipVersion(kSipVersion)
{
}

// The method name stays empty here. With UNKNOWN the caller has to set unknownMethodName(), as
// that is the text encodeParsed() writes.
RequestLine::RequestLine(MethodTypes method, const Data& sipVersion)
   : mMethod(method), mSipVersion(sipVersion)
{
}

RequestLine::RequestLine(const HeaderFieldValue& hfv)
   : StartLine(hfv),
     mMethod(UNKNOWN),
     mUnknownMethodName(getMethodName(UNKNOWN)),
     mSipVersion(kSipVersion)
{
}

RequestLine::RequestLine(const char* buffer, int length)
   : StartLine(buffer, length),
     mMethod(UNKNOWN),
     mUnknownMethodName(getMethodName(UNKNOWN)),
     mSipVersion(kSipVersion)
{
}

RequestLine::RequestLine(const RequestLine& other)
   : StartLine(other),
     mUri(other.mUri),
     mMethod(other.mMethod),
     mUnknownMethodName(other.mUnknownMethodName),
     mSipVersion(other.mSipVersion)
{
}

RequestLine& RequestLine::operator=(const RequestLine& other)
{
   if (this != &other)
   {
      // Carries over the lazy-parsing state; the fields below must follow it, or state and fields
      // would disagree.
      LazyParser::operator=(other);
      mUri = other.mUri;
      mMethod = other.mMethod;
      mUnknownMethodName = other.mUnknownMethodName;
      mSipVersion = other.mSipVersion;
   }
   return *this;
}

RequestLine::~RequestLine() = default;

StartLine* RequestLine::clone() const
{
   return new RequestLine(*this);
}

StartLine* RequestLine::clone(void* location) const
{
   return new (location) RequestLine(*this);
}

Uri& RequestLine::uri()
{
   checkParsedAndMark();
   return mUri;
}

const Uri& RequestLine::uri() const
{
   checkParsed();
   return mUri;
}

MethodTypes& RequestLine::method()
{
   checkParsedAndMark();
   return mMethod;
}

MethodTypes RequestLine::method() const
{
   checkParsed();
   return mMethod;
}

Data& RequestLine::unknownMethodName()
{
   checkParsedAndMark();
   return mUnknownMethodName;
}

const Data& RequestLine::unknownMethodName() const
{
   checkParsed();
   return mUnknownMethodName;
}

const Data& RequestLine::getSipVersion() const
{
   checkParsed();
   return mSipVersion;
}

const Data& RequestLine::errorContext() const
{
   // Allocated once and never freed, so the reference stays valid even while other statics are
   // destroyed at exit.
   static const Data& context = *new Data("Request Line");
   return context;
}

void RequestLine::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   pb.skipToWhitespace();
   // The token is stored for known methods too, so its exact spelling survives the lookup below.
   pb.data(mUnknownMethodName, start);
   mMethod = getMethodType(mUnknownMethodName);
   pb.skipWhitespace();
   // The URI reads from the same buffer and must leave the position at its own end, where the
   // version is looked for.
   mUri.parse(pb);
   pb.skipWhitespace();
   start = pb.position();
   pb.skipToWhitespace();
   // The token is kept as received; it is not compared with kSipVersion here.
   pb.data(mSipVersion, start);
}

std::ostream& RequestLine::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [this](std::ostream& out) {
      // A known method is written from the table, so changing method() is enough and the stored
      // token is ignored.
      out << (mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod)) << ' ';
      // encodeParsed() writes the URI's fields, so they have to be parsed first.
      mUri.checkParsed();
      mUri.encodeParsed(out);
      out << ' ' << mSipVersion;
   });
}

}  // namespace resip
