// The modem voice engine adapter against the engine stand-in: start-up, codec records read
// back at the engine's offsets, channel set-up with a failure at each step, RTCP and
// Echolocate, and the translation of every engine report.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "media/DromoInterface.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "runtime/Log.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::CodecArgs;
using mediatest::Listener;
using Engine = DromoAudioEngineClient;
using Ops = std::vector<std::string>;

namespace {

ImsUserProfile::MNO Mno(int id) { return static_cast<ImsUserProfile::MNO>(id); }

class DromoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    platform::properties::ClearAll();
    client = GetDromoAudioEngineClient();
    client->Reset();
    dromo = DromoInterface::GetInstance();
    ASSERT_EQ(dromo->Initialize(Mno(2), 7), 0);
    ASSERT_EQ(dromo->InitEngine(1, 7), 0);
    client->ClearCalls();
  }
  void TearDown() override { ASSERT_TRUE(client->WaitIdle()); }

  // Back to an engine never started, so that Initialize runs its whole sequence.
  void Uninitialize() {
    dromo->InitEngine(0, -1);
    client->Reset();
  }

  int Create(bool streamType = false, int localRtcp = 0, int remoteRtcp = 0) {
    return dromo->CreateChannel("10.0.0.1", 40000, "10.9.9.9", 50000, localRtcp, remoteRtcp, "ims",
                                true, streamType);
  }

  Engine* client = nullptr;
  DromoInterface* dromo = nullptr;
};

TEST_F(DromoTest, StartUpRunsOnceAndThenOnlyKeepsTheOperator) {
  Uninitialize();
  ASSERT_EQ(dromo->Initialize(Mno(5), 9), 0);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_Init", "KVO_InitSecondaryRILDClient", "KVO_SetEngineInit",
                                "KVO_SetTimeRef", "KVO_GetLastModemTime",
                                "KVO_SetDataBearerEventHandler", "KVO_SetRRCConnectionEventHandler",
                                "KVO_SetEventHandler", "KVO_SetVoLTESimInfoEventHandler"}));
  EXPECT_EQ(client->Last("KVO_SetEngineInit").ints, (std::vector<long long>{1, 9}));
  EXPECT_TRUE(dromo->IsInitialized());
  EXPECT_TRUE(platform::logring::Contains("DromoInterface::Initialize success"));
  // The time reference is the wall clock in milliseconds.
  struct timeval now {};
  gettimeofday(&now, nullptr);
  long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
  EXPECT_EQ(client->Last("KVO_SetTimeRef").Int(0), 0);
  EXPECT_LT(std::llabs(client->Last("KVO_SetTimeRef").Int(1) - ms), 60000);

  client->ClearCalls();
  ASSERT_EQ(dromo->Initialize(Mno(3), 1), 0);
  EXPECT_TRUE(client->Ops().empty());
  dromo->SetRtcpOnCall(0, 1, 1);
  EXPECT_TRUE(platform::logring::Contains("DromoInterface::SetRtcpOnCall(): mMno 3"));
  // The engine argument of the full start stays.
  dromo->InitEngine(1, -1);
  EXPECT_EQ(client->Last("KVO_SetEngineInit").ints, (std::vector<long long>{1, 9}));
}

TEST_F(DromoTest, StartUpFailures) {
  struct Row {
    const char* failing;
    long long result;
    Ops tail;  // the calls from the failing one on
    int want;
  };
  const Row rows[] = {
      {"KVO_SetEngineInit", 1, {"KVO_SetEngineInit", "KVO_Terminate"}, -1},
      {"KVO_SetDataBearerEventHandler", -1, {"KVO_SetDataBearerEventHandler"}, -1},
      {"KVO_SetRRCConnectionEventHandler", -1, {"KVO_SetRRCConnectionEventHandler"}, -1},
      {"KVO_SetEventHandler", -1, {"KVO_SetEventHandler"}, -1},
      {"KVO_SetVoLTESimInfoEventHandler", -1, {"KVO_SetVoLTESimInfoEventHandler"}, -1},
      // The second modem client is optional.
      {"KVO_InitSecondaryRILDClient", 1, {}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing);
    Uninitialize();
    platform::logring::Clear();
    client->Script(row.failing, {row.result});
    EXPECT_EQ(dromo->Initialize(Mno(2), 4), row.want);
    EXPECT_EQ(dromo->IsInitialized(), row.want == 0);
    Ops ops = client->Ops();
    if (row.want != 0) {
      ASSERT_GE(ops.size(), row.tail.size());
      EXPECT_EQ(Ops(ops.end() - static_cast<long>(row.tail.size()), ops.end()), row.tail);
    } else {
      EXPECT_EQ(ops.size(), 9u);
      EXPECT_TRUE(platform::logring::Contains("Initialize(): RILD Client2 is not initialized"));
    }
  }
}

