// Large-message mode in: the INVITE rung and shown to the host, its accept or reject, the MSRP
// session opened on the ACK into a new file, the CPIM message in that file handed to the host
// as a text or a stored file; and the closing and closed states of every standalone session.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "messaging/CpimWrapper.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "messaging/SlmIMSession.h"
#include "messaging/SlmIMSessionStates.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "registration/Base64Adaptor.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "runtime/ZelIms.h"
#include "runtime/siputil/SipUtil.h"
#include "sdp/IMSdpCreator.h"
#include "ua/GlobalConfig.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

using namespace slm;

namespace {

constexpr int kDefaultRejectStatus = 603;
// As the CPIM envelope names it (RFC 5438).
const char* const kDispositionHeader = "imdn.Disposition-Notification";
constexpr unsigned kDefaultT1Ms = 500;
// Base64 text decoded per step: a multiple of four characters.
constexpr size_t kBase64Step = 16 * 1024;

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Decodes the rest of in into out a step at a time, never the whole file in memory; the
// decoded size, or -1 when a read or write fails.
int64_t DecodeBase64(FILE* in, int out) {
  std::string text;
  text.reserve(kBase64Step);
  int64_t written = 0;
  bool ended = false;
  auto flush = [&](bool last) {
    const size_t take = last ? text.size() : text.size() - text.size() % 4;
    if (take == 0) return true;
    Base64Adaptor codec(text.substr(0, take), false, false);
    const std::string bytes = codec.GetResultByDecoder();
    text.erase(0, take);
    if (!WriteAll(out, bytes.data(), bytes.size())) return false;
    written += static_cast<int64_t>(bytes.size());
    return true;
  };
  char buffer[8192];
  while (!ended) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, in);
    for (size_t i = 0; i < n && !ended; ++i) {
      if (buffer[i] == '=') {
        ended = true;
      } else if (IsBase64Char(buffer[i])) {
        text.push_back(buffer[i]);
      }
    }
    if (text.size() >= kBase64Step && !flush(false)) return -1;
    if (n < sizeof buffer) {
      if (std::ferror(in)) return -1;
      break;
    }
  }
  return flush(true) ? written : -1;
}

// Copies the rest of in into out; the bytes copied, or -1 when a read or write fails.
int64_t CopyRest(FILE* in, int out) {
  char buffer[8192];
  int64_t written = 0;
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (n > 0 && !WriteAll(out, buffer, n)) return -1;
    written += static_cast<int64_t>(n);
    if (n < sizeof buffer) return std::ferror(in) ? -1 : written;
  }
}

void RemoveFile(const char* state, const std::string& path) {
  if (path.empty()) return;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    IMS_LOG(1, "%s: Cannot remove temp file! %s", state, std::strerror(errno));
  }
}

}  // namespace

// ---- session operations ---------------------------------------------------------------------

int64_t SlmIMSession::OfferedSize() {
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  IMSdpCreator* sdp = creator ? creator->GetIMSdpHelper() : nullptr;
  if (sdp == nullptr || mDialog == nullptr) return 0;
  const int size = sdp->GetSlmFileSize(mDialog->GetRemoteSdp());
  return size < 0 ? 0 : size;
}

int SlmIMSession::MakeSlmLMMSessionResponse(int status, resip::SipMessage* response) {
  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  if (creator == nullptr || !mInvite) return -1;
  int made = -1;
  try {
    made = creator->MakeSlmInviteResponse(response, mDialog, mInvite.get(), status);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: response not made: %s", METHOD_NAME, e.what());
  }
  return made;
}

int SlmIMSession::SendSlmLMMSessionResponse(int status) {
  resip::SipMessage response;
  if (MakeSlmLMMSessionResponse(status, &response) != 0) return -1;
  SendSipMsg(response);
  if (status / 100 == 2) mAnswered = true;
  return 0;
}

