#include "msrp/MsrpSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "msrp/InSendRequest.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpReportRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "msrp/MsrpServerConnection.h"
#include "msrp/OutSendRequest.h"
#include "msrp/OutTransaction.h"
#include "runtime/EventMessage.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"

// "<session name>::<method>(): ..."
#define SESSION_LOG(level, format, ...) \
  IMS_LOG(level, "%s::%s(): " format, mName.c_str(), __func__, ##__VA_ARGS__)

namespace msrp {

// The events a session posted to its owner that the scheduler has not yet deleted.
struct OwnerBacklog {
  std::mutex mLock;
  std::condition_variable mChanged;
  size_t mEvents = 0;
  int64_t mBytes = 0;
};

namespace {

std::string LastUri(const std::string& path) {
  std::vector<std::string> uris = MsrpUtils::SplitPath(path);
  return uris.empty() ? std::string() : uris.back();
}

// The status code of "000 <code> <comment>"; -1 when the value has no such code.
int ReportStatusCode(const std::string& status) {
  std::vector<std::string> tokens = Split(status, ' ');
  if (tokens.size() < 2) return -1;
  const std::string& code = tokens[1];
  if (code.empty() || code.size() > 3 || code.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(code);
}

long long L(int64_t value) { return static_cast<long long>(value); }

// The number of the last byte of a chunk; false when 64 bits cannot hold it.
bool LastByte(int64_t first, int64_t length, int64_t* last) {
  if (first < 1 || length < 1 || first - 1 > INT64_MAX - length) return false;
  *last = first - 1 + length;
  return true;
}

std::chrono::milliseconds Millis(const std::atomic<int>& value) {
  return std::chrono::milliseconds(std::max(1, value.load()));
}

// An event to the owner that counts in its session's backlog from its post until the
// scheduler deletes it, handled or dropped.
class CountedEvent : public EventMessage {
 public:
  CountedEvent(Handler* owner, int what, Object* payload, int arg,
               std::shared_ptr<OwnerBacklog> backlog, int64_t bytes)
      : EventMessage(owner, owner->GetIdentity(), what, payload, arg),
        mBacklog(std::move(backlog)),
        mBytes(bytes) {
    std::lock_guard<std::mutex> lock(mBacklog->mLock);
    ++mBacklog->mEvents;
    mBacklog->mBytes += mBytes;
  }
  ~CountedEvent() override {
    {
      std::lock_guard<std::mutex> lock(mBacklog->mLock);
      --mBacklog->mEvents;
      mBacklog->mBytes -= mBytes;
    }
    mBacklog->mChanged.notify_all();
  }

 private:
  std::shared_ptr<OwnerBacklog> mBacklog;
  int64_t mBytes;
};

}  // namespace

MsrpSession::MsrpSession(const std::string& name, const MsrpAddress& local,
                         const MsrpAddress& remote, bool isActive, int chunkSize, Handler* owner,
                         const std::string& receiveFilePath, int64_t receiveOffset,
                         const std::string& interfaceName)
    : mName(name),
      mLocalPath(local.mPath),
      mRemotePath(remote.mPath),
      mIsActive(isActive),
      mOwner(owner),
      mReceiveOffset(receiveOffset < 0 ? 0 : receiveOffset),
      mChunkSize(chunkSize),
      mFileMode(!receiveFilePath.empty()),
      mReceiveFilePath(receiveFilePath),
      mInterfaceName(interfaceName),
      mLocalUri(LastUri(local.mPath)),
      mRemoteUri(LastUri(remote.mPath)),
      mBacklog(std::make_shared<OwnerBacklog>()) {
  SESSION_LOG(2, "MsrpSession , mChunkSize = %d", mChunkSize);
  SESSION_LOG(2, "isActive = %d", mIsActive);
  if (mIsActive) {
    mConnection.reset(new MsrpConnection(interfaceName, local, remote, this));
  } else {
    mConnection.reset(new MsrpServerConnection(interfaceName, local, remote, this));
  }
  mConnection->SetMaxContentLength(mReceiveBound.load());
}

MsrpSession::~MsrpSession() {
  // Close has normally run; a session deleted without it still stops its senders first.
  StopWaitingForOwner();
  mState.store(HOLDING);
  if (std::thread* sender = TakeSenderThread()) {
    if (sender->joinable()) sender->join();
    delete sender;
  }
  StopTimer();
  mConnection.reset();  // closes and joins the connect and receive threads

  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  SESSION_LOG(2, "# of remaining/failed outgoing messages = %d",
              static_cast<int>(mOutgoingRequests.size()));
  for (auto& entry : mOutgoingRequests) {
    SESSION_LOG(2, "%s", entry.first.c_str());
    entry.second->CloseContent();
    delete entry.second;
  }
  mOutgoingRequests.clear();
  SESSION_LOG(2, "# of pending incoming requests = %d",
              static_cast<int>(mIncomingRequests.size()));
  for (auto& entry : mIncomingRequests) {
    SESSION_LOG(2, "%s", entry.first.c_str());
    entry.second->CloseContent();
    delete entry.second;
  }
  mIncomingRequests.clear();
}

void MsrpSession::Open(const MsrpSocketConfig& config) {
  mSendTimeout.store(config.mSendTimeout);
  try {
    {
      std::lock_guard<std::recursive_mutex> lock(mRequestLock);
      // Without it no wait for the peer would end: the session does not open.
      if (!mTimerThread) mTimerThread = new std::thread(&MsrpSession::TimerLoop, this);
    }
    mConnection->Open(config);
  } catch (const std::system_error& e) {
    SESSION_LOG(1, "%s", e.what());
    Post(EVENT_MSRP_CONNECTED, nullptr, 0);
  }
}

void MsrpSession::setFingerprint(std::string fingerprint) {
  mConnection->setFingerprint(fingerprint);
}

void MsrpSession::SetReceiveBound(int64_t bound) {
  if (bound < 0) bound = 0;
  mReceiveBound.store(bound);
  mConnection->SetMaxContentLength(bound);
}

size_t MsrpSession::GetOutgoingCount() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  return mOutgoingRequests.size();
}

size_t MsrpSession::GetInFlightCount() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  return mTransactions.size();
}

size_t MsrpSession::GetIncomingCount() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  return mIncomingRequests.size();
}

