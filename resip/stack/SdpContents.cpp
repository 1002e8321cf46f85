/*
 * Reads and writes session descriptions of type application/sdp. SdpContents::parse checks the
 * size, then passes one ParseBuffer to Session::parse, which hands it down to the nested types.
 * Each of them starts at its own line letter and normally stops just past the line break, so the
 * order of calls is the order of lines accepted. Encoding walks the same tree in the same order. A
 * Medium points back to its Session for values it lacks itself, so the pointer has to be set again
 * whenever media are copied or added. Attributes live in an ordered list, with an index by name
 * that is built on first lookup.
 */
#include "resip/stack/SdpContents.h"

#include <cstdint>
#include <limits>
#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SDP

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToCrLf{"\r\n"};
constexpr ParseBuffer::CharSet kToLAngleLParenLfCr{"<(\n\r"};
constexpr ParseBuffer::CharSet kToColonCrLf{":\r\n"};
constexpr ParseBuffer::CharSet kToSlashCrLf{"/\r\n"};
constexpr ParseBuffer::CharSet kToSpaceCrLf{" \r\n"};

const char kCrlf[] = "\r\n";

// A multicast c= line names at most this many consecutive addresses; a larger count is
// refused rather than expanded into a huge list.
constexpr unsigned long kMaxAddressCount = 256;

// Largest magnitude accepted for a typed time before its unit is applied.
constexpr uint64_t kMaxTypedTime = uint64_t(1) << 40;

// Peeks without consuming. The eof test has to come first, since at the end there is no character
// to read. The loops over optional or repeated lines rely on the false result there to stop at the
// end of the body.
bool nextIs(const ParseBuffer& pb, char c)
{
   return !pb.eof() && *pb.position() == c;
}

// The rest of the current line, up to CR or LF.
Data restOfLine(ParseBuffer& pb)
{
   // The line break stays in the buffer, so the caller has to follow up with skipEol before it
   // looks for the next line letter.
   const char* anchor = pb.position();
   pb.skipToOneOf(kToCrLf);
   return pb.data(anchor);
}

// The match is exact and case-sensitive. Any other text gives AddrUnknown rather than a parse
// failure, so a description with an unfamiliar address type can still be read.
SdpContents::AddrType toAddrType(const Data& text)
{
   if (text == "IP4")
   {
      return SdpContents::IP4;
   }
   if (text == "IP6")
   {
      return SdpContents::IP6;
   }
   return SdpContents::AddrUnknown;
}

const char* addrTypeText(SdpContents::AddrType type)
{
   const int index = static_cast<int>(type);
   return SdpContents::NetworkType[(index >= 0 && index <= 2) ? index : 0];
}

// Signed seconds of a typed time.
long long typedTime(ParseBuffer& pb)
{
   // The sign is taken off by hand because the number itself is read as unsigned; it is applied
   // again at the return. So "-1h" reads 1, becomes 3600 and returns -3600.
   bool negative = false;
   if (nextIs(pb, '-'))
   {
      negative = true;
      pb.skipChar();
   }
   const uint64_t number = pb.uInt64();
   // The check comes before the unit is applied so that the multiplication cannot overflow: the
   // largest number, 2^40, times 86400 is about 9.5e16, well within a long long.
   if (number > kMaxTypedTime)
   {
      pb.fail(__FILE__, __LINE__, "typed time out of range");
   }
   long long value = static_cast<long long>(number);
   // The unit is optional: "7d" gives 604800, while "90" and "90s" both give 90. Any other
   // character is left unread for the caller's next step to deal with.
   if (!pb.eof())
   {
      switch (*pb.position())
      {
         case 'd':
            value *= 86400;
            pb.skipChar();
            break;
         case 'h':
            value *= 3600;
            pb.skipChar();
            break;
         case 'm':
            value *= 60;
            pb.skipChar();
            break;
         case 's':
            pb.skipChar();
            break;
         default:
            break;
      }
   }
   return negative ? -value : value;
}

// For interval and duration, where a minus sign makes no sense. typedTime accepts the sign, so the
// refusal has to happen here, before the cast would turn a negative value into a huge one.
unsigned long unsignedTypedTime(ParseBuffer& pb)
{
   const long long value = typedTime(pb);
   if (value < 0)
   {
      pb.fail(__FILE__, __LINE__, "negative time");
   }
   return static_cast<unsigned long>(value);
}

// Offsets may be negative but are stored as int, so the range is checked after the unit is
// applied. "24855d" is 2147472000 and fits a 32-bit int; "24856d" does not and fails the parse.
int offsetTypedTime(ParseBuffer& pb)
{
   const long long value = typedTime(pb);
   if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
   {
      pb.fail(__FILE__, __LINE__, "time offset out of range");
   }
   return static_cast<int>(value);
}

