// The voice session against a journalling engine adapter: codec choice, codec parameters,
// EVS, TOS, SRTP acceptance and refusal, DTMF, every failure step, direction per operator,
// channel control, updates and their change checks, RTCP and RTCP-XR, lip-sync support.
#include <gtest/gtest.h>

#include <functional>

#include "media/AudioSession.h"
#include "runtime/Log.h"
#include "tests/media/FakeAudioInterface.h"
#include "tests/media/SessionTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::Body;
using mediatest::FakeAudioInterface;
using mediatest::Lines;
using mediatest::LogHas;
using mediatest::Sdp;
using platform::engines::EngineCall;
using Ops = std::vector<std::string>;

namespace {

// SetCodecInfo's journalled integers.
enum CodecInt {
  // These are positions in the journalled call's integers, counted from 0. The order must follow
  // the order in which the fake journals them; a value added in the middle shifts the ones after
  // it.
  kChannel,
  kType,
  kRxType,
  kFreq,
  kBitrate,
  kPtime,
  kMaxPtime,
  kPacketization,
  kModeset,
  kNchannel,
  kDtx,
  kRedLevel,
  kRedPt,
  kBDtx,
  kBDtxRecv,
  kBHfOnly,
  kBEvsModSwitch,
  kBChSend,
  kBChRecv,
  kChAwareRecv,
  kCmr,
};
// And its texts.
enum CodecText {
  // The texts are journalled in a list of their own, so their positions start again at 0.
  kName,
  kBrSendMin,
  kBrSendMax,
  kBrRecvMin,
  kBrRecvMax,
  kSendBw,
  kRecvBw,
  kDefaultBr,
  kDefaultBw,
};

// Makes 30 consecutive characters, the key and salt length of the AES_CM_128 suites. 'A' runs to
// '^' and 'a' to '~', so the two standing keys below share no byte and a swap cannot go unnoticed.
std::string KeyBytes(char seed) {
  std::string key;
  for (int i = 0; i < 30; ++i) key += static_cast<char>(seed + i);
  return key;
}
std::string B64(const std::string& bytes) { return resip::Data(bytes).base64encode().str(); }
// The default tail adds a lifetime and a key identifier after the key. The sessions here must
// therefore cut the key at the first bar before decoding it.
std::string Crypto(int tag, const std::string& suite, const std::string& keyBytes,
                   const std::string& tail = "|2^31|1:1") {
  return "a=crypto:" + std::to_string(tag) + " " + suite + " inline:" + B64(keyBytes) + tail;
}

const std::string kLocalKey = KeyBytes('A');
const std::string kRemoteKey = KeyBytes('a');

// A voice medium: m= line at the port with the protocol, rtpmap lines, then more lines.
Lines Audio(int port, const std::string& protocol, const Lines& codecs, const Lines& more = {}) {
  std::string formats;
  for (const std::string& c : codecs) {
    // "97 AMR-WB/16000" -> payload 97
    formats += " " + c.substr(0, c.find(' '));
  }
  Lines lines = {"m=audio " + std::to_string(port) + " " + protocol + formats};
  // c= and b= lines come before the attributes.
  for (const std::string& l : more) {
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the prefix.
    if (l.rfind("c=", 0) == 0 || l.rfind("b=", 0) == 0) lines.push_back(l);
  }
  for (const std::string& c : codecs) lines.push_back("a=rtpmap:" + c);
  for (const std::string& l : more) {
    // The remaining lines keep their given order and follow the rtpmap lines, so an fmtp line
    // comes after the codec it describes.
    if (l.rfind("c=", 0) != 0 && l.rfind("b=", 0) != 0) lines.push_back(l);
  }
  return lines;
}

// gtest builds a new fixture, and so a new fake, for each test. Tests that walk a table must reset
// the fake themselves for each row, or calls and scripted results of one row would show in the
// next.
class AudioSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
  }

  // Creates with the usual caller arguments.
  int Create(AudioSession& s, const resip::SdpContents& local, const resip::SdpContents& remote,
             bool isOffer, bool dtx = false) {
    // The values can be told apart in the journal: 7 comes back in Initialize, "ims" in
    // CreateChannel, 100 in SetNetId and 2 as the channel-aware value. The texts reach
    // SetCodecInfo in the order given here.
    return s.Create(local, remote, isOffer, dtx, "ims", 7, true, 1, 1, 0, 0, 0, 0, 2, 1, "5.9",
                    "24.4", "9.6", "13.2", "nb-swb", "wb", "13.2", "swb", 100);
  }

  // A created session over a plain AMR-WB pair, local side answering.
  void CreatePlain(AudioSession& s, int mno = 0) {
    // The operator must be known before Create, which picks codecs, DTMF and TOS by it.
    s.SetMno(mno);
    auto local = Sdp("10.0.0.1", Audio(4000, "RTP/AVP", {"97 AMR-WB/16000", "100 telephone-event/16000"}));
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", {"98 AMR-WB/16000", "101 telephone-event/16000"}));
    // We answer, so the session's payloads are those of our side: 97 for the voice codec and 100
    // for DTMF.
    ASSERT_EQ(Create(s, *local, *remote, false), 0);
  }

  // Sessions keep a pointer to this fake and may call it from their destructor. Being a fixture
  // member, it outlives the sessions local to a test.
  FakeAudioInterface fake;
};

