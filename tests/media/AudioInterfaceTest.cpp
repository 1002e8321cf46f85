// The audio engine interface: the factory's keys, registration, and the way an engine report
// raised on the engine's own thread reaches the registered handlers on the scheduler thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "media/AudioInterfaceFactory.h"
#include "media/DromoInterface.h"
#include "media/KvoInterface.h"
#include "media/NurtInterface.h"
#include "platform/android/log.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "runtime/Log.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::Listener;
using mediatest::Seen;

namespace {

// Each key is matched exactly and by case: "kvo", "VIDEO" and the empty text all fall through to
// the adapter that "DROMO" names. A new engine needs a row of its own here, since an unhandled key
// gives that default adapter and no error.
TEST(AudioInterfaceFactoryTest, KeysGiveTheirAdapterAndAnyOtherKeyTheModemOne) {
  struct Row {
    std::string key;
    AudioInterface* want;
  };
  AudioInterface* dromo = DromoInterface::GetInstance();
  AudioInterface* kvo = KvoInterface::GetInstance();
  AudioInterface* nurt = NurtInterface::GetInstance();
  const Row rows[] = {{"DROMO", dromo}, {"KVO", kvo},   {"NURT", nurt},
                      {"", dromo},      {"kvo", dromo}, {"VIDEO", dromo}};
  for (const auto& row : rows) {
    EXPECT_EQ(AudioInterfaceFactory::GetAudioInterface(row.key), row.want)
        << "key '" << row.key << "'";
    // The second lookup must give the very same pointer, so a factory that built an adapter per
    // call would fail here.
    EXPECT_EQ(AudioInterfaceFactory::GetAudioInterface(row.key), row.want)
        << "asked twice: '" << row.key << "'";
  }
  // Only the application-processor engine needs its media addresses routed.
  EXPECT_FALSE(dromo->IsRoutingRequired());
  EXPECT_TRUE(kvo->IsRoutingRequired());
  EXPECT_FALSE(nurt->IsRoutingRequired());
}

TEST(AudioInterfaceFactoryTest, ModeIsTraced) {
  zeltest::SetTestLogLevel(2);
  // The ring is emptied before the call so that a line left by an earlier test cannot satisfy the
  // check.
  platform::logring::Clear();
  AudioInterfaceFactory::GetAudioInterface("NURT");
  EXPECT_TRUE(platform::logring::Contains("GetAudioInterface(): mode NURT"));
}

class AudioEventTest : public ::testing::Test {
 protected:
  // The scheduler runs before the adapter is initialized, so a report has a thread to be handled
  // on from the first registration. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    zeltest::SetTestLogLevel(4);
    platform::logring::Clear();
    mediatest::StartScheduler();
    client = GetDromoAudioEngineClient();
    client->Reset();
    dromo = DromoInterface::GetInstance();
    ASSERT_EQ(dromo->Initialize(static_cast<ImsUserProfile::MNO>(2), 7), 0);
  }
  // TearDown runs after the test body's listeners are destroyed. Waiting for the engine thread
  // keeps a late report of one test from landing in the next.
  void TearDown() override { ASSERT_TRUE(client->WaitIdle()); }

  // The scheduler's thread, seen by a fence.
  std::thread::id SchedulerThread(Listener& l) {
    // The fence is an ordinary event posted to the listener, so the thread that handles it is the
    // scheduler's. If it never arrives, the default thread id is returned, which equals no running
    // thread, and the caller's comparison fails.
    EXPECT_EQ(SendEventMessage(CreateEventMessage(&l, Listener::kFence)), 0);
    auto s = l.seen.PopMatching([](const Seen& x) { return x.what == Listener::kFence; });
    return s ? s->thread : std::thread::id();
  }

  DromoAudioEngineClient* client = nullptr;
  DromoInterface* dromo = nullptr;
};

TEST_F(AudioEventTest, RegisteringANullHandlerFailsOnEveryRegistrant) {
  Listener l;
  // The calls go through the base type, as a session makes them.
  AudioInterface* a = dromo;
  const std::function<int(Handler*)> regs[] = {
      [a](Handler* h) { return a->RegisterForDedicatedBearer(h, 5); },
      [a](Handler* h) { return a->RegisterForRrcConnectionEvent(h, 5); },
      [a](Handler* h) { return a->RegisterForRtpRtcpTimeout(h, 5); },
      [a](Handler* h) { return a->RegisterForDtmfReceive(h, 5); },
      [a](Handler* h) { return a->RegisterForRtpStatsNoti(h, 5); },
      [a](Handler* h) { return a->RegisterForRtcpFrametimeNoti(h, 5); },
      [a](Handler* h) { return a->RegisterForRtpLossRateNoti(h, 5); },
      [a](Handler* h) { return a->RegisterForTextReceive(h, 5); },
      [a](Handler* h) { return a->RegisterForVoLTESimInfo(h, 5); }};
  for (const auto& reg : regs) {
    // The null is refused first and a real handler taken straight after, which shows that a
    // refusal leaves the registrant usable.
    EXPECT_EQ(reg(nullptr), -1);
    EXPECT_EQ(reg(&l), 0);
  }
}

