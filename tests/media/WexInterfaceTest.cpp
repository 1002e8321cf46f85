// The video engine adapter against the video service stand-in.
#include <gtest/gtest.h>

#include "media/WexInterface.h"
#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::Listener;
using platform::engines::WexService;
using Ops = std::vector<std::string>;

namespace {

class WexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    // Log lines of an earlier test would otherwise satisfy the Contains checks below.
    platform::logring::Clear();
    service = WexService::Instance();
    wex = WexInterface::GetInstance();
    service->Reset();
  }
  void TearDown() override { ASSERT_TRUE(service->WaitIdle()); }

  WexService* service = nullptr;
  WexInterface* wex = nullptr;
};

TEST_F(WexTest, EveryCallConnectsFirstAndPassesItsArgumentsOn) {
  char sps[] = {0x67, 0x42};
  char pps[] = {0x68};
  // Forty digits: the second key starts at key + 10, which leaves exactly the 30 characters its
  // length argument promises. The same digits are searched for in the log at the end.
  char key[] = "0123456789012345678901234567890123456789";
  unsigned int rtp = 0;
  unsigned long long ntp = 0;
  // The two rows that read a time fill rtp and ntp, and the end of the test compares them with
  // these values.
  service->SetFrameTime(90000, 424242);
  struct Row {
    std::function<int()> call;
    const char* op;
  };
  const Row rows[] = {
      {[&] { return wex->CreateChannel(); }, "createChannel"},
      {[&] { return wex->StartChannel(0, 1, 3); }, "startChannel"},
      {[&] { return wex->StopChannel(0); }, "stopChannel"},
      {[&] { return wex->SetConnection(5, "10.0.0.1", 6000, "10.0.0.2", 7000, 11, 12, 2); }, "setConnection"},
      {[&] {
         return wex->SetCodecInfo(5, 512, 2000, 6000, 97, 98, "H264", 3, 640, 480, 15, 384000, true, 2, true, 2, 66,
                                  31, 0xe0, 1, sps, pps, nullptr, 2, 1, 0);
       },
       "setCodec"},
      {[&] {
         return wex->SetSRTPParams(5, "AES_CM_128_HMAC_SHA1_80", key, 30, 10, 31, 0, "AES_CM_128_HMAC_SHA1_32",
                                   key + 10, 30, 4, 31, 1);
       },
       "setSRTPParams"},
      {[&] { return wex->SetMediaConfig(5, true, 20, false, 25, 3); }, "setMediaConfig"},
      {[&] { return wex->StartCamera(1, 7); }, "StartCamera"},
      {[&] { return wex->StopCamera(); }, "StopCamera"},
      {[&] { return wex->SetHeldInfo(5, true, false); }, "SetHeldInfo"},
      {[&] { return wex->GetLastPlayedVideoTime(5, &rtp, &ntp); }, "getLastFrameTime"},
      {[&] { return wex->SetVideoPlayDelay(5, 80); }, "setFrameDelayTime"},
      {[&] { return wex->SendGeneralEvent(1, 2, 3, "orientation"); }, "SendGeneralEvent"},
      {[&] { return wex->GetRtcpTimeInfo(5, &rtp, &ntp); }, "getRtcpTimeInfo"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op);
    // Cleared for each row, so the list must be exactly the connect and the row's own operation.
    service->ClearCalls();
    EXPECT_GE(row.call(), 0);
    EXPECT_EQ(service->Ops(), (Ops{"connect", row.op}));
    // The client's failure is the adapter's answer.
    service->ClearCalls();
    service->Script(row.op, {-4});
    EXPECT_EQ(row.call(), -4);
  }
  // The scripted -4 answers go, and each call runs once more because the loop above wiped the
  // recorded arguments row by row.
  service->ResetScripts();
  for (const auto& row : rows) row.call();
  EXPECT_EQ(service->Last("setConnection").ints, (std::vector<long long>{5, 6000, 7000, 2}));
  EXPECT_EQ(service->Last("setConnection").texts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  auto codec = service->Last("setCodec");
  // Texts and pointers are recorded apart from the integers, and true appears as 1. The trailing
  // 2, 1, 0 are the lengths passed for sps, pps and the null pointer.
  EXPECT_EQ(codec.ints, (std::vector<long long>{5, 512, 2000, 6000, 97, 98, 3, 640, 480, 15, 384000, 1, 2, 1, 2,
                                                66, 31, 0xe0, 1, 2, 1, 0}));
  EXPECT_EQ(codec.Text(0), "H264");
  // The array has no terminating zero, so the expected text is built with its length.
  EXPECT_EQ(codec.Text(1), std::string(sps, 2));
  EXPECT_EQ(service->Last("setSRTPParams").Text(2), "AES_CM_128_HMAC_SHA1_32");
  EXPECT_EQ(service->Last("setMediaConfig").ints, (std::vector<long long>{5, 1, 20, 0, 25, 3}));
  EXPECT_EQ(service->Last("SendGeneralEvent").Text(0), "orientation");
  EXPECT_EQ(rtp, 90000u);
  EXPECT_EQ(ntp, 424242ULL);
  EXPECT_TRUE(platform::logring::Contains("SetConnection: Wexinterface ,crbtType: 2"));
  // The SRTP keys passed above must not appear in a log line.
  for (const auto& line : platform::logring::Snapshot()) EXPECT_EQ(line.text.find("0123456789"), std::string::npos);
}

TEST_F(WexTest, DeleteAndInitializeReachNoEngine) {
  EXPECT_EQ(wex->DeleteChannel(3), -1);
  EXPECT_EQ(wex->Initialize(), 0);
  EXPECT_TRUE(service->Ops().empty());
  // Shows that the empty list above was not a deaf recorder: an explicit connect does get
  // recorded.
  EXPECT_EQ(wex->ConnectService(), 0);
  EXPECT_EQ(service->Ops(), Ops{"connect"});
}

// Of RaiseEvent(3, 7, 1, 2, 3) the 3 selects publishing, 7 becomes the message argument and "ev",
// 1 becomes "s", and 2 and 3 follow. Each listener gets it under the code it registered with, 2000
// or 2100.
TEST_F(WexTest, TypeThreeEventsArePublishedWithTheirCodeOthersOnlyLogged) {
  mediatest::StartScheduler();
  Listener a("A");
  Listener b("B");
  EXPECT_EQ(wex->RegisterForIntfEvent(nullptr, 1), -1);
  ASSERT_EQ(wex->RegisterForIntfEvent(&a, 2000), 0);
  ASSERT_EQ(wex->RegisterForIntfEvent(&b, 2100), 0);
  ASSERT_EQ(wex->ConnectService(), 0);
  ASSERT_TRUE(service->RaiseEvent(3, 7, 1, 2, 3));
  ASSERT_TRUE(service->RaiseEvent(2, 7, 1, 2, 3));
  ASSERT_TRUE(service->RaiseEvent(3, 117, -1, 10, 20));
  // The service goes idle first and the listeners are fenced afterwards; a fence placed earlier
  // could pass before the events were published.
  ASSERT_TRUE(service->WaitIdle());
  ASSERT_TRUE(a.Fence());
  ASSERT_TRUE(b.Fence());
  auto gotA = a.Drain();
  ASSERT_EQ(gotA.size(), 2u);
  EXPECT_EQ(gotA[0].what, 2000);
  EXPECT_EQ(gotA[0].arg, 7);
  EXPECT_EQ(gotA[0].record, "video s=1 ev=7 2 3 id=-1");
  EXPECT_EQ(gotA[1].arg, 117);
  EXPECT_EQ(gotA[1].record, "video s=-1 ev=117 10 20 id=-1");
  auto gotB = b.Drain();
  ASSERT_EQ(gotB.size(), 2u);
  EXPECT_EQ(gotB[0].what, 2100);
  EXPECT_EQ(gotB[0].record, "video s=1 ev=7 2 3 id=-1");
  EXPECT_TRUE(platform::logring::Contains("onEvent(): 2 7 1"));

  // The fence on b still has to pass, so its empty queue means that nothing was sent, not that it
  // was late.
  wex->UnregisterForIntfEvent(&b);
  ASSERT_TRUE(service->RaiseEvent(3, 8, 1, 0, 0));
  ASSERT_TRUE(service->WaitIdle());
  ASSERT_TRUE(a.Fence());
  ASSERT_TRUE(b.Fence());
  EXPECT_EQ(a.Drain().size(), 1u);
  EXPECT_TRUE(b.Drain().empty());
}

}  // namespace
