// Video-share SDP: the H.264 catalogue, the choice by access network and by the peer's best
// profile-level-id, the bandwidth lines, offers, answers and the OPTIONS medium. Every SDP
// built here is read back and decoded by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdp/VshSdpCreator.h"
#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/WireCheck.h"

namespace {

using sdptest::Bandwidths;
using sdptest::Block;
using sdptest::Body;
using sdptest::CreatorHarness;
using sdptest::ProfileSetup;
using sdptest::ReceivedSdp;
using sdptest::WireSet;

using Lines = std::vector<std::string>;
using Medium = resip::SdpContents::Session::Medium;

const char* const kLte = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";
const char* const kWifi = "IEEE-802.11; i-wlan-node-id=ffffffffffff";
const char* const k3g = "3GPP-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";

// Gives each test a VshSdpCreator over a profile of its own. CreatorHarness supplies the profile
// and the base SDP; the access network, radio technology and IP type are written into that profile
// before the creator is constructed, so the creator starts from complete settings.
class VshHarness {
 public:
  explicit VshHarness(const std::string& pani, int rat = 0, const std::string& ipType = "ipv4")
      : mHarness(Profile(pani)) {
    ImsUserProfile* p = mHarness.profile();
    p->mRat = rat;
    p->mIpType = ipType;
    // The address has to belong to the family named by ipType, because both end up together in the
    // c= line of the offer.
    p->mLocalIpAddr = ipType == "ipv6" ? "2001:db8::10" : "192.0.2.10";
    mCreator = std::make_unique<VshSdpCreator>(p);
  }
  VshSdpCreator& creator() { return *mCreator; }
  ImsUserProfile* profile() { return mHarness.profile(); }
  // Session lines to carry a lone medium.
  const resip::SdpContents& base() { return mHarness.creator().GetBaseSdp(); }

 private:
  // Static because it runs while mHarness is being initialised, before the object has a usable
  // member.
  static ProfileSetup Profile(const std::string& pani) {
    ProfileSetup s;
    s.pani = pani;
    return s;
  }
  // Declared before mCreator on purpose: members are destroyed in reverse order, so the creator
  // goes before the harness whose profile it was given.
  CreatorHarness mHarness;
  std::unique_ptr<VshSdpCreator> mCreator;
};

// sprop-parameter-sets carries base64 of the raw bytes, while the tables list them in hexadecimal.
// The temporary behind data() lives until the end of the whole expression, so it is still valid
// while the base64 text is made.
std::string Hex64(const std::string& hex) {
  return resip::Data(sdptest::Hex(hex).data(), sdptest::Hex(hex).size()).base64encode().str();
}

// "payload profile-level-id framesize" of every codec of a medium.
Lines Codecs(const Medium& medium) {
  Lines out;
  for (const auto& codec : medium.codecs()) {
    out.push_back(std::to_string(codec.payloadType()) + " " +
                  SdpUtil::CodecGetParamter(codec, "profile-level-id", "fmtp") + " " +
                  sdptest::AttrOf(codec, "framesize"));
  }
  return out;
}

TEST(VshSdpCreatorTest, CatalogueCodecs) {
  struct Entry {
    // Key of the entry in GetConfigs. GetResolutionforCurrentNWK returns the same numbers, so its
    // 8 means payload 122 with 42C00D at 320-240.
    int id;
    int payload;
    std::string sps;
    std::string size;
  } entries[] = {
      {1, 115, "6742900BE90589C8", "176-144"},
      {2, 116, "6742D00BE90589C8", "176-144"},
      {3, 117, "6742800BE90589C8", "176-144"},
      {4, 118, "6742C00BE90589C8", "176-144"},
      {5, 119, "6742800CDA0507E806D0A135", "320-240"},
      {6, 120, "6742C00CDA0507E806D0A135", "320-240"},
      {7, 121, "6742800DDA0507E806D0A135", "320-240"},
      {8, 122, "6742C00DDA0507E806D0A135", "320-240"},
  };
  VshHarness h(kLte);
  ASSERT_EQ(h.creator().GetConfigs().size(), 8u);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.id);
    Medium medium("video", 0, 0, "RTP/AVP");
    // With -1 the entry's own payload number is used, such as 115 for the first; with any real
    // number, here 99, that number replaces it. Answers rely on this to reuse the peer's number.
    h.creator().AddCodec(medium, h.creator().GetConfigs().at(e.id), -1);
    h.creator().AddCodec(medium, h.creator().GetConfigs().at(e.id), 99);
    ASSERT_EQ(medium.codecs().size(), 2u);
    const auto& codec = medium.codecs().front();
    EXPECT_EQ(codec.getName(), "H264");
    EXPECT_EQ(codec.getRate(), 90000u);
    EXPECT_EQ(codec.payloadType(), e.payload);
    EXPECT_EQ(medium.codecs().back().payloadType(), 99);
    // The profile-level-id repeats bytes of the SPS. Skipping the first byte, two digits, and
    // taking the next six turns 6742900B... into 42900B. The second parameter set is the same for
    // all entries.
    EXPECT_EQ(sdptest::AttrOf(codec, "fmtp"),
              "profile-level-id=" + e.sps.substr(2, 6) +
                  ";packetization-mode=1;sprop-parameter-sets=" + Hex64(e.sps) + "," +
                  Hex64("68CE019F20"));
    EXPECT_EQ(sdptest::AttrOf(codec, "framesize"), e.size);
  }
}

