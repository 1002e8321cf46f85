// Stand-in of the incoming leg's handling of the caller's messages: the INVITE taken for
// processing, a re-INVITE answered at once, its ACK and its CANCEL. The per-state handling with PRACK, UPDATE, re-INVITE
// and the preconditions replaces it.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

int CallUasSession::OnSip(resip::SipMessage* message) {
  if (!message || !message->isRequest() || !mCs) return -1;
  switch (message->method()) {
    case resip::INVITE: {
      if (mState == UAS_REINVITE && mReInviteLeg) return AnswerReInvite(message);
      if (mState != UAS_IDLE) return -1;
      mJournal.push_back("INVITE");
      UpdateRouteSet(message);
      resip::SdpContents* offer = mCs->GetSdpContents(message);
      if (offer && mCs->HandleSdpOffer(offer, mDialog.get()) != 0) {
        mFinalCode = 488;
        SendInviteResp(488, "", 1, false, nullptr);
        SetState(UAS_FAILED);
        return 0;
      }
      SetState(UAS_WAIT_PROGRESS);
      return 0;
    }
    case resip::ACK: {
      mJournal.push_back("ACK");
      if (mState != UAS_WAIT_ACK) return 0;
      mCs->CancelRetransmissionTimer(200, true);
      mDialog->removeQos = false;
      const int mno = Mno();
      const bool onAck = mno == 9 || mno == 16 || mno == 17 || mno == 33 || mno == 35;
      // The answer to the offer our 200 carried.
      resip::SdpContents* answer = mCs->GetSdpContents(message);
      if (answer && mNoOfferInInvite) mDialog->SetRemoteSdp(answer);
      if ((onAck || (answer && mNoOfferInInvite)) && !mCs->GetSessionDialog() && !mInactiveOffer &&
          mDialog->GetRemoteSdp())
        mCs->StartAllMediaForUAS(mDialog.get());
      SetState(UAS_ESTABLISHED);
      return 0;
    }
    case resip::CANCEL: {
      mJournal.push_back("CANCEL");
      SendCancelResp(message);
      if (!mFinalSent) {
        mFinalCode = 487;
        SendInviteResp(487, "", 1, false, nullptr);
        SetState(UAS_FAILED);
      }
      return 0;
    }
    default: return -1;
  }
}

void CallUasSession::OnLocalPrecondMet(CallType mediaType) {
  mJournal.push_back("PRECOND_MET " + std::to_string(static_cast<int>(mediaType)));
}

bool CallUasSession::onDbrTimeout(CallType mediaType) {
  mJournal.push_back("DBR_TIMEOUT " + std::to_string(static_cast<int>(mediaType)));
  int result = 0;
  return Scripted("onDbrTimeout", &result) && result != 0;
}

int CallUasSession::AnswerReInvite(resip::SipMessage* message) {
  // A re-INVITE of the established dialog: its offer answered at once (without one, our last
  // SDP is offered again), no user confirmation asked.
  mJournal.push_back("re-INVITE");
  ImsUserProfile* profile = Profile();
  resip::SdpContents* offer = mCs->GetSdpContents(message);
  mNoOfferInInvite = offer == nullptr;
  mCs->HandleSessionExpireRequest(message, mDialog.get());
  resip::SdpContents answer;
  int status = 200;
  if (offer) {
    if (profile && profile->mSdpCreator &&
        profile->mSdpCreator->CreateSdpAnswer(answer, mDialog.get(), offer, mCs->mCallType) == 0) {
      mDialog->SetLocalOfferer(false);
      mDialog->SetRemoteSdp(offer);
      mDialog->SetLocalSdp(&answer);
    } else {
      status = 488;
    }
  } else if (mDialog->GetLocalSdp()) {
    answer = *mDialog->GetLocalSdp();
    mDialog->SetLocalOfferer(true);
  } else {
    status = 488;
  }
  std::unique_ptr<resip::SipMessage> sent;
  if (ComposeAndSend(status, "", status == 200 ? &answer : nullptr, false, false,
                     offer != nullptr, static_cast<int>(mCs->mCallType), message, &sent) != 0 ||
      status != 200) {
    mFinalCode = status;
    SetState(UAS_FAILED);
    return 0;
  }
  mFinalSent = true;
  mSentResponses[200] = std::move(sent);
  SetState(UAS_WAIT_ACK);
  return 0;
}
