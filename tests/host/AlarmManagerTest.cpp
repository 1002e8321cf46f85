// The alarm manager through the test host: the host keeps every alarm it is asked to set until
// it is cancelled or fired, and fires one by sending the wake-up request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/TimerMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Handler.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "rutil/AsyncProcessHandler.h"
#include "tests/host/HarnessHost.h"
#include "ua/AlarmManager.h"
#include "ua/SipStackInterface.h"

namespace {

using zelhost::HarnessHost;
using zelhost::HostRecord;

constexpr int kSet = AlarmManager::IMS_NOTIFY_ALARM_WAKE_UP;
constexpr int kCancel = AlarmManager::IMS_NOTIFY_ALARM_CANCEL;
constexpr std::chrono::milliseconds kNever{300};
using namespace std::chrono_literals;

// Stands in for the stack thread's wake-up.
class CountingWakeUp : public resip::AsyncProcessHandler {
 public:
  void handleProcessNotification() override { ++count; }
  std::atomic<int> count{0};
};

// Receives the local messages of alarms; an optional hook runs on the scheduler thread.
class Probe : public Handler {
 public:
  bool HandleEvent(EventMessage& message) override {
    if (onEvent) onEvent(message);
    events.Push(message.GetWhat());
    return true;
  }
  const char* GetName() override { return "ALM-PROBE"; }
  std::function<void(EventMessage&)> onEvent;
  zeltest::WaitQueue<int> events;
};

// A manager of its own, so its identifiers start from the beginning.
struct FreshManager {
  explicit FreshManager(bool scheduled) : scheduled(scheduled) {
    if (scheduled) GetEventScheduler()->AddHandler(&alarms);
  }
  ~FreshManager() {
    if (scheduled) GetEventScheduler()->RemoveHandler(&alarms);
  }
  AlarmManager alarms{ZelIms::GetInstance()};
  bool scheduled;
};

class AlarmManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One start per process: a second Init finds the scheduler running.
    if (!GetEventScheduler()->IsStarted()) {
      ASSERT_EQ(host.Init(), 0);
    }
    ASSERT_EQ(ZelIms::GetInstance()->GetEnv(), host.Env());
    SetLogLevel(4);
    host.SetAutoFireAlarms(false);
    host.Clear();
    platform::logring::Clear();
    GetEventScheduler()->AddHandler(&probe);
    // Without a stack the wake-up goes to this handler, where the test can count it.
    SipStackInterface::GetInstance()->InstallStack(nullptr);
    SipStackInterface::GetInstance()->SetAsyncProcessHandler(&wakeUps);
  }
  void TearDown() override {
    SipStackInterface::GetInstance()->SetAsyncProcessHandler(nullptr);
    GetEventScheduler()->RemoveHandler(&probe);
  }

  std::vector<HostRecord> Notified(int id) {
    std::vector<HostRecord> out;
    for (const HostRecord& r : host.Notifications())
      if (r.id == id) out.push_back(r);
    return out;
  }
  // The host's copy of the last notification with that identifier.
  HostRecord Last(int id) {
    auto all = Notified(id);
    return all.empty() ? HostRecord() : all.back();
  }
  bool HostPending(int alarmId) {
    for (int id : host.PendingAlarms())
      if (id == alarmId) return true;
    return false;
  }
  HostRecord Answer(unsigned int transId) {
    auto r = host.WaitResponse(transId);
    return r ? *r : HostRecord();
  }

  HarnessHost& host = HarnessHost::Instance();
  Probe probe;
  CountingWakeUp wakeUps;
};

