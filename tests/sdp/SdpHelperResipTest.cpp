/*
 * Converts received SDP bodies into the sdpcontainer model and checks the model field by field.
 * Text comes from a fixture file or from lines built in a test, passes through ReceivedSdp into
 * resip's parsed form, and SdpHelperResip then builds the Sdp that the checks read. Small helpers
 * flatten connections, preconditions and configurations to strings, so that a whole list can be
 * compared in order at once. A few tests call the line parsers of SdpHelperResip directly, for
 * values that would be awkward to reach through a full body. The last tests cover values that are
 * too large and values that make the conversion return null.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "sdp/SdpHelperResip.h"
#include "sdp/sdpcontainer/SdpCandidate.h"
#include "tests/sdp/CreatorHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using namespace sdpcontainer;
using sdptest::ReceivedSdp;
using Line = SdpMediaLine;
using Strings = std::vector<std::string>;

// Splits a fixture at CRLF and drops the separators; text after the last CRLF still becomes a
// line. A file that cannot be opened fails the test but yields an empty list, so the caller's own
// null check has to stop the test.
Strings FixtureLines(const std::string& name) {
  // Binary mode keeps the CR and LF bytes as they are in the file, which the search for "\r\n"
  // relies on.
  std::ifstream in(std::string(ZEL_TEST_DATA) + "/sdp/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Strings lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Without a final CRLF this moves past the end of the text, which the loop condition handles.
    // For "a\r\nb" the start goes 0, 3, 6, and 6 is beyond the size of 4.
    start = end + 2;
  }
  return lines;
}

// The caller owns the model, and a failed conversion gives null. The parsed body is destroyed on
// return, so the model may not depend on it for anything the tests read later.
std::unique_ptr<Sdp> Convert(const Strings& lines) {
  ReceivedSdp body(lines);
  return std::unique_ptr<Sdp>(SdpHelperResip::createSdpFromResipSdp(*body.cget()));
}

std::unique_ptr<Sdp> ConvertFixture(const std::string& name) {
  return Convert(FixtureLines(name));
}

// The index is not checked and must be below the number of media lines. The returned line belongs
// to the Sdp, so the Sdp must outlive the reference.
const Line& MediaLine(const Sdp& sdp, size_t index) {
  auto it = sdp.getMediaLines().begin();
  std::advance(it, static_cast<long>(index));
  return **it;
}

std::string Text(const Line::SdpConnection& c) {
  std::ostringstream out;
  out << Sdp::SdpAddressTypeString[c.getAddressType()] << " " << c.getAddress() << " "
      << c.getPort() << "/" << c.getMulticastIpV4Ttl();
  return out.str();
}

Strings Texts(const Line::ConnectionList& list) {
  Strings out;
  for (const Line::SdpConnection& c : list) out.push_back(Text(c));
  return out;
}

// "type status direction [strength]" with the display names.
template <typename Precondition>
Strings Preconditions(const std::list<Precondition>& list) {
  Strings out;
  for (const Precondition& p : list) {
    // The first piece is made a std::string so that the plus signs join text; two char pointers
    // cannot be added.
    std::string text = std::string(Line::SdpPreConditionTypeString[p.getType()]) + " " +
                       Line::SdpPreConditionStatusTypeString[p.getStatus()] + " " +
                       Line::SdpPreConditionDirectionTypeString[p.getDirection()];
    // The strength exists in the desired status alone. With if constexpr the branch is dropped for
    // the other precondition types, which therefore need no getStrength to compile.
    if constexpr (std::is_same<Precondition, Line::SdpPreConditionDesiredStatus>::value) {
      text += std::string(" ") + Line::SdpPreConditionStrengthTypeString[p.getStrength()];
    }
    out.push_back(text);
  }
  return out;
}

// Covers the session part of the model and what the media lines take over from it, using one
// fixture with an audio and a video line.
TEST(SdpHelperResipTest, SessionLevelFieldByField) {
  std::unique_ptr<Sdp> sdp = ConvertFixture("model-session.sdp");
  ASSERT_NE(sdp, nullptr);
  EXPECT_EQ(sdp->getSdpVersion(), 0u);
  EXPECT_EQ(sdp->getOriginatorUserName(), "jdoe");
  EXPECT_EQ(sdp->getOriginatorSessionId(), 2890844526u);
  EXPECT_EQ(sdp->getOriginatorSessionVersion(), 2890842807u);
  EXPECT_EQ(sdp->getOriginatorNetType(), Sdp::NET_TYPE_IN);
  EXPECT_EQ(sdp->getOriginatorAddressType(), Sdp::ADDRESS_TYPE_IP4);
  EXPECT_EQ(sdp->getOriginatorUnicastAddress(), "10.47.16.5");
  EXPECT_EQ(sdp->getSessionName(), "SDP Seminar");
  EXPECT_EQ(sdp->getSessionInformation(), "A Seminar on the session description protocol");
  EXPECT_EQ(sdp->getSessionUri(), "http://www.example.com/seminars/sdp.pdf");
  EXPECT_EQ(sdp->getEmailAddresses(),
            (std::list<resip::Data>{"j.doe@example.com (Jane Doe)", "alice@example.com"}));
  EXPECT_EQ(sdp->getPhoneNumbers(), (std::list<resip::Data>{"+1 617 555-6011"}));
  ASSERT_EQ(sdp->getBandwidths().size(), 1u);  // the unknown modifier is left out
  EXPECT_EQ(sdp->getBandwidths().front().getType(), Sdp::BANDWIDTH_TYPE_CT);
  EXPECT_EQ(sdp->getBandwidths().front().getBandwidth(), 128u);
  ASSERT_EQ(sdp->getTimes().size(), 1u);
  const Sdp::SdpTime& time = sdp->getTimes().front();
  EXPECT_EQ(time.getStartTime(), 2873397496u);
  EXPECT_EQ(time.getStopTime(), 2873404696u);
  ASSERT_EQ(time.getRepeats().size(), 1u);
  // Repeat times are held as plain seconds: 604800 is seven days, 3600 one hour, and the offset
  // 90000 twenty-five hours.
  EXPECT_EQ(time.getRepeats().front().getRepeatInterval(), 604800u);
  EXPECT_EQ(time.getRepeats().front().getActiveDuration(), 3600u);
  EXPECT_EQ(time.getRepeats().front().getOffsetsFromStartTime(),
            (std::list<unsigned int>{0, 90000}));
  ASSERT_EQ(sdp->getTimeZones().size(), 2u);
  EXPECT_EQ(sdp->getTimeZones().front().getAdjustmentTime(), 2882844526u);
  // The offset is signed, so an adjustment backwards has to survive as -3600 and not turn into a
  // large unsigned number.
  EXPECT_EQ(sdp->getTimeZones().front().getOffset(), -3600);
  EXPECT_EQ(sdp->getTimeZones().back().getOffset(), 0);
  EXPECT_EQ(sdp->getCategory(), "conference.news");
  EXPECT_EQ(sdp->getKeywords(), "sdp seminar");
  EXPECT_EQ(sdp->getToolNameAndVersion(), "zel 1.0");
  EXPECT_EQ(sdp->getConferenceType(), Sdp::CONFERENCE_TYPE_MODERATED);
  EXPECT_EQ(sdp->getCharSet(), "ISO-8859-1");
  EXPECT_TRUE(sdp->isIcePassiveOnlyMode());
  ASSERT_EQ(sdp->getGroups().size(), 1u);  // unknown semantics and a bare word dropped
  EXPECT_EQ(sdp->getGroups().front().getSemantics(), Sdp::GROUP_SEMANTICS_FID);
  EXPECT_EQ(sdp->getGroups().front().getIdentificationTags(), (std::list<resip::Data>{"1", "2"}));
  EXPECT_EQ(sdp->getSessionLanguage(), "en");
  EXPECT_EQ(sdp->getDescriptionLanguage(), "de");
  // The packet rate keeps its fraction, unlike the frame rate of a media line, which is a whole
  // number.
  EXPECT_DOUBLE_EQ(sdp->getMaximumPacketRate(), 12.5);

  // This is an ASSERT because MediaLine would step past the end of a shorter list.
  ASSERT_EQ(sdp->getMediaLines().size(), 2u);
  const Line& audio = MediaLine(*sdp, 0);
  EXPECT_EQ(audio.getMediaType(), Line::MEDIA_TYPE_AUDIO);
  EXPECT_EQ(audio.getTransportProtocolType(), Line::PROTOCOL_TYPE_RTP_AVP);
  EXPECT_EQ(audio.getIdentificationTag(), "1");
  EXPECT_EQ(audio.getDirection(), Line::DIRECTION_TYPE_SENDONLY);  // from the session
  EXPECT_EQ(Texts(audio.getConnections()), (Strings{"IP4 224.2.17.12 49170/127"}));
  // Without other information the RTCP destination is the RTP one with the port raised by one,
  // 49170 to 49171, on the same address and with the same TTL.
  EXPECT_EQ(Texts(audio.getRtcpConnections()), (Strings{"IP4 224.2.17.12 49171/127"}));
  ASSERT_EQ(audio.getCodecs().size(), 1u);
  const SdpCodec& pcmu = audio.getCodecs().front();
  EXPECT_EQ(pcmu.getPayloadId(), 0u);
  EXPECT_EQ(pcmu.getMimeType(), "audio");
  EXPECT_EQ(pcmu.getMimeSubtype(), "PCMU");
  EXPECT_EQ(pcmu.getRate(), 8000u);
  // The packet time of a codec is a thousand times finer than that of its media line: 20000 here
  // stands for 20 ms.
  EXPECT_EQ(pcmu.getPacketTime(), 20000u);
  EXPECT_EQ(pcmu.getNumChannels(), 1u);

  const Line& video = MediaLine(*sdp, 1);
  EXPECT_EQ(video.getTitle(), "camera");
  EXPECT_EQ(video.getDirection(), Line::DIRECTION_TYPE_RECVONLY);  // its own over the session's
  // Two ports on one connection line: two destinations, each with its RTCP port.
  EXPECT_EQ(Texts(video.getConnections()),
            (Strings{"IP4 224.2.17.12 51372/127", "IP4 224.2.17.12 51374/127"}));
  EXPECT_EQ(Texts(video.getRtcpConnections()),
            (Strings{"IP4 224.2.17.12 51373/127", "IP4 224.2.17.12 51375/127"}));
  ASSERT_EQ(video.getCodecs().size(), 1u);
  EXPECT_EQ(video.getCodecs().front().getMimeSubtype(), "h263-1998");
  EXPECT_EQ(video.getCodecs().front().getRate(), 90000u);
}

// Covers the attributes a secured medium with ICE and quality-of-service preconditions carries.
// Nearly everything sits on the first media line; the other two show that RTCP stays off and that
// directions are kept per line.
TEST(SdpHelperResipTest, PreconditionsCryptoAndCandidates) {
  std::unique_ptr<Sdp> sdp = ConvertFixture("model-qos-ice.sdp");
  ASSERT_NE(sdp, nullptr);
  ASSERT_EQ(sdp->getMediaLines().size(), 3u);
  const Line& audio = MediaLine(*sdp, 0);

  EXPECT_EQ(audio.getTransportProtocolType(), Line::PROTOCOL_TYPE_RTP_SAVP);
  EXPECT_EQ(audio.getPacketTime(), 40u);
  EXPECT_EQ(audio.getMaxPacketTime(), 240u);
  ASSERT_EQ(audio.getCodecs().size(), 2u);
  const SdpCodec& amr = audio.getCodecs().front();
  EXPECT_EQ(amr.getPayloadId(), 96u);
  EXPECT_EQ(amr.getMimeSubtype(), "AMR-WB");
  EXPECT_EQ(amr.getRate(), 16000u);
  // The 40 ms of the media line reach the codec as 40 * 1000 = 40000.
  EXPECT_EQ(amr.getPacketTime(), 40000u);
  EXPECT_EQ(amr.getNumChannels(), 1u);
  EXPECT_EQ(amr.getFormatParameters(), "mode-change-capability=2");
  ASSERT_EQ(audio.getBandwidths().size(), 2u);
  EXPECT_EQ(audio.getBandwidths().back().getType(), Sdp::BANDWIDTH_TYPE_RS);

  // RS and RR of 0 at session level turn RTCP off, a non-zero RS of the medium on again;
  // the "rtcp" value names address, port and TTL.
  EXPECT_EQ(Texts(audio.getConnections()), (Strings{"IP4 192.0.2.1 5000/0"}));
  EXPECT_EQ(Texts(audio.getRtcpConnections()), (Strings{"IP4 192.0.2.9 5011/127"}));
  EXPECT_TRUE(MediaLine(*sdp, 1).getRtcpConnections().empty());
  EXPECT_TRUE(MediaLine(*sdp, 2).getRtcpConnections().empty());

  EXPECT_EQ(Preconditions(audio.getPreConditionCurrentStatus()),
            (Strings{"QOS LOCAL SENDRECV", "QOS REMOTE NONE"}));
  // The strength comes last and is kept per entry. In the second text NONE is the strength, while
  // in the current status above it is the direction.
  EXPECT_EQ(Preconditions(audio.getPreConditionDesiredStatus()),
            (Strings{"QOS LOCAL SENDRECV MANDATORY", "QOS REMOTE SEND NONE"}));
  EXPECT_EQ(Preconditions(audio.getPreConditionConfirmStatus()),
            (Strings{"QOS REMOTE SENDRECV"}));

  ASSERT_EQ(audio.getCryptos().size(), 2u);  // the unknown suite is left out
  const Line::SdpCrypto& crypto = audio.getCryptos().front();
  EXPECT_EQ(crypto.getTag(), 1u);
  EXPECT_EQ(crypto.getSuite(), Line::CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80);
  // One crypto line can hold several keys, and each carries its own lifetime and MKI. They keep
  // their order, so front and back are the first and second key of the line.
  ASSERT_EQ(crypto.getCryptoKeyParams().size(), 2u);
  const auto& first = crypto.getCryptoKeyParams().front();
  EXPECT_EQ(first.getKeyMethod(), Line::CRYPTO_KEY_METHOD_INLINE);
  EXPECT_EQ(first.getKeyValue(), "KEY1");
  // The lifetime is stored as a count, not as an exponent: 1048576 is 2^20.
  EXPECT_EQ(first.getSrtpLifetime(), 1048576u);
  EXPECT_EQ(first.getSrtpMkiValue(), 1u);
  EXPECT_EQ(first.getSrtpMkiLength(), 4u);
  const auto& second = crypto.getCryptoKeyParams().back();
  EXPECT_EQ(second.getKeyValue(), "KEY2");
  // The second key has an MKI but no lifetime. The lifetime must then read 0, and the MKI fields
  // must not slip into its place.
  EXPECT_EQ(second.getSrtpLifetime(), 0u);
  EXPECT_EQ(second.getSrtpMkiValue(), 1u);
  EXPECT_EQ(second.getSrtpMkiLength(), 4u);
  EXPECT_EQ(crypto.getSrtpKdr(), 2u);
  // Each of these flags is independent, so switching off encryption for SRTCP leaves SRTP
  // encrypted and authenticated.
  EXPECT_TRUE(crypto.getEncryptedSrtp());
  EXPECT_FALSE(crypto.getEncryptedSrtcp());
  EXPECT_TRUE(crypto.getAuthenticatedSrtp());
  EXPECT_EQ(crypto.getSrtpFecOrder(), Line::CRYPTO_SRTP_FEC_ORDER_TYPE_SRTP_FEC);
  EXPECT_EQ(crypto.getSrtpWsh(), 64u);
  EXPECT_EQ(crypto.getSrtpFecKeyMethod(), Line::CRYPTO_KEY_METHOD_INLINE);
  EXPECT_EQ(crypto.getSrtpFecKey(), "FECKEY");
  EXPECT_EQ(crypto.getSrtpFecKeyLifetime(), 3600u);
  // Session parameters without a field of their own are kept as text and in order, even a bare
  // word such as LONELY that has no value.
  EXPECT_EQ(crypto.getGenericSessionParams(), (std::list<resip::Data>{"X-FOO=bar", "LONELY"}));
  const Line::SdpCrypto& f8 = audio.getCryptos().back();
  // The tags 1 and 3 are kept as received; leaving out a crypto line does not renumber those that
  // remain.
  EXPECT_EQ(f8.getTag(), 3u);
  EXPECT_EQ(f8.getSuite(), Line::CRYPTO_SUITE_TYPE_F8_128_HMAC_SHA1_80);
  EXPECT_EQ(f8.getCryptoKeyParams().front().getSrtpLifetime(), 3600u);

  EXPECT_EQ(audio.getFingerPrintHashFunction(), Line::FINGERPRINT_HASH_FUNC_SHA_256);
  EXPECT_EQ(audio.getFingerPrint(), "AB:CD:EF");
  EXPECT_EQ(audio.getKeyManagementProtocol(), Line::KEYMANAGEMENT_PROTOCOL_MIKEY);
  EXPECT_EQ(audio.getKeyManagementData(), "AQAFgM0XflABAAAAAAAAAAAAAAsAyO");
  EXPECT_EQ(audio.getTcpSetupAttribute(), Line::TCP_SETUP_ATTRIBUTE_ACTPASS);
  EXPECT_EQ(audio.getTcpConnectionAttribute(), Line::TCP_CONNECTION_ATTRIBUTE_NEW);
  EXPECT_EQ(audio.getLabel(), "main");
  EXPECT_EQ(audio.getIceUserFrag(), "8hhY");
  EXPECT_EQ(audio.getIcePassword(), "asd88fgpdd777uzjYhagZg");

  // Candidates in priority order; unknown transports and candidates that end at their port
  // are left out; the default destinations are marked in use.
  ASSERT_EQ(audio.getCandidates().size(), 3u);
  // One iterator walks the list so that the order is checked together with the fields. The count
  // asserted above keeps the two increments within the list.
  auto candidate = audio.getCandidates().begin();
  EXPECT_EQ(candidate->getFoundation(), "1");
  EXPECT_EQ(candidate->getCandidateType(), SdpCandidate::CANDIDATE_TYPE_HOST);
  EXPECT_TRUE(candidate->isInUse());
  ++candidate;
  EXPECT_EQ(candidate->getFoundation(), "2");
  EXPECT_EQ(candidate->getPriority(), 1694498815u);
  EXPECT_EQ(candidate->getConnectionAddress(), "198.51.100.3");
  EXPECT_EQ(candidate->getPort(), 45664u);
  EXPECT_EQ(candidate->getCandidateType(), SdpCandidate::CANDIDATE_TYPE_SRFLX);
  EXPECT_EQ(candidate->getRelatedAddress(), "192.0.2.1");
  EXPECT_EQ(candidate->getRelatedPort(), 5000u);
  ASSERT_EQ(candidate->getExtensionAttributes().size(), 1u);
  EXPECT_EQ(candidate->getExtensionAttributes().front().getName(), "generation");
  EXPECT_EQ(candidate->getExtensionAttributes().front().getValue(), "0");
  EXPECT_FALSE(candidate->isInUse());
  ++candidate;
  EXPECT_EQ(candidate->getComponentId(), 2u);
  EXPECT_EQ(candidate->getTransport(), SdpCandidate::CANDIDATE_TRANSPORT_TYPE_TCP_ACT);
  // A candidate whose type is not known stays in the list with type NONE, and its extension
  // attributes are still read.
  EXPECT_EQ(candidate->getCandidateType(), SdpCandidate::CANDIDATE_TYPE_NONE);
  ASSERT_EQ(candidate->getExtensionAttributes().size(), 1u);
  EXPECT_EQ(candidate->getExtensionAttributes().front().getName(), "x-ext");
  EXPECT_TRUE(candidate->isInUse());  // the RTCP destination
  EXPECT_TRUE(audio.isRtpCandidatePresent());
  EXPECT_TRUE(audio.isRtcpCandidatePresent());
  EXPECT_TRUE(audio.isIceSupported());
  // One remote-candidates value gives an entry per component, each with its own address and port.
  ASSERT_EQ(audio.getRemoteCandidates().size(), 2u);
  EXPECT_EQ(audio.getRemoteCandidates().front().getComponentId(), 1u);
  EXPECT_EQ(audio.getRemoteCandidates().front().getConnectionAddress(), "192.0.2.7");
  EXPECT_EQ(audio.getRemoteCandidates().back().getPort(), 3001u);

  const Line& video = MediaLine(*sdp, 1);
  EXPECT_EQ(video.getOrientation(), Line::ORIENTATION_TYPE_LANDSCAPE);
  EXPECT_EQ(video.getFrameRate(), 29u);
  EXPECT_EQ(video.getQuality(), 7u);
  EXPECT_EQ(video.getDirection(), Line::DIRECTION_TYPE_INACTIVE);
  EXPECT_EQ(Preconditions(video.getPreConditionCurrentStatus()), (Strings{"QOS E2E SEND"}));
  EXPECT_TRUE(video.getCryptos().empty());
  const Line& text = MediaLine(*sdp, 2);
  EXPECT_EQ(text.getMediaType(), Line::MEDIA_TYPE_TEXT);
  EXPECT_EQ(text.getDirection(), Line::DIRECTION_TYPE_SENDRECV);
}

// A potential configuration becomes a view: a full media line of its own, with the chosen
// transport and attributes applied. The actual line must keep its own protocol, attributes and
// direction.
TEST(SdpHelperResipTest, CapabilityNegotiationViews) {
  std::unique_ptr<Sdp> sdp = ConvertFixture("model-capneg.sdp");
  ASSERT_NE(sdp, nullptr);
  ASSERT_EQ(sdp->getMediaLines().size(), 4u);

  // Transport 2 of "tcap:1 RTP/SAVPF RTP/SAVP" with the crypto of acap 1; only the first
  // pcfg counts.
  const Line& audio = MediaLine(*sdp, 0);
  EXPECT_EQ(audio.getTransportProtocolType(), Line::PROTOCOL_TYPE_RTP_AVP);
  EXPECT_TRUE(audio.getCryptos().empty());
  ASSERT_EQ(audio.getPotentialMediaViews().size(), 1u);
  const Line& secure = audio.getPotentialMediaViews().front();
  // The view text lists what was really applied, not the received value, so it can be used to tell
  // which choice a view stands for.
  EXPECT_EQ(secure.getPotentialMediaViewString(), "1 t=2 a=1");
  EXPECT_EQ(secure.getTransportProtocolType(), Line::PROTOCOL_TYPE_RTP_SAVP);
  EXPECT_EQ(secure.getTransportProtocolTypeString(), "RTP/SAVP");
  ASSERT_EQ(secure.getCryptos().size(), 1u);
  EXPECT_EQ(secure.getCryptos().front().getCryptoKeyParams().front().getSrtpMkiLength(), 32u);
  // The view starts from the codecs of the line, so both are present even though the configuration
  // names no codec.
  EXPECT_EQ(secure.getCodecs().size(), 2u);

  // Attribute alternatives first, each with every transport that has a capability; items
  // without an acap are left out of the view and its text.
  const Line& video = MediaLine(*sdp, 1);
  ASSERT_EQ(video.getPotentialMediaViews().size(), 2u);
  const Line& both = video.getPotentialMediaViews().front();
  EXPECT_EQ(both.getPotentialMediaViewString(), "2 t=3 a=-m:4,[5]");
  EXPECT_EQ(both.getTransportProtocolTypeString(), "RTP/AVPF");
  // Attribute 4 sets the packet time and attribute 5 the frame rate. Both apply here, and the
  // packet time reaches the codecs of the view as 30 * 1000 = 30000.
  EXPECT_EQ(both.getPacketTime(), 30u);
  EXPECT_EQ(both.getCodecs().front().getPacketTime(), 30000u);
  EXPECT_EQ(both.getFrameRate(), 15u);
  const Line& rate = video.getPotentialMediaViews().back();
  EXPECT_EQ(rate.getPotentialMediaViewString(), "2 t=3 a=-m:5");
  // This alternative names attribute 5 alone, so the packet time of the first view must not carry
  // over into it.
  EXPECT_EQ(rate.getPacketTime(), 0u);
  EXPECT_EQ(rate.getFrameRate(), 15u);
  EXPECT_EQ(video.getPacketTime(), 0u);  // the line itself is untouched

  // Without a transport number the view keeps the line's protocol.
  const Line& plain = MediaLine(*sdp, 2);
  ASSERT_EQ(plain.getPotentialMediaViews().size(), 1u);
  EXPECT_EQ(plain.getPotentialMediaViews().front().getPotentialMediaViewString(), "3 a=1");
  EXPECT_EQ(plain.getPotentialMediaViews().front().getTransportProtocolType(),
            Line::PROTOCOL_TYPE_RTP_AVP);
  // The direction from the attribute capability holds for the view, while the line itself remains
  // SENDRECV.
  EXPECT_EQ(plain.getPotentialMediaViews().front().getDirection(),
            Line::DIRECTION_TYPE_SENDONLY);
  EXPECT_EQ(plain.getDirection(), Line::DIRECTION_TYPE_SENDRECV);
  EXPECT_TRUE(MediaLine(*sdp, 3).getPotentialMediaViews().empty());

  // A copy of the model keeps the views.
  Sdp copy(*sdp);
  EXPECT_EQ(MediaLine(copy, 1).getPotentialMediaViews().back().getPotentialMediaViewString(),
            "2 t=3 a=-m:5");
}

// Flattens a configuration to its id, the delete flags, the transport after "t" and the attribute
// ids, with optional ones in brackets, as in "1 -m t1 1 2 3 [4] [5]". Transport 0 means that none
// was given.
std::string Describe(const Line::SdpPotentialConfiguration& c) {
  std::string text = std::to_string(c.getId()) + (c.getDeleteMediaAttributes() ? " -m" : "") +
                     (c.getDeleteSessionAttributes() ? " -s" : "") + " t" +
                     std::to_string(c.getTransportId());
  for (const auto& item : c.getAttributeIds()) {
    text += (item.getOptional() ? " [" : " ") + std::to_string(item.getId()) +
            (item.getOptional() ? "]" : "");
  }
  return text;
}

// A configuration line expands to each attribute alternative combined with each transport. The
// item written first varies slowest: with a= in front, the first alternative runs through t1 and
// t2 before the second begins, while "t=1|2 a=..." stays on t1 until its alternatives are done.
// Unknown items such as x=blah are skipped, and a line with neither a= nor t= gives nothing.
TEST(SdpHelperResipTest, CapabilityValues) {
  struct Case {
    const char* value;
    Strings configurations;
  };
  const std::vector<Case> cases = {
      {"1 a=-m:1,2,3,[4,5]|[6,7] x=blah t=1|2 y=foo",
       {"1 -m t1 1 2 3 [4] [5]", "1 -m t2 1 2 3 [4] [5]", "1 -m t1 [6] [7]",
        "1 -m t2 [6] [7]"}},
      {"2 t=1|2 a=-ms:1,2|3,4", {"2 -m -s t1 1 2", "2 -m -s t1 3 4", "2 -m -s t2 1 2",
                                "2 -m -s t2 3 4"}},
      {"3 a=-s:9", {"3 -s t0 9"}},
      {"4 t=5", {"4 t5"}},
      {"5 x=1 y", {}},
      {"x a=y", {"0 t0 0"}},  // numbers never fail: no digits count as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::list<Line::SdpPotentialConfiguration> configurations;
    SdpHelperResip::parsePotentialConfigurationLine(c.value, configurations);
    Strings described;
    for (const auto& configuration : configurations) described.push_back(Describe(configuration));
    EXPECT_EQ(described, c.configurations);
  }

  // Every alternative times every transport, but never more than the bound.
  std::string many = "7 a=1";
  // Forty more entries on each side make 41 alternatives and 41 transports, which would be 1681
  // combinations without the bound.
  for (int i = 0; i < 40; ++i) many += "|1";
  many += " t=1";
  for (int i = 0; i < 40; ++i) many += "|1";
  std::list<Line::SdpPotentialConfiguration> bounded;
  SdpHelperResip::parsePotentialConfigurationLine(many.c_str(), bounded);
  EXPECT_EQ(bounded.size(), SdpHelperResip::MAX_POTENTIAL_CONFIGURATIONS);

  std::list<Line::SdpTransportProtocolCapabilities> transports;
  EXPECT_TRUE(
      SdpHelperResip::parseTransportCapabilitiesLine("3 UDP/TLS/RTP/AVP RTP/AVP", transports));
  // The same list is passed again on purpose: a value with a number but no protocol must fail and
  // add nothing, so the size stays at two.
  EXPECT_FALSE(SdpHelperResip::parseTransportCapabilitiesLine("9", transports));
  ASSERT_EQ(transports.size(), 2u);
  EXPECT_EQ(transports.front().getId(), 3u);
  // An unknown protocol still takes up its number. The list starts at 3, so RTP/AVP has to be 4,
  // or later references by number would pick the wrong transport.
  EXPECT_EQ(transports.front().getType(), Line::PROTOCOL_TYPE_UNKNOWN);
  EXPECT_EQ(transports.back().getId(), 4u);
  EXPECT_EQ(transports.back().getType(), Line::PROTOCOL_TYPE_RTP_AVP);
}

// The parts after the key are told apart by form: one with a colon is the MKI and its length, one
// without is the lifetime. So "K|1:4" has lifetime 0 and MKI 1 with length 4, while "K|3600" has a
// lifetime and no MKI.
TEST(SdpHelperResipTest, CryptoKeyParameters) {
  struct Case {
    const char* value;
    const char* key;
    unsigned lifetime, mki, mkiLength;
  };
  // The wrapping rows follow from arithmetic modulo 2^32: a power of 2 with an exponent of 32 or
  // more is 0, while a power of 3 is odd and so never reaches 0.
  const std::vector<Case> cases = {
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|2^20|1:4", "K", 1048576, 1, 4},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|1:4", "K", 0, 1, 4},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|3600", "K", 3600, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|3600|2:1", "K", 3600, 2, 1},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|2^0", "K", 1, 0, 0},
      // Exponents of any size take no time; the power wraps like unsigned 32-bit arithmetic.
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|2^4000000000", "K", 0, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:K|3^4000000001", "K", 1160142851u, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_32 inline:K", "K", 0, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_32 uri:http://keys/1 x", "http://keys/1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The parser returns a raw pointer that the caller must delete, so the unique_ptr takes it at
    // once.
    std::unique_ptr<Line::SdpCrypto> crypto(SdpHelperResip::parseCryptoLine(c.value));
    ASSERT_NE(crypto, nullptr);
    const auto& key = crypto->getCryptoKeyParams().front();
    EXPECT_EQ(key.getKeyValue(), c.key);
    EXPECT_EQ(key.getSrtpLifetime(), c.lifetime);
    EXPECT_EQ(key.getSrtpMkiValue(), c.mki);
    EXPECT_EQ(key.getSrtpMkiLength(), c.mkiLength);
  }
  // An unknown suite gives null from the parser. In a full body, as in
  // PreconditionsCryptoAndCandidates, such a line is left out and the rest is still converted.
  EXPECT_EQ(SdpHelperResip::parseCryptoLine("1 AES_256_CM_HMAC_SHA1_80 inline:K"), nullptr);
}

// The session lines go before t= because SDP fixes that order, with c= and b= ahead of the time.
// The medium lines must bring their own m= line; with none, the body has no media at all.
std::unique_ptr<Sdp> ConvertMedium(const Strings& sessionLines, const Strings& mediumLines) {
  Strings lines = {"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-"};
  lines.insert(lines.end(), sessionLines.begin(), sessionLines.end());
  lines.push_back("t=0 0");
  lines.insert(lines.end(), mediumLines.begin(), mediumLines.end());
  return Convert(lines);
}

TEST(SdpHelperResipTest, ConnectionsAndRtcpDestinations) {
  struct Case {
    const char* name;
    Strings session;
    Strings medium;
    Strings rtp;
    Strings rtcp;
  };
  const std::vector<Case> cases = {
      {"rtcp port alone keeps the address", {"c=IN IP4 192.0.2.1"},
       {"m=audio 5000 RTP/AVP 0", "a=rtcp:6001"}, {"IP4 192.0.2.1 5000/0"},
       {"IP4 192.0.2.1 6001/0"}},
      {"rtcp on IPv6 has no TTL", {"c=IN IP4 192.0.2.1"},
       {"m=audio 5000 RTP/AVP 0", "a=rtcp:6001 IN IP6 2001:db8::3"}, {"IP4 192.0.2.1 5000/0"},
       {"IP6 2001:db8::3 6001/0"}},
      {"RS and RR of 0 in the medium", {"c=IN IP4 192.0.2.1"},
       {"m=audio 5000 RTP/AVP 0", "b=RS:0", "b=RR:0"}, {"IP4 192.0.2.1 5000/0"}, {}},
      {"RS and RR of 0 in the session", {"c=IN IP4 192.0.2.1", "b=RS:0", "b=RR:0"},
       {"m=audio 5000 RTP/AVP 0"}, {"IP4 192.0.2.1 5000/0"}, {}},
      {"only RS of 0 keeps RTCP", {"c=IN IP4 192.0.2.1", "b=RS:0"},
       {"m=audio 5000 RTP/AVP 0"}, {"IP4 192.0.2.1 5000/0"}, {"IP4 192.0.2.1 5001/0"}},
      {"lines and ports pair up", {},
       {"m=audio 5000/2 RTP/AVP 0", "c=IN IP4 192.0.2.1", "c=IN IP4 192.0.2.2"},
       {"IP4 192.0.2.1 5000/0", "IP4 192.0.2.2 5002/0"},
       {"IP4 192.0.2.1 5001/0", "IP4 192.0.2.2 5003/0"}},
      {"no connection at all", {}, {"m=audio 5000 RTP/AVP 0"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Sdp> sdp = ConvertMedium(c.session, c.medium);
    ASSERT_NE(sdp, nullptr);
    // Exactly one line must exist before index 0 is read.
    ASSERT_EQ(sdp->getMediaLines().size(), 1u);
    EXPECT_EQ(Texts(MediaLine(*sdp, 0).getConnections()), c.rtp);
    EXPECT_EQ(Texts(MediaLine(*sdp, 0).getRtcpConnections()), c.rtcp);
  }

  // A port count no medium can have is cut at the bound rather than filling memory.
  std::unique_ptr<Sdp> huge =
      ConvertMedium({"c=IN IP4 192.0.2.1"}, {"m=audio 5000/4000000000 RTP/AVP 0"});
  ASSERT_NE(huge, nullptr);
  // The single address would otherwise be repeated for four billion ports, so the size must equal
  // the bound exactly.
  EXPECT_EQ(MediaLine(*huge, 0).getConnections().size(), SdpHelperResip::MAX_CONNECTIONS);

  std::unique_ptr<Sdp> empty = ConvertMedium({}, {});
  ASSERT_NE(empty, nullptr);
  // A session without media is valid and gives a model with an empty list, not null.
  EXPECT_TRUE(empty->getMediaLines().empty());

  std::unique_ptr<Sdp> keyed = ConvertFixture("multi-media.sdp");
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(MediaLine(*keyed, 3).getEncryptionMethod(), Line::ENCRYPTION_METHOD_BASE64);
  EXPECT_EQ(MediaLine(*keyed, 3).getEncryptionKey(), "c2VjcmV0");
  EXPECT_EQ(MediaLine(*keyed, 3).getDirection(), Line::DIRECTION_TYPE_INACTIVE);
}

// An unsigned value past 32 bits reads as 0, as one that is no number, not wrapped into a
// small one (a ptime of 2^32 + 40 is no 40 ms).
TEST(SdpHelperResipTest, UnsignedValuesPast32BitsReadAsNone) {
  // 4294967295 is 2^32 - 1, the largest value that must survive. 4294967336 is 2^32 + 40 and
  // 18446744073709551656 is 2^64 + 40, so wrapping at 32 or at 64 bits would turn them into 40.
  // The last number does not fit in 64 bits either.
  const struct {
    const char* number;
    unsigned value;
  } cases[] = {{"40", 40u},
               {"4294967295", 4294967295u},
               {"4294967336", 0u},
               {"18446744073709551656", 0u},
               {"999999999999999999999999999999", 0u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string n = c.number;
    Strings lines = sdptest::SessionLines();
    lines.push_back("m=audio 5000 RTP/AVP 0");
    lines.push_back("a=ptime:" + n);
    lines.push_back("a=maxptime:" + n);
    lines.push_back("m=video 7000 RTP/AVP 96");
    lines.push_back("a=rtpmap:96 H264/90000");
    lines.push_back("a=framerate:" + n);
    auto sdp = Convert(lines);
    // An oversized number does not reject the body: the conversion must succeed and just that
    // value read as 0.
    ASSERT_NE(sdp, nullptr);
    // The three checks cover separate attributes on two media lines, so each one has to apply the
    // limit by itself.
    EXPECT_EQ(MediaLine(*sdp, 0).getPacketTime(), c.value);
    EXPECT_EQ(MediaLine(*sdp, 0).getMaxPacketTime(), c.value);
    EXPECT_EQ(MediaLine(*sdp, 1).getFrameRate(), c.value);
  }
}

// Each row adds a malformed attribute to a medium that is otherwise valid, and the entire
// conversion must give null instead of a model with gaps. The tcap and acap rows also carry a pcfg
// that refers to the broken capability.
TEST(SdpHelperResipTest, MalformedValuesFailTheConversionCleanly) {
  sdptest::LogAtDefaultLevel logs;
  struct Case {
    const char* name;
    Strings medium;
  };
  const std::vector<Case> cases = {
      {"crypto tag without digits", {"a=crypto:x AES_CM_128_HMAC_SHA1_80 inline:K"}},
      {"crypto key without a colon", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline"}},
      {"crypto lifetime without digits", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:K|x"}},
      {"crypto KDR at the end", {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:K KDR"}},
      {"rtcp port without digits", {"a=rtcp:x"}},
      {"rtcp address not IN", {"a=rtcp:5001 OUT IP4 192.0.2.1"}},
      {"rtcp TTL without digits", {"a=rtcp:5001 IN IP4 192.0.2.1/x"}},
      {"candidate component without digits", {"a=candidate:1 x UDP 1 192.0.2.1 5000"}},
      {"candidate rport without digits", {"a=candidate:1 1 UDP 1 192.0.2.1 5000 rport x"}},
      {"remote candidate without its port", {"a=remote-candidates:1 192.0.2.7"}},
      {"tcap without a number", {"a=tcap:RTP/SAVP", "a=pcfg:1 t=1"}},
      {"acap without its attribute", {"a=acap:1", "a=pcfg:1 a=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings medium = {"m=audio 5000 RTP/AVP 0"};
    medium.insert(medium.end(), c.medium.begin(), c.medium.end());
    // The ring is emptied for each row, as a message left by an earlier row would satisfy the
    // check below.
    platform::logring::Clear();
    // The session has a proper connection line, so the row's own attribute is the one thing that
    // can make this fail.
    EXPECT_EQ(ConvertMedium({"c=IN IP4 192.0.2.1"}, medium), nullptr);
    EXPECT_TRUE(platform::logring::Contains("createSdpFromResipSdp: SDP not converted"));
  }
  // A body that does not parse at all.
  EXPECT_EQ(Convert({"v=0", "o=broken"}), nullptr);
}

}  // namespace
