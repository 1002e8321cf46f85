/*
 * Gives the users of SDP one set of words, template codecs, parameter-set records and static
 * helpers. The words and templates are only declared here; each has a single definition elsewhere,
 * so changing a spelling does not touch this header. The usual path starts with a medium lookup in
 * SdpUtil, goes on to the medium's direction or one of its codecs, and from there to a parameter
 * of that codec. The classes with deleted constructors cannot be instantiated and act as named
 * scopes. SdpUtil's declared state is the pair of empty media that stand in for a missing medium.
 */
#pragma once
// The SDP vocabulary (every word the system writes into or looks for in SDP), the template
// codecs of the catalogue, and the static helpers over parsed SDP that every SDP user shares.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "rutil/Data.h"

// Direction of a medium; -1 stands for "no direction" where an operation says so.
enum SdpDirectionType : int {
  // Not an SDP direction. ConvertMediaDirection and GetMediaDirectionAttr both treat it as
  // sendrecv, so test for it before calling them.
  SDP_DIRECTION_NONE = -1,
  // The values 0 to 3 read as two bits: 1 is send, 2 is receive, and 3 is both. SDP_DIRECTION_NONE
  // is -1 and has every bit set, so a bit test must rule it out first.
  SDP_DIRECTION_INACTIVE = 0,
  SDP_DIRECTION_SENDONLY = 1,
  SDP_DIRECTION_RECVONLY = 2,
  SDP_DIRECTION_SENDRECV = 3,
};

// First word of an m= line. The lookups and RemoveIfMediumExist compare it exactly with the
// medium's name, so case matters.
class MediaType {
 public:
  MediaType() = delete;
  static const std::string AUDIO;
  static const std::string VIDEO;
  static const std::string TEXT;
  static const std::string APPLICATION;
  static const std::string MESSAGE;
};

class TransportProtocolType {
 public:
  TransportProtocolType() = delete;
  // A placeholder, not a transport that SDP defines.
  static const std::string UNKNOWN;
  static const std::string UDP;
  static const std::string RTP_AVP;
  static const std::string RTP_AVPF;
  static const std::string RTP_SAVP;
  static const std::string RTP_SAVPF;
  static const std::string TCP;
  static const std::string TCP_RTP_AVP;
  // This word is also the beginning of TCP_TLS_RTP_SAVP, as UDP_TLS and DCCP_TLS are of their
  // longer forms. Compare whole words; a prefix test would confuse the two.
  static const std::string TCP_TLS;
  static const std::string UDP_TLS;
  static const std::string DCCP_TLS;
  static const std::string DCCP_TLS_RTP_SAVP;
  static const std::string UDP_TLS_RTP_SAVP;
  static const std::string TCP_TLS_RTP_SAVP;
};

// Attribute names as they stand after "a=", without the colon or the value.
class Attribute {
 public:
  Attribute() = delete;
  static const std::string CAT;
  static const std::string KEYWDS;
  static const std::string TOOL;
  static const std::string PTIME;
  static const std::string MAXPTIME;
  static const std::string RTPMAP;
  static const std::string EXTMAP;
  static const std::string RECVONLY;
  static const std::string SENDRECV;
  static const std::string SENDONLY;
  static const std::string INACTIVE;
  static const std::string ORIENT;
  static const std::string TYPE;
  static const std::string CHARSET;
  static const std::string SDPLANG;
  static const std::string LANG;
  static const std::string FRAMERATE;
  static const std::string QUALITY;
  // Doubles as the key under which a codec's attribute map holds its whole parameter text;
  // CodecCreate writes that entry and CodecAttributeValue reads it.
  static const std::string FMTP;
  static const std::string CURR;
  static const std::string DES;
  static const std::string CONF;
  static const std::string FRAMESIZE;
  static const std::string CANDIDATE;
  static const std::string CRYPTO;
  static const std::string IMAGEATTR;
  static const std::string RTCP_XR;
};

// Bandwidth modifiers of b= lines. AS counts kilobits per second, while RS and RR, the RTCP shares
// of senders and receivers, count bits per second, so the values cannot be compared directly.
class Bandwidth {
 public:
  Bandwidth() = delete;
  static const std::string AS;
  static const std::string RS;
  static const std::string RR;
};

