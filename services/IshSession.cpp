#include "services/IshSession.h"

#include <cstdio>

#include "messaging/IMManager.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpSession.h"
#include "msrp/MsrpSocketConfig.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "sdp/FTSdpCreator.h"
#include "services/IshManager.h"
#include "services/IshSessionStates.h"
#include "ua/ConfigManager.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "runtime/ZelIms.h"

IshSession::IshSession(int handle, IshManager* manager, ZelIms* root)
    : BaseIMSession(handle, manager, root),
      mIshManager(manager),
      mSessionId(++sCshCount),
      mMsgCreator(mUserProfile) {
  std::snprintf(mName, sizeof(mName), "ISH-SESSION(%d-%s)", mSessionId,
                mTransferId.substr(0, 8).c_str());
  mStateMachine.AddState(INITIAL, new InitialState(this));
  mStateMachine.AddState(UAC_STARTING, new UacStartingState(this));
  mStateMachine.AddState(UAS_STARTING, new UasStartingState(this));
  mStateMachine.AddState(STARTED, new StartedState(this));
  mStateMachine.AddState(ESTABLISHED, new EstablishedState(this));
  mStateMachine.AddState(CLOSING, new ClosingState(this));
  mStateMachine.AddState(CLOSED, new ClosedState(this));
  mStateMachine.SetInitialState(INITIAL);
}

IshSession::~IshSession() = default;

std::string IshSession::GetNameFromFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "noname.jpg";
  return path.substr(slash + 1);
}

