#include "platform/engines/WexClient.h"

using platform::engines::BufferText;
using platform::engines::EngineCall;
using platform::engines::TextOf;
using platform::engines::WexService;

namespace platform {
namespace engines {

WexService* WexService::Instance() {
  static WexService& service = *new WexService();
  return &service;
}

bool WexService::RaiseEvent(int type, int a, int b, int c, int d) {
  IWexListener* listener;
  {
    std::lock_guard<std::mutex> g(mStateLock);
    listener = mListener;
  }
  if (!listener) return false;
  Raise([listener, type, a, b, c, d] { listener->onEvent(type, a, b, c, d); });
  return true;
}

void WexService::SetFrameTime(unsigned int rtpTimestamp, unsigned long long ntpMs) {
  std::lock_guard<std::mutex> g(mStateLock);
  mRtp = rtpTimestamp;
  mNtp = ntpMs;
}

int WexService::Connects() {
  std::lock_guard<std::mutex> g(mStateLock);
  return mConnects;
}

void WexService::Reset() {
  WaitIdle();
  ResetScripts();
  ResetChannels();
  std::lock_guard<std::mutex> g(mStateLock);
  mConnects = 0;
  mRtp = 0;
  mNtp = 0;
}

void WexService::Connect(IWexListener* listener) {
  std::lock_guard<std::mutex> g(mStateLock);
  mListener = listener;
  ++mConnects;
}

void WexService::Times(unsigned int* rtp, unsigned long long* ntp) {
  std::lock_guard<std::mutex> g(mStateLock);
  if (rtp) *rtp = mRtp;
  if (ntp) *ntp = mNtp;
}

int WexService::NewChannel() { return RecordNewChannel("createChannel"); }

}  // namespace engines
}  // namespace platform

// A client holds the service from its construction (as a binder proxy would), so the service
// outlives every client made before it.
WexClient::WexClient() { WexService::Instance(); }

WexClient::~WexClient() = default;

int WexClient::connect(IWexListener* listener) {
  WexService* s = WexService::Instance();
  s->Connect(listener);
  return static_cast<int>(s->Call({"connect", {listener != nullptr}, {}, {}}, 0));
}

int WexClient::createChannel() { return WexService::Instance()->NewChannel(); }

int WexClient::startChannel(int channel, int previousDirection, int direction) {
  return static_cast<int>(WexService::Instance()->Call(
      {"startChannel", {channel, previousDirection, direction}, {}, {}}, 0));
}

int WexClient::stopChannel(int channel) {
  return static_cast<int>(WexService::Instance()->Call({"stopChannel", {channel}, {}, {}}, 0));
}

int WexClient::setConnection(int session, const char* localIp, int localPort, const char* remoteIp,
                             int remotePort, int crbtType) {
  return static_cast<int>(WexService::Instance()->Call({"setConnection",
                                                        {session, localPort, remotePort, crbtType},
                                                        {TextOf(localIp), TextOf(remoteIp)},
                                                        {}},
                                                       0));
}

int WexClient::setCodec(int session, int as, int rs, int rr, int rcvPayloadType, int sndPayloadType,
                        const char* codecName, int direction, unsigned int width,
                        unsigned int height, int framerate, unsigned int bitrate, bool enableAVPF,
                        unsigned int supportAVPFType, bool enableOrientation,
                        unsigned int cvoGranularity, int codecProfile, int codecLevel,
                        int codecConstraintInfo, int packetizationMode, char* sps, char* pps,
                        char* vps, int spsLen, int ppsLen, int vpsLen) {
  EngineCall call{"setCodec",
                  {session,
                   as,
                   rs,
                   rr,
                   rcvPayloadType,
                   sndPayloadType,
                   direction,
                   width,
                   height,
                   framerate,
                   bitrate,
                   enableAVPF,
                   supportAVPFType,
                   enableOrientation,
                   cvoGranularity,
                   codecProfile,
                   codecLevel,
                   codecConstraintInfo,
                   packetizationMode,
                   spsLen,
                   ppsLen,
                   vpsLen},
                  {TextOf(codecName), BufferText(sps, spsLen), BufferText(pps, ppsLen),
                   BufferText(vps, vpsLen)},
                  {}};
  return static_cast<int>(WexService::Instance()->Call(std::move(call), 0));
}

int WexClient::setSRTPParams(int session, const char* sendSuite, char* sendKey,
                             unsigned int sendKeySize, unsigned int ucTagKeyLenLocal,
                             unsigned int uiTimetoLiveLocal, unsigned int uiMKILocal,
                             const char* recvSuite, char* recvKey, unsigned int recvKeySize,
                             unsigned int ucTagKeyLenRemote, unsigned int uiTimetoLiveRemote,
                             unsigned int uiMKIRemote) {
  EngineCall call{"setSRTPParams",
                  {session, sendKeySize, ucTagKeyLenLocal, uiTimetoLiveLocal, uiMKILocal,
                   recvKeySize, ucTagKeyLenRemote, uiTimetoLiveRemote, uiMKIRemote},
                  {TextOf(sendSuite), BufferText(sendKey, sendKeySize), TextOf(recvSuite),
                   BufferText(recvKey, recvKeySize)},
                  {}};
  return static_cast<int>(WexService::Instance()->Call(std::move(call), 0));
}

int WexClient::setMediaConfig(int session, bool a, int rtpTimeout, bool keepAlive, int rtcpTimeout,
                              int b) {
  return static_cast<int>(WexService::Instance()->Call(
      {"setMediaConfig", {session, a, rtpTimeout, keepAlive, rtcpTimeout, b}, {}, {}}, 0));
}

int WexClient::StartCamera(int a, int b) {
  return static_cast<int>(WexService::Instance()->Call({"StartCamera", {a, b}, {}, {}}, 0));
}

int WexClient::StopCamera() {
  return static_cast<int>(WexService::Instance()->Call({"StopCamera", {}, {}, {}}, 0));
}

int WexClient::SetHeldInfo(int a, bool b, bool c) {
  return static_cast<int>(WexService::Instance()->Call({"SetHeldInfo", {a, b, c}, {}, {}}, 0));
}

int WexClient::getLastFrameTime(int session, unsigned int* rtpTimestamp,
                                unsigned long long* ntpMs) {
  WexService* s = WexService::Instance();
  int r = static_cast<int>(s->Call({"getLastFrameTime", {session}, {}, {}}, 0));
  if (r >= 0) s->Times(rtpTimestamp, ntpMs);
  return r;
}

int WexClient::setFrameDelayTime(int session, int delay) {
  return static_cast<int>(
      WexService::Instance()->Call({"setFrameDelayTime", {session, delay}, {}, {}}, 0));
}

int WexClient::SendGeneralEvent(int a, int b, int c, const char* text) {
  return static_cast<int>(
      WexService::Instance()->Call({"SendGeneralEvent", {a, b, c}, {TextOf(text)}, {}}, 0));
}

int WexClient::getRtcpTimeInfo(int session, unsigned int* rtpTimestamp, unsigned long long* ntpMs) {
  WexService* s = WexService::Instance();
  int r = static_cast<int>(s->Call({"getRtcpTimeInfo", {session}, {}, {}}, 0));
  if (r >= 0) s->Times(rtpTimestamp, ntpMs);
  return r;
}
