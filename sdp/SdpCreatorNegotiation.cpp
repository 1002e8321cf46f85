// Answer negotiation of one offered medium: the SRTP crypto line (RFC 4568), the audio codec
// with its format parameters (RFC 4867 for AMR) and telephone-event (RFC 4733), and the
// T.140 and redundancy codecs (RFC 4103). The offer's order decides; the local catalogue
// only says which offered entries are acceptable.
#include <cctype>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "resip/stack/NameAddr.h"
#include "rutil/BaseException.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "sdp/sdputil.h"
#include "ua/ImsUserProfile.h"

namespace {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;

bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

bool IsSrtp(const Medium& medium) {
  return medium.protocol() == TransportProtocolType::RTP_SAVP.c_str() ||
         medium.protocol() == TransportProtocolType::RTP_SAVPF.c_str();
}

bool NamedNoCase(const Codec& codec, const char* name) {
  return resip::isEqualNoCase(codec.getName(), resip::Data(name));
}

std::string FormatText(const Codec& codec) {
  auto found = codec.formatParameters().find(Attribute::FMTP);
  if (found != codec.formatParameters().end()) return found->second.str();
  return codec.parameters().str();
}

// The trimmed name=value pieces of a format text, in order; a bare flag has no value.
struct Piece {
  std::string name;
  std::string value;
  bool hasValue;
};

std::vector<Piece> Pieces(const std::string& fmtp) {
  std::vector<Piece> out;
  std::string text = fmtp;
  for (const std::string& raw : sdputil::split(text, ';')) {
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    size_t equals = raw.find('=', start);
    std::string name =
        raw.substr(start, equals == std::string::npos ? std::string::npos : equals - start);
    name.erase(name.find_last_not_of(" \t") + 1);
    Piece piece{name, std::string(), equals != std::string::npos};
    if (piece.hasValue) {
      piece.value = raw.substr(equals + 1);
      size_t first = piece.value.find_first_not_of(" \t");
      piece.value = first == std::string::npos ? std::string() : piece.value.substr(first);
      piece.value.erase(piece.value.find_last_not_of(" \t") + 1);
    }
    out.push_back(piece);
  }
  return out;
}

// The text names the parameter with a value ("name=...").
bool HasParameter(const std::string& fmtp, const std::string& name) {
  for (const Piece& piece : Pieces(fmtp)) {
    if (piece.name == name && piece.hasValue) return true;
  }
  return false;
}

// The text names the parameter at all.
bool Names(const std::string& fmtp, const std::string& name) {
  for (const Piece& piece : Pieces(fmtp)) {
    if (piece.name == name) return true;
  }
  return false;
}

std::string ValueOf(const std::string& fmtp, const std::string& name) {
  for (const Piece& piece : Pieces(fmtp)) {
    if (piece.name == name && piece.hasValue) return piece.value;
  }
  return std::string();
}

// A codec of the offered name, payload number, clock rate and channels, without parameters.
Codec Bare(const Codec& offered) {
  Codec codec(offered.getName(), offered.payloadType(), static_cast<int>(offered.getRate()));
  codec.encodingParameters() = offered.encodingParameters();
  return codec;
}

// Ordered EVS value ranges: bit rates in kbit/s, audio bandwidths nb < wb < swb < fb. A
// range is "low-high" or one value; each end keeps the text it was written with.
struct Range {
  std::string lowText;
  std::string highText;
  double low;
  double high;
};

double BandwidthRank(const std::string& token) {
  if (token == "nb") return 0;
  if (token == "wb") return 1;
  if (token == "swb") return 2;
  if (token == "fb") return 3;
  return -1;
}

bool ParseRange(const std::string& text, bool bandwidth, Range& range) {
  size_t dash = text.find('-');
  range.lowText = text.substr(0, dash);
  range.highText = dash == std::string::npos ? range.lowText : text.substr(dash + 1);
  auto number = [bandwidth](const std::string& token, double& value) {
    if (token.empty()) return false;
    if (bandwidth) {
      value = BandwidthRank(token);
      return value >= 0;
    }
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end != nullptr && *end == '\0' && value > 0;
  };
  return number(range.lowText, range.low) && number(range.highText, range.high) &&
         range.low <= range.high;
}

// The offered range narrowed to the local one; the offered text when they do not meet or
// either cannot be read, so the answer never leaves the offer's range.
std::string Narrow(const std::string& offered, const std::string& local, bool bandwidth) {
  Range ours;
  Range theirs;
  if (!ParseRange(offered, bandwidth, theirs) || !ParseRange(local, bandwidth, ours)) {
    return offered;
  }
  const std::string& low = ours.low > theirs.low ? ours.lowText : theirs.lowText;
  const std::string& high = ours.high < theirs.high ? ours.highText : theirs.highText;
  const double lowValue = ours.low > theirs.low ? ours.low : theirs.low;
  const double highValue = ours.high < theirs.high ? ours.high : theirs.high;
  if (lowValue > highValue) return offered;
  return lowValue == highValue ? low : low + "-" + high;
}

// The AMR parameters that change the payload format itself: an answer must carry them as
// offered (RFC 4867 section 8.3.1).
const std::string* const kAmrSymmetric[] = {
    &CodecParamAmrAmrWb::OCTET_ALIGN, &CodecParamAmrAmrWb::CRC,
    &CodecParamAmrAmrWb::ROBUST_SORTING, &CodecParamAmrAmrWb::INTERLEAVING};

}  // namespace

