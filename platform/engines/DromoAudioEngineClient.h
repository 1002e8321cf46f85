/*
 * Offers callers the KVO operations and the records they exchange, and offers tests the levers
 * behind them: raised events, preset answers and a codec decoder. A call by the code under test
 * ends in the base class's journal, where a test reads it back through Last or CallsOf. An event
 * goes the other way, from a Raise method through RaiseOn to a handler that must have been set
 * beforehand. Records cross as raw bytes, so the assertions at the end hold their sizes and
 * offsets in place.
 */
#pragma once
// Stand-in for the modem voice engine's client library. The engine itself is closed; this one
// journals its latest calls, answers with scripted results and raises the engine's callbacks on a
// thread of its own, with records in the engine's layouts.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engines/FakeEngine.h"

// Handlers run on the engine thread with none of the client's locks held, so they may call
// operations here. Reset and WaitIdle belong on other threads: inside a handler they would wait
// out the deadline, because the running handler itself counts as unfinished work.
class DromoAudioEngineClient : public platform::engines::FakeEngine {
 public:
  // (channel or first value, event, engine report)
  typedef void (*KVO_EventCallback)(int, int, void*);

  // The gaps are named reserved arrays and the compiler adds no padding, which lets the record be
  // copied as bytes and checked byte by byte. Inserting or widening a field moves all that follow
  // and puts DecodeCodec out of step.
  struct _stKVO_CodecInfo {
    char name[16];
    int32_t type;
    int32_t freq;
    int32_t bitrate;
    int32_t ptime;
    int32_t dtx;
    uint8_t max_rx_ptime;
    uint8_t nchannel;
    uint8_t bfixedRate;
    uint8_t packetizationMode;
    uint8_t reserved1[16];
    uint8_t red_level;
    uint8_t red_pt;
    uint8_t reserved2[2];
    int32_t modeset;
    int32_t rx_type;
    uint8_t bDtx;
    uint8_t bDtxRecv;
    uint8_t bHfOnly;
    uint8_t bEvsModSwitch;
    uint8_t bChSend;
    uint8_t bChRecv;
    int16_t iChAwareRecv;
    int16_t iCmr;
    // Fills bytes 78 and 79, so that eBrSendMin starts at 80, a multiple of four.
    uint8_t reserved3[2];
    int32_t eBrSendMin;
    int32_t eBrSendMax;
    int32_t eBrRecvMin;
    int32_t eBrRecvMax;
    int32_t eSendBwRange;
    int32_t eRecvBwRange;
    int32_t eEVSDefaultBr;
    int32_t eEVSDefaultBw;
  };

  // Operations that take a pointer to this journal ms as an integer as well as the raw bytes.
  struct _KVO_TimeStamp {
    int64_t ms;
  };

  // NTP time (seconds, fraction) and RTP timestamp of a frame, and the NTP time in ms.
  struct __attribute__((packed, aligned(4))) _KVO_RTCPReport {
    uint8_t reserved[48];
    uint32_t ntpSeconds;
    uint32_t ntpFraction;
    uint32_t rtpTimestamp;
    // Lies at offset 60, not a multiple of eight. Where uint64_t is aligned to eight, dropping the
    // packed attribute would move it to 64 and grow the record from 72 to 80 bytes. Copy the value
    // out instead of keeping a uint64_t pointer to it.
    uint64_t ntpMs;
    uint8_t reserved2[4];
  };

  struct _KVO_NetworkInfoReport {
    // Set by the caller and handed back unchanged by KVO_GetNetworkInfo, which fills the other
    // fields.
    int32_t request;
    int32_t plmn;
    int32_t plmn_len;
    int32_t act;
    int32_t tac;
    int32_t lac;
    int32_t cellid;
    // Starts at 28, and with the reserved byte after it brings the record to 52 bytes, a multiple
    // of four, so there is no tail padding.
    char uati[23];
    uint8_t reserved;
  };

  // Filters lie back to back in the bearer record, so the size of 32 fixes where each begins:
  // filter i is at 40 + 32 * i, which puts filter 2 at 104.
  struct stKVO_BearerFilter {
    uint32_t direction;
    uint8_t reserved1[4];
    uint16_t localPortStart;
    uint16_t localPortEnd;
    uint8_t reserved2[16];
    uint16_t remotePortStart;
    uint16_t remotePortEnd;
  };

  // Part of the layout, not just a limit: 40 + 16 * 32 = 552 bytes, and another value fails the
  // size assertion.
  static constexpr int kMaxBearerFilters = 16;