int64_t MsrpSession::GetIncomingBytes() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  int64_t bytes = 0;
  for (const auto& entry : mIncomingRequests) bytes += entry.second->GetHeldBytes();
  return bytes;
}

size_t MsrpSession::GetIncomingPieces() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  size_t pieces = 0;
  for (const auto& entry : mIncomingRequests) pieces += entry.second->GetPieceCount();
  return pieces;
}

std::string MsrpSession::GenerateTransactionId() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  std::string id;
  do {
    id = GenerateRandomString(TRANSACTION_ID_LENGTH);
  } while (mTransactions.count(id) != 0);
  return id;
}

std::string MsrpSession::GenerateMessageId() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  std::string id;
  do {
    id = GenerateRandomString(MESSAGE_ID_MIN_LENGTH, MESSAGE_ID_MAX_LENGTH);
  } while (mIncomingRequests.count(id) != 0 || mOutgoingRequests.count(id) != 0);
  return id;
}

void MsrpSession::Post(int what, Object* payload, int arg) {
  if (!mOwner) {
    delete payload;
    return;
  }
  int64_t bytes = 0;
  if (auto* message = dynamic_cast<MsrpIncomingSendRequest*>(payload))
    bytes = static_cast<int64_t>(message->GetContent().size());
  if (payload) payload->AddRef();
  SendEventMessage(new CountedEvent(mOwner, what, payload, arg, mBacklog, bytes));
}

size_t MsrpSession::GetOwnerBacklog() {
  std::lock_guard<std::mutex> lock(mBacklog->mLock);
  return mBacklog->mEvents;
}

int64_t MsrpSession::GetOwnerBacklogBytes() {
  std::lock_guard<std::mutex> lock(mBacklog->mLock);
  return mBacklog->mBytes;
}

void MsrpSession::WaitForOwner() {
  const int64_t budget = std::max(MAX_OWNER_BYTES, mReceiveBound.load());
  std::unique_lock<std::mutex> lock(mBacklog->mLock);
  auto hasRoom = [&] {
    return (mBacklog->mEvents < MAX_OWNER_EVENTS && mBacklog->mBytes < budget) ||
           mStopping.load();
  };
  if (hasRoom()) return;
  mWaitingForOwner.store(true);
  const bool caughtUp = mBacklog->mChanged.wait_for(lock, Millis(sOwnerWaitMs), hasRoom);
  mWaitingForOwner.store(false);
  if (!caughtUp) {
    SESSION_LOG(1, "owner has not handled %d events (%lld bytes) in %d ms: reading on",
                static_cast<int>(mBacklog->mEvents), L(mBacklog->mBytes), sOwnerWaitMs.load());
  }
}

void MsrpSession::StopWaitingForOwner() {
  {
    // Under the lock, so that a receive thread about to wait sees it.
    std::lock_guard<std::mutex> lock(mBacklog->mLock);
    mStopping.store(true);
  }
  mBacklog->mChanged.notify_all();
}

std::thread* MsrpSession::TakeSenderThread() {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  std::thread* sender = mSenderThread;
  mSenderThread = nullptr;
  return sender;
}

