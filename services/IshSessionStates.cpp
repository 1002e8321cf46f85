#include "services/IshSessionStates.h"

#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "msrp/MsrpSession.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "sdp/FTSdpCreator.h"
#include "services/IshManager.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

namespace {

Request* RequestOf(EventMessage& message) { return dynamic_cast<Request*>(message.GetPayload()); }

int StatusOf(const resip::SipMessage& msg) { return msg.header(resip::h_StatusLine).statusCode(); }

}  // namespace

// ---- Base

int IshSession::BaseState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case CshManager::EVENT_DEREGISTERED:
      mSession->NotifySessionTerminated(CSH_TERMINATED);
      mSession->TransitionTo(CLOSING);
      return 0;
    case CshManager::EVENT_START_SESSION:
    case CshManager::EVENT_ACCEPT_SESSION:
    case CshManager::EVENT_STOP_SESSION:
      mSession->Refuse(message, GetName());
      return 0;
    default:
      return BaseIMSession::BaseState::ProcessEvent(message);
  }
}

// ---- 0 Initial

int IshSession::InitialState::ProcessEvent(EventMessage& message) {
  if (message.GetWhat() != CshManager::EVENT_START_SESSION) return BaseState::ProcessEvent(message);
  mSession->StartOnRequest(RequestOf(message));
  return 0;
}

int IshSession::InitialState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method != resip::INVITE) return 0;
  if (mSession->OnInviteReceived(std::move(msg)) != 0) {
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  mSession->TransitionTo(UAS_STARTING);
  return 0;
}

// ---- 1 UacStarting

void IshSession::UacStartingState::Enter() {
  BaseState::Enter();
  const int seconds = mSession->mUserProfile ? mSession->mUserProfile->mRingingTimer : 0;
  mSession->mInviteTimerMs = 1000 * seconds;
  IMS_LOG(2, "%s: IshSession::UacStartingState start INVITE timer %d s", mSession->mName, seconds);
  mSession->StartTimer(mSession->mInviteTimerMs);
}

int IshSession::UacStartingState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_TIMER:
      IMS_LOG(1, "%s: IshSession::UacStartingState SIP timeout. Move to ClosingState",
              mSession->mName);
      mSession->mTimerId = -1;
      mSession->CancelTimer();
      mSession->SendCancel(false);
      mSession->NotifySessionTerminated(CSH_TERMINATED);
      mSession->TransitionTo(CLOSING);
      return 0;
    case CshManager::EVENT_STOP_SESSION:
      mSession->CancelTimer();
      mSession->SendCancel(false);
      mSession->NotifySessionTerminated(CSH_TERMINATED);
      mSession->Answer(RequestOf(message), CSH_SUCCESS);
      mSession->TransitionTo(CLOSING);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int IshSession::UacStartingState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method != resip::INVITE) return 0;
  const int code = StatusOf(*msg);
  IMS_LOG(2, "%s: response code = %d", mSession->mName, code);
  if (code == 180) {
    IMS_LOG(2, "%s: IshSession::UacStartingState start 180 Ringing timer %d s", mSession->mName,
            mSession->mInviteTimerMs / 1000);
    mSession->StartTimer(mSession->mInviteTimerMs);
    return 0;
  }
  if (code / 100 == 2) {
    mSession->CreateOutgoingDialog(mSession->mInvite.get(), msg.get());
    mSession->SendAck(true);
    mSession->CancelTimer();
    FTSdpCreator* sdpCreator = mSession->mMsgCreator.GetSdpHelper();
    FtFileSelector answered;
    if (!sdpCreator || sdpCreator->GetFileSelector(answered, msg.get()) != 0) {
      IMS_LOG(1, "%s: invalid file attributes in incoming INVITE!", mSession->mName);
    } else {
      // What this side sends stays its own: the path, name and size of the offer.
      mSession->mFileSelector.mRecvOnly = answered.mRecvOnly;
    }
    mSession->TransitionTo(STARTED);
    mSession->StartMedia();
    return 0;
  }
  if (code >= 300) {
    // The transaction layer acknowledges a failure itself, and no dialog came of it. A
    // redirect is not followed: it ends the offer as a refusal does, not the ringing timer.
    mSession->CancelTimer();
    mSession->NotifySessionTerminated(code == 403 ? CSH_FORBIDDEN : CSH_REJECTED);
    mSession->TransitionTo(CLOSING);
    return 0;
  }
  return 0;
}

