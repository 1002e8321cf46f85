#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/host/Managers.h"
#include "ua/SipStackInterface.h"

namespace {

using zelhost::HarnessHost;
using zelhost::HostRecord;

// Counts its deletions, to see that the library frees what it was given.
class CountedRecord : public ImsData {
 public:
  CountedRecord(int id, int* deleted) : ImsData(id), mDeleted(deleted) {}
  ~CountedRecord() override { ++*mDeleted; }

 private:
  int* mDeleted;
};

// A second host table, to see where callbacks go after a later Init.
zeltest::WaitQueue<unsigned int> gSecondResponses;
void SecondOnResponse(unsigned int transId, ImsData*) { gSecondResponses.Push(transId); }
void SecondOnNotify(ImsData*) {}

class ZelImsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    platform::logring::Clear();
    root = ZelIms::GetInstance();
  }
  ZelIms* root = nullptr;
  HarnessHost& host = HarnessHost::Instance();
};

TEST_F(ZelImsTest, InitWithoutEnvironmentStartsNothing) {
  EXPECT_EQ(root->Init(nullptr), -1);
  EXPECT_TRUE(platform::logring::Contains("ZelIms:Init() Default Ims Env failure."));
  EXPECT_FALSE(GetEventScheduler()->IsStarted());
  EXPECT_FALSE(root->GetSipStackInterface()->IsStarted());
  EXPECT_EQ(root->GetEnv(), nullptr);
}

TEST_F(ZelImsTest, InitStartsSchedulerAndStackAndRegistersTheManagers) {
  ASSERT_EQ(host.Init(), 0);
  EXPECT_TRUE(GetEventScheduler()->IsStarted());
  EXPECT_TRUE(root->GetSipStackInterface()->IsStarted());
  EXPECT_TRUE(platform::logring::Contains("ZelIms:RegisterDefaultHandlers() Handlers registered"));
  auto managers = zelhost::ManagersByName(root);
  EXPECT_EQ(managers.size(), 18u);
  for (const auto& m : managers) {
    EXPECT_TRUE(GetEventScheduler()->HasHandler(m.second)) << m.first;
    EXPECT_TRUE(m.second->IsInitialized()) << m.first;
  }
}

TEST_F(ZelImsTest, SecondInitFailsButSwitchesTheEnvironment) {
  ASSERT_EQ(host.Init(), 0);
  platform::logring::Clear();
  IMS_Env second{&SecondOnResponse, &SecondOnNotify};
  EXPECT_EQ(root->Init(&second), -1);
  EXPECT_TRUE(platform::logring::Contains("ZelIms:Init() Failed to start event scheduler."));
  EXPECT_TRUE(platform::logring::Contains("Handler already exist."));
  root->OnRequest(77, new ImsData(RequestId::REQUEST_SS_BASE_ID));
  auto trans = gSecondResponses.Pop();
  ASSERT_TRUE(trans.has_value());
  EXPECT_EQ(*trans, 77u);
  EXPECT_EQ(host.ResponseCount(77), 0u);
}

TEST_F(ZelImsTest, LevelSetBeforeInitIsKeptOverTheProperties) {
  platform::properties::Set("ro.debug_level", "0x4f4c");  // level 1
  SetLogLevel(2);
  host.Init();  // the first in this process or a later one: both read the properties
  EXPECT_EQ(CurrentLogLevel(), 2);
  EXPECT_TRUE(platform::logring::Contains("LoadLogLevel: Log level 2 set before is kept."));
  // Asked to, the properties' level is taken.
  root->UpdateLogLevel();
  EXPECT_EQ(CurrentLogLevel(), 1);
  platform::properties::ClearAll();
  SetLogLevel(4);
}

TEST_F(ZelImsTest, AccessorsReturnTheSameObjectEveryTime) {
  auto first = zelhost::ManagersByName(root);
  auto again = zelhost::ManagersByName(root);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.size(), 18u) << "18 managers with distinct names";
  EXPECT_EQ(root->GetSipStackInterface(), root->GetSipStackInterface());
  EXPECT_EQ(ZelIms::GetInstance(), root);
}

TEST_F(ZelImsTest, NullRequestRecordIsIgnored) {
  ASSERT_EQ(host.Init(), 0);
  root->OnRequest(1, nullptr);
  EXPECT_TRUE(platform::logring::Contains("ZelIms:OnRequest() ImsData shouldn't be null"));
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 0);
  EXPECT_TRUE(host.Responses().empty());
}

