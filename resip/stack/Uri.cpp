/*
 * Reads a URI from text into separate fields, writes the fields back, and compares them or reduces
 * them to addresses of record. Accessors call checkParsed, or checkParsedAndMark when the caller
 * may change a field, before they touch a member; code that reads members directly relies on that
 * having happened. Embedded headers stay as received text until they are asked for as a message,
 * which then replaces the text in the output. The host is mutable and has a mark for canonical
 * form, which comparisons use and set. Escaping draws on character tables shared by all URIs and
 * built at load.
 */
#include "resip/stack/Uri.h"

#include <cstring>

#include <ostream>
#include <set>

#include "resip/stack/Embedded.h"
#include "resip/stack/SafeHeaderText.h"
#include "resip/stack/SipMessage.h"
#include "rutil/DataStream.h"
#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToColonAt{":@"};
constexpr ParseBuffer::CharSet kToCrLfTabSpaceSemiRAngle{"\r\n\t ;>"};
// Lacks the ";" of the set above: a tel number ends at the first ";", while its parameters are
// kept together as one text.
constexpr ParseBuffer::CharSet kToSpaceTabCrLfRAngle{" \t\r\n>"};
constexpr ParseBuffer::CharSet kToAtColonQuoteRAngle{"@:\">"};
constexpr ParseBuffer::CharSet kToAtQuoteRAngle{"@\">"};
constexpr ParseBuffer::CharSet kToRAngleSemiSpaceTabCrLf{">; \t\r\n"};

const Data kUriContext("Uri");

// Every character outside `allowed` (besides letters and digits) is escaped.
std::bitset<256> escapeSetAllowing(const char* allowed)
{
   std::bitset<256> set;
   // Starts from all 256 values, so control characters, "%" and bytes from 128 up are escaped
   // unless `allowed` names them.
   set.set();
   for (int c = 'a'; c <= 'z'; ++c) set.reset(static_cast<size_t>(c));
   for (int c = 'A'; c <= 'Z'; ++c) set.reset(static_cast<size_t>(c));
   for (int c = '0'; c <= '9'; ++c) set.reset(static_cast<size_t>(c));
   for (const char* p = allowed; *p != '\0'; ++p)
   {
      // Where char is signed, a byte above 127 would otherwise turn into a huge index.
      set.reset(static_cast<unsigned char>(*p));
   }
   return set;
}

// A static inside a function is built on first call, so static initializers in other files can use
// it in whatever order they run. "@" and ":" are not allowed here because they end the user part:
// the user "a@b" is written as "a%40b".
std::bitset<256>& userTable()
{
   static std::bitset<256> set = escapeSetAllowing("-_.!~*'()&=+$,;?/");
   return set;
}

// Stricter than the user set: ",", ";", "?" and "/" are escaped in passwords.
std::bitset<256>& passwordTable()
{
   static std::bitset<256> set = escapeSetAllowing("-_.!~*'()&=+$");
   return set;
}

// The sets are built while the library loads, before any thread can change them.
struct TablesAtLoad
{
   // The false given to tablesMightBeInitialized further down is a constant initializer, applied
   // before this constructor runs, so it does not overwrite the true set here.
   TablesAtLoad()
   {
      userTable();
      passwordTable();
      Uri::telephoneEncodingTable();
      Uri::tablesMightBeInitialized = true;
   }
} tablesAtLoad;

bool isScheme(const Data& scheme, const char* name)
{
   const size_t n = std::strlen(name);
   if (scheme.size() != n)
   {
      return false;
   }
   for (size_t i = 0; i < n; ++i)
   {
      unsigned char a = static_cast<unsigned char>(scheme[i]);
      unsigned char b = static_cast<unsigned char>(name[i]);
      // The bit is set for A to Z alone: "S" (0x53) becomes "s" (0x73). Without the range check
      // "@" (0x40) would match a backquote (0x60).
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a | 0x20);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b | 0x20);
      if (a != b)
      {
         return false;
      }
   }
   return true;
}

bool isSipScheme(const Data& scheme)
{
   return isScheme(scheme, "sip") || isScheme(scheme, "sips");
}

