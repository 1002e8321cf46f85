// The sound device of the application-processor engine, driven by the engine stand-in's
// capture and playback threads through the callbacks the adapter installed.
#include <gtest/gtest.h>

#include "media/KvoAudioDevice.h"
#include "media/KvoInterface.h"
#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/support/LogLevel.h"

using Engine = QuelmarAudioEngineLib;
using Step = QuelmarAudioEngineLib::DeviceStep;
namespace audio = platform::audio;

namespace {

// The engine and the adapter are process-wide singletons, so each test begins by resetting what an
// earlier one may have left in them.
class KvoAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    audio::ResetRecords();
    audio::ResetTracks();
    engine = GetQuelmarAudioEngineLib();
    // The device callbacks are installed by the first Initialize in the process, so this has to
    // precede any device step. The Reset after it drops the start-up calls but has to leave the
    // callbacks installed.
    ASSERT_EQ(KvoInterface::GetInstance()->Initialize(static_cast<ImsUserProfile::MNO>(0), 0), 0);
    engine->Reset();
  }
  void TearDown() override {
    // Whatever a test left open is closed, so the next one starts without a device.
    Run(Engine::CAPTURE, {{Step::IN_CLOSE}});
    // Closing without an open device answers 0, so both closes can run whatever the test did.
    Run(Engine::PLAYBACK, {{Step::OUT_CLOSE}});
  }

  // Runs the steps on one engine thread and blocks until it ends, giving one result per step in
  // step order. A thread that does not finish yields an empty list, so the caller's comparison
  // fails as well.
  std::vector<long> Run(Engine::DeviceThread thread, std::vector<Step> steps) {
    engine->StartDevice(thread, std::move(steps));
    auto results = engine->WaitDevice(thread);
    EXPECT_TRUE(results.has_value()) << "the device thread did not finish";
    return results.value_or(std::vector<long>{});
  }

  Engine* engine = nullptr;
};

// The count is in samples, while the recorder is asked in bytes: 160 samples become a request for
// 320.
Step Read(int samples) { return Step{Step::READ, samples, 0, {}}; }
Step Write(std::vector<char> data) { return Step{Step::WRITE, 0, 0, std::move(data)}; }

