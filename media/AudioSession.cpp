// Voice session set-up: codec choice by the answer's order, payload types, codec parameters,
// AMR mode sets, EVS parameters, DTMF, SRTP, addresses, network identifier and TOS.
#include "media/AudioSession.h"

#include <cstdio>
#include <vector>

#include "media/MediaLog.h"
#include "media/MediaSessionUtil.h"
#include "media/SrtpAgreement.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "sdp/SdpUtil.h"

using namespace mediasession;

namespace {

const int kAmrWbRates[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};
const int kAmrRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

const char kModeSet[] = "mode-set=";
const char kOctetAlign[] = "octet-align=";

// The text of a key (written with its "=") up to the next ";" or the end.
bool ParamValue(const std::string& fmtp, const std::string& key, std::string& value) {
  size_t found = fmtp.find(key);
  if (found == std::string::npos) return false;
  size_t start = found + key.size();
  size_t end = fmtp.find(';', start);
  value = fmtp.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

// The numbers of a mode-set value in their order; anything but digits separates them, and a
// number stops growing past four digits.
std::vector<long long> ModeNumbers(const std::string& value) {
  std::vector<long long> modes;
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] < '0' || value[i] > '9') {
      ++i;
      continue;
    }
    long long mode = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
      if (mode < 1000) mode = mode * 10 + (value[i] - '0');
    }
    modes.push_back(mode);
  }
  return modes;
}

bool IsAmrFamily(const Codec& codec) { return NameIs(codec, "AMR-WB") || NameIs(codec, "AMR"); }

// Rates set from SDP are written in fixed notation with six decimals.
std::string FixedRate(float kbps) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(kbps));
  return text;
}

bool HasKey(const std::string& fmtp, const std::string& key) {
  return fmtp.find(key + "=") != std::string::npos;
}