// ---- 2 UasStarting

void IshSession::UasStartingState::Enter() {
  BaseState::Enter();
  mSession->StartOfferTimer();
}

void IshSession::UasStartingState::Exit() {
  mSession->CancelOfferTimer();
  BaseState::Exit();
}

int IshSession::UasStartingState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_OFFER_UNANSWERED:
      if (!mSession->OfferTimerFired()) return 0;
      IMS_LOG(1, "%s: offer not answered by the host in time", mSession->mName);
      mSession->SendInviteResponse(408, nullptr);
      mSession->NotifySessionTerminated(CSH_TERMINATED);
      mSession->TransitionTo(CLOSING);
      return 0;
    case CshManager::EVENT_ACCEPT_SESSION: {
      Request* request = RequestOf(message);
      auto* record = request ? dynamic_cast<AcceptIshSession*>(request->GetData()) : nullptr;
      if (record == nullptr || mSession->mDialog == nullptr) {
        mSession->Answer(request, CSH_TERMINATED);
        return 0;
      }
      mSession->mFileSelector.mFilePath = record->mFilePath;
      IMS_LOG(2, "%s: EVENT_ACCEPT_SESSION: %s", mSession->mName, record->mFilePath.c_str());
      FTSdpCreator creator(mSession->mUserProfile);
      SdpContentsPtr answer =
          creator.CreateSdpResponse(mSession->mFileSelector, mSession->mDialog->IsMsrpClient());
      if (!answer) {
        IMS_LOG(1, "%s: no SDP answer", mSession->mName);
        mSession->SendInviteResponse(488, nullptr);
        mSession->NotifySessionTerminated(CSH_TERMINATED);
        mSession->Answer(request, CSH_TERMINATED);
        mSession->TransitionTo(CLOSING);
        return 0;
      }
      mSession->mDialog->SetLocalSdp(answer.get());
      mSession->SendInviteResponse(200, std::move(answer));
      mSession->TransitionTo(STARTED);
      mSession->StartMedia();
      mSession->Answer(request, CSH_SUCCESS);
      return 0;
    }
    case CshManager::EVENT_STOP_SESSION:
      mSession->SendInviteResponse(603, nullptr);
      mSession->Answer(RequestOf(message), CSH_SUCCESS);
      mSession->TransitionTo(CLOSING);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int IshSession::UasStartingState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method == resip::CANCEL) mSession->EndOnCancel(msg.get());
  if (method == resip::BYE) {
    // A BYE ends the INVITE still unanswered (RFC 3261 section 15.1.2), and the host's offer
    // with it, as a CANCEL does.
    mSession->SendByeResp(msg.get());
    mSession->SendInviteResponse(487, nullptr);
    mSession->NotifySessionTerminated(CSH_TERMINATED);
    mSession->TransitionTo(CLOSING);
  }
  return 0;
}

// ---- 3 Started

