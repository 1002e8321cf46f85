// The dedicated bearers of a call: the modem's bearer reports turned into the QoS state the
// precondition lines of the call legs need, the bearer wait timers and the host's bearer
// reports.
#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "media/AudioEventData.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "ua/ImsUserProfile.h"

namespace {

// These three values index mDbrTimerId, so each medium has a wait timer of its own that can be
// started and cancelled without touching the others.
constexpr int kVoiceTimer = 0;
constexpr int kVideoTimer = 1;
constexpr int kTextTimer = 2;

// True when a single filter pins the local port or the remote port exactly. Both ends of the range
// must equal the port: with local port 50000, a filter 50000-50000 matches and 50000-50010 does
// not. Port 0 stands for no known port and is skipped, so two zero ports never match.
bool Covers(const DedicatedBearerData& record, int localPort, int remotePort) {
  for (const auto& f : record.mFilters) {
    if (localPort != 0 && f.mLocalPortStart == localPort && f.mLocalPortEnd == localPort)
      return true;
    if (remotePort != 0 && f.mRemotePortStart == remotePort && f.mRemotePortEnd == remotePort)
      return true;
  }
  return false;
}

// The trailing semicolon is part of the match, so an access string holding "IEEE-802.11a;" does
// not count here. Without a profile the answer is false.
bool OnWifi(const ImsUserProfile* profile) {
  return profile && profile->mCurPani.find("IEEE-802.11;") != std::string::npos;
}

}  // namespace

void CallSession::AddMediaEventRows(std::map<int, EventHandler>& table) {
  table[EVENT_DEDICATED_BEARER] = &CallSession::OnDedicatedBearerEvent;
  table[EVENT_UPDATE_AUDIO_INTERFACE] = &CallSession::OnUpdateAudioInterfaceEvent;
  table[EVENT_DBR_TIMER] = &CallSession::OnDbrTimerEvent;
  table[EVENT_DBR_REESTABLISH_TIMER] = &CallSession::OnDbrReEstablishTimerEvent;
}

bool CallSession::OnDedicatedBearerEvent(EventMessage& message) {
  // An owned payload takes precedence over a borrowed one. The dynamic_cast then turns a missing
  // payload or one of another type into null, and such an event is dropped but still reported as
  // handled.
  Object* payload = message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload();
  if (auto* record = dynamic_cast<DedicatedBearerData*>(payload)) OnDedicatedBearer(record);
  return true;
}

bool CallSession::OnDbrTimerEvent(EventMessage& message) {
  // The argument is the media type StartDbrTimer passed to PostDelayed, and it tells which
  // medium's wait ran out.
  HandleDbrTimer(static_cast<CallType>(message.GetArg()));
  return true;
}

bool CallSession::OnDbrReEstablishTimerEvent(EventMessage& message) {
  Object* payload = message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload();
  HandleDbrReEstablishTimer(dynamic_cast<DedicatedBearerData*>(payload),
                            static_cast<CallType>(message.GetArg()));
  return true;
}

