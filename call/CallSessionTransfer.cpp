// Transfers sent and received, the call pull, the REFERs of the conference code, the answers to
// a REFER of ours and the NOTIFYs that report its progress.
#include <memory>
#include <stdexcept>
#include <string>

#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "msgcreator/ReferMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/records/CallRecords.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Gives null both for a missing request and for one that carries another record type, so callers
// need a single check.
template <typename T>
T* RecordOf(Request* request) {
  return request ? dynamic_cast<T*>(request->GetData()) : nullptr;
}

constexpr int kNotifyReferReceived = 10008;
constexpr int kNotifyReferStatus = 10009;

// Copies by length and not up to a terminator, so a NUL inside the data survives and SafeLine can
// still find it.
std::string Str(const resip::Data& data) { return std::string(data.data(), data.size()); }

// True when the text has no CR, LF or NUL and so cannot end a header line early. The length 3 is
// needed because a plain literal would stop before its NUL.
bool SafeLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Percent-escapes everything but the unreserved characters, so the value stays one header value.
std::string EscapeHeaderValue(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be outside the range isalnum accepts and
  // would index kHex below zero.
  for (unsigned char c : text) {
    // The colon is kept as well. Other bytes become a percent sign and two hex digits: '<' is
    // 0x3C, so the high half 3 and the low half 12 give "%3C".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The GRUU of a target moves into Accept-Contact and Expires headers of the Refer-To.
std::string RewriteGruu(const std::string& target) {
  const size_t at = target.find(";gr=");
  if (at == std::string::npos) return target;
  // The offset 4 skips ";gr=" itself. "sip:a@b;gr=x1" becomes
  // "sip:a@b?Accept-Contact=*%3B+sip.instance%3Dx1&Expires=5". Whatever follows ";gr=" in the
  // target goes into the escaped value, later parameters included.
  return target.substr(0, at) + "?Accept-Contact=*%3B+sip.instance%3D" +
         EscapeHeaderValue(target.substr(at + 4)) + "&Expires=5";
}

// Headers a Refer-To may not set on the request the device sends for the peer: they would
// choose its route, its identity, its dialog or its credentials.
void DropUnsafeEmbedded(resip::Uri& uri) {
  if (!uri.hasEmbedded()) return;
  resip::SipMessage& headers = uri.embedded();
  for (resip::Headers::Type type :
       {resip::Headers::Route, resip::Headers::Via, resip::Headers::From, resip::Headers::To,
        resip::Headers::CallID, resip::Headers::CSeq, resip::Headers::Contact,
        resip::Headers::Authorization, resip::Headers::ProxyAuthorization,
        resip::Headers::SecurityClient, resip::Headers::SecurityServer,
        resip::Headers::SecurityVerify}) {
    headers.remove(type);
  }
  // The names are gathered first and removed in a second loop, so the header list is not changed
  // while it is being walked.
  std::vector<resip::Data> names;
  for (const auto& extension : headers.getExtensionHeaders()) {
    std::string name = Str(extension.first);
    // Header names are case-insensitive, so the prefix is compared in lower case; "Security-Foo"
    // and "SECURITY-FOO" are both dropped.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.rfind("security-", 0) == 0) names.push_back(extension.first);
  }
  for (const resip::Data& name : names) headers.remove(resip::ExtensionHeader(name));
}

// A target the device can REFER to: a SIP URI with a host or a telephone number.
bool UsableTarget(const resip::Uri& uri) {
  const std::string scheme = Str(uri.scheme());
  if (scheme == "sip" || scheme == "sips") return !uri.host().empty();
  // A tel URI has no host; its number sits in the user part, so that is the part that must not be
  // empty.
  return scheme == "tel" && !uri.user().empty();
}

}  // namespace

// Binds the events to two shared handlers. OnTransferEvent tells its events apart again by
// GetWhat, so a new transfer event needs both a row here and a case there.
void CallSession::AddTransferEventRows(std::map<int, EventHandler>& table) {
  table[EVENT_MAKE_REFER] = &CallSession::OnTransferEvent;
  table[EVENT_TRANSFER_CALL] = &CallSession::OnTransferEvent;
  table[EVENT_ACCEPT_TRANSFER_CALL] = &CallSession::OnTransferEvent;
  table[EVENT_PULLING_CALL] = &CallSession::OnTransferEvent;
  table[EVENT_CONSULTATIVE_TRANSFER_CALL] = &CallSession::OnTransferEvent;
  table[EVENT_CANCEL_TRANSFER_CALL] = &CallSession::OnTransferEvent;
  table[EVENT_REFER_DONE] = &CallSession::OnConfReferEvent;
  table[EVENT_PARTICIPANT_ADDING] = &CallSession::OnConfReferEvent;
  table[EVENT_ADD_CONF_PARTICIPANT] = &CallSession::OnConfReferEvent;
  table[EVENT_CONF_DELETED_PARTICIPANT] = &CallSession::OnConfReferEvent;
}

bool CallSession::OnTransferEvent(EventMessage& message) {
  // The cast gives null when the payload is not a Request. That is normal for EVENT_MAKE_REFER,
  // whose handler takes its data from the message itself, and the other handlers cope with a null
  // request.
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  IMS_LOG(2, "%s: :(%d) %s event %d arg %d", METHOD_NAME, mSessionId,
          GetStateName(mState).c_str(), message.GetWhat(), message.GetArg());
  switch (message.GetWhat()) {
    case EVENT_MAKE_REFER: DoMakeRefer(message); break;
    case EVENT_TRANSFER_CALL: DoTransferCall(request); break;
    case EVENT_ACCEPT_TRANSFER_CALL: DoAcceptTransferCall(request); break;
    case EVENT_PULLING_CALL: DoPullingCall(request); break;
    case EVENT_CONSULTATIVE_TRANSFER_CALL:
      DoConsultativeTransferCall(request, message.GetArg());
      break;
    case EVENT_CANCEL_TRANSFER_CALL: DoCancelTransferCall(request); break;
    default: break;
  }
  return true;
}

// Looks at the dialog's identifiers and not at the session state. A REFER inside the dialog and a
// Replaces header both need the Call-ID and the peer's tag, and a dialog without a remote tag has
// not been answered by a peer yet.
bool CallSession::HasEstablishedDialog() const {
  return mSessionDialog && !mSessionDialog->GetRemoteTag().empty() &&
         !mSessionDialog->GetCallId().value().empty();
}

void CallSession::DoMakeRefer(EventMessage const& ev) {
  // Posted REFER data is owned by its event.
  Object* payload = ev.GetPayload() ? ev.GetPayload() : ev.GetOwnedPayload();
  DoMakeRefer(dynamic_cast<CallReferData*>(payload));
}

// Builds and sends a REFER that other code has already described. There is no request to answer
// here, so a failure is logged and the state stays as it was.
void CallSession::DoMakeRefer(CallReferData* data) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!data) {
    IMS_LOG(2, "%s: :(%d) No refer data to make refer", METHOD_NAME, mSessionId);
    return;
  }
  if (!mSessionDialog) {
    IMS_LOG(2, "%s: :(%d) No DialogInfo in a session", METHOD_NAME, mSessionId);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mReferMsgCreator) {
    IMS_LOG(2, "userProfile is NULL");
    return;
  }
  // The number is raised before the message is built, because a new request in a dialog needs a
  // higher CSeq than the last. If building fails the number stays used; a gap in the sequence is
  // allowed.
  mSessionDialog->IncreaseLocalCSeq();
  resip::SipMessage refer;
  if (profile->mReferMsgCreator->MakeRefer(&refer, mSessionDialog, data) != 0) {
    IMS_LOG(1, "%s: :(%d) REFER not built", METHOD_NAME, mSessionId);
    return;
  }
  SendSipMsg(refer);
  // WAIT_REFER is entered after a REFER has gone out, not before, so a failed build does not leave
  // the session waiting for an answer that cannot come.
  SetState(WAIT_REFER);
}