TEST_F(AlarmManagerTest, SetPostsTheMessageAndAsksTheHostForTheSameDelay) {
  FreshManager fresh(false);
  AlarmManager& alarms = fresh.alarms;

  int first = alarms.SendDelayedMessage(CreateEventMessage(&probe, 7), 30);
  EXPECT_EQ(first, 10001);
  HostRecord set = Last(kSet);
  EXPECT_EQ(set.type, "PairData<int, int>");
  EXPECT_EQ(set.Int("first"), 10001);
  EXPECT_EQ(set.Int("second"), 30);
  EXPECT_TRUE(HostPending(10001));
  EXPECT_EQ(probe.events.Pop(), 7);

  // Delay 0 is not an alarm: nothing sent, nothing asked, the message is still the caller's.
  EventMessage* immediate = CreateEventMessage(&probe, 8);
  EXPECT_EQ(alarms.SendDelayedMessage(immediate, 0), -1);
  EXPECT_TRUE(platform::logring::Contains(
      "AlarmManager::SendDelayedMessage(): Use Handler::SendDelayedEventMessage()"));
  delete immediate;
  // A refused post deletes the message and asks nothing either.
  EXPECT_EQ(alarms.SendDelayedMessage(CreateEventMessage(&probe, 9), -5), -1);
  EXPECT_EQ(alarms.SendDelayedMessage(nullptr, 100), -1);
  EXPECT_EQ(Notified(kSet).size(), 1u);

  EXPECT_EQ(alarms.SendDelayedMessage(CreateEventMessage(&probe, 10), 20), 10002);
  EXPECT_EQ(probe.events.Pop(), 10);
  EXPECT_FALSE(probe.events.Pop(std::chrono::milliseconds(0)).has_value());
}

TEST_F(AlarmManagerTest, CancelTellsTheHostOnceAndTheMessageNeverArrives) {
  FreshManager fresh(false);
  AlarmManager& alarms = fresh.alarms;

  int id = alarms.SendDelayedMessage(CreateEventMessage(&probe, 5), 60000);
  ASSERT_EQ(id, 10001);
  ASSERT_TRUE(HostPending(id));
  ASSERT_EQ(hasDelayedEventMessages(&probe, 5), 1);
  EXPECT_EQ(alarms.CancelDelayedMessage(id), 0);
  EXPECT_EQ(Last(kCancel).type, "PrimitiveData<int>");
  EXPECT_EQ(Last(kCancel).Int("value"), id);
  EXPECT_FALSE(HostPending(id));
  EXPECT_EQ(hasDelayedEventMessages(&probe, 5), 0);

  // Cancelling again, or an identifier never given, tells the host nothing.
  EXPECT_EQ(alarms.CancelDelayedMessage(id), -1);
  EXPECT_EQ(alarms.CancelDelayedMessage(12345), -1);
  EXPECT_EQ(Notified(kCancel).size(), 1u);
  EXPECT_TRUE(platform::logring::Contains("AlarmManager::CancelDelayedMessage(): Cancel alarm 12345"));
}

TEST_F(AlarmManagerTest, IdentifiersWrapFrom19999To10000AndNameOneLiveAlarmEach) {
  FreshManager fresh(false);
  AlarmManager& alarms = fresh.alarms;
  constexpr int kHeld = 600000;
  int last = 0;
  for (int i = 0; i < 9999; ++i) last = alarms.NotifyAlarmRequest(nullptr, kHeld, "");
  EXPECT_EQ(last, 19999);
  host.Clear();
  // The stack timer that ends last of all.
  EXPECT_EQ(alarms.NotifyAlarmRequest(nullptr, 2 * kHeld, "z9hG4bK-last"), 10000);
  EXPECT_EQ(Last(kSet).Int("first"), 10000);
  EXPECT_EQ(alarms.PendingCount(), 10000u);

  // Every identifier names a live alarm: a stack timer gets none (its own timer still fires)
  // and the host is not asked for one.
  EXPECT_EQ(alarms.NotifyAlarmRequest(nullptr, 1000, "z9hG4bK-more"), -1);
  EXPECT_EQ(Notified(kSet).size(), 1u);
  EXPECT_EQ(alarms.NamedCount(), 1u);
  // A cancelled one frees its identifier for the next.
  EXPECT_EQ(alarms.CancelDelayedMessage(10005), 0);
  EXPECT_EQ(alarms.NotifyAlarmRequest(nullptr, kHeld, ""), 10005);
  EXPECT_EQ(alarms.NotifyAlarmRequest(nullptr, kHeld, ""), -1);

  // A local timer is not refused: the stack timer that ends last gives its identifier up, and
  // the host hears of it.
  host.Clear();
  EXPECT_EQ(alarms.SendDelayedMessage(CreateEventMessage(&probe, 4), kHeld), 10000);
  ASSERT_EQ(Notified(kCancel).size(), 1u);
  EXPECT_EQ(Notified(kCancel)[0].Int("value"), 10000);
  EXPECT_EQ(Last(kSet).Int("first"), 10000);
  EXPECT_EQ(Last(kSet).Int("second"), kHeld);
  EXPECT_EQ(alarms.NamedCount(), 0u);
  EXPECT_EQ(alarms.PendingCount(), 10000u);
  EXPECT_EQ(alarms.CancelDelayedMessage(10000), 0);
  EXPECT_EQ(hasDelayedEventMessages(&probe, 4), 0);
}

