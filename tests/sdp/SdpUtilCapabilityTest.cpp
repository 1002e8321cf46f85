// Capability negotiation lines, bit readers, EVS parameters and RTCP-XR.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "tests/sdp/SdpTestUtil.h"
#include "tests/support/LogLevel.h"

namespace {

using sdptest::MakeCodec;
using sdptest::ReceivedSdp;
using CapabilityMap = std::map<int, std::string>;

// Checks SdpUtil against tables of inputs and expected results, using bodies parsed by resip,
// hand-made bit vectors and plain fmtp strings. Body puts its first list above the m= line and its
// second below it, so a row chooses whether a line acts at session or at media level. Output
// variables mostly start at values that no row expects, so a reader that writes nothing is
// noticed. Tests that look for log text set the level first, and those that expect it row by row
// clear the shared log ring before the call and search it afterwards.
std::vector<std::string> Body(const std::vector<std::string>& session,
                              const std::vector<std::string>& medium) {
  std::vector<std::string> lines = sdptest::SessionLines();
  lines.insert(lines.end(), session.begin(), session.end());
  lines.push_back("m=video 7000 RTP/AVP 96");
  lines.push_back("a=rtpmap:96 H264/90000");
  lines.insert(lines.end(), medium.begin(), medium.end());
  return lines;
}

TEST(SdpUtilCapability, ParseMediaCapability) {
  zeltest::SetTestLogLevel(1);
  // Rows fix which maps are filled on failure. Without any pcfg line nothing is stored, though the
  // tcap and acap lines are valid. A broken line keeps the entries read before it: in "broken
  // tcap" entry 1 stays, and pcfg stays empty because the run ends before it is stored. A tcap
  // line numbers its protocols upwards from its own number, so "1 RTP/SAVPF RTP/AVPF" gives 1 and
  // 2.
  const struct {
    const char* name;
    std::vector<std::string> session;
    std::vector<std::string> medium;
    bool result;
    CapabilityMap tcap;
    CapabilityMap acap;
    CapabilityMap pcfg;
    // Null means that the row says nothing about the log, not that the log must be empty.
    const char* logLine;
  } cases[] = {
      {"no pcfg", {}, {"a=tcap:1 RTP/SAVPF", "a=acap:1 crypto:1 X"}, false, {}, {}, {}, nullptr},
      {"numbers count up per line",
       {},
       {"a=tcap:1 RTP/SAVPF RTP/AVPF", "a=tcap:5 RTP/SAVP", "a=pcfg:1 t=1 a=1"},
       true,
       {{1, "RTP/SAVPF"}, {2, "RTP/AVPF"}, {5, "RTP/SAVP"}},
       {},
       {{1, "t=1 a=1"}},
       "tcap was added : 2 -> RTP/AVPF"},
      {"acap values of one number accumulate",
       {},
       {"a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY", "a=acap:1 more",
        "a=acap:2 rtcp-fb:* nack", "a=pcfg:1 a=1", "a=pcfg:1 t=2"},
       true,
       {},
       {{1, "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY more"}, {2, "rtcp-fb:* nack"}},
       {{1, "a=1 t=2"}},
       nullptr},
      {"rtcp-fb becomes attribute capabilities without acap",
       {},
       {"a=rtcp-fb:* nack pli", "a=rtcp-fb:96 ccm fir", "a=pcfg:1 a=1,2"},
       true,
       {},
       {{1, "rtcp-fb:* nack pli"}, {2, "rtcp-fb:96 ccm fir"}},
       {{1, "a=1,2"}},
       nullptr},
      {"session-level lines count",
       {"a=tcap:1 RTP/AVPF"},
       {"a=pcfg:2 t=1"},
       true,
       {{1, "RTP/AVPF"}},
       {},
       {{2, "t=1"}},
       nullptr},
      {"broken tcap keeps what came before",
       {},
       {"a=tcap:1 RTP/SAVPF", "a=tcap:3", "a=pcfg:1 t=1"},
       false,
       {{1, "RTP/SAVPF"}},
       {},
       {},
       "tcap is broken : 3"},
      {"broken acap", {}, {"a=acap:1", "a=pcfg:1 t=1"}, false, {}, {}, {}, "acap is broken : 1"},
      {"broken rtcp-fb", {}, {"a=rtcp-fb:nack", "a=pcfg:1 t=1"}, false, {}, {}, {},
       "acap is broken : nack"},
      {"broken pcfg", {}, {"a=pcfg:1 t=1", "a=pcfg:2"}, false, {}, {}, {{1, "t=1"}},
       "pcfg is broken : 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a message left by an earlier row could satisfy the search below.
    platform::logring::Clear();
    // Named so that it lives through the row: the medium passed to the parser belongs to this
    // body.
    ReceivedSdp sdp(Body(c.session, c.medium));
    // Declared inside the loop so that each row starts with empty maps, since the exact comparison
    // would trip over entries of an earlier row.
    CapabilityMap tcap, acap, pcfg;
    EXPECT_EQ(SdpUtil::ParseMediaCapability(SdpUtil::getVideoMedium(sdp.cget()), tcap, acap, pcfg),
              c.result);
    // Compared for failing rows too, which pins down what a caller finds in the maps after a false
    // result.
    EXPECT_EQ(tcap, c.tcap);
    EXPECT_EQ(acap, c.acap);
    EXPECT_EQ(pcfg, c.pcfg);
    if (c.logLine) {
      EXPECT_TRUE(platform::logring::Contains(c.logLine));
    }
  }
}

TEST(SdpUtilCapability, ParseMediaCapabilityCfg) {
  // A missing t gives -1, while a t without a readable number gives 0. Numbers are read from their
  // leading digits, so "[1],2|3" splits at the comma into "[1]", read as 0, and "2|3", read as 2.
  // A bare "a" adds no entry.
  const struct {
    const char* cfg;
    int tcap;
    std::vector<int> acap;
  } cases[] = {
      {"t=2 a=1,3", 2, {1, 3}},
      {"a=1", -1, {1}},
      {"a=[1],2|3 t=4", 4, {0, 2}},
      {"x=5 t", 0, {}},
      {"", -1, {}},
      {"a", -1, {}},
  };
  for (const auto& c : cases) {
    // No row expects 99, so the -1 of a configuration without t must have been written by the
    // parser.
    int tcap = 99;
    std::vector<int> acap;
    EXPECT_TRUE(SdpUtil::ParseMediaCapabilityCfg(c.cfg, tcap, acap));
    EXPECT_EQ(tcap, c.tcap) << c.cfg;
    EXPECT_EQ(acap, c.acap) << c.cfg;
  }
}

// A peer's number an int cannot hold reads as 0, as one that is no number, in every reader
// that takes ints (a capability number of 2^32 + 1 must not stand for capability 1, nor a
// crypto tag for tag 1), and as the nearest end where the reader clamps (ch-aw-recv).
TEST(SdpUtilCapability, PeerNumbersBeyondAnIntAreNeverWrapped) {
  // The rows pass the int maximum 2147483647, then the signed 64-bit maximum with
  // 9223372036854775808, and then 64 bits altogether, so going through a wider type first does not
  // avoid the check.
  const struct {
    const char* number;
    int read;
    // The same text clamped to a short: 2147483647 already ends at 32767, and -4294967297 at
    // -32768, where the int readers give 0.
    short channelAware;
  } cases[] = {
      {"12", 12, 12},
      {"2147483647", 2147483647, 32767},
      {"2147483648", 0, 32767},
      {"4294967297", 0, 32767},
      {"9223372036854775808", 0, 32767},
      {"99999999999999999999999999", 0, 32767},
      {"-4294967297", 0, -32768},
      {"-99999999999999999999999999", 0, -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string n = c.number;
    int tcap = 99;
    std::vector<int> acap;
    EXPECT_TRUE(SdpUtil::ParseMediaCapabilityCfg("t=" + n + " a=" + n, tcap, acap));
    EXPECT_EQ(tcap, c.read);
    // The braces build a list of one element. Parentheses would build a list of that length,
    // twelve zeros for the row "12".
    EXPECT_EQ(acap, std::vector<int>{c.read});
    int width = -1;
    int height = -1;
    // The leading 96 is the payload type and must not be taken for the width.
    SdpUtil::GetFrameSize(width, height, "96 " + n + "-" + n);
    EXPECT_EQ(width, c.read);
    EXPECT_EQ(height, c.read);
    SdpUtil::GetFrameSizeByImageAttr(width, height, "recv [x=" + n + ",y=" + n + "]");
    EXPECT_EQ(width, c.read);
    EXPECT_EQ(height, c.read);
    resip::Data crypto((n + " AES_CM_128_HMAC_SHA1_80 inline:key").c_str());
    // The tag is unsigned. The expected values are 0 or positive, so the cast loses nothing.
    EXPECT_EQ(SdpUtil::GetCryptoTag(crypto), static_cast<unsigned>(c.read));
    short channelAware = 7;
    // The last argument is the default for text without a number. No row expects 7, so the result
    // must come from the number itself.
    SdpUtil::GetEvsChAwRecv("ch-aw-recv=" + n, "ch-aw-recv=", channelAware, 7);
    EXPECT_EQ(channelAware, c.channelAware);
  }
}

// Index 0 holds the first character, and a character other than '1' becomes a zero bit.
std::vector<bool> BitsOf(const std::string& text) {
  std::vector<bool> bits;
  for (char c : text) bits.push_back(c == '1');
  return bits;
}

TEST(SdpUtilBits, BytesToBitsAndBitValues) {
  // The cast is needed where char is signed: 0xa5 does not fit there, and braces refuse a
  // narrowing constant.
  const char data[] = {static_cast<char>(0xa5), 0x01};
  // The bit already present must survive, since the conversion appends: 1 + 8 + 8 gives the 17
  // bits expected below, each byte with its highest bit first.
  std::vector<bool> bits = {true};
  SdpUtil::ConvetCharArrayToBoolVector(data, 2, bits);
  EXPECT_EQ(bits, BitsOf("11010010100000001"));
  // A zero or negative count adds nothing, so the size stays 17.
  SdpUtil::ConvetCharArrayToBoolVector(data, 0, bits);
  SdpUtil::ConvetCharArrayToBoolVector(data, -3, bits);
  EXPECT_EQ(bits.size(), 17u);

  // A range must lie wholly within the 17 bits, or the value is 0 instead of a partial read: start
  // 10 with count 8 would need 18 bits. Start 16 with count 1 still reads the last bit.
  const struct {
    int start;
    int count;
    unsigned value;
  } cases[] = {{1, 8, 0xa5}, {0, 3, 6}, {9, 8, 1}, {0, 0, 0}, {5, -1, 0},
               {10, 8, 0},   {-1, 2, 0}, {16, 1, 1}, {17, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(SdpUtil::GetBitValue(bits, c.start, c.count), c.value) << c.start << "+" << c.count;
  }
}

TEST(SdpUtilBits, ExpGolombCodes) {
  zeltest::SetTestLogLevel(1);
  // A code is n zeros followed by n + 1 bits whose value less one is the result. "00111" has two
  // zeros and then 111, so 7 - 1 = 6 with length 5. The length counts from the start position, so
  // the same code behind two other bits still has length 5. "0011" lacks its fifth bit and is not
  // found.
  const struct {
    const char* bits;
    int start;
    bool found;
    int value;
    int length;
  } cases[] = {
      {"1", 0, true, 0, 1},
      {"010", 0, true, 1, 3},
      {"011", 0, true, 2, 3},
      {"00111", 0, true, 6, 5},
      {"1100111", 2, true, 6, 5},
      {"000", 0, false, 0, 0},
      {"0011", 0, false, 0, 0},
      {"", 0, false, 0, 0},
      {"1", 1, false, 0, 0},
      {"1", -1, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    platform::logring::Clear();
    // A failed decode must leave both outputs as they were, which these two values, expected by no
    // row, make visible.
    int value = 1234;
    int length = 5678;
    SdpUtil::ExpGolombCodingDecode(BitsOf(c.bits), c.start, value, length);
    EXPECT_EQ(value, c.found ? c.value : 1234);
    EXPECT_EQ(length, c.found ? c.length : 5678);
    EXPECT_EQ(platform::logring::Contains("SdpUtil::ExpGolombCodingDecode(): can not find code"),
              !c.found);
  }

  // The longest code of a 32-bit value, and one leading zero more.
  int value = 0;
  int length = 0;
  // Thirty-one zeros and thirty-two ones give 2^32 - 1 - 1 = 4294967294 and a length of 31 + 32 =
  // 63. The value comes back in an int, hence the cast to unsigned below.
  SdpUtil::ExpGolombCodingDecode(BitsOf(std::string(31, '0') + std::string(32, '1')), 0, value,
                                 length);
  EXPECT_EQ(static_cast<unsigned>(value), 4294967294u);
  EXPECT_EQ(length, 63);
  SdpUtil::ExpGolombCodingDecode(BitsOf(std::string(32, '0') + std::string(33, '1')), 0, value,
                                 length);
  // Still the length of the previous call: a decoded code with 32 zeros would have given 65, so it
  // was refused without touching the output.
  EXPECT_EQ(length, 63);
}

TEST(SdpUtilEvs, Rates) {
  // The key includes its equals sign. A single rate fills both ends, and text after a number is
  // ignored, so "9.6kbps-24.4x" reads as 9.6 and 24.4. The default is itself parsed as text, which
  // is why "abc" ends as 0.
  const struct {
    const char* fmtp;
    const char* key;
    const char* defaultValue;
    float low;
    float high;
  } cases[] = {
      {"br=9.6-24.4;bw=nb-swb", "br=", "13.2", 9.6f, 24.4f},
      {"br=13.2", "br=", "24.4", 13.2f, 13.2f},
      {"bw=nb-swb", "br=", "24.4", 24.4f, 24.4f},
      {"br-send=5.9-13.2;br-recv=7.2", "br-recv=", "24.4", 7.2f, 7.2f},
      {"br-send=5.9-13.2;br-recv=7.2", "br-send=", "24.4", 5.9f, 13.2f},
      {"br=9.6kbps-24.4x;dtx=0", "br=", "13.2", 9.6f, 24.4f},
      // Not numbers: the default, and 0 when the default is none either.
      {"br=fast", "br=", "13.2", 13.2f, 13.2f},
      {"br=-", "br=", "abc", 0.0f, 0.0f},
      {"", "br=", "", 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmtp) + " " + c.key);
    float low = -1;
    float high = -1;
    SdpUtil::GetEvsRate(c.fmtp, c.key, low, high, c.defaultValue);
    // Rates such as 9.6 have no exact binary form, so the comparison allows a few units of
    // rounding.
    EXPECT_FLOAT_EQ(low, c.low);
    EXPECT_FLOAT_EQ(high, c.high);
  }
}

TEST(SdpUtilEvs, BandwidthAndChannelAwareness) {
  // The value is the raw text up to the semicolon: a range is not split and the blank in "fb "
  // stays. "bw=" does not match inside "bw-recv=wb".
  const struct {
    const char* fmtp;
    const char* key;
    const char* value;
  } bandwidths[] = {
      {"br=9.6-24.4;bw=nb-swb", "bw=", "nb-swb"},
      {"bw=swb", "bw=", "swb"},
      {"bw-recv=wb; bw=fb ", "bw=", "fb "},
      {"br=9.6", "bw=", "default"},
  };
  for (const auto& c : bandwidths) {
    std::string value = "unchanged";
    SdpUtil::GetEvsBw(c.fmtp, c.key, value, "default");
    EXPECT_EQ(value, c.value) << c.fmtp;
  }

  // A written -1 is a value of its own and does not select the default 7. Text that is no number
  // does, while a number too large is clamped.
  const struct {
    const char* fmtp;
    short value;
  } channels[] = {
      {"ch-aw-recv=2;dtx=0", 2}, {"ch-aw-recv=-1", -1}, {"dtx=0", 7},
      {"ch-aw-recv=x", 7},       {"ch-aw-recv=99999", 32767},
  };
  for (const auto& c : channels) {
    short value = 0;
    SdpUtil::GetEvsChAwRecv(c.fmtp, "ch-aw-recv=", value, 7);
    EXPECT_EQ(value, c.value) << c.fmtp;
  }
}

TEST(SdpUtilEvs, CodecNameWithBandwidth) {
  // A suffix is given for single bandwidths and for "nb-wb", but "nb-swb" keeps the plain name.
  // The codec name is matched with its case, so "evs" is left alone.
  const struct {
    const char* name;
    const char* fmtp;
    const char* result;
  } cases[] = {
      {"EVS", "br=13.2;bw=swb", "EVS-SWB"}, {"EVS", "bw=fb", "EVS-FB"},
      {"EVS", "bw=wb;br=13.2", "EVS-WB"},   {"EVS", "bw=nb-wb", "EVS-WB"},
      {"EVS", "bw=nb", "EVS-NB"},           {"EVS", "bw=nb-swb", "EVS"},
      {"EVS", "br=13.2", "EVS"},            {"AMR-WB", "bw=swb", "AMR-WB"},
      {"evs", "bw=swb", "evs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SdpUtil::GetEvsCodecName(MakeCodec(c.name, c.fmtp)), c.result) << c.fmtp;
  }
  // This codec carries bw=nb-swb in its own fmtp text, so it gets no suffix, like the same range
  // in the table.
  EXPECT_EQ(SdpUtil::GetEvsCodecName(CodecList::EVS), "EVS");
}

TEST(SdpUtilRtcpXr, SupportNeedsAnAmrWbOrEvsCodec) {
  zeltest::SetTestLogLevel(1);
  // For an AMR-WB or EVS medium one side is enough: the local flag or an a=rtcp-xr line in the
  // body. For video and plain AMR even both together give false.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool local;
    bool result;
  } cases[] = {
      {"video", {"m=video 7000 RTP/AVP 96", "a=rtpmap:96 H264/90000", "a=rtcp-xr:rcvr-rtt=all"},
       true, false},
      {"AMR-WB, neither side", {"m=audio 5000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000"}, false,
       false},
      {"AMR-WB, remote", {"m=audio 5000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000",
                          "a=rtcp-xr:stat-summary=loss"}, false, true},
      {"EVS, local", {"m=audio 5000 RTP/AVP 96", "a=rtpmap:96 EVS/16000"}, true, true},
      {"AMR only", {"m=audio 5000 RTP/AVP 98", "a=rtpmap:98 AMR/8000", "a=rtcp-xr:voip-metrics"},
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = sdptest::SessionLines();
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    ReceivedSdp sdp(lines);
    resip::SdpContents::Session::Medium& medium = sdp.get()->session().media().front();
    EXPECT_EQ(SdpUtil::IsSupportRtcpXr(medium, c.local), c.result);
    // The cast makes the argument const, so the const form is called and must agree with the
    // modifying one.
    EXPECT_EQ(SdpUtil::IsSupportRtcpXr(static_cast<const sdptest::Medium&>(medium), c.local),
              c.result);
  }
  // The ring is not cleared between the rows, so the message may come from any of them. The video
  // row is the one that is not audio.
  EXPECT_TRUE(platform::logring::Contains("Currently RtcpXr Only Support for Audio"));
}

TEST(SdpUtilRtcpXr, StatSummaryFlags) {
  zeltest::SetTestLogLevel(1);
  // Each name adds one bit: loss 1, dup 2, jitt 4, TTL 8, HL 16, so "dup,HL" gives 18. Names are
  // matched with their case, and a blank ends the list: "Loss,jitt ,TTL" counts jitt alone and
  // gives 4.
  const struct {
    const char* value;
    int flags;
    // Both "stat-summary" and "stat-summary=" give 0, and only the log tells them apart: without
    // the equals sign the summary counts as absent.
    bool absentLogged;
  } cases[] = {
      {"stat-summary=loss,dup,jitt,TTL", 15, false},
      {"stat-summary=HL", 16, false},
      {"voip-metrics", 0, true},
      // The summary may follow other blocks and is read up to the next blank.
      {"rcvr-rtt=all stat-summary=loss", 1, false},
      {"pkt-loss-rle stat-summary=dup,HL voip-metrics", 18, false},
      {"stat-summary=Loss,jitt ,TTL", 4, false},
      {"stat-summary", 0, true},
      {"stat-summary=", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    platform::logring::Clear();
    // The same text as a modifiable and as a const object, so that both forms of the call are held
    // to the same flags.
    resip::Data value(c.value);
    const resip::Data constant(c.value);
    EXPECT_EQ(SdpUtil::GetStatFlag(value), c.flags);
    EXPECT_EQ(SdpUtil::GetStatFlag(constant), c.flags);
    EXPECT_EQ(platform::logring::Contains("SdpUtil::GetStatFlag(): Not exist Stat Summary"),
              c.absentLogged);
  }
}

}  // namespace
