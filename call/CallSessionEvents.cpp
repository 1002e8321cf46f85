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

bool CallSession::HandleEvent(EventMessage& message) {
  const int event = message.GetWhat();
  IMS_LOG(2, "%s: :(%d) %s %d", METHOD_NAME, mSessionId, GetStateName(mState).c_str(), event);
  // A timer that fired is no longer pending: a late cancel of its identifier must not reach
  // an alarm that another handler got since.
  switch (event) {
    case EVENT_REFRESH_TIMER: mRefreshTimerId = -1; break;
    case EVENT_DBR_TIMER:
      for (int& id : mDbrTimerId) id = -1;
      break;
    case EVENT_RETRANSMISSION_TIMER: mRetransTimers.erase(message.GetArg()); break;
    case EVENT_RETRANSMISSION_MAX_TIMER: mRetransMaxTimers.erase(message.GetArg()); break;
    case EVENT_100_TRYING_TIMER: m100TryingTimerId = -1; break;
    case EVENT_18X_RINGING_TIMER: m18xRingingTimerId = -1; break;
    case EVENT_MT_CALL_SETUP_TIMER: mMtCallSetupTimerId = -1; break;
    case EVENT_491_SESSION_TIMER: mSession491TimerId = -1; break;
    case EVENT_DBR_REESTABLISH_TIMER: mDbrReEstablishTimerId = -1; break;
    case EVENT_RESET_SUBSCRIBE_SESSION: mResetSubscribeTimerId = -1; break;
    case EVENT_ECC_WAIT_CANCEL_TIMER: mECCWaitCancelTimerId = -1; break;
    default: break;
  }
  if (DeferWhileConnecting(message)) return true;
  switch (event) {
    case EVENT_SIP: {
      std::unique_ptr<Object> payload = message.TakeOwnedPayload();
      std::unique_ptr<resip::SipMessage> sip = TransactionUserHandler::MoveSipMessage(payload);
      // A message the parser let through may still fail on a header read late.
      try {
        if (sip) OnSip(std::move(sip));
      } catch (const std::exception& e) {
        IMS_LOG(1, "%s: :(%d) message dropped: %s", METHOD_NAME, mSessionId, e.what());
      }
      return true;
    }
    case EVENT_MAKE_CALL: DoMakeCall(message); return true;
    case EVENT_REDIAL: DoMakeCall(nullptr, &mCallSetupData); return true;
    case EVENT_DEREGISTERED: OnDeregistered(); return true;
    case EVENT_TRANSPORT_RESUME:
      OnTransportResume(dynamic_cast<PrimitiveData<int>*>(
          message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload()));
      return true;
    case EVENT_CREATE_INVITE_BY_488: HandleCreateInviteBy488(message); return true;
    case EVENT_DELAYED_BYE: OnDelayedBye(); return true;
    case EVENT_CONNECT_AFTER_MUTE: OnConnectAfterMute(); return true;
    case 1003:
    case 1005:
    case 1007:
    case 1013: return false;
    case EVENT_VIDEO_STATE:
      NotifyVideoEvent(dynamic_cast<VideoData*>(message.GetPayload()));
      return true;
    case EVENT_CLEAR_VIDEO_SESSIONS: mVideoSession.ClearAllSessions(false); return true;
    case EVENT_NOTIFY:
      if (auto* record = dynamic_cast<ImsData*>(message.GetPayload())) OnNotify(record);
      return true;
    case EVENT_RELEASE_TIMER: SetState(IDLE); return true;
    case EVENT_18X_RINGING_TIMER:
      if (mUas) mUas->NotifyRinging();
      return true;
    case EVENT_IGNORE_RTP_TIMEOUT_TIMER: mIgnoreRtpTimeout = false; return true;
    case EVENT_RESET_SUBSCRIBE_SESSION: return true;
    default:
      // Handled by the parts of the call that take SIP, media and modification work; until
      // one serves the event, a request it carries is refused so that its slot comes back.
      return RefuseRequest(message);
  }
}

bool CallSession::DeferWhileConnecting(EventMessage& message) {
  if (!mConnectPending) return false;
  const int event = message.GetWhat();
  Object* request = dynamic_cast<Request*>(message.GetPayload());
  if (event != EVENT_SIP && !request) return false;
  IMS_LOG(2, "%s: :(%d) event %d waits for the call to connect", METHOD_NAME, mSessionId, event);
  if (event == EVENT_SIP) {
    mDeferredEvents.emplace_back(
        CreateEventMessageUptr(this, event, message.TakeOwnedPayload(), message.GetArg()));
  } else {
    mDeferredEvents.emplace_back(CreateEventMessage(this, event, request, message.GetArg()));
  }
  return true;
}
