#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include "host/ReqRouter.h"
#include "platform/android/log.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/host/Managers.h"

namespace {

using zelhost::HarnessHost;
using zelhost::HostRecord;

struct RouteRow {
  int reqId;
  const char* manager;  // the manager's log name
  int event;
};

// The dispatch table as the host interface fixes it.
const RouteRow kRoutes[] = {
    {101, "CONFIG-MGR", 101}, {102, "UA-MGR", 101}, {103, "UA-MGR", 102},
    {104, "REGI-MGR", 101}, {106, "DNS-MGR", 100}, {107, "REGI-MGR", 109},
    {108, "REGI-MGR", 111}, {109, "UA-MGR", 105}, {110, "UA-MGR", 106},
    {111, "CALL-MGR", 139}, {201, "CALL-MGR", 101}, {202, "CALL-MGR", 110},
    {203, "CALL-MGR", 102}, {204, "CALL-MGR", 103}, {205, "CALL-MGR", 109},
    {206, "CALL-MGR", 120}, {207, "CALL-MGR", 115}, {209, "CALL-MGR", 106},
    {212, "CALL-MGR", 111}, {213, "CALL-MGR", 112}, {214, "CALL-MGR", 114},
    {215, "CALL-MGR", 116}, {216, "CALL-MGR", 118}, {217, "CALL-MGR", 121},
    {218, "CALL-MGR", 122}, {219, "CALL-MGR", 123}, {220, "CALL-MGR", 124},
    {221, "CALL-MGR", 125}, {222, "CALL-MGR", 126}, {223, "CALL-MGR", 128},
    {224, "CALL-MGR", 129}, {225, "UA-MGR", 107}, {226, "CALL-MGR", 130},
    {227, "CALL-MGR", 131}, {228, "CALL-MGR", 400}, {229, "CALL-MGR", 132},
    {230, "CALL-MGR", 133}, {231, "CALL-MGR", 134}, {232, "CALL-MGR", 135},
    {233, "CALL-MGR", 136}, {234, "CALL-MGR", 137}, {235, "CALL-MGR", 138},
    {301, "SS-MGR", 101}, {302, "SS-MGR", 103}, {303, "SS-MGR", 105},
    {304, "SS-MGR", 107}, {305, "SS-MGR", 109}, {306, "SS-MGR", 102},
    {307, "SS-MGR", 104}, {308, "SS-MGR", 106}, {309, "SS-MGR", 110},
    {310, "SS-MGR", 115}, {311, "SS-MGR", 116}, {312, "SS-MGR", 153},
    {313, "SS-MGR", 130}, {314, "SS-MGR", 118}, {316, "SS-MGR", 161},
    {401, "IMSSMS-MGR", 101}, {402, "IMSSMS-MGR", 105}, {403, "IMSSMS-MGR", 106},
    {404, "IMSSMS-MGR", 107}, {501, "IM-MGR", 101}, {502, "IM-MGR", 105},
    {503, "IM-MGR", 102}, {504, "IM-MGR", 104}, {505, "IM-MGR", 109},
    {506, "IM-MGR", 108}, {507, "IM-MGR", 106}, {508, "IM-MGR", 110},
    {509, "IM-MGR", 311}, {510, "IM-MGR", 111}, {520, "IM-MGR", 120},
    {521, "IM-MGR", 121}, {522, "IM-MGR", 122}, {523, "IM-MGR", 123},
    {524, "IM-MGR", 124}, {525, "IM-MGR", 312}, {540, "EUC-MGR", 101},
    {550, "IM-MGR", 150}, {552, "IM-MGR", 153}, {553, "IM-MGR", 151},
    {554, "IM-MGR", 152}, {560, "IM-MGR", 308}, {561, "IM-MGR", 309},
    {600, "UA-MGR", 104}, {601, "UA-MGR", 108}, {602, "UA-MGR", 109},
    {603, "UA-MGR", 110}, {701, "PRESENCE-MGR", 201}, {702, "PRESENCE-MGR", 202},
    {711, "PRESENCE-MGR", 101}, {712, "PRESENCE-MGR", 102}, {751, "OPTIONS-MGR", 102},
    {752, "OPTIONS-MGR", 104}, {901, "ALM-MGR", 100}, {902, "REGI-MGR", 108},
    {1001, "ISH-MGR", 101}, {1002, "ISH-MGR", 102}, {1003, "ISH-MGR", 103},
    {1101, "VSH-MGR", 101}, {1102, "VSH-MGR", 102}, {1103, "VSH-MGR", 103},
    {1200, "REGI-MGR", 114}, {1201, "DIZSIPDIALOG-MGR", 103}, {1300, "REGI-MGR", 116},
    {1310, "REGI-MGR", 120},
};

// Defined identifiers that no manager serves (105 and 802 go by the AKA step instead).
const int kUnrouted[] = {100, 200, 208, 210, 211, 300, 400, 500, 700, 703, 750, 800,
                         801, 803, 804, 805, 806, 807, 808, 900, 903, 1000, 1100};

class ReqRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    root = ZelIms::GetInstance();
  }
  ZelIms* root = nullptr;
  HarnessHost& host = HarnessHost::Instance();
};