// Negative, zero or positive, by byte value and with regard to case; a text sorts before a longer
// one that begins with it.
int compareBytes(const Data& a, const Data& b)
{
   return a.str().compare(b.str());
}

Data lowered(const Data& text)
{
   Data out(text);
   out.lowercase();
   return out;
}

}  // namespace

bool Uri::tablesMightBeInitialized = false;

const std::bitset<256>& Uri::userEncodingTable()
{
   return userTable();
}

const std::bitset<256>& Uri::passwordEncodingTable()
{
   return passwordTable();
}

// Differs from the initial user set by allowing "#", so the tel number "*69#" is written
// unchanged, while as a sip user it becomes "*69%23". It has no setter and is const.
const std::bitset<256>& Uri::telephoneEncodingTable()
{
   static const std::bitset<256> set = escapeSetAllowing("-_.!~*#'()&=+$,;?/");
   return set;
}

void Uri::setUriUserEncoding(unsigned char c, bool encode)
{
   userTable().set(c, encode);
}

void Uri::setUriPasswordEncoding(unsigned char c, bool encode)
{
   passwordTable().set(c, encode);
}

Uri::Uri(PoolBase* pool) : ParserCategory(pool), mScheme("sip")
{
}

Uri::Uri(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool), mScheme("sip")
{
}

Uri::Uri(const Data& text) : Uri(text, true)
{
}

Uri::Uri(const Data& text, bool useCharacterEscaping)
   : ParserCategory(nullptr), mScheme("sip"), mUseCharacterEscaping(useCharacterEscaping)
{
   // The escaping switch has to be set before this point, because parse decides by it whether to
   // unescape: when it is off, the user "a%40b" keeps those five characters.
   ParseBuffer pb(text, kUriContext);
   parse(pb);
}

Uri::Uri(const Uri& rhs, PoolBase* pool) : ParserCategory(rhs, pool)
{
   copyFields(rhs);
}

Uri& Uri::operator=(const Uri& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      copyFields(rhs);
   }
   return *this;
}

Uri::~Uri() = default;

// Shared by the copy constructor and operator=, so a new member has to be added here or copies
// lose it. The two pointers get deep copies: changing the embedded headers of one URI leaves the
// other alone.
void Uri::copyFields(const Uri& rhs)
{
   mScheme = rhs.mScheme;
   mUrnText = rhs.mUrnText;
   mHost = rhs.mHost;
   mHostCanonicalized = rhs.mHostCanonicalized;
   mUser = rhs.mUser;
   mUserParameters = rhs.mUserParameters;
   mPort = rhs.mPort;
   mPassword = rhs.mPassword;
   mUseCharacterEscaping = rhs.mUseCharacterEscaping;
   mEmbeddedHeadersText.reset(
      rhs.mEmbeddedHeadersText != nullptr ? new Data(*rhs.mEmbeddedHeadersText) : nullptr);
   mEmbeddedHeaders.reset(rhs.mEmbeddedHeaders != nullptr ? new SipMessage(*rhs.mEmbeddedHeaders)
                                                          : nullptr);
}

ParserCategory* Uri::clone() const
{
   return new Uri(*this);
}

ParserCategory* Uri::clone(void* location) const
{
   return new (location) Uri(*this);
}

ParserCategory* Uri::clone(PoolBase* pool) const
{
   // The pool is passed twice, to operator new for the object itself and to the constructor, which
   // hands it on to the base class.
   return new (pool) Uri(*this, pool);
}

Data& Uri::scheme()
{
   checkParsedAndMark();
   return mScheme;
}

const Data& Uri::scheme() const
{
   checkParsed();
   return mScheme;
}

Data& Uri::host()
{
   checkParsedAndMark();
   // The caller can write through the reference after this returns, so the mark is dropped in
   // advance. A reference kept across a later comparison would change the host with the mark set
   // again; fetch a new one for each change.
   mHostCanonicalized = false;
   return mHost;
}

const Data& Uri::host() const
{
   checkParsed();
   return mHost;
}

Data& Uri::user()
{
   checkParsedAndMark();
   return mUser;
}

const Data& Uri::user() const
{
   checkParsed();
   return mUser;
}

Data& Uri::userParameters()
{
   checkParsedAndMark();
   return mUserParameters;
}