TEST_F(ZelImsTest, GeneralAnswerCarriesTheRequestIdentifier) {
  ASSERT_EQ(host.Init(), 0);
  int deleted = 0;
  Request* request = root->AllocateRequest(5, RequestId::REQUEST_MAKE_CALL,
                                           new CountedRecord(RequestId::REQUEST_MAKE_CALL, &deleted));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(root->OnResponse(request, 3u, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE), 0);
  auto answer = host.WaitResponse(5);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->id, RequestId::REQUEST_MAKE_CALL);
  EXPECT_EQ(answer->type, "GeneralRespData");
  EXPECT_EQ(answer->Int("value"), 3);
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(answer->Text("text"), "");
  EXPECT_EQ(answer->Int("extra"), -1);
  EXPECT_EQ(deleted, 1) << "the host's request record goes with the slot";
  EXPECT_FALSE(root->GetRequestPool()->IsInUse(request));
}

TEST_F(ZelImsTest, OwnRecordAnswerGetsTheRequestIdentifierAndStaysTheCallers) {
  ASSERT_EQ(host.Init(), 0);
  Request* request = root->AllocateRequest(6, RequestId::REQUEST_UA_CREATION, new ImsData(102));
  GeneralRespData response(-1, 9, GeneralRespData::FAILURE, GeneralRespData::REASON_SERVICE_FAILED,
                           "same", 2);
  EXPECT_EQ(root->OnResponse(request, &response), 0);
  EXPECT_EQ(response.GetId(), RequestId::REQUEST_UA_CREATION);
  auto answer = host.WaitResponse(6);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("reason"), 6);
  EXPECT_EQ(answer->Text("text"), "same");
}

TEST_F(ZelImsTest, NullAnswerReachesTheHostAndFreesTheSlot) {
  ASSERT_EQ(host.Init(), 0);
  Request* request = root->AllocateRequest(8, RequestId::REQUEST_END_CALL, new ImsData(202));
  EXPECT_EQ(root->OnResponse(request, nullptr), 0);
  auto answer = host.WaitResponse(8);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->null);
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 0);
}

TEST_F(ZelImsTest, SecondAnswerIsRefusedWithoutCallback) {
  ASSERT_EQ(host.Init(), 0);
  Request* request = root->AllocateRequest(9, RequestId::REQUEST_HOLD_CALL, new ImsData(203));
  EXPECT_EQ(root->OnResponse(request, 0u, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE), 0);
  platform::logring::Clear();
  GeneralRespData again(GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
  EXPECT_EQ(root->OnResponse(request, &again), -1);
  EXPECT_EQ(root->OnResponse(nullptr, &again), -1);
  Request loose;
  loose.SetInUse(true);
  EXPECT_EQ(root->OnResponse(&loose, &again), -1) << "a request from outside the pool";
  EXPECT_TRUE(platform::logring::Contains(
      "ZelIms:OnResponse() [WARNING] Request is invalid(seems to be already completed)."));
  EXPECT_EQ(host.ResponseCount(9), 1u);
  EXPECT_EQ(again.GetId(), -1);
}

TEST_F(ZelImsTest, CertificateVerdictIsAnsweredBeforeOnRequestReturns) {
  ASSERT_EQ(host.Init(), 0);
  host.Send(11, new PrimitiveData<bool>(RequestId::REQUEST_X509_CERT_VERIFY_RESULT, true));
  ASSERT_EQ(host.ResponseCount(11), 1u);
  auto answer = host.WaitResponse(11);
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
  EXPECT_EQ(answer->id, RequestId::REQUEST_X509_CERT_VERIFY_RESULT);
  EXPECT_EQ(answer->Int("value"), -1);
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 0);
}

TEST_F(ZelImsTest, FullPoolRefusesDeletesAndLogsThenSlotsComeBack) {
  // Before Init nothing is served: routed requests stay pending in their slots.
  int deleted = 0;
  for (unsigned int trans = 1; trans <= 256; ++trans)
    root->OnRequest(trans, new CountedRecord(RequestId::REQUEST_MAKE_CALL, &deleted));
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 256);
  platform::logring::Clear();
  root->OnRequest(257, new CountedRecord(RequestId::REQUEST_MAKE_CALL, &deleted));
  EXPECT_EQ(deleted, 1) << "the refused record is deleted";
  EXPECT_TRUE(platform::logring::Contains("AllocateRequest: Failed to allocate request(pool is full)"));
  EXPECT_TRUE(platform::logring::Contains("ZelIms:AllocateRequest() Failed to allocate request"));
  EXPECT_TRUE(platform::logring::Contains("ZelIms:OnRequest() Request shouldn't be null"));

  // Init delivers the queued requests; each is answered and its slot freed.
  ASSERT_EQ(host.Init(), 0);
  EXPECT_TRUE(zeltest::WaitUntil([&] { return host.Responses().size() == 256; }));
  EXPECT_EQ(host.ResponseCount(257), 0u) << "before Init there is no callback to answer it";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return root->GetRequestPool()->InUseCount() == 0; }));
  EXPECT_EQ(deleted, 257);
  host.Send(300, new ImsData(RequestId::REQUEST_MAKE_CALL));
  EXPECT_TRUE(host.WaitResponse(300).has_value());
}

