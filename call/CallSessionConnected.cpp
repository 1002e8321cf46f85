// An established call: what the peer sends inside it (re-INVITE, UPDATE, INFO, MESSAGE,
// OPTIONS, REFER and NOTIFY), the answers to our own in-call requests, the refresh UPDATE in
// flight and the wait for the answer to our BYE.
#include <cctype>
#include <memory>
#include <string>

#include "call/CallDialog.h"
#include "call/CallDtmfRelay.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

namespace {

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// A request gives 0, which matches no SIP status, so callers can compare the result without first
// checking that the message is a response.
int StatusOf(const resip::SipMessage& msg) {
  return msg.isResponse() ? msg.header(resip::h_StatusLine).statusCode() : 0;
}

// A missing To header or tag gives an empty value. OnSip_Connected compares the result with the
// dialog's remote tag to tell whether a 708 belongs to this call.
resip::Data ToTag(const resip::SipMessage& msg) {
  if (msg.exists(resip::h_To) && msg.header(resip::h_To).exists(resip::p_tag))
    return msg.header(resip::h_To).param(resip::p_tag);
  return resip::Data();
}

// The MIME type and text of a body; false without one.
bool BodyOf(const resip::SipMessage& msg, std::string* type, std::string* text) {
  const resip::Contents* body = const_cast<resip::SipMessage&>(msg).getContents();
  if (!body) return false;
  const resip::Mime& mime = body->header(resip::h_ContentType);
  *type = Text(mime.type()) + "/" + Text(mime.subType());
  *text = Text(body->getBodyData());
  return true;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a byte
  // above 0x7F has where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text after a key word, blanks and "=": its digits, at most ten of them; -1 without.
long long ValueAfter(const std::string& body, const std::string& key) {
  // A key that is not followed by "=" and usable digits does not end the search; the next
  // occurrence is tried. For "signal x signal = 5" the first hit stops at "x" and the second
  // returns 5.
  for (size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
    size_t i = at + key.size();
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    if (i >= body.size() || body[i] != '=') continue;
    ++i;
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    size_t digits = 0;
    long long value = 0;
    while (i + digits < body.size() && std::isdigit(static_cast<unsigned char>(body[i + digits]))) {
      // The count goes up before the digit is used, so body[i + digits - 1] is the current
      // character. Leaving the loop at the eleventh digit keeps value within ten digits, which a
      // long long holds.
      if (++digits > CallDtmfRelay::kMaxDigits) break;
      value = value * 10 + (body[i + digits - 1] - '0');
    }
    // A run that is too long is rejected whole and not cut to its first ten digits. A value such
    // as "*" has no digits and is passed over as well, so the caller sees -1.
    if (digits == 0 || digits > CallDtmfRelay::kMaxDigits) continue;
    return value;
  }
  return -1;
}

}  // namespace

// The body is lowered once so that the lower-case keys match any spelling. "Signal=5" and
// "Duration=160" on two lines give mSignal 5 and mDuration 160; a key that is absent leaves -1 in
// its field.
CallDtmfRelay CallDtmfRelay::Read(const std::string& body) {
  const std::string lower = Lower(body);
  CallDtmfRelay relay;
  relay.mSignal = ValueAfter(lower, "signal");
  relay.mDuration = ValueAfter(lower, "duration");
  return relay;
}

void CallSession::OnSip_Connected(std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  CallMsgCreator* creator = profile ? profile->mCallMsgCreator : nullptr;
  // The event is worked out before the switch because some cases move msg away; after that msg is
  // null and must not be read.
  const SIP_EVENT event = SipToEvent(msg.get());
  switch (event) {
    case EVT_INVITE_REQ:
      // The session takes ownership of the re-INVITE before CreateUas runs. From here on the
      // message is reached through mInviteMsg, and the new state's handler processes it in this
      // same call instead of waiting for another message.
      mInviteMsg = std::move(msg);
      CreateUas();
      SetState(WAIT_UAS_MODIFY);
      OnSip_WaitUasModify(mInviteMsg.get());
      mInitialLocalSdp.reset();
      return;
    // A 200 to an INVITE can arrive again while the call is up, because the peer repeats it until
    // it sees an ACK. Each one is therefore acknowledged anew, and nothing is sent if the ACK
    // cannot be built.
    case EVT_INVITE_200: {
      if (!mSessionDialog || !creator) return;
      resip::SipMessage ack;
      if (creator->MakeAck(&ack, mSessionDialog, msg.get(), true) == 0) SendSipMsg(ack);
      return;
    }
    case EVT_UPDATE_REQ: AnswerPeerUpdate(msg.get()); return;
    case EVT_UPDATE_200: HandleSessionExpireResponse(msg.get(), mSessionDialog); return;
    case EVT_UPDATE_708:
      // Only a 708 whose To tag equals the dialog's remote tag ends the call. With another tag, or
      // without a dialog, it is dropped and the call stays connected.
      if (mSessionDialog && ToTag(*msg) == mSessionDialog->GetRemoteTag()) {
        SendBye(nullptr);
        SetState(TERMINATING);
      }
      return;
    case EVT_REFER_REQ: OnSip_ReferReceived(std::move(msg)); return;
    case EVT_NOTIFY_REQ: ProcessReferNotify(msg.get()); return;
    case EVT_MESSAGE:
      // For this pair the body goes to the host as record 17, and the 200 is sent even when the
      // MESSAGE has no body. Every other MESSAGE takes the INFO path, where AnswerInfo picks the
      // matching answer by method.
      if (GetMno() == 2 && mCallType == 12) {
        std::string type;
        std::string text;
        if (BodyOf(*msg, &type, &text)) {
          IMS_LOG(2, "%s: :(%d) MESSAGE body %s, %zu bytes", METHOD_NAME, mSessionId,
                  type.c_str(), text.size());
          SendStatusRecord(17, 0, "", std::make_unique<AdditionalContents>(type, text), "", 0);
        }
        AnswerOptions(msg.get());
        return;
      }
      OnInfoRequest(msg.get());
      return;
    case EVT_INFO_REQ: OnInfoRequest(msg.get()); return;
    case EVT_INFO_200:
    case EVT_INFO_OTHER: {
      Request* request = mInfoReq;
      mInfoReq = nullptr;  // cleared before the answer frees the slot
      // A 200 is the host's success; any other final answer its failure.
      const bool ok = event == EVT_INFO_200;
      // The final answer may find no waiting host request. The response is then skipped, but
      // status 19 is still reported below.
      if (request && mRoot)
        mRoot->OnResponse(request, static_cast<unsigned int>(mHandle),
                          ok ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                          ok ? GeneralRespData::REASON_NONE
                             : GeneralRespData::REASON_REQUEST_FAILED);
      // Success is reported with code 0 and no text, a failure with the SIP values: "404 Not
      // Found" gives 404 and "Not Found".
      if (ok)
        NotifyStatusChanged(19, 0, "", nullptr, "", 0);
      else
        NotifyStatusChanged(19, StatusOf(*msg), Text(msg->header(resip::h_StatusLine).reason()),
                            nullptr, "", 0);
      return;
    }
    case EVT_OPTIONS_REQ: AnswerOptions(msg.get()); return;
    default:
      IMS_LOG(4, "%s: :(%d) Ignore SIPMSG; Maybe other Handler handles it;", METHOD_NAME,
              mSessionId);
      return;
  }
}

// Builds the 200 from the request itself, so it serves OPTIONS as well as MESSAGE. Without a
// profile, or when building fails, nothing is sent.
void CallSession::AnswerOptions(resip::SipMessage* request) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return;
  resip::SipMessage response;
  int built;
  // The emptiness check must come before front(), which is undefined on an empty list. With a
  // local contact the answer names the one this dialog uses; otherwise the profile builds it
  // without one being passed in.
  if (mSessionDialog && !mSessionDialog->GetLocalContact().empty())
    built = profile->MakeResponse(response, *request, 200,
                                  mSessionDialog->GetLocalContact().front(), "");
  else
    built = profile->MakeResponse(response, *request, 200, "");
  if (built != 0) return;
  // Record-Route matters only while a dialog is being set up; requests inside a dialog do not
  // change its route set, so the header is taken out of the answer.
  if (response.exists(resip::h_RecordRoutes)) response.remove(resip::h_RecordRoutes);
  SendSipMsg(response);
}

