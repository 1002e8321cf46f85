// The call session's event dispatcher: every session event, its timers and the host requests the
// call manager hands over.
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "runtime/EventMessage.h"
#include "runtime/ImsData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "media/VideoInterface.h"
#include "resip/stack/SipMessage.h"
#include "ua/TransactionUserHandler.h"

namespace {

// Delivers each event posted to a call session to the member function that serves it. HandleEvent
// first forgets the identifier of a fired timer, then parks SIP messages and host requests while
// the connect is pending, then notes the arrival of the call the session was handed out for, and
// at last looks up the handler in a table shared by the sessions. That table starts from rows that
// refuse a request, over which the real handlers are written. The handlers here mostly unpack the
// payload and pass it on. An event without a row goes to the base class.
bool IsInviteRequest(EventMessage& message) {
  auto* data = dynamic_cast<UniquePtrData<resip::SipMessage>*>(message.GetOwnedPayload());
  const resip::SipMessage* sip = data ? data->GetValue().get() : nullptr;
  return sip && sip->isRequest() && sip->method() == resip::INVITE;
}

}  // namespace

// Without a Request in the payload there is nobody to answer, so the event is only logged.
// Returning true counts the event as dealt with in both cases.
bool CallSession::RefuseRequest(EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) {
    IMS_LOG(2, "%s: :(%d) %s event %d not served", METHOD_NAME, mSessionId,
            GetStateName(mState).c_str(), message.GetWhat());
    return true;
  }
  IMS_LOG(1, "%s: :(%d) %s event %d arg %d request %d not served", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str(), message.GetWhat(), message.GetArg(), request->GetReqId());
  OnResponse(request, mHandle, mSessionId, 7);
  return true;
}