// Whichever side we are, the type sent to the engine is the payload of the answer's codec and the
// receive type that of the offer's. The rows vary which pair of codecs is chosen.
TEST_F(AudioSessionTest, CodecChoiceFollowsTheAnswerOrderOctetAlignAndOperatorRules) {
  struct Row {
    const char* name;
    int mno;
    bool isOffer;
    Lines offer;   // codec and fmtp lines of the offer medium
    Lines answer;  // of the answer medium
    // This is the offer as it stood before negotiation. When present, its payload replaces that of
    // the offer as the receive type: 118 in the last row, not 120.
    Lines kept;    // the local SDP before negotiation (offerer only), empty: none
    int result;
    std::string codec;
    int type, rxType, packetization;
    std::string display;
  };
  // In the first row the answer holds 99 with octet-align=1. Offer codec 97 has the same name and
  // rate but octet-align=0, so the search goes on to 98. The engine gets type 99, receive type 98
  // and packetization 1. In the second row no offer codec agrees, and the first of equal name and
  // rate, 97, is used after all.
  const Row rows[] = {
      {"octet-align picks the second offer codec", 0, false,
       {"m=audio 5000 RTP/AVP 97 98", "a=rtpmap:97 AMR-WB/16000", "a=fmtp:97 octet-align=0",
        "a=rtpmap:98 AMR-WB/16000", "a=fmtp:98 octet-align=1"},
       {"m=audio 4000 RTP/AVP 99", "a=rtpmap:99 AMR-WB/16000", "a=fmtp:99 octet-align=1"},
       {}, 0, "AMR-WB", 99, 98, 1, "AMR-WB"},
      {"without agreement the first equal offer codec stays", 0, false,
       {"m=audio 5000 RTP/AVP 97 98", "a=rtpmap:97 AMR-WB/16000", "a=fmtp:97 octet-align=0",
        "a=rtpmap:98 AMR-WB/16000", "a=fmtp:98 octet-align=0"},
       {"m=audio 4000 RTP/AVP 99", "a=rtpmap:99 AMR-WB/16000", "a=fmtp:99 octet-align=1"},
       {}, 0, "AMR-WB", 99, 97, 1, "AMR-WB"},
      {"the answer's order decides", 0, false,
       {"m=audio 5000 RTP/AVP 96 0", "a=rtpmap:96 AMR/8000", "a=rtpmap:0 PCMU/8000"},
       {"m=audio 4000 RTP/AVP 0 96", "a=rtpmap:0 PCMU/8000", "a=rtpmap:96 AMR/8000"},
       {}, 0, "PCMU", 0, 0, 0, "PCMU"},
      {"AMR is shown as AMR-NB and sent as AMR", 0, true,
       {"m=audio 4000 RTP/AVP 96", "a=rtpmap:96 AMR/8000"},
       {"m=audio 5000 RTP/AVP 102", "a=rtpmap:102 AMR/8000"},
       {}, 0, "AMR", 102, 96, 0, "AMR-NB"},
      {"telephone-event alone in common does not match", 0, false,
       {"m=audio 5000 RTP/AVP 0 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000"},
       {"m=audio 4000 RTP/AVP 101 8", "a=rtpmap:101 telephone-event/8000", "a=rtpmap:8 PCMA/8000"},
       {}, -1, "", 0, 0, 0, ""},
      {"operator 3 keeps looking for 106 on both sides", 3, false,
       {"m=audio 5000 RTP/AVP 100 106", "a=rtpmap:100 AMR-WB/16000", "a=fmtp:100 octet-align=1",
        "a=rtpmap:106 AMR-WB/16000", "a=fmtp:106 octet-align=1"},
       {"m=audio 4000 RTP/AVP 106", "a=rtpmap:106 AMR-WB/16000", "a=fmtp:106 octet-align=1"},
       {}, 0, "AMR-WB", 106, 106, 1, "AMR-WB"},
      {"other operators stop at the first agreeing codec", 0, false,
       {"m=audio 5000 RTP/AVP 100 106", "a=rtpmap:100 AMR-WB/16000", "a=fmtp:100 octet-align=1",
        "a=rtpmap:106 AMR-WB/16000", "a=fmtp:106 octet-align=1"},
       {"m=audio 4000 RTP/AVP 106", "a=rtpmap:106 AMR-WB/16000", "a=fmtp:106 octet-align=1"},
       {}, 0, "AMR-WB", 106, 100, 1, "AMR-WB"},
      {"EVS stops at the first equal offer codec", 0, false,
       {"m=audio 5000 RTP/AVP 110 111", "a=rtpmap:110 EVS/16000", "a=rtpmap:111 EVS/16000"},
       {"m=audio 4000 RTP/AVP 112", "a=rtpmap:112 EVS/16000"},
       {}, 0, "EVS", 112, 110, 0, "EVS"},
      {"clock rates must agree", 0, false,
       {"m=audio 5000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/8000"},
       {"m=audio 4000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000"},
       {}, -1, "", 0, 0, 0, ""},
      {"the offerer's kept offer gives the receive payload", 0, true,
       {"m=audio 4000 RTP/AVP 120", "a=rtpmap:120 AMR-WB/16000"},
       {"m=audio 5000 RTP/AVP 99", "a=rtpmap:99 AMR-WB/16000"},
       {"m=audio 4000 RTP/AVP 118", "a=rtpmap:118 AMR-WB/16000"}, 0, "AMR-WB", 99, 118, 0,
       "AMR-WB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    AudioSession s(&fake);
    s.SetMno(row.mno);
    auto offer = Sdp(row.isOffer ? "10.0.0.1" : "10.0.0.2", row.offer);
    auto answer = Sdp(row.isOffer ? "10.0.0.2" : "10.0.0.1", row.answer);
    // The kept SDP is declared outside the if so that it is still alive while Create runs; the
    // session is handed a bare pointer.
    std::unique_ptr<resip::SdpContents> kept;
    if (!row.kept.empty()) {
      kept = Sdp("10.0.0.1", row.kept);
      s.SetLocalSdpBeforeNego(kept.get());
    }
    // Local is the offer when we offered and the answer otherwise. The addresses above are swapped
    // the same way, so local stays on 10.0.0.1.
    const resip::SdpContents& local = row.isOffer ? *offer : *answer;
    const resip::SdpContents& remote = row.isOffer ? *answer : *offer;
    ASSERT_EQ(Create(s, local, remote, row.isOffer), row.result);
    if (row.result != 0) {
      EXPECT_TRUE(LogHas("AudioSession::Create no matching codec"));
      // The codec is chosen before a channel is asked for, so a failed match leaves nothing in the
      // engine to clean up and the state at 0.
      EXPECT_TRUE(fake.CallsOf("CreateChannel").empty());
      EXPECT_EQ(s.GetState(), 0);
      continue;
    }
    EngineCall codec = fake.Last("SetCodecInfo");
    EXPECT_EQ(codec.Text(kName), row.codec);
    EXPECT_EQ(codec.Int(kType), row.type);
    EXPECT_EQ(codec.Int(kRxType), row.rxType);
    EXPECT_EQ(codec.Int(kPacketization), row.packetization);
    // The display name can differ from the name sent to the engine: AMR goes to the engine as AMR
    // but is shown as AMR-NB.
    EXPECT_EQ(s.GetAudioCodecName(), row.display);
    EXPECT_EQ(s.GetCodec().payloadType(), row.type);
    EXPECT_EQ(s.GetSampleRate(), codec.Int(kFreq));
    EXPECT_EQ(s.GetState(), 1);
  }
}

// These helpers need neither a session nor an engine, so the test stands outside the fixture.
TEST(AudioCodecHelpers, ModeSetsBitRatesAndOctetAlign) {
  struct Row {
    const char* name;
    std::string fmtp;
    int bitrate;
    int modeset;
  };
  // The bit rate is that of the highest valid mode, while the mode set has one bit per mode
  // listed. "mode-set=7,2" gives 0x80 + 0x04 = 0x84 and, from mode 7, 23050. With no usable mode
  // set the top rate applies and every bit is set: 255 for the eight AMR modes, 511 otherwise.
  const Row rows[] = {
      {"AMR", "mode-set=0,2,5,7", 12200, 0xA5},
      {"AMR", "", 12200, 255},
      {"AMR-WB", "", 23850, 511},
      {"EVS", "", 23850, 511},
      {"PCMU", "", 64000, 511},
      // The highest mode counts, wherever it stands and whatever follows it.
      {"AMR-WB", "mode-set=7,2", 23050, 0x84},
      {"AMR-WB", "mode-set=0,1,2 ", 12650, 0x7},
      {"AMR-WB", "mode-set=1", 8850, 0x2},
      {"AMR-WB", "octet-align=1; mode-set=2,1;max-red=0", 12650, 0x6},
      // Modes outside the table are no modes of it: AMR stops at 7.
      {"AMR", "mode-set=8", 12200, 0x100},
      {"AMR", "mode-set=0,8", 4750, 0x101},
      {"AMR-WB", "mode-set=", 23850, 511},
      {"AMR-WB", "mode-set=x", 23850, 511},
      {"AMR-WB", "mode-set=40", 23850, 511},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.fmtp);
    // The clock rate is 16000 for all rows, AMR and PCMU included, so the results can come only
    // from the name and the fmtp text.
    resip::SdpContents::Session::Codec codec(row.name, 96, 16000);
    codec.parameters() = row.fmtp;
    EXPECT_EQ(GetCodecBitRate(codec), row.bitrate);
    EXPECT_EQ(GetModeSetCombination(row.fmtp, row.name), row.modeset);
  }
  // The second argument is the value returned when the text has no mode set.
  EXPECT_EQ(GetMaxModeFromModeSet("mode-set=3", 8), 3);
  EXPECT_EQ(GetMaxModeFromModeSet("octet-align=1", 8), 8);

  const struct {
    const char* fmtp;
    bool aligned;
  } oa[] = {{"octet-align=1", true},          {"octet-align=0", false},
            {"", false},                      {"mode-set=1;octet-align=1", true},
            {"octet-align=1;mode-set=2", true}, {"octet-align=1 ", true}};
  for (const auto& row : oa) {
    SCOPED_TRACE(row.fmtp);
    EXPECT_EQ(IsOctetAligned(row.fmtp), row.aligned);
  }
  EXPECT_EQ(AudioSession::ConvertCodecName("AMR"), "AMR-NB");
  // The name is compared by case: "amr" passes through unchanged.
  EXPECT_EQ(AudioSession::ConvertCodecName("amr"), "amr");
  EXPECT_EQ(AudioSession::ConvertCodecName("AMR-WB"), "AMR-WB");
}

