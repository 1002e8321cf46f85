// Every SIP message of a call enters here: its class, the work that does not depend on the
// state (BYE in any state, CANCEL and BYE while media are released, a 2xx that is not the
// call's), then the handler of the state; and the handlers of an idle session and of an
// outgoing INVITE waiting for its answer.
#include <algorithm>
#include <cstdlib>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "media/AudioInterfaceFactory.h"
#include "msgcreator/CallMsgCreator.h"
#include "msgcreator/HeaderReaders.h"
#include "platform/device/ZelNativeFeature.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/SystemProperty.h"
#include "runtime/siputil/SipUtil.h"
#include "sdp/SdpUtil.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

namespace {

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

int StatusOf(const resip::SipMessage& msg) {
  return msg.isResponse() ? msg.header(resip::h_StatusLine).statusCode() : 0;
}

resip::MethodTypes MethodOf(const resip::SipMessage& msg) {
  return msg.exists(resip::h_CSeq) ? msg.header(resip::h_CSeq).method() : resip::UNKNOWN;
}

resip::Data ToTag(const resip::SipMessage& msg) {
  if (msg.exists(resip::h_To) && msg.header(resip::h_To).exists(resip::p_tag))
    return msg.header(resip::h_To).param(resip::p_tag);
  return resip::Data();
}

std::string ReasonText(const resip::Token& entry) {
  return entry.exists(resip::p_text) ? Text(entry.param(resip::p_text)) : "";
}

int ReasonCause(const resip::Token& entry) {
  return entry.exists(resip::p_cause) ? static_cast<int>(entry.param(resip::p_cause)) : -1;
}

// The reason number of a call that the peer ended: the first entry whose protocol is SIP
// (a 4xx-6xx cause plus 5000) or Q.850 (cause 34 to 127 plus 6000) decides; 0 otherwise.
int ByeReasonNumber(const resip::ParserContainer<resip::Token>& reasons, int mno) {
  for (const resip::Token& entry : reasons) {
    const std::string protocol = Text(entry.value());
    const int cause = ReasonCause(entry);
    if (protocol == "SIP") {
      if (cause < 400 || cause > 606) return 0;
      if (mno == 30 && cause == 487) return 487;
      return cause + 5000;
    }
    if (protocol == "Q.850") return cause >= 34 && cause <= 127 ? cause + 6000 : 0;
  }
  return 0;
}

bool IsConfType(int confType) { return confType == 0 || confType == 1; }

template <typename Medium>
bool ShareCodec(const Medium& a, const Medium& b) {
  for (const auto& left : a.codecs())
    for (const auto& right : b.codecs())
      if (Text(left.getName()) == Text(right.getName())) return true;
  return false;
}

}  // namespace

SIP_EVENT CallSession::SipToEvent(const resip::SipMessage* msg) {
  if (!msg) return EVT_UNKNOWN;
  const resip::MethodTypes method = MethodOf(*msg);
  const int status = StatusOf(*msg);
  IMS_LOG(2, "%s: :(%d)  %s %d", METHOD_NAME, mSessionId, resip::getMethodName(method).c_str(),
          status);
  const bool request = !msg->isResponse();
  switch (method) {
    case resip::INVITE:
      if (request) return EVT_INVITE_REQ;
      switch (status) {
        case 100: return EVT_INVITE_100;
        case 180: return EVT_INVITE_180;
        case 181: return EVT_INVITE_181;
        case 182: return EVT_INVITE_182;
        case 183: return EVT_INVITE_183;
        case 200: return EVT_INVITE_200;
        default: return EVT_INVITE_OTHER;
      }
    case resip::PRACK:
      if (request) return EVT_PRACK_REQ;
      if (status == 100) return EVT_PRACK_100;
      if (status == 200) return EVT_PRACK_200;
      return status == 708 ? EVT_PRACK_708 : EVT_PRACK_OTHER;
    case resip::UPDATE:
      if (request) return EVT_UPDATE_REQ;
      switch (status) {
        case 200: return EVT_UPDATE_200;
        case 408: return EVT_UPDATE_408;
        case 481: return EVT_UPDATE_481;
        case 491: return EVT_UPDATE_491;
        case 503: return EVT_UPDATE_503;
        case 708: return EVT_UPDATE_708;
        default: return EVT_UPDATE_OTHER;
      }
    case resip::CANCEL:
      if (request) return EVT_CANCEL_REQ;
      return status == 200 ? EVT_CANCEL_200 : EVT_CANCEL_OTHER;
    case resip::ACK: return request ? EVT_ACK_REQ : EVT_UNKNOWN;
    case resip::BYE: return request ? EVT_BYE_REQ : EVT_BYE_RESP;
    case resip::REFER:
      if (request) return EVT_REFER_REQ;
      switch (status) {
        case 100: return EVT_REFER_100;
        case 202: return EVT_REFER_202;
        case 400: return EVT_REFER_400;
        case 403: return EVT_REFER_403;
        case 404: return EVT_REFER_404;
        case 405: return EVT_REFER_405;
        case 486: return EVT_REFER_486;
        case 488: return EVT_REFER_488;
        default: return EVT_UNKNOWN;
      }
    case resip::NOTIFY:
      if (request || status == 100) return EVT_NOTIFY_REQ;
      return status == 200 ? EVT_NOTIFY_200 : EVT_UNKNOWN;
    case resip::SUBSCRIBE:
      if (request) return EVT_UNKNOWN;
      if (status == 100) return EVT_SUBSCRIBE_100;
      if (status == 403) return EVT_SUBSCRIBE_403;
      return status == 200 ? EVT_SUBSCRIBE_200 : EVT_UNKNOWN;
    case resip::MESSAGE: return EVT_MESSAGE;
    case resip::INFO:
      if (request) return EVT_INFO_REQ;
      return status == 200 ? EVT_INFO_200 : EVT_INFO_OTHER;
    case resip::OPTIONS: return request ? EVT_OPTIONS_REQ : EVT_UNKNOWN;
    default: return EVT_UNKNOWN;
  }
}

