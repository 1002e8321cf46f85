/*
 * Defines the SDP words and template codecs, then the helpers that find a medium in a parsed body,
 * read its direction, and build a codec or read its parameters. The audio, video and text getters
 * share one search that answers a miss with an empty medium instead of null, so the direction
 * helpers built on them also accept a null body. Parameter text flows from
 * sdpinternal::CodecAttributeValue through CodecGetParamter, which cuts it at semicolons, to
 * GetH264ProfileLevel. The words and templates are constructed during static initialisation, so
 * static initialisers of other source files must not read them: they may not exist yet.
 */
#include "sdp/SdpUtil.h"

#include <algorithm>

#include "runtime/Log.h"
#include "sdp/SdpUtilInternal.h"
#include "sdp/sdputil.h"

// ---------------------------------------------------------------------------------------
// Vocabulary: every SDP word of the system, spelled once.

const std::string MediaType::AUDIO = "audio";
const std::string MediaType::VIDEO = "video";
const std::string MediaType::TEXT = "text";
const std::string MediaType::APPLICATION = "application";
const std::string MediaType::MESSAGE = "message";

const std::string TransportProtocolType::UNKNOWN = "unknown";
// Lower case, unlike the other transport words, because that is how SDP spells the plain UDP
// protocol. std::string comparison is case-sensitive, so "UDP" does not equal this word.
const std::string TransportProtocolType::UDP = "udp";
const std::string TransportProtocolType::RTP_AVP = "RTP/AVP";
const std::string TransportProtocolType::RTP_AVPF = "RTP/AVPF";
const std::string TransportProtocolType::RTP_SAVP = "RTP/SAVP";
const std::string TransportProtocolType::RTP_SAVPF = "RTP/SAVPF";
const std::string TransportProtocolType::TCP = "TCP";
const std::string TransportProtocolType::TCP_RTP_AVP = "TCP/RTP/AVP";
const std::string TransportProtocolType::TCP_TLS = "TCP/TLS";
const std::string TransportProtocolType::UDP_TLS = "UDP/TLS";
const std::string TransportProtocolType::DCCP_TLS = "DCCP/TLS";
const std::string TransportProtocolType::DCCP_TLS_RTP_SAVP = "DCCP/TLS/RTP/SAVP";
const std::string TransportProtocolType::UDP_TLS_RTP_SAVP = "UDP/TLS/RTP/SAVP";
const std::string TransportProtocolType::TCP_TLS_RTP_SAVP = "TCP/TLS/RTP/SAVP";

const std::string Attribute::CAT = "cat";
const std::string Attribute::KEYWDS = "keywds";
const std::string Attribute::TOOL = "tool";
const std::string Attribute::PTIME = "ptime";
const std::string Attribute::MAXPTIME = "maxptime";
const std::string Attribute::RTPMAP = "rtpmap";
const std::string Attribute::EXTMAP = "extmap";
const std::string Attribute::RECVONLY = "recvonly";
const std::string Attribute::SENDRECV = "sendrecv";
const std::string Attribute::SENDONLY = "sendonly";
const std::string Attribute::INACTIVE = "inactive";
const std::string Attribute::ORIENT = "orient";
const std::string Attribute::TYPE = "type";
const std::string Attribute::CHARSET = "charset";
const std::string Attribute::SDPLANG = "sdplang";
const std::string Attribute::LANG = "lang";
const std::string Attribute::FRAMERATE = "framerate";
const std::string Attribute::QUALITY = "quality";
const std::string Attribute::FMTP = "fmtp";
const std::string Attribute::CURR = "curr";
const std::string Attribute::DES = "des";
const std::string Attribute::CONF = "conf";
const std::string Attribute::FRAMESIZE = "framesize";
const std::string Attribute::CANDIDATE = "candidate";
const std::string Attribute::CRYPTO = "crypto";
const std::string Attribute::IMAGEATTR = "imageattr";
const std::string Attribute::RTCP_XR = "rtcp-xr";

const std::string Bandwidth::AS = "AS";
const std::string Bandwidth::RS = "RS";
const std::string Bandwidth::RR = "RR";

