// The conference session's set-up: the host's request turned into session state and the
// participant table, the INVITE to the conference factory, what follows its answer, the
// release of the conference subscription and the focus test of an ordinary call.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "presence/SubscribeSession.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "ua/ImsUserProfile.h"

std::string CallSession::GetConfCallType(int type) {
  switch (type) {
    case 0: return "CONF_TYPE_ADHOC_MERGE";
    case 1: return "CONF_TYPE_ADHOC_LIST";
    default: return "CONF_TYPE_PREDEF";
  }
}

// Takes both a new request from the host and a repeat of the last set-up. The repeat has no
// request to answer, hence the null pointer, and uses the data stored by the earlier attempt.
bool CallSession::OnConfSetupEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_REMAKE_CONF_CALL) {
    DoMakeConfCall(nullptr, &mConfCallSetupData);
    return true;
  }
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  auto* data = request ? dynamic_cast<ConfCallSetupData*>(request->GetData()) : nullptr;
  if (!data) {
    IMS_LOG(1, "%s: :(%d) conference request without set-up data", METHOD_NAME, mSessionId);
    if (request) OnResponse(request, mHandle, mSessionId, 7);
    return true;
  }
  DoMakeConfCall(request, data);
  return true;
}

// Builds and sends the INVITE to the conference factory, either for a new conference or, in state
// REDIALING, as another attempt at the same one. data must not be null, while request may be.
// Returns 0 once the INVITE was passed on and -1 otherwise, and answers a request with 0 or 7 to
// match.
int CallSession::DoMakeConfCall(Request* request, ConfCallSetupData* data) {
  // Kept for EVENT_REMAKE_CONF_CALL. For a host's request it is taken before
  // prepareConferenceInfo, which for operator 34 rewrites the participant list in data.
  mConfCallSetupData = *data;
  mConfInitDone = false;
  // A redial reuses the dialog's identifiers below and needs a higher sequence number than the
  // attempt before it.
  if (mSessionDialog) mSessionDialog->IncreaseLocalCSeq();
  // A redial skips this block and so keeps the participant table, the conference type and the
  // handle from the first attempt.
  if (mState != REDIALING) {
    if (mState != IDLE) {
      IMS_LOG(2, "%s: :(%d) previous conference didn't end gracefully; %s", METHOD_NAME,
              mSessionId, GetStateName(mState).c_str());
      SetState(IDLE);
    }
    if (mResetSubscribeTimerId != -1) {
      IMS_LOG(2, "%s: :(%d) has pending subscribe session release event. process immediately.",
              METHOD_NAME, mSessionId);
      // Left running, the timer's release could hit the new conference's subscription. It is
      // cancelled here because resetSubscribeSession returns before its own cancel when there is
      // no subscription.
      CancelTimer(mResetSubscribeTimerId);
    }
    resetSubscribeSession();
    mHandle = data->mUaHandle;
    if (!prepareConferenceInfo(data)) {
      IMS_LOG(2, "%s: :(%d) state: %s; setup failed", METHOD_NAME, mSessionId,
              GetStateName(mState).c_str());
      if (request) OnResponse(request, mHandle, mSessionId, 7);
      StopAllMedia();
      Reset();
      return -1;
    }
  }
  IMS_LOG(2, "%s: :(%d) confType: %s; CallType: %d; Subscribe: %d", METHOD_NAME, mSessionId,
          GetConfCallType(mConfType).c_str(), static_cast<int>(mCallType), mEventSubscribe);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator) {
    // Answered, so that the host's request gets its slot back; the session stays idle.
    IMS_LOG(2, "%s: :(%d) userProfile is NULL", METHOD_NAME, mSessionId);
    if (request) OnResponse(request, mHandle, mSessionId, 7);
    if (mState != REDIALING) Reset();
    return -1;
  }
  auto invite = std::make_unique<resip::SipMessage>();
  // An empty mOrigUri keeps the factory URI already held.
  if (!data->mOrigUri.empty()) mConfFactoryUri = data->mOrigUri;
  if (profile->mCallMsgCreator->MakeConfInvite(invite.get(), data) != 0) {
    // Nothing sendable was built: the host hears of it and the session goes back to idle.
    IMS_LOG(1, "%s: :(%d) no conference INVITE", METHOD_NAME, mSessionId);
    if (request) OnResponse(request, mHandle, mSessionId, 7);
    StopAllMedia();
    Reset();
    return -1;
  }
  // Call-ID, From tag and sequence number tie the new INVITE to the earlier attempt. If that one
  // went out with number 1, the increase at the top makes this one 2.
  if (mState == REDIALING && mSessionDialog) {
    invite->header(resip::h_CallId) = mSessionDialog->GetCallId();
    invite->header(resip::h_From).param(resip::p_tag) = mSessionDialog->GetLocalTag();
    invite->header(resip::h_CSeq).sequence() = mSessionDialog->GetLocalCSeq();
    // A non-zero minimum is repeated together with the session interval, as RFC 4028 requires when
    // an INVITE is sent again after a 422 answer.
    if (mSessionDialog->mMinSE != 0) {
      invite->header(resip::h_MinSE).value() = mSessionDialog->mMinSE;
      invite->header(resip::h_SessionExpires).value() = mSessionDialog->mSessionExpires;
    }
  }
  // The session takes ownership before sending; invite is null from here on, so the member is what
  // gets sent.
  mInviteMsg = std::move(invite);
  SendSipMsg(*mInviteMsg);
  SetState(WAIT_UAC_SESSION);
  // The 0 tells the host that the INVITE is on its way, not that the conference exists.
  if (request) OnResponse(request, mHandle, mSessionId, 0);
  NotifyStatusChanged(2, 0, "", nullptr, "", 0);
  return 0;
}