// The map is filled once, by the first caller, and C++ guards that initialization against
// concurrent callers. Afterwards it is only read, through a const reference, so sessions can share
// it without a lock.
const std::map<int, CallSession::EventHandler>& CallSession::GetEventTable() {
  // Rows whose handlers come with the call's SIP, media, transfer and conference work refuse
  // a request they carry until then, so that its slot comes back. Never destroyed: the
  // scheduler thread may still dispatch while the process's exit handlers run.
  static const std::map<int, EventHandler>& table = *new std::map<int, EventHandler>([] {
    std::map<int, EventHandler> t;
    // This loop must stay first, because a later assignment replaces an earlier one.
    // EVENT_END_CALL, for example, gets RefuseRequest here and OnEndCallEvent further down; with
    // the loop at the end, end requests would be refused.
    for (int event : {EVENT_TCP_RESET, EVENT_MAKE_CALL, EVENT_REDIAL, EVENT_DEDICATED_BEARER,
                      EVENT_PROGRESS_INCOMING_CALL, EVENT_ACCEPT_CALL, EVENT_CALL_HOLD,
                      EVENT_CALL_RESUME, EVENT_VIDEO_HOLD, EVENT_VIDEO_RESUME, EVENT_MAKE_REFER,
                      EVENT_REJECT_CALL, EVENT_SEND_DTMF, EVENT_MODIFY_CALL_TYPE,
                      EVENT_REPLY_MODIFY_CALL_TYPE, EVENT_START_CAMERA, EVENT_STOP_CAMERA,
                      EVENT_MODIFY_VIDEO_QUALITY, EVENT_END_CALL, EVENT_DEREGISTERED,
                      EVENT_UPDATE_CALL, EVENT_END_CALL_SILENT, EVENT_REJECT_MODIFY_CALL_TYPE,
                      EVENT_REFER_DONE, EVENT_EXTEND_TO_CONFERENCE, EVENT_SEND_INFO,
                      EVENT_SEND_TEXT, EVENT_START_VIDEO_EARLYMEDIA, EVENT_UPDATE_LORET_PCM,
                      EVENT_CREATE_INVITE_BY_488, EVENT_PLAY_HOLD_TONE_BY_NETWORK,
                      EVENT_RTCP_FRAMETIME, EVENT_TRANSFER_CALL, EVENT_ACCEPT_TRANSFER_CALL,
                      EVENT_PULLING_CALL, EVENT_CONSULTATIVE_TRANSFER_CALL,
                      EVENT_CANCEL_TRANSFER_CALL, EVENT_UPDATE_AUDIO_INTERFACE, EVENT_FAKE_SIP,
                      EVENT_REFRESH_TIMER, EVENT_DBR_TIMER, EVENT_RETRANSMISSION_TIMER,
                      EVENT_RETRANSMISSION_MAX_TIMER, EVENT_100_TRYING_TIMER,
                      EVENT_LIP_SYNC_TIMER, EVENT_MT_CALL_SETUP_TIMER, EVENT_491_SESSION_TIMER,
                      EVENT_DELAYED_BYE, EVENT_DBR_REESTABLISH_TIMER, EVENT_MAKE_CONF_CALL,
                      EVENT_UPDATE_CONF_CALL, EVENT_PARTICIPANT_ADDING,
                      EVENT_ADD_CONF_PARTICIPANT, EVENT_CONF_DELETED_PARTICIPANT,
                      EVENT_REMAKE_CONF_CALL, EVENT_TRANSPORT_RESUME,
                      EVENT_ECC_WAIT_CANCEL_TIMER, EVENT_CANCEL_GUARD_TIMER}) {
      t[event] = &CallSession::RefuseRequest;
    }
    t[EVENT_SIP] = &CallSession::OnSipEvent;
    t[EVENT_ACCEPTED_NO_ACTION] = &CallSession::OnAcceptedEvent;
    t[EVENT_RTP_RTCP] = &CallSession::OnMediaEvent;
    t[EVENT_VIDEO_STATE] = &CallSession::OnVideoStateEvent;
    t[EVENT_CLEAR_VIDEO_SESSIONS] = &CallSession::OnClearVideoSessionsEvent;
    t[EVENT_NOTIFY] = &CallSession::OnNotifyEvent;
    t[EVENT_RELEASE_TIMER] = &CallSession::OnReleaseTimerEvent;
    t[EVENT_18X_RINGING_TIMER] = &CallSession::OnRingingTimerEvent;
    t[EVENT_IGNORE_RTP_TIMEOUT_TIMER] = &CallSession::OnIgnoreRtpTimeoutTimerEvent;
    t[EVENT_RESET_SUBSCRIBE_SESSION] = &CallSession::OnResetSubscribeSessionEvent;
    t[EVENT_SEND_DELAYED_INVITE_RESPONSE] = &CallSession::OnDelayedInviteRespEvent;
    t[EVENT_UAS_KEPT_UPDATE_TIMER] = &CallSession::OnUasKeptUpdateTimerEvent;
    t[EVENT_MAKE_CALL] = &CallSession::OnMakeCallEvent;
    t[EVENT_REDIAL] = &CallSession::OnRedialEvent;
    t[EVENT_DEREGISTERED] = &CallSession::OnDeregisteredEvent;
    t[EVENT_TRANSPORT_RESUME] = &CallSession::OnTransportResumeEvent;
    t[EVENT_CREATE_INVITE_BY_488] = &CallSession::OnCreateInviteBy488Event;
    t[EVENT_DELAYED_BYE] = &CallSession::OnDelayedByeEvent;
    t[EVENT_491_SESSION_TIMER] = &CallSession::On491SessionTimerEvent;
    t[EVENT_CONNECT_AFTER_MUTE] = &CallSession::OnConnectAfterMuteEvent;
    // Incoming calls, call timers and the end of a call.
    t[EVENT_TCP_RESET] = &CallSession::OnTcpResetEvent;
    t[EVENT_PROGRESS_INCOMING_CALL] = &CallSession::OnProgressIncomingCallEvent;
    t[EVENT_ACCEPT_CALL] = &CallSession::OnAcceptCallEvent;
    t[EVENT_REJECT_CALL] = &CallSession::OnRejectCallEvent;
    t[EVENT_END_CALL] = &CallSession::OnEndCallEvent;
    t[EVENT_END_CALL_SILENT] = &CallSession::OnEndCallSilentEvent;
    t[EVENT_RETRANSMISSION_TIMER] = &CallSession::OnRetransmissionTimerEvent;
    t[EVENT_RETRANSMISSION_MAX_TIMER] = &CallSession::OnRetransmissionMaxTimerEvent;
    t[EVENT_100_TRYING_TIMER] = &CallSession::On100TryingTimerEvent;
    t[EVENT_MT_CALL_SETUP_TIMER] = &CallSession::OnMtCallSetupTimerEvent;
    t[EVENT_ECC_WAIT_CANCEL_TIMER] = &CallSession::OnECCWaitCancelTimerEvent;
    t[EVENT_CANCEL_GUARD_TIMER] = &CallSession::OnCancelGuardTimerEvent;
    // Session refresh.
    t[EVENT_REFRESH_TIMER] = &CallSession::OnRefreshTimerEvent;
    // These helpers write into the same map, so a row they set replaces one from above, and the
    // conference rows after them replace theirs.
    AddMediaEventRows(t);
    AddModifyEventRows(t);
    AddEarlyMediaEventRows(t);
    AddTransferEventRows(t);
    t[EVENT_MAKE_CONF_CALL] = &CallSession::OnConfSetupEvent;
    t[EVENT_REMAKE_CONF_CALL] = &CallSession::OnConfSetupEvent;
    t[EVENT_EXTEND_TO_CONFERENCE] = &CallSession::OnConfUpdateEvent;
    t[EVENT_UPDATE_CONF_CALL] = &CallSession::OnConfUpdateEvent;
    for (int event :
         {EVENT_CONF_SUBSCRIBE_INFO, EVENT_CONF_SUBSCRIBED, EVENT_CONF_SUBSCRIPTION_FAILED})
      t[event] = &CallSession::OnConfSubscriptionEvent;
    return t;
  }());
  return table;
}