// The body is used first and the answer is sent last, whatever was found. An INFO without a body
// is still answered, so the peer does not keep repeating it.
void CallSession::OnInfoRequest(resip::SipMessage* info) {
  std::string type;
  std::string text;
  if (BodyOf(*info, &type, &text)) {
    // Call type 12 passes the body to the host. For other call types the body is only logged, and
    // its signal and duration do not go beyond the log.
    if (mCallType == 12) {
      IMS_LOG(2, "%s: :(%d) USSD body %s, %zu bytes", METHOD_NAME, mSessionId, type.c_str(),
              text.size());
      // Every network message of the USSD dialogue reaches the host, also two in a row.
      SendStatusRecord(17, 0, "", std::make_unique<AdditionalContents>(type, text), "", 0);
    } else {
      IMS_LOG(2, "%s: :(%d) INFO BodyData : %s (%s, %zu bytes)", METHOD_NAME, mSessionId,
              ImsLogChecker(text).c_str(), type.c_str(), text.size());
      LogDtmfRelay(text);
    }
  }
  AnswerInfo(info);
}

// ValueAfter returns -1 for a missing value, so the tests use ">= 0": "Signal=0" is the key zero
// and has to count as present.
void CallSession::LogDtmfRelay(const std::string& body) {
  const CallDtmfRelay relay = CallDtmfRelay::Read(body);
  // The digit may be part of a PIN: the log shows only that one came.
  if (relay.mSignal >= 0)
    IMS_LOG(2, "%s: signal=%s", METHOD_NAME, ImsLogChecker(std::to_string(relay.mSignal)).c_str());
  if (relay.mDuration >= 0) IMS_LOG(2, "%s: duration=%lld", METHOD_NAME, relay.mDuration);
}

