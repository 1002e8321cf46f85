// Parameter-set decoding and picture sizes of H.264 and H.265 codecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "sdp/MediaConfig.h"
#include "sdp/SdpUtil.h"
#include "tests/sdp/SdpTestUtil.h"
#include "tests/support/LogLevel.h"

namespace {

using sdptest::Base64;
using sdptest::BitWriter;
using sdptest::Codec;
using sdptest::Hex;
using sdptest::MakeCodec;
using Bytes = std::vector<unsigned char>;

// An H.264 SPS built field by field; the defaults make a plain Baseline 640 x 480 set.
struct H264Fields {
  // The five type bits of the NAL header. With the fixed nal_ref_idc of 3 and a forbidden bit of
  // 0, type 7 makes the first byte 0x67 (0 11 00111).
  int nalType = 7;
  int profile = 66;
  // All eight constraint bits, highest first: 0xc0 sets constraint_set0_flag and
  // constraint_set1_flag and leaves the others at 0.
  int constraints = 0xc0;
  int level = 30;
  // Written only for profiles 100 and 244, like the two scaling fields below; with the default
  // profile 66 a change here has no effect on the bytes.
  int chroma = 1;
  bool scalingMatrix = false;
  // One presence flag per list, and nothing else: a flag of 1 is not followed by list data, so it
  // only suits a test in which decoding ends at that flag.
  std::vector<int> scalingLists;
  int pocType = 2;
  int pocCycle = 0;
  // Sizes are in macroblocks of 16 x 16, less one: (39 + 1) * 16 = 640 and (29 + 1) * 16 = 480.
  int widthMinus1 = 39;
  int heightMinus1 = 29;
  bool frameMbsOnly = true;
  // Either empty, which writes a cropping flag of 0, or four offsets in the order left, right,
  // top, bottom. Fewer than four would let the decoder take the bits that follow as offsets.
  std::vector<int> crop;
  bool vui = false;
  int forbidden = 0;
};

Bytes BuildH264(const H264Fields& f) {
  BitWriter w;
  w.u(1, f.forbidden).u(2, 3).u(5, f.nalType).u(8, f.profile).u(8, f.constraints).u(8, f.level);
  w.ue(0);
  // H.264 puts chroma format, bit depths and scaling flags into the set only for the high
  // profiles. The condition has to match the decoder's, or every later field is read from the
  // wrong bit.
  if (f.profile == 100 || f.profile == 244) {
    w.ue(f.chroma);
    // separate_colour_plane_flag exists only for 4:4:4, which is chroma_format_idc 3.
    if (f.chroma == 3) w.u(1, 0);
    w.ue(0).ue(0).u(1, 0).u(1, f.scalingMatrix);
    if (f.scalingMatrix) {
      for (int flag : f.scalingLists) w.u(1, flag);
    }
  }
  w.ue(0).ue(f.pocType);
  // Type 0 carries one more number and type 1 a whole table, while type 2, the default, adds
  // nothing.
  if (f.pocType == 0) w.ue(2);
  if (f.pocType == 1) {
    w.u(1, 0).ue(1).ue(2).ue(f.pocCycle);
    // The entries run 0, 1, 2, 3, 0 and so on, so a decoder that drops or doubles an entry finds a
    // different number at a given index; entry 2 holds 2.
    for (int i = 0; i < f.pocCycle; ++i) w.ue(i % 4);
  }
  w.ue(1).u(1, 0).ue(f.widthMinus1).ue(f.heightMinus1).u(1, f.frameMbsOnly);
  // A set that allows field coding has mb_adaptive_frame_field_flag here. It is written as 0 and
  // the next flag as 1, so direct_8x8_inference_flag only reads as 1 if this bit was consumed.
  if (!f.frameMbsOnly) w.u(1, 0);
  w.u(1, 1).u(1, !f.crop.empty());
  for (int offset : f.crop) w.ue(offset);
  w.u(1, f.vui);
  if (f.vui) {
    // These bits take the place of the stop bit. The decoder gives up at the VUI flag, so a set
    // built this way keeps its sizes but leaves rbsp_stop_one_bit at -1.
    w.u(8, 0x5a);  // some VUI content
  } else {
    w.u(1, 1);  // rbsp_stop_one_bit
  }
  return w.Finish();
}

// An H.265 SPS after a start code, with the fixed layout the decoder reads.
struct H265Fields {
  int nalType = 33;
  // The whole second header byte: the low five bits of the layer id, then the temporal id plus
  // one. The value 1 therefore means layer 0 and temporal id 0.
  int layerTemporal = 1;
  // H.265 stores thirty times the level, so 93 is level 3.1.
  int level = 93;
  int chroma = 1;
  // Width and height are in luma samples and written as they are, unlike the macroblock counts
  // less one of H.264.
  int width = 1280;
  int height = 720;
  // Empty for no conformance window, else left, right, top, bottom. The unit of an offset depends
  // on the chroma format, so the same numbers can cut a different number of lines.
  std::vector<int> window;
};

Bytes BuildH265(const H265Fields& f) {
  BitWriter w;
  // With type 33 and layerTemporal 1 the two header bytes come out as 0x42 0x01.
  w.bytes({0x00, 0x00, 0x00, 0x01}).u(1, 0).u(6, f.nalType).u(1, 0).u(8, f.layerTemporal);
  // The 03 bytes after each 00 00 are emulation prevention bytes and belong to the raw layout.
  // With 4 bytes of start code, 2 of header and these 15, the level sits at index 21.
  w.bytes(Hex("01 01 60 00 00 03 00 b0 00 00 03 00 00 03 00")).u(8, f.level);
  w.ue(0).ue(f.chroma);
  if (f.chroma == 3) w.u(1, 0);
  w.ue(f.width).ue(f.height).u(1, !f.window.empty());
  for (int offset : f.window) w.ue(offset);
  // Filler after the last field that matters. Being eight bits long, it ensures that the last byte
  // of the set holds no bit of the window.
  w.u(8, 0xff);
  return w.Finish();
}

// The fmtp line keeps one profile-level-id whatever the set says, so a size found in a test comes
// from the set, imageattr, framesize or a default. The second entry is needed too: the resolution
// reader turns down a list of one.
Codec H264Codec(const Bytes& sps, const std::string& imageattr = "",
                const std::string& framesize = "") {
  return MakeCodec("H264", "profile-level-id=42c01e;sprop-parameter-sets=" + Base64(sps) +
                               ",aM4G4g==;packetization-mode=1",
                   imageattr, framesize);
}

// No sprop-vps is given, which shows that the resolution reader gets by with the SPS for its size.
Codec H265Codec(const Bytes& sps, const std::string& imageattr = "",
                const std::string& framesize = "") {
  return MakeCodec("H265", "profile-id=1;sprop-sps=" + Base64(sps) + ";sprop-pps=AAAAAUQBwPGABCA=",
                   imageattr, framesize);
}

struct Size {
  int width;
  int height;
  bool operator==(const Size& other) const {
    return width == other.width && height == other.height;
  }
};

// GoogleTest finds this operator through the type's namespace and prints a failed comparison as
// "640x480" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Size& size) {
  return os << size.width << "x" << size.height;
}