// The packet times, mode set and rate must come from the answer. The offer carries a=ptime:60 as a
// decoy, and 60 is expected in no row.
TEST_F(AudioSessionTest, PtimeMaxptimeModeSetAndRatesReachTheEngine) {
  struct Row {
    int mno;
    Lines more;
    std::string fmtp;
    int ptime, maxPtime, bitrate, modeset;
  };
  // Absent lines give 20 and 240 ms. Operator 104 keeps 20 although the answer says 40. A value
  // that is present but unreadable gives 0, not the default. "mode-set=0,2,5" gives 1 + 4 + 32 =
  // 0x25 and the rate of mode 5, 18250.
  const Row rows[] = {
      {0, {}, "", 20, 240, 23850, 511},
      {0, {"a=ptime:40", "a=maxptime:120"}, "", 40, 120, 23850, 511},
      {104, {"a=ptime:40"}, "", 20, 240, 23850, 511},
      {0, {"a=ptime:30"}, "mode-set=0,2,5", 30, 240, 18250, 0x25},
      // Past an int a number reads as one that is no number does, never as 40 and 120.
      {0, {"a=ptime:4294967336", "a=maxptime:4294967416"}, "", 0, 0, 23850, 511},
      {0, {"a=ptime:abc", "a=maxptime:x"}, "", 0, 0, 23850, 511},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    fake.Reset();
    AudioSession s(&fake);
    s.SetMno(row.mno);
    Lines answerLines = Audio(4000, "RTP/AVP", {"97 AMR-WB/16000"}, row.more);
    // The fmtp line must name payload 97, the one in the rtpmap line, or it would describe no
    // codec of the medium.
    if (!row.fmtp.empty()) answerLines.push_back("a=fmtp:97 " + row.fmtp);
    auto local = Sdp("10.0.0.1", answerLines);
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", {"97 AMR-WB/16000"}, {"a=ptime:60"}));
    // The last argument turns DTX on; it is expected below both in the codec record and from the
    // session.
    ASSERT_EQ(Create(s, *local, *remote, false, true), 0);
    EngineCall codec = fake.Last("SetCodecInfo");
    EXPECT_EQ(codec.Int(kPtime), row.ptime);
    EXPECT_EQ(codec.Int(kMaxPtime), row.maxPtime);
    EXPECT_EQ(codec.Int(kBitrate), row.bitrate);
    EXPECT_EQ(codec.Int(kModeset), row.modeset);
    EXPECT_EQ(codec.Int(kFreq), 16000);
    EXPECT_EQ(codec.Int(kNchannel), 1);
    EXPECT_EQ(codec.Int(kDtx), 1);
    EXPECT_EQ(codec.Int(kRedLevel), 0);
    EXPECT_TRUE(s.IsDtx());
    // Not EVS: the caller's EVS arguments pass unchanged.
    EXPECT_EQ(codec.Text(kBrSendMin), "5.9");
    EXPECT_EQ(codec.Text(kRecvBw), "wb");
    EXPECT_EQ(codec.Int(kChAwareRecv), 2);
  }
}

