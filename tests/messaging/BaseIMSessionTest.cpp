#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "messaging/BaseIMSession.h"
#include "messaging/IMManager.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "tests/support/Wait.h"
#include "tests/xml/XmlTestUtil.h"

namespace {

// A session whose media opening is counted and whose events are recorded by its one state.
class TestSession : public BaseIMSession {
 public:
  TestSession(IMManager* manager, ImsUserProfile* profile)
      : BaseIMSession(-1, manager, nullptr), mState(*new RecordingState(this)) {
    mUserProfile = profile;
    mStateMachine.AddState(0, &mState);  // the machine owns its states
    mStateMachine.SetInitialState(0);
  }
  void OpenMsrpSession() override { ++mOpened; }

  class RecordingState : public BaseState {
   public:
    explicit RecordingState(TestSession* session) : mSession(session) {}
    int ProcessEvent(EventMessage& message) override {
      mSession->mLastEvent = message.GetWhat();
      ++mSession->mEventCount;
      return BaseState::ProcessEvent(message);
    }
    TestSession* mSession;
  };

  RecordingState& mState;
  std::atomic<int> mOpened{0};
  std::atomic<int> mLastEvent{0};
  std::atomic<int> mEventCount{0};
};

struct BearerProfile {
  std::unique_ptr<ImsUserProfile> profile = xmltest::MakeProfile("sip:a@x");
  BearerProfile() {
    profile->mUseDedicatedBearer = true;
    profile->mPdn = "ims";
    profile->mCurPani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=1";
  }
};

}  // namespace

TEST(BaseIMSessionTest, SessionsOfAnyKindTakeConsecutiveHandles) {
  TestSession a(nullptr, nullptr);
  TestSession b(nullptr, nullptr);
  EXPECT_EQ(b.GetSessionHandle(), a.GetSessionHandle() + 1);
  EXPECT_EQ(BaseIMSession::sCount, b.GetSessionHandle());
}

TEST(BaseIMSessionTest, DedicatedBearerDecidesOnlyForLteImsProfiles) {
  struct Case {
    const char* name;
    bool used;
    const char* pdn;
    const char* pani;
    std::vector<DedicatedBearer> bearers;
    int port;
    bool expected;
  } cases[] = {
      {"not used", false, "ims", "3GPP-E-UTRAN-FDD", {}, 5000, true},
      {"other pdn", true, "internet", "3GPP-E-UTRAN-FDD", {}, 5000, true},
      {"not lte", true, "ims", "IEEE-802.11", {}, 5000, true},
      {"no bearer", true, "ims", "3GPP-E-UTRAN-FDD", {}, 5000, false},
      {"port covered", true, "ims", "3GPP-E-UTRAN-FDD", {{"ims", 1, {{4000, 6000}}}}, 5000, true},
      {"port outside", true, "ims", "3GPP-E-UTRAN-FDD", {{"ims", 1, {{4000, 4999}}}}, 5000, false},
      {"any port", true, "ims", "3GPP-E-UTRAN-FDD", {{"ims", 2, {{0, 0}}}}, 5000, true},
      {"idle bearer", true, "ims", "3GPP-E-UTRAN-FDD", {{"ims", 0, {{0, 0}}}}, 5000, false},
      {"other pdn bearer", true, "ims", "3GPP-E-UTRAN-FDD", {{"emergency", 1, {{0, 0}}}}, 5000,
       false},
  };
  IMManager manager(nullptr);
  auto profile = xmltest::MakeProfile("sip:a@x");
  for (const Case& c : cases) {
    profile->mUseDedicatedBearer = c.used;
    profile->mPdn = c.pdn;
    profile->mCurPani = c.pani;
    manager.GetDedicatedBearers() = c.bearers;
    EXPECT_EQ(manager.IsDedicatedBearerEnabled(profile.get(), c.port), c.expected) << c.name;
  }
  // Image share has no messaging manager: it never waits.
  BearerProfile waiting;
  TestSession share(nullptr, waiting.profile.get());
  EXPECT_TRUE(share.IsDedicatedBearerEnabled());
}

class BaseIMSessionSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { GetEventScheduler()->Start(); }
};

TEST_F(BaseIMSessionSchedulerTest, StartMediaWaitsForTheBearerThenOpensOnce) {
  IMManager manager(nullptr);
  BearerProfile bp;
  auto session = std::make_unique<TestSession>(&manager, bp.profile.get());
  GetEventScheduler()->AddHandler(session.get());

  session->StartMedia();  // no bearer: retry armed, wait limit armed once
  EXPECT_EQ(session->mOpened, 0);
  EXPECT_GT(hasDelayedEventMessages(session.get(), IMManager::EVENT_START_MEDIA), 0);
  EXPECT_GT(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 0);
  session->StartMedia();
  EXPECT_GT(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 0);

  manager.GetDedicatedBearers() = {{"ims", 1, {{0, 0}}}};
  session->StartMedia();
  EXPECT_EQ(session->mOpened, 1);
  EXPECT_EQ(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 0);
  RemoveEventMessage(session.get(), IMManager::EVENT_START_MEDIA);
  GetEventScheduler()->RemoveHandler(session.get());
}

TEST_F(BaseIMSessionSchedulerTest, ReleaseWithoutDialogOrMsrpStillReportsTheEnd) {
  auto session = std::make_unique<TestSession>(nullptr, nullptr);
  GetEventScheduler()->AddHandler(session.get());
  session->Release();
  EXPECT_TRUE(zeltest::WaitUntil([&] { return session->mEventCount > 0; }));
  GetEventScheduler()->RemoveHandler(session.get());
  EXPECT_EQ(session->mEventCount, 1);
  EXPECT_EQ(session->mLastEvent, IMManager::EVENT_RELEASE_DONE);
}

TEST(BaseIMSessionStateTest, OnlySipMessageEventsReachTheSipHandlers) {
  TestSession session(nullptr, nullptr);
  std::unique_ptr<EventMessage> other(CreateEventMessage(&session, 7));
  EXPECT_EQ(session.mState.ProcessSipMessage(*other), -1);
  EXPECT_EQ(session.mState.ProcessEvent(*other), -1);
  std::unique_ptr<EventMessage> empty(CreateEventMessage(&session, 100));
  EXPECT_EQ(session.mState.ProcessSipMessage(*empty), -1);
}