// RFC 3611 words inside an "rtcp-xr" attribute.
class RtcpXr {
 public:
  RtcpXr() = delete;
  static const std::string PKT_LOSS_RLE;
  static const std::string PKT_DUP_RLE;
  static const std::string PKT_RCPT_TIMES;
  static const std::string RCVR_RTT;
  static const std::string STAT_SUMMARY;
  static const std::string VOIP_METRICS;
  // ALL and SENDER are the modes that may follow rcvr-rtt; the words from LOSS to HL are the flags
  // of stat-summary.
  static const std::string ALL;
  static const std::string SENDER;
  static const std::string LOSS;
  static const std::string DUP;
  static const std::string JITT;
  static const std::string TTL;
  static const std::string HL;
};

// Format parameters common to AMR and AMR-WB. The templates in CodecList write some of them as
// literal text, so a change of spelling has to be made in both places.
class CodecParamAmrAmrWb {
 public:
  CodecParamAmrAmrWb() = delete;
  static const std::string OCTET_ALIGN;
  static const std::string CRC;
  static const std::string ROBUST_SORTING;
  static const std::string INTERLEAVING;
  static const std::string CHANNELS;
  static const std::string MODE_SET;
  static const std::string MODE_CHANGE_PERIOD;
  static const std::string MODE_CHANGE_CAPABILITY;
  static const std::string MODE_CHANGE_NEIGHBOR;
  static const std::string MAX_RED;
};

// Two of these words are spelled as in CodecParamAmrAmrWb, but they are separate constants for a
// separate codec.
class CodecParamAmrWbPlus {
 public:
  CodecParamAmrWbPlus() = delete;
  static const std::string INTERLEAVING;
  static const std::string INT_DELAY;
  static const std::string CHANNELS;
};

class CodecParamPcmuPcmaWb {
 public:
  CodecParamPcmuPcmaWb() = delete;
  static const std::string MODE_SET;
};

class CodecParamEvs {
 public:
  CodecParamEvs() = delete;
  // The plain form applies to both directions, the -send and -recv forms to one. The three share a
  // prefix, so a lookup has to compare the whole name, as CodecGetParamter does.
  static const std::string BR;
  static const std::string BR_SEND;
  static const std::string BR_RECV;
  static const std::string BW;
  static const std::string BW_SEND;
  static const std::string BW_RECV;
  static const std::string CH_SEND;
  static const std::string CH_RECV;
  static const std::string DTX;
  static const std::string CH_AW_RECV;
  static const std::string HF_ONLY;
  static const std::string CMR;
  static const std::string MODE_SWITCH;
  static const std::string MAX_RED;
};

// H.264 and H.265 format parameters, and the two picture-size attributes.
class CodecParamH264 {
 public:
  CodecParamH264() = delete;
  // Six hexadecimal digits: two for the profile, two for the constraint flags and two for the
  // level. GetH264ProfileLevel reads the last two.
  static const std::string PROFILE_LEVEL_ID;
  static const std::string LEVEL_ID;
  static const std::string PROFILE_ID;
  static const std::string MAX_RECV_LEVEL;
  static const std::string MAX_MBPS;
  static const std::string MAX_SMBPS;
  static const std::string MAX_FS;
  static const std::string MAX_CPB;
  static const std::string MAX_DPB;
  static const std::string MAX_BR;
  static const std::string REDUNDANT_PIC_CAP;
  static const std::string SPROP_PARAMETER_SETS;
  static const std::string SPROP_LEVEL_PARAMETER_SETS;
  // The SPS, PPS and VPS words are the H.265 spelling; H.264 carries its sets in
  // SPROP_PARAMETER_SETS.
  static const std::string SPROP_PARAMETER_SPS_SETS;
  static const std::string SPROP_PARAMETER_PPS_SETS;
  static const std::string SPROP_PARAMETER_VPS_SETS;
  static const std::string USE_LEVEL_SRC_PARAMETER_SETS;
  static const std::string IN_BAND_PARAMETER_SETS;
  static const std::string LEVEL_ASYMMETRY_ALLOWED;
  static const std::string PACKETIZATION_MODE;
  static const std::string SPROP_INTERLEAVING_DEPTH;
  static const std::string SPROP_DEINT_BUF_REQ;
  static const std::string DEINT_BUF_CAP;
  static const std::string SPROP_INIT_BUF_TIME;
  static const std::string SPROP_MAX_DON_DIFF;
  static const std::string MAX_RCMD_NALU_SIZE;
  static const std::string SAR_UNDERSTOOD;
  static const std::string SAR_SUPPORTED;
  static const std::string IMAGE_ATTR;
  static const std::string FRAMESIZE;
};

