#pragma once
// One received MSRP message, request or response, as the parser fills it.
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "msrp/MsrpUtils.h"

namespace msrp {

// Method code of a received message.
enum MSRP_METHOD {
  MSRP_METHOD_SEND = 0,
  MSRP_METHOD_REPORT = 1,
  MSRP_METHOD_RESPONSE = 2,
  MSRP_METHOD_UNKNOWN = 3,
};

class IncomingData {
 public:
  IncomingData(int method, const std::string& transactionId, int statusCode);

  // Body bytes as they arrive; the stream is created on the first call.
  void AppendContent(const char* data, int length);
  // Header line as read; a repeated name replaces the earlier value.
  void AddHeader(const std::string& name, const std::string& value);
  void SetContinuationFlag(char flag) { mContinuationFlag = flag; }
  // Takes the known headers out of the map into the fields.
  void ParseRawHeaders();

  int GetMethod() const { return mMethod; }
  const std::string& GetTransactionId() const { return mTransactionId; }
  int GetStatusCode() const { return mStatusCode; }
  const std::string& GetFromPath() const { return mFromPath; }
  const std::string& GetToPath() const { return mToPath; }
  const std::string& GetMessageId() const { return mMessageId; }
  MESSAGE_REPORT_OPTION GetSuccessReportOption() const { return mSuccessReport; }
  MESSAGE_REPORT_OPTION GetFailureReportOption() const { return mFailureReport; }
  const std::string& GetStatus() const { return mStatus; }
  const std::string& GetContentType() const { return mContentType; }
  char GetContinuationFlag() const { return mContinuationFlag; }
  int64_t GetRangeStart() const { return mRangeStart; }
  int64_t GetRangeEnd() const { return mRangeEnd; }
  int64_t GetRangeTotal() const { return mRangeTotal; }
  // False when a Byte-Range was present but unreadable, out of 64 bits, starting below 1 or
  // ending before its start: such a chunk must not be written anywhere.
  bool IsRangeValid() const { return mRangeValid; }
  // Of an invalid range: true when it was read but starts below 1 (a position the message
  // cannot have), false when it could not be read at all.
  bool IsRangeBelowStart() const { return mRangeBelowStart; }
  std::stringstream* GetContent() const { return mContent.get(); }
  // Frees the body; the content length stays as it was.
  void ReleaseContent() { mContent.reset(); }
  int64_t GetContentLength() const { return mContentLength; }
  const std::map<std::string, std::string>& GetHeaders() const { return mHeaders; }

 private:
  void ParseByteRange(const std::string& value);

  int mMethod;
  std::string mTransactionId;
  int mStatusCode;
  std::string mFromPath;
  std::string mToPath;
  std::string mMessageId;
  MESSAGE_REPORT_OPTION mSuccessReport = REPORT_OPTION_NO;
  MESSAGE_REPORT_OPTION mFailureReport = REPORT_OPTION_NO;
  std::string mStatus;
  std::string mContentType;
  char mContinuationFlag = 0;
  int64_t mRangeStart = 1;
  int64_t mRangeEnd = 0;
  int64_t mRangeTotal = 0;
  bool mRangeValid = true;
  bool mRangeBelowStart = false;
  std::unique_ptr<std::stringstream> mContent;
  int64_t mContentLength = 0;
  std::map<std::string, std::string> mHeaders;
};

}  // namespace msrp
