// A file transfer the host asks for: the multipart INVITE (SDP offer, CPIM envelope, spam
// report, thumbnail, recipient list), the answer to the host, and the INVITE's responses up
// to the start of the media.
#include <sys/stat.h>

#include <fstream>

#include "messaging/CpimWrapper.h"
#include "messaging/FTSession.h"
#include "messaging/FTSessionStates.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "sdp/FTSdpCreator.h"
#include "sdp/IMSdpCreator.h"
#include "sdp/MsrpSdpCommon.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int kMnoChinaMobile = 9;

}  // namespace

std::unique_ptr<resip::Contents> FTSession::MakeThumbnailContents(const std::string& id,
                                                                  const FtPayload& payload) {
  const std::string& path = payload.mStr5;
  const std::string& type = payload.mStr6;
  const int size = payload.mInt4;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const long long length = file ? static_cast<long long>(file.tellg()) : -1;
  if (length < size || size < 0) {
    IMS_LOG(1, "%s: whole length(%d) < size(%d)", METHOD_NAME, static_cast<int>(length), size);
    return nullptr;
  }
  const size_t slash = type.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= type.size()) {
    IMS_LOG(1, "%s: Invalid content type %s", METHOD_NAME, type.c_str());
    return nullptr;
  }
  mThumbnailBuffer.reset(new char[static_cast<size_t>(size) + 1]);
  file.seekg(0);
  file.read(mThumbnailBuffer.get(), size);
  if (file.gcount() != size) {
    IMS_LOG(1, "%s: whole length(%d) < size(%d)", METHOD_NAME, static_cast<int>(file.gcount()),
            size);
    mThumbnailBuffer.reset();
    return nullptr;
  }
  auto part = std::make_unique<resip::GenericContents>(
      resip::Data(mThumbnailBuffer.get(), static_cast<size_t>(size)),
      resip::Mime(resip::Data(type.substr(0, slash)), resip::Data(type.substr(slash + 1))));
  part->header(resip::h_ContentDisposition) = resip::Token(resip::Data("icon"));
  part->header(resip::h_ContentTransferEncoding) = resip::StringCategory(resip::Data("binary"));
  part->header(resip::h_ContentLength) = resip::StringCategory(resip::Data(std::to_string(size)));
  part->header(resip::h_ContentID) = resip::Token(resip::Data(id));
  return part;
}

