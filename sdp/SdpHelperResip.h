#pragma once
// Converts a parsed SDP body into the structured model: session level, one media line per
// m= section with codecs, connections and RTCP destinations, SRTP crypto (RFC 4568), DTLS
// fingerprint, MIKEY key management, QoS preconditions (RFC 3312), ICE candidates and remote
// candidates (RFC 5245) and the potential media views of capability negotiation (RFC 5939).
// Static operations without state.
#include <list>

#include "resip/stack/SdpContents.h"
#include "rutil/Data.h"
#include "sdp/sdpcontainer/Sdp.h"
#include "sdp/sdpcontainer/SdpMediaLine.h"

namespace resip {
class ParseBuffer;
}

class SdpHelperResip {
 public:
  // Bounds of what one media description may make the model hold, so that no SDP can make
  // the conversion run long or grow without end.
  static constexpr unsigned MAX_CONNECTIONS = 1024;
  static constexpr unsigned MAX_POTENTIAL_CONFIGURATIONS = 64;

  // A new model the caller owns, or null when the body or a value the converter reads itself
  // does not parse (logged; nothing built is kept).
  static sdpcontainer::Sdp* createSdpFromResipSdp(const resip::SdpContents& sdp);

  // The parts below throw resip::ParseException for a malformed value; createSdpFromResipSdp
  // contains it.

  // A new media line the caller owns; rtcpEnabled is the session's RTCP flag.
  static sdpcontainer::SdpMediaLine* parseMediaLine(
      const resip::SdpContents::Session::Medium& medium,
      const resip::SdpContents::Session& session, bool rtcpEnabled);
  // Appends the transport capabilities of one "tcap" value; true when one was appended.
  static bool parseTransportCapabilitiesLine(
      const resip::Data& value,
      std::list<sdpcontainer::SdpMediaLine::SdpTransportProtocolCapabilities>& capabilities);
  // Appends the configurations of one "pcfg" value (at most MAX_POTENTIAL_CONFIGURATIONS).
  static void parsePotentialConfigurationLine(
      const resip::Data& value,
      std::list<sdpcontainer::SdpMediaLine::SdpPotentialConfiguration>& configurations);
  // A new crypto record the caller owns, or null for a suite other than the three known.
  static sdpcontainer::SdpMediaLine::SdpCrypto* parseCryptoLine(const resip::Data& value);
  // One key parameter at the buffer's position.
  static void parseCryptoParams(resip::ParseBuffer& pb,
                                sdpcontainer::SdpMediaLine::SdpCryptoKeyMethod& keyMethod,
                                resip::Data& keyValue, unsigned int& srtpLifetime,
                                unsigned int& srtpMkiValue, unsigned int& srtpMkiLength);
  // True when the hash function is recognised; then both outputs are set.
  static bool parseFingerPrintLine(
      const resip::Data& value,
      sdpcontainer::SdpMediaLine::SdpFingerPrintHashFuncType& hashFunction,
      resip::Data& fingerPrint);
  static sdpcontainer::Sdp::SdpAddressType convertResipAddressType(
      resip::SdpContents::AddrType addressType);
  static sdpcontainer::SdpMediaLine::SdpEncryptionMethod convertResipEncryptionMethod(
      resip::SdpContents::Session::Encryption::KeyType keyType);
};