void CallSession::OnDedicatedBearer(DedicatedBearerData* record) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !record) return;
  // CheckRttMediaTypeByDbr writes this only when it returns the real-time-text type, and it is
  // read below only for that type, so the -1 is not sent to the host.
  int textState = -1;
  // Bearers of other PDNs are not the call's.
  if (record->mPdnType != profile->mPdn) return;

  // The QCI picks the stored record to refresh and the medium to act on. QCI 1 fills the voice and
  // the text record alike; 2, 7, 8 and 9 fill the video record; any other value is ignored unless
  // the call is a real-time-text call, which treats it as voice without storing it.
  int medium = 0;
  switch (record->mQci) {
    case 1:
      IMS_LOG(2, "%s: :(%d) update voice dbr data. mVoiceNwkBearerId(%d) new bid(%d)", METHOD_NAME,
              mSessionId, mVoiceNwkBearerId, record->mBearerId);
      // This test must come before the copies. With bearer 5 remembered, a state 3 report for
      // bearer 6 returns here, so the stored voice and text records keep describing bearer 5 and
      // the host hears nothing.
      if ((profile->IsChinaOperator() || profile->IsTmobile()) && record->mState == 3 &&
          record->mBearerId != mVoiceNwkBearerId) {
        IMS_LOG(2, "%s: deleted NW bearer Id not same as the added Id, Not notify to FW",
                METHOD_NAME);
        return;
      }
      *mVoiceDbr = *record;
      *mTextDbr = *record;
      // Here only the first active bearer outside IDLE is remembered, because the id must still be
      // -1. In the branch below, each state 1 report replaces the remembered id.
      if (profile->IsTmobile() && mVoiceNwkBearerId == -1 && mState != IDLE &&
          record->IsActive()) {
        IMS_LOG(1, "%s: allocated bearer id: %d %d", METHOD_NAME, record->mBearerId,
                record->mState);
        mVoiceNwkBearerId = record->mBearerId;
      } else if (profile->IsChinaOperator() && record->mState == 1) {
        IMS_LOG(2, "%s: allocated bearer id: %d", METHOD_NAME, record->mBearerId);
        mVoiceNwkBearerId = record->mBearerId;
      }
      medium = IMS_CALL_TYPE_VOICE;
      break;
    case 2:
    case 7:
    case 8:
    case 9:
      IMS_LOG(2, "%s: :(%d) update video dbr data", METHOD_NAME, mSessionId);
      *mVideoDbr = *record;
      medium = IMS_CALL_TYPE_VIDEO;
      break;
    default:
      if (!IsRttCallType(mCallType)) {
        IMS_LOG(2, "%s: :(%d) not suitable QCI(%d)", METHOD_NAME, mSessionId, record->mQci);
        return;
      }
      medium = IMS_CALL_TYPE_VOICE;
      break;
  }

  IMS_LOG(2, "%s: RTT : mModifyType %d", METHOD_NAME, mModifyType);
  if (mUas) IMS_LOG(2, "%s: RTT : mUas->mRequestedCallType %d", METHOD_NAME, mUas->mRequestedCallType);

  const int mno = static_cast<int>(profile->mMno);
  if (mno == 2) {
    // Any one of three signs is enough: the current call type, the type requested on the incoming
    // leg, or a pending modify type of 8. Text can thus be recognised before mCallType itself has
    // changed.
    const bool rtt = IsRttCallType(mCallType) || (mUas && IsRttCallType(mUas->mRequestedCallType)) ||
                     mModifyType == 8;
    if (rtt) {
      IMS_LOG(2, "%s: RTT mediaType : mediaType %d", METHOD_NAME, medium);
      for (CallUacSession* uac : mUacList)
        medium = CheckRttMediaTypeByDbr(record, uac->GetDialog(), &textState);
      if (mUas) medium = CheckRttMediaTypeByDbr(record, mUas->GetDialog(), &textState);
      // Asked only if no leg has claimed the record as text. A successful check changes
      // mRttNwkBearerId, so repeating it for the same record would give the voice type and lose
      // the result.
      if (mSessionDialog && !IsRttCallType(medium))
        medium = CheckRttMediaTypeByDbr(record, mSessionDialog, &textState);
    } else if (mSessionDialog) {
      const int localPort =
          mSessionDialog->GetLocalSdp() ? mTextSession.GetRtpPort(*mSessionDialog->GetLocalSdp()) : 0;
      const int remotePort = mSessionDialog->GetRemoteSdp()
                                 ? mTextSession.GetRtpPort(*mSessionDialog->GetRemoteSdp())
                                 : 0;
      // Outside a text call, the remembered text bearer is forgotten as soon as a report arrives
      // whose filters match neither text port. A missing SDP gives port 0, which matches nothing
      // and so also clears the id.
      if (!Covers(*record, localPort, remotePort) && mRttNwkBearerId != -1) {
        mRttNwkBearerId = -1;
        IMS_LOG(2, "%s: mRttNwkBearerId is initialized", METHOD_NAME);
      }
    } else {
      IMS_LOG(2, "%s: mSessionDialog is null", METHOD_NAME);
    }
  }

  if (mno == 9) {
    if (record->mState == 3 && (mState == WAIT_UAC_SESSION || mState == WAIT_UAS_SESSION)) {
      // A bearer lost during set-up may come back at once; the host hears only if it does not.
      StartDbrReEstablishTimer(record, 300, static_cast<CallType>(medium));
      return;
    }
    // The bearer came back within the 300 ms wait. The host was never told of the loss, so it is
    // not told of the return either.
    if (record->mState == 1 && mDbrReEstablishTimerId != -1) {
      CancelDbrReEstablishTimer();
      return;
    }
  }

  int qci = record->mQci;
  int state = record->mState;
  // A text change goes to the host as QCI 5 with the text state in place of the record's own
  // values. For example, a QCI 1 record in state 2 whose filters no longer hold the text port is
  // sent as QCI 5, state 3, while the voice bearer lives on.
  if (mno == 2 && IsRttCallType(medium)) {
    qci = 5;
    state = textState;
    IMS_LOG(2, "%s: modify RTT DBR type : %d, state : %d", METHOD_NAME, qci, state);
  }
  DedicatedBearerEvent event(10016, mHandle, mSessionId, qci, state);
  OnNotify(&event);

  // An inactive record ends here, after the host has been told: the wait timers keep running and
  // the legs' precondition flags are not recomputed.
  if (!record->IsActive()) return;
  const CallType m = static_cast<CallType>(medium);
  CancelDbrTimer(m);
  // UpdateQos has to run first, since it sets the flag that IsLocalPrecondMet is expected to
  // reflect. Legs without a dialog are passed over.
  for (CallUacSession* uac : mUacList) {
    UpdateQos(uac->GetDialog(), m);
    if (uac->GetDialog() && uac->GetDialog()->IsLocalPrecondMet(m)) {
      IMS_LOG(2, "%s: :Uac(%d) isLocalPrecondMet : true, mediaType : %d", METHOD_NAME, mSessionId,
              medium);
      uac->OnLocalPrecondMet(m, record->mState);
    }
  }
  if (mUas) {
    UpdateQos(mUas->GetDialog(), m);
    if (mUas->GetDialog() && mUas->GetDialog()->IsLocalPrecondMet(m)) {
      IMS_LOG(2, "%s: :Uas(%d) isLocalPrecondMet : true, mediaType : %d", METHOD_NAME, mSessionId,
              medium);
      mUas->OnLocalPrecondMet(m);
    }
  }
}