// Picks the first identity that is not empty: the one in the request, then the original URI of the
// call set-up, then the profile's mImpu. The result can still be empty.
std::string CallSession::TransferReferredBy(const CallTransferData& data) {
  if (!data.mReferredBy.empty()) return data.mReferredBy;
  if (!mCallSetupData.mOrigUri.empty()) return mCallSetupData.mOrigUri;
  ImsUserProfile* profile = GetUserProfile();
  return profile ? profile->mImpu : std::string();
}

// Sends the REFER of a transfer; false (nothing sent) when it cannot be built.
bool CallSession::SendTransferRefer(const resip::Uri& referTo, const std::string& referredBy,
                                    const std::string& associatedFrom,
                                    const std::string& targetDialog,
                                    const std::string& remoteTarget) {
  // mSessionDialog is used below without a check, so callers must have passed HasEstablishedDialog
  // first.
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mReferMsgCreator) return false;
  CallReferData data(-1, mSessionDialog->GetRemoteNameAddr(), mSessionDialog->GetLocalNameAddr(),
                     referTo, referredBy, associatedFrom, false, "", targetDialog, -1, "",
                     remoteTarget, IMS_CALL_TYPE_VOICE);
  mSessionDialog->IncreaseLocalCSeq();
  resip::SipMessage refer;
  if (profile->mReferMsgCreator->MakeRefer(&refer, mSessionDialog, &data) != 0) return false;
  SendSipMsg(refer);
  SetState(WAIT_REFER);
  return true;
}

