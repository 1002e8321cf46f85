#include "call/CallDialog.h"

CallDialog::CallDialog(const CallDialog& other) : CallSdpState() {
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
