// Engine and bearer reports at the call manager: which call gets each (by its engine channel),
// what the host is told, the local DTMF tone with its duration bounds, and the reports that
// find no call.
#include "media/AudioEventData.h"
#include "media/AudioInterfaceFactory.h"
#include "platform/android/ToneGenerator.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/SystemRecords.h"
#include "runtime/records/UAProfileData.h"
#include "tests/call/OutgoingCallFixture.h"

namespace calltest {
namespace {

namespace audio = platform::audio;

class CallManagerEngineTest : public OutgoingCallFixture {
 protected:
  void SetUp() override {
    OutgoingCallFixture::SetUp();
    static bool added = false;
    if (added) return;
    added = true;
    host.AddCopier([](ImsData& record, HostRecord& out) {
      if (auto* r = dynamic_cast<RrcConnectionEvent*>(&record)) {
        out.fields["rrc"] = std::to_string(static_cast<int>(r->mEvent));
        return true;
      }
      if (auto* r = dynamic_cast<DTMFDataEvent*>(&record)) {
        out.fields["line"] = std::to_string(r->mTone) + " " + std::to_string(r->mValue) + " " +
                             std::to_string(r->mDuration) + " " + std::to_string(r->mFlag);
        return true;
      }
      if (auto* r = dynamic_cast<RtpLossRateNoti*>(&record)) {
        out.fields["line"] = std::to_string(r->mChannel) + " " + std::to_string(r->mRate1) + " " +
                             std::to_string(r->mRate2) + " " + std::to_string(r->mValue);
        return true;
      }
      if (auto* r = dynamic_cast<TextDataEvent*>(&record)) {
        out.fields["text"] = r->mText;
        out.fields["length"] = std::to_string(r->mLength);
        return true;
      }
      if (auto* r = dynamic_cast<EcholocateData*>(&record)) {
        const auto& m = r->mRtp;
        out.fields["line"] = std::to_string(r->mValue) + " " + std::to_string(r->mType) + " [" +
                             m.mStr1 + "|" + m.mStr2 + "|" + m.mStr3 + "|" + m.mStr4 + "|" +
                             m.mStr5 + "|" + m.mStr6 + "|" + m.mStr7 + "]";
        return true;
      }
      return false;
    });
  }

  // A report as the engine adapters deliver it.
  void Report(int event, std::unique_ptr<Object> record, int arg = 0) {
    SendEventMessage(CreateEventMessageUptr(Manager(), event, std::move(record), arg));
    Drain();
  }

  // A connected call of the operator on session 7; its engine channel.
  int ConnectedChannel(unsigned mno) {
    const int handle = Ua(mno);
    EXPECT_GT(handle, 0);
    Connect(handle);
    int channel = -1;
    OnScheduler([&] { channel = S()->GetAudioChannel(); });
    EXPECT_GE(channel, 0);
    host.Clear();
    platform::logring::Clear();
    return channel;
  }

  // The sessions that handled the event since the log was cleared.
  std::vector<int> SessionsThatGot(int event) {
    std::vector<int> out;
    const std::string tail = " " + std::to_string(event);
    for (int id : {7, 8, 9, 20}) {
      const std::string needle = "HandleEvent(): :(" + std::to_string(id) + ") ";
      for (auto& line : platform::logring::Snapshot()) {
        const std::string& t = line.text;
        if (t.find(needle) != std::string::npos && t.size() >= tail.size() &&
            t.compare(t.size() - tail.size(), tail.size(), tail) == 0) {
          out.push_back(id);
          break;
        }
      }
    }
    return out;
  }
};

TEST_F(CallManagerEngineTest, BearerCopiesReachEverySessionAndDeregistrationOnlyItsProfile) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  OnScheduler([&] {
    Session(8)->SetProfileHandle(handle);
    Session(8)->mState = CONNECTED;
    Session(9)->SetProfileHandle(handle + 100);
    Session(9)->mState = CONNECTED;
  });
  platform::logring::Clear();
  Report(CallManager::EVENT_DEDICATED_BEARER, std::make_unique<DedicatedBearerData>());
  EXPECT_EQ(SessionsThatGot(1002), (std::vector<int>{7, 8, 9})) << "idle ones too, not the idle conference";