std::string MsrpSession::SendMessage(const std::string& contentType, const std::string& content) {
  if (!IsShipBuild())
    SESSION_LOG(4, "content type - %s, message - %s", contentType.c_str(), content.c_str());
  std::iostream* stream = nullptr;
  if (!content.empty())
    stream = new std::stringstream(content, std::ios::in | std::ios::out | std::ios::binary);
  return SendMessage(contentType, stream, 0);
}

std::string MsrpSession::SendMessage(const std::string& contentType, std::iostream* content,
                                     int64_t startPosition, int64_t endPosition) {
  if (mChunkSize < 1) {
    // The sender could never advance through the content.
    SESSION_LOG(1, "invalid chunk size = %d!", mChunkSize);
    delete content;
    return std::string();
  }
  if (mConnection->GetState() != MsrpConnection::CONNECTED) {
    SESSION_LOG(1, "no connection!");
    delete content;
    return std::string();
  }
  if (startPosition < 0 || (endPosition >= 0 && endPosition <= startPosition)) {
    SESSION_LOG(1, "empty range: start = %lld, end = %lld!", L(startPosition), L(endPosition));
    delete content;
    return std::string();
  }
  std::string messageId;
  {
    std::lock_guard<std::recursive_mutex> lock(mRequestLock);
    messageId = GenerateMessageId();
    auto* request =
        new OutSendRequest(this, content, contentType, messageId, startPosition, endPosition);
    mOutgoingRequests[messageId] = request;
    std::thread* previous = mSenderThread;
    try {
      mSenderThread = new std::thread(&MsrpSession::Send, this, request, previous);
    } catch (const std::system_error& e) {
      SESSION_LOG(1, "no sender thread: %s", e.what());
      mOutgoingRequests.erase(messageId);
      delete request;
      return std::string();
    }
  }
  SESSION_LOG(2, "messageId = %s", messageId.c_str());
  return messageId;
}

std::string MsrpSession::SendFile(const std::string& contentType, const std::string& path,
                                  int64_t startPosition, int64_t endPosition) {
  auto* file = new std::fstream();
  file->exceptions(std::ios::failbit | std::ios::badbit);
  try {
    file->open(path, std::ios::in | std::ios::binary);
  } catch (const std::ios_base::failure& e) {
    const int error = errno;
    SESSION_LOG(1, "file open failure = %d, %s", e.code().value(), e.what());
    SESSION_LOG(1, "errno = %d, %s", error, std::strerror(error));
    delete file;
    return std::string();
  }
  // Reads past a file that shrank must fail the chunk, not throw on the sender thread.
  file->exceptions(std::ios::goodbit);
  return SendMessage(contentType, file, startPosition, endPosition);
}

std::string MsrpSession::SendBodiless() { return SendMessage(std::string(), std::string()); }

void MsrpSession::Abort() {
  SESSION_LOG(2, "");
  TransitionTo(ABORTING);
}

void MsrpSession::Close() {
  SESSION_LOG(2, "");
  // A receive thread waiting for the owner, which may be the caller, reads on to its end.
  StopWaitingForOwner();
  TransitionTo(HOLDING);
  // The newest sender has joined every earlier one.
  if (std::thread* sender = TakeSenderThread()) {
    if (sender->joinable()) sender->join();
    delete sender;
  }
  StopTimer();
  mConnection->Close();
  SESSION_LOG(2, "done");
}

void MsrpSession::TransitionTo(State state) {
  int current = mState.load();
  do {
    if (current == HOLDING) {
      SESSION_LOG(1, "cannot move out of HOLDING state!");
      return;
    }
  } while (!mState.compare_exchange_weak(current, state));
}

void MsrpSession::Send(OutSendRequest* request, std::thread* previous) {
  SESSION_LOG(2, "offset = %lld, length = %lld", L(request->GetStartPosition()),
              L(request->GetTotal()));
  if (previous) {
    if (previous->joinable()) previous->join();
    delete previous;
  }
  try {
    SendChunks(request);
  } catch (const std::exception& e) {
    // Nothing may leave the thread: the session fails as a lost connection would.
    SESSION_LOG(1, "sender failed: %s", e.what());
    {
      std::lock_guard<std::recursive_mutex> lock(mRequestLock);
      request->SetSenderDone();
    }
    OnSocketFailure();
  }
}

