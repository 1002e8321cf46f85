#pragma once
// The media configuration of one user agent: what the host's user-agent creation record
// carries (UAProfileData::MediaConfig) and what the profile keeps from it
// (ImsUserProfile::MEDIA_Config), one record behind both. Its fields follow the parameters
// of SetMediaConfig, in the same order.
#include <string>

struct ImsMediaConfig {
  unsigned int audioPort = 0;
  bool isAmrOctecAlign = false;
  std::string audioCodec;
  unsigned int dtmfMode = 0;
  std::string audioAs;
  std::string audioRs;
  std::string audioRr;
  std::string amrModeChangeCapability;
  unsigned int amrMaxRed = 0;
  std::string amrMode;
  std::string amrWbMode;
  unsigned int amrPayload = 0;
  unsigned int amrbePayload = 0;
  unsigned int amrWbPayload = 0;
  unsigned int amrbeWbPayload = 0;
  unsigned int amrOpenPayload = 0;
  unsigned int dtmfPayload = 0;
  unsigned int dtmfWbPayload = 0;
  unsigned int pTime = 0;
  unsigned int maxTime = 0;
  std::string videoCodec;
  unsigned int videoPort = 0;
  unsigned int frameRate = 0;
  std::string displayFormat;
  std::string packetizationMode;
  unsigned int h264VgaPayload = 0;
  unsigned int h264VgaLPayload = 0;
  unsigned int h264QvgaPayload = 0;
  unsigned int h264QvgaLPayload = 0;
  unsigned int h264CifPayload = 0;
  unsigned int h264CifLPayload = 0;
  unsigned int h263QcifPayload = 0;
  unsigned int videoAs = 0;
  unsigned int videoRs = 0;
  unsigned int videoRr = 0;
  bool audioAvpf = false;
  bool audioSrtp = false;
  bool videoAvpf = false;
  bool videoSrtp = false;
  bool videoCapabilities = false;
  bool enableScr = false;
  int rtpTimeout = 0;
  int rtcpTimeout = 0;
  bool audioRtcpXr = false;
  bool videoRtcpXr = false;
  bool enableEvsCodec = false;
  std::string evsDiscontinuousTransmission;
  std::string evsDtxRecv;
  std::string evsHeaderFull;
  std::string evsModeSwitch;
  std::string evsChannelSend;
  std::string evsChannelRecv;
  std::string evsChannelAwareReceive;
  std::string evsCodecModeRequest;
  std::string evsBitRateSend;
  std::string evsBitRateReceive;
  std::string evsBandwidthSend;
  std::string evsBandwidthReceive;
  int evsPayload = 0;
  std::string evsDefaultBandwidth;
  std::string evsDefaultBitrate;
  bool enableRtcpOnActiveCall = false;
  bool ignoreRtcpTimeoutOnHoldCall = false;
  unsigned int amrbeMaxRed = 0;
  unsigned int amrWbMaxRed = 0;
  unsigned int amrbeWbMaxRed = 0;
  unsigned int evsMaxRed = 0;
  bool enableAvSync = false;
  std::string displayFormatHevc;
  unsigned int h264720pPayload = 0;
  unsigned int h264720pLPayload = 0;
};
