// The application-processor voice engine adapter against the engine stand-in: start-up per
// operator, the 128-byte codec record with its EVS and channel-aware rules, the audio
// service's codec parameter, channel set-up with a failure at each step, and the reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "media/KvoInterface.h"
#include "platform/android/AudioSystem.h"
#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::CodecArgs;
using mediatest::Listener;
using Engine = QuelmarAudioEngineLib;
using Ops = std::vector<std::string>;

namespace {

// The cast checks no range, so rows can use any operator number directly.
ImsUserProfile::MNO Mno(int id) { return static_cast<ImsUserProfile::MNO>(id); }

// The order counts, because this list is spliced into the exact call sequence that the start-up
// test compares.
const Ops kDeviceInstallers = {
    "KVO_SetWaveInFormatHandler",      "KVO_SetWaveOutFormatHandler",   "KVO_SetWaveInOpenHandler",
    "KVO_SetWaveOutOpenHandler",       "KVO_SetWaveInHandleClearHandler", "KVO_SetWaveInStartHandler",
    "KVO_SetWaveInCloseHandler",       "KVO_SetWaveOutCloseHandler",    "KVO_SetWaveHandleCheckHandler",
    "KVO_SetWaveInHandleCheckHandler", "KVO_SetWaveOutHandleCheckHandler", "KVO_SetWaveReadHandler",
    "KVO_SetWaveWriteHandler",         "KVO_SetRemainChunkHandler"};

struct StartUpRow {
  int mno;
  // Whether the first Initialize also sets the default TOS, independently of the operating mode.
  bool tosDefault;
  int mode;  // -1: none set
};

class KvoStartUpTest : public ::testing::TestWithParam<StartUpRow> {};

// The start-up runs once per process: each row is its own test (and process).
TEST_P(KvoStartUpTest, FirstInitializeStartsTheEngineEveryOneSetsTheMode) {
  KvoInterface* kvo = KvoInterface::GetInstance();
  // The singleton stays initialized for the life of the process. A second row run in the same
  // process would see none of the start-up calls, so it is skipped instead of failing.
  if (kvo->IsInitialized()) GTEST_SKIP() << "the engine starts once per process; run this test alone";
  Engine* engine = GetQuelmarAudioEngineLib();
  engine->Reset();
  const StartUpRow& row = GetParam();
  ASSERT_EQ(kvo->Initialize(Mno(row.mno), 123), 0);
  EXPECT_TRUE(kvo->IsInitialized());
  // The expected order is the engine start, the device callbacks, the optional TOS default, the
  // event handler and last the optional mode. Operator 7 has neither option and so expects 16
  // calls, while operator 2 has both and expects 18.
  Ops want{"KVO_Init"};
  want.insert(want.end(), kDeviceInstallers.begin(), kDeviceInstallers.end());
  if (row.tosDefault) want.push_back("KVO_SetTOSasDefault");
  want.push_back("KVO_SetEventHandler");
  if (row.mode >= 0) want.push_back("KVO_SetOperatingMode");
  EXPECT_EQ(engine->Ops(), want);
  if (row.tosDefault) {
    EXPECT_EQ(engine->Last("KVO_SetTOSasDefault").Int(0), 1);
  }
  if (row.mode >= 0) {
    EXPECT_EQ(engine->Last("KVO_SetOperatingMode").Int(0), row.mode);
  }

  // Later calls set the operating mode only, for the operator of that call.
  engine->ClearCalls();
  ASSERT_EQ(kvo->Initialize(Mno(row.mno), 0), 0);
  // For an operator without a mode, a repeated Initialize makes no engine call and still returns
  // 0.
  EXPECT_EQ(engine->Ops(), row.mode >= 0 ? Ops{"KVO_SetOperatingMode"} : Ops{});
  engine->ClearCalls();
  // Switching operators after start-up works too: whichever row started the engine, operator 8 now
  // selects mode 10.
  ASSERT_EQ(kvo->Initialize(Mno(8), 0), 0);
  EXPECT_EQ(engine->Ops(), Ops{"KVO_SetOperatingMode"});
  EXPECT_EQ(engine->Last("KVO_SetOperatingMode").Int(0), 10);
}

// The two options are covered in all four combinations: operator 1 has only a mode, 3 only the TOS
// default, 2 both and 7 neither.
INSTANTIATE_TEST_SUITE_P(ByOperator, KvoStartUpTest,
                         ::testing::Values(StartUpRow{1, false, 6}, StartUpRow{2, true, 7},
                                           StartUpRow{8, false, 10}, StartUpRow{15, false, 9},
                                           StartUpRow{58, false, 11}, StartUpRow{3, true, -1},
                                           StartUpRow{100, true, -1}, StartUpRow{36, true, -1},
                                           StartUpRow{116, true, -1}, StartUpRow{7, false, -1}),
                         [](const ::testing::TestParamInfo<StartUpRow>& info) {
                           // The operator number has to stay unique among the rows, because it is
                           // what tells the test names apart.
                           return "Operator" + std::to_string(info.param.mno);
                         });

// Tests share the adapter and engine singletons, so SetUp has to work both for the first test of a
// process and for later ones.
class KvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    platform::audio::ResetAudioSystem();
    engine = GetQuelmarAudioEngineLib();
    kvo = KvoInterface::GetInstance();
    // On the first test this starts the engine. Reset has to follow it, or the start-up calls
    // would appear in the exact call lists the tests compare.
    ASSERT_EQ(kvo->Initialize(Mno(0), 0), 0);
    engine->Reset();
  }
  // The engine must be idle before the next SetUp resets the shared state, so that no late event
  // reaches another test.
  void TearDown() override { ASSERT_TRUE(engine->WaitIdle()); }

  // An RTCP port of 0 asks the adapter to derive it as the RTP port plus one, so the defaults give
  // 40001 and 50001.
  int Create(int localPort = 40000, int remotePort = 50000, int localRtcp = 0, int remoteRtcp = 0) {
    return kvo->CreateChannel("192.168.1.20", localPort, "192.168.1.1", remotePort, localRtcp, remoteRtcp,
                              "wifi", true, true);
  }

  Engine* engine = nullptr;
  KvoInterface* kvo = nullptr;
};