void MsrpSession::SendChunks(OutSendRequest* request) {
  const int64_t total = request->GetTotal();
  int64_t offset = 0;
  for (;;) {
    const int state = mState.load();
    if (state == HOLDING) break;
    if (mConnection->GetState() != MsrpConnection::CONNECTED) {
      SESSION_LOG(1, "Not connected! Abort!");
      OnSocketFailure();
      break;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mRequestLock);
      if (request->IsFailed()) break;
    }
    const int length =
        total - offset < mChunkSize ? static_cast<int>(total - offset) : mChunkSize;
    char flag = MsrpUtils::FLAG_MORE_CHUNK;
    bool last = false;
    if (offset + length == total) {
      flag = MsrpUtils::FLAG_LAST_CHUNK;
      last = true;
    } else if (state != ACTIVE) {
      SESSION_LOG(2, "Aborting: mState = %d", state);
      flag = MsrpUtils::FLAG_ABORT_CHUNK;
      last = true;
    }
    // From its last chunk on, the request may be destroyed by the receive thread at any time.
    SendTransaction(new OutTransaction(GenerateTransactionId(), request, offset, length, flag));
    if (last) return;
    offset += length;
  }
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  request->SetSenderDone();
  DropIfFailedAndIdle(request);
}

int MsrpSession::SendTransaction(OutTransaction* transaction) {
  OutSendRequest* request = transaction->GetRequest();
  const std::string tid = transaction->GetTransactionId();
  SESSION_LOG(4, "tid = %s, msgId = %s, start = %lld, length = %d", tid.c_str(),
              request->GetMessageId().c_str(), L(transaction->GetOffset()),
              transaction->GetLength());
  // Ours until the request records it, also when composing it throws.
  std::unique_ptr<OutTransaction> owned(transaction->IsRecorded() ? nullptr : transaction);
  unsigned char* composed = nullptr;
  int length = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mRequestLock);
    if (request->IsFailed()) {
      // Failed while this chunk was being prepared: it would only wait for an answer again.
      if (transaction->GetFlag() != MsrpUtils::FLAG_MORE_CHUNK) request->SetSenderDone();
      owned.reset();
      DropIfFailedAndIdle(request);
      return 0;
    }
    // Composed under the lock: a retry on the receive thread reads the same content stream.
    MsrpUtils::ComposeSendRequest(this, transaction, &composed, &length);
    if (!composed || length < 1) {
      SESSION_LOG(1, "Error while composing transaction!");
      delete[] composed;
      if (transaction->GetFlag() != MsrpUtils::FLAG_MORE_CHUNK) request->SetSenderDone();
      return 0;
    }
    // Entered before the write, so that an answer arriving at once finds it.
    EnterTransaction(tid, request->GetMessageId());
    transaction->SetWritten(false);
    owned.release();  // the request's from now on
    request->OnTransactionSent(transaction);
    if (transaction->GetFlag() != MsrpUtils::FLAG_MORE_CHUNK) request->SetSenderDone();
  }
  std::unique_ptr<unsigned char[]> buffer(composed);
  int written;
  {
    std::lock_guard<std::recursive_mutex> lock(mSendLock);
    written = mConnection->SendChunk(buffer.get(), length);
  }
  buffer.reset();
  {
    std::lock_guard<std::recursive_mutex> lock(mRequestLock);
    // Marked also when the write failed: the receive thread may be waiting for it.
    transaction->SetWritten(true);
    // A chunk whose write failed waits like the others: its message fails when the time
    // for an answer is up, unless the lost connection ends the session first.
    if (written < 0) SESSION_LOG(1, "Send failed!");
    StartDeadline(tid);
    DropIfFailedAndIdle(request);
  }
  mWrittenSignal.notify_all();
  return written < 0 ? 0 : 1;
}

void MsrpSession::SendMsrpResponse(IncomingData* request, int code, const std::string& comment) {
  SESSION_LOG(2, "response code = %d", code);
  unsigned char* buffer = nullptr;
  int length = 0;
  MsrpUtils::ComposeResponse(code, comment, request, &buffer, &length);
  if (!buffer) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mSendLock);
    mConnection->SendChunk(buffer, length);
  }
  delete[] buffer;
}

void MsrpSession::SendMsrpReportRequest(const MsrpReportRequest& report) {
  const std::string tid = GenerateTransactionId();
  unsigned char* buffer = nullptr;
  int length = 0;
  MsrpUtils::ComposeReport(tid, report, mLocalPath, mRemotePath, &buffer, &length);
  if (!buffer) return;
  {
    std::lock_guard<std::recursive_mutex> lock(mSendLock);
    mConnection->SendChunk(buffer, length);
  }
  delete[] buffer;
}

void MsrpSession::RetrySend(OutTransaction* transaction) {
  OutSendRequest* request = transaction->GetRequest();
  SESSION_LOG(2, "mid = %s, tid = %s", request->GetMessageId().c_str(),
              transaction->GetTransactionId().c_str());
  if (transaction->GetRetryCount() < MAX_RETRY) {
    transaction->CountRetry();
    transaction->SetTransactionId(GenerateTransactionId());
    transaction->SetWritten(false);
    SendTransaction(transaction);
    return;
  }
  SESSION_LOG(1, "no more retry!");
  Post(EVENT_MSRP_SEND_COMPLETE,
       new MsrpIncomingResponse(request->GetMessageId(), transaction->GetStatus()));
}