const std::string RtcpXr::PKT_LOSS_RLE = "pkt-loss-rle";
const std::string RtcpXr::PKT_DUP_RLE = "pkt-dup-rle";
const std::string RtcpXr::PKT_RCPT_TIMES = "pkt-rcpt-times";
const std::string RtcpXr::RCVR_RTT = "rcvr-rtt";
const std::string RtcpXr::STAT_SUMMARY = "stat-summary";
const std::string RtcpXr::VOIP_METRICS = "voip-metrics";
const std::string RtcpXr::ALL = "all";
const std::string RtcpXr::SENDER = "sender";
const std::string RtcpXr::LOSS = "loss";
const std::string RtcpXr::DUP = "dup";
const std::string RtcpXr::JITT = "jitt";
// TTL and HL are upper case in the RTCP-XR grammar while the flags beside them are lower case;
// changing the case would change what is written and matched.
const std::string RtcpXr::TTL = "TTL";
const std::string RtcpXr::HL = "HL";

const std::string CodecParamAmrAmrWb::OCTET_ALIGN = "octet-align";
const std::string CodecParamAmrAmrWb::CRC = "crc";
const std::string CodecParamAmrAmrWb::ROBUST_SORTING = "robust-sorting";
const std::string CodecParamAmrAmrWb::INTERLEAVING = "interleaving";
const std::string CodecParamAmrAmrWb::CHANNELS = "channels";
const std::string CodecParamAmrAmrWb::MODE_SET = "mode-set";
const std::string CodecParamAmrAmrWb::MODE_CHANGE_PERIOD = "mode-change-period";
const std::string CodecParamAmrAmrWb::MODE_CHANGE_CAPABILITY = "mode-change-capability";
const std::string CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR = "mode-change-neighbor";
const std::string CodecParamAmrAmrWb::MAX_RED = "max-red";

const std::string CodecParamAmrWbPlus::INTERLEAVING = "interleaving";
const std::string CodecParamAmrWbPlus::INT_DELAY = "int-delay";
const std::string CodecParamAmrWbPlus::CHANNELS = "channels";

const std::string CodecParamPcmuPcmaWb::MODE_SET = "mode-set";

const std::string CodecParamEvs::BR = "br";
const std::string CodecParamEvs::BR_SEND = "br-send";
const std::string CodecParamEvs::BR_RECV = "br-recv";
const std::string CodecParamEvs::BW = "bw";
const std::string CodecParamEvs::BW_SEND = "bw-send";
const std::string CodecParamEvs::BW_RECV = "bw-recv";
const std::string CodecParamEvs::CH_SEND = "ch-send";
const std::string CodecParamEvs::CH_RECV = "ch-recv";
const std::string CodecParamEvs::DTX = "dtx";
const std::string CodecParamEvs::CH_AW_RECV = "ch-aw-recv";
const std::string CodecParamEvs::HF_ONLY = "hf-only";
const std::string CodecParamEvs::CMR = "cmr";
// The wire word carries an "evs-" prefix that the constant's name leaves out.
const std::string CodecParamEvs::MODE_SWITCH = "evs-mode-switch";
const std::string CodecParamEvs::MAX_RED = "max-red";

