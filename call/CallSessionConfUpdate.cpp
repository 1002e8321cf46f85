// Changes to a call's conference after its set-up: an established call extended into a
// conference by REFER to the factory, and one participant added to or removed from a running
// conference.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "resip/stack/Uri.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "ua/ImsUserProfile.h"

// Unpacks the host's request for the two operations. A payload of the wrong type becomes a null
// pointer, which both handlers accept and answer with 7. Events other than
// EVENT_EXTEND_TO_CONFERENCE are treated as an update.
bool CallSession::OnConfUpdateEvent(EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (message.GetWhat() == EVENT_EXTEND_TO_CONFERENCE) {
    auto* data = request ? dynamic_cast<ConfCallSetupData*>(request->GetData()) : nullptr;
    DoExtendToConference(request, data);
  } else {
    auto* data = request ? dynamic_cast<ConfCallUpdateSession*>(request->GetData()) : nullptr;
    DoUpdateConfCall(request, data);
  }
  return true;
}

// Records the peer of the running call as the first participant, then hands the REFER to this same
// session as an event. The call becomes a conference later, in OnConfReInviteDone.
void CallSession::DoExtendToConference(Request* request, ConfCallSetupData* data) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  // The REFER needs the dialog's parties and the peer's Contact.
  if (!data || !mSessionDialog || mSessionDialog->GetRemoteContact().empty()) {
    IMS_LOG(1, "%s: :(%d) no established dialog to extend", METHOD_NAME, mSessionId);
    // Without set-up data there is no handle from the host, so the session's own is used.
    if (request) OnResponse(request, data ? data->mUaHandle : mHandle, mSessionId, 7);
    return;
  }
  // OnConfReInviteDone passes this copy to prepareConferenceInfo when the call turns into a
  // conference.
  mConfCallSetupData = *data;
  // While this is set, SetIsMtConfParticipant returns false for operators 4 and 5, so a call
  // extended from this side is not taken for one that was invited.
  mExtendToConfPending = true;
  ConfParticipant peer;
  peer.mId = mNextParticipantId++;
  peer.mUri = mSessionUri;
  // The peer is already in the call, so it starts as active. AddSetupParticipant would make it
  // INVITING, and a "connected" status could then be held back in notifyConfSubscribeStatus.
  peer.mStatus = PARTICIPANT_ACTIVE;
  peer.mSessionId = -1;
  peer.mLegId = -1;
  peer.mReferId = -1;
  mConfParticipants[peer.mId] = peer;
  IMS_LOG(2, "%s: : participanturi size : %d", METHOD_NAME,
          static_cast<int>(data->mParticipants.size()));
  std::string recipients;
  for (const std::string& uri : data->mParticipants) {
    // Each URI is followed by a comma, the last one too: two entries give "a,b,".
    recipients += uri + ",";
    IMS_LOG(2, "%s: : mParticipantUris string for : %s", METHOD_NAME,
            ImsLogChecker(recipients).c_str());
  }
  resip::Uri referTo(resip::Data(data->mConfUri));
  // The method parameter in Refer-To tells the peer to send an INVITE to the conference URI.
  referTo.param(resip::p_method) = "INVITE";
  const std::string referredBy(mSessionDialog->GetLocalNameAddr().uri().toString().c_str());
  // front() is valid because an empty Contact list was turned away at the top.
  const std::string target(mSessionDialog->GetRemoteContact().front().uri().toString().c_str());
  auto refer = std::make_unique<CallReferData>(
      -1, mSessionDialog->GetRemoteNameAddr(), mSessionDialog->GetLocalNameAddr(), referTo,
      referredBy, "", true, "", "", data->mConfType, recipients, target, mCallType);
  // The 0 says the request was accepted; the REFER has not been made yet.
  OnResponse(request, data->mUaHandle, mSessionId, 0);
  SendEventMessage(CreateEventMessageUptr(this, EVENT_MAKE_REFER, std::move(refer)));
}

// Action 1 removes and 0 adds; another action is answered with 7. For conference type 1 the
// participant is named by URI. For type 0 mValue names it: a participant id when removing, a
// call's session id when adding.
void CallSession::DoUpdateConfCall(Request* request, ConfCallUpdateSession* data) {
  CallManager* manager = GetCallManager();
  if (!data) {
    if (manager) manager->OnCallRequestDone(request, mHandle, mSessionId, 7);
    return;
  }
  mUpdateConfCmd = data->mAction;
  mCallStatus = 8;
  mConfInitDone = true;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : 0;
  bool handled = false;
  if (data->mAction == 1) {
    int id = -1;
    if (mConfType == 1) {
      // Several entries can share one address; only the first is removed.
      const std::vector<int> ids = GetParticipantIdListByAor(data->mParticipant);
      if (!ids.empty()) id = ids.front();
    } else if (mConfType == 0 && GetParticipantStatusFromId(data->mValue) != 0) {
      id = data->mValue;
    }
    if (id != -1) {
      // DoRemoveConfParticipant gets no id, so the participant is marked in the table first.
      SetParticipantStatus(id, PARTICIPANT_REMOVING);
      DoRemoveConfParticipant();
      handled = true;
    }
  } else if (data->mAction == 0) {
    if (mConfType == 1) {
      AddSetupParticipant(data->mParticipant, -1);
    } else if (mConfType == 0) {
      CallSession* call = manager ? manager->GetCallSession(data->mValue) : nullptr;
      // Tested before AddSetupParticipant, so a bad session id leaves no entry in the table.
      if (!call) {
        IMS_LOG(2, "%s: :(%d) No call session to update in conference %d", METHOD_NAME,
                mSessionId, data->mValue);
        if (manager) manager->OnCallRequestDone(request, mHandle, mSessionId, 7);
        return;
      }
      const int pid = AddSetupParticipant(call->mSessionUri, data->mValue);
      if (mno == 2) call->mReportReferToConf = true;
      // Makes the conference wait for a re-INVITE; OnConfReInviteDone clears the flag.
      if (mno == 8) mWaitConfReInvite = true;
      if (call->mIsIncomingCall == 1) {
        // Kept under the participant's id, not the call's session id.
        mParticipantAssertedIds[pid] = call->GetPAssertedIdentity();
        IMS_LOG(2, "%s: :(%d) AssertedID: %d %s", METHOD_NAME, mSessionId, pid,
                ImsLogChecker(mParticipantAssertedIds[pid]).c_str());
      }
      SendEventMessage(CreateEventMessage(call, EVENT_PARTICIPANT_ADDING, nullptr,
                                          static_cast<int>(INITIATED)));
    }
    // While an earlier REFER is outstanding, the new participant only stays in the table as
    // INVITING and DoAddConfParticipant is not started here.
    if (profile && profile->IsKoreaOperator() && mState == WAIT_REFER) {
      IMS_LOG(2,
              "%s: :(%d) state: %s; after add to previous participant, current participant will "
              "be added",
              METHOD_NAME, mSessionId, GetStateName(mState).c_str());
    } else {
      DoAddConfParticipant();
      handled = true;
    }
  }
  IMS_LOG(2, "%s: :(%d) pId:%d, UpdateCmd: %d, ConfType: %d, handled %d", METHOD_NAME, mSessionId,
          data->mValue, data->mAction, mConfType, handled);
  // The early returns above give their own answer, so the request is not answered twice.
  if (manager) manager->OnCallRequestDone(request, mHandle, mSessionId, handled ? 0 : 7);
}