void CallSession::OnSip(std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!msg) return;
  if (!KeepReadable(*msg)) return;
  if (ZelNativeFeature::getInstance()->getEnableStatus("YorfFeature_Common_SupportEchoLocate"))
    NotifyEcholocateSipMsg(*msg, "RECEIVED", mSessionId);
  const bool request = !msg->isResponse();
  const resip::MethodTypes method = MethodOf(*msg);

  if (request && NamesOtherDialog(*msg)) {
    AnswerNoSuchDialog(*msg);
    return;
  }
  if (!request && method == resip::INVITE && StatusOf(*msg) >= 200 && StatusOf(*msg) < 300 &&
      IsStrayInviteSuccess(*msg)) {
    EndStrayDialog(*msg);
    return;
  }
  if (request && msg->exists(resip::h_CSeq) &&
      msg->header(resip::h_CSeq).sequence() >= kCSeqLimit) {
    RefuseCSeqOutOfRange(*msg);
    return;
  }
  if (request && IsStaleInDialogRequest(*msg)) {
    AnswerStaleRequest(*msg);
    return;
  }
  if (request && !TakenInState(method)) {
    AnswerUntakenRequest(msg.get());
    return;
  }
  if (request && method == resip::CANCEL && mState == WAIT_RELEASE && mUas) {
    IMS_LOG(2, "%s: :(%d) receive CANCEL when wait release resource", METHOD_NAME, mSessionId);
    mUas->OnSip(msg.get());
    SetState(IDLE);
    return;
  }
  if (request && mState == WAIT_BYE) {
    OnSip_WaitBye(msg.get());
    return;
  }
  if (request && method == resip::BYE) {
    OnByeRequest(msg.get());
    return;
  }
  switch (mState) {
    case IDLE: OnSip_Idle(std::move(msg)); return;
    case WAIT_UAC_SESSION: OnSip_WaitUacSession(msg.get()); return;
    case WAIT_UAS_SESSION: OnSip_WaitUasSession(msg.get()); return;
    case WAIT_CANCEL: OnSip_WaitCancel(msg.get()); return;
    case CONNECTED: OnSip_Connected(std::move(msg)); return;
    case REFRESHING: OnSip_Refreshing(std::move(msg)); return;
    case TERMINATING: OnSip_Terminating(msg.get()); return;
    case WAIT_REFER: OnSip_WaitRefer(msg.get()); return;
    case WAIT_SUBSCRIBE: OnSip_WaitSubscirbe(msg.get()); return;
    case TRANSFERRING: OnSip_Transferring(msg.get()); return;
    case WAIT_BYE: OnSip_WaitBye(msg.get()); return;
    case WAIT_UAC_MODIFY:
    case WAIT_UAS_MODIFY:
      if (SipToEvent(msg.get()) == EVT_UPDATE_REQ) {
        AnswerUpdateDuringModify(msg.get());
        return;
      }
      if (mState == WAIT_UAC_MODIFY)
        OnSip_WaitUacModify(msg.get());
      else
        OnSip_WaitUasModify(msg.get());
      return;
    default: break;
  }
  IMS_LOG(2, "%s: :(%d) Ignore state %d", METHOD_NAME, mSessionId, mState);
}

CallDialog* CallSession::DialogOfRequest(const resip::SipMessage& msg) {
  if (!msg.exists(resip::h_CallId) || !msg.exists(resip::h_From) ||
      !msg.header(resip::h_From).exists(resip::p_tag))
    return nullptr;
  const resip::Data localTag = ToTag(msg);
  if (localTag.empty()) return nullptr;
  const resip::Data& remoteTag = msg.header(resip::h_From).param(resip::p_tag);
  auto matches = [&](CallDialog* d) {
    return d && d->GetCallId() == msg.header(resip::h_CallId) && d->GetRemoteTag() == remoteTag &&
           d->GetLocalTag() == localTag;
  };
  if (matches(mSessionDialog)) return mSessionDialog;
  if (matches(mDialog)) return mDialog;
  for (CallUacSession* uac : mUacList)
    if (uac && matches(uac->GetDialog())) return uac->GetDialog();
  if (mUas && matches(mUas->GetDialog())) return mUas->GetDialog();
  return nullptr;
}

bool CallSession::IsStaleInDialogRequest(const resip::SipMessage& msg) {
  // ACK and CANCEL carry the CSeq number of the INVITE they belong to.
  const resip::MethodTypes method = MethodOf(msg);
  if (method == resip::ACK || method == resip::CANCEL || method == resip::UNKNOWN) return false;
  CallDialog* dialog = DialogOfRequest(msg);
  if (!dialog) return false;
  const uint32_t cseq = msg.header(resip::h_CSeq).sequence();
  if (dialog->GetRemoteCSeq() != 0 && cseq < dialog->GetRemoteCSeq()) return true;
  dialog->SetRemoteCSeq(cseq);
  return false;
}

void CallSession::RefuseCSeqOutOfRange(const resip::SipMessage& msg) {
  // RFC 3261 8.1.1.5: below 2^31. Kept, such a number would leave every later request of the
  // dialog below it, the BYE too.
  IMS_LOG(1, "%s: :(%d) %s with CSeq %u refused 400", METHOD_NAME, mSessionId,
          resip::getMethodName(MethodOf(msg)).c_str(), msg.header(resip::h_CSeq).sequence());
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || MethodOf(msg) == resip::ACK) return;
  resip::SipMessage answer;
  if (profile->MakeResponse(answer, msg, 400, "") != 0) return;
  SendSipMsg(answer);
}