  struct stKVO_DedicatedBearer {
    int32_t pdnType;
    int32_t qci;
    int32_t state;
    int32_t reserved1[2];
    int32_t maxBitRateDl;
    int32_t maxBitRateUl;
    int32_t bearerId;
    int32_t reserved2;
    // Keep this within 0 to kMaxBearerFilters, as a handler may loop up to it. The record carries
    // all 16 slots whatever the count.
    int32_t filterCount;
    stKVO_BearerFilter filters[kMaxBearerFilters];
  };

  // Engine operations: a negative result is a failure.
  int KVO_Init();
  int KVO_InitSecondaryRILDClient();
  int KVO_SetEngineInit(int enable, int engineArg);
  int KVO_Terminate();
  int KVO_SetEventHandler(KVO_EventCallback callback);
  int KVO_SetDataBearerEventHandler(KVO_EventCallback callback);
  int KVO_SetRRCConnectionEventHandler(KVO_EventCallback callback);
  int KVO_SetVoLTESimInfoEventHandler(KVO_EventCallback callback);
  int KVO_SetTimeRef(int type, _KVO_TimeStamp* time);
  int KVO_GetLastModemTime(_KVO_RTCPReport* report);
  int KVO_SetPdnIp(const char* ip, unsigned char flag, const char* pdnName, int pdnNameLength);
  int KVO_SetCSTuneAway(unsigned char enable);
  int KVO_SetSendCodec(int channel, _stKVO_CodecInfo* codec);
  int KVO_SetCodecInCallOptions(int channel);
  int KVO_CreateChannel();
  int KVO_SetCIQ(int channel, int callQuality);
  int KVO_SetSendIP(int channel, const char* remoteIp, const char* localIp);
  int KVO_SetSendPort(int channel, int port);
  int KVO_SetRTCPSendPort(int channel, int port);
  int KVO_SetRecPort(int channel, int port);
  int KVO_SetRTCPRecPort(int channel, int port);
  int KVO_SetStreamType(int channel, int type);
  int KVO_ReconfigIPPort(int channel);
  int KVO_DeleteChannel(int channel);
  int KVO_StartFDSR(int channel, int direction, int flag);
  int KVO_StopFDSR(int channel);
  int KVO_SetVEStatus(int channel, int status);
  int KVO_SendDTMF(int code, int channel);
  int KVO_NotiInfo(char* data, int length);
  int KVO_SetLoretLogMetric(int value);
  int KVO_SIPInfoForACB(int type);
  int KVO_SetDTMFOptions(int channel, int sndPayload, int rcvPayload, int reserved,
                         unsigned short bitrate);
  int KVO_EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength);
  int KVO_EnableRTCPOnCall(int channel, int enable, int rr, int rs);
  int KVO_EnableEcholocate(int channel, bool enable);
  int KVO_SetRTPTimeout(int channel, long seconds);
  int KVO_SetRTCPTimeout(int channel, long seconds);
  // maxSizes: four entries.
  int KVO_EnableXR(int channel, int flag, int blocks, int statFlags, int rttMode,
                   unsigned short* maxSizes);
  int KVO_SetInCallOptions(int channel);
  int KVO_EnableAVSyncOnCall(int channel, int enable);
  int KVO_GetLastFrameTime(int channel, _KVO_RTCPReport* report);
  int KVO_SetFrameDelay(int channel, _KVO_TimeStamp* delay);
  int KVO_GetNetworkInfo(_KVO_NetworkInfoReport* report);
  int KVO_SetRefreshPani();
  int KVO_SendIPC(char* data, int length);
  int KVO_SignalingInfo(unsigned char value);
  int KVO_SimInfo(int value);
  int KVO_GetLastError();

  // Test handle. Each Raise runs the installed callback on the engine's thread with a copy
  // of the report kept alive for the call; false when no callback is installed.
  bool RaiseMediaEvent(int channel, int event, std::vector<uint8_t> report);
  // True from a Raise method means the event was queued, not that the handler has run; call
  // WaitIdle before checking its effects.
  bool RaiseBearerEvent(int channel, int event, const stKVO_DedicatedBearer& bearer);
  bool RaiseRrcEvent(int value, int event);
  bool RaiseSimInfoEvent(int value, int event, int32_t info);
  // What the frame-time and network-information queries answer with.
  void SetFrameTimeReport(const _KVO_RTCPReport& report);
  // A stored report answers each later successful query until it is replaced or Reset puts zeros
  // back.
  void SetNetworkInfoReport(const _KVO_NetworkInfoReport& report);
  // Forgets calls, scripts and answers (installed callbacks stay); channels count from 0.
  void Reset();

  // The codec record of a journalled KVO_SetSendCodec, read at the engine's offsets.
  struct CodecFields {
    std::string name;
    int type, freq, bitrate, ptime, dtx;
    int maxRxPtime, nchannel, fixedRate, packetizationMode;
    int redLevel, redPt, modeset, rxType;
    int bDtx, bDtxRecv, bHfOnly, bEvsModSwitch, bChSend, bChRecv;
    // Read as signed 16-bit values and widened, so bytes FF FF give -1; the 8-bit fields above
    // come out as 0 to 255.
    int chAwareRecv, cmr;
    int brSendMin, brSendMax, brRecvMin, brRecvMax, sendBwRange, recvBwRange, defaultBr, defaultBw;
    // Also false when the record is not exactly 112 bytes long or its name has no zero within 16
    // bytes.
    bool reservedZero;  // bytes 40..55, 58, 59, 78, 79
  };
  static CodecFields DecodeCodec(const std::vector<uint8_t>& bytes);

 private:
  // The constructor is private, so code outside the class gets its client from this function,
  // which returns the same one each time.
  friend DromoAudioEngineClient* GetDromoAudioEngineClient();
  DromoAudioEngineClient() = default;
  // The member pointer chooses the handler, so the locked read is written once for all four Raise
  // methods.
  bool RaiseOn(KVO_EventCallback DromoAudioEngineClient::*slot, int first, int event,
               std::vector<uint8_t> report);

  // Guards the four handlers and both reports; it is released before a handler is queued.
  std::mutex mStateLock;
  KVO_EventCallback mMediaHandler = nullptr;
  KVO_EventCallback mBearerHandler = nullptr;
  KVO_EventCallback mRrcHandler = nullptr;
  KVO_EventCallback mSimInfoHandler = nullptr;
  // Zeroed from the start, so a query made before a test stores a report succeeds with zeros.
  _KVO_RTCPReport mFrameTime{};
  _KVO_NetworkInfoReport mNetworkInfo{};
};