// Tells whether this report starts or ends the text flow, with mRttNwkBearerId as the memory
// between reports. Matching ports with an active bearer and no remembered id give state 1; a later
// report without those ports, in state 2 or 3, gives state 3 and clears the id. Everything else
// returns voice and leaves the state output unwritten. The call has side effects, so the order and
// number of calls per record matter.
CallType CallSession::CheckRttMediaTypeByDbr(DedicatedBearerData* record, CallDialog* dialog,
                                             int* state) {
  if (!dialog || !record) {
    IMS_LOG(2, "%s: dialog is null", METHOD_NAME);
    return IMS_CALL_TYPE_VOICE;
  }
  const int localPort = dialog->GetLocalSdp() ? mTextSession.GetRtpPort(*dialog->GetLocalSdp()) : 0;
  const int remotePort =
      dialog->GetRemoteSdp() ? mTextSession.GetRtpPort(*dialog->GetRemoteSdp()) : 0;
  IMS_LOG(2, "%s: CheckRttMediaTypeByDbr: remote text port : %d, local text port : %d",
          METHOD_NAME, remotePort, localPort);
  if (Covers(*record, localPort, remotePort)) {
    // Only the first active match counts as a start. A further report that still holds the text
    // ports is taken as a plain voice update.
    if (mRttNwkBearerId == -1 && record->IsActive()) {
      mRttNwkBearerId = record->mBearerId;
      if (state) *state = 1;
      return IMS_CALL_TYPE_RTT_VOICE;
    }
    return IMS_CALL_TYPE_VOICE;
  }
  // The text flow left the bearer.
  if (mRttNwkBearerId != -1 && (record->mState == 2 || record->mState == 3)) {
    if (state) *state = 3;
    mRttNwkBearerId = -1;
    return IMS_CALL_TYPE_RTT_VOICE;
  }
  return IMS_CALL_TYPE_VOICE;
}

