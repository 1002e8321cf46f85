// Placing an outgoing call and the senders through which the call's SIP leaves: INVITE with its
// offer, UPDATE, CANCEL, BYE (held back while the transports are suspended) and BYE's answer.
#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "platform/device/ZelNativeFeature.h"
#include "registration/RegistrationManager.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

namespace {

const char* const kEcholocateKey = "YorfFeature_Common_SupportEchoLocate";

// Null when the message has no payload or one of another type, so the result needs a check before
// use.
Request* RequestOf(const EventMessage& message) {
  return dynamic_cast<Request*>(message.GetPayload());
}

}  // namespace

// Unpacks the set-up record and leaves the work to the overload. A missing record is answered with
// 7, the same result the overload gives for its own refusals.
void CallSession::DoMakeCall(const EventMessage& message) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  Request* request = RequestOf(message);
  auto* data = request ? dynamic_cast<CallSetupData*>(request->GetData()) : nullptr;
  if (!data) {
    IMS_LOG(1, "%s: :(%d) no set-up record", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  DoMakeCall(request, data);
}

// Returns 0 once the state is WAIT_UAC_SESSION, else -1. A redial skips the set-up block, because
// the stored record, the timer and the check before sending belong to the first attempt.
int CallSession::DoMakeCall(Request* request, CallSetupData* data) {
  switch (mState) {
    case IDLE: break;
    // A session still waiting for its release can be used again. It goes back to IDLE first, so
    // the test below sees a new call and not a redial.
    case WAIT_RELEASE: SetState(IDLE); break;
    case REDIALING: break;
    default:
      IMS_LOG(1, "%s: :(%d) busy in %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
      OnResponse(request, mHandle, mSessionId, 7);
      return -1;
  }
  if (!data) {
    OnResponse(request, mHandle, mSessionId, 7);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile();
  const bool redial = mState == REDIALING;
  if (!redial) {
    // The address test avoids copying the record onto itself when the caller passes
    // mCallSetupData.
    if (data != &mCallSetupData) mCallSetupData = *data;
    mOrigSetupNumber = mCallSetupData.mDialNumber;
    // An emergency call may bring its own P-CSCFs: the first gives the local address.
    if (!mCallSetupData.mPcscfList.empty() && profile && profile->mIsEmergency)
      profile->UpdateLocalIpAddr(mCallSetupData.mPcscfList.front());

    // A destination with this marker gets a dialog and a success response, but no INVITE. The
    // state still moves on, so the session stands like an outgoing call that waits for its answer.
    if (data->mDestination.find("+cdpn") != std::string::npos) {
      IMS_LOG(2, "%s: (%d) bogus session for CdPn (peer %s). do nothing.", METHOD_NAME,
              mSessionId, ImsLogChecker(data->mDestination).c_str());
      if (request) OnResponse(request, mHandle, mSessionId, 0);
      // The pointer is raw and owned by the session: without the delete, the old dialog would leak
      // when the pointer is overwritten. Deleting null does nothing.
      delete mSessionDialog;
      mSessionDialog = new CallDialog();
      // Parsing a NameAddr throws on unreadable text. The dialog then lacks that address and any
      // set after it, but the tag, the registration and the state change still follow.
      try {
        if (profile) mSessionDialog->SetLocalNameAddr(resip::NameAddr(resip::Data(profile->mPrefId)));
        resip::NameAddr remote{resip::Data(mCallSetupData.mDestination)};
        remote.uri().remove(resip::ExtensionParameter("+cdpn"));
        mSessionDialog->SetRemoteNameAddr(remote);
      } catch (const std::exception&) {
        IMS_LOG(1, "%s: :(%d) CdPn target not a URI", METHOD_NAME, mSessionId);
      }
      mSessionDialog->SetLocalTag(resip::Helper::computeTag(resip::Helper::tagSize));
      RegisterDialogHandler(mSessionDialog);
      SetState(WAIT_UAC_SESSION);
      return 0;
    }

    if (static_cast<int>(data->mCallType) < 9) {
      IMS_LOG(2, "%s: : mIsLteEpsOnlyAttached=%d", METHOD_NAME, mCallSetupData.mFlag);
      // A set mFlag, which the log line above calls LTE EPS only attached, keeps the timer from
      // starting.
      if (profile && profile->mMno == 2 && profile->IsPreConditionSupport() &&
          !mCallSetupData.mFlag) {
        IMS_LOG(2, "%s: :(%d) Start TMO DBR Timer", METHOD_NAME, mSessionId);
        StartDbrTimer(profile->mDbrTimer, 1);
      }
    }
    // SendCancel falls back on mDialog when there is no session dialog; without a session dialog
    // here, the old value stays.
    mDialog = mSessionDialog ? mSessionDialog : mDialog;
    if (profile && (profile->IsKoreaOperator() || profile->mMno == 33 || profile->mMno == 34 ||
                    profile->mMno == 2 || profile->mWaitRelease)) {
      IMS_LOG(2, "%s: GetUserProfile()->mScmVersion:(%d)", METHOD_NAME, profile->mScmVersion);
      // The call types form two groups that differ only with version 12: the first asks for check
      // 3, the second for check 4, and any other version uses 0 for both. Type 2 gives 4 with
      // version 12 and 0 with version 11. A type in neither group is not checked.
      const bool scm12 = profile->mScmVersion == 12;
      switch (static_cast<int>(data->mCallType)) {
        case 1:
        case 5:
        case 7:
        case 14:
        case 18: CheckACBBeforeSend(static_cast<SIP_INFO_ACB_TYPE>(scm12 ? 3 : 0)); break;
        case 2:
        case 3:
        case 4:
        case 6:
        case 8: CheckACBBeforeSend(static_cast<SIP_INFO_ACB_TYPE>(scm12 ? 4 : 0)); break;
        default: break;
      }
    }
    // Clears what an earlier call on this session may have left, since the flag goes out with the
    // status records.
    mPlayHoldTone = false;
  }
  SetCallType(data->mCallType, true, false);
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, ImsLogChecker(data->mDestination).c_str());
  // On failure nothing has been sent, because SendInvite hands over the message as its last step;
  // only local state has to be undone.
  if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(1), data, nullptr) != 0) {
    IMS_LOG(1, "%s: :(%d) INVITE not built", METHOD_NAME, mSessionId);
    if (redial) {
      // The host saw the call being set up: it hears that it ended.
      NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    } else {
      OnResponse(request, mHandle, mSessionId, 7);
    }
    // WAIT_UAC_SESSION is set only after success, so a new call is still IDLE here and is cleared
    // with Reset, while a redial is still REDIALING and returns to IDLE through a state change.
    if (mState == IDLE) {
      Reset();
    } else {
      SetState(IDLE);
    }
    return -1;
  }
  // The state changes before the host hears anything, so whatever the response or status 2 sets
  // off finds the session waiting for an answer.
  SetState(WAIT_UAC_SESSION);
  if (request) OnResponse(request, mHandle, mSessionId, 0);
  NotifyStatusChanged(2, 0, "", nullptr, "", 0);
  return 0;
}