// A layout that drifts fails the build here. The checked offsets are spread through the record, so
// a shift shows at the next one: with one byte fewer in reserved1, red_level would land at 55
// instead of 56.
static_assert(sizeof(DromoAudioEngineClient::_stKVO_CodecInfo) == 112, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, type) == 16, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, max_rx_ptime) == 36,
              "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, packetizationMode) == 39,
              "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, red_level) == 56, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, modeset) == 60, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, bDtx) == 68, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, iChAwareRecv) == 74,
              "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, iCmr) == 76, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, eBrSendMin) == 80, "codec record");
static_assert(offsetof(DromoAudioEngineClient::_stKVO_CodecInfo, eEVSDefaultBw) == 108,
              "codec record");
static_assert(sizeof(DromoAudioEngineClient::_KVO_RTCPReport) == 72, "RTCP report");
static_assert(offsetof(DromoAudioEngineClient::_KVO_RTCPReport, ntpSeconds) == 48, "RTCP report");
static_assert(offsetof(DromoAudioEngineClient::_KVO_RTCPReport, rtpTimestamp) == 56, "RTCP report");
static_assert(offsetof(DromoAudioEngineClient::_KVO_RTCPReport, ntpMs) == 60, "RTCP report");
static_assert(sizeof(DromoAudioEngineClient::_KVO_NetworkInfoReport) == 52, "network report");
static_assert(offsetof(DromoAudioEngineClient::_KVO_NetworkInfoReport, cellid) == 24,
              "network report");
static_assert(offsetof(DromoAudioEngineClient::_KVO_NetworkInfoReport, uati) == 28,
              "network report");
static_assert(sizeof(DromoAudioEngineClient::stKVO_BearerFilter) == 32, "bearer filter");
static_assert(offsetof(DromoAudioEngineClient::stKVO_BearerFilter, localPortStart) == 8,
              "bearer filter");
static_assert(offsetof(DromoAudioEngineClient::stKVO_BearerFilter, remotePortStart) == 28,
              "bearer filter");
static_assert(sizeof(DromoAudioEngineClient::stKVO_DedicatedBearer) == 552, "bearer record");
static_assert(offsetof(DromoAudioEngineClient::stKVO_DedicatedBearer, maxBitRateDl) == 20,
              "bearer record");
static_assert(offsetof(DromoAudioEngineClient::stKVO_DedicatedBearer, bearerId) == 28,
              "bearer record");
static_assert(offsetof(DromoAudioEngineClient::stKVO_DedicatedBearer, filterCount) == 36,
              "bearer record");
static_assert(offsetof(DromoAudioEngineClient::stKVO_DedicatedBearer, filters) == 40,
              "bearer record");

// The process's engine client.
DromoAudioEngineClient* GetDromoAudioEngineClient();
