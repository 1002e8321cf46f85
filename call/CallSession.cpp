/*
 * Runs one call slot of the manager: its state changes, the timers, media and held host requests
 * that go with them, and the clean-up that readies the slot for its next call. SetState is the
 * centre. Entering IDLE stops the media and runs Reset, which answers held requests, cancels
 * timers and lets confReset delete the dialogs; entering CONNECTED sends a waiting request on its
 * way again. Timer members hold an identifier or -1, and a held request has to be answered before
 * its pointer is dropped. Media must stop before the clean-up, because stopping reads the call
 * type and dialog that the clean-up clears.
 */
#include "call/CallSession.h"

#include <cstdio>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "media/AudioInterfaceFactory.h"
#include "msgcreator/CallMsgCreator.h"
#include "presence/SubscribeSession.h"
#include "resip/stack/MultipartMixedContents.h"
#include "runtime/EventScheduler.h"
#include "rutil/BaseException.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "services/VshManager.h"
#include "ua/ImsUserProfile.h"

namespace {

// Gives null for a null root, so the session can exist without a manager; the methods that use the
// manager test for that.
CallManager* ManagerOf(ZelIms* root) { return root ? root->GetCallManager() : nullptr; }

}  // namespace

// The session starts with handle -1, bound to no profile, until SetProfileHandle. Audio starts on
// the DROMO engine and text on NURT.
CallSession::CallSession(int sessionId, ZelIms* root)
    : BaseSession(-1, ManagerOf(root), root),
      mCallSetupData(-1, -1, "", "", "", "", "", 0, 0, 0, 0, nullptr, "", "", {}, "", "", false),
      mSessionId(sessionId),
      mAudioSession(AudioInterfaceFactory::GetAudioInterface("DROMO")),
      mVideoSession(),
      mTextSession(AudioInterfaceFactory::GetAudioInterface("NURT")),
      mSyncHandler(&mAudioSession, &mVideoSession) {
  mVideoSession.SetSessionId(sessionId);
  std::snprintf(mName, sizeof(mName), "CALL-SESSION(%d)", sessionId);
}

CallSession::~CallSession() {
  // A conference subscription kept past the call's reset goes with the call. Its timer is
  // left alone: at exit the alarm manager may be gone before the sessions.
  if (mConfSubscribeSession) {
    // The handler leaves the scheduler before it is deleted, so that no queued event is delivered
    // to freed memory.
    if (EventScheduler* scheduler = GetEventScheduler())
      scheduler->RemoveHandler(mConfSubscribeSession);
    delete mConfSubscribeSession;
    mConfSubscribeSession = nullptr;
  }
  // Runs before the dialogs are deleted, as it reads the session dialog to decide whether video is
  // being sent.
  StopAllMedia();
  ClearAllUac();
  ClearUas();
  delete mSessionDialog;
  delete mEarlyMediaDialog;
}

// The manager that made the session outlives it; the root may not (at exit).
CallManager* CallSession::GetCallManager() { return static_cast<CallManager*>(mManager); }

// Gives -1 without a profile, so a comparison with a real operator number fails and callers need
// no null check.
int CallSession::GetMno() {
  ImsUserProfile* profile = GetUserProfile();
  return profile ? static_cast<int>(profile->mMno) : -1;
}

int CallSession::Initialize() {
  if (BaseSession::Initialize() != 0) return -1;
  // A reset of the call's TCP connection reaches the session as event 90.
  setRegisteredForConnectionTermination(true);
  // The bearer records exist from here until Finalize. In between, clearDedicatedBearerData
  // replaces them with fresh ones instead of leaving null.
  mVoiceDbr = std::make_unique<DedicatedBearerData>();
  mVideoDbr = std::make_unique<DedicatedBearerData>();
  mTextDbr = std::make_unique<DedicatedBearerData>();
  mVideoSession.RegisterForVideoState(this, EVENT_VIDEO_STATE);
  return 0;
}

// Undoes Initialize, with the base class last. The registration for video states goes first, so
// that no further state is reported to a session being taken down.
int CallSession::Finalize() {
  mVideoSession.UnregisterForVideoState(this);
  mVoiceDbr.reset();
  mVideoDbr.reset();
  mTextDbr.reset();
  return BaseSession::Finalize();
}

