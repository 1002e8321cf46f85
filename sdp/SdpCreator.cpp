#include "sdp/SdpCreator.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <sstream>

#include "runtime/Log.h"
#include "runtime/SystemProperty.h"
#include "sdp/SdpCreatorInternal.h"
#include "sdp/sdputil.h"
#include "ua/ImsUserProfile.h"

#define FUNCTION_METHOD ((std::string(__func__) + "()").c_str())

const std::string gSdpUserName = "QUELMAR-IMS-UE";
const std::string gSdpSessionName = "DX VOIP";

// A documentation address: the base SDP never leaves the device with it.
const std::string SdpCreator::BASE_SDP_ADDRESS = "2001:db8::1";

namespace {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;

// Bodies of received messages are read as SDP from the first message on.
const bool sSdpBodyRegistered = resip::SdpContents::init();

bool IsH265(int entry) { return entry >= VIDEO_H265_QVGA_PORT && entry <= VIDEO_H265_UNUSED_11; }
bool IsH264(int entry) { return entry >= VIDEO_H264_720P_PORT && entry <= VIDEO_H264_CIF; }

bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

bool SameNameNoCase(const resip::Data& a, const std::string& b) {
  return resip::isEqualNoCase(a, resip::Data(b));
}

// The name of a parameter piece ("name=value" or a bare "name"), leading blanks skipped.
std::string PieceName(const std::string& piece) {
  size_t start = piece.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  size_t end = piece.find('=', start);
  std::string name =
      piece.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t last = name.find_last_not_of(" \t");
  return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

struct VideoFormat {
  const char* token;
  VideoCodecName entry;
};

// The H.264 display-format tokens the carrier 142/54 path walks.
const VideoFormat kH264DisplayFormats[] = {
    {"720p-port", VIDEO_H264_720P_PORT}, {"720p", VIDEO_H264_720P},
    {"vga-port", VIDEO_H264_VGA_PORT},   {"vga", VIDEO_H264_VGA},
    {"qvga-port", VIDEO_H264_QVGA_PORT}, {"qvga", VIDEO_H264_QVGA},
    {"cif-port", VIDEO_H264_CIF_PORT},   {"cif", VIDEO_H264_CIF},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

SdpCreator::SdpCreator(ImsUserProfile* profile)
    : mBaseSdp(),
      mProfile(profile),
      mMediaConfig(profile->mMediaConfig, profile->mMno),
      mGlobalConfig(profile->mGlobalConfig),
      mMaxStaticPayloadType(95),
      mCandidateTypePreference(126),
      mCandidateLocalPreference(65535),
      mCandidateComponentId(1),
      mCandidatePriorityLimit(2147483647) {
  (void)sSdpBodyRegistered;
  InitCodecs();
  InitCryptoSuites();
  CreateBaseSdpContents();
}

SdpCreator::~SdpCreator() {
  mRedCodecs.clear();
  mTextCodecs.clear();
  mVideoCodecs.clear();
  mDtmfCodecs.clear();
  mAudioCodecs.clear();
  mCryptoSuites.clear();
}

void SdpCreator::Dump(resip::SdpContents*) {}

// ---------------------------------------------------------------------------------------
// Catalogue

void SdpCreator::AddAudioToken(const std::string& token, std::vector<PendingCodec>& line) {
  const int mno = mProfile->mMno;
  auto append = [&](AudioCodecName name, bool configured) {
    line.push_back({CodecCreate(name), configured, &mAudioCodecs});
  };
  auto appendAmr = [&](AudioCodecName name, const AmrCodecConfig& record) {
    if (record.payload > mMaxStaticPayloadType) append(name, true);
  };

  if (token == "PCMU") {
    append(AUDIO_PCMU, true);
  } else if (token == "PCMA") {
    append(AUDIO_PCMA, true);
  } else if (token == "AMR") {
    appendAmr(AUDIO_AMR, mMediaConfig.GetConfigAmr());
  } else if (token == "AMRBE") {
    appendAmr(AUDIO_AMRBE, mMediaConfig.GetConfigAmrbe());
  } else if (token == "AMR-WB") {
    appendAmr(AUDIO_AMR_WB, mMediaConfig.GetConfigAmrWb());
  } else if (token == "AMRBE-WB") {
    appendAmr(AUDIO_AMRBE_WB, mMediaConfig.GetConfigAmrbeWb());
  } else if (token == "AMROPEN") {
    appendAmr(AUDIO_AMROPEN, mMediaConfig.GetConfigAmrOpen());
  } else if (token == "DTMF" || token == "DTMFWB") {
    const bool wide = token == "DTMFWB";
    DtmfCodecConfig record = wide ? mMediaConfig.GetConfigDtmfWb() : mMediaConfig.GetConfigDtmf();
    if (static_cast<unsigned>(record.payload) > static_cast<unsigned>(mMaxStaticPayloadType)) {
      line.push_back({CodecCreate(wide ? AUDIO_DTMFWB : AUDIO_DTMF), true, &mDtmfCodecs});
    }
  } else if (token == "EVS") {
    EvsCodecConfig evs = mMediaConfig.GetConfigEvs();
    IMS_LOG(2, "%s: EVS : enable=%d, payload=%d", SDPCREATOR_METHOD, evs.enabled, evs.payload);
    if (evs.enabled && evs.payload > mMaxStaticPayloadType) {
      line.insert(line.begin(), {CodecCreate(AUDIO_EVS), true, &mAudioCodecs});
    }
  } else if (token == "EXT1") {
    IMS_LOG(2, "%s: EXT1 : mno=%d", SDPCREATOR_METHOD, mno);
    if (mno == 12) append(AUDIO_EXT1, false);
  } else if (token == "EXT2") {
    IMS_LOG(2, "%s: EXT2 : mno=%d", SDPCREATOR_METHOD, mno);
    if (mno == 12) append(AUDIO_EXT2, false);
  } else {
    IMS_LOG(1, "%s: unknown audio codec : %s", SDPCREATOR_METHOD, token.c_str());
  }
}

void SdpCreator::VideoEntryCodecs(VideoCodecName name, std::vector<PendingCodec>& out) {
  if (name >= VIDEO_H265_QVGA_PORT && name <= VIDEO_H264_CIF) {
    VideoCodecH264 record = mMediaConfig.GetConfigH264(name);
    IMS_LOG(1, "%s: packetization_modes: %d,%d codec:%d", SDPCREATOR_METHOD,
            record.packetizationMode, record.packetizationMode2, name);
    out.push_back({CodecCreate(name, 0, -1), !IsH265(name), &mVideoCodecs});
    if (record.packetizationMode2 >= 0) {
      out.push_back(
          {CodecCreate(name, record.payload + 1, record.packetizationMode2), false, &mVideoCodecs});
    }
  } else if (name == VIDEO_H263_QCIF) {
    if (mMediaConfig.GetConfigH264(name).payload < 1) return;
    out.push_back({CodecCreate(name, 0, -1), true, &mVideoCodecs});
  } else {
    IMS_LOG(1, "%s: Unsupported codec", SDPCREATOR_METHOD);
  }
}

void SdpCreator::InitCodecs() {
  const int mno = mProfile->mMno;

  // Audio: the audio and telephone-event codecs share the audio m= line.
  std::vector<PendingCodec> audio;
  std::string audioTokens = mMediaConfig.GetAudioMedia().codecOrder;
  for (const std::string& token : sdputil::split(audioTokens, ',')) {
    AddAudioToken(token, audio);
  }
  std::vector<PendingCodec> audioLine;
  std::vector<PendingCodec> dtmfLine;
  for (PendingCodec& pending : audio) {
    (pending.target == &mDtmfCodecs ? dtmfLine : audioLine).push_back(pending);
  }
  audioLine.insert(audioLine.end(), dtmfLine.begin(), dtmfLine.end());
  SettlePayloads(audioLine, {}, "audio");
  Place(audioLine);

  // Video.
  std::vector<PendingCodec> video;
  VideoMediaConfig videoMedia = mMediaConfig.GetVideoMedia();
  std::string videoTokens = videoMedia.codecOrder;
  if (mno == 142 || mno == 54) {
    // The carrier takes its H.264 entries from the display formats, enabled or not.
    for (const std::string& token : sdputil::split(videoTokens, ',')) {
      if (token == "H264") {
        std::string formats = videoMedia.displayFormat;
        for (const std::string& format : sdputil::split(formats, ',')) {
          VideoCodecName entry = VIDEO_CODEC_NONE;
          for (const VideoFormat& known : kH264DisplayFormats) {
            if (format == known.token) entry = known.entry;
          }
          if (entry == VIDEO_CODEC_NONE) {
            IMS_LOG(1, "%s: unknown display format : %s, enable h264 vga-port", SDPCREATOR_METHOD,
                    format.c_str());
            entry = VIDEO_H264_VGA_PORT;
          }
          VideoEntryCodecs(entry, video);
        }
      } else if (token == "H263") {
        VideoEntryCodecs(VIDEO_H263_QCIF, video);
      } else {
        IMS_LOG(1, "%s: unknown vido codec : %s", SDPCREATOR_METHOD, token.c_str());
      }
    }
  } else {
    for (const std::string& token : sdputil::split(videoTokens, ',')) {
      if (token == "H265" || token == "H264") {
        const bool h265 = token == "H265";
        const int first = h265 ? VIDEO_H265_QVGA_PORT : VIDEO_H264_720P_PORT;
        const int last = h265 ? VIDEO_H265_UNUSED_11 : VIDEO_H264_CIF;
        for (int i = first; i <= last; ++i) {
          const VideoCodecName entry = static_cast<VideoCodecName>(i);
          VideoCodecH264 record = mMediaConfig.GetConfigH264(entry);
          if (!record.enabled) continue;
          IMS_LOG(1, "%s: 2 packetization_mode: %d,%d i:%d", SDPCREATOR_METHOD,
                  record.packetizationMode, record.packetizationMode2, i);
          if (!h265 && mno == 33 && record.packetizationMode2 >= 0) {
            video.push_back(
                {CodecCreate(entry, 102, record.packetizationMode), false, &mVideoCodecs});
            video.push_back(
                {CodecCreate(entry, 121, record.packetizationMode2), false, &mVideoCodecs});
            continue;
          }
          video.push_back({CodecCreate(entry, 0, -1), !h265, &mVideoCodecs});
          if (record.packetizationMode2 >= 0) {
            video.push_back({CodecCreate(entry, record.payload + 1, record.packetizationMode2),
                             false, &mVideoCodecs});
          }
        }
      } else if (token == "H263") {
        if (mMediaConfig.GetConfigH264(VIDEO_H263_QCIF).payload > 0) {
          video.push_back({CodecCreate(VIDEO_H263_QCIF, 0, -1), true, &mVideoCodecs});
        }
      } else {
        IMS_LOG(1, "%s: unknown vido codec : %s", SDPCREATOR_METHOD, token.c_str());
      }
    }
  }
  SettlePayloads(video, {}, "video");
  Place(video);

  // Text: the redundancy codec names the T.140 number, so T.140 keeps its own first.
  std::vector<PendingCodec> t140;
  std::vector<PendingCodec> red;
  std::string textTokens = mMediaConfig.GetTextMedia().codecOrder;
  for (const std::string& token : sdputil::split(textTokens, ',')) {
    if (token == "T140") {
      t140.push_back({CodecCreate(TEXT_T140), true, &mTextCodecs});
      red.push_back({CodecCreate(TEXT_RED), true, &mRedCodecs});
    } else {
      IMS_LOG(1, "%s: unknown text codec : %s", SDPCREATOR_METHOD, token.c_str());
    }
  }
  t140.insert(t140.end(), red.begin(), red.end());
  SettlePayloads(t140, {}, "text");
  Place(t140);
}

void SdpCreator::SettlePayloads(std::vector<PendingCodec>& line, std::set<int> taken,
                                const char* lineName) {
  auto usable = [](int payload) { return payload >= 0 && payload <= 127; };
  std::vector<bool> settled(line.size(), false);
  // Configured numbers claim first, then fixed and derived ones, each in line order.
  for (bool configured : {true, false}) {
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i].configured != configured) continue;
      const int payload = line[i].codec.payloadType();
      if (usable(payload) && taken.insert(payload).second) settled[i] = true;
    }
  }
  std::vector<PendingCodec> kept;
  for (size_t i = 0; i < line.size(); ++i) {
    Codec& codec = line[i].codec;
    if (!settled[i]) {
      int free = -1;
      for (int candidate = 96; candidate <= 127 && free < 0; ++candidate) {
        if (taken.count(candidate) == 0) free = candidate;
      }
      if (free < 0) {
        IMS_LOG(1, "%s: no free payload type for %s %d on the %s line, codec left out",
                SDPCREATOR_METHOD, codec.getName().c_str(), codec.payloadType(), lineName);
        continue;
      }
      IMS_LOG(1, "%s: payload type %d of %s is %s on the %s line, renumbered to %d",
              SDPCREATOR_METHOD, codec.payloadType(), codec.getName().c_str(),
              usable(codec.payloadType()) ? "taken" : "out of range", lineName, free);
      taken.insert(free);
      codec.payloadType() = free;
    }
    kept.push_back(line[i]);
  }
  line.swap(kept);
}

