#pragma once
// One outgoing SEND chunk of a message. Offsets count from the request's start position and
// are 64-bit, so files of 2 GiB and more can be sent.
#include <cstdint>
#include <string>

namespace msrp {

class OutSendRequest;

class OutTransaction {
 public:
  OutTransaction(const std::string& transactionId, OutSendRequest* request, int64_t offset,
                 int length, char flag)
      : mTransactionId(transactionId), mRequest(request), mOffset(offset), mLength(length),
        mFlag(flag) {}

  const std::string& GetTransactionId() const { return mTransactionId; }
  // A retry goes out under a new identifier.
  void SetTransactionId(const std::string& transactionId) { mTransactionId = transactionId; }
  OutSendRequest* GetRequest() const { return mRequest; }
  int64_t GetOffset() const { return mOffset; }
  int GetLength() const { return mLength; }
  char GetFlag() const { return mFlag; }
  // Status of a failed send after the last retry; never set otherwise.
  int GetStatus() const { return mStatus; }
  int GetRetryCount() const { return mRetryCount; }
  void CountRetry() { ++mRetryCount; }
  // Set once the chunk's bytes went out (or the write failed); cleared before a retry.
  bool IsWritten() const { return mWritten; }
  void SetWritten(bool written) { mWritten = written; }
  // Set when the request first records the chunk, so a retry is not counted twice.
  bool IsRecorded() const { return mRecorded; }
  void SetRecorded() { mRecorded = true; }

 private:
  std::string mTransactionId;
  OutSendRequest* mRequest;  // not owned
  int64_t mOffset;
  int mLength;
  char mFlag;
  int mStatus = 0;
  int mRetryCount = 0;
  bool mWritten = false;
  bool mRecorded = false;
};

}  // namespace msrp
