// The timers that guard single transactions of a call: the retransmission of reliable
// provisional and 2xx responses with their give-up, the deferred ringing, the 100 Trying, the
// incoming set-up guard and the emergency wait for a cancelled INVITE; and the loss of the
// call's TCP connection.
#include <algorithm>
#include <limits>
#include <memory>

#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "call/CallDialog.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace {
constexpr int k100TryingDelayMs = 70;
constexpr int kMtCallSetupDelayMs = 80000;
constexpr int kEccWaitCancelDelayMs = 2000;
constexpr int kConnectionResetByPeer = 104;
// Fallback T1 for StartCancelGuard when there is no profile or its mTimer1 is zero; the guard then
// runs 64 * 500 = 32000 ms.
constexpr long long kDefaultT1Ms = 500;

// Matches on the CSeq method and the Call-ID alone, not on the CSeq number or the branch, so an
// answer to a re-INVITE with the same Call-ID matches too. A null invite matches nothing.
bool IsInviteResponseOf(const resip::SipMessage& msg, const resip::SipMessage* invite) {
  if (!invite || !msg.isResponse() || !msg.exists(resip::h_CSeq) ||
      msg.header(resip::h_CSeq).method() != resip::INVITE || !msg.exists(resip::h_CallId) ||
      !invite->exists(resip::h_CallId))
    return false;
  return msg.header(resip::h_CallId) == invite->header(resip::h_CallId);
}
}  // namespace

// Remembers the last INVITE response sent for each status code. StartRetransmissionTimer looks it
// up there, so a response has to be kept before its timer starts, or there is nothing to repeat.
void CallSession::KeepSentInviteResponse(const resip::SipMessage& msg) {
  // An outgoing call passes as well once it has an mUas, because it may then be answering a
  // re-INVITE.
  if (!mIsIncomingCall && !mUas) return;
  try {
    if (!IsInviteResponseOf(msg, mInviteMsg.get())) return;
    const int code = msg.header(resip::h_StatusLine).statusCode();
    // A 100 is not repeated by these timers, so it is not kept.
    if (code <= 100) return;
    mSentInviteResps[code] = std::make_unique<resip::SipMessage>(msg);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) response not kept", METHOD_NAME, mSessionId);
  }
}

// Arms the next resend of a response. An interval equal to mTimer1 marks the first transmission,
// and just then the message is copied and the give-up started; the doubled intervals that
// HandleRetransmissionTimer passes return early and leave the running give-up alone.
void CallSession::StartRetransmissionTimer(int code, int intervalMs) {
  IMS_LOG(2, "%s: :(%d) Start %d Retransmission - interval : %d", METHOD_NAME, mSessionId, code,
          intervalMs);
  CancelRetransmissionTimer(code, false);
  const int id = PostDelayed(EVENT_RETRANSMISSION_TIMER, intervalMs, nullptr, code);
  // The interval is stored beside the identifier because the timer event brings back the code
  // alone, and the handler needs the old interval to double it. An identifier of -1 means no timer
  // was armed, so no entry is made.
  if (id != -1) mRetransTimers[code] = {id, intervalMs};
  ImsUserProfile* profile = GetUserProfile();
  // 491 stops here because its timer leads to a new re-INVITE and not to a stored response.
  if (code == 491 || !profile || intervalMs != static_cast<int>(profile->mTimer1)) return;

  // The first transmission: what went out is what every retransmission repeats.
  auto sent = mSentInviteResps.find(code);
  // The copy is separate from mSentInviteResps, where a later response with the same code replaces
  // the entry. If nothing was kept, an old copy is erased so that a response from an earlier
  // transaction is not repeated.
  if (sent != mSentInviteResps.end() && sent->second)
    mRetransMsgs[code] = std::make_unique<resip::SipMessage>(*sent->second);
  else
    mRetransMsgs.erase(code);

  // The give-up runs beside the resends. For a 183 with mTimer1 at 500 and a give-up of 10000,
  // resends go out at 500, 1500, 3500 and 7500 ms; the next would be due at 15500, after the end.
  // With 64 * T1 the same mTimer1 gives 32000 ms.
  int giveUp;
  const unsigned t1 = profile->mTimer1;
  if (code == 200)
    giveUp = profile->IsKoreaOperator() ? static_cast<int>(profile->mTimerH)
                                        : static_cast<int>(64 * t1);
  else if (code == 183)
    giveUp = GetMno() == 2 ? 15000 : 10000;
  else
    giveUp = static_cast<int>(64 * t1);
  // A restart with the first interval starts the give-up anew: the old one would end the new
  // transmission early.
  auto running = mRetransMaxTimers.find(code);
  if (running != mRetransMaxTimers.end()) {
    CancelTimer(running->second);
    mRetransMaxTimers.erase(running);
  }
  const int maxId = PostDelayed(EVENT_RETRANSMISSION_MAX_TIMER, giveUp, nullptr, code);
  if (maxId != -1) mRetransMaxTimers[code] = maxId;
}

