// An XCAP exchange never holds up the scheduler thread: while a transfer to a peer that never
// answers runs, a SIP message posted from another thread and a host-backed timer are handled
// on the scheduler thread, and aborting the transfer there returns at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/xcap/LoopbackHttp.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "ua/BaseSession.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

using zelhost::HarnessHost;

namespace {

// A session elsewhere in the system: records where its events ran.
class Bystander : public BaseSession {
 public:
  Bystander() : BaseSession(-1, ZelIms::GetInstance()->GetSSManager(), ZelIms::GetInstance()) {}
  bool HandleEvent(EventMessage& message) override {
    bool sip = false;
    if (auto* data = dynamic_cast<UniquePtrData<resip::SipMessage>*>(message.GetOwnedPayload())) {
      sip = data->GetValue() && data->GetValue()->isRequest();
    }
    seen.Push({message.GetWhat(), std::this_thread::get_id(), sip});
    return true;
  }
  const char* GetName() override { return "BYSTANDER"; }

  struct Seen {
    int what;
    std::thread::id thread;
    bool sip;
  };
  zeltest::WaitQueue<Seen> seen;
};

const char* kOptions =
    "OPTIONS sip:ue@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bK-xcap-1\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:peer@127.0.0.1>;tag=1\r\n"
    "To: <sip:ue@127.0.0.1>\r\n"
    "Call-ID: xcap-thread-test\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Content-Length: 0\r\n\r\n";

TEST(SchedulerThreadTest, SipEventsAndTimersRunWhileATransferWaitsForASilentPeer) {
  xcaptest::StartHost();
  HarnessHost::Instance().SetAutoFireAlarms(false);
  xcaptest::LoopbackHttp silent(xcaptest::LoopbackHttp::SILENT);
  ASSERT_NE(silent.port(), 0);
  SupplementSession* session = xcaptest::Session();
  xcaptest::ProbeState* probe = nullptr;
  ASSERT_TRUE(xcaptest::OnScheduler([&] { probe = xcaptest::InstallProbe(session); }));
  const std::string url = "127.0.0.1:" + std::to_string(silent.port()) + "/simservs.xml";
  probe->action = [url](xcaptest::ProbeState& state, EventMessage& m) {
    if (m.GetWhat() == SSManager::EVENT_REACTION_XCAP) return state.FetchPage({}, url, "");
    return 0;
  };
  Bystander bystander;
  GetEventScheduler()->AddHandler(&bystander);

  SendEventMessage(CreateEventMessage(session, SSManager::EVENT_REACTION_XCAP));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !silent.Received().empty(); }))
      << "the transfer did not start";

  // What the stack's thread does with a received request, and a timer the host backs.
  std::thread stack([&] {
    auto* msg = resip::SipMessage::make(resip::Data(kOptions), true);
    SendEventMessage(CreateEventMessageUptr(
        &bystander, 100,
        std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(msg))));
  });
  stack.join();
  ASSERT_TRUE(xcaptest::OnScheduler(
      [&] { bystander.SendDelayedMessage(CreateEventMessage(&bystander, 77), 30); }));

  const std::thread::id scheduler = HarnessHost::SchedulerThreadId();
  for (int expected : {100, 77}) {
    SCOPED_TRACE(expected);
    auto seen = bystander.seen.Pop(std::chrono::milliseconds(3000));
    ASSERT_TRUE(seen) << "not handled while the transfer runs";
    EXPECT_EQ(seen->what, expected);
    EXPECT_EQ(seen->thread, scheduler);
    if (expected == 100) {
      EXPECT_TRUE(seen->sip);
    }
  }
  EXPECT_TRUE(HarnessHost::Instance().WaitNotify(20001)) << "the timer asked the host for an alarm";

  bool running = false;
  ASSERT_TRUE(xcaptest::OnScheduler([&] { running = session->IsHttpExchangeRunning(); }));
  EXPECT_TRUE(running) << "the peer has not answered: the transfer must still run";
  ASSERT_TRUE(xcaptest::OnScheduler([&] { session->AbortHttpExchange(); },
                                    std::chrono::milliseconds(2000)))
      << "aborting held up the scheduler thread";
  EXPECT_TRUE(zeltest::WaitUntil([&] { return silent.ClientClosed(); }));
  ASSERT_TRUE(xcaptest::OnScheduler([] {}));
  EXPECT_EQ(probe->events.Size(), 1u) << "an aborted exchange reports nothing";
  GetEventScheduler()->RemoveHandler(&bystander);
}

TEST(SchedulerThreadTest, ManyExchangesStartedAndAbortedFromTheSchedulerThread) {
  xcaptest::StartHost();
  xcaptest::LoopbackHttp answering(xcaptest::LoopbackHttp::ANSWER_ON_RELEASE,
                                   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  answering.Release();
  xcaptest::LoopbackHttp silent(xcaptest::LoopbackHttp::SILENT);
  SupplementSession* session = xcaptest::Session();
  xcaptest::ProbeState* probe = nullptr;
  ASSERT_TRUE(xcaptest::OnScheduler([&] { probe = xcaptest::InstallProbe(session); }));
  auto done = std::make_shared<zeltest::WaitQueue<int>>();
  const std::string fast = "127.0.0.1:" + std::to_string(answering.port()) + "/a";
  const std::string slow = "127.0.0.1:" + std::to_string(silent.port()) + "/b";
  probe->action = [=](xcaptest::ProbeState& state, EventMessage& m) {
    if (m.GetWhat() == SSManager::EVENT_REACTION_XCAP) return state.FetchPage({}, m.GetArg() ? slow : fast, "");
    if (m.GetWhat() == SupplementSession::EVENT_HTTP_DONE) done->Push(state.TakeFetchResult(m, nullptr, nullptr));
    return 0;
  };
  // Slow exchanges are replaced by the next start; every fast one completes.
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    SendEventMessage(CreateEventMessage(session, SSManager::EVENT_REACTION_XCAP, nullptr, 1));
    ASSERT_TRUE(xcaptest::OnScheduler([&] { session->AbortHttpExchange(); }));
    SendEventMessage(CreateEventMessage(session, SSManager::EVENT_REACTION_XCAP, nullptr, 0));
    auto status = done->Pop();
    ASSERT_TRUE(status) << "round " << i;
    EXPECT_EQ(*status, 200);
  }
  ASSERT_TRUE(xcaptest::OnScheduler([] {}));
  EXPECT_EQ(done->Size(), 0u);
}

}  // namespace
