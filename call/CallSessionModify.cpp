// Modification transactions of a connected call: the answers to our re-INVITE (with glare and
// the retry after 491), the peer's re-INVITE taken by the incoming leg, the local-only video
// change, and two checks of the call set-up.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/Random.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/records/CallRecords.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Replaces the whole route set of the dialog with the kept strings, in their order. An entry whose
// parsing throws is skipped and the rest are still used. An empty list returns early, so the
// routes the dialog already has stay.
void ApplyKeptRoutes(const std::list<std::string>& kept, CallDialog* dialog) {
  if (kept.empty() || !dialog) return;
  resip::ParserContainer<resip::NameAddr> routes;
  for (const std::string& route : kept) {
    try {
      routes.push_back(resip::NameAddr(resip::Data(route)));
    } catch (const std::exception&) {
    }
  }
  dialog->SetRouteSet(routes);
}

// In SDP a medium with port 0 is refused or switched off, so a video line on port 0 counts as no
// video here. A null SDP gives false, which lets callers pass a missing local SDP straight in.
bool HasVideoMedium(resip::SdpContents* sdp) {
  if (!sdp) return false;
  for (const auto& medium : sdp->session().media())
    if (medium.name() == "video" && medium.port() != 0) return true;
  return false;
}

}  // namespace

// Held in a pointer so that the source of the glare delay can be replaced. A replacement must
// return values of zero or more: with -5, the remainder of 151 is -5 and the delay drops to 450
// ms, below its base of 500.
int (*CallSession::sReinviteRandom)() = [] { return resip::Random::getRandom(); };

// 491 is not in the list, so a glare answer gets no wait from here; its pause is worked out in
// OnSip_WaitUacModify.
bool CallSession::IsRetryAfterAllowedResp(int status) {
  // The statuses whose Retry-After RFC 3261 gives a meaning for a new call attempt.
  switch (status) {
    case 404:
    case 413:
    case 480:
    case 486:
    case 500:
    case 503:
    case 600:
    case 603: return true;
    default:
      IMS_LOG(2, "%s: : statusCode(%d) not allowed for RetryAfter", METHOD_NAME, status);
      return false;
  }
}

// Looks at the first Contact only, and takes the stored INVITE when no message is passed. The
// comparison covers the whole value and is case-sensitive; a missing header, parameter or map
// entry gives false.
bool CallSession::RemoteMmtelCapa(resip::SipMessage* msg) {
  if (!msg) msg = mInviteMsg.get();
  if (!msg || !msg->exists(resip::h_Contacts) || msg->header(resip::h_Contacts).empty())
    return false;
  const auto it = ImsUserProfile::mFeatureTagMap.find(9);
  if (it == ImsUserProfile::mFeatureTagMap.end()) return false;
  // The stack parses headers when they are first accessed, so a malformed Contact throws here and
  // not on arrival. It then counts as a peer without the feature.
  try {
    const resip::NameAddr& contact = msg->header(resip::h_Contacts).front();
    // Built on first use and never deleted, so no destructor runs at exit while another thread may
    // still compare against it.
    static const resip::ExtensionParameter& icsi = *new resip::ExtensionParameter("+g.3gpp.icsi-ref");
    if (!contact.exists(icsi)) return false;
    std::string value(contact.param(icsi).data(), contact.param(icsi).size());
    // One pair of quotes is taken off each side, so "abc" in quotes and a bare abc compare equal.
    // The size check keeps a single quote character, which is both front and back, from passing as
    // a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    std::string wanted = it->second;
    if (wanted.size() >= 2 && wanted.front() == '"' && wanted.back() == '"')
      wanted = wanted.substr(1, wanted.size() - 2);
    if (value != wanted) return false;
  } catch (const std::exception&) {
    return false;
  }
  IMS_LOG(2, "%s: :(%d) Remote has MMTEL feature", METHOD_NAME, mSessionId);
  return true;
}

