// Large-message mode out: the INVITE with its MSRP offer, the ACK, the MSRP connection, the
// CPIM message written into a temporary file and sent with one MSRP SEND, and the BYE. The
// session operations of this file serve the incoming direction too.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messaging/CpimWrapper.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "messaging/SlmIMSession.h"
#include "messaging/SlmIMSessionStates.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "msrp/MsrpSession.h"
#include "msrp/MsrpSocketConfig.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "ua/GlobalConfig.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

using namespace slm;

namespace {

constexpr const char* kMsrpOverTls = "MSRPoTLS";
constexpr int kMsrpSocketTimeoutSeconds = 60;
constexpr const char* kCpimType = "message/cpim";

}  // namespace

// ---- session operations ---------------------------------------------------------------------

template <class Request>
int SlmIMSession::SendLargeInvite(Request* request) {
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  auto invite = std::make_unique<resip::SipMessage>();
  int made = -1;
  try {
    made = creator && request ? creator->MakeInvite(invite.get(), request) : -1;
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: INVITE not made: %s", METHOD_NAME, e.what());
  }
  if (made != 0) return -1;
  mInvite = std::move(invite);
  SendSipMsg(*mInvite);
  return 0;
}

int SlmIMSession::SendInvite(RequestSlmSendFile* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  return SendLargeInvite(request);
}

int SlmIMSession::SendInvite(RequestSendImSlmMessage* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  return SendLargeInvite(request);
}

void SlmIMSession::StartMedia(const std::string& path) {
  mReceivePath = path;
  BaseIMSession::StartMedia();
}

void SlmIMSession::OpenMsrpSession() {
  mMsrpSession = NewMsrpSession(mReceivePath, 0);
  if (mMsrpSession == nullptr) return;
  msrp::MsrpSocketConfig config;
  config.mReceiveTimeout = kMsrpSocketTimeoutSeconds;
  config.mSendTimeout = kMsrpSocketTimeoutSeconds;
  config.mMss = mUserProfile->mMss;
  config.mNetworkId = mUserProfile->mNetId;
  config.mTcpNoDelay = false;
  config.mTlsContext =
      mUserProfile->mMsrpTransType == kMsrpOverTls ? mUserProfile->mSslContext : nullptr;
  mMsrpSession->Open(config);
}

void SlmIMSession::HandleMsrpConnected() {
  if (mMsrpSession == nullptr) {
    SendEventMessage(CreateEventMessage(this, IMManager::EVENT_MSRP_CONNECTED, nullptr, 0));
    return;
  }
  mMsrpSession->SetFailureReportOption(msrp::REPORT_OPTION_YES);
  if (mDialog == nullptr || !mDialog->IsMsrpClient()) {
    SendEventMessage(CreateEventMessage(this, IMManager::EVENT_START_MSRP_TRANSFER));
    return;
  }
  // The active side opens the session for the peer with an empty SEND (RFC 4975).
  mBodilessSendId = mMsrpSession->SendBodiless();
  if (mBodilessSendId.empty()) {
    IMS_LOG(1, "%s: bodiless SEND not sent", METHOD_NAME);
    SendEventMessage(CreateEventMessage(this, IMManager::EVENT_MSRP_CONNECTED, nullptr, 0));
  }
}

void SlmIMSession::SendBye(const ReasonHdr& reason) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  if (mDialog == nullptr || creator == nullptr) {
    IMS_LOG(2, "%s: Dialog is not created.", METHOD_NAME);
    return;
  }
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (creator->MakeBye(&bye, mDialog, reason) == 0) SendSipMsg(bye);
}

void SlmIMSession::SendByeResp(resip::SipMessage* bye) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  if (creator == nullptr || bye == nullptr) return;
  resip::SipMessage response;
  if (creator->MakeByeResponse(&response, bye, 200) == 0) SendSipMsg(response);
}

