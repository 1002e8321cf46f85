// Building blocks of audio and text media lines: the m= line, codecs, attributes and
// directions, the direction a re-offer asks for, AS/RS/RR bandwidths and RTCP-XR.
#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "ua/ImsUserProfile.h"

namespace {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;

bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

// AMR-WB and AMR AS values (kbit/s) by IP version, packing and mode index.
const int kAmrWbAs[2][2][9] = {
    {{24, 26, 30, 31, 33, 35, 37, 40, 41}, {24, 26, 30, 32, 33, 36, 37, 40, 41}},
    {{32, 34, 38, 39, 41, 43, 45, 48, 49}, {32, 34, 38, 40, 41, 44, 45, 48, 49}},
};
const int kAmrAs[2][2][8] = {
    {{22, 22, 23, 24, 24, 25, 27, 29}, {22, 22, 23, 24, 25, 25, 28, 30}},
    {{30, 30, 31, 32, 32, 33, 35, 37}, {30, 30, 31, 32, 33, 33, 36, 38}},
};

// A mode index past the table (a mode-set ending in SID or a stray digit) counts as the
// highest mode, so the line asks for enough.
template <size_t N>
int TableAs(const int (&row)[N], int mode) {
  // Both ends are clamped so the index stays inside the row: an AMR-WB mode of 9 reads entry 8,
  // and a negative mode reads entry 0.
  if (mode < 0) mode = 0;
  if (mode >= static_cast<int>(N)) mode = static_cast<int>(N) - 1;
  return row[mode];
}

// The fmtp text of a codec, built here or read from SDP.
std::string FormatText(const Codec& codec) {
  auto found = codec.formatParameters().find(Attribute::FMTP);
  if (found != codec.formatParameters().end()) return found->second.str();
  return codec.parameters().str();
}

// The send and receive EVS rate pairs of a format text; false when it names neither br nor
// br-send.
bool EvsRates(const std::string& fmtp, const std::string& defaultRate, float rates[4]) {
  // The equals sign is part of the key, so a search for br does not hit br-send or br-recv. A
  // plain br fills slots 0 and 1 and leaves 2 and 3 as they were, so callers pass a zeroed array
  // before they take the larger of slots 1 and 3.
  const std::string br = CodecParamEvs::BR + "=";
  const std::string brSend = CodecParamEvs::BR_SEND + "=";
  const std::string brRecv = CodecParamEvs::BR_RECV + "=";
  if (fmtp.find(br) != std::string::npos) {
    SdpUtil::GetEvsRate(fmtp, br, rates[0], rates[1], defaultRate);
    return true;
  }
  if (fmtp.find(brSend) != std::string::npos) {
    SdpUtil::GetEvsRate(fmtp, brSend, rates[0], rates[1], defaultRate);
    SdpUtil::GetEvsRate(fmtp, brRecv, rates[2], rates[3], defaultRate);
    return true;
  }
  return false;
}

// The offer's own audio or text medium turned RTCP off (both lines present and 0).
bool OfferDisabledRtcp(const Medium& medium) {
  if (medium.bandwidths().empty()) return false;
  return GetMediumBandwidth(medium, Bandwidth::RS) == 0 &&
         GetMediumBandwidth(medium, Bandwidth::RR) == 0;
}

// Replaces the b= lines rather than adding to them, because MediumSetRtcpXr runs on a medium that
// MediumSetAudioBandwidth has already written.
void WriteBandwidth(Medium& medium, const BW_list& bw) {
  medium.bandwidths().clear();
  SdpCreator::MediumAddBandwidth(medium, Bandwidth::AS, bw.as);
  SdpCreator::MediumAddBandwidth(medium, Bandwidth::RS, bw.rs);
  SdpCreator::MediumAddBandwidth(medium, Bandwidth::RR, bw.rr);
}

// Takes the receiving half out of a direction: sendrecv becomes sendonly and recvonly becomes
// inactive. Other values pass through, so a second hold changes nothing.
SdpDirectionType WithoutReceive(SdpDirectionType current) {
  if (current == SDP_DIRECTION_SENDRECV) return SDP_DIRECTION_SENDONLY;
  if (current == SDP_DIRECTION_RECVONLY) return SDP_DIRECTION_INACTIVE;
  return current;
}

// Puts the receiving half back. This undoes WithoutReceive for sendrecv and recvonly, but a line
// that was sendonly before the hold comes back as sendrecv.
SdpDirectionType WithReceive(SdpDirectionType current) {
  if (current == SDP_DIRECTION_SENDONLY) return SDP_DIRECTION_SENDRECV;
  if (current == SDP_DIRECTION_INACTIVE) return SDP_DIRECTION_RECVONLY;
  return current;
}

}  // namespace

