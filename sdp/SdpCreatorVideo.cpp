// Video media lines of offers: catalogue codecs and frame rate, bandwidth, the orientation
// extension, the disabled default medium, H.264 parameters restored on modification, and
// the capability-negotiation lines (RFC 5939) that offer AVPF feedback.
#include <algorithm>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpCreatorInternal.h"
#include "sdp/sdputil.h"
#include "ua/ImsUserProfile.h"

namespace {

using Codec = resip::SdpContents::Session::Codec;
using Medium = resip::SdpContents::Session::Medium;

// Extmap value for offers, also used in an answer when the remote medium has no extmap line. The
// leading 7 is the identifier; when the other side offers this extension under its own number,
// that number is answered instead.
const char* const kCvo = "7 urn:3gpp:video-orientation";

// The five RTCP feedback offers, in the order they are numbered.
const char* const kFeedback[] = {"* trr-int 2000", "* nack", "* nack pli", "* ccm fir",
                                 "* ccm tmmbr"};

bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

// An absent attribute and a present but empty one both come back as an empty string, so callers
// test empty() to mean there is nothing to use.
std::string AttributeText(const Codec& codec, const std::string& name) {
  auto found = codec.formatParameters().find(name);
  return found == codec.formatParameters().end() ? std::string() : found->second.str();
}

// True when the fmtp text has a piece of that name ("name=value" or the bare name).
bool HasParameter(const std::string& fmtp, const std::string& name) {
  std::string text = fmtp;
  // Names are compared whole, piece by piece, because a plain substring search would also hit a
  // longer name or a value that contains the text.
  for (std::string piece : sdputil::split(text, ';')) {
    size_t start = piece.find_first_not_of(" \t");
    // A blank piece, such as the one after a trailing semicolon, holds no name and is passed over.
    if (start == std::string::npos) continue;
    size_t end = piece.find('=', start);
    std::string key =
        piece.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Trims blanks before the equals sign: " packetization-mode = 1" gives "packetization-mode".
    // For a piece like "=1" the key is empty, find_last_not_of returns npos, and npos + 1 wraps to
    // 0, so the erase is still valid.
    key.erase(key.find_last_not_of(" \t") + 1);
    if (key == name) return true;
  }
  return false;
}

}  // namespace

// Switch for the negotiation lines: when it is false, no tcap, acap or pcfg is offered by the
// methods here and a remote pcfg is not looked at.
bool SdpCreator::CapabilityNegotiation() const { return mProfile->mMediaConfig.videoCapabilities; }

void SdpCreator::MediumAddVideoCodec(Medium& medium) {
  const bool korea = mProfile->IsKoreaOperator();
  const std::string& pani = mProfile->mCurPani;
  // The needle keeps its "3GPP-" prefix, so an LTE value such as "3GPP-E-UTRAN-FDD" does not
  // match. A shorter "UTRAN-FDD" would match both networks.
  const bool on3g = Contains(pani, "3GPP-UTRAN-FDD");
  for (const Codec& codec : mVideoCodecs) {
    IMS_LOG(4, "%s: codec : name:%s, rate:%d, payload type:%d ", SDPCREATOR_METHOD,
            codec.getName().c_str(), static_cast<int>(codec.getRate()), codec.payloadType());
    // Both filters leave the catalogue itself untouched, so a later offer made on another network
    // can include the skipped codecs again. Catalogue order is kept and becomes the order of
    // preference in the offer.
    if (mProfile->mIsSoftphoneEnabled && !IsCodecForSoftphone(codec, mProfile)) continue;
    if (korea && on3g && codec.getName() == "H264") continue;
    medium.addCodec(codec);
  }
  if (!korea) {
    MediumAddAttribute(medium, Attribute::FRAMERATE);
  } else if (Contains(pani, "3GPP-E-UTRAN-FDD") || Contains(pani, "3GPP-E-UTRAN-TDD")) {
    IMS_LOG(2, "%s: sdp offer VGA framerate for kor: %d.", SDPCREATOR_METHOD, 15);
    // The Korean rate follows the access network: 15 on LTE, and 7 in the remaining cases, which
    // include Wi-Fi and an empty access string.
    MediumAddAttribute(medium, Attribute::FRAMERATE, "15");
  } else {
    IMS_LOG(2, "%s: sdp offer QCIF framerate for kor: %d.", SDPCREATOR_METHOD, 7);
    MediumAddAttribute(medium, Attribute::FRAMERATE, "7");
  }
}