void CallSession::SetProfileHandle(int handle) {
  mHandle = handle;
  // The video session works for this profile's operator and configured bandwidth from now on.
  ImsUserProfile* profile = GetUserProfile();
  mVideoSession.SetSessionId(mSessionId);
  // Without a profile only the handle and the video session's identifier are set; the operator
  // settings of the three media sessions stay as they were.
  if (!profile) return;
  mVideoSession.SetMno(static_cast<int>(profile->mMno));
  mAudioSession.SetMno(static_cast<int>(profile->mMno));
  mTextSession.SetMno(static_cast<int>(profile->mMno));
  if (profile->mSdpCreator)
    mVideoSession.SetConfiguredVideoAs(profile->mSdpCreator->GetMediaConfig());
}

std::string CallSession::GetStateName(CALL_SESSION_STATE state) {
  switch (state) {
    case IDLE: return "IDLE";
    case WAIT_UAC_SESSION: return "WAIT_UAC_SESSION";
    case WAIT_CANCEL: return "WAIT_CANCEL";
    case WAIT_UAS_SESSION: return "WAIT_UAS_SESSION";
    case CONNECTED: return "CONNECTED";
    case REFRESHING: return "REFRESHING";
    case TERMINATING: return "TERMINATING";
    case WAIT_UAC_MODIFY: return "WAIT_UAC_MODIFY";
    case WAIT_REFER: return "WAIT_REFER";
    case WAIT_SUBSCRIBE: return "WAIT_SUBSCRIBE";
    case WAIT_UAS_MODIFY: return "WAIT_UAS_MODIFY";
    case TRANSFERRING: return "TRANSFERRING";
    case WAIT_BYE: return "WAIT_BYE";
    case REDIALING: return "REDIALING";
    default: return "Unknown";
  }
}

// Does the work tied to entering a state. Steps that need the old state or the data of the ending
// call stand before the assignment of mState; the clean-up and the replay of requests stand after
// it.
void CallSession::SetState(CALL_SESSION_STATE state) {
  if (state == TERMINATING && mByeUnsent) {
    // No BYE went out, so no answer will end the wait: the call ends here.
    mByeUnsent = false;
    IMS_LOG(1, "%s: :(%d) no BYE could be sent: the call ends now", METHOD_NAME, mSessionId);
    // Status 11 is reported at most once: a call that already has it skips the notification. The
    // state then becomes IDLE, so the full clean-up below follows at once.
    if (mCallStatus != 11) NotifyStatusChanged(11, 0, mEndReasonText, nullptr, "", 0);
    state = IDLE;
  }
  const CALL_SESSION_STATE old = mState;
  IMS_LOG(2, "%s: :(%d) %s to %s", METHOD_NAME, mSessionId, GetStateName(old).c_str(),
          GetStateName(state).c_str());
  // Setting the present state again does nothing: no second Reset in IDLE, and no replay of a
  // pending request in CONNECTED.
  if (state == old) return;
  CallManager* manager = GetCallManager();
  ImsUserProfile* profile = GetUserProfile();

  // These are the waits for an INVITE or a modification to be settled. Reaching CONNECTED from
  // another state, such as REFRESHING, leaves the video flag alone.
  if (state == CONNECTED && (old == WAIT_UAC_SESSION || old == WAIT_UAS_SESSION ||
                             old == WAIT_UAC_MODIFY || old == WAIT_UAS_MODIFY)) {
    IMS_LOG(2, "%s: :(%d) call connected", METHOD_NAME, mSessionId);
    if (old == WAIT_UAC_MODIFY) mReinviteRetransmitted = false;
    if (IsVideoCallType(mCallType) && mSessionDialog) {
      // Type 4 only receives video, so the flag for sending is cleared. StopAllMedia later uses
      // the same flag to tell whether video has to be stopped.
      if (mCallType == 4) {
        IMS_LOG(2, "%s: :(%d) set local video disabled for VSH_RX", METHOD_NAME, mSessionId);
        mSessionDialog->mLocalVideoSend = false;
      } else {
        IMS_LOG(2, "%s: :(%d) set local video enabled", METHOD_NAME, mSessionId);
        mSessionDialog->mLocalVideoSend = true;
      }
    }
  }
  // Counted while mState still holds the old state: a count of 0 means that no call was active
  // before this change.
  if (state != IDLE && manager && manager->GetActiveCallCount(-1) < 1) {
    if (AudioInterface* modem = AudioInterfaceFactory::GetAudioInterface("DROMO"))
      modem->SetCSTuneAway(1);
  }
  // Has to run before Reset, which empties mConfParticipants and with it the list of sessions to
  // set back.
  if (state == IDLE && profile && profile->IsChinaOperator() && manager &&
      manager->isConfCall(mSessionId)) {
    for (auto& entry : mConfParticipants) {
      CallSession* participant = manager->GetCallSession(entry.second.mSessionId);
      if (!participant || participant == this) continue;
      IMS_LOG(2, "%s: :(%d) Reset participantStatus : PARTICIPANT_ADD_NOT_INITIATED", METHOD_NAME,
              mSessionId);
      participant->mParticipantAddToConfStatus = PARTICIPANT_ADD_NOT_INITIATED;
    }
  }

  mState = state;

  // Only these two states wait for the cancelled INVITE's final response.
  if (state != WAIT_UAC_SESSION && state != WAIT_CANCEL) CancelTimer(mCancelGuardTimerId);
  // Must come before Reset: confReset clears mCallType and deletes the session dialog, and
  // StopAllMedia needs both to find running video.
  if (state == WAIT_CANCEL || state == TERMINATING || state == IDLE) StopAllMedia();
  if (state == IDLE) {
    const int handle = mHandle;
    // A call that brought its own P-CSCFs gives the registration's back.
    if (profile && profile->mCallMsgCreator) profile->mCallMsgCreator->RestorePcscfList();
    Reset();
    // Counted after Reset, so the call that just ended is no longer in a state of its own. Only
    // the end of the last active call is reported and, for Korean operators, frees all ports.
    if (!manager || manager->GetActiveCallCount(-1) < 1) {
      // The new object passes to NotifyForCallEvent, which hands it to the manager or deletes it.
      NotifyForCallEvent(new PrimitiveData<int>(handle));
      if (profile && profile->IsKoreaOperator()) ReleaseAllPort();
    }
  }
  if (state == CONNECTED) {
    // The modification is over, so its type is cleared before a waiting request can start the next
    // one. The replay comes last, when mState already says CONNECTED.
    mModifyType = 0;
    HandleRequestPending();
  }
  if (state == WAIT_RELEASE) {
    StopAllMedia();
    IMS_LOG(2, "%s: :(%d) release resource after 30 seconds", METHOD_NAME, mSessionId);
    PostDelayed(EVENT_RELEASE_TIMER, kReleaseDelayMs);
  }
  if (state == WAIT_UAC_MODIFY) {
    // False leaves the entry for the overall time limit in place; only the repeated sending stops.
    auto it = mRetransTimers.find(491);
    if (it != mRetransTimers.end()) CancelRetransmissionTimer(491, false);
    // The request of the 491 retry is superseded by the new modification: it was never done.
    AnswerHeld(mModifyReq, 7);
  }
}

