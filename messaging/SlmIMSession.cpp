/*
 * Carries standalone messages and files in both directions, with small ones travelling in a single
 * SIP MESSAGE and larger ones going to the LMM states. The initial state looks at the first event
 * or request, moves to the matching state and posts the same item again for that state to carry
 * out. Outbound pager states build and send the MESSAGE, then wait for its final response before
 * closing. An inbound MESSAGE is answered first, then unwrapped from CPIM and passed to the host
 * as text or as a stored file. mRequest holds the host's request across states and is cleared when
 * it is answered.
 */
#include "messaging/SlmIMSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "messaging/CpimWrapper.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "messaging/ImSessionRecords.h"
#include "messaging/SlmIMSessionStates.h"
#include "msgcreator/HeaderReaders.h"
#include "msgcreator/IMMsgCreator.h"
#include "platform/paths.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/TransactionUserHandler.h"

namespace slm {

void LogEvent(const char* name, int handle, const EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", name, handle, message.GetWhat());
}

void LogSip(const char* name, int handle, resip::MethodTypes method) {
  IMS_LOG(2, "%s: session handle = %d, %s", name, handle, resip::getMethodName(method).c_str());
}

// Returns a descriptor only for a file this call has created. O_EXCL makes an existing name fail
// instead of being overwritten, O_NOFOLLOW refuses a symbolic link, and mode 0600 keeps the
// content to the owner. An empty path gives -1 like a failed open.
int CreateNewFile(const std::string& path) {
  if (path.empty()) return -1;
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// write() may take fewer bytes than offered, so the rest is offered again: if 4096 of 10000 bytes
// are taken, the next call starts at offset 4096 with 5904 left. A size of zero succeeds without
// writing.
bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    // An interrupted call wrote nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, otherwise the loop could spin without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string UriText(const resip::Uri& uri) { return resip::Data::from(uri).c_str(); }

}  // namespace slm

using namespace slm;

namespace {

// For this operator value a file goes through LMM even when it fits the pager limit. Text messages
// are not affected.
constexpr int kCarrierAllFilesLarge = 1;
// The operator value for which ReadCmccFields collects its extra fields.
constexpr int kCarrierCmcc = 9;

}  // namespace

// ---- session --------------------------------------------------------------------------------

SlmIMSession::SlmIMSession(int handle, BaseManager* manager, ZelIms* root)
    : BaseIMSession(handle, manager, root) {
  std::snprintf(mName, sizeof(mName), "SLM-IM-SESSION(%d-%s)", mSessionHandle, "");
  // Every state that TransitionTo names below has to be registered here under its key.
  mStateMachine.AddState(INITIAL, new InitialState(this));
  mStateMachine.AddState(PAGER_OUTBOUND_FILE, new PagerOutboundFileState(this));
  mStateMachine.AddState(PAGER_OUTBOUND_MESSAGE, new PagerOutboundMessageState(this));
  mStateMachine.AddState(PAGER_INBOUND, new PagerInboundState(this));
  mStateMachine.AddState(LMM_OUTBOUND_FILE, new LMMOutboundFileState(this));
  mStateMachine.AddState(LMM_OUTBOUND_MESSAGE, new LMMOutboundMessageState(this));
  mStateMachine.AddState(LMM_INBOUND, new LMMInboundState(this));
  mStateMachine.AddState(CLOSING, new ClosingState(this));
  mStateMachine.AddState(CLOSED, new ClosedState(this));
  mStateMachine.SetInitialState(INITIAL);
}

SlmIMSession::~SlmIMSession() = default;

bool SlmIMSession::HandleEvent(EventMessage& message) { return BaseIMSession::HandleEvent(message); }

// Finds the key by comparing the current state's pointer with each registered one, and returns -1
// when there is no current state. The loop relies on INITIAL being the lowest key and CLOSED the
// highest, so a new state belongs between them.
int SlmIMSession::GetStateKey() const {
  State* current = mStateMachine.GetCurrentState();
  for (int key = INITIAL; key <= CLOSED; ++key) {
    if (current != nullptr && mStateMachine.GetState(key) == current) return key;
  }
  return -1;
}

// Without a profile or configuration the limit is 0, which sends every non-empty message or file
// through LMM.
int SlmIMSession::PagerLimit() const {
  return mUserProfile && mUserProfile->mGlobalConfig ? mUserProfile->mGlobalConfig->mRcsConfig.mRcsInt3
                                                     : 0;
}

bool SlmIMSession::IsMsrpCemaRequired() const {
  return mUserProfile && mUserProfile->mGlobalConfig &&
         mUserProfile->mGlobalConfig->mRcsConfig.mRcsFlag1;
}

// Without a profile this is 0, which equals neither of the carrier constants above.
int SlmIMSession::Operator() const { return mUserProfile ? static_cast<int>(mUserProfile->mMno) : 0; }

// The result ends in a slash, so a file name can be appended directly.
std::string SlmIMSession::ReceivedFolder() const {
  const std::string root = mUserProfile && mUserProfile->mGlobalConfig
                               ? mUserProfile->mGlobalConfig->mRcsConfig.mRcsText2
                               : std::string();
  // A device folder: tests and manual runs supply it under the device-path root.
  return platform::paths::Map(root) + "/received_files/";
}

// Returns an empty string when the folder cannot be made. CreateNewFile rejects an empty path, so
// that failure ends in WriteNewFile returning false. mkdir creates only the last folder, so its
// parent must already exist.
std::string SlmIMSession::GenerateTempFileName() {
  const std::string folder = ReceivedFolder();
  if (mkdir(folder.c_str(), 0755) != 0) {
    // EEXIST is the normal case once a first file has been received.
    if (errno != EEXIST) {
      IMS_LOG(1, "%s: path mkdir failed : %s", GetName(), std::strerror(errno));
      return std::string();
    }
    IMS_LOG(2, "%s: path=%s already exists", GetName(), folder.c_str());
  }
  // The random part and the elapsed time make a clash unlikely. Should one happen, the exclusive
  // open in CreateNewFile fails and the older file survives.
  const std::string path =
      folder + GenerateRandomString(8) + "-" + std::to_string(ElapsedRealTime());
  IMS_LOG(2, "%s: filepath - %s", GetName(), path.c_str());
  return path;
}

// Posts the event to this session again. The callers change state first, so the new state is the
// one that handles it.
void SlmIMSession::Repost(int what, Request* request) {
  SendEventMessage(CreateEventMessage(this, what, request, 0, false));
}

namespace {

// False when any step of the write fails; the file is then gone.
bool WriteNewFile(const std::string& path, const resip::Data& body) {
  const int fd = CreateNewFile(path);
  if (fd < 0) return false;
  bool written = WriteAll(fd, body.data(), body.size());
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) written = false;
  // This point is reached only after the file was created here, so the unlink cannot remove a file
  // that existed before.
  if (!written) unlink(path.c_str());
  return written;
}

}  // namespace

