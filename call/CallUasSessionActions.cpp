// The host's decisions about an incoming call, carried out by its leg: the first provisional
// response and the state it leads to, the answer, a rejection, the reply to a call-type change
// asked by a re-INVITE, and the end of a call whose INVITE is still open. A progress or accept
// whose message could not be sent is refused (7).
#include <memory>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "ua/ImsUserProfile.h"

namespace {

// A remote segment the peer wants but whose current status does not cover it yet.
bool RemoteUnmet(const PrecondStatus& e) {
  return (e.mRemoteDesStrength == 0 || e.mRemoteDesStrength == 1) &&
         (e.mRemoteCurrDir & e.mRemoteDesDir) != e.mRemoteDesDir;
}

}  // namespace

int CallUasSession::OnProgressIncomingCall() {
  int scripted = 0;
  if (Scripted("OnProgressIncomingCall", &scripted)) return scripted;
  IMS_LOG(2, "%s() %s", "OnProgressIncomingCall", GetStateName(mState).c_str());
  if (mState != UAS_WAIT_PROGRESS) return 7;
  ImsUserProfile* profile = Profile();
  if (!profile || !mCs) return 7;
  const int mno = Mno();
  const PrecondTable& table = mDialog->mPrecondTable;
  const bool remoteStatusKnown = table.mVoice.mRemoteType != 0 || table.mVideo.mRemoteType != 0;
  const bool prackSupported = IsPrackSupported(mInvite.get());

  if ((mno == 33 || mno == 34) && (PrecondInUse() || prackSupported || remoteStatusKnown)) {
    if (SendInviteResp(183, "", 0, mNoOfferInInvite, nullptr) != 0) return 7;
    SetState(UAS_WAIT_PRACK_REQ);
    return 0;
  }

  const bool wlan = WlanAccess();
  bool route183 = false;
  if (PrecondInUse() && (RemoteUnmet(table.mVoice) || RemoteUnmet(table.mVideo)))
    route183 = true;
  else if (mDialog->mLocalPrecondEnabled && (wlan || !mDialog->mVoiceLocalPrecondMet) &&
           (profile->mSupport183ForIr92v9Precondition || mDialog->mRemotePrecondEnabled))
    route183 = true;
  else if (mNoOfferInInvite)
    route183 = true;
  else if (profile->mUse183OnProgressIncoming)
    route183 = true;
  else if ((mno == 1 || mno == 11) && !profile->mIsSoftphoneEnabled &&
           (remoteStatusKnown || prackSupported))
    route183 = true;
  else if (mno == 52 && !mDialog->mRemotePrecondEnabled && mDialog->GetRemoteSdp())
    route183 = true;

  if (!route183) {
    mRequestedCallType = static_cast<int>(mCs->GetCallTypeFromSdp(mDialog->GetCandidateSdp()));
    if (SendInviteResp(180, "", 0, false, nullptr) != 0) return 7;
    SetState(UAS_WAIT_USER_ACCEPT);
    return 0;
  }
  if (mno == 3) {
    if (SendInviteResp(180, "", 0, mNoOfferInInvite, nullptr) != 0) return 7;
    SetState(UAS_WAIT_PRACK_REQ);
    return 0;
  }
  if (wlan) {
    mDialog->mVoiceLocalPrecondMet = true;
    mDialog->mVideoLocalPrecondMet = true;
  }
  if (SendInviteResp(183, "", static_cast<int>(mCs->mCallType), mNoOfferInInvite, nullptr) != 0)
    return 7;
  if (PeerTakes100rel()) {
    SetState(UAS_WAIT_PRACK_REQ);
  } else if (mDialog->mLocalPrecondEnabled && !mDialog->mVoiceLocalPrecondMet) {
    SetState(UAS_WAIT_QOS);
  } else {
    if (SendInviteResp(180, "", 0, false, nullptr) != 0) return 7;
    SetState(UAS_WAIT_USER_ACCEPT);
  }
  return 0;
}

int CallUasSession::OnAcceptCall(int callType) {
  int scripted = 0;
  if (Scripted("OnAcceptCall", &scripted)) return scripted;
  IMS_LOG(2, "%s() %s / callType %d", "OnAcceptCall", GetStateName(mState).c_str(), callType);
  if (mState != UAS_WAIT_USER_ACCEPT) {
    IMS_LOG(1, "%s: Postpone answer until CALL_UAS_WAIT_USER_ACCEPT...", METHOD_NAME);
    mSavedAcceptCallType = callType;
    return 0;
  }
  ImsUserProfile* profile = Profile();
  if (!profile || !mCs) return 7;
  if (callType == IMS_CALL_TYPE_VIDEO && !profile->IsSupportFeature(6)) {
    IMS_LOG(2, "OnAcceptCall() Call Type change Video to Voice for no video feature tag");
    callType = IMS_CALL_TYPE_VOICE;
  }
  const int mno = Mno();
  // An UPDATE can only change an offer we have answered: while the INVITE's offer is still
  // open the 200 itself answers it with the accepted type.
  if (callType != IMS_CALL_TYPE_VIDEO && mCs->mCallType == IMS_CALL_TYPE_VIDEO &&
      !profile->mIsSoftphoneEnabled && mDialog->GetLocalSdp() &&
      (PrecondInUse() || mno == 1 || mno == 2 || mno == 11 || mno == 12 || mno == 54 ||
       profile->IsChinaOperator())) {
    // The downgrade offer goes first; the 200 follows the UPDATE's 200. A 491 repeats this
    // accept with the same call type.
    mDowngradeAcceptCallType = callType;
    return SendUpdate(callType) == 0 ? 0 : 7;
  }
  if (SendInviteResp(200, "", callType, mNoOfferInInvite, nullptr) != 0) return 7;
  SetState(UAS_WAIT_ACK);
  return 0;
}

