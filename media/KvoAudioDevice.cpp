/*
 * Gives the voice engine its microphone and speaker through Android's AudioRecord and AudioTrack,
 * as 16-bit PCM opened in mono. A format must be set before its device is opened, because opening
 * reads the stored rate. Capture then needs a separate start, while opening playback also starts
 * it. Captured sound is pulled by KVO_WAVEREAD, which pushes each block on to the engine, and the
 * engine's sound arrives through KVO_WAVEWRITE.
 */
#include "media/KvoAudioDevice.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/android/Strings.h"
#include "platform/android/log.h"
#include "platform/engines/QuelmarAudioEngineLib.h"

#define KVO_TAG "KVO"
#define KVO_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, KVO_TAG, __VA_ARGS__)

namespace {

// The device state, set up when the library is loaded. The engine's capture and playback
// threads both reach it: the handles and formats change under the lock, and a blocking read
// or write works on its own reference so that a close on another thread cannot free the
// object under it.
std::mutex gDeviceLock;
android::sp<android::AudioRecord> WaveInHandle;
android::sp<android::AudioTrack> HWaveOut;
QuelmarAudioEngineLib* g_kvolib = GetQuelmarAudioEngineLib();
snd_user_waveformat_t KVO_WaveInFormat{};
snd_user_waveformat_t KVO_WaveOutFormat{};

// Tag 1 means PCM, and it is also Android's value for 16-bit PCM, which is why the open functions
// can pass it on as the audio format. The sizes follow from two bytes per sample: 16000 Hz with
// one channel gives a block of 2 bytes and 32000 bytes per second.
void FillFormat(snd_user_waveformat_t* format, int rate, int channels) {
  format->wFormatTag = 1;
  format->nChannels = static_cast<uint16_t>(channels);
  format->nSamplesPerSec = static_cast<uint32_t>(rate);
  format->nBlockAlign = static_cast<uint16_t>(channels * 2);
  format->nAvgBytesPerSec =
      static_cast<uint32_t>(format->nBlockAlign) * static_cast<uint32_t>(rate);
  format->wBitsPerSample = 16;
  format->cbSize = 0;
}

// Takes the lock itself, and the mutex is not recursive, so calling this or Playback with
// gDeviceLock held would deadlock.
android::sp<android::AudioRecord> Capture() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return WaveInHandle;
}

android::sp<android::AudioTrack> Playback() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return HWaveOut;
}

}  // namespace

void KVO_SET_WAVEINFORMAT(int rate, int channels) {
  std::lock_guard<std::mutex> g(gDeviceLock);
  FillFormat(&KVO_WaveInFormat, rate, channels);
}

void KVO_SET_WAVEOUTFORMAT(int rate, int channels) {
  KVO_LOG("KVO_SET_WAVEOUTFORMAT Set\n");
  {
    std::lock_guard<std::mutex> g(gDeviceLock);
    FillFormat(&KVO_WaveOutFormat, rate, channels);
  }
  KVO_LOG("KVO_SET_WAVEOUTFORMAT Done\n");
}

// The lock is held for the whole open, because WaveInOpen changes the shared handle in place and
// reads the shared format.
int KVO_WAVEINOPEN() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return WaveInOpen(&WaveInHandle, KVO_CAPTURE_SOURCE, &KVO_WaveInFormat,
                    DAL_AndroidRecorderCallback);
}

int KVO_WAVEOUTOPEN() {
  KVO_LOG("KVO_WAVEOUTOPEN() \n");
  std::lock_guard<std::mutex> g(gDeviceLock);
  return WaveOutOpen(&HWaveOut, KVO_PLAYBACK_STREAM, &KVO_WaveOutFormat, nullptr);
}

int KVO_WAVEINSTART() {
  android::sp<android::AudioRecord> record = Capture();
  if (record == nullptr) return -1;
  return record->start(0, AUDIO_SESSION_ALLOCATE) == android::NO_ERROR ? 0 : -1;
}

// The handle is emptied under the lock but the record is stopped outside it, so a slow stop does
// not hold up other threads. Closing twice is harmless: the second call finds no record.
void KVO_WAVEINCLOSE() {
  android::sp<android::AudioRecord> record;
  {
    std::lock_guard<std::mutex> g(gDeviceLock);
    record = std::move(WaveInHandle);
    WaveInHandle.clear();
  }
  if (record != nullptr) record->stop();
}

void KVO_WAVEOUTCLOSE() {
  android::sp<android::AudioTrack> track;
  {
    std::lock_guard<std::mutex> g(gDeviceLock);
    track = std::move(HWaveOut);
    HWaveOut.clear();
  }
  if (track != nullptr) track->stop();
}

// Drops the shared reference without an explicit stop, unlike KVO_WAVEINCLOSE. A read still in
// progress keeps the object alive until it returns.
int KVO_WAVEINHANDLE_CLEAR() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  WaveInHandle.clear();
  return 0;
}

int KVO_WAVEHANDLE_CHECK() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return WaveInHandle != nullptr || HWaveOut != nullptr ? 1 : 0;
}

int KVO_WAVEINHANDLE_CHECK() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return WaveInHandle != nullptr ? 1 : 0;
}

