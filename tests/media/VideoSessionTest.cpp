// The video session against the video service stand-in: receive payload, frame size,
// bandwidth and bit rate, feedback, orientation, format parameters, SRTP, connection,
// direction, start and stop with the wake lock, camera and media configuration.
#include <gtest/gtest.h>

#include "media/VideoSession.h"
#include "platform/android/power.h"
#include "platform/engines/WexClient.h"
#include "runtime/Log.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/SessionTestUtil.h"
#include "tests/sdp/CreatorHarness.h"
#include "tests/support/LogLevel.h"

using mediatest::Lines;
using mediatest::LogHas;
using mediatest::Sdp;
using platform::engines::EngineCall;
using platform::engines::WexService;
using Ops = std::vector<std::string>;

namespace {

// setCodec's journalled integers.
enum CodecInt {
  // The values are positions in the recorded integer list, counting from 0 here to 21 for kVpsLen.
  // Adding or moving an entry shifts all that follow, so the order must match the recorded one. RS
  // comes before RR.
  kSession,
  kAs,
  kRs,
  kRr,
  kRcvPt,
  kSndPt,
  kDirection,
  kWidth,
  kHeight,
  kFramerate,
  kBitrate,
  kAvpf,
  kAvpfType,
  kOrientation,
  kCvo,
  kProfile,
  kLevel,
  kConstraint,
  kPacketization,
  kSpsLen,
  kPpsLen,
  kVpsLen,
};

// Makes 30 consecutive byte values, the length SRTP needs for a 16-byte key with a 14-byte salt.
// Seed 'A' gives 65 to 94 and 'a' gives 97 to 126, so the two keys share no byte and a swap cannot
// go unnoticed.
std::string KeyBytes(char seed) {
  std::string key;
  for (int i = 0; i < 30; ++i) key += static_cast<char>(seed + i);
  return key;
}
std::string B64(const std::string& bytes) { return resip::Data(bytes).base64encode().str(); }

// A video medium: m= line, then c=/b= lines, then the attributes.
Lines Video(int port, const std::string& protocol, const std::string& formats, const Lines& more) {
  Lines lines = {"m=video " + std::to_string(port) + " " + protocol + " " + formats};
  for (const std::string& l : more) {
    // With a start position of 0, rfind only tests whether the line begins with the text. The two
    // passes let callers list lines in any order, since SDP wants c= and b= before the attributes;
    // order within each group is kept.
    if (l.rfind("c=", 0) == 0 || l.rfind("b=", 0) == 0) lines.push_back(l);
  }
  for (const std::string& l : more) {
    if (l.rfind("c=", 0) != 0 && l.rfind("b=", 0) != 0) lines.push_back(l);
  }
  return lines;
}

// The service is one instance shared by all tests, and the wake lock count is kept outside the
// sessions, so each test starts by resetting both. Tests that loop over rows reset the service
// again for each row.
class VideoSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    platform::wakelock::Reset();
    service = WexService::Instance();
    service->Reset();
  }
  // Waits for the service to finish its work, so that nothing still running can write into the
  // journal of the next test.
  void TearDown() override { ASSERT_TRUE(service->WaitIdle()); }

  // Every engine call but the reconnections.
  Ops EngineOps() {
    Ops ops;
    for (const std::string& op : service->Ops()) {
      if (op != "connect") ops.push_back(op);
    }
    return ops;
  }
  // Counts the holds of all sessions together, so two running sessions give 2.
  int Holds() { return platform::wakelock::Holds("VT_wakeLock"); }

  WexService* service = nullptr;
};

// One answer/offer pair through Update, local side answering unless isOffer.
struct Pair {
  // The members are named by role, not by side: the same pair can be run with the local end as
  // offerer or as answerer.
  Lines offer;
  Lines answer;
};

// Sorts the pair into local and remote, runs Update and returns the last setCodec call. EXPECT_EQ
// only records a failed Update and goes on, so the returned call is meaningful only if Update
// succeeded.
EngineCall UpdateAndGetCodec(VideoSession& s, WexService* service, const Pair& pair, bool isOffer,
                             unsigned int mbrUl = 0) {
  auto offer = Sdp(isOffer ? "10.0.0.1" : "10.0.0.2", pair.offer);
  auto answer = Sdp(isOffer ? "10.0.0.2" : "10.0.0.1", pair.answer);
  const resip::SdpContents& local = isOffer ? *offer : *answer;
  const resip::SdpContents& remote = isOffer ? *answer : *offer;
  EXPECT_EQ(s.Update(local, remote, isOffer, SDP_DIRECTION_NONE, false, 0, mbrUl), 0);
  return service->Last("setCodec");
}

