// The Android audio client, audio service and tone player stand-ins, and their test handles.
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/android/AudioRecord.h"
#include "platform/android/AudioSystem.h"
#include "platform/android/AudioTrack.h"
#include "platform/android/RefBase.h"
#include "platform/android/Strings.h"
#include "platform/android/ToneGenerator.h"

namespace {

struct AudioState {
  std::mutex lock;
  // audio service
  bool flingerReady = true;
  std::vector<std::string> parameters;
  // capture
  int liveRecords = 0;
  int recordsCreated = 0;
  std::optional<platform::audio::RecordSetArgs> lastRecordSet;
  android::status_t recordSetResult = android::NO_ERROR;
  android::status_t recordInitCheck = android::NO_ERROR;
  android::status_t recordStartResult = android::NO_ERROR;
  // Scripted results are used up front to back; once the queue is empty, reads fill the whole
  // buffer again.
  std::deque<long> reads;
  std::vector<size_t> readRequests;
  std::vector<std::string> recordEvents;
  // Next byte value a read hands out. It runs on across reads and wraps from 255 to 0, so a lost
  // or repeated block shows up in the data.
  unsigned char pattern = 0;
  // Not owned: it holds no reference, and the record's destructor clears it.
  android::AudioRecord* lastRecord = nullptr;
  android::AudioRecord::callback_t lastRecordCallback = nullptr;
  // playback
  int liveTracks = 0;
  int tracksCreated = 0;
  std::optional<platform::audio::TrackSetArgs> lastTrackSet;
  // The same default is written again in ResetTracks; change both together.
  size_t minFrameCount = 320;
  // Stream -1 marks that no query has been made since the start or the last reset.
  std::pair<int, uint32_t> lastMinQuery{-1, 0};
  android::status_t trackSetResult = android::NO_ERROR;
  android::status_t trackInitCheck = android::NO_ERROR;
  std::deque<long> writes;
  std::vector<char> written;
  std::vector<std::string> trackEvents;
  // tones
  int nextTone = 1;
  int liveTones = 0;
  std::vector<std::string> tones;
};

// Never destroyed: audio objects may outlive static destruction.
AudioState& State() {
  // A static local is initialised once even when several threads make the first call.
  static AudioState* state = new AudioState;
  return *state;
}

std::string Volume(float v) {
  char text[32];
  // Always one decimal, so 85 is journalled as 85.0 and tests can compare the text exactly.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}

}  // namespace

namespace android {

RefBase::~RefBase() = default;

void RefBase::incStrong(const void*) const { mStrong.fetch_add(1); }

void RefBase::decStrong(const void*) const {
  // fetch_sub returns the value before the subtraction, so 1 means this call dropped the last
  // reference. As the step is atomic, only one thread can see that value. The object must not be
  // touched afterwards.
  if (mStrong.fetch_sub(1) == 1) delete this;
}

String8::String8(const String16& text) {
  const char16_t* s = text.string();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate counts as half of a pair only if a low one follows within the text. A lone
    // surrogate falls through and is written as a three-byte sequence.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    // The length follows from the value, with the lead byte taking the top bits and each later
    // byte six more: U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC, and U+1F600 becomes F0 9F 98
    // 80.
    if (c < 0x80) {
      mText.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      mText.push_back(static_cast<char>(0xC0 | (c >> 6)));
      mText.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      mText.push_back(static_cast<char>(0xE0 | (c >> 12)));
      mText.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      mText.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      mText.push_back(static_cast<char>(0xF0 | (c >> 18)));
      mText.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      mText.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      mText.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

String16::String16(const char* text) {
  // Null gives an empty string, as it does in String8.
  if (!text) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t c = *s;
    // The high bits of the lead byte tell how many continuation bytes follow. A byte that fits no
    // pattern, such as a stray continuation byte, gives -1 and is treated as invalid.
    int extra = c < 0x80           ? 0
                : (c >> 5) == 0x6  ? 1
                : (c >> 4) == 0xE  ? 2
                : (c >> 3) == 0x1E ? 3
                                   : -1;
    bool ok = extra >= 0;
    if (ok && extra > 0) {
      // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two
      // or three continuation bytes.
      c &= 0x3F >> extra;
      for (int k = 1; k <= extra; ++k) {
        // The terminating zero is not a continuation byte either, so a sequence cut off by the end
        // of the text stops here and the loop never reads past the terminator.
        if ((s[k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        c = (c << 6) | (s[k] & 0x3F);
      }
    }
    if (!ok) {
      mText.push_back(u'\uFFFD');
      // Only the lead byte is skipped, and decoding resumes at the next one. A text ending in E2
      // 82 therefore yields two replacement characters, one for each byte.
      ++s;
      continue;
    }
    s += extra + 1;
    if (c >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two halves: 0x1F600 leaves 0xF600,
      // whose upper bits 0x3D give D83D and whose lower bits 0x200 give DE00.
      c -= 0x10000;
      mText.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      mText.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      mText.push_back(static_cast<char16_t>(c));
    }
  }
}

status_t IAudioFlinger::setParameters(audio_io_handle_t ioHandle, const String8& keyValuePairs) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Journalled even if the service has since been marked down, as a caller may still hold the
  // pointer it got earlier.
  s.parameters.push_back(std::to_string(ioHandle) + ":" + keyValuePairs.string());
  return NO_ERROR;
}

status_t AudioSystem::checkAudioFlinger() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.flingerReady ? NO_ERROR : NO_INIT;
}

const sp<IAudioFlinger> AudioSystem::get_audio_flinger() {
  AudioState& s = State();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.flingerReady) return sp<IAudioFlinger>();
  }
  // One service object serves all callers. The static sp is never deleted and keeps its own
  // reference, so the count cannot fall to zero when callers release theirs. Marking the service
  // down and up again brings back the same object.
  static sp<IAudioFlinger>* flinger = new sp<IAudioFlinger>(new IAudioFlinger);
  return *flinger;
}

AudioRecord::AudioRecord(const String16& opPackageName)
    : mPackage(String8(opPackageName).string()), mInitStatus(NO_INIT), mCallback(nullptr) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.liveRecords;
  ++s.recordsCreated;
  s.lastRecord = this;
  // Forgets the arguments of an earlier record, so a test cannot mistake them for those of the new
  // one.
  s.lastRecordSet.reset();
  s.recordEvents.push_back("new " + mPackage);
}

AudioRecord::~AudioRecord() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  --s.liveRecords;
  // Destroying an older record must not detach a newer one that has taken its place.
  if (s.lastRecord == this) s.lastRecord = nullptr;
}

