/*
 * Runs the opening, closing and closed parts of a file-transfer session by reacting to host
 * events, timers and SIP messages. The event handlers take what their state knows and pass the
 * rest to BaseFtState, which hands what it does not know to BaseState. The data they share sits in
 * the session behind mSession. In Closing, a BYE, its answer or a final INVITE answer leads to
 * CLOSED; entering CLOSED releases the session, and EVENT_RELEASE_DONE then reports it to the
 * manager.
 */
#include "messaging/FTSessionStates.h"

#include "messaging/IMManager.h"
#include "msrp/MsrpSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"

namespace {

void LogEvent(const char* name, int handle, const EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", name, handle, message.GetWhat());
}

void LogSip(const char* name, int handle, resip::MethodTypes method) {
  IMS_LOG(2, "%s: session handle = %d, %s", name, handle, resip::getMethodName(method).c_str());
}

}  // namespace

int FTSession::BaseFtState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case IMManager::EVENT_CANCEL_FT_SESSION:
      mSession->AnswerClose(dynamic_cast<Request*>(message.GetPayload()),
                            CloseSessionResponse::REFUSED);
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      mSession->TransitionTo(CLOSED);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int FTSession::InitialState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  if (message.GetWhat() == IMManager::EVENT_START_FT_SESSION)
    return mSession->StartSession(dynamic_cast<Request*>(message.GetPayload()));
  return BaseFtState::ProcessEvent(message);
}

int FTSession::ClosingState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  // Our 2xx is still retransmitted until its ACK or the give-up.
  switch (message.GetWhat()) {
    // With mWaitingAck false, a timer event still in the queue is swallowed here instead of
    // falling through to BaseFtState.
    case IMManager::EVENT_RETRANSMISSION_TIMER:
      if (mSession->mWaitingAck) mSession->HandleRetransmissionTimer(message.GetArg());
      return 0;
    case IMManager::EVENT_RETRANSMISSION_MAX_TIMEOUT:
      if (mSession->mWaitingAck) mSession->HandleRetransmissionMaxTimeout(message.GetArg());
      return 0;
    default:
      return BaseFtState::ProcessEvent(message);
  }
}

void FTSession::ClosingState::Enter() {
  BaseState::Enter();
  // No further chunk goes out while the dialog ends.
  if (mSession->mMsrpSession) mSession->mMsrpSession->TransitionTo(msrp::MsrpSession::HOLDING);
}

int FTSession::ClosingState::ProcessSipRequest(resip::MethodTypes& method,
                                               std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (!msg) return -1;
  switch (method) {
    case resip::BYE:
      // The answer goes out first, since entering CLOSED releases the session it is sent from.
      mSession->SendByeResponse(msg.get(), 200);
      mSession->TransitionTo(CLOSED);
      return 0;
    case resip::ACK:
      mSession->OnAckReceived();  // sends the BYE that waited for it
      return 0;
    case resip::INVITE:
      mSession->HandleReinviteReceived(msg.get());
      return 0;
    default:
      IMS_LOG(1, "%s: unhandled request!", METHOD_NAME);
      return 0;
  }
}

int FTSession::ClosingState::ProcessSipResponse(resip::MethodTypes& method,
                                                std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (!msg) return -1;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  switch (method) {
    case resip::INVITE:
      // Provisional answers such as 180 settle nothing; the state waits for the final one.
      if (status < 200) return 0;
      if (status / 100 == 2 && mSession->mOutgoing) {
        // A 2xx that crossed our CANCEL: the dialog exists now, so it is acknowledged
        // and then ended (RFC 3261 section 13.2.2.4).
        mSession->CreateOutgoingDialog(msg.get());
        // ACK and BYE are requests inside the dialog, so both come after CreateOutgoingDialog, and
        // the ACK before the BYE.
        mSession->SendAck(true);
        mSession->SendBye(MakeReasonHdr(200, "Call completed"));
        // The state stays Closing here; the answer to this BYE makes the move to CLOSED. A 487
        // instead goes straight to CLOSED below, as no dialog came about.
        return 0;
      }
      mSession->TransitionTo(CLOSED);
      return 0;
    // The answer to the CANCEL says nothing about the INVITE, whose own final answer ends this
    // state.
    case resip::CANCEL:
      return 0;
    case resip::BYE:
      // The status of the BYE answer is not looked at: a 200 and a 481 both end the session. The
      // pointer is cleared so that the waiting host request is answered once.
      if (mSession->mCancelRequest) {
        mSession->AnswerClose(mSession->mCancelRequest, CloseSessionResponse::ACCEPTED);
        mSession->mCancelRequest = nullptr;
      }
      mSession->TransitionTo(CLOSED);
      return 0;
    default:
      IMS_LOG(1, "%s: unhandled response!", METHOD_NAME);
      return 0;
  }
}

int FTSession::ClosedState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  // Until the release is done, other events keep the base handling, so a host cancel arriving now
  // is refused.
  if (message.GetWhat() != IMManager::EVENT_RELEASE_DONE) return BaseFtState::ProcessEvent(message);
  // The message holds the last reference: the session goes when the manager is done with it.
  IMManager* manager = mSession->mManager;
  if (manager) {
    SendEventMessage(
        CreateEventMessage(manager, IMManager::EVENT_FT_SESSION_RELEASED, mSession, 0, true));
  }
  mSession->TransitionTo(INITIAL);
  return 0;
}

// Starts the release and then waits; ProcessEvent finishes the work when EVENT_RELEASE_DONE comes.
void FTSession::ClosedState::Enter() {
  BaseState::Enter();
  mSession->Release();
}