// Starts from the configured AS, RS and RR, lets one operator or softphone rule adjust AS, then
// lets the remote description override. The returned values are the same ones written to the
// medium, whose codecs must already be filled in because the AS rules read them.
BW_list SdpCreator::MediumSetVideoBandwidth(Medium& medium, AddrType,
                                            resip::SdpContents* remote) {
  const int mno = mProfile->mMno;
  const VideoMediaConfig config = mMediaConfig.GetVideoMedia();
  BW_list bw{config.as, config.rs, config.rr};

  // The three AS rules exclude one another and the first that applies wins, so a softphone under
  // operator code 9 gets the level table and not the 700 floor.
  if (mProfile->IsKoreaOperator()) {
    // AS by picture class: 0 other sizes, 1 QVGA, 2 QCIF or H.263.
    static const int kKoreaAs[3][2] = {{639, 653}, {384, 399}, {48, 66}};
    int width = 0;
    int height = 0;
    int code = 0;
    int sizeClass = 0;
    // Only the first codec decides the picture class. With no codecs the class stays 0 and the
    // larger bandwidth row is used.
    if (!medium.codecs().empty()) {
      const Codec& first = medium.codecs().front();
      const std::string imageattr = AttributeText(first, Attribute::IMAGEATTR);
      if (!imageattr.empty()) {
        SdpUtil::GetFrameSizeByImageAttr(width, height, imageattr);
        code = SdpUtil::GetFrameSizeNameByResolution(width, height);
      }
      // The framesize attribute is consulted only when imageattr is absent or names a size without
      // a known code.
      if (code == 0) {
        const std::string framesize = AttributeText(first, Attribute::FRAMESIZE);
        if (!framesize.empty()) {
          SdpUtil::GetFrameSize(width, height, framesize);
          code = SdpUtil::GetFrameSizeNameByResolution(width, height);
        }
      }
      // The codes and the table rows run in opposite order: code 1 selects row 2 and code 2
      // selects row 1. For example, code 2 on an IP type other than "ipv4" reads row 1, column 1
      // and gives AS 399.
      if (code == 1 || first.getName() == "H263") {
        sizeClass = 2;
      } else if (code == 2) {
        sizeClass = 1;
      }
    }
    bw.as = kKoreaAs[sizeClass][mProfile->mIpType == "ipv4" ? 0 : 1];
    IMS_LOG(2, "%s: width : %d, height : %d, resolution : %d, mIpType : %s", SDPCREATOR_METHOD,
            width, height, code, mProfile->mIpType.c_str());
  } else if (mno == 9) {
    // Built on the first call and deliberately left allocated, so no destructor runs for it at
    // process exit.
    static const std::map<int, int>& kLevelAs = *new std::map<int, int>{
        {12, 384}, {13, 384}, {22, 640}, {30, 960}, {31, 1697}};
    // Starting at 12 makes 12 the floor: an empty codec list, or codecs of lower level, give AS
    // 384. The highest level counts, so levels 12 and 31 together give 1697.
    int level = 12;
    for (const Codec& codec : medium.codecs()) level = std::max(level, GetH264CodecLevel(codec));
    IMS_LOG(2, "%s: max_level : %d", SDPCREATOR_METHOD, level);
    auto found = kLevelAs.find(level);
    // A level without an entry, such as 21, keeps the configured AS; the table is not
    // interpolated.
    if (found != kLevelAs.end()) {
      bw.as = found->second;
      IMS_LOG(2, "%s: AS matching to max_level : %d", SDPCREATOR_METHOD, level);
    }
  } else if (mProfile->mIsSoftphoneEnabled) {
    for (const Codec& codec : medium.codecs()) {
      int width = 0;
      int height = 0;
      if (!SdpUtil::GetH264Resolution(codec, width, height, mno)) continue;
      // VGA in either orientation raises AS to at least 700. A configured 512 becomes 700, while
      // 800 stays as it is.
      if (((width == 640 && height == 480) || (width == 480 && height == 640)) && bw.as < 700) {
        bw.as = 700;
        IMS_LOG(2, "%s: Overriding as value for softphone", SDPCREATOR_METHOD);
      }
    }
  }

  // Runs after the local rules so that the remote values win over them. A remote medium without
  // bandwidth lines changes nothing.
  if (remote != nullptr) {
    const Medium& theirs =
        SdpUtil::getVideoMedium(static_cast<const resip::SdpContents*>(remote));
    if (!theirs.bandwidths().empty()) {
      const int as = GetMediumBandwidth(theirs, Bandwidth::AS);
      const int rs = GetMediumBandwidth(theirs, Bandwidth::RS);
      const int rr = GetMediumBandwidth(theirs, Bandwidth::RR);
      // The remote figures are taken over only if both sides list the same codec first, since a
      // bandwidth stated for another codec says little about this one. Negative results are
      // skipped, which leaves the local value for that line.
      if (!medium.codecs().empty() && !theirs.codecs().empty() &&
          medium.codecs().front().getName() == theirs.codecs().front().getName()) {
        if (as >= 0) bw.as = as;
        if (rs >= 0) bw.rs = rs;
        if (rr >= 0) bw.rr = rr;
      }
      // RS and RR both at zero mean that RTCP is switched off, and this holds whatever the codecs
      // are. It therefore stands outside the codec comparison, and both values are needed: a zero
      // RS with a positive RR does not count.
      if (rs == 0 && rr == 0) {
        bw.rs = 0;
        bw.rr = 0;
        IMS_LOG(2, "%s: offer disabled RTCP so answer also disable", SDPCREATOR_METHOD);
      }
    }
  }

  // Clearing first keeps a second call on the same medium from stacking another set of b= lines.
  medium.bandwidths().clear();
  MediumAddBandwidth(medium, Bandwidth::AS, bw.as);
  MediumAddBandwidth(medium, Bandwidth::RS, bw.rs);
  MediumAddBandwidth(medium, Bandwidth::RR, bw.rr);
  return bw;
}

