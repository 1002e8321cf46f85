// The incoming call at the session: the host's accept, reject and progress requests, and the
// handler of the state in which the incoming leg answers the caller's INVITE.
#include <cctype>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/CallRecords.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

template <typename T>
T* RecordOf(Request* request) {
  return request ? dynamic_cast<T*>(request->GetData()) : nullptr;
}

// Text that goes on a header line as it is: no line break or NUL may split or end it.
bool SafeHeaderText(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// An RFC 3261 token: the only form a header name may take.
bool IsToken(const std::string& name) {
  if (name.empty()) return false;
  static const std::string& kMarks = *new std::string("-.!%*_+`'~");
  for (unsigned char c : name) {
    if (std::isalnum(c) == 0 && kMarks.find(static_cast<char>(c)) == std::string::npos)
      return false;
  }
  return true;
}

}  // namespace

void CallSession::DoAcceptCall(const EventMessage& message) {
  IMS_LOG(2, "%s: :(%d) state: %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (GetMno() == 34) StopMtCallSetupTimer();
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (!request) {
    // The leg's own accept, once it can answer what the host accepted before.
    if (mState == WAIT_UAS_SESSION && mUas) mUas->OnAcceptCall();
    EndIfLegFailed();
    return;
  }
  if (mState != WAIT_UAS_SESSION || !mUas) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  auto* data = RecordOf<CallAcceptData>(request);
  const int callType = data ? data->getCallType() : static_cast<int>(mCallType);
  const int result = mUas->OnAcceptCall(callType);
  const bool refused = mUas->mState == UAS_FAILED;
  OnResponse(request, mHandle, mSessionId, refused ? 7 : result);
  EndIfLegFailed();
}

void CallSession::EndIfLegFailed() {
  // The leg refused the INVITE itself (no SDP could be built for its answer).
  if (!mUas || mUas->GetState() != UAS_FAILED) return;
  ClearUas();
  NotifyStatusChanged(11, 0, "", nullptr, "", 0);
  SetState(IDLE);
}

void CallSession::DoRejectCall(const EventMessage& message) {
  IMS_LOG(2, "%s: :(%d) state: %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (GetMno() == 34) StopMtCallSetupTimer();
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  auto* data = RecordOf<CallRejectData>(request);
  if (!data) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  IMS_LOG(2, "%s: :(%d) status %d reason %s", METHOD_NAME, mSessionId, data->mStatusCode,
          SafeHeaderText(data->mReasonText) ? data->mReasonText.c_str() : "(unsafe)");
  // The host's code and phrase go on the wire as they are: only a final refusal, on one line.
  if (data->mStatusCode < 300 || data->mStatusCode > 699 || !SafeHeaderText(data->mReasonText)) {
    IMS_LOG(1, "%s: :(%d) reject refused: status %d", METHOD_NAME, mSessionId,
            data->mStatusCode);
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  if (mState != WAIT_UAS_SESSION || !mUas) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  int result = mUas->OnRejectCall(data->mStatusCode, data->mReasonText);
  if (result == -1 && mUas->GetState() == UAS_WAIT_ACK) {
    // Our 200 is out: the call ends with a BYE instead of a second final response.
    SendBye(nullptr);
    result = 0;
  }
  OnResponse(request, mHandle, mSessionId, result);
  ClearUas();
  NotifyStatusChanged(11, 0, "", nullptr, "", 0);
  SetState(IDLE);
}

void CallSession::DoProgressIncomingCall(const EventMessage& message) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  auto* data = RecordOf<CallSessionId>(request);
  if (mState != WAIT_UAS_SESSION || !mUas || !data) {
    OnResponse(request, mHandle, mSessionId, 7);
    return;
  }
  const std::map<std::string, std::string> headers = data->getExtraHeader();
  for (const auto& header : headers) {
    if (!IsToken(header.first) || !SafeHeaderText(header.second)) {
      IMS_LOG(1, "%s: :(%d) extra header refused", METHOD_NAME, mSessionId);
      OnResponse(request, mHandle, mSessionId, 7);
      return;
    }
  }
  Cancel100TryingTimer();
  if (!headers.empty() && mUas->GetDialog()) mUas->GetDialog()->mExtraHeaders = headers;
  const int result = mUas->OnProgressIncomingCall();
  const bool refused = mUas->mState == UAS_FAILED;
  OnResponse(request, mHandle, mSessionId, refused ? 7 : result);
  EndIfLegFailed();
}

void CallSession::StopMtCallSetupTimer() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  CancelTimer(mMtCallSetupTimerId);
}

void CallSession::Cancel100TryingTimer() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  CancelTimer(m100TryingTimerId);
}

