#include "messaging/BaseIMSession.h"

#include <exception>
#include <thread>

#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpSession.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

int BaseIMSession::sCount = 0;

BaseIMSession::BaseIMSession(int handle, BaseManager* manager, ZelIms* root)
    : BaseSession(handle, manager, root) {
  mSessionHandle = ++sCount;
  mUserProfile = GetUserProfile();
  mManager = dynamic_cast<IMManager*>(manager);
}

BaseIMSession::~BaseIMSession() = default;

bool BaseIMSession::HandleEvent(EventMessage& message) {
  MsrpPortHolder::Scope ports(mMsrpPorts);
  IMS_LOG(2, "%s::%s(): %d", GetName(), "HandleEvent", message.GetWhat());
  return mStateMachine.ProcessEvent(message) == 0;
}

void BaseIMSession::CreateIncomingDialog(resip::SipMessage* invite) {
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  mDialog = ImDialog::CreateIncomingDialog(creator ? creator->GetIMSdpHelper() : nullptr, invite);
  IMS_LOG(2, "%s: SessionHandle = %d, Dialog ptr = %p", METHOD_NAME, mSessionHandle,
          static_cast<void*>(mDialog));
  if (mDialog) RegisterDialogHandler(mDialog);
}

void BaseIMSession::CreateOutgoingDialog(resip::SipMessage* invite, resip::SipMessage* response) {
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  mDialog = ImDialog::CreateOutgoingDialog(creator ? creator->GetIMSdpHelper() : nullptr, invite,
                                           response);
  if (response) mFinalResponse.reset(response->clone());
  IMS_LOG(2, "%s: SessionHandle = %d, Dialog ptr = %p", METHOD_NAME, mSessionHandle,
          static_cast<void*>(mDialog));
  if (mDialog) RegisterDialogHandler(mDialog);
}

void BaseIMSession::SendAck(bool newBranch) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  if (!creator || !mDialog || !mFinalResponse) {
    IMS_LOG(1, "%s: no creator, dialog or final response, no ACK", METHOD_NAME);
    return;
  }
  resip::SipMessage ack;
  if (creator->MakeInviteAck(&ack, mDialog, mFinalResponse.get(), newBranch) != 0) return;
  SendSipMsg(ack);
}

bool BaseIMSession::IsDedicatedBearerEnabled() {
  // A session without messaging manager (image share) never waits.
  if (mManager == nullptr) return true;
  const int port = mDialog ? static_cast<int>(mDialog->GetRemoteMsrpAddress().mPort) : 0;
  return mManager->IsDedicatedBearerEnabled(mUserProfile, port);
}

std::string BaseIMSession::RemoteFingerprint() {
  resip::SdpContents* remote = mDialog ? mDialog->GetRemoteSdp() : nullptr;
  if (remote == nullptr) return std::string();
  try {
    // A medium's values fall back on the session's own.
    const std::vector<std::string> values =
        ImHelper::GetAttributes(ImHelper::GetMedia(*remote, "message"), "fingerprint");
    if (!values.empty()) return values.front();
    const std::list<resip::Data>& session = remote->session().getValues("fingerprint");
    if (!session.empty()) return session.front().str();
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: remote SDP unreadable: %s", METHOD_NAME, e.what());
  }
  return std::string();
}

msrp::MsrpSession* BaseIMSession::NewMsrpSession(const std::string& receivePath, int64_t offset) {
  if (mDialog == nullptr || mUserProfile == nullptr) {
    IMS_LOG(1, "%s: no dialog or profile", METHOD_NAME);
    SendEventMessage(CreateEventMessage(this, IMManager::EVENT_MSRP_CONNECTED, nullptr, 0));
    return nullptr;
  }
  IMS_LOG(2, "%s: msrp transport=%s", METHOD_NAME, mUserProfile->mMsrpTransType.c_str());
  const bool tls = mUserProfile->mMsrpTransType == "MSRPoTLS";
  std::string fingerprint;
  if (tls) {
    fingerprint = RemoteFingerprint();
    // Without the peer's fingerprint (or our own TLS context) nothing authenticates the
    // peer: the connection counts as failed rather than open to anyone.
    if (fingerprint.empty() || mUserProfile->mSslContext == nullptr) {
      IMS_LOG(2, "%s: No fingerprint attribute in SDP", METHOD_NAME);
      SendEventMessage(CreateEventMessage(this, IMManager::EVENT_MSRP_CONNECTED, nullptr, 0));
      return nullptr;
    }
  }
  const int chunkSize =
      mUserProfile->mGlobalConfig ? mUserProfile->mGlobalConfig->mRcsConfig.mRcsInt1 : 0;
  auto* session = new msrp::MsrpSession(
      std::string("MSRP-") + mName, mDialog->GetLocalMsrpAddress(),
      mDialog->GetRemoteMsrpAddress(), mDialog->IsMsrpClient(), chunkSize, this, receivePath,
      offset, mUserProfile->mInterface);
  if (tls) session->setFingerprint(fingerprint);
  return session;
}

