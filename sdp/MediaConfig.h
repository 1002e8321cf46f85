#pragma once
// The media configuration of one profile: codec order, payload numbers and format
// parameters, ports, bandwidths, transports, the video display formats with their built-in
// parameter sets, and the SRTP crypto suites. Built-in defaults first, then what the host
// configured. Read through getters that return copies.
#include <string>

#include "ua/ImsUserProfile.h"

// One per-format video record of the configuration (and catalogue entry).
enum VideoCodecName : int {
  VIDEO_H265_QVGA_PORT = 0,
  VIDEO_H265_QVGA = 1,
  VIDEO_H265_VGA_PORT = 2,
  VIDEO_H265_VGA = 3,
  VIDEO_H265_720P_PORT = 4,
  VIDEO_H265_720P = 5,
  VIDEO_H265_UNUSED_6 = 6,
  VIDEO_H265_UNUSED_7 = 7,
  VIDEO_H265_1080P_PORT = 8,
  VIDEO_H265_1080P = 9,
  VIDEO_H265_UNUSED_10 = 10,
  VIDEO_H265_UNUSED_11 = 11,
  VIDEO_CODEC_NONE = 12,
  VIDEO_H264_720P_PORT = 13,
  VIDEO_H264_VGA_PORT = 14,
  VIDEO_H264_QVGA_PORT = 15,
  VIDEO_H264_CIF_PORT = 16,
  VIDEO_H264_720P = 17,
  VIDEO_H264_VGA = 18,
  VIDEO_H264_QVGA = 19,
  VIDEO_H264_CIF = 20,
  VIDEO_H264_UNUSED_21 = 21,
  VIDEO_H263_QCIF = 22,
  VIDEO_CODEC_COUNT = 23,
};

struct AudioCodecConfig {
  char name[32] = {};
  int payload = -1;
  int clockRate = 0;
};

// AMR and AMR-WB; the -1 parameters are absent (nothing configures them).
struct AmrCodecConfig {
  char name[32] = {};
  int payload = -1;
  int clockRate = 0;
  int channels = 1;
  int octetAlign = 0;
  std::string modeSet;
  int modeChangePeriod = -1;
  int modeChangeCapability = 2;
  int modeChangeNeighbor = -1;
  int crc = -1;
  int robustSorting = -1;
  int interleaving = -1;
  int maxRed = 220;
};

struct DtmfCodecConfig {
  char name[32] = {};
  int payload = -1;
  int clockRate = 0;
  std::string events;
};

struct EvsCodecConfig {
  char name[32] = "EVS";
  int clockRate = 16000;
  int channels = 1;
  bool enabled = false;
  std::string dtx = "1";
  std::string dtxRecv = "0";
  std::string hfOnly = "0";
  std::string modeSwitch = "0";
  std::string chSend = "0";
  std::string chRecv = "0";
  std::string chAwRecv = "1";
  std::string cmr = "0";
  std::string brSend = "9.6-24.4";
  std::string brRecv = "9.6-24.4";
  std::string bwSend = "nb-swb";
  std::string bwRecv = "nb-swb";
  int payload = 110;
  std::string bw = "nb-swb";
  std::string br = "24.4";
  int maxRed = 220;
};

// One video codec entry (H.265, H.264 or H.263). The -1 integers are absent.
struct VideoCodecH264 {
  char name[32] = {};
  int payload = -1;
  int clockRate = 90000;
  // H.264: profile_idc, constraint flags, level_idc. H.265: level_idc, profile_idc, 0.
  unsigned char profileLevel[3] = {};
  int maxRecvLevel = -1;
  int maxMbps = -1;
  int maxSmbps = -1;
  int maxFs = -1;
  int maxCpb = -1;
  int maxDpb = -1;
  int maxBr = -1;
  // H.264: the value of sprop-parameter-sets. H.265: Base64 of SPS, PPS and VPS.
  char spropParameterSets[128] = {};
  char spropSps[128] = {};
  char spropPps[128] = {};
  char spropVps[128] = {};
  int spropInterleavingDepth = -1;
  int spropDeintBufReq = -1;
  int deintBufCap = -1;
  int packetizationMode = 0;
  int packetizationMode2 = -1;
  int spropInitBufTime = -1;
  int spropMaxDonDiff = -1;
  int maxRcmdNaluSize = -1;
  int redundantPicCap = -1;
  int levelAsymmetryAllowed = -1;
  int inBandParameterSets = -1;
  int useLevelSrcParameterSets = -1;
  int sarUnderstood = -1;
  int sarSupported = -1;
  int levelId = -1;
  int profileId = -1;
  int maxRecvBaseLevel = -1;
  int frameHeight = 0;
  int frameWidth = 0;
  // "payload width-height", rewritten whenever a size is set.
  char frameSize[32] = {};
  bool enabled = false;