std::string EvsDisplaySuffix(const std::string& bandwidth) {
  if (bandwidth == "fb") return "-FB";
  if (bandwidth == "swb" || bandwidth == "nb-swb" || bandwidth == "wb-swb") return "-SWB";
  if (bandwidth == "nb-wb" || bandwidth == "wb") return "-WB";
  if (bandwidth == "nb") return "-NB";
  return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Codec helpers.

bool IsOctetAligned(const std::string& fmtp) {
  std::string value;
  if (!ParamValue(fmtp, kOctetAlign, value)) return false;
  size_t last = value.find_last_not_of(" \t");
  return last != std::string::npos && value[last] == '1';
}

int GetMaxModeFromModeSet(const std::string& fmtp, int defaultMode) {
  std::string value;
  if (!ParamValue(fmtp, kModeSet, value)) return defaultMode;
  // Every mode number counts, in any order; numbers outside the table are not modes.
  int highest = -1;
  for (long long mode : ModeNumbers(value)) {
    if (mode <= defaultMode && mode > highest) highest = static_cast<int>(mode);
  }
  return highest < 0 ? defaultMode : highest;
}

int GetCodecBitRate(const Codec& codec) {
  if (NameIs(codec, "AMR-WB") || NameIs(codec, "EVS"))
    return kAmrWbRates[GetMaxModeFromModeSet(Fmtp(codec), 8)];
  if (NameIs(codec, "AMR")) return kAmrRates[GetMaxModeFromModeSet(Fmtp(codec), 7)];
  return 64000;
}

int GetModeSetCombination(const std::string& fmtp, const std::string& codecName) {
  std::string value;
  int bits = 0;
  if (ParamValue(fmtp, kModeSet, value)) {
    for (long long mode : ModeNumbers(value)) {
      if (mode < 32) bits |= 1 << mode;
    }
  }
  if (bits != 0) return bits;
  IMS_LOG(2, "%s: Modeset is not present all mode is allowed %s", "GetModeSetCombination",
          codecName.c_str());
  return codecName == "AMR" ? 255 : 511;
}

// ---------------------------------------------------------------------------------------
// AudioSession

AudioSession::AudioSession(AudioInterface* interface) : mInterface(interface) {}

AudioSession::~AudioSession() {
  if (mState != STATE_INITIAL && mState != STATE_DELETED) Stop();
}

std::string AudioSession::ConvertCodecName(const std::string& name) {
  return name == "AMR" ? "AMR-NB" : name;
}

void AudioSession::SetLocalSdpBeforeNego(const resip::SdpContents* sdp) {
  mLocalSdpBeforeNego.reset(sdp ? new resip::SdpContents(*sdp) : nullptr);
}

void AudioSession::Reset() {
  mChannelId = -1;
  mSampleRate = 0;
}

void AudioSession::EnableSrtp(int profile, const resip::Data& localKey,
                              const resip::Data& remoteKey) {
  mCryptoSuiteProfile = profile;
  mLocalSrtpKey = localKey;
  mRemoteSrtpKey = remoteKey;
  IMS_LOG(2, "Crypto Suite Profile : %d", profile);
  // The engine takes writable buffers; the copies are wiped once handed over.
  std::vector<char> local(localKey.data(), localKey.data() + localKey.size());
  std::vector<char> remote(remoteKey.data(), remoteKey.data() + remoteKey.size());
  mInterface->EnableSRTP(mChannelId, 1, profile, local.data(), static_cast<int>(local.size()));
  mInterface->EnableSRTP(mChannelId, 2, profile, remote.data(), static_cast<int>(remote.size()));
  for (char& c : local) *static_cast<volatile char*>(&c) = 0;
  for (char& c : remote) *static_cast<volatile char*>(&c) = 0;
}

int AudioSession::Create(const resip::SdpContents& local, const resip::SdpContents& remote,
                         bool isOffer, bool dtx, const std::string& pdn, int engineArg,
                         bool callQuality, char bDtx, char bDtxRecv, char bHfOnly,
                         char bEvsModSwitch, char bChSend, char bChRecv, short iChAwareRecv,
                         short iCmr, std::string eBrSendMin, std::string eBrSendMax,
                         std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
                         std::string eRecvBwRange, std::string eEVSDefaultBr,
                         std::string eEVSDefaultBw, int netId) {
  IMS_LOG(2, "AudioSession::%s", "Create");
  if (!mInterface) {
    IMS_LOG(1, "%s: no audio interface", FN_NAME);
    return -1;
  }
  mInterface->Initialize(static_cast<ImsUserProfile::MNO>(mMno), engineArg);

  if (mediasession::IsIPv6(local)) mIsIPv6 = true;
  const Medium& localMedium = FindMedium(local, MediaType::AUDIO);
  const Medium& remoteMedium = FindMedium(remote, MediaType::AUDIO);
  if (!HasBothMedia(localMedium, remoteMedium, MediaType::AUDIO, FN_NAME)) return -1;

  const Medium& answer = isOffer ? remoteMedium : localMedium;
  const Medium& offer = isOffer ? localMedium : remoteMedium;
  const std::list<Codec>* offerCodecs = &offer.codecs();
  if (isOffer && mLocalSdpBeforeNego) {
    offerCodecs = &FindMedium(*mLocalSdpBeforeNego, MediaType::AUDIO).codecs();
  }

  // The answer's order decides; the offer side gives the receive payload type.
  const Codec* chosen = nullptr;
  const Codec* offered = nullptr;
  for (const Codec& a : answer.codecs()) {
    if (IsTelephoneEvent(a)) continue;
    const bool amr = IsAmrFamily(a);
    const bool answerAligned = IsOctetAligned(Fmtp(a));
    for (const Codec& o : *offerCodecs) {
      if (!(a == o)) continue;
      const bool agree = answerAligned == IsOctetAligned(Fmtp(o));
      if (chosen && !(amr && agree)) continue;
      chosen = &a;
      offered = &o;
      bool stop;
      if (mMno == 3) {
        stop = a.payloadType() == 106 && o.payloadType() == 106;
      } else {
        stop = amr && agree;
      }
      if (NameIs(a, "EVS")) stop = true;
      if (stop) break;
    }
    if (chosen) break;
  }
  if (!chosen) {
    IMS_LOG(2, "AudioSession::%s no matching codec", "Create");
    return -1;
  }

  // A secure profile without an agreeing crypto pair is refused before any channel exists.
  SrtpAgreement srtp = AgreeSrtpLogged(answer, offer, isOffer, FN_NAME);
  if (srtp.required && !srtp.agreed) return -1;

  const int localPort = Port(localMedium);
  const int remotePort = Port(remoteMedium);
  const std::string localIp = LocalAddress(local);
  const std::string remoteIp = RemoteAddress(remote, remoteMedium);
  mRemoteAddress = remoteIp;
  IMS_LOG(2, "AudioSession::%s: localPort=%d remotePort=%d localIp=%s remoteIp=%s pdn=%s", "Create",
          localPort, remotePort, localIp.c_str(), remoteIp.c_str(), pdn.c_str());

  int channel = mInterface->CreateChannel(localIp, localPort, remoteIp, remotePort, 0, 0, pdn,
                                          callQuality, false);
  if (channel < 0) {
    IMS_LOG(2, "AudioSession::%s: CreateChannel failed", "Create");
    return -1;
  }
  mChannelId = channel;
  if (mInterface->SetNetId(mChannelId, netId) != 0)
    IMS_LOG(2, "AudioSession::%s: SetNetId failed, netId=%d", "Create", netId);
  IMS_LOG(2, "AudioSession::%s: mChannelId=%d", "Create", mChannelId);

  int tos = -1;
  if (mMno == 50 || mMno == 68 || mMno == 100 || mMno == 116) {
    tos = 184;  // DSCP 46, expedited forwarding
  } else if (mMno == 92) {
    tos = 192;  // DSCP 48
  }
  if (tos >= 0 && mInterface->SetTOS(mChannelId, tos) < 0)
    IMS_LOG(2, "AudioSession::%s: SetTOS failed", "Create");

  if (srtp.agreed) {
    EnableSrtp(srtp.profile, srtp.local.key, srtp.remote.key);
  } else {
    // The new channel runs plain RTP.
    mCryptoSuiteProfile = 0;
    mLocalSrtpKey.clear();
    mRemoteSrtpKey.clear();
  }

  const std::string codecName = chosen->getName().str();
  const std::string fmtp = Fmtp(*chosen);
  mAudioCodecName = ConvertCodecName(codecName);
  const int type = chosen->payloadType();
  const int rxType = offered->payloadType();
  const int freq = static_cast<int>(chosen->getRate());
  const int bitrate = GetCodecBitRate(*chosen);
  const bool packetizationMode = IsOctetAligned(fmtp);
  int ptime = FirstAttributeInt(answer, Attribute::PTIME, 20);
  if (mMno == 104) ptime = 20;
  const int maxPtime = FirstAttributeInt(answer, Attribute::MAXPTIME, 240);
  const int modeset = GetModeSetCombination(fmtp, codecName);
  mCodec = *chosen;

  if (codecName == "EVS") {
    IMS_LOG(2, "%s: EVS parameters=%s", FN_NAME, fmtp.c_str());
    float low = 0;
    float high = 0;
    if (HasKey(fmtp, CodecParamEvs::BR)) {
      SdpUtil::GetEvsRate(fmtp, CodecParamEvs::BR + "=", low, high, eEVSDefaultBr);
      eBrRecvMin = eBrSendMin = FixedRate(low);
      eBrRecvMax = eBrSendMax = FixedRate(high);
    } else if (HasKey(fmtp, CodecParamEvs::BR_SEND)) {
      SdpUtil::GetEvsRate(fmtp, CodecParamEvs::BR_SEND + "=", low, high, eEVSDefaultBr);
      eBrSendMin = FixedRate(low);
      eBrSendMax = FixedRate(high);
      if (HasKey(fmtp, CodecParamEvs::BR_RECV)) {
        SdpUtil::GetEvsRate(fmtp, CodecParamEvs::BR_RECV + "=", low, high, eEVSDefaultBr);
        eBrRecvMin = FixedRate(low);
        eBrRecvMax = FixedRate(high);
      }
    } else if (mMno == 34) {
      eBrSendMax = FixedRate(13.2f);
      eBrRecvMax = "128";
    }

    std::string lastBandwidth;
    bool bandwidthRead = false;
    if (HasKey(fmtp, CodecParamEvs::BW)) {
      SdpUtil::GetEvsBw(fmtp, CodecParamEvs::BW + "=", eRecvBwRange, eEVSDefaultBw);
      eSendBwRange = eRecvBwRange;
      lastBandwidth = eRecvBwRange;
      bandwidthRead = true;
    } else if (HasKey(fmtp, CodecParamEvs::BW_SEND)) {
      SdpUtil::GetEvsBw(fmtp, CodecParamEvs::BW_SEND + "=", eSendBwRange, eEVSDefaultBw);
      SdpUtil::GetEvsBw(fmtp, CodecParamEvs::BW_RECV + "=", eRecvBwRange, eEVSDefaultBw);
      lastBandwidth = HasKey(fmtp, CodecParamEvs::BW_RECV) ? eRecvBwRange : eSendBwRange;
      bandwidthRead = true;
    }
    if (HasKey(fmtp, CodecParamEvs::CH_AW_RECV)) {
      short given = iChAwareRecv;
      SdpUtil::GetEvsChAwRecv(fmtp, CodecParamEvs::CH_AW_RECV + "=", iChAwareRecv, given);
    }
    if (HasKey(fmtp, CodecParamEvs::MODE_SWITCH)) {
      std::string value;
      SdpUtil::GetEvsBw(fmtp, CodecParamEvs::MODE_SWITCH + "=", value, "0");
      // 0 or 1; anything else, a number past an int among it, reads as the default 0.
      const int modeSwitch = ReadLeadingInt(value).value_or(0);
      bEvsModSwitch = static_cast<char>(modeSwitch == 1 ? 1 : 0);
      IMS_LOG(2, "%s: evsModeSwitch=%d", FN_NAME, bEvsModSwitch);
    }
    if (bandwidthRead) mAudioCodecName += EvsDisplaySuffix(lastBandwidth);
    IMS_LOG(2,
            "%s: brSendMin=%s brSendMax=%s brRecvMin=%s brRecvMax=%s sendBwRange=%s "
            "recvBwRange=%s, chAwareRecv=%d, mAudioCodecName=%s",
            FN_NAME, eBrSendMin.c_str(), eBrSendMax.c_str(), eBrRecvMin.c_str(), eBrRecvMax.c_str(),
            eSendBwRange.c_str(), eRecvBwRange.c_str(), iChAwareRecv, mAudioCodecName.c_str());
  }

  IMS_LOG(2,
          "%s: sndpayload=%d rcvpayload=%d bitrate=%d name=%s octet-align=%s ptime=%d "
          "maxptime=%d sampleRate=%d modeSet=%d",
          FN_NAME, type, rxType, bitrate, codecName.c_str(), packetizationMode ? "true" : "false",
          ptime, maxPtime, freq, modeset);

  if (mInterface->SetCodecInfo(mChannelId, codecName, type, rxType, freq, bitrate, ptime, maxPtime,
                               packetizationMode, modeset, 1, dtx, 0, 0, bDtx, bDtxRecv, bHfOnly,
                               bEvsModSwitch, bChSend, bChRecv, iChAwareRecv, iCmr, eBrSendMin,
                               eBrSendMax, eBrRecvMin, eBrRecvMax, eSendBwRange, eRecvBwRange,
                               eEVSDefaultBr, eEVSDefaultBw) < 0) {
    IMS_LOG(2, "AudioSession::%s: SetCodecInfo failed.", "Create");
    return -1;
  }
  mSampleRate = freq;
  mDtx = dtx;

  const Codec* dtmf = nullptr;
  const Codec* dtmfOffered = nullptr;
  for (const Codec& d : answer.codecs()) {
    if (!IsTelephoneEvent(d)) continue;
    for (const Codec& p : *offerCodecs) {
      if (!(d == p)) continue;
      if (mMno == 139 && p.payloadType() <= 95) {
        IMS_LOG(2, "AudioSession::%s: DTMF payload type is lesser than 96.", "Create");
        continue;
      }
      dtmf = &d;
      dtmfOffered = &p;
      break;
    }
    if (dtmf) break;
  }
  if (!dtmf) {
    IMS_LOG(2, "AudioSession::%s: not found dtmf codec.", "Create");
    mState = STATE_CREATED;
    return 0;
  }
  IMS_LOG(2, "AudioSession::%s: DTMF sndPayload=%d rcvPayload=%d bitrate=%d name=%s", "Create",
          dtmf->payloadType(), dtmfOffered->payloadType(), static_cast<int>(dtmf->getRate()),
          dtmf->getName().c_str());
  mDtmfCodec = *dtmf;
  if (mInterface->SetDtmfCodecInfo(mChannelId, dtmf->payloadType(), dtmfOffered->payloadType(),
                                   static_cast<int>(dtmf->getRate())) < 0) {
    IMS_LOG(2, "AudioSession::%s: SetDtmfCodecInfo failed.", "Create");
    return -1;
  }
  mState = STATE_CREATED;
  return 0;
}