const Data& Uri::userParameters() const
{
   checkParsed();
   return mUserParameters;
}

int& Uri::port()
{
   checkParsedAndMark();
   return mPort;
}

int Uri::port() const
{
   checkParsed();
   return mPort;
}

Data& Uri::password()
{
   checkParsedAndMark();
   return mPassword;
}

const Data& Uri::password() const
{
   checkParsed();
   return mPassword;
}

const Data& Uri::urnText() const
{
   checkParsed();
   return mUrnText;
}

void Uri::parse(ParseBuffer& pb)
{
   parse(pb, true);
}

// Works from left to right: scheme, then short branches for tel and urn that return early, then
// user and password, host, port, parameters and embedded headers. A missing user, password or
// embedded part leaves its member as it was, so those members should be empty beforehand.
void Uri::parse(ParseBuffer& pb, bool withParameters)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   pb.skipToOneOf(kToColonAt);
   pb.assertNotEof();
   pb.data(mScheme, start);
   // The search also stops at "@", so "alice@host:5060" fails here instead of giving the scheme
   // "alice@host".
   pb.skipChar(':');
   mScheme.lowercase();

   if (isScheme(mScheme, "tel"))
   {
      const char* anchor = pb.position();
      pb.skipToOneOf(kToCrLfTabSpaceSemiRAngle);
      pb.data(mUser, anchor);
      // "tel:+1234;isub=5" gives the user "+1234" and the user parameters "isub=5". They do not
      // enter the parameter list of the base class.
      if (withParameters && !pb.eof() && *pb.position() == ';')
      {
         pb.skipChar();
         anchor = pb.position();
         pb.skipToOneOf(kToSpaceTabCrLfRAngle);
         pb.data(mUserParameters, anchor);
      }
      return;
   }

   if (isScheme(mScheme, "urn"))
   {
      const char* anchor = pb.position();
      // Only ">" or the end of the buffer stops the text, so ";" and "?" remain part of it and no
      // host, port or parameter is read.
      pb.skipToChar('>');
      pb.data(mUrnText, anchor);
      return;
   }

   if (isScheme(mScheme, "msrp") || isScheme(mScheme, "msrps"))
   {
      while (!pb.eof() && *pb.position() == '/')
      {
         pb.skipChar();
      }
   }

   // A user part never holds an unescaped ">", so the search ends there: an at sign in a
   // name-address parameter after the URI does not make the host a user part.
   const char* userStart = pb.position();
   pb.skipToOneOf(kToAtColonQuoteRAngle);
   if (!pb.eof() && *pb.position() == '@')
   {
      if (mUseCharacterEscaping)
      {
         pb.dataUnescaped(mUser, userStart);
      }
      else
      {
         pb.data(mUser, userStart);
      }
      pb.skipChar();
   }
   else if (!pb.eof() && *pb.position() == ':')
   {
      // A colon can introduce a password or a port, and an "@" further on decides which.
      // "alice:pw@host" has one, so the text splits into user and password. "host:5060" and
      // "[::1]" have none, so the position goes back to the start and the same text is read again
      // as a host.
      const char* colon = pb.position();
      pb.skipToOneOf(kToAtQuoteRAngle);
      if (!pb.eof() && *pb.position() == '@')
      {
         const char* at = pb.position();
         // The extracted text ends at the current position, hence the step back to the colon to
         // cut out "alice" and forward to the "@" to cut out "pw".
         pb.reset(colon);
         if (mUseCharacterEscaping)
         {
            pb.dataUnescaped(mUser, userStart);
         }
         else
         {
            pb.data(mUser, userStart);
         }
         pb.reset(at);
         const char* passwordStart = colon + 1;
         if (mUseCharacterEscaping)
         {
            pb.dataUnescaped(mPassword, passwordStart);
         }
         else
         {
            pb.data(mPassword, passwordStart);
         }
         pb.skipChar();
      }
      else
      {
         pb.reset(userStart);
      }
   }
   else
   {
      pb.reset(userStart);
   }

   mHostCanonicalized = false;
   static constexpr ParseBuffer::CharSet kHostEnd{"\r\n\t :;?>"};
   if (!pb.eof() && *pb.position() == '[')
   {
      // The brackets are not stored: "[::1]" gives the host "::1", and encodeFields adds them
      // again when it sees an IPv6 address.
      pb.skipChar();
      const char* anchor = pb.position();
      pb.skipToChar(']');
      pb.data(mHost, anchor);
      if (!DnsUtil::isIpV6Address(mHost))
      {
         mHost = DnsUtil::ipV6Reference(mHost);
      }
      if (mHost.empty())
      {
         throw ParseException("Unparsable V6 address (note, this might be unparsable because "
                              "IPV6 support is not enabled)",
                              kUriContext, __FILE__, __LINE__);
      }
      pb.skipChar(']');
      pb.skipToOneOf(kHostEnd);
   }
   else
   {
      const char* anchor = pb.position();
      pb.skipToOneOf(kHostEnd);
      pb.data(mHost, anchor);
   }

   // Zero means that no port is set. A written ":0" ends up the same and is therefore not encoded.
   mPort = 0;
   if (!pb.eof() && *pb.position() == ':')
   {
      pb.skipChar();
      const uint32_t port = pb.uInt32();
      // Checked while still unsigned and 32 bits wide, before narrowing to int: 65535 passes and
      // 65536 is refused.
      if (port > 65535)
      {
         pb.fail(__FILE__, __LINE__, "Port out of range");
      }
      mPort = static_cast<int>(port);
   }

   if (withParameters)
   {
      parseParameters(pb);
   }

   if (!pb.eof() && *pb.position() == '?')
   {
      const char* anchor = pb.position();
      pb.skipToOneOf(kToRAngleSemiSpaceTabCrLf);
      mEmbeddedHeadersText.reset(new Data(pb.data(anchor)));
      if (!pb.eof() && *pb.position() == ';')
      {
         // Parameters placed after the embedded headers are passed over: of "?a=b;c=d>" the text
         // "?a=b" is kept and ";c=d" is not stored.
         pb.skipToChar('>');
      }
   }
}