void SlmIMSession::SendCancel() {
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  if (creator == nullptr || !mInvite) return;
  resip::SipMessage cancel;
  if (creator->MakeCancel(&cancel, mInvite.get(), NoReason(), false) == 0) SendSipMsg(cancel);
}

// ---- both outgoing states -------------------------------------------------------------------

void SlmIMSession::LMMOutboundState::Enter() {
  BaseState::Enter();
  mPhase = INVITE_SENT;
}

int SlmIMSession::LMMOutboundState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  switch (message.GetWhat()) {
    case IMManager::EVENT_SEND_IM_SLM_MSG:
    case IMManager::EVENT_SEND_SLM_FILE:
      HandleStartSession(message.GetPayload());
      return 0;
    case IMManager::EVENT_START_MEDIA:
      mSession->StartMedia(std::string());
      return 0;
    case IMManager::EVENT_START_MSRP_TRANSFER:
      if (HandleSendMessage() != 0) Close(Error(kMediaFailed), NoReason());
      return 0;
    case IMManager::EVENT_MSRP_SEND_COMPLETE: {
      auto* response = dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload());
      if (response == nullptr) {
        IMS_LOG(1, "%s: something wrong with response!", GetName());
        return 0;
      }
      if (response->GetMessageId() == mSession->mBodilessSendId) {
        if (response->GetStatus() != 200) {
          Close(Error(kMsrpError, response->GetStatus()), NoReason());
        } else {
          SendEventMessage(CreateEventMessage(mSession, IMManager::EVENT_START_MSRP_TRANSFER));
        }
        return 0;
      }
      HandleSendCompleted(response);
      mSession->SendBye(NoReason());
      mSession->TransitionTo(CLOSING);
      return 0;
    }
    case IMManager::EVENT_MSRP_TRANSFER_PROGRESS:
      HandleProgress(dynamic_cast<msrp::MsrpSendRequestProgress*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_CONNECTED:
      if (message.GetArg() != 0) {
        mSession->HandleMsrpConnected();
      } else {
        Close(Error(kMediaFailed), NoReason());
      }
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
    case IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT:
    case IMManager::EVENT_MSRP_RESPONSE_TIMEOUT:
      Close(Error(kMediaFailed), Unavailable());
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      Close(Error(kDeregistered), Unavailable());
      return 0;
    case BaseIMSession::EVENT_BEARER_WAIT_OVER:
      Close(Error(kMediaFailed), NoReason());
      return 0;
    default:
      return BaseSlmState::ProcessEvent(message);
  }
}

void SlmIMSession::LMMOutboundState::HandleProgress(msrp::MsrpSendRequestProgress* progress) {
  if (progress == nullptr) {
    IMS_LOG(1, "%s: something wrong with response!", GetName());
    return;
  }
  // The empty SEND that opens the session carries no bytes of the message.
  if (progress->GetMessageId() == mSession->mBodilessSendId) return;
  FtProgressNotify notify(FtProgressNotify::SLM_NOTIFY_ID, mSession->mSessionHandle,
                          FtProgressNotify::TRANSFERRING, Error(kSuccess),
                          ImHelper::HostInt(progress->GetTotal()),
                          ImHelper::HostInt(progress->GetProgress()), NoWarning(), NoReason());
  mSession->OnNotify(&notify);
}

void SlmIMSession::LMMOutboundState::Close(const ImError& error, const ReasonHdr& reason) {
  if (mPhase != INVITE_SENT) {
    mSession->SendBye(reason);
    mSession->TransitionTo(CLOSING);
  } else {
    mSession->SendCancel();
    mSession->TransitionTo(CLOSED);
  }
  NotifySessionClosed(error, nullptr);
}

int SlmIMSession::LMMOutboundState::ProcessSipRequest(resip::MethodTypes& method,
                                                      std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method != resip::BYE) {
    IMS_LOG(2, "%s: Unsupported method!", GetName());
    return 0;
  }
  IMS_LOG(2, "%s: BYE received.", GetName());
  NotifySessionClosed(Error(kClosedByPeer), nullptr);
  mSession->SendByeResp(msg.get());
  mSession->TransitionTo(CLOSED);
  return 0;
}