// Adds one entry to the participant table and returns its id. The entry starts as INVITING, the
// status OnConfCallEstablished searches for with operator 34. A sessionId of -1 means no call of
// this device stands behind the participant.
int CallSession::AddSetupParticipant(const std::string& uri, int sessionId) {
  ConfParticipant p;
  p.mId = mNextParticipantId++;
  p.mUri = uri;
  p.mStatus = PARTICIPANT_INVITING;
  p.mSessionId = sessionId;
  // updateConfUserList looks for this -1 when it has a leg id to assign.
  p.mLegId = -1;
  p.mReferId = -1;
  mConfParticipants[p.mId] = p;
  return p.mId;
}

// The merged call as a dialog URI: the focus joins the call by its dialog identifiers.
static std::string DialogUriOf(CallSession* call, const std::string& uri) {
  CallDialog* d = call->GetSessionDialog();
  // The empty result tells prepareConferenceInfo to leave this call out of the list.
  if (!d) return "";
  std::string out = call->mIsIncomingCall == 1 ? call->GetPAssertedIdentityForSipTelUri() : uri;
  out += "?Call-ID=" + std::string(d->GetCallId().value().c_str());
  // %3Btag%3D is ";tag=" in escaped form, needed because the value sits inside a URI's header
  // part. With party U, local L and remote R the result reads
  // U?Call-ID=c&From=L%3Btag%3Dt1&To=R%3Btag%3Dt2&Session-ID=s.
  out += "&From=" + std::string(d->GetLocalNameAddr().uri().toString().c_str()) + "%3Btag%3D" +
         d->GetLocalTag().c_str();
  out += "&To=" + std::string(d->GetRemoteNameAddr().uri().toString().c_str()) + "%3Btag%3D" +
         d->GetRemoteTag().c_str();
  out += "&Session-ID=" + std::string(d->GetLocalSessionId().c_str());
  return out;
}

