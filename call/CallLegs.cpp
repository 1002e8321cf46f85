/*
 * Plays the called side of one incoming INVITE: a state moves from idle through waiting for
 * progress, for the user and for the ACK, and what the host actions do depends on it. Responses go
 * through SendInviteResp, which builds them from this leg's dialog and the session's INVITE and
 * gives them to the session to send. TakeInvite must run first, since it fills the dialog and
 * copies it to the session, where later requests of the caller are matched. Host actions first
 * look for a scripted result that replaces their real work, and a journal records what was done.
 */
#include <algorithm>
#include <cctype>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/Helper.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/SdpContents.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

// Incoming leg.

CallUasSession::CallUasSession(CallSession* session)
    : mSession(session), mDialog(std::make_unique<CallDialog>()) {
  // The tag is drawn once per leg, so the responses completed with it below share one To tag and
  // belong to one dialog for the caller.
  mDialog->SetLocalTag(resip::Helper::computeTag(resip::Helper::tagSize));
}

CallUasSession::~CallUasSession() = default;

// False leaves *result untouched and tells the caller to do its real work. Both OnAcceptCall
// overloads look up the same key, so one entry answers for either.
bool CallUasSession::Scripted(const std::string& op, int* result) {
  auto it = mScripted.find(op);
  if (it == mScripted.end()) return false;
  mJournal.push_back(op + " scripted");
  *result = it->second;
  return true;
}

// Entering a state through here also runs its timers and notifications; methods that want only the
// new value assign mState directly. Without a session just the value is stored.
void CallUasSession::SetState(CALL_UAS_STATE state) {
  mState = state;
  if (!mSession) return;
  ImsUserProfile* profile = mSession->GetUserProfile();
  if (state == UAS_WAIT_USER_ACCEPT) {
    if (profile && profile->mDeferredRinging && !profile->IsCountryinUS()) {
      // An id other than -1 counts as a timer already pending, so entering this state again does
      // not start a second one.
      if (mSession->m18xRingingTimerId == -1)
        mSession->m18xRingingTimerId = mSession->SendDelayedMessage(
            CreateEventMessage(mSession, CallSession::EVENT_18X_RINGING_TIMER), 3000);
    } else {
      NotifyRinging();
    }
  } else if (state == UAS_WAIT_ACK) {
    // The 200 replaces the 180 as the response being repeated, so the 180's timer stops before the
    // 200's starts. The first interval is the profile's mTimer1, or 500 ms where that is 0 or
    // there is no profile.
    mSession->CancelRetransmissionTimer(180, true);
    mSession->StartRetransmissionTimer(200, profile && profile->mTimer1 ? profile->mTimer1 : 500);
  }
}

void CallUasSession::OnLocalPrecondMet(CallType mediaType) {
  mJournal.push_back("PRECOND_MET " + std::to_string(static_cast<int>(mediaType)));
}

// True only for a scripted nonzero result; with no script the timeout is journaled and the answer
// is false.
bool CallUasSession::onDbrTimeout(CallType mediaType) {
  mJournal.push_back("DBR_TIMEOUT " + std::to_string(static_cast<int>(mediaType)));
  int result = 0;
  return Scripted("onDbrTimeout", &result) && result != 0;
}

void CallUasSession::NotifyRinging() {
  mJournal.push_back("RINGING");
  if (mSession) mSession->NotifyStatusChanged(3, 0, "", nullptr, "", 0);
}

// Returns 0 once a response was given to the session and -1 when none could be built. A stored
// response is sent again as it is, before the profile and INVITE are needed.
int CallUasSession::SendInviteResp(int code, std::string reason, int callType,
                                   bool /*delayedOffer*/, resip::SipMessage* stored) {
  if (!mSession) return -1;
  ImsUserProfile* profile = mSession->GetUserProfile();
  if (stored) {
    mSession->SendSipMsg(*stored);
    mJournal.push_back(std::to_string(code) + " again");
    return 0;
  }
  if (!profile || !mSession->mInviteMsg) return -1;
  resip::SipMessage response;
  bool built = false;
  if (profile->mCallMsgCreator) {
    // A 2xx carries the answer to the caller's offer.
    std::unique_ptr<resip::SdpContents> answer;
    // Null when the INVITE carried no SDP; then no answer is made, and the message creator learns
    // it from the offer flag passed below.
    resip::SdpContents* offer = mSession->GetSdpContents(mSession->mInviteMsg.get());
    if (code >= 200 && code < 300 && offer && profile->mSdpCreator) {
      answer = std::make_unique<resip::SdpContents>();
      // A negative callType means that the caller of this method named none, and the answer is
      // then made for type 1. The dialog takes the local SDP only when the creator succeeds.
      if (profile->mSdpCreator->CreateSdpAnswer(*answer, mDialog.get(), offer,
                                                callType < 0 ? 1 : callType) != 0)
        answer.reset();
      else
        mDialog->SetLocalSdp(answer.get());
    }
    built = profile->mCallMsgCreator->MakeInviteResponse(
                &response, mDialog.get(), mSession->mInviteMsg.get(), code, reason,
                answer.get(), false, false, offer != nullptr, callType) == 0;
  }
  // The profile's plain response is the fallback when there is no message creator or it reports an
  // error.
  if (!built && profile->MakeResponse(response, *mSession->mInviteMsg, code, reason) != 0)
    return -1;
  // A 100 needs no To tag, but later responses must carry one to identify the dialog. For example,
  // a 180 built without a tag gets the leg's own, while a tag already set is kept.
  if (code > 100 && response.exists(resip::h_To) &&
      !response.header(resip::h_To).exists(resip::p_tag))
    response.header(resip::h_To).param(resip::p_tag) = mDialog->GetLocalTag();
  // The session gets its dialog before the 2xx leaves, because the ACK that answers it is matched
  // against that dialog.
  if (code >= 200 && code < 300) {
    mSession->UpdateSessionDialog(mDialog.get(), false);
    if (mSession->GetSessionDialog()) mSession->RegisterDialogHandler(mSession->GetSessionDialog());
  }
  mSession->SendSipMsg(response);
  mJournal.push_back(std::to_string(code) + " " + reason);
  return 0;
}