void CallSession::AnswerInfo(resip::SipMessage* info) {
  // A MESSAGE handled as an INFO still gets its own 200: the INFO answer names INFO in CSeq.
  if (info->method() != resip::INFO) {
    AnswerOptions(info);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator) return;
  resip::SipMessage response;
  if (profile->mCallMsgCreator->MakeInfoResponse(&response, mSessionDialog, info) != 0) {
    IMS_LOG(1, "%s: :(%d) INFO answer not built", METHOD_NAME, mSessionId);
    return;
  }
  if (response.exists(resip::h_RecordRoutes)) response.remove(resip::h_RecordRoutes);
  SendSipMsg(response);
}

// Session timer data is handled first, so it is processed even if the offer is later refused with
// 488. The offer is then answered on a dialog whose earlier state can be put back.
void CallSession::AnswerPeerUpdate(resip::SipMessage* update) {
  HandleSessionExpireRequest(update, mSessionDialog);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator || !mSessionDialog) return;
  CallMsgCreator* creator = profile->mCallMsgCreator;
  resip::SdpContents* offer = GetSdpContents(update);
  resip::SipMessage response;
  // An UPDATE without SDP only refreshes the session. It gets a 200 without a body, and the media
  // state of the dialog is left alone.
  if (!offer) {
    if (creator->MakeUpdateResponse(&response, mSessionDialog, update, 200, true, nullptr) == 0)
      SendSipMsg(response);
    return;
  }
  // What the dialog held before the offer: an offer that cannot be answered leaves it so.
  auto copy = [](const resip::SdpContents* sdp) {
    return sdp ? std::make_unique<resip::SdpContents>(*sdp) : nullptr;
  };
  // These are copies by value, so the old descriptions survive whatever the steps below store in
  // the dialog. A null pointer stays null, which lets the rollback restore "none" too.
  std::unique_ptr<resip::SdpContents> oldRemote = copy(mSessionDialog->GetRemoteSdp());
  std::unique_ptr<resip::SdpContents> oldCandidate = copy(mSessionDialog->GetCandidateSdp());
  const bool oldOfferer = mSessionDialog->IsLocalOfferer();
  resip::SdpContents answer;
  // Starting from -1 makes every path that never reaches CreateSdpAnswer, such as a failed
  // HandleSdpOffer or a missing SDP creator, end in the 488 below.
  int result = -1;
  bool dropVideo = false;
  if (profile->IsChinaOperator()) {
    if (HandleSdpOffer(offer, mSessionDialog) == 0 && profile->mSdpCreator) {
      // Both types are read while the dialog still holds the old local SDP. With local type 2 and
      // candidate type 1, dropVideo is set and the answer is created for type 1 instead of
      // mCallType.
      const CallType current = GetCallTypeFromSdp(mSessionDialog->GetLocalSdp());
      const CallType candidate = GetCallTypeFromSdp(mSessionDialog->GetCandidateSdp());
      IMS_LOG(2, "%s: : curCallType(%d) candCallType(%d)", METHOD_NAME, current, candidate);
      dropVideo = current == 2 && candidate == 1;
      result = profile->mSdpCreator->CreateSdpAnswer(answer, mSessionDialog,
                                                     dropVideo ? 1 : mCallType);
    }
  } else if (profile->mSdpCreator) {
    // The peer made this offer, so the local side stops being the offerer and the offer becomes
    // the remote SDP before the answer is created from the dialog.
    mSessionDialog->SetLocalOfferer(false);
    mSessionDialog->SetRemoteSdp(offer);
    result = profile->mSdpCreator->CreateSdpAnswer(answer, mSessionDialog, offer, mCallType);
  }
  if (result != 0) {
    IMS_LOG(1, "%s: :(%d) no answer to the UPDATE's offer: 488", METHOD_NAME, mSessionId);
    // The remote SDP, the candidate and the offerer flag go back to their saved values. The local
    // SDP needs no restoring here because this method stores it only once the 200 has been built.
    mSessionDialog->SetRemoteSdp(oldRemote.get());
    mSessionDialog->SetCandidateSdp(oldCandidate.get());
    mSessionDialog->SetLocalOfferer(oldOfferer);
    if (creator->MakeUpdateResponse(&response, mSessionDialog, update, 488, false, nullptr) == 0)
      SendSipMsg(response);
    return;
  }
  if (dropVideo) {
    // The old values are kept to detect a real change: record 14 is sent only if the call type or
    // the remote video capability differs after the switch.
    const bool oldCapa = mRemoteVideoCapa;
    const CallType oldType = mCallType;
    mRemoteVideoCapa = RemoteVideoCapa(nullptr);
    SetCallType(static_cast<CallType>(1), false, false);
    IMS_LOG(2,
            "%s: : prevCallType(%d) reqCallType(%d) prevRemoteVideoCapa(%d) "
            "mRemoteVideoCapa(%d)",
            METHOD_NAME, 2, mCallType, oldCapa, mRemoteVideoCapa);
    if (oldType != mCallType || oldCapa != mRemoteVideoCapa) {
      // Reported as its own record: the status last reported stays what it was.
      const int status = mCallStatus;
      SendStatusRecord(14, 0, "ModifyCallType", nullptr, "", 0);
      mCallStatus = status;
    }
  }
  if (creator->MakeUpdateResponse(&response, mSessionDialog, update, 200, true, &answer) != 0) {
    IMS_LOG(1, "%s: :(%d) UPDATE answer not built", METHOD_NAME, mSessionId);
    return;
  }
  // The answer becomes the local SDP and the audio direction is updated before the 200 leaves, so
  // this side has already switched when the peer learns of the result.
  mSessionDialog->SetLocalSdp(&answer);
  UpdateAudioDirection(false, EVT_UPDATE_REQ);
  SendSipMsg(response);
}

