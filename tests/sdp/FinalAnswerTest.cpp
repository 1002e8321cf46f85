// Final answers: the stored candidate completed for the call type the user accepted, and the
// older answer built from the local SDP and a received offer. Every SDP built here is also
// read back and decoded by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "tests/sdp/AnswerHarness.h"
#include "tests/sdp/WireCheck.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::Block;
using sdptest::BlockValues;
using sdptest::Body;
using sdptest::EditMedium;
using sdptest::HasLines;
using sdptest::MLines;
using sdptest::OfferFile;
using sdptest::OfferSetup;
using sdptest::WireSet;

using Lines = std::vector<std::string>;

// Carriers 4 to 6 also get a Korean public identity. The codec list is the local half of the audio
// match; an offer that shares none of it is refused.
OfferSetup Peer(int mno) {
  OfferSetup s;
  s.mno = mno;
  s.address = "127.0.0.1";
  s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,EVS,DTMFWB,DTMF";
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  return s;
}

// Text lines of a body's n-th block that begin with the prefix.
Lines Starting(const std::string& body, int block, const std::string& prefix) {
  Lines out;
  for (const std::string& line : Block(body, block)) {
    // compare() looks at no more than the prefix's length, so a line shorter than the prefix does
    // not match. Matches keep the body's order, so callers can compare the whole result.
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

// Given as the unwanted lines of a block, this list demands that the block carry no direction
// attribute at all.
const Lines kDirections = {"a=sendrecv", "a=sendonly", "a=recvonly", "a=inactive"};

// ---------------------------------------------------------------------------------------
// The candidate completed.

struct CandidateCase {
  const char* name;
  OfferSetup setup;
  Lines offer;
  // Decides which media stay up and which way video flows. In the table below 1 turns video off, 2
  // keeps it, 3 and 4 narrow it to one direction, and 9, 14 and 18 keep both video and text.
  int callType;
  Lines mlines;
  // Index 0 is the first m= block, 1 the second. A block without an entry here or in unwanted is
  // checked by its m= line alone. Entries such as "b=AS:" give only the start of a line.
  std::vector<Lines> wanted;    // per block
  std::vector<Lines> unwanted;  // per block
  Lines session;                // wanted session lines
  bool rttSupported = false;
};

std::vector<CandidateCase> CandidateCases() {
  const Lines av = OfferFile("ims-video.sdp");
  const Lines videoSendonly = EditMedium(av, "video", {{"a=sendrecv", "a=sendonly"}});
  const Lines videoInactive = EditMedium(av, "video", {{"a=sendrecv", "a=inactive"}});
  const Lines videoOff = EditMedium(av, "video", {{"m=video", "m=video 0 RTP/AVP 103"}});
  const Lines all = {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103", "m=text X RTP/AVP 98"};
  // A dropped medium keeps its m= line with port 0 and its formats, since an SDP answer is matched
  // to the offer's media by position.
  const Lines voiceOnly = {"m=audio X RTP/AVP 97 100", "m=video 0 RTP/AVP 103",
                           "m=text 0 RTP/AVP 98"};
  const Lines noText = {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103",
                        "m=text 0 RTP/AVP 98"};
  const Lines textOnly = {"m=audio X RTP/AVP 97 100", "m=video 0 RTP/AVP 103",
                          "m=text X RTP/AVP 98"};
  // The offer videoSendonly leaves recvonly in the candidate: type 3 turns that to sendonly, type
  // 8 leaves it, and type 2 on carrier 3 makes it sendrecv. Inactive video stays inactive under
  // types 3 and 4. On carrier 3 the session name also follows the call type: types 7 and 18 change
  // it, type 2 does not.
  return {
      {"voice: video port 0 with its codec, text off", Peer(0), av, 1, voiceOnly,
       {{"b=AS:", "a=sendrecv"}, {"a=rtpmap:103 H264/90000"}}, {}, {"s=DX VOIP"}},
      {"video: the candidate's direction", Peer(0), av, 2, noText,
       {{"a=sendrecv"}, {"a=sendrecv", "a=rtpmap:103 H264/90000"}}, {}, {}},
      {"video sent only on a candidate recvonly", Peer(0), videoSendonly, 3, noText,
       {{}, {"a=sendonly"}}, {{}, {"a=recvonly", "a=sendrecv", "a=inactive"}}, {}},
      {"video sent only on an inactive candidate", Peer(0), videoInactive, 3, noText,
       {{}, {"a=inactive"}}, {{}, {"a=sendonly", "a=recvonly", "a=sendrecv"}}, {}},
      {"video received only", Peer(0), av, 4, noText, {{}, {"a=recvonly"}},
       {{}, {"a=sendonly", "a=sendrecv", "a=inactive"}}, {}},
      {"video received only on an inactive candidate", Peer(0), videoInactive, 4, noText,
       {{}, {"a=inactive"}}, {}, {}},
      {"another call type leaves the video", Peer(0), videoSendonly, 8, noText,
       {{}, {"a=recvonly"}}, {}, {}},
      {"carrier 3: video not inactive becomes sendrecv", Peer(3), videoSendonly, 2, noText,
       {{}, {"a=sendrecv"}}, {{}, {"a=recvonly"}}, {"s=DX VOIP"}},
      {"carrier 3 emergency voice session", Peer(3), av, 7, noText, {}, {},
       {"s=A VOIP Session"}},
      {"carrier 3 RTT emergency keeps the text", Peer(3), av, 18, all, {}, {},
       {"s=A VOIP Session"}},
      {"Korean video call", Peer(4), av, 2, noText,
       {{"a=candidate:1 1 UDP 2130706431 127.0.0.1 "},
        {"a=candidate:1 1 UDP 2130706431 127.0.0.1 "}},
       {}, {"s=A VT Session"}},
      {"Korean voice call drops the video candidate", Peer(5), av, 1, voiceOnly,
       {{"a=candidate:1 1 UDP"}}, {{}, {"a=candidate"}}, {"s=A VOIP Session"}},
      {"Chinese carrier, video port 0: no direction", Peer(17), videoOff, 2, voiceOnly, {},
       {{}, kDirections}, {}},
      {"other carrier, video port 0: the direction stays", Peer(0), videoOff, 2, voiceOnly,
       {{}, {"a=sendrecv"}}, {}, {}},
      {"TTY keeps the text", Peer(0), av, 9, all, {}, {}, {}},
      {"RTT voice keeps the text", Peer(0), av, 14, all, {}, {}, {}},
      {"real-time text on by itself keeps the text", Peer(0), av, 1, textOnly, {}, {}, {}, true},
  };
}

// Each row runs in two stages: Answer() makes the candidate from the offer and leaves it in the
// dialog, then the CreateSdpAnswer overload without an offer completes it for the accepted call
// type. A fresh harness per row keeps dialog state apart.
TEST(FinalAnswerTest, CandidateCompletedPerCallTypeAndCarrier) {
  WireSet wire;
  // Set for every row, yet the first one, with call type 1, still loses its text: the property
  // alone does not keep the medium, the call type counts too.
  platform::properties::Set("sys.ims.ttysupport", "1");
  for (const CandidateCase& c : CandidateCases()) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(c.setup);
    // Written before Answer(), so candidate and completion see the same setting. With it true,
    // call type 1 keeps text on a live port while video still goes to port 0.
    h.profile()->mGlobalConfig->mCallConfig.mCallFlag2 = c.rttSupported;
    resip::SdpContents candidate;
    ASSERT_EQ(h.Answer(c.offer, candidate), 0);
    resip::SdpContents out;
    ASSERT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), c.callType), 0);
    const std::string body = Body(out);
    EXPECT_EQ(body, Body(*h.dialog().GetCandidateSdp())) << "the stored candidate is completed";
    EXPECT_EQ(MLines(body), c.mlines) << body;
    // Runs to the longer of the two lists and pads the shorter with empty ones, so a row may name
    // only wanted or only unwanted lines.
    for (size_t i = 0; i < c.wanted.size() || i < c.unwanted.size(); ++i) {
      const Lines wanted = i < c.wanted.size() ? c.wanted[i] : Lines{};
      const Lines unwanted = i < c.unwanted.size() ? c.unwanted[i] : Lines{};
      EXPECT_TRUE(HasLines(Block(body, static_cast<int>(i)), wanted, unwanted)) << i;
    }
    EXPECT_TRUE(HasLines(Block(body, -1), c.session));
    wire.Add(c.name, out);

    // A second completion adds nothing the first did not: the stored one stays completed.
    resip::SdpContents again;
    // Catches steps that append, for example an ICE candidate or bandwidth line, which would show
    // up twice if they ran again on a completed body.
    ASSERT_EQ(h.creator().CreateSdpAnswer(again, &h.dialog(), c.callType), 0);
    EXPECT_EQ(Body(again), body);
  }
  platform::properties::Unset("sys.ims.ttysupport");
  EXPECT_TRUE(wire.Clean());
}