// Fills the dialog from the called side: the caller's From becomes the remote party, and the To
// with this leg's tag becomes the local one.
void CallUasSession::TakeInvite(resip::SipMessage& invite) {
  // The SIP stack parses a header when it is first read, so a malformed one throws here. Fields
  // set before that stay, and the SDP and session steps still run.
  try {
    mDialog->SetCallId(invite.header(resip::h_CallId));
    mDialog->SetRemoteNameAddr(invite.header(resip::h_From));
    if (invite.header(resip::h_From).exists(resip::p_tag))
      mDialog->SetRemoteTag(invite.header(resip::h_From).param(resip::p_tag));
    resip::NameAddr local = invite.header(resip::h_To);
    local.param(resip::p_tag) = mDialog->GetLocalTag();
    mDialog->SetLocalNameAddr(local);
    if (invite.exists(resip::h_Contacts)) mDialog->SetRemoteContact(invite.header(resip::h_Contacts));
    if (invite.exists(resip::h_RecordRoutes))
      mDialog->SetRouteSet(invite.header(resip::h_RecordRoutes));
    mDialog->SetRemoteCSeq(invite.header(resip::h_CSeq).sequence());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: INVITE headers not readable", METHOD_NAME);
  }
  resip::SdpContents* offer = mSession ? mSession->GetSdpContents(&invite) : nullptr;
  // Remembered for OnAcceptCall, which passes it on with the 200.
  mDelayedOffer = offer == nullptr;
  if (offer) mDialog->SetRemoteSdp(offer);
  // CANCEL, ACK and BYE of the caller reach the session by the session's copy of this
  // dialog, which the session forgets when it goes idle.
  if (mSession) {
    mSession->UpdateSessionDialog(mDialog.get(), false);
    if (mSession->GetSessionDialog()) mSession->RegisterDialogHandler(mSession->GetSessionDialog());
  }
  mState = UAS_WAIT_PROGRESS;
}

// Returns -1 for a message the leg does not take: a response, another method, or an INVITE once
// the leg has left idle.
int CallUasSession::OnSip(resip::SipMessage* message) {
  if (!message || !message->isRequest()) return -1;
  switch (message->method()) {
    case resip::INVITE:
      if (mState != UAS_IDLE) return -1;
      TakeInvite(*message);
      mJournal.push_back("INVITE");
      return 0;
    case resip::ACK:
      // Only the ACK awaited for the 200 stops its repetition and establishes the leg; in other
      // states an ACK is just journaled.
      if (mState == UAS_WAIT_ACK) {
        if (mSession) mSession->CancelRetransmissionTimer(200, true);
        mState = UAS_ESTABLISHED;
      }
      mJournal.push_back("ACK");
      return 0;
    // A CANCEL needs two responses: a 200 for the CANCEL itself, and then a 487 that ends the
    // INVITE it cancels.
    case resip::CANCEL: {
      if (mSession) {
        if (ImsUserProfile* profile = mSession->GetUserProfile()) {
          resip::SipMessage ok;
          if (profile->MakeResponse(ok, *message, 200, "") == 0) mSession->SendSipMsg(ok);
        }
      }
      SendInviteResp(487, "", -1, false, nullptr);
      mState = UAS_FAILED;
      mJournal.push_back("CANCEL");
      return 0;
    }
    default: return -1;
  }
}