TEST_F(VideoSessionTest, ReceivePayloadFromTheKeptOffer) {
  struct Row {
    const char* name;
    bool isOffer;
    bool kept;
    std::string answerPt;
    int rcv, snd;
  };
  // The kept offer lists 96 and 97 as H264 and 34 as H263. An answer with 97 finds its own entry,
  // so it is used both ways. An answer with 98 finds no such payload, so receiving falls back to
  // 96, the first H264 entry, while sending uses 98. Without a kept offer, or when answering, the
  // answer's payload serves both directions.
  const Row rows[] = {
      {"the kept entry with the answer's payload", true, true, "97", 97, 97},
      {"the first equal kept entry", true, true, "98", 96, 98},
      {"no kept offer", true, false, "98", 98, 98},
      {"answering", false, true, "98", 98, 98},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service->Reset();
    VideoSession s;
    s.SetSessionId(4);
    auto kept = Sdp("10.0.0.1", Video(6000, "RTP/AVP", "96 97 34",
                                      {"a=rtpmap:96 H264/90000", "a=rtpmap:97 H264/90000",
                                       "a=rtpmap:34 H263/90000"}));
    if (row.kept) s.SetLocalSdpBeforeNego(kept.get());
    // Payload 99 appears in no expected result, so if it turned up the session would have read the
    // passed offer in place of the kept offer or the answer.
    Pair pair{Video(6000, "RTP/AVP", "99", {"a=rtpmap:99 H264/90000"}),
              Video(7000, "RTP/AVP", row.answerPt, {"a=rtpmap:" + row.answerPt + " H264/90000"})};
    EngineCall codec = UpdateAndGetCodec(s, service, pair, row.isOffer);
    EXPECT_EQ(codec.Int(kSession), 4);
    EXPECT_EQ(codec.Int(kRcvPt), row.rcv);
    EXPECT_EQ(codec.Int(kSndPt), row.snd);
    EXPECT_EQ(codec.Text(0), "H264");
    EXPECT_EQ(s.GetCodecClockRate(), 90000);
  }
}

