#pragma once
// Adapter of the device's video engine service. Every call reconnects to the service first
// (the client makes that cheap to repeat); the service's events become VideoData records.
#include <memory>
#include <string>

#include "media/VideoInterface.h"
#include "platform/engines/WexClient.h"
#include "runtime/Singleton.h"

class Registrant;

class WexInterface : public VideoInterface, public Singleton<WexInterface>, public IWexListener {
 public:
  ~WexInterface() override;

  int Initialize() override { return 0; }
  int RegisterForIntfEvent(Handler* handler, int what) override;
  void UnregisterForIntfEvent(Handler* handler) override;
  int CreateChannel() override;
  int StartChannel(int channel, int previousDirection, int direction) override;
  int StopChannel(int channel) override;
  // Channels end with their session: always -1, the engine is not asked.
  int DeleteChannel(int) override { return -1; }
  int SetConnection(int session, const std::string& localIp, int localPort,
                    const std::string& remoteIp, int remotePort, int unused1, int unused2,
                    int crbtType) override;
  int SetCodecInfo(int session, int as, int rs, int rr, int rcvPayloadType, int sndPayloadType,
                   const std::string& codecName, int direction, unsigned int width,
                   unsigned int height, int framerate, unsigned int bitrate, bool enableAVPF,
                   unsigned int supportAVPFType, bool enableOrientation,
                   unsigned int cvoGranularity, int codecProfile, int codecLevel,
                   int codecConstraintInfo, int packetizationMode, char* sps, char* pps, char* vps,
                   int spsLen, int ppsLen, int vpsLen) override;
  int SetSRTPParams(int session, const std::string& sendSuite, char* sendKey,
                    unsigned int sendKeySize, unsigned int ucTagKeyLenLocal,
                    unsigned int uiTimetoLiveLocal, unsigned int uiMKILocal,
                    const std::string& recvSuite, char* recvKey, unsigned int recvKeySize,
                    unsigned int ucTagKeyLenRemote, unsigned int uiTimetoLiveRemote,
                    unsigned int uiMKIRemote) override;
  int SetMediaConfig(int session, bool flag, int rtpTimeout, bool keepAlive, int rtcpTimeout,
                     int value) override;
  int StartCamera(int camera, int value) override;
  int StopCamera() override;
  int SetHeldInfo(int session, bool a, bool b) override;
  int GetLastPlayedVideoTime(int session, unsigned int* rtpTimestamp,
                             unsigned long long* ntpMs) override;
  int SetVideoPlayDelay(int session, int delay) override;
  int SendGeneralEvent(int a, int b, int c, const std::string& text) override;
  int GetRtcpTimeInfo(int session, unsigned int* rtpTimestamp, unsigned long long* ntpMs) override;

  // The service's events (its binder thread).
  void onEvent(int type, int a, int b, int c, int d) override;
  int ConnectService();

 private:
  friend class Singleton<WexInterface>;
  WexInterface();

  std::unique_ptr<WexClient> mClient;
  Registrant* mSmeRegistrant;
};