TEST(VshSdpCreatorTest, ResolutionByAccessNetwork) {
  // The access string comes first and rat is a second chance: LTE stays at 8 even with rat 10,
  // while 3G gives 6 for rat 8, 9, 10 and 15 but 4 for rat 3. Wi-Fi gives 6 with a node id after
  // the name, but the bare name gives 4.
  struct Case {
    const char* pani;
    int rat;
    int resolution;
  } cases[] = {
      {kLte, 0, 8},
      {"3GPP-E-UTRAN-TDD; utran-cell-id-3gpp=0010100010000001", 0, 8},
      {kLte, 10, 8},
      {kWifi, 0, 6},
      {"IEEE-802.11", 0, 4},
      {k3g, 8, 6},
      {k3g, 9, 6},
      {k3g, 10, 6},
      {k3g, 15, 6},
      {k3g, 3, 4},
      {"", 0, 4},
  };
  for (const Case& c : cases) {
    // The same access string appears in several rows, so the trace needs the rat value too.
    SCOPED_TRACE(std::string(c.pani) + " rat " + std::to_string(c.rat));
    VshHarness h(c.pani, c.rat);
    EXPECT_EQ(h.creator().GetResolutionforCurrentNWK(h.profile()), c.resolution);
  }
}

TEST(VshSdpCreatorTest, OfferPerAccessNetwork) {
  struct Case {
    const char* name;
    const char* pani;
    int rat;
    std::string ipType;
    // The entry for the access network comes first, followed by the first catalogue entry, 115, as
    // the smaller alternative.
    Lines codecs;
    // AS is in kbit/s, RS and RR in bit/s. RS is 1.25 % and RR 3.75 % of AS, together the usual 5
    // % for RTCP: 890 gives 890 * 12.5 = 11125 and 890 * 37.5 = 33375.
    Lines bandwidths;
    std::string framerate;
  } cases[] = {
      {"LTE", kLte, 0, "ipv4", {"122 42C00D 320-240", "115 42900B 176-144"},
       {"AS:890", "RS:11125", "RR:33375"}, "30"},
      {"Wi-Fi over IPv6", kWifi, 0, "ipv6", {"120 42C00C 320-240", "115 42900B 176-144"},
       {"AS:440", "RS:5500", "RR:16500"}, "20"},
      {"radio technology 10", k3g, 10, "ipv4", {"120 42C00C 320-240", "115 42900B 176-144"},
       {"AS:440", "RS:5500", "RR:16500"}, "20"},
      {"other access", k3g, 0, "ipv4", {"118 42C00B 176-144", "115 42900B 176-144"},
       {"AS:218", "RS:2725", "RR:8175"}, "15"},
  };
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VshHarness h(c.pani, c.rat, c.ipType);
    SdpContentsPtr offer = h.creator().CreateSdpOffer(nullptr);
    // The creator can return null, as the test with no free port shows, so stop before using the
    // pointer.
    ASSERT_NE(offer, nullptr);
    const auto& session = offer->session();
    const std::string ip = c.ipType == "ipv6" ? "IP6 2001:db8::10" : "IP4 192.0.2.10";
    EXPECT_TRUE(sdptest::HasLines(Block(Body(*offer), -1),
                                  {"o=QUELMAR-IMS-UE ", "s=DX VOIP", "c=IN " + ip, "t=0 0"}));
    // A first offer uses one nonzero number for both the session id and its version.
    EXPECT_EQ(session.origin().sessionId(), session.origin().version());
    EXPECT_NE(session.origin().sessionId(), 0u);
    Lines sessionBw;
    for (const auto& b : session.bandwidths()) {
      sessionBw.push_back(b.modifier().str() + ":" + std::to_string(b.value()));
    }
    // The same three lines are expected here at session level and again on the medium below.
    EXPECT_EQ(sessionBw, c.bandwidths);
    ASSERT_EQ(session.media().size(), 1u);
    const Medium& video = session.media().front();
    EXPECT_EQ(video.name(), "video");
    EXPECT_EQ(video.port(), 2468u);
    EXPECT_EQ(video.protocol(), "RTP/AVP");
    EXPECT_EQ(Codecs(video), c.codecs);
    EXPECT_EQ(Bandwidths(video), c.bandwidths);
    EXPECT_EQ(sdptest::Values(video, "framerate"), Lines{c.framerate});
    EXPECT_EQ(sdptest::Values(video, "extmap"), Lines{"7 urn:3gpp:video-orientation"});
    EXPECT_EQ(sdptest::Direction(video), "sendonly");
    // Add checks at once that the offer parses back and keeps its body; Clean after the loop
    // decodes all of them in a single tshark run.
    wire.Add(c.name, *offer);
  }
  EXPECT_TRUE(wire.Clean());
}