TEST_F(VideoSessionTest, FrameSizeAndFrameRate) {
  struct Row {
    const char* name;
    int mno;
    Lines answer;
    int width, height, framerate;
  };
  // The local side answers here, and its recv entry sets the size: recv [x=480,y=640] gives 480 by
  // 640, whatever send says. Without the attribute H263 uses 176 by 144, turned to 144 by 176 for
  // operator 90. The rate is 15 unless a=framerate says otherwise, but operator 9 gets 15 despite
  // a framerate of 30 when the profile ends in 0c, and operator 17 gets 30 without the attribute
  // when it ends in 1f.
  const Row rows[] = {
      {"H263 default", 0, {"a=rtpmap:34 H263/90000"}, 176, 144, 15},
      {"H263 for operator 90", 90, {"a=rtpmap:34 H263/90000"}, 144, 176, 15},
      {"H263 image attribute", 0,
       {"a=rtpmap:34 H263/90000", "a=imageattr:34 send [x=352,y=288] recv [x=320,y=240]"}, 320, 240,
       15},
      {"frame rate attribute", 0, {"a=rtpmap:34 H263/90000", "a=framerate:30"}, 176, 144, 30},
      {"H264 image attribute", 0,
       {"a=rtpmap:34 H264/90000", "a=imageattr:34 send [x=640,y=480] recv [x=480,y=640]",
        "a=framerate:25"},
       480, 640, 25},
      {"H264 level 1.2 for operator 9", 9,
       {"a=rtpmap:34 H264/90000", "a=fmtp:34 profile-level-id=42e00c",
        "a=imageattr:34 recv [x=320,y=240]", "a=framerate:30"},
       320, 240, 15},
      {"H264 level 3.1 for operator 17", 17,
       {"a=rtpmap:34 H264/90000", "a=fmtp:34 profile-level-id=42e01f",
        "a=imageattr:34 recv [x=320,y=240]"},
       320, 240, 30},
      {"other codecs have no size", 0, {"a=rtpmap:34 VP8/90000"}, 0, 0, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service->Reset();
    VideoSession s;
    s.SetMno(row.mno);
    // The offer maps payload 34 to both H263 and H264, so one offer serves the rows of either
    // codec.
    Pair pair{Video(6000, "RTP/AVP", "34", {"a=rtpmap:34 H263/90000", "a=rtpmap:34 H264/90000"}),
              Video(7000, "RTP/AVP", "34", row.answer)};
    EngineCall codec = UpdateAndGetCodec(s, service, pair, false);
    EXPECT_EQ(codec.Int(kWidth), row.width);
    EXPECT_EQ(codec.Int(kHeight), row.height);
    EXPECT_EQ(codec.Int(kFramerate), row.framerate);
    // The session keeps the size it sent, so the getters must agree with the journal.
    EXPECT_EQ(s.GetFrameWidth(), row.width);
    EXPECT_EQ(s.GetFrameHeight(), row.height);
  }
}

TEST_F(VideoSessionTest, BandwidthAndBitRateNeverNegative) {
  sdptest::ProfileSetup setup;
  // The value must be in the setup before the harness is built from it; the row with the profile's
  // configuration expects this 640.
  setup.media.videoAs = 640;
  sdptest::CreatorHarness harness(setup);
  struct Row {
    const char* name;
    Lines offerBw;
    Lines answerBw;
    bool configured;  // the configured AS is set from the profile's media configuration
    unsigned int mbrUl;
    int as, rr, rs, bitrate;
  };
  // The answer's AS wins over the offer's, and a configured or default value steps in when neither
  // has one. For 500 kbit/s, RR is 3.75 percent or 18750, RS is 1.25 percent or 6250, and the bit
  // rate is 88 percent or 440000. An uplink limit of 384 lowers only the bit rate, to 384 x 880 =
  // 337920; AS, RR and RS stay. A limit above AS changes nothing, so 300 gives 264000.
  const Row rows[] = {
      {"answer AS", {"b=AS:300"}, {"b=AS:500"}, false, 0, 500, 18750, 6250, 440000},
      {"offer AS", {"b=AS:384"}, {}, false, 0, 384, 14400, 4800, 337920},
      {"explicit RR and RS", {}, {"b=AS:500", "b=RR:2500", "b=RS:800"}, false, 0, 500, 2500, 800,
       440000},
      {"no AS anywhere: the default configuration", {}, {}, false, 0, 2000, 75000, 25000, 1760000},
      {"no AS anywhere: the profile's configuration", {}, {}, true, 0, 640, 24000, 8000, 563200},
      {"uplink limit below AS", {}, {"b=AS:500"}, false, 384, 500, 18750, 6250, 337920},
      {"uplink limit without AS", {}, {}, false, 384, 2000, 75000, 25000, 337920},
      {"uplink limit above AS", {}, {"b=AS:300"}, false, 384, 300, 11250, 3750, 264000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service->Reset();
    VideoSession s;
    // This has to come before Update, which reads the configured value when neither side gives an
    // AS.
    if (row.configured) s.SetConfiguredVideoAs(harness.creator().GetMediaConfig());
    Lines offer = {"a=rtpmap:96 H264/90000"};
    offer.insert(offer.end(), row.offerBw.begin(), row.offerBw.end());
    Lines answer = {"a=rtpmap:96 H264/90000"};
    answer.insert(answer.end(), row.answerBw.begin(), row.answerBw.end());
    Pair pair{Video(6000, "RTP/AVP", "96", offer), Video(7000, "RTP/AVP", "96", answer)};
    EngineCall codec = UpdateAndGetCodec(s, service, pair, false, row.mbrUl);
    EXPECT_EQ(codec.Int(kAs), row.as);
    EXPECT_EQ(codec.Int(kRr), row.rr);
    EXPECT_EQ(codec.Int(kRs), row.rs);
    EXPECT_EQ(codec.Int(kBitrate), row.bitrate);
  }
}

TEST_F(VideoSessionTest, FeedbackTypes) {
  struct Row {
    const char* name;
    bool isOffer;
    std::string protocol;  // of the answer
    Lines offer;
    Lines answer;
    bool avpf;
    int type;
  };
  // The type is a sum of bits: trr-int 1, nack 2, pli 4, sli 8, fir 16 and tmmbr 32. So nack with
  // ccm fir gives 18, and trr-int with ccm tmmbr gives 33. The peer's lines count in either role.
  // In the last row the answer selects capabilities 1 and 2 and adds tmmbr, 2 + 16 + 32 = 50,
  // while the unselected sli stays out. With a plain profile the lines are ignored.
  const Row rows[] = {
      {"plain profile", false, "RTP/AVP", {"a=rtcp-fb:* nack"}, {"a=rtcp-fb:* nack"}, false, 0},
      {"nack pli is pli", true, "RTP/AVPF", {}, {"a=rtcp-fb:* nack pli"}, true, 4},
      {"two lines", true, "RTP/SAVPF", {}, {"a=rtcp-fb:* nack", "a=rtcp-fb:* ccm fir"}, true, 18},
      {"the peer's lines when answering", false, "RTP/AVPF",
       {"a=rtcp-fb:* trr-int 5", "a=rtcp-fb:* ccm tmmbr"}, {"a=rtcp-fb:* nack"}, true, 33},
      {"feedback profile without lines", false, "RTP/AVPF", {}, {}, true, 0},
      {"capabilities the answer selects", true, "RTP/AVPF",
       {"a=tcap:1 RTP/AVPF", "a=acap:1 rtcp-fb:* nack", "a=acap:2 rtcp-fb:* ccm fir",
        "a=acap:3 rtcp-fb:* sli", "a=pcfg:1 t=1 a=1,2"},
       {"a=acfg:1 t=1 a=1,2", "a=rtcp-fb:* tmmbr"}, true, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service->Reset();
    VideoSession s;
    Lines offer = {"a=rtpmap:96 H264/90000"};
    offer.insert(offer.end(), row.offer.begin(), row.offer.end());
    Lines answer = {"a=rtpmap:96 H264/90000"};
    answer.insert(answer.end(), row.answer.begin(), row.answer.end());
    // The offer stays on the plain profile even where the answer uses RTP/AVPF, so the expected
    // flag can only come from the answer's protocol.
    std::string offerProto = "RTP/AVP";
    // A secure profile needs its keys; the feedback is what this table is about.
    if (row.protocol == "RTP/SAVPF") {
      offerProto = "RTP/SAVPF";
      offer.push_back("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + B64(KeyBytes('a')));
      answer.push_back("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + B64(KeyBytes('A')));
    }
    Pair pair{Video(6000, offerProto, "96", offer), Video(7000, row.protocol, "96", answer)};
    EngineCall codec = UpdateAndGetCodec(s, service, pair, row.isOffer);
    EXPECT_EQ(codec.Int(kAvpf), row.avpf ? 1 : 0);
    EXPECT_EQ(codec.Int(kAvpfType), row.type);
  }
  struct Word {
    const char* value;
    int type;
  };
  // A word maps to one bit: "nack pli" is 4 and not 2 + 4, while "nack sli" counts as plain nack.
  // A value that is not recognised, such as goog-remb or the empty string, gives 0 and so adds
  // nothing to the sum.
  for (Word w : {Word{"nack pli", 4}, Word{"ccm fir", 16}, Word{"trr-int 10", 1}, Word{"nack", 2},
                 Word{"nack sli", 2}, Word{"sli", 8}, Word{"ccm tmmbr", 32}, Word{"goog-remb", 0}, Word{"", 0}}) {
    SCOPED_TRACE(w.value);
    EXPECT_EQ(VideoSession::ConvertAvpfType(w.value), w.type);
  }
}

TEST_F(VideoSessionTest, OrientationAndFormatParameters) {
  // SPS and PPS of a small stream, as Base64 in sprop-parameter-sets.
  const std::string sps("\x67\x42\xe0\x1f\x8d", 5);
  // The explicit length fixes the size at 4 bytes; it must agree with the ppsLen of the row that
  // uses it, as the 5 above must with spsLen.
  const std::string pps("\x68\xce\x3c\x80", 4);
  const std::string sprop = "sprop-parameter-sets=" + B64(sps) + "," + B64(pps);
  struct Row {
    const char* name;
    std::string codec;
    Lines more;
    bool orientation;
    int cvo;
    int packetization, profile, constraint, level, spsLen, ppsLen;
  };
  // A profile-level-id is split into three bytes: 42e01f becomes 0x42, 0xe0 and 0x1f. It counts
  // only with exactly six hex digits; otherwise all three stay 0. The packetization mode is 1 when
  // there is no fmtp line at all, but 0 when the line is there and leaves it out. H263 raises a
  // profile or level of 0 to 1, and an orientation id above 15, such as 20, is replaced by 7.
  const Row rows[] = {
      {"no format parameters", "H264", {}, false, 0, 1, 0, 0, 0, 0, 0},
      {"H264 parameters", "H264",
       {"a=fmtp:96 packetization-mode=1; profile-level-id=42e01f;" + sprop}, false, 0, 1, 0x42,
       0xe0, 0x1f, 5, 4},
      {"mode absent from the parameters", "H264", {"a=fmtp:96 profile-level-id=640028"}, false, 0,
       0, 0x64, 0x00, 0x28, 0, 0},
      {"five digits are no profile-level-id", "H264",
       {"a=fmtp:96 packetization-mode=1;profile-level-id=42e01"}, false, 0, 1, 0, 0, 0, 0, 0},
      {"eight digits are none either", "H264", {"a=fmtp:96 profile-level-id=42e01f00"}, false, 0, 0,
       0, 0, 0, 0, 0},
      {"nor non-hex text", "H264", {"a=fmtp:96 profile-level-id=42zz1f"}, false, 0, 0, 0, 0, 0, 0,
       0},
      {"H263 profile and level at least 1", "H263", {"a=fmtp:96 profile=0;level=10"}, false, 0, 0, 1,
       0, 10, 0, 0},
      {"H265 profile and level", "H265", {"a=fmtp:96 profile-id=1;level-id=93"}, false, 0, 0, 1, 0,
       93, 0, 0},
      // Past an int a parameter reads as one that is no number, never wrapped into 1 or 93.
      {"parameters past an int", "H265",
       {"a=fmtp:96 packetization-mode=4294967297;profile-id=4294967297;level-id=4294967389"},
       false, 0, 0, 0, 0, 0, 0, 0},
      {"H263 parameters past an int are at least 1", "H263",
       {"a=fmtp:96 profile=4294967298;level=99999999999999999999"}, false, 0, 0, 1, 0, 1, 0, 0},
      {"orientation", "H264", {"a=extmap:7 urn:3gpp:video-orientation"}, true, 7, 1, 0, 0, 0, 0, 0},
      {"orientation with a low id", "H264", {"a=extmap:3 urn:3gpp:video-orientation"}, true, 3, 1, 0,
       0, 0, 0, 0},
      {"orientation id above 15", "H264", {"a=extmap:20 urn:3gpp:video-orientation"}, true, 7, 1, 0,
       0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service->Reset();
    VideoSession s;
    Lines answer = {"a=rtpmap:96 " + row.codec + "/90000"};
    answer.insert(answer.end(), row.more.begin(), row.more.end());
    // The offer carries only the rtpmap, so the expected parameters can come only from the local
    // answer.
    Pair pair{Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 " + row.codec + "/90000"}),
              Video(7000, "RTP/AVP", "96", answer)};
    EngineCall codec = UpdateAndGetCodec(s, service, pair, false);
    EXPECT_EQ(codec.Int(kOrientation), row.orientation ? 1 : 0);
    EXPECT_EQ(codec.Int(kCvo), row.cvo);
    EXPECT_EQ(codec.Int(kPacketization), row.packetization);
    EXPECT_EQ(codec.Int(kProfile), row.profile);
    EXPECT_EQ(codec.Int(kConstraint), row.constraint);
    EXPECT_EQ(codec.Int(kLevel), row.level);
    EXPECT_EQ(codec.Int(kSpsLen), row.spsLen);
    EXPECT_EQ(codec.Int(kPpsLen), row.ppsLen);
    // The parameter sets are compared only where a row expects them; for the others the zero
    // lengths are the check.
    if (row.spsLen > 0) {
      EXPECT_EQ(codec.Text(1), sps);
      EXPECT_EQ(codec.Text(2), pps);
    }
  }
}

TEST_F(VideoSessionTest, SrtpPairsEachKeyWithItsOwnLine) {
  const std::string own = KeyBytes('A');
  const std::string peer = KeyBytes('a');
  const std::string k80 = "AES_CM_128_HMAC_SHA1_80";
  // Our line: lifetime 2^20, MKI 5 of length 2; the peer's: 2^31, MKI 9 of length 4.
  const std::string ownLine = "a=crypto:1 " + k80 + " inline:" + B64(own) + "|2^20|5:2";
  const std::string peerLine = "a=crypto:1 " + k80 + " inline:" + B64(peer) + "|2^31|9:4";
  // The result must be the same in both roles, because each key belongs to a side and not to the
  // offer or the answer.
  for (bool isOffer : {true, false}) {
    SCOPED_TRACE(isOffer ? "local offer" : "local answer");
    service->Reset();
    platform::logring::Clear();
    VideoSession s;
    s.SetSessionId(2);
    auto local = Sdp("10.0.0.1", Video(6000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", ownLine}));
    auto remote = Sdp("10.0.0.2", Video(7000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", peerLine}));
    ASSERT_EQ(s.Update(*local, *remote, isOffer, SDP_DIRECTION_NONE, false, 0, 0), 0);
    EngineCall srtp = service->Last("setSRTPParams");
    // After the session id come two groups of four, ours and then the peer's: key length, MKI
    // length, lifetime and MKI. The peer's 2^31 does not fit a signed 32-bit int, hence the
    // unsigned 1u.
    EXPECT_EQ(srtp.ints, (std::vector<long long>{2, 30, 2, 1 << 20, 5, 30, 4, 1u << 31, 9}));
    EXPECT_EQ(srtp.texts, (std::vector<std::string>{k80, own, k80, peer}));
    // The order matters: the keys are set before the connection, and the codec comes last.
    EXPECT_EQ(EngineOps(), (Ops{"setSRTPParams", "setConnection", "setCodec"}));
    // Neither key may appear in the log in its Base64 form, so any new log line that prints the
    // SDP would fail here.
    for (const auto& line : platform::logring::Snapshot()) {
      EXPECT_EQ(line.text.find(B64(own)), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find(B64(peer)), std::string::npos) << line.text;
    }
  }
}

TEST_F(VideoSessionTest, UpdateRefusesWhatTheEngineCannotRun) {
  const std::string k80 = "AES_CM_128_HMAC_SHA1_80";
  const std::string ownLine = "a=crypto:1 " + k80 + " inline:" + B64(KeyBytes('A'));
  const std::string peerLine = "a=crypto:1 " + k80 + " inline:" + B64(KeyBytes('a'));
  struct Row {
    const char* name;
    Lines local;
    Lines remote;
    const char* log;
  };
  // Update is called as the answerer, so local is the answer and remote the offer. This is why the
  // row with a crypto line only on the local side reports the offer as the one without. For a
  // secure profile both sides need a crypto line, the same supported suite and a 30-byte key;
  // "short" decodes to 5 bytes.
  const Row rows[] = {
      {"no local video", {"m=audio 4000 RTP/AVP 0"}, Video(7000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}),
       "VideoSession::Update: No video media in the local sdp"},
      {"no remote video", Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}), {"m=audio 4000 RTP/AVP 0"},
       "VideoSession::Update: No video media in the remote sdp"},
      {"answer without codecs", {"m=video 6000 RTP/AVP"}, Video(7000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}),
       "No codec in the answer video media"},
      {"secure without crypto", Video(6000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000"}),
       Video(7000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000"}), "SRTP refused, no crypto line"},
      {"secure, one side without crypto", Video(6000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", ownLine}),
       Video(7000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000"}), "SRTP refused, no crypto line in the offer"},
      {"secure, suites differ", Video(6000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", ownLine}),
       Video(7000, "RTP/SAVP", "96",
             {"a=rtpmap:96 H264/90000",
              "a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + B64(KeyBytes('a'))}),
       "Invalid state for SetSrtpInfo(0, 0, 0, 0, 1)"},
      {"secure, short key", Video(6000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", ownLine}),
       Video(7000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", "a=crypto:1 " + k80 + " inline:" + B64("short")}),
       "SRTP refused, a key is not 30 bytes"},
      {"secure, unknown suite", Video(6000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", "a=crypto:1 NULL_SUITE inline:" + B64(KeyBytes('A'))}),
       Video(7000, "RTP/SAVP", "96", {"a=rtpmap:96 H264/90000", "a=crypto:1 NULL_SUITE inline:" + B64(KeyBytes('a'))}),
       "SRTP refused, unsupported suite NULL_SUITE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    service->Reset();
    platform::logring::Clear();
    VideoSession s;
    auto local = Sdp("10.0.0.1", row.local);
    auto remote = Sdp("10.0.0.2", row.remote);
    EXPECT_EQ(s.Update(*local, *remote, false, SDP_DIRECTION_NONE, false, 0, 0), -1);
    EXPECT_TRUE(LogHas(row.log));
    // All checks run before the first engine call, so a refused Update leaves nothing half set up,
    // and the direction stays unset as well.
    EXPECT_TRUE(EngineOps().empty());
    EXPECT_EQ(s.GetDirection(), -1);
  }
  // Plain RTP needs no keys.
  service->Reset();
  platform::logring::Clear();
  VideoSession s;
  // The crypto lines are there on purpose: the protocol on the m= line decides about SRTP, not the
  // presence of keys.
  auto local = Sdp("10.0.0.1", Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000", ownLine}));
  auto remote = Sdp("10.0.0.2", Video(7000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000", peerLine}));
  ASSERT_EQ(s.Update(*local, *remote, false, SDP_DIRECTION_NONE, false, 0, 0), 0);
  EXPECT_TRUE(LogHas("No need to SetSrtpInfo"));
  EXPECT_EQ(EngineOps(), (Ops{"setConnection", "setCodec"}));
}

TEST_F(VideoSessionTest, ConnectionAndDirection) {
  VideoSession s;
  s.SetSessionId(6);
  auto local = Sdp("10.0.0.1", Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000", "a=sendonly"}));
  // The c= line belongs to the medium and must win over the session address 10.0.0.2.
  auto remote = Sdp("10.0.0.2", Video(7000, "RTP/AVP", "96",
                                      {"c=IN IP4 10.8.8.8", "a=rtpmap:96 H264/90000", "a=recvonly"}));
  ASSERT_EQ(s.Update(*local, *remote, true, SDP_DIRECTION_NONE, false, 2, 0), 0);
  EngineCall connection = service->Last("setConnection");
  // After the session id come the local port, the remote port and the 2 that was passed to Update.
  EXPECT_EQ(connection.ints, (std::vector<long long>{6, 6000, 7000, 2}));
  EXPECT_EQ(connection.texts, (std::vector<std::string>{"10.0.0.1", "10.8.8.8"}));
  EXPECT_EQ(s.GetRemoteAddress(), "10.8.8.8");
  EXPECT_EQ(s.GetLocalRtcpPort(), 6001);
  EXPECT_EQ(s.GetRemoteRtcpPort(), 7001);
  // Our own medium's direction, to the engine and as the current one.
  EXPECT_EQ(service->Last("setCodec").Int(kDirection), 1);
  EXPECT_EQ(s.GetDirection(), 1);
  // -1 stands for no direction; the first Update has nothing earlier to remember.
  EXPECT_EQ(s.GetPreviousDirection(), -1);

  // A given direction wins; the same one again is logged.
  ASSERT_EQ(s.Update(*local, *remote, true, SDP_DIRECTION_SENDRECV, false, 0, 0), 0);
  EXPECT_EQ(s.GetDirection(), 3);
  EXPECT_EQ(s.GetPreviousDirection(), 1);
  // Cleared here so that the line found below can only come from the repeated Update.
  platform::logring::Clear();
  ASSERT_EQ(s.Update(*local, *remote, true, SDP_DIRECTION_SENDRECV, false, 0, 0), 0);
  EXPECT_TRUE(LogHas("VideoSession(6) UpdateDirection(): - same dir(3)"));
  // A declined medium has no direction.
  auto declined = Sdp("10.0.0.1", Video(0, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}));
  // Port 0 is how SDP declines a medium. The call still returns 0, so a caller sees the difference
  // only in the direction.
  EXPECT_EQ(s.UpdateDirection(SdpUtil::getVideoMedium(declined.get()), SDP_DIRECTION_NONE), 0);
  EXPECT_EQ(s.GetDirection(), -1);

  // Reset also clears the ports, the frame size and the remembered previous direction, so the
  // session can be set up afresh.
  s.Reset();
  EXPECT_EQ(s.GetDirection(), -1);
  EXPECT_EQ(s.GetPreviousDirection(), -1);
  EXPECT_EQ(s.GetLocalRtpPort(), 0);
  EXPECT_EQ(s.GetFrameWidth(), 0);
}

TEST_F(VideoSessionTest, StartAndStopHoldTheWakeLockInPairs) {
  auto local = Sdp("10.0.0.1", Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}));
  auto inactive = Sdp("10.0.0.1", Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000", "a=inactive"}));
  const auto& medium = SdpUtil::getVideoMedium(local.get());
  const auto& inactiveMedium = SdpUtil::getVideoMedium(inactive.get());
  // Each step: an action and the holds after it.
  struct Step {
    std::function<int(VideoSession&)> action;
    int result;
    int holds;
  };
  auto start = [](VideoSession& s) { return s.Start(0); };
  auto stop = [](VideoSession& s) { return s.Stop(0); };
  // The failure is scripted inside the action, just before the call it is meant for, so the other
  // steps of the sequence are not affected.
  auto failStart = [&](VideoSession& s) {
    service->Script("startChannel", {-1});
    return s.Start(0);
  };
  auto failStop = [&](VideoSession& s) {
    service->Script("stopChannel", {-1});
    return s.Stop(0);
  };
  auto sendrecv = [&](VideoSession& s) { return s.UpdateDirection(medium, SDP_DIRECTION_NONE); };
  auto toInactive = [&](VideoSession& s) { return s.UpdateDirection(inactiveMedium, SDP_DIRECTION_NONE); };
  struct Sequence {
    const char* name;
    std::vector<Step> steps;
  };
  // A session has at most one hold: a second start adds none, and a failed stop keeps it until a
  // stop succeeds. Inactive refuses a start only when no active direction came before it, even if
  // inactive was set twice; after sendrecv the start goes through.
  const Sequence sequences[] = {
      {"start, stop", {{sendrecv, 0, 0}, {start, 0, 1}, {stop, 0, 0}}},
      {"start twice, stop once", {{sendrecv, 0, 0}, {start, 0, 1}, {start, 0, 1}, {stop, 0, 0}}},
      {"a failed start takes none", {{sendrecv, 0, 0}, {failStart, -1, 0}, {stop, 0, 0}}},
      {"a failed stop keeps it", {{sendrecv, 0, 0}, {start, 0, 1}, {failStop, -1, 1}, {stop, 0, 0}}},
      {"stop without start", {{stop, 0, 0}, {stop, 0, 0}}},
      {"inactive from nothing", {{toInactive, 0, 0}, {start, -1, 0}}},
      {"inactive to inactive", {{toInactive, 0, 0}, {toInactive, 0, 0}, {start, -1, 0}}},
      {"inactive after running", {{sendrecv, 0, 0}, {start, 0, 1}, {toInactive, 0, 1}, {start, 0, 1},
                                  {stop, 0, 0}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    service->Reset();
    platform::wakelock::Reset();
    VideoSession s;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      // Adds the step index to a failure message, since the same action can occur several times in
      // one sequence.
      SCOPED_TRACE(i);
      EXPECT_EQ(sequence.steps[i].action(s), sequence.steps[i].result);
      EXPECT_EQ(Holds(), sequence.steps[i].holds);
    }
    EXPECT_EQ(Holds(), 0);
  }

  // The engine is told the previous and the current direction; inactive from nothing clears it.
  service->Reset();
  VideoSession s;
  // Inactive as the first direction makes the next Start fail, and that Start also sets the
  // direction back to -1.
  s.UpdateDirection(inactiveMedium, SDP_DIRECTION_NONE);
  EXPECT_EQ(s.Start(0), -1);
  EXPECT_EQ(s.GetDirection(), -1);
  EXPECT_TRUE(LogHas("VideoSession::Start - ignore start video media inactive"));
  s.UpdateDirection(medium, SDP_DIRECTION_SENDONLY);
  ASSERT_EQ(s.Start(5), 0);
  // The integers are session, previous direction and current direction. The previous one is -1 and
  // not inactive, because the refused Start cleared it.
  EXPECT_EQ(service->Last("startChannel").ints, (std::vector<long long>{5, -1, 1}));
  // The base operations do nothing.
  EXPECT_EQ(s.Start(), 0);
  EXPECT_EQ(s.Stop(), 0);
  EXPECT_TRUE(LogHas("Start - Do not use this function"));

  // A session that goes away while running gives its hold back.
  {
    VideoSession running;
    running.UpdateDirection(medium, SDP_DIRECTION_SENDRECV);
    ASSERT_EQ(running.Start(1), 0);
    // One hold is from the session above, still running since Start(5), and one is from this
    // session. When the scope ends, the destructor gives back only its own.
    EXPECT_EQ(Holds(), 2);
  }
  EXPECT_EQ(Holds(), 1);
  ASSERT_EQ(s.Stop(5), 0);
  EXPECT_EQ(Holds(), 0);
}

TEST_F(VideoSessionTest, ChannelsCameraTimesAndEvents) {
  VideoSession s;
  s.SetSessionId(3);
  ASSERT_EQ(s.Create(), 0);
  EXPECT_EQ(s.GetChannelId(), 0);
  // The engine's -5 reaches the caller as -1, and the channel id is cleared. The failed attempt
  // uses up no number: the ids run 0, then 1. Note that 0 is a valid channel.
  service->Script("createChannel", {-5});
  EXPECT_EQ(s.Create(), -1);
  EXPECT_EQ(s.GetChannelId(), -1);
  ASSERT_EQ(s.Create(), 0);
  EXPECT_EQ(s.GetChannelId(), 1);
  EXPECT_EQ(s.Delete(), 0);
  EXPECT_EQ(s.GetChannelId(), -1);
  // The adapter answers deletion itself.
  EXPECT_EQ(EngineOps(), (Ops{"createChannel", "createChannel", "createChannel"}));

  // Create with an SDP pair is Create() and Update().
  service->Reset();
  auto local = Sdp("10.0.0.1", Video(6000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}));
  auto remote = Sdp("10.0.0.2", Video(7000, "RTP/AVP", "96", {"a=rtpmap:96 H264/90000"}));
  ASSERT_EQ(s.Create(*local, *remote, false, false, "", 0, false, 0, 0, 0, 0, 0, 0, 0, 0, "", "",
                     "", "", "", "", "", "", 0),
            0);
  EXPECT_EQ(EngineOps(), (Ops{"createChannel", "setConnection", "setCodec"}));
  service->Reset();
  // When the channel cannot be created, Update must not run, so the journal ends with
  // createChannel.
  service->Script("createChannel", {-1});
  EXPECT_EQ(s.Create(*local, *remote, false, false, "", 0, false, 0, 0, 0, 0, 0, 0, 0, 0, "", "",
                     "", "", "", "", "", "", 0),
            -1);
  EXPECT_EQ(EngineOps(), (Ops{"createChannel"}));

  service->Reset();
  EXPECT_EQ(s.StartCamera(1, -1), 0);
  // A camera that fails to stop is not reported: the result is still 0.
  service->Script("StopCamera", {-1});
  EXPECT_EQ(s.StopCamera(), 0);
  EXPECT_EQ(s.SetHeldInfo(3, true, false), 0);
  // Modify returns 0 without an engine call, which is why the list below has no entry for it.
  EXPECT_EQ(s.Modify(1), 0);
  EXPECT_EQ(s.ClearAllSessions(false), 0);
  service->Script("SendGeneralEvent", {-1});
  EXPECT_EQ(s.ClearAllSessions(true), -1);
  EXPECT_TRUE(LogHas("VideoSession::ClearAllSessions: ClearAllSessions failed."));
  EXPECT_EQ(EngineOps(),
            (Ops{"StartCamera", "StopCamera", "SetHeldInfo", "SendGeneralEvent", "SendGeneralEvent"}));
  // The first integer is the flag reversed: ClearAllSessions(false) sends 1 and
  // ClearAllSessions(true) sends 0.
  EXPECT_EQ(service->CallsOf("SendGeneralEvent")[0].ints, (std::vector<long long>{1, 0, 0}));
  EXPECT_EQ(service->CallsOf("SendGeneralEvent")[1].ints, (std::vector<long long>{0, 0, 0}));
  EXPECT_EQ(service->Last("StartCamera").ints, (std::vector<long long>{1, -1}));
  EXPECT_EQ(service->Last("SetHeldInfo").ints, (std::vector<long long>{3, 1, 0}));

  unsigned int rtp = 0;
  unsigned long long ntp = 0;
  // This is the largest NTP value accepted; one more, as set below, makes the call return -1.
  // Other engine failures, such as the scripted -3, are returned as they are.
  service->SetFrameTime(90000, 5000000000000ULL);
  EXPECT_EQ(s.GetLastPlayedFrameTime(&rtp, &ntp), 0);
  EXPECT_EQ(rtp, 90000u);
  service->SetFrameTime(90000, 5000000000001ULL);
  EXPECT_EQ(s.GetLastPlayedFrameTime(&rtp, &ntp), -1);
  service->Script("getLastFrameTime", {-3});
  ntp = 0;
  EXPECT_EQ(s.GetLastPlayedFrameTime(&rtp, &ntp), -3);
  service->SetFrameTime(1234, 4242);
  EXPECT_EQ(s.GetRtcpTimeInfo(&rtp, &ntp), 0);
  EXPECT_EQ(rtp, 1234u);
  EXPECT_EQ(ntp, 4242u);
  EXPECT_EQ(service->Last("getRtcpTimeInfo").ints, (std::vector<long long>{3}));
  EXPECT_EQ(s.SetFramePlayDelay(40), 0);
  EXPECT_EQ(service->Last("setFrameDelayTime").ints, (std::vector<long long>{3, 40}));
  EXPECT_TRUE(LogHas("VideoSession::SetFramePlayDelay: SetVideoPlayDelay(3,40)"));

  // Video-state events reach a registered handler.
  mediatest::Listener listener;
  // The scheduler is started before registering, so that the handler's message can be delivered.
  mediatest::StartScheduler();
  ASSERT_EQ(s.RegisterForVideoState(&listener, 2000), 0);
  ASSERT_TRUE(service->RaiseEvent(3, 117, 3, 0, 0));
  // The event arrives through a queue, so the test waits for it, but for at most five seconds. The
  // 2000 given at registration comes back as the message's what.
  auto seen = listener.seen.Pop(std::chrono::seconds(5));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->what, 2000);
  EXPECT_EQ(seen->record, "video s=3 ev=117 0 0 id=-1");
  // The listener is a local declared after the session and is destroyed first, so it has to be
  // taken off before the test ends.
  s.UnregisterForVideoState(&listener);
}

TEST_F(VideoSessionTest, MediaConfiguration) {
  struct Row {
    int mno;
    bool softphone;
    bool keepAlive;
    SdpDirectionType direction;
    std::vector<long long> sent;  // session, first flag, rtp, keep-alive, rtcp, 1200
  };
  // A softphone sends 8 for both timeouts in place of the configured 20 and 30. Keep-alive is 1
  // when asked for, and also for operator 3 without being asked. The first flag is 1 for sendrecv
  // and sendonly; with recvonly it is 0 for operators 0 and 52 but 1 for operator 3.
  const Row rows[] = {
      {0, false, false, SDP_DIRECTION_RECVONLY, {8, 0, 20, 0, 30, 1200}},
      {1, false, false, SDP_DIRECTION_SENDRECV, {8, 1, 20, 0, 30, 1200}},
      {3, false, false, SDP_DIRECTION_RECVONLY, {8, 1, 20, 1, 30, 1200}},
      {1, true, true, SDP_DIRECTION_SENDONLY, {8, 1, 8, 1, 8, 1200}},
      {52, true, false, SDP_DIRECTION_RECVONLY, {8, 0, 8, 0, 8, 1200}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mno);
    service->Reset();
    sdptest::ProfileSetup setup;
    // The setup must be complete before the harness is built, because the profile is made from it.
    setup.mno = row.mno;
    setup.softphone = row.softphone;
    setup.media.rtpTimeout = 20;
    setup.media.rtcpTimeout = 30;
    sdptest::CreatorHarness harness(setup);
    VideoSession s;
    s.SetSessionId(8);
    ASSERT_EQ(s.SetMediaConfig(harness.profile(), row.keepAlive, row.direction), 0);
    EXPECT_EQ(service->Last("setMediaConfig").ints, row.sent);
  }
  VideoSession s;
  // Without a profile there is nothing to read the timeouts from, so the call is refused.
  EXPECT_EQ(s.SetMediaConfig(nullptr, false, SDP_DIRECTION_SENDRECV), -1);
  sdptest::CreatorHarness harness;
  service->Script("setMediaConfig", {-1});
  EXPECT_EQ(s.SetMediaConfig(harness.profile(), false, SDP_DIRECTION_SENDRECV), -1);
  EXPECT_TRUE(LogHas("VideoSession::SetMediaConfig: SetMediaConfig failed."));
}

}  // namespace