void SlmIMSession::OnSlmLMMInviteReceived(std::unique_ptr<resip::SipMessage> invite) {
  mInvite = std::move(invite);
  // The sender is read from Referred-By or P-Asserted-Identity, the dialog from Contact and
  // Record-Route: an INVITE with one that does not parse is answered 400 before any of that.
  if (!KeepReadable(*mInvite)) {
    TransitionTo(CLOSED);
    return;
  }
  CreateIncomingDialog(mInvite.get());
  if (mDialog == nullptr) {
    // Nothing to build a session on: refused rather than left ringing.
    IMS_LOG(1, "%s: no dialog from the INVITE, reject with 488", METHOD_NAME);
    SendSlmLMMSessionResponse(488);
    TransitionTo(CLOSED);
    return;
  }
  SendSlmLMMSessionResponse(180);

  static const resip::ExtensionHeader& kAssociatedTo = *new resip::ExtensionHeader("P-Associated-To");
  std::string associatedTo = resiputils::GetExtensionHeader(*mInvite, kAssociatedTo).c_str();
  if (associatedTo.empty()) IMS_LOG(2, "%s: P-Associated-To not present", METHOD_NAME);

  // A message this user sent from another device names the user as sender.
  const std::string sender = mDialog->IsForkedInvite()
                                 ? UriText(mDialog->GetLocalNameAddr().uri())
                                 : UriText(resiputils::GetRemoteUri(mInvite.get()));
  if (!IsShipBuild()) IMS_LOG(2, "Sender uri: %s", ImsLogChecker(sender).c_str());
  const std::string alias = mInvite->header(resip::h_From).displayName().c_str();
  if (!IsShipBuild()) IMS_LOG(2, "user alias: %s", ImsLogChecker(alias).c_str());

  if (IsMsrpCemaRequired() && !ImHelper::IsMsrpCemaEnabled(mDialog->GetRemoteSdp())) {
    IMS_LOG(2, "%s: MSRP-CEMA attribute missing in SDP, reject with 488", METHOD_NAME);
    SendSlmLMMSessionResponse(488);
    // Nothing of ours is left to answer: no BYE to wait for.
    TransitionTo(CLOSED);
    return;
  }
  NotifySlmLMMIncomingSession notify(mSessionHandle, alias, associatedTo, sender);
  mRoot->OnNotify(&notify);
  StartOfferTimer();
}

void SlmIMSession::RejectLMMSession(Request* request) {
  auto* data = RecordOf<RequestCloseImSession>(request);
  int status = data ? data->mReasonCause : 0;
  if (status < 300 || status > 699) {
    IMS_LOG(1, "%s: Missed response code! use 603 as default", METHOD_NAME);
    status = kDefaultRejectStatus;
  }
  SendSlmLMMSessionResponse(status);
  if (request) {
    CloseSessionResponse response(request->GetReqId(), mSessionHandle, kRejectedByHost);
    OnResponse(request, &response);
  }
  TransitionTo(CLOSED);
}

// ---- incoming large message -----------------------------------------------------------------

void SlmIMSession::LMMInboundState::Enter() {
  BaseState::Enter();
  mPath.clear();
  mReceiveFile.clear();
  mTotal = 0;
  mReceived = 0;
  mDelivered = false;
}

int SlmIMSession::LMMInboundState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  switch (message.GetWhat()) {
    case IMManager::EVENT_ACCEPT_SLM_LMM_SESSION:
      Accept(dynamic_cast<Request*>(message.GetPayload()));
      return 0;
    case EVENT_OFFER_UNANSWERED:
      if (!mSession->OfferTimerFired() || mSession->mAnswered) return 0;
      IMS_LOG(1, "%s: offer not answered by the host in time", GetName());
      mSession->SendSlmLMMSessionResponse(408);
      NotifyFailed(Error(kSipError, 408));
      mSession->TransitionTo(CLOSED);
      return 0;
    case IMManager::EVENT_REJECT_SLM_LMM_SESSION:
      if (mSession->mAnswered) {
        BaseSlmState::HandleCancelSession(dynamic_cast<Request*>(message.GetPayload()));
        return 0;
      }
      mSession->RejectLMMSession(dynamic_cast<Request*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_START_MEDIA:
      mSession->StartMedia(mReceiveFile);
      return 0;
    case IMManager::EVENT_MSRP_RECEIVE_COMPLETE:
      HandleReceiveComplete(dynamic_cast<msrp::MsrpIncomingSendRequest*>(message.GetPayload()));
      return 0;
    case IMManager::EVENT_MSRP_TRANSFER_PROGRESS: {
      auto* progress = dynamic_cast<msrp::MsrpSendRequestProgress*>(message.GetPayload());
      if (progress == nullptr) {
        IMS_LOG(1, "%s: something wrong with response!", GetName());
        return 0;
      }
      mReceived = progress->GetProgress();
      FtProgressNotify notify(FtProgressNotify::SLM_NOTIFY_ID, mSession->mSessionHandle,
                              FtProgressNotify::TRANSFERRING, Error(kSuccess),
                              ImHelper::HostInt(progress->GetTotal()),
                              ImHelper::HostInt(progress->GetProgress()), NoWarning(), NoReason());
      mSession->OnNotify(&notify);
      return 0;
    }
    case IMManager::EVENT_MSRP_CONNECTED:
      if (message.GetArg() != 0) {
        mSession->HandleMsrpConnected();
      } else {
        Close(Error(kMediaFailed), NoReason());
      }
      return 0;
    case IMManager::EVENT_MSRP_SOCKET_FAILURE:
    case IMManager::EVENT_MSRP_SOCKET_READ_TIMEOUT:
    case IMManager::EVENT_MSRP_RECEIVED_TOO_MUCH:
      Close(Error(kMediaFailed), Unavailable());
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      Close(Error(kDeregistered), Unavailable());
      // Without a registration no answer to the BYE is to be waited for.
      mSession->TransitionTo(CLOSED);
      return 0;
    case BaseIMSession::EVENT_BEARER_WAIT_OVER:
      Close(Error(kMediaFailed), NoReason());
      return 0;
    default:
      return BaseSlmState::ProcessEvent(message);
  }
}