bool SdpCreator::HasCodecBesides(const Medium& medium, const char* skippedName) {
  for (const Codec& codec : medium.codecs()) {
    if (!resip::isEqualNoCase(codec.getName(), resip::Data(skippedName))) return true;
  }
  return false;
}

// Assigns a new Medium at the end, so anything added to the medium earlier is lost; call it first.
// A port of -1 asks for the configured audio or video port, while text has no such fallback and
// ends with port 0. An explicit port, 0 included, is kept.
void SdpCreator::MediumCreate(Medium& medium, std::string mediaType, int port,
                              std::string protocol) {
  if (port == -1 && mediaType == MediaType::AUDIO) port = mMediaConfig.GetAudioMedia().port;
  if (port == -1 && mediaType == MediaType::VIDEO) port = mMediaConfig.GetVideoMedia().port;
  if (port < 0) {
    // No port left to hand out: the medium is offered disabled rather than with a
    // number that is no port.
    IMS_LOG(1, "%s: no port for %s, offered with port 0", SDPCREATOR_METHOD, mediaType.c_str());
    port = 0;
  }
  if (protocol == TransportProtocolType::UNKNOWN) {
    if (mediaType == MediaType::AUDIO) {
      protocol = mMediaConfig.GetAudioTransportProtocolType();
    } else if (mediaType == MediaType::VIDEO) {
      protocol = mMediaConfig.GetVideoTransportProtocolType();
    } else if (mediaType == MediaType::TEXT) {
      protocol = mMediaConfig.GetTextTransportProtocolType();
    }
  }
  IMS_LOG(2, "%s: %s Transport Protocol Type : %s %d", SDPCREATOR_METHOD, mediaType.c_str(),
          protocol.c_str(), port);
  medium = Medium(mediaType.c_str(), static_cast<unsigned long>(port), 0, protocol.c_str());
}

// DTMF goes in after the speech codecs because MediumSetAudioBandwidth derives its AS from the
// first codec of the medium. When korea3g holds, EVS and AMR-WB drop out together with the DTMF
// entry of the wide-band payload type, so that entry does not outlive the codecs it belongs to.
void SdpCreator::MediumAddAudioCodec(Medium& medium) {
  const bool korea3g =
      mProfile->IsKoreaOperator() && Contains(mProfile->mCurPani, "3GPP-UTRAN-FDD");
  const bool evsEnabled = mProfile->IsEvsSettingEnabled();
  for (const Codec& codec : mAudioCodecs) {
    const bool evs = codec.getName() == "EVS";
    if (korea3g && (evs || codec.getName() == "AMR-WB")) continue;
    if (evs && !evsEnabled) {
      IMS_LOG(2, "%s: IsEvsSettingEnabled is disabled, don't use EVS codec", SDPCREATOR_METHOD);
      continue;
    }
    medium.addCodec(codec);
  }
  const int wideBandDtmf = mMediaConfig.GetConfigDtmfWb().payload;
  for (const Codec& codec : mDtmfCodecs) {
    if (korea3g && codec.payloadType() == wideBandDtmf) continue;
    medium.addCodec(codec);
  }
}

void SdpCreator::MediumAddAttribute(Medium& medium, std::string name) {
  if (MediumApplyConfig(medium, name) == 0) medium.addAttribute(name.c_str());
}