int SlmIMSession::LMMOutboundState::ProcessSipResponse(resip::MethodTypes& method,
                                                       std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method != resip::INVITE) return 0;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: response = %d", GetName(), status);
  if (status < 200) return 0;
  if (status == 200 || status == 202) {
    if (mPhase == INVITE_SENT) {
      HandleSessionStarted(msg.get());
    } else {
      mSession->SendAck(true);  // a retransmitted 2xx: our ACK was lost
    }
    return 0;
  }
  if (mPhase == INVITE_SENT) NotifySessionClosed(Error(kSipError, status), msg.get());
  return 0;
}

void SlmIMSession::LMMOutboundState::HandleSessionStarted(resip::SipMessage* response) {
  IMS_LOG(2, "%s: session handle = %d", GetName(), mSession->mSessionHandle);
  mSession->CreateOutgoingDialog(mSession->mInvite.get(), response);
  mSession->SendAck(true);
  mPhase = SESSION_STARTED;
  mSession->StartMedia(std::string());
}

void SlmIMSession::LMMOutboundState::Exit() {
  BaseState::Exit();
  if (!mTempPath.empty()) {
    if (unlink(mTempPath.c_str()) != 0 && errno != ENOENT) {
      IMS_LOG(1, "%s: Cannot remove temp file! %s", GetName(), std::strerror(errno));
    }
    mTempPath.clear();
  }
}

int SlmIMSession::LMMOutboundState::OpenTempFile() {
  mTempPath = mSession->GenerateTempFileName();
  if (mTempPath.empty()) {
    IMS_LOG(1, "%s: problem with generating temp filepath!", GetName());
    return -1;
  }
  const int fd = CreateNewFile(mTempPath);
  if (fd < 0) {
    IMS_LOG(1, "%s: temp file not made: %s", GetName(), std::strerror(errno));
    mTempPath.clear();
  }
  return fd;
}

std::string SlmIMSession::LMMOutboundState::Sender(const FtSessionParam& param) {
  if (!param.mAssociatedId.empty()) return param.mAssociatedId;
  return mSession->mDialog ? UriText(mSession->mDialog->GetLocalNameAddr().uri()) : std::string();
}

std::string SlmIMSession::LMMOutboundState::Recipient() {
  return mSession->mDialog ? UriText(mSession->mDialog->GetRemoteNameAddr().uri()) : std::string();
}

// ---- outgoing file --------------------------------------------------------------------------

int SlmIMSession::LMMOutboundFileState::FileSize() const {
  return mCopy ? ImHelper::HostInt(mCopy->mFileSize) : 0;
}

void SlmIMSession::LMMOutboundFileState::Notify(int state, const ImError& error, int transferred,
                                                const WarningHdr& warning) {
  FtProgressNotify notify(FtProgressNotify::SLM_NOTIFY_ID, mSession->mSessionHandle,
                          static_cast<FtProgressNotify::State>(state), error, FileSize(),
                          transferred, warning, NoReason());
  mSession->OnNotify(&notify);
}

void SlmIMSession::LMMOutboundFileState::AnswerCancel(Request* request, int result) {
  if (request == nullptr) return;
  auto* data = RecordOf<RequestCloseImSession>(request);
  CloseSessionResponse response(request->GetReqId(), data ? data->mSessionId : 0, result);
  mSession->OnResponse(request, &response);
}

void SlmIMSession::LMMOutboundFileState::HandleStartSession(Object*) {
  Request* request = mSession->mRequest;
  auto* record = RecordOf<RequestSlmSendFile>(request);
  if (request == nullptr || record == nullptr) return;
  mCopy = std::make_unique<RequestSlmSendFile>(*record);
  mSession->mRequest = nullptr;
  const bool sent = mSession->SendInvite(mCopy.get()) == 0;
  // Success means the INVITE went out; the outcome follows as progress records.
  ResponseSlmSendFile response(request->GetReqId(), mCopy->mMessageId,
                               sent ? Error(kSuccess) : Error(kSipError),
                               sent ? mSession->mSessionHandle : 0, NoRetry(), NoWarning());
  mSession->OnResponse(request, &response);
  if (!sent) mSession->TransitionTo(CLOSED);
}