const std::string CodecParamH264::PROFILE_LEVEL_ID = "profile-level-id";
// The separate level-id and profile-id words belong to H.265; H.264 packs both values into
// profile-level-id. A search by CodecGetParamter for "level-id" does not hit "profile-level-id",
// since the name has to start the piece.
const std::string CodecParamH264::LEVEL_ID = "level-id";
const std::string CodecParamH264::PROFILE_ID = "profile-id";
const std::string CodecParamH264::MAX_RECV_LEVEL = "max-recv-level";
const std::string CodecParamH264::MAX_MBPS = "max-mbps";
const std::string CodecParamH264::MAX_SMBPS = "max-smbps";
const std::string CodecParamH264::MAX_FS = "max-fs";
const std::string CodecParamH264::MAX_CPB = "max-cpb";
const std::string CodecParamH264::MAX_DPB = "max-dpb";
const std::string CodecParamH264::MAX_BR = "max-br";
const std::string CodecParamH264::REDUNDANT_PIC_CAP = "redundant-pic-cap";
const std::string CodecParamH264::SPROP_PARAMETER_SETS = "sprop-parameter-sets";
const std::string CodecParamH264::SPROP_LEVEL_PARAMETER_SETS = "sprop-level-parameter-sets";
// H.265 sends each kind of parameter set under its own word, whereas H.264 puts them together in
// sprop-parameter-sets.
const std::string CodecParamH264::SPROP_PARAMETER_SPS_SETS = "sprop-sps";
const std::string CodecParamH264::SPROP_PARAMETER_PPS_SETS = "sprop-pps";
const std::string CodecParamH264::SPROP_PARAMETER_VPS_SETS = "sprop-vps";
const std::string CodecParamH264::USE_LEVEL_SRC_PARAMETER_SETS = "use-level-src-parameter-sets";
const std::string CodecParamH264::IN_BAND_PARAMETER_SETS = "in-band-parameter-sets";
const std::string CodecParamH264::LEVEL_ASYMMETRY_ALLOWED = "level-asymmetry-allowed";
const std::string CodecParamH264::PACKETIZATION_MODE = "packetization-mode";
const std::string CodecParamH264::SPROP_INTERLEAVING_DEPTH = "sprop-interleaving-depth";
const std::string CodecParamH264::SPROP_DEINT_BUF_REQ = "sprop-deint-buf-req";
const std::string CodecParamH264::DEINT_BUF_CAP = "deint-buf-cap";
const std::string CodecParamH264::SPROP_INIT_BUF_TIME = "sprop-init-buf-time";
const std::string CodecParamH264::SPROP_MAX_DON_DIFF = "sprop-max-don-diff";
const std::string CodecParamH264::MAX_RCMD_NALU_SIZE = "max-rcmd-nalu-size";
const std::string CodecParamH264::SAR_UNDERSTOOD = "sar-understood";
const std::string CodecParamH264::SAR_SUPPORTED = "sar-supported";
// This word and the next equal Attribute::IMAGEATTR and Attribute::FRAMESIZE. In SDP they name
// attributes of their own, not parameters inside an fmtp line.
const std::string CodecParamH264::IMAGE_ATTR = "imageattr";
const std::string CodecParamH264::FRAMESIZE = "framesize";

const std::string CodecParamH264Svc::PROFILE_LEVEL_ID = "profile-level-id";
const std::string CodecParamH264Svc::MAX_RECV_LEVEL = "max-recv-level";
const std::string CodecParamH264Svc::MAX_RECV_BASE_LEVEL = "max-recv-base-level";
const std::string CodecParamH264Svc::MAX_MBPS = "max-mbps";
const std::string CodecParamH264Svc::MAX_FS = "max-fs";
const std::string CodecParamH264Svc::MAX_CPB = "max-cpb";
const std::string CodecParamH264Svc::MAX_DPB = "max-dpb";
const std::string CodecParamH264Svc::MAX_BR = "max-br";
const std::string CodecParamH264Svc::REDUNDANT_PIC_CAP = "redundant-pic-cap";
const std::string CodecParamH264Svc::IN_BAND_PARAMETER_SETS = "in-band-parameter-sets";
const std::string CodecParamH264Svc::PACKETIZATION_MODE = "packetization-mode";
const std::string CodecParamH264Svc::SPROP_INTERLEAVING_DEPTH = "sprop-interleaving-depth";
const std::string CodecParamH264Svc::DEINT_BUF_CAP = "deint-buf-cap";
const std::string CodecParamH264Svc::SPROP_DEINT_BUF_REQ = "sprop-deint-buf-req";
const std::string CodecParamH264Svc::SPROP_INIT_BUF_TIME = "sprop-init-buf-time";
const std::string CodecParamH264Svc::SPROP_MAX_DON_DIFF = "sprop-max-don-diff";
const std::string CodecParamH264Svc::MAX_RCMD_NALU_SIZE = "max-rcmd-nalu-size";
const std::string CodecParamH264Svc::MST_MODE = "mst-mode";
const std::string CodecParamH264Svc::SPROP_MST_CSDON_ALWAYS_PRESENT =
    "sprop-mst-csdon-always-present";
