#include "sdp/MediaConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "sdp/SdpUtilInternal.h"
#include "sdp/sdputil.h"

#define MEDIACONFIG_METHOD ((std::string("MediaConfig::") + __func__ + "()").c_str())

namespace {

using Bytes = std::vector<unsigned char>;

void SetName(char (&name)[32], const char* text) { std::snprintf(name, sizeof(name), "%s", text); }

void SetText(char (&field)[128], const char* text) {
  std::snprintf(field, sizeof(field), "%s", text);
}

// Built-in H.265 parameter sets, each NAL unit with its start code.
const Bytes kH265Pps = {0x00, 0x00, 0x00, 0x01, 0x44, 0x01, 0xc0, 0xf1, 0x80, 0x04, 0x20};

Bytes H265Vps(unsigned char levelIdc) {
  return {0x00, 0x00, 0x00, 0x01, 0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0x00, 0x00,
          0x03, 0x00, 0xb0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, levelIdc, 0xac, 0x59};
}

// The SPS of an entry: the shared start up to level_idc, then the entry's own tail.
// Sized once and filled in place: growing a vector built from a list misleads GCC 12's
// bounds check at -O3.
Bytes H265Sps(std::initializer_list<unsigned char> tail) {
  static const unsigned char kHead[] = {0x00, 0x00, 0x00, 0x01, 0x42, 0x01, 0x01,
                                        0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0xb0,
                                        0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00};
  Bytes sps(sizeof(kHead) + tail.size());
  std::copy(std::begin(kHead), std::end(kHead), sps.begin());
  std::copy(tail.begin(), tail.end(), sps.begin() + sizeof(kHead));
  return sps;
}

struct H265Entry {
  VideoCodecName name;
  int width;
  int height;
  Bytes sps;
};

const std::vector<H265Entry>& H265Entries() {
  static const std::vector<H265Entry>& entries = *new std::vector<H265Entry>{
      {VIDEO_H265_QVGA_PORT, 240, 320,
       H265Sps({0x3c, 0xa0, 0x08, 0x08, 0x05, 0x07, 0x13, 0xe5, 0xae, 0xe4, 0xc9, 0x2e, 0xc8})},
      {VIDEO_H265_QVGA, 320, 240,
       H265Sps({0x3c, 0xa0, 0x0a, 0x08, 0x04, 0x07, 0xc4, 0xe5, 0xae, 0xe4, 0xc9, 0x2e, 0xc8})},
      {VIDEO_H265_VGA_PORT, 480, 640,
       H265Sps({0x5a, 0xa0, 0x0f, 0x08, 0x02, 0x81, 0x65, 0xae, 0xe4, 0xc9, 0x2e, 0xc8})},
      {VIDEO_H265_VGA, 640, 480,
       H265Sps({0x5a, 0xa0, 0x05, 0x02, 0x01, 0xe1, 0x65, 0xae, 0xe4, 0xc9, 0x2e, 0xc8})},
      {VIDEO_H265_720P_PORT, 720, 1280,
       H265Sps({0x5d, 0xa0, 0x05, 0xc2, 0x00, 0x50, 0x1c, 0x4f, 0x96, 0xbb, 0x93, 0x24, 0xbb,
                0x20})},
      {VIDEO_H265_720P, 1280, 720,
       H265Sps({0x5d, 0xa0, 0x02, 0x80, 0x80, 0x2e, 0x1f, 0x13, 0x96, 0xbb, 0x93, 0x24, 0xbb,
                0x20})},
      {VIDEO_H265_1080P_PORT, 1080, 1440,
       H265Sps({0x5d, 0xa0, 0x02, 0x20, 0x80, 0x16, 0x87, 0x2f, 0x96, 0xbb, 0x93, 0x24, 0xbb,
                0x20})},
      {VIDEO_H265_1080P, 1440, 1080,
       H265Sps({0x5d, 0xa0, 0x02, 0xd0, 0x80, 0x11, 0x07, 0xcb, 0x96, 0xbb, 0x93, 0x24, 0xbb,
                0x20})},
  };
  return entries;
}

// Built-in H.264 parameter sets, NAL units without start code.
const Bytes kH264Pps = {0x68, 0xce, 0x06, 0xe2};
const Bytes kH264CifPps = {0x68, 0xce, 0x0d, 0x88};
const Bytes kH264ChinaPps = {0x68, 0xce, 0x01, 0x9f, 0x20};

bool IsKorea(int mno) { return mno == 4 || mno == 5 || mno == 6; }

Bytes H264DefaultSps(VideoCodecName name, int mno) {
  switch (name) {
    case VIDEO_H264_720P_PORT:
    case VIDEO_H264_720P:
      return {0x67, 0x42, 0x80, 0x1f, 0xda, 0x01, 0x40, 0x16, 0xe8, 0x06, 0xd0, 0xa1, 0x35};
    case VIDEO_H264_VGA_PORT:
      if (IsKorea(mno)) return {0x67, 0x42, 0xc0, 0x16, 0xe9, 0x03, 0xc0, 0xa3, 0x20};
      return {0x67, 0x42, 0x80, 0x16, 0xe9, 0x03, 0xc0, 0xa3, 0x20};
    case VIDEO_H264_QVGA_PORT:
      if (mno == 1) return {0x67, 0x42, 0xc0, 0x0c, 0xe9, 0x07, 0x85, 0x32};
      if (IsKorea(mno) || mno == 33) return {0x67, 0x42, 0xc0, 0x0c, 0xda, 0x0f, 0x0a, 0x64};
      return {0x67, 0x42, 0x80, 0x0c, 0xda, 0x0f, 0x0a, 0x64};
    case VIDEO_H264_CIF_PORT:
      return {0x67, 0x42, 0x80, 0x0d, 0xda, 0x04, 0x82, 0xd9, 0x68, 0xce, 0x0d, 0x88};
    case VIDEO_H264_VGA:
      if (IsKorea(mno)) return {0x67, 0x42, 0xc0, 0x16, 0xe9, 0x01, 0x40, 0x7b, 0x20};
      return {0x67, 0x42, 0x90, 0x0b, 0xe9, 0x01, 0x40, 0x7b, 0x20};
    case VIDEO_H264_QVGA:
      if (IsKorea(mno) || mno == 33) return {0x67, 0x42, 0xc0, 0x0c, 0xe9, 0x02, 0x83, 0xf2};
      return {0x67, 0x42, 0x90, 0x0b, 0xe9, 0x02, 0x83, 0xf2};
    case VIDEO_H264_CIF:
      return {0x67, 0x42, 0x80, 0x0d, 0xda, 0x05, 0x82, 0x59};
    default:
      return {};
  }
}

// The sets that operators 9, 16 and 17 use instead, by frame rate 30 or any other.
Bytes H264ChinaSps(VideoCodecName name, bool frameRate30) {
  switch (name) {
    case VIDEO_H264_VGA_PORT:
      if (frameRate30) return {0x67, 0x42, 0xc0, 0x1e, 0xda, 0x07, 0x81, 0x46, 0x40};
      return {0x67, 0x42, 0xc0, 0x16, 0xda, 0x07, 0x81, 0x46, 0x40};
    case VIDEO_H264_QVGA_PORT:
      if (frameRate30) return {0x67, 0x42, 0xc0, 0x0d, 0xe9, 0x07, 0x85, 0x32};
      return {0x67, 0x42, 0xc0, 0x0c, 0xe9, 0x07, 0x85, 0x32};
    case VIDEO_H264_VGA:
      if (frameRate30) return {0x67, 0x42, 0xc0, 0x1e, 0xe9, 0x01, 0x40, 0x7b, 0x20};
      return {0x67, 0x42, 0xc0, 0x16, 0xe9, 0x01, 0x40, 0x7b, 0x20};
    case VIDEO_H264_QVGA:
      if (frameRate30) return {0x67, 0x42, 0xc0, 0x0d, 0xda, 0x05, 0x07, 0xe4};
      return {0x67, 0x42, 0xc0, 0x0c, 0xda, 0x05, 0x07, 0xe4};
    default:
      return {};
  }
}

struct H264Entry {
  VideoCodecName name;
  int width;
  int height;
};

const H264Entry kH264Entries[] = {
    {VIDEO_H264_720P_PORT, 720, 1280}, {VIDEO_H264_VGA_PORT, 480, 640},
    {VIDEO_H264_QVGA_PORT, 240, 320},  {VIDEO_H264_CIF_PORT, 288, 352},
    {VIDEO_H264_720P, 1280, 720},      {VIDEO_H264_VGA, 640, 480},
    {VIDEO_H264_QVGA, 320, 240},       {VIDEO_H264_CIF, 352, 288},
};

struct DisplayFormat {
  const char* name;
  VideoCodecName entry;
};

const DisplayFormat kH264Formats[] = {
    {"720p-port", VIDEO_H264_720P_PORT}, {"720p", VIDEO_H264_720P},
    {"vga-port", VIDEO_H264_VGA_PORT},   {"vga", VIDEO_H264_VGA},
    {"qvga-port", VIDEO_H264_QVGA_PORT}, {"qvga", VIDEO_H264_QVGA},
    {"cif-port", VIDEO_H264_CIF_PORT},   {"cif", VIDEO_H264_CIF},
};

const DisplayFormat kH265Formats[] = {
    {"1080p-port", VIDEO_H265_1080P_PORT}, {"1080p", VIDEO_H265_1080P},
    {"720p-port", VIDEO_H265_720P_PORT},   {"720p", VIDEO_H265_720P},
    {"vga-port", VIDEO_H265_VGA_PORT},     {"vga", VIDEO_H265_VGA},
    {"qvga-port", VIDEO_H265_QVGA_PORT},   {"qvga", VIDEO_H265_QVGA},
};

bool IsH265Entry(int index) { return index >= 0 && index <= 11; }
bool IsH264FormatEntry(int index) { return index >= 13 && index <= 20; }

std::string Transport(bool avpf, bool srtp) {
  if (avpf) return srtp ? TransportProtocolType::RTP_SAVPF : TransportProtocolType::RTP_AVPF;
  return srtp ? TransportProtocolType::RTP_SAVP : TransportProtocolType::RTP_AVP;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// VideoCodecH264

void VideoCodecH264::SetFrameWidth(int width) {
  frameWidth = width;
  UpdateFrameSize();
}

void VideoCodecH264::SetFrameHeight(int height) {
  frameHeight = height;
  UpdateFrameSize();
}

void VideoCodecH264::UpdateFrameSize() {
  std::snprintf(frameSize, sizeof(frameSize), "%d %d-%d", payload, frameWidth, frameHeight);
}

// ---------------------------------------------------------------------------------------
// MediaConfig

MediaConfig::MediaConfig(const ImsUserProfile::MEDIA_Config& config, int mno) {
  InitDefault(mno);
  InitConfig(config, mno);
}

void MediaConfig::Initialize(int mno) { InitDefault(mno); }

void MediaConfig::InitDefault(int mno) {
  IMS_LOG(4, "%s", MEDIACONFIG_METHOD);
  mCryptoSuites = "AES_CM_128_HMAC_SHA1_80,AES_CM_128_HMAC_SHA1_32,F8_128_HMAC_SHA1_80";
  InitAudioDefault(mno);
  InitVideoDefault(mno);
}

void MediaConfig::InitAudioDefault(int) {
  IMS_LOG(4, "%s", MEDIACONFIG_METHOD);
  mAudio = AudioMediaConfig();
  SetName(mAudio.pcmu.name, "PCMU");
  mAudio.pcmu.payload = 0;
  mAudio.pcmu.clockRate = 8000;
  SetName(mAudio.pcma.name, "PCMA");
  mAudio.pcma.payload = 8;
  mAudio.pcma.clockRate = 8000;

  struct AmrDefault {
    AmrCodecConfig* record;
    const char* name;
    int payload;
    int clockRate;
    int octetAlign;
  } amrDefaults[] = {
      {&mAudio.amr, "AMR", 112, 8000, 1},       {&mAudio.amrbe, "AMR", 113, 8000, 0},
      {&mAudio.amrWb, "AMR-WB", 114, 16000, 1}, {&mAudio.amrbeWb, "AMR-WB", 115, 16000, 0},
      {&mAudio.amrOpen, "AMR", 0, 8000, 0},
  };
  for (const AmrDefault& entry : amrDefaults) {
    *entry.record = AmrCodecConfig();
    SetName(entry.record->name, entry.name);
    entry.record->payload = entry.payload;
    entry.record->clockRate = entry.clockRate;
    entry.record->octetAlign = entry.octetAlign;
  }

  SetName(mAudio.dtmf.name, "telephone-event");
  mAudio.dtmf.payload = 116;
  mAudio.dtmf.clockRate = 8000;
  mAudio.dtmf.events = "0-15";
  SetName(mAudio.dtmfWb.name, "telephone-event");
  mAudio.dtmfWb.payload = 117;
  mAudio.dtmfWb.clockRate = 16000;
  mAudio.dtmfWb.events = "0-15";

  mAudio.evs = EvsCodecConfig();
  mAudio.transport = TransportProtocolType::RTP_AVP;
}

void MediaConfig::InitVideoDefault(int mno) {
  IMS_LOG(4, "%s", MEDIACONFIG_METHOD);
  mVideo = VideoMediaConfig();

  for (int i = 0; i < VIDEO_CODEC_COUNT; ++i) {
    if (i == VIDEO_CODEC_NONE) continue;
    VideoCodecH264& entry = mVideo.codecs[i];
    entry = VideoCodecH264();
    if (IsH265Entry(i)) {
      SetName(entry.name, "H265");
      entry.payload = 118 + i;
    } else {
      SetName(entry.name, "H264");
      entry.payload = 131 + (i - VIDEO_H264_720P_PORT);
    }
  }

  for (const H265Entry& format : H265Entries()) {
    VideoCodecH264& entry = mVideo.codecs[format.name];
    Bytes sps = format.sps;
    Bytes pps = kH265Pps;
    Bytes vps = H265Vps(sps[21]);
    char buffer[100];
    CalcH265SpropParameterSets(buffer, sizeof(buffer), sps.data(), sps.size());
    SetText(entry.spropSps, buffer);
    CalcH265SpropParameterSets(buffer, sizeof(buffer), pps.data(), pps.size());
    SetText(entry.spropPps, buffer);
    CalcH265SpropParameterSets(buffer, sizeof(buffer), vps.data(), vps.size());
    SetText(entry.spropVps, buffer);
    entry.SetFrameHeight(format.height);
    entry.SetFrameWidth(format.width);
    entry.profileLevel[0] = sps[21];
    entry.profileLevel[1] = sps[7];
    entry.profileLevel[2] = 0;
  }

  for (const H264Entry& format : kH264Entries) {
    VideoCodecH264& entry = mVideo.codecs[format.name];
    Bytes sps = H264DefaultSps(format.name, mno);
    Bytes pps = format.name == VIDEO_H264_CIF ? kH264CifPps : kH264Pps;
    char buffer[100];
    CalcH264SpropParameterSets(buffer, sizeof(buffer), sps.data(), sps.size(), pps.data(),
                               pps.size());
    SetText(entry.spropParameterSets, buffer);
    std::memcpy(entry.profileLevel, &sps[1], 3);
    entry.SetFrameHeight(format.height);
    entry.SetFrameWidth(format.width);
  }

  VideoCodecH264& h263 = mVideo.codecs[VIDEO_H263_QCIF];
  SetName(h263.name, "H263");
  h263.SetFrameHeight(144);
  h263.SetFrameWidth(176);

  mVideo.transport = TransportProtocolType::RTP_AVP;

  mText = TextMediaConfig();
  mText.as = mno == 1 ? 4 : 3;
  mText.rs = mno == 1 ? 50 : 0;
  mText.rr = mno == 1 ? 150 : 0;
  mText.transport = TransportProtocolType::RTP_AVP;
  SetName(mText.t140.name, "t140");
  mText.t140.t140Payload = 111;
  mText.t140.redPayload = 112;
}

void MediaConfig::InitConfig(const ImsUserProfile::MEDIA_Config& config, int mno) {
  IMS_LOG(4, "%s", MEDIACONFIG_METHOD);

  // Audio.
  mAudio.codecOrder = config.audioCodec;
  mAudio.port = static_cast<int>(config.audioPort);
  mAudio.amr.modeSet = config.amrMode;
  mAudio.amr.maxRed = static_cast<int>(config.amrMaxRed);
  mAudio.amr.payload = static_cast<int>(config.amrPayload);
  mAudio.amrbe.modeSet = config.amrMode;
  mAudio.amrbe.maxRed = static_cast<int>(config.amrbeMaxRed);
  mAudio.amrbe.payload = static_cast<int>(config.amrbePayload);
  mAudio.amrWb.modeSet = config.amrWbMode;
  mAudio.amrWb.maxRed = static_cast<int>(config.amrWbMaxRed);
  mAudio.amrWb.payload = static_cast<int>(config.amrWbPayload);
  mAudio.amrbeWb.modeSet = config.amrWbMode;
  mAudio.amrbeWb.maxRed = static_cast<int>(config.amrbeWbMaxRed);
  mAudio.amrbeWb.payload = static_cast<int>(config.amrbeWbPayload);
  mAudio.amrOpen.payload = static_cast<int>(config.amrOpenPayload);
  mAudio.dtmf.payload = static_cast<int>(config.dtmfPayload);
  mAudio.dtmfWb.payload = static_cast<int>(config.dtmfWbPayload);

  EvsCodecConfig& evs = mAudio.evs;
  evs.enabled = config.enableEvsCodec;
  evs.dtx = config.evsDiscontinuousTransmission;
  evs.dtxRecv = config.evsDtxRecv;
  evs.hfOnly = config.evsHeaderFull;
  evs.modeSwitch = config.evsModeSwitch;
  evs.chSend = config.evsChannelSend;
  evs.chRecv = config.evsChannelRecv;
  evs.chAwRecv = config.evsChannelAwareReceive;
  evs.cmr = config.evsCodecModeRequest;
  evs.brSend = config.evsBitRateSend;
  evs.brRecv = config.evsBitRateReceive;
  evs.bwSend = config.evsBandwidthSend;
  evs.bwRecv = config.evsBandwidthReceive;
  evs.payload = config.evsPayload;
  evs.bw = config.evsDefaultBandwidth;
  evs.br = config.evsDefaultBitrate;
  evs.maxRed = static_cast<int>(config.evsMaxRed);

  mAudio.ptime = static_cast<int>(config.pTime);
  mAudio.maxptime = static_cast<int>(config.maxTime);
  mAudio.as = sdpinternal::Atoi(config.audioAs);
  mAudio.rs = sdpinternal::Atoi(config.audioRs);
  mAudio.rr = sdpinternal::Atoi(config.audioRr);
  mAudio.rtcpOnActiveCall = config.enableRtcpOnActiveCall;

  // Video scalars.
  mVideo.codecOrder = config.videoCodec;
  mVideo.displayFormat = config.displayFormat;
  mVideo.displayFormatHevc = config.displayFormatHevc;
  mVideo.port = static_cast<int>(config.videoPort);
  mVideo.frameRate = static_cast<int>(config.frameRate);

  if (mno == 9 || mno == 16 || mno == 17) {
    const bool frameRate30 = mVideo.frameRate == 30;
    for (VideoCodecName name :
         {VIDEO_H264_VGA_PORT, VIDEO_H264_QVGA_PORT, VIDEO_H264_VGA, VIDEO_H264_QVGA}) {
      VideoCodecH264& entry = mVideo.codecs[name];
      Bytes sps = H264ChinaSps(name, frameRate30);
      Bytes pps = kH264ChinaPps;
      char buffer[100];
      CalcH264SpropParameterSets(buffer, sizeof(buffer), sps.data(), sps.size(), pps.data(),
                                 pps.size());
      SetText(entry.spropParameterSets, buffer);
      std::memcpy(entry.profileLevel, &sps[1], 3);
    }
  }

  // Packetization modes: the first and the last of the list.
  std::string modesText = config.packetizationMode;
  std::vector<std::string> modes = sdputil::split(modesText, ',');
  int firstMode = 0;
  int secondMode = -1;
  if (!modes.empty()) {
    firstMode = sdpinternal::Atoi(modes.front());
    if (modes.size() >= 2) secondMode = sdpinternal::Atoi(modes.back());
  }
  IMS_LOG(2, "%s: packetization_mode : %d, %d", MEDIACONFIG_METHOD, firstMode, secondMode);
  for (int i = 0; i < VIDEO_CODEC_COUNT; ++i) {
    if (!IsH265Entry(i) && !IsH264FormatEntry(i)) continue;
    mVideo.codecs[i].packetizationMode = firstMode;
    mVideo.codecs[i].packetizationMode2 = secondMode;
  }

  // Payload numbers: portrait entries from the plain fields, landscape from the "L" ones.
  for (int i = 0; i <= 11; ++i) {
    mVideo.codecs[i].payload =
        static_cast<int>(i % 2 == 0 ? config.h264VgaPayload : config.h264VgaLPayload);
  }
  mVideo.codecs[VIDEO_H264_720P_PORT].payload = static_cast<int>(config.h264720pPayload);
  mVideo.codecs[VIDEO_H264_VGA_PORT].payload = static_cast<int>(config.h264VgaPayload);
  mVideo.codecs[VIDEO_H264_QVGA_PORT].payload = static_cast<int>(config.h264QvgaPayload);
  mVideo.codecs[VIDEO_H264_CIF_PORT].payload = static_cast<int>(config.h264CifPayload);
  mVideo.codecs[VIDEO_H264_720P].payload = static_cast<int>(config.h264720pLPayload);
  mVideo.codecs[VIDEO_H264_VGA].payload = static_cast<int>(config.h264VgaLPayload);
  mVideo.codecs[VIDEO_H264_QVGA].payload = static_cast<int>(config.h264QvgaLPayload);
  mVideo.codecs[VIDEO_H264_CIF].payload = static_cast<int>(config.h264CifLPayload);

  // Display formats; an unknown one stands for the portrait VGA entry of its codec.
  std::string formats = config.displayFormat;
  for (const std::string& piece : sdputil::split(formats, ',')) {
    IMS_LOG(2, "%s: try to enable display format : %s", MEDIACONFIG_METHOD, piece.c_str());
    VideoCodecName entry = VIDEO_CODEC_NONE;
    for (const DisplayFormat& format : kH264Formats) {
      if (piece == format.name) entry = format.entry;
    }
    if (entry == VIDEO_CODEC_NONE) {
      IMS_LOG(1, "%s: unknown display format : %s, enable h264 vga-port", MEDIACONFIG_METHOD,
              piece.c_str());
      entry = VIDEO_H264_VGA_PORT;
    }
    mVideo.codecs[entry].enabled = true;
  }
  std::string formatsHevc = config.displayFormatHevc;
  for (const std::string& piece : sdputil::split(formatsHevc, ',')) {
    IMS_LOG(2, "%s: try to enable display format hevc : %s", MEDIACONFIG_METHOD, piece.c_str());
    VideoCodecName entry = VIDEO_CODEC_NONE;
    for (const DisplayFormat& format : kH265Formats) {
      if (piece == format.name) entry = format.entry;
    }
    if (entry == VIDEO_CODEC_NONE) {
      IMS_LOG(1, "%s: unknown display format hevc : %s, enable hevc vga-port",
              MEDIACONFIG_METHOD, piece.c_str());
      entry = VIDEO_H265_VGA_PORT;
    }
    mVideo.codecs[entry].enabled = true;
  }

  VideoCodecH264& h263 = mVideo.codecs[VIDEO_H263_QCIF];
  h263.payload = static_cast<int>(config.h263QcifPayload);
  h263.enabled = true;

  mVideo.as = static_cast<int>(config.videoAs);
  mVideo.rs = static_cast<int>(config.videoRs);
  mVideo.rr = static_cast<int>(config.videoRr);

  mAudio.transport = Transport(config.audioAvpf, config.audioSrtp);
  mVideo.transport = Transport(config.videoAvpf, config.videoSrtp);
  mAudio.rtcpXrEnabled = config.audioRtcpXr;
  mVideo.rtcpXrEnabled = config.videoRtcpXr;
}

VideoCodecH264 MediaConfig::GetConfigH264(VideoCodecName name) const {
  if (name < 0 || name >= VIDEO_CODEC_COUNT) return VideoCodecH264();
  return mVideo.codecs[name];
}

std::string MediaConfig::GetAudioMediaAttrValue(std::string name) const {
  int value = -1;
  if (name == Attribute::PTIME) {
    value = mAudio.ptime;
  } else if (name == Attribute::MAXPTIME) {
    value = mAudio.maxptime;
  }
  return value < 0 ? std::string() : std::to_string(value);
}

std::vector<std::string> MediaConfig::GetVideoMediaAttrValue(std::string name) const {
  std::vector<std::string> values;
  if (name == Attribute::FRAMERATE) {
    if (mVideo.frameRate >= 0) values.push_back(std::to_string(mVideo.frameRate));
  } else if (name == Attribute::FRAMESIZE) {
    for (const auto& slot : mVideo.frameSizes) {
      if (slot[0] != '\0') values.emplace_back(slot);
    }
  }
  return values;
}

std::string MediaConfig::GetTextMediaAttrValue(std::string) const { return std::string(); }

void MediaConfig::CalcH264SpropParameterSets(char* out, unsigned size, unsigned char* sps,
                                             unsigned spsLength, unsigned char* pps,
                                             unsigned ppsLength) {
  unsigned char* spsText = nullptr;
  unsigned char* ppsText = nullptr;
  sdputil::base64Encode(sps, &spsText, spsLength);
  sdputil::base64Encode(pps, &ppsText, ppsLength);
  if (out && size > 0) {
    std::snprintf(out, size, "%s,%s", reinterpret_cast<char*>(spsText),
                  reinterpret_cast<char*>(ppsText));
  }
  delete[] spsText;
  delete[] ppsText;
}

void MediaConfig::CalcH265SpropParameterSets(char* out, unsigned size, unsigned char* nal,
                                             unsigned length) {
  unsigned char* text = nullptr;
  sdputil::base64Encode(nal, &text, length);
  if (out && size > 0) std::snprintf(out, size, "%s", reinterpret_cast<char*>(text));
  delete[] text;
}