void SlmIMSession::LMMInboundState::Accept(Request* request) {
  if (mSession->mAnswered || !mSession->mInvite) {
    // Accepted already: the second request changes nothing.
    if (request) {
      StartSessionResponse response(request->GetReqId(), mSession->mSessionHandle,
                                    Error(kNotCarriedOut), "");
      mSession->OnResponse(request, &response);
    }
    return;
  }
  // The 200 is made first: it puts our MSRP address into the dialog.
  resip::SipMessage ok;
  const bool answered = mSession->MakeSlmLMMSessionResponse(200, &ok) == 0;
  if (request) {
    StartSessionResponse response(request->GetReqId(), mSession->mSessionHandle,
                                  answered ? Error(kSuccess) : Error(kSipError), "");
    mSession->OnResponse(request, &response);
  }
  if (!answered) {
    // No answer to offer (an offer without a size): refused instead of left ringing.
    mSession->SendSlmLMMSessionResponse(488);
    mSession->TransitionTo(CLOSED);
    return;
  }
  mSession->mAnswered = true;
  mSession->CancelOfferTimer();
  // The side that listens does so before its answer is out: the peer connects as soon as it
  // has the 200, which can come before our ACK does.
  const bool opened =
      mSession->mDialog && !mSession->mDialog->IsMsrpClient() ? OpenReceive() : true;
  mSession->SendSipMsg(ok);
  if (!opened) Close(Error(kMediaFailed), Unavailable());
}

void SlmIMSession::LMMInboundState::OnAck() {
  if (!mSession->mAnswered || !mReceiveFile.empty()) return;
  if (!OpenReceive()) Close(Error(kMediaFailed), Unavailable());
}

bool SlmIMSession::LMMInboundState::OpenReceive() {
  mTotal = mSession->OfferedSize();
  const std::string path = mSession->GenerateTempFileName();
  // The MSRP session writes into a file of our own making, never one put there before.
  const int fd = CreateNewFile(path);
  if (fd < 0 || close(fd) != 0) {
    IMS_LOG(1, "%s: receive file not made: %s", GetName(), std::strerror(errno));
    return false;
  }
  mReceiveFile = path;
  mSession->StartMedia(path);
  return true;
}

int SlmIMSession::LMMInboundState::ProcessSipRequest(resip::MethodTypes& method,
                                                     std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  switch (method) {
    case resip::INVITE:
      if (mSession->mInvite) {
        IMS_LOG(2, "%s: INVITE within the session ignored", GetName());
        return 0;
      }
      mSession->OnSlmLMMInviteReceived(std::move(msg));
      return 0;
    case resip::ACK:
      OnAck();
      return 0;
    case resip::BYE:
      IMS_LOG(2, "%s: BYE received.", GetName());
      mSession->SendByeResp(msg.get());
      // A BYE ends the INVITE still unanswered (RFC 3261 section 15.1.2), and the host's
      // offer with it, as a CANCEL does.
      if (!mSession->mAnswered) {
        mSession->SendSlmLMMSessionResponse(487);
        NotifyFailed(Error(kClosedByPeer));
      }
      mSession->TransitionTo(CLOSED);
      return 0;
    case resip::CANCEL: {
      if (mSession->mUserProfile) {
        resip::SipMessage ok;
        if (mSession->mUserProfile->MakeResponse(ok, *msg, 200, "") == 0) mSession->SendSipMsg(ok);
      }
      // Once answered, the INVITE stands (RFC 3261 section 9.2).
      if (mSession->mAnswered) return 0;
      mSession->SendSlmLMMSessionResponse(487);
      NotifyFailed(Error(kClosedByPeer));
      mSession->TransitionTo(CLOSED);
      return 0;
    }
    default:
      IMS_LOG(2, "%s: Unsupported method!", GetName());
      return 0;
  }
}