const std::string CodecParamH264Svc::SPROP_MST_REMUX_BUF_SIZE = "sprop-mst-remux-buf-size";
const std::string CodecParamH264Svc::SPROP_REMUX_BUF_REQ = "sprop-remux-buf-req";
const std::string CodecParamH264Svc::REMUX_BUF_CAP = "remux-buf-cap";
const std::string CodecParamH264Svc::SPROP_REMUX_INIT_BUF_TIME = "sprop-remux-init-buf-time";
const std::string CodecParamH264Svc::SPROP_MST_MAX_DON_DIFF = "sprop-mst-max-don-diff";
const std::string CodecParamH264Svc::SCALABLE_LAYER_ID = "scalable-layer-id";

const std::string CodecParamH263::PROFILE = "profile";
const std::string CodecParamH263::LEVEL = "level";
const std::string CodecParamH263::QCIF = "QCIF";

// Several profiles share one profile_idc: 42 is both baseline forms, and 6E, 7A and F4 each cover
// a profile and its intra variant. The constraint flags in the following byte tell them apart, so
// comparing this word alone cannot.
const std::string H264ProfileIdc::CONSTRAINED_BASELINE = "42";
const std::string H264ProfileIdc::BASELINE = "42";
const std::string H264ProfileIdc::MAIN = "4D";
const std::string H264ProfileIdc::EXTENDED = "58";
const std::string H264ProfileIdc::HIGH = "64";
const std::string H264ProfileIdc::HIGH_10 = "6E";
const std::string H264ProfileIdc::HIGH_422 = "7A";
const std::string H264ProfileIdc::HIGH_444_PREDICTIVE = "F4";
const std::string H264ProfileIdc::HIGH_10_INTRA = "6E";
const std::string H264ProfileIdc::HIGH_422_INTRA = "7A";
const std::string H264ProfileIdc::HIGH_444_INTRA = "F4";
const std::string H264ProfileIdc::CAVLC_444_INTRA = "2C";

// The hexadecimal value is the level times ten: "0A" is 10 for level 1.0, and "1F" is 1*16+15 = 31
// for level 3.1.
const std::string H264ProfileLevel::L_1_0 = "0A";
const std::string H264ProfileLevel::L_1_1 = "0B";
const std::string H264ProfileLevel::L_1_2 = "0C";
const std::string H264ProfileLevel::L_1_3 = "0D";
const std::string H264ProfileLevel::L_2_0 = "14";
const std::string H264ProfileLevel::L_2_1 = "15";
const std::string H264ProfileLevel::L_2_2 = "16";
const std::string H264ProfileLevel::L_3_0 = "1E";
const std::string H264ProfileLevel::L_3_1 = "1F";
const std::string H264ProfileLevel::L_3_2 = "20";
const std::string H264ProfileLevel::L_4_0 = "28";
const std::string H264ProfileLevel::L_4_1 = "29";
const std::string H264ProfileLevel::L_4_2 = "2A";
const std::string H264ProfileLevel::L_5_0 = "32";
const std::string H264ProfileLevel::L_5_1 = "33";
const std::string H264ProfileLevel::L_5_2 = "34";

namespace {

using Codec = resip::SdpContents::Session::Codec;

// A template with a payload number left for the creator.
Codec Template(const char* name, unsigned long rate, const char* parameters = "",
               const char* encodingParameters = "") {
  // This constructor takes no payload number, so the codec keeps -1 until CodecCreate or another
  // creator sets one. Without that step the template has no valid RTP payload type.
  return Codec(name, rate, parameters, encodingParameters);
}

}  // namespace

