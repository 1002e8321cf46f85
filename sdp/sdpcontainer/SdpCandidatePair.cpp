/*
 * Computes the priority of a candidate pair and guards the progress of its connectivity check. The
 * constructor copies both candidates and derives the priority at once; after that, setCheckState
 * is the way the state moves forward.
 */
#include "sdp/sdpcontainer/SdpCandidatePair.h"

#include <algorithm>

namespace sdpcontainer {

// There is no NONE entry here: slot 0 is FROZEN, the state in which a new pair starts.
const char* const SdpCandidatePair::SdpCandidatePairCheckStateString[] = {
    "FROZEN", "WAITING", "INPROGRESS", "SUCCEEDED", "FAILED"};

const char* const SdpCandidatePair::SdpCandidatePairOffererTypeString[] = {"LOCAL", "REMOTE"};

static_assert(sizeof(SdpCandidatePair::SdpCandidatePairCheckStateString) / sizeof(const char*) ==
              SdpCandidatePair::SdpCandidatePairCheckStateCount);
static_assert(sizeof(SdpCandidatePair::SdpCandidatePairOffererTypeString) / sizeof(const char*) ==
              SdpCandidatePair::SdpCandidatePairOffererTypeCount);

SdpCandidatePair::SdpCandidatePair(const SdpCandidate& localCandidate,
                                   const SdpCandidate& remoteCandidate,
                                   SdpCandidatePairOffererType offerer)
    : mLocalCandidate(localCandidate),
      mRemoteCandidate(remoteCandidate),
      mOfferer(offerer),
      mPriority(0),
      mCheckState(CHECK_STATE_FROZEN) {
  // Runs in the body because it reads both candidates and the offerer, which must be initialised
  // first; the 0 set above is just a placeholder.
  resetPriority();
}

void SdpCandidatePair::resetPriority() {
  // RFC 5245 5.7.2 with the offerer controlling: G its candidate's priority, D the other's.
  const bool localOffers = mOfferer == OFFERER_LOCAL;
  const uint64_t g = localOffers ? mLocalCandidate.getPriority() : mRemoteCandidate.getPriority();
  const uint64_t d = localOffers ? mRemoteCandidate.getPriority() : mLocalCandidate.getPriority();
  const uint64_t low = std::min(g, d) & 0xffffffffULL;
  // With g = 100 and d = 200 this gives 100 * 2^32 + 400 = 429496730000, and with the two swapped
  // the last term makes it 429496730001. For priorities up to 2^31 - 1, the ICE range, the sum
  // stays below 2^63.
  mPriority = (low << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

// Setting the current state again is refused like any other missing transition. A waiting pair,
// for example, cannot jump to SUCCEEDED but must pass through INPROGRESS.
bool SdpCandidatePair::setCheckState(SdpCandidatePairCheckState state) {
  bool allowed = false;
  switch (mCheckState) {
    case CHECK_STATE_FROZEN:
      allowed = state == CHECK_STATE_WAITING || state == CHECK_STATE_INPROGRESS;
      break;
    case CHECK_STATE_WAITING:
      allowed = state == CHECK_STATE_INPROGRESS;
      break;
    case CHECK_STATE_INPROGRESS:
      allowed = state == CHECK_STATE_SUCCEEDED || state == CHECK_STATE_FAILED;
      break;
    // Both outcomes are final, so repeating a check takes a new pair.
    case CHECK_STATE_SUCCEEDED:
    case CHECK_STATE_FAILED:
      break;
  }
  if (allowed) mCheckState = state;
  return allowed;
}

bool SdpCandidatePair::operator<(const SdpCandidatePair& rhs) const {
  if (mPriority != rhs.mPriority) return mPriority > rhs.mPriority;
  if (mCheckState != rhs.mCheckState) return mCheckState < rhs.mCheckState;
  if (mLocalCandidate != rhs.mLocalCandidate) return mLocalCandidate < rhs.mLocalCandidate;
  if (mRemoteCandidate != rhs.mRemoteCandidate) return mRemoteCandidate < rhs.mRemoteCandidate;
  return false;
}

}  // namespace sdpcontainer
