#include "messaging/IMSession.h"

#include <cstdio>
#include <memory>

#include "messaging/CpimWrapper.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msrp/MsrpSession.h"
#include "msgcreator/HeaderReaders.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/SipBuilderParams.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/StringUtil.h"
#include "runtime/siputil/SipUtil.h"
#include "sdp/IMSdpCreator.h"
#include "sdp/MsrpSdpCommon.h"
#include "resip/stack/ExtensionHeader.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

// ---- States

class IMSession::InitialState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "InitialState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method,
                        std::unique_ptr<resip::SipMessage> msg) override;
};

class IMSession::UacStartingState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "UacStartingState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipResponse(resip::MethodTypes& method,
                         std::unique_ptr<resip::SipMessage> msg) override;
};

class IMSession::UasStartingState : public BaseImState {
 public:
  using BaseImState::BaseImState;
  const char* GetName() override { return "UasStartingState"; }
  void Enter() override;
  void Exit() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method,
                        std::unique_ptr<resip::SipMessage> msg) override;
  bool mAccepted = false;
};

// ---- Session

IMSession::IMSession(const std::string& sessionKey, int handle, const std::string& featureParam,
                     BaseManager* manager, ZelIms* root)
    : BaseIMSession(handle, manager, root), mSessionKey(sessionKey), mFeatureParam(featureParam) {
  std::snprintf(mName, sizeof(mName), "IMSession(%d-%s)", mSessionHandle,
                sessionKey.substr(0, 8).c_str());
  if (mUserProfile) mMsgCreator = mUserProfile->mIMMsgCreator;
  mStateMachine.AddState(INITIAL, new InitialState(this));
  mStateMachine.AddState(UAC_STARTING, new UacStartingState(this));
  mStateMachine.AddState(UAS_STARTING, new UasStartingState(this));
  mStateMachine.AddState(STARTED, MakeStartedState(this));
  mStateMachine.AddState(ESTABLISHED, NewEstablishedState());
  mStateMachine.AddState(CLOSING, NewClosingState());
  mStateMachine.AddState(CLOSED, NewClosedState());
  mStateMachine.SetInitialState(INITIAL);
}

IMSession::IMSession(int handle, BaseManager* manager, ZelIms* root)
    : IMSession("", handle, "", manager, root) {}

IMSession::~IMSession() {
  DropSessionWork();
  ResetSubscribeSession();
  for (EventMessage* message : mEarlyMsrpEvents) delete message;
  mEarlyMsrpEvents.clear();
  // Never released (the library's end): nothing else closes the MSRP session.
  if (mMsrpSession && !mReleasePending) {
    mMsrpSession->Close();
    delete mMsrpSession;
    mMsrpSession = nullptr;
  }
  // A chat deleted before its release (its manager's end, or the library's) still owns its
  // dialog.
  if (mDialog) {
    UnRegisterDialogHandler(mDialog);
    delete mDialog;
    mDialog = nullptr;
  }
}

int IMSession::GetStateKey() const {
  State* current = mStateMachine.GetCurrentState();
  for (int key = INITIAL; key <= CLOSED; ++key) {
    if (current != nullptr && mStateMachine.GetState(key) == current) return key;
  }
  return -1;
}

bool IMSession::HandleEvent(EventMessage& message) {
  if (mReleased) return false;
  MsrpPortHolder::Scope ports(mMsrpPorts);
  IMS_LOG(2, "%s::%s(): %d", GetName(), "HandleEvent", message.GetWhat());
  if (mStateMachine.ProcessEvent(message) == 0) return true;
  return RefuseEvent(message);
}

bool IMSession::RefuseEvent(EventMessage& message) {
  const int what = message.GetWhat();
  if (what == TransactionUserHandler::EVENT_SIP_MESSAGE) {
    std::unique_ptr<Object> payload = message.TakeOwnedPayload();
    std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
    if (msg && msg->isRequest() && mMsgCreator) {
      resip::SipMessage response;
      try {
        const int made = msg->method() == resip::INVITE
                             ? mMsgCreator->MakeImInviteResponse(&response, nullptr, msg.get(),
                                                                 503, "", WarningHdr(nullptr),
                                                                 nullptr)
                             : mMsgCreator->MakeMessageResponse(&response, msg.get(), 503);
        if (made == 0) SendSipMsg(response);
      } catch (const resip::BaseException& e) {
        IMS_LOG(1, "%s: request unreadable: %s", GetName(), e.what());
      }
      ReportReleased();
    }
    return true;
  }
  if (auto* request = dynamic_cast<Request*>(message.GetPayload())) {
    if (!AnswerRefused(request, what)) IgnoreUnknownEvent(mRoot, GetName(), message);
    // A session opened by the refused request does not stay behind.
    if (what == IMManager::EVENT_START_IM_SESSION || what == IMManager::EVENT_SEND_IM_SLM_MSG ||
        what == IMManager::EVENT_SEND_SLM_FILE) {
      ReportReleased();
    }
    return true;
  }
  if (what == IMManager::EVENT_DEREGISTERED) {
    ReportReleased();
    return true;
  }
  return BaseSession::HandleEvent(message);
}