// The overrides open the optional branches: the picture order table, the extra flag of field
// coding and the cropping offsets. Each branch shifts all later fields, so the final checks also
// prove that the earlier parts took the right number of bits.
TEST(H264Sps, DecodesTheFieldsOfASet) {
  H264Fields fields;
  fields.pocType = 1;
  fields.pocCycle = 3;
  fields.frameMbsOnly = false;
  // Four different values, so that offsets read in the wrong order would show.
  fields.crop = {1, 2, 3, 4};
  Bytes bytes = BuildH264(fields);
  H264Sps sps = SdpUtil::DecodeSps(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(sps.forbidden_zero_bit, 0);
  EXPECT_EQ(sps.nal_ref_idc, 3);
  EXPECT_EQ(sps.nal_unit_type, 7);
  EXPECT_EQ(sps.profile_idc, 66);
  EXPECT_EQ(sps.constraint_set0_flag, 1);
  EXPECT_EQ(sps.constraint_set1_flag, 1);
  EXPECT_EQ(sps.constraint_set2_flag, 0);
  EXPECT_EQ(sps.level_idc, 30);
  EXPECT_EQ(sps.pic_order_cnt_type, 1);
  EXPECT_EQ(sps.offset_for_non_ref_pic, 1);
  EXPECT_EQ(sps.offset_for_top_to_bottom_field, 2);
  EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 3);
  EXPECT_EQ(sps.offset_for_ref_frame[2], 2);
  EXPECT_EQ(sps.max_num_ref_frames, 1);
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 39);
  EXPECT_EQ(sps.pic_height_in_map_units_minus1, 29);
  EXPECT_EQ(sps.frame_mbs_only_flag, 0);
  EXPECT_EQ(sps.direct_8x8_inference_flag, 1);
  EXPECT_EQ(sps.frame_cropping_flag, 1);
  EXPECT_EQ(sps.frame_crop_left_offset, 1);
  EXPECT_EQ(sps.frame_crop_bottom_offset, 4);
  EXPECT_EQ(sps.vui_parameters_present_flag, 0);
  // The stop bit is the last one written; reading it as 1 means the decoder arrived exactly at the
  // end.
  EXPECT_EQ(sps.rbsp_stop_one_bit, 1);
}

