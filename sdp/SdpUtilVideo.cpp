// H.264 and H.265 sequence parameter sets and picture sizes of video codecs.
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "sdp/SdpUtilInternal.h"
#include "sdp/sdputil.h"

namespace {

// Sequential reader over the bit vector that stops for good at the first read the data
// cannot hold, so that a malformed set never reads past its end.
class BitReader {
 public:
  // The position counts bits, not bytes. The whole buffer is expanded into mBits here, so the
  // bytes behind data are needed no longer than the constructor runs.
  BitReader(const unsigned char* data, int length, int position) : mPosition(position) {
    SdpUtil::ConvetCharArrayToBoolVector(reinterpret_cast<const char*>(data), length, mBits);
  }

  // Reads a fixed-width field and moves on by count bits. On failure neither out nor the position
  // changes, so a field the data could not supply keeps the value its struct started with. The
  // decoders rely on this when they return a partly filled set.
  bool Bits(int count, int& out) {
    unsigned int value = 0;
    if (!mOk || !sdpinternal::BitValue(mBits, mPosition, count, value)) return Fail();
    out = static_cast<int>(value);
    mPosition += count;
    return true;
  }

  // Reads a variable-length field. In Exp-Golomb coding n zero bits are followed by a 1 and n more
  // bits, and the value is 2^n - 1 plus those last bits: 1 reads as 0, 011 as 2, and 000010100 as
  // 15 + 4 = 19. The position moves by the length of the whole code, because the next field starts
  // right behind it.
  bool Ue(int& out) {
    int value = 0;
    int length = 0;
    if (!mOk || !sdpinternal::ExpGolomb(mBits, mPosition, value, length)) return Fail();
    out = value;
    mPosition += length;
    return true;
  }

  // Moves to an absolute bit position. mOk is not reset, so after a failed read the reader stays
  // stopped wherever it is moved.
  void Seek(int position) { mPosition = position; }

 private:
  // The failure has to stick: once a field of unknown length could not be read, the place of
  // everything behind it is unknown too.
  bool Fail() {
    mOk = false;
    return false;
  }