int CallUasSession::OnAcceptCall() {
  int scripted = 0;
  if (Scripted("OnAcceptCall", &scripted)) return scripted;
  IMS_LOG(2, "%s: :%s / saved callType %d", METHOD_NAME, GetStateName(mState).c_str(),
          mSavedAcceptCallType);
  if (mState != UAS_WAIT_USER_ACCEPT) {
    IMS_LOG(1, "%s: Unexpected state, bail...", METHOD_NAME);
    mSavedAcceptCallType = -1;
    return 7;
  }
  const int saved = mSavedAcceptCallType;
  mSavedAcceptCallType = -1;
  return OnAcceptCall(saved);
}

int CallUasSession::OnRejectCall(int code, std::string reason) {
  int scripted = 0;
  if (Scripted("OnRejectCall", &scripted)) return scripted;
  IMS_LOG(2, "%s() %s, code(%d) reason(%s)", "OnRejectCall", GetStateName(mState).c_str(), code,
          reason.c_str());
  mFinalCode = code;
  mFinalReason = reason;
  switch (mState) {
    case UAS_WAIT_USER_ACCEPT: break;
    case UAS_WAIT_ACK:
      // Our 200 is out: the call is ended with a BYE, not with a second final response.
      IMS_LOG(2, "%s: the INVITE is answered, the call ends with BYE", METHOD_NAME);
      return -1;
    case UAS_WAIT_ACTIVATION_INVITE_REQ: {
      ImsUserProfile* profile = Profile();
      if (!mCs || !profile || !profile->mCallMsgCreator) return 7;
      mDialog->IncreaseLocalCSeq();
      resip::SipMessage bye;
      if (profile->mCallMsgCreator->MakeBye(&bye, mDialog.get(), nullptr) != 0) return 7;
      mCs->SendSipMsg(bye);
      mJournal.push_back("BYE");
      return 0;
    }
    case UAS_WAIT_PROGRESS:
      if (code == 503 && Mno() == 2) SendInviteResp(183, "", 0, mNoOfferInInvite, nullptr);
      break;
    default: return 7;
  }
  SendInviteResp(code, reason, 0, false, nullptr);
  SetState(UAS_FAILED);
  return 0;
}

int CallUasSession::OnReplyModifyCall(ReplyModifyCallType* reply) {
  int scripted = 0;
  if (Scripted("OnReplyModifyCall", &scripted)) return scripted;
  IMS_LOG(2, "%s() %s", "OnReplyModifyCall", GetStateName(mState).c_str());
  if (mState != UAS_WAIT_USER_CONF || !reply) {
    IMS_LOG(1, "%s() Invalid State(%s)", "OnReplyModifyCall", GetStateName(mState).c_str());
    return -1;
  }
  if (SendInviteResp(200, "", reply->mRepType, false, nullptr) != 0) return -1;
  SetState(UAS_WAIT_ACK);
  const int type = reply->mRepType;
  if (type == 2 || type == 3 || type == 6 || type == 8) {
    mDialog->mLocalCameraOn = true;
    IMS_LOG(2, "%s() set local camera enabled", "OnReplyModifyCall");
  }
  return 0;
}

int CallUasSession::OnRejectModifyCall(int callType) {
  int scripted = 0;
  if (Scripted("OnRejectModifyCall", &scripted)) return scripted;
  IMS_LOG(2, "%s() %s, callType: %d", "OnRejectModifyCall", GetStateName(mState).c_str(),
          callType);
  if (mState != UAS_WAIT_USER_CONF) {
    IMS_LOG(1, "%s() Invalid State(%s)", "OnRejectModifyCall", GetStateName(mState).c_str());
    return -1;
  }
  const int mno = Mno();
  if (mno == 12 || mno == 43 || mno == 54) {
    if (SendInviteResp(200, "", callType, false, nullptr) != 0) return -1;
    SetState(UAS_WAIT_ACK);
  } else {
    SendInviteResp(603, "", callType, false, nullptr);
    SetState(UAS_FAILED);
  }
  return 0;
}

int CallUasSession::OnEndCall() {
  int scripted = 0;
  if (Scripted("OnEndCall", &scripted)) return scripted;
  IMS_LOG(2, "%s() %s", "OnEndCall", GetStateName(mState).c_str());
  // A refused INVITE leaves nothing to end; an answered one only a BYE can end.
  if (mState == UAS_FAILED) return 0;
  if (mFinalSent || mState == UAS_WAIT_ACK) return -1;
  if (SendInviteResp(500, "", 0, false, nullptr) != 0) return -1;
  SetState(UAS_FAILED);
  return 0;
}
