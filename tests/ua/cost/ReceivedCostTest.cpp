// What the bridge spends on a message beyond the message itself, counted by this binary's own
// operator new over every thread: the host's log of a received message is written once and
// moved into its record, the keep-alive refresh takes a few fields instead of a copy, and the
// metrics copy and the log of a sent message are written once each. What the test host copies
// out of the records lent to it is the host's and is not counted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "resip/stack/SipMessage.h"
#include "runtime/records/SystemRecords.h"
#include "tests/support/HeapMeter.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/ua/BasesFixture.h"
#include "ua/BaseManager.h"

namespace {

using namespace zeltest;

constexpr size_t kBody = 1 << 20;

// The host's callbacks with their own allocations left out of the count. Set before the first
// Init, while no library thread runs.
void (*gHostNotify)(ImsData*) = nullptr;
void (*gHostRespond)(unsigned int, ImsData*) = nullptr;
void UncountedNotify(ImsData* record) {
  UncountedScope host;
  gHostNotify(record);
}
void UncountedRespond(unsigned int transId, ImsData* record) {
  UncountedScope host;
  gHostRespond(transId, record);
}

class ReceivedCostTest : public BasesFixture {
 protected:
  static void SetUpTestSuite() {
    BasesFixture::SetUpTestSuite();
    IMS_Env* env = HarnessHost::Instance().Env();
    if (env->onNotify != &UncountedNotify) {
      gHostNotify = env->onNotify;
      gHostRespond = env->onResponse;
      env->onNotify = &UncountedNotify;
      env->onResponse = &UncountedRespond;
    }
  }

  struct Cost {
    unsigned long long allocated = 0;
    long long peak = 0;  // above what was live before
  };

  // What fn and everything it posted cost until the scheduler is idle again.
  static Cost Measure(const std::function<void()>& fn) {
    ResetHeapPeak();
    const HeapFigures before = GetHeapFigures();
    fn();
    EXPECT_TRUE(Drain());
    const HeapFigures after = GetHeapFigures();
    return {after.allocated - before.allocated, after.peak - before.live};
  }
};

// A request and a response with a body of 1 MiB each cost the bridge the one text of the host
// log (written into a sized buffer, then into the record's string) and nothing of their size
// besides: no second or third copy of the text, no copy of the message for the keep-alive.
TEST_F(ReceivedCostTest, ReceivedMessageIsWrittenOnceForTheHostAndNeverCopied) {
  const std::string body(kBody, 'x');
  struct Case {
    const char* name;
    std::string head;
  } cases[] = {
      {"request", kOptionsHead + "Content-Type: text/plain\r\n"},
      {"REGISTER response", "SIP/2.0 200 OK\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKcost;keep=30\r\n"
                            "From: <sip:alice@ims.example.com>;tag=1928301774\r\n"
                            "To: <sip:alice@ims.example.com>;tag=a6c85cf\r\n"
                            "Call-ID: cost-register@pc33\r\nCSeq: 2 REGISTER\r\n"
                            "Flow-Timer: 60\r\nContent-Type: text/plain\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    std::unique_ptr<resip::SipMessage> msg = Parse(Wire(c.head, body), true);
    ASSERT_TRUE(msg);
    resip::SipMessage* posted = msg.release();
    const Cost cost = Measure([&] { manager.post(posted); });
    EXPECT_LE(cost.allocated, kBody * 5 / 2) << "bytes allocated";
    EXPECT_LE(cost.peak, static_cast<long long>(kBody * 5 / 2)) << "bytes held at most";
    // The host got the whole message all the same.
    std::vector<HostRecord> logs = SipLogs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_GT(logs[0].Text("message").size(), kBody);
  }
}

// The metrics copy of a received message and the host's log of a sent one are each written
// once, redacted where they lie.
TEST_F(ReceivedCostTest, MetricsCopyAndSentLogAreWrittenOnce) {
  const std::string body(kBody, 'x');
  std::unique_ptr<resip::SipMessage> msg =
      Parse(Wire(kOptionsHead + "Content-Type: text/plain\r\n", body), true);
  ASSERT_TRUE(msg);
  std::unique_ptr<SipMessageData> sent;
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"metrics copy", [&] { manager.NotifyLoretSipMsg(*msg, TransactionUserHandler::kLoretReceived); }},
      {"log of a sent message", [&] { sent = BaseManager::BuildSentLogRecord(*msg, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cost cost = Measure(c.run);
    EXPECT_LE(cost.allocated, kBody * 5 / 2) << "bytes allocated";
  }
  ASSERT_TRUE(sent);
  EXPECT_GT(sent->mMessage.size(), kBody);
}

}  // namespace
