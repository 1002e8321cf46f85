// The SDP words go onto the wire as they are spelled here.
#include <gtest/gtest.h>

#include <string>

#include "sdp/SdpUtil.h"

namespace {

TEST(Vocabulary, WordsAreSpelledAsOnTheWire) {
  // The comparison is exact, so upper and lower case count: "udp" is written small and "TCP" in
  // capitals. The H.264 words are two hexadecimal digits: "1F" is 31 for level 3.1, "34" is 52 for
  // level 5.2, and "0A" needs its leading zero to fill its place in a profile-level-id.
  const struct {
    // A reference, so the row refers to the shared word itself and not to a copy.
    const std::string& constant;
    const char* text;
  } cases[] = {
      {MediaType::AUDIO, "audio"},
      {MediaType::MESSAGE, "message"},
      {TransportProtocolType::UNKNOWN, "unknown"},
      {TransportProtocolType::UDP, "udp"},
      {TransportProtocolType::RTP_AVP, "RTP/AVP"},
      {TransportProtocolType::RTP_SAVPF, "RTP/SAVPF"},
      {TransportProtocolType::TCP, "TCP"},
      {TransportProtocolType::DCCP_TLS_RTP_SAVP, "DCCP/TLS/RTP/SAVP"},
      {TransportProtocolType::TCP_TLS_RTP_SAVP, "TCP/TLS/RTP/SAVP"},
      {Attribute::MAXPTIME, "maxptime"},
      {Attribute::EXTMAP, "extmap"},
      {Attribute::RTCP_XR, "rtcp-xr"},
      {Bandwidth::RR, "RR"},
      {RtcpXr::PKT_RCPT_TIMES, "pkt-rcpt-times"},
      {RtcpXr::TTL, "TTL"},
      {RtcpXr::HL, "HL"},
      {CodecParamAmrAmrWb::MODE_CHANGE_NEIGHBOR, "mode-change-neighbor"},
      {CodecParamAmrWbPlus::INT_DELAY, "int-delay"},
      {CodecParamEvs::MODE_SWITCH, "evs-mode-switch"},
      {CodecParamEvs::CH_AW_RECV, "ch-aw-recv"},
      {CodecParamH264::SPROP_PARAMETER_SPS_SETS, "sprop-sps"},
      {CodecParamH264::SPROP_PARAMETER_VPS_SETS, "sprop-vps"},
      {CodecParamH264::USE_LEVEL_SRC_PARAMETER_SETS, "use-level-src-parameter-sets"},
      {CodecParamH264Svc::SPROP_MST_CSDON_ALWAYS_PRESENT, "sprop-mst-csdon-always-present"},
      {CodecParamH264Svc::SCALABLE_LAYER_ID, "scalable-layer-id"},
      {CodecParamH263::QCIF, "QCIF"},
      {H264ProfileIdc::MAIN, "4D"},
      {H264ProfileIdc::CAVLC_444_INTRA, "2C"},
      {H264ProfileLevel::L_1_0, "0A"},
      {H264ProfileLevel::L_3_1, "1F"},
      {H264ProfileLevel::L_5_2, "34"},
      // Words shared by two names.
      {Attribute::IMAGEATTR, "imageattr"},
      {CodecParamH264::IMAGE_ATTR, "imageattr"},
      {Attribute::FRAMESIZE, "framesize"},
      {CodecParamH264::FRAMESIZE, "framesize"},
      {CodecParamPcmuPcmaWb::MODE_SET, "mode-set"},
      {CodecParamEvs::MAX_RED, "max-red"},
      {H264ProfileIdc::HIGH_444_INTRA, "F4"},
      {H264ProfileIdc::HIGH_444_PREDICTIVE, "F4"},
  };
  // std::string against const char* compares the characters, not the pointers, and a failure
  // prints both spellings.
  for (const auto& c : cases) EXPECT_EQ(c.constant, c.text);
}

TEST(Vocabulary, CodecTemplates) {
  using Codec = resip::SdpContents::Session::Codec;
  // PCMU and PCMA have the static RTP payload types 0 and 8. The other templates hold -1, as they
  // have no fixed number.
  const struct {
    const Codec& codec;
    const char* name;
    unsigned long rate;
    int payload;
    // Compared as one string, separators included: the AMR entries have a space after each
    // semicolon, the EVS entry has none.
    const char* parameters;
    // This is what follows the rate in a=rtpmap, the channel count for audio: AMR with "1" reads
    // AMR/8000/1. Where it is empty, the line ends with the rate.
    const char* encoding;
  } cases[] = {
      {CodecList::PCMU, "PCMU", 8000, 0, "", ""},
      {CodecList::PCMA, "PCMA", 8000, 8, "", ""},
      {CodecList::H264, "H264", 90000, -1, "", ""},
      {CodecList::H264_SVC, "H264-SVC", 90000, -1, "", ""},
      {CodecList::PCMU_WB, "PCMU-WB", 16000, -1, "", ""},
      {CodecList::PCMA_WB, "PCMA-WB", 16000, -1, "", ""},
      {CodecList::AMR, "AMR", 8000, -1, "mode-change-capability=2; max-red=220", "1"},
      {CodecList::AMR_WB, "AMR-WB", 16000, -1, "mode-change-capability=2; max-red=220", "1"},
      {CodecList::AMR_OA, "AMR", 8000, -1, "octet-align=1; mode-change-capability=2; max-red=220",
       "1"},
      {CodecList::AMR_WB_OA, "AMR-WB", 16000, -1,
       "octet-align=1; mode-change-capability=2; max-red=220", "1"},
      {CodecList::AMR_WB_PLUS, "AMR-WB+", 72000, -1, "", ""},
      {CodecList::TELEPHONE_EVENT, "telephone-event", 8000, -1, "0-15", ""},
      {CodecList::TELEPHONE_EVENT_WB, "telephone-event", 16000, -1, "0-15", ""},
      {CodecList::T140, "t140", 1000, -1, "", ""},
      {CodecList::RED, "red", 1000, -1, "", ""},
      {CodecList::EVS, "EVS", 16000, -1, "br=9.6-24.4;bw=nb-swb", "1"},
  };
  for (const auto& c : cases) {
    // AMR and AMR_OA share a name, as do the two telephone-event entries, so the trace alone
    // doesn't tell which row failed; the parameters or the rate do.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.codec.getName(), c.name);
    EXPECT_EQ(c.codec.getRate(), c.rate);
    EXPECT_EQ(c.codec.payloadType(), c.payload);
    EXPECT_EQ(c.codec.parameters(), c.parameters);
    EXPECT_EQ(c.codec.encodingParameters(), c.encoding);
  }
}

}  // namespace