TEST(H264Sps, StopsWhereTheDecoderCannotGoOn) {
  zeltest::SetTestLogLevel(1);
  struct Case {
    const char* name;
    H264Fields fields;
    const char* logLine;
    // Tells how far decoding got: 39 if the size was reached, 0 if the decoder stopped before it.
    int widthMinus1;
    // 1 if the whole set was read, and -1, the value the decoder leaves when it never gets to the
    // stop bit, otherwise.
    int rbspStop;
  };
  std::vector<Case> cases;
  {
    // The VUI flag comes after the sizes, so they survive although decoding ends early.
    Case c{"vui", {}, "not supported vui decoding", 39, -1};
    c.fields.vui = true;
    cases.push_back(c);
  }
  {
    Case c{"nal type 8", {}, "only support nal_unit_type 6 or 7", 0, -1};
    c.fields.nalType = 8;
    cases.push_back(c);
  }
  {
    // Type 6 passes the same check as type 7, and the rest of the set is then decoded to its end.
    Case c{"nal type 6", {}, nullptr, 39, 1};
    c.fields.nalType = 6;
    cases.push_back(c);
  }
  {
    Case c{"forbidden bit", {}, "forbidden_zero_bit is 1. error", 0, -1};
    c.fields.forbidden = 1;
    cases.push_back(c);
  }
  {
    Case c{"high profile, 4:4:4, scaling list", {}, "not supported seq_scaling_list_present_flag",
           0, -1};
    c.fields.profile = 244;
    c.fields.chroma = 3;
    c.fields.scalingMatrix = true;
    // The only raised flag is the eleventh. For 4:4:4 there are twelve flags instead of eight, so
    // the log line appears only if the decoder goes on past the eighth.
    c.fields.scalingLists = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    cases.push_back(c);
  }
  {
    Case c{"high profile, matrix without lists", {}, nullptr, 39, 1};
    c.fields.profile = 100;
    c.fields.scalingMatrix = true;
    // Eight flags are the full count for a format other than 4:4:4; with all of them 0 no list
    // data follows and decoding can continue.
    c.fields.scalingLists = std::vector<int>(8, 0);
    cases.push_back(c);
  }
  {
    Case c{"picture order count cycle of 255", {}, nullptr, 39, 1};
    c.fields.pocType = 1;
    c.fields.pocCycle = 255;
    cases.push_back(c);
  }
  {
    // H.264 allows 255 entries: a longer cycle is a damaged set, not a table overrun.
    Case c{"picture order count cycle of 256", {}, "num_ref_frames_in_pic_order_cnt_cycle 256",
           0, -1};
    // The count is checked before the table is filled and before the size is read, hence the 0 for
    // the width.
    c.fields.pocType = 1;
    c.fields.pocCycle = 256;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log ring is shared, so a line left by an earlier case could satisfy the check of this
    // one.
    platform::logring::Clear();
    Bytes bytes = BuildH264(c.fields);
    H264Sps sps = SdpUtil::DecodeSps(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, c.widthMinus1);
    EXPECT_EQ(sps.rbsp_stop_one_bit, c.rbspStop);
    // A null logLine only means that no line is looked for; it does not assert that the decoder
    // stayed silent.
    if (c.logLine) {
      EXPECT_TRUE(platform::logring::Contains(c.logLine));
    }
  }
}

TEST(H264Sps, ACutSetNeverReadsPastItsEnd) {
  H264Fields fields;
  fields.pocType = 1;
  // A long table makes many of the cut points fall inside the picture order offsets.
  fields.pocCycle = 40;
  fields.crop = {0, 0, 0, 8};
  Bytes whole = BuildH264(fields);
  for (size_t length = 0; length < whole.size(); ++length) {
    // A copy of exactly that many bytes, so that the sanitizer sees any read beyond.
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
    // The empty cut is passed as a null pointer with length 0, so that pair is covered as well.
    H264Sps sps = SdpUtil::DecodeSps(cut.empty() ? nullptr : cut.data(),
                                     static_cast<int>(cut.size()));
    // The stop bit lies in the last byte, so each shorter copy must leave this at -1.
    EXPECT_EQ(sps.rbsp_stop_one_bit, -1) << length;
  }
  H264Sps full = SdpUtil::DecodeSps(whole.data(), static_cast<int>(whole.size()));
  EXPECT_EQ(full.frame_crop_bottom_offset, 8);
  EXPECT_EQ(full.rbsp_stop_one_bit, 1);
  // A negative length counts as no data: not even the header is read, and the type stays 0.
  H264Sps negative = SdpUtil::DecodeSps(whole.data(), -5);
  EXPECT_EQ(negative.nal_unit_type, 0);
}