// The a=curr and a=des lines must follow the dialog at the moment of completion, not the candidate
// made earlier. So the state is changed between the two calls and the output is compared with the
// new state.
TEST(FinalAnswerTest, CandidatePreconditionsFollowTheDialog) {
  OfferSetup s = Peer(0);
  s.precondition = true;
  AnswerHarness h(s);
  h.dialog().mLocalPrecondEnabled = true;
  h.dialog().mRemotePrecondEnabled = true;
  PrecondTable::Entry& voice = h.dialog().mPrecondTable.mVoice;
  voice.mLocalType = 1;
  voice.mRemoteType = 1;
  voice.mRemoteCurrDir = 3;
  voice.mLocalDesStrength = 0;
  voice.mRemoteDesStrength = 0;
  resip::SdpContents candidate;
  ASSERT_EQ(h.Answer(OfferFile("ims-precondition.sdp"), candidate), 0);
  // The bearer came up after the candidate was made, and the peer has since reported its
  // own segment ready (the offer, read into the table, had it at none).
  h.dialog().mVoiceLocalPrecondMet = true;
  // 3 comes out as sendrecv in the remote a=curr line. Without this second write the value read
  // from the offer would stand and the line would not say sendrecv.
  voice.mRemoteCurrDir = 3;
  resip::SdpContents out;
  ASSERT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), 1), 0);
  // The lists are compared whole, so local must come before remote, and no old line of the
  // candidate may remain beside the new ones.
  EXPECT_EQ(Starting(Body(out), 0, "a=curr:"),
            (Lines{"a=curr:qos local sendrecv", "a=curr:qos remote sendrecv"}));
  EXPECT_EQ(Starting(Body(out), 0, "a=des:"),
            (Lines{"a=des:qos mandatory local sendrecv", "a=des:qos mandatory remote sendrecv"}));
  WireSet wire;
  wire.Add("precondition", out);
  EXPECT_TRUE(wire.Clean());
}

