#pragma once
// A local and a remote candidate checked together (RFC 5245), with the pair priority of
// the offerer as controlling agent and the connectivity-check state.
#include <cstdint>

#include "sdp/sdpcontainer/SdpCandidate.h"

namespace sdpcontainer {

class SdpCandidatePair {
 public:
  enum SdpCandidatePairCheckState {
    CHECK_STATE_FROZEN = 0,
    CHECK_STATE_WAITING = 1,
    CHECK_STATE_INPROGRESS = 2,
    CHECK_STATE_SUCCEEDED = 3,
    CHECK_STATE_FAILED = 4,
  };
  static const char* const SdpCandidatePairCheckStateString[];
  static const unsigned SdpCandidatePairCheckStateCount = 5;

  enum SdpCandidatePairOffererType {
    OFFERER_LOCAL = 0,
    OFFERER_REMOTE = 1,
  };
  static const char* const SdpCandidatePairOffererTypeString[];
  static const unsigned SdpCandidatePairOffererTypeCount = 2;

  SdpCandidatePair(const SdpCandidate& localCandidate, const SdpCandidate& remoteCandidate,
                   SdpCandidatePairOffererType offerer);
  SdpCandidatePair(const SdpCandidatePair& rhs) = default;
  SdpCandidatePair& operator=(const SdpCandidatePair& rhs) = default;
  virtual ~SdpCandidatePair() = default;

  // Higher priority first, then the smaller check state, then the candidates.
  bool operator<(const SdpCandidatePair& rhs) const;

  void resetPriority();
  // False, and the state unchanged, for a transition the check state machine has not.
  bool setCheckState(SdpCandidatePairCheckState state);

  const SdpCandidate& getLocalCandidate() const { return mLocalCandidate; }
  const SdpCandidate& getRemoteCandidate() const { return mRemoteCandidate; }
  SdpCandidatePairOffererType getOfferer() const { return mOfferer; }
  uint64_t getPriority() const { return mPriority; }
  SdpCandidatePairCheckState getCheckState() const { return mCheckState; }

 private:
  SdpCandidate mLocalCandidate;
  SdpCandidate mRemoteCandidate;
  SdpCandidatePairOffererType mOfferer;
  uint64_t mPriority;
  SdpCandidatePairCheckState mCheckState;
};

}  // namespace sdpcontainer