// ---------------------------------------------------------------------------------------
// Transport and SRTP crypto

bool SdpCreator::MediumUpdateTransport(Medium& local, const Medium& offered,
                                       CallSdpState* dialog) {
  if (!IsSrtp(offered)) return true;
  std::vector<std::string> values = MediumGetAttribute(offered, Attribute::CRYPTO);
  if (values.empty()) {
    IMS_LOG(1, "%s: cryto attr is missing", SDPCREATOR_METHOD);
    return false;
  }

  // Our suite order wins; within one suite the offer's first line.
  resip::Data chosen;
  bool found = false;
  for (const std::string& suite : mCryptoSuites) {
    for (const std::string& value : values) {
      resip::Data text(value);
      if (SdpUtil::GetCryptoSuite(text) == suite) {
        chosen = text;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (!found) {
    IMS_LOG(1, "%s: no matched crypto", SDPCREATOR_METHOD);
    return false;
  }
  const int tag = static_cast<int>(SdpUtil::GetCryptoTag(chosen));
  const std::string suite = SdpUtil::GetCryptoSuite(chosen);
  const std::string offeredKey = SdpUtil::GetCryptoKeyValue(chosen);
  if (offeredKey.empty()) {
    IMS_LOG(1, "%s: invaild cryto key", SDPCREATOR_METHOD);
    return false;
  }

  // A re-offer that keeps the keys of the last exchange keeps ours too.
  std::string key;
  const bool keyed = local.name() == MediaType::AUDIO.c_str() ||
                     local.name() == MediaType::VIDEO.c_str();
  if (dialog != nullptr && keyed && dialog->GetLocalSdp() != nullptr &&
      dialog->GetRemoteSdp() != nullptr) {
    const bool audio = local.name() == MediaType::AUDIO.c_str();
    const resip::SdpContents* previousLocal = dialog->GetLocalSdp();
    const resip::SdpContents* previousRemote = dialog->GetRemoteSdp();
    const Medium& ours = audio ? SdpUtil::getAudioMedium(previousLocal)
                               : SdpUtil::getVideoMedium(previousLocal);
    const Medium& theirs = audio ? SdpUtil::getAudioMedium(previousRemote)
                                 : SdpUtil::getVideoMedium(previousRemote);
    std::vector<std::string> localValues = MediumGetAttribute(ours, Attribute::CRYPTO);
    std::vector<std::string> remoteValues = MediumGetAttribute(theirs, Attribute::CRYPTO);
    if (!localValues.empty() && !remoteValues.empty()) {
      resip::Data localText(localValues.front());
      resip::Data remoteText(remoteValues.front());
      const std::string localKey = SdpUtil::GetCryptoKeyValue(localText);
      const std::string remoteKey = SdpUtil::GetCryptoKeyValue(remoteText);
      if (offeredKey == localKey) {
        IMS_LOG(2, "%s: Offer Crypto Match with Local Key using Remote Key", SDPCREATOR_METHOD);
        key = remoteKey;
      } else if (offeredKey == remoteKey) {
        IMS_LOG(2, "%s: Offer Crypto Match with Remote Key using Local Key", SDPCREATOR_METHOD);
        key = localKey;
      }
    }
  }
  MediumAddCrypto(local, tag, suite, key);
  return true;
}

// ---------------------------------------------------------------------------------------
// Audio codec and telephone-event

bool SdpCreator::MediumUpdateAudioCodec(Medium& local, const Medium& offered) {
  const int mno = mProfile->mMno;
  if (mno == 5) {
    MediumCopyCodec(local, offered);
    return true;
  }
  const bool korea3g =
      mProfile->IsKoreaOperator() && Contains(mProfile->mCurPani, "3GPP-UTRAN-FDD");
  const bool evsSetting = mProfile->IsEvsSettingEnabled();
  const EvsCodecConfig evs = mMediaConfig.GetConfigEvs();
  const AmrCodecConfig amrOpen = mMediaConfig.GetConfigAmrOpen();
  const std::string fmtpType = Attribute::FMTP;

  const Codec* chosen = nullptr;
  for (const Codec& codec : offered.codecs()) {
    bool known = false;
    for (const Codec& entry : mAudioCodecs) {
      if (codec == entry) {
        known = true;
        break;
      }
    }
    if (!known) continue;
    const std::string fmtp = FormatText(codec);
    IMS_LOG(2, "%s: param(%s) payload(%d)", SDPCREATOR_METHOD, fmtp.c_str(), codec.payloadType());
    const bool isEvs = NamedNoCase(codec, "EVS");
    const bool isAmr = NamedNoCase(codec, "AMR") || NamedNoCase(codec, "AMR-WB");
    if (korea3g && (isEvs || NamedNoCase(codec, "AMR-WB"))) continue;
    if (isEvs && !evsSetting) {
      IMS_LOG(2, "%s: IsEvsSettingEnabled is disabled, don't use EVS codec", SDPCREATOR_METHOD);
      continue;
    }
    chosen = &codec;

    if (mProfile->IsChinaOperator() && fmtp.empty() && (isAmr || (isEvs && evs.enabled))) {
      IMS_LOG(2, "%s: itCodec->getName() : %s", SDPCREATOR_METHOD, codec.getName().c_str());
      Codec answer = Bare(codec);
      if (isAmr) {
        CodecAddParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY, "2", fmtpType);
        CodecAddParameter(answer, CodecParamAmrAmrWb::MAX_RED, "0", fmtpType);
      } else {
        CodecAddParameter(answer, CodecParamEvs::BR, evs.brSend, fmtpType);
        CodecAddParameter(answer, CodecParamEvs::BW, evs.bwSend, fmtpType);
        CodecAddParameter(answer, CodecParamEvs::CH_AW_RECV, evs.chAwRecv, fmtpType);
      }
      local.addCodec(answer);
    } else if ((mno == 37 || mno == 63 || mno == 81 || mno == 92) && isAmr) {
      Codec answer(codec);
      if (!Names(fmtp, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY)) {
        IMS_LOG(2, "%s: No MODE_CHANGE_CAPABILITY set for payload(%d), use default 2",
                SDPCREATOR_METHOD, codec.payloadType());
        CodecAddParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY, "2", fmtpType);
      }
      if (Names(fmtp, CodecParamAmrAmrWb::MODE_CHANGE_PERIOD)) {
        IMS_LOG(2, "%s: MODE_CHANGE_PERIOD set for payload(%d), remove from codec parameters",
                SDPCREATOR_METHOD, codec.payloadType());
        CodecRemoveParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_PERIOD, fmtpType);
      }
      if (Names(fmtp, CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR)) {
        IMS_LOG(2, "%s: MODE_CHANGE_NEIGHBOR set for payload(%d), remove from codec parameters",
                SDPCREATOR_METHOD, codec.payloadType());
        CodecRemoveParameter(answer, CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR, fmtpType);
      }
      IMS_LOG(2, "%s: Modified parameters(%s) for payload(%d)", SDPCREATOR_METHOD,
              FormatText(answer).c_str(), codec.payloadType());
      local.addCodec(answer);
    } else if (amrOpen.payload > mMaxStaticPayloadType && amrOpen.payload == codec.payloadType()) {
      if (Names(fmtp, CodecParamAmrAmrWb::MODE_SET)) {
        IMS_LOG(2, "%s: Mode set Exist, use this", SDPCREATOR_METHOD);
        local.addCodec(codec);
      } else {
        IMS_LOG(2, "%s: No Mode set, use default 7", SDPCREATOR_METHOD);
        // The mode-set narrows the modes; the packing parameters stay as offered, or the
        // answer would describe another payload format.
        Codec answer = Bare(codec);
        for (const Piece& piece : Pieces(fmtp)) {
          for (const std::string* symmetric : kAmrSymmetric) {
            if (piece.name == *symmetric) {
              CodecAddParameter(answer, piece.name, piece.value, fmtpType);
            }
          }
        }
        CodecAddParameter(answer, CodecParamAmrAmrWb::MODE_SET, "7", fmtpType);
        local.addCodec(answer);
      }
    } else if (isEvs && evs.enabled) {
      Codec answer = Bare(codec);
      const std::string brKeys[3] = {CodecParamEvs::BR, CodecParamEvs::BR_SEND,
                                     CodecParamEvs::BR_RECV};
      const std::string bwKeys[3] = {CodecParamEvs::BW, CodecParamEvs::BW_SEND,
                                     CodecParamEvs::BW_RECV};
      auto negotiate = [&](const std::string (&keys)[3], const std::string& send,
                           const std::string& recv) {
        if (HasParameter(fmtp, keys[0])) {
          CodecUpdateParameter(answer, fmtp, keys[0]);
        } else if (HasParameter(fmtp, keys[1])) {
          CodecUpdateParameter(answer, fmtp, keys[1]);
          if (HasParameter(fmtp, keys[2])) CodecUpdateParameter(answer, fmtp, keys[2]);
        } else if (send == recv) {
          CodecAddParameter(answer, keys[0], send, fmtpType);
        } else {
          CodecAddParameter(answer, keys[1], send, fmtpType);
          CodecAddParameter(answer, keys[2], recv, fmtpType);
        }
      };
      negotiate(brKeys, evs.brSend, evs.brRecv);
      negotiate(bwKeys, evs.bwSend, evs.bwRecv);
      if (HasParameter(fmtp, CodecParamEvs::CH_AW_RECV)) {
        CodecAddParameter(answer, CodecParamEvs::CH_AW_RECV, evs.chAwRecv, fmtpType);
      }
      CodecUpdateParameter(answer, fmtp, "AMR");
      local.addCodec(answer);
    } else {
      local.addCodec(codec);
    }
    break;
  }

  if (chosen == nullptr) {
    IMS_LOG(1, "%s: remoteSdp have no audio codec", "MediumUpdateAudioCodec");
    return false;
  }

  // Telephone-event at the chosen codec's clock rate, else the last one offered.
  const unsigned long rate = chosen->getRate();
  const Codec* candidate = nullptr;
  for (const Codec& codec : offered.codecs()) {
    for (const Codec& entry : mDtmfCodecs) {
      if (!(codec == entry)) continue;
      candidate = &codec;
      if (codec.getRate() == rate) {
        if (!FormatText(codec).empty()) {
          local.addCodec(codec);
        } else {
          Codec events = Bare(codec);
          CodecAddParameter(events, "0-15", "", fmtpType);
          local.addCodec(events);
        }
        return true;
      }
    }
  }
  if (candidate == nullptr) {
    IMS_LOG(1, "%s: remoteSdp have no audio Telephone-event", SDPCREATOR_METHOD);
    return true;
  }
  local.addCodec(*candidate);
  IMS_LOG(2, "%s: choose Telephone-event rate(%d)", SDPCREATOR_METHOD,
          static_cast<int>(candidate->getRate()));
  return true;
}