void MsrpSession::OnConnected(bool success) {
  SESSION_LOG(2, "success = %d", success);
  Post(EVENT_MSRP_CONNECTED, nullptr, success ? 1 : 0);
}

void MsrpSession::OnSocketFailure() { Post(EVENT_MSRP_SOCKET_FAILURE); }

void MsrpSession::OnSocketReadTimeout() { Post(EVENT_MSRP_SOCKET_READ_TIMEOUT); }

void MsrpSession::OnReceive(std::unique_ptr<IncomingData> message) {
  if (!message) return;
  WaitForOwner();
  SESSION_LOG(4, "transaction ID = %s, message ID = %s, method = %d, continue = %c",
              message->GetTransactionId().c_str(), message->GetMessageId().c_str(),
              message->GetMethod(), message->GetContinuationFlag());
  switch (message->GetMethod()) {
    case MSRP_METHOD_RESPONSE:
      HandleIncomingResponse(message.get());
      break;
    case MSRP_METHOD_SEND:
      HandleIncomingSend(std::move(message));
      break;
    case MSRP_METHOD_REPORT:
      HandleIncomingReport(message.get());
      break;
    default:
      break;
  }
}

bool MsrpSession::TakesConnection(IncomingData& first) {
  if (IsForThisSession(first)) return true;
  // Someone else's peer on our port (a session that had it before, which its peer still
  // believes open): ours may still come, and must find the port listening.
  SESSION_LOG(1, "connection of another session: tid = %s; next peer awaited",
              first.GetTransactionId().c_str());
  if (first.GetMethod() == MSRP_METHOD_SEND) {
    std::lock_guard<std::recursive_mutex> lock(mRequestLock);
    Refuse(&first, 481, "Session Does Not Exist");
  }
  return false;
}

bool MsrpSession::IsForThisSession(const IncomingData& request) const {
  std::vector<std::string> to = MsrpUtils::SplitPath(request.GetToPath());
  std::vector<std::string> from = MsrpUtils::SplitPath(request.GetFromPath());
  // On arrival the To-Path holds our URI alone (RFC 4975 section 7.3).
  return to.size() == 1 && !from.empty() && MsrpUtils::CompareMsrpUri(to[0], mLocalUri) &&
         MsrpUtils::CompareMsrpUri(from.back(), mRemoteUri);
}

void MsrpSession::Refuse(IncomingData* request, int code, const std::string& comment) {
  if (request->GetFailureReportOption() != REPORT_OPTION_NO)
    SendMsrpResponse(request, code, comment);
}

void MsrpSession::SendSuccessReport(const IncomingData& chunk, const InSendRequest& request) {
  if (chunk.GetSuccessReportOption() != REPORT_OPTION_YES) return;
  // The peer numbers the message from byte 1, whatever our file position.
  SendMsrpReportRequest(
      MsrpReportRequest(request.GetMessageId(), MsrpUtils::RESPONSE_OK, request.GetTotal(), 0,
                        request.GetContiguous()));
}

void MsrpSession::DropIncoming(const std::string& messageId) {
  auto it = mIncomingRequests.find(messageId);
  if (it == mIncomingRequests.end()) return;
  InSendRequest* request = it->second;
  mIncomingRequests.erase(it);
  request->CloseContent();
  delete request;
}

void MsrpSession::DropOutgoing(const std::string& messageId) {
  auto it = mOutgoingRequests.find(messageId);
  if (it == mOutgoingRequests.end()) return;
  OutSendRequest* request = it->second;
  mOutgoingRequests.erase(it);
  request->CloseContent();
  delete request;
}

