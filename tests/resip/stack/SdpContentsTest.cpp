#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "rutil/ParseBuffer.h"
#include "tests/support/TempDir.h"

using resip::Data;
using resip::HeaderFieldValue;
using resip::ParseException;
using resip::SdpContents;
using Session = resip::SdpContents::Session;
using Medium = resip::SdpContents::Session::Medium;
using Codec = resip::SdpContents::Session::Codec;
using Connection = resip::SdpContents::Session::Connection;

namespace
{

// A received body over its own copy of the text, parsed on first access.
class ReceivedSdp
{
public:
   explicit ReceivedSdp(const std::string& text)
      : mText(text),
        mBody(HeaderFieldValue(mText.data(), static_cast<unsigned int>(mText.size())),
              SdpContents::getStaticType())
   {
   }
   const Session& session() const { return mBody.session(); }
   SdpContents& body() { return mBody; }

   std::string encoded() const
   {
      std::ostringstream out;
      mBody.encodeParsed(out);
      return out.str();
   }

private:
   std::string mText;
   SdpContents mBody;
};

std::string encode(const Session& session)
{
   std::ostringstream out;
   session.encode(out);
   return out.str();
}

const Medium& mediumAt(const Session& session, size_t index)
{
   auto it = session.media().begin();
   std::advance(it, static_cast<long>(index));
   return *it;
}

std::vector<Data> values(const std::list<Data>& list)
{
   return std::vector<Data>(list.begin(), list.end());
}

std::vector<Data> addresses(const std::list<Connection>& connections)
{
   std::vector<Data> out;
   for (const auto& c : connections)
   {
      out.push_back(c.address());
   }
   return out;
}

// Name/rate/payload of each codec, e.g. "AMR-WB/16000/1:97".
std::vector<std::string> codecSummary(const Medium& medium)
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

struct CorpusCase
{
   const char* file;
   const char* expected;  // nullptr: written back exactly as read
   std::function<void(const Session&)> inspect;
};

const std::vector<CorpusCase>& corpus()
{
   static const std::vector<CorpusCase> cases = {
      {"audio-amr.sdp", nullptr,
       [](const Session& s) {
          EXPECT_EQ(s.origin().sessionId(), 1234567890ULL);
          EXPECT_EQ(s.connection().address(), "10.10.1.5");
          ASSERT_EQ(s.bandwidths().size(), 3u);
          EXPECT_EQ(s.bandwidths().front().modifier(), "AS");
          EXPECT_EQ(s.bandwidths().front().value(), 41u);
          ASSERT_EQ(s.media().size(), 1u);
          const Medium& audio = mediumAt(s, 0);
          EXPECT_EQ(audio.name(), "audio");
          EXPECT_EQ(audio.port(), 49152u);
          EXPECT_EQ(audio.protocol(), "RTP/AVP");
          EXPECT_EQ(values(audio.formats()), (std::vector<Data>{"97", "98", "8", "101"}));
          EXPECT_EQ(codecSummary(audio),
                    (std::vector<std::string>{"AMR-WB/16000/1:97", "AMR/8000/1:98",
                                              "PCMA/8000:8", "telephone-event/8000:101"}));
          const Codec& amrwb = audio.codecs().front();
          EXPECT_EQ(amrwb.parameters(), "mode-change-capability=2;max-red=0");
          EXPECT_EQ(amrwb.formatParameters().at("fmtp"), "mode-change-capability=2;max-red=0");
          EXPECT_EQ(audio.findTelephoneEventPayloadType(), 101);
          EXPECT_TRUE(audio.formats().empty());
          EXPECT_EQ(addresses(audio.getConnections()), (std::vector<Data>{"10.10.1.5"}));
          EXPECT_TRUE(audio.existsInMedium("sendrecv"));
          EXPECT_EQ(values(audio.getValues("ptime")), (std::vector<Data>{"20"}));
       }},
      {"video-h264.sdp", nullptr,
       [](const Session& s) {
          ASSERT_EQ(s.media().size(), 2u);
          const Medium& audio = mediumAt(s, 0);
          EXPECT_TRUE(audio.exists("sendrecv"));
          EXPECT_FALSE(audio.existsInMedium("sendrecv"));
          EXPECT_EQ(codecSummary(audio),
                    (std::vector<std::string>{"PCMU/8000:0", "PCMA/8000:8"}));
          const Medium& video = mediumAt(s, 1);
          ASSERT_EQ(video.bandwidths().size(), 2u);
          EXPECT_EQ(video.bandwidths().back().modifier(), "TIAS");
          EXPECT_EQ(video.bandwidths().back().value(), 900000u);
          EXPECT_EQ(codecSummary(video),
                    (std::vector<std::string>{"H264/90000:99", "H264/90000:100"}));
          const Codec& first = video.codecs().front();
          EXPECT_EQ(first.formatParameters().size(), 3u);
          EXPECT_EQ(first.formatParameters().at("imageattr"),
                    "send [x=640,y=480] recv [x=640,y=480]");
          EXPECT_EQ(first.formatParameters().at("framesize"), "640-480");
          // The wildcard image attribute belongs to no payload and stays out of the codecs.
          EXPECT_EQ(video.codecs().back().formatParameters().count("imageattr"), 0u);
          EXPECT_EQ(values(video.getValues("rtcp-fb")), (std::vector<Data>{"* nack"}));
       }},
      {"preconditions.sdp", nullptr,
       [](const Session& s) {
          const Medium& audio = mediumAt(s, 0);
          EXPECT_EQ(values(audio.getValues("curr")),
                    (std::vector<Data>{"qos local none", "qos remote none"}));
          EXPECT_EQ(values(audio.getValues("des")),
                    (std::vector<Data>{"qos mandatory local sendrecv",
                                       "qos optional remote sendrecv"}));
          EXPECT_EQ(codecSummary(audio), (std::vector<std::string>{
                                            "AMR-WB/16000:104", "telephone-event/16000:110"}));
       }},
      {"srtp-crypto.sdp", nullptr,
       [](const Session& s) {
          const Medium& audio = mediumAt(s, 0);
          EXPECT_EQ(audio.protocol(), "RTP/SAVP");
          ASSERT_EQ(audio.getValues("crypto").size(), 2u);
          EXPECT_EQ(audio.getValues("crypto").front(),
                    "1 AES_CM_128_HMAC_SHA1_80 "
                    "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4");
          EXPECT_EQ(codecSummary(audio),
                    (std::vector<std::string>{"PCMU/8000:0", "opus/48000/2:96"}));
       }},
      {"msrp.sdp", nullptr,
       [](const Session& s) {
          const Medium& msrp = mediumAt(s, 0);
          EXPECT_EQ(msrp.protocol(), "TCP/MSRP");
          EXPECT_TRUE(msrp.codecs().empty());
          EXPECT_EQ(values(msrp.formats()), (std::vector<Data>{"*"}));
          EXPECT_EQ(values(msrp.getValues("path")),
                    (std::vector<Data>{"msrp://198.51.100.7:7394/s111271;tcp"}));
       }},
      {"t38.sdp", nullptr,
       [](const Session& s) {
          const Medium& image = mediumAt(s, 0);
          EXPECT_EQ(image.name(), "image");
          EXPECT_TRUE(image.codecs().empty());
          EXPECT_EQ(values(image.formats()), (std::vector<Data>{"t38"}));
          EXPECT_EQ(values(image.getValues("T38MaxBitRate")), (std::vector<Data>{"14400"}));
       }},
      {"ipv6.sdp", nullptr,
       [](const Session& s) {
          EXPECT_EQ(s.origin().addressType(), SdpContents::IP6);
          EXPECT_EQ(s.origin().address(), "2001:db8::1");
          EXPECT_EQ(s.connection().addressType(), SdpContents::IP6);
          const Medium& audio = mediumAt(s, 0);
          EXPECT_EQ(addresses(audio.getConnections()), (std::vector<Data>{"2001:db8::2"}));
          EXPECT_EQ(audio.connections().front().addressType(), SdpContents::IP6);
          EXPECT_EQ(codecSummary(audio),
                    (std::vector<std::string>{"PCMU/8000:0", "telephone-event/8000:101"}));
       }},
      // The blank before the comment stays with the address, so it is written twice.
      {"repeat-times.sdp", "repeat-times.expected",
       [](const Session& s) {
          EXPECT_EQ(s.name(), "SDP Seminar");
          EXPECT_EQ(s.information(), "A Seminar on the session description protocol");
          ASSERT_EQ(s.emails().size(), 1u);
          EXPECT_EQ(s.emails().front().address(), "mjh@isi.edu ");
          EXPECT_EQ(s.emails().front().freeText(), "Mark Handley");
          ASSERT_EQ(s.phones().size(), 1u);
          EXPECT_EQ(s.phones().front().number(), "+1 617 555 6011");
          EXPECT_EQ(s.connection().ttl(), 127u);
          ASSERT_EQ(s.times().size(), 2u);
          const auto& first = s.times().front();
          EXPECT_EQ(first.start(), 2873397496u);
          ASSERT_EQ(first.repeats().size(), 1u);
          EXPECT_EQ(first.repeats().front().interval(), 604800u);
          EXPECT_EQ(first.repeats().front().duration(), 3600u);
          EXPECT_EQ(first.repeats().front().offsets(), (std::list<int>{0, 90000}));
          ASSERT_EQ(s.timezones().adjustments().size(), 2u);
          EXPECT_EQ(s.timezones().adjustments().front().time(), 2882844526u);
          EXPECT_EQ(s.timezones().adjustments().front().offset(), -3600);
          EXPECT_EQ(s.encryption().method(), Session::Encryption::Prompt);
          ASSERT_EQ(s.media().size(), 3u);
          EXPECT_EQ(values(mediumAt(s, 2).formats()), (std::vector<Data>{"wb"}));
          EXPECT_TRUE(mediumAt(s, 1).exists("recvonly"));
       }},
      {"multi-media.sdp", nullptr,
       [](const Session& s) {
          ASSERT_EQ(s.media().size(), 4u);
          EXPECT_TRUE(s.connection().address().empty());
          const Medium& g729 = mediumAt(s, 0);
          EXPECT_EQ(g729.codecs().front().parameters(), "annexb=no");
          EXPECT_EQ(mediumAt(s, 1).port(), 0u);
          EXPECT_EQ(codecSummary(mediumAt(s, 2)),
                    (std::vector<std::string>{"t140/1000:98", "red/1000:100"}));
          const Medium& multicast = mediumAt(s, 3);
          EXPECT_EQ(multicast.multicast(), 2u);
          EXPECT_EQ(multicast.connections().front().ttl(), 127u);
          EXPECT_EQ(multicast.encryption().method(), Session::Encryption::Base64);
          EXPECT_EQ(multicast.encryption().key(), "c2VjcmV0");
       }},
      {"lf-only.sdp", "lf-only.expected",
       [](const Session& s) {
          const Medium& audio = mediumAt(s, 0);
          EXPECT_EQ(audio.multicast(), 2u);
          EXPECT_EQ(values(audio.formats()), (std::vector<Data>{"0", "8"}));
       }},
      {"rfc-typed.sdp", "rfc-typed.expected",
       [](const Session& s) {
          EXPECT_EQ(Data::from(s.uri()), "http://www.example.com/seminars/sdp.pdf");
          ASSERT_EQ(s.emails().size(), 1u);
          EXPECT_EQ(s.emails().front().address(), "j.doe@example.com");
          EXPECT_EQ(s.emails().front().freeText(), "Jane Doe ");
          const auto& repeat = s.times().front().repeats().front();
          EXPECT_EQ(repeat.interval(), 604800u);
          EXPECT_EQ(repeat.offsets(), (std::list<int>{0, 90000}));
          const Medium& video = mediumAt(s, 0);
          EXPECT_EQ(addresses(video.connections()),
                    (std::vector<Data>{"224.2.1.1", "224.2.1.2", "224.2.1.3"}));
          for (const auto& c : video.connections())
          {
             EXPECT_EQ(c.ttl(), 127u);
          }
       }},
      {"minimal-no-time.sdp", "minimal-no-time.expected",
       [](const Session& s) {
          EXPECT_TRUE(s.times().empty());
          EXPECT_TRUE(s.media().empty());
       }},
   };
   return cases;
}

class SdpCorpus : public ::testing::TestWithParam<CorpusCase>
{
};

TEST_P(SdpCorpus, ParsesInspectsAndWritesBack)
{
   const CorpusCase& c = GetParam();
   const std::string text = zeltest::ReadTestData(std::string("sdp/") + c.file);
   const std::string expected =
      c.expected ? zeltest::ReadTestData(std::string("sdp/") + c.expected) : text;

   ReceivedSdp sdp(text);
   ASSERT_NO_THROW(sdp.session());
   EXPECT_EQ(sdp.encoded(), expected);

   // Unchanged, the body goes out as received.
   std::ostringstream raw;
   sdp.body().encode(raw);
   EXPECT_EQ(raw.str(), text);

   // A copy writes the same; then the model is looked into (which builds codec lists).
   const SdpContents copy(sdp.body());
   EXPECT_EQ(encode(copy.session()), expected);
   c.inspect(copy.session());

   // Once the codec lists are built the output is still a description that reads back
   // to the same codecs.
   const std::string rebuilt = encode(copy.session());
   ReceivedSdp again(rebuilt);
   ASSERT_NO_THROW(again.session());
   ASSERT_EQ(again.session().media().size(), copy.session().media().size());
   auto mine = copy.session().media().begin();
   for (const Medium& theirs : again.session().media())
   {
      EXPECT_EQ(codecSummary(theirs), codecSummary(*mine));
      EXPECT_EQ(values(theirs.formats()), values(mine->formats()));
      ++mine;
   }
}

INSTANTIATE_TEST_SUITE_P(Corpus, SdpCorpus, ::testing::ValuesIn(corpus()),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                            std::string name = info.param.file;
                            for (char& ch : name)
                            {
                               if (!isalnum(static_cast<unsigned char>(ch)))
                               {
                                  ch = '_';
                               }
                            }
                            return name;
                         });

