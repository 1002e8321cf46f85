/*
 * Checks how SdpCreator fills the video part of an offer, from the codec list down to single fmtp
 * parameters. Most tests fill an OfferSetup, construct an OfferHarness from it, run one creator
 * step on a Medium and compare what that step wrote with a table of expected strings. Two tests go
 * through a whole Offer, because the session around the medium matters there. Expected lists are
 * compared in order, so a changed order of codecs or lines fails as well as a changed value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sdp/OfferHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using sdptest::Find;
using sdptest::Medium;
using sdptest::OfferHarness;
using sdptest::OfferSetup;
using sdptest::Values;
using Codec = resip::SdpContents::Session::Codec;

const char* const kLte = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";
const char* const k3g = "3GPP-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";
const char* const kWifi = "IEEE-802.11; i-wlan-node-id=000000000000";

// "name level" per codec; level -1 for codecs without a profile-level-id.
std::vector<std::string> Describe(const Medium& medium) {
  // The codecs stay in the order of the medium, which is the order of preference in an m= line, so
  // comparing the result also checks which codec is preferred.
  std::vector<std::string> out;
  for (const Codec& c : medium.codecs()) {
    // The level is a plain number of tenths: "H264 12" stands for level 1.2 and "H264 31" for
    // level 3.1.
    out.push_back(c.getName().str() + " " + std::to_string(GetH264CodecLevel(c)));
  }
  return out;
}

// One row of settings with the result expected from them. H265 takes its sizes from a list of its
// own, so a row that offers H265 fills displayFormatHevc as well as displayFormat.
struct VideoCase {
  const char* name;
  int mno;
  bool softphone;
  const char* pani;
  std::string videoCodec;
  std::string displayFormat;
  std::string displayFormatHevc;
  std::vector<std::string> codecs;
  std::vector<std::string> framerate;
};

TEST(VideoOfferTest, VideoCodecsPerDisplayFormatAndCarrier) {
  // Where H264 is offered, each size in displayFormat gives two entries: "vga,qvga" gives four,
  // and the three sizes of the softphone on Wi-Fi give six. The same softphone on LTE keeps just
  // the two of level 12. The access type matters for carrier 4 too: on 3G the H264 entries go and
  // the frame rate falls from 15 to 7.
  const std::vector<VideoCase> cases = {
      {"default, vga and qvga", 0, false, kLte, "H264", "vga,qvga", "",
       {"H264 11", "H264 11", "H264 11", "H264 11"}, {"30"}},
      {"h265 before h264", 0, false, kLte, "H265,H264", "vga", "vga",
       {"H265 -1", "H265 -1", "H264 11", "H264 11"}, {"30"}},
      {"korean on lte, every codec", 4, false, kLte, "H264,H263", "vga", "",
       {"H264 22", "H264 22", "H263 -1"}, {"15"}},
      {"korean on 3g, no h264", 4, false, k3g, "H264,H263", "vga", "", {"H263 -1"}, {"7"}},
      {"softphone on lte: only level 1.2 h264", 0, true, kLte, "H265,H264,H263",
       "vga,720p,qvga-port", "vga", {"H264 12", "H264 12"}, {"30"}},
      {"softphone on wifi: every h264, no h265 or h263", 0, true, kWifi, "H265,H264,H263",
       "vga,720p,qvga-port", "vga",
       {"H264 12", "H264 12", "H264 31", "H264 31", "H264 11", "H264 11"}, {"30"}},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.mno = c.mno;
    s.softphone = c.softphone;
    s.pani = c.pani;
    // The carrier 4 rows also get a +82 identity; the other rows keep the one OfferSetup starts
    // with.
    if (c.mno == 4) s.impu = "sip:+821012345678@ims.example.kr";
    s.media.videoCodec = c.videoCodec;
    s.media.displayFormat = c.displayFormat;
    s.media.displayFormatHevc = c.displayFormatHevc;
    OfferHarness h(s);
    Medium video;
    // Creating the medium and adding its codecs are enough to produce both values checked below;
    // no complete offer is built.
    h.creator().MediumCreate(video, "video", -1, "unknown");
    h.creator().MediumAddVideoCodec(video);
    EXPECT_EQ(Describe(video), c.codecs);
    // The expected list has one element, so framerate is written once for the medium, not once per
    // codec.
    EXPECT_EQ(Values(video, "framerate"), c.framerate);
  }
}

TEST(VideoOfferTest, VideoBandwidthPerCarrier) {
  // The as field is checked twice: in the BW_list that is returned and in the b=AS line written to
  // the medium.
  struct Case {
    const char* name;
    int mno;
    bool softphone;
    std::string ipType;
    std::vector<Codec> codecs;
    int as;
  };
  // h264("42C00C") gives a codec with "profile-level-id=42C00C;packetization-mode=1". The image
  // size is passed separately, because the carrier 4 rows choose their AS by it.
  auto h264 = [](const char* profileLevelId, const char* imageattr = "") {
    return sdptest::MakeCodec("H264", std::string("profile-level-id=") + profileLevelId +
                                          ";packetization-mode=1",
                              imageattr);
  };
  // For carrier 9 the highest level decides, wherever it stands in the list: 0C, 0D and 1F are 12,
  // 13 and 31, and 31 gives 1697. With 0C and 14 the highest is 20, which has no entry, so the
  // configured 960 stays. The carrier 4 rows don't use the configured 960: 320x240 gives 399 over
  // IPv6, 176x144 gives 48 over IPv4, and a medium without codecs gets the same 639 as 640x480.
  const std::vector<Case> cases = {
      {"configured", 0, false, "ipv4", {h264("42C00C")}, 960},
      {"carrier 9 highest level", 9, false, "ipv4",
       {h264("42C00C"), h264("42C00D"), h264("42C01F")}, 1697},
      {"carrier 9 level without a table entry", 9, false, "ipv4",
       {h264("42C00C"), h264("42C014")}, 960},
      {"korean h263 over ipv6", 4, false, "ipv6", {sdptest::MakeCodec("H263", "profile=0")}, 66},
      {"korean qvga over ipv6", 4, false, "ipv6",
       {h264("42C00C", "send [x=320,y=240] recv [x=320,y=240]")}, 399},
      {"korean qcif over ipv4", 4, false, "ipv4",
       {h264("42C00C", "send [x=176,y=144] recv [x=176,y=144]")}, 48},
      {"korean other size over ipv4", 4, false, "ipv4",
       {h264("42C01E", "send [x=640,y=480] recv [x=640,y=480]")}, 639},
      {"korean without codec", 4, false, "ipv4", {}, 639},
      {"softphone vga raised to 700", 0, true, "ipv4",
       {h264("42C01E", "send [x=640,y=480] recv [x=640,y=480]")}, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.mno = c.mno;
    s.softphone = c.softphone;
    s.ipType = c.ipType;
    // The softphone starts from 500, so the 700 expected for it can't be the configured value
    // passed through.
    s.media.videoAs = c.softphone ? 500 : 960;
    s.media.videoRs = 8000;
    s.media.videoRr = 6000;
    if (c.mno == 4) s.impu = "sip:+821012345678@ims.example.kr";
    OfferHarness h(s);
    Medium video("video", 5002, 0, "RTP/AVP");
    for (const Codec& codec : c.codecs) video.addCodec(codec);
    // A bandwidth line that is already there has to go: the list expected below holds AS, RS and
    // RR but no TIAS.
    video.addBandwidth(resip::SdpContents::Session::Bandwidth("TIAS", 1));
    // The null pointer means there is no remote medium, so just our own settings count. The next
    // test passes a remote one.
    const BW_list bw = h.creator().MediumSetVideoBandwidth(video, resip::SdpContents::IP4, nullptr);
    EXPECT_EQ(bw.as, c.softphone ? 700 : c.as);
    EXPECT_EQ(sdptest::Bandwidths(video),
              (std::vector<std::string>{"AS:" + std::to_string(bw.as), "RS:8000", "RR:6000"}));
  }
}

TEST(VideoOfferTest, VideoBandwidthFollowsTheRemoteMedium) {
  struct Case {
    const char* name;
    std::vector<std::string> remote;
    std::vector<std::string> expected;
  };
  // Remote values are taken line by line. The first row has no b=RS, so RS stays at our 8000 while
  // AS and RR change to 500 and 100. That needs the same first codec on both sides, with one
  // exception: RS:0 together with RR:0 is taken even when the peer starts with H265.
  const std::vector<Case> cases = {
      {"same first codec takes the remote values",
       {"m=video 5000 RTP/AVP 96", "b=AS:500", "b=RR:100", "a=rtpmap:96 H264/90000"},
       {"AS:500", "RS:8000", "RR:100"}},
      {"other first codec keeps ours",
       {"m=video 5000 RTP/AVP 96", "b=AS:500", "a=rtpmap:96 H265/90000"},
       {"AS:960", "RS:8000", "RR:6000"}},
      {"RTCP off whatever the codec",
       {"m=video 5000 RTP/AVP 96", "b=RS:0", "b=RR:0", "a=rtpmap:96 H265/90000"},
       {"AS:960", "RS:0", "RR:0"}},
      {"no bandwidth lines", {"m=video 5000 RTP/AVP 96", "a=rtpmap:96 H264/90000"},
       {"AS:960", "RS:8000", "RR:6000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.media.videoAs = 960;
    s.media.videoRs = 8000;
    s.media.videoRr = 6000;
    OfferHarness h(s);
    std::vector<std::string> lines = sdptest::SessionLines();
    // The media lines must come after the session lines, since SDP assigns everything that follows
    // an m= line to that medium.
    lines.insert(lines.end(), c.remote.begin(), c.remote.end());
    sdptest::ReceivedSdp remote(lines);
    Medium video("video", 5002, 0, "RTP/AVP");
    video.addCodec(sdptest::MakeCodec("H264", "packetization-mode=1"));
    h.creator().MediumSetVideoBandwidth(video, resip::SdpContents::IP4, remote.get());
    EXPECT_EQ(sdptest::Bandwidths(video), c.expected);
  }
}

TEST(VideoOfferTest, CapabilityNegotiationOffers) {
  struct Case {
    const char* name;
    int mno;
    bool softphone;
    bool enabled;
    std::vector<std::string> lines;
  };
  // In the capability form the feedback lines are numbered acap entries and pcfg lists them as
  // a=1,2,3,4,5. In the plain form they are ordinary rtcp-fb attributes, so pcfg refers to the
  // transport alone with t=1.
  const std::vector<Case> cases = {
      {"capability form", 1, false, true,
       {"tcap:1 RTP/AVPF", "acap:1 rtcp-fb:* trr-int 2000", "acap:2 rtcp-fb:* nack",
        "acap:3 rtcp-fb:* nack pli", "acap:4 rtcp-fb:* ccm fir", "acap:5 rtcp-fb:* ccm tmmbr",
        "pcfg:1 t=1 a=1,2,3,4,5"}},
      {"plain feedback form", 9, false, true,
       {"tcap:1 RTP/AVPF", "rtcp-fb:* trr-int 2000", "rtcp-fb:* nack", "rtcp-fb:* nack pli",
        "rtcp-fb:* ccm fir", "rtcp-fb:* ccm tmmbr", "pcfg:1 t=1"}},
      {"softphone", 0, true, true,
       {"tcap:1 RTP/SAVPF", "acap:1 rtcp-fb:* trr-int 2000", "acap:2 rtcp-fb:* nack",
        "acap:3 rtcp-fb:* nack pli", "acap:4 rtcp-fb:* ccm fir", "acap:5 rtcp-fb:* ccm tmmbr",
        "pcfg:1 t=1 a=1,2,3,4,5"}},
      {"switched off", 1, false, false, {"tcap:1 stale"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.mno = c.mno;
    s.softphone = c.softphone;
    s.capabilities = c.enabled;
    OfferHarness h(s);
    Medium video("video", 5002, 0, "RTP/AVP");
    // This old tcap tells two outcomes apart: when the feature is on it is replaced, and when it
    // is off it is left as it was.
    video.addAttribute("tcap", "1 stale");
    h.creator().MediumSetVideoCapability(video);
    // Written twice, the lines are not repeated.
    h.creator().MediumSetVideoCapability(video);
    std::vector<std::string> lines;
    for (const auto& a : video.attributeHelper().attributes()) {
      lines.push_back(a.first.str() + ":" + a.second.str());
    }
    EXPECT_EQ(lines, c.lines);
    // The feedback profile is just proposed in tcap. The m= line keeps RTP/AVP, so a peer that
    // ignores capability negotiation can still accept the medium.
    EXPECT_EQ(video.protocol(), "RTP/AVP");
  }
}

TEST(VideoOfferTest, OrientationAndDefaultMedium) {
  OfferSetup s;
  s.capabilities = true;
  OfferHarness h(s);
  Medium video("video", 5002, 0, "RTP/AVP");
  // An extmap under another id and URI must not survive: the orientation entry is the only one
  // expected afterwards.
  video.addAttribute("extmap", "3 urn:ietf:params:rtp-hdrext:toffset");
  h.creator().MediumAddCvo(video);
  EXPECT_EQ(Values(video, "extmap"), std::vector<std::string>{"7 urn:3gpp:video-orientation"});

  resip::SdpContents sdp;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, sdp), 0);
  h.creator().MediumInitVideoSdpAsDefault(sdp.session());
  // The default video medium comes last, after the medium of the offer. Stopping here on a wrong
  // count keeps back() from being used on an empty list.
  ASSERT_EQ(sdp.session().media().size(), 2u);
  const Medium& disabled = sdp.session().media().back();
  EXPECT_EQ(disabled.name(), "video");
  // Port 0 marks the medium as not in use, yet it still lists as many formats as the catalogue has
  // codecs.
  EXPECT_EQ(disabled.port(), 0u);
  EXPECT_EQ(disabled.protocol(), "RTP/AVP");
  EXPECT_EQ(Values(disabled, "tcap"), std::vector<std::string>{"1 RTP/AVPF"});
  EXPECT_EQ(Values(disabled, "pcfg"), std::vector<std::string>{"1 t=1"});
  EXPECT_EQ(disabled.formats().size(), h.creator().GetVideoCodecs().size());
  EXPECT_TRUE(sdptest::ParsesBack(sdp));
}

TEST(VideoOfferTest, MissingH264ParametersRestoredOnModify) {
  OfferSetup s;
  s.media.displayFormat = "vga,qvga";
  OfferHarness h(s);
  const std::list<Codec>& catalogue = h.creator().GetVideoCodecs();
  ASSERT_GE(catalogue.size(), 3u);
  const Codec& second = *std::next(catalogue.begin());

  struct Case {
    const char* name;
    int payload;
    std::string fmtp;
    // Points into the creator's own catalogue, so the harness has to outlive the table.
    const Codec* expected;
  };
  // A payload number found in the catalogue selects that entry, here the second. The other two
  // rows use 77 and end at the first entry, which is also the fallback when nothing matches.
  const std::vector<Case> cases = {
      {"same payload number", second.payloadType(), "profile-level-id=42C01F", &second},
      {"same level, other number", 77, "profile-level-id=42900C", &catalogue.front()},
      {"nothing matches: first entry", 77, "profile-level-id=640028", &catalogue.front()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Medium video("video", 5002, 0, "RTP/AVP");
    video.addCodec(sdptest::MakeCodec("H263", "profile=0"));
    Codec peer = sdptest::MakeCodec("H264", c.fmtp);
    peer.payloadType() = c.payload;
    video.addCodec(peer);
    h.creator().UpdateMissingVideoParamsOnModify(video);
    const Codec& restored = video.codecs().back();
    EXPECT_EQ(restored.payloadType(), c.payload);
    // The catalogue's parameters replace the peer's string as a whole. In the last row 640028
    // gives way to the first entry's value, while the peer's payload number 77 is kept.
    EXPECT_EQ(restored.parameters(), c.expected->parameters());
    EXPECT_EQ(restored.formatParameters(), c.expected->formatParameters());
    EXPECT_EQ(video.codecs().front().parameters(), "profile=0");
  }
}

TEST(VideoOfferTest, ParameterCopyReplacesTheNamedOne) {
  const Codec source = sdptest::MakeCodec(
      "H264", "sprop-parameter-sets=AAA,BBB;profile-level-id=42C01E;max-br=900;"
              "packetization-mode=1;sar-understood=1");
  struct Case {
    std::string name;
    std::string expected;
  };
  // The result has an order of its own: profile-level-id comes first although the source starts
  // with sprop-parameter-sets, and max-br is not copied. Naming profile-level-id puts 42C00C in
  // place of 42C01E; naming sar-understood with the same value still gives the source's 1.
  for (const Case& c :
       {Case{"profile-level-id",
             "profile-level-id=42C00C;packetization-mode=1;sar-understood=1;"
             "sprop-parameter-sets=AAA,BBB"},
        Case{"sar-understood",
             "profile-level-id=42C01E;packetization-mode=1;sar-understood=1;"
             "sprop-parameter-sets=AAA,BBB"},
        Case{"", "profile-level-id=42C01E;packetization-mode=1;sar-understood=1;"
                 "sprop-parameter-sets=AAA,BBB"}}) {
    SCOPED_TRACE(c.name);
    // The target starts without parameters, so everything compared below was written by the call.
    Codec target("H264", 99, 90000);
    SdpCreator::CodecUpdateVideoParameter(source, target, c.name, "42C00C");
    EXPECT_EQ(target.parameters(), c.expected);
  }
}

TEST(VideoOfferTest, KoreanEmergencyVideoCarriesFixedParameterSets) {
  OfferSetup s;
  s.mno = 5;
  s.impu = "sip:+821012345678@ims.example.kr";
  s.media.videoCodec = "H264,H263";
  s.media.displayFormat = "vga-port";
  OfferHarness h(s);
  resip::SdpContents sdp;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, IMS_CALL_TYPE_E911_VIDEO, sdp), 0);
  const Medium* video = Find(sdp, "video");
  ASSERT_NE(video, nullptr);
  for (const Codec& codec : video->codecs()) {
    // Parameter sets and imageattr are checked for H264 only; the H263 entries of this offer are
    // passed over.
    if (codec.getName() != "H264") continue;
    EXPECT_NE(codec.parameters().find("sprop-parameter-sets=Z0KAFuRA8CjQDaFCag==,aM4BnyA="),
              resip::Data::npos);
    // "vga-port" is upright, so x is the smaller side: 480 by 640.
    EXPECT_EQ(sdptest::AttrOf(codec, "imageattr"), "send [x=480,y=640] recv [x=480,y=640]");
  }
  // Unlike the medium in the orientation test, this one carries no extmap at all.
  EXPECT_TRUE(Values(*video, "extmap").empty());
  EXPECT_EQ(sdp.session().name(), "A VT Session");
  EXPECT_TRUE(sdptest::ParsesBack(sdp));
}

}  // namespace