// A negative width or height means not given: the current frame size is used, and if that is 0 the
// default. For example, -1 with a frame width of 0 reports mDefaultVideoWidth, while a passed 0 is
// reported as 0.
void CallSession::SendModifyReport(int status, int code, const std::string& text, CallType type,
                                   int width, int height) {
  // Sent as it is: the call status the host saw last stays the session's.
  const int width0 = width >= 0 ? width
                     : mVideoSession.GetFrameWidth() ? mVideoSession.GetFrameWidth()
                                                     : mDefaultVideoWidth;
  const int height0 = height >= 0 ? height
                      : mVideoSession.GetFrameHeight() ? mVideoSession.GetFrameHeight()
                                                       : mDefaultVideoHeight;
  CallStatus record(10004, mHandle, mSessionId, type, status, code, text, mRemoteVideoCapa,
                    mRemoteMmtelCapa, mAudioSession.GetAudioCodecName(), nullptr, width0, height0,
                    mConfText, mIsMtConfParticipant, mVideoSession.GetLocalRtpPort(),
                    mVideoSession.GetLocalRtcpPort(), mVideoSession.GetRemoteRtpPort(),
                    mVideoSession.GetRemoteRtcpPort(), mCallStatusText, 0, mPlayHoldTone,
                    mUacInfoText, mCvoEnabled, mAlertInfoText, mVideoEarlymediaState);
  // The record lives on this stack frame, so the pointer is valid only until OnNotify returns.
  OnNotify(&record);
}

// Returns true when the request has been dealt with and must not reach the outgoing leg. Responses
// and non-colliding requests give false and go on to the leg as usual.
bool CallSession::HandleGlare(resip::SipMessage* msg) {
  if (!msg || msg->isResponse() || !msg->exists(resip::h_CSeq)) return false;
  const resip::MethodTypes method = msg->header(resip::h_CSeq).method();
  // Two offers may not be open at once in a dialog. An INVITE always collides with ours, even
  // without a body, because it starts an offer/answer exchange; an UPDATE does so only when it
  // carries a body, so a bare session refresh passes.
  const bool colliding =
      method == resip::INVITE || (method == resip::UPDATE && msg->getContents() != nullptr);
  if (!colliding) return false;
  IMS_LOG(2, "%s: :(%d) receive new INVITE/UPDATE - send err 491", METHOD_NAME, mSessionId);
  ImsUserProfile* profile = GetUserProfile();
  // Still true without a creator or dialog: no 491 can be built, but the colliding request must
  // stay away from the leg waiting for its own answer.
  if (!profile || !profile->mCallMsgCreator || !mSessionDialog) return true;
  resip::SipMessage response;
  const int built = method == resip::INVITE
                        ? profile->mCallMsgCreator->MakeInviteResponse(
                              &response, mSessionDialog, msg, 491, "", nullptr, false, false,
                              false, mCallType)
                        : profile->mCallMsgCreator->MakeUpdateResponse(&response, mSessionDialog,
                                                                       msg, 491, false, nullptr);
  if (built == 0) SendSipMsg(response);
  return true;
}

// Whether a real-time-text call type begins or ends with the change, and the text channel with
// it; false when the text could not be started (the call is then ended).
bool CallSession::FollowTextChange(CallType oldType) {
  const bool wasRtt = IsRttCallType(oldType);
  const bool isRtt = IsRttCallType(mCallType);
  // Only a crossing between RTT and non-RTT acts. When both types are RTT, or neither is, the text
  // channel is left alone and the caller adjusts its direction if needed.
  if (wasRtt && !isRtt) {
    UpdateTextDirection();
    StopText();
  } else if (isRtt && !wasRtt && StartText(nullptr) != 0) {
    // The state is already TERMINATING when false is returned, so a caller must return at once;
    // going on to SetState(CONNECTED) would revive a call whose BYE is out.
    SendBye(nullptr);
    SetState(TERMINATING);
    return false;
  }
  return true;
}

// Must run after SetCallType, whose result it tests, and before SendModifyReport, which passes
// mCvoEnabled to the host.
void CallSession::CheckCvo() {
  // Starts from true on each run, so a false left by an earlier video negotiation does not outlive
  // it. Only mno 33 or a China operator, with an active video medium in the local SDP that lacks
  // CVO, clears it.
  mCvoEnabled = true;
  ImsUserProfile* profile = GetUserProfile();
  const bool china = profile && profile->IsChinaOperator();
  if ((GetMno() != 33 && !china) || !IsVideoCallType(mCallType) || !mSessionDialog) return;
  resip::SdpContents* local = mSessionDialog->GetLocalSdp();
  if (!local || !HasVideoMedium(local)) return;
  if (!SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(local))) {
    IMS_LOG(2, "%s: CVO disabled with calltype %d", METHOD_NAME, mCallType);
    mCvoEnabled = false;
  }
}