int FTSession::StartSession(Request* request) {
  auto* data = request ? dynamic_cast<FtStartSessionData*>(request->GetData()) : nullptr;
  mRequest = request;
  if (data == nullptr || data->mParam == nullptr || data->mPayload == nullptr ||
      mMsgCreator == nullptr || mMsgCreator->GetFTSdpHelper() == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    return FailStart(request);
  }
  mOutgoing = true;
  mSessionParam = *data->mParam;
  mPayload = *data->mPayload;
  mSpamFrom = data->mReport.mStr1;
  mSpamTo = data->mReport.mStr2;
  mSpamDateTime = data->mReport.mStr3;
  IMS_LOG(2, "%s: Thumbnail path: %s", METHOD_NAME, mPayload.mStr5.c_str());
  IMS_LOG(2, "%s: timeDurartion: %d", METHOD_NAME, static_cast<int>(mPayload.mTimeDuration));
  IMS_LOG(2, "%s: fileFingerPrint: %s", METHOD_NAME, mPayload.mFileHash.c_str());
  struct stat file {};
  if (mPayload.mSendOnly && stat(mPayload.mStr2.c_str(), &file) == 0 &&
      static_cast<int64_t>(file.st_size) > MAX_TRANSFER_SIZE) {
    // The host's records count bytes in 32 bits.
    IMS_LOG(1, "%s: file too large: %lld", METHOD_NAME, static_cast<long long>(file.st_size));
    return FailStart(request);
  }

  // The thumbnail's content id is named only once its part exists: an offer must not point
  // at an icon the INVITE does not carry.
  std::string iconId;
  std::unique_ptr<resip::Contents> thumbnail;
  if (!mPayload.mStr5.empty()) {
    const std::string id = GenerateRandomString(5, 10) + "@" + mUserProfile->mDomain;
    thumbnail = MakeThumbnailContents("<" + id + ">", mPayload);
    if (thumbnail) iconId = id;
  }

  std::unique_ptr<resip::Contents> spam;
  if (!mSpamFrom.empty() && !mSpamTo.empty() && !mSpamDateTime.empty()) {
    const std::string text = "Spam-From:" + mSpamFrom + "\r\n" + "Spam-To:" + mSpamTo + "\r\n" +
                             "DateTime:" + mSpamDateTime + "\r\n";
    spam = std::make_unique<resip::GenericContents>(
        resip::Data(text), resip::Mime(resip::Data("text"), resip::Data("plain;charset=UTF-8")));
    spam->header(resip::h_ContentLength) =
        resip::StringCategory(resip::Data(std::to_string(text.size())));
  }

  std::unique_ptr<resip::SdpContents> offer =
      mMsgCreator->GetFTSdpHelper()->CreateSdpInitialOffer(data, true, iconId);
  if (!offer) {
    IMS_LOG(1, "%s: no SDP offer", METHOD_NAME);
    return FailStart(request);
  }

  std::string from = ImHelper::ANONYMOUS_URI;
  std::string to = ImHelper::ANONYMOUS_URI;
  if (mSessionParam.mSessionType != 0 && mUserProfile->mMno == kMnoChinaMobile) {
    from = mUserProfile->mImpu;
    to.clear();
  }
  CpimWrapper cpim(&mPayload, from, to);
  cpim.mProfile = mUserProfile;
  std::unique_ptr<resip::CpimContents> cpimPart = cpim.GetCpimContents();

  resip::MultipartMixedContents body;
  body.parts().push_back(offer->clone());
  body.parts().push_back(cpimPart->clone());
  if (spam) body.parts().push_back(spam.release());
  if (thumbnail) {
    body.parts().push_back(thumbnail.release());
  } else {
    IMS_LOG(1, "%s: failed to generate thumbnail content!", METHOD_NAME);
  }
  if (mSessionParam.mSessionType == 0 && mSessionParam.mRecipients.size() > 1) {
    auto list =
        mMsgCreator->CreateRecipientListContents(ImParticipant::Translate(mSessionParam.mRecipients));
    if (list) body.parts().push_back(list.release());
  }

  mReceiveMode = !mPayload.mSendOnly;
  if (mReceiveMode) mReceivePath = mPayload.mStr2;

  if (SendInvite(data, &body) != 0) return FailStart(request);
  TransitionTo(UAC_STARTING);
  StartSessionResponse response(request->GetReqId(), mSessionHandle, ImError{}, mSessionKey);
  OnResponse(request, &response);
  mRequest = nullptr;
  return 0;
}

int FTSession::FailStart(Request* request) {
  mRequest = nullptr;
  if (request) {
    StartSessionResponse response(request->GetReqId(), mSessionHandle,
                                  ImError{ImError::NOT_CARRIED_OUT, -1}, mSessionKey);
    OnResponse(request, &response);
  }
  TransitionTo(CLOSED);
  return 0;
}

int FTSession::SendInvite(FtStartSessionData* data, resip::Contents* body) {
  mInvite = std::make_unique<resip::SipMessage>();
  if (mMsgCreator->MakeInvite(mInvite.get(), data, body) != 0) {
    IMS_LOG(1, "%s: INVITE not built", METHOD_NAME);
    return -1;
  }
  Send(*mInvite);
  return 0;
}

void FTSession::SendCancel(const ReasonHdr& reason) {
  if (!mInvite || mMsgCreator == nullptr) return;
  resip::SipMessage cancel;
  if (mMsgCreator->MakeCancel(&cancel, mInvite.get(), reason, false) == 0) Send(cancel);
}