  platform::logring::Clear();
  Report(CallManager::EVENT_DEREGISTERED, std::make_unique<PrimitiveData<int>>(handle));
  EXPECT_EQ(SessionsThatGot(1101), std::vector<int>{8});
}

TEST_F(CallManagerEngineTest, EngineChangeGoesToTheProfilesCallsAndIsKept) {
  const int handle = Ua(12);
  ASSERT_GT(handle, 0);
  OnScheduler([&] {
    Session(7)->SetProfileHandle(handle);
    Session(7)->mState = CONNECTED;
  });
  platform::logring::Clear();
  Report(CallManager::EVENT_UPDATE_AUDIO_INTERFACE,
         std::make_unique<AudioInterfaceData>(-1, handle, "KVO"));
  EXPECT_EQ(SessionsThatGot(1400), std::vector<int>{7});
  OnScheduler([&] {
    EXPECT_EQ(Manager()->GetAudioInterface(), AudioInterfaceFactory::GetAudioInterface("KVO"));
  });
  Report(CallManager::EVENT_UPDATE_AUDIO_INTERFACE,
         std::make_unique<AudioInterfaceData>(-1, handle, "DROMO"));
  OnScheduler([&] {
    EXPECT_EQ(Manager()->GetAudioInterface(), AudioInterfaceFactory::GetAudioInterface("DROMO"));
  });
  // A missing record changes nothing.
  platform::logring::Clear();
  OnScheduler([&] { Manager()->DoUpdateAudioInterface(nullptr); });
  EXPECT_TRUE(Logged("data is null"));
}

TEST_F(CallManagerEngineTest, RrcStateReachesTheHost) {
  struct Row {
    int reported;
    int notified;
  } rows[] = {{1, 1}, {2, 2}, {0, 0}, {3, 0}, {-1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reported);
    host.Clear();
    Report(CallManager::EVENT_RRC_CONNECTION, std::make_unique<RrcConnectionData>(row.reported));
    auto all = NotificationsOf(10017);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Int("rrc"), row.notified);
  }
}