TEST_F(ReqRouterTest, TableMapsEveryRowToItsManagerAndEvent) {
  std::map<std::string, Handler*> managers = zelhost::ManagersByName(root);
  const auto& routes = root->GetReqRouter()->GetRoutes();
  EXPECT_EQ(routes.size(), 106u);
  EXPECT_EQ(sizeof(kRoutes) / sizeof(kRoutes[0]), 106u);
  for (const RouteRow& row : kRoutes) {
    SCOPED_TRACE(row.reqId);
    auto it = routes.find(row.reqId);
    ASSERT_NE(it, routes.end());
    ASSERT_EQ(managers.count(row.manager), 1u) << row.manager;
    EXPECT_EQ(it->second.first, managers[row.manager]);
    EXPECT_STREQ(it->second.first->GetName(), row.manager);
    EXPECT_EQ(it->second.second, row.event);
  }
  for (int id : kUnrouted) EXPECT_EQ(routes.count(id), 0u) << id;
  EXPECT_EQ(routes.count(RequestId::REQUEST_UPDATE_AKA_RESPONSE), 0u);
  EXPECT_EQ(routes.count(RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE), 0u);
}

// The record a messaging request is refused with when it carries none of its fields; null
// for requests answered with the general record.
const char* MessagingAnswer(int reqId) {
  switch (reqId) {
    case RequestId::REQUEST_IM_START_SESSION:
    case RequestId::REQUEST_ACCEPT_IM_SESSION:
    case RequestId::REQUEST_IM_START_MEDIA:
    case RequestId::REQUEST_ACCEPT_SLM_LMM_SESSION:
    case RequestId::REQUEST_FT_START_SESSION:
    case RequestId::REQUEST_FT_ACCEPT_SESSION:
    case RequestId::REQUEST_FT_START_MEDIA:
      return "StartSessionResponse";
    case RequestId::REQUEST_IM_CLOSE_SESSION:
    case RequestId::REQUEST_REJECT_IM_SESSION:
    case RequestId::REQUEST_SLM_CANCEL_SESSION:
    case RequestId::REQUEST_REJECT_SLM_LMM_SESSION:
    case RequestId::REQUEST_FT_CANCEL_SESSION:
      return "CloseSessionResponse";
    case RequestId::REQUEST_IM_SENDMSG:
    case RequestId::REQUEST_IM_SEND_COMPOSING_STATUS:
    case RequestId::REQUEST_IM_SEND_NOTI_STATUS:
      return "ResponseSendImMessage";
    case RequestId::REQUEST_SEND_MSG_REVOKE_REQUEST:
      return "SendMessageRevokeInternalResponse";
    case RequestId::REQUEST_GC_UPDATE_PARTICIPANTS:
      return "UpdateParticipantsResponse";
    case RequestId::REQUEST_SLM_SEND_MSG:
      return "SendImSlmMessageResponse";
    case RequestId::REQUEST_SLM_SEND_FILE:
      return "ResponseSlmSendFile";
    default:
      return nullptr;
  }
}

