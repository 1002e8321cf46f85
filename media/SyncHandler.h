#pragma once
// Keeps the audio and the video of a video call in step: from the RTCP time pairs of both
// streams and the last frame each played it computes how much longer one stream takes end to
// end, and delays the faster stream's play-out by that much, at most 150 ms.
#include <cstdint>

class AudioSession;
class VideoSession;

class SyncHandler {
 public:
  // The sessions are not owned.
  SyncHandler(AudioSession* audio, VideoSession* video);

  // Clears the latest pairs, the rates and the ready flag; the previous pairs stay.
  void init();
  void reset() { init(); }

  // The latest pair of the stream becomes its previous one; the result is PrepareCalc's.
  int setRtcpTsAudio(unsigned int rtpTimestamp, unsigned long long ntpMs);
  int setRtcpTsVideo(unsigned int rtpTimestamp, unsigned long long ntpMs);
  // 1 when every time pair and both clock rates are known.
  int PrepareCalc();
  // Video end-to-end delay minus audio's, in milliseconds (32-bit wrap-around).
  int32_t CalculateAvOffset(unsigned int audioRtp, unsigned long long audioPlayed,
                            unsigned int videoRtp, unsigned long long videoPlayed);
  // One lip-sync round; the delay applied (0 when none).
  int32_t makeSync();

  // Largest play-out delay one round applies, in milliseconds.
  static constexpr int32_t kMaxDelayMs = 150;

 private:
  struct TimePair {
    uint32_t rtp = 0;
    uint64_t ntpMs = 0;
  };

  TimePair mAudio;
  TimePair mPrevAudio;
  TimePair mVideo;
  TimePair mPrevVideo;
  uint32_t mAudioRate = 0;
  uint32_t mVideoRate = 0;
  AudioSession* mAudioSession;
  VideoSession* mVideoSession;
  bool mReady = false;
};