void MsrpSession::HandleIncomingResponse(IncomingData* response) {
  std::unique_lock<std::recursive_mutex> lock(mRequestLock);
  const std::string tid = response->GetTransactionId();
  auto flight = mTransactions.find(tid);
  if (flight == mTransactions.end()) {
    SESSION_LOG(1, "transaction not found - %s!", tid.c_str());
    return;
  }
  const std::string messageId = flight->second.mMessageId;
  auto found = mOutgoingRequests.find(messageId);
  if (found == mOutgoingRequests.end()) {
    SESSION_LOG(1, "parent request not found: msgid = %s, tid = %s!", messageId.c_str(),
                tid.c_str());
    return;
  }
  OutSendRequest* request = found->second;
  OutTransaction* transaction = request->GetTransaction(tid);
  if (!transaction) {
    SESSION_LOG(1, "transaction not found - %s!", tid.c_str());
    return;
  }
  // The answer may overtake the sender marking its write, which ends within the send timeout.
  const auto limit = std::chrono::seconds(std::max(1, mSendTimeout.load()));
  // Its message may fail meanwhile, and the transaction go with it.
  auto settled = [&] { return mTransactions.count(tid) == 0 || transaction->IsWritten(); };
  if (!mWrittenSignal.wait_for(lock, limit, settled)) {
    SESSION_LOG(1, "chunk still being written - %s!", tid.c_str());
    return;
  }
  if (mTransactions.count(tid) == 0) {
    SESSION_LOG(1, "transaction not found - %s!", tid.c_str());
    return;
  }
  const int code = response->GetStatusCode();
  SESSION_LOG(2, "message id = %s, transaction id = %s, response = %d", messageId.c_str(),
              tid.c_str(), code);
  switch (code) {
    case 200:
      request->OnTransactionCompleted(tid);
      Post(EVENT_MSRP_TRANSFER_PROGRESS,
           new MsrpSendRequestProgress(messageId, request->GetTotal(), request->GetConfirmed()));
      if (request->IsComplete()) {
        Post(EVENT_MSRP_SEND_COMPLETE, new MsrpIncomingResponse(messageId, 200));
        EndTransaction(tid);
        DropOutgoing(messageId);
        return;
      }
      // Only once its sender is done: before that an aborted message may still get its "#".
      if (mState.load() == ABORTING && request->GetTransactionCount() == 0 &&
          request->IsSenderDone()) {
        Post(EVENT_MSRP_CANCELED);
        EndTransaction(tid);
        DropOutgoing(messageId);
        return;
      }
      break;
    case 400:
    case 408:
      RetrySend(transaction);
      break;
    case 413:
      if (mFileMode) TransitionTo(HOLDING);
      Post(EVENT_MSRP_REMOTE_CANCELED);
      break;
    case 403:
    case 415:
    case 423:
    case 481:
    case 501:
      if (mFileMode) TransitionTo(HOLDING);
      Post(EVENT_MSRP_SEND_COMPLETE, new MsrpIncomingResponse(messageId, code));
      break;
    default:
      SESSION_LOG(1, "response is not handled!");
      break;
  }
  EndTransaction(tid);
}