// Offer variant: existing extmap lines are dropped first, so calling it again still leaves one
// line.
void SdpCreator::MediumAddCvo(Medium& medium) {
  MediumClearAttribute(medium, Attribute::EXTMAP);
  MediumAddAttribute(medium, Attribute::EXTMAP, kCvo);
}

// Builds a video medium with port 0, which in SDP marks the stream as disabled, but still lists
// the catalogue payload types because an m= line needs formats.
void SdpCreator::MediumInitVideoSdpAsDefault(Session& session) {
  IMS_LOG(2, "%s: MediumInitVideoSdpAsDefault", SDPCREATOR_METHOD);
  std::list<std::string> payloads;
  for (const Codec& codec : mVideoCodecs) {
    payloads.push_back(std::to_string(codec.payloadType()));
    IMS_LOG(2, "%s: payload:%s", SDPCREATOR_METHOD, payloads.back().c_str());
  }
  // The old video medium has to go before the new one is added, otherwise the session would carry
  // two video lines.
  SdpUtil::RemoveVideoMedium(session);
  Medium video;
  MediumCreate(video, MediaType::VIDEO, 0, TransportProtocolType::RTP_AVP);
  MediumInitOnlyTcap(video, payloads);
  session.addMedium(video);
}

// Restores the H.264 parameters of a medium from the catalogue. The source is picked by payload
// type first, then by level, then by falling back to the front of the catalogue.
void SdpCreator::UpdateMissingVideoParamsOnModify(Medium& medium) {
  Codec* target = nullptr;
  for (Codec& codec : medium.codecs()) {
    // There is no break, so the last H.264 codec of the medium is the one updated; earlier ones
    // keep their parameters. The pointer refers into the medium's own list, so the assignments at
    // the end change the medium directly.
    if (codec.getName() == "H264") target = &codec;
  }
  if (target == nullptr) {
    IMS_LOG(4, "%s: no H.264 codec found, returning", SDPCREATOR_METHOD);
    return;
  }
  IMS_LOG(4, "%s: Current H264 codec: [%d] parameters : %s", SDPCREATOR_METHOD,
          target->payloadType(), target->parameters().c_str());
  for (const auto& entry : target->formatParameters()) {
    IMS_LOG(4, "%s: MultiParameter: %s %s", SDPCREATOR_METHOD, entry.first.c_str(),
            entry.second.c_str());
  }

  const int targetLevel = GetH264CodecLevel(*target);
  const Codec* chosen = nullptr;
  const Codec* levelMatch = nullptr;
  for (const Codec& entry : mVideoCodecs) {
    if (entry.getName() != "H264") continue;
    const int level = GetH264CodecLevel(entry);
    IMS_LOG(4, "%s: Checking codec: [%d] level %d, parameters : %s", SDPCREATOR_METHOD,
            entry.payloadType(), level, entry.parameters().c_str());
    for (const auto& parameter : entry.formatParameters()) {
      IMS_LOG(4, "%s: MultiParameter: %s %s", SDPCREATOR_METHOD, parameter.first.c_str(),
              parameter.second.c_str());
    }
    // A payload type match ends the search and beats a level match found earlier. With target
    // payload 102 at level 31 and a catalogue of 100 at level 31 followed by 102 at level 12,
    // entry 102 is chosen.
    if (entry.payloadType() == target->payloadType()) {
      chosen = &entry;
      break;
    }
    // Only the first level match is remembered, and the loop goes on because a later entry may
    // still match by payload type.
    if (levelMatch == nullptr && level == targetLevel) {
      IMS_LOG(4, "%s: H.264 profile level matched", SDPCREATOR_METHOD);
      levelMatch = &entry;
    }
  }
  if (chosen == nullptr) chosen = levelMatch;
  if (chosen == nullptr) {
    // Guards the front() call below, which is undefined on an empty catalogue.
    if (mVideoCodecs.empty()) {
      IMS_LOG(1, "%s: no catalogue video codec, parameters kept", SDPCREATOR_METHOD);
      return;
    }
    IMS_LOG(4, "%s: Using first codec", SDPCREATOR_METHOD);
    chosen = &mVideoCodecs.front();
  }
  // Both representations are replaced together so that they cannot disagree. Name, payload type
  // and rate of the target stay as they were.
  target->parameters() = chosen->parameters();
  target->formatParameters() = chosen->formatParameters();
}