TEST(KvoEvsTest, BitRateOfTheLargerRate) {
  struct Row {
    float send, recv;
    int bps;
  };
  // The larger of the two rates is looked up among fixed values, and an unlisted one gives 0
  // instead of the nearest: 25.0 against 1.0 is 0. The value just below 13.2f would miss an exact
  // comparison, so the lookup has to allow for rounding.
  const Row rows[] = {{13.2f, 24.4f, 24400}, {24.4f, 13.2f, 24400}, {5.9f, 0.0f, 5900},   {0.0f, 128.0f, 128000},
                      {8.85f, 6.6f, 8850},   {12.65f, 0.0f, 12650}, {23.05f, 23.85f, 23850}, {14.25f, 0.0f, 14250},
                      {15.85f, 0.0f, 15850}, {18.25f, 0.0f, 18250}, {19.85f, 0.0f, 19850}, {16.4f, 9.6f, 16400},
                      {8.0f, 7.2f, 8000},    {32.0f, 0.0f, 32000},  {48.0f, 0.0f, 48000},  {64.0f, 0.0f, 64000},
                      {96.0f, 0.0f, 96000},  {2.8f, 0.0f, 0},       {0.0f, 0.0f, 0},       {25.0f, 1.0f, 0},
                      // found whatever float rounding the text went through
                      {std::nextafter(13.2f, 0.0f), 0.0f, 13200},
                      {static_cast<float>(std::strtod("23.85", nullptr)), 0.0f, 23850}};
  for (const auto& row : rows)
    EXPECT_EQ(KvoInterface::GetEVSBitrate(row.send, row.recv), row.bps) << row.send << " " << row.recv;
}

TEST(KvoEvsTest, WidestBand) {
  struct Row {
    const char* send;
    const char* recv;
    int band;
  };
  // The widest band named on either side wins, from 0 for nb to 3 for fb. A range counts by its
  // upper end, so "nb-wb" against "nb" is 1. Names are matched in lower case only, which is why
  // "FB" gives -1, just like two empty strings.
  const Row rows[] = {{"wb", "fb", 3},     {"nb-fb", "", 3}, {"swb", "nb", 2}, {"", "nb-swb", 2},
                      {"nb-wb", "nb", 1},  {"", "wb", 1},    {"nb", "", 0},    {"", "", -1},
                      {"FB", "x", -1}};
  for (const auto& row : rows)
    EXPECT_EQ(KvoInterface::GetEVSBw(row.send, row.recv), row.band) << row.send << "/" << row.recv;
}

