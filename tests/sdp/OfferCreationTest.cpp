/*
 * Checks complete SDP offers over the life of a call: initial offers, refusals, hold and resume,
 * added and removed media, and SDES keys. Most tests drive the creator through the harness, whose
 * Offer carries state forward, so each offer builds on the one before and the order of calls
 * matters. Where two offers must start from the same local SDP, a test calls CreateSdpOffer
 * directly, which does not keep the result in the dialog. Expectations are read from the finished
 * session and, in several tests, by parsing the offer back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/SipLogRedactor.h"
#include "tests/sdp/OfferHarness.h"
#include "tests/support/LogLevel.h"

namespace {

using sdptest::Bandwidths;
using sdptest::Body;
using sdptest::Direction;
using sdptest::Find;
using sdptest::MediaList;
using sdptest::Medium;
using sdptest::OfferHarness;
using sdptest::OfferSetup;
using sdptest::ParsesBack;
using sdptest::Values;

// ---------------------------------------------------------------------------------------
// Initial offers per call type, operator group, precondition and SRTP setting.

struct InitialCase {
  // One initial offer and what it must contain. The audio fields are checked in every row, since
  // each call type here has an audio medium.
  const char* name;
  OfferSetup setup;
  SESSION_MODIFY_TYPE type;
  // Types 1 and 12 give audio alone, 2 and 6 add video, 9 and 14 add text, and 15 has the three
  // together. Type 7 is listed with rtt enabled and carries text too.
  int callType;
  std::vector<std::string> media;  // names in order
  std::string audioDirection;
  std::string videoDirection;  // "" when there is no video
  std::string sessionName;
  // When true, three session bandwidth lines are expected, and none otherwise.
  bool sessionBandwidth;
  // Counts curr, des and conf lines together: 4 for an initial offer with preconditions, 5 for an
  // offer in 18x, 0 without preconditions.
  size_t audioPreconditionLines;
  size_t audioCryptoLines;
  bool audioCandidate;
};

OfferSetup With(int mno, bool precondition, bool srtp, bool rtt = false) {
  OfferSetup s;
  s.mno = mno;
  s.precondition = precondition;
  s.srtp = srtp;
  s.rtt = rtt;
  // The tests treat operators 4 to 6 as the Korean group, and the initial offer test uses the same
  // range to expect a video medium without extmap. Keep the two ranges in step.
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  return s;
}

// Preconditions turn the directions to inactive and SRTP adds three crypto lines, whatever the
// call type. Operator 116 is the exception for direction: its offer in 18x stays sendrecv although
// it has the five precondition lines.
std::vector<InitialCase> InitialCases() {
  return {
      {"voice, default operator", With(0, false, false), SESSION_MODIFY_INITIAL, 1, {"audio"},
       "sendrecv", "", "DX VOIP", false, 0, 0, false},
      {"voice with preconditions", With(0, true, false), SESSION_MODIFY_INITIAL, 1, {"audio"},
       "inactive", "", "DX VOIP", false, 4, 0, false},
      {"voice over SRTP", With(0, false, true), SESSION_MODIFY_INITIAL, 1, {"audio"}, "sendrecv",
       "", "DX VOIP", false, 0, 3, false},
      {"video call, preconditions and SRTP", With(1, true, true), SESSION_MODIFY_INITIAL, 2,
       {"audio", "video"}, "inactive", "inactive", "DX VOIP", false, 4, 3, false},
      {"host video type 6 is a video call", With(0, false, false), SESSION_MODIFY_INITIAL, 6,
       {"audio", "video"}, "sendrecv", "sendrecv", "DX VOIP", false, 0, 0, false},
      {"korean voice", With(4, false, false), SESSION_MODIFY_INITIAL, 1, {"audio"}, "sendrecv",
       "", "A VOIP Session", false, 0, 0, true},
      {"korean video", With(5, false, false), SESSION_MODIFY_INITIAL, 2, {"audio", "video"},
       "sendrecv", "sendrecv", "A VT Session", false, 0, 0, true},
      {"chinese voice with session bandwidth", With(9, false, false), SESSION_MODIFY_INITIAL, 1,
       {"audio"}, "sendrecv", "", "DX VOIP", true, 0, 0, false},
      {"carrier 33 video, session bandwidth", With(33, false, false), SESSION_MODIFY_INITIAL, 2,
       {"audio", "video"}, "sendrecv", "sendrecv", "DX VOIP", true, 0, 0, false},
      {"carrier 3 emergency voice with rtt enabled", With(3, false, false, true),
       SESSION_MODIFY_INITIAL, 7, {"audio", "text"}, "sendrecv", "", "A VOIP Session", false, 0, 0,
       false},
      {"rtt voice", With(0, false, false), SESSION_MODIFY_INITIAL, 14, {"audio", "text"},
       "sendrecv", "", "DX VOIP", false, 0, 0, false},
      {"rtt video with preconditions", With(0, true, true), SESSION_MODIFY_INITIAL, 15,
       {"audio", "video", "text"}, "inactive", "inactive", "DX VOIP", false, 4, 3, false},
      {"tty", With(0, false, false), SESSION_MODIFY_INITIAL, 9, {"audio", "text"}, "sendrecv", "",
       "DX VOIP", false, 0, 0, false},
      {"offer in 18x with preconditions", With(0, true, false), SESSION_MODIFY_OFFER_IN_RESPONSE,
       1, {"audio"}, "inactive", "", "DX VOIP", false, 5, 0, false},
      {"offer in 18x, carrier 116 keeps sendrecv", With(116, true, false),
       SESSION_MODIFY_OFFER_IN_RESPONSE, 1, {"audio"}, "sendrecv", "", "DX VOIP", false, 5, 0,
       false},
      {"held offer in 200 without preconditions", With(0, false, false),
       SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD, 1, {"audio"}, "sendonly", "", "DX VOIP",
       false, 0, 0, false},
      {"audio port 0 call type", With(0, false, false), SESSION_MODIFY_INITIAL, 12, {"audio"},
       "sendrecv", "", "DX VOIP", false, 0, 0, false},
  };
}

// Each row gets a new harness, so no port, origin or key is carried from one row to the next.
TEST(OfferCreationTest, InitialOfferPerCallTypeOperatorPreconditionAndSrtp) {
  for (const InitialCase& c : InitialCases()) {
    SCOPED_TRACE(c.name);
    OfferHarness h(c.setup);
    // Offers in responses come from a dialog that has sent nothing yet, in a call whose
    // preconditions are negotiated.
    h.dialog().mLocalPrecondEnabled = true;
    // The flags are set for every row, also for those whose setup has preconditions off. Those
    // rows expect 0 lines, so the flags alone must not bring any in.
    h.dialog().mRemotePrecondEnabled = true;
    resip::SdpContents sdp;
    ASSERT_EQ(h.Offer(c.type, c.callType, sdp), 0);
    const auto& session = sdp.session();
    std::vector<std::string> names;
    for (const Medium& m : session.media()) names.push_back(m.name().str());
    EXPECT_EQ(names, c.media);
    EXPECT_EQ(session.name(), c.sessionName.c_str());
    EXPECT_EQ(session.origin().address(), "192.0.2.10");
    EXPECT_EQ(session.origin().addressType(), resip::SdpContents::IP4);
    // Even the rows for offers in responses start at version 0, because their dialog has no
    // earlier local SDP to count on from.
    EXPECT_EQ(session.origin().version(), 0u);
    EXPECT_EQ(session.connection().address(), "192.0.2.10");
    EXPECT_EQ(session.bandwidths().size(), c.sessionBandwidth ? 3u : 0u);

    const Medium* audio = Find(sdp, "audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->protocol(), c.setup.srtp ? "RTP/SAVP" : "RTP/AVP");
    // Compares two conditions, so the port must be zero for call type 12 and must not be zero for
    // any other type.
    EXPECT_EQ(audio->port() == 0, c.callType == 12);
    EXPECT_EQ(Direction(*audio), c.audioDirection);
    EXPECT_EQ(Values(*audio, "curr").size() + Values(*audio, "des").size() +
                  Values(*audio, "conf").size(),
              c.audioPreconditionLines);
    EXPECT_EQ(Values(*audio, "crypto").size(), c.audioCryptoLines);
    EXPECT_EQ(Values(*audio, "candidate").size(), c.audioCandidate ? 1u : 0u);
    EXPECT_EQ(Values(*audio, "ptime"), std::vector<std::string>{"20"});
    EXPECT_EQ(Values(*audio, "maxptime"), std::vector<std::string>{"240"});
    EXPECT_EQ(Bandwidths(*audio).size(), 3u);

    const Medium* video = Find(sdp, "video");
    // An empty direction in the row means no video. Comparing the two conditions catches a missing
    // medium as well as an unwanted one.
    EXPECT_EQ(video != nullptr, !c.videoDirection.empty());
    if (video != nullptr) {
      EXPECT_NE(video->port(), 0u);
      EXPECT_FALSE(video->codecs().empty());
      EXPECT_EQ(Direction(*video), c.videoDirection);
      const bool korea = c.setup.mno >= 4 && c.setup.mno <= 6;
      EXPECT_EQ(Values(*video, "extmap").size(), korea ? 0u : 1u);
      // Video is protected like audio, so the audio count holds here too: 3 lines with SRTP and 0
      // without.
      EXPECT_EQ(Values(*video, "crypto").size(), c.audioCryptoLines);
    }
    if (c.sessionBandwidth) {
      // The sums of the media values.
      long as = 0;
      // AS is summed over the media of the finished offer rather than fixed in the table, so a
      // change of codec bandwidth does not break the row. Media of 50 and 500, for example, would
      // need a session value of 550.
      for (const Medium& m : session.media()) as += GetMediumBandwidth(m, "AS");
      EXPECT_EQ(session.bandwidths().front().modifier(), "AS");
      EXPECT_EQ(static_cast<long>(session.bandwidths().front().value()), as);
    }
    // A missing text medium is already caught by the comparison of names above, so null is simply
    // skipped here.
    const Medium* text = Find(sdp, "text");
    if (text != nullptr) {
      // Text takes the audio direction but neither crypto nor precondition lines. The rtt video
      // row shows this best: preconditions and SRTP are both on, and text is inactive like audio
      // with no such lines.
      EXPECT_EQ(Direction(*text), c.audioDirection);
      EXPECT_TRUE(Values(*text, "crypto").empty());
      EXPECT_TRUE(Values(*text, "curr").empty());
      EXPECT_EQ(sdptest::CodecNames(*text), (std::vector<std::string>{"red", "t140"}));
    }
    EXPECT_TRUE(ParsesBack(sdp));
  }
}

// The pull data overrides the call type argument: voice is passed to Offer, yet the video medium
// must be there because the data says video.
TEST(OfferCreationTest, CallPullTakesDirectionsAndVideoPortFromPullData) {
  struct Case {
    int videoDirection;
    bool portZero;
    const char* direction;
  };
  for (const Case& c : {Case{3, false, "recvonly"}, Case{3, true, "recvonly"},
                        Case{2, false, "sendonly"}}) {
    SCOPED_TRACE(c.direction + std::string(c.portZero ? " port 0" : ""));
    OfferHarness h;
    CallPullingData pull;
    pull.mCallType = IMS_CALL_TYPE_VIDEO;
    // These direction codes are not the ones of the precondition table. Here 4 reads as sendrecv,
    // 3 as recvonly and 2 as sendonly, whereas there 3 is sendrecv.
    pull.mAudioDirection = 4;
    pull.mVideoDirection = c.videoDirection;
    pull.mVideoPortZero = c.portZero;
    resip::SdpContents sdp;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_CALL_PULL, IMS_CALL_TYPE_VOICE, sdp, &pull), 0);
    const Medium* video = Find(sdp, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(Direction(*video), c.direction);
    // A zero port must not change the direction: the first two rows differ only in the port, and
    // both expect recvonly.
    EXPECT_EQ(video->port() == 0, c.portZero);
    EXPECT_EQ(Direction(*Find(sdp, "audio")), "sendrecv");
  }
}

// Sends three offers through one dialog. The media and ports stay the same throughout, while the
// origin is first continued and then renewed.
TEST(OfferCreationTest, OfferInResponseReusesLocalPortsAndOrigin) {
  OfferHarness h(With(0, false, false));
  resip::SdpContents first;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, first), 0);
  // Each entry holds the name and port of a medium, so comparing two lists checks order, number
  // and ports at once.
  const auto firstMedia = MediaList(first);

  // A voice call whose dialog already offered video still offers it, on the same ports.
  resip::SdpContents second;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE, 1, second), 0);
  EXPECT_EQ(MediaList(second), firstMedia);
  EXPECT_EQ(second.session().origin().sessionId(), first.session().origin().sessionId());
  // The version goes from 0 to 1 under the same session id, which tells the peer that this is a
  // change of the known session.
  EXPECT_EQ(second.session().origin().version(), first.session().origin().version() + 1);

  // Type 14 renews the origin.
  resip::SdpContents third;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_OFFER_IN_RESPONSE, 1, third), 0);
  EXPECT_EQ(MediaList(third), firstMedia);
  // Continuing the old origin would give 2 here, so 0 shows that it was replaced. The ports are
  // kept all the same.
  EXPECT_EQ(third.session().origin().version(), 0u);
}

// Covers the address family of the origin and connection lines, and the starting version, which
// depends on the operator.
TEST(OfferCreationTest, SessionSetNewOriginPerAddressTypeAndOperator) {
  struct Case {
    int mno;
    std::string ipType;
    std::string address;
    resip::SdpContents::AddrType type;
  };
  for (const Case& c : {Case{0, "ipv4", "192.0.2.10", resip::SdpContents::IP4},
                        Case{0, "ipv6", "2001:db8::10", resip::SdpContents::IP6},
                        Case{14, "ipv4", "192.0.2.10", resip::SdpContents::IP4}}) {
    SCOPED_TRACE(std::to_string(c.mno) + " " + c.ipType);
    OfferSetup s;
    s.mno = c.mno;
    s.ipType = c.ipType;
    s.address = c.address;
    OfferHarness h(s);
    // A copy of the base session, so SessionSetNew changes only this one and the base can still
    // serve for comparison below.
    resip::SdpContents::Session session = h.creator().GetBaseSdp().session();
    h.creator().SessionSetNew(session);
    EXPECT_EQ(session.origin().user(), h.creator().GetBaseSdp().session().origin().user());
    EXPECT_EQ(session.origin().address(), c.address.c_str());
    EXPECT_EQ(session.origin().addressType(), c.type);
    EXPECT_EQ(session.connection().address(), c.address.c_str());
    EXPECT_EQ(session.connection().addressType(), c.type);
    EXPECT_GT(session.origin().sessionId(), 0u);
    // Operator 14 starts with the session id as its version, the others with 0. The id is checked
    // to be above 0 first, otherwise the two rules could not be told apart.
    EXPECT_EQ(session.origin().version(), c.mno == 14 ? session.origin().sessionId() : 0u);
  }
}

// ---------------------------------------------------------------------------------------
// Dispatch and refusals: -1 leaves the SDP as it was handed in.

TEST(OfferCreationTest, RefusedOffersWriteNoBody) {
  // The flags choose what the creator is given. A row takes away the piece its name mentions, so
  // the refusal can be traced to that piece; the first two rows keep everything and vary only the
  // type.
  struct Case {
    const char* name;
    SESSION_MODIFY_TYPE type;
    bool dialog;
    bool localSdp;
    bool localAudio;
    bool setup;
  };
  const std::vector<Case> cases = {
      {"reset type", SESSION_MODIFY_NONE, true, true, true, true},
      {"type above the table", static_cast<SESSION_MODIFY_TYPE>(19), true, true, true, true},
      {"hold without dialog", SESSION_MODIFY_HOLD, false, false, true, true},
      {"resume before any local SDP", SESSION_MODIFY_RESUME, true, false, true, true},
      {"hold of a local SDP without audio", SESSION_MODIFY_HOLD, true, true, false, true},
      {"upgrade without dialog", SESSION_MODIFY_ADD_VIDEO, false, false, true, true},
      {"upgrade without setup data", SESSION_MODIFY_ADD_VIDEO, true, true, true, false},
      {"downgrade of a local SDP without audio", SESSION_MODIFY_REMOVE_VIDEO, true, true, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferHarness h;
    // A dialog of its own, not that of the harness, so that it has no local SDP unless the row
    // asks for one.
    CallDialog dialog;
    if (c.localSdp) {
      resip::SdpContents local;
      // An initial offer works without dialog, setup or pull data, which makes it a simple source
      // for a local SDP.
      ASSERT_EQ(h.creator().CreateSdpOffer(SESSION_MODIFY_INITIAL, local, nullptr, nullptr,
                                           nullptr),
                0);
      // Renaming the only audio medium leaves the rest of the SDP intact, so the refusal comes
      // from the missing audio and not from an empty session.
      if (!c.localAudio) local.session().media().front().name() = "message";
      dialog.SetLocalSdp(&local);
    }
    CallSetupData setup(0, 1, "sip:b@x", "", "", "", "", 2, 0, 0, 0, nullptr, "", "", {}, "", "",
                        false);
    // What the caller handed in stays as it was: empty, so nothing stale is sent.
    resip::SdpContents sdp;
    // The text is taken before the call, so the check also finds changes outside the media, such
    // as a new origin or connection line.
    const std::string before = Body(sdp);
    EXPECT_EQ(h.creator().CreateSdpOffer(c.type, sdp, c.dialog ? &dialog : nullptr,
                                         c.setup ? &setup : nullptr, nullptr),
              -1);
    EXPECT_EQ(Body(sdp), before);
    EXPECT_TRUE(sdp.session().media().empty());
  }
}

TEST(OfferCreationTest, OfferWithoutCodecForARequiredMediumIsRefused) {
  struct Case {
    const char* name;
    std::string audioCodecs;
    // Null when the configured codec list alone causes the refusal, as with telephone-event only,
    // which does not count as an audio codec. Otherwise it empties one catalogue of the creator.
    void (*clear)(SdpCreator&);
    SESSION_MODIFY_TYPE type;
    int callType;
  };
  const std::vector<Case> cases = {
      {"only telephone-event configured", "DTMFWB,DTMF", nullptr, SESSION_MODIFY_INITIAL, 1},
      {"empty audio catalogue", "AMR-WB", &SdpCreatorTestAccess::ClearAudio,
       SESSION_MODIFY_INITIAL, 1},
      {"empty text catalogue for rtt", "AMR-WB", &SdpCreatorTestAccess::ClearText,
       SESSION_MODIFY_INITIAL, 14},
      {"empty text catalogue for tty", "AMR-WB", &SdpCreatorTestAccess::ClearText,
       SESSION_MODIFY_INITIAL, 9},
      {"empty video catalogue for a video call", "AMR-WB", &SdpCreatorTestAccess::ClearVideo,
       SESSION_MODIFY_INITIAL, 2},
      {"upgrade to rtt with empty text catalogue", "AMR-WB", &SdpCreatorTestAccess::ClearText,
       SESSION_MODIFY_ADD_TEXT, 14},
      {"upgrade to video with empty video catalogue", "AMR-WB",
       &SdpCreatorTestAccess::ClearVideo, SESSION_MODIFY_ADD_VIDEO, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.media.audioCodec = c.audioCodecs;
    OfferHarness h(s);
    // An upgrade needs a call in progress, so a voice offer goes first. It is made before the
    // catalogue is cleared, which leaves the upgrade as the only offer that sees the empty one.
    if (c.type != SESSION_MODIFY_INITIAL) {
      resip::SdpContents voice;
      ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, voice), 0);
    }
    if (c.clear != nullptr) c.clear(h.creator());
    resip::SdpContents sdp;
    EXPECT_EQ(h.Offer(c.type, c.callType, sdp), -1);
    EXPECT_TRUE(sdp.session().media().empty());
    // Compared with a newly built SDP, because a half-written offer could have no media and still
    // carry session lines.
    EXPECT_EQ(Body(sdp), Body(resip::SdpContents()));
  }
}

// ---------------------------------------------------------------------------------------
// Hold, resume and refresh.

TEST(OfferCreationTest, HoldResumeRefreshKeepKeyAndRaiseVersion) {
  // SRTP and rtt are both on, so one run follows the key of the audio medium and the direction of
  // the text medium.
  OfferSetup s = With(0, false, true, true);
  s.media.audioCodec = "AMR-WB,DTMFWB";
  OfferHarness h(s);
  resip::SdpContents initial;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, IMS_CALL_TYPE_RTT_VOICE, initial), 0);
  const std::vector<std::string> firstCrypto = Values(*Find(initial, "audio"), "crypto");
  // The steps below read the first of these lines, so the list must not be empty.
  ASSERT_EQ(firstCrypto.size(), 3u);
  const auto media = MediaList(initial);

  struct Step {
    SESSION_MODIFY_TYPE type;
    const char* audio;
    const char* text;
  };
  // The order matters, since each step starts from the offer before it. Refresh comes after hold
  // and must stay held; update and reoffer come after resume and must stay sendrecv. While audio
  // is sendonly, text is inactive.
  const std::vector<Step> steps = {
      {SESSION_MODIFY_HOLD, "sendonly", "inactive"},
      {SESSION_MODIFY_REFRESH, "sendonly", "inactive"},
      {SESSION_MODIFY_RESUME, "sendrecv", "sendrecv"},
      {SESSION_MODIFY_UPDATE, "sendrecv", "sendrecv"},
      {SESSION_MODIFY_REOFFER, "sendrecv", "sendrecv"},
  };
  unsigned long long version = initial.session().origin().version();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.type);
    resip::SdpContents sdp;
    ASSERT_EQ(h.Offer(step.type, IMS_CALL_TYPE_RTT_VOICE, sdp), 0);
    // The expected version rises by one per step, from 0 in the initial offer to 5 after the last
    // one. The session id stays the same, as this is still the same session.
    EXPECT_EQ(sdp.session().origin().version(), ++version);
    EXPECT_EQ(sdp.session().origin().sessionId(), initial.session().origin().sessionId());
    EXPECT_EQ(MediaList(sdp), media);
    EXPECT_EQ(Direction(*Find(sdp, "audio")), step.audio);
    EXPECT_EQ(Direction(*Find(sdp, "text")), step.text);
    // One line: tag, suite and key of the first one offered.
    EXPECT_EQ(Values(*Find(sdp, "audio"), "crypto"),
              std::vector<std::string>{firstCrypto.front()});
    EXPECT_TRUE(ParsesBack(sdp));
  }
}

// The version is derived from the local SDP in the dialog and not from a counter in the creator.
TEST(OfferCreationTest, ReOffersFromOneLocalSdpShareTheirVersion) {
  OfferHarness h;
  resip::SdpContents initial;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, initial), 0);
  resip::SdpContents a;
  resip::SdpContents b;
  // Built from the same local SDP (neither kept as the local one).
  ASSERT_EQ(h.creator().CreateSdpOffer(SESSION_MODIFY_HOLD, a, &h.dialog(), nullptr, nullptr), 0);
  ASSERT_EQ(h.creator().CreateSdpOffer(SESSION_MODIFY_HOLD, b, &h.dialog(), nullptr, nullptr), 0);
  // The local SDP has version 0, so each offer gets 0 + 1. A counter in the creator would have
  // given 2 for the second.
  EXPECT_EQ(a.session().origin().version(), 1u);
  EXPECT_EQ(b.session().origin().version(), 1u);
}

// Each row starts a new video call and sends one more offer. Holding the call affects both media,
// while holding the video leaves audio at sendrecv.
TEST(OfferCreationTest, HoldOfVideoCallPerOperator) {
  struct Case {
    int mno;
    SESSION_MODIFY_TYPE type;
    // Decides the video resume rows: false gives recvonly, true gives sendrecv.
    bool localVideoSend;
    const char* audio;
    const char* video;
  };
  // A call hold has three forms: sendonly on both media for operator 0, inactive video for
  // operator 3, and both media inactive for operator 5.
  const std::vector<Case> cases = {
      {0, SESSION_MODIFY_HOLD, true, "sendonly", "sendonly"},
      {3, SESSION_MODIFY_HOLD, true, "sendonly", "inactive"},
      {5, SESSION_MODIFY_HOLD, true, "inactive", "inactive"},
      {0, SESSION_MODIFY_VIDEO_HOLD, true, "sendrecv", "sendonly"},
      {1, SESSION_MODIFY_VIDEO_HOLD, true, "sendrecv", "inactive"},
      {0, SESSION_MODIFY_VIDEO_RESUME, false, "sendrecv", "recvonly"},
      {0, SESSION_MODIFY_VIDEO_RESUME, true, "sendrecv", "sendrecv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " type " + std::to_string(c.type));
    OfferHarness h(With(c.mno, false, false));
    resip::SdpContents initial;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, initial), 0);
    // Set between the two offers, so only the second can depend on it. The resume rows have no
    // hold before them: the video was sendrecv, and recvonly can come only from this flag.
    h.dialog().mLocalVideoSend = c.localVideoSend;
    resip::SdpContents sdp;
    ASSERT_EQ(h.Offer(c.type, 2, sdp), 0);
    EXPECT_EQ(Direction(*Find(sdp, "audio")), c.audio);
    EXPECT_EQ(Direction(*Find(sdp, "video")), c.video);
  }
}

// With the profile flag off, hold repeats the codecs of the local SDP; with it on, hold offers the
// configured list again.
TEST(OfferCreationTest, FullCatalogueOfferedAgainOnHoldWhenConfigured) {
  OfferSetup s;
  s.media.audioCodec = "AMR-WB,AMR,DTMF";
  OfferHarness h(s);
  resip::SdpContents initial;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, initial), 0);
  // The call settled on one codec.
  resip::SdpContents narrowed(initial);
  Medium& audio = narrowed.session().media().front();
  // This has to be a copy: clearCodecs would otherwise empty the list that front() reads on the
  // line after it.
  auto codecs = audio.codecs();
  audio.clearCodecs();
  audio.addCodec(codecs.front());
  h.dialog().SetLocalSdp(&narrowed);

  // Both rounds start from the same narrowed SDP because the direct call does not store its
  // result. One codec is left without the flag, and the three configured ones return with it.
  for (bool full : {false, true}) {
    h.profile()->mFullCodecOnHold = full;
    resip::SdpContents sdp;
    ASSERT_EQ(h.creator().CreateSdpOffer(SESSION_MODIFY_HOLD, sdp, &h.dialog(), nullptr, nullptr),
              0);
    EXPECT_EQ(sdptest::CodecNames(*Find(sdp, "audio")).size(), full ? 3u : 1u);
  }
}

// ---------------------------------------------------------------------------------------
// Modify offers.

TEST(OfferCreationTest, UpgradeDowngradeAndUpgradeAgain) {
  // Follows one dialog through five offers: voice, video added, video removed, text added, video
  // added again. The versions run from 0 to 4, so leaving out or adding a step shifts the numbers
  // checked below.
  OfferHarness h;
  resip::SdpContents voice;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, voice), 0);

  resip::SdpContents up;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_ADD_VIDEO, 2, up), 0);
  ASSERT_EQ(up.session().media().size(), 2u);
  const Medium* video = Find(up, "video");
  ASSERT_NE(video, nullptr);
  EXPECT_NE(video->port(), 0u);
  EXPECT_EQ(Direction(*video), "sendrecv");
  EXPECT_EQ(Values(*video, "extmap"), std::vector<std::string>{"7 urn:3gpp:video-orientation"});
  EXPECT_EQ(up.session().origin().version(), 1u);
  // Kept for the last step, where a new video medium must not come back on this port.
  const unsigned long firstVideoPort = video->port();

  // Downgrade keeps the medium in its place with port 0.
  resip::SdpContents down;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_REMOVE_VIDEO, 1, down), 0);
  EXPECT_EQ(MediaList(down),
            (std::vector<std::string>{"audio " + std::to_string(Find(voice, "audio")->port()),
                                      "video 0"}));

  // An RTT upgrade adds text after the disabled video.
  resip::SdpContents rtt;
  // The disabled video still takes up its place, which is why three media are expected although
  // only two are in use.
  ASSERT_EQ(h.Offer(SESSION_MODIFY_ADD_TEXT, 14, rtt), 0);
  ASSERT_EQ(rtt.session().media().size(), 3u);
  EXPECT_EQ(rtt.session().media().back().name(), "text");
  EXPECT_EQ(Direction(*Find(rtt, "text")), "sendrecv");

  // The next upgrade drops the disabled video medium and appends a new one at the end; the
  // text medium, no longer asked for, is disabled.
  resip::SdpContents again;
  // Call type 3 asks for video in one direction, so the new medium is sendonly, whereas type 2
  // gave sendrecv in the first upgrade.
  ASSERT_EQ(h.Offer(SESSION_MODIFY_ADD_VIDEO, 3, again), 0);
  std::vector<std::string> names;
  for (const Medium& m : again.session().media()) names.push_back(m.name().str());
  EXPECT_EQ(names, (std::vector<std::string>{"audio", "text", "video"}));
  EXPECT_EQ(Find(again, "text")->port(), 0u);
  EXPECT_NE(Find(again, "video")->port(), 0u);
  EXPECT_NE(Find(again, "video")->port(), firstVideoPort);
  EXPECT_EQ(Direction(*Find(again, "video")), "sendonly");
  // Voice was 0, then came the video upgrade with 1, the downgrade with 2, the text upgrade with 3
  // and this offer with 4.
  EXPECT_EQ(again.session().origin().version(), 4u);
  EXPECT_TRUE(ParsesBack(again));
}

// A removed video medium keeps its codecs and attributes for operator 0. For operator 9 it is
// rebuilt with payload numbers, and with capability attributes only when the setup enables them.
TEST(OfferCreationTest, DowngradePerOperatorGroup) {
  struct Case {
    int mno;
    bool capabilities;
    // Attribute names in order, with neighbours of the same name written once.
    std::vector<std::string> videoAttributes;
  };
  const std::vector<Case> cases = {
      {0, false, {"framerate", "extmap", "sendrecv"}},
      // The Chinese group replaces video with the default disabled medium.
      {9, true, {"tcap", "pcfg"}},
      {9, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mno);
    OfferSetup s;
    s.mno = c.mno;
    s.capabilities = c.capabilities;
    OfferHarness h(s);
    resip::SdpContents video;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, video), 0);
    resip::SdpContents down;
    ASSERT_EQ(h.Offer(SESSION_MODIFY_REMOVE_VIDEO, 1, down), 0);
    const Medium* medium = Find(down, "video");
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(medium->port(), 0u);
    std::vector<std::string> attributes;
    for (const auto& a : medium->attributeHelper().attributes()) {
      // Only the last name is compared, so a run such as pcfg, pcfg becomes one entry, while a
      // name that returns after another one is listed again. The row therefore still checks the
      // order.
      if (attributes.empty() || attributes.back() != a.first.str()) {
        attributes.push_back(a.first.str());
      }
    }
    EXPECT_EQ(attributes, c.videoAttributes);
    if (c.mno == 9) {
      EXPECT_EQ(medium->protocol(), "RTP/AVP");
      // The catalogue's payload numbers only, no codec lines.
      std::vector<std::string> formats;
      for (const auto& f : medium->formats()) formats.push_back(f.str());
      std::vector<std::string> expected;
      // Taken from the creator at run time, so the test follows the catalogue when codecs are
      // added or renumbered. The order must match as well.
      for (const auto& codec : h.creator().GetVideoCodecs()) {
        expected.push_back(std::to_string(codec.payloadType()));
      }
      EXPECT_EQ(formats, expected);
    } else {
      EXPECT_FALSE(medium->codecs().empty());
    }
    EXPECT_TRUE(ParsesBack(down));
  }
}

// Offers video in several sizes, then asks for lower quality and expects only smaller sizes to
// remain.
TEST(OfferCreationTest, VideoQualityStepsDownToSmallerCatalogueSizes) {
  OfferSetup s;
  s.media.displayFormat = "vga,qvga,cif";
  OfferHarness h(s);
  resip::SdpContents video;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, video), 0);
  ASSERT_FALSE(Find(video, "video")->codecs().empty());

  resip::SdpContents lower;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_VIDEO_QUALITY, 2, lower), 0);
  const Medium* medium = Find(lower, "video");
  ASSERT_NE(medium, nullptr);
  // Needed because the loop below would pass without checking anything if the list were empty.
  ASSERT_FALSE(medium->codecs().empty());
  for (const auto& codec : medium->codecs()) {
    int w = 0;
    int hgt = 0;
    SdpUtil::GetH264Resolution(codec, w, hgt, 0);
    // The size is looked up from the codec itself, and its code must be below 4. Width and height
    // are printed on failure, as the code alone says little.
    EXPECT_LT(SdpUtil::GetFrameSizeNameByResolution(w, hgt), 4) << w << "x" << hgt;
  }
  // A shorter list shows that the larger sizes were really dropped and not just absent from the
  // start.
  EXPECT_LT(medium->codecs().size(), Find(video, "video")->codecs().size());
}

// ---------------------------------------------------------------------------------------
// SDES keys: crypto random, never in the log.

TEST(OfferCreationTest, SdesKeysAreRandomAndNeverLogged) {
  sdptest::LogAtDefaultLevel level;
  zeltest::SetTestLogLevel(4);
  // Cleared before the harness exists, so the snapshot read at the end also covers whatever is
  // logged while it is set up and the offers are built.
  platform::logring::Clear();
  OfferHarness h(With(0, false, true));
  resip::SdpContents sdp;
  ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 2, sdp), 0);
  resip::SdpContents hold;
  // The hold repeats a key from the first offer, so it gives the log a second chance to show one.
  ASSERT_EQ(h.Offer(SESSION_MODIFY_HOLD, 2, hold), 0);

  // A set drops duplicates, so its final size tells whether a key was used twice.
  std::set<std::string> keys;
  for (const char* medium : {"audio", "video"}) {
    const std::vector<std::string> lines = Values(*Find(sdp, medium), "crypto");
    ASSERT_EQ(lines.size(), 3u);
    // Tags start again at 1 for each medium.
    int tag = 1;
    for (const std::string& line : lines) {
      resip::Data value(line);
      EXPECT_EQ(SdpUtil::GetCryptoTag(value), static_cast<unsigned>(tag++));
      const std::string key = SdpUtil::GetCryptoKey(value);
      // Base64 writes 4 characters for every 3 bytes, so 30 bytes make exactly 40 characters with
      // no padding.
      EXPECT_EQ(key.size(), 40u);
      EXPECT_EQ(resip::Data(key).base64decode().size(), 30u);
      keys.insert(key);
    }
  }
  // Two media with three lines each make 6 keys. Sharing one between audio and video, or between
  // two suites, would lower the count.
  EXPECT_EQ(keys.size(), 6u);
  const std::string body = Body(sdp) + Body(hold);
  // Both offers go through the redactor in one text, and each key is searched for in the result as
  // well as in every log line.
  const std::string redacted = RedactSipText(body);
  for (const std::string& key : keys) {
    EXPECT_EQ(redacted.find(key), std::string::npos);
    for (const auto& line : platform::logring::Snapshot()) {
      EXPECT_EQ(line.text.find(key), std::string::npos) << line.text;
    }
  }
}

}  // namespace