// Transfers this call to a new target without a second call. Each way out answers the request
// once: 0 means that the REFER was sent, 7 that nothing was. How the transfer turns out comes
// later, through ReportReferStatus.
void CallSession::DoTransferCall(Request* req) {
  auto* data = RecordOf<CallTransferData>(req);
  ImsUserProfile* profile = GetUserProfile();
  IMS_LOG(2, "%s: :(%d) %s target=%s", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          data ? ImsLogChecker(data->mTarget).c_str() : "");
  if (!data || !profile) {
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  if (mState == IDLE) {
    IMS_LOG(1, "%s: :(%d) can't transfer idle session", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  if (!HasEstablishedDialog()) {
    IMS_LOG(1, "%s: :(%d) No DialogInfo in a session", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  const int mno = profile->mMno;
  const std::string referredBy = TransferReferredBy(*data);
  std::string target = data->mTarget;
  std::string targetDialog;
  std::string associatedFrom;
  std::string remoteTarget;
  // For this operator the target's GRUU is rewritten and the REFER names this call's own Call-ID
  // as target dialog. The associated identity is added just for an outgoing call whose referring
  // identity differs from the dialog's local address.
  if (mno == 2) {
    target = RewriteGruu(target);
    targetDialog = Str(mSessionDialog->GetCallId().value());
    if (!mIsIncomingCall && !referredBy.empty() &&
        referredBy != Str(mSessionDialog->GetLocalNameAddr().uri().toString()))
      associatedFrom = referredBy;
  }
  resip::Uri referTo;
  // The stack parses header values when they are first read, so reading the remote contact can
  // throw just as parsing the target can; both belong inside the try.
  try {
    if (mno == 18 && !mSessionDialog->GetRemoteContact().empty())
      remoteTarget = Str(mSessionDialog->GetRemoteContact().front().uri().toString());
    referTo = resip::Uri(resip::Data(target));
    // Throwing here lets an unusable target take the same refusal path as one that cannot be
    // parsed.
    if (!UsableTarget(referTo)) throw std::invalid_argument("target");
    if (profile->mSupportEct) referTo.param(resip::p_method) = "INVITE";
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) transfer target is not a URI", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  const bool sent =
      SendTransferRefer(referTo, referredBy, associatedFrom, targetDialog, remoteTarget);
  OnResponse(req, mHandle, mSessionId, sent ? 0 : 7);
}

// Connects the peer of this call with the peer of another session. The REFER goes out in this
// call's dialog, while Replaces and the target dialog describe the other session's dialog, which
// the new call is to take over.
void CallSession::DoConsultativeTransferCall(Request* req, int targetSessionId) {
  auto* data = RecordOf<CallTransferData>(req);
  ImsUserProfile* profile = GetUserProfile();
  IMS_LOG(2, "%s: :(%d) %s target=%s", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          data ? ImsLogChecker(data->mTarget).c_str() : "");
  if (!data || !profile) {
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  if (mState == IDLE) {
    IMS_LOG(1, "%s: :(%d) can't transfer idle session", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  CallManager* manager = GetCallManager();
  CallSession* other = manager ? manager->GetCallSession(targetSessionId) : nullptr;
  if (!other) {
    IMS_LOG(1, "%s: :(%d) can't perform consultative transfer without target session(%d)",
            METHOD_NAME, mSessionId, targetSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  // Both dialogs are needed: this one carries the REFER, and the other supplies the identifiers
  // for Replaces.
  if (!HasEstablishedDialog() || !other->HasEstablishedDialog()) {
    IMS_LOG(1, "%s: :(%d) No DialogInfo in a session", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  const std::string referredBy = TransferReferredBy(*data);
  CallDialog* dialog = other->mSessionDialog;
  resip::CallID replaces;
  replaces.value() = dialog->GetCallId().value();
  // Replaces is read from its receiver's side, where to-tag is the receiver's own tag. The
  // receiver is the other call's peer, so the remote tag goes into to-tag and this device's tag
  // into from-tag.
  if (profile->mMno == 2 || profile->mSupportEct) {
    replaces.param(resip::p_fromTag) = dialog->GetLocalTag();
    replaces.param(resip::p_toTag) = dialog->GetRemoteTag();
  }
  std::string targetDialog = Str(dialog->GetCallId().value());
  // The same identifiers as text: Call-ID "abc" with local tag "l1" and remote tag "r1" gives
  // "abc;from-tag=l1;to-tag=r1". Without the condition the text is the bare Call-ID.
  if (profile->mMno == 2 || profile->mSupportEct)
    targetDialog += ";from-tag=" + Str(dialog->GetLocalTag()) +
                    ";to-tag=" + Str(dialog->GetRemoteTag());
  resip::Uri referTo;
  try {
    referTo = resip::Uri(resip::Data(data->mTarget));
    if (!UsableTarget(referTo)) throw std::invalid_argument("target");
    // Replaces is embedded in the Refer-To URI and is no header of the REFER itself, so the
    // referred party copies it into the INVITE it sends.
    referTo.embedded().header(resip::h_Replaces) = replaces;
    if (profile->mSupportEct) referTo.param(resip::p_method) = "INVITE";
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) transfer target is not a URI", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  const bool sent = SendTransferRefer(referTo, referredBy, "", targetDialog, "");
  OnResponse(req, mHandle, mSessionId, sent ? 0 : 7);
}

// Withdraws a REFER that is still pending. Outside WAIT_REFER there is nothing to withdraw, and
// the request is refused with 7.
void CallSession::DoCancelTransferCall(Request* req) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  ImsUserProfile* profile = GetUserProfile();
  if (mState != WAIT_REFER || !profile || !profile->mReferMsgCreator || !HasEstablishedDialog()) {
    IMS_LOG(1, "%s: :(%d) call transfer is not ongoing", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  resip::SipMessage cancel;
  mSessionDialog->IncreaseLocalCSeq();
  if (profile->mReferMsgCreator->MakeReferCancel(&cancel, mSessionDialog, nullptr) != 0) {
    // No withdrawal this profile can send: the REFER stays pending.
    IMS_LOG(1, "%s: :(%d) no withdrawal for this profile", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  if (profile->mIsSoftphoneEnabled) IMS_LOG(2, "%s: Refer Cancel by INFO", METHOD_NAME);
  SendSipMsg(cancel);
  // The session returns to CONNECTED as soon as the withdrawal is sent, without waiting for its
  // answer.
  SetState(CONNECTED);
  OnResponse(req, mHandle, mSessionId, 0);
}

// Takes over a call that runs on another device by sending an INVITE that names that call's
// dialog.
void CallSession::DoPullingCall(Request* req) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!req) {
    IMS_LOG(1, "%s: :(%d) req is null ignore!", METHOD_NAME, mSessionId);
    return;
  }
  auto* data = RecordOf<CallPullingRequest>(req);
  // The pull starts a new call in this session, so the session must be IDLE; one that is already
  // in use is refused.
  if (mState != IDLE || !data) {
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  SetCallType(static_cast<CallType>(data->mCallType), true, false);
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, ImsLogChecker(data->mTarget).c_str());
  CallPullingData pulling;
  pulling.mCallType = static_cast<CallType>(data->mCallType);
  pulling.mAudioDirection = data->mAudioDirection;
  pulling.mVideoDirection = data->mVideoDirection;
  pulling.mVideoPortZero = data->mVideoPortZero;
  // The request URI may differ from the To address; when none is given, the target serves as both.
  pulling.mTargetUri = data->mRequestUri.empty() ? data->mTarget : data->mRequestUri;
  pulling.mToUri = data->mTarget;
  pulling.mFromUri = data->mLocalUri;
  pulling.mCallId = data->mCallId;
  pulling.mFromTag = data->mFromTag;
  pulling.mToTag = data->mToTag;
  pulling.mToDisplayName = data->mToDisplayName;
  // Only a whole dialog can be taken over.
  if (pulling.mCallId.empty() || !SafeLine(pulling.mCallId + pulling.mFromTag + pulling.mToTag +
                                           pulling.mToDisplayName)) {
    IMS_LOG(1, "%s: :(%d) no dialog to pull", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  if (SendInvite(SESSION_MODIFY_CALL_PULL, nullptr, &pulling) != 0) {
    IMS_LOG(1, "%s: :(%d) pull INVITE not built", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  // The state changes after SendInvite has succeeded, so a pull whose INVITE could not be built
  // leaves the session IDLE.
  SetState(WAIT_UAC_SESSION);
  OnResponse(req, mHandle, mSessionId, 0);
  NotifyStatusChanged(2, 0, "", nullptr, "", 0);
}

// Builds the answer from the REFER itself and does not touch the session state. Without a profile,
// or when the response cannot be built, nothing is sent.
void CallSession::AnswerRefer(const resip::SipMessage& refer, int code,
                              const std::string& reason) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return;
  resip::SipMessage response;
  if (profile->MakeResponse(response, refer, code, reason) == 0) SendSipMsg(response);
}

// Takes ownership of a REFER from the peer. It is either refused at once with 400, 403 or 603, or
// kept unanswered in mReferMsg while the host is asked; DoAcceptTransferCall then sends the
// answer.
void CallSession::OnSip_ReferReceived(std::unique_ptr<resip::SipMessage> refer) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!refer) return;
  const resip::HeaderFieldValueList* referTos = refer->getRawHeader(resip::Headers::ReferTo);
  // A second Refer-To marks the message invalid instead of adding a value.
  if (refer->isInvalid() || !referTos || referTos->size() != 1) {
    IMS_LOG(1, "%s: :(%d)Refer-To not exist.", METHOD_NAME, mSessionId);
    AnswerRefer(*refer, 400, "");
    return;
  }
  // A session of these two conference types does not let its peer transfer it, so the host is not
  // asked.
  if (mConfType == 0 || mConfType == 1) {
    IMS_LOG(2, "%s: Ignore REFER in CONNECTED State", METHOD_NAME);
    AnswerRefer(*refer, 603, "");
    return;
  }
  std::string referTo;
  std::string referredBy;
  try {
    // A reference, not a copy: what DropUnsafeEmbedded removes is gone from the REFER that is
    // stored below as well.
    resip::Uri& target = refer->header(resip::h_ReferTo).uri();
    const std::string scheme = Str(target.scheme());
    if (scheme != "sip" && scheme != "sips" && scheme != "tel") {
      IMS_LOG(1, "%s: :(%d) Refer-To scheme %s refused", METHOD_NAME, mSessionId,
              ImsLogChecker(scheme).c_str());
      AnswerRefer(*refer, 403, "");
      return;
    }
    // The headers are dropped before the URI is turned into text, so the host is shown the same
    // target that mReferMsg holds.
    DropUnsafeEmbedded(target);
    referTo = Str(target.toString());
    // Referred-By is optional; without it the host gets an empty string.
    if (refer->exists(resip::h_ReferredBy))
      referredBy = Str(refer->header(resip::h_ReferredBy).uri().toString());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) Refer-To not readable", METHOD_NAME, mSessionId);
    AnswerRefer(*refer, 400, "");
    return;
  }
  IMS_LOG(2, "%s: :(%d) R-To: %s, R-By: %s", METHOD_NAME, mSessionId,
          ImsLogChecker(referTo).c_str(), ImsLogChecker(referredBy).c_str());
  // The newer REFER replaces the one still waiting for the user; that one is declined.
  if (mReferMsg) AnswerRefer(*mReferMsg, 603, "");
  // The REFER is stored before the host is notified, so an answer given from within OnNotify
  // already finds it. The pointer refer is empty from here on.
  mReferMsg = std::move(refer);
  CallTransferData notification(kNotifyReferReceived, mHandle, mSessionId, referredBy,
                                referTo);
  OnNotify(&notification);
}

// Carries the host's decision on the REFER kept in mReferMsg to the peer.
void CallSession::DoAcceptTransferCall(Request* req) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  auto* record = RecordOf<CallTransferSessionData>(req);
  // The record may be the plain type, without a decision. That counts as acceptance and is
  // answered with 202.
  auto* decision = dynamic_cast<AcceptTransferData*>(record);
  const bool accept = !decision || decision->mAccept;
  if (!record || !mReferMsg) {
    IMS_LOG(1, "%s: :(%d) no REFER waits for an answer", METHOD_NAME, mSessionId);
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  int code = 202;
  std::string reason;
  if (!accept) {
    code = decision->mStatusCode;
    reason = decision->mReasonText;
    // A refusal needs a final error code: 603 passes, 202 or 302 does not. The reason goes into
    // the status line, so it must not contain a line break. After a failure here mReferMsg is
    // still held, and the host can answer again.
    if (code < 400 || code > 699 || !SafeLine(reason)) {
      IMS_LOG(1, "%s: :(%d) refusal %d not sent", METHOD_NAME, mSessionId, code);
      OnResponse(req, mHandle, mSessionId, 7);
      return;
    }
  }
  ImsUserProfile* profile = GetUserProfile();
  resip::SipMessage response;
  if (!profile || profile->MakeResponse(response, *mReferMsg, code, reason) != 0) {
    OnResponse(req, mHandle, mSessionId, 7);
    return;
  }
  SendSipMsg(response);
  // Only an accepted transfer calls the target after the transferor's BYE.
  if (!accept) mReferMsg.reset();
  SetState(WAIT_BYE);
  OnResponse(req, mHandle, mSessionId, 0);
}

// Tells the host the status code of a transfer together with the session it belongs to.
void CallSession::ReportReferStatus(int code) {
  PairData<int, int> status(mSessionId, code);
  status.SetId(kNotifyReferStatus);
  OnNotify(&status);
}

// Answers a NOTIFY about our REFER. The Contact comes from the session's dialog if it has a local
// one; otherwise the profile builds the response without being given one.
void CallSession::AnswerReferNotify(const resip::SipMessage& notify, int code,
                                    const std::string& reason, bool pani) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return;
  resip::SipMessage response;
  int built = -1;
  if (mSessionDialog && !mSessionDialog->GetLocalContact().empty())
    built = profile->MakeResponse(response, notify, code,
                                  mSessionDialog->GetLocalContact().front(), reason);
  else
    built = profile->MakeResponse(response, notify, code, reason);
  if (built != 0) return;
  response.remove(resip::h_RecordRoutes);
  // A 415 has to name what would be accepted, so the peer learns that message/sipfrag is the
  // expected body.
  if (code == 415) response.header(resip::h_Accepts).push_back(resip::Mime("message", "sipfrag"));
  if (pani) {
    IMS_LOG(2, "GCF NOTIFY current pani:%s", ImsLogChecker(profile->mCurPani).c_str());
    // The access network value goes into the header as it is, so an empty one or one with a line
    // break is left out and the response is sent without the header.
    if (!profile->mCurPani.empty() && SafeLine(profile->mCurPani))
      response.header(resip::ExtensionHeader("P-Access-Network-Info"))
          .push_back(resip::StringCategory(resip::Data(profile->mCurPani)));
  }
  SendSipMsg(response);
}

// Reads the progress of a REFER from the NOTIFY's body, which carries the status line of the
// referred request. The steps are: find the code, update participants, answer the NOTIFY, report
// the code to the host, and on a final outcome finish whatever was waiting: a conference, a merge
// or a plain transfer.
void CallSession::ProcessReferNotify(resip::SipMessage* notify) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (!notify || notify->isResponse()) return;
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return;
  if (IsConfSubscriptionNotify(*notify)) return;
  const int mno = profile->mMno;
  const bool conf = CallManager::isConfCall(mSessionId);
  const resip::Contents* body = notify->getContents();
  // The id parameter of the Event header links a NOTIFY to one REFER: "refer;id=7" gives 7. The
  // value -1 stands for unknown, also when the parameter is not a number or does not fit an int.
  int referId = -1;
  if ((mParticipantAddToConfStatus != 0 || conf) && notify->exists(resip::h_Event)) {
    IMS_LOG(2, "%s: :(%d) event type:%s", METHOD_NAME, mSessionId,
            Str(notify->header(resip::h_Event).value()).c_str());
    if (body && notify->header(resip::h_Event).exists(resip::p_id)) {
      try {
        referId = std::stoi(Str(notify->header(resip::h_Event).param(resip::p_id)));
      } catch (const std::exception&) {
        referId = -1;
      }
      IMS_LOG(2, "%s: referId of Notify is (%d)", METHOD_NAME, referId);
    }
  }
  if (!body) {
    IMS_LOG(2, "%s: ProcessReferNotify(): %d no Contents in notify - return", METHOD_NAME,
            mSessionId);
    AnswerReferNotify(*notify, 400, "notify contents missing", false);
    return;
  }
  std::string subType;
  std::string fragment;
  try {
    subType = Str(body->header(resip::h_ContentType).subType());
    // Media types are case-insensitive, so "SIPFRAG" has to match too.
    for (char& c : subType) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (subType == "sipfrag") fragment = Str(body->getBodyData());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: :(%d) NOTIFY body not readable", METHOD_NAME, mSessionId);
    AnswerReferNotify(*notify, 400, "", false);
    return;
  }
  if (subType != "sipfrag") {
    AnswerReferNotify(*notify, 415, "", false);
    return;
  }
  // The fragment's status line: "SIP/2.0 <code> <phrase>".
  int code = -1;
  // The prefix "SIP/2.0 " has 8 characters and the code 3, hence the minimum of 11. "SIP/2.0 200
  // OK" gives the digits at positions 8 to 10, so 200. Without three digits there the code stays
  // -1 and is refused with 400 below.
  if (fragment.rfind("SIP/2.0 ", 0) == 0 && fragment.size() >= 11) {
    const std::string digits = fragment.substr(8, 3);
    if (std::isdigit(static_cast<unsigned char>(digits[0])) &&
        std::isdigit(static_cast<unsigned char>(digits[1])) &&
        std::isdigit(static_cast<unsigned char>(digits[2])))
      code = std::stoi(digits);
  }
  if (code < 100 || code > 699) {
    IMS_LOG(1, "%s: :(%d) sipfrag without a status line", METHOD_NAME, mSessionId);
    AnswerReferNotify(*notify, 400, "", false);
    return;
  }
  IMS_LOG(2, "%s: :(%d) Notify Resp Code: %d", METHOD_NAME, mSessionId, code);
  // Stays false for progress such as 180: the NOTIFY is then answered and reported, but the wait
  // for the outcome goes on.
  bool final = false;
  bool success = false;
  int errorCode = -1;
  // For this combination participants are followed one by one through their own status. Its
  // branches below set final back to false, so the common ending is skipped.
  const bool adhocList34 = mno == 34 && mConfType == 1;
  // Finds the participant a NOTIFY is about: by the REFER's id if the Event header gave one,
  // otherwise the one that is in the alerting state.
  auto listParticipant = [&] {
    const int id =
        referId != -1 ? GetParticipantIdFromReferId(referId)
                      : GetParticipantIdFromList(PARTICIPANT_ALERTING);
    IMS_LOG(2, "%s: :(%d) participantId (%d)", METHOD_NAME, mSessionId, id);
    return id;
  };
  if (code == 200) {
    final = true;
    success = true;
    // The value 0 of mUpdateConfCmd means that a participant is being added; no such event is sent
    // for a removal.
    if (mUpdateConfCmd == 0) {
      CallManager* manager = GetCallManager();
      if (mno == 2) {
        SendEventMessage(CreateEventMessage(this, EVENT_PARTICIPANT_ADDING, nullptr, SUCCESS));
      } else if (adhocList34) {
        SetParticipantStatus(listParticipant(), PARTICIPANT_ACTIVE);
        NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
        final = false;
      } else if (CallSession* inviting = manager ? manager->GetCallSession(GetSessionIdByStatus(
                                                         PARTICIPANT_INVITING))
                                                 : nullptr) {
        SendEventMessage(
            CreateEventMessage(inviting, EVENT_PARTICIPANT_ADDING, nullptr, SUCCESS));
      }
    }
  } else if (code >= 400) {
    if (code == 487) ProcessReferNotify487();
    final = true;
    errorCode = code;
    if (adhocList34 && code != 487) {
      SetParticipantStatus(listParticipant(), PARTICIPANT_REMOVING);
      OnConfParticipantDeleted();
      final = false;
    }
  }
  // The 200 confirms that the NOTIFY arrived, not that the transfer worked, so a NOTIFY reporting
  // a 486 gets a 200 too.
  AnswerReferNotify(*notify, 200, "",
                    profile->mIsGcfMode || mno == 34 || profile->IsChinaOperator());
  ReportReferStatus(code);
  if (!final) return;
  if (conf) {
    if (success) {
      // A list conference's 202 already counted the party as added and moved on to the
      // next one: this NOTIFY would report it again, take the next party for it and leave
      // the next REFER's wait.
      if (mUpdateConfCmd == 0 && mConfType == 1 && !adhocList34) {
        IMS_LOG(2, "%s: :(%d) participant already added on 202", METHOD_NAME, mSessionId);
        return;
      }
      if (mUpdateConfCmd == 0)
        OnConfParticipantAdded();
      else
        OnConfParticipantDeleted();
    } else {
      // A list conference's 202 already counted its party and went on to the next one: the
      // failure belongs to the party whose REFER it answers, and the next REFER's wait stays.
      bool counted = false;
      if (mUpdateConfCmd == 0 && mConfType == 1) {
        const int id = ListReferParticipant(referId);
        // A participant no longer INVITING was already counted when the 202 came. The test for -1
        // must come first, because the index operator would otherwise create an entry for an
        // unknown id.
        counted = id != -1 && mConfParticipants[id].mStatus != PARTICIPANT_INVITING;
        if (id != -1) {
          if (counted) {
            // The status is set and reported while the entry still exists; the erase follows.
            SetParticipantStatus(id, PARTICIPANT_NON_ACTIVE);
            NotifyConfCallEvent(PARTICIPANT_REMOVED, PARTICIPANT_NON_ACTIVE);
          }
          mConfParticipants.erase(id);
        }
      } else if (mUpdateConfCmd == 0) {
        // Outside a list conference the failed party is the one still marked INVITING.
        const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
        if (id != -1) mConfParticipants.erase(id);
      }
      // A Korean operator gets status 14, with 408 and 606 passed on and other codes turned into
      // 800: 408 stays 408, 486 becomes 800. For the rest the status is 11 with 800.
      if (profile->IsKoreaOperator())
        NotifyStatusChanged(14, errorCode == 408 || errorCode == 606 ? errorCode : 800,
                            "refer notify error", nullptr, "", 0);
      else
        NotifyStatusChanged(11, 800, "refer notify error", nullptr, "", 0);
      if (counted) return;
    }
    SetState(CONNECTED);
  } else if (mReportReferToConf) {
    // This call was being merged into a conference, so the outcome goes as an event to the
    // conference session, with 1 for success and 0 for failure.
    CallManager* manager = GetCallManager();
    if (CallSession* session = manager ? manager->GetCallSession(kConfSessionId) : nullptr)
      SendEventMessage(CreateEventMessage(session, EVENT_REFER_DONE, nullptr, success ? 1 : 0));
    else
      IMS_LOG(2, "%s: :(%d) Not conference session to notify NOTIFY 200 OK;", METHOD_NAME,
              mSessionId);
  } else if (mState == WAIT_REFER) {
    // A plain transfer is over once its outcome is known: hold and resume work again.
    SetState(CONNECTED);
  }
}

// A refusal of a plain transfer, an extension or a predefined conference's REFER: the host
// hears the code and the call goes on.
void CallSession::EndPlainRefer(int code) {
  ReportReferStatus(code);
  // The state is checked because the session may have left WAIT_REFER meanwhile; one that is
  // already ending must not return to CONNECTED.
  if (mState == WAIT_REFER) SetState(CONNECTED);
}

// A 202 says that the peer took the REFER, not that the referred call worked. What follows depends
// on the conference type: some count the party at once, others wait for the NOTIFY.
void CallSession::ProcessRefer202(resip::SipMessage*) {
  const int mno = GetMno();
  if (mConfType == 1 && mno == 34) {
    IMS_LOG(2, "%s: :(%d) Refer 202 Accepted;", METHOD_NAME, mSessionId);
    SetState(CONNECTED);
    // The party moves from INVITING to ALERTING, where a NOTIFY without an id will look for it. If
    // another party is still INVITING, an event starts the REFER for that one.
    SetParticipantStatus(GetParticipantIdFromList(PARTICIPANT_INVITING), PARTICIPANT_ALERTING);
    if (GetParticipantIdFromList(PARTICIPANT_INVITING) != -1)
      SendEventMessage(CreateEventMessage(this, EVENT_ADD_CONF_PARTICIPANT, nullptr, 0));
    IMS_LOG(2, "%s: :(%d) wait NOTIFY 200 OK even if confType is IMS_CONF_TYPE_ADHOC_LIST",
            METHOD_NAME, mSessionId);
    return;
  }
  if (mConfType == 1) {
    IMS_LOG(2, "%s: :(%d) Refer 202 Accepted;", METHOD_NAME, mSessionId);
    SetState(CONNECTED);
    // The party is counted as added on the 202 already. ProcessReferNotify relies on this and does
    // not count it again when its NOTIFY arrives.
    OnConfParticipantAdded();
    return;
  }
  if (mExtendToConfPending) {
    IMS_LOG(2, "%s: :(%d) extendToConference Refer 202 Accepted;", METHOD_NAME, mSessionId);
    SetState(CONNECTED);
    return;
  }
  // A remaining REFER keeps its state: a plain transfer stays in WAIT_REFER until a NOTIFY brings
  // the outcome.
  IMS_LOG(2, "%s: :(%d) Refer 202 Accepted; await NOTIFY 200 OK", METHOD_NAME, mSessionId);
}

// Sorts a 400 by what the REFER was for: adding a party drops that party and keeps the call, other
// conference and merge cases go to ProcessReferUnhandled, and a plain transfer is reported to the
// host.
void CallSession::ProcessRefer400(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mConfType == 0 && mUpdateConfCmd == 0) {
    IMS_LOG(2, "%s: :(%d) Refer 400 bad request", METHOD_NAME, mSessionId);
    // The INVITING entry is the party this REFER was to add. Left in the list, it would be taken
    // for a party still to be invited.
    const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
    if (id != -1) mConfParticipants.erase(id);
    SetState(CONNECTED);
    NotifyStatusChanged(11, 400, "Already disconnected", nullptr, "", 0);
    return;
  }
  if (mConfType == 0 || mConfType == 1) {
    ProcessReferUnhandled(msg);
    return;
  }
  if (mReportReferToConf) {
    ProcessReferUnhandled(msg);
    return;
  }
  EndPlainRefer(400);
}

void CallSession::ProcessRefer403(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  // The extension to a conference is checked first, since it needs more undone than a plain
  // transfer: the pending flag and the participants gathered for it. The call itself goes on.
  if (mExtendToConfPending) {
    IMS_LOG(2, "%s: :(%d) Notify Resp error Code: 403", METHOD_NAME, mSessionId);
    mExtendToConfPending = false;
    mConfParticipants.clear();
    SetState(CONNECTED);
    ReportReferStatus(403);
    IMS_LOG(2, "%s: :(%d) Refer 403 received; extend to conference failed", METHOD_NAME,
            mSessionId);
    return;
  }
  if (mConfType != 0 && mConfType != 1) {
    if (mReportReferToConf) {
      ProcessReferUnhandled(msg);
      return;
    }
    IMS_LOG(2, "%s: :(%d) need notify REFER error(403) ", METHOD_NAME, mSessionId);
    // The host hears 500 here and not the 403 received; ProcessRefer405 and ProcessRefer486 report
    // a plain transfer the same way.
    EndPlainRefer(500);
    return;
  }
  if (mConfType == 1) {
    IMS_LOG(2, "%s: :(%d) Refer 403 failure. Ignored.", METHOD_NAME, mSessionId);
    return;
  }
  if (mUpdateConfCmd == 1) {
    const int id = GetParticipantIdFromList(PARTICIPANT_REMOVING);
    IMS_LOG(2, "%s: :(%d) Refer 403 received when remove Participant %d", METHOD_NAME,
            mSessionId, id);
    // The refused removal is undone, so the participant counts as active again.
    if (id != -1) SetParticipantStatus(id, PARTICIPANT_ACTIVE);
  } else if (mUpdateConfCmd == 0) {
    const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
    IMS_LOG(2, "%s: :(%d) Refer 403 received; for Participant %d", METHOD_NAME, mSessionId, id);
    if (id != -1) {
      // The call that was to join is told that adding failed. This has to happen before the erase,
      // because its session id is read from the participant's entry.
      CallManager* manager = GetCallManager();
      if (CallSession* call =
              manager ? manager->GetCallSession(mConfParticipants[id].mSessionId) : nullptr)
        call->SetConfParticipantAddStatus(FAIL);
      mConfParticipants.erase(id);
    }
  }
  SetState(CONNECTED);
  ReportReferStatus(403);
}

// The removal REFER refused: the participant stays in the conference.
void CallSession::RemovalRefused(int code) {
  // Even when no participant is marked for removal, the session returns to CONNECTED and the code
  // is reported, so the wait for the REFER ends.
  const int id = GetParticipantIdFromList(PARTICIPANT_REMOVING);
  if (id != -1) SetParticipantStatus(id, PARTICIPANT_ACTIVE);
  SetState(CONNECTED);
  ReportReferStatus(code);
}

void CallSession::ProcessRefer404(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mConfType == 0) {
    IMS_LOG(2, "%s: :(%d) Refer 404 received when remove Participant %d", METHOD_NAME,
            mSessionId, GetParticipantIdFromList(PARTICIPANT_REMOVING));
    // A removal refused with 404 leaves the conference running. Other 404s go to
    // ProcessReferUnhandled, which can end the call.
    if (mUpdateConfCmd == 1) {
      RemovalRefused(404);
      return;
    }
  }
  ProcessReferUnhandled(msg);
}

void CallSession::ProcessRefer405(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mConfType != 0 && mConfType != 1) {
    if (mReportReferToConf) {
      ProcessReferUnhandled(msg);
      return;
    }
    IMS_LOG(2, "%s: :(%d) need notify REFER error(405) ", METHOD_NAME, mSessionId);
    EndPlainRefer(500);
    return;
  }
  // For this operator a 405 to a removal counts as success: the participant is taken as deleted.
  // For others the same answer puts the participant back through RemovalRefused.
  if (GetMno() == 3 && (mUpdateConfCmd == 1 || mUpdateConfCmd == 2)) {
    SetState(CONNECTED);
    OnConfParticipantDeleted();
    IMS_LOG(2, "%s: :(%d) Participant Remove success; 405 refer", METHOD_NAME, mSessionId);
    return;
  }
  if (mUpdateConfCmd == 1) {
    IMS_LOG(2, "%s: :(%d) Refer 405 received when remove Participant %d", METHOD_NAME,
            mSessionId, GetParticipantIdFromList(PARTICIPANT_REMOVING));
    RemovalRefused(405);
    return;
  }
  IMS_LOG(2, "%s: :(%d) Refer 405 failure. Ignored.", METHOD_NAME, mSessionId);
}

void CallSession::ProcessRefer486(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  if (mConfType != 0 && mConfType != 1) {
    if (mReportReferToConf) {
      ProcessReferUnhandled(msg);
      return;
    }
    IMS_LOG(2, "%s: :(%d) need notify REFER error", METHOD_NAME, mSessionId);
    EndPlainRefer(500);
    return;
  }
  // Just the adding of a party is handled here; a 486 to another conference command changes
  // neither the state nor the participants.
  if (mUpdateConfCmd != 0) {
    IMS_LOG(2, "%s: :(%d) Refer 486 busy here. Ignored.", METHOD_NAME, mSessionId);
    return;
  }
  IMS_LOG(2, "%s: :(%d) Refer 486 busy here", METHOD_NAME, mSessionId);
  const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
  if (id != -1) mConfParticipants.erase(id);
  SetState(CONNECTED);
  NotifyStatusChanged(11, 486, "Busy Here", nullptr, "", 0);
}

void CallSession::ProcessRefer488(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) %s", METHOD_NAME, mSessionId, GetStateName(mState).c_str());
  const int mno = GetMno();
  // For these three operators a removal refused with 488 keeps the conference, as after a 404.
  // Other operators and commands take the common path below.
  if (mConfType == 0 && (mno == 1 || mno == 2 || mno == 94)) {
    IMS_LOG(2, "%s: :(%d) Refer 488 received when remove Participant %d", METHOD_NAME,
            mSessionId, GetParticipantIdFromList(PARTICIPANT_REMOVING));
    if (mUpdateConfCmd == 1) {
      RemovalRefused(488);
      return;
    }
  }
  ProcessReferUnhandled(msg);
}

// A re-INVITE while our REFER is pending: answered in the dialog, the REFER goes on.
void CallSession::AnswerReInviteDuringRefer(resip::SipMessage* invite) {
  // The session state is not changed here, so a pending WAIT_REFER outlasts the re-INVITE.
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || !profile->mCallMsgCreator || !mSessionDialog) return;
  resip::SipMessage response;
  auto* offer = dynamic_cast<resip::SdpContents*>(invite->getContents());
  resip::SdpContents answer;
  resip::SdpContents* sdp = nullptr;
  if (offer) {
    // The offer has to be applied to the dialog first, because the answer is built from what the
    // dialog then holds. If either step fails, sdp stays null and the 488 below refuses the change
    // without ending the call.
    if (HandleSdpOffer(offer, mSessionDialog) == 0 && profile->mSdpCreator &&
        profile->mSdpCreator->CreateSdpAnswer(answer, mSessionDialog, mCallType) == 0)
      sdp = &answer;
    if (!sdp) {
      IMS_LOG(1, "%s: :(%d) no answer to the re-INVITE's offer: 488", METHOD_NAME, mSessionId);
      if (profile->mCallMsgCreator->MakeInviteResponse(&response, mSessionDialog, invite, 488, "",
                                                       nullptr, false, false, true,
                                                       mCallType) == 0)
        SendSipMsg(response);
      return;
    }
  } else {
    // A re-INVITE without an offer asks this side to make one, so the 200 carries the session's
    // current local description.
    sdp = mSessionDialog->GetLocalSdp();
    if (!sdp) return;
  }
  // Audio stops when the description being sent has direction 0, which the log treats as hold.
  if (SdpUtil::GetMediaDirection(SdpUtil::getAudioMedium(sdp)) == 0) {
    IMS_LOG(2, "%s: :re-INVITE with Hold call", METHOD_NAME);
    StopAudio();
  }
  if (profile->mCallMsgCreator->MakeInviteResponse(&response, mSessionDialog, invite, 200, "", sdp,
                                                   false, false, offer != nullptr,
                                                   mCallType) == 0)
    SendSipMsg(response);
}

// The common path for messages during a REFER that no other handler settles. The order of the
// checks matters: the peer's own REFER, a merge, a plain transfer, a list conference, a Korean
// operator, and at last the end of the call by BYE. The message must not be null.
void CallSession::ProcessReferUnhandled(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: :(%d) unhandled %d", METHOD_NAME, mSessionId, SipToEvent(msg));
  const int mno = GetMno();
  const bool invite = !msg->isResponse() && msg->header(resip::h_RequestLine).method() ==
                                                resip::INVITE;
  // The peer's own REFER while ours is pending is declined; it is not our REFER's outcome.
  if (!msg->isResponse() && msg->header(resip::h_RequestLine).method() == resip::REFER) {
    AnswerRefer(*msg, 603, "");
    return;
  }
  // The merge has failed: this call returns to CONNECTED and the conference session gets
  // EVENT_REFER_DONE with 0. An INVITE is excepted, because a re-INVITE says nothing about the
  // REFER.
  if (mReportReferToConf && !invite) {
    SetState(CONNECTED);
    CallManager* manager = GetCallManager();
    if (CallSession* conf = manager ? manager->GetCallSession(kConfSessionId) : nullptr)
      SendEventMessage(CreateEventMessage(conf, EVENT_REFER_DONE, nullptr, 0));
    else
      IMS_LOG(2, "%s: :(%d) Not conference session to notify NOTIFY 200 OK;", METHOD_NAME,
              mSessionId);
    return;
  }
  if (mConfType != 0 && mConfType != 1) {
    if (invite) {
      AnswerReInviteDuringRefer(msg);
      return;
    }
    // Other requests and provisional answers are not the REFER's outcome.
    if (!msg->isResponse() || msg->header(resip::h_StatusLine).statusCode() < 200 ||
        msg->header(resip::h_CSeq).method() != resip::REFER)
      return;
    // For this operator a failed extension is undone here as well. EndPlainRefer then still
    // reports the 500, but finds the state already at CONNECTED.
    if (mExtendToConfPending && mno == 5) {
      IMS_LOG(2, "%s: :(%d) REFER error received during extend to confsession", METHOD_NAME,
              mSessionId);
      mConfParticipants.clear();
      mExtendToConfPending = false;
      SetState(CONNECTED);
    }
    IMS_LOG(2, "%s: :(%d) need notify REFER error", METHOD_NAME, mSessionId);
    EndPlainRefer(500);
    return;
  }
  if (mConfType == 1 && mno == 34) {
    const int id = GetParticipantIdFromList(PARTICIPANT_INVITING);
    // The party stays in the list as not active and is not erased, so the update sent below can
    // still show it.
    if (id != -1) SetParticipantStatus(id, PARTICIPANT_NON_ACTIVE);
    SetState(CONNECTED);
    NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  if (profile && profile->IsKoreaOperator()) {
    for (auto it = mConfParticipants.begin(); it != mConfParticipants.end();) {
      if (it->second.mStatus != PARTICIPANT_INVITING) {
        ++it;
        continue;
      }
      IMS_LOG(2, "%s: :(%d) Remove INVITE failed Participant list", METHOD_NAME, mSessionId);
      // erase returns the entry after the removed one, which keeps the loop valid; the other
      // branch advances by itself. If no party was INVITING, neither the state nor the host is
      // touched.
      it = mConfParticipants.erase(it);
      SetState(CONNECTED);
      NotifyConfCallEvent(PARTICIPANT_UPDATED, static_cast<ConfParticipantStatus>(0));
    }
    return;
  }
  // From here the call itself is given up. The host gets 500 or 5000 depending on the operator,
  // except for one operator that gets no status here, and the BYE follows in each case.
  if (mno != 34)
    NotifyStatusChanged(11, mno == 9 ? 500 : 5000, "Internal Service Error", nullptr, "", 0);
  CallEndData::Reason reason("SIP", 0, "", 0);
  SendBye(&reason);
  SetState(TERMINATING);
}