TEST_F(DromoTest, InitEngineAndSimStartUp) {
  // -1 is the stored argument; 0 switches the engine off.
  ASSERT_EQ(dromo->InitEngine(0, -1), 0);
  EXPECT_EQ(client->Last("KVO_SetEngineInit").ints, (std::vector<long long>{0, 7}));
  EXPECT_FALSE(dromo->IsInitialized());
  ASSERT_EQ(dromo->InitEngine(1, 12), 0);
  ASSERT_EQ(dromo->InitEngine(1, -1), 0);
  EXPECT_EQ(client->Last("KVO_SetEngineInit").ints, (std::vector<long long>{1, 12}));
  client->Script("KVO_SetEngineInit", {5});
  EXPECT_EQ(dromo->InitEngine(1, 3), -1);
  EXPECT_EQ(client->Ops().back(), "KVO_Terminate");
  // Not stored after a failure.
  dromo->InitEngine(1, -1);
  EXPECT_EQ(client->Last("KVO_SetEngineInit").ints, (std::vector<long long>{1, 12}));

  // SIM start-up starts the client only while the engine is down.
  client->ClearCalls();
  EXPECT_EQ(dromo->InitializeSim(), 0);
  EXPECT_EQ(client->Ops(),
            (Ops{"KVO_Init", "KVO_InitSecondaryRILDClient", "KVO_SetVoLTESimInfoEventHandler"}));
  ASSERT_EQ(dromo->Initialize(Mno(2), 7), 0);
  client->ClearCalls();
  client->Script("KVO_SetVoLTESimInfoEventHandler", {-1});
  EXPECT_EQ(dromo->InitializeSim(), -1);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_SetVoLTESimInfoEventHandler"}));
}