// Returns whether a request was held. As the pointer is cleared, a second call for the same slot
// does nothing, which lets Reset and confReset both answer the same members.
bool CallSession::AnswerHeld(Request*& held, int code) {
  if (!held) return false;
  Request* request = held;
  held = nullptr;  // cleared before the answer frees the slot
  OnResponse(request, mHandle, mSessionId, code);
  return true;
}

void CallSession::HoldRequest(Request*& member, Request* request) {
  // Holding the same request again must change nothing. Without this test it would be answered as
  // superseded and then stored, although it had already been given back.
  if (member == request) return;
  if (member) {
    IMS_LOG(1, "%s: :(%d) request %d superseded", METHOD_NAME, mSessionId, member->GetReqId());
    AnswerHeld(member, 7);
  }
  member = request;
}

// The identifier is set to -1 afterwards, so cancelling twice is harmless and a number that is
// used again later cannot stop a foreign timer.
void CallSession::CancelTimer(int& timerId) {
  if (timerId == -1) return;
  CancelDelayedMessage(timerId);
  timerId = -1;
}

// Returns the timer's identifier. A caller that may want to cancel has to keep it, as CancelTimer
// works on nothing else.
int CallSession::PostDelayed(int event, int delayMs, Object* payload, int arg) {
  // A payload given here is the message's: counted, so that it goes with the message.
  return SendDelayedMessage(CreateEventMessage(this, event, payload, arg, payload != nullptr),
                            delayMs);
}

