/*
 * Drives the messaging session base class through a small subclass that counts media openings and
 * records each event its single state handles. Some tests call the session, its state or the
 * manager directly, while others let the real event scheduler deliver the events on its own
 * thread. The clock tests shift the scheduler's time by an offset and use a wake-up event to learn
 * that what fell due has been handled. Where the scheduler is involved, a session is added as a
 * handler before events are sent to it and removed before it is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "messaging/BaseIMSession.h"
#include "messaging/IMManager.h"
#include "msrp/MsrpSession.h"
#include "platform/android/log.h"
#include "platform/clock.h"
#include "resip/stack/SipMessage.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/PayloadData.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/xml/XmlTestUtil.h"
#include "ua/ImDialog.h"

namespace {

// A session whose media opening is counted and whose events are recorded by its one state.
class TestSession : public BaseIMSession {
 public:
  // The state is created while the members declared after mState are still uninitialised, so its
  // constructor may do no more than store the session pointer. mState is only a reference to the
  // object handed to the state machine.
  TestSession(IMManager* manager, ImsUserProfile* profile)
      : BaseIMSession(-1, manager, nullptr), mState(*new RecordingState(this)) {
    mUserProfile = profile;
    mStateMachine.AddState(0, &mState);  // the machine owns its states
    mStateMachine.SetInitialState(0);
  }
  // Opens a session to the peer when one is set.
  void OpenMsrpSession() override {
    // Counted before the port check, so a test without a peer still sees that the media would have
    // been opened.
    ++mOpened;
    if (mPeerPort == 0) return;
    const std::string local = "msrp://127.0.0.1:9/bis1;tcp";
    const std::string remote = "msrp://127.0.0.1:" + std::to_string(mPeerPort) + "/bis2;tcp";
    // The session passes itself as the receiver of the MSRP events, which is how
    // EVENT_MSRP_CONNECTED ends up in mEvents.
    mMsrpSession = new msrp::MsrpSession("MSRP-test", msrp::MsrpAddress{"127.0.0.1", 0, local},
                                         msrp::MsrpAddress{"127.0.0.1", mPeerPort, remote}, true,
                                         4096, this, "", 0, "");
    msrp::MsrpSocketConfig config;
    config.mSendTimeout = 5;
    mMsrpSession->Open(config);
  }
  bool HasMsrpSession() const { return mMsrpSession != nullptr; }

  // Asks StartMedia again on every retry, as the derived states do.
  class RecordingState : public BaseState {
   public:
    explicit RecordingState(TestSession* session) : mSession(session) {}
    // The event is pushed after StartMedia has run, so a test that pops it can rely on the
    // effects: mOpened is counted, or the next retry is armed. The base class comes last and
    // decides the result, for example -1 for an event it does not know.
    int ProcessEvent(EventMessage& message) override {
      mSession->mLastEvent = message.GetWhat();
      ++mSession->mEventCount;
      if (message.GetWhat() == IMManager::EVENT_START_MEDIA || message.GetWhat() == kStart)
        mSession->StartMedia();
      mSession->mEvents->Push({message.GetWhat(), ElapsedRealTime()});
      return BaseState::ProcessEvent(message);
    }
    TestSession* mSession;
  };

  struct Seen {
    int what;
    long long at;
  };
  // Posted by the tests to run StartMedia on the scheduler thread, and to wake it.
  static constexpr int kStart = 7001;
  static constexpr int kWake = 7002;

  RecordingState& mState;
  // The counters are atomic because the scheduler thread writes them while the test thread reads
  // them.
  std::atomic<int> mOpened{0};
  std::atomic<int> mLastEvent{0};
  std::atomic<int> mEventCount{0};
  // Zero means that no connection is made. Set it before the start event is sent, since the
  // scheduler thread reads it without a lock.
  int mPeerPort = 0;
  std::shared_ptr<zeltest::WaitQueue<Seen>> mEvents = std::make_shared<zeltest::WaitQueue<Seen>>();
};

// A profile that makes the manager insist on a dedicated bearer. All three settings are needed:
// the table below shows that with the flag off, another PDN or a non-LTE access the answer is yes
// even without a bearer.
struct BearerProfile {
  std::unique_ptr<ImsUserProfile> profile = xmltest::MakeProfile("sip:a@x");
  BearerProfile() {
    profile->mUseDedicatedBearer = true;
    profile->mPdn = "ims";
    profile->mCurPani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=1";
  }
};

}  // namespace

// Nothing else may create a session between these two, because the handle comes from one counter
// shared by all sessions.
TEST(BaseIMSessionTest, SessionsOfAnyKindTakeConsecutiveHandles) {
  TestSession a(nullptr, nullptr);
  TestSession b(nullptr, nullptr);
  EXPECT_EQ(b.GetSessionHandle(), a.GetSessionHandle() + 1);
  EXPECT_EQ(BaseIMSession::sCount, b.GetSessionHandle());
}

// The first three rows fail a precondition and need no bearer. The others need an entry with the
// same PDN, a non-zero second field and a port range that holds port 5000: 4000 to 6000 does, 4000
// to 4999 does not, and 0 to 0 stands for any port.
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
    // The getter returns a reference, so this assignment replaces the manager's own list for each
    // row.
    manager.GetDedicatedBearers() = c.bearers;
    EXPECT_EQ(manager.IsDedicatedBearerEnabled(profile.get(), c.port), c.expected) << c.name;
  }
  // Image share has no messaging manager: it never waits.
  BearerProfile waiting;
  // The profile asks for a bearer and none is up; the null manager alone turns the answer into
  // true.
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
  // A second failed try must leave the wait limit pending.
  session->StartMedia();
  EXPECT_GT(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 0);

  manager.GetDedicatedBearers() = {{"ims", 1, {{0, 0}}}};
  session->StartMedia();
  EXPECT_EQ(session->mOpened, 1);
  // Opening the media also takes the wait limit away; left armed, it would fire on a session that
  // is already running.
  EXPECT_EQ(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 0);
  // A retry armed by the failed tries may still be pending, and it must not find the session gone.
  RemoveEventMessage(session.get(), IMManager::EVENT_START_MEDIA);
  GetEventScheduler()->RemoveHandler(session.get());
}

TEST_F(BaseIMSessionSchedulerTest, ReleaseWithoutDialogOrMsrpStillReportsTheEnd) {
  auto session = std::make_unique<TestSession>(nullptr, nullptr);
  GetEventScheduler()->AddHandler(session.get());
  session->Release();
  // The end is reported by an event on the scheduler thread, so the test has to wait for it.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return session->mEventCount > 0; }));
  GetEventScheduler()->RemoveHandler(session.get());
  // Exactly one event: with no dialog and no MSRP session there is nothing else to report or wait
  // for.
  EXPECT_EQ(session->mEventCount, 1);
  EXPECT_EQ(session->mLastEvent, IMManager::EVENT_RELEASE_DONE);
}

// Event 7 is not a SIP message event, and event 100 is one but carries no payload here. Both are
// refused with -1.
TEST(BaseIMSessionStateTest, OnlySipMessageEventsReachTheSipHandlers) {
  TestSession session(nullptr, nullptr);
  std::unique_ptr<EventMessage> other(CreateEventMessage(&session, 7));
  EXPECT_EQ(session.mState.ProcessSipMessage(*other), -1);
  EXPECT_EQ(session.mState.ProcessEvent(*other), -1);
  std::unique_ptr<EventMessage> empty(CreateEventMessage(&session, 100));
  EXPECT_EQ(session.mState.ProcessSipMessage(*empty), -1);
}

TEST(BaseIMSessionStateTest, RequestsAndResponsesLeftToTheBaseAreTakenAndFreed) {
  TestSession session(nullptr, nullptr);
  const std::string invite = zeltest::ReadTestData("ua/chat_invite.sip");
  const std::string ok = zeltest::ReadTestData("ua/chat_out_200.sip");
  for (const std::string* text : {&invite, &ok}) {
    std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(resip::Data(*text)));
    ASSERT_NE(msg, nullptr);
    std::unique_ptr<EventMessage> event(CreateEventMessageUptr(
        &session, 100, std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg))));
    // Called directly, without the scheduler. Event 100 starts no media in RecordingState, so it
    // goes straight on to the base class, which answers 0 for taken.
    EXPECT_EQ(session.mState.ProcessEvent(*event), 0);
    EXPECT_EQ(event->GetOwnedPayload(), nullptr) << "the message went into the state's call";
  }
}

// The dedicated-bearer wait seen through the clock: the scheduler's "now" is moved forward one
// second at a time, and every event the session handles is recorded.
class BaseIMSessionClockTest : public BaseIMSessionSchedulerTest {
 protected:
  // The offset is global to the process; left in place, it would move the clock of the tests that
  // follow.
  void TearDown() override { platform::clock::SetTestOffsetMs(0); }

  void Attach(TestSession* session) {
    mSession = session;
    GetEventScheduler()->AddHandler(session);
  }
  // Pending timers go first and the handler after them, before the test's unique_ptr frees the
  // session.
  void Detach() {
    RemoveEventMessage(mSession, IMManager::EVENT_START_MEDIA);
    RemoveEventMessage(mSession, BaseIMSession::EVENT_BEARER_WAIT_OVER);
    GetEventScheduler()->RemoveHandler(mSession);
  }
  // What fell due is queued now, ahead of a wake-up: once that is handled, so is the rest.
  void Settle() {
    GetEventScheduler()->ProcessTimeout();
    SendEventMessage(CreateEventMessage(mSession, TestSession::kWake));
    // Only the wake-up is taken out of the queue. The events handled before it stay there for
    // Advance to collect.
    ASSERT_TRUE(mSession->mEvents->PopMatching(
        [](const TestSession::Seen& s) { return s.what == TestSession::kWake; }));
  }
  // The events handled since the last call, wake-ups left out.
  std::vector<int> Advance(int ms) {
    // The offset adds up: three calls with 1000 put the clock 3000 ms ahead. A call with 0 only
    // settles what is already due.
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    Settle();
    std::vector<int> seen;
    while (auto e = mSession->mEvents->Pop(std::chrono::milliseconds(0))) seen.push_back(e->what);
    return seen;
  }

  TestSession* mSession = nullptr;
  int64_t mOffset = 0;
};

// The start event fails at second 0 and arms a retry for one second later. Seconds 1 to 3 each
// bring one failed retry, and the retry of second 4 finds the bearer and opens the media.
TEST_F(BaseIMSessionClockTest, BearerIsAskedEverySecondUntilItComesUp) {
  IMManager manager(nullptr);
  BearerProfile bp;
  auto session = std::make_unique<TestSession>(&manager, bp.profile.get());
  Attach(session.get());
  SendEventMessage(CreateEventMessage(session.get(), TestSession::kStart));
  EXPECT_EQ(Advance(0), std::vector<int>{TestSession::kStart});
  for (int second = 1; second <= 3; ++second) {
    EXPECT_EQ(Advance(1000), std::vector<int>{IMManager::EVENT_START_MEDIA}) << second;
    EXPECT_EQ(session->mOpened, 0);
    // Exactly one, although StartMedia has failed several times by now: the limit counts from the
    // first failure and is not armed again.
    EXPECT_EQ(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 1);
  }
  // The scheduler reads the bearers when a retry falls due, which it may find by itself.
  ASSERT_TRUE(
      zeltest::OnScheduler([&] { manager.GetDedicatedBearers() = {{"ims", 1, {{0, 0}}}}; }));
  EXPECT_EQ(Advance(1000), std::vector<int>{IMManager::EVENT_START_MEDIA});
  EXPECT_EQ(session->mOpened, 1);
  EXPECT_EQ(hasDelayedEventMessages(session.get(), BaseIMSession::EVENT_BEARER_WAIT_OVER), 0);
  // Nothing is left to fire: the limit was removed and no retry was armed.
  EXPECT_EQ(Advance(BaseIMSession::BEARER_WAIT_MS), std::vector<int>{});
  Detach();
}

// Seconds 1 to 9 each bring a single retry, and second 10 brings the wait limit. The media never
// opens, because no bearer is added.
TEST_F(BaseIMSessionClockTest, WaitEndsTenSecondsAfterTheFirstFailedTry) {
  IMManager manager(nullptr);
  BearerProfile bp;
  auto session = std::make_unique<TestSession>(&manager, bp.profile.get());
  Attach(session.get());
  SendEventMessage(CreateEventMessage(session.get(), TestSession::kStart));
  // Takes the start event out of the queue, so the first comparison in the loop sees the retry
  // alone.
  Advance(0);
  for (int second = 1; second < 10; ++second) {
    EXPECT_EQ(Advance(1000), std::vector<int>{IMManager::EVENT_START_MEDIA}) << second;
  }
  std::vector<int> last = Advance(1000);
  // Searched for rather than compared, because a retry can fall due in the same second as the
  // limit.
  EXPECT_NE(std::find(last.begin(), last.end(), BaseIMSession::EVENT_BEARER_WAIT_OVER), last.end());
  EXPECT_EQ(session->mOpened, 0);
  Detach();
}

// Release with the dialog of a received INVITE and an MSRP session connected to a live peer:
// the dialog goes at once, the worker closes the connection, then the end is reported.
TEST_F(BaseIMSessionSchedulerTest, ReleaseClosesDialogAndLiveMsrpSessionThenReportsTheEnd) {
  // The peer listens on a port it picks itself, which is then passed to the session.
  msrptest::RawServer peer(0);
  IMManager manager(nullptr);
  // Without a profile StartMedia does not wait for a bearer and opens at once.
  auto session = std::make_unique<TestSession>(&manager, nullptr);
  session->mPeerPort = peer.port();
  GetEventScheduler()->AddHandler(session.get());

  std::unique_ptr<resip::SipMessage> invite(
      resip::SipMessage::make(resip::Data(zeltest::ReadTestData("ua/chat_invite.sip"))));
  ASSERT_NE(invite, nullptr);
  session->CreateIncomingDialog(invite.get());
  ASSERT_NE(session->GetDialog(), nullptr);
  // Sent as an event so that the media opens on the scheduler thread.
  SendEventMessage(CreateEventMessage(session.get(), TestSession::kStart));
  auto connection = peer.Accept();
  ASSERT_TRUE(connection);
  // The peer's accept alone is not enough: the session must have handled the connect as well, or
  // Release would not meet a live connection.
  ASSERT_TRUE(session->mEvents->PopMatching(
      [](const TestSession::Seen& s) { return s.what == msrp::EVENT_MSRP_CONNECTED; }));

  // Cleared so that the dialog line checked below can only come from the release.
  platform::logring::Clear();
  ASSERT_TRUE(zeltest::OnScheduler([&] { session->Release(); }));
  // The dialog must be gone as soon as Release returns, before the connection has closed.
  EXPECT_EQ(session->GetDialog(), nullptr);
  EXPECT_TRUE(connection->WaitEof());
  ASSERT_TRUE(session->mEvents->PopMatching(
      [](const TestSession::Seen& s) { return s.what == IMManager::EVENT_RELEASE_DONE; }));
  EXPECT_FALSE(session->HasMsrpSession());
  EXPECT_TRUE(platform::logring::Contains("Dialog ptr = (nil)"));
  // On the scheduler thread: the session must not be in a delivery when it goes.
  ASSERT_TRUE(zeltest::OnScheduler([&] { GetEventScheduler()->RemoveHandler(session.get()); }));
}