TEST(DromoEvsTest, BitRateCodesByRate) {
  struct Row {
    float kbps;
    int code;
  };
  const Row rows[] = {{5.9f, 1},    {7.2f, 2},    {8.0f, 3},    {9.6f, 4},    {13.2f, 5},
                      {16.4f, 7},   {24.4f, 8},   {32.0f, 9},   {48.0f, 10},  {64.0f, 11},
                      {96.0f, 12},  {128.0f, 13}, {6.6f, 14},   {8.85f, 15},  {12.65f, 16},
                      {14.25f, 17}, {15.85f, 18}, {18.25f, 19}, {19.85f, 20}, {23.05f, 21},
                      {23.85f, 22}, {2.8f, 0},    {6.0f, 0},    {0.0f, 0},    {-5.9f, 0},
                      {13.3f, 0},   {1.0e30f, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(DromoInterface::GetEVSBitrate(row.kbps), row.code) << row.kbps;
  EXPECT_EQ(DromoInterface::GetEVSBitrate(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(DromoInterface::GetEVSBitrate(std::numeric_limits<float>::infinity()), 0);
}

// A rate that went through text or arithmetic is a float a step or two away from the literal.
TEST(DromoEvsTest, RatesAreFoundWhateverFloatRoundingTheyWentThrough) {
  struct Row {
    float kbps;
    int code;
  };
  const Row rows[] = {
      {std::nextafter(13.2f, 14.0f), 5},
      {std::nextafter(23.85f, 0.0f), 22},
      {static_cast<float>(1265 / 100.0), 16},
      {static_cast<float>(std::strtod("8.85", nullptr)), 15},
      {12.65f * 10.0f / 10.0f, 16},
      {1.0f + 13.85f - 1.0f + 0.0f, 0},  // still not a rate
  };
  for (const auto& row : rows)
    EXPECT_EQ(DromoInterface::GetEVSBitrate(row.kbps), row.code) << row.kbps;
}

TEST(DromoEvsTest, BandwidthCodes) {
  const std::pair<const char*, int> rows[] = {{"nb", 1},    {"wb", 2},     {"swb", 3},   {"fb", 4},
                                              {"nb-wb", 5}, {"nb-swb", 6}, {"nb-fb", 7}, {"", 0},
                                              {"NB", 0},    {"wb-fb", 0}};
  for (const auto& row : rows)
    EXPECT_EQ(DromoInterface::GetEVSBw(row.first), row.second) << row.first;
}

std::string Summary(const Engine::CodecFields& f) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%s type=%d freq=%d br=%d ptime=%d dtx=%d maxrx=%d nch=%d fixed=%d pm=%d red=%d/%d "
                "modeset=%d rx=%d "
                "evs=[%d %d %d %d %d %d aw=%d cmr=%d br=%d,%d,%d,%d bw=%d,%d def=%d,%d]%s",
                f.name.c_str(), f.type, f.freq, f.bitrate, f.ptime, f.dtx, f.maxRxPtime, f.nchannel,
                f.fixedRate, f.packetizationMode, f.redLevel, f.redPt, f.modeset, f.rxType, f.bDtx,
                f.bDtxRecv, f.bHfOnly, f.bEvsModSwitch, f.bChSend, f.bChRecv, f.chAwareRecv, f.cmr,
                f.brSendMin, f.brSendMax, f.brRecvMin, f.brRecvMax, f.sendBwRange, f.recvBwRange,
                f.defaultBr, f.defaultBw, f.reservedZero ? "" : " RESERVED-NOT-ZERO");
  return line;
}

TEST_F(DromoTest, CodecRecordsAsTheEngineReadsThem) {
  CodecArgs amr;
  amr.codec = "AMR";
  amr.type = 96;
  amr.rx_type = 96;
  amr.freq = 8000;
  amr.bitrate = 12200;
  amr.modeset = 3;
  amr.packetizationMode = true;
  amr.max_rx_ptime = 200;
  // EVS values on another codec reach nothing.
  amr.bDtx = 1;
  amr.bHfOnly = 1;
  amr.iCmr = 5;
  amr.brSendMax = "24.4";
  amr.sendBw = "fb";
  CodecArgs wb;  // AMR-WB, octet-align off
  wb.packetizationMode = false;
  wb.dtx = 1;
  CodecArgs evs = mediatest::Evs();
  CodecArgs evsHf = mediatest::Evs();
  evsHf.bHfOnly = 1;
  evsHf.iChAwareRecv = -1;
  evsHf.iCmr = -1;
  evsHf.brSendMax = "128";
  evsHf.brRecvMax = "bad";
  evsHf.sendBw = "";
  CodecArgs text;
  text.codec = "t140";
  text.type = 100;
  text.rx_type = 100;
  text.freq = 1000;
  text.red_level = 2;
  text.red_pt = 99;
  text.packetizationMode = true;
  struct Row {
    const char* what;
    CodecArgs args;
    std::string want;
  };
  const Row rows[] = {
      {"AMR", amr,
       "AMR-NB type=96 freq=8000 br=12200 ptime=20 dtx=0 maxrx=200 nch=1 fixed=0 pm=1 red=0/0 "
       "modeset=3 rx=96 "
       "evs=[0 0 0 0 0 0 aw=0 cmr=0 br=0,0,0,0 bw=0,0 def=0,0]"},
      {"AMR-WB", wb,
       "AMR-WB type=97 freq=16000 br=23850 ptime=20 dtx=1 maxrx=240 nch=1 fixed=0 pm=0 red=0/0 "
       "modeset=7 rx=98 "
       "evs=[0 0 0 0 0 0 aw=0 cmr=0 br=0,0,0,0 bw=0,0 def=0,0]"},
      {"EVS", evs,
       "EVS type=110 freq=16000 br=13200 ptime=20 dtx=0 maxrx=240 nch=1 fixed=0 pm=2 red=0/0 "
       "modeset=7 rx=110 "
       "evs=[1 1 0 0 0 0 aw=0 cmr=1 br=1,8,4,5 bw=6,2 def=5,3]"},
      {"EVS header-full", evsHf,
       "EVS type=110 freq=16000 br=13200 ptime=20 dtx=0 maxrx=240 nch=1 fixed=0 pm=1 red=0/0 "
       "modeset=7 rx=110 "
       "evs=[1 1 1 0 0 0 aw=-1 cmr=-1 br=1,13,4,0 bw=0,2 def=5,3]"},
      {"t140 with red", text,
       "t140 type=100 freq=1000 br=23850 ptime=20 dtx=0 maxrx=240 nch=1 fixed=0 pm=0 red=2/99 "
       "modeset=7 rx=100 "
       "evs=[0 0 0 0 0 0 aw=0 cmr=0 br=0,0,0,0 bw=0,0 def=0,0]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    client->ClearCalls();
    ASSERT_EQ(mediatest::SetCodec(dromo, 4, row.args), 0);
    EXPECT_EQ(client->Ops(), (Ops{"KVO_SetSendCodec", "KVO_SetCodecInCallOptions"}));
    platform::engines::EngineCall call = client->Last("KVO_SetSendCodec");
    EXPECT_EQ(call.Int(0), 4);
    ASSERT_EQ(call.bytes.size(), 112u);
    EXPECT_EQ(Summary(Engine::DecodeCodec(call.bytes)), row.want);
  }
}

TEST_F(DromoTest, CodecNameLimits) {
  struct Row {
    std::string name;
    int want;
    std::string engineName;  // "" when the engine is not called
  };
  const Row rows[] = {
      {"ABCDEFGHIJKLMNOPQR", -1, ""},               // 18
      {"ABCDEFGHIJKLMNOPQ", 0, "ABCDEFGHIJKLMNO"},  // 17, cut to 15
      {"ABCDEFGHIJKLMNOP", 0, "ABCDEFGHIJKLMNO"},   // 16
      {"ABCDEFGHIJKLMNO", 0, "ABCDEFGHIJKLMNO"},    // 15
      {"", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client->ClearCalls();
    CodecArgs c;
    c.codec = row.name;
    EXPECT_EQ(mediatest::SetCodec(dromo, 1, c), row.want);
    auto calls = client->CallsOf("KVO_SetSendCodec");
    if (row.want < 0) {
      EXPECT_TRUE(client->Ops().empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    auto fields = Engine::DecodeCodec(calls[0].bytes);
    EXPECT_EQ(fields.name, row.engineName);
    EXPECT_TRUE(fields.reservedZero);
  }
}

TEST_F(DromoTest, CodecEngineRefusals) {
  for (const char* op : {"KVO_SetSendCodec", "KVO_SetCodecInCallOptions"}) {
    client->ClearCalls();
    client->Script(op, {-1});
    EXPECT_EQ(mediatest::SetCodec(dromo, 1, CodecArgs{}), -1) << op;
    EXPECT_EQ(client->Ops().back(), op);
  }
}

TEST_F(DromoTest, CreateChannelOrderAndAddresses) {
  int channel = Create();
  ASSERT_EQ(channel, 0);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_SetPdnIp", "KVO_CreateChannel", "KVO_SetCIQ", "KVO_SetSendIP",
                                "KVO_SetSendPort", "KVO_SetRTCPSendPort", "KVO_SetRecPort",
                                "KVO_SetRTCPRecPort", "KVO_SetStreamType", "KVO_ReconfigIPPort"}));
  auto pdn = client->Last("KVO_SetPdnIp");
  EXPECT_EQ(pdn.texts, (std::vector<std::string>{"10.0.0.1", "lte_ims"}));
  EXPECT_EQ(pdn.ints, (std::vector<long long>{1, 7}));
  EXPECT_EQ(client->Last("KVO_SetCIQ").ints, (std::vector<long long>{0, 1}));
  EXPECT_EQ(client->Last("KVO_SetSendIP").texts,
            (std::vector<std::string>{"10.9.9.9", "10.0.0.1"}));
  EXPECT_EQ(client->Last("KVO_SetSendPort").Int(1), 50000);
  // RTCP ports 0 are the RTP ports + 1.
  EXPECT_EQ(client->Last("KVO_SetRTCPSendPort").Int(1), 50001);
  EXPECT_EQ(client->Last("KVO_SetRecPort").Int(1), 40000);
  EXPECT_EQ(client->Last("KVO_SetRTCPRecPort").Int(1), 40001);
  EXPECT_EQ(client->Last("KVO_SetStreamType").Int(1), 1);

  client->ClearCalls();
  EXPECT_EQ(Create(true, 40010, 50020), 1);
  EXPECT_EQ(client->Last("KVO_SetRTCPSendPort").Int(1), 50020);
  EXPECT_EQ(client->Last("KVO_SetRTCPRecPort").Int(1), 40010);
  EXPECT_EQ(client->Last("KVO_SetStreamType").Int(1), 2);
  // A refused stream type does not stop the set-up.
  client->Script("KVO_SetStreamType", {-1});
  EXPECT_EQ(Create(), 2);
}

TEST_F(DromoTest, CreateChannelFailureAtEachStepDeletesTheChannel) {
  struct Row {
    const char* op;
    const char* line;  // logged with the last error, "" for lines without it
  };
  const Row rows[] = {
      {"KVO_SetCIQ", "CreateChannel(): SetXq Failed 77"},
      {"KVO_SetSendIP", "CreateChannel(): KVO_SetSendIP 77"},
      {"KVO_SetSendPort", "CreateChannel(): KVO_SetSendPort 77"},
      {"KVO_SetRTCPSendPort", "CreateChannel(): KVO_SetRTCPSendPort 77"},
      {"KVO_SetRecPort", "CreateChannel(): KVO_SetRecPort 77"},
      {"KVO_SetRTCPRecPort", "CreateChannel(): KVO_SetRTCPRecPort 77"},
      {"KVO_ReconfigIPPort", "CreateChannel(): Reconfig ip and port failed."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op);
    mediatest::ExpectFailedStepDeletesTheChannel(*client, row.op, 77, row.line,
                                                 [&] { return Create(); });
    EXPECT_EQ(client->Last("KVO_DeleteChannel").Int(0), 0);
  }
  // Without the PDN address nothing is created.
  client->Reset();
  client->Script("KVO_SetPdnIp", {-1});
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_SetPdnIp"}));
}

TEST_F(DromoTest, AFailedCreateRestartsTheEngineOnceWithOperatorZero) {
  dromo->Initialize(Mno(2), 7);
  client->Script("KVO_CreateChannel", {-1});
  EXPECT_EQ(Create(), 0);
  Ops ops = client->Ops();
  Ops want{"KVO_SetPdnIp",
           "KVO_CreateChannel",
           "KVO_Init",
           "KVO_InitSecondaryRILDClient",
           "KVO_SetEngineInit",
           "KVO_SetTimeRef",
           "KVO_GetLastModemTime",
           "KVO_SetDataBearerEventHandler",
           "KVO_SetRRCConnectionEventHandler",
           "KVO_SetEventHandler",
           "KVO_SetVoLTESimInfoEventHandler",
           "KVO_SetPdnIp",
           "KVO_CreateChannel",
           "KVO_SetCIQ"};
  ASSERT_GE(ops.size(), want.size());
  EXPECT_EQ(Ops(ops.begin(), ops.begin() + static_cast<long>(want.size())), want);
  EXPECT_EQ(client->Last("KVO_SetEngineInit").ints, (std::vector<long long>{1, 7}));
  EXPECT_TRUE(
      platform::logring::Contains("CreateChannel(): Create channel failed. Try EngineInit."));
  EXPECT_TRUE(dromo->IsInitialized());
  dromo->SetRtcpOnCall(0, -1, -1);
  EXPECT_TRUE(platform::logring::Contains("SetRtcpOnCall(): mMno 0"));

  struct Row {
    std::vector<std::pair<const char*, long long>> script;
    const char* line;
    size_t creates;
  };
  const Row failures[] = {
      {{{"KVO_CreateChannel", -1}, {"KVO_CreateChannel", -1}},
       "Create channel failed at 2nd try.",
       2},
      {{{"KVO_CreateChannel", -1}, {"KVO_SetPdnIp", 0}, {"KVO_SetPdnIp", -1}},
       "Set pdn ip failed at 2nd try.",
       1},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.line);
    client->Reset();
    for (const auto& s : row.script) client->Script(s.first, {s.second});
    EXPECT_EQ(Create(), -1);
    EXPECT_EQ(client->CallsOf("KVO_CreateChannel").size(), row.creates);
    EXPECT_TRUE(client->CallsOf("KVO_DeleteChannel").empty());
    EXPECT_TRUE(platform::logring::Contains(row.line));
  }
}

TEST_F(DromoTest, UpdateChannelFailureAtEachStepKeepsTheChannel) {
  const char* steps[] = {"KVO_SetSendIP",  "KVO_SetSendPort",    "KVO_SetRTCPSendPort",
                         "KVO_SetRecPort", "KVO_SetRTCPRecPort", "KVO_ReconfigIPPort"};
  ASSERT_EQ(dromo->UpdateChannel(5, 99, "10.0.0.2", 41000, "10.8.8.8", 51000, 0, 0), 0);
  EXPECT_EQ(client->Ops(), Ops(std::begin(steps), std::end(steps)));
  EXPECT_EQ(client->Last("KVO_SetRTCPSendPort").ints, (std::vector<long long>{5, 51001}));
  EXPECT_EQ(client->Last("KVO_SetRTCPRecPort").ints, (std::vector<long long>{5, 41001}));
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    mediatest::ExpectFailedStepKeepsTheChannel(*client, step, [&] {
      return dromo->UpdateChannel(5, 0, "10.0.0.2", 41000, "10.8.8.8", 51000, 41003, 51003);
    });
  }
}

// RTCP stays on unless the SDP turns both bandwidths to 0: an SDP without b=RR/RS (-1) gets
// the default rates, and the call's RTCP supervision then has reports to watch.
TEST_F(DromoTest, RtcpIsOffOnlyWhenBothBandwidthsAreZero) {
  struct Row {
    int rr, rs, enable;
  };
  const Row rows[] = {{0, 0, 0},    {-1, -1, 1}, {0, -1, 1},    {-1, 0, 1},
                      {2000, 0, 1}, {0, 500, 1}, {800, 2400, 1}};
  for (const auto& row : rows) {
    client->ClearCalls();
    EXPECT_EQ(dromo->SetRtcpOnCall(3, row.rr, row.rs), 0);
    EXPECT_EQ(client->Last("KVO_EnableRTCPOnCall").ints,
              (std::vector<long long>{3, row.enable, row.rr, row.rs}))
        << row.rr << "/" << row.rs;
  }
}

TEST_F(DromoTest, EcholocateByBoardAndOperator) {
  struct Row {
    const char* board;  // null: unset
    int mno;
    int enabled;
  };
  const Row rows[] = {{nullptr, 2, 1},  {"qcom", 2, 1},  {"VESPRAN", 2, 0}, {"VESPRAN_x9", 2, 0},
                      {"VESPRA", 2, 1}, {nullptr, 3, 0}, {"VESPRAN", 3, 0}, {"vespran", 2, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.board ? row.board : "(unset)") + " mno " +
                 std::to_string(row.mno));
    platform::properties::ClearAll();
    if (row.board) platform::properties::Set("ril.modem.board", row.board);
    dromo->Initialize(Mno(row.mno), 7);
    client->ClearCalls();
    EXPECT_EQ(dromo->SetRtcpOnCall(1, -1, -1), 0);
    EXPECT_EQ(client->Last("KVO_EnableEcholocate").ints, (std::vector<long long>{1, row.enabled}));
  }
  // A refused Echolocate still leaves RTCP on; a refused RTCP goes no further.
  client->Script("KVO_EnableEcholocate", {-1});
  client->SetLastError(31);
  EXPECT_EQ(dromo->SetRtcpOnCall(1, 1, 1), 0);
  EXPECT_TRUE(platform::logring::Contains("SetRtcpOnCall(): error 31, but go on"));
  client->ClearCalls();
  client->Script("KVO_EnableRTCPOnCall", {-1});
  EXPECT_EQ(dromo->SetRtcpOnCall(1, 1, 1), -1);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_EnableRTCPOnCall"}));
}