bool CallSession::NamesOtherDialog(const resip::SipMessage& msg) {
  // The router finds a call by Call-ID and the peer's tag: a To tag names the dialog on our
  // side (RFC 3261 12.2.2). The conference subscription has a dialog of its own.
  if (ToTag(msg).empty() || DialogOfRequest(msg) || IsConfSubscriptionNotify(msg)) return false;
  return true;
}

void CallSession::AnswerNoSuchDialog(const resip::SipMessage& msg) {
  IMS_LOG(1, "%s: :(%d) %s for a dialog the call does not have answered 481", METHOD_NAME,
          mSessionId, resip::getMethodName(MethodOf(msg)).c_str());
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || MethodOf(msg) == resip::ACK) return;
  resip::SipMessage answer;
  if (profile->MakeResponse(answer, msg, 481, "") != 0) return;
  SendSipMsg(answer);
}

bool CallSession::TakenInState(resip::MethodTypes method) const {
  // What each state's handler answers (or keeps for the host to answer); BYE is taken in
  // every state and an ACK is never answered.
  if (method == resip::ACK || method == resip::BYE) return true;
  auto any = [method](std::initializer_list<resip::MethodTypes> methods) {
    return std::find(methods.begin(), methods.end(), method) != methods.end();
  };
  switch (mState) {
    case IDLE: return method == resip::INVITE;
    // The outgoing legs take the peer's UPDATE only: the callee neither acknowledges nor
    // invites while our INVITE is out.
    case WAIT_UAC_SESSION: return method == resip::UPDATE;
    case WAIT_UAS_SESSION: return TakenInEarlyDialog(method);
    case CONNECTED:
      return any({resip::INVITE, resip::UPDATE, resip::REFER, resip::NOTIFY, resip::MESSAGE,
                  resip::INFO, resip::OPTIONS});
    case REFRESHING:
    case WAIT_UAC_MODIFY: return any({resip::INVITE, resip::UPDATE});
    case WAIT_UAS_MODIFY: return any({resip::INVITE, resip::UPDATE, resip::CANCEL, resip::PRACK});
    case WAIT_REFER: return any({resip::INVITE, resip::REFER, resip::NOTIFY, resip::INFO});
    case WAIT_SUBSCRIBE: return method == resip::NOTIFY;
    case WAIT_RELEASE: return method == resip::CANCEL && mUas;
    default: return false;
  }
}

bool CallSession::TakenInEarlyDialog(resip::MethodTypes method) {
  switch (method) {
    case resip::INVITE:
    case resip::PRACK:
    case resip::UPDATE:
    case resip::CANCEL:
    case resip::ACK:
    case resip::BYE: return true;
    default: return false;
  }
}

void CallSession::AnswerUntakenRequest(resip::SipMessage* request) {
  // What the state does not take still gets its final response, so that neither the peer's
  // transaction nor ours waits for one that never comes.
  const resip::MethodTypes method = MethodOf(*request);
  int code = 403;
  if (method == resip::PRACK) {
    code = 481;  // RFC 3262 3: no reliable provisional response waits for it
  } else if (method == resip::CANCEL) {
    code = 200;  // RFC 3261 9.2: the INVITE has its final response, the CANCEL no effect
  } else if (method == resip::INVITE && (mState == WAIT_UAC_SESSION || mState == WAIT_CANCEL)) {
    code = 491;  // RFC 3261 14.2: our own INVITE is still out
  } else if (mState == IDLE) {
    code = 481;
  }
  if ((mState == WAIT_UAC_SESSION || mState == WAIT_UAS_SESSION) && code == 403)
    IMS_LOG(1, "%s: :(%d) %s before the call is answered refused 403", METHOD_NAME, mSessionId,
            resip::getMethodName(method).c_str());
  else
    IMS_LOG(1, "%s: :(%d) %s not taken in %s: %d", METHOD_NAME, mSessionId,
            resip::getMethodName(method).c_str(), GetStateName(mState).c_str(), code);
  if (method == resip::OPTIONS) {
    AnswerOptions(request);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return;
  resip::SipMessage answer;
  if (profile->MakeResponse(answer, *request, code, "") != 0) return;
  SendSipMsg(answer);
}

void CallSession::AnswerStaleRequest(const resip::SipMessage& msg) {
  IMS_LOG(1, "%s: :(%d) %s with CSeq %u below the dialog's answered 500", METHOD_NAME, mSessionId,
          resip::getMethodName(MethodOf(msg)).c_str(), msg.header(resip::h_CSeq).sequence());
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return;
  resip::SipMessage answer;
  if (profile->MakeResponse(answer, msg, 500, "") != 0) return;
  SendSipMsg(answer);
}

bool CallSession::IsStrayInviteSuccess(const resip::SipMessage& msg) {
  if (mState == IDLE || !mInviteMsg) return true;
  if (!msg.exists(resip::h_CallId) || !mInviteMsg->exists(resip::h_CallId) ||
      !(msg.header(resip::h_CallId) == mInviteMsg->header(resip::h_CallId)))
    return true;
  // Once connected, a 2xx of another dialog comes from a fork that answered too late.
  if (mState != WAIT_UAC_SESSION && mState != REDIALING && mSessionDialog &&
      ToTag(msg) != mSessionDialog->GetRemoteTag())
    return true;
  return false;
}

void CallSession::EndStrayDialog(const resip::SipMessage& response) {
  IMS_LOG(2, "%s: :(%d) 2xx of another dialog: ACK and BYE", METHOD_NAME, mSessionId);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator) return;
  resip::SipMessage copy(response);
  // The leg's constructor reads the dialog the 2xx opened (tags, contact, route set).
  CallUacSession leg(nullptr, &copy);
  CallDialog* dialog = leg.GetDialog();
  resip::SipMessage ack;
  if (profile->mCallMsgCreator->MakeAck(&ack, dialog, &copy, true) == 0) SendSipMsg(ack);
  // A retransmission of that 2xx is acknowledged again; its dialog is ended once.
  const std::string key = Text(dialog->GetCallId().value()) + "|" + Text(ToTag(response));
  if (std::find(mEndedStrayDialogs.begin(), mEndedStrayDialogs.end(), key) !=
      mEndedStrayDialogs.end())
    return;
  mEndedStrayDialogs.push_back(key);
  if (static_cast<int>(mEndedStrayDialogs.size()) > kMaxUacLegs) mEndedStrayDialogs.pop_front();
  dialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (profile->mCallMsgCreator->MakeBye(&bye, dialog, nullptr) == 0) SendSipMsg(bye);
}

