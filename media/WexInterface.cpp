#include "media/WexInterface.h"

#include "runtime/Log.h"
#include "runtime/Registrant.h"

WexInterface::WexInterface() : mClient(new WexClient()), mSmeRegistrant(new Registrant()) {}

WexInterface::~WexInterface() {
  // The client's connection ends before the registrant goes.
  mClient.reset();
  delete mSmeRegistrant;
  mSmeRegistrant = nullptr;
}

int WexInterface::RegisterForIntfEvent(Handler* handler, int what) {
  if (!mSmeRegistrant) {
    IMS_LOG(1, "Invalid mSmeRegistrant");
    return -1;
  }
  return mSmeRegistrant->Register(handler, what);
}

void WexInterface::UnregisterForIntfEvent(Handler* handler) {
  if (mSmeRegistrant) mSmeRegistrant->Unregister(handler);
}

int WexInterface::ConnectService() { return mClient->connect(this); }

int WexInterface::CreateChannel() {
  mClient->connect(this);
  return mClient->createChannel();
}

int WexInterface::StartChannel(int channel, int previousDirection, int direction) {
  mClient->connect(this);
  return mClient->startChannel(channel, previousDirection, direction);
}

int WexInterface::StopChannel(int channel) {
  mClient->connect(this);
  return mClient->stopChannel(channel);
}

int WexInterface::SetConnection(int session, const std::string& localIp, int localPort,
                                const std::string& remoteIp, int remotePort, int, int,
                                int crbtType) {
  IMS_LOG(2, "SetConnection: Wexinterface ,crbtType: %d", crbtType);
  mClient->connect(this);
  return mClient->setConnection(session, localIp.c_str(), localPort, remoteIp.c_str(), remotePort,
                                crbtType);
}

int WexInterface::SetCodecInfo(int session, int as, int rs, int rr, int rcvPayloadType,
                               int sndPayloadType, const std::string& codecName, int direction,
                               unsigned int width, unsigned int height, int framerate,
                               unsigned int bitrate, bool enableAVPF, unsigned int supportAVPFType,
                               bool enableOrientation, unsigned int cvoGranularity,
                               int codecProfile, int codecLevel, int codecConstraintInfo,
                               int packetizationMode, char* sps, char* pps, char* vps, int spsLen,
                               int ppsLen, int vpsLen) {
  mClient->connect(this);
  return mClient->setCodec(session, as, rs, rr, rcvPayloadType, sndPayloadType, codecName.c_str(),
                           direction, width, height, framerate, bitrate, enableAVPF,
                           supportAVPFType, enableOrientation, cvoGranularity, codecProfile,
                           codecLevel, codecConstraintInfo, packetizationMode, sps, pps, vps,
                           spsLen, ppsLen, vpsLen);
}

int WexInterface::SetSRTPParams(int session, const std::string& sendSuite, char* sendKey,
                                unsigned int sendKeySize, unsigned int ucTagKeyLenLocal,
                                unsigned int uiTimetoLiveLocal, unsigned int uiMKILocal,
                                const std::string& recvSuite, char* recvKey,
                                unsigned int recvKeySize, unsigned int ucTagKeyLenRemote,
                                unsigned int uiTimetoLiveRemote, unsigned int uiMKIRemote) {
  // The keys go to the engine only.
  mClient->connect(this);
  return mClient->setSRTPParams(session, sendSuite.c_str(), sendKey, sendKeySize, ucTagKeyLenLocal,
                                uiTimetoLiveLocal, uiMKILocal, recvSuite.c_str(), recvKey,
                                recvKeySize, ucTagKeyLenRemote, uiTimetoLiveRemote, uiMKIRemote);
}

int WexInterface::SetMediaConfig(int session, bool flag, int rtpTimeout, bool keepAlive,
                                 int rtcpTimeout, int value) {
  mClient->connect(this);
  return mClient->setMediaConfig(session, flag, rtpTimeout, keepAlive, rtcpTimeout, value);
}

int WexInterface::StartCamera(int camera, int value) {
  mClient->connect(this);
  return mClient->StartCamera(camera, value);
}

int WexInterface::StopCamera() {
  mClient->connect(this);
  return mClient->StopCamera();
}

int WexInterface::SetHeldInfo(int session, bool a, bool b) {
  mClient->connect(this);
  return mClient->SetHeldInfo(session, a, b);
}

int WexInterface::GetLastPlayedVideoTime(int session, unsigned int* rtpTimestamp,
                                         unsigned long long* ntpMs) {
  mClient->connect(this);
  return mClient->getLastFrameTime(session, rtpTimestamp, ntpMs);
}

int WexInterface::SetVideoPlayDelay(int session, int delay) {
  mClient->connect(this);
  return mClient->setFrameDelayTime(session, delay);
}

int WexInterface::SendGeneralEvent(int a, int b, int c, const std::string& text) {
  mClient->connect(this);
  return mClient->SendGeneralEvent(a, b, c, text.c_str());
}

int WexInterface::GetRtcpTimeInfo(int session, unsigned int* rtpTimestamp,
                                  unsigned long long* ntpMs) {
  mClient->connect(this);
  return mClient->getRtcpTimeInfo(session, rtpTimestamp, ntpMs);
}

void WexInterface::onEvent(int type, int a, int b, int c, int d) {
  IMS_LOG(2, "%s: %d %d %d", METHOD_NAME, type, a, b);
  if (type != 3 || !mSmeRegistrant) return;
  mSmeRegistrant->Notify(new VideoData(b, a, c, d), a);
}