// The rest of the address after its last '.' (decimal) or ':' (hexadecimal, up to 8
// digits); false when the address has neither.
bool splitAddress(const Data& address, Data& prefix, uint64_t& base, bool& hex)
{
   // Whichever separator comes last decides the number base, so an IPv6 address that ends in
   // dotted decimal counts as decimal. Medium::parse adds to the returned base to build
   // consecutive addresses.
   const size_t dot = address.rfind('.');
   const size_t colon = address.rfind(':');
   size_t cut = Data::npos;
   if (dot != Data::npos && (colon == Data::npos || dot > colon))
   {
      cut = dot;
      hex = false;
   }
   else if (colon != Data::npos)
   {
      cut = colon;
      hex = true;
   }
   if (cut == Data::npos)
   {
      return false;
   }
   // The prefix keeps its separator, so a new address is just the prefix followed by the new
   // number.
   prefix = address.substr(0, cut + 1);
   base = 0;
   if (!hex)
   {
      base = address.substr(cut + 1).convertUInt64();
      return true;
   }
   // Reading stops at eight digits or at the first character that is not hexadecimal. The base
   // therefore stays at or below 0xffffffff, and adding an address count to it cannot overflow 64
   // bits. With no digit at all after the colon the base is 0.
   int digits = 0;
   for (size_t i = cut + 1; i < address.size() && digits < 8; ++i, ++digits)
   {
      const char c = address[i];
      int v = -1;
      if (c >= '0' && c <= '9')
      {
         v = c - '0';
      }
      else if (c >= 'a' && c <= 'f')
      {
         v = c - 'a' + 10;
      }
      else if (c >= 'A' && c <= 'F')
      {
         v = c - 'A' + 10;
      }
      if (v < 0)
      {
         break;
      }
      base = base * 16 + static_cast<uint64_t>(v);
   }
   return true;
}

// Writes the digits from the end of the buffer backwards, lowest four bits first, so 0x10a comes
// out as "10a" without leading zeros.
Data lowerHex(uint64_t value)
{
   static const char digits[] = "0123456789abcdef";
   // The loop below produces no digit for zero, which would leave an empty suffix.
   if (value == 0)
   {
      return Data("0");
   }
   // Sixteen hexadecimal digits hold any 64-bit value; the seventeenth byte is for the terminator.
   char buffer[17];
   int pos = 16;
   buffer[pos] = '\0';
   while (value != 0 && pos > 0)
   {
      buffer[--pos] = digits[value & 0xf];
      value >>= 4;
   }
   return Data(buffer + pos);
}

}  // namespace

// Indexed by the numeric value of AddrType, so the order has to follow the enum. toAddrType
// compares against its own literals, so a new type needs a change in both places.
const char* const SdpContents::NetworkType[3] = {"???", "IP4", "IP6"};
// Indexed by the numeric value of KeyType in Encryption::encode. Entry 0 is a placeholder that
// encode does not write.
const char* const SdpContents::Session::Encryption::KeyTypes[5] = {"????", "prompt", "clear",
                                                                    "base64", "uri"};

// ---------------------------------------------------------------------------------------
// Line-level helpers

void skipEol(ParseBuffer& pb)
{
   // Blanks before the line break are tolerated. After them comes either a bare LF or one or more
   // CRs followed by LF, so "\r\r\n" passes as a single line break.
   while (!pb.eof() && (*pb.position() == ' ' || *pb.position() == '\t'))
   {
      pb.skipChar();
   }
   // A line that ends with the body instead of a line break is an error here. Callers that want to
   // allow it test eof before calling.
   pb.assertNotEof();
   if (*pb.position() == '\n')
   {
      pb.skipChar();
      return;
   }
   while (!pb.eof() && *pb.position() == '\r')
   {
      pb.skipChar();
   }
   pb.skipChar('\n');
}

// Shared by the e= and p= lines; the caller has already consumed the letter. Three layouts are
// told apart by the first stop character: "value (text)", "text <value>" and a bare value. In the
// last case freeText is left untouched.
void parseEorP(ParseBuffer& pb, Data& value, Data& freeText)
{
   pb.skipChar('=');
   const char* anchor = pb.position();
   pb.skipToOneOf(kToLAngleLParenLfCr);
   // Without this check the read of the stop character would go past the end when the body stops
   // in the middle of the line.
   pb.assertNotEof();
   const char c = *pb.position();
   if (c == '(')
   {
      pb.data(value, anchor);
      pb.skipChar();
      const char* text = pb.position();
      pb.skipToEndQuote(')');
      pb.data(freeText, text);
      pb.skipChar(')');
   }
   else if (c == '<')
   {
      pb.data(freeText, anchor);
      pb.skipChar();
      const char* address = pb.position();
      pb.skipToEndQuote('>');
      pb.data(value, address);
      pb.skipChar('>');
   }
   else
   {
      pb.data(value, anchor);
   }
}

unsigned long parseTypedTime(ParseBuffer& pb)
{
   return static_cast<unsigned long>(typedTime(pb));
}

// ---------------------------------------------------------------------------------------
// AttributeHelper

const std::list<Data>& AttributeHelper::emptyValues()
{
   // Allocated once and not destroyed, so references handed out by getValues stay usable even
   // while other static objects are being torn down at exit.
   static const std::list<Data>& empty = *new std::list<Data>();
   return empty;
}

void AttributeHelper::addAttribute(const Data& name, const Data& value)
{
   mAttributeList.emplace_back(name, value);
   // The index is kept in step only if it exists already. Otherwise the next lookup builds it from
   // the list, which by then holds this entry too.
   if (mIndexed)
   {
      mAttributes[name].push_back(value);
   }
}

// Removes every entry with this name, not just the first. Erasing from the index as well is
// harmless when it has not been built.
void AttributeHelper::clearAttribute(const Data& name)
{
   for (auto it = mAttributeList.begin(); it != mAttributeList.end();)
   {
      it = it->first == name ? mAttributeList.erase(it) : std::next(it);
   }
   mAttributes.erase(name);
}

// Builds the index on the first lookup, which is why a const method changes members. The list
// stays the source of truth, since it keeps the order of the lines for encode. Values of a
// repeated name are gathered under one key in the order they appeared.
const std::map<Data, std::list<Data>>& AttributeHelper::index() const
{
   if (!mIndexed)
   {
      mAttributes.clear();
      for (const auto& attribute : mAttributeList)
      {
         mAttributes[attribute.first].push_back(attribute.second);
      }
      mIndexed = true;
   }
   return mAttributes;
}

