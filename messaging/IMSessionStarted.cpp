// The chat once its dialog stands: the wait for the dedicated bearer, the MSRP connection (the
// active end binds it with an empty SEND), the move to the established chat, the closes and
// BYEs of that time, and the group chat's conference subscription with what it reports.
#include <string>

#include "messaging/IMManager.h"
#include "messaging/IMSession.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpSession.h"
#include "msrp/MsrpSocketConfig.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/records/GroupChatRecords.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/IMSdpCreator.h"
#include "ua/GlobalConfig.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr const char* kMsrpOverTls = "MSRPoTLS";
constexpr int kMsrpSocketTimeout = 60;
constexpr int kMnoCmcc = 9;
// The subscription's own event that starts its SUBSCRIBE.
constexpr int kSubscriptionStart = 101;
// Argument of the subscription status: the subscription has ended.
constexpr int kSubscriptionEnded = 2;

ReasonHdr ServiceUnavailable() { return MakeReasonHdr(503, "Service Unavailable"); }

// One factory for the whole process, empty until it is set. It is allocated once and never
// destroyed, so it stays usable while other static objects are being torn down at exit.
IMSession::ConferenceSubscriptionFactory& ConferenceFactory() {
  static IMSession::ConferenceSubscriptionFactory& factory = *new IMSession::ConferenceSubscriptionFactory();
  return factory;
}

// One log line of a received conference picture; participants' URIs through the log checker.
void DumpImConfSubscribeInfo(const ImConfSubscribeInfo& info) {
  // Leaves before the text is built, so a large participant list costs nothing when this level is
  // not logged.
  if (CurrentLogLevel() <= 1) return;
  std::string line = "Name: " + info.mName + "\nEntity " + ImsLogChecker(info.mEntity) +
                     " State " + info.mState + " Version " + std::to_string(info.mVersion) +
                     "\nConf-State userCount: " + std::to_string(info.mConfState.mUserCount) +
                     "\nConf-Desc max: " + std::to_string(info.mConfDesc.mMaxUserCount) +
                     " subject: " + info.mConfDesc.mSubject;
  for (const ImConfUser& user : info.mUsers) {
    line += "\nUsers " + ImsLogChecker(user.mEntity) + "\n\t yourOwn " +
            (user.mYourOwn ? "1" : "0") + "  " + user.mState + "\n\t endPoint " +
            ImsLogChecker(user.mEndpoint.mEntity) + "\n\t  status: " + user.mEndpoint.mStatus;
  }
  IMS_LOG(2, "%s", line.c_str());
}

}  // namespace

// Covers the time between the standing dialog and the running chat. Enter starts the media, and a
// connected socket then leads to ESTABLISHED in one of two ways: at once on the passive end, or
// after the answer to the empty SEND on the active end. A message from the peer also completes the
// move. Failures and closes from our side lead to CLOSING, and a BYE from the peer to CLOSED.
class IMSession::StartedState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "StartedState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method,
                        std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method,
                         std::unique_ptr<resip::SipMessage> msg) override;

  void HandleMsrpConnected(bool success);
  void HandleStartMediaResponse(msrp::MsrpIncomingResponse* response);
};

State* IMSession::MakeStartedState(IMSession* session) { return new StartedState(session); }

// Replaces the factory for all sessions. A conference subscription that already exists is not
// affected; the new factory is used from the next TryGroupChatSubscribe on.
void IMSession::SetConferenceSubscriptionFactory(ConferenceSubscriptionFactory factory) {
  ConferenceFactory() = std::move(factory);
}

// ---- MSRP

void IMSession::OpenMsrpSession() {
  mMsrpSession = NewMsrpSession(std::string(), 0);
  if (mMsrpSession == nullptr) return;
  msrp::MsrpSocketConfig config;
  config.mReceiveTimeout = kMsrpSocketTimeout;
  config.mSendTimeout = kMsrpSocketTimeout;
  config.mMss = mUserProfile->mMss;
  config.mNetworkId = mUserProfile->mNetId;
  config.mTcpNoDelay = true;
  // The TLS context is passed only when the profile's transport type asks for MSRP over TLS; for
  // any other type the socket configuration holds null.
  config.mTlsContext =
      mUserProfile->mMsrpTransType == kMsrpOverTls ? mUserProfile->mSslContext : nullptr;
  mMsrpSession->Open(config);
}

