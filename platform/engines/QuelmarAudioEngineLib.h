#pragma once
// Stand-in for the application-processor voice engine. The engine does RTP and coding itself
// and asks its host for a sound device through fourteen callbacks; this stand-in journals
// its latest calls, answers with scripted results, raises media events on a thread of its own and
// plays the engine's side of the sound device on two device threads (capture, playback).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engines/FakeEngine.h"

class QuelmarAudioEngineLib : public platform::engines::FakeEngine {
 public:
  typedef void (*KVO_EventCallback)(int, int, void*);
  typedef void (*KVO_WaveFormatCallback)(int rate, int channels);
  typedef int (*KVO_WaveCallback)();
  typedef void (*KVO_WaveCloseCallback)();
  typedef int (*KVO_WaveReadCallback)(unsigned int samples);
  typedef int (*KVO_WaveWriteCallback)(char* data, unsigned int size);

  struct _stKVO_CodecInfo {
    char name[16];
    int32_t type;
    int32_t rx_type;
    int32_t freq;
    int32_t bitrate;
    int32_t ptime;
    int32_t dtxEnable;
    int32_t max_rx_ptime;
    uint8_t nchannel;
    uint8_t reserved1;
    uint8_t reserved2[2];
    int32_t evsModeSwitch;
    int32_t hfOnly;
    int32_t reserved3[2];
    int32_t sendBwRange;
    int32_t cmr;
    int32_t evsFlag1;
    int32_t evsFlag2;
    int32_t chAwareRecv;
    int32_t modeset;
    int32_t reserved4[3];
    int32_t evsField100;
    int32_t chAwareFlag;
    int32_t evsField108;
    int32_t chAwareOffset;
    int32_t reserved5;
    int32_t maxBand;
    uint8_t redPt;
    uint8_t redLevel;
    uint8_t field126;
    uint8_t reserved6;
  };

