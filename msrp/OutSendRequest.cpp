#include "msrp/OutSendRequest.h"

namespace msrp {

OutSendRequest::OutSendRequest(MsrpSession* session, std::iostream* content,
                               const std::string& contentType, const std::string& messageId,
                               int64_t startPosition)
    : mMessageId(messageId), mSession(session), mContentType(contentType), mContent(content),
      mStartPosition(startPosition) {
  if (!mContent) return;
  mContent->seekg(0, std::ios::end);
  std::streamoff size = mContent->tellg();
  mTotal = size > mStartPosition ? size - mStartPosition : 0;
  mContent->seekg(mStartPosition, std::ios::beg);
}

OutSendRequest::~OutSendRequest() { delete mContent; }

}  // namespace msrp