int IshSession::StartedState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case msrp::EVENT_MSRP_CONNECTED:
      mSession->HandleMsrpConnected(message.GetArg() != 0);
      return 0;
    case msrp::EVENT_MSRP_SEND_COMPLETE:
      mSession->HandleStartMediaResponse(
          dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload()));
      return 0;
    case msrp::EVENT_MSRP_RECEIVE_COMPLETE: {
      auto* received = dynamic_cast<msrp::MsrpIncomingSendRequest*>(message.GetPayload());
      if (received && received->GetTotal() >= 1) {
        SendEventMessage(CreateEventMessage(mSession, EVENT_START_TRANSFER));
      }
      return 0;
    }
    case msrp::EVENT_MSRP_CANCELED:
      mSession->SendBye();
      mSession->AnswerHeld(CSH_SUCCESS);
      mSession->TransitionTo(CLOSING);
      return 0;
    // The connection went before the share ran: a passive side's peer that broke off before
    // it was bound, or an active side's connection lost before its opening SEND was answered.
    // Nothing else would end this state.
    case msrp::EVENT_MSRP_SOCKET_FAILURE:
      mSession->EndOnMsrpFailure(CSH_MSRP_FAILURE);
      return 0;
    case msrp::EVENT_MSRP_SOCKET_READ_TIMEOUT:
      mSession->EndOnMsrpFailure(CSH_TRANSPORT_TIMEOUT);
      return 0;
    case CshManager::EVENT_STOP_SESSION: {
      Request* request = RequestOf(message);
      msrp::MsrpSession* msrp = mSession->mMsrpSession;
      // An abort ends with an event only while a message is on its way.
      if (msrp == nullptr || (msrp->GetOutgoingCount() == 0 && msrp->GetIncomingCount() == 0)) {
        if (msrp) msrp->Abort();
        mSession->SendBye();
        mSession->Answer(request, CSH_SUCCESS);
        mSession->TransitionTo(CLOSING);
        return 0;
      }
      mSession->AnswerHeld(CSH_TERMINATED);
      mSession->mRequest = request;
      msrp->Abort();
      return 0;
    }
    default:
      return BaseState::ProcessEvent(message);
  }
}

int IshSession::StartedState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method == resip::CANCEL) {
    mSession->EndOnCancel(msg.get());
  } else if (method == resip::BYE) {
    mSession->AnswerBye(msg.get());
    mSession->TransitionTo(CLOSING);
  }
  return 0;
}

int IshSession::StartedState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr) {
  if (method == resip::BYE) mSession->TransitionTo(CLOSING);
  return 0;
}

// ---- 4 Established

void IshSession::EstablishedState::Close(CshError const& error) {
  mSession->SendBye();
  mSession->NotifySessionTerminated(error);
  mSession->TransitionTo(CLOSING);
}

int IshSession::EstablishedState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_START_TRANSFER:
      mSession->StartFileTransfer();
      return 0;
    case msrp::EVENT_MSRP_TRANSFER_PROGRESS: {
      auto* progress = dynamic_cast<msrp::MsrpSendRequestProgress*>(message.GetPayload());
      if (progress == nullptr) {
        IMS_LOG(1, "%s: %s: something wrong with response", mSession->mName, GetName());
        return 0;
      }
      // The total is what the peer's Byte-Range claims: held at INT_MAX, never wrapped.
      mSession->mTransferred = ImHelper::HostInt(progress->GetProgress());
      IMS_LOG(2, "%s: EVENT_MSRP_PROGRESS %d/%d", mSession->mName, mSession->mTransferred,
              mSession->mFileSize);
      mSession->NotifyProgress(ImHelper::HostInt(progress->GetTotal()), mSession->mTransferred);
      return 0;
    }
    case msrp::EVENT_MSRP_SEND_COMPLETE: {
      auto* response = dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload());
      // Only the peer's 200 says the picture arrived.
      if (response == nullptr || response->GetStatus() != 200) {
        Close(CSH_MSRP_FAILURE);
        return 0;
      }
      mSession->mTransferred = mSession->mFileSize;
      mSession->NotifyProgress(mSession->mFileSize, mSession->mFileSize);
      Close(CSH_SUCCESS);
      return 0;
    }
    case msrp::EVENT_MSRP_RECEIVE_COMPLETE:
      if (mSession->mIsReceiver && message.GetPayload() != nullptr) {
        mSession->mTransferred = mSession->mFileSize;
        mSession->NotifySessionTerminated(CSH_SUCCESS);
        mSession->TransitionTo(CLOSING);
      }
      return 0;
    case msrp::EVENT_MSRP_SOCKET_FAILURE:
    case msrp::EVENT_MSRP_CANCELED:
      Close(CSH_TERMINATED);
      return 0;
    case msrp::EVENT_MSRP_SOCKET_READ_TIMEOUT:
    case IMManager::EVENT_MSRP_RESPONSE_TIMEOUT:
      Close(CSH_TRANSPORT_TIMEOUT);
      return 0;
    case CshManager::EVENT_STOP_SESSION:
      if (mSession->mMsrpSession) mSession->mMsrpSession->Abort();
      Close(CSH_TERMINATED);
      mSession->Answer(RequestOf(message), CSH_SUCCESS);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int IshSession::EstablishedState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method != resip::BYE) return 0;
  mSession->AnswerBye(msg.get());
  mSession->TransitionTo(CLOSED);
  return 0;
}