// Copies selected H.264 fmtp parameters from source to target, putting value in place of the one
// called name. An empty name copies them unchanged. If the source has no fmtp text, the target is
// left alone and the replacement is not applied either.
void SdpCreator::CodecUpdateVideoParameter(const Codec& source, Codec& target, std::string name,
                                           std::string value) {
  const std::string fmtp = AttributeText(source, Attribute::FMTP);
  if (fmtp.empty()) return;
  static const std::string* const kCopied[] = {
      &CodecParamH264::PROFILE_LEVEL_ID, &CodecParamH264::PACKETIZATION_MODE,
      &CodecParamH264::SAR_UNDERSTOOD, &CodecParamH264::SAR_SUPPORTED,
      &CodecParamH264::SPROP_PARAMETER_SETS};
  for (const std::string* parameter : kCopied) {
    // Parameters missing from the source are not invented, so a replacement value takes effect
    // only if the source already carried that parameter.
    if (!HasParameter(fmtp, *parameter)) continue;
    // The two SAR parameters are not replaceable: passing either as name still copies the source's
    // own value.
    const bool replaceable = *parameter == CodecParamH264::PROFILE_LEVEL_ID ||
                             *parameter == CodecParamH264::PACKETIZATION_MODE ||
                             *parameter == CodecParamH264::SPROP_PARAMETER_SETS;
    const std::string text = replaceable && name == *parameter
                                 ? value
                                 : SdpUtil::CodecGetParamter(source, *parameter, Attribute::FMTP);
    CodecAddParameter(target, *parameter, text, Attribute::FMTP);
  }
}