std::ostream& Uri::encodeParsed(std::ostream& stream) const
{
   // Host, user parameters and unescaped user parts go out as they stand, so encodeFields should
   // be reached through this check and not be called directly.
   return writeRefusingLineBreaks(stream, kUriContext,
                                  [this](std::ostream& out) { encodeFields(out); });
}

void Uri::encodeFields(std::ostream& stream) const
{
   stream << mScheme;
   writeChar(stream, ':');
   // Only parse and copying fill mUrnText. A URI whose scheme was set to "urn" through the
   // accessor has none and is written from the other fields.
   if (isScheme(mScheme, "urn") && !mUrnText.empty())
   {
      stream << mUrnText;
      encodeParameters(stream);
      encodeEmbeddedHeaders(stream);
      return;
   }

   // User parameters and password depend on the user: when it is empty, neither is written. The
   // order is user, ";" parameters, ":" password.
   if (!mUser.empty())
   {
      if (mUseCharacterEscaping)
      {
         mUser.escapeToStream(stream, isScheme(mScheme, "tel") ? telephoneEncodingTable()
                                                               : userEncodingTable());
      }
      else
      {
         stream << mUser;
      }
      if (!mUserParameters.empty())
      {
         writeChar(stream, ';');
         stream << mUserParameters;
      }
      if (!mPassword.empty())
      {
         writeChar(stream, ':');
         if (mUseCharacterEscaping)
         {
            mPassword.escapeToStream(stream, passwordEncodingTable());
         }
         else
         {
            stream << mPassword;
         }
      }
   }

   if (!mHost.empty())
   {
      // Without a user there is nothing to separate, so "sip:host" gets no "@". A parsed tel URI
      // has no host and skips this block.
      if (!mUser.empty())
      {
         writeChar(stream, '@');
      }
      if (DnsUtil::isIpV6Address(mHost))
      {
         writeChar(stream, '[');
         stream << mHost;
         writeChar(stream, ']');
      }
      else
      {
         stream << mHost;
      }
   }

   if (mPort != 0)
   {
      writeChar(stream, ':');
      writeDecimal(stream, mPort);
   }

   encodeParameters(stream);
   encodeEmbeddedHeaders(stream);
}

