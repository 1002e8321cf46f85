/*
 * Works out which stream of a video call lags and holds back the other one. Each RTCP report
 * stores a time pair and refreshes the clock rates and the ready flag; makeSync does nothing until
 * that flag is set, then asks both sessions for their last played frame and turns the computed
 * offset into a play-out delay. The sessions are used through plain pointers and must outlive the
 * handler's use of them.
 */
#include "media/SyncHandler.h"

#include <algorithm>

#include "media/AudioSession.h"
#include "media/MediaLog.h"
#include "media/VideoSession.h"
#include "runtime/Log.h"

SyncHandler::SyncHandler(AudioSession* audio, VideoSession* video)
    : mAudioSession(audio), mVideoSession(video) {}

void SyncHandler::init() {
  mAudio = TimePair();
  mVideo = TimePair();
  mAudioRate = 0;
  mVideoRate = 0;
  mReady = false;
}

int SyncHandler::setRtcpTsAudio(unsigned int rtpTimestamp, unsigned long long ntpMs) {
  // Saved before the overwrite. After init() the saved pair is the cleared one, so the first
  // report leaves no usable previous pair and CalculateAvOffset treats its rtp of 0 as absent.
  mPrevAudio = mAudio;
  mAudio.rtp = rtpTimestamp;
  mAudio.ntpMs = ntpMs;
  return PrepareCalc();
}

int SyncHandler::setRtcpTsVideo(unsigned int rtpTimestamp, unsigned long long ntpMs) {
  mPrevVideo = mVideo;
  mVideo.rtp = rtpTimestamp;
  mVideo.ntpMs = ntpMs;
  return PrepareCalc();
}

int SyncHandler::PrepareCalc() {
  // Read again with each report, so a codec change is picked up. A missing session gives rate 0,
  // which keeps mReady false.
  mAudioRate = mAudioSession ? static_cast<uint32_t>(mAudioSession->GetSampleRate()) : 0;
  mVideoRate = mVideoSession ? static_cast<uint32_t>(mVideoSession->GetCodecClockRate()) : 0;
  mReady = mAudio.rtp != 0 && mAudio.ntpMs != 0 && mVideo.rtp != 0 && mVideo.ntpMs != 0 &&
           mVideoRate != 0 && mAudioRate != 0;
  return mReady ? 1 : 0;
}

int32_t SyncHandler::CalculateAvOffset(unsigned int audioRtp, unsigned long long audioPlayed,
                                       unsigned int videoRtp, unsigned long long videoPlayed) {
  // A report newer than the played frame cannot place it: the one before it can.
  TimePair audio = mAudio.rtp > audioRtp ? mPrevAudio : mAudio;
  TimePair video = mVideo;
  if (mVideo.rtp > videoRtp) {
    IMS_LOG(2, "%s: Previous RTCP", FN_NAME);
    video = mPrevVideo;
  }
  // Gives up if the chosen pair is empty or still newer than the frame; the unsigned subtractions
  // below would otherwise wrap.
  if (audio.rtp == 0 || audio.rtp > audioRtp || video.rtp == 0 || video.rtp > videoRtp) return 0;
  if (mAudioRate == 0 || mVideoRate == 0) return 0;
  // Widened to 64 bits before the multiplication, which would overflow 32 bits after about 47
  // seconds at 90000 Hz. Example: 16000 ticks at 16000 Hz are 1000 ms.
  uint64_t audioElapsed = static_cast<uint64_t>(audioRtp - audio.rtp) * 1000 / mAudioRate;
  uint64_t videoElapsed = static_cast<uint64_t>(videoRtp - video.rtp) * 1000 / mVideoRate;
  // Example: audio captured at 1000 and played at 1100, video captured at 1020 and played at 1200.
  // That gives 1200 - 1100 + 1000 - 1020 = 80, so video takes 80 ms longer.
  uint32_t offset = static_cast<uint32_t>(videoPlayed) - static_cast<uint32_t>(audioPlayed) +
                    (static_cast<uint32_t>(audio.ntpMs) + static_cast<uint32_t>(audioElapsed)) -
                    (static_cast<uint32_t>(video.ntpMs) + static_cast<uint32_t>(videoElapsed));
  return static_cast<int32_t>(offset);
}

int32_t SyncHandler::makeSync() {
  if (!mAudioSession || !mVideoSession || !mReady) return 0;
  unsigned int audioRtp = 0;
  unsigned long long audioPlayed = 0;
  unsigned int videoRtp = 0;
  unsigned long long videoPlayed = 0;
  // A failed read gives no frame to place: skip the round.
  if (mAudioSession->GetLastPlayedFrameTime(&audioRtp, &audioPlayed) < 0 ||
      mVideoSession->GetLastPlayedFrameTime(&videoRtp, &videoPlayed) < 0) {
    IMS_LOG(2, "%s: last played frame unknown, no sync this round", FN_NAME);
    return 0;
  }
  int32_t offset = CalculateAvOffset(audioRtp, audioPlayed, videoRtp, videoPlayed);
  IMS_LOG(2, "%s: Calculated Offset : %d", FN_NAME, offset);
  // Widened because negating the smallest 32-bit value would overflow.
  int64_t wide = offset;
  if (wide > 0) {
    // Video lags, so audio is held back: an offset of 200 is cut to 150. An offset of -40 delays
    // video by 40 in the branch below. If the session refuses the delay, 0 is returned.
    int32_t delay = static_cast<int32_t>(std::min<int64_t>(wide, kMaxDelayMs));
    return mAudioSession->SetFramePlayDelay(delay) < 0 ? 0 : delay;
  }
  if (wide < 0) {
    int32_t delay = static_cast<int32_t>(std::min<int64_t>(-wide, kMaxDelayMs));
    return mVideoSession->SetFramePlayDelay(delay) < 0 ? 0 : delay;
  }
  return 0;
}