// For this carrier the answer's audio carries the offer's RS and RR bandwidths, and a missing
// value is written as 0 rather than left out. The AS value is not fixed here, only its place as
// the first b= line.
TEST(FinalAnswerTest, Carrier34VoiceTakesRtcpFromTheOffer) {
  const Lines session = {"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1",
                         "t=0 0"};
  struct Case {
    const char* name;
    Lines media;
    int callType;
    Lines bandwidths;  // of the answer's audio, AS aside
  } cases[] = {
      {"RS and RR of the offer",
       {"m=audio 4000 RTP/AVP 97", "b=AS:41", "b=RS:800", "b=RR:2000",
        "a=rtpmap:97 AMR-WB/16000", "a=sendrecv"},
       1, {"RS:800", "RR:2000"}},
      {"an offer without b= lines gives 0",
       {"m=audio 4000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000", "a=sendrecv"}, 1,
       {"RS:0", "RR:0"}},
      {"an offer with AS only gives 0",
       {"m=audio 4000 RTP/AVP 97", "b=AS:41", "a=rtpmap:97 AMR-WB/16000", "a=sendrecv"}, 1,
       {"RS:0", "RR:0"}},
  };
  WireSet wire;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Peer(34));
    Lines offer = session;
    offer.insert(offer.end(), c.media.begin(), c.media.end());
    resip::SdpContents candidate;
    ASSERT_EQ(h.Answer(offer, candidate), 0);
    resip::SdpContents out;
    ASSERT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), c.callType), 0);
    const Lines lines = Starting(Body(out), 0, "b=");
    // An ASSERT, since the lines are indexed next and a shorter list would be read past its end.
    // The count also rules out a second RS or RR line.
    ASSERT_EQ(lines.size(), 3u) << Body(out);
    EXPECT_EQ(lines[0].compare(0, 5, "b=AS:"), 0);
    EXPECT_EQ(lines[1], "b=" + c.bandwidths[0]);
    EXPECT_EQ(lines[2], "b=" + c.bandwidths[1]);
    wire.Add(c.name, out);
  }
  EXPECT_TRUE(wire.Clean());
}