void SdpCreator::Place(std::vector<PendingCodec>& line) {
  for (PendingCodec& pending : line) pending.target->push_back(pending.codec);
}

void SdpCreator::AddVideoCodec(VideoCodecName name) {
  std::vector<PendingCodec> added;
  VideoEntryCodecs(name, added);
  std::set<int> taken;
  for (const Codec& codec : mVideoCodecs) taken.insert(codec.payloadType());
  SettlePayloads(added, taken, "video");
  Place(added);
}

void SdpCreator::AddVideoCodec(int index) {
  if (!IsH265(index) && !IsH264(index) && index != VIDEO_H263_QCIF) {
    IMS_LOG(1, "%s: Unsupported codec", SDPCREATOR_METHOD);
    return;
  }
  std::vector<PendingCodec> added = {
      {CodecCreate(static_cast<VideoCodecName>(index), 0, -1), true, &mVideoCodecs}};
  std::set<int> taken;
  for (const Codec& codec : mVideoCodecs) taken.insert(codec.payloadType());
  SettlePayloads(added, taken, "video");
  for (const PendingCodec& pending : added) mVideoCodecs.push_front(pending.codec);
}

void SdpCreator::RemoveVideoCodec(int payloadType) {
  mVideoCodecs.remove_if(
      [payloadType](const Codec& codec) { return codec.payloadType() == payloadType; });
}

