/*
 * Copies and resets the state of a call dialog and answers two questions about its preconditions:
 * whether the local ones are met, and whether an update is required. Both answers come from the
 * voice, video and text entries of mPrecondTable, whose directions are compared as bit masks. The
 * per-media met flags can satisfy a local entry whatever its directions say, while the remote
 * enable flag must be set before any update is asked for.
 */
#include "call/CallDialog.h"

#include "runtime/Log.h"

namespace {

constexpr int32_t kStrengthMandatory = 0;
constexpr int32_t kStatusNone = 0;
constexpr int32_t kStatusLocal = 2;
constexpr int32_t kStatusRemote = 3;

// An entry holds if its strength is not mandatory, if qosReady is set, or if the current direction
// has every desired bit. With desired 3, current 1 gives 1 & 3 = 1 and is not met, while current 3
// is. A desired direction of 0 is met at once.
bool EntryMet(const PrecondStatus& e, bool qosReady) {
  return e.mLocalDesStrength != kStrengthMandatory || qosReady ||
         (e.mLocalCurrDir & e.mLocalDesDir) == e.mLocalDesDir;
}

// The confirmation asked for is not covered by the current status of its segment.
bool ConfPending(const PrecondStatus& e) {
  // The status type picks which side's current direction counts. Any other type covers nothing, so
  // a non-zero mConfDir is then pending. For type 3 with mRemoteCurrDir 1 and mConfDir 3, 1 & 3 is
  // not 3: pending.
  const int32_t covered = e.mConfStatusType == kStatusRemote ? e.mRemoteCurrDir
                          : e.mConfStatusType == kStatusLocal ? e.mLocalCurrDir
                                                              : 0;
  return (covered & e.mConfDir) != e.mConfDir;
}

}  // namespace

// The base is default-constructed, so nothing is carried over unless a line here does it: a new
// field that a copy must keep has to be added by hand.
CallDialog::CallDialog(const CallDialog& other) : CallSdpState() {
  // The cast allows accessors that are not const to be called on other; this body assigns nothing
  // through src.
  auto& src = const_cast<CallDialog&>(other);
  mLocalCSeq = src.GetLocalCSeq();
  mLocalRSeq = src.GetRSeq();
  mRemoteCSeq = src.GetRemoteCSeq();
  mCallId = src.GetCallId();
  mLocalNameAddr = src.GetLocalNameAddr();
  mLocalTag = src.GetLocalTag();
  mRemoteNameAddr = src.GetRemoteNameAddr();
  mRemoteTag = src.GetRemoteTag();
  mLocalContact = src.GetLocalContact();
  mRemoteContact = src.GetRemoteContact();
  mRouteSet = src.GetRouteSet();
  mLocalSessionId = src.GetLocalSessionId();
  mLocalOfferer = src.IsLocalOfferer();

  mLocalPrecondEnabled = other.mLocalPrecondEnabled;
  mRemotePrecondEnabled = other.mRemotePrecondEnabled;
  mEarlyMediaPrecondSupported = other.mEarlyMediaPrecondSupported;
  mSessionExpires = other.mSessionExpires;
  mMinSE = other.mMinSE;
  mRefresher = other.mRefresher;
  mSessionTimerOn = other.mSessionTimerOn;
  mPeerSupportsTimer = other.mPeerSupportsTimer;
  SetLocalSdp(other.GetLocalSdp());
  SetRemoteSdp(other.GetRemoteSdp());
  mPrecondTable = other.mPrecondTable;

  mLocalHold = other.mLocalHold;
  mLocalVideoHold = other.mLocalVideoHold;
  mRemoteVideoHold = other.mRemoteVideoHold;
  mLocalVideoSend = other.mLocalVideoSend;
  mVoiceLocalPrecondMet = other.mVoiceLocalPrecondMet;
  mVideoLocalPrecondMet = other.mVideoLocalPrecondMet;
  mTextLocalPrecondMet = other.mTextLocalPrecondMet;
  removeQos = other.removeQos;
  mCallTypeChangedOnFake = other.mCallTypeChangedOnFake;
  mReInvite = other.mReInvite;
  mSavedVideoPort = other.mSavedVideoPort;
  mModifyVideoDir = other.mModifyVideoDir;
  mLocalCameraOn = other.mLocalCameraOn;
}

// The base state goes first, then the SDPs and flags held for the call. With mRemotePrecondEnabled
// false, IsUpdateReqired answers false until it is set again.
void CallDialog::Reset() {
  BaseDialog::Reset();
  mLocalPrecondEnabled = false;
  mRemotePrecondEnabled = false;
  SetLocalSdp(nullptr);
  SetRemoteSdp(nullptr);
  SetCandidateSdp(nullptr);
  mVoiceLocalPrecondMet = false;
  mVideoLocalPrecondMet = false;
  mTextLocalPrecondMet = false;
  mLocalHold = false;
  mLocalVideoHold = false;
  mRemoteVideoHold = false;
  mLocalVideoSend = false;
  mCallTypeChangedOnFake = false;
  removeQos = false;
  mReInvite = false;
  mSavedVideoPort = 0;
  mModifyVideoDir = 0;
  mLocalCameraOn = false;
}

// All three media must hold; one unmet mandatory entry is enough to make the result false.
bool CallDialog::IsLocalPrecondMet() const {
  return EntryMet(mPrecondTable.mVoice, mVoiceLocalPrecondMet) &&
         EntryMet(mPrecondTable.mVideo, mVideoLocalPrecondMet) &&
         EntryMet(mPrecondTable.mText, mTextLocalPrecondMet);
}

bool CallDialog::IsUpdateReqired() const {
  if (!mRemotePrecondEnabled) {
    IMS_LOG(2, "IsUpdateReqired: mRemotePrecondEnabled = false, Update not req");
    return false;
  }
  const PrecondStatus& voice = mPrecondTable.mVoice;
  // Pending voice settles the answer. Voice that asks for no confirmation, or whose confirmation
  // is covered, leaves it to video.
  if (voice.mConfStatusType != kStatusNone && ConfPending(voice)) return true;
  const PrecondStatus& video = mPrecondTable.mVideo;
  if (video.mConfStatusType == kStatusNone) return false;
  return ConfPending(video);
}
