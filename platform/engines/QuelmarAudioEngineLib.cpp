#include "platform/engines/QuelmarAudioEngineLib.h"

#include <cstring>

using platform::engines::BytesOf;
using platform::engines::ReadAt;
using platform::engines::TextAt;
using platform::engines::TextOf;

QuelmarAudioEngineLib* GetQuelmarAudioEngineLib() {
  static QuelmarAudioEngineLib& engine = *new QuelmarAudioEngineLib();
  return &engine;
}

#define ZEL_INSTALL(method, field)                                           \
  int QuelmarAudioEngineLib::method(decltype(Handlers::field) cb) {          \
    int r = static_cast<int>(Record({#method, {cb != nullptr}, {}, {}}, 0)); \
    if (r >= 0) {                                                            \
      std::lock_guard<std::mutex> g(mStateLock);                             \
      mHandlers.field = cb;                                                  \
    }                                                                        \
    return r;                                                                \
  }

ZEL_INSTALL(KVO_SetWaveInFormatHandler, inFormat)
ZEL_INSTALL(KVO_SetWaveOutFormatHandler, outFormat)
ZEL_INSTALL(KVO_SetWaveInOpenHandler, inOpen)
ZEL_INSTALL(KVO_SetWaveOutOpenHandler, outOpen)
ZEL_INSTALL(KVO_SetWaveInHandleClearHandler, inHandleClear)
ZEL_INSTALL(KVO_SetWaveInStartHandler, inStart)
ZEL_INSTALL(KVO_SetWaveInCloseHandler, inClose)
ZEL_INSTALL(KVO_SetWaveOutCloseHandler, outClose)
ZEL_INSTALL(KVO_SetWaveHandleCheckHandler, handleCheck)
ZEL_INSTALL(KVO_SetWaveInHandleCheckHandler, inHandleCheck)
ZEL_INSTALL(KVO_SetWaveOutHandleCheckHandler, outHandleCheck)
ZEL_INSTALL(KVO_SetWaveReadHandler, read)
ZEL_INSTALL(KVO_SetWaveWriteHandler, write)
ZEL_INSTALL(KVO_SetRemainChunkHandler, remainChunk)
ZEL_INSTALL(KVO_SetEventHandler, media)

#undef ZEL_INSTALL

int QuelmarAudioEngineLib::KVO_Init() {
  return static_cast<int>(Record({"KVO_Init", {}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetTOSasDefault(int value) {
  return static_cast<int>(Record({"KVO_SetTOSasDefault", {value}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetOperatingMode(int mode) {
  return static_cast<int>(Record({"KVO_SetOperatingMode", {mode}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetPacketizationMode(int channel, char* codecName, int mode) {
  return static_cast<int>(
      Record({"KVO_SetPacketizationMode", {channel, mode}, {TextOf(codecName)}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetSendCodec(int channel, _stKVO_CodecInfo* codec) {
  return static_cast<int>(Record({"KVO_SetSendCodec", {channel}, {}, BytesOf(codec)}, 0));
}

int QuelmarAudioEngineLib::KVO_CreateChannel() { return RecordNewChannel("KVO_CreateChannel"); }

int QuelmarAudioEngineLib::KVO_SetSendIP(int channel, const char* remoteIp, const char* localIp) {
  return static_cast<int>(
      Record({"KVO_SetSendIP", {channel}, {TextOf(remoteIp), TextOf(localIp)}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetSendPort(int channel, unsigned short port) {
  return static_cast<int>(Record({"KVO_SetSendPort", {channel, port}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetRTCPSendPort(int channel, unsigned short port) {
  return static_cast<int>(Record({"KVO_SetRTCPSendPort", {channel, port}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetRecPort(int channel, unsigned short port) {
  return static_cast<int>(Record({"KVO_SetRecPort", {channel, port}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetRTCPRecPort(int channel, unsigned short port) {
  return static_cast<int>(Record({"KVO_SetRTCPRecPort", {channel, port}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_EnableCIQ(int channel, int callQuality) {
  return static_cast<int>(Record({"KVO_EnableCIQ", {channel, callQuality}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_ReconfigIPPort(int channel) {
  return static_cast<int>(Record({"KVO_ReconfigIPPort", {channel}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_DeleteChannel(int channel) {
  return static_cast<int>(Record({"KVO_DeleteChannel", {channel}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_StartFDSR(int channel, int direction, int flag) {
  return static_cast<int>(Record({"KVO_StartFDSR", {channel, direction, flag}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_StopFDSR(int channel) {
  return static_cast<int>(Record({"KVO_StopFDSR", {channel}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetVEStatus(int channel, int status) {
  return static_cast<int>(Record({"KVO_SetVEStatus", {channel, status}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SendDTMF(int code, int channel) {
  return static_cast<int>(Record({"KVO_SendDTMF", {code, channel}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_StartRecording(int channel, int a, const char* path, int b) {
  return static_cast<int>(Record({"KVO_StartRecording", {channel, a, b}, {TextOf(path)}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_StopRecording(int channel, int a) {
  return static_cast<int>(Record({"KVO_StopRecording", {channel, a}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_PlayPCMAsMicrophone(int channel, char* path, int a, int b) {
  return static_cast<int>(
      Record({"KVO_PlayPCMAsMicrophone", {channel, a, b}, {TextOf(path)}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_StopPlayingFileAsMicrophone(int channel) {
  return static_cast<int>(Record({"KVO_StopPlayingFileAsMicrophone", {channel}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetDTMFPayloadType(int channel, int payload) {
  return static_cast<int>(Record({"KVO_SetDTMFPayloadType", {channel, payload}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_EnableSRTP(int channel, int keyDirection, int suite, char* key,
                                          int keyLength) {
  return static_cast<int>(Record(
      {"KVO_EnableSRTP", {channel, keyDirection, suite, keyLength}, {}, BytesOf(key, keyLength)},
      0));
}

int QuelmarAudioEngineLib::KVO_EnableRTCPOnCall(int channel, int enable, int rr, int rs) {
  return static_cast<int>(Record({"KVO_EnableRTCPOnCall", {channel, enable, rr, rs}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetRTPTimeout(int channel, long seconds) {
  return static_cast<int>(Record({"KVO_SetRTPTimeout", {channel, seconds}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetRTCPTimeout(int channel, long seconds) {
  return static_cast<int>(Record({"KVO_SetRTCPTimeout", {channel, seconds}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_EnableRTCPXR(int channel, int flag, int blocks, int statFlags,
                                            int rttMode, unsigned short* maxSizes) {
  std::vector<long long> ints{channel, flag, blocks, statFlags, rttMode};
  if (maxSizes)
    for (int i = 0; i < 4; ++i) ints.push_back(maxSizes[i]);
  return static_cast<int>(Record({"KVO_EnableRTCPXR", ints, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_GetRXVoiceTime(int channel, unsigned int* rtpTimestamp,
                                              unsigned long long* ntpMs) {
  int r = static_cast<int>(Record({"KVO_GetRXVoiceTime", {channel}, {}, {}}, 0));
  if (r >= 0) {
    std::lock_guard<std::mutex> g(mStateLock);
    if (rtpTimestamp) *rtpTimestamp = mRxRtp;
    if (ntpMs) *ntpMs = mRxNtp;
  }
  return r;
}

int QuelmarAudioEngineLib::KVO_SetPlayOutOffset(int channel, int offset) {
  return static_cast<int>(Record({"KVO_SetPlayOutOffset", {channel, offset}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetNetID(int channel, int netId) {
  return static_cast<int>(Record({"KVO_SetNetID", {channel, netId}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SetTOS(int channel, int tos) {
  return static_cast<int>(Record({"KVO_SetTOS", {channel, tos}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_SendWaveInFrame(char* data, int samples, int bytes) {
  Frame frame{samples, bytes, {}};
  if (data && bytes > 0) frame.data.assign(data, data + bytes);
  {
    std::lock_guard<std::mutex> g(mStateLock);
    mFrames.push_back(frame);
  }
  return static_cast<int>(Record({"KVO_SendWaveInFrame", {samples, bytes}, {}, {}}, 0));
}

int QuelmarAudioEngineLib::KVO_GetLastError() { return LastError(); }

bool QuelmarAudioEngineLib::RaiseMediaEvent(int channel, int event, std::vector<uint8_t> report) {
  return RaiseReport(CopyHandlers().media, channel, event, std::move(report));
}

void QuelmarAudioEngineLib::SetRxVoiceTime(unsigned int rtpTimestamp, unsigned long long ntpMs) {
  std::lock_guard<std::mutex> g(mStateLock);
  mRxRtp = rtpTimestamp;
  mRxNtp = ntpMs;
}

void QuelmarAudioEngineLib::Reset() {
  WaitIdle();
  ResetScripts();
  ResetChannels();
  std::lock_guard<std::mutex> g(mStateLock);
  mRxRtp = 0;
  mRxNtp = 0;
  mFrames.clear();
}

QuelmarAudioEngineLib::Handlers QuelmarAudioEngineLib::CopyHandlers() {
  std::lock_guard<std::mutex> g(mStateLock);
  return mHandlers;
}

long QuelmarAudioEngineLib::RunStep(const DeviceStep& step) {
  Handlers h = CopyHandlers();
  switch (step.kind) {
    case DeviceStep::IN_FORMAT:
      if (!h.inFormat) return kNotInstalled;
      h.inFormat(step.a, step.b);
      return 0;
    case DeviceStep::OUT_FORMAT:
      if (!h.outFormat) return kNotInstalled;
      h.outFormat(step.a, step.b);
      return 0;
    case DeviceStep::IN_OPEN:
      return h.inOpen ? h.inOpen() : kNotInstalled;
    case DeviceStep::OUT_OPEN:
      return h.outOpen ? h.outOpen() : kNotInstalled;
    case DeviceStep::IN_HANDLE_CLEAR:
      return h.inHandleClear ? h.inHandleClear() : kNotInstalled;
    case DeviceStep::IN_START:
      return h.inStart ? h.inStart() : kNotInstalled;
    case DeviceStep::IN_CLOSE:
      if (!h.inClose) return kNotInstalled;
      h.inClose();
      return 0;
    case DeviceStep::OUT_CLOSE:
      if (!h.outClose) return kNotInstalled;
      h.outClose();
      return 0;
    case DeviceStep::HANDLE_CHECK:
      return h.handleCheck ? h.handleCheck() : kNotInstalled;
    case DeviceStep::IN_HANDLE_CHECK:
      return h.inHandleCheck ? h.inHandleCheck() : kNotInstalled;
    case DeviceStep::OUT_HANDLE_CHECK:
      return h.outHandleCheck ? h.outHandleCheck() : kNotInstalled;
    case DeviceStep::READ:
      return h.read ? h.read(static_cast<unsigned int>(step.a)) : kNotInstalled;
    case DeviceStep::WRITE: {
      if (!h.write) return kNotInstalled;
      std::vector<char> data = step.data;
      return h.write(data.empty() ? nullptr : data.data(), static_cast<unsigned int>(data.size()));
    }
    case DeviceStep::REMAIN_CHUNK:
      return h.remainChunk ? h.remainChunk() : kNotInstalled;
  }
  return kNotInstalled;
}

void QuelmarAudioEngineLib::StartDevice(DeviceThread thread, std::vector<DeviceStep> steps) {
  {
    std::lock_guard<std::mutex> g(mStateLock);
    mDeviceResults[thread].reset();
  }
  mDevice[thread].Post([this, thread, steps = std::move(steps)] {
    std::vector<long> results;
    for (const auto& step : steps) results.push_back(RunStep(step));
    std::lock_guard<std::mutex> g(mStateLock);
    mDeviceResults[thread] = std::move(results);
    mDeviceDone.notify_all();
  });
}

std::optional<std::vector<long>> QuelmarAudioEngineLib::WaitDevice(
    DeviceThread thread, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> g(mStateLock);
  if (!mDeviceDone.wait_for(g, deadline, [&] { return mDeviceResults[thread].has_value(); }))
    return std::nullopt;
  auto out = std::move(mDeviceResults[thread]);
  mDeviceResults[thread].reset();
  return out;
}

std::thread::id QuelmarAudioEngineLib::DeviceThreadId(DeviceThread thread) {
  return mDevice[thread].Id();
}

std::vector<QuelmarAudioEngineLib::Frame> QuelmarAudioEngineLib::Frames() {
  std::lock_guard<std::mutex> g(mStateLock);
  return mFrames;
}

QuelmarAudioEngineLib::CodecFields QuelmarAudioEngineLib::DecodeCodec(
    const std::vector<uint8_t>& b) {
  CodecFields f{};
  f.name = TextAt(b, 0, 16);
  f.type = ReadAt<int32_t>(b, 16);
  f.rxType = ReadAt<int32_t>(b, 20);
  f.freq = ReadAt<int32_t>(b, 24);
  f.bitrate = ReadAt<int32_t>(b, 28);
  f.ptime = ReadAt<int32_t>(b, 32);
  f.dtx = ReadAt<int32_t>(b, 36);
  f.maxRxPtime = ReadAt<int32_t>(b, 40);
  f.nchannel = ReadAt<uint8_t>(b, 44);
  f.byte45 = ReadAt<uint8_t>(b, 45);
  f.evsModeSwitch = ReadAt<int32_t>(b, 48);
  f.hfOnly = ReadAt<int32_t>(b, 52);
  f.sendBwRange = ReadAt<int32_t>(b, 64);
  f.cmr = ReadAt<int32_t>(b, 68);
  f.evsFlag72 = ReadAt<int32_t>(b, 72);
  f.evsFlag76 = ReadAt<int32_t>(b, 76);
  f.chAwareRecv = ReadAt<int32_t>(b, 80);
  f.modeset = ReadAt<int32_t>(b, 84);
  f.field100 = ReadAt<int32_t>(b, 100);
  f.chAwareFlag = ReadAt<int32_t>(b, 104);
  f.field108 = ReadAt<int32_t>(b, 108);
  f.chAwareOffset = ReadAt<int32_t>(b, 112);
  f.maxBand = ReadAt<int32_t>(b, 120);
  f.redPt = ReadAt<uint8_t>(b, 124);
  f.redLevel = ReadAt<uint8_t>(b, 125);
  f.field126 = ReadAt<uint8_t>(b, 126);
  bool zero = b.size() == 128;
  auto range = [&](size_t from, size_t to) {
    for (size_t i = from; zero && i < to; ++i) zero = b[i] == 0;
  };
  range(46, 48);
  range(56, 64);
  range(88, 100);
  range(116, 120);
  range(127, 128);
  if (zero) zero = std::memchr(b.data(), 0, 16) != nullptr;
  f.reservedZero = zero;
  return f;
}