// Feeds a message to the outgoing leg of our re-INVITE, then acts on the state the leg reached. A
// final outcome moves the leg's dialog into the session, drops the leg, answers the host's request
// and leaves this state; any other leg state just waits for the next message.
void CallSession::OnSip_WaitUacModify(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  // Glare is tested before the leg is fetched, so a colliding request from the peer is refused
  // without disturbing our own transaction.
  if (!msg || HandleGlare(msg)) return;
  CallUacSession* uac = AllocateUac(msg);
  if (!uac) return;
  uac->OnSip(msg);
  // Handling the message in the leg can itself change the session's state, for example by ending
  // the call. The steps below hold only while the modification is still being waited for.
  if (mState != WAIT_UAC_MODIFY) return;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  switch (uac->GetState()) {
    case UAC_ESTABLISHED: {
      // The kept routes go into the leg's dialog first, because the next step hands that dialog to
      // the session.
      if (!mKeptHeaders.empty()) {
        IMS_LOG(2, "%s: :(%d) Set uac routes", METHOD_NAME, mSessionId);
        ApplyKeptRoutes(mKeptHeaders, uac->GetDialog());
      }
      // Has to come before ClearAllUac, since the dialog is read from a leg which that call
      // removes. The second argument is false after success and true on the failure and glare
      // paths.
      UpdateSessionDialog(uac->GetDialog(), false);
      ClearAllUac();
      if (!mSessionDialog) {
        IMS_LOG(2, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
        return;
      }
      RegisterDialogHandler(mSessionDialog);
      // The old capability, and below it the old call type, are copied before being overwritten;
      // the decision to report compares them with the new values.
      const bool oldVideoCapa = mRemoteVideoCapa;
      mRemoteVideoCapa = RemoteVideoCapa(msg);
      // The host's request is answered with 0 on success; the failure paths in this file use 7.
      AnswerHeld(mModifyCallTypeReq, 0);
      const CallType oldType = mCallType;
      // The type follows from the local SDP now in the dialog, not from what the host asked for,
      // so a peer that refuses video leaves the call with the type really agreed.
      SetCallType(GetCallTypeFromSdp(mSessionDialog->GetLocalSdp()), false, false);
      CheckCvo();
      // These modify types are reported even if nothing changed in the end. With mModifyType 6 and
      // a peer that declines, the type stays the same, yet the host still gets its report.
      const bool typeChange = mModifyType >= 5 && mModifyType <= 8;
      if (oldType != mCallType || typeChange || oldVideoCapa != mRemoteVideoCapa) {
        mSessionDialog->mCallTypeChangedOnFake = false;
        SendModifyReport(14, 0, "ModifyCallType", mCallType);
      }
      resip::SdpContents* local = mSessionDialog->GetLocalSdp();
      const int audioDir = local ? SdpUtil::GetAudioDirection(local) : SDP_DIRECTION_NONE;
      // Read before the audio session is modified below; afterwards the old direction would be
      // lost and the text check further down could not see a change.
      const int prevAudioDir = mAudioSession.GetDirection();
      IMS_LOG(2, "%s: :(%d) prevAudioDir(%d), currAudioDir(%d)", METHOD_NAME, mSessionId,
              prevAudioDir, audioDir);
      if (mModifyType == SESSION_MODIFY_REFRESH) {
        // Both steps must return 0. If either fails the audio is not usable, so the call ends with
        // a BYE and must not reach SetState(CONNECTED).
        if (mAudioSession.Modify(0) != 0 || mAudioSession.Modify(audioDir) != 0) {
          SendBye(nullptr);
          SetState(TERMINATING);
          return;
        }
        // A failed restart ended the call: it must not be connected again.
        if (!UpdateAudioDirection(false, 0)) return;
      } else {
        // The order of the two calls matters: when the audio update fails it has ended the call,
        // and the short circuit keeps the text channel from being started for it.
        if (!UpdateAudioDirection(false, 0) || !FollowTextChange(oldType)) return;
      }
      if (IsTTyCallType(mCallType) || IsRttCallType(mCallType)) {
        const int textDir = local ? SdpUtil::GetTextDirection(local) : SDP_DIRECTION_NONE;
        if (audioDir != prevAudioDir || textDir != mTextSession.GetDirection()) {
          // A negative channel id means that no text channel is running, so one is started; an
          // existing channel only gets a new direction.
          if (mTextSession.GetChannelId() < 0) {
            if (StartText(nullptr) != 0) {
              SendBye(nullptr);
              SetState(TERMINATING);
              return;
            }
          } else {
            UpdateTextDirection(static_cast<SdpDirectionType>(audioDir));
          }
        }
      }
      // A refresh that came due during the modification was held and is posted again now. It is
      // posted with a delay, so the state below is set before the refresh is handled.
      HandleRefreshEventPending();
      SetState(CONNECTED);
      return;
    }
    case UAC_FAILED:
    case UAC_ALL_FAILED: {
      const int code = uac->mFinalCode;
      const std::string text = uac->mFinalReason;
      // The leg goes with ClearAllUac: what it did is read first.
      const bool noAnswer = uac->mNoAnswer;
      IMS_LOG(2, "%s: :(%d) errCode %d", METHOD_NAME, mSessionId, code);
      UpdateSessionDialog(uac->GetDialog(), true);
      ClearAllUac();
      if (mSessionDialog) RegisterDialogHandler(mSessionDialog);
      // The id is copied while the request is still held, because the checks after AnswerHeld need
      // it. Without a host request it is 0.
      const int reqId = mModifyCallTypeReq ? mModifyCallTypeReq->GetReqId() : 0;
      // The peer did not accept the change, so the video hold is put back to what it was: a failed
      // resume leaves the video held, a failed hold leaves it running. Media session and dialog
      // flag are set together so that they agree.
      if (reqId == RequestId::REQUEST_RESUME_VIDEO) {
        mVideoSession.SetHeldInfo(mSessionId, true, true);
        if (mSessionDialog) mSessionDialog->mLocalVideoHold = true;
      } else if (reqId == RequestId::REQUEST_HOLD_VIDEO) {
        mVideoSession.SetHeldInfo(mSessionId, true, false);
        if (mSessionDialog) mSessionDialog->mLocalVideoHold = false;
      }
      IMS_LOG(2, "%s: :(%d) mModifyType : %d", METHOD_NAME, mSessionId, mModifyType);
      if (mSessionDialog) {
        // Rolls the dialog's local flags back in the same way. A refused hold clears mLocalHold
        // and a refused resume sets it again; a refused video addition clears mLocalVideoSend, so
        // later offers start from the state the peer still has.
        switch (mModifyType) {
          case SESSION_MODIFY_REMOVE_VIDEO: mSessionDialog->mLocalVideoSend = mCallType != 4; break;
          case SESSION_MODIFY_ADD_VIDEO: mSessionDialog->mLocalVideoSend = false; break;
          case SESSION_MODIFY_RESUME: mSessionDialog->mLocalHold = true; break;
          case SESSION_MODIFY_HOLD: mSessionDialog->mLocalHold = false; break;
          default: break;
        }
      }
      const bool answered = AnswerHeld(mModifyCallTypeReq, 7);
      if (noAnswer) {
        // The 2xx left the call without any answer: the leg sent its BYE, the call is over.
        NotifyStatusChanged(11, 0, "", nullptr, "", 0);
        SetState(IDLE);
        return;
      }
      // By RFC 3261 a 481 means the peer no longer knows the dialog, so going back to CONNECTED
      // would keep a dead call. 709 is treated alike. The session goes straight to IDLE without
      // waiting for an answer to the BYE.
      if (code == 481 || code == 709) {
        if (mno == 54) {
          IMS_LOG(2, "%s: :(%d) RJIL 481/709 received, Set Reason Session Expired", METHOD_NAME,
                  mSessionId);
          CallEndData::Reason reason("SIP", -1, "Session Expired", 0);
          SendBye(&reason);
        } else {
          SendBye(nullptr);
        }
        NotifyStatusChanged(11, 0, "", nullptr, "", 0);
        SetState(IDLE);
        return;
      }
      // Other failures leave the call up. The report goes out only when a held request was
      // answered, and not for an update, video hold or video resume.
      if (answered && reqId != RequestId::REQUEST_UPDATE_CALL &&
          reqId != RequestId::REQUEST_HOLD_VIDEO && reqId != RequestId::REQUEST_RESUME_VIDEO)
        SendModifyReport(14, code, text, mCallType);
      HandleRefreshEventPending();
      SetState(CONNECTED);
      return;
    }
    case CALL_UAC_RACE_CONDITION: {
      const int code = uac->mFinalCode;
      const std::string text = uac->mFinalReason;
      IMS_LOG(2, "%s: :(%d) err %s(%d)", METHOD_NAME, mSessionId, text.c_str(), code);
      UpdateSessionDialog(uac->GetDialog(), true);
      // For these operators a 491 is final: no retry timer is started and the host's request is
      // refused below.
      const bool noRetry = (profile && profile->IsKoreaOperator()) || mno == 54;
      if (code == 491 && noRetry && mSessionDialog && profile && profile->mCallMsgCreator) {
        resip::SipMessage ack;
        if (profile->mCallMsgCreator->MakeAck(&ack, mSessionDialog, msg, true) == 0)
          SendSipMsg(ack);
      }
      ClearAllUac();
      if (mSessionDialog) RegisterDialogHandler(mSessionDialog);
      if (code == 491) {
        // RFC 3261 gives the two sides of a glare separate waiting ranges in steps of 10 ms, so
        // that they do not collide again. An incoming call waits 500 to 2000 ms, an outgoing one
        // 2100 to 4000. With r = 200, that is 500 + 10 * 49 = 990 ms or 2100 + 10 * 9 = 2190 ms.
        const int r = sReinviteRandom();
        int delay;
        if (mIsIncomingCall) {
          delay = 500 + 10 * (r % 151);
          IMS_LOG(2, "%s: :(%d) REINVITE interval : %d(ms)", METHOD_NAME, mSessionId, delay);
        } else {
          delay = 2100 + 10 * (r % 191);
          IMS_LOG(2, "%s: :(%d) REINVITE interval: %d(ms)", METHOD_NAME, mSessionId, delay);
        }
        // The request waits for the retry; it has one owner at a time.
        Request* request = mModifyCallTypeReq;
        // Cleared before the request is handed over, so the two members never point to the same
        // request and it cannot be answered twice.
        mModifyCallTypeReq = nullptr;
        if (request) HoldRequest(mModifyReq, request);
        if (noRetry) {
          // No retry comes: the request is refused now, with the report.
          AnswerHeld(mModifyReq, 7);
          SendModifyReport(14, 491, text, mCallType);
        } else {
          StartRetransmissionTimer(491, delay);
        }
      } else {
        // A race with another code gets no retry, so the request is refused at once.
        AnswerHeld(mModifyCallTypeReq, 7);
      }
      // The call counts as connected while the retry timer runs, so the peer may start its own
      // change meanwhile. HandleRetransmissionReinvite therefore checks the state and the call
      // type again.
      SetState(CONNECTED);
      return;
    }
    default: return;
  }
}

// Does not resend the refused INVITE. The host's request is posted again as its original event, so
// the new offer is made from the state of the call at that time.
void CallSession::HandleRetransmissionReinvite() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  CancelRetransmissionTimer(491, false);
  switch (mState) {
    case CONNECTED: {
      // No host request is waiting, for instance when the refused re-INVITE was not started by
      // one, so there is nothing to repeat.
      if (!mModifyReq) {
        IMS_LOG(2, "%s: :(%d) %s : mModifyReq is null so do not send re-Invite", METHOD_NAME,
                mSessionId, GetStateName(mState).c_str());
        return;
      }
      const int reqId = mModifyReq->GetReqId();
      IMS_LOG(2, "%s: :(%d) %s, reqId(%d)", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
              reqId);
      // Stays -1 for a request kind that has no event; such a request is refused below.
      int event = -1;
      switch (reqId) {
        case RequestId::REQUEST_HOLD_CALL: event = EVENT_CALL_HOLD; break;
        case RequestId::REQUEST_RESUME_CALL: event = EVENT_CALL_RESUME; break;
        case RequestId::REQUEST_UPDATE_CALL: event = EVENT_UPDATE_CALL; break;
        case RequestId::REQUEST_HOLD_VIDEO: event = EVENT_VIDEO_HOLD; break;
        case RequestId::REQUEST_RESUME_VIDEO: event = EVENT_VIDEO_RESUME; break;
        case RequestId::REQUEST_MODIFY_CALL_TYPE: {
          auto* data = dynamic_cast<ModifyCallTypeData*>(mModifyReq->GetData());
          // During the wait the peer may have made the same change. If the host asked for type 2
          // and the call is now of type 2, a new re-INVITE would be pointless. Data of another
          // class makes the cast null and the event is sent.
          if (data && data->mNewCallType == static_cast<int>(mCallType)) {
            IMS_LOG(2, "%s: :(%d) mCallType : %d , modifying already done by peer", METHOD_NAME,
                    mSessionId, mCallType);
            // The peer made the change the host asked for.
            AnswerHeld(mModifyReq, 0);
            return;
          }
          event = EVENT_MODIFY_CALL_TYPE;
          break;
        }
        default: break;
      }
      if (event < 0) {
        IMS_LOG(1, "%s: :(%d)- invalid reqId!", METHOD_NAME, mSessionId);
        AnswerHeld(mModifyReq, 7);
        return;
      }
      Request* request = mModifyReq;
      mModifyReq = nullptr;  // the re-posted event owns it now
      // If posting fails nobody will handle the event, so the host is answered here through the
      // local pointer; mModifyReq is already null.
      if (SendEventMessage(CreateEventMessage(this, event, request)) != 0)
        OnResponse(request, mHandle, mSessionId, 7);
      return;
    }
    case WAIT_UAS_MODIFY:
    case REFRESHING:
      // A transaction from the peer or a refresh is open, and a re-INVITE now would cause another
      // glare. The request moves to mPendingReq and is not answered yet.
      if (mModifyReq) {
        Request* request = mModifyReq;
        mModifyReq = nullptr;
        HoldRequest(mPendingReq, request);
      }
      IMS_LOG(2, "%s: :(%d) %s INVITE or UPDATE is ongoing - postpone Re-Invite retransmission",
              METHOD_NAME, mSessionId, GetStateName(mState).c_str());
      return;
    default:
      IMS_LOG(2, "%s: :(%d) illegal state for modify", METHOD_NAME, mSessionId);
      // In the remaining states, including an ended call or another outgoing change, the waiting
      // request is refused so that the host is not left without an answer.
      AnswerHeld(mModifyReq, 7);
      return;
  }
}

