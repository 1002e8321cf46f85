#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "tests/sdp/AnswerHarness.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::Block;
using sdptest::BlockValues;
using sdptest::Body;
using sdptest::Edit;
using sdptest::HasLines;
using sdptest::MLines;
using sdptest::OfferFile;
using sdptest::OfferSetup;

using Lines = std::vector<std::string>;

OfferSetup Peer(int mno, bool withPcmu = false) {
  OfferSetup s;
  s.mno = mno;
  s.address = "127.0.0.1";
  if (withPcmu) s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,EVS,DTMFWB,DTMF";
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  return s;
}

OfferSetup WithCapabilities(int mno) {
  OfferSetup s = Peer(mno);
  s.capabilities = true;
  return s;
}

// A received offer answered as the first answer of a dialog, line by line.
struct InitialCase {
  const char* name;
  OfferSetup setup;
  Lines offer;
  int result;
  Lines mlines;
  std::vector<Lines> wanted;    // per answer medium
  std::vector<Lines> unwanted;  // per answer medium, may be shorter
  Lines sessionWanted = {};
  Lines sessionUnwanted = {"b="};
  const char* ttySupport = nullptr;
};

std::vector<InitialCase> InitialCases() {
  const Lines baresip = OfferFile("baresip-av.sdp");
  const Lines srtp = OfferFile("baresip-srtp.sdp");
  const Lines rtt = OfferFile("rtt.sdp");
  const Lines audioOnly = {"v=0",
                           "o=- 1 1 IN IP4 127.0.0.1",
                           "s=-",
                           "c=IN IP4 127.0.0.1",
                           "t=0 0",
                           "m=audio 40000 RTP/AVP 9",
                           "a=rtpmap:9 G722/8000"};
  return {
      {"baresip audio and VP8 video: AMR-WB in the offer's order, video declined",
       Peer(0), baresip, 0,
       {"m=audio X RTP/AVP 96 101", "m=video 0 RTP/AVP 96"},
       {{"a=rtpmap:96 AMR-WB/16000", "a=fmtp:96 octet-align=1", "a=rtpmap:101 telephone-event/8000",
         "a=fmtp:101 0-15", "a=ptime:20", "a=maxptime:240", "a=sendrecv"},
        {"a=rtpmap:96 VP8/90000"}},
       {{"a=rtpmap:0", "a=crypto"}, {"a=rtpmap:103", "a=acfg"}}},
      {"baresip offer with PCMU in the catalogue: the offer's first known codec", Peer(0, true),
       baresip, 0,
       {"m=audio X RTP/AVP 0 101", "m=video 0 RTP/AVP 96"},
       {{"a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000"}, {}},
       {{"a=rtpmap:96"}}},
      {"baresip SRTP offer: keys of our own on both lines", Peer(0), srtp, 0,
       {"m=audio X RTP/SAVP 96 101", "m=video 0 RTP/SAVP 96"},
       {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"},
        {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"}},
       {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:JAIIF"},
        {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:Xtf6"}}},
      {"sipp PCMU offer: configured ptime, no telephone-event", Peer(3, true),
       OfferFile("sipp-uac.sdp"), 0,
       {"m=audio X RTP/AVP 0"},
       {{"a=rtpmap:0 PCMU/8000", "a=ptime:20", "a=sendrecv"}},
       {{"a=rtpmap:101", "a=fmtp"}}},
      {"IMS offer with preconditions: EVS as offered, precondition answer, inactive", Peer(0),
       OfferFile("ims-precondition.sdp"), 0,
       {"m=audio X RTP/AVP 116 105"},
       {{"a=rtpmap:116 EVS/16000", "a=fmtp:116 br=5.9-24.4;bw=nb-fb;ch-aw-recv=2;cmr=1",
         "a=rtpmap:105 telephone-event/16000", "a=curr:qos local none",
         "a=curr:qos remote none", "a=des:qos mandatory local sendrecv",
         "a=des:qos mandatory remote sendrecv", "a=conf:qos remote sendrecv", "a=inactive",
         "a=ptime:20", "a=maxptime:240", "b=RS:0", "b=RR:0"}},
       {{"a=rtpmap:104", "a=rtpmap:100"}}},
      {"IMS offer to a Chinese carrier: session bandwidth lines", Peer(17),
       OfferFile("ims-precondition.sdp"), 0,
       {"m=audio X RTP/AVP 116 105"},
       {{"a=rtpmap:116 EVS/16000"}},
       {},
       {"b=AS:", "b=RS:", "b=RR:"},
       {}},
      {"two audio lines: the second is declined, not answered twice", Peer(0, true),
       OfferFile("two-audio.sdp"), 0,
       {"m=audio X RTP/AVP 97 101", "m=audio 0 RTP/AVP 0 8"},
       {{"a=rtpmap:97 AMR-WB/16000"}, {"a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000"}},
       {{"a=rtpmap:0"}, {"a=sendrecv", "b=", "a=ptime"}}},
      {"message and application media keep their lines with port 0", Peer(0),
       OfferFile("message-application.sdp"), 0,
       {"m=audio X RTP/AVP 98 101", "m=message 0 TCP/MSRP *", "m=video X RTP/AVP 103",
        "m=application 0 TCP/BFCP *"},
       {{"a=rtpmap:98 AMR/8000", "a=fmtp:98 octet-align=1"},
        {},
        {"a=rtpmap:103 H264/90000", "a=fmtp:103 profile-level-id=42E01F;packetization-mode=1",
         "a=framerate:30", "a=sendrecv", "b=AS:", "b=RS:", "b=RR:"},
        {}},
       {{}, {"a=path", "a=accept-types"}, {"a=extmap", "a=acfg"}, {"a=floorctrl"}}},
      {"capability negotiation: the first acceptable configuration only", WithCapabilities(0),
       OfferFile("capneg-video.sdp"), 0,
       {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVPF 103"},
       {{"a=rtpmap:97 AMR-WB/16000", "a=rtpmap:100 telephone-event/16000"},
        {"a=extmap:4 urn:3gpp:video-orientation", "a=rtcp-fb:* trr-int 2000", "a=rtcp-fb:* nack",
         "a=rtcp-fb:* nack pli", "a=rtcp-fb:* ccm fir", "a=rtcp-fb:* ccm tmmbr",
         "a=acfg:1 t=1 a=1,2,3,4,5", "b=AS:960", "b=RS:8000", "b=RR:6000"}},
       {{}, {"a=acfg:2", "a=tcap", "a=pcfg", "a=acap"}}},
      {"capability negotiation switched off: transport kept", Peer(0),
       OfferFile("capneg-video.sdp"), 0,
       {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103"},
       {{}, {"a=extmap:4 urn:3gpp:video-orientation"}},
       {{}, {"a=acfg", "a=rtcp-fb"}}},
      {"plain feedback form, carrier 9: offered feedback and session bandwidth",
       WithCapabilities(9), OfferFile("capneg-plain.sdp"), 0,
       {"m=audio X RTP/AVP 97", "m=video X RTP/AVPF 103"},
       {{}, {"a=rtcp-fb:* nack", "a=rtcp-fb:* nack pli", "a=acfg:1 t=1"}},
       {},
       {"b=AS:", "b=RS:", "b=RR:"},
       {}},
      {"plain feedback form, carrier 4: transport and acfg only", WithCapabilities(4),
       OfferFile("capneg-plain.sdp"), 0,
       {"m=audio X RTP/AVP 97", "m=video X RTP/AVPF 103"},
       {{}, {"a=acfg:1 t=1"}},
       {{}, {"a=rtcp-fb"}}},
      {"real-time text with TTY supported", Peer(0), rtt, 0,
       {"m=audio X RTP/AVP 97 100", "m=text X RTP/AVP 99 98"},
       {{}, {"a=rtpmap:99 red/1000", "a=fmtp:99 98/98/98", "a=rtpmap:98 t140/1000", "a=sendrecv"}},
       {},
       {},
       {"b="},
       "1"},
      {"real-time text without TTY support: text line with port 0", Peer(0), rtt, 0,
       {"m=audio X RTP/AVP 97 100", "m=text 0 RTP/AVP 99 98"},
       {{}, {"a=rtpmap:98 t140/1000"}},
       {},
       {},
       {"b="},
       "0"},
      {"video only: refused", Peer(0),
       Edit(baresip, {{"m=audio", "m=image 26420 udptl t38"}, {"a=rtpmap:0", ""}}), -1, {}, {}, {}},
      {"no audio codec in common: -2", Peer(0), audioOnly, -2, {}, {}, {}},
      {"no audio codec in common on a disabled line: answered", Peer(0),
       Edit(audioOnly, {{"m=audio", "m=audio 0 RTP/AVP 9"}}), 0,
       {"m=audio 0 RTP/AVP 9"},
       {{"a=rtpmap:9 G722/8000"}},
       {}},
      {"SRTP audio without crypto: refused", Peer(0),
       Edit(srtp, {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:JAIIF", ""}}), -1, {}, {}, {}},
      {"SRTP video without crypto: refused", Peer(0),
       Edit(srtp, {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:Xtf6", ""}}), -1, {}, {}, {}},
      {"SRTP audio with an unknown suite only: refused", Peer(0),
       Edit(srtp, {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:JAIIF",
                    "a=crypto:1 AEAD_AES_256_GCM inline:JAIIF/eNSoyOpIAP9RqSD+PK1rlYclgLEhy3E39z"}}),
       -1, {}, {}, {}},
      {"text without t140 on an enabled line: refused", Peer(0),
       Edit(rtt, {{"m=text", "m=text 40010 RTP/AVP 99"}, {"a=rtpmap:98", ""}}), -1, {}, {}, {},
       {}, {"b="}, "1"},
  };
}

TEST(CandidateAnswerTest, InitialAnswersToOffersOfRealPeerShapes) {
  for (const InitialCase& c : InitialCases()) {
    SCOPED_TRACE(c.name);
    if (c.ttySupport != nullptr) platform::properties::Set("sys.ims.ttysupport", c.ttySupport);
    AnswerHarness h(c.setup);
    h.dialog().mLocalPrecondEnabled = true;
    h.dialog().mRemotePrecondEnabled = true;
    PrecondTable::Entry& voice = h.dialog().mPrecondTable.mVoice;
    voice.mRemoteType = 1;
    voice.mRemoteDesStrength = 0;
    resip::SdpContents answer(h.creator().GetBaseSdp());
    const std::string before = Body(answer);
    const int result = h.Answer(c.offer, answer);
    platform::properties::Unset("sys.ims.ttysupport");
    ASSERT_EQ(result, c.result);
    const std::string body = Body(answer);
    if (c.result != 0) {
      EXPECT_EQ(body, before) << "a refused answer is left as handed in";
      continue;
    }
    EXPECT_EQ(MLines(body), c.mlines) << body;
    for (size_t i = 0; i < c.wanted.size(); ++i) {
      const Lines unwanted = i < c.unwanted.size() ? c.unwanted[i] : Lines{};
      EXPECT_TRUE(HasLines(Block(body, static_cast<int>(i)), c.wanted[i], unwanted)) << i;
    }
    EXPECT_TRUE(HasLines(Block(body, -1), c.sessionWanted, c.sessionUnwanted));
    EXPECT_TRUE(HasLines(Block(body, -1), {"o=", "c=IN IP4 127.0.0.1"}));
    EXPECT_NE(h.dialog().GetCandidateSdp(), nullptr);
  }
}

TEST(CandidateAnswerTest, NullDialogOrOfferIsRefused) {
  AnswerHarness h(Peer(0));
  resip::SdpContents answer;
  sdptest::ReceivedSdp offer(OfferFile("sipp-uac.sdp"));
  EXPECT_EQ(h.creator().CreateCandidateSdpAnswer(answer, nullptr, offer.get()), -1);
  EXPECT_EQ(h.creator().CreateCandidateSdpAnswer(answer, &h.dialog(), nullptr), -1);
}

// ptime and maxptime: the offered value, the profile's for some carriers, the configured one
// for carrier 3 and when the offer has none.
TEST(CandidateAnswerTest, PacketTimesPerCarrier) {
  struct Case {
    int mno;
    Lines edits;  // lines appended to the audio medium
    std::string ptime;
    std::string maxptime;
  };
  const Case cases[] = {
      {0, {"a=ptime:30", "a=maxptime:120"}, "30", "120"},
      {104, {"a=ptime:30", "a=maxptime:120"}, "20", "120"},
      {37, {"a=ptime:30", "a=maxptime:120"}, "30", "240"},
      {3, {"a=ptime:30", "a=maxptime:120"}, "20", "240"},
      {0, {}, "20", "240"},
      {0, {"a=ptime:abc"}, "20", "240"},
      // Past an int an offered value is none, never wrapped into 40 and 120.
      {0, {"a=ptime:4294967336", "a=maxptime:4294967416"}, "20", "240"},
      {0, {"a=ptime:99999999999999999999999"}, "20", "240"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " " + (c.edits.empty() ? "" : c.edits.front()));
    AnswerHarness h(Peer(c.mno, true));
    Lines offer = OfferFile("sipp-uac.sdp");
    for (const std::string& line : c.edits) offer.push_back(line);
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(offer, answer), 0);
    const Lines audio = Block(Body(answer), 0);
    EXPECT_EQ(BlockValues(audio, "ptime"), Lines{c.ptime});
    EXPECT_EQ(BlockValues(audio, "maxptime"), Lines{c.maxptime});
  }
}

TEST(CandidateAnswerTest, DisabledAudioStillTakesAPort) {
  AnswerHarness h(Peer(0));
  const size_t before = h.profile()->mGlobalConfig->mUsedLocalPorts.size();
  resip::SdpContents answer;
  ASSERT_EQ(h.Answer(Edit(OfferFile("two-audio.sdp"), {{"m=audio 40000", "m=audio 0 RTP/AVP 97 101"}}),
                     answer),
            0);
  EXPECT_EQ(h.profile()->mGlobalConfig->mUsedLocalPorts.size(), before + 1);
  EXPECT_EQ(MLines(Body(answer)).front(), "m=audio 0 RTP/AVP 97 101");
}

TEST(CandidateAnswerTest, TtySupportFromPropertyOrTtyMode) {
  struct Case {
    const char* property;  // nullptr: unset
    int ttyType;
    bool supported;
  };
  const Case cases[] = {
      {"0", 2, false}, {"1", 0, true}, {nullptr, 2, true}, {nullptr, 0, false}, {"", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property ? c.property : "unset") + " tty " +
                 std::to_string(c.ttyType));
    if (c.property != nullptr) {
      platform::properties::Set("sys.ims.ttysupport", c.property);
    } else {
      platform::properties::Unset("sys.ims.ttysupport");
    }
    AnswerHarness h(Peer(0));
    h.profile()->mTtyType = c.ttyType;
    EXPECT_EQ(h.creator().isTtySupported(), c.supported);
  }
  platform::properties::Unset("sys.ims.ttysupport");
}

// Without TTY support a text line is still taken in automatic real-time-text mode.
TEST(CandidateAnswerTest, TextTakenInAutomaticModeWithTtyMode) {
  struct Case {
    int ttyType;
    bool sessionRequired;
    bool automatic;
    bool taken;
  };
  const Case cases[] = {
      {3, true, true, true}, {3, true, false, false}, {3, false, true, false}, {0, true, true, false},
  };
  platform::properties::Set("sys.ims.ttysupport", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ttyType) + " " + std::to_string(c.sessionRequired) +
                 std::to_string(c.automatic));
    AnswerHarness h(Peer(0));
    h.profile()->mTtyType = c.ttyType;
    h.profile()->mGlobalConfig->mCallConfig.mCallFlag2 = c.sessionRequired;
    h.profile()->mGlobalConfig->mCallConfig.mCallFlag3 = c.automatic;
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(OfferFile("rtt.sdp"), answer), 0);
    EXPECT_EQ(MLines(Body(answer)).back(),
              c.taken ? "m=text X RTP/AVP 99 98" : "m=text 0 RTP/AVP 99 98");
  }
  platform::properties::Unset("sys.ims.ttysupport");
}

}  // namespace