TEST_F(ZelImsTest, RequestRefusedByAFullPoolIsAnsweredOnceWithFailure) {
  ASSERT_EQ(host.Init(), 0);
  // Slots taken without routing stay pending until freed.
  int deleted = 0;
  std::vector<Request*> pending;
  for (unsigned int trans = 1; trans <= 256; ++trans) {
    pending.push_back(root->AllocateRequest(
        trans, RequestId::REQUEST_MAKE_CALL,
        new CountedRecord(RequestId::REQUEST_MAKE_CALL, &deleted)));
    ASSERT_NE(pending.back(), nullptr);
  }
  host.Send(257, new CountedRecord(RequestId::REQUEST_HOLD_CALL, &deleted));
  EXPECT_EQ(deleted, 1) << "the refused record is deleted";
  ASSERT_EQ(host.ResponseCount(257), 1u) << "answered before OnRequest returns";
  HostRecord answer = *host.WaitResponse(257);
  EXPECT_EQ(answer.type, "GeneralRespData");
  EXPECT_EQ(answer.id, RequestId::REQUEST_HOLD_CALL);
  EXPECT_EQ(answer.Int("result"), 1);
  EXPECT_EQ(answer.Int("reason"), 1);
  EXPECT_EQ(answer.Text("text"), "refused: 256 requests pending");
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 256) << "no pending request was touched";

  for (Request* request : pending) root->FreeRequest(request);
  EXPECT_EQ(deleted, 257);
  EXPECT_EQ(host.ResponseCount(257), 1u) << "answered once";
  host.Send(258, new ImsData(RequestId::REQUEST_MAKE_CALL));
  EXPECT_TRUE(host.WaitResponse(258).has_value());
}

TEST_F(ZelImsTest, AnswersAndNotificationsBeforeInitAreDroppedWithALogLine) {
  int deleted = 0;
  root->OnRequest(3, new CountedRecord(RequestId::REQUEST_MISC_BASE_ID, &deleted));
  EXPECT_TRUE(platform::logring::Contains("ZelIms:OnResponse() No Ims Env: response dropped transId:3"));
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(root->GetRequestPool()->InUseCount(), 0);
  GeneralNotifyData early(20005);
  root->OnNotify(&early);
  EXPECT_TRUE(platform::logring::Contains("ZelIms:OnNotify() No Ims Env: notification dropped notifyId:20005"));

  ASSERT_EQ(host.Init(), 0);
  EXPECT_TRUE(host.Responses().empty());
  EXPECT_TRUE(host.Notifications().empty());
  GeneralNotifyData later(20005, 4, GeneralNotifyData::FAILURE, GeneralNotifyData::REASON_NOT_AVAILABLE);
  root->OnNotify(&later);
  auto seen = host.WaitNotify(20005);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->type, "GeneralNotifyData");
  EXPECT_EQ(seen->Int("value"), 4);
  EXPECT_EQ(later.GetId(), 20005);
  root->OnNotify(nullptr);
  EXPECT_EQ(host.Notifications().size(), 1u);
}

TEST_F(ZelImsTest, HarnessAnswersAlarmRequests) {
  ASSERT_EQ(host.Init(), 0);
  PairData<int, int> set(10001, 3000);
  set.SetId(20001);
  root->OnNotify(&set);
  ASSERT_EQ(host.PendingAlarms(), std::vector<int>{10001});
  EXPECT_TRUE(host.FireAlarm(10001));
  EXPECT_TRUE(host.PendingAlarms().empty());
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    for (const HostRecord& r : host.Responses())
      if (r.id == RequestId::REQUEST_ALARM_WAKE_UP && r.Int("result") == 0) return true;
    return false;
  }));

  host.SetAutoFireAlarms(true);
  PairData<int, int> next(10002, 500);
  next.SetId(20001);
  root->OnNotify(&next);
  EXPECT_TRUE(host.PendingAlarms().empty());
  EXPECT_TRUE(zeltest::WaitUntil([&] { return host.Responses().size() == 2; }));

  host.SetAutoFireAlarms(false);
  PairData<int, int> third(10003, 500);
  third.SetId(20001);
  root->OnNotify(&third);
  PrimitiveData<int> cancel(20002, 10003);
  root->OnNotify(&cancel);
  EXPECT_TRUE(host.PendingAlarms().empty());
}

}  // namespace

namespace {

// The stack thread and the scheduler post to every manager until the root's destructor has
// stopped them, so every manager must be built before the root is complete (function-local
// statics go in the reverse order of their completion).
TEST(ZelImsLifetimeTest, EveryManagerIsBuiltWithTheRoot) {
  ZelIms* root = ZelIms::GetInstance();
  const unsigned int built = Handler::mLastAllocatedId.load();
  auto managers = zelhost::ManagersByName(root);
  EXPECT_EQ(managers.size(), 18u);
  EXPECT_EQ(Handler::mLastAllocatedId.load(), built) << "a manager was first built after the root";
}

}  // namespace