// Readies the slot for its next call. Held requests are answered first, while the INVITE is still
// there to supply the Call-ID; then the timers and queued messages go, and confReset frees the
// rest.
void CallSession::Reset() {
  // Requests that waited for the connect steps meet the reset session.
  mConnectResponse.reset();
  mConnectEarlyMark = false;
  ReplayDeferredEvents();
  CancelRefreshTimer();
  CancelDbrReEstablishTimer();
  mPendingRefreshEvent.reset();
  mPendingByeReason.reset();
  mIgnoreRtpTimeout = false;

  // The code 7 reports failure, because OnResponse turns any positive code into result 1. The host
  // therefore gets an answer for each request that the end of the call overtook.
  AnswerHeld(mModifyCallTypeReq, 7);
  if (mPendingReq) {
    IMS_LOG(2, "%s: :(%d) complete pending request due to callsession reset", METHOD_NAME,
            mSessionId);
    AnswerHeld(mPendingReq, 7);
  }
  if (mInfoReq) {
    IMS_LOG(2, "%s: :(%d) complete pending info request due to callsession reset", METHOD_NAME,
            mSessionId);
    AnswerHeld(mInfoReq, 7);
  }
  AnswerHeld(mModifyReq, 7);

  mSessionUri.clear();
  mConfFactoryUri.clear();
  mInviteHeaders.clear();
  // Every timer goes through its identifier, so that the host's wake-up alarms go with it.
  for (auto& entry : mRetransTimers) CancelTimer(entry.second.first);
  for (auto& entry : mRetransMaxTimers) CancelTimer(entry.second);
  // The maps hold the identifiers needed for cancelling, so they are emptied only after the loops
  // above.
  mRetransTimers.clear();
  mRetransMaxTimers.clear();
  mRetransMsgs.clear();
  mSentInviteResps.clear();
  for (int& id : mDbrTimerId) CancelTimer(id);
  CancelTimer(m18xRingingTimerId);
  CancelTimer(m100TryingTimerId);
  CancelTimer(mECCWaitCancelTimerId);
  CancelTimer(mCancelGuardTimerId);
  mByeUnsent = false;
  CancelTimer(mMtCallSetupTimerId);
  CancelTimer(mResetSubscribeTimerId);
  // Has to stand before confReset, which posts a new delayed event for the conference
  // subscription. Removed afterwards, that event could be lost and the subscription would stay.
  RemoveEventMessage(this, -1);
  mVoiceNwkBearerId = -1;
  mRttNwkBearerId = -1;
  mEndReasonText.clear();
  mSavedRoutes.clear();
  mVideoConfIndication.clear();

  confReset();
  mVideoSession.Reset();
  mSyncHandler.init();

  mRingingReceived = false;
  mUacInfoText.clear();
  mRtpTimeoutHandled = false;
  mRtpTimeoutReported = false;
  mRtcpTimeoutReported = false;
  mAudioSession.SetEarlyMedia(false);
  mAudioInterfaceChanging = false;
  mVideoEarlymediaState = 0;
  mVideoEarlymediaDir = -1;

  // The next call starts with empty bearer records and does not inherit the bearers of this one.
  clearDedicatedBearerData();
  CancelSession491Timer();
  mTcpResetHandled = false;
  mRefreshUpdate = true;
  // The redials of the call that ended count nothing for the next one.
  mContactRetried = false;
  mIntervalRedials = 0;
}