TEST(VshSdpCreatorTest, AnswerByAccessNetworkAndPeerOffer) {
  auto offer = [](const Lines& media) {
    Lines lines = {"v=0", "o=peer 5 5 IN IP4 198.51.100.7", "s=-", "c=IN IP4 198.51.100.7",
                   "t=0 0"};
    lines.insert(lines.end(), media.begin(), media.end());
    return lines;
  };
  auto h264 = [](int payload, const std::string& id) {
    return Lines{"a=rtpmap:" + std::to_string(payload) + " H264/90000",
                 "a=fmtp:" + std::to_string(payload) + " profile-level-id=" + id +
                     ";packetization-mode=1"};
  };
  auto join = [](std::vector<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The better codec comes second, so an answer that simply took the first one would show 101.
  const Lines twoLevels =
      offer(join({{"m=video 7000 RTP/AVP 101 102"}, h264(101, "42800C"), h264(102, "42C00D"),
                  {"a=sendonly"}}));
  struct Case {
    const char* name;
    const char* pani;
    Lines offer;
    Lines codecs;  // of the answer
    Lines bandwidths;
    // Codec and payload number are chosen separately. The number is that of the peer's best codec,
    // and the entry is the lower of the peer's and the network's: on Wi-Fi the network allows 6
    // and the peer's best is 8, so entry 6 with 42C00C is answered under 102. The peer's AS can
    // only lower ours: 300 replaces 890 and RS and RR follow it (3750 and 11250), while 2000
    // changes nothing. An unknown id counts as entry 1, which lowers the result to 42900B.
    std::string framerate;
  } cases[] = {
      {"LTE: the peer's best, under its payload type", kLte, twoLevels, {"102 42C00D 320-240"},
       {"AS:890", "RS:11125", "RR:33375"}, "30"},
      {"Wi-Fi: no more than the network's", kWifi, twoLevels, {"102 42C00C 320-240"},
       {"AS:440", "RS:5500", "RR:16500"}, "20"},
      {"other access", k3g, twoLevels, {"102 42C00B 176-144"}, {"AS:218", "RS:2725", "RR:8175"},
       "15"},
      {"a lower AS of the peer", kLte,
       offer(join({{"m=video 7000 RTP/AVP 102", "b=AS:300"}, h264(102, "42C00D")})),
       {"102 42C00D 320-240"}, {"AS:300", "RS:3750", "RR:11250"}, "30"},
      {"a higher AS of the peer", kLte,
       offer(join({{"m=video 7000 RTP/AVP 102", "b=AS:2000"}, h264(102, "42C00D")})),
       {"102 42C00D 320-240"}, {"AS:890", "RS:11125", "RR:33375"}, "30"},
      {"lower-case hexadecimal", kLte,
       offer(join({{"m=video 7000 RTP/AVP 100 102"}, h264(100, "42c00c"), h264(102, "42c00d")})),
       {"102 42C00D 320-240"}, {"AS:890", "RS:11125", "RR:33375"}, "30"},
      {"a tie keeps the earlier codec", kLte,
       offer(join({{"m=video 7000 RTP/AVP 100 102"}, h264(100, "42C00D"), h264(102, "42C00D")})),
       {"100 42C00D 320-240"}, {"AS:890", "RS:11125", "RR:33375"}, "30"},
      {"an unknown profile-level-id counts as the first entry", kLte,
       offer(join({{"m=video 7000 RTP/AVP 104"}, h264(104, "640028")})), {"104 42900B 176-144"},
       {"AS:150", "RS:1875", "RR:5625"}, "15"},
      {"another codec's payload type is not answered", kLte,
       offer(join({{"m=video 7000 RTP/AVP 96 100", "a=rtpmap:96 VP8/90000"}, h264(100, "42800B")})),
       {"100 42800B 176-144"}, {"AS:218", "RS:2725", "RR:8175"}, "15"},
      {"no codec: the first entry", kLte, offer({"m=video 7000 RTP/AVP"}),
       {"115 42900B 176-144"}, {"AS:150", "RS:1875", "RR:5625"}, "15"},
  };
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VshHarness h(c.pani);
    ReceivedSdp received(c.offer);
    SdpContentsPtr answer = h.creator().CreateSdpAnswer(received.get());
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->session().media().size(), 1u);
    const Medium& video = answer->session().media().front();
    EXPECT_EQ(video.port(), 2468u);
    EXPECT_EQ(Codecs(video), c.codecs);
    EXPECT_EQ(Bandwidths(video), c.bandwidths);
    Lines sessionBw;
    for (const auto& b : answer->session().bandwidths()) {
      sessionBw.push_back(b.modifier().str() + ":" + std::to_string(b.value()));
    }
    EXPECT_EQ(sessionBw, c.bandwidths);
    EXPECT_EQ(sdptest::Values(video, "framerate"), Lines{c.framerate});
    EXPECT_EQ(sdptest::Values(video, "extmap"), Lines{"7 urn:3gpp:video-orientation"});
    // Also expected for the offers that have no direction line, not just for those with
    // a=sendonly.
    EXPECT_EQ(sdptest::Direction(video), "recvonly");
    wire.Add(c.name, *answer);
  }

  // An offer without video is answered with the session lines alone.
  VshHarness h(kLte);
  ReceivedSdp audioOnly(offer({"m=audio 7000 RTP/AVP 0"}));
  SdpContentsPtr answer = h.creator().CreateSdpAnswer(audioOnly.get());
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->session().media().empty());
  EXPECT_TRUE(sdptest::HasLines(Block(Body(*answer), -1), {"o=QUELMAR-IMS-UE", "s=DX VOIP"}));
  // The bandwidth lines come with the video medium, so without one the session has none either.
  EXPECT_TRUE(answer->session().bandwidths().empty());
  wire.Add("no video offered", *answer);
  EXPECT_TRUE(wire.Clean());
}