// One link of the resend chain: it sends the stored copy, then arms the next timer with twice the
// interval. The chain ends when the entry is cancelled, the give-up fires or there is nothing to
// send.
void CallSession::HandleRetransmissionTimer(int code) {
  auto entry = mRetransTimers.find(code);
  // No entry means the timer was cancelled while its event was already on the way, so the event is
  // dropped.
  if (entry == mRetransTimers.end()) return;
  const int interval = entry->second.second;
  mRetransTimers.erase(entry);  // fired: its identifier is spent
  IMS_LOG(2, "%s: :(%d) try %d re-transmission", METHOD_NAME, mSessionId, code);
  if (code == 491) {
    HandleRetransmissionReinvite();
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !mUas) return;
  auto stored = mRetransMsgs.find(code);
  if (stored == mRetransMsgs.end() || !stored->second) {
    IMS_LOG(1, "%s: :(%d) no first %d to resend", METHOD_NAME, mSessionId, code);
    return;
  }
  mUas->SendInviteResp(code, "", mCallType, mUas->mNoOfferInInvite, stored->second.get());
  unsigned next = 2u * static_cast<unsigned>(interval);
  // The cap applies to 200 alone. With mTimer1 at 500 and mTimer2 at 4000 the intervals are 500,
  // 1000, 2000, 4000, 4000, while other codes go on doubling.
  if (code == 200) next = std::min(next, profile->mTimer2);
  StartRetransmissionTimer(code, static_cast<int>(next));
}

// Reached when the peer did not react to the repeated response in time. An unconfirmed 180 or 183
// ends the set-up with a 500, an unconfirmed 200 ends the call with a BYE, and for other codes
// just the resending stops.
void CallSession::HandleRetransmissionMaxTimeout(int code) {
  auto entry = mRetransMaxTimers.find(code);
  if (entry == mRetransMaxTimers.end() || !mUas) return;
  mRetransMaxTimers.erase(entry);  // fired
  IMS_LOG(2, "%s: :(%d) %d re-transmission timeout", METHOD_NAME, mSessionId, code);
  CancelRetransmissionTimer(code, true);
  mRetransMsgs.erase(code);
  ImsUserProfile* profile = GetUserProfile();
  if (code == 180 || code == 183) {
    // The 500 goes out through mUas, so it must be sent before ClearUas.
    mUas->SendInviteResp(500, "", 0, false, nullptr);
    ClearUas();
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
    return;
  }
  if (code != 200) return;
  if (GetMno() == 54) {
    IMS_LOG(2, "%s: :(%d) RJIL Set ReasonServer Internal Error, no ACK for Re-Invite's 200 OK",
            METHOD_NAME, mSessionId);
    CallEndData::Reason reason("SIP", -1, "Server Internal Error", 0);
    SendBye(&reason);
  } else {
    SendBye(nullptr);
  }
  // For a Korean operator the end is reported at once, without waiting for the answer to the BYE.
  // Otherwise the session stays in TERMINATING and no end is reported here.
  if (profile && profile->IsKoreaOperator()) {
    ClearUas();
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
  } else {
    SetState(TERMINATING);
  }
}

// A restart replaces the pending timer, so one session has at most one deferred ringing
// outstanding.
void CallSession::Start18XRingingTimer(long ms) {
  Cancel18XRingingTimer();
  m18xRingingTimerId = PostDelayed(EVENT_18X_RINGING_TIMER, static_cast<int>(ms));
}

void CallSession::Cancel18XRingingTimer() { CancelTimer(m18xRingingTimerId); }