Data Uri::toString() const
{
   // encodeParsed reads the members directly, so an unparsed header value has to be parsed first.
   checkParsed();
   Data out;
   {
      // The inner block destroys the stream before `out` is returned, so buffered text has reached
      // `out` by then.
      DataStream ds(out);
      encodeParsed(ds);
   }
   return out;
}

bool Uri::hasEmbedded() const
{
   checkParsed();
   // A message counts even when it holds no headers, so this turns true once embedded() has been
   // called on a URI that had none.
   return (mEmbeddedHeadersText != nullptr && !mEmbeddedHeadersText->empty()) ||
          mEmbeddedHeaders != nullptr;
}

void Uri::removeEmbedded()
{
   checkParsedAndMark();
   mEmbeddedHeadersText.reset();
   mEmbeddedHeaders.reset();
}

std::ostream& Uri::encodeEmbeddedHeaders(std::ostream& stream) const
{
   // The message has priority because it may have been changed since it was read from the text,
   // which is not updated.
   if (mEmbeddedHeaders != nullptr)
   {
      mEmbeddedHeaders->encodeEmbedded(stream);
   }
   else if (mEmbeddedHeadersText != nullptr)
   {
      stream << *mEmbeddedHeadersText;
   }
   return stream;
}

const SipMessage& Uri::embedded() const
{
   checkParsed();
   if (mEmbeddedHeaders == nullptr)
   {
      // Created even when there is no text, so the returned reference is valid in either case. It
      // lasts until removeEmbedded or an assignment replaces the message.
      mEmbeddedHeaders.reset(new SipMessage());
      if (mEmbeddedHeadersText != nullptr && !mEmbeddedHeadersText->empty())
      {
         ParseBuffer pb(mEmbeddedHeadersText->data(), mEmbeddedHeadersText->size());
         // The cast is needed because parseEmbeddedHeaders is not const; the one member it writes,
         // mEmbeddedHeaders, is mutable.
         const_cast<Uri*>(this)->parseEmbeddedHeaders(pb);
      }
   }
   return *mEmbeddedHeaders;
}

SipMessage& Uri::embedded()
{
   checkParsedAndMark();
   // Going through a const reference picks the const overload; a plain call would recurse into
   // this one.
   const Uri& self = *this;
   self.embedded();
   return *mEmbeddedHeaders;
}

// Adds to the message that exists, or to a new one. "?Subject=hi&Body=x" gives a Subject header
// "hi" and the body "x". A name without "=" throws, while an "&" at the very end just ends the
// loop.
void Uri::parseEmbeddedHeaders(ParseBuffer& pb)
{
   InfoLog(<< "Uri::parseEmbeddedHeaders");
   if (mEmbeddedHeaders == nullptr)
   {
      mEmbeddedHeaders.reset(new SipMessage());
   }
   if (!pb.eof() && *pb.position() == '?')
   {
      pb.skipChar();
   }
   while (!pb.eof())
   {
      const char* nameStart = pb.position();
      pb.skipToChar('=');
      const Data name(pb.data(nameStart));
      pb.skipChar('=');
      const char* valueStart = pb.position();
      pb.skipToChar('&');
      // The value is cut at "&" before decoding, so an "&" that belongs to the value has to arrive
      // as "%26".
      const Data rawValue(pb.data(valueStart));

      unsigned int count = 0;
      char* decoded = Embedded::decode(rawValue, count);
      // The message keeps the decoded bytes alive for its raw values.
      mEmbeddedHeaders->addBuffer(decoded);
      if (isEqualNoCase(name, "Body"))
      {
         mEmbeddedHeaders->setBody(decoded, count);
      }
      else
      {
         InfoLog(<< "Uri::parseEmbeddedHeaders(" << name << ", " << Data(decoded, count) << ")");
         mEmbeddedHeaders->addHeader(Headers::getType(name.data(), static_cast<int>(name.size())),
                                     name.data(), static_cast<int>(name.size()), decoded,
                                     static_cast<int>(count));
      }
      if (!pb.eof())
      {
         pb.skipChar('&');
      }
   }
}

// Reads mHost directly, so callers parse first. It leaves the canonical mark alone; setting that
// is up to the caller.
void Uri::canonicalizeHost() const
{
   if (DnsUtil::isIpV6Address(mHost))
   {
      mHost = DnsUtil::canonicalizeIpV6Address(mHost);
   }
   else
   {
      mHost.lowercase();
   }
}