// The directions exclude one another, so the old ones go before the new one is written; otherwise
// a second call could leave two. MediumSetAudioBandwidth reads the direction back from the medium,
// so set it before the bandwidth.
void SdpCreator::MediumAddAttributeDirection(Medium& medium, SdpDirectionType direction) {
  for (const std::string* name :
       {&Attribute::SENDRECV, &Attribute::SENDONLY, &Attribute::RECVONLY, &Attribute::INACTIVE}) {
    medium.clearAttribute(name->c_str());
  }
  MediumAddAttribute(medium, SdpUtil::GetMediaDirectionAttr(direction));
}

// Derives the direction to ask for from the current one and the kind of change. Hold turns a
// sendrecv audio line into sendonly, and resume makes it sendrecv again. With mno 5 hold gives
// inactive, so resume names sendrecv outright: WithReceive would stop at recvonly. A type without
// a rule yields SDP_DIRECTION_NONE.
SdpDirectionType SdpCreator::GetTargetDir(SdpDirectionType current, CallSdpState* dialog,
                                          SESSION_MODIFY_TYPE type, CallType callType,
                                          bool isVideo) {
  const int mno = mProfile->mMno;
  auto audioRule = [&]() {
    switch (type) {
      case SESSION_MODIFY_HOLD:
        return mno == 5 ? SDP_DIRECTION_INACTIVE : WithoutReceive(current);
      case SESSION_MODIFY_REOFFER:
        return SDP_DIRECTION_SENDRECV;
      case SESSION_MODIFY_RESUME:
        return (mno == 5 || mno == 42) ? SDP_DIRECTION_SENDRECV : WithReceive(current);
      case SESSION_MODIFY_REFRESH:
      case SESSION_MODIFY_UPDATE:
      case SESSION_MODIFY_VIDEO_HOLD:
      case SESSION_MODIFY_VIDEO_RESUME:
      case SESSION_MODIFY_VIDEO_PRECOND_MET:
        return current;
      default:
        return SDP_DIRECTION_NONE;
    }
  };

  SdpDirectionType target;
  if (!isVideo) {
    target = audioRule();
  } else {
    switch (type) {
      case SESSION_MODIFY_HOLD:
        target = mno == 3 ? SDP_DIRECTION_INACTIVE : WithoutReceive(current);
        break;
      case SESSION_MODIFY_VIDEO_HOLD:
        target = (mno == 1 || mno == 3) ? SDP_DIRECTION_INACTIVE : WithoutReceive(current);
        break;
      case SESSION_MODIFY_RESUME:
      case SESSION_MODIFY_VIDEO_RESUME:
        // Resumed video ignores the current direction. Without a dialog, or when mLocalVideoSend
        // is false, this end asks to receive only; call type 3 sends only, except with mno 3,
        // which gets sendrecv.
        if (dialog == nullptr || !dialog->mLocalVideoSend) {
          target = SDP_DIRECTION_RECVONLY;
        } else if (callType == 3 && mno != 3) {
          target = SDP_DIRECTION_SENDONLY;
        } else {
          target = SDP_DIRECTION_SENDRECV;
        }
        break;
      case SESSION_MODIFY_VIDEO_PRECOND_MET:
        target = current;
        break;
      case SESSION_MODIFY_REOFFER:
        target = callType == 4   ? SDP_DIRECTION_RECVONLY
                 : callType == 3 ? SDP_DIRECTION_SENDONLY
                                 : SDP_DIRECTION_SENDRECV;
        break;
      default:
        // Refresh and update keep the current direction through this call; the other types
        // audioRule knows have a video case above.
        target = audioRule();
        break;
    }
  }
  IMS_LOG(2, "%s: targetDir %d, isVideo %d", SDPCREATOR_METHOD, target, isVideo);
  return target;
}