void CallSession::Start100TryingTimer() {
  CancelTimer(m100TryingTimerId);
  m100TryingTimerId = PostDelayed(EVENT_100_TRYING_TIMER, k100TryingDelayMs, nullptr, mSessionId);
}

void CallSession::Handle100TryingTimer() {
  // The transaction layer sends the 100 of a new INVITE: nothing is left to do.
  m100TryingTimerId = -1;
}

// Guards an incoming call for 80 seconds from the latest start; starting again moves the deadline.
void CallSession::StartMtCallSetupTimer() {
  CancelTimer(mMtCallSetupTimerId);
  mMtCallSetupTimerId =
      PostDelayed(EVENT_MT_CALL_SETUP_TIMER, kMtCallSetupDelayMs, nullptr, mSessionId);
}

void CallSession::HandleMtCallSetupTimer() {
  mMtCallSetupTimerId = -1;
  // Without an mUas there is no incoming transaction left to refuse, so a late event changes
  // nothing.
  if (!mUas) return;
  IMS_LOG(2, "%s: :(%d) incoming call not answered in time", METHOD_NAME, mSessionId);
  mUas->SendInviteResp(500, "", 0, false, nullptr);
  ClearUas();
  NotifyStatusChanged(11, 0, "", nullptr, "", 0);
  SetState(IDLE);
}

void CallSession::StartECCWaitCancelTimer() {
  CancelTimer(mECCWaitCancelTimerId);
  mECCWaitCancelTimerId =
      PostDelayed(EVENT_ECC_WAIT_CANCEL_TIMER, kEccWaitCancelDelayMs, nullptr, mSessionId);
}

void CallSession::CancelECCWaitCancelTimer() { CancelTimer(mECCWaitCancelTimerId); }

// Acts without looking at the state, so whoever sees the cancelled INVITE finish must call
// CancelECCWaitCancelTimer first, or the session is cleared and reported as ended here.
void CallSession::HandleECCWaitCancelTimer() {
  mECCWaitCancelTimerId = -1;
  IMS_LOG(2, "%s: :(%d) no final response to the cancelled INVITE", METHOD_NAME, mSessionId);
  ClearAllUac();
  NotifyStatusChanged(11, 0, "", nullptr, "", 0);
  SetState(IDLE);
}

void CallSession::StartCancelGuard() {
  // One INVITE, one guard: a second CANCEL of it does not push the deadline back.
  if (mCancelGuardTimerId != -1) return;
  ImsUserProfile* profile = GetUserProfile();
  const long long t1 = profile && profile->mTimer1 ? profile->mTimer1 : kDefaultT1Ms;
  // The product is formed in long long and clamped, because 64 * T1 no longer fits an int once T1
  // exceeds 33554431 ms.
  mCancelGuardTimerId =
      PostDelayed(EVENT_CANCEL_GUARD_TIMER, static_cast<int>(std::min<long long>(64 * t1, std::numeric_limits<int>::max())));
}

void CallSession::HandleCancelGuard() {
  mCancelGuardTimerId = -1;
  // In another state the INVITE has already found its end, and the late guard must not tear down
  // what followed.
  if (mState != WAIT_UAC_SESSION && mState != WAIT_CANCEL) return;
  IMS_LOG(1, "%s: :(%d) no final response to the cancelled INVITE: call ended", METHOD_NAME,
          mSessionId);
  // The emergency timer may still be pending; left running, it would clear the session and report
  // status 11 a second time.
  CancelECCWaitCancelTimer();
  ClearAllUac();
  // A carrier's fall-back may have reported the end with the CANCEL already.
  if (mCallStatus != 11) NotifyStatusChanged(11, 710, "Timer CleanUp", nullptr, "", 0);
  SetState(IDLE);
  if (CallManager* manager = GetCallManager()) manager->DoStopLocalRingBackTone(nullptr);
}