// Clears what belongs to one call or conference and frees its dialogs. It does not stop media, so
// the caller has to do that first.
void CallSession::confReset() {
  mCallType = static_cast<CallType>(0);
  mDefaultVideoHeight = 0;
  mDefaultVideoWidth = 0;
  mModifyType = 0;
  // Reset has answered these; one still held would lose its pool slot if only forgotten.
  AnswerHeld(mModifyCallTypeReq, 7);
  AnswerHeld(mInfoReq, 7);
  {
    CallSetupData empty(-1, -1, "", "", "", "", "", 0, 0, 0, 0, nullptr, "", "", {}, "", "", false);
    mCallSetupData = empty;
  }
  mCallStatus = 0;
  // Assigned directly and not through SetState, which would run the actions for entering IDLE and
  // so come back to Reset.
  mState = IDLE;
  mRemoteVideoCapa = false;
  mRemoteMmtelCapa = false;
  mIgnoreRtpTimeout = false;
  mIsIncomingCall = 0;

  // The subscription outlives the call by a while; it must not reach the dialog deleted here.
  if (mConfSubscribeSession) mConfSubscribeSession->mCallDialog = nullptr;
  for (CallDialog** dialog : {&mSessionDialog, &mEarlyMediaDialog}) {
    if (!*dialog) continue;
    // Ports are read from the dialog's local SDP, so they are given back before the dialog is
    // deleted. The handler is removed first as well, so that nothing finds the dialog by its
    // registration afterwards.
    ReleaseUsedPort(*dialog);
    UnRegisterDialogHandler(*dialog);
    delete *dialog;
    *dialog = nullptr;
  }
  ClearAllUac();
  ClearUas();
  // mDialog only points at a dialog owned elsewhere. Its target may have been deleted above, so it
  // is cleared in any case.
  mDialog = nullptr;
  // Released after the held requests were answered, since OnResponse takes the Call-ID from this
  // message.
  mInviteMsg.reset();
  mReferMsg.reset();
  mReportReferToConf = false;
  mExtendToConfPending = false;
  mInitialLocalSdp.reset();
  // The text session is given null before the SDP is freed, so that it keeps no pointer to freed
  // memory.
  mTextSession.SetLocalSdpBeforeNego(nullptr);
  mTextLocalSdp.reset();

  mConfParticipants.clear();
  mParticipantUriMap.clear();
  mConfText.clear();
  mConfParticipantText.clear();
  mConfType = -1;
  mUpdateConfCmd = -1;
  mConfInitDone = false;
  mSubscInDialog = false;
  mEventSubscribe = false;
  mConfUnsubscribeNeeded = true;
  mConfInfoAnonymized = false;
  mFullInfoReceived = false;
  mNumberOfDeletedUser = 0;
  mNextParticipantId = 0;
  mTelUriAllowed = 1;
  mReferToByAssertedId = false;
  mParticipantAssertedIds.clear();
  mAnonymousParticipantUpdate = false;
  mWaitConfReInvite = false;
  mResubscribeForFull = false;
  mConfSubscribeRetried = false;
  mConfHostUri.clear();
  mParticipantAddToConfStatus = NOT_INITIATED;
  mPrematureEnded = false;
  mConfSubscribeInfo.Clear();

  // Restarts the delay: the subscription may live on for kResetSubscribeDelayMs after the latest
  // reset, and an older timer must not end it sooner.
  CancelTimer(mResetSubscribeTimerId);
  mResetSubscribeTimerId = PostDelayed(EVENT_RESET_SUBSCRIBE_SESSION, kResetSubscribeDelayMs);
}

// Stops video, audio and text where they run; a negative channel means that there is nothing to
// stop. Without a manager the ringback tone is left alone.
int CallSession::StopAllMedia() {
  if ((mSessionDialog && mSessionDialog->mLocalVideoSend) ||
      (IsVideoCallType(mCallType) && mVideoSession.GetChannelId() >= 0))
    StopVideo();
  IMS_LOG(2, "%s: (%d), GetAudioChannel(%d)", METHOD_NAME, mSessionId, GetAudioChannel());
  if (mAudioSession.GetChannelId() >= 0) StopAudio();
  if (mTextSession.GetChannelId() >= 0) StopText();
  CallManager* manager = GetCallManager();
  if (!manager) return 0;
  const int ringing = manager->GetCallCountByStatus(4);
  IMS_LOG(2, "%s: (%d): Current Status - %d, ringbackCount - %d", METHOD_NAME, mSessionId,
          mCallStatus, ringing);
  // The ringback tone is shared by all calls and may stop only when no other call needs it. With
  // two calls in status 4 it goes on; with one it stops only if that call is this one.
  if (ringing == 0 || (ringing == 1 && mCallStatus == 4)) {
    IMS_LOG(2, "%s: (%d): there is no other ringback calls stop local ringbacktone", METHOD_NAME,
            mSessionId);
    manager->DoStopLocalRingBackTone(nullptr);
  }
  return 0;
}

void CallSession::OnResponse(Request* request, int profileHandle, int sessionId, int code) {
  if (!request) {
    IMS_LOG(1, "%s: failed to onResponse", METHOD_NAME);
    return;
  }
  CallRespData response(request->GetReqId());
  response.mUaHandle = profileHandle;
  response.mSessionId = sessionId;
  // The code is reduced to two values: 0 or less gives result and reason 0, and any positive code,
  // such as 7, gives 1 in both.
  response.mResult = code > 0 ? 1 : 0;
  response.mReason = code > 0 ? 1 : 0;
  // The Call-ID is filled in only while the session holds an INVITE; otherwise the field stays as
  // constructed.
  if (mInviteMsg && mInviteMsg->exists(resip::h_CallId))
    response.mCallId = mInviteMsg->header(resip::h_CallId).value().c_str();
  BaseSession::OnResponse(request, &response);
}

