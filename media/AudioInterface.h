#pragma once
// The one seam between the media sessions and the device's voice and text engines; one
// adapter per engine derives from it. Engine reports come back on the engines' threads and
// are published as records through the nine registrants below. The modem voice engine's
// adapter is also what the stack bridge and the manager bases tell about signalling.
#include <string>

#include "runtime/Registrant.h"
#include "ua/ImsUserProfile.h"
#include "ua/VoiceEngineLink.h"

class Handler;
class Object;

class AudioInterface : public VoiceEngineLink {
 public:
  AudioInterface();
  ~AudioInterface() override;
  AudioInterface(const AudioInterface&) = delete;
  AudioInterface& operator=(const AudioInterface&) = delete;

  // Results are 0 for success and -1 for failure unless an adapter says otherwise; the
  // channel is the engine channel number CreateChannel returned.
  int Initialize(ImsUserProfile::MNO mno, int engineArg) override = 0;
  virtual int InitializeSim() { return 0; }
  int InitEngine(int enable, int engineArg) override;
  int SetPdnInfo(const std::string& ip, const std::string& pdn, bool flag) override;
  virtual int SetCodecInfo(int channel, const std::string& codec, int type, int rx_type, int freq,
                           int bitrate, int ptime, int max_rx_ptime, bool packetizationMode,
                           int modeset, int nchannel, int dtx, int red_level, int red_pt, char bDtx,
                           char bDtxRecv, char bHfOnly, char bEvsModSwitch, char bChSend,
                           char bChRecv, short iChAwareRecv, short iCmr, std::string eBrSendMin,
                           std::string eBrSendMax, std::string eBrRecvMin, std::string eBrRecvMax,
                           std::string eSendBwRange, std::string eRecvBwRange,
                           std::string eEVSDefaultBr, std::string eEVSDefaultBw) = 0;
  // The channel (>= 0) or -1.
  virtual int CreateChannel(const std::string& localIp, int localPort, const std::string& remoteIp,
                            int remotePort, int localRtcpPort, int remoteRtcpPort,
                            const std::string& pdn, bool callQuality, bool streamType) = 0;
  virtual int StartChannel(int channel, int direction, bool flag) = 0;
  virtual int StopChannel(int channel) = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual int UpdateChannel(int channel, int unused, const std::string& localIp, int localPort,
                            const std::string& remoteIp, int remotePort, int localRtcpPort,
                            int remoteRtcpPort) = 0;
  virtual int ModifyChannel(int channel, int status) = 0;
  virtual int SendDtmf(int channel, int code) = 0;
  // Call-quality PCM recording (mode 1) or injection (mode 0).
  virtual int UpdateLoretPcm(int channel, int mode, int enable, const std::string& path) = 0;
  int SendNotiInfo(char* data, int length) override = 0;
  void SendSignalingInfo(unsigned char) override {}
  virtual int SendSimInfo(int) { return 0; }
  int SendACBInfo(int type) override = 0;
  // Telephone-event payload types.
  virtual int SetDtmfCodecInfo(int channel, int sndPayload, int rcvPayload, int bitrate) = 0;
  virtual int EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength) = 0;
  // The RTCP bandwidths of the SDP (RFC 3556 RR and RS); -1 where the SDP has none.
  virtual int SetRtcpOnCall(int channel, int rr, int rs) = 0;
  virtual int SetRtpTimeout(int channel, long seconds) = 0;
  virtual int SetRtcpTimeout(int channel, long seconds) = 0;
  // RTCP extended reports (RFC 3611); maxSizes holds four entries.
  virtual int SetRtcpXr(int channel, int flag, int blocks, int statFlags, int rttMode,
                        unsigned short* maxSizes) = 0;
  virtual int SetCallOptions(int channel, bool flag) = 0;
  virtual int EnableAVSync(int channel, bool enable) = 0;
  virtual int GetLastPlayedVoiceTime(int channel, unsigned int* rtpTimestamp,
                                     unsigned long long* ntpMs) = 0;
  // May come from the metrics server's thread.
  virtual int SetLoretMetrics(int value) = 0;
  virtual int SetVoicePlayDelay(int channel, int delay) = 0;
  virtual void SetCSTuneAway(unsigned char) {}
  virtual int SetNetId(int, int) { return 0; }
  virtual int SetTOS(int, int) { return 0; }
  virtual int SendText(int, char*, unsigned int) { return 0; }
  // The serving network as the modem sees it; uati must hold 23 bytes.
  int GetNetworkInfo(int request, int& plmn, int& plmn_len, int& act, int& tac, int& lac,
                     int& cellid, char* uati) override;
  virtual int SetRefreshPani() { return 0; }
  virtual int IsCpImsRegiAvailable() { return 0; }

  bool IsInitialized() const { return mIsInitialized; }
  bool IsRoutingRequired() const { return mIsRoutingRequired; }

  // 0, or -1 for a null handler. Registrations last for the process.
  int RegisterForDedicatedBearer(Handler* handler, int what);
  int RegisterForRrcConnectionEvent(Handler* handler, int what);
  int RegisterForRtpRtcpTimeout(Handler* handler, int what);
  int RegisterForDtmfReceive(Handler* handler, int what);
  int RegisterForRtpStatsNoti(Handler* handler, int what);
  int RegisterForRtcpFrametimeNoti(Handler* handler, int what);
  int RegisterForRtpLossRateNoti(Handler* handler, int what);
  int RegisterForTextReceive(Handler* handler, int what);
  int RegisterForVoLTESimInfo(Handler* handler, int what);

  // Publication: the record goes to every registered handler, or is released at once.
  void NotifyDedicatedBearerEvent(Object* record);
  void NotifyRrcConnectionEvent(Object* record);
  void NotifyRtpRtcpTimeoutEvent(Object* record);
  void NotifyDtmfReceive(Object* record);
  void NotifyRtpStatsNoti(Object* record);
  void NotifyRtcpFrametimeNoti(Object* record);
  void NotifyRtpLossRateNoti(Object* record);
  void NotifyTextReceive(Object* record);
  void NotifyVoLTESimInfoEvent(Object* record);

 protected:
  bool mIsInitialized;
  Registrant mDedicatedBearerRegistrant;
  Registrant mRrcConnectionRegistrant;
  Registrant mRtpRtcpTimeoutRegistrant;
  Registrant mDtmfReceiveRegistrant;
  Registrant mRtpStatsRegistrant;
  Registrant mRtcpFrametimeRegistrant;
  Registrant mRtpLossRateRegistrant;
  Registrant mTextReceiveRegistrant;
  Registrant mVoLTESimInfoRegistrant;
  bool mIsRoutingRequired;
};

// Engine bit-rate tables are keyed by kbit/s in hundredths (13.2 -> 1320), so that a rate read
// from SDP text finds its entry whatever float rounding it went through. -1 when the value is
// not a finite rate.
int EvsRateKey(double kbps);
