// The codec parameter rules the offer, answer and negotiation builders rest on: the EVS AS
// table, the EVS and AMR parameters taken from the peer per carrier group, the H.264 and
// H.265 matching rule, and the host candidate's priority.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "sdp/SdpCreator.h"
#include "tests/sdp/CreatorHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using sdptest::AttrOf;
using sdptest::Codec;
using sdptest::CreatorHarness;
using sdptest::MakeCodec;
using sdptest::ProfileSetup;

// Short names for the address types, so that the rate tables below stay readable one row to a
// line.
const auto IP4 = resip::SdpContents::IP4;
const auto IP6 = resip::SdpContents::IP6;

// Pins the whole table. The columns check each other: at 20 ms the IPv6 value is 8 above the IPv4
// one, at 40 ms it is 4 above. An IPv6 header is 20 bytes longer, so 160 bits x 50 packets a
// second add 8 kbit/s, and 25 packets a second add 4. For 13.2 that gives 30 and 38, then 22 and
// 26.
TEST(EvsAsTest, EveryRateByAddressTypeAndPacketTime) {
  struct Row {
    float rate;
    // The order of these four must match the order of the numbers in the rows, as they are filled
    // by position.
    int ip4ptime20, ip6ptime20, ip4ptime40, ip6ptime40;
  } rows[] = {
      {7.2f, 24, 32, 16, 20},     {8.0f, 25, 33, 17, 21},     {9.6f, 27, 35, 19, 23},
      {13.2f, 30, 38, 22, 26},    {16.4f, 34, 42, 25, 29},    {24.4f, 42, 50, 33, 37},
      {32.0f, 49, 57, 41, 45},    {48.0f, 65, 73, 57, 61},    {64.0f, 81, 89, 73, 77},
      {96.0f, 113, 121, 105, 109}, {128.0f, 145, 153, 137, 141},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    EXPECT_EQ(SdpCreator::CalculateEvsAs(r.rate, IP4, 20), r.ip4ptime20);
    EXPECT_EQ(SdpCreator::CalculateEvsAs(r.rate, IP6, 20), r.ip6ptime20);
    EXPECT_EQ(SdpCreator::CalculateEvsAs(r.rate, IP4, 40), r.ip4ptime40);
    EXPECT_EQ(SdpCreator::CalculateEvsAs(r.rate, IP6, 40), r.ip6ptime40);
  }
}

