#include "runtime/GeneralRespData.h"

#include <utility>

GeneralRespData::GeneralRespData(int id)
    : ImsData(id), mValue(0), mResult(SUCCESS), mReason(REASON_NONE), mExtra(-1) {}

GeneralRespData::GeneralRespData(GeneralResult result, GeneralReason reason)
    : ImsData(-1), mValue(0), mResult(result), mReason(reason), mExtra(-1) {}

GeneralRespData::GeneralRespData(int value, GeneralResult result, GeneralReason reason)
    : ImsData(-1), mValue(value), mResult(result), mReason(reason), mExtra(-1) {}

GeneralRespData::GeneralRespData(int id, int value, GeneralResult result, GeneralReason reason)
    : ImsData(id), mValue(value), mResult(result), mReason(reason), mExtra(-1) {}

GeneralRespData::GeneralRespData(int id, int value, GeneralResult result, GeneralReason reason,
                                 std::string text, int extra)
    : ImsData(id),
      mValue(value),
      mResult(result),
      mReason(reason),
      mText(std::move(text)),
      mExtra(extra) {}

GeneralRespData::~GeneralRespData() = default;

GeneralNotifyData::GeneralNotifyData(int id)
    : ImsData(id), mValue(0), mResult(SUCCESS), mReason(REASON_NONE), mExtra(-1) {}

GeneralNotifyData::GeneralNotifyData(int id, int value, GeneralResult result,
                                     GeneralReason reason)
    : ImsData(id), mValue(value), mResult(result), mReason(reason), mExtra(-1) {}

GeneralNotifyData::GeneralNotifyData(int id, int value, GeneralResult result,
                                     GeneralReason reason, std::string text, int extra)
    : ImsData(id),
      mValue(value),
      mResult(result),
      mReason(reason),
      mText(std::move(text)),
      mExtra(extra) {}

GeneralNotifyData::~GeneralNotifyData() = default;
