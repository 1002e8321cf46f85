/*
 * Reads a Via value such as SIP/2.0/UDP host:5060;branch=x into its fields and writes it back in
 * that form. The accessors call checkParsed, or checkParsedAndMark when they hand out a writable
 * reference, before they touch a field. parse and encodeParsed share two conventions: the host is
 * held without IPv6 brackets, and port 0 means that none is written.
 */
#include "resip/stack/Via.h"

#include <cstdint>
#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/DnsUtil.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToSemiColonSpaceTabCrLf{";: \t\r\n"};
constexpr ParseBuffer::CharSet kToSemiColon{";:"};
constexpr ParseBuffer::CharSet kToSemiSpaceTabCrLf{"; \t\r\n"};

const Data& sipName()
{
   // Allocated once and never freed, so the text outlives static objects and a Via can still be
   // built while the program shuts down.
   static const Data& name = *new Data("SIP");
   return name;
}

const Data& sipVersion()
{
   static const Data& version = *new Data("2.0");
   return version;
}

}  // namespace

Via::Via()
   : ParserCategory(nullptr),
     mProtocolName(sipName()),
     mProtocolVersion(sipVersion()),
     mSentPort(0)
{
   mParameters.push_back(new BranchParameter(ParameterTypes::branch));
   mParameters.push_back(new RportParameter(ParameterTypes::rport));
}

// Transport and port hold placeholders until parse replaces them; -1 cannot be mistaken for a
// parsed port, which lies between 0 and 65535.
Via::Via(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool),
     mProtocolName(sipName()),
     mProtocolVersion(sipVersion()),
     mTransport("UDP"),
     mSentPort(-1)
{
}

Via::Via(const Via& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool),
     mProtocolName(rhs.mProtocolName),
     mProtocolVersion(rhs.mProtocolVersion),
     mTransport(rhs.mTransport),
     mSentHost(rhs.mSentHost),
     mSentPort(rhs.mSentPort)
{
}

Via& Via::operator=(const Via& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mProtocolName = rhs.mProtocolName;
      mProtocolVersion = rhs.mProtocolVersion;
      mTransport = rhs.mTransport;
      mSentHost = rhs.mSentHost;
      mSentPort = rhs.mSentPort;
   }
   return *this;
}

ParserCategory* Via::clone() const
{
   return new Via(*this);
}

ParserCategory* Via::clone(void* location) const
{
   // The caller supplies storage large and aligned enough for a Via, and ends the object with a
   // destructor call, not with delete.
   return new (location) Via(*this);
}

ParserCategory* Via::clone(PoolBase* pool) const
{
   return new (pool) Via(*this, pool);
}

Data& Via::protocolName()
{
   // The caller may write through the returned reference at any later time, so the mark is set
   // before handing it out. The const overload only checks.
   checkParsedAndMark();
   return mProtocolName;
}

const Data& Via::protocolName() const
{
   checkParsed();
   return mProtocolName;
}

Data& Via::protocolVersion()
{
   checkParsedAndMark();
   return mProtocolVersion;
}

const Data& Via::protocolVersion() const
{
   checkParsed();
   return mProtocolVersion;
}

Data& Via::transport()
{
   checkParsedAndMark();
   return mTransport;
}

const Data& Via::transport() const
{
   checkParsed();
   return mTransport;
}

Data& Via::sentHost()
{
   checkParsedAndMark();
   return mSentHost;
}

const Data& Via::sentHost() const
{
   checkParsed();
   return mSentHost;
}

int& Via::sentPort()
{
   checkParsedAndMark();
   return mSentPort;
}

int Via::sentPort() const
{
   checkParsed();
   return mSentPort;
}

void Via::parse(ParseBuffer& pb)
{
   static constexpr ParseBuffer::CharSet kWordEnd{"\r\n\t /"};

   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToOneOf(kWordEnd);
   pb.data(mProtocolName, mark);
   // The word may have ended at whitespace before the slash, so SIP / 2.0 / UDP is read too.
   pb.skipToChar('/');
   pb.skipChar();

   pb.skipWhitespace();
   mark = pb.position();
   pb.skipToOneOf(kWordEnd);
   pb.data(mProtocolVersion, mark);
   pb.skipToChar('/');
   pb.skipChar();

   pb.skipWhitespace();
   mark = pb.position();
   pb.skipToWhitespace();
   pb.data(mTransport, mark);
   pb.skipWhitespace();
   // The next step reads a character through the raw position, so one must remain.
   pb.assertNotEof();

   // Bracketed hosts are read apart because their own colons would pass for the port separator:
   // [::1]:5060 gives host ::1 and port 5060.
   if (*pb.position() == '[')
   {
      pb.skipChar();
      mark = pb.position();
      pb.skipToChar(']');
      pb.data(mSentHost, mark);
      if (!DnsUtil::isIpV6Address(mSentHost))
      {
         mSentHost = DnsUtil::ipV6Reference(mSentHost);
      }
      if (mSentHost.empty())
      {
         throw ParseException("Unparsable V6 address (note, this might be unparsable because "
                              "IPV6 support is not enabled)",
                              "Via", __FILE__, __LINE__);
      }
      pb.skipChar(']');
   }
   else
   {
      mark = pb.position();
      pb.skipToOneOf(kToSemiColonSpaceTabCrLf);
      pb.data(mSentHost, mark);
   }

   pb.skipToOneOf(kToSemiColon);
   if (!pb.eof() && *pb.position() == ':')
   {
      pb.skipChar();
      // A port beyond 16 bits would be cut to another one where it is used.
      const uint32_t port = pb.uInt32();
      // 65535 passes. 65536 cut to 16 bits would become 0, the mark for no port.
      if (port > 65535)
      {
         pb.fail(__FILE__, __LINE__, "Port out of range");
      }
      mSentPort = static_cast<int>(port);
      pb.skipToOneOf(kToSemiSpaceTabCrLf);
   }
   else
   {
      mSentPort = 0;
   }

   parseParameters(pb);
}

std::ostream& Via::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mProtocolName << '/' << mProtocolVersion << '/' << mTransport << ' ';
      // Brackets go back on here, otherwise the port's colon would merge with those of the
      // address.
      if (DnsUtil::isIpV6Address(mSentHost))
      {
         ds << '[' << mSentHost << ']';
      }
      else
      {
         ds << mSentHost;
      }
      if (mSentPort != 0)
      {
         ds << ':';
         writeDecimal(ds, mSentPort);
      }
      encodeParameters(ds);
   });
}

}  // namespace resip