TEST_F(AudioEventTest, AReportReachesEachHandlerUnderItsOwnCodeOnTheSchedulerThread) {
  Listener a("A");
  Listener b("B");
  ASSERT_EQ(dromo->RegisterForRtpRtcpTimeout(&a, 200), 0);
  ASSERT_EQ(dromo->RegisterForDtmfReceive(&a, 201), 0);
  // A and B register for the same event under different codes, 200 and 300, so a report delivered
  // with another handler's code would show.
  ASSERT_EQ(dromo->RegisterForRtpRtcpTimeout(&b, 300), 0);
  std::thread::id scheduler = SchedulerThread(a);

  // The report is raised on the engine's thread and handled on the scheduler's. The checks below
  // hold those two and the test's own thread apart.
  ASSERT_TRUE(client->RaiseMediaEvent(3, 28, {}));
  auto first = a.seen.Pop();
  auto second = b.seen.Pop();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->what, 200);
  EXPECT_EQ(second->what, 300);
  EXPECT_EQ(first->record, "timeout ch=3 ev=28");
  EXPECT_EQ(second->record, "timeout ch=3 ev=28");
  EXPECT_EQ(first->arg, 0);
  for (const Seen* s : {&*first, &*second}) {
    EXPECT_EQ(s->thread, scheduler);
    EXPECT_NE(s->thread, client->EngineThreadId());
    EXPECT_NE(s->thread, std::this_thread::get_id());
  }
  // One record shared by both events: counted by two, then by the one still to be handled.
  EXPECT_EQ(first->refCount + second->refCount, 3);
  EXPECT_TRUE(platform::logring::Contains("Registrant::Notify refcnt(2)"));

  // The DTMF registrant reaches A alone, under A's DTMF code.
  ASSERT_TRUE(
      client->RaiseMediaEvent(3, 72, std::vector<uint8_t>{0x05, 0x00, 0x1e, 0x00, 0x07, 0x00}));
  auto dtmf = a.seen.Pop();
  ASSERT_TRUE(dtmf);
  EXPECT_EQ(dtmf->what, 201);
  // The payload is little-endian: bytes 05 00 1e 00 read as 0x1e0005 and bytes 07 00 as 7.
  EXPECT_EQ(dtmf->record, "dtmf ch=3 0x1e0005 7");
  EXPECT_EQ(dtmf->refCount, 1);
  // The fence queues behind whatever was posted to B before it, so an empty drain after it proves
  // that nothing came, not that it was too early to look.
  ASSERT_TRUE(b.Fence());
  EXPECT_TRUE(b.Drain().empty());
}

TEST_F(AudioEventTest, AReportNoHandlerTookIsDroppedAtOnce) {
  Listener bystander;
  // The bystander listens for DTMF alone, so neither of the two reports below has a taker.
  ASSERT_EQ(dromo->RegisterForDtmfReceive(&bystander, 201), 0);
  ASSERT_TRUE(client->RaiseRrcEvent(0, 120));
  ASSERT_TRUE(client->RaiseSimInfoEvent(0, 1, 42));
  // The order matters: the engine thread must finish raising before the fence is posted, or a late
  // event could queue behind the fence and go unseen.
  ASSERT_TRUE(client->WaitIdle());
  ASSERT_TRUE(bystander.Fence());
  EXPECT_TRUE(bystander.Drain().empty());
  // Nothing was posted; the sanitizer build's leak check sees the records freed.
  EXPECT_FALSE(platform::logring::Contains("Registrant::Notify refcnt"));
}

// Reports, registrations and handlers coming and going on several threads at once; the
// sanitizer build checks that no record or handler is used after it is gone.
TEST_F(AudioEventTest, ReportsWhileHandlersComeAndGo) {
  zeltest::SetTestLogLevel(1);
  Listener steady("STEADY");
  ASSERT_EQ(dromo->RegisterForRtpStatsNoti(&steady, 202), 0);
  constexpr int kReports = 400;
  std::atomic<bool> stop{false};
  // Each turn makes a listener on the stack, registers it twice and destroys it with no call to
  // deregister. Reports can therefore meet a handler at any point of its life.
  std::thread churn([&] {
    while (!stop.load()) {
      Listener passing("PASSING");
      dromo->RegisterForRtpStatsNoti(&passing, 777);
      dromo->RegisterForRtpRtcpTimeout(&passing, 778);
    }
  });
  // These calls enter the adapter from a third thread while reports are going out. They are
  // counted at the end to show that none was lost.
  std::thread metrics([&] {
    for (int i = 0; i < 200; ++i) dromo->SetLoretMetrics(i & 1);
  });
  for (int i = 0; i < kReports; ++i) {
    std::vector<uint8_t> report(10, 0);
    // A byte holds only the low eight bits of the index, so the record of report 300 must read
    // "stats ch=300 44 0 0".
    report[0] = static_cast<uint8_t>(i);
    ASSERT_TRUE(client->RaiseMediaEvent(i, 32, report));
    // Every fourth turn also raises a time-out, 100 in all. The steady listener did not register
    // for it, so its count must stay at 400.
    if (i % 4 == 0) {
      ASSERT_TRUE(client->RaiseMediaEvent(i, 29, {}));
    }
  }
  // The churn thread keeps running until all reports are handed over, so the race lasts for the
  // whole run.
  ASSERT_TRUE(client->WaitIdle(std::chrono::seconds(20)));
  metrics.join();
  // The flag must be set before the join, because the churn loop ends on nothing else.
  stop = true;
  churn.join();
  ASSERT_TRUE(steady.Fence());
  auto got = steady.Drain();
  // An exact count shows both a lost report and one delivered twice; the loop below adds that they
  // came in the order raised.
  ASSERT_EQ(got.size(), static_cast<size_t>(kReports));
  for (int i = 0; i < kReports; ++i) {
    EXPECT_EQ(got[static_cast<size_t>(i)].what, 202);
    EXPECT_EQ(got[static_cast<size_t>(i)].record,
              "stats ch=" + std::to_string(i) + " " + std::to_string(i & 0xff) + " 0 0");
  }
  EXPECT_EQ(client->CallsOf("KVO_SetLoretLogMetric").size(), 200u);
}

}  // namespace