int IshSession::EstablishedState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr) {
  if (method == resip::BYE) mSession->TransitionTo(CLOSING);
  return 0;
}

// ---- 5 Closing

void IshSession::ClosingState::Enter() {
  BaseState::Enter();
  if (mSession->mMsrpSession) mSession->mMsrpSession->TransitionTo(msrp::MsrpSession::HOLDING);
  IMS_LOG(2, "%s: IshSession::ClosingState start CANCEL timer %d s", mSession->mName,
          mSession->mCancelTimerMs / 1000);
  mSession->StartTimer(mSession->mCancelTimerMs);
}

int IshSession::ClosingState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_TIMER:
      IMS_LOG(1, "%s: IshSession:: Cancel request timeout. Move to ClosedState", mSession->mName);
      mSession->mTimerId = -1;
      mSession->TransitionTo(CLOSED);
      return 0;
    case CshManager::EVENT_DEREGISTERED:
      // Already ending: the host was told once.
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int IshSession::ClosingState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method == resip::BYE) {
    mSession->SendByeResp(msg.get());
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  if (method == resip::CANCEL) {
    mSession->SendCancelResp(msg.get());
    return 0;
  }
  IMS_LOG(1, "%s: unhandled request!", mSession->mName);
  return 0;
}

int IshSession::ClosingState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method == resip::INVITE) {
    const int code = StatusOf(*msg);
    if (code / 100 == 2) {
      // A late answer makes a dialog: acknowledged first, then ended (RFC 3261 13.2.2.4).
      if (mSession->mDialog == nullptr) mSession->CreateOutgoingDialog(mSession->mInvite.get(), msg.get());
      mSession->SendAck(true);
      mSession->SendBye();
      return 0;
    }
    if (code >= 300) mSession->TransitionTo(CLOSED);
    return 0;
  }
  if (method == resip::CANCEL) return 0;
  if (method == resip::BYE) {
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  IMS_LOG(1, "%s: unhandled response!", mSession->mName);
  return 0;
}

// ---- 6 Closed

void IshSession::ClosedState::Enter() {
  BaseState::Enter();
  mSession->Release();
}

int IshSession::ClosedState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", mSession->mName, mSession->mSessionId,
          message.GetWhat());
  if (message.GetWhat() == CshManager::EVENT_DEREGISTERED) return 0;
  if (message.GetWhat() != IMManager::EVENT_RELEASE_DONE) return BaseState::ProcessEvent(message);
  // The message holds the last reference: the session goes when the manager is done with it.
  if (mSession->mIshManager) {
    SendEventMessage(CreateEventMessage(mSession->mIshManager, CshManager::EVENT_SESSION_RELEASED,
                                        mSession, 0, true));
  }
  mSession->TransitionTo(INITIAL);
  return 0;
}