// PCMU and PCMA have static RTP payload numbers, 0 and 8, so they use the constructor that takes a
// number and are complete as they stand.
const Codec CodecList::PCMU("PCMU", 0, 8000);
const Codec CodecList::PCMA("PCMA", 8, 8000);
const Codec CodecList::H264 = Template("H264", 90000);
const Codec CodecList::H264_SVC = Template("H264-SVC", 90000);
const Codec CodecList::PCMU_WB = Template("PCMU-WB", 16000);
const Codec CodecList::PCMA_WB = Template("PCMA-WB", 16000);
// No octet-align here means the bandwidth-efficient payload format, which is the AMR default; the
// _OA templates differ only by asking for the octet-aligned one. The trailing "1" is the channel
// count.
const Codec CodecList::AMR = Template("AMR", 8000, "mode-change-capability=2; max-red=220", "1");
const Codec CodecList::AMR_WB =
    Template("AMR-WB", 16000, "mode-change-capability=2; max-red=220", "1");
const Codec CodecList::AMR_OA =
    Template("AMR", 8000, "octet-align=1; mode-change-capability=2; max-red=220", "1");
const Codec CodecList::AMR_WB_OA =
    Template("AMR-WB", 16000, "octet-align=1; mode-change-capability=2; max-red=220", "1");
const Codec CodecList::AMR_WB_PLUS = Template("AMR-WB+", 72000);
// Telephone events run on the clock of the audio stream they accompany, hence one template at 8000
// and one at 16000. Events 0-15 are the DTMF digits, star, pound and A to D.
const Codec CodecList::TELEPHONE_EVENT = Template("telephone-event", 8000, "0-15");
const Codec CodecList::TELEPHONE_EVENT_WB = Template("telephone-event", 16000, "0-15");
const Codec CodecList::T140 = Template("t140", 1000);
const Codec CodecList::RED = Template("red", 1000);
// The parameters are separated by ";" without a blank, while the AMR templates use "; ". A reader
// of these texts has to cope with both forms.
const Codec CodecList::EVS = Template("EVS", 16000, "br=9.6-24.4;bw=nb-swb", "1");

// ---------------------------------------------------------------------------------------
// Shared empty media.

thread_local SdpUtil::Medium SdpUtil::emptyMedium;

// Its codec list is built here, so that reading it later writes nothing into the shared
// object.
const SdpUtil::Medium SdpUtil::constEmptyMedium = [] {
  SdpUtil::Medium medium;
  // Called only for its effect of filling the list; the result is not needed. The finished object
  // is shared by all threads, so a first call made later through a const reference would be an
  // unsynchronised write.
  medium.codecs();
  return medium;
}();

namespace {

using Medium = resip::SdpContents::Session::Medium;

Medium& FreshEmptyMedium() {
  // Replacing the content drops whatever an earlier caller on this thread wrote into it. The
  // object stays the same, so a reference from an earlier miss now shows the emptied medium, and
  // two missed lookups on one thread return the same object. Do not hold such a reference across
  // another lookup.
  SdpUtil::emptyMedium = Medium();
  return SdpUtil::emptyMedium;
}

// Writable search behind the non-const getters. A hit refers to an element inside the body, so
// writes change the SDP itself and the reference lasts only as long as that element does. A miss
// gives scratch space, and writes to it never reach the body.
Medium& FindMedium(resip::SdpContents* sdp, const std::string& type, const char* method) {
  if (!sdp) {
    IMS_LOG(1, "%s: sdp content is null as mCandidateSdp was set as nullptr", method);
    return FreshEmptyMedium();
  }
  for (Medium& medium : sdp->session().media()) {
    // The first match wins; a second section of the same type is not reachable through this
    // lookup. The port is not examined, so a section rejected with port 0 is still returned.
    if (medium.name() == type) return medium;
  }
  return FreshEmptyMedium();
}

// Read-only twin of the search above. It returns the shared constant on a miss and therefore
// leaves the thread's emptyMedium untouched.
const Medium& FindMedium(const resip::SdpContents* sdp, const std::string& type,
                         const char* method) {
  if (!sdp) {
    IMS_LOG(1, "%s: sdp content is null as mCandidateSdp was set as nullptr", method);
    return SdpUtil::constEmptyMedium;
  }
  for (const Medium& medium : sdp->session().media()) {
    if (medium.name() == type) return medium;
  }
  return SdpUtil::constEmptyMedium;
}

}  // namespace

