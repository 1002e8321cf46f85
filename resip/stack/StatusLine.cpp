/*
 * Parses and writes the first line of a SIP response. Accessors trigger the parse on demand
 * through the LazyParser base, so the fields are meaningful only after that check. Encoding
 * rebuilds the line from the three fields.
 */
#include "resip/stack/StatusLine.h"

#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

const Data kSipVersion("SIP/2.0");

}  // namespace

// The code stays -1 until a parse or a caller sets it.
StatusLine::StatusLine() : mResponseCode(-1), mSipVersion(kSipVersion)
{
}

StatusLine::StatusLine(const HeaderFieldValue& hfv)
   : StartLine(hfv), mResponseCode(-1), mSipVersion(kSipVersion)
{
}

StatusLine::StatusLine(const char* buffer, int length)
   : StartLine(buffer, length), mResponseCode(-1), mSipVersion(kSipVersion)
{
}

StatusLine::StatusLine(const StatusLine& other)
   : StartLine(other),
     mResponseCode(other.mResponseCode),
     mSipVersion(other.mSipVersion),
     mReason(other.mReason)
{
}

StatusLine& StatusLine::operator=(const StatusLine& other)
{
   if (this != &other)
   {
      LazyParser::operator=(other);
      mResponseCode = other.mResponseCode;
      mSipVersion = other.mSipVersion;
      mReason = other.mReason;
   }
   return *this;
}

StatusLine::~StatusLine() = default;

StartLine* StatusLine::clone() const
{
   return new StatusLine(*this);
}

StartLine* StatusLine::clone(void* location) const
{
   // The memory must be large enough and aligned for a StatusLine, and the result must be
   // destroyed in place, not deleted.
   return new (location) StatusLine(*this);
}

int& StatusLine::statusCode()
{
   // Marks as well as parses, since the caller may write through the returned reference.
   checkParsedAndMark();
   return mResponseCode;
}

int StatusLine::statusCode() const
{
   checkParsed();
   return mResponseCode;
}

Data& StatusLine::reason()
{
   checkParsedAndMark();
   return mReason;
}

const Data& StatusLine::reason() const
{
   checkParsed();
   return mReason;
}

const Data& StatusLine::getSipVersion() const
{
   checkParsed();
   return mSipVersion;
}

const Data& StatusLine::errorContext() const
{
   // Deliberately never freed, so the reference stays valid even during static destruction.
   static const Data& context = *new Data("Status Line");
   return context;
}

void StatusLine::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   pb.skipToWhitespace();
   pb.data(mSipVersion, start);
   pb.skipWhitespace();
   mResponseCode = pb.integer();
   pb.skipWhitespace();
   start = pb.position();
   // The reason runs to the end, spaces included: "SIP/2.0 404 Not Found" gives "SIP/2.0", 404 and
   // "Not Found".
   pb.skipToEnd();
   pb.data(mReason, start);
}

std::ostream& StatusLine::encodeParsed(std::ostream& stream) const
{
   // The reason is writable by callers, and a line break in it would otherwise start a new header
   // line.
   return writeRefusingLineBreaks(stream, errorContext(), [this](std::ostream& out) {
      out << mSipVersion << ' ' << mResponseCode << ' ' << mReason;
   });
}

}  // namespace resip
