#pragma once
// Event 200 to the session's owner: an outgoing message ended (status 200 on success, the
// refusing code, or 0 after the last retry), or a success REPORT came in.
#include <string>

#include "runtime/Object.h"

namespace msrp {

class MsrpIncomingResponse : public Object {
 public:
  MsrpIncomingResponse(const std::string& messageId, int status)
      : mMessageId(messageId), mStatus(status) {}

  const std::string& GetMessageId() const { return mMessageId; }
  int GetStatus() const { return mStatus; }

 private:
  std::string mMessageId;
  int mStatus;
};

}  // namespace msrp