int KVO_WAVEOUTHANDLE_CHECK() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return HWaveOut != nullptr ? 1 : 0;
}

// Takes a count of 16-bit samples but returns bytes: 160 samples ask for 320 bytes, and a full
// read passes 160 and 320 to the engine and returns 320. A zero or negative read result is
// returned as it is, with no frame sent.
int KVO_WAVEREAD(unsigned int samples) {
  android::sp<android::AudioRecord> record = Capture();
  if (record == nullptr) return -1;
  char buffer[KVO_WAVE_BUFFER_BYTES];
  // The engine may ask for more than the buffer holds; it gets what was read, never more.
  size_t want = std::min<size_t>(static_cast<size_t>(samples) * 2, sizeof buffer);
  ssize_t got = record->read(buffer, want, true);
  if (got <= 0) return static_cast<int>(got);
  g_kvolib->KVO_SendWaveInFrame(buffer, static_cast<int>(got / 2), static_cast<int>(got));
  return static_cast<int>(got);
}

// Here size is in bytes, not samples. The write blocks until the data is taken, and a negative
// result is an Android error code.
int KVO_WAVEWRITE(char* data, unsigned int size) {
  android::sp<android::AudioTrack> track = Playback();
  if (track == nullptr) return -1;
  return static_cast<int>(track->write(data, size, true));
}

// The value returned is the track's playback position in frames, or 0 when there is no usable
// track.
int KVO_SOUNDDEVICE_GET_REMAINCHUNK() {
  android::sp<android::AudioTrack> track = Playback();
  if (track == nullptr || track->initCheck() != android::NO_ERROR) return 0;
  uint32_t position = 0;
  track->getPosition(&position);
  return static_cast<int>(position);
}

// A size of 0 tells the recorder that the callback consumed nothing; the sound is taken by the
// blocking reads instead.
void DAL_AndroidRecorderCallback(int event, void*, void* info) {
  if (event == android::AudioRecord::EVENT_MORE_DATA && info)
    static_cast<android::AudioRecord::Buffer*>(info)->size = 0;
}

// Callers must hold the device lock. An object already in the handle is configured again rather
// than replaced, and a failed open leaves it there, so a non-null handle does not prove that the
// device opened.
int WaveInOpen(android::sp<android::AudioRecord>* handle, int source, snd_user_waveformat_t* format,
               android::AudioRecord::callback_t callback) {
  if (*handle == nullptr) *handle = new android::AudioRecord(android::String16("com.zel.wex"));
  android::status_t status =
      (*handle)->set(source, format->nSamplesPerSec, format->wFormatTag, AUDIO_CHANNEL_IN_MONO, 0,
                     callback, nullptr, 0, false, AUDIO_SESSION_ALLOCATE,
                     android::AudioRecord::TRANSFER_SYNC, 0, -1, -1, nullptr);
  return status == android::NO_ERROR && (*handle)->initCheck() == android::NO_ERROR ? 0 : -1;
}

int WaveOutOpen(android::sp<android::AudioTrack>* handle, int streamType,
                snd_user_waveformat_t* format, android::AudioTrack::callback_t callback) {
  if (*handle == nullptr) {
    android::AudioTrack* track = new (std::nothrow) android::AudioTrack();
    if (!track) {
      KVO_LOG("[DAL][%s] ERROR:: fail to create AudioTrack class\n", "WaveOutOpen");
      return -1;
    }
    *handle = track;
  }
  // The minimum depends on the sample rate, and the track gets twice that many frames, which
  // leaves slack against underruns: a minimum of 480 gives 960.
  size_t minFrames = 0;
  android::AudioTrack::getMinFrameCount(&minFrames, KVO_PLAYBACK_STREAM, format->nSamplesPerSec);
  KVO_LOG("WaveOutOpen (minFrameCount = %d)\n", static_cast<int>(minFrames));
  (*handle)->set(streamType, format->nSamplesPerSec, format->wFormatTag, AUDIO_CHANNEL_OUT_MONO,
                 2 * minFrames, 0, callback, nullptr, 0, nullptr, false, AUDIO_SESSION_ALLOCATE,
                 android::AudioTrack::TRANSFER_DEFAULT, nullptr, -1, -1, nullptr, false, 1.0f);
  // The result of set is not looked at directly; initCheck reports whether the track is usable,
  // and it must pass before start.
  android::status_t init = (*handle)->initCheck();
  if (init != android::NO_ERROR) {
    KVO_LOG("[DAL][%s] ERROR:: fail to init AudioTrack (%d)\n", "WaveOutOpen",
            static_cast<int>(init));
    return -1;
  }
  KVO_LOG("WaveOutOpen start() \n");
  (*handle)->start();
  KVO_LOG("WaveOutOpen start() finish \n");
  return 0;
}

// Returns a copy made under the lock, so the rate and the sizes derived from it belong to the same
// setting.
snd_user_waveformat_t KvoWaveInFormat() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return KVO_WaveInFormat;
}

snd_user_waveformat_t KvoWaveOutFormat() {
  std::lock_guard<std::mutex> g(gDeviceLock);
  return KVO_WaveOutFormat;
}