void CallSession::OnSip_Refreshing(std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  // For mno 34 HandleGlare is not called at all, because a crossing re-INVITE is accepted further
  // down. For the others a message it reports as handled goes no further.
  if (mno != 34 && HandleGlare(msg.get())) return;
  switch (SipToEvent(msg.get())) {
    case EVT_INVITE_REQ:
      if (mno != 34) return;
      IMS_LOG(2, "%s: Changes for handling RACE condition , INVITE in between SESS Refresh",
              METHOD_NAME);
      // The peer's re-INVITE takes over from the refresh: the state moves to WAIT_UAS_MODIFY, and
      // the message is processed at once from mInviteMsg, which now owns it.
      mInviteMsg = std::move(msg);
      CreateUas();
      SetState(WAIT_UAS_MODIFY);
      OnSip_WaitUasModify(mInviteMsg.get());
      return;
    case EVT_UPDATE_REQ:
      // The peer's UPDATE crossing our refresh: taken as during a modification.
      AnswerUpdateDuringModify(msg.get());
      return;
    case EVT_UPDATE_200:
      HandleSessionExpireResponse(msg.get(), mSessionDialog);
      SetState(CONNECTED);
      return;
    // A 503 to the refresh does not end the call. The host gets status 16 with the phrase, and the
    // session returns to CONNECTED.
    case EVT_UPDATE_503: {
      const std::string phrase = Text(msg->header(resip::h_StatusLine).reason());
      IMS_LOG(2, "%s: :(%d) 503 %s", METHOD_NAME, mSessionId, phrase.c_str());
      NotifyStatusChanged(16, 503, phrase, nullptr, "", 0);
      SetState(CONNECTED);
      return;
    }
    case EVT_UPDATE_708: {
      const bool korea = profile && profile->IsKoreaOperator();
      std::unique_ptr<CallEndData::Reason> reason;
      // This test comes first, so mno 3 and 54 get their own reason whatever IsKoreaOperator says.
      // If neither branch applies, reason stays null and the BYE is requested without one.
      if (mno == 3 || mno == 54) {
        IMS_LOG(2,
                "%s: :(%d) DIZ/RJIL TimerF expired for session refresh UPDATE, Set Reason "
                "Session Expired",
                METHOD_NAME, mSessionId);
        reason = std::make_unique<CallEndData::Reason>("SIP", -1, "Session Expired", 0);
      } else if (korea) {
        reason = std::make_unique<CallEndData::Reason>(
            "SIP", 103, "Session-Expire", std::vector<std::string>{"fc=9602"}, 0);
      }
      SendBye(reason.get());
      // Here the end is reported at once and the session goes to IDLE without waiting for the
      // BYE's answer. Otherwise it enters TERMINATING, and OnSip_Terminating reports the end when
      // that answer comes.
      if (korea) {
        NotifyStatusChanged(11, 0, "", nullptr, "", 0);
        SetState(IDLE);
      } else {
        SetState(TERMINATING);
      }
      return;
    }
    default: return;
  }
}