// Refusals return -1 and must leave both the caller's SDP and the stored candidate as they were.
// The same out goes through all three calls, so one comparison at the end covers them.
TEST(FinalAnswerTest, CandidateRefusals) {
  AnswerHarness h(Peer(0));
  resip::SdpContents out(h.creator().GetBaseSdp());
  const std::string before = Body(out);
  EXPECT_EQ(h.creator().CreateSdpAnswer(out, nullptr, 1), -1);
  EXPECT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), 1), -1) << "no candidate";
  resip::SdpContents videoOnly;
  videoOnly.session() = h.creator().GetBaseSdp().session();
  videoOnly.session().addMedium(resip::SdpContents::Session::Medium("video", 5000, 0, "RTP/AVP"));
  h.dialog().SetCandidateSdp(&videoOnly);
  EXPECT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), 2), -1) << "no audio";
  EXPECT_EQ(Body(out), before);
  EXPECT_EQ(Body(*h.dialog().GetCandidateSdp()), Body(videoOnly));
}

// ---------------------------------------------------------------------------------------
// The answer to a given offer.

struct OfferAnswerCase {
  const char* name;
  OfferSetup setup;
  int localCallType;  // 0: no local SDP; else the call type of a local offer made first
  Lines offer;
  int callType;
  int result;
  Lines mlines;
  std::vector<Lines> wanted;
  std::vector<Lines> unwanted;
};