bool AttributeHelper::exists(const Data& name) const
{
   return index().find(name) != mAttributes.end();
}

// The reference points into the index or to the shared empty list, so an absent name is not an
// error. A reference into the index ends when that attribute is cleared.
const std::list<Data>& AttributeHelper::getValues(const Data& name) const
{
   auto found = index().find(name);
   return found == mAttributes.end() ? emptyValues() : found->second;
}

void AttributeHelper::parse(ParseBuffer& pb)
{
   // With nothing indexed yet, indexing is put off until someone looks up a name, so a description
   // that is only passed on does not pay for it. An index that already has entries is extended
   // line by line below.
   if (mAttributes.empty())
   {
      mIndexed = false;
   }
   while (nextIs(pb, 'a'))
   {
      pb.skipChar();
      pb.skipChar('=');
      const char* anchor = pb.position();
      pb.skipToOneOf(kToColonCrLf);
      // Read in place: the texts may borrow the body's bytes.
      mAttributeList.emplace_back();
      auto& attribute = mAttributeList.back();
      pb.data(attribute.first, anchor);
      // An attribute without ':' is a flag and keeps an empty value, which encode writes without a
      // colon. Only the first colon separates: "a=x:1:2" has the name "x" and the value "1:2".
      if (nextIs(pb, ':'))
      {
         pb.skipChar();
         anchor = pb.position();
         pb.skipToOneOf(kToCrLf);
         pb.data(attribute.second, anchor);
      }
      // The last attribute line may end with the body, without a line break.
      if (!pb.eof())
      {
         skipEol(pb);
      }
      if (mIndexed)
      {
         mAttributes[attribute.first].push_back(attribute.second);
      }
   }
}

std::ostream& AttributeHelper::encode(std::ostream& stream) const
{
   for (const auto& attribute : mAttributeList)
   {
      stream << "a=" << attribute.first;
      if (!attribute.second.empty())
      {
         stream << ':' << attribute.second;
      }
      stream << kCrlf;
   }
   return stream;
}

// ---------------------------------------------------------------------------------------
// Origin

SdpContents::Session::Origin::Origin() : mAddress("0.0.0.0")
{
}

SdpContents::Session::Origin::Origin(const Data& user, const unsigned long long& sessionId,
                                     const unsigned long long& version, AddrType addrType,
                                     const Data& address)
   : mUser(user), mSessionId(sessionId), mVersion(version), mAddrType(addrType),
     mAddress(address)
{
}

void SdpContents::Session::Origin::setAddress(const Data& address, AddrType addrType)
{
   mAddress = address;
   mAddrType = addrType;
}

// The fields are user, session id, version, network type, address type and address, separated by
// single spaces. Only the two numbers are read leniently; a missing separator or a network type
// other than "IN" fails the parse.
void SdpContents::Session::Origin::parse(ParseBuffer& pb)
{
   pb.skipChar('o');
   pb.skipChar('=');
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   pb.data(mUser, anchor);
   pb.skipChar(' ');

   // A session id that cannot be read as a number is logged and mSessionId keeps the value it had.
   // The skip to the next space then passes whatever remains of the field, so the following fields
   // still line up.
   try
   {
      mSessionId = pb.uInt64();
   }
   catch (const ParseException& e)
   {
      WarningLog(<< "Exception parsing origin sessionid: " << e);
   }
   pb.skipToChar(' ');
   pb.skipChar(' ');

   // Treated like the session id: a bad version is logged, not fatal.
   try
   {
      mVersion = pb.uInt64();
   }
   catch (const ParseException& e)
   {
      WarningLog(<< "Exception parsing origin version: " << e);
   }
   pb.skipToChar(' ');
   pb.skipChar(' ');

   pb.skipChars("IN ");
   anchor = pb.position();
   pb.skipToChar(' ');
   mAddrType = toAddrType(pb.data(anchor));
   pb.skipChar(' ');
   mAddress = restOfLine(pb);
   skipEol(pb);
}

std::ostream& SdpContents::Session::Origin::encode(std::ostream& stream) const
{
   stream << "o=" << mUser << ' ' << mSessionId << ' ' << mVersion << " IN "
          << addrTypeText(mAddrType) << ' ' << mAddress << kCrlf;
   return stream;
}

// ---------------------------------------------------------------------------------------
// Email and Phone

SdpContents::Session::Email::Email(const Data& address, const Data& freeText)
   : mAddress(address), mFreeText(freeText)
{
}

void SdpContents::Session::Email::parse(ParseBuffer& pb)
{
   pb.skipChar('e');
   parseEorP(pb, mAddress, mFreeText);
   skipEol(pb);
}

// Free text is written in parentheses whichever layout it was read from, so "text <value>" goes
// out as "value (text)".
std::ostream& SdpContents::Session::Email::encode(std::ostream& stream) const
{
   stream << "e=" << mAddress;
   if (!mFreeText.empty())
   {
      stream << " (" << mFreeText << ')';
   }
   stream << kCrlf;
   return stream;
}

SdpContents::Session::Phone::Phone(const Data& number, const Data& freeText)
   : mNumber(number), mFreeText(freeText)
{
}

void SdpContents::Session::Phone::parse(ParseBuffer& pb)
{
   pb.skipChar('p');
   parseEorP(pb, mNumber, mFreeText);
   skipEol(pb);
}