int CallUasSession::OnAcceptCall() {
  int result = 0;
  if (Scripted("OnAcceptCall", &result)) return result;
  // The kept type is taken and cleared before the state check, so a call in the wrong state drops
  // it. For example, OnAcceptCall(2) during UAS_WAIT_PROGRESS keeps 2 and returns 0; this
  // overload, called in UAS_WAIT_USER_ACCEPT, then answers with type 2.
  const int kept = mKeptCallType;
  mKeptCallType = -1;
  if (mState != UAS_WAIT_USER_ACCEPT) {
    IMS_LOG(2, "%s: Unexpected state, bail...", METHOD_NAME);
    return 7;
  }
  OnAcceptCall(kept);
  return 0;
}

int CallUasSession::OnAcceptCall(int callType) {
  int result = 0;
  if (Scripted("OnAcceptCall", &result)) return result;
  if (mState != UAS_WAIT_USER_ACCEPT) {
    IMS_LOG(2, "%s: Postpone answer until CALL_UAS_WAIT_USER_ACCEPT...", METHOD_NAME);
    mKeptCallType = callType;
    return 0;
  }
  ImsUserProfile* profile = mSession ? mSession->GetUserProfile() : nullptr;
  if (CallSession::IsVideoCallType(callType) && profile && !profile->IsSupportFeature(6))
    callType = IMS_CALL_TYPE_VOICE;
  SendInviteResp(200, "", callType, mDelayedOffer, nullptr);
  SetState(UAS_WAIT_ACK);
  return 0;
}

int CallUasSession::OnEndCall() {
  int result = 0;
  if (Scripted("OnEndCall", &result)) return result;
  // A 200 is already out in this state, and a final response cannot be replaced by a 500.
  if (mState == UAS_WAIT_ACK) return -1;
  SendInviteResp(500, "", -1, false, nullptr);
  return 0;
}

int CallUasSession::OnProgressIncomingCall() {
  int result = 0;
  if (Scripted("OnProgressIncomingCall", &result)) return result;
  if (mState != UAS_WAIT_PROGRESS) return 7;
  ImsUserProfile* profile = mSession ? mSession->GetUserProfile() : nullptr;
  if (profile && profile->mUse183OnProgressIncoming)
    SendInviteResp(183, "Session Progress", -1, false, nullptr);
  else
    SendInviteResp(180, "Ringing", -1, false, nullptr);
  // Set after the provisional response is sent, because entering this state reports the ringing or
  // starts the deferred timer.
  SetState(UAS_WAIT_USER_ACCEPT);
  return 0;
}

int CallUasSession::OnRejectCall(int code, std::string reason) {
  int result = 0;
  if (Scripted("OnRejectCall", &result)) return result;
  // Code and reason are kept even when the state then refuses the rejection with 7.
  mRejectCode = code;
  mRejectReason = reason;
  switch (mState) {
    case UAS_WAIT_PROGRESS:
    case UAS_WAIT_USER_ACCEPT:
    case UAS_WAIT_ACK: {
      ImsUserProfile* profile = mSession ? mSession->GetUserProfile() : nullptr;
      // No provisional response has gone out yet in UAS_WAIT_PROGRESS; for this mMno a 183 is sent
      // ahead of the 503.
      if (mState == UAS_WAIT_PROGRESS && code == 503 && profile && profile->mMno == 2)
        SendInviteResp(183, "Session Progress", -1, false, nullptr);
      SendInviteResp(code, reason, -1, false, nullptr);
      mState = UAS_FAILED;
      return 0;
    }
    case UAS_WAIT_ACTIVATION_INVITE_REQ: mJournal.push_back("BYE"); return 0;
    default: return 7;
  }
}

int CallUasSession::OnRejectModifyCall(int callType) {
  int result = 0;
  if (Scripted("OnRejectModifyCall", &result)) return result;
  if (mState != UAS_WAIT_USER_CONF) {
    IMS_LOG(1, "%s() Invalid State(%d)", METHOD_NAME, mState);
    return -1;
  }
  ImsUserProfile* profile = mSession ? mSession->GetUserProfile() : nullptr;
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  // For these three mMno values a refused change is still answered with 200, for the given
  // callType, and the leg waits for the ACK. Others, and a missing profile (-1), get 603 and the
  // leg fails.
  if (mno == 12 || mno == 54 || mno == 43) {
    SendInviteResp(200, "", callType, false, nullptr);
    SetState(UAS_WAIT_ACK);
  } else {
    SendInviteResp(603, "", callType, false, nullptr);
    mState = UAS_FAILED;
  }
  return 0;
}

int CallUasSession::OnReplyModifyCall(ReplyModifyCallType* reply) {
  int result = 0;
  if (Scripted("OnReplyModifyCall", &result)) return result;
  if (mState != UAS_WAIT_USER_CONF || !reply) {
    IMS_LOG(1, "%s() Invalid State(%d)", METHOD_NAME, mState);
    return -1;
  }
  // The type the user replied with shapes the answer, whatever type was asked for.
  SendInviteResp(200, "", reply->mRepType, false, nullptr);
  SetState(UAS_WAIT_ACK);
  return 0;
}
