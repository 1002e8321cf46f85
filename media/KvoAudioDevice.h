#pragma once
// The sound device of the application-processor voice engine: plain functions installed into
// the engine as callbacks, which capture and play 16-bit PCM through the Android audio client.
// The engine calls them on its own threads; the scheduler thread never does.
#include <cstdint>

#include "platform/android/AudioRecord.h"
#include "platform/android/AudioTrack.h"
#include "platform/android/RefBase.h"

// The layout of WAVEFORMATEX.
struct __attribute__((packed)) snd_user_waveformat_t {
  uint16_t wFormatTag;  // 1 = PCM
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;  // block align x sample rate
  uint16_t nBlockAlign;      // channels x 2
  uint16_t wBitsPerSample;   // 16
  uint16_t cbSize;           // 0
};
static_assert(sizeof(snd_user_waveformat_t) == 18, "wave format");

// Capture reads at most this many bytes per call (882 samples).
constexpr unsigned int KVO_WAVE_BUFFER_BYTES = 1764;
// Voice-call capture source and playback stream of the device.
constexpr audio_source_t KVO_CAPTURE_SOURCE = 13;
constexpr audio_stream_type_t KVO_PLAYBACK_STREAM = 12;

void KVO_SET_WAVEINFORMAT(int rate, int channels);
void KVO_SET_WAVEOUTFORMAT(int rate, int channels);
int KVO_WAVEINOPEN();
int KVO_WAVEOUTOPEN();
int KVO_WAVEINSTART();
void KVO_WAVEINCLOSE();
void KVO_WAVEOUTCLOSE();
int KVO_WAVEINHANDLE_CLEAR();
int KVO_WAVEHANDLE_CHECK();
int KVO_WAVEINHANDLE_CHECK();
int KVO_WAVEOUTHANDLE_CHECK();
// Reads up to `samples` (at most 882) and hands what was read to the engine; the bytes read,
// or the read's error (nothing is handed over then).
int KVO_WAVEREAD(unsigned int samples);
int KVO_WAVEWRITE(char* data, unsigned int size);
int KVO_SOUNDDEVICE_GET_REMAINCHUNK();
void DAL_AndroidRecorderCallback(int event, void* user, void* info);

int WaveInOpen(android::sp<android::AudioRecord>* handle, int source, snd_user_waveformat_t* format,
               android::AudioRecord::callback_t callback);
int WaveOutOpen(android::sp<android::AudioTrack>* handle, int streamType,
                snd_user_waveformat_t* format, android::AudioTrack::callback_t callback);

// The formats the engine last asked for (copies; the device keeps its own).
snd_user_waveformat_t KvoWaveInFormat();
snd_user_waveformat_t KvoWaveOutFormat();