void CallSession::UpdateQos(CallDialog* dialog, CallType mediaType) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  // Tested ahead of the records, because on this access the flags must be true even when no bearer
  // was ever reported; otherwise the legs would wait for one.
  if (OnWifi(profile) && dialog) {
    // Wi-Fi access has no dedicated bearers.
    dialog->mVoiceLocalPrecondMet = true;
    dialog->mVideoLocalPrecondMet = true;
    dialog->mTextLocalPrecondMet = true;
    IMS_LOG(2, "%s: : set all type of Qos as enabled for vowifi call session and skip UpdateQos.",
            METHOD_NAME);
    return;
  }
  if (!dialog) {
    IMS_LOG(1, "%s: :(%d) dialog is nullptr skip", METHOD_NAME, mSessionId);
    return;
  }
  // Only the media values 1, 2 and 14 select a record. Any other value, or a record that does not
  // exist, leaves the dialog's flags as they were.
  const DedicatedBearerData* record = nullptr;
  switch (static_cast<int>(mediaType)) {
    case 14:
      record = mTextDbr.get();
      // Evaluating text in a call that is not a text call also forgets the text bearer, so that a
      // later upgrade to text can be recognised as a new start.
      if (!IsRttCallType(mCallType)) mRttNwkBearerId = -1;
      break;
    case 2: record = mVideoDbr.get(); break;
    case 1: record = mVoiceDbr.get(); break;
    default: break;
  }
  if (!record) {
    IMS_LOG(1, "%s: :(%d) not suitable mediaType %d", METHOD_NAME, mSessionId, mediaType);
    return;
  }
  // For this operator value video does not wait for its bearer: the flag becomes true whatever the
  // stored video record says.
  if (GetMno() == 2 && mediaType == IMS_CALL_TYPE_VIDEO &&
      (!profile || profile->mCurPani.find("IEEE-802.11") == std::string::npos)) {
    IMS_LOG(2, "%s: :(%d) Fake Video DBR ON for TMO Video Call", METHOD_NAME, mSessionId);
    dialog->mVideoLocalPrecondMet = true;
    return;
  }
  const bool enabled = record->IsActive();
  IMS_LOG(2, "%s: :(%d) not support TFT QCI:%d %s", METHOD_NAME, mSessionId, record->mQci,
          enabled ? "enabled" : "disabled");
  switch (static_cast<int>(mediaType)) {
    case 1: dialog->mVoiceLocalPrecondMet = enabled; break;
    case 2: dialog->mVideoLocalPrecondMet = enabled; break;
    // Reached only for media value 14, since other values have already returned for lack of a
    // record.
    default: dialog->mTextLocalPrecondMet = enabled; break;
  }
}

void CallSession::UpdateQos(CallDialog* dialog) {
  UpdateQos(dialog, IMS_CALL_TYPE_VOICE);
  UpdateQos(dialog, IMS_CALL_TYPE_VIDEO);
  UpdateQos(dialog, IMS_CALL_TYPE_RTT_VOICE);
}

namespace {

// The wait timer of a medium: voice for 1, video for 2, text for a real-time-text type.
int TimerIndex(int mediaType) {
  if (mediaType == IMS_CALL_TYPE_VOICE) return kVoiceTimer;
  if (mediaType == IMS_CALL_TYPE_VIDEO) return kVideoTimer;
  if (mediaType >= 14 && mediaType <= 19) return kTextTimer;
  return -1;
}

}  // namespace