namespace {

// This and the three accessors below build their header on first use and never delete it, which
// keeps the reference valid until the process ends.
const resip::ExtensionHeader& ContributionHeader() {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("Contribution-ID");
  return header;
}
const resip::ExtensionHeader& InReplyToHeader() {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("InReplyTo-Contribution-ID");
  return header;
}
const resip::ExtensionHeader& ConversationHeader() {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("Conversation-ID");
  return header;
}
const resip::ExtensionHeader& AssociatedToHeader() {
  static const resip::ExtensionHeader& header = *new resip::ExtensionHeader("P-Associated-To");
  return header;
}

}  // namespace

// For other operators mOn stays false and the callers ignore the rest. From and the request line
// are read without a guard, so a parse error there leaves this function and is caught in
// PagerInboundState::ProcessSipRequest.
SlmIMSession::CmccFields SlmIMSession::ReadCmccFields(resip::SipMessage* msg, const CpimWrapper& cpim) {
  CmccFields fields;
  if (Operator() != kCarrierCmcc) return fields;
  fields.mOn = true;
  // A header that does not parse counts as none.
  if (const resip::NameAddr* accept = resiputils::ReadHeader(*msg, resip::h_AcceptContacts)) {
    const resip::ExtensionParameter bar("barCycle");
    // Only the presence of the parameter counts, not its value.
    fields.mBarCycle = accept->exists(bar);
  }
  std::string silence = cpim.Header("CMCCfeature.silenceSupported");
  // Trims blanks and tabs from both ends, so " true " becomes "true". If the text is all blank,
  // the first erase gets npos and clears it, and in the second npos + 1 wraps to 0, which is valid
  // on an empty string.
  silence.erase(0, silence.find_first_not_of(" \t"));
  silence.erase(silence.find_last_not_of(" \t") + 1);
  // The match is exact and case-sensitive, so "True" counts as false.
  fields.mSilence = silence == "true";
  fields.mSender = UriText(msg->header(resip::h_From).uri());
  if (const resip::NameAddr* asserted = resiputils::ReadHeader(*msg, resip::h_PAssertedIdentities)) {
    fields.mAsserted = UriText(asserted->uri());
  }
  fields.mRequestUri = UriText(msg->header(resip::h_RequestLine).uri());
  return fields;
}