// Starts from the configured values, lets the first codec replace them, then applies the RTCP
// rules in order, a later one winning over an earlier one. Codecs and direction must already be on
// the medium, because both are read from it. The returned values are the ones written.
BW_list SdpCreator::MediumSetAudioBandwidth(Medium& medium, AddrType addrType, int callType,
                                            SESSION_MODIFY_TYPE type,
                                            resip::SdpContents* offer) {
  const int mno = mProfile->mMno;
  const AudioMediaConfig audioConfig = mMediaConfig.GetAudioMedia();
  const int ip = addrType == resip::SdpContents::IP6 ? 1 : 0;
  BW_list bw{audioConfig.as, audioConfig.rs, audioConfig.rr};

  if (!medium.codecs().empty()) {
    const Codec& first = medium.codecs().front();
    const std::string fmtp = FormatText(first);
    if (first.getName() == "AMR-WB" || first.getName() == "AMR") {
      const bool wide = first.getName() == "AMR-WB";
      const int mode = GetModeSet(fmtp, wide ? 8 : 7);
      const int packing = GetOctetAlign(fmtp) == 1 ? 1 : 0;
      bw.as = wide ? TableAs(kAmrWbAs[ip][packing], mode) : TableAs(kAmrAs[ip][packing], mode);
      // RS and RR are in bit/s and together make 5 percent of AS, which is in kbit/s. AMR-WB at
      // mode 8 over IPv4 without octet alignment reads 41, so RS is 512 and RR 1537, the fractions
      // being cut off.
      bw.rs = static_cast<int32_t>(bw.as * 12.5);
      bw.rr = static_cast<int32_t>(bw.as * 37.5);
    } else if (first.getName() == "EVS") {
      IMS_LOG(2, "%s: EVS parameters=%s", SDPCREATOR_METHOD, fmtp.c_str());
      float rates[4] = {0, 0, 0, 0};
      // When the format text names no rate, mno 34 gets a set whose largest rate is 128, so AS is
      // 137 + 8 = 145 over IPv4 with 20 ms packets. With other mno values the rates stay 0, which
      // CalculateEvsAs raises to 8 kbit/s, giving 17 + 8 = 25.
      if (!EvsRates(fmtp, mMediaConfig.GetConfigEvs().br, rates) && mno == 34) {
        rates[0] = 5.9f;
        rates[1] = 13.2f;
        rates[2] = 5.9f;
        rates[3] = 128.0f;
        IMS_LOG(2, "%s: EVS default bitrate send %f receive %f", SDPCREATOR_METHOD, rates[1],
                rates[3]);
      }
      IMS_LOG(2, "%s: EVS bitRate[], %f %f %f %f", SDPCREATOR_METHOD, rates[0], rates[1],
              rates[2], rates[3]);
      // A rate or packet time the EVS table does not hold keeps the configured AS.
      const int as = CalculateEvsAs(std::max(rates[1], rates[3]), addrType, audioConfig.ptime);
      if (as > 0) bw.as = as;
      if (mno == 51) {
        bw.rs = static_cast<int32_t>(bw.as * 12.5);
        bw.rr = static_cast<int32_t>(bw.as * 37.5);
      } else {
        bw.rs = 0;
        bw.rr = 2500;
      }
    }
  }

  const SdpDirectionType direction = SdpUtil::GetMediaDirection(medium);
  const bool videoCall =
      callType == 2 || callType == 3 || callType == 4 || callType == 6 || callType == 8;
  // Switches RTCP off while a voice call flows both ways, unless the configuration or GCF mode
  // keeps it on. A held line, being no longer sendrecv, does not lose its RTCP here.
  if (!audioConfig.rtcpOnActiveCall && !mProfile->mIsGcfMode &&
      direction == SDP_DIRECTION_SENDRECV && !videoCall) {
    bw.rs = 0;
    bw.rr = 0;
    IMS_LOG(2, "%s: MediumSetAudioBandwidth set rs/rr 0 for disable RTCP", SDPCREATOR_METHOD);
  }
  // Must follow the switch-off above: it puts the configured RR back whatever was computed, and RS
  // as well on a sendrecv line. With another direction RS stays as computed so far.
  if (mProfile->IsKoreaOperator()) {
    bw.rr = audioConfig.rr;
    if (direction == SDP_DIRECTION_SENDRECV) bw.rs = audioConfig.rs;
  }
  if (mno == 34 && type == SESSION_MODIFY_INITIAL) {
    bw.rs = 0;
    bw.rr = 0;
  }
  // Comes last so that no rule above can turn RTCP back on once the other side has set RS and RR
  // to 0.
  if (offer != nullptr && OfferDisabledRtcp(SdpUtil::getAudioMedium(
                              static_cast<const resip::SdpContents*>(offer)))) {
    bw.rs = 0;
    bw.rr = 0;
    IMS_LOG(2, "%s: offer disabled RTCP so answer also disable", SDPCREATOR_METHOD);
  }
  WriteBandwidth(medium, bw);
  return bw;
}