int SlmIMSession::LMMOutboundFileState::HandleSendMessage() {
  IMS_LOG(2, "%s: session handle = %d", GetName(), mSession->mSessionHandle);
  if (!mCopy || mSession->mMsrpSession == nullptr) return -1;
  const int out = OpenTempFile();
  if (out < 0) return -1;
  CpimWrapper cpim(mCopy.get(), Sender(mCopy->mParam), Recipient());
  cpim.mProfile = mSession->mUserProfile;
  bool ok = cpim.IsEncodable();
  if (ok) {
    const resip::Data headers = cpim.EncodeHeaders();
    ok = WriteAll(out, headers.data(), headers.size());
  }
  const int in = ok ? open(mCopy->mPayload.mStr2.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  IMS_LOG(2, "%s: source file = %s, fd = %d, errno = %d", GetName(), mCopy->mPayload.mStr2.c_str(),
          in, in < 0 ? errno : 0);
  if (in < 0) ok = false;
  struct stat st {};
  if (ok && fstat(in, &st) != 0) ok = false;
  off_t copied = 0;
  if (ok) {
    // Copied by the kernel, straight behind the headers.
    while (copied < st.st_size) {
      const ssize_t n = sendfile(out, in, nullptr, static_cast<size_t>(st.st_size - copied));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      copied += n;
    }
    IMS_LOG(2, "%s: source file size = %d, copied = %d", GetName(), static_cast<int>(st.st_size),
            static_cast<int>(copied));
    // A short copy would send a cut file as complete.
    if (copied != st.st_size) ok = false;
  }
  if (in >= 0) close(in);
  if (close(out) != 0) ok = false;
  if (!ok) {
    IMS_LOG(1, "%s: CPIM file not made", GetName());
    return -1;
  }
  if (mSession->mMsrpSession->SendFile(kCpimType, mTempPath, 0).empty()) return -1;
  mPhase = TRANSFERRING;
  return 0;
}

void SlmIMSession::LMMOutboundFileState::HandleSendCompleted(msrp::MsrpIncomingResponse* response) {
  if (response->GetStatus() == 200) {
    Notify(FtProgressNotify::COMPLETED, Error(kSuccess), FileSize(), NoWarning());
  } else {
    Notify(FtProgressNotify::FAILED, Error(kMsrpError, response->GetStatus()), 0, NoWarning());
  }
}

void SlmIMSession::LMMOutboundFileState::NotifySessionClosed(const ImError& error,
                                                             resip::SipMessage* response) {
  if (response && error.mType == kSipError) {
    Notify(FtProgressNotify::ENDED, Error(kSipError, response->header(resip::h_StatusLine).statusCode()),
           0, WarningHdr(response));
  } else {
    Notify(FtProgressNotify::FAILED, error, 0, NoWarning());
  }
  mSession->TransitionTo(CLOSED);
}

void SlmIMSession::LMMOutboundFileState::HandleCancelSession(Request* request) {
  switch (mPhase) {
    case INVITE_SENT:
      mSession->SendCancel();
      mSession->TransitionTo(CLOSED);
      AnswerCancel(request, CloseSessionResponse::ACCEPTED);
      return;
    case SESSION_STARTED:
      mSession->SendBye(NoReason());
      mSession->TransitionTo(CLOSING);
      AnswerCancel(request, CloseSessionResponse::ACCEPTED);
      return;
    case TRANSFERRING:
      if (mPendingCancel && mPendingCancel != request) AnswerCancel(mPendingCancel, kNotCarriedOut);
      mPendingCancel = request;
      // The MSRP session reports the end of the aborted transfer with event 205.
      if (mSession->mMsrpSession) mSession->mMsrpSession->Abort();
      return;
    default:
      AnswerCancel(request, CloseSessionResponse::ACCEPTED);
      return;
  }
}

void SlmIMSession::LMMOutboundFileState::HandleMsrpCanceled() {
  if (mPendingCancel == nullptr) return;
  AnswerCancel(mPendingCancel, CloseSessionResponse::ACCEPTED);
  mPendingCancel = nullptr;
  mSession->SendBye(NoReason());
  mSession->TransitionTo(CLOSING);
}

void SlmIMSession::LMMOutboundFileState::Exit() {
  LMMOutboundState::Exit();
  mCopy.reset();
  if (mPendingCancel) {
    AnswerCancel(mPendingCancel, kNotCarriedOut);
    mPendingCancel = nullptr;
  }
}

// ---- outgoing text --------------------------------------------------------------------------

void SlmIMSession::LMMOutboundMessageState::Answer(const ImError& error, const RetryHdr& retry,
                                                   const WarningHdr& warning) {
  Request* request = mSession->mRequest;
  if (request == nullptr) return;
  mSession->mRequest = nullptr;
  std::string id = mCopy ? mCopy->mMessage.mMessageId : std::string();
  if (id.empty()) {
    auto* record = RecordOf<RequestSendImSlmMessage>(request);
    if (record) id = record->mMessage.mMessageId;
  }
  SendImSlmMessageResponse response(request->GetReqId(), id, error, retry, warning);
  mSession->OnResponse(request, &response);
}

void SlmIMSession::LMMOutboundMessageState::HandleStartSession(Object*) {
  auto* record = RecordOf<RequestSendImSlmMessage>(mSession->mRequest);
  if (record == nullptr) return;
  mCopy = std::make_unique<RequestSendImSlmMessage>(*record);
  if (mSession->SendInvite(mCopy.get()) != 0) {
    // Nothing went out: the host hears it now rather than never.
    Answer(Error(kSipError), NoRetry(), NoWarning());
    mSession->TransitionTo(CLOSED);
  }
}

int SlmIMSession::LMMOutboundMessageState::HandleSendMessage() {
  IMS_LOG(2, "%s: session handle = %d", GetName(), mSession->mSessionHandle);
  if (!mCopy || mSession->mMsrpSession == nullptr) return -1;
  const int out = OpenTempFile();
  if (out < 0) return -1;
  CpimWrapper cpim(mCopy.get(), Sender(mCopy->mParam), Recipient());
  cpim.mProfile = mSession->mUserProfile;
  bool ok = cpim.IsEncodable();
  if (ok) {
    const resip::Data& contents = cpim.EncodeContents();
    ok = WriteAll(out, contents.data(), contents.size());
  }
  if (close(out) != 0) ok = false;
  if (!ok) {
    IMS_LOG(1, "%s: CPIM file not made", GetName());
    return -1;
  }
  return mSession->mMsrpSession->SendFile(kCpimType, mTempPath, 0).empty() ? -1 : 0;
}

void SlmIMSession::LMMOutboundMessageState::HandleSendCompleted(
    msrp::MsrpIncomingResponse* response) {
  const int status = response->GetStatus();
  Answer(status == 200 ? Error(kSuccess, status) : Error(kMsrpError, status), NoRetry(),
         NoWarning());
}

void SlmIMSession::LMMOutboundMessageState::NotifySessionClosed(const ImError& error,
                                                                resip::SipMessage* response) {
  if (response && error.mType == kSipError) {
    Answer(Error(kSipError, response->header(resip::h_StatusLine).statusCode()), RetryHdr(response),
           WarningHdr(response));
  } else {
    Answer(error, NoRetry(), NoWarning());
  }
  mSession->TransitionTo(CLOSED);
}

void SlmIMSession::LMMOutboundMessageState::Exit() {
  LMMOutboundState::Exit();
  // Every way out has answered the host; one that did not still must.
  Answer(Error(kMediaFailed), NoRetry(), NoWarning());
  mCopy.reset();
}