// Every built-in H.264 set, decoded. Rows marked "differs" are those whose decoded size or
// level does not fit the entry's display format.
TEST(BuiltInParameterSets, H264EntriesDecode) {
  const struct {
    int mno;
    // The rate takes part in choosing the set: for mno 9 the VGA portrait entry has level 30 at 30
    // frames and level 22 at 15.
    unsigned frameRate;
    VideoCodecName entry;
    Size decoded;
    int level;
    // Tells apart two levels that share level_idc 11: with this flag at 1 it is level 1b, with 0
    // level 1.1.
    int constraintSet3;
  } cases[] = {
      {0, 15, VIDEO_H264_720P_PORT, {1280, 720}, 31, 0},  // differs: landscape for "720p-port"
      {0, 15, VIDEO_H264_VGA_PORT, {480, 640}, 22, 0},
      {0, 15, VIDEO_H264_QVGA_PORT, {240, 320}, 12, 0},
      {0, 15, VIDEO_H264_CIF_PORT, {288, 352}, 13, 0},
      {0, 15, VIDEO_H264_720P, {1280, 720}, 31, 0},
      {0, 15, VIDEO_H264_VGA, {640, 480}, 11, 1},   // differs: level 1b for VGA
      {0, 15, VIDEO_H264_QVGA, {320, 240}, 11, 1},  // differs: level 1b for QVGA
      {0, 15, VIDEO_H264_CIF, {352, 288}, 13, 0},
      {1, 15, VIDEO_H264_QVGA_PORT, {240, 320}, 12, 0},
      {4, 15, VIDEO_H264_VGA_PORT, {480, 640}, 22, 0},
      {5, 15, VIDEO_H264_QVGA_PORT, {240, 320}, 12, 0},
      {6, 15, VIDEO_H264_VGA, {640, 480}, 22, 0},
      {4, 15, VIDEO_H264_QVGA, {320, 240}, 12, 0},
      {33, 15, VIDEO_H264_QVGA_PORT, {240, 320}, 12, 0},
      {33, 15, VIDEO_H264_QVGA, {320, 240}, 12, 0},
      {9, 30, VIDEO_H264_VGA_PORT, {480, 640}, 30, 0},
      {9, 30, VIDEO_H264_QVGA_PORT, {240, 320}, 13, 0},
      {16, 30, VIDEO_H264_VGA, {640, 480}, 30, 0},
      {17, 30, VIDEO_H264_QVGA, {320, 240}, 13, 0},
      {9, 15, VIDEO_H264_VGA_PORT, {480, 640}, 22, 0},
      {9, 15, VIDEO_H264_QVGA_PORT, {240, 320}, 12, 0},
      {9, 15, VIDEO_H264_VGA, {640, 480}, 22, 0},
      {9, 15, VIDEO_H264_QVGA, {320, 240}, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " entry " + std::to_string(c.entry));
    ImsUserProfile::MEDIA_Config host;
    host.frameRate = c.frameRate;
    MediaConfig config(host, c.mno);
    VideoCodecH264 entry = config.GetConfigH264(c.entry);
    Codec codec = MakeCodec("H264", std::string("sprop-parameter-sets=") + entry.spropParameterSets);
    std::string sps, pps, vps;
    SdpUtil::GetParameterSets(codec, sps, pps, vps);
    H264Sps decoded = SdpUtil::DecodeSps(reinterpret_cast<const unsigned char*>(sps.data()),
                                         static_cast<int>(sps.size()));
    // Counts in the set are less one: 79 and 44 give 80 * 16 = 1280 and 45 * 16 = 720. Cropping
    // and field coding are left out of this sum, so a new entry that uses either needs a different
    // one.
    Size size{(decoded.pic_width_in_mbs_minus1 + 1) * 16,
              (decoded.pic_height_in_map_units_minus1 + 1) * 16};
    EXPECT_EQ(size, c.decoded);
    EXPECT_EQ(decoded.level_idc, c.level);
    EXPECT_EQ(decoded.constraint_set3_flag, c.constraintSet3);
    // The third byte of profileLevel is the level that the entry announces, which has to agree
    // with the set it sends.
    EXPECT_EQ(decoded.level_idc, entry.profileLevel[2]);
    // What the resolution reader makes of the entry for its own operator.
    Size resolved{0, 0};
    // Operator rules apply here. The rows for 9 and 33 hold no 720p set; with one, the reader
    // would answer 480 x 640, as H264Precedence shows.
    EXPECT_TRUE(SdpUtil::GetH264Resolution(codec, resolved.width, resolved.height, c.mno));
    EXPECT_EQ(resolved, c.decoded);
  }
}