// Turns the set-up data into session flags and fills the participant table. It serves both a new
// conference and a call converted by OnConfReInviteDone. It returns false only when a call to be
// merged cannot be found or has no URI.
bool CallSession::prepareConferenceInfo(ConfCallSetupData* data) {
  ImsUserProfile* profile = GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : 0;
  mConfType = data->mConfType;
  // Together with the version of -1 set below, this makes the next document the first one: it must
  // be "full", and even version 0 is new enough.
  mFullInfoReceived = false;
  if (data->mStr1 == "both_subscribe_unsubscribe") {
    mEventSubscribe = true;
    mConfUnsubscribeNeeded = true;
  } else if (data->mStr1 == "only_subscribe") {
    mEventSubscribe = true;
    mConfUnsubscribeNeeded = false;
  } else if (mIsMtConfParticipant && (mno == 5 || mno == 4)) {
    IMS_LOG(2, "%s: Set ConfsubscribeNeeded as true for KOR conference call.", METHOD_NAME);
    mEventSubscribe = true;
  } else {
    mEventSubscribe = false;
  }
  // OnConfCallEstablished opens a subscription only if none exists, so an old one has to go first.
  resetSubscribeSession();
  if (!(mno == 5 && data->mUaHandle == 0)) mCallType = static_cast<CallType>(data->mCallType);
  // The subscription runs inside the call's dialog unless the set-up asks otherwise or operator 5
  // invited this side. DoConfSubscribe overrides this for operator 34.
  mSubscInDialog = !(data->mStr2 == "1" || (mno == 5 && mIsMtConfParticipant));
  mReferToByAssertedId = data->mStr5 == "1";
  // Switches on the handling of anonymous entities in notifyConfSubscribeStatus.
  mAnonymousParticipantUpdate = data->mStr6 == "1";
  mTelUriAllowed = data->mStr4 == "siponly" ? 0 : 1;
  mConfSubscribeInfo.mVersion = -1;
  CallManager* manager = GetCallManager();
  if (mConfType == 0) {
    // The list is refilled below with the merged calls' dialog URIs, and DoMakeConfCall then
    // passes the same data to MakeConfInvite.
    if (mno == 34) data->mParticipants.clear();
    // Holds the calls already told that they are joining, so that a failure on a later call can be
    // reported to them.
    std::vector<CallSession*> initiated;
    for (int id : data->mSessionIds) {
      CallSession* call = manager ? manager->GetCallSession(id) : nullptr;
      // A missing call and a call without a URI both end the whole set-up; no conference is made
      // from the remaining calls.
      bool ok = call != nullptr;
      if (!call) {
        IMS_LOG(1, "%s: :(%d) prepareConferenceInfo: cannot find session: %d", METHOD_NAME,
                mSessionId, id);
      } else {
        IMS_LOG(2, "%s: :(%d) prepareConferenceInfo: sessionUri - %s", METHOD_NAME, mSessionId,
                ImsLogChecker(call->mSessionUri).c_str());
        if (call->mSessionUri.empty()) {
          IMS_LOG(1, "%s: :(%d) prepareConferenceInfo: Session Uri was wrong: %d", METHOD_NAME,
                  mSessionId, id);
          ok = false;
        }
      }
      if (!ok) {
        // The calls told they are joining must hear that the conference did not come.
        for (CallSession* earlier : initiated)
          SendEventMessage(CreateEventMessage(earlier, EVENT_PARTICIPANT_ADDING, nullptr,
                                              static_cast<int>(NOT_INITIATED)));
        return false;
      }
      const int pid = AddSetupParticipant(call->mSessionUri, id);
      if (mno == 2) call->mReportReferToConf = true;
      if (mno == 8) mWaitConfReInvite = true;
      if (call->mIsIncomingCall == 1) {
        mParticipantAssertedIds[pid] = call->GetPAssertedIdentity();
        IMS_LOG(2, "%s: :(%d) prepareConferenceInfo: AssertedID: %s", METHOD_NAME, mSessionId,
                ImsLogChecker(mParticipantAssertedIds[pid]).c_str());
      }
      if (mno == 34) {
        IMS_LOG(2, "%s: :(%d) [KDDI] prepareConferenceInfo: add mParticipantUris: %s",
                METHOD_NAME, mSessionId, ImsLogChecker(call->mSessionUri).c_str());
        const std::string dialogUri = DialogUriOf(call, call->mSessionUri);
        if (!dialogUri.empty()) {
          IMS_LOG(2, "%s: :(%d) prepareConferenceInfo:  URIStr: %s", METHOD_NAME, mSessionId,
                  ImsLogChecker(dialogUri).c_str());
          data->mParticipants.push_back(dialogUri);
        }
      }
      IMS_LOG(2, "%s: :(%d) prepareConferenceInfo: %s : %s", METHOD_NAME, mSessionId,
              ImsLogChecker(GetParticipantAoRFromUri(call->mSessionUri)).c_str(),
              ImsLogChecker(call->mSessionUri).c_str());
      SendEventMessage(CreateEventMessage(call, EVENT_PARTICIPANT_ADDING, nullptr,
                                          static_cast<int>(INITIATED)));
      // Added only after the INITIATED event was sent, so the list names exactly the calls that a
      // failure has to inform.
      initiated.push_back(call);
    }
  } else if (mConfType == 1) {
    // Operator 4 may name just the new party while a call is active. The active call's peer is
    // then entered first: with a call to A and a request naming B, the table gets A and B. If the
    // request names A itself, the address comparison prevents a second entry.
    if (mno == 4 && data->mParticipants.size() == 1 && manager) {
      CallSession* active = manager->GetCallSession(manager->GetActiveSessionIdExceptConf());
      CallDialog* d = active ? active->GetSessionDialog() : nullptr;
      if (d) {
        const std::string remote(d->GetRemoteNameAddr().uri().toString().c_str());
        if (GetParticipantAoRFromUri(data->mParticipants.front()) !=
            GetParticipantAoRFromUri(remote)) {
          AddSetupParticipant(remote, -1);
          IMS_LOG(2, "%s: :(%d) prepareConferenceInfo remote : %s", METHOD_NAME, mSessionId,
                  ImsLogChecker(GetParticipantAoRFromUri(remote)).c_str());
        }
      }
    }
    for (const std::string& uri : data->mParticipants) {
      AddSetupParticipant(uri, -1);
      IMS_LOG(2, "%s: :(%d) prepareConferenceInfo: %s", METHOD_NAME, mSessionId,
              ImsLogChecker(GetParticipantAoRFromUri(uri)).c_str());
    }
  }
  return true;
}