// Capture and playback at once, each on its own engine thread, from format to close.
TEST_F(KvoAudioDeviceTest, ACallsWorthOfCaptureAndPlaybackEndsWithBothHandlesReleased) {
  // These are the byte counts or errors that the five reads below receive, in this order.
  audio::ScriptReads({320, 1764, -5, 0, 100});
  std::vector<char> pcm(320);
  // The values wrap around within a char, which makes shifted or reordered bytes show up when the
  // written data is compared.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 3);
  engine->StartDevice(Engine::CAPTURE,
                      {{Step::IN_FORMAT, 8000, 1}, {Step::IN_OPEN}, {Step::IN_START}, Read(160), Read(1000),
                       Read(160), Read(160), Read(160), {Step::IN_HANDLE_CHECK}, {Step::IN_CLOSE},
                       {Step::IN_HANDLE_CHECK}});
  // Playback starts before capture is waited for, so the two scripts can overlap. A wait placed
  // between them would make the test sequential.
  engine->StartDevice(Engine::PLAYBACK,
                      {{Step::OUT_FORMAT, 16000, 1}, {Step::OUT_OPEN}, Write(pcm), {Step::REMAIN_CHUNK},
                       {Step::OUT_HANDLE_CHECK}, {Step::HANDLE_CHECK}, {Step::OUT_CLOSE},
                       {Step::OUT_HANDLE_CHECK}, {Step::REMAIN_CHUNK}});
  auto capture = engine->WaitDevice(Engine::CAPTURE);
  auto playback = engine->WaitDevice(Engine::PLAYBACK);
  // Both results are dereferenced next, so a missing one has to end the test here.
  ASSERT_TRUE(capture && playback);
  // format, open, start, five reads (full, capped, failed, empty, short), check, close, check
  EXPECT_EQ(*capture, (std::vector<long>{0, 0, 0, 320, 1764, -5, 0, 100, 1, 0, 0}));
  // The written 320 bytes are 160 two-byte mono samples, which is the remaining chunk reported
  // after the write. After the close the same query gives 0.
  EXPECT_EQ(*playback, (std::vector<long>{0, 0, 320, 160, 1, 1, 0, 0, 0}));

  snd_user_waveformat_t in = KvoWaveInFormat();
  // The derived fields follow from the format step: one channel of 16 bits makes a block of 2
  // bytes, and 8000 blocks a second make 16000 bytes.
  EXPECT_EQ(std::vector<int>({in.wFormatTag, in.nChannels, static_cast<int>(in.nSamplesPerSec),
                              static_cast<int>(in.nAvgBytesPerSec), in.nBlockAlign, in.wBitsPerSample,
                              in.cbSize}),
            std::vector<int>({1, 1, 8000, 16000, 2, 16, 0}));
  EXPECT_EQ(KvoWaveOutFormat().nAvgBytesPerSec, 32000u);

  // Capture: the voice source, mono, synchronous reads of what the buffer holds at most.
  auto rec = audio::LastRecordSet();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->package, "com.zel.wex");
  EXPECT_EQ(rec->source, 13);
  EXPECT_EQ(rec->sampleRate, 8000u);
  EXPECT_EQ(rec->format, 1u);
  EXPECT_EQ(rec->channelMask, 0x10u);
  EXPECT_EQ(rec->frameCount, 0u);
  // A callback is installed although the reads are synchronous; RecorderCallbackTakesNoData checks
  // how it answers.
  EXPECT_TRUE(rec->callback);
  EXPECT_FALSE(rec->user);
  EXPECT_EQ(rec->transferType, 3);
  EXPECT_EQ(std::vector<int>({rec->session, rec->flags, rec->uid, rec->pid}), std::vector<int>({0, 0, -1, -1}));
  EXPECT_FALSE(rec->threadCanCallJava);
  EXPECT_FALSE(rec->attributes);
  // The second read wanted 1000 samples, or 2000 bytes, and was cut to 1764. The others ask for
  // their full 320 bytes, including the ones that then fail or come back short.
  EXPECT_EQ(audio::ReadRequests(), (std::vector<size_t>{320, 1764, 320, 320, 320}));
  EXPECT_EQ(audio::RecordEvents(), (std::vector<std::string>{"new com.zel.wex", "set", "start", "stop"}));

  // Frames handed to the engine: what was read, never beyond it; nothing for a failed or
  // empty read.
  auto frames = engine->Frames();
  // Five reads leave three frames, because the results -5 and 0 hand nothing to the engine.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].samples, 160);
  EXPECT_EQ(frames[0].bytes, 320);
  EXPECT_EQ(frames[1].samples, 882);
  EXPECT_EQ(frames[1].bytes, 1764);
  // The sample count follows the bytes that arrived, not the 160 samples requested: 100 bytes are
  // 50 samples.
  EXPECT_EQ(frames[2].samples, 50);
  EXPECT_EQ(frames[2].bytes, 100);
  // The reads' running pattern continues from frame to frame.
  EXPECT_EQ(static_cast<unsigned char>(frames[1].data[0]), 320 % 256);
  // The offset is 2084, which is 36 modulo 256. The failed and the empty read in between do not
  // advance the pattern.
  EXPECT_EQ(static_cast<unsigned char>(frames[2].data[0]), (320 + 1764) % 256);

  // Playback: the voice stream, mono, twice the minimum frames, started once set up.
  EXPECT_EQ(audio::LastMinFrameCountQuery(), (std::pair<int, uint32_t>{12, 16000}));
  auto track = audio::LastTrackSet();
  ASSERT_TRUE(track);
  EXPECT_EQ(track->streamType, 12);
  EXPECT_EQ(track->sampleRate, 16000u);
  EXPECT_EQ(track->format, 1u);
  EXPECT_EQ(track->channelMask, 1u);
  // Twice the 320 minimum frames that the log line below reports.
  EXPECT_EQ(track->frameCount, 640u);
  EXPECT_FALSE(track->callback || track->user || track->sharedBuffer || track->offloadInfo ||
               track->attributes || track->threadCanCallJava || track->doNotReconnect);
  EXPECT_EQ(std::vector<int>({track->flags, track->notificationFrames, track->session, track->transferType,
                              track->uid, track->pid}),
            std::vector<int>({0, 0, 0, 0, -1, -1}));
  EXPECT_FLOAT_EQ(track->maxRequiredSpeed, 1.0f);
  EXPECT_EQ(audio::TrackWritten(), pcm);
  EXPECT_EQ(audio::TrackEvents(), (std::vector<std::string>{"new", "set", "start", "stop"}));

  EXPECT_EQ(audio::LiveRecords(), 0);
  EXPECT_EQ(audio::LiveTracks(), 0);
  // The general check gave 1 on the playback thread while the track was open; with both devices
  // closed it gives 0.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::HANDLE_CHECK}}), std::vector<long>{0});
  EXPECT_TRUE(platform::logring::Contains("KVO_SET_WAVEOUTFORMAT Set", "KVO"));
  EXPECT_TRUE(platform::logring::Contains("WaveOutOpen (minFrameCount = 320)", "KVO"));
  EXPECT_TRUE(platform::logring::Contains("WaveOutOpen start() finish", "KVO"));
}