// Turns the waiting request back into the event it came from and queues it, so it runs as a new
// event and not inside the state change. A request with an unknown id stays in its slot, where
// Reset will answer it.
void CallSession::HandleRequestPending() {
  if (!mPendingReq) {
    IMS_LOG(2, "%s: :(%d) %s, no pending request", METHOD_NAME, mSessionId,
            GetStateName(mState).c_str());
    return;
  }
  const int reqId = mPendingReq->GetReqId();
  IMS_LOG(2, "%s: :(%d) %s, reqId(%d)", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          reqId);
  int event;
  switch (reqId) {
    case RequestId::REQUEST_HOLD_CALL: event = EVENT_CALL_HOLD; break;
    case RequestId::REQUEST_RESUME_CALL: event = EVENT_CALL_RESUME; break;
    case RequestId::REQUEST_UPDATE_CALL: event = EVENT_UPDATE_CALL; break;
    case RequestId::REQUEST_MODIFY_CALL_TYPE: event = EVENT_MODIFY_CALL_TYPE; break;
    case RequestId::REQUEST_HOLD_VIDEO: event = EVENT_VIDEO_HOLD; break;
    case RequestId::REQUEST_RESUME_VIDEO: event = EVENT_VIDEO_RESUME; break;
    case RequestId::REQUEST_MODIFY_VIDEO_QUALITY: event = EVENT_MODIFY_VIDEO_QUALITY; break;
    default: IMS_LOG(1, "%s: :(%d)- invalid reqId!", METHOD_NAME, mSessionId); return;
  }
  // The slot is emptied before the event is sent, so the handler can hold the request again. If
  // the event cannot be queued, the request is answered with 7 here and is not lost.
  Request* request = mPendingReq;
  mPendingReq = nullptr;
  if (SendEventMessage(CreateEventMessage(this, event, request)) != 0)
    OnResponse(request, mHandle, mSessionId, 7);
}

// Both maps are keyed by the SIP status code. The time limit is looked at only if a retransmission
// timer exists for the code.
void CallSession::CancelRetransmissionTimer(int code, bool alsoMaxTimer) {
  auto it = mRetransTimers.find(code);
  if (it == mRetransTimers.end()) return;
  IMS_LOG(2, "%s: :(%d) Cancel %d re-transmission", METHOD_NAME, mSessionId, code);
  // The identifier lives in the map entry, so it is cancelled before the entry is erased.
  CancelTimer(it->second.first);
  mRetransTimers.erase(it);
  if (!alsoMaxTimer) return;
  auto max = mRetransMaxTimers.find(code);
  if (max == mRetransMaxTimers.end()) return;
  IMS_LOG(2, "%s: :(%d) Cancel %d re-transmission timeout", METHOD_NAME, mSessionId, code);
  CancelTimer(max->second);
  mRetransMaxTimers.erase(max);
}

void CallSession::CancelRefreshTimer() {
  if (mRefreshTimerId == -1) return;
  IMS_LOG(2, "%s: :(%d) %s id(%d)", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          mRefreshTimerId);
  CancelTimer(mRefreshTimerId);
}

void CallSession::CancelDbrReEstablishTimer() {
  if (mDbrReEstablishTimerId == -1) return;
  IMS_LOG(2, "%s: :(%d) CandelDbrReEstablishTimer %s", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str());
  CancelTimer(mDbrReEstablishTimerId);
}

// Returns -1, the value for no timer, whether or not one was running.
int CallSession::CancelSession491Timer() {
  CancelTimer(mSession491TimerId);
  return -1;
}

