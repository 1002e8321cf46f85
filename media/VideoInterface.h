/*
 * Defines the calls through which a video session drives the video engine, and the event object
 * that carries engine news back. A session opens a channel with CreateChannel, describes the
 * negotiated media through SetSRTPParams, SetConnection and SetCodecInfo, and then starts, stops
 * and deletes the channel. VideoSession reads a negative result as failure wherever it checks one.
 */
#pragma once
// The seam between the video session and the device's video engine.
#include <cstdint>
#include <string>

#include "runtime/ImsData.h"

class Handler;

// An engine event: the engine session it concerns (-1 for every session), the event code and
// two event values.
class VideoData : public ImsData {
 public:
  VideoData(int sessionId, int event, int value1, int value2)
      : ImsData(-1), mSessionId(sessionId), mEvent(event), mValue1(value1), mValue2(value2) {}
  int32_t mSessionId;
  int32_t mEvent;
  int32_t mValue1;
  int32_t mValue2;
};

class VideoInterface {
 public:
  // Virtual, so that an engine can be destroyed through a pointer to this interface.
  virtual ~VideoInterface() = default;
  virtual int Initialize() = 0;
  virtual int RegisterForIntfEvent(Handler* handler, int what) = 0;
  virtual void UnregisterForIntfEvent(Handler* handler) = 0;
  // The new channel, negative on failure.
  virtual int CreateChannel() = 0;
  // VideoSession passes -1 as previousDirection when no earlier direction is on record.
  virtual int StartChannel(int channel, int previousDirection, int direction) = 0;
  virtual int StopChannel(int channel) = 0;
  virtual int DeleteChannel(int channel) = 0;
  virtual int SetConnection(int session, const std::string& localIp, int localPort,
                            const std::string& remoteIp, int remotePort, int unused1, int unused2,
                            int crbtType) = 0;
  // VideoSession gives as in kilobits and bitrate in bits per second. A missing parameter set
  // arrives as a null pointer with length 0. The buffers live only until the caller returns, so an
  // implementation must copy what it keeps.
  virtual int SetCodecInfo(int session, int as, int rs, int rr, int rcvPayloadType,
                           int sndPayloadType, const std::string& codecName, int direction,
                           unsigned int width, unsigned int height, int framerate,
                           unsigned int bitrate, bool enableAVPF, unsigned int supportAVPFType,
                           bool enableOrientation, unsigned int cvoGranularity, int codecProfile,
                           int codecLevel, int codecConstraintInfo, int packetizationMode,
                           char* sps, char* pps, char* vps, int spsLen, int ppsLen, int vpsLen) = 0;
  // VideoSession overwrites both key buffers with zeros right after this call, so a pointer kept
  // to them would read zeros or freed memory.
  virtual int SetSRTPParams(int session, const std::string& sendSuite, char* sendKey,
                            unsigned int sendKeySize, unsigned int ucTagKeyLenLocal,
                            unsigned int uiTimetoLiveLocal, unsigned int uiMKILocal,
                            const std::string& recvSuite, char* recvKey, unsigned int recvKeySize,
                            unsigned int ucTagKeyLenRemote, unsigned int uiTimetoLiveRemote,
                            unsigned int uiMKIRemote) = 0;
  virtual int SetMediaConfig(int session, bool flag, int rtpTimeout, bool keepAlive,
                             int rtcpTimeout, int value) = 0;
  virtual int StartCamera(int camera, int value) = 0;
  virtual int StopCamera() = 0;
  virtual int SetHeldInfo(int session, bool a, bool b) = 0;
  virtual int GetLastPlayedVideoTime(int session, unsigned int* rtpTimestamp,
                                     unsigned long long* ntpMs) = 0;
  virtual int SetVideoPlayDelay(int session, int delay) = 0;
  virtual int SendGeneralEvent(int a, int b, int c, const std::string& text) = 0;
  virtual int GetRtcpTimeInfo(int session, unsigned int* rtpTimestamp,
                              unsigned long long* ntpMs) = 0;
};
