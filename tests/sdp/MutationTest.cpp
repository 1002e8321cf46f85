// Deterministic mutation passes over the readers of outside input: the parameter-set
// decoders and the capability, crypto, EVS, RTCP-XR and picture-size readers. Each input
// sits in a buffer of its exact size, so that the sanitizer build sees any read beyond it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "rutil/BaseException.h"
#include "sdp/MediaConfig.h"
#include "sdp/SdpUtil.h"
#include "tests/sdp/SdpTestUtil.h"
#include "tests/support/LogLevel.h"

namespace {

using sdptest::Base64;
using sdptest::MakeCodec;
using Bytes = std::vector<unsigned char>;

// Works on a copy and makes one kind of change per call. The engine is taken by reference, so each
// call moves the sequence on and the next one differs.
Bytes Mutate(const Bytes& seed, std::mt19937& random) {
  Bytes out = seed;
  switch (random() % 5) {
    case 0: {  // flip a few bits
      if (out.empty()) break;
      // Makes one to four flips. Two of them can hit the same bit and cancel out, so the result
      // may equal the seed.
      for (unsigned n = 1 + random() % 4; n > 0; --n) {
        out[random() % out.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
      }
      break;
    }
    case 1:  // cut
      // The new length runs from 0 to the full size, so a 10-byte seed gives 0 to 10 bytes. The
      // added 1 also keeps the modulus above zero for an empty seed.
      out.resize(random() % (out.size() + 1));
      break;
    case 2: {  // overwrite a byte with an extreme value
      // An empty buffer has no byte to pick, and the modulus below would divide by zero.
      if (out.empty()) break;
      static const unsigned char kValues[] = {0x00, 0xff, 0x80, 0x01, 0x7f};
      out[random() % out.size()] = kValues[random() % 5];
      break;
    }
    case 3: {  // a run of zero bytes: long Exp-Golomb prefixes
      // The run goes in front of an existing byte, or at the start of an empty buffer, and the
      // bytes after it move back by 1 to 8 places.
      size_t at = out.empty() ? 0 : random() % out.size();
      out.insert(out.begin() + static_cast<long>(at), 1 + random() % 8, 0x00);
      break;
    }
    default: {  // random tail
      // Adds 0 to 15 bytes; with 0 the seed comes back unchanged.
      for (unsigned n = random() % 16; n > 0; --n) out.push_back(static_cast<unsigned char>(random()));
      break;
    }
  }
  return out;
}

// Every built-in parameter set, under the operator groups that change them.
void BuiltInSets(std::vector<Bytes>& h264, std::vector<Bytes>& h265) {
  for (int mno : {0, 1, 4, 9, 33}) {
    ImsUserProfile::MEDIA_Config host;
    host.frameRate = mno == 9 ? 30 : 15;
    MediaConfig config(host, mno);
    for (int i = 0; i < VIDEO_CODEC_COUNT; ++i) {
      VideoCodecH264 entry = config.GetConfigH264(static_cast<VideoCodecName>(i));
      std::string sps, pps, vps;
      // Table entries without a parameter set are passed over, so they add no empty seeds.
      if (entry.spropParameterSets[0] != '\0') {
        // The set goes through the fmtp reader, so the seeds are decoded bytes and not base64
        // text. Mutations then land on the bit stream itself.
        SdpUtil::GetParameterSets(
            MakeCodec("H264", std::string("sprop-parameter-sets=") + entry.spropParameterSets),
            sps, pps, vps);
        // Just the SPS is kept as a seed; the PPS read with it is dropped.
        h264.emplace_back(sps.begin(), sps.end());
      }
      // The H265 sets are gathered for one operator group, so each codec entry adds at most one
      // seed. The test below relies on this when it asks for exactly 8.
      if (mno == 0 && entry.spropSps[0] != '\0') {
        SdpUtil::GetParameterSets(MakeCodec("H265", std::string("sprop-sps=") + entry.spropSps),
                                  sps, pps, vps);
        h265.emplace_back(sps.begin(), sps.end());
      }
    }
  }
}

// Both ends of the range are allowed. Zero passes, so a reader that gives up and leaves the
// caller's 0 in place is accepted.
void ExpectSaneSize(int width, int height) {
  EXPECT_GE(width, 0);
  EXPECT_GE(height, 0);
  EXPECT_LE(width, 16888);
  EXPECT_LE(height, 16888);
}

TEST(Mutation, ParameterSetDecoders) {
  zeltest::SetTestLogLevel(0);
  std::vector<Bytes> h264;
  std::vector<Bytes> h265;
  BuiltInSets(h264, h265);
  // These guards keep the loops below from passing with nothing to run, as they would if the
  // built-in tables could no longer be read.
  ASSERT_EQ(h265.size(), 8u);
  ASSERT_GE(h264.size(), 8u);

  // The fixed seed repeats the same engine output in each run, so a failure can be reproduced.
  // Extra draws from the engine, or seeds added earlier in the order, change the inputs that
  // follow.
  std::mt19937 random(20240531);
  // Each round mutates each seed afresh, so the 8 H265 seeds alone give 3200 inputs.
  for (int round = 0; round < 400; ++round) {
    for (const Bytes& seed : h264) {
      Bytes input = Mutate(seed, random);
      // data() of an empty vector may or may not be null, so the empty input is passed as an
      // explicit null pointer with length 0.
      H264Sps sps = SdpUtil::DecodeSps(input.empty() ? nullptr : input.data(),
                                       static_cast<int>(input.size()));
      const int cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
      // In an SPS the picture width comes after this count. A count outside 0 to 255 must
      // therefore go with a width still at 0, which shows that the decoder did not carry on with
      // it.
      if (cycle < 0 || cycle > 255) {
        EXPECT_EQ(sps.pic_width_in_mbs_minus1, 0);
      }
      for (int mno : {0, 9, 33}) {
        int width = 0;
        int height = 0;
        // The same bytes now take the route of a received fmtp line: base64, parameter lookup,
        // decoding. The second set in the list is constant, so what varies is the SPS.
        SdpUtil::GetH264Resolution(MakeCodec("H264", "sprop-parameter-sets=" + Base64(input) +
                                                         ",aM4G4g=="),
                                   width, height, mno);
        ExpectSaneSize(width, height);
      }
    }
    for (const Bytes& seed : h265) {
      Bytes input = Mutate(seed, random);
      SdpUtil::DecodeSpsH265(input.empty() ? nullptr : input.data(),
                             static_cast<int>(input.size()));
      for (int mno : {0, 16}) {
        int width = 0;
        int height = 0;
        SdpUtil::GetH265Resolution(MakeCodec("H265", "sprop-sps=" + Base64(input)), width, height,
                                   mno);
        ExpectSaneSize(width, height);
      }
    }
    // Stops after the first round with a failed check, which keeps a single fault from filling the
    // log in the rounds that follow.
    if (HasFailure()) return;
  }
}

// A body dense in the syntax the readers handle. It has tcap lines at session level and in the
// audio medium, both numbered 1, a pcfg with optional and alternative attributes ("[1],2|3"),
// crypto with lifetime and MKI, and H264 beside H265 with parameter sets.
const char kCapabilitySdp[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "a=tcap:1 RTP/AVPF\r\n"
    "m=audio 5000 RTP/AVP 96 97 101\r\n"
    "a=rtpmap:96 EVS/16000/1\r\n"
    "a=fmtp:96 br=9.6-24.4;bw=nb-swb;ch-aw-recv=2\r\n"
    "a=rtpmap:97 AMR-WB/16000/1\r\n"
    "a=fmtp:97 mode-set=0,1,2; octet-align=1\r\n"
    "a=rtpmap:101 telephone-event/16000\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\n"
    "a=rtcp-xr:rcvr-rtt=all stat-summary=loss,dup,jitt,TTL,HL voip-metrics\r\n"
    "a=tcap:1 RTP/SAVPF RTP/SAVP\r\n"
    "a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^31|1:4\r\n"
    "a=pcfg:1 t=1 a=1\r\n"
    "a=pcfg:2 t=2 a=[1],2|3\r\n"
    "a=sendonly\r\n"
    "m=video 7000 RTP/AVP 112 113\r\n"
    "a=rtpmap:112 H264/90000\r\n"
    "a=fmtp:112 profile-level-id=42c01e;packetization-mode=1;"
    "sprop-parameter-sets=Z0LAHukBQHsg,aM4BnyA=\r\n"
    "a=imageattr:112 send [x=640,y=480] recv [x=640,y=480]\r\n"
    "a=framesize:112 640-480\r\n"
    "a=rtpmap:113 H265/90000\r\n"
    "a=fmtp:113 sprop-sps=AAAAAUIBAQFgAAADALAAAAMAAAMAWqAPCAKBZa7kyS7I\r\n"
    "a=rtcp-fb:* nack pli\r\n"
    "a=pcfg:1 t=1\r\n"
    "a=extmap:7 urn:3gpp:video-orientation\r\n";

// Makes one to six edits, each a replacement, a cut of up to 8 characters or an insertion. The
// alphabet is mainly separators and digits, so edits tend to hit the grammar; its CR and LF can
// break a line in two.
std::string MutateText(const std::string& seed, std::mt19937& random) {
  static const char kAlphabet[] = " :=,;|^-*[]0123456789x\r\n";
  std::string out = seed;
  for (unsigned n = 1 + random() % 6; n > 0; --n) {
    // An earlier cut may have removed the whole text, and the modulus below needs a size above
    // zero.
    if (out.empty()) break;
    size_t at = random() % out.size();
    switch (random() % 3) {
      case 0:
        // Subtracting 1 leaves out the literal's terminating null, so no NUL character is put into
        // the text.
        out[at] = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
        break;
      case 1:
        // erase stops at the end of the string, so a cut that begins near the end is just shorter.
        out.erase(at, 1 + random() % 8);
        break;
      default:
        out.insert(at, 1, kAlphabet[random() % (sizeof(kAlphabet) - 1)]);
        break;
    }
  }
  return out;
}

// Runs every reader of this part over one received body.
void ReadEverything(const std::string& text) {
  // Splits at CRLF pairs only. A lone CR or LF made by a mutation stays inside its line, and a
  // last line without CRLF is still taken.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  sdptest::ReceivedSdp sdp(lines);
  try {
    // resip parses a body when it is first accessed, so this call brings out a parse error here,
    // inside the try block, and not later in the readers.
    sdp.get()->session();
  } catch (const resip::BaseException&) {
    return;  // the stack refuses the body; nothing of ours reads it
  }
  // From here on the results are not compared with anything. The pass fails if a reader crashes,
  // throws, or trips the sanitizer.
  SdpUtil::GetAudioDirection(sdp.get());
  SdpUtil::GetVideoDirection(sdp.get());
  for (resip::SdpContents::Session::Medium& medium : sdp.get()->session().media()) {
    std::map<int, std::string> tcap, acap, pcfg;
    SdpUtil::ParseMediaCapability(medium, tcap, acap, pcfg);
    for (const auto& config : pcfg) {
      int transport = 0;
      std::vector<int> attributes;
      SdpUtil::ParseMediaCapabilityCfg(config.second, transport, attributes);
    }
    for (const resip::Data& value : medium.getValues("crypto")) {
      // One mutable copy goes through all seven crypto readers in turn.
      resip::Data copy = value;
      SdpUtil::GetCryptoTag(copy);
      SdpUtil::GetCryptoSuite(copy);
      SdpUtil::GetCryptoKey(copy);
      SdpUtil::GetCryptoKeyValue(copy);
      SdpUtil::GetCryptoTTL(copy);
      SdpUtil::GetCryptoMKI(copy);
      SdpUtil::GetCryptoMKILength(copy);
    }
    for (const resip::Data& value : medium.getValues("rtcp-xr")) SdpUtil::GetStatFlag(value);
    SdpUtil::IsSupportRtcpXr(medium, false);
    SdpUtil::CvoEnabled(medium);
    // The EVS, H264 and H265 readers get each codec whatever its name, so they also meet
    // parameters written for another codec.
    for (const SdpUtil::Codec& codec : medium.codecs()) {
      float low = 0;
      float high = 0;
      std::string bandwidth;
      short channelAware = 0;
      SdpUtil::GetEvsRate(codec.parameters().str(), "br=", low, high, "13.2");
      SdpUtil::GetEvsBw(codec.parameters().str(), "bw=", bandwidth, "nb-swb");
      SdpUtil::GetEvsChAwRecv(codec.parameters().str(), "ch-aw-recv=", channelAware, 0);
      SdpUtil::GetEvsCodecName(codec);
      SdpUtil::GetH264ProfileLevel(codec);
      std::string sps, pps, vps;
      SdpUtil::GetParameterSets(codec, sps, pps, vps);
      int width = 0;
      int height = 0;
      SdpUtil::GetH264Resolution(codec, width, height, 4);
      SdpUtil::GetH265Resolution(codec, width, height, 9);
      // Width and height hold whatever the two resolution readers left, so the lookup also has to
      // cope with sizes it has no name for.
      SdpUtil::GetFrameSizeNameByResolution(width, height);
    }
  }
}

TEST(Mutation, CapabilityAndAttributeReaders) {
  zeltest::SetTestLogLevel(0);
  std::mt19937 random(7);
  const std::string seed = kCapabilitySdp;
  // The unchanged body goes first, so a reader that fails on well-formed input shows up before the
  // mutations begin.
  ReadEverything(seed);
  // Each round starts again from the original body. Damage does not build up beyond six edits, and
  // much of the text stays readable enough to get past the parser.
  for (int round = 0; round < 3000; ++round) ReadEverything(MutateText(seed, random));

  // The value readers alone, on short texts made of their own separators.
  for (int round = 0; round < 3000; ++round) {
    // The literal strings together small pieces of crypto, pcfg, imageattr and framesize syntax.
    // Called directly, the readers meet text that the stack's parser might have refused in the
    // pass above.
    std::string value = MutateText("1 AES inline:K|2^31|1:4 t=1 a=1,2 recv [x=1,y=2] 96 3-4", random);
    resip::Data data(value);
    SdpUtil::GetCryptoTTL(data);
    SdpUtil::GetCryptoMKI(data);
    SdpUtil::GetCryptoMKILength(data);
    SdpUtil::GetStatFlag(data);
    int transport = 0;
    std::vector<int> attributes;
    SdpUtil::ParseMediaCapabilityCfg(value, transport, attributes);
    int width = 0;
    int height = 0;
    SdpUtil::GetFrameSize(width, height, value);
    SdpUtil::GetFrameSizeByImageAttr(width, height, value);
    SdpUtil::GetFrameSizeByProfile(value, width, height);
    float low = 0;
    float high = 0;
    // The mutated text serves both as the parameters and as the default value, so the fallback is
    // exercised with damaged input as well.
    SdpUtil::GetEvsRate(value, "=", low, high, value);
  }
}

}  // namespace
