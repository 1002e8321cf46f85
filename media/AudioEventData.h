#pragma once
// The records the voice and text engine adapters publish for engine reports. Each is made on
// the engine's thread with the report's fields copied out, and released by the last event
// that carries it.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Object.h"

class RtpRtcpTimeoutData : public Object {
 public:
  RtpRtcpTimeoutData(int channel, int eventType) : mChannel(channel), mEventType(eventType) {}
  int32_t mChannel;
  // 28, 29, 31, 61, 62 from the voice engines, 2 from the text engine.
  int32_t mEventType;
};

class RtpStatsData : public Object {
 public:
  RtpStatsData(int channel, uint32_t first, uint32_t second, uint16_t third)
      : mChannel(channel), mStats1(first), mStats2(second), mStats3(third) {}
  int32_t mChannel;
  uint32_t mStats1;
  uint32_t mStats2;
  uint16_t mStats3;
};

class DtmfData : public Object {
 public:
  DtmfData(int channel, uint32_t dtmf, uint16_t extra)
      : mChannel(channel), mDtmf(dtmf), mExtra(extra) {}
  int32_t mChannel;
  // Low byte the DTMF code, second byte a further value, upper 16 bits the duration.
  uint32_t mDtmf;
  uint16_t mExtra;
};

class RtcpFrametimeData : public Object {
 public:
  RtcpFrametimeData(int channel, uint32_t rtpTimestamp, uint64_t ntpMs)
      : mChannel(channel), mRtpTimestamp(rtpTimestamp), mNtpMs(ntpMs) {}
  int32_t mChannel;
  uint32_t mRtpTimestamp;
  uint64_t mNtpMs;
};

class RtpLossRateData : public Object {
 public:
  RtpLossRateData(int channel, int32_t first, float second, float third, int32_t fourth)
      : mChannel(channel), mValue1(first), mValue2(second), mValue3(third), mValue4(fourth) {}
  int32_t mChannel;
  int32_t mValue1;
  float mValue2;
  float mValue3;
  int32_t mValue4;
};

class TextData : public Object {
 public:
  // Copies `length` bytes and keeps one byte after them for the reader's terminating zero.
  TextData(int channel, const char* text, uint32_t length);
  char* GetText() { return mText.data(); }
  int32_t mChannel;
  std::vector<char> mText;
  uint32_t mLength;
};

class RrcConnectionData : public Object {
 public:
  explicit RrcConnectionData(int state) : mState(state) {}
  // 1 or 2 as the modem reported, 0 for any other report.
  int32_t mState;
};

class VoLTESimInfoData : public Object {
 public:
  explicit VoLTESimInfoData(int value) : mValue(value) {}
  int32_t mValue;
};

class DedicatedBearerData : public Object {
 public:
  struct FilterRecord {
    int32_t mDirection;  // 0, 1 or 2
    int32_t mLocalPortStart;
    int32_t mLocalPortEnd;
    int32_t mRemotePortStart;
    int32_t mRemotePortEnd;
  };

  // No bearer: identifier -1, state 3 (deleted).
  DedicatedBearerData();
  // Writes the record to the log.
  void Dump() const;
  // States 1 and 2 are bearers that exist.
  bool IsActive() const { return mState == 1 || mState == 2; }

  int32_t mBearerId;
  std::string mPdnType;
  int32_t mQci;
  int32_t mState;
  int32_t mFilterCount;
  int32_t mMaxBitRateDl;
  int32_t mMaxBitRateUl;
  std::vector<FilterRecord> mFilters;
};