// Runs after the factory's answer, and again for a converted call. With a subscription wanted, the
// participants wait for its outcome; otherwise DoAddConfParticipant follows at once, or after the
// re-INVITE for operator 8.
void CallSession::OnConfCallEstablished() {
  ImsUserProfile* profile = GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : 0;
  IMS_LOG(2, "%s: :(%d) mConfType: %s mEventSubscribe: %d mSubscInDialog: %d", METHOD_NAME,
          mSessionId, GetConfCallType(mConfType).c_str(), mEventSubscribe, mSubscInDialog);
  if (mno == 34 && mConfType == 0) {
    IMS_LOG(2, "%s: :(%d) KDDI use fake participant added event in merge call case.",
            METHOD_NAME, mSessionId);
    // Every merged call, however many, is in the conference once the focus answered.
    for (int id = GetParticipantIdFromList(PARTICIPANT_INVITING); id != -1;
         id = GetParticipantIdFromList(PARTICIPANT_INVITING))
      SetParticipantStatus(id, PARTICIPANT_ACTIVE);
    // One event covers all merged calls. The return also skips subscribing and
    // DoAddConfParticipant, since the calls' dialog URIs were already given to MakeConfInvite.
    NotifyConfCallEvent(PARTICIPANT_ADDED, PARTICIPANT_ACTIVE);
    return;
  }
  if (mEventSubscribe && !mConfSubscribeSession) {
    mConfSubscribeSession =
        new SubscribeSession(mHandle, mManager, mRoot, this, SubscribeSession::TYPE_CALL_CONFERENCE);
    // The subscription has to be registered as a handler before DoConfSubscribe addresses an event
    // to it.
    if (EventScheduler* scheduler = GetEventScheduler()) scheduler->AddHandler(mConfSubscribeSession);
    DoConfSubscribe(SubscribeSession::EVENT_TRY_SUBSCRIPTION);
    // OnConfSubscribed or OnConfSubscriptionFailed carries on from here and decides about bringing
    // the participants in.
    return;
  }
  // A subscription is already in place, so its own events drive the next step.
  if (mEventSubscribe) return;
  if (mno == 8 && mWaitConfReInvite) {
    IMS_LOG(2, "wait for re-INVITE negotiation for conference complete setup");
    return;
  }
  DoAddConfParticipant();
}