// A value taken from the fmtp is written with six decimals, while a caller's value passes as it
// was given. "9.600000" against "9.6" therefore shows where a rate came from.
TEST_F(AudioSessionTest, EvsParametersAndDisplayNames) {
  struct Row {
    const char* name;
    int mno;
    std::string fmtp;
    // brSendMin, brSendMax, brRecvMin, brRecvMax, sendBw, recvBw
    std::vector<std::string> texts;
    // Without a ch-aw-recv key this stays at 2, the value the fixture's Create passes.
    int chAwareRecv;
    int modeSwitch;
    // The suffix is the upper end of the bandwidth named in the fmtp, so nb-swb shows as EVS-SWB.
    // With no bandwidth in the fmtp the name stays plain EVS, even though the caller passes
    // bandwidths.
    std::string display;
  };
  // br and bw fill both directions. A single rate serves as minimum and maximum, as br-send=13.2
  // shows. When only the sending side is named, the receive rates stay the caller's, but the
  // receive bandwidth becomes the caller's default, swb, and not its receive value, wb. Operator
  // 34 without keys gets maxima of its own, 13.2 for sending and 128 for receiving.
  const Row rows[] = {
      {"one rate range and bandwidth", 0, "br=9.6-24.4;bw=nb-swb",
       {"9.600000", "24.400000", "9.600000", "24.400000", "nb-swb", "nb-swb"}, 2, 0, "EVS-SWB"},
      {"no keys for operator 34", 34, "",
       {"5.9", "13.200000", "9.6", "128", "nb-swb", "wb"}, 2, 0, "EVS"},
      {"no keys elsewhere", 0, "", {"5.9", "24.4", "9.6", "13.2", "nb-swb", "wb"}, 2, 0, "EVS"},
      {"send and receive apart", 0, "br-send=13.2;br-recv=9.6-16.4;bw-send=wb;bw-recv=fb",
       {"13.200000", "13.200000", "9.600000", "16.400000", "wb", "fb"}, 2, 0, "EVS-FB"},
      {"a send rate alone", 0, "br-send=7.2-13.2",
       {"7.200000", "13.200000", "9.6", "13.2", "nb-swb", "wb"}, 2, 0, "EVS"},
      {"a send bandwidth alone", 0, "bw-send=nb-wb",
       {"5.9", "24.4", "9.6", "13.2", "nb-wb", "swb"}, 2, 0, "EVS-WB"},
      {"channel-aware mode and mode switch", 0, "bw=nb;ch-aw-recv=3;evs-mode-switch=1",
       {"5.9", "24.4", "9.6", "13.2", "nb", "nb"}, 3, 1, "EVS-NB"},
      // Past an int: the channel-aware value is held at a short's end, not wrapped to 3; a
      // mode switch is 0 or 1, and 2^32 + 1 is neither.
      {"numbers past an int", 0, "bw=nb;ch-aw-recv=4294967299;evs-mode-switch=4294967297",
       {"5.9", "24.4", "9.6", "13.2", "nb", "nb"}, 32767, 0, "EVS-NB"},
      {"wb", 0, "bw=wb", {"5.9", "24.4", "9.6", "13.2", "wb", "wb"}, 2, 0, "EVS-WB"},
      {"wb-swb", 0, "bw=wb-swb", {"5.9", "24.4", "9.6", "13.2", "wb-swb", "wb-swb"}, 2, 0,
       "EVS-SWB"},
      {"an unknown bandwidth has no suffix", 0, "bw=xb",
       {"5.9", "24.4", "9.6", "13.2", "xb", "xb"}, 2, 0, "EVS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    AudioSession s(&fake);
    s.SetMno(row.mno);
    Lines answerLines = Audio(4000, "RTP/AVP", {"110 EVS/16000"});
    // With an empty text no fmtp line is added at all, which is the case where the caller's values
    // apply.
    if (!row.fmtp.empty()) answerLines.push_back("a=fmtp:110 " + row.fmtp);
    auto local = Sdp("10.0.0.1", answerLines);
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", {"110 EVS/16000"}));
    ASSERT_EQ(Create(s, *local, *remote, false), 0);
    EngineCall codec = fake.Last("SetCodecInfo");
    std::vector<std::string> sent = {codec.Text(kBrSendMin), codec.Text(kBrSendMax),
                                     codec.Text(kBrRecvMin), codec.Text(kBrRecvMax),
                                     codec.Text(kSendBw),    codec.Text(kRecvBw)};
    EXPECT_EQ(sent, row.texts);
    EXPECT_EQ(codec.Int(kChAwareRecv), row.chAwareRecv);
    EXPECT_EQ(codec.Int(kBEvsModSwitch), row.modeSwitch);
    // The default rate and bandwidth are passed on as the caller gave them, whatever the fmtp
    // says.
    EXPECT_EQ(codec.Text(kDefaultBr), "13.2");
    EXPECT_EQ(codec.Text(kDefaultBw), "swb");
    EXPECT_EQ(codec.Int(kCmr), 1);
    EXPECT_EQ(s.GetAudioCodecName(), row.display);
  }
}

// The two sides use different address families, so the checks show which side each value is taken
// from.
TEST_F(AudioSessionTest, AddressesNetworkIdAndTos) {
  struct Row {
    int mno;
    // For -1 the engine must not be called at all, which is not the same as sending it a zero.
    int tos;  // -1: not set
  };
  // The TOS byte holds the DSCP in its upper six bits, so 184 is DSCP 46 and 192 is DSCP 48.
  const Row rows[] = {{50, 184}, {68, 184}, {100, 184}, {116, 184}, {92, 192}, {0, -1}, {51, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    fake.Reset();
    AudioSession s(&fake);
    s.SetMno(row.mno);
    auto local = Sdp("fd00::1", Audio(4000, "RTP/AVP", {"0 PCMU/8000"}), true);
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", {"0 PCMU/8000"}, {"c=IN IP4 10.7.7.7"}));
    // A refused network identifier or TOS does not stop the set-up.
    fake.Script("SetNetId", {-1});
    // A scripted result serves one call, after which the fake succeeds again. For operators
    // without a TOS this one is not used, and the Reset of the next row comes before it could
    // matter.
    fake.Script("SetTOS", {-1});
    ASSERT_EQ(Create(s, *local, *remote, false), 0);
    EngineCall create = fake.Last("CreateChannel");
    EXPECT_EQ(create.ints, (std::vector<long long>{4000, 5000, 0, 0, 1, 0}));
    EXPECT_EQ(create.texts, (std::vector<std::string>{"fd00::1", "10.7.7.7", "ims"}));
    // The medium's c= line wins over the session address 10.0.0.2.
    EXPECT_EQ(s.GetRemoteAddress(), "10.7.7.7");
    EXPECT_EQ(fake.Last("SetNetId").ints, (std::vector<long long>{3, 100}));
    EXPECT_TRUE(LogHas("AudioSession::Create: SetNetId failed, netId=100"));
    EXPECT_EQ(fake.Last("Initialize").ints, (std::vector<long long>{row.mno, 7}));
    if (row.tos < 0) {
      EXPECT_TRUE(fake.CallsOf("SetTOS").empty());
    } else {
      EXPECT_EQ(fake.Last("SetTOS").ints, (std::vector<long long>{3, row.tos}));
      EXPECT_TRUE(LogHas("AudioSession::Create: SetTOS failed"));
    }
    // The flag follows the local address, which is IPv6 here, and not the remote one, which is
    // IPv4.
    EXPECT_TRUE(s.IsIPv6());
    EXPECT_EQ(s.GetState(), 1);
    s.SetDirection(3);
    ASSERT_EQ(s.Start(), 0);
    // The numbers are the channel, the direction and the IPv6 flag. Channel 3 is what the fake
    // hands out.
    EXPECT_EQ(fake.Last("StartChannel").ints, (std::vector<long long>{3, 3, 1}));
  }
}

// A secure profile without usable keys on both sides must end the set-up; the call must not go on
// in the clear. Under plain RTP the crypto lines are ignored, even good ones.
TEST_F(AudioSessionTest, SrtpIsAgreedOrTheSetUpRefused) {
  const std::string k80 = "AES_CM_128_HMAC_SHA1_80";
  const std::string k32 = "AES_CM_128_HMAC_SHA1_32";
  const std::string kF8 = "F8_128_HMAC_SHA1_80";
  struct Row {
    const char* name;
    bool isOffer;
    std::string protocol;  // of the answer
    Lines offerCrypto;
    Lines answerCrypto;
    int result;
    // The suites map to 1 for the 80-bit tag, 2 for the 32-bit tag and 5 for F8.
    int profile;  // 0: no SRTP sent
  };
  const Row rows[] = {
      {"80-bit tag", false, "RTP/SAVP", {Crypto(1, k80, kRemoteKey)}, {Crypto(1, k80, kLocalKey)},
       0, 1},
      {"32-bit tag", false, "RTP/SAVP", {Crypto(1, k32, kRemoteKey)}, {Crypto(1, k32, kLocalKey)},
       0, 2},
      {"F8", false, "RTP/SAVP", {Crypto(1, kF8, kRemoteKey)}, {Crypto(1, kF8, kLocalKey)}, 0, 5},
      {"feedback profile, local offer", true, "RTP/SAVPF", {Crypto(1, k80, kLocalKey)},
       {Crypto(1, k80, kRemoteKey)}, 0, 1},
      {"the offer line with the answer's tag", false, "RTP/SAVP",
       {Crypto(1, k32, KeyBytes('0')), Crypto(2, k80, kRemoteKey)}, {Crypto(2, k80, kLocalKey)},
       0, 1},
      {"plain RTP ignores crypto lines", false, "RTP/AVP", {Crypto(1, k80, kRemoteKey)},
       {Crypto(1, k80, kLocalKey)}, 0, 0},
      {"no answer line", false, "RTP/SAVP", {Crypto(1, k80, kRemoteKey)}, {}, -1, 0},
      {"no offer line", false, "RTP/SAVP", {}, {Crypto(1, k80, kLocalKey)}, -1, 0},
      {"suites differ", false, "RTP/SAVP", {Crypto(1, k32, kRemoteKey)},
       {Crypto(1, k80, kLocalKey)}, -1, 0},
      {"no offer line with the tag", false, "RTP/SAVP", {Crypto(2, k80, kRemoteKey)},
       {Crypto(1, k80, kLocalKey)}, -1, 0},
      {"empty key", false, "RTP/SAVP", {"a=crypto:1 " + k80 + " inline:"},
       {Crypto(1, k80, kLocalKey)}, -1, 0},
      {"short key", false, "RTP/SAVP", {Crypto(1, k80, kRemoteKey.substr(0, 16))},
       {Crypto(1, k80, kLocalKey)}, -1, 0},
      {"suite the engines do not take", false, "RTP/SAVP",
       {Crypto(1, "AEAD_AES_128_GCM", kRemoteKey)}, {Crypto(1, "AEAD_AES_128_GCM", kLocalKey)},
       -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    AudioSession s(&fake);
    // The offer is RTP/SAVP also where the answer is RTP/SAVPF, so that row shows that the two
    // secure profiles work together.
    std::string offerProto = row.protocol == "RTP/AVP" ? "RTP/AVP" : "RTP/SAVP";
    auto offer = Sdp("10.0.0.2", Audio(5000, offerProto, {"97 AMR-WB/16000"}, row.offerCrypto));
    auto answer = Sdp("10.0.0.1", Audio(4000, row.protocol, {"97 AMR-WB/16000"}, row.answerCrypto));
    const resip::SdpContents& local = row.isOffer ? *offer : *answer;
    const resip::SdpContents& remote = row.isOffer ? *answer : *offer;
    ASSERT_EQ(Create(s, local, remote, row.isOffer), row.result);
    std::vector<EngineCall> srtp = fake.CallsOf("EnableSRTP");
    if (row.result != 0) {
      EXPECT_TRUE(LogHas("AudioSession::Create: SRTP refused"));
      // The refusal comes before a channel exists, so there is nothing to delete.
      EXPECT_TRUE(fake.CallsOf("CreateChannel").empty());
      EXPECT_TRUE(srtp.empty());
      EXPECT_EQ(s.GetChannelId(), -1);
    } else if (row.profile == 0) {
      EXPECT_TRUE(srtp.empty());
      EXPECT_FALSE(s.IsSrtpEnabled());
    } else {
      ASSERT_EQ(srtp.size(), 2u);
      // Direction 1 is set before direction 2, and both get the same profile and length.
      EXPECT_EQ(srtp[0].ints, (std::vector<long long>{3, 1, row.profile, 30}));
      EXPECT_EQ(srtp[1].ints, (std::vector<long long>{3, 2, row.profile, 30}));
      // Our own line's key for our direction, whichever side offered.
      EXPECT_EQ(std::string(srtp[0].bytes.begin(), srtp[0].bytes.end()), kLocalKey);
      EXPECT_EQ(std::string(srtp[1].bytes.begin(), srtp[1].bytes.end()), kRemoteKey);
      EXPECT_EQ(s.GetCryptoSuiteProfile(), row.profile);
      // SRTP is set before the codec.
      Ops ops = fake.Ops();
      // Gives the position of the first such call, or the length of the list if there was none. A
      // missing EnableSRTP would so come after SetCodecInfo and fail the order check.
      auto at = [&](const std::string& op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
      EXPECT_LT(at("CreateChannel"), at("EnableSRTP"));
      EXPECT_LT(at("EnableSRTP"), at("SetCodecInfo"));
    }
    // This runs for the refused rows too, since an error line is a likely place for a key to be
    // printed.
    for (const auto& line : platform::logring::Snapshot()) {
      EXPECT_EQ(line.text.find(B64(kLocalKey)), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find(B64(kRemoteKey)), std::string::npos) << line.text;
    }
  }
}

// Each row stops the set-up one step later than the one before. The exact list of calls shows both
// how far it came and that nothing ran after the failure.
TEST_F(AudioSessionTest, EveryFailureStepOfTheSetUp) {
  auto plainLocal = Sdp("10.0.0.1", Audio(4000, "RTP/AVP", {"97 AMR-WB/16000", "100 telephone-event/16000"}));
  auto plainRemote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", {"98 AMR-WB/16000", "101 telephone-event/16000"}));
  auto noAudio = Sdp("10.0.0.2", {"m=video 5002 RTP/AVP 96", "a=rtpmap:96 H264/90000"});
  struct Row {
    const char* name;
    const resip::SdpContents* local;
    const resip::SdpContents* remote;
    const char* failing;  // engine operation made to fail, or null
    const char* log;
    Ops ops;  // every engine call made
    // The channel the session still holds after the failure: 3 once CreateChannel has succeeded,
    // else -1.
    int channel;
  };
  const Row rows[] = {
      {"no local audio", noAudio.get(), plainRemote.get(), nullptr,
       "AudioSession::Create: No audio media in the local sdp", {"Initialize"}, -1},
      {"no remote audio", plainLocal.get(), noAudio.get(), nullptr,
       "AudioSession::Create: No audio media in the remote sdp", {"Initialize"}, -1},
      {"channel refused", plainLocal.get(), plainRemote.get(), "CreateChannel",
       "AudioSession::Create: CreateChannel failed", {"Initialize", "CreateChannel"}, -1},
      {"codec refused", plainLocal.get(), plainRemote.get(), "SetCodecInfo",
       "AudioSession::Create: SetCodecInfo failed.",
       {"Initialize", "CreateChannel", "SetNetId", "SetCodecInfo"}, 3},
      {"DTMF refused", plainLocal.get(), plainRemote.get(), "SetDtmfCodecInfo",
       "AudioSession::Create: SetDtmfCodecInfo failed.",
       {"Initialize", "CreateChannel", "SetNetId", "SetCodecInfo", "SetDtmfCodecInfo"}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    AudioSession s(&fake);
    // With no operation named, the SDP itself is what fails.
    if (row.failing) fake.Script(row.failing, {-1});
    EXPECT_EQ(Create(s, *row.local, *row.remote, false), -1);
    EXPECT_TRUE(LogHas(row.log));
    EXPECT_EQ(fake.Ops(), row.ops);
    // The state stays at 0 even when a channel was made, so the state alone does not tell whether
    // there is something to delete; the channel number does.
    EXPECT_EQ(s.GetState(), 0);
    // A channel made before the failure is the owner's to delete.
    EXPECT_EQ(s.GetChannelId(), row.channel);
    // Delete reports success in both cases but calls the engine only when there is a channel.
    EXPECT_EQ(s.Delete(), 0);
    EXPECT_EQ(fake.CallsOf("DeleteChannel").size(), row.channel >= 0 ? 1u : 0u);
  }
  // A malformed body is no audio, not a crash.
  fake.Reset();
  AudioSession s(&fake);
  auto broken = Body({"v=0", "o=- x", "m=audio abc"});
  EXPECT_EQ(Create(s, *broken, *plainRemote, false), -1);
  // The engine is initialized before the SDP is read, so that one call is expected even for a body
  // that cannot be parsed.
  EXPECT_EQ(fake.Ops(), (Ops{"Initialize"}));
}

// DTMF needs telephone-event at the same clock rate on both sides. That rate need not be the voice
// codec's: the first row pairs 8000 with AMR-WB at 16000. Having no pair is no failure, and the
// call is set up without DTMF.
TEST_F(AudioSessionTest, DtmfPairs) {
  struct Row {
    const char* name;
    int mno;
    Lines offer;
    Lines answer;
    std::vector<long long> dtmf;  // channel, send, receive, rate; empty: none
  };
  // In the second row the answer has 103 at 16000. Offer payload 100 runs at 8000 and is passed
  // over, 102 matches, and the engine gets send 103, receive 102. The last two rows differ only in
  // the operator: 139 refuses payload 95 and takes 101.
  const Row rows[] = {
      {"narrowband pair", 0, {"97 AMR-WB/16000", "100 telephone-event/8000"},
       {"98 AMR-WB/16000", "101 telephone-event/8000"}, {3, 101, 100, 8000}},
      {"the rate must match", 0,
       {"97 AMR-WB/16000", "100 telephone-event/8000", "102 telephone-event/16000"},
       {"98 AMR-WB/16000", "103 telephone-event/16000"}, {3, 103, 102, 16000}},
      {"none in common", 0, {"97 AMR-WB/16000", "100 telephone-event/8000"},
       {"98 AMR-WB/16000", "103 telephone-event/16000"}, {}},
      {"operator 139 passes over payloads up to 95", 139,
       {"97 AMR-WB/16000", "95 telephone-event/16000", "101 telephone-event/16000"},
       {"98 AMR-WB/16000", "100 telephone-event/16000"}, {3, 100, 101, 16000}},
      {"payload 95 for other operators", 0,
       {"97 AMR-WB/16000", "95 telephone-event/16000", "101 telephone-event/16000"},
       {"98 AMR-WB/16000", "100 telephone-event/16000"}, {3, 100, 95, 16000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    platform::logring::Clear();
    AudioSession s(&fake);
    s.SetMno(row.mno);
    auto local = Sdp("10.0.0.1", Audio(4000, "RTP/AVP", row.answer));
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", row.offer));
    ASSERT_EQ(Create(s, *local, *remote, false), 0);
    EXPECT_EQ(s.GetState(), 1);
    if (row.dtmf.empty()) {
      EXPECT_TRUE(fake.CallsOf("SetDtmfCodecInfo").empty());
      EXPECT_TRUE(LogHas("AudioSession::Create: not found dtmf codec."));
      // -1 is the payload of a DTMF codec that was never set.
      EXPECT_EQ(s.GetDtmfCodec().payloadType(), -1);
    } else {
      EXPECT_EQ(fake.Last("SetDtmfCodecInfo").ints, row.dtmf);
      // The session keeps the answer's payload, which is the second number sent to the engine.
      EXPECT_EQ(s.GetDtmfCodec().payloadType(), row.dtmf[1]);
    }
    if (row.mno == 139) {
      EXPECT_TRUE(LogHas("DTMF payload type is lesser than 96."));
    }
  }
}

// The stored direction is not always what the engine is told: the operator and the early-media
// flag decide the mapping. The getter, Start and Modify must all give the same result.
TEST_F(AudioSessionTest, ChannelDirectionPerOperatorGroupAndEarlyMedia) {
  struct Row {
    int mno;
    bool earlyMedia;
    int stored;
    int sent;
  };
  // For operator 52 only 3 passes, and all else is sent as 0. Operator 9 also passes 2 and -1, but
  // 1 still becomes 0. During early media the stored value goes out as it is, even -1.
  const Row rows[] = {
      {52, false, 2, 0},  {52, false, 1, 0}, {52, false, 3, 3},  {52, false, 0, 0},
      {52, false, -1, 0}, {9, false, 2, 2},  {9, false, 1, 0},   {9, false, 3, 3},
      {9, false, -1, -1}, {4, false, 2, 2},  {93, false, 1, 0},  {34, false, 0, 0},
      {52, true, 1, 1},   {9, true, 1, 1},   {52, true, 2, 2},   {0, true, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.mno << " early=" << row.earlyMedia << " dir="
                                    << row.stored);
    fake.Reset();
    AudioSession s(&fake);
    CreatePlain(s, row.mno);
    s.SetDirection(row.stored);
    s.SetEarlyMedia(row.earlyMedia);
    EXPECT_EQ(s.GetChannelDirection(), row.sent);
    ASSERT_EQ(s.Start(), 0);
    // Position 1 is the direction; position 0 holds the channel.
    EXPECT_EQ(fake.Last("StartChannel").Int(1), row.sent);
    // Called without an argument, Modify works the direction out from the session, as Start does.
    ASSERT_EQ(s.Modify(), 0);
    EXPECT_EQ(fake.Last("ModifyChannel").ints, (std::vector<long long>{3, row.sent}));
  }
}

// The states run from 0 through 1 for created and 2 for started to 3 for stopped. A step asked for
// in the wrong state is refused with -1 and does not reach the engine.
TEST_F(AudioSessionTest, LifecycleDtmfAndPcm) {
  AudioSession s(&fake);
  // Nothing acts before set-up.
  EXPECT_EQ(s.Start(), -1);
  EXPECT_EQ(s.Stop(), -1);
  EXPECT_EQ(s.SendDtmf(5), -1);
  // Deleting a session that never had a channel succeeds, so an owner need not check first.
  EXPECT_EQ(s.Delete(), 0);
  EXPECT_EQ(s.GetState(), 0);
  EXPECT_TRUE(fake.Calls().empty());

  CreatePlain(s);
  fake.ClearCalls();
  // Created is not enough: DTMF and PCM control need a started channel.
  EXPECT_EQ(s.SendDtmf(5), -1);
  EXPECT_EQ(s.UpdateLoretPcm(1, 1, "/data/x.pcm"), -1);
  fake.Script("StartChannel", {-1});
  EXPECT_EQ(s.Start(), -1);
  EXPECT_TRUE(LogHas("AudioSession::Start: StartChannel failed."));
  // A refused start leaves the session created, so the second attempt below is allowed.
  EXPECT_EQ(s.GetState(), 1);
  s.SetDirection(3);
  ASSERT_EQ(s.Start(), 0);
  EXPECT_EQ(s.GetState(), 2);
  EXPECT_EQ(s.Start(), -1);
  // The two calls are the refused and the successful one; the third Start was stopped before the
  // engine.
  EXPECT_EQ(fake.CallsOf("StartChannel").size(), 2u);

  fake.Script("SendDtmf", {-7});
  // SendDtmf passes the engine's own code through, whereas Modify below turns a result of 1 into
  // -1.
  EXPECT_EQ(s.SendDtmf(5), -7);
  EXPECT_EQ(s.SendDtmf(11), 0);
  EXPECT_EQ(fake.Last("SendDtmf").ints, (std::vector<long long>{3, 11}));
  EXPECT_EQ(s.UpdateLoretPcm(0, 1, "/data/in.pcm"), 0);
  EXPECT_EQ(fake.Last("UpdateLoretPcm").texts, (std::vector<std::string>{"/data/in.pcm"}));
  fake.Script("ModifyChannel", {1});
  EXPECT_EQ(s.Modify(2), -1);
  EXPECT_TRUE(LogHas("AudioSession::Modify: ModifyChannel failed."));
  // A direction given here goes out unmapped. Stored in the session, 2 would be sent as 0 for
  // operator 0.
  EXPECT_EQ(s.Modify(2), 0);
  EXPECT_EQ(fake.Last("ModifyChannel").ints, (std::vector<long long>{3, 2}));

  fake.Script("StopChannel", {-1});
  EXPECT_EQ(s.Stop(), -1);
  // A refused stop changes neither state nor direction, so the caller can try again. Only the
  // successful one below clears the direction to -1.
  EXPECT_EQ(s.GetState(), 2);
  EXPECT_EQ(s.GetDirection(), 3);
  ASSERT_EQ(s.Stop(), 0);
  EXPECT_EQ(s.GetState(), 3);
  EXPECT_EQ(s.GetDirection(), -1);
  EXPECT_EQ(s.Stop(), -1);
  // Restart from stopped.
  s.SetDirection(3);
  ASSERT_EQ(s.Start(), 0);

  // After Reset the channel is gone: DTMF is a no-op, not an engine call.
  fake.ClearCalls();
  // Reset makes no engine call, and from then on SendDtmf returns 0, unlike the -1 before set-up.
  s.Reset();
  EXPECT_EQ(s.GetSampleRate(), 0);
  EXPECT_EQ(s.SendDtmf(5), 0);
  EXPECT_EQ(s.UpdateLoretPcm(1, 0, ""), 0);
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(AudioSessionTest, DeleteForgetsTheChannelAndTheDestructorStops) {
  {
    AudioSession s(&fake);
    CreatePlain(s);
    fake.Script("DeleteChannel", {-1});
    // Delete succeeds even though the engine refuses. The session lets go of the channel either
    // way and cannot delete it a second time.
    EXPECT_EQ(s.Delete(), 0);
    EXPECT_EQ(s.GetChannelId(), -1);
    EXPECT_EQ(s.GetState(), 4);
    EXPECT_EQ(s.GetAudioCodecName(), "");
    EXPECT_EQ(s.GetCodec().payloadType(), -1);
    // The DTMF codec stays.
    EXPECT_EQ(s.GetDtmfCodec().payloadType(), 100);
    // Clearing the journal as the last step leaves only the destructor's calls to be seen after
    // the brace.
    fake.ClearCalls();
  }
  EXPECT_TRUE(fake.CallsOf("StopChannel").empty());
  {
    AudioSession s(&fake);
    CreatePlain(s);
    s.SetDirection(3);
    ASSERT_EQ(s.Start(), 0);
    fake.ClearCalls();
  }
  // The destructor stops a started channel but does not delete it; that remains the owner's task.
  EXPECT_EQ(fake.Ops(), (Ops{"StopChannel"}));
}

// Two sessions must never hold the same channel, since the destructor of either would stop it. A
// move therefore empties its source.
TEST_F(AudioSessionTest, ReplacedByValueTheOldSessionLeavesTheChannelAlone) {
  AudioSession held(&fake);
  CreatePlain(held);
  held.SetDirection(3);
  ASSERT_EQ(held.Start(), 0);
  {
    AudioSession moved(std::move(held));
    EXPECT_EQ(moved.GetChannelId(), 3);
    EXPECT_EQ(moved.GetState(), 2);
    EXPECT_EQ(moved.GetAudioCodecName(), "AMR-WB");
    // Reading the moved-from session is intended: -1 and state 0 are what keep its destructor away
    // from the channel.
    EXPECT_EQ(held.GetChannelId(), -1);
    EXPECT_EQ(held.GetState(), 0);
    fake.ClearCalls();
    // The owner's replacement: a fresh session takes the place of the old one.
    held = AudioSession(&fake);
    EXPECT_TRUE(fake.Calls().empty());
    held = std::move(moved);
    EXPECT_EQ(held.GetChannelId(), 3);
    // The session is empty again before the brace, where its destructor runs.
    EXPECT_EQ(moved.GetState(), 0);
  }
  // Only the holder stops its channel.
  EXPECT_TRUE(fake.CallsOf("StopChannel").empty());
  ASSERT_EQ(held.Stop(), 0);
  // The journal was cleared while the channel was running, so this single call is the explicit
  // Stop above. A stop from one of the moves would make it two.
  EXPECT_EQ(fake.CallsOf("StopChannel").size(), 1u);
}

TEST_F(AudioSessionTest, UpdatesAddressesAndSrtp) {
  const std::string k80 = "AES_CM_128_HMAC_SHA1_80";
  // Without a channel nothing reaches the engine.
  {
    AudioSession s(&fake);
    auto local = Sdp("10.0.0.1", Audio(4000, "RTP/AVP", {"0 PCMU/8000"}));
    // The refusal comes from the missing channel; the SDP itself is usable.
    EXPECT_EQ(s.Update(*local, *local, true, SDP_DIRECTION_SENDRECV, false, 0, 0), -1);
    EXPECT_TRUE(fake.Calls().empty());
  }
  struct Row {
    const char* name;
    int mno;
    Lines remoteMore;
    std::string before;  // remote address before the update
    int result;
    std::string remoteIp;
  };
  const Row rows[] = {
      {"medium connection", 0, {"c=IN IP4 10.5.5.5"}, "10.0.0.2", 0, "10.5.5.5"},
      {"session connection", 0, {}, "10.0.0.2", 0, "10.0.0.9"},
      {"hold address for others", 0, {"c=IN IP4 0.0.0.0"}, "10.0.0.2", 0, "0.0.0.0"},
      {"hold address kept for 74", 74, {"c=IN IP4 0.0.0.0"}, "10.0.0.2", 0, "10.0.0.2"},
      {"no medium connection for 62", 62, {}, "10.0.0.2", 0, "10.0.0.2"},
      {"medium connection for 62", 62, {"c=IN IP4 10.5.5.5"}, "10.0.0.2", 0, "10.5.5.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    AudioSession s(&fake);
    CreatePlain(s, row.mno);
    ASSERT_EQ(s.GetRemoteAddress(), row.before);
    s.SetDirection(2);
    fake.ClearCalls();
    auto local = Sdp("10.0.0.1", Audio(4002, "RTP/AVP", {"97 AMR-WB/16000"}, {"a=recvonly"}));
    auto remote = Sdp("10.0.0.9", Audio(5002, "RTP/AVP", {"98 AMR-WB/16000"}, row.remoteMore));
    EXPECT_EQ(s.Update(*local, *remote, false, SDP_DIRECTION_RECVONLY, false, 0, 0), row.result);
    EXPECT_EQ(s.GetRemoteAddress(), row.remoteIp);
    EngineCall update = fake.Last("UpdateChannel");
    // For these operators a stored 2 is sent as 0, the same mapping that Start uses.
    int direction = (row.mno == 0 || row.mno == 74 || row.mno == 62) ? 0 : 2;
    EXPECT_EQ(update.ints, (std::vector<long long>{3, direction, 4002, 5002, 0, 0}));
    EXPECT_EQ(update.texts, (std::vector<std::string>{"10.0.0.1", row.remoteIp}));
    // Under plain RTP an update is this one call: no codec and no keys are sent again.
    EXPECT_EQ(fake.Ops(), (Ops{"UpdateChannel"}));
  }

  // An engine refusal, new keys, and a pair that cannot agree.
  fake.Reset();
  // From here one secure session goes through three updates, and each builds on what the one
  // before left stored.
  AudioSession s(&fake);
  auto offer1 = Sdp("10.0.0.2", Audio(5000, "RTP/SAVP", {"97 AMR-WB/16000"}, {Crypto(1, k80, kRemoteKey)}));
  auto answer1 = Sdp("10.0.0.1", Audio(4000, "RTP/SAVP", {"97 AMR-WB/16000"}, {Crypto(1, k80, kLocalKey)}));
  ASSERT_EQ(Create(s, *answer1, *offer1, false), 0);
  fake.ClearCalls();
  fake.Script("UpdateChannel", {-1});
  EXPECT_EQ(s.Update(*answer1, *offer1, false, SDP_DIRECTION_SENDRECV, false, 0, 0), -1);
  EXPECT_TRUE(LogHas("AudioSession::Update: ModifyChannel failed."));
  // The keys follow the address update, so when that is refused they must not be sent.
  EXPECT_TRUE(fake.CallsOf("EnableSRTP").empty());

  const std::string newLocal = KeyBytes('K');
  const std::string newRemote = KeyBytes('k');
  auto offer2 = Sdp("10.0.0.2", Audio(5000, "RTP/SAVP", {"97 AMR-WB/16000"}, {Crypto(1, k80, newRemote)}));
  auto answer2 = Sdp("10.0.0.1", Audio(4000, "RTP/SAVP", {"97 AMR-WB/16000"}, {Crypto(1, k80, newLocal)}));
  fake.ClearCalls();
  ASSERT_EQ(s.Update(*answer2, *offer2, false, SDP_DIRECTION_SENDRECV, false, 0, 0), 0);
  // The address update goes first, then the key for sending, then the one for receiving.
  EXPECT_EQ(fake.Ops(), (Ops{"UpdateChannel", "EnableSRTP", "EnableSRTP"}));
  auto srtp = fake.CallsOf("EnableSRTP");
  EXPECT_EQ(std::string(srtp[0].bytes.begin(), srtp[0].bytes.end()), newLocal);
  EXPECT_EQ(std::string(srtp[1].bytes.begin(), srtp[1].bytes.end()), newRemote);
  // The stored keys are the new ones: the same pair is no change.
  EXPECT_FALSE(s.IsSRTPInfoChanged(*answer2, *offer2, false));

  // The offer names the 32-bit suite while the answer still names the 80-bit one under the same
  // tag, so no suite is agreed.
  auto offer3 = Sdp("10.0.0.2", Audio(5000, "RTP/SAVP", {"97 AMR-WB/16000"}, {Crypto(1, "AES_CM_128_HMAC_SHA1_32", newRemote)}));
  fake.ClearCalls();
  platform::logring::Clear();
  EXPECT_EQ(s.Update(*answer2, *offer3, false, SDP_DIRECTION_SENDRECV, false, 0, 0), -1);
  EXPECT_TRUE(LogHas("AudioSession::Update: SRTP refused, the suites differ"));
  // The suites are compared before the first engine call, so a refused pair leaves the running
  // channel as it was.
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(s.GetRemoteAddress(), "10.0.0.2");
}

// This check is not a pure question: when it finds a change it also stores the new codecs. The
// payloads read afterwards are therefore the new ones.
TEST_F(AudioSessionTest, CodecChangeCheck) {
  struct Row {
    const char* name;
    Lines local;
    Lines remote;
    bool changed;
    // The payload the session holds after the call, not before it.
    int codecPt;
    int dtmfPt;
  };
  // Stored after CreatePlain: AMR-WB 97 (octet-align 0), telephone-event 100 at 16000.
  const Row rows[] = {
      {"same codecs", {"97 AMR-WB/16000", "100 telephone-event/16000"},
       {"98 AMR-WB/16000", "101 telephone-event/16000"}, false, 97, 100},
      {"octet-align differs", {"97 AMR-WB/16000", "100 telephone-event/16000", "a=fmtp:97 octet-align=1"},
       {"98 AMR-WB/16000"}, true, 97, 100},
      {"mode set differs", {"97 AMR-WB/16000", "100 telephone-event/16000", "a=fmtp:97 mode-set=2"},
       {"98 AMR-WB/16000"}, true, 97, 100},
      {"payload differs", {"96 AMR-WB/16000", "100 telephone-event/16000"}, {"98 AMR-WB/16000"},
       true, 96, 100},
      {"only telephone-event moved", {"97 AMR-WB/16000", "105 telephone-event/16000"},
       {"98 AMR-WB/16000"}, true, 97, 105},
      {"first local codec in common counts", {"0 PCMU/8000", "97 AMR-WB/16000", "100 telephone-event/16000"},
       {"98 AMR-WB/16000", "0 PCMU/8000"}, true, 0, 100},
      {"nothing in common", {"0 PCMU/8000"}, {"98 AMR-WB/16000"}, false, 97, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    AudioSession s(&fake);
    CreatePlain(s);
    Lines codecs;
    Lines more;
    // The row mixes codecs and attributes: lines starting with "a=" go into one list and all
    // others into the other, as Audio expects them apart.
    for (const auto& l : row.local) (l.rfind("a=", 0) == 0 ? more : codecs).push_back(l);
    auto local = Sdp("10.0.0.1", Audio(4000, "RTP/AVP", codecs, more));
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", row.remote));
    EXPECT_EQ(s.IsCodecInfoChanged(*local, *remote, false), row.changed);
    EXPECT_EQ(s.GetCodec().payloadType(), row.codecPt);
    EXPECT_EQ(s.GetDtmfCodec().payloadType(), row.dtmfPt);
  }
}

// Unlike the codec check, this one only compares, so a caller has to send the new keys through
// Update.
TEST_F(AudioSessionTest, SrtpChangeCheck) {
  const std::string k80 = "AES_CM_128_HMAC_SHA1_80";
  // Returns the offer first and the answer second. As we answer in this test, second is the local
  // side and first the remote one in the calls below.
  auto pair = [&](const std::string& proto, const Lines& offerCrypto, const Lines& answerCrypto) {
    std::string offerProto = proto;
    return std::make_pair(Sdp("10.0.0.2", Audio(5000, offerProto, {"97 AMR-WB/16000"}, offerCrypto)),
                          Sdp("10.0.0.1", Audio(4000, proto, {"97 AMR-WB/16000"}, answerCrypto)));
  };
  struct Row {
    const char* name;
    bool secureBefore;
    std::string proto;
    Lines offerCrypto;
    Lines answerCrypto;
    bool changed;
  };
  // A new key, a new suite, or a switch between secure and plain counts as a change. A secure
  // profile whose crypto lines are gone counts too. Crypto lines under plain RTP do not, since
  // they are never put to use.
  const Row rows[] = {
      {"same keys", true, "RTP/SAVP", {Crypto(1, k80, kRemoteKey)}, {Crypto(1, k80, kLocalKey)}, false},
      {"a new local key", true, "RTP/SAVP", {Crypto(1, k80, kRemoteKey)}, {Crypto(1, k80, KeyBytes('x'))}, true},
      {"a new suite", true, "RTP/SAVP", {Crypto(1, "AES_CM_128_HMAC_SHA1_32", kRemoteKey)},
       {Crypto(1, "AES_CM_128_HMAC_SHA1_32", kLocalKey)}, true},
      {"secure to plain", true, "RTP/AVP", {}, {}, true},
      {"crypto vanishes", true, "RTP/SAVP", {}, {}, true},
      {"plain to secure", false, "RTP/SAVP", {Crypto(1, k80, kRemoteKey)}, {Crypto(1, k80, kLocalKey)}, true},
      {"plain stays plain", false, "RTP/AVP", {}, {}, false},
      {"plain, crypto lines under plain RTP", false, "RTP/AVP", {Crypto(1, k80, kRemoteKey)},
       {Crypto(1, k80, kLocalKey)}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    AudioSession s(&fake);
    auto before = row.secureBefore
                      ? pair("RTP/SAVP", {Crypto(1, k80, kRemoteKey)}, {Crypto(1, k80, kLocalKey)})
                      : pair("RTP/AVP", {}, {});
    ASSERT_EQ(Create(s, *before.second, *before.first, false), 0);
    // Makes sure the starting point is really secure or plain before the change is judged.
    ASSERT_EQ(s.IsSrtpEnabled(), row.secureBefore);
    auto after = pair(row.proto, row.offerCrypto, row.answerCrypto);
    fake.ClearCalls();
    EXPECT_EQ(s.IsSRTPInfoChanged(*after.second, *after.first, false), row.changed);
    // Nothing is stored or sent.
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(s.IsSrtpEnabled(), row.secureBefore);
  }
}

// The session takes its RTCP bandwidths from the local b= lines unless the remote side gives 0 for
// both. When the result is 0 and 0, the flag is false and the RTCP time-out becomes 0, whatever
// the caller asked for.
TEST_F(AudioSessionTest, RtcpOnCallAndExtendedReports) {
  struct Row {
    const char* name;
    Lines localMore;
    Lines remoteMore;
    std::string codec;
    // -1 stands for a missing b= line and still counts as RTCP being on.
    std::vector<long long> rtcp;  // channel, rr, rs
    long long rtcpTimeout;
    bool flag;
    // The order is channel, on or off, the mask of blocks, the summary flags, the round-trip flag
    // and the sizes for loss, duplicates and receipt times. The final number is 0 in all rows.
    std::vector<long long> xr;  // empty: not configured
  };
  // Loss is bit 0x01 and the summary bit 0x10, so both give 0x11, and the three summary words give
  // 7. The row with the other five blocks gives 0x2F, which lacks 0x10. Its loss size of 90000 is
  // held at 65535. A report line with unknown words alone still reaches the engine, with all
  // values 0.
  const Row rows[] = {
      {"local values", {"b=RR:2000", "b=RS:600"}, {}, "97 AMR-WB/16000", {3, 2000, 600}, 25, true, {}},
      {"remote turns RTCP off", {"b=RR:2000", "b=RS:600"}, {"b=RR:0", "b=RS:0"}, "97 AMR-WB/16000",
       {3, 0, 0}, 0, false, {}},
      {"one remote line at 0 keeps the local values", {"b=RR:2000", "b=RS:600"}, {"b=RS:0"},
       "97 AMR-WB/16000", {3, 2000, 600}, 25, true, {}},
      {"local values at 0", {"b=RR:0", "b=RS:0"}, {}, "97 AMR-WB/16000", {3, 0, 0}, 0, false, {}},
      {"absent values", {}, {}, "97 AMR-WB/16000", {3, -1, -1}, 25, true, {}},
      {"loss and summary", {"a=rtcp-xr:pkt-loss-rle=100", "a=rtcp-xr:stat-summary=loss,dup,jitt"}, {},
       "97 AMR-WB/16000", {3, -1, -1}, 25, true, {3, 1, 0x11, 7, 0, 100, 0, 0, 0}},
      {"every block", {"a=rtcp-xr:pkt-dup-rle=20", "a=rtcp-xr:pkt-rcpt-times=30",
                       "a=rtcp-xr:rcvr-rtt=sender:40", "a=rtcp-xr:voip-metrics",
                       "a=rtcp-xr:pkt-loss-rle=90000"},
       {}, "110 EVS/16000", {3, -1, -1}, 25, true, {3, 1, 0x2F, 0, 1, 65535, 20, 30, 0}},
      {"only voice codecs with reports", {"a=rtcp-xr:pkt-loss-rle=100"}, {}, "0 PCMU/8000",
       {3, -1, -1}, 25, true, {}},
      {"words unknown", {"a=rtcp-xr:other=1"}, {}, "97 AMR-WB/16000", {3, -1, -1}, 25, true,
       {3, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake.Reset();
    AudioSession s(&fake);
    auto local = Sdp("10.0.0.1", Audio(4000, "RTP/AVP", {row.codec}, row.localMore));
    auto remote = Sdp("10.0.0.2", Audio(5000, "RTP/AVP", {row.codec}, row.remoteMore));
    ASSERT_EQ(Create(s, *local, *remote, false), 0);
    fake.ClearCalls();
    // The engine refuses the bandwidths, yet the call must return 0 and go on to set both
    // time-outs.
    fake.Script("SetRtcpOnCall", {-1});
    EXPECT_EQ(s.SetRtcpOnCall(*local, *remote, false, 20, 25), 0);
    EXPECT_EQ(fake.Last("SetRtcpOnCall").ints, row.rtcp);
    // The RTP time-out stays at 20 even where RTCP is off; only the RTCP one is dropped.
    EXPECT_EQ(fake.Last("SetRtpTimeout").ints, (std::vector<long long>{3, 20}));
    EXPECT_EQ(fake.Last("SetRtcpTimeout").ints, (std::vector<long long>{3, row.rtcpTimeout}));
    EXPECT_EQ(s.IsRtcpOnCall(), row.flag);
    if (row.xr.empty()) {
      EXPECT_TRUE(fake.CallsOf("SetRtcpXr").empty());
    } else {
      EXPECT_EQ(fake.Last("SetRtcpXr").ints, row.xr);
    }
    // This sends the flag that SetRtcpOnCall stored, so it has to be called after it.
    ASSERT_EQ(s.SetCallOptions(), 0);
    EXPECT_EQ(fake.Last("SetCallOptions").ints, (std::vector<long long>{3, row.flag}));
  }
}

TEST_F(AudioSessionTest, TimeoutsAvSyncAndFrameTimes) {
  AudioSession s(&fake);
  // Without a channel.
  EXPECT_EQ(s.SetRtpTimeout(20), -1);
  EXPECT_EQ(s.SetRtcpTimeout(20), -1);
  EXPECT_EQ(s.SetCallOptions(), -1);
  EXPECT_TRUE(fake.Calls().empty());
  CreatePlain(s);
  fake.ClearCalls();
  fake.Script("SetRtpTimeout", {-3});
  // The engine's own code comes back unchanged, so a caller can tell it from the -1 of a missing
  // channel.
  EXPECT_EQ(s.SetRtpTimeout(20), -3);
  EXPECT_EQ(s.SetRtcpTimeout(30), 0);
  EXPECT_EQ(fake.Last("SetRtcpTimeout").ints, (std::vector<long long>{3, 30}));
  EXPECT_TRUE(LogHas("AudioSession::SetRtpTimeout: RTP Timeout : 20"));

  // AV sync on demand; a refusal is passed on and leaves the flag.
  fake.Script("EnableAVSync", {-1});
  EXPECT_EQ(s.EnableAVSync(1), -1);
  EXPECT_FALSE(s.IsAVSyncEnabled());
  // A scripted refusal is used up by one call, so it is queued again before each of the attempts.
  fake.Script("EnableAVSync", {-1});
  EXPECT_EQ(s.SetFramePlayDelay(40), -1);
  EXPECT_TRUE(LogHas("AudioSession::SetFramePlayDelay: Failed to enable AVSync."));
  // The delay depends on AV sync, so when that cannot be enabled the delay is not sent.
  EXPECT_TRUE(fake.CallsOf("SetVoicePlayDelay").empty());
  fake.Script("EnableAVSync", {-1});
  unsigned int rtp = 0;
  unsigned long long ntp = 0;
  EXPECT_EQ(s.GetLastPlayedFrameTime(&rtp, &ntp), -1);
  EXPECT_TRUE(LogHas("AudioSession::GetLastPlayedFrameTime: Failed to enable AVSync."));

  fake.ClearCalls();
  EXPECT_EQ(s.SetFramePlayDelay(40), 0);
  // The first call turns AV sync on by itself and then sets the delay. The next one finds the flag
  // set and sends the delay alone.
  EXPECT_EQ(fake.Ops(), (Ops{"EnableAVSync", "SetVoicePlayDelay"}));
  EXPECT_TRUE(s.IsAVSyncEnabled());
  fake.ClearCalls();
  EXPECT_EQ(s.SetFramePlayDelay(50), 0);
  EXPECT_EQ(fake.Ops(), (Ops{"SetVoicePlayDelay"}));
  EXPECT_EQ(fake.Last("SetVoicePlayDelay").ints, (std::vector<long long>{3, 50}));

  struct Row {
    unsigned long long ntp;
    long long engine;
    int result;
  };
  // A time above 5000000000000 is refused with -1, while exactly that value still passes. An
  // engine error of -2 is handed through when the time is in range; when the time is too large as
  // well, -1 wins.
  const Row rows[] = {{5000000000000ULL, 0, 0}, {5000000000001ULL, 0, -1}, {1000, -2, -2},
                      {5000000000001ULL, -2, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ntp);
    fake.playedRtp = 1234;
    fake.playedNtp = row.ntp;
    fake.Script("GetLastPlayedVoiceTime", {row.engine});
    EXPECT_EQ(s.GetLastPlayedFrameTime(&rtp, &ntp), row.result);
    // Both outputs are filled in even when the call fails, so a caller must look at the result
    // before using them.
    EXPECT_EQ(rtp, 1234u);
    EXPECT_EQ(ntp, row.ntp);
  }
  // AV sync was already on, so reading the time did not ask the engine for it again.
  EXPECT_TRUE(fake.CallsOf("EnableAVSync").empty());
  // Disabling clears the flag only when the engine agrees.
  EXPECT_EQ(s.EnableAVSync(0), 0);
  EXPECT_FALSE(s.IsAVSyncEnabled());
  EXPECT_EQ(fake.Last("EnableAVSync").ints, (std::vector<long long>{3, 0}));

  // Routing follows the interface.
  EXPECT_FALSE(s.IsRoutingRequired());
  // The session was built before this change, so the answer is asked of the interface on each call
  // and not kept from the start.
  fake.SetRoutingRequired(true);
  EXPECT_TRUE(s.IsRoutingRequired());
  fake.SetRoutingRequired(false);
}

}  // namespace
