#pragma once
// The dialog of one call leg. For now it holds only the SDP side that the SDP creator reads
// (CallSdpState, declared below call/ so the creator need not reach up here); the dialog
// state of the call is added here with the call sessions.
#include "sdp/CallSdpTypes.h"

class CallDialog : public CallSdpState {
 public:
  CallDialog() = default;
  ~CallDialog() override = default;
};
