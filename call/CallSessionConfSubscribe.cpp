// The call side of the conference event subscription: the subscription's outcome, which
// conference-info documents are applied, the merge of a partial document, and the end of the
// conference once nobody is left in it.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "presence/SubscribeSession.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

// Routes the subscription's events to their handlers. The result is true even for a code that
// matches no case.
bool CallSession::OnConfSubscriptionEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_CONF_SUBSCRIBE_INFO: OnSubscribeInfoReceived(message); break;
    case EVENT_CONF_SUBSCRIBED: OnConfSubscribed(message); break;
    case EVENT_CONF_SUBSCRIPTION_FAILED: OnConfSubscriptionFailed(message); break;
    default: break;
  }
  return true;
}

// True only while a subscription object exists and the Event package is exactly "conference". The
// token is compared without its parameters, so an Event with an id parameter still matches.
bool CallSession::IsConfSubscriptionNotify(const resip::SipMessage& notify) {
  if (!mConfSubscribeSession || !notify.exists(resip::h_Event)) return false;
  // resip parses a header when it is first accessed, so a malformed Event header throws here and
  // counts as some other package.
  try {
    const resip::Data& package = notify.header(resip::h_Event).value();
    if (std::string(package.data(), package.size()) != "conference") return false;
  } catch (const std::exception&) {
    return false;
  }
  IMS_LOG(2, "%s: :(%d) conference NOTIFY left to the subscription", METHOD_NAME, mSessionId);
  return true;
}

// Validates the document, applies it according to its state, then tests whether the conference has
// run empty. Each early return leaves mFullInfoReceived as it was.
void CallSession::OnSubscribeInfoReceived(const EventMessage& message) {
  // The document may travel as the message's owned payload or as a shared one; the owned one is
  // taken first.
  Object* payload = message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload();
  auto* info = dynamic_cast<ConfSubscribeInfo*>(payload);
  if (!info) {
    IMS_LOG(1, "%s: :(%d) conference info event without a document", METHOD_NAME, mSessionId);
    return;
  }
  IMS_LOG(2, "%s: :(%d) OnSubscribeInfoReceived %s, %d", METHOD_NAME, mSessionId,
          info->mState.c_str(), mConfSubscribeInfo.mFullUpdated);
  info->Print();
  // Must come before anything is stored, because the check compares the document with the stored
  // version.
  if (!validateSubscrInfo(*info)) return;
  if (info->mState == "full") {
    if (!updateConfSubsrInfoFull(*info)) return;
  } else if (info->mState == "partial") {
    IMS_LOG(2, "%s: :(%d) subscription info partial update; check for update", METHOD_NAME,
            mSessionId);
    // The merge takes its argument by non-const reference; the copy keeps the message's own
    // document unchanged.
    ConfSubscribeInfo copy(*info);
    updateConfSubsrInfoPartial(copy);
  } else if (info->mState == "deleted") {
    IMS_LOG(2, "%s: :(%d) reset subscription info. Trigger unsubscribe, ignore end call session",
            METHOD_NAME, mSessionId);
    mConfSubscribeInfo.mFullUpdated = false;
    // Only the subscription ends. The return skips the test for an empty conference below, so the
    // call itself stays up.
    DoConfUnSubscribe();
    return;
  }
  // The flag still has its value from before this document, so a first full document with a user
  // count of 0 does not end the call; a later one does.
  if (mFullInfoReceived && mConfSubscribeInfo.mConfState.mUserCount == 0) {
    IMS_LOG(2, "%s: :(%d) no user left in conf end conf session", METHOD_NAME, mSessionId);
    mConfSubscribeInfo.mFullUpdated = false;
    DoConfUnSubscribe();
    if (mState != IDLE) {
      SendBye(nullptr);
      SetState(TERMINATING);
    }
  }
  // Only a "full" document can raise this from false, since validateSubscrInfo turns away other
  // states until then.
  mFullInfoReceived = true;
}

// Decides by version whether a document may be applied. With version 3 stored, 4 is applied, 3 and
// lower are dropped, a partial 5 leads to a new request, and a full 5 is applied because it needs
// no predecessor.
bool CallSession::validateSubscrInfo(ConfSubscribeInfo& info) {
  const int stored = mConfSubscribeInfo.mVersion;
  if (info.mState != "full" && !mFullInfoReceived) {
    IMS_LOG(2, "%s: :(%d) Full Subscription Info is not received even Once. Ignore NOTIFY",
            METHOD_NAME, mSessionId);
    return false;
  }
  if (info.mVersion <= stored) {
    // For operator 4 an equal or lower version does not make a document stale.
    if (GetMno() == 4) {
      IMS_LOG(2, "%s: :(%d) SubsInfo of version in SKT is always same : subscription info(%d/%d)",
              METHOD_NAME, mSessionId, info.mVersion, stored);
      return true;
    }
    IMS_LOG(2, "%s: :(%d) out-dated subscription info(%d/%d). Ignore NOTIFY", METHOD_NAME,
            mSessionId, info.mVersion, stored);
    return false;
  }
  // Compared without adding to the stored version, which may be the largest int.
  if (info.mVersion - 1 > stored && info.mState == "partial") {
    IMS_LOG(2, "%s: :(%d) subscrition version not as expected. request for full subscription info",
            METHOD_NAME, mSessionId);
    // OnConfSubscribed reads this flag, so that for operator 131 the answer to this request does
    // not bring the participants in again. The partial document is dropped and the stored version
    // stays.
    mResubscribeForFull = true;
    DoConfSubscribe(SubscribeSession::EVENT_TRY_RESUBSCRIPTION);
    return false;
  }
  return true;
}

