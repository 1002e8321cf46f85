#pragma once
// Event 202 to the session's owner: bytes confirmed of an outgoing message, or contiguous
// bytes received of an incoming one.
#include <cstdint>
#include <string>

#include "runtime/Object.h"

namespace msrp {

class MsrpSendRequestProgress : public Object {
 public:
  MsrpSendRequestProgress(const std::string& messageId, int64_t total, int64_t progress)
      : mMessageId(messageId), mTotal(total), mProgress(progress) {}

  const std::string& GetMessageId() const { return mMessageId; }
  int64_t GetTotal() const { return mTotal; }
  int64_t GetProgress() const { return mProgress; }

 private:
  std::string mMessageId;
  int64_t mTotal;
  int64_t mProgress;
};

}  // namespace msrp