// Must run between building the record and OnNotify, because it replaces values the constructor
// has already set: mFlag1, and mFrom, which then holds the SIP From address even where the
// constructor took the CPIM one.
void SlmIMSession::AmendCmccText(NotifySlmMessageIncoming& notify, const CmccFields& cmcc) {
  if (!cmcc.mOn) return;
  notify.mMessage->mFlag1 = cmcc.mBarCycle;
  notify.mMessage->mFrom = cmcc.mSender;
  notify.mMessage->mStr5 = cmcc.mAsserted;
  notify.mMessage->mStr6 = cmcc.mRequestUri;
  // Addresses of the user and the peer: masked like every URI in the log.
  IMS_LOG(2, "%s: mSender = %s", GetName(), ImsLogChecker(notify.mMessage->mFrom).c_str());
  IMS_LOG(2, "%s: mReceiver = %s", GetName(), ImsLogChecker(cmcc.mRequestUri).c_str());
}

// Expects the file to be complete on disk, since the host is told of it here. The record gets the
// name and the folder as separate fields.
void SlmIMSession::NotifyIncomingFile(resip::SipMessage* msg, const CpimWrapper& cpim,
                                      const std::string& path, int64_t size,
                                      const std::vector<std::string>& participants) {
  std::string sender;
  // Same rule as for text: from two participants on, the sender comes from the CPIM From header.
  if (participants.size() < 2) {
    sender = UriText(resiputils::GetRemoteUri(msg));
  } else {
    sender = resiputils::GetUri(cpim.Header("From"));
  }
  const std::string receiver = UriText(msg->header(resip::h_To).uri());
  FtSessionParam param;
  param.mValue = mSessionHandle;
  param.mAlias = sender;
  param.mRecipients = participants;
  // The To address is used only when the request listed nobody, unlike the text notification,
  // which adds it to the list in every case.
  if (param.mRecipients.empty()) param.mRecipients.push_back(receiver);
  param.mContributionId = resiputils::GetExtensionHeader(*msg, ContributionHeader()).c_str();
  param.mConversationId = resiputils::GetExtensionHeader(*msg, ConversationHeader()).c_str();
  param.mInReplyToContributionId = resiputils::GetExtensionHeader(*msg, InReplyToHeader()).c_str();
  param.mAssociatedId = resiputils::GetExtensionHeader(*msg, AssociatedToHeader()).c_str();
  auto payload = std::make_unique<FtPayload>();
  // Keeps what follows the last slash. Without a slash, rfind gives npos, and adding 1 wraps to 0,
  // which keeps the whole path.
  const size_t slash = path.rfind('/');
  payload->mStr1 = path.substr(slash + 1);
  payload->mStr2 = ReceivedFolder();
  payload->mStr3 = cpim.GetContentType();
  payload->mInt1 = static_cast<int>(size);
  payload->mInt2 = 0;
  // One less than the size: a file of 1000 bytes gives 1000, 0 and 999 in the three fields, and an
  // empty file gives -1 here.
  payload->mInt3 = payload->mInt1 - 1;
  payload->mStr7 = cpim.Header("imdn.Message-ID");
  payload->mStr8 = cpim.Header("DateTime");
  payload->mRecRoutes = cpim.GetRecRoutes();
  payload->mStr10 = resiputils::GetUri(cpim.Header("imdn.Original-To"));
  payload->mStr11 = cpim.GetDeviceName();
  payload->mStr12 = cpim.GetReliableMessage();
  payload->mNamespaces = cpim.GetNamespaces();
  payload->mStr13 = sender;
  payload->mStr14 = receiver;
  const CmccFields cmcc = ReadCmccFields(msg, cpim);
  // Replaces the sender set just above in the payload, while param.mAlias keeps the earlier one.
  if (cmcc.mOn) {
    payload->mBarCycle = cmcc.mBarCycle;
    payload->mInt7 = cmcc.mSilence ? 1 : 0;
    payload->mStr13 = cmcc.mSender;
    payload->mStr15 = cmcc.mAsserted;
    payload->mStr16 = cmcc.mRequestUri;
    IMS_LOG(2, "%s: mSender = %s", GetName(), ImsLogChecker(payload->mStr13).c_str());
    IMS_LOG(2, "%s: mReceiver = %s", GetName(), ImsLogChecker(payload->mStr14).c_str());
  }
  // The payload pointer is null after this move, so its fields must be set and logged before. The
  // record and the file details live only until this function returns.
  NotifyFtIncomingSession notify(NotifyFtIncomingSession::SLM_NOTIFY_ID, param, std::move(payload));
  OnNotify(&notify);
}

