// Session timers of a call (RFC 4028): the values of received requests and 2xx responses kept
// in the dialog, the refresh timer, and what it does when it fires: refresh by UPDATE or
// re-INVITE as the refresher, else end the call with BYE.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "rutil/Data.h"
#include "ua/ImsUserProfile.h"

namespace {

// A template because each header accessor has its own type. The comparison ignores case. Parsing
// can throw, so callers run it inside a try block.
template <typename H>
bool Lists(resip::SipMessage* msg, const H& header, const char* token) {
  // Needed before the loop: reading an absent header through a non-const message would add an
  // empty one to it.
  if (!msg->exists(header)) return false;
  for (const resip::Token& option : msg->header(header))
    if (resip::isEqualNoCase(option.value(), token)) return true;
  return false;
}

}  // namespace

// Arms the single refresh timer. A refresher fires at half the interval, the other side shortly
// before expiry: for 1800 s that is 900 s against 1800 - 32 = 1768 s, or 1795 s with mno 3 or 4.
// For 90 s the waiting side takes a third, 30, and fires after 60 s.
void CallSession::StartRefreshTimer(int sessionInterval, bool isRefresher) {
  IMS_LOG(2, "%s: :(%d) sessionInterval(%d) isRefresher(%s)", METHOD_NAME, mSessionId,
          sessionInterval, isRefresher ? "true" : "false");
  // The old timer goes even if the new interval is 0, which means that no session timer is wanted.
  CancelRefreshTimer();
  if (sessionInterval <= 0) return;
  const int mno = GetMno();
  int margin;
  if (isRefresher)
    margin = sessionInterval / 2;
  else if (mno == 3 || mno == 4)
    margin = 5;
  else
    margin = std::min(sessionInterval / 3, 32);
  const int delay = sessionInterval - margin;
  // A peer's interval of years must not overflow the delay.
  const long long delayMs =
      std::min<long long>(static_cast<long long>(delay) * 1000, std::numeric_limits<int>::max());
  // The role travels as the event's argument, 1 for the refresher, so the handler acts on the role
  // valid when the timer was armed.
  mRefreshTimerId = PostDelayed(EVENT_REFRESH_TIMER, static_cast<int>(delayMs), nullptr,
                                isRefresher ? 1 : 0);
  // A refresh still held from a modification is outdated once a new interval runs. With mno 3 it
  // is kept and posted when the modification ends.
  if (mno != 3) mPendingRefreshEvent.reset();
  IMS_LOG(2, "%s: :(%d) refresh timer id(%d) in %d s", METHOD_NAME, mSessionId, mRefreshTimerId,
          delay);
}

// The timer's interval: one beyond an int is the longest, not a wrapped negative that would
// run no timer at all.
static int TimerInterval(const CallDialog& dialog) {
  // An interval of 3000000000 s becomes 2147483647; a plain cast would usually give a negative
  // number, which StartRefreshTimer treats as no timer.
  return static_cast<int>(
      std::min<uint32_t>(dialog.mSessionExpires, std::numeric_limits<int>::max()));
}

// The negotiated interval never goes below RFC 4028's floor of 90 s or the dialog's Min-SE:
// a peer's tiny value would have the device refresh (or give up) every few seconds.
static void RaiseToFloor(CallDialog* dialog, int sessionId) {
  // 0 stands for no session timer and must not be raised, or a timer would start that was not
  // agreed. Otherwise, with a floor of 90, an interval of 30 becomes 90; with a Min-SE of 120, an
  // interval of 100 becomes 120.
  if (dialog->mSessionExpires == 0) return;
  const uint32_t floor = std::max<uint32_t>(CallSession::kMinSessionInterval, dialog->mMinSE);
  if (dialog->mSessionExpires >= floor) return;
  IMS_LOG(1, "%s: :(%d) session interval %u raised to %u", METHOD_NAME, sessionId,
          dialog->mSessionExpires, floor);
  dialog->mSessionExpires = floor;
}