TEST_F(DromoTest, ChannelOperationsAndTheirFailures) {
  struct Row {
    const char* what;
    const char* op;
    std::function<int()> call;
    int fails;  // result when `op` fails (last error 55)
    Ops calls;  // engine calls on failure
  };
  unsigned short sizes[4] = {10, 20, 30, 40};
  char key[] = "0123456789abcdef0123456789abcd";
  const Row rows[] = {
      {"start",
       "KVO_StartFDSR",
       [&] { return dromo->StartChannel(2, 3, true); },
       -1,
       {"KVO_StartFDSR", "KVO_StopFDSR"}},
      {"stop", "KVO_StopFDSR", [&] { return dromo->StopChannel(2); }, -1, {"KVO_StopFDSR"}},
      {"delete",
       "KVO_DeleteChannel",
       [&] { return dromo->DeleteChannel(2); },
       -1,
       {"KVO_DeleteChannel"}},
      {"modify",
       "KVO_SetVEStatus",
       [&] { return dromo->ModifyChannel(2, 4); },
       -1,
       {"KVO_SetVEStatus"}},
      {"dtmf", "KVO_SendDTMF", [&] { return dromo->SendDtmf(2, 11); }, 55, {"KVO_SendDTMF"}},
      {"srtp",
       "KVO_EnableSRTP",
       [&] { return dromo->EnableSRTP(2, 1, 2, key, 30); },
       55,
       {"KVO_EnableSRTP"}},
      {"dtmf codec",
       "KVO_SetDTMFOptions",
       [&] { return dromo->SetDtmfCodecInfo(2, 101, 100, 70000); },
       -1,
       {"KVO_SetDTMFOptions"}},
      {"rtp timeout",
       "KVO_SetRTPTimeout",
       [&] { return dromo->SetRtpTimeout(2, 20); },
       -1,
       {"KVO_SetRTPTimeout"}},
      {"rtcp timeout",
       "KVO_SetRTCPTimeout",
       [&] { return dromo->SetRtcpTimeout(2, 30); },
       -1,
       {"KVO_SetRTCPTimeout"}},
      {"xr",
       "KVO_EnableXR",
       [&] { return dromo->SetRtcpXr(2, 1, 0x7f, 0x3, 2, sizes); },
       -1,
       {"KVO_EnableXR"}},
      {"call options",
       "KVO_SetInCallOptions",
       [&] { return dromo->SetCallOptions(2, true); },
       -1,
       {"KVO_SetInCallOptions"}},
      {"av sync",
       "KVO_EnableAVSyncOnCall",
       [&] { return dromo->EnableAVSync(2, true); },
       -1,
       {"KVO_EnableAVSyncOnCall"}},
      {"av sync options",
       "KVO_SetInCallOptions",
       [&] { return dromo->EnableAVSync(2, true); },
       -1,
       {"KVO_EnableAVSyncOnCall", "KVO_SetInCallOptions"}},
      {"play delay",
       "KVO_SetFrameDelay",
       [&] { return dromo->SetVoicePlayDelay(2, -40); },
       -1,
       {"KVO_SetFrameDelay"}},
      {"refresh pani",
       "KVO_SetRefreshPani",
       [&] { return dromo->SetRefreshPani(); },
       -1,
       {"KVO_SetRefreshPani"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    client->ResetScripts();
    EXPECT_EQ(row.call(), 0);
    EXPECT_EQ(client->Ops().front(), row.calls.front());
    client->ResetScripts();
    client->SetLastError(55);
    client->Script(row.op, {-1});
    EXPECT_EQ(row.call(), row.fails);
    EXPECT_EQ(client->Ops(), row.calls);
  }
  // Arguments as the engine takes them.
  client->ResetScripts();
  dromo->SendDtmf(2, 11);
  EXPECT_EQ(client->Last("KVO_SendDTMF").ints, (std::vector<long long>{11, 2}));
  dromo->SetDtmfCodecInfo(2, 101, 100, 70000);
  EXPECT_EQ(client->Last("KVO_SetDTMFOptions").ints,
            (std::vector<long long>{2, 101, 100, 0, 70000 & 0xffff}));
  dromo->SetRtcpXr(2, 1, 0x7f, 0x3, 2, sizes);
  EXPECT_EQ(client->Last("KVO_EnableXR").ints,
            (std::vector<long long>{2, 1, 0x7f, 0x3, 2, 10, 20, 30, 40}));
  dromo->SetVoicePlayDelay(2, -40);
  EXPECT_EQ(client->Last("KVO_SetFrameDelay").Int(1), -40);
  client->ClearCalls();
  dromo->EnableAVSync(2, true);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_EnableAVSyncOnCall", "KVO_SetInCallOptions", "KVO_SetTimeRef",
                                "KVO_GetLastModemTime"}));
  // The SRTP key reaches the engine and no log line.
  dromo->EnableSRTP(2, 1, 2, key, 30);
  EXPECT_EQ(client->Last("KVO_EnableSRTP").bytes, std::vector<uint8_t>(key, key + 30));
  for (const auto& line : platform::logring::Snapshot())
    EXPECT_EQ(line.text.find("0123456789"), std::string::npos);
}

