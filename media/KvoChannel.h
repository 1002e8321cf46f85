#pragma once
// What the two voice-engine adapters do alike: both engines speak the same KVO call family and
// give their failure code through KVO_GetLastError, so one body serves the modem engine
// (DromoAudioEngineClient) and the application-processor engine (QuelmarAudioEngineLib).
// `method` is the adapter's "Class::Method" for its "%s(): ..." log lines.
#include <cstddef>
#include <cstring>
#include <string>

#include "media/AudioEventData.h"
#include "media/MediaLog.h"

namespace kvo {

// -1 when an engine call failed (its result below 0), logged with the engine's last error as
// "<method>: error <code>", `method` being the adapter's "Class::Method()"; else 0.
template <typename Engine>
int Checked(Engine* engine, const char* method, int result) {
  if (result >= 0) return 0;
  IMS_LOG(1, "%s: error %d", method, engine->KVO_GetLastError());
  return -1;
}

// The same, answering the engine's last error in place of -1.
template <typename Engine>
int ErrorOf(Engine* engine, const char* method, int result) {
  if (result >= 0) return 0;
  int error = engine->KVO_GetLastError();
  IMS_LOG(1, "%s: error %d", method, error);
  return error;
}

// A field of an engine report, read at its byte offset.
template <typename T>
T ReadReport(const void* report, size_t offset) {
  T value{};
  std::memcpy(&value, static_cast<const unsigned char*>(report) + offset, sizeof(T));
  return value;
}

// The RTP statistics report (event 32) both engines give in one layout.
inline RtpStatsData* ReadRtpStats(int channel, const void* report) {
  return new RtpStatsData(channel, ReadReport<uint32_t>(report, 0), ReadReport<uint32_t>(report, 4),
                          ReadReport<uint16_t>(report, 8));
}

// A zeroed codec record holding the engine's name of the codec; false (logged) for a codec
// name longer than the engines take.
template <typename Info>
bool StartCodecInfo(Info& info, const char* method, const std::string& codec,
                    const std::string& engineName) {
  if (codec.size() > 17) {
    IMS_LOG(1, "%s(): codec name too long (%zu)", method, codec.size());
    return false;
  }
  std::memset(&info, 0, sizeof info);
  std::strncpy(info.name, engineName.c_str(), sizeof info.name - 1);
  return true;
}

// The channel's send and receive addresses, each port in the engine's own port type; an RTCP
// port of 0 is the RTP port + 1. 0, or -1 at the first failure (logged).
template <typename Engine>
int SetAddresses(Engine* engine, const char* method, int channel, const std::string& localIp,
                 int localPort, const std::string& remoteIp, int remotePort, int localRtcpPort,
                 int remoteRtcpPort) {
  if (engine->KVO_SetSendIP(channel, remoteIp.c_str(), localIp.c_str()) < 0) {
    IMS_LOG(1, "%s(): KVO_SetSendIP %d", method, engine->KVO_GetLastError());
    return -1;
  }
  if (engine->KVO_SetSendPort(channel, remotePort) < 0) {
    IMS_LOG(1, "%s(): KVO_SetSendPort %d", method, engine->KVO_GetLastError());
    return -1;
  }
  if (engine->KVO_SetRTCPSendPort(channel, remoteRtcpPort != 0 ? remoteRtcpPort : remotePort + 1) <
      0) {
    IMS_LOG(1, "%s(): KVO_SetRTCPSendPort %d", method, engine->KVO_GetLastError());
    return -1;
  }
  if (engine->KVO_SetRecPort(channel, localPort) < 0) {
    IMS_LOG(1, "%s(): KVO_SetRecPort %d", method, engine->KVO_GetLastError());
    return -1;
  }
  if (engine->KVO_SetRTCPRecPort(channel, localRtcpPort != 0 ? localRtcpPort : localPort + 1) < 0) {
    IMS_LOG(1, "%s(): KVO_SetRTCPRecPort %d", method, engine->KVO_GetLastError());
    return -1;
  }
  return 0;
}

// New addresses on an existing channel; the channel is kept when a step fails.
template <typename Engine>
int UpdateChannel(Engine* engine, const char* method, int channel, const std::string& localIp,
                  int localPort, const std::string& remoteIp, int remotePort, int localRtcpPort,
                  int remoteRtcpPort) {
  if (SetAddresses(engine, method, channel, localIp, localPort, remoteIp, remotePort, localRtcpPort,
                   remoteRtcpPort) != 0)
    return -1;
  if (engine->KVO_ReconfigIPPort(channel) < 0) {
    IMS_LOG(1, "%s(): Reconfig ip and port failed.", method);
    return -1;
  }
  return 0;
}

// A start that fails is stopped again.
template <typename Engine>
int StartChannel(Engine* engine, const char* method, int channel, int direction, bool flag) {
  IMS_LOG(2, "%s()", method);
  if (engine->KVO_StartFDSR(channel, direction, flag ? 1 : 0) < 0) {
    engine->KVO_StopFDSR(channel);
    IMS_LOG(2, "%s(): KVO_StartFDSR %d", method, engine->KVO_GetLastError());
    return -1;
  }
  return 0;
}

template <typename Engine>
int StopChannel(Engine* engine, const char* method, int channel) {
  if (engine->KVO_StopFDSR(channel) < 0) {
    IMS_LOG(2, "%s(): KVO_StopFDSR %d", method, engine->KVO_GetLastError());
    return -1;
  }
  return 0;
}

template <typename Engine>
int DeleteChannel(Engine* engine, const char* method, int channel) {
  if (engine->KVO_DeleteChannel(channel) < 0) {
    IMS_LOG(2, "%s(): KVO_DeleteChannel %d", method, engine->KVO_GetLastError());
    return -1;
  }
  return 0;
}

template <typename Engine>
int ModifyChannel(Engine* engine, const char* method, int channel, int status) {
  if (engine->KVO_SetVEStatus(channel, status) < 0) {
    IMS_LOG(2, "%s(): ModifyChannel %d", method, engine->KVO_GetLastError());
    return -1;
  }
  return 0;
}

// The engine's last error on failure.
template <typename Engine>
int SendDtmf(Engine* engine, const char* method, int channel, int code) {
  if (engine->KVO_SendDTMF(code, channel) < 0) {
    int error = engine->KVO_GetLastError();
    IMS_LOG(2, "%s(): error %d", method, error);
    return error;
  }
  return 0;
}

// RTCP on the call, off only when the SDP sets both bandwidths to 0: an absent one (-1) means
// the default rates. As Checked.
template <typename Engine>
int EnableRtcpOnCall(Engine* engine, const char* method, int channel, int rr, int rs) {
  const int enable = rr == 0 && rs == 0 ? 0 : 1;
  return Checked(engine, method, engine->KVO_EnableRTCPOnCall(channel, enable, rr, rs));
}

// The engine's last error on failure. The key goes to the engine only.
template <typename Engine>
int EnableSRTP(Engine* engine, const char* method, int channel, int keyDirection, int suite,
               char* key, int keyLength) {
  if (engine->KVO_EnableSRTP(channel, keyDirection, suite, key, keyLength) < 0) {
    int error = engine->KVO_GetLastError();
    IMS_LOG(2, "%s(): error %d", method, error);
    return error;
  }
  return 0;
}

}  // namespace kvo