// Finds the SDP as the whole body or as the first SDP part of a multipart. The pointer belongs to
// the message and ends with it. Null stands for no message, no length, no SDP or a body that does
// not parse.
resip::SdpContents* CallSession::GetSdpContents(resip::SipMessage* message) {
  if (!message) return nullptr;
  bool hasLength = false;
  try {
    // Reading a malformed Content-Length throws. That counts as no body, just like a missing
    // header or the value 0.
    hasLength = message->exists(resip::h_ContentLength) &&
                message->header(resip::h_ContentLength).value() != 0;
  } catch (...) {
    hasLength = false;
  }
  if (!hasLength) {
    IMS_LOG(2, "%s: :(%d) Content-Length 0", METHOD_NAME, mSessionId);
    return nullptr;
  }
  // A body that does not parse is no SDP; it must not end the call's handling. It is read
  // through the const accessors: looking changes nothing, so the body is written on as it
  // came (the host's copy of the INVITE, any later copy) instead of anew from its fields.
  try {
    resip::Contents* body = message->getContents();
    if (auto* sdp = dynamic_cast<resip::SdpContents*>(body)) {
      // resip parses a body only when it is first read. Asking for the session here forces that
      // inside the try, so a broken SDP fails now and not later in a caller.
      static_cast<const resip::SdpContents*>(sdp)->session();
      return sdp;
    }
    if (const auto* multipart = dynamic_cast<const resip::MultipartMixedContents*>(body)) {
      for (resip::Contents* part : multipart->parts()) {
        if (auto* sdp = dynamic_cast<resip::SdpContents*>(part)) {
          static_cast<const resip::SdpContents*>(sdp)->session();
          return sdp;
        }
      }
    }
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: :(%d) body not readable", METHOD_NAME, mSessionId);
  }
  IMS_LOG(2, "%s: :(%d) No sdp contents", METHOD_NAME, mSessionId);
  return nullptr;
}

// Answers from the declared types and does not parse the SDP. It can therefore be true for a
// message whose SDP is broken and for which GetSdpContents gives null.
bool CallSession::CarriesSdp(const resip::SipMessage& message) {
  auto isSdp = [](const resip::Mime& type) {
    return resip::isEqualNoCase(type.type(), "application") &&
           resip::isEqualNoCase(type.subType(), "sdp");
  };
  try {
    if (!message.exists(resip::h_ContentType) || !message.exists(resip::h_ContentLength) ||
        message.header(resip::h_ContentLength).value() == 0)
      return false;
    // A plain SDP body is recognised by its header alone; only for other types is the body opened
    // to look for parts.
    if (isSdp(message.header(resip::h_ContentType))) return true;
    const auto* multipart =
        dynamic_cast<const resip::MultipartMixedContents*>(message.getContents());
    if (!multipart) return false;
    for (const resip::Contents* part : multipart->parts()) {
      if (part && isSdp(part->header(resip::h_ContentType))) return true;
    }
  } catch (const resip::BaseException&) {
    // A multipart that does not parse shows no part of its own.
  }
  return false;
}

// Gives the ports of our own SDP back to the profile's pool. Without a profile or a local SDP
// there is nothing to give back.
void CallSession::ReleaseUsedPort(CallDialog* dialog) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !dialog || !dialog->GetLocalSdp()) return;
  for (auto& medium : dialog->GetLocalSdp()->session().media()) {
    // Only the three media whose ports are tracked count; a line for any other medium is passed
    // over.
    const std::string name = medium.name().c_str();
    if (name == "audio" || name == "video" || name == "text")
      profile->ReleaseUsedPort(static_cast<int>(medium.port()));
  }
}

// Frees the video ports alone, so that audio and text keep theirs while the call goes on.
void CallSession::ReleaseUsedVideoPort(CallDialog* dialog) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !dialog || !dialog->GetLocalSdp()) return;
  for (auto& medium : dialog->GetLocalSdp()->session().media())
    if (medium.name() == "video") profile->ReleaseUsedPort(static_cast<int>(medium.port()));
}

void CallSession::ReleaseAllPort() {
  if (ImsUserProfile* profile = GetUserProfile()) profile->ReleaseAllPort();
}

void CallSession::ClearAllUac() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  for (CallUacSession* uac : mUacList) {
    // mDialog may point at the dialog of this entry. The comparison needs the entry alive, so it
    // stands before the delete.
    if (mDialog && uac->GetDialog() == mDialog) mDialog = nullptr;
    delete uac;
  }
  mUacList.clear();
}

void CallSession::ClearUas() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  // Same rule as for the UAC list: mDialog is cleared while the UAS can still be asked for its
  // dialog.
  if (mUas && mDialog == mUas->GetDialog()) mDialog = nullptr;
  mUas.reset();
}

void CallSession::clearDedicatedBearerData() {
  mVoiceDbr = std::make_unique<DedicatedBearerData>();
  mVideoDbr = std::make_unique<DedicatedBearerData>();
  mTextDbr = std::make_unique<DedicatedBearerData>();
}

void CallSession::NotifyModifyCallCnfm(CallType callType) {
  IMS_LOG(2, "%s: :(%d) %s oldCallType: %d, newCallType: %d", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str(), mCallType, callType);
  // The host hears only of a real change, and not while a REFER is held. mCallType has to hold the
  // old type still, so call this before assigning the new one.
  if (callType == mCallType || mReferMsg) return;
  ModifyCallTypeData record(10011, mSessionId, mCallType, callType);
  OnNotify(&record);
}