void CallSession::AnswerUpdateDuringModify(resip::SipMessage* update) {
  HandleSessionExpireRequest(update, mSessionDialog);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator) return;
  const bool offer = update->getContents() != nullptr;
  resip::SipMessage answer;
  if (profile->mCallMsgCreator->MakeUpdateResponse(&answer, mSessionDialog, update,
                                                   offer ? 491 : 200, !offer, nullptr) != 0) {
    IMS_LOG(1, "%s: :(%d) UPDATE answer not built", METHOD_NAME, mSessionId);
    return;
  }
  SendSipMsg(answer);
}

void CallSession::OnByeRequest(resip::SipMessage* bye) {
  SendByeResp(bye);
  if (mState == IDLE) return;
  if (mState == WAIT_RELEASE) {
    IMS_LOG(2, "%s: :(%d) receive BYE when wait release resource", METHOD_NAME, mSessionId);
    SetState(IDLE);
    return;
  }
  const int mno = GetMno();
  const int confStatus = static_cast<int>(mParticipantAddToConfStatus);
  if (confStatus == 3 && mno == 116) {
    IMS_LOG(2, "%s: :(%d) BYE is received to terminate previous call leg.", METHOD_NAME,
            mSessionId);
    StopAllMedia();
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    SetState(IDLE);
    return;
  }
  CallManager* manager = GetCallManager();
  CallSession* conf = manager ? manager->GetConfSession() : nullptr;
  // Only a conference that is adding this call can finish its premature end; without one the
  // BYE ends the call as any other.
  const bool adding = conf && conf != this && conf->GetState() != IDLE &&
                      conf->GetParticipantIdBySessionId(mSessionId) != -1;
  if (confStatus == 1 && !adding && mno != 34)
    IMS_LOG(2, "%s: :(%d) no conference adds this call: ended", METHOD_NAME, mSessionId);
  if (confStatus == 1 && (adding || mno == 34)) {
    mParticipantAddToConfStatus = static_cast<ConfParticipantAddStatus>(2);
    mPrematureEnded = true;
    IMS_LOG(2, "%s: :(%d) : %s", METHOD_NAME, mSessionId, "PARTICIPANT_ADD_PREMATURE_END");
    if (mno == 2) {
      SendEventMessage(CreateEventMessageUptr(
          this, EVENT_PARTICIPANT_ADDING, std::make_unique<PrimitiveData<int>>(mSessionId), 2));
    } else if (mno == 34) {
      if (conf)
        SendEventMessage(CreateEventMessageUptr(conf, EVENT_PARTICIPANT_DELETED,
                                                std::make_unique<PrimitiveData<int>>(mSessionId),
                                                0));
      NotifyStatusChanged(11, 0, "", nullptr, "", 0);
      SetState(IDLE);
    } else if (conf) {
      SendDelayedEventMessage(
          CreateEventMessageUptr(conf, EVENT_PARTICIPANT_ADDING,
                                 std::make_unique<PrimitiveData<int>>(mSessionId), 2),
          5000);
    }
    return;
  }
  if (const resip::Contents* body = bye->getContents()) {
    const resip::Mime& type = body->header(resip::h_ContentType);
    auto contents = std::make_unique<AdditionalContents>(
        Text(type.type()) + "/" + Text(type.subType()), Text(body->getBodyData()));
    if (mCallType == 12 && mInfoReq) {
      IMS_LOG(2, "%s: :(%d) Close pending INFO transactions in USSI call", METHOD_NAME,
              mSessionId);
      NotifyStatusChanged(19, 0, "", nullptr, "", 0);
    }
    NotifyStatusChanged(11, 0, "", std::move(contents), "", 0);
    SetState(IDLE);
    return;
  }
  if (mno == 4 && mEndCallSilent) {
    mEndCallSilent = false;
    IMS_LOG(2, "%s: :(%d) Update video conf callType", METHOD_NAME, mSessionId);
    const CallType saved = mCallType;
    mCallType = static_cast<CallType>(6);
    // Reported whatever status the call had: the leg became part of the video conference.
    mCallStatus = 0;
    NotifyStatusChanged(14, 0, "ModifyCallType", nullptr, "", 0);
    mCallType = saved;
    SetState(IDLE);
    return;
  }
  bool haveReason = false;
  try {
    haveReason = bye->exists(resip::h_Reasons) && !bye->header(resip::h_Reasons).empty();
    if (haveReason) {
      const resip::ParserContainer<resip::Token>& reasons = bye->header(resip::h_Reasons);
      const resip::Token& first = reasons.front();
      const bool hasText = first.exists(resip::p_text);
      if (confStatus != 3 && hasText && first.exists(resip::p_cause)) {
        NotifyStatusChanged(11, ByeReasonNumber(reasons, mno), ReasonText(first), nullptr, "", 0);
        SetState(IDLE);
        return;
      }
      if (hasText) {
        NotifyStatusChanged(11, 0, ReasonText(first), nullptr, "", 0);
        SetState(IDLE);
        return;
      }
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) Reason not readable", METHOD_NAME, mSessionId);
  }
  NotifyStatusChanged(11, 0, "", nullptr, "", 0);
  SetState(IDLE);
}