// Builds the offer first, then the INVITE around it. A failure returns -1 before mInviteMsg is
// replaced, so the earlier INVITE stays in place; a CSeq already raised is not taken back.
int CallSession::SendInvite(SESSION_MODIFY_TYPE type, CallSetupData* data,
                            CallPullingData* pulling) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mSdpCreator || !profile->mCallMsgCreator) {
    IMS_LOG(1, "%s: :(%d) no profile to build the INVITE", METHOD_NAME, mSessionId);
    return -1;
  }
  if (mSessionDialog) mSessionDialog->IncreaseLocalCSeq();
  // Writes into the caller's record. With two or more active calls the call-waiting URN is set;
  // with one, or without a manager, the field is emptied, so a value from an earlier use does not
  // go out again.
  if (profile->IsKoreaOperator() && static_cast<int>(type) == 3 && data) {
    CallManager* manager = GetCallManager();
    data->mAlertInfo = manager && manager->GetActiveCallCount(-1) >= 2
                           ? "<urn:alert:service:call-waiting>"
                           : "";
  }
  resip::SdpContents offer;
  if (profile->mSdpCreator->CreateSdpOffer(type, offer, mSessionDialog, data, pulling) != 0) {
    IMS_LOG(1, "%s: :(%d) no offer for type %d", METHOD_NAME, mSessionId, static_cast<int>(type));
    return -1;
  }
  auto invite = std::make_unique<resip::SipMessage>();
  if (profile->mCallMsgCreator->MakeInvite(type, invite.get(), mSessionDialog, data, &offer,
                                           pulling) != 0) {
    IMS_LOG(1, "%s: :(%d) no INVITE for type %d", METHOD_NAME, mSessionId, static_cast<int>(type));
    return -1;
  }
  if (mState == REDIALING && mSessionDialog) {
    // The redial continues the dialog the failed INVITE opened.
    invite->header(resip::h_CallId) = mSessionDialog->GetCallId();
    invite->header(resip::h_From).param(resip::p_tag) = mSessionDialog->GetLocalTag();
    // The number was raised at the top of the method. With the same Call-ID and From tag, the
    // redial needs a higher CSeq than the failed INVITE to count as a new request.
    invite->header(resip::h_CSeq).sequence() = mSessionDialog->GetLocalCSeq();
    // Zero means that no minimum session interval was noted, and the headers stay as MakeInvite
    // left them. Otherwise both are written together, so that the interval asked for goes with its
    // minimum.
    if (mSessionDialog->mMinSE != 0) {
      invite->header(resip::h_MinSE).value() = mSessionDialog->mMinSE;
      invite->header(resip::h_SessionExpires).value() = mSessionDialog->mSessionExpires;
    }
  }
  // The legs read the offer back from the kept INVITE, which the wire encoding never filled in.
  if (const resip::Contents* body = invite->getContents()) {
    if (!invite->exists(resip::h_ContentLength))
      invite->header(resip::h_ContentLength).value() =
          static_cast<uint32_t>(body->getBodyData().size());
  }
  // Stored before sending, because SendCancel later builds the CANCEL from this message. The move
  // also frees the INVITE kept before.
  mInviteMsg = std::move(invite);
  SendSipMsg(*mInviteMsg);
  return 0;
}