TEST_F(DromoTest, SignallingSimAndAccessBarringInformation) {
  char line[] = "12:00:00.000>INVITE:1 INVITE";
  EXPECT_EQ(dromo->SendNotiInfo(line, static_cast<int>(std::strlen(line))), 0);
  EXPECT_EQ(dromo->SendNotiInfo(nullptr, 4), -1);
  dromo->SendSignalingInfo(2);
  EXPECT_EQ(dromo->SendSimInfo(1), 0);
  EXPECT_EQ(dromo->SendACBInfo(3), 0);
  EXPECT_EQ(dromo->SetLoretMetrics(1), 0);
  client->Script("KVO_SendIPC", {-3});
  EXPECT_EQ(dromo->IsCpImsRegiAvailable(), -3);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_NotiInfo", "KVO_SignalingInfo", "KVO_SimInfo",
                                "KVO_SIPInfoForACB", "KVO_SetLoretLogMetric", "KVO_SendIPC"}));
  EXPECT_EQ(client->Last("KVO_NotiInfo").Text(0), line);
  EXPECT_EQ(client->Last("KVO_SignalingInfo").Int(0), 2);
  EXPECT_EQ(client->Last("KVO_SIPInfoForACB").Int(0), 3);
  EXPECT_EQ(client->Last("KVO_SendIPC").bytes, std::vector<uint8_t>{1});
  // Operations the modem engine has no use for reach nothing.
  client->ClearCalls();
  EXPECT_EQ(dromo->UpdateLoretPcm(1, 1, 1, "/sdcard/x.pcm"), 0);
  EXPECT_EQ(dromo->SetNetId(1, 100), 0);
  EXPECT_EQ(dromo->SetTOS(1, 0xb8), 0);
  EXPECT_EQ(dromo->SendText(1, line, 3), 0);
  EXPECT_TRUE(client->Ops().empty());
}