  std::vector<bool> mBits;
  int mPosition;
  bool mOk = true;
};

// Profiles whose sequence parameter set carries the chroma format, bit depth and scaling fields
// right after its id. The answer decides how the following bits are split, so a wrong one would
// shift every later field, the picture size included.
bool IsHighProfile(int profileIdc) {
  switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// Operator 33 is not in this group: GetH264Resolution adds it for the SPS step alone, and it gets
// neither the VGA default there nor special treatment in GetH265Resolution.
bool IsChinaOperator(int mno) { return mno == 9 || mno == 16 || mno == 17; }

// The four picture sizes (either orientation) that those operators take from an SPS.
bool IsChinaSize(long long width, long long height) {
  return (width == 240 && height == 320) || (width == 320 && height == 240) ||
         (width == 480 && height == 640) || (width == 640 && height == 480);
}

// Largest side of any picture the standards allow (sqrt(8 * MaxFS) of the highest levels):
// a size beyond it comes from a damaged set and counts as unknown.
constexpr long long kMaxH264WidthInMbs = 1055;
// Counted in luma samples, with sqrt(8 * 35651584) = 16888.2 rounded down. The H.264 limit above
// counts macroblocks of 16 samples instead, so its 1055 stands for 16880.
constexpr long long kMaxH265Side = 16888;

std::string FmtpParam(const SdpUtil::Codec& codec, const std::string& name) {
  return SdpUtil::CodecGetParamter(codec, name, Attribute::FMTP);
}

bool HasAttribute(const SdpUtil::Codec& codec, const std::string& name) {
  return codec.formatParameters().count(name) != 0;
}

// Needs the attribute to be present; each caller here tests HasAttribute first.
std::string AttributeText(const SdpUtil::Codec& codec, const std::string& name) {
  return codec.formatParameters().at(name).str();
}

// The result is binary and may contain zero bytes, so its length must come from size(), not from a
// search for a terminator.
std::string Base64Decode(const std::string& text) {
  return resip::Data(text).base64decode().str();
}

// The pointer belongs to data and is valid only while that string lives unchanged.
const unsigned char* Bytes(const std::string& data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Decoders.

H264Sps SdpUtil::DecodeSps(const unsigned char* data, int length) {
  // Every exit returns the set as filled so far, with no separate error result. rbsp_stop_one_bit
  // is assigned only after the last field was read, which is how GetH264Resolution tells a
  // complete decode from one that ended early.
  H264Sps sps;
  BitReader reader(data, length, 0);
  // The order of the calls is the order of the fields in the stream, and || stops at the first
  // failure. The data starts at the NAL header, without a start code: the bytes 67 42 80 0C give
  // forbidden bit 0, reference idc 3, type 7, profile 66, constraint_set0_flag 1 and level 12.
  if (!reader.Bits(1, sps.forbidden_zero_bit) || !reader.Bits(2, sps.nal_ref_idc) ||
      !reader.Bits(5, sps.nal_unit_type) || !reader.Bits(8, sps.profile_idc) ||
      !reader.Bits(1, sps.constraint_set0_flag) || !reader.Bits(1, sps.constraint_set1_flag) ||
      !reader.Bits(1, sps.constraint_set2_flag) || !reader.Bits(1, sps.constraint_set3_flag) ||
      !reader.Bits(1, sps.constraint_set4_flag) || !reader.Bits(1, sps.constraint_set5_flag) ||
      !reader.Bits(2, sps.reserved_zero_2bits) || !reader.Bits(8, sps.level_idc) ||
      !reader.Ue(sps.seq_parameter_set_id)) {
    return sps;
  }
  if (sps.forbidden_zero_bit == 1) {
    IMS_LOG(1, "%s: forbidden_zero_bit is 1. error", SDPUTIL_METHOD);
    return sps;
  }
  if (sps.nal_unit_type != 6 && sps.nal_unit_type != 7) {
    IMS_LOG(1, "%s: only support nal_unit_type 6 or 7", SDPUTIL_METHOD);
    return sps;
  }

  if (IsHighProfile(sps.profile_idc)) {
    if (!reader.Ue(sps.chroma_format_idc)) return sps;
    // This bit exists in the stream only for chroma format 3 (4:4:4); reading it for another
    // format would misplace all fields behind it.
    if (sps.chroma_format_idc == 3 && !reader.Bits(1, sps.separate_colour_plane_flag)) {
      return sps;
    }
    if (!reader.Ue(sps.bit_depth_luma_minus8) || !reader.Ue(sps.bit_depth_chroma_minus8) ||
        !reader.Bits(1, sps.qpprime_y_zero_transform_bypass_flag) ||
        !reader.Bits(1, sps.seq_scaling_matrix_present_flag)) {
      return sps;
    }
    if (sps.seq_scaling_matrix_present_flag == 1) {
      // With 4:4:4 there are six 8x8 lists instead of two beside the six 4x4 ones, hence 12 flags
      // instead of 8. The contents of a list are not parsed, so the first flag that is set ends
      // decoding before the picture size is reached.
      const int lists = sps.chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (!reader.Bits(1, sps.seq_scaling_list_present_flag[i])) return sps;
        if (sps.seq_scaling_list_present_flag[i] == 1) {
          IMS_LOG(1, "%s: not supported seq_scaling_list_present_flag decoding", SDPUTIL_METHOD);
          return sps;
        }
      }
    }
  }

  if (!reader.Ue(sps.log2_max_frame_num_minus4) || !reader.Ue(sps.pic_order_cnt_type)) {
    return sps;
  }
  // Type 0 and type 1 each bring their own fields; any other value adds none, and reading goes on
  // with the reference frame count.
  if (sps.pic_order_cnt_type == 0) {
    if (!reader.Ue(sps.log2_max_pic_order_cnt_lsb_minus4)) return sps;
  } else if (sps.pic_order_cnt_type == 1) {
    if (!reader.Bits(1, sps.delta_pic_order_always_zero_flag) ||
        !reader.Ue(sps.offset_for_non_ref_pic) || !reader.Ue(sps.offset_for_top_to_bottom_field) ||
        !reader.Ue(sps.num_ref_frames_in_pic_order_cnt_cycle)) {
      return sps;
    }
    // The count comes from the peer and drives the writes into offset_for_ref_frame, so it is
    // checked before the loop. A count equal to the maximum is still accepted.
    const int cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
    if (cycle < 0 || cycle > H264Sps::kMaxRefFramesInPocCycle) {
      IMS_LOG(1, "%s: num_ref_frames_in_pic_order_cnt_cycle %d out of range", SDPUTIL_METHOD,
              cycle);
      return sps;
    }
    for (int i = 0; i < cycle; ++i) {
      if (!reader.Ue(sps.offset_for_ref_frame[i])) return sps;
    }
  }

  // The picture size is coded in units of 16 luma samples, less one. In the catalogue's SPS
  // 6742800CDA0507E806D0A135 the codes 000010100 and 0001111 read as 19 and 14, that is 20 x 15
  // macroblocks or 320x240.
  if (!reader.Ue(sps.max_num_ref_frames) ||
      !reader.Bits(1, sps.gaps_in_frame_num_value_allowed_flag) ||
      !reader.Ue(sps.pic_width_in_mbs_minus1) || !reader.Ue(sps.pic_height_in_map_units_minus1) ||
      !reader.Bits(1, sps.frame_mbs_only_flag)) {
    return sps;
  }
  if (sps.frame_mbs_only_flag == 0 && !reader.Bits(1, sps.mb_adaptive_frame_field_flag)) {
    return sps;
  }
  if (!reader.Bits(1, sps.direct_8x8_inference_flag) ||
      !reader.Bits(1, sps.frame_cropping_flag)) {
    return sps;
  }
  if (sps.frame_cropping_flag == 1 &&
      (!reader.Ue(sps.frame_crop_left_offset) || !reader.Ue(sps.frame_crop_right_offset) ||
       !reader.Ue(sps.frame_crop_top_offset) || !reader.Ue(sps.frame_crop_bottom_offset))) {
    return sps;
  }
  if (!reader.Bits(1, sps.vui_parameters_present_flag)) return sps;
  // The set has its picture size by now, but returns without a stop bit. The 320x240 sets in
  // VshSdpCreator's catalogue end here, while the 176x144 ones have no VUI and go on to read a
  // stop bit of 1.
  if (sps.vui_parameters_present_flag == 1) {
    IMS_LOG(1, "%s: not supported vui decoding", SDPUTIL_METHOD);
    return sps;
  }
  int stop = 0;
  if (reader.Bits(1, stop)) sps.rbsp_stop_one_bit = stop;
  return sps;
}

// Unlike DecodeSps, this mixes fixed bit positions with sequential reading: everything up to the
// level is found by Seek, and only from bit 176 on does each field follow the one before. The data
// must therefore have exactly the assumed layout. There is no success flag; the caller judges the
// result by the size it holds.
H265Sps SdpUtil::DecodeSpsH265(const unsigned char* data, int length) {
  H265Sps sps;
  // Fixed positions: the 4-byte start code first, one sub-layer, and the three
  // emulation-prevention bytes of the usual profile, tier and level part.
  BitReader reader(data, length, 32);
  if (!reader.Bits(1, sps.forbidden_zero_bit) || !reader.Bits(6, sps.nal_unit_type)) return sps;
  // The 6-bit layer id straddles the two header bytes. Bit 39, its top bit, is skipped, and the
  // byte read here holds the other five bits and the three of the temporal id plus one. A value of
  // 1 thus means those layer bits are 0 and the sub-layer is the first.
  reader.Seek(40);
  if (!reader.Bits(8, sps.layer_temporal)) return sps;
  // Behind the two header bytes, bits 48 to 55 hold the parameter set id, sub-layer count and
  // nesting flag, and bits 56 to 58 the profile space and tier. The five profile bits come next.
  reader.Seek(59);
  if (!reader.Bits(5, sps.general_profile_idc)) return sps;
  // The level would start at bit 144: 64 + 32 compatibility bits + 48 constraint bits. The three
  // inserted bytes move it by 24 to 168.
  reader.Seek(168);
  if (!reader.Bits(8, sps.general_level_idc)) return sps;
  if (sps.forbidden_zero_bit == 1) {
    IMS_LOG(1, "%s: forbidden_zero_bit is 1. error", SDPUTIL_METHOD);
    return sps;
  }
  // An SPS (type 33) of the base layer and first temporal sub-layer only.
  if (sps.nal_unit_type != 33 || sps.layer_temporal != 1) {
    IMS_LOG(1, "%s: only support nal_ref_idc is 33 & nal_unit_type is 1 for H265",
            SDPUTIL_METHOD);
    return sps;
  }
  reader.Seek(176);
  if (!reader.Ue(sps.sps_seq_parameter_set_id) || !reader.Ue(sps.chroma_format_idc)) return sps;
  if (sps.chroma_format_idc == 3 && !reader.Bits(1, sps.separate_colour_plane_flag)) return sps;
  if (!reader.Ue(sps.pic_width_in_luma_samples) ||
      !reader.Ue(sps.pic_height_in_luma_samples) ||
      !reader.Bits(1, sps.conformance_window_flag)) {
    return sps;
  }
  if (sps.conformance_window_flag == 1) {
    if (!reader.Ue(sps.conf_win_left_offset) || !reader.Ue(sps.conf_win_right_offset) ||
        !reader.Ue(sps.conf_win_top_offset)) {
      return sps;
    }
    // The result can be ignored because nothing is read after this field; the set is returned
    // either way.
    reader.Ue(sps.conf_win_bottom_offset);
  }
  return sps;
}

// ---------------------------------------------------------------------------------------
// Picture sizes.

bool SdpUtil::GetH264Resolution(const Codec& codec, int& width, int& height, int mno) {
  // Sources are tried in a fixed order: imageattr, the SPS, framesize, then a default. An
  // imageattr is final even if no size could be read from it: the method then returns false with
  // 0x0 and does not look at the others.
  if (HasAttribute(codec, Attribute::IMAGEATTR)) {
    GetFrameSizeByImageAttr(width, height, AttributeText(codec, Attribute::IMAGEATTR));
    IMS_LOG(2, "%s: width : %d, height : %d", SDPUTIL_METHOD, width, height);
    return width != 0 || height != 0;
  }

  std::string sprop = FmtpParam(codec, CodecParamH264::SPROP_PARAMETER_SETS);
  std::vector<std::string> sets = sdputil::split(sprop, ',');
  // Exactly one SPS and one PPS are expected. A missing parameter or a longer list skips the SPS
  // step and goes on to framesize.
  if (sets.size() != 2) {
    IMS_LOG(1, "%s: unknown sprop-parameter-sets : %s", SDPUTIL_METHOD, sprop.c_str());
  } else {
    std::string spsBytes = Base64Decode(sets[0]);
    std::string ppsBytes = Base64Decode(sets[1]);
    (void)ppsBytes;
    H264Sps sps = DecodeSps(Bytes(spsBytes), static_cast<int>(spsBytes.size()));
    // Widened before the addition, so that a field holding the largest int does not overflow; the
    // products with 16 below are long long for the same reason.
    const long long mbWidth = static_cast<long long>(sps.pic_width_in_mbs_minus1) + 1;
    const long long mbHeight = static_cast<long long>(sps.pic_height_in_map_units_minus1) + 1;
    IMS_LOG(2, "%s: sps decoded width: %lld", SDPUTIL_METHOD, mbWidth);
    IMS_LOG(2, "%s: sps decoded height: %lld", SDPUTIL_METHOD, mbHeight);

    // For these operators the step always ends the search. 320x240 is taken as it is, while
    // 1280x720, or a set that failed to decode, becomes 480x640; neither the stop bit nor
    // framesize is consulted.
    if (IsChinaOperator(mno) || mno == 33) {
      if (IsChinaSize(mbWidth * 16, mbHeight * 16)) {
        IMS_LOG(2, "%s: set resolution from sps", SDPUTIL_METHOD);
        width = static_cast<int>(mbWidth * 16);
        height = static_cast<int>(mbHeight * 16);
      } else {
        IMS_LOG(2, "%s: set default resolution", SDPUTIL_METHOD);
        width = 480;
        height = 640;
      }
      return true;
    }

    // The upper bound also keeps the conversion to int exact, since 1055 * 16 is 16880.
    const bool plausible = mbWidth >= 1 && mbHeight >= 1 && mbWidth <= kMaxH264WidthInMbs &&
                           mbHeight <= kMaxH264WidthInMbs;
    if (plausible && sps.rbsp_stop_one_bit == 1) {
      width = static_cast<int>(mbWidth * 16);
      height = static_cast<int>(mbHeight * 16);
      return true;
    }
    // Accepts a set whose decoding ended before the stop bit, as it does at a VUI. At least two
    // macroblocks each way means that both coded fields were above 0. A stop bit read as 0
    // satisfies neither branch and leads on to framesize.
    if (plausible && sps.rbsp_stop_one_bit == -1 && mbWidth >= 2 && mbHeight >= 2) {
      IMS_LOG(2, "%s: rbsp_stop_one_bit is absent but width/height is greater than 0 so use them.",
              SDPUTIL_METHOD);
      width = static_cast<int>(mbWidth * 16);
      height = static_cast<int>(mbHeight * 16);
      return true;
    }
    IMS_LOG(1, "%s: fail to decode sprop-parameter-sets : %d", SDPUTIL_METHOD,
            sps.rbsp_stop_one_bit);
  }

  if (HasAttribute(codec, Attribute::FRAMESIZE)) {
    GetFrameSize(width, height, AttributeText(codec, Attribute::FRAMESIZE));
    IMS_LOG(2, "%s: width : %d, height : %d", SDPUTIL_METHOD, width, height);
    return true;
  }
  // The outputs are usable here too; false tells the caller that the size is a default and was not
  // taken from the codec.
  if (IsChinaOperator(mno)) {
    IMS_LOG(2, "%s: China Default : VGA", SDPUTIL_METHOD);
    width = 480;
    height = 640;
  } else {
    width = 240;
    height = 320;
  }
  return false;
}

// Uses the same order of sources as GetH264Resolution, with other rules in between: a missing SPS
// gives 480x640 and true at once, without a look at framesize, and false is left for an imageattr
// without a size or for an unusable SPS with no framesize behind it.
bool SdpUtil::GetH265Resolution(const Codec& codec, int& width, int& height, int mno) {
  if (HasAttribute(codec, Attribute::IMAGEATTR)) {
    GetFrameSizeByImageAttr(width, height, AttributeText(codec, Attribute::IMAGEATTR));
    IMS_LOG(2, "%s: width : %d, height : %d", SDPUTIL_METHOD, width, height);
    return width != 0 || height != 0;
  }

  std::string sprop = FmtpParam(codec, CodecParamH264::SPROP_PARAMETER_SPS_SETS);
  if (sprop.empty()) {
    IMS_LOG(2, "%s: sprop is empty", SDPUTIL_METHOD);
    width = 480;
    height = 640;
    return true;
  }
  std::string spsBytes = Base64Decode(sprop);
  H265Sps sps = DecodeSpsH265(Bytes(spsBytes), static_cast<int>(spsBytes.size()));
  long long decodedWidth = sps.pic_width_in_luma_samples;
  long long decodedHeight = sps.pic_height_in_luma_samples;
  IMS_LOG(2, "%s: sps decoded width: %lld", SDPUTIL_METHOD, decodedWidth);
  IMS_LOG(2, "%s: sps decoded height: %lld", SDPUTIL_METHOD, decodedHeight);

  if (sps.conformance_window_flag == 1) {
    // SubWidthC and SubHeightC of the chroma format (ITU-T H.265 table 6-1).
    long long subWidth = 0;
    long long subHeight = 0;
    // The offsets count chroma units, so each is worth one or two luma samples. For an unknown
    // format both factors stay 0 and the cropping has no effect.
    switch (sps.chroma_format_idc) {
      case 0: case 3: subWidth = 1; subHeight = 1; break;
      case 1: subWidth = 2; subHeight = 2; break;
      case 2: subWidth = 2; subHeight = 1; break;
      default: break;
    }
    // The two offsets are added as long long because their sum may exceed an int. For example,
    // 1920x1088 in format 1 with a bottom offset of 4 becomes 1088 - 2 * 4 = 1080 lines.
    decodedWidth -= subWidth * (static_cast<long long>(sps.conf_win_left_offset) +
                                sps.conf_win_right_offset);
    decodedHeight -= subHeight * (static_cast<long long>(sps.conf_win_top_offset) +
                                  sps.conf_win_bottom_offset);
    IMS_LOG(2, "%s: cropped width: %lld", SDPUTIL_METHOD, decodedWidth);
    IMS_LOG(2, "%s: cropped height: %lld", SDPUTIL_METHOD, decodedHeight);
  }

  // Comes before the range check, so for these operators even a zero or negative size ends as
  // 480x640, and framesize is not used.
  if (IsChinaOperator(mno)) {
    if (IsChinaSize(decodedWidth, decodedHeight)) {
      IMS_LOG(2, "%s: set resolution from sps", SDPUTIL_METHOD);
      width = static_cast<int>(decodedWidth);
      height = static_cast<int>(decodedHeight);
    } else {
      IMS_LOG(2, "%s: set default H265 resolution", SDPUTIL_METHOD);
      width = 480;
      height = 640;
    }
    return true;
  }

  // The lower bound also catches offsets larger than the picture, which make the cropped size zero
  // or negative.
  if (decodedWidth >= 1 && decodedHeight >= 1 && decodedWidth <= kMaxH265Side &&
      decodedHeight <= kMaxH265Side) {
    width = static_cast<int>(decodedWidth);
    height = static_cast<int>(decodedHeight);
    return true;
  }
  if (HasAttribute(codec, Attribute::FRAMESIZE)) {
    GetFrameSize(width, height, AttributeText(codec, Attribute::FRAMESIZE));
    IMS_LOG(2, "%s: width : %d, height : %d", SDPUTIL_METHOD, width, height);
    return true;
  }
  IMS_LOG(2, "%s: Default Codec for H265 : VGA", SDPUTIL_METHOD);
  width = 480;
  height = 640;
  return false;
}

// Writes an output only when its text is present, so callers must initialise all three. H.264 has
// both sets in one parameter and needs exactly two entries, otherwise neither is written; vps is
// not touched for it. H.265 has one parameter per set, each handled on its own. Another codec name
// changes nothing.
void SdpUtil::GetParameterSets(const Codec& codec, std::string& sps, std::string& pps,
                               std::string& vps) {
  const resip::Data& name = codec.getName();
  if (name == CodecList::H264.getName()) {
    std::string sprop = FmtpParam(codec, CodecParamH264::SPROP_PARAMETER_SETS);
    if (sprop.empty()) return;
    std::vector<std::string> sets = sdputil::split(sprop, ',');
    if (sets.size() != 2) return;
    sps = Base64Decode(sets[0]);
    pps = Base64Decode(sets[1]);
  } else if (name == "H265") {
    std::string text = FmtpParam(codec, CodecParamH264::SPROP_PARAMETER_SPS_SETS);
    if (!text.empty()) sps = Base64Decode(text);
    text = FmtpParam(codec, CodecParamH264::SPROP_PARAMETER_PPS_SETS);
    if (!text.empty()) pps = Base64Decode(text);
    text = FmtpParam(codec, CodecParamH264::SPROP_PARAMETER_VPS_SETS);
    if (!text.empty()) vps = Base64Decode(text);
  }
}

// Takes the part behind the first blank, which drops a leading payload type: "96 320-240" gives
// 320 and 240. Without a blank the whole text is the size, the form that VshSdpCreator::AddCodec
// writes. Without a dash the one number serves as both sides.
void SdpUtil::GetFrameSize(int& width, int& height, const std::string& value) {
  size_t blank = value.find(' ');
  std::string size = blank == std::string::npos ? value : value.substr(blank + 1);
  size_t dash = size.find('-');
  if (dash == std::string::npos) {
    width = height = sdpinternal::WireInt(size);
    return;
  }
  width = sdpinternal::WireInt(size.substr(0, dash));
  height = sdpinternal::WireInt(size.substr(dash + 1));
}

// For "recv [x=480,y=640]" the text behind "recv [x=" is "480,y=640]": the part before the first
// comma gives 480, and the part between ",y=" and "]" gives 640. A missing ",y=" leaves the height
// at 0, which the callers still accept if the width is not 0.
void SdpUtil::GetFrameSizeByImageAttr(int& width, int& height, const std::string& value) {
  // These strings are allocated once and never destroyed, so a call made during program shutdown
  // still finds them intact.
  static const std::string& kRecv = *new std::string("recv [x=");
  static const std::string& kY = *new std::string(",y=");
  // Without a receive part there is no size to read.
  width = 0;
  height = 0;
  size_t recv = value.find(kRecv);
  if (recv != std::string::npos) {
    std::string rest = value.substr(recv + kRecv.size());
    width = sdpinternal::WireInt(rest.substr(0, rest.find(',')));
    size_t y = rest.find(kY);
    if (y != std::string::npos) {
      std::string after = rest.substr(y + kY.size());
      height = sdpinternal::WireInt(after.substr(0, after.find(']')));
    }
  }
  // A '*' anywhere in the value, even outside the receive part, overrides whatever was parsed
  // above.
  if (value.find('*') != std::string::npos) {
    width = 240;
    height = 320;
  }
}

// Only the first name of a comma-separated list counts, and it must match exactly, letter case
// included: "qvga-port,vga" gives 240x320. The names ending in "-port" are the same formats with
// the sides swapped.
void SdpUtil::GetFrameSizeByProfile(std::string name, int& width, int& height) {
  static const struct {
    const char* name;
    int width;
    int height;
  } kFormats[] = {
      {"720p", 1280, 720}, {"720p-port", 720, 1280}, {"vga", 640, 480},
      {"vga-port", 480, 640}, {"qvga", 320, 240}, {"qvga-port", 240, 320},
      {"cif", 352, 288}, {"cif-port", 288, 352},
  };
  // Set before the lookup, so that an empty list and an unknown name both end with 480x640.
  width = 480;
  height = 640;
  std::vector<std::string> names = sdputil::split(name, ',');
  if (names.empty()) return;
  IMS_LOG(2, "%s: GetFrameSizeByProfile : %s", SDPUTIL_METHOD, names[0].c_str());
  for (const auto& format : kFormats) {
    if (names[0] == format.name) {
      width = format.width;
      height = format.height;
      return;
    }
  }
  IMS_LOG(1, "%s: unknown display format, set vga-port", SDPUTIL_METHOD);
}

// Orientation does not matter: 320x240 and 240x320 both give 2. The match is exact, so a size next
// to a listed one gives 0 like any other unknown size.
int SdpUtil::GetFrameSizeNameByResolution(int width, int height) {
  static const struct {
    int code;
    int longSide;
    int shortSide;
  } kSizes[] = {
      {1, 176, 144}, {2, 320, 240}, {3, 352, 288}, {4, 640, 480}, {5, 1280, 720}, {6, 1920, 1080},
  };
  for (const auto& size : kSizes) {
    if ((width == size.longSide && height == size.shortSide) ||
        (width == size.shortSide && height == size.longSide)) {
      return size.code;
    }
  }
  return 0;
}