// The accept types are an extra: without a creator, a dialog or a readable remote SDP the list is
// not filled in, but the host is told of the established session all the same.
void IMSession::NotifyEstablished() {
  SessionEstablishedNotify notify(NOTIFY_SESSION_ESTABLISHED, mSessionHandle, ImError{});
  IMSdpCreator* sdp = mMsgCreator ? mMsgCreator->GetIMSdpHelper() : nullptr;
  if (sdp && mDialog && mDialog->GetRemoteSdp()) {
    try {
      notify.mAcceptTypes = sdp->GetAcceptTypes(mDialog->GetRemoteSdp());
    } catch (const resip::BaseException& e) {
      IMS_LOG(1, "%s: remote SDP unreadable: %s", METHOD_NAME, e.what());
    }
  }
  OnNotify(&notify);
}

void IMSession::KeepEarlyMsrpEvent(EventMessage& message) {
  IMS_LOG(2, "%s: event %d kept for the started state", METHOD_NAME, message.GetWhat());
  Object* payload = message.GetPayload();
  // The message in hand is not kept; a new one is made with the same number, argument and payload.
  // The last argument shares the payload, so it outlives the original message. It is false when
  // there is no payload to share.
  mEarlyMsrpEvents.push_back(
      CreateEventMessage(this, message.GetWhat(), payload, message.GetArg(), payload != nullptr));
}

void IMSession::ReplayEarlyMsrpEvents() {
  std::vector<EventMessage*> early;
  // Swapping empties the member before anything is sent, so events kept from now on go into a
  // fresh list and cannot disturb this loop. The kept events are sent in the order in which they
  // arrived.
  early.swap(mEarlyMsrpEvents);
  for (EventMessage* message : early) SendEventMessage(message);
}

// ---- Closing

void IMSession::Close(const ImError& error, const ReasonHdr& reason) {
  NotifyClosed(error, MakeReasonHdr(-1, ""));
  SendBye(reason);
  TransitionTo(CLOSING);
}

void IMSession::SendByeResp(resip::SipMessage* bye) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  if (bye == nullptr || mMsgCreator == nullptr) return;
  resip::SipMessage response;
  try {
    // Zero from MakeByeResponse means that the response was built; with any other result nothing
    // is sent.
    if (mMsgCreator->MakeByeResponse(&response, bye, 200) == 0) SendSipMsg(response);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response not built: %s", METHOD_NAME, e.what());
  }
}

// ---- Conference subscription

bool IMSession::GroupChatSubscribeEnabled() const {
  // The second flag of the RCS block of the common configuration; the first one is the
  // MSRP-CEMA setting.
  return mUserProfile && mUserProfile->mGlobalConfig &&
         mUserProfile->mGlobalConfig->mRcsConfig.mRcsFlag2;
}

// Keeps at most one subscription per session: a second call while one exists does nothing. The
// session owns the handler that the factory makes, and ResetSubscribeSession frees it.
void IMSession::TryGroupChatSubscribe() {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  if (mConfSubscription) {
    IMS_LOG(2, "%s: already subscribed", METHOD_NAME);
    return;
  }
  const ConferenceSubscriptionFactory& factory = ConferenceFactory();
  if (mDialog == nullptr || !factory) {
    IMS_LOG(1, "%s: no dialog or no conference subscription", METHOD_NAME);
    return;
  }
  Handler* subscription = factory(this);
  if (subscription == nullptr) return;
  mConfSubscription = subscription;
  // The handler must be known to the scheduler before the start event below is addressed to it.
  GetEventScheduler()->AddHandler(subscription);
  auto* data = new ImConferenceSubscribeData(0, mDialog->GetRemoteNameAddr(),
                                             mDialog->GetRemoteContact(), "conference",
                                             "application", "conference-info+xml");
  // Shared with the event: the last message that holds it deletes it.
  SendEventMessage(CreateEventMessage(subscription, kSubscriptionStart, data, 0, true));
}

void IMSession::ResetSubscribeSession() {
  if (mConfSubscription == nullptr) return;
  // Taken out of the scheduler before it is deleted, so that no event is delivered to a freed
  // handler. Clearing the pointer afterwards allows a new subscription and makes a second reset
  // harmless.
  GetEventScheduler()->RemoveHandler(mConfSubscription);
  delete mConfSubscription;
  mConfSubscription = nullptr;
}