// A stack timer's alarm goes once its delay is up, without the host's report and without
// another call, so the identifiers come back: 20,000 timers in two rounds of a full table.
TEST_F(AlarmManagerTest, StackTimersWhoseDelayIsUpAreForgottenByThemselves) {
  FreshManager fresh(true);
  AlarmManager& alarms = fresh.alarms;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int refused = 0;
    for (int i = 0; i < AlarmManager::kAlarmIdCount; ++i) {
      const std::string name = "z9hG4bK-" + std::to_string(round) + "-" + std::to_string(i);
      if (alarms.NotifyAlarmRequest(nullptr, 50, name) < 0) ++refused;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] { return alarms.PendingCount() == 0 && alarms.NamedCount() == 0; }, 10000ms))
        << alarms.PendingCount() << " alarms held";
  }
  // None was cancelled: the host's alarms fired as the stack's timers did.
  EXPECT_TRUE(Notified(kCancel).empty());
  EXPECT_EQ(Notified(kSet).size(), 2u * AlarmManager::kAlarmIdCount);
}

// With a full table, the stack's cancel of one timer and the host's report of one alarm each
// touch their own entries: one line of what remains, not a line per entry.
TEST_F(AlarmManagerTest, OneCancelAndOneWakeUpTouchOnlyTheirOwnEntries) {
  FreshManager fresh(true);
  AlarmManager& alarms = fresh.alarms;
  const int target1 = alarms.NotifyAlarmRequest(nullptr, 600000, "z9hG4bK-target");
  const int target2 = alarms.NotifyAlarmRequest(nullptr, 600000, "z9hG4bK-target");
  for (int i = 2; i < AlarmManager::kAlarmIdCount; ++i)
    alarms.NotifyAlarmRequest(nullptr, 600000, "z9hG4bK-held-" + std::to_string(i));
  ASSERT_EQ(alarms.PendingCount(), static_cast<size_t>(AlarmManager::kAlarmIdCount));
  host.Clear();
  platform::logring::Clear();

  alarms.post(new resip::AlarmMessage(0, "z9hG4bK-target"));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return Notified(kCancel).size() == 2; }));
  EXPECT_TRUE(platform::logring::WaitForLine("Remaing alarm request(9998 left)",
                                             zeltest::kDefaultDeadline));
  EXPECT_EQ(Notified(kCancel)[0].Int("value"), target1);
  EXPECT_EQ(Notified(kCancel)[1].Int("value"), target2);
  size_t remaining = 0;
  for (const auto& line : platform::logring::Snapshot())
    if (line.text.find("Remaing alarm request") != std::string::npos) ++remaining;
  EXPECT_EQ(remaining, 1u);
  EXPECT_EQ(alarms.PendingCount(), 9998u);

  // The host reports one in the middle fired (its request as the router hands it over): only
  // it goes.
  const int middle = target2 + 5000;
  Request wakeUp;
  wakeUp.SetDetail(1, RequestId::REQUEST_ALARM_WAKE_UP,
                   new AlarmData(RequestId::REQUEST_ALARM_WAKE_UP, middle, "", 0));
  std::unique_ptr<EventMessage> event(
      CreateEventMessage(&alarms, AlarmManager::EVENT_WAKE_UP, &wakeUp));
  EXPECT_TRUE(alarms.HandleEvent(*event));
  EXPECT_TRUE(platform::logring::Contains("Remove alarm request(" + std::to_string(middle) + ")"));
  EXPECT_EQ(alarms.PendingCount(), 9997u);
  EXPECT_EQ(alarms.NamedCount(), 9997u);
}