status_t AudioRecord::set(audio_source_t inputSource, uint32_t sampleRate, audio_format_t format,
                          audio_channel_mask_t channelMask, size_t frameCount, callback_t cbf,
                          void* user, uint32_t notificationFrames, bool threadCanCallJava,
                          audio_session_t sessionId, transfer_type transferType,
                          audio_input_flags_t flags, int uid, pid_t pid,
                          const audio_attributes_t* attributes) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Callback, user and attributes are kept only as present or absent, so the saved copy never
  // points into memory of the caller.
  platform::audio::RecordSetArgs args{};
  args.package = mPackage;
  args.source = inputSource;
  args.sampleRate = sampleRate;
  args.format = format;
  args.channelMask = channelMask;
  args.frameCount = frameCount;
  args.callback = cbf != nullptr;
  args.user = user != nullptr;
  args.notificationFrames = notificationFrames;
  args.threadCanCallJava = threadCanCallJava;
  args.session = sessionId;
  args.transferType = transferType;
  args.flags = flags;
  args.uid = uid;
  args.pid = pid;
  args.attributes = attributes != nullptr;
  s.lastRecordSet = args;
  s.recordEvents.push_back("set");
  mCallback = cbf;
  s.lastRecordCallback = cbf;
  // A failed set also shows in initCheck. After a successful one the scripted init status applies,
  // which lets a test have set succeed and initCheck fail. The value is fixed here; later changes
  // to the script reach only the next set.
  mInitStatus = s.recordSetResult == NO_ERROR ? s.recordInitCheck : s.recordSetResult;
  return s.recordSetResult;
}

status_t AudioRecord::start(int, audio_session_t) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Recorded before the scripted result is returned, so a failed start appears among the events
  // too.
  s.recordEvents.push_back("start");
  return s.recordStartResult;
}

void AudioRecord::stop() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.recordEvents.push_back("stop");
}

ssize_t AudioRecord::read(void* buffer, size_t size, bool) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Noted before the script is consulted, so requests that end in an error are listed as well.
  s.readRequests.push_back(size);
  long n = static_cast<long>(size);
  if (!s.reads.empty()) {
    n = s.reads.front();
    s.reads.pop_front();
    // A scripted count is cut to the buffer size so that the fill below cannot overrun it. With
    // requests of 320 bytes and a script of 100, -5, 1000, the reads return 100, -5, 320 and from
    // then on 320.
    if (n > static_cast<long>(size)) n = static_cast<long>(size);
  }
  // An error leaves the buffer and the pattern untouched, so the next good read continues where
  // the last one ended.
  if (n < 0) return n;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (long i = 0; i < n; ++i) out[i] = s.pattern++;
  return n;
}