std::vector<OfferAnswerCase> OfferAnswerCases() {
  const Lines voice = OfferFile("sipp-uac.sdp");
  const Lines av = OfferFile("ims-video.sdp");
  const Lines srtp = EditMedium(OfferFile("baresip-srtp.sdp"), "audio",
                                {{"+", "a=crypto:2 AES_CM_128_HMAC_SHA1_32 "
                                       "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj"}});
  OfferSetup srtpSetup = Peer(0);
  srtpSetup.srtp = true;
  // Video comes ahead of audio, so the answer cannot take block 0 for audio: the a=sendonly of
  // block 1 must come back as a=recvonly in block 1. The MSRP medium must keep its place, with
  // port 0.
  const Lines videoFirst = {"v=0",
                            "o=- 9 1 IN IP4 127.0.0.1",
                            "s=-",
                            "c=IN IP4 127.0.0.1",
                            "t=0 0",
                            "m=video 40002 RTP/AVP 103",
                            "a=rtpmap:103 H264/90000",
                            "a=fmtp:103 profile-level-id=42E01F;packetization-mode=1",
                            "m=audio 40000 RTP/AVP 97",
                            "a=rtpmap:97 AMR-WB/16000",
                            "a=fmtp:97 octet-align=1",
                            "a=sendonly",
                            "m=application 9 TCP/MSRP *"};
  const Lines vp8 = EditMedium(av, "video",
                               {{"m=video", "m=video 40002 RTP/AVP 96"},
                                {"a=rtpmap:103", "a=rtpmap:96 VP8/90000"},
                                {"a=fmtp:103", ""}});
  // The local call type decides which ports already exist. With 1 only audio has one, so accepting
  // the video offer as type 2 needs a new video port, and as type 14 a new text port. The SRTP row
  // lists the offered keys as unwanted, since with a=crypto each side announces the key it sends
  // with.
  return {
      {"voice without a local SDP", Peer(0), 0, voice, 1, 0, {"m=audio X RTP/AVP 0"},
       {{"a=sendrecv", "a=ptime:20", "a=maxptime:240", "b=AS:"}}, {}},
      {"voice on a local voice SDP", Peer(0), 1, voice, 1, 0, {"m=audio X RTP/AVP 0"}, {}, {}},
      {"video call: video and text as the call type takes them", Peer(0), 2, av, 2, 0,
       {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103", "m=text 0 RTP/AVP 98"},
       {{}, {"a=sendrecv", "a=rtpmap:103 H264/90000", "b=AS:"}}, {}},
      {"voice call: video port 0", Peer(0), 2, av, 1, 0,
       {"m=audio X RTP/AVP 97 100", "m=video 0 RTP/AVP 103", "m=text 0 RTP/AVP 98"}, {}, {}},
      {"a local voice SDP upgraded to video takes a free video port", Peer(0), 1, av, 2, 0,
       {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103", "m=text 0 RTP/AVP 98"}, {}, {}},
      {"RTT call on a local voice SDP takes a free text port", Peer(0), 1, av, 14, 0,
       {"m=audio X RTP/AVP 97 100", "m=video 0 RTP/AVP 103", "m=text X RTP/AVP 98"}, {}, {}},
      {"offered directions mirrored", Peer(0), 2,
       EditMedium(EditMedium(av, "audio", {{"a=sendrecv", "a=sendonly"}}), "video",
                  {{"a=sendrecv", "a=inactive"}}),
       2, 0, {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103", "m=text 0 RTP/AVP 98"},
       {{"a=recvonly"}, {"a=inactive"}}, {{"a=sendrecv", "a=sendonly"}, {"a=sendrecv"}}},
      {"audio recvonly answered sendonly, video without a direction stays without",
       Peer(0), 2,
       EditMedium(EditMedium(av, "audio", {{"a=sendrecv", "a=recvonly"}}), "video",
                  {{"a=sendrecv", ""}}),
       2, 0, {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103", "m=text 0 RTP/AVP 98"},
       {{"a=sendonly"}}, {{}, kDirections}},
      {"every offered crypto line answered with a key of our own", srtpSetup, 0, srtp, 1, 0,
       {"m=audio X RTP/SAVP 0 101", "m=video 0 RTP/SAVP 96"},
       {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:", "a=crypto:2 AES_CM_128_HMAC_SHA1_32 "
                                                       "inline:"}},
       {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:JAIIF/eNSoyOpIAP9RqSD+PK1rlYclgLEhy3E39z",
         "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj"}}},
      {"the offer's order and its other media kept", Peer(0), 0, videoFirst, 2, 0,
       {"m=video X RTP/AVP 103", "m=audio X RTP/AVP 97", "m=application 0 TCP/MSRP *"},
       {{}, {"a=recvonly"}}, {}},
      {"video without a common codec declined with its formats", Peer(0), 2, vp8, 2, 0,
       {"m=audio X RTP/AVP 97 100", "m=video 0 RTP/AVP 96", "m=text 0 RTP/AVP 98"}, {}, {}},
      {"Korean carrier", Peer(4), 1, av, 1, 0,
       {"m=audio X RTP/AVP 97 100", "m=video 0 RTP/AVP 103", "m=text 0 RTP/AVP 98"}, {}, {}},
      {"Chinese carrier", Peer(17), 2, av, 2, 0,
       {"m=audio X RTP/AVP 97 100", "m=video X RTP/AVP 103", "m=text 0 RTP/AVP 98"}, {}, {}},
      {"carrier 2", Peer(2), 1, voice, 1, 0, {"m=audio X RTP/AVP 0"}, {}, {}},
      // Refusals.
      {"no common audio codec", Peer(0), 1,
       EditMedium(voice, "audio", {{"m=audio", "m=audio 6000 RTP/AVP 9"}}), 1, -1, {}, {}, {}},
      {"audio protocol differs", srtpSetup, 0, voice, 1, -1, {}, {}, {}},
      {"an offer without audio", Peer(0), 1,
       {"v=0", "o=- 9 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
        "m=video 40002 RTP/AVP 103", "a=rtpmap:103 H264/90000"},
       2, -1, {}, {}, {}},
  };
}

TEST(FinalAnswerTest, AnswerToAGivenOffer) {
  WireSet wire;
  for (const OfferAnswerCase& c : OfferAnswerCases()) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(c.setup);
    // Offer() leaves its result in the dialog as the local SDP, which the answer then builds on;
    // the variable itself is not read again.
    if (c.localCallType != 0) {
      resip::SdpContents local;
      ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_INITIAL, c.localCallType, local), 0);
    }
    sdptest::ReceivedSdp offer(c.offer);
    resip::SdpContents out(h.creator().GetBaseSdp());
    const std::string before = Body(out);
    ASSERT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), offer.get(), c.callType), c.result);
    const std::string body = Body(out);
    if (c.result != 0) {
      EXPECT_EQ(body, before) << "a refusal leaves the SDP as handed in";
      continue;
    }
    EXPECT_EQ(MLines(body), c.mlines) << body;
    for (size_t i = 0; i < c.wanted.size() || i < c.unwanted.size(); ++i) {
      const Lines wanted = i < c.wanted.size() ? c.wanted[i] : Lines{};
      const Lines unwanted = i < c.unwanted.size() ? c.unwanted[i] : Lines{};
      EXPECT_TRUE(HasLines(Block(body, static_cast<int>(i)), wanted, unwanted)) << i;
    }
    wire.Add(c.name, out);
  }
  EXPECT_TRUE(wire.Clean());
}