void IMSession::RefuseInvite(resip::SipMessage* invite) {
  if (mMsgCreator == nullptr) return;
  resip::SipMessage response;
  try {
    if (mMsgCreator->MakeImInviteResponse(&response, nullptr, invite, 503, "",
                                          WarningHdr(nullptr), nullptr) == 0) {
      SendSipMsg(response);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: request unreadable: %s", GetName(), e.what());
  }
}

void IMSession::ReportReleased() {
  // While the release worker runs the session must stay: its end reports.
  if (mReleased || mReleasePending) return;
  mReleased = true;
  if (mManager == nullptr) return;
  SendEventMessage(
      CreateEventMessage(mManager, IMManager::EVENT_IM_SESSION_RELEASED, this, 0, true));
}

void IMSession::AnswerClose(Request* request) {
  if (request == nullptr) return;
  CloseSessionResponse response(request->GetReqId(), mSessionHandle,
                                ImError::CLOSED_BY_PEER);
  OnResponse(request, &response);
}

void IMSession::NotifyClosed(ImError error, const ReasonHdr& reason) {
  SessionClosedNotify notify(NOTIFY_SESSION_CLOSED, mSessionHandle, error, reason);
  OnNotify(&notify);
}

// ---- Outgoing set-up

int IMSession::StartSession(Request* request) {
  auto* data = request ? dynamic_cast<ImStartSessionData*>(request->GetData()) : nullptr;
  if (data == nullptr || data->mParam == nullptr || mMsgCreator == nullptr ||
      SendInvite(data) != 0) {
    // The host hears of a start that never left, and the session goes.
    IMS_LOG(1, "%s: INVITE not sent", METHOD_NAME);
    if (request) {
      StartSessionResponse response(request->GetReqId(), mSessionHandle,
                                    ImError{ImError::NOT_CARRIED_OUT, -1}, mSessionKey);
      OnResponse(request, &response);
    }
    TransitionTo(CLOSED);
    return 0;
  }
  TransitionTo(UAC_STARTING);
  StartSessionResponse response(request->GetReqId(), mSessionHandle, ImError{}, mSessionKey);
  OnResponse(request, &response);
  return 0;
}

int IMSession::SendInvite(ImStartSessionData* data) {
  const ImSessionParam& param = *data->mParam;
  // The session type says group chat; the other flag only marks a rejoin of one, which the
  // INVITE sends to the group's own URI instead of the factory.
  mIsConferenceSession = param.mSessionType != 0;
  mContributionId = param.mContributionId;
  mConversationId = param.mConversationId;
  mInReplyToContributionId = param.mInReplyToContributionId;
  mUserAlias = param.mAlias;
  mCloseAfterSetup = param.mCloseAfterSetup;
  if (!param.mAcceptContact.empty()) mFeatureParam = param.mAcceptContact;
  mInvite = std::make_unique<resip::SipMessage>();
  try {
    if (mMsgCreator->MakeInvite(mInvite.get(), data) != 0) return -1;
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: INVITE not built: %s", METHOD_NAME, e.what());
    return -1;
  }
  SendSipMsg(*mInvite);
  return 0;
}

void IMSession::SendCancel(bool newVia) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  if (!mInvite || mMsgCreator == nullptr) return;
  resip::SipMessage cancel;
  if (mMsgCreator->MakeCancel(&cancel, mInvite.get(), MakeReasonHdr(-1, ""), newVia) == 0) {
    SendSipMsg(cancel);
  }
}

void IMSession::SendBye(const ReasonHdr& reason) {
  if (mDialog == nullptr || mMsgCreator == nullptr) {
    IMS_LOG(1, "%s: Dialog is null!", METHOD_NAME);
    return;
  }
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (mMsgCreator->MakeBye(&bye, mDialog, reason) == 0) SendSipMsg(bye);
}

