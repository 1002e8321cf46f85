#pragma once
// Adapter of the application-processor voice engine (the device's closed library). The engine
// does RTP and coding itself; the system gives it a sound device (KvoAudioDevice) whose
// callbacks are installed on the first Initialize. The only adapter that needs its media
// addresses routed.
#include <string>

#include "media/AudioInterface.h"
#include "platform/engines/QuelmarAudioEngineLib.h"
#include "runtime/Singleton.h"

class KvoInterface : public AudioInterface, public Singleton<KvoInterface> {
 public:
  ~KvoInterface() override;

  int Initialize(ImsUserProfile::MNO mno, int engineArg) override;
  int InitializeSim() override { return 0; }
  int InitEngine(int, int) override { return 0; }
  int SetPdnInfo(const std::string&, const std::string&, bool) override { return 0; }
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
  int SendDtmf(int channel, int code) override;
  int UpdateLoretPcm(int channel, int mode, int enable, const std::string& path) override;
  int SendNotiInfo(char*, int) override { return 0; }
  void SendSignalingInfo(unsigned char) override {}
  int SendSimInfo(int) override { return 0; }
  int SendACBInfo(int) override { return 0; }
  int SetDtmfCodecInfo(int channel, int sndPayload, int rcvPayload, int bitrate) override;
  int EnableSRTP(int channel, int keyDirection, int suite, char* key, int keyLength) override;
  int SetRtcpOnCall(int channel, int rr, int rs) override;
  int SetRtpTimeout(int channel, long seconds) override;
  int SetRtcpTimeout(int channel, long seconds) override;
  int SetRtcpXr(int channel, int flag, int blocks, int statFlags, int rttMode,
                unsigned short* maxSizes) override;
  int SetCallOptions(int, bool) override { return 0; }
  int EnableAVSync(int, bool) override { return 0; }
  int GetLastPlayedVoiceTime(int channel, unsigned int* rtpTimestamp,
                             unsigned long long* ntpMs) override;
  int SetLoretMetrics(int) override { return 0; }
  int SetVoicePlayDelay(int channel, int delay) override;
  void SetCSTuneAway(unsigned char) override {}
  int SetNetId(int channel, int netId) override;
  int SetTOS(int channel, int tos) override;
  int SendText(int, char*, unsigned int) override { return 0; }
  int GetNetworkInfo(int, int&, int&, int&, int&, int&, int&, char*) override { return 0; }
  int SetRefreshPani() override { return 0; }
  int IsCpImsRegiAvailable() override { return 0; }

  // Bits per second of the larger of two EVS rates in kbit/s (0 when unknown).
  static int GetEVSBitrate(float send, float recv);
  // The widest band of two EVS bandwidth names: 3 fb, 2 swb, 1 wb, 0 nb, -1 none.
  static int GetEVSBw(const std::string& send, const std::string& recv);
  // "AMR" is "AMR-NB" and "t140" is "TTY" to the engine.
  static std::string ConvertCodecName(const std::string& codec);

  // Engine callback (engine thread).
  static void HandleMediaEvent(int channel, int event, void* report);

 private:
  friend class Singleton<KvoInterface>;
  KvoInterface();

  QuelmarAudioEngineLib* mEngine;
};