TEST(BuiltInParameterSets, H265EntriesDecode) {
  const struct {
    VideoCodecName entry;
    // The size in the set before the conformance window is taken off. Each value is a multiple of
    // 16, which is why 240 is coded as 256 and 720 as 736.
    Size coded;
    Size cropped;
    // Thirty times the level: 60 is level 2, 90 is level 3 and 93 is level 3.1.
    int level;
  } cases[] = {
      {VIDEO_H265_QVGA_PORT, {256, 320}, {240, 320}, 60},
      {VIDEO_H265_QVGA, {320, 256}, {320, 240}, 60},
      {VIDEO_H265_VGA_PORT, {480, 640}, {480, 640}, 90},
      {VIDEO_H265_VGA, {640, 480}, {640, 480}, 90},
      {VIDEO_H265_720P_PORT, {736, 1280}, {720, 1280}, 93},
      {VIDEO_H265_720P, {1280, 736}, {1280, 720}, 93},
      // differ: 1440 x 1080 is beyond level 3.1, and not the 1920 x 1080 of "1080p".
      {VIDEO_H265_1080P_PORT, {1088, 1440}, {1080, 1440}, 93},
      {VIDEO_H265_1080P, {1440, 1088}, {1440, 1080}, 93},
  };
  MediaConfig config(ImsUserProfile::MEDIA_Config(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    VideoCodecH264 entry = config.GetConfigH264(c.entry);
    Codec codec = MakeCodec("H265", std::string("sprop-vps=") + entry.spropVps +
                                        ";sprop-sps=" + entry.spropSps +
                                        ";sprop-pps=" + entry.spropPps);
    std::string sps, pps, vps;
    SdpUtil::GetParameterSets(codec, sps, pps, vps);
    H265Sps decoded = SdpUtil::DecodeSpsH265(reinterpret_cast<const unsigned char*>(sps.data()),
                                             static_cast<int>(sps.size()));
    EXPECT_EQ(decoded.nal_unit_type, 33);
    EXPECT_EQ(decoded.general_profile_idc, 1);
    EXPECT_EQ(decoded.general_level_idc, c.level);
    // For H.265 the level is the first byte of profileLevel, not the third as for H.264.
    EXPECT_EQ(decoded.general_level_idc, entry.profileLevel[0]);
    // The index counts raw bytes, start code and emulation prevention bytes included, so a set
    // with other profile bytes could have its level elsewhere.
    EXPECT_EQ(static_cast<unsigned char>(vps[24]), c.level);
    EXPECT_EQ((Size{decoded.pic_width_in_luma_samples, decoded.pic_height_in_luma_samples}),
              c.coded);
    Size resolved{0, 0};
    EXPECT_TRUE(SdpUtil::GetH265Resolution(codec, resolved.width, resolved.height, 0));
    EXPECT_EQ(resolved, c.cropped);
    EXPECT_EQ((Size{entry.GetFrameWidth(), entry.GetFrameHeight()}), c.cropped);
  }
}

// Both header values are stored even when the set is refused, and only the fields behind them keep
// their defaults. A refused set can thus be recognised by its type or by a width of 0.
TEST(H265Sps, NeedsTypeThirtyThreeOfTheBaseLayer) {
  zeltest::SetTestLogLevel(1);
  const struct {
    int nalType;
    int layerTemporal;
    bool accepted;
  } cases[] = {{33, 1, true}, {33, 2, false}, {33, 0, false}, {32, 1, false}, {34, 9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nalType) + "/" + std::to_string(c.layerTemporal));
    platform::logring::Clear();
    H265Fields fields;
    fields.nalType = c.nalType;
    fields.layerTemporal = c.layerTemporal;
    Bytes bytes = BuildH265(fields);
    H265Sps sps = SdpUtil::DecodeSpsH265(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(sps.nal_unit_type, c.nalType);
    EXPECT_EQ(sps.layer_temporal, c.layerTemporal);
    EXPECT_EQ(sps.pic_width_in_luma_samples, c.accepted ? 1280 : 0);
    // The line must appear for refused sets and must not appear for the accepted one, so the check
    // works in both directions.
    EXPECT_EQ(platform::logring::Contains(
                  "only support nal_ref_idc is 33 & nal_unit_type is 1 for H265"),
              !c.accepted);
    EXPECT_EQ(sps.reserved, -1);
  }
}

TEST(H265Sps, ACutSetNeverReadsPastItsEnd) {
  H265Fields fields;
  fields.window = {0, 8, 0, 8};
  Bytes whole = BuildH265(fields);
  // The copy that lacks just the last byte is left out: that byte holds only filler, so all four
  // window offsets, 8 at the bottom included, would still be read.
  for (size_t length = 0; length + 1 < whole.size(); ++length) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
    H265Sps sps = SdpUtil::DecodeSpsH265(cut.empty() ? nullptr : cut.data(),
                                         static_cast<int>(cut.size()));
    EXPECT_EQ(sps.conf_win_bottom_offset, 0) << length;
  }
}