// Call it after MediumSetAudioBandwidth: AS is read back from the medium and written again with RS
// and RR at 2500, so the reports have bandwidth even where RTCP had been set to 0. The old
// attribute is cleared first so repeated calls do not pile up. With the setting off, the bandwidth
// lines stay untouched.
void SdpCreator::MediumSetRtcpXr(Medium& medium) {
  const int as = GetMediumBandwidth(medium, Bandwidth::AS);
  medium.clearAttribute(Attribute::RTCP_XR.c_str());
  if (!mMediaConfig.GetAudioMedia().rtcpXrEnabled) {
    MediumAddAttribute(medium, Attribute::RTCP_XR);
    return;
  }
  WriteBandwidth(medium, BW_list{as, 2500, 2500});
  MediumAddAttribute(medium, Attribute::RTCP_XR,
                     RtcpXr::STAT_SUMMARY + "=" + RtcpXr::LOSS + "," + RtcpXr::DUP + "," +
                         RtcpXr::JITT + "," + RtcpXr::HL);
  MediumAddAttribute(medium, Attribute::RTCP_XR, RtcpXr::VOIP_METRICS);
}

bool SdpCreator::isRttCallType(int callType) {
  IMS_LOG(2, "%s: isRttCallType:callType %d", SDPCREATOR_METHOD, callType);
  // Both ends of the range count, so this relies on the RTT call types having consecutive values
  // with no other type between them.
  return callType >= IMS_CALL_TYPE_RTT_VOICE && callType <= IMS_CALL_TYPE_RTT_E911_VIDEO;
}

void SdpCreator::MediumAddTextCodec(Medium& medium) {
  auto append = [&](const std::list<Codec>& codecs) {
    for (const Codec& codec : codecs) {
      IMS_LOG(2, "%s: codec : name:%s, rate:%d, payload type:%d ", SDPCREATOR_METHOD,
              codec.getName().c_str(), static_cast<int>(codec.getRate()), codec.payloadType());
      medium.addCodec(codec);
    }
  };
  // Redundancy goes in front of plain text, which makes it the preferred format;
  // MediumSetTextBandwidth looks for red in the first codec alone.
  if (isTtyRedSupported()) append(mRedCodecs);
  append(mTextCodecs);
}

void SdpCreator::MediumSetTextBandwidth(Medium& medium, AddrType addrType,
                                        resip::SdpContents* offer) {
  BW_list bw{3, 0, 2500};
  if (!medium.codecs().empty() && resip::isEqualNoCase(medium.codecs().front().getName(),
                                                       resip::Data("red"))) {
    const std::string fmtp = FormatText(medium.codecs().front());
    IMS_LOG(2, "%s: RTT parameters=%s", SDPCREATOR_METHOD, fmtp.c_str());
    float rates[4] = {0, 0, 0, 0};
    EvsRates(fmtp, mMediaConfig.GetConfigEvs().br, rates);
    IMS_LOG(2, "%s: EVS bitRate[], %f %f %f %f", SDPCREATOR_METHOD, rates[0], rates[1], rates[2],
            rates[3]);
    const int as = CalculateEvsAs(std::max(rates[1], rates[3]), addrType,
                                  mMediaConfig.GetAudioMedia().ptime);
    if (as > 0) bw.as = as;
  }
  if (!mMediaConfig.GetAudioMedia().rtcpOnActiveCall && !mProfile->mIsGcfMode &&
      SdpUtil::GetMediaDirection(medium) == SDP_DIRECTION_SENDRECV) {
    bw.rr = 0;
    IMS_LOG(2, "%s: set rr 0 for disable RTCP", SDPCREATOR_METHOD);
  }
  if (mProfile->getTtyType() == 3) {
    bw.rs = 0;
  } else {
    // Unless the TTY type is 3, the configured triple replaces whatever was computed above, a
    // cleared RR included; after this, just the offer check can change it.
    const TextMediaConfig text = mMediaConfig.GetTextMedia();
    bw = BW_list{text.as, text.rs, text.rr};
  }
  if (offer != nullptr &&
      OfferDisabledRtcp(SdpUtil::getTextMedium(static_cast<const resip::SdpContents*>(offer)))) {
    bw.rs = 0;
    bw.rr = 0;
    IMS_LOG(2, "%s: offer disabled RTCP so answer also disable", SDPCREATOR_METHOD);
  }
  WriteBandwidth(medium, bw);
}