// Parameters of the scalable H.264 payload format. Many are spelled as in CodecParamH264; the mst
// and remux words concern layers sent over more than one RTP session.
class CodecParamH264Svc {
 public:
  CodecParamH264Svc() = delete;
  static const std::string PROFILE_LEVEL_ID;
  static const std::string MAX_RECV_LEVEL;
  static const std::string MAX_RECV_BASE_LEVEL;
  static const std::string MAX_MBPS;
  static const std::string MAX_FS;
  static const std::string MAX_CPB;
  static const std::string MAX_DPB;
  static const std::string MAX_BR;
  static const std::string REDUNDANT_PIC_CAP;
  static const std::string IN_BAND_PARAMETER_SETS;
  static const std::string PACKETIZATION_MODE;
  static const std::string SPROP_INTERLEAVING_DEPTH;
  static const std::string DEINT_BUF_CAP;
  static const std::string SPROP_DEINT_BUF_REQ;
  static const std::string SPROP_INIT_BUF_TIME;
  static const std::string SPROP_MAX_DON_DIFF;
  static const std::string MAX_RCMD_NALU_SIZE;
  static const std::string MST_MODE;
  static const std::string SPROP_MST_CSDON_ALWAYS_PRESENT;
  static const std::string SPROP_MST_REMUX_BUF_SIZE;
  static const std::string SPROP_REMUX_BUF_REQ;
  static const std::string REMUX_BUF_CAP;
  static const std::string SPROP_REMUX_INIT_BUF_TIME;
  static const std::string SPROP_MST_MAX_DON_DIFF;
  static const std::string SCALABLE_LAYER_ID;
};

class CodecParamH263 {
 public:
  CodecParamH263() = delete;
  static const std::string PROFILE;
  static const std::string LEVEL;
  static const std::string QCIF;
};

// profile_idc as two upper-case hexadecimal digits.
class H264ProfileIdc {
 public:
  H264ProfileIdc() = delete;
  // Equal to BASELINE, and the intra profiles equal their non-intra forms in the same way. Looking
  // a name up from the digits is therefore ambiguous without the constraint flags.
  static const std::string CONSTRAINED_BASELINE;
  static const std::string BASELINE;
  static const std::string MAIN;
  static const std::string EXTENDED;
  static const std::string HIGH;
  static const std::string HIGH_10;
  static const std::string HIGH_422;
  static const std::string HIGH_444_PREDICTIVE;
  static const std::string HIGH_10_INTRA;
  static const std::string HIGH_422_INTRA;
  static const std::string HIGH_444_INTRA;
  static const std::string CAVLC_444_INTRA;
};

// level_idc as two upper-case hexadecimal digits (ten times the level).
class H264ProfileLevel {
 public:
  H264ProfileLevel() = delete;
  // Upper-case text, so compare numbers when the other side may write lower case.
  // GetH264ProfileLevel returns such a number: 30 stands for L_3_0.
  static const std::string L_1_0;
  static const std::string L_1_1;
  static const std::string L_1_2;
  static const std::string L_1_3;
  static const std::string L_2_0;
  static const std::string L_2_1;
  static const std::string L_2_2;
  static const std::string L_3_0;
  static const std::string L_3_1;
  static const std::string L_3_2;
  static const std::string L_4_0;
  static const std::string L_4_1;
  static const std::string L_4_2;
  static const std::string L_5_0;
  static const std::string L_5_1;
  static const std::string L_5_2;
};

// Template codecs of the catalogue; a payload number of -1 is left for the creator.
class CodecList {
 public:
  using Codec = resip::SdpContents::Session::Codec;
  CodecList() = delete;
  // This one and PCMA already carry their static payload numbers. The templates are const and
  // shared, so take a copy through CodecCreate to set a number or other parameters.
  static const Codec PCMU;
  static const Codec PCMA;
  static const Codec H264;
  static const Codec H264_SVC;
  static const Codec PCMU_WB;
  static const Codec PCMA_WB;
  static const Codec AMR;
  static const Codec AMR_WB;
  // The _OA forms add octet-align=1 to the otherwise equal AMR and AMR_WB parameters.
  static const Codec AMR_OA;
  static const Codec AMR_WB_OA;
  static const Codec AMR_WB_PLUS;
  static const Codec TELEPHONE_EVENT;
  static const Codec TELEPHONE_EVENT_WB;
  static const Codec T140;
  static const Codec RED;
  static const Codec EVS;
};

