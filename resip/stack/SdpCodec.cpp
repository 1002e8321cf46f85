/*
 * Turns the rtpmap, fmtp, imageattr and framesize lines of an SDP medium into a list of codecs,
 * and compares and searches such lists. The work is done once, when the codecs are first asked
 * for: the rtpmap lines fill a map by payload number, then the medium's formats pick from that map
 * or from the table of static payload types, in format order. Afterwards the numbered formats and
 * lines are removed from the medium, so the codec list is the one place that holds them.
 */
#include <cstdint>
#include <limits>
#include <ostream>

#include "resip/stack/SdpContents.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SDP

namespace resip
{

using Codec = SdpContents::Session::Codec;
using Medium = SdpContents::Session::Medium;

namespace
{

// Literals rather than the static texts, so that code run during static start-up never
// meets them unbuilt.
const char kRtpmap[] = "rtpmap";
const char kFmtp[] = "fmtp";
const char kImageattr[] = "imageattr";
const char kFramesize[] = "framesize";

// A payload number is written with digits alone; "*" (MSRP), "t38" and other format
// names are not numbers and must never be read as payload 0.
bool payloadNumber(const Data& token, int& number)
{
   // Nine digits at most, so the largest number, 999999999, still fits an int.
   if (token.empty() || token.size() > 9)
   {
      return false;
   }
   for (size_t i = 0; i < token.size(); ++i)
   {
      if (token[i] < '0' || token[i] > '9')
      {
         return false;
      }
   }
   number = token.convertInt();
   return true;
}

// The first word of a codec line's value: its payload number or format name.
Data leadingToken(const Data& value)
{
   // "96 mode=20" gives "96" and "*" gives "*". An empty value gives an empty token, which
   // payloadNumber() refuses.
   size_t end = 0;
   while (end < value.size() && value[end] != ' ' && value[end] != '\t')
   {
      ++end;
   }
   return value.substr(0, end);
}

}  // namespace

const Data Codec::rtpmap("rtpmap");
const Data Codec::fmtp("fmtp");
const Data Codec::imageattr("imageattr");
const Data Codec::framesize("framesize");

const Codec Codec::ULaw_8000("PCMU", 0, 8000);
const Codec Codec::ALaw_8000("PCMA", 8, 8000);
const Codec Codec::G729_8000("G729", 18, 8000);
const Codec Codec::G723_8000("G723", 4, 8000);
const Codec Codec::GSM_8000("GSM", 3, 8000);
// 101 and the 102 below lie in RTP's dynamic range, so a peer may use other numbers for these
// codecs.
const Codec Codec::TelephoneEvent("telephone-event", 101, 8000);
const Codec Codec::FrfDialedDigit("frf-dialed-event", 102, 8000);
const Codec Codec::CN("CN", 13, 8000);

Codec::Codec() = default;

// The rate must not be negative: the cast to unsigned would turn it into a huge one.
Codec::Codec(const Data& name, int payloadType, int rate)
   : mName(name), mRate(static_cast<unsigned long>(rate)), mPayloadType(payloadType)
{
}

Codec::Codec(const Data& name, unsigned long rate, const Data& parameters,
             const Data& encodingParameters)
   : mName(name), mRate(rate), mParameters(parameters), mEncodingParameters(encodingParameters)
{
}

const Codec& Codec::emptyCodec()
{
   // Never freed, so references returned by a failed search stay valid until the process ends.
   static const Codec& empty = *new Codec();
   return empty;
}

// Used for formats that come without an rtpmap line. G722 is listed at 8000 although it samples at
// 16000, because RTP fixed its clock rate that way.
const std::map<int, Codec>& Codec::getStaticCodecs()
{
   // Built once, safely also when the first calls race.
   static const std::map<int, Codec>& table = *new std::map<int, Codec>([] {
      std::map<int, Codec> codecs;
      const struct
      {
         int payload;
         const char* name;
         int rate;
      } entries[] = {
         {0, "PCMU", 8000},   {3, "GSM", 8000},    {4, "G723", 8000},   {5, "DVI4", 8000},
         {6, "DVI4", 16000},  {7, "LPC", 8000},    {8, "PCMA", 8000},   {9, "G722", 8000},
         {10, "L16-2", 44100}, {11, "L16-1", 44100}, {12, "QCELP", 8000}, {13, "CN", 8000},
         {14, "MPA", 90000},  {15, "G728", 8000},  {16, "DVI4", 11025}, {17, "DVI4", 22050},
         {18, "G729", 8000},  {25, "CelB", 90000}, {26, "JPEG", 90000}, {28, "nv", 90000},
         {31, "H261", 90000}, {32, "MPV", 90000},  {33, "MP2T", 90000}, {34, "H263", 90000},
      };
      for (const auto& entry : entries)
      {
         codecs.emplace(entry.payload, Codec(entry.name, entry.payload, entry.rate));
      }
      return codecs;
   }());
   return table;
}

// The first fmtp, imageattr and framesize line of each payload number. Each codec looking
// through every line of the medium made building its codecs quadratic in their lines.
struct Codec::FormatLines
{
   static constexpr int Kinds = 3;
   // The order matters: assignFormatParameters() takes index 0 to be fmtp.
   const char* const names[Kinds] = {kFmtp, kImageattr, kFramesize};
   // The wide key holds both an unsigned 32-bit number from the text and a signed payload type: a
   // type of -1 does not match a line that starts with 4294967295.
   std::map<long long, Data> byNumber[Kinds];