void CallSession::OnSip_WaitUasModify(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!msg || !mUas) return;
  // Taken before the leg sees the message, to tell a leg that has just started waiting for the
  // user from one that was already waiting.
  const int before = mUas->GetState();
  mUas->OnSip(msg);
  // The leg's media start may have ended the call (BYE sent): it is not connected again.
  if (mState != WAIT_UAS_MODIFY) return;
  const int mno = GetMno();
  switch (mUas->GetState()) {
    case UAS_WAIT_ACK: {
      // For an mno other than 3 the SDP stays null, which skips the video event below; the leg
      // then simply goes on waiting for the ACK.
      resip::SdpContents* sdp = mno == 3 ? GetSdpContents(msg) : nullptr;
      if (sdp && HasVideoMedium(sdp) && mUas->mRequestedCallType == 1) {
        IMS_LOG(2, "%s: getVideoMedium port(%d), mRequestedCallType(%d)", METHOD_NAME,
                static_cast<int>(SdpUtil::getVideoMedium(sdp).port()), mUas->mRequestedCallType);
        NotifyVideoEventData event(10015, mSessionId, 40, 0, 0);
        OnNotify(&event);
      }
      return;
    }
    case UAS_ESTABLISHED: {
      if (!mKeptHeaders.empty()) {
        IMS_LOG(2, "%s: :(%d) Set uac routes", METHOD_NAME, mSessionId);
        ApplyKeptRoutes(mKeptHeaders, mUas->GetDialog());
      }
      UpdateSessionDialog(mUas->GetDialog(), false);
      // Copied before ClearUas removes the leg that holds it.
      const bool noSdp = mUas->mNoOfferInInvite;
      ClearUas();
      if (!mSessionDialog) {
        IMS_LOG(1, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
        return;
      }
      RegisterDialogHandler(mSessionDialog);
      const bool oldVideoCapa = mRemoteVideoCapa;
      // A re-INVITE without an offer says nothing about video for this operator, so the earlier
      // capability is kept instead of being cleared.
      if (mno == 9 && noSdp) {
        IMS_LOG(2, "%s: CMCC: Re-invite sdp content is empty", METHOD_NAME);
      } else {
        mRemoteVideoCapa = RemoteVideoCapa(msg) || RemoteVideoCapa(nullptr);
      }
      const CallType oldType = mCallType;
      const bool oldConf = mIsMtConfParticipant;
      SetCallType(GetCallTypeFromSdp(mSessionDialog->GetLocalSdp()), false, false);
      CheckCvo();
      // No host request is behind a change made by the peer, so this report goes out only if the
      // type, the video capability or the conference role differs from before.
      if (oldType != mCallType || oldVideoCapa != mRemoteVideoCapa ||
          oldConf != mIsMtConfParticipant)
        SendModifyReport(14, 0, "ModifyCallType", mCallType);
      if (!UpdateAudioDirection(false, 0) || !FollowTextChange(oldType)) return;
      if (IsTTyCallType(mCallType) || IsRttCallType(mCallType)) {
        resip::SdpContents* local = mSessionDialog->GetLocalSdp();
        const int textDir = local ? SdpUtil::GetTextDirection(local) : SDP_DIRECTION_NONE;
        if (textDir != mTextSession.GetDirection()) {
          if (mTextSession.GetChannelId() < 0) {
            if (StartText(nullptr) != 0) {
              SendBye(nullptr);
              SetState(TERMINATING);
              return;
            }
          } else {
            UpdateTextDirection();
          }
        }
      }
      HandleRefreshEventPending();
      SetState(CONNECTED);
      // Runs after the state is CONNECTED, unlike the steps above, which still belong to the
      // modification.
      OnConfReInviteDone(mno);
      return;
    }
    case UAS_WAIT_USER_CONF:
      // The host is asked once per change: a later request of the same transaction is not one.
      if (before != UAS_WAIT_USER_CONF || msg == mInviteMsg.get())
        NotifyModifyCallCnfm(static_cast<CallType>(mUas->mRequestedCallType));
      return;
    case UAS_FAILED:
      // The peer's change failed, so call type and media stay as they were and no report is sent;
      // only the dialog is taken over before the leg goes.
      UpdateSessionDialog(mUas->GetDialog(), true);
      ClearUas();
      if (mSessionDialog) RegisterDialogHandler(mSessionDialog);
      HandleRefreshEventPending();
      SetState(CONNECTED);
      return;
    default: return;
  }
}