std::ostream& SdpContents::Session::Phone::encode(std::ostream& stream) const
{
   stream << "p=" << mNumber;
   if (!mFreeText.empty())
   {
      stream << " (" << mFreeText << ')';
   }
   stream << kCrlf;
   return stream;
}

// ---------------------------------------------------------------------------------------
// Connection

SdpContents::Session::Connection::Connection() = default;

SdpContents::Session::Connection::Connection(AddrType addrType, const Data& address,
                                             unsigned long ttl)
   : mAddrType(addrType), mAddress(address), mTTL(ttl)
{
}

void SdpContents::Session::Connection::setAddress(const Data& address, AddrType addrType)
{
   mAddress = address;
   mAddrType = addrType;
}

// Handles the address and the TTL, but not an address count. For IP4, "/127/3" sets the TTL to 127
// and leaves "/3" unread; for IP6 there is no TTL, so the first '/' already begins the count. The
// caller must check for a remaining '/' and then finish the line itself.
void SdpContents::Session::Connection::parse(ParseBuffer& pb)
{
   pb.skipChar('c');
   pb.skipChar('=');
   pb.skipChars("IN ");
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   mAddrType = toAddrType(pb.data(anchor));
   pb.skipChar();
   anchor = pb.position();
   pb.skipToOneOf(kToSlashCrLf);
   pb.data(mAddress, anchor);
   // Reset so that 0 reliably means that the line gave no TTL; encode leaves the field out in that
   // case.
   mTTL = 0;
   if (mAddrType == IP4 && nextIs(pb, '/'))
   {
      pb.skipChar();
      mTTL = static_cast<unsigned long>(pb.uInt64());
   }
   // A '/' left in place is an address count for the caller.
   if (!pb.eof() && *pb.position() != '/')
   {
      skipEol(pb);
   }
}

std::ostream& SdpContents::Session::Connection::encode(std::ostream& stream) const
{
   stream << "c=IN " << addrTypeText(mAddrType) << ' ' << mAddress;
   if (mTTL != 0)
   {
      stream << '/' << mTTL;
   }
   stream << kCrlf;
   return stream;
}

// ---------------------------------------------------------------------------------------
// Bandwidth

SdpContents::Session::Bandwidth::Bandwidth(const Data& modifier, unsigned long value)
   : mModifier(modifier), mValue(value)
{
}

// The colon is mandatory: in a line without one the search stops at the line break and
// skipChar(':') fails.
void SdpContents::Session::Bandwidth::parse(ParseBuffer& pb)
{
   pb.skipChar('b');
   pb.skipChar('=');
   const char* anchor = pb.position();
   pb.skipToOneOf(kToColonCrLf);
   pb.data(mModifier, anchor);
   pb.skipChar(':');
   mValue = static_cast<unsigned long>(pb.uInt64());
   skipEol(pb);
}

std::ostream& SdpContents::Session::Bandwidth::encode(std::ostream& stream) const
{
   stream << "b=" << mModifier << ':' << mValue << kCrlf;
   return stream;
}

// ---------------------------------------------------------------------------------------
// Time, repeats and time zones

SdpContents::Session::Time::Repeat::Repeat(unsigned long interval, unsigned long duration,
                                           std::list<int> offsets)
   : mInterval(interval), mDuration(duration), mOffsets(std::move(offsets))
{
}

// Interval, duration and offsets may carry units but are stored in seconds. "r=7d 1h 0 25h" is
// held as 604800, 3600 and the offsets 0 and 90000, and encode writes it as "r=604800 3600s 0s
// 90000s".
void SdpContents::Session::Time::Repeat::parse(ParseBuffer& pb)
{
   pb.skipChar('r');
   pb.skipChar('=');
   mInterval = unsignedTypedTime(pb);
   pb.skipChar(' ');
   mDuration = unsignedTypedTime(pb);
   while (!pb.eof() && *pb.position() != '\r')
   {
      pb.skipChar(' ');
      mOffsets.push_back(offsetTypedTime(pb));
   }
   skipEol(pb);
}

std::ostream& SdpContents::Session::Time::Repeat::encode(std::ostream& stream) const
{
   stream << "r=" << mInterval << ' ' << mDuration << 's';
   for (int offset : mOffsets)
   {
      stream << ' ' << offset << 's';
   }
   stream << kCrlf;
   return stream;
}

SdpContents::Session::Time::Time(unsigned long start, unsigned long stop)
   : mStart(start), mStop(stop)
{
}

void SdpContents::Session::Time::addRepeat(const Repeat& repeat)
{
   mRepeats.push_back(repeat);
}

void SdpContents::Session::Time::parse(ParseBuffer& pb)
{
   pb.skipChar('t');
   pb.skipChar('=');
   mStart = pb.uInt32();
   pb.skipChar(' ');
   mStop = pb.uInt32();
   skipEol(pb);
   // The r= lines belong to the t= line directly above them, so they are consumed here and the
   // session sees only the next t= line.
   while (nextIs(pb, 'r'))
   {
      mRepeats.emplace_back();
      mRepeats.back().parse(pb);
   }
}

std::ostream& SdpContents::Session::Time::encode(std::ostream& stream) const
{
   stream << "t=" << mStart << ' ' << mStop << kCrlf;
   for (const Repeat& repeat : mRepeats)
   {
      repeat.encode(stream);
   }
   return stream;
}

SdpContents::Session::Timezones::Adjustment::Adjustment(unsigned long time, int offset)
   : mTime(time), mOffset(offset)
{
}

void SdpContents::Session::Timezones::addAdjustment(const Adjustment& adjustment)
{
   mAdjustments.push_back(adjustment);
}

