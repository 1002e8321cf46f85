#pragma once
// Adapter of the modem voice engine (the device's closed client library). It is the default
// voice engine; its callbacks turn the engine's media, bearer, RRC and SIM reports into
// records published through the interface's registrants.
#include <string>

#include "media/AudioInterface.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "runtime/Singleton.h"

class DromoInterface : public AudioInterface, public Singleton<DromoInterface> {
 public:
  ~DromoInterface() override;

  int Initialize(ImsUserProfile::MNO mno, int engineArg) override;
  int InitializeSim() override;
  int InitEngine(int enable, int engineArg) override;
  int SetPdnInfo(const std::string& ip, const std::string& pdn, bool flag) override;
  int SetCodecInfo(int channel, const std::string& codec, int type, int rx_type, int freq,
                   int bitrate, int ptime, int max_rx_ptime, bool packetizationMode, int modeset,
                   int nchannel, int dtx, int red_level, int red_pt, char bDtx, char bDtxRecv,
                   char bHfOnly, char bEvsModSwitch, char bChSend, char bChRecv, short iChAwareRecv,
                   short iCmr, std::string eBrSendMin, std::string eBrSendMax,
                   std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
                   std::string eRecvBwRange, std::string eEVSDefaultBr,
                   std::string eEVSDefaultBw) override;
  int CreateChannel(const std::string& localIp, int localPort, const std::string& remoteIp,
                    int remotePort, int localRtcpPort, int remoteRtcpPort, const std::string& pdn,
                    bool callQuality, bool streamType) override;
  int StartChannel(int channel, int direction, bool flag) override;
  int StopChannel(int channel) override;
  int DeleteChannel(int channel) override;
  int UpdateChannel(int channel, int unused, const std::string& localIp, int localPort,
                    const std::string& remoteIp, int remotePort, int localRtcpPort,
                    int remoteRtcpPort) override;
  int ModifyChannel(int channel, int status) override;
  // The engine's last error on failure.
  int SendDtmf(int channel, int code) override;
  int UpdateLoretPcm(int channel, int mode, int enable, const std::string& path) override;
  int SendNotiInfo(char* data, int length) override;
  void SendSignalingInfo(unsigned char value) override;
  int SendSimInfo(int value) override;
  int SendACBInfo(int value) override;
  int SetDtmfCodecInfo(int channel, int sndPayload, int rcvPayload, int bitrate) override;
  // The engine's last error on failure.
  int EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength) override;
  int SetRtcpOnCall(int channel, int rr, int rs) override;
  int SetRtpTimeout(int channel, long seconds) override;
  int SetRtcpTimeout(int channel, long seconds) override;
  int SetRtcpXr(int channel, int flag, int blocks, int statFlags, int rttMode,
                unsigned short* maxSizes) override;
  int SetCallOptions(int channel, bool flag) override;
  int EnableAVSync(int channel, bool enable) override;
  int GetLastPlayedVoiceTime(int channel, unsigned int* rtpTimestamp,
                             unsigned long long* ntpMs) override;
  int SetLoretMetrics(int value) override;
  int SetVoicePlayDelay(int channel, int delay) override;
  void SetCSTuneAway(unsigned char enable) override;
  int SetNetId(int channel, int netId) override;
  int SetTOS(int channel, int tos) override;
  int SendText(int channel, char* text, unsigned int length) override;
  int GetNetworkInfo(int request, int& plmn, int& plmn_len, int& act, int& tac, int& lac,
                     int& cellid, char* uati) override;
  int SetRefreshPani() override;
  int IsCpImsRegiAvailable() override;

  // Tells the engine the wall-clock time; 0, or -1 when the engine refuses.
  int SetTimeRef();
  // Engine bit-rate code of an EVS rate in kbit/s (0 when unknown).
  static int GetEVSBitrate(float kbps);
  // Engine bandwidth code of an EVS bandwidth name (0 when unknown).
  static int GetEVSBw(const std::string& bw);
  // "AMR" is "AMR-NB" to the engine.
  static std::string ConvertCodecName(const std::string& codec);

  // Engine callbacks (engine threads).
  static void HandleMediaEvent(int channel, int event, void* report);
  static void HandleRrcConnectionEvent(int value, int event, void* report);
  static void HandleVoLTESimInfoEvent(int value, int event, void* report);
  static void HandleDedicatedBearerEvent(int channel, int event, void* bearer);

 private:
  friend class Singleton<DromoInterface>;
  DromoInterface();

  DromoAudioEngineClient* mClient;
  std::string mLocalIp;
  int mEngineArg;
  ImsUserProfile::MNO mMno;
};
