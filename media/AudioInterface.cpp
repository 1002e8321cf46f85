#include "media/AudioInterface.h"

#include <cmath>

AudioInterface::AudioInterface() : mIsInitialized(false), mIsRoutingRequired(false) {}

AudioInterface::~AudioInterface() = default;

int AudioInterface::InitEngine(int, int) { return 0; }

int AudioInterface::SetPdnInfo(const std::string&, const std::string&, bool) { return 0; }

int AudioInterface::GetNetworkInfo(int, int&, int&, int&, int&, int&, int&, char*) { return 0; }

int AudioInterface::RegisterForDedicatedBearer(Handler* h, int what) {
  return mDedicatedBearerRegistrant.Register(h, what);
}
int AudioInterface::RegisterForRrcConnectionEvent(Handler* h, int what) {
  return mRrcConnectionRegistrant.Register(h, what);
}
int AudioInterface::RegisterForRtpRtcpTimeout(Handler* h, int what) {
  return mRtpRtcpTimeoutRegistrant.Register(h, what);
}
int AudioInterface::RegisterForDtmfReceive(Handler* h, int what) {
  return mDtmfReceiveRegistrant.Register(h, what);
}
int AudioInterface::RegisterForRtpStatsNoti(Handler* h, int what) {
  return mRtpStatsRegistrant.Register(h, what);
}
int AudioInterface::RegisterForRtcpFrametimeNoti(Handler* h, int what) {
  return mRtcpFrametimeRegistrant.Register(h, what);
}
int AudioInterface::RegisterForRtpLossRateNoti(Handler* h, int what) {
  return mRtpLossRateRegistrant.Register(h, what);
}
int AudioInterface::RegisterForTextReceive(Handler* h, int what) {
  return mTextReceiveRegistrant.Register(h, what);
}
int AudioInterface::RegisterForVoLTESimInfo(Handler* h, int what) {
  return mVoLTESimInfoRegistrant.Register(h, what);
}

void AudioInterface::NotifyDedicatedBearerEvent(Object* r) {
  mDedicatedBearerRegistrant.Notify(r, 0);
}
void AudioInterface::NotifyRrcConnectionEvent(Object* r) { mRrcConnectionRegistrant.Notify(r, 0); }
void AudioInterface::NotifyRtpRtcpTimeoutEvent(Object* r) {
  mRtpRtcpTimeoutRegistrant.Notify(r, 0);
}
void AudioInterface::NotifyDtmfReceive(Object* r) { mDtmfReceiveRegistrant.Notify(r, 0); }
void AudioInterface::NotifyRtpStatsNoti(Object* r) { mRtpStatsRegistrant.Notify(r, 0); }
void AudioInterface::NotifyRtcpFrametimeNoti(Object* r) { mRtcpFrametimeRegistrant.Notify(r, 0); }
void AudioInterface::NotifyRtpLossRateNoti(Object* r) { mRtpLossRateRegistrant.Notify(r, 0); }
void AudioInterface::NotifyTextReceive(Object* r) { mTextReceiveRegistrant.Notify(r, 0); }
void AudioInterface::NotifyVoLTESimInfoEvent(Object* r) { mVoLTESimInfoRegistrant.Notify(r, 0); }

int EvsRateKey(double kbps) {
  if (!std::isfinite(kbps) || kbps < 0 || kbps > 1.0e6) return -1;
  return static_cast<int>(std::lround(kbps * 100.0));
}
