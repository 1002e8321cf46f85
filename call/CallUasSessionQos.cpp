// The incoming leg between its first reliable provisional response and ringing: the PRACK of
// the 18x, the peer's precondition UPDATE and the local bearers, and when the 180 goes out.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

bool VoiceSegmentUnmet(const CallDialog& d) {
  const PrecondStatus& v = d.mPrecondTable.mVoice;
  return v.mLocalDesStrength == 0 && !d.mVoiceLocalPrecondMet &&
         (v.mLocalCurrDir & v.mLocalDesDir) != v.mLocalDesDir;
}

}  // namespace

void CallUasSession::OnSip_WaitPrackReq(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitPrackReq", GetStateName(mState).c_str());
  ImsUserProfile* profile = Profile();
  const int mno = Mno();
  const SIP_EVENT event = mCs->SipToEvent(msg);
  if (event == EVT_CANCEL_REQ) {
    mJournal.push_back("CANCEL");
    CancelCall(msg);
    return;
  }
  if (event != EVT_PRACK_REQ) {
    RefuseUntaken(msg);
    return;
  }
  const int ackedCode = AckedReliableCode(msg);
  if (ackedCode == 0) return;
  StopProvisionalRetransmissions();
  resip::SdpContents* sdp = mCs->GetSdpContents(msg);
  if (sdp && mNoOfferInInvite) {
    IMS_LOG(2, "%s: Handle SDP Answer on Delayed Offer Case", METHOD_NAME);
    SendPrackResp(msg);
    mDialog->SetRemoteSdp(sdp);
    mDialog->mRemotePrecondEnabled = IsPrecondSupported(msg) || IsPrecondRequired(msg);
    mCs->HandleSdpAnswer(sdp, mDialog.get());
    if (mDialog->GetLocalSdp())
      mCs->SetCallType(mCs->GetCallTypeFromSdp(mDialog->GetLocalSdp()), true, false);
  } else if (sdp) {
    IMS_LOG(1, "%s: Handle sdp offer in PRACK Case", METHOD_NAME);
    if (!AnswerOffer(sdp)) {
      // The PRACK gets its own final response before the INVITE fails.
      RespondPrack(msg, 488);
      FailWith(488);
      return;
    }
    mCs->CheckPreviousDedicatedBearer(mDialog.get());
    SendPrackResp(msg);
  } else {
    SendPrackResp(msg);
  }
  if (sdp && mDialog->GetRemoteSdp() && SdpUtil::GetAudioDirection(mDialog->GetRemoteSdp()) == 3)
    mInactiveOffer = false;

  auto tail = [&] {
    if (mPrackRequired) {
      IMS_LOG(2, "%s: INVITE has 100rel in require header so wait PRACK after 180", METHOD_NAME);
      mPrackRequired = false;
      SetState(UAS_WAIT_PRACK_REQ);
    } else {
      SetState(UAS_WAIT_USER_ACCEPT);
    }
  };
  if (mDialog->IsUpdateReqired()) {
    SetState(UAS_WAIT_UPDATE_REQ);
    mAfterUpdateWait = true;
    return;
  }
  if (!mDialog->IsLocalPrecondMet()) {
    SetState(UAS_WAIT_QOS);
    return;
  }
  // Without a candidate (the reliable 18x answered the offer) the type is the INVITE's offer.
  mRequestedCallType = static_cast<int>(mCs->GetCallTypeFromSdp(mDialog->GetCandidateSdp()));
  if (mDialog->GetLocalSdp() && !mNoOfferInInvite) {
    const int localType = static_cast<int>(mCs->GetCallTypeFromSdp(mDialog->GetLocalSdp()));
    if (localType != mRequestedCallType) {
      if (CallSession::IsRttCallType(mRequestedCallType) && localType == 1) {
        SendInviteResp(180, "", 0, false, nullptr);
        tail();
      } else {
        SetState(UAS_WAIT_USER_CONF);
      }
      return;
    }
  }
  if ((profile && profile->IsChinaOperator()) || mno == 12) {
    // The bearers themselves, whatever strength the preconditions were asked with.
    const bool needWaitQos = !mDialog->mVoiceLocalPrecondMet ||
                             (CallSession::IsVideoCallType(mRequestedCallType) &&
                              !mDialog->mVideoLocalPrecondMet);
    IMS_LOG(2, "%s() callType: %d needWaitQos: %d", "OnSip_WaitPrackReq", mRequestedCallType,
            needWaitQos);
    if (needWaitQos) {
      // No unmet precondition started the voice bearer's wait with the 183: this wait gets
      // the same bound, so that a bearer that never comes ends the call.
      if (!mDialog->mVoiceLocalPrecondMet && !mVoiceDbrTimerOn && profile) {
        mCs->StartDbrTimer(profile->mDbrTimer, 1);
        mVoiceDbrTimerOn = true;
      }
      // The video bearer of a video call likewise; only a running wait holds the ringing
      // back, so that without a configured wait the voice bearer rings as before.
      if (CallSession::IsVideoCallType(mRequestedCallType) && !mDialog->mVideoLocalPrecondMet &&
          !mVideoDbrTimerOn && profile) {
        mVideoDbrTimerOn = mCs->StartDbrTimer(profile->mDbrTimer, 2);
      }
      SetState(UAS_WAIT_QOS);
      return;
    }
    SendInviteResp(180, "", 0, false, nullptr);
    tail();
    return;
  }
  if (mno == 3) {
    tail();
    return;
  }
  if (mno == 33 || mno == 34) {
    if (mAfterUpdateWait) {
      mAfterUpdateWait = false;
      mPrackRequired = false;
      SetState(UAS_WAIT_USER_ACCEPT);
      return;
    }
    if (ackedCode == 183) {
      if (mno == 34) {
        IMS_LOG(2, "%s: KDDI workaround: Delayed 180 msg.", METHOD_NAME);
        // The tail below clears mPrackRequired before the 180 leaves: it stays reliable.
        mDelayed180Reliable = mPrackRequired;
        mCs->SendDelayedInviteResp(180);
      } else {
        SendInviteResp(180, "", 0, false, nullptr);
      }
    }
    tail();
    return;
  }
  if (mno == 1 && mInvite && IsPrackRequired(mInvite.get()) != mPrackRequired) {
    IMS_LOG(2, "%s: PRACK receive after 180 Ringing send do not send 180 again", METHOD_NAME);
    tail();
    return;
  }
  SendInviteResp(180, "", 0, false, nullptr);
  tail();
}