void SdpCreator::InitCryptoSuites() {
  std::string suites = mMediaConfig.GetCryptoSuites();
  for (const std::string& suite : sdputil::split(suites, ',')) mCryptoSuites.push_back(suite);
}

void SdpCreator::CreateBaseSdpContents() {
  std::string user = "QUELMAR-IMS-UE";
  std::string name = "DX VOIP";
  if (mProfile->IsKoreaOperator()) {
    user = mProfile->mImpu;
    size_t at = user.find('@');
    if (at != std::string::npos) user.erase(at);
    size_t colon = user.find(':');
    if (colon != std::string::npos) user.erase(0, colon + 1);
    // An o= line needs a user name; "-" stands for none.
    if (user.empty()) user = "-";
    name = "-";
  }
  if (mProfile->mMno == 34) user = "QUELMAR-ZAB-7.1";

  resip::SdpContents::Session session(
      0,
      resip::SdpContents::Session::Origin(user.c_str(), 0, 0, resip::SdpContents::IP6,
                                          BASE_SDP_ADDRESS),
      name.c_str());
  session.connection() =
      resip::SdpContents::Session::Connection(resip::SdpContents::IP6, BASE_SDP_ADDRESS);
  session.addTime(resip::SdpContents::Session::Time(0, 0));
  IMS_LOG(2, "%s() : mMno : %d", "CreateBaseSdpContents", static_cast<int>(mProfile->mMno));
  mBaseSdp.session() = session;
}