// One H.264 sequence parameter set, field per syntax element. The signed elements hold
// their unsigned Exp-Golomb code number.
struct H264Sps {
  // H.264 allows up to 255 entries in the picture order count cycle.
  static constexpr int kMaxRefFramesInPocCycle = 255;

  int forbidden_zero_bit = 0;
  int nal_ref_idc = 0;
  // An H.264 sequence parameter set has type 7, held in the low five bits of the first byte.
  int nal_unit_type = 0;
  int profile_idc = 0;
  int constraint_set0_flag = 0;
  int constraint_set1_flag = 0;
  int constraint_set2_flag = 0;
  int constraint_set3_flag = 0;
  int constraint_set4_flag = 0;
  int constraint_set5_flag = 0;
  int reserved_zero_2bits = 0;
  // Ten times the level: 31 is level 3.1. H265Sps uses another scale.
  int level_idc = 0;
  int seq_parameter_set_id = 0;
  // 0 is monochrome, 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4. The value also sets the unit of the
  // cropping offsets.
  int chroma_format_idc = 0;
  int separate_colour_plane_flag = 0;
  // Stored as coded, less 8: 0 means 8-bit samples and 2 means 10-bit.
  int bit_depth_luma_minus8 = 0;
  int bit_depth_chroma_minus8 = 0;
  int qpprime_y_zero_transform_bypass_flag = 0;
  int seq_scaling_matrix_present_flag = 0;
  // One flag per scaling list, index 0 to 11. H.264 sends all twelve only for 4:4:4 and eight
  // otherwise.
  int seq_scaling_list_present_flag[12] = {};
  // Stored less 4: 0 means frame numbers wrap at 2^4 = 16.
  int log2_max_frame_num_minus4 = 0;
  // Selects which fields below are present in the stream: type 0 uses the lsb length, type 1 the
  // offsets and the cycle, type 2 none of them.
  int pic_order_cnt_type = 0;
  int log2_max_pic_order_cnt_lsb_minus4 = 0;
  int delta_pic_order_always_zero_flag = 0;
  // A signed element kept as its code number. Odd numbers are positive and even ones negative: 1
  // is 1, 2 is -1, 3 is 2 and 4 is -2. Convert before doing arithmetic with it.
  int offset_for_non_ref_pic = 0;
  int offset_for_top_to_bottom_field = 0;
  int num_ref_frames_in_pic_order_cnt_cycle = 0;
  // Only the first num_ref_frames_in_pic_order_cnt_cycle entries carry meaning, and that count
  // must not exceed the array size. The entries are code numbers as well.
  int offset_for_ref_frame[kMaxRefFramesInPocCycle] = {};
  int max_num_ref_frames = 0;
  int gaps_in_frame_num_value_allowed_flag = 0;
  // Width in macroblocks of 16 samples, less one: 79 means 80*16 = 1280 before cropping.
  int pic_width_in_mbs_minus1 = 0;
  // Height in map units, less one. With frame_mbs_only_flag 1 a unit is 16 rows, so 67 means 68*16
  // = 1088; with 0 a unit covers 32 rows of the frame.
  int pic_height_in_map_units_minus1 = 0;
  int frame_mbs_only_flag = 0;
  int mb_adaptive_frame_field_flag = 0;
  int direct_8x8_inference_flag = 0;
  // The four offsets below apply only when this is 1.
  int frame_cropping_flag = 0;
  int frame_crop_left_offset = 0;
  int frame_crop_right_offset = 0;
  int frame_crop_top_offset = 0;
  // Counted in chroma-dependent units, not samples. For 4:2:0 with frame_mbs_only_flag 1 a unit is
  // 2 rows, so 4 removes 8 rows and turns 1088 into 1080.
  int frame_crop_bottom_offset = 0;
  int vui_parameters_present_flag = 0;
  // A single bit can only be 0 or 1, so -1 shows that no value has been stored yet.
  int rbsp_stop_one_bit = -1;
};

