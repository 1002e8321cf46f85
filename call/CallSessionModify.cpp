// What the call set-up needs of the modification handlers: the least of each,
// until those handlers are built here.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

bool CallSession::IsRetryAfterAllowedResp(int status) {
  // The statuses whose Retry-After RFC 3261 gives a meaning for a new call attempt.
  switch (status) {
    case 404:
    case 413:
    case 480:
    case 486:
    case 500:
    case 503:
    case 600:
    case 603: return true;
    default: return false;
  }
}

bool CallSession::HandleGlare(resip::SipMessage* /*msg*/) { return false; }

bool CallSession::RemoteMmtelCapa(resip::SipMessage* /*msg*/) { return mRemoteMmtelCapa; }

// The least of the peer's re-INVITE in a connected call: answered in the session dialog with
// the answer to its offer (488 when there is none), connected again at its ACK.
void CallSession::OnSip_WaitUasModify(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!msg || msg->isResponse()) return;
  if (msg->method() == resip::ACK) {
    SetState(CONNECTED);
    HandleRefreshEventPending();
    return;
  }
  if (msg->method() != resip::INVITE) return;
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator || !profile->mSdpCreator || !mSessionDialog) return;
  HandleSessionExpireRequest(msg, mSessionDialog);
  resip::SdpContents* offer = GetSdpContents(msg);
  resip::SdpContents answer;
  resip::SipMessage response;
  int status = 200;
  if (offer) {
    if (profile->mSdpCreator->CreateSdpAnswer(answer, mSessionDialog, offer, mCallType) == 0) {
      mSessionDialog->SetLocalOfferer(false);
      mSessionDialog->SetRemoteSdp(offer);
      mSessionDialog->SetLocalSdp(&answer);
    } else {
      status = 488;
    }
  } else if (mSessionDialog->GetLocalSdp()) {
    answer = *mSessionDialog->GetLocalSdp();
  }
  const bool withSdp = status == 200 && (offer || mSessionDialog->GetLocalSdp());
  if (profile->mCallMsgCreator->MakeInviteResponse(&response, mSessionDialog, msg, status, "",
                                                   withSdp ? &answer : nullptr, false, false,
                                                   offer != nullptr, mCallType) != 0) {
    IMS_LOG(1, "%s: :(%d) re-INVITE answer not built", METHOD_NAME, mSessionId);
    SetState(CONNECTED);
    return;
  }
  SendSipMsg(response);
  if (status != 200) {
    SetState(CONNECTED);
    HandleRefreshEventPending();
    return;
  }
  if (offer) UpdateAudioDirection(false, EVT_INVITE_REQ);
}

// The least of our own re-INVITE's answers: a 2xx is acknowledged and its session-timer
// values taken; any final answer connects the call again.
void CallSession::OnSip_WaitUacModify(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!msg || !msg->isResponse() || !msg->exists(resip::h_CSeq) ||
      msg->header(resip::h_CSeq).method() != resip::INVITE)
    return;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  if (status < 200) return;
  ImsUserProfile* profile = GetUserProfile();
  if (status < 300) {
    if (profile && profile->mCallMsgCreator && mSessionDialog) {
      resip::SipMessage ack;
      if (profile->mCallMsgCreator->MakeAck(&ack, mSessionDialog, msg, true) == 0) SendSipMsg(ack);
    }
    HandleSessionExpireResponse(msg, mSessionDialog);
  }
  SetState(CONNECTED);
  HandleRefreshEventPending();
}
