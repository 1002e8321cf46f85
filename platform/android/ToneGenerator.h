#pragma once
// Stand-in for the Android tone player: tones are not played, each call is journalled.
#include <string>
#include <vector>

#include "platform/android/audio_types.h"

namespace android {

class ToneGenerator {
 public:
  enum tone_type : int {
    TONE_DTMF_0 = 0,
    TONE_DTMF_1,
    TONE_DTMF_2,
    TONE_DTMF_3,
    TONE_DTMF_4,
    TONE_DTMF_5,
    TONE_DTMF_6,
    TONE_DTMF_7,
    TONE_DTMF_8,
    TONE_DTMF_9,
    TONE_DTMF_S,
    TONE_DTMF_P,
    TONE_DTMF_A,
    TONE_DTMF_B,
    TONE_DTMF_C,
    TONE_DTMF_D,
    TONE_SUP_DIAL,
    TONE_SUP_BUSY,
    TONE_SUP_CONGESTION,
    TONE_SUP_RADIO_ACK,
    TONE_SUP_RADIO_NOTAVAIL,
    TONE_SUP_ERROR,
    TONE_SUP_CALL_WAITING,
    TONE_SUP_RINGTONE,
  };

  ToneGenerator(audio_stream_type_t streamType, float volume, bool threadCanCallJava = false);
  ~ToneGenerator();
  ToneGenerator(const ToneGenerator&) = delete;
  ToneGenerator& operator=(const ToneGenerator&) = delete;

  // durationMs -1: until stopped.
  bool startTone(tone_type toneType, int durationMs = -1);
  void stopTone();
  void setVolume(float volume);

 private:
  int mId;
};

}  // namespace android

namespace platform {
namespace audio {

// Test handle: every tone-player call in order, as "new#1 stream=8 volume=85.0",
// "start#1 tone=5 duration=65", "stop#1", "volume#1 0.0", "delete#1".
std::vector<std::string> ToneJournal();
int LiveToneGenerators();
void ResetTones();

}  // namespace audio
}  // namespace platform