// The messages built in the senders here all leave through this override. KeepSentInviteResponse
// is handed each response, the answer to a BYE included, before the base class sends it.
void CallSession::SendSipMsg(const resip::SipMessage& msg) {
  if (ZelNativeFeature::getInstance()->getEnableStatus(kEcholocateKey))
    NotifyEcholocateSipMsg(msg, "SENT", mSessionId);
  if (msg.isResponse()) KeepSentInviteResponse(msg);
  BaseSession::SendSipMsg(msg);
}

// Follows the order of SendInvite, but the UPDATE is a local object and is not kept, so mInviteMsg
// still holds the INVITE. Returns -1 without a dialog, a profile or its creators, or when a build
// step fails; in the last case the CSeq has already been raised.
int CallSession::SendUpdate(SESSION_MODIFY_TYPE type, CallDialog* dialog, CallSetupData* data) {
  IMS_LOG(2, "%s()", "SendUpdate");
  if (!dialog) {
    IMS_LOG(2, "%s() mSessionDialog is null!!!", "SendUpdate");
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mSdpCreator || !profile->mCallMsgCreator) return -1;
  dialog->IncreaseLocalCSeq();
  resip::SdpContents offer;
  if (profile->mSdpCreator->CreateSdpOffer(type, offer, dialog, data, nullptr) != 0) {
    IMS_LOG(1, "%s: :(%d) no offer for the UPDATE", METHOD_NAME, mSessionId);
    return -1;
  }
  resip::SipMessage update;
  if (profile->mCallMsgCreator->MakeUpdate(&update, data, dialog, &offer) != 0) {
    IMS_LOG(1, "%s: :(%d) UPDATE not built", METHOD_NAME, mSessionId);
    return -1;
  }
  SendSipMsg(update);
  return 0;
}