void CallSession::NotifyModifyVideo(int direction, bool held) {
  IMS_LOG(2, "%s: :(%d) %s Direction : %d, Held : %d", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str(), direction, held);
  if (mReferMsg) return;
  ModifyVideoData record(10014, mSessionId, direction, held);
  OnNotify(&record);
}

// Events below 100 go to the host, and some also to the timeout handling. Of the higher ones only
// 117 has an effect here.
void CallSession::NotifyVideoEvent(const VideoData* data) {
  if (!data) return;
  // An identifier of -1 addresses every session; any other must be this session's own.
  if (data->mSessionId != -1 && data->mSessionId != mSessionId) return;
  IMS_LOG(2, "%s: :(%d) %s() event: %d sessionId %d", METHOD_NAME, mSessionId, "NotifyVideoEvent",
          data->mEvent, data->mSessionId);
  if (data->mEvent < 100) {
    // An event for no session in particular reaches the host once, through session 7.
    const bool once = !(data->mEvent == 9 && data->mSessionId == -1 && mSessionId != 7);
    if (!mReferMsg && once) {
      NotifyVideoEventData record(10015, data->mSessionId, data->mEvent, data->mValue1,
                                  data->mValue2);
      OnNotify(&record);
    }
    // Done even when the host was not told, as during a transfer: 20 and 21 start the timeout
    // handling, 22 and 23 clear it.
    if (data->mEvent == 22 || data->mEvent == 23) OnRtpRtcpTimeoutClear(data->mEvent);
    if (data->mEvent == 20 || data->mEvent == 21) OnRtpRtcpTimeout(data->mEvent);
    return;
  }
  if (data->mEvent == 117) {
    unsigned int rtp = 0;
    unsigned long long ntp = 0;
    // The times reach the sync handler only if they could be read, so the zeros set above never
    // count as a report.
    if (mVideoSession.GetRtcpTimeInfo(&rtp, &ntp) == 0) mSyncHandler.setRtcpTsVideo(rtp, ntp);
  }
}

// Takes ownership of the object: the manager receives it, or it is deleted here if there is none.
void CallSession::NotifyForCallEvent(Object* object) {
  CallManager* manager = GetCallManager();
  if (manager) {
    manager->NotifyForCallEndEvent(object);
  } else {
    delete object;
  }
  VshManager* vsh = mRoot ? mRoot->GetVshManager() : nullptr;
  // The video sessions are cleared when there is no VshManager or its check returns 1; any other
  // result keeps them.
  if (!vsh || vsh->CheckVshSession() == 1) mVideoSession.ClearAllSessions(false);
}

void CallSession::SetConfParticipantAddStatus(ConfParticipantAddStatus status) {
  mParticipantAddToConfStatus = status;
  IMS_LOG(2, "%s: :(%d) ParticipantAddToConfStatus is changed ", METHOD_NAME, mSessionId);
}

// The kinds of call overlap in the numbering: 8 is video and emergency, 15 is video and RTT, and
// 19 is all three.
bool CallSession::IsVideoCallType(int callType) {
  switch (callType) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 15:
    case 19: return true;
    default: return false;
  }
}

bool CallSession::IsEmergencyCallType(int callType) {
  return callType == 7 || callType == 8 || callType == 18 || callType == 19;
}

bool CallSession::IsRttCallType(int callType) {
  IMS_LOG(2, "%s: IsRttCallType:callType %d", METHOD_NAME, callType);
  // The RTT types are the closed range 14 to 19, so 18 counts here as well as among the emergency
  // types.
  return callType >= 14 && callType <= 19;
}

bool CallSession::isEmergencyCallSession() const { return IsEmergencyCallType(mCallType); }

// True from one active call on this handle, so it asks whether any call exists. With exactly one
// active call this is true and IsSecondCall is false.
bool CallSession::HasAnotherCall(unsigned int handle) {
  CallManager* manager = GetCallManager();
  return manager && manager->GetActiveCallCount(static_cast<int>(handle)) > 0;
}

// Needs at least two active calls. Without a manager the answer is false, as in HasAnotherCall.
bool CallSession::IsSecondCall(unsigned int handle) {
  CallManager* manager = GetCallManager();
  return manager && manager->GetActiveCallCount(static_cast<int>(handle)) > 1;
}
