// Steps a call postpones by posting an event to itself: the UPDATE retried after a 491, the
// delayed response to an incoming INVITE and the delayed BYE; and what the outgoing leg hands
// the session from a 2xx (remote Session-ID, session-timer headers).
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "rutil/Random.h"
#include "ua/ImsUserProfile.h"

int (*CallSession::sGlareRandom)() = &resip::Random::getRandom;

int CallSession::GetSession491TimerInterval() {
  const int r = sGlareRandom ? sGlareRandom() : resip::Random::getRandom();
  // A negative draw from a replaced source must still give an interval in range.
  const unsigned int u = static_cast<unsigned int>(r);
  // The side that owns the Call-ID waits longer (RFC 3261 section 14.1).
  const int interval = mIsIncomingCall != 0 ? static_cast<int>(u % 200) * 10
                                            : static_cast<int>(u % 191 + 210) * 10;
  IMS_LOG(2, "%s: :(%d) Calculated interval: %d(ms)", mName, mSessionId, interval);
  return interval;
}

void CallSession::Start491SessionTimer(long ms, CallType callType) {
  IMS_LOG(2, "%s: :(%d) %s callType=%d", mName, mSessionId, GetStateName(mState).c_str(),
          static_cast<int>(callType));
  // One retry at a time: a second 491 replaces the pending retry instead of adding one.
  CancelSession491Timer();
  // A drawn interval of 0 ms would be refused by the alarm and the retry lost: 1 ms at least.
  const int delay = ms < 1 ? 1 : static_cast<int>(ms);
  mSession491TimerId =
      PostDelayed(EVENT_491_SESSION_TIMER, delay, nullptr, static_cast<int>(callType));
}

void CallSession::Handle491SessionTimer(CallType callType) {
  IMS_LOG(2, "%s: :(%d) %s", mName, mSessionId, GetStateName(mState).c_str());
  mSession491TimerId = -1;
  if (mState == WAIT_UAC_SESSION) {
    IMS_LOG(2, "%s: :(%d) Re-Send Update request at UAC", mName, mSessionId);
    CallSetupData data(-1, mHandle, "", "", "", mOrigSetupNumber, "", static_cast<int>(mCallType),
                       0, 0, 0, nullptr, "", "", {}, "", "", false);
    for (CallUacSession* uac : mUacList) {
      if (!uac) continue;
      SendUpdate(SESSION_MODIFY_REOFFER, uac->GetDialog(), &data);
      IMS_LOG(1, "%s: send update for only 1 uac", mName);
      return;
    }
    return;
  }
  if (mState == WAIT_UAS_SESSION) {
    IMS_LOG(2, "%s: :(%d) Re-Send Update request at UAS", mName, mSessionId);
    if (mUas) mUas->OnAcceptCall(static_cast<int>(callType));
    return;
  }
  IMS_LOG(2, "%s: :(%d) Ignore state %d", mName, mSessionId, static_cast<int>(mState));
}

bool CallSession::On491SessionTimerEvent(EventMessage& message) {
  Handle491SessionTimer(static_cast<CallType>(message.GetArg()));
  return true;
}

int CallSession::SendDelayedInviteResp(int code) {
  IMS_LOG(2, "%s: :(%d) Send EVENT_SEND_DELAYED_INVITE_RESPONSE.", mName, mSessionId);
  SendDelayedEventMessage(CreateEventMessage(this, EVENT_SEND_DELAYED_INVITE_RESPONSE, nullptr, code),
                          30);
  return 0;
}

void CallSession::SetRemoteSessionId(resip::Data& id) {
  if (mDialog) mDialog->SetRemoteSessionId(id);
  else IMS_LOG(2, "%s: :(%d) mDialog is null", mName, mSessionId);
  if (mSessionDialog) mSessionDialog->SetRemoteSessionId(id);
  else IMS_LOG(2, "%s: :(%d) mSessionDialog is null", mName, mSessionId);
}
