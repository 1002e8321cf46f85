// Lent records as the test host and the host tool print them: type, identifier and fields.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "runtime/EventScheduler.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SmsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tools/imshost/ImsLibrary.h"

namespace {

using zelhost::HarnessHost;
using zelhost::HostRecord;

class RecordPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetEventScheduler()->IsStarted()) {
      ASSERT_EQ(host.Init(), 0);
    }
    host.Clear();
  }
  HostRecord Lend(ImsData& record) {
    ZelIms::GetInstance()->OnNotify(&record);
    auto seen = host.WaitNotify(record.GetId());
    return seen ? *seen : HostRecord();
  }
  HarnessHost& host = HarnessHost::Instance();
};

TEST_F(RecordPrintTest, NotificationsArriveWithTheirFieldsByName) {
  RegiStatus status(10001, 3, {"sip:a@ims.example.net", "tel:+123"}, RegiStatus::REGISTERED, 200,
                    "OK", 0, 7);
  HostRecord seen = Lend(status);
  EXPECT_EQ(seen.type, "RegiStatus");
  EXPECT_EQ(seen.Int("uaHandle"), 3);
  EXPECT_EQ(seen.Text("impus"), "sip:a@ims.example.net,tel:+123");
  EXPECT_EQ(seen.Int("regiType"), 1);
  EXPECT_EQ(seen.Int("statusCode"), 200);
  EXPECT_EQ(seen.Text("reason"), "OK");
  EXPECT_EQ(seen.ToLine().rfind("NOTIFY IMS_NOTIFY_REGISTRATION_STATUS(10001) RegiStatus", 0), 0u)
      << seen.ToLine();

  std::string callId = "c1", pdu = "0001", type = "application", sub = "vnd.3gpp.sms", smsc = "+1";
  SmsReceiveNoti sms(20004, callId, pdu, 2, type, sub, smsc, 4);
  seen = Lend(sms);
  EXPECT_EQ(seen.Text("pdu"), "0001");
  EXPECT_EQ(seen.Int("length"), 2);
  EXPECT_EQ(seen.Int("uaHandle"), 4);

  std::list<std::string> addresses = {"10.0.0.1", "10.0.0.2"};
  DnsResponse dns(20007, 5, "pcscf.example.net", addresses, 5060);
  seen = Lend(dns);
  EXPECT_EQ(seen.Text("addresses"), "10.0.0.1,10.0.0.2");
  EXPECT_EQ(seen.Int("port"), 5060);
}

TEST_F(RecordPrintTest, OneLinePerRecordWithTextsQuotedAndCredentialsLeftOut) {
  SipMessageData log(10003, 1, SipMessageData::SIP_RECEIVED, SipMessageData::SIP_ORIGIN_EXTERNAL,
                     "SIP/2.0 200 OK\r\nTo: \"A\" <sip:a@b>\r\n\r\n");
  EXPECT_EQ(imshost::ImsLibrary::Describe(&log),
            "SipMessageData value=1 direction=1 origin=1 "
            "message=\"SIP/2.0 200 OK\\r\\nTo: \\\"A\\\" <sip:a@b>\\r\\n\\r\\n\" smsHex=\"\"");
  EXPECT_EQ(Lend(log).Text("message"), "SIP/2.0 200 OK\r\nTo: \"A\" <sip:a@b>\r\n\r\n");

  RegiAuth challenge(10002, RegiAuth::RECV_REGISTRATION, 2, "nonce-text", "secret-answer");
  std::string line = imshost::ImsLibrary::Describe(&challenge);
  EXPECT_EQ(line, "RegiAuth receiver=0 handle=2 challenge=\"nonce-text\"");
  EXPECT_FALSE(Lend(challenge).Has("response"));

  // A type the tables do not know still shows its type.
  AlarmData alarm(RequestId::REQUEST_ALARM_WAKE_UP, 10005, "t", 3);
  EXPECT_EQ(imshost::ImsLibrary::Describe(&alarm), "AlarmData alarmId=10005 name=\"t\" delay=3");
  ImsData plain(20099);
  EXPECT_EQ(imshost::ImsLibrary::Describe(&plain), "ImsData");
  EXPECT_EQ(imshost::ImsLibrary::Describe(nullptr), "null");
}

}  // namespace
