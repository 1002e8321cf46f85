/*
 * Drives a video share from its INVITE to its release: each state takes the events it knows and
 * hands the rest to the base state. The base unpacks a SIP message and calls back into the current
 * state's request or response operation. The states keep no data of their own; dialog, timer id,
 * held host request and media sit in the session. A media host given by name detours through
 * DnsProcessing, and HandleDnsResponse then resumes the side that was waiting. Entering Closed
 * stops the media and releases the session, so notifications and answers have to go out before
 * that transition.
 */
#include "services/VshSessionStates.h"

#include "call/CallDialog.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/SystemRecords.h"
#include "ua/DnsManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

namespace {

// Null when the payload is absent or of another type; the cast takes no ownership.
Request* RequestOf(EventMessage& message) { return dynamic_cast<Request*>(message.GetPayload()); }

int StatusOf(const resip::SipMessage& msg) { return msg.header(resip::h_StatusLine).statusCode(); }

}  // namespace

// ---- Base

int VshSession::BaseState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case CshManager::EVENT_DEREGISTERED:
      mSession->Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
      mSession->TransitionTo(CLOSED);
      return 0;
    case CshManager::EVENT_START_SESSION:
    case CshManager::EVENT_ACCEPT_SESSION:
    case CshManager::EVENT_STOP_SESSION:
      mSession->Refuse(message, GetName());
      return 0;
    case TransactionUserHandler::EVENT_SIP_MESSAGE: {
      // The payload is taken out of the event, so the SIP message belongs to the handler it is
      // moved into.
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      SipMessagePtr msg = TransactionUserHandler::MoveSipMessage(payload);
      if (!msg) return -1;
      // resip parses a header when it is first read, so a malformed one throws only then. The
      // handlers run inside the try as well: a bad header they touch also ends here, with -1.
      try {
        resip::MethodTypes method = msg->header(resip::h_CSeq).method();
        // Both calls are virtual: a derived state that passed the event down gets the message back
        // in its own operation.
        if (msg->isRequest()) return ProcessSipRequest(method, std::move(msg));
        if (msg->isResponse()) return ProcessSipResponse(method, std::move(msg));
      } catch (const resip::BaseException& e) {
        IMS_LOG(1, "%s: unreadable SIP message: %s", mSession->mName, e.what());
      }
      return -1;
    }
    default:
      return -1;
  }
}

void VshSession::BaseState::Enter() { IMS_LOG(2, "%s::%s()", GetName(), "Enter"); }

void VshSession::BaseState::Exit() { IMS_LOG(2, "%s::%s()", GetName(), "Exit"); }

// By default a message is dropped yet counts as handled, so a state overrides just the operations
// it needs.
int VshSession::BaseState::ProcessSipRequest(resip::MethodTypes&, SipMessagePtr) { return 0; }

int VshSession::BaseState::ProcessSipResponse(resip::MethodTypes&, SipMessagePtr) { return 0; }

// ---- 0 Initial

int VshSession::InitialState::ProcessEvent(EventMessage& message) {
  if (message.GetWhat() != CshManager::EVENT_START_SESSION) return BaseState::ProcessEvent(message);
  mSession->StartOnRequest(RequestOf(message));
  return 0;
}

int VshSession::InitialState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method != resip::INVITE) return 0;
  mSession->OnInviteReceived(std::move(msg));
  mSession->TransitionTo(UAS_STARTING);
  return 0;
}

// ---- 1 UacStarting

void VshSession::UacStartingState::Enter() {
  BaseState::Enter();
  // The profile holds seconds and the timer takes milliseconds: 30 becomes 30000, and no profile
  // gives 0. The value is kept in the session because a 180 restarts the timer with it.
  const int seconds = mSession->mProfile ? mSession->mProfile->mRingingTimer : 0;
  mSession->mInviteTimerMs = 1000 * seconds;
  IMS_LOG(2, "%s: VshSession::UacStartingState start INVITE timer %d s", mSession->mName, seconds);
  mSession->StartTimer(mSession->mInviteTimerMs);
}