TEST_F(DromoTest, TuneAwayStartsTheClientOnlyWhenTheEngineIsDown) {
  dromo->SetCSTuneAway(1);
  EXPECT_EQ(client->Ops(), (Ops{"KVO_SetCSTuneAway"}));
  Uninitialize();
  client->Script("KVO_InitSecondaryRILDClient", {1});
  dromo->SetCSTuneAway(0);
  EXPECT_EQ(client->Ops(),
            (Ops{"KVO_Init", "KVO_InitSecondaryRILDClient", "KVO_SetCSTuneAway", "KVO_Terminate"}));
  EXPECT_EQ(client->Last("KVO_SetCSTuneAway").Int(0), 0);
  EXPECT_TRUE(platform::logring::Contains("SetCSTuneAway(): RILD Client2 is not initialized"));
}

TEST_F(DromoTest, FrameTimeAndNetworkInformation) {
  Engine::_KVO_RTCPReport report{};
  report.rtpTimestamp = 0xdeadbeef;
  report.ntpMs = 0x123456789abcULL;
  client->SetFrameTimeReport(report);
  unsigned int rtp = 0;
  unsigned long long ntp = 0;
  ASSERT_EQ(dromo->GetLastPlayedVoiceTime(4, &rtp, &ntp), 0);
  EXPECT_EQ(rtp, 0xdeadbeefu);
  EXPECT_EQ(ntp, 0x123456789abcULL);
  client->Script("KVO_GetLastFrameTime", {-1});
  EXPECT_EQ(dromo->GetLastPlayedVoiceTime(4, &rtp, &ntp), -1);

  Engine::_KVO_NetworkInfoReport info{};
  info.plmn = 45005;
  info.plmn_len = 5;
  info.act = 0x7;
  info.tac = 0x1a2b;
  info.lac = 0x3c4d;
  info.cellid = 0x0badcafe;
  std::memcpy(info.uati, "UATI-SECRET-0123456789X", 23);
  client->SetNetworkInfoReport(info);
  int plmn = 0, len = 0, act = 0, tac = 0, lac = 0, cell = 0;
  char uati[24] = {};
  ASSERT_EQ(dromo->GetNetworkInfo(1, plmn, len, act, tac, lac, cell, uati), 0);
  EXPECT_EQ(client->Last("KVO_GetNetworkInfo").Int(0), 1);
  EXPECT_EQ(std::vector<int>({plmn, len, act, tac, lac, cell}),
            std::vector<int>({45005, 5, 7, 0x1a2b, 0x3c4d, 0x0badcafe}));
  EXPECT_EQ(std::string(uati), "UATI-SECRET-0123456789X");
  // The subscriber's location stays out of the log.
  for (const auto& line : platform::logring::Snapshot()) {
    EXPECT_EQ(line.text.find("UATI-SECRET"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("badcafe"), std::string::npos) << line.text;
  }
  client->Script("KVO_GetNetworkInfo", {-1});
  EXPECT_EQ(dromo->GetNetworkInfo(1, plmn, len, act, tac, lac, cell, uati), -1);
}

class DromoEventTest : public DromoTest {
 protected:
  void SetUp() override {
    DromoTest::SetUp();
    mediatest::StartScheduler();
    dromo->RegisterForDedicatedBearer(&l, 113);
    dromo->RegisterForRrcConnectionEvent(&l, 204);
    dromo->RegisterForRtpRtcpTimeout(&l, 200);
    dromo->RegisterForDtmfReceive(&l, 201);
    dromo->RegisterForRtpStatsNoti(&l, 202);
    dromo->RegisterForRtcpFrametimeNoti(&l, 206);
    dromo->RegisterForRtpLossRateNoti(&l, 203);
    dromo->RegisterForTextReceive(&l, 205);
    dromo->RegisterForVoLTESimInfo(&l, 207);
  }

  // What reached the listener for one report: "<event number> <record>", or "" for nothing.
  std::string After(bool raised) {
    EXPECT_TRUE(raised);
    EXPECT_TRUE(client->WaitIdle());
    EXPECT_TRUE(l.Fence());
    auto got = l.Drain();
    if (got.empty()) return "";
    EXPECT_EQ(got.size(), 1u);
    return std::to_string(got[0].what) + " " + got[0].record;
  }

  Listener l;
};

std::vector<uint8_t> Words(std::initializer_list<std::pair<size_t, uint32_t>> words, size_t size) {
  std::vector<uint8_t> out(size, 0);
  for (const auto& w : words) std::memcpy(out.data() + w.first, &w.second, 4);
  return out;
}

TEST_F(DromoEventTest, EveryMediaEventIsTranslatedOrDropped) {
  std::vector<uint8_t> stats = Words({{0, 0x01020304}, {4, 0x00050006}, {8, 0x0001}}, 12);
  std::vector<uint8_t> dtmf = Words({{0, 0x00410305}, {4, 0x0000ab09}}, 8);
  // NTP 100 s and a half, RTP timestamp 16000.
  std::vector<uint8_t> rtcp = Words({{48, 100}, {52, 0x80000000u}, {56, 16000}}, 72);
  std::vector<uint8_t> rtcpMax = Words({{48, 0xffffffffu}, {52, 0xffffffffu}, {56, 1}}, 72);
  struct Row {
    int event;
    std::vector<uint8_t> report;
    std::string want;
  };
  const Row rows[] = {
      {28, {}, "200 timeout ch=6 ev=28"},
      {29, {}, "200 timeout ch=6 ev=29"},
      {31, {}, "200 timeout ch=6 ev=31"},
      {61, {}, "200 timeout ch=6 ev=61"},
      {62, {}, "200 timeout ch=6 ev=62"},
      {32, stats, "202 stats ch=6 16909060 327686 1"},
      {72, dtmf, "201 dtmf ch=6 0x410305 43785"},
      {100, rtcp, "206 frametime ch=6 rtp=16000 ntp=100500"},
      {100, rtcpMax, "206 frametime ch=6 rtp=1 ntp=4294967295999"},
      {30, {}, ""},
      {78, stats, ""},
      {0, {}, ""},
      {101, rtcp, ""},
      {32, {}, ""},  // a report without its record
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.event);
    platform::logring::Clear();
    EXPECT_EQ(After(client->RaiseMediaEvent(6, row.event, row.report)), row.want);
    EXPECT_TRUE(platform::logring::Contains("HandleMediaEvent(): Channel=6, event=" +
                                            std::to_string(row.event)));
    if (row.want.empty()) {
      EXPECT_TRUE(platform::logring::Contains(
          "DromoInterface::HandleMediaEvent: do not handle channel=6, event=" +
          std::to_string(row.event)));
    }
  }
}

