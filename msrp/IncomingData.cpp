#include "msrp/IncomingData.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "runtime/Log.h"

namespace msrp {

namespace {

enum class Number { VALUE, STAR, BAD };

// A decimal number (leading blanks and a sign accepted, trailing text ignored) or "*".
Number ReadNumber(const std::string& text, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '*') return Number::STAR;
  const char* begin = text.c_str() + i;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE) return Number::BAD;
  *value = v;
  return Number::VALUE;
}

}  // namespace

IncomingData::IncomingData(int method, const std::string& transactionId, int statusCode)
    : mMethod(method), mTransactionId(transactionId), mStatusCode(statusCode) {}

void IncomingData::AppendContent(const char* data, int length) {
  if (!data || length <= 0) return;
  IMS_LOG(4, "%s: %d bytes added at position = %lld", METHOD_NAME, length,
          static_cast<long long>(mContentLength));
  if (!mContent) {
    mContent.reset(new std::stringstream(std::ios::in | std::ios::out | std::ios::binary));
  } else {
    mContent->seekp(mContentLength, std::ios::beg);
  }
  mContent->write(data, length);
  mContentLength += length;
}

void IncomingData::AddHeader(const std::string& name, const std::string& value) {
  mHeaders[name] = value;
}

void IncomingData::ParseRawHeaders() {
  auto take = [this](const std::string& name, std::string* value) {
    auto it = mHeaders.find(name);
    if (it == mHeaders.end()) return false;
    *value = it->second;
    mHeaders.erase(it);
    return true;
  };
  std::string value;
  if (take(MsrpUtils::HEADER_TO_PATH, &mToPath))
    IMS_LOG(4, "%s: TO_PATH = %s", METHOD_NAME, ImsLogChecker(mToPath).c_str());
  if (take(MsrpUtils::HEADER_FROM_PATH, &mFromPath))
    IMS_LOG(4, "%s: FROM_PATH = %s", METHOD_NAME, ImsLogChecker(mFromPath).c_str());
  if (take(MsrpUtils::HEADER_MESSAGE_ID, &mMessageId))
    IMS_LOG(4, "%s: Message ID = %s", METHOD_NAME, mMessageId.c_str());
  if (take(MsrpUtils::HEADER_BYTE_RANGE, &value)) ParseByteRange(value);
  if (take(MsrpUtils::HEADER_SUCCESS_REPORT, &value)) {
    mSuccessReport = MsrpUtils::GetSuccessReportOptionEnum(value);
    IMS_LOG(4, "%s: Success Report = %s", METHOD_NAME, value.c_str());
  }
  if (take(MsrpUtils::HEADER_FAILURE_REPORT, &value)) {
    mFailureReport = MsrpUtils::GetFailureReportOptionEnum(value);
    IMS_LOG(4, "%s: Failure Report = %s", METHOD_NAME, value.c_str());
  }
  if (take(MsrpUtils::HEADER_STATUS, &mStatus))
    IMS_LOG(4, "%s: Status = %s", METHOD_NAME, mStatus.c_str());
  if (take(MsrpUtils::HEADER_CONTENT_TYPE, &mContentType))
    IMS_LOG(4, "%s: ContentType = %s", METHOD_NAME, mContentType.c_str());
  if (!mHeaders.empty())
    IMS_LOG(2, "%s: %d header fields are not processed!", METHOD_NAME,
            static_cast<int>(mHeaders.size()));
}

// "start-end/total", end and total may be "*". Fields are stored total first, then start,
// then end, each only once read; anything unusable marks the range invalid.
void IncomingData::ParseByteRange(const std::string& value) {
  bool ok = false;
  do {
    size_t slash = value.find('/');
    if (slash == std::string::npos) break;
    std::string range = value.substr(0, slash);
    size_t dash = range.find('-');
    if (dash == std::string::npos) break;
    int64_t number = 0;
    Number kind = ReadNumber(value.substr(slash + 1), &number);
    if (kind == Number::BAD || (kind == Number::VALUE && number < 0)) break;
    mRangeTotal = kind == Number::STAR ? 0 : number;
    if (ReadNumber(range.substr(0, dash), &number) != Number::VALUE) break;
    if (number < 1) {
      mRangeBelowStart = true;
      break;
    }
    mRangeStart = number;
    kind = ReadNumber(range.substr(dash + 1), &number);
    if (kind == Number::BAD || (kind == Number::VALUE && number < mRangeStart)) break;
    mRangeEnd = kind == Number::STAR ? 0 : number;
    ok = true;
  } while (false);
  if (!ok) {
    mRangeValid = false;
    IMS_LOG(1, "%s: failed to parse range! [%s]", METHOD_NAME, value.c_str());
    return;
  }
  IMS_LOG(4, "%s: parsed byte range = %lld-%lld/%lld", METHOD_NAME,
          static_cast<long long>(mRangeStart), static_cast<long long>(mRangeEnd),
          static_cast<long long>(mRangeTotal));
}

}  // namespace msrp