namespace
{

// Looks for an equal partner in b for each listed parameter that matters to the comparison. A
// parameter that only b has goes unnoticed, which is why operator== calls this in both directions.
// `known` must be a's own list, or the lookup of `mine` could find nothing. With transport=tcp on
// one side only the URIs differ; types that reach the default case are ignored.
bool sameKnownParameters(const ParserCategory& a, const ParserCategory& b,
                         const ParserCategory::ParameterList& known)
{
   for (const Parameter* p : known)
   {
      const ParameterTypes::Type type = p->getType();
      switch (type)
      {
         case ParameterTypes::maddr:
         case ParameterTypes::method:
         case ParameterTypes::transport:
         case ParameterTypes::user:
         {
            const Parameter* other = b.getParameterByEnum(type);
            const Parameter* mine = a.getParameterByEnum(type);
            if (other == nullptr ||
                !isEqualNoCase(static_cast<const DataParameter*>(mine)->value(),
                               static_cast<const DataParameter*>(other)->value()))
            {
               return false;
            }
            break;
         }
         case ParameterTypes::ttl:
         {
            const Parameter* other = b.getParameterByEnum(type);
            const Parameter* mine = a.getParameterByEnum(type);
            if (other == nullptr || static_cast<const UInt32Parameter*>(mine)->value() !=
                                       static_cast<const UInt32Parameter*>(other)->value())
            {
               return false;
            }
            break;
         }
         default:
            break;
      }
   }
   return true;
}

}  // namespace

bool Uri::operator==(const Uri& other) const
{
   checkParsed();
   other.checkParsed();

   // Comparing text is not enough for IPv6: "2001:DB8::1" and "2001:db8:0::1" are one address. The
   // mark saves converting again at the next comparison.
   if (DnsUtil::isIpV6Address(mHost) && DnsUtil::isIpV6Address(other.mHost))
   {
      if (!mHostCanonicalized)
      {
         canonicalizeHost();
         mHostCanonicalized = true;
      }
      if (!other.mHostCanonicalized)
      {
         other.canonicalizeHost();
         other.mHostCanonicalized = true;
      }
      if (mHost != other.mHost)
      {
         return false;
      }
   }
   else if (!isEqualNoCase(mHost, other.mHost))
   {
      return false;
   }

   if (!isEqualNoCase(mScheme, other.mScheme))
   {
      return false;
   }
   // The schemes are known to match here, so testing one is enough. "sip:Alice@h" and
   // "sip:alice@h" differ, while other schemes ignore the case of the user.
   if (isSipScheme(mScheme) ? mUser != other.mUser : !isEqualNoCase(mUser, other.mUser))
   {
      return false;
   }
   // Default ports are not filled in: "sip:h" has port 0 and differs from "sip:h:5060".
   if (!isEqualNoCase(mUserParameters, other.mUserParameters) ||
       mPassword != other.mPassword || mPort != other.mPort)
   {
      return false;
   }

   if (!sameKnownParameters(*this, other, mParameters) ||
       !sameKnownParameters(other, *this, other.mParameters))
   {
      return false;
   }

   // Unknown parameters: a name present on both sides must carry the same value.
   for (const Parameter* mine : mUnknownParameters)
   {
      for (const Parameter* theirs : other.mUnknownParameters)
      {
         if (mine->getName() == theirs->getName() &&
             !isEqualNoCase(static_cast<const UnknownParameter*>(mine)->value(),
                            static_cast<const UnknownParameter*>(theirs)->value()))
         {
            return false;
         }
      }
   }
   return true;
}

// Orders by user, user parameters, host and port. Scheme, password and other parameters take no
// part, so a std::set using this order keeps "sip:a@h" and "sips:a@h" as a single entry, although
// operator== tells them apart.
bool Uri::operator<(const Uri& other) const
{
   checkParsed();
   other.checkParsed();
   int c = compareBytes(mUser, other.mUser);
   if (c != 0)
   {
      return c < 0;
   }
   c = compareBytes(mUserParameters, other.mUserParameters);
   if (c != 0)
   {
      return c < 0;
   }
   // Both hosts are made canonical first; otherwise "Example.com" and "example.com" would sort as
   // two hosts.
   canonicalizeHost();
   mHostCanonicalized = true;
   other.canonicalizeHost();
   other.mHostCanonicalized = true;
   c = compareBytes(mHost, other.mHost);
   if (c != 0)
   {
      return c < 0;
   }
   return mPort < other.mPort;
}