int VshSession::UacStartingState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_TIMER:
      IMS_LOG(1, "%s: VshSession::UacStartingState SIP timeout. Move to ClosingState",
              mSession->mName);
      mSession->mTimerId = -1;
      mSession->SendCancel(false);
      mSession->TransitionTo(CLOSING);
      return 0;
    case CshManager::EVENT_STOP_SESSION:
      // The INVITE timer has to go before Closing starts its own; left running, its EVENT_TIMER
      // would be taken there for the CANCEL time-out.
      mSession->CancelTimer();
      mSession->SendCancel(false);
      mSession->Answer(RequestOf(message), CSH_TERMINATED);
      mSession->TransitionTo(CLOSING);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int VshSession::UacStartingState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method != resip::INVITE) return 0;
  const int code = StatusOf(*msg);
  IMS_LOG(2, "%s: response code = %d", mSession->mName, code);
  // Ringing gives the peer the full time again. Other provisional answers match no branch: a 183
  // is neither 2xx nor at least 300, so the timer simply runs on.
  if (code == 180) {
    IMS_LOG(2, "%s: VshSession::UacStartingState start 180 Ringing timer %d s", mSession->mName,
            mSession->mInviteTimerMs / 1000);
    mSession->StartTimer(mSession->mInviteTimerMs);
    return 0;
  }
  if (code / 100 == 2) {
    // The dialog is made first because the ACK acknowledges the response that made it. The INVITE
    // timer is stopped before media or DNS, as its expiry would send a CANCEL for an INVITE
    // already answered.
    mSession->CreateOutgoingDialog(mSession->mInvite.get(), msg.get());
    mSession->SendAck(true);
    mSession->CancelTimer();
    if (mSession->RemoteAddressIsIp()) {
      mSession->StartMedia();
    } else {
      mSession->TransitionTo(DNS_PROCESSING);
    }
    return 0;
  }
  // Redirects count as failures: a 302 ends the share just as a 486 does.
  if (code >= 300) {
    // The transaction layer acknowledges a failure itself, and no dialog came of it.
    mSession->CancelTimer();
    mSession->Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
    mSession->TransitionTo(CLOSED);
  }
  return 0;
}

// ---- 2 UasStarting

int VshSession::UasStartingState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case CshManager::EVENT_ACCEPT_SESSION:
      // An accept request still held is closed first; overwriting mRequest would lose it without
      // an answer.
      mSession->AnswerHeld(CSH_TERMINATED);
      mSession->mRequest = RequestOf(message);
      // With a host name the request stays held through the lookup, and HandleDnsResponse calls
      // AcceptSession later.
      if (mSession->RemoteAddressIsIp()) {
        mSession->AcceptSession();
      } else {
        mSession->TransitionTo(DNS_PROCESSING);
      }
      return 0;
    case CshManager::EVENT_STOP_SESSION:
      mSession->SendInviteResponse(603, nullptr);
      mSession->Answer(RequestOf(message), CSH_SUCCESS);
      mSession->TransitionTo(CLOSED);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int VshSession::UasStartingState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method == resip::CANCEL) mSession->EndOnCancel(*msg);
  return 0;
}

// ---- 3 Started

int VshSession::StartedState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: %d", mSession->mName, message.GetWhat());
  switch (message.GetWhat()) {
    case CshManager::EVENT_STOP_SESSION:
      // No transition follows: the share stays in Started until the BYE is answered, and
      // ProcessSipResponse then tells the host and closes. StopMedia runs again on entering
      // Closed, so it has to bear a second call.
      mSession->SendBye();
      mSession->StopMedia();
      mSession->Answer(RequestOf(message), CSH_SUCCESS);
      return 0;
    case EVENT_VIDEO_STATE:
      // Other engine states are ignored. After a time-out the answer to the BYE is not awaited;
      // Closed drops it if it comes.
      if (message.GetArg() == RTP_TIMEOUT || message.GetArg() == RTCP_TIMEOUT) {
        IMS_LOG(1, "%s: RTP_RTCP_TIMEOUT", mSession->mName);
        mSession->Notify(NOTIFY_TERMINATED, CSH_TRANSPORT_TIMEOUT);
        mSession->SendBye();
        mSession->TransitionTo(CLOSED);
      }
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int VshSession::StartedState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  if (method == resip::CANCEL) {
    mSession->EndOnCancel(*msg);
  } else if (method == resip::BYE) {
    mSession->EndOnBye(*msg);
  }
  return 0;
}

int VshSession::StartedState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr) {
  // The status is not read: a 481 to the BYE closes the share as a 200 does.
  if (method != resip::BYE) return 0;
  mSession->Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
  mSession->TransitionTo(CLOSED);
  return 0;
}

// ---- 5 Closing

void VshSession::ClosingState::Enter() {
  BaseState::Enter();
  IMS_LOG(2, "%s: VshSession::ClosingState start CANCEL timer %d s", mSession->mName,
          mSession->mCancelTimerMs / 1000);
  // Bounds the wait for the INVITE's final answer, by default to 20000 ms, so a silent peer cannot
  // hold the share open.
  mSession->StartTimer(mSession->mCancelTimerMs);
}

int VshSession::ClosingState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: %d", mSession->mName, message.GetWhat());
  switch (message.GetWhat()) {
    case EVENT_TIMER:
      mSession->mTimerId = -1;
      mSession->Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
      IMS_LOG(1, "%s: VshSession:: Cancel request timeout. Move to ClosedState", mSession->mName);
      mSession->TransitionTo(CLOSED);
      return 0;
    case TransactionUserHandler::EVENT_SIP_MESSAGE:
    case CshManager::EVENT_START_SESSION:
    case CshManager::EVENT_ACCEPT_SESSION:
    case CshManager::EVENT_STOP_SESSION:
      return BaseState::ProcessEvent(message);
    default:
      return 0;  // de-registration included: the CANCEL timer ends the share
  }
}

