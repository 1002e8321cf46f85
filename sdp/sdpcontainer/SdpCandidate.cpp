/*
 * Supplies the name tables, comparisons and token parsing for a single ICE candidate. Equality
 * looks at every field, including the extensions and the in-use flag, while ordering ranks by
 * priority and breaks ties with a fixed sequence of other fields. Parsing hands a token table to
 * ParseEnum, with the NONE value for unmatched text.
 */
#include "sdp/sdpcontainer/SdpCandidate.h"

#include "sdp/sdpcontainer/EnumText.h"

namespace sdpcontainer {

// Indexed by SdpCandidateTransportType, so the order must follow the enum:
// CANDIDATE_TRANSPORT_TYPE_TCP_PASS is 4 and picks "TCP-PASS".
const char* const SdpCandidate::SdpCandidateTransportTypeString[] = {
    "NONE", "UDP", "TCP-SO", "TCP-ACT", "TCP-PASS", "TLS-SO", "TLS-ACT", "TLS-PASS"};

const char* const SdpCandidate::SdpCandidateTypeString[] = {"NONE", "HOST", "SRFLX", "PRFLX",
                                                            "RELAY"};

// Only the number of names is checked against the counts, not their order.
static_assert(sizeof(SdpCandidate::SdpCandidateTransportTypeString) / sizeof(const char*) ==
              SdpCandidate::SdpCandidateTransportTypeCount);
static_assert(sizeof(SdpCandidate::SdpCandidateTypeString) / sizeof(const char*) ==
              SdpCandidate::SdpCandidateTypeCount);

// Values are stored without range checks, and the extension list starts empty; extensions are
// added afterwards through addExtensionAttribute.
SdpCandidate::SdpCandidate(const char* foundation, unsigned int componentId,
                           SdpCandidateTransportType transport, uint64_t priority,
                           const char* connectionAddress, unsigned int port,
                           SdpCandidateType candidateType, const char* relatedAddress,
                           unsigned int relatedPort, bool inUse)
    : mFoundation(foundation),
      mComponentId(componentId),
      mTransport(transport),
      mPriority(priority),
      mConnectionAddress(connectionAddress),
      mPort(port),
      mCandidateType(candidateType),
      mRelatedAddress(relatedAddress),
      mRelatedPort(relatedPort),
      mInUse(inUse) {}

bool SdpCandidate::operator==(const SdpCandidate& rhs) const {
  // Comparing the extension counts here is what lets the loop below advance both lists together
  // without running past the end of the other one.
  if (mFoundation != rhs.mFoundation || mComponentId != rhs.mComponentId ||
      mTransport != rhs.mTransport || mPriority != rhs.mPriority ||
      mConnectionAddress != rhs.mConnectionAddress || mPort != rhs.mPort ||
      mCandidateType != rhs.mCandidateType || mRelatedAddress != rhs.mRelatedAddress ||
      mRelatedPort != rhs.mRelatedPort || mInUse != rhs.mInUse ||
      mExtensionAttributes.size() != rhs.mExtensionAttributes.size()) {
    return false;
  }
  auto other = rhs.mExtensionAttributes.begin();
  // Extensions are compared position by position, so the same attributes added in a different
  // order make two candidates unequal.
  for (const SdpCandidateExtensionAttribute& attribute : mExtensionAttributes) {
    if (attribute.getName() != other->getName() || attribute.getValue() != other->getValue()) {
      return false;
    }
    ++other;
  }
  return true;
}

// Two candidates that differ only in extensions or the in-use flag are unequal under ==, yet
// neither sorts before the other. An ordered set would therefore keep just one of them.
bool SdpCandidate::operator<(const SdpCandidate& rhs) const {
  // The comparison is reversed on purpose of rank: a candidate with priority 200 counts as less
  // than one with 100 and so comes first in an ascending sort.
  if (mPriority != rhs.mPriority) return mPriority > rhs.mPriority;
  if (mFoundation != rhs.mFoundation) return mFoundation < rhs.mFoundation;
  if (mComponentId != rhs.mComponentId) return mComponentId < rhs.mComponentId;
  // Transport and candidate type are ranked by enum number, so renumbering either enum changes the
  // order among candidates of equal priority.
  if (mTransport != rhs.mTransport) return mTransport < rhs.mTransport;
  if (mConnectionAddress != rhs.mConnectionAddress) {
    return mConnectionAddress < rhs.mConnectionAddress;
  }
  if (mPort != rhs.mPort) return mPort < rhs.mPort;
  if (mCandidateType != rhs.mCandidateType) return mCandidateType < rhs.mCandidateType;
  if (mRelatedAddress != rhs.mRelatedAddress) return mRelatedAddress < rhs.mRelatedAddress;
  return mRelatedPort < rhs.mRelatedPort;
}

SdpCandidate::SdpCandidateTransportType SdpCandidate::getCandidateTransportTypeFromString(
    const char* type) {
  // The tokens are lower case, unlike the upper-case names in SdpCandidateTransportTypeString, so
  // a new transport needs an entry in both tables.
  static const detail::EnumText<SdpCandidateTransportType> table[] = {
      {"udp", CANDIDATE_TRANSPORT_TYPE_UDP},
      {"tcp-so", CANDIDATE_TRANSPORT_TYPE_TCP_SO},
      {"tcp-act", CANDIDATE_TRANSPORT_TYPE_TCP_ACT},
      {"tcp-pass", CANDIDATE_TRANSPORT_TYPE_TCP_PASS},
      {"tls-so", CANDIDATE_TRANSPORT_TYPE_TLS_SO},
      {"tls-act", CANDIDATE_TRANSPORT_TYPE_TLS_ACT},
      {"tls-pass", CANDIDATE_TRANSPORT_TYPE_TLS_PASS},
  };
  return detail::ParseEnum(type, table, CANDIDATE_TRANSPORT_TYPE_NONE);
}

SdpCandidate::SdpCandidateType SdpCandidate::getCandidateTypeFromString(const char* type) {
  static const detail::EnumText<SdpCandidateType> table[] = {
      {"host", CANDIDATE_TYPE_HOST},
      {"srflx", CANDIDATE_TYPE_SRFLX},
      {"prflx", CANDIDATE_TYPE_PRFLX},
      {"relay", CANDIDATE_TYPE_RELAY},
  };
  return detail::ParseEnum(type, table, CANDIDATE_TYPE_NONE);
}

}  // namespace sdpcontainer