int SdpCreator::MappingDisplayFormatToCodeclevel() {
  std::string formats = mMediaConfig.GetVideoMedia().displayFormat;
  int level = 30;
  for (const std::string& format : sdputil::split(formats, ',')) {
    if (format == "720p-port") {
      level = 31;
    } else if (format == "vga-port") {
      level = 30;
    }
  }
  return level;
}

// ---------------------------------------------------------------------------------------
// Codec descriptions

SdpCreator::Codec SdpCreator::CodecCreate(AudioCodecName name) {
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();
  const std::string fmtp = Attribute::FMTP;

  auto amrCodec = [&](const AmrCodecConfig& record, int payload) {
    Codec codec(record.name, payload, record.clockRate);
    if (mno != 1) codec.encodingParameters() = resip::Data(record.channels);
    return codec;
  };
  auto addOctetAlign = [&](Codec& codec, const AmrCodecConfig& record) {
    CodecAddParameter(codec, CodecParamAmrAmrWb::OCTET_ALIGN, std::to_string(record.octetAlign),
                      fmtp);
  };
  auto addCapabilityAndRed = [&](Codec& codec, const AmrCodecConfig& record) {
    CodecAddParameter(codec, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY,
                      std::to_string(record.modeChangeCapability), fmtp);
    CodecAddParameter(codec, CodecParamAmrAmrWb::MAX_RED, std::to_string(record.maxRed), fmtp);
  };
  const bool amrExtras = mno != 3 && mno != 8 && !korea;

  switch (name) {
    case AUDIO_PCMU:
    case AUDIO_PCMA: {
      AudioCodecConfig record =
          name == AUDIO_PCMU ? mMediaConfig.GetConfigPcmu() : mMediaConfig.GetConfigPcma();
      return Codec(record.name, record.payload, record.clockRate);
    }
    case AUDIO_AMR:
    case AUDIO_AMR_WB: {
      const bool wide = name == AUDIO_AMR_WB;
      AmrCodecConfig record = wide ? mMediaConfig.GetConfigAmrWb() : mMediaConfig.GetConfigAmr();
      Codec codec = amrCodec(record, record.payload);
      const bool modeSet = wide ? (!korea || mno == 6) : !korea;
      if (!record.modeSet.empty() && modeSet) {
        CodecAddParameter(codec, CodecParamAmrAmrWb::MODE_SET, record.modeSet, fmtp);
      }
      addOctetAlign(codec, record);
      if (amrExtras) addCapabilityAndRed(codec, record);
      return codec;
    }
    case AUDIO_AMRBE:
    case AUDIO_AMRBE_WB: {
      AmrCodecConfig record =
          name == AUDIO_AMRBE_WB ? mMediaConfig.GetConfigAmrbeWb() : mMediaConfig.GetConfigAmrbe();
      Codec codec = amrCodec(record, record.payload);
      if (!record.modeSet.empty()) {
        CodecAddParameter(codec, CodecParamAmrAmrWb::MODE_SET, record.modeSet, fmtp);
      }
      if (mno == 12) addOctetAlign(codec, record);
      if (amrExtras) addCapabilityAndRed(codec, record);
      return codec;
    }
    case AUDIO_AMROPEN: {
      AmrCodecConfig record = mMediaConfig.GetConfigAmrOpen();
      Codec codec(record.name, record.payload, record.clockRate);
      addOctetAlign(codec, record);
      return codec;
    }
    case AUDIO_DTMF:
    case AUDIO_DTMFWB: {
      DtmfCodecConfig record =
          name == AUDIO_DTMFWB ? mMediaConfig.GetConfigDtmfWb() : mMediaConfig.GetConfigDtmf();
      Codec codec(record.name, record.payload, record.clockRate);
      CodecAddParameter(codec, record.events.empty() ? "0-15" : record.events, "", fmtp);
      return codec;
    }
    case AUDIO_EVS: {
      EvsCodecConfig record = mMediaConfig.GetConfigEvs();
      Codec codec(record.name, record.payload, record.clockRate);
      // An empty text is a parameter nobody configured: it is left out like a "0".
      auto add = [&](const std::string& parameter, const std::string& value) {
        if (!value.empty()) CodecAddParameter(codec, parameter, value, fmtp);
      };
      if (record.brSend == record.brRecv) {
        add(CodecParamEvs::BR, record.brSend);
      } else {
        add(CodecParamEvs::BR_SEND, record.brSend);
        add(CodecParamEvs::BR_RECV, record.brRecv);
      }
      if (record.bwSend == record.bwRecv) {
        add(CodecParamEvs::BW, record.bwSend);
      } else {
        add(CodecParamEvs::BW_SEND, record.bwSend);
        add(CodecParamEvs::BW_RECV, record.bwRecv);
      }
      if (!korea) add(CodecParamEvs::CH_AW_RECV, record.chAwRecv);
      if (record.hfOnly == "0") {
        IMS_LOG(2, "%s: header_full is 0", SDPCREATOR_METHOD);
      } else {
        add(CodecParamEvs::HF_ONLY, record.hfOnly);
      }
      if (record.modeSwitch != "0") add(CodecParamEvs::MODE_SWITCH, record.modeSwitch);
      if (record.chSend != "0") add(CodecParamEvs::CH_SEND, record.chSend);
      if (record.chRecv != "0") add(CodecParamEvs::CH_RECV, record.chRecv);
      if (record.cmr != "0") add(CodecParamEvs::CMR, record.cmr);
      if (mno == 1 || mno == 15 || mno == 33 || mProfile->IsChinaOperator() ||
          mProfile->mIsGcfMode) {
        add(CodecParamEvs::MAX_RED, std::to_string(record.maxRed));
      }
      return codec;
    }
    case AUDIO_EXT1:
    case AUDIO_EXT2: {
      if (mno != 12) break;
      const bool ext1 = name == AUDIO_EXT1;
      AmrCodecConfig record =
          ext1 ? mMediaConfig.GetConfigAmrbeWb() : mMediaConfig.GetConfigAmrWb();
      Codec codec = amrCodec(record, ext1 ? 117 : 108);
      if (!record.modeSet.empty()) {
        CodecAddParameter(codec, CodecParamAmrAmrWb::MODE_SET, "0,1,2", fmtp);
      }
      addOctetAlign(codec, record);
      addCapabilityAndRed(codec, record);
      return codec;
    }
  }
  return CodecList::PCMU;
}

