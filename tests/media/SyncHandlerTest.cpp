// Lip sync over a voice session on a journalling adapter and a video session on the video
// service stand-in: time pairs, the previous-report rule, the 32-bit wrap, the cap and
// failed reads.
#include <gtest/gtest.h>

#include "media/AudioSession.h"
#include "media/SyncHandler.h"
#include "media/VideoSession.h"
#include "platform/engines/WexClient.h"
#include "runtime/Log.h"
#include "tests/media/FakeAudioInterface.h"
#include "tests/media/SessionTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::FakeAudioInterface;
using mediatest::Sdp;
using platform::engines::WexService;

namespace {

// Feeds a sync handler pairs of RTP and NTP times for voice and video and checks the offset it
// computes and the delay it then applies. Set-up negotiates a 16000 Hz voice session and a 90000
// Hz video session, because the handler needs both clock rates to turn RTP differences into
// milliseconds. A round reads the last played frame of each stream, compares the two delays and
// holds back the stream that is ahead. The voice side is observed on the fake adapter and the
// video side on the shared service, whose journals are cleared once the sessions exist.
class SyncHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    service = WexService::Instance();
    service->Reset();
    auto audioLocal = Sdp("10.0.0.1", {"m=audio 4000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000"});
    auto audioRemote = Sdp("10.0.0.2", {"m=audio 5000 RTP/AVP 97", "a=rtpmap:97 AMR-WB/16000"});
    ASSERT_EQ(audio.Create(*audioLocal, *audioRemote, false, false, "ims", 0, false, 0, 0, 0, 0, 0,
                           0, 0, 0, "", "", "", "", "", "", "", "", 0),
              0);
    auto videoLocal = Sdp("10.0.0.1", {"m=video 6000 RTP/AVP 96", "a=rtpmap:96 H264/90000"});
    auto videoRemote = Sdp("10.0.0.2", {"m=video 7000 RTP/AVP 96", "a=rtpmap:96 H264/90000"});
    ASSERT_EQ(video.Update(*videoLocal, *videoRemote, false, SDP_DIRECTION_NONE, false, 0, 0), 0);
    // This id comes back as the first argument of setFrameDelayTime in the expected video delays.
    video.SetSessionId(1);
    fake.ClearCalls();
    service->ClearCalls();
  }
  void TearDown() override { ASSERT_TRUE(service->WaitIdle()); }

  // What the two sessions report as their last played frames.
  void Played(unsigned int audioRtp, unsigned long long audioNtp, unsigned int videoRtp,
              unsigned long long videoNtp) {
    // Sets what the next reads will return; nothing is computed until a round asks for it.
    fake.playedRtp = audioRtp;
    fake.playedNtp = audioNtp;
    service->SetFrameTime(videoRtp, videoNtp);
  }

  // Must stay declared before the voice session, which is given its address: members are built in
  // this order and destroyed in reverse.
  FakeAudioInterface fake;
  AudioSession audio{&fake};
  VideoSession video;
  WexService* service = nullptr;
};