TEST_F(ReqRouterTest, EveryRowIsDeliveredToItsManager) {
  ASSERT_EQ(host.Init(), 0);
  std::thread::id scheduler = HarnessHost::SchedulerThreadId();
  unsigned int trans = 1;
  for (const RouteRow& row : kRoutes) {
    SCOPED_TRACE(row.reqId);
    platform::logring::Clear();
    ImsData* record = row.reqId == RequestId::REQUEST_X509_CERT_VERIFY_RESULT
                          ? new PrimitiveData<bool>(row.reqId, true)
                          : new ImsData(row.reqId);
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, row.reqId) << "the answer carries the request's identifier";
    if (row.reqId == RequestId::REQUEST_X509_CERT_VERIFY_RESULT) {
      // Handed over on the host's thread and answered before OnRequest returned.
      EXPECT_EQ(answer->thread, std::this_thread::get_id());
      EXPECT_EQ(answer->Int("result"), 0);
    } else {
      std::string routed = "Route to handler " + std::string(row.manager) + " evt " +
                           std::to_string(row.event);
      EXPECT_TRUE(platform::logring::Contains(routed)) << routed;
      std::string delivered = std::string(row.manager) + ": evt(" + std::to_string(row.event) + ")";
      EXPECT_TRUE(platform::logring::Contains(delivered)) << delivered;
      EXPECT_EQ(answer->thread, scheduler);
      // The alarm wake-up is served; the others refuse a record without their fields (a host
      // SIP send is refused with its own record, whose result false reads 0).
      if (row.reqId == RequestId::REQUEST_SIP_DIALOG_SEND_SIP) {
        EXPECT_EQ(answer->type, "SendSipResponse");
        EXPECT_EQ(answer->Int("result"), 0);
      } else if (MessagingAnswer(row.reqId)) {
        // Messaging requests are refused with their own answer records.
        EXPECT_EQ(answer->type, MessagingAnswer(row.reqId));
      } else if (row.reqId / 100 == RequestId::REQUEST_ISH_BASE_ID / 100 ||
                 row.reqId / 100 == RequestId::REQUEST_VSH_BASE_ID / 100) {
        // Share requests are refused with the share answer (session, result code).
        EXPECT_NE(answer->type.find("TupleData"), std::string::npos) << answer->type;
      } else {
        int expected = row.reqId == RequestId::REQUEST_ALARM_WAKE_UP ? 0 : 1;
        EXPECT_EQ(answer->Int("result"), expected);
      }
    }
    ++trans;
  }
  EXPECT_TRUE(zeltest::WaitUntil([&] { return root->GetRequestPool()->InUseCount() == 0; }));
}

TEST_F(ReqRouterTest, UnroutedRequestsAreAnsweredWithFailureAtOnce) {
  ASSERT_EQ(host.Init(), 0);
  unsigned int trans = 500;
  // Includes the AKA answers without an AKA record and a value that is no identifier.
  std::vector<int> ids(std::begin(kUnrouted), std::end(kUnrouted));
  ids.push_back(RequestId::REQUEST_UPDATE_AKA_RESPONSE);
  ids.push_back(RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE);
  ids.push_back(315);
  for (int id : ids) {
    SCOPED_TRACE(id);
    platform::logring::Clear();
    host.Send(trans, new ImsData(id));
    // Answered inside OnRequest, on this thread.
    ASSERT_EQ(host.ResponseCount(trans), 1u);
    auto answer = host.WaitResponse(trans);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->thread, std::this_thread::get_id());
    EXPECT_EQ(answer->type, "GeneralRespData");
    EXPECT_EQ(answer->id, id);
    EXPECT_EQ(answer->Int("result"), 1);
    EXPECT_EQ(answer->Int("reason"), 1);
    if (id == RequestId::REQUEST_UPDATE_AKA_RESPONSE || id == RequestId::REQUEST_XDM_UPDATE_AKA_RESPONSE)
      EXPECT_TRUE(platform::logring::Contains("RouteUpdateAkaResp:  Invalid message"));
    else
      EXPECT_TRUE(platform::logring::Contains("Not registered request " + std::to_string(id)));
    EXPECT_EQ(root->GetRequestPool()->InUseCount(), 0);
    ++trans;
  }
}

TEST_F(ReqRouterTest, UnroutedRequestsNeverExhaustThePool) {
  ASSERT_EQ(host.Init(), 0);
  for (unsigned int trans = 1; trans <= 300; ++trans)
    host.Send(trans, new ImsData(RequestId::REQUEST_SILENT_LOG_ENABLED));
  EXPECT_EQ(host.Responses().size(), 300u);
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 0);
}

TEST_F(ReqRouterTest, SameEventNumbersOnDifferentManagers) {
  const auto& routes = root->GetReqRouter()->GetRoutes();
  EXPECT_EQ(routes.at(RequestId::REQUEST_HOLD_CALL).second, 102);
  EXPECT_EQ(routes.at(RequestId::REQUEST_HOLD_VIDEO).second, 123);
  EXPECT_EQ(routes.at(RequestId::REQUEST_HOLD_CALL).first, routes.at(RequestId::REQUEST_HOLD_VIDEO).first);
  for (int i = 1; i <= 3; ++i) {
    auto ish = routes.at(1000 + i);
    auto vsh = routes.at(1100 + i);
    EXPECT_EQ(ish.second, vsh.second);
    EXPECT_EQ(ish.second, 100 + i);
    EXPECT_NE(ish.first, vsh.first);
  }
}

}  // namespace