// Reads pairs of a time and an offset. The time is a plain number, while the offset may have a
// sign and a unit: "-1h" is stored as -3600 and written back as "-3600s".
void SdpContents::Session::Timezones::parse(ParseBuffer& pb)
{
   pb.skipChar('z');
   pb.skipChar('=');
   while (!pb.eof() && *pb.position() != '\r')
   {
      bool negative = false;
      if (nextIs(pb, '-'))
      {
         negative = true;
         pb.skipChar();
      }
      const uint64_t magnitude = pb.uInt64();
      const unsigned long time =
         negative ? static_cast<unsigned long>(0 - magnitude) : static_cast<unsigned long>(magnitude);
      pb.skipChar(' ');
      const int offset = offsetTypedTime(pb);
      mAdjustments.emplace_back(time, offset);
      // The space between pairs is consumed here, so a trailing space at the end of the line does
      // not start another pair.
      if (nextIs(pb, ' '))
      {
         pb.skipChar();
      }
   }
   skipEol(pb);
}

std::ostream& SdpContents::Session::Timezones::encode(std::ostream& stream) const
{
   // No adjustments means no z= line, so Session::encode can call this without a test.
   if (mAdjustments.empty())
   {
      return stream;
   }
   stream << "z=";
   bool first = true;
   for (const Adjustment& adjustment : mAdjustments)
   {
      if (!first)
      {
         stream << ' ';
      }
      first = false;
      stream << adjustment.time() << ' ' << adjustment.offset() << 's';
   }
   stream << kCrlf;
   return stream;
}

// ---------------------------------------------------------------------------------------
// Encryption

SdpContents::Session::Encryption::Encryption(const KeyType& method, const Data& key)
   : mMethod(method), mKey(key)
{
}

// "prompt" is recognised only without a colon, the other three methods only with one. An unknown
// method leaves mMethod as it was, even though the text after the colon is still stored as the
// key.
void SdpContents::Session::Encryption::parse(ParseBuffer& pb)
{
   pb.skipChar('k');
   pb.skipChar('=');
   const char* anchor = pb.position();
   pb.skipToOneOf(kToColonCrLf);
   const Data method = pb.data(anchor);
   if (nextIs(pb, ':'))
   {
      pb.skipChar();
      if (method == "clear")
      {
         mMethod = Clear;
      }
      else if (method == "base64")
      {
         mMethod = Base64;
      }
      else if (method == "uri")
      {
         mMethod = UriKey;
      }
      mKey = restOfLine(pb);
   }
   else if (method == "prompt")
   {
      mMethod = Prompt;
   }
   skipEol(pb);
}

std::ostream& SdpContents::Session::Encryption::encode(std::ostream& stream) const
{
   const int index = static_cast<int>(mMethod);
   // Index 0 stands for no usable method, and nothing is written for it. The bounds also protect
   // the KeyTypes lookup that follows.
   if (index <= 0 || index > 4)
   {
      return stream;
   }
   stream << "k=" << KeyTypes[index];
   if (mMethod != Prompt)
   {
      stream << ':' << mKey;
   }
   stream << kCrlf;
   return stream;
}

// ---------------------------------------------------------------------------------------
// Medium (codec handling lives in SdpCodec.cpp)

SdpContents::Session::Medium::Medium() = default;

SdpContents::Session::Medium::Medium(const Data& name, unsigned long port,
                                     unsigned long multicast, const Data& protocol)
   : mName(name), mPort(port), mMulticast(multicast), mProtocol(protocol)
{
}

// Copies everything but the session pointer. The copy belongs to no session until setSession is
// called; keeping the old pointer would tie it to the lifetime of a session it is not part of.
SdpContents::Session::Medium::Medium(const Medium& rhs)
   : mSession(nullptr),
     mName(rhs.mName),
     mPort(rhs.mPort),
     mMulticast(rhs.mMulticast),
     mProtocol(rhs.mProtocol),
     mFormats(rhs.mFormats),
     mCodecs(rhs.mCodecs),
     mInformation(rhs.mInformation),
     mConnections(rhs.mConnections),
     mBandwidths(rhs.mBandwidths),
     mEncryption(rhs.mEncryption),
     mAttributeHelper(rhs.mAttributeHelper),
     mRtpMapDone(rhs.mRtpMapDone),
     mRtpMap(rhs.mRtpMap)
{
}

// The target loses its session pointer as well, even if it sits inside a session. Its owner has to
// call setSession afterwards, as Session::operator= does.
SdpContents::Session::Medium& SdpContents::Session::Medium::operator=(const Medium& rhs)
{
   if (this != &rhs)
   {
      mSession = nullptr;
      mName = rhs.mName;
      mPort = rhs.mPort;
      mMulticast = rhs.mMulticast;
      mProtocol = rhs.mProtocol;
      mFormats = rhs.mFormats;
      mCodecs = rhs.mCodecs;
      mInformation = rhs.mInformation;
      mConnections = rhs.mConnections;
      mBandwidths = rhs.mBandwidths;
      mEncryption = rhs.mEncryption;
      mAttributeHelper = rhs.mAttributeHelper;
      mRtpMapDone = rhs.mRtpMapDone;
      mRtpMap = rhs.mRtpMap;
   }
   return *this;
}

void SdpContents::Session::Medium::setPort(int port)
{
   mPort = static_cast<unsigned long>(port);
}

void SdpContents::Session::Medium::addFormat(const Data& format)
{
   mFormats.push_back(format);
}

