#pragma once
// One outgoing MSRP message: its content stream and what the chunk composer reads of it.
#include <cstdint>
#include <iostream>
#include <string>

namespace msrp {

class MsrpSession;

class OutSendRequest {
 public:
  // Owns the content (may be null for a bodiless message); the total is the content size
  // from the start position to the end.
  OutSendRequest(MsrpSession* session, std::iostream* content, const std::string& contentType,
                 const std::string& messageId, int64_t startPosition);
  ~OutSendRequest();
  OutSendRequest(const OutSendRequest&) = delete;
  OutSendRequest& operator=(const OutSendRequest&) = delete;

  const std::string& GetMessageId() const { return mMessageId; }
  const std::string& GetContentType() const { return mContentType; }
  std::iostream* GetContent() const { return mContent; }
  int64_t GetStartPosition() const { return mStartPosition; }
  int64_t GetTotal() const { return mTotal; }

 private:
  std::string mMessageId;
  MsrpSession* mSession;  // not owned
  std::string mContentType;
  std::iostream* mContent;
  int64_t mStartPosition;
  int64_t mTotal = 0;
};

}  // namespace msrp
