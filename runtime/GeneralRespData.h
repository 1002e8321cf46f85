#pragma once
// The answer to every host request without an answer record of its own, and its notification
// twin. Members are public: the host reads them from the lent record.
#include <string>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

class ZEL_EXPORT GeneralRespData : public ImsData {
 public:
  enum GeneralResult { SUCCESS = 0, FAILURE = 1 };
  enum GeneralReason {
    REASON_NONE = 0,
    REASON_REQUEST_FAILED = 1,
    REASON_STATE_ERROR = 2,
    REASON_DNS_QUERY_FAILED = 3,
    REASON_NOT_AVAILABLE = 4,
    REASON_REGISTRATION_FAILED = 5,
    REASON_SERVICE_FAILED = 6,
  };

  explicit GeneralRespData(int id);
  GeneralRespData(GeneralResult result, GeneralReason reason);
  GeneralRespData(int value, GeneralResult result, GeneralReason reason);
  GeneralRespData(int id, int value, GeneralResult result, GeneralReason reason);
  GeneralRespData(int id, int value, GeneralResult result, GeneralReason reason,
                  std::string text, int extra);
  ~GeneralRespData() override;

  int mValue;
  GeneralResult mResult;
  GeneralReason mReason;
  std::string mText;
  int mExtra;
};

class ZEL_EXPORT GeneralNotifyData : public ImsData {
 public:
  enum GeneralResult { SUCCESS = 0, FAILURE = 1 };
  enum GeneralReason {
    REASON_NONE = 0,
    REASON_REQUEST_FAILED = 1,
    REASON_STATE_ERROR = 2,
    REASON_DNS_QUERY_FAILED = 3,
    REASON_NOT_AVAILABLE = 4,
    REASON_REGISTRATION_FAILED = 5,
    REASON_SERVICE_FAILED = 6,
  };

  explicit GeneralNotifyData(int id);
  GeneralNotifyData(int id, int value, GeneralResult result, GeneralReason reason);
  GeneralNotifyData(int id, int value, GeneralResult result, GeneralReason reason,
                    std::string text, int extra);
  ~GeneralNotifyData() override;

  int mValue;
  GeneralResult mResult;
  GeneralReason mReason;
  std::string mText;
  int mExtra;
};
