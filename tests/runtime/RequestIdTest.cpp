/*
 * Pins the numbers and printed names of the request and notification identifiers, and the members
 * that the general response and notification records get from their constructors. The name tests
 * look up numbers in tables, including numbers that must give the fallback text. No scheduler is
 * involved; everything runs on the test thread.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/GeneralRespData.h"
#include "runtime/RequestId.h"

namespace {

struct NameCase {
  int id;
  const char* name;
};

TEST(RequestIdTest, ToStringNamesTheIdentifiers) {
  // Samples several number blocks, then defined identifiers that have no name of their own, then
  // numbers that are no identifiers. The last row, 10001, is a notification number, which the
  // request lookup must not name. The fallback is compared letter by letter in the spelling shown.
  const NameCase cases[] = {
      {101, "REQUEST_UPDATE_COMMON_CONFIG"},
      {102, "REQUEST_UA_CREATION"},
      {105, "REQUEST_UPDATE_AKA_RESPONSE"},
      {201, "REQUEST_MAKE_CALL"},
      {207, "REQUEST_SENDDTMF"},  // named unlike its constant REQUEST_SEND_DTMF
      {316, "REQUEST_SS_RESET_CONFIGURE"},
      {404, "REQUEST_MSG_SET_MSGAPP_INFO_TO_SIP_UA"},
      {540, "REQUEST_EUCR_SEND_RESPONSE"},
      {560, "REQUEST_GROUP_LIST_SUBSCRIBE"},
      {561, "REQUEST_GROUP_INFO_SUBSCRIBE"},
      {602, "REQUEST_UPDATE_RAT"},
      {752, "REQUEST_OPTIONS_SEND_RESPONSE"},
      {808, "REQUEST_XDM_DELETE_CONTACT"},
      {1103, "REQUEST_VSH_STOP_SESSION"},
      {1200, "REQUEST_SIP_DIALOG_SEND_SIP"},
      {1310, "REQUEST_UPDATE_EVS_SETTING_ENABLED"},
      // Defined identifiers printed with the fallback.
      {100, "IMS_REQUEST_UNKOWN"},
      {103, "IMS_REQUEST_UNKOWN"},
      {202, "IMS_REQUEST_UNKOWN"},
      {501, "IMS_REQUEST_UNKOWN"},
      {600, "IMS_REQUEST_UNKOWN"},
      {901, "IMS_REQUEST_UNKOWN"},
      {902, "IMS_REQUEST_UNKOWN"},
      // Not identifiers at all.
      {315, "IMS_REQUEST_UNKOWN"},
      {0, "IMS_REQUEST_UNKOWN"},
      {-1, "IMS_REQUEST_UNKOWN"},
      {10001, "IMS_REQUEST_UNKOWN"},
  };
  // Compares the text and not the pointers, and prints the number so that a failure shows its row.
  for (const NameCase& c : cases) EXPECT_STREQ(RequestId::ToString(c.id), c.name) << c.id;
}

// Written as plain numbers so that inserting or removing a constant cannot shift the others
// unnoticed. For example, 316 comes after a gap, since 315 is no identifier, and closing that gap
// would change its value.
TEST(RequestIdTest, ConstantsCarryTheirBlockValues) {
  EXPECT_EQ(RequestId::REQUEST_IMS_REGI_BASE_ID, 100);
  EXPECT_EQ(RequestId::REQUEST_SEND_DTMF, 207);
  EXPECT_EQ(RequestId::REQUEST_SS_RESET_CONFIGURE, 316);
  EXPECT_EQ(RequestId::REQUEST_FT_START_MEDIA, 554);
  EXPECT_EQ(RequestId::REQUEST_PRESENCE_UNSUBSCRIBE, 712);
  EXPECT_EQ(RequestId::REQUEST_SILENT_LOG_ENABLED, 903);
  EXPECT_EQ(RequestId::REQUEST_DELETE_TCP_CLIENT_SOCKET, 1300);
}

TEST(NotifyIdTest, ToStringNamesTheNotifications) {
  // The counterpart for notifications: 201 is a valid request number, yet it gets the fallback
  // here. The names are not uniform, some starting with IMS_NOTIFY and others with NOTIFY, and a
  // few have unusual spellings that are part of the expected text.
  const NameCase cases[] = {
      {10001, "IMS_NOTIFY_REGISTRATION_STATUS"},
      {10002, "IMS_NOTIFY_REQUST_NONCE"},
      {10016, "NOTIFY_DEDICATED_BEARER_EVENT"},
      {11014, "IMS_NOTIFY_SEND_MESSAGE_REVOKE_RESPONSE"},
      {12003, "NOTIFY_FT_SESSION_ESTABLISHED"},
      {14003, "IMS_NOTIFY_XDM_REQUEST_STORE_GBA_AND_GEN_KEY"},
      {16004, "IMS_NOTIFY_ISH_TRANSFER_PROGRESS"},
      {19000, "NOTIFY_IM_CONFERENCE_INFO_UPDATE"},
      {20001, "IMS_NOTIFY_ALARM_WAKE_UP"},
      {20002, "IMS_NOTIFY_ALARM_CANCEL"},
      {20006, "IMS_NOTIFY_X509_CERT_VERITY_REQUEST"},
      {20011, "NOTIFY_XQ_MESSAGE"},
      {10003, "IMS_NOTIFY_UNKOWN"},  // the SIP message log has no name
      {17001, "IMS_NOTIFY_UNKOWN"},
      {20007, "IMS_NOTIFY_UNKOWN"},
      {201, "IMS_NOTIFY_UNKOWN"},
      {-1, "IMS_NOTIFY_UNKOWN"},
  };
  for (const NameCase& c : cases) EXPECT_STREQ(NotifyId::ToString(c.id), c.name) << c.id;
}

// Scans each number from 10000 to 20100 and counts those with a name of their own. The set has to
// reach the same size as the counter, so two numbers sharing one name would fail the second check.
// Naming another notification in this range means raising both figures.
TEST(NotifyIdTest, FortyNineValuesAreNamedInTheirBlocks) {
  std::set<std::string> names;
  int named = 0;
  for (int id = 10000; id <= 20100; ++id) {
    std::string n = NotifyId::ToString(id);
    // Relies on the exact fallback text: if it were respelled in the lookup alone, each unnamed
    // number would count as named.
    if (n == "IMS_NOTIFY_UNKOWN") continue;
    ++named;
    names.insert(n);
  }
  EXPECT_EQ(named, 49);
  EXPECT_EQ(names.size(), 49u);
}

TEST(GeneralRespDataTest, ConstructorsFillTheirMembers) {
  // One row holds a record and the members expected of it, in the order id, value, result, reason,
  // text, extra.
  struct Case {
    GeneralRespData record;
    int id, value, result, reason;
    const char* text;
    int extra;
  };
  // The meaning of the first argument depends on the form. Alone it is the identifier (105 gives
  // id 105); with two arguments it is the result; with three it is the value (7 gives value 7 and
  // id -1); from four on it is the identifier again. Members not given become id -1, value 0,
  // success, no reason, an empty text and extra -1.
  Case cases[] = {
      {GeneralRespData(105), 105, 0, 0, 0, "", -1},
      {GeneralRespData(GeneralRespData::FAILURE, GeneralRespData::REASON_NOT_AVAILABLE), -1, 0, 1,
       4, "", -1},
      {GeneralRespData(7, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE), -1, 7, 0, 0, "",
       -1},
      {GeneralRespData(201, 3, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED),
       201, 3, 1, 1, "", -1},
      {GeneralRespData(102, 5, GeneralRespData::FAILURE, GeneralRespData::REASON_SERVICE_FAILED,
                       "same UA", 9),
       102, 5, 1, 6, "same UA", 9},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.record.GetId(), c.id);
    // A new record is unshared whichever constructor made it.
    EXPECT_EQ(c.record.GetRefCount(), -1);
    EXPECT_EQ(c.record.mValue, c.value);
    EXPECT_EQ(c.record.mResult, c.result);
    EXPECT_EQ(c.record.mReason, c.reason);
    EXPECT_EQ(c.record.mText, c.text);
    EXPECT_EQ(c.record.mExtra, c.extra);
  }
}

// GeneralNotifyData has its own result and reason constants, so the checks use those and not the
// ones of GeneralRespData.
TEST(GeneralRespDataTest, NotifyTwinHasTheSameDefaults) {
  GeneralNotifyData plain(20005);
  EXPECT_EQ(plain.GetId(), 20005);
  EXPECT_EQ(plain.mValue, 0);
  EXPECT_EQ(plain.mResult, GeneralNotifyData::SUCCESS);
  EXPECT_EQ(plain.mReason, GeneralNotifyData::REASON_NONE);
  EXPECT_EQ(plain.mExtra, -1);
  GeneralNotifyData full(20005, 2, GeneralNotifyData::FAILURE, GeneralNotifyData::REASON_STATE_ERROR,
                         "x", 4);
  EXPECT_EQ(full.mValue, 2);
  EXPECT_EQ(full.mResult, GeneralNotifyData::FAILURE);
  EXPECT_EQ(full.mReason, GeneralNotifyData::REASON_STATE_ERROR);
  EXPECT_EQ(full.mText, "x");
  EXPECT_EQ(full.mExtra, 4);
}

TEST(GeneralRespDataTest, DeletedThroughTheBasePointer) {
  // A text of 200 characters does not fit the buffer inside a typical std::string and so takes
  // heap memory. Only a virtual destructor in ImsData lets the delete through the base pointer
  // release it.
  ImsData* record = new GeneralRespData(1, 2, GeneralRespData::FAILURE,
                                        GeneralRespData::REASON_REQUEST_FAILED,
                                        std::string(200, 'x'), 3);
  record->SetId(201);
  EXPECT_EQ(record->GetId(), 201);
  delete record;  // the sanitizer build catches a leaked text
}

}  // namespace
