/*
 * Exercises the steps that build a media line in an SDP offer: codecs, bandwidth, direction and
 * configured attributes, most of them called one at a time on a hand-made medium. The table-driven
 * tests that need a creator build a new harness per case, because the setup goes into the profile
 * at construction and dialog state must not carry over. Profile or dialog fields are adjusted
 * next, then the creator is called and the medium or returned value is compared. The RTCP XR test
 * instead sends a whole offer through the dialog and parses it back. The text test also writes a
 * process-wide system property, which it overwrites at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/SystemProperty.h"
#include "tests/sdp/OfferHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using sdptest::Bandwidths;
using sdptest::Medium;
using sdptest::OfferHarness;
using sdptest::OfferSetup;
using sdptest::ReceivedSdp;
using sdptest::Values;
using Codec = resip::SdpContents::Session::Codec;

// Builds a medium with a single codec at payload type 97. Only the exact name "AMR" gets the 8000
// clock; any other name, EVS and PCMU included, gets 16000.
Medium AudioWith(const std::string& name, const std::string& fmtp, const char* direction) {
  Medium medium("audio", 1234, 0, "RTP/AVP");
  Codec codec(name.c_str(), 97, name == "AMR" ? 8000 : 16000);
  // The fmtp goes on before addCodec, so the medium receives a complete codec. An empty string
  // leaves the codec without parameters, which is how the "no mode-set" and "without rates" cases
  // are made.
  if (!fmtp.empty()) SdpCreator::CodecAddParameter(codec, fmtp, "", "fmtp");
  medium.addCodec(codec);
  if (direction != nullptr) medium.addAttribute(direction);
  return medium;
}

// The expected AS covers packet headers as well as speech. In the first row the top mode, 2, is
// 12.65 kbit/s: 253 bits per 20 ms frame, or 32 bytes, plus 2 octet-aligned header bytes and 60
// bytes of IPv6, UDP and RTP. That is 94 bytes every 20 ms, 37.6 kbit/s, rounded up to 38.
TEST(OfferMediaLineTest, AudioBandwidthPerCodecAddressTypeAndPacking) {
  // AS is in kbit/s while RS and RR are in bit/s, as the SDP bandwidth modifiers define them.
  struct Case {
    const char* name;
    int mno;
    std::string codec;
    std::string fmtp;
    resip::SdpContents::AddrType addr;
    int as, rs, rr;
  };
  const auto IP4 = resip::SdpContents::IP4;
  const auto IP6 = resip::SdpContents::IP6;
  // In the AMR and AMR-WB rows RS and RR follow from AS: 5 percent of it, a quarter for RS and
  // three quarters for RR, fractions dropped. AS 41 gives 2050 bit/s, so 512.5 becomes 512 and
  // 1537.5 becomes 1537. The EVS rows expect a flat 0 and 2500, except under carrier 51, where AS
  // 30 gives 375 and 1125.
  const std::vector<Case> cases = {
      {"AMR-WB mode-set 0,1,2 octet-aligned IPv6", 0, "AMR-WB",
       "mode-set=0,1,2;octet-align=1", IP6, 38, 475, 1425},
      {"AMR-WB no mode-set bandwidth-efficient IPv4", 0, "AMR-WB", "", IP4, 41, 512, 1537},
      {"AMR-WB mode 3 octet-aligned IPv4", 0, "AMR-WB", "mode-set=3;octet-align=1", IP4, 32, 400,
       1200},
      {"AMR-WB mode 3 bandwidth-efficient IPv6", 0, "AMR-WB", "mode-set=3", IP6, 39, 487, 1462},
      {"AMR no mode-set octet-aligned IPv4", 0, "AMR", "octet-align=1", IP4, 30, 375, 1125},
      {"AMR mode 4 bandwidth-efficient IPv6", 0, "AMR", "mode-set=0,2,4", IP6, 32, 400, 1200},
      {"AMR mode-set ending past the table", 0, "AMR", "mode-set=8", IP4, 29, 362, 1087},
      {"AMR-WB mode-set out of order takes its top mode", 0, "AMR-WB",
       "mode-set=2,0,1 ;octet-align=1", IP6, 38, 475, 1425},
      {"EVS br range takes its top rate", 0, "EVS", "br=9.6-24.4", IP4, 42, 0, 2500},
      {"EVS br-send and br-recv, higher wins", 0, "EVS", "br-send=13.2;br-recv=24.4", IP6, 50, 0,
       2500},
      {"EVS rate off the table keeps the configured AS", 0, "EVS", "br=5.9-23.85", IP4, 200, 0,
       2500},
      {"EVS without rates under carrier 34 uses 128", 34, "EVS", "bw=nb-swb", IP4, 145, 0, 2500},
      {"EVS low rate counts as 8.0", 0, "EVS", "br=5.9", IP4, 25, 0, 2500},
      {"EVS under carrier 51 derives RS and RR", 51, "EVS", "br=13.2", IP4, 30, 375, 1125},
      {"other codec takes the configured values", 0, "PCMU", "", IP4, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.mno = c.mno;
    // Keeps the RTCP-off rule out of this table; otherwise RS and RR could be zeroed and hide the
    // computed values.
    s.media.enableRtcpOnActiveCall = true;
    // Far from the computed results, so a row that expects 200 shows that the configured value was
    // used.
    s.media.audioAs = "200";
    OfferHarness h(s);
    Medium medium = AudioWith(c.codec, c.fmtp, "sendonly");
    const BW_list bw = h.creator().MediumSetAudioBandwidth(medium, c.addr, 1,
                                                           SESSION_MODIFY_NONE, nullptr);
    EXPECT_EQ(bw.as, c.as);
    EXPECT_EQ(bw.rs, c.rs);
    EXPECT_EQ(bw.rr, c.rr);
    // The same three numbers must also be on the medium, in the order AS, RS, RR, and not just in
    // the returned struct.
    EXPECT_EQ(Bandwidths(medium),
              (std::vector<std::string>{"AS:" + std::to_string(c.as), "RS:" + std::to_string(c.rs),
                                        "RR:" + std::to_string(c.rr)}));
  }
}

// RTCP is turned off when three things hold together: the active-call flag is false, the audio is
// sendrecv and the call is voice, type 1. The first row has all three, and each of the next three
// rows changes one of them. The later rows keep the flag on, so their zeros and record values come
// from carrier rules or from the peer's offer.
TEST(OfferMediaLineTest, AudioRtcpOffAndCarrierRules) {
  struct Case {
    const char* name;
    int mno;
    bool rtcpOnActiveCall;
    const char* direction;
    int callType;
    SESSION_MODIFY_TYPE type;
    std::vector<std::string> offerBandwidth;  // the peer's audio b= lines, when answering
    int rs, rr;
  };
  // AMR-WB without mode-set over IPv4: RS 512, RR 1537; the audio record holds RS 20, RR 30.
  const std::vector<Case> cases = {
      {"sendrecv voice turns RTCP off", 0, false, "sendrecv", 1, SESSION_MODIFY_NONE, {}, 0, 0},
      {"video call keeps RTCP", 0, false, "sendrecv", 2, SESSION_MODIFY_NONE, {}, 512, 1537},
      {"held audio keeps RTCP", 0, false, "sendonly", 1, SESSION_MODIFY_NONE, {}, 512, 1537},
      {"RTCP on active calls keeps it", 0, true, "sendrecv", 1, SESSION_MODIFY_NONE, {}, 512,
       1537},
      {"korean takes RS and RR from the record", 4, true, "sendrecv", 1, SESSION_MODIFY_NONE, {},
       20, 30},
      {"korean held keeps its RS", 4, true, "sendonly", 1, SESSION_MODIFY_NONE, {}, 512, 30},
      {"carrier 34 initial offer", 34, true, "sendonly", 1, SESSION_MODIFY_INITIAL, {}, 0, 0},
      {"offer with RTCP off is followed", 0, true, "sendonly", 1, SESSION_MODIFY_NONE,
       {"b=RS:0", "b=RR:0"}, 0, 0},
      {"offer with only RS:0 changes nothing", 0, true, "sendonly", 1, SESSION_MODIFY_NONE,
       {"b=RS:0"}, 512, 1537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferSetup s;
    s.mno = c.mno;
    s.media.enableRtcpOnActiveCall = c.rtcpOnActiveCall;
    s.media.audioRs = "20";
    s.media.audioRr = "30";
    if (c.mno == 4) s.impu = "sip:+821012345678@ims.example.kr";
    OfferHarness h(s);
    Medium medium = AudioWith("AMR-WB", "", c.direction);
    std::vector<std::string> lines = sdptest::SessionLines();
    lines.push_back("m=audio 5000 RTP/AVP 0");
    lines.insert(lines.end(), c.offerBandwidth.begin(), c.offerBandwidth.end());
    // Built for every case but passed on only when the case has b= lines; the others get a null
    // offer, which stands for not answering.
    ReceivedSdp offer(lines);
    const BW_list bw = h.creator().MediumSetAudioBandwidth(
        medium, resip::SdpContents::IP4, c.callType, c.type,
        c.offerBandwidth.empty() ? nullptr : offer.get());
    // The same for every row: the RTCP rules change RS and RR but leave AS alone.
    EXPECT_EQ(bw.as, 41);
    EXPECT_EQ(bw.rs, c.rs);
    EXPECT_EQ(bw.rr, c.rr);
  }
}

// XR reports need RTCP, so enabling them must win over the rule that silences RTCP on an active
// voice call. Both passes keep the active-call flag off: with XR the offer has RS and RR at 2500,
// without it RS is 0.
TEST(OfferMediaLineTest, RtcpXrLinesWhenEnabled) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    OfferSetup s;
    s.media.audioRtcpXr = enabled;
    s.media.enableRtcpOnActiveCall = false;
    OfferHarness h(s);
    resip::SdpContents sdp;
    // Must be an ASSERT: after a failed offer the media list could be empty, and front() on an
    // empty list is undefined.
    ASSERT_EQ(h.Offer(SESSION_MODIFY_INITIAL, 1, sdp), 0);
    const Medium& audio = sdp.session().media().front();
    if (enabled) {
      EXPECT_EQ(Values(audio, "rtcp-xr"),
                (std::vector<std::string>{"stat-summary=loss,dup,jitt,HL", "voip-metrics"}));
      // Whatever the RTCP-off rule computed.
      EXPECT_EQ(GetMediumBandwidth(audio, "RS"), 2500);
      EXPECT_EQ(GetMediumBandwidth(audio, "RR"), 2500);
    } else {
      EXPECT_TRUE(Values(audio, "rtcp-xr").empty());
      EXPECT_EQ(GetMediumBandwidth(audio, "RS"), 0);
    }
    EXPECT_TRUE(sdptest::ParsesBack(sdp));
  }
}

// For audio, hold takes away the receiving half: sendrecv becomes sendonly, recvonly becomes
// inactive. Resume gives it back, so sendonly becomes sendrecv but inactive only recvonly, except
// under carrier 42. Video also depends on the dialog's local send flag and the call type: resuming
// sendonly video with sending off gives recvonly, and a reoffer from sendrecv gives sendonly for
// call type 3 but recvonly for type 4.
TEST(OfferMediaLineTest, TargetDirectionTable) {
  struct Case {
    int mno;
    SESSION_MODIFY_TYPE type;
    SdpDirectionType current;
    bool video;
    int callType;
    bool localVideoSend;
    SdpDirectionType expected;
  };
  const auto I = SDP_DIRECTION_INACTIVE;
  const auto S = SDP_DIRECTION_SENDONLY;
  const auto R = SDP_DIRECTION_RECVONLY;
  const auto SR = SDP_DIRECTION_SENDRECV;
  const std::vector<Case> cases = {
      {0, SESSION_MODIFY_HOLD, SR, false, 1, false, S},
      {0, SESSION_MODIFY_HOLD, R, false, 1, false, I},
      {0, SESSION_MODIFY_HOLD, S, false, 1, false, S},
      {5, SESSION_MODIFY_HOLD, SR, false, 1, false, I},
      {0, SESSION_MODIFY_RESUME, S, false, 1, false, SR},
      {0, SESSION_MODIFY_RESUME, I, false, 1, false, R},
      {42, SESSION_MODIFY_RESUME, I, false, 1, false, SR},
      {0, SESSION_MODIFY_REOFFER, I, false, 1, false, SR},
      {0, SESSION_MODIFY_REFRESH, R, false, 1, false, R},
      {0, SESSION_MODIFY_ADD_VIDEO, SR, false, 1, false, SDP_DIRECTION_NONE},
      {3, SESSION_MODIFY_HOLD, SR, true, 2, true, I},
      {0, SESSION_MODIFY_VIDEO_HOLD, SR, true, 2, true, S},
      {1, SESSION_MODIFY_VIDEO_HOLD, SR, true, 2, true, I},
      {0, SESSION_MODIFY_VIDEO_RESUME, S, true, 2, false, R},
      {0, SESSION_MODIFY_RESUME, S, true, 3, true, S},
      {3, SESSION_MODIFY_RESUME, S, true, 3, true, SR},
      {0, SESSION_MODIFY_REOFFER, SR, true, 4, true, R},
      {0, SESSION_MODIFY_REOFFER, SR, true, 3, true, S},
      {0, SESSION_MODIFY_VIDEO_PRECOND_MET, I, true, 2, true, I},
      {0, SESSION_MODIFY_UPDATE, R, true, 2, true, R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mno " + std::to_string(c.mno) + " type " + std::to_string(c.type) +
                 " current " + std::to_string(c.current) + (c.video ? " video" : " audio"));
    OfferSetup s;
    s.mno = c.mno;
    OfferHarness h(s);
    // Set before GetTargetDir, which receives the dialog and takes the local send state from
    // there, not from an argument.
    h.dialog().mLocalVideoSend = c.localVideoSend;
    EXPECT_EQ(h.creator().GetTargetDir(c.current, &h.dialog(), c.type,
                                       static_cast<CallType>(c.callType), c.video),
              c.expected);
  }
}

TEST(OfferMediaLineTest, DirectionAndConfiguredAttributes) {
  OfferHarness h;
  Medium audio("audio", 1234, 0, "RTP/AVP");
  audio.addAttribute("sendrecv");
  audio.addAttribute("inactive");
  // The medium starts with two direction attributes on purpose: setting a direction has to replace
  // whatever is there, not add to it.
  h.creator().MediumAddAttributeDirection(audio, SDP_DIRECTION_RECVONLY);
  EXPECT_EQ(sdptest::Direction(audio), "recvonly");
  // The count is needed because Direction looks for recvonly before inactive, so a leftover
  // inactive would go unnoticed by the check above.
  EXPECT_EQ(audio.attributeHelper().attributes().size(), 1u);

  // Configured values where the configuration has one, the bare name otherwise.
  h.creator().MediumAddAttribute(audio, "ptime");
  h.creator().MediumAddAttribute(audio, "rtcp-xr");
  EXPECT_EQ(Values(audio, "ptime"), std::vector<std::string>{"20"});
  // One empty string means the attribute is present without a value; an absent attribute would
  // give an empty list.
  EXPECT_EQ(Values(audio, "rtcp-xr"), std::vector<std::string>{""});

  Medium created;
  // Port -1 leaves the choice to the creator, which gives 2468 for video and 0 for text here, and
  // the protocol "unknown" ends up as RTP/AVP. The same object is created twice, so the second
  // call also shows that the earlier port is overwritten.
  h.creator().MediumCreate(created, "video", -1, "unknown");
  EXPECT_EQ(created.port(), 2468u);
  EXPECT_EQ(created.protocol(), "RTP/AVP");
  h.creator().MediumCreate(created, "text", -1, "unknown");
  EXPECT_EQ(created.port(), 0u);
}

TEST(OfferMediaLineTest, TextBandwidthPerTtyTypeAndRtcp) {
  struct Case {
    const char* name;
    int mno;
    int ttyType;
    bool rtcpOnActiveCall;
    bool redSupported;
    std::vector<std::string> offerBandwidth;
    std::vector<std::string> expected;
  };
  // The computed AS of 25 equals that of the EVS br=5.9 row in the audio table. Without the
  // redundancy codec, tty type 3 falls back to AS 3, while RR still follows the RTCP flag. In the
  // last row the peer's zeros replace 50 and 150 but AS stays 4.
  const std::vector<Case> cases = {
      {"configured text record", 0, 0, false, true, {}, {"AS:3", "RS:0", "RR:0"}},
      {"carrier 1 text record", 1, 0, false, true, {}, {"AS:4", "RS:50", "RR:150"}},
      // A redundancy codec without rates is sized as the lowest EVS rate.
      {"tty type 3 computes, RTCP off", 0, 3, false, true, {}, {"AS:25", "RS:0", "RR:0"}},
      {"tty type 3 computes, RTCP on", 0, 3, true, true, {}, {"AS:25", "RS:0", "RR:2500"}},
      {"tty type 3 without redundancy", 0, 3, true, false, {}, {"AS:3", "RS:0", "RR:2500"}},
      {"offer with RTCP off", 1, 0, true, true, {"b=RS:0", "b=RR:0"}, {"AS:4", "RS:0", "RR:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the harness exists, so the creator sees this case's value whether it reads
    // the property at construction or when adding codecs.
    SystemProperty::GetInstance()->WriteProperty("sys.ims.ttyredsupport",
                                                 c.redSupported ? "1" : "0");
    OfferSetup s;
    s.mno = c.mno;
    s.media.enableRtcpOnActiveCall = c.rtcpOnActiveCall;
    OfferHarness h(s);
    h.profile()->mTtyType = c.ttyType;
    Medium text;
    h.creator().MediumCreate(text, "text", 5000, "unknown");
    // Codecs have to be on the medium before its bandwidth is set, since the result depends on
    // whether red is among them.
    h.creator().MediumAddTextCodec(text);
    EXPECT_EQ(sdptest::CodecNames(text),
              c.redSupported ? (std::vector<std::string>{"red", "t140"})
                             : (std::vector<std::string>{"t140"}));
    std::vector<std::string> lines = sdptest::SessionLines();
    lines.push_back("m=text 5000 RTP/AVP 111");
    lines.insert(lines.end(), c.offerBandwidth.begin(), c.offerBandwidth.end());
    ReceivedSdp offer(lines);
    h.creator().MediumSetTextBandwidth(text, resip::SdpContents::IP4,
                                       c.offerBandwidth.empty() ? nullptr : offer.get());
    EXPECT_EQ(Bandwidths(text), c.expected);
  }
  // The property outlives the test, and the last case leaves it at "1". An ASSERT that returned
  // from inside the loop would skip this line and pass that value on to later tests.
  SystemProperty::GetInstance()->WriteProperty("sys.ims.ttyredsupport", "");
}

TEST(OfferMediaLineTest, RttCallTypes) {
  // Runs two values past each end of the range 14 to 19, so a boundary shifted either way fails.
  for (int type = 12; type <= 21; ++type) {
    EXPECT_EQ(SdpCreator::isRttCallType(type), type >= 14 && type <= 19) << type;
  }
}

// Both cases share carrier and identity and differ only in the access network header, so the
// shorter codec list comes from UTRAN access alone. The order of the names is checked too.
TEST(OfferMediaLineTest, KoreanThreeGOffersNeitherEvsNorWideBand) {
  struct Case {
    const char* pani;
    std::vector<std::string> names;
  };
  for (const Case& c :
       {Case{"3GPP-UTRAN-FDD; utran-cell-id-3gpp=001010001", {"AMR", "telephone-event"}},
        Case{"3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=001010001",
             {"EVS", "AMR-WB", "AMR", "telephone-event", "telephone-event"}}}) {
    SCOPED_TRACE(c.pani);
    OfferSetup s;
    s.mno = 4;
    s.impu = "sip:+821012345678@ims.example.kr";
    s.pani = c.pani;
    OfferHarness h(s);
    Medium audio;
    h.creator().MediumCreate(audio, "audio", -1, "unknown");
    h.creator().MediumAddAudioCodec(audio);
    EXPECT_EQ(sdptest::CodecNames(audio), c.names);
  }
}

}  // namespace