// Answers 200 before looking at the body, so the network gets its answer even when the content
// turns out to be unusable. The host hears of the message only if a CPIM body is found and, for an
// attachment, stored.
void SlmIMSession::HandleIncomingMsg(std::unique_ptr<resip::SipMessage> msg) {
  const std::string contribution = resiputils::GetExtensionHeader(*msg, ContributionHeader()).c_str();
  const std::string inReplyTo = resiputils::GetExtensionHeader(*msg, InReplyToHeader()).c_str();
  const std::string conversation = resiputils::GetExtensionHeader(*msg, ConversationHeader()).c_str();

  IMMsgCreator* creator = mUserProfile ? mUserProfile->mIMMsgCreator : nullptr;
  // Without a creator no answer is sent, but the message is still delivered to the host.
  if (creator) {
    resip::SipMessage answer;
    if (creator->MakeMessageResponse(&answer, msg.get(), 200) == 0) {
      // The three ids are echoed only when the request carried them, so the answer never gains an
      // empty header.
      if (!contribution.empty()) answer.header(ContributionHeader()).push_back(resip::StringCategory(contribution.c_str()));
      if (!inReplyTo.empty()) answer.header(InReplyToHeader()).push_back(resip::StringCategory(inReplyTo.c_str()));
      if (!conversation.empty()) answer.header(ConversationHeader()).push_back(resip::StringCategory(conversation.c_str()));
      // SIP requires a tag in the To header of a final response; one is generated only if the
      // creator has not set it.
      if (!answer.header(resip::h_To).exists(resip::p_tag)) {
        answer.header(resip::h_To).param(resip::p_tag) =
            resip::Helper::computeTag(resip::Helper::tagSize);
      }
      SendSipMsg(answer);
    }
  }

  // The contents belong to msg, so msg has to stay alive while they are read.
  resip::Contents* contents = ImHelper::GetContents(msg.get(), "message", "cpim");
  const std::vector<std::string> participants = ImHelper::GetParticipants(msg.get());
  if (contents == nullptr) {
    IMS_LOG(1, "%s: Contents is null!", GetName());
    return;
  }
  CpimWrapper cpim(contents->getBodyData());

  if (!cpim.IsAttachment()) {
    const resip::Data& raw = cpim.GetBody();
    // The text ends at the first NUL byte, or at the full size if there is none: the five bytes
    // "hi" and three NULs give "hi". strnlen also keeps the scan inside the buffer, which need not
    // be terminated.
    const std::string body(raw.data(), strnlen(raw.data(), raw.size()));
    NotifySlmMessageIncoming notify(msg.get(), cpim, body, participants);
    AmendCmccText(notify, ReadCmccFields(msg.get(), cpim));
    OnNotify(&notify);
    return;
  }

  const std::string path = GenerateTempFileName();
  // Writing comes before notifying, so the host never receives a name without a complete file
  // behind it.
  if (!WriteNewFile(path, cpim.GetBody())) {
    // The host is not told of a file that is not there.
    IMS_LOG(1, "%s: fileout failed", GetName());
    return;
  }
  NotifyIncomingFile(msg.get(), cpim, path, static_cast<int64_t>(cpim.GetBody().size()),
                     participants);
}