// True means that the event was parked or had a row. The handler's own return value is not used,
// so a handler cannot pass an event on to the base class by returning false.
bool CallSession::HandleEvent(EventMessage& message) {
  const int event = message.GetWhat();
  IMS_LOG(2, "%s: :(%d) %s %d", METHOD_NAME, mSessionId, GetStateName(mState).c_str(), event);
  // A timer that fired is no longer pending: a late cancel of its identifier must not reach
  // an alarm that another handler got since.
  switch (event) {
    // -1 stands for no pending timer. The reset comes before the handler runs because a handler
    // may start the same timer again; a reset afterwards would wipe the new identifier and leave
    // that timer impossible to cancel.
    case EVENT_REFRESH_TIMER: mRefreshTimerId = -1; break;
    // The bearer wait of one medium: HandleDbrTimer marks only that one idle.
    case EVENT_DBR_TIMER: break;
    // The retransmission handlers read their code's entry before they let it go.
    case EVENT_100_TRYING_TIMER: m100TryingTimerId = -1; break;
    case EVENT_18X_RINGING_TIMER: m18xRingingTimerId = -1; break;
    case EVENT_MT_CALL_SETUP_TIMER: mMtCallSetupTimerId = -1; break;
    case EVENT_491_SESSION_TIMER: mSession491TimerId = -1; break;
    case EVENT_DBR_REESTABLISH_TIMER: mDbrReEstablishTimerId = -1; break;
    case EVENT_RESET_SUBSCRIBE_SESSION: mResetSubscribeTimerId = -1; break;
    case EVENT_ECC_WAIT_CANCEL_TIMER: mECCWaitCancelTimerId = -1; break;
    case EVENT_CANCEL_GUARD_TIMER: mCancelGuardTimerId = -1; break;
    default: break;
  }
  // A parked event goes no further on this pass, so a new call that is parked leaves mHandedOut
  // set. The timer identifiers above have been reset by then, whether or not the event is parked.
  if (DeferWhileConnecting(message)) return true;
  // The call this session was handed out for has reached it: from here on its state says
  // whether it is free. Of SIP messages only a new INVITE is a call: a late answer to the
  // last call's BYE or CANCEL reaches an idle session too.
  if (mHandedOut && (event == EVENT_MAKE_CALL || event == EVENT_PULLING_CALL ||
                     (event == EVENT_SIP && IsInviteRequest(message))))
    mHandedOut = false;
  const auto& table = GetEventTable();
  const auto row = table.find(event);
  // The base class decides about events that the table does not know, and here its result is
  // returned.
  if (row == table.end()) return BaseSession::HandleEvent(message);
  (this->*(row->second))(message);
  return true;
}