TEST(SdpCodecs, BuiltListIsWrittenAsCodecLinesBeforeOtherAttributes)
{
   ReceivedSdp sdp(zeltest::ReadTestData("sdp/video-h264.sdp"));
   const Medium& video = mediumAt(sdp.session(), 1);
   video.codecs();
   const std::string out = encode(sdp.session());
   const std::string expectedVideo =
      "m=video 50002 RTP/AVPF 99 100\r\n"
      "b=AS:960\r\n"
      "b=TIAS:900000\r\n"
      "a=rtpmap:99 H264/90000\r\n"
      "a=fmtp:99 profile-level-id=42e01f;packetization-mode=1\r\n"
      "a=framesize:99 640-480\r\n"
      "a=imageattr:99 send [x=640,y=480] recv [x=640,y=480]\r\n"
      "a=rtpmap:100 H264/90000\r\n"
      "a=fmtp:100 profile-level-id=42e00d;packetization-mode=0\r\n"
      "a=imageattr:* send [x=320,y=240]\r\n"
      "a=rtcp-fb:* nack\r\n"
      "a=recvonly\r\n";
   ASSERT_GE(out.size(), expectedVideo.size());
   EXPECT_EQ(out.substr(out.size() - expectedVideo.size()), expectedVideo);
   for (const auto& attribute : video.attributeHelper().attributes())
   {
      EXPECT_NE(attribute.first, "rtpmap");
      EXPECT_NE(attribute.first, "fmtp");
      EXPECT_NE(attribute.first, "framesize");
   }
}