std::string SdpCreator::ImageAttr(const VideoCodecH264& record) const {
  char text[64];
  std::snprintf(text, sizeof(text), "send [x=%d,y=%d] recv [x=%d,y=%d]", record.frameWidth,
                record.frameHeight, record.frameWidth, record.frameHeight);
  return text;
}

SdpCreator::Codec SdpCreator::CodecCreate(VideoCodecName name, int payloadType,
                                          int packetizationMode) {
  IMS_LOG(2, "%s: CodecCreate name: %d payload: %d packetization_mode:%d", SDPCREATOR_METHOD, name,
          payloadType, packetizationMode);
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();
  const bool levelAsymmetry = mProfile->mIsSoftphoneEnabled || mno == 54;
  const std::string fmtp = Attribute::FMTP;
  const std::string imageattr = CodecParamH264::IMAGE_ATTR;

  if (IsH265(name)) {
    VideoCodecH264 record = mMediaConfig.GetConfigH264(name);
    Codec codec(record.name, (payloadType != 0 ? payloadType : record.payload) + 5,
                record.clockRate);
    CodecAddParameter(codec, CodecParamH264::PROFILE_ID, std::to_string(record.profileLevel[1]),
                      fmtp);
    CodecAddParameter(codec, CodecParamH264::LEVEL_ID, std::to_string(record.profileLevel[0]),
                      fmtp);
    CodecAddParameter(codec, CodecParamH264::SPROP_PARAMETER_VPS_SETS, record.spropVps, fmtp);
    CodecAddParameter(codec, CodecParamH264::SPROP_PARAMETER_SPS_SETS, record.spropSps, fmtp);
    CodecAddParameter(codec, CodecParamH264::SPROP_PARAMETER_PPS_SETS, record.spropPps, fmtp);
    if (korea) CodecAddParameter(codec, imageattr, ImageAttr(record), imageattr);
    if (levelAsymmetry) {
      CodecAddParameter(codec, CodecParamH264::LEVEL_ASYMMETRY_ALLOWED, "1", fmtp);
      CodecAddParameter(codec, imageattr, ImageAttr(record), imageattr);
    }
    return codec;
  }

  if (IsH264(name)) {
    VideoCodecH264 record = mMediaConfig.GetConfigH264(name);
    Codec codec(record.name, payloadType != 0 ? payloadType : record.payload, record.clockRate);
    const int mode = packetizationMode != -1 ? packetizationMode : record.packetizationMode;
    char profileLevelId[8];
    std::snprintf(profileLevelId, sizeof(profileLevelId), "%02X%02X%02X", record.profileLevel[0],
                  record.profileLevel[1], record.profileLevel[2]);
    CodecAddParameter(codec, CodecParamH264::PROFILE_LEVEL_ID, profileLevelId, fmtp);
    CodecAddParameter(codec, CodecParamH264::PACKETIZATION_MODE, std::to_string(mode), fmtp);
    CodecAddParameter(codec, CodecParamH264::SPROP_PARAMETER_SETS, record.spropParameterSets, fmtp);
    if (korea || mno == 16) CodecAddParameter(codec, imageattr, ImageAttr(record), imageattr);
    if (levelAsymmetry) {
      CodecAddParameter(codec, CodecParamH264::LEVEL_ASYMMETRY_ALLOWED, "1", fmtp);
      CodecAddParameter(codec, imageattr, ImageAttr(record), imageattr);
    }
    return codec;
  }

  if (name == VIDEO_H263_QCIF) {
    VideoCodecH264 record = mMediaConfig.GetConfigH264(name);
    Codec codec(record.name, record.payload, record.clockRate);
    CodecAddParameter(codec, CodecParamH263::PROFILE, "0", fmtp);
    CodecAddParameter(codec, CodecParamH263::LEVEL, "10", fmtp);
    if (!korea) return codec;
    const std::string& pani = mProfile->mCurPani;
    if (Contains(pani, "3GPP-E-UTRAN-FDD") || Contains(pani, "3GPP-E-UTRAN-TDD")) {
      CodecAddParameter(codec, CodecParamH263::QCIF, "4", fmtp);
      mMediaConfig.SetVideoFramerate(15);
    } else {
      mMediaConfig.SetVideoFramerate(7);
    }
    CodecAddParameter(codec, imageattr, "send [x=176,y=144] recv [x=176,y=144]", imageattr);
    return codec;
  }

  return CodecList::H264;
}