// Offers a feedback profile as an alternative while the m= line keeps its plain protocol, so a
// peer that ignores these attributes can still answer. Each attribute is cleared before it is
// written, which makes repeated calls harmless.
void SdpCreator::MediumSetVideoCapability(Medium& medium) {
  if (!CapabilityNegotiation()) return;
  const int mno = mProfile->mMno;
  MediumClearAttribute(medium, "tcap");
  MediumAddAttribute(medium, "tcap",
                     std::string("1 ") + (mProfile->mIsSoftphoneEnabled
                                              ? TransportProtocolType::RTP_SAVPF
                                              : TransportProtocolType::RTP_AVPF));
  std::string configuration;
  // For these operator codes the feedback lines are sent directly as rtcp-fb and the configuration
  // names the transport alone, giving pcfg "1 t=1". The others get numbered capabilities that take
  // effect only if the configuration is accepted.
  if (mno == 2 || mno == 9 || mno == 17 || mno == 33) {
    MediumClearAttribute(medium, "rtcp-fb");
    for (const char* feedback : kFeedback) MediumAddAttribute(medium, "rtcp-fb", feedback);
    configuration = "t=1";
  } else {
    MediumClearAttribute(medium, "acap");
    int number = 1;
    for (const char* feedback : kFeedback) {
      // Produces values such as "1 rtcp-fb:* trr-int 2000" and "3 rtcp-fb:* nack pli".
      MediumAddAttribute(medium, "acap",
                         std::to_string(number++) + " rtcp-fb:" + std::string(feedback));
    }
    // The list must name the same numbers the loop has just assigned. Adding or removing a
    // feedback entry means changing this text too.
    configuration = "t=1 a=1,2,3,4,5";
  }
  MediumClearAttribute(medium, "pcfg");
  MediumAddAttribute(medium, "pcfg", "1 " + configuration);
}

// Fills in the formats and a reduced negotiation offer: the transport capability and a
// configuration that uses it, without attribute capabilities. The formats are added even when
// negotiation is switched off.
void SdpCreator::MediumInitOnlyTcap(Medium& medium, const std::list<std::string>& payloads) {
  IMS_LOG(4, "%s: MediumInitOnlyTcaps", SDPCREATOR_METHOD);
  medium.protocol() = TransportProtocolType::RTP_AVP.c_str();
  for (const std::string& payload : payloads) {
    IMS_LOG(2, "%s: payload:%s", SDPCREATOR_METHOD, payload.c_str());
    medium.addFormat(payload.c_str());
  }
  if (!CapabilityNegotiation()) return;
  MediumAddAttribute(medium, "tcap", "1 " + TransportProtocolType::RTP_AVPF);
  MediumAddAttribute(medium, "pcfg", "1 t=1");
}

// ---------------------------------------------------------------------------------------
// Video answers

int SdpCreator::ChangeVideoDir(resip::SdpContents* sdp, SdpDirectionType direction, int port) {
  IMS_LOG(2, "%s dir(%d)", "ChangeVideoDir", direction);
  if (sdp == nullptr) {
    IMS_LOG(1, "%s sdp is NULL", "ChangeVideoDir");
    return -1;
  }
  for (Medium& medium : sdp->session().media()) {
    if (medium.name() != MediaType::VIDEO.c_str()) continue;
    IMS_LOG(2, "%s: video exist", SDPCREATOR_METHOD);
    // No direction means video is off, expressed by port 0; the direction attribute already there
    // is left as it was.
    if (direction == SDP_DIRECTION_NONE) {
      medium.setPort(0);
    } else {
      // The given port is used only to revive a disabled medium. A port that is already set stays,
      // because the stream may be running on it.
      if (medium.port() == 0) {
        IMS_LOG(2, "%s: overriding port to %d", SDPCREATOR_METHOD, port);
        medium.setPort(port);
      }
      MediumAddAttributeDirection(medium, direction);
    }
    break;
  }
  return 0;
}

