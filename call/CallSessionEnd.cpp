// The end of a call as the host asks for it, by the state the call is in (CANCEL, BYE, a final
// response to the caller, or a release without signalling), and the silent end of a leg that
// went into a conference.
#include <memory>
#include <string>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "presence/SubscribeSession.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/CallRecords.h"
#include "ua/ImsUserProfile.h"

namespace {

// Ends a call in the way its current state asks for: the host's request leads to a CANCEL, a BYE,
// the incoming leg's own ending or a release without signalling, and is answered with 0 or 7.
// Where the peer's answer is still awaited the session moves to WAIT_CANCEL or TERMINATING;
// elsewhere it goes idle at once or, after an SRVCC end, may wait in WAIT_RELEASE. The silent path
// ends a conference leg and sends no response to a request. Both paths take their reason from the
// payload, which may be the end data itself or a Request that carries it; another payload simply
// means no reason.
CallEndData* EndDataOf(Object* payload) {
  if (auto* request = dynamic_cast<Request*>(payload))
    return dynamic_cast<CallEndData*>(request->GetData());
  return dynamic_cast<CallEndData*>(payload);
}

// A null reason is no match, so callers pass theirs unchecked. A match makes the state branches
// below skip CANCEL and BYE and go through srvccRelease.
bool IsSrvcc(const CallEndData::Reason* reason) {
  return reason && reason->mProtocol == "SIP" && reason->mText == "SRVCC";
}

// The host ended the call for a local cause: no answer from the network is awaited.
bool IsLocalRelease(const CallEndData::Reason* reason) {
  // True also proves that the reason is not null, which the Korean branch of DoEndCall relies on
  // when it reads mCause.
  return reason && reason->mExtraValue != 0;
}

}  // namespace

// The numbers are the ones DoEndCallSilent branches on: 2 closes the leg without a BYE, and 3 does
// so under further conditions.
std::string CallSession::GetParticipantToConfStatus(int status) {
  switch (status) {
    case 0: return "NOT_INITIATED";
    case 1: return "INITIATED";
    case 2: return "PREMATURE_END";
    case 3: return "SUCCESS";
    case 4: return "FAIL";
    default: return "STATUS_UNKNOWN";
  }
}

// Posts the request to the subscription session instead of calling into it. DoEndCall ignores the
// result, so a missing subscription (-1) or a failed post does not hold up the end of the call.
int CallSession::DoConfUnSubscribe() {
  if (!mConfSubscribeSession) return -1;
  return SendEventMessage(
      CreateEventMessage(mConfSubscribeSession, SubscribeSession::EVENT_CONF_TRY_DESUBSCRIPTION));
}