// Three kinds of result are kept apart: a rate at or below 5.9 is replaced by 8.0 and gets that
// row's value, a rate that is not in the table gives 0, and a bad packet time or address type
// gives -1. The lowest table rate, 7.2, is not replaced, so the switch to 8.0 has to lie between
// 5.9 and 7.2.
TEST(EvsAsTest, LowOffTableAndInvalidInputs) {
  // Has to live through the whole loop: its destructor puts the earlier level back, and the log
  // lines looked for below are written at the level it sets.
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  struct Case {
    const char* name;
    float rate;
    resip::SdpContents::AddrType addr;
    int ptime;
    int as;
    // Text expected somewhere in the log, or null where the returned value alone is checked.
    const char* log;
  } cases[] = {
      {"5.9 counts as 8.0", 5.9f, IP4, 20, 25, "rate=5.900000 change to 8"},
      {"0 counts as 8.0", 0.0f, IP6, 40, 21, "change to 8"},
      {"a negative rate counts as 8.0", -3.0f, IP4, 40, 17, "change to 8"},
      {"13.2 over IPv6 at 40 ms", 13.2f, IP6, 40, 26, "calcuated as=26"},
      // Rates read from text or computed are looked up to the hundredth.
      {"a rate computed near 13.2", 13.2f + 1e-5f, IP4, 20, 30, "calcuated as=30"},
      {"16.4 read as a double", static_cast<float>(std::stod("16.4")), IP4, 20, 34, nullptr},
      {"a rate near 24.4 from below", 24.399f, IP6, 20, 50, nullptr},
      {"10.0 is no EVS rate", 10.0f, IP4, 20, 0, "rate is spec out"},
      {"AMR-WB IO 23.85 is off the table", 23.85f, IP4, 20, 0, "rate is spec out"},
      {"a huge rate", 1e30f, IP4, 20, 0, "rate is spec out"},
      {"ptime 30", 24.4f, IP4, 30, -1, "ptime is not valid"},
      {"ptime 0", 24.4f, IP6, 0, -1, "ptime is not valid"},
      {"no address type", 24.4f, static_cast<resip::SdpContents::AddrType>(0), 20, -1,
       "addyType is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows look for the same text, such as "change to 8". Without clearing, a line left by
    // an earlier row would satisfy a later one.
    platform::logring::Clear();
    EXPECT_EQ(SdpCreator::CalculateEvsAs(c.rate, c.addr, c.ptime), c.as);
    if (c.log != nullptr) {
      EXPECT_TRUE(platform::logring::Contains(c.log));
    }
  }
}

// ---------------------------------------------------------------------------------------
// EVS and AMR parameters from the peer.

struct ParameterCase {
  const char* name;
  int mno;
  bool gcf;
  // The parameter to update. It also picks the codec: a key that starts with AMR runs on an AMR
  // codec and walks a list of parameters, any other key runs on EVS and concerns that one
  // parameter.
  const char* key;
  // The peer's fmtp text, with parameters separated by semicolons.
  const char* remote;
  const char* localBefore;  // the local codec's fmtp before
  // The complete fmtp text afterwards, compared as a string, so the order of the parameters counts
  // too.
  const char* localAfter;
};

// An updated parameter is taken out and written again at the end: "br=9.6-24.4;bw=swb" with a peer
// br=13.2 becomes "bw=swb;br=13.2". The AMR walk writes in its own order, not the peer's, which is
// why max-red comes last although the peer names it before mode-change-capability.
TEST(CodecUpdateParameterTest, RulesPerCarrierGroup) {
  const ParameterCase cases[] = {
      // Bit rates: the peer's, else the configured send (br, br-send) or receive setting.
      {"br as offered", 0, false, "br", "br=5.9-24.4;bw=nb-fb", "", "br=5.9-24.4"},
      {"br not offered: the configured range", 0, false, "br", "bw=swb", "", "br=9.6-24.4"},
      {"br-recv not offered: its own setting", 0, false, "br-recv", "", "", "br-recv=13.2"},
      {"br-send under its offered name", 0, false, "br-send", "br-send=13.2;br-recv=24.4", "",
       "br-send=13.2"},
      {"carrier 2 caps a range above 13.2", 2, false, "br", "br=9.6-24.4", "", "br=13.2"},
      {"carrier 2 keeps a range up to 13.2", 2, false, "br", "br=9.6-13.2", "", "br=9.6-13.2"},
      {"carrier 2 caps br-send", 2, false, "br-send", "br-send=24.4", "", "br-send=13.2"},
      // Bandwidths.
      {"bw as offered", 0, false, "bw", "bw=fb", "", "bw=fb"},
      {"bw not offered: the configured one", 0, false, "bw", "", "", "bw=nb-swb"},
      {"bw-recv not offered: its own setting", 0, false, "bw-recv", "", "", "bw-recv=wb"},
      {"carrier 2 turns fb to nb-swb", 2, false, "bw", "bw=nb-fb", "", "bw=nb-swb"},
      {"carrier 2 keeps nb-wb", 2, false, "bw", "bw=nb-wb", "", "bw=nb-wb"},
      {"Chinese carrier: bw-send takes the peer's bw-recv", 17, false, "bw-send",
       "bw-send=fb;bw-recv=wb", "", "bw-send=wb"},
      {"Chinese carrier: bw-recv takes the peer's bw-send", 9, false, "bw-recv",
       "bw-send=fb;bw-recv=wb", "", "bw-recv=fb"},
      {"Chinese carrier: plain bw as offered", 16, false, "bw", "bw=swb", "", "bw=swb"},
      {"GCF: bw-send without a peer bw-recv takes the receive setting", 0, true, "bw-send",
       "bw-send=swb", "", "bw-send=wb"},
      {"outside GCF and China bw-send stays the peer's", 0, false, "bw-send",
       "bw-send=swb;bw-recv=wb", "", "bw-send=swb"},
      {"a parameter the codec had is replaced", 0, false, "br", "br=13.2", "br=9.6-24.4;bw=swb",
       "bw=swb;br=13.2"},
      // The AMR walk.
      {"AMR: the peer's mode-set and packing replace the local ones", 0, false, "AMR",
       "mode-set=2;octet-align=1", "mode-set=0,1,2;octet-align=0",
       "octet-align=1;mode-set=2"},
      {"AMR: no peer mode-set leaves the local one", 0, false, "AMR-WB", "octet-align=1",
       "mode-set=0,1,2", "mode-set=0,1,2;octet-align=1"},
      {"AMR walk: empty EVS values take the configured ones", 0, false, "AMR",
       "hf-only=;cmr=1;dtx=", "", "hf-only=1;cmr=1;dtx=1"},
      {"AMR walk: the channel and switch parameters", 0, false, "AMR",
       "ch-send=1;ch-recv=2;evs-mode-switch=0;max-red=220;mode-change-capability=2", "",
       "ch-send=1;ch-recv=2;evs-mode-switch=0;mode-change-capability=2;max-red=220"},
      {"AMR walk: what it does not list stays out", 0, false, "AMR",
       "ch-aw-recv=3;crc=1;robust-sorting=0", "", ""},
      {"another key writes nothing", 0, false, "ch-aw-recv", "ch-aw-recv=3", "", ""},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    setup.gcf = c.gcf;
    // The base configuration has equal send and receive settings. Making the receive ones differ
    // (13.2 against 9.6-24.4, wb against nb-swb) lets a row show which of the two was read.
    setup.media.evsBitRateReceive = "13.2";
    setup.media.evsBandwidthReceive = "wb";
    // Differs from the base value "0", so the row with an empty hf-only proves that the 1 it gets
    // comes from the configuration.
    setup.media.evsHeaderFull = "1";
    CreatorHarness harness(setup);
    // AMR-WB as a key also gets a codec named AMR; the name the creator acts on there is the key,
    // not the codec's.
    Codec codec = MakeCodec(std::string(c.key).find("AMR") == 0 ? "AMR" : "EVS", c.localBefore);
    harness.creator().CodecUpdateParameter(codec, c.remote, c.key);
    // The attribute line and the parsed parameters are two views of the same codec. Both are
    // compared so that an update reaching just one of them fails. AttrOf gives "" for a missing
    // line, so the rows that expect nothing pass without an fmtp.
    EXPECT_EQ(AttrOf(codec, "fmtp"), c.localAfter);
    EXPECT_EQ(codec.parameters().str(), c.localAfter);
  }
}

// ---------------------------------------------------------------------------------------
// Video codec matching.

struct ConditionCase {
  const char* name;
  int mno;
  Codec local;
  Codec remote;
  // Handed on as the third argument. In the rows of the Chinese group and carrier 102 it decides
  // whether a local picture smaller than the remote one is refused.
  bool frameSizeCheck;
  bool expected;
  // The last three have defaults and are filled by position, so a softphone row must spell out gcf
  // first: "false, true, false, true" reads as no size check, match expected, no GCF, softphone.
  bool gcf = false;
  bool softphone = false;
  // The access network, LTE unless a row replaces it. The softphone rows need it, as level 3.1 is
  // refused on LTE and taken on Wi-Fi.
  std::string pani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";
};

// Without an imageattr the codec states no picture size, which the Korean rows use for a size that
// one side leaves out.
Codec H264(const std::string& fmtp, const std::string& imageattr = "") {
  return MakeCodec("H264", fmtp, imageattr);
}

// The same pair of codecs can match or not depending on the carrier: a remote mode 0 is refused by
// default, taken under GCF and by carriers 11, 54, 40 and 5, and has to equal the local mode in
// the Chinese group.
TEST(CodecUpdateConditionTest, ByCarrierGroupModeLevelAndResolution) {
  const std::string vga = "send [x=640,y=480] recv [x=640,y=480]";
  const std::string qvga = "send [x=320,y=240] recv [x=320,y=240]";
  // The last two digits of profile-level-id are the level times ten in hexadecimal: 1F is 31,
  // level 3.1, while 0C is 12, level 1.2, and 0d is 13, just over the limit of carriers 77 and 12.
  // The first two digits are the profile, where 64 is High.
  const std::string mode1 = "profile-level-id=42E01F;packetization-mode=1";
  const std::string mode0 = "profile-level-id=42E01F;packetization-mode=0";
  const std::string noMode = "profile-level-id=42E01F";
  const std::vector<ConditionCase> cases = {
      // Names, and codecs that are not H.264 or H.265.
      {"other names", 0, H264(mode1), MakeCodec("H263", ""), false, false},
      {"H.263 to H.263", 0, MakeCodec("H263", ""), MakeCodec("H263", "profile=0"), false, true},
      {"H.265 outside the level carriers", 0, MakeCodec("H265", "profile-id=1"),
       MakeCodec("H265", "profile-id=1;level-id=93"), false, true},
      // Packetization mode 0 (or none: RFC 6184 single NAL unit mode).
      {"mode 1", 0, H264(mode1), H264(mode1), false, true},
      {"mode 0 refused", 0, H264(mode1), H264(mode0), false, false},
      {"no mode is mode 0", 0, H264(mode1), H264(noMode), false, false},
      {"mode 0 taken under GCF", 0, H264(mode1), H264(mode0), false, true, true},
      {"mode 0 taken by carrier 11", 11, H264(mode1), H264(mode0), false, true},
      {"mode 0 taken by carrier 54", 54, H264(mode1), H264(mode0), false, true},
      {"mode 0 taken by carrier 40", 40, H264(mode1), H264(mode0), false, true},
      {"mode 0 taken by a Korean carrier", 5, H264(mode1), H264(mode0), false, true},
      {"a High profile outside China", 0, H264(mode1),
       H264("profile-level-id=64001F;packetization-mode=1"), false, true},
      // Korean carriers compare the picture sizes both sides give.
      {"Korean: same size", 4, H264(mode1, vga), H264(mode1, vga), false, true},
      {"Korean: other size", 4, H264(mode1, vga), H264(mode1, qvga), false, false},
      {"Korean: a size only one side gives", 4, H264(mode1, vga), H264(mode1), false, true},
      // Level 1.2 at most for carriers 77 and 12; a level that does not read is refused.
      {"carrier 77 level 1.2", 77, H264(mode1),
       H264("profile-level-id=42E00C;packetization-mode=1"), false, true},
      {"carrier 77 level 1.3", 77, H264(mode1),
       H264("profile-level-id=42e00d;packetization-mode=1"), false, false},
      {"carrier 12 level 3.1", 12, H264(mode1), H264(mode1), false, false},
      {"carrier 12 short profile-level-id", 12, H264(mode1),
       H264("profile-level-id=42E;packetization-mode=1"), false, false},
      {"carrier 77 not hexadecimal", 77, H264(mode1),
       H264("profile-level-id=42E0XC;packetization-mode=1"), false, false},
      {"carrier 12 H.265 has no profile-level-id", 12, MakeCodec("H265", "profile-id=1"),
       MakeCodec("H265", "profile-id=1"), false, false},
      {"a short profile-level-id elsewhere", 0, H264(mode1),
       H264("profile-level-id=42E;packetization-mode=1"), false, true},
      // The Chinese group and carrier 102: High profile, modes and frame sizes.
      {"Chinese: High profile refused", 17, H264(mode1),
       H264("profile-level-id=640028;packetization-mode=1"), false, false},
      {"Chinese: same mode", 16, H264(mode1), H264(mode1), false, true},
      {"Chinese: other mode", 9, H264(mode0), H264(mode1), false, false},
      {"Chinese: no remote mode with a local mode 0", 17, H264(mode0), H264(noMode), false, true},
      {"Chinese: no remote mode with a local mode 1", 17, H264(mode1), H264(noMode), false, false},
      {"Chinese: remote mode 0 is taken as mode 0", 17, H264(mode0), H264(mode0), false, true},
      {"Chinese: H.265 has no modes to compare", 17, MakeCodec("H265", "profile-id=1"),
       MakeCodec("H265", "profile-id=1"), false, true},
      {"carrier 102: other mode", 102, H264(mode1), H264(mode0), false, false},
      {"frame sizes: a smaller local one with the check", 17, H264(mode1, qvga), H264(mode1, vga),
       true, false},
      {"frame sizes: a smaller local one without the check", 17, H264(mode1, qvga),
       H264(mode1, vga), false, true},
      {"frame sizes: a larger local one with the check", 102, H264(mode1, vga), H264(mode1, qvga),
       true, true},
      {"frame sizes are compared only there", 0, H264(mode1, qvga), H264(mode1, vga), true, true},
      // Softphone profiles: level 1.2, or Wi-Fi.
      {"softphone on LTE, level 3.1", 0, H264(mode1), H264(mode1), false, false, false, true},
      {"softphone on LTE, level 1.2", 0, H264(mode1),
       H264("profile-level-id=42E00C;packetization-mode=1"), false, true, false, true},
      {"softphone on Wi-Fi, level 3.1", 0, H264(mode1), H264(mode1), false, true, false, true,
       "IEEE-802.11;i-wlan-node-id=ffffffffffff"},
      {"softphone under GCF", 0, H264(mode1), H264(mode1), false, true, true, true},
  };
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    setup.gcf = c.gcf;
    setup.softphone = c.softphone;
    setup.pani = c.pani;
    // The Korean rows run as carriers 4 and 5. They get a public identity with the country code 82
    // in place of the default one with 1, so that carrier and number agree.
    if (c.mno >= 4 && c.mno <= 6) setup.impu = "sip:+821012345678@ims.example.kr";
    // Built last, because the harness hands the setup to the profile in its constructor and later
    // changes to setup would not reach it.
    CreatorHarness harness(setup);
    EXPECT_EQ(harness.creator().CodecUpdateCondition(c.local, c.remote, c.frameSizeCheck),
              c.expected);
  }
}