void CallUasSession::OnSip_WaitQos(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitQos", GetStateName(mState).c_str());
  switch (mCs->SipToEvent(msg)) {
    case EVT_UPDATE_REQ: {
      IMS_LOG(2, "%s() Recieved UPDATE in CALL_UAS_WAIT_QOS state", "OnSip_WaitQos");
      resip::SdpContents* offer = mCs->GetSdpContents(msg);
      if (!offer) {
        IMS_LOG(2, "%s: Incoming UPDATE without SDP", METHOD_NAME);
        RespondUpdate(msg, 200);
        return;
      }
      mDialog->mLocalPrecondEnabled = IsPrecondSupported(msg);
      if (!AnswerOffer(offer)) {
        RespondUpdate(msg, 488);
        FailWith(488);
        return;
      }
      SendUpdateResp(msg);
      return;
    }
    case EVT_UPDATE_200: {
      resip::SdpContents* sdp = mCs->GetSdpContents(msg);
      if (sdp) {
        IMS_LOG(2, "%s() SetRemoteSdp()", "OnSip_WaitQos");
        mDialog->SetRemoteSdp(sdp);
        mCs->HandleSdpAnswer(sdp, mDialog.get());
      }
      if (mDialog->IsUpdateReqired()) {
        IMS_LOG(2, "%s() IsUpdateRequired() == true.", "OnSip_WaitQos");
        SetState(UAS_WAIT_UPDATE_REQ);
      } else if (mDialog->IsLocalPrecondMet()) {
        SendRingingThenWait();
      }
      return;
    }
    case EVT_CANCEL_REQ:
      mJournal.push_back("CANCEL");
      CancelCall(msg);
      return;
    default: RefuseUntaken(msg); return;
  }
}

