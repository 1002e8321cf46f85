#pragma once
// The dialog of one call leg: the dialog state (BaseDialog), the SDP side the SDP creator reads
// (CallSdpState, declared below call/ so the creator need not reach up here), and what the call
// legs keep on top: session-timer values, modification flags and the 180's extra headers.
#include <cstdint>
#include <map>
#include <string>

#include "sdp/CallSdpTypes.h"

class CallDialog : public CallSdpState {
 public:
  CallDialog() = default;
  // A leg's dialog made the session's: the dialog state, both SDPs, the precondition and
  // session-timer state and every modification flag. The candidate answer, the remote
  // Session-ID and the extra headers start empty.
  CallDialog(const CallDialog& other);
  CallDialog& operator=(const CallDialog&) = delete;
  ~CallDialog() override = default;

  // Back to a blank dialog for reuse: the dialog state, the SDPs, the precondition flags
  // (not mEarlyMediaPrecondSupported) and the hold and modification flags. The precondition
  // table, the session-timer values and the extra headers stay.
  void Reset() override;

  // Every medium's local preconditions are met: its desired strength is not mandatory, its
  // QoS is ready, or its local current direction covers the desired one.
  bool IsLocalPrecondMet() const;
  // The peer asked for a confirmation that the current status does not cover yet.
  bool IsUpdateReqired() const;

  virtual void SetLocalOfferer(bool offerer) { mLocalOfferer = offerer; }
  virtual bool IsLocalOfferer() const { return mLocalOfferer; }

  // The peer accepts preconditions on early media.
  bool mEarlyMediaPrecondSupported = false;
  bool mLocalOfferer = false;
  bool mCallTypeChangedOnFake = false;
  // The leg belongs to a re-INVITE whose 200 OK keeps the route set.
  bool mReInvite = false;
  uint32_t mSavedVideoPort = 0;
  int32_t mModifyVideoDir = 0;
  bool mLocalCameraOn = false;
  // Session timer (seconds).
  uint32_t mSessionExpires = 0;
  uint32_t mMinSE = 90;
  bool mRefresher = true;
  bool mSessionTimerOn = true;
  bool mPeerSupportsTimer = false;
  // Extra headers of the 180 Ringing, name to value.
  std::map<std::string, std::string> mExtraHeaders;
};