// A CANCEL has to match the INVITE it cancels, so it is built from the kept mInviteMsg. Without
// one there is nothing to cancel and the method returns silently.
void CallSession::SendCancel(CallEndData::Reason* reason) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator || !mInviteMsg) return;
  resip::SipMessage cancel;
  if (profile->mCallMsgCreator->MakeCancel(&cancel, mInviteMsg.get(), nullptr, reason,
                                           mSessionDialog ? mSessionDialog : mDialog) != 0) {
    IMS_LOG(1, "%s: :(%d) CANCEL not built", METHOD_NAME, mSessionId);
    return;
  }
  SendSipMsg(cancel);
  // Started only when a CANCEL has been handed over; the early returns above leave the guard off.
  StartCancelGuard();
}

// Outside IDLE there are three outcomes: the BYE is sent, it is held back for suspended
// transports, or mByeUnsent stays true because it could not be built. The method does not set
// TERMINATING; OnRtpRtcpTimeout and OnDelayedBye do that themselves after the call. The reason may
// be null.
void CallSession::SendBye(CallEndData::Reason* reason) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (mState == IDLE) {
    IMS_LOG(1, "%s: :(%d) Session is Idle so do not send Bye", METHOD_NAME, mSessionId);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (profile && profile->mIsTransSuspended) {
    IMS_LOG(2, "%s: :(%d) pending BYE due to suspend", METHOD_NAME, mSessionId);
    // The reason belongs to the caller, which may free it on return, so the waiting BYE needs a
    // copy.
    if (reason) mPendingByeReason = std::make_unique<CallEndData::Reason>(*reason);
    // The host hears of the end now, although the BYE itself waits for EVENT_TRANSPORT_RESUME.
    NotifyStatusChanged(11, 0, reason ? reason->mText : "", nullptr, "", 0);
    if (mRoot && mRoot->GetRegistrationManager())
      mRoot->GetRegistrationManager()->RegisterForTransportResumeEvent(this,
                                                                       EVENT_TRANSPORT_RESUME);
    return;
  }
  // A delayed BYE still in the queue would otherwise try to end the same call a second time.
  RemoveEventMessage(this, EVENT_DELAYED_BYE);
  mByeUnsent = false;
  if (!mSessionDialog || !profile || !profile->mCallMsgCreator) {
    IMS_LOG(1, "%s: :(%d) no dialog to end", METHOD_NAME, mSessionId);
    mByeUnsent = true;
    return;
  }
  mSessionDialog->IncreaseLocalCSeq();
  // The kept routes replace the dialog's route set. An entry that does not parse is left out, so
  // the set can be shorter than mKeptHeaders, and empty if none can be read.
  if (!mKeptHeaders.empty()) {
    resip::ParserContainer<resip::NameAddr> routes;
    for (const std::string& route : mKeptHeaders) {
      try {
        routes.push_back(resip::NameAddr(resip::Data(route)));
      } catch (const std::exception&) {
        IMS_LOG(1, "%s: :(%d) kept route not readable", METHOD_NAME, mSessionId);
      }
    }
    mSessionDialog->SetRouteSet(routes);
  }
  resip::SipMessage bye;
  if (profile->mCallMsgCreator->MakeBye(&bye, mSessionDialog, reason) != 0) {
    IMS_LOG(1, "%s: :(%d) BYE not built", METHOD_NAME, mSessionId);
    mByeUnsent = true;
    return;
  }
  SendSipMsg(bye);
}

