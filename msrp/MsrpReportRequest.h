#pragma once
// A REPORT to send or one received, as the session posts it to its owner (event 209).
#include <cstdint>
#include <string>

#include "runtime/Object.h"

namespace msrp {

class MsrpReportRequest : public Object {
 public:
  MsrpReportRequest(const std::string& messageId, int status, int64_t total, int64_t rangeStart,
                    int64_t rangeEnd)
      : mMessageId(messageId), mStatus(status), mTotal(total), mRangeStart(rangeStart),
        mRangeEnd(rangeEnd) {}

  const std::string& GetMessageId() const { return mMessageId; }
  int GetStatus() const { return mStatus; }
  int64_t GetTotal() const { return mTotal; }
  int64_t GetRangeStart() const { return mRangeStart; }
  int64_t GetRangeEnd() const { return mRangeEnd; }

 private:
  std::string mMessageId;
  int mStatus;
  int64_t mTotal;
  int64_t mRangeStart;
  int64_t mRangeEnd;
};

}  // namespace msrp