void CallUasSession::OnSip_WaitUpdateReq(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitUpdateReq", GetStateName(mState).c_str());
  ImsUserProfile* profile = Profile();
  const bool chinese = profile && profile->IsChinaOperator();
  const SIP_EVENT event = mCs->SipToEvent(msg);
  if (event == EVT_CANCEL_REQ) {
    mJournal.push_back("CANCEL");
    CancelCall(msg);
    return;
  }
  if (event != EVT_UPDATE_REQ) {
    RefuseUntaken(msg);
    return;
  }
  if (mVideoDbrTimerOn && !chinese && msg != mPendingUpdate.get()) {
    IMS_LOG(2, "%s: Waiting Video QoS so peding send Update Resp", METHOD_NAME);
    // A replaced UPDATE still gets its final response.
    if (mPendingUpdate) RespondUpdate(mPendingUpdate.get(), 500, true);
    mPendingUpdate = std::make_unique<resip::SipMessage>(*msg);
    // Answered in any case well before the caller's Timer F (64*T1) gives it up.
    if (mKeptUpdateTimerId >= 0) mCs->CancelDelayedMessage(mKeptUpdateTimerId);
    ImsUserProfile* p = Profile();
    const int t1 = p && p->mTimer1 ? static_cast<int>(p->mTimer1) : 500;
    mKeptUpdateTimerId = mCs->StartUasKeptUpdateTimer(32 * t1);
    return;
  }
  resip::SdpContents* offer = mCs->GetSdpContents(msg);
  if (offer && !AnswerOffer(offer)) {
    RespondUpdate(msg, 488);
    FailWith(488);
    return;
  }
  mCs->CheckPreviousDedicatedBearer(mDialog.get());
  SendUpdateResp(msg);
  if (mDialog->IsUpdateReqired()) {
    SetState(UAS_WAIT_UPDATE_REQ);
    return;
  }
  mInactiveOffer = false;
  // An UPDATE without an offer leaves no candidate: the type is then the INVITE's offer.
  mRequestedCallType = static_cast<int>(mCs->GetCallTypeFromSdp(mDialog->GetCandidateSdp()));
  if (!mDialog->IsLocalPrecondMet()) {
    SetState(UAS_WAIT_QOS);
    return;
  }
  const int mno = Mno();
  bool needWaitUserConf;
  if (mno == 9 || mno == 17) {
    needWaitUserConf = mCs->GetState() == WAIT_UAS_MODIFY &&
                       static_cast<int>(mCs->mCallType) != mRequestedCallType;
    if (needWaitUserConf && mRequestedCallType == 1) mCs->CancelDbrTimer(static_cast<CallType>(2));
  } else {
    needWaitUserConf = static_cast<int>(mCs->mCallType) != mRequestedCallType;
  }
  IMS_LOG(2, "%s: : needWaitUserConf(%d)", METHOD_NAME, needWaitUserConf);
  if (needWaitUserConf) {
    SetState(UAS_WAIT_USER_CONF);
    return;
  }
  SendRingingThenWait();
}

void CallUasSession::OnLocalPrecondMet(CallType mediaType) {
  IMS_LOG(2, "%s: %s", METHOD_NAME, GetStateName(mState).c_str());
  mJournal.push_back("PRECOND_MET " + std::to_string(static_cast<int>(mediaType)));
  if (mVoiceDbrTimerOn || mVideoDbrTimerOn) {
    mCs->CancelDbrTimer(mediaType);
    if (static_cast<int>(mediaType) == 2) mVideoDbrTimerOn = false;
    if (static_cast<int>(mediaType) == 1) mVoiceDbrTimerOn = false;
  }
  if (mVoiceDbrTimerOn || mVideoDbrTimerOn) return;
  if (mState == UAS_WAIT_UPDATE_REQ && mPendingUpdate) {
    AnswerKeptUpdate();
    return;
  }
  if (mState == UAS_WAIT_QOS) {
    if (!mCs->GetSessionDialog()) {
      SendInviteResp(180, "", 0, false, nullptr);
      if (mPrackRequired) {
        SetState(UAS_WAIT_PRACK_REQ);
        IMS_LOG(2, "%s: Setting prack Required to False", METHOD_NAME);
        mPrackRequired = false;
      }
    }
    if (mState != UAS_WAIT_PRACK_REQ) SetState(UAS_WAIT_USER_ACCEPT);
  }
}

