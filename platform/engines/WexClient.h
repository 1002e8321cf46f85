#pragma once
// Stand-in for the video engine service's client library. The service is reached over binder
// on the device; here every client talks to one in-process service object, which journals the
// calls, answers with scripted results and sends events to the connected listener from a
// thread of its own.
#include <string>

#include "platform/engines/FakeEngine.h"

class IWexListener {
 public:
  virtual ~IWexListener() = default;
  virtual void onEvent(int type, int a, int b, int c, int d) = 0;
};

class WexClient {
 public:
  WexClient();
  ~WexClient();
  WexClient(const WexClient&) = delete;
  WexClient& operator=(const WexClient&) = delete;

  // Safe to repeat; the service keeps the last listener.
  int connect(IWexListener* listener);
  int createChannel();
  int startChannel(int channel, int previousDirection, int direction);
  int stopChannel(int channel);
  int setConnection(int session, const char* localIp, int localPort, const char* remoteIp,
                    int remotePort, int crbtType);
  int setCodec(int session, int as, int rs, int rr, int rcvPayloadType, int sndPayloadType,
               const char* codecName, int direction, unsigned int width, unsigned int height,
               int framerate, unsigned int bitrate, bool enableAVPF, unsigned int supportAVPFType,
               bool enableOrientation, unsigned int cvoGranularity, int codecProfile,
               int codecLevel, int codecConstraintInfo, int packetizationMode, char* sps, char* pps,
               char* vps, int spsLen, int ppsLen, int vpsLen);
  int setSRTPParams(int session, const char* sendSuite, char* sendKey, unsigned int sendKeySize,
                    unsigned int ucTagKeyLenLocal, unsigned int uiTimetoLiveLocal,
                    unsigned int uiMKILocal, const char* recvSuite, char* recvKey,
                    unsigned int recvKeySize, unsigned int ucTagKeyLenRemote,
                    unsigned int uiTimetoLiveRemote, unsigned int uiMKIRemote);
  int setMediaConfig(int session, bool a, int rtpTimeout, bool keepAlive, int rtcpTimeout, int b);
  int StartCamera(int a, int b);
  int StopCamera();
  int SetHeldInfo(int a, bool b, bool c);
  int getLastFrameTime(int session, unsigned int* rtpTimestamp, unsigned long long* ntpMs);
  int setFrameDelayTime(int session, int delay);
  int SendGeneralEvent(int a, int b, int c, const char* text);
  int getRtcpTimeInfo(int session, unsigned int* rtpTimestamp, unsigned long long* ntpMs);
};

namespace platform {
namespace engines {

// The service behind every WexClient, with its test handle.
class WexService : public FakeEngine {
 public:
  static WexService* Instance();

  // Test handle: onEvent of the connected listener on the service's thread; false without one.
  bool RaiseEvent(int type, int a, int b, int c, int d);
  // What the two time queries answer with.
  void SetFrameTime(unsigned int rtpTimestamp, unsigned long long ntpMs);
  int Connects();
  void Reset();

 private:
  friend class ::WexClient;
  WexService() = default;
  long long Call(EngineCall call, long long usual) { return Record(std::move(call), usual); }
  void Connect(IWexListener* listener);
  void Times(unsigned int* rtp, unsigned long long* ntp);
  int NewChannel();

  std::mutex mStateLock;
  IWexListener* mListener = nullptr;
  int mConnects = 0;
  unsigned int mRtp = 0;
  unsigned long long mNtp = 0;
};

}  // namespace engines
}  // namespace platform