// Updates the dialog from a request of the peer and restarts the timer. A header that is absent
// leaves the dialog's earlier value in force, so even a request without timer headers arms the
// timer again for a full interval.
void CallSession::HandleSessionExpireRequest(resip::SipMessage* request, CallDialog* dialog) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!request || !dialog) return;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  try {
    // Only ever set here, never cleared: one message listing the option is enough for the rest of
    // the dialog.
    if (Lists(request, resip::h_Supporteds, "timer")) dialog->mPeerSupportsTimer = true;
    if (request->exists(resip::h_SessionExpires)) {
      const resip::ExpiresCategory& se = request->header(resip::h_SessionExpires);
      dialog->mSessionExpires = se.value();
      if (se.exists(resip::p_refresher)) {
        // This side is the UAS of the request.
        dialog->mRefresher = se.param(resip::p_refresher) == "uas";
      } else if (mno == 33) {
        IMS_LOG(2, "%s: [DCM] Default refresher to UAC at UAS", METHOD_NAME);
        dialog->mRefresher = false;
      }
    }
    // Min-SE only grows, so a later, smaller value from the peer cannot lower the floor applied
    // below.
    if (request->exists(resip::h_MinSE) && request->header(resip::h_MinSE).value() > dialog->mMinSE)
      dialog->mMinSE = request->header(resip::h_MinSE).value();
  } catch (const std::exception& e) {
    // Values read before the bad header stay in the dialog, and the timer is still started from
    // them.
    IMS_LOG(1, "%s: :(%d) session timer headers not readable: %s", METHOD_NAME, mSessionId,
            e.what());
  }
  if (mno != 70 && !dialog->mPeerSupportsTimer && profile) {
    // The device keeps the session alive on its own interval.
    dialog->mSessionExpires = static_cast<uint32_t>(std::max(0, profile->mSessionExpires));
    dialog->mRefresher = true;
    if (profile->mMinSE > 0 && static_cast<uint32_t>(profile->mMinSE) > dialog->mMinSE)
      dialog->mMinSE = static_cast<uint32_t>(profile->mMinSE);
  }
  // Must follow all changes to mMinSE, because the floor is computed from it.
  RaiseToFloor(dialog, mSessionId);
  StartRefreshTimer(TimerInterval(*dialog), dialog->mRefresher);
}

// The counterpart for a response to our own request, so the refresher value is read the other way
// round: here "uac" is this side, in HandleSessionExpireRequest it is "uas".
void CallSession::HandleSessionExpireResponse(resip::SipMessage* response, CallDialog* dialog) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!response || !dialog) return;
  try {
    if (Lists(response, resip::h_Supporteds, "timer")) dialog->mPeerSupportsTimer = true;
    if (Lists(response, resip::h_Requires, "timer") && !response->exists(resip::h_SessionExpires)) {
      // The timer option is required but no interval is given, so the session timer is turned off;
      // the 0 passes RaiseToFloor untouched.
      dialog->mSessionExpires = 0;
    } else if (response->exists(resip::h_SessionExpires)) {
      const resip::ExpiresCategory& se = response->header(resip::h_SessionExpires);
      dialog->mSessionExpires = se.value();
      // This side is the UAC of the request answered.
      if (se.exists(resip::p_refresher)) dialog->mRefresher = se.param(resip::p_refresher) == "uac";
      if (response->exists(resip::h_MinSE) &&
          response->header(resip::h_MinSE).value() > dialog->mMinSE)
        dialog->mMinSE = response->header(resip::h_MinSE).value();
    }
    // With mno 121, an Allow list without UPDATE in an answer to an INVITE makes later refreshes
    // use a re-INVITE. A response with no Allow header proves nothing and changes nothing.
    if (GetMno() == 121 && response->exists(resip::h_CSeq) &&
        response->header(resip::h_CSeq).method() == resip::INVITE &&
        response->exists(resip::h_Allows) && !Lists(response, resip::h_Allows, "UPDATE")) {
      IMS_LOG(2, "%s: :(%d) mRefreshUpdate = false", METHOD_NAME, mSessionId);
      mRefreshUpdate = false;
    }
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: :(%d) session timer headers not readable: %s", METHOD_NAME, mSessionId,
            e.what());
  }
  RaiseToFloor(dialog, mSessionId);
  StartRefreshTimer(TimerInterval(*dialog), dialog->mRefresher);
}

// Called at the end of a modification. Without a held refresh it does nothing, so the running
// timer is left as it is.
void CallSession::HandleRefreshEventPending() {
  if (!mPendingRefreshEvent) return;
  IMS_LOG(2, "%s: :(%d) held refresh in %d ms", METHOD_NAME, mSessionId, kPendingRefreshDelayMs);
  // Posted as the refresh timer, so that a new arming or the reset cancels it too.
  const int arg = mPendingRefreshEvent->GetArg();
  // The role was copied to arg first, since the reset destroys the event.
  mPendingRefreshEvent.reset();
  CancelRefreshTimer();
  mRefreshTimerId = PostDelayed(EVENT_REFRESH_TIMER, kPendingRefreshDelayMs, nullptr, arg);
}

