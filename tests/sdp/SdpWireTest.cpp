/*
 * Checks that the codec catalogues of an SdpCreator make a well-formed SDP body, once by parsing
 * it back with resip and once by having tshark dissect it. Both tests take their profiles from
 * Cases, start a new harness for each and get their text from BuildSdp. The media order there,
 * audio, then video if there is any, then text, is what the parsing test walks through. The
 * dissector test gathers all bodies in one capture and compares totals, and it is skipped where
 * the tool is not installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"
#include "tests/sdp/CreatorHarness.h"
#include "tests/sdp/WireUtil.h"
#include "tests/support/TempDir.h"

namespace {

using sdptest::Codec;
using sdptest::Count;
using sdptest::HaveTool;
using sdptest::Invite;
using sdptest::PcapHeader;
using sdptest::PcapRecord;
using sdptest::RunCommand;
using sdptest::CreatorHarness;
using sdptest::ProfileSetup;
using Medium = resip::SdpContents::Session::Medium;
using Media = ImsUserProfile::MEDIA_Config;

struct WireCase {
  const char* name;
  int mno;
  // Runs after mno is set and before the harness is built from the setup, so it can override
  // whatever the profile starts with; an empty function keeps the defaults.
  std::function<void(ProfileSetup&)> edit;
};

// One representative configuration per operator group.
std::vector<WireCase> Cases() {
  // The display format lists include "bogus" on purpose: a name without a format behind it must
  // not spoil the rest of the body.
  return {
      {"default operator, every codec kind", 0,
       [](ProfileSetup& s) {
         s.media.audioCodec = "EVS,AMR-WB,AMRBE-WB,AMR,AMRBE,PCMU,PCMA,DTMFWB,DTMF";
         s.media.videoCodec = "H265,H264,H263";
         s.media.displayFormat = "vga,qvga-port";
         s.media.displayFormatHevc = "vga";
       }},
      {"korean on LTE", 4,
       [](ProfileSetup& s) {
         s.impu = "sip:+821012345678@ims.example.kr";
         s.media.videoCodec = "H264,H263";
         s.media.amrMode = "0,2,4,7";
       }},
      {"korean softphone", 5,
       [](ProfileSetup& s) {
         s.softphone = true;
         s.media.videoCodec = "H265,H264";
         s.media.displayFormatHevc = "720p";
       }},
      {"carrier 54", 54, [](ProfileSetup& s) { s.media.displayFormat = "vga,720p,bogus"; }},
      {"carrier 33", 33, [](ProfileSetup& s) { s.media.displayFormat = "vga,qvga"; }},
      {"operator 12 extras", 12,
       [](ProfileSetup& s) {
         s.media.audioCodec = "AMR-WB,EXT1,EXT2,DTMFWB";
         s.media.dtmfWbPayload = 117;
       }},
      {"operator 1", 1, [](ProfileSetup&) {}},
      {"chinese with gcf", 9, [](ProfileSetup& s) { s.gcf = true; }},
      {"carrier 34", 34, [](ProfileSetup&) {}},
  };
}

// The base SDP with one medium per catalogue, as an offer would carry them.
std::string BuildSdp(SdpCreator& creator) {
  // Works on a copy, so the added media do not end up in the creator's own base SDP, which the
  // parsing test reads again for comparison.
  resip::SdpContents sdp(creator.GetBaseSdp());
  // The ports of the three media are even and two apart, following the RTP custom of leaving the
  // next odd port to RTCP.
  Medium audio("audio", 49152, 0, "RTP/AVP");
  for (const Codec& codec : creator.GetAudioCodecs()) audio.addCodec(codec);
  // The telephone-event codecs go behind the speech codecs in the same medium. The parsing test
  // joins the two lists in this order, so both places have to change together.
  for (const Codec& codec : creator.GetDtmfCodecs()) audio.addCodec(codec);
  creator.MediumApplyConfig(audio, "ptime");
  creator.MediumApplyConfig(audio, "maxptime");
  audio.addAttribute("sendrecv");
  sdp.session().addMedium(audio);
  // Without video codecs there is no video line at all, and the body has two media instead of
  // three.
  if (!creator.GetVideoCodecs().empty()) {
    Medium video("video", 49154, 0, "RTP/AVP");
    for (const Codec& codec : creator.GetVideoCodecs()) video.addCodec(codec);
    creator.MediumApplyConfig(video, "framerate");
    video.addAttribute("sendrecv");
    sdp.session().addMedium(video);
  }
  Medium text("text", 49156, 0, "RTP/AVP");
  // Redundancy codecs come before the plain text codecs, and the order of the payload types on the
  // media line expresses preference.
  for (const Codec& codec : creator.GetRedCodecs()) text.addCodec(codec);
  for (const Codec& codec : creator.GetTextCodecs()) text.addCodec(codec);
  text.addAttribute("sendrecv");
  sdp.session().addMedium(text);
  return sdp.getBodyData().str();
}

void ExpectSameCodecs(const std::list<Codec>& built, const std::list<Codec>& parsed) {
  // A fatal failure leaves only this function, so p never runs past the end of a shorter list,
  // while the caller goes on to the next medium.
  ASSERT_EQ(built.size(), parsed.size());
  auto p = parsed.begin();
  for (const Codec& b : built) {
    SCOPED_TRACE(std::to_string(b.payloadType()) + " " + b.getName().str());
    EXPECT_EQ(p->payloadType(), b.payloadType());
    EXPECT_EQ(p->getName(), b.getName());
    EXPECT_EQ(p->getRate(), b.getRate());
    EXPECT_EQ(p->encodingParameters(), b.encodingParameters());
    EXPECT_EQ(p->formatParameters(), b.formatParameters());
    EXPECT_EQ(p->parameters(), b.parameters());
    ++p;
  }
}

TEST(SdpWireTest, CatalogueSdpParsesBackUnchanged) {
  for (const WireCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    c.edit(setup);
    CreatorHarness harness(setup);
    SdpCreator& creator = harness.creator();
    const std::string text = BuildSdp(creator);

    // HeaderFieldValue points into text without copying it and resip parses on first access, so
    // text has to outlive the parsed object.
    resip::SdpContents parsed(
        resip::HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
        resip::SdpContents::getStaticType());
    // The cast selects the const accessor, which parses the body without marking it as modified.
    const resip::SdpContents::Session& session =
        static_cast<const resip::SdpContents&>(parsed).session();
    const resip::SdpContents::Session& base = creator.GetBaseSdp().session();
    EXPECT_EQ(session.origin().user(), base.origin().user());
    EXPECT_EQ(session.origin().address(), SdpCreator::BASE_SDP_ADDRESS.c_str());
    EXPECT_EQ(session.origin().addressType(), resip::SdpContents::IP6);
    EXPECT_EQ(session.name(), base.name());
    // Fatal, because the iterator below steps on without looking for the end of the list.
    ASSERT_EQ(session.media().size(), creator.GetVideoCodecs().empty() ? 2u : 3u);

    auto medium = session.media().begin();
    // A copy, since the telephone-event codecs are appended to it.
    std::list<Codec> audio = creator.GetAudioCodecs();
    audio.insert(audio.end(), creator.GetDtmfCodecs().begin(), creator.GetDtmfCodecs().end());
    ExpectSameCodecs(audio, medium->codecs());
    if (!creator.GetVideoCodecs().empty()) {
      ++medium;
      ExpectSameCodecs(creator.GetVideoCodecs(), medium->codecs());
    }
    ++medium;
    std::list<Codec> textCodecs = creator.GetRedCodecs();
    textCodecs.insert(textCodecs.end(), creator.GetTextCodecs().begin(),
                      creator.GetTextCodecs().end());
    ExpectSameCodecs(textCodecs, medium->codecs());

    // Written again from the parsed model, the body is the same text.
    resip::SdpContents again(parsed);
    // The non-const accessor marks the body as modified. Without this call resip would give back
    // the received bytes, and the comparison would hold without testing the encoder.
    again.session();
    EXPECT_EQ(again.getBodyData().str(), text);
  }
}

TEST(SdpWireTest, CatalogueSdpDecodesInTsharkWithoutWarnings) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  // A single file header followed by one record per case, so tshark has to start only once.
  std::string capture = PcapHeader();
  size_t rtpmaps = 0;
  const std::vector<WireCase> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    ProfileSetup setup;
    setup.mno = cases[i].mno;
    cases[i].edit(setup);
    CreatorHarness harness(setup);
    const std::string sdp = BuildSdp(harness.creator());
    // Counted in the generated text, so the expected number follows the catalogues when codecs are
    // added.
    rtpmaps += Count(sdp, "a=rtpmap:");
    // The index goes into both the request and the time stamp, which sets the records one second
    // apart.
    capture += PcapRecord(Invite(sdp, static_cast<int>(i)), 1767582245 + static_cast<uint32_t>(i));
  }

  zeltest::TempDir dir;
  const std::string path = dir.Write("catalogue.pcap", capture);
  int status = 0;
  // The time limit keeps a hanging tool from blocking the run. -n turns off name lookups, -d has
  // port 5060 dissected as SIP whatever the local preferences, and -V prints the full tree that
  // the searches below need.
  const std::string decoded =
      RunCommand("timeout 60 tshark -n -r '" + path + "' -d udp.port==5060,sip -V", &status);
  ASSERT_EQ(status, 0) << decoded;
  // One heading per case shows that each request was recognised as carrying SDP; a lost body would
  // lower the count.
  EXPECT_EQ(Count(decoded, "Session Description Protocol\n"), cases.size()) << decoded;
  EXPECT_EQ(Count(decoded, "Media Attribute (a): rtpmap:"), rtpmaps) << decoded;
  EXPECT_NE(decoded.find("Owner/Creator, Session Id (o): QUELMAR-IMS-UE 0 0 IN IP6 2001:db8::1"),
            std::string::npos)
      << decoded;
  // The dissector decodes no H.265 parameter-set parameter and flags each one as undecoded;
  // that is the only warning allowed.
  const size_t undecoded =
      Count(decoded, "Expert Info (Warning/Undecoded): [Unspecified media format specific");
  const size_t h265Sets = Count(decoded, "Media format specific parameters: sprop-vps=") +
                          Count(decoded, "Media format specific parameters: sprop-sps=") +
                          Count(decoded, "Media format specific parameters: sprop-pps=");
  EXPECT_EQ(undecoded, h265Sets) << decoded;
  // This shorter prefix matches warnings of every group, so equal counts leave no room for one of
  // another kind.
  EXPECT_EQ(Count(decoded, "Expert Info (Warning"), undecoded) << decoded;
  EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
}

}  // namespace