TEST_F(DromoEventTest, RrcAndSimReports) {
  EXPECT_EQ(After(client->RaiseRrcEvent(0, 120)), "204 rrc 1");
  EXPECT_EQ(After(client->RaiseRrcEvent(0, 121)), "204 rrc 2");
  EXPECT_EQ(After(client->RaiseRrcEvent(0, 119)), "204 rrc 0");
  EXPECT_EQ(After(client->RaiseSimInfoEvent(0, 1, 3)), "207 sim 3");
  EXPECT_EQ(After(client->RaiseSimInfoEvent(0, 1, -1)), "207 sim -1");
}

Engine::stKVO_DedicatedBearer Bearer(int pdn, int filters) {
  Engine::stKVO_DedicatedBearer b{};
  b.pdnType = pdn;
  b.qci = 1;
  b.state = 2;
  b.maxBitRateDl = 128;
  b.maxBitRateUl = 64;
  b.bearerId = 6;
  b.filterCount = filters;
  for (int i = 0; i < Engine::kMaxBearerFilters; ++i) {
    b.filters[i].direction = 0x11;
    b.filters[i].localPortStart = static_cast<uint16_t>(40000 + i);
    b.filters[i].localPortEnd = static_cast<uint16_t>(40001 + i);
    b.filters[i].remotePortStart = static_cast<uint16_t>(50000 + i);
    b.filters[i].remotePortEnd = static_cast<uint16_t>(50001 + i);
  }
  return b;
}