std::string IshSession::GetRemoteFingerprint(resip::SdpContents* sdp) {
  if (sdp == nullptr) return std::string();
  static const resip::Data& kFingerprint = *new resip::Data("fingerprint");
  try {
    for (const auto& medium : sdp->session().media()) {
      if (medium.name() != "message") continue;
      if (medium.existsInMedium(kFingerprint) && !medium.getValues(kFingerprint).empty()) {
        return medium.getValues(kFingerprint).front().c_str();
      }
      break;
    }
    if (sdp->session().exists(kFingerprint) && !sdp->session().getValues(kFingerprint).empty()) {
      return sdp->session().getValues(kFingerprint).front().c_str();
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: unreadable SDP: %s", METHOD_NAME, e.what());
  }
  return std::string();
}

int IshSession::StartSession(StartIshSession* record) {
  mFileSize = record->mFileSize;
  mFileSelector.mSize = record->mFileSize;
  mFileSelector.mFilePath = record->mFilePath;
  mFileSelector.mFileType = record->mContentType;
  mFileSelector.mFileName = GetNameFromFilePath(record->mFilePath);
  mTransferId = GenerateRandomString(5, 10);
  mFileSelector.mTransferId = mTransferId;
  std::snprintf(mName, sizeof(mName), "ISH-SESSION(%d-%s)", mSessionId,
                mTransferId.substr(0, 8).c_str());
  FTSdpCreator* sdpCreator = mMsgCreator.GetSdpHelper();
  SdpContentsPtr offer =
      sdpCreator ? sdpCreator->CreateSdp(mFileSelector.mFileName, record->mContentType, mTransferId,
                                         static_cast<unsigned>(record->mFileSize), true, 0, 0,
                                         "render", "placeholder", true, "", "")
                 : nullptr;
  if (!offer || SendInvite(record, offer.get()) != 0) {
    IMS_LOG(1, "%s: no INVITE could be built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int IshSession::OnInviteReceived(SipMessagePtr invite) {
  FTSdpCreator* sdpCreator = mMsgCreator.GetSdpHelper();
  if (!sdpCreator || sdpCreator->GetFileSelector(mFileSelector, invite.get()) != 0) {
    IMS_LOG(1, "%s: invalid file attributes in incoming INVITE!", mName);
    // The peer gets its answer; the session goes.
    mInvite = std::move(invite);
    SendInviteResponse(488, nullptr);
    return -1;
  }
  mTransferId = mFileSelector.mTransferId;
  std::snprintf(mName, sizeof(mName), "ISH-SESSION(%d-%s)", mSessionId,
                mTransferId.substr(0, 8).c_str());
  std::string from;
  try {
    from = invite->header(resip::h_From).uri().toString().c_str();
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: unreadable From: %s", mName, e.what());
  }
  IshIncomingSession notice(mSessionId, from, mFileSelector.mFileName, mFileSelector.mSize,
                            mFileSelector.mFileType);
  OnNotify(&notice);
  mInvite = std::move(invite);
  CreateIncomingDialog(mInvite.get());
  SendInviteResponse(180, nullptr);
  mIsReceiver = !mFileSelector.mRecvOnly;
  mFileSize = mFileSelector.mSize;
  return 0;
}

void IshSession::CreateIncomingDialog(resip::SipMessage* invite) {
  BaseIMSession::CreateIncomingDialog(invite);
}

void IshSession::CreateOutgoingDialog(resip::SipMessage* invite, resip::SipMessage* response) {
  BaseIMSession::CreateOutgoingDialog(invite, response);
}

void IshSession::SendBye() {
  if (mDialog == nullptr) {
    IMS_LOG(2, "%s: Dialog is not created.", mName);
    return;
  }
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (mMsgCreator.MakeBye(&bye, mDialog) == 0) SendSipMsg(bye);
}

void IshSession::SendByeResp(resip::SipMessage* bye) {
  resip::SipMessage response;
  if (mMsgCreator.MakeByeResponse(&response, bye) == 0) SendSipMsg(response);
}

void IshSession::SendCancelResp(resip::SipMessage* cancel) {
  if (mUserProfile == nullptr || cancel == nullptr) return;
  resip::SipMessage ok;
  if (mUserProfile->MakeResponse(ok, *cancel, 200, "") == 0) SendSipMsg(ok);
}

void IshSession::EndOnCancel(resip::SipMessage* cancel) {
  SendCancelResp(cancel);
  SendInviteResponse(487, nullptr);
  NotifySessionTerminated(CSH_TERMINATED);
  TransitionTo(CLOSING);
}

void IshSession::AnswerBye(resip::SipMessage* bye) {
  SendByeResp(bye);
  if (mTransferred < mFileSize) {
    IMS_LOG(1, "%s: Transfer aborted %d/%d", mName, mTransferred, mFileSize);
    NotifySessionTerminated(CSH_TERMINATED);
  }
}

void IshSession::OpenMsrpSession() {
  if (mUserProfile == nullptr || mDialog == nullptr) return;
  IMS_LOG(2, "%s: msrp transport=%s", mName, mUserProfile->mMsrpTransType.c_str());
  const bool tls = mUserProfile->mMsrpTransType == "MSRPoTLS";
  std::string fingerprint;
  if (tls) {
    // The peer is authenticated by the certificate its SDP announced; without one the
    // connection would trust anybody.
    fingerprint = GetRemoteFingerprint(mDialog->GetRemoteSdp());
    if (fingerprint.empty()) {
      IMS_LOG(1, "%s: no fingerprint from the peer for MSRP over TLS", mName);
      SendBye();
      NotifySessionTerminated(CSH_MSRP_FAILURE);
      TransitionTo(CLOSING);
      return;
    }
  }
  int chunkSize = 0;
  if (mRoot && mRoot->GetConfigManager()) chunkSize = mRoot->GetConfigManager()->GetRcsConfig().mRcsInt1;
  mMsrpSession = new msrp::MsrpSession("", mDialog->GetLocalMsrpAddress(),
                                       mDialog->GetRemoteMsrpAddress(), mDialog->IsMsrpClient(),
                                       chunkSize, this,
                                       mIsReceiver ? mFileSelector.mFilePath : std::string(), 0,
                                       mUserProfile->mInterface);
  if (tls) mMsrpSession->setFingerprint(fingerprint);
  // What the offer announced bounds what the peer may send.
  if (mIsReceiver) mMsrpSession->SetReceiveBound(mFileSize);
  msrp::MsrpSocketConfig config;
  config.mReceiveTimeout = 60;
  config.mSendTimeout = 60;
  config.mMss = mUserProfile->mMss;
  config.mNetworkId = mUserProfile->mNetId;
  config.mTcpNoDelay = false;
  config.mTlsContext = tls ? mUserProfile->mSslContext : nullptr;
  mMsrpSession->Open(config);
}

void IshSession::EndOnMsrpFailure(CshError error) {
  SendBye();
  NotifySessionTerminated(error);
  TransitionTo(CLOSING);
}

void IshSession::HandleMsrpConnected(bool connected) {
  if (!connected) {
    IMS_LOG(1, "%s: HandleMsrpConnected: MSRP fail, notify FW about ISH session termination",
            mName);
    EndOnMsrpFailure(CSH_MSRP_FAILURE);
    return;
  }
  if (mMsrpSession) mMsrpSession->SetFailureReportOption(msrp::REPORT_OPTION_YES);
  if (mDialog && mDialog->IsMsrpClient() && mMsrpSession) {
    mBodilessSendId = mMsrpSession->SendBodiless();
    return;
  }
  NotifyEstablished();
  TransitionTo(ESTABLISHED);
  SendEventMessage(CreateEventMessage(this, EVENT_START_TRANSFER));
}

void IshSession::HandleStartMediaResponse(msrp::MsrpIncomingResponse* response) {
  if (response == nullptr || response->GetMessageId() != mBodilessSendId) {
    IMS_LOG(1, "%s:%s: something wrong with msrp response", mName, METHOD_NAME);
    return;
  }
  if (response->GetStatus() == 200) {
    NotifyEstablished();
    TransitionTo(ESTABLISHED);
    SendEventMessage(CreateEventMessage(this, EVENT_START_TRANSFER));
    return;
  }
  IMS_LOG(1, "%s: opening SEND answered %d", mName, response->GetStatus());
  EndOnMsrpFailure(CSH_MSRP_FAILURE);
}

void IshSession::StartFileTransfer() {
  if (mIsReceiver || mMsrpSession == nullptr) return;
  IMS_LOG(4, "%s: FTId = %s", mName, mTransferId.c_str());
  IMS_LOG(4, "%s: ContentType = %s", mName, mFileSelector.mFileType.c_str());
  IMS_LOG(4, "%s: File Name = %s", mName, mFileSelector.mFileName.c_str());
  IMS_LOG(4, "%s: File path = %s", mName, mFileSelector.mFilePath.c_str());
  if (mMsrpSession->SendFile(mFileSelector.mFileType, mFileSelector.mFilePath, 0).empty()) {
    // Nothing goes out (no such file, no connection, no chunk size): no event will follow.
    IMS_LOG(1, "%s: the file could not be sent", mName);
    SendBye();
    NotifySessionTerminated(CSH_MSRP_FAILURE);
    TransitionTo(CLOSING);
  }
}

void IshSession::NotifySessionTerminated(CshError error) {
  TupleData<int, CshError> notice(mSessionId, error);
  notice.SetId(NOTIFY_TERMINATED);
  OnNotify(&notice);
}

void IshSession::NotifyEstablished() {
  TupleData<int, CshError> notice(mSessionId, CSH_SUCCESS);
  notice.SetId(NOTIFY_ESTABLISHED);
  OnNotify(&notice);
}

void IshSession::NotifyProgress(int total, int transferred) {
  TupleData<int, int, int> notice(mSessionId, total, transferred);
  notice.SetId(NOTIFY_PROGRESS);
  OnNotify(&notice);
}

void IshSession::Release() {
  CancelTimer();
  // A stop that waited for the MSRP abort still gets its answer.
  AnswerHeld(CSH_SUCCESS);
  BaseIMSession::Release();
}