// Returns 0 for a rate the table does not hold and -1 for an unusable address type or packet time.
// Callers in this file take over positive results only, so both leave their AS unchanged. Rates
// below 7.2, such as 5.9, count as 8.
int SdpCreator::CalculateEvsAs(float rate, AddrType addrType, int ptime) {
  if (rate < 7.2f) {
    IMS_LOG(2, "%s: rate=%f change to 8", SDPCREATOR_METHOD, rate);
    rate = 8.0f;
  }
  // EVS rates in hundredths of kbit/s (a rate read from text is seldom the float of the
  // literal) and the AS of one 20 ms frame per packet without the IP overhead.
  static const struct {
    long centi;
    int base;
  } kRates[] = {{720, 16},  {800, 17},  {960, 19},  {1320, 22},  {1640, 25},  {2440, 33},
                {3200, 41}, {4800, 57}, {6400, 73}, {9600, 105}, {12800, 137}};
  int index = -1;
  int as = 0;
  // Keeps infinity, NaN and huge values away from lround, whose result would be unspecified for
  // them. Rounding to hundredths lets 13.2, held as a float slightly below it, match the entry
  // 1320.
  if (std::isfinite(rate) && rate < 1000.0f) {
    const long centi = std::lround(static_cast<double>(rate) * 100.0);
    for (size_t i = 0; i < sizeof(kRates) / sizeof(kRates[0]); ++i) {
      if (kRates[i].centi == centi) {
        index = static_cast<int>(i);
        as = kRates[i].base;
      }
    }
  }
  IMS_LOG(2, "%s: rate=%f, idx=%d, as=%d, addrType=%d, ptime=%d", SDPCREATOR_METHOD, rate, index,
          as, static_cast<int>(addrType), ptime);
  if (index < 0) {
    IMS_LOG(1, "%s: rate is spec out", SDPCREATOR_METHOD);
    return 0;
  }
  const bool ip4 = addrType == resip::SdpContents::IP4;
  const bool ip6 = addrType == resip::SdpContents::IP6;
  if (!ip4 && !ip6) {
    IMS_LOG(1, "%s: addyType is not valid", SDPCREATOR_METHOD);
    return -1;
  }
  // The overhead added depends on IP version and packet time. For 24.4 kbit/s, base 33, packets of
  // 20 ms give 33 + 8 + 1 = 42 over IPv4 and 50 over IPv6; packets of 40 ms give 33 and 37.
  if (ptime == 20) {
    // 16.4 and 24.4 kbit/s frames leave one byte more per packet after rounding.
    as += (ip4 ? 8 : 16) + (kRates[index].centi == 1640 || kRates[index].centi == 2440 ? 1 : 0);
  } else if (ptime == 40) {
    as += ip4 ? 0 : 4;
  } else {
    IMS_LOG(1, "%s: ptime is not valid", SDPCREATOR_METHOD);
    return -1;
  }
  IMS_LOG(2, "%s: calcuated as=%d", SDPCREATOR_METHOD, as);
  return as;
}
