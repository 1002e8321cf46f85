/*
 * Checks that SdpCreator gives every codec on a media line its own payload type when the
 * configured numbers clash or leave the valid range. Each test edits a ProfileSetup, builds a
 * CreatorHarness from it and reads the codec lists of its creator. The tests that look for log
 * messages clear the log ring before building the harness, so only messages of that creator can
 * match. Exact numbers, the codec description, an exhausted range and plain uniqueness are checked
 * in turn.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "tests/sdp/CreatorHarness.h"

namespace {

using sdptest::Codec;
using sdptest::CreatorHarness;
using sdptest::Describe;
using sdptest::Payloads;
using sdptest::ProfileSetup;
using sdptest::UniqueOnLine;
using Media = ImsUserProfile::MEDIA_Config;

// Both lists hold eight formats, and the test for an exhausted range depends on that count.
const char kAllH264Formats[] = "720p-port,720p,vga-port,vga,qvga-port,qvga,cif-port,cif";
const char kAllH265Formats[] = "1080p-port,1080p,720p-port,720p,vga-port,vga,qvga-port,qvga";

void SetAllVideoPayloads(Media& m, unsigned payload) {
  m.h264720pPayload = m.h264720pLPayload = payload;
  m.h264VgaPayload = m.h264VgaLPayload = payload;
  m.h264QvgaPayload = m.h264QvgaLPayload = payload;
  m.h264CifPayload = m.h264CifLPayload = payload;
}

// The edit runs on the default media settings before the harness is built. The three vectors are
// the expected numbers in list order, and logLine need only be part of a logged message.
struct ClashCase {
  const char* name;
  int mno;
  std::function<void(Media&)> edit;
  std::vector<int> audio;
  std::vector<int> dtmf;
  std::vector<int> video;
  std::string logLine;
};

TEST(PayloadUniquenessTest, ClashesAreRenumberedFromTheFreeDynamicRange) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  const std::vector<ClashCase> cases = {
      {"landscape H.265 entries share one number", 0,
       [](Media& m) {
         m.videoCodec = "H265";
         // Both entries ask for 107 and 108. The first keeps them and the second moves to 96 and
         // 97, which the audio codecs also use: numbers must differ within a line, not between
         // lines.
         m.displayFormatHevc = "vga,720p";
       },
       {96, 97, 98}, {100, 101}, {107, 108, 96, 97},
       "payload type 107 of H265 is taken on the video line, renumbered to 96"},
      {"portrait H.265 entries share another", 0,
       [](Media& m) {
         m.videoCodec = "H265";
         m.displayFormatHevc = "vga-port,720p-port";
       },
       {96, 97, 98}, {100, 101}, {119, 120, 96, 97}, "renumbered to 97"},
      {"second mode hits another entry's own number", 0,
       [](Media& m) {
         // The entries' own numbers are 102 and 103, and each second mode asks for one more. The
         // first entry's second mode therefore meets 103, and it is the one that moves to 96,
         // although the entry owning 103 comes later in the list.
         m.displayFormat = "vga-port,vga";
         m.h264VgaPayload = 102;
         m.h264VgaLPayload = 103;
       },
       {96, 97, 98}, {100, 101}, {102, 96, 103, 104},
       "payload type 103 of H264 is taken on the video line, renumbered to 96"},
      {"operator 33 fixes 102 and 121 for every entry", 33,
       [](Media& m) { m.displayFormat = "vga,qvga"; },
       {96, 97, 98}, {100, 101}, {102, 121, 96, 97}, "payload type 121 of H264 is taken"},
      {"EXT1 yields 117 to the configured wide-band telephone-event", 12,
       [](Media& m) {
         // EXT1 stands before DTMFWB in the list yet gives way, so list order alone does not
         // decide who keeps 117. With no AMR configured, 96 is free for it.
         m.audioCodec = "AMR-WB,EXT1,DTMFWB";
         m.dtmfWbPayload = 117;
       },
       {97, 96}, {117}, {102, 103},
       "payload type 117 of AMR-WB is taken on the audio line, renumbered to 96"},
      {"telephone-event number beyond 127", 0, [](Media& m) { m.dtmfPayload = 200; },
       {96, 97, 98}, {100, 99}, {102, 103},
       "payload type 200 of telephone-event is out of range on the audio line"},
      {"H.265 number pushed beyond 127", 0,
       [](Media& m) {
         m.videoCodec = "H265,H264";
         m.displayFormatHevc = "vga";
         // With 123 here the H265 entry's first number comes out as 128, one past the top. It
         // moves to 96 and its second to 97, while H264 keeps 123 and 124.
         m.h264VgaLPayload = 123;
       },
       {96, 97, 98}, {100, 101}, {96, 97, 123, 124},
       "payload type 128 of H265 is out of range on the video line, renumbered to 96"},
  };
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    c.edit(setup.media);
    // Without this, a message left by an earlier case could satisfy the log check below.
    platform::logring::Clear();
    CreatorHarness harness(setup);
    SdpCreator& creator = harness.creator();
    EXPECT_EQ(Payloads(creator.GetAudioCodecs()), c.audio);
    EXPECT_EQ(Payloads(creator.GetDtmfCodecs()), c.dtmf);
    EXPECT_EQ(Payloads(creator.GetVideoCodecs()), c.video);
    EXPECT_TRUE(platform::logring::Contains(c.logLine));
  }
}

TEST(PayloadUniquenessTest, RenumberedCodecKeepsItsDescription) {
  ProfileSetup setup;
  setup.media.videoCodec = "H265";
  setup.media.displayFormatHevc = "vga,720p";
  CreatorHarness harness(setup);
  SdpCreator& creator = harness.creator();
  const std::list<Codec>& video = creator.GetVideoCodecs();
  // Must stop the test on a mismatch, since the step to the third element below needs a list at
  // least that long.
  ASSERT_EQ(video.size(), 4u);
  Codec expected = creator.CodecCreate(VIDEO_H265_720P, 0, -1);
  // Each format yields two codecs, so index 2 is the first 720p one, whose wanted number the vga
  // entry already took.
  const Codec& renumbered = *std::next(video.begin(), 2);
  EXPECT_EQ(renumbered.getName(), expected.getName());
  EXPECT_EQ(renumbered.formatParameters(), expected.formatParameters());
  // Guards against a renumbered codec that carries the vga entry's parameters under a new number.
  EXPECT_NE(renumbered.formatParameters(), video.front().formatParameters());
}

TEST(PayloadUniquenessTest, CodecWithoutAFreeNumberIsLeftOut) {
  sdptest::LogAtDefaultLevel logAtDefaultLevel;
  ProfileSetup setup;
  Media& m = setup.media;
  m.videoCodec = "H265,H264,H263";
  m.displayFormat = kAllH264Formats;
  m.displayFormatHevc = kAllH265Formats;
  // Sixteen formats with two codecs each need 32 numbers, exactly what 96 to 127 offers. H263 then
  // finds nothing free and is dropped, which leaves the size at 32.
  SetAllVideoPayloads(m, 96);
  m.h263QcifPayload = 96;
  platform::logring::Clear();
  CreatorHarness harness(setup);
  const std::list<Codec>& video = harness.creator().GetVideoCodecs();
  EXPECT_EQ(video.size(), 32u);
  EXPECT_TRUE(UniqueOnLine({&video}));
  for (const Codec& codec : video) EXPECT_NE(codec.getName(), "H263");
  EXPECT_TRUE(platform::logring::Contains(
      "no free payload type for H263 96 on the video line, codec left out"));
}

// Every operator of the tests with every media configuration of the tests.
TEST(PayloadUniquenessTest, EveryLineIsUniqueUnderEveryTestedConfiguration) {
  const int operators[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 33, 34, 54, 142};
  // Each variant runs under each operator, 17 * 6 = 102 creators, and only uniqueness is asserted
  // because the exact numbers may differ by operator.
  const std::vector<std::pair<const char*, std::function<void(Media&)>>> media = {
      {"base", [](Media&) {}},
      {"every video entry",
       [](Media& m) {
         m.videoCodec = "H265,H264,H263";
         m.displayFormat = kAllH264Formats;
         m.displayFormatHevc = kAllH265Formats;
       }},
      {"every video entry on one number",
       [](Media& m) {
         m.videoCodec = "H265,H264,H263";
         m.displayFormat = kAllH264Formats;
         m.displayFormatHevc = kAllH265Formats;
         SetAllVideoPayloads(m, 102);
       }},
      {"every audio token on one number",
       [](Media& m) {
         m.audioCodec = "EVS,AMR,AMRBE,AMR-WB,AMRBE-WB,AMROPEN,EXT1,EXT2,PCMU,PCMA,DTMF,DTMFWB";
         // Five codecs share 108 here, while 117 is shared by AMROPEN and both telephone-events,
         // so clashes also cross from the voice list to the telephone-event list.
         m.amrPayload = m.amrbePayload = m.amrWbPayload = m.amrbeWbPayload = 108;
         m.amrOpenPayload = 117;
         m.dtmfPayload = m.dtmfWbPayload = 117;
         m.evsPayload = 108;
       }},
      {"numbers out of range",
       [](Media& m) {
         m.videoCodec = "H265,H264";
         m.displayFormatHevc = "vga,vga-port";
         m.h264VgaPayload = 127;
         m.h264VgaLPayload = 126;
         // The largest 32-bit unsigned value becomes -1 as a signed int, so a check for numbers
         // above 127 alone would let it through after such a conversion.
         m.dtmfPayload = 4294967295u;
         m.dtmfWbPayload = 300;
       }},
      {"tokens repeated",
       [](Media& m) {
         m.audioCodec = "AMR,AMR,DTMF,DTMF,EVS,EVS";
         m.videoCodec = "H264,H264,H263,H263";
         m.displayFormat = "vga,vga,720p";
       }},
  };
  for (int mno : operators) {
    for (const auto& variant : media) {
      SCOPED_TRACE(std::string(variant.first) + " under operator " + std::to_string(mno));
      ProfileSetup setup;
      setup.mno = mno;
      variant.second(setup.media);
      CreatorHarness harness(setup);
      SdpCreator& creator = harness.creator();
      // Voice codecs and telephone-events are passed together because they share the audio line;
      // the red and text codecs are likewise checked as one line.
      EXPECT_TRUE(UniqueOnLine({&creator.GetAudioCodecs(), &creator.GetDtmfCodecs()}));
      EXPECT_TRUE(UniqueOnLine({&creator.GetVideoCodecs()}));
      EXPECT_TRUE(UniqueOnLine({&creator.GetRedCodecs(), &creator.GetTextCodecs()}));
      // An empty list would pass the uniqueness check without proving anything.
      EXPECT_FALSE(creator.GetTextCodecs().empty());
    }
  }
}

}  // namespace