void IMSession::OnGroupChatSubscribeInfoReceived(const EventMessage& message) {
  // The cast gives null both for an absent payload and for one of another type, so one check
  // covers the two.
  auto* info = dynamic_cast<ImConfSubscribeInfo*>(message.GetPayload());
  if (info == nullptr) {
    IMS_LOG(1, "%s: no conference information", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: %s", METHOD_NAME, info->mState.c_str());
  DumpImConfSubscribeInfo(*info);
  NotifyImConfInfoUpdated notify(mSessionHandle, info->mState, info->mConfDesc.mMaxUserCount,
                                 info->mConfDesc.mSubject);
  for (const ImConfUser& user : info->mUsers) {
    IMS_LOG(2, "%s: user entity %s", METHOD_NAME, ImsLogChecker(user.mEntity).c_str());
    notify.mUsers.push_back(user);
  }
  OnNotify(&notify);
}

void IMSession::OnGroupChatSubscribed(const EventMessage& message) {
  IMS_LOG(2, "%s: %d", METHOD_NAME, message.GetArg());
  // Only the argument 2 takes the subscription down. Any other status is logged and the handler
  // stays.
  if (message.GetArg() == kSubscriptionEnded) ResetSubscribeSession();
}

// ---- Started state

void IMSession::StartedState::Enter() {
  // The passive end may have begun with its answer already.
  if (mSession->mMsrpSession == nullptr &&
      !hasDelayedEventMessages(mSession, IMManager::EVENT_START_MEDIA)) {
    mSession->StartMedia();
  }
  // Must stay above the profile check, whose early return would otherwise leave the kept events
  // waiting for other profiles.
  mSession->ReplayEarlyMsrpEvents();
  ImsUserProfile* profile = mSession->mUserProfile;
  if (profile == nullptr || static_cast<int>(profile->mMno) != kMnoCmcc) return;
  const bool enabled = mSession->GroupChatSubscribeEnabled();
  IMS_LOG(2, "%s: should subscribe? is conference = %d, subscribe enabled = %d", METHOD_NAME,
          mSession->mIsConferenceSession ? 1 : 0, enabled ? 1 : 0);
  if (enabled && mSession->mIsConferenceSession) mSession->TryGroupChatSubscribe();
}

int IMSession::StartedState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  const bool cmcc = mSession->mUserProfile &&
                    static_cast<int>(mSession->mUserProfile->mMno) == kMnoCmcc;
  switch (message.GetWhat()) {
    case IMManager::EVENT_CLOSE_IM_SESSION: {
      Request* request = dynamic_cast<Request*>(message.GetPayload());
      auto* close = request ? dynamic_cast<RequestCloseImSession*>(request->GetData()) : nullptr;
      // A payload that is no close request leaves mCloseReason as it was, and the BYE goes out
      // with that stored reason.
      if (close) mSession->mCloseReason = MakeReasonHdr(close->mReasonCause, close->mReasonText);
      mSession->SendBye(mSession->mCloseReason);
      mSession->AnswerClose(request);
      mSession->TransitionTo(CLOSING);
      return 0;
    }
    case IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL:
      // The event's argument becomes the error reported to the host, while the peer sees a 503 in
      // the BYE.
      mSession->Close(ImError{message.GetArg(), -1}, ServiceUnavailable());
      return 0;
    case IMManager::EVENT_START_MEDIA:
      mSession->StartMedia();
      return 0;
    case IMManager::EVENT_MSRP_SEND_COMPLETE:
      // A payload of another type arrives as null, which the handler treats like an answer that is
      // not ours.
      HandleStartMediaResponse(dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_RECEIVE_COMPLETE:
      // The peer spoke before our empty SEND was answered: the chat runs, and the message is
      // the established chat's.
      mSession->TransitionTo(ESTABLISHED);
      // Sent again instead of handled here, so that it reaches the session after the change of
      // state. The payload is shared with the new message, because the current one gives up its
      // hold when it is done.
      SendEventMessage(CreateEventMessage(mSession, message.GetWhat(), message.GetPayload(),
                                          message.GetArg(), message.GetPayload() != nullptr));
      return 0;
    case IMManager::EVENT_MSRP_CONNECTED:
      HandleMsrpConnected(message.GetArg() != 0);
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
    case BaseIMSession::EVENT_BEARER_WAIT_OVER:
    // Nothing came for the whole read timeout: the empty SEND was never answered (or the
    // peer never sent its own), and the chat would wait in this state for ever.
    case IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT:
      mSession->Close(ImError{ImError::TIMEOUT, -1}, ServiceUnavailable());
      return 0;
    case EVENT_GROUP_CHAT_SUBSCRIBE_INFO:
      // Other profiles consume the event without acting on it; the returned 0 is the same as for a
      // handled one.
      if (cmcc) mSession->OnGroupChatSubscribeInfoReceived(message);
      return 0;
    case EVENT_GROUP_CHAT_SUBSCRIBED:
      if (cmcc) mSession->OnGroupChatSubscribed(message);
      return 0;
    case EVENT_GROUP_CHAT_SUBSCRIPTION_FAILED:
      return 0;
    default:
      return BaseImState::ProcessEvent(message);
  }
}

// The two ends part here. The active end sends the empty SEND and stays in this state until
// HandleStartMediaResponse sees its answer, while the passive end is established as soon as the
// connection stands. A failed connection or a missing session closes the chat with TIMEOUT.
void IMSession::StartedState::HandleMsrpConnected(bool success) {
  IMS_LOG(2, "%s: session handle = %d, success = %d", METHOD_NAME, mSession->mSessionHandle,
          success ? 1 : 0);
  msrp::MsrpSession* msrp = mSession->mMsrpSession;
  if (!success || msrp == nullptr) {
    mSession->Close(ImError{ImError::TIMEOUT, -1}, ServiceUnavailable());
    return;
  }
  // The SENDs that follow ask for failure reports: the report waits depend on them.
  msrp->SetFailureReportOption(msrp::REPORT_OPTION_YES);
  if (mSession->mDialog && mSession->mDialog->IsMsrpClient()) {
    // The active end opens the session for the peer with an empty SEND (RFC 4975).
    mSession->mBodilessSendId = msrp->SendBodiless();
    // An empty id means that nothing was sent. No answer could ever arrive, so the chat is closed
    // now instead of waiting for the read timeout.
    if (mSession->mBodilessSendId.empty()) {
      IMS_LOG(1, "%s: bodiless SEND not sent", METHOD_NAME);
      mSession->Close(ImError{ImError::TIMEOUT, -1}, ServiceUnavailable());
    }
    return;
  }
  // Also reached without a dialog, which counts as the passive end.
  mSession->NotifyEstablished();
  mSession->TransitionTo(ESTABLISHED);
}

void IMSession::StartedState::HandleStartMediaResponse(msrp::MsrpIncomingResponse* response) {
  // The test for an empty stored id matters: without it, an answer with an empty id would equal an
  // id that was never set and would pass as ours.
  if (response == nullptr || mSession->mBodilessSendId.empty() ||
      response->GetMessageId() != mSession->mBodilessSendId) {
    IMS_LOG(1, "%s: something wrong with msrp response", METHOD_NAME);
    return;
  }
  if (response->GetStatus() != 200) {
    // The host gets the MSRP status, for example MSRP_ERROR with 403, whereas the BYE to the peer
    // carries the 503.
    mSession->Close(ImError{ImError::MSRP_ERROR, response->GetStatus()}, ServiceUnavailable());
    return;
  }
  mSession->TransitionTo(ESTABLISHED);
}

int IMSession::StartedState::ProcessSipRequest(resip::MethodTypes& method,
                                               std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return -1;
  switch (method) {
    case resip::CANCEL:
      // Our 200 went out before this state: the CANCEL changes nothing of the INVITE.
      mSession->OnCancelReceived(std::move(msg), true);
      return 0;
    case resip::BYE: {
      // The peer is answered first, then the host learns the reason, which is read from the same
      // message, so msg must live until both are done. No BYE of our own is outstanding, hence
      // CLOSED and not CLOSING.
      mSession->SendByeResp(msg.get());
      mSession->NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, ReasonHdr(msg.get()));
      mSession->TransitionTo(CLOSED);
      return 0;
    }
    case resip::ACK:
      // A retransmission of the ACK that brought the chat here.
      return 0;
    default: {
      IMS_LOG(2, "%s: Unhandled sip request method: %d", METHOD_NAME, static_cast<int>(method));
      // Answered, so that the peer's transaction does not run into its time-out.
      resip::SipMessage response;
      // Zero means that the 500 was built. Without a profile there is nothing to build it with,
      // and the request is only logged.
      if (mSession->mUserProfile &&
          mSession->mUserProfile->MakeResponse(response, *msg, 500, "") == 0) {
        mSession->SendSipMsg(response);
      }
      return 0;
    }
  }
}

int IMSession::StartedState::ProcessSipResponse(resip::MethodTypes& method,
                                                std::unique_ptr<resip::SipMessage> msg) {
  if (!msg) {
    IMS_LOG(1, "%s: SipMessage shouldn't be null", METHOD_NAME);
    return -1;
  }
  // Answers to other methods are consumed here without effect.
  if (method != resip::INVITE) return 0;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: INVITE response: %d", METHOD_NAME, status);
  // A retransmitted 2xx: our ACK was lost.
  if (status / 100 == 2) mSession->SendAck(true);
  return 0;
}