void MsrpSession::HandleIncomingSend(std::unique_ptr<IncomingData> message) {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  SESSION_LOG(4, "");
  IncomingData* chunk = message.get();
  if (!IsForThisSession(*chunk)) {
    SESSION_LOG(1, "not for this session: tid = %s!", chunk->GetTransactionId().c_str());
    Refuse(chunk, 481, "Session Does Not Exist");
    return;
  }
  if (chunk->GetContentLength() == 0) {
    SESSION_LOG(2, "bodiless message");
    SendMsrpResponse(chunk, MsrpUtils::RESPONSE_OK, MsrpUtils::COMMENT_OK);
    return;
  }
  if (!chunk->IsRangeValid() && !chunk->IsRangeBelowStart()) {
    SESSION_LOG(1, "unreadable Byte-Range: tid = %s!", chunk->GetTransactionId().c_str());
    Refuse(chunk, 400, "Bad Request");
    return;
  }
  const std::string messageId = chunk->GetMessageId();
  const int64_t first = chunk->GetRangeStart();
  const int64_t length = chunk->GetContentLength();
  // Bytes past the range's own end cannot be placed (a shorter body is an interrupted chunk).
  if (chunk->IsRangeValid() && chunk->GetRangeEnd() > 0 &&
      length - 1 > chunk->GetRangeEnd() - first) {
    SESSION_LOG(1, "body longer than its Byte-Range: %lld bytes for %lld-%lld, tid = %s!",
                L(length), L(first), L(chunk->GetRangeEnd()), chunk->GetTransactionId().c_str());
    Refuse(chunk, 400, "Bad Request");
    return;
  }
  auto found = mIncomingRequests.find(messageId);
  InSendRequest* request = found != mIncomingRequests.end() ? found->second : nullptr;
  // Nothing is written outside the message as far as it is known, nor past our bound. The
  // numbers are the peer's: compared before any sum of them.
  int64_t last = 0;
  const bool representable = LastByte(first, length, &last);
  const int64_t total = request && request->GetTotal() > 0 ? request->GetTotal()
                                                           : chunk->GetRangeTotal();
  const int64_t bound = mReceiveBound.load();
  if (chunk->IsRangeBelowStart() || !representable || (total > 0 && last > total) ||
      last > bound) {
    SESSION_LOG(1, "chunk out of range: %lld-%lld, total = %lld, bound = %lld", L(first), L(last),
                L(total), L(bound));
    Refuse(chunk, 413, "Forbidden");
    Post(EVENT_MSRP_RECEIVED_TOO_MUCH);
    DropIncoming(messageId);
    return;
  }
  if (const char* over = OverBudget(*chunk, request)) {
    SESSION_LOG(1, "incomplete messages over their budget (%s): msgid = %s, tid = %s", over,
                messageId.c_str(), chunk->GetTransactionId().c_str());
    Refuse(chunk, 413, "Forbidden");
    Post(EVENT_MSRP_RECEIVED_TOO_MUCH);
    DropIncoming(messageId);
    return;
  }
  if (!request) {
    request = new InSendRequest(this, chunk);
    mIncomingRequests[messageId] = request;
    // Its expiry may come before anything the timer waits for.
    mTimerSignal.notify_all();
  }
  request->AddTransaction(chunk);
  SESSION_LOG(2, "state = %d, total = %lld, received = %lld", mState.load(),
              L(request->GetTotal()), L(request->GetReceived()));

  const int state = mState.load();
  if (state == HOLDING) {
    Refuse(chunk, 413, "Forbidden");
    return;
  }
  if (state == ABORTING) {
    Refuse(chunk, 413, "Forbidden");
    SendSuccessReport(*chunk, *request);
    Post(EVENT_MSRP_CANCELED);
    TransitionTo(HOLDING);
    DropIncoming(messageId);
    return;
  }
  if (state != ACTIVE) {
    SESSION_LOG(1, "unsupported session state!");
    return;
  }
  if (chunk->GetContinuationFlag() == MsrpUtils::FLAG_ABORT_CHUNK) {
    SESSION_LOG(2, "abort chunk received");
    if (mFileMode) TransitionTo(HOLDING);
  }
  if (request->GetTotal() > 0 && request->GetReceived() > request->GetTotal()) {
    IMS_LOG(1, "%s: raw data has some problem. total = %lld, received = %lld", METHOD_NAME,
            L(request->GetTotal()), L(request->GetReceived()));
    Refuse(chunk, 413, "Forbidden");
    Post(EVENT_MSRP_RECEIVED_TOO_MUCH);
    DropIncoming(messageId);
    return;
  }
  bool complete = false;
  if (request->IsComplete() && mState.load() != HOLDING) {
    complete = true;
    request->CloseContent();
    Post(EVENT_MSRP_RECEIVE_COMPLETE,
         new MsrpIncomingSendRequest(messageId, request->GetText(), request->GetTotal(),
                                     request->GetContentType()));
  } else {
    Post(EVENT_MSRP_TRANSFER_PROGRESS,
         new MsrpSendRequestProgress(messageId, request->GetTotal(), request->GetContiguous()));
  }
  SendMsrpResponse(chunk, MsrpUtils::RESPONSE_OK, MsrpUtils::COMMENT_OK);
  if (complete || mState.load() == HOLDING) {
    SendSuccessReport(*chunk, *request);
    DropIncoming(messageId);
  }
}

void MsrpSession::HandleIncomingReport(IncomingData* report) {
  std::lock_guard<std::recursive_mutex> lock(mRequestLock);
  // A REPORT is never answered (RFC 4975 section 7.1.2): one not for us is only dropped.
  if (!IsForThisSession(*report)) {
    SESSION_LOG(1, "not for this session: tid = %s!", report->GetTransactionId().c_str());
    return;
  }
  const int code = ReportStatusCode(report->GetStatus());
  if (code < 0) {
    SESSION_LOG(1, "Invalid Status header!");
    return;
  }
  SESSION_LOG(2, "transaction id = %s, response = %d", report->GetTransactionId().c_str(), code);
  switch (code) {
    case 400:
    case 403:
    case 408:
    case 413:
    case 415:
    case 423:
    case 481:
    case 501:
    case 506:
      if (mFileMode) TransitionTo(HOLDING);
      break;
    case 200:
      Post(EVENT_MSRP_SEND_COMPLETE, new MsrpIncomingResponse(report->GetMessageId(), code));
      break;
    default:
      SESSION_LOG(1, "response is not handled!");
      return;
  }
  Post(EVENT_MSRP_REPORT_RECEIVED,
       new MsrpReportRequest(report->GetMessageId(), code, report->GetRangeTotal(),
                             report->GetRangeStart(), report->GetRangeEnd()));
}

const char* MsrpSession::OverBudget(const IncomingData& chunk, const InSendRequest* request) {
  if (!request && mIncomingRequests.size() >= MAX_INCOMPLETE_MESSAGES) return "messages";
  size_t pieces = 0;
  int64_t bytes = 0;
  for (const auto& entry : mIncomingRequests) {
    pieces += entry.second->GetPieceCount();
    bytes += entry.second->GetHeldBytes();
  }
  // A chunk adds at most one piece, and at most its length in memory.
  if (pieces + 1 > MAX_INCOMPLETE_PIECES) return "pieces";
  const int64_t budget = std::max(MAX_INCOMPLETE_BYTES, mReceiveBound.load());
  if (!mFileMode && chunk.GetContentLength() > budget - bytes) return "bytes";
  return nullptr;
}