bool CallSession::OnSipEvent(EventMessage& message) {
  // Ownership leaves the message here. Nothing after this point, including the caller, can read
  // the SIP message from the event again.
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> sip = TransactionUserHandler::MoveSipMessage(payload);
  // The payload was missing or of another type; the event is dropped and still counts as handled.
  if (!sip) {
    IMS_LOG(1, "%s: :(%d) event without a SIP message", METHOD_NAME, mSessionId);
    return true;
  }
  // A message the parser let through may still fail on a header read late.
  try {
    // The session takes over the SIP message, so after this call the local pointer is empty, also
    // on the exception path.
    OnSip(std::move(sip));
  } catch (const std::exception& e) {
    // Stopping the exception here keeps one malformed message from unwinding through HandleEvent.
    // State that OnSip changed before the throw is not rolled back.
    IMS_LOG(1, "%s: :(%d) message dropped: %s", METHOD_NAME, mSessionId, e.what());
  }
  return true;
}

bool CallSession::OnMakeCallEvent(EventMessage& message) {
  DoMakeCall(message);
  return true;
}

bool CallSession::OnRedialEvent(EventMessage&) {
  // A redial repeats the setup data kept in the session. It passes no event message, so there is
  // no host request tied to this attempt.
  DoMakeCall(nullptr, &mCallSetupData);
  return true;
}

bool CallSession::OnDeregisteredEvent(EventMessage&) {
  OnDeregistered();
  return true;
}

bool CallSession::OnTransportResumeEvent(EventMessage& message) {
  // A payload of another type, or none, reaches OnTransportResume as a null pointer.
  OnTransportResume(dynamic_cast<PrimitiveData<int>*>(
      message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload()));
  return true;
}

bool CallSession::OnCreateInviteBy488Event(EventMessage& message) {
  HandleCreateInviteBy488(message);
  return true;
}

bool CallSession::OnDelayedByeEvent(EventMessage&) {
  OnDelayedBye();
  return true;
}

bool CallSession::OnConnectAfterMuteEvent(EventMessage&) {
  OnConnectAfterMute();
  return true;
}

// Does nothing on purpose: having a row ends the event here, where otherwise it would go on to the
// base class.
bool CallSession::OnAcceptedEvent(EventMessage&) { return true; }

bool CallSession::OnMediaEvent(EventMessage& message) {
  // The media code travels in the event's argument, not in its payload. Codes 2, 28 and 61 report
  // a timeout, 31 and 62 clear one, and 29 reports the first received packet. A code such as 30
  // matches no case and is ignored.
  const int code = message.GetArg();
  switch (code) {
    case 2:
    case 28:
    case 61: OnRtpRtcpTimeout(code); break;
    case 29: OnFirstRtpRxReceived(code); break;
    case 31:
    case 62: OnRtpRtcpTimeoutClear(code); break;
    default: break;
  }
  return true;
}

bool CallSession::OnVideoStateEvent(EventMessage& message) {
  // Unlike OnNotifyEvent below, this passes the result of the cast on unchecked, so
  // NotifyVideoEvent may be given null.
  NotifyVideoEvent(dynamic_cast<VideoData*>(message.GetPayload()));
  return true;
}