// A stream's delay is its played time minus the time its report predicts for that frame. In the
// first row audio is due at 1000 + 16000/16 = 2000 and plays at 3000, video is due at 1000 +
// 90000/90 = 2000 and plays at 3200, so the offset is 1200 - 1000 = 200. A positive value means
// that video is late.
TEST_F(SyncHandlerTest, OffsetIsTheVideoDelayMinusTheAudioDelay) {
  const unsigned long long kBase = 0xFFFFFF00ULL;  // just below 2^32 ms
  struct Row {
    const char* name;
    // Reports in order: audio rtp/ntp pairs, then video pairs.
    std::vector<std::pair<unsigned int, unsigned long long>> audioReports;
    std::vector<std::pair<unsigned int, unsigned long long>> videoReports;
    unsigned int audioRtp;
    unsigned long long audioPlayed;
    unsigned int videoRtp;
    unsigned long long videoPlayed;
    int32_t offset;
  };
  // The rows also fix what happens when the played frame is older than the newest report: the
  // previous pair is used, and without one the offset is 0, the same value as for streams in step.
  // In the last row the delays are 512 - 50 = 462 and 522 - 100 = 422, hence -40.
  const Row rows[] = {
      {"video 200 ms behind", {{16000, 1000}}, {{90000, 1000}}, 32000, 3000, 180000, 3200, 200},
      {"video 40 ms ahead", {{16000, 1000}}, {{90000, 1000}}, 32000, 3000, 180000, 2960, -40},
      {"in step", {{16000, 1000}}, {{90000, 1000}}, 32000, 3000, 180000, 3000, 0},
      {"reports at different times", {{16000, 1000}}, {{90000, 1500}}, 32000, 3000, 135000, 3000,
       0},
      {"a newer audio report than the played frame uses the previous one",
       {{16000, 1000}, {48000, 3000}}, {{90000, 1000}}, 32000, 3000, 180000, 3200, 200},
      {"a newer video report than the played frame uses the previous one", {{16000, 1000}},
       {{90000, 1000}, {270000, 3000}}, 32000, 3000, 180000, 3200, 200},
      {"no earlier report to use", {{48000, 3000}}, {{90000, 1000}}, 32000, 3000, 180000, 3200, 0},
      {"times across 2^32 ms", {{16000, kBase}}, {{90000, kBase + 100}}, 32000, kBase + 2000,
       180000, kBase + 2300, 200},
      {"played times beyond 2^32 ms", {{16000, kBase}}, {{90000, kBase}}, 16800, kBase + 0x200,
       99000, kBase + 0x200 + 10, -40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh handler for each row, since reports kept from an earlier row would serve as the
    // previous pair.
    SyncHandler sync(&audio, &video);
    for (const auto& report : row.audioReports) sync.setRtcpTsAudio(report.first, report.second);
    for (const auto& report : row.videoReports) sync.setRtcpTsVideo(report.first, report.second);
    EXPECT_EQ(sync.CalculateAvOffset(row.audioRtp, row.audioPlayed, row.videoRtp, row.videoPlayed),
              row.offset);
  }
}

TEST_F(SyncHandlerTest, ReadinessNeedsBothPairsAndBothRates) {
  SyncHandler sync(&audio, &video);
  EXPECT_EQ(sync.setRtcpTsAudio(16000, 1000), 0);
  // An NTP time of 0 counts as no report, so the handler is still not ready although both setters
  // have been called.
  EXPECT_EQ(sync.setRtcpTsVideo(90000, 0), 0);
  EXPECT_EQ(sync.setRtcpTsVideo(90000, 1000), 1);
  EXPECT_EQ(sync.PrepareCalc(), 1);

  // Without a video codec the video rate is 0: never ready, and no round runs.
  VideoSession noCodec;
  SyncHandler idle(&audio, &noCodec);
  idle.setRtcpTsAudio(16000, 1000);
  EXPECT_EQ(idle.setRtcpTsVideo(90000, 1000), 0);
  EXPECT_EQ(idle.makeSync(), 0);
  // A missing video session is accepted and simply makes the round return 0.
  SyncHandler alone(&audio, nullptr);
  alone.setRtcpTsAudio(16000, 1000);
  EXPECT_EQ(alone.makeSync(), 0);
  // Neither round got as far as reading the voice time, so readiness is checked before the adapter
  // is used.
  EXPECT_TRUE(fake.Calls().empty());

  // reset() keeps the previous pairs; the next report moves the cleared pair into them.
  sync.setRtcpTsAudio(32000, 2000);
  // Clears the latest pairs, so both streams must report again before the handler is ready.
  sync.reset();
  EXPECT_EQ(sync.PrepareCalc(), 0);
  sync.setRtcpTsVideo(90000, 1000);
  EXPECT_EQ(sync.setRtcpTsAudio(48000, 3000), 1);
  // The played frame precedes the latest audio report, and the previous one is now empty.
  EXPECT_EQ(sync.CalculateAvOffset(40000, 2500, 180000, 2000), 0);
}

// The result is the delay applied, as a positive number whichever stream waits: an offset of 200
// is cut to 150 and one of -40 gives 40. A failed read, or a played time that is too large, ends
// the round with 0 and delays neither stream.
TEST_F(SyncHandlerTest, EachRoundDelaysTheFasterStreamUpToTheCap) {
  struct Row {
    const char* name;
    unsigned long long audioPlayed;
    unsigned long long videoPlayed;
    long long audioRead;  // engine results of the two reads
    long long videoRead;
    int32_t result;
    std::vector<long long> audioDelay;  // SetVoicePlayDelay arguments, empty: none
    std::vector<long long> videoDelay;  // setFrameDelayTime arguments, empty: none
  };
  const Row rows[] = {
      {"video 200 ms behind: audio waits 150", 3000, 3200, 0, 0, 150, {3, 150}, {}},
      {"video 100 ms behind", 3000, 3100, 0, 0, 100, {3, 100}, {}},
      {"video 40 ms ahead: video waits 40", 3000, 2960, 0, 0, 40, {}, {1, 40}},
      {"video 400 ms ahead", 3000, 2600, 0, 0, 150, {}, {1, 150}},
      {"in step", 3000, 3000, 0, 0, 0, {}, {}},
      {"audio read fails", 3000, 3200, -1, 0, 0, {}, {}},
      {"video read fails", 3000, 3200, 0, -1, 0, {}, {}},
      {"audio time past the cap", 5000000000001ULL, 3200, 0, 0, 0, {}, {}},
      {"video time past the cap", 3000, 5000000000001ULL, 0, 0, 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs an empty journal and no leftover scripted failure, because the checks below
    // expect exactly one delay call or none.
    fake.ResetScripts();
    service->ResetScripts();
    SyncHandler sync(&audio, &video);
    sync.setRtcpTsAudio(16000, 1000);
    // Asserted because a handler that is not ready also returns 0, which would let the rows
    // expecting 0 pass for the wrong reason.
    ASSERT_EQ(sync.setRtcpTsVideo(90000, 1000), 1);
    // Both RTP times lie one second after their reports, so the offset is just the difference
    // between the two played times.
    Played(32000, row.audioPlayed, 180000, row.videoPlayed);
    fake.Script("GetLastPlayedVoiceTime", {row.audioRead});
    service->Script("getLastFrameTime", {row.videoRead});
    EXPECT_EQ(sync.makeSync(), row.result);
    auto audioDelays = fake.CallsOf("SetVoicePlayDelay");
    auto videoDelays = service->CallsOf("setFrameDelayTime");
    if (row.audioDelay.empty()) {
      EXPECT_TRUE(audioDelays.empty());
    } else {
      ASSERT_EQ(audioDelays.size(), 1u);
      // The arguments are the voice channel, 3, and the delay in milliseconds.
      EXPECT_EQ(audioDelays[0].ints, row.audioDelay);
    }
    if (row.videoDelay.empty()) {
      EXPECT_TRUE(videoDelays.empty());
    } else {
      ASSERT_EQ(videoDelays.size(), 1u);
      EXPECT_EQ(videoDelays[0].ints, row.videoDelay);
    }
  }
  // A delay the engine refuses is not applied.
  SyncHandler sync(&audio, &video);
  sync.setRtcpTsAudio(16000, 1000);
  sync.setRtcpTsVideo(90000, 1000);
  // Video is 100 ms behind, which gave a result of 100 in the table above; with the adapter
  // refusing the delay the round must report 0 instead.
  Played(32000, 3000, 180000, 3100);
  fake.Script("SetVoicePlayDelay", {-1});
  EXPECT_EQ(sync.makeSync(), 0);
}

}  // namespace
