/*
 * Checks the sdpcontainer classes by building objects in memory and reading them back through
 * their accessors. The first enum test runs on one table that ties each name array to the words
 * expected in it and, where there is one, to its parser. Later tests follow candidates into a
 * media line, where adding one updates its in-use mark and the line's ICE answer, and into pairs,
 * whose ordering decides their place in a set. The copy tests check that duplicates of a session
 * share no media line with it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdp/sdpcontainer/Sdp.h"
#include "sdp/sdpcontainer/SdpCandidate.h"
#include "sdp/sdpcontainer/SdpCandidatePair.h"
#include "sdp/sdpcontainer/SdpCodec.h"
#include "sdp/sdpcontainer/SdpMediaLine.h"

namespace {

using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpCandidatePair;
using sdpcontainer::SdpCodec;
using sdpcontainer::SdpMediaLine;

// Works on its own copy of the text. The cast to unsigned char matters because toupper is
// undefined for negative values other than EOF, which a plain char can hold.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One row of the enum test: an array of display names indexed by enum value, its length, and how
// the parser should treat each name. Enums are carried as int so that rows of unrelated enum types
// fit in one vector.
struct EnumTable {
  const char* name;
  const char* const* strings;
  unsigned count;
  std::vector<std::string> expected;  // the display names, in value order
  std::function<int(const char*)> parse;  // empty: the enum has no parser
  // What the parser returns for text it doesn't accept, null included. It is not 0 for all enums:
  // media type and transport protocol fall back to 1, precondition strength to 2.
  int otherwise;
  std::set<int> notAccepted;  // values whose display name is no accepted text
};

// Wraps a parser returning some enum into one returning int. The lambda holds the function pointer
// by value, so the result stays usable after P returns.
template <typename F>
std::function<int(const char*)> P(F parser) {
  return [parser](const char* text) { return static_cast<int>(parser(text)); };
}

std::vector<EnumTable> Tables() {
  using M = SdpMediaLine;
  // A row with {} for the parser yields an empty std::function, and the test then compares names
  // only. Precondition strength is the one row with a parser and an empty last set: "NONE" there
  // is accepted text whose value, 2, is also the fallback, and "UNKNOWN" parses to its own value
  // 4.
  return {
      {"SdpNetType", Sdp::SdpNetTypeString, Sdp::SdpNetTypeCount, {"NONE", "IN"}, {}, 0, {}},
      {"SdpAddressType", Sdp::SdpAddressTypeString, Sdp::SdpAddressTypeCount,
       {"NONE", "IP4", "IP6"}, P(&Sdp::getAddressTypeFromString), 0, {0}},
      {"SdpBandwidthType", Sdp::SdpBandwidthTypeString, Sdp::SdpBandwidthTypeCount,
       {"NONE", "CT", "AS", "TIAS", "RS", "RR"}, P(&Sdp::SdpBandwidth::getTypeFromString), 0, {0}},
      {"SdpConferenceType", Sdp::SdpConferenceTypeString, Sdp::SdpConferenceTypeCount,
       {"NONE", "BROADCAST", "MODERATED", "TEST", "H332"}, P(&Sdp::getConferenceTypeFromString),
       0, {0}},
      {"SdpGroupSemantics", Sdp::SdpGroupSemanticsString, Sdp::SdpGroupSemanticsCount,
       {"NONE", "LS", "FID", "SRF", "ANAT"}, P(&Sdp::SdpGroup::getSemanticsFromString), 0, {0}},
      {"SdpMediaType", M::SdpMediaTypeString, M::SdpMediaTypeCount,
       {"NONE", "UNKNOWN", "AUDIO", "VIDEO", "TEXT", "APPLICATION", "MESSAGE"},
       P(&M::getMediaTypeFromString), 1, {0, 1}},
      {"SdpTransportProtocolType", M::SdpTransportProtocolTypeString,
       M::SdpTransportProtocolTypeCount,
       {"NONE", "UNKNOWN", "UDP", "RTP/AVP", "RTP/SAVP", "RTP/SAVPF", "TCP", "TCP/RTP/AVP",
        "TCP/TLS", "UDP/TLS", "DCCP/TLS", "DCCP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVP",
        "TCP/TLS/RTP/SAVP", "RTP/AVPF"},
       P(&M::getTransportProtocolTypeFromString), 1, {0, 1}},
      {"SdpEncryptionMethod", M::SdpEncryptionMethodString, M::SdpEncryptionMethodCount,
       {"NONE", "CLEAR", "BASE64", "URI", "PROMPT"}, {}, 0, {}},
      {"SdpDirectionType", M::SdpDirectionTypeString, M::SdpDirectionTypeCount,
       {"NONE", "SENDRECV", "SENDONLY", "RECVONLY", "INACTIVE"}, {}, 0, {}},
      {"SdpOrientationType", M::SdpOrientationTypeString, M::SdpOrientationTypeCount,
       {"NONE", "PORTRAIT", "LANDSCAPE", "SEASCAPE"}, P(&M::getOrientationTypeFromString), 0,
       {0}},
      {"SdpTcpSetupAttribute", M::SdpTcpSetupAttributeString, M::SdpTcpSetupAttributeCount,
       {"NONE", "ACTIVE", "PASSIVE", "ACTPASS", "HOLDCONN"},
       P(&M::getTcpSetupAttributeFromString), 0, {0}},
      {"SdpTcpConnectionAttribute", M::SdpTcpConnectionAttributeString,
       M::SdpTcpConnectionAttributeCount, {"NONE", "NEW", "EXISTING"},
       P(&M::getTcpConnectionAttributeFromString), 0, {0}},
      {"SdpCryptoSuiteType", M::SdpCryptoSuiteTypeString, M::SdpCryptoSuiteTypeCount,
       {"NONE", "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"},
       P(&M::getCryptoSuiteTypeFromString), 0, {0}},
      {"SdpCryptoKeyMethod", M::SdpCryptoKeyMethodString, M::SdpCryptoKeyMethodCount,
       {"NONE", "INLINE"}, P(&M::getCryptoKeyMethodFromString), 0, {0}},
      {"SdpCryptoSrtpFecOrderType", M::SdpCryptoSrtpFecOrderTypeString,
       M::SdpCryptoSrtpFecOrderTypeCount, {"NONE", "FEC_SRTP", "SRTP_FEC"},
       P(&M::SdpCrypto::getSrtpFecOrderFromString), 0, {0}},
      {"SdpFingerPrintHashFuncType", M::SdpFingerPrintHashFuncTypeString,
       M::SdpFingerPrintHashFuncTypeCount,
       {"NONE", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512", "MD5", "MD2"},
       P(&M::getFingerPrintHashFuncTypeFromString), 0, {0}},
      {"SdpKeyManagementProtocolType", M::SdpKeyManagementProtocolTypeString,
       M::SdpKeyManagementProtocolTypeCount, {"NONE", "MIKEY"},
       P(&M::getKeyManagementProtocolTypeFromString), 0, {0}},
      {"SdpPreConditionType", M::SdpPreConditionTypeString, M::SdpPreConditionTypeCount,
       {"NONE", "QOS"}, P(&M::getPreConditionTypeFromString), 0, {0}},
      {"SdpPreConditionStrengthType", M::SdpPreConditionStrengthTypeString,
       M::SdpPreConditionStrengthTypeCount,
       {"MANDATORY", "OPTIONAL", "NONE", "FAILURE", "UNKNOWN"},
       P(&M::getPreConditionStrengthTypeFromString), 2, {}},
      {"SdpPreConditionStatusType", M::SdpPreConditionStatusTypeString,
       M::SdpPreConditionStatusTypeCount, {"NONE", "E2E", "LOCAL", "REMOTE"},
       P(&M::getPreConditionStatusTypeFromString), 0, {0}},
      {"SdpPreConditionDirectionType", M::SdpPreConditionDirectionTypeString,
       M::SdpPreConditionDirectionTypeCount, {"NONE", "SEND", "RECV", "SENDRECV"},
       P(&M::getPreConditionDirectionTypeFromString), 0, {0}},
      {"SdpCandidateTransportType", SdpCandidate::SdpCandidateTransportTypeString,
       SdpCandidate::SdpCandidateTransportTypeCount,
       {"NONE", "UDP", "TCP-SO", "TCP-ACT", "TCP-PASS", "TLS-SO", "TLS-ACT", "TLS-PASS"},
       P(&SdpCandidate::getCandidateTransportTypeFromString), 0, {0}},
      {"SdpCandidateType", SdpCandidate::SdpCandidateTypeString,
       SdpCandidate::SdpCandidateTypeCount, {"NONE", "HOST", "SRFLX", "PRFLX", "RELAY"},
       P(&SdpCandidate::getCandidateTypeFromString), 0, {0}},
      {"SdpCandidatePairCheckState", SdpCandidatePair::SdpCandidatePairCheckStateString,
       SdpCandidatePair::SdpCandidatePairCheckStateCount,
       {"FROZEN", "WAITING", "INPROGRESS", "SUCCEEDED", "FAILED"}, {}, 0, {}},
      {"SdpCandidatePairOffererType", SdpCandidatePair::SdpCandidatePairOffererTypeString,
       SdpCandidatePair::SdpCandidatePairOffererTypeCount, {"LOCAL", "REMOTE"}, {}, 0, {}},
  };
}

TEST(SdpContainerEnumTest, NameTablesAndParsersRoundTripEveryValue) {
  for (const EnumTable& table : Tables()) {
    SCOPED_TRACE(table.name);
    // Stops the test on a length mismatch, since the loop below indexes expected by every value
    // under count.
    ASSERT_EQ(table.count, table.expected.size());
    for (unsigned value = 0; value < table.count; ++value) {
      const std::string text = table.strings[value];
      EXPECT_EQ(text, table.expected[value]) << "value " << value;
      // Calling an empty std::function throws std::bad_function_call, so rows without a parser end
      // here, after the name check.
      if (!table.parse) continue;
      // Media type "NONE" has value 0 but is listed as not accepted, so 1 is wanted; "AUDIO" isn't
      // listed and wants its own value, 2. In rows with fallback 0 and set {0}, both branches give
      // 0 for "NONE".
      const int wanted = table.notAccepted.count(value) ? table.otherwise : static_cast<int>(value);
      EXPECT_EQ(table.parse(text.c_str()), wanted) << text;
      EXPECT_EQ(table.parse(Lower(text).c_str()), wanted) << text;
      EXPECT_EQ(table.parse(Upper(text).c_str()), wanted) << text;
      // Blanks are not trimmed: "AUDIO" with a blank on either side is no longer the same word and
      // gives the fallback.
      EXPECT_EQ(table.parse((" " + text).c_str()), table.otherwise) << text;
      EXPECT_EQ(table.parse((text + " ").c_str()), table.otherwise) << text;
    }
    if (table.parse) {
      EXPECT_EQ(table.parse(""), table.otherwise);
      EXPECT_EQ(table.parse("no-such-word"), table.otherwise);
      EXPECT_EQ(table.parse(nullptr), table.otherwise);
    }
  }
}

// The numbers are positions in the rows of Tables. Parsing matches the whole text, never a prefix:
// "RTP/AVPF" gives 14 and not the 3 of "RTP/AVP", and "UDP/TLS/RTP/AVP" gives 1 although "UDP/TLS"
// is a known word with value 9. Punctuation counts too, so "sha256" without its hyphen gives 0
// while "SHA-256" gives 3.
TEST(SdpContainerEnumTest, ParserCornerCases) {
  struct Case {
    std::function<int(const char*)> parse;
    const char* text;
    int value;
  } cases[] = {
      {P(&SdpMediaLine::getTransportProtocolTypeFromString), "udp", 2},
      {P(&SdpMediaLine::getTransportProtocolTypeFromString), "UDP/TLS/RTP/AVP", 1},
      {P(&SdpMediaLine::getTransportProtocolTypeFromString), "RTP/AVPF", 14},
      {P(&SdpMediaLine::getTransportProtocolTypeFromString), "rtp/savpf", 5},
      {P(&SdpMediaLine::getTransportProtocolTypeFromString), "RTP/AVP ", 1},
      {P(&SdpMediaLine::getMediaTypeFromString), "Audio", 2},
      {P(&SdpMediaLine::getMediaTypeFromString), " audio", 1},
      {P(&SdpMediaLine::getMediaTypeFromString), "image", 1},
      {P(&SdpMediaLine::getPreConditionStrengthTypeFromString), "mandatory", 0},
      {P(&SdpMediaLine::getPreConditionStrengthTypeFromString), "strong", 2},
      {P(&SdpMediaLine::getFingerPrintHashFuncTypeFromString), "SHA-256", 3},
      {P(&SdpMediaLine::getFingerPrintHashFuncTypeFromString), "sha256", 0},
      {P(&Sdp::getConferenceTypeFromString), "h332", 4},
      {P(&Sdp::SdpBandwidth::getTypeFromString), "tias", 3},
      {P(&SdpMediaLine::getCryptoSuiteTypeFromString), "aes_cm_128_hmac_sha1_32", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.parse(c.text), c.value);
  }
}

TEST(SdpContainerTest, Defaults) {
  Sdp sdp;
  EXPECT_EQ(sdp.getSdpVersion(), 1u);
  EXPECT_EQ(sdp.getOriginatorNetType(), Sdp::NET_TYPE_NONE);
  EXPECT_EQ(sdp.getConferenceType(), Sdp::CONFERENCE_TYPE_NONE);
  EXPECT_FALSE(sdp.isIcePassiveOnlyMode());
  EXPECT_EQ(sdp.getMaximumPacketRate(), 0.0);
  EXPECT_TRUE(sdp.getMediaLines().empty());

  SdpMediaLine line;
  EXPECT_EQ(line.getMediaType(), SdpMediaLine::MEDIA_TYPE_NONE);
  EXPECT_EQ(line.getDirection(), SdpMediaLine::DIRECTION_TYPE_NONE);
  EXPECT_FALSE(line.isIceSupported());

  // A new crypto entry has encryption and authentication switched on, and its FEC order starts at
  // FEC_SRTP, not at the enum's NONE.
  SdpMediaLine::SdpCrypto crypto;
  EXPECT_EQ(crypto.getTag(), 0u);
  EXPECT_EQ(crypto.getSuite(), SdpMediaLine::CRYPTO_SUITE_TYPE_NONE);
  EXPECT_TRUE(crypto.getEncryptedSrtp());
  EXPECT_TRUE(crypto.getEncryptedSrtcp());
  EXPECT_TRUE(crypto.getAuthenticatedSrtp());
  EXPECT_EQ(crypto.getSrtpFecOrder(), SdpMediaLine::CRYPTO_SRTP_FEC_ORDER_TYPE_FEC_SRTP);
  crypto.addCryptoKeyParam(SdpMediaLine::CRYPTO_KEY_METHOD_INLINE, "a2V5c2FsdA==", 1048576, 1, 4);
  crypto.addGenericSessionParam("KDR=10");
  SdpMediaLine::SdpCrypto copy = crypto;
  ASSERT_EQ(copy.getCryptoKeyParams().size(), 1u);
  EXPECT_EQ(copy.getCryptoKeyParams().front().getSrtpLifetime(), 1048576u);
  EXPECT_EQ(copy.getCryptoKeyParams().front().getSrtpMkiLength(), 4u);
  EXPECT_EQ(copy.getGenericSessionParams().front(), "KDR=10");

  SdpMediaLine::SdpPreConditionDesiredStatus desired;
  // In this enum 0 is MANDATORY and NONE is 2, so a desired status whose strength is never set
  // counts as mandatory.
  EXPECT_EQ(desired.getStrength(), SdpMediaLine::PRECONDITION_STRENGTH_MANDATORY);
}

TEST(SdpContainerTest, MediaTypeAndProtocolKeepTheirTexts) {
  SdpMediaLine line;
  // The setter keeps the text as given beside the type it parses to: "Audio" stays capitalised
  // while the type becomes MEDIA_TYPE_AUDIO.
  line.setMediaType("Audio");
  line.setTransportProtocolType("RTP/AVPF");
  EXPECT_EQ(line.getMediaType(), SdpMediaLine::MEDIA_TYPE_AUDIO);
  EXPECT_EQ(line.getMediaTypeString(), "Audio");
  EXPECT_EQ(line.getTransportProtocolType(), SdpMediaLine::PROTOCOL_TYPE_RTP_AVPF);
  EXPECT_EQ(line.getTransportProtocolTypeString(), "RTP/AVPF");
  line.setTransportProtocolType("UDP/TLS/RTP/AVP");
  EXPECT_EQ(line.getTransportProtocolType(), SdpMediaLine::PROTOCOL_TYPE_UNKNOWN);
}

// A new combination of arguments gets the next number, as text, from "1"; a repeated one gets its
// earlier number. The type takes part: host and relay on the same base address get 1 and 3.
TEST(SdpContainerTest, LocalFoundationIdsAreDenseAndStable) {
  Sdp sdp;
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", ""), "1");
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_SRFLX, "10.0.0.1", "192.0.2.1"),
            "2");
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", ""), "1");
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_RELAY, "10.0.0.1", ""), "3");
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", nullptr), "1");
  // This range crosses from one digit to two. Once "10" is stored, the greatest id as text is
  // still "9", so counting on from the last in text order would hand out 10 twice instead of
  // reaching 11.
  for (int i = 4; i <= 11; ++i) {
    const std::string base = "10.0.1." + std::to_string(i);
    EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, base.c_str(), ""),
              std::to_string(i).c_str());
  }
  // The ids past 9 sort before "2"; a repeat still finds its own.
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.1.10", ""), "10");
  EXPECT_EQ(sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.1.4", ""), "4");
  EXPECT_EQ(sdp.getFoundationIds().size(), 11u);
}

SdpMediaLine::SdpConnection Conn(const char* address, unsigned port) {
  return SdpMediaLine::SdpConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, address, port);
}

// A candidate is in use when its address and port equal a default destination of the line: the
// connection for RTP, the RTCP connection for RTCP. ICE counts as supported only when every
// destination present has its candidate. With no RTCP connection the RTP candidate is enough; with
// one on port 5001 and no candidate there, the answer is false.
TEST(SdpContainerTest, CandidatesOnDefaultDestinationsAreInUse) {
  struct Case {
    const char* name;
    bool rtcpConnection;
    bool rtpCandidate;
    bool rtcpCandidate;
    bool iceSupported;
  } cases[] = {
      {"rtp only, no rtcp destination", false, true, false, true},
      {"rtcp destination without candidate", true, true, false, false},
      {"both candidates", true, true, true, true},
      {"no candidate on a destination", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdpMediaLine line;
    line.addConnection(Conn("10.0.0.1", 5000));
    if (c.rtcpConnection) line.addRtcpConnection(Conn("10.0.0.1", 5001));
    // When the row wants no RTP candidate, one is still added, but at another address, so a match
    // on the port alone must not count.
    SdpCandidate rtp("1", 1, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 2130706431,
                     c.rtpCandidate ? "10.0.0.1" : "10.0.0.9", 5000,
                     SdpCandidate::CANDIDATE_TYPE_HOST);
    line.addCandidate(rtp);
    // addCandidate marks the caller's object as well as the stored one, so it needs a candidate it
    // can write to.
    EXPECT_EQ(rtp.isInUse(), c.rtpCandidate);
    if (c.rtcpCandidate) {
      line.addCandidate("1", 2, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 2130706430,
                        "10.0.0.1", 5001, SdpCandidate::CANDIDATE_TYPE_HOST);
    }
    EXPECT_EQ(line.isRtpCandidatePresent(), c.rtpCandidate);
    EXPECT_EQ(line.isRtcpCandidatePresent(), c.rtcpCandidate);
    EXPECT_EQ(line.isIceSupported(), c.iceSupported);
    for (const SdpCandidate& stored : line.getCandidates()) {
      const bool onDestination =
          stored.getConnectionAddress() == "10.0.0.1" &&
          (stored.getPort() == 5000 || (c.rtcpConnection && stored.getPort() == 5001));
      EXPECT_EQ(stored.isInUse(), onDestination);
    }
  }
}

// Equality looks at extension attributes but the ordering doesn't, and the set goes by the
// ordering. So two candidates that compare unequal can still be duplicates for the set, and the
// later one is dropped with its attributes.
TEST(SdpContainerTest, CandidateSetKeepsTheFirstOfEquivalentCandidates) {
  SdpMediaLine line;
  SdpCandidate plain("1", 1, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 100, "10.0.0.1", 5000,
                     SdpCandidate::CANDIDATE_TYPE_HOST);
  SdpCandidate extended = plain;
  extended.addExtensionAttribute("generation", "0");
  EXPECT_NE(plain, extended);
  line.addCandidate(plain);
  line.addCandidate(extended);
  ASSERT_EQ(line.getCandidates().size(), 1u);
  EXPECT_TRUE(line.getCandidates().begin()->getExtensionAttributes().empty());

  SdpCandidate other("1", 2, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 100, "10.0.0.1", 5000,
                     SdpCandidate::CANDIDATE_TYPE_HOST);
  line.addCandidate(other);
  EXPECT_EQ(line.getCandidates().size(), 2u);
}

// Each row but the first changes one field of the same base, so the result shows that field's part
// in equality and in the ordering. Higher priority sorts first; the other ordered fields sort
// ascending. Text is compared byte by byte: foundation "10" comes before "2", and an address
// ending in 10 before one ending in 2.
TEST(SdpContainerTest, CandidateEqualityAndOrder) {
  const SdpCandidate base("2", 1, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 500, "10.0.0.2",
                          5000, SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.5", 6000);
  struct Case {
    const char* name;
    std::function<void(SdpCandidate&)> change;
    bool equal;
    bool changedFirst;  // the changed candidate sorts before the base
    bool equivalent;    // neither sorts first
  } cases[] = {
      {"identical", [](SdpCandidate&) {}, true, false, true},
      {"higher priority first", [](SdpCandidate& c) { c.setPriority(600); }, false, true, false},
      {"lower priority last", [](SdpCandidate& c) { c.setPriority(400); }, false, false, false},
      {"foundation prefix first", [](SdpCandidate& c) { c.setFoundation(""); }, false, true,
       false},
      {"foundation bytewise", [](SdpCandidate& c) { c.setFoundation("10"); }, false, true, false},
      {"component", [](SdpCandidate& c) { c.setComponentId(2); }, false, false, false},
      {"transport", [](SdpCandidate& c) {
         c.setTransport(SdpCandidate::CANDIDATE_TRANSPORT_TYPE_NONE);
       }, false, true, false},
      {"address", [](SdpCandidate& c) { c.setConnectionAddress("10.0.0.10"); }, false, true,
       false},
      {"port", [](SdpCandidate& c) { c.setPort(4999); }, false, true, false},
      {"type", [](SdpCandidate& c) { c.setCandidateType(SdpCandidate::CANDIDATE_TYPE_RELAY); },
       false, false, false},
      {"related address", [](SdpCandidate& c) { c.setRelatedAddress("10.0.0.50"); }, false,
       false, false},
      {"related port", [](SdpCandidate& c) { c.setRelatedPort(5999); }, false, true, false},
      {"in use only", [](SdpCandidate& c) { c.setInUse(true); }, false, false, true},
      {"extension only", [](SdpCandidate& c) { c.addExtensionAttribute("generation", "1"); },
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdpCandidate changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, c.equal);
    EXPECT_EQ(changed != base, !c.equal);
    EXPECT_EQ(changed < base, c.changedFirst);
    // The in-use and extension rows are unequal yet equivalent: neither object is less than the
    // other, which is what std::set treats as a duplicate.
    EXPECT_EQ(!(changed < base) && !(base < changed), c.equivalent);
  }
}

SdpCandidate WithPriority(uint64_t priority, const char* foundation = "1") {
  return SdpCandidate(foundation, 1, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, priority,
                      "10.0.0.1", 5000, SdpCandidate::CANDIDATE_TYPE_HOST);
}

// With G the priority on the offerer's side and D the other, the pair priority is 2^32 * min(G, D)
// + 2 * max(G, D), plus 1 if G is larger. For 100 and 100 that is 429496729600 + 200, with no
// extra 1. Rows one and two differ only in the offerer, which makes G the smaller value and drops
// the last 1; row three swaps both the priorities and the offerer and is back at the first result.
TEST(SdpCandidatePairTest, PriorityWithTheOffererControlling) {
  struct Case {
    uint64_t local;
    uint64_t remote;
    SdpCandidatePair::SdpCandidatePairOffererType offerer;
    uint64_t priority;
  } cases[] = {
      {2130706431, 1694498815, SdpCandidatePair::OFFERER_LOCAL, 7277816997797167103ULL},
      {2130706431, 1694498815, SdpCandidatePair::OFFERER_REMOTE, 7277816997797167102ULL},
      {1694498815, 2130706431, SdpCandidatePair::OFFERER_REMOTE, 7277816997797167103ULL},
      {100, 100, SdpCandidatePair::OFFERER_LOCAL, 429496729800ULL},
      {0, 0, SdpCandidatePair::OFFERER_REMOTE, 0},
      // Only the low 32 bits of the smaller priority reach the high word.
      {0x100000005ULL, 0x100000007ULL, SdpCandidatePair::OFFERER_LOCAL,
       (5ULL << 32) + 2 * 0x100000007ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.local) + " " + std::to_string(c.remote));
    SdpCandidatePair pair(WithPriority(c.local), WithPriority(c.remote), c.offerer);
    EXPECT_EQ(pair.getPriority(), c.priority);
    EXPECT_EQ(pair.getCheckState(), SdpCandidatePair::CHECK_STATE_FROZEN);
    pair.resetPriority();
    EXPECT_EQ(pair.getPriority(), c.priority);
  }
}

// Of the 25 ordered pairs of states only the five listed are accepted. Staying in the same state
// is refused like the others, FROZEN may skip WAITING, and nothing leads out of SUCCEEDED or
// FAILED.
TEST(SdpCandidatePairTest, CheckStateTransitions) {
  using S = SdpCandidatePair::SdpCandidatePairCheckState;
  const S frozen = SdpCandidatePair::CHECK_STATE_FROZEN;
  const S waiting = SdpCandidatePair::CHECK_STATE_WAITING;
  const S progress = SdpCandidatePair::CHECK_STATE_INPROGRESS;
  const S succeeded = SdpCandidatePair::CHECK_STATE_SUCCEEDED;
  const S failed = SdpCandidatePair::CHECK_STATE_FAILED;
  const std::vector<S> all = {frozen, waiting, progress, succeeded, failed};
  const std::set<std::pair<S, S>> allowed = {
      {frozen, waiting}, {frozen, progress}, {waiting, progress},
      {progress, succeeded}, {progress, failed},
  };
  // The path that reaches each state from FROZEN.
  auto reach = [&](SdpCandidatePair& pair, S state) {
    // For SUCCEEDED the second and third lines act: INPROGRESS first, then SUCCEEDED, as FROZEN
    // can't go there directly. For FROZEN none acts, since a new pair starts there.
    if (state == waiting) pair.setCheckState(waiting);
    if (state == progress || state == succeeded || state == failed) pair.setCheckState(progress);
    if (state == succeeded || state == failed) pair.setCheckState(state);
    return pair.getCheckState() == state;
  };
  for (S from : all) {
    for (S to : all) {
      SCOPED_TRACE(std::string(SdpCandidatePair::SdpCandidatePairCheckStateString[from]) + " to " +
                   SdpCandidatePair::SdpCandidatePairCheckStateString[to]);
      // A new pair for each combination, because no transition leads back to an earlier state.
      SdpCandidatePair pair(WithPriority(1), WithPriority(2), SdpCandidatePair::OFFERER_LOCAL);
      ASSERT_TRUE(reach(pair, from));
      const bool ok = allowed.count({from, to}) == 1;
      EXPECT_EQ(pair.setCheckState(to), ok);
      EXPECT_EQ(pair.getCheckState(), ok ? to : from);
    }
  }
}

// Higher priority sorts first; at equal priority FROZEN comes before WAITING, and at equal state
// the candidates decide. Each comparison varies one key and holds the others equal, so it shows
// the direction of that key, such as foundation "a" before "b" on either side.
TEST(SdpCandidatePairTest, OrderByPriorityStateThenCandidates) {
  const SdpCandidatePair high(WithPriority(200), WithPriority(200),
                              SdpCandidatePair::OFFERER_LOCAL);
  const SdpCandidatePair low(WithPriority(100), WithPriority(100), SdpCandidatePair::OFFERER_LOCAL);
  EXPECT_TRUE(high < low);
  EXPECT_FALSE(low < high);

  SdpCandidatePair waiting = low;
  ASSERT_TRUE(waiting.setCheckState(SdpCandidatePair::CHECK_STATE_WAITING));
  EXPECT_TRUE(low < waiting);
  EXPECT_FALSE(waiting < low);

  const SdpCandidatePair localA(WithPriority(100, "a"), WithPriority(100),
                                SdpCandidatePair::OFFERER_LOCAL);
  const SdpCandidatePair localB(WithPriority(100, "b"), WithPriority(100),
                                SdpCandidatePair::OFFERER_LOCAL);
  EXPECT_TRUE(localA < localB);
  EXPECT_FALSE(localB < localA);
  const SdpCandidatePair remoteA(WithPriority(100), WithPriority(100, "a"),
                                 SdpCandidatePair::OFFERER_LOCAL);
  const SdpCandidatePair remoteB(WithPriority(100), WithPriority(100, "b"),
                                 SdpCandidatePair::OFFERER_LOCAL);
  EXPECT_TRUE(remoteA < remoteB);
  // A pair must not be less than itself: std::set needs a strict ordering to recognise duplicates.
  EXPECT_FALSE(low < low);

  SdpMediaLine line;
  line.addCandidatePair(low);
  line.addCandidatePair(high);
  // Adding low again changes nothing, as an equivalent pair is already stored, and high comes
  // first although it was added second.
  line.addCandidatePair(low);
  ASSERT_EQ(line.getCandidatePairs().size(), 2u);
  EXPECT_EQ(line.getCandidatePairs().begin()->getPriority(), high.getPriority());
}

TEST(SdpContainerTest, CopiesOwnTheirMediaLines) {
  auto original = std::make_unique<Sdp>();
  original->setOriginatorInfo("alice", 7, 8, Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP6, "::1");
  original->setSessionName("call");
  original->addGroup(Sdp::SdpGroup(Sdp::GROUP_SEMANTICS_ANAT));
  original->getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "::1", "");
  for (const char* type : {"audio", "video"}) {
    // The test never deletes these lines: addMediaLine takes the pointer over and the Sdp frees
    // it.
    auto* line = new SdpMediaLine;
    line->setMediaType(type);
    line->addCodec(SdpCodec(96, type, "X", 8000, 20000, 1, "a=b"));
    line->addPreConditionCurrentStatus(SdpMediaLine::SdpPreCondition(
        SdpMediaLine::PRECONDITION_TYPE_QOS, SdpMediaLine::PRECONDITION_STATUS_E2E,
        SdpMediaLine::PRECONDITION_DIRECTION_SENDRECV));
    original->addMediaLine(line);
  }

  Sdp copy(*original);
  Sdp assigned;
  // Gives the target a line of its own, so the count of 2 later shows that assignment replaces the
  // old lines and doesn't append to them.
  assigned.addMediaLine(new SdpMediaLine);
  assigned = *original;
  // Kept only to compare addresses; nothing may read through them once the original is gone. The
  // comparison means something because the copies were made while these lines were still alive, so
  // a copy can't have been given a freed address.
  std::vector<const SdpMediaLine*> originalLines(original->getMediaLines().begin(),
                                                 original->getMediaLines().end());
  // Destroyed before the checks, so every value read below has to come from the copies' own data.
  original.reset();

  for (const Sdp* sdp : {&copy, &assigned}) {
    EXPECT_EQ(sdp->getOriginatorUserName(), "alice");
    EXPECT_EQ(sdp->getOriginatorSessionVersion(), 8u);
    EXPECT_EQ(sdp->getOriginatorAddressType(), Sdp::ADDRESS_TYPE_IP6);
    EXPECT_EQ(sdp->getGroups().size(), 1u);
    EXPECT_EQ(sdp->getFoundationIds().size(), 1u);
    ASSERT_EQ(sdp->getMediaLines().size(), 2u);
    EXPECT_EQ(sdp->getMediaLines().front()->getMediaType(), SdpMediaLine::MEDIA_TYPE_AUDIO);
    EXPECT_EQ(sdp->getMediaLines().back()->getMediaType(), SdpMediaLine::MEDIA_TYPE_VIDEO);
    EXPECT_EQ(sdp->getMediaLines().front()->getCodecs().front().getPacketTime(), 20000u);
    EXPECT_EQ(sdp->getMediaLines().back()->getPreConditionCurrentStatus().front().getDirection(),
              SdpMediaLine::PRECONDITION_DIRECTION_SENDRECV);
    for (const SdpMediaLine* line : sdp->getMediaLines()) {
      for (const SdpMediaLine* gone : originalLines) EXPECT_NE(line, gone);
    }
  }
  EXPECT_NE(copy.getMediaLines().front(), assigned.getMediaLines().front());

  // Self-assignment must keep both lines; clearing the target before copying from it would lose
  // them.
  assigned = assigned;
  EXPECT_EQ(assigned.getMediaLines().size(), 2u);
  assigned.clearMediaLines();
  EXPECT_TRUE(assigned.getMediaLines().empty());
  EXPECT_EQ(copy.getMediaLines().size(), 2u);
}

// A potential view is itself a media line held inside another, with its own protocol and codecs,
// so copying a line has to copy the nested ones too.
TEST(SdpContainerTest, MediaLineCopyKeepsPotentialViews) {
  SdpMediaLine view;
  view.setTransportProtocolType("RTP/SAVPF");
  view.addCodec(SdpCodec(97, "video", "H264", 90000, 0, 0, "packetization-mode=1"));
  SdpMediaLine line;
  line.setMediaType("video");
  line.addPotentialMediaView(view);
  line.setPotentialMediaViewString("pcfg:1 t=1");
  SdpMediaLine::SdpCrypto crypto;
  crypto.setTag(1);
  crypto.setSuite(SdpMediaLine::CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80);
  line.addCryptoSettings(crypto);

  SdpMediaLine copy(line);
  // Built empty and then assigned, so that operator= runs; writing it as an initialisation would
  // call the copy constructor again.
  SdpMediaLine assigned;
  assigned = line;
  for (const SdpMediaLine* l : {&copy, &assigned}) {
    ASSERT_EQ(l->getPotentialMediaViews().size(), 1u);
    const SdpMediaLine& v = l->getPotentialMediaViews().front();
    EXPECT_EQ(v.getTransportProtocolType(), SdpMediaLine::PROTOCOL_TYPE_RTP_SAVPF);
    EXPECT_EQ(v.getCodecs().front().getFormatParameters(), "packetization-mode=1");
    EXPECT_EQ(l->getPotentialMediaViewString(), "pcfg:1 t=1");
    EXPECT_EQ(l->getCryptos().front().getSuite(),
              SdpMediaLine::CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80);
  }
}

TEST(SdpContainerTest, CodecFields) {
  // The arguments are payload id, type, subtype, rate, packet time, channel count and format
  // parameters. A null pointer is accepted for the last.
  SdpCodec codec(98, "audio", "AMR-WB", 16000, 20000, 1, nullptr);
  SdpCodec copy = codec;
  copy.setFormatParameters("octet-align=1");
  EXPECT_EQ(codec.getPayloadId(), 98u);
  EXPECT_EQ(codec.getMimeType(), "audio");
  EXPECT_EQ(codec.getMimeSubtype(), "AMR-WB");
  EXPECT_EQ(codec.getRate(), 16000u);
  EXPECT_EQ(codec.getNumChannels(), 1u);
  EXPECT_EQ(codec.getFormatParameters(), "");
  EXPECT_EQ(copy.getFormatParameters(), "octet-align=1");
}

}  // namespace