// Attributes read by name after a parse see what was parsed and every change made before
// and after the first such read, in order.
TEST(SdpAttributes, ReadsByNameFollowParsedAndChangedAttributes)
{
   ReceivedSdp sdp("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                   "a=x:1\r\na=y\r\na=x:2\r\n"
                   "m=audio 49170 RTP/AVP 0\r\na=ptime:20\r\na=sendrecv\r\n");
   Session& session = sdp.body().session();
   session.addAttribute("z", "3");
   EXPECT_TRUE(session.exists("x"));
   EXPECT_FALSE(session.exists("w"));
   EXPECT_EQ((std::vector<Data>{"1", "2"}), values(session.getValues("x")));
   EXPECT_EQ((std::vector<Data>{""}), values(session.getValues("y")));
   EXPECT_EQ((std::vector<Data>{"3"}), values(session.getValues("z")));
   session.addAttribute("x", "4");
   EXPECT_EQ((std::vector<Data>{"1", "2", "4"}), values(session.getValues("x")));
   session.clearAttribute("x");
   EXPECT_FALSE(session.exists("x"));
   std::vector<Data> names;
   for (const auto& attribute : session.attributeHelper().attributes())
   {
      names.push_back(attribute.first);
   }
   EXPECT_EQ((std::vector<Data>{"y", "z"}), names);

   Medium& audio = session.media().front();
   audio.clearAttribute("sendrecv");
   EXPECT_FALSE(audio.exists("sendrecv"));
   EXPECT_EQ((std::vector<Data>{"20"}), values(audio.getValues("ptime")));
   EXPECT_NE(std::string::npos, sdp.encoded().find("a=ptime:20\r\n"));
   EXPECT_EQ(std::string::npos, sdp.encoded().find("a=sendrecv"));
}

}  // namespace