// The reader tries imageattr first, then the decoded set, then framesize, and last a default that
// depends on the operator. A false result still comes with a size, except for an imageattr without
// a receive part, which gives 0 x 0.
TEST(PictureSize, H264Precedence) {
  zeltest::SetTestLogLevel(2);
  H264Fields vga;
  H264Fields hd;
  hd.widthMinus1 = 79;
  hd.heightMinus1 = 44;
  H264Fields hdVui = hd;
  hdVui.vui = true;
  // One macroblock column is stored as 0, the same as a width that was never read. Without a stop
  // bit to settle it, the reader does not take the size and goes on to framesize.
  H264Fields oneMbVui;
  oneMbVui.widthMinus1 = 0;
  oneMbVui.vui = true;
  H264Fields fullHd;
  fullHd.widthMinus1 = 119;
  fullHd.heightMinus1 = 67;
  // For 4:2:0 frames four units would take 8 lines off 1088. The reader still answers 1088, since
  // it works from macroblock counts alone.
  fullHd.crop = {0, 0, 0, 4};
  H264Fields sei;
  // Type 8 is refused by the decoder, so these cases show what happens when a set is present but
  // yields no size.
  sei.nalType = 8;
  H264Fields huge;
  // (100000 + 1) * 16 is 1600016 pixels, which the reader rejects in favour of the default.
  huge.widthMinus1 = 100000;

  const struct {
    const char* name;
    Codec codec;
    int mno;
    Size size;
    bool result;
  } cases[] = {
      {"imageattr first", H264Codec(BuildH264(vga), "send [x=176,y=144] recv [x=352,y=288]"), 0,
       {352, 288}, true},
      {"imageattr wildcard", H264Codec(BuildH264(vga), "send * recv *"), 0, {240, 320}, true},
      {"imageattr without receive part", H264Codec(BuildH264(vga), "send [x=352,y=288]"), 0,
       {0, 0}, false},
      {"vga for 9", H264Codec(BuildH264(vga)), 9, {640, 480}, true},
      {"720p for 9", H264Codec(BuildH264(hd)), 9, {480, 640}, true},
      {"720p for 33", H264Codec(BuildH264(hd)), 33, {480, 640}, true},
      {"720p elsewhere", H264Codec(BuildH264(hd)), 0, {1280, 720}, true},
      {"vui elsewhere", H264Codec(BuildH264(hdVui)), 4, {1280, 720}, true},
      {"vui with one macroblock column", H264Codec(BuildH264(oneMbVui), "", "96 320-240"), 4,
       {320, 240}, true},
      {"1080p is not cropped", H264Codec(BuildH264(fullHd)), 0, {1920, 1088}, true},
      {"sei with framesize", H264Codec(BuildH264(sei), "", "96 320-240"), 4, {320, 240}, true},
      {"sei without framesize", H264Codec(BuildH264(sei)), 4, {240, 320}, false},
      {"sei for 9", H264Codec(BuildH264(sei)), 9, {480, 640}, true},
      {"damaged size", H264Codec(BuildH264(huge)), 0, {240, 320}, false},
      {"one entry", MakeCodec("H264", "sprop-parameter-sets=Z0KADNoPCmQ="), 0, {240, 320}, false},
      {"three entries", MakeCodec("H264", "sprop-parameter-sets=Z0KADNoPCmQ=,aM4G4g==,aM4G4g=="),
       16, {480, 640}, false},
      {"nothing at all, 33", MakeCodec("H264", "packetization-mode=1"), 33, {240, 320}, false},
      {"nothing at all, 17", MakeCodec("H264", ""), 17, {480, 640}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Impossible values to start with, so a path that leaves width or height unwritten fails the
    // size check.
    Size size{-7, -7};
    EXPECT_EQ(SdpUtil::GetH264Resolution(c.codec, size.width, size.height, c.mno), c.result);
    EXPECT_EQ(size, c.size);
  }

  // The table above has already logged the line looked for next, so the ring must be emptied
  // first.
  platform::logring::Clear();
  Size size{0, 0};
  SdpUtil::GetH264Resolution(H264Codec(BuildH264(hdVui)), size.width, size.height, 0);
  EXPECT_TRUE(platform::logring::Contains(
      "rbsp_stop_one_bit is absent but width/height is greater than 0 so use them."));
  // Without a comma there are no two entries to split, and the log repeats the value as received.
  SdpUtil::GetH264Resolution(MakeCodec("H264", "sprop-parameter-sets=abc"), size.width,
                             size.height, 0);
  EXPECT_TRUE(platform::logring::Contains("unknown sprop-parameter-sets : abc"));
}

TEST(PictureSize, H265Precedence) {
  H265Fields fullHd;
  fullHd.width = 1920;
  fullHd.height = 1088;
  // Only the bottom offset is set. In 4:2:0 a unit is two lines, so 1088 - 4 * 2 = 1080; in 4:2:2
  // and 4:4:4 it is one line, so 1088 - 4 = 1084.
  fullHd.window = {0, 0, 0, 4};
  H265Fields fourTwoTwo = fullHd;
  fourTwoTwo.chroma = 2;
  H265Fields fourFourFour = fullHd;
  fourFourFour.chroma = 3;
  H265Fields vga;
  vga.width = 640;
  vga.height = 480;
  H265Fields hd;
  H265Fields wrongType;
  wrongType.nalType = 34;
  H265Fields damaged;
  damaged.width = 100000000;

  const struct {
    const char* name;
    Codec codec;
    int mno;
    Size size;
    // A missing sprop-sps counts as success with the default 480 x 640, while a set that is
    // present but unusable gives the same size and false, unless framesize helps out.
    bool result;
  } cases[] = {
      {"imageattr first", H265Codec(BuildH265(hd), "send [x=320,y=240] recv [x=640,y=480]"), 0,
       {640, 480}, true},
      {"conformance window 4:2:0", H265Codec(BuildH265(fullHd)), 0, {1920, 1080}, true},
      {"conformance window 4:2:2", H265Codec(BuildH265(fourTwoTwo)), 0, {1920, 1084}, true},
      {"conformance window 4:4:4", H265Codec(BuildH265(fourFourFour)), 0, {1920, 1084}, true},
      {"vga for 9", H265Codec(BuildH265(vga)), 9, {640, 480}, true},
      {"720p for 16", H265Codec(BuildH265(hd)), 16, {480, 640}, true},
      {"720p for 33", H265Codec(BuildH265(hd)), 33, {1280, 720}, true},
      {"no sprop-sps", MakeCodec("H265", "profile-id=1"), 0, {480, 640}, true},
      {"wrong type with framesize", H265Codec(BuildH265(wrongType), "", "96 352-288"), 0,
       {352, 288}, true},
      {"wrong type", H265Codec(BuildH265(wrongType)), 0, {480, 640}, false},
      {"damaged size", H265Codec(BuildH265(damaged)), 0, {480, 640}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Size size{-7, -7};
    EXPECT_EQ(SdpUtil::GetH265Resolution(c.codec, size.width, size.height, c.mno), c.result);
    EXPECT_EQ(size, c.size);
  }
}

TEST(ParameterSets, ByEncodingName) {
  Bytes h265Sps = BuildH265({});
  Bytes vps = Hex("00 00 00 01 40 01 0c 01");
  Codec h265 = MakeCodec("H265", "sprop-vps=" + Base64(vps) + ";sprop-sps=" + Base64(h265Sps));
  // The preset text shows that an output whose parameter is missing keeps its former value;
  // callers must not expect it to be emptied.
  std::string sps, pps = "kept", outVps;
  SdpUtil::GetParameterSets(h265, sps, pps, outVps);
  // Built from iterators because the set begins with zero bytes, at which a string made from a C
  // pointer would end.
  EXPECT_EQ(sps, std::string(h265Sps.begin(), h265Sps.end()));
  EXPECT_EQ(sps.size(), h265Sps.size());
  EXPECT_EQ(outVps, std::string(vps.begin(), vps.end()));
  EXPECT_EQ(pps, "kept");

  Codec h264 = MakeCodec("H264", "packetization-mode=1;sprop-parameter-sets=Z0KADNoPCmQ=,aM4G4g==");
  std::string vpsKept = "kept";
  SdpUtil::GetParameterSets(h264, sps, pps, vpsKept);
  EXPECT_EQ(sps, std::string("\x67\x42\x80\x0c\xda\x0f\x0a\x64"));
  EXPECT_EQ(pps, std::string("\x68\xce\x06\xe2"));
  EXPECT_EQ(vpsKept, "kept");

  for (const Codec& untouched :
       {MakeCodec("H264", "sprop-parameter-sets=Z0KADNoPCmQ="), MakeCodec("H264", ""),
        MakeCodec("H263", "sprop-sps=Z0KADNoPCmQ="), MakeCodec("h264", "sprop-parameter-sets=a,b")}) {
    std::string a = "a", b = "b", c = "c";
    SdpUtil::GetParameterSets(untouched, a, b, c);
    // The sum equals "abc" only if none of the three strings was changed.
    EXPECT_EQ(a + b + c, "abc") << untouched.getName() << " " << untouched.parameters();
  }
}

TEST(PictureSize, FrameSizeAndImageAttrValues) {
  const struct {
    // A leading payload type is optional, a single number serves as both width and height, and
    // text that is not a number gives 0.
    const char* value;
    Size size;
  } framesizes[] = {
      {"320-240", {320, 240}}, {"96 320-240", {320, 240}}, {"320", {320, 320}},
      {"96 x-y", {0, 0}},      {"", {0, 0}},               {"96 640-480 more", {640, 480}},
  };
  for (const auto& c : framesizes) {
    Size size{-1, -1};
    SdpUtil::GetFrameSize(size.width, size.height, c.value);
    EXPECT_EQ(size, c.size) << c.value;
  }

  const struct {
    // The receive part counts wherever it stands, but "send *" leads to 240 x 320 even beside a
    // receive size. A range in brackets or a missing value gives 0 for that side alone.
    const char* value;
    Size size;
  } imageattrs[] = {
      {"send [x=480,y=640] recv [x=240,y=320]", {240, 320}},
      {"recv [x=640,y=480] send [x=320,y=240]", {640, 480}},
      {"send * recv [x=352,y=288]", {240, 320}},
      {"recv [x=176,y=144,sar=1.1]", {176, 144}},
      {"recv [x=[320:16:640],y=480]", {0, 480}},
      {"send [x=320,y=240]", {0, 0}},
      {"recv [x=320]", {320, 0}},
  };
  for (const auto& c : imageattrs) {
    Size size{-1, -1};
    SdpUtil::GetFrameSizeByImageAttr(size.width, size.height, c.value);
    EXPECT_EQ(size, c.size) << c.value;
  }
}

TEST(PictureSize, DisplayFormatsAndFrameSizeCodes) {
  zeltest::SetTestLogLevel(1);
  const struct {
    // Some names contain others, as "qvga-port" does "vga" and "720p-port" does "720p", so a loose
    // match would give the wrong size. The list with two names resolves to its first.
    const char* name;
    Size size;
    bool unknownLogged;
  } formats[] = {
      {"720p", {1280, 720}, false},   {"720p-port", {720, 1280}, false},
      {"vga", {640, 480}, false},     {"qvga-port", {240, 320}, false},
      {"cif", {352, 288}, false},     {"cif-port", {288, 352}, false},
      {"720p-port,vga", {720, 1280}, false},
      {"1080p", {480, 640}, true},    {"", {480, 640}, false},
  };
  for (const auto& c : formats) {
    platform::logring::Clear();
    Size size{0, 0};
    SdpUtil::GetFrameSizeByProfile(c.name, size.width, size.height);
    EXPECT_EQ(size, c.size) << c.name;
    EXPECT_EQ(platform::logring::Contains("unknown display format, set vga-port"), c.unknownLogged)
        << c.name;
  }

  const struct {
    int width;
    int height;
    // Both orientations share a code, and 0 stands for no match. Sizes must fit exactly: 1920 x
    // 1088, which the H.264 reader returns for an uncropped 1080p set, has no code.
    int code;
  } codes[] = {{144, 176, 1}, {176, 144, 1}, {240, 320, 2}, {288, 352, 3}, {480, 640, 4},
               {1280, 720, 5}, {1080, 1920, 6}, {800, 600, 0}, {1920, 1088, 0}, {0, 0, 0}};
  for (const auto& c : codes) {
    EXPECT_EQ(SdpUtil::GetFrameSizeNameByResolution(c.width, c.height), c.code)
        << c.width << "x" << c.height;
  }
}

}  // namespace