AudioTrack::AudioTrack() : mInitStatus(NO_INIT), mFramesWritten(0) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.liveTracks;
  ++s.tracksCreated;
  // As with records, the saved arguments belong to the time after the latest construction.
  s.lastTrackSet.reset();
  s.trackEvents.push_back("new");
}

AudioTrack::~AudioTrack() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  --s.liveTracks;
}

status_t AudioTrack::getMinFrameCount(size_t* frameCount, audio_stream_type_t streamType,
                                      uint32_t sampleRate) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The query is noted before the null check, so a call that ends in BAD_VALUE is still visible to
  // the test.
  s.lastMinQuery = {streamType, sampleRate};
  if (!frameCount) return BAD_VALUE;
  *frameCount = s.minFrameCount;
  return NO_ERROR;
}

status_t AudioTrack::set(audio_stream_type_t streamType, uint32_t sampleRate, audio_format_t format,
                         audio_channel_mask_t channelMask, size_t frameCount,
                         audio_output_flags_t flags, callback_t cbf, void* user,
                         int32_t notificationFrames, const void* sharedBuffer,
                         bool threadCanCallJava, audio_session_t sessionId,
                         transfer_type transferType, const audio_offload_info_t* offloadInfo,
                         int uid, pid_t pid, const audio_attributes_t* attributes,
                         bool doNotReconnect, float maxRequiredSpeed) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  platform::audio::TrackSetArgs args{};
  args.streamType = streamType;
  args.sampleRate = sampleRate;
  args.format = format;
  args.channelMask = channelMask;
  args.frameCount = frameCount;
  args.flags = flags;
  args.callback = cbf != nullptr;
  args.user = user != nullptr;
  args.notificationFrames = notificationFrames;
  args.sharedBuffer = sharedBuffer != nullptr;
  args.threadCanCallJava = threadCanCallJava;
  args.session = sessionId;
  args.transferType = transferType;
  args.offloadInfo = offloadInfo != nullptr;
  args.uid = uid;
  args.pid = pid;
  args.attributes = attributes != nullptr;
  args.doNotReconnect = doNotReconnect;
  args.maxRequiredSpeed = maxRequiredSpeed;
  s.lastTrackSet = args;
  s.trackEvents.push_back("set");
  // Works as in AudioRecord::set: the set error wins, otherwise the scripted init status is taken
  // over.
  mInitStatus = s.trackSetResult == NO_ERROR ? s.trackInitCheck : s.trackSetResult;
  return s.trackSetResult;
}

status_t AudioTrack::start() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.trackEvents.push_back("start");
  return NO_ERROR;
}

void AudioTrack::stop() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.trackEvents.push_back("stop");
}

ssize_t AudioTrack::write(const void* buffer, size_t size, bool) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  long n = static_cast<long>(size);
  if (!s.writes.empty()) {
    n = s.writes.front();
    s.writes.pop_front();
    // A short count simulates a partial write: only the first n bytes are stored, and the caller
    // has to offer the rest again.
    if (n > static_cast<long>(size)) n = static_cast<long>(size);
  }
  // A scripted error stores nothing and does not move the position.
  if (n < 0) return n;
  const char* in = static_cast<const char*>(buffer);
  if (in) s.written.insert(s.written.end(), in, in + n);
  // Counts two bytes to a frame whatever format and channel mask were given to set, so 640 bytes
  // advance the position by 320. An odd byte is dropped from the count.
  mFramesWritten += static_cast<uint32_t>(n / 2);
  return n;
}

status_t AudioTrack::getPosition(uint32_t* position) const {
  if (!position) return BAD_VALUE;
  AudioState& s = State();
  // The position is changed by write under this same lock, so a reader on another thread gets a
  // whole value.
  std::lock_guard<std::mutex> g(s.lock);
  *position = mFramesWritten;
  return NO_ERROR;
}

ToneGenerator::ToneGenerator(audio_stream_type_t streamType, float volume, bool threadCanCallJava) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The number ties later journal lines to this player. It keeps rising for the life of the
  // process, even across ResetTones.
  mId = s.nextTone++;
  ++s.liveTones;
  // The java suffix appears only when the flag is set, so the usual entry stays short.
  s.tones.push_back("new#" + std::to_string(mId) + " stream=" + std::to_string(streamType) +
                    " volume=" + Volume(volume) + (threadCanCallJava ? " java" : ""));
}

ToneGenerator::~ToneGenerator() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  --s.liveTones;
  s.tones.push_back("delete#" + std::to_string(mId));
}

