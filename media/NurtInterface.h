/*
 * Lets a session drive the text engine through the general AudioInterface, so that the same calls
 * work for it as for other engines behind that interface. Operations without a text counterpart
 * are answered inline, with 0 or with nothing, and so look like success to shared code; the others
 * are forwarded to the client. A single instance is shared through Singleton, which is also how
 * the static engine callback reaches it.
 */
#pragma once
// Adapter of the real-time-text engine (T.140 over RTP, the device's closed client library).
// Received text and RTP/RTCP time-outs come back as TextData and RtpRtcpTimeoutData.
#include <string>

#include "media/AudioInterface.h"
#include "platform/engines/QuelmarTextEngineClient.h"
#include "runtime/Singleton.h"

class NurtInterface : public AudioInterface, public Singleton<NurtInterface> {
 public:
  ~NurtInterface() override;

  // Returns 0 also when the engine is already set up; `engineArg` is ignored.
  int Initialize(ImsUserProfile::MNO mno, int engineArg) override;
  int SetCodecInfo(int channel, const std::string& codec, int type, int rx_type, int freq,
                   int bitrate, int ptime, int max_rx_ptime, bool packetizationMode, int modeset,
                   int nchannel, int dtx, int red_level, int red_pt, char bDtx, char bDtxRecv,
                   char bHfOnly, char bEvsModSwitch, char bChSend, char bChRecv, short iChAwareRecv,
                   short iCmr, std::string eBrSendMin, std::string eBrSendMax,
                   std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
                   std::string eRecvBwRange, std::string eEVSDefaultBr,
                   std::string eEVSDefaultBw) override;
  // Returns the engine's channel id, 0 or greater, or -1. The RTCP ports, `pdn` and the two flags
  // are accepted for the interface's sake and not used.
  int CreateChannel(const std::string& localIp, int localPort, const std::string& remoteIp,
                    int remotePort, int localRtcpPort, int remoteRtcpPort, const std::string& pdn,
                    bool callQuality, bool streamType) override;
  int StartChannel(int channel, int direction, bool flag) override;
  int StopChannel(int channel) override;
  int DeleteChannel(int channel) override;
  int UpdateChannel(int channel, int unused, const std::string& localIp, int localPort,
                    const std::string& remoteIp, int remotePort, int localRtcpPort,
                    int remoteRtcpPort) override;
  // Returns 0 or -1, as do StartChannel, StopChannel, DeleteChannel and SetNetId.
  int ModifyChannel(int channel, int status) override;
  int SendDtmf(int, int) override { return 0; }
  int UpdateLoretPcm(int, int, int, const std::string&) override { return 0; }
  int SendNotiInfo(char*, int) override { return 0; }
  void SendSignalingInfo(unsigned char) override {}
  int SendACBInfo(int) override { return 0; }
  int SetDtmfCodecInfo(int, int, int, int) override { return 0; }
  int EnableSRTP(int, int, int, char*, int) override { return 0; }
  int SetRtcpOnCall(int channel, int rr, int rs) override;
  // Accepted without effect: the RTP time-out that ApplyRtcpOnCall sets does not reach the text
  // engine, while the RTCP one below does.
  int SetRtpTimeout(int, long) override { return 0; }
  int SetRtcpTimeout(int channel, long seconds) override;
  int SetRtcpXr(int, int, int, int, int, unsigned short*) override { return 0; }
  int SetCallOptions(int channel, bool flag) override;
  int EnableAVSync(int, bool) override { return 0; }
  int GetLastPlayedVoiceTime(int, unsigned int*, unsigned long long*) override { return 0; }
  int SetLoretMetrics(int) override { return 0; }
  int SetVoicePlayDelay(int, int) override { return 0; }
  void SetCSTuneAway(unsigned char) override {}
  int SetNetId(int channel, int netId) override;
  // Reports success for any value, so TextSession::SetTOS does not fail with this engine.
  int SetTOS(int, int) override { return 0; }
  // The engine's last error on failure. The text is the user's: it is never logged.
  int SendText(int channel, char* text, unsigned int length) override;

  // Engine callback (engine thread).
  static void HandleTextMediaEvent(int channel, int event, void* report);

 private:
  // The constructor is private, so the singleton template needs this access to create the
  // instance.
  friend class Singleton<NurtInterface>;
  NurtInterface();

  // Fetched once in the constructor and used without a null check by the methods; the destructor
  // does not release it.
  QuelmarTextEngineClient* mClient;
  ImsUserProfile::MNO mMno;
};
