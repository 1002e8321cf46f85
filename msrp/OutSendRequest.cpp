/*
 * Tracks how much of one outgoing message has been written and confirmed. The constructor measures
 * the content and leaves the stream at the start position. Each chunk written enters a map keyed
 * by its offset, and a completed chunk leaves it and is deleted. The confirmed count is derived
 * from what remains in that map, so chunks may be confirmed in any order. Nothing here locks.
 */
#include "msrp/OutSendRequest.h"

#include <fstream>

#include "msrp/OutTransaction.h"
#include "runtime/Log.h"

namespace msrp {

OutSendRequest::OutSendRequest(MsrpSession* session, std::iostream* content,
                               const std::string& contentType, const std::string& messageId,
                               int64_t startPosition, int64_t endPosition)
    : mMessageId(messageId), mSession(session), mContentType(contentType), mContent(content),
      mStartPosition(startPosition < 0 ? 0 : startPosition) {
  if (!mContent) return;
  mContent->seekg(0, std::ios::end);
  std::streamoff size = mContent->tellg();
  if (size < 0) size = 0;
  // The end position cuts the size before the start is taken off: with 1000 bytes, start 200 and
  // end 600, size becomes 600 and the total 400. A start beyond the size gives 0.
  if (endPosition >= 0 && endPosition < size) size = endPosition;
  mTotal = size > mStartPosition ? size - mStartPosition : 0;
  // Error flags left by the measuring would make the next seek fail.
  mContent->clear();
  mContent->seekg(mStartPosition, std::ios::beg);
}

OutSendRequest::~OutSendRequest() {
  for (auto& entry : mTransactions) delete entry.second;
  delete mContent;
}

void OutSendRequest::OnTransactionSent(OutTransaction* transaction) {
  if (!transaction) return;
  IMS_LOG(4, "%s: tid = %s, start = %lld", METHOD_NAME, transaction->GetTransactionId().c_str(),
          static_cast<long long>(transaction->GetOffset()));
  auto it = mTransactions.find(transaction->GetOffset());
  if (it != mTransactions.end() && it->second != transaction) {
    // Two chunks never share an offset; keep the map owning exactly one of them.
    delete it->second;
    it->second = transaction;
  } else {
    mTransactions[transaction->GetOffset()] = transaction;
  }
  if (!transaction->IsRecorded()) {
    // The mark lives in the chunk, so a retry recorded again adds nothing to mSent.
    transaction->SetRecorded();
    mSent += transaction->GetLength();
  }
}

bool OutSendRequest::OnTransactionCompleted(const std::string& transactionId) {
  bool found = false;
  for (auto it = mTransactions.begin(); it != mTransactions.end(); ++it) {
    if (it->second->GetTransactionId() == transactionId) {
      delete it->second;
      mTransactions.erase(it);
      found = true;
      break;
    }
  }
  // The map is ordered, so its first key is the lowest unconfirmed offset. With chunks at 0, 100
  // and 200, confirming 100 first leaves this at 0; confirming 0 then moves it to 200. An empty
  // map means all that was sent is confirmed.
  mConfirmed = mTransactions.empty() ? mSent : mTransactions.begin()->first;
  IMS_LOG(4, "%s: tid = %s, total = %lld, sent = %lld, confirmed = %lld", METHOD_NAME,
          transactionId.c_str(), static_cast<long long>(mTotal), static_cast<long long>(mSent),
          static_cast<long long>(mConfirmed));
  return found;
}

OutTransaction* OutSendRequest::GetTransaction(const std::string& transactionId) {
  for (auto& entry : mTransactions)
    if (entry.second->GetTransactionId() == transactionId) return entry.second;
  IMS_LOG(4, "%s: not found!", METHOD_NAME);
  return nullptr;
}

bool OutSendRequest::HasUnwritten() const {
  for (const auto& entry : mTransactions)
    if (!entry.second->IsWritten()) return true;
  return false;
}

std::vector<std::string> OutSendRequest::GetTransactionIds() const {
  std::vector<std::string> ids;
  for (const auto& entry : mTransactions) ids.push_back(entry.second->GetTransactionId());
  return ids;
}

void OutSendRequest::CloseContent() {
  // The cast gives null for a null or non-file content, which is then left alone.
  if (auto* file = dynamic_cast<std::fstream*>(mContent)) file->close();
}

}  // namespace msrp
