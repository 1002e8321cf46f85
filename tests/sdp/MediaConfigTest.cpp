/*
 * Checks the media settings object that is built from a host profile and an operator number, and
 * two text helpers, split and base64Encode. The host tests start from HostConfig, change a field
 * or two, build a MediaConfig and read the result back through its getters. Tests of the defaults
 * call Initialize afterwards, which discards what the constructor took from the host. Where a
 * table varies the host or the operator, each row builds its own object, so rows do not affect one
 * another; the log ring is shared and is cleared by hand. H265, H264 and H263 entries share one
 * numbering, and GetConfigH264 reads them all despite its name.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "sdp/MediaConfig.h"
#include "sdp/SdpUtil.h"
#include "sdp/sdputil.h"
#include "tests/support/LogLevel.h"

namespace {

// A host configuration as a user-agent creation request fills it.
ImsUserProfile::MEDIA_Config HostConfig() {
  // pTime 20 and frameRate 15 equal the built-in defaults, so those two cannot show which source
  // won. Fields such as audioPort can: 40000 here against a default of 1234.
  ImsUserProfile::MEDIA_Config config;
  config.audioPort = 40000;
  config.audioCodec = "AMR-WB,AMR,EVS,DTMFWB,DTMF";
  // The audio bandwidths are text and go through a number conversion, while the video ones further
  // down are already numbers.
  config.audioAs = "64";
  config.audioRs = "600";
  config.audioRr = "2000";
  config.amrMaxRed = 100;
  config.amrbeMaxRed = 101;
  config.amrWbMaxRed = 102;
  config.amrbeWbMaxRed = 103;
  // Each mode list serves two records: amrMode reaches both the plain and the amrbe record,
  // amrWbMode both wideband ones. The open record gets neither list.
  config.amrMode = "0,2,4,7";
  config.amrWbMode = "0,1,2";
  config.amrPayload = 98;
  config.amrbePayload = 99;
  config.amrWbPayload = 97;
  config.amrbeWbPayload = 104;
  config.amrOpenPayload = 105;
  config.dtmfPayload = 101;
  config.dtmfWbPayload = 100;
  config.pTime = 20;
  config.maxTime = 160;
  config.videoCodec = "H264";
  config.videoPort = 40010;
  config.frameRate = 15;
  config.displayFormat = "vga";
  config.packetizationMode = "0,1";
  // The H265 entries draw on these two numbers as well. The payload test expects 110 for the H265
  // port entries it lists and 102 for its other H265 entries.
  config.h264VgaPayload = 110;
  config.h264VgaLPayload = 102;
  config.h264QvgaPayload = 111;
  config.h264QvgaLPayload = 112;
  config.h264CifPayload = 113;
  config.h264CifLPayload = 114;
  config.h263QcifPayload = 34;
  config.h264720pPayload = 115;
  config.h264720pLPayload = 116;
  config.videoAs = 960;
  config.videoRs = 8000;
  config.videoRr = 6000;
  config.enableEvsCodec = true;
  config.evsDiscontinuousTransmission = "0";
  config.evsDtxRecv = "1";
  config.evsHeaderFull = "1";
  config.evsModeSwitch = "1";
  config.evsChannelSend = "1";
  config.evsChannelRecv = "1";
  // EVS settings stay text all the way, so this reads back as "-1" and is never turned into a
  // number.
  config.evsChannelAwareReceive = "-1";
  config.evsCodecModeRequest = "1";
  config.evsBitRateSend = "13.2";
  config.evsBitRateReceive = "13.2-24.4";
  config.evsBandwidthSend = "wb";
  config.evsBandwidthReceive = "swb";
  config.evsPayload = 96;
  config.evsDefaultBandwidth = "wb";
  config.evsDefaultBitrate = "13.2";
  config.evsMaxRed = 120;
  config.enableRtcpOnActiveCall = true;
  config.audioRtcpXr = true;
  return config;
}

// Taking a reference to an array of exactly three bytes lets the compiler reject any other length.
// Six hex digits and the terminator fill the seven characters: 0x42, 0x80, 0x0c becomes "42800c".
std::string Bytes(const unsigned char (&bytes)[3]) {
  char text[7];
  std::snprintf(text, sizeof(text), "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
  return text;
}

// Collects entry numbers rather than names, so one comparison shows both the entries that should
// be on and those that should be off.
std::set<int> EnabledEntries(const MediaConfig& config) {
  std::set<int> enabled;
  for (int i = 0; i < VIDEO_CODEC_COUNT; ++i) {
    if (config.GetConfigH264(static_cast<VideoCodecName>(i)).enabled) enabled.insert(i);
  }
  return enabled;
}

TEST(MediaConfig, DefaultsAreRestoredByInitialize) {
  // Building from a filled host first matters: every default checked below that differs from
  // HostConfig proves that Initialize overwrote the host's value and did not just leave a fresh
  // object alone.
  MediaConfig config(HostConfig(), 0);
  config.Initialize(0);

  AudioMediaConfig audio = config.GetAudioMedia();
  EXPECT_EQ(audio.codecOrder, "PCMU,PCMA,AMR,AMR-WB,DTMF,DTMFWB");
  EXPECT_EQ(audio.port, 1234);
  EXPECT_EQ(audio.ptime, 20);
  EXPECT_EQ(audio.maxptime, 240);
  EXPECT_EQ(audio.as, 200);
  EXPECT_EQ(audio.rs, 0);
  EXPECT_EQ(audio.rr, 0);
  EXPECT_FALSE(audio.rtcpOnActiveCall);
  EXPECT_EQ(config.GetAudioTransportProtocolType(), "RTP/AVP");

  // The records come in pairs that differ in octetAlign, 1 for the first and 0 for the amrbe one,
  // with payloads running from 112 to 115. The open record stands apart with payload 0.
  const struct {
    AmrCodecConfig record;
    const char* name;
    int payload;
    int clockRate;
    int octetAlign;
  } amr[] = {
      {config.GetConfigAmr(), "AMR", 112, 8000, 1},
      {config.GetConfigAmrbe(), "AMR", 113, 8000, 0},
      {config.GetConfigAmrWb(), "AMR-WB", 114, 16000, 1},
      {config.GetConfigAmrbeWb(), "AMR-WB", 115, 16000, 0},
      {config.GetConfigAmrOpen(), "AMR", 0, 8000, 0},
  };
  for (const auto& c : amr) {
    SCOPED_TRACE(c.payload);
    EXPECT_STREQ(c.record.name, c.name);
    EXPECT_EQ(c.record.payload, c.payload);
    EXPECT_EQ(c.record.clockRate, c.clockRate);
    EXPECT_EQ(c.record.octetAlign, c.octetAlign);
    EXPECT_EQ(c.record.channels, 1);
    EXPECT_EQ(c.record.modeSet, "");
    EXPECT_EQ(c.record.modeChangeCapability, 2);
    EXPECT_EQ(c.record.maxRed, 220);
    EXPECT_EQ(c.record.crc, -1);
  }
  EXPECT_STREQ(config.GetConfigPcmu().name, "PCMU");
  EXPECT_EQ(config.GetConfigPcma().payload, 8);
  EXPECT_EQ(config.GetConfigDtmf().payload, 116);
  EXPECT_EQ(config.GetConfigDtmfWb().clockRate, 16000);
  EXPECT_EQ(config.GetConfigDtmfWb().events, "0-15");

  EvsCodecConfig evs = config.GetConfigEvs();
  EXPECT_STREQ(evs.name, "EVS");
  EXPECT_FALSE(evs.enabled);
  EXPECT_EQ(evs.payload, 110);
  EXPECT_EQ(evs.chAwRecv, "1");
  EXPECT_EQ(evs.brSend, "9.6-24.4");
  EXPECT_EQ(evs.bwRecv, "nb-swb");
  EXPECT_EQ(evs.br, "24.4");
  EXPECT_EQ(evs.maxRed, 220);

  VideoMediaConfig video = config.GetVideoMedia();
  EXPECT_EQ(video.codecOrder, "H265,H264,H263");
  EXPECT_EQ(video.port, 2468);
  EXPECT_EQ(video.frameRate, 15);
  EXPECT_EQ(video.as, 2000);
  EXPECT_EQ(video.rr, 2000);
  EXPECT_EQ(config.GetVideoTransportProtocolType(), "RTP/AVP");
  // The constructor had switched on entries 18 and 22 for the host's "vga", so an empty set here
  // means Initialize also clears the enabled flags.
  EXPECT_TRUE(EnabledEntries(config).empty());

  TextMediaConfig text = config.GetTextMedia();
  EXPECT_EQ(text.codecOrder, "T140");
  EXPECT_STREQ(config.GetConfigT140().name, "t140");
  EXPECT_EQ(config.GetConfigT140().t140Payload, 111);
  EXPECT_EQ(config.GetConfigT140().redPayload, 112);
  EXPECT_EQ(config.GetTextTransportProtocolType(), "RTP/AVP");
  EXPECT_EQ(config.GetCryptoSuites(),
            "AES_CM_128_HMAC_SHA1_80,AES_CM_128_HMAC_SHA1_32,F8_128_HMAC_SHA1_80");
}

TEST(MediaConfig, HostValuesReplaceTheDefaults) {
  ImsUserProfile::MEDIA_Config host = HostConfig();
  MediaConfig config(host, 0);

  AudioMediaConfig audio = config.GetAudioMedia();
  EXPECT_EQ(audio.codecOrder, "AMR-WB,AMR,EVS,DTMFWB,DTMF");
  EXPECT_EQ(audio.port, 40000);
  EXPECT_EQ(audio.maxptime, 160);
  EXPECT_EQ(audio.as, 64);
  EXPECT_EQ(audio.rs, 600);
  EXPECT_EQ(audio.rr, 2000);
  EXPECT_TRUE(audio.rtcpOnActiveCall);
  EXPECT_TRUE(audio.rtcpXrEnabled);

  // Payload and maxRed are set per record, while the mode lists are shared within a pair. A mix-up
  // between the two records of a pair would therefore show only in the two number columns.
  const struct {
    AmrCodecConfig record;
    const char* modeSet;
    int maxRed;
    int payload;
  } amr[] = {
      {config.GetConfigAmr(), "0,2,4,7", 100, 98},
      {config.GetConfigAmrbe(), "0,2,4,7", 101, 99},
      {config.GetConfigAmrWb(), "0,1,2", 102, 97},
      {config.GetConfigAmrbeWb(), "0,1,2", 103, 104},
      // The open variant takes only its payload number.
      {config.GetConfigAmrOpen(), "", 220, 105},
  };
  for (const auto& c : amr) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(c.record.modeSet, c.modeSet);
    EXPECT_EQ(c.record.maxRed, c.maxRed);
    EXPECT_EQ(c.record.payload, c.payload);
  }
  EXPECT_EQ(config.GetConfigDtmf().payload, 101);
  EXPECT_EQ(config.GetConfigDtmfWb().payload, 100);

  EvsCodecConfig evs = config.GetConfigEvs();
  EXPECT_TRUE(evs.enabled);
  EXPECT_EQ(evs.payload, 96);
  EXPECT_EQ(evs.dtx, "0");
  EXPECT_EQ(evs.dtxRecv, "1");
  EXPECT_EQ(evs.hfOnly, "1");
  EXPECT_EQ(evs.modeSwitch, "1");
  EXPECT_EQ(evs.chAwRecv, "-1");
  EXPECT_EQ(evs.cmr, "1");
  EXPECT_EQ(evs.brSend, "13.2");
  EXPECT_EQ(evs.brRecv, "13.2-24.4");
  EXPECT_EQ(evs.bwSend, "wb");
  EXPECT_EQ(evs.bwRecv, "swb");
  EXPECT_EQ(evs.bw, "wb");
  EXPECT_EQ(evs.br, "13.2");
  EXPECT_EQ(evs.maxRed, 120);

  VideoMediaConfig video = config.GetVideoMedia();
  EXPECT_EQ(video.codecOrder, "H264");
  EXPECT_EQ(video.displayFormat, "vga");
  EXPECT_EQ(video.port, 40010);
  EXPECT_EQ(video.as, 960);
  EXPECT_EQ(video.rs, 8000);
  EXPECT_EQ(video.rr, 6000);

  // Readers get copies.
  video.codecs[VIDEO_H264_VGA].payload = 1;
  audio.port = 1;
  // The entry still holds h264VgaLPayload, 102, although the copy fetched above now says 1.
  EXPECT_EQ(config.GetConfigH264(VIDEO_H264_VGA).payload, 102);
  EXPECT_EQ(config.GetAudioMedia().port, 40000);
}

// Reading stops at the first character that is not a digit, so "38abc" gives 38, and text without
// a leading number gives 0. Leading blanks and a minus sign are accepted. A number too large for
// int keeps its low 32 bits: 99999999999999 is 0x5AF3107A3FFF, and 0x107A3FFF is 276447231.
TEST(MediaConfig, BandwidthTextsAreReadLikeAtoi) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"64", 64}, {"38abc", 38}, {"abc", 0}, {"", 0}, {" 12", 12}, {"-5", -5},
               {"99999999999999", 276447231}};
  for (const auto& c : cases) {
    ImsUserProfile::MEDIA_Config host = HostConfig();
    host.audioAs = c.text;
    host.audioRr = c.text;
    MediaConfig config(host, 0);
    EXPECT_EQ(config.GetAudioMedia().as, c.value) << c.text;
    EXPECT_EQ(config.GetAudioMedia().rr, c.value) << c.text;
  }
}

// Two independent flags choose the profile: SRTP puts an S before AVP, AVPF puts an F after it,
// and both together give "RTP/SAVPF". Text has no part in this and stays at "RTP/AVP".
TEST(MediaConfig, TransportFromAvpfAndSrtpFlags) {
  const struct {
    bool avpf;
    bool srtp;
    const char* transport;
  } cases[] = {
      {false, false, "RTP/AVP"},
      {false, true, "RTP/SAVP"},
      {true, false, "RTP/AVPF"},
      {true, true, "RTP/SAVPF"},
  };
  for (const auto& c : cases) {
    ImsUserProfile::MEDIA_Config host = HostConfig();
    host.audioAvpf = c.avpf;
    host.audioSrtp = c.srtp;
    // Video takes the opposite SRTP flag, so the two media are seen to be set apart.
    host.videoAvpf = c.avpf;
    host.videoSrtp = !c.srtp;
    MediaConfig config(host, 0);
    EXPECT_EQ(config.GetAudioTransportProtocolType(), c.transport);
    // The row's srtp flag is inverted for video. With avpf and srtp both true, audio expects
    // "RTP/SAVPF" and video "RTP/AVPF".
    EXPECT_EQ(config.GetVideoTransportProtocolType(),
              c.avpf ? (c.srtp ? "RTP/AVPF" : "RTP/SAVPF") : (c.srtp ? "RTP/AVP" : "RTP/SAVP"));
    EXPECT_EQ(config.GetTextTransportProtocolType(), "RTP/AVP");
  }
}

// Middle items are ignored: "0,1,2" gives 0 and 2. A single item leaves the second mode at -1, and
// an empty list leaves both at 0 and -1. An item that is no number counts as 0, so "x,1" gives 0
// and 1.
TEST(MediaConfig, PacketizationModesAreTheFirstAndLastOfTheList) {
  const struct {
    const char* text;
    int first;
    int second;
  } cases[] = {
      {"1", 1, -1}, {"0,1", 0, 1}, {"0,1,2", 0, 2}, {"", 0, -1}, {"x,1", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ImsUserProfile::MEDIA_Config host = HostConfig();
    host.packetizationMode = c.text;
    MediaConfig config(host, 0);
    for (int i = 0; i < VIDEO_CODEC_COUNT; ++i) {
      VideoCodecH264 entry = config.GetConfigH264(static_cast<VideoCodecName>(i));
      // Entries 12, 21 and 22 are left out of the update and keep 0 and -1 whatever the host's
      // list says.
      const bool set = i <= 11 || (i >= 13 && i <= 20);
      EXPECT_EQ(entry.packetizationMode, set ? c.first : 0) << i;
      EXPECT_EQ(entry.packetizationMode2, set ? c.second : -1) << i;
    }
  }
}

// Each list is split at commas and each name switches on one entry; a name that is not known falls
// back to the vga-port entry of its own codec, 14 for H264 and 2 for H265, and is logged. Entry 22
// is on in every row, even when both lists are empty.
TEST(MediaConfig, DisplayFormatsEnableEntries) {
  // The fallback is checked through its log line, so the level is set before any configuration is
  // built.
  zeltest::SetTestLogLevel(4);
  const struct {
    const char* h264;
    const char* hevc;
    std::set<int> enabled;
    const char* logLine;
  } cases[] = {
      {"vga,720p", "", {17, 18, 22}, nullptr},
      {"hd", "", {14, 22}, "unknown display format : hd, enable h264 vga-port"},
      {"", "", {22}, nullptr},
      {"720p-port,vga-port,qvga-port,cif-port,720p,vga,qvga,cif", "", {13, 14, 15, 16, 17, 18, 19,
       20, 22}, nullptr},
      // Exact comparison: case and blanks count.
      {"VGA, vga", "", {14, 22}, "unknown display format :  vga, enable h264 vga-port"},
      {"", "1080p-port,1080p,qvga", {1, 8, 9, 22}, nullptr},
      {"", "720p-port,720p,vga-port,vga,qvga-port", {0, 2, 3, 4, 5, 22}, nullptr},
      {"", "4k", {2, 22}, "unknown display format hevc : 4k, enable hevc vga-port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.h264) + "|" + c.hevc);
    // Clearing the ring per row keeps a line logged by an earlier row from satisfying the check of
    // this one.
    platform::logring::Clear();
    ImsUserProfile::MEDIA_Config host = HostConfig();
    host.displayFormat = c.h264;
    host.displayFormatHevc = c.hevc;
    MediaConfig config(host, 0);
    EXPECT_EQ(EnabledEntries(config), c.enabled);
    // Only rows with an unknown name carry a line to look for. In the "VGA, vga" row both pieces
    // are unknown, and the second keeps its leading blank, which is why the expected text has two
    // blanks after the colon.
    if (c.logLine) {
      EXPECT_TRUE(platform::logring::Contains(c.logLine));
    }
  }
}

// The default payloads follow the entry number, 118 plus the index: VIDEO_H265_UNUSED_7 has 125
// and VIDEO_H264_UNUSED_21 has 139. Host values replace them, except for VIDEO_H264_UNUSED_21,
// which keeps 139.
TEST(MediaConfig, PayloadNumbersOfTheVideoEntries) {
  // An empty host profile still overwrites fields in the constructor, so Initialize has to run
  // after it to bring the default numbers back.
  MediaConfig defaults(ImsUserProfile::MEDIA_Config(), 0);
  defaults.Initialize(0);
  MediaConfig config(HostConfig(), 0);
  const struct {
    VideoCodecName entry;
    const char* name;
    int defaultPayload;
    int payload;
  } cases[] = {
      {VIDEO_H265_QVGA_PORT, "H265", 118, 110}, {VIDEO_H265_QVGA, "H265", 119, 102},
      {VIDEO_H265_UNUSED_7, "H265", 125, 102},  {VIDEO_H265_1080P_PORT, "H265", 126, 110},
      {VIDEO_H265_UNUSED_11, "H265", 129, 102}, {VIDEO_H264_720P_PORT, "H264", 131, 115},
      {VIDEO_H264_VGA_PORT, "H264", 132, 110},  {VIDEO_H264_QVGA_PORT, "H264", 133, 111},
      {VIDEO_H264_CIF_PORT, "H264", 134, 113},  {VIDEO_H264_720P, "H264", 135, 116},
      {VIDEO_H264_VGA, "H264", 136, 102},       {VIDEO_H264_QVGA, "H264", 137, 112},
      {VIDEO_H264_CIF, "H264", 138, 114},       {VIDEO_H264_UNUSED_21, "H264", 139, 139},
      {VIDEO_H263_QCIF, "H263", 140, 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_STREQ(defaults.GetConfigH264(c.entry).name, c.name);
    EXPECT_EQ(defaults.GetConfigH264(c.entry).payload, c.defaultPayload);
    EXPECT_EQ(config.GetConfigH264(c.entry).payload, c.payload);
    EXPECT_EQ(config.GetConfigH264(c.entry).clockRate, 90000);
  }
  // A lookup that matches no codec entry, be it VIDEO_CODEC_NONE or the number 23, still returns a
  // record, recognisable by its empty name.
  EXPECT_STREQ(config.GetConfigH264(VIDEO_CODEC_NONE).name, "");
  EXPECT_STREQ(config.GetConfigH264(static_cast<VideoCodecName>(23)).name, "");
}

// The frameSize text is the payload number, a blank, then width and height joined by a hyphen, as
// in "138 352-288". It therefore depends on the payload, and Initialize is called so that the
// default numbers appear in it. An entry without a picture size has an empty text, not "0-0".
TEST(MediaConfig, PictureSizesAndFrameSizeText) {
  MediaConfig config(ImsUserProfile::MEDIA_Config(), 0);
  config.Initialize(0);
  const struct {
    VideoCodecName entry;
    int width;
    int height;
    const char* frameSize;
  } cases[] = {
      {VIDEO_H265_QVGA_PORT, 240, 320, "118 240-320"}, {VIDEO_H265_1080P, 1440, 1080, "127 1440-1080"},
      {VIDEO_H265_UNUSED_6, 0, 0, ""},                  {VIDEO_H264_720P_PORT, 720, 1280, "131 720-1280"},
      {VIDEO_H264_CIF, 352, 288, "138 352-288"},        {VIDEO_H263_QCIF, 176, 144, "140 176-144"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    VideoCodecH264 entry = config.GetConfigH264(c.entry);
    EXPECT_EQ(entry.GetFrameWidth(), c.width);
    EXPECT_EQ(entry.GetFrameHeight(), c.height);
    EXPECT_STREQ(entry.frameSize, c.frameSize);
  }
}

// The parameter sets depend on the operator, the entry and, for operators 9, 16 and 17, the frame
// rate. profileLevel has to agree with the sets: the first row's text is the one the sprop test
// encodes from bytes 0x67, 0x42, 0x80, 0x0c and so on, and its profileLevel is bytes two to four,
// "42800c".
TEST(MediaConfig, BuiltInParameterSetsPerOperator) {
  const struct {
    int mno;
    unsigned frameRate;
    VideoCodecName entry;
    const char* sprop;
    const char* profileLevel;
  } cases[] = {
      {0, 15, VIDEO_H264_QVGA_PORT, "Z0KADNoPCmQ=,aM4G4g==", "42800c"},
      {1, 15, VIDEO_H264_QVGA_PORT, "Z0LADOkHhTI=,aM4G4g==", "42c00c"},
      {33, 15, VIDEO_H264_QVGA_PORT, "Z0LADNoPCmQ=,aM4G4g==", "42c00c"},
      {5, 15, VIDEO_H264_VGA_PORT, "Z0LAFukDwKMg,aM4G4g==", "42c016"},
      {33, 15, VIDEO_H264_QVGA, "Z0LADOkCg/I=,aM4G4g==", "42c00c"},
      {33, 15, VIDEO_H264_VGA, "Z0KQC+kBQHsg,aM4G4g==", "42900b"},
      {0, 15, VIDEO_H264_CIF, "Z0KADdoFglk=,aM4NiA==", "42800d"},
      {9, 30, VIDEO_H264_VGA, "Z0LAHukBQHsg,aM4BnyA=", "42c01e"},
      {16, 15, VIDEO_H264_VGA, "Z0LAFukBQHsg,aM4BnyA=", "42c016"},
      // Operators outside 9, 16 and 17 keep their sets whatever the frame rate.
      {4, 30, VIDEO_H264_VGA, "Z0LAFukBQHsg,aM4G4g==", "42c016"},
      {9, 30, VIDEO_H264_720P, "Z0KAH9oBQBboBtChNQ==,aM4G4g==", "42801f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " " + std::to_string(c.entry));
    ImsUserProfile::MEDIA_Config host = HostConfig();
    host.frameRate = c.frameRate;
    MediaConfig config(host, c.mno);
    VideoCodecH264 entry = config.GetConfigH264(c.entry);
    EXPECT_STREQ(entry.spropParameterSets, c.sprop);
    EXPECT_EQ(Bytes(entry.profileLevel), c.profileLevel);
  }

  // H265 entries keep three separate texts instead of one comma-joined pair, so they are checked
  // apart from the table.
  MediaConfig config(HostConfig(), 0);
  VideoCodecH264 hevc = config.GetConfigH264(VIDEO_H265_VGA_PORT);
  EXPECT_STREQ(hevc.spropSps, "AAAAAUIBAQFgAAADALAAAAMAAAMAWqAPCAKBZa7kyS7I");
  EXPECT_STREQ(hevc.spropPps, "AAAAAUQBwPGABCA=");
  EXPECT_STREQ(hevc.spropVps, "AAAAAUABDAH//wFgAAADALAAAAMAAAMAWqxZ");
  EXPECT_EQ(Bytes(hevc.profileLevel), "5a0100");
  EXPECT_EQ(Bytes(config.GetConfigH264(VIDEO_H265_QVGA).profileLevel), "3c0100");
  EXPECT_EQ(Bytes(config.GetConfigH264(VIDEO_H265_1080P_PORT).profileLevel), "5d0100");
}

// Operator 1 has bandwidth figures of its own; the other operators tried share 3, 0 and 0. The
// host profile has no say in these values.
TEST(MediaConfig, TextBandwidthByOperator) {
  const struct {
    int mno;
    int as;
    int rs;
    int rr;
  } cases[] = {{1, 4, 50, 150}, {0, 3, 0, 0}, {9, 3, 0, 0}, {33, 3, 0, 0}};
  for (const auto& c : cases) {
    MediaConfig config(HostConfig(), c.mno);
    TextMediaConfig text = config.GetTextMedia();
    EXPECT_EQ(text.as, c.as) << c.mno;
    EXPECT_EQ(text.rs, c.rs) << c.mno;
    EXPECT_EQ(text.rr, c.rr) << c.mno;
  }
}

// Audio and text answer with one string, empty when the attribute has no value there, while video
// answers with a list that is then empty. A negative number counts as no value, so callers never
// see "-1".
TEST(MediaConfig, MediaAttributeValues) {
  ImsUserProfile::MEDIA_Config host = HostConfig();
  MediaConfig config(host, 0);
  EXPECT_EQ(config.GetAudioMediaAttrValue(Attribute::PTIME), "20");
  EXPECT_EQ(config.GetAudioMediaAttrValue(Attribute::MAXPTIME), "160");
  EXPECT_EQ(config.GetAudioMediaAttrValue(Attribute::RTPMAP), "");
  EXPECT_EQ(config.GetTextMediaAttrValue(Attribute::PTIME), "");
  EXPECT_EQ(config.GetVideoMediaAttrValue(Attribute::FRAMERATE), std::vector<std::string>{"15"});
  EXPECT_TRUE(config.GetVideoMediaAttrValue(Attribute::FRAMESIZE).empty());
  EXPECT_TRUE(config.GetVideoMediaAttrValue(Attribute::PTIME).empty());
  config.SetVideoFramerate(30);
  EXPECT_EQ(config.GetVideoMediaAttrValue(Attribute::FRAMERATE), std::vector<std::string>{"30"});
  config.SetVideoFramerate(-1);
  EXPECT_TRUE(config.GetVideoMediaAttrValue(Attribute::FRAMERATE).empty());

  // A configured time that does not fit reads as negative and gives no value.
  host.pTime = UINT_MAX;
  MediaConfig negative(host, 0);
  EXPECT_EQ(negative.GetAudioMediaAttrValue(Attribute::PTIME), "");
}

// The two sets are encoded separately and joined by a comma, 12 + 1 + 8 = 21 characters, which
// fits the 32-byte buffer with its terminator.
TEST(MediaConfig, SpropTextsAreBoundedByTheBuffer) {
  MediaConfig config(ImsUserProfile::MEDIA_Config(), 0);
  unsigned char sps[] = {0x67, 0x42, 0x80, 0x0c, 0xda, 0x0f, 0x0a, 0x64};
  unsigned char pps[] = {0x68, 0xce, 0x06, 0xe2};
  char out[32];
  config.CalcH264SpropParameterSets(out, sizeof(out), sps, sizeof(sps), pps, sizeof(pps));
  EXPECT_STREQ(out, "Z0KADNoPCmQ=,aM4G4g==");
  // Eight bytes leave room for seven characters and the terminator, so the text is cut inside the
  // first set, before the comma is reached.
  char small[8];
  config.CalcH264SpropParameterSets(small, sizeof(small), sps, sizeof(sps), pps, sizeof(pps));
  EXPECT_STREQ(small, "Z0KADNo");
  // The H265 variant takes one set and writes no comma. The full text "aM4G4g==" has eight
  // characters, one more than fits.
  config.CalcH265SpropParameterSets(small, sizeof(small), pps, sizeof(pps));
  EXPECT_STREQ(small, "aM4G4g=");
}

// Empty pieces are kept in front of a separator but not after the last one: "a,,b" has three
// pieces, "a," only one, and "," a single empty piece. Blanks are not trimmed, which is what makes
// " vga" an unknown display format.
TEST(SdpText, Split) {
  const struct {
    const char* text;
    char separator;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", ',', {"a", "", "b"}},
      {"a,", ',', {"a"}},
      {"", ',', {}},
      {",", ',', {""}},
      {" a ; b", ';', {" a ", " b"}},
      {"no separator", ',', {"no separator"}},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(sdputil::split(text, c.separator), c.pieces) << c.text;
  }
}

// The lengths cover each padding case: one byte left over gives "==", two give "=", three give
// none. The last row needs both '+' and '/' from the standard alphabet.
TEST(SdpText, Base64Encode) {
  const struct {
    std::vector<unsigned char> input;
    const char* output;
  } cases[] = {
      {{0x68, 0xce, 0x06, 0xe2}, "aM4G4g=="},
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{0x00, 0xff, 0xfe}, "AP/+"},
  };
  for (const auto& c : cases) {
    // base64Encode allocates the result and the caller owns it, to be released with delete[].
    // Empty input also returns 1 and yields an allocated empty string, not a null pointer.
    unsigned char* out = nullptr;
    EXPECT_EQ(sdputil::base64Encode(c.input.data(), &out,
                                    static_cast<unsigned>(c.input.size())), 1);
    // ASSERT, not EXPECT, because the next check reads through the pointer.
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.output);
    delete[] out;
  }
}

}  // namespace