TEST_F(KvoAudioDeviceTest, OpenFailuresKeepTheHandleUntilClearedOrClosed) {
  audio::SetRecordInitCheck(android::NO_INIT);
  // The failed open answers -1, yet the handle check after it still answers 1: the recorder object
  // is kept.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_FORMAT, 16000, 1}, {Step::IN_OPEN}, {Step::IN_HANDLE_CHECK}}),
            (std::vector<long>{0, -1, 1}));
  // Opening again reuses the object and only sets it up again.
  audio::SetRecordInitCheck(android::NO_ERROR);
  // No format step is repeated here, so the open relies on the format set in the earlier run.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_OPEN}}), std::vector<long>{0});
  EXPECT_EQ(audio::RecordsCreated(), 1);
  EXPECT_EQ(audio::RecordEvents(), (std::vector<std::string>{"new com.zel.wex", "set", "set"}));
  // Clearing releases the recorder without a close step, which the live count below confirms.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_HANDLE_CLEAR}, {Step::IN_HANDLE_CHECK}}), (std::vector<long>{0, 0}));
  EXPECT_EQ(audio::LiveRecords(), 0);
  // A refused set is a failed open too.
  audio::SetRecordSetResult(android::BAD_VALUE);
  // The handle was cleared before, so this open starts from no object, and the close after it must
  // release what the failure left.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_OPEN}}), std::vector<long>{-1});
  audio::SetRecordSetResult(android::NO_ERROR);
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_CLOSE}}), std::vector<long>{0});
  EXPECT_EQ(audio::LiveRecords(), 0);

  audio::SetTrackInitCheck(android::NO_INIT);
  // A failed track is kept like a failed recorder: the handle check gives 1 until the close, and
  // the remaining chunk is 0 meanwhile.
  EXPECT_EQ(Run(Engine::PLAYBACK, {{Step::OUT_FORMAT, 8000, 1}, {Step::OUT_OPEN}, {Step::OUT_HANDLE_CHECK},
                                   {Step::REMAIN_CHUNK}, {Step::OUT_CLOSE}, {Step::OUT_HANDLE_CHECK}}),
            (std::vector<long>{0, -1, 1, 0, 0, 0}));
  EXPECT_TRUE(platform::logring::Contains("[DAL][WaveOutOpen] ERROR:: fail to init AudioTrack (-19)", "KVO"));
  // There is no start between set and stop: the failed check ends the open early, and the close
  // still stops the track.
  EXPECT_EQ(audio::TrackEvents(), (std::vector<std::string>{"new", "set", "stop"}));
  EXPECT_EQ(audio::LiveTracks(), 0);
}

TEST_F(KvoAudioDeviceTest, NothingHappensWithoutADevice) {
  // Starting and reading need a device and answer -1, while closing, clearing and checking treat
  // its absence as normal and answer 0.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_START}, Read(160), {Step::IN_CLOSE}, {Step::IN_HANDLE_CLEAR},
                                  {Step::HANDLE_CHECK}}),
            (std::vector<long>{-1, -1, 0, 0, 0}));
  EXPECT_EQ(Run(Engine::PLAYBACK, {Write(std::vector<char>(10, 1)), {Step::REMAIN_CHUNK}, {Step::OUT_CLOSE}}),
            (std::vector<long>{-1, 0, 0}));
  EXPECT_TRUE(engine->Frames().empty());
  // The read is refused before any recorder is asked.
  EXPECT_TRUE(audio::ReadRequests().empty());
  // A refused start is a failure.
  audio::SetRecordStartResult(android::INVALID_OPERATION);
  // The refused start leaves the recorder open; TearDown closes it.
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_FORMAT, 8000, 1}, {Step::IN_OPEN}, {Step::IN_START}}),
            (std::vector<long>{0, 0, -1}));
}

TEST_F(KvoAudioDeviceTest, RecorderCallbackTakesNoData) {
  EXPECT_EQ(Run(Engine::CAPTURE, {{Step::IN_FORMAT, 8000, 1}, {Step::IN_OPEN}}), (std::vector<long>{0, 0}));
  // The result is the buffer size after the callback. Zero tells the recorder that nothing was
  // consumed, which leaves the data to the synchronous reads.
  EXPECT_EQ(audio::OfferToRecordCallback(android::AudioRecord::EVENT_MORE_DATA, 640), 0);
  // Other events must leave the size alone, so the offered 640 comes back.
  EXPECT_EQ(audio::OfferToRecordCallback(android::AudioRecord::EVENT_OVERRUN, 640), 640);
}

}  // namespace
