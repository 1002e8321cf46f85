// The local tone players of the call manager: the ring-back tone the host starts and stops,
// and the DTMF player the calls keep.
#include <gtest/gtest.h>

#include "call/CallManager.h"
#include "platform/android/AudioSystem.h"
#include "platform/android/ToneGenerator.h"
#include "platform/android/log.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "tests/host/HarnessHost.h"

using zelhost::HarnessHost;
using Journal = std::vector<std::string>;
namespace audio = platform::audio;

namespace {

// The journal, the log ring and the player count belong to the process and not to the fixture, so
// SetUp empties them before the host starts. Without that, the exact journal comparisons below
// would also see players of an earlier test.
class CallManagerToneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    platform::logring::Clear();
    audio::ResetAudioSystem();
    audio::ResetTones();
    ASSERT_EQ(host.Init(), 0);
    manager = ZelIms::GetInstance()->GetCallManager();
    ASSERT_NE(manager, nullptr);
  }

  // A ring-back request from the host; the answer's value, result and reason as one text.
  std::string Ask(int reqId, int session, int stream, int volume, int tone) {
    auto* record = new LocalRingBackToneData(nullptr);
    record->SetId(reqId);
    record->mSessionId = session;
    record->mStreamType = stream;
    record->mVolume = volume;
    record->mToneType = tone;
    return Send(record);
  }
  std::string Send(ImsData* record) {
    // The number ties the answer to its request: it is raised first, so a test's first request
    // goes out as 1, and WaitResponse looks for that same number.
    unsigned int trans = ++mTrans;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    // A missing answer becomes a text that equals no expected triple, so the comparison fails with
    // a readable message in place of a null dereference.
    if (!answer) return "no answer";
    return answer->Text("value") + " " + answer->Text("result") + " " + answer->Text("reason");
  }
  std::string Start(int session, int stream, int volume, int tone) {
    return Ask(RequestId::REQUEST_START_LOCAL_RING_BACK_TONE, session, stream, volume, tone);
  }
  // The -1 values leave stream, volume and tone unset. Stop(8) still logs Stream(0), the stream
  // given to Start(8, 0, 80, 35), so the manager takes it from the record it kept and not from the
  // stop request.
  std::string Stop(int session) { return Ask(RequestId::REQUEST_STOP_LOCAL_RING_BACK_TONE, session, -1, -1, -1); }

  HarnessHost& host = HarnessHost::Instance();
  CallManager* manager = nullptr;
  unsigned int mTrans = 0;
};

TEST_F(CallManagerToneTest, ASecondStartReplacesTheFirstToneAndStopEndsIt) {
  EXPECT_EQ(Start(7, 3, 60, 23), "7 0 0");
  EXPECT_EQ(audio::ToneJournal(), (Journal{"new#1 stream=3 volume=60.0", "start#1 tone=23 duration=-1"}));
  EXPECT_EQ(Start(8, 0, 80, 35), "8 0 0");
  // The order matters: stop#1 and delete#1 come before new#2, so the two ring-back players are not
  // alive together and the count afterwards is 1.
  EXPECT_EQ(audio::ToneJournal(),
            (Journal{"new#1 stream=3 volume=60.0", "start#1 tone=23 duration=-1", "stop#1", "delete#1",
                     "new#2 stream=0 volume=80.0", "start#2 tone=35 duration=-1"}));
  EXPECT_TRUE(platform::logring::Contains("Already active local ring back tone, stop first"));
  EXPECT_EQ(audio::LiveToneGenerators(), 1);
  EXPECT_EQ(Stop(8), "8 0 0");
  EXPECT_EQ(audio::ToneJournal().back(), "delete#2");
  EXPECT_TRUE(platform::logring::Contains("Stop Local Ring Back Tone Stream(0)"));
  EXPECT_EQ(audio::LiveToneGenerators(), 0);
  EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), 0);
}

