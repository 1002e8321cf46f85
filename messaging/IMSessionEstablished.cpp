// The established chat: the host's messages, notifications and composing indications over
// MSRP, its closes, the MSRP failures and deregistration; the notification sent before the
// chat is established; the session timer; and the retransmission of our 200 until the ACK.
#include <algorithm>
#include <memory>
#include <string>

#include "messaging/CpimWrapper.h"
#include "messaging/IMManager.h"
#include "messaging/IMSession.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSession.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

// Its refresher sends no refresh; its group chats are left through the subscription.
constexpr int kMno8 = 8;
// Group-chat notification MESSAGEs built in SendImdnMessage add the profile's instance id to their
// CPIM sender for this operator value.
constexpr int kMnoInstanceInCpim = 2;
// The conference subscription's own event that leaves the group chat.
constexpr int kSubscriptionLeave = 110;
// Compared as a whole string with the profile's version, so a longer or differently cased value
// does not match.
const char* const kUp10 = "UP_1.0";
constexpr int kServiceUnavailable = 503;
const char* const kServiceUnavailableText = "Service Unavailable";
const char* const kCpimType = "message/cpim";
const char* const kComposingType = "application/im-iscomposing+xml";

// True when the given option-tag header lists "timer", whatever its case: "100rel, Timer" matches,
// "100rel" does not. A message without the header gives false before the header is read.
bool ListsTimer(resip::SipMessage* msg, const resip::H_Supporteds& header) {
  if (!msg->exists(header)) return false;
  for (const resip::Token& option : msg->header(header)) {
    if (resip::isEqualNoCase(option.value(), "timer")) return true;
  }
  return false;
}

bool RequiresTimer(resip::SipMessage* msg) {
  if (!msg->exists(resip::h_Requires)) return false;
  for (const resip::Token& option : msg->header(resip::h_Requires)) {
    if (resip::isEqualNoCase(option.value(), "timer")) return true;
  }
  return false;
}

// Reads the Allow header without asking whether it exists. Both callers test that first, because a
// missing Allow leaves the refresh method alone, while an Allow without UPDATE switches it to
// re-INVITE.
bool AllowsUpdate(resip::SipMessage* msg) {
  for (const resip::Token& method : msg->header(resip::h_Allows)) {
    if (resip::isEqualNoCase(method.value(), "UPDATE")) return true;
  }
  return false;
}

}  // namespace

// ---- The state

class IMSession::EstablishedState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "EstablishedState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method,
                        std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method,
                         std::unique_ptr<resip::SipMessage> msg) override;
};

State* IMSession::NewEstablishedState() { return new EstablishedState(this); }

void IMSession::EstablishedState::Enter() {
  // The host hears that the chat is established before a conference subscription is tried. Later
  // visits with a subscription already in place stop at the next test, so a second one is not
  // made.
  mSession->NotifyEstablished();
  if (mSession->mConfSubscription) return;
  const bool enabled = mSession->GroupChatSubscribeEnabled();
  IMS_LOG(2, "%s: should subscribe? is conference = %d, subscribe enabled = %d", METHOD_NAME,
          mSession->mIsConferenceSession ? 1 : 0, enabled ? 1 : 0);
  if (enabled && mSession->mIsConferenceSession) mSession->TryGroupChatSubscribe();
}