void CallSession::OnSip_Terminating(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  // Only an answer to the BYE finishes the session; everything else is dropped in this state. The
  // status is not checked for success, so a refused BYE also leads to IDLE.
  if (SipToEvent(msg) != EVT_BYE_RESP) return;
  const int mno = GetMno();
  // An INFO still waiting when the call ends can no longer be answered by the peer. Its slot is
  // emptied before OnResponse runs, so the same request is not answered twice.
  if (mno == 80 && mCallType == 12 && mInfoReq) {
    Request* request = mInfoReq;
    mInfoReq = nullptr;
    // The INFO got no answer: the transaction is closed as failed.
    if (mRoot)
      mRoot->OnResponse(request, static_cast<unsigned int>(mHandle), GeneralRespData::FAILURE,
                        GeneralRespData::REASON_NONE);
    NotifyStatusChanged(19, 0, "", nullptr, "", 0);
  }
  if (mno == 30 && isConferenceSession()) {
    CallManager* manager = GetCallManager();
    for (auto& entry : mConfParticipants) {
      // A participant's session may already be gone, so each one is looked up by its id and
      // skipped when there is none.
      CallSession* participant = manager ? manager->GetCallSession(entry.second.mSessionId) : nullptr;
      if (!participant) continue;
      IMS_LOG(2, "%s: :(%d) dulv2l", METHOD_NAME, mSessionId);
      participant->SetConfParticipantAddStatus(NOT_INITIATED);
    }
  }
  // The flag suppresses one end report and is then cleared, so a later end is reported as usual.
  // The session still goes to IDLE.
  if (mEndCallSilent) {
    IMS_LOG(2, "%s: :(%d) Nothing do to in SKT GroupCall", METHOD_NAME, mSessionId);
    mEndCallSilent = false;
  } else if (StatusOf(*msg) == 708 && mno == 98) {
    IMS_LOG(2, "%s: :(%d) 708 TimerF Timeout is coming at Terminating state", METHOD_NAME,
            mSessionId);
    NotifyStatusChanged(11, 708, "TimerF Timeout", nullptr, "", 0);
  } else {
    NotifyStatusChanged(11, 0, mEndReasonText, nullptr, "", 0);
  }
  // The text is cleared on every path, including the silent one, so it cannot turn up in a later
  // end report.
  mEndReasonText.clear();
  SetState(IDLE);
}