void IMSession::ProcessProvisionalResponse(resip::SipMessage* response) {
  const int status = response->header(resip::h_StatusLine).statusCode();
  SessionStartedNotify notify(NOTIFY_SESSION_PROGRESS, mSessionHandle,
                              ImError{ImError::PROVISIONAL, status}, RetryHdr(nullptr),
                              WarningHdr(nullptr));
  OnNotify(&notify);
}

int IMSession::Process200OkResponse(resip::SipMessage* response) {
  if (mDialog == nullptr) CreateOutgoingDialog(mInvite.get(), response);
  if (mDialog) mRemoteUri = mDialog->GetRemoteNameAddr().uri().toString().c_str();
  if (mUserProfile && msrpsdp::CemaEnabled(*mUserProfile) &&
      !ImHelper::IsMsrpCemaEnabled(mDialog ? mDialog->GetRemoteSdp() : nullptr)) {
    IMS_LOG(2, "%s: MSRP-CEMA not present in SDP answer", METHOD_NAME);
  }
  // An active peer connects once it has our ACK: the passive end listens before it leaves
  // (a chat that ends at once never listens).
  if (mDialog && !mDialog->IsMsrpClient() && !mCloseAfterSetup) StartMedia();
  SendAck(true);
  bool revoke = false;
  bool fallback = false;
  // A Contact that does not parse counts as none.
  if (const resip::NameAddr* first = resiputils::ReadHeader(*response, resip::h_Contacts)) {
    const resip::NameAddr& contact = *first;
    if (mIsConferenceSession) mConferenceUri = contact.uri().toString().c_str();
    revoke = contact.exists(resip::ExtensionParameter("+g.gsma.rcs.msgrevoke"));
    fallback = contact.exists(resip::ExtensionParameter("+g.gsma.rcs.msgfallback"));
  }
  const std::string display = response->exists(resip::h_To)
                                  ? response->header(resip::h_To).displayName().c_str()
                                  : "";
  IMS_LOG(2, "%s: displayName: %s", METHOD_NAME, ImsLogChecker(display).c_str());
  SessionStartedNotify notify(NOTIFY_SESSION_STARTED, mSessionHandle, ImError{},
                              RetryHdr(nullptr), WarningHdr(nullptr));
  notify.mStr1 = mConferenceUri;
  notify.mFlag1 = revoke;
  notify.mFlag2 = fallback;
  notify.mStr2 = display;
  OnNotify(&notify);
  if (mCloseAfterSetup) {
    // The host wanted the set-up only: the dialog ends at once, as a completed call.
    IMS_LOG(2, "%s: Sending Invte for BYE", METHOD_NAME);
    mCloseReason = MakeReasonHdr(200, "Call completed");
    SendBye(mCloseReason);
    NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, MakeReasonHdr(-1, ""));
    return 0;
  }
  HandleSessionExpireResponse(response);
  return 0;
}

void IMSession::ProcessErrorResponse(resip::SipMessage* response) {
  const int status = response->header(resip::h_StatusLine).statusCode();
  SessionStartedNotify notify(NOTIFY_SESSION_STARTED, mSessionHandle,
                              ImError{ImError::SIP_ERROR, status}, RetryHdr(response),
                              WarningHdr(response));
  OnNotify(&notify);
}

// ---- State handlers

int IMSession::BaseImState::ProcessEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_GROUP_CHAT_REFER_RETRY) {
    mSession->OnReferRetry(message.GetArg());
    return 0;
  }
  if (message.GetWhat() == IMManager::EVENT_DEREGISTERED) {
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  return BaseState::ProcessEvent(message);
}

int IMSession::InitialState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  if (message.GetWhat() == IMManager::EVENT_START_IM_SESSION) {
    return mSession->StartSession(dynamic_cast<Request*>(message.GetPayload()));
  }
  return BaseImState::ProcessEvent(message);
}

int IMSession::InitialState::ProcessSipRequest(resip::MethodTypes& method,
                                               std::unique_ptr<resip::SipMessage> msg) {
  if (!msg) return 0;
  if (method != resip::INVITE) {
    IMS_LOG(2, "%s: Unhandled sip request method: %d", METHOD_NAME, static_cast<int>(method));
    return 0;
  }
  mSession->OnInviteReceived(std::move(msg));
  return 0;
}