int IMSession::EstablishedState::ProcessEvent(EventMessage& message) {
  const int what = message.GetWhat();
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle, what);
  // Null when the payload is missing or is some other type, such as an MSRP response. The close
  // and send handlers therefore test the request before they read its record.
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  const ReasonHdr unavailable = MakeReasonHdr(kServiceUnavailable, kServiceUnavailableText);
  switch (what) {
    case IMManager::EVENT_CLOSE_IM_SESSION:
      // True means the close is postponed: the request has gone to the subscription and comes back
      // as EVENT_GROUP_CHAT_UNSUBSCRIBED. Nothing may answer or close here in that case, or the
      // host would get two answers to one request.
      if (mSession->LeaveThroughSubscription(request)) return 0;
      mSession->CloseByHost(request);
      return 0;
    case EVENT_GROUP_CHAT_UNSUBSCRIBED:
      // This is the same request on its way back, so it goes straight to CloseByHost. Asking
      // LeaveThroughSubscription again could send it round once more.
      mSession->CloseByHost(request);
      return 0;
    case IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL:
      // Two errors are in play: the waiting sends fail with CLOSED_BY_PEER, while the chat itself
      // closes with the error code that came as the event's argument. The sends are answered
      // first, so the host has their outcome before it hears of the close.
      mSession->ReleasePendingRequests(ImError{ImError::CLOSED_BY_PEER, -1});
      mSession->Close(ImError{message.GetArg(), -1}, unavailable);
      return 0;
    case IMManager::EVENT_SEND_IM_MSG:
      mSession->SendImMessage(request);
      return 0;
    case IMManager::EVENT_SEND_NOTI_STATUS:
      mSession->SendNotiStatus(request);
      return 0;
    case IMManager::EVENT_SEND_COMPOSING_STATUS:
      mSession->SendComposingStatus(request);
      return 0;
    case IMManager::EVENT_MSRP_TRANSFER_PROGRESS:
      IMS_LOG(2, "%s: Ignore Progress event.", METHOD_NAME);
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
      mSession->ReleasePendingRequests(ImError{ImError::TIMEOUT, -1});
      mSession->Close(ImError{ImError::TIMEOUT, -1}, unavailable);
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT:
      // Only a suspended network makes a quiet socket a lost session; the peer cannot be
      // reached, so no BYE.
      if (mSession->mUserProfile && mSession->mUserProfile->mIsTransSuspended) {
        mSession->ReleasePendingRequests(ImError{ImError::TIMEOUT, -1});
        mSession->NotifyClosed(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
        // The closing state waits for the answer to a BYE, and none was sent here, so the chat
        // goes directly to its last state.
        mSession->TransitionTo(CLOSED);
      }
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      mSession->ReleasePendingRequests(ImError{ImError::DEREGISTERED, -1});
      mSession->Close(ImError{ImError::DEREGISTERED, -1}, unavailable);
      return 0;
    case IMManager::EVENT_REFRESH_TIMER:
      // The argument is the role StartRefreshTimer stored when it armed the timer: 1 when this end
      // refreshes, 0 when the peer should have.
      mSession->HandleRefreshTimer(message.GetArg() == 1);
      return 0;
    case EVENT_GROUP_CHAT_SUBSCRIBE_INFO:
      mSession->OnGroupChatSubscribeInfoReceived(message);
      return 0;
    case EVENT_GROUP_CHAT_SUBSCRIBED:
      mSession->OnGroupChatSubscribed(message);
      return 0;
    // A chat goes on without its conference subscription: messages travel over MSRP and do not
    // need it.
    case EVENT_GROUP_CHAT_SUBSCRIPTION_FAILED:
      return 0;
    case IMManager::EVENT_MSRP_SEND_COMPLETE:
      mSession->HandleMsrpResponse(dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_RECEIVE_COMPLETE:
      mSession->HandleIncomingMsrpSendrequest(
          dynamic_cast<msrp::MsrpIncomingSendRequest*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_REPORT_RECEIVED:
      mSession->HandleMsrpReport(dynamic_cast<msrp::MsrpReportRequest*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_REPORT_TIMEOUT:
      mSession->HandleMsrpReportTimeout(
          dynamic_cast<PrimitiveData<std::string>*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_UPDATE_PARTICIPANTS:
      mSession->HandleUpdateParticipants(request);
      return 0;
    default:
      return BaseImState::ProcessEvent(message);
  }
}

int IMSession::EstablishedState::ProcessSipRequest(resip::MethodTypes& method,
                                                   std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return 0;
  // A refresh of the peer's keeps the session as it is.
  if (method == resip::UPDATE || method == resip::INVITE) {
    // Both methods get a 200 through the same path, which also takes over the request's timer
    // headers and restarts the refresh timer.
    mSession->SendSessionRefreshResp(msg.get());
    return 0;
  }
  if (method == resip::BYE) {
    // The peer ended the chat: answered, the pending requests failed, the host told on the
    // way out.
    mSession->SendByeResp(msg.get());
    mSession->ReleasePendingRequests(ImError{ImError::TIMEOUT, -1});
    // Stored rather than sent: ClosedState::Enter moves it out and delivers it, so the host is
    // told once, whether the chat goes there directly or waits in the closing state first. The
    // reason is read from the BYE now, because the message is gone when this method returns.
    mSession->mClosedNotify = std::make_unique<SessionClosedNotify>(
        NOTIFY_SESSION_CLOSED, mSession->mSessionHandle, ImError{ImError::CLOSED_BY_PEER, -1},
        ReasonHdr(msg.get()));
    // Same condition as WaitsForSubscription in the closing state. The BYE is already answered, so
    // what remains to wait for is the subscription's end, bounded there by a guard of 2000 or 5000
    // ms.
    const bool waitForSubscription =
        mSession->mIsConferenceSession && mSession->mConfSubscription != nullptr;
    mSession->TransitionTo(waitForSubscription ? CLOSING : CLOSED);
    return 0;
  }
  IMS_LOG(2, "%s: Unhandled request!", METHOD_NAME);
  return 0;
}

namespace {

// Refused refreshes after which the session goes on as it is.
bool RefreshRefusalKeepsSession(int status) {
  switch (status) {
    case 401: case 407: case 420: case 421: case 423: case 491: case 493:
      return true;
    default:
      return false;
  }
}

}  // namespace

int IMSession::EstablishedState::ProcessSipResponse(resip::MethodTypes& method,
                                                    std::unique_ptr<resip::SipMessage> msg) {
  if (!msg) {
    IMS_LOG(1, "%s: SipMessage shouldn't be null", METHOD_NAME);
    return -1;
  }
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  const int status = msg->header(resip::h_StatusLine).statusCode();
  switch (method) {
    case resip::BYE:
      mSession->TransitionTo(CLOSED);
      return 0;
    case resip::REFER:
      // Handed over before the status checks below, since those judge a session refresh. A refused
      // REFER fails one group-chat update and must not end the chat.
      return mSession->HandleReferResponse(std::move(msg));
    case resip::INVITE:
    case resip::UPDATE:
      break;
    default:
      return 0;
  }
  if (method == resip::INVITE) IMS_LOG(2, "%s: INVITE response: %d", METHOD_NAME, status);
  // A provisional answer says nothing yet of the refresh.
  if (status < 200) return 0;
  if (status / 100 == 2) {
    // UPDATE has no ACK, so its 2xx skips this block. For a re-INVITE every 2xx is acknowledged,
    // even one other than 200, or the peer would keep repeating it.
    if (method == resip::INVITE && mSession->mMsgCreator && mSession->mDialog) {
      // A 2xx is ours to acknowledge; the transaction acknowledges the others itself.
      resip::SipMessage ack;
      if (mSession->mMsgCreator->MakeInviteAck(&ack, mSession->mDialog, msg.get(), true) == 0) {
        mSession->SendSipMsg(ack);
      }
    }
    // This arms the next refresh. HandleRefreshTimer leaves no timer running after it sends one,
    // so without this call the first refresh would also be the last.
    if (status == 200) mSession->HandleSessionExpireResponse(msg.get());
    return 0;
  }
  // The list applies to re-INVITE alone. A re-INVITE refused with 491 leaves the chat running,
  // while one refused with 481, or an UPDATE refused with 491, falls through to the BYE below.
  if (method == resip::INVITE && RefreshRefusalKeepsSession(status)) return 0;
  // A refused refresh leaves the session without its timer: it ends.
  mSession->SendBye(MakeReasonHdr(-1, ""));
  mSession->NotifyClosed(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
  mSession->TransitionTo(CLOSING);
  return 0;
}

// ---- Closing from the established state

bool IMSession::LeaveThroughSubscription(Request* request) {
  // Each test that fails returns false and leaves the request untouched, so the caller can go on
  // to close with it. Once the event below is sent, the request belongs to the subscription's path
  // and the caller must leave it alone.
  auto* data = request ? dynamic_cast<RequestCloseImSession*>(request->GetData()) : nullptr;
  if (data == nullptr || data->mReasonCause != 200 || !mIsConferenceSession ||
      mConfSubscription == nullptr || mUserProfile == nullptr) {
    return false;
  }
  // Either condition is enough: operator 8 qualifies with any profile version, another operator
  // only with exactly UP_1.0.
  if (static_cast<int>(mUserProfile->mMno) != kMno8 &&
      mUserProfile->mRcsProfileVersion != kUp10) {
    return false;
  }
  // The subscription hands the request back (404) at once, then unsubscribes; the BYE
  // follows from there.
  SendEventMessage(CreateEventMessage(mConfSubscription, kSubscriptionLeave, request, 0, false));
  return true;
}

void IMSession::CloseByHost(Request* request) {
  auto* data = request ? dynamic_cast<RequestCloseImSession*>(request->GetData()) : nullptr;
  // Stored before the BYE because GetCloseReason reads it, both here and in the closing state,
  // where a late 200 to an INVITE leads to another BYE that needs the same reason. Without a close
  // record the earlier value stays, which starts as cause -1, no reason.
  if (data) mCloseReason = MakeReasonHdr(data->mReasonCause, data->mReasonText);
  SendBye(GetCloseReason());
  // Waiting sends are answered before the close request itself, so the host does not get a send
  // result for a chat it has already been told is closed.
  ReleasePendingRequests(ImError{ImError::TIMEOUT, -1});
  AnswerClose(request);
  TransitionTo(CLOSING);
}

void IMSession::ReleasePendingRequests(ImError error) {
  for (auto& entry : mPendingSends) {
    Request* request = entry.second.mRequest;
    // Notifications are stored with a null request because SendNotiStatus has answered them
    // already; answering here would be a second response. Messages and composing indications still
    // wait and get the error, the latter with an empty message id.
    if (request == nullptr) continue;
    ResponseSendImMessage response(request->GetReqId(), mSessionHandle, entry.second.mImdnId,
                                   error);
    OnResponse(request, &response);
  }
  // Emptying the map is what makes a repeated call harmless: closing paths call this first and
  // DropSessionWork calls it again on entering the closed state, where the same requests must not
  // be answered twice.
  mPendingSends.clear();
  while (!mReportWaits.empty()) DropReportWait(mReportWaits.begin());
  // Group-chat updates still waiting for a REFER fail with the same error, so one call settles all
  // the host's open work in the chat.
  ReleasePendingRefers(error);
}

bool IMSession::AnswerRefused(Request* request, int what) {
  if (request == nullptr) return false;
  const ImError failed{ImError::NOT_CARRIED_OUT, -1};
  ImsData* record = request->GetData();
  // A record that is missing or of the wrong type still gets its failure, with an empty id or
  // text, because the host waits for an answer either way. A false return means nothing was
  // answered and leaves the request to the caller.
  switch (what) {
    case IMManager::EVENT_SEND_IM_MSG: {
      auto* data = dynamic_cast<RequestSendImMessage*>(record);
      ResponseSendImMessage response(request->GetReqId(), mSessionHandle,
                                     data && data->mMessage ? data->mMessage->mMessageId : "",
                                     failed);
      OnResponse(request, &response);
      return true;
    }
    case IMManager::EVENT_SEND_NOTI_STATUS: {
      auto* data = dynamic_cast<RequestSendImNotiStatus*>(record);
      ResponseSendImMessage response(request->GetReqId(), -1, data ? data->mMessageId : "",
                                     failed);
      OnResponse(request, &response);
      return true;
    }
    case IMManager::EVENT_SEND_COMPOSING_STATUS: {
      ResponseSendImMessage response(request->GetReqId(), -1, "", failed);
      OnResponse(request, &response);
      return true;
    }
    case IMManager::EVENT_UPDATE_PARTICIPANTS: {
      auto* data = dynamic_cast<RequestUpdateParticipants*>(record);
      UpdateParticipantsResponse response(request->GetReqId(), mSessionHandle, failed,
                                          data ? data->mText : "");
      OnResponse(request, &response);
      return true;
    }
    default:
      return false;
  }
}

// ---- Sends

resip::Uri IMSession::GetFromUriForCpimWrapper() {
  // Without a dialog there is no identity to give, and the caller gets an empty URI.
  if (mDialog == nullptr) return resip::Uri();
  if (mDialog->IsForkedInvite()) return mDialog->GetRemoteNameAddr().uri();
  resip::Uri uri = mDialog->GetLocalNameAddr().uri();
  // A tel URI goes into the CPIM header without its user parameters. The change is made on a local
  // copy, so the dialog's own address keeps them for later requests.
  if (uri.scheme() == "tel" && !uri.userParameters().empty()) {
    IMS_LOG(2, "%s: userParam is not empty in tel URI. make it null", METHOD_NAME);
    uri.userParameters() = resip::Data();
  }
  return uri;
}

namespace {

// The report wait of a sent message: a time-out event only when a report was asked for.
EventMessage* ReportTimeout(Handler* session, msrp::MsrpSession* msrp, const std::string& id) {
  // One option set to YES is enough for a time-out; null is returned when neither is. The wait is
  // still recorded then, just without an event.
  if (msrp->GetSuccessReportOption() != msrp::REPORT_OPTION_YES &&
      msrp->GetFailureReportOption() != msrp::REPORT_OPTION_YES) {
    return nullptr;
  }
  // The event is created here but not posted: its ReportWait starts with mArmed false and holds it
  // until the timer is armed. Dropping the wait before that must therefore deal with the event
  // too.
  return CreateEventMessage(session, IMManager::EVENT_MSRP_REPORT_TIMEOUT,
                            new PrimitiveData<std::string>(id), 0, true);
}

}  // namespace

void IMSession::SendImMessage(Request* request) {
  IMS_LOG(2, "%s: mSession->mIsConferenceSession = %d", METHOD_NAME,
          mIsConferenceSession ? 1 : 0);
  auto* data = request ? dynamic_cast<RequestSendImMessage*>(request->GetData()) : nullptr;
  // The refusal answers with the message's id when the record has one. A null request gets no
  // answer, as there is nobody to address it to.
  if (data == nullptr || data->mMessage == nullptr || mMsrpSession == nullptr) {
    IMS_LOG(1, "%s: IMManager::EVENT_SEND_IM_MSG : request is null... return..", METHOD_NAME);
    AnswerRefused(request, IMManager::EVENT_SEND_IM_MSG);
    return;
  }
  ImMessage* message = data->mMessage.get();
  // A one-to-one chat keeps both CPIM parties anonymous, as the SIP dialog already identifies
  // them. In a group chat members share one connection to the focus, so the sender's address and
  // alias are filled in.
  std::string sender = ImHelper::ANONYMOUS_URI;
  if (mIsConferenceSession) {
    sender = GetFromUriForCpimWrapper().toString().c_str();
    message->mFromDisplayName = mUserAlias;
  }
  std::string contentType;
  std::string content;
  if (!mFeatureParam.empty()) {
    // Enriched calling carries the content itself; its type becomes an MSRP header line.
    if (message->mContentType.find_first_of("\r\n") != std::string::npos) {
      IMS_LOG(1, "%s: content type would break the MSRP header", METHOD_NAME);
      AnswerRefused(request, IMManager::EVENT_SEND_IM_MSG);
      return;
    }
    contentType = message->mContentType;
    // The body is moved, not copied, so the request's message is left without it. From here on the
    // code reads only the message id, for the refusal or the pending entry.
    content = std::move(message->mBody);
  } else {
    CpimWrapper cpim(message, sender, ImHelper::ANONYMOUS_URI);
    cpim.mProfile = mUserProfile;
    // Checked before encoding, since a line break inside a header value would split the header.
    // The request is then refused and nothing reaches the MSRP connection.
    if (!cpim.IsEncodable()) {
      IMS_LOG(1, "%s: message headers would break the CPIM text", METHOD_NAME);
      AnswerRefused(request, IMManager::EVENT_SEND_IM_MSG);
      return;
    }
    contentType = kCpimType;
    content = cpim.EncodeContents().str();
  }
  const std::string id = mMsrpSession->SendMessage(contentType, content);
  // An empty id means the message was not taken for sending. No pending entry may be made then: it
  // would sit under the empty key, with no answer to match it.
  if (id.empty()) {
    AnswerRefused(request, IMManager::EVENT_SEND_IM_MSG);
    return;
  }
  // The request stays open under the MSRP id, so the host gets no success yet. Its answer comes
  // with the peer's response, or as a failure from ReleasePendingRequests if the chat ends first.
  mPendingSends[id] = PendingSend{request, IMManager::EVENT_SEND_IM_MSG, message->mMessageId};
  mReportWaits[id] = ReportWait{message->mMessageId, true, ReportTimeout(this, mMsrpSession, id)};
}

void IMSession::SendNotiStatus(Request* request) {
  IMS_LOG(2, "%s: mSession->mIsConferenceSession = %d", METHOD_NAME,
          mIsConferenceSession ? 1 : 0);
  auto* data = request ? dynamic_cast<RequestSendImNotiStatus*>(request->GetData()) : nullptr;
  if (data == nullptr || mMsrpSession == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    AnswerRefused(request, IMManager::EVENT_SEND_NOTI_STATUS);
    return;
  }
  std::string sender = ImHelper::ANONYMOUS_URI;
  std::string recipient = ImHelper::ANONYMOUS_URI;
  if (mIsConferenceSession) {
    sender = GetFromUriForCpimWrapper().toString().c_str();
    recipient = data->mRemoteUri;
  }
  CpimWrapper cpim(data, sender, recipient);
  cpim.mProfile = mUserProfile;
  if (!cpim.IsEncodable()) {
    IMS_LOG(1, "%s: notification headers would break the CPIM text", METHOD_NAME);
    AnswerRefused(request, IMManager::EVENT_SEND_NOTI_STATUS);
    return;
  }
  const std::string id = mMsrpSession->SendMessage(kCpimType, cpim.EncodeContents().str());
  if (id.empty()) {
    AnswerRefused(request, IMManager::EVENT_SEND_NOTI_STATUS);
    return;
  }
  // The null request marks this entry as answered, because the success goes to the host just
  // below. Storing the request would let ReleasePendingRequests answer it again when the chat
  // closes.
  mPendingSends[id] = PendingSend{nullptr, IMManager::EVENT_SEND_NOTI_STATUS, data->mMessageId};
  mReportWaits[id] = ReportWait{data->mMessageId, false, ReportTimeout(this, mMsrpSession, id)};
  ResponseSendImMessage response(request->GetReqId(), mSessionHandle, data->mMessageId,
                                 ImError{});
  OnResponse(request, &response);
}

void IMSession::SendComposingStatus(Request* request) {
  auto* data =
      request ? dynamic_cast<RequestSendImComposingStatus*>(request->GetData()) : nullptr;
  if (data == nullptr || mMsrpSession == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    AnswerRefused(request, IMManager::EVENT_SEND_COMPOSING_STATUS);
    return;
  }
  std::string contentType;
  std::string content;
  // A group chat wraps the indication in CPIM so that the others can tell who is typing. In a
  // one-to-one chat the sender is plain, and the bare XML goes out.
  if (mIsConferenceSession) {
    CpimWrapper cpim(data, GetFromUriForCpimWrapper().toString().c_str(),
                     ImHelper::ANONYMOUS_URI, mUserAlias);
    cpim.mProfile = mUserProfile;
    if (!cpim.IsEncodable()) {
      AnswerRefused(request, IMManager::EVENT_SEND_COMPOSING_STATUS);
      return;
    }
    contentType = kCpimType;
    content = cpim.EncodeContents().str();
  } else {
    contentType = kComposingType;
    content = ImHelper::EncodeIsComposingXml(data->mStatus);
  }
  const std::string id = mMsrpSession->SendMessage(contentType, content);
  if (id.empty()) {
    AnswerRefused(request, IMManager::EVENT_SEND_COMPOSING_STATUS);
    return;
  }
  // The request waits for its response like a message, but there is no message id to report on and
  // no report wait is made.
  mPendingSends[id] = PendingSend{request, IMManager::EVENT_SEND_COMPOSING_STATUS, ""};
}

int IMSession::SendImdnMessage(Request* request) {
  auto* data = request ? dynamic_cast<RequestSendImNotiStatus*>(request->GetData()) : nullptr;
  // This path sends a SIP MESSAGE, so it asks for a profile and a message creator but not for an
  // MSRP session. Its answers carry -1 instead of the session handle.
  if (data == nullptr || mUserProfile == nullptr || mMsgCreator == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    if (request) {
      ResponseSendImMessage response(request->GetReqId(), -1, "",
                                     ImError{ImError::NOT_CARRIED_OUT, -1});
      OnResponse(request, &response);
    }
    return -1;
  }
  std::string sender = ImHelper::ANONYMOUS_URI;
  std::string recipient = ImHelper::ANONYMOUS_URI;
  if (mIsConferenceSession) {
    // The sender named in the record wins; the profile's own public identity fills in when the
    // record leaves it empty.
    sender = data->mSenderUri.empty() ? mUserProfile->mImpu : data->mSenderUri;
    if (static_cast<int>(mUserProfile->mMno) == kMnoInstanceInCpim) {
      resiputils::AddCpimFromIdentity(sender, mUserProfile->mInstanceId);
    }
    recipient = data->mRemoteUri;
  }
  CpimWrapper cpim(data, sender, recipient);
  cpim.mProfile = mUserProfile;
  std::unique_ptr<resip::CpimContents> body =
      cpim.IsEncodable() ? cpim.GetCpimContents() : nullptr;
  resip::SipMessage message;
  // Stays false in three cases: the headers cannot be encoded, the creator returns nonzero, or
  // building throws. They share the one failure answer below.
  bool made = false;
  try {
    made = body && mMsgCreator->MakeMessage(&message, data, body.get()) == 0;
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: MESSAGE not built: %s", METHOD_NAME, e.what());
  }
  if (!made) {
    // The host hears of a notification that never left.
    IMS_LOG(1, "%s: notification MESSAGE not made", METHOD_NAME);
    ResponseSendImMessage response(request->GetReqId(), -1, data->mMessageId,
                                   ImError{ImError::NOT_CARRIED_OUT, -1});
    OnResponse(request, &response);
    return -1;
  }
  SendSipToNW(message);
  // Success here means the MESSAGE was handed to the network, not that the recipient's side has
  // answered it.
  ResponseSendImMessage response(request->GetReqId(), -1, data->mMessageId, ImError{});
  OnResponse(request, &response);
  return 0;
}

// ---- Session timer

void IMSession::HandleSessionExpireRequest(resip::SipMessage* request) {
  if (mDialog == nullptr || request == nullptr) return;
  try {
    // Our answers carry "timer" in Supported. They require it only of a peer whose request
    // lists it (a peer that requires it supports it too); any other peer leaves the refreshes
    // to this end (RFC 4028 section 9).
    mDialog->SetTimerSupported(true);
    // Either header proves that the peer knows the session timer. A request with "Require: timer"
    // and no Supported header therefore counts as support.
    const bool peerSupports = ListsTimer(request, resip::h_Supporteds) || RequiresTimer(request);
    mDialog->SetTimerRequired(peerSupports);
    if (request->exists(resip::h_SessionExpires)) {
      const resip::ExpiresCategory& se = request->header(resip::h_SessionExpires);
      mDialog->SetSessionInterval(ImHelper::IntervalSeconds(se.value()));
      // The sender of this request is the UAC and this end the UAS. "Session-Expires:
      // 1800;refresher=uac" leaves refreshing to the peer; refresher=uas, or no refresher
      // parameter, gives it to this end.
      mDialog->SetRefresher(!se.exists(resip::p_refresher) ||
                            se.param(resip::p_refresher) == "uas");
    }
    if (request->exists(resip::h_MinSE)) {
      const int minSe = ImHelper::IntervalSeconds(request->header(resip::h_MinSE).value());
      // The minimum can rise but not fall: with 90 held and 120 received it becomes 120, with 60
      // received it stays 90.
      mDialog->SetMinSE(std::max(mDialog->GetMinSE(), minSe));
    }
    // Comes after the headers are read because it overrides them: a peer without timer support
    // will not refresh, so this end takes the role with the profile's interval, whatever
    // Session-Expires said.
    if (!peerSupports && mUserProfile) {
      mDialog->SetSessionInterval(mUserProfile->mSessionExpires);
      mDialog->SetRefresher(true);
      mDialog->SetMinSE(std::max(mDialog->GetMinSE(), mUserProfile->mMinSE));
    }
    if (request->exists(resip::h_Allows)) {
      if (!AllowsUpdate(request)) {
        IMS_LOG(2, "%s: UPDATE not present", METHOD_NAME);
        mDialog->SetRefreshMethod(resip::INVITE);
      }
    } else {
      IMS_LOG(2, "%s: Allow header not present", METHOD_NAME);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: session timer headers unreadable: %s", METHOD_NAME, e.what());
  }
  // Outside the try block on purpose of order: when a header cannot be parsed, the timer still
  // starts with the values the dialog holds at that point.
  StartRefreshTimer(mDialog->GetSessionInterval(), mDialog->IsRefresher());
}

void IMSession::HandleSessionExpireResponse(resip::SipMessage* response) {
  if (mDialog == nullptr || response == nullptr) return;
  try {
    if (ListsTimer(response, resip::h_Supporteds)) mDialog->SetTimerRequired(true);
    // A required timer without Session-Expires turns expiry off: the interval becomes 0, and
    // StartRefreshTimer then arms nothing. When both are absent, the dialog's interval stays and
    // the timer starts again with it.
    if (RequiresTimer(response) && !response->exists(resip::h_SessionExpires)) {
      mDialog->SetSessionInterval(0);
    } else if (response->exists(resip::h_SessionExpires)) {
      const resip::ExpiresCategory& se = response->header(resip::h_SessionExpires);
      mDialog->SetSessionInterval(ImHelper::IntervalSeconds(se.value()));
      // The roles are the reverse of those for a received request: here this end sent the refresh
      // and is the UAC, so refresher=uac keeps the duty here. Without the parameter the dialog's
      // present role stands.
      if (se.exists(resip::p_refresher)) {
        mDialog->SetRefresher(se.param(resip::p_refresher) == "uac");
      }
      if (response->exists(resip::h_MinSE)) {
        const int minSe = ImHelper::IntervalSeconds(response->header(resip::h_MinSE).value());
        mDialog->SetMinSE(std::max(mDialog->GetMinSE(), minSe));
      }
    }
    if (response->exists(resip::h_Allows)) {
      if (!AllowsUpdate(response)) {
        IMS_LOG(2, "%s: UPDATE not present", METHOD_NAME);
        mDialog->SetRefreshMethod(resip::INVITE);
      }
    } else {
      IMS_LOG(2, "%s: Allow header not present", METHOD_NAME);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: session timer headers unreadable: %s", METHOD_NAME, e.what());
  }
  StartRefreshTimer(mDialog->GetSessionInterval(), mDialog->IsRefresher());
}

void IMSession::SendSessionRefreshResp(resip::SipMessage* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  if (mMsgCreator == nullptr || request == nullptr) return;
  // Must run before the response is built, because the response is made from the dialog, whose
  // interval, refresher and minimum this call updates.
  HandleSessionExpireRequest(request);
  auto response = std::make_unique<resip::SipMessage>();
  try {
    if (mMsgCreator->MakeImInviteResponse(response.get(), mDialog, request, 200, mFeatureParam,
                                          WarningHdr(nullptr), nullptr) != 0) {
      return;
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response not built: %s", METHOD_NAME, e.what());
    return;
  }
  SendSipMsg(*response);
  // Replaces the copy of an earlier 200, if there is one; DropSessionWork frees it at the latest.
  mSentResponses[200] = std::move(response);
}

void IMSession::StartRefreshTimer(int interval, bool isRefresher) {
  IMS_LOG(2, "%s: sessionInterval(%d) isRefresher(%s)", METHOD_NAME, interval,
          isRefresher ? "true" : "false");
  // At most one refresh timer runs. Without the cancel, the previous one would still fire and
  // could end a session that has just been refreshed.
  if (mRefreshTimerId != -1) {
    CancelDelayedMessage(mRefreshTimerId);
    mRefreshTimerId = -1;
  }
  if (interval <= 0) return;
  mRefreshTimerId = SendDelayedMessage(
      CreateEventMessage(this, IMManager::EVENT_REFRESH_TIMER, nullptr, isRefresher ? 1 : 0),
      ImHelper::RefreshDelayMs(interval, isRefresher));
}

void IMSession::CancelRefreshTimer() {
  if (mRefreshTimerId == -1) return;
  CancelDelayedMessage(mRefreshTimerId);
  mRefreshTimerId = -1;
}

void IMSession::HandleRefreshTimer(bool isRefresher) {
  // The alarm has fired, so its id is cleared first; a later start or cancel would otherwise act
  // on a spent id.
  mRefreshTimerId = -1;
  if (!isRefresher) {
    // The peer did not refresh in time: the session has expired.
    Close(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
    return;
  }
  if (mUserProfile && static_cast<int>(mUserProfile->mMno) == kMno8) return;
  if (mDialog == nullptr || mMsgCreator == nullptr) return;
  // A refresh is a new request in the dialog and needs a higher CSeq than the last, so the number
  // goes up before the message is built from the dialog.
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage refresh;
  const int made = mDialog->GetRefreshMethod() == resip::UPDATE
                       ? mMsgCreator->MakeUpdate(&refresh, mDialog)
                       : mMsgCreator->MakeReInvite(&refresh, mDialog);
  // No timer is armed here. The 200 to this request does that through HandleSessionExpireResponse.
  if (made == 0) SendSipMsg(refresh);
}

// ---- Retransmission of our INVITE responses

void IMSession::StartRetransmissionTimer(int status, int interval) {
  IMS_LOG(2, "%s: :(%d) Start %d Retransmission - interval : %d", METHOD_NAME, mSessionHandle,
          status, interval);
  auto running = mRetransmissionTimers.find(status);
  // An entry still in the map marks a repeat. HandleRetransmissionTimer leaves its entry in place
  // for this reason: erasing it there would make every repeat look like a first send.
  const bool first = running == mRetransmissionTimers.end();
  if (!first) {
    CancelDelayedMessage(running->second.first);
    mRetransmissionTimers.erase(running);
  }
  const int id = SendDelayedMessage(
      CreateEventMessage(this, IMManager::EVENT_RETRANSMISSION_TIMER, nullptr, status), interval);
  mRetransmissionTimers[status] = {id, interval};
  // With the default of 500 ms the give-up falls at 64 * 500 = 32000 ms. It is set for a first
  // start whose interval equals T1; repeats leave it running, so the total time is not extended.
  const int t1 = mUserProfile ? static_cast<int>(mUserProfile->mTimer1) : 500;
  // The give-up is counted from the first send only (T2 may equal T1).
  if (first && interval == t1) {
    auto limit = mRetransmissionLimits.find(status);
    if (limit != mRetransmissionLimits.end()) CancelDelayedMessage(limit->second);
    mRetransmissionLimits[status] = SendDelayedMessage(
        CreateEventMessage(this, IMManager::EVENT_RETRANSMISSION_MAX_TIMEOUT, nullptr, status),
        64 * t1);
  }
}

void IMSession::HandleRetransmissionTimer(int status) {
  auto timer = mRetransmissionTimers.find(status);
  // An event that was already queued when its timer was cancelled finds no entry and is ignored.
  if (timer == mRetransmissionTimers.end()) return;
  IMS_LOG(2, "%s: :(%d) try %d re-transmission", METHOD_NAME, mSessionHandle, status);
  if (mUserProfile == nullptr) return;
  const int interval = timer->second.second;
  SendInviteResponse(status, WarningHdr(nullptr), nullptr);
  // RFC 3261 section 13.3.1.4: the interval doubles up to T2.
  const int t2 = mUserProfile->mTimer2 > 0 ? static_cast<int>(mUserProfile->mTimer2) : 4000;
  // With T1 at 500 and T2 at 4000 the waits run 500, 1000, 2000, 4000 and then stay at 4000 until
  // the ACK or the give-up.
  StartRetransmissionTimer(status, std::min(interval * 2, t2));
}

void IMSession::HandleRetransmissionMaxTimeout(int status) {
  if (mRetransmissionLimits.count(status) == 0) return;
  IMS_LOG(2, "%s: :(%d) %d re-transmission timeout", METHOD_NAME, mSessionHandle, status);
  CancelRetransmissionTimer(status, true);
  // Needed besides the cancel above, which returns early when no resend timer is running and then
  // leaves the limit's entry in place.
  mRetransmissionLimits.erase(status);
  // For other statuses giving up just stops the resending. A 200 without its ACK leaves a dialog
  // that has to be ended, which the rest does.
  if (status != 200) return;
  mSentResponses.erase(200);
  if (mByeAfterAck) {
    // The host or the network closed already and was told: only the held BYE is left.
    SendBye(*mByeAfterAck);
    mByeAfterAck.reset();
    TransitionTo(CLOSING);
    return;
  }
  Close(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
}

void IMSession::CancelRetransmissionTimer(int status, bool withLimit) {
  auto timer = mRetransmissionTimers.find(status);
  if (timer == mRetransmissionTimers.end()) return;
  IMS_LOG(2, "%s: :(%d) Cancel %d re-transmission", METHOD_NAME, mSessionHandle, status);
  CancelDelayedMessage(timer->second.first);
  mRetransmissionTimers.erase(timer);
  // Without withLimit the resending stops but the give-up alarm keeps counting.
  if (!withLimit) return;
  auto limit = mRetransmissionLimits.find(status);
  if (limit == mRetransmissionLimits.end()) return;
  IMS_LOG(2, "%s: :(%d) Cancel %d re-transmission timeout", METHOD_NAME, mSessionHandle, status);
  CancelDelayedMessage(limit->second);
  mRetransmissionLimits.erase(limit);
}

void IMSession::OnAckOfOk() {
  CancelRetransmissionTimer(200, true);
  mSentResponses.erase(200);
  // With no BYE held, the ACK completes the set-up and the chat moves to its started state. A held
  // BYE means the chat was closed while the ACK was outstanding, so it skips that state and goes
  // on to closing.
  if (!mByeAfterAck) {
    TransitionTo(STARTED);
    return;
  }
  SendBye(*mByeAfterAck);
  mByeAfterAck.reset();
  TransitionTo(CLOSING);
}

void IMSession::ByeAfterAck(const ReasonHdr& reason) {
  // RFC 3261 section 15: no BYE on a dialog before the ACK of our 2xx, or until it is
  // given up on.
  mByeAfterAck = std::make_unique<ReasonHdr>(reason);
}

// Runs on entry to the closed state. Each alarm's event targets this session, so all are cancelled
// before the session is released; one left behind could fire for a session that is gone.
void IMSession::DropSessionWork() {
  if (mRefreshTimerId != -1) CancelDelayedMessage(mRefreshTimerId);
  mRefreshTimerId = -1;
  CancelOfferTimer();
  for (auto& timer : mRetransmissionTimers) CancelDelayedMessage(timer.second.first);
  mRetransmissionTimers.clear();
  for (auto& limit : mRetransmissionLimits) CancelDelayedMessage(limit.second);
  mRetransmissionLimits.clear();
  mSentResponses.clear();
  // Settles what the closing path has not answered yet; requests it has answered are no longer in
  // the maps.
  ReleasePendingRequests(ImError{ImError::TIMEOUT, -1});
}