bool ToneGenerator::startTone(tone_type toneType, int durationMs) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The duration is written as passed, so a tone that plays until stopped reads duration=-1.
  s.tones.push_back("start#" + std::to_string(mId) +
                    " tone=" + std::to_string(static_cast<int>(toneType)) +
                    " duration=" + std::to_string(durationMs));
  return true;
}

void ToneGenerator::stopTone() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.tones.push_back("stop#" + std::to_string(mId));
}

void ToneGenerator::setVolume(float volume) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.tones.push_back("volume#" + std::to_string(mId) + " " + Volume(volume));
}

}  // namespace android

namespace platform {
namespace audio {

void SetAudioFlingerReady(bool ready) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.flingerReady = ready;
}

std::vector<std::string> FlingerParameters() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.parameters;
}

void ResetAudioSystem() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.flingerReady = true;
  s.parameters.clear();
}

// Leaves the live count, the last record and its callback alone, because records may still exist:
// their destructors will lower the count, and clearing it here would drive it below zero.
void ResetRecords() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.recordsCreated = 0;
  s.lastRecordSet.reset();
  s.recordSetResult = android::NO_ERROR;
  s.recordInitCheck = android::NO_ERROR;
  s.recordStartResult = android::NO_ERROR;
  s.reads.clear();
  s.readRequests.clear();
  s.recordEvents.clear();
  // The next read starts again at byte 0, which gives each test predictable data.
  s.pattern = 0;
}

int LiveRecords() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.liveRecords;
}

int RecordsCreated() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.recordsCreated;
}

// Empty until a set follows the latest construction or reset.
std::optional<RecordSetArgs> LastRecordSet() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.lastRecordSet;
}

void SetRecordSetResult(android::status_t status) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.recordSetResult = status;
}

void SetRecordInitCheck(android::status_t status) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.recordInitCheck = status;
}

void SetRecordStartResult(android::status_t status) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.recordStartResult = status;
}

void ScriptReads(std::vector<long> results) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Appended to whatever is still queued; only ResetRecords discards leftovers.
  for (long r : results) s.reads.push_back(r);
}

std::vector<size_t> ReadRequests() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.readRequests;
}

std::vector<std::string> RecordEvents() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.recordEvents;
}

long OfferToRecordCallback(int event, size_t size) {
  android::AudioRecord::callback_t cb;
  {
    // The lock covers just the lookup. The callback runs without it, since it may call read or
    // stop on the record, which would deadlock on the same mutex.
    AudioState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.lastRecord) return -1;
    cb = s.lastRecordCallback;
  }
  if (!cb) return -1;
  std::vector<char> raw(size);
  // The buffer starts zeroed, and the frame count assumes two bytes per frame: a size of 640 is
  // offered as 320 frames.
  android::AudioRecord::Buffer buffer{size / 2, size, raw.data()};
  // The callback receives null as its user argument, whatever was passed to set.
  cb(event, nullptr, &buffer);
  return static_cast<long>(buffer.size);
}

// Live tracks stay counted, for the same reason as in ResetRecords; a track's own position is not
// reset either.
void ResetTracks() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.tracksCreated = 0;
  s.lastTrackSet.reset();
  s.minFrameCount = 320;
  s.lastMinQuery = {-1, 0};
  s.trackSetResult = android::NO_ERROR;
  s.trackInitCheck = android::NO_ERROR;
  s.writes.clear();
  s.written.clear();
  s.trackEvents.clear();
}

int LiveTracks() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.liveTracks;
}

int TracksCreated() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.tracksCreated;
}

std::optional<TrackSetArgs> LastTrackSet() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.lastTrackSet;
}

void SetMinFrameCount(size_t frames) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.minFrameCount = frames;
}

std::pair<int, uint32_t> LastMinFrameCountQuery() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.lastMinQuery;
}

void SetTrackSetResult(android::status_t status) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.trackSetResult = status;
}

void SetTrackInitCheck(android::status_t status) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.trackInitCheck = status;
}

void ScriptWrites(std::vector<long> results) {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Queued behind earlier results, as in ScriptReads.
  for (long r : results) s.writes.push_back(r);
}

std::vector<char> TrackWritten() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.written;
}

std::vector<std::string> TrackEvents() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.trackEvents;
}

std::vector<std::string> ToneJournal() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.tones;
}

int LiveToneGenerators() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.liveTones;
}

// Clears the journal only: the live count and the numbering go on, so a test should not expect its
// first player to be number 1.
void ResetTones() {
  AudioState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.tones.clear();
}

}  // namespace audio
}  // namespace platform