// Looks in the codec's attribute map first and falls back to the codec's own parameter text for
// "fmtp" only. An entry that exists but is empty still wins over the fallback. An empty result
// therefore means either absent or empty.
std::string sdpinternal::CodecAttributeValue(const Codec& codec, const std::string& attrName) {
  auto found = codec.formatParameters().find(attrName);
  if (found != codec.formatParameters().end()) return found->second.str();
  // Covers codecs that hold their parameters without an "fmtp" entry in the map. Without this,
  // their parameters would look absent to CodecGetParamter.
  if (attrName == Attribute::FMTP) return codec.parameters().str();
  return std::string();
}

SdpUtil::Medium& SdpUtil::getAudioMedium(resip::SdpContents* sdp) {
  return FindMedium(sdp, MediaType::AUDIO, "SdpUtil::getAudioMedium()");
}

const SdpUtil::Medium& SdpUtil::getAudioMedium(const resip::SdpContents* sdp) {
  return FindMedium(sdp, MediaType::AUDIO, "SdpUtil::getAudioMedium()");
}

SdpUtil::Medium& SdpUtil::getVideoMedium(resip::SdpContents* sdp) {
  return FindMedium(sdp, MediaType::VIDEO, "SdpUtil::getVideoMedium()");
}

const SdpUtil::Medium& SdpUtil::getVideoMedium(const resip::SdpContents* sdp) {
  return FindMedium(sdp, MediaType::VIDEO, "SdpUtil::getVideoMedium()");
}

SdpUtil::Medium& SdpUtil::getTextMedium(resip::SdpContents* sdp) {
  return FindMedium(sdp, MediaType::TEXT, "SdpUtil::getTextMedium()");
}

const SdpUtil::Medium& SdpUtil::getTextMedium(const resip::SdpContents* sdp) {
  return FindMedium(sdp, MediaType::TEXT, "SdpUtil::getTextMedium()");
}

// ---------------------------------------------------------------------------------------
// Directions.

SdpDirectionType SdpUtil::GetMediaDirection(const Medium& medium) {
  // The order decides when one level carries more than one direction attribute: sendonly beats
  // recvonly, then inactive, then sendrecv. Both passes below use the same order.
  static const struct {
    const std::string* name;
    SdpDirectionType direction;
  } kOrder[] = {
      {&Attribute::SENDONLY, SDP_DIRECTION_SENDONLY},
      {&Attribute::RECVONLY, SDP_DIRECTION_RECVONLY},
      {&Attribute::INACTIVE, SDP_DIRECTION_INACTIVE},
      {&Attribute::SENDRECV, SDP_DIRECTION_SENDRECV},
  };
  // Media level first, so that its own direction beats the session's.
  for (const auto& entry : kOrder) {
    // Example: the session says sendonly and the medium recvonly. This pass sees only the medium
    // and returns recvonly; the second pass alone would test sendonly first, find it through the
    // session and return that.
    if (medium.existsInMedium(*entry.name)) return entry.direction;
  }
  for (const auto& entry : kOrder) {
    // exists() also consults the session the medium belongs to, so this pass picks up a direction
    // given once for the whole body.
    if (medium.exists(*entry.name)) return entry.direction;
  }
  // SDP treats a missing direction attribute as sendrecv. The empty medium has no attributes and
  // no session, so it ends here as well.
  return SDP_DIRECTION_SENDRECV;
}

// A null body or one without audio yields sendrecv, not an error. Callers that must tell an absent
// medium from an active one have to check the medium itself.
SdpDirectionType SdpUtil::GetAudioDirection(resip::SdpContents* sdp) {
  return GetMediaDirection(getAudioMedium(sdp));
}

SdpDirectionType SdpUtil::GetAudioDirection(const resip::SdpContents* sdp) {
  return GetMediaDirection(getAudioMedium(sdp));
}