TEST_F(DromoEventTest, BearerPdnNames) {
  const std::pair<int, const char*> rows[] = {
      {0, "unknown"}, {1, "internet"}, {2, "ims"},     {3, "emergency"}, {4, "embms"},
      {5, "xcap"},    {6, "epdg"},     {7, "unknown"}, {9, "unknown"},   {-1, "unknown"}};
  for (const auto& row : rows) {
    std::string want =
        std::string("113 bearer id=6 pdn=") + row.second + " qci=1 state=2 count=0 dl=128 ul=64 []";
    EXPECT_EQ(After(client->RaiseBearerEvent(1, 3, Bearer(row.first, 0))), want) << row.first;
  }
}

TEST_F(DromoEventTest, BearerFiltersAndDirections) {
  auto b = Bearer(2, 4);
  const uint32_t dirs[] = {0x11, 0x10, 0x03, 0xf2};
  for (int i = 0; i < 4; ++i) b.filters[i].direction = dirs[i];
  EXPECT_EQ(After(client->RaiseBearerEvent(1, 3, b)),
            "113 bearer id=6 pdn=ims qci=1 state=2 count=4 dl=128 ul=64 "
            "[1:40000-40001/50000-50001,0:40001-40002/50001-50002,2:40002-40003/50002-50003,"
            "2:40003-40004/50003-50004]");
  EXPECT_TRUE(platform::logring::Contains("add iptype_filter_dir 17"));
  // The record holds 16 filters; a larger count reads no further.
  std::string many = After(client->RaiseBearerEvent(1, 3, Bearer(2, 40)));
  EXPECT_NE(many.find("count=40"), std::string::npos);
  EXPECT_NE(many.find("1:40015-40016/50015-50016]"), std::string::npos);
  EXPECT_EQ(std::count(many.begin(), many.end(), ':'), 16);
  EXPECT_NE(After(client->RaiseBearerEvent(1, 3, Bearer(2, -3))).find("count=-3 dl=128 ul=64 []"),
            std::string::npos);
}

TEST(DedicatedBearerDataTest, DefaultIsADeletedBearerAndDumpSaysSo) {
  zeltest::SetTestLogLevel(2);
  platform::logring::Clear();
  DedicatedBearerData d;
  EXPECT_EQ(mediatest::Describe(&d), "bearer id=-1 pdn=unkown qci=0 state=3 count=0 dl=0 ul=0 []");
  EXPECT_FALSE(d.IsActive());
  d.Dump();
  EXPECT_TRUE(platform::logring::Contains(
      "id=-1 pdn=unkown qci=0 type=3 disabled mMaxBitRateDl=0 mMaxBitRateUl=0"));
  d.mState = 1;
  d.mFilters.push_back({1, 10, 11, 20, 21});
  d.mFilterCount = 1;
  d.Dump();
  EXPECT_TRUE(platform::logring::Contains("type=1 enabled"));
  EXPECT_TRUE(platform::logring::Contains("Filter : 1"));
  EXPECT_TRUE(platform::logring::Contains("local 10 11 remote 20 21"));
}

}  // namespace