// Sends the given event to the subscription, for a first request or a repeated one. Returns -1
// when there is no subscription.
int CallSession::DoConfSubscribe(int event) {
  IMS_LOG(2, "%s: InDialog %d", METHOD_NAME, mSubscInDialog);
  if (!mConfSubscribeSession) return -1;
  ImsUserProfile* profile = GetUserProfile();
  // The member itself is changed, so OnConfSubscribed and OnConfSubscriptionFailed also see an
  // in-dialog subscription and advance the dialog's sequence number.
  if (profile && static_cast<int>(profile->mMno) == 34) mSubscInDialog = true;
  auto data = std::make_unique<ConfSubscribeData>(
      mSessionDialog, resip::NameAddr(resip::Data("*")), mSubscInDialog, "",
      static_cast<CALL_DIRECTION>(1));
  // Shared, not owned: the subscription reads its data as the message's payload.
  return SendEventMessage(
      CreateEventMessage(mConfSubscribeSession, event, data.release(), 0, true));
}

// Releases the subscription; calling it again does nothing. The scheduler must let go of the
// handler before the delete, or it would keep a pointer to a destroyed object.
void CallSession::resetSubscribeSession() {
  if (!mConfSubscribeSession) return;
  if (EventScheduler* scheduler = GetEventScheduler())
    scheduler->RemoveHandler(mConfSubscribeSession);
  delete mConfSubscribeSession;
  // The null pointer is what lets OnConfCallEstablished create a new subscription and makes
  // IsConfSubscriptionNotify return false.
  mConfSubscribeSession = nullptr;
  CancelTimer(mResetSubscribeTimerId);
}

bool CallSession::OnResetSubscribeSessionEvent(EventMessage&) {
  resetSubscribeSession();
  return true;
}

// A re-INVITE of a call completed: the call may have become a conference leg, or (operator 8)
// the conference waited for it before bringing the participants in.
void CallSession::OnConfReInviteDone(int mno) {
  // For operators 4 and 5 an extension begun here is enough. Only if there is none does operator 5
  // go on to SetIsMtConfParticipant, which also sets the flag that prepareConferenceInfo reads
  // below.
  if (((mno == 5 || mno == 4) && (mExtendToConfPending || mExtendToConf)) ||
      (mno == 5 && SetIsMtConfParticipant())) {
    // Call type 2 becomes 6 and 1 becomes 5; any other type is kept.
    const CallType confType = mCallType == 2   ? static_cast<CallType>(6)
                              : mCallType == 1 ? static_cast<CallType>(5)
                                               : mCallType;
    IMS_LOG(2, "%s: :(%d) converted to conference session. sucess callType %d", METHOD_NAME,
            mSessionId, confType);
    SendModifyReport(18, 0, "", confType, 640, 480);
    // Has to precede OnConfCallEstablished, which branches on the conference type and subscription
    // flags set here.
    prepareConferenceInfo(&mConfCallSetupData);
    OnConfCallEstablished();
    // Cleared so that a later re-INVITE does not convert the call again on account of this
    // extension.
    mExtendToConfPending = false;
    mExtendToConf = 0;
    return;
  }
  if (mno == 8 && mWaitConfReInvite) {
    // Cleared first, so that one wait brings the participants in once.
    mWaitConfReInvite = false;
    DoAddConfParticipant();
  }
}

// Tests whether the peer is a conference focus, which a Contact shows by its isfocus parameter,
// and remembers a positive result in mIsMtConfParticipant. A call being extended from here, a call
// that already is a conference, and a call without a dialog all give false.
bool CallSession::SetIsMtConfParticipant() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : 0;
  if ((mno == 5 || mno == 4) && mExtendToConfPending) return false;
  if (CallManager::isConfCall(mSessionId)) return false;
  if (!mSessionDialog) return false;
  for (const resip::NameAddr& contact : mSessionDialog->GetRemoteContact()) {
    // One Contact with the parameter is enough; its value is not looked at.
    if (contact.exists(resip::p_isFocus)) {
      mIsMtConfParticipant = true;
      return true;
    }
  }
  return false;
}
