#include "media/AudioEventData.h"

#include <cstring>

#include "runtime/Log.h"

TextData::TextData(int channel, const char* text, uint32_t length)
    : mChannel(channel), mText(static_cast<size_t>(length) + 1, '\0'), mLength(length) {
  if (text && length > 0) std::memcpy(mText.data(), text, length);
}

DedicatedBearerData::DedicatedBearerData()
    : mBearerId(-1),
      mPdnType("unkown"),
      mQci(0),
      mState(3),
      mFilterCount(0),
      mMaxBitRateDl(0),
      mMaxBitRateUl(0) {}

void DedicatedBearerData::Dump() const {
  IMS_LOG(2, "%s: id=%d pdn=%s qci=%d type=%d %s mMaxBitRateDl=%d mMaxBitRateUl=%d", METHOD_NAME,
          mBearerId, mPdnType.c_str(), mQci, mState, IsActive() ? "enabled" : "disabled",
          mMaxBitRateDl, mMaxBitRateUl);
  IMS_LOG(2, "%s: Filter : %d", METHOD_NAME, mFilterCount);
  for (const auto& f : mFilters)
    IMS_LOG(2, "%s: local %d %d remote %d %d", METHOD_NAME, f.mLocalPortStart, f.mLocalPortEnd,
            f.mRemotePortStart, f.mRemotePortEnd);
}