// The leading fields of one H.265 sequence parameter set.
struct H265Sps {
  int forbidden_zero_bit = 0;
  // Six bits wide in H.265, where a sequence parameter set has type 33.
  int nal_unit_type = 0;
  // Low five bits of nuh_layer_id and nuh_temporal_id_plus1, read as one number.
  int layer_temporal = 0;
  int general_profile_idc = 0;
  // Thirty times the level, not ten: level 3.1 is 93 here and 31 in H264Sps.
  int general_level_idc = 0;
  int sps_seq_parameter_set_id = 0;
  int chroma_format_idc = 0;
  int separate_colour_plane_flag = 0;
  // Already in luma samples, so no macroblock factor and no "plus one" as in H264Sps.
  int pic_width_in_luma_samples = 0;
  int pic_height_in_luma_samples = 0;
  int conformance_window_flag = 0;
  // The window offsets count chroma units: in 4:2:0 each step is 2 luma samples, so a bottom
  // offset of 4 cuts 1088 rows to 1080. They apply only when conformance_window_flag is 1.
  int conf_win_left_offset = 0;
  int conf_win_right_offset = 0;
  int conf_win_top_offset = 0;
  int conf_win_bottom_offset = 0;
  // Starts at -1 while the other fields start at 0, so a stored zero can be told from an untouched
  // record.
  int reserved = -1;
};

// True for a medium of the media type it was built with.
class RemoveIfMediumExist {
 public:
  explicit RemoveIfMediumExist(std::string mediaType) : mMediaType(std::move(mediaType)) {}
  bool operator()(const resip::SdpContents::Session::Medium& medium) const {
    // The medium's name is a resip::Data, so the comparison goes through a C string. It is
    // case-sensitive.
    return medium.name() == mMediaType.c_str();
  }

 private:
  // An owned copy, because list algorithms may copy the predicate and it must not depend on the
  // caller's string.
  std::string mMediaType;
};

class SdpUtil {
 public:
  using Medium = resip::SdpContents::Session::Medium;
  using Codec = resip::SdpContents::Session::Codec;
  using Session = resip::SdpContents::Session;

  SdpUtil() = delete;

  // What a lookup returns when the medium is absent. The non-const form is made empty
  // again by every lookup that returns it, so a write into it never reaches a later
  // lookup; it is per thread.
  static thread_local Medium emptyMedium;
  // Shared by all threads and never written after construction.
  static const Medium constEmptyMedium;

  // Medium lookups: the first medium of the type, or the empty medium of the form.
  static Medium& getAudioMedium(resip::SdpContents* sdp);
  // The constness of the pointer picks the overload. Passing a non-const body just to read selects
  // the writable form, and a miss then clears this thread's emptyMedium; pass a const pointer when
  // only reading.
  static const Medium& getAudioMedium(const resip::SdpContents* sdp);
  static Medium& getVideoMedium(resip::SdpContents* sdp);
  static const Medium& getVideoMedium(const resip::SdpContents* sdp);
  static Medium& getTextMedium(resip::SdpContents* sdp);
  static const Medium& getTextMedium(const resip::SdpContents* sdp);

  // Directions.
  static SdpDirectionType GetMediaDirection(const Medium& medium);
  static SdpDirectionType GetAudioDirection(resip::SdpContents* sdp);
  static SdpDirectionType GetAudioDirection(const resip::SdpContents* sdp);
  static SdpDirectionType GetTextDirection(resip::SdpContents* sdp);
  static SdpDirectionType GetTextDirection(const resip::SdpContents* sdp);
  // -1 when the video medium's port is 0 (an absent one included).
  static SdpDirectionType GetVideoDirection(resip::SdpContents* sdp);
  // Has no port test, unlike the overload above.
  static SdpDirectionType GetVideoDirection(const resip::SdpContents* sdp);
  static SdpDirectionType ConvertMediaDirection(SdpDirectionType direction);
  static std::string GetMediaDirectionAttr(SdpDirectionType direction);

  // Media and attributes.
  static void RemoveVideoMedium(Session& session);
  // Invalidates references to the removed text sections, as RemoveVideoMedium does for video.
  static void RemoveTextMedium(Session& session);
  static bool CvoEnabled(const Medium& medium);