// Flattens a decoded record to one line, so a mismatch prints all fields together. Nonzero
// reserved bytes add a marker that no expected line contains, which makes the comparison fail. The
// red pair is printed with the payload type first, as in 99/2.
std::string Summary(const Engine::CodecFields& f) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%s type=%d rx=%d freq=%d br=%d ptime=%d dtx=%d maxrx=%d nch=%d b45=%d modeset=%d "
                "evs=[ms=%d hf=%d sbw=%d cmr=%d f72=%d f76=%d aw=%d f100=%d awflag=%d f108=%d off=%d band=%d] "
                "red=%d/%d b126=%d%s",
                f.name.c_str(), f.type, f.rxType, f.freq, f.bitrate, f.ptime, f.dtx, f.maxRxPtime,
                f.nchannel, f.byte45, f.modeset, f.evsModeSwitch, f.hfOnly, f.sendBwRange, f.cmr,
                f.evsFlag72, f.evsFlag76, f.chAwareRecv, f.field100, f.chAwareFlag, f.field108,
                f.chAwareOffset, f.maxBand, f.redPt, f.redLevel, f.field126,
                f.reservedZero ? "" : " RESERVED-NOT-ZERO");
  return line;
}

TEST_F(KvoTest, CodecRecordsAsTheEngineReadsThem) {
  CodecArgs amr;
  amr.codec = "AMR";
  amr.type = 96;
  amr.rx_type = 96;
  amr.freq = 8000;
  amr.bitrate = 12200;
  amr.modeset = 3;
  amr.dtx = 1;
  amr.bDtx = 0;  // EVS values on another codec reach nothing
  amr.bHfOnly = 1;
  amr.iChAwareRecv = 3;
  amr.brSendMax = "24.4";
  amr.sendBw = "fb";
  // Everything except the packetization mode comes from the defaults of CodecArgs, which the
  // expected line shows as AMR-WB with payload types 97 and 98.
  CodecArgs wb;
  wb.packetizationMode = false;
  CodecArgs evs = mediatest::Evs();
  // A value of 3 passes through: it appears as aw and as the offset, and the channel-aware flag is
  // 1.
  evs.iChAwareRecv = 3;
  CodecArgs evs4 = mediatest::Evs();
  // A value of 4 is not accepted as an offset: aw becomes 0, the flag 0 and the offset -1.
  evs4.iChAwareRecv = 4;
  evs4.sendBw = "nb-fb";
  evs4.recvBw = "";
  CodecArgs evs0 = mediatest::Evs();
  // Zero differs from 4 in the flag alone: it is 1 here, while aw is still 0 and the offset still
  // -1.
  evs0.iChAwareRecv = 0;
  evs0.bHfOnly = 1;
  evs0.bEvsModSwitch = 1;
  evs0.sendBw = "nb";
  evs0.recvBw = "";
  // The band decides the frequency when there is one. Both ends narrow to nb, which is band 0, so
  // this 44100 reaches the engine as 8000.
  evs0.freq = 44100;
  CodecArgs evsNone = mediatest::Evs();
  // A negative value gives the same channel-aware fields as 4 does.
  evsNone.iChAwareRecv = -1;
  evsNone.sendBw = "";
  evsNone.recvBw = "";
  // With both bandwidths empty the band is -1 and nothing replaces the frequency, so this
  // arbitrary number has to arrive unchanged.
  evsNone.freq = 12345;
  // The redundancy fields matter for this codec: level 2 and payload type 99 must both arrive, and
  // the engine gets the name TTY instead of t140.
  CodecArgs text;
  text.codec = "t140";
  text.type = 100;
  text.rx_type = 100;
  text.freq = 1000;
  text.bitrate = 0;
  text.red_level = 2;
  text.red_pt = 99;
  text.modeset = 0;
  struct Row {
    const char* what;
    CodecArgs args;
    std::string want;
    // AMR-WB reports the same value as AMR; a text codec reports nothing, which null stands for.
    const char* vowifi;  // the audio service's codec parameter, or null
  };
  const Row rows[] = {
      {"AMR", amr,
       "AMR-NB type=96 rx=96 freq=8000 br=12200 ptime=20 dtx=1 maxrx=240 nch=1 b45=0 modeset=3 "
       "evs=[ms=0 hf=0 sbw=0 cmr=0 f72=0 f76=0 aw=0 f100=0 awflag=0 f108=0 off=0 band=0] red=0/0 b126=30",
       "0:vowifi_codec_type=AMR"},
      {"AMR-WB", wb,
       "AMR-WB type=97 rx=98 freq=16000 br=23850 ptime=20 dtx=0 maxrx=240 nch=1 b45=0 modeset=7 "
       "evs=[ms=0 hf=0 sbw=0 cmr=0 f72=0 f76=0 aw=0 f100=0 awflag=0 f108=0 off=0 band=0] red=0/0 b126=30",
       "0:vowifi_codec_type=AMR"},
      // swb/wb: band 2, so 32000 whatever freq was given; the larger maximum rate
      {"EVS channel-aware 3", evs,
       "EVS type=110 rx=110 freq=32000 br=24400 ptime=20 dtx=1 maxrx=240 nch=1 b45=0 modeset=7 "
       "evs=[ms=0 hf=0 sbw=5 cmr=1 f72=1 f76=1 aw=3 f100=8 awflag=1 f108=1 off=3 band=2] red=0/0 b126=30",
       "0:vowifi_codec_type=EVS"},
      {"EVS channel-aware 4", evs4,
       "EVS type=110 rx=110 freq=48000 br=24400 ptime=20 dtx=1 maxrx=240 nch=1 b45=0 modeset=7 "
       "evs=[ms=0 hf=0 sbw=6 cmr=1 f72=1 f76=1 aw=0 f100=8 awflag=0 f108=1 off=-1 band=3] red=0/0 b126=30",
       "0:vowifi_codec_type=EVS"},
      {"EVS channel-aware 0", evs0,
       "EVS type=110 rx=110 freq=8000 br=24400 ptime=20 dtx=1 maxrx=240 nch=1 b45=0 modeset=7 "
       "evs=[ms=1 hf=1 sbw=0 cmr=1 f72=1 f76=1 aw=0 f100=8 awflag=1 f108=1 off=-1 band=0] red=0/0 b126=30",
       "0:vowifi_codec_type=EVS"},
      {"EVS without bandwidths", evsNone,
       "EVS type=110 rx=110 freq=12345 br=24400 ptime=20 dtx=1 maxrx=240 nch=1 b45=0 modeset=7 "
       "evs=[ms=0 hf=0 sbw=0 cmr=1 f72=1 f76=1 aw=0 f100=8 awflag=0 f108=1 off=-1 band=-1] red=0/0 b126=30",
       "0:vowifi_codec_type=EVS"},
      {"t140 with red", text,
       "TTY type=100 rx=100 freq=1000 br=0 ptime=20 dtx=0 maxrx=240 nch=1 b45=0 modeset=0 "
       "evs=[ms=0 hf=0 sbw=0 cmr=0 f72=0 f76=0 aw=0 f100=0 awflag=0 f108=0 off=0 band=0] red=99/2 b126=30",
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Journal and audio service are emptied for each row, so the counts and last calls below
    // belong to this codec alone.
    engine->ClearCalls();
    platform::audio::ResetAudioSystem();
    ASSERT_EQ(mediatest::SetCodec(kvo, 2, row.args), 0);
    platform::engines::EngineCall call = engine->Last("KVO_SetSendCodec");
    EXPECT_EQ(call.Int(0), 2);
    // The size is asserted before decoding, because the decoder interprets the bytes as a complete
    // 128-byte record.
    ASSERT_EQ(call.bytes.size(), 128u);
    EXPECT_EQ(Summary(Engine::DecodeCodec(call.bytes)), row.want);
    // Comparing the whole list also catches a parameter that is sent twice.
    EXPECT_EQ(platform::audio::FlingerParameters(),
              row.vowifi ? std::vector<std::string>{row.vowifi} : std::vector<std::string>{});
    // Only these two codecs set a packetization mode, and zero such calls are expected for the
    // others.
    bool amrFamily = row.args.codec == "AMR" || row.args.codec == "AMR-WB";
    EXPECT_EQ(engine->CallsOf("KVO_SetPacketizationMode").size(), amrFamily ? 1u : 0u);
    if (amrFamily) {
      auto pm = engine->Last("KVO_SetPacketizationMode");
      EXPECT_EQ(pm.ints, (std::vector<long long>{2, row.args.packetizationMode ? 1 : 0}));
      // The engine knows plain AMR as AMR-NB, so both the mode call and the codec record carry the
      // translated name.
      EXPECT_EQ(pm.Text(0), row.args.codec == "AMR" ? "AMR-NB" : "AMR-WB");
    }
  }
}

TEST_F(KvoTest, CodecLimitsAndRefusals) {
  CodecArgs c;
  // These 18 letters are one too many: the call is refused before anything reaches the engine.
  c.codec = "ABCDEFGHIJKLMNOPQR";
  EXPECT_EQ(mediatest::SetCodec(kvo, 1, c), -1);
  EXPECT_TRUE(engine->Ops().empty());
  // Seventeen letters are accepted, but the record keeps only the first 15, up to the letter O.
  c.codec = "ABCDEFGHIJKLMNOPQ";
  EXPECT_EQ(mediatest::SetCodec(kvo, 1, c), 0);
  EXPECT_EQ(Engine::DecodeCodec(engine->Last("KVO_SetSendCodec").bytes).name, "ABCDEFGHIJKLMNO");

  // A refused packetization mode sends no codec; the codec call's own result is the answer.
  engine->ClearCalls();
  engine->SetLastError(9);
  // The answer is -1 and not the last error 9, which appears in the log only.
  engine->Script("KVO_SetPacketizationMode", {-1});
  c.codec = "AMR";
  EXPECT_EQ(mediatest::SetCodec(kvo, 1, c), -1);
  EXPECT_EQ(engine->Ops(), Ops{"KVO_SetPacketizationMode"});
  EXPECT_TRUE(platform::logring::Contains("SetCodecInfo(): KVO_SetPacketizationMode(1) err:9"));
  // The scripted refusal above served one call, so the packetization mode succeeds this time and
  // the codec step is reached. Its -7 is returned unchanged.
  engine->Script("KVO_SetSendCodec", {-7});
  EXPECT_EQ(mediatest::SetCodec(kvo, 1, c), -7);
  // The audio service down: the codec still reaches the engine.
  platform::audio::SetAudioFlingerReady(false);
  platform::audio::ResetAudioSystem();
  // The service is marked as down again after the reset, so the state holds whether or not the
  // reset restores it.
  platform::audio::SetAudioFlingerReady(false);
  EXPECT_EQ(mediatest::SetCodec(kvo, 1, mediatest::Evs()), 0);
  EXPECT_TRUE(platform::audio::FlingerParameters().empty());
}

TEST_F(KvoTest, CreateChannelOrderAndSixteenBitPorts) {
  ASSERT_EQ(Create(70000, 50000), 0);
  EXPECT_EQ(engine->Ops(), (Ops{"KVO_CreateChannel", "KVO_SetSendIP", "KVO_SetSendPort", "KVO_SetRTCPSendPort",
                                "KVO_SetRecPort", "KVO_SetRTCPRecPort", "KVO_EnableCIQ"}));
  // The engine takes the remote address first and the local one second, the reverse of the order
  // in CreateChannel.
  EXPECT_EQ(engine->Last("KVO_SetSendIP").texts,
            (std::vector<std::string>{"192.168.1.1", "192.168.1.20"}));
  EXPECT_EQ(engine->Last("KVO_SetRTCPSendPort").Int(1), 50001);
  // Receive ports are cut to 16 bits: 70000 arrives as 4464. The RTCP port is derived from the
  // full number and then cut, giving 4465.
  EXPECT_EQ(engine->Last("KVO_SetRecPort").Int(1), 70000 & 0xffff);
  EXPECT_EQ(engine->Last("KVO_SetRTCPRecPort").Int(1), 70001 & 0xffff);
  EXPECT_EQ(engine->Last("KVO_EnableCIQ").ints, (std::vector<long long>{0, 1}));
  engine->ClearCalls();
  // The engine numbers channels from 0, so this second one is 1. Explicit RTCP ports replace the
  // derived ones.
  ASSERT_EQ(Create(40000, 50000, 40005, 50005), 1);
  EXPECT_EQ(engine->Last("KVO_SetRTCPSendPort").Int(1), 50005);
  EXPECT_EQ(engine->Last("KVO_SetRTCPRecPort").Int(1), 40005);

  const std::pair<const char*, const char*> steps[] = {
      {"KVO_SetSendIP", "KVO_SetSendIP 4"},         {"KVO_SetSendPort", "KVO_SetSendPort 4"},
      {"KVO_SetRTCPSendPort", "KVO_SetRTCPSendPort 4"}, {"KVO_SetRecPort", "KVO_SetRecPort 4"},
      {"KVO_SetRTCPRecPort", "KVO_SetRTCPRecPort 4"}, {"KVO_EnableCIQ", "KVO_EnableCIQ 4"}};
  // Each step after the creation fails once. The engine already holds a channel by then, so the
  // adapter has to delete it, or it would stay behind with no owner.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.first);
    mediatest::ExpectFailedStepDeletesTheChannel(*engine, step.first, 4,
                                                 std::string("CreateChannel(): ") + step.second,
                                                 [&] { return Create(); });
  }
  engine->Reset();
  // When the creation itself fails there is no channel to delete, so no further engine call may
  // follow.
  engine->Script("KVO_CreateChannel", {-1});
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(engine->Ops(), Ops{"KVO_CreateChannel"});
}

