// The host's changes of what a call carries: call type up or down, the answer to the peer's
// change, video quality, video hold and resume, the camera, and INFO in the call.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/records/CallRecords.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// A null request and a record of another type both come back as null, so one check at the caller
// covers both; DoStartCamera relies on this and passes its request on unchecked.
template <typename T>
T* RecordOf(Request* request) {
  return request ? dynamic_cast<T*>(request->GetData()) : nullptr;
}

bool IsVideoRequest(Request* request) {
  return request && (request->GetReqId() == RequestId::REQUEST_HOLD_VIDEO ||
                     request->GetReqId() == RequestId::REQUEST_RESUME_VIDEO);
}

}  // namespace

// Answers the request and then reports the refusal with mCallType, the type still in force. The
// request counts as answered afterwards, so a caller returns at once and must not call OnResponse
// for it again.
void CallSession::RefuseModify(Request* request, const char* text) {
  OnResponse(request, mHandle, mSessionId, 7);
  SendModifyReport(14, 403, text, mCallType);
}

// True means the request has been dealt with, either parked or answered with 7, and the caller
// must not touch it again. False is returned in CONNECTED alone, the one state in which a new
// change may start.
bool CallSession::PostponeOrRefuseModify(Request* request) {
  switch (mState) {
    case REFRESHING:
    case WAIT_UAC_MODIFY:
    case WAIT_UAS_MODIFY:
      IMS_LOG(2, "%s: :(%d) INVITE or UPDATE is ongoing - postpone modify request", METHOD_NAME,
              mSessionId);
      // No answer goes out here: the host keeps waiting while the request sits in mPendingReq, the
      // same slot DoModifyVideo inspects before it queues a video hold or resume.
      HoldRequest(mPendingReq, request);
      return true;
    case CONNECTED: return false;
    default:
      IMS_LOG(2, "%s: :(%d) illegal state for modify", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return true;
  }
}

// Runs the refusal checks first, then starts the change either with a re-INVITE or with a fake SIP
// event. A change that was started gets no answer here: the request stays in mModifyCallTypeReq
// and the session waits in WAIT_UAC_MODIFY. The early exits after the null check answer or park
// the request themselves.
void CallSession::DoModifyCallType(Request* request) {
  if (!request) return;
  auto* data = RecordOf<ModifyCallTypeData>(request);
  if (!data) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (GetMno() == 54 && IsAudioHold()) {
    IMS_LOG(2, "%s: :(%d) call on hold, reject modify", METHOD_NAME, mSessionId);
    RefuseModify(request, "Call switch failed");
    return;
  }
  if (PostponeOrRefuseModify(request)) return;
  const CallType newType = static_cast<CallType>(data->mNewCallType);
  auto setup = ModifySetupRecord(newType);
  IMS_LOG(2, "%s: :(%d) %s, OldcallType: %d, NewCallType: %d, mCallStatus: %d", METHOD_NAME,
          mSessionId, GetStateName(mState).c_str(), data->mOldCallType, data->mNewCallType,
          mCallStatus);
  if (mCallStatus != 8 && mCallStatus != 10) {
    RefuseModify(request, "Call state mismatch");
    return;
  }
  // The host must have based its request on the type now in force. If it asks for 1 to 2 while
  // mCallType has already become 2, the request is refused instead of being applied to a call it
  // does not describe.
  if (data->mOldCallType != static_cast<int>(mCallType)) {
    RefuseModify(request, "Call switch failed");
    return;
  }
  if (!mSessionDialog) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  int type;
  switch (data->mModifyType) {
    case SESSION_MODIFY_ADD_VIDEO:
      type = SESSION_MODIFY_ADD_VIDEO;
      // Type 4 is video without sending, so the flag becomes false for 4 and true for the other
      // video types. It is set before SendInvite runs; the direction chosen for type 4 further
      // down, RECVONLY, agrees with it.
      if (IsVideoCallType(newType)) mSessionDialog->mLocalVideoSend = newType != 4;
      break;
    case SESSION_MODIFY_REMOVE_VIDEO:
      type = SESSION_MODIFY_REMOVE_VIDEO;
      mSessionDialog->mLocalVideoSend = false;
      if (newType == 1 || newType == 14) ReleaseUsedVideoPort(mSessionDialog);
      break;
    case SESSION_MODIFY_ADD_TEXT:
      // A call whose SDP gives type 9 already counts as a TTY call: the host is told 0, nothing
      // goes to the peer and the session stays CONNECTED.
      if (GetCallTypeFromSdp(nullptr) == 9) {
        IMS_LOG(2, "%s: :(%d) ignoring modify request for TTY call", METHOD_NAME, mSessionId);
        OnResponse(request, mHandle, mSessionId, 0);
        return;
      }
      type = SESSION_MODIFY_ADD_TEXT;
      break;
    case SESSION_MODIFY_REMOVE_TEXT: type = SESSION_MODIFY_REMOVE_TEXT; break;
    default:
      IMS_LOG(2, "%s: :(%d) Invalid ModifyType(%d)", METHOD_NAME, mSessionId, data->mModifyType);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
  }
  // For this operator, while the peer holds the video, no re-INVITE is sent. The session posts
  // EVENT_FAKE_SIP to itself with the wanted direction and then waits in WAIT_UAC_MODIFY just as
  // it would after a real one.
  if (GetMno() == 3 && mSessionDialog->mRemoteVideoHold) {
    IMS_LOG(2, "%s: :(%d)  Remote VideoHold", METHOD_NAME, mSessionId);
    // Going to type 2 depends on where the call came from: from 1 the direction is SENDONLY, from
    // 3 it is SENDRECV. A target other than 2, 3 or 4 leaves NONE.
    int direction = SDP_DIRECTION_NONE;
    if (newType == 4)
      direction = SDP_DIRECTION_RECVONLY;
    else if (newType == 3)
      direction = SDP_DIRECTION_SENDONLY;
    else if (newType == 2)
      direction = data->mOldCallType == 1 ? SDP_DIRECTION_SENDONLY : SDP_DIRECTION_SENDRECV;
    mSessionDialog->mModifyVideoDir = direction;
    mSessionDialog->mCallTypeChangedOnFake = true;
    mModifyType = type;
    SendEventMessage(CreateEventMessage(this, EVENT_FAKE_SIP, nullptr, direction));
  } else if (mCallStatus == 10 && (newType == 1 || newType == 14)) {
    mModifyType = 0;
    mSessionDialog->mLocalVideoSend = false;
    RefuseModify(request, "Call state mismatch");
    return;
  } else {
    if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(type), setup.get(), nullptr) != 0) {
      IMS_LOG(1, "%s: :(%d) modify re-INVITE not sent", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
    }
    // Recorded only after SendInvite has returned 0, so a re-INVITE that could not be sent does
    // not replace the kind of change noted before.
    mModifyType = type;
  }
  mInitialLocalSdp.reset();
  HoldRequest(mModifyCallTypeReq, request);
  SetState(WAIT_UAC_MODIFY);
}