// Carrier 0 without GCF refuses mode 0. The log line matters as it tells this refusal from one for
// another reason, which the returned false cannot.
TEST(CodecUpdateConditionTest, LogsTheEngineRestriction) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  CreatorHarness harness;
  // Cleared after the harness is built, so lines written during construction do not count.
  platform::logring::Clear();
  EXPECT_FALSE(harness.creator().CodecUpdateCondition(
      H264("profile-level-id=42E01F;packetization-mode=1"),
      H264("profile-level-id=42E01F;packetization-mode=0"), false));
  EXPECT_TRUE(platform::logring::Contains(
      "video engine restriction : can not support packetization-mode 0"));
}

// The sum is 2113929216 + 16776960 + 255 = 2130706431, checked first as a number and then as text
// in the candidate line.
TEST(CandidatePriorityTest, ConstructedMembersGiveTheRfcValue) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  CreatorHarness harness;
  // 126 x 2^24 + 65535 x 2^8 + (256 - 1), RFC 5245 section 4.1.2.1.
  EXPECT_EQ(harness.creator().CreatePriorityAttributeCandidate(), 2130706431u);
  // Set after the creator exists, so the address in the candidate has to be read from the profile
  // at the time of the call.
  harness.profile()->mLocalIpAddr = "192.0.2.10";
  // The port given here, 1234, must come back in the candidate next to the address.
  resip::SdpContents::Session::Medium audio("audio", 1234, 0, "RTP/AVP");
  harness.creator().MediumAddAttributeCandidate(audio);
  // Compares the full list, so a second candidate would fail as well as a wrong one.
  EXPECT_EQ(SdpCreator::MediumGetAttribute(audio, "candidate"),
            std::vector<std::string>{"1 1 UDP 2130706431 192.0.2.10 1234 typ host"});
}

}  // namespace
