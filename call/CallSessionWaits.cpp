// The states that wait for the outcome of one exchange: our CANCEL of an unanswered INVITE, a
// REFER this session sent, a SUBSCRIBE, a transfer in progress, and the transferor's BYE
// before the call to the transfer target.
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallDtmfRelay.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

}  // namespace

void CallSession::OnSip_WaitCancel(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  const bool eccWait = profile && profile->mIsEmergency && GetMno() == 12;
  const resip::MethodTypes method =
      msg->exists(resip::h_CSeq) ? msg->header(resip::h_CSeq).method() : resip::UNKNOWN;
  const int status = msg->isResponse() ? msg->header(resip::h_StatusLine).statusCode() : 0;
  const bool cancelResponse = msg->isResponse() && method == resip::CANCEL;
  if (cancelResponse && status == 200 && eccWait) StartECCWaitCancelTimer();

  auto endHere = [&] {
    if (eccWait) CancelECCWaitCancelTimer();
    ClearAllUac();
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
  };
  CallUacSession* uac = AllocateUac(msg);
  if (!uac) {
    endHere();
    return;
  }
  uac->OnSip(msg);
  const CALL_UAC_STATE state = uac->GetState();
  // Only a 2xx of the INVITE itself means the peer answered the cancelled call.
  const bool answered = state == UAC_ESTABLISHED && msg->isResponse() &&
                        method == resip::INVITE && status >= 200 && status < 300;
  if (answered) {
    if (eccWait) CancelECCWaitCancelTimer();
    UpdateSessionDialog(uac->GetDialog(), false);
    if (mSessionDialog && mDialog && !mDialog->GetRemoteSessionId().empty()) {
      IMS_LOG(2, "%s: :(%d) OnSip_WaitCancel : Copy RemoteSessionIdHdr", METHOD_NAME, mSessionId);
      mSessionDialog->SetRemoteSessionId(mDialog->GetRemoteSessionId());
    }
    ClearAllUac();
    SendBye(nullptr);
    SetState(TERMINATING);
    return;
  }
  if (state == UAC_FAILED || state == UAC_ALL_FAILED || (cancelResponse && status != 200)) {
    endHere();
    if (CallManager* manager = GetCallManager()) manager->DoStopLocalRingBackTone(nullptr);
  }
}

void CallSession::OnSip_WaitRefer(resip::SipMessage* msg) {
  const SIP_EVENT event = SipToEvent(msg);
  const resip::MethodTypes method =
      msg->exists(resip::h_CSeq) ? msg->header(resip::h_CSeq).method() : resip::UNKNOWN;
  IMS_LOG(2, "%s: :(%d) %s %d", METHOD_NAME, mSessionId, resip::getMethodName(method).c_str(),
          event);
  if (isConferenceSession() && !mConfInitDone && event >= EVT_REFER_400 &&
      event <= EVT_REFER_488) {
    IMS_LOG(2, "%s: mConfInitDone(%d) : End conference call reason(%d)", METHOD_NAME,
            mConfInitDone, event);
    ProcessReferUnhandled(msg);
    return;
  }
  switch (event) {
    case EVT_UPDATE_200:
      if (GetMno() == 64) {
        IMS_LOG(2, "%s: :(%d) %s ignore UPDATE 200", METHOD_NAME, mSessionId,
                GetStateName(mState).c_str());
        return;
      }
      ProcessReferUnhandled(msg);
      return;
    case EVT_ACK_REQ:
      if (mUas)
        mUas->OnSip(msg);
      else
        IMS_LOG(2, "%s: :(%d) %s ignore ACK", METHOD_NAME, mSessionId,
                GetStateName(mState).c_str());
      return;
    case EVT_REFER_100:
      IMS_LOG(2, "%s: :(%d) %s ignore REFER 100", METHOD_NAME, mSessionId,
              GetStateName(mState).c_str());
      return;
    case EVT_REFER_202: ProcessRefer202(msg); return;
    case EVT_REFER_400: ProcessRefer400(msg); return;
    case EVT_REFER_403: ProcessRefer403(msg); return;
    case EVT_REFER_404: ProcessRefer404(msg); return;
    case EVT_REFER_405: ProcessRefer405(msg); return;
    case EVT_REFER_486: ProcessRefer486(msg); return;
    case EVT_REFER_488: ProcessRefer488(msg); return;
    case EVT_NOTIFY_REQ: ProcessReferNotify(msg); return;
    case EVT_INFO_REQ: {
      std::string text;
      if (const resip::Contents* body = msg->getContents()) text = Text(body->getBodyData());
      IMS_LOG(2, "%s: :(%d) INFO BodyData : %s (%zu bytes)", METHOD_NAME, mSessionId,
              ImsLogChecker(text).c_str(), text.size());
      if (!text.empty()) LogDtmfRelay(text);
      AnswerInfo(msg);
      return;
    }
    case EVT_INVITE_200: {
      ImsUserProfile* profile = GetUserProfile();
      if (!mSessionDialog || !profile || !profile->mCallMsgCreator) return;
      resip::SipMessage ack;
      if (profile->mCallMsgCreator->MakeAck(&ack, mSessionDialog, msg, true) == 0) SendSipMsg(ack);
      return;
    }
    default: ProcessReferUnhandled(msg); return;
  }
}

void CallSession::OnSip_WaitSubscirbe(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  CallUacSession* uac = AllocateUac(msg);
  if (!uac) return;
  uac->SetState(UAC_SUBSCRIBE_RESP);
  uac->OnSip(msg);
  const bool established = uac->GetState() == UAC_ESTABLISHED;
  SetState(CONNECTED);
  if (established) ClearAllUac();
}

void CallSession::OnSip_Transferring(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!msg->isResponse()) return;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  if (status < 200 || status > 299) return;
  SendBye(nullptr);
  SetState(TERMINATING);
}

void CallSession::OnSip_WaitBye(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (SipToEvent(msg) != EVT_BYE_REQ) return;
  SendByeResp(msg);
  std::unique_ptr<resip::SipMessage> refer = std::move(mReferMsg);
  if (!refer) {
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
    return;
  }
  std::string target;
  std::string referredBy;
  try {
    if (refer->exists(resip::h_ReferTo)) target = Text(refer->header(resip::h_ReferTo).uri().toString());
    if (refer->exists(resip::h_ReferredBy))
      referredBy = Text(refer->header(resip::h_ReferredBy).uri().toString());
  } catch (const std::exception&) {
    target.clear();
  }
  // The session is reset before it calls again; the transfer's own end is not reported.
  SetState(IDLE);
  if (target.empty()) {
    IMS_LOG(1, "%s: :(%d) REFER without a usable Refer-To", METHOD_NAME, mSessionId);
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    return;
  }
  IMS_LOG(2, "%s: :(%d) Call to transfer target(%s)", METHOD_NAME, mSessionId,
          ImsLogChecker(target).c_str());
  CallSetupData setup(-1, mHandle, target, "", "", "", referredBy, 0, 0, 0, 0, nullptr, "", "", {},
                      "", "", false);
  // A redial of this call goes to the transfer target too.
  mCallSetupData = setup;
  if (SendInvite(static_cast<SESSION_MODIFY_TYPE>(1), &mCallSetupData, nullptr) != 0) {
    IMS_LOG(1, "%s: :(%d) INVITE to the transfer target not sent", METHOD_NAME, mSessionId);
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    return;
  }
  SetState(WAIT_UAC_SESSION);
}