// The medium's own connections replace the session's rather than add to it. The session's
// connection is used only when the medium has none and that connection has an address; otherwise
// the list is empty. The result is a copy, so changing it does not affect the medium.
std::list<SdpContents::Session::Connection> SdpContents::Session::Medium::getConnections() const
{
   std::list<Connection> result(mConnections);
   if (result.empty() && mSession != nullptr && !mSession->connection().address().empty())
   {
      result.push_back(mSession->connection());
   }
   return result;
}

void SdpContents::Session::Medium::addConnection(const Connection& connection)
{
   mConnections.push_back(connection);
}

void SdpContents::Session::Medium::setConnection(const Connection& connection)
{
   mConnections.clear();
   mConnections.push_back(connection);
}

void SdpContents::Session::Medium::addBandwidth(const Bandwidth& bandwidth)
{
   mBandwidths.push_back(bandwidth);
}

void SdpContents::Session::Medium::setBandwidth(const Bandwidth& bandwidth)
{
   mBandwidths.clear();
   mBandwidths.push_back(bandwidth);
}

void SdpContents::Session::Medium::addAttribute(const Data& name, const Data& value)
{
   mAttributeHelper.addAttribute(name, value);
   // The codec list depends on the rtpmap attributes, so a change to them makes it stale; other
   // names leave it alone.
   if (name == "rtpmap")
   {
      markCodecsStale();
   }
}

void SdpContents::Session::Medium::clearAttribute(const Data& name)
{
   mAttributeHelper.clearAttribute(name);
   if (name == "rtpmap")
   {
      markCodecsStale();
   }
}

// Looks in the medium first, then in the session that holds it. Use existsInMedium when an
// attribute inherited from the session must not count.
bool SdpContents::Session::Medium::exists(const Data& name) const
{
   if (mAttributeHelper.exists(name))
   {
      return true;
   }
   return mSession != nullptr && mSession->exists(name);
}

bool SdpContents::Session::Medium::existsInMedium(const Data& name) const
{
   return mAttributeHelper.exists(name);
}

// Values are not merged: one entry in the medium hides all session values of the same name. A
// medium without a session yields the shared empty list, so the returned reference is valid in
// each case.
const std::list<Data>& SdpContents::Session::Medium::getValues(const Data& name) const
{
   if (mAttributeHelper.exists(name))
   {
      return mAttributeHelper.getValues(name);
   }
   if (mSession != nullptr)
   {
      return mSession->getValues(name);
   }
   return AttributeHelper::emptyValues();
}

// Accepts the lines in the order m, i, c, b, k, a. A line that does not fit ends the medium and
// stays unread for Session::parse, which goes on only if it is another m= line. Lists are appended
// to, so parse into a fresh medium.
void SdpContents::Session::Medium::parse(ParseBuffer& pb)
{
   pb.skipChar('m');
   pb.skipChar('=');
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   pb.data(mName, anchor);
   pb.skipChar(' ');
   mPort = static_cast<unsigned long>(pb.uInt64());
   if (nextIs(pb, '/'))
   {
      pb.skipChar();
      mMulticast = static_cast<unsigned long>(pb.uInt64());
   }
   pb.skipChar(' ');
   anchor = pb.position();
   pb.skipToOneOf(kToSpaceCrLf);
   pb.data(mProtocol, anchor);

   // Each round consumes the space before a format, so the loop always advances. Doubled or
   // trailing spaces give empty formats, which are dropped. The m= line has to end with a line
   // break, not with the body.
   for (;;)
   {
      pb.assertNotEof();
      const char c = *pb.position();
      if (c == '\r' || c == '\n')
      {
         break;
      }
      pb.skipChar();
      anchor = pb.position();
      pb.skipToOneOf(kToSpaceCrLf);
      Data format = pb.data(anchor);
      if (!format.empty())
      {
         mFormats.push_back(format);
      }
   }
   skipEol(pb);

   if (nextIs(pb, 'i'))
   {
      pb.skipChar();
      pb.skipChar('=');
      mInformation = restOfLine(pb);
      skipEol(pb);
   }

   while (nextIs(pb, 'c'))
   {
      mConnections.emplace_back();
      mConnections.back().parse(pb);
      // Connection::parse left a count. It is expanded into one entry per address: an address
      // ending in ".7" with "/127/3" becomes ".7", ".8" and ".9", each with TTL 127. An IP6
      // address ending in ":ff" with "/2" becomes ":ff" and ":100".
      if (nextIs(pb, '/'))
      {
         pb.skipChar();
         const uint64_t count = pb.uInt64();
         if (count > kMaxAddressCount)
         {
            pb.fail(__FILE__, __LINE__, "connection address count out of range");
         }
         const Connection first = mConnections.back();
         Data prefix;
         uint64_t base = 0;
         bool hex = false;
         if (splitAddress(first.address(), prefix, base, hex))
         {
            // Starts at 1 because the address as written is already in the list. A count of 0 or 1
            // therefore adds nothing.
            for (uint64_t i = 1; i < count; ++i)
            {
               const Data suffix = hex ? lowerHex(base + i) : Data(static_cast<unsigned long long>(base + i));
               mConnections.emplace_back(first.addressType(), prefix + suffix, first.ttl());
            }
         }
         skipEol(pb);
      }
   }

   while (nextIs(pb, 'b'))
   {
      mBandwidths.emplace_back();
      mBandwidths.back().parse(pb);
   }

   if (nextIs(pb, 'k'))
   {
      mEncryption.parse(pb);
   }

   mAttributeHelper.parse(pb);
}