void CallSession::OnSip_Idle(std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  const int mno = GetMno();
  if (msg->isResponse() && StatusOf(*msg) == 708 && (mno == 98 || mno == 142)) {
    IMS_LOG(2, "%s: :(%d) 708 TimerF Timeout is coming at Idle state", METHOD_NAME, mSessionId);
    NotifyStatusChanged(11, 708, "TimerF Timeout", nullptr, "", 0);
    return;
  }
  if (!msg->isResponse() && MethodOf(*msg) == resip::INVITE) {
    mInviteMsg = std::move(msg);
    Start100TryingTimer();
    if (mno == 34) StartMtCallSetupTimer();
    CreateUas();
    SetState(WAIT_UAS_SESSION);
    OnSip_WaitUasSession(mInviteMsg.get());
    return;
  }
}

void CallSession::OnSip_WaitUacSession(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const bool korea = profile && profile->IsKoreaOperator();
  if (korea && msg->isResponse() && MethodOf(*msg) == resip::INVITE && StatusOf(*msg) == 710)
    return;
  // A response that would open one more early dialog than a call keeps is dropped.
  if (msg->isResponse() && static_cast<int>(mUacList.size()) >= kMaxUacLegs) {
    const resip::Data tag = ToTag(*msg);
    const bool known = std::any_of(mUacList.begin(), mUacList.end(), [&tag](CallUacSession* u) {
      return u->GetDialog() && u->GetDialog()->GetRemoteTag() == tag;
    });
    if (!known) {
      IMS_LOG(1, "%s: :(%d) too many early dialogs, response dropped", METHOD_NAME, mSessionId);
      return;
    }
  }
  // A response of an INVITE sent before the current one (abandoned or replaced) opens no leg.
  if (msg->isResponse() && MethodOf(*msg) == resip::INVITE && mInviteMsg &&
      msg->header(resip::h_CSeq).sequence() != mInviteMsg->header(resip::h_CSeq).sequence()) {
    IMS_LOG(2, "%s: :(%d) response of an earlier INVITE ignored", METHOD_NAME, mSessionId);
    return;
  }
  CallUacSession* uac = AllocateUac(msg);
  if (!uac) return;
  if (mno == 34 && uac->GetState() == UAC_WAIT_UPDATE_RESP && HandleGlare(msg)) {
    IMS_LOG(1, "Handling glare condition for UPDATE... sent 491");
    return;
  }
  uac->OnSip(msg);
  if (mState != WAIT_UAC_SESSION) {
    EndAfterCancelledAnswer(uac, msg);
    return;
  }
  if (!SystemProperty::GetInstance()->ReadProperty("sys.ims.ignorecallstate", "").empty()) return;

  const CALL_UAC_STATE sub = uac->GetState();
  const SIP_EVENT event = SipToEvent(msg);
  if (event == EVT_INVITE_181) {
    try {
      if (msg->exists(resip::h_HistoryInfos) && !msg->header(resip::h_HistoryInfos).empty()) {
        const auto& entries = msg->header(resip::h_HistoryInfos);
        if ((mno == 9 || mno == 17) && entries.size() == 1) {
          mUacInfoText.clear();
        } else {
          mUacInfoText = Text(entries.back().uri().user());
          if (mno == 95 || mno == 96) mUacInfoText.clear();
        }
      }
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: :(%d) History-Info not readable", METHOD_NAME, mSessionId);
    }
    if (!korea) NotifyStatusChanged(5, 0, "", nullptr, "", 0);
  }
  if (event == EVT_INVITE_183) {
    IMS_LOG(2, "%s: :(%d) subState(%d)", METHOD_NAME, mSessionId, sub);
    if (sub == UAC_WAIT_PRACK_RESP && mno == 9) {
      mRemoteVideoCapa = RemoteVideoCapa(msg);
      mRemoteMmtelCapa = RemoteMmtelCapa(msg);
    }
  }
  if (mno == 34 && event == EVT_UPDATE_REQ && mEarlyMediaDialog && !uac->IsEarlyMedia(msg)) {
    IMS_LOG(2, "%s: :(%d) stop early media", METHOD_NAME, mSessionId);
    const int oldDir = mAudioSession.GetDirection();
    const int newDir =
        uac->GetEarlyMediaDir(msg, static_cast<SdpDirectionType>(mAudioSession.GetDirection()));
    IMS_LOG(2, "%s: oldDir : %d newDir : %d", METHOD_NAME, oldDir, newDir);
    if (newDir != oldDir) {
      IMS_LOG(2, "%s: :(%d) EarlyMedia Direction was changed", METHOD_NAME, mSessionId);
      mAudioSession.SetDirection(newDir);
      mAudioSession.Modify(newDir);
    }
  }
  switch (sub) {
    case UAC_ESTABLISHED: OnUacEstablished(uac, msg); return;
    case UAC_FAILED:
    case UAC_ALL_FAILED:
    case CALL_UAC_RACE_CONDITION: OnUacFailed(uac, msg); return;
    case UAC_FINISHED:
      if (msg->isResponse() && mUacList.size() >= 2) {
        IMS_LOG(2, "%s: : deleting forking dialog which receives error response only, and return",
                METHOD_NAME);
        ClearOneUac(ToTag(*msg));
      }
      return;
    default: OnUacProgress(uac, msg, event); return;
  }
}