void MsrpSession::EnterTransaction(const std::string& tid, const std::string& messageId) {
  EndTransaction(tid);
  mTransactions[tid].mMessageId = messageId;
}

void MsrpSession::StartDeadline(const std::string& tid) {
  auto flight = mTransactions.find(tid);
  if (flight == mTransactions.end()) return;  // answered or failed meanwhile
  mDeadlines.erase({flight->second.mDeadline, tid});
  flight->second.mDeadline = Clock::now() + Millis(sTransactionTimeoutMs);
  mDeadlines.insert({flight->second.mDeadline, tid});
  mTimerSignal.notify_all();
}

void MsrpSession::EndTransaction(const std::string& tid) {
  auto flight = mTransactions.find(tid);
  if (flight == mTransactions.end()) return;
  mDeadlines.erase({flight->second.mDeadline, tid});
  mTransactions.erase(flight);
}

void MsrpSession::FailOutgoing(OutSendRequest* request, int status) {
  for (const std::string& tid : request->GetTransactionIds()) EndTransaction(tid);
  if (request->IsFailed()) return;
  request->SetFailed();
  Post(EVENT_MSRP_SEND_COMPLETE, new MsrpIncomingResponse(request->GetMessageId(), status));
  // As after a fatal answer: a transfer does not go on without it.
  if (mFileMode) TransitionTo(HOLDING);
  DropIfFailedAndIdle(request);
}

void MsrpSession::DropIfFailedAndIdle(OutSendRequest* request) {
  if (request->IsFailed() && request->IsSenderDone() && !request->HasUnwritten())
    DropOutgoing(request->GetMessageId());
}

void MsrpSession::TimerLoop() {
  try {
    std::unique_lock<std::recursive_mutex> lock(mRequestLock);
    while (!mTimerStop) {
      const Clock::time_point now = Clock::now();
      ExpireTransactions(now);
      ExpireIncoming(now);
      const Clock::time_point next = NextDeadline();
      if (next == Clock::time_point::max()) {
        mTimerSignal.wait(lock);
      } else {
        mTimerSignal.wait_until(lock, next);
      }
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread; without it no wait ends, so the session fails.
    SESSION_LOG(1, "timer failed: %s", e.what());
    OnSocketFailure();
  }
}

void MsrpSession::ExpireTransactions(Clock::time_point now) {
  while (!mDeadlines.empty() && mDeadlines.begin()->first <= now) {
    const std::pair<Clock::time_point, std::string> entry = *mDeadlines.begin();
    const std::string& tid = entry.second;
    auto flight = mTransactions.find(tid);
    const std::string messageId =
        flight != mTransactions.end() ? flight->second.mMessageId : std::string();
    SESSION_LOG(1, "no answer in time: msgid = %s, tid = %s", messageId.c_str(), tid.c_str());
    auto found = mOutgoingRequests.find(messageId);
    // No retry: over a stream nothing is lost on the way, so the peer is not answering.
    if (found != mOutgoingRequests.end()) FailOutgoing(found->second, 408);
    EndTransaction(tid);
    mDeadlines.erase(entry);
  }
}

void MsrpSession::ExpireIncoming(Clock::time_point now) {
  const auto expiry = Millis(sIncompleteExpiryMs);
  std::vector<std::string> stalled;
  for (const auto& entry : mIncomingRequests)
    if (entry.second->GetLastActivity() + expiry <= now) stalled.push_back(entry.first);
  for (const std::string& messageId : stalled) {
    SESSION_LOG(1, "no chunk for %lld ms: msgid = %s dropped", L(expiry.count()),
                messageId.c_str());
    Post(EVENT_MSRP_RECEIVED_TOO_MUCH);
    DropIncoming(messageId);
  }
}

MsrpSession::Clock::time_point MsrpSession::NextDeadline() const {
  Clock::time_point next = mDeadlines.empty() ? Clock::time_point::max() : mDeadlines.begin()->first;
  const auto expiry = Millis(sIncompleteExpiryMs);
  for (const auto& entry : mIncomingRequests)
    next = std::min(next, entry.second->GetLastActivity() + expiry);
  return next;
}

void MsrpSession::StopTimer() {
  std::thread* timer;
  {
    std::lock_guard<std::recursive_mutex> lock(mRequestLock);
    mTimerStop = true;
    timer = mTimerThread;
    mTimerThread = nullptr;
  }
  mTimerSignal.notify_all();
  if (timer) {
    if (timer->joinable()) timer->join();
    delete timer;
  }
}

}  // namespace msrp