// The formats are written first, then the payload types of the codecs. The two lists are not
// compared, so a payload type appears once only if it is in just one of them.
std::ostream& SdpContents::Session::Medium::encode(std::ostream& stream) const
{
   stream << "m=" << mName << ' ' << mPort;
   // A count of 0 or 1 means a single port, which needs no suffix.
   if (mMulticast >= 2)
   {
      stream << '/' << mMulticast;
   }
   stream << ' ' << mProtocol;
   for (const Data& format : mFormats)
   {
      stream << ' ' << format;
   }
   for (const Codec& codec : mCodecs)
   {
      stream << ' ' << codec.payloadType();
   }
   stream << kCrlf;

   if (!mInformation.empty())
   {
      stream << "i=" << mInformation << kCrlf;
   }
   // Addresses that came from a count are written as one c= line each; the count itself is not
   // restored.
   for (const Connection& connection : mConnections)
   {
      connection.encode(stream);
   }
   for (const Bandwidth& bandwidth : mBandwidths)
   {
      bandwidth.encode(stream);
   }
   mEncryption.encode(stream);

   for (const Codec& codec : mCodecs)
   {
      stream << "a=rtpmap:" << codec.payloadType() << ' ' << codec << kCrlf;
      // Each entry pairs an attribute name with its text and becomes a line of its own, with the
      // payload type in front of the text. Entries with empty text are skipped.
      for (const auto& format : codec.formatParameters())
      {
         if (!format.second.empty())
         {
            stream << "a=" << format.first << ':' << codec.payloadType() << ' ' << format.second
                   << kCrlf;
         }
      }
   }

   mAttributeHelper.encode(stream);
   return stream;
}

// ---------------------------------------------------------------------------------------
// Session

SdpContents::Session::Session() = default;

SdpContents::Session::Session(int version, const Origin& origin, const Data& name)
   : mVersion(version), mOrigin(origin), mName(name)
{
}

SdpContents::Session::Session(const Session& rhs)
   : mVersion(rhs.mVersion),
     mOrigin(rhs.mOrigin),
     mName(rhs.mName),
     mMedia(rhs.mMedia),
     mInformation(rhs.mInformation),
     mUri(rhs.mUri),
     mEmails(rhs.mEmails),
     mPhones(rhs.mPhones),
     mConnection(rhs.mConnection),
     mBandwidths(rhs.mBandwidths),
     mTimes(rhs.mTimes),
     mTimezones(rhs.mTimezones),
     mEncryption(rhs.mEncryption),
     mAttributeHelper(rhs.mAttributeHelper)
{
   // The copied media arrive with a null session pointer. They must point to this session, not to
   // rhs, or their inherited attributes and connection would be missing.
   for (Medium& medium : mMedia)
   {
      medium.setSession(this);
   }
}

SdpContents::Session& SdpContents::Session::operator=(const Session& rhs)
{
   if (this != &rhs)
   {
      mVersion = rhs.mVersion;
      mOrigin = rhs.mOrigin;
      mName = rhs.mName;
      mMedia = rhs.mMedia;
      mInformation = rhs.mInformation;
      mUri = rhs.mUri;
      mEmails = rhs.mEmails;
      mPhones = rhs.mPhones;
      mConnection = rhs.mConnection;
      mBandwidths = rhs.mBandwidths;
      mTimes = rhs.mTimes;
      mTimezones = rhs.mTimezones;
      mEncryption = rhs.mEncryption;
      mAttributeHelper = rhs.mAttributeHelper;
      // Assigning the media has cleared their pointers, so they are set again, as in the copy
      // constructor.
      for (Medium& medium : mMedia)
      {
         medium.setSession(this);
      }
   }
   return *this;
}

void SdpContents::Session::addEmail(const Email& email)
{
   mEmails.push_back(email);
}

void SdpContents::Session::addPhone(const Phone& phone)
{
   mPhones.push_back(phone);
}

void SdpContents::Session::addBandwidth(const Bandwidth& bandwidth)
{
   mBandwidths.push_back(bandwidth);
}

void SdpContents::Session::clearBandwidth()
{
   mBandwidths.clear();
}

void SdpContents::Session::addTime(const Time& time)
{
   mTimes.push_back(time);
}

void SdpContents::Session::addMedium(const Medium& medium)
{
   mMedia.push_back(medium);
   // Set on the stored copy, not on the argument, because copying a Medium drops the pointer.
   mMedia.back().setSession(this);
}

// Media inherit session attributes through Medium::getValues, so a change to the session's rtpmap
// values can affect the codecs of every medium.
void SdpContents::Session::markMediaCodecsStale()
{
   for (Medium& medium : mMedia)
   {
      medium.markCodecsStale();
   }
}

void SdpContents::Session::addAttribute(const Data& name, const Data& value)
{
   mAttributeHelper.addAttribute(name, value);
   if (name == "rtpmap")
   {
      markMediaCodecsStale();
   }
}

void SdpContents::Session::clearAttribute(const Data& name)
{
   mAttributeHelper.clearAttribute(name);
   if (name == "rtpmap")
   {
      markMediaCodecsStale();
   }
}

bool SdpContents::Session::exists(const Data& name) const
{
   return mAttributeHelper.exists(name);
}

const std::list<Data>& SdpContents::Session::getValues(const Data& name) const
{
   return mAttributeHelper.getValues(name);
}