  // Codec parameters.
  static Codec CodecCreate(Codec codec, int payload, std::string parameters,
                           std::string encodingParameters);
  // Empty when the parameter is absent or has an empty value; a bare flag yields its own name.
  static std::string CodecGetParamter(Codec codec, std::string paramName,
                                      std::string attrName);
  // A return of 0 is possible for a malformed level, so -1 is not the only value that is no real
  // level.
  static int GetH264ProfileLevel(const Codec& codec);

  // SDES crypto attribute fields; each takes the value after "crypto:".
  static unsigned int GetCryptoTag(resip::Data& value);
  // The value follows RFC 4568: tag, suite, then method:key|lifetime|MKI:length, as in "1
  // AES_CM_128_HMAC_SHA1_80 inline:key|2^20|1:4". The parameter is a non-const reference, so a
  // temporary or a const Data cannot be passed.
  static std::string GetCryptoSuite(resip::Data& value);
  static std::string GetCryptoKeyMethod(resip::Data& value);
  static std::string GetCryptoKeyValue(resip::Data& value);
  static std::string GetCryptoKey(resip::Data& value);
  static uint32_t GetCryptoTTL(resip::Data& value);
  static unsigned int GetCryptoMKI(resip::Data& value);
  static unsigned int GetCryptoMKILength(resip::Data& value);

  // Capability negotiation (tcap, acap, pcfg).
  static bool ParseMediaCapability(const Medium& medium, std::map<int, std::string>& tcap,
                                   std::map<int, std::string>& acap,
                                   std::map<int, std::string>& pcfg);
  // A pcfg refers to capabilities by number: t=1 a=2 names tcap 1 and acap 2. The outputs are
  // therefore indexes, not the capability text.
  static bool ParseMediaCapabilityCfg(std::string cfg, int& tcapIndex,
                                      std::vector<int>& acapIndexes);

  // Bit-level readers of the parameter-set decoders.
  static void ConvetCharArrayToBoolVector(const char* data, int length,
                                          std::vector<bool>& bits);
  // An Exp-Golomb code has as many leading zeros as bits after its first 1: 00101 is 5 less 1,
  // code number 4, in 5 bits. The bit vector is passed by value, so each call copies it.
  static void ExpGolombCodingDecode(std::vector<bool> bits, int start, int& value,
                                    int& length);
  static unsigned int GetBitValue(std::vector<bool> bits, int start, int count);

  // EVS format parameters; the key includes its "=".
  static void GetEvsRate(const std::string& fmtp, const std::string& key, float& low,
                         float& high, const std::string& defaultValue);
  // With the "=" in the key, "bw=" cannot be found inside "bw-send=" or "bw-recv=".
  static void GetEvsBw(const std::string& fmtp, const std::string& key, std::string& value,
                       const std::string& defaultValue);
  static void GetEvsChAwRecv(const std::string& fmtp, const std::string& key, short& value,
                             const short& defaultValue);
  static std::string GetEvsCodecName(Codec codec);

  // RTCP-XR.
  static bool IsSupportRtcpXr(Medium& medium, bool localSupport);
  static bool IsSupportRtcpXr(const Medium& medium, bool localSupport);
  static int GetStatFlag(resip::Data& value);
  static int GetStatFlag(const resip::Data& value);

  // Parameter sets and picture sizes.
  static H264Sps DecodeSps(const unsigned char* data, int length);
  static H265Sps DecodeSpsH265(const unsigned char* data, int length);
  static bool GetH264Resolution(const Codec& codec, int& width, int& height, int mno);
  static bool GetH265Resolution(const Codec& codec, int& width, int& height, int mno);
  // The VPS output concerns H.265 only; H.264 has no such parameter set.
  static void GetParameterSets(const Codec& codec, std::string& sps, std::string& pps,
                               std::string& vps);
  // The outputs come before the text here, the reverse of GetH264Resolution, where the codec is
  // first.
  static void GetFrameSize(int& width, int& height, const std::string& value);
  static void GetFrameSizeByImageAttr(int& width, int& height, const std::string& value);
  static void GetFrameSizeByProfile(std::string name, int& width, int& height);
  static int GetFrameSizeNameByResolution(int width, int height);
};