// Ignores password and parameters. Unlike operator==, it regards the case of the user under every
// scheme.
bool Uri::aorEqual(const Uri& other) const
{
   checkParsed();
   other.checkParsed();
   canonicalizeHost();
   mHostCanonicalized = true;
   other.canonicalizeHost();
   other.mHostCanonicalized = true;
   return mUser == other.mUser && mHost == other.mHost && mPort == other.mPort &&
          isEqualNoCase(mScheme, other.mScheme);
}

Data Uri::buildAor(bool noScheme, bool allowPort, bool maskUser) const
{
   checkParsed();
   const bool addPort = allowPort && mPort != 0;
   if (!mHostCanonicalized)
   {
      canonicalizeHost();
   }
   Data out;
   {
      DataStream ds(out);
      if (!noScheme)
      {
         ds << mScheme << ':';
      }
      if (!mUser.empty())
      {
         if (maskUser)
         {
            // A fixed text, so the length of the user part does not show either.
            ds << "xxxx";
         }
         else
         {
            mUser.escapeToStream(ds, userEncodingTable());
         }
         if (!mHost.empty())
         {
            ds << '@';
         }
      }
      // Brackets are needed only when a port follows, to keep its colon apart from those of the
      // address: "[::1]:5070", but plain "::1".
      if (addPort && DnsUtil::isIpV6Address(mHost))
      {
         ds << '[' << mHost << ']';
      }
      else
      {
         ds << mHost;
      }
      if (addPort)
      {
         ds << ':';
         writeDecimal(ds, mPort);
      }
   }
   return out;
}

Data Uri::getAOR(bool addPort) const
{
   return buildAor(false, addPort, false);
}

Data Uri::getAorNoPort() const
{
   return buildAor(true, false, false);
}

Data Uri::getAor(bool maskUser) const
{
   return buildAor(true, true, maskUser);
}

Uri Uri::getAorAsUri(TransportType transport) const
{
   checkParsed();
   Uri result;
   result.mScheme = mScheme;
   result.mUser = mUser;
   result.mHost = mHost;
   // Makes the new URI bring its host to canonical form itself when it is first compared.
   result.mHostCanonicalized = false;
   result.mPort = mPort;
   // 5060 is dropped for TCP and UDP, 5061 for TLS and DTLS. Port 5060 with TLS stays, as does the
   // port with any other transport.
   if (((transport == TCP || transport == UDP) && mPort == 5060) ||
       ((transport == TLS || transport == DTLS) && mPort == 5061))
   {
      result.mPort = 0;
   }
   return result;
}

// Starts from a copy of hostUri, then replaces scheme and user and adds user=phone. The tel
// parameters are lowercased and put in a fixed order, isub, postd, then the rest sorted without
// duplicates, so that their original order does not matter to a comparison. "Z=1;a=2;isub=9"
// becomes "isub=9;a=2;z=1".
Uri Uri::fromTel(const Uri& tel, const Uri& hostUri)
{
   tel.checkParsed();
   hostUri.checkParsed();
   Uri result(hostUri);
   result.checkParsedAndMark();
   result.mScheme = "sip";
   result.mUser = tel.mUser;
   result.param(p_user) = "phone";

   if (tel.mUserParameters.empty())
   {
      return result;
   }
   InfoLog(<< "Uri::fromTel: " << tel.mUserParameters);

   Data isub;
   Data postd;
   std::set<Data> others;
   size_t begin = 0;
   const Data& text = tel.mUserParameters;
   // The last piece sets begin to size + 1, which ends the loop. After a trailing ";" begin equals
   // size, giving one empty piece that is skipped.
   while (begin <= text.size())
   {
      size_t end = text.find(';', begin);
      if (end == Data::npos)
      {
         end = text.size();
      }
      Data piece = lowered(text.substr(begin, end - begin));
      begin = end + 1;
      if (piece.empty())
      {
         continue;
      }
      if (piece.prefix("isub="))
      {
         isub = piece;
      }
      else if (piece.prefix("postd="))
      {
         postd = piece;
      }
      else
      {
         others.insert(piece);
      }
   }

   Data& out = result.mUserParameters;
   if (!isub.empty())
   {
      out = isub;
   }
   if (!postd.empty())
   {
      if (!out.empty())
      {
         out += ';';
      }
      out += postd;
   }
   for (const Data& piece : others)
   {
      InfoLog(<< "Adding param: " << piece);
      if (!out.empty())
      {
         out += ';';
      }
      out += piece;
   }
   return result;
}