bool CallUasSession::onDbrTimeout(CallType mediaType) {
  IMS_LOG(2, "%s: %s", METHOD_NAME, GetStateName(mState).c_str());
  mJournal.push_back("DBR_TIMEOUT " + std::to_string(static_cast<int>(mediaType)));
  int scripted = 0;
  if (Scripted("onDbrTimeout", &scripted)) return scripted != 0;
  ImsUserProfile* profile = Profile();
  switch (static_cast<int>(mediaType)) {
    case 2: {
      mVideoDbrTimerOn = false;
      if (VoiceSegmentUnmet(*mDialog)) {
        IMS_LOG(2, "%s: Waiting Voice DRB Open..", METHOD_NAME);
        return false;
      }
      IMS_LOG(2, "%s: Voice DRB Open but Video DRB Timeout", METHOD_NAME);
      if (mPendingUpdate) {
        mCs->SetCallType(static_cast<CallType>(1), true, false);
        AnswerKeptUpdate();
      } else if (profile && profile->IsChinaOperator()) {
        IMS_LOG(2, "%s: Voice DRB Open but Video DRB Timeout. Send UPDATE with video port 0",
                METHOD_NAME);
        mCs->SetCallType(static_cast<CallType>(1), true, false);
        SendUpdate(1);
      } else if (Mno() == 12 && mState == UAS_WAIT_QOS && mDialog->IsLocalPrecondMet()) {
        // The wait for the bearers themselves after the PRACK: the call goes on as voice, and
        // rings as a voice call does, once its voice bearer is up.
        IMS_LOG(2, "%s: Voice DRB Open but Video DRB Timeout. Go on as voice", METHOD_NAME);
        mCs->SetCallType(static_cast<CallType>(1), true, false);
        if (mDialog->mVoiceLocalPrecondMet) SendRingingThenWait();
      }
      return false;
    }
    case 1:
      mVoiceDbrTimerOn = false;
      mVideoDbrTimerOn = false;
      if (VoiceSegmentUnmet(*mDialog) || WaitsForVoiceBearerItself()) {
        IMS_LOG(2, "%s: Voice Dedicated Bearer Timeout", METHOD_NAME);
        SendInviteResp(580, "", 0, false, nullptr);
        return true;
      }
      IMS_LOG(4, "%s: ignore", METHOD_NAME);
      return false;
    default: return false;
  }
}

// The carriers that ring only once the voice bearer itself is up, preconditions or not, and
// the leg is still waiting for it.
bool CallUasSession::WaitsForVoiceBearerItself() {
  ImsUserProfile* profile = Profile();
  return mState == UAS_WAIT_QOS && !mDialog->mVoiceLocalPrecondMet &&
         ((profile && profile->IsChinaOperator()) || Mno() == 12);
}

void CallUasSession::AnswerKeptUpdate() {
  if (mKeptUpdateTimerId >= 0) mCs->CancelDelayedMessage(mKeptUpdateTimerId);
  mKeptUpdateTimerId = -1;
  if (!mPendingUpdate) return;
  // Handled while still kept, so that the handler answers it instead of keeping it again.
  OnSip_WaitUpdateReq(mPendingUpdate.get());
  mPendingUpdate.reset();
}

void CallUasSession::OnKeptUpdateTimeout() {
  IMS_LOG(2, "%s: %s", METHOD_NAME, GetStateName(mState).c_str());
  mKeptUpdateTimerId = -1;
  if (!mPendingUpdate) return;
  if (mState != UAS_WAIT_UPDATE_REQ) {
    RespondUpdate(mPendingUpdate.get(), 500, true);
    mPendingUpdate.reset();
    return;
  }
  AnswerKeptUpdate();
}
