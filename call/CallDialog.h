#pragma once
// The dialog of one call leg. For now it holds the SDP side that the SDP creator reads
// (CallSdpState, declared below call/ so the creator need not reach up here) and the
// session-timer values and 180 extra headers the call creator reads; the rest of the dialog
// state of the call is added here with the call sessions.
#include <cstdint>
#include <map>
#include <string>

#include "sdp/CallSdpTypes.h"

class CallDialog : public CallSdpState {
 public:
  CallDialog() = default;
  ~CallDialog() override = default;

  // Session timer (seconds).
  uint32_t mSessionExpires = 0;
  uint32_t mMinSE = 90;
  bool mRefresher = true;
  bool mSessionTimerOn = true;
  bool mPeerSupportsTimer = false;
  // Extra headers of the 180 Ringing, name to value.
  std::map<std::string, std::string> mExtraHeaders;
};
