#pragma once
// Event 201 to the session's owner: an incoming message is complete.
#include <cstdint>
#include <string>

#include "runtime/Object.h"

namespace msrp {

class MsrpIncomingSendRequest : public Object {
 public:
  MsrpIncomingSendRequest(const std::string& messageId, const std::string& content,
                          int64_t total, const std::string& contentType)
      : mMessageId(messageId), mContent(content), mTotal(total), mContentType(contentType) {}

  const std::string& GetMessageId() const { return mMessageId; }
  // The whole message in memory mode; empty in file mode (it is in the receive file).
  const std::string& GetContent() const { return mContent; }
  int64_t GetTotal() const { return mTotal; }
  const std::string& GetContentType() const { return mContentType; }

 private:
  std::string mMessageId;
  std::string mContent;
  int64_t mTotal;
  std::string mContentType;
};

}  // namespace msrp