SdpDirectionType SdpUtil::GetTextDirection(resip::SdpContents* sdp) {
  return GetMediaDirection(getTextMedium(sdp));
}

SdpDirectionType SdpUtil::GetTextDirection(const resip::SdpContents* sdp) {
  return GetMediaDirection(getTextMedium(sdp));
}

SdpDirectionType SdpUtil::GetVideoDirection(resip::SdpContents* sdp) {
  const Medium& video = getVideoMedium(sdp);
  // Port 0 marks a rejected or disabled medium in SDP, and a newly constructed medium has port 0
  // too, so a null body, missing video and refused video all give the same answer.
  if (video.port() == 0) return SDP_DIRECTION_NONE;
  return GetMediaDirection(video);
}

// Reads the attributes without a port test, so absent video gives sendrecv here. The constness of
// the pointer selects the overload and with it the result for a medium at port 0.
SdpDirectionType SdpUtil::GetVideoDirection(const resip::SdpContents* sdp) {
  return GetMediaDirection(getVideoMedium(sdp));
}

// Mirrors a direction to the other party's view: what one side only sends, the other only
// receives. Applying it twice gives back any of the four real directions.
SdpDirectionType SdpUtil::ConvertMediaDirection(SdpDirectionType direction) {
  switch (direction) {
    case SDP_DIRECTION_INACTIVE:
      return SDP_DIRECTION_INACTIVE;
    case SDP_DIRECTION_SENDONLY:
      return SDP_DIRECTION_RECVONLY;
    case SDP_DIRECTION_RECVONLY:
      return SDP_DIRECTION_SENDONLY;
    default:
      // SDP_DIRECTION_NONE also lands here and becomes sendrecv, so a caller that cares about "no
      // direction" must test for it before converting.
      return SDP_DIRECTION_SENDRECV;
  }
}

// Returns the bare attribute name, without "a=". Inverse of the table in GetMediaDirection for the
// four real directions.
std::string SdpUtil::GetMediaDirectionAttr(SdpDirectionType direction) {
  switch (direction) {
    case SDP_DIRECTION_INACTIVE:
      return Attribute::INACTIVE;
    case SDP_DIRECTION_SENDONLY:
      return Attribute::SENDONLY;
    case SDP_DIRECTION_RECVONLY:
      return Attribute::RECVONLY;
    default:
      // No other value is passed; sendrecv is the SDP default direction.
      return Attribute::SENDRECV;
  }
}

// ---------------------------------------------------------------------------------------
// Media and attributes.

void SdpUtil::RemoveVideoMedium(Session& session) {
  // Removes every video section, not just the first. References obtained from getVideoMedium for
  // this session dangle afterwards, and the sections behind a removed one move up in position.
  session.media().remove_if(RemoveIfMediumExist(MediaType::VIDEO));
}

void SdpUtil::RemoveTextMedium(Session& session) {
  // Same effect for text: all matching sections go, and references into them become invalid.
  session.media().remove_if(RemoveIfMediumExist(MediaType::TEXT));
}

// Presence alone counts: the extension that the extmap names is not compared. A session-level
// extmap also makes this true, because exists() looks there too.
bool SdpUtil::CvoEnabled(const Medium& medium) { return medium.exists(Attribute::EXTMAP); }

// ---------------------------------------------------------------------------------------
// Codec parameters.

SdpUtil::Codec SdpUtil::CodecCreate(Codec codec, int payload, std::string parameters,
                                    std::string encodingParameters) {
  IMS_LOG(4, "%s", SDPUTIL_METHOD);
  // -1 keeps the number the given codec already has, for example 0 for CodecList::PCMU. The codec
  // is a by-value copy, so the shared template is never changed.
  if (payload != -1) codec.payloadType() = payload;
  if (!parameters.empty()) {
    // The fmtp line of a codec is written from its attribute map.
    codec.parameters() = parameters;
    // The map and parameters() must be set together. CodecAttributeValue reads the map first, so
    // updating only parameters() could leave an older "fmtp" entry in charge.
    codec.formatParameters()[Attribute::FMTP] = parameters;
  }
  // Empty means keep, as for the parameters above; neither text can be cleared through this
  // method.
  if (!encodingParameters.empty()) codec.encodingParameters() = encodingParameters;
  return codec;
}