// Lines v, o and s are mandatory and come first; the rest are optional but accepted only in the
// order v, o, s, i, u, e, p, c, b, t, z, k, a, m. A line out of place is not reported: the tests
// that follow simply do not match and the remainder stays unread. Lists are appended to, so a
// second parse into the same session would add to the first.
void SdpContents::Session::parse(ParseBuffer& pb)
{
   pb.skipChar('v');
   pb.skipChar('=');
   mVersion = pb.integer();
   skipEol(pb);

   mOrigin.parse(pb);

   pb.skipChar('s');
   pb.skipChar('=');
   mName = restOfLine(pb);
   skipEol(pb);

   if (nextIs(pb, 'i'))
   {
      pb.skipChar();
      pb.skipChar('=');
      mInformation = restOfLine(pb);
      skipEol(pb);
   }

   if (nextIs(pb, 'u'))
   {
      pb.skipChar();
      pb.skipChar('=');
      const Data text = restOfLine(pb);
      ParseBuffer uriBuffer(text, pb.errorContext());
      mUri.parse(uriBuffer);
      skipEol(pb);
   }

   while (nextIs(pb, 'e'))
   {
      mEmails.emplace_back();
      mEmails.back().parse(pb);
   }

   while (nextIs(pb, 'p'))
   {
      mPhones.emplace_back();
      mPhones.back().parse(pb);
   }

   if (nextIs(pb, 'c'))
   {
      mConnection.parse(pb);
      // An address count belongs to media only: the session ends here.
      if (nextIs(pb, '/'))
      {
         return;
      }
   }

   while (nextIs(pb, 'b'))
   {
      mBandwidths.emplace_back();
      mBandwidths.back().parse(pb);
   }

   while (nextIs(pb, 't'))
   {
      mTimes.emplace_back();
      mTimes.back().parse(pb);
   }

   if (nextIs(pb, 'z'))
   {
      mTimezones.parse(pb);
   }

   if (nextIs(pb, 'k'))
   {
      mEncryption.parse(pb);
   }

   mAttributeHelper.parse(pb);

   while (nextIs(pb, 'm'))
   {
      mMedia.emplace_back();
      Medium& medium = mMedia.back();
      // Set before parsing, so the medium is already linked to its session while its lines are
      // read.
      medium.setSession(this);
      medium.parse(pb);
   }
}

// Writes the lines in the order that parse expects. Optional parts are left out when empty: the
// URI is judged by its host, the connection by its address.
std::ostream& SdpContents::Session::encode(std::ostream& stream) const
{
   stream << "v=" << mVersion << kCrlf;
   mOrigin.encode(stream);
   stream << "s=" << mName << kCrlf;
   if (!mInformation.empty())
   {
      stream << "i=" << mInformation << kCrlf;
   }
   if (!mUri.host().empty())
   {
      stream << "u=";
      mUri.encodeParsed(stream);
      stream << kCrlf;
   }
   for (const Email& email : mEmails)
   {
      email.encode(stream);
   }
   for (const Phone& phone : mPhones)
   {
      phone.encode(stream);
   }
   if (!mConnection.address().empty())
   {
      mConnection.encode(stream);
   }
   for (const Bandwidth& bandwidth : mBandwidths)
   {
      bandwidth.encode(stream);
   }
   // SDP requires at least one t= line, so a session without times is written as "0 0", which
   // means unbounded and permanent.
   if (mTimes.empty())
   {
      stream << "t=0 0" << kCrlf;
   }
   for (const Time& time : mTimes)
   {
      time.encode(stream);
   }
   mTimezones.encode(stream);
   mEncryption.encode(stream);
   mAttributeHelper.encode(stream);
   for (const Medium& medium : mMedia)
   {
      medium.encode(stream);
   }
   return stream;
}

// ---------------------------------------------------------------------------------------
// SdpContents

const SdpContents SdpContents::Empty;

SdpContents::SdpContents() : Contents(getStaticType())
{
}

SdpContents::SdpContents(const HeaderFieldValue& hfv, const Mime& contentType)
   : Contents(hfv, contentType)
{
}

SdpContents::SdpContents(const SdpContents& rhs) : Contents(rhs), mSession(rhs.mSession)
{
}

// The session's own assignment points the media at the session in this object, so nothing more is
// needed for them here.
SdpContents& SdpContents::operator=(const SdpContents& rhs)
{
   if (this != &rhs)
   {
      Contents::operator=(rhs);
      mSession = rhs.mSession;
   }
   return *this;
}

SdpContents::~SdpContents() = default;

Contents* SdpContents::clone() const
{
   return new SdpContents(*this);
}

const Mime& SdpContents::getStaticType()
{
   // Created on first use because the static Empty object needs it during static initialisation.
   // It is not destroyed, so the reference stays valid through shutdown.
   static const Mime& type = *new Mime("application", "sdp");
   return type;
}

bool SdpContents::init()
{
   return registerContentsFactory<SdpContents>();
}

// Parsing is put off until the session is first asked for, so a malformed body shows up as an
// exception here, not at construction. This form also marks the contents, since the caller can
// change the session through the reference; use the const form for reading only.
SdpContents::Session& SdpContents::session()
{
   checkParsedAndMark();
   return mSession;
}

const SdpContents::Session& SdpContents::session() const
{
   checkParsed();
   return mSession;
}

void SdpContents::parse(ParseBuffer& pb)
{
   // Checked before any line is read, so an oversized body costs no parsing work and leaves
   // mSession unchanged.
   if (pb.lengthRemaining() > MaxBytes)
   {
      pb.fail(__FILE__, __LINE__, "session description too long");
   }
   mSession.parse(pb);
}

std::ostream& SdpContents::encodeParsed(std::ostream& stream) const
{
   return mSession.encode(stream);
}

}  // namespace resip