void BaseIMSession::StartMedia() {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  if (IsDedicatedBearerEnabled()) {
    RemoveEventMessage(this, EVENT_BEARER_WAIT_OVER);
    if (mMsrpSession) {
      IMS_LOG(1, "%s: msrp session already allocated", METHOD_NAME);
      return;
    }
    OpenMsrpSession();
    return;
  }
  IMS_LOG(2, "%s: dedicated bearer is not available - retry", METHOD_NAME);
  SendDelayedEventMessage(CreateEventMessage(this, IMManager::EVENT_START_MEDIA), BEARER_RETRY_MS);
  // The wait counts from the first failed try: a pending limit is not replaced.
  if (!hasDelayedEventMessages(this, EVENT_BEARER_WAIT_OVER)) {
    SendDelayedEventMessage(CreateEventMessage(this, EVENT_BEARER_WAIT_OVER), BEARER_WAIT_MS);
  }
}

void BaseIMSession::StartOfferTimer() {
  CancelOfferTimer();
  const int wait = mUserProfile && mUserProfile->mTimerC > 0
                       ? static_cast<int>(mUserProfile->mTimerC)
                       : DEFAULT_OFFER_WAIT_MS;
  mOfferTimerId = SendDelayedMessage(CreateEventMessage(this, EVENT_OFFER_UNANSWERED), wait);
}

void BaseIMSession::CancelOfferTimer() {
  if (mOfferTimerId == -1) return;
  CancelDelayedMessage(mOfferTimerId);
  mOfferTimerId = -1;
}

bool BaseIMSession::OfferTimerFired() {
  if (mOfferTimerId == -1) return false;
  mOfferTimerId = -1;
  return true;
}

void BaseIMSession::Release() {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  CancelOfferTimer();
  // One release worker only: the first one's end frees the session, and a second worker would
  // then start on freed memory.
  if (mReleaseStarted) {
    IMS_LOG(2, "%s: already releasing", METHOD_NAME);
    return;
  }
  mReleaseStarted = true;
  if (mDialog) {
    UnRegisterDialogHandler(mDialog);
    delete mDialog;
    mDialog = nullptr;
  }
  std::thread(&BaseIMSession::ReleaseWorker, this).detach();
}

void BaseIMSession::ReleaseWorker(BaseIMSession* session) {
  // Nothing may leave the worker. A close that failed half-way may leave MSRP threads that
  // still call this session: it is then kept, not freed under them.
  try {
    if (session->mMsrpSession) {
      session->mMsrpSession->Close();
      delete session->mMsrpSession;
      session->mMsrpSession = nullptr;
    }
    IMS_LOG(2, "%s: SessionHandle = %d, Dialog ptr = %p", METHOD_NAME, session->mSessionHandle,
            static_cast<void*>(session->mDialog));
    SendEventMessage(CreateEventMessage(session, IMManager::EVENT_RELEASE_DONE));
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: release of session %d failed, session kept: %s", METHOD_NAME,
            session->mSessionHandle, e.what());
  }
}

BaseIMSession::BaseState::~BaseState() = default;

int BaseIMSession::BaseState::ProcessEvent(EventMessage& message) {
  if (message.GetWhat() == TransactionUserHandler::EVENT_SIP_MESSAGE) return ProcessSipMessage(message);
  return -1;
}

void BaseIMSession::BaseState::Enter() { IMS_LOG(2, "%s::%s()", GetName(), "Enter"); }

void BaseIMSession::BaseState::Exit() { IMS_LOG(2, "%s::%s()", GetName(), "Exit"); }

int BaseIMSession::BaseState::ProcessSipRequest(resip::MethodTypes&,
                                                std::unique_ptr<resip::SipMessage>) {
  return 0;
}

int BaseIMSession::BaseState::ProcessSipResponse(resip::MethodTypes&,
                                                 std::unique_ptr<resip::SipMessage>) {
  return 0;
}

int BaseIMSession::BaseState::ProcessSipMessage(EventMessage& message) {
  if (message.GetWhat() != TransactionUserHandler::EVENT_SIP_MESSAGE) return -1;
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg) return -1;
  // A request in the session's dialog whose header does not parse is answered here, before
  // any state reads it; a response loses such headers. The request that sets the session up
  // (no dialog yet) is the set-up's, which reads each of its headers on its own.
  if (mOwner && (msg->isResponse() || mOwner->GetDialog() != nullptr) &&
      !mOwner->KeepReadable(*msg)) {
    return 0;
  }
  try {
    resip::MethodTypes method = msg->header(resip::h_CSeq).method();
    if (msg->isRequest()) return ProcessSipRequest(method, std::move(msg));
    if (msg->isResponse()) return ProcessSipResponse(method, std::move(msg));
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: unreadable CSeq: %s", METHOD_NAME, e.what());
  }
  return -1;
}