void SdpCreator::MediumAddCvo(Medium& medium, const Medium& remote) {
  std::vector<std::string> offered = MediumGetAttribute(remote, Attribute::EXTMAP);
  if (offered.empty()) {
    MediumAddAttribute(medium, Attribute::EXTMAP, kCvo);
    return;
  }
  // Only the orientation extension is answered, under the offerer's identifier; an
  // extension this end does not implement is never accepted.
  for (const std::string& value : offered) {
    // The whole offered value is echoed, so an offer of "4 urn:3gpp:video-orientation" is answered
    // with identifier 4.
    if (Contains(value, "urn:3gpp:video-orientation")) {
      MediumAddAttribute(medium, Attribute::EXTMAP, value);
      return;
    }
  }
  IMS_LOG(2, "%s: no orientation extension offered", SDPCREATOR_METHOD);
}

// Picks one offered codec that the catalogue accepts, adapts it to the operator and adds it to
// local with a frame rate. Returns false when nothing matched; for operator codes 3 and 11 the
// remote codecs are copied even then, so false does not mean that local is unchanged.
bool SdpCreator::MediumUpdateVideoCodec(Medium& local, const Medium& remote, bool flag) {
  const int mno = mProfile->mMno;
  const bool korea = mProfile->IsKoreaOperator();
  const std::string& pani = mProfile->mCurPani;
  const bool lte = Contains(pani, "3GPP-E-UTRAN-FDD") || Contains(pani, "3GPP-E-UTRAN-TDD");
  const bool on3g = Contains(pani, "3GPP-UTRAN-FDD");
  const std::string fmtp = Attribute::FMTP;

  auto addFrameRate = [&](bool qcif) {
    // The fixed rate of 7 needs all three conditions. Otherwise the first offered frame rate is
    // echoed, and the configured one is used when the offer has none.
    if (korea && qcif && !lte) {
      IMS_LOG(2, "%s: sdp Answer qcif framerate for kor: %d.", SDPCREATOR_METHOD, 7);
      MediumAddAttribute(local, Attribute::FRAMERATE, "7");
      return;
    }
    std::vector<std::string> offered = MediumGetAttribute(remote, Attribute::FRAMERATE);
    MediumAddAttribute(local, Attribute::FRAMERATE,
                       offered.empty() ? std::to_string(mProfile->mMediaConfig.frameRate)
                                       : offered.front());
  };

  // This operator code takes the offered codecs without matching them against the catalogue, and
  // reports success regardless.
  if (mno == 5) {
    MediumCopyCodec(local, remote);
    addFrameRate(true);
    return true;
  }

  // These point into the remote medium's codec list, which stays unmodified here. The first match
  // keeps the offerer's preference, while the other three end up at the last codec that fits.
  const Codec* first = nullptr;
  const Codec* level22 = nullptr;
  const Codec* level12 = nullptr;
  const Codec* qvga = nullptr;
  for (const Codec& offered : remote.codecs()) {
    bool matched = false;
    for (const Codec& entry : mVideoCodecs) {
      // Leaves H.264 out of the comparison on Korean 3G, in line with the offer side, so an
      // offered H.264 codec finds no H.264 entry to match.
      if (korea && on3g && entry.getName() == "H264") continue;
      if (CodecUpdateCondition(entry, offered, flag)) {
        matched = true;
        break;
      }
    }
    if (!matched) continue;
    if (first == nullptr) first = &offered;
    const int level = GetH264CodecLevel(offered);
    IMS_LOG(2, "%s: GetH264CodecLevel : %d", SDPCREATOR_METHOD, level);
    if (level == 22) level22 = &offered;
    if (level == 12) level12 = &offered;
    int width = 0;
    int height = 0;
    if (SdpUtil::GetH264Resolution(offered, width, height, mno) &&
        ((width == 320 && height == 240) || (width == 240 && height == 320))) {
      qvga = &offered;
    }
  }
  if (first == nullptr) {
    IMS_LOG(2, "%s: remoteSdp have no video codec", "MediumUpdateVideoCodec");
    if (mno == 3 || mno == 11) MediumCopyCodec(local, remote);
    return false;
  }

  const Codec* chosen = first;
  if (mProfile->mIsSoftphoneEnabled) {
    if (Contains(pani, "IEEE-802.11")) {
      // On Wi-Fi level 22 is preferred only when the offer has level 12 as well; otherwise the
      // first match stands. Off Wi-Fi a QVGA codec is preferred if there is one.
      if (level22 != nullptr && level12 != nullptr) chosen = level22;
    } else if (qvga != nullptr) {
      chosen = qvga;
    }
  }

  const Codec& offered = *chosen;
  const bool h264 = offered.getName() == "H264";
  const int level = h264 ? GetH264CodecLevel(offered) : -1;
  const std::string profileLevelId =
      SdpUtil::CodecGetParamter(offered, CodecParamH264::PROFILE_LEVEL_ID, fmtp);
  // Starts from a bare codec with the offered name, payload type and rate, then carries over the
  // selected fmtp parameters. Other attributes, such as imageattr and framesize, are not carried
  // over, and the steps below rely on that.
  auto rebuilt = [&offered](const std::string& name, const std::string& value) {
    Codec codec(offered.getName(), offered.payloadType(), static_cast<int>(offered.getRate()));
    CodecUpdateVideoParameter(offered, codec, name, value);
    return codec;
  };
  // Without an operator rule the answer is a full copy of the offered codec. At most one branch
  // below rewrites it.
  Codec answer = offered;
  // The last two hex digits of a profile-level-id are the level, hence the check for six
  // characters before cutting at four. "42C00D" (level 13) becomes "42C00C", and 0C is 12.
  if (mno == 33 && h264 && level >= 13 && profileLevelId.size() == 6) {
    answer = rebuilt(CodecParamH264::PROFILE_LEVEL_ID, profileLevelId.substr(0, 4) + "0C");
  } else if (mno == 16 && h264 && MappingDisplayFormatToCodeclevel() == 30 && level > 30 &&
             profileLevelId.size() == 6) {
    IMS_LOG(2, "%s: CTC answer CodecLevel as %02x", SDPCREATOR_METHOD, 30);
    answer = rebuilt(CodecParamH264::PROFILE_LEVEL_ID, profileLevelId.substr(0, 4) + "1E");
    CodecAddParameter(answer, CodecParamH264::IMAGE_ATTR, "send [x=480,y=640] recv [x=480,y=640]",
                      CodecParamH264::IMAGE_ATTR);
  } else if (korea && h264 &&
             SdpUtil::CodecGetParamter(offered, CodecParamH264::PACKETIZATION_MODE, fmtp) ==
                 "0") {
    answer = rebuilt(CodecParamH264::PACKETIZATION_MODE, "1");
  } else if (mno == 1 && Contains(AttributeText(offered, Attribute::IMAGEATTR), "*")) {
    answer = rebuilt(std::string(), std::string());
    CodecAddParameter(answer, CodecParamH264::IMAGE_ATTR, "send [x=240,y=320] recv [x=240,y=320]",
                      CodecParamH264::IMAGE_ATTR);
  }
  // The offered frame size of the chosen payload goes with it.
  const std::string framesize = AttributeText(offered, Attribute::FRAMESIZE);
  // Needed after a rebuild, which loses the attribute; a full copy still has it and is skipped.
  if (!framesize.empty() && AttributeText(answer, Attribute::FRAMESIZE).empty()) {
    answer.formatParameters()[Attribute::FRAMESIZE] = framesize;
  }
  local.addCodec(answer);
  addFrameRate(offered.getName() == "H263");
  return true;
}

