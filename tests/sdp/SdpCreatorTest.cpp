/*
 * Checks how SdpCreator turns a user profile and a media configuration into session text, codec
 * lists and media attributes. Most tests walk a table of rows, each holding an input and the exact
 * result expected, with SCOPED_TRACE naming the row that fails. Tests that need a creator build a
 * ProfileSetup first and hand it to a CreatorHarness, which owns the path to the creator; the
 * parameter helpers are static or free functions and run on a bare codec or medium. The log ring
 * and the system properties are shared by the process, so tests that use them clear or reset them
 * around each check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "sdp/SdpCreator.h"
#include "tests/sdp/CreatorHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using sdptest::AttrOf;
using sdptest::Codec;
using sdptest::CreatorHarness;
using sdptest::Describe;
using sdptest::ProfileSetup;
using Medium = resip::SdpContents::Session::Medium;

// Gives the complete expected body, so a comparison with it also fixes the order of the lines, the
// CRLF ends and the zeros for session id and version.
std::string BaseSdpText(const std::string& user, const std::string& name) {
  return "v=0\r\no=" + user + " 0 0 IN IP6 2001:db8::1\r\ns=" + name +
         "\r\nc=IN IP6 2001:db8::1\r\nt=0 0\r\n";
}

TEST(BaseSdpTest, OriginUserAndSessionNamePerOperator) {
  struct Case {
    int mno;
    const char* impu;
    const char* user;
    const char* name;
  } cases[] = {
      {0, "sip:+15551234567@ims.example.net", "QUELMAR-IMS-UE", "DX VOIP"},
      {7, "tel:+15551234567", "QUELMAR-IMS-UE", "DX VOIP"},
      {4, "sip:+821012345678@ims.example.kr", "+821012345678", "-"},
      {5, "sip:alice@ims.example.kr", "alice", "-"},
      {6, "tel:+821012345678", "+821012345678", "-"},
      {4, "alice", "alice", "-"},
      {4, "alice@ims.example.kr", "alice", "-"},
      // No user part: the o= line still has a user name.
      {5, "", "-", "-"},
      {6, "sip:@ims.example.kr", "-", "-"},
      {34, "sip:+15551234567@ims.example.net", "QUELMAR-ZAB-7.1", "DX VOIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " " + c.impu);
    ProfileSetup setup;
    setup.mno = c.mno;
    setup.impu = c.impu;
    // The setup is filled in before this point because the harness takes it in its constructor;
    // the creator's base SDP is then read without any further call.
    CreatorHarness harness(setup);
    const resip::SdpContents& base = harness.creator().GetBaseSdp();
    EXPECT_EQ(base.getBodyData().str(), BaseSdpText(c.user, c.name));
    EXPECT_TRUE(base.session().media().empty());
  }
}

TEST(BaseSdpTest, OperatorCodeIsLogged) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  ProfileSetup setup;
  setup.mno = 34;
  // Clearing the ring right before the harness is built ties the message to that construction, as
  // nothing else runs before the check.
  platform::logring::Clear();
  CreatorHarness harness(setup);
  EXPECT_TRUE(platform::logring::Contains("CreateBaseSdpContents() : mMno : 34"));
}

TEST(SdpCreatorTest, ProfileMediaConfigurationCreatesTheCreator) {
  GlobalConfig global;
  ImsUserProfile profile(
      &global, 1, "lo", 0, "ims", "sip:a@b", "a@b", "", "b", false, 1, "udp", false, false,
      false, false, false, "", "", "", "", "", false, false, 0, 0, "", ImsUserProfile::MNO(0),
      "", "", "", "", "", "", "", false, 0, 0, 0, 0, false, 0, 0, "", false, false, false, false,
      0, false, false, 5060, 0, "", "", false, false, false, "", 0, 0, 0, 0, "", false, false, 0,
      false, 0, false, false, false, false, false, std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0);
  // The arguments are positional, so the results below also show which slot feeds which codec: 97
  // becomes the payload type of AMR, 99 that of AMR-WB, 102 that of DTMF, and 105 and 106 both go
  // to H264.
  profile.SetMediaConfig(10000, true, "AMR-WB,AMR,DTMF", 1, "49", "0", "2000", "1", 220,
                         "0,2,4,7", "0,1,2", 97, 98, 99, 100, 101, 102, 103, 20, 240, "H264",
                         10100, 30, "vga", "0,1", 104, 105, 106, 107, 108, 109, 34, 960, 0, 5000,
                         false, false, true, true, false, true, 20, 40, false, true, false, "0",
                         "1", "0", "0", "1", "1", "0", "-1", "9.6-24.4", "13.2", "nb-swb", "wb",
                         110, "swb", "13.2", true, false, 220, 220, 220, 220, true, "720p", 111,
                         112);
  ASSERT_NE(profile.mSdpCreator, nullptr);
  SdpCreator* creator = profile.mSdpCreator;
  EXPECT_EQ(creator->GetProfile(), &profile);
  // The audio list follows the order of the configured names, AMR-WB before AMR, and not the order
  // of payload types. DTMF is named in the same string but goes to a list of its own.
  EXPECT_EQ(Describe(creator->GetAudioCodecs()),
            (std::vector<std::string>{"99 AMR-WB/16000/1", "97 AMR/8000/1"}));
  // The last audio codec is AMR, so its mode-set must be the first mode string, "0,2,4,7", and not
  // the "0,1,2" that follows it in the call.
  EXPECT_EQ(AttrOf(creator->GetAudioCodecs().back(), "fmtp"),
            "mode-set=0,2,4,7;octet-align=1;mode-change-capability=2;max-red=220");
  EXPECT_EQ(Describe(creator->GetDtmfCodecs()),
            (std::vector<std::string>{"102 telephone-event/8000"}));
  EXPECT_EQ(Describe(creator->GetVideoCodecs()),
            (std::vector<std::string>{"105 H264/90000", "106 H264/90000"}));

  // A new configuration means a new creator.
  profile.SetMediaConfig(10000, true, "PCMU", 1, "49", "0", "2000", "1", 220, "", "", 97, 98, 99,
                         100, 101, 102, 103, 20, 240, "", 10100, 30, "", "0", 104, 105, 106, 107,
                         108, 109, 34, 960, 0, 5000, false, false, false, false, false, true, 20,
                         40, false, false, false, "0", "1", "0", "0", "1", "1", "0", "-1",
                         "9.6-24.4", "13.2", "nb-swb", "wb", 110, "swb", "13.2", true, false, 220,
                         220, 220, 220, true, "", 111, 112);
  // The creator is read from the profile again, because the local pointer was taken before the
  // second SetMediaConfig call and must not be used after it.
  ASSERT_NE(profile.mSdpCreator, nullptr);
  // PCMU comes out with payload type 0, although none of the configured payload types from 97 up
  // is 0. The empty video codec string must give an empty list, not a default codec.
  EXPECT_EQ(Describe(profile.mSdpCreator->GetAudioCodecs()),
            (std::vector<std::string>{"0 PCMU/8000"}));
  EXPECT_TRUE(profile.mSdpCreator->GetVideoCodecs().empty());
}

TEST(CodecParameterTest, AddKeepsEachAttributeTypeApart) {
  Codec codec("H264", 102, 90000);
  SdpCreator::CodecAddParameter(codec, "profile-level-id", "42E01F", "fmtp");
  SdpCreator::CodecAddParameter(codec, "imageattr", "send [x=640,y=480]", "imageattr");
  // An empty value adds the bare name, without an equals sign, as the expected fmtp text shows.
  SdpCreator::CodecAddParameter(codec, "sprop-parameter-sets", "", "fmtp");
  SdpCreator::CodecAddParameter(codec, "imageattr", "recv [x=320,y=240]", "imageattr");
  SdpCreator::MediumAddCodecParamH264(&codec, "packetization-mode", "1");
  EXPECT_EQ(AttrOf(codec, "fmtp"),
            "profile-level-id=42E01F;sprop-parameter-sets;packetization-mode=1");
  EXPECT_EQ(AttrOf(codec, "imageattr"), "send [x=640,y=480];recv [x=320,y=240]");
  // The codec keeps its parameters twice, in a map by attribute type and in one plain string. The
  // plain string must follow the fmtp entry alone, so imageattr values may not leak into it.
  EXPECT_EQ(codec.parameters().str(), AttrOf(codec, "fmtp"));

  // The H.264 appender only extends an fmtp line the codec has.
  Codec bare("H264", 103, 90000);
  SdpCreator::MediumAddCodecParamH264(&bare, "packetization-mode", "1");
  // A null codec is accepted and the call does nothing.
  SdpCreator::MediumAddCodecParamH264(nullptr, "packetization-mode", "1");
  EXPECT_TRUE(bare.formatParameters().empty());
  EXPECT_TRUE(bare.parameters().empty());
}

TEST(CodecParameterTest, RemoveKeepsTheOtherParametersInOrder) {
  struct Case {
    // Names must match as a whole: removing "br" from "br=9.6-24.4;br-send=13.2" leaves
    // "br-send=13.2", and removing "dtx" leaves "dtx-recv=1". An entry without an equals sign,
    // such as "0-15", is its own name.
    const char* fmtp;
    const char* name;
    const char* left;  // "-" when the line goes
  } cases[] = {
      {"profile-level-id=42E01F;packetization-mode=1;sprop-parameter-sets=Z0I=,aM4=",
       "packetization-mode", "profile-level-id=42E01F;sprop-parameter-sets=Z0I=,aM4="},
      {"profile-level-id=42E01F;packetization-mode=1", "profile-level-id",
       "packetization-mode=1"},
      {"br=9.6-24.4;br-send=13.2", "br", "br-send=13.2"},
      {"0-15", "0-15", "-"},
      {"octet-align=1", "mode-set", "octet-align=1"},
      // Blanks go; whole names only.
      {"mode-change-period=2; octet-align=1", "mode-change-period", "octet-align=1"},
      {"octet-align=1; mode-set=0,2 ; max-red=0", "mode-set", "octet-align=1;max-red=0"},
      {"dtx-recv=1;dtx=0", "dtx", "dtx-recv=1"},
      {"mode-set=0, 1", "octet-align", "mode-set=0,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmtp);
    Codec codec = sdptest::MakeCodec("X", c.fmtp);
    SdpCreator::CodecRemoveParameter(codec, c.name, "fmtp");
    const std::string left = std::string(c.left) == "-" ? "" : c.left;
    EXPECT_EQ(AttrOf(codec, "fmtp"), left);
    // When the last parameter goes, the map entry must go with it. An empty entry left behind
    // would still count as an fmtp line of the codec.
    EXPECT_EQ(codec.formatParameters().count("fmtp"), left.empty() ? 0u : 1u);
    EXPECT_EQ(codec.parameters().str(), left);
  }
}

TEST(CodecParameterTest, ModeSetAndOctetAlignDigits) {
  struct ModeSet {
    const char* fmtp;
    // Serves both as the result when no mode is usable and as the top mode allowed. So
    // "mode-set=0,8" with 7 gives 0, since 8 is too high, while "mode-set=8" gives 7 with a
    // fallback of 7 and 8 with a fallback of 8.
    int fallback;
    int expected;
  } modeSets[] = {
      {"mode-set=0,2,4,7;octet-align=1", 8, 7},
      {"octet-align=1;mode-set=0,1,2", 8, 2},
      {"octet-align=1", 8, 8},
      {"mode-set=;octet-align=1", 5, 5},
      // Every mode counts, in any order; what is no mode or above the top mode does not.
      {"mode-set=0,1,x", 5, 1},
      {"mode-set=7,0,2", 7, 7},
      {"mode-set=4,2;octet-align=1", 7, 4},
      {"mode-set=0,2,4 ", 7, 4},
      {"mode-set= 1, 3 ,2", 8, 3},
      {"mode-set=0,8", 7, 0},
      {"mode-set=8", 7, 7},
      {"mode-set=8", 8, 8},
      {"mode-set=x,y", 8, 8},
      {"mode-set=12,3", 8, 3},
  };
  for (const ModeSet& c : modeSets) {
    SCOPED_TRACE(c.fmtp);
    EXPECT_EQ(SdpCreator::GetModeSet(c.fmtp, c.fallback), c.expected);
  }
  struct OctetAlign {
    const char* fmtp;
    int expected;
  } octets[] = {
      {"mode-set=0,2;octet-align=1", 1}, {"octet-align=0", 0}, {"mode-set=2", 0},
      {"octet-align=", 0},               {"octet-align=x", 0},
  };
  for (const OctetAlign& c : octets) {
    SCOPED_TRACE(c.fmtp);
    // A missing, empty or non-numeric value reads as 0, the same as an explicit octet-align=0.
    EXPECT_EQ(SdpCreator::GetOctetAlign(c.fmtp), c.expected);
  }
}

TEST(CodecParameterTest, H264LevelAndSoftphoneChoice) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  struct Case {
    const char* name;
    const char* fmtp;
    const char* pani;
    // The last two hexadecimal digits of profile-level-id, in decimal: 42E01F ends in 1F, which is
    // 31, and 42E00C ends in 0C, which is 12. It is -1 when no level can be read.
    int level;
    bool softphone;
  } cases[] = {
      {"H264", "profile-level-id=42E01F;packetization-mode=1", "3GPP-E-UTRAN-FDD", 31, false},
      {"H264", "profile-level-id=42E00C", "3GPP-E-UTRAN-FDD", 12, true},
      {"H264", "profile-level-id=42E01F", "IEEE-802.11;i-wlan-node-id=1", 31, true},
      {"H264", "packetization-mode=1", "3GPP-E-UTRAN-FDD", -1, false},
      {"H264", "profile-level-id=42e00c;packetization-mode=1", "3GPP-E-UTRAN-FDD", 12, true},
      // Not six hexadecimal digits: no level, not even the digits that read.
      {"H264", "profile-level-id=42E0;packetization-mode=1", "3GPP-E-UTRAN-FDD", -1, false},
      {"H264", "profile-level-id=42E00X", "3GPP-E-UTRAN-FDD", -1, false},
      {"H264", "profile-level-id=42E00C0", "3GPP-E-UTRAN-FDD", -1, false},
      {"H265", "profile-id=1", "IEEE-802.11", -1, false},
  };
  CreatorHarness harness;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmtp);
    Codec codec = sdptest::MakeCodec(c.name, c.fmtp);
    // The access network decides along with the level: level 31 is refused on 3GPP-E-UTRAN-FDD but
    // taken on IEEE-802.11, while level 12 is taken on 3GPP-E-UTRAN-FDD as well. The harness is
    // shared by the rows, so each row sets this before the calls.
    harness.profile()->mCurPani = c.pani;
    platform::logring::Clear();
    EXPECT_EQ(GetH264CodecLevel(codec), c.level);
    EXPECT_EQ(IsCodecForSoftphone(codec, harness.profile()), c.softphone);
    if (c.level < 0) {
      EXPECT_TRUE(platform::logring::Contains("Failed to find profile level ID"));
    }
    // The H265 row is refused too, but the message is required for H264 rows alone.
    if (!c.softphone && std::string(c.name) == "H264") {
      EXPECT_TRUE(platform::logring::Contains("Not selecting non-CBP 1.2 codec"));
    }
  }
}

TEST(CodecParameterTest, TtyRedSupportFromTheProperty) {
  struct Case {
    // Unset and empty both mean supported. Text is judged by its leading number, so "0x" counts as
    // 0 and turns support off, whereas "yes" does not.
    const char* value;  // nullptr: unset
    bool supported;
  } cases[] = {{nullptr, true}, {"", true}, {"0", false}, {"1", true}, {"0x", false},
               {"yes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      platform::properties::Set("sys.ims.ttyredsupport", c.value);
    } else {
      platform::properties::Unset("sys.ims.ttyredsupport");
    }
    EXPECT_EQ(isTtyRedSupported(), c.supported);
  }
  // The property outlives the test, so it is removed to keep the last row's value from reaching
  // other tests.
  platform::properties::Unset("sys.ims.ttyredsupport");
}

TEST(MediumTest, AttributesAndBandwidths) {
  Medium medium("audio", 1234, 0, "RTP/AVP");
  SdpCreator::MediumAddAttribute(medium, "rtcp-fb", "* nack");
  SdpCreator::MediumAddAttribute(medium, "rtcp-fb", "* trr-int 100");
  SdpCreator::MediumAddBandwidth(medium, "AS", 49);
  SdpCreator::MediumAddBandwidth(medium, "RS", 0);
  SdpCreator::MediumAddBandwidth(medium, "AS", 64);
  SdpCreator::MediumAddBandwidth(medium, "RR", -1);
  EXPECT_EQ(SdpCreator::MediumGetAttribute(medium, "rtcp-fb"),
            (std::vector<std::string>{"* nack", "* trr-int 100"}));
  EXPECT_TRUE(SdpCreator::MediumGetAttribute(medium, "ptime").empty());
  // The second AS value of 64 does not displace the first one, and an RS of 0 must stay
  // distinguishable from the -1 read for RR.
  EXPECT_EQ(GetMediumBandwidth(medium, "AS"), 49);
  EXPECT_EQ(GetMediumBandwidth(medium, "RS"), 0);
  EXPECT_EQ(GetMediumBandwidth(medium, "RR"), -1);
  EXPECT_EQ(medium.bandwidths().size(), 3u);
}

TEST(MediumTest, ApplyConfigWritesConfiguredValues) {
  struct Case {
    const char* media;
    const char* attribute;
    // This is not a count of written values: "message" with "ptime" returns 1 and still leaves the
    // medium without the attribute.
    int result;
    std::vector<std::string> values;
  } cases[] = {
      {"audio", "ptime", 1, {"20"}},
      {"audio", "maxptime", 1, {"240"}},
      {"audio", "sendrecv", 0, {}},
      {"video", "framerate", 1, {"30"}},
      {"video", "rtcp-fb", 0, {}},
      {"text", "ptime", 0, {}},
      {"message", "ptime", 1, {}},
  };
  CreatorHarness harness;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.media) + " " + c.attribute);
    Medium medium(c.media, 1234, 0, "RTP/AVP");
    EXPECT_EQ(harness.creator().MediumApplyConfig(medium, c.attribute), c.result);
    EXPECT_EQ(SdpCreator::MediumGetAttribute(medium, c.attribute), c.values);
  }
}

TEST(MediumTest, CopyCodecFiltersByMedia) {
  sdptest::ReceivedSdp offer({"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1",
                              "t=0 0", "m=audio 5000 RTP/AVP 96 97 100",
                              "a=rtpmap:96 EVS/16000", "a=rtpmap:97 AMR-WB/16000/1",
                              "a=rtpmap:100 telephone-event/16000", "m=video 5002 RTP/AVP 98 99 34",
                              "a=rtpmap:98 VP8/90000", "a=rtpmap:99 h264/90000",
                              "a=fmtp:99 packetization-mode=1", "m=video 5004 RTP/AVP"});
  // These references point into the parsed offer, so the offer has to stay alive until the last
  // row has run.
  const auto& media = offer.get()->session().media();
  const Medium& remoteAudio = media.front();
  const Medium& remoteVideo = *std::next(media.begin());
  const Medium& emptyVideo = media.back();

  struct Case {
    const char* name;
    bool evs;
    const Medium* remote;
    const char* localType;
    std::vector<std::string> copied;
    // Rows that leave out the carrier get 0 from this initializer.
    int mno = 0;
  } cases[] = {
      {"audio with EVS", true, &remoteAudio, "audio",
       {"96 EVS/16000", "97 AMR-WB/16000/1", "100 telephone-event/16000"}},
      {"audio without EVS", false, &remoteAudio, "audio",
       {"97 AMR-WB/16000/1", "100 telephone-event/16000"}},
      {"video: every offered codec", true, &remoteVideo, "video",
       {"98 VP8/90000", "99 h264/90000", "34 H263/90000"}, 0},
      {"video under carrier 5: the configured names only", true, &remoteVideo, "video",
       {"99 h264/90000"}, 5},
      {"video offer without codecs", true, &emptyVideo, "video", {"102 H264/90000"}},
      {"text is not copied", true, &remoteAudio, "text", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.media.enableEvsCodec = c.evs;
    setup.mno = c.mno;
    // The EVS switch and the carrier are part of the setup, so each row needs a harness of its
    // own.
    CreatorHarness harness(setup);
    Medium local(c.localType, 1234, 0, "RTP/AVP");
    harness.creator().MediumCopyCodec(local, *c.remote);
    // Payload type 34 has no rtpmap in the offer and still arrives as H263/90000. A video offer
    // without payload types yields the local H264 codec with 102 instead of an empty list.
    EXPECT_EQ(Describe(local.codecs()), c.copied);
  }
}

}  // namespace