TEST(VshSdpCreatorTest, RemoteResolutionWithoutCodecLeavesTheOutputs) {
  VshHarness h(kLte);
  Medium empty("video", 7000, 0, "RTP/AVP");
  // 42 is no catalogue id and 43 no catalogue payload number, so any write to the outputs would
  // show. A caller has to look at the result, 1 here, before using them.
  int resolution = 42;
  int payload = 43;
  EXPECT_EQ(h.creator().GetResolutionfromRemoteSDP(empty, resolution, payload), 1);
  EXPECT_EQ(resolution, 42);
  EXPECT_EQ(payload, 43);
}

TEST(VshSdpCreatorTest, NoVideoPortLeftGivesNoSdp) {
  VshHarness h(kLte);
  // A reference to the set in the profile itself, so ports added after the creator was constructed
  // still count for it.
  std::set<int>& used = h.profile()->mGlobalConfig->mUsedLocalPorts;
  // Covers the whole 16-bit range, so the search for a port fails whichever range it looks in.
  for (int port = 0; port <= 65536; ++port) used.insert(port);
  // Without a port the result is null, not an SDP with port 0. The answer below behaves the same
  // way, so callers must check both.
  EXPECT_EQ(h.creator().CreateSdpOffer(nullptr), nullptr);
  ReceivedSdp offer({"v=0", "o=peer 5 5 IN IP4 198.51.100.7", "s=-", "c=IN IP4 198.51.100.7",
                     "t=0 0", "m=video 7000 RTP/AVP 102", "a=rtpmap:102 H264/90000"});
  EXPECT_EQ(h.creator().CreateSdpAnswer(offer.get()), nullptr);
}

TEST(VshSdpCreatorTest, OptionsMediumPerAccessNetwork) {
  struct Case {
    const char* pani;
    Lines codecs;
  } cases[] = {
      {kLte, {"122 42C00D 320-240"}},
      {kWifi, {"120 42C00C 320-240"}},
      {k3g, {"118 42C00B 176-144"}},
  };
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pani);
    VshHarness h(c.pani);
    const Medium video = h.creator().CreateMediumForOptions200OK();
    EXPECT_EQ(video.name(), "video");
    // Port 0 because the medium describes what is supported and opens no stream; bandwidth and
    // direction are left out as well.
    EXPECT_EQ(video.port(), 0u);
    EXPECT_EQ(video.protocol(), "RTP/AVP");
    EXPECT_EQ(Codecs(video), c.codecs);
    EXPECT_TRUE(video.bandwidths().empty());
    EXPECT_EQ(sdptest::Direction(video), "");
    // A medium alone is no SDP body, so it is put into a copy of the base session lines, which
    // leaves the creator's own base SDP unchanged.
    resip::SdpContents sdp(h.base());
    sdp.session().addMedium(video);
    wire.Add(c.pani, sdp);
  }
  EXPECT_TRUE(wire.Clean());
}

}  // namespace