  // Engine operations: a negative result is a failure.
  int KVO_Init();
  int KVO_SetWaveInFormatHandler(KVO_WaveFormatCallback cb);
  int KVO_SetWaveOutFormatHandler(KVO_WaveFormatCallback cb);
  int KVO_SetWaveInOpenHandler(KVO_WaveCallback cb);
  int KVO_SetWaveOutOpenHandler(KVO_WaveCallback cb);
  int KVO_SetWaveInHandleClearHandler(KVO_WaveCallback cb);
  int KVO_SetWaveInStartHandler(KVO_WaveCallback cb);
  int KVO_SetWaveInCloseHandler(KVO_WaveCloseCallback cb);
  int KVO_SetWaveOutCloseHandler(KVO_WaveCloseCallback cb);
  int KVO_SetWaveHandleCheckHandler(KVO_WaveCallback cb);
  int KVO_SetWaveInHandleCheckHandler(KVO_WaveCallback cb);
  int KVO_SetWaveOutHandleCheckHandler(KVO_WaveCallback cb);
  int KVO_SetWaveReadHandler(KVO_WaveReadCallback cb);
  int KVO_SetWaveWriteHandler(KVO_WaveWriteCallback cb);
  int KVO_SetRemainChunkHandler(KVO_WaveCallback cb);
  int KVO_SetTOSasDefault(int value);
  int KVO_SetEventHandler(KVO_EventCallback cb);
  int KVO_SetOperatingMode(int mode);
  int KVO_SetPacketizationMode(int channel, char* codecName, int mode);
  int KVO_SetSendCodec(int channel, _stKVO_CodecInfo* codec);
  int KVO_CreateChannel();
  int KVO_SetSendIP(int channel, const char* remoteIp, const char* localIp);
  int KVO_SetSendPort(int channel, unsigned short port);
  int KVO_SetRTCPSendPort(int channel, unsigned short port);
  int KVO_SetRecPort(int channel, unsigned short port);
  int KVO_SetRTCPRecPort(int channel, unsigned short port);
  int KVO_EnableCIQ(int channel, int callQuality);
  int KVO_ReconfigIPPort(int channel);
  int KVO_DeleteChannel(int channel);
  int KVO_StartFDSR(int channel, int direction, int flag);
  int KVO_StopFDSR(int channel);
  int KVO_SetVEStatus(int channel, int status);
  int KVO_SendDTMF(int code, int channel);
  int KVO_StartRecording(int channel, int a, const char* path, int b);
  int KVO_StopRecording(int channel, int a);
  int KVO_PlayPCMAsMicrophone(int channel, char* path, int a, int b);
  int KVO_StopPlayingFileAsMicrophone(int channel);
  int KVO_SetDTMFPayloadType(int channel, int payload);
  int KVO_EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength);
  int KVO_EnableRTCPOnCall(int channel, int enable, int rr, int rs);
  int KVO_SetRTPTimeout(int channel, long seconds);
  int KVO_SetRTCPTimeout(int channel, long seconds);
  // maxSizes: four entries.
  int KVO_EnableRTCPXR(int channel, int flag, int blocks, int statFlags, int rttMode,
                       unsigned short* maxSizes);
  int KVO_GetRXVoiceTime(int channel, unsigned int* rtpTimestamp, unsigned long long* ntpMs);
  int KVO_SetPlayOutOffset(int channel, int offset);
  int KVO_SetNetID(int channel, int netId);
  int KVO_SetTOS(int channel, int tos);
  // A captured frame handed to the engine.
  int KVO_SendWaveInFrame(char* data, int samples, int bytes);
  int KVO_GetLastError();

  // Test handle.
  // Runs the media callback on the engine's thread; false when none is installed.
  bool RaiseMediaEvent(int channel, int event, std::vector<uint8_t> report);
  void SetRxVoiceTime(unsigned int rtpTimestamp, unsigned long long ntpMs);
  // Forgets calls, scripts and answers (the installed callbacks stay, as on the device).
  void Reset();

  // One call the engine makes into the sound device.
  struct DeviceStep {
    enum Kind {
      IN_FORMAT,
      OUT_FORMAT,
      IN_OPEN,
      OUT_OPEN,
      IN_HANDLE_CLEAR,
      IN_START,
      IN_CLOSE,
      OUT_CLOSE,
      HANDLE_CHECK,
      IN_HANDLE_CHECK,
      OUT_HANDLE_CHECK,
      READ,
      WRITE,
      REMAIN_CHUNK,
    };
    DeviceStep(Kind k, int first = 0, int second = 0, std::vector<char> bytes = {})
        : kind(k), a(first), b(second), data(std::move(bytes)) {}
    Kind kind;
    int a;                   // rate (formats), samples (READ)
    int b;                   // channels (formats)
    std::vector<char> data;  // WRITE
  };
  enum DeviceThread { CAPTURE = 0, PLAYBACK = 1 };
  // Runs the steps in order on that device thread; each step's result (0 for steps without
  // one; -1000 when its callback is not installed). Starts a run; WaitDevice collects it.
  void StartDevice(DeviceThread thread, std::vector<DeviceStep> steps);
  std::optional<std::vector<long>> WaitDevice(
      DeviceThread thread, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
  std::thread::id DeviceThreadId(DeviceThread thread);
  // Every frame the device handed the engine, in order.
  struct Frame {
    int samples;
    int bytes;
    std::vector<char> data;
  };
  std::vector<Frame> Frames();

  static constexpr long kNotInstalled = -1000;

  // The codec record of a journalled KVO_SetSendCodec, read at the engine's offsets.
  struct CodecFields {
    std::string name;
    int type, rxType, freq, bitrate, ptime, dtx, maxRxPtime, nchannel, byte45;
    int evsModeSwitch, hfOnly, sendBwRange, cmr, evsFlag72, evsFlag76, chAwareRecv, modeset;
    int field100, chAwareFlag, field108, chAwareOffset, maxBand, redPt, redLevel, field126;
    bool reservedZero;  // bytes 46, 47, 56..63, 88..99, 116..119, 127 and the name's end
  };
  static CodecFields DecodeCodec(const std::vector<uint8_t>& bytes);

 private:
  friend QuelmarAudioEngineLib* GetQuelmarAudioEngineLib();
  QuelmarAudioEngineLib() = default;
  long RunStep(const DeviceStep& step);

  struct Handlers {
    KVO_WaveFormatCallback inFormat = nullptr;
    KVO_WaveFormatCallback outFormat = nullptr;
    KVO_WaveCallback inOpen = nullptr;
    KVO_WaveCallback outOpen = nullptr;
    KVO_WaveCallback inHandleClear = nullptr;
    KVO_WaveCallback inStart = nullptr;
    KVO_WaveCloseCallback inClose = nullptr;
    KVO_WaveCloseCallback outClose = nullptr;
    KVO_WaveCallback handleCheck = nullptr;
    KVO_WaveCallback inHandleCheck = nullptr;
    KVO_WaveCallback outHandleCheck = nullptr;
    KVO_WaveReadCallback read = nullptr;
    KVO_WaveWriteCallback write = nullptr;
    KVO_WaveCallback remainChunk = nullptr;
    KVO_EventCallback media = nullptr;
  };
  Handlers CopyHandlers();

  std::mutex mStateLock;
  Handlers mHandlers;
  unsigned int mRxRtp = 0;
  unsigned long long mRxNtp = 0;
  std::vector<Frame> mFrames;
  std::optional<std::vector<long>> mDeviceResults[2];
  std::condition_variable mDeviceDone;
  platform::engines::EngineThread mDevice[2];
};

static_assert(sizeof(QuelmarAudioEngineLib::_stKVO_CodecInfo) == 128, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, type) == 16, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, max_rx_ptime) == 40,
              "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, nchannel) == 44, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, evsModeSwitch) == 48,
              "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, sendBwRange) == 64, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, chAwareRecv) == 80, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, modeset) == 84, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, evsField100) == 100,
              "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, chAwareOffset) == 112,
              "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, maxBand) == 120, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, redPt) == 124, "codec record");
static_assert(offsetof(QuelmarAudioEngineLib::_stKVO_CodecInfo, field126) == 126, "codec record");

// The process's engine.
QuelmarAudioEngineLib* GetQuelmarAudioEngineLib();