// Each path answers the request exactly once, except when an idle session forwards it: then the
// Request travels with the new event and the receiving session answers it. A new branch must keep
// to this, or the host gets no answer or two.
void CallSession::DoEndCall(const EventMessage& message) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  CallEndData* data = EndDataOf(message.GetPayload());
  CallEndData::Reason* reason = data ? data->mReason.get() : nullptr;
  if (reason)
    IMS_LOG(2, "%s: :(%d) reason %s cause=%d text=%s", METHOD_NAME, mSessionId,
            reason->mProtocol.c_str(), reason->mCause, reason->mText.c_str());
  // Done before the state is looked at, so the conference subscription is given up even where the
  // switch refuses the request.
  if (mEventSubscribe && mConfUnsubscribeNeeded) DoConfUnSubscribe();

  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const bool korea = profile && profile->IsKoreaOperator();
  // 0 tells the host that the end was taken on, 7 that this state does not serve it; RefuseRequest
  // answers with the same 7.
  auto answer = [&](int code) { OnResponse(request, mHandle, mSessionId, code); };
  auto endLocally = [&] {
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
  };
  auto srvccRelease = [&] {
    // A BYE still waiting for its delay must go first, or it would fire on a call that has been
    // released without signalling.
    RemoveEventMessage(this, EVENT_DELAYED_BYE);
    answer(0);
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    // From WAIT_RELEASE the session becomes idle through OnReleaseTimerEvent; the host has already
    // been notified by then.
    SetState(mno == 1 || (profile && profile->mWaitRelease) ? WAIT_RELEASE : IDLE);
  };

  switch (mState) {
    case IDLE: {
      CallManager* manager = GetCallManager();
      // For this operator value an end request that reaches an idle session may be meant for the
      // active one, so it is passed on if possible.
      if (mno == 4 && manager && request) {
        int active = manager->GetActiveSessionIdExceptConf();
        IMS_LOG(2, "%s: Find activeSessionId: %d", METHOD_NAME, active);
        // -1 means that no session outside a conference is active; the second lookup admits the
        // conference session too.
        if (active == -1) {
          active = manager->GetActiveSessionId();
          IMS_LOG(2, "%s: Find activeSessionId with groupcall : %d", METHOD_NAME, active);
        }
        CallSession* other = manager->GetCallSession(active);
        // Excluding this session keeps the request from being posted back to itself again and
        // again. If the post fails (nonzero), control falls through and the request is answered
        // with 7 here.
        if (other && other != this && other->mCallType == 6 &&
            SendEventMessage(CreateEventMessage(other, EVENT_END_CALL, request)) == 0)
          return;
      }
      answer(7);
      return;
    }
    // A repeated request stops the wait for the peer. With a connected call and no special reason,
    // the first request sends BYE and leaves TERMINATING, and the second notifies the host and
    // leaves IDLE.
    case WAIT_CANCEL:
    case TERMINATING:
      IMS_LOG(2, "%s: :(%d) state: %s already send SIP to release, close this seesion",
              METHOD_NAME, mSessionId, GetStateName(mState).c_str());
      endLocally();
      answer(0);
      return;
    case WAIT_UAS_SESSION:
      if (IsSrvcc(reason)) {
        srvccRelease();
        return;
      }
      // The incoming leg chooses its own ending; a nonzero result falls back to a BYE. Without a
      // leg nothing is sent, and the session still closes.
      if (mUas && mUas->OnEndCall() != 0) SendBye(nullptr);
      endLocally();
      answer(0);
      return;
    case WAIT_UAC_SESSION: {
      if (IsSrvcc(reason)) {
        srvccRelease();
        return;
      }
      // A missing reason becomes empty text, so the comparisons below need no null check.
      const std::string text = reason ? reason->mText : "";
      if (text == "PS BARRING") {
        IMS_LOG(2, "%s: :(%d) PS BARRING Ended, clear call session.", METHOD_NAME, mSessionId);
        // Only Korean operators get a CANCEL here, and no answer to it is awaited. This branch
        // sends no status notification, only the response.
        if (korea) SendCancel(nullptr);
        SetState(IDLE);
        // The call ended as asked: the host hears so, and the request's slot comes back.
        answer(0);
        return;
      }
      if (text == "RRC CONNECTION REJECT") {
        IMS_LOG(2, "%s: :(%d) RRC CONNECTION REJECT in MO DIZ Roaming, clear call ssion.",
                METHOD_NAME, mSessionId);
        NotifyStatusChanged(11, 0, "", nullptr, "", 0);
        SetState(IDLE);
        answer(0);
        return;
      }
      // This operator value replaces the host's reason with a fixed one, the next group passes the
      // host's reason on, and the rest send a CANCEL without a reason.
      if (mno == 12) {
        IMS_LOG(2, "%s: :BMC Set Reason Call Reject By User", METHOD_NAME);
        CallEndData::Reason rejected("SIP", -1, "Call Rejected By User", 0);
        SendCancel(&rejected);
      } else if (mno == 54 || mno == 98 || mno == 2 || mno == 15) {
        SendCancel(reason);
      } else {
        SendCancel(nullptr);
      }
      // Tested before the list of legs: a local release goes idle even when a leg could still
      // answer the CANCEL.
      if (IsLocalRelease(reason)) {
        IMS_LOG(2, "%s: :(%d) call end by local release so not wait response", METHOD_NAME,
                mSessionId);
        endLocally();
        answer(0);
      } else if (!mUacList.empty()) {
        // Waiting makes sense only while there is an outgoing leg to answer; with an empty list
        // the session closes at once.
        SetState(WAIT_CANCEL);
        answer(0);
      } else {
        IMS_LOG(2, "%s: :(%d) Provisional response not received yet, so do not wait for response.",
                METHOD_NAME, mSessionId);
        endLocally();
        answer(0);
      }
      return;
    }
    case CONNECTED:
    case REFRESHING:
    case WAIT_UAC_MODIFY:
    case WAIT_REFER:
    case WAIT_UAS_MODIFY: {
      if (IsSrvcc(reason)) {
        srvccRelease();
        return;
      }
      // Used only for a local release outside Korea, where a reason without text is left out of
      // the BYE. The ordinary BYE further down passes the reason as it came.
      CallEndData::Reason* hostReason = reason && !reason->mText.empty() ? reason : nullptr;
      if (IsLocalRelease(reason)) {
        IMS_LOG(2, "%s: :(%d) call end by local release so not wait response", METHOD_NAME,
                mSessionId);
        // Cause 107 keeps the host's reason. With any other cause, say 5, the BYE carries the
        // fixed USER reason with cause 101 instead.
        if (korea && reason->mCause == 107) {
          IMS_LOG(2, "%s: SendBye by Out Of Battery", METHOD_NAME);
          SendBye(reason);
        } else if (korea) {
          IMS_LOG(2, "%s: SendBye by Deregistered", METHOD_NAME);
          CallEndData::Reason user("USER", 101, "User triggered", {"fc=9501"}, 0);
          SendBye(&user);
        } else {
          SendBye(hostReason);
        }
        endLocally();
        answer(0);
        return;
      }
      // The 0 answered below means that the BYE has been handed over, not that the peer has
      // confirmed it.
      SendBye(reason);
      SetState(TERMINATING);
      answer(0);
      return;
    }
    default:
      // States not listed above, WAIT_RELEASE among them, refuse the request and stay as they are.
      answer(7);
      return;
  }
}

