#pragma once
// Stand-in for the Android audio service as the system reaches it: whether it is up, and its
// key-value parameters.
#include <string>
#include <vector>

#include "platform/android/RefBase.h"
#include "platform/android/Strings.h"
#include "platform/android/audio_types.h"

namespace android {

class IAudioFlinger : public RefBase {
 public:
  status_t setParameters(audio_io_handle_t ioHandle, const String8& keyValuePairs);
};

class AudioSystem {
 public:
  // NO_ERROR when the audio service is up.
  static status_t checkAudioFlinger();
  // Null while the service is down.
  static const sp<IAudioFlinger> get_audio_flinger();
};

}  // namespace android

namespace platform {
namespace audio {

// Test handle of the audio service (up by default).
void SetAudioFlingerReady(bool ready);
// Every setParameters text in order, as "<io handle>:<key=value>".
std::vector<std::string> FlingerParameters();
void ResetAudioSystem();

}  // namespace audio
}  // namespace platform