// Moves an answer to a feedback profile when the remote medium offers an acceptable configuration.
// The protocol of medium must be set beforehand, as it decides whether a secure profile may be
// taken. If no configuration fits, the medium stays unchanged.
void SdpCreator::MediumUpdateVideoCapability(Medium& medium, const Medium& remote) {
  if (!CapabilityNegotiation()) return;
  std::map<int, std::string> tcap;
  std::map<int, std::string> acap;
  std::map<int, std::string> pcfg;
  if (!SdpUtil::ParseMediaCapability(remote, tcap, acap, pcfg)) return;
  IMS_LOG(2, "%s: pcfg exist(size:%d). update video capability", SDPCREATOR_METHOD,
          static_cast<int>(pcfg.size()));
  const int mno = mProfile->mMno;
  const bool srtp = medium.protocol() == TransportProtocolType::RTP_SAVP.c_str() ||
                    medium.protocol() == TransportProtocolType::RTP_SAVPF.c_str();

  // Configurations in ascending number, the most preferred first; the first acceptable
  // one is taken, and only that one (one acfg per media line).
  for (const auto& configuration : pcfg) {
    int transportNumber = -1;
    std::vector<int> attributes;
    if (!SdpUtil::ParseMediaCapabilityCfg(configuration.second, transportNumber, attributes)) {
      continue;
    }
    // The number stays at -1 when the configuration names no transport; such a configuration could
    // not change the profile.
    if (transportNumber < 1) {
      IMS_LOG(2, "%s: tcap do not exist", SDPCREATOR_METHOD);
      continue;
    }
    IMS_LOG(2, "%s: found tcap", SDPCREATOR_METHOD);
    auto transport = tcap.find(transportNumber);
    // The transport number must be defined by a tcap entry and lead to a feedback profile. One
    // that points to plain RTP/AVP is passed over and the next configuration is tried.
    if (transport == tcap.end() || (transport->second != TransportProtocolType::RTP_AVPF &&
                                    transport->second != TransportProtocolType::RTP_SAVPF)) {
      continue;
    }
    // Secure feedback needs keys of this end's own, which a configuration cannot give.
    if (transport->second == TransportProtocolType::RTP_SAVPF && !srtp) {
      IMS_LOG(2, "%s: pcfg %d needs SRTP keys, not taken", SDPCREATOR_METHOD, configuration.first);
      continue;
    }
    // The named attributes are checked in full before the medium is touched, so a rejected
    // configuration leaves no half-applied lines behind.
    bool usable = true;
    for (int number : attributes) {
      auto found = acap.find(number);
      // An undefined capability breaks the configuration; an offered key is the offerer's
      // own and is never answered back.
      if (found == acap.end() || found->second.compare(0, 7, "crypto:") == 0) usable = false;
    }
    if (!usable) {
      IMS_LOG(2, "%s: pcfg %d names attributes that cannot be answered", SDPCREATOR_METHOD,
              configuration.first);
      continue;
    }

    IMS_LOG(2, "%s: tcap has RTP/AVPF. update tcap acap", SDPCREATOR_METHOD);
    IMS_LOG(2, "%s: transport protocol %s -> %s", SDPCREATOR_METHOD, medium.protocol().c_str(),
            transport->second.c_str());
    medium.protocol() = transport->second.c_str();
    if (!attributes.empty()) {
      for (int number : attributes) {
        // The check above proved that each number is present, so this lookup cannot insert an
        // empty entry.
        const std::string& text = acap[number];
        IMS_LOG(2, "%s: add attribute : %s", SDPCREATOR_METHOD, text.c_str());
        // Splits at the first colon only: "rtcp-fb:* nack pli" becomes name "rtcp-fb" and value "*
        // nack pli", and later colons stay in the value. Text without a colon is a bare attribute.
        const size_t colon = text.find(':');
        if (colon == std::string::npos) {
          medium.addAttribute(text.c_str());
        } else {
          MediumAddAttribute(medium, text.substr(0, colon), text.substr(colon + 1));
        }
      }
    } else if (!acap.empty() && (mno == 1 || mno == 2 || mno == 9 || mno == 17 || mno == 33)) {
      for (const auto& capability : acap) {
        IMS_LOG(2, "%s: acaps : %s", SDPCREATOR_METHOD, capability.second.c_str());
        std::string text = capability.second;
        std::vector<std::string> parts = sdputil::split(text, ':');
        if (parts.empty()) continue;
        IMS_LOG(2, "%s: add attr using split %s %s", SDPCREATOR_METHOD, parts.front().c_str(),
                parts.back().c_str());
        MediumAddAttribute(medium, "rtcp-fb", parts.back());
      }
    }
    // Tells the offerer which configuration was taken by repeating its number and text, for
    // example "1 t=1 a=1,2,3,4,5".
    MediumAddAttribute(medium, "acfg", std::to_string(configuration.first) + " " +
                                           configuration.second);
    break;
  }
}