int IMSession::UacStartingState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  switch (message.GetWhat()) {
    case IMManager::EVENT_CLOSE_IM_SESSION:
      mSession->SendCancel(false);
      mSession->AnswerClose(dynamic_cast<Request*>(message.GetPayload()));
      mSession->TransitionTo(CLOSING);
      return 0;
    case IMManager::EVENT_CLOSE_IM_SESSION_INTERNAL:
      mSession->SendCancel(false);
      mSession->TransitionTo(CLOSING);
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      mSession->SendCancel(false);
      mSession->NotifyClosed(ImError{ImError::DEREGISTERED, -1}, MakeReasonHdr(-1, ""));
      mSession->TransitionTo(CLOSING);
      return 0;
    default:
      return BaseImState::ProcessEvent(message);
  }
}

int IMSession::UacStartingState::ProcessSipResponse(resip::MethodTypes& method,
                                                    std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) {
    IMS_LOG(1, "%s: SipMessage shouldn't be null", METHOD_NAME);
    return -1;
  }
  if (method != resip::INVITE) {
    IMS_LOG(2, "%s: Unhandled SipResponse method: %d", METHOD_NAME, static_cast<int>(method));
    return -1;
  }
  const int status = msg->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: INVITE response: %d", METHOD_NAME, status);
  if (status >= 100 && status <= 199) {
    mSession->ProcessProvisionalResponse(msg.get());
    return 0;
  }
  // Every final answer ends the wait: any 2xx sets the chat up (the peer waits for its ACK),
  // and any other, the stack's own codes included, ends it; nothing else would.
  if (status < 300) {
    mSession->Process200OkResponse(msg.get());
    mSession->TransitionTo(mSession->mCloseAfterSetup ? CLOSING : STARTED);
    return 0;
  }
  mSession->ProcessErrorResponse(msg.get());
  mSession->TransitionTo(CLOSED);
  return 0;
}

// ---- Incoming set-up