void FTSession::CreateOutgoingDialog(resip::SipMessage* response) {
  if (mDialog) return;  // once per session
  BaseIMSession::CreateOutgoingDialog(mInvite.get(), response);
}

ReasonHdr FTSession::CancelReason(Request* request) {
  auto* cancel = request ? dynamic_cast<FtCancelSessionData*>(request->GetData()) : nullptr;
  if (cancel == nullptr) return MakeReasonHdr(-1, "");
  // The user's decline ends a running session as completed.
  if (cancel->mStatusCode == 603) return MakeReasonHdr(200, "Call completed");
  return MakeReasonHdr(cancel->mStatusCode, cancel->mWarningText);
}

int FTSession::Process200OkResponse(resip::SipMessage* response) {
  CreateOutgoingDialog(response);
  if (mUserProfile && msrpsdp::CemaEnabled(*mUserProfile) && mDialog &&
      !ImHelper::IsMsrpCemaEnabled(mDialog->GetRemoteSdp())) {
    IMS_LOG(2, "%s: MSRP-CEMA not present in SDP answer", METHOD_NAME);
  }
  SendAck(true);
  if (mMsgCreator->GetFTSdpHelper()->GetFileSelector(mFileSelector, response) != 0) {
    IMS_LOG(1, "%s: invalid file attributes in incoming 200Ok!", METHOD_NAME);
    // The dialog exists and is acknowledged: it is ended, and the host learns why.
    SendBye(MakeReasonHdr(488, "Not Acceptable Here"));
    SessionStartedNotify notify(SessionStartedNotify::FT_NOTIFY_ID, mSessionHandle,
                                ImError{ImError::SIP_ERROR, 488}, RetryHdr(nullptr),
                                WarningHdr(nullptr));
    OnNotify(&notify);
    return -1;
  }
  long port = 0;
  bool inactive = false;
  IMSdpCreator* sdp = mMsgCreator->GetIMSdpHelper();
  if (sdp) {
    try {
      auto* answer = dynamic_cast<resip::SdpContents*>(
          ImHelper::GetContents(response, "application", "sdp"));
      if (answer) {
        port = sdp->getMediaPort(answer);
        inactive = sdp->IsInactiveExist(answer);
      }
    } catch (const resip::BaseException& e) {
      IMS_LOG(1, "%s: SDP unreadable: %s", METHOD_NAME, e.what());
    }
  }
  IMS_LOG(2, "%s: port: %ld, isInactive: %d", METHOD_NAME, port, inactive ? 1 : 0);
  if (mUserProfile && mUserProfile->mMno == kMnoChinaMobile &&
      mFileSelector.mRangeEnd == mFileSelector.mRangeStart &&
      mFileSelector.mRangeEnd == mFileSelector.mSize && port == 0 && inactive) {
    IMS_LOG(2, "%s: fast ft, this file already exist at ft server.", METHOD_NAME);
    NotifyProgress(FtProgressNotify::COMPLETED, ImError{}, WarningHdr(nullptr), MakeReasonHdr(-1, ""));
    return -1;
  }
  mFileSelector.mFilePath = mPayload.mStr2;
  SessionStartedNotify notify(SessionStartedNotify::FT_NOTIFY_ID, mSessionHandle, ImError{},
                              RetryHdr(nullptr), WarningHdr(nullptr));
  OnNotify(&notify);
  HandleSessionExpireResponse(response);
  return 0;
}

int FTSession::ProcessErrorResponse(resip::SipMessage* response) {
  const int status = response->header(resip::h_StatusLine).statusCode();
  SessionStartedNotify notify(SessionStartedNotify::FT_NOTIFY_ID, mSessionHandle,
                              ImError{ImError::SIP_ERROR, status}, RetryHdr(response),
                              WarningHdr(response));
  OnNotify(&notify);
  return 0;
}

// ---- UacStarting