int VshSession::ClosingState::ProcessSipRequest(resip::MethodTypes&, SipMessagePtr) { return 0; }

int VshSession::ClosingState::ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) {
  // The peer's 200 to the CANCEL itself carries the CSeq method CANCEL and is dropped here, so it
  // is not mistaken for an answer to the INVITE.
  if (method != resip::INVITE) return 0;
  const int code = StatusOf(*msg);
  IMS_LOG(2, "%s: response code for invite = %d", mSession->mName, code);
  // A 180 may cross the CANCEL on the wire; the wait ends with a final answer, typically 487.
  if (code < 200) return 0;
  mSession->Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
  mSession->CancelTimer();
  if (code / 100 == 2) {
    // A late answer makes a dialog: acknowledged first, then ended (RFC 3261 13.2.2.4).
    mSession->CreateOutgoingDialog(mSession->mInvite.get(), msg.get());
    mSession->SendAck(true);
    mSession->SendBye();
  }
  mSession->TransitionTo(CLOSED);
  return 0;
}

// ---- 6 Closed

void VshSession::ClosedState::Enter() {
  BaseState::Enter();
  // Also runs for shares whose media never started, for example after a 603, so StopMedia must
  // accept that.
  mSession->StopMedia();
  mSession->Release();
}

int VshSession::ClosedState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case CshManager::EVENT_START_SESSION:
    case CshManager::EVENT_ACCEPT_SESSION:
    case CshManager::EVENT_STOP_SESSION:
      return BaseState::ProcessEvent(message);
    default:
      return 0;  // released: the manager deletes the session
  }
}

// ---- 7 DnsProcessing

void VshSession::DnsProcessingState::Enter() {
  BaseState::Enter();
  if (!mSession->StartDnsQuery()) {
    IMS_LOG(1, "%s: no DNS query could be sent", mSession->mName);
    // A query that could not go is turned into an empty response to this session and takes the
    // normal failure path. It is posted, not handled directly, so that no further TransitionTo
    // starts while this Enter is still running.
    SendEventMessage(
        CreateEventMessage(mSession, DnsManager::EVENT_DNS_INTERNAL_RESPONSE, new DnsResponse(), 0,
                           true));
  }
}

int VshSession::DnsProcessingState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case DnsManager::EVENT_DNS_INTERNAL_RESPONSE:
      mSession->HandleDnsResponse(dynamic_cast<DnsResponse*>(message.GetPayload()));
      return 0;
    case CshManager::EVENT_STOP_SESSION:
      if (mSession->mCallingSide) {
        // The INVITE has its 200 already: the dialog is ended with a BYE.
        mSession->SendBye();
        mSession->Answer(RequestOf(message), CSH_TERMINATED);
        mSession->Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
      } else {
        mSession->SendInviteResponse(603, nullptr);
        mSession->Answer(RequestOf(message), CSH_SUCCESS);
      }
      mSession->TransitionTo(CLOSED);
      return 0;
    case EVENT_TIMER:
      IMS_LOG(1, "%s: SIP timeout. Move to ClosingState", mSession->mName);
      mSession->mTimerId = -1;
      mSession->SendCancel(false);
      mSession->TransitionTo(CLOSING);
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

int VshSession::DnsProcessingState::ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) {
  // A CANCEL concerns the side that received the INVITE, so the calling side ignores one; a BYE is
  // taken on both sides.
  if (method == resip::CANCEL && !mSession->mCallingSide) {
    mSession->EndOnCancel(*msg);
  } else if (method == resip::BYE) {
    mSession->EndOnBye(*msg);
  }
  return 0;
}

void VshSession::HandleDnsResponse(DnsResponse* response) {
  if (response != nullptr && !response->mAddresses.empty()) {
    // The first address is used; later ones are not tried if it fails.
    mResolvedAddress = response->mAddresses.front();
    IMS_LOG(2, "%s: Resolved IP address: %s", mName, mResolvedAddress.c_str());
    if (mCallingSide) {
      StartMedia();
    } else {
      // The state goes back first, so AcceptSession runs under the same state as it does for an IP
      // literal.
      TransitionTo(UAS_STARTING);
      AcceptSession();
    }
    return;
  }
  IMS_LOG(1, "%s: the media host did not resolve", mName);
  if (mCallingSide) {
    // The INVITE has its 200 already: the dialog is ended with a BYE.
    SendBye();
    Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
    TransitionTo(CLOSED);
    return;
  }
  // The INVITE has no final answer yet, so it is refused with 480 rather than ended by a BYE. The
  // accept request held since UasStarting is answered too.
  SendInviteResponse(480, nullptr);
  Notify(NOTIFY_TERMINATED, CSH_TERMINATED);
  AnswerHeld(CSH_TERMINATED);
  TransitionTo(CLOSED);
}
