#pragma once
// One outgoing MSRP message: its content stream and the chunks sent for it that are not yet
// confirmed. The session creates and owns it and does all locking.
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace msrp {

class MsrpSession;
class OutTransaction;

class OutSendRequest {
 public:
  // Owns the content (may be null for a bodiless message). The total is the content size
  // from the start position to the end position (exclusive; -1 or past the end: to the end
  // of the content).
  OutSendRequest(MsrpSession* session, std::iostream* content, const std::string& contentType,
                 const std::string& messageId, int64_t startPosition, int64_t endPosition = -1);
  // Deletes every transaction still held and the content.
  ~OutSendRequest();
  OutSendRequest(const OutSendRequest&) = delete;
  OutSendRequest& operator=(const OutSendRequest&) = delete;

  // Records a chunk that is being written; the request owns it from now on. A chunk
  // recorded again for its retry keeps its place and is not counted twice.
  void OnTransactionSent(OutTransaction* transaction);
  // Records a 200 to the chunk of that identifier, which is destroyed; false when none is held.
  bool OnTransactionCompleted(const std::string& transactionId);
  // The held chunk of that identifier, or null.
  OutTransaction* GetTransaction(const std::string& transactionId);
  size_t GetTransactionCount() const { return mTransactions.size(); }
  // Closes a file content; the stream stays until the request is destroyed.
  void CloseContent();

  const std::string& GetMessageId() const { return mMessageId; }
  const std::string& GetContentType() const { return mContentType; }
  std::iostream* GetContent() const { return mContent; }
  int64_t GetStartPosition() const { return mStartPosition; }
  int64_t GetTotal() const { return mTotal; }
  int64_t GetSent() const { return mSent; }
  int64_t GetConfirmed() const { return mConfirmed; }
  bool IsComplete() const { return mConfirmed == mTotal; }
  // Set by the sender thread once it will not touch the request again (its last chunk is
  // recorded): only then may the receive side destroy an unfinished request.
  bool IsSenderDone() const { return mSenderDone; }
  void SetSenderDone() { mSenderDone = true; }
  // Set once the message has failed (a chunk went unanswered): nothing more of it is sent.
  bool IsFailed() const { return mFailed; }
  void SetFailed() { mFailed = true; }
  // True while a chunk of it is being written: the writer still holds it.
  bool HasUnwritten() const;
  std::vector<std::string> GetTransactionIds() const;

 private:
  std::string mMessageId;
  MsrpSession* mSession;  // not owned
  std::string mContentType;
  std::iostream* mContent;
  std::map<int64_t, OutTransaction*> mTransactions;  // by chunk offset
  int64_t mStartPosition;
  int64_t mTotal = 0;
  int64_t mSent = 0;
  int64_t mConfirmed = 0;
  bool mSenderDone = false;
  bool mFailed = false;
};

}  // namespace msrp