void CallSession::OnFakeSip(int direction) {
  IMS_LOG(2, "%s: :(%d) dir (%d)", METHOD_NAME, mSessionId, direction);
  // Only an open modification can be completed this way. In any other state there is no held
  // request to answer, and setting CONNECTED could revive an ending call.
  if (mState != WAIT_UAC_MODIFY) {
    IMS_LOG(2, "%s: :(%d) Ignore state %d", METHOD_NAME, mSessionId, mState);
    return;
  }
  OnSip_FakeUacModify(direction);
}

// Completes a modification without any SIP message: the direction is changed in the local SDP of
// the session dialog itself, then the type is derived from it and the host is answered as after a
// real 200.
void CallSession::OnSip_FakeUacModify(int direction) {
  IMS_LOG(2, "%s: :(%d) dir (%d)", METHOD_NAME, mSessionId, direction);
  ImsUserProfile* profile = GetUserProfile();
  resip::SdpContents* sdp = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  if (sdp && profile && profile->mSdpCreator) {
    // The port is saved before the video is switched off, so that it can be passed in when a
    // direction is set again. HasVideoMedium is false for port 0, so switching off twice cannot
    // overwrite a saved 50010 with 0.
    if (direction == SDP_DIRECTION_NONE && HasVideoMedium(sdp))
      mSessionDialog->mSavedVideoPort = SdpUtil::getVideoMedium(sdp).port();
    profile->mSdpCreator->ChangeVideoDir(sdp, static_cast<SdpDirectionType>(direction),
                                         static_cast<int>(mSessionDialog->mSavedVideoPort));
  }
  const CallType oldType = mCallType;
  if (sdp) SetCallType(GetCallTypeFromSdp(sdp), false, true);
  // The held request is done: nothing goes to the peer.
  AnswerHeld(mModifyCallTypeReq, 0);
  // The report is sent even when the type did not change; only its text differs.
  SendModifyReport(14, 0, oldType == mCallType ? "ModifyCall" : "ModifyCallType", mCallType);
  SetState(CONNECTED);
}