// Returns true only when a timer was really posted, so a caller can tell a running wait from no
// wait at all.
bool CallSession::StartDbrTimer(int delayMs, int mediaType) {
  const int index = TimerIndex(mediaType);
  IMS_LOG(2, "%s: :(%d) %s callType=%d", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          mediaType);
  // No wait configured: an immediate expiry would cancel the call.
  if (delayMs == 0) {
    IMS_LOG(2, "%s: : not support DBR Timer", METHOD_NAME);
    return false;
  }
  ImsUserProfile* profile = GetUserProfile();
  // Wi-Fi skips the wait only if the profile asks for this check; without the setting the timer
  // starts there too.
  if (profile && profile->mDbrWifiCheck &&
      profile->mCurPani.find("IEEE-802.11;") != std::string::npos) {
    IMS_LOG(2, "%s: : is not required for Vowifi call Session.", METHOD_NAME);
    return false;
  }
  CancelRefreshTimer();
  if (index < 0) return false;
  // At most one wait runs per medium, so a restart replaces the earlier one and counts the full
  // delay again.
  CancelTimer(mDbrTimerId[index]);
  mDbrTimerId[index] = PostDelayed(EVENT_DBR_TIMER, delayMs, nullptr, mediaType);
  return true;
}

void CallSession::StartDbrReEstablishTimer(DedicatedBearerData* record, long delayMs,
                                           CallType mediaType) {
  IMS_LOG(2, "%s: :(%d) StartDbrReEstablishTimer %s", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str());
  // A second loss during the wait restarts it with the newer record, so only the latest loss can
  // reach the host.
  CancelTimer(mDbrReEstablishTimerId);
  // The event keeps its own copy of the record until it is handled or cancelled.
  mDbrReEstablishTimerId = PostDelayed(EVENT_DBR_REESTABLISH_TIMER, static_cast<int>(delayMs),
                                       record ? new DedicatedBearerData(*record) : nullptr,
                                       mediaType);
}

void CallSession::CancelDbrTimer(CallType mediaType) {
  const int index = TimerIndex(mediaType);
  if (index < 0) return;
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  CancelTimer(mDbrTimerId[index]);
}

// Expiry of a bearer wait. Outgoing legs decide through onDbrTimeout whether the call must fall
// back; the incoming leg decides whether the session is cleared. In states other than the four
// set-up and modify states the expiry has no effect beyond clearing the timer id.
void CallSession::HandleDbrTimer(CallType mediaType) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  const int index = TimerIndex(mediaType);
  // The timer has fired, so its id is dropped before anything below can start or cancel a timer
  // for this medium.
  if (index >= 0) mDbrTimerId[index] = -1;
  const int mno = GetMno();
  auto fallback = [this, mno] {
    CallManager* manager = GetCallManager();
    // With two or more active calls on this handle, the status goes out with code 0 and no reason
    // text instead of the 503 that announces the fallback.
    if (mno == 2 && manager && manager->GetActiveCallCount(mHandle) >= 2)
      NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    else
      NotifyStatusChanged(11, 503, "DBR Timeout - CSFB", nullptr, "", 0);
  };
  switch (mState) {
    case WAIT_UAC_SESSION:
    case WAIT_UAC_MODIFY: {
      bool fallBack = false;
      // Every outgoing leg is told, even after one has asked for fallback, since each handles the
      // timeout itself. The host is still notified only once.
      for (CallUacSession* uac : mUacList)
        if (uac->onDbrTimeout(mediaType)) fallBack = true;
      // For other operator values the legs' own handling is all that happens.
      if (mno != 2 && mno != 9) break;
      // No outgoing leg exists yet to react to the timeout, so the session itself is cancelled and
      // moved to WAIT_CANCEL before the host is notified.
      if (mUacList.empty()) {
        IMS_LOG(2,
                "%s: :(%d) DBR timeout without UAC creation, cancel this session and CSFB for TMO",
                METHOD_NAME, mSessionId);
        SendCancel(nullptr);
        SetState(WAIT_CANCEL);
        fallback();
      } else if (fallBack) {
        fallback();
      }
      break;
    }
    case WAIT_UAS_SESSION:
    case WAIT_UAS_MODIFY:
      if (mUas && mUas->onDbrTimeout(mediaType)) {
        IMS_LOG(2, "%s: :(%d) UAS DBR timeout, need to clear session ", METHOD_NAME, mSessionId);
        NotifyStatusChanged(11, 0, "", nullptr, "", 0);
        SetState(IDLE);
      }
      break;
    default: IMS_LOG(2, "%s: :(%d) Ignore state %d", METHOD_NAME, mSessionId, mState); break;
  }
}