// Either the session waits for the answer to the peer's change or mUas itself waits for the user.
// A null mUas gives false, and this is what lets both callers use mUas without a check of their
// own.
bool CallSession::ReplyStateValid() {
  return mUas && (mState == WAIT_UAS_MODIFY || mUas->GetState() == UAS_WAIT_USER_CONF);
}

// Passes the user's answer to the peer's change on to mUas. The session state is not changed here;
// the host gets 0 once mUas has accepted the reply and 7 when it returns a negative value.
void CallSession::DoReplyModifyCallType(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) return;
  auto* reply = RecordOf<ReplyModifyCallType>(request);
  if (!reply) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  IMS_LOG(2, "%s: :(%d) %s, reqType:%d, curType: %d, RepType: %d", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str(), reply->mReqType, reply->mCurType, reply->mRepType);
  if (!ReplyStateValid()) {
    IMS_LOG(2, "%s: :(%d) Invalid State(%s)", METHOD_NAME, mSessionId,
            GetStateName(mState).c_str());
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  const int rep = reply->mRepType;
  // Compares with mCallType, the type before the reply is handled: with mCallType 2 and a reply of
  // 1 the video port is given back, while a reply of 2 keeps it.
  if (IsVideoCallType(mCallType) && (rep == 1 || rep == 14 || rep == 18))
    ReleaseUsedVideoPort(mSessionDialog);
  if (mUas->OnReplyModifyCall(reply) < 0) {
    IMS_LOG(2, "%s: :(%d) Failed to Reply", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  OnResponse(request, mHandle, mSessionId, 0);
}

// The record is read for the log alone, so a request without a usable one still rejects the
// change. mUas gets mCallType because a rejected change leaves the call at its present type.
void CallSession::DoRejectModifyCallType(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) return;
  auto* data = RecordOf<RejectModifyCallType>(request);
  IMS_LOG(2, "%s: :(%d) %s, reason:%d", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          data ? data->mReason : -1);
  if (!ReplyStateValid()) {
    IMS_LOG(2, "%s() Invalid State(%s)", "DoRejectModifyCallType", GetStateName(mState).c_str());
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (mUas->OnRejectModifyCall(mCallType) < 0) {
    IMS_LOG(2, "%s: :(%d) Failed to Reply", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    SetState(CONNECTED);
    return;
  }
  const int mno = GetMno();
  // For other operators the exchange ends here: mUas is dropped, the dialog gets its handler back,
  // a waiting refresh is handled and the session returns to CONNECTED. For these four mUas and the
  // state are left as they are.
  if (mno != 12 && mno != 9 && mno != 17 && mno != 54) {
    ClearUas();
    if (mSessionDialog) RegisterDialogHandler(mSessionDialog);
    HandleRefreshEventPending();
    SetState(CONNECTED);
  }
  OnResponse(request, mHandle, mSessionId, 0);
}

// Passes the same hold and state gates as DoModifyCallType, but only call status 8 leads to a
// re-INVITE. Any other status ends in the refusal at the bottom, with status 10 clearing the
// modify type and local video sending on the way.
void CallSession::DoModifyVideoQuality(Request* request) {
  if (!request) return;
  auto* data = RecordOf<ModifyVideoQualityData>(request);
  if (!data) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (GetMno() == 54 && IsAudioHold()) {
    IMS_LOG(2, "%s: :(%d) call on hold, reject modify", METHOD_NAME, mSessionId);
    RefuseModify(request, "Call switch failed");
    return;
  }
  if (PostponeOrRefuseModify(request)) return;
  IMS_LOG(2, "%s: :(%d) %s, OldcallType: %d, NewCallType: %d, mCallStatus: %d", METHOD_NAME,
          mSessionId, GetStateName(mState).c_str(), data->mOldQuality, data->mNewQuality,
          mCallStatus);
  if (mCallStatus == 8) {
    if (data->mModifyType != SESSION_MODIFY_VIDEO_QUALITY) {
      IMS_LOG(2, "%s: :(%d) Invalid ModifyType(%d)", METHOD_NAME, mSessionId, data->mModifyType);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
    }
    auto setup = ModifySetupRecord(static_cast<CallType>(2));
    if (SendInvite(SESSION_MODIFY_VIDEO_QUALITY, setup.get(), nullptr) != 0) {
      OnResponse(request, mHandle, mSessionId, 7);
      return;
    }
    mModifyType = SESSION_MODIFY_VIDEO_QUALITY;
    mInitialLocalSdp.reset();
    HoldRequest(mModifyCallTypeReq, request);
    SetState(WAIT_UAC_MODIFY);
    return;
  }
  if (mCallStatus == 10) {
    mModifyType = 0;
    if (mSessionDialog) mSessionDialog->mLocalVideoSend = false;
  }
  RefuseModify(request, "Call state mismatch");
}

// Serves hold and resume alike: EVENT_VIDEO_RESUME means resume, any other event is taken as hold.
// During a running exchange one request can wait in mPendingReq, and a second video request is
// merged with it.
void CallSession::DoModifyVideo(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) return;
  const bool resume = message.GetWhat() == EVENT_VIDEO_RESUME;
  switch (mState) {
    case CONNECTED: break;
    case REFRESHING:
    case WAIT_UAC_MODIFY:
    case WAIT_UAS_MODIFY:
      IMS_LOG(2, "%s: :(%d) INVITE or UPDATE is ongoing - postpone request", METHOD_NAME,
              mSessionId);
      if (!mPendingReq) {
        IMS_LOG(2, "%s: :(%d) pending reqId %d", METHOD_NAME, mSessionId, request->GetReqId());
        mPendingReq = request;
        return;
      }
      IMS_LOG(2, "%s: :(%d) pendingId %d, reqId %d", METHOD_NAME, mSessionId,
              mPendingReq->GetReqId(), request->GetReqId());
      if (!IsVideoRequest(mPendingReq) || !IsVideoRequest(request)) {
        // The waiting request of another kind keeps its place.
        OnResponse(request, mHandle, mSessionId, 7);
        return;
      }
      // A waiting hold and an arriving resume, or the reverse, cancel each other out. Both are
      // answered with 0, and the new one is not queued.
      if (mPendingReq->GetReqId() != request->GetReqId()) {
        IMS_LOG(2, "%s: :(%d) Squashing DoModifyVideo() requests", METHOD_NAME, mSessionId);
        AnswerHeld(mPendingReq, 0);
        OnResponse(request, mHandle, mSessionId, 0);
        return;
      }
      // Of two equal requests the newer one waits on. The older must be answered before the
      // assignment, which overwrites the pointer to it.
      AnswerHeld(mPendingReq, 0);
      mPendingReq = request;
      return;
    default:
      IMS_LOG(2, "%s: :(%d) illegal state for modify", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
  }
  if (!mSessionDialog) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  bool alreadyResumed = false;
  // Decides two things below: whether a resume starts the camera again and which direction the
  // fake event carries.
  const int previous = mVideoSession.GetPreviousDirection();
  if (resume) {
    mModifyType = SESSION_MODIFY_VIDEO_RESUME;
    mVideoSession.SetHeldInfo(mSessionId, true, false);
    mSessionDialog->mLocalVideoHold = false;
    // Only SENDONLY and SENDRECV include sending from this side, so after RECVONLY the camera
    // stays off. A camera that fails to start is logged and does not stop the resume.
    if ((previous == SDP_DIRECTION_SENDONLY || previous == SDP_DIRECTION_SENDRECV) &&
        mVideoSession.StartCamera(mSessionId, -1) < 0)
      IMS_LOG(2, "%s: :(%d) StartCamera failed.", METHOD_NAME, mSessionId);
    alreadyResumed = mVideoSession.GetDirection() != SDP_DIRECTION_INACTIVE;
  } else {
    mModifyType = SESSION_MODIFY_VIDEO_HOLD;
    mSessionDialog->mLocalVideoHold = true;
    mVideoSession.SetHeldInfo(mSessionId, true, true);
    StartVideo(SDP_DIRECTION_INACTIVE);
  }
  // The same detour without a re-INVITE as in DoModifyCallType. A hold after SENDRECV stops the
  // camera and posts INACTIVE; a resume posts the previous direction unchanged.
  if (GetMno() == 3 && mSessionDialog->mRemoteVideoHold) {
    IMS_LOG(2, "%s: :(%d) Remote VideoHold", METHOD_NAME, mSessionId);
    int direction = previous;
    if (!resume && previous != SDP_DIRECTION_INACTIVE) {
      if (mVideoSession.StopCamera() < 0)
        IMS_LOG(2, "%s: :(%d) StopCamera failed.", METHOD_NAME, mSessionId);
      direction = SDP_DIRECTION_INACTIVE;
    }
    SendEventMessage(CreateEventMessage(this, EVENT_FAKE_SIP, nullptr, direction));
    mInitialLocalSdp.reset();
    HoldRequest(mModifyCallTypeReq, request);
    SetState(WAIT_UAC_MODIFY);
    return;
  }
  // Video that is not INACTIVE needs no second re-INVITE. The host gets its answer and the current
  // direction at once, and the session stays CONNECTED. The remote hold case above has already
  // returned by now.
  if (resume && alreadyResumed) {
    IMS_LOG(2, "%s: :(%d) Already send resume invite duing resume call - ignore", METHOD_NAME,
            mSessionId);
    OnResponse(request, mHandle, mSessionId, 0);
    NotifyModifyVideo(mVideoSession.GetDirection(), false);
    return;
  }
  if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(mModifyType), nullptr, nullptr) != 0) {
    IMS_LOG(1, "%s: :(%d) video re-INVITE not sent", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  mInitialLocalSdp.reset();
  HoldRequest(mModifyCallTypeReq, request);
  SetState(WAIT_UAC_MODIFY);
}

void CallSession::DoStartCamera(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  auto* data = RecordOf<StartCamera>(request);
  const int camera = data ? data->mCamera : -1;
  IMS_LOG(2, "%s: :(%d) State: %s, cameraId: %d", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str(), camera);
  // Answered before the camera is touched, so 0 confirms that the request arrived and not that the
  // camera runs; a failed start appears only in the log.
  if (request) OnResponse(request, mHandle, mSessionId, 0);
  if (mState != IDLE && mVideoSession.StartCamera(mSessionId, camera) < 0)
    IMS_LOG(2, "%s: :(%d) StartCamera failed.", METHOD_NAME, mSessionId);
}

void CallSession::DoStopCamera(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (request) OnResponse(request, mHandle, mSessionId, 0);
  if (mVideoSession.StopCamera() < 0)
    IMS_LOG(2, "%s: :(%d) StopCamera failed.", METHOD_NAME, mSessionId);
}

// Keeps the request in mInfoReq after sending, which blocks the next INFO until that slot is empty
// again. A request refused on the way is answered with 7 and leaves the slot as it was.
void CallSession::DoSendInfo(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) return;
  auto* info = RecordOf<CallSendInfo>(request);
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mState == IDLE || !info) {
    IMS_LOG(2, "%s: :(%d) call transfer is not ongoing", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (mInfoReq) {
    // One INFO at a time: its response answers the request that sent it.
    IMS_LOG(2, "%s: :(%d) INFO already pending", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!mSessionDialog || !profile || !profile->mCallMsgCreator) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  // SIP wants a higher CSeq for each new request in a dialog, so the number is raised before
  // MakeInfo is given the dialog.
  mSessionDialog->IncreaseLocalCSeq();
  const int mno = GetMno();
  // For these two operators the value 3 ends the call instead of sending an INFO. The request is
  // still kept in mInfoReq, unanswered, and the session moves to TERMINATING.
  if ((mno == 104 || mno == 80) && info->mValue2 == 3) {
    IMS_LOG(2, "%s: send BYE instead of INFO for SMART when USSD is released by user",
            METHOD_NAME);
    mInfoReq = request;
    SendBye(nullptr);
    SetState(TERMINATING);
    return;
  }
  resip::SipMessage msg;
  if (profile->mCallMsgCreator->MakeInfo(&msg, mSessionDialog, info, nullptr) != 0) {
    IMS_LOG(1, "%s: :(%d) INFO not built", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  SendSipMsg(msg);
  mInfoReq = request;
}
