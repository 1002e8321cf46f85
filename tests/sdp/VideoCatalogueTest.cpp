/*
 * Checks the codecs the SDP creator builds from a user profile, first one at a time and then as
 * the ordered video list. Each test edits a profile setup, constructs a harness from it and reads
 * the codecs back as rtpmap, fmtp and payload text. The profile has to be complete before the
 * harness is built, since the lists already exist once construction ends. Where a choice leaves no
 * other trace, the tests search the log ring, which they clear beforehand so that older messages
 * cannot match.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "tests/sdp/CreatorHarness.h"

namespace {

using sdptest::AttrOf;
using sdptest::Codec;
using sdptest::CreatorHarness;
using sdptest::Payloads;
using sdptest::ProfileSetup;
using sdptest::Rtpmap;
using Media = ImsUserProfile::MEDIA_Config;

// Written out instead of read from the media config, so that one H.264 row compares the built-in
// record with fixed text.
const std::string kQvgaPortSprop = "Z0KADNoPCmQ=,aM4G4g==";
const std::string kVgaAttr = "send [x=640,y=480] recv [x=640,y=480]";
const std::string kQcifAttr = "send [x=176,y=144] recv [x=176,y=144]";

// The H.265 record stores the level first and the profile second, the reverse of the fmtp order,
// and both are printed in decimal. A record starting 60, 1 gives "profile-id=1;level-id=60".
std::string H265Fmtp(SdpCreator& creator, VideoCodecName entry) {
  VideoCodecH264 record = creator.GetMediaConfig().GetConfigH264(entry);
  return "profile-id=" + std::to_string(record.profileLevel[1]) +
         ";level-id=" + std::to_string(record.profileLevel[0]) + ";sprop-vps=" +
         record.spropVps + ";sprop-sps=" + record.spropSps + ";sprop-pps=" + record.spropPps;
}

// The three profile bytes become two hex digits each: 0x42, 0x80, 0x0C gives "42800C". The buffer
// holds those six digits and the terminator. The mode comes from the caller because one entry can
// be offered in either mode.
std::string H264Fmtp(SdpCreator& creator, VideoCodecName entry, int mode) {
  VideoCodecH264 record = creator.GetMediaConfig().GetConfigH264(entry);
  char id[8];
  std::snprintf(id, sizeof(id), "%02X%02X%02X", record.profileLevel[0], record.profileLevel[1],
                record.profileLevel[2]);
  return std::string("profile-level-id=") + id + ";packetization-mode=" + std::to_string(mode) +
         ";sprop-parameter-sets=" + record.spropParameterSets;
}

// A payloadArg of 0 asks for the entry's own number and a modeArg of -1 for the first configured
// mode. An expected payload of -1 marks an entry that yields no usable codec.
struct VideoCase {
  const char* name;
  ProfileSetup setup;
  VideoCodecName entry;
  int payloadArg;
  int modeArg;
  int payload;
  std::string rtpmap;
  // Built from the entry's record when empty; "-" for no fmtp line.
  std::string fmtp;
  std::string fmtpSuffix;
  std::string imageattr;
};

// A null pani keeps the setup's default access network, so only rows that depend on LTE or Wi-Fi
// need to pass one.
ProfileSetup Operator(int mno, bool softphone = false, const char* pani = nullptr) {
  ProfileSetup s;
  s.mno = mno;
  s.softphone = softphone;
  if (pani) s.pani = pani;
  return s;
}

TEST(VideoCodecCreateTest, RtpmapFmtpAndImageAttributePerOperator) {
  // H.265 adds five to the number even when the caller gives it, so 103 becomes 108. H.263 ignores
  // both arguments: 99 and mode 1 still give payload 34. The entries without a codec keep an
  // H264/90000 rtpmap, so the payload of -1 is what tells them apart.
  const std::vector<VideoCase> cases = {
      {"h264 own number and first mode", Operator(0), VIDEO_H264_QVGA_PORT, 0, -1, 116,
       "H264/90000", "profile-level-id=42800C;packetization-mode=0;sprop-parameter-sets=" +
                         kQvgaPortSprop,
       "", ""},
      {"h264 given number and mode", Operator(0), VIDEO_H264_VGA, 103, 1, 103, "H264/90000", "", "",
       ""},
      {"h264 operator 54", Operator(54), VIDEO_H264_VGA, 0, -1, 102, "H264/90000", "",
       ";level-asymmetry-allowed=1", kVgaAttr},
      {"h264 operator 16", Operator(16), VIDEO_H264_VGA, 0, -1, 102, "H264/90000", "", "",
       kVgaAttr},
      {"h264 korean", Operator(4), VIDEO_H264_VGA, 0, -1, 102, "H264/90000", "", "", kVgaAttr},
      {"h264 korean softphone", Operator(5, true), VIDEO_H264_VGA, 0, -1, 102, "H264/90000", "",
       ";level-asymmetry-allowed=1", kVgaAttr + ";" + kVgaAttr},
      {"h265 number plus five", Operator(0), VIDEO_H265_QVGA_PORT, 0, -1, 119, "H265/90000", "", "",
       ""},
      {"h265 given number plus five", Operator(0), VIDEO_H265_QVGA_PORT, 103, 1, 108, "H265/90000",
       "", "", ""},
      {"h265 korean", Operator(6), VIDEO_H265_VGA, 0, -1, 107, "H265/90000", "", "", kVgaAttr},
      {"h265 softphone", Operator(0, true), VIDEO_H265_VGA, 0, -1, 107, "H265/90000", "",
       ";level-asymmetry-allowed=1", kVgaAttr},
      {"h263", Operator(0), VIDEO_H263_QCIF, 0, -1, 34, "H263/90000", "profile=0;level=10", "", ""},
      {"h263 korean on lte", Operator(4, false, "3GPP-E-UTRAN-TDD; utran-cell-id-3gpp=1"),
       VIDEO_H263_QCIF, 99, 1, 34, "H263/90000", "profile=0;level=10;QCIF=4", "", kQcifAttr},
      {"h263 korean off lte", Operator(4, false, "IEEE-802.11;i-wlan-node-id=ffffffffffff"),
       VIDEO_H263_QCIF, 0, -1, 34, "H263/90000", "profile=0;level=10", "", kQcifAttr},
      {"entry 12", Operator(0), VIDEO_CODEC_NONE, 0, -1, -1, "H264/90000", "-", "", ""},
      {"entry 21", Operator(0), VIDEO_H264_UNUSED_21, 0, -1, -1, "H264/90000", "-", "", ""},
      {"entry 23", Operator(0), VIDEO_CODEC_COUNT, 0, -1, -1, "H264/90000", "-", "", ""},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    CreatorHarness harness(c.setup);
    SdpCreator& creator = harness.creator();
    Codec codec = creator.CodecCreate(c.entry, c.payloadArg, c.modeArg);
    EXPECT_EQ(codec.payloadType(), c.payload);
    EXPECT_EQ(Rtpmap(codec), c.rtpmap);
    std::string fmtp = c.fmtp;
    if (fmtp.empty()) {
      // Only H.264 and H.265 rows leave fmtp empty, so one comparison separates them. It relies on
      // the H.265 entries coming first in the enumeration.
      const bool h265 = c.entry <= VIDEO_H265_UNUSED_11;
      // A mode of -1 is expected as 0 because the default profile lists mode 0 first.
      fmtp = h265 ? H265Fmtp(creator, c.entry)
                  : H264Fmtp(creator, c.entry, c.modeArg == -1 ? 0 : c.modeArg);
    }
    // Must stay after the check for an empty string. Clearing "-" earlier would make the row look
    // unset and build an fmtp for an entry that should have none.
    if (fmtp == "-") fmtp.clear();
    EXPECT_EQ(AttrOf(codec, "fmtp"), fmtp + c.fmtpSuffix);
    EXPECT_EQ(AttrOf(codec, "imageattr"), c.imageattr);
    EXPECT_EQ(codec.parameters().str(), fmtp + c.fmtpSuffix);
  }
}

// Fixes the actual numbers. The table above derives its H.265 text from the same record the
// creator reads, so a wrong record would go unnoticed there.
TEST(VideoCodecCreateTest, H265ProfileAndLevelOfTheBuiltInEntry) {
  CreatorHarness harness;
  std::string fmtp = AttrOf(harness.creator().CodecCreate(VIDEO_H265_QVGA_PORT, 0, -1), "fmtp");
  EXPECT_EQ(fmtp.rfind("profile-id=1;level-id=60;sprop-vps=", 0), 0u) << fmtp;
  EXPECT_EQ(fmtp.find("packetization-mode"), std::string::npos) << fmtp;
}

TEST(VideoCodecCreateTest, H263SetsTheFrameRateOnlyForKoreanOperators) {
  struct Case {
    ProfileSetup setup;
    int frameRate;
  } cases[] = {
      {Operator(4, false, "3GPP-E-UTRAN-FDD"), 15},
      {Operator(5, false, "3GPP-UTRAN-FDD"), 7},
      {Operator(0, false, "3GPP-E-UTRAN-FDD"), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup.mno);
    CreatorHarness harness(c.setup);
    // Called for its side effect, so the returned codec is dropped: creating the H.263 codec is
    // what changes the frame rate in the media config. It has to run before the rate is read or
    // applied to a medium.
    harness.creator().CodecCreate(VIDEO_H263_QCIF, 0, -1);
    EXPECT_EQ(harness.creator().GetMediaConfig().GetVideoMedia().frameRate, c.frameRate);
    resip::SdpContents::Session::Medium video("video", 2468, 0, "RTP/AVP");
    EXPECT_EQ(harness.creator().MediumApplyConfig(video, "framerate"), 1);
    EXPECT_EQ(video.getValues("framerate").front(), std::to_string(c.frameRate).c_str());
  }
}

TEST(TextCodecCreateTest, T140AndRedundancy) {
  CreatorHarness harness;
  SdpCreator& creator = harness.creator();
  Codec t140 = creator.CodecCreate(TEXT_T140);
  EXPECT_EQ(Rtpmap(t140), "t140/1000");
  EXPECT_EQ(t140.payloadType(), 111);
  EXPECT_TRUE(t140.formatParameters().empty());
  Codec red = creator.CodecCreate(TEXT_RED);
  EXPECT_EQ(Rtpmap(red), "red/1000");
  EXPECT_EQ(red.payloadType(), 112);
  // The redundancy format repeats the T.140 payload number, once for the primary text and twice
  // for the redundant generations, so it has to change whenever 111 does.
  EXPECT_EQ(AttrOf(red, "fmtp"), "111/111/111");
  // A value that matches neither text codec still gives a t140 rtpmap, and only the payload of -1
  // shows that it is not usable.
  Codec other = creator.CodecCreate(static_cast<TextCodecName>(5));
  EXPECT_EQ(Rtpmap(other), "t140/1000");
  EXPECT_EQ(other.payloadType(), -1);

  EXPECT_EQ(Payloads(creator.GetTextCodecs()), std::vector<int>{111});
  EXPECT_EQ(Payloads(creator.GetRedCodecs()), std::vector<int>{112});
}

// "payload/packetization-mode" per codec, or the payload alone for a codec without one.
std::vector<std::string> Modes(const std::list<Codec>& codecs) {
  std::vector<std::string> out;
  for (const Codec& codec : codecs) {
    // H.265 and H.263 codecs carry no packetization-mode, so they print as "107 H265", while H.264
    // prints as "102/0 H264".
    std::string mode = SdpUtil::CodecGetParamter(codec, "packetization-mode", "fmtp");
    out.push_back(std::to_string(codec.payloadType()) + (mode.empty() ? "" : "/" + mode) + " " +
                  codec.getName().str());
  }
  return out;
}

// The edit runs on the profile before the creator exists. An empty logLine means the log is not
// checked for that row, not that it must be empty.
struct VideoListCase {
  const char* name;
  int mno;
  std::function<void(Media&)> edit;
  std::vector<std::string> codecs;
  std::string logLine;
};

TEST(VideoCatalogueTest, TokenEntryAndModeOrder) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  // The inner lambda copies only the pointers, which is enough because the rows pass string
  // literals and these live for the whole program.
  auto formats = [](const char* codecs, const char* display) {
    return [codecs, display](Media& m) {
      m.videoCodec = codecs;
      m.displayFormat = display;
    };
  };
  // The first configured mode takes the entry's number and the second the next one, whatever the
  // modes are: with only mode 1 configured, 102 carries mode 1. Carrier 33 replaces the second
  // number with 121. A repeated format under 142 finds 102 and 103 taken and moves to 96 and 97.
  const std::vector<VideoListCase> cases = {
      {"worked example", 0, formats("H264", "vga"), {"102/0 H264", "103/1 H264"}, ""},
      {"one mode only", 0,
       [](Media& m) { m.packetizationMode = "1"; },
       {"102/1 H264"}, ""},
      {"entry order under other operators", 0, formats("H264", "vga,720p"),
       {"110/0 H264", "111/1 H264", "102/0 H264", "103/1 H264"}, ""},
      {"a format listed twice counts once", 0, formats("H264", "vga,vga"),
       {"102/0 H264", "103/1 H264"}, ""},
      {"display-format order under 54", 54, formats("H264", "vga,720p"),
       {"102/0 H264", "103/1 H264", "110/0 H264", "111/1 H264"}, ""},
      {"a format listed twice under 142 counts twice", 142, formats("H264", "vga,vga"),
       {"102/0 H264", "103/1 H264", "96/0 H264", "97/1 H264"},
       "payload type 102 of H264 is taken on the video line, renumbered to 96"},
      {"unknown format under 142 is vga-port", 142, formats("H264", "square"),
       {"114/0 H264", "115/1 H264"}, "unknown display format : square, enable h264 vga-port"},
      {"H265 unknown under 54", 54, formats("H265,H264", "vga"), {"102/0 H264", "103/1 H264"},
       "unknown vido codec : H265"},
      {"qvga under 54", 54, formats("H264", "qvga"),
       {"118/0 H264", "119/1 H264"}, ""},
      {"H265 entries", 0,
       [](Media& m) {
         // H.265 reads its formats from a separate field, so the H.264 codecs in this row still
         // come from the default display format.
         m.videoCodec = "H265,H264";
         m.displayFormatHevc = "vga";
       },
       {"107 H265", "108 H265", "102/0 H264", "103/1 H264"}, "2 packetization_mode: 0,1 i:3"},
      {"H263", 0, formats("H263,H264", "qvga-port"),
       {"34 H263", "116/0 H264", "117/1 H264"}, ""},
      {"H263 without payload", 0,
       [](Media& m) {
         // A payload of 0 turns H.263 off although its token is listed, and the catalogue ends up
         // empty.
         m.videoCodec = "H263";
         m.h263QcifPayload = 0;
       },
       {}, ""},
      {"H263 under 142", 142, formats("H263", "vga"), {"34 H263"}, ""},
      {"unknown video token", 0, formats("VP8,H264", "vga"), {"102/0 H264", "103/1 H264"},
       "unknown vido codec : VP8"},
      {"operator 33 fixes 102 and 121", 33, formats("H264", "vga"),
       {"102/0 H264", "121/1 H264"}, ""},
      {"operator 33 with one mode uses the entry's number", 33,
       [](Media& m) { m.packetizationMode = "0"; },
       {"102/0 H264"}, ""},
  };
  for (const VideoListCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    c.edit(setup.media);
    // Cleared before the harness is built, because the expected messages are written while the
    // catalogue is constructed.
    platform::logring::Clear();
    CreatorHarness harness(setup);
    EXPECT_EQ(Modes(harness.creator().GetVideoCodecs()), c.codecs);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(platform::logring::Contains(c.logLine));
    }
  }
}

// In these rows level 31 results only when 720p-port is the last format listed. Putting vga-port
// after it gives 30, and so do an empty list and a plain 720p after vga.
TEST(VideoCatalogueTest, DisplayFormatsMapToALevel) {
  struct Case {
    const char* formats;
    int level;
  } cases[] = {
      {"720p-port,vga-port", 30}, {"vga-port,720p-port", 31}, {"vga,720p", 30}, {"", 30},
      {"720p-port", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formats);
    ProfileSetup setup;
    setup.media.displayFormat = c.formats;
    CreatorHarness harness(setup);
    EXPECT_EQ(harness.creator().MappingDisplayFormatToCodeclevel(), c.level);
  }
}

TEST(VideoCatalogueTest, AddAndRemoveAfterConstruction) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  CreatorHarness harness;
  SdpCreator& creator = harness.creator();
  ASSERT_EQ(Modes(creator.GetVideoCodecs()),
            (std::vector<std::string>{"102/0 H264", "103/1 H264"}));

  // The entry's own number is on the line already: the newcomer takes a free one, in front.
  creator.AddVideoCodec(static_cast<int>(VIDEO_H264_VGA));
  EXPECT_EQ(Modes(creator.GetVideoCodecs()),
            (std::vector<std::string>{"96/0 H264", "102/0 H264", "103/1 H264"}));
  // Number 116 is still free, so this entry keeps it and goes ahead of the renumbered 96.
  creator.AddVideoCodec(static_cast<int>(VIDEO_H264_QVGA_PORT));
  EXPECT_EQ(Payloads(creator.GetVideoCodecs()), (std::vector<int>{116, 96, 102, 103}));

  // Appending by entry adds both modes, each renumbered when taken.
  creator.AddVideoCodec(VIDEO_H264_VGA);
  // With 102, 103 and 96 in use, the two appended modes receive 97 and 98.
  EXPECT_EQ(Payloads(creator.GetVideoCodecs()), (std::vector<int>{116, 96, 102, 103, 97, 98}));

  // Removal goes by payload number, not by entry, so the other codecs made from the same entry
  // stay, in their order.
  creator.RemoveVideoCodec(102);
  creator.RemoveVideoCodec(116);
  EXPECT_EQ(Payloads(creator.GetVideoCodecs()), (std::vector<int>{96, 103, 97, 98}));

  platform::logring::Clear();
  creator.AddVideoCodec(VIDEO_H264_UNUSED_21);
  EXPECT_TRUE(platform::logring::Contains("Unsupported codec"));
  // Both overloads log the same text, so without clearing again the first message would satisfy
  // the second check.
  platform::logring::Clear();
  creator.AddVideoCodec(21);
  EXPECT_TRUE(platform::logring::Contains("Unsupported codec"));
  EXPECT_EQ(creator.GetVideoCodecs().size(), 4u);
}

TEST(VideoCatalogueTest, H263WithoutPayloadAddsNothingSilently) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  ProfileSetup setup;
  // Only the payload is switched off; the default codec list is kept, so the catalogue starts with
  // its two H.264 codecs and must still have two at the end.
  setup.media.h263QcifPayload = 0;
  CreatorHarness harness(setup);
  // Drops whatever construction logged, so the final check for an empty ring covers the add call
  // alone.
  platform::logring::Clear();
  harness.creator().AddVideoCodec(VIDEO_H263_QCIF);
  EXPECT_EQ(harness.creator().GetVideoCodecs().size(), 2u);
  EXPECT_TRUE(platform::logring::Snapshot().empty());
}

}  // namespace