// ---- state handlers -------------------------------------------------------------------------

int SlmIMSession::BaseSlmState::ProcessEvent(EventMessage& message) {
  // Events that concrete states do not handle themselves end up here, and what is not matched here
  // goes on to BaseState.
  switch (message.GetWhat()) {
    case IMManager::EVENT_MSRP_CANCELED:
      HandleMsrpCanceled();
      return 0;
    case IMManager::EVENT_CANCEL_SLM_SESSION:
      HandleCancelSession(dynamic_cast<Request*>(message.GetPayload()));
      return 0;
    default:
      return BaseState::ProcessEvent(message);
  }
}

// Answers the cancel request itself as not carried out. The request kept in mRequest and the
// current state stay untouched, so a running send continues.
void SlmIMSession::BaseSlmState::HandleCancelSession(Request* request) {
  IMS_LOG(1, "%s: not supported!", GetName());
  if (request == nullptr) return;
  auto* data = RecordOf<RequestCloseImSession>(request);
  CloseSessionResponse response(request->GetReqId(), data ? data->mSessionId : 0,
                                kNotCarriedOut);
  mSession->OnResponse(request, &response);
}

int SlmIMSession::InitialState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  const int what = message.GetWhat();
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  if (what == IMManager::EVENT_SEND_SLM_FILE && request) {
    auto* data = RecordOf<RequestSlmSendFile>(request);
    if (data == nullptr) return BaseSlmState::ProcessEvent(message);
    // Stored before the transition because the next state answers the host through this pointer.
    mSession->mRequest = request;
    // The comparison is strict: with a limit of 1300, a file of 1300 bytes still goes by pager and
    // one of 1301 by LMM.
    const bool large = data->mFileSize > static_cast<int64_t>(mSession->PagerLimit()) ||
                       mSession->Operator() == kCarrierAllFilesLarge;
    // The order matters: the event has to reach the new state, as this one would only choose a
    // state again.
    mSession->TransitionTo(large ? LMM_OUTBOUND_FILE : PAGER_OUTBOUND_FILE);
    mSession->Repost(what, request);
    return 0;
  }
  if (what == IMManager::EVENT_SEND_IM_SLM_MSG && request) {
    auto* data = RecordOf<RequestSendImSlmMessage>(request);
    if (data == nullptr) return BaseSlmState::ProcessEvent(message);
    mSession->mRequest = request;
    // Counts bytes, not characters, so text in multi-byte encodings reaches the limit sooner.
    const bool large = static_cast<uint32_t>(data->mMessage.mBody.size()) >
                       static_cast<uint32_t>(mSession->PagerLimit());
    mSession->TransitionTo(large ? LMM_OUTBOUND_MESSAGE : PAGER_OUTBOUND_MESSAGE);
    mSession->Repost(what, request);
    return 0;
  }
  if (what == IMManager::EVENT_DEREGISTERED) {
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  return BaseSlmState::ProcessEvent(message);
}