void CallSession::HandleDbrReEstablishTimer(DedicatedBearerData* record, CallType mediaType) {
  IMS_LOG(2, "%s: :(%d) HandleDbrReEstablishTimer %s", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str());
  // Cleared before the early returns. OnDedicatedBearer reads this id as a sign that a wait is
  // running, and a stale value would make it swallow the next state 1 report.
  mDbrReEstablishTimerId = -1;
  if (!record) return;
  // The held-back loss matters only during set-up. Once the session has left those two states, the
  // report is dropped without telling the host.
  if (mState != WAIT_UAC_SESSION && mState != WAIT_UAS_SESSION) {
    IMS_LOG(2, "%s: :(%d) state is changed to %s", METHOD_NAME, mSessionId,
            GetStateName(mState).c_str());
    return;
  }
  DedicatedBearerEvent event(10016, mHandle, mSessionId, record->mQci, record->mState);
  OnNotify(&event);
  if (!record->IsActive()) return;
  CancelDbrTimer(mediaType);
  for (CallUacSession* uac : mUacList) {
    UpdateQos(uac->GetDialog(), mediaType);
    if (uac->GetDialog() && uac->GetDialog()->IsLocalPrecondMet(mediaType))
      uac->OnLocalPrecondMet(mediaType, record->mState);
  }
  if (mUas) {
    UpdateQos(mUas->GetDialog(), mediaType);
    if (mUas->GetDialog() && mUas->GetDialog()->IsLocalPrecondMet(mediaType))
      mUas->OnLocalPrecondMet(mediaType);
  }
}

// Lets a new call use bearers that another session already holds. It returns 1 when every medium
// the call needs was found, and then stops the waits whose precondition is now met. On 0 the
// dialog and the timers are untouched.
int CallSession::CheckPreviousDedicatedBearer(CallDialog* dialog) {
  CallManager* manager = GetCallManager();
  if (!manager || !manager->CheckPreviousDedicatedBearer(mSessionId)) return 0;
  UpdateQos(dialog);
  if (dialog && dialog->mVoiceLocalPrecondMet) CancelTimer(mDbrTimerId[kVoiceTimer]);
  if (dialog && dialog->mVideoLocalPrecondMet) CancelTimer(mDbrTimerId[kVideoTimer]);
  return 1;
}

// Copies active bearer records from the other sessions into this one. Copying happens along the
// way, so a video call that finds active voice but no active video returns false with its voice
// record already replaced.
bool CallManager::CheckPreviousDedicatedBearer(int sessionId) {
  CallSession* self = GetCallSession(sessionId);
  // All three records must exist, because the copies below write through these pointers.
  if (!self || !self->mVoiceDbr || !self->mVideoDbr || !self->mTextDbr) return false;
  const bool video = CallSession::IsVideoCallType(self->GetCallType());
  const bool text = CallSession::IsRttCallType(self->GetCallType());
  bool voiceFound = false;
  bool videoFound = false;
  bool textFound = false;
  // The loop does not stop at the first hit: if several sessions hold an active bearer, the last
  // one visited supplies the record. The media may come from different sessions.
  for (auto& entry : mCallSessions) {
    CallSession* other = entry.second;
    if (!other || other == self) continue;
    if (other->mVoiceDbr && other->mVoiceDbr->IsActive()) {
      *self->mVoiceDbr = *other->mVoiceDbr;
      voiceFound = true;
    }
    if (video && other->mVideoDbr && other->mVideoDbr->IsActive()) {
      *self->mVideoDbr = *other->mVideoDbr;
      videoFound = true;
    }
    if (text && other->mTextDbr && other->mTextDbr->IsActive()) {
      *self->mTextDbr = *other->mTextDbr;
      textFound = true;
    }
  }
  // Voice is required for every call, video and text only if the call type includes them. A plain
  // voice call therefore passes on voiceFound alone.
  return voiceFound && (!video || videoFound) && (!text || textFound);
}