  void SetFrameWidth(int width);
  void SetFrameHeight(int height);
  void UpdateFrameSize();
  int GetFrameWidth() const { return frameWidth; }
  int GetFrameHeight() const { return frameHeight; }
};

struct AudioMediaConfig {
  std::string codecOrder = "PCMU,PCMA,AMR,AMR-WB,DTMF,DTMFWB";
  int port = 1234;
  AudioCodecConfig pcmu;
  AudioCodecConfig pcma;
  AmrCodecConfig amr;
  AmrCodecConfig amrbe;
  AmrCodecConfig amrWb;
  AmrCodecConfig amrbeWb;
  AmrCodecConfig amrOpen;
  DtmfCodecConfig dtmf;
  DtmfCodecConfig dtmfWb;
  EvsCodecConfig evs;
  int ptime = 20;
  int maxptime = 240;
  int as = 200;
  int rs = 0;
  int rr = 0;
  std::string transport;
  bool rtcpXrEnabled = false;
  bool rtcpOnActiveCall = false;
};

struct VideoMediaConfig {
  std::string codecOrder = "H265,H264,H263";
  std::string displayFormat;
  std::string displayFormatHevc;
  int port = 2468;
  VideoCodecH264 codecs[VIDEO_CODEC_COUNT];
  int frameRate = 15;
  char frameSizes[10][32] = {};
  int as = 2000;
  int rs = 2000;
  int rr = 2000;
  std::string transport;
  bool rtcpXrEnabled = false;
};

struct TextCodecConfig {
  char name[32] = {};
  int t140Payload = 111;
  int redPayload = 112;
};

struct TextMediaConfig {
  std::string codecOrder = "T140";
  TextCodecConfig t140;
  int as = 3;
  int rs = 0;
  int rr = 0;
  std::string transport;
};

class MediaConfig {
 public:
  MediaConfig(const ImsUserProfile::MEDIA_Config& config, int mno);

  // Back to the built-in defaults.
  void Initialize(int mno);
  void InitDefault(int mno);
  void InitAudioDefault(int mno);
  void InitVideoDefault(int mno);
  void InitConfig(const ImsUserProfile::MEDIA_Config& config, int mno);

  AudioMediaConfig GetAudioMedia() const { return mAudio; }
  VideoMediaConfig GetVideoMedia() const { return mVideo; }
  TextMediaConfig GetTextMedia() const { return mText; }
  AudioCodecConfig GetConfigPcmu() const { return mAudio.pcmu; }
  AudioCodecConfig GetConfigPcma() const { return mAudio.pcma; }
  AmrCodecConfig GetConfigAmr() const { return mAudio.amr; }
  AmrCodecConfig GetConfigAmrbe() const { return mAudio.amrbe; }
  AmrCodecConfig GetConfigAmrWb() const { return mAudio.amrWb; }
  AmrCodecConfig GetConfigAmrbeWb() const { return mAudio.amrbeWb; }
  AmrCodecConfig GetConfigAmrOpen() const { return mAudio.amrOpen; }
  DtmfCodecConfig GetConfigDtmf() const { return mAudio.dtmf; }
  DtmfCodecConfig GetConfigDtmfWb() const { return mAudio.dtmfWb; }
  EvsCodecConfig GetConfigEvs() const { return mAudio.evs; }
  // Callers pass 0 to 22; anything else gives an empty record.
  VideoCodecH264 GetConfigH264(VideoCodecName name) const;
  TextCodecConfig GetConfigT140() const { return mText.t140; }
  std::string GetAudioTransportProtocolType() const { return mAudio.transport; }
  std::string GetVideoTransportProtocolType() const { return mVideo.transport; }
  std::string GetTextTransportProtocolType() const { return mText.transport; }
  std::string GetCryptoSuites() const { return mCryptoSuites; }

  std::string GetAudioMediaAttrValue(std::string name) const;
  std::vector<std::string> GetVideoMediaAttrValue(std::string name) const;
  std::string GetTextMediaAttrValue(std::string name) const;

  void SetVideoFramerate(int frameRate) { mVideo.frameRate = frameRate; }

  // "%s,%s" with the Base64 of SPS and PPS, at most `size` bytes with the terminator.
  void CalcH264SpropParameterSets(char* out, unsigned size, unsigned char* sps,
                                  unsigned spsLength, unsigned char* pps, unsigned ppsLength);
  // The Base64 of one NAL unit, at most `size` bytes with the terminator.
  void CalcH265SpropParameterSets(char* out, unsigned size, unsigned char* nal,
                                  unsigned length);

 private:
  AudioMediaConfig mAudio;
  VideoMediaConfig mVideo;
  TextMediaConfig mText;
  std::string mCryptoSuites;
};