bool CallSession::OnClearVideoSessionsEvent(EventMessage&) {
  mVideoSession.ClearAllSessions(true);
  return true;
}

bool CallSession::OnNotifyEvent(EventMessage& message) {
  // A payload that is not an ImsData record is dropped without a log line.
  if (auto* record = dynamic_cast<ImsData*>(message.GetPayload())) OnNotify(record);
  return true;
}

bool CallSession::OnReleaseTimerEvent(EventMessage&) {
  // Ends the wait that srvccRelease may leave behind in WAIT_RELEASE. The host was notified when
  // the wait began, so nothing is reported again.
  SetState(IDLE);
  return true;
}

// The leg may be gone by the time the timer fires, hence the test before the call.
bool CallSession::OnRingingTimerEvent(EventMessage&) {
  // Only the incoming leg starts the ringing timer.
  if (mUas) mUas->NotifyRinging();
  return true;
}

bool CallSession::OnIgnoreRtpTimeoutTimerEvent(EventMessage&) {
  IMS_LOG(2, "%s: :(%d) Unset Ignore RtpTimeOut feature", METHOD_NAME, mSessionId);
  // Until this timer fires the flag stays set; clearing it lets RTP timeouts count again.
  mIgnoreRtpTimeout = false;
  return true;
}


bool CallSession::OnDelayedInviteRespEvent(EventMessage& message) {
  // The response was posted with a delay by SendDelayedInviteResp, and the incoming leg may have
  // ended in between. There is then no INVITE left to answer through it.
  if (!mUas) {
    IMS_LOG(2, "%s: Can't send invite response. (mUas == nullptr", METHOD_NAME);
    return true;
  }
  IMS_LOG(2, "%s: Delayed SendInviteResp, response code : %d", METHOD_NAME, message.GetArg());
  // The argument is the SIP status code given to SendDelayedInviteResp: a delayed 486 arrives here
  // as 486.
  mUas->SendInviteResp(message.GetArg(), "", 0, false, nullptr);
  return true;
}

// The identifier goes back to the caller and the session keeps no copy, which is why HandleEvent
// has no field to reset for this event.
int CallSession::StartUasKeptUpdateTimer(int ms) {
  return PostDelayed(EVENT_UAS_KEPT_UPDATE_TIMER, ms);
}

bool CallSession::OnUasKeptUpdateTimerEvent(EventMessage&) {
  // The decision on what to do after the timeout lies with the incoming leg; without one the event
  // has no effect.
  if (mUas) mUas->OnKeptUpdateTimeout();
  return true;
}

// Returns true if the event was parked and must not be handled now. A host's end request that
// arrives while the connect is pending waits here, unanswered, instead of ending a call that is
// half connected.
bool CallSession::DeferWhileConnecting(EventMessage& message) {
  if (!mConnectPending) return false;
  const int event = message.GetWhat();
  Object* request = dynamic_cast<Request*>(message.GetPayload());
  // Timers, media events and others that carry no Request pass through, so the work that completes
  // the connect is not held up by this queue.
  if (event != EVENT_SIP && !request) return false;
  IMS_LOG(2, "%s: :(%d) event %d waits for the call to connect", METHOD_NAME, mSessionId, event);
  if (event == EVENT_SIP) {
    // The payload belongs to the incoming message and would go with it, so it is moved into a new
    // event with the same argument. Appending at the end keeps SIP messages and host requests in
    // one sequence, in order of arrival.
    mDeferredEvents.emplace_back(
        CreateEventMessageUptr(this, event, message.TakeOwnedPayload(), message.GetArg()));
  } else {
    // A host request is not owned by the message, so the new event is built around the same
    // Request object, and the answer it is owed can still be given later.
    mDeferredEvents.emplace_back(CreateEventMessage(this, event, request, message.GetArg()));
  }
  return true;
}