// Only answers the peer's BYE with 200; the call's state and media are left to the caller.
void CallSession::SendByeResp(resip::SipMessage* bye) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  ImsUserProfile* profile = GetUserProfile();
  if (!bye || !profile || !profile->mCallMsgCreator) return;
  resip::SipMessage response;
  if (profile->mCallMsgCreator->MakeByeResponse(&response, bye, 200, mSessionDialog) != 0) {
    IMS_LOG(1, "%s: :(%d) BYE answer not built", METHOD_NAME, mSessionId);
    return;
  }
  SendSipMsg(response);
}

void CallSession::OnDelayedBye() {
  IMS_LOG(2, "%s: :(%d) state: %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  // The call may have ended while the BYE was waiting; without this check an idle session would be
  // moved to TERMINATING.
  if (mState == IDLE) return;
  if (GetMno() == 54) {
    // A Reason on the stack is enough, since SendBye copies it if the BYE has to wait.
    CallEndData::Reason reason("SIP", -1, "Internal Error", 0);
    SendBye(&reason);
  } else {
    SendBye(nullptr);
  }
  SetState(TERMINATING);
}

// Takes over the candidate dialog, then compares the call type of the local SDP with that of the
// candidate answer. Only a downgrade changes the call type and is reported to the host; no SIP
// message is sent here.
void CallSession::SendUpdateRespPreprocess(CallDialog* candidate) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  UpdateSessionDialog(candidate, false);
  if (!candidate || !mSessionDialog) return;
  const CallType current = GetCallTypeFromSdp(mSessionDialog->GetLocalSdp());
  const CallType wanted = GetCallTypeFromSdp(candidate->GetCandidateSdp());
  IMS_LOG(2, "%s: : curCallType(%d) candCallType(%d)", METHOD_NAME, current, wanted);
  // Only 2 to 1 and 15 to 14 count. A change the other way, such as 1 to 2, returns below with
  // mCallType untouched.
  const bool downgrade = (current == 2 && wanted == 1) || (current == 15 && wanted == 14);
  if (!downgrade) return;
  const bool prevCapa = mRemoteVideoCapa;
  mRemoteVideoCapa = RemoteVideoCapa(nullptr);
  const CallType prevType = mCallType;
  SetCallType(wanted, false, false);
  IMS_LOG(2, "%s: : prevCallType(%d) reqCallType(%d) prevRemoteVideoCapa(%d) mRemoteVideoCapa(%d)",
          METHOD_NAME, prevType, mCallType, prevCapa, mRemoteVideoCapa);
  // The old values were saved above for this test: if the call already had the wanted type and the
  // peer's video capability is the same, the host hears nothing.
  if (prevType == mCallType && prevCapa == mRemoteVideoCapa) return;
  // Sent straight through OnNotify, so mCallStatus keeps its value and the video start rules of
  // NotifyStatusChanged do not run. A frame size of 0 is replaced by the default.
  CallStatus record(10004, mHandle, mSessionId, mCallType, 14, 0, "ModifyCallType",
                    mRemoteVideoCapa, mRemoteMmtelCapa, mAudioSession.GetAudioCodecName(), nullptr,
                    mVideoSession.GetFrameWidth() ? mVideoSession.GetFrameWidth()
                                                  : mDefaultVideoWidth,
                    mVideoSession.GetFrameHeight() ? mVideoSession.GetFrameHeight()
                                                   : mDefaultVideoHeight,
                    mConfText, mIsMtConfParticipant, mVideoSession.GetLocalRtpPort(),
                    mVideoSession.GetLocalRtcpPort(), mVideoSession.GetRemoteRtpPort(),
                    mVideoSession.GetRemoteRtcpPort(), mCallStatusText, 0, true, "", true, "", 0);
  OnNotify(&record);
}