void CallSession::OnSip_WaitUasSession(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!msg || !mUas) return;
  const int before = mUas->GetState();
  mUas->OnSip(msg);
  // The leg's media start may have ended the call (BYE sent): it is not connected again.
  if (!mUas || mState != WAIT_UAS_SESSION) return;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const bool korea = profile && profile->IsKoreaOperator();
  switch (mUas->GetState()) {
    case UAS_WAIT_PROGRESS: {
      // Only the INVITE that made the leg is the host's incoming call; a later request of the
      // same call is not a second one.
      if (before != UAS_IDLE) return;
      mRemoteVideoCapa = RemoteVideoCapa(nullptr);
      mRemoteMmtelCapa = RemoteMmtelCapa(nullptr);
      if ((korea || mno == 34) && mInviteMsg && mInviteMsg->exists(resip::h_Contacts)) {
        for (const resip::NameAddr& contact : mInviteMsg->header(resip::h_Contacts)) {
          if (contact.exists(resip::p_isFocus)) {
            mIsMtConfParticipant = true;
            IMS_LOG(2, "%s: found isFocus!!", METHOD_NAME);
          }
        }
      }
      CallManager* manager = GetCallManager();
      if (mno == 4 && mIsMtConfParticipant && manager && manager->GetActiveCallCount(mHandle) > 1) {
        // The focus calls back while the user's calls are merged: taken without asking.
        mUas->OnProgressIncomingCall();
        PostDelayed(EVENT_ACCEPT_CALL, 100);
        const int active = manager->GetActiveSessionIdExceptConf();
        IMS_LOG(2, "%s: Find activeSessionId: %d", METHOD_NAME, active);
        if (CallSession* other = manager->GetCallSession(active)) other->mEndCallSilent = true;
        return;
      }
      NotifyIncomingCall();
      return;
    }
    case UAS_ESTABLISHED: {
      // The leg made its dialog the session's when it answered.
      if (!mSessionDialog && mUas->GetDialog()) UpdateSessionDialog(mUas->GetDialog(), false);
      ClearUas();
      if (mSessionDialog) RegisterDialogHandler(mSessionDialog);
      mRemoteVideoCapa = RemoteVideoCapa(nullptr);
      mRemoteMmtelCapa = RemoteMmtelCapa(nullptr);
      mCvoEnabled = true;
      if ((mno == 33 || (profile && profile->IsChinaOperator())) && IsVideoCallType(mCallType)) {
        resip::SdpContents* remote = mSessionDialog ? mSessionDialog->GetRemoteSdp() : nullptr;
        bool cvo = false;
        try {
          cvo = remote && SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(remote));
        } catch (const std::exception&) {
          cvo = false;
        }
        if (!cvo) {
          IMS_LOG(2, "%s: CVO disabled with calltype %d", METHOD_NAME, mCallType);
          mCvoEnabled = false;
        }
      }
      NotifyStatusChanged(8, 0, "", nullptr, "", 0);
      SetState(CONNECTED);
      if ((mno == 4 || mno == 5 || mno == 34) && mIsMtConfParticipant)
        IMS_LOG(2, "%s: conference participant leg connected", METHOD_NAME);
      return;
    }
    case UAS_FAILED: {
      if (mno == 34) StopMtCallSetupTimer();
      ClearUas();
      if (msg->isRequest()) {
        std::string text;
        if ((mno == 3 || mno == 1) && SipToEvent(msg) == EVT_CANCEL_REQ &&
            msg->exists(resip::h_Reasons) && !msg->header(resip::h_Reasons).empty() &&
            msg->header(resip::h_Reasons).front().exists(resip::p_text)) {
          const resip::Data& value = msg->header(resip::h_Reasons).front().param(resip::p_text);
          text.assign(value.data(), value.size());
          IMS_LOG(2, "%s: :(%d) Cancel Reason %s", METHOD_NAME, mSessionId, text.c_str());
        }
        NotifyStatusChanged(11, 0, text, nullptr, "", 0);
      } else {
        const resip::Data& phrase = msg->header(resip::h_StatusLine).reason();
        NotifyStatusChanged(11, msg->header(resip::h_StatusLine).statusCode(),
                            std::string(phrase.data(), phrase.size()), nullptr, "", 0);
      }
      SetState(IDLE);
      return;
    }
    default: return;
  }
}

bool CallSession::OnProgressIncomingCallEvent(EventMessage& message) {
  DoProgressIncomingCall(message);
  return true;
}

bool CallSession::OnAcceptCallEvent(EventMessage& message) {
  DoAcceptCall(message);
  return true;
}

bool CallSession::OnRejectCallEvent(EventMessage& message) {
  DoRejectCall(message);
  return true;
}
