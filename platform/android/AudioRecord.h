#pragma once
// Stand-in for the Android audio capture client. Reads do not block: each returns the next
// scripted result, or fills the whole buffer with a running byte pattern.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/RefBase.h"
#include "platform/android/Strings.h"
#include "platform/android/audio_types.h"

namespace android {

class AudioRecord : public RefBase {
 public:
  enum event_type { EVENT_MORE_DATA = 0, EVENT_OVERRUN = 1, EVENT_MARKER = 2, EVENT_NEW_POS = 3 };
  enum transfer_type {
    TRANSFER_DEFAULT = 0,
    TRANSFER_CALLBACK = 1,
    TRANSFER_OBTAIN = 2,
    TRANSFER_SYNC = 3
  };
  // What EVENT_MORE_DATA offers the callback: the callback sets `size` to what it consumed.
  struct Buffer {
    size_t frameCount;
    size_t size;
    void* raw;
  };
  typedef void (*callback_t)(int event, void* user, void* info);

  explicit AudioRecord(const String16& opPackageName);
  ~AudioRecord() override;

  status_t set(audio_source_t inputSource, uint32_t sampleRate, audio_format_t format,
               audio_channel_mask_t channelMask, size_t frameCount, callback_t cbf, void* user,
               uint32_t notificationFrames, bool threadCanCallJava, audio_session_t sessionId,
               transfer_type transferType, audio_input_flags_t flags, int uid, pid_t pid,
               const audio_attributes_t* attributes);
  // NO_ERROR once set succeeded, NO_INIT before.
  status_t initCheck() const { return mInitStatus; }
  status_t start(int event = 0, audio_session_t triggerSession = 0);
  void stop();
  ssize_t read(void* buffer, size_t size, bool blocking = true);

 private:
  std::string mPackage;
  status_t mInitStatus;
  callback_t mCallback;
};

}  // namespace android

namespace platform {
namespace audio {

struct RecordSetArgs {
  std::string package;
  int source;
  uint32_t sampleRate;
  uint32_t format;
  uint32_t channelMask;
  size_t frameCount;
  bool callback;
  bool user;
  uint32_t notificationFrames;
  bool threadCanCallJava;
  int session;
  int transferType;
  int flags;
  int uid;
  int pid;
  bool attributes;
};

// Test handle of the capture client.
void ResetRecords();
int LiveRecords();
int RecordsCreated();
std::optional<RecordSetArgs> LastRecordSet();
void SetRecordSetResult(android::status_t status);
// What initCheck answers after a successful set (NO_ERROR by default).
void SetRecordInitCheck(android::status_t status);
void SetRecordStartResult(android::status_t status);
// Each later read returns the next value: n >= 0 gives min(n, asked) bytes, n < 0 that error.
void ScriptReads(std::vector<long> results);
std::vector<size_t> ReadRequests();
// "start" and "stop" in order.
std::vector<std::string> RecordEvents();
// Offers EVENT_MORE_DATA (or another event) to the callback given to set; the buffer's size
// after the call, or -1 without a record or callback.
long OfferToRecordCallback(int event, size_t size);

}  // namespace audio
}  // namespace platform