// ---------------------------------------------------------------------------------------
// Text codecs

bool SdpCreator::MediumUpdateTextCodec(Medium& local, const Medium& offered) {
  auto firstKnown = [&offered](const std::list<Codec>& catalogue) -> const Codec* {
    for (const Codec& codec : offered.codecs()) {
      for (const Codec& entry : catalogue) {
        if (codec == entry) return &codec;
      }
    }
    return nullptr;
  };
  if (isTtyRedSupported()) {
    const Codec* red = firstKnown(mRedCodecs);
    if (red != nullptr) {
      local.addCodec(*red);
    } else {
      IMS_LOG(1, "%s: remoteSdp have no text red codec", SDPCREATOR_METHOD);
    }
  }
  const Codec* t140 = firstKnown(mTextCodecs);
  if (t140 == nullptr) {
    IMS_LOG(2, "%s: remoteSdp have no text codec", SDPCREATOR_METHOD);
    return false;
  }
  local.addCodec(*t140);
  return true;
}

// ---------------------------------------------------------------------------------------
// Small operations

void SdpCreator::MediumAddAttribute(Medium& medium, std::string name, int value) {
  medium.addAttribute(name.c_str(), std::to_string(value).c_str());
}

bool SdpCreator::isRemoteContactHasIsFocus(CallSdpState* dialog) {
  if (dialog == nullptr) return false;
  BaseDialog::NameAddrs contacts = dialog->GetRemoteContact();
  for (resip::NameAddr& contact : contacts) {
    bool focus = false;
    try {
      focus = contact.exists(resip::p_isFocus);
    } catch (const resip::BaseException&) {
      // A Contact that does not parse names no focus.
      focus = false;
    }
    if (focus) {
      IMS_LOG(2, "%s: isRemoteContactHasIsFocus : true", SDPCREATOR_METHOD);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Codec parameter utilities

void SdpCreator::CodecUpdateParameter(Codec& codec, std::string fmtp, std::string key) {
  const EvsCodecConfig evs = mMediaConfig.GetConfigEvs();
  const std::string fmtpType = Attribute::FMTP;
  const bool rate = key == CodecParamEvs::BR || key == CodecParamEvs::BR_SEND ||
                    key == CodecParamEvs::BR_RECV;
  const bool bandwidth = key == CodecParamEvs::BW || key == CodecParamEvs::BW_SEND ||
                         key == CodecParamEvs::BW_RECV;
  if (rate || bandwidth) {
    const std::string offered = ValueOf(fmtp, key);
    if (offered.empty()) return;
    const std::string& send = rate ? evs.brSend : evs.bwSend;
    const std::string& recv = rate ? evs.brRecv : evs.bwRecv;
    // Directions are each side's own: what the offerer sends, the answerer receives.
    std::string name = key;
    std::string local;
    if (key == CodecParamEvs::BR_SEND || key == CodecParamEvs::BW_SEND) {
      name = rate ? CodecParamEvs::BR_RECV : CodecParamEvs::BW_RECV;
      local = recv;
    } else if (key == CodecParamEvs::BR_RECV || key == CodecParamEvs::BW_RECV) {
      name = rate ? CodecParamEvs::BR_SEND : CodecParamEvs::BW_SEND;
      local = send;
    } else {
      local = Narrow(send, recv, bandwidth);
    }
    const std::string value = Narrow(offered, local, bandwidth);
    IMS_LOG(2, "%s: %s offered %s, local %s, answered %s=%s", SDPCREATOR_METHOD, key.c_str(),
            offered.c_str(), local.c_str(), name.c_str(), value.c_str());
    CodecAddParameter(codec, name, value, fmtpType);
    return;
  }
  if (key != "AMR") return;

  static const std::string* const kCarried[] = {
      &CodecParamEvs::HF_ONLY,
      &CodecParamEvs::CMR,
      &CodecParamEvs::DTX,
      &CodecParamEvs::CH_SEND,
      &CodecParamEvs::CH_RECV,
      &CodecParamEvs::MODE_SWITCH,
      &CodecParamAmrAmrWb::OCTET_ALIGN,
      &CodecParamAmrAmrWb::MODE_SET,
      &CodecParamAmrAmrWb::MODE_CHANGE_PERIOD,
      &CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY,
      &CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR,
      &CodecParamAmrAmrWb::MAX_RED,
  };
  for (const std::string* parameter : kCarried) {
    if (!HasParameter(fmtp, *parameter)) continue;
    std::string name = *parameter;
    if (name == CodecParamEvs::CH_SEND) {
      name = CodecParamEvs::CH_RECV;
    } else if (name == CodecParamEvs::CH_RECV) {
      name = CodecParamEvs::CH_SEND;
    }
    CodecAddParameter(codec, name, ValueOf(fmtp, *parameter), fmtpType);
  }
}

bool SdpCreator::CodecUpdateCondition(const Codec& entry, const Codec& offered, bool) {
  if (!(entry == offered)) return false;
  const bool h264 = NamedNoCase(offered, "H264");
  const bool h265 = NamedNoCase(offered, "H265");
  if (!h264 && !h265) return true;
  const std::string fmtpType = Attribute::FMTP;

  if (h265) {
    // profile-id 1 (Main) when absent.
    auto profile = [&fmtpType](const Codec& codec) {
      std::string value = SdpUtil::CodecGetParamter(codec, CodecParamH264::PROFILE_ID, fmtpType);
      return value.empty() ? std::string("1") : value;
    };
    return profile(entry) == profile(offered);
  }

  // profile_idc of profile-level-id; Baseline (42000A) when absent.
  auto profileIdc = [&fmtpType](const Codec& codec) {
    std::string value =
        SdpUtil::CodecGetParamter(codec, CodecParamH264::PROFILE_LEVEL_ID, fmtpType);
    if (value.size() != 6) value = "42000A";
    std::string idc = value.substr(0, 2);
    for (char& c : idc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return idc;
  };
  if (profileIdc(entry) != profileIdc(offered)) return false;

  auto mode = [&fmtpType](const Codec& codec) {
    std::string value =
        SdpUtil::CodecGetParamter(codec, CodecParamH264::PACKETIZATION_MODE, fmtpType);
    return value.empty() ? std::string("0") : value;
  };
  const std::string offeredMode = mode(offered);
  if (offeredMode == "0") {
    // Korean carriers answer a mode-0 offer with mode 1.
    if (!mProfile->IsKoreaOperator()) {
      IMS_LOG(2, "%s: video engine restriction : can not support packetization-mode 0",
              SDPCREATOR_METHOD);
      return false;
    }
  } else if (offeredMode != mode(entry)) {
    return false;
  }
  if (mProfile->mIsSoftphoneEnabled && !IsCodecForSoftphone(offered, mProfile)) return false;
  return true;
}
