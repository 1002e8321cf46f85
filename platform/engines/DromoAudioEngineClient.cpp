/*
 * Passes the KVO operations, all but KVO_GetLastError, to the base class's Record, whose scripted
 * or usual result is what the caller gets. A handler is installed, or a stored report copied out,
 * only when that result is not negative. In the other direction, a test's Raise calls go through
 * RaiseOn to the engine thread, where the installed handler receives a byte copy of the record.
 * Beyond the handlers, the two reports and the channel count, nothing given to an operation
 * changes later answers, so no order of calls is enforced.
 */
#include "platform/engines/DromoAudioEngineClient.h"

#include <cstring>

using platform::engines::BufferText;
using platform::engines::BytesOf;
using platform::engines::ReadAt;
using platform::engines::TextAt;
using platform::engines::TextOf;

// Created on first use, which C++ guards between threads. The static is a reference to a heap
// object, so no destructor runs at exit and the pointer stays usable while other static objects
// are torn down.
DromoAudioEngineClient* GetDromoAudioEngineClient() {
  static DromoAudioEngineClient& client = *new DromoAudioEngineClient();
  return &client;
}

int DromoAudioEngineClient::KVO_Init() {
  return static_cast<int>(Record({"KVO_Init", {}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_InitSecondaryRILDClient() {
  return static_cast<int>(Record({"KVO_InitSecondaryRILDClient", {}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetEngineInit(int enable, int engineArg) {
  return static_cast<int>(Record({"KVO_SetEngineInit", {enable, engineArg}, {}, {}}, 0));
}

// Only journals: queued events still run, handlers stay installed and channel numbering goes on.
int DromoAudioEngineClient::KVO_Terminate() {
  return static_cast<int>(Record({"KVO_Terminate", {}, {}, {}}, 0));
}

// The journal keeps 1 for a callback and 0 for null, not the pointer. Null with a non-negative
// result uninstalls the handler, after which RaiseMediaEvent returns false. The three setters
// below work the same way on their own slots.
int DromoAudioEngineClient::KVO_SetEventHandler(KVO_EventCallback callback) {
  int r = static_cast<int>(Record({"KVO_SetEventHandler", {callback != nullptr}, {}, {}}, 0));
  // A scripted failure such as -1 leaves the earlier handler in place. The state lock is taken
  // only after Record has returned, so it is never held together with the base class's lock.
  if (r >= 0) {
    std::lock_guard<std::mutex> g(mStateLock);
    mMediaHandler = callback;
  }
  return r;
}

int DromoAudioEngineClient::KVO_SetDataBearerEventHandler(KVO_EventCallback callback) {
  int r =
      static_cast<int>(Record({"KVO_SetDataBearerEventHandler", {callback != nullptr}, {}, {}}, 0));
  if (r >= 0) {
    std::lock_guard<std::mutex> g(mStateLock);
    mBearerHandler = callback;
  }
  return r;
}

int DromoAudioEngineClient::KVO_SetRRCConnectionEventHandler(KVO_EventCallback callback) {
  int r = static_cast<int>(
      Record({"KVO_SetRRCConnectionEventHandler", {callback != nullptr}, {}, {}}, 0));
  if (r >= 0) {
    std::lock_guard<std::mutex> g(mStateLock);
    mRrcHandler = callback;
  }
  return r;
}

int DromoAudioEngineClient::KVO_SetVoLTESimInfoEventHandler(KVO_EventCallback callback) {
  int r = static_cast<int>(
      Record({"KVO_SetVoLTESimInfoEventHandler", {callback != nullptr}, {}, {}}, 0));
  if (r >= 0) {
    std::lock_guard<std::mutex> g(mStateLock);
    mSimInfoHandler = callback;
  }
  return r;
}

// A null time is journalled as -1 beside eight zero bytes. A real time of 0 has the same bytes but
// the integer 0, so Int(1) tells the two apart.
int DromoAudioEngineClient::KVO_SetTimeRef(int type, _KVO_TimeStamp* time) {
  return static_cast<int>(
      Record({"KVO_SetTimeRef", {type, time ? time->ms : -1}, {}, BytesOf(time)}, 0));
}

// Answers from the same mFrameTime as KVO_GetLastFrameTime, so one SetFrameTimeReport feeds both.
// On a negative result or a null pointer nothing is written.
int DromoAudioEngineClient::KVO_GetLastModemTime(_KVO_RTCPReport* report) {
  int r = static_cast<int>(Record({"KVO_GetLastModemTime", {}, {}, {}}, 0));
  if (r >= 0 && report) {
    std::lock_guard<std::mutex> g(mStateLock);
    *report = mFrameTime;
  }
  return r;
}

// pdnName is read up to its terminating zero; pdnNameLength is journalled as given and does not
// bound the read. A null text shows up as "(null)", which sets it apart from an empty one.
int DromoAudioEngineClient::KVO_SetPdnIp(const char* ip, unsigned char flag, const char* pdnName,
                                         int pdnNameLength) {
  return static_cast<int>(
      Record({"KVO_SetPdnIp", {flag, pdnNameLength}, {TextOf(ip), TextOf(pdnName)}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetCSTuneAway(unsigned char enable) {
  return static_cast<int>(Record({"KVO_SetCSTuneAway", {enable}, {}, {}}, 0));
}

// The whole record is copied during the call, so the caller may reuse its struct afterwards. A
// null codec is journalled as 112 zero bytes, which DecodeCodec turns into an empty name, zero
// fields and reservedZero true.
int DromoAudioEngineClient::KVO_SetSendCodec(int channel, _stKVO_CodecInfo* codec) {
  return static_cast<int>(Record({"KVO_SetSendCodec", {channel}, {}, BytesOf(codec)}, 0));
}

int DromoAudioEngineClient::KVO_SetCodecInCallOptions(int channel) {
  return static_cast<int>(Record({"KVO_SetCodecInCallOptions", {channel}, {}, {}}, 0));
}

// With no results set by a test, successive calls return 0, 1, 2. If the second call is scripted
// to return -1, it uses up no number and the third call returns 1.
int DromoAudioEngineClient::KVO_CreateChannel() { return RecordNewChannel("KVO_CreateChannel"); }

int DromoAudioEngineClient::KVO_SetCIQ(int channel, int callQuality) {
  return static_cast<int>(Record({"KVO_SetCIQ", {channel, callQuality}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetSendIP(int channel, const char* remoteIp, const char* localIp) {
  return static_cast<int>(
      Record({"KVO_SetSendIP", {channel}, {TextOf(remoteIp), TextOf(localIp)}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetSendPort(int channel, int port) {
  return static_cast<int>(Record({"KVO_SetSendPort", {channel, port}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetRTCPSendPort(int channel, int port) {
  return static_cast<int>(Record({"KVO_SetRTCPSendPort", {channel, port}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetRecPort(int channel, int port) {
  return static_cast<int>(Record({"KVO_SetRecPort", {channel, port}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetRTCPRecPort(int channel, int port) {
  return static_cast<int>(Record({"KVO_SetRTCPRecPort", {channel, port}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetStreamType(int channel, int type) {
  return static_cast<int>(Record({"KVO_SetStreamType", {channel, type}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_ReconfigIPPort(int channel) {
  return static_cast<int>(Record({"KVO_ReconfigIPPort", {channel}, {}, {}}, 0));
}

// The number is not handed out again: on a fresh client, create, delete, create gives channels 0
// and 1.
int DromoAudioEngineClient::KVO_DeleteChannel(int channel) {
  return static_cast<int>(Record({"KVO_DeleteChannel", {channel}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_StartFDSR(int channel, int direction, int flag) {
  return static_cast<int>(Record({"KVO_StartFDSR", {channel, direction, flag}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_StopFDSR(int channel) {
  return static_cast<int>(Record({"KVO_StopFDSR", {channel}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetVEStatus(int channel, int status) {
  return static_cast<int>(Record({"KVO_SetVEStatus", {channel, status}, {}, {}}, 0));
}

// The journal follows the argument order, so here Int(0) is the code and Int(1) the channel; the
// other operations that take a channel have it at Int(0).
int DromoAudioEngineClient::KVO_SendDTMF(int code, int channel) {
  return static_cast<int>(Record({"KVO_SendDTMF", {code, channel}, {}, {}}, 0));
}

// Exactly length characters are kept, zero bytes included, so data needs no terminator. Null data
// or a length of 0 or less gives an empty text, while Int(0) still shows the length passed.
int DromoAudioEngineClient::KVO_NotiInfo(char* data, int length) {
  return static_cast<int>(Record({"KVO_NotiInfo", {length}, {BufferText(data, length)}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetLoretLogMetric(int value) {
  return static_cast<int>(Record({"KVO_SetLoretLogMetric", {value}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SIPInfoForACB(int type) {
  return static_cast<int>(Record({"KVO_SIPInfoForACB", {type}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetDTMFOptions(int channel, int sndPayload, int rcvPayload,
                                               int reserved, unsigned short bitrate) {
  return static_cast<int>(Record(
      {"KVO_SetDTMFOptions", {channel, sndPayload, rcvPayload, reserved, bitrate}, {}, {}}, 0));
}

// The key is journalled as raw bytes counted by keyLength, because as a text it would end at its
// first zero byte. A null key or a length of 0 or less leaves the bytes empty.
int DromoAudioEngineClient::KVO_EnableSRTP(int channel, int keyDirection, int suite, char* key,
                                           int keyLength) {
  return static_cast<int>(Record(
      {"KVO_EnableSRTP", {channel, keyDirection, suite, keyLength}, {}, BytesOf(key, keyLength)},
      0));
}

int DromoAudioEngineClient::KVO_EnableRTCPOnCall(int channel, int enable, int rr, int rs) {
  return static_cast<int>(Record({"KVO_EnableRTCPOnCall", {channel, enable, rr, rs}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_EnableEcholocate(int channel, bool enable) {
  return static_cast<int>(Record({"KVO_EnableEcholocate", {channel, enable}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetRTPTimeout(int channel, long seconds) {
  return static_cast<int>(Record({"KVO_SetRTPTimeout", {channel, seconds}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetRTCPTimeout(int channel, long seconds) {
  return static_cast<int>(Record({"KVO_SetRTCPTimeout", {channel, seconds}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_EnableXR(int channel, int flag, int blocks, int statFlags,
                                         int rttMode, unsigned short* maxSizes) {
  std::vector<long long> ints{channel, flag, blocks, statFlags, rttMode};
  // The entry has nine integers with maxSizes and five without, so after a null pointer Int(5) to
  // Int(8) read as -9999.
  if (maxSizes)
    for (int i = 0; i < 4; ++i) ints.push_back(maxSizes[i]);
  return static_cast<int>(Record({"KVO_EnableXR", ints, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SetInCallOptions(int channel) {
  return static_cast<int>(Record({"KVO_SetInCallOptions", {channel}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_EnableAVSyncOnCall(int channel, int enable) {
  return static_cast<int>(Record({"KVO_EnableAVSyncOnCall", {channel, enable}, {}, {}}, 0));
}

// The channel is journalled but does not select the answer: one stored report serves every
// channel.
int DromoAudioEngineClient::KVO_GetLastFrameTime(int channel, _KVO_RTCPReport* report) {
  int r = static_cast<int>(Record({"KVO_GetLastFrameTime", {channel}, {}, {}}, 0));
  if (r >= 0 && report) {
    std::lock_guard<std::mutex> g(mStateLock);
    *report = mFrameTime;
  }
  return r;
}

int DromoAudioEngineClient::KVO_SetFrameDelay(int channel, _KVO_TimeStamp* delay) {
  return static_cast<int>(
      Record({"KVO_SetFrameDelay", {channel, delay ? delay->ms : -1}, {}, BytesOf(delay)}, 0));
}

int DromoAudioEngineClient::KVO_GetNetworkInfo(_KVO_NetworkInfoReport* report) {
  int r =
      static_cast<int>(Record({"KVO_GetNetworkInfo", {report ? report->request : -1}, {}, {}}, 0));
  if (r >= 0 && report) {
    std::lock_guard<std::mutex> g(mStateLock);
    // The struct copy below would overwrite the caller's request with the one in the stored
    // report, so it is saved and put back. With 2 passed in and 0 stored, the caller gets 2 along
    // with the stored plmn, cellid and the rest.
    int32_t request = report->request;
    *report = mNetworkInfo;
    report->request = request;
  }
  return r;
}

int DromoAudioEngineClient::KVO_SetRefreshPani() {
  return static_cast<int>(Record({"KVO_SetRefreshPani", {}, {}, {}}, 0));
}

// Unlike KVO_NotiInfo, the payload is found in the entry's bytes, not in its texts.
int DromoAudioEngineClient::KVO_SendIPC(char* data, int length) {
  return static_cast<int>(Record({"KVO_SendIPC", {length}, {}, BytesOf(data, length)}, 0));
}

int DromoAudioEngineClient::KVO_SignalingInfo(unsigned char value) {
  return static_cast<int>(Record({"KVO_SignalingInfo", {value}, {}, {}}, 0));
}

int DromoAudioEngineClient::KVO_SimInfo(int value) {
  return static_cast<int>(Record({"KVO_SimInfo", {value}, {}, {}}, 0));
}

// Not journalled, and not tied to results: an operation scripted to fail leaves this value alone,
// so a test that needs an error code sets it with SetLastError.
int DromoAudioEngineClient::KVO_GetLastError() { return LastError(); }

// The handler is read under the lock and then travels with the event. An event already queued
// therefore runs the handler that was installed when it was raised, even if a setter replaces it
// before the engine thread gets there.
bool DromoAudioEngineClient::RaiseOn(KVO_EventCallback DromoAudioEngineClient::*slot, int first,
                                     int event, std::vector<uint8_t> report) {
  KVO_EventCallback callback;
  {
    std::lock_guard<std::mutex> g(mStateLock);
    callback = this->*slot;
  }
  return RaiseReport(callback, first, event, std::move(report));
}

bool DromoAudioEngineClient::RaiseMediaEvent(int channel, int event, std::vector<uint8_t> report) {
  return RaiseOn(&DromoAudioEngineClient::mMediaHandler, channel, event, std::move(report));
}

// All 552 bytes are copied, unused filter slots included, so the caller's bearer may go away as
// soon as this returns.
bool DromoAudioEngineClient::RaiseBearerEvent(int channel, int event,
                                              const stKVO_DedicatedBearer& bearer) {
  return RaiseOn(&DromoAudioEngineClient::mBearerHandler, channel, event, BytesOf(&bearer));
}

// The report is four zero bytes because RaiseReport passes null for an empty one; this way the
// handler gets a pointer it can read.
bool DromoAudioEngineClient::RaiseRrcEvent(int value, int event) {
  return RaiseOn(&DromoAudioEngineClient::mRrcHandler, value, event, std::vector<uint8_t>(4, 0));
}

bool DromoAudioEngineClient::RaiseSimInfoEvent(int value, int event, int32_t info) {
  return RaiseOn(&DromoAudioEngineClient::mSimInfoHandler, value, event, BytesOf(&info));
}

void DromoAudioEngineClient::SetFrameTimeReport(const _KVO_RTCPReport& report) {
  std::lock_guard<std::mutex> g(mStateLock);
  mFrameTime = report;
}

void DromoAudioEngineClient::SetNetworkInfoReport(const _KVO_NetworkInfoReport& report) {
  std::lock_guard<std::mutex> g(mStateLock);
  mNetworkInfo = report;
}

void DromoAudioEngineClient::Reset() {
  // Waiting comes first so that callbacks already queued finish before the journal is cleared. In
  // the other order, a late callback that calls the engine could leave its entry in the fresh
  // journal.
  WaitIdle();
  ResetScripts();
  ResetChannels();
  std::lock_guard<std::mutex> g(mStateLock);
  mFrameTime = _KVO_RTCPReport{};
  mNetworkInfo = _KVO_NetworkInfoReport{};
}

// The offsets must match _stKVO_CodecInfo, so a layout change there needs the same change here.
// Short input is allowed: ReadAt gives 0 for a field not wholly inside the bytes, so with 70 bytes
// bDtxRecv at 69 is read and bHfOnly at 70 comes out as 0.
DromoAudioEngineClient::CodecFields DromoAudioEngineClient::DecodeCodec(
    const std::vector<uint8_t>& b) {
  CodecFields f{};
  // Stops at the first zero or after 16 bytes, so a name that fills the field comes back whole.
  f.name = TextAt(b, 0, 16);
  f.type = ReadAt<int32_t>(b, 16);
  f.freq = ReadAt<int32_t>(b, 20);
  f.bitrate = ReadAt<int32_t>(b, 24);
  f.ptime = ReadAt<int32_t>(b, 28);
  f.dtx = ReadAt<int32_t>(b, 32);
  f.maxRxPtime = ReadAt<uint8_t>(b, 36);
  f.nchannel = ReadAt<uint8_t>(b, 37);
  f.fixedRate = ReadAt<uint8_t>(b, 38);
  f.packetizationMode = ReadAt<uint8_t>(b, 39);
  f.redLevel = ReadAt<uint8_t>(b, 56);
  f.redPt = ReadAt<uint8_t>(b, 57);
  f.modeset = ReadAt<int32_t>(b, 60);
  f.rxType = ReadAt<int32_t>(b, 64);
  f.bDtx = ReadAt<uint8_t>(b, 68);
  f.bDtxRecv = ReadAt<uint8_t>(b, 69);
  f.bHfOnly = ReadAt<uint8_t>(b, 70);
  f.bEvsModSwitch = ReadAt<uint8_t>(b, 71);
  f.bChSend = ReadAt<uint8_t>(b, 72);
  f.bChRecv = ReadAt<uint8_t>(b, 73);
  f.chAwareRecv = ReadAt<int16_t>(b, 74);
  f.cmr = ReadAt<int16_t>(b, 76);
  f.brSendMin = ReadAt<int32_t>(b, 80);
  f.brSendMax = ReadAt<int32_t>(b, 84);
  f.brRecvMin = ReadAt<int32_t>(b, 88);
  f.brRecvMax = ReadAt<int32_t>(b, 92);
  f.sendBwRange = ReadAt<int32_t>(b, 96);
  f.recvBwRange = ReadAt<int32_t>(b, 100);
  f.defaultBr = ReadAt<int32_t>(b, 104);
  f.defaultBw = ReadAt<int32_t>(b, 108);
  // The size test guards the rest: each later step runs only while zero is still true, so a
  // shorter record is never indexed past its end.
  bool zero = b.size() == 112;
  for (size_t i = 40; zero && i < 56; ++i) zero = b[i] == 0;
  if (zero) zero = b[58] == 0 && b[59] == 0 && b[78] == 0 && b[79] == 0;
  // The name field ends with a zero inside its 16 bytes.
  if (zero) zero = std::memchr(b.data(), 0, 16) != nullptr;
  f.reservedZero = zero;
  return f;
}