TEST_F(KvoTest, UpdateChannelFailureAtEachStepKeepsTheChannel) {
  const char* steps[] = {"KVO_SetSendIP",  "KVO_SetSendPort",    "KVO_SetRTCPSendPort",
                         "KVO_SetRecPort", "KVO_SetRTCPRecPort", "KVO_ReconfigIPPort"};
  // The steps match those of a creation except for the last, which reconfigures the existing
  // channel in place of creating one and enabling CIQ.
  ASSERT_EQ(kvo->UpdateChannel(3, 1, "192.168.1.20", 41000, "192.168.1.1", 51000, 0, 0), 0);
  EXPECT_EQ(engine->Ops(), Ops(std::begin(steps), std::end(steps)));
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    // Unlike a failed creation, a failed update must not delete the channel, because it existed
    // before the call and its owner may go on using it.
    mediatest::ExpectFailedStepKeepsTheChannel(*engine, step, [&] {
      return kvo->UpdateChannel(3, 1, "192.168.1.20", 41000, "192.168.1.1", 51000, 0, 0);
    });
  }
}

TEST_F(KvoTest, RtcpIsOffOnlyWhenBothBandwidthsAreZero) {
  struct Row {
    int rr, rs, enable;
  };
  // Negative bandwidths count as not zero. A test for positive values would turn RTCP off for the
  // pair -1 and -1, where the engine must see it enabled. The numbers themselves are passed on
  // unchanged.
  const Row rows[] = {{0, 0, 0}, {-1, -1, 1}, {-1, 0, 1}, {0, -1, 1}, {1000, 0, 1}, {0, 250, 1}};
  for (const auto& row : rows) {
    engine->ClearCalls();
    EXPECT_EQ(kvo->SetRtcpOnCall(1, row.rr, row.rs), 0);
    EXPECT_EQ(engine->Ops(), Ops{"KVO_EnableRTCPOnCall"});  // no Echolocate on this engine
    EXPECT_EQ(engine->Last("KVO_EnableRTCPOnCall").ints,
              (std::vector<long long>{1, row.enable, row.rr, row.rs}));
  }
  engine->Script("KVO_EnableRTCPOnCall", {-1});
  EXPECT_EQ(kvo->SetRtcpOnCall(1, 1, 1), -1);
}