SdpCreator::Codec SdpCreator::CodecCreate(TextCodecName name) {
  TextCodecConfig record = mMediaConfig.GetConfigT140();
  if (name == TEXT_T140) return Codec(record.name, record.t140Payload, 1000);
  if (name == TEXT_RED) {
    Codec codec("red", record.redPayload, 1000);
    const std::string t140 = std::to_string(record.t140Payload);
    CodecAddParameter(codec, t140 + "/" + t140 + "/" + t140, "", Attribute::FMTP);
    return codec;
  }
  return CodecList::T140;
}

// ---------------------------------------------------------------------------------------
// Codec parameters

void SdpCreator::CodecAddParameter(Codec& codec, std::string name, std::string value,
                                   std::string attrType) {
  std::string piece;
  if (attrType == Attribute::FMTP) {
    piece = value.empty() ? name : name + "=" + value;
  } else {
    piece = value;
  }
  Codec::FormatParameters& map = codec.formatParameters();
  auto found = map.find(attrType);
  if (found == map.end()) {
    found = map.emplace(attrType, piece).first;
    IMS_LOG(1, "%s: Insert : attrType : %s, parameter : %s", SDPCREATOR_METHOD, attrType.c_str(),
            found->second.c_str());
  } else {
    found->second = found->second + ";" + piece;
    IMS_LOG(1, "%s: Update : attrType : %s, parameter : %s", SDPCREATOR_METHOD, attrType.c_str(),
            found->second.c_str());
  }
  // The format-parameter text is the fmtp text, as on a codec read from SDP.
  if (attrType == Attribute::FMTP) codec.parameters() = found->second;
}

