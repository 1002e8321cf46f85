// A handler that throws while it handles an event: the scheduler logs it, answers the host
// request the event carried (once), and goes on with the next event. A host whose callback
// throws: the answer counts as given, its slot comes back, the library goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "platform/android/log.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "rutil/ParseException.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"

namespace {

using zelhost::HarnessHost;

class ThrowingHandler : public Handler {
 public:
  static constexpr int kParseFailure = 1;
  static constexpr int kAnswerThenFail = 2;
  static constexpr int kPlain = 3;
  static constexpr int kAnswer = 4;

  bool HandleEvent(EventMessage& message) override {
    seen.Push(message.GetWhat());
    auto* request = dynamic_cast<Request*>(message.GetPayload());
    switch (message.GetWhat()) {
      case kParseFailure:
        throw resip::ParseException("Missing ':' in header", "Content-Type", __FILE__, __LINE__);
      case kAnswerThenFail:
        ZelIms::GetInstance()->OnResponse(request, 7u, GeneralRespData::SUCCESS,
                                          GeneralRespData::REASON_NONE);
        throw std::runtime_error("after the answer");
      case kAnswer:
        ZelIms::GetInstance()->OnResponse(request, 8u, GeneralRespData::SUCCESS,
                                          GeneralRespData::REASON_NONE);
        return true;
      default:
        return true;
    }
  }
  const char* GetName() override { return "THROWING-HANDLER"; }
  zeltest::WaitQueue<int> seen;
};

class SchedulerGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogLevel(4);
    platform::logring::Clear();
    ASSERT_EQ(host.Init(), 0);
    host.Clear();
    ASSERT_EQ(GetEventScheduler()->AddHandler(&handler), 0);
  }
  void TearDown() override {
    zeltest::OnScheduler([this] { GetEventScheduler()->RemoveHandler(&handler); });
    EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), 0);
  }

  // Posts the event with a pooled request of transaction trans.
  Request* PostWithRequest(int what, unsigned int trans) {
    Request* request = ZelIms::GetInstance()->AllocateRequest(
        trans, RequestId::REQUEST_MAKE_CALL, new ImsData(RequestId::REQUEST_MAKE_CALL));
    EXPECT_NE(request, nullptr);
    EXPECT_EQ(SendEventMessage(CreateEventMessage(&handler, what, request, 0, false)), 0);
    return request;
  }

  HarnessHost& host = HarnessHost::Instance();
  ThrowingHandler handler;
};

TEST_F(SchedulerGuardTest, ParseFailureIsLoggedItsRequestFailedAndTheNextEventRuns) {
  PostWithRequest(ThrowingHandler::kParseFailure, 7101);
  ASSERT_EQ(SendEventMessage(CreateEventMessage(&handler, ThrowingHandler::kPlain)), 0);
  EXPECT_EQ(handler.seen.Pop(), ThrowingHandler::kParseFailure);
  EXPECT_EQ(handler.seen.Pop(), ThrowingHandler::kPlain) << "the loop goes on";
  auto answer = host.WaitResponse(7101);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("result"), GeneralRespData::FAILURE);
  ASSERT_TRUE(zeltest::Drain());
  EXPECT_EQ(host.ResponseCount(7101), 1u);
  EXPECT_TRUE(platform::logring::Contains(
      "DoSchedule: THROWING-HANDLER dropped evt(1): ParseException: Missing ':' in header"));
}

TEST_F(SchedulerGuardTest, RequestAnsweredBeforeTheFailureIsNotAnsweredAgain) {
  PostWithRequest(ThrowingHandler::kAnswerThenFail, 7102);
  EXPECT_EQ(handler.seen.Pop(), ThrowingHandler::kAnswerThenFail);
  auto answer = host.WaitResponse(7102);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("result"), GeneralRespData::SUCCESS);
  EXPECT_EQ(answer->Int("value"), 7);
  // A later request may take the freed slot; the failed event's answer must not reach it.
  Request* later = PostWithRequest(ThrowingHandler::kPlain, 7103);
  EXPECT_EQ(handler.seen.Pop(), ThrowingHandler::kPlain);
  ASSERT_TRUE(zeltest::Drain());
  EXPECT_EQ(host.ResponseCount(7102), 1u);
  EXPECT_EQ(host.ResponseCount(7103), 0u);
  EXPECT_TRUE(platform::logring::Contains("DoSchedule: THROWING-HANDLER dropped evt(2): after the answer"));
  // The plain event left its request pending; it is answered here.
  zeltest::OnScheduler([later] {
    ZelIms::GetInstance()->OnResponse(later, 0u, GeneralRespData::SUCCESS,
                                      GeneralRespData::REASON_NONE);
  });
}

TEST_F(SchedulerGuardTest, HostCallbackThatThrowsIsLoggedAndItsAnswerNotGivenAgain) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  host.AddCopier([calls](ImsData& record, zelhost::HostRecord& out) {
    const bool ours = out.kind == zelhost::HostRecord::RESPONSE ? out.transId == 7104
                                                                : record.GetId() == 7105;
    if (!ours) return false;
    calls->fetch_add(1);
    throw std::runtime_error("host bug");
  });
  PostWithRequest(ThrowingHandler::kAnswer, 7104);
  EXPECT_EQ(handler.seen.Pop(), ThrowingHandler::kAnswer);
  ASSERT_TRUE(zeltest::Drain());
  EXPECT_EQ(calls->load(), 1) << "the answer the host failed on is not given again";
  EXPECT_TRUE(platform::logring::Contains(
      "ZelIms:OnResponse() host callback failed transId:7104 respId:201: host bug"));
  EXPECT_FALSE(platform::logring::Contains("dropped evt(4)"));

  ImsData notification(7105);
  EXPECT_NO_THROW(ZelIms::GetInstance()->OnNotify(&notification));
  EXPECT_EQ(calls->load(), 2);
  EXPECT_TRUE(platform::logring::Contains(
      "ZelIms:OnNotify() host callback failed notifyId:7105: host bug"));
}

// A test's closure refers to the test's locals: when the scheduler has not taken it by the
// deadline, the caller goes on without it, so it must never run later on a frame that is gone.
TEST_F(SchedulerGuardTest, ClosureNotTakenByTheDeadlineNeverRuns) {
  auto release = std::make_shared<zeltest::Latch>(1);
  auto held = zeltest::PostOnScheduler([release] { release->Wait(zeltest::kSchedulerDeadline); });
  auto ran = std::make_shared<std::atomic<int>>(0);
  EXPECT_FALSE(zeltest::OnScheduler([ran] { ran->fetch_add(1); }, std::chrono::milliseconds(50)));
  release->CountDown();
  ASSERT_TRUE(held->Wait(zeltest::kSchedulerDeadline));
  ASSERT_TRUE(zeltest::Drain());
  EXPECT_EQ(ran->load(), 0) << "ran after its caller had given up on it";
  // The scheduler takes the next one as usual.
  EXPECT_TRUE(zeltest::OnScheduler([ran] { ran->fetch_add(10); }));
  EXPECT_EQ(ran->load(), 10);
}

}  // namespace
