// The file over MSRP: the MSRP session opened once the dialog stands, the media start of both
// started states, the transfer with its progress and completion, the session refresh and
// re-INVITE of an established dialog, and the end.
#include <sys/stat.h>

#include <algorithm>

#include "messaging/FTSession.h"
#include "messaging/FTSessionStates.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpReportRequest.h"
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

namespace {

constexpr const char* kMsrpOverTls = "MSRPoTLS";
constexpr int kMsrpSocketTimeoutSeconds = 60;

void LogEvent(const char* name, int handle, const EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", name, handle, message.GetWhat());
}

void LogSip(const char* name, int handle, resip::MethodTypes method) {
  IMS_LOG(2, "%s: session handle = %d, %s", name, handle, resip::getMethodName(method).c_str());
}

}  // namespace

void FTSession::TransferRange(const FtFileSelector& selector, int64_t* start, int64_t* end) {
  if (selector.mRangeStart >= 1 && selector.mRangeEnd >= selector.mRangeStart) {
    *start = selector.mRangeStart;
    *end = selector.mRangeEnd;
    return;
  }
  *start = 1;
  *end = selector.mSize;
}

void FTSession::OpenMsrpSession() {
  if (mDialog == nullptr || mUserProfile == nullptr) {
    IMS_LOG(1, "%s: no dialog or profile", METHOD_NAME);
    SendEventMessage(CreateEventMessage(this, IMManager::EVENT_MSRP_CONNECTED, nullptr, 0));
    return;
  }
  int64_t start = 0;
  int64_t end = 0;
  TransferRange(mFileSelector, &start, &end);
  mTransferred = 0;
  mTotal = end - start + 1;
  if (mTotal < 0) mTotal = 0;
  mMsrpSession = NewMsrpSession(mReceiveMode ? mReceivePath : std::string(), start - 1);
  if (mMsrpSession == nullptr) return;
  // A receiver takes the accepted range and no byte more.
  if (mReceiveMode) mMsrpSession->SetReceiveBound(mTotal);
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

void FTSession::StartFileTransfer() {
  IMS_LOG(2, "%s: FTId = %s", METHOD_NAME, mFileSelector.mTransferId.c_str());
  IMS_LOG(2, "%s: ContentType = %s", METHOD_NAME, mFileSelector.mFileType.c_str());
  IMS_LOG(2, "%s: File Name = %s", METHOD_NAME, mFileSelector.mFileName.c_str());
  IMS_LOG(2, "%s: File path = %s", METHOD_NAME, mFileSelector.mFilePath.c_str());
  IMS_LOG(2, "%s: start %d, end %d, size %d", METHOD_NAME, mFileSelector.mRangeStart,
          mFileSelector.mRangeEnd, mFileSelector.mSize);
  // The receiving side only waits: incoming chunks go to the file the MSRP session names.
  if (mReceiveMode) return;
  int64_t start = 0;
  int64_t end = 0;
  TransferRange(mFileSelector, &start, &end);
  // Exactly the requested bytes go out (RFC 5547): that length is what is counted.
  mTotal = end >= start ? end - start + 1 : 0;
  std::string id;
  if (mMsrpSession && mTotal > 0) {
    id = mMsrpSession->SendFile(mFileSelector.mFileType, mFileSelector.mFilePath, start - 1, end);
  }
  if (id.empty()) {
    // Nothing went out: the transfer ends as a failure once this state is entered.
    IMS_LOG(1, "%s: file not sent, the transfer ends", METHOD_NAME);
    SendEventMessage(CreateEventMessage(this, IMManager::EVENT_MSRP_SOCKET_FAILURE));
  }
}

void FTSession::HandleMsrpTransferProgress(msrp::MsrpSendRequestProgress* progress) {
  if (progress == nullptr || progress->GetMessageId() == mBodilessSendId) {
    IMS_LOG(2, "%s: Send progress is null or is related to a bodiless MSRP SEND", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: mSession->mTransferred: %lld, mSession->mTotal: %lld", METHOD_NAME,
          static_cast<long long>(mTransferred), static_cast<long long>(mTotal));
  const int64_t transferred = progress->GetProgress();
  // Whole percents only; a total of 0 has none to report.
  if (mTotal > 0 && transferred * 100 / mTotal > mTransferred * 100 / mTotal) {
    mTransferred = transferred;
    NotifyProgress(FtProgressNotify::TRANSFERRING, ImError{}, WarningHdr(nullptr),
                   MakeReasonHdr(-1, ""));
  } else {
    IMS_LOG(2, "%s: no need to Notify, reduce notification frequency", METHOD_NAME);
  }
  mTransferred = transferred;
}

void FTSession::HandleMsrpReceiveComplete(msrp::MsrpIncomingSendRequest* request) {
  if (request == nullptr) return;
  mTotal = request->GetTotal();
  mTransferred = request->GetTotal();
  NotifyProgress(FtProgressNotify::COMPLETED, ImError{}, WarningHdr(nullptr),
                 MakeReasonHdr(-1, ""));
}

void FTSession::HandleReinviteReceived(resip::SipMessage* invite) {
  if (invite == nullptr || mDialog == nullptr || mMsgCreator == nullptr) return;
  resip::SipMessage response;
  resip::SdpContents* local = mDialog->GetLocalSdp();
  if (local == nullptr) {
    // No session description to answer with: refused, not left to retransmit.
    IMS_LOG(1, "%s: no local SDP, re-INVITE refused", METHOD_NAME);
    if (mMsgCreator->MakeFtInviteResponse(&response, nullptr, invite, 488, WarningHdr(nullptr)) ==
        0)
      Send(response);
    return;
  }
  try {
    auto* offer = dynamic_cast<resip::SdpContents*>(GetContents(invite, "application", "sdp"));
    // A re-INVITE without SDP asks for an offer: the session's own SDP goes in the 200.
    if (offer != nullptr && ImHelper::GetMedia(*offer, "message").port() == 0) {
      for (resip::SdpContents::Session::Medium& medium : local->session().media()) {
        if (medium.name() == "message") {
          medium.setPort(0);
          break;
        }
      }
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: offer unreadable: %s", METHOD_NAME, e.what());
  }
  if (mMsgCreator->MakeFtInviteResponse(&response, mDialog, invite, 200, WarningHdr(nullptr)) == 0)
    Send(response);
}

void FTSession::SendUpdateResp(resip::SipMessage* update) {
  if (update == nullptr || mDialog == nullptr || mMsgCreator == nullptr) return;
  resip::SipMessage response;
  if (mMsgCreator->MakeSessionRefreshResponse(&response, mDialog, update, 200) != 0) return;
  // An UPDATE that offers SDP is answered with the session's own, unchanged (RFC 3311).
  try {
    if (GetContents(update, "application", "sdp") != nullptr && mDialog->GetLocalSdp()) {
      response.setContents(mDialog->GetLocalSdp());
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: offer unreadable: %s", METHOD_NAME, e.what());
  }
  Send(response);
}

void FTSession::HoldCancelRequest(Request* request) {
  if (mCancelRequest && mCancelRequest != request) {
    AnswerClose(mCancelRequest, CloseSessionResponse::REFUSED);
  }
  mCancelRequest = request;
}

// ---- Started (both directions)

int FTSession::StartedState::ProcessEvent(EventMessage& message) {
  switch (message.GetWhat()) {
    case IMManager::EVENT_START_MEDIA:
      mSession->StartMedia();
      return 0;
    case IMManager::EVENT_MSRP_SEND_COMPLETE:
      HandleStartMediaResponse(dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_CONNECTED:
      HandleMsrpConnected(message.GetArg() != 0);
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
    case BaseIMSession::EVENT_BEARER_WAIT_OVER:
      Close(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(503, "Service Unavailable"));
      return 0;
    default:
      return BaseFtState::ProcessEvent(message);
  }
}

void FTSession::StartedState::Close(ImError error, const ReasonHdr& reason) {
  mSession->NotifyClosed(error, MakeReasonHdr(-1, ""));
  mSession->SendBye(reason);
  mSession->TransitionTo(CLOSING);
}

void FTSession::StartedState::HandleMsrpConnected(bool connected) {
  if (!connected || mSession->mMsrpSession == nullptr) {
    Close(ImError{ImError::CONNECTION_FAILED, -1}, MakeReasonHdr(503, "Service Unavailable"));
    return;
  }
  mSession->mMsrpSession->SetFailureReportOption(msrp::REPORT_OPTION_YES);
  if (mSession->mDialog && mSession->mDialog->IsMsrpClient()) {
    // The active side opens the session for the peer with an empty SEND (RFC 4975).
    mSession->mBodilessSendId = mSession->mMsrpSession->SendBodiless();
    if (mSession->mBodilessSendId.empty()) {
      IMS_LOG(1, "%s: bodiless SEND not sent", METHOD_NAME);
      Close(ImError{ImError::CONNECTION_FAILED, -1}, MakeReasonHdr(503, "Service Unavailable"));
    }
    return;
  }
  SessionEstablishedNotify notify(SessionEstablishedNotify::FT_NOTIFY_ID, mSession->mSessionHandle,
                                  ImError{});
  mSession->OnNotify(&notify);
  mSession->TransitionTo(ESTABLISHED);
}

void FTSession::StartedState::HandleStartMediaResponse(msrp::MsrpIncomingResponse* response) {
  if (response == nullptr || response->GetMessageId() != mSession->mBodilessSendId) {
    IMS_LOG(1, "%s: MSRP response invalid or missing", METHOD_NAME);
    return;
  }
  if (response->GetStatus() != 200) {
    Close(ImError{ImError::MSRP_ERROR, response->GetStatus()},
          MakeReasonHdr(503, "Service Unavailable"));
    return;
  }
  SessionEstablishedNotify notify(SessionEstablishedNotify::FT_NOTIFY_ID, mSession->mSessionHandle,
                                  ImError{});
  mSession->OnNotify(&notify);
  mSession->TransitionTo(ESTABLISHED);
}

// ---- Established

void FTSession::EstablishedState::Close(FtProgressNotify::State state, ImError error,
                                        const ReasonHdr& reason) {
  mSession->NotifyProgress(state, error, WarningHdr(nullptr), MakeReasonHdr(-1, ""));
  mSession->SendBye(reason);
  mSession->TransitionTo(CLOSING);
}

int FTSession::EstablishedState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  switch (message.GetWhat()) {
    case IMManager::EVENT_MSRP_SEND_COMPLETE: {
      auto* response = dynamic_cast<msrp::MsrpIncomingResponse*>(message.GetPayload());
      if (response == nullptr) {
        IMS_LOG(1, "%s: something wrong with response", METHOD_NAME);
      } else if (response->GetStatus() != 200) {
        Close(FtProgressNotify::FAILED, ImError{ImError::MSRP_ERROR, response->GetStatus()},
              MakeReasonHdr(480, "interrupted"));
      } else if (response->GetMessageId() == mSession->mBodilessSendId) {
        IMS_LOG(2, "%s: Received a 200OK to an initial bodiless MSRP SEND. Ignoring.",
                METHOD_NAME);
      } else {
        // The peer has the whole file.
        mSession->mTransferred = mSession->mTotal;
        Close(FtProgressNotify::COMPLETED, ImError{}, MakeReasonHdr(200, "Call completed"));
      }
      return 0;
    }
    case IMManager::EVENT_MSRP_RECEIVE_COMPLETE:
      mSession->HandleMsrpReceiveComplete(
          dynamic_cast<msrp::MsrpIncomingSendRequest*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_TRANSFER_PROGRESS:
      mSession->HandleMsrpTransferProgress(
          dynamic_cast<msrp::MsrpSendRequestProgress*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
    case IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT:
    case IMManager::EVENT_MSRP_RESPONSE_TIMEOUT:
    case IMManager::EVENT_MSRP_RECEIVED_TOO_MUCH:
      Close(FtProgressNotify::FAILED, ImError{ImError::TIMEOUT, -1},
            MakeReasonHdr(503, "Service Unavailable"));
      return 0;
    case IMManager::EVENT_MSRP_CANCELED:
      if (mSession->mCancelRequest == nullptr) {
        IMS_LOG(2, "%s: mCancelRequest is NULL!!", METHOD_NAME);
        return 0;
      }
      // The held request is answered once the dialog has ended.
      mSession->SendBye(CancelReason(mSession->mCancelRequest));
      mSession->TransitionTo(CLOSING);
      return 0;
    case IMManager::EVENT_MSRP_REMOTE_CANCELED:
      if (mSession->mMsrpSession) mSession->mMsrpSession->Abort();
      return 0;
    case IMManager::EVENT_MSRP_REPORT_RECEIVED: {
      auto* report = dynamic_cast<msrp::MsrpReportRequest*>(message.GetPayload());
      if (report == nullptr) {
        IMS_LOG(1, "%s: something wrong with report", METHOD_NAME);
      } else if (report->GetStatus() == 413) {
        mSession->NotifyProgress(FtProgressNotify::FAILED, ImError{ImError::MSRP_ERROR, 413},
                                 WarningHdr(nullptr), MakeReasonHdr(-1, ""));
      } else if (report->GetStatus() != 200) {
        Close(FtProgressNotify::FAILED, ImError{ImError::MSRP_ERROR, report->GetStatus()},
              MakeReasonHdr(503, "Service Unavailable"));
      }
      return 0;
    }
    case IMManager::EVENT_CANCEL_FT_SESSION: {
      Request* request = dynamic_cast<Request*>(message.GetPayload());
      auto* cancel = request ? dynamic_cast<FtCancelSessionData*>(request->GetData()) : nullptr;
      if (cancel && cancel->mStatusCode == 408) {
        IMS_LOG(2, "%s: Rejecting session timeout in Established state!", METHOD_NAME);
        mSession->AnswerClose(request, CloseSessionResponse::REFUSED);
        return 0;
      }
      mSession->HoldCancelRequest(request);
      // The MSRP session reports the end of the aborted transfer with EVENT_MSRP_CANCELED.
      if (mSession->mMsrpSession) mSession->mMsrpSession->Abort();
      return 0;
    }
    case IMManager::EVENT_DEREGISTERED:
      Close(FtProgressNotify::FAILED, ImError{ImError::DEREGISTERED, -1},
            MakeReasonHdr(503, "Service Unavailable"));
      return 0;
    case IMManager::EVENT_REFRESH_TIMER:
      mSession->HandleRefreshTimer(message.GetArg() == 1);
      return 0;
    case IMManager::EVENT_RETRANSMISSION_TIMER:
      // A passive side may be connected to before the ACK of its 200 came.
      if (mSession->mWaitingAck) mSession->HandleRetransmissionTimer(message.GetArg());
      return 0;
    case IMManager::EVENT_RETRANSMISSION_MAX_TIMEOUT:
      if (mSession->mWaitingAck) mSession->HandleRetransmissionMaxTimeout(message.GetArg());
      return 0;
    default:
      return BaseFtState::ProcessEvent(message);
  }
}

void FTSession::EstablishedState::Enter() {
  BaseState::Enter();
  mSession->StartFileTransfer();
}

int FTSession::EstablishedState::ProcessSipRequest(resip::MethodTypes& method,
                                                   std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (!msg) return -1;
  switch (method) {
    case resip::UPDATE:
      mSession->HandleSessionExpireRequest(msg.get());
      mSession->SendUpdateResp(msg.get());
      return 0;
    case resip::INVITE:
      mSession->HandleReinviteReceived(msg.get());
      return 0;
    case resip::ACK:
      if (mSession->mWaitingAck) mSession->OnAckReceived();
      return 0;
    case resip::BYE: {
      if (mSession->mTotal != mSession->mTransferred) {
        IMS_LOG(2, "%s: BYE received before transfer completed, abort! progress = %lld, total = %lld",
                METHOD_NAME, static_cast<long long>(mSession->mTransferred),
                static_cast<long long>(mSession->mTotal));
        const ReasonHdr reason(msg.get());
        mSession->NotifyProgress(
            reason.mCause == 200 ? FtProgressNotify::ENDED : FtProgressNotify::FAILED,
            ImError{ImError::CLOSED_BY_PEER, -1}, WarningHdr(msg.get()), reason);
      }
      mSession->SendByeResponse(msg.get(), 200);
      mSession->TransitionTo(CLOSED);
      return 0;
    }
    default:
      return 0;
  }
}

int FTSession::EstablishedState::ProcessSipResponse(resip::MethodTypes& method,
                                                    std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (!msg) return -1;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  if (method == resip::INVITE && status / 100 == 2) {
    mSession->SendAck(true);  // a retransmitted 2xx: our ACK was lost
  } else if (method == resip::UPDATE && status >= 200) {
    if (status == 200) {
      mSession->HandleSessionExpireResponse(msg.get());
    } else {
      Close(FtProgressNotify::ENDED, ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
    }
  }
  return 0;
}