// Merges one partial document into the stored one; what the document does not carry keeps its
// stored value.
void CallSession::updateConfSubsrInfoPartial(ConfSubscribeInfo& info) {
  mConfSubscribeInfo.mVersion = info.mVersion;
  // The users are merged before the count is settled, because the fallback below counts the merged
  // list.
  updateConfUserList(info.mUsers, info.mConfState.mUserCount);
  ConferenceDesc& desc = mConfSubscribeInfo.mConfDesc;
  if (info.mConfDesc.mValid && info.mConfDesc.mMaxUserCount != desc.mMaxUserCount) {
    IMS_LOG(2, "%s: :(%d) conf max user count changed %d", METHOD_NAME, mSessionId,
            info.mConfDesc.mMaxUserCount);
    desc.mMaxUserCount = info.mConfDesc.mMaxUserCount;
  }
  ConferenceState& state = mConfSubscribeInfo.mConfState;
  if (!info.mConfState.mValid) {
    // Without a usable conference-state the count is derived: two stored users plus one new one
    // give 3.
    state.mUserCount = static_cast<int>(mConfSubscribeInfo.mUsers.size());
    IMS_LOG(2, "%s: :(%d) <conference-state> not valid, conf participants count %d", METHOD_NAME,
            mSessionId, state.mUserCount);
  } else if (state.mUserCount != info.mConfState.mUserCount) {
    IMS_LOG(2, "%s: :(%d) conf participants count changed from %d to %d", METHOD_NAME, mSessionId,
            state.mUserCount, info.mConfState.mUserCount);
    state.mUserCount = info.mConfState.mUserCount;
  }
}

// Result 2 leaves the call alone and 1 is success. Success normally leads to DoAddConfParticipant;
// the operator cases on the way hold that step back.
void CallSession::OnConfSubscribed(const EventMessage& message) {
  const int result = message.GetArg();
  if (result == 2) {
    IMS_LOG(2, "%s: :(%d) conference subscribe failed. ignore end conference session.",
            METHOD_NAME, mSessionId);
    return;
  }
  if (result != 1) return;
  IMS_LOG(2, "%s: :(%d) conference subscribe success", METHOD_NAME, mSessionId);
  // A later refusal (of a refresh) may be retried once again.
  mConfSubscribeRetried = false;
  // A SUBSCRIBE inside the call's dialog used one of its sequence numbers, so the dialog must move
  // on before its next request.
  if (mSubscInDialog && mSessionDialog) mSessionDialog->IncreaseLocalCSeq();
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  if (mno == 4 || mno == 5) mEventSubscribe = false;
  if (mno == 8 && mWaitConfReInvite) {
    IMS_LOG(2, "wait for re-INVITE negotiation for conference complete setup");
    // OnConfReInviteDone calls DoAddConfParticipant once that re-INVITE has completed.
    return;
  }
  if (profile && profile->IsKoreaOperator() && mno != 4) {
    IMS_LOG(2, "In this case, no need refer");
    return;
  }
  if (mResubscribeForFull && mno == 131) {
    IMS_LOG(2, "Resubscribe event, no need to send refer");
    mResubscribeForFull = false;
    return;
  }
  DoAddConfParticipant();
}

// A failed subscription does not end the conference: after at most one retry the participants are
// brought in without it.
void CallSession::OnConfSubscriptionFailed(const EventMessage& message) {
  const int status = message.GetArg();
  IMS_LOG(2, "%s: :(%d) OnConfSubscriptionFailed status: %d", METHOD_NAME, mSessionId, status);
  mEventSubscribe = false;
  if (!CallManager::isConfCall(mSessionId)) return;
  const int mno = GetMno();
  // One more try only: a focus that keeps refusing must not get a SUBSCRIBE storm.
  if (status == 403 && mno != 41 && mno != 39 && mno != 9 && !mConfSubscribeRetried &&
      mConfSubscribeSession) {
    // A second 403 finds this flag set and falls through to the code below; a success clears it in
    // OnConfSubscribed.
    mConfSubscribeRetried = true;
    IMS_LOG(2, "%s: :(%d) conference SUBSCRIBE refused; trying once more", METHOD_NAME,
            mSessionId);
    auto data = std::make_unique<ConfSubscribeData>(
        mSessionDialog, resip::NameAddr(resip::Data("*")), mSubscInDialog, "",
        static_cast<CALL_DIRECTION>(1));
    SendEventMessage(CreateEventMessage(mConfSubscribeSession,
                                        SubscribeSession::EVENT_TRY_SUBSCRIPTION, data.release(),
                                        0, true));
    return;
  }
  IMS_LOG(2, "%s: :(%d) Subscription failed with status %d. Add participants;", METHOD_NAME,
          mSessionId, status);
  // From here IsConfSubscriptionNotify claims no NOTIFY, as the subscription object is gone.
  resetSubscribeSession();
  if (mSubscInDialog && mSessionDialog) mSessionDialog->IncreaseLocalCSeq();
  DoAddConfParticipant();
}
