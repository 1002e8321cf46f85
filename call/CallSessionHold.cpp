// The host's hold, resume and update requests of a call, and whether the call is on hold.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/CallRecords.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Text that goes on a header line as it is: no line break or NUL may split or end it.
bool SafeHeaderText(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

std::unique_ptr<CallSetupData> CallSession::ModifySetupRecord(CallType callType) {
  auto setup = std::make_unique<CallSetupData>(-1, mHandle, "", "", "", "", "", callType, 0, 0, 0,
                                               nullptr, "", "", std::map<std::string, std::string>{},
                                               "", "", false);
  setup->mText2 = mOrigSetupNumber;
  return setup;
}

void CallSession::DoModifyCall(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  const bool hold = message.GetWhat() == EVENT_CALL_HOLD;
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!request) return;
  switch (mState) {
    case REFRESHING:
    case WAIT_UAC_MODIFY:
    case WAIT_UAS_MODIFY:
      IMS_LOG(2, "%s: :(%d) INVITE or UPDATE is ongoing - postpone HOLD/RESUME request",
              METHOD_NAME, mSessionId);
      // The request it replaces is answered: it will not be replayed.
      HoldRequest(mPendingReq, request);
      return;
    case WAIT_REFER:
      IMS_LOG(2, "%s: :(%d) mParticipantAddToConfStatus : %d", METHOD_NAME, mSessionId,
              mParticipantAddToConfStatus);
      if (mParticipantAddToConfStatus == PREMATURE_END) SetState(CONNECTED);
      break;
    case CONNECTED: break;
    default:
      IMS_LOG(2, "%s: :(%d) illegal state for HOLD/RESUME", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
  }
  if (!mSessionDialog) {
    IMS_LOG(1, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  const bool wasHeld = mSessionDialog->mLocalHold;
  const bool wasVideoHeld = mSessionDialog->mLocalVideoHold;
  const int previousType = mModifyType;
  if (hold) {
    mModifyType = SESSION_MODIFY_HOLD;
    mSessionDialog->mLocalHold = true;
    mPlayHoldTone = false;
    if (IsVideoCallType(mCallType)) mVideoSession.SetHeldInfo(mSessionId, true, true);
  } else {
    mModifyType = SESSION_MODIFY_RESUME;
    mSessionDialog->mLocalHold = false;
    if (mSessionDialog->mLocalVideoHold) {
      IMS_LOG(2, "%s: :(%d) Auto set local video hold to false", METHOD_NAME, mSessionId);
      mSessionDialog->mLocalVideoHold = false;
    }
    if (IsVideoCallType(mCallType)) mVideoSession.SetHeldInfo(mSessionId, true, false);
  }
  mInitialLocalSdp.reset();
  auto setup = ModifySetupRecord(mCallType);
  if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(mModifyType), setup.get(), nullptr) != 0) {
    // Nothing went out: the call stays as it was.
    IMS_LOG(1, "%s: :(%d) HOLD/RESUME re-INVITE not sent", METHOD_NAME, mSessionId);
    mSessionDialog->mLocalHold = wasHeld;
    mSessionDialog->mLocalVideoHold = wasVideoHeld;
    mModifyType = previousType;
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  HoldRequest(mModifyCallTypeReq, request);
  SetState(WAIT_UAC_MODIFY);
}

void CallSession::DoUpdateCall(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!request) return;
  auto* data = dynamic_cast<CallUpdateData*>(request->GetData());
  if (!data) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (data->mCause == 200) RemoveEventMessage(this, EVENT_DELAYED_BYE);
  if (data->mCause == 200 || data->mCause == 100) {
    IMS_LOG(2, "%s: :(%d) no need to send re-invite or update %d", METHOD_NAME, mSessionId,
            data->mCause);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (!SafeHeaderText(data->mReasonText)) {
    IMS_LOG(1, "%s: :(%d) reason text refused", METHOD_NAME, mSessionId);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  auto setup = ModifySetupRecord(mCallType);
  setup->mValue4 = data->mCause;
  setup->mText1 = data->mReasonText;
  ImsUserProfile* profile = GetUserProfile();
  int sent = -1;
  switch (mState) {
    case WAIT_UAC_SESSION: {
      CallDialog* early = nullptr;
      for (CallUacSession* uac : mUacList)
        if (uac && uac->GetDialog()) {
          early = uac->GetDialog();
          break;
        }
      if (early && !(profile && profile->mSuppressEarlyUpdate)) {
        sent = SendUpdate(SESSION_MODIFY_REFRESH, early, setup.get());
        if (sent == 0) IMS_LOG(2, "%s: send update for only 1 uac", METHOD_NAME);
      }
      break;
    }
    case WAIT_UAS_SESSION:
      if (mUas)
        sent = SendUpdate(SESSION_MODIFY_REFRESH, mUas->GetDialog(), setup.get());
      else
        IMS_LOG(2, "%s: can't send update due to null mUas", METHOD_NAME);
      break;
    case CONNECTED: {
      const int type = data->mCause == 0 ? SESSION_MODIFY_UPDATE : SESSION_MODIFY_REFRESH;
      if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(type), setup.get(), nullptr) != 0) break;
      mModifyType = type;
      HoldRequest(mModifyCallTypeReq, request);
      SetState(WAIT_UAC_MODIFY);
      return;
    }
    case IDLE:
    case WAIT_CANCEL:
    case TERMINATING:
    case WAIT_BYE:
    case REDIALING:
    case WAIT_RELEASE:
      // These states never connect again: a postponed update would never be replayed.
      IMS_LOG(2, "%s: :(%d) illegal state for update", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
    default:
      if (data->mCause == 0 && !mPendingReq) {
        mPendingReq = request;
        return;
      }
      if (data->mCause != 0) IMS_LOG(2, "%s: :(%d) unsupported case!", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
  }
  if (sent != 0) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  // The UPDATE's answer comes to the set-up handlers, which answer no host request: the
  // host learns of it from the call status, and its request is done now.
  OnResponse(request, mHandle, mSessionId, 0);
}

bool CallSession::IsAudioHold() {
  resip::SdpContents* local = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  const SdpDirectionType direction =
      local ? SdpUtil::GetAudioDirection(local) : SDP_DIRECTION_SENDRECV;
  const bool held = direction == SDP_DIRECTION_INACTIVE || direction == SDP_DIRECTION_SENDONLY ||
                    direction == SDP_DIRECTION_RECVONLY;
  IMS_LOG(2, "%s: currAudioDir(%d), isHold(%d)", METHOD_NAME, direction, held);
  return held;
}

void CallSession::AddModifyEventRows(std::map<int, EventHandler>& table) {
  for (int event : {EVENT_CALL_HOLD, EVENT_CALL_RESUME, EVENT_UPDATE_CALL, EVENT_MODIFY_CALL_TYPE,
                    EVENT_REPLY_MODIFY_CALL_TYPE, EVENT_REJECT_MODIFY_CALL_TYPE,
                    EVENT_MODIFY_VIDEO_QUALITY, EVENT_VIDEO_HOLD, EVENT_VIDEO_RESUME,
                    EVENT_START_CAMERA, EVENT_STOP_CAMERA, EVENT_SEND_INFO, EVENT_FAKE_SIP})
    table[event] = &CallSession::OnModifyEvent;
}

bool CallSession::OnModifyEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_CALL_HOLD:
    case EVENT_CALL_RESUME: DoModifyCall(message); break;
    case EVENT_UPDATE_CALL: DoUpdateCall(message); break;
    case EVENT_MODIFY_CALL_TYPE: DoModifyCallType(dynamic_cast<Request*>(message.GetPayload())); break;
    case EVENT_REPLY_MODIFY_CALL_TYPE: DoReplyModifyCallType(message); break;
    case EVENT_REJECT_MODIFY_CALL_TYPE: DoRejectModifyCallType(message); break;
    case EVENT_MODIFY_VIDEO_QUALITY:
      DoModifyVideoQuality(dynamic_cast<Request*>(message.GetPayload()));
      break;
    case EVENT_VIDEO_HOLD:
    case EVENT_VIDEO_RESUME: DoModifyVideo(message); break;
    case EVENT_START_CAMERA: DoStartCamera(message); break;
    case EVENT_STOP_CAMERA: DoStopCamera(message); break;
    case EVENT_SEND_INFO: DoSendInfo(message); break;
    case EVENT_FAKE_SIP: OnFakeSip(message.GetArg()); break;
    default: break;
  }
  return true;
}