int FTSession::UacStartingState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  switch (message.GetWhat()) {
    case IMManager::EVENT_DEREGISTERED:
      mSession->SendCancel(MakeReasonHdr(503, "Service Unavailable"));
      mSession->NotifyClosed(ImError{ImError::DEREGISTERED, -1}, MakeReasonHdr(-1, ""));
      mSession->TransitionTo(CLOSING);
      return 0;
    case IMManager::EVENT_CANCEL_FT_SESSION: {
      Request* request = dynamic_cast<Request*>(message.GetPayload());
      auto* cancel = request ? dynamic_cast<FtCancelSessionData*>(request->GetData()) : nullptr;
      mSession->SendCancel(cancel ? MakeReasonHdr(cancel->mStatusCode, cancel->mWarningText)
                                  : MakeReasonHdr(-1, ""));
      mSession->AnswerClose(request, CloseSessionResponse::ACCEPTED);
      mSession->TransitionTo(CLOSING);
      return 0;
    }
    default:
      return BaseFtState::ProcessEvent(message);
  }
}

int FTSession::UacStartingState::ProcessSipResponse(resip::MethodTypes& method,
                                                    std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) {
    IMS_LOG(1, "%s: SipMessage shouldn't be null", METHOD_NAME);
    return -1;
  }
  if (method != resip::INVITE) {
    IMS_LOG(1, "%s: Unhandled SipResponse method: %d", METHOD_NAME, static_cast<int>(method));
    return -1;
  }
  const int status = msg->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: INVITE response: %d", METHOD_NAME, status);
  if (status < 200) {
    IMS_LOG(2, "%s: Skip statusCode: %d", METHOD_NAME, status);
    return 0;
  }
  // Every final answer ends the wait: any 2xx sets the transfer up (the peer waits for its
  // ACK), and any other, the stack's own codes included, ends it; nothing else would.
  if (status < 300) {
    mSession->TransitionTo(mSession->Process200OkResponse(msg.get()) == 0 ? UAC_STARTED : CLOSED);
    return 0;
  }
  mSession->ProcessErrorResponse(msg.get());
  mSession->TransitionTo(CLOSED);
  return 0;
}

// ---- UacStarted

int FTSession::UacStartedState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  switch (message.GetWhat()) {
    case IMManager::EVENT_DEREGISTERED:
      Close(ImError{ImError::DEREGISTERED, -1}, MakeReasonHdr(503, "Service Unavailable"));
      return 0;
    case IMManager::EVENT_CANCEL_FT_SESSION: {
      Request* request = dynamic_cast<Request*>(message.GetPayload());
      RemoveEventMessage(mSession, IMManager::EVENT_START_MEDIA);
      mSession->SendBye(CancelReason(request));
      mSession->AnswerClose(request, CloseSessionResponse::ACCEPTED);
      mSession->TransitionTo(CLOSING);
      return 0;
    }
    default:
      return StartedState::ProcessEvent(message);
  }
}

void FTSession::UacStartedState::Enter() {
  BaseState::Enter();
  mSession->StartMedia();
}

int FTSession::UacStartedState::ProcessSipRequest(resip::MethodTypes& method,
                                                  std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return -1;
  switch (method) {
    case resip::CANCEL:
      mSession->OnCancelReceived(std::move(msg));
      return 0;
    case resip::BYE:
      mSession->OnByeBeforeTransfer(std::move(msg));
      return 0;
    default:
      IMS_LOG(2, "%s: Unhandled sip request method: %d", METHOD_NAME, static_cast<int>(method));
      return 0;
  }
}

int FTSession::UacStartedState::ProcessSipResponse(resip::MethodTypes& method,
                                                   std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) {
    IMS_LOG(1, "%s: SipMessage shouldn't be null", METHOD_NAME);
    return -1;
  }
  // A retransmitted 2xx: our ACK was lost.
  if (method == resip::INVITE && msg->header(resip::h_StatusLine).statusCode() / 100 == 2) {
    mSession->SendAck(true);
  }
  return 0;
}
