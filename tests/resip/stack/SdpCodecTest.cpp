#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "rutil/CaptureLogger.h"
#include "rutil/ParseBuffer.h"
#include "tests/support/TempDir.h"

using resip::Data;
using resip::SdpContents;
using Session = resip::SdpContents::Session;
using Medium = resip::SdpContents::Session::Medium;
using Codec = resip::SdpContents::Session::Codec;

namespace
{

const std::string kHead = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

Session parse(const std::string& text)
{
   Session session;
   resip::ParseBuffer pb(text.data(), text.size(), Data("Contents"));
   session.parse(pb);
   return session;
}

std::string encode(const Session& session)
{
   std::ostringstream out;
   session.encode(out);
   return out.str();
}

std::vector<std::string> summary(const Medium& medium)
{
   std::vector<std::string> out;
   for (const Codec& codec : medium.codecs())
   {
      std::ostringstream s;
      s << codec << ':' << codec.payloadType();
      out.push_back(s.str());
   }
   return out;
}

std::vector<Data> formats(const Medium& medium)
{
   return std::vector<Data>(medium.formats().begin(), medium.formats().end());
}

TEST(SdpCodec, StaticPayloadTable)
{
   const auto& table = Codec::getStaticCodecs();
   EXPECT_EQ(table.size(), 24u);
   EXPECT_EQ(&table, &Codec::getStaticCodecs());
   for (const auto& entry : table)
   {
      EXPECT_EQ(entry.second.payloadType(), entry.first);
      EXPECT_TRUE(entry.second.encodingParameters().empty());
   }
   EXPECT_EQ(table.at(10).getName(), "L16-2");
   EXPECT_EQ(table.at(10).getRate(), 44100u);
   EXPECT_EQ(table.at(6).getRate(), 16000u);
   EXPECT_EQ(table.count(2), 0u);
   EXPECT_EQ(Codec::ULaw_8000.payloadType(), 0);
   EXPECT_EQ(Codec::TelephoneEvent.payloadType(), 101);
   EXPECT_EQ(Codec::FrfDialedDigit.getName(), "frf-dialed-event");
}

TEST(SdpCodec, EqualityIgnoresCaseAndTreatsNoChannelsAsOne)
{
   const Session s = parse(kHead + "m=audio 1 RTP/AVP 97\r\na=rtpmap:97 AMR-WB/16000/1\r\n");
   const Codec& read = s.media().front().codecs().front();
   EXPECT_EQ(read.getName(), "AMR-WB");
   EXPECT_EQ(read.getRate(), 16000u);
   EXPECT_EQ(read.encodingParameters(), "1");
   EXPECT_EQ(read, Codec("amr-wb", 16000, Data(), Data()));
   EXPECT_NE(read, Codec("AMR-WB", 8000, Data(), Data()));
   EXPECT_NE(read, Codec("AMR-WB", 16000, Data(), Data("2")));
   // Payload type and parameters do not count.
   Codec other("AMR-WB", 96, 16000);
   other.parameters() = "mode-set=1";
   EXPECT_EQ(read, other);

   std::ostringstream text;
   text << Codec("opus", 48000, Data(), Data("2")) << ' ' << Codec::ULaw_8000;
   EXPECT_EQ(text.str(), "opus/48000/2 PCMU/8000");
}

TEST(SdpCodec, FormatsBecomeCodecs)
{
   // Static payloads without rtpmap lines.
   const Session plain = parse(kHead + "m=audio 49170 RTP/AVP 0 8 18\r\n");
   EXPECT_EQ(summary(plain.media().front()),
             (std::vector<std::string>{"PCMU/8000:0", "PCMA/8000:8", "G729/8000:18"}));

   // A dynamic payload without rtpmap gives no codec and its format goes.
   const Session dynamic = parse(kHead + "m=audio 1 RTP/AVP 97 0\r\n");
   EXPECT_EQ(summary(dynamic.media().front()), (std::vector<std::string>{"PCMU/8000:0"}));
   EXPECT_TRUE(dynamic.media().front().formats().empty());
   EXPECT_NE(encode(dynamic).find("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"),
             std::string::npos);

   // A malformed rtpmap line is skipped; its payload falls back to the static table.
   const Session bad = parse(kHead +
                             "m=audio 1 RTP/AVP 0 96 8\r\na=rtpmap:0 PCMU/fast\r\n"
                             "a=rtpmap:x foo/8000\r\na=rtpmap:96 foo/bar\r\na=rtpmap:8 PCMA/8000\r\n");
   EXPECT_EQ(summary(bad.media().front()),
             (std::vector<std::string>{"PCMU/8000:0", "PCMA/8000:8"}));
   EXPECT_EQ(bad.media().front().rtpMap().count(96), 0u);
}

// Format tokens that are not payload numbers are never codecs, and the medium is written
// as it was read, also after its codec list was built.
TEST(SdpCodec, NonNumericFormatsStayFormats)
{
   struct Case
   {
      const char* file;
      std::vector<Data> formats;
   };
   const std::vector<Case> cases = {
      {"msrp.sdp", {"*"}},
      {"t38.sdp", {"t38"}},
   };
   for (const Case& c : cases)
   {
      const std::string text = zeltest::ReadTestData(std::string("sdp/") + c.file);
      const Session s = parse(text);
      const Medium& medium = s.media().front();
      EXPECT_TRUE(medium.codecs().empty()) << c.file;
      EXPECT_EQ(formats(medium), c.formats) << c.file;
      EXPECT_EQ(medium.findTelephoneEventPayloadType(), -1);
      EXPECT_EQ(medium.findFirstMatchingCodecs({Codec::ULaw_8000}).payloadType(), -1);
      EXPECT_EQ(encode(s), text) << c.file;
   }

   // Odd tokens, and codec lines that name a format rather than a payload number.
   const std::string text = kHead +
                            "m=application 9 UDP/BFCP * 12abc 0x1\r\n"
                            "a=fmtp:* floorctrl=c-s\r\n"
                            "a=rtpmap:* none\r\n";
   const Session mixed = parse(text);
   EXPECT_TRUE(mixed.media().front().codecs().empty());
   EXPECT_EQ(formats(mixed.media().front()), (std::vector<Data>{"*", "12abc", "0x1"}));
   EXPECT_EQ(encode(mixed), text);
}

TEST(SdpCodec, FormatAttributesGatheredPerPayload)
{
   const Session s = parse(kHead +
                           "a=fmtp:0 session-level\r\n"
                           "m=audio 1 RTP/AVP 97 0\r\n"
                           "a=rtpmap:97 AMR/8000\r\n"
                           "a=fmtp:97 mode-set=0,2\r\n"
                           "a=fmtp:97 mode-set=7\r\n"
                           "a=imageattr:97 send [x=320,y=240]\r\n"
                           "a=framesize:97 320-240\r\n"
                           "a=imageattr:* recv [x=1,y=1]\r\n"
                           "m=audio 2 RTP/AVP 0\r\n");
   const Medium& first = s.media().front();
   const Codec& amr = first.codecs().front();
   EXPECT_EQ(amr.parameters(), "mode-set=0,2");
   ASSERT_EQ(amr.formatParameters().size(), 3u);
   EXPECT_EQ(amr.formatParameters().at("imageattr"), "send [x=320,y=240]");
   // The medium has fmtp lines of its own, so the session's do not reach payload 0 here.
   EXPECT_TRUE(first.codecs().back().parameters().empty());

   // The second medium has no fmtp: the session-level line applies.
   const Medium& second = s.media().back();
   EXPECT_EQ(second.codecs().front().parameters(), "session-level");

   const std::string out = encode(s);
   EXPECT_NE(out.find("t=0 0\r\na=fmtp:0 session-level\r\nm=audio 1"), std::string::npos) << out;
   EXPECT_NE(out.find("m=audio 1 RTP/AVP 97 0\r\n"
                      "a=rtpmap:97 AMR/8000\r\n"
                      "a=fmtp:97 mode-set=0,2\r\n"
                      "a=framesize:97 320-240\r\n"
                      "a=imageattr:97 send [x=320,y=240]\r\n"
                      "a=rtpmap:0 PCMU/8000\r\n"
                      "a=imageattr:* recv [x=1,y=1]\r\n"
                      "m=audio 2 RTP/AVP 0\r\n"
                      "a=rtpmap:0 PCMU/8000\r\n"
                      "a=fmtp:0 session-level\r\n"),
             std::string::npos)
      << out;
}

TEST(SdpCodec, Searches)
{
   const Session s = parse(kHead +
                           "m=audio 1 RTP/AVP 98 97 101\r\n"
                           "a=rtpmap:98 AMR/8000\r\n"
                           "a=rtpmap:97 AMR-WB/16000\r\n"
                           "a=rtpmap:101 telephone-event/8000\r\n"
                           "m=audio 2 RTP/AVP 100\r\n"
                           "a=rtpmap:100 TELEPHONE-EVENT/8000\r\n"
                           "m=audio 3 RTP/AVP 96\r\n");
   const Medium& medium = s.media().front();
   EXPECT_EQ(medium.findTelephoneEventPayloadType(), 101);
   auto second = std::next(s.media().begin());
   EXPECT_EQ(second->findTelephoneEventPayloadType(), -1);

   // The order of the given list decides.
   const std::list<Codec> offer = {Codec("AMR-WB", 16000, Data(), Data()),
                                   Codec("AMR", 8000, Data(), Data())};
   Codec matching("unchanged", 1, 1);
   const Codec& hit = medium.findFirstMatchingCodecs(offer, &matching);
   EXPECT_EQ(hit.getName(), "AMR-WB");
   EXPECT_EQ(hit.payloadType(), 97);
   EXPECT_EQ(matching.payloadType(), -1);  // the offered codec was copied in
   EXPECT_EQ(matching.getName(), "AMR-WB");

   Codec untouched("unchanged", 1, 1);
   EXPECT_EQ(medium.findFirstMatchingCodecs({Codec::G729_8000}, &untouched).payloadType(), -1);
   EXPECT_EQ(untouched.getName(), "unchanged");

   EXPECT_EQ(medium.findFirstMatchingCodecs(medium).payloadType(), 98);
   EXPECT_EQ(second->findFirstMatchingCodecs(medium).getName(), "TELEPHONE-EVENT");
   const Medium& empty = s.media().back();
   EXPECT_EQ(empty.findFirstMatchingCodecs(empty).payloadType(), -1);
   EXPECT_EQ(empty.findFirstMatchingCodecs(medium).payloadType(), -1);
}

TEST(SdpCodec, ListStateAndRebuild)
{
   Session s = parse(kHead + "m=audio 1 RTP/AVP 0 97\r\na=rtpmap:97 AMR/8000\r\na=ptime:20\r\n");
   Medium& medium = s.media().front();
   EXPECT_FALSE(medium.codecsBuilt());
   EXPECT_EQ(summary(medium).size(), 2u);
   EXPECT_TRUE(medium.codecsBuilt());
   EXPECT_FALSE(medium.existsInMedium("rtpmap"));
   EXPECT_TRUE(medium.existsInMedium("ptime"));

   // clearCodecs then addCodec: only the added payload remains.
   medium.clearCodecs();
   medium.addCodec(Codec("AMR-WB", 104, 16000));
   EXPECT_EQ(summary(medium), (std::vector<std::string>{"AMR-WB/16000:104"}));
   EXPECT_NE(encode(s).find("m=audio 1 RTP/AVP 104\r\na=rtpmap:104 AMR-WB/16000\r\na=ptime:20\r\n"),
             std::string::npos);

   // A session-level rtpmap added later rebuilds the list on the next look.
   Session other = parse(kHead + "m=audio 1 RTP/AVP 0\r\n");
   Medium& late = other.media().front();
   EXPECT_EQ(summary(late), (std::vector<std::string>{"PCMU/8000:0"}));
   late.addFormat("96");
   EXPECT_EQ(summary(late).size(), 1u);  // built already: the new format waits
   other.addAttribute("rtpmap", "96 opus/48000/2");
   EXPECT_FALSE(late.codecsBuilt());
   EXPECT_EQ(summary(late), (std::vector<std::string>{"PCMU/8000:0", "opus/48000/2:96"}));
   EXPECT_TRUE(late.formats().empty());

   // A copied medium carries the codec state with it.
   const Medium copy(late);
   EXPECT_TRUE(copy.codecsBuilt());
   EXPECT_EQ(summary(copy), summary(late));
}

}  // namespace

namespace
{

TEST(SdpLog, DiagnosticsGoToTheSdpArea)
{
   resip::CaptureLogger capture;
   resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr, &capture);

   const Session s = parse("v=0\r\no=- abc 1 IN IP4 10.0.0.1\r\ns=-\r\nt=0 0\r\n"
                           "m=audio 1 RTP/AVP 97 96\r\n"
                           "a=rtpmap:97 AMR/8000\r\n"
                           "a=rtpmap:96 AMR/fast\r\n"
                           "a=fmtp:* any\r\n");
   EXPECT_TRUE(capture.contains(resip::Log::Warning, "Exception parsing origin sessionid: "));
   s.media().front().codecs();
   EXPECT_TRUE(capture.contains(resip::Log::Info, "payloadType : 97"));
   EXPECT_TRUE(capture.contains(resip::Log::Info, "Caught exception when parsing a=fmtp: "));
   EXPECT_TRUE(capture.contains(resip::Log::Err, "Caught exception: "));
   for (const auto& entry : capture.entries())
   {
      EXPECT_EQ(entry.subsystem, "RESIP:SDP");
   }

   resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test");
}

}  // namespace