// A tone asked for on the DTMF stream shares the DTMF player's rule: no ring-back player, so
// the start fails; its stop leaves the call's DTMF player alone.
TEST_F(CallManagerToneTest, TheDtmfStreamGetsNoRingBackPlayer) {
  manager->InitToneGenerator(AUDIO_STREAM_DTMF, 85);
  EXPECT_EQ(audio::ToneJournal(), (Journal{"new#1 stream=8 volume=85.0"}));
  EXPECT_EQ(Start(9, AUDIO_STREAM_DTMF, 40, 1), "9 1 1");
  EXPECT_EQ(audio::ToneJournal(), (Journal{"new#1 stream=8 volume=85.0"}));  // reused
  EXPECT_TRUE(platform::logring::Contains("Tone Generator Initialize fail!"));
  // A stop after the failed start is still answered with success, and the live count of 1 shows
  // that the player made for DTMF at volume 85 outlives it.
  EXPECT_EQ(Stop(9), "9 0 0");
  EXPECT_EQ(audio::LiveToneGenerators(), 1);
  manager->DeinitToneGenerator(AUDIO_STREAM_DTMF);
  EXPECT_EQ(audio::ToneJournal().back(), "delete#1");

  // Without a DTMF player the request makes one, at the DTMF volume.
  audio::ResetTones();
  EXPECT_EQ(Start(9, AUDIO_STREAM_DTMF, 40, 1), "9 1 1");
  ASSERT_EQ(audio::ToneJournal().size(), 1u);
  EXPECT_NE(audio::ToneJournal()[0].find("stream=8 volume=85.0"), std::string::npos);
  manager->DeinitToneGenerator(AUDIO_STREAM_DTMF);
  EXPECT_EQ(audio::LiveToneGenerators(), 0);
}

TEST_F(CallManagerToneTest, AudioServiceNotReady) {
  audio::SetAudioFlingerReady(false);
  // Readiness is checked before a player is constructed, hence the empty journal: there is not
  // even a new entry for a player that would then fail to start.
  EXPECT_EQ(Start(7, 3, 60, 23), "7 1 1");
  EXPECT_TRUE(audio::ToneJournal().empty());
  EXPECT_TRUE(platform::logring::Contains("AudioFlinger was not ready!!"));
  manager->InitToneGenerator(AUDIO_STREAM_DTMF, 85);
  EXPECT_TRUE(audio::ToneJournal().empty());
  audio::SetAudioFlingerReady(true);
  // The kept record goes with the next stop; then tones play again.
  EXPECT_EQ(Stop(7), "7 0 0");
  EXPECT_EQ(Start(7, 3, 60, 23), "7 0 0");
  EXPECT_EQ(audio::LiveToneGenerators(), 1);
  EXPECT_EQ(Stop(7), "7 0 0");
}

TEST_F(CallManagerToneTest, StopWithoutToneAndRequestsWithoutTheirRecord) {
  EXPECT_EQ(Stop(8), "8 0 0");
  EXPECT_TRUE(audio::ToneJournal().empty());
  // Every request is answered, so the host's slot comes back.
  EXPECT_EQ(Send(new ImsData(RequestId::REQUEST_START_LOCAL_RING_BACK_TONE)), "-1 1 1");
  EXPECT_TRUE(platform::logring::Contains("Ring Back Tone Data was empty!"));
  EXPECT_EQ(Send(new ImsData(RequestId::REQUEST_STOP_LOCAL_RING_BACK_TONE)), "-1 1 1");
  EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), 0);
  EXPECT_TRUE(audio::ToneJournal().empty());
}

TEST_F(CallManagerToneTest, MuteTurnsTheRingBackPlayerDown) {
  EXPECT_EQ(manager->SetMuteLocalRingBackTone(), 0);
  EXPECT_EQ(Start(7, 3, 60, 23), "7 0 0");
  // 1 means a ring-back player was there to be turned down, 0 that none existed. Muting sets
  // volume 0.0 and leaves the player in place, so it still needs its stop.
  EXPECT_EQ(manager->SetMuteLocalRingBackTone(), 1);
  EXPECT_EQ(audio::ToneJournal().back(), "volume#1 0.0");
  EXPECT_EQ(Stop(7), "7 0 0");
  EXPECT_EQ(manager->SetMuteLocalRingBackTone(), 0);
}

TEST_F(CallManagerToneTest, FinalizeReleasesBothPlayers) {
  EXPECT_EQ(Start(7, 3, 60, 23), "7 0 0");
  manager->InitToneGenerator(AUDIO_STREAM_DTMF, 85);
  EXPECT_EQ(audio::LiveToneGenerators(), 2);
  // The manager is taken out of the scheduler's handlers before Finalize, which is called straight
  // from the test.
  GetEventScheduler()->RemoveHandler(manager);
  manager->Finalize();
  EXPECT_EQ(audio::LiveToneGenerators(), 0);
  EXPECT_EQ(manager->SetMuteLocalRingBackTone(), 0);
}

}  // namespace