bool CallSession::OnRefreshTimerEvent(EventMessage& message) {
  HandleRefreshTimer(message.GetArg() == 1);
  return true;
}

void CallSession::HandleRefreshTimer(bool isRefresher) {
  // The timer has fired, so its id is no longer valid and must not be cancelled later.
  mRefreshTimerId = -1;
  IMS_LOG(2, "%s: :(%d) %s isRefresher(%d)", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          isRefresher);
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  switch (mState) {
    case WAIT_UAC_SESSION:
    case REDIALING:
    case WAIT_RELEASE:
      IMS_LOG(2, "%s: :(%d) Ignore state %d", METHOD_NAME, mSessionId, mState);
      return;
    case WAIT_UAC_MODIFY:
    case WAIT_UAS_MODIFY:
      // A refresh now would collide with the open transaction. It is kept with its role until the
      // modification handlers call HandleRefreshEventPending.
      mPendingRefreshEvent.reset(
          CreateEventMessage(this, EVENT_REFRESH_TIMER, nullptr, isRefresher ? 1 : 0));
      IMS_LOG(2, "%s: :(%d) refresh held during the modification", METHOD_NAME, mSessionId);
      return;
    // The timer armed along with the UPDATE has run out without a 200, so the session counts as
    // expired and the call ends.
    case REFRESHING: {
      IMS_LOG(2, "%s: :(%d) 200OK to UPDATE for session refresh not recvd", METHOD_NAME,
              mSessionId);
      CallEndData::Reason reason("SIP", -1, "Session Expired", 0);
      SendBye(&reason);
      SetState(TERMINATING);
      return;
    }
    case CONNECTED: break;
    default: return;
  }
  if (isRefresher) {
    if (!mRefreshUpdate) {
      CallSetupData setup(-1, mHandle, "", "", "", mOrigSetupNumber, "", mCallType, 0, 0, 0,
                          nullptr, "", "", {}, "", "", false);
      // Set before SendInvite and put back to 0 if that fails, so a refresh that never left does
      // not look like an open modification.
      mModifyType = 9;
      if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(9), &setup, nullptr) != 0) {
        IMS_LOG(1, "%s: :(%d) refresh re-INVITE not sent", METHOD_NAME, mSessionId);
        mModifyType = 0;
        return;
      }
      mInitialLocalSdp.reset();
      // The answer then runs through OnSip_WaitUacModify like any other re-INVITE of ours, with no
      // new host request behind it.
      SetState(WAIT_UAC_MODIFY);
      return;
    }
    if (!mSessionDialog || !profile || !profile->mCallMsgCreator) return;
    // A new request inside a dialog needs a higher CSeq than the last one, so the number is raised
    // before the UPDATE is built from the dialog.
    mSessionDialog->IncreaseLocalCSeq();
    resip::SipMessage update;
    if (profile->mCallMsgCreator->MakeUpdate(&update, nullptr, mSessionDialog, nullptr) != 0) {
      IMS_LOG(1, "%s: :(%d) refresh UPDATE not built", METHOD_NAME, mSessionId);
      return;
    }
    SendSipMsg(update);
    SetState(REFRESHING);
    // The same timer guards the UPDATE: it fires in REFRESHING when no 200 came.
    StartRefreshTimer(TimerInterval(*mSessionDialog), mSessionDialog->mRefresher);
    return;
  }
  // Reached when the peer was to refresh and did not. Operators not listed get a BYE without a
  // reason, as the pointer stays null.
  std::unique_ptr<CallEndData::Reason> reason;
  if (mno == 3 || mno == 54 || mno == 15) {
    IMS_LOG(2, "%s: :(%d) DIZ/RJIL/USC Set Reason Session Expired", METHOD_NAME, mSessionId);
    reason = std::make_unique<CallEndData::Reason>("SIP", -1, "Session Expired", 0);
  } else if (profile && profile->IsKoreaOperator()) {
    IMS_LOG(2, "%s: :(%d) KOR Set Reason Session Expired", METHOD_NAME, mSessionId);
    reason = std::make_unique<CallEndData::Reason>("SIP", 103, "Session-Expire",
                                                   std::vector<std::string>{"fc=9602"}, 0);
  } else if (mno == 12) {
    IMS_LOG(2, "%s:  BMC Set Reason Session Expired", METHOD_NAME);
    reason = std::make_unique<CallEndData::Reason>("SIP", -1, "Session-Expired", 0);
  }
  SendBye(reason.get());
  SetState(TERMINATING);
}