   explicit FormatLines(const Medium& medium)
   {
      for (int kind = 0; kind < Kinds; ++kind)
      {
         const Data name(names[kind]);
         if (!medium.exists(name))
         {
            continue;
         }
         for (const Data& value : medium.getValues(name))
         {
            uint32_t number = 0;
            Data text;
            if (split(value, number, text))
            {
               // emplace leaves an existing entry alone, which is what makes the first line of a
               // number win.
               byNumber[kind].emplace(static_cast<long long>(number), text);
            }
         }
      }
   }

   // A format line's value: its payload number and the text after it; false, and logged,
   // when it starts with no number.
   static bool split(const Data& value, uint32_t& number, Data& text)
   {
      ParseBuffer pb(value, Data("Contents"));
      try
      {
         // Throws on a value such as "*", so such lines belong to no codec.
         number = pb.uInt32();
      }
      catch (const ParseException& e)
      {
         InfoLog(<< "Caught exception when parsing a=fmtp: " << e);
         return false;
      }
      // From "96 mode=20" the number is 96 and the text "mode=20"; with nothing after the number
      // the text is empty.
      pb.skipWhitespace();
      const char* anchor = pb.position();
      pb.skipToEnd();
      text = pb.data(anchor);
      return true;
   }
};

void Codec::parse(ParseBuffer& pb, const Medium& medium, int payloadType)
{
   // parseText() has to run first, since it sets the payload type by which the format lines are
   // looked up.
   parseText(pb, payloadType);
   assignFormatParameters(medium);
}

void Codec::parseText(ParseBuffer& pb, int payloadType)
{
   // "opus/48000/2" gives the name opus, the rate 48000 and the encoding parameters "2". With no
   // slash only the name is set and the rate stays as it was.
   pb.skipWhitespace();
   const char* anchor = pb.position();
   pb.skipToChar('/');
   pb.data(mName, anchor);
   if (!pb.eof())
   {
      pb.skipChar('/');
      mRate = static_cast<unsigned long>(pb.uInt64());
      // Passes over whatever stands between the rate and a second slash.
      pb.skipToChar('/');
   }
   // The end test must come first, as there is no character to look at there.
   if (!pb.eof() && *pb.position() == '/')
   {
      pb.skipChar('/');
      anchor = pb.position();
      pb.skipToEnd();
      pb.data(mEncodingParameters, anchor);
   }
   mPayloadType = payloadType;
   InfoLog(<< "payloadType : " << mPayloadType);
}

void Codec::assignFormatParameters(const Medium& medium)
{
   assignFormatParameters(FormatLines(medium));
}

void Codec::assignFormatParameters(const FormatLines& lines)
{
   for (int kind = 0; kind < FormatLines::Kinds; ++kind)
   {
      auto found = lines.byNumber[kind].find(static_cast<long long>(mPayloadType));
      if (found == lines.byNumber[kind].end())
      {
         continue;
      }
      if (kind == 0)
      {
         // The fmtp text is kept twice: here, and under its name in the map with the others.
         mParameters = found->second;
      }
      mFormatParameters.emplace(Data(lines.names[kind]), found->second);
   }
}

// Does for one attribute what FormatLines does for all three, scanning the medium's lines
// directly. The first line with this codec's number is taken and the scan stops.
void Codec::assignFormatParametersInternal(const Medium& medium, const Data& attributeName)
{
   if (!medium.exists(attributeName))
   {
      return;
   }
   for (const Data& value : medium.getValues(attributeName))
   {
      uint32_t number = 0;
      Data text;
      if (!FormatLines::split(value, number, text) ||
          static_cast<long long>(number) != static_cast<long long>(mPayloadType))
      {
         continue;
      }
      if (attributeName == kFmtp)
      {
         mParameters = text;
      }
      mFormatParameters.emplace(attributeName, text);
      break;
   }
}

// Payload number and fmtp text are left out, since two sides may number the same codec
// differently. Missing encoding parameters count as "1": PCMU/8000 equals PCMU/8000/1 but not
// PCMU/8000/2.
bool operator==(const Codec& lhs, const Codec& rhs)
{
   static const Data& one = *new Data("1");
   const Data& left = lhs.encodingParameters().empty() ? one : lhs.encodingParameters();
   const Data& right = rhs.encodingParameters().empty() ? one : rhs.encodingParameters();
   return isEqualNoCase(lhs.getName(), rhs.getName()) && lhs.getRate() == rhs.getRate() &&
          left == right;
}

std::ostream& operator<<(std::ostream& stream, const Codec& codec)
{
   stream << codec.getName() << '/' << codec.getRate();
   if (!codec.encodingParameters().empty())
   {
      stream << '/' << codec.encodingParameters();
   }
   return stream;
}

// ---------------------------------------------------------------------------------------
// Codec list of a medium

void Medium::buildCodecs() const
{
   // This const method changes the medium, so the first call on a shared one must not race with
   // another.
   if (mRtpMapDone)
   {
      return;
   }
   // A second run would append the codecs to mCodecs again.
   mRtpMapDone = true;

   // Collected before the lines are cleared at the end, and once for all codecs.
   const Codec::FormatLines lines(*this);
   if (exists(kRtpmap))
   {
      for (const Data& value : getValues(kRtpmap))
      {
         int number = 0;
         bool entered = false;
         try
         {
            ParseBuffer pb(value, Data("Contents"));
            const uint32_t read = pb.uInt32();
            // Without this the cast could give a negative payload type, 4294967295 becoming -1.
            if (read > static_cast<uint32_t>(std::numeric_limits<int>::max()))
            {
               pb.fail(__FILE__, __LINE__, "payload type out of range");
            }
            number = static_cast<int>(read);
            // Tells the handler that an entry may exist. If the number itself could not be read,
            // number is still 0, and erasing it would remove a valid payload 0.
            entered = true;
            Codec& codec = mRtpMap[number];
            codec.parseText(pb, number);
            codec.assignFormatParameters(lines);
         }
         catch (const ParseException& e)
         {
            ErrLog(<< "Caught exception: " << e);
            if (entered)
            {
               // The entry was created before its text was parsed, so a failure would leave a
               // codec with a name but no proper rate.
               mRtpMap.erase(number);
            }
         }
      }
   }

   const auto& staticCodecs = Codec::getStaticCodecs();
   // Formats "0 97 t38" with no rtpmap lines give PCMU as the only codec and leave "t38" here; 97,
   // known neither from a line nor from the table, goes from both lists.
   std::list<Data> kept;
   for (const Data& format : mFormats)
   {
      int number = 0;
      if (!payloadNumber(format, number))
      {
         kept.push_back(format);
         continue;
      }
      // Looked up before the static table, so an rtpmap line overrides the usual meaning of a
      // static number.
      auto mapped = mRtpMap.find(number);
      if (mapped != mRtpMap.end())
      {
         mCodecs.push_back(mapped->second);
         continue;
      }
      auto known = staticCodecs.find(number);
      if (known != staticCodecs.end())
      {
         // A copy, because the table is shared by all media and the format parameters belong to
         // this one.
         Codec codec(known->second);
         codec.assignFormatParameters(lines);
         mCodecs.push_back(codec);
      }
   }
   mFormats.swap(kept);

   // The codec lines are written from the codec list from now on. Lines that name no
   // payload number ("a=imageattr:* ...", lines of "*" or "t38") are no codec's: they stay.
   auto keep = [](const Data& value) {
      int number = 0;
      // True means the line stays: "96 mode=20" is removed, "* send" is kept.
      return !payloadNumber(leadingToken(value), number);
   };
   mAttributeHelper.clearAttributeExcept(kRtpmap, keep);
   mAttributeHelper.clearAttributeExcept(kFmtp, keep);
   mAttributeHelper.clearAttributeExcept(kImageattr, keep);
   mAttributeHelper.clearAttributeExcept(kFramesize, keep);
}

std::list<Codec>& Medium::codecs()
{
   buildCodecs();
   return mCodecs;
}

const std::list<Codec>& Medium::codecs() const
{
   buildCodecs();
   return mCodecs;
}

void Medium::addCodec(const Codec& codec)
{
   // Built first, so that the new codec comes after those from the text; otherwise a later build
   // would put them behind it.
   buildCodecs();
   mCodecs.push_back(codec);
}

void Medium::clearCodecs()
{
   // Formats and lines go as well as the list, or a build still to come would bring the codecs
   // back. Unlike buildCodecs(), this also drops format names such as "t38" and lines for "*".
   mFormats.clear();
   clearAttribute(kRtpmap);
   clearAttribute(kFmtp);
   clearAttribute(kImageattr);
   clearAttribute(kFramesize);
   mCodecs.clear();
}

const Codec& Medium::findFirstMatchingCodecs(const std::list<Codec>& codecs,
                                             Codec* matching) const
{
   const std::list<Codec>& mine = this->codecs();
   // The other list is the outer loop, so its order decides: with G729, PCMU there and PCMU, G729
   // here, the result is G729.
   for (const Codec& wanted : codecs)
   {
      for (const Codec& own : mine)
      {
         if (wanted == own)
         {
            if (matching != nullptr)
            {
               *matching = wanted;
            }
            // The reference points into this medium's list and carries its payload number, while
            // matching gets the other side's codec. It is valid only as long as that list entry
            // exists.
            return own;
         }
      }
   }
   // With no match, matching is left untouched.
   return Codec::emptyCodec();
}

const Codec& Medium::findFirstMatchingCodecs(const Medium& other, Codec* matching) const
{
   const std::list<Codec>& theirs = other.codecs();
   if (&other == this)
   {
      return theirs.empty() ? Codec::emptyCodec() : theirs.front();
   }
   return findFirstMatchingCodecs(theirs, matching);
}

// Searches by name, because the number is chosen per session, and returns the first hit. -1 cannot
// be mistaken for a parsed payload type, as buildCodecs() takes none below 0.
int Medium::findTelephoneEventPayloadType() const
{
   for (const Codec& codec : codecs())
   {
      if (codec.getName() == "telephone-event")
      {
         return codec.payloadType();
      }
   }
   return -1;
}

}  // namespace resip
