// The AKA answers go by the receiver their record names, not by the table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"

#include "runtime/records/RegiRecords.h"
#include "runtime/records/XdmRecords.h"

namespace {

using zelhost::HarnessHost;


TEST(AkaRouteTest, ReceiverFieldChoosesTheManager) {
  SetLogLevel(4);
  HarnessHost& host = HarnessHost::Instance();
  ASSERT_EQ(host.Init(), 0);
  std::thread::id scheduler = HarnessHost::SchedulerThreadId();
  struct Case {
    int reqId;
    int receiver;
    const char* delivered;  // scheduler log of the delivery; null: not delivered
  } cases[] = {
      {RequestId::REQUEST_UPDATE_AKA_RESPONSE, 0, "REGI-MGR: evt(102)"},
      {RequestId::REQUEST_UPDATE_AKA_RESPONSE, 1, "SS-MGR: evt(152)"},
      {RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE, 1, "SS-MGR: evt(152)"},
      {RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE, 0, "REGI-MGR: evt(102)"},
      {RequestId::REQUEST_UPDATE_AKA_RESPONSE, 2, nullptr},
      {RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE, -1, nullptr},
  };
  unsigned int trans = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiver);
    platform::logring::Clear();
    // The XDM answer is the derived record, which passes the type test too.
    RegiAuth* record = c.reqId == RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE
                           ? new XdmAuth(c.reqId, 7, RegiAuth::RECV_REGISTRATION)
                           : new RegiAuth(c.reqId, RegiAuth::RECV_REGISTRATION);
    // Written as the host's bytes: the field may hold values outside the enum's own.
    std::memcpy(&record->mRecvManager, &c.receiver, sizeof record->mRecvManager);
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, c.reqId);
    EXPECT_EQ(answer->Int("result"), 1);
    if (c.delivered) {
      EXPECT_TRUE(platform::logring::Contains(c.delivered)) << c.delivered;
      EXPECT_EQ(answer->thread, scheduler);
    } else {
      // Undeliverable: logged, answered at once and freed.
      EXPECT_TRUE(platform::logring::Contains("RouteUpdateAkaResp(): Invalid message can not be here!"));
      EXPECT_EQ(answer->thread, std::this_thread::get_id());
    }
    ++trans;
  }
  EXPECT_TRUE(zeltest::WaitUntil(
      [] { return ZelIms::GetInstance()->GetRequestPool()->InUseCount() == 0; }));
}

}  // namespace