void CallSession::EndAfterCancelledAnswer(CallUacSession* uac, resip::SipMessage* msg) {
  // The leg's answer made the call cancel itself (an SDP it cannot use): nothing of the set-up
  // goes on. A 2xx is past any CANCEL: its dialog is ended by BYE.
  IMS_LOG(2, "%s: :(%d) call ended while its leg took the answer: %s", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str());
  if (mState != WAIT_CANCEL || uac->GetState() != UAC_ESTABLISHED || !msg->isResponse() ||
      StatusOf(*msg) < 200 || StatusOf(*msg) >= 300)
    return;
  UpdateSessionDialog(uac->GetDialog(), false);
  ClearAllUac();
  SendBye(nullptr);
  if (mCallStatus == 11) {
    // The host heard the end with the CANCEL already.
    SetState(IDLE);
  } else {
    SetState(TERMINATING);
  }
}

void CallSession::OnUacProgress(CallUacSession* uac, resip::SipMessage* msg, SIP_EVENT event) {
  if (!uac->mEarlyMedia) {
    IMS_LOG(2, "%s: Reset video crbt type to VIDEO_CRBT_OFF", METHOD_NAME);
    mVideoEarlymediaState = 0;
    if (!uac->mRingingNotified) {
      NotifyStatusChanged(event == EVT_INVITE_183 ? 15 : 2, 0, "", nullptr, "", 0);
      return;
    }
    mRingingReceived = false;
    if (mEarlyMediaDialog) {
      IMS_LOG(2, "%s: :(%d) Set to INACTIVE", METHOD_NAME, mSessionId);
      mAudioSession.SetDirection(0);
      mAudioSession.Modify();
    }
    std::string codec;
    if (uac->GetDialog()) {
      IMS_LOG(2, "%s: :(%d) uac has dialog so notify audio codec info at alerting state",
              METHOD_NAME, mSessionId);
      codec = GetAudioCodecName(uac->GetDialog());
    }
    NotifyStatusChanged(4, 0, "", nullptr, codec, 0);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (profile && profile->IsKoreaOperator() && mCallStatus == 4 && event == EVT_INVITE_180) return;
  ProcessEarlymedia(uac, msg);
}

void CallSession::OnUacEstablished(CallUacSession* uac, resip::SipMessage* msg) {
  UpdateSessionDialog(uac->GetDialog(), false);
  if (mSessionDialog && !mSessionDialog->GetRemoteSdp())
    mSessionDialog->SetRemoteSdp(GetSdpContents(msg));
  mConnectEarlyMark = mAudioSession.IsEarlyMedia();
  ClearAllUac();
  if (!mSessionDialog) {
    IMS_LOG(1, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
    return;
  }
  CallManager* manager = GetCallManager();
  if (manager && manager->SetMuteLocalRingBackTone()) {
    IMS_LOG(2, "%s: :(%d) Mute Local RBT", METHOD_NAME, mSessionId);
    // The connect steps wait for the muted tone without holding the event loop.
    mConnectResponse = std::make_unique<resip::SipMessage>(*msg);
    mConnectPending = true;
    PostDelayed(EVENT_CONNECT_AFTER_MUTE, kMuteRingBackPauseMs);
    return;
  }
  ConnectSteps(msg);
}

void CallSession::OnConnectAfterMute() {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  std::unique_ptr<resip::SipMessage> response = std::move(mConnectResponse);
  mConnectPending = false;
  if (mState == WAIT_UAC_SESSION && response) ConnectSteps(response.get());
  ReplayDeferredEvents();
}

void CallSession::ReplayDeferredEvents() {
  mConnectPending = false;
  std::list<std::unique_ptr<EventMessage>> events;
  events.swap(mDeferredEvents);
  for (auto& event : events) SendEventMessage(event.release());
}

void CallSession::ConnectSteps(resip::SipMessage* response) {
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  RegisterDialogHandler(mSessionDialog);
  SetCallType(GetCallTypeFromSdp(mSessionDialog->GetLocalSdp()), false, false);
  if (mCallType != 12) {
    if (mConnectEarlyMark && mEarlyMediaDialog) {
      const resip::SdpContents* local = mSessionDialog->GetLocalSdp();
      IMS_LOG(2, "%s: :(%d) prevAudioDir(%d), currAudioDir(%d)", METHOD_NAME, mSessionId,
              mAudioSession.GetDirection(),
              local ? static_cast<int>(SdpUtil::GetMediaDirection(SdpUtil::getAudioMedium(local)))
                    : -1);
      if (!UpdateAudioDirection(true, 0)) return;
      mAudioSession.SetEarlyMedia(false);
    } else {
      if (mEarlyMediaDialog) {
        IMS_LOG(2, "%s: :(%d) stop early media", METHOD_NAME, mSessionId);
        StopAudio();
      }
      if (StartAudio(nullptr) < 0) {
        GlobalConfig* config = profile ? profile->mGlobalConfig : nullptr;
        if (config && mno == 67 && config->mSrvccConfig >= 10 &&
            mAudioSession.GetInterface() == AudioInterfaceFactory::GetAudioInterface("DROMO")) {
          IMS_LOG(2, "%s: :(%d) send delayed BYE", METHOD_NAME, mSessionId);
          PostDelayed(EVENT_DELAYED_BYE, 1000);
        } else {
          if (mno == 54) {
            CallEndData::Reason reason("SIP", -1, "Internal Error", 0);
            SendBye(&reason);
          } else {
            SendBye(nullptr);
          }
          SetState(TERMINATING);
          return;
        }
      }
    }
    const int type = static_cast<int>(mCallType);
    if ((type >= 9 && type <= 11) || IsRttCallType(mCallType)) {
      if (StartText(nullptr) < 0) {
        SendBye(nullptr);
        SetState(TERMINATING);
        return;
      }
    }
  }
  if (mno == 9) {
    IMS_LOG(2, "%s: mRemoteVideoCapa(%d) mRemoteMmtelCapa(%d)", METHOD_NAME, mRemoteVideoCapa,
            mRemoteMmtelCapa);
    mRemoteVideoCapa = mRemoteVideoCapa || RemoteVideoCapa(response);
    mRemoteMmtelCapa = mRemoteMmtelCapa || RemoteMmtelCapa(response);
  } else {
    mRemoteVideoCapa = RemoteVideoCapa(response);
    mRemoteMmtelCapa = RemoteMmtelCapa(response);
  }
  mCvoEnabled = true;
  if ((mno == 33 || (profile && profile->IsChinaOperator())) && IsVideoCallType(mCallType)) {
    const resip::SdpContents* remote = mSessionDialog->GetRemoteSdp();
    if (!remote || !SdpUtil::CvoEnabled(SdpUtil::getVideoMedium(remote))) {
      IMS_LOG(2, "%s: CVO disabled with calltype %d", METHOD_NAME, mCallType);
      mCvoEnabled = false;
    }
  }
  delete mEarlyMediaDialog;
  mEarlyMediaDialog = nullptr;
  if (!mIgnoreRtpTimeout) {
    IMS_LOG(2, "%s: :(%d) Set Ignore RtpTimeOut feature", METHOD_NAME, mSessionId);
    mIgnoreRtpTimeout = true;
    const int rtpTimeout = profile ? profile->mMediaConfig.rtpTimeout : 0;
    PostDelayed(EVENT_IGNORE_RTP_TIMEOUT_TIMER, std::max(0, rtpTimeout * 1000 - 2000));
  }
  SetState(CONNECTED);
  NotifyStatusChanged(8, 0, "", nullptr, "", 0);
  mReferMsg.reset();
  if (CallManager* manager = GetCallManager()) manager->DoStopLocalRingBackTone(nullptr);
}

void CallSession::OnUacFailed(CallUacSession* uac, resip::SipMessage* msg) {
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  bool retry = false;
  int retryAfter = 0;
  // A 2xx without an answer: the leg sent its BYE; the call ends without a failure code.
  if (!msg->isResponse() || uac->mNoAnswer) {
    NotifyStatusChanged(11, 0, "", nullptr, "", 0);
    ReleaseAfterFailure(false);
    return;
  }
  int status = StatusOf(*msg);
  std::string text = Text(msg->header(resip::h_StatusLine).reason());
  if (uac->GetState() == UAC_FAILED && mUacList.size() >= 2) {
    IMS_LOG(2, "%s: : deleting forking dialog which receives error response only, and return",
            METHOD_NAME);
    ClearOneUac(ToTag(*msg));
    return;
  }
  if (IsConfType(mConfType)) {
    CallManager* manager = GetCallManager();
    for (auto& entry : mConfParticipants) {
      CallSession* participant = manager ? manager->GetCallSession(entry.second.mSessionId) : nullptr;
      if (participant) participant->SetConfParticipantAddStatus(static_cast<ConfParticipantAddStatus>(4));
    }
  }
  const std::string fake = SystemProperty::GetInstance()->ReadProperty("sys.ims.fakecallendstatuscode", "");
  if (!fake.empty()) {
    char* end = nullptr;
    const long value = std::strtol(fake.c_str(), &end, 10);
    // Only a status code replaces the real one.
    if (end && *end == '\0' && value >= 100 && value <= 699) {
      status = static_cast<int>(value);
      if (status == 422 && profile && profile->mSessionExpires < 3600) {
        profile->mSessionExpires = 3600;
        retry = true;
      }
    } else {
      IMS_LOG(1, "%s: :(%d) fake status %s ignored", METHOD_NAME, mSessionId, fake.c_str());
    }
  }
  try {
    if (msg->exists(resip::h_Reasons) && !msg->header(resip::h_Reasons).empty()) {
      const auto& reasons = msg->header(resip::h_Reasons);
      const resip::Token& first = reasons.front();
      if (mno == 3 && first.exists(resip::p_text)) text = ReasonText(first);
      if (mno == 1 && first.exists(resip::p_text) && first.exists(resip::p_cause)) {
        const int cause = ReasonCause(first);
        if ((status == 403 && (cause == 480 || cause == 200)) || (status == 480 && cause == 480) ||
            (status == 503 && cause == 200) || (status == 603 && cause == 200))
          text = ReasonText(first);
      }
      static const int kRemap480[] = {7, 38, 43, 53, 75, 107, 132};
      const bool remap = (status == 487 && mno == 52) ||
                         (status == 480 && std::find(std::begin(kRemap480), std::end(kRemap480),
                                                     mno) != std::end(kRemap480));
      if (remap) {
        for (const resip::Token& entry : reasons) {
          if (Text(entry.value()) != "Q.850") continue;
          const int q850 = ReasonCause(entry);
          IMS_LOG(2, "%s: : set q850cause = %d", METHOD_NAME, q850);
          if (q850 == 16 || q850 == 20 || q850 == 31) status = 487;
          else if (q850 == 17) status = 486;
          else if (q850 == 18 || q850 == 19) status = 408;
          break;
        }
      }
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) Reason not readable", METHOD_NAME, mSessionId);
  }

  if (status == 422 && msg->exists(resip::h_MinSE) && profile &&
      static_cast<long long>(msg->header(resip::h_MinSE).value()) > profile->mSessionExpires &&
      msg->header(resip::h_MinSE).value() > OfferedInterval() &&
      mIntervalRedials < kMaxIntervalRedials && uac->GetDialog()) {
    const uint32_t minSe = msg->header(resip::h_MinSE).value();
    ++mIntervalRedials;
    auto* dialog = new CallDialog(*uac->GetDialog());
    dialog->mSessionExpires = minSe;
    dialog->mMinSE = minSe;
    if (mDialog && !mDialog->GetRemoteSessionId().empty()) {
      IMS_LOG(2, "%s: :(%d) OnSip_WaitUacSession : Copy RemoteSessionIdHdr", METHOD_NAME,
              mSessionId);
      dialog->SetRemoteSessionId(mDialog->GetRemoteSessionId());
    }
    if (mSessionDialog) UnRegisterDialogHandler(mSessionDialog);
    delete mSessionDialog;
    mSessionDialog = dialog;
    retry = true;
  } else if (status == 488 && mno == 2 && mCallType == 2) {
    resip::SdpContents* received = GetSdpContents(msg);
    if (!received) {
      IMS_LOG(2, "%s: :(%d) recvSdp is NULL", METHOD_NAME, mSessionId);
    } else {
      uac->SetState(UAC_IDLE);
      CallDialog* legDialog = uac->GetDialog();
      if (legDialog) UnRegisterDialogHandler(legDialog);
      int type = 1;
      const auto& remoteVideo = SdpUtil::getVideoMedium(received);
      if (remoteVideo.name() == "video" && remoteVideo.port() != 0 && legDialog &&
          legDialog->GetLocalSdp()) {
        const auto& localVideo = SdpUtil::getVideoMedium(legDialog->GetLocalSdp());
        if (localVideo.name() == "video" && ShareCodec(remoteVideo, localVideo))
          type = 2;
      }
      IMS_LOG(2, "%s: :(%d) Send INVITE calltype(%d)", METHOD_NAME, mSessionId, type);
      SendEventMessage(CreateEventMessage(this, EVENT_CREATE_INVITE_BY_488, nullptr, type));
      return;
    }
  } else if (status == 301 || status == 302) {
    if (!mContactRetried) {
      std::string target;
      try {
        if (msg->exists(resip::h_Contacts) && !msg->header(resip::h_Contacts).empty()) {
          const resip::Uri& uri = msg->header(resip::h_Contacts).front().uri();
          const std::string scheme = Text(uri.scheme());
          if (scheme == "sip" || scheme == "sips" || scheme == "tel") target = Text(uri.toString());
        }
      } catch (const std::exception&) {
        target.clear();
      }
      if (!target.empty()) {
        IMS_LOG(2, "%s: :(%d) retry based on details in contact header field", METHOD_NAME,
                mSessionId);
        mCallSetupData.mDestination = target;
        mContactRetried = true;
        retry = true;
      } else {
        IMS_LOG(1, "%s: :(%d) redirect without a usable Contact", METHOD_NAME, mSessionId);
      }
    } else {
      IMS_LOG(2, "%s: :(%d) 2nd retry failed", METHOD_NAME, mSessionId);
      mContactRetried = false;
      status = 503;
      text = "Retry Fail";
    }
  } else {
    const bool retryAfterRule = mno == 34 || mno == 9 || mno == 17 || (profile && profile->mWaitRelease);
    if (!retryAfterRule) {
      if (mno == 120 && status == 600) status = 486;
    } else if (IsRetryAfterAllowedResp(status) && msg->exists(resip::h_RetryAfter)) {
      // A wait beyond an int is the longest one, never a wrapped number.
      retryAfter = std::max(0, RetryHdr(msg).mRetryAfter);
      IMS_LOG(2, "%s: :retryAfter(%d)", METHOD_NAME, retryAfter);
    }
  }

  if (retry) {
    const int expires = profile ? profile->mSessionExpires : 0;
    if (IsConfType(mConfType)) {
      IMS_LOG(2, "%s: :(%d) conference INVITE retrying with session expires %d", METHOD_NAME,
              mSessionId, expires);
      SendEventMessage(CreateEventMessage(this, EVENT_REMAKE_CONF_CALL));
    } else {
      IMS_LOG(2, "%s: :(%d) retrying with session expires %d", METHOD_NAME, mSessionId, expires);
      SendEventMessage(CreateEventMessage(this, EVENT_REDIAL));
    }
  } else if (!mReinviteRetransmitted) {
    if (uac->mErrContents) {
      NotifyStatusChanged(11, status, text,
                          std::make_unique<AdditionalContents>(uac->mErrContents->mContentType,
                                                               uac->mErrContents->mContent),
                          "", 0);
    } else {
      NotifyStatusChanged(11, status, text, nullptr, "", retryAfter);
    }
  }
  ReleaseAfterFailure(retry);
}

uint32_t CallSession::OfferedInterval() const {
  // A 422 that asks for no more than the INVITE offered would only be answered 422 again.
  const resip::ExpiresCategory* offered =
      mInviteMsg ? resiputils::ReadHeader(*mInviteMsg, resip::h_SessionExpires) : nullptr;
  return offered ? offered->value() : 0;
}

void CallSession::ReleaseAfterFailure(bool retry) {
  mReferMsg.reset();
  ClearAllUac();
  if (retry) {
    SetState(REDIALING);
  } else if (mReinviteRetransmitted) {
    SetState(CONNECTED);
  } else {
    SetState(IDLE);
    if (CallManager* manager = GetCallManager()) manager->DoStopLocalRingBackTone(nullptr);
  }
}