bool IMSession::SendInviteResponse(int status, const WarningHdr& warning,
                                   RequestAcceptImSession* accept) {
  auto stored = mSentResponses.find(status);
  if (stored != mSentResponses.end()) {
    IMS_LOG(2, "%s: SendInviteResponse : Retry %d message", METHOD_NAME, status);
    SendSipMsg(*stored->second);
    return true;
  }
  if (!mInvite || mMsgCreator == nullptr) return false;
  auto response = std::make_unique<resip::SipMessage>();
  try {
    if (mMsgCreator->MakeImInviteResponse(response.get(), mDialog, mInvite.get(), status,
                                          mFeatureParam, warning, accept) != 0) {
      return false;
    }
    // Refused for want of service: the INVITE is told why, as a CANCEL would have been.
    if (status == 503) {
      resip::Token reason("SIP");
      builderparams::AddParam(reason, "cause", "503", false);
      builderparams::AddParam(reason, "text", "Service Unavailable", true);
      response->header(resip::h_Reasons).push_back(reason);
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response not built: %s", METHOD_NAME, e.what());
    return false;
  }
  SendSipMsg(*response);
  mSentResponses[status] = std::move(response);
  return true;
}

namespace {

const char* const kDeferredService = "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.deferred";
// The user part of the store-and-forward server's identity.
const char* const kStoreAndForwardUser = "rcse-standfw";
const char* const kCpm = "CPM";
const char* const kUp10 = "UP_1.0";

std::string UriText(const resip::Uri& uri) { return uri.toString().c_str(); }

// A P-Asserted-Service of the request names that service.
bool AssertsService(const resip::SipMessage& msg, const char* service) {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("P-Asserted-Service");
  if (!msg.exists(header)) return false;
  for (const resip::StringCategory& value : msg.header(header)) {
    if (value.value() == resip::Data(service)) return true;
  }
  return false;
}

}  // namespace

void IMSession::OnInviteReceived(std::unique_ptr<resip::SipMessage> invite) {
  mInvite = std::move(invite);
  // Read only: the received INVITE stays as it came. Every header is read on its own, so a
  // damaged one costs its own field, not the chat.
  const resip::SipMessage& in = *mInvite;
  resip::NameAddr contact;
  bool hasContact = false;
  ImHelper::Guarded(mName, "Contact", [&] {
    if (!in.exists(resip::h_Contacts) || in.header(resip::h_Contacts).empty()) return;
    contact = in.header(resip::h_Contacts).front();
    contact.uri();  // a Contact that does not parse is none
    hasContact = true;
  });
  if (!hasContact) {
    // Without a Contact no dialog can be made: the INVITE is refused, not left to time out.
    IMS_LOG(2, "%s: contact is not exist", METHOD_NAME);
    if (mMsgCreator) {
      resip::SipMessage response;
      try {
        if (mMsgCreator->MakeImInviteResponse(&response, nullptr, mInvite.get(), 400,
                                              mFeatureParam, WarningHdr(nullptr),
                                              nullptr) == 0) {
          SendSipMsg(response);
        }
      } catch (const resip::BaseException& e) {
        IMS_LOG(1, "%s: response not built: %s", METHOD_NAME, e.what());
      }
    }
    TransitionTo(CLOSED);
    return;
  }
  CreateIncomingDialog(mInvite.get());
  SendInviteResponse(180, WarningHdr(nullptr), nullptr);

  auto header = [&](const resip::ExtensionHeader& name) {
    return std::string(resiputils::GetExtensionHeader(in, name).c_str());
  };
  ImSessionParam param;
  mContributionId = header(resiputils::h_ContributionID);
  mConversationId = header(resiputils::h_ConversationID);
  mInReplyToContributionId = header(resiputils::h_InReplyToContributionID);
  param.mSessionReplaces = header(resiputils::h_SessionReplaces);
  param.mAssociatedId = header(resip::ExtensionHeader("P-Associated-To"));
  if (param.mAssociatedId.empty()) IMS_LOG(2, "%s: P-Associated-To not present", METHOD_NAME);

  // A focus, or a list of who else is in it, makes a group chat.
  const std::vector<std::string> participants = ImHelper::GetParticipants(mInvite.get());
  mIsConferenceSession = contact.exists(resip::p_isFocus) || !participants.empty();
  IMS_LOG(2, "%s: mIsConferenceSession = %d", METHOD_NAME, mIsConferenceSession ? 1 : 0);

  // Held for us by the store-and-forward service: a CPM network says so in
  // P-Asserted-Service; a UP 1.0 or SIMPLE one by a Referred-By on a one-to-one chat.
  bool deferred = false;
  bool storeAndForward = false;
  if (mUserProfile) {
    const bool cpm = mUserProfile->mImTech == kCpm;
    if (cpm) {
      ImHelper::Guarded(mName, "P-Asserted-Service",
                        [&] { deferred = AssertsService(in, kDeferredService); });
    }
    if ((mUserProfile->mRcsProfileVersion == kUp10 || !cpm) && !mIsConferenceSession &&
        in.exists(resip::h_ReferredBy)) {
      deferred = true;
    }
  }
  ImHelper::Guarded(mName, "P-Asserted-Identity", [&] {
    if (!in.exists(resip::h_PAssertedIdentities) || in.header(resip::h_PAssertedIdentities).empty())
      return;
    storeAndForward = in.header(resip::h_PAssertedIdentities).front().uri().user() ==
                      resip::Data(kStoreAndForwardUser);
  });

  // A one-to-one chat this user opened from another device has the user as its peer.
  ImHelper::Guarded(mName, "the peer", [&] {
    mRemoteUri = mDialog && mDialog->IsForkedInvite() && !mIsConferenceSession
                     ? UriText(mDialog->GetLocalNameAddr().uri())
                     : UriText(resiputils::GetRemoteUri(mInvite.get()));
  });
  ImHelper::Guarded(mName, "the alias", [&] {
    mUserAlias = in.exists(resip::h_ReferredBy)
                     ? in.header(resip::h_ReferredBy).displayName().c_str()
                     : in.header(resip::h_From).displayName().c_str();
  });
  if (mIsConferenceSession) {
    mConferenceUri = UriText(contact.uri());
    param.mRecipients = participants;
  } else {
    ImHelper::Guarded(mName, "To", [&] {
      param.mRecipients.push_back(UriText(in.header(resip::h_To).uri()));
    });
  }
  ImHelper::Guarded(mName, "Subject", [&] {
    if (in.exists(resip::h_Subject)) param.mSubject = in.header(resip::h_Subject).value().c_str();
  });

  resip::SdpContents* remoteSdp = nullptr;
  ImHelper::Guarded(mName, "the SDP",
                    [&] { remoteSdp = mDialog ? mDialog->GetRemoteSdp() : nullptr; });
  if (IMSdpCreator* sdp = mMsgCreator ? mMsgCreator->GetIMSdpHelper() : nullptr) {
    if (remoteSdp) {
      param.mClosedGroupFlag = sdp->IsClosedChat(remoteSdp);
      param.mList1 = sdp->GetAcceptTypes(remoteSdp);
      param.mList2 = sdp->GetAcceptWrappedTypes(remoteSdp);
    }
  }
  if (mUserProfile && msrpsdp::CemaEnabled(*mUserProfile) &&
      !ImHelper::IsMsrpCemaEnabled(remoteSdp)) {
    IMS_LOG(2, "%s: MSRP-CEMA attribute missing in SDP, reject with 488", METHOD_NAME);
    SendInviteResponse(488, WarningHdr(nullptr), nullptr);
    // The host never heard of it; nothing of the peer's is to be waited for.
    TransitionTo(CLOSED);
    return;
  }

  std::string instance;
  if (contact.exists(resip::p_Instance)) {
    instance = contact.param(resip::p_Instance).c_str();
    IMS_LOG(2, "%s: +sip.instance parameter found(%s)", METHOD_NAME,
            ImsLogChecker(instance).c_str());
  }
  param.mRevokeSupported = contact.exists(resip::ExtensionParameter("+g.gsma.rcs.msgrevoke"));
  param.mFallbackSupported = contact.exists(resip::ExtensionParameter("+g.gsma.rcs.msgfallback"));

  param.mValue = mSessionHandle;
  param.mSessionType = mIsConferenceSession ? 1 : 0;
  param.mGroupFlag = mIsConferenceSession;
  param.mStr2 = mConferenceUri;
  param.mAlias = mUserAlias;
  param.mContributionId = mContributionId;
  param.mConversationId = mConversationId;
  param.mInReplyToContributionId = mInReplyToContributionId;
  param.mAcceptContact = mFeatureParam;
  param.mStr4 = mRemoteUri;
  param.mEnrichedCallFlag = !mFeatureParam.empty();
  const std::string msrpHost = mDialog ? mDialog->GetRemoteMsrpAddress().mHost : std::string();
  IncomingImChatNotification notify(mSessionHandle, &param, FirstMessage(instance), msrpHost,
                                    deferred, storeAndForward);
  OnNotify(&notify);
  TransitionTo(UAS_STARTING);
}

std::unique_ptr<ImMessage> IMSession::FirstMessage(const std::string& instance) {
  auto message = std::make_unique<ImMessage>();
  resip::Data text;
  bool found = false;
  ImHelper::Guarded(mName, "the first message", [&] {
    resip::Contents* part = ImHelper::GetContents(mInvite.get(), "message", "cpim");
    if (part == nullptr) return;
    text = part->getBodyData();
    found = true;
  });
  if (!found) return message;
  // As it came: a transfer encoding stays for the host to undo.
  const CpimWrapper cpim(text);
  message->mFrom = mRemoteUri;
  message->mBody.assign(cpim.GetBody().data(), cpim.GetBody().size());
  message->mContentType = cpim.Header("Content-type");
  message->mMessageId = cpim.Header("imdn.Message-ID");
  message->mDateTime = cpim.Header("DateTime");
  const std::string dispositions = ImHelper::DispositionText(cpim.GetNotifications());
  if (!dispositions.empty()) message->mHeaders["imdn.disposition-notification"] = dispositions;
  message->mStr1 = instance;
  message->mStr2 = resiputils::GetUri(cpim.Header("imdn.Original-To"));
  message->mStr3 = cpim.GetReliableMessage();
  message->mFlag1 = cpim.IsFtExtra();
  if (!IsCmccProfile()) return message;
  const resip::SipMessage& in = *mInvite;
  message->mSilenceSupported = Trim(cpim.Header("CMCCfeature.silenceSupported"), " ") == "true";
  ImHelper::Guarded(mName, "From",
                    [&] { message->mFrom = UriText(in.header(resip::h_From).uri()); });
  ImHelper::Guarded(mName, "To", [&] { message->mTo = UriText(in.header(resip::h_To).uri()); });
  ImHelper::Guarded(mName, "P-Asserted-Identity", [&] {
    if (in.exists(resip::h_PAssertedIdentities) &&
        !in.header(resip::h_PAssertedIdentities).empty()) {
      message->mStr5 = UriText(in.header(resip::h_PAssertedIdentities).front().uri());
    }
  });
  ImHelper::Guarded(mName, "the Request-URI",
                    [&] { message->mStr6 = UriText(in.header(resip::h_RequestLine).uri()); });
  IMS_LOG(2, "%s: mSender = %s", METHOD_NAME, ImsLogChecker(message->mFrom).c_str());
  IMS_LOG(2, "%s: mReceiver = %s", METHOD_NAME, ImsLogChecker(message->mTo).c_str());
  return message;
}

void IMSession::OnByeWhileStarting(std::unique_ptr<resip::SipMessage> bye, bool answered) {
  SendByeResp(bye.get());
  // A BYE ends the INVITE still unanswered (RFC 3261 section 15.1.2).
  if (!answered) SendInviteResponse(487, WarningHdr(nullptr), nullptr);
  // A host that closed or a deregistration was told already.
  if (!mByeAfterAck) {
    NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, ReasonHdr(bye.get()));
  }
  mByeAfterAck.reset();
  TransitionTo(CLOSED);
}