// The o= line tells the peer how this SDP relates to the previous one: the same session id with
// the version raised by 1 when a local SDP exists, a new id otherwise.
TEST(FinalAnswerTest, AnswerToAGivenOfferSessionLines) {
  struct Case {
    const char* name;
    bool local;
    unsigned long long version;
    // Compared only in rows with a local SDP. 4294967295 is 2^32 - 1, so adding 1 must give 2^32
    // and not wrap to 0 in a 32-bit half.
    unsigned long long expected;
  } cases[] = {
      {"a local SDP's version plus 1", true, 7, 8},
      {"carrying into the high word", true, 4294967295ULL, 4294967296ULL},
      {"new lines without a local SDP", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s = Peer(0);
    s.address = "192.0.2.10";
    AnswerHarness h(s);
    unsigned long long id = 0;
    if (c.local) {
      resip::SdpContents local;
      ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_INITIAL, 1, local), 0);
      // The version is changed in the dialog's SDP, the one the answer is built from. The id can
      // be read from the variable because both hold the same one.
      h.dialog().GetLocalSdp()->session().origin().version() = c.version;
      id = local.session().origin().sessionId();
    }
    sdptest::ReceivedSdp offer(OfferFile("sipp-uac.sdp"));
    resip::SdpContents out;
    ASSERT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), offer.get(), 1), 0);
    const auto& origin = out.session().origin();
    EXPECT_EQ(origin.address(), "192.0.2.10");
    EXPECT_EQ(out.session().connection().address(), "192.0.2.10");
    if (c.local) {
      EXPECT_EQ(origin.version(), c.expected);
      EXPECT_EQ(origin.sessionId(), id);
    } else {
      EXPECT_NE(origin.sessionId(), 0u);
      EXPECT_EQ(out.session().media().front().port(), 1234u) << "a fresh audio port";
    }
  }
}

// A new port is needed only for a medium that the local SDP does not already cover. Each row lacks
// just one, and running out must refuse the whole answer rather than decline that medium.
TEST(FinalAnswerTest, AnswerToAGivenOfferWithoutPortsOrOffer) {
  struct Case {
    const char* name;
    int localCallType;
    Lines offer;
    int callType;
  } cases[] = {
      {"no audio port without a local SDP", 0, OfferFile("sipp-uac.sdp"), 1},
      {"no video port for the upgrade", 1, OfferFile("ims-video.sdp"), 2},
      {"no text port for the RTT call", 1, OfferFile("rtt.sdp"), 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Peer(0));
    if (c.localCallType != 0) {
      resip::SdpContents local;
      // The local offer has to come before the ports are filled up, since it needs an audio port
      // from the same pool.
      ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_INITIAL, c.localCallType, local), 0);
    }
    // Every port the profile could hand out is taken.
    std::set<int>& used = h.profile()->mGlobalConfig->mUsedLocalPorts;
    // The range runs one past 65535, the highest port, so a search that steps over the end finds
    // nothing free either.
    for (int port = 0; port <= 65536; ++port) used.insert(port);
    sdptest::ReceivedSdp offer(c.offer);
    resip::SdpContents out(h.creator().GetBaseSdp());
    const std::string before = Body(out);
    EXPECT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), offer.get(), c.callType), -1);
    EXPECT_EQ(Body(out), before);
  }

  // A new harness with free ports, so the two refusals below come from the missing offer and from
  // the local SDP without audio, not from the port pool.
  AnswerHarness h(Peer(0));
  resip::SdpContents out;
  EXPECT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), nullptr, 1), -1);
  // A local SDP without audio.
  resip::SdpContents videoOnly;
  videoOnly.session() = h.creator().GetBaseSdp().session();
  videoOnly.session().addMedium(resip::SdpContents::Session::Medium("video", 5000, 0, "RTP/AVP"));
  h.dialog().SetLocalSdp(&videoOnly);
  sdptest::ReceivedSdp offer(OfferFile("sipp-uac.sdp"));
  EXPECT_EQ(h.creator().CreateSdpAnswer(out, &h.dialog(), offer.get(), 1), -1);
}

}  // namespace
