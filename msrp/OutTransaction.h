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
  OutSendRequest* GetRequest() const { return mRequest; }
  int64_t GetOffset() const { return mOffset; }
  int GetLength() const { return mLength; }
  char GetFlag() const { return mFlag; }

 private:
  std::string mTransactionId;
  OutSendRequest* mRequest;  // not owned
  int64_t mOffset;
  int mLength;
  char mFlag;
};

}  // namespace msrp