// The first request fixes the inbound kind: MESSAGE for pager, INVITE for LMM. Other methods are
// dropped and the session stays in this state.
int SlmIMSession::InitialState::ProcessSipRequest(resip::MethodTypes& method,
                                                  std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method != resip::MESSAGE && method != resip::INVITE) return 0;
  mSession->TransitionTo(method == resip::MESSAGE ? PAGER_INBOUND : LMM_INBOUND);
  // Ownership of the request moves into the event, so msg is null from here on.
  SendEventMessage(CreateEventMessageUptr(
      mSession, TransactionUserHandler::EVENT_SIP_MESSAGE,
      std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg))));
  return 0;
}

int SlmIMSession::PagerOutboundMessageState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  const int what = message.GetWhat();
  if (what == IMManager::EVENT_SEND_IM_SLM_MSG) {
    // Kept beyond this call because Answer reads the message id from it when the response arrives.
    mRecord = RecordOf<RequestSendImSlmMessage>(dynamic_cast<Request*>(message.GetPayload()));
    IMMsgCreator* creator = mSession->mUserProfile ? mSession->mUserProfile->mIMMsgCreator : nullptr;
    resip::SipMessage out;
    // Starts as failure, so a missing creator, a missing record and a thrown parser error all take
    // the same path below.
    int made = -1;
    try {
      made = creator && mRecord ? creator->MakeMessage(&out, mRecord) : -1;
    } catch (const resip::BaseException& e) {
      IMS_LOG(1, "%s: MESSAGE not made: %s", GetName(), e.what());
    }
    if (made != 0) {
      // Nothing went out: the host hears it now rather than never.
      Answer(Error(kSipError), NoRetry(), NoWarning());
      mSession->TransitionTo(CLOSED);
      return 0;
    }
    // The state stays open and the host is not answered yet; ProcessSipResponse does that with the
    // network's verdict.
    mSession->SendSipMsg(out);
    return 0;
  }
  // No response can be expected any more, so the waiting request is answered before closing.
  if (what == IMManager::EVENT_DEREGISTERED) {
    Answer(Error(kDeregistered), NoRetry(), NoWarning());
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  return BaseSlmState::ProcessEvent(message);
}

// Answers the host at most once for the stored request, and does nothing when none is waiting.
void SlmIMSession::PagerOutboundMessageState::Answer(ImError error, const RetryHdr& retry,
                                                     const WarningHdr& warning) {
  Request* request = mSession->mRequest;
  if (request == nullptr) return;
  // Cleared before OnResponse, so a call that arrives during the response finds nothing left to
  // answer.
  mSession->mRequest = nullptr;
  SendImSlmMessageResponse response(request->GetReqId(), mRecord ? mRecord->mMessage.mMessageId : "",
                                    error, retry, warning);
  mSession->OnResponse(request, &response);
}

int SlmIMSession::PagerOutboundMessageState::ProcessSipResponse(resip::MethodTypes& method,
                                                                std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method != resip::MESSAGE) return 0;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: response code = %d", GetName(), status);
  // Provisional responses change nothing; the wait for a final one goes on.
  if (status < 200) return 0;
  // 202 counts as delivered like 200. Any other final status, for example 486, is passed on as the
  // error code, together with the Retry and Warning headers of the response.
  if (status == 200 || status == 202) {
    Answer(Error(kSuccess), NoRetry(), NoWarning());
  } else {
    Answer(Error(kSipError, status), RetryHdr(msg.get()), WarningHdr(msg.get()));
  }
  mSession->TransitionTo(CLOSED);
  return 0;
}

