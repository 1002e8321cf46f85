/*
 * Checks the codecs and crypto suites that the creator derives from a user profile, before any
 * offer is involved. The first part creates single codecs by enum value and compares rtpmap,
 * payload and fmtp text per operator. The second part feeds comma-separated codec lists through
 * the profile and compares the resulting audio and telephone-event lists, and some log lines.
 * Profile edits have to be made before the harness is built from the setup, and log checks need
 * the ring cleared first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "tests/sdp/CreatorHarness.h"

namespace {

using sdptest::AttrOf;
using sdptest::Codec;
using sdptest::CreatorHarness;
using sdptest::Describe;
using sdptest::ProfileSetup;
using sdptest::Rtpmap;
using Media = ImsUserProfile::MEDIA_Config;

// One codec built from one profile. The edit runs on a default setup after the operator number is
// set, so a row states just its difference from the defaults.
struct AudioCase {
  const char* name;
  int mno;
  std::function<void(ProfileSetup&)> edit;
  AudioCodecName entry;
  std::string rtpmap;
  int payload;
  std::string fmtp;  // "" for no fmtp line
};

TEST(AudioCodecCreateTest, RtpmapAndFmtpPerOperator) {
  auto none = [](ProfileSetup&) {};
  // Sets the mode-set for AMR and AMR-WB alike, so the same helper serves rows for either codec.
  auto amrMode = [](const char* mode) {
    return [mode](ProfileSetup& s) {
      s.media.amrMode = mode;
      s.media.amrWbMode = mode;
    };
  };
  // Narrows the edit to the media settings, so that EVS rows need not handle the whole setup.
  auto evs = [](std::function<void(Media&)> change) {
    return [change](ProfileSetup& s) { change(s.media); };
  };
  // What the default profile gives for EVS. Rows append to it where a parameter is added and spell
  // the text out where one changes or goes missing.
  const std::string evsBase = "br=9.6-24.4;bw=nb-swb;ch-aw-recv=2";
  const std::string mcc = "mode-change-capability=2;max-red=220";
  // The default profile has a mode-set for AMR-WB but none for AMR, which is why the first AMR row
  // shows none. EXT1 for operator 12 uses the configured mode-set just as a switch: "2" still
  // gives mode-set=0,1,2, and an empty one leaves the parameter out. EXT1 and EXT2 for the other
  // operators tried, and enum values outside the known range such as 12 and -1, fall back to PCMU
  // with payload 0.
  const std::vector<AudioCase> cases = {
      {"pcmu", 0, none, AUDIO_PCMU, "PCMU/8000", 0, ""},
      {"pcma", 0, none, AUDIO_PCMA, "PCMA/8000", 8, ""},
      {"amr without mode-set", 0, none, AUDIO_AMR, "AMR/8000/1", 98, "octet-align=1;" + mcc},
      {"amr-wb with mode-set", 0, none, AUDIO_AMR_WB, "AMR-WB/16000/1", 97,
       "mode-set=0,1,2;octet-align=1;" + mcc},
      {"amrbe", 0, none, AUDIO_AMRBE, "AMR/8000/1", 99, mcc},
      {"amrbe-wb keeps mode-set", 0, none, AUDIO_AMRBE_WB, "AMR-WB/16000/1", 104,
       "mode-set=0,1,2;" + mcc},
      {"amropen", 0, none, AUDIO_AMROPEN, "AMR/8000", 0, "octet-align=0"},
      {"telephone-event", 0, none, AUDIO_DTMF, "telephone-event/8000", 101, "0-15"},
      {"telephone-event wide", 0, none, AUDIO_DTMFWB, "telephone-event/16000", 100, "0-15"},
      {"evs", 0, none, AUDIO_EVS, "EVS/16000", 96, evsBase},
      // Operator code 1: no channel count, and EVS carries max-red.
      {"amr mno 1", 1, none, AUDIO_AMR, "AMR/8000", 98, "octet-align=1;" + mcc},
      {"evs mno 1", 1, none, AUDIO_EVS, "EVS/16000", 96, evsBase + ";max-red=220"},
      {"evs mno 15", 15, none, AUDIO_EVS, "EVS/16000", 96, evsBase + ";max-red=220"},
      {"evs mno 33", 33, none, AUDIO_EVS, "EVS/16000", 96, evsBase + ";max-red=220"},
      {"evs chinese", 16, none, AUDIO_EVS, "EVS/16000", 96, evsBase + ";max-red=220"},
      // Operator codes 3 and 8 and the Korean ones keep octet-align alone.
      {"amr mno 3", 3, amrMode("0,2,4,7"), AUDIO_AMR, "AMR/8000/1", 98,
       "mode-set=0,2,4,7;octet-align=1"},
      {"amr mno 8", 8, none, AUDIO_AMR, "AMR/8000/1", 98, "octet-align=1"},
      {"amr korean drops mode-set", 4, amrMode("0,2,4,7"), AUDIO_AMR, "AMR/8000/1", 98,
       "octet-align=1"},
      {"amr-wb mno 4 drops mode-set", 4, none, AUDIO_AMR_WB, "AMR-WB/16000/1", 97,
       "octet-align=1"},
      {"amr-wb mno 5 drops mode-set", 5, none, AUDIO_AMR_WB, "AMR-WB/16000/1", 97,
       "octet-align=1"},
      {"amr-wb mno 6 keeps mode-set", 6, none, AUDIO_AMR_WB, "AMR-WB/16000/1", 97,
       "mode-set=0,1,2;octet-align=1"},
      {"amrbe korean keeps mode-set", 4, amrMode("0,2"), AUDIO_AMRBE, "AMR/8000/1", 99,
       "mode-set=0,2"},
      {"amrbe mno 12 writes octet-align", 12, amrMode("0,2"), AUDIO_AMRBE, "AMR/8000/1", 99,
       "mode-set=0,2;octet-align=0;" + mcc},
      {"evs split bit rates", 0, evs([](Media& m) { m.evsBitRateSend = "5.9-24.4"; }),
       AUDIO_EVS, "EVS/16000", 96, "br-send=5.9-24.4;br-recv=9.6-24.4;bw=nb-swb;ch-aw-recv=2"},
      {"evs split bandwidths", 0, evs([](Media& m) { m.evsBandwidthReceive = "nb-wb"; }), AUDIO_EVS,
       "EVS/16000", 96, "br=9.6-24.4;bw-send=nb-swb;bw-recv=nb-wb;ch-aw-recv=2"},
      {"evs hf-only 1", 0, evs([](Media& m) { m.evsHeaderFull = "1"; }), AUDIO_EVS, "EVS/16000",
       96, evsBase + ";hf-only=1"},
      {"evs hf-only 00 is not 0", 0, evs([](Media& m) { m.evsHeaderFull = "00"; }), AUDIO_EVS,
       "EVS/16000", 96, evsBase + ";hf-only=00"},
      {"evs every switch", 0, evs([](Media& m) {
         // These four add nothing in the default profile. Once set, each adds its own parameter
         // after the base ones, and the value is passed on as text, so "-1" becomes cmr=-1.
         m.evsModeSwitch = "1";
         m.evsChannelSend = "1";
         m.evsChannelRecv = "2";
         m.evsCodecModeRequest = "-1";
       }),
       AUDIO_EVS, "EVS/16000", 96,
       evsBase + ";evs-mode-switch=1;ch-send=1;ch-recv=2;cmr=-1"},
      {"evs korean has no ch-aw-recv", 5, none, AUDIO_EVS, "EVS/16000", 96,
       "br=9.6-24.4;bw=nb-swb"},
      {"evs gcf test mode", 0, [](ProfileSetup& s) { s.gcf = true; }, AUDIO_EVS, "EVS/16000", 96,
       evsBase + ";max-red=220"},
      {"evs empty texts are left out", 0, evs([](Media& m) {
         // With both rates empty no br, br-send or br-recv is written; the bandwidth does not
         // depend on them and stays.
         m.evsBitRateSend = "";
         m.evsBitRateReceive = "";
         m.evsChannelAwareReceive = "";
       }),
       AUDIO_EVS, "EVS/16000", 96, "bw=nb-swb"},
      {"ext1 empty mode-set", 12, amrMode(""), AUDIO_EXT1, "AMR-WB/16000/1", 117,
       "octet-align=0;" + mcc},
      {"ext1 any mode-set", 12, amrMode("2"), AUDIO_EXT1, "AMR-WB/16000/1", 117,
       "mode-set=0,1,2;octet-align=0;" + mcc},
      {"ext2", 12, none, AUDIO_EXT2, "AMR-WB/16000/1", 108,
       "mode-set=0,1,2;octet-align=1;" + mcc},
      {"ext1 other operator", 0, none, AUDIO_EXT1, "PCMU/8000", 0, ""},
      {"ext2 other operator", 7, none, AUDIO_EXT2, "PCMU/8000", 0, ""},
      {"value 12", 0, none, static_cast<AudioCodecName>(12), "PCMU/8000", 0, ""},
      {"negative value", 0, none, static_cast<AudioCodecName>(-1), "PCMU/8000", 0, ""},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new setup for each case, so that an edit made for one row cannot carry over into the next.
    ProfileSetup setup;
    setup.mno = c.mno;
    c.edit(setup);
    CreatorHarness harness(setup);
    Codec codec = harness.creator().CodecCreate(c.entry);
    EXPECT_EQ(Rtpmap(codec), c.rtpmap);
    EXPECT_EQ(codec.payloadType(), c.payload);
    EXPECT_EQ(AttrOf(codec, "fmtp"), c.fmtp);
    // Comparing the text alone would not tell a missing fmtp from an empty one, nor notice a
    // second entry; the count does both.
    EXPECT_EQ(codec.formatParameters().size(), c.fmtp.empty() ? 0u : 1u);
    // The format-parameter text is the fmtp text, as on a codec read back from SDP.
    EXPECT_EQ(codec.parameters().str(), c.fmtp);
  }
}

// The default profile has the header-full value 0, which is logged and not written to the fmtp, as
// the plain EVS row above shows. The test is on the text: "00" is written as hf-only=00.
TEST(AudioCodecCreateTest, HeaderFullZeroIsLogged) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  // Cleared first, so that a line logged by an earlier test cannot satisfy the check.
  platform::logring::Clear();
  CreatorHarness harness;
  harness.creator().CodecCreate(AUDIO_EVS);
  EXPECT_TRUE(platform::logring::Contains("header_full is 0"));
}

// One configured codec list with the two lists it should produce. Telephone-event entries are
// expected apart from the audio codecs, whatever their place among the tokens.
struct CatalogueCase {
  const char* name;
  int mno;
  std::function<void(Media&)> edit;
  std::vector<std::string> audio;
  std::vector<std::string> dtmf;
  std::string logLine;  // "" for none to check
};

TEST(AudioCatalogueTest, TokensBuildTheAudioAndTelephoneEventLists) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  auto tokens = [](const char* list) { return [list](Media& m) { m.audioCodec = list; }; };
  // The configured order is kept except that EVS moves to the front: "PCMA,AMR,EVS" gives 96 EVS,
  // 8 PCMA, 98 AMR. Tokens must match exactly, so "amr" and "AMRWB" add nothing. Codecs with a
  // configurable payload are left out below 96, where the dynamic range starts, while PCMU and
  // PCMA keep their static numbers 0 and 8.
  const std::vector<CatalogueCase> cases = {
      {"worked example: EVS first", 0, [](Media&) {},
       {"96 EVS/16000", "97 AMR-WB/16000/1", "98 AMR/8000/1"},
       {"100 telephone-event/16000", "101 telephone-event/8000"},
       "EVS : enable=1, payload=96"},
      {"configuration order kept", 0, tokens("PCMU,AMR-WB,AMR,DTMF"),
       {"0 PCMU/8000", "97 AMR-WB/16000/1", "98 AMR/8000/1"},
       {"101 telephone-event/8000"}, ""},
      {"EVS listed last still first", 0, tokens("PCMA,AMR,EVS"),
       {"96 EVS/16000", "8 PCMA/8000", "98 AMR/8000/1"}, {}, ""},
      {"EVS disabled", 0,
       [](Media& m) {
         m.audioCodec = "EVS,PCMU";
         // The token is still handled and logged with enable=0; the codec just does not reach the
         // list.
         m.enableEvsCodec = false;
       },
       {"0 PCMU/8000"}, {}, "EVS : enable=0, payload=96"},
      {"EVS with a static payload", 0,
       [](Media& m) {
         m.audioCodec = "EVS,PCMU";
         // 95 is the highest number below the dynamic range, so this checks the boundary itself.
         m.evsPayload = 95;
       },
       {"0 PCMU/8000"}, {}, ""},
      {"tokens are exact", 0, tokens("AMRWB,amr,PCMA"), {"8 PCMA/8000"}, {},
       "unknown audio codec : AMRWB"},
      {"AMROPEN with payload 0", 0, tokens("AMROPEN,AMR"), {"98 AMR/8000/1"}, {}, ""},
      {"AMROPEN with a dynamic payload", 0,
       [](Media& m) {
         m.audioCodec = "AMROPEN";
         // The same token with payload 0 is dropped in the row above. At 105 it joins the list,
         // and its rtpmap has no channel count, unlike that of plain AMR.
         m.amrOpenPayload = 105;
       },
       {"105 AMR/8000"}, {}, ""},
      {"AMR with payload 95 left out", 0,
       [](Media& m) {
         m.audioCodec = "AMR,AMR-WB";
         m.amrPayload = 95;
       },
       {"97 AMR-WB/16000/1"}, {}, ""},
      {"telephone-event with payload 95 left out", 0,
       [](Media& m) {
         m.audioCodec = "PCMU,DTMF,DTMFWB";
         // Just the 8000 Hz entry is dropped; the wide one has its own payload, 100, and stays.
         m.dtmfPayload = 95;
       },
       {"0 PCMU/8000"}, {"100 telephone-event/16000"}, ""},
      {"EXT1 and EXT2 need operator 12", 0, tokens("PCMU,EXT1,EXT2"), {"0 PCMU/8000"}, {},
       "EXT2 : mno=0"},
      {"empty list", 0, tokens(""), {}, {}, ""},
  };
  for (const CatalogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    c.edit(setup.media);
    // Cleared before the harness exists, so lines logged while it is being built count for this
    // case too.
    platform::logring::Clear();
    CreatorHarness harness(setup);
    // Whole lists are compared, so a wrong order or an extra codec fails as surely as a missing
    // one.
    EXPECT_EQ(Describe(harness.creator().GetAudioCodecs()), c.audio);
    EXPECT_EQ(Describe(harness.creator().GetDtmfCodecs()), c.dtmf);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(platform::logring::Contains(c.logLine));
    }
  }
}

// The two extras keep their configured places around AMR-WB. All three share one rtpmap text, so
// the payload numbers 108, 97 and 117 are what tells them apart here.
TEST(AudioCatalogueTest, OperatorTwelveExtrasJoinTheAudioList) {
  ProfileSetup setup;
  setup.mno = 12;
  setup.media.audioCodec = "EXT2,AMR-WB,EXT1,DTMF";
  CreatorHarness harness(setup);
  EXPECT_EQ(Describe(harness.creator().GetAudioCodecs()),
            (std::vector<std::string>{"108 AMR-WB/16000/1", "97 AMR-WB/16000/1",
                                      "117 AMR-WB/16000/1"}));
  EXPECT_EQ(Describe(harness.creator().GetDtmfCodecs()),
            (std::vector<std::string>{"101 telephone-event/8000"}));
}

TEST(CryptoSuitesTest, ConfiguredSuitesInOrder) {
  CreatorHarness harness;
  // The comparison includes the order, because an answer picks the first local suite that the
  // offer also has; swapping the first two would change the answer to an offer with both.
  EXPECT_EQ(harness.creator().GetCryptoSuiteList(),
            (std::list<std::string>{"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32",
                                    "F8_128_HMAC_SHA1_80"}));
}

}  // namespace
