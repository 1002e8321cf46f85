#pragma once
// Stand-in for the Android audio playback client. Writes do not block: each returns the next
// scripted result or takes the whole buffer; the position counts the frames written.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/RefBase.h"
#include "platform/android/audio_types.h"

namespace android {

class AudioTrack : public RefBase {
 public:
  enum transfer_type {
    TRANSFER_DEFAULT = 0,
    TRANSFER_CALLBACK = 1,
    TRANSFER_OBTAIN = 2,
    TRANSFER_SYNC = 3
  };
  typedef void (*callback_t)(int event, void* user, void* info);

  AudioTrack();
  ~AudioTrack() override;

  static status_t getMinFrameCount(size_t* frameCount, audio_stream_type_t streamType,
                                   uint32_t sampleRate);
  status_t set(audio_stream_type_t streamType, uint32_t sampleRate, audio_format_t format,
               audio_channel_mask_t channelMask, size_t frameCount, audio_output_flags_t flags,
               callback_t cbf, void* user, int32_t notificationFrames, const void* sharedBuffer,
               bool threadCanCallJava, audio_session_t sessionId, transfer_type transferType,
               const audio_offload_info_t* offloadInfo, int uid, pid_t pid,
               const audio_attributes_t* attributes, bool doNotReconnect, float maxRequiredSpeed);
  status_t initCheck() const { return mInitStatus; }
  status_t start();
  void stop();
  ssize_t write(const void* buffer, size_t size, bool blocking = true);
  // Frames played so far.
  status_t getPosition(uint32_t* position) const;

 private:
  status_t mInitStatus;
  uint32_t mFramesWritten;
};

}  // namespace android

namespace platform {
namespace audio {

struct TrackSetArgs {
  int streamType;
  uint32_t sampleRate;
  uint32_t format;
  uint32_t channelMask;
  size_t frameCount;
  int flags;
  bool callback;
  bool user;
  int notificationFrames;
  bool sharedBuffer;
  bool threadCanCallJava;
  int session;
  int transferType;
  bool offloadInfo;
  int uid;
  int pid;
  bool attributes;
  bool doNotReconnect;
  float maxRequiredSpeed;
};

// Test handle of the playback client.
void ResetTracks();
int LiveTracks();
int TracksCreated();
std::optional<TrackSetArgs> LastTrackSet();
// The stream and rate of the last getMinFrameCount, and what it answers (320 by default).
void SetMinFrameCount(size_t frames);
std::pair<int, uint32_t> LastMinFrameCountQuery();
void SetTrackSetResult(android::status_t status);
void SetTrackInitCheck(android::status_t status);
void ScriptWrites(std::vector<long> results);
// Every byte written, in order.
std::vector<char> TrackWritten();
std::vector<std::string> TrackEvents();

}  // namespace audio
}  // namespace platform