TEST_F(CallManagerEngineTest, RtpTimeoutGoesToTheChannelsCallOrSwitchesAnOrphanModemOff) {
  const int channel = ConnectedChannel(12);
  Report(CallManager::EVENT_RTP_RTCP_TIMEOUT_DROMO,
         std::make_unique<RtpRtcpTimeoutData>(channel, 28));
  EXPECT_EQ(SessionsThatGot(1200), std::vector<int>{7});

  // With every call idle, a report for a channel of no call.
  ResetCalls();
  auto* client = GetDromoAudioEngineClient();
  ASSERT_NE(client, nullptr);
  struct Row {
    int event;
    bool switchedOff;
  } rows[] = {{CallManager::EVENT_RTP_RTCP_TIMEOUT_DROMO, true},
              {CallManager::EVENT_RTP_RTCP_TIMEOUT_KVO, false},
              {CallManager::EVENT_RTP_RTCP_TIMEOUT_NURT, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    client->ClearCalls();
    platform::logring::Clear();
    Report(row.event, std::make_unique<RtpRtcpTimeoutData>(41, 28));
    EXPECT_TRUE(Logged("41 was already disconnected channel trigger delete channel"));
    EXPECT_TRUE(SessionsThatGot(1200).empty());
    const auto off = client->Last("KVO_SetEngineInit");
    EXPECT_EQ(off.op.empty(), !row.switchedOff);
    if (row.switchedOff) {
      EXPECT_EQ(off.Int(0), 0);
    }
  }
}

TEST_F(CallManagerEngineTest, ReceivedDtmfPlaysItsToneWithinTheBoundsAndTellsTheHost) {
  struct Row {
    const char* name;
    unsigned mno;
    int code;
    int duration;
    const char* tone;  // nullptr: no tone
    bool notified;
  } rows[] = {
      {"short", 12, 5, 30, " tone=5 duration=65", true},
      {"long", 12, 5, 5000, " tone=5 duration=2000", true},
      {"in bounds", 12, 11, 160, " tone=11 duration=160", true},
      {"abnormal code", 12, 20, 100, " tone=0 duration=100", true},
      {"abnormal code, operator 122", 122, 20, 100, nullptr, false},
      {"abnormal code, operator 149", 149, 16, 100, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetCalls();
    const int channel = ConnectedChannel(row.mno);
    audio::ResetTones();
    const uint32_t word = (static_cast<uint32_t>(row.duration) << 16) | (0x2u << 8) |
                          static_cast<uint32_t>(row.code);
    Report(CallManager::EVENT_DTMF_RECEIVE_DROMO, std::make_unique<DtmfData>(channel, word, 0x1234));
    const auto tones = audio::ToneJournal();
    if (row.tone) {
      ASSERT_FALSE(tones.empty());
      EXPECT_NE(tones.back().find(row.tone), std::string::npos) << tones.back();
    } else {
      EXPECT_TRUE(tones.empty());
    }
    auto all = NotificationsOf(10021);
    ASSERT_EQ(all.size(), row.notified ? 1u : 0u);
    if (row.notified) {
      EXPECT_EQ(all[0].Text("line"), std::to_string(row.code) + " 2 " +
                                         std::to_string(row.duration) + " 52");
    }
  }
  // A channel of no call: the tone stops and the host still hears of it.
  ResetCalls();
  ConnectedChannel(12);
  audio::ResetTones();
  Report(CallManager::EVENT_DTMF_RECEIVE_KVO, std::make_unique<DtmfData>(77, (40u << 16) | 3u, 0));
  ASSERT_FALSE(audio::ToneJournal().empty());
  EXPECT_EQ(audio::ToneJournal().back().rfind("stop#", 0), 0u);
  EXPECT_EQ(NotificationsOf(10021).size(), 1u);
}

TEST_F(CallManagerEngineTest, DtmfBeforeAnyToneGeneratorIsDropped) {
  ResetCalls();
  OnScheduler([&] { Manager()->DeinitToneGenerator(AUDIO_STREAM_DTMF); });
  audio::ResetTones();
  host.Clear();
  Report(CallManager::EVENT_DTMF_RECEIVE_DROMO, std::make_unique<DtmfData>(3, (40u << 16) | 3u, 0));
  EXPECT_TRUE(Logged("Tone Generator in not initialize yet.."));
  EXPECT_TRUE(audio::ToneJournal().empty());
  EXPECT_TRUE(NotificationsOf(10021).empty());
}

TEST_F(CallManagerEngineTest, TextLossAndStatisticsReports) {
  const int channel = ConnectedChannel(12);
  // The text is cut at the engine's length, whatever the buffer holds after it.
  Report(CallManager::EVENT_TEXT_RECEIVE_NURT, std::make_unique<TextData>(99, "hello world", 5));
  auto text = NotificationsOf(10024);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].Text("text"), "hello");
  EXPECT_EQ(text[0].Int("length"), 5);

  Report(CallManager::kEventRtpLossRateKvo,
         std::make_unique<RtpLossRateData>(channel, 4, 1.5f, 2.25f, 9));
  auto loss = NotificationsOf(10022);
  ASSERT_EQ(loss.size(), 1u);
  EXPECT_EQ(loss[0].Text("line"), "4 1.500000 2.250000 9");

  struct Row {
    int channel;
    uint16_t direction;
    const char* line;
  } rows[] = {
      {channel, 0, "-1 1 [7|DL|1.2|43981|4|3|WFC2]"},
      {channel, 1, "-1 1 [7|UL||43981|4|3|WFC2]"},
      {123, 0, "-1 1 [|DL|1.2|43981|4|3|WFC2]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    host.Clear();
    Report(CallManager::EVENT_RTP_STATS_NOTI_DROMO,
           std::make_unique<RtpStatsData>(row.channel, 0xABCD0102u, 0x00030004u, row.direction));
    auto all = NotificationsOf(20009);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Text("line"), row.line);
  }
}

TEST_F(CallManagerEngineTest, FrameTimesGoToTheChannelsCall) {
  const int channel = ConnectedChannel(12);
  Report(CallManager::EVENT_RTCP_FRAMETIME_NOTI,
         std::make_unique<RtcpFrametimeData>(channel, 1000, 2000), 3);
  EXPECT_EQ(SessionsThatGot(1203), std::vector<int>{7});
  platform::logring::Clear();
  Report(CallManager::EVENT_RTCP_FRAMETIME_NOTI, std::make_unique<RtcpFrametimeData>(55, 1, 2), 3);
  EXPECT_TRUE(SessionsThatGot(1203).empty());
}

}  // namespace
}  // namespace calltest