// Unlike text, a file request is answered as soon as the MESSAGE is sent. The network's verdict
// follows later as a progress notification under the session handle.
int SlmIMSession::PagerOutboundFileState::ProcessEvent(EventMessage& message) {
  LogEvent(GetName(), mSession->mSessionHandle, message);
  const int what = message.GetWhat();
  if (what == IMManager::EVENT_SEND_SLM_FILE) {
    Request* request = mSession->mRequest;
    auto* record = RecordOf<RequestSlmSendFile>(request);
    if (request == nullptr || record == nullptr) return BaseSlmState::ProcessEvent(message);
    // Copied into the state because mRequest is given up below, before the final response needs
    // the size.
    mFileSize = record->mFileSize;
    IMMsgCreator* creator = mSession->mUserProfile ? mSession->mUserProfile->mIMMsgCreator : nullptr;
    resip::SipMessage out;
    int made = -1;
    try {
      made = creator ? creator->MakeMessage(&out, record) : -1;
    } catch (const resip::BaseException& e) {
      IMS_LOG(1, "%s: MESSAGE not made: %s", GetName(), e.what());
    }
    if (made == 0) mSession->SendSipMsg(out);
    // The local pointer still serves the response built next.
    mSession->mRequest = nullptr;
    // Success only when the MESSAGE was handed to the stack.
    ResponseSlmSendFile response(request->GetReqId(), record->mMessageId,
                                 made == 0 ? Error(kSuccess) : Error(kSipError),
                                 made == 0 ? mSession->mSessionHandle : 0, NoRetry(), NoWarning());
    mSession->OnResponse(request, &response);
    // Only a failure closes the session here. After a successful send it must stay open to receive
    // the final response.
    if (made != 0) mSession->TransitionTo(CLOSED);
    return 0;
  }
  if (what == IMManager::EVENT_DEREGISTERED) {
    mSession->TransitionTo(CLOSED);
    return 0;
  }
  return BaseSlmState::ProcessEvent(message);
}

int SlmIMSession::PagerOutboundFileState::ProcessSipResponse(resip::MethodTypes& method,
                                                             std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method != resip::MESSAGE) return 0;
  const int status = msg->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: response code = %d", GetName(), status);
  if (status < 200) return 0;
  // The host's field is an int, so larger sizes are held at its maximum: 3221225472 bytes are
  // reported as 2147483647.
  const int total = ImHelper::HostInt(mFileSize);
  // On success transferred equals total; otherwise it is 0, since a single MESSAGE is accepted or
  // refused as a whole.
  if (status == 200 || status == 202) {
    FtProgressNotify notify(FtProgressNotify::SLM_NOTIFY_ID, mSession->mSessionHandle,
                            FtProgressNotify::COMPLETED, Error(kSuccess), total, total,
                            NoWarning(), MakeReasonHdr(-1, ""));
    mSession->OnNotify(&notify);
  } else {
    // Every other final ends the transfer, as a refusal with its status.
    FtProgressNotify notify(FtProgressNotify::SLM_NOTIFY_ID, mSession->mSessionHandle,
                            FtProgressNotify::ENDED, Error(kSipError, status), total, 0,
                            WarningHdr(msg.get()), MakeReasonHdr(-1, ""));
    mSession->OnNotify(&notify);
  }
  mSession->TransitionTo(CLOSED);
  return 0;
}

void SlmIMSession::PagerOutboundFileState::Exit() { BaseState::Exit(); }

// Handles the request that InitialState posted again. A method other than MESSAGE is ignored and
// leaves the session in this state.
int SlmIMSession::PagerInboundState::ProcessSipRequest(resip::MethodTypes& method,
                                                       std::unique_ptr<resip::SipMessage> msg) {
  LogSip(GetName(), mSession->mSessionHandle, method);
  if (method != resip::MESSAGE) {
    IMS_LOG(2, "%s: Unsupported method!", GetName());
    return 0;
  }
  // The parser throws when a header or body is first read, so errors can come from anywhere in the
  // handling. Catching them here lets the session reach CLOSED after an unreadable message too.
  try {
    mSession->HandleIncomingMsg(std::move(msg));
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: MESSAGE unreadable: %s", GetName(), e.what());
  }
  mSession->TransitionTo(CLOSED);
  return 0;
}