void SdpCreator::CodecRemoveParameter(Codec& codec, std::string name, std::string attrType) {
  Codec::FormatParameters& map = codec.formatParameters();
  auto found = map.find(attrType);
  std::string text = found != map.end() ? found->second.str() : codec.parameters().str();
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }),
             text.end());
  // Whole names only: "dtx" must not take "dtx-recv" with it.
  std::string kept;
  for (const std::string& piece : sdputil::split(text, ';')) {
    if (piece.empty() || PieceName(piece) == name) continue;
    if (!kept.empty()) kept += ";";
    kept += piece;
  }
  if (kept.empty()) {
    // An fmtp line needs a parameter: none is written.
    if (found != map.end()) map.erase(found);
  } else {
    map[attrType] = kept;
  }
  if (attrType == Attribute::FMTP) codec.parameters() = kept;
}

void SdpCreator::MediumAddCodecParamH264(Codec* codec, std::string name, std::string value) {
  if (codec == nullptr) return;
  auto found = codec->formatParameters().find(Attribute::FMTP);
  if (found == codec->formatParameters().end()) return;
  found->second = found->second + ";" + name + "=" + value;
  codec->parameters() = found->second;
}

int SdpCreator::GetModeSet(std::string fmtp, int defaultValue) {
  const std::string key = CodecParamAmrAmrWb::MODE_SET + "=";
  const size_t start = fmtp.find(key);
  if (start == std::string::npos) return defaultValue;
  const size_t begin = start + key.size();
  const size_t end = fmtp.find(';', begin);
  std::string list = fmtp.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  // Every mode of the list counts, in any order; a mode above the codec's top mode (an AMR
  // "8" is its comfort noise) or a piece that is no number is not a mode to plan for.
  int highest = -1;
  for (const std::string& raw : sdputil::split(list, ',')) {
    const size_t first = raw.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const size_t last = raw.find_last_not_of(" \t");
    const std::string piece = raw.substr(first, last - first + 1);
    if (piece.size() > 2 ||
        !std::all_of(piece.begin(), piece.end(), [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    const int mode = std::stoi(piece);
    if (mode <= defaultValue && mode > highest) highest = mode;
  }
  return highest < 0 ? defaultValue : highest;
}

int SdpCreator::GetOctetAlign(std::string fmtp) {
  const std::string key = CodecParamAmrAmrWb::OCTET_ALIGN + "=";
  size_t start = fmtp.find(key);
  if (start == std::string::npos || start + key.size() >= fmtp.size()) return 0;
  const unsigned char digit = static_cast<unsigned char>(fmtp[start + key.size()]);
  return std::isdigit(digit) ? digit - '0' : 0;
}

// ---------------------------------------------------------------------------------------
// Media lines

void SdpCreator::MediumAddAttribute(Medium& medium, std::string name, std::string value) {
  medium.addAttribute(name, value);
}

void SdpCreator::MediumAddBandwidth(Medium& medium, std::string modifier, int value) {
  if (value < 0) {
    IMS_LOG(1, "%s: no b=%s line for %d", SDPCREATOR_METHOD, modifier.c_str(), value);
    return;
  }
  medium.addBandwidth(
      resip::SdpContents::Session::Bandwidth(modifier, static_cast<unsigned long>(value)));
}

std::vector<std::string> SdpCreator::MediumGetAttribute(const Medium& medium, std::string name) {
  std::vector<std::string> values;
  if (!medium.existsInMedium(name)) return values;
  for (const resip::Data& value : medium.attributeHelper().getValues(name)) {
    values.push_back(value.str());
  }
  return values;
}

int SdpCreator::MediumApplyConfig(Medium& medium, std::string name) {
  if (medium.name() == MediaType::AUDIO.c_str() || medium.name() == MediaType::TEXT.c_str()) {
    const bool audio = medium.name() == MediaType::AUDIO.c_str();
    std::string value = audio ? mMediaConfig.GetAudioMediaAttrValue(name)
                              : mMediaConfig.GetTextMediaAttrValue(name);
    if (value.empty()) return 0;
    medium.addAttribute(name, value);
    return 1;
  }
  if (medium.name() == MediaType::VIDEO.c_str()) {
    std::vector<std::string> values = mMediaConfig.GetVideoMediaAttrValue(name);
    if (values.empty()) return 0;
    for (const std::string& value : values) medium.addAttribute(name, value);
    return 1;
  }
  return 1;
}

void SdpCreator::MediumCopyCodec(Medium& local, const Medium& remote) {
  if (local.name() == MediaType::AUDIO.c_str()) {
    const bool evs = mMediaConfig.GetConfigEvs().enabled;
    for (const Codec& codec : remote.codecs()) {
      if (!evs && SameNameNoCase(codec.getName(), "EVS")) continue;
      local.addCodec(codec);
    }
  } else if (local.name() == MediaType::VIDEO.c_str()) {
    if (remote.codecs().empty()) {
      if (!mVideoCodecs.empty()) local.addCodec(mVideoCodecs.front());
      return;
    }
    std::string tokens = mMediaConfig.GetVideoMedia().codecOrder;
    std::vector<std::string> names = sdputil::split(tokens, ',');
    for (const Codec& codec : remote.codecs()) {
      bool configured = false;
      for (const std::string& name : names) {
        configured = configured || SameNameNoCase(codec.getName(), name);
      }
      // The carrier 5 engine takes only the configured codecs; others pass the rest on.
      if (!configured && mProfile->mMno == 5) continue;
      local.addCodec(codec);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Free helpers

int GetMediumBandwidth(const resip::SdpContents::Session::Medium& medium, std::string modifier) {
  for (const resip::SdpContents::Session::Bandwidth& line : medium.bandwidths()) {
    if (line.modifier() == modifier.c_str()) {
      return line.value() > static_cast<unsigned long>(INT_MAX) ? INT_MAX
                                                                : static_cast<int>(line.value());
    }
  }
  return -1;
}

int GetH264CodecLevel(const resip::SdpContents::Session::Codec& codec) {
  std::string value =
      SdpUtil::CodecGetParamter(codec, CodecParamH264::PROFILE_LEVEL_ID, Attribute::FMTP);
  if (value.empty()) {
    auto found = codec.formatParameters().find(Attribute::FMTP);
    if (found != codec.formatParameters().end()) {
      const std::string fmtp = found->second.str();
      const std::string key = CodecParamH264::PROFILE_LEVEL_ID + "=";
      const size_t at = fmtp.find(key);
      if (at != std::string::npos) value = fmtp.substr(at + key.size(), 6);
    }
  }
  const int level = sdpcreator::ProfileLevelIdByte(value, 2);
  if (level < 0) {
    IMS_LOG(1, "%s: Failed to find profile level ID for this H.264 codec!", FUNCTION_METHOD);
  }
  return level;
}

bool IsCodecForSoftphone(const resip::SdpContents::Session::Codec& codec,
                         const ImsUserProfile* profile) {
  IMS_LOG(2, "%s: Codec: %s", FUNCTION_METHOD, codec.getName().c_str());
  if (codec.getName() != "H264") return false;
  if ((profile && Contains(profile->mCurPani, "IEEE-802.11")) || GetH264CodecLevel(codec) == 12) {
    return true;
  }
  IMS_LOG(1, "%s: Not selecting non-CBP 1.2 codec", FUNCTION_METHOD);
  return false;
}

bool isTtyRedSupported() {
  std::string value = SystemProperty::GetInstance()->ReadProperty("sys.ims.ttyredsupport", "");
  const bool supported = value.empty() || value[0] != '0';
  IMS_LOG(2, "%s: ttyRedSupport: %d", FUNCTION_METHOD, supported);
  return supported;
}