void CallSession::DoEndCallSilent(const EventMessage& message) {
  IMS_LOG(2, "%s: :(%d) state: %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mState == IDLE) return;
  IMS_LOG(2, "%s: :(%d) end call for session (%s), addToConf: %s", METHOD_NAME, mSessionId,
          ImsLogChecker(mSessionUri).c_str(),
          GetParticipantToConfStatus(mParticipantAddToConfStatus).c_str());
  const int mno = GetMno();
  const int status = static_cast<int>(mParticipantAddToConfStatus);
  // All three conditions together mean that the leg is already over: media stops and no BYE is
  // sent. The flag is cleared so that it cannot affect a later pass through here.
  if (status == 3 && mPrematureEnded && mno == 116) {
    IMS_LOG(2, "%s: :(%d) This call leg is premature ended.", METHOD_NAME, mSessionId);
    mPrematureEnded = false;
    StopAllMedia();
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
    return;
  }
  // A leg whose joining was cut short is reported to the host with 1101 and closed without a BYE.
  if (status == 2) {
    NotifyStatusChanged(11, 1101, "Session aborted", nullptr, "", 0);
    SetState(IDLE);
    return;
  }
  CallEndData* data = EndDataOf(message.GetOwnedPayload() ? message.GetOwnedPayload()
                                                           : message.GetPayload());
  // End data takes precedence over the operator's wording, even when its reason is null and the
  // BYE then carries none.
  if (data) {
    SendBye(data->mReason.get());
  } else if (mno == 12) {
    IMS_LOG(2, "%s: BMC Set Reason User Added to Conference", METHOD_NAME);
    CallEndData::Reason added("SIP", -1, "User Added to Conference", 0);
    SendBye(&added);
  } else if (mno == 4) {
    CallEndData::Reason silent("SIP", 200, "", 0);
    // Set before SendBye so that the mark is already in place while the BYE is being sent.
    mEndCallSilent = true;
    SendBye(&silent);
  } else {
    SendBye(nullptr);
  }
  // No notification is sent from here, unlike in the two early exits above.
  SetState(TERMINATING);
}

bool CallSession::OnEndCallEvent(EventMessage& message) {
  DoEndCall(message);
  return true;
}

bool CallSession::OnEndCallSilentEvent(EventMessage& message) {
  DoEndCallSilent(message);
  return true;
}