TEST_F(KvoTest, ChannelOperationsAndTheirFailures) {
  unsigned short sizes[4] = {1, 2, 3, 4};
  // The 30 letters match the length given in the srtp row, which leaves out the terminating zero.
  char key[] = "KEYKEYKEYKEYKEYKEYKEYKEYKEYKEY";
  unsigned int rtp = 0;
  unsigned long long ntp = 0;
  struct Row {
    const char* what;
    const char* op;
    std::function<int()> call;
    // The operations fall into two groups: some answer with the engine's last error, 66, and
    // others with a plain -1. Callers see the difference, so each row fixes which one applies.
    int fails;  // with last error 66
    // The full list of engine calls in the failing run, including any cleanup: a refused start is
    // followed by a stop.
    Ops calls;
  };
  const Row rows[] = {
      {"start", "KVO_StartFDSR", [&] { return kvo->StartChannel(1, 3, false); }, -1,
       {"KVO_StartFDSR", "KVO_StopFDSR"}},
      {"stop", "KVO_StopFDSR", [&] { return kvo->StopChannel(1); }, -1, {"KVO_StopFDSR"}},
      {"delete", "KVO_DeleteChannel", [&] { return kvo->DeleteChannel(1); }, -1, {"KVO_DeleteChannel"}},
      {"modify", "KVO_SetVEStatus", [&] { return kvo->ModifyChannel(1, 2); }, -1, {"KVO_SetVEStatus"}},
      {"dtmf", "KVO_SendDTMF", [&] { return kvo->SendDtmf(1, 4); }, 66, {"KVO_SendDTMF"}},
      {"srtp", "KVO_EnableSRTP", [&] { return kvo->EnableSRTP(1, 2, 1, key, 30); }, 66, {"KVO_EnableSRTP"}},
      {"rtp timeout", "KVO_SetRTPTimeout", [&] { return kvo->SetRtpTimeout(1, 20); }, 66,
       {"KVO_SetRTPTimeout"}},
      {"rtcp timeout", "KVO_SetRTCPTimeout", [&] { return kvo->SetRtcpTimeout(1, 25); }, 66,
       {"KVO_SetRTCPTimeout"}},
      {"xr", "KVO_EnableRTCPXR", [&] { return kvo->SetRtcpXr(1, 1, 2, 3, 4, sizes); }, -1,
       {"KVO_EnableRTCPXR"}},
      {"voice time", "KVO_GetRXVoiceTime", [&] { return kvo->GetLastPlayedVoiceTime(1, &rtp, &ntp); }, 66,
       {"KVO_GetRXVoiceTime"}},
      {"play delay", "KVO_SetPlayOutOffset", [&] { return kvo->SetVoicePlayDelay(1, 60); }, 66,
       {"KVO_SetPlayOutOffset"}},
      {"net id", "KVO_SetNetID", [&] { return kvo->SetNetId(1, 100); }, -1, {"KVO_SetNetID"}},
      {"tos", "KVO_SetTOS", [&] { return kvo->SetTOS(1, 0xb8); }, -1, {"KVO_SetTOS"}},
      // The payload type goes to the engine; its refusal is not a failure here.
      {"dtmf payload", "KVO_SetDTMFPayloadType", [&] { return kvo->SetDtmfCodecInfo(1, 101, 100, 8000); }, 0,
       {"KVO_SetDTMFPayloadType"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    engine->ResetScripts();
    EXPECT_EQ(row.call(), 0);
    // Only the first call is compared in the successful run, since the list may include cleanup
    // that only a failure triggers.
    EXPECT_EQ(engine->Ops().front(), row.calls.front());
    engine->ResetScripts();
    // The error and the refusal are set after the reset, which would otherwise clear the script
    // before it is used.
    engine->SetLastError(66);
    engine->Script(row.op, {-1});
    EXPECT_EQ(row.call(), row.fails);
    EXPECT_EQ(engine->Ops(), row.calls);
  }
  engine->ResetScripts();
  engine->SetRxVoiceTime(777, 123456789ULL);
  // The engine's voice time must reach both outputs, including the 64-bit one, without being cut
  // or swapped.
  ASSERT_EQ(kvo->GetLastPlayedVoiceTime(1, &rtp, &ntp), 0);
  EXPECT_EQ(rtp, 777u);
  EXPECT_EQ(ntp, 123456789ULL);
  kvo->SetDtmfCodecInfo(1, 101, 100, 8000);
  // Only the send payload type 101 is forwarded; the receive type 100 and the rate 8000 do not
  // appear in the call.
  EXPECT_EQ(engine->Last("KVO_SetDTMFPayloadType").ints, (std::vector<long long>{1, 101}));
  kvo->SetRtcpXr(1, 1, 2, 3, 4, sizes);
  // The four block sizes follow the scalar arguments in array order.
  EXPECT_EQ(engine->Last("KVO_EnableRTCPXR").ints, (std::vector<long long>{1, 1, 2, 3, 4, 1, 2, 3, 4}));
  kvo->SetNetId(1, 100);
  EXPECT_TRUE(platform::logring::Contains("SetNetId(): Ch = 1, SetNetId = 100"));
  // The srtp row ran once successfully and once refused, so this covers the log lines of both
  // paths: key material must not appear in either.
  for (const auto& line : platform::logring::Snapshot()) EXPECT_EQ(line.text.find("KEYKEY"), std::string::npos);
}

TEST_F(KvoTest, CallQualityPcm) {
  struct Row {
    int mode, enable;
    const char* op;  // null: no engine call
    std::vector<long long> ints;
  };
  // Mode 1 records to the file and mode 0 plays it as the microphone, with enable choosing start
  // or stop. Any other mode, such as 2, answers 0 without an engine call.
  const Row rows[] = {{1, 1, "KVO_StartRecording", {5, 0, 0}},
                      {1, 0, "KVO_StopRecording", {5, 0}},
                      {0, 1, "KVO_PlayPCMAsMicrophone", {5, 0, 0}},
                      {0, 0, "KVO_StopPlayingFileAsMicrophone", {5}},
                      {2, 1, nullptr, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + "/" + std::to_string(row.enable));
    engine->ResetScripts();
    EXPECT_EQ(kvo->UpdateLoretPcm(5, row.mode, row.enable, "/sdcard/loret.pcm"), 0);
    // This row has no operation to script, so it ends before the failure part.
    if (!row.op) {
      EXPECT_TRUE(engine->Ops().empty());
      continue;
    }
    EXPECT_EQ(engine->Ops(), Ops{row.op});
    EXPECT_EQ(engine->Last(row.op).ints, row.ints);
    // The stop calls carry no path, so there is no text to compare for them.
    if (row.enable) {
      EXPECT_EQ(engine->Last(row.op).Text(0), "/sdcard/loret.pcm");
    }
    engine->SetLastError(12);
    engine->Script(row.op, {-1});
    // A failure gives the engine's last error, 12, instead of the -1 that the engine returned.
    EXPECT_EQ(kvo->UpdateLoretPcm(5, row.mode, row.enable, "/sdcard/loret.pcm"), 12);
  }
}

TEST_F(KvoTest, OperationsThisEngineHasNoUseFor) {
  char text[] = "hi";
  int a = 0;
  EXPECT_EQ(kvo->InitializeSim(), 0);
  EXPECT_EQ(kvo->InitEngine(0, 1), 0);
  EXPECT_EQ(kvo->SetPdnInfo("1.2.3.4", "ims", true), 0);
  EXPECT_EQ(kvo->SendNotiInfo(text, 2), 0);
  kvo->SendSignalingInfo(1);
  EXPECT_EQ(kvo->SendSimInfo(1), 0);
  EXPECT_EQ(kvo->SendACBInfo(1), 0);
  EXPECT_EQ(kvo->SetCallOptions(1, true), 0);
  EXPECT_EQ(kvo->EnableAVSync(1, true), 0);
  EXPECT_EQ(kvo->SetLoretMetrics(1), 0);
  kvo->SetCSTuneAway(1);
  EXPECT_EQ(kvo->SendText(1, text, 2), 0);
  EXPECT_EQ(kvo->GetNetworkInfo(1, a, a, a, a, a, a, text), 0);
  EXPECT_EQ(kvo->SetRefreshPani(), 0);
  EXPECT_EQ(kvo->IsCpImsRegiAvailable(), 0);
  // Checked once after all the calls, this also covers the ones without a result, which have
  // nothing else to compare.
  EXPECT_TRUE(engine->Ops().empty());
  EXPECT_TRUE(kvo->IsInitialized());
}

TEST_F(KvoTest, EveryMediaEventIsTranslatedOrDropped) {
  // The reports reach the listener through the scheduler, so it has to run before any event is
  // raised.
  mediatest::StartScheduler();
  Listener l;
  // The numbers are chosen here and come back at the front of each expected line. Codes 301 and
  // 306 are registered although no row expects them, so a wrongly routed event would show up.
  kvo->RegisterForRtpRtcpTimeout(&l, 300);
  kvo->RegisterForRtpStatsNoti(&l, 302);
  kvo->RegisterForRtpLossRateNoti(&l, 303);
  kvo->RegisterForDtmfReceive(&l, 301);
  kvo->RegisterForRtcpFrametimeNoti(&l, 306);
  // The report holds two 32-bit values and a 16-bit one; the last two bytes stay zero. The second
  // value, 0x10002, must arrive as 65538, which a 16-bit read would turn into 2.
  std::vector<uint8_t> stats(12, 0);
  uint32_t w0 = 7, w1 = 0x10002;
  uint16_t w2 = 0;
  std::memcpy(stats.data(), &w0, 4);
  std::memcpy(stats.data() + 4, &w1, 4);
  std::memcpy(stats.data() + 8, &w2, 2);
  // The layout is an integer, two floats and an integer of four bytes each. The values differ, so
  // swapped fields change the expected line.
  std::vector<uint8_t> loss(16, 0);
  int32_t lost = 3, jitter = 9;
  float r1 = 1.5f, r2 = 0.25f;
  std::memcpy(loss.data(), &lost, 4);
  std::memcpy(loss.data() + 4, &r1, 4);
  std::memcpy(loss.data() + 8, &r2, 4);
  std::memcpy(loss.data() + 12, &jitter, 4);
  struct Row {
    int event;
    std::vector<uint8_t> report;
    std::string want;
  };
  // Four events share one timeout message and keep their own number in it. The last row repeats
  // event 78 with an empty report, which must be dropped and not read past its end. Event 72 shows
  // that a report of a valid size does not make an unknown event acceptable.
  const Row rows[] = {{28, {}, "300 timeout ch=9 ev=28"},
                      {29, {}, "300 timeout ch=9 ev=29"},
                      {31, {}, "300 timeout ch=9 ev=31"},
                      {61, {}, "300 timeout ch=9 ev=61"},
                      {32, stats, "302 stats ch=9 7 65538 0"},
                      {78, loss, "303 loss ch=9 3 1.50 0.25 9"},
                      {62, {}, ""},
                      {72, stats, ""},
                      {100, std::vector<uint8_t>(72, 0), ""},
                      {78, {}, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.event);
    // The log is emptied per row, so a drop message found below was written for this event.
    platform::logring::Clear();
    ASSERT_TRUE(engine->RaiseMediaEvent(9, row.event, row.report));
    // The order matters: first the engine finishes raising the event, then the fence lets the
    // listener's pending messages through, and only then is the list drained. Draining earlier
    // could miss a report or mistake a late one for a drop.
    ASSERT_TRUE(engine->WaitIdle());
    ASSERT_TRUE(l.Fence());
    auto got = l.Drain();
    // A dropped event delivers nothing and becomes the empty string, so one comparison serves both
    // outcomes.
    std::string line = got.empty() ? "" : std::to_string(got[0].what) + " " + got[0].record;
    EXPECT_EQ(line, row.want);
    if (row.want.empty()) {
      // A drop has to leave a trace with the channel and event number.
      EXPECT_TRUE(platform::logring::Contains("HandleMediaEvent(): do not handle channel=9, event=" +
                                              std::to_string(row.event)));
    }
  }
}

}  // namespace