void IMSession::OnCancelReceived(std::unique_ptr<resip::SipMessage> cancel, bool answered) {
  if (mUserProfile) {
    resip::SipMessage ok;
    if (mUserProfile->MakeResponse(ok, *cancel, 200, "") == 0) SendSipMsg(ok);
  }
  // Once the INVITE has its 200 a CANCEL changes nothing of it.
  if (answered) return;
  NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, MakeReasonHdr(-1, ""));
  SendInviteResponse(487, WarningHdr(nullptr), nullptr);
  TransitionTo(CLOSED);
}

void IMSession::UasStartingState::Enter() {
  BaseImState::Enter();
  // Nothing else ends the offer if its CANCEL never comes: the host's answer is waited for
  // as long as the proxies wait for ours.
  mSession->StartOfferTimer();
}

void IMSession::UasStartingState::Exit() {
  mSession->CancelOfferTimer();
  BaseImState::Exit();
}

int IMSession::UasStartingState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case EVENT_OFFER_UNANSWERED:
      if (!mSession->OfferTimerFired() || mAccepted) return 0;
      IMS_LOG(1, "%s: offer not answered by the host in time", METHOD_NAME);
      mSession->SendInviteResponse(408, WarningHdr(nullptr), nullptr);
      mSession->NotifyClosed(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
      mSession->TransitionTo(CLOSED);
      return 0;
    case IMManager::EVENT_ACCEPT_IM_SESSION: {
      auto* accept = request ? dynamic_cast<RequestAcceptImSession*>(request->GetData()) : nullptr;
      // From here on the ACK is waited for, as long as our 200 is sent again.
      mSession->CancelOfferTimer();
      mSession->HandleSessionExpireRequest(mSession->mInvite.get());
      mSession->CancelRetransmissionTimer(200, true);
      mSession->mSentResponses.clear();
      if (accept) mSession->mUserAlias = accept->mUserAlias;
      if (!mSession->SendInviteResponse(200, WarningHdr(nullptr), accept)) {
        // No answer could be made (no MSRP port could be bound): the offer is refused, and
        // the host's accept ends the chat.
        IMS_LOG(1, "%s: no answer to the offer could be made", METHOD_NAME);
        mSession->SendInviteResponse(500, WarningHdr(nullptr), nullptr);
        if (request) {
          StartSessionResponse response(request->GetReqId(), mSession->mSessionHandle,
                                        ImError{ImError::NOT_CARRIED_OUT, -1}, "");
          mSession->OnResponse(request, &response);
        }
        mSession->NotifyClosed(ImError{ImError::SIP_ERROR, 500}, MakeReasonHdr(-1, ""));
        mSession->TransitionTo(CLOSED);
        return 0;
      }
      mAccepted = true;
      mSession->StartRetransmissionTimer(
          200, mSession->mUserProfile ? static_cast<int>(mSession->mUserProfile->mTimer1) : 500);
      // An active peer connects as soon as it has our 200, before its ACK reaches us.
      if (mSession->mDialog && !mSession->mDialog->IsMsrpClient()) mSession->StartMedia();
      if (request) {
        StartSessionResponse response(request->GetReqId(), mSession->mSessionHandle, ImError{},
                                      "");
        mSession->OnResponse(request, &response);
      }
      return 0;
    }
    case IMManager::EVENT_REJECT_IM_SESSION: {
      auto* reject = request ? dynamic_cast<RequestCloseImSession*>(request->GetData()) : nullptr;
      if (mAccepted) {
        // Our 200 is out: no error answer can follow it, so the dialog ends as on a close,
        // once the ACK is in.
        if (reject) {
          mSession->mCloseReason = MakeReasonHdr(reject->mReasonCause, reject->mReasonText);
        }
        mSession->AnswerClose(request);
        if (!mSession->mByeAfterAck) mSession->ByeAfterAck(mSession->GetCloseReason());
        return 0;
      }
      int status = reject ? reject->mReasonCause : 0;
      // Only a failure answers the INVITE: a 1xx or 2xx from the host would leave the peer
      // with a chat this side has closed.
      if (status < 300 || status > 699) {
        IMS_LOG(1, "%s: Missed response code! use 603 as default", METHOD_NAME);
        status = 603;
      }
      mSession->SendInviteResponse(status, WarningHdr(nullptr), nullptr);
      mSession->AnswerClose(request);
      mSession->TransitionTo(CLOSED);
      return 0;
    }
    case IMManager::EVENT_CLOSE_IM_SESSION: {
      auto* close = request ? dynamic_cast<RequestCloseImSession*>(request->GetData()) : nullptr;
      if (close) mSession->mCloseReason = MakeReasonHdr(close->mReasonCause, close->mReasonText);
      // Before the 200 the INVITE gets the answer a reject gives; after it the dialog ends
      // once the ACK is in.
      mSession->AnswerClose(request);
      if (mAccepted) {
        if (!mSession->mByeAfterAck) mSession->ByeAfterAck(mSession->GetCloseReason());
        return 0;
      }
      mSession->SendInviteResponse(603, WarningHdr(nullptr), nullptr);
      mSession->TransitionTo(CLOSED);
      return 0;
    }
    case IMManager::EVENT_MSRP_SEND_COMPLETE:
    case IMManager::EVENT_MSRP_RECEIVE_COMPLETE:
    case IMManager::EVENT_MSRP_CONNECTED:
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
    case IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT:
      if (!mAccepted) return BaseImState::ProcessEvent(message);
      mSession->KeepEarlyMsrpEvent(message);
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      mSession->mCloseReason = MakeReasonHdr(503, "Service Unavailable");
      if (mAccepted && mSession->mByeAfterAck) {
        // Closed already and waiting for the ACK: with the registration gone, no more waits.
        mSession->CancelRetransmissionTimer(200, true);
        mSession->SendBye(*mSession->mByeAfterAck);
        mSession->mByeAfterAck.reset();
        mSession->TransitionTo(CLOSING);
        return 0;
      }
      mSession->NotifyClosed(ImError{ImError::DEREGISTERED, -1}, MakeReasonHdr(-1, ""));
      if (mAccepted) {
        mSession->ByeAfterAck(mSession->GetCloseReason());
        return 0;
      }
      // A UAS cannot cancel: the INVITE is answered instead.
      mSession->SendInviteResponse(503, WarningHdr(nullptr), nullptr);
      mSession->TransitionTo(CLOSED);
      return 0;
    case IMManager::EVENT_SEND_NOTI_STATUS:
      mSession->SendImdnMessage(request);
      return 0;
    case IMManager::EVENT_RETRANSMISSION_TIMER:
      if (mAccepted) mSession->HandleRetransmissionTimer(message.GetArg());
      return 0;
    case IMManager::EVENT_RETRANSMISSION_MAX_TIMEOUT:
      if (mAccepted) mSession->HandleRetransmissionMaxTimeout(message.GetArg());
      return 0;
    default:
      return BaseImState::ProcessEvent(message);
  }
}

int IMSession::UasStartingState::ProcessSipRequest(resip::MethodTypes& method,
                                                   std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return 0;
  switch (method) {
    case resip::ACK:
      if (!mAccepted) {
        IMS_LOG(2, "%s: no 200 response sent, skip this ACK", METHOD_NAME);
        return 0;
      }
      mSession->OnAckOfOk();
      return 0;
    case resip::CANCEL:
      mSession->OnCancelReceived(std::move(msg), mAccepted);
      return 0;
    case resip::BYE:
      mSession->OnByeWhileStarting(std::move(msg), mAccepted);
      return 0;
    default:
      IMS_LOG(2, "%s: Unhandled sip request method: %d", METHOD_NAME, static_cast<int>(method));
      return 0;
  }
}