// Reacts to a lost connection in one of two ways: for some operators the initial INVITE is sent
// again, once; otherwise the call ends with the error code the profile sets for the client or
// server side. States outside the four waiting ones ignore the loss.
void CallSession::OnTcpReset(resip::ConnectionTerminated* notice) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mUas) {
    IMS_LOG(2, "%s: :(%d) mCallStatus : %d", METHOD_NAME, mSessionId, mCallStatus);
    IMS_LOG(2, "%s: :(%d) mCallType : %d", METHOD_NAME, mSessionId, mCallType);
    IMS_LOG(2, "%s: :(%d) mModifyType : %d", METHOD_NAME, mSessionId, mModifyType);
    IMS_LOG(2, "%s: :(%d) Uas subState : %d", METHOD_NAME, mSessionId, mUas->GetState());
  }
  UserAgentManager* uaMgr = mRoot ? mRoot->GetUserAgentManager() : nullptr;
  ImsUserProfile* profile = GetUserProfile();
  if (!notice || !uaMgr || !profile) return;
  // The notice names a flow and not a call, so the flow's profile is looked up and compared by
  // handle with the session's own. A loss on another registration's connection does not touch this
  // call.
  ImsUserProfile* owner = uaMgr->GetUserProfile(notice->getFlow(), "");
  int reason = -1;
  switch (mState) {
    case WAIT_UAC_SESSION:
    case WAIT_UAC_MODIFY: reason = profile->mTcpRstUacErrorcode; break;
    case WAIT_UAS_SESSION:
    case WAIT_UAS_MODIFY: reason = profile->mTcpRstUasErrorcode; break;
    default: reason = -1; break;
  }
  if (!owner || owner->mHandle != profile->mHandle || reason == -1 || reason == 0 ||
      notice->getFailureSubCode() != kConnectionResetByPeer)
    return;
  const int mno = GetMno();
  if (mno == 41 || mno == 113 || mno == 53) {
    // These operators react just while the first INVITE is unanswered, with no client session yet;
    // after that the reset leaves the call as it is.
    if (mState != WAIT_UAC_SESSION || !mUacList.empty()) return;
    // mTcpResetHandled limits this to one repeat. A second reset falls through to the error report
    // below.
    if (mInviteMsg && !mTcpResetHandled) {
      DoAbandonClientTransaction();
      // A new transaction of the same call: fresh branch and the next CSeq, same Call-ID and
      // tags; the abandoned transaction's branch must not be reused.
      auto invite = std::make_unique<resip::SipMessage>(*mInviteMsg);
      if (invite->exists(resip::h_Vias) && !invite->header(resip::h_Vias).empty())
        invite->header(resip::h_Vias).front().param(resip::p_branch).reset(
            resip::Helper::computeUniqueBranch());
      const unsigned cseq = invite->header(resip::h_CSeq).sequence() + 1;
      invite->header(resip::h_CSeq).sequence() = cseq;
      // The dialogs must not lag behind the INVITE: if it goes out with CSeq 2, the next
      // IncreaseLocalCSeq has to give 3. A dialog that is already further on is not set back.
      for (CallDialog* dialog : {mSessionDialog, mDialog})
        if (dialog && dialog->GetLocalCSeq() < cseq) dialog->SetLocalCSeq(cseq);
      mInviteMsg = std::move(invite);
      SendSipMsg(*mInviteMsg);
      mTcpResetHandled = true;
      IMS_LOG(2, "%s: :(%d) INVITE sent again after TCP reset", METHOD_NAME, mSessionId);
      return;
    }
  }
  NotifyStatusChanged(11, reason, "TCP Connection Error", nullptr, "", 0);
  SetState(IDLE);
}

bool CallSession::OnTcpResetEvent(EventMessage& message) {
  OnTcpReset(GetConnMessage(message.GetOwnedPayload() ? message.GetOwnedPayload()
                                                      : message.GetPayload()));
  return true;
}

bool CallSession::OnRetransmissionTimerEvent(EventMessage& message) {
  // The argument is the response code that StartRetransmissionTimer gave to PostDelayed, which is
  // how one event type serves several codes at once.
  HandleRetransmissionTimer(message.GetArg());
  return true;
}

bool CallSession::OnRetransmissionMaxTimerEvent(EventMessage& message) {
  HandleRetransmissionMaxTimeout(message.GetArg());
  return true;
}

bool CallSession::On100TryingTimerEvent(EventMessage&) {
  Handle100TryingTimer();
  return true;
}

bool CallSession::OnMtCallSetupTimerEvent(EventMessage&) {
  HandleMtCallSetupTimer();
  return true;
}

bool CallSession::OnECCWaitCancelTimerEvent(EventMessage&) {
  HandleECCWaitCancelTimer();
  return true;
}

bool CallSession::OnCancelGuardTimerEvent(EventMessage&) {
  HandleCancelGuard();
  return true;
}