void SlmIMSession::LMMInboundState::NotifyFailed(const ImError& error) {
  if (mDelivered) return;
  mDelivered = true;
  FtProgressNotify notify(FtProgressNotify::SLM_NOTIFY_ID, mSession->mSessionHandle,
                          FtProgressNotify::FAILED, error, ImHelper::HostInt(mTotal),
                          ImHelper::HostInt(mReceived), NoWarning(), NoReason());
  mSession->OnNotify(&notify);
}

void SlmIMSession::LMMInboundState::Close(const ImError& error, const ReasonHdr& reason) {
  NotifyFailed(error);
  if (mSession->mAnswered) {
    mSession->SendBye(reason);
    mSession->TransitionTo(CLOSING);
    return;
  }
  mSession->SendSlmLMMSessionResponse(480);
  mSession->TransitionTo(CLOSED);
}

void SlmIMSession::LMMInboundState::HandleReceiveComplete(msrp::MsrpIncomingSendRequest* request) {
  if (request == nullptr) {
    IMS_LOG(1, "%s: null msrp message!", GetName());
    return;
  }
  if (mDelivered) {
    IMS_LOG(1, "%s: a second message in the session ignored", GetName());
    return;
  }
  CpimWrapper cpim;
  const int headerSize = cpim.BuildHeadersFromFile(mReceiveFile);
  struct stat st {};
  const bool readable = headerSize >= 0 && stat(mReceiveFile.c_str(), &st) == 0;
  // What the file holds, not what the peer claims: the claim could make the size negative.
  const int64_t length = readable ? static_cast<int64_t>(st.st_size) - headerSize : -1;
  IMS_LOG(2, "%s: total size = %lld, cpim size = %d, file size = %lld", GetName(),
          static_cast<long long>(request->GetTotal()), headerSize, static_cast<long long>(length));
  FILE* file = length >= 0 ? std::fopen(mReceiveFile.c_str(), "rb") : nullptr;
  if (file == nullptr || std::fseek(file, headerSize, SEEK_SET) != 0) {
    IMS_LOG(1, "%s: received message unreadable", GetName());
    if (file) std::fclose(file);
    NotifyFailed(Error(kMediaFailed));
    return;
  }
  const bool text = !cpim.IsAttachment() &&
                    (cpim.CheckContentType("application/xml") ||
                     cpim.CheckContentType("text/plain") ||
                     cpim.CheckContentType("application/card+xml")) &&
                    length <= MAX_TEXT_SIZE;
  if (text) {
    DeliverText(cpim, file, length);
  } else {
    DeliverFile(cpim, file, length);
  }
}

void SlmIMSession::LMMInboundState::DeliverText(CpimWrapper& cpim, FILE* file, int64_t length) {
  std::string content(static_cast<size_t>(length), '\0');
  const size_t got = std::fread(&content[0], 1, content.size(), file);
  std::fclose(file);
  content.resize(got);
  content.resize(strnlen(content.data(), content.size()));
  RemoveFile(GetName(), mReceiveFile);
  mReceiveFile.clear();
  mDelivered = true;

  resip::SipMessage* invite = mSession->mInvite.get();
  const std::vector<std::string> participants = ImHelper::GetParticipants(invite);
  NotifySlmMessageIncoming notify(invite, cpim, content, participants);
  const CmccFields cmcc = mSession->ReadCmccFields(invite, cpim);
  if (cmcc.mOn) {
    // The IMDN fields travel in the INVITE's own CPIM part.
    resip::Contents* part = ImHelper::GetContents(invite, "message", "cpim");
    if (part != nullptr) {
      CpimWrapper headers(part->getBodyData());
      ImMessage& im = *notify.mMessage;
      im.mMessageId = headers.Header("imdn.Message-ID");
      im.mDateTime = headers.Header("DateTime");
      // The dispositions asked for are the INVITE's too, not the file's.
      const std::string disposition = toLower(kDispositionHeader);
      for (auto it = im.mHeaders.begin(); it != im.mHeaders.end();) {
        it = toLower(it->first) == disposition ? im.mHeaders.erase(it) : std::next(it);
      }
      const std::string dispositions = headers.Header(kDispositionHeader);
      if (!dispositions.empty()) im.mHeaders[kDispositionHeader] = dispositions;
      im.mRecRoutes = headers.GetRecRoutes();
      im.mStr1.clear();
      im.mStr2 = resiputils::GetUri(headers.Header("imdn.Original-To"));
    }
  }
  mSession->AmendCmccText(notify, cmcc);
  mSession->OnNotify(&notify);
}