TEST_F(AlarmManagerTest, WakeUpIsAnsweredWithSuccessAndWakesTheStack) {
  AlarmManager* alarms = ZelIms::GetInstance()->GetAlarmManager();

  // A pending alarm fired by the host: forgotten, and its local message fires by itself.
  int id = alarms->SendDelayedMessage(CreateEventMessage(&probe, 3), 150);
  ASSERT_GE(id, 10000);
  ASSERT_TRUE(host.FireAlarm(id));
  EXPECT_TRUE(platform::logring::WaitForLine("Wake up " + std::to_string(id),
                                             zeltest::kDefaultDeadline));
  EXPECT_TRUE(zeltest::WaitUntil([&] { return wakeUps.count == 1; }));
  EXPECT_EQ(probe.events.Pop(), 3);
  EXPECT_EQ(alarms->CancelDelayedMessage(id), -1);
  EXPECT_TRUE(Notified(kCancel).empty());

  struct Case {
    const char* name;
    ImsData* record;
    std::string logged;
  } cases[] = {
      {"unknown identifier", new AlarmData(RequestId::REQUEST_ALARM_WAKE_UP, 12345, "", 0),
       "Wake up 12345"},
      {"identifier never given", new AlarmData(RequestId::REQUEST_ALARM_WAKE_UP, -7, "", 0),
       "Wake up -7"},
      {"record of another type", new ImsData(RequestId::REQUEST_ALARM_WAKE_UP), "Wake up -1"},
  };
  unsigned int trans = 700;
  for (const Case& c : cases) {
    host.Send(++trans, c.record);
    HostRecord answer = Answer(trans);
    EXPECT_EQ(answer.id, RequestId::REQUEST_ALARM_WAKE_UP) << c.name;
    EXPECT_EQ(answer.type, "GeneralRespData") << c.name;
    EXPECT_EQ(answer.Int("value"), -1) << c.name;
    EXPECT_EQ(answer.Int("result"), 0) << c.name;
    EXPECT_EQ(answer.Int("reason"), 0) << c.name;
    EXPECT_TRUE(platform::logring::Contains(c.logged)) << c.name;
  }
  EXPECT_EQ(wakeUps.count, 4);
}

TEST_F(AlarmManagerTest, LateCancelAfterDeliveryCancelsNoLaterMessageAtTheSameAddress) {
  FreshManager fresh(false);
  AlarmManager& alarms = fresh.alarms;

  EventMessage* firstMessage = CreateEventMessage(&probe, 1);
  auto firstAddress = reinterpret_cast<std::uintptr_t>(firstMessage);
  int first = alarms.SendDelayedMessage(firstMessage, 10);
  ASSERT_EQ(probe.events.Pop(), 1);

  // On the scheduler thread, right after the first was deleted there: the same target and
  // event number, most likely at the same address.
  std::atomic<std::uintptr_t> secondAddress{0};
  std::atomic<int> second{0};
  probe.onEvent = [&](EventMessage& m) {
    if (m.GetWhat() != 2) return;
    EventMessage* next = CreateEventMessage(&probe, 1);
    secondAddress = reinterpret_cast<std::uintptr_t>(next);
    second = alarms.SendDelayedMessage(next, 150);
  };
  SendEventMessage(CreateEventMessage(&probe, 2));
  ASSERT_EQ(probe.events.Pop(), 2);
  ASSERT_EQ(second, 10002);
  RecordProperty("address_reused", secondAddress == firstAddress ? "yes" : "no");

  // The first alarm's owner cancels late: the host is told, the second message still arrives.
  EXPECT_EQ(alarms.CancelDelayedMessage(first), 0);
  EXPECT_EQ(Last(kCancel).Int("value"), first);
  EXPECT_TRUE(HostPending(second));
  EXPECT_EQ(probe.events.Pop(), 1);
  probe.onEvent = nullptr;

  // And the second, cancelled after its own delivery, takes nothing else with it.
  SendDelayedEventMessage(CreateEventMessage(&probe, 1), 100);
  EXPECT_EQ(alarms.CancelDelayedMessage(second), 0);
  EXPECT_EQ(probe.events.Pop(), 1);
}