// Returns the value of one parameter inside the named attribute, or an empty string when it is
// absent. Example: "br=9.6-24.4;bw=nb-swb" asked for "bw" splits into two pieces, and the second
// gives "nb-swb". Names are matched case-sensitively. A bare flag returns its own name, so a
// non-empty result means it is present.
std::string SdpUtil::CodecGetParamter(Codec codec, std::string paramName,
                                      std::string attrName) {
  std::string result;
  std::string text = sdpinternal::CodecAttributeValue(codec, attrName);
  if (text.empty()) return result;
  for (const std::string& piece : sdputil::split(text, ';')) {
    // The first equals sign separates name and value. Later ones belong to the value, such as the
    // base64 padding in a sprop-parameter-sets value.
    size_t equals = piece.find('=');
    if (equals == std::string::npos) {
      // A bare flag; a later piece with a value still replaces it.
      if (piece == paramName) result = piece;
      continue;
    }
    // Skips the blank that follows a semicolon. In the AMR template the piece " max-red=220"
    // starts at 1; its name ends before 8, which is where the equals sign stands.
    size_t start = piece.find_first_not_of(" \t");
    if (start == std::string::npos || piece.compare(start, paramName.size(), paramName) != 0) {
      continue;
    }
    // The whole name only: "br" must not take the value of "br-send".
    size_t after = piece.find_first_not_of(" \t", start + paramName.size());
    // Only blanks may stand between the name and the equals sign. For "br" against "br-send=5.9"
    // the next character is at 2 but the equals sign is at 7, so the piece is skipped; "br =5.9"
    // gives 3 for both and matches.
    if (after != equals) continue;
    result = piece.substr(equals + 1);
    IMS_LOG(2, "%s: paramName : %s, paramValue : %s", SDPUTIL_METHOD, paramName.c_str(),
            result.c_str());
    // The first piece with a value ends the search, so later duplicates are ignored.
    break;
  }
  return result;
}

// Returns level_idc as a number, or -1 when no six-character profile-level-id is found. Example:
// "42E01E" ends in "1E", which is 1*16+14 = 30, level 3.0.
int SdpUtil::GetH264ProfileLevel(const Codec& codec) {
  std::string value = CodecGetParamter(codec, CodecParamH264::PROFILE_LEVEL_ID, Attribute::FMTP);
  if (value.empty()) {
    std::string fmtp = sdpinternal::CodecAttributeValue(codec, Attribute::FMTP);
    // Second attempt by plain text search, for a name that does not begin its piece. In "96
    // profile-level-id=42E01E" the name is at 3, so the value starts at 3+16+1 = 20.
    size_t found = fmtp.find(CodecParamH264::PROFILE_LEVEL_ID);
    if (found != std::string::npos) {
      size_t start = found + CodecParamH264::PROFILE_LEVEL_ID.size() + 1;
      // substr throws when the start lies beyond the end, which happens when the text stops right
      // after the name. Starting exactly at the end is allowed and gives an empty value.
      if (start <= fmtp.size()) value = fmtp.substr(start, 6);
    }
  }
  if (value.size() != 6) {
    IMS_LOG(1, "%s: Failed to find profile level ID for this H.264 codec!", SDPUTIL_METHOD);
    return -1;
  }
  // The level_idc byte; reading stops at a character that is not hexadecimal.
  int level = 0;
  // Characters 0-1 are the profile and 2-3 the constraint flags; only 4 and 5 hold the level. Both
  // letter cases are accepted here.
  for (size_t i = 4; i < 6; ++i) {
    char c = value[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    // The digits read so far are kept: "42E01G" gives 1 and "42E0G1" gives 0. A malformed level
    // therefore does not produce -1.
    if (digit < 0) break;
    level = level * 16 + digit;
  }
  return level;
}