void SlmIMSession::LMMInboundState::DeliverFile(CpimWrapper& cpim, FILE* file, int64_t length) {
  const std::string path = mSession->GenerateTempFileName();
  const int out = CreateNewFile(path);
  if (out < 0) {
    IMS_LOG(1, "%s: file not stored: %s", GetName(), std::strerror(errno));
    std::fclose(file);
    NotifyFailed(Error(kMediaFailed));
    return;
  }
  int64_t size = length;
  std::string encoding = cpim.Header("Content-Transfer-Encoding");
  if (toLower(Trim(encoding, " \t")) == "base64") {
    IMS_LOG(2, "%s: Decoding the stream", GetName());
    size = DecodeBase64(file, out);
  } else if (CopyRest(file, out) != length) {
    size = -1;
  }
  std::fclose(file);
  if (close(out) != 0) size = -1;
  if (size < 0) {
    IMS_LOG(1, "%s: file not stored", GetName());
    RemoveFile(GetName(), path);
    NotifyFailed(Error(kMediaFailed));
    return;
  }
  RemoveFile(GetName(), mReceiveFile);
  mReceiveFile.clear();
  mPath = path;
  mDelivered = true;
  resip::SipMessage* invite = mSession->mInvite.get();
  mSession->NotifyIncomingFile(invite, cpim, path, size, ImHelper::GetParticipants(invite));
}

void SlmIMSession::LMMInboundState::Exit() {
  mSession->CancelOfferTimer();
  BaseState::Exit();
  // A message that never completed leaves nothing behind.
  RemoveFile(GetName(), mReceiveFile);
  mReceiveFile.clear();
}

// ---- closing and closed ---------------------------------------------------------------------

void SlmIMSession::ClosingState::Enter() {
  BaseState::Enter();
  const unsigned t1 = mSession->mUserProfile && mSession->mUserProfile->mTimer1
                          ? mSession->mUserProfile->mTimer1
                          : kDefaultT1Ms;
  // A BYE that is never answered ends the wait as the transaction would.
  SendDelayedEventMessage(CreateEventMessage(mSession, EVENT_CLOSING_OVER),
                          64LL * static_cast<long long>(t1));
}

void SlmIMSession::ClosingState::Exit() {
  RemoveEventMessage(mSession, EVENT_CLOSING_OVER);
  BaseState::Exit();
}

int SlmIMSession::ClosingState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  switch (message.GetWhat()) {
    case EVENT_CLOSING_OVER:
    case IMManager::EVENT_DEREGISTERED:
      mSession->TransitionTo(CLOSED);
      return 0;
    default:
      return BaseSlmState::ProcessEvent(message);
  }
}

int SlmIMSession::ClosingState::ProcessSipRequest(resip::MethodTypes& method,
                                                  std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method == resip::BYE) {
    IMS_LOG(1, "%s: Not expected behavior - waiting for BYE response!", GetName());
    mSession->SendByeResp(msg.get());
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  IMS_LOG(1, "%s: unhandled request!", GetName());
  return 0;
}

int SlmIMSession::ClosingState::ProcessSipResponse(resip::MethodTypes& method,
                                                   std::unique_ptr<resip::SipMessage>) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method == resip::BYE) {
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  IMS_LOG(1, "%s: unhandled response!", GetName());
  return 0;
}

int SlmIMSession::ClosedState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  if (message.GetWhat() != IMManager::EVENT_RELEASE_DONE) return BaseSlmState::ProcessEvent(message);
  // Counted: the message holds the last reference, so the manager's handling deletes the
  // session.
  IMManager* manager = mSession->mManager;
  if (manager) {
    SendEventMessage(
        CreateEventMessage(manager, IMManager::EVENT_IM_SESSION_RELEASED, mSession, 0, true));
  }
  mSession->TransitionTo(INITIAL);
  return 0;
}

void SlmIMSession::ClosedState::Enter() {
  BaseState::Enter();
  mSession->Release();
}