TEST_F(AlarmManagerTest, StackTimersGetOnlyAHostAlarmAndOneCancelEndsEveryTimerOfItsName) {
  AlarmManager* alarms = ZelIms::GetInstance()->GetAlarmManager();
  EXPECT_TRUE(alarms->isRegisteredForAlarm());
  EXPECT_TRUE(SipStackInterface::GetInstance()->IsRegisteredTransactionUser(alarms));
  EXPECT_EQ(alarms->name(), resip::Data("ALM-MGR"));

  // As the stack thread delivers them: two timers of one transaction and one of another.
  alarms->post(new resip::AlarmMessage(32000, "z9hG4bK-a"));
  alarms->post(new resip::AlarmMessage(32000, "z9hG4bK-a"));
  alarms->post(new resip::AlarmMessage(4000, "z9hG4bK-b"));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return Notified(kSet).size() == 3; }));
  auto sets = Notified(kSet);
  EXPECT_EQ(sets[0].Int("second"), 32000);
  EXPECT_EQ(sets[1].Int("second"), 32000);
  EXPECT_EQ(sets[2].Int("second"), 4000);
  int a1 = sets[0].Int("first"), a2 = sets[1].Int("first"), b = sets[2].Int("first");
  EXPECT_TRUE(platform::logring::Contains("Wake up request from the resip (z9hG4bK-a:32000)"));

  alarms->post(new resip::AlarmMessage(0, "z9hG4bK-a"));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return Notified(kCancel).size() == 2; }));
  EXPECT_EQ(Notified(kCancel)[0].Int("value"), a1);
  EXPECT_EQ(Notified(kCancel)[1].Int("value"), a2);
  EXPECT_TRUE(platform::logring::Contains("Wake up cancel from the resip (z9hG4bK-a)"));
  // What remains is counted, not listed.
  EXPECT_TRUE(platform::logring::Contains("Remaing alarm request(1 left)"));
  EXPECT_FALSE(HostPending(a1));
  EXPECT_TRUE(HostPending(b));

  // The host fires the other: it is forgotten, so its later removal asks the host nothing.
  ASSERT_TRUE(host.FireAlarm(b));
  EXPECT_TRUE(platform::logring::WaitForLine("Remove alarm request(" + std::to_string(b) + ")",
                                             zeltest::kDefaultDeadline));
  alarms->post(new resip::AlarmMessage(0, "z9hG4bK-b"));
  EXPECT_TRUE(platform::logring::WaitForLine("Wake up cancel from the resip (z9hG4bK-b)",
                                             zeltest::kDefaultDeadline));
  EXPECT_EQ(Notified(kCancel).size(), 2u);
}

TEST_F(AlarmManagerTest, StrayDeliveriesAndEventsAreDroppedWithALogLine) {
  FreshManager fresh(true);
  AlarmManager& alarms = fresh.alarms;

  alarms.post(nullptr);
  alarms.post(new resip::TimerMessage("z9hG4bK-c", resip::Timer::TimerA, 500));
  EXPECT_TRUE(platform::logring::Contains("TransactionUserHandler::post: No SipMessage received"));
  // Stack timer events without their record, and an event nobody defined.
  SendEventMessage(CreateEventMessage(&alarms, TransactionUserHandler::EVENT_STACK_TIMER_SET));
  SendEventMessage(CreateEventMessage(&alarms, TransactionUserHandler::EVENT_STACK_TIMER_CANCEL));
  SendEventMessage(CreateEventMessage(&alarms, AlarmManager::EVENT_WAKE_UP));
  SendEventMessage(CreateEventMessage(&alarms, 55));
  EXPECT_TRUE(platform::logring::WaitForLine("ALM-MGR: Unknown event ignored",
                                             zeltest::kDefaultDeadline));
  EXPECT_TRUE(host.Notifications().empty());
  EXPECT_TRUE(host.Responses().empty());
}

}  // namespace