Token Uri::getUserAsTelephoneSubscriber() const
{
   checkParsed();
   const HeaderFieldValue over(mUser.data(), static_cast<unsigned int>(mUser.size()));
   const Token borrowed(over, Headers::NONE);
   return Token(borrowed);
}

void Uri::setUserAsTelephoneSubscriber(const Token& telephoneSubscriber)
{
   checkParsedAndMark();
   // The whole encoded token goes into the user part; mUserParameters is not touched.
   mUser = Data::from(telephoneSubscriber);
}

bool Uri::userIsTelephoneSubscriber() const
{
   try
   {
      checkParsed();
   }
   catch (const ParseException&)
   {
      // A malformed URI gives the answer false here instead of passing the exception to the
      // caller.
      return false;
   }
   if (mUser.empty())
   {
      return false;
   }
   static const std::bitset<256> kGlobal = Data::toBitset("-.()0123456789");
   static const std::bitset<256> kLocal = Data::toBitset("*#-.()0123456789ABCDEFpw");
   size_t i = 0;
   const bool global = mUser[0] == '+';
   if (global)
   {
      ++i;
   }
   const std::bitset<256>& set = global ? kGlobal : kLocal;
   while (i < mUser.size() && set.test(static_cast<unsigned char>(mUser[i])))
   {
      ++i;
   }
   const size_t dialLength = i;
   if (dialLength == 0)
   {
      return false;  // dial string is empty
   }
   // A global number may stand alone, while a local one needs a ";" after it: "+1-212" and
   // "911;phone-context=x" pass, "911" does not.
   if (global && i == mUser.size())
   {
      return true;
   }
   return i < mUser.size() && mUser[i] == ';';
}

bool Uri::isEnumSearchable() const
{
   checkParsed();
   if (mUser.size() < 4)
   {
      InfoLog(<< "user part of Uri empty or too short for E.164");
      return false;
   }
   if (mUser[0] != '+')
   {
      InfoLog(<< "user part of Uri does not begin with `+' or too short");
      return false;
   }
   int digits = 0;
   for (size_t i = 1; i < mUser.size(); ++i)
   {
      const char c = mUser[i];
      if (c >= '0' && c <= '9')
      {
         ++digits;
      }
      else if (c != '-')
      {
         InfoLog(<< "user part of Uri contains non-digit: " << c);
         return false;
      }
   }
   // Hyphens are not counted towards the 15 digits that E.164 permits, though they do count
   // towards the minimum length above.
   if (digits > 15)
   {
      InfoLog(<< "user part of Uri contains more than 15 digits");
      return false;
   }
   InfoLog(<< "is in E.164 format for ENUM: " << mUser);
   return true;
}

std::vector<Data> Uri::getEnumLookups(const std::vector<Data>& suffixes) const
{
   std::vector<Data> result;
   if (!isEnumSearchable())
   {
      return result;
   }
   Data reversed;
   // Stopping at index 1 leaves out the "+" and keeps the unsigned index from wrapping below zero;
   // isEnumSearchable has ensured at least four characters. "+1-234" with the suffix "e164.arpa"
   // gives "4.3.2.1.e164.arpa".
   for (size_t i = mUser.size() - 1; i >= 1; --i)
   {
      const char c = mUser[i];
      if (c >= '0' && c <= '9')
      {
         reversed += c;
         reversed += '.';
      }
   }
   InfoLog(<< "E.164 number reversed for ENUM query: " << reversed);
   for (const Data& suffix : suffixes)
   {
      result.push_back(reversed + suffix);
   }
   return result;
}

}  // namespace resip
